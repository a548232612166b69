// The control-panel window: set-up, placement, the event relay, the layout pass, hiding and
// showing the list, the poll list and the closing sequence. The two real halves are in
// AppBaseWindowHalves.cpp.
#include "kvshellui/AppBaseWindowController.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>

#include "controls/imagebuttons.h"
#include "kvcamera/CameraData.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "kvmodel/DevicePropMap.h"
#include "kvos/korvlr_util.h"
#include "kvplatform/log.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/strings.h"
#include "kvsession/korvlr_record.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "kvui/animation.h"
#include "kvui/application.h"

using tethrix::controls::CButton;

namespace {
// The window as its interface file places it, content size.
const kvui::Rect kNibContent(80, 60, 1240, 800);
// Room for the list and the narrowest layout of the operation half.
const kvui::Size kMinSize{700, 500};
const kvui::Color kContentGround = kvui::Color::rgb(31, 31, 31);
constexpr double kButtonWidth = 14, kButtonHeight = 44;
// Compared with the event's key code, not with a typed character.
constexpr uint16_t kKeyF = 3;

// Drops the fraction toward zero: 12.9 gives 12 and -10.7 gives -10.
int64_t truncated(double v) { return static_cast<int64_t>(v); }
}  // namespace

// --- pure parts ----------------------------------------------------------------------------

std::optional<AppBasePlacement> AppBaseWindowController::placeWindow(const KVTWinProperty& saved,
                                                                      const std::vector<AppBaseScreenInfo>& screens,
                                                                      kvui::Size current) {
    // The saved frame counts only on a screen with the same origin, size, number and vendor number
    // as at the time of saving; the first such screen wins. A monitor that was moved or runs at
    // another resolution does not match.
    for (const AppBaseScreenInfo& s : screens) {
        const double sx = s.frame.origin.x, sy = s.frame.origin.y, sw = s.frame.size.width, sh = s.frame.size.height;
        if (sx != double(saved.m_Display_X) || sy != double(saved.m_Display_Y) || sw != double(saved.m_Display_Width) ||
            sh != double(saved.m_Display_Height))
            continue;
        if (int32_t(s.number) != saved.m_DisplayID || int32_t(s.vendor) != saved.m_DisplayVenderNumber) continue;
        double x = double(saved.m_X), y = double(saved.m_Y), w = double(saved.m_Width), h = double(saved.m_Height);
        // The size is cut to the screen before the position is worked out; a frame wider than the
        // screen could not be shifted to fit on both sides.
        if (w >= sw) w = sw;
        if (h >= sh) h = sh;
        auto intoOrigin = [&] {
            if (sx > x) x = sx;
            if (sy > y) y = sy;
        };
        intoOrigin();
        // Shifts the frame back by what sticks out on the far side. On a screen at 1920 that is
        // 1920 wide, x 3500 with width 800 reaches 1580 + 800 = 2380, so x becomes 3500 + 1920 -
        // 2380 = 3040 and the right edge lands on 3840.
        if (std::fabs(x - sx) + w > sw) x = x + sw - (std::fabs(x - sx) + w);
        if (std::fabs(y - sy) + h > sh) y = y + sh - (std::fabs(y - sy) + h);
        intoOrigin();
        AppBasePlacement p;
        p.frame = kvui::Rect(x, y, w, h);
        // Setting a frame of the size the window already has is no resize to wait for, so
        // placeFromSaved must queue the layout pass itself.
        p.forceLayout = w == current.width && h == current.height;
        // saveWindowPosition fills this flag from the full-screen style bit, so here it asks for
        // full screen.
        p.toggleFullScreen = saved.m_bMaximize;
        return p;
    }
    // No matching screen: the caller leaves the window where it is.
    return std::nullopt;
}

