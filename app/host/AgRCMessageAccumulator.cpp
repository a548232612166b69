/*
 * Cuts the host's input into length-prefixed frames and queues the parsed messages for a consumer.
 * The run loop calls dataWasRead, whose bytes are gathered, parsed by parseFrame and queued, with
 * a notification for each message; getNextMessage takes them out. The queue and its byte count are
 * shared under _messageQueueLock. A full queue takes the descriptor off the loop, and
 * getNextMessage posts a task that puts it back once half is free. After an impossible frame
 * length, the input is searched byte by byte for the next believable frame.
 */
#include "kvtether/AgRCMessageAccumulator.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <new>

#include "kvplatform/log.h"
#include "kvplatform/mainwait.h"
#include "kvplatform/notify.h"
#include "kvtether/HostRequests.h"

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// The id, an empty name and a nil.
constexpr uint32_t kMinFrameLength = 4 + 8 + 4;
// A buffer emptied after a large frame gives its memory back beyond this.
constexpr size_t kKeptCapacity = 1024 * 1024;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The lock is the held_ flag; the mutex only guards that flag for a moment. It is not recursive: a
// thread that locks it twice waits for itself.
void AgQueueLock::lock() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return !held_; });
    held_ = true;
}

bool AgQueueLock::try_lock() {
    std::lock_guard<std::mutex> l(m_);
    if (held_) return false;
    held_ = true;
    return true;
}

bool AgQueueLock::try_lock_for(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> l(m_);
    if (!cv_.wait_for(l, wait, [&] { return !held_; })) return false;
    held_ = true;
    return true;
}

void AgQueueLock::unlock() {
    {
        std::lock_guard<std::mutex> l(m_);
        held_ = false;
    }
    // One wake-up is enough, since only one waiter can take the lock. Notifying after the mutex is
    // released spares that waiter from blocking on it again.
    cv_.notify_one();
}

AgRCMessageAccumulator::AgRCMessageAccumulator()
    : self_(std::make_shared<AgRCMessageAccumulator*>(this)), _currentMessage(std::make_unique<CRCMessage>()) {}

AgRCMessageAccumulator::~AgRCMessageAccumulator() {
    *self_ = nullptr;
    // The source's callback holds a bare this, so it must be off the loop before the object is
    // gone.
    if (loop_ && source_) loop_->removeFdSource(source_);
}

// A repeated call first takes the earlier source off its loop. The descriptor is only read here,
// not closed.
void AgRCMessageAccumulator::initWithSource(int fd, kvp::RunLoop& loop) {
    if (loop_ && source_) loop_->removeFdSource(source_);
    _sourceFileHandle = fd;
    loop_ = &loop;
    finished_ = false;
    readBuffer_.resize(kReadChunk);
    source_ = loop.addFdSource(fd, POLLIN, [this](int, short) { dataWasRead(); });
}

void AgRCMessageAccumulator::dataWasRead() {
    if (finished_) return;
    ssize_t n = ::read(_sourceFileHandle, readBuffer_.data(), readBuffer_.size());
    if (n < 0) {
        // These are passing conditions: the source stays on the loop, and the next readiness tries
        // again.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
        kvp::systemLog("host", "Reading the host's input failed: %s", std::strerror(errno));
        finish();
        return;
    }
    if (n == 0) {
        finish();
        return;
    }
    formMessagesWithData(readBuffer_.data(), size_t(n));
    // The check comes after the whole chunk has been cut up, so the queue can exceed its limits by
    // the messages one read held.
    holdBackIfFull();
}

size_t AgRCMessageAccumulator::waitingMessageCount() {
    std::lock_guard<AgQueueLock> l(_messageQueueLock);
    return _waitingMessages.size();
}

