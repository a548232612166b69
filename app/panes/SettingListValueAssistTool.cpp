/*
 * Runs the settings pane for the overlay picture, the guideline and the black and white warning,
 * each with its own controller found in one container. initializeProperty binds the three,
 * registers the pane for their events, fills the controls from their state and applies that state
 * again. After that the user's actions go straight to the controllers, while controller events
 * come in through update, which refreshes the value rows or the enabling on the main thread. The
 * table kValues and the array rows_ share one index, which ties a slider, its field, its event and
 * its controller value together. The path label also serves as state: an empty one means that no
 * picture is chosen.
 */
#include "kvpanes/SettingListValueAssistTool.h"

#include <QPoint>
#include <QWidget>

#include "controls/uiutility.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvliveview/OverlayFile.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvplatform/runloop.h"
#include "kvplatform/strings.h"
#include "kvui/image.h"

using tethrix::controls::CButton;
using tethrix::controls::CustomBorderButton;
using tethrix::controls::CustomTextField;
using kvui::Rect;

// One entry per value row. The pointers to the controller's member and setter let a single loop
// serve all five rows. The order matters: it is the order on screen, and the vertical and
// horizontal entries must stay at kVertical and kHorizontal, which update uses for the move event.
const std::array<SettingListValueAssistTool::Value, 5> SettingListValueAssistTool::kValues = {{
    {"alpha", "Setting_Detail_AssistTool_Alpha", 0, 100, 3, false, 50, KVT_EVENTTYPE_OVERLAY_ALPHA,
     &KVTCtrlOverlaySetting::m_OverlayAlphaVal, &KVTCtrlOverlaySetting::SetOverlayAlphaVal},
    {"scale", "Setting_Detail_AssistTool_Scale", 25, 400, 3, false, 100, KVT_EVENTTYPE_OVERLAY_SCALE,
     &KVTCtrlOverlaySetting::m_OverlayScaleVal, &KVTCtrlOverlaySetting::SetOverlayScaleVal},
    {"rotate", "Setting_Detail_AssistTool_Rotate", -180, 180, 3, true, 0, KVT_EVENTTYPE_OVERLAY_ROTATE,
     &KVTCtrlOverlaySetting::m_OverlayRotateVal, &KVTCtrlOverlaySetting::SetOverlayRotateVal},
    {"vertical", "Setting_Detail_AssistTool_Vertical", -50, 50, 2, true, 0, KVT_EVENTTYPE_OVERLAY_VERTICAL,
     &KVTCtrlOverlaySetting::m_OverlayMoveVerticalVal, &KVTCtrlOverlaySetting::SetOverlayMoveVerticalVal},
    {"horizontal", "Setting_Detail_AssistTool_Horizontal", -50, 50, 2, true, 0, KVT_EVENTTYPE_OVERLAY_HORIZONTAL,
     &KVTCtrlOverlaySetting::m_OverlayMoveHorizontalVal, &KVTCtrlOverlaySetting::SetOverlayMoveHorizontalVal},
}};

const std::vector<std::string> SettingListValueAssistTool::kPictureTypes = {"JPG", "JPEG", "PNG", "RKV"};

namespace {

kvui::Button* checkBox(const char* key) {
    auto* b = new kvui::Button({}, kvp::localizedString(key));
    b->setButtonType(kvui::ButtonType::Switch);
    settingpane::setDarkAppearance(b);
    return b;
}

CustomBorderButton* borderButton(const char* key) {
    auto* b = new CustomBorderButton({}, kvp::localizedString(key));
    settingpane::setDarkAppearance(b);
    return b;
}

}  // namespace

