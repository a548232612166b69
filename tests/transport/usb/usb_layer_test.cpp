// The USB transport's KPL_* calls over the camera service's virtual backend, with the camera
// simulator playing the camera.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "kpl/kpl.h"
#include "kvplatform/runloop.h"
#include "library.h"
#include "sim_function.h"
#include "usbdevicelayer.h"

namespace {

using namespace std::chrono_literals;
using kpl::usb::CCameraLayer;
using kvp::usb::StillImageFunction;
using usbtest::Bytes;
using usbtest::SimFunction;

// Runs the main run loop until pred() holds; gives up after a generous number of slices.
template <class P>
bool pumpUntil(P pred, int slices = 3000) {
    // The default of 3000 slices of 10 ms bounds the wait to about 30 s. The predicate is tested
    // before each slice, so a condition that already holds costs no turn of the loop.
    for (int i = 0; i < slices; ++i) {
        if (pred()) return true;
        kvp::RunLoop::main().runFor(std::chrono::milliseconds(10));
    }
    // The last slice may have made the condition true, so it is tested once more.
    return pred();
}

// Valid only between KPL_Init and KPL_Exit, and only while the USB library's layer is installed,
// because the cast result is dereferenced unchecked.
kpl::usb::CDeviceLayerWrapper& layer() { return *dynamic_cast<kpl::usb::CDeviceLayerWrapper*>(kpl::g_pDevMng); }

// The test shares ownership of the function, so its counters and simulated device can still be
// read after the camera is unplugged. An id of 0 means the plug was refused.
struct Plugged {
    std::shared_ptr<SimFunction> fn;
    kvp::usb::VirtualCameraId id;
};

// Each test gets a freshly initialised library and its own virtual cameras. The request timeout
// and the backend's settings are process-wide, so what a test changes there has to be put back.
class UsbTransport : public ::testing::Test {
protected:
    void SetUp() override {
        kvp::usb::setLibusbBackendEnabled(false);
        // The long timeout keeps a slow machine from turning an ordinary request into a timeout;
        // the timeout test shortens it for itself.
        CCameraLayer::s_requestTimeout = 30s;
        ASSERT_EQ(KPL_Init(nullptr), 0);
    }
    void TearDown() override {
        // The library goes first, so that the removals caused by virtualReset() find no layer
        // listening.
        KPL_Exit();
        kvp::usb::virtualReset();
        kvp::RunLoop::main().runFor(20ms);  // let removals reach no one
        CCameraLayer::s_requestTimeout = 15000ms;
    }

    Plugged plug(uint16_t vid, uint16_t pid, const std::string& serial = "0000001", uint8_t cls = 6) {
        auto fn = std::make_shared<SimFunction>();
        EXPECT_TRUE(fn->loaded);
        kvp::usb::VirtualCameraInfo info;
        info.vendorId = vid;
        info.productId = pid;
        // Each camera gets its own location: the first is at 0x14100000, the second at 0x14100001.
        info.locationId = 0x14100000u + unsigned(plugged_.size());
        info.serial = serial;
        info.interfaceClass = cls;
        // The count is taken before plugging, because the camera joins the layer's list only as
        // the main loop turns. Waiting for before + 1 lets a test enumerate as soon as plug()
        // returns.
        size_t before = layer().cameraLayer().cameras().size();
        auto id = kvp::usb::virtualPlug(info, fn);
        if (id) EXPECT_TRUE(pumpUntil([&] { return layer().cameraLayer().cameras().size() == before + 1; }));
        // Refused devices are stored too, so an index into plugged_ follows the plug() calls and
        // not the list of cameras.
        plugged_.push_back({fn, id});
        return plugged_.back();
    }

