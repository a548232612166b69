#pragma once
// The application delegate of the headless tether task: creates the host link and the tether
// service, keeps the display awake, follows sleep and wake, and ends the process on one of
// three roads (the host's "shutdown", the end of its input, the service's own request) or
// after a failed start.
//
// Exit status: 0 after "shutdown" or the end of input, 1 after a failed start, 2 after the
// service's own shutdown. Roads that meet delete the service once: whoever takes the pointer
// first. The quit itself runs on the main thread, after every queued event was written.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvplatform/notify.h"
#include "kvplatform/power.h"
#include "kvshell/TetherTaskWindows.h"
#include "kvtether/TetherHostLink.h"
#include "kvtether/TetherService.h"

class TetherTask {
public:
    // Ends the main loop with the exit status; called on the main thread.
    using Quit = std::function<void(int status)>;

    // Host input and output descriptors (kept open by the caller).
    TetherTask(int inputFd, int outputFd, Quit quit);
    ~TetherTask();
    TetherTask(const TetherTask&) = delete;
    TetherTask& operator=(const TetherTask&) = delete;

    static TetherTask* instance();

    // The system version the start warns of, and the test-only variable that names the
    // version file in place of the system's.
    static constexpr const char* kWarnedSystemVersion = "10.15.2";
    static constexpr const char* kSystemVersionVariable = "TETHRIX_TEST_SYSTEM_VERSION_PLIST";

    // The windows' side (not owned; it outlives the task). Set before init; none runs headless.
    void setWindows(TetherTaskWindows* windows) { windows_ = windows; }

    // Creates the members (on the main thread): the log, the module path, the version check,
    // the sender, the service, then the reading of the host's input.
    void init();
    // Completes the start, or shuts down at once after a failed one.
    void applicationDidFinishLaunching();
    // A quit asked by the user or the system: only once the service is gone.
    bool applicationShouldTerminate();
    // Any thread; see the roads above.
    void execShutdown();
    // The service's own way to end (it could not save an image): exit status 2.
    void shutdownForPlugin();

    void receiveSleepNotification();
    void receiveWakeupNotification();
    bool caffeinateEnable();
    bool caffeinateDisable();
    void checkOSVeriosnForCatalina();

    bool hasTetherService();
    TetherHostLink* hostLink() { return link_.get(); }

private:
    void receiveSleepNote(bool sleep, const std::string& name);
    void takeBackgroundThread(std::function<void()> work);
    // Deletes the service taken out of the member; the windows let go of its camera first.
    void deleteService(std::unique_ptr<CImageCaptureTetherService> service);

    const int inputFd_;
    const int outputFd_;
    Quit quit_;
    TetherTaskWindows* windows_ = nullptr;
    std::mutex serviceLock_;
    std::unique_ptr<CImageCaptureTetherService> _tetherService;
    std::unique_ptr<TetherHostLink> link_;
    std::unique_ptr<kvp::DisplaySleepAssertion> assertion_;
    std::unique_ptr<kvp::SleepWatcher> sleepWatcher_;
    std::atomic<int> exitStatus_{0};
    std::atomic<bool> quitQueued_{false};
    kvp::NotificationCenter::Token sleepToken_ = 0;
    kvp::NotificationCenter::Token wakeToken_ = 0;
    std::mutex threadsLock_;
    std::vector<std::thread> threads_;
};