SettingListValueAssistTool::SettingListValueAssistTool(const Rect& frame) : NSTableBaseCellView(frame) {
    chkOverlayState_ = checkBox("Setting_Detail_AssistTool_Overlay");
    chkOverlayState_->setAction([this](kvui::Control*) { didChangeOverlayVisibility(); });
    btn3Point_ = new CButton(Rect());
    btn3Point_->setAction([this](kvui::Control*) { didPush3PointBtn(); });
    thumbOverlay_ = new ThumbnailOverlayView(Rect());
    lblSelectedPath_ = settingpane::makeLabel({}, settingpane::kLabelText, 10);
    lblSelectedPath_->setIdentifier("lblSelectedPath");
    btnReset_ = borderButton("Setting_Detail_AssistTool_Reset");
    btnReset_->setAction([this](kvui::Control*) { didPushReset(); });
    btnHandTool_ = borderButton("Setting_Detail_AssistTool_HandTool");
    btnHandTool_->setButtonType(kvui::ButtonType::PushOnPushOff);
    btnHandTool_->setAction([this](kvui::Control*) { didPushHandToolBtn(); });
    for (kvui::View* v : std::initializer_list<kvui::View*>{chkOverlayState_, btn3Point_, thumbOverlay_, lblSelectedPath_,
                                                            btnReset_, btnHandTool_})
        addSubview(v);
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row& r = rows_[i];
        r.title = settingpane::makePaneLabel({}, kValues[i].titleKey);
        r.field = new CustomTextField(Rect());
        // The role makes each field's identifier distinct; the first one ends in "_alpha".
        r.field->setIdentifier(std::string(kIdentifierPrefix) + "_" + kValues[i].role);
        r.field->setFontSize(11);
        r.field->setAlignment(1);
        settingpane::setDarkAppearance(r.field);
        r.slider = new kvui::Slider(Rect(0, 0, 160, 20));
        r.slider->setMinValue(kValues[i].min);
        r.slider->setMaxValue(kValues[i].max);
        // The index is captured by value, so each slider keeps its own row number after the loop
        // has ended.
        r.slider->setAction([this, i](kvui::Control*) { didChangeValue(int(i)); });
        for (kvui::View* v : std::initializer_list<kvui::View*>{r.title, r.slider, r.field}) addSubview(v);
    }
    chkGuideline_ = checkBox("Setting_Detail_AssistTool_Guideline");
    chkGuideline_->setAction([this](kvui::Control*) { didChangeShowGuideline(); });
    popBtnGuideLineColor_ = new kvui::PopUpButton(Rect());
    settingpane::setDarkAppearance(popBtnGuideLineColor_);
    popBtnGuideLineColor_->setAction([this](kvui::Control*) { didChangeGideLineColor(); });
    chkWhiteBlackWarn_ = checkBox("Setting_Detail_AssistTool_WhiteBlackWarn");
    chkWhiteBlackWarn_->setAction([this](kvui::Control* sender) { didChangeShowWhiteBlackWarn(sender); });
    for (kvui::View* v : std::initializer_list<kvui::View*>{chkGuideline_, popBtnGuideLineColor_, chkWhiteBlackWarn_})
        addSubview(v);
    // These two calls come last because they use the controls made above. awakeFromNib also builds
    // the menu that the three-point button opens, so the button must not be pressed before it has
    // run.
    frameDidChange();
    awakeFromNib();
}

SettingListValueAssistTool::~SettingListValueAssistTool() {
    // Callbacks go first, so that no child controller reports to a pane that is being taken down.
    // The thumbnail and the fields still exist at this point and hold plain pointers back to the
    // pane, which is why their delegates are cleared as well.
    unbindChildren();
    setKvtController(nullptr);
    thumbOverlay_->setDelegate(nullptr);
    for (Row& r : rows_) {
        r.field->setDelegate(nullptr);
        r.field->setDelegateCustomTextField(nullptr);
    }
}

void SettingListValueAssistTool::awakeFromNib() {
    const kvui::Color white = kvui::Color::rgb(255, 255, 255);
    for (kvui::Button* b : {chkOverlayState_, chkGuideline_, chkWhiteBlackWarn_}) b->setTitleTextColor(white);
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].title->setStringValue(kvp::localizedString(kValues[i].titleKey));
    btn3Point_->setButtonFileNamesEnterDownDisable("M_3POINT2_N.png", "M_3POINT2_H.png", "M_3POINT2_S.png",
                                                   "M_3POINT2_D.png");
    menuOverlay_ = std::make_unique<kvui::Menu>("menuOverlay");
    // Nothing here validates the menu's two items, so the menu's own enabling is turned off.
    menuOverlay_->setAutoenablesItems(false);
    menuOverlay_->addItemWithTitleActionKeyEquivalent(kvp::localizedString("Setting_Detail_AssistTool_Browse"),
                                                      [this](kvui::MenuItem*) { didPushSelectOverlayImgBtn(); }, "");
    menuOverlay_->addItemWithTitleActionKeyEquivalent(kvp::localizedString("Setting_Detail_AssistTool_Clear"),
                                                      [this](kvui::MenuItem*) { didPushClearOverlayImgBtn(); }, "");
    thumbOverlay_->setDelegate(this);
    for (Row& r : rows_) {
        r.field->setDelegate(this);
        r.field->setDelegateCustomTextField(this);
    }
}

