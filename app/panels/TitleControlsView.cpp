/*
 * Builds the title bar of the camera window: the product name, the shot buffer bar, the two
 * priority buttons and the button that moves the window to another screen. Clicks, shortcuts and
 * controller events meet in changePriority() and didPushChangeDisplay(), while update() turns
 * event codes into refreshes. Calls to the controller that may take time run on a global queue
 * with the controller held, and their results return to the main thread, where the controls are
 * touched. Every path that ends an action a shortcut may have started also clears the shortcut
 * manager's busy flag, or later shortcuts would find it still set.
 */
#include "kvpanels/TitleControlsView.h"

#include <algorithm>

#include "PanelCommon.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvplatform/dispatch.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/application.h"
#include "kvui/screen.h"
#include "qsdk/QSDK.h"

using kvui::Rect;
using tethrix::controls::CButton;

namespace {

// Function numbers as they reach shortcutFunction(); any other number is left to the caller.
constexpr int32_t kFunctionPriority = 8, kFunctionChangeDisplay = 30;

using Held = panelcommon::Held<KVTCtrlTitlePain>;

// The key serves twice, as the lookup key of the caption and as the identifier of the button.
kvui::Button* priorityButton(const Rect& frame, const char* key) {
    auto* b = new kvui::Button(frame, panelcommon::text(key));
    b->setBordered(false);
    b->setIdentifier(key);
    return b;
}

}  // namespace

TitleControlsView::TitleControlsView(const Rect& frame) : NSBaseView(frame) {
    // The name over its grey ground on the left, the shot buffer below it; the priority
    // buttons and the screen button on the right.
    const double w = frame.size.width;
    // The 142 leaves room for the right-hand controls. With w = 400 the name runs from 6 to 264,
    // the PC button from 270 to 312, the camera button from 314 to 366 and the screen button from
    // 370 to 394, so 6 stay free at the right edge.
    const double nameWidth = w - 142;
    nameBase_ = panelcommon::group(Rect(6, 19, nameWidth, 20));
    // The label ends at nameWidth - 24, which leaves 3 before the icon that starts at nameWidth -
    // 21, so a long name does not run under it.
    nameLabel_ = panelcommon::label(Rect(4, 2, nameWidth - 28, 16), kvui::Color::rgb(20, 20, 20), 0, 11);
    nameBase_->addSubview(nameLabel_);
    cameraOperatable_ = new kvui::ImageView(Rect(nameWidth - 21, 1, 18, 18));
    nameBase_->addSubview(cameraOperatable_);
    bufferBase_ = panelcommon::group(Rect(6, 5, nameWidth, kBufferBarHeight + 2 * kBufferInset));
    buffer_ = new tethrix::controls::CustomProgressIndicator(Rect(0, 0, nameWidth, kBufferBarHeight + 2 * kBufferInset));
    bufferBase_->addSubview(buffer_);
    btnPCPriority_ = priorityButton(Rect(w - 130, 11, 42, 24), "TITLEPAIN_BUTTON_PC_PRIORITY");
    btnCameraPriority_ = priorityButton(Rect(w - 86, 11, 52, 24), "TITLEPAIN_BUTTON_CAMERA_PRIORITY");
    btnChangeDisplay_ = new CButton(Rect(w - 30, 11, 24, 24));
    btnChangeDisplay_->setIdentifier("ChangeDisplay");
    for (kvui::View* v : std::initializer_list<kvui::View*>{nameBase_, bufferBase_, btnPCPriority_, btnCameraPriority_,
                                                             btnChangeDisplay_})
        addSubview(v);
    // Both buttons share one handler, which tells them apart by the pointer passed in.
    btnPCPriority_->setAction([this](kvui::Control*) { changePriority(btnPCPriority_); });
    btnCameraPriority_->setAction([this](kvui::Control*) { changePriority(btnCameraPriority_); });
    btnChangeDisplay_->setAction([this](kvui::Control* sender) { didPushChangeDisplay(sender); });

    // Its controller marks itself shown; the creation's reference is the view's.
    bindController(new KVTCtrlTitlePain());
    // The notification may arrive on another thread, so the block only queues the work for the
    // main thread.
    screensObserver_ = kvp::NotificationCenter::defaultCenter().addObserver(
        kvui::Screen::kScreenParametersDidChangeNotification, nullptr, nullptr,
        [main = mainHandle(), this](const kvp::Notification&) { main.async([this] { screenParametersChanged(); }); });
    // Announces the connected event through the controller once at creation, off the main thread.
    // The block carries its own hold on the controller and does not touch the view.
    kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(titleController())] {
        if (held.c) held.c->NotifyEvent(KVT_EVENTTYPE_CAMERA_CONNECTED, 0);
    });
}