// A pure table from event code to the queue that carries it and the order in which the halves are
// told. A new event needs its line here, or relay drops it.
AppBaseRelay AppBaseWindowController::relayOf(int64_t code) {
    using Q = AppBaseRelayQueue;
    using H = AppBaseHalf;
    switch (code) {
    // The captured image goes to the operation half alone, as the live frames do.
    case KVT_EVENTTYPE_LIVEVIEW_IMAGE:
    case KVT_EVENTTYPE_IMAGECAPTURED:
        return {Q::Default, {H::Operation}};
    // The one event told to the operation half before the list.
    case KVT_EVENTTYPE_UPDATE: return {Q::Default, {H::Operation, H::List}};
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
    case KVT_EVENTTYPE_CAMERA_CONNECTED:
    case KVT_EVENTTYPE_PROPERTY_WRITTEN:
    case KVT_EVENTTYPE_BUFFER_CAPACITY:
        return {Q::Default, {H::List, H::Operation}};
    case KVT_EVENTTYPE_PRIORITY_MODE_RESTORED: return {Q::Default, {H::List}};
    case KVT_EVENTTYPE_SHOOT_START:
    case KVT_EVENTTYPE_SHOOT_END:
    case KVT_EVENTTYPE_SHOT_RETURNED:
    case KVT_EVENTTYPE_BULB_PRIORITY_CHANGED:
    case KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_START:
    case KVT_EVENTTYPE_FOCUSLIMITER_RELEASE_END:
    case KVT_EVENTTYPE_SAVE_FAILED:
    case KVT_EVENTTYPE_PRIORITY_PC_REQUEST:
    case KVT_EVENTTYPE_PRIORITY_PC_CHANGED:
    case KVT_EVENTTYPE_PRIORITY_CAMERA_REQUEST:
    case KVT_EVENTTYPE_CUSTOMWB_CANCEL:
    case KVT_EVENTTYPE_CONTROL_DISABLE:
    case KVT_EVENTTYPE_CONTROL_ENABLE:
        // These go through the window's own serial queue, so they are delivered one at a time in
        // the order they were queued, such as a shot's start before its end.
        return {Q::Serial, {H::List, H::Operation}};
    default:
        // The settings record read (104) has an empty handler; the cancellable release, the
        // finished shot, the unwritable folder, the deletion notices, the failed file open and
        // the rest have none.
        return {};
    }
}

kvui::Rect AppBaseWindowController::calcAfterTranslateRectTransrateSizeIsExpandable(const kvui::Rect* viewFrame,
                                                                                    kvui::Size translate, bool expandable,
                                                                                    bool hidden) {
    // Hiding moves a frame left by the list's width, showing moves it right again. An expandable
    // frame changes its width by the same amount, so its right edge stays put: with a list of 300,
    // a frame at x 320 and width 920 goes to x 20 and width 1220 when hidden, and back when shown.
    // A null frame counts as empty, and y is always set to 0.
    const kvui::Rect f = viewFrame ? *viewFrame : kvui::Rect();
    const double dx = hidden ? translate.width : -translate.width;
    const double width = expandable ? f.size.width - dx : f.size.width;
    return kvui::Rect(f.origin.x + dx, 0, width, f.size.height);
}

bool AppBaseWindowController::isFullScreenToggleKey(const kvui::Event& e) {
    // Control or Command alone is enough, and further modifiers do not prevent the match:
    // Control+Shift with this key toggles too.
    return e.keyCode == kKeyF && (e.modifierFlags & (kvui::ControlKeyMask | kvui::CommandKeyMask)) != 0;
}

// --- life ----------------------------------------------------------------------------------

std::shared_ptr<AppBaseWindowController> AppBaseWindowController::initWithWindowNibName(
    std::unique_ptr<AppBaseListHalf> list, std::unique_ptr<AppBaseOperationHalf> operation, CKVCamera* camera,
    TetherTaskUI* app, std::shared_ptr<CameraAccess> access) {
    std::shared_ptr<AppBaseWindowController> c(
        new AppBaseWindowController(std::move(list), std::move(operation), camera, app, std::move(access)));
    // Runs once the shared_ptr exists: buildWindow takes weak_from_this() for the button's action,
    // and in the constructor that would be empty and leave the button without effect.
    c->buildWindow();
    return c;
}

AppBaseWindowController::AppBaseWindowController(std::unique_ptr<AppBaseListHalf> list,
                                                 std::unique_ptr<AppBaseOperationHalf> operation, CKVCamera* camera,
                                                 TetherTaskUI* app, std::shared_ptr<CameraAccess> access)
    : kvCamera_(camera), access_(std::move(access)), app_(app), list_(std::move(list)), operation_(std::move(operation)) {}

