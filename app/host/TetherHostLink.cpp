/*
 * Carries messages between the host and the tether service over two descriptors. The accumulator
 * announces input, one run on the serial notification queue takes the waiting messages, and
 * dispatchMessage calls the service method that fits the name. Answers with a message id are
 * written on the caller's thread, while messages with id 0 go through the queue. Free functions
 * reach the link through gInstance under a shared lock, which the destructor takes exclusively
 * before it tears anything down.
 */
#include "kvtether/TetherHostLink.h"

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <shared_mutex>

#include "kvos/korvlr_util.h"
#include "kvplatform/log.h"
#include "kvplatform/mainwait.h"
#include "kvtether/HostRequests.h"

namespace {

constexpr const char* kNotifyQueueLabel = "com.tethrix.tether.notify";

// Held shared while a sender uses gInstance and exclusively to change it, so a link cannot go away
// in the middle of a send.
std::shared_mutex gInstanceLock;
TetherHostLink* gInstance = nullptr;

// The link whose notification queue task runs on this thread.
thread_local const TetherHostLink* tRunningLink = nullptr;

// The shared side of the instance lock, as a Lockable for the main-thread rule.
struct SharedSide {
    std::shared_mutex& m;
    void lock() { m.lock_shared(); }
    bool try_lock() { return m.try_lock_shared(); }
    void unlock() { m.unlock_shared(); }
};

// Lowest byte first whatever the processor's order: 0x01020304 is stored as 04 03 02 01.
void putLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Writes every byte (short writes, EINTR, a descriptor that is not blocking); 0 or the errno.
// A host that closed its end gives EPIPE, not the signal that would end the process: the
// signal is blocked on this thread for the write and a SIGPIPE it raised is taken back.
int writeFully(int fd, const uint8_t* p, size_t n) {
    sigset_t pipeOnly, old;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already waiting belongs to someone else and must not be taken back below.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    int err = 0;
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Sleeps without a time limit until the descriptor takes bytes again, instead of
                // spinning.
                pollfd pfd{fd, POLLOUT, 0};
                ::poll(&pfd, 1, -1);
                continue;
            }
            err = errno;
            break;
        }
        p += w;
        n -= size_t(w);
    }
    if (err == EPIPE && !wasPending) {
        timespec none{};
        // The zero timeout takes the pending signal without waiting. This has to happen before the
        // old mask returns, or the signal would be delivered then.
        while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return err;
}

// A frame this large (a huge table) leaves much memory free once it is gone: given back to
// the system, or the process stays at its peak.
constexpr size_t kLargeFrame = 1024 * 1024;

void returnFreedMemory() { ::malloc_trim(0); }

}  // namespace

TetherHostLink::TetherHostLink(int inputFd, int outputFd, ExecShutdown execShutdown, kvp::RunLoop& loop,
                               bool readNow)
    : loop_(loop),
      _outputFileHandle(outputFd),
      _inputFileHandle(inputFd),
      _notfiyQue(kvp::makeSerialQueue(kNotifyQueueLabel)),
      execShutdown_(std::move(execShutdown)) {
    // Registered before reading starts, so the first notification of the accumulator finds its
    // observer.
    observer_ = kvp::NotificationCenter::defaultCenter().addObserver(
        "", &_messageAccumulator, nullptr,
        [this](const kvp::Notification& n) { notificationFromAccumulator(n); });
    if (readNow) startReading();
}

// Further calls do nothing. Set the service first, because dispatchMessage drops what arrives
// without one.
void TetherHostLink::startReading() {
    if (reading_) return;
    reading_ = true;
    _messageAccumulator.initWithSource(_inputFileHandle, loop_);
}

// The order matters: first no new sender can find the link, then no notification can queue work,
// then the queue runs empty, and last the shutdown threads end.
TetherHostLink::~TetherHostLink() {
    {
        kvp::MainSafeGuard<std::shared_mutex> guard(gInstanceLock);
        if (gInstance == this) gInstance = nullptr;
    }
    kvp::NotificationCenter::defaultCenter().removeObserverAndWait(observer_);
    // Whatever was queued (dispatch runs, events) finishes before the members go.
    if (tRunningLink != this) _notfiyQue->sync([] {});
    // Taken out under the lock and joined without it, so a thread that needs the lock can still
    // finish.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> l(shutdownThreadsLock_);
        threads.swap(shutdownThreads_);
    }
    for (std::thread& t : threads) {
        // If execShutdown_ itself destroys the link, this code runs on one of these threads, and a
        // thread cannot join itself.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void TetherHostLink::setProcessInstance(TetherHostLink* link) {
    kvp::MainSafeGuard<std::shared_mutex> guard(gInstanceLock);
    gInstance = link;
}

// From a task of this queue the service is set directly, since sync would wait for itself. From
// elsewhere sync runs behind the queued tasks, so on return none of the earlier ones still uses
// the old service.
void TetherHostLink::setTetherService(ITetherRequestHandler* service) {
    if (tRunningLink == this) {
        _tetherService = service;
        return;
    }
    _notfiyQue->sync([&] { _tetherService = service; });
}

