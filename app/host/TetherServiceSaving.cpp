// The tether service: the save folder, saving an image and showing it.
#include "kvtether/TetherService.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "TetherServiceParts.h"
#include "korvlr/KorvLR_IF.h"
#include "kvplatform/log.h"
#include "kvsession/korvlr_record.h"

using namespace tetherservice;

// Asks the camera object for its default folder and returns the DCIM folder below it, creating
// both where absent. mkdir makes just the last path component and its result is not looked at, so
// a path comes back even when nothing could be created; the caller learns of that when the write
// fails.
std::string CImageCaptureTetherService::GetSaveFolder() {
    char buffer[261] = {};
    if (m_Camera) m_Camera->GetDefaultFolder(buffer, false);
    std::string folder = FieldText(buffer, 260);
    if (!IsDirectory(folder)) ::mkdir(folder.c_str(), 0755);
    folder += "/DCIM";
    if (!IsDirectory(folder)) ::mkdir(folder.c_str(), 0755);
    return folder;
}

// Makes the image, or the JPEG held inside a raw file, the camera object's current image for the
// length of one NotifyEvent call, then clears it again. The caller keeps its image throughout.
void CImageCaptureTetherService::ShowSavedImage(CCameraData& image) {
    if (!m_Camera) return;
    // A leftover current image is detached before its reference is released, so the camera object
    // does not point at it in between.
    if (CCameraData* old = m_Camera->GetCurrentImage()) {
        m_Camera->SetCurrentImage(nullptr);
        old->Release();
    }
    if (image.m_bRaw && m_Camera->HasSession()) {
        int64_t length = 0;
        // The first call passes no buffer and only asks for the length; the second one fills the
        // buffer.
        m_Camera->GetRawInJpeg(image.GetData(), int64_t(image.GetSize()), nullptr, &length);
        // An embedded JPEG cannot be larger than the file holding it, which also bounds the
        // allocation: a 1000 byte raw file that reports 1200 is shown whole by the code at the
        // end.
        if (length >= 1 && uint64_t(length) <= image.GetSize()) {
            auto* jpeg = new (std::nothrow) uint8_t[size_t(length)];
            int64_t got = length;
            if (jpeg && m_Camera->GetRawInJpeg(image.GetData(), int64_t(image.GetSize()), jpeg, &got) == 0 && got >= 1 &&
                got <= length) {
                DataRef shown;
                shown.p->SetData(jpeg, uint64_t(got), 0, image.m_lKind, 1);
                m_Camera->SetCurrentImage(shown.p);
                m_Camera->NotifyEvent(KVT_EVENTTYPE_IMAGECAPTURED);
                m_Camera->SetCurrentImage(nullptr);
                return;
            }
            // Reached when the allocation or the extraction failed; a null pointer is fine for
            // delete[].
            delete[] jpeg;
        }
    }
    // Taken for images that are not raw, for raw images without a session, and when no usable JPEG
    // came out.
    m_Camera->SetCurrentImage(&image);
    m_Camera->NotifyEvent(KVT_EVENTTYPE_IMAGECAPTURED);
    m_Camera->SetCurrentImage(nullptr);
}

// Saves into the folder from the settings and keeps trying while that folder cannot take files. It
// returns 0 once written and -1 on another write error or when told to stop; savedPath is set on
// success alone.
int32_t CImageCaptureTetherService::SaveSequential(CCameraData& image, const std::string& key1, std::string& fileName,
                                                   std::string& savedPath, const std::string* cardFileName) {
    char defaultFolder[kNameSize] = {};
    if (m_Camera) m_Camera->GetDefaultFolder(defaultFolder, false);
    m_SeqFileMng.SetCounterFolder(FieldText(defaultFolder, 260));
    _KORVLR_PROPERTY settings{};
    ReadProperties(&settings);
    std::string folder = FieldText(settings.StorageSavePath, sizeof settings.StorageSavePath);
    // A card name that is no plain file name gets a numbered name in the folder instead.
    const bool card = cardFileName && capturefiles::IsSafeCardFileName(*cardFileName);
    fileName = card ? *cardFileName : MakeSequentialFileName(folder, fileName, key1, image.m_strDate);
    bool first = true;
    for (;;) {
        // Fresh copies for each pass, so a retry starts again from the folder and the base name
        // and not from what the failed pass made of them.
        std::string path = folder;
        std::string name = fileName;
        if (!name.empty() && m_SeqFileMng.MakeUniqueFileName(path, name, key1, image.m_strDate)) {
            debugmsg("file write = [%s] size=[%d]", path.c_str(), int(image.GetSize()));
            std::string used;
            int error = 0;
            if (capturefiles::WriteFileNoReplace(folder, name, image.GetData(), size_t(image.GetSize()), &used,
                                                 &error) == 0) {
                // The write may settle on another name than the one asked for, so the caller gets
                // the name really used.
                fileName = used;
                savedPath = capturefiles::AppendPath(folder, used);
                ShowSavedImage(image);
                return 0;
            }
            // These five errors concern the folder or the access to it, and lead to another try.
            // Anything else, such as ENOSPC, is noted and ends the call with -1.
            if (error != ENOENT && error != ENOTDIR && error != EACCES && error != EROFS && error != EPERM) {
                debugmsg("file write error [%s]", path.c_str());
                NoteSaveFailure(folder, error);
                return -1;
            }
        }
        debugmsg("file open error = [%s]", path.c_str());
        m_SeqFileMng.Clear();
        if (m_Camera) {
            // SAVE_FAILED goes out once per call, SAVE_FOLDER_UNWRITABLE on every failed pass.
            if (first) m_Camera->NotifyEvent(KVT_EVENTTYPE_SAVE_FAILED);
            m_Camera->NotifyEvent(KVT_EVENTTYPE_SAVE_FOLDER_UNWRITABLE);
        }
        first = false;
        // Read again so that a save path changed in the meantime is used by the next pass; the
        // base name stays.
        ReadProperties(&settings);
        folder = FieldText(settings.StorageSavePath, sizeof settings.StorageSavePath);
        // A wait of 0 only polls the stop event. Without such an event nothing could end the loop,
        // so there is no second try.
        if (!m_hStopEvent || serviceClock().Wait(m_hStopEvent, 0) == 0) return -1;
        serviceClock().SleepMs(500);
    }
}