TitleControlsView::~TitleControlsView() {
    // The observer's block captures the view, so it has to be gone before the controller is
    // unbound and the members are destroyed.
    kvp::NotificationCenter::defaultCenter().removeObserverAndWait(screensObserver_);
    unbindController();
}

// Called on each exit of didPushChangeDisplay() and on the early exits of changePriority(). A
// priority request that goes to the camera clears the flag from its own last block instead.
void TitleControlsView::clearBusy() const { CShortcutKeyManager::GetInstance().SetBusy(false); }

// The end of a computer-priority request that the controller did not end itself.
void TitleControlsView::raisePriorityChanged() const {
    // Does nothing without a controller or a camera, as there is then no object to raise the event
    // on.
    if (KVTCtrlTitlePain* c = titleController(); c && c->GetCamera())
        c->GetCamera()->NotifyEvent(KVT_EVENTTYPE_PRIORITY_PC_CHANGED);
}

// Sets the look and the starting state of the controls the constructor made, then asks for the
// real state. Until that answer comes, camera priority is shown as selected.
void TitleControlsView::initializeProperty() {
    setWantsLayer(true);
    setLayerBackgroundColor(panelcommon::grey(kBackgroundGrey));
    for (kvui::View* v : {nameBase_, bufferBase_}) {
        v->setWantsLayer(true);
        v->setLayerBackgroundColor(panelcommon::grey(kBaseGrey));
    }
    btnChangeDisplay_->setButtonFileNamesEnterDownDisable("M_CHANGE_N.png", "M_CHANGE_H.png", "M_CHANGE_S.png",
                                                          "M_CHANGE_D.png");
    // A momentary button does not stay pressed after a click, so the selected look comes from the
    // images and ink that setButtonTitleAtState() sets.
    for (kvui::Button* b : priorityButtonsList()) b->setButtonType(kvui::ButtonType::MomentaryChange);
    setCAMERAModeOn();
    setPriorityBtnEnable(true);
    // The drawn bar 3 high, the width kept: the cell draws its track inset within its frame.
    buffer_->setFrameSize({buffer_->frame().size.width, kBufferBarHeight + 2 * kBufferInset});
    // An empty bar over the range 0 to 1, the same state that a disconnect restores in update().
    buffer_->setMinValue(0);
    buffer_->setMaxValue(1);
    buffer_->setDoubleValue(0);
    addShortcutListener();
    screenParametersChanged();
    // A camera may be connected before this view is ready. The check runs off the main thread and,
    // if it succeeds, replays the connected event so that name, priority and icon are filled in.
    kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(titleController()), main = mainHandle(), this] {
        if (held.c && held.c->IsCameraConnected()) main.async([this] { update(KVT_EVENTTYPE_CAMERA_CONNECTED); });
    });
}

// Returns true when the number is one of ours, even if the action then finds nothing to do, such
// as with a single screen or no camera.
bool TitleControlsView::shortcutFunction(int32_t function) {
    KVTCtrlTitlePain* c = titleController();
    if (function == kFunctionChangeDisplay) {
        didPushChangeDisplay(btnChangeDisplay_);
        return true;
    }
    if (function == kFunctionPriority) {
        // Toggles: camera priority leads to the PC button, and any other mode, or no controller,
        // leads to the camera button.
        changePriority(c && c->GetPriorityMode() == QSDK_PRIORITY_CAMERA ? btnPCPriority_ : btnCameraPriority_);
        return true;
    }
    return false;
}

// State 1 means selected and any other value means not selected. A null button is ignored.
void TitleControlsView::setButtonTitleAtState(kvui::Button* button, int state) {
    if (!button) return;
    const bool selected = state == 1;
    button->setTitleTextColor(selected ? kSelectedInk : kUnselectedInk);
    if (selected) {
        button->setImage(kvui::Image::imageNamed("title_selected.png"));
        button->setAlternateImage(kvui::Image::imageNamed("title_selected.png"));
    } else {
        button->setImage(kvui::Image::imageNamed("title_no_selected.png"));
    }
}

