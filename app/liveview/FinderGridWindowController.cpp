// The frame-guide grid window: its controls, set-up from the camera's record, the preview, the
// save and reset, the sliders beside the image, the tear-down.
#include <algorithm>
#include <cmath>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvliveviewui/FinderGrid.h"
#include "kvos/korvlr_util.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"
#include "kvui/menu.h"

using kvui::Color;
using kvui::Rect;

namespace {

kvui::TextField* label(const Rect& r, const std::string& text, int alignment = 0) {
    auto* f = new kvui::TextField(r, text);
    f->setEditable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setTextColor(Color::rgb(230, 230, 230));
    f->setFontSize(12);
    f->setAlignment(alignment);
    return f;
}

kvui::Button* box(const Rect& r, const char* key, kvui::ButtonType type) {
    auto* b = new kvui::Button(r, kvp::localizedString(key));
    b->setButtonType(type);
    b->setTitleTextColor(Color::rgb(230, 230, 230));
    return b;
}

}  // namespace

FinderGridWindowController::FinderGridWindowController() { build(); }

FinderGridWindowController::~FinderGridWindowController() {
    if (listening_ && kvCamera_) kvCamera_->RemoveEventCallback(reinterpret_cast<uintptr_t>(this));
    if (!closed_) {
        // Closed without the window's close: its tear-down still runs once.
        if (kvtController_) kvtController_->Release();
        kvtController_ = nullptr;
        liveview_->clearController();
    }
    if (window_) window_->setDelegate(nullptr);
    window_.reset();
    if (finderGridWindowContainer_) finderGridWindowContainer_->Release();
}

// Stands in for the interface file: the live area with its two sliders, the controls below it
// and the HD-framing column on the right.
void FinderGridWindowController::build() {
    window_ = std::make_unique<kvui::Window>(Rect({0, 0}, kContentSize));
    window_->center();
    window_->setDelegate(this);
    kvui::View* content = window_->contentView();
    backgroundView_ = new kvui::View(Rect({0, 0}, kContentSize));
    content->addSubview(backgroundView_);
    const Rect L = liveFrame();
    liveview_ = new FinderGridLiveview(L);
    content->addSubview(liveview_);
    imgGuidelineView_ = new kvui::ImageView(Rect());
    content->addSubview(imgGuidelineView_);
    horizonSlider_ = new kvui::Slider(Rect(L.minX() - 30, L.minY(), 22, L.size.height / 2));
    verticalSlider_ = new kvui::Slider(Rect(L.minX(), L.minY() - 28, L.size.width / 2, 22));
    for (kvui::Slider* s : {horizonSlider_, verticalSlider_}) {
        s->setMinValue(0);
        s->setMaxValue(511);
        content->addSubview(s);
    }
    horizonSlider_->setAction([this](kvui::Control*) { didChangeHorizonSlider(); });
    verticalSlider_->setAction([this](kvui::Control*) { didChangeVerticalSlider(); });
    chkHorizon_ = box({40, 48, 170, 22}, "Setting_Detail_SetUp_ShowHorizon", kvui::ButtonType::Switch);
    chkHorizon_->setAction([this](kvui::Control*) { didChangeHorizon(); });
    chkVertical_ = box({40, 18, 170, 22}, "Setting_Detail_SetUp_ShowVertical", kvui::ButtonType::Switch);
    chkVertical_->setAction([this](kvui::Control*) { didChangeVertical(); });
    lblHorizonPercent_ = label({212, 48, 140, 22}, "");
    lblVerticalPercent_ = label({212, 18, 140, 22}, "");
    lblColor_ = label({360, 48, 110, 22}, kvp::localizedString("Setting_Detail_SetUp_Color"), 1);
    lblTransmittance_ = label({360, 18, 110, 22}, kvp::localizedString("Setting_Detail_SetUp_Transmittance"), 1);
    popBtnColor_ = new kvui::PopUpButton({476, 46, 120, 26});
    popBtnColor_->setAction([this](kvui::Control*) { didChangeColorValue(); });
    popBtnAlpha_ = new kvui::PopUpButton({476, 16, 120, 26});
    popBtnAlpha_->setAction([this](kvui::Control*) { didchangeAlphaValue(); });
    btnSetting_ = box({610, 46, 140, 28}, "Setting_Detail_SetUp_Setting", kvui::ButtonType::MomentaryLight);
    btnSetting_->setAction([this](kvui::Control*) { onSetting(); });
    btnCancel_ = box({610, 14, 140, 28}, "Setting_Detail_SetUp_Cancel", kvui::ButtonType::MomentaryLight);
    btnCancel_->setAction([this](kvui::Control*) { onCancel(); });
    lblFinderGridSettingMethod_ =
        label({690, 470, 104, 36}, kvp::localizedString("Setting_Detail_SetUp_HDFramingActivation"));
    // The HD-framing button only carries its title: its action is none of this window's.
    btnHDFlaming_ = box({690, 436, 104, 28}, "Setting_Detail_SetUp_SetHDFraming", kvui::ButtonType::MomentaryLight);
    chkSyncDirection_ = new kvui::Button({690, 400, 104, 22});
    chkSyncDirection_->setButtonType(kvui::ButtonType::Switch);
    radioBtnHorizontal_ = new kvui::Button({690, 372, 104, 22});
    radioBtnVertical_ = new kvui::Button({690, 348, 104, 22});
    for (kvui::Button* r : {radioBtnHorizontal_, radioBtnVertical_}) {
        r->setButtonType(kvui::ButtonType::Radio);
        r->setRadioGroup("direction");
    }
    for (kvui::View* v : std::initializer_list<kvui::View*>{
             chkHorizon_, chkVertical_, lblHorizonPercent_, lblVerticalPercent_, lblColor_, lblTransmittance_,
             popBtnColor_, popBtnAlpha_, btnSetting_, btnCancel_, lblFinderGridSettingMethod_, btnHDFlaming_,
             chkSyncDirection_, radioBtnHorizontal_, radioBtnVertical_})
        content->addSubview(v);
    // The three own controls of the direction do nothing.
}