// The picture row (check box and menu button, thumbnail beside its path and two buttons), the
// five value rows, the guideline with its colour, the warning.
void SettingListValueAssistTool::frameDidChange() {
    const double width = bounds().size.width, margin = 10;
    // Example at width 300: the right edge is 290, the text column starts at 114 and is 176 wide,
    // and its two buttons are 85 each with a gap of 6, so the second runs from 205 to 290. The
    // lower bounds of 0 further down keep a narrow pane from producing negative widths.
    const double right = width - margin;
    chkOverlayState_->setFrame({margin, 8, std::max(0.0, right - margin - 28), 18});
    btn3Point_->setFrame({right - 22, 6, 22, 22});
    thumbOverlay_->setFrame({margin, 34, 96, 72});
    const double textX = margin + 96 + 8, textW = std::max(0.0, right - textX);
    lblSelectedPath_->setFrame({textX, 34, textW, 40});
    const double buttonW = std::max(0.0, (textW - 6) / 2);
    btnReset_->setFrame({textX, 82, buttonW, 24});
    btnHandTool_->setFrame({textX + buttonW + 6, 82, buttonW, 24});
    const double titleW = 78, fieldW = 48;
    // The slider takes what the title and the field leave over: at width 300 it starts at 92 and
    // is 144 wide, and the field starts at 242.
    const double sliderX = margin + titleW + 4, sliderW = std::max(0.0, right - fieldW - 6 - sliderX);
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Rows at 118, 148, 178, 208 and 238, the last ending at 260. The guideline row below has
        // a fixed position, so a sixth value row would run into it.
        const double y = 118 + double(i) * 30;
        rows_[i].title->setFrame({margin, y + 3, titleW, 16});
        rows_[i].slider->setFrame({sliderX, y, sliderW, 22});
        rows_[i].field->setFrame({right - fieldW, y, fieldW, 22});
    }
    chkGuideline_->setFrame({margin, 272, 150, 18});
    popBtnGuideLineColor_->setFrame({margin + 156, 269, std::max(0.0, right - margin - 156), 24});
    chkWhiteBlackWarn_->setFrame({margin, 302, std::max(0.0, right - margin), 18});
}

// ---- Binding

void SettingListValueAssistTool::unbindChildren() {
    // Each pointer is set to null as it is taken out, so a second call finds nothing to
    // unregister. Both the destructor and a new binding rely on that.
    for (KVTBase* c : std::initializer_list<KVTBase*>{overlay_.exchange(nullptr), guideline_.exchange(nullptr),
                                                      warning_.exchange(nullptr)})
        if (c) c->UnregisterCallBack(this);
}

