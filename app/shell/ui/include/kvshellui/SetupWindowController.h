#pragma once
// The preferences window: the settings record's connection, file types, sequential shooting,
// histogram, live view and shortcut keys, each on a tab built here in code. It reads the record
// when it opens, writes it back on OK (on a background thread, holding only the window's
// lifetime token) and closes; the folder chooser stores its folder at once. Keys accepted in the
// shortcut tab act through the registry at once, before OK.
//
// Threads: the window and its controls live on the main thread; the save runs on the global
// queue and hands its outcome back to the main queue; the camera listener runs on the raising
// thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/inputkeytext.h"
#include "qsdk/QSDK.h"
#include "kvsession/korvlr_record.h"
#include "kvui/application.h"
#include "kvui/controls.h"
#include "kvui/table.h"
#include "kvui/tabview.h"
#include "kvui/scroll.h"
#include "kvui/view.h"

class SettingsRecordAccess;

class SetupWindowDelegate {
public:
    virtual ~SetupWindowDelegate() = default;
    // YES after a save, NO after a plain close; the window may go once the call returns.
    virtual void closeSetupWindowController(bool saved) = 0;
};

// The address check: empty passes; else three or more groups of 0..255 each followed by a
// point, and an optional last number.
class IPAddressTextValidator {
public:
    static bool validate(const std::string* text);
};

// What the window asks of the application's menus.
struct SetupWindowMenus {
    std::function<void(bool)> updateAllMenuEnabled;
    std::function<void(const _KORVLR_PROPERTY*)> updateMenuShortcutKey;
};