// Runs f at once on the calling thread, or not at all when there is no camera or its use is
// refused. Callers therefore set their fallback values beforehand and must not count on f having
// run.
void AppBaseWindowController::withCamera(const std::function<void(CKVCamera*)>& f) {
    if (!kvCamera_) return;
    if (!access_) {
        f(kvCamera_);
        return;
    }
    // Held until the function returns, so the use covers the whole call of f.
    CameraAccess::Use use = access_->use();
    if (use) f(kvCamera_);
}

AppBaseWindowController::~AppBaseWindowController() {
    // A window freed without its close still lets go of the camera and the menus first.
    removeListener();
    // A relay hands on its hold of the window from inside its own task, so that task may still be
    // finishing when the last holder goes. The wait lets it end before relays_ is destroyed.
    drainRelays();
    // Compared with this, so that a delegate set by another window since then stays in place.
    if (app_ && app_->delegateTetherTask() == this) app_->setDelegateTetherTask(nullptr);
    if (window_) window_->setDelegate(nullptr);
    // The halves own their views: out of the window's tree before either goes.
    for (kvui::View* v : {list_ ? list_->view() : nullptr, operation_ ? operation_->view() : nullptr})
        if (v && v->superview()) v->detachFromSuperview();
    window_.reset();
    operation_.reset();
    list_.reset();
    // Null when windowDidLoad never ran; otherwise this gives back the reference that came with
    // the new in initializeControllrer.
    if (proControlPanel_) proControlPanel_->Release();
}

// Places three columns from left to right: the list, the separator strip and the operation half.
// The list and the strip together take kListWidth, and the operation half gets the rest. Either
// half may have no view, in which case its column stays empty.
void AppBaseWindowController::buildWindow() {
    window_ = std::make_unique<kvui::Window>(kNibContent);
    window_->setMinSize(kMinSize);
    kvui::View* content = window_->contentView();
    const double h = content->frame().size.height, w = content->frame().size.width;
    kvui::View* listView = list_->view();
    const double lw = listView ? listView->frame().size.width : SettingListViewController::kWidth;
    if (listView) {
        listView->setFrame(kvui::Rect(0, 0, lw, h));
        content->addSubview(listView);
    }
    verticalSeparator_ = new kvui::View(kvui::Rect(lw, 0, kListWidth - lw, h));
    // Centred in the strip and rounded down to whole units: with a content height of 800 the
    // button stands at floor((800 - 44) / 2) = 378.
    btnSeparator_ = new CButton(kvui::Rect(std::floor((kListWidth - lw - kButtonWidth) / 2), std::floor((h - kButtonHeight) / 2),
                                           kButtonWidth, kButtonHeight));
    btnSeparator_->setIdentifier("SeparatorButton");
    verticalSeparator_->addSubview(btnSeparator_);
    content->addSubview(verticalSeparator_);
    if (kvui::View* opView = operation_->view()) {
        opView->setFrame(kvui::Rect(kListWidth, 0, w - kListWidth, h));
        content->addSubview(opView);
    }
    // The button belongs to the window's view tree, which this object owns; a strong pointer in
    // its action would be a cycle and keep the controller alive for good.
    std::weak_ptr<AppBaseWindowController> weak = weak_from_this();
    btnSeparator_->setAction([weak](kvui::Control*) {
        if (auto self = weak.lock()) self->didPushHiddenButton();
    });
    notifityQue = kvp::makeSerialQueue(kRelayQueueLabel);
    // Set after the views are in place, since the delegate methods use the separator and both
    // halves without checking for them.
    window_->setDelegate(this);
    // The desktop has no menu bar of its own: the main window shows the main menu.
    window_->setShowsMenuBar(true);
    // The layout pass computes from frameSize_, so it needs a value before the first resize
    // arrives.
    frameSize_ = window_->frame().size;
}

void AppBaseWindowController::windowDidLoad() {
    // A second run would add the event callback again and lose the reference to the first geometry
    // record.
    if (loaded_) return;
    loaded_ = true;
    initializeControllrer();
}

