// A camera that is slow or silent in the middle of a shot, through kvhost over the whole road
// to the simulated ZRM9A: the host's "shutdown" while a large RAW comes at several paces and
// while its transfer has stalled; and the host's requests answered at once while the camera
// never answers an image's information or its data.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "kvhost/tether.h"
#include "scratch_dir.h"

using kvhost::Message;
using kvhost::Value;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kAddress = "127.0.93.1";
constexpr auto kConnect = 60s;
constexpr uint16_t kGetObjectInfo = 0x1008, kGetObject = 0x1009;
// The image's own time-out from its last byte, and the command time-out of everything else.
constexpr auto kImageTimeOut = 60s, kCommandTimeOut = 15s;

std::string text(const Value* v) { return v && v->kind == Value::Kind::String ? v->text : "<none>"; }

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class StallOverChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        dev.setImageObserver([this](const camsim::Object&, const std::vector<uint8_t>& b) {
            std::lock_guard<std::mutex> g(m);
            made.push_back(std::string(b.begin(), b.end()));
        });
        server = std::make_unique<camsim::PtpIpServer>(dev, kAddress);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, kAddress);
        ASSERT_TRUE(responder->start(&err)) << err;
        control = std::make_unique<camsim::Control>(dev, server.get());
        options.appTree = std::string(build) + "/tethrix.app";
        options.folder = scratch.file("host");
        options.cameraAddress = kAddress;
        options.sessionBundle = KV_SESSION_SEAMS_BUNDLE;
        options.lockFolder = scratch.file("lock");
        options.environment = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"),
                               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + scratch.file("no-bus")};
    }
    void TearDown() override {
        if (HasFailure() && task)
            std::cerr << "task stderr:\n" << task->errorOutput() << "\ntranscript:\n" << task->peer().transcriptText();
        // The task's own log, in this case's private /tmp.
        if (HasFailure()) std::cerr << "task log:\n" << fileBytes("/tmp/kvdbg/kv_tether_plugin.log");
        task.reset();
        if (responder) responder->stop();
        if (server) server->stop();
    }
    std::string saveFolder() const { return options.folder + "/.config/com.korvalux/KORVALUX ZRM Varnel/DCIM"; }
    void startConnected() {
        task = std::make_unique<kvhost::Tether>();
        std::string err;
        ASSERT_TRUE(task->start(options, &err)) << err;
        ASSERT_TRUE(task->expectEvent("deviceAdded", kConnect)) << task->lastError();
        // The changes of the connection pass before the shot.
        for (int i = 0; i < 20 && !task->expectSilence(1500ms); ++i) {
        }
    }
    void ask(const std::string& request) {
        ASSERT_NE(control->handle(request).find("\"ok\":true"), std::string::npos) << request;
    }
    size_t madeCount() {
        std::lock_guard<std::mutex> g(m);
        return made.size();
    }
    std::string madeImage(size_t n) {
        std::lock_guard<std::mutex> g(m);
        return n < made.size() ? made[n] : "<no image " + std::to_string(n) + ">";
    }
    // The computer's commands of this operation so far.
    size_t commands(uint16_t op) {
        size_t n = 0;
        for (const camsim::RecordEntry& e : dev.recording())
            n += e.fromComputer && e.channel == "ptpip" && e.bytes.size() >= 8 && e.bytes[4] == 1 &&
                 e.bytes[6] == uint8_t(op) && e.bytes[7] == uint8_t(op >> 8);
        return n;
    }
    // Generous: before its GetObject the simulator makes the shot's large pair, which on a
    // loaded machine took more than 20 s.
    static bool becomes(const std::function<bool()>& check, std::chrono::milliseconds within = 60s) {
        for (const auto until = Clock::now() + within; Clock::now() < until;) {
            if (check()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return check();
    }
    // The files in the save folder.
    std::set<std::string> savedFiles() {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(saveFolder(), ec))
            if (e.is_regular_file()) out.insert(e.path().string());
        return out;
    }
    // Everything the task told the host before it ended: the announced files.
    std::set<std::string> announced() {
        std::set<std::string> out;
        for (const Message& m : task->skipped())
            if (m.name == "objectWasAdded") out.insert(text(m.data.find("file_name")));
        return out;
    }

    ScratchDir scratch;
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::unique_ptr<camsim::Control> control;
    kvhost::TetherOptions options;
    std::unique_ptr<kvhost::Tether> task;
    std::mutex m;
    std::vector<std::string> made;
};

