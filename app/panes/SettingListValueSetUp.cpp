/*
 * Shows a camera's set-up options as rows of labels, buttons, pop-ups and text fields, and keeps
 * them in step with the camera. The constructor builds and places the controls, then
 * initializeProperty binds a controller, sets the titles and starts the first refresh. Later
 * events arrive in update, which moves the handled ones to the main thread, where a refresh fills
 * in values and ends by deciding what is enabled. User choices travel the other way, through
 * background, which holds a controller reference while the work runs on a global queue. Camera
 * reads can turn the main loop, so the enabling code checks a lifetime token and the shared
 * enableTurn_ counter after its reads.
 */
#include "kvpanes/SettingListValueSetUp.h"

#include <QString>

#include <algorithm>

#include "controls/uiutility.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvpanes/SettingPaneState.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/runloop.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"

using tethrix::controls::CustomBorderButton;
using tethrix::controls::CustomPopUpButton;
using tethrix::controls::CustomTextField;
using kvui::Rect;

namespace {

// The button starts with an empty frame; frameDidChange gives it its place, so a new control needs
// a line there too.
CustomBorderButton* borderButton(kvui::View* parent, const char* id) {
    auto* b = new CustomBorderButton(Rect());
    b->setIdentifier(id);
    settingpane::setDarkAppearance(b);
    parent->addSubview(b);
    return b;
}

kvui::TextField* label(kvui::View* parent, const char* key) {
    kvui::TextField* l = settingpane::makePaneLabel({}, key);
    parent->addSubview(l);
    return l;
}

CustomTextField* field(kvui::View* parent, const char* id) {
    auto* f = new CustomTextField(Rect());
    f->setIdentifier(id);
    f->setFontSize(11);
    settingpane::setDarkAppearance(f);
    parent->addSubview(f);
    return f;
}

CustomPopUpButton* popUp(kvui::View* parent, const char* id) {
    auto* p = new CustomPopUpButton(Rect());
    p->setIdentifier(id);
    settingpane::setDarkAppearance(p);
    parent->addSubview(p);
    return p;
}

}  // namespace

// The last two calls use the controls through their pointers without a null test, so every control
// must be made before them.
SettingListValueSetUp::SettingListValueSetUp(const Rect& frame) : NSTableBaseCellView(frame) {
    lblFormat = label(this, "Setting_Detail_SetUp_Format");
    btnMemoryFormat = borderButton(this, "btnMemoryFormat");
    btnMemoryFormat->setAction([this](kvui::Control*) { didPushMemoryFormatButton(); });
    btnMemoryFormat2 = borderButton(this, "btnMemoryFormat2");
    btnMemoryFormat2->setAction([this](kvui::Control*) { didPushMemory2FormatButton(); });
    lblDateTimeDispFormat = label(this, "Setting_Detail_SetUp_DateTime");
    btnDateTime = borderButton(this, "btnDateTime");
    btnDateTime->setAction([this](kvui::Control*) { didPushDateTimeButton(); });
    lblReset = label(this, "Setting_Detail_SetUp_Reset");
    btnResetMenuShoot = borderButton(this, "btnResetMenuShoot");
    // Both reset buttons share one handler, and the sender passed along is all that differs
    // between the two calls. The backup pair below works the same way.
    btnResetMenuShoot->setAction([this](kvui::Control* s) { didPushResetButton(s); });
    btnResetMenuSetUp = borderButton(this, "btnResetMenuSetUp");
    btnResetMenuSetUp->setAction([this](kvui::Control* s) { didPushResetButton(s); });
    lblDispMMode = label(this, "Setting_Detail_SetUp_DispMMode");
    popBtnDispMMode = popUp(this, "popBtnDispMMode");
    // The handler takes a pop-up while the action delivers a plain control, so the member is
    // passed instead of the sender.
    popBtnDispMMode->setAction([this](kvui::Control*) { didChangeDispMModeValue(popBtnDispMMode); });
    lblFrameGuideMode = label(this, "Setting_Detail_SetUp_FrameGuideMode");
    btnFinderGrid = borderButton(this, "btnFinderGrid");
    btnFinderGrid->setAction([this](kvui::Control*) { didPushFinderGridButton(); });
    lblBackupSettings = label(this, "Setting_Detail_SetUp_BackupSettings");
    btnSaveCameraBackup = borderButton(this, "btnSaveCameraBackup");
    btnSaveCameraBackup->setAction([this](kvui::Control* s) { didPushBackUpButton(s); });
    btnLoadCameraBackup = borderButton(this, "btnLoadCameraBackup");
    btnLoadCameraBackup->setAction([this](kvui::Control* s) { didPushBackUpButton(s); });
    lblPerformanceSetting = label(this, "Setting_Detail_SetUp_Performance");
    popBtnPerformanceSetting = popUp(this, "popBtnPerformanceSetting");
    popBtnPerformanceSetting->setAction([this](kvui::Control*) { didChangePerformanceValue(popBtnPerformanceSetting); });
    lblSelectMediaFolder = label(this, "Setting_Detail_SetUp_SelectMediaFolder");
    txtFolderNumber = settingpane::makeLabel({}, settingpane::kLabelText, 11);
    txtFolderNumber->setIdentifier("txtFolderNumber");
    settingpane::setDarkAppearance(txtFolderNumber);
    addSubview(txtFolderNumber);
    txtFolderName = field(this, "txtFolderName");
    btnSetFolderName = borderButton(this, "btnSetFolderName");
    btnSetFolderName->setAction([this](kvui::Control*) { didPushSetFolderNameButton(); });
    // This one is a plain pop-up, not the custom kind that popUp() makes, so the helper's steps
    // are repeated here by hand.
    popBtnFolderSelect = new kvui::PopUpButton(Rect());
    popBtnFolderSelect->setIdentifier("popBtnFolderSelect");
    settingpane::setDarkAppearance(popBtnFolderSelect);
    addSubview(popBtnFolderSelect);
    lblEditFileName = label(this, "Setting_Detail_SetUp_EditFileName");
    lblsRGB = label(this, "Setting_Detail_SetUp_sRGB");
    txtsRGBFileName = field(this, "txtsRGBFileName");
    btnSetsRGBFileName = borderButton(this, "btnSetsRGBFileName");
    btnSetsRGBFileName->setAction([this](kvui::Control*) { didPushSetsRGBFileNameButton(); });
    lblAdobeRGB = label(this, "Setting_Detail_SetUp_AdobeRGB");
    txtAdobeRGBFileName = field(this, "txtAdobeRGBFileName");
    lblAdobeRGB_ = label(this, "Setting_Detail_SetUp_AdobeRGB_");
    btnSetAdobeRGBFileName = borderButton(this, "btnSetAdobeRGBFileName");
    btnSetAdobeRGBFileName->setAction([this](kvui::Control*) { didPushSetAdobeRGBFileNameButton(); });
    frameDidChange();
    awakeFromNib();
}

