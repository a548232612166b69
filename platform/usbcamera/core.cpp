// The camera service's core: device browsers, the list of present devices, the worker that
// runs device requests one at a time, and delivery of every callback on the main run loop.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "core.h"
#include "kvplatform/log.h"
#include "kvplatform/runloop.h"

namespace kvp::usb {

using detail::BackendDevice;

// The strings are literals with static lifetime, so callers may keep the pointer and must not free
// it. A code without a case, including a new one added elsewhere, falls through to "unknown
// error".
const char* cameraErrorText(int error) {
    switch (error) {
    case kErrNone: return "no error";
    case kErrDeviceGone: return "the camera was disconnected";
    case kErrBusy: return "the camera is in use by another program";
    case kErrAccess: return "no permission to open the camera";
    case kErrIo: return "a USB transfer failed";
    case kErrTimeout: return "the camera did not answer in time";
    case kErrProtocol: return "the camera sent a malformed container";
    case kErrNotOpen: return "no session is open";
    case kErrRefused: return "the camera refused to open a session";
    case kErrStopped: return "the camera service stopped";
    case kErrStalled: return "the camera stalled a USB pipe";
    default: return "unknown error";
    }
}

// Two locks with separate jobs: delivery covers the delegate pointer and the calls made through
// it, jobMu covers only current. Because they are separate, deviceLeft can fetch the running job
// without waiting for a delegate callback to return.
struct CameraDevice::State {
    std::recursive_mutex delivery;  // held while a delegate is called
    CameraDeviceDelegate* delegate = nullptr;
    std::atomic<bool> sessionOpen{false};
    std::mutex jobMu;
    std::shared_ptr<struct Job> current;  // the request being run, if any
};

// One request of a device. It completes exactly once: by its own run, or by the device
// leaving (then the run's late result is dropped).
struct Job {
    std::shared_ptr<BackendDevice> device;
    std::function<void(BackendDevice&)> run;   // on the worker
    std::function<void(int error)> fail;       // posts a failed completion
    std::atomic<bool> done{false};
    // Whoever first swaps done from false to true owns the completion and gets true; later callers
    // get false and must not report anything. The exchange is atomic, so the worker and the thread
    // calling deviceLeft may race here and still only one of them wins.
    bool claim() { return !done.exchange(true); }
};

namespace {

void postMain(std::function<void()> task) { RunLoop::main().post(std::move(task)); }

// ---------------------------------------------------------------- worker

class Worker {
public:
    ~Worker() { stop(); }
    // The thread is created with the first job, not with the Worker. The new loop blocks on mu_
    // until this function releases it, and then finds the job already queued.
    void submit(std::shared_ptr<Job> job) {
        std::lock_guard<std::mutex> l(mu_);
        queue_.push_back(std::move(job));
        if (!thread_.joinable()) {
            stopping_ = false;
            thread_ = std::thread([this] { loop(); });
        }
        cv_.notify_one();
    }
    // Jobs still queued complete with kErrStopped.
    void stop() {
        std::unique_lock<std::mutex> l(mu_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        cv_.notify_one();
        // Moving the handle out under the lock leaves thread_ not joinable, so a second stop()
        // returns at once. The join must happen without mu_, because loop() needs that lock to
        // drain the queue and exit.
        std::thread t = std::move(thread_);
        l.unlock();
        t.join();
    }

private:
    void loop() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> l(mu_);
                // Testing both conditions in the predicate covers spurious wakeups and also a
                // notify sent before the wait began.
                cv_.wait(l, [&] { return stopping_ || !queue_.empty(); });
                // The exit test is an empty queue, not stopping_ itself, so stopping drains first:
                // with three jobs queued, the loop pops and fails three times, then returns. No
                // request is left without a completion.
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
                if (stopping_) {
                    l.unlock();
                    if (job->claim()) job->fail(kErrStopped);
                    continue;
                }
            }
            runJob(job);
        }
    }
    // One thread serves every device, so a slow request on one camera delays those queued for the
    // others. A device that left while its job was queued is caught here, and the backend is not
    // called for it.
    static void runJob(const std::shared_ptr<Job>& job) {
        BackendDevice& dev = *job->device;
        if (dev.isGone()) {
            if (job->claim()) job->fail(kErrDeviceGone);
            return;
        }
        {
            std::lock_guard<std::mutex> l(dev.state().jobMu);
            // Publishing the job lets deviceLeft complete it while run is still blocked in a
            // transfer. jobMu is released before run; held across it, deviceLeft would have to
            // wait for the transfer to end.
            dev.state().current = job;
        }
        job->run(dev);
        std::lock_guard<std::mutex> l(dev.state().jobMu);
        dev.state().current.reset();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::thread thread_;
    bool stopping_ = false;
};

Worker& worker() {
    static Worker w;
    return w;
}

// ---------------------------------------------------------------- settings

std::atomic<int> g_libusbSetting{-1};  // -1: not set, read the environment
// The type is wider than a vendor id so that the unset mark lies outside the 16-bit range; every
// id from 0 to 0xFFFF can then be set explicitly.
std::atomic<uint32_t> g_makerVendor{0x10000};  // above 0xFFFF: not set

}  // namespace

