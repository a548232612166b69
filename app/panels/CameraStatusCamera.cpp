// The floating camera-status window with the camera: loading and release, the camera
// listener, the connection and its reads off the main thread, the thumbnail, dragging and the
// window's position per screen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "controls/cells.h"
#include "kvcamera/CameraData.h"
#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "kvcamera/KVTLogCaught.h"
#include "kvcontrollers/KVTWin.h"
#include "kvcontrollers/PropertyRegister.h"
#include "kvpanels/CameraStatus.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"
#include "kvui/animation.h"
#include "kvui/screen.h"

namespace {

// The cast drops the fraction toward zero: 12.9 gives 12 and -0.5 gives 0. Recording a screen's
// frame and matching it later both go through here, so the same frame compares equal.
int64_t truncated(double v) { return static_cast<int64_t>(v); }

// The window's own address is the listener key, so the destructor removes exactly the registration
// that windowDidLoad added.
uint64_t keyOf(const Zelvio_CameraStatus* self) { return reinterpret_cast<uint64_t>(self); }

}  // namespace

// ---- Loading and release

void Zelvio_CameraStatus::windowDidLoad() {
    kvui::assertMainThread("windowDidLoad");
    // A second call returns here, so the listener is not registered twice.
    if (loaded_) return;
    loaded_ = true;
    // The position is settled first: the scale below comes from the screen the window lies on, and
    // the window is ordered front only once it is in place.
    loadWindowPosition();
    window_->setOpaque(false);
    // The thumbnail is decoded for the pixels it covers on the window's screen.
    const double scale = std::max(1.0, window_->screen().backingScaleFactor());
    // Bounds 100 wide at scale 2 store 200. imageCaptured reads these two numbers instead of
    // asking the view, because it may run off the main thread.
    shared_->thumbWidth.store(int(imgCaptured_->bounds().size.width * scale));
    shared_->thumbHeight.store(int(imgCaptured_->bounds().size.height * scale));
    // The flag is set inside the call, so if no camera is handed over it stays false and the
    // destructor has nothing to remove.
    shared_->use([this](CKVCamera* c) {
        c->AddEventCallback(keyOf(this), &Zelvio_CameraStatus::ZVCameraStatusCallback, this);
        listening_ = true;
    });
    // The first read does not wait for a connected event, since the camera may have been connected
    // before the listener was added.
    connectCamera();
    window_->orderFront();
    window_->makeFirstResponder(nullptr);
}

Zelvio_CameraStatus::~Zelvio_CameraStatus() {
    // The listener first: a call in progress ends before anything of the window goes, and
    // nothing the camera threads queued runs after.
    if (listening_) shared_->use([this](CKVCamera* c) { c->RemoveEventCallback(keyOf(this)); });
    listening_ = false;
    // With the token gone, blocks still queued for the main thread fail their alive.lock() and
    // return before they touch the raw window pointer.
    alive_.reset();
    if (stdControlPanel_) stdControlPanel_->Release();
    stdControlPanel_ = nullptr;
    if (window_) {
        // The delegate is cut before orderOut, so nothing the window reports while leaving the
        // screen reaches an object that is being destroyed.
        window_->setDelegate(nullptr);
        window_->orderOut();
    }
    dicImageWB_.clear();
    aryImageSign_.clear();
    window_.reset();
}

// ---- The camera listener

int64_t Zelvio_CameraStatus::ZVCameraStatusCallback(uint64_t, int64_t event, void* context) {
    auto* self = static_cast<Zelvio_CameraStatus*>(context);
    if (!self) return 0;
    // Exceptions end in this function and are only logged: the caller is the camera's event
    // delivery, which gets 0 whatever happened.
    try {
        switch (event) {
            case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
                self->disconnectCamera();
                break;
            case KVT_EVENTTYPE_CAMERA_CONNECTED:
                self->connectCamera();
                break;
            case KVT_EVENTTYPE_IMAGECAPTURED:
                self->imageCaptured();
                break;
            case KVT_EVENTTYPE_BUFFER_CAPACITY: {
                std::weak_ptr<int> alive = self->alive_;
                kvp::mainQueue().sync([self, alive] {
                    if (alive.lock()) self->updateBufferStatus();
                });
                break;
            }
            default:
                break;
        }
    } catch (const std::exception& e) {
        kvp::systemLog("tethrix", "ZVCameraStatusCallback Exception:[%s]", e.what());
    } catch (...) {
        KVTLogCaught("ZVCameraStatusCallback Exception");
    }
    return 0;
}

