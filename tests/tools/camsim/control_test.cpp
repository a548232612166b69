// The control channel, in process and over its Unix socket.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/ptpip_server.h"
#include "camsim/usb.h"
#include "sim_client.h"

using namespace camsim;
using nlohmann::json;

namespace {

// Exercises camera control requests and checks both the JSON answers and the state they leave in
// the Device. A Camera couples a Device loaded from the ZRM9A description with a Control acting on
// it, and ask() passes one request to Control::handle and parses the answer, so most tests need no
// socket. The socket tests put a ControlServer in front of a Control, with Scratch supplying the
// folder and connectUnix and exchange playing the client. Each test builds its own Camera, so
// changes, faults and recordings do not carry over between tests.
struct Camera {
    Camera() {
        std::string err;
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
        // does not compile in a constructor.
        EXPECT_TRUE(loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
    }
    // json::parse throws on text that is not JSON, so a malformed answer fails the test by itself.
    json ask(const std::string& req) { return json::parse(control.handle(req)); }
    // Declared above control: members are built in this order and destroyed in reverse, so the
    // device exists before Control receives it and outlives it.
    Device dev;
    // The null pointer stands where the socket test passes its PtpIpServer; without a server a
    // closeRequest is expected to fail.
    Control control{dev, nullptr};
};

// A private scratch folder for socket tests; removed afterwards.
struct Scratch {
    Scratch() {
        // mkdtemp overwrites the X characters in place, so the template must be a writable array
        // and not a string literal.
        char t[] = "/tmp/camsim-ctl-XXXXXX";
        // A failed mkdtemp leaves the path empty, which the socket tests assert against before
        // they build on it.
        path = ::mkdtemp(t) ? t : "";
    }
    ~Scratch() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Returns a connected descriptor that the caller must close, or -1 when the connection fails.
int connectUnix(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    // With a 20 second receive limit, a server that does not answer makes recv fail, so the test
    // ends with an error instead of hanging.
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one request line and returns the answer without its newline. If the peer closes or the
// receive limit passes, whatever arrived so far is returned, possibly nothing.
std::string exchange(int fd, const std::string& line) {
    std::string l = line + "\n";
    ::send(fd, l.data(), l.size(), MSG_NOSIGNAL);
    std::string r;
    // Reading one byte at a time stops exactly at the newline, so the next exchange on this
    // descriptor starts at the next answer.
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') r.push_back(c);
    return r;
}

}  // namespace

TEST(CamsimControl, SetsAndReadsPropertiesAndFillsTheChangeList) {
    Camera cam;
    // Three ways to give a value follow, one per kind of property: "value" for an integer, "text"
    // for a string and "hex" for raw bytes.
    EXPECT_TRUE(cam.ask(R"({"op": "set", "code": "0xD018", "value": 4})")["ok"]);
    EXPECT_EQ(cam.ask(R"({"op": "get", "code": "0xD018"})")["property"]["value"], 4);
    EXPECT_TRUE(cam.ask(R"({"op": "set", "code": "0x5011", "text": "20270101T000000"})")["ok"]);
    EXPECT_EQ(cam.dev.property(ptp::DateTime)->curText, "20270101T000000");
    EXPECT_TRUE(cam.ask(R"({"op": "set", "code": "0xD227", "hex": "0000"})")["ok"]);
    EXPECT_EQ(cam.dev.property(0xD227)->raw, (std::vector<uint8_t>{0, 0}));
    json c = cam.ask(R"({"op": "changes"})")["changes"];
    // One entry for each of the three sets, oldest first, so index 0 is the integer write of 4.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0]["code"], 0xD018);
    EXPECT_EQ(c[0]["value"], 4);
}

TEST(CamsimControl, MovieModeTurnsTheDriveModeAndTheStillMovieModeToMovieAndBack) {
    Camera cam;
    // Values other than the movie ones, so that the return from movie mode has something distinct
    // to restore.
    ASSERT_TRUE(cam.ask(R"({"op": "set", "code": "0xD201", "value": 3})")["ok"]);
    ASSERT_TRUE(cam.ask(R"({"op": "set", "code": "0xD206", "value": 2})")["ok"]);
    EXPECT_TRUE(cam.ask(R"({"op": "movieMode", "on": true})")["ok"]);
    // If this repeat saved the current values again, it would remember 8 and 0x101, and turning
    // the mode off could not bring back 3 and 2.
    EXPECT_TRUE(cam.ask(R"({"op": "movieMode", "on": true})")["ok"]);  // already in: no change
    EXPECT_EQ(cam.dev.property(0xD201)->curInt, 8);
    EXPECT_EQ(cam.dev.property(0xD206)->curInt, 0x101);
    EXPECT_TRUE(cam.ask(R"({"op": "movieMode", "on": false})")["ok"]);
    EXPECT_EQ(cam.dev.property(0xD201)->curInt, 3);
    EXPECT_EQ(cam.dev.property(0xD206)->curInt, 2);
    // Turning the mode off twice must not disturb the restored values either.
    EXPECT_TRUE(cam.ask(R"({"op": "movieMode", "on": false})")["ok"]);
    EXPECT_EQ(cam.dev.property(0xD201)->curInt, 3);
    EXPECT_EQ(cam.dev.property(0xD206)->curInt, 2);
    json c = cam.ask(R"({"op": "changes"})")["changes"];
    // Two sets, two changes going in and two coming back make six; the repeated on and off
    // requests add none. Entries 2 and 3 are therefore the turn into movie mode.
    ASSERT_EQ(c.size(), 6u) << "each turn is a change of the camera";
    EXPECT_EQ(c[2]["value"], 8);
    EXPECT_EQ(c[3]["code"], 0xD206);
    EXPECT_EQ(c[3]["value"], 0x101);
    // "on" has to be present and has to be a JSON boolean; the number 1 is not taken for true.
    EXPECT_FALSE(cam.ask(R"({"op": "movieMode"})")["ok"]);
    EXPECT_FALSE(cam.ask(R"({"op": "movieMode", "on": 1})")["ok"]);
}

// The allowed values replaced through the channel reach the property's descriptor, as an
// enumeration or a range; a request the camera cannot take changes nothing.
TEST(CamsimControl, ReplacesAPropertysAllowedValues) {
    Camera cam;
    EXPECT_TRUE(cam.ask(R"({"op": "allowed", "code": "0xD018", "values": [2, 3, 7]})")["ok"]);
    auto p = cam.dev.property(0xD018);
    ASSERT_TRUE(p);
    // Form 2 is the enumeration with its list of values, form 1 below is the range with min, max
    // and step.
    EXPECT_EQ(p->form, 2);
    EXPECT_EQ(p->values, (std::vector<int64_t>{2, 3, 7}));
    EXPECT_TRUE(cam.ask(R"({"op": "allowed", "code": "0xD104", "min": -180, "max": 180, "step": 10})")["ok"]);
    p = cam.dev.property(0xD104);
    EXPECT_EQ(p->form, 1);
    EXPECT_EQ(p->min, -180);
    EXPECT_EQ(p->max, 180);
    EXPECT_EQ(p->step, 10);
    // Each request breaks one rule: an empty list, a text among the integers, a value that is no
    // list, min above max, a step of 0, integers for a text property, and a code the model lacks.
    const char* refused[] = {
        R"({"op": "allowed", "code": "0xD018", "values": []})",
        R"({"op": "allowed", "code": "0xD018", "values": [1, "two"]})",
        R"({"op": "allowed", "code": "0xD018", "values": 3})",
        R"({"op": "allowed", "code": "0xD104", "min": 5, "max": 1})",
        R"({"op": "allowed", "code": "0xD104", "min": 1, "max": 5, "step": 0})",
        R"({"op": "allowed", "code": "0x5011", "values": [1]})",
        R"({"op": "allowed", "code": "0xD0FE", "values": [1]})",
    };
    for (const char* req : refused) {
        json r = cam.ask(req);
        EXPECT_FALSE(r["ok"]) << req;
        EXPECT_TRUE(r["error"].is_string()) << req;
    }
    // The list [1, "two"] starts with a usable value, so this also shows that a refused list is
    // not applied in part.
    EXPECT_EQ(cam.dev.property(0xD018)->values, (std::vector<int64_t>{2, 3, 7}));
    EXPECT_EQ(cam.dev.property(0xD104)->step, 10);
}

TEST(CamsimControl, BadRequestsGetAClearError) {
    // Covers text that is not a JSON object, unknown names, missing or mistyped fields, a code
    // wider than 16 bits, a bad hex digit, zero counts and delays, and a closeRequest with no
    // PTP/IP server behind it.
    const char* cases[] = {
        "not json",
        "[]",
        R"({"op": "launch"})",
        R"({"op": "set", "code": "0xD018"})",
        R"({"op": "set", "code": "0x5011", "value": 1})",
        R"({"op": "set", "code": "0x1D018", "value": 1})",
        R"({"op": "set", "code": "0xD227", "hex": "0g"})",
        R"({"op": "get", "code": "0xD0FE"})",
        R"({"op": "fault", "kind": "refuse", "opcode": "0x100E", "count": 0})",
        R"({"op": "fault", "kind": "lie", "lie": "always"})",
        R"({"op": "fault", "kind": "late", "opcode": "0x1008"})",
        R"({"op": "fault", "kind": "late", "opcode": "0x1008", "ms": 0})",
        R"({"op": "addObject", "kind": "tiff", "name": "A.TIF"})",
        R"({"op": "addObject", "name": ""})",
        R"({"op": "closeRequest"})",
        "{\"op\": \"\xff\"}",
    };
    // One camera takes the whole list, so a refused request must leave Control able to answer the
    // next.
    Camera cam;
    for (const char* req : cases) {
        // The last case holds the byte 0xFF, which is not valid UTF-8. nlohmann's dump throws on
        // such text by default, so an answer that simply echoed it would not get this far.
        json r = json::parse(cam.control.handle(req));
        EXPECT_FALSE(r["ok"]) << req;
        EXPECT_TRUE(r["error"].is_string()) << req;
    }
}

TEST(CamsimControl, AddedObjectsAndFaultsReachTheComputer) {
    Camera cam;
    json r = cam.ask(R"({"op": "addObject", "kind": "raw", "name": "KV000009.RKV", "frameNumber": 9})");
    ASSERT_TRUE(r["ok"]);
    uint32_t handle = r["handle"];
    auto o = cam.dev.object(handle);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, "KV000009.RKV");
    EXPECT_GT(o->data.size(), 92u);