void SettingListValueAssistTool::initializeProperty(KVTBase* controller) {
    // The old children go before the old container: their pointers were found through it, and
    // setKvtController may let it go.
    unbindChildren();
    auto* container = dynamic_cast<KVTContainerAssistTool*>(controller);
    setKvtController(container);
    // A null controller or one of another kind leaves the pane unbound, with the controls showing
    // what they last showed.
    if (!container) return;
    // Each of the three may be absent from the container; its part of the pane is then skipped
    // below.
    auto* o = dynamic_cast<KVTCtrlOverlaySetting*>(container->FindController(KVT_KIND_OVERLAY_SETTING));
    auto* g = dynamic_cast<KVTCtrlGuideline*>(container->FindController(KVT_KIND_GUIDELINE));
    auto* w = dynamic_cast<KVTCtrlWhiteBlackWarn*>(container->FindController(KVT_KIND_WHITE_BLACK_WARN));
    // Stored before the callbacks are registered, because an event may arrive right after that and
    // showValue needs the overlay controller.
    overlay_ = o;
    guideline_ = g;
    warning_ = w;
    for (KVTBase* c : std::initializer_list<KVTBase*>{o, g, w})
        if (c) c->RegisterCallBack(&NSTableBaseCellView::callBack, this);
    registerKVTCallBack();

    if (o) {
        // The path lies in a fixed array. strnlen stops at the array's end even if the text fills
        // it without a terminating zero.
        const std::string text(o->m_OverlayImagePath, strnlen(o->m_OverlayImagePath, sizeof o->m_OverlayImagePath));
        const std::string path = overlayfile::overlayFile(text);
        const kvui::Image picture = path.empty() ? kvui::Image() : kvui::Image::initWithContentsOfFile(path);
        if (picture.isNull()) {
            // A picture that no longer loads is forgotten.
            if (!text.empty()) o->SetOverlayImagePath("");
            setSelectedPath("");
            // The task holds the thumbnail view itself and is tied to it, so it does not depend on
            // the pane.
            kvui::mainAsync(thumbOverlay_, [t = thumbOverlay_] { t->setImage(kvui::Image()); });
        } else {
            // The label gets the file path, while the controller keeps its own text for the file.
            setSelectedPath(path);
            o->SetOverlayImagePath(text.c_str());
            kvui::mainAsync(thumbOverlay_, [t = thumbOverlay_, picture] { t->setImage(picture); });
        }
        btnHandTool_->setEnabled(o->m_OverlayImageOn.load());
        for (size_t i = 0; i < kValues.size(); ++i) {
            // Read once, so that the slider, the field and the setter all get the same number even
            // if another thread changes the value meanwhile.
            const int32_t v = (o->*kValues[i].member).load();
            rows_[i].slider->setDoubleValue(v);
            rows_[i].field->setStringValue(std::to_string(v));
            (o->*kValues[i].set)(v);
        }
    }
    if (g) {
        std::vector<std::string> names;
        // The controller's names are text keys and are translated for the menu. They must stay in
        // step with the colour values, which are passed as a separate list.
        for (const std::string& key : g->GetGuidelineColorNames()) names.push_back(kvp::localizedString(key.c_str()));
        const std::string current = g->GetGuidelineColorString();
        // An empty current name is passed on as it is rather than looked up as a key.
        UIUtility::setCameraValueInfosToPopUpButton(popBtnGuideLineColor_, names, g->GetGuidelineColorValues(),
                                                    current.empty() ? std::string() : kvp::localizedString(current.c_str()),
                                                    g->GetGuidelineColor());
        const bool on = g->IsGuidelineOn();
        chkGuideline_->setState(on ? 1 : 0);
        if (on)
            g->ShowGuideline();
        else
            g->HideGuideline();
        // The check box is asked when the task runs, not now, so a pane that has been disabled by
        // then keeps its colour menu disabled. The on flag is the one read above.
        kvui::mainAsync(this, [this, on] { popBtnGuideLineColor_->setEnabled(on && chkGuideline_->isEnabled()); });
        g->SetGuidelineColor(g->GetGuidelineColor());
    }
    if (w) {
        const bool on = w->m_isWhiteBlackWarn.load();
        chkWhiteBlackWarn_->setState(on ? 1 : 0);
        if (on)
            w->ShowWhiteBlackWarn();
        else
            w->HideWhiteBlackWarn();
    }
    if (o) {
        // The overlay is switched on or off only after its picture and its five values have been
        // put in place above.
        const bool on = o->m_OverlayImageOn.load();
        chkOverlayState_->setState(on ? 1 : 0);
        if (on)
            o->ShowOverlayImage();
        else
            o->HideOverlayImage();
        btnHandTool_->setState(o->m_bHandTool.load() ? 1 : 0);
    }
    // Comes last because it derives the hand tool button and the colour menu from the check boxes
    // and the path label, which must already hold the new state.
    setControlEnable(!container->IsDisabled());
}

// ---- Events

