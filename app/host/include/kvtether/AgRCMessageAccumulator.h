#pragma once
// The reader of the host's input. Bytes from a descriptor, watched by a run loop (the main
// one in the application), are cut into messages that wait in a queue under a lock; the
// notifications "messageIsAvailable" (one per queued message) and "readHandleIsFinished"
// (once, at the end of input) are posted with the accumulator as object on the reading thread.
//
// Frame: u32 length (the bytes that follow), u32 id, the name element, the data element.
// A frame is parsed only once it is all there, and only within its length: an element that
// runs past it, an unknown tag, a name that is no string, and bytes left over after the data
// element make it malformed. A malformed frame is dropped whole with one report (id, reason)
// and reading goes on at the next length field. A length over kMaxFrameLength means the input
// is out of step: bytes are dropped, not kept, up to the next offset where a whole frame of a
// known request parses, and one report gives the count.
//
// A host that sends requests faster than their replies are written (one that does not read
// its end) is held back: while the queue holds kMaxWaitingMessages messages or kMaxWaitingBytes
// of frames, the descriptor is not read, and reading resumes once the queue is down to half.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kvplatform/runloop.h"
#include "kvtether/AgLuaTableMarshalling.h"

inline constexpr const char* kMessageIsAvailable = "messageIsAvailable";
inline constexpr const char* kReadHandleIsFinished = "readHandleIsFinished";

// One message: the frame's id, its two elements and its length field.
struct CRCMessage {
    int32_t messageId = 0;
    std::unique_ptr<AgLuaTE> nameElement;
    std::unique_ptr<AgLuaTE> dataElement;
    int32_t frameLength = 0;
};

// The queue lock: a timed lock over a mutex and a condition variable, which the thread checker
// follows (it does not see the clock-based lock a timed mutex uses).
class AgQueueLock {
public:
    void lock();
    bool try_lock();
    bool try_lock_for(std::chrono::milliseconds wait);
    void unlock();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
};

class AgRCMessageAccumulator {
public:
    static constexpr uint32_t kMaxFrameLength = 16u * 1024 * 1024;
    static constexpr size_t kMaxWaitingMessages = 1024;
    static constexpr size_t kMaxWaitingBytes = 32u * 1024 * 1024;
    using Reporter = std::function<void(const std::string& line)>;

    AgRCMessageAccumulator();
    // Stops reading; to be destroyed on the thread of the run loop it reads on.
    ~AgRCMessageAccumulator();
    AgRCMessageAccumulator(const AgRCMessageAccumulator&) = delete;
    AgRCMessageAccumulator& operator=(const AgRCMessageAccumulator&) = delete;

    // Starts reading the descriptor (not taken over) whenever the loop finds it readable.
    void initWithSource(int fd, kvp::RunLoop& loop = kvp::RunLoop::main());
    // Assembles and queues the messages that the bytes complete.
    void formMessagesWithData(const uint8_t* bytes, size_t length);
    // Queues the message and posts "messageIsAvailable"; false (the message left with the
    // caller) when the queue lock was not had in time.
    bool addMessageToQueue(std::unique_ptr<CRCMessage>& message);
    // The oldest message, or null when there is none or the lock was not had in time.
    std::unique_ptr<CRCMessage> getNextMessage();

    // The longest wait for the queue lock (10 s).
    void setQueueLockWait(kvp::Millis wait) { lockWait_ = wait; }
    // Where dropped frames are reported (the system log by default).
    void setReporter(Reporter reporter) { reporter_ = std::move(reporter); }
    // Bytes received and not yet consumed.
    size_t bufferedByteCount() const { return _accumulatedData.size(); }
    // Messages queued and not yet taken, and whether reading waits for the queue to go down.
    size_t waitingMessageCount();
    bool isHeldBack() const { return heldBack_.load(); }

private:
    enum class Candidate { Reject, NeedMore, Accept };

    void dataWasRead();
    void finish();
    // On the loop's thread: stops watching the descriptor while the queue is full, and watches
    // it again once it is not.
    void holdBackIfFull();
    void resumeReading();
    // Parses the whole frame that starts at its length field into m; false with the reason.
    static bool parseFrame(const uint8_t* frame, CRCMessage& m, std::string& reason);
    Candidate candidateAt(const uint8_t* p, size_t avail);
    size_t resync(size_t pos, size_t total);
    void report(const std::string& line) const;

    std::deque<std::unique_ptr<CRCMessage>> _waitingMessages;
    size_t waitingBytes_ = 0;  // the frame lengths of _waitingMessages
    AgQueueLock _messageQueueLock;
    std::atomic<bool> heldBack_{false};
    std::atomic<bool> resumePosted_{false};
    // Cleared on destruction, so a resumption posted to the loop finds the accumulator gone.
    std::shared_ptr<AgRCMessageAccumulator*> self_;
    int _sourceFileHandle = -1;
    std::vector<uint8_t> _accumulatedData;
    std::unique_ptr<CRCMessage> _currentMessage;
    int _currentMessageStage = 0;

    kvp::RunLoop* loop_ = nullptr;
    kvp::RunLoop::SourceId source_ = 0;
    bool finished_ = false;
    std::vector<uint8_t> readBuffer_;
    // Out of step: the length that put it there and the bytes dropped since.
    bool outOfStep_ = false;
    uint32_t outOfStepLength_ = 0;
    size_t droppedBytes_ = 0;
    kvp::Millis lockWait_{10000};
    Reporter reporter_;
};
