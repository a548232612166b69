// The host link over real pipes: the host stand-in writes requests and strictly decodes what
// comes back; a recording service answers on the notification queue, and worker threads send
// events. A frame from the application that the stand-in refuses fails the test with the
// transcript.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "host_support.h"
#include "kvhost/peer.h"
#include "kvplatform/runloop.h"
#include "kvtether/TetherHostLink.h"

using namespace hosttest;
using namespace std::chrono_literals;
using kvhost::Value;

namespace {

// The limit for next() and turnUntil(); both return as soon as their condition holds, so a passing
// test does not wait this long.
constexpr auto kPatience = 20s;

// Answers through SendMessageToHost as a test says, and records every call.
class RecordingService : public ITetherRequestHandler {
public:
    using Action = std::function<void(int32_t id, const AgLuaTE* data)>;

    // Actions are stored without the lock, and call() looks them up while serving a request, so a
    // test installs them before it sends. A second action for the same name replaces the first.
    void on(const std::string& name, Action a) { actions_[name] = std::move(a); }
    // Returns a copy made under the lock, so the test can compare it while requests are still
    // being served.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> l(m_);
        return calls_;
    }
    // By default the shutdown completes at once, inside the request; a test can put its own
    // function here to look at the callback first.
    std::function<void(ShutdownCallback, void*)> onShutdown = [](ShutdownCallback cb, void* ctx) { cb(ctx); };

    void ListDevicesRequest(int32_t id, const AgLuaTE* d) override { call("listDevices", id, d); }
    void GetDeviceInfoRequest(int32_t id, const AgLuaTE* d) override { call("getDeviceInfo", id, d); }
    void ConnectDeviceRequest(int32_t id, const AgLuaTE* d) override { call("connectDevice", id, d); }
    void DisconnectDeviceRequest(int32_t id, const AgLuaTE* d) override { call("disconnectDevice", id, d); }
    void DoCaptureRequest(int32_t id, const AgLuaTE* d) override { call("doCapture", id, d); }
    void DownloadThumbnailRequest(int32_t id, const AgLuaTE* d) override { call("downloadThumbnail", id, d); }
    void GetCaptureInfoRequest(int32_t id, const AgLuaTE* d) override { call("getCaptureInfo", id, d); }
    void StartDownloadRequest(int32_t id, const AgLuaTE* d) override { call("startDownload", id, d); }
    void GetCameraSettingsRequest(int32_t id, const AgLuaTE* d) override { call("getCameraSettings", id, d); }
    void ShutdownRequest(ShutdownCallback callback, void* context) override {
        // Recorded without an id, because a shutdown arrives here with a callback and a context
        // instead.
        record("shutdown");
        onShutdown(callback, context);
    }

private:
    void record(const std::string& what) {
        std::lock_guard<std::mutex> l(m_);
        calls_.push_back(what);
    }
    void call(const std::string& name, int32_t id, const AgLuaTE* data) {
        // The record is made before the action runs, so a test that has received a reply also
        // finds the call in the list. An entry reads like getCameraSettings#6 {"x" = 1}. The data
        // must not be null; a request without data comes as a nil element.
        record(name + "#" + std::to_string(id) + " " + kvhost::describe(fromApp(*data)));
        auto it = actions_.find(name);
        // A request with no action installed is recorded and left unanswered.
        if (it != actions_.end()) it->second(id, data);
    }
    std::map<std::string, Action> actions_;
    // Guards calls_, which is written by the handlers and read by the test.
    std::mutex m_;
    std::vector<std::string> calls_;
};

