#pragma once
// A recording fake of the camera as the tether service sees it: a class of the service's camera
// interface, answered from a script and written to a journal, with session interfaces of its
// own that it holds from its construction to its end, as the camera object does.
#include <condition_variable>
#include <optional>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvcamera/KVCameraCondition.h"
#include "kvcamera/KVTetherCamera.h"
#include "qsdk/QSDK.h"

namespace fakecamera {

// An image waiting in the camera.
struct FakeImage {
    std::string bytes;
    bool raw = false;
    std::string proposed;  // "%08d.RKV" or "%08d.JPG"
    std::string card;      // the card's file name, or empty
    std::string date = "2026:12:17 10:00:00";
    bool frame = false;
};

struct Script {
    bool loadSDK = true;
    bool initOk = true;
    int64_t initFailure = KORVLR_ERR_LOCKED;  // Init's answer when it fails
    bool connected = false;
    QSDK_DeviceInformation info{};
    // The next this many GetDeviceInfo calls fail with -1, after deviceInfoSucceeding more that
    // succeed; only the calls of deviceInfoThread count where it is set (the reading thread asks
    // too, at its own pace).
    int deviceInfoFailures = 0;
    int deviceInfoSucceeding = 0;
    std::thread::id deviceInfoThread{};
    bool deviceInfoAlwaysFails = false;
    bool pell1 = false;
    bool supportMode = true;
    bool supportReleaseEx = true;
    long mode = 1;
    int64_t modeResult = 0;
    long driveMode = 1;
    KVCAMERA_CONDITION condition{};
    int32_t conditionResult = 0;
    // What a cached read answers when another reader's fresh read stored a state of its own;
    // the next fresh read stores the condition over it.
    std::optional<KVCAMERA_CONDITION> storedByOthers;
    bool pollStop = false;
    int64_t zoom = 1;
    int64_t zoomResult = 0;
    uint32_t shootMode = 0;
    bool liveView = false;
    int64_t stopLiveViewResult = 0;
    std::string defaultFolder;
    int64_t readPropertyResult = 0;
    bool professional = true;
    std::deque<FakeImage> images;
    int64_t noImageResult = -1;  // CheckNewImage's answer when none waits
    bool transferRAW = true;
    bool transferJPEG = true;
    bool storageSave = false;
    std::string storagePath;
    std::string documentsFolder;
    std::string embeddedJpeg;  // what GetRawInJpeg gives
    // Shooting.
    bool canShoot = true;
    bool bulb = false;
    bool canCancel = false;
    bool dummyShoot = false;
    bool restartLiveView = false;
    bool prioritySwitching = true;
    int64_t priority = 2;               // what GetAppCameraPriorityMode answers
    std::deque<int64_t> priorityResults;  // SetAppCameraPriorityMode's answers in turn, then 0
    std::deque<int64_t> releaseResults;   // the releases' answers in turn, then 0
    long shotFrames = 0;                  // the dispatcher's buffer capacity
    std::string preview;                  // ReadPreview's image; none when empty
};

// The script and journal, under one lock; reset with Reset().
class Fake {
public:
    static Fake& get();
    void Reset();
    template <class F>
    void Edit(F f) {
        std::lock_guard<std::mutex> g(m);
        f(script);
    }
    Script Read() {
        std::lock_guard<std::mutex> g(m);
        return script;
    }
    void Record(const std::string& call);
    std::vector<std::string> Journal();
    void ClearJournal();
    // Calls in the journal that begin with the prefix.
    size_t Count(const std::string& prefix);
    std::vector<int64_t> Events();
    // While held, every release waits before it answers.
    void HoldReleases(bool hold);
    void WaitWhileReleasesHeld();

    std::mutex m;
    Script script;
    std::vector<std::string> journal;
    std::vector<int64_t> events;
    int liveInterfaces = 0;
    std::condition_variable released;
    bool holdReleases = false;
    // Called with each event the service raises, outside the lock. The service's own threads
    // raise events too: the hook is set and called under a lock of its own, so that once
    // SetOnEvent returns no call of the hook before is still running.
    void SetOnEvent(std::function<void(int64_t)> hook);
    void CallOnEvent(int64_t event);
    std::mutex hookM;
    std::function<void(int64_t)> onEvent;
};

// What the service is made with to run over the fake.
KVTetherCameraMaker Maker();

// A device record with these texts.
QSDK_DeviceInformation Device(const char* vendor, const char* product, const char* serial, const char* kind);
// Fills a condition with these values and zeros elsewhere, padding too (records are compared
// byte for byte, and an assignment need not copy padding).
void Condition(KVCAMERA_CONDITION& c, int64_t sensitivity, const char* aperture, const char* shutter, const char* wb);

}  // namespace fakecamera
