// kvhost as a user runs it, and tethrix's downloads under the host's hand, over the whole road
// to the simulated ZRM9A on loopback addresses of their own. The session bundle's test build
// keeps the single-instance lock in the test's folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/ptp.h"
#include "camsim/ptpip_server.h"
#include "kvhost/frontend.h"
#include "kvhost/tether.h"
#include "kvplatform/plist.h"
#include "kvhost_program.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kvhost::Message;
using kvhost::Value;
using kvhosttest::waitFor;

namespace {

constexpr auto kConnect = 60s;

std::string text(const Value* v) { return v && v->kind == Value::Kind::String ? v->text : "<none>"; }

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A simulated camera on an address, remembering every image it made.
struct Sim {
    explicit Sim(const std::string& address) : server(dev, address), responder(dev, address), control(dev, &server) {
        std::string err;
        EXPECT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        dev.setImageObserver([this](const camsim::Object&, const std::vector<uint8_t>& b) {
            std::lock_guard<std::mutex> g(m);
            made.insert(std::string(b.begin(), b.end()));
        });
        EXPECT_TRUE(server.start(&err)) << err;
        EXPECT_TRUE(responder.start(&err)) << err;
    }
    ~Sim() {
        responder.stop();
        server.stop();
        dev.setImageObserver({});
    }
    bool madeThis(const std::string& bytes) {
        std::lock_guard<std::mutex> g(m);
        return made.count(bytes) != 0;
    }
    std::string ask(const std::string& request) { return control.handle(request); }
    void shoot(bool pair) {
        dev.setPropertyInt(camsim::ptp::ImageQuality, pair ? 4 : 2);
        EXPECT_NE(ask(R"({"op": "button"})").find("\"ok\":true"), std::string::npos);
    }
    // A GetObject has been sent by the computer.
    bool readingAnImage() {
        for (const camsim::RecordEntry& e : dev.recording())
            if (e.fromComputer && e.bytes.size() >= 8 && e.bytes[4] == 1 && e.bytes[6] == 0x09 && e.bytes[7] == 0x10)
                return true;
        return false;
    }

    camsim::Device dev;
    camsim::PtpIpServer server;
    camsim::DiscoveryResponder responder;
    camsim::Control control;
    std::mutex m;
    std::set<std::string> made;
};

class FrontEnd : public kvhosttest::ProgramTest {
protected:
    // Work folders left behind in the scratch folder.
    std::vector<std::string> workFolders() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(scratch.path()))
            if (e.path().filename().string().rfind("kvhost-", 0) == 0) out.push_back(e.path().string());
        return out;
    }

    // tethrix run directly by the test, as the host.
    kvhost::TetherOptions taskOptions(const std::string& address) {
        kvhost::TetherOptions o;
        o.appTree = build + "/tethrix.app";
        o.folder = scratch.file("home");
        o.cameraAddress = address;
        o.sessionBundle = KV_SESSION_SEAMS_BUNDLE;
        o.lockFolder = scratch.file("lock");
        o.environment = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"),
                         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + scratch.file("no-bus")};
        return o;
    }
    // The camera announced, and named by the host.
    void connect(kvhost::Tether& t) {
        auto added = t.expectEvent("deviceAdded", kConnect);
        ASSERT_TRUE(added) << t.lastError() << t.errorOutput();
        const Value* id = added->data.find("device_id");
        ASSERT_NE(id, nullptr);
        t.send("connectDevice", Value::table({{Value::str("device_id"), *id}}));
    }
    // An announced file's capture id, downloaded; the saved path.
    std::string download(kvhost::Tether& t, double id) {
        const Value capture = Value::table({{Value::str("capture_id"), Value::num(id)}});
        auto ok = t.expectReply(t.send("startDownload", capture), 20s);
        EXPECT_TRUE(ok && ok->name == "ok") << t.lastError();
        auto done = t.expectEvent("fileDownloadComplete", 20s);
        EXPECT_TRUE(done) << t.lastError();
        if (!done) return {};
        EXPECT_EQ(done->data.find("capture_id")->number, id);
        return text(done->data.find("file_path"));
    }
    size_t skipped(kvhost::Tether& t, const std::string& name) {
        size_t n = 0;
        for (const Message& m : t.skipped()) n += m.name == name;
        return n;
    }
};

