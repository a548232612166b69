// The preferences window's tabs, made in code, and how the record fills them; the connection
// tab's rules. Saving, the folder chooser and the close are in SetupWindowSave.cpp, the
// shortcut tab in SetupShortcutTab.cpp.
#include "kvshellui/SetupWindowController.h"

#include <cstring>
#include <regex>

#include "kvplatform/strings.h"
#include "kvshellui/StatusMenuController.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/screen.h"

namespace {

constexpr double kWidth = SetupWindowController::kWidth, kHeight = SetupWindowController::kHeight;

std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

kvui::TextField* label(kvui::View* parent, const kvui::Rect& frame, const std::string& text, double size = 12) {
    auto* f = new kvui::TextField(frame, text);
    f->setEditable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setFontSize(size);
    parent->addSubview(f);
    return f;
}

kvui::Button* button(kvui::View* parent, const kvui::Rect& frame, const std::string& key, kvui::ButtonType type,
                     const char* identifier, std::function<void(kvui::Control*)> action) {
    auto* b = new kvui::Button(frame, key.empty() ? std::string() : kvp::localizedString(key));
    b->setButtonType(type);
    b->setIdentifier(identifier);
    if (action) b->setAction(std::move(action));
    parent->addSubview(b);
    return b;
}

kvui::Button* check(kvui::View* parent, double x, double y, const std::string& key, const char* id,
                    std::function<void(kvui::Control*)> action = nullptr) {
    return button(parent, kvui::Rect(x, y, 420, 22), key, kvui::ButtonType::Switch, id, std::move(action));
}

kvui::Button* radio(kvui::View* parent, double x, double y, const std::string& key, const char* id, const char* group,
                    std::function<void(kvui::Control*)> action = nullptr) {
    kvui::Button* b = button(parent, kvui::Rect(x, y, 420, 22), key, kvui::ButtonType::Radio, id, std::move(action));
    b->setRadioGroup(group);
    return b;
}

kvui::View* page() { return new kvui::View(kvui::Rect(0, 0, kWidth - 20, kHeight - 20 - kvui::TabView::kTabBarHeight)); }

bool on(const kvui::Button* b) { return b && b->state() == 1; }

}  // namespace

// ---- The address check

bool IPAddressTextValidator::validate(const std::string* text) {
    if (!text) return false;
    static const std::regex pattern(
        "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])[\\.]){3,}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])?$");
    // What is left once every match is removed must be nothing; anchored, the whole text
    // matches or nothing is removed.
    return text->empty() || std::regex_match(*text, pattern);
}

bool SetupWindowController::checkInputIPAddressText() const {
    const std::string text = txtCameraIPAddress->stringValue();
    // The record's field holds 15 bytes: a longer text would be cut to another address.
    if (text.size() > kMaxAddressBytes) return false;
    return IPAddressTextValidator::validate(&text);
}

// ---- Building

SetupWindowController::SetupWindowController(std::shared_ptr<SettingsRecordAccess> record, SetupWindowDelegate* delegate,
                                             SetupWindowMenus menus)
    : record_(std::move(record)), delegate_(delegate), menus_(std::move(menus)),
      window_(std::make_unique<kvui::Window>(kvui::Rect(0, 0, kWidth, kHeight), kvp::localizedString("SETUP_TITLE"))),
      mPropInfo(std::make_unique<_KORVLR_PROPERTY>()) {
    std::memset(mPropInfo.get(), 0, sizeof(_KORVLR_PROPERTY));
    window_->setDelegate(this);
    buildTabs();
    const kvui::Rect screen = kvui::Screen::mainScreen().visibleFrame();
    window_->setFrameOrigin({screen.midX() - kWidth / 2, screen.midY() - kHeight / 2});
}

SetupWindowController::~SetupWindowController() {
    alive_.reset();
    if (folderPanel_) folderPanel_->cancel();
    if (tabView) tabView->setDelegate(nullptr);
    window_->setDelegate(nullptr);
}