    std::vector<const void*> enumerate(uint32_t flags, uint32_t vid = 0, uint32_t pid = 0, uint32_t pid2 = 0,
                                       uint32_t capacity = 8) {
        _KPL_USB_ENUM f{};
        f.MatchFlags = flags;
        f.VendorID = vid;
        f.ProductID = pid;
        f.SecondProductID = pid2;
        // With a capacity of 0 the vector still holds one element, so data() points at real
        // storage while the call is told there is no room.
        std::vector<const void*> h(capacity ? capacity : 1);
        int n = KPL_EnumDevice(&f, sizeof f, h.data(), capacity, 0);
        EXPECT_GE(n, 0);
        // A negative result has already failed the expectation above; it becomes an empty list
        // here so that the size conversion cannot wrap.
        h.resize(n < 0 ? 0 : size_t(n));
        return h;
    }

    // Open library session and PTP session on the only camera.
    void* openFirst() {
        // Gives null unless exactly one camera is listed and both the open and the PTP session
        // succeed, so callers need only one check.
        auto h = enumerate(0);
        if (h.size() != 1) return nullptr;
        void* s = KPL_Open(h[0]);
        if (s && KPL_PTP_OpenSession(s, 0) != 0) return nullptr;
        return s;
    }

    std::vector<Plugged> plugged_;
};

// ---------------------------------------------------------------- enumeration

TEST_F(UsbTransport, FilterTable) {
    // A and B share a vendor and A and C share a product, so a vendor filter, a product filter and
    // both together each select a different set.
    plug(0x1111, 0x0100, "A");
    plug(0x1111, 0x0200, "B");
    plug(0x2222, 0x0100, "C");
    // In the flags, bit 31 selects by vendor, bit 30 by product and bit 29 by second product. Row
    // 0xA0000000 finds B through pid2 0x0200 although no camera has product 0x0300. In row
    // 0x20000000, bit 29 without bit 31 filters nothing, so all three cameras are expected.
    struct Case {
        uint32_t flags, vid, pid, pid2;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 0, 0, 0, {"A", "B", "C"}},
        {0x80000000, 0x1111, 0, 0, {"A", "B"}},
        {0xC0000000, 0x1111, 0x0200, 0, {"B"}},
        {0x40000000, 0, 0x0100, 0, {"A", "C"}},
        {0xA0000000, 0x1111, 0x0300, 0x0200, {"B"}},
        {0xE0000000, 0x1111, 0x0300, 0x0200, {}},  // bit 30 wins over bit 29
        {0x20000000, 0, 0x0100, 0x0200, {"A", "B", "C"}},
        {0x80000000, 0x3333, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
        auto handles = enumerate(c.flags, c.vid, c.pid, c.pid2);
        std::vector<std::string> serials;
        for (auto* h : handles) {
            _KPL_DEVICEINFO info;
            ASSERT_EQ(KPL_GetDeviceInfo(h, &info, 0), 0) << KPL_GetLastError(nullptr);
            std::string s;
            for (int i = 0; info.usb.SerialNumber[i]; ++i) s += char(info.usb.SerialNumber[i]);
            serials.push_back(s);
        }
        // The vectors are compared element by element, so the handles must also come in the order
        // of plugging.
        EXPECT_EQ(serials, c.expected);
    }
    // Capacity 1 with three cameras passing: one handle.
    EXPECT_EQ(enumerate(0, 0, 0, 0, 1).size(), 1u);
}

TEST_F(UsbTransport, OnlyStillImageOrMakerDevicesAreCameras) {
    EXPECT_EQ(plug(0x1111, 0x0100, "X", 0xFF).id, 0u);  // vendor class of another maker
    kvp::usb::setMakerVendorId(0x1234);
    EXPECT_NE(plug(0x1234, 0x0100, "M", 0xFF).id, 0u);
    // The maker id outlives this test, so the placeholder is put back for the tests that follow.
    kvp::usb::setMakerVendorId(kvp::usb::kPlaceholderMakerVendorId);
    // The one handle is M: X was refused, and M stays listed although the maker id has changed
    // since it was plugged.
    EXPECT_EQ(enumerate(0).size(), 1u);
}

TEST_F(UsbTransport, DeviceRecordFromDeviceInfoAndEnumeration) {
    std::string longSerial(200, 'S');
    plug(0x1111, 0x0100, longSerial);
    auto h = enumerate(0);
    ASSERT_EQ(h.size(), 1u);
    _KPL_DEVICEINFO info;
    // The record starts as 0xAB bytes, so the zeros checked below must have been written by the
    // call and cannot be left over from initialisation.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(KPL_GetDeviceInfo(h[0], &info, 0), 0) << std::hex << KPL_GetLastError(nullptr);
    auto text = [](const uint16_t* u) {
        std::string s;
        // The bound of 128 units keeps the loop inside the field even if the terminator is
        // missing.
        for (int i = 0; i < 128 && u[i]; ++i) s += char(u[i]);
        return s;
    };
    camsim::Identity id = plugged_[0].fn->device.identity();
    EXPECT_EQ(text(info.usb.Manufacturer), id.manufacturer);
    EXPECT_EQ(text(info.usb.Model), id.model);
    EXPECT_EQ(text(info.usb.DeviceVersion), id.deviceVersion);
    // The serial is cut to fit its field, terminator included.
    EXPECT_EQ(text(info.usb.SerialNumber), std::string(127, 'S'));
    // Of the 200 characters 127 are kept, and the last of the 128 units holds the terminator.
    EXPECT_EQ(info.usb.SerialNumber[127], 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(info.usb.Reserved0[i], 0);
    for (size_t i = 0; i < sizeof info.usb.Reserved; ++i) ASSERT_EQ(info.usb.Reserved[i], 0) << i;

    // Argument and state checks.
    EXPECT_EQ(KPL_GetDeviceInfo(h[0], nullptr, 0), -1);
    EXPECT_EQ(KPL_GetLastError(nullptr), KPL_PUB_USAGE);  // 0x40081
    // The address of a local variable is a non-null pointer that was never handed out as a handle,
    // so it gets a different error from the null record above.
    int dummy;
    EXPECT_EQ(KPL_GetDeviceInfo(&dummy, &info, 0), -1);
    EXPECT_EQ(KPL_GetLastError(nullptr), KPL_PUB_UNKNOWN);  // 0x400FF
}

// ---------------------------------------------------------------- operations

TEST_F(UsbTransport, OperationsWithDataInBothDirections) {
    auto p = plug(0x1111, 0x0100);
    void* s = openFirst();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(p.fn->device.sessionOpen());

    _KPL_PTP_DEVICE_INFO di{};
    ASSERT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 0), 0) << std::hex << KPL_GetLastError(s);
    EXPECT_STREQ(di.Model, p.fn->device.identity().model.c_str());

