#pragma once
// The transport-blind camera: properties, storages, objects, the change list, behaviours,
// fault injection and a recording of every container. Front ends (PTP over IP, the in-process
// USB entry, the control channel) all go through one Device, which is safe to share between
// threads.
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camsim/codec.h"
#include "camsim/ptp.h"

namespace camsim {

struct Property {
    uint16_t code = 0;
    uint16_t type = ptp::UINT16;  // a PTP type, ptp::STR, or ptp::kRawType
    bool writable = true;
    uint8_t form = 0;  // 0 none, 1 range, 2 enumeration
    int64_t min = 0, max = 0, step = 1;
    std::vector<int64_t> values;           // integer enumeration
    std::vector<std::string> textValues;   // text enumeration
    int64_t defInt = 0, curInt = 0;
    std::string defText, curText;
    std::vector<uint8_t> raw;  // current bytes of a raw property
    bool isText() const { return type == ptp::STR; }
    bool isRaw() const { return type == ptp::kRawType; }
};

struct Storage {
    uint32_t id = 0x00010001;
    uint16_t storageType = 4;  // removable RAM
    uint16_t filesystemType = 2;
    uint16_t access = 0;
    uint64_t maxCapacity = 32ull << 30;
    uint64_t freeSpace = 16ull << 30;
    uint32_t freeImages = 999;
    std::string description = "SD1";
    std::string label;
};

struct Object {
    uint32_t handle = 0;
    uint32_t storage = 0;
    uint16_t format = ptp::ExifJpeg;
    std::string name;
    std::string captureDate;
    uint32_t width = 0, height = 0, bitDepth = 24;
    uint32_t parent = 0;
    std::vector<uint8_t> data;
    // The camera's own small picture of the image, served by GetThumb; empty when it has none.
    std::vector<uint8_t> thumb;
    uint32_t thumbWidth = 0, thumbHeight = 0;
    // The size its ObjectInfo gives when that is not the size of its bytes (a fault).
    std::optional<uint32_t> claimedSize;
};

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// An object as the device keeps it: the bytes are shared with every transfer that is running,
// so an object deleted meanwhile stays alive until its send ends. `data` stays empty.
struct StoredObject : Object {
    SharedBytes bytes;
    uint64_t hash = 0;  // hashBytes of the bytes, for the recording
};

struct ChangeEntry {
    uint16_t code;
    uint32_t value;
};

// One container or handshake packet as it crossed a front end. Its leading bytes are kept up
// to the device's record limit; its length and hash always describe the whole of it.
// The focus position's enumeration is the lens's range record; a move may go anywhere in it
// (series.cpp).
inline constexpr uint16_t kFocusPositionCode = 0xD171;
bool focusPositionFits(const Property& p, int64_t v);

struct RecordEntry {
    uint64_t nanos = 0;        // since the device was made, steady clock
    bool fromComputer = true;  // false: sent by the simulator
    std::string channel;       // "ptpip", "usb", "discovery", "pairing"
    std::vector<uint8_t> bytes;
    uint64_t length = 0;  // bytes of the whole entry
    uint64_t hash = 0;    // recordHash of the whole entry
};

// A 64-bit hash of a byte run.
uint64_t hashBytes(const uint8_t* bytes, size_t n);
// The hash the recording gives an entry: that of its first 12 bytes (a container's header)
// combined with that of the rest, so a payload's hash can be taken once and reused.
uint64_t recordHash(const uint8_t* bytes, size_t n);
uint64_t recordHash(const uint8_t* header, size_t headerBytes, uint64_t restHash);

// Late: the operation runs as usual and its answer leaves after delayMs, while the computer
// may have given up on it and sent its next command (which is answered after it).
// StallData: the operation runs, its data phase starts (the header and the first half of the
// data), and then the camera says nothing more.
// Gone: the object the command names (its first parameter) is deleted on the body just before
// the command arrives, without an event; the command then meets no such object.
enum class FaultKind { Refuse, Stall, Drop, Late, StallData, Gone };
struct OpFault {
    uint16_t op = 0;
    FaultKind kind = FaultKind::Refuse;
    uint16_t response = ptp::DeviceBusy;
    std::optional<uint16_t> errorStatus;  // written to the error-status property on a refusal
    int remaining = -1;                   // -1: every time
    std::optional<uint32_t> param0;       // only commands whose first parameter is this
    uint32_t delayMs = 0;                 // Late only
    // Held back until the camera next makes a picture: a fault of the moment after a capture.
    bool afterCapture = false;
};

enum class DiscoveryLie { None, WrongAddress, WrongNameLine, MissingLines };

// Datasets a camera sends malformed on every open: a GetObjectHandles array whose count says
// 0x7FFFFFFF over the handles it carries; every GetDeviceInfo string without its terminator.
enum class Malformed { None, HandleCount, DeviceInfoStrings };

struct Identity {
    std::string manufacturer = "KORVALUX";  // as the maker's own cameras report it
    std::string model = "ZRM9A";
    std::string deviceVersion = "1.00";
    std::string serial = "0000001";
    std::string name = "ZRM9A";  // the camera's network name
    std::string vendorDesc;
    uint32_t vendorId = 0;
    uint16_t vendorVersion = 100;
};

// Behaviour settings that are not properties.
struct Behaviour {
    uint16_t afResult = 2;     // value of the AF status after a half press
    uint16_t wbResult = 1;     // value of the white-balance result after a measurement
    uint32_t imageWidth = 320, imageHeight = 240;
    uint32_t frameNumber = 1;  // frame number of the next captured image
    std::string folder = "100ZRM9A";
    std::string filePrefix = "KV";
    uint32_t liveViewWidth = 160, liveViewHeight = 120;
    unsigned liveViewPending = 2;  // live-view frames kept waiting at most
    // Frame width and height by the live-view size value; a value not listed gives the size above.
    std::map<int64_t, std::pair<uint32_t, uint32_t>> liveViewSizes;
    // The magnification each through-zoom code 0xD01B shows: a code names its zoom step, not a
    // factor (the ZRM9A's: code 7 is 2x, 8 is 3.3x). A code not listed shows the picture unzoomed.
    std::map<int64_t, double> liveViewZooms = {{1, 1.0},  {2, 2.5},  {4, 4.0},  {5, 8.0},   {6, 16.0}, {7, 2.0},
                                               {8, 3.3},  {9, 6.6},  {10, 13.1}, {11, 24.0}, {12, 19.7}};
};

// What a front end does with a transaction.
struct Outcome {
    enum Action { Answer, Stall, Drop } action = Answer;
    std::optional<std::vector<uint8_t>> data;  // data phase to the computer
    SharedBytes payload;                       // or an object's own bytes, shared, as the data phase
    uint64_t payloadHash = 0;                  // hashBytes of the payload
    // The data phase, whichever of the two carries it; null when there is none.
    const std::vector<uint8_t>* dataPhase() const { return payload ? payload.get() : data ? &*data : nullptr; }
    Container response;
    uint32_t delayMs = 0;  // the answer leaves this late
    bool stallInData = false;  // the data phase stops halfway and nothing more is said
};

class Device {
public:
    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Set-up (normally from the description file).
    void setIdentity(const Identity& id);
    Identity identity() const;
    void setBehaviour(const Behaviour& b);
    Behaviour behaviour() const;
    void addProperty(const Property& p);
    void addStorage(const Storage& s);
    std::vector<uint16_t> operationsSupported() const;