// The import never replaces a file: a taken name gets the next free number; the copy is the
// source byte for byte; a missing source is a clear error and leaves nothing behind.
TEST(ImportFile, NeverOverwritesAndCopiesByteForByte) {
    ScratchDir s;
    const std::string out = s.file("out");
    fs::create_directories(out);
    writeWhole(s.file("KV000001.JPG"), std::string("\xFF\xD8 new image \0 with a zero", 26));
    struct Case {
        const char* taken;  // files already in the folder
        const char* expected;
    };
    const Case cases[] = {
        {"", "KV000001.JPG"},
        {"KV000001.JPG", "KV000001-2.JPG"},
        {"KV000001.JPG KV000001-2.JPG", "KV000001-3.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        fs::remove_all(out);
        fs::create_directories(out);
        std::istringstream names(c.taken);
        for (std::string n; names >> n;) writeWhole(out + "/" + n, "older " + n);
        std::string error;
        const std::string got = kvhost::importFile(s.file("KV000001.JPG"), out, &error);
        EXPECT_EQ(got, out + "/" + c.expected) << error;
        EXPECT_EQ(readWhole(got), readWhole(s.file("KV000001.JPG")));
        std::istringstream again(c.taken);
        for (std::string n; again >> n;) EXPECT_EQ(readWhole(out + "/" + n), "older " + n) << "left as it was";
    }
    std::string error;
    EXPECT_EQ(kvhost::importFile(s.file("missing.JPG"), out, &error), "");
    EXPECT_NE(error.find("missing.JPG"), std::string::npos) << error;
    for (const std::string& f : filesIn(out)) EXPECT_EQ(fs::path(f).filename().string().find(".kvhost"), std::string::npos);
}

// --watch with a malformed frame before every request: the camera's own button shots (a JPEG,
// then a pair) reach the save folder identical to the simulator's images; Ctrl-C ends kvhost
// and tethrix cleanly, with 0, and the work folder is removed.
TEST_F(FrontEnd, WatchSavesTheCamerasOwnShotsUntilInterrupted) {
    Sim sim("127.0.38.1");
    startProgram({"--address", "127.0.38.1", "--watch", "--malformed"});
    ASSERT_TRUE(waitFor([&] { return said("watching"); }, kConnect)) << "no camera came";
    sim.shoot(false);
    ASSERT_TRUE(waitFor([&] { return filesIn(saveFolder()).size() == 1; }, 30s));
    sim.shoot(true);
    ASSERT_TRUE(waitFor([&] { return filesIn(saveFolder()).size() == 3 && said("[3 files"); }, 30s));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(waitExit(60s), 0);
    for (const std::string& f : filesIn(saveFolder())) {
        EXPECT_TRUE(sim.madeThis(readWhole(f))) << f;
        EXPECT_TRUE(said(f + "  ")) << f << " printed";
    }
    EXPECT_FALSE(sim.dev.sessionOpen()) << "the camera is closed";
    EXPECT_TRUE(workFolders().empty());
}

// tethrix's settings live in a folder kvhost keeps in the user's configuration folder, from run
// to run: what a run left there (a preference) is there in the next, with the camera's address
// written over it, while a save path an earlier run stored is dropped, so that every run saves
// into a work folder of its own, fresh and removed at the end.
TEST_F(FrontEnd, SettingsOutliveTheRunWhileTheSaveFolderIsFresh) {
    Sim sim("127.0.38.9");
    const std::string file = keptSettings() + "/settings.plist";
    auto settings = [&] {
        std::string why;
        auto v = kvp::readPlistFile(file, &why);
        EXPECT_TRUE(v && v->get<kvp::PlistDict>()) << file << ": " << why;
        return v && v->get<kvp::PlistDict>() ? *v->get<kvp::PlistDict>() : kvp::PlistDict{};
    };
    startProgram({"--address", "127.0.38.9", "--shots", "1"});
    ASSERT_EQ(waitExit(120s), 0) << readWhole(errFile());
    kvp::PlistDict first = settings();
    ASSERT_TRUE(first.count("CameraIPAddress"));
    EXPECT_EQ(*first["CameraIPAddress"].get<std::string>(), "127.0.38.9");
    EXPECT_TRUE(workFolders().empty()) << "the run's work folder is removed";

    // What the user chose meanwhile, and a save path of a folder long gone.
    first["DisplayFramerate"] = kvp::PlistValue(true);
    first["StorageSavePath"] = kvp::PlistValue(scratch.file("kvhost-gone/Pictures/KORVALUX"));
    std::string why;
    ASSERT_TRUE(kvp::writePlistFileAtomic(file, kvp::PlistValue(first), &why)) << why;
    startProgram({"--address", "127.0.38.9", "--shots", "1"});
    ASSERT_EQ(waitExit(120s), 0) << readWhole(errFile());
    kvp::PlistDict second = settings();
    ASSERT_TRUE(second.count("DisplayFramerate")) << "the preference is kept";
    EXPECT_TRUE(*second["DisplayFramerate"].get<bool>());
    const std::string* save = second.count("StorageSavePath") ? second["StorageSavePath"].get<std::string>() : nullptr;
    EXPECT_TRUE(!save || save->find("kvhost-gone") == std::string::npos) << *save;
    EXPECT_FALSE(fs::exists(scratch.file("kvhost-gone"))) << "an earlier run's folder is not saved into";
    EXPECT_EQ(filesIn(saveFolder()).size(), 2u) << "each run imported its one shot";
    EXPECT_TRUE(workFolders().empty());
}

// The run a user starts with no options: the embedded simulator on 127.0.0.2, three shots by
// "doCapture" (two JPEGs, then a RAW+JPEG pair), every file imported and found identical to
// an image the simulator made (kvhost checks that and fails otherwise), status 0, and the
// work folder gone.
TEST_F(FrontEnd, DefaultRunShootsJpegsAndAPairThroughDoCapture) {
    startProgram({});
    ASSERT_EQ(waitExit(180s), 0) << readWhole(errFile());
    const std::vector<std::string> files = filesIn(saveFolder());
    std::multiset<std::string> kinds;
    for (const std::string& f : files) {
        kinds.insert(fs::path(f).extension().string());
        EXPECT_TRUE(said(f + "  " + std::to_string(fs::file_size(f)) + " bytes")) << f << " printed";
    }
    EXPECT_EQ(kinds, (std::multiset<std::string>{".JPG", ".JPG", ".JPG", ".RKV"}));
    for (const char* line : {"shot 3 of 3 (RAW+JPEG)", "[3/3 shots, 4 files", "kvhost: 3 shots, 4 files"})
        EXPECT_TRUE(said(line)) << line;
    EXPECT_TRUE(workFolders().empty());
}

// --address against the simulator as a program of its own: kvcamsim serves, kvhost shoots two
// JPEGs there (a camera not its own, so no image quality is set) and exits 0, every file is a
// whole JPEG, and kvcamsim then ends on SIGINT with 0.
TEST_F(FrontEnd, AddressReachesASeparateKvcamsim) {
    const std::string log = scratch.file("kvcamsim.err");
    std::string program = build + "/tools/camsim/kvcamsim", address = "--address", at = "127.0.38.6";
    std::string discovery = "--discovery";
    char* argv[] = {program.data(), address.data(), at.data(), discovery.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t sim = -1;
    ASSERT_EQ(posix_spawn(&sim, argv[0], &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    struct Ended {
        pid_t& pid;
        ~Ended() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } ended{sim};
    ASSERT_TRUE(waitFor([&] { return readWhole(log).find("serving on 127.0.38.6") != std::string::npos; }, 30s))
        << readWhole(log);

    startProgram({"--address", "127.0.38.6", "--shots", "2"});
    ASSERT_EQ(waitExit(180s), 0) << readWhole(errFile());
    const std::vector<std::string> files = filesIn(saveFolder());
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& f : files) {
        const std::string bytes = readWhole(f);
        ASSERT_GE(bytes.size(), 4u) << f;
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << f << " starts as a JPEG";
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << f << " ends as a JPEG";
        EXPECT_TRUE(said(f + "  " + std::to_string(bytes.size()) + " bytes")) << f << " printed";
    }
    EXPECT_TRUE(said("kvhost: 2 shots, 2 files"));
    EXPECT_TRUE(workFolders().empty());

    ASSERT_EQ(::kill(sim, SIGINT), 0);
    int st = -1;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(sim, &st, WNOHANG) == sim; }, 30s));
    sim = -1;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

// tethrix that cannot start (its single-instance lock folder is a file): kvhost says so, keeps
// the work folder with tethrix.log, and prints the log's last lines, which give the reason.
TEST_F(FrontEnd, AFailedStartKeepsTheLogAndPrintsItsReason) {
    const std::string lock = scratch.file("lock-file");
    writeWhole(lock, "not a folder");
    startProgram({"--address", "127.0.38.7", "--lock", lock});
    EXPECT_EQ(waitExit(120s), 1);
    const std::string err = readWhole(errFile());
    EXPECT_NE(err.find("kvhost: tethrix ended unexpectedly (status 1); work folder kept: "), std::string::npos) << err;
    EXPECT_NE(err.find("/tethrix.log:\n"), std::string::npos) << err;
    EXPECT_NE(err.find("the single-instance lock cannot be taken"), std::string::npos) << err;
    EXPECT_NE(err.find("Initialization Failed"), std::string::npos) << err;
    const std::vector<std::string> kept = workFolders();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(readWhole(kept[0] + "/tethrix.log").find("the single-instance lock cannot be taken"), std::string::npos);
}

// Addresses that are none are refused before anything starts.
TEST_F(FrontEnd, AddressesThatAreNoneAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"--address", "camera.local"}, "kvhost: --address wants an IPv4 address such as 192.168.1.20, not \"camera.local\""},
        {{"--address", "192.168.1.300"}, "not \"192.168.1.300\""},
        {{"--address", "192.168.1.2 "}, "not \"192.168.1.2 \""},
        {{"--sim-address", "10.0.0.1"}, "kvhost: --sim-address wants a loopback address (127.0.0.0/8), not \"10.0.0.1\""},
        {{"--sim-address", "127.0.0"}, "not \"127.0.0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        startProgram(c.args);
        EXPECT_EQ(waitExit(30s), 2);
        EXPECT_NE(readWhole(errFile()).find(c.said), std::string::npos) << readWhole(errFile());
        EXPECT_TRUE(workFolders().empty());
    }
}

