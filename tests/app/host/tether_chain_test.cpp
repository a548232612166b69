// tethrix as the host runs it, through kvhost, over the whole road to the simulated ZRM9A on a
// loopback address of its own: the app tree's program and bundles, with the session bundle's
// test build only so that the single-instance lock lives in the test's folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#include <memory>
#include <string>

#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "kvhost/tether.h"
#include "scratch_dir.h"
#include "test_bus.h"

using kvhost::Message;
using kvhost::Value;

namespace {

constexpr const char* kAddress = "127.0.36.1";
// Long enough for a detection pass of the session thread and a first poll.
constexpr auto kConnect = 60s;
constexpr auto kExit = 30s;

std::string text(const Value* v) { return v && v->kind == Value::Kind::String ? v->text : "<none>"; }

class TetherOverChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        appTree = std::string(build) + "/tethrix.app";
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        server = std::make_unique<camsim::PtpIpServer>(dev, kAddress);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, kAddress);
        ASSERT_TRUE(responder->start(&err)) << err;
        control = std::make_unique<camsim::Control>(dev, server.get());
    }
    void TearDown() override {
        if (HasFailure())
            for (auto* t : {&first, &second})
                if (*t) std::cerr << "task stderr:\n" << (*t)->errorOutput() << "\ntranscript:\n" << (*t)->peer().transcriptText();
        first.reset();
        second.reset();
        if (responder) responder->stop();
        if (server) server->stop();
    }

    kvhost::TetherOptions options(const std::string& name) {
        kvhost::TetherOptions o;
        o.appTree = appTree;
        o.folder = scratch.file(name);
        o.cameraAddress = kAddress;
        o.sessionBundle = KV_SESSION_SEAMS_BUNDLE;
        o.lockFolder = scratch.file("lock");
        // No bus of the machine: sleep and wake come only as the test sends them.
        o.environment = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"),
                         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + scratch.file("no-bus")};
        return o;
    }
    std::unique_ptr<kvhost::Tether> start(const kvhost::TetherOptions& o) {
        auto t = std::make_unique<kvhost::Tether>();
        std::string err;
        EXPECT_TRUE(t->start(o, &err)) << err;
        return t;
    }
    // Starts the first task and waits for its camera.
    void startConnected() {
        first = start(options("host1"));
        auto added = first->expectEvent("deviceAdded", kConnect);
        ASSERT_TRUE(added) << first->lastError();
        EXPECT_EQ(text(added->data.find("device_id")), dev.identity().serial);
    }
    std::string ask(const std::string& req) { return control->handle(req); }
    // Announced, connected, and the first settings reported.
    void startTethering() {
        ASSERT_NO_FATAL_FAILURE(startConnected());
        first->send("connectDevice", Value::table({{Value::str("device_id"), Value::str(dev.identity().serial)}}));
        if (!first->expectEvent("cameraSettingsChanged", 20s))
            ASSERT_EQ(skipped(*first, "cameraSettingsChanged"), 1u) << "the first poll reports the settings";
        first->clearSkipped();
    }
    // The reply's data to a request, or nil with a failure.
    Value request(kvhost::Tether& t, const std::string& name, const Value& data = Value::nil()) {
        const uint32_t id = t.send(name, data);
        auto m = t.expectReply(id, 20s);
        EXPECT_TRUE(m) << name << ": " << t.lastError();
        if (m) EXPECT_EQ(m->name, "ok") << kvhost::describe(*m);
        return m ? m->data : Value::nil();
    }
    size_t skipped(kvhost::Tether& t, const std::string& name) {
        size_t n = 0;
        for (const Message& m : t.skipped()) n += m.name == name;
        return n;
    }

    ScratchDir scratch;
    std::string appTree;
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::unique_ptr<camsim::Control> control;
    std::unique_ptr<kvhost::Tether> first, second;
};