void SetupWindowController::buildTabs() {
    tabView = new kvui::TabView(kvui::Rect(10, 10, kWidth - 20, kHeight - 20));
    tabView->setIdentifier("tabView");
    struct Tab {
        const char* identifier;
        const char* label;
        kvui::View* view;
    } tabs[] = {
        {"connection", "SETUP_CONNECTION", buildConnectionTab()},
        {"fileType", "SETUP_FILE_TYPE", buildFileTypeTab()},
        {"sequentialShooting", "SETUP_SEQSHOOT", buildSequentialTab()},
        {"histogram", "SETUP_HISTOGRAM", buildHistogramTab()},
        {"liveView", "SETUP_LIVEVIEW", buildLiveViewTab()},
        // The linked-applications tab is never built.
        {kShortcutTab, "SETUP_SHORTCUT", buildShortcutTab()},
    };
    for (const Tab& t : tabs) {
        auto* item = new kvui::TabViewItem(t.identifier);
        item->setLabel(kvp::localizedString(t.label));
        item->setView(t.view);
        tabView->addTabViewItem(item);
    }
    window_->contentView()->addSubview(tabView);
}

static kvui::Button* okButton(kvui::View* parent, const char* id, SetupWindowController* owner) {
    return button(parent, kvui::Rect(kWidth - 20 - 110, 12, 90, 30), "SETUP_OK", kvui::ButtonType::MomentaryLight, id,
                  [owner](kvui::Control*) { owner->onOK(); });
}

kvui::View* SetupWindowController::buildConnectionTab() {
    kvui::View* v = page();
    lblConnectionInfo = label(v, kvui::Rect(20, 340, 520, 40), "");
    label(v, kvui::Rect(20, 310, 520, 22), kvp::localizedString("SETUP_CONNECTION_DESCRIPTION"));
    auto type = [this](kvui::Control* c) { onConnectType(static_cast<kvui::Button*>(c)); };
    auto wifi = [this](kvui::Control* c) { onConnectTypeWiFi(static_cast<kvui::Button*>(c)); };
    chkConnectType_USB = check(v, 20, 270, "SETUP_CONNECTION_TYPE_USB", "chkConnectType_USB", type);
    chkConnectType_WiFi = check(v, 20, 240, "SETUP_CONNECTION_TYPE_WIFI", "chkConnectType_WiFi", type);
    radioBtnWiFi_Local = radio(v, 44, 210, "SETUP_CONNECTION_WIFI_LOCAL", "radioBtnWiFi_Local", "wifi", wifi);
    radioBtnWiFi_IP = radio(v, 44, 180, "SETUP_CONNECTION_WIFI_IP", "radioBtnWiFi_IP", "wifi", wifi);
    txtCameraIPAddress = new kvui::TextField(kvui::Rect(68, 150, 180, 24));
    txtCameraIPAddress->setIdentifier("ipaddress");
    v->addSubview(txtCameraIPAddress);
    btnOKConnection = okButton(v, "btnOKConnection", this);
    return v;
}

kvui::View* SetupWindowController::buildFileTypeTab() {
    kvui::View* v = page();
    auto transfer = [this](kvui::Control*) { updateButtonState(); };
    label(v, kvui::Rect(20, 340, 520, 22), kvp::localizedString("SETUP_DESCRIPTION_1"));
    chkTransferJPEG = check(v, 40, 310, "SETUP_FILETYPE_TRANSFER_JPEG", "chkTransferJPEG", transfer);
    chkTransferRAW = check(v, 40, 284, "SETUP_FILETYPE_TRANSFER_RAW", "chkTransferRAW", transfer);
    label(v, kvui::Rect(20, 254, 520, 22), kvp::localizedString("SETUP_DESCRIPTION_1_1"), 11);
    label(v, kvui::Rect(20, 210, 520, 22), kvp::localizedString("SETUP_DESCRIPTION_2"));
    chkCardJPEG = check(v, 40, 180, "SETUP_FILETYPE_CARD_JPEG", "chkCardJPEG");
    chkCardRAW = check(v, 40, 154, "SETUP_FILETYPE_CARD_RAW", "chkCardRAW");
    chkFolderSync = check(v, 20, 110, "", "chkFolderSync");
    lblFolderSync = label(v, kvui::Rect(40, 86, 500, 22), "");
    btnOK = okButton(v, "btnOK", this);
    return v;
}