// --watch with the embedded simulator: kvhost opens the simulator's control socket and says
// how to press its button; a press through the socket is saved, and Ctrl-C ends with 0.
TEST_F(FrontEnd, WatchingTheEmbeddedSimulatorOffersItsButton) {
    startProgram({"--sim-address", "127.0.38.8", "--watch"});
    ASSERT_TRUE(waitFor([&] { return said("watching"); }, kConnect)) << "no camera came";
    const std::string out = readWhole(outFile());
    const std::string mark = "on its control socket ";
    const size_t at = out.find(mark);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string socket = out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
    EXPECT_NE(out.find("echo '{\"op\": \"button\"}' | socat - UNIX-CONNECT:" + socket), std::string::npos) << out;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socket.c_str(), socket.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << socket << ": " << std::strerror(errno);
    const std::string press = "{\"op\": \"button\"}\n";
    ASSERT_EQ(::write(fd, press.data(), press.size()), ssize_t(press.size()));
    char reply[256] = {};
    EXPECT_GT(::read(fd, reply, sizeof reply - 1), 0);
    EXPECT_NE(std::string(reply).find("\"ok\":true"), std::string::npos) << reply;
    ::close(fd);
    ASSERT_TRUE(waitFor([&] { return filesIn(saveFolder()).size() == 1 && said("[1 files"); }, 30s));
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    EXPECT_EQ(waitExit(60s), 0);
    EXPECT_TRUE(workFolders().empty());
}