// The host's whole conversation: the camera announced with the simulator's serial, listed,
// connected, its settings, one change event per change and none while unchanged; "shutdown"
// ends with 0, the camera closed and the lock free at once.
TEST_F(TetherOverChain, AHostSessionFromAnnouncementToShutdown) {
    ASSERT_NO_FATAL_FAILURE(startConnected());
    const std::string serial = dev.identity().serial;
    Value listed = request(*first, "listDevices");
    const Value* devices = listed.find("devices");
    ASSERT_TRUE(devices && devices->pairs.size() == 1) << kvhost::describe(listed);
    EXPECT_EQ(text(devices->pairs[0].second.find("serialNumber")), serial);
    first->send("connectDevice", Value::table({{Value::str("device_id"), Value::str(serial)}}));

    auto settled = first->expectEvent("cameraSettingsChanged", 20s);
    if (!settled) ASSERT_EQ(skipped(*first, "cameraSettingsChanged"), 1u) << "the first poll reports the settings";
    Value settings = request(*first, "getCameraSettings");
    ASSERT_NE(settings.find("isoSpeed"), nullptr);
    EXPECT_EQ(settings.find("isoSpeed")->number, 100) << kvhost::describe(settings);
    EXPECT_EQ(text(settings.find("aperture")), "5.6");
    EXPECT_EQ(text(settings.find("whiteBalance")), "AUTO");
    first->clearSkipped();
    EXPECT_TRUE(first->expectSilence(2500ms)) << first->lastError() << ": nothing while unchanged";

    ASSERT_NE(ask(R"({"op": "set", "code": "0x500F", "value": 400})").find("\"ok\":true"), std::string::npos);
    auto changed = first->expectEvent("cameraSettingsChanged", 20s);
    ASSERT_TRUE(changed) << first->lastError();
    EXPECT_EQ(changed->data.find("isoSpeed")->number, 400);
    EXPECT_TRUE(first->expectSilence(2500ms)) << first->lastError() << ": one event for one change";

    first->send("shutdown");
    auto status = first->expectExit(kExit);
    ASSERT_TRUE(status) << first->lastError();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(dev.sessionOpen()) << "the camera is closed";
    // The lock is free at once: a new task takes the camera.
    second = start(options("host2"));
    EXPECT_TRUE(second->expectEvent("deviceAdded", kConnect)) << second->lastError();
    EXPECT_FALSE(second->exited());
}

// A host that asks "listDevices" over and over before it connects: the camera is announced
// once, at 0.2 s and at 0.5 s between the questions, and not again when the host connects.
TEST_F(TetherOverChain, AHostThatPollsTheListIsToldOfTheCameraOnce) {
    for (const auto every : {200ms, 500ms}) {
        SCOPED_TRACE(std::to_string(every.count()) + " ms between listings");
        first = start(options("poll" + std::to_string(every.count())));
        size_t listedWithCamera = 0;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            const uint32_t id = first->send("listDevices");
            auto r = first->expectReply(id, 5s);
            ASSERT_TRUE(r) << first->lastError();
            const Value* devices = r->data.find("devices");
            listedWithCamera += devices && !devices->pairs.empty();
            std::this_thread::sleep_for(every);
        }
        ASSERT_GT(listedWithCamera, 0u) << "the camera was never listed";
        EXPECT_EQ(skipped(*first, "deviceAdded"), 1u) << listedWithCamera << " listings held the camera";
        first->send("connectDevice", Value::table({{Value::str("device_id"), Value::str(dev.identity().serial)}}));
        EXPECT_FALSE(first->expectEvent("deviceAdded", 3s)) << "announced again on connecting";
        first->send("shutdown");
        auto status = first->expectExit(kExit);
        ASSERT_TRUE(status) << first->lastError();
        EXPECT_EQ(*status, 0);
        first.reset();
    }
}