// ---- The connection

void Zelvio_CameraStatus::connectCamera() {
    // Work off the main thread holds its own reference to the shared state, which may therefore
    // outlive the window. The window itself travels as a raw pointer and is used only on the main
    // queue, after the token is checked.
    std::shared_ptr<Shared> shared = shared_;
    std::weak_ptr<int> alive = alive_;
    // Off the main thread, as in a listener call, the reads run right here and the caller waits
    // for them.
    if (!kvp::isMainThread()) {
        connectOn(shared, alive, this);
        return;
    }
    // No camera call on the main thread.
    kvp::globalQueue().async([shared, alive, self = this] { connectOn(shared, alive, self); });
}

void Zelvio_CameraStatus::connectOn(const std::shared_ptr<Shared>& shared, std::weak_ptr<int> alive,
                                    Zelvio_CameraStatus* self) {
    QSDK_DeviceInformation info{};
    // Starting at -1 makes a camera call that never ran count as a failure, which leads to the
    // clearing branch below.
    int64_t got = -1, listType = 1;
    std::vector<int64_t> temperatures;
    shared->use([&](CKVCamera* c) {
        got = c->GetDeviceInfo(&info);
        if (got != 0) return;
        // The camera object describes and schedules only the names it polls, as every window
        // adds its own: the six this window shows join the list.
        DeviceKeyMap keys = c->GetDeviceKeyMap();
        keys.AddKeys({"ShutterSpeed", "Aperture", "Sensitivity", "ExposureBias", "WBMode", "WBColorTemp"}, false);
        c->SetDeviceKeyMap(keys);
        KVCAMERA_CONDITION condition;
        c->GetCameraCondition(condition, false, false);
        DeviceMap<DeviceCapInfo*> desc;
        int64_t err = 0;
        c->GetDevicePropDesc("WBColorTemp", desc, &err, 0);
        auto it = desc.find("WBColorTemp");
        // The list is copied while the camera is in use; with no description for the name it stays
        // empty, and tableFor gets an empty list.
        if (it != desc.end() && it->second) temperatures = it->second->m_ValueList;
        listType = c->GetWBModeListType();
    });
    if (got != 0) {
        kvp::mainQueue().async([alive, self] {
            if (alive.lock()) self->clearCameraStatus();
        });
        return;
    }
    {
        // The table is built before the lock is taken, so other users of the rows wait only for
        // the move. It is stored before readAndShow queues its block, so that block finds the new
        // rows.
        std::vector<ImageFileInfo> rows = tableFor(listType, true, temperatures);
        std::lock_guard<std::mutex> g(shared->lock);
        shared->rows = std::move(rows);
    }
    // The product field may fill its array with no terminating zero, so strnlen bounds the read.
    // The 16 extra bytes leave room for the format's own text, and snprintf cuts whatever is
    // longer.
    char name[sizeof info.product + 16];
    std::snprintf(name, sizeof name, kNameFormat, std::string(info.product, strnlen(info.product, sizeof info.product)).c_str());
    readAndShow(shared, std::move(alive), self, std::string(name));
}

void Zelvio_CameraStatus::updateCameraStatus() {
    std::shared_ptr<Shared> shared = shared_;
    std::weak_ptr<int> alive = alive_;
    if (!kvp::isMainThread()) {
        // With no name passed, the model label keeps the text that the last connection gave it.
        readAndShow(shared, alive, this, std::nullopt);
        return;
    }
    kvp::globalQueue().async([shared, alive, self = this] { readAndShow(shared, alive, self, std::nullopt); });
}

void Zelvio_CameraStatus::readAndShow(const std::shared_ptr<Shared>& shared, std::weak_ptr<int> alive,
                                      Zelvio_CameraStatus* self, std::optional<std::string> name) {
    ZVCameraStatusValues values;
    // The values are read in one camera call and then copied into the main-queue block, so drawing
    // them needs no camera access.
    shared->use([&](CKVCamera* c) { values = readValues(c); });
    kvp::mainQueue().async([alive, self, values, name = std::move(name)] {
        if (!alive.lock()) return;
        if (name) self->txtModelName_->setStringValue(*name);
        self->initWBImage();
        self->showCameraStatus(values);
    });
}