// This and setCAMERAModeOn() set both buttons together, so exactly one looks selected. They change
// the look only and send nothing to the camera.
void TitleControlsView::setPCModeOn() {
    setButtonTitleAtState(btnPCPriority_, 1);
    setButtonTitleAtState(btnCameraPriority_, 0);
}

void TitleControlsView::setCAMERAModeOn() {
    setButtonTitleAtState(btnPCPriority_, 0);
    setButtonTitleAtState(btnCameraPriority_, 1);
}

void TitleControlsView::setPriorityBtnEnable(bool on) {
    for (kvui::Button* b : priorityButtonsList()) b->setEnabled(on);
}

void TitleControlsView::updateMenuState() {
    if (kvui::ApplicationDelegate* d = kvui::Application::shared().delegate()) d->updateMenuState();
}

// Handles one event code; unknown codes are ignored. Work on controls goes through onMain(), and
// setProductName() and checkPriority() do their own queueing, so the caller need not be on the
// main thread.
void TitleControlsView::update(int64_t code) {
    KVTCtrlTitlePain* c = titleController();
    switch (code) {
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
    case KVT_EVENTTYPE_CAMERA_CONNECTED:
        setProductName();
        checkPriority();
        // The icon depends on the connection, so it is refreshed for both codes, but only a
        // disconnect empties the buffer bar.
        onMain([this, code] {
            updateCameraOperatable();
            if (code == KVT_EVENTTYPE_CAMERA_DISCONNECTED) {
                buffer_->setMinValue(0);
                buffer_->setMaxValue(1);
                buffer_->setDoubleValue(0);
            }
        });
        break;
    case KVT_EVENTTYPE_BUFFER_CAPACITY: {
        long shot = 0, free = 0;
        // Both counts are read before the hop and copied into the block, so the bar shows a
        // matching pair.
        if (c) c->GetBufferCapacity(&shot, &free);
        onMain([this, shot, free] {
            // The range is touched only when the capacity changes. With free = 20 and shot = 5 the
            // bar runs from 0 to 20 and stands at 5, a quarter full.
            if (buffer_->maxValue() != double(free)) {
                buffer_->setMinValue(0);
                buffer_->setMaxValue(double(free));
            }
            buffer_->setDoubleValue(double(shot));
            buffer_->setNeedsDisplay();
        });
        break;
    }
    case KVT_EVENTTYPE_BULB_PRIORITY_CHANGED:
        checkPriority();
        break;
    case KVT_EVENTTYPE_PRIORITY_MODE_RESTORED:
        // Only the icon is refreshed here; the priority buttons keep their look.
        onMain([this] { updateCameraOperatable(); });
        break;
    case KVT_EVENTTYPE_PRIORITY_PC_REQUEST:
        onMain([this] { changePriority(btnPCPriority_); });
        break;
    case KVT_EVENTTYPE_PRIORITY_CAMERA_REQUEST:
        onMain([this] { changePriority(btnCameraPriority_); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_DISABLE):
        onMain([this] { setPriorityBtnEnable(false); });
        break;
    case int64_t(KVT_EVENTTYPE_CONTROL_ENABLE):
        onMain([this] { setPriorityBtnEnable(true); });
        break;
    default:
        break;
    }
}

// Requests the priority that belongs to the sender: btnPCPriority_ means the computer, and any
// other pointer means the camera. The order is to check the connection, lock the buttons, skip a
// mode already in force, show the new choice, and then send the request in the background.
void TitleControlsView::changePriority(kvui::Button* sender) {
    KVTCtrlTitlePain* c = titleController();
    const bool pc = sender == btnPCPriority_;
    // Without a connected camera no request is sent, but a computer request still raises its end
    // event so that whoever waits for it is released.
    if (!c || !c->IsCameraConnected()) {
        clearBusy();
        if (pc) raisePriorityChanged();
        return;
    }
    // Locked before the request is queued, so a second click cannot start a competing one.
    setPriorityBtnEnable(false);
    const long mode = pc ? QSDK_PRIORITY_PC : QSDK_PRIORITY_CAMERA;
    // The mode is already in force, so nothing is sent. The lock is undone and the request ends as
    // if it had been carried out.
    if (c->GetCurrentPriorityMode() == mode) {
        setPriorityBtnEnable(true);
        clearBusy();
        if (pc) raisePriorityChanged();
        return;
    }
    // The choice is shown before the camera answers; the block below puts it back if the request
    // fails.
    pc ? setPCModeOn() : setCAMERAModeOn();
    kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(c), main = mainHandle(), this, pc, mode] {
        // A return of 0 counts as success.
        const bool ok = held.c->ChangePriority(mode, true, true) == 0;
        // A good switch to the computer raised 8207 already.
        if (pc && !ok && held.c->GetCamera()) held.c->GetCamera()->NotifyEvent(KVT_EVENTTYPE_PRIORITY_PC_CHANGED);
        // Asked here, after the attempt, because a failure may come from the camera having gone
        // away.
        const bool connected = held.c->IsCameraConnected();
        main.async([this, pc, ok, connected] {
            if (pc && !ok) {
                // The computer did not get priority, so the selection returns to the camera.
                setCAMERAModeOn();
            } else if (!pc && !ok && connected) {
                // The camera is still there but refused, so the selection returns to the computer.
                setPCModeOn();
            } else {
                setPriorityBtnEnable(true);
                updateMenuState();
            }
        });
        // After the view's task, and even when the view went meanwhile.
        kvp::mainQueue().async([] { CShortcutKeyManager::GetInstance().SetBusy(false); });
    });
}