void AppBaseWindowController::initializeControllrer() {
    // 1. The geometry: what the window shows now, then what was saved over it.
    proControlPanel_ = new KVTWinScreenControlPane();
    recordGeometry();
    proControlPanel_->RestoreProperty(kGeometryRegisterId);

    // 2. Placement on the screen it was saved on.
    placeFromSaved();

    // 3. The camera's events.
    withCamera([this](CKVCamera* camera) {
        // The context is a bare pointer that holds nothing, so the callback has to be removed
        // before this object goes; removeListener does that with the same key. Events can arrive
        // from here on, while the rest of the set-up is still running.
        camera->AddEventCallback(key(), &AppBaseWindowController::AppBaseWindowControllerCallback, this);
        listening_ = true;
    });

    // 4. The edition.
    bool professional = true;
    // Without a usable camera the value stays true, so the window takes the professional title and
    // registers for the menus.
    withCamera([&](CKVCamera* camera) { professional = camera->IsProfessional() != 0; });
    if (professional) {
        window_->setTitle(kvp::localizedString("PLUGIN_MANAGER_NAME_ZRM"));
        withCamera([this](CKVCamera* camera) {
            auto record = std::make_unique<_KORVLR_PROPERTY>();
            std::memset(record.get(), 0, sizeof(_KORVLR_PROPERTY));
            // A failed read leaves the registry as it was.
            if (camera->ReadProperty(record.get()) == 0) {
                // The copy takes sizeof entries bytes from the record, so kShortcutCount must not
                // exceed the entries that ShortcutInfo holds there.
                SHORTCUT_INFO entries[kShortcutCount];
                std::memcpy(entries, reinterpret_cast<const uint8_t*>(record.get()) + offsetof(_KORVLR_PROPERTY, ShortcutInfo),
                            sizeof entries);
                CShortcutKeyManager::GetInstance().SetEntries(entries);
                // The menus' keys follow, or keys left unsaved by the preferences would stay on
                // them and run nothing.
                if (app_) app_->updateMenuShortcutKey(record.get());
            }
        });
        // Outside the read of the record, so the menus get this window even when the shortcuts
        // could not be read.
        if (app_) app_->setDelegateTetherTask(this);
    } else {
        window_->setTitle(kvp::localizedString("PLUGIN_MANAGER_NAME"));
    }

    // 5. The dark appearance (the kit's dark palette) and the grey ground.
    window_->setDarkAppearance(true);
    kvui::View* content = window_->contentView();
    content->setWantsLayer(true);
    content->setLayerBackgroundColor(kContentGround);
    verticalSeparator_->setWantsLayer(true);
    verticalSeparator_->setLayerBackgroundColor(kvui::Color{255, 255, 255, 0});

    // 6, 7. The list tells this window of its sections; the poll list from both halves.
    list_->setSettingListVCdelegate(this);
    // Follows the registration of the delegate; from then on an opened or closed section rebuilds
    // the list through the same method.
    rebuildPollList();

    // 8. The queue of the common events was made with the window, before any event can come.

    // 9.
    list_->restorePropertys();
    operation_->restorePropertys();
    list_->stopProcessing(true);
    operation_->stopProcessing(true);

    // 10.
    initExpandSettingList();
    // Has to precede setSeparatorImages, which chooses the pictures by this flag.
    isHidden_ = false;
    setSeparatorImages();
    operation_->hideLiveView(false);
    isLiveResizeProcessing_ = false;
}

void AppBaseWindowController::placeFromSaved() {
    const kvui::Size before = window_->frame().size;
    std::vector<AppBaseScreenInfo> screens;
    for (const kvui::Screen& s : kvui::Screen::screens()) screens.push_back({s.frame(), s.screenNumber(), s.displayVendorNumber()});
    const std::optional<AppBasePlacement> p = placeWindow(*proControlPanel_, screens, before);
    if (!p) return;
    // Kept in step with the frame about to be set, because the pass queued below takes its width
    // from here.
    frameSize_ = p->frame.size;
    window_->setFrameDisplay(p->frame, true);
    if (p->forceLayout) {
        std::weak_ptr<AppBaseWindowController> weak = weak_from_this();
        // The trip through the global queue and back puts the layout behind the main-thread work
        // now running, so it starts after the set-up has returned. The window may have closed or
        // gone by then, hence both checks.
        kvp::globalQueue().async([weak] {
            kvp::mainQueue().async([weak] {
                auto self = weak.lock();
                if (!self || self->closed_) return;
                debugmsg("initializeControllrer - resizeProcess");
                self->resizeProcess();
            });
        });
    }
    // This flips the state rather than setting it, so it relies on a window that is not yet in
    // full screen.
    if (p->toggleFullScreen) window_->toggleFullScreen();
}

