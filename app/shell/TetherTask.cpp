/*
 * Runs the tether service process from start to quit. init() builds the host link, the camera
 * service and the sleep observers, and has to come before applicationDidFinishLaunching(), which
 * finds no service otherwise and ends the task with status 1. A successful launch keeps the
 * display awake, loads the camera's shortcut keys and hands the camera to the windows. The service
 * pointer is shared between threads under serviceLock_; execShutdown() and the destructor both
 * move it out under that lock and delete it after letting go, so whichever comes second finds
 * null.
 */
#include "kvshell/TetherTask.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "kvos/korvlr_util.h"
#include "kvplatform/bundle.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/ending.h"
#include "kvplatform/log.h"
#include "kvplatform/plist.h"
#include "kvplatform/runloop.h"
#include "kvplatform/uihook.h"
#include "kvsession/korvlr_record.h"
#include "kvshortcuts/ShortcutKeyManager.h"

namespace {

constexpr const char* kSystemVersionPlist = "/System/Library/CoreServices/SystemVersion.plist";

// Null until applicationDidFinishLaunching() publishes the task, and null again once that task is
// destroyed.
std::atomic<TetherTask*> gInstance{nullptr};

}  // namespace

TetherTask::TetherTask(int inputFd, int outputFd, Quit quit)
    : inputFd_(inputFd), outputFd_(outputFd), quit_(std::move(quit)) {}

// The observers go first because their handlers add to threads_: a note arriving after the swap
// below would leave a thread that nobody joins.
TetherTask::~TetherTask() {
    // The exchange clears the pointer only if it names this object. It needs a local copy because
    // a failed exchange overwrites its expected value.
    TetherTask* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
    if (sleepToken_) kvp::NotificationCenter::defaultCenter().removeObserverAndWait(sleepToken_);
    if (wakeToken_) kvp::NotificationCenter::defaultCenter().removeObserverAndWait(wakeToken_);
    sleepWatcher_.reset();
    std::unique_ptr<CImageCaptureTetherService> service;
    {
        std::lock_guard<std::mutex> g(serviceLock_);
        service = std::move(_tetherService);
    }
    deleteService(std::move(service));
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(threadsLock_);
        // Swapped out so that the joins run without threadsLock_; a task still running could
        // otherwise block on that lock while it is being waited for.
        threads.swap(threads_);
    }
    for (std::thread& t : threads) {
        // A thread cannot join itself, so if the destructor runs on one of these threads, that one
        // is detached.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    TetherHostLink::setProcessInstance(nullptr);
    link_.reset();
    caffeinateDisable();
}

TetherTask* TetherTask::instance() { return gInstance.load(); }

void TetherTask::init() {
    InitLogFile(kKorvLRTetherLog);
    if (auto main = kvp::Bundle::mainBundle())
        SetModulePath((main->resourcesPath() + "/KorvLR_Pro.bundle").c_str());
    checkOSVeriosnForCatalina();
    // The sender stands before the service's threads can send; the host's input is read only
    // once there is a service to hand it to.
    link_ = std::make_unique<TetherHostLink>(inputFd_, outputFd_, [this] { execShutdown(); }, kvp::RunLoop::main(),
                                             false);
    TetherHostLink::setProcessInstance(link_.get());
    {
        auto service = std::make_unique<CImageCaptureTetherService>();
        std::lock_guard<std::mutex> g(serviceLock_);
        _tetherService = std::move(service);
    }
    link_->setTetherService(_tetherService.get());
    link_->startReading();

    auto& center = kvp::NotificationCenter::defaultCenter();
    sleepToken_ = center.addObserver(kvp::kWillSleepNotification, nullptr, nullptr,
                                     [this](const kvp::Notification& n) { receiveSleepNote(true, n.name); });
    wakeToken_ = center.addObserver(kvp::kDidWakeNotification, nullptr, nullptr,
                                    [this](const kvp::Notification& n) { receiveSleepNote(false, n.name); });
    // Started last, when both observers are already registered to hear its notes.
    sleepWatcher_ = std::make_unique<kvp::SleepWatcher>();
    sleepWatcher_->start();
}

void TetherTask::applicationDidFinishLaunching() {
    gInstance.store(this);
    // The service stays while the launch uses its camera object: a shutdown that comes now
    // (the host's "shutdown" is read from the start) deletes it afterwards.
    std::unique_lock<std::mutex> g(serviceLock_);
    IKVTetherCamera* camera = nullptr;
    if (!_tetherService || !_tetherService->IsStarted()) {
        exitStatus_.store(1);
    } else {
        camera = _tetherService->Camera();
    }
    if (!camera) {
        // execShutdown() takes serviceLock_ itself and the mutex is not recursive, so keeping it
        // here would deadlock.
        g.unlock();
        execShutdown();
        return;
    }
    caffeinateEnable();
    auto record = std::make_unique<_KORVLR_PROPERTY>();
    std::memset(record.get(), 0, sizeof(_KORVLR_PROPERTY));
    // If the read fails, the shortcut manager keeps the entries it has and the windows get null in
    // place of the record. The record is freed when this method returns.
    const bool read = camera->ReadProperty(record.get()) == 0;
    if (read) {
        SHORTCUT_INFO entries[kShortcutCount];
        std::memcpy(entries, reinterpret_cast<const uint8_t*>(record.get()) + offsetof(_KORVLR_PROPERTY, ShortcutInfo),
                    sizeof entries);
        CShortcutKeyManager::GetInstance().SetEntries(entries);
    }
    // The menus take their titles, states and keys; no window opens.
    if (windows_) windows_->applicationDidFinishLaunching(camera, read ? record.get() : nullptr);
}