// Brings the buttons in line with the camera, and may itself call ChangePriority(). The questions
// run on a global queue, and each result is posted to the main thread as a separate step.
void TitleControlsView::checkPriority() {
    KVTCtrlTitlePain* c = titleController();
    if (!c) return;
    kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(c), main = mainHandle(), this] {
        KVTCtrlTitlePain* c = held.c;
        CKVCamera* camera = c->GetCamera();
        if (!c->IsCameraConnected() || !camera) {
            // With no camera there is nothing to choose, so both buttons are hidden and left in
            // the starting state of camera priority.
            main.async([this] {
                setCAMERAModeOn();
                setPriorityBtnEnable(true);
                for (kvui::Button* b : priorityButtonsList()) b->setHidden(true);
            });
            return;
        }
        // When this is true the buttons are hidden and camera priority is applied, whatever mode
        // was found.
        const bool bySelf = camera->IsSupportPriorityMode();
        main.async([this, bySelf] {
            for (kvui::Button* b : priorityButtonsList()) b->setHidden(bySelf);
        });
        const long m = c->GetPriorityMode();
        if (bySelf) {
            // The last argument is true only when the mode found was not 1 already.
            c->ChangePriority(1, false, m != 1);
            main.async([this] {
                setCAMERAModeOn();
                setPriorityBtnEnable(true);
            });
        } else if (m != 1) {
            // Each mode other than 1 is treated as computer priority here.
            c->ChangePriority(2, false, true);
            KVTCtrlCamera* shooting = KVTCtrlCamera::GetInstance();
            // No shooting controller counts as idle. If a shoot mode is active, the buttons keep
            // the enabled state they have, so this check does not unlock them in the middle of
            // shooting.
            const bool idle = !shooting || shooting->IsShootModeNone();
            main.async([this, idle] {
                setPCModeOn();
                if (idle) setPriorityBtnEnable(true);
            });
        } else {
            c->ChangePriority(1, false, true);
            main.async([this] {
                setCAMERAModeOn();
                setPriorityBtnEnable(true);
            });
        }
    });
}

// Fetches the name in the background. A missing controller and an empty name both end in the "no
// camera" text, so the label is not left blank.
void TitleControlsView::setProductName() {
    kvp::globalQueue(kvp::QueuePriority::Default).async([held = Held(titleController()), main = mainHandle(), this] {
        std::string name = held.c ? held.c->GetProductName() : std::string();
        if (name.empty()) name = panelcommon::text("TITLEPAIN_PRODUCT_NAME_NO_CAMERA");
        main.async([this, name] { nameLabel_->setStringValue(name); });
    });
}

// Touches the icon directly, so it has to run on the main thread; update() calls it through
// onMain().
void TitleControlsView::updateCameraOperatable() {
    KVTCtrlTitlePain* c = titleController();
    CKVCamera* camera = c ? c->GetCamera() : nullptr;
    if (!camera || !c->IsCameraConnected()) {
        cameraOperatable_->setHidden(true);
        return;
    }
    const bool cameraSide = camera->GetAppCameraPriorityMode(0) == QSDK_PRIORITY_CAMERA;
    cameraOperatable_->setImage(kvui::Image::imageNamed(cameraSide ? "M_CAMERA_ON.png" : "M_CAMERA_OFF.png"));
    cameraOperatable_->setHidden(false);
}