// "shutdown" while the shot's 34 MB RAW comes at 4, 20 and 60 s for its whole transfer: the
// RAW and its JPEG are read, saved and announced, then the task ends with status 0, with
// every saved file announced. A transfer that has stalled is given up at once: nothing is
// saved, the images stay on the camera, and the task ends with status 0 too.
TEST_F(StallOverChain, ShutdownFinishesAMovingTransferAndGivesUpAStalledOne) {
    struct Case {
        const char* what;
        uint32_t paceMs;  // 0: the transfer stalls halfway
    };
    const Case cases[] = {{"4 s pace", 4000}, {"20 s pace", 20000}, {"60 s pace", 60000}, {"stalled", 0}};
    camsim::Behaviour b = dev.behaviour();
    b.imageWidth = 4096;
    b.imageHeight = 4096;
    dev.setBehaviour(b);
    ASSERT_NO_FATAL_FAILURE(ask(R"({"op": "set", "code": "0xD018", "value": 4})"));  // RAW+JPEG
    size_t shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(ask(R"({"op": "clearFaults"})"));
        ASSERT_NO_FATAL_FAILURE(ask(R"({"op": "slowTransfer", "ms": )" + std::to_string(c.paceMs) + "}"));
        ASSERT_NO_FATAL_FAILURE(startConnected());
        if (c.paceMs == 0) ASSERT_NO_FATAL_FAILURE(ask(R"({"op": "fault", "kind": "stallData", "opcode": "0x1009", "count": 1})"));
        const size_t reads = commands(kGetObject);
        const size_t objects = dev.objects().size();
        task->send("doCapture");
        // The simulator makes two 4096 x 4096 images first: slow under a loaded sanitized run.
        ASSERT_TRUE(becomes([&] { return commands(kGetObject) > reads; }, 90s)) << "no GetObject";
        // Well inside the RAW's transfer (or its stall).
        std::this_thread::sleep_for(c.paceMs ? std::chrono::milliseconds(c.paceMs / 4) : 3s);
        const auto asked = Clock::now();
        task->send("shutdown");
        auto status = task->expectExit(c.paceMs ? 3 * std::chrono::milliseconds(c.paceMs) + 60s : 20s);
        ASSERT_TRUE(status) << task->lastError();
        const double took = seconds(Clock::now() - asked);
        std::cout << "[ figures ] " << c.what << ": exit " << *status << " after " << took << " s\n";
        EXPECT_EQ(*status, 0);
        const std::set<std::string> saved = savedFiles(), told = announced();
        EXPECT_EQ(saved, told) << "every saved file announced, and only those";
        if (c.paceMs) {
            ASSERT_EQ(told.size(), 2u) << "the RAW and its JPEG";
            for (const std::string& f : told) {
                const bool raw = fs::path(f).extension() == ".RKV";
                EXPECT_EQ(fileBytes(f), madeImage(raw ? shot : shot + 1)) << f;
                fs::remove(f);
            }
            EXPECT_EQ(dev.objects().size(), objects) << "both read and deleted on the camera";
            shot += 2;
        } else {
            EXPECT_TRUE(told.empty());
            EXPECT_LT(took, 10.0) << "a stalled transfer is given up at once";
            EXPECT_EQ(dev.objects().size(), objects + 2) << "the images stay on the camera";
        }
        task.reset();
    }
}

// The camera never answers an image's data or its information: every host request meanwhile is
// answered within a second, and the road notices the stall within its time-out (the image's,
// from its last byte; the command's for its information) and connects again.
TEST_F(StallOverChain, StallsOfTheCameraDoNotHoldTheHost) {
    struct Case {
        const char* what;
        const char* fault;
        uint16_t op;
        std::chrono::seconds timeOut;
    };
    const Case cases[] = {
        {"GetObject never answered", R"({"op": "fault", "kind": "stall", "opcode": "0x1009", "count": 1})", kGetObject,
         kImageTimeOut},
        {"GetObject stalled in its data", R"({"op": "fault", "kind": "stallData", "opcode": "0x1009", "count": 1})",
         kGetObject, kImageTimeOut},
        {"GetObjectInfo never answered",
         R"({"op": "fault", "kind": "stall", "opcode": "0x1008", "afterCapture": true, "count": 1})", kGetObjectInfo,
         kCommandTimeOut},
    };
    ASSERT_NO_FATAL_FAILURE(startConnected());
    size_t shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(ask(c.fault));
        const size_t before = commands(c.op);
        const unsigned sessions = server->sessions();
        EXPECT_EQ(task->expectReply(task->send("doCapture"), 10s).value_or(Message{}).name, "ok");
        ASSERT_TRUE(becomes([&] { return commands(c.op) > before; })) << "the stalled operation never came";
        const auto stalled = Clock::now();
        // The host asks on while the camera is silent, until the road has given it up.
        Clock::duration longest{};
        std::string slowest;
        int asked = 0;
        while (server->connected() && Clock::now() - stalled < c.timeOut + 30s) {
            // A second shot is asked once: it is refused while the first waits for its image.
            std::vector<std::string> names = {"listDevices", "getCameraSettings", "getCaptureInfo"};
            if (asked == 0) names.push_back("doCapture");
            for (const std::string& name : names) {
                const auto sent = Clock::now();
                auto r = task->expectReply(task->send(name), 10s);
                ASSERT_TRUE(r) << name << " is answered while the camera is silent: " << task->lastError();
                const auto took = Clock::now() - sent;
                if (took > longest) longest = took, slowest = name;
                ++asked;
            }
            std::this_thread::sleep_for(200ms);
        }
        const double noticed = seconds(Clock::now() - stalled);
        std::cout << "[ figures ] " << c.what << ": " << asked << " host requests, the longest answer " << seconds(longest)
                  << " s (" << slowest << "); the stall noticed after " << noticed << " s\n";
        EXPECT_LE(longest, 1s) << slowest;
        EXPECT_FALSE(server->connected()) << "the stall is never noticed";
        EXPECT_LE(noticed, seconds(c.timeOut) + 3.0) << "noticed within the time-out";
        // Connected again, the image is read whole.
        auto a = task->expectEvent("objectWasAdded", 60s);
        ASSERT_TRUE(a) << task->lastError();
        EXPECT_EQ(fileBytes(text(a->data.find("file_name"))), madeImage(shot));
        EXPECT_GT(server->sessions(), sessions);
        ++shot;
        // The shot's own end passes before the next case's.
        for (int i = 0; i < 20 && !task->expectSilence(1500ms); ++i) {
        }
    }
    task->send("shutdown");
    auto status = task->expectExit(30s);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}

}  // namespace