kvui::View* SetupWindowController::buildSequentialTab() {
    kvui::View* v = page();
    label(v, kvui::Rect(20, 330, 520, 40), kvp::localizedString("SETUP_SEQSHOOT_DESCRIPTION_1"));
    chkSavePCStorage = check(v, 20, 290, "SETUP_SEQSHOOT_SavePCStorage", "chkSavePCStorage");
    txtSavePCFolderPath = new kvui::TextField(kvui::Rect(40, 256, 400, 24));
    txtSavePCFolderPath->setIdentifier("txtSavePCFolderPath");
    txtSavePCFolderPath->setEditable(false);
    v->addSubview(txtSavePCFolderPath);
    btnChoiceSavePCFolderPath = button(v, kvui::Rect(450, 253, 100, 30), "SETUP_SEQSHOOT_ChoiceSavePCFolderPath",
                                       kvui::ButtonType::MomentaryLight, "btnChoiceSavePCFolderPath",
                                       [this](kvui::Control*) { onChoiceSavePCFolderPath(); });
    btnOKSequential = okButton(v, "btnOKSequential", this);
    return v;
}

kvui::View* SetupWindowController::buildHistogramTab() {
    kvui::View* v = page();
    label(v, kvui::Rect(20, 340, 520, 22), kvp::localizedString("SETUP_HISTOGRAM_DESCRIPTION_1"));
    radioBtnHistogram_BrightnessValue = radio(v, 40, 310, "SETUP_HISTOGRAM_BrightnessValue",
                                              "radioBtnHistogram_BrightnessValue", "histogram");
    radioBtnHistogram_RGBValue = radio(v, 40, 284, "SETUP_HISTOGRAM_RGBLevelValue", "radioBtnHistogram_RGBValue", "histogram");
    btnOKHistogram = okButton(v, "btnOKHistogram", this);
    return v;
}

kvui::View* SetupWindowController::buildLiveViewTab() {
    kvui::View* v = page();
    label(v, kvui::Rect(20, 340, 520, 22), kvp::localizedString("SETUP_LIVEVIEW_DESCRIPTION_1"));
    radioBtnLiveView_ClickOpe_FocusAreaMove = radio(v, 40, 310, "SETUP_LIVEVIEW_CLICK_OPERATION_FOCUS_AREA_MOVE",
                                                    "radioBtnLiveView_ClickOpe_FocusAreaMove", "click");
    radioBtnLiveView_ClickOpe_Focus =
        radio(v, 40, 284, "SETUP_LIVEVIEW_CLICK_OPERATION_FOCUS", "radioBtnLiveView_ClickOpe_Focus", "click");
    radioBtnLiveView_ClickOpe_Shoot =
        radio(v, 40, 258, "SETUP_LIVEVIEW_CLICK_OPERATION_SHOOT", "radioBtnLiveView_ClickOpe_Shoot", "click");
    label(v, kvui::Rect(20, 214, 520, 22), kvp::localizedString("SETUP_LIVEVIEW_DESCRIPTION_2"));
    radioBtnLiveView_ImageAreaBKColor_1 = radio(v, 40, 184, "SETUP_LIVEVIEW_IMAGEAREA_BACKCOLOR_1",
                                                "radioBtnLiveView_ImageAreaBKColor_1", "background");
    radioBtnLiveView_ImageAreaBKColor_2 = radio(v, 40, 158, "SETUP_LIVEVIEW_IMAGEAREA_BACKCOLOR_2",
                                                "radioBtnLiveView_ImageAreaBKColor_2", "background");
    btnOKLiveview = okButton(v, "btnOKLiveview", this);
    return v;
}

// ---- Loading

