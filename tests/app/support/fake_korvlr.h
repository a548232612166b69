#pragma once
// The fake session bundle: a "KorvLR_Pro.bundle" with the ten exports and the three
// interfaces of CreateIF over a virtual camera, for the camera object's tests. Every call is
// journaled; results can be scripted (busy answers among them), calls slowed down or held at a
// barrier; events come from the fake's own thread, as the session thread sends them. The test
// drives it through the one further export FakeKorvLR_Control.
//
// The session's backup sections 0 and 1 are real: recursive, one thread at a time (Reset
// frees them).
//
// The virtual camera: the generic property calls (KLR_GetProp, KLR_SetProp, KLR_CapProp) are
// keyed by API code; every other read is keyed by the name of its call ("KLR_GetReleaseStatus",
// "IKorvLR::GetAppCameraPriorityMode"), and a dedicated write stores its value under the name
// of its read.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "korvlr/KorvLR_IF.h"

namespace fakekorvlr {

// One call as it arrived: exports by their name, interface operations as "IKorvLR::<op>",
// "IKorvLR_Property::<op>" or "KLR_<op>", and the test's own notes as "note".
struct Call {
    std::string name;
    std::vector<int64_t> args;  // numbers, and addresses as numbers
    std::string text;           // the text argument of SetModulePath, or the note
    size_t thread = 0;          // std::hash of the calling thread's id
};

// Once any value is set under this name, a through-zoom write (0x3327) is what the zoom read
// (0x3328) answers from then on, as a camera's own zoom would be.
inline constexpr const char* kZoomFollows = "zoom read follows writes";

// The settings record's live-view click operation that ReadProperty reports, once set.
inline constexpr const char* kRecordClickOperation = "record lvDispClickOpeMode";
// The settings record's histogram display mode that ReadProperty reports, once set.
inline constexpr const char* kRecordHistogramMode = "record hgDispMode";

// A reported count or size that is the list's or the data's own.
inline constexpr int64_t kOwnLength = INT64_MIN;

// One file waiting on the camera.
struct Image {
    std::vector<uint8_t> data = {};
    uint8_t raw = 0;
    int64_t kind = 0;
    int64_t format = 0x3801;  // what KLR_ReadImageInfo reports
    std::vector<uint8_t> preview = {};
    std::string proposedName = {}, cardFileName = {}, cardFolderName = {};
    std::string date = {};  // written as it stands, at most 20 bytes (no terminator when 20)
    uint8_t frame = 0;
    bool deleted = false;        // the session deleted it: the query answers -14 and drops it
    int64_t reportedSize = kOwnLength;  // what the query reports as the data's size
    int64_t reportedPreviewSize = kOwnLength;
};

// The result of one scripted call: non-zero results leave outputs alone and set the error
// number that KLR_GetErrorNumber reports.
struct Result {
    int64_t status = 0;
    long errorNumber = 0;
};

// The card's folder list (0x4076): the count, the current index, then per folder its number,
// highest frame number, status and name (up to five characters packed in a word, first in the
// low byte). kFolderListAnswered, when set, is the count a read with an array answers.
inline constexpr const char* kFolderList = "Folder list";
inline constexpr const char* kFolderListAnswered = "Folder list answered";
// The text the last folder-suffix write (0x4074) and prefix writes (0x4047, index 1 and 2)
// carried, up to eight bytes packed in a word (low byte first).
inline constexpr const char* kSentFolderSuffix = "Sent folder suffix";
inline constexpr const char* kSentPrefix1 = "Sent prefix #1";
inline constexpr const char* kSentPrefix2 = "Sent prefix #2";

// The dispatcher's busy error number, for scripted busy answers.
inline constexpr long kBusy = 0x1006;
// How long one try of the session's priority set lasts on the fake session's own clock.
inline constexpr int64_t kPriorityTryMs = 100;
// The camera handle of the virtual camera.
inline void* const kCameraHandle = reinterpret_cast<void*>(uintptr_t{0xCA3E0001});

class Control {
public:
    // Forgets everything but a running session: journal, camera, scripts, latencies, barriers.
    virtual void Reset() = 0;