    // With count 1 the fault answers the next OpenSession with DeviceBusy. The same command then
    // gets OK and not SessionAlreadyOpen, which shows that the refused one opened nothing.
    ASSERT_TRUE(cam.ask(R"({"op": "fault", "kind": "refuse", "opcode": "0x1002", "response": "0x2019", "count": 1})")["ok"]);
    auto cmd = encodeContainer(makeCommand(ptp::OpenSession, 1, {1}));
    UsbExchange x = usbTransaction(cam.dev, cmd, nullptr);
    Container resp;
    ASSERT_EQ(decodeContainer(x.response.data(), x.response.size(), resp), DecodeError::None);
    EXPECT_EQ(resp.code, ptp::DeviceBusy);
    x = usbTransaction(cam.dev, cmd, nullptr);
    ASSERT_EQ(decodeContainer(x.response.data(), x.response.size(), resp), DecodeError::None);
    EXPECT_EQ(resp.code, ptp::OK);

    json rec = cam.ask(R"({"op": "recording"})")["entries"];
    // Two commands in and two responses out; OpenSession has no data phase.
    ASSERT_EQ(rec.size(), 4u);
    EXPECT_EQ(rec[0]["dir"], "in");
    EXPECT_EQ(rec[0]["channel"], "usb");
    // The command as sent, low byte first: length 16, type 1, code 0x1002, transaction 1, then the
    // parameter 1.
    EXPECT_EQ(rec[0]["hex"], "100000000100021001000000" "01000000");
    EXPECT_EQ(rec[1]["dir"], "out");
    EXPECT_TRUE(cam.ask(R"({"op": "clearRecording"})")["ok"]);
    EXPECT_TRUE(cam.dev.recording().empty());