int32_t CImageCaptureTetherService::SaveImageFile(CCameraData& image, const std::string& proposed,
                                                  std::string& fileName, std::string& savedPath,
                                                  const std::string* cardFileName) {
    const std::string key1 = capturefiles::WithoutExtension(proposed);
    // Looked up again whenever the remembered folder is no longer a directory, for instance after
    // it was deleted.
    if (!IsDirectory(g_strSaveFolder)) g_strSaveFolder = GetSaveFolder();
    if (m_Camera && m_Camera->GetShootMode() == KVCAMERA_SHOOTMODE_SEQUENTIAL) {
        _KORVLR_PROPERTY settings{};
        // The mode is asked for a second time because it can change while the settings are read;
        // the ordinary folder is used then.
        if (ReadProperties(&settings) && m_Camera->GetShootMode() == KVCAMERA_SHOOTMODE_SEQUENTIAL &&
            settings.StorageSave)
            return SaveSequential(image, key1, fileName, savedPath, cardFileName);
    }
    std::string path = g_strSaveFolder;
    std::string name = fileName;
    int error = 0;
    // An empty name never reaches the name manager; it ends below as EINVAL.
    bool named = !name.empty() && (image.m_bFrame ? m_SeqFileMng.MakeUniqueFrameFileName(path, name)
                                                  : m_SeqFileMng.MakeUniqueFileName(path, name, key1, image.m_strDate));
    if (named) {
        debugmsg("file write = [%s] size=[%d]", path.c_str(), int(image.GetSize()));
        std::string used;
        if (capturefiles::WriteFileNoReplace(g_strSaveFolder, name, image.GetData(), size_t(image.GetSize()), &used,
                                             &error) == 0) {
            fileName = used;
            savedPath = capturefiles::AppendPath(g_strSaveFolder, used);
            // When the write chose another name, the manager is told the one now on disk. Frames
            // are left out, as they are named without key1.
            if (used != name && !image.m_bFrame) m_SeqFileMng.Add(key1, capturefiles::WithoutExtension(used), image.m_strDate);
            ShowSavedImage(image);
            return 0;
        }
        // This test picks the log text only; both branches go on to NoteSaveFailure.
        if (error != ENOENT && error != ENOTDIR && error != EACCES && error != EROFS && error != EPERM &&
            error != EINVAL) {
            // Short write, full disk: nothing stays under an image name.
            debugmsg("file write error [%s]", path.c_str());
        } else {
            debugmsg("file open error = [%s]", path.c_str());
        }
    } else {
        debugmsg("file open error = [%s]", path.c_str());
        error = EINVAL;
    }
    // Not a reason to end: space can be freed and the folder made writable again. The reading
    // pass keeps the image and tries again; the user hears of it once.
    NoteSaveFailure(g_strSaveFolder, error != 0 ? error : EIO);
    return -1;
}

// Records the failure and tells of it only if the error or the folder differs from the last one.
// ENOSPC twice for one folder is told once; EACCES after it is told again.
void CImageCaptureTetherService::NoteSaveFailure(const std::string& folder, int error) {
    bool news = false;
    {
        // The lock ends with this block, before the log and the event, so a slow listener does not
        // block ImageWaitsUnsaved.
        std::lock_guard g(m_csSaveState);
        news = m_SaveError != error || m_SaveErrorFolder != folder;
        m_SaveError = error;
        m_SaveErrorFolder = folder;
    }
    // The image is kept from here on: a shot asked for while the failure is being told (the
    // alert waits for its answer) is refused for it.
    m_hasUnsaved.store(true);
    if (!news) return;
    kvp::systemLog("tethrix",
                   "An image cannot be saved in %s: %s. It is kept and saved as soon as the folder can take it; the "
                   "images shot after it wait on the camera.",
                   folder.c_str(), std::strerror(error));
    if (m_Camera) m_Camera->NotifyEvent(KVT_EVENTTYPE_FILE_OPEN_FAILED);
}

// Clears the recorded failure, so the same error counts as news if it comes back. m_hasUnsaved is
// not touched here.
void CImageCaptureTetherService::NoteSaveSuccess(const std::string& path) {
    bool was = false;
    {
        std::lock_guard g(m_csSaveState);
        was = m_SaveError != 0;
        m_SaveError = 0;
        m_SaveErrorFolder.clear();
    }
    if (was) kvp::systemLog("tethrix", "Saving works again: the kept image is saved as %s.", path.c_str());
}

// The flag alone decides the answer; the recorded error only supplies the text, which is why a
// waiting image without an error reads "not saved yet".
bool CImageCaptureTetherService::ImageWaitsUnsaved(std::string* why) {
    if (!m_hasUnsaved.load()) return false;
    if (why) {
        std::lock_guard g(m_csSaveState);
        *why = m_SaveError != 0 ? m_SaveErrorFolder + ": " + std::strerror(m_SaveError) : std::string("not saved yet");
    }
    return true;
}