class HostPipes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(toApp_, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(fromApp_, O_CLOEXEC), 0);
        // The link gets the read end of one pipe and the write end of the other; the peer below
        // gets the two opposite ends.
        link_ = std::make_unique<TetherHostLink>(toApp_[0], fromApp_[1], [this] { execShutdown(); });
        TetherHostLink::setProcessInstance(link_.get());
        link_->setTetherService(&service_);
        peer_ = std::make_unique<kvhost::Peer>(toApp_[1], fromApp_[0], 35);
    }
    void TearDown() override {
        // The link goes first because it works on two of these descriptors; closed under it, their
        // numbers could be reused for something else.
        link_.reset();
        for (int fd : {toApp_[0], toApp_[1], fromApp_[0], fromApp_[1]})
            if (fd >= 0) close(fd);
        if (HasFailure()) std::cerr << "transcript:\n" << peer_->transcriptText();
    }

    // What execShutdown does to the link: no more handlers.
    void execShutdown() {
        // The service is detached before the count goes up, so a test that sees shutdowns_ at 1
        // knows that no later request can reach the service.
        link_->setTetherService(nullptr);
        ++shutdowns_;
    }

    // The next frame from the application, turning the main run loop meanwhile (it reads).
    std::optional<kvhost::Message> next() {
        auto end = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < end) {
            // Polls without waiting, because this same thread has to turn the loop that reads the
            // request being answered.
            if (auto m = peer_->receive(0ms)) return m;
            if (!peer_->timedOut()) {
                ADD_FAILURE() << "the host refuses a frame: " << peer_->lastError();
                return std::nullopt;
            }
            kvp::RunLoop::main().runFor(kvp::Millis(1));
        }
        ADD_FAILURE() << "no frame came";
        return std::nullopt;
    }

    // Returns false once kPatience is over, so callers assert the result. The condition is tested
    // before the loop turns, so one that already holds costs nothing.
    bool turnUntil(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            kvp::RunLoop::main().runFor(kvp::Millis(1));
        }
        return true;
    }

    // Everything sent so far has been read, every dispatch it caused has run, and so have the
    // events its handlers queued behind it.
    void settle() {
        ASSERT_TRUE(turnUntil([&] {
            // Starts at -1 so that a failed ioctl is not mistaken for an empty pipe.
            int pending = -1;
            ioctl(toApp_[0], FIONREAD, &pending);
            // An empty pipe is not enough: bytes already read may still sit in the accumulator as
            // an unfinished frame.
            return pending == 0 && link_->messageAccumulator().bufferedByteCount() == 0;
        }));
        // The first sync waits for the dispatches already queued. Their handlers may have queued
        // events behind that sync, so a second one is needed to wait for those too.
        link_->notfiyQue().sync([] {});
        link_->notfiyQue().sync([] {});
    }

    void expectNothingMore() {
        // Without settling first, silence could just mean that a reply is still on its way.
        settle();
        EXPECT_FALSE(peer_->receive(0ms)) << peer_->lastError();
        // Tells real silence from a frame that came and was refused, since receive() returns no
        // message in both cases.
        EXPECT_TRUE(peer_->timedOut());
    }

    // In both pairs index 0 is the read end and index 1 the write end; -1 means not open.
    int toApp_[2] = {-1, -1};
    int fromApp_[2] = {-1, -1};
    // Declared before link_, so it is destroyed after the link that points to it.
    RecordingService service_;
    std::unique_ptr<TetherHostLink> link_;
    std::unique_ptr<kvhost::Peer> peer_;
    std::atomic<int> shutdowns_{0};
};

// A missing frame becomes "(none)", so the comparison fails with readable text instead of
// dereferencing an empty optional.
std::string text(const std::optional<kvhost::Message>& m) {
    return m ? kvhost::describe(*m) : "(none)";
}

}  // namespace

TEST_F(HostPipes, AReplyReachesTheHostBeforeTheEventsItsHandlerSent) {
    service_.on("doCapture", [](int32_t id, const AgLuaTE*) {
        auto event = std::make_unique<AgLuaTETable>();
        event->setValue("primary_filename", std::make_unique<AgLuaTEString>("a.JPG"));
        event->setValue("capture_id", std::make_unique<AgLuaTENumber>(3));
        SendMessageToHost(0, "objectWasAdded", event.get());
        event.reset();  // the event was copied: the caller may free its data at once
        SendMessageToHost(id, "ok", nullptr);
    });
    // Sent one byte at a time, so the link has to put the frame together from fragments.
    ASSERT_TRUE(peer_->send({7, "doCapture", Value::nil()}, kvhost::Split::ByteByByte));
    // The reply was sent last but comes first: a message with a nonzero id is written inside the
    // handler, while one with id 0 waits on the notification queue until the handler has returned.
    EXPECT_EQ(text(next()), "#7 ok nil");
    EXPECT_EQ(text(next()), "#0 objectWasAdded {\"capture_id\" = 3, \"primary_filename\" = \"a.JPG\"}");
    // The reply without data is 23 bytes on the wire.
    ASSERT_GE(peer_->transcript().size(), 2u);
    // The length field does not count itself: 0x13 is 19, made of the id (4), two more four-byte
    // fields (8), "ok" with its terminating zero (3) and the nil data (4). With the field's own 4
    // bytes that gives 23.
    EXPECT_EQ(peer_->transcript()[1].hex,
              hexOf(bytes("13000000 07000000 03000000 03000000 6F6B00 01000000")));
}