    uint32_t ids[4];
    // The count works both ways: it goes in as the capacity of ids and comes back as the number of
    // entries.
    uint32_t count = 4;
    ASSERT_EQ(KPL_PTP_GetStorageIDs(s, ids, &count, 0), 0);
    EXPECT_GE(count, 1u);

    // Data to the camera: a property write reaches the simulator.
    auto props = p.fn->device.property(0x5001);
    // The write runs only if the loaded model has this property as a writable number; otherwise
    // this part is skipped without failing.
    if (props && props->writable && !props->isText() && !props->isRaw()) {
        SET_DEVICE_PROP_DATA v{};
        // A property with a list of values takes the last one, which the camera must accept; any
        // other gets its current value written back, so only the trip is tested.
        int64_t want = props->form == 2 && !props->values.empty() ? props->values.back() : props->curInt;
        v.nIntValue = int32_t(want);
        ASSERT_EQ(KPL_PTP_SetDevicePropValue(s, 0x5001, props->type, v, 0), 0) << std::hex << KPL_GetLastError(s);
        EXPECT_EQ(p.fn->device.property(0x5001)->curInt, want);
    }

    // Close and open again: the service's session is still open, so no traffic.
    EXPECT_EQ(KPL_PTP_CloseSession(s, 0), 0);
    // KPL_PTP_CloseSession has already run, so an equal count afterwards shows that reopening
    // alone sent no command.
    int before = p.fn->calls;
    EXPECT_EQ(KPL_PTP_OpenSession(s, 0), 0);
    EXPECT_EQ(p.fn->calls, before);
    EXPECT_EQ(KPL_Close(s), 0);
}