// The mode dial to movie and back, read as the ZRM9A's still/movie mode: in movie mode the
// host gets the settings as empty texts, and asks for them in vain; out of it, the settings
// again (the sensitivity changed meanwhile, so the condition differs from the last one).
TEST_F(TetherOverChain, MovieModeInAndOut) {
    ASSERT_NO_FATAL_FAILURE(startTethering());
    auto settingsText = [](const Value& v) {
        return text(v.find("aperture")) + "|" + text(v.find("shutter")) + "|" + text(v.find("whiteBalance"));
    };
    ASSERT_NE(ask(R"({"op": "movieMode", "on": true})").find("\"ok\":true"), std::string::npos);
    auto movie = first->expectEvent("cameraSettingsChanged", 20s);
    ASSERT_TRUE(movie) << first->lastError();
    EXPECT_EQ(settingsText(movie->data), "||") << kvhost::describe(movie->data);
    EXPECT_EQ(text(movie->data.find("isoSpeed")), "");
    Value during = request(*first, "getCameraSettings");
    EXPECT_EQ(settingsText(during), "||") << kvhost::describe(during);
    ASSERT_NE(ask(R"({"op": "set", "code": "0x500F", "value": 800})").find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(first->expectSilence(2500ms)) << first->lastError() << ": nothing is polled in movie mode";

    ASSERT_NE(ask(R"({"op": "movieMode", "on": false})").find("\"ok\":true"), std::string::npos);
    auto still = first->expectEvent("cameraSettingsChanged", 20s);
    ASSERT_TRUE(still) << first->lastError();
    ASSERT_NE(still->data.find("isoSpeed"), nullptr) << kvhost::describe(still->data);
    EXPECT_EQ(still->data.find("isoSpeed")->number, 800);
    EXPECT_EQ(text(still->data.find("aperture")), "5.6");
    Value after = request(*first, "getCameraSettings");
    EXPECT_EQ(text(after.find("whiteBalance")), "AUTO") << kvhost::describe(after);
    first->send("shutdown");
    auto status = first->expectExit(kExit);
    ASSERT_TRUE(status) << first->lastError();
    EXPECT_EQ(*status, 0);
}

// A save folder that cannot be made at start (a regular file stands in its place): the task
// says which and why, runs on and keeps the camera's image until the folder can be made, then
// saves and announces it. The host is refused further shots meanwhile, with the reason.
TEST_F(TetherOverChain, AnUnwritableSaveFolderAtStartIsNamedAndTheImageSavedOnceItCanBe) {
    kvhost::TetherOptions o = options("host1");
    const std::string edition = o.folder + "/.config/com.korvalux/KORVALUX ZRM Varnel";
    const std::string saveFolder = edition + "/DCIM";
    std::filesystem::create_directories(edition);
    std::ofstream(saveFolder) << "not a folder";
    first = start(o);
    ASSERT_TRUE(first->expectEvent("deviceAdded", kConnect)) << first->lastError();
    first->send("connectDevice", Value::table({{Value::str("device_id"), Value::str(dev.identity().serial)}}));
    EXPECT_NE(first->errorOutput().find("The save folder " + saveFolder + " cannot be written: Not a directory"),
              std::string::npos)
        << first->errorOutput();
    ASSERT_NE(ask(R"({"op": "addObject", "kind": "jpeg", "name": "KV000007.JPG", "frameNumber": 7})").find("\"ok\":true"),
              std::string::npos);
    // Kept, not announced, and said once.
    for (int i = 0; i < 100 && first->errorOutput().find("An image cannot be saved") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(first->errorOutput().find("An image cannot be saved in " + saveFolder + ": Not a directory"),
              std::string::npos)
        << first->errorOutput();
    const uint32_t shot = first->send("doCapture");
    auto refused = first->expectReply(shot, 20s);
    ASSERT_TRUE(refused) << first->lastError();
    EXPECT_EQ(kvhost::describe(*refused),
              kvhost::describe(Message{shot, "error",
                                       Value::table({{Value::str("error_code"), Value::num(4294967295.0)},
                                                     {Value::str("error_description"),
                                                      Value::str("an image waits to be saved (" + saveFolder +
                                                                 ": Not a directory)")}})}));
    for (const Message& m : first->skipped()) EXPECT_NE(m.name, "objectWasAdded") << kvhost::describe(m);
    EXPECT_FALSE(first->exited());
    std::filesystem::remove(saveFolder);
    auto added = first->expectEvent("objectWasAdded", 30s);
    ASSERT_TRUE(added) << first->lastError();
    EXPECT_EQ(std::filesystem::path(text(added->data.find("file_name"))).parent_path(), saveFolder);
    EXPECT_TRUE(std::filesystem::is_regular_file(text(added->data.find("file_name"))));
    first->send("shutdown");
    auto status = first->expectExit(kExit);
    ASSERT_TRUE(status) << first->lastError();
    EXPECT_EQ(*status, 0);
}

// The application-error alert of an image that cannot be saved, held open by the user: the
// host is answered meanwhile, and its "shutdown" dismisses the alert, lets the held reading
// thread go and ends the task with 0.
TEST_F(TetherOverChain, AnApplicationErrorAlertHeldOpenLetsGoAtShutdown) {
    kvhost::TetherOptions o = options("host1");
    const std::string edition = o.folder + "/.config/com.korvalux/KORVALUX ZRM Varnel";
    std::filesystem::create_directories(edition);
    std::ofstream(edition + "/DCIM") << "not a folder";
    const std::string script = scratch.file("responder.script");
    writeWhole(script, "hold alert\n");
    o.environment.push_back("KVUI_RESPONDER_SCRIPT=" + script);
    first = start(o);
    ASSERT_TRUE(first->expectEvent("deviceAdded", kConnect)) << first->lastError();
    first->send("connectDevice", Value::table({{Value::str("device_id"), Value::str(dev.identity().serial)}}));
    ASSERT_NE(ask(R"({"op": "addObject", "kind": "jpeg", "name": "KV000007.JPG", "frameNumber": 7})").find("\"ok\":true"),
              std::string::npos);
    for (int i = 0; i < 200 && first->errorOutput().find("application error: the alert is shown") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(first->errorOutput().find("application error: the alert is shown"), std::string::npos);
    request(*first, "listDevices");
    request(*first, "getCameraSettings");
    EXPECT_FALSE(first->exited());
    first->send("shutdown");
    auto status = first->expectExit(kExit);
    ASSERT_TRUE(status) << first->lastError();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(first->errorOutput().find("application error: the alert was dismissed by the end of the session"),
              std::string::npos);
}

// SIGINT and SIGTERM are refused while the service runs; the end of input ends the task.
TEST_F(TetherOverChain, QuitSignalsAreRefusedAndTheEndOfInputEndsTheTaskWithZero) {
    ASSERT_NO_FATAL_FAILURE(startConnected());
    ASSERT_EQ(::kill(first->pid(), SIGTERM), 0);
    ASSERT_EQ(::kill(first->pid(), SIGINT), 0);
    Value listed = request(*first, "listDevices");
    ASSERT_TRUE(listed.find("devices"));
    EXPECT_EQ(listed.find("devices")->pairs.size(), 1u);
    EXPECT_FALSE(first->exited());
    first->closeInput();
    auto status = first->expectExit(kExit);
    ASSERT_TRUE(status) << first->lastError();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(dev.sessionOpen());
}

// A camera address where nothing answers discovery (a camera that is off, a wrong address: here
// a simulator with no discovery responder): the session thread is still detecting when the
// host's "shutdown" comes, and the task ends at once with 0 instead of after the detection's
// windows. The bound is the shutdown's promise, not a speed measure.
TEST_F(TetherOverChain, AShutdownWhileNothingAnswersAtTheAddressEndsAtOnceWithZero) {
    constexpr const char* kSilent = "127.0.36.111";
    camsim::Device silentDev;
    std::string err;
    ASSERT_TRUE(camsim::loadDescription(silentDev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
    camsim::PtpIpServer silent(silentDev, kSilent);
    ASSERT_TRUE(silent.start(&err)) << err;
    kvhost::TetherOptions o = options("silent");
    o.cameraAddress = kSilent;
    first = start(o);
    // Each pass of the three model bundles at the address would wait five discovery windows.
    EXPECT_FALSE(first->expectEvent("deviceAdded", 10s));
    ASSERT_FALSE(first->exited()) << first->errorOutput();
    const auto asked = std::chrono::steady_clock::now();
    first->send("shutdown");
    auto status = first->expectExit(kExit);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(status) << first->lastError();
    EXPECT_EQ(*status, 0) << first->errorOutput();
    EXPECT_LT(took, 4s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(silentDev.sessionOpen());
    silent.stop();
}

// A second task while one is tethering: the exclusion alert and 1; the first goes on.
TEST_F(TetherOverChain, ASecondTaskIsExcludedAndTheFirstGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startConnected());
    second = start(options("host2"));
    auto status = second->expectExit(kExit);
    ASSERT_TRUE(status) << second->lastError();
    EXPECT_EQ(*status, 1);
    // The plug-in's name stands in the message: the session answers that it is the
    // professional edition.
    EXPECT_NE(second->errorOutput().find("dialog \"Another tethering session is running\""), std::string::npos)
        << second->errorOutput();
    EXPECT_NE(second->errorOutput().find("Tethrix ZRM is already tethering a camera"), std::string::npos);
    Value listed = request(*first, "listDevices");
    ASSERT_TRUE(listed.find("devices"));
    EXPECT_EQ(listed.find("devices")->pairs.size(), 1u);
    EXPECT_FALSE(first->exited());
}

// A missing session bundle, or a single-instance lock that cannot be taken for a reason other
// than another session: "Initialization Failed" with the reason, nothing said to the host, 1.
TEST_F(TetherOverChain, FailedStartsEndWithOne) {
    struct Case {
        const char* what;
        std::function<void(kvhost::TetherOptions&)> prepare;
        const char* reason;
    };
    const Case cases[] = {
        {"no session bundle", [](kvhost::TetherOptions& o) { o.withoutSessionBundle = true; },
         "The session bundle beside the program cannot be loaded."},
        {"the lock folder is a file",
         [this](kvhost::TetherOptions& o) {
             o.lockFolder = scratch.file("lock-file");
             std::ofstream(o.lockFolder) << "not a folder";
         },
         "the single-instance lock cannot be taken"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvhost::TetherOptions o = options("failed" + std::to_string(++n));
        c.prepare(o);
        first = start(o);
        auto status = first->expectExit(kExit);
        ASSERT_TRUE(status) << first->lastError();
        EXPECT_EQ(*status, 1);
        EXPECT_NE(first->errorOutput().find("Initialization Failed"), std::string::npos) << first->errorOutput();
        EXPECT_NE(first->errorOutput().find(c.reason), std::string::npos) << first->errorOutput();
        EXPECT_EQ(first->errorOutput().find("Another tethering session"), std::string::npos) << first->errorOutput();
        EXPECT_TRUE(first->skipped().empty()) << kvhost::describe(first->skipped().front());
        first.reset();
    }
}

// Sleep and wake arrive as logind's signal on the system bus: the camera is closed and the
// host told, then reopened and announced again.
TEST_F(TetherOverChain, SleepClosesAndWakeReopensTheCamera) {
    TestBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    sd_bus* logind = connect(bus.address());
    ASSERT_NE(logind, nullptr);
    ASSERT_GE(sd_bus_request_name(logind, "org.freedesktop.login1", 0), 0);
    kvhost::TetherOptions o = options("host1");
    o.environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + bus.address());
    first = start(o);
    ASSERT_TRUE(first->expectEvent("deviceAdded", kConnect)) << first->lastError();
    // The watcher subscribed at the start, long before the camera was announced.
    emitPrepareForSleep(logind, true);
    auto removed = first->expectEvent("deviceRemoved", 30s);
    ASSERT_TRUE(removed) << first->lastError();
    EXPECT_EQ(text(removed->data.find("device_id")), dev.identity().serial);
    EXPECT_FALSE(dev.sessionOpen());
    emitPrepareForSleep(logind, false);
    EXPECT_TRUE(first->expectEvent("deviceAdded", kConnect)) << first->lastError();
    EXPECT_TRUE(dev.sessionOpen());
    first->send("shutdown");
    auto status = first->expectExit(kExit);
    ASSERT_TRUE(status) << first->lastError();
    EXPECT_EQ(*status, 0);
    sd_bus_flush_close_unref(logind);
}

}  // namespace