// ---------------------------------------------------------------- registry and browsers

struct DeviceBrowser::Impl {
    std::recursive_mutex delivery;
    DeviceBrowserDelegate* delegate = nullptr;
    DeviceBrowser* owner = nullptr;
    bool started = false;  // guarded by delivery
    // Set by the task that start() posts and cleared by stop(). Until it is set, arrivals skip
    // this browser, which gets those devices from the list in that task instead and so does not
    // hear of them twice.
    bool live = false;     // has reported the devices present; set on the main run loop
    uint32_t mask = 0;
};

namespace {

// Main-thread state: the devices present and the started browsers.
struct Registry {
    std::mutex mu;  // guards both lists; callbacks are made without it
    std::vector<std::shared_ptr<BackendDevice>> devices;
    std::vector<std::shared_ptr<DeviceBrowser::Impl>> browsers;
    int running = 0;  // started browsers
    bool libusbRunning = false;
};

Registry& registry() {
    static Registry* r = new Registry;  // never freed: posted tasks may outlive static destruction
    return *r;
}

// Returns a copy, so the caller can walk it without holding the registry lock, and a callback may
// start or stop browsers without disturbing the walk. The shared pointers keep each Impl alive
// meanwhile.
std::vector<std::shared_ptr<DeviceBrowser::Impl>> startedBrowsers() {
    std::lock_guard<std::mutex> l(registry().mu);
    return registry().browsers;
}

template <class F>
void eachBrowser(F&& f) {
    for (auto& b : startedBrowsers()) {
        std::lock_guard<std::recursive_mutex> d(b->delivery);
        // Checked again under the delivery lock, since a browser in the copied list may have been
        // stopped after the copy was made, perhaps by the callback of an earlier browser.
        if (b->started && b->live && b->delegate && b->owner) f(*b);
    }
}

void startService() {
    bool startLibusb = false;
    {
        std::lock_guard<std::mutex> l(registry().mu);
        // Only the step from 0 to 1 running browsers consults the setting, so switching the
        // backend on or off has no effect while some browser is running; it counts at the next
        // start from zero.
        if (registry().running++ == 0 && libusbBackendEnabled()) startLibusb = true;
    }
    if (startLibusb) {
        // Called without the registry lock, so a slow backend start does not hold up threads that
        // need the lists. The result is stored because stopService stops the backend only if its
        // start succeeded.
        bool ok = detail::kLibusbBackend.start();
        std::lock_guard<std::mutex> l(registry().mu);
        registry().libusbRunning = ok;
    }
}

void stopService() {
    bool stopLibusb = false;
    {
        std::lock_guard<std::mutex> l(registry().mu);
        // With two browsers running, the first stop lowers the count to 1 and returns here; the
        // second lowers it to 0 and goes on to the backend. The test for zero keeps the count from
        // going negative.
        if (registry().running == 0 || --registry().running > 0) return;
        stopLibusb = registry().libusbRunning;
        registry().libusbRunning = false;
    }
    if (stopLibusb) detail::kLibusbBackend.stop();
}

}  // namespace