void SetupWindowController::windowDidLoad() {
    auto read = std::make_unique<_KORVLR_PROPERTY>();
    std::memset(read.get(), 0, sizeof(_KORVLR_PROPERTY));
    record_->ReadProperty(read.get());
    *mPropInfo = *read;
    // Key edits of an earlier visit that were never saved go, from the menus too.
    copyShortcutsToRegistry();
    tellMenusOfKeys();

    const _KORVLR_PROPERTY& r = *mPropInfo;
    lblConnectionInfo->setStringValue("");
    const bool networkOnly = r.ConnectType == kWiFiLocal || r.ConnectType == kWiFiAddress;
    const bool usbOnly = r.ConnectType == kUSB;
    chkConnectType_USB->setState(networkOnly ? 0 : 1);
    chkConnectType_WiFi->setState(usbOnly ? 0 : 1);
    radioBtnWiFi_Local->setEnabled(!usbOnly);
    radioBtnWiFi_IP->setEnabled(!usbOnly);
    if (r.WiFiDetectionMethod != 0) {
        radioBtnWiFi_IP->setState(1);
        radioBtnWiFi_Local->setState(0);
        txtCameraIPAddress->setEnabled(on(chkConnectType_WiFi));
    } else {
        radioBtnWiFi_Local->setState(1);
        radioBtnWiFi_IP->setState(0);
        txtCameraIPAddress->setEnabled(false);
    }
    txtCameraIPAddress->setStringValue(fieldText(r.CameraIPAddress, sizeof r.CameraIPAddress));
    txtCameraIPAddress->setDelegate(this);
    isFinishAction = false;
    tabView->setDelegate(this);

    chkFolderSync->setHidden(true);
    lblFolderSync->setHidden(true);
    chkTransferJPEG->setState(r.TransferJPEG ? 1 : 0);
    chkTransferRAW->setState(r.TransferRAW ? 1 : 0);
    chkCardJPEG->setState(r.CardJPEG ? 1 : 0);
    chkCardRAW->setState(r.CardRAW ? 1 : 0);
    updateButtonState();

    // The professional edition is the only one: every other tab is filled.
    chkSavePCStorage->setState(r.StorageSave ? 1 : 0);
    txtSavePCFolderPath->setStringValue(fieldText(r.StorageSavePath, sizeof r.StorageSavePath));
    (r.hgDispMode == 1 ? radioBtnHistogram_RGBValue : radioBtnHistogram_BrightnessValue)->setState(1);
    (r.hgDispMode == 1 ? radioBtnHistogram_BrightnessValue : radioBtnHistogram_RGBValue)->setState(0);
    kvui::Button* click[] = {radioBtnLiveView_ClickOpe_FocusAreaMove, radioBtnLiveView_ClickOpe_Focus,
                             radioBtnLiveView_ClickOpe_Shoot};
    const int clickMode = r.lvDispClickOpeMode == 1 || r.lvDispClickOpeMode == 2 ? r.lvDispClickOpeMode : 0;
    for (int i = 0; i < 3; ++i) click[i]->setState(i == clickMode ? 1 : 0);
    radioBtnLiveView_ImageAreaBKColor_1->setState(r.lvImageAreaBackColor == 1 ? 0 : 1);
    radioBtnLiveView_ImageAreaBKColor_2->setState(r.lvImageAreaBackColor == 1 ? 1 : 0);
    radioBtnHistogram_BrightnessValue->setTag(101);
    radioBtnHistogram_RGBValue->setTag(102);
    for (int i = 0; i < 3; ++i) click[i]->setTag(131 + i);
    radioBtnLiveView_ImageAreaBKColor_1->setTag(134);
    radioBtnLiveView_ImageAreaBKColor_2->setTag(135);
    initShortcutTab(r);
    btnShortcutReset->setTitle(kvp::localizedString("SETUP_SHORTCUT_Reset"));
}

// ---- Rules