TEST_F(UsbTransport, OperationFromAnotherThreadWhileMainTurns) {
    plug(0x1111, 0x0100);
    void* s = openFirst();
    ASSERT_NE(s, nullptr);
    // Starts at 1 so that a call that never stored its result cannot pass for success, which is 0.
    std::atomic<int> result{1};
    std::atomic<bool> done{false};
    _KPL_PTP_DEVICE_INFO di{};
    std::thread t([&] {
        result = KPL_PTP_GetDeviceInfo(s, &di, 0);
        done = true;
    });
    // The main loop has to turn while the worker waits for its request; joining at once would stop
    // it. done is set after result, so seeing it true means the result is there.
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_NE(di.Manufacturer[0], 0);
}

// Replies replaced at the function; the frame's response code tells the outcome.
TEST_F(UsbTransport, CompletionErrorsBecomeResponseCodes) {
    auto p = plug(0x1111, 0x0100);
    void* s = openFirst();
    ASSERT_NE(s, nullptr);
    using R = StillImageFunction::Reply;
    using St = StillImageFunction::Status;
    // The response is what the frame's ResponseCode must show: -1 where no usable answer came, -3
    // where the answer is malformed, and the camera's own code otherwise, even if that code is an
    // error such as 0x2019.
    struct Case {
        const char* name;
        std::function<R(const Bytes&)> reply;
        int32_t response;
        uint32_t responseParams;
    } cases[] = {
        {"stall", [](const Bytes&) { return R{St::Stalled, {}, {}}; }, -1, 0},
        {"no answer", [](const Bytes&) { return R{St::Dropped, {}, {}}; }, -1, 0},
        {"length field 16, 20 bytes",
         [](const Bytes& c) {
             // The container has 12 + 8 = 20 bytes but its length field says 16, so it is rejected
             // although its code is 0x2001.
             return R{St::Ok, {}, usbtest::container(3, 0x2001, usbtest::tidOf(c), {1, 2}, 16)};
         },
         -3, 0},
        {"wrong type", [](const Bytes& c) { return R{St::Ok, {}, usbtest::container(2, 0x2001, usbtest::tidOf(c), {})}; },
         -3, 0},
        {"short header", [](const Bytes&) { return R{St::Ok, {}, Bytes{8, 0, 0, 0, 3, 0, 1, 0x20}}; }, -3, 0},
        // An earlier transaction's answer is no answer: as a camera that said nothing.
        {"the response of another transaction",
         [](const Bytes& c) { return R{St::Ok, {}, usbtest::container(3, 0x2001, usbtest::tidOf(c) - 1, {})}; }, -1,
         0},
        {"busy", [](const Bytes& c) { return R{St::Ok, {}, usbtest::container(3, 0x2019, usbtest::tidOf(c), {})}; },
         0x2019, 0},
        {"more parameters than asked",
         [](const Bytes& c) {
             // Seven parameters arrive and the frame asks for two, so 7 and 8 are kept and the
             // other five dropped.
             return R{St::Ok, {}, usbtest::container(3, 0x2001, usbtest::tidOf(c), {7, 8, 9, 10, 11, 12, 13})};
         },
         0x2001, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.fn->setReplace([&](const Bytes& cmd) -> std::optional<R> { return c.reply(cmd); });
        std::vector<uint8_t> mem(KPL_PTP_FRAME_HEADER + 16);
        auto* f = reinterpret_cast<PTPCommandFrame*>(mem.data());
        f->OperationCode = 0x9001;
        // Goes in as the number of parameters wanted and comes back as the number stored.
        f->NumResponseParams = 2;
        f->DataDirection = KPL_PTP_FRAME_DIR_NONE;
        f->DataLength = 16;
        // The call returns 0 in every case, since the exchange itself ran to its end; how it went
        // is told only by ResponseCode.
        EXPECT_EQ(layer().SendPTPCommand(enumerate(0)[0], f), 0);
        EXPECT_EQ(f->ResponseCode, c.response);
        if (c.response == 0x2001) {
            EXPECT_EQ(f->NumResponseParams, c.responseParams);
            EXPECT_EQ(f->Params[0], 7u);
            EXPECT_EQ(f->Params[1], 8u);
        }
    }
    EXPECT_GE(p.fn->resets, 1);   // after the stall
    EXPECT_GE(p.fn->cancels, 1);  // after the missing answer
    p.fn->setReplace(nullptr);
    // After all these failures the same session must still carry an ordinary operation, with no
    // reopening.
    _KPL_PTP_DEVICE_INFO di{};
    EXPECT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 0), 0);
}