void SettingListValueAssistTool::update(int64_t code) {
    switch (code) {
    case KVT_EVENTTYPE_OVERLAY_ALPHA:
    case KVT_EVENTTYPE_OVERLAY_MOVE:
    case KVT_EVENTTYPE_OVERLAY_SCALE:
    case KVT_EVENTTYPE_OVERLAY_VERTICAL:
    case KVT_EVENTTYPE_OVERLAY_HORIZONTAL:
    case KVT_EVENTTYPE_OVERLAY_ROTATE: {
        // A value event refreshes its own row; the move event refreshes both the vertical and the
        // horizontal one. The code is captured by value because the task may run after this call
        // has returned.
        auto show = [this, code] {
            for (size_t i = 0; i < kValues.size(); ++i)
                if (kValues[i].event == code ||
                    (code == KVT_EVENTTYPE_OVERLAY_MOVE && (i == kVertical || i == kHorizontal)))
                    showValue(int(i));
        };
        // The live view's hand tool moves the picture from its own thread.
        if (kvp::isMainThread())
            show();
        else
            kvui::mainAsync(this, show);
        break;
    }
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
        // The enabling touches many controls, so it is always handed to the main thread, whichever
        // thread the event came on.
        kvui::mainAsync(this, [this] { setControlEnable(false); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        kvui::mainAsync(this, [this] { setControlEnable(true); });
        break;
    default:
        break;
    }
}

void SettingListValueAssistTool::showValue(int index) {
    KVTCtrlOverlaySetting* o = overlay();
    if (!o) return;
    // The event carries no number, so the value is fetched at the time of showing: after several
    // quick events the row ends at the latest one. The index is not checked and must be that of a
    // row, 0 to 4.
    const int32_t v = (o->*kValues[size_t(index)].member).load();
    rows_[size_t(index)].slider->setDoubleValue(v);
    rows_[size_t(index)].field->setStringValue(std::to_string(v));
}

// ---- Enabling

void SettingListValueAssistTool::setControlEnable(bool enable) {
    KVTCtrlGuideline* g = guideline();
    CKVCamera* camera = g ? g->GetCamera() : nullptr;
    // Movie mode overrides a request to enable. The camera is reached through the guideline
    // controller; without that controller or a camera the request alone decides.
    const bool e = enable && !(g && camera && camera->IsMovieMode());
    for (kvui::Control* c : std::initializer_list<kvui::Control*>{chkOverlayState_, btnReset_, lblSelectedPath_, btn3Point_,
                                                                  chkGuideline_, chkWhiteBlackWarn_})
        c->setEnabled(e);
    UIUtility::setLabelControlEnable(lblSelectedPath_, e);
    // The check boxes' white titles dim with them, as the labels do.
    for (kvui::Button* b : {chkOverlayState_, chkGuideline_, chkWhiteBlackWarn_})
        b->setTitleTextColor(e ? kvui::Color::rgb(255, 255, 255) : settingpane::kDisabledText);
    for (Row& r : rows_) {
        r.field->setEnabled(e);
        r.slider->setEnabled(e);
        UIUtility::setLabelControlEnable(r.title, e);
    }
    // The hand tool needs three things at once: an enabled pane, the overlay switched on and a
    // chosen picture. The colour menu likewise needs its check box on. Both are worked out again
    // here, so enabling the pane does not wake a control whose condition is not met.
    btnHandTool_->setEnabled(e && chkOverlayState_->state() == 1 && !lblSelectedPath_->stringValue().empty());
    popBtnGuideLineColor_->setEnabled(e && chkGuideline_->state() == 1);
}

// ---- The overlay picture

void SettingListValueAssistTool::didPush3PointBtn() {
    kvui::Window* win = btn3Point_->window();
    if (!win || !win->hostWidget()) return;
    // A null target view asks for window coordinates.
    const Rect r = btn3Point_->convertRectToView(btn3Point_->bounds(), nullptr);
    QWidget* host = win->hostWidget();
    // Window coordinates count y upwards and Qt counts it downwards, hence the subtraction: in a
    // host 600 high, a lower button edge at 480 becomes 120 from the top. The menu therefore opens
    // at the button's lower left corner.
    const QPoint at = host->mapToGlobal(QPoint(int(r.minX()), host->height() - int(r.minY())));
    menuOverlay_->popup(at.x(), at.y());
}

void SettingListValueAssistTool::didPushSelectOverlayImgBtn() {
    // Only one panel at a time: making a new one would destroy the open panel, to which its
    // completion handler holds a plain pointer.
    if (panel_ && panel_->isOpen()) return;
    panel_ = std::make_unique<kvui::OpenPanel>();
    panel_->allowedFileTypes = kPictureTypes;
    panel_->canChooseDirectories = false;
    panel_->allowsMultipleSelection = false;
    kvui::OpenPanel* panel = panel_.get();
    panel->beginSheetModalForWindowCompletionHandler(window(), [this, panel](int64_t answer) {
        // Cancelling, or an answer without a file, leaves the present picture alone.
        if (answer != kvui::ModalResponseOK || panel->URL().empty()) return;
        // Two forms of the same file: the controller is given the file URL, the label the plain
        // path.
        const std::string url = overlayfile::fileURL(panel->URL());
        KVTCtrlOverlaySetting* o = overlay();
        // A text the controller cannot hold changes nothing.
        if (!o || !o->SetOverlayImagePath(url.c_str())) return;
        setSelectedPath(panel->URL());
        showThumbnail(url);
    });
}

void SettingListValueAssistTool::showThumbnail(const std::string& fileURL) {
    const std::string path = overlayfile::overlayFile(fileURL);
    const kvui::Image picture = path.empty() ? kvui::Image() : kvui::Image::initWithContentsOfFile(path);
    // A file that gives no picture leaves the thumbnail as it was.
    if (!picture.isNull()) kvui::mainAsync(thumbOverlay_, [t = thumbOverlay_, picture] { t->setImage(picture); });
}

// Returns whether the controller took the file; on false the label is untouched. The thumbnail is
// not set here, unlike in the open panel's handler.
bool SettingListValueAssistTool::selectedOverlayImage(const std::string& fileURL) {
    KVTCtrlOverlaySetting* o = overlay();
    if (!o || !o->SetOverlayImagePath(fileURL.c_str())) return false;
    setSelectedPath(overlayfile::urlPath(fileURL));
    return true;
}

void SettingListValueAssistTool::didPushClearOverlayImgBtn() {
    KVTCtrlOverlaySetting* o = overlay();
    if (!o) return;
    // Clearing forgets the picture, ends a running hand tool and empties label and thumbnail. The
    // overlay check box keeps its state, so a picture chosen later follows it.
    o->SetOverlayImagePath("");
    if (o->m_bHandTool.load()) o->EndHandTool();
    setSelectedPath("");
    kvui::mainAsync(thumbOverlay_, [t = thumbOverlay_] { t->setImage(kvui::Image()); });
}

// Change the label through here, so that the hand tool button follows: other methods read the
// label to learn whether there is a picture. An empty text also releases the button, but the
// controller's hand tool is not ended here; a caller that needs this does it itself, as
// didPushClearOverlayImgBtn does.
void SettingListValueAssistTool::setSelectedPath(const std::string& text) {
    lblSelectedPath_->setStringValue(text);
    if (!text.empty()) {
        btnHandTool_->setEnabled(chkOverlayState_->state() == 1 && chkOverlayState_->isEnabled());
    } else {
        btnHandTool_->setState(0);
        btnHandTool_->setEnabled(false);
    }
}

// ---- Overlay on and off, hand tool, reset

void SettingListValueAssistTool::didChangeOverlayVisibility() {
    KVTCtrlOverlaySetting* o = overlay();
    if (!o) return;
    if (chkOverlayState_->state() == 1) {
        o->ShowOverlayImage();
        // Switching on makes the hand tool available if there is a picture, but does not start it.
        btnHandTool_->setEnabled(!lblSelectedPath_->stringValue().empty());
    } else {
        o->HideOverlayImage();
        // Switching off also ends the hand tool, as there is no longer a shown picture to move.
        // Its button is released too, so that it is not found pressed at the next switching on.
        o->EndHandTool();
        btnHandTool_->setState(0);
        btnHandTool_->setEnabled(false);
    }
}

void SettingListValueAssistTool::didPushHandToolBtn() {
    KVTCtrlOverlaySetting* o = overlay();
    if (!o) return;
    if (!o->m_bHandTool.load())
        o->StartHandTool();
    else
        o->EndHandTool();
    // The button toggles itself when pressed, so its state is set again from the controller: if
    // the hand tool did not start, the button goes back to off.
    btnHandTool_->setState(o->m_bHandTool.load() ? 1 : 0);
}

void SettingListValueAssistTool::didPushReset() {
    // Neither sliders nor fields are written here; update rewrites them when overlay events
    // arrive.
    if (KVTCtrlOverlaySetting* o = overlay()) o->ResetOverlay();
}

// ---- Guideline and warning

void SettingListValueAssistTool::didChangeShowGuideline() {
    KVTCtrlGuideline* g = guideline();
    if (!g) return;
    // The click has already changed the check box, so its state is the wanted one.
    const bool on = chkGuideline_->state() == 1;
    if (on)
        g->ShowGuideline();
    else
        g->HideGuideline();
    // A line colour can be chosen only while the guideline is shown.
    popBtnGuideLineColor_->setEnabled(on);
}

void SettingListValueAssistTool::didChangeGideLineColor() {
    KVTCtrlGuideline* g = guideline();
    kvui::MenuItem* item = popBtnGuideLineColor_->selectedItem();
    // The tag is passed on as the colour value, so the translated title plays no part. With
    // nothing selected the colour stays as it is.
    if (g && item) g->SetGuidelineColor(item->tag());
}

void SettingListValueAssistTool::didChangeShowWhiteBlackWarn(kvui::Control* sender) {
    // The state is read from the control that sent the action; a sender that is not a button is
    // ignored.
    auto* button = dynamic_cast<kvui::Button*>(sender);
    KVTCtrlWhiteBlackWarn* w = warning();
    if (!button || !w) return;
    if (button->state() == 1)
        w->ShowWhiteBlackWarn();
    else
        w->HideWhiteBlackWarn();
}