// Data handed over goes out as copied data does: a reply at once, events in order behind it.
TEST_F(HostPipes, HandedOverDataIsSentAsCopiedDataIs) {
    service_.on("doCapture", [](int32_t id, const AgLuaTE*) {
        for (int n : {1, 2}) {
            auto event = std::make_unique<AgLuaTETable>();
            event->setValue("capture_id", std::make_unique<AgLuaTENumber>(n));
            // The unique_ptr to const picks the overload that takes ownership, unlike the raw
            // pointer used in the test above.
            SendMessageToHost(0, "objectWasAdded", std::unique_ptr<const AgLuaTE>(std::move(event)));
        }
        // An empty pointer is allowed and goes out as nil, which the last expectation checks.
        SendMessageToHost(0, "objectWasAdded", std::unique_ptr<const AgLuaTE>());
        auto reply = std::make_unique<AgLuaTETable>();
        reply->setValue("n", std::make_unique<AgLuaTENumber>(5));
        SendMessageToHost(id, "ok", std::unique_ptr<const AgLuaTE>(std::move(reply)));
    });
    ASSERT_TRUE(peer_->send({7, "doCapture", Value::nil()}, kvhost::Split::Random));
    EXPECT_EQ(text(next()), "#7 ok {\"n\" = 5}");
    EXPECT_EQ(text(next()), "#0 objectWasAdded {\"capture_id\" = 1}");
    EXPECT_EQ(text(next()), "#0 objectWasAdded {\"capture_id\" = 2}");
    EXPECT_EQ(text(next()), "#0 objectWasAdded nil");
}

TEST_F(HostPipes, TwoWorkerEventsArriveInOrder) {
    std::thread worker([] {
        for (int n : {1, 2}) {
            // A local table that is gone at the end of each round, before the main loop turns, so
            // the event must not depend on it after the call.
            AgLuaTETable data;
            data.setValue("n", std::make_unique<AgLuaTENumber>(n));
            SendMessageToHost(0, "cameraSettingsChanged", &data);
        }
    });
    // Both events are handed over before the first frame is looked for; the order checked below is
    // the one in which they were queued.
    worker.join();
    EXPECT_EQ(text(next()), "#0 cameraSettingsChanged {\"n\" = 1}");
    EXPECT_EQ(text(next()), "#0 cameraSettingsChanged {\"n\" = 2}");
}

TEST_F(HostPipes, ARequestWithIdZeroIsAnsweredWithIdZeroAfterItsHandler) {
    service_.on("listDevices", [](int32_t id, const AgLuaTE*) {
        AgLuaTETable devices;
        devices.setValue("devices", std::make_unique<AgLuaTETable>());
        SendMessageToHost(id, "ok", &devices);     // id 0: queued like an event
        SendMessageToHost(99, "marker", nullptr);  // written at once, inside the handler
    });
    ASSERT_TRUE(peer_->send({0, "listDevices", Value::nil()}, kvhost::Split::Random));
    // The marker was sent second and still arrives first. The id decides the route, not the name:
    // even an "ok" waits on the queue when its id is 0.
    EXPECT_EQ(text(next()), "#99 marker nil");
    EXPECT_EQ(text(next()), "#0 ok {\"devices\" = {}}");
}

TEST_F(HostPipes, AnUnknownNameGetsNoReplyAndTheNextRequestIsServed) {
    service_.on("getCameraSettings",
                [](int32_t id, const AgLuaTE*) { SendMessageToHost(id, "ok", nullptr); });
    testing::internal::CaptureStderr();
    // Three different outcomes in one batch: 5 has an unknown name and never reaches the service,
    // 6 is answered, and 8 reaches the service but has no action, so it is recorded without a
    // reply.
    ASSERT_TRUE(peer_->sendTogether({{5, "fooBar", Value::nil()},
                                     {6, "getCameraSettings", T({{S("x"), N(1)}})},
                                     {8, "getDeviceInfo", Value::nil()}}));
    EXPECT_EQ(text(next()), "#6 ok nil");
    expectNothingMore();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unknown message fooBar (id 5) dropped"), std::string::npos) << log;
    EXPECT_NE(log.find("Received message: getCameraSettings"), std::string::npos) << log;
    EXPECT_EQ(service_.calls(),
              (std::vector<std::string>{"getCameraSettings#6 {\"x\" = 1}", "getDeviceInfo#8 nil"}));
}