DeviceBrowser::DeviceBrowser() : impl_(std::make_shared<Impl>()) {}

DeviceBrowser::~DeviceBrowser() { stop(); }

uint32_t DeviceBrowser::browsedDeviceTypeMask() const { return impl_->mask; }
void DeviceBrowser::setBrowsedDeviceTypeMask(uint32_t mask) { impl_->mask = mask; }

// Waits for a callback in progress on another thread, so once this returns the previous delegate
// is no longer called through this browser. The mutex is recursive, so a delegate may also call
// this from within its own callback.
void DeviceBrowser::setDelegate(DeviceBrowserDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> d(impl_->delivery);
    impl_->delegate = delegate;
}

void DeviceBrowser::start() {
    {
        std::lock_guard<std::recursive_mutex> d(impl_->delivery);
        if (impl_->started) return;
        impl_->started = true;
        impl_->owner = this;
    }
    {
        std::lock_guard<std::mutex> l(registry().mu);
        registry().browsers.push_back(impl_);
    }
    startService();
    // Report every device present; arrivals are posted after this and so come later.
    std::shared_ptr<Impl> self = impl_;
    postMain([self] {
        std::vector<std::shared_ptr<BackendDevice>> devices;
        {
            std::lock_guard<std::mutex> l(registry().mu);
            devices = registry().devices;
        }
        std::lock_guard<std::recursive_mutex> d(self->delivery);
        // Stopping and restarting before the main loop gets here leaves two such tasks queued. The
        // first sets live and reports the devices; the second returns on this test.
        if (!self->started || self->live) return;
        self->live = true;
        if (!self->delegate || !self->owner) return;
        for (size_t i = 0; i < devices.size(); ++i) {
            std::shared_ptr<CameraDevice> dev = devices[i];
            // The last argument tells the delegate that more devices follow: with three present it
            // is true, true, false. With none present the loop is skipped and only the
            // enumeration-finished call is made.
            self->delegate->deviceBrowserDidAddDevice(*self->owner, dev, i + 1 < devices.size());
        }
        self->delegate->deviceBrowserDidEnumerateLocalDevices(*self->owner);
    });
}

// Clearing the fields under the delivery lock waits out a callback running on another thread, and
// tasks already posted then see started false. The owner is cleared because the Impl can outlive
// the browser. The destructor calls this too, and a repeated call returns early.
void DeviceBrowser::stop() {
    {
        std::lock_guard<std::recursive_mutex> d(impl_->delivery);
        if (!impl_->started) return;
        impl_->started = false;
        impl_->live = false;
        impl_->owner = nullptr;
    }
    {
        std::lock_guard<std::mutex> l(registry().mu);
        auto& v = registry().browsers;
        v.erase(std::remove_if(v.begin(), v.end(), [&](auto& b) { return b.get() == impl_.get(); }), v.end());
    }
    stopService();
}

// ---------------------------------------------------------------- camera devices

CameraDevice::CameraDevice() : state_(std::make_unique<State>()) {}
CameraDevice::~CameraDevice() = default;

void CameraDevice::setDelegate(CameraDeviceDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> d(state_->delivery);
    state_->delegate = delegate;
}

CameraDeviceDelegate* CameraDevice::delegate() const {
    std::lock_guard<std::recursive_mutex> d(state_->delivery);
    return state_->delegate;
}

bool CameraDevice::hasOpenSession() const { return state_->sessionOpen.load(); }

