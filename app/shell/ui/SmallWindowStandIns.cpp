#include "kvshellui/SmallWindowStandIns.h"

#include <cstring>

#include "controls/imagebuttons.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/strings.h"
#include "kvui/screen.h"

namespace {

kvui::TextField* caption(kvui::View* parent, const kvui::Rect& frame, const std::string& text, double size,
                         kvui::Color color) {
    auto* f = new kvui::TextField(frame, text);
    f->setEditable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setTextColor(color);
    f->setFontSize(size);
    f->setAlignment(2);
    parent->addSubview(f);
    return f;
}

const kvui::Color kStatusGround = kvui::Color::rgb(81, 81, 81);
const kvui::Color kStatusText = kvui::Color::rgb(235, 235, 235);

}  // namespace

// ---- Preferences

PreferencesStandIn::PreferencesStandIn(SetupWindowDelegate* delegate)
    : window_(kvui::Rect(0, 0, 480, 220), kvp::localizedString("SETUP_TITLE")), delegate_(delegate) {
    window_.setDelegate(this);
    kvui::View* content = window_.contentView();
    caption(content, kvui::Rect(20, 110, 440, 34), kvp::localizedString("SETUP_TITLE"), 18, kvui::Color::rgb(40, 40, 40));
    caption(content, kvui::Rect(20, 80, 440, 22), kvp::localizedString("SETUP_STANDIN_NOTE"), 12,
            kvui::Color::rgb(96, 96, 96));
    const kvui::Rect screen = kvui::Screen::mainScreen().visibleFrame();
    window_.setFrameOrigin({screen.midX() - 240, screen.midY() - 110});
}

PreferencesStandIn::~PreferencesStandIn() { window_.setDelegate(nullptr); }

void PreferencesStandIn::windowWillClose(kvui::Window*) {
    if (delegate_) delegate_->closeSetupWindowController(false);
}

// ---- The camera-status window

CameraStatusStandIn::CameraStatusStandIn(CameraStatusDelegate* delegate, std::shared_ptr<CameraAccess> camera,
                                         CKVCamera* listenTo)
    : delegate_(delegate), camera_(std::move(camera)), window_(kvui::Rect(0, 0, 280, 64), "Std_CameraStatus") {
    // It draws its own ground, without a title bar.
    window_.setStyleMask(0);
    kvui::View* content = window_.contentView();
    content->setWantsLayer(true);
    content->setLayerBackgroundColor(kStatusGround);
    txtModelName_ = caption(content, kvui::Rect(12, 18, 200, 28), "NO", 14, kStatusText);
    txtModelName_->setAlignment(0);
    auto* hide = new tethrix::controls::CButton(kvui::Rect(228, 40, 16, 16));
    hide->setButtonFileNamesEnterDownDisable("ICON_N.png", "ICON_H.png", "ICON_P.png", "ICON_D.png");
    hide->setAction([this](kvui::Control*) { onHide(); });
    content->addSubview(hide);
    auto* exit = new tethrix::controls::CButton(kvui::Rect(252, 40, 16, 16));
    exit->setButtonFileNamesEnterDownDisable("EX_N.png", "EX_H.png", "EX_P.png", "EX_D.png");
    exit->setAction([this](kvui::Control*) { onExit(); });
    content->addSubview(exit);
    if (listenTo) {
        listenTo->AddEventCallback(reinterpret_cast<uint64_t>(this), &CameraStatusStandIn::cameraEvent, this);
        listening_ = listenTo;
    }
    // The camera is read off the main thread.
    std::shared_ptr<CameraAccess> access = camera_;
    std::weak_ptr<int> alive = alive_;
    kvp::globalQueue().async([this, access, alive] { readName(access, alive, this); });
}

CameraStatusStandIn::~CameraStatusStandIn() {
    if (listening_) listening_->RemoveEventCallback(reinterpret_cast<uint64_t>(this));
}

void CameraStatusStandIn::connectCamera() { readName(camera_, alive_, this); }

void CameraStatusStandIn::readName(const std::shared_ptr<CameraAccess>& access, std::weak_ptr<int> alive,
                                   CameraStatusStandIn* self) {
    QSDK_DeviceInformation info{};
    bool known = false;
    if (CameraAccess::Use camera = access->use()) known = camera->GetDeviceInfo(&info) == 0;
    std::string name = known ? "KORVALUX " + std::string(info.product, strnlen(info.product, sizeof info.product)) : "NO";
    // Shown on the main thread, where the window goes: only while it is there.
    kvp::mainQueue().async([self, alive, name] {
        if (alive.lock()) self->showName(name);
    });
}

void CameraStatusStandIn::clearCameraStatus() { showName("NO"); }

void CameraStatusStandIn::showName(std::string name) {
    name_ = std::move(name);
    txtModelName_->setStringValue(name_);
}

void CameraStatusStandIn::onHide() { window_.orderOut(); }

void CameraStatusStandIn::onExit() {
    if (delegate_) delegate_->closeZVCameraStatus(this);
}

int64_t CameraStatusStandIn::cameraEvent(uint64_t, int64_t event, void* context) {
    auto* self = static_cast<CameraStatusStandIn*>(context);
    try {
        if (event == KVT_EVENTTYPE_CAMERA_CONNECTED) {
            self->connectCamera();
        } else if (event == KVT_EVENTTYPE_CAMERA_DISCONNECTED) {
            std::weak_ptr<int> alive = self->alive_;
            kvp::mainQueue().async([self, alive] {
                if (alive.lock()) self->clearCameraStatus();
            });
        }
    } catch (const std::exception& e) {
        kvp::systemLog("tethrix", "ZVCameraStatusCallback Exception:[%s]", e.what());
    } catch (...) {
        kvp::systemLog("tethrix", "ZVCameraStatusCallback Exception:[unknown]");
    }
    return 0;
}