TEST_F(UsbTransport, OnlyTheTransactionsOwnDataIsHandedOn) {
    auto p = plug(0x1111, 0x0100);
    void* s = openFirst();
    ASSERT_NE(s, nullptr);
    using R = StillImageFunction::Reply;
    struct Case {
        const char* what;
        // With -1 the data carries the number of the preceding transaction while the response
        // carries the right one, so only the data may be discarded.
        int32_t dataTidOffset;  // the data container's transaction, from the command's
        std::vector<uint8_t> received;
    };
    const Case cases[] = {
        {"its own data", 0, {0xAB, 0xCD, 0xEF}},
        {"data of an earlier transaction, its own response", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t off = c.dataTidOffset;
        p.fn->setReplace([off](const Bytes& cmd) -> std::optional<R> {
            // Other operations go on to the simulator, so whatever else the library sends is
            // answered as usual.
            if (usbtest::codeOf(cmd) != 0x9101) return std::nullopt;
            Bytes data = usbtest::container(2, 0x9101, usbtest::tidOf(cmd) + uint32_t(off), {});
            data.insert(data.end(), {0xAB, 0xCD, 0xEF});
            // container() wrote a length of 12 before the three bytes were added. Setting the low
            // byte to 15 is enough, as the total stays below 256.
            data[0] = uint8_t(data.size());
            return R{StillImageFunction::Status::Ok, data, usbtest::container(3, 0x2001, usbtest::tidOf(cmd), {})};
        });
        uint32_t params[1] = {0};
        std::vector<uint8_t> buf(64, 0x11);
        // Goes in as the buffer's capacity and comes back as the bytes received. For foreign data
        // it must be 0, although the response code is still 0x2001.
        int size = int(buf.size());
        uint16_t rc = 0;
        uint32_t rparams[1] = {0};
        int nr = 0;
        ASSERT_EQ(KPL_PTP_VendorExtensionOperation(s, 0x9101, KPL_PTP_DATA_DIR_IN, params, 0, buf.data(), &size, &rc,
                                                   rparams, &nr, 0),
                  0);
        EXPECT_EQ(rc, 0x2001);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + size), c.received);
    }
    p.fn->setReplace(nullptr);
}