namespace {

// Every device is made by a backend with make_shared.
std::shared_ptr<BackendDevice> sharedOf(CameraDevice* dev) {
    return std::static_pointer_cast<BackendDevice>(dev->shared_from_this());
}

template <class F>
void withDelegate(BackendDevice& dev, F&& f) {
    std::lock_guard<std::recursive_mutex> d(dev.state().delivery);
    if (dev.state().delegate) f(*dev.state().delegate);
}

// Opening and closing share one path. Each outcome, including an immediate failure for a device
// already gone, reaches the delegate through a posted task, so the delegate is not called from
// inside the request itself.
void submitSessionJob(CameraDevice* self, bool open, uint32_t waitMs) {
    auto dev = sharedOf(self);
    auto deliver = [open](std::shared_ptr<BackendDevice> d, int err) {
        postMain([d, err, open] {
            withDelegate(*d, [&](CameraDeviceDelegate& del) {
                if (open) del.deviceDidOpenSessionWithError(*d, err);
                else del.deviceDidCloseSessionWithError(*d, err);
            });
        });
    };
    if (dev->isGone()) {
        deliver(dev, kErrDeviceGone);
        return;
    }
    auto job = std::make_shared<Job>();
    job->device = dev;
    // The run function is stored in the job, so capturing a shared_ptr to that job would form a
    // cycle and leak both. The worker holds the job while it runs, so lock() succeeds there.
    std::weak_ptr<Job> weak = job;
    job->fail = [dev, deliver](int err) { deliver(dev, err); };
    job->run = [weak, open, deliver, waitMs](BackendDevice& d) {
        int err = open ? d.openSync(waitMs) : d.closeSync();
        auto j = weak.lock();
        // Claiming comes before touching sessionOpen: when deviceLeft has already completed the
        // request, a late successful open must not mark the session open again.
        if (!j || !j->claim()) return;
        if (open && err == kErrNone) d.state().sessionOpen = true;
        // A close ends the session on this side whatever closeSync returned; the error is still
        // passed to the delegate.
        if (!open) d.state().sessionOpen = false;
        deliver(j->device, err);
    };
    worker().submit(job);
}

}  // namespace

void CameraDevice::requestOpenSession(uint32_t waitMs) { submitSessionJob(this, true, waitMs); }
void CameraDevice::requestCloseSession() { submitSessionJob(this, false, 0); }

void CameraDevice::requestSendPTPCommand(const Bytes& command, const Bytes& outData, PTPCompletion completion,
                                         uint32_t waitMs) {
    // The failure path and the run path both need the completion, so they share one object;
    // Job::claim decides which of them calls it.
    auto done = std::make_shared<PTPCompletion>(std::move(completion));
    auto dev = sharedOf(this);
    // Command and data are captured by value because the caller's references may be gone by the
    // time the worker or the main loop uses them. On failure, the completion gets null for both
    // data and response.
    auto failNow = [command, done](int err) {
        postMain([command, done, err] { (*done)(command, nullptr, nullptr, err); });
    };
    if (dev->isGone()) {
        failNow(kErrDeviceGone);
        return;
    }
    auto job = std::make_shared<Job>();
    job->device = dev;
    job->fail = failNow;
    std::weak_ptr<Job> weak = job;
    job->run = [weak, command, outData, done, waitMs](BackendDevice& d) {
        BackendDevice::Result r = d.transactSync(command, outData, waitMs);
        auto j = weak.lock();
        if (!j || !j->claim()) return;
        // The result moves to the heap so that the posted task can own it. The pointers handed to
        // the completion point into it and are valid only during that call; a completion that
        // needs the bytes later must copy them.
        auto res = std::make_shared<BackendDevice::Result>(std::move(r));
        postMain([command, done, res] {
            (*done)(command, res->hasData ? &res->data : nullptr, res->hasResponse ? &res->response : nullptr,
                    res->error);
        });
    };
    worker().submit(job);
}

// ---------------------------------------------------------------- reports from backends