void AgRCMessageAccumulator::holdBackIfFull() {
    bool full;
    {
        std::lock_guard<AgQueueLock> l(_messageQueueLock);
        full = _waitingMessages.size() >= kMaxWaitingMessages || waitingBytes_ >= kMaxWaitingBytes;
        // Under the lock: a message taken meanwhile sees the flag and resumes the reading.
        if (full) heldBack_.store(true);
    }
    if (!full || finished_ || !source_) return;
    // A consumer that sees the flag before this point only posts to the same loop, so its resume
    // runs after the source is off.
    loop_->removeFdSource(source_);
    source_ = 0;
}

void AgRCMessageAccumulator::resumeReading() {
    // Cleared before the early returns, so that a later getNextMessage can post another attempt if
    // this one does nothing.
    resumePosted_.store(false);
    if (finished_ || source_ || !loop_) return;
    {
        std::lock_guard<AgQueueLock> l(_messageQueueLock);
        // The queue may have filled again since the task was posted. heldBack_ then stays set, and
        // taking further messages triggers the next attempt. Waiting for half keeps the source
        // from going on and off with each message.
        if (_waitingMessages.size() > kMaxWaitingMessages / 2 || waitingBytes_ > kMaxWaitingBytes / 2) return;
        heldBack_.store(false);
    }
    source_ = loop_->addFdSource(_sourceFileHandle, POLLIN, [this](int, short) { dataWasRead(); });
}

void AgRCMessageAccumulator::finish() {
    finished_ = true;
    if (loop_ && source_) loop_->removeFdSource(source_);
    source_ = 0;
    // droppedBytes_ covers what the search has passed over and already erased; what is still in
    // the buffer is lost too, so the two add up without overlap.
    if (outOfStep_)
        report("Host input ended out of step (frame length " + std::to_string(outOfStepLength_) +
               "): dropped " + std::to_string(droppedBytes_ + _accumulatedData.size()) + " bytes");
    kvp::NotificationCenter::defaultCenter().post(kReadHandleIsFinished, this);
}

void AgRCMessageAccumulator::formMessagesWithData(const uint8_t* bytes, size_t length) {
    if (length == 0 || !bytes) return;
    _accumulatedData.insert(_accumulatedData.end(), bytes, bytes + length);
    const uint8_t* data = _accumulatedData.data();
    const size_t total = _accumulatedData.size();
    size_t consumed = 0;
    // Stage 0 waits for a length, 1 for the whole frame, and 4 holds a parsed message that is not
    // queued yet. Stage and message are members, so a frame split over several reads goes on where
    // it stopped.
    for (;;) {
        if (outOfStep_) {
            consumed = resync(consumed, total);
            if (outOfStep_) break;
        }
        if (_currentMessageStage == 0) {
            if (total - consumed < 4) break;
            uint32_t len = le32(data + consumed);
            if (len > kMaxFrameLength) {
                // Not a frame we would ever take: look for the next one from the byte after.
                outOfStep_ = true;
                outOfStepLength_ = len;
                // The first byte of the bad length is already given up; resync goes on counting
                // from here.
                droppedBytes_ = 1;
                consumed += 1;
                continue;
            }
            _currentMessage->frameLength = int32_t(len);
            _currentMessageStage = 1;
        }
        if (_currentMessageStage == 1) {
            // The length does not count its own 4 bytes: a length of 30 takes 34 bytes of input.
            const size_t frame = 4 + size_t(uint32_t(_currentMessage->frameLength));
            if (total - consumed < frame) break;
            std::string reason;
            if (parseFrame(data + consumed, *_currentMessage, reason)) {
                _currentMessageStage = 4;
            } else {
                // With a length below 4 no id was read from the frame. In either case only this
                // frame is lost, since its length still tells where the next one starts.
                std::string id = _currentMessage->frameLength < 4
                                     ? "no id"
                                     : "id " + std::to_string(uint32_t(_currentMessage->messageId));
                report("Dropped a host frame (" + id + "): " + reason);
                _currentMessage = std::make_unique<CRCMessage>();
                _currentMessageStage = 0;
            }
            consumed += frame;
        }
        // The frame's bytes are already consumed here. After a failed attempt they are erased, and
        // the message lives on in _currentMessage alone.
        if (_currentMessageStage == 4) {
            // A message that could not be queued stays here until the next input.
            if (!addMessageToQueue(_currentMessage)) break;
            _currentMessage = std::make_unique<CRCMessage>();
            _currentMessageStage = 0;
        }
    }
    if (consumed >= total) {
        _accumulatedData.clear();
        if (_accumulatedData.capacity() > kKeptCapacity) _accumulatedData.shrink_to_fit();
    } else if (consumed > 0) {
        // Erasing once per call, not once per frame, moves the unread tail only one time.
        _accumulatedData.erase(_accumulatedData.begin(), _accumulatedData.begin() + std::ptrdiff_t(consumed));
    }
}