void TitleControlsView::screenParametersChanged() {
    // Moving needs a second screen, so the button works from two screens up. It is checked again
    // whenever the screen setup changes.
    onMain([this] { btnChangeDisplay_->setEnabled(kvui::Screen::screens().size() >= 2); });
}

// Moves the window to the next screen in the list, or to the first one after the last. With three
// screens a window on index 2 goes to index 0.
void TitleControlsView::didPushChangeDisplay(kvui::Control*) {
    const std::vector<kvui::Screen> screens = kvui::Screen::screens();
    kvui::Window* w = window();
    if (screens.size() < 2 || !w) {
        clearBusy();
        return;
    }
    const kvui::Screen current = w->screen();
    const kvui::Size min = w->minSize();
    // A screen is a target only if the smallest allowed window fits on it, because
    // moveWindowRect() may enlarge the window to that size.
    auto fits = [&](const kvui::Screen& s) {
        return s.frame().size.width >= min.width && s.frame().size.height >= min.height;
    };
    // The current screen may be missing from the list; the search then gives end() and the first
    // screen is tried.
    auto at = std::find(screens.begin(), screens.end(), current);
    if (at != screens.end() && at + 1 != screens.end() && fits(*(at + 1))) {
        moveWindowRect((at + 1)->frame(), current.frame());
        clearBusy();
        return;
    }
    // Also reached when the next screen is too small; screens further on are not tried.
    if (fits(screens.front())) moveWindowRect(screens.front().frame(), current.frame());
    clearBusy();
}

// Keeps the window's relative place and size. A window at 400,300 of 800x600 on a 1600x1200 screen
// at 0,0 has all ratios at 0.25 and 0.5. On a 1920x1080 screen at 1600,0 it becomes 960x540 at
// 2080,270.
Rect TitleControlsView::moveWindowRect(const Rect& window, kvui::Size minSize, const Rect& target, const Rect& current) {
    const double x0 = current.origin.x, y0 = current.origin.y, w0 = current.size.width, h0 = current.size.height;
    // A screen without area would mean dividing by zero, so the window stays as it is.
    if (w0 <= 0 || h0 <= 0) return window;
    const double rx = (window.origin.x - x0) / w0, ry = (window.origin.y - y0) / h0;
    const double rw = window.size.width / w0, rh = window.size.height / h0;
    const double tx = target.origin.x, ty = target.origin.y, tw = target.size.width, th = target.size.height;
    double W = rw * tw, H = rh * th;
    double X = std::max(tx, rx * tw + tx), Y = std::max(ty, ry * th + ty);
    // A window hanging over the far edge is pushed back. On the screen above, X = 3040 with W =
    // 960 would end at 4000, past 3520, so X becomes 2560.
    if (X + W > tx + tw) X = tx + tw - W;
    if (Y + H > ty + th) Y = ty + th - H;
    // The minimum size wins over the ratio. With X = 2560, W = 960 and a minimum of 1000, the
    // right edge would reach 3560, so X moves back by the added 40 to 2520 and the edge is at 3520
    // again.
    if (minSize.width > W) {
        const double added = minSize.width - W;
        W = minSize.width;
        if (X + W > tx + tw) X -= added;
    }
    if (minSize.height > H) {
        const double added = minSize.height - H;
        H = minSize.height;
        if (Y + H > ty + th) Y -= added;
    }
    return Rect(X, Y, W, H);
}

void TitleControlsView::moveWindowRect(const Rect& target, const Rect& current) {
    kvui::Window* w = window();
    if (!w) return;
    const Rect to = moveWindowRect(w->frame(), w->minSize(), target, current);
    // Read once before the first toggle, since both toggles depend on how the window started. Full
    // screen is left for the move and entered again on the target.
    const bool full = isFullScreen();
    if (full) w->toggleFullScreen();
    w->setFrameDisplay(to, true);
    if (full) w->toggleFullScreen();
}

bool TitleControlsView::isFullScreen() const {
    kvui::Window* w = window();
    return w && (w->styleMask() & kvui::WindowStyleMaskFullScreen) != 0;
}
