#pragma once
// The set-up pane ("SettingSetUp"): card format per slot, the camera clock, the two menu resets,
// the display mode, the frame-guide grid window, the settings backup, the performance setting,
// the media folder (the card's folders read while their menu is open, or a new five-character
// suffix) and the sRGB and AdobeRGB file-name prefixes. The camera work runs in the list's pane
// group; the folder list and its poll share one state with the pane's lock, which outlives the
// pane for the blocks still on their way.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/cells.h"
#include "kvcommon/folder_info.h"
#include "kvcontrollers/KVTCtrlSetUp.h"
#include "kvliveviewui/FinderGrid.h"
#include "kvpanelbase/NSTableBaseCellView.h"
#include "kvui/controls.h"
#include "kvui/menu.h"

class SettingListValueSetUp : public NSTableBaseCellView,
                              public kvui::TextFieldDelegate,
                              public kvui::MenuDelegate,
                              public tethrix::controls::CustomTextFieldDelegate,
                              public FinderGridWindowDelegate {
public:
    // Field tags.
    enum Tag { kFolderTag = 0, kSRGBTag = 1, kAdobeRGBTag = 2 };
    // The window level of the frame-guide grid window: stay-on-top.
    static constexpr int kGridWindowLevel = 25;
    // The time the poll sleeps between two reads of the folder list.
    static constexpr int kPollMillis = 200;

    explicit SettingListValueSetUp(const kvui::Rect& frame = {0, 0, 340, 307});
    ~SettingListValueSetUp() override;
    bool isFlipped() const override { return true; }

    void awakeFromNib();
    void initializeProperty(KVTBase* controller) override;
    void update(int64_t code) override;
    void frameDidChange() override;
    void removeFromSuperview() override;

    // Main thread.
    void updateCameraSettings();
    void updateBufferCapacity();
    void setControlEnable(bool enable);
    void setFoldernameControlEnable(bool enable);
    void setSRGBFilenameControlEnable(bool enable);
    void setAdobeRGBFilenameControlEnable(bool enable);

    void didChangeDispMModeValue(kvui::PopUpButton* sender);
    void didChangePerformanceValue(kvui::PopUpButton* sender);
    void setCurrentItem(kvui::Control* sender);
    void menuWillOpen(kvui::Menu* menu) override;
    void menuDidClose(kvui::Menu* menu) override;
    void didPushFinderGridButton();
    void closeFinderGridWindow() override;

    // Dialogs and the backup.
    void didPushMemoryFormatButton() { format(1); }
    void didPushMemory2FormatButton() { format(2); }
    void didPushDateTimeButton();
    void didPushResetButton(kvui::Control* sender);
    void didPushBackUpButton(kvui::Control* sender);
    void saveCameraSettings();
    void loadCameraSettings();
    // The slot's format is running (process-wide).
    static bool isFormatRunning(long slot);
    // The bytes under a temporary name in the path's folder, then renamed to the path.
    static bool writeFileAtomically(const std::string& path, const uint8_t* data, size_t size);
    // A regular file of 1 to kMaxBackupSize bytes read whole; false for any other.
    static bool readBackupFile(const std::string& path, std::vector<uint8_t>* out);

    // Folder and prefixes.
    void updateFolderName();
    void updateSRGBFileName() { updatePrefix(kSRGBTag); }
    void updateAdobeRGBFileName() { updatePrefix(kAdobeRGBTag); }
    void didPushSetFolderNameButton();
    void didPushSetsRGBFileNameButton() { sendPrefix(kSRGBTag); }
    void didPushSetAdobeRGBFileNameButton() { sendPrefix(kAdobeRGBTag); }
    void checkFoldernameSuffix(kvui::TextField* field);
    void checksRGBFilenamePrefix(kvui::TextField* field);
    void checkAdobeRGBFilenamePrefix(kvui::TextField* field);
    void controlTextDidChange(kvui::TextField* field) override;
    void controlTextDidEndEditing(kvui::TextField* field) override;
    bool controlTextViewDoCommandBySelector(kvui::TextField* field, const std::string& selector) override;
    void becomeFocusTextField(tethrix::controls::CustomTextField* field) override;
    void disabledTextField(tethrix::controls::CustomTextField* field) override;
    void didEndEditing(kvui::TextField* field);
    void selectedFolderValue(kvui::MenuItem* item);
    void setMenuItemForFolderInfo(kvui::MenuItem* item, const SDK_FOLDER_INFO& info);
    void setSelectedMenuItemForFolderInfo(long index);
    bool isCurrentIndex(const SDK_FOLDER_INFO& info) const;
    // The records the folder menu shows now (main thread).
    const std::vector<SDK_FOLDER_INFO>& shownFolders() const { return shown_; }

    // The input rule of a field: upper case, the characters outside the class dropped, the first
    // `keep` characters when the text reaches `keep` + 1 bytes.
    static std::string filteredText(const std::string& text, bool underscore, size_t keep);
    // A folder item's title and whether it can be chosen.
    static std::string folderTitle(const SDK_FOLDER_INFO& info);
    static bool folderSelectable(const SDK_FOLDER_INFO& info);

    KVTCtrlSetUp* controller() const { return static_cast<KVTCtrlSetUp*>(kvtController()); }
    // Whether the folder poll runs now.
    bool isPolling() const { return !folders_->stop.load(); }

    tethrix::controls::CustomBorderButton *btnMemoryFormat, *btnMemoryFormat2, *btnDateTime, *btnResetMenuShoot,
        *btnResetMenuSetUp, *btnFinderGrid, *btnSaveCameraBackup, *btnLoadCameraBackup, *btnSetFolderName,
        *btnSetsRGBFileName, *btnSetAdobeRGBFileName;
    kvui::TextField *lblFormat, *lblDateTimeDispFormat, *lblReset, *lblDispMMode, *lblFrameGuideMode,
        *lblBackupSettings, *lblPerformanceSetting, *lblSelectMediaFolder, *lblEditFileName, *lblsRGB, *lblAdobeRGB,
        *lblAdobeRGB_;
    tethrix::controls::CustomPopUpButton *popBtnDispMMode, *popBtnPerformanceSetting;
    kvui::PopUpButton* popBtnFolderSelect;
    kvui::TextField* txtFolderNumber;
    tethrix::controls::CustomTextField *txtFolderName, *txtsRGBFileName, *txtAdobeRGBFileName;
    FinderGridWindowController* frameGuideWindow() const { return frameGuideWindow_.get(); }

    // The texts of the last folder taken from the camera and of the last change made here.
    std::string m_OldFolderNumber, m_OldFolderName, m_SetFolderNumber, m_SetFolderName;

private:
    // What the folder menu's blocks and poll share with the pane; the pane's lock guards the
    // list. `live` is written on the main thread only, so a main-thread task that finds it set
    // meets the whole pane.
    struct Folders {
        std::mutex lock;
        long numFolders = 0;
        long current = 0;
        std::vector<SDK_FOLDER_INFO> info;
        std::atomic<bool> stop{true};
        std::atomic<uint64_t> generation{0};
        std::atomic<bool> live{true};
        std::thread poll;
        std::atomic<bool> pollDone{true};
        // Told when a poll has wholly ended (live view started again among it).
        std::condition_variable ended;
    };
    // One read of the list under the lock: false with its log line on a failure.
    static bool readFolders(KVTCtrlSetUp* c, Folders& f, bool first);
    void buildFolderMenu(const std::vector<SDK_FOLDER_INFO>& records, long current);
    static void pollFolders(std::shared_ptr<Folders> f, KVTCtrlSetUp* c, SettingListValueSetUp* pane,
                            kvp::DispatchGroup group);
    void joinPoll();
    void emptyFolderMenu();
    void clearFolderDisplay();
    void refillOnOpen(kvui::PopUpButton* pop, const char* name);
    void format(long slot);
    void updatePrefix(int tag);
    void sendPrefix(int tag);
    tethrix::controls::CustomTextField* prefixField(int tag) const;
    // Runs the block in the pane group with the controller held.
    void background(std::function<void(KVTCtrlSetUp*)> work);
    void alert(const char* key);

    std::shared_ptr<Folders> folders_ = std::make_shared<Folders>();
    std::shared_ptr<FinderGridWindowController> frameGuideWindow_;
    std::atomic<bool> gridStarting_{false};
    // Counts the enablings begun (main thread only): one whose reads ran a later one leaves
    // the controls to it.
    uint64_t enableTurn_ = 0;
    std::vector<SDK_FOLDER_INFO> shown_;
};