SettingListValueSetUp::~SettingListValueSetUp() {
    setKvtController(nullptr);
    // A window still open goes first; its end restores the camera in a block of its own.
    if (frameGuideWindow_) closeFinderGridWindow();
    joinPoll();
    // Undoes the delegate settings of initializeProperty, so that no control calls back into a
    // pane that is being destroyed.
    for (CustomTextField* f : {txtFolderName, txtsRGBFileName, txtAdobeRGBFileName}) {
        f->setDelegate(nullptr);
        f->setDelegateCustomTextField(nullptr);
    }
    txtFolderNumber->setDelegate(nullptr);
    // The list type is spelled out because the pointers are of different classes; a bare braced
    // list could not settle on one element type.
    for (kvui::PopUpButton* p : std::initializer_list<kvui::PopUpButton*>{popBtnDispMMode, popBtnPerformanceSetting, popBtnFolderSelect})
        p->menu()->setDelegate(nullptr);
}

// The keys repeat those given to label() in the constructor. A label added there needs an entry
// here as well, and a changed key must be changed in both places.
void SettingListValueSetUp::awakeFromNib() {
    setWantsLayer(true);
    const std::pair<kvui::TextField*, const char*> labels[] = {
        {lblFormat, "Setting_Detail_SetUp_Format"},
        {lblDateTimeDispFormat, "Setting_Detail_SetUp_DateTime"},
        {lblReset, "Setting_Detail_SetUp_Reset"},
        {lblDispMMode, "Setting_Detail_SetUp_DispMMode"},
        {lblFrameGuideMode, "Setting_Detail_SetUp_FrameGuideMode"},
        {lblBackupSettings, "Setting_Detail_SetUp_BackupSettings"},
        {lblSelectMediaFolder, "Setting_Detail_SetUp_SelectMediaFolder"},
        {lblEditFileName, "Setting_Detail_SetUp_EditFileName"},
        {lblsRGB, "Setting_Detail_SetUp_sRGB"},
        {lblAdobeRGB, "Setting_Detail_SetUp_AdobeRGB"},
        {lblAdobeRGB_, "Setting_Detail_SetUp_AdobeRGB_"},
        {lblPerformanceSetting, "Setting_Detail_SetUp_Performance"},
    };
    for (const auto& [l, key] : labels) l->setStringValue(kvp::localizedString(key));
}