void AppBaseWindowController::initExpandSettingList() {
    std::weak_ptr<AppBaseWindowController> weak = weak_from_this();
    // Posted rather than called, so the list reloads after initializeControllrer has finished. The
    // weak pointer does not keep a closed window alive for it.
    kvp::mainQueue().async([weak] {
        auto self = weak.lock();
        if (self && !self->closed_) self->list_->reloadData();
    });
}

void AppBaseWindowController::setSeparatorImages() {
    // A hidden list gets the pictures for opening, a visible one those for closing. The button
    // does not follow isHidden_ by itself, so call this after each change of the flag.
    if (isHidden_)
        btnSeparator_->setButtonFileNamesEnterDownDisable("M_P_OPEN_N.png", "M_P_OPEN_H.png", "M_P_OPEN_S.png", std::nullopt);
    else
        btnSeparator_->setButtonFileNamesEnterDownDisable("M_P_CLOSE_N.png", "M_P_CLOSE_H.png", "M_P_CLOSE_S.png", std::nullopt);
}

// --- the relay -----------------------------------------------------------------------------

int64_t AppBaseWindowController::AppBaseWindowControllerCallback(uint64_t, int64_t code, void* context) {
    // Nothing thrown here may travel up into the camera code that raised the event; a failure is
    // logged and the answer is still 0.
    try {
        static_cast<AppBaseWindowController*>(context)->relay(code);
    } catch (const std::exception& e) {
        debugmsg("AppBaseWindowControllerCallback Exception:[%s]", e.what());
    } catch (...) {
        debugmsg("AppBaseWindowControllerCallback Exception:[%s]", "unknown");
    }
    return 0;
}

void AppBaseWindowController::relay(int64_t code) {
    // Runs on the thread that raised the event and does no more than choose the route and queue a
    // task; the halves are told later, from that task.
    const AppBaseRelay r = relayOf(code);
    if (r.queue == AppBaseRelayQueue::None) return;
    // The blocks hold the window; one that is going takes no more.
    std::shared_ptr<AppBaseWindowController> self = weak_from_this().lock();
    if (!self) return;
    CCameraData* image = nullptr;
    if (code == 102 && kvCamera_) {
        // The service holds it while it raises 102; ours lasts until the half was told.
        image = kvCamera_->GetCurrentImage();
        // This reference is matched by the Release at the end of the task. For other codes the
        // image stays null, and the operation half is passed that null.
        if (image) image->AddRef();
    }
    auto task = [self, code, image, order = r.order]() mutable {
        try {
            // One try covers both halves: if the first throws, the second is not told of this
            // event. The release of the image and the handover of the window stand after it and
            // still run.
            for (AppBaseHalf h : order) {
                if (h == AppBaseHalf::List) {
                    if (self->list_) self->list_->notifyEventUserParam(code, 0);
                } else if (self->operation_) {
                    self->operation_->notifyEventUserParam(code, image);
                }
            }
        } catch (const std::exception& e) {
            debugmsg("AppBaseWindowControllerCallback Exception:[%s]", e.what());
        } catch (...) {
            debugmsg("AppBaseWindowControllerCallback Exception:[%s]", "unknown");
        }
        if (image) image->Release();
        // This may be the window's last holder: a window goes on the main thread only, and not
        // inside a wait of its own views' code there.
        kvp::mainAsyncOutsideWaits([held = std::move(self)] {});
    };
    // Tasks on either queue are started through relays_, which is what lets drainRelays wait for
    // them all. The serial queue is dereferenced unchecked; buildWindow makes it before the
    // callback is registered.
    relays_.async(r.queue == AppBaseRelayQueue::Serial ? *notifityQue : kvp::globalQueue(kvp::QueuePriority::Default),
                  std::move(task));
}

// Must not be called from within a relay, such as from a half's event handler: the task would wait
// for its own end.
void AppBaseWindowController::drainRelays() { relays_.wait(); }