TEST_F(HostPipes, BadFramesAreLoggedOnceAndTheGoodOnesAfterThemDispatched) {
    testing::internal::CaptureStderr();
    // The length 0x17 is 23, but the id, the name and the nil data fill 19 of those bytes, so 4
    // are left over. The length itself is right, so the next frame's start is still known and only
    // this frame is lost.
    ASSERT_TRUE(peer_->sendBytes(bytes("17000000 09000000 03000000 03000000 6F6B00 01000000 01000000"),
                                 "bytes left over", kvhost::Split::Random));
    ASSERT_TRUE(peer_->send({10, "connectDevice", T({{S("device_id"), S("ZRM9A-1")}})}));
    // Read as a length, FFFFFFFF is 4294967295, which cannot be a frame. The 4 length bytes and
    // the 3 behind them make the 7 dropped bytes, expected as one log line although they are
    // written one by one.
    ASSERT_TRUE(peer_->sendBytes(bytes("FFFFFFFF 00 11 22"), "out of step", kvhost::Split::ByteByByte));
    ASSERT_TRUE(peer_->send({11, "disconnectDevice", Value::nil()}));
    settle();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(service_.calls(), (std::vector<std::string>{"connectDevice#10 {\"device_id\" = \"ZRM9A-1\"}",
                                                          "disconnectDevice#11 nil"}));
    // Counts the occurrences, because finding the text once would not show that it was logged just
    // once.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Dropped a host frame (id 9): 4 bytes left over after the data"), 1u) << log;
    EXPECT_EQ(count("out of step (frame length 4294967295): dropped 7 bytes"), 1u) << log;
}

TEST_F(HostPipes, AMessageAfterShutdownIsReadAndDropped) {
    // This action would answer if it were called, so the silence checked below shows that the
    // request was not dispatched.
    service_.on("startDownload", [](int32_t id, const AgLuaTE*) { SendMessageToHost(id, "ok", nullptr); });
    ASSERT_TRUE(peer_->send({3, "shutdown", Value::nil()}));
    // Waits for the service to be detached; otherwise request 4 might be handled before the
    // shutdown.
    ASSERT_TRUE(turnUntil([&] { return shutdowns_ == 1; }));
    ASSERT_TRUE(peer_->send({4, "startDownload", T({{S("capture_id"), N(1)}})}));
    expectNothingMore();  // "shutdown" is not answered, and nothing runs after it
    EXPECT_EQ(service_.calls(), (std::vector<std::string>{"shutdown"}));
}

TEST_F(HostPipes, TheServiceCanAskForTheShutdownItself) {
    ITetherRequestHandler::ShutdownCallback given = nullptr;
    // Keeps the callback to show that the service was given one, then calls it, which is what
    // leads to execShutdown.
    service_.onShutdown = [&](ITetherRequestHandler::ShutdownCallback cb, void* ctx) {
        given = cb;
        cb(ctx);
    };
    EXPECT_FALSE(link_->ownShutdownRequested());
    // Asked for from another thread, as no request from the host is involved; the service's
    // ShutdownRequest is still expected to run, once.
    std::thread saver([] { ShutdownForPlugin(); });
    saver.join();
    ASSERT_TRUE(turnUntil([&] { return shutdowns_ == 1; }));
    EXPECT_NE(given, nullptr);
    EXPECT_TRUE(link_->ownShutdownRequested()) << "the road that ends with the service's own status";
    EXPECT_EQ(service_.calls(), (std::vector<std::string>{"shutdown"}));
}

TEST_F(HostPipes, TheEndOfInputShutsDownOnce) {
    // This is the pipe's one write end, so the link now reads end of input.
    close(toApp_[1]);
    toApp_[1] = -1;
    ASSERT_TRUE(turnUntil([&] { return shutdowns_ == 1; }));
    // End of input stays readable on a pipe, so the loop turns some more to show that it is not
    // taken for a second shutdown.
    for (int i = 0; i < 20; ++i) kvp::RunLoop::main().runFor(kvp::Millis(1));
    EXPECT_EQ(shutdowns_, 1);
}