// Rows of 27 points: a label on the left, the row's controls on the right; the folder row has the
// number, the suffix field and its Set button over the folder menu; the prefix rows their field
// and button.
void SettingListValueSetUp::frameDidChange() {
    // For a width of 400, x is 114, w is 276 and half is 135, so a right-hand button starts at 255
    // and ends at 390, which leaves the margin of 10. The clamps keep widths from going negative
    // once the pane is narrower than 124.
    const double width = bounds().size.width, margin = 10, labelW = 104;
    const double x = margin + labelW, w = std::max(0.0, width - x - margin), half = std::max(0.0, (w - 6) / 2);
    const double row = 27, h = 22;
    // Row 0 starts at 6, row 1 at 33 and the last one, row 10, at 276, so its controls end at 298.
    auto at = [&](int i) { return 6 + row * i; };
    // The offset of 3 centres a 16-point label beside a 22-point control, with 3 points left on
    // either side.
    auto lab = [&](kvui::TextField* l, int i) { l->setFrame({margin, at(i) + 3, labelW - 4, 16}); };
    lab(lblFormat, 0);
    btnMemoryFormat->setFrame({x, at(0), half, h});
    btnMemoryFormat2->setFrame({x + half + 6, at(0), half, h});
    lab(lblDateTimeDispFormat, 1);
    btnDateTime->setFrame({x, at(1), half, h});
    lab(lblReset, 2);
    btnResetMenuShoot->setFrame({x, at(2), half, h});
    btnResetMenuSetUp->setFrame({x + half + 6, at(2), half, h});
    lab(lblDispMMode, 3);
    popBtnDispMMode->setFrame({x, at(3), w, h});
    lab(lblFrameGuideMode, 4);
    btnFinderGrid->setFrame({x, at(4), w, h});
    lab(lblBackupSettings, 5);
    btnSaveCameraBackup->setFrame({x, at(5), half, h});
    btnLoadCameraBackup->setFrame({x + half + 6, at(5), half, h});
    lab(lblPerformanceSetting, 6);
    popBtnPerformanceSetting->setFrame({x, at(6), w, h});
    lab(lblSelectMediaFolder, 7);
    // With w at 276 the number takes 114 to 146, the name field 150 to 340 and the Set button 346
    // to 390. The field is the part that gives way when the pane narrows.
    const double setW = 44, numW = 32;
    txtFolderNumber->setFrame({x, at(7) + 3, numW, 16});
    txtFolderName->setFrame({x + numW + 4, at(7), std::max(0.0, w - numW - 4 - setW - 6), h});
    btnSetFolderName->setFrame({x + w - setW, at(7), setW, h});
    popBtnFolderSelect->setFrame({x, at(8), w, h});
    lab(lblEditFileName, 9);
    // The field gets what remains after 52 points of label, a gap of 6 and the Set button: 276 -
    // 44 - 6 - 52 = 174. It therefore ends at 340, in line with the folder name field above.
    const double fieldW = std::max(0.0, w - setW - 6 - 52);
    lblsRGB->setFrame({x, at(9) + 3, 52, 16});
    txtsRGBFileName->setFrame({x + 52, at(9), fieldW, h});
    btnSetsRGBFileName->setFrame({x + w - setW, at(9), setW, h});
    // The two labels take 42 and 10 points, together the 52 of the sRGB label, so both prefix
    // fields start at the same x.
    lblAdobeRGB->setFrame({x, at(10) + 3, 42, 16});
    lblAdobeRGB_->setFrame({x + 42, at(10) + 3, 10, 16});
    txtAdobeRGBFileName->setFrame({x + 52, at(10), fieldW, h});
    btnSetAdobeRGBFileName->setFrame({x + w - setW, at(10), setW, h});
}

// Open menus are dismissed before the view leaves the tree, because a menu still tracking would go
// on serving a row that is no longer shown.
void SettingListValueSetUp::removeFromSuperview() {
    for (kvui::PopUpButton* p :
         std::initializer_list<kvui::PopUpButton*>{popBtnDispMMode, popBtnFolderSelect, popBtnPerformanceSetting})
        p->menu()->cancelTracking();
    // The kit's tree must still let the view go; the list asks for this only when it drops the row.
    NSTableBaseCellView::removeFromSuperview();
}

// ---- Binding