void TetherHostLink::enqueue(std::function<void()> task) {
    _notfiyQue->async([this, task = std::move(task)] {
        // Marks this thread as running the link's queue, which the destructor and setTetherService
        // test. The former value comes back even when the task throws.
        const TetherHostLink* outer = tRunningLink;
        tRunningLink = this;
        try {
            task();
        } catch (...) {
            tRunningLink = outer;
            throw;
        }
        tRunningLink = outer;
    });
}

void TetherHostLink::notificationFromAccumulator(const kvp::Notification& n) {
    if (n.name == kMessageIsAvailable) {
        // One run takes every waiting message: a second one queued behind it would find them
        // gone. Queued per message, runs pile up behind one that a steady host keeps busy.
        if (!dispatchQueued_.exchange(true)) enqueue([this] { dispatchMessages(); });
    } else if (n.name == kReadHandleIsFinished) {
        // The end-of-input shutdown runs apart from the notification queue.
        ExecShutdown exec = execShutdown_;
        // The task holds its own copy of the function and does not touch the link, which may be
        // gone by then.
        if (exec) kvp::globalQueue(kvp::QueuePriority::Default).async([exec] { exec(); });
    }
}

void TetherHostLink::dispatchMessages() {
    debugmsg("dispatchMessages ------------- start");
    // Cleared first: a message queued from here on queues the next run.
    dispatchQueued_.store(false);
    bool large = false;
    while (std::unique_ptr<CRCMessage> m = _messageAccumulator.getNextMessage()) {
        large = large || uint32_t(m->frameLength) >= kLargeFrame;
        // A handler that throws costs its own message; the loop goes on with the next.
        try {
            dispatchMessage(*m);
        } catch (const std::exception& e) {
            kvp::systemLog("host", "The handler of message %d threw: %s", m->messageId, e.what());
        } catch (...) {
            kvp::systemLog("host", "The handler of message %d threw", m->messageId);
        }
    }
    if (large) returnFreedMemory();
    debugmsg("dispatchMessages ------------- end");
}

void TetherHostLink::dispatchMessage(CRCMessage& message) {
    if (!_tetherService) return;
    const std::string name = message.nameElement ? message.nameElement->stringValue() : std::string();
    kvp::systemLog("host", "Received message: %s", name.c_str());
    debugmsg("Received message: %s", name.c_str());
    ITetherRequestHandler& s = *_tetherService;
    const int32_t id = message.messageId;
    const AgLuaTE* data = message.dataElement.get();
    // A name that matches no request, an empty one included, ends in the default branch and is
    // logged. data may be null when the message has no data element.
    switch (HostRequest(hostRequestIndex(name.c_str()))) {
        case HostRequest::ListDevices:
            s.ListDevicesRequest(id, data);
            break;
        case HostRequest::GetDeviceInfo:
            s.GetDeviceInfoRequest(id, data);
            break;
        case HostRequest::ConnectDevice:
            s.ConnectDeviceRequest(id, data);
            break;
        case HostRequest::DisconnectDevice:
            s.DisconnectDeviceRequest(id, data);
            break;
        case HostRequest::DoCapture:
            s.DoCaptureRequest(id, data);
            break;
        case HostRequest::DownloadThumbnail:
            s.DownloadThumbnailRequest(id, data);
            break;
        case HostRequest::GetCaptureInfo:
            s.GetCaptureInfoRequest(id, data);
            break;
        case HostRequest::StartDownload:
            s.StartDownloadRequest(id, data);
            break;
        case HostRequest::GetCameraSettings:
            s.GetCameraSettingsRequest(id, data);
            break;
        case HostRequest::Shutdown:
            s.ShutdownRequest(&TetherHostLink::shutdownCallback, this);
            break;
        default:
            kvp::systemLog("host", "Unknown message %s (id %d) dropped", name.c_str(), id);
            debugmsg("Unknown message %s (id %d) dropped", name.c_str(), id);
            break;
    }
}

// Starts execShutdown_ on a thread of its own and returns at once, so the queue task that called
// it can end while the shutdown waits for the queue. The thread is kept for the destructor to
// join.
void TetherHostLink::shutdownCallback(void* context) {
    debugmsg("shutdownCallback");
    auto* link = static_cast<TetherHostLink*>(context);
    if (!link || !link->execShutdown_) return;
    std::lock_guard<std::mutex> l(link->shutdownThreadsLock_);
    link->shutdownThreads_.emplace_back(link->execShutdown_);
}

// The flag is set at once, while the request waits its turn in the queue, where _tetherService may
// be read.
void TetherHostLink::shutdownForPlugin() {
    ownShutdown_.store(true);
    enqueue([this] {
        if (_tetherService) _tetherService->ShutdownRequest(&TetherHostLink::shutdownCallback, this);
    });
}

std::vector<uint8_t> TetherHostLink::luaTableElementToNSData(const AgLuaTE& element) {
    AgNSDataWriteStreamBuf buffer(0);
    std::ostream out(&buffer);
    element.writeToStream(out);
    // Stream failures set a state instead of throwing, so one test after the write covers them.
    if (!out) throw AgLuaException::streamError();
    return std::move(buffer.data());
}