void FinderGridWindowController::windowDidLoad() {
    initializeControllrer();
    liveview_->initializeProperty();
    liveview_->setDelegate(this);
    liveViewRect_ = Rect();
}

int64_t FinderGridWindowController::cameraListener(uint64_t, int64_t code, void* param) {
    auto* self = static_cast<FinderGridWindowController*>(param);
    try {
        if (code == KVT_EVENTTYPE_UPDATE && self->finderGridWindowContainer_)
            self->finderGridWindowContainer_->NotifyEvent(uint64_t(code), reinterpret_cast<uintptr_t>(self));
    } catch (...) {
        KVTLogCaught("FinderGridWindowControllerCallBack");
    }
    return 0;
}

void FinderGridWindowController::initializeControllrer() {
    window_->setTitle(kvp::localizedString("Setting_Detail_SetUp_WindowTitle"));
    window_->setDarkAppearance(true);
    kvCamera_ = CKVCamera::GetInstance();
    finderGridWindowContainer_ = new KVTContainer(KVT_KIND_CONTAINER_FINDER_GRID_WINDOW);
    kvtController_ = new KVTCtrlFinderGridWindow();
    if (kvCamera_) {
        kvCamera_->AddEventCallback(reinterpret_cast<uintptr_t>(this), cameraListener, this);
        listening_ = true;
    }
    if (kvCamera_ && kvCamera_->IsCommonModel()) liveview_->SetCommonCameraImage();
    else if (liveview_->gridLiveController())
        finderGridWindowContainer_->AddController(liveview_->gridLiveController(), 103, true);
    finderGridWindowContainer_->AddController(kvtController_, 0, true);
    finderGridWindowContainer_->RestoreProperty();
    kvtController_->SetShowCtrl(true);
    kvtController_->UpdatePropValues();
    kvtController_->GetFrameGuideGridInfo();

    // The snapshot may not hold the camera's record (the grid's keys are not polled while the
    // window is closed): it is read on a worker, the main run loop turning meanwhile.
    if (kvCamera_) {
        CKVCamera* camera = kvCamera_;
        bool read = false;
        _FRAME_GUIDE_GRID_INFO record{};
        kvp::makeSerialQueue("finder grid record")->sync([&] {
            try {
                // The grid's keys join the poll while the window is open.
                DeviceKeyMap keys = camera->GetDeviceKeyMap();
                if (keys.FindKey("FrameGuideGridInfo") == keys.end()) {
                    keys.AddKey("FrameGuideGridInfo", false);
                    keys.AddKey("CropAreaFrameInfo", false);
                    camera->SetDeviceKeyMap(keys);
                }
                DevicePropMap request;
                request["FrameGuideGridInfo"].SetEmpty();
                camera->GetDeviceProp(request, false);
                const DevicePropValue& v = request["FrameGuideGridInfo"];
                read = v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_FRAMEGUIDEGRIDINFO && v.GetFrameGuideGridInfo();
                if (read) record = *v.GetFrameGuideGridInfo();
            } catch (...) {
                KVTLogCaught("FinderGridWindowController::initializeControllrer");
            }
        });
        if (read) {
            kvtController_->SetGridInfoOfDirection(1, record.stGrid[0]);
            kvtController_->SetGridInfoOfDirection(2, record.stGrid[1]);
            recordRead_ = true;
        }
    }

    chkSyncDirection_->setState(1);
    applyHalf();

    for (kvui::View* v : {window_->contentView(), backgroundView_}) {
        v->setWantsLayer(true);
        v->setLayerBackgroundColor(FinderGridLiveview::kGrey);
    }
    TransformSlider(liveview_->GetFrameGuideGridRect());
}

