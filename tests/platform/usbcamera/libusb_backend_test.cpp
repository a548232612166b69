// The camera service's libusb backend against USB still-image cameras emulated with umockdev:
// matching, hot-plug, sessions, transactions over the bulk pipes, events on interrupt in,
// recovery after bad input, and unplugging.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "emulated_camera.h"
#include "kvplatform/runloop.h"
#include "kvplatform/usbcamera.h"

namespace {

using namespace std::chrono_literals;
using kvp::usb::CameraDevice;
using kvp::usb::DeviceBrowser;
using umocktest::Answer;
using umocktest::Bytes;
using umocktest::CameraSpec;
using umocktest::EmulatedCamera;

// Runs the main run loop in 10 ms slices until the condition holds, because the callbacks the
// tests wait for are delivered there. The default of 3000 slices gives up after about 30 seconds,
// with one last look at the condition.
template <class P>
bool pumpUntil(P pred, int slices = 3000) {
    for (int i = 0; i < slices; ++i) {
        if (pred()) return true;
        kvp::RunLoop::main().runFor(std::chrono::milliseconds(10));
    }
    return pred();
}

// Keeps what the browser reports. The shared pointers hold a device alive after its removal, so
// the log has to be emptied before the devices can go.
struct BrowserLog : kvp::usb::DeviceBrowserDelegate {
    std::vector<std::shared_ptr<CameraDevice>> added, removed;
    bool enumerated = false;
    void deviceBrowserDidAddDevice(DeviceBrowser&, const std::shared_ptr<CameraDevice>& d, bool) override {
        added.push_back(d);
    }
    void deviceBrowserDidRemoveDevice(DeviceBrowser&, const std::shared_ptr<CameraDevice>& d, bool) override {
        removed.push_back(d);
    }
    void deviceBrowserDidEnumerateLocalDevices(DeviceBrowser&) override { enumerated = true; }
};

// One entry is stored per callback, so the size of a list tells how often it was called as well as
// with what.
struct DeviceLog : kvp::usb::CameraDeviceDelegate {
    std::vector<int> opened, closed;
    std::vector<Bytes> events;
    void deviceDidOpenSessionWithError(CameraDevice&, int e) override { opened.push_back(e); }
    void deviceDidCloseSessionWithError(CameraDevice&, int e) override { closed.push_back(e); }
    void cameraDeviceDidReceivePTPEvent(CameraDevice&, const Bytes& ev) override { events.push_back(ev); }
};

// The result of one transaction. The flags tell a phase that never came from one that came empty,
// and error stays -1 until the callback has run.
struct Completion {
    bool done = false;
    int error = -1;
    bool hasData = false, hasResponse = false;
    Bytes data, response;
};

// A PTP string: length in characters with the terminator, then UTF-16LE.
void putString(Bytes& b, const std::string& s) {
    // "1.0" gives a count of 4 and then 8 bytes. An empty string is written as a count of 1 with
    // its terminator, 3 bytes in all.
    b.push_back(uint8_t(s.size() + 1));
    for (char c : s) b.insert(b.end(), {uint8_t(c), 0});
    b.insert(b.end(), {0, 0});
}
void put16(Bytes& b, uint16_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// A 32-bit element count and then two bytes per element, so an empty array still takes four bytes.
void putArray16(Bytes& b, std::vector<uint16_t> v) {
    put32(b, uint32_t(v.size()));
    for (uint16_t x : v) put16(b, x);
}

// A small DeviceInfo dataset.
Bytes deviceInfo(const std::string& model) {
    Bytes b;
    put16(b, 100);  // standard version
    put32(b, 0);    // no vendor extension
    put16(b, 0);
    putString(b, "");
    put16(b, 0);  // functional mode
    // Five arrays stand between the functional mode and the maker's name. modelOf() skips exactly
    // five, so the two must change together.
    putArray16(b, {0x1001, 0x1002, 0x1003, 0x1009});
    putArray16(b, {0x4002});
    putArray16(b, {0x5001});
    putArray16(b, {});
    putArray16(b, {0x3801});
    putString(b, "Emulated Maker");
    putString(b, model);
    putString(b, "1.0");
    putString(b, "EMU0001");
    return b;
}

// The model string of a DeviceInfo dataset, walking it the way a reader must.
std::string modelOf(const Bytes& d) {
    // Starts after the version, the vendor extension id and the extension version, 8 bytes in all.
    size_t at = 2 + 4 + 2;
    // One count byte and two bytes per character, terminator included. at() throws when the count
    // lies past the end instead of reading beyond the data.
    auto skipString = [&] { at += 1 + 2 * size_t(d.at(at)); };
    auto skipArray = [&] { at += 4 + 2 * size_t(umocktest::le32(&d.at(at))); };
    skipString();
    at += 2;
    for (int i = 0; i < 5; ++i) skipArray();
    skipString();
    std::string s;
    size_t n = d.at(at++);
    // The count includes the terminator, so one character fewer is taken. Only the low byte of
    // each is kept, which is enough for the ASCII names used here.
    for (size_t i = 0; i + 1 < n; ++i) s += char(d.at(at + 2 * i));
    return s;
}

constexpr uint16_t kOpGetDeviceInfo = 0x1001, kOpOpenSession = 0x1002, kOpCloseSession = 0x1003;
constexpr uint16_t kOpVendorRead = 0x9101, kOpVendorWrite = 0x9102, kOpHang = 0x9103, kOpEcho = 0x9104;

// Answers like a camera: sessions, DeviceInfo, a vendor read of N bytes, a vendor write
// answered with the payload length it received, an operation without data answered with its
// own transaction id, and one opcode that never answers.
Answer standardAnswer(const Bytes& cmd, const Bytes* dataOut) {
    // Starts as a plain success, code 0x2001 without data or parameters, and each case changes
    // only what differs.
    Answer a;
    uint16_t code = umocktest::le16(cmd.data() + 6);
    switch (code) {
        case kOpOpenSession:
        case kOpCloseSession:
            break;
        case kOpGetDeviceInfo:
            a.hasData = true;
            a.data = deviceInfo("Emulated Still 1");
            break;
        case kOpVendorRead: {
            // The first parameter sits right after the 12-byte header, so it is read only when the
            // command has at least 16 bytes. Without it the read is of zero bytes.
            uint32_t n = cmd.size() >= 16 ? umocktest::le32(cmd.data() + 12) : 0;
            a.hasData = true;
            a.data.resize(n);
            // A pattern the test can compute again for itself: 3, 10, 17 and so on, cut to a byte.
            for (uint32_t i = 0; i < n; ++i) a.data[i] = uint8_t(i * 7 + 3);
            break;
        }
        case kOpVendorWrite:
            // The container's header is taken off, leaving the payload size. 0xFFFFFFFF marks a
            // write that came without its data phase, so it cannot pass for a real size.
            a.params = {dataOut ? uint32_t(dataOut->size() - 12) : 0xFFFFFFFFu};
            break;
        case kOpHang:
            a.silent = true;
            break;
        case kOpEcho:
            // Returning the id as a parameter as well puts it in the response twice, in the header
            // and in the payload.
            a.params = {umocktest::le32(cmd.data() + 8)};
            break;
        default:
            a.code = 0x2005;  // operation not supported
    }
    return a;
}

// Holds the testbed, the emulated cameras and the browser under test. Its helpers are public
// because free functions in this file call them too.
class LibusbBackend : public ::testing::Test {
public:
    void SetUp() override {
        tb_ = umockdev_testbed_new();
        ASSERT_NE(tb_, nullptr);
        kvp::usb::setLibusbBackendEnabled(true);
        // Some tests shorten this setting, which is not part of the fixture object, so it is set
        // again before each test.
        kvp::usb::setTransferTimeout(5000);
    }
    // Delegates go first, since a DeviceLog local to the test is already destroyed by now. The
    // browser and devices follow, and the cameras must go before the testbed, which their
    // destructors still use.
    void TearDown() override {
        for (auto& d : devices_) d->setDelegate(nullptr);
        browser_.reset();
        devices_.clear();
        log_ = BrowserLog{};
        kvp::RunLoop::main().runFor(50ms);  // lets removals posted by the stop run
        cameras_.clear();
        g_object_unref(tb_);
    }

    // The returned reference stays good when more cameras are added, because the vector holds
    // pointers and the cameras themselves do not move.
    EmulatedCamera& addCamera(CameraSpec spec) {
        cameras_.push_back(std::make_unique<EmulatedCamera>(tb_, std::move(spec)));
        cameras_.back()->setResponder(standardAnswer);
        cameras_.back()->setDataOutOps({kOpVendorWrite});
        return *cameras_.back();
    }

    // Cameras added before this call are in the first enumeration. Those added later need
    // announce() to be noticed.
    void startBrowser() {
        browser_ = std::make_unique<DeviceBrowser>();
        browser_->setDelegate(&log_);
        browser_->setBrowsedDeviceTypeMask(DeviceBrowser::kMaskCamera | DeviceBrowser::kMaskLocal);
        browser_->start();
        ASSERT_TRUE(pumpUntil([&] { return log_.enumerated; }));
    }

    // Case `index` of a table gets a device of its own, at its own bus address.
    EmulatedCamera& addCaseCamera(size_t index, CameraSpec s = {}) {
        // Cases 0 and 1 get device numbers 2 and 3, at ports 1-2 and 1-3. Camera objects of
        // earlier cases live until TearDown, so addresses must not repeat within a test.
        s.devnum = int(2 + index);
        s.port = "1-" + std::to_string(s.devnum);
        return addCamera(s);
    }

    // Starts the browser over the one camera added and asks for its session; the completion
    // reaches `dl`.
    std::shared_ptr<CameraDevice> requestSession(DeviceLog& dl) {
        startBrowser();
        EXPECT_EQ(log_.added.size(), 1u);
        // A null return tells the caller that there was not exactly one camera. This function
        // returns a value, so an ASSERT could not be used to leave it.
        if (log_.added.size() != 1) return nullptr;
        auto dev = log_.added[0];
        devices_.push_back(dev);
        dev->setDelegate(&dl);
        dev->requestOpenSession();
        // Waits for any outcome, failure included; the caller checks the code. `dl` must live
        // until the delegate is taken off again.
        EXPECT_TRUE(pumpUntil([&] { return !dl.opened.empty(); }));
        return dev;
    }

    // The same, for a session that must open.
    std::shared_ptr<CameraDevice> openCamera() {
        auto dev = requestSession(dlog_);
        // The whole list is compared, so dlog_ must be empty before the call. A test that opens
        // more than one camera resets it in between.
        EXPECT_EQ(dlog_.opened, std::vector<int>{kvp::usb::kErrNone});
        return dev;
    }

    // Ends a table case: the browser goes and the camera is unplugged.
    void endCase(CameraDevice& dev, EmulatedCamera& cam) {
        // The delegate is taken off first because its log belongs to the case that is ending.
        // Clearing log_ lets the next case again expect exactly one added device.
        dev.setDelegate(nullptr);
        devices_.clear();
        browser_.reset();
        log_ = BrowserLog{};
        kvp::RunLoop::main().runFor(50ms);
        cam.unplug();
    }

    // Returns at once. The callback shares ownership of the result, so it has somewhere to write
    // even if the test has stopped waiting.
    std::shared_ptr<Completion> send(CameraDevice& dev, const Bytes& cmd, const Bytes& out = {}) {
        auto c = std::make_shared<Completion>();
        dev.requestSendPTPCommand(cmd, out, [c](const Bytes&, const Bytes* in, const Bytes* resp, int err) {
            c->done = true;
            c->error = err;
            // A null pointer means that phase did not take place, which is different from one with
            // no bytes. What is there is copied, so the result does not depend on the callback's
            // arguments.
            if (in) {
                c->hasData = true;
                c->data = *in;
            }
            if (resp) {
                c->hasResponse = true;
                c->response = *resp;
            }
        });
        return c;
    }
    // If the wait runs out, the result comes back with done still false and error still -1, so a
    // later comparison with an expected code fails as well.
    std::shared_ptr<Completion> transact(CameraDevice& dev, const Bytes& cmd, const Bytes& out = {}) {
        auto c = send(dev, cmd, out);
        EXPECT_TRUE(pumpUntil([&] { return c->done; }));
        return c;
    }

    UMockdevTestbed* tb_ = nullptr;
    std::vector<std::unique_ptr<EmulatedCamera>> cameras_;
    std::unique_ptr<DeviceBrowser> browser_;
    BrowserLog log_;
    DeviceLog dlog_;
    // Devices whose delegate TearDown must remove. A test that takes a device straight from
    // log_.added and sets a delegate adds it here itself.
    std::vector<std::shared_ptr<CameraDevice>> devices_;
};

// ---------------------------------------------------------------- matching and hot-plug

TEST_F(LibusbBackend, ReportsStillImageInterfacesAndTheMakersVendorOnly) {
    // This applies beyond the one browser, so the placeholder is put back at the end of the test.
    kvp::usb::setMakerVendorId(0xFFF1);
    struct Case {
        const char* what;
        CameraSpec spec;
        bool camera;
    };
    auto spec = [](uint16_t vid, uint16_t pid, uint8_t cls, bool intr, int devnum) {
        CameraSpec s;
        s.vendor = vid;
        s.product = pid;
        s.interfaceClass = cls;
        // Subclass and protocol 1 go with the still-image class. The vendor-class cases carry
        // zeros, so they can match by vendor alone.
        s.interfaceSubClass = cls == 6 ? 1 : 0;
        s.interfaceProtocol = cls == 6 ? 1 : 0;
        s.interruptEndpoint = intr;
        s.devnum = devnum;
        s.port = "1-" + std::to_string(devnum);
        return s;
    };
    std::vector<Case> cases = {
        {"still-image class, any vendor", spec(0xFFF0, 0x0001, 6, true, 2), true},
        {"vendor class, the maker's vendor", spec(0xFFF1, 0x0002, 0xFF, true, 3), true},
        {"vendor class, another vendor", spec(0xFFF2, 0x0003, 0xFF, true, 4), false},
        {"still-image class without an interrupt endpoint", spec(0xFFF0, 0x0004, 6, false, 5), false},
    };
    std::set<uint16_t> expected;
    for (auto& c : cases) {
        addCamera(c.spec);
        // Each case has a product id of its own, which is enough to tell which cameras were
        // reported.
        if (c.camera) expected.insert(c.spec.product);
    }
    startBrowser();
    std::set<uint16_t> got;
    for (auto& d : log_.added) {
        EXPECT_EQ(d->transportType(), kvp::usb::TransportType::USB);
        got.insert(d->usbProductID());
    }
    EXPECT_EQ(got, expected);
    // The sets have been compared already; this goes through the cases again so that a failure
    // names the one that went wrong.
    for (auto& c : cases) EXPECT_EQ(got.count(c.spec.product) == 1, c.camera) << c.what;
    kvp::usb::setMakerVendorId(kvp::usb::kPlaceholderMakerVendorId);
}

TEST_F(LibusbBackend, DeviceRecordCarriesIdsLocationAndSerial) {
    CameraSpec s;
    s.vendor = 0xFFF0;
    s.product = 0x0A0B;
    s.serial = "EMU0001";
    s.busnum = 3;
    s.devnum = 7;
    s.port = "3-2";
    addCamera(s);
    startBrowser();
    ASSERT_EQ(log_.added.size(), 1u);
    auto& d = *log_.added[0];
    EXPECT_EQ(d.usbVendorID(), 0xFFF0);
    EXPECT_EQ(d.usbProductID(), 0x0A0B);
    // The bus number is in the top byte and the port in the next four bits: bus 3, port 2 gives
    // 0x03200000.
    EXPECT_EQ(d.usbLocationID(), 0x03200000u);
    EXPECT_EQ(d.serialNumberString(), "EMU0001");
}

TEST_F(LibusbBackend, HotPlugArrivalAndRemovalReachTheBrowser) {
    startBrowser();
    EXPECT_TRUE(log_.added.empty());
    CameraSpec s;
    s.serial = "HOT0002";
    auto& cam = addCamera(s);
    // Adding the device to the testbed sends no uevent, so a browser already running learns of it
    // from this call.
    cam.announce();
    ASSERT_TRUE(pumpUntil([&] { return log_.added.size() == 1; }));
    EXPECT_EQ(log_.added[0]->serialNumberString(), "HOT0002");
    cam.unplug();
    ASSERT_TRUE(pumpUntil([&] { return log_.removed.size() == 1; }));
    // Compares pointers: the removal must name the same device object that was added, not an equal
    // one.
    EXPECT_EQ(log_.removed[0], log_.added[0]);
}

// ---------------------------------------------------------------- sessions and transactions

TEST_F(LibusbBackend, OpenSessionThenGetDeviceInfoOverTheBulkPipes) {
    auto& cam = addCamera({});
    auto dev = openCamera();
    ASSERT_TRUE(dev);
    EXPECT_TRUE(dev->hasOpenSession());
    auto c = transact(*dev, umocktest::command(kOpGetDeviceInfo, 1));
    EXPECT_EQ(c->error, kvp::usb::kErrNone);
    ASSERT_TRUE(c->hasData);
    EXPECT_EQ(c->data, deviceInfo("Emulated Still 1"));
    EXPECT_EQ(modelOf(c->data), "Emulated Still 1");
    ASSERT_TRUE(c->hasResponse);
    // Just the header: a successful DeviceInfo response has no parameters.
    ASSERT_EQ(c->response.size(), 12u);
    EXPECT_EQ(umocktest::le16(c->response.data() + 4), 3);
    EXPECT_EQ(umocktest::le16(c->response.data() + 6), 0x2001);
    EXPECT_EQ(umocktest::le32(c->response.data() + 8), 1u);

    dev->requestCloseSession();
    ASSERT_TRUE(pumpUntil([&] { return !dlog_.closed.empty(); }));
    EXPECT_EQ(dlog_.closed, std::vector<int>{kvp::usb::kErrNone});
    EXPECT_FALSE(dev->hasOpenSession());

    auto log = cam.log();
    // Opening the session, the request and closing the session, with nothing sent in between.
    ASSERT_EQ(log.commands.size(), 3u);
    // The session is opened with transaction id 0 and a single parameter, 1.
    EXPECT_EQ(log.commands[0], umocktest::command(kOpOpenSession, 0, {1}));
    EXPECT_EQ(umocktest::le16(log.commands[2].data() + 6), kOpCloseSession);
    EXPECT_EQ(log.claims, 1);
    EXPECT_EQ(log.releases, 1);
}

// Before any session a camera is asked for its DeviceInfo (that is how one is recognised): the
// transaction runs with the interface claimed for it alone and given back after it; a camera
// held by another program gives the busy error and sees no command; a session opens after it.
TEST_F(LibusbBackend, ATransactionOutsideASessionHoldsTheInterfaceForItselfOnly) {
    struct Case {
        const char* what;
        int claimErrno;
        int expected;
    };
    const Case cases[] = {
        {"free camera", 0, kvp::usb::kErrNone},
        {"claimed by another program", EBUSY, kvp::usb::kErrBusy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraSpec s;
        s.claimErrno = c.claimErrno;
        // The position of the case in the table, by pointer difference, picks its bus address.
        auto& cam = addCaseCamera(size_t(&c - cases), s);
        startBrowser();
        ASSERT_EQ(log_.added.size(), 1u);
        auto dev = log_.added[0];
        devices_.push_back(dev);
        DeviceLog dl;
        dev->setDelegate(&dl);
        auto info = transact(*dev, umocktest::command(kOpGetDeviceInfo, 1));
        EXPECT_EQ(info->error, c.expected);
        EXPECT_FALSE(dev->hasOpenSession());
        auto log = cam.log();
        // Holds for both cases: the busy camera has 0 claims and 0 releases, the free one has 1 of
        // each.
        EXPECT_EQ(log.releases, log.claims) << "not kept claimed";
        if (c.claimErrno) {
            EXPECT_TRUE(log.commands.empty());
            EXPECT_FALSE(info->hasData);
        } else {
            ASSERT_TRUE(info->hasData);
            EXPECT_EQ(modelOf(info->data), "Emulated Still 1");
            ASSERT_TRUE(info->hasResponse);
            EXPECT_EQ(umocktest::le16(info->response.data() + 6), 0x2001);
            EXPECT_EQ(log.claims, 1);
            dev->requestOpenSession();
            ASSERT_TRUE(pumpUntil([&] { return !dl.opened.empty(); }));
            EXPECT_EQ(dl.opened, std::vector<int>{kvp::usb::kErrNone});
            auto echo = transact(*dev, umocktest::command(kOpEcho, 7));
            EXPECT_EQ(echo->error, kvp::usb::kErrNone);
            // The one release belongs to the DeviceInfo request before the session. The session's
            // own claim has not been given back.
            EXPECT_EQ(cam.log().releases, 1) << "the session keeps the interface";
        }
        endCase(*dev, cam);
    }
}

// The service's stop (its last browser gone) closes an open session and gives the interface
// back, and a camera that never answers the close is given up on, not waited for.
TEST_F(LibusbBackend, StoppingTheServiceClosesTheSessionAndFreesTheCamera) {
    struct Case {
        const char* what;
        bool answersClose;
    };
    const Case cases[] = {{"camera answers", true}, {"camera stays silent", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& cam = addCaseCamera(size_t(&c - cases));
        // Copied so that the responder holds its own value. The camera keeps the responder until
        // TearDown, when the table is gone.
        const bool answers = c.answersClose;
        cam.setResponder([answers](const Bytes& cmd, const Bytes* out) {
            Answer a = standardAnswer(cmd, out);
            // Only the close goes unanswered. Opening has to work, or there would be no session to
            // close.
            a.silent = !answers && umocktest::le16(cmd.data() + 6) == kOpCloseSession;
            return a;
        });
        dlog_ = DeviceLog{};
        auto dev = openCamera();
        ASSERT_TRUE(dev);
        dev->setDelegate(nullptr);
        devices_.clear();
        // Destroying the only browser is what stops the service, and the checks below look at what
        // the camera saw of it.
        browser_.reset();
        log_ = BrowserLog{};
        kvp::RunLoop::main().runFor(50ms);
        auto log = cam.log();
        ASSERT_FALSE(log.commands.empty());
        // The emulated camera logs a command before it decides on an answer, so the close shows up
        // even when the camera stays silent.
        EXPECT_EQ(umocktest::le16(log.commands.back().data() + 6), kOpCloseSession);
        EXPECT_EQ(log.claims, 1);
        EXPECT_EQ(log.releases, 1);
        cam.unplug();
    }
}

TEST_F(LibusbBackend, OpenSessionOutcomes) {
    // The response code plays a part only when the claim succeeds. With a claim error the camera
    // must not see any command at all.
    struct Case {
        const char* what;
        int claimErrno;
        uint16_t openResponse;
        int expected;
        bool sessionOpen;
    };
    const Case cases[] = {
        {"claimed by another program", EBUSY, 0x2001, kvp::usb::kErrBusy, false},
        {"gone before it could be claimed", ENODEV, 0x2001, kvp::usb::kErrDeviceGone, false},
        {"device refuses", 0, 0x2002, kvp::usb::kErrRefused, false},
        {"session already open", 0, 0x201E, kvp::usb::kErrNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraSpec s;
        s.claimErrno = c.claimErrno;
        auto& cam = addCaseCamera(size_t(&c - cases), s);
        uint16_t rc = c.openResponse;
        cam.setResponder([rc](const Bytes& cmd, const Bytes* out) {
            Answer a = standardAnswer(cmd, out);
            // Changes the code of the answer to OpenSession and leaves all other operations as
            // they are.
            if (umocktest::le16(cmd.data() + 6) == kOpOpenSession) a.code = rc;
            return a;
        });
        DeviceLog dl;
        auto dev = requestSession(dl);
        ASSERT_TRUE(dev && !dl.opened.empty());
        EXPECT_EQ(dl.opened[0], c.expected);
        EXPECT_EQ(dev->hasOpenSession(), c.sessionOpen);
        if (c.claimErrno) {
            EXPECT_TRUE(cam.log().commands.empty());
        }
        // A camera without a session is not kept claimed from other programs.
        auto log = cam.log();
        // An open session still holds its claim, so there are no releases yet. Otherwise the
        // numbers are equal: 0 and 0 after a failed claim, 1 and 1 after a refused session.
        EXPECT_EQ(log.releases, c.sessionOpen ? 0 : log.claims);
        endCase(*dev, cam);
    }
}

TEST_F(LibusbBackend, DataPhasesOfEverySizeArriveWhole) {
    addCamera({});
    auto dev = openCamera();
    ASSERT_TRUE(dev);
    // Container lengths below a packet, of whole packets (ended by a zero-length packet),
    // filling the first read exactly, and spanning several reads.
    const uint32_t payloads[] = {0, 100, 500, 16372, 20000, 65524, 200000};
    uint32_t tid = 1;
    // With the 12-byte header, 500 makes 512, 16372 makes 16384 and 65524 makes 65536, all
    // multiples of the 512-byte packet. The other sizes end in a short packet.
    for (uint32_t n : payloads) {
        SCOPED_TRACE(n);
        auto c = transact(*dev, umocktest::command(kOpVendorRead, tid, {n}));
        EXPECT_EQ(c->error, kvp::usb::kErrNone);
        ASSERT_TRUE(c->hasData);
        ASSERT_EQ(c->data.size(), n);
        bool same = true;
        // Stops at the first wrong byte, so a bad transfer gives one failure and not thousands.
        for (uint32_t i = 0; i < n && same; ++i) same = c->data[i] == uint8_t(i * 7 + 3);
        EXPECT_TRUE(same);
        ASSERT_TRUE(c->hasResponse);
        EXPECT_EQ(umocktest::le32(c->response.data() + 8), tid);
        ++tid;
    }
    // The link still carries a plain transaction afterwards.
    auto c = transact(*dev, umocktest::command(kOpGetDeviceInfo, tid));
    EXPECT_EQ(c->error, kvp::usb::kErrNone);
    EXPECT_EQ(c->data, deviceInfo("Emulated Still 1"));
}

TEST_F(LibusbBackend, DataToTheCameraGoesOutAfterTheCommand) {
    auto& cam = addCamera({});
    auto dev = openCamera();
    ASSERT_TRUE(dev);
    const uint32_t payloads[] = {1, 500, 1012, 30000};  // 512 and 1024 fill whole packets
    uint32_t tid = 1;
    size_t zlpBefore = cam.log().zeroLengthOut;
    for (uint32_t n : payloads) {
        SCOPED_TRACE(n);
        Bytes out(n);
        // The pattern changes from byte to byte, so bytes that were lost or moved show in the
        // comparison.
        for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(i ^ 0x5A);
        auto c = transact(*dev, umocktest::command(kOpVendorWrite, tid), out);
        EXPECT_EQ(c->error, kvp::usb::kErrNone);
        EXPECT_FALSE(c->hasData);
        ASSERT_TRUE(c->hasResponse);
        ASSERT_EQ(c->response.size(), 16u);
        // The camera's own count of the payload it received, sent back as the one parameter of the
        // 16-byte response.
        EXPECT_EQ(umocktest::le32(c->response.data() + 12), n);
        auto log = cam.log();
        ASSERT_FALSE(log.dataOut.empty());
        const Bytes& d = log.dataOut.back();
        EXPECT_EQ(umocktest::le16(d.data() + 6), kOpVendorWrite);
        EXPECT_EQ(umocktest::le32(d.data() + 8), tid);
        // The form with both ends given compares the lengths too, so missing or extra bytes fail.
        EXPECT_TRUE(std::equal(d.begin() + 12, d.end(), out.begin(), out.end()));
        ++tid;
    }
    // Payloads of 500 and 1012 make containers of 512 and 1024 bytes, which need an empty transfer
    // to end them. Those of 13 and 30012 bytes end in a short packet, so the count is 2.
    EXPECT_EQ(cam.log().zeroLengthOut - zlpBefore, 2u);
}

// ---------------------------------------------------------------- bad input

TEST_F(LibusbBackend, MalformedContainersEndWithAProtocolErrorAndAReset) {
    auto& cam = addCamera({});
    auto dev = openCamera();
    ASSERT_TRUE(dev);
    // Overwrites the declared length only. The bytes that are really sent stay the same, so the
    // two disagree.
    auto withLength = [](Bytes b, uint32_t len) {
        for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(len >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        // Takes the transaction id so that the containers carry the current one, and the
        // malformation is what gets them refused, not a foreign id.
        std::function<std::vector<Bytes>(uint32_t tid)> raw;  // what bulk in carries for the transaction
    };
    // Each case breaks one rule. In "more bytes than the length says", for example, 20 bytes
    // arrive that declare 12; in the last case both containers are well formed and the second is
    // the error.
    const std::vector<Case> cases = {
        {"shorter than a header", [](uint32_t) { return std::vector<Bytes>{Bytes{0x0C, 0, 0, 0, 3}}; }},
        {"length below a header",
         [&](uint32_t tid) { return std::vector<Bytes>{withLength(umocktest::container(3, 0x2001, tid), 8)}; }},
        {"length beyond any data phase",
         [&](uint32_t tid) {
             return std::vector<Bytes>{withLength(umocktest::container(2, kOpVendorRead, tid, Bytes(20)), 0xFFFFFFF0u)};
         }},
        {"more bytes than the length says",
         [&](uint32_t tid) {
             return std::vector<Bytes>{withLength(umocktest::container(3, 0x2001, tid, Bytes(8)), 12)};
         }},
        {"an event container on bulk in",
         [](uint32_t tid) { return std::vector<Bytes>{umocktest::container(4, 0x4002, tid)}; }},
        {"two data containers",
         [](uint32_t tid) {
             return std::vector<Bytes>{umocktest::container(2, kOpVendorRead, tid, Bytes(4)),
                                       umocktest::container(2, kOpVendorRead, tid, Bytes(4))};
         }},
    };
    uint32_t tid = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto raw = c.raw;
        cam.setResponder([raw](const Bytes& cmd, const Bytes* out) {
            Answer a = standardAnswer(cmd, out);
            // Only the vendor read gets the bad bytes. A non-empty raw list makes the camera send
            // them in place of the usual data and response.
            if (umocktest::le16(cmd.data() + 6) == kOpVendorRead) a.raw = raw(umocktest::le32(cmd.data() + 8));
            return a;
        });
        size_t resets = 0;
        // The log covers the whole test, so the resets of earlier cases are counted first. The
        // check further down wants exactly one more.
        for (auto& r : cam.log().classRequests) resets += r.first == 0x66;
        auto t = transact(*dev, umocktest::command(kOpVendorRead, tid++, {4}));
        EXPECT_EQ(t->error, kvp::usb::kErrProtocol);
        size_t after = 0;
        for (auto& r : cam.log().classRequests) after += r.first == 0x66;
        EXPECT_EQ(after, resets + 1);
        // The camera is usable again after the reset.
        cam.setResponder(standardAnswer);
        auto ok = transact(*dev, umocktest::command(kOpGetDeviceInfo, tid++));
        EXPECT_EQ(ok->error, kvp::usb::kErrNone);
        EXPECT_EQ(ok->data, deviceInfo("Emulated Still 1"));
    }
}

// One transaction of each kind after a failure, each of which must get its own answer only.
void expectThreeTransactionsInStep(LibusbBackend& t, CameraDevice& dev, EmulatedCamera& cam, uint32_t& tid) {
    // Takes tid by reference and moves it on by three, so the caller can go on with the next free
    // id. The camera must give standard answers by now, or have used up its one-time fault.
    auto info = t.transact(dev, umocktest::command(kOpGetDeviceInfo, tid));
    EXPECT_EQ(info->error, kvp::usb::kErrNone);
    EXPECT_EQ(info->data, deviceInfo("Emulated Still 1"));
    ASSERT_TRUE(info->hasResponse);
    EXPECT_EQ(umocktest::le32(info->response.data() + 8), tid);
    ++tid;
    // 700 bytes and the header make 712, sent as one full packet and a short one.
    const Bytes out(700, 0x3C);
    auto write = t.transact(dev, umocktest::command(kOpVendorWrite, tid), out);
    EXPECT_EQ(write->error, kvp::usb::kErrNone);
    EXPECT_FALSE(write->hasData);
    ASSERT_EQ(write->response.size(), 16u);
    EXPECT_EQ(umocktest::le32(write->response.data() + 8), tid);
    EXPECT_EQ(umocktest::le32(write->response.data() + 12), out.size());
    EXPECT_EQ(umocktest::le32(cam.log().dataOut.back().data() + 8), tid);
    ++tid;
    auto plain = t.transact(dev, umocktest::command(kOpEcho, tid));
    EXPECT_EQ(plain->error, kvp::usb::kErrNone);
    EXPECT_FALSE(plain->hasData);
    ASSERT_EQ(plain->response.size(), 16u);
    EXPECT_EQ(umocktest::le32(plain->response.data() + 8), tid);
    // The id in the parameter comes from the command the camera was answering, so an answer left
    // over from another transaction shows a different number here.
    EXPECT_EQ(umocktest::le32(plain->response.data() + 12), tid);
    ++tid;
}

// The class requests the camera got since `from`, by request number.
std::vector<uint8_t> requestsSince(const EmulatedCamera& cam, size_t from) {
    // `from` is the size of the log at an earlier moment, so the entries from that index on are
    // the new ones.
    std::vector<uint8_t> out;
    auto log = cam.log();
    for (size_t i = from; i < log.classRequests.size(); ++i) out.push_back(log.classRequests[i].first);
    return out;
}

TEST_F(LibusbBackend, ALateAnswerIsNeverTakenForALaterTransaction) {
    auto& cam = addCamera({});
    auto dev = openCamera();
    ASSERT_TRUE(dev);
    const int T = 1000;
    kvp::usb::setTransferTimeout(T);
    // With T at 1000 ms the delays come to 1050 ms, just past the time-out, and 1600 ms, well into
    // the time after it.
    struct Case {
        const char* what;
        uint16_t op;
        int lateMs;
    };
    // The late answer lands while the cancel road runs, or while the next transaction waits.
    const Case cases[] = {
        {"data and response, during the cancel road", kOpGetDeviceInfo, T + T / 20},
        {"data and response, during the next transaction", kOpGetDeviceInfo, T + T * 6 / 10},
        {"a response alone, during the next transaction", kOpEcho, T + T * 6 / 10},
    };
    uint32_t tid = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t op = c.op;
        const int late = c.lateMs;
        // Lets only the first matching command be late. The follow-up transactions use the same
        // operations and must get normal answers. The flag is shared because a std::function may
        // be copied, and all copies must see it used up.
        auto once = std::make_shared<std::atomic<bool>>(true);
        cam.setResponder([op, late, once](const Bytes& cmd, const Bytes* out) {
            Answer a = standardAnswer(cmd, out);
            // The operation is tested first, so a command of another kind does not use up the
            // flag.
            if (umocktest::le16(cmd.data() + 6) == op && once->exchange(false)) a.lateMs = late;
            return a;
        });
        const size_t before = cam.log().classRequests.size();
        // A cancel does not drop the camera's late answer, and later answers queue behind it. The
        // next transaction can therefore meet the stale containers first and has to pass over them
        // to reach its own.
        auto timedOut = transact(*dev, umocktest::command(op, tid));
        EXPECT_EQ(timedOut->error, kvp::usb::kErrTimeout);
        EXPECT_FALSE(timedOut->hasData);
        EXPECT_FALSE(timedOut->hasResponse);
        auto log = cam.log();
        ASSERT_GE(log.classRequests.size(), before + 2);
        const auto& cancel = log.classRequests[before];
        EXPECT_EQ(cancel.first, 0x64);
        // The cancel data is a 16-bit code, 0x4001, followed by the 32-bit id of the transaction
        // being given up: 6 bytes.
        ASSERT_EQ(cancel.second.size(), 6u);
        EXPECT_EQ(umocktest::le16(cancel.second.data()), 0x4001);
        EXPECT_EQ(umocktest::le32(cancel.second.data() + 2), tid);
        EXPECT_EQ(log.classRequests[before + 1].first, 0x67) << "Get Device Status after the cancel";
        ++tid;
        expectThreeTransactionsInStep(*this, *dev, cam, tid);
    }
}

TEST_F(LibusbBackend, TheCancelRoadEndsInAClearErrorAndTheSessionOpensAgain) {
    // An empty `requests` list means that the number of status requests is not fixed. Only the
    // first and last request of the road are checked then.
    struct Case {
        const char* what;
        std::function<void(Answer&)> fault;
        int busyAfterCancel;
        int error;
        std::vector<uint8_t> requests;  // class requests of the road, in order
        std::vector<uint8_t> halts;     // endpoints cleared
    };
    // Two busy answers and a ready one give three 0x67 requests. With the stall, the first 0x67
    // reports the halted endpoint and the second, after the halt is cleared, reports ready. A
    // count of -1 never gets ready, so only the reset ends it.
    const Case cases[] = {
        {"a camera that never answers", [](Answer& a) { a.silent = true; }, 2, kvp::usb::kErrTimeout,
         {0x64, 0x67, 0x67, 0x67}, {}},
        {"a camera that stalls bulk in", [](Answer& a) { a.stallIn = true; }, 0, kvp::usb::kErrStalled,
         {0x67, 0x67}, {0x81}},
        {"a camera that never gets ready", [](Answer& a) { a.silent = true; }, -1, kvp::usb::kErrTimeout, {}, {0x81, 0x02}},
    };
    kvp::usb::setTransferTimeout(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& cam = addCaseCamera(size_t(&c - cases));
        cam.setBusyAfterCancel(c.busyAfterCancel);
        // Copied out of the table because the camera keeps its responder beyond this round of the
        // loop.
        auto fault = c.fault;
        cam.setResponder([fault](const Bytes& cmd, const Bytes* out) {
            Answer a = standardAnswer(cmd, out);
            // Applied on top of the standard answer. The camera looks at silent and stallIn before
            // any data, so the data already filled in is not sent.
            if (umocktest::le16(cmd.data() + 6) == kOpVendorRead) fault(a);
            return a;
        });
        DeviceLog dl;
        auto dev = requestSession(dl);
        ASSERT_TRUE(dev && !dl.opened.empty());
        const size_t before = cam.log().classRequests.size();
        auto t = transact(*dev, umocktest::command(kOpVendorRead, 5, {16}));
        EXPECT_EQ(t->error, c.error) << kvp::usb::cameraErrorText(t->error);
        EXPECT_FALSE(t->hasData);
        EXPECT_FALSE(t->hasResponse);
        auto road = requestsSince(cam, before);
        if (!c.requests.empty()) {
            EXPECT_EQ(road, c.requests);
        } else {
            // Asked until the bound passed, then reset.
            ASSERT_GE(road.size(), 3u);
            EXPECT_EQ(road.front(), 0x64);
            EXPECT_EQ(road.back(), 0x66);
        }
        // The camera is new for each case, so its whole log belongs to this failure and nothing
        // has to be subtracted.
        EXPECT_EQ(cam.log().clearedHalts, c.halts);
        // The session closes and opens again, and carries transactions.
        cam.setResponder(standardAnswer);
        dev->requestCloseSession();
        ASSERT_TRUE(pumpUntil([&] { return !dl.closed.empty(); }));
        dev->requestOpenSession();
        // The first entry is from requestSession(), so the second one is the reopening.
        ASSERT_TRUE(pumpUntil([&] { return dl.opened.size() == 2; }));
        EXPECT_EQ(dl.opened[1], kvp::usb::kErrNone);
        // Ids start over at 1 with the new session, although the failed request used 5.
        uint32_t tid = 1;
        expectThreeTransactionsInStep(*this, *dev, cam, tid);
        endCase(*dev, cam);
    }
}

TEST_F(LibusbBackend, TheCameraGetsAtLeastTheWaitOfTheRequest) {
    auto& cam = addCamera({});
    auto dev = openCamera();
    ASSERT_TRUE(dev);
    kvp::usb::setTransferTimeout(1000);
    struct Case {
        uint32_t waitMs;
        int error;
    };
    // The answer comes after 1600 ms. Without a wait of its own the request ends at the 1000 ms
    // time-out; with 3000 ms it is still waiting when the answer arrives.
    const Case cases[] = {{0, kvp::usb::kErrTimeout}, {3000, kvp::usb::kErrNone}};
    uint32_t tid = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waitMs);
        // Only the first echo is slow, because the follow-up transactions below contain an echo as
        // well.
        auto once = std::make_shared<std::atomic<bool>>(true);
        cam.setResponder([once](const Bytes& cmd, const Bytes* out) {
            Answer a = standardAnswer(cmd, out);
            // A slow operation: later than the transfer time-out, within the request's wait.
            if (umocktest::le16(cmd.data() + 6) == kOpEcho && once->exchange(false)) a.lateMs = 1600;
            return a;
        });
        auto done = std::make_shared<Completion>();
        // Called directly because send() has no way to pass the wait.
        dev->requestSendPTPCommand(
            umocktest::command(kOpEcho, tid), {},
            [done](const Bytes&, const Bytes*, const Bytes* resp, int err) {
                done->done = true;
                done->error = err;
                if (resp) done->response = *resp;
            },
            c.waitMs);
        ASSERT_TRUE(pumpUntil([&] { return done->done; }));
        EXPECT_EQ(done->error, c.error);
        if (c.error == kvp::usb::kErrNone) {
            EXPECT_EQ(umocktest::le32(done->response.data() + 12), tid);
        }
        ++tid;
        // In the first case the slow answer is still to come when these start, so they also check
        // that it is not taken for one of theirs.
        expectThreeTransactionsInStep(*this, *dev, cam, tid);
    }
}

// ---------------------------------------------------------------- events and unplugging

TEST_F(LibusbBackend, InterruptInEventsReachTheDelegate) {
    auto& cam = addCamera({});
    auto dev = openCamera();
    ASSERT_TRUE(dev);
    // A 16-byte event: the header and one 4-byte parameter. Its first byte is therefore 0x10,
    // which the copy below changes to 0x40 to declare 64 bytes.
    Bytes objectAdded = umocktest::container(4, 0x4002, 0, {0x11, 0x22, 0x33, 0x44});
    cam.sendEvent(Bytes{0x01, 0x02, 0x03});                     // not a container: dropped
    cam.sendEvent(umocktest::container(2, 0x4002, 0, {0x11}));  // a data container: dropped
    {
        Bytes wrongLength = objectAdded;
        wrongLength[0] = 0x40;  // declares more than came: dropped
        cam.sendEvent(wrongLength);
    }
    cam.sendEvent(objectAdded);
    cam.sendEvent(umocktest::container(4, 0x400C, 0));
    ASSERT_TRUE(pumpUntil([&] { return dlog_.events.size() >= 2; }));
    // Leaves time for an event too many to show up, so the exact count below means something. The
    // three bad ones were queued ahead of the good ones.
    kvp::RunLoop::main().runFor(100ms);
    ASSERT_EQ(dlog_.events.size(), 2u);
    EXPECT_EQ(dlog_.events[0], objectAdded);
    EXPECT_EQ(dlog_.events[1], umocktest::container(4, 0x400C, 0));
}

TEST_F(LibusbBackend, UnplugEndsTheRequestInProgressAndIsReported) {
    auto& cam = addCamera({});
    auto dev = openCamera();
    ASSERT_TRUE(dev);
    // Not transact(), which would wait for an answer that this operation never gets.
    auto hanging = send(*dev, umocktest::command(kOpHang, 1));
    // Waits until the camera has the command. Without this the unplug could come before the
    // request is under way, and the test would cover a different path.
    ASSERT_TRUE(pumpUntil([&] {
        auto l = cam.log();
        return !l.commands.empty() && umocktest::le16(l.commands.back().data() + 6) == kOpHang;
    }));
    cam.unplug();
    // The failed request and the removal may be reported in either order, so both are awaited
    // together.
    ASSERT_TRUE(pumpUntil([&] { return hanging->done && log_.removed.size() == 1; }));
    EXPECT_EQ(hanging->error, kvp::usb::kErrDeviceGone);
    EXPECT_EQ(log_.removed[0], dev);
    EXPECT_FALSE(dev->hasOpenSession());
    // A request made after the removal must also complete, with the same error, and not be left
    // hanging.
    auto later = transact(*dev, umocktest::command(kOpGetDeviceInfo, 2));
    EXPECT_EQ(later->error, kvp::usb::kErrDeviceGone);
}

}  // namespace
