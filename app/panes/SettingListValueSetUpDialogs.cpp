// The set-up pane's confirmations and the settings backup.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "kvpanes/SettingListValueSetUp.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"

namespace {

// Process-wide: a format confirmed on one pane blocks a second on any pane until it ended.
std::array<std::atomic<bool>, 2> g_formatRunning{};

// The confirmation: true for its first button.
bool confirm(const std::string& message, const char* ok, const char* cancel) {
    // message is text ready for display, while ok and cancel are string-table keys looked up here.
    // The call blocks until the user answers, so anything checked before it may have changed by
    // the time it returns.
    kvui::Alert a;
    a.messageText = message;
    a.addButtonWithTitle(kvp::localizedString(ok));
    a.addButtonWithTitle(kvp::localizedString(cancel));
    return a.runModal() == kvui::AlertFirstButtonReturn;
}

// The alert is queued to the main thread because the camera work that reports through here runs in
// the background. Only the pointer is captured, so key must outlive the call, as the string
// literals passed by the callers do.
void failure(const char* key) {
    kvp::mainQueue().async([key] {
        kvui::Alert a;
        a.messageText = kvp::localizedString(key);
        a.runModal();
    });
}

// "%@" of the localised format replaced by the text.
std::string withText(const std::string& format, const std::string& text) {
    // Only the first marker is replaced: "Set %@ now?" with "10:00" gives "Set 10:00 now?". A
    // translation without the marker still shows the text, added after a space.
    const size_t at = format.find("%@");
    if (at == std::string::npos) return format + " " + text;
    return format.substr(0, at) + text + format.substr(at + 2);
}

std::string directoryOf(const std::string& path) {
    // "/a/b.dat" gives "/a", "/b.dat" gives "/", and a bare "b.dat" gives ".", so the result can
    // always be followed by a slash and a file name.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool SettingListValueSetUp::isFormatRunning(long slot) {
    // A slot other than 1 or 2 has no flag and reads as not running.
    return (slot == 1 || slot == 2) && g_formatRunning[size_t(slot - 1)].load();
}

// A file written whole or not at all: the bytes go to a temporary file of the chosen folder,
// then take the chosen name.
bool SettingListValueSetUp::writeFileAtomically(const std::string& path, const uint8_t* data, size_t size) {
    // The temporary file sits beside its target because rename works only within one file system.
    // mkstemp overwrites the X characters in place, which is why it gets the string's own buffer.
    std::string temp = directoryOf(path) + "/.kvbackup-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than offered. Of 10000 bytes with 4096 taken, the next turn
        // offers the 5904 that start at offset 4096. An interrupted call is repeated, and any
        // other error leaves done short of size.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // The data is flushed to disk before the rename, so the chosen name does not come to stand for
    // contents that are still unwritten. close runs even after a failed write, which keeps the
    // descriptor from leaking.
    const bool written = done == size && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // Until the rename succeeds, a file already at path keeps its old contents; on failure only
    // the temporary file is removed.
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool SettingListValueSetUp::readBackupFile(const std::string& path, std::vector<uint8_t>* out) {
    struct stat st {};
    // Directories, pipes and devices are turned away before the open, since opening or reading a
    // pipe could block.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A settings block is far smaller: a larger file is not read at all.
    if (st.st_size <= 0 || st.st_size > KVTCtrlSetUp::kMaxBackupSize) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->resize(size_t(st.st_size));
    in.read(reinterpret_cast<char*>(out->data()), std::streamsize(out->size()));
    // A file that shrank after the size check gives fewer bytes than expected and is refused. out
    // may then hold partial data, so it is to be used only when the result is true.
    if (in.gcount() != std::streamsize(out->size())) return false;
    // Grown since the look: not the file that was checked.
    return in.peek() == std::ifstream::traits_type::eof();
}

void SettingListValueSetUp::format(long slot) {
    // slot must be 1 or 2, as slot - 1 picks the flag: slot 2 uses flag 1.
    if (!controller()) return;
    if (!confirm(kvp::localizedString("Setting_Detail_SetUp_Dialog_Format"), "Setting_Detail_SetUp_Dialog_Format_OK",
                 "Setting_Detail_SetUp_Dialog_Format_Cancel"))
        return;
    std::atomic<bool>& running = g_formatRunning[size_t(slot - 1)];
    // The flag is claimed after the question, since another pane may have confirmed the same card
    // while this alert was open. exchange lets just one of them through, and the other returns
    // without a message.
    if (running.exchange(true)) return;
    std::weak_ptr<void> life = lifetimeToken();
    // running may be captured by reference because the flags live as long as the process. The pane
    // may not, so the queued block tests life before it touches the fields.
    background([this, slot, life, &running](KVTCtrlSetUp* c) {
        const long r = slot == 1 ? c->FormatMemoryCard1() : c->FormatMemoryCard2();
        if (r == 0)
            kvp::mainQueue().async([this, life] {
                if (!life.expired()) clearFolderDisplay();
            });
        else
            failure("Setting_Detail_SetUp_Format_ErrorMessage");
        // The flag drops as soon as the camera call has returned; the display update and the error
        // alert are only queued and do not hold it.
        running = false;
    });
}

void SettingListValueSetUp::didPushDateTimeButton() {
    KVTCtrlSetUp* c = controller();
    if (!c) return;
    // The clock is read once, before the question, so the camera gets the very time the user saw
    // and confirmed, however long the answer took.
    const time_t now = time(nullptr);
    struct tm when {};
    localtime_r(&now, &when);
    const std::string text = c->GetDateTimeString(when);
    if (!confirm(withText(kvp::localizedString("Setting_Detail_SetUp_Dialog_DateTime_Setting"), text),
                 "Setting_Detail_SetUp_Dialog_DateTime_OK", "Setting_Detail_SetUp_Dialog_DateTime_Cancel"))
        return;
    background([when](KVTCtrlSetUp* c) {
        if (c->SetDateTime(when) != 0) failure("Setting_Detail_SetUp_DateTime_ErrorMessage");
    });
}

void SettingListValueSetUp::didPushResetButton(kvui::Control* sender) {
    // Any other sender is ignored, so past this point a sender that is not the shooting button
    // must be the set-up one, and kind needs no third case.
    if (!controller() || (sender != btnResetMenuShoot && sender != btnResetMenuSetUp)) return;
    if (!confirm(kvp::localizedString("Setting_Detail_SetUp_Dialog_Reset"), "Setting_Detail_SetUp_Dialog_Reset_OK",
                 "Setting_Detail_SetUp_Dialog_Reset_Cancel"))
        return;
    const long kind = sender == btnResetMenuShoot ? 1 : 2;
    std::weak_ptr<void> life = lifetimeToken();
    background([this, kind, life](KVTCtrlSetUp* c) {
        // Only kind 2, the set-up reset, clears the folder display when it succeeds; after kind 1
        // the fields stay as they are.
        if (c->ResetSetting(kind) != 0) {
            failure("Setting_Detail_SetUp_Reset_ErrorMessage");
        } else if (kind == 2) {
            kvp::mainQueue().async([this, life] {
                if (!life.expired()) clearFolderDisplay();
            });
        }
    });
}

void SettingListValueSetUp::didPushBackUpButton(kvui::Control* sender) {
    if (sender == btnSaveCameraBackup)
        saveCameraSettings();
    else if (sender == btnLoadCameraBackup)
        loadCameraSettings();
}

void SettingListValueSetUp::saveCameraSettings() {
    KVTCtrlSetUp* c = controller();
    if (!c) return;
    // The panel is shared because the handler runs after this method has returned: the handler's
    // copy keeps the panel alive until it has read the chosen path.
    auto panel = std::make_shared<kvui::SavePanel>();
    panel->canCreateDirectories = true;
    panel->allowedFileTypes = {"dat"};
    panel->nameFieldStringValue = c->GetBackupFileName();
    std::weak_ptr<void> life = lifetimeToken();
    panel->beginSheetModalForWindowCompletionHandler(window(), [this, panel, life](int64_t answer) {
        // The pane can be gone by the time the sheet is answered, so life is tested before
        // background, a member, is called.
        if (answer != kvui::ModalResponseOK || life.expired() || panel->URL().empty()) return;
        background([path = panel->URL()](KVTCtrlSetUp* c) {
            long size = 0;
            std::unique_ptr<uint8_t[]> block = c->GetBackupSettings(&size);
            // The tests run from left to right, so a missing block or a size of zero or less is
            // reported without touching the disk.
            if (!block || size <= 0 || !writeFileAtomically(path, block.get(), size_t(size)))
                failure("Setting_Detail_SetUp_Backup_Save_ErrorMessage");
        });
    });
}

void SettingListValueSetUp::loadCameraSettings() {
    if (!controller()) return;
    auto panel = std::make_shared<kvui::OpenPanel>();
    panel->canChooseFiles = true;
    panel->canChooseDirectories = false;
    panel->allowsMultipleSelection = false;
    panel->allowedFileTypes = {"dat"};
    std::weak_ptr<void> life = lifetimeToken();
    panel->beginSheetModalForWindowCompletionHandler(window(), [this, panel, life](int64_t answer) {
        if (answer != kvui::ModalResponseOK || life.expired() || panel->URLs().empty()) return;
        background([path = panel->URLs().front()](KVTCtrlSetUp* c) {
            std::vector<uint8_t> data;
            // The file is read and checked completely before the camera is involved. A file that
            // can't be read and a block the camera refuses give different messages.
            if (!readBackupFile(path, &data)) {
                failure("Setting_Detail_SetUp_Backup_Load_ErrorMessage");
                return;
            }
            if (c->SetBackupSettings(data.data(), long(data.size())) != 0)
                failure("Setting_Detail_SetUp_Backup_File_ErrorMessage");
        });
    });
}

void SettingListValueSetUp::clearFolderDisplay() {
    // The remembered values must go along with the fields. updateFolderName shows an answer only
    // when its number differs from m_OldFolderNumber, so with "100" still remembered, a camera
    // answering 100 again would leave the fields blank. Call this on the main thread.
    txtFolderNumber->setStringValue("");
    txtFolderName->setStringValue("");
    m_OldFolderNumber.clear();
    m_OldFolderName.clear();
    m_SetFolderNumber.clear();
    m_SetFolderName.clear();
}