void AppBaseWindowController::stopRelaying() {
    // The listener goes first; in the other order an event could queue a new relay after the wait
    // had ended.
    removeListener();
    drainRelays();
}

void AppBaseWindowController::removeListener() {
    // The removal waits out a call of the callback in progress.
    if (!listening_.load()) return;
    withCamera([this](CKVCamera* camera) {
        // Closing and destruction both come here. The exchange lets one caller alone do the
        // removal, even if two pass the check above together.
        if (listening_.exchange(false)) camera->RemoveEventCallback(key());
    });
    // A retired camera object takes no more calls and raises no more events.
    listening_ = false;
}

// --- layout --------------------------------------------------------------------------------

void AppBaseWindowController::layOutPanes(kvui::Size size) {
    // The size differs in origin between the callers: resizeProcess works it out from the window's
    // frame, while the hide and show sequence passes the operation view's size after its
    // animation.
    operation_->setScreenControlPane(size);
    operation_->setShootControlPane(size);
    operation_->setScreenDisplayPane(size);
    operation_->setShootControlPane(size);
    operation_->setScreenDisplayPane(size);
    operation_->setShootControlPane(size);
    operation_->setScreenDisplayPane(size);
}

void AppBaseWindowController::resizeProcess() {
    // Paired with restoreRotation, which runs when the animation has ended; a path that leaves out
    // one of the two breaks the pair.
    operation_->backupRoatation();
    // The kit has no springs: the list and the separator follow the content's height here.
    const kvui::Size content = window_->contentView()->frame().size;
    kvui::View* listView = list_->view();
    if (listView) listView->setFrameSize({listView->frame().size.width, content.height});
    verticalSeparator_->setFrameSize({verticalSeparator_->frame().size.width, content.height});
    btnSeparator_->setFrameOrigin({btnSeparator_->frame().origin.x, std::floor((content.height - kButtonHeight) / 2)});
    // Starts from the width of the whole window and takes off the list column only while it is
    // shown. isHidden_ changes at the end of the hide animation, so until then a resize still
    // counts the column.
    const double paneWidth = frameSize_.width - (isHidden_ ? 0 : kListWidth) - kPaneInset;
    const double paneHeight = listView ? listView->frame().size.height : content.height;
    const kvui::Size pane{paneWidth, paneHeight};
    kvui::View* opView = operation_->view();
    std::weak_ptr<AppBaseWindowController> weak = weak_from_this();
    kvui::AnimationContext::runAnimationGroup(
        [&](kvui::AnimationContext& ctx) {
            ctx.setDuration(kLayoutSeconds);
            ctx.setTimingFunction(kvui::TimingFunction::Linear);
            if (opView) {
                const kvui::Rect f = opView->frame();
                // Keeps the view's left edge and stretches it to the right edge of the content,
                // which suits a shown and a hidden list alike: content 1240 wide and x at 320 give
                // a width of 920.
                opView->animator().setFrame(kvui::Rect(f.origin.x, 0, content.width - f.origin.x, paneHeight));
            }
            layOutPanes(pane);
        },
        [weak] {
            if (auto self = weak.lock()) self->operation_->restoreRotation();
        });
}

kvui::Size AppBaseWindowController::windowWillResizeToSize(kvui::Window*, kvui::Size proposed) {
    // The live view stays hidden while the size changes. The pass queued by windowDidResize shows
    // it again, or windowDidEndLiveResize after a drag.
    operation_->hideLiveView(true);
    frameSize_ = proposed;
    return proposed;
}

void AppBaseWindowController::windowDidResize(kvui::Window*) {
    frameSize_ = window_->frame().size;
    std::weak_ptr<AppBaseWindowController> weak = weak_from_this();
    // As in placeFromSaved, the layout runs in a later turn of the main thread. It reads
    // frameSize_ at that time, so several resizes in a row are laid out with the newest size.
    kvp::globalQueue().async([weak] {
        kvp::mainQueue().async([weak] {
            auto self = weak.lock();
            // isResizing_ drops a pass that comes in while another is still inside resizeProcess,
            // which would otherwise start a second layout within the first.
            if (!self || self->closed_ || self->isResizing_) return;
            self->isResizing_ = true;
            self->resizeProcess();
            self->isResizing_ = false;
            // During a drag the live view is left hidden between the passes, and
            // windowDidEndLiveResize brings it back.
            if (!self->isLiveResizeProcessing_) self->operation_->hideLiveView(false);
        });
    });
}