    // True when the computer sends a data phase for this operation.
    static bool dataToDevice(uint16_t op);

    // Runs one transaction. `dataIn` is the data phase sent by the computer, when there was one.
    Outcome execute(const Container& command, const std::vector<uint8_t>* dataIn);

    // Control operations.
    bool setPropertyInt(uint16_t code, int64_t value, bool notify = true);
    bool setPropertyText(uint16_t code, const std::string& value, bool notify = true);
    bool setPropertyRaw(uint16_t code, const std::vector<uint8_t>& value, bool notify = true);
    // Replaces an integer property's allowed values by an enumeration, or by a range (step
    // above 0, min not above max); the current value stays. False for a property of another
    // kind, an empty or oversized enumeration or a bad range; nothing changes then.
    bool setAllowedValues(uint16_t code, const std::vector<int64_t>& values);
    bool setAllowedRange(uint16_t code, int64_t min, int64_t max, int64_t step);
    std::optional<Property> property(uint16_t code) const;
    uint32_t addObject(Object o, bool notify = true);  // returns the handle
    // Gives a still image the camera's thumbnail of it (thumbnail.cpp), as every image the
    // camera makes or holds on its card has one.
    static void addThumbnail(Object& o, uint32_t seed);
    std::vector<Object> objects() const;
    std::optional<Object> object(uint32_t handle) const;
    void pushChange(uint16_t code, uint32_t value);
    std::vector<ChangeEntry> pendingChanges() const;
    bool sessionOpen() const;
    // The settings backup the camera hands out as object 0, and its PROM.
    std::vector<uint8_t> backup() const;
    void setBackup(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> prom() const;
    bool liveView() const;
    bool bulbActive() const;
    // The camera's own shutter button (button.cpp): a shot as a release makes it, in the image
    // quality set, announced to the computer as any new image.
    void pressShutterButton();
    // Every object read's data phase is spread over at least this long (0: at full speed).
    void setTransferPace(uint32_t ms) { paceMs_ = ms; }
    uint32_t transferPace() const { return paceMs_; }
    // Called, under the device's lock, with every image the camera makes or is given (not
    // live-view frames): what a computer that reads it must receive.
    using ImageObserver = std::function<void(const Object& info, const std::vector<uint8_t>& bytes)>;
    void setImageObserver(ImageObserver observer);
    // Live-view frames (live_frames.cpp): the next frame made is padded past 1 MiB; and every
    // frame made is handed, under the device's lock, to the observer with its handle.
    void requestOversizedLiveFrame();
    using LiveFrameObserver = std::function<void(uint32_t handle, const std::vector<uint8_t>& bytes)>;
    void setLiveFrameObserver(LiveFrameObserver observer);

    void addFault(const OpFault& f);
    void clearFaults();
    void setHandshakeBusy(int answers);
    bool takeHandshakeBusy();  // true when the next init request gets the busy answer
    void setBadAckIdentifier(bool on);
    bool badAckIdentifier() const;
    void setDiscoveryLie(DiscoveryLie lie);
    DiscoveryLie discoveryLie() const;
    // The next `count` images the camera makes or is given (-1: every one) claim `size` bytes
    // in their ObjectInfo, whatever their data phase carries.
    void setSizeClaim(uint32_t size, int count);
    void setMalformed(Malformed what);

    void record(const std::string& channel, bool fromComputer, const uint8_t* bytes, size_t n);
    void record(const std::string& channel, bool fromComputer, const std::vector<uint8_t>& b) {
        record(channel, fromComputer, b.data(), b.size());
    }
    // A container sent as a header and a payload whose hash is known.
    void recordContainer(const std::string& channel, bool fromComputer, const uint8_t* header, size_t headerBytes,
                         const std::vector<uint8_t>& payload, uint64_t payloadHash);
    std::vector<RecordEntry> recording() const;
    void clearRecording();
    // Bytes kept of each recorded entry (64 KiB unless a test that compares larger payloads
    // asks for more).
    void setRecordLimit(size_t bytes);
    size_t recordLimit() const;
    static constexpr size_t kDefaultRecordLimit = 64 * 1024;

private:
    using Lock = std::unique_lock<std::mutex>;
    Outcome answer(const Container& cmd, uint16_t rc, std::vector<uint32_t> params = {});
    Outcome dispatch(const Container& cmd, const std::vector<uint8_t>* dataIn);
    Outcome getDeviceInfo(const Container& cmd);
    Outcome getStorageInfo(const Container& cmd);
    Outcome getObjectHandles(const Container& cmd, bool countOnly);
    Outcome getObjectInfo(const Container& cmd);
    Outcome getObject(const Container& cmd);
    // What GetThumb answers (thumbnail.cpp).
    Outcome getThumb(const Container& cmd);
    Outcome deleteObject(const Container& cmd);
    Outcome sendObjectInfo(const Container& cmd, const std::vector<uint8_t>* dataIn);
    Outcome sendObject(const Container& cmd, const std::vector<uint8_t>* dataIn);
    Outcome initiateCapture(const Container& cmd);
    Outcome getPropDesc(const Container& cmd);
    Outcome getPropValue(const Container& cmd);
    Outcome setPropValue(const Container& cmd, const std::vector<uint8_t>* dataIn);
    Outcome firmware(const Container& cmd, const std::vector<uint8_t>* dataIn);
    // Settings behaviours (settings_behaviour.cpp): the backup object, and what writes of the
    // operation, PROM and power properties do.
    std::optional<Outcome> settingsOperationLocked(const Container& cmd, const std::vector<uint8_t>* dataIn);
    void afterPropertyWriteLocked(uint16_t code);
    // Set-up behaviours (setup.cpp): what a card format and a settings reset do.
    void setupOperationLocked(int64_t op);
    // The current AF mode and focus area as those of the focus mode in use (focus_area.cpp).
    void followFocusModeLocked(uint16_t code);
    // The custom white-balance area 0xD18B as that of the custom mode in use (custom_wb.cpp).
    void followCustomWBLocked(uint16_t code);

    void pushChangeLocked(uint16_t code, uint32_t value);
    void setIntLocked(uint16_t code, int64_t v, bool notify);
    int64_t intLocked(uint16_t code, int64_t fallback) const;
    void captureLocked();
    // Faults held back until a picture is made take effect now.
    void armCaptureFaultsLocked();
    void addLiveViewFrameLocked();
    uint32_t addObjectLocked(Object o);
    static Object plain(const StoredObject& o);
    std::vector<uint8_t> encodeValue(const Property& p, bool current) const;
    std::vector<uint8_t> encodeObjectInfo(const Object& o, size_t size) const;
    // Live-view frames are encoded ahead on a thread of their own, off the PTP path.
    struct FrameSpec {
        uint32_t width = 0, height = 0, number = 0;
        uint32_t zoom = 1;  // the through-zoom code
        double magnification = 1.0;  // what that code shows
        int32_t areaX = 0, areaY = 0;  // the focus area it magnifies about
        size_t padTo = 0;   // bytes the frame holds at least
        bool operator==(const FrameSpec&) const = default;
    };
    // The frame of this number as the live-view size, through zoom and focus area now ask.
    FrameSpec liveFrameSpecLocked(uint32_t number);
    static std::vector<uint8_t> encodeLiveFrame(const FrameSpec& spec);
    std::vector<uint8_t> takeLiveViewFrame(const FrameSpec& now, const FrameSpec& next);
    void encodeAhead();
    std::string captureDateLocked() const;

    mutable std::mutex mu_;
    std::chrono::steady_clock::time_point start_;
    Identity id_;
    Behaviour beh_;
    std::map<uint16_t, Property> props_;
    std::vector<uint16_t> propOrder_;
    std::vector<Storage> storages_;
    std::vector<StoredObject> objects_;
    std::vector<ChangeEntry> changes_;
    uint32_t nextHandle_ = 1;
    uint32_t nextFrame_ = 1;
    bool session_ = false;
    uint32_t sessionId_ = 0;
    bool liveView_ = false;
    bool bulb_ = false;
    std::optional<Object> pendingSend_;  // after SendObjectInfo, before SendObject
    std::optional<uint32_t> firmwareSize_;  // announced by the firmware dataset
    std::vector<uint8_t> backup_;
    std::optional<uint32_t> backupSize_;  // announced by a backup dataset
    std::vector<uint8_t> prom_;
    std::vector<OpFault> faults_;
    int busyAnswers_ = 0;
    bool badAck_ = false;
    DiscoveryLie lie_ = DiscoveryLie::None;
    uint32_t claim_ = 0;
    int claimsLeft_ = 0;  // -1: every image
    Malformed malformed_ = Malformed::None;
    std::atomic<uint32_t> paceMs_{0};
    ImageObserver observer_;
    LiveFrameObserver liveObserver_;
    bool oversizeNext_ = false;
    // Each custom white-balance mode's area text, once it was in use.
    std::map<int64_t, std::string> customWB_;

    mutable std::mutex recMu_;
    std::vector<RecordEntry> rec_;
    size_t recLimit_ = kDefaultRecordLimit;

    // The live-view encoder; taken after mu_, never before it.
    std::mutex lvMu_;
    std::condition_variable lvCv_;
    std::thread lvThread_;
    bool lvStop_ = false;
    std::optional<FrameSpec> lvWanted_;   // the frame to encode next
    std::optional<FrameSpec> lvBusy_;     // the frame being encoded
    std::optional<FrameSpec> lvReadySpec_;
    std::vector<uint8_t> lvReady_;
};

}  // namespace camsim