    virtual std::vector<Call> Journal() = 0;
    virtual void ClearJournal() = 0;
    virtual void Note(const std::string& text) = 0;

    // The virtual camera.
    virtual void SetDeviceInfo(const QSDK_DeviceInformation& info) = 0;
    virtual void SetValues(const std::string& call, std::vector<int64_t> values) = 0;
    virtual std::vector<int64_t> Values(const std::string& call) = 0;
    // The camera's AF mode and focus area of each focus-mode index 0 to 4 live under
    // "AFMode #<i>" (one value) and "FocusArea #<i>" (x, y, size): the indexed reads 0x2204 and
    // 0x2206 answer from them once set, and the writes 0x2203 and 0x2205 store into them (an
    // AF-mode write without an index into index 1).
    // A text of "KLR_GetProp 0x<code> #<n>" fills output n of that generic read at the
    // dispatcher's whole width; arguments up to 0xFFFF are inputs and never written.
    virtual void SetText(const std::string& call, std::string text) = 0;
    // A list of a Cap call or of KLR_GetDeviceInfoEx, and the count that a count query gets.
    // The capability calls of other forms: "KLR_CapProp 0x2234" (index, count, list);
    // "KLR_CapProp 0x2196 #0" and "#1" (two counts, then two lists); values of
    // "KLR_CapProp 0x2259" (the size it answers, then the 8 entries of the block) and of
    // "KLR_CapProp 0x2324" (the four limits after the mode).
    virtual void SetList(const std::string& call, std::vector<int64_t> list, int64_t reportedCount = kOwnLength) = 0;
    virtual void SetPropValues(long apiCode, std::vector<int64_t> values) = 0;
    virtual std::vector<int64_t> PropValues(long apiCode) = 0;
    virtual void PushImage(Image image) = 0;
    virtual size_t ImagesWaiting() = 0;

    // The next calls of `call` give these results, one each.
    virtual void Script(const std::string& call, std::vector<Result> results) = 0;
    // Every call of `call` sleeps this long before it answers.
    virtual void SetLatency(const std::string& call, int milliseconds) = 0;
    // Calls of `call` wait inside the call until the barrier is released.
    virtual void ArmBarrier(const std::string& call) = 0;
    // True once a call waits at the barrier.
    virtual bool WaitAtBarrier(const std::string& call, int timeoutMs) = 0;
    virtual void ReleaseBarrier(const std::string& call) = 0;

    // The session. Init makes the record, then answers this status; the event thread runs only
    // after an Init that answered 0.
    virtual void SetInitResult(int32_t status) = 0;
    // The camera session opens (connected, event 100) or is lost (event 7), from the fake's
    // thread; Raise sends any code from there.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Raise(long event) = 0;
    // True once every event raised so far has returned from the callback.
    virtual bool WaitDelivered(int timeoutMs) = 0;
    // Interfaces handed out by CreateIF and not yet released, by type 1 to 3.
    virtual int LiveInterfaces(long type) = 0;

    // The base condition that GetCameraCondition writes when it answers 0 (nothing is
    // written until one is set).
    virtual void SetBaseCondition(const _CAMERA_CONDITION& condition) = 0;

    // The session's priority set (IKorvLR::SetAppCameraPriorityMode, unless a status is
    // scripted for it) tries the camera as the session does: while the camera answers busy and
    // the time-out has not passed since the first try, again at once. These are the camera's
    // next answers to those tries (a busy window); with none left it takes the mode. The
    // times, on the fake session's own clock, at which each try of the last set ended, counted
    // from its start.
    virtual void ScriptPriorityAnswers(std::vector<Result> answers) = 0;
    virtual std::vector<int64_t> PriorityTries() = 0;

protected:
    ~Control() = default;
};

using PFN_Control = Control* (*)();

}  // namespace fakekorvlr