// tethrix gone under kvhost: one clear message and status 1.
TEST_F(FrontEnd, TethrixGoneEndsTheRunWithAMessage) {
    Sim sim("127.0.38.4");
    startProgram({"--address", "127.0.38.4", "--watch"});
    ASSERT_TRUE(waitFor([&] { return said("watching"); }, kConnect)) << "no camera came";
    // kvhost's one child is tethrix.
    const std::string children = readWhole("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    const pid_t task = pid_t(std::atol(children.c_str()));
    ASSERT_GT(task, 0) << children;
    ASSERT_EQ(::kill(task, SIGKILL), 0);
    EXPECT_EQ(waitExit(60s), 1);
    EXPECT_NE(readWhole(errFile()).find("kvhost: tethrix ended unexpectedly (status 137)"), std::string::npos)
        << readWhole(errFile());
}

// The host closes tethrix's input while an image crosses the network: tethrix ends with 0 and
// closes the camera; its save folder holds only whole images the simulator made; a task
// started again on that folder announces exactly those.
TEST_F(FrontEnd, InputClosedDuringATransferLeavesOnlyWholeImages) {
    Sim sim("127.0.38.2");
    const kvhost::TetherOptions o = taskOptions("127.0.38.2");
    const std::string dcim = o.folder + "/.config/com.korvalux/KORVALUX ZRM Varnel/DCIM";
    std::vector<std::string> saved;
    {
        kvhost::Tether t;
        std::string err;
        ASSERT_TRUE(t.start(o, &err)) << err;
        ASSERT_NO_FATAL_FAILURE(connect(t));
        // One whole image first, then a pair that crawls.
        sim.shoot(false);
        auto whole = t.expectEvent("objectWasAdded", 30s);
        ASSERT_TRUE(whole) << t.lastError();
        ASSERT_NE(sim.ask(R"({"op": "slowTransfer", "ms": 3000})").find("\"ok\":true"), std::string::npos);
        sim.dev.clearRecording();
        sim.shoot(true);
        ASSERT_TRUE(waitFor([&] { return sim.readingAnImage(); }, 30s)) << t.errorOutput();
        t.closeInput();
        auto status = t.expectExit(60s);
        ASSERT_TRUE(status) << t.lastError();
        EXPECT_EQ(*status, 0) << t.errorOutput();
        EXPECT_FALSE(sim.dev.sessionOpen());
        saved = filesIn(dcim);
        ASSERT_FALSE(saved.empty());
        for (const std::string& f : saved) EXPECT_TRUE(sim.madeThis(readWhole(f))) << f << " is a whole image";
    }
    sim.ask(R"({"op": "slowTransfer", "ms": 0})");
    kvhost::Tether again;
    std::string err;
    ASSERT_TRUE(again.start(o, &err)) << err;
    ASSERT_NO_FATAL_FAILURE(connect(again));
    std::set<std::string> announced;
    while (announced.size() < saved.size()) {
        auto m = again.expectEvent("objectWasAdded", 20s);
        ASSERT_TRUE(m) << again.lastError();
        announced.insert(text(m->data.find("file_name")));
    }
    EXPECT_EQ(announced, std::set<std::string>(saved.begin(), saved.end()));
    EXPECT_FALSE(again.expectEvent("objectWasAdded", 3s)) << "nothing else is announced";
    again.send("shutdown");
    auto status = again.expectExit(60s);
    ASSERT_TRUE(status) << again.lastError();
    EXPECT_EQ(*status, 0);
}

// The camera dropped while a download waits: back soon, nothing is said to the host and the
// download completes; gone while the service is idle, "deviceRemoved", then "deviceAdded" on
// its return, and a new shot gets a higher capture id.
TEST_F(FrontEnd, ACameraDroppedMidSessionComesBackWithItsDownloads) {
    Sim sim("127.0.38.3");
    kvhost::Tether t;
    std::string err;
    ASSERT_TRUE(t.start(taskOptions("127.0.38.3"), &err)) << err;
    ASSERT_NO_FATAL_FAILURE(connect(t));
    sim.shoot(false);
    auto first = t.expectEvent("objectWasAdded", 30s);
    ASSERT_TRUE(first) << t.lastError();
    const double id = first->data.find("capture_id")->number;
    t.clearSkipped();

    sim.server.stop();
    std::this_thread::sleep_for(2s);  // the session notices the lost connection
    ASSERT_TRUE(sim.server.start(&err)) << err;
    const std::string saved = download(t, id);
    EXPECT_TRUE(sim.madeThis(readWhole(saved))) << saved;
    EXPECT_EQ(skipped(t, "deviceRemoved") + skipped(t, "deviceAdded"), 0u) << "the host hears nothing of it";

    sim.server.stop();
    auto removed = t.expectEvent("deviceRemoved", 60s);
    ASSERT_TRUE(removed) << t.lastError();
    ASSERT_TRUE(sim.server.start(&err)) << err;
    ASSERT_NO_FATAL_FAILURE(connect(t));
    sim.shoot(false);
    auto next = t.expectEvent("objectWasAdded", 30s);
    ASSERT_TRUE(next) << t.lastError();
    EXPECT_GT(next->data.find("capture_id")->number, id);
    t.send("shutdown");
    auto status = t.expectExit(60s);
    ASSERT_TRUE(status) << t.lastError();
    EXPECT_EQ(*status, 0);
}

// 200 shots by the camera's button, each downloaded: every file is the simulator's image;
// tethrix holds as many descriptors after the 200th as after the 20th, and ends with 0 (under
// the sanitizers, which also means no leak was found at its exit). The shots come two at a
// time: tethrix reads the camera's change list at its own pace, and a shot taken just after
// one read waits for the next, so two shots share that wait (one read then brings both).
TEST_F(FrontEnd, ManyShotsLeaveTethrixsDescriptorsAsTheyWere) {
    constexpr int kShots = 200, kFirstLook = 20, kBurst = 2;
    Sim sim("127.0.38.5");
    kvhost::Tether t;
    std::string err;
    ASSERT_TRUE(t.start(taskOptions("127.0.38.5"), &err)) << err;
    ASSERT_NO_FATAL_FAILURE(connect(t));
    auto descriptors = [&] {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(t.pid()) + "/fd")) n += !e.path().empty();
        return n;
    };
    size_t afterFirstLook = 0;
    std::set<std::string> names;
    for (int shot = 1; shot <= kShots; shot += kBurst) {
        for (int k = 0; k < kBurst; ++k) sim.shoot(false);
        std::vector<double> ids;
        for (int k = 0; k < kBurst; ++k) {
            auto added = t.expectEvent("objectWasAdded", 30s);
            ASSERT_TRUE(added) << "shot " << shot + k << ": " << t.lastError();
            ids.push_back(added->data.find("capture_id")->number);
        }
        for (size_t k = 0; k < ids.size(); ++k) {
            const std::string saved = download(t, ids[k]);
            ASSERT_TRUE(sim.madeThis(readWhole(saved))) << "shot " << shot + int(k) << ": " << saved;
            names.insert(saved);
        }
        t.clearSkipped();
        if (shot + kBurst - 1 == kFirstLook) afterFirstLook = descriptors();
    }
    EXPECT_EQ(names.size(), size_t(kShots)) << "a file of its own for every shot";
    // A file the service has open for a moment is no leak: a few looks.
    EXPECT_TRUE(waitFor([&] { return descriptors() == afterFirstLook; }, 3s)) << descriptors() << " vs " << afterFirstLook;
    t.send("shutdown");
    auto status = t.expectExit(60s);
    ASSERT_TRUE(status) << t.lastError();
    EXPECT_EQ(*status, 0) << t.errorOutput().substr(t.errorOutput().size() > 4000 ? t.errorOutput().size() - 4000 : 0);
}

}  // namespace