namespace detail {

void deviceArrived(const std::shared_ptr<BackendDevice>& device) {
    postMain([device] {
        // A device that left before this task ran is never listed, and the removal task then finds
        // nothing to remove, so browsers hear neither an arrival nor a removal.
        if (device->isGone()) return;
        {
            std::lock_guard<std::mutex> l(registry().mu);
            auto& v = registry().devices;
            // A second report of the same object is ignored; identity is the pointer, so a new
            // object for the same camera counts as another device.
            if (std::find(v.begin(), v.end(), device) != v.end()) return;
            v.push_back(device);
        }
        std::shared_ptr<CameraDevice> dev = device;
        eachBrowser([&](DeviceBrowser::Impl& b) { b.delegate->deviceBrowserDidAddDevice(*b.owner, dev, false); });
    });
}

void deviceLeft(const std::shared_ptr<BackendDevice>& device) {
    // Setting the flag first makes queued jobs fail when the worker reaches them and new requests
    // fail at once. The exchange also makes a repeated report a no-op, so left() runs once per
    // device.
    if (device->gone_.exchange(true)) return;
    device->state().sessionOpen = false;
    // A request in progress completes now; its own late result is dropped.
    std::shared_ptr<Job> job;
    {
        std::lock_guard<std::mutex> l(device->state().jobMu);
        job = device->state().current;
    }
    // Reports the loss without waiting for the blocked transfer to return. If the run claimed
    // first, its own result stands and nothing is posted here.
    if (job && job->claim()) job->fail(kErrDeviceGone);
    device->left();
    postMain([device] {
        bool listed = false;
        {
            std::lock_guard<std::mutex> l(registry().mu);
            auto& v = registry().devices;
            auto it = std::find(v.begin(), v.end(), device);
            listed = it != v.end();
            if (listed) v.erase(it);
        }
        if (!listed) return;
        std::shared_ptr<CameraDevice> dev = device;
        eachBrowser([&](DeviceBrowser::Impl& b) { b.delegate->deviceBrowserDidRemoveDevice(*b.owner, dev, false); });
    });
}

void eventArrived(const std::shared_ptr<BackendDevice>& device, Bytes eventContainer) {
    auto ev = std::make_shared<Bytes>(std::move(eventContainer));
    postMain([device, ev] {
        // Tested at delivery, not at arrival: an event still waiting in the main loop when the
        // session closes or the device leaves is dropped.
        if (device->isGone() || !device->hasOpenSession()) return;
        withDelegate(*device, [&](CameraDeviceDelegate& del) { del.cameraDeviceDidReceivePTPEvent(*device, *ev); });
    });
}

// The length field counts the header too: a 4-byte payload gives 16, stored as 10 00 00 00, and
// code 0x1002 is stored as 02 10. With n of 0 the payload is not read and may be null.
Bytes makeContainer(uint16_t type, uint16_t code, uint32_t transaction, const uint8_t* payload, size_t n) {
    Bytes b(kContainerHeader + n);
    putLE32(b.data(), uint32_t(b.size()));
    putLE16(b.data() + 4, type);
    putLE16(b.data() + 6, code);
    putLE32(b.data() + 8, transaction);
    if (n) std::memcpy(b.data() + kContainerHeader, payload, n);
    return b;
}

}  // namespace detail

// ---------------------------------------------------------------- settings

void setLibusbBackendEnabled(bool enabled) { g_libusbSetting = enabled ? 1 : 0; }

// A value set by the program wins over the environment. There, only the exact text "0" disables
// the backend; an unset variable, "00" or "false" leaves it enabled.
bool libusbBackendEnabled() {
    int s = g_libusbSetting.load();
    if (s >= 0) return s == 1;
    const char* e = std::getenv("KVP_USB_LIBUSB");
    return !(e && std::strcmp(e, "0") == 0);
}

void setMakerVendorId(uint16_t vendorId) { g_makerVendor = vendorId; }

uint16_t makerVendorId() {
    uint32_t v = g_makerVendor.load();
    if (v <= 0xFFFF) return uint16_t(v);
    if (const char* e = std::getenv("KVP_USB_MAKER_VENDOR_ID")) {
        char* end = nullptr;
        unsigned long x = std::strtoul(e, &end, 16);
        // The whole text must parse as hex: "1a2b" gives 0x1A2B, "12G" fails because parsing stops
        // at G, and "10000" is one above the range. A rejected value is logged on each call, as
        // nothing is cached, and the placeholder id is returned.
        if (end && end != e && *end == 0 && x <= 0xFFFF) return uint16_t(x);
        systemLog("usbcamera", "KVP_USB_MAKER_VENDOR_ID is not a 16-bit hex number: ignored");
    }
    return kPlaceholderMakerVendorId;
}

}  // namespace kvp::usb