TEST_F(HostPipes, AClosedReadEndIsLoggedAndTheProcessLives) {
    service_.on("doCapture", [](int32_t id, const AgLuaTE*) {
        SendMessageToHost(id, "ok", nullptr);
        AgLuaTETable event;
        event.setValue("capture_id", std::make_unique<AgLuaTENumber>(1));
        SendMessageToHost(0, "objectWasAdded", &event);
    });
    // With no read end left, a write fails with EPIPE. It also raises SIGPIPE, whose default
    // action ends the process, so getting past the sends is itself part of the check.
    close(fromApp_[0]);
    fromApp_[0] = -1;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(peer_->send({12, "doCapture", Value::nil()}));
    // Waits for both failures: the reply is written inside the handler, the event later from the
    // queue.
    settle();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Writing message 12 (ok) to the host failed, the message is lost: Broken pipe"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Writing message 0 (objectWasAdded) to the host failed"), std::string::npos) << log;
    // Still here, and still reading.
    ASSERT_TRUE(peer_->send({13, "doCapture", Value::nil()}));
    settle();
    EXPECT_EQ(service_.calls().size(), 2u);
}

TEST_F(HostPipes, ASendWithNoLinkInstalledIsDroppedWithALogLine) {
    // SendMessageToHost finds its link through the process instance, so link_ itself can stay
    // alive here.
    TetherHostLink::setProcessInstance(nullptr);
    testing::internal::CaptureStderr();
    SendMessageToHost(5, "ok", nullptr);
    SendMessageToHost(0, "deviceRemoved", nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("No host link: message ok (id 5) dropped"), std::string::npos) << log;
    EXPECT_NE(log.find("No host link: message deviceRemoved (id 0) dropped"), std::string::npos) << log;
    // With the link back in place, the silence that follows shows that the two messages were
    // dropped and not kept for later.
    TetherHostLink::setProcessInstance(link_.get());
    expectNothingMore();
}