// Refuses as long as the service pointer is set; execShutdown() empties it before it queues the
// quit.
bool TetherTask::applicationShouldTerminate() {
    if (hasTetherService()) {
        kvp::systemLog("tethrix", "A quit while the tether service runs is refused; the host ends the task");
        return false;
    }
    return true;
}

bool TetherTask::hasTetherService() {
    std::lock_guard<std::mutex> g(serviceLock_);
    return _tetherService != nullptr;
}

// May be called more than once: a later call finds no service to delete and stops at quitQueued_,
// so quit_ is queued a single time.
void TetherTask::execShutdown() {
    debugmsg("execShutdown");
    kvp::beginProcessEnd();
    std::unique_ptr<CImageCaptureTetherService> service;
    {
        std::lock_guard<std::mutex> g(serviceLock_);
        service = std::move(_tetherService);
    }
    deleteService(std::move(service));
    if (link_ && link_->ownShutdownRequested()) {
        int none = 0;
        // Status 2 replaces only 0: a launch that failed with 1 and then sees a requested shutdown
        // still ends with 1.
        exitStatus_.compare_exchange_strong(none, 2);
    }
    if (quitQueued_.exchange(true)) return;
    // Events the service queued go out before the end.
    if (link_) link_->notfiyQue().sync([] {});
    const int status = exitStatus_.load();
    // Queued so that quit_ runs on the main thread whichever thread asked for the shutdown. The
    // block uses this task, which must still exist when the main queue reaches it.
    kvp::mainQueue().async([this, status] {
        if (quit_) quit_(status);
    });
}

// Expects a service already moved out of _tetherService, so hasTetherService() answers false
// during the teardown; null does nothing.
void TetherTask::deleteService(std::unique_ptr<CImageCaptureTetherService> service) {
    if (!service) return;
    // From here on no handler and no window uses the dying service or its camera object.
    if (link_) link_->setTetherService(nullptr);
    if (windows_) windows_->tetherServiceWillEnd();
    service.reset();
}

void TetherTask::shutdownForPlugin() {
    if (link_) link_->shutdownForPlugin();
}

// The thread starts at once, and its handle stays in threads_ until the destructor joins it.
void TetherTask::takeBackgroundThread(std::function<void()> work) {
    std::lock_guard<std::mutex> g(threadsLock_);
    threads_.emplace_back(std::move(work));
}

void TetherTask::receiveSleepNote(bool sleep, const std::string& name) {
    debugmsg(sleep ? "receiveSleepNote Start ! Notification from [%s]." : "receiveWakeupNote Start ! Notification from [%s].",
             name.c_str());
    // Done on a thread of its own because the work waits for serviceLock_, which a launch holds
    // while it reads the camera; the notification's sender is not held up by that.
    takeBackgroundThread([this, sleep] { sleep ? receiveSleepNotification() : receiveWakeupNotification(); });
    debugmsg(sleep ? "receiveSleepNote Finish !" : "receiveWakeupNote Finish !");
}

// The lock is held through the whole call, so a shutdown cannot delete the service midway. After a
// shutdown the pointer is null and the note is dropped.
void TetherTask::receiveSleepNotification() {
    std::lock_guard<std::mutex> g(serviceLock_);
    if (_tetherService) _tetherService->receiveNotification(true);
}

void TetherTask::receiveWakeupNotification() {
    std::lock_guard<std::mutex> g(serviceLock_);
    if (_tetherService) _tetherService->receiveNotification(false);
}

bool TetherTask::caffeinateEnable() {
    if (!assertion_) assertion_ = std::make_unique<kvp::DisplaySleepAssertion>();
    if (assertion_->take("tethrix", "Korvalux TetherService Wakeup")) {
        debugmsg("caffeinateEnable Success !");
        return true;
    }
    debugmsg("caffeinateEnable Failed !");
    return false;
}

bool TetherTask::caffeinateDisable() {
    // With no assertion ever made there is nothing to release, which counts as success.
    const bool ok = !assertion_ || assertion_->release();
    debugmsg(ok ? "caffeinateDisable Success !" : "caffeinateDisable Failed !");
    return ok;
}

void TetherTask::checkOSVeriosnForCatalina() {
    std::string version;
    // Only tests name another file: this platform has none at the system's path.
    const char* named = std::getenv(kSystemVersionVariable);
    // A variable that is set but empty counts as unset. The version stays empty if the file cannot
    // be read or ProductVersion is missing or not a string.
    if (auto list = kvp::readPlistFile(named && *named ? named : kSystemVersionPlist)) {
        if (const kvp::PlistValue* v = list->find("ProductVersion"))
            if (const std::string* s = v->get<std::string>()) version = *s;
    }
    debugmsg("OS Version [%s]", version.c_str());
    // Compares the whole version string, not a prefix. The warning needs windows_ to be set before
    // init() runs.
    if (version == kWarnedSystemVersion && windows_) windows_->runSystemVersionWarning();
}