void SettingListValueSetUp::initializeProperty(KVTBase* controller) {
    // The three fields share this pane as their delegate, so the tag is what tells one field from
    // another in a callback.
    txtFolderName->setTag(kFolderTag);
    txtsRGBFileName->setTag(kSRGBTag);
    txtAdobeRGBFileName->setTag(kAdobeRGBTag);
    // The first format button is not in the table because its title depends on the model; it is
    // set after the controller is bound.
    const std::pair<CustomBorderButton*, const char*> titles[] = {
        {btnMemoryFormat2, "Setting_Detail_SetUp_Dialog_Format_Slot2"},
        {btnDateTime, "Setting_Detail_SetUp_Dialog_DateTime_Button"},
        {btnResetMenuShoot, "Setting_Detail_SetUp_Reset_ShootingMenu"},
        {btnResetMenuSetUp, "Setting_Detail_SetUp_Reset_SetupMenu"},
        {btnFinderGrid, "Setting_Detail_SetUp_HDFramingGuide_Setting"},
        {btnSaveCameraBackup, "Setting_Detail_SetUp_Backup_Save"},
        {btnLoadCameraBackup, "Setting_Detail_SetUp_Backup_Load"},
        {btnSetFolderName, "Setting_Detail_SetUp_SetFolderName"},
        {btnSetsRGBFileName, "Setting_Detail_SetUp_SetsRGBFileName"},
        {btnSetAdobeRGBFileName, "Setting_Detail_SetUp_SetAdobeRGBFileName"},
    };
    for (const auto& [b, key] : titles) b->setTitle(kvp::localizedString(key));
    for (CustomTextField* f : {txtFolderName, txtsRGBFileName, txtAdobeRGBFileName}) {
        f->setDelegate(this);
        f->setDelegateCustomTextField(this);
    }
    txtFolderNumber->setDelegate(this);
    popBtnFolderSelect->menu()->setDelegate(this);

    // Binding may yield no controller. The tests below then treat the model as an ordinary one
    // without backup support: the second format button is shown and the backup row hidden.
    KVTCtrlSetUp* c = bindController<KVTCtrlSetUp>(controller);
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    const bool pell1 = c && c->IsModelPell1();
    btnMemoryFormat->setTitle(kvp::localizedString(pell1 ? "Setting_Detail_SetUp_Dialog_Format_Slot1_QM27"
                                                          : "Setting_Detail_SetUp_Dialog_Format_Slot1"));
    btnMemoryFormat2->setHidden(pell1);
    // The one-slot model's second button is never on; the enabling rule then leaves it alone.
    if (pell1) UIUtility::setEnableWithUITarget(false, btnMemoryFormat2);
    // Hiding the backup row does not close the gap, since frameDidChange places rows by fixed
    // index.
    const bool backup = camera && camera->IsSupportBackupSettings();
    for (kvui::View* v : std::initializer_list<kvui::View*>{lblBackupSettings, btnSaveCameraBackup, btnLoadCameraBackup})
        v->setHidden(!backup);
    // The folder list starts idle before the first refresh shows it.
    folders_->stop = true;
    // Folder texts remembered from an earlier binding are dropped before the refresh, so they
    // cannot be carried over to the newly bound camera.
    m_OldFolderNumber.clear();
    m_OldFolderName.clear();
    m_SetFolderNumber.clear();
    m_SetFolderName.clear();
    updateCameraSettings();
}

// ---- Events