void SetupWindowController::updateButtonState() {
    const bool jpeg = on(chkTransferJPEG), raw = on(chkTransferRAW);
    bool ok = true;
    if (jpeg && raw) {
        chkTransferJPEG->setEnabled(true);
        chkTransferRAW->setEnabled(true);
    } else if (!jpeg && !raw) {
        chkTransferJPEG->setEnabled(true);
        chkTransferRAW->setEnabled(true);
        ok = false;
    } else {
        // The one left cannot be cleared.
        chkTransferJPEG->setEnabled(!jpeg);
        chkTransferRAW->setEnabled(!raw);
    }
    for (kvui::Button* b : {btnOK, btnOKConnection, btnOKSequential, btnOKHistogram, btnOKLiveview}) b->setEnabled(ok);
}

void SetupWindowController::focusAddress(bool focus) {
    if (focus)
        window_->makeFirstResponder(txtCameraIPAddress);
    else
        window_->makeFirstResponder(nullptr);
}

void SetupWindowController::onConnectType(kvui::Button* sender) {
    if (!on(chkConnectType_USB) && !on(chkConnectType_WiFi))
        (sender == chkConnectType_USB ? chkConnectType_WiFi : chkConnectType_USB)->setState(1);
    const bool network = on(chkConnectType_WiFi);
    radioBtnWiFi_Local->setEnabled(network);
    radioBtnWiFi_IP->setEnabled(network);
    const bool address = network && on(radioBtnWiFi_IP);
    txtCameraIPAddress->setEnabled(address);
    focusAddress(address);
}

void SetupWindowController::onConnectTypeWiFi(kvui::Button* sender) {
    if (sender == radioBtnWiFi_Local) {
        if (!checkInputIPAddressText()) {
            showAlertInvalidData(kvp::localizedString("SETUP_CONNECTION_ERROR_IPADDRESS"));
            radioBtnWiFi_IP->setState(1);
            radioBtnWiFi_Local->setState(0);
        } else {
            chkConnectType_WiFi->setState(1);
            radioBtnWiFi_Local->setState(1);
            radioBtnWiFi_IP->setState(0);
        }
    } else {
        chkConnectType_WiFi->setState(1);
        radioBtnWiFi_IP->setState(1);
        radioBtnWiFi_Local->setState(0);
    }
    const bool address = on(radioBtnWiFi_IP);
    txtCameraIPAddress->setEnabled(address);
    focusAddress(address && on(chkConnectType_WiFi));
}

void SetupWindowController::controlTextDidChange(kvui::TextField* field) {
    if (field != txtCameraIPAddress) return;
    std::string text = field->stringValue();
    std::string kept;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '.') kept += c;
    if (kept != text) field->setStringValue(kept);
}

void SetupWindowController::controlTextDidEndEditing(kvui::TextField* field) {
    if (field != txtCameraIPAddress || !tabsReporting_) return;
    if (!checkInputIPAddressText()) showAlertInvalidData(kvp::localizedString("SETUP_CONNECTION_ERROR_IPADDRESS"));
}

bool SetupWindowController::tabViewShouldSelectTabViewItem(kvui::TabView*, kvui::TabViewItem* item) {
    // Typed shortcuts reach the key fields, not the menus, while the shortcut tab shows.
    if (menus_.updateAllMenuEnabled) menus_.updateAllMenuEnabled(item->identifier() != kShortcutTab);
    if (!checkInputIPAddressText()) {
        showAlertInvalidData(kvp::localizedString("SETUP_CONNECTION_ERROR_IPADDRESS"));
        return false;
    }
    return !isFinishAction;
}

void SetupWindowController::notifyPreferenceWifiEvent(int64_t code) {
    if (code != kEventConnectionLocked && code != kEventConnectionUnlocked) return;
    const bool enable = code == kEventConnectionUnlocked;
    for (kvui::Control* c : std::initializer_list<kvui::Control*>{chkConnectType_USB, chkConnectType_WiFi, radioBtnWiFi_Local,
                                                                   radioBtnWiFi_IP, txtCameraIPAddress})
        c->setEnabled(enable);
}