// Layout: length, message id, name, data. The length counts everything after itself: 10 bytes of
// name and 6 of data give a length of 20 and a frame of 24. Absent data is written as nil, so a
// frame holds two elements either way.
std::vector<uint8_t> TetherHostLink::frameBytes(const AgLuaTE& name, int32_t messageId, const AgLuaTE* data) {
    const std::vector<uint8_t> nameBytes = luaTableElementToNSData(name);
    const AgLuaTENil nil;
    const std::vector<uint8_t> dataBytes =
        luaTableElementToNSData(data ? *data : static_cast<const AgLuaTE&>(nil));
    // Added up in 64 bits, so the sum cannot wrap before it is compared with the limit.
    const uint64_t length = 4 + uint64_t(nameBytes.size()) + dataBytes.size();
    if (length > UINT32_MAX) throw AgLuaException::formatError("a message too long for a frame");
    debugmsg("totalMessageLength=[%d]", int(length));
    std::vector<uint8_t> frame;
    frame.reserve(size_t(4 + length));
    putLE32(frame, uint32_t(length));
    putLE32(frame, uint32_t(messageId));
    frame.insert(frame.end(), nameBytes.begin(), nameBytes.end());
    frame.insert(frame.end(), dataBytes.begin(), dataBytes.end());
    return frame;
}

void TetherHostLink::sendMessageWithIdData(const AgLuaTE& name, int32_t messageId, const AgLuaTE* data) {
    const std::string text = name.stringValue();
    kvp::systemLog("host", "Tether task writing message %d to host: %s", messageId, text.c_str());
    // One buffer and one write loop: the same bytes as length, id, name and data written in turn.
    std::vector<uint8_t> frame = frameBytes(name, messageId, data);
    int err;
    {
        // A reply sent off the notification queue still never splits another frame.
        std::lock_guard<std::mutex> l(writeLock_);
        err = writeFully(_outputFileHandle, frame.data(), frame.size());
    }
    if (frame.size() >= kLargeFrame) {
        // Swapping with an empty vector frees the storage, which clear would keep; only freed
        // memory can go back to the system.
        std::vector<uint8_t>().swap(frame);
        returnFreedMemory();
    }
    if (err != 0) {
        kvp::systemLog("host", "Writing message %d (%s) to the host failed, the message is lost: %s",
                       messageId, text.c_str(), std::strerror(err));
        throw AgLuaException("Write Error", std::strerror(err));
    }
}

// With an id the frame is written before the call returns; with id 0 it is queued and written
// later. owned wins over data if both are given. Exceptions end here, so the caller does not learn
// of a lost message.
void TetherHostLink::send(int32_t messageId, const char* name, const AgLuaTE* data,
                          std::shared_ptr<const AgLuaTE> owned) {
    if (messageId != 0) {
        try {
            sendMessageWithIdData(AgLuaTEString(name), messageId, owned ? owned.get() : data);
        } catch (...) {
            debugmsg("Exception!! server sendMessage");
        }
        return;
    }
    try {
        // The task runs after this call has returned, when the caller's data may be gone, so it
        // gets a copy of its own.
        if (!owned && data) owned = data->clone();
        auto element = std::make_shared<const AgLuaTEString>(name);
        enqueue([this, element, owned] {
            try {
                sendMessageWithIdData(*element, 0, owned.get());
            } catch (...) {
                debugmsg("Exception!! sendMessagesendMessage");
            }
        });
    } catch (...) {
        debugmsg("Exception!! sendMessagesendMessage");
    }
}

namespace {

// The link for as long as `send` runs with it.
template <class Send>
void throughLink(int32_t messageId, const char* name, Send&& send) {
    // Held until send returns. A task queued meanwhile is covered too, because the destructor lets
    // the queue run empty.
    SharedSide shared{gInstanceLock};
    kvp::MainSafeGuard<SharedSide> guard(shared);
    TetherHostLink* link = gInstance;
    if (!link) {
        kvp::systemLog("host", "No host link: message %s (id %d) dropped", name ? name : "", messageId);
        return;
    }
    send(*link);
}

}  // namespace

void SendMessageToHost(int32_t messageId, const char* name, const AgLuaTE* data) {
    throughLink(messageId, name, [&](TetherHostLink& link) { link.send(messageId, name, data, nullptr); });
}

void SendMessageToHost(int32_t messageId, const char* name, std::unique_ptr<const AgLuaTE> data) {
    // Handing over ownership saves the copy that send would otherwise make for a queued message.
    throughLink(messageId, name, [&](TetherHostLink& link) { link.send(messageId, name, nullptr, std::move(data)); });
}

void ShutdownForPlugin() {
    SharedSide shared{gInstanceLock};
    // The lock is held just long enough to queue the request; the shutdown itself runs later.
    kvp::MainSafeGuard<SharedSide> guard(shared);
    if (gInstance)
        gInstance->shutdownForPlugin();
    else
        kvp::systemLog("host", "No host link: the shutdown request is dropped");
}