void SettingListValueSetUp::update(int64_t code) {
    // The handled codes only queue work for the main thread, so the controls are not touched
    // within the caller's own call. Other codes are ignored.
    switch (code) {
    case KVT_EVENTTYPE_CAMERA_CONNECTED:
    case KVT_EVENTTYPE_UPDATE:
        kvui::mainAsync(this, [this] { updateCameraSettings(); });
        break;
    // Closing also empties the folder and file name fields and stops the folder list, so this is
    // needed even when no grid window is open.
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
        kvui::mainAsync(this, [this] { closeFinderGridWindow(); });
        break;
    case KVT_EVENTTYPE_BUFFER_CAPACITY:
        kvui::mainAsync(this, [this] { updateBufferCapacity(); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
        kvui::mainAsync(this, [this] { setControlEnable(false); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        kvui::mainAsync(this, [this] { setControlEnable(true); });
        break;
    default:
        break;
    }
}

// ---- Refresh

void SettingListValueSetUp::updateCameraSettings() {
    // Values are filled in before the enabling at the end, because the enabling reads the length
    // of the text in the fields to decide on their Set buttons.
    KVTCtrlSetUp* c = controller();
    if (!c) return;
    CKVCamera* camera = c->GetCamera();
    UIUtility::setCameraValueInfosToPopUpButton(popBtnDispMMode, c->GetDispMModeNames(), c->GetDispMModeValues(),
                                                c->GetDispMModeString(), c->GetDispMMode(), this);
    // Without support the pop-up is given empty lists and -1, so that no values of a previously
    // connected camera stay on offer.
    if (camera && camera->IsSupportPerformanceSetting())
        UIUtility::setCameraValueInfosToPopUpButton(popBtnPerformanceSetting, c->GetPerformanceSettingsNames(),
                                                    c->GetPerformanceSettingsValues(), c->GetPerformanceSettingsString(),
                                                    c->GetPerformanceSettings(), this);
    else
        UIUtility::setCameraValueInfosToPopUpButton(popBtnPerformanceSetting, {}, {}, std::string(), -1, this);
    updateFolderName();
    updateSRGBFileName();
    updateAdobeRGBFileName();
    // A release in progress switches everything off, whatever the controller's disabled flag and
    // the movie mode say.
    if (settingpane::isReleasing(camera))
        setControlEnable(false);
    else
        setControlEnable(!c->IsDisabled() && !(camera && camera->IsMovieMode()));
}

void SettingListValueSetUp::updateBufferCapacity() {
    KVTCtrlSetUp* c = controller();
    if (!c) return;
    // An empty result means there is nothing to decide, and the controls keep their present state.
    if (std::optional<bool> on = settingpane::bufferEnabling(c->GetCamera(), c->IsDisabled())) setControlEnable(*on);
}

// ---- Enabling

void SettingListValueSetUp::setControlEnable(bool enable) {
    // The one place that decides the state of the whole pane. All camera reads come first and the
    // controls are set afterwards, so a run that was overtaken stops before it has changed
    // anything here.
    KVTCtrlSetUp* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    // The camera's answers first: a read may turn the main loop, where the list may take the
    // pane away, and where a later enabling (a disable's enable) may run whole; that one read
    // the camera after these reads and has the last word.
    const std::weak_ptr<void> life = lifetimeToken();
    // If this run takes turn 7 and a nested run during the reads below takes 8, the nested one
    // finishes first; back here 7 no longer equals 8 and this run gives up. Each run must take its
    // own number before its first read.
    const uint64_t turn = ++enableTurn_;
    const bool movie = camera && camera->IsMovieMode();
    // Movie mode outranks the request: even a call with true then switches the controls off.
    const bool e = enable && !movie;
    const bool pell1 = c && c->IsModelPell1();
    const bool backup = camera && camera->IsSupportBackupSettings();
    // When this is true there is a camera, and so a controller too; that is why the next line uses
    // the controller without a null test.
    const bool formats = camera && (camera->GetAppCameraPriorityMode(0) == 2 || camera->IsSupportPriorityMode());
    // The second slot is not asked about on the one-slot model, nor is either slot when formatting
    // is unavailable.
    const bool card1 = formats && c->IsMediaReady(1), card2 = formats && !pell1 && c->IsMediaReady(2);
    const bool performance = camera && camera->IsSupportPerformanceSetting();
    const bool common = camera && camera->IsCommonModel();
    // The token must be tested first: enableTurn_ is a member, and reading it after the pane has
    // gone would touch freed memory.
    if (life.expired() || turn != enableTurn_) return;
    // This gates the backup row as well as the format row. With slot 1 ready and slot 2 empty, the
    // label and the first button come on while the second button stays off.
    if (formats) {
        UIUtility::setLabelControlEnable(lblFormat, e);
        UIUtility::setEnableWithUITarget(e && card1, btnMemoryFormat);
        if (!pell1) UIUtility::setEnableWithUITarget(e && card2, btnMemoryFormat2);
        // Without backup support the row is left alone here; initializeProperty has already hidden
        // it.
        if (backup) {
            UIUtility::setLabelControlEnable(lblBackupSettings, e);
            UIUtility::setEnableWithUITarget(e, btnSaveCameraBackup);
            UIUtility::setEnableWithUITarget(e, btnLoadCameraBackup);
        }
    } else {
        UIUtility::setLabelControlEnable(lblFormat, false);
        UIUtility::setLabelControlEnable(lblBackupSettings, false);
        for (kvui::View* v : std::initializer_list<kvui::View*>{btnMemoryFormat, btnMemoryFormat2, btnSaveCameraBackup,
                                                                btnLoadCameraBackup})
            UIUtility::setEnableWithUITarget(false, v);
    }
    UIUtility::setEnableWithUITarget(e && performance, popBtnPerformanceSetting);
    for (kvui::View* v : std::initializer_list<kvui::View*>{btnDateTime, btnResetMenuShoot, btnResetMenuSetUp,
                                                            popBtnDispMMode})
        UIUtility::setEnableWithUITarget(e, v);
    // The grid button stays off while its window's preparation runs.
    UIUtility::setEnableWithUITarget(e && !gridStarting_.load(), btnFinderGrid);
    // These labels copy the state their control really ended up with, so they must come after the
    // controls are set.
    UIUtility::setLabelControlEnable(lblDateTimeDispFormat, btnDateTime->isEnabled());
    UIUtility::setLabelControlEnable(lblReset, btnResetMenuShoot->isEnabled());
    UIUtility::setLabelControlEnable(lblDispMMode, popBtnDispMMode->isEnabled());
    // This label follows the request and not its button, so the row does not look unavailable
    // while only the window's preparation holds the button off.
    UIUtility::setLabelControlEnable(lblFrameGuideMode, e);
    UIUtility::setLabelControlEnable(lblPerformanceSetting, popBtnPerformanceSetting->isEnabled());
    setFoldernameControlEnable(e);
    // The folder step reads the camera itself and may turn the main loop, so both checks are
    // repeated before going on. The same holds after the sRGB step.
    if (life.expired() || turn != enableTurn_) return;
    // Common models get no file name editing: with the request on and no movie mode, the folder
    // row can be on while both prefix rows stay off.
    const bool f = enable && !common && !movie;
    UIUtility::setLabelControlEnable(lblEditFileName, f);
    setSRGBFilenameControlEnable(f);
    if (life.expired() || turn != enableTurn_) return;
    setAdobeRGBFilenameControlEnable(f);
}

namespace {

// A Set button follows its field: on at exactly `want` characters, off below, left above.
void followLength(kvui::Button* b, const std::string& text, size_t want, bool e) {
    // Counts UTF-16 units, not the bytes of the string: an accented letter that takes two bytes in
    // UTF-8 counts as one.
    const size_t n = QString::fromStdString(text).size();
    if (n == want)
        UIUtility::setEnableWithUITarget(e, b);
    else if (n < want)
        UIUtility::setEnableWithUITarget(false, b);
}

// The utility leaves text fields alone; a field changes only when its state differs, so an
// edit in progress is not ended by a refresh that keeps it on.
void enableField(kvui::TextField* f, bool e) {
    if (f->isEnabled() != e) f->setEnabled(e);
}

}  // namespace

// Compares the turn but does not take a new one, so it gives way to a newer whole run without
// cancelling the run that called it. Movie mode is read again, so the rule also holds for a direct
// call.
void SettingListValueSetUp::setFoldernameControlEnable(bool enable) {
    KVTCtrlSetUp* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    const std::weak_ptr<void> life = lifetimeToken();
    // Called by the enabling: a whole enabling run during these reads has the last word.
    const uint64_t turn = enableTurn_;
    const bool e = enable && !(camera && camera->IsMovieMode());
    const bool supported = camera && camera->IsSupportFolderName();
    if (life.expired() || turn != enableTurn_) return;
    if (supported) {
        UIUtility::setLabelControlEnable(lblSelectMediaFolder, e);
        UIUtility::setLabelControlEnable(txtFolderNumber, e);
        enableField(txtFolderNumber, e);
        enableField(txtFolderName, e);
        UIUtility::setEnableWithUITarget(e, popBtnFolderSelect);
        // The suffix must have exactly five characters: with four the Set button goes off, with
        // five it takes the state of the row.
        followLength(btnSetFolderName, txtFolderName->stringValue(), 5, e);
    } else {
        // A camera without folder names gets the whole row switched off whatever was asked, and
        // the text length plays no part.
        UIUtility::setLabelControlEnable(lblSelectMediaFolder, false);
        UIUtility::setLabelControlEnable(txtFolderNumber, false);
        enableField(txtFolderNumber, false);
        enableField(txtFolderName, false);
        UIUtility::setEnableWithUITarget(false, popBtnFolderSelect);
        UIUtility::setEnableWithUITarget(false, btnSetFolderName);
    }
}

// Unlike the folder row this has no support test of its own. The common-model rule is applied in
// setControlEnable, so a caller passing true directly goes past it.
void SettingListValueSetUp::setSRGBFilenameControlEnable(bool enable) {
    KVTCtrlSetUp* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    const std::weak_ptr<void> life = lifetimeToken();
    // Called by the enabling: a whole enabling run during these reads has the last word.
    const uint64_t turn = enableTurn_;
    const bool e = enable && !(camera && camera->IsMovieMode());
    if (life.expired() || turn != enableTurn_) return;
    UIUtility::setLabelControlEnable(lblsRGB, e);
    enableField(txtsRGBFileName, e);
    followLength(btnSetsRGBFileName, txtsRGBFileName->stringValue(), 4, e);
}

void SettingListValueSetUp::setAdobeRGBFilenameControlEnable(bool enable) {
    KVTCtrlSetUp* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    const std::weak_ptr<void> life = lifetimeToken();
    // Called by the enabling: a whole enabling run during these reads has the last word.
    const uint64_t turn = enableTurn_;
    const bool e = enable && !(camera && camera->IsMovieMode());
    if (life.expired() || turn != enableTurn_) return;
    UIUtility::setLabelControlEnable(lblAdobeRGB, e);
    UIUtility::setLabelControlEnable(lblAdobeRGB_, e);
    enableField(txtAdobeRGBFileName, e);
    // Three characters here against four for sRGB; the lengths belong to the separate fields and
    // must not be merged into one constant.
    followLength(btnSetAdobeRGBFileName, txtAdobeRGBFileName->stringValue(), 3, e);
}

// ---- The two pop-ups

void SettingListValueSetUp::setCurrentItem(kvui::Control* sender) {
    // Selects the already selected item once more through the pop-up's own call; a sender that is
    // not a pop-up is ignored.
    if (auto* p = dynamic_cast<kvui::PopUpButton*>(sender)) p->selectItem(p->selectedItem());
}

void SettingListValueSetUp::didChangeDispMModeValue(kvui::PopUpButton* sender) {
    setCurrentItem(sender);
    kvui::MenuItem* item = sender->selectedItem();
    if (!item) return;
    // The tag is read here on the main thread and captured as a plain number, so the queued work
    // never touches the menu. The tag, not the visible title, is what goes to the camera.
    const long value = long(item->tag());
    background([value](KVTCtrlSetUp* c) { c->SetDispMMode(value); });
}

void SettingListValueSetUp::didChangePerformanceValue(kvui::PopUpButton* sender) {
    setCurrentItem(sender);
    kvui::MenuItem* item = sender->selectedItem();
    if (!item) return;
    // As with the display mode, the number is taken before queueing; a pop-up without a selection
    // sends nothing.
    const long value = long(item->tag());
    background([value](KVTCtrlSetUp* c) { c->SetPerformanceSettings(value); });
}

// The capability re-read stays on the main thread; it is bounded by the controller's time-out
// and the run loop turns meanwhile.
void SettingListValueSetUp::refillOnOpen(kvui::PopUpButton* pop, const char* name) {
    // Renews the choices of one pop-up. A camera that cannot list its capabilities leaves the menu
    // as it was.
    KVTCtrlSetUp* c = controller();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    if (!camera || !camera->IsSupportCameraCapList()) return;
    const long r = c->UpdateDevicePropDesc(name);
    // With this result the existing items are kept, but an empty menu is still filled below so
    // that it has something to show.
    if (r == 4102 && pop->numberOfItems() > 0) return;
    // Any pop-up other than the display mode one is treated as the performance pop-up, so only
    // these two may be passed in.
    const bool disp = pop == popBtnDispMMode;
    std::vector<std::string> names = disp ? c->GetDispMModeNames() : c->GetPerformanceSettingsNames();
    std::vector<long> values = disp ? c->GetDispMModeValues() : c->GetPerformanceSettingsValues();
    const std::string current = disp ? c->GetDispMModeString() : c->GetPerformanceSettingsString();
    const long value = disp ? c->GetDispMMode() : c->GetPerformanceSettings();
    if (!names.empty()) {
        UIUtility::setCameraValueInfosToPopUpButtonOfDescriptor(pop, names, values, current, value, this);
        return;
    }
    // With no list to offer, the menu is reduced to the current value alone. Its tag is set too,
    // because the change handlers send the tag.
    pop->removeAllItems();
    pop->addItemWithTitle(current);
    if (kvui::MenuItem* item = pop->lastItem()) item->setTag(value);
    pop->menu()->setDelegate(this);
}

// ---- Frame-guide grid window

void SettingListValueSetUp::didPushFinderGridButton() {
    KVTCtrlSetUp* c = controller();
    if (!c) return;
    // Only one grid window exists at a time; a further push brings the open one to the front.
    if (frameGuideWindow_) {
        kvui::Application::shared().activateIgnoringOtherApps(true);
        frameGuideWindow_->window()->makeKeyAndOrderFront();
        return;
    }
    // Test and set in one step: the first push gets false and goes on, while a push during the
    // preparation gets true and returns.
    if (gridStarting_.exchange(true)) return;
    UIUtility::setEnableWithUITarget(false, btnFinderGrid);
    // The token is taken before the work is queued and is weak, so it can report that the pane has
    // gone without keeping it alive.
    std::weak_ptr<void> life = lifetimeToken();
    // The priority switch and live view take seconds: off the main thread, the button off.
    background([this, life](KVTCtrlSetUp* c) {
        const long r = c->StartFinderGrid();
        kvui::mainAsync(this, [this, life, r] {
            if (life.expired()) return;
            // Cleared before the result is examined, so a failed start also frees the button for
            // another try. It must precede any later enabling, which reads this flag.
            gridStarting_ = false;
            KVTCtrlSetUp* c = controller();
            if (c) UIUtility::setEnableWithUITarget(!c->IsDisabled() && !(c->GetCamera() && c->GetCamera()->IsMovieMode()),
                                                    btnFinderGrid);
            // Only a result of 0 opens the window; otherwise the button's state has been restored
            // above and nothing more happens.
            if (r != 0 || !c) return;
            if (CKVCamera* camera = c->GetCamera()) camera->m_bFrameGuideGridWindow = true;
            auto window = std::make_shared<FinderGridWindowController>();
            // Stored before the modal run starts, since closeFinderGridWindow finds the window
            // through this member and may be called while the run is still going.
            frameGuideWindow_ = window;
            window->setDelegate(this);
            window->windowDidLoad();
            window->window()->setLevel(kGridWindowLevel);
            // The run holds the window: a close during it frees nothing under it.
            kvui::Application::shared().runModalForWindow(*window->window());
            // The pane may have gone during the run; its end closed the window first.
            if (life.expired()) return;
            kvui::Application::shared().activateIgnoringOtherApps(true);
            // A close during the run has emptied the member, so it is tested again here and not
            // taken from the local copy.
            if (frameGuideWindow_ && frameGuideWindow_->window()->isVisible())
                frameGuideWindow_->window()->makeKeyAndOrderFront();
        });
    });
}

// Also runs when no window is open: the camera's grid mode is still ended if a controller is
// bound, and the fields are still cleared.
void SettingListValueSetUp::closeFinderGridWindow() {
    if (frameGuideWindow_) {
        // Released once: the pointer is cleared before the close can call back.
        std::shared_ptr<FinderGridWindowController> w = std::move(frameGuideWindow_);
        // Cut off before closing, so that the close does not report back to the pane that ordered
        // it.
        w->setDelegate(nullptr);
        // Its close ends its modal run.
        w->window()->close();
    }
    if (KVTCtrlSetUp* c = controller()) {
        // The reference is taken before queueing, so the controller lives until the block has
        // ended the grid and lowered the camera's flag. The block captures only the controller and
        // does not depend on the pane.
        c->AddRef();
        workGroup().async(kvp::globalQueue(), [c] {
            c->EndFinderGrid();
            if (CKVCamera* camera = c->GetCamera()) camera->m_bFrameGuideGridWindow = false;
            c->Release();
        });
    }
    popBtnDispMMode->menu()->cancelTracking();
    popBtnFolderSelect->menu()->cancelTracking();
    folders_->stop = true;
    for (kvui::TextField* f : std::initializer_list<kvui::TextField*>{txtFolderNumber, txtFolderName, txtsRGBFileName,
                                                                      txtAdobeRGBFileName})
        f->setStringValue("");
    // The remembered folder texts go together with the visible ones, so the fields and their
    // stored copies stay empty alike.
    m_OldFolderNumber.clear();
    m_OldFolderName.clear();
    m_SetFolderNumber.clear();
    m_SetFolderName.clear();
}

// ---- Helpers

void SettingListValueSetUp::background(std::function<void(KVTCtrlSetUp*)> work) {
    // Without a controller the work is dropped silently, so callers must not count on it having
    // run.
    KVTCtrlSetUp* c = controller();
    if (!c) return;
    // Taken on the calling side, before the block is queued; taken inside the block it could come
    // too late to keep the controller alive.
    c->AddRef();
    workGroup().async(kvp::globalQueue(), [c, work = std::move(work)] {
        // An exception is logged and stops here, so the Release below is still reached and the
        // reference is given back.
        try {
            work(c);
        } catch (...) {
            KVTLogCaught("SettingListValueSetUp::background");
        }
        c->Release();
    });
}

// Takes a localization key, not finished text, and returns only after the user has dismissed the
// alert.
void SettingListValueSetUp::alert(const char* key) {
    kvui::Alert a;
    a.messageText = kvp::localizedString(key);
    a.runModal();
}