// Expects all 4 + length bytes to be present. They hold the length, the id, a string element as
// the name and one data element, with nothing after it. On failure m may be partly filled, so the
// caller must discard it.
bool AgRCMessageAccumulator::parseFrame(const uint8_t* frame, CRCMessage& m, std::string& reason) {
    const uint32_t len = le32(frame);
    m.frameLength = int32_t(len);
    if (len < 4) {
        reason = "length " + std::to_string(len) + " leaves no room for the id";
        return false;
    }
    // Stored before the elements are read, so that the report of a bad frame can name its id.
    m.messageId = int32_t(le32(frame + 4));
    // The reader sees this frame only, so a false length inside an element cannot reach into the
    // next frame: with a length of 30 it gets 26 bytes.
    AgNSDataReadStreamBuf body(frame + 8, len - 4);
    std::istream in(&body);
    try {
        m.nameElement = AgLuaTE::readElement(in);
        if (!m.nameElement) {
            reason = "an unknown tag in the name";
            return false;
        }
        if (m.nameElement->tag() != kAgLuaTEString) {
            reason = "the name is no string";
            return false;
        }
        m.dataElement = AgLuaTE::readElement(in);
        if (!m.dataElement) {
            reason = "an unknown tag in the data";
            return false;
        }
        if (body.position() != body.length()) {
            reason = std::to_string(body.length() - body.position()) + " bytes left over after the data";
            return false;
        }
        return true;
    } catch (const AgLuaException& e) {
        reason = e.isStreamError() ? "an element runs past the frame" : e.reason();
    } catch (const std::bad_alloc&) {
        reason = "no memory for an element";
    } catch (int) {
        // The copying constructor of AgLuaTEData reports its failures as an int.
        reason = "no memory for an element";
    }
    return false;
}

// Decides whether a frame starts at p. It is stricter than parsing in step: the name must be one
// of kHostRequestNames, because random bytes could pass as a length. Accept leaves the parsed
// message in _currentMessage.
AgRCMessageAccumulator::Candidate AgRCMessageAccumulator::candidateAt(const uint8_t* p, size_t avail) {
    if (avail < 4) return Candidate::NeedMore;
    const uint32_t len = le32(p);
    if (len < kMinFrameLength || len > kMaxFrameLength) return Candidate::Reject;
    bool partial = false;
    for (const char* name : kHostRequestNames) {
        // After the id: the name element as the host writes it (tag, n, the text and its NUL).
        const size_t n = std::strlen(name) + 1;
        // The length must cover the id, the name's tag and length, its text, and at least a nil: a
        // four-letter name has n = 5 and needs 21.
        if (len < 4 + 8 + n + 4) continue;
        // A name has to fit in 32 bytes with its NUL; a longer entry in kHostRequestNames would
        // overrun this array.
        uint8_t head[8 + 32] = {kAgLuaTEString, 0, 0, 0, uint8_t(n), 0, 0, 0};
        std::memcpy(head + 8, name, n);
        const size_t need = 8 + 8 + n;
        const size_t have = std::min(avail, need);
        // Compares only what has arrived: with 12 bytes available that is the 4 bytes of the
        // name's tag. A match so far is merely partial, and the other names still get their turn.
        if (have > 8 && std::memcmp(p + 8, head, have - 8) != 0) continue;
        if (have < need) {
            partial = true;
            continue;
        }
        if (avail < 4 + size_t(len)) return Candidate::NeedMore;
        // Parsed into a message of its own, so a rejected candidate leaves _currentMessage
        // untouched.
        auto m = std::make_unique<CRCMessage>();
        std::string reason;
        if (!parseFrame(p, *m, reason)) return Candidate::Reject;
        _currentMessage = std::move(m);
        return Candidate::Accept;
    }
    return partial ? Candidate::NeedMore : Candidate::Reject;
}