TEST_F(UsbTransport, SessionOpenRefusedFails) {
    auto p = plug(0x1111, 0x0100);
    using R = StillImageFunction::Reply;
    p.fn->setReplace([](const Bytes& cmd) -> std::optional<R> {
        // Only the command that opens the session is refused, and opening the library handle below
        // still succeeds without it.
        if (usbtest::codeOf(cmd) != 0x1002) return std::nullopt;
        return R{StillImageFunction::Status::Ok, {}, usbtest::container(3, 0x2005, usbtest::tidOf(cmd), {})};
    });
    auto h = enumerate(0);
    ASSERT_EQ(h.size(), 1u);
    void* s = KPL_Open(h[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KPL_PTP_OpenSession(s, 0), -1);
    EXPECT_EQ(layer().OpenSession(h[0]), int(KPL_DEVERR_OTHER));
    _KPL_DEVICEINFO info;
    // Reading the device record fails as well while the camera refuses the session.
    EXPECT_EQ(KPL_GetDeviceInfo(h[0], &info, 0), -1);
    EXPECT_EQ(KPL_GetLastError(nullptr), KPL_PUB_UNKNOWN);  // 0x4FFFF
    // Once the camera accepts, the same session opens.
    p.fn->setReplace(nullptr);
    EXPECT_EQ(KPL_PTP_OpenSession(s, 0), 0);
}

TEST_F(UsbTransport, TimeOutDiscardsTheLateCompletion) {
    auto p = plug(0x1111, 0x0100);
    void* s = openFirst();
    ASSERT_NE(s, nullptr);
    auto h = enumerate(0);
    // Shortened only now, so that opening the session above still had the long timeout.
    CCameraLayer::s_requestTimeout = 50ms;
    p.fn->holdNextTransaction();
    // The 0x5A filling makes a late write anywhere in the data area visible when the whole buffer
    // is compared with its copy.
    std::vector<uint8_t> mem(KPL_PTP_FRAME_HEADER + 1024, 0x5A);
    auto* f = reinterpret_cast<PTPCommandFrame*>(mem.data());
    f->OperationCode = 0x1001;
    f->ResponseCode = 0;
    f->NumCommandParams = 0;
    f->NumResponseParams = 0;
    f->DataDirection = KPL_PTP_FRAME_DIR_IN;
    f->DataLength = 1024;
    std::vector<uint8_t> before = mem;
    // The held function cannot answer, so the call ends after 50 ms with 60 and leaves
    // ResponseCode at the 0 set above.
    EXPECT_EQ(layer().SendPTPCommand(h[0], f), 60);
    EXPECT_EQ(f->ResponseCode, 0);
    // The camera answers after the caller gave up: nothing of the frame changes.
    p.fn->waitHeld();
    // Read while the transaction is still held; after release() the count could already include
    // it, and the wait below would never end early.
    int finished = p.fn->finishedCount();
    p.fn->release();
    EXPECT_TRUE(pumpUntil([&] { return p.fn->finishedCount() > finished; }));
    kvp::RunLoop::main().runFor(50ms);  // the completion has been delivered and dropped
    EXPECT_EQ(mem, before);
    // And it does not complete the next request either.
    CCameraLayer::s_requestTimeout = 30s;
    _KPL_PTP_DEVICE_INFO di{};
    EXPECT_EQ(KPL_PTP_GetDeviceInfo(s, &di, 0), 0);
    // Comparing the model shows that this request got its own data and not the leftovers of the
    // abandoned one.
    EXPECT_STREQ(di.Model, p.fn->device.identity().model.c_str());
}

TEST_F(UsbTransport, UnplugGivesTheDisconnectError) {
    auto p = plug(0x1111, 0x0100);
    auto h = enumerate(0);
    ASSERT_EQ(h.size(), 1u);
    void* s = KPL_Open(h[0]);
    ASSERT_NE(s, nullptr);
    kvp::usb::virtualUnplug(p.id);
    // The layer learns of the removal through the main loop; the checks below need it to have
    // happened.
    ASSERT_TRUE(pumpUntil([&] { return layer().cameraLayer().cameras().empty(); }));
    int calls = p.fn->calls;
    // The old handle may still be passed in after the removal: the layer answers 18 for it instead
    // of reaching the camera.
    EXPECT_EQ(layer().OpenSession(h[0]), 18);
    EXPECT_EQ(KPL_PTP_OpenSession(s, 0), -1);
    std::vector<uint8_t> mem(KPL_PTP_FRAME_HEADER + 4);
    auto* f = reinterpret_cast<PTPCommandFrame*>(mem.data());
    f->OperationCode = 0x1001;
    EXPECT_EQ(layer().SendPTPCommand(h[0], f), 18);
    EXPECT_EQ(layer().setEventCallback(h[0], nullptr, 0), 18);
    EXPECT_EQ(p.fn->calls, calls);  // the device was not touched
    EXPECT_EQ(KPL_Close(s), 0);
}

TEST_F(UsbTransport, UnplugDuringARequestEndsItAtOnce) {
    auto p = plug(0x1111, 0x0100);
    void* s = openFirst();
    ASSERT_NE(s, nullptr);
    auto h = enumerate(0);
    p.fn->holdNextTransaction();
    // The value -100 marks a call that has not returned yet; it is none of the results expected
    // here.
    std::atomic<int> result{-100};
    std::vector<uint8_t> mem(KPL_PTP_FRAME_HEADER + 64);
    auto* f = reinterpret_cast<PTPCommandFrame*>(mem.data());
    f->OperationCode = 0x1001;
    f->DataDirection = KPL_PTP_FRAME_DIR_IN;
    f->DataLength = 64;
    // The request runs on its own thread, so this one is free to unplug the camera and turn the
    // main loop.
    std::thread t([&] { result = layer().SendPTPCommand(h[0], f); });
    p.fn->waitHeld();
    kvp::usb::virtualUnplug(p.id);
    // The function is still held here, so the call can only have been ended by the removal.
    // Releasing it first would let a normal answer win.
    EXPECT_TRUE(pumpUntil([&] { return result.load() != -100; }));
    p.fn->release();
    t.join();
    // A request already under way ends like one without an answer, with result 0 and ResponseCode
    // -1. Once the camera has left the list, a new request gets 18 instead.
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(f->ResponseCode, -1);
    pumpUntil([&] { return layer().cameraLayer().cameras().empty(); });
    EXPECT_EQ(layer().SendPTPCommand(h[0], f), 18);
}

// ---------------------------------------------------------------- events

struct Seen {
    const void* session;
    uint16_t code;
    std::vector<uint32_t> params;
    uint64_t user;
};
// The callback is a plain function and cannot capture, so it records into a global that each test
// using it must clear first.
std::vector<Seen> g_seen;
int recordEvent(const void* session, uint16_t code, uint32_t* params, uint32_t n, uint64_t user) {
    // The parameters are copied, so a record does not depend on the pointer after the callback
    // returns.
    g_seen.push_back({session, code, std::vector<uint32_t>(params, params + n), user});
    return 0;
}

TEST_F(UsbTransport, EventsReachTheCallback) {
    g_seen.clear();
    auto p = plug(0x1111, 0x0100);
    void* s = openFirst();
    ASSERT_NE(s, nullptr);
    // Both halves of the user value are non-zero and differ, so a cut to 32 bits would show.
    ASSERT_EQ(KPL_PTP_SetPtpEventCallback(s, recordEvent, 0x1122334455667788ull), 0);

    kvp::usb::virtualSendEvent(p.id, usbtest::container(4, 0xC006, 0, {0x11, 0x22}));
    // Malformed event data is dropped: length field off, wrong type, too short.
    kvp::usb::virtualSendEvent(p.id, usbtest::container(4, 0x4002, 0, {1}, 20));
    kvp::usb::virtualSendEvent(p.id, usbtest::container(3, 0x4002, 0, {1}));
    kvp::usb::virtualSendEvent(p.id, Bytes{6, 0, 0, 0, 4, 0});
    // This valid event is sent after the malformed ones and has no parameters, which also covers
    // the empty list.
    kvp::usb::virtualSendEvent(p.id, usbtest::container(4, 0x4002, 0, {}));
    ASSERT_TRUE(pumpUntil([&] { return g_seen.size() >= 2; }));
    // The extra turns give a wrongly accepted event time to arrive before the count is fixed at
    // two.
    kvp::RunLoop::main().runFor(30ms);
    ASSERT_EQ(g_seen.size(), 2u);
    // The callback gets a null session, not the handle it was registered with.
    EXPECT_EQ(g_seen[0].session, nullptr);
    EXPECT_EQ(g_seen[0].code, 0xC006);
    EXPECT_EQ(g_seen[0].params, (std::vector<uint32_t>{0x11, 0x22}));
    EXPECT_EQ(g_seen[0].user, 0x1122334455667788ull);
    EXPECT_EQ(g_seen[1].code, 0x4002);
    EXPECT_TRUE(g_seen[1].params.empty());

    // With no callback registered the event is dropped.
    ASSERT_EQ(KPL_PTP_ResetPtpEventCallback(s, 0), 0);
    kvp::usb::virtualSendEvent(p.id, usbtest::container(4, 0xC006, 0, {1}));
    // Nothing signals that an event was dropped, so the loop simply runs for a fixed time before
    // the count is checked.
    kvp::RunLoop::main().runFor(50ms);
    EXPECT_EQ(g_seen.size(), 2u);
}

}  // namespace