void AppBaseWindowController::windowWillStartLiveResize(kvui::Window*) { isLiveResizeProcessing_ = true; }

void AppBaseWindowController::windowDidEndLiveResize(kvui::Window*) {
    isLiveResizeProcessing_ = false;
    operation_->hideLiveView(false);
}

// --- hiding and showing the list -----------------------------------------------------------

void AppBaseWindowController::didPushHiddenButton() {
    operation_->backupRoatation();
    // Disabled until the animation's completion: a second press in between would start from
    // half-moved frames and turn isHidden_ over twice.
    btnSeparator_->setEnabled(false);
    kvui::View* listView = list_->view();
    kvui::View* opView = operation_->view();
    // The views are read here; the frames are worked out off the main thread.
    const std::optional<kvui::Rect> listFrame = listView ? std::optional<kvui::Rect>(listView->frame()) : std::nullopt;
    const std::optional<kvui::Rect> opFrame = opView ? std::optional<kvui::Rect>(opView->frame()) : std::nullopt;
    const kvui::Rect sepFrame = verticalSeparator_->frame();
    // Everything moves by the list's width, not by kListWidth, so the separator strip ends at the
    // left edge and its button stays within reach for showing the list again.
    const kvui::Size translate = listFrame ? listFrame->size : kvui::Size();
    // The state before the press: true means that the list is about to be shown. The copy keeps
    // the frames and the timing below in agreement.
    const bool hidden = isHidden_;
    std::shared_ptr<AppBaseWindowController> self = shared_from_this();
    kvp::globalQueue().async([self, listFrame, opFrame, sepFrame, translate, hidden] {
        const kvui::Rect toList =
            calcAfterTranslateRectTransrateSizeIsExpandable(listFrame ? &*listFrame : nullptr, translate, false, hidden);
        const kvui::Rect toSep = calcAfterTranslateRectTransrateSizeIsExpandable(&sepFrame, translate, false, hidden);
        const kvui::Rect toOp =
            calcAfterTranslateRectTransrateSizeIsExpandable(opFrame ? &*opFrame : nullptr, translate, true, hidden);
        kvp::mainQueue().async([self, toList, toSep, toOp, hidden] {
            // The window can be closed between the press and this block; its views are then left
            // alone.
            if (self->closed_) return;
            std::weak_ptr<AppBaseWindowController> weak = self;
            kvui::AnimationContext::runAnimationGroup(
                [&](kvui::AnimationContext& ctx) {
                    ctx.setDuration(kHideShowSeconds);
                    ctx.setTimingFunction(hidden ? kvui::TimingFunction::EaseOut : kvui::TimingFunction::EaseIn);
                    if (kvui::View* v = self->list_->view()) v->animator().setFrame(toList);
                    self->verticalSeparator_->animator().setFrame(toSep);
                    if (kvui::View* v = self->operation_->view()) v->animator().setFrame(toOp);
                },
                [weak] {
                    auto s = weak.lock();
                    if (!s || s->closed_) return;
                    // Turned over only now that the frames have arrived, and before the pictures
                    // are chosen from it.
                    s->isHidden_ = !s->isHidden_;
                    s->setSeparatorImages();
                    kvui::View* v = s->operation_->view();
                    // The panes are laid out once, in the final size, rather than during the
                    // movement.
                    s->layOutPanes(v ? v->frame().size : kvui::Size());
                    s->operation_->restoreRotation();
                    s->btnSeparator_->setEnabled(true);
                });
        });
    });
}

// --- keys ----------------------------------------------------------------------------------

void AppBaseWindowController::windowKeyDown(kvui::Window*, const kvui::Event& e) { keyDown(e); }

void AppBaseWindowController::keyDown(const kvui::Event& e) {
    // Other keys end here: nothing above the window controller takes them.
    if (isFullScreenToggleKey(e)) window_->toggleFullScreen();
}

// --- the poll list -------------------------------------------------------------------------