ZVCameraStatusValues Zelvio_CameraStatus::readValues(CKVCamera* camera) {
    static const char* const kNames[] = {"ShutterSpeed", "Aperture", "Sensitivity", "ExposureBias", "WBMode", "WBColorTemp"};
    DevicePropMap request;
    for (const char* n : kNames) request[n].SetEmpty();
    // All six names go out in one request, and the answers come back in the same map.
    camera->GetDeviceProp(request, false);
    // A missing name, a nonzero status or another type gives nullopt. An answer of 400 with status
    // 0 and type LONG gives 400; the same 400 with status 1 gives nullopt, so a failed read is not
    // mistaken for a value.
    auto value = [&](const char* n) -> std::optional<int64_t> {
        auto it = request.find(n);
        // A number the camera answered, nothing else.
        if (it == request.end() || it->second.m_Status != 0 || it->second.GetType() != DEVICEPROP_TYPE_LONG) return std::nullopt;
        return it->second.GetLong();
    };
    ZVCameraStatusValues v;
    v.shutterSpeed = value("ShutterSpeed");
    v.aperture = value("Aperture");
    v.sensitivity = value("Sensitivity");
    v.exposureBias = value("ExposureBias");
    v.wbMode = value("WBMode");
    v.wbColorTemp = value("WBColorTemp");
    return v;
}

void Zelvio_CameraStatus::disconnectCamera() {
    // The event may arrive on a camera thread, while the labels belong to the main one.
    onMain([this] { clearCameraStatus(); });
}

// ---- The thumbnail

void Zelvio_CameraStatus::imageCaptured() {
    kvui::Image image;
    bool announced = false, preview = false;
    const kvui::Size fit{double(shared_->thumbWidth.load()), double(shared_->thumbHeight.load())};
    shared_->use([&](CKVCamera* c) {
        // The sender holds the image while the event is delivered.
        CCameraData* data = c->GetCurrentImage();
        if (!data) return;
        // This reference spans the decode, which reads the picture's bytes directly; it is
        // released once the image has been made.
        data->AddRef();
        announced = true;
        preview = data->m_bPreview != 0;
        // A full-size picture is decoded at the thumbnail's size; one that does not decode
        // (a RAW file) shows nothing.
        if (!preview && data->GetData() && data->GetSize() > 0)
            image = kvui::Image::initWithData(data->GetData(), size_t(data->GetSize()), fit);
        data->Release();
    });
    if (!announced) return;
    onMain([this, image, preview] {
        // A preview leaves the shown thumbnail alone but still takes a new number below, so it
        // also restarts the time until clearing. A picture that did not decode passes an empty
        // image and so removes the earlier thumbnail.
        if (!preview) showThumbnail(image);
        lastDate_ = kvui::Clock::main().now();
        // Image 1 schedules a task carrying 1. If image 2 arrives before it runs, the counter is
        // 2, task 1 finds 1 != 2 and returns, and task 2 does the clearing.
        const uint64_t number = ++imageNumber_;
        std::weak_ptr<int> alive = alive_;
        kvui::Clock::main().schedule(kThumbnailSeconds, [this, alive, number] {
            if (alive.lock()) clearThumbnailImage(number);
        });
    });
}

void Zelvio_CameraStatus::clearThumbnailImage(uint64_t image) {
    kvui::assertMainThread("clearThumbnailImage");
    // Only the latest image's own task clears: a newer image keeps its thumbnail its full time.
    if (image != imageNumber_) return;
    showThumbnail({});
}

// ---- Dragging

void Zelvio_CameraStatus::mouseDown(const kvui::Event& e) { initialLocation_ = e.locationInWindow; }

void Zelvio_CameraStatus::mouseDragged(const kvui::Event& e) {
    const kvui::Rect frame = window_->frame();
    // Event positions are relative to the window, which moves along with the drag, so the offset
    // is added to the current origin. Pressed at x 10 and now at 14, the window moves 4 right, and
    // the pointer is at 10 in it again.
    kvui::Point origin{frame.origin.x + (e.locationInWindow.x - initialLocation_.x),
                       frame.origin.y + (e.locationInWindow.y - initialLocation_.y)};
    // Never above the top of the main screen's visible area; sideways anywhere.
    const kvui::Rect visible = kvui::Screen::mainScreen().visibleFrame();
    // With the visible top at 900 and a height of 200, an origin of 750 would reach 950, so it
    // becomes 700.
    if (origin.y + frame.size.height > visible.maxY()) origin.y = visible.maxY() - frame.size.height;
    window_->setFrameOrigin(origin);
}