    // A late answer: the operation's own answer, after the delay, once.
    ASSERT_TRUE(cam.ask(R"({"op": "fault", "kind": "late", "opcode": "0x1001", "ms": 1500, "count": 1})")["ok"]);
    Outcome late = cam.dev.execute(makeCommand(ptp::GetDeviceInfo, 3, {}), nullptr);
    // The delay travels in the Outcome beside the normal data phase; the second call has used up
    // the count and reports 0.
    EXPECT_EQ(late.delayMs, 1500u);
    ASSERT_NE(late.dataPhase(), nullptr);
    EXPECT_EQ(cam.dev.execute(makeCommand(ptp::GetDeviceInfo, 4, {}), nullptr).delayMs, 0u);

    ASSERT_TRUE(cam.ask(R"({"op": "fault", "kind": "busy", "count": 2})")["ok"]);
    // Takes one of the two busy answers, so one is still pending when clearFaults runs; without
    // the clearing the last check would see it.
    EXPECT_TRUE(cam.dev.takeHandshakeBusy());
    ASSERT_TRUE(cam.ask(R"({"op": "clearFaults"})")["ok"]);
    EXPECT_FALSE(cam.dev.takeHandshakeBusy());
}

TEST(CamsimControl, OversizedLiveFrameOnRequest) {
    Camera cam;
    std::vector<size_t> sizes;
    // The observer collects frame sizes, so the test never has to fetch the frames as objects.
    cam.dev.setLiveFrameObserver([&](uint32_t, const std::vector<uint8_t>& b) { sizes.push_back(b.size()); });
    uint32_t t = 0;
    auto run = [&](uint16_t op, std::vector<uint32_t> params) {
        usbTransaction(cam.dev, encodeContainer(makeCommand(op, ++t, std::move(params))), nullptr);
    };
    run(ptp::OpenSession, {1});
    run(ptp::InitiateOpenCapture, {0, 0});
    ASSERT_TRUE(cam.ask(R"({"op": "oversizedLiveFrame"})")["ok"]);
    // During live view each read of the change list brings one frame, hence two reads for two
    // sizes. The request applies to the first of them and is then spent.
    run(ptp::GetDevicePropValue, {ptp::ChangeList});
    run(ptp::GetDevicePropValue, {ptp::ChangeList});
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_GT(sizes[0], size_t(1) << 20);
    EXPECT_LT(sizes[1], size_t(1) << 20);
}

TEST(CamsimControl, SocketServesRequestsAndTheCloseRequest) {
    // Declared first so that it is destroyed last: the server, the control and the PTP/IP side are
    // gone before their folder is removed.
    Scratch s;
    ASSERT_FALSE(s.path.empty());
    Camera cam;
    PtpIpServer ptp(cam.dev, "127.0.77.30");
    std::string err;
    ASSERT_TRUE(ptp.start(&err)) << err;
    // A second Control on the same device, because closeRequest needs the PTP/IP server that
    // cam.control was built without.
    Control control(cam.dev, &ptp);
    ControlServer server(control, s.path + "/ctl");
    ASSERT_TRUE(server.start(&err)) << err;
    struct stat st{};
    // The folder "ctl" did not exist before start(), so the server made it, and lstat looks at the
    // entry itself without following a link. Its permission bits must give access to the owner
    // alone.
    ASSERT_EQ(::lstat((s.path + "/ctl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    simtest::RawClient pc;
    ASSERT_TRUE(pc.connect("127.0.77.30"));
    // The handshake comes before the closeRequest so that there is an established connection to
    // receive it.
    ASSERT_TRUE(pc.handshake());
    int fd = connectUnix(server.socketPath());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(json::parse(exchange(fd, R"({"op": "set", "code": "0xD018", "value": 7})"))["ok"]);
    // A bad line gets an error answer and the connection stays usable, as the next exchange on the
    // same descriptor shows.
    EXPECT_FALSE(json::parse(exchange(fd, "garbage"))["ok"]);
    EXPECT_TRUE(json::parse(exchange(fd, R"({"op": "closeRequest"})"))["ok"]);
    ::close(fd);
    // What the PTP/IP client receives for the closeRequest: a little-endian length of 8, which
    // counts itself, and a word of 0xFFFFFFFF.
    EXPECT_EQ(pc.readBytes(8), (std::vector<uint8_t>{8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(cam.dev.property(ptp::ImageQuality)->curInt, 7);
}

TEST(CamsimControl, SocketFolderMustBePrivateAndReal) {
    Scratch s;
    ASSERT_FALSE(s.path.empty());
    Camera cam;
    std::string open = s.path + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    std::string real = s.path + "/real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    std::string link = s.path + "/link";
    // The link points to a folder that is itself private, so being a link is the one reason left
    // to refuse it.
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    std::string file = s.path + "/file";
    // The :: is needed because the local string named open hides the function. If the file cannot
    // be created, close(-1) fails and the assertion catches it.
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    std::string squatted = s.path + "/squat";
    ASSERT_EQ(::mkdir(squatted.c_str(), 0700), 0);
    // A plain file already occupies the name control.sock inside an otherwise acceptable folder.
    ASSERT_EQ(::close(::open((squatted + "/control.sock").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    for (const std::string& folder : {open, link, file, squatted, std::string()}) {
        ControlServer server(cam.control, folder);
        std::string err;
        EXPECT_FALSE(server.start(&err)) << folder;
        EXPECT_FALSE(err.empty()) << folder;
    }
    EXPECT_TRUE(std::filesystem::exists(squatted + "/control.sock"));  // not removed
}