void FinderGridWindowController::applyHalf() {
    _FRAME_GUIDE_GRID half{};
    kvtController_->GetGridInfoOfDirection(&half, 1);
    const FinderGridControls c = KVTGridControlsFromHalf(half);
    chkHorizon_->setState(c.horizon ? 1 : 0);
    horizonSlider_->setDoubleValue(c.horizonSlider);
    chkVertical_->setState(c.vertical ? 1 : 0);
    verticalSlider_->setDoubleValue(c.verticalSlider);
    didChangeHorizon();
    didChangeVertical();
    didChangeHorizonSlider();
    didChangeVerticalSlider();
    setAlphaPopupButtonCurrentIndex(half.lParam[3]);
    setGridPreviewAlpha(half.lParam[3]);
    setColorPopupButtonCurrentIndex(half.lParam[2]);
    setGridPreviewColor(half.lParam[2]);
}

void FinderGridWindowController::didChangeHorizon() {
    const bool on = chkHorizon_->state() == 1;
    horizonSlider_->setEnabled(on);
    liveview_->SetIsShowHorizonGrid(on);
    liveview_->RefreshGridLive();
}

void FinderGridWindowController::didChangeVertical() {
    const bool on = chkVertical_->state() == 1;
    verticalSlider_->setEnabled(on);
    liveview_->SetIsShowVerticalGrid(on);
    liveview_->RefreshGridLive();
}

void FinderGridWindowController::didChangeHorizonSlider() {
    const FinderGridLines l = KVTGridHorizonLines(horizonSlider_->intValue());
    liveview_->SetHorizonLeftLine(l.first);
    liveview_->SetHorizonRightLine(l.second);
    liveview_->RefreshGridLive();
    lblHorizonPercent_->setStringValue(KVTGridPercentLabel(l));
}

void FinderGridWindowController::didChangeVerticalSlider() {
    const FinderGridLines l = KVTGridVerticalLines(verticalSlider_->intValue());
    liveview_->SetVerticalLeftLine(l.first);
    liveview_->SetVerticalRightLine(l.second);
    liveview_->RefreshGridLive();
    lblVerticalPercent_->setStringValue(KVTGridPercentLabel(l));
}

void FinderGridWindowController::didchangeAlphaValue() { setGridPreviewAlpha(popBtnAlpha_->indexOfSelectedItem()); }
void FinderGridWindowController::didChangeColorValue() { setGridPreviewColor(popBtnColor_->indexOfSelectedItem()); }

void FinderGridWindowController::setAlphaPopupButtonCurrentIndex(int64_t index) {
    popBtnAlpha_->removeAllItems();
    for (const char* t : kFinderGridAlphaTitles) popBtnAlpha_->addItemWithTitle(t);
    if (index >= 0 && index < 8) popBtnAlpha_->selectItemAtIndex(int(index));
    else popBtnAlpha_->selectItem(nullptr);
}

void FinderGridWindowController::setColorPopupButtonCurrentIndex(int64_t index) {
    popBtnColor_->removeAllItems();
    for (const FinderGridColour& c : kFinderGridColours) popBtnColor_->addItemWithTitle(kvp::localizedString(c.key));
    if (index >= 0 && index < 8) popBtnColor_->selectItemAtIndex(int(index));
    else popBtnColor_->selectItem(nullptr);
}