// ---- The position per screen

void Zelvio_CameraStatus::recordGeometry() {
    // stdControlPanel_ must exist here; both callers see to that. The screen's full frame and its
    // two numbers are kept beside the window's frame, because loadWindowPosition recognises the
    // screen by them.
    const kvui::Rect f = window_->frame();
    const kvui::Screen screen = window_->screen();
    stdControlPanel_->m_X = truncated(f.origin.x);
    stdControlPanel_->m_Y = truncated(f.origin.y);
    stdControlPanel_->m_Width = truncated(f.size.width);
    stdControlPanel_->m_Height = truncated(f.size.height);
    stdControlPanel_->m_Display_X = truncated(screen.frame().origin.x);
    stdControlPanel_->m_Display_Y = truncated(screen.frame().origin.y);
    stdControlPanel_->m_Display_Width = truncated(screen.frame().size.width);
    stdControlPanel_->m_Display_Height = truncated(screen.frame().size.height);
    stdControlPanel_->m_DisplayID = int32_t(screen.screenNumber());
    stdControlPanel_->m_DisplayVenderNumber = int32_t(screen.displayVendorNumber());
}

void Zelvio_CameraStatus::loadWindowPosition() {
    // An existing pane means the position was already loaded, and the window stays where the user
    // has put it.
    if (stdControlPanel_) return;
    // Where the layout puts it: the top right of the main screen's visible area.
    const kvui::Rect visible = kvui::Screen::mainScreen().visibleFrame();
    window_->setFrameOrigin({visible.maxX() - kWidth - 24, visible.maxY() - kHeight - 24});
    stdControlPanel_ = new KVTWinPane();
    // The pane is filled from the default place first, so its fields hold a real frame and screen
    // before the stored ones are applied.
    recordGeometry();
    stdControlPanel_->RestoreProperty(KVT_WINDOW_SECTION);
    KVTWinPane& p = *stdControlPanel_;
    for (const kvui::Screen& s : kvui::Screen::screens()) {
        const kvui::Rect S = s.frame();
        // The screen must have the recorded place and size as well as the same numbers. After a
        // change of resolution nothing matches, and the window keeps its default place.
        if (truncated(S.origin.x) != p.m_Display_X || truncated(S.origin.y) != p.m_Display_Y ||
            truncated(S.size.width) != p.m_Display_Width || truncated(S.size.height) != p.m_Display_Height)
            continue;
        if (int32_t(s.screenNumber()) != p.m_DisplayID || int32_t(s.displayVendorNumber()) != p.m_DisplayVenderNumber) continue;
        const int64_t sx = truncated(S.origin.x), sy = truncated(S.origin.y);
        const int64_t sw = truncated(S.size.width), sh = truncated(S.size.height);
        // The size is limited to the screen before the position, so the shift below cannot push
        // the window past the left or bottom edge.
        p.m_Width = std::min(p.m_Width, sw);
        p.m_Height = std::min(p.m_Height, sh);
        p.m_X = std::max(p.m_X, sx);
        p.m_Y = std::max(p.m_Y, sy);
        // On a screen from 0 to 1440, a window 300 wide at 1300 is 160 over and moves to 1140. On
        // one starting at -1440, the same window at -200 is 100 over and moves to -300.
        const int64_t overX = std::abs(p.m_X - sx) + p.m_Width - sw;
        if (overX > 0) p.m_X -= overX;
        const int64_t overY = std::abs(p.m_Y - sy) + p.m_Height - sh;
        if (overY > 0) p.m_Y -= overY;
        p.m_X = std::max(p.m_X, sx);
        p.m_Y = std::max(p.m_Y, sy);
        window_->setFrameDisplay(kvui::Rect(double(p.m_X), double(p.m_Y), double(p.m_Width), double(p.m_Height)), true);
    }
}

void Zelvio_CameraStatus::saveWindowPosition() {
    if (!stdControlPanel_) return;
    // The geometry is read afresh, since dragging moves the window without updating the pane.
    recordGeometry();
    stdControlPanel_->SaveProperty(KVT_WINDOW_SECTION);
}