void AppBaseWindowController::rebuildPollList() {
    // Starts from an empty map each time, so the keys of a section that has been closed drop out
    // unless a half still names them. Both halves add to the same map.
    DeviceKeyMap keys;
    list_->GetReferenceCameraPropKeys(keys);
    operation_->GetReferenceCameraPropKeys(keys);
    withCamera([&](CKVCamera* camera) { camera->SetDeviceKeyMap(keys); });
}

void AppBaseWindowController::expandSettingControl(SettingListViewController*, KVTBase*) {
    // The reset comes before the new keys are set; closing a section rebuilds the keys without it.
    withCamera([](CKVCamera* camera) { camera->ResetServiceCameraCondition(); });
    rebuildPollList();
}

void AppBaseWindowController::contractSettingControl(SettingListViewController*, KVTBase*) { rebuildPollList(); }

// --- saving and closing --------------------------------------------------------------------

void AppBaseWindowController::savePropertys() {
    // Saves both halves and then the window's geometry; windowShouldClose calls it while the
    // halves have not yet been told to stop.
    list_->savePropertys();
    operation_->savePropertys();
    saveWindowPosition();
}

// The window's frame and the screen it stands on, into the geometry record.
void AppBaseWindowController::recordGeometry() {
    // Writes the same screen values that placeWindow compares for equality, so a change to one
    // needs the same change in the other. proControlPanel_ must exist; the callers see to that.
    const kvui::Rect f = window_->frame();
    const kvui::Screen screen = window_->screen();
    proControlPanel_->m_X = truncated(f.origin.x);
    proControlPanel_->m_Y = truncated(f.origin.y);
    proControlPanel_->m_Width = truncated(f.size.width);
    proControlPanel_->m_Height = truncated(f.size.height);
    proControlPanel_->m_Display_X = truncated(screen.frame().origin.x);
    proControlPanel_->m_Display_Y = truncated(screen.frame().origin.y);
    proControlPanel_->m_Display_Width = truncated(screen.frame().size.width);
    proControlPanel_->m_Display_Height = truncated(screen.frame().size.height);
    // The same narrowing to 32 bits as in placeWindow, so a large number wraps alike on both sides
    // and still matches.
    proControlPanel_->m_DisplayID = int32_t(screen.screenNumber());
    proControlPanel_->m_DisplayVenderNumber = int32_t(screen.displayVendorNumber());
}

void AppBaseWindowController::saveWindowPosition() {
    // Null when the window was built but never loaded; there is then no record to save.
    if (!proControlPanel_) return;
    proControlPanel_->m_bMaximize = (window_->styleMask() & kvui::WindowStyleMaskFullScreen) != 0;
    recordGeometry();
    proControlPanel_->SaveProperty(kGeometryRegisterId);
}

bool AppBaseWindowController::windowShouldClose(kvui::Window*) {
    // A repeated question gets the same answer without saving again or telling closeDelegate_
    // twice.
    if (closed_) return true;
    operation_->clearZoomAndHandTool();
    // Saving comes before the stop and exitProc, so the halves are asked for their settings while
    // still in working order.
    savePropertys();
    list_->stopProcessing(false);
    operation_->stopProcessing(false);
    list_->exitProc();
    if (app_ && app_->delegateTetherTask() == this) app_->setDelegateTetherTask(nullptr);
    removeListener();
    // Relays already on their way reach the halves before the window goes.
    drainRelays();
    // Makes the blocks still waiting on the main queue, such as a layout or a reload, return
    // without touching the views.
    closed_ = true;
    // Comes last, when the settings are saved and no relay is under way; nothing after it uses a
    // member.
    if (closeDelegate_) closeDelegate_->closeDiravedudProUI(true);
    return true;
}

// --- the menus' questions ------------------------------------------------------------------

std::vector<int64_t> AppBaseWindowController::delegateTetherTaskSupportZoomArray() {
    std::vector<int64_t> out;
    // Widens the half's 32-bit values to the 64-bit ones the menus take, in the same order.
    for (int32_t v : operation_->GetSupprotZoomValues()) out.push_back(v);
    return out;
}

bool AppBaseWindowController::delegateTetherTaskUpdateAreaMoveMenuState() { return operation_->IsAreaMoveAvailable(); }