class SetupWindowController : public kvui::WindowDelegate,
                              public kvui::TabViewDelegate,
                              public kvui::TextFieldDelegate,
                              public kvui::TableViewDataSource,
                              public kvui::TableViewDelegate,
                              public InputKeyTextDelegate {
public:
    // Window levels (kept for tests).
    static constexpr int kLevel = 25;
    // Wide enough for every tab in one row.
    static constexpr double kWidth = 720, kHeight = 460;
    static constexpr int kLoweredLevel = 8;
    // The longest save-folder path, in UTF-8 bytes; the address field holds 15 bytes.
    static constexpr size_t kMaxSavePathBytes = 243;
    static constexpr size_t kMaxAddressBytes = sizeof(_KORVLR_PROPERTY::CameraIPAddress) - 1;
    static constexpr const char* kSaveError = "Settings Save Error";
    static constexpr const char* kShortcutTab = "shortcutSettings";
    // The record's connection bits.
    static constexpr long kUSB = QSDK_IF_USB, kWiFiLocal = QSDK_IF_NETWORK_DISCOVERY, kWiFiAddress = QSDK_IF_NETWORK_ADDRESS;
    // Camera events that turn the connection controls off and on.
    static constexpr int64_t kEventConnectionLocked = 200, kEventConnectionUnlocked = 201;

    SetupWindowController(std::shared_ptr<SettingsRecordAccess> record, SetupWindowDelegate* delegate,
                          SetupWindowMenus menus);
    ~SetupWindowController() override;
    SetupWindowController(const SetupWindowController&) = delete;
    SetupWindowController& operator=(const SetupWindowController&) = delete;

    kvui::Window& window() { return *window_; }
    // Reads the record and fills every tab.
    void windowDidLoad();

    // Actions.
    void onOK();
    // Empty when the texts may be saved, else the message to show.
    std::string validationCheck() const;
    void updateButtonState();
    void onConnectType(kvui::Button* sender);
    void onConnectTypeWiFi(kvui::Button* sender);
    void onChoiceSavePCFolderPath() { selectSaveFolder(); }
    void selectSaveFolder();
    void onResetShortcut();
    // Camera events 200 and 201; the rest are ignored.
    void notifyPreferenceWifiEvent(int64_t code);
    static int64_t cameraEvent(uint64_t hCamera, int64_t event, void* context);
    bool isSaving() const { return isFinishAction; }
    const _KORVLR_PROPERTY& propInfo() const { return *mPropInfo; }

    // Delegates.
    bool windowShouldClose(kvui::Window* window) override;
    bool tabViewShouldSelectTabViewItem(kvui::TabView* tabView, kvui::TabViewItem* item) override;
    void controlTextDidChange(kvui::TextField* field) override;
    void controlTextDidEndEditing(kvui::TextField* field) override;
    int numberOfRowsInTableView(kvui::TableView*) override { return kShortcutCount; }
    kvui::View* tableViewViewForTableColumnRow(kvui::TableView* table, kvui::TableColumn* column, int row) override;
    std::vector<int> tableViewSelectionIndexesForProposedSelection(kvui::TableView*, const std::vector<int>&) override {
        return {};
    }
    void delegateInputKeyTextMouseDown(InputKeyText* field, int64_t rowIndex) override;
    void delegateInputKeyTextResignResponder(InputKeyText* field) override;
    bool respondsToDelegateInputKeyTextChange() const override { return true; }
    bool delegateInputKeyTextChange(const std::string& text) override;

    // The shortcut rows' state (for tests).
    const std::string& shortcutValue(int row) const { return rows_[row].value; }
    const std::string& shortcutTitle(int row) const { return rows_[row].title; }
    bool shortcutRed(int row) const { return rows_[row].red; }
    InputKeyText* keyField(int row) const;
    int64_t currentRowIndex() const { return currentRowIndex_; }

    // Outlets.
    kvui::TabView* tabView = nullptr;
    kvui::Button *chkConnectType_USB = nullptr, *chkConnectType_WiFi = nullptr;
    kvui::Button *radioBtnWiFi_Local = nullptr, *radioBtnWiFi_IP = nullptr;
    kvui::TextField* txtCameraIPAddress = nullptr;
    kvui::TextField* lblConnectionInfo = nullptr;
    kvui::Button *chkTransferJPEG = nullptr, *chkTransferRAW = nullptr, *chkCardJPEG = nullptr, *chkCardRAW = nullptr;
    kvui::Button* chkFolderSync = nullptr;
    kvui::TextField* lblFolderSync = nullptr;
    kvui::Button* chkSavePCStorage = nullptr;
    kvui::TextField* txtSavePCFolderPath = nullptr;
    kvui::Button* btnChoiceSavePCFolderPath = nullptr;
    kvui::Button *radioBtnHistogram_BrightnessValue = nullptr, *radioBtnHistogram_RGBValue = nullptr;
    kvui::Button *radioBtnLiveView_ClickOpe_FocusAreaMove = nullptr, *radioBtnLiveView_ClickOpe_Focus = nullptr,
                 *radioBtnLiveView_ClickOpe_Shoot = nullptr;
    kvui::Button *radioBtnLiveView_ImageAreaBKColor_1 = nullptr, *radioBtnLiveView_ImageAreaBKColor_2 = nullptr;
    kvui::TableView* tblShortcut = nullptr;
    kvui::Button* btnShortcutReset = nullptr;
    kvui::Button *btnOK = nullptr, *btnOKConnection = nullptr, *btnOKSequential = nullptr, *btnOKHistogram = nullptr,
                 *btnOKLiveview = nullptr;

private:
    struct Row {
        std::string title, value;
        bool readOnly = false;
        int32_t function = 0, link = kNoLinkage;
        bool red = false;
    };
    void buildTabs();
    kvui::View* buildConnectionTab();
    kvui::View* buildFileTypeTab();
    kvui::View* buildSequentialTab();
    kvui::View* buildHistogramTab();
    kvui::View* buildLiveViewTab();
    kvui::View* buildShortcutTab();
    void initShortcutTab(const _KORVLR_PROPERTY& record);
    void copyShortcutsToRegistry() const;
    // The menus' keys follow the registry's, so that a menu item's key runs its function: an
    // accepted key acts at once, and one left unsaved by a plain close keeps working.
    void tellMenusOfKeys() const;
    void setDuplicateKeyTextColor(bool red, int row);
    void updatePropertyForShortcut(_KORVLR_PROPERTY* record) const;
    void disableControll();
    void showAlertInvalidData(const std::string& message);
    void saved(int64_t result, std::shared_ptr<_KORVLR_PROPERTY> record);
    void folderChosen(int64_t response);
    void refuseFolder(const std::string& message);
    bool checkInputIPAddressText() const;
    void focusAddress(bool on);

    std::shared_ptr<SettingsRecordAccess> record_;
    SetupWindowDelegate* delegate_;
    SetupWindowMenus menus_;
    std::unique_ptr<kvui::Window> window_;
    std::unique_ptr<_KORVLR_PROPERTY> mPropInfo;
    bool isFinishAction = false;
    std::vector<Row> rows_;
    int64_t currentRowIndex_ = -1;
    bool bInputTextEditing = false;
    bool tabsReporting_ = true;
    std::unique_ptr<kvui::OpenPanel> folderPanel_;
    // The save's block and the folder chooser hold this, never the window.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