// A host that sends requests and reads none of the replies: once the replies fill its end,
// the link stops reading requests with a bounded number queued, so the host's own writes
// block; once it reads again, every request is answered, in order. (The memory of tethrix
// under three million such requests is measured by host_backpressure_bench.)
TEST_F(HostPipes, AHostThatDoesNotReadIsHeldBackWithABoundedQueue) {
    constexpr uint32_t kRequests = 20000;
    constexpr uint32_t kPerWrite = 500;
    service_.on("getCameraSettings", [](int32_t id, const AgLuaTE*) {
        AgLuaTETable t;
        t.setValue("aperture", std::make_unique<AgLuaTEString>("5.6"));
        SendMessageToHost(id, "ok", &t);
    });
    // The log has two lines a request: not kept.
    const int savedErr = dup(2);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    dup2(devNull, 2);
    close(devNull);
    // Restores stderr from a destructor because a failed ASSERT returns from the middle of the
    // test.
    struct Restore {
        int fd;
        ~Restore() {
            dup2(fd, 2);
            close(fd);
        }
    } restore{savedErr};

    // Non-blocking, so a full pipe shows up as EAGAIN and the writer waits in poll for at most 100
    // ms at a time.
    ASSERT_EQ(fcntl(toApp_[1], F_SETFL, fcntl(toApp_[1], F_GETFL) | O_NONBLOCK), 0);
    std::atomic<uint64_t> written{0};
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        std::vector<uint8_t> chunk;
        for (uint32_t first = 1; first <= kRequests; first += kPerWrite) {
            chunk.clear();
            for (uint32_t id = first; id < first + kPerWrite && id <= kRequests; ++id) {
                const std::vector<uint8_t> f = kvhost::encodeFrame({id, "getCameraSettings", Value::nil()});
                chunk.insert(chunk.end(), f.begin(), f.end());
            }
            for (size_t at = 0; at < chunk.size();) {
                const ssize_t n = ::write(toApp_[1], chunk.data() + at, chunk.size() - at);
                if (n > 0) {
                    // A write into a nearly full pipe may take part of the chunk, so the next one
                    // goes on from where it stopped; a frame may thus be split between writes.
                    at += size_t(n);
                    written += uint64_t(n);
                } else if (n < 0 && errno == EAGAIN) {
                    pollfd p{toApp_[1], POLLOUT, 0};
                    ::poll(&p, 1, 100);
                } else if (!(n < 0 && errno == EINTR)) {
                    // An interrupted write is tried again; another error ends the thread with
                    // writerDone still false, which the check at the end reports.
                    return;
                }
            }
        }
        writerDone = true;
    });
    // A std::thread destroyed while joinable ends the process, so this joins the writer when a
    // failed ASSERT leaves the test early.
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{writer};

    // Not reading: the writes stop, far short of all requests.
    uint64_t seen = 0;
    // Turns the loop for the whole span, so the link has every chance to read, then compares the
    // byte count with the one at the end of the previous span. The first call compares with 0, so
    // it is quiet only if nothing was written.
    auto quietFor = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) kvp::RunLoop::main().runFor(kvp::Millis(5));
        const bool quiet = written.load() == seen;
        seen = written.load();
        return quiet;
    };
    bool stopped = false;
    // The work is in the condition: up to 100 spans of 300 ms, about 30 seconds, ending at the
    // first one in which no byte was written.
    for (int i = 0; i < 100 && !(stopped = quietFor(300ms)); ++i) {
    }
    ASSERT_TRUE(stopped) << written.load() << " bytes written, and still writing";
    EXPECT_FALSE(writerDone.load());
    EXPECT_TRUE(link_->messageAccumulator().isHeldBack());
    // What a read brings on top of the bound is one read's worth.
    const size_t frame = kvhost::encodeFrame({1, "getCameraSettings", Value::nil()}).size();
    // A request frame is 38 bytes: 20 fixed ones and 18 for the name with its terminating zero. A
    // 64 KiB read therefore holds 65536 / 38 = 1724 whole frames, the most allowed above the
    // limit.
    EXPECT_LE(link_->messageAccumulator().waitingMessageCount(),
              AgRCMessageAccumulator::kMaxWaitingMessages + 64 * 1024 / frame);
    // Half of all requests is 20000 * 38 / 2 = 380000 bytes; the writer must have been stopped
    // before that.
    EXPECT_LT(written.load(), uint64_t(kRequests) * frame / 2) << "taken in while the host read nothing";

    // Reading again: every reply, in request order.
    uint32_t expected = 1;
    std::vector<uint8_t> in;
    uint8_t buffer[64 * 1024];
    // Non-blocking because this thread must also turn the loop that lets the link take in further
    // requests.
    ASSERT_EQ(fcntl(fromApp_[0], F_SETFL, fcntl(fromApp_[0], F_GETFL) | O_NONBLOCK), 0);
    const auto end = std::chrono::steady_clock::now() + 240s;
    while (expected <= kRequests && std::chrono::steady_clock::now() < end) {
        // Read straight from the pipe, not through peer_, so these replies are neither decoded in
        // full nor put in its transcript.
        const ssize_t n = ::read(fromApp_[0], buffer, sizeof buffer);
        if (n > 0) {
            in.insert(in.end(), buffer, buffer + n);
            size_t at = 0;
            // The length and the id take 8 bytes; with fewer, the id below could not be read yet.
            while (in.size() - at >= 8) {
                // Little-endian, lowest byte first: 13 00 00 00 is 19.
                const uint32_t length = uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 |
                                        uint32_t(in[at + 3]) << 24;
                // The length leaves out its own 4 bytes. An incomplete frame stays in the buffer
                // until a later read brings the rest.
                if (in.size() - at < 4 + size_t(length)) break;
                const uint32_t id = uint32_t(in[at + 4]) | uint32_t(in[at + 5]) << 8 | uint32_t(in[at + 6]) << 16 |
                                    uint32_t(in[at + 7]) << 24;
                ASSERT_EQ(id, expected) << "replies in request order";
                ++expected;
                at += 4 + size_t(length);
            }
            // Removes the finished frames in one go after the inner loop, so the remainder moves
            // to the front once per read and not once per frame.
            in.erase(in.begin(), in.begin() + std::ptrdiff_t(at));
        } else {
            kvp::RunLoop::main().runFor(kvp::Millis(1));
        }
    }
    // expected is the next id awaited, so after the last reply it stands one past it, at 20001.
    EXPECT_EQ(expected, kRequests + 1) << "every request answered";
    writer.join();
    EXPECT_TRUE(writerDone.load());
    // The hold must be lifted once the queue drains, or the link would read no further requests.
    EXPECT_FALSE(link_->messageAccumulator().isHeldBack());
}