size_t AgRCMessageAccumulator::resync(size_t pos, size_t total) {
    const uint8_t* data = _accumulatedData.data();
    for (;;) {
        Candidate c = candidateAt(data + pos, total - pos);
        // Everything before pos is ruled out and may be erased; the search goes on from there with
        // the next input. Fewer than 4 bytes always end up here, so the loop stops at the end of
        // the data.
        if (c == Candidate::NeedMore) return pos;
        if (c == Candidate::Accept) {
            report("Host input out of step (frame length " + std::to_string(outOfStepLength_) +
                   "): dropped " + std::to_string(droppedBytes_) + " bytes up to the next frame");
            outOfStep_ = false;
            droppedBytes_ = 0;
            // The candidate is already parsed, so the caller goes straight to queueing it.
            _currentMessageStage = 4;
            return pos + 4 + size_t(uint32_t(_currentMessage->frameLength));
        }
        ++pos;
        ++droppedBytes_;
    }
}

bool AgRCMessageAccumulator::addMessageToQueue(std::unique_ptr<CRCMessage>& message) {
    if (!kvp::mainSafeLockFor(_messageQueueLock, lockWait_)) {
        kvp::systemLog(
            "host",
            "AgRemoteCommunicationMac: addMessageToQueue: Message is being lost because we timed out "
            "waiting for the queue lock!");
        return false;
    }
    // The length must be read before the move empties the pointer. On the time-out above, the
    // message stays with the caller.
    waitingBytes_ += size_t(uint32_t(message->frameLength));
    _waitingMessages.push_back(std::move(message));
    // Released before the notification, so that an observer calling getNextMessage at once can
    // take the lock.
    _messageQueueLock.unlock();
    kvp::NotificationCenter::defaultCenter().post(kMessageIsAvailable, this);
    return true;
}

std::unique_ptr<CRCMessage> AgRCMessageAccumulator::getNextMessage() {
    // Null can mean a lock time-out as well as an empty queue.
    if (!kvp::mainSafeLockFor(_messageQueueLock, lockWait_)) return nullptr;
    std::unique_ptr<CRCMessage> m;
    if (!_waitingMessages.empty()) {
        m = std::move(_waitingMessages.front());
        _waitingMessages.pop_front();
        waitingBytes_ -= size_t(uint32_t(m->frameLength));
    }
    const bool resume = heldBack_.load() && _waitingMessages.size() <= kMaxWaitingMessages / 2 &&
                        waitingBytes_ <= kMaxWaitingBytes / 2;
    _messageQueueLock.unlock();
    // The exchange lets only one resume task wait at a time. The task holds a weak pointer,
    // because the accumulator may be gone before the loop runs it.
    if (resume && loop_ && !resumePosted_.exchange(true)) {
        std::weak_ptr<AgRCMessageAccumulator*> self = self_;
        loop_->post([self] {
            if (auto s = self.lock(); s && *s) (*s)->resumeReading();
        });
    }
    return m;
}

void AgRCMessageAccumulator::report(const std::string& line) const {
    if (reporter_)
        reporter_(line);
    else
        kvp::systemLog("host", "%s", line.c_str());
}