// An index outside the tables leaves the preview as it is.
void FinderGridWindowController::setGridPreviewAlpha(int64_t index) {
    if (index < 0 || index >= 8) return;
    liveview_->setGridAlphaValue(KVTGridOpacity(int(index)));
    liveview_->RefreshGridLive();
}

void FinderGridWindowController::setGridPreviewColor(int64_t index) {
    if (index < 0 || index >= 8) return;
    const FinderGridColour& c = kFinderGridColours[size_t(index)];
    liveview_->SetGridLineColorRed(float(c.red) / 255.0f);
    liveview_->SetGridLineColorGreen(float(c.green) / 255.0f);
    liveview_->SetGridLineColorBlue(float(c.blue) / 255.0f);
    liveview_->RefreshGridLive();
}

void FinderGridWindowController::SetDispFrameGuideGridInfo(int32_t direction) {
    if (!kvtController_ || (direction != 1 && direction != 2)) return;
    _FRAME_GUIDE_GRID current{};
    kvtController_->GetGridInfoOfDirection(&current, direction);
    FinderGridControls c;
    c.horizon = chkHorizon_->state() == 1;
    c.horizonSlider = horizonSlider_->intValue();
    c.vertical = chkVertical_->state() == 1;
    c.verticalSlider = verticalSlider_->intValue();
    // A menu with nothing selected (the camera's index was outside it) writes the camera's back.
    const int colour = popBtnColor_->indexOfSelectedItem(), alpha = popBtnAlpha_->indexOfSelectedItem();
    kvtController_->SetGridInfoOfDirection(
        direction, KVTGridHalfFromControls(c, colour >= 0 ? colour : current.lParam[2],
                                           alpha >= 0 ? alpha : current.lParam[3], current));
}

void FinderGridWindowController::writeAndClose(bool reset) {
    KVTCtrlFinderGridWindow* c = kvtController_;
    if (!c) return;
    c->AddRef();
    std::weak_ptr<int> life = life_;
    kvp::globalQueue().async([this, c, reset, life] {
        int64_t status = -1;
        try {
            status = reset ? c->ResetFrameGuideGridInfo() : c->SetFrameGuideGridInfo();
        } catch (...) {
            KVTLogCaught("FinderGridWindowController::writeAndClose");
        }
        if (status != 0) debugmsg("FinderGridWindowController: the grid's %s was refused: %lld", reset ? "reset" : "save",
                                  static_cast<long long>(status));
        c->Release();
        kvp::mainQueue().async([this, life, status] {
            if (life.expired()) return;
            lastWriteStatus_ = status;
            if (delegate_) delegate_->closeFinderGridWindow();
        });
    });
}

void FinderGridWindowController::onSetting() {
    SetDispFrameGuideGridInfo(1);
    SetDispFrameGuideGridInfo(2);
    writeAndClose(false);
}

void FinderGridWindowController::onReset() { writeAndClose(true); }

void FinderGridWindowController::onCancel() {
    if (delegate_) delegate_->closeFinderGridWindow();
}

void FinderGridWindowController::notifyTransform(const Rect& r) { TransformSlider(r); }

void FinderGridWindowController::TransformSlider(const Rect& r) {
    if (r == liveViewRect_) return;
    liveViewRect_ = r;
    Rect h = horizonSlider_->frame(), v = verticalSlider_->frame();
    KVTGridPlaceSliders(r, liveview_->frame().origin, &h, &v);
    horizonSlider_->setFrame(h);
    verticalSlider_->setFrame(v);
    horizonSlider_->setNeedsDisplay();
    verticalSlider_->setNeedsDisplay();
}

bool FinderGridWindowController::windowShouldClose(kvui::Window*) {
    if (delegate_) delegate_->closeFinderGridWindow();
    return true;
}

void FinderGridWindowController::windowWillClose(kvui::Window*) {
    if (closed_) return;
    closed_ = true;
    if (finderGridWindowContainer_) finderGridWindowContainer_->SaveProperty();
    if (kvtController_) {
        kvtController_->SaveProperty();
        kvtController_->Release();
        kvtController_ = nullptr;
    }
    liveview_->clearController();
    kvui::Application::shared().stopModal();
}
