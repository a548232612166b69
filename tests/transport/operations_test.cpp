// The operation layer through the exports: the frame each operation sends, how it judges the
// response and unpacks the data phase.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kpl_fixture.h"
#include "ptp_bytes.h"

using namespace kpltest;
using kpl::TransportKind;

namespace {

// These tests script a device layer's answer to an operation code, call the matching library
// export, and check both ends of the path. On the way out they compare the recorded frame; on the
// way back they compare the return value, the output buffers and the error state. Error state has
// three views: the operation word, the kept response code, and the public code from
// KPL_GetLastError. A scripted reply stays in force for its code until another replaces it, while
// recorded frames pile up until a test clears them, so tests that index or count frames clear the
// record first.
constexpr uint32_t T = 5000;  // time-out passed to every export
constexpr uint32_t IN = KPL_PTP_FRAME_DIR_IN, OUT = KPL_PTP_FRAME_DIR_OUT, NONE = KPL_PTP_FRAME_DIR_NONE;

class Operations : public KplFixture {};

// One row per export: the frame it must produce, the reply that lets it succeed, and the call that
// triggers it. The reply has to be valid for that export, because the loop demands success before
// it looks at the frame.
struct FrameCase {
    const char* name;
    uint16_t code;
    std::vector<uint32_t> params;
    uint32_t numResponseParams;
    uint32_t direction;
    uint32_t dataLength;  // capacity for incoming data (plus the one byte that shows an overlong reply)
    Reply reply;
    std::function<int(void* s)> call;
};

}  // namespace

TEST_F(Operations, EveryOperationSendsItsFrame) {
    start(TransportKind::Ip);
    // The lambdas in the table capture nothing, so the outputs they write to need static storage
    // to be nameable inside them.
    static _KPL_PTP_DEVICE_INFO di;
    static _KPL_PTP_STORAGE_INFO si;
    static _KPL_PTP_OBJECT_INFO oi;
    static _KPL_PTP_DEVICE_PROP_DESC_INT dint;
    static _KPL_PTP_DEVICE_PROP_DESC_STR dstr;
    static uint32_t ids[8], count;
    static uint8_t buf[100];
    static uint32_t size;
    static int32_t ival;
    // A default Reply counts as a success without parameters or data, which is enough for
    // operations whose data phase is absent or may be empty.
    Reply ok;
    // A PTP array is a 32-bit count followed by its elements, so this one is 12 bytes: the count 2
    // and two IDs. Both the storage and the handle lists use it.
    Reply ids2{0x2001, {}, PtpBytes().u32(2).u32(0x10001).u32(0x20001).b};
    // Fields in order: property code, data type (0xFFFF is text), get/set flag, default value,
    // current value, form flag. Form 0 means no range or list follows.
    Reply strDesc{0x2001, {}, PtpBytes().u16(0xD201).u16(0xFFFF).u8(0).str("a").str("b").u8(0).b};
    // The same layout with data type 4, a 16-bit unsigned integer, so the default 1 and the
    // current value 2 take two bytes each.
    Reply intDesc{0x2001, {}, PtpBytes().u16(0x5005).u16(4).u8(1).u16(1).u16(2).u8(0).b};
    Reply oneParam{0x2001, {42}, {}};
    Reply value{0x2001, {}, PtpBytes().u16(9).b};

    // Expected lengths follow three patterns. Caller-sized buffers ask for one byte more than they
    // hold: 100 gives 101 for GetObject, 50 gives 51 for GetThumb, 16 gives 17 for the vendor
    // operation. Fixed areas show their own size, such as 256 for storage IDs even though the
    // caller has room for 8. Object handles ask for exactly the count plus the caller's slots, 4 +
    // 4 * 8 = 36.
    std::vector<FrameCase> cases = {
        {"GetDeviceInfo", 0x1001, {}, 0, IN, 1025, {0x2001, {}, deviceInfoDataset().b},
         [](void* s) { return KPL_PTP_GetDeviceInfo(s, &di, T); }},
        {"OpenSession", 0x1002, {1}, 0, NONE, 0, ok, [](void* s) { return KPL_PTP_OpenSession(s, T); }},
        {"CloseSession", 0x1003, {}, 0, NONE, 0, ok, [](void* s) { return KPL_PTP_CloseSession(s, T); }},
        {"GetStorageIDs", 0x1004, {}, 0, IN, 256, ids2,
         [](void* s) { count = 8; return KPL_PTP_GetStorageIDs(s, ids, &count, T); }},
        {"GetStorageInfo", 0x1005, {0x10001}, 0, IN, 1025, {0x2001, {}, storageInfoDataset().b},
         [](void* s) { return KPL_PTP_GetStorageInfo(s, 0x10001, &si, T); }},
        {"GetNumObjects", 0x1006, {0x10001, 0x3801}, 1, NONE, 0, oneParam,
         [](void* s) { return KPL_PTP_GetNumObjects(s, 0x10001, 0x3801, &count, T); }},
        {"GetObjectHandles", 0x1007, {0xFFFFFFFF, 0}, 0, IN, 4 + 4 * 8, ids2,
         [](void* s) { count = 8; return KPL_PTP_GetObjectHandles(s, 0xFFFFFFFF, 0, ids, &count, T); }},
        {"GetObjectInfo", 0x1008, {0x55}, 0, IN, 1025, {0x2001, {}, objectInfoDataset().b},
         [](void* s) { return KPL_PTP_GetObjectInfo(s, 0x55, &oi, T); }},
        {"GetObject", 0x1009, {0x55}, 0, IN, 101, ok,
         [](void* s) { size = sizeof buf; return KPL_PTP_GetObject(s, 0x55, buf, &size, T); }},
        {"GetThumb", 0x100A, {0x56}, 0, IN, 51, ok,
         [](void* s) { size = 50; return KPL_PTP_GetThumb(s, 0x56, buf, &size, T); }},
        {"DeleteObject", 0x100B, {0x57}, 0, NONE, 0, ok, [](void* s) { return KPL_PTP_DeleteObject(s, 0x57, T); }},
        {"InitiateCapture", 0x100E, {0, 0}, 0, NONE, 0, ok,
         [](void* s) { return KPL_PTP_InitiateCapture(s, 0, 0, T); }},
        {"GetDevicePropDesc_Int", 0x1014, {0x5005}, 0, IN, 2049, intDesc,
         [](void* s) { return KPL_PTP_GetDevicePropDesc_Int(s, 0x5005, &dint, T); }},
        {"GetDevicePropDesc_Str", 0x1014, {0xD201}, 0, IN, 1025, strDesc,
         [](void* s) { return KPL_PTP_GetDevicePropDesc_Str(s, 0xD201, &dstr, T); }},
        {"GetDevicePropValue", 0x1015, {0x5005}, 0, IN, 1025, value,
         [](void* s) {
             // Integer results go through a pointer to a 32-bit value whatever the property's
             // width. The size argument after it matters for text, so 0 is enough here.
             GET_DEVICE_PROP_DATA d;
             d.pIntValue = &ival;
             return KPL_PTP_GetDevicePropValue(s, 0x5005, KPL_PTP_DATA_TYPE_UINT16, d, 0, T);
         }},
        {"SetDevicePropValue", 0x1016, {0x500F}, 0, OUT, 2, ok,
         [](void* s) {
             SET_DEVICE_PROP_DATA d;
             d.raw = 0;
             // The value is sent in the width of the given type, so 400 as UINT16 makes the two
             // data bytes the row expects.
             d.nIntValue = 400;
             return KPL_PTP_SetDevicePropValue(s, 0x500F, KPL_PTP_DATA_TYPE_UINT16, d, T);
         }},
        {"ResetDevicePropValue", 0x1017, {0xFFFFFFFF}, 0, NONE, 0, ok,
         [](void* s) { return KPL_PTP_ResetDevicePropValue(s, T); }},
        {"InitiateOpenCapture", 0x101C, {0x10001, 0x3801}, 0, NONE, 0, ok,
         [](void* s) { return KPL_PTP_InitiateOpenCapture(s, 0x10001, 0x3801, T); }},
        {"TerminateOpenCapture", 0x1018, {1}, 0, NONE, 0, ok,
         [](void* s) { return KPL_PTP_TerminateOpenCapture(s, T); }},
        {"VendorExtensionOperation", 0x9101, {7, 8, 9}, 2, IN, 17, ok,
         [](void* s) {
             // Three command parameters and room for two response parameters are kept different on
             // purpose: swapping the two counts in the frame would show up in the comparison.
             uint32_t p[3] = {7, 8, 9}, rp[2];
             uint8_t data[16];
             int dataSize = 16, nrp = 2;
             uint16_t rc = 0;
             return KPL_PTP_VendorExtensionOperation(s, 0x9101, KPL_PTP_DATA_DIR_IN, p, 3, data, &dataSize, &rc, rp,
                                                     &nrp, T);
         }},
    };
    // Both property description rows share code 0x1014, so each row installs its own reply just
    // before its call. Filling in all replies ahead of the loop would leave the integer row with
    // the text reply.
    for (FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        dev->sent.clear();
        dev->reply(c.code, c.reply);
        ASSERT_EQ(c.call(session), 0);
        // This has to stop the test rather than just record a failure, since the next line refers
        // to the first recorded frame. It also catches an operation that sends an extra frame.
        ASSERT_EQ(dev->sent.size(), 1u);
        const SentFrame& f = dev->sent[0];
        EXPECT_EQ(f.code, c.code);
        // The count is a field of its own in the frame, so it is checked apart from the list of
        // values.
        EXPECT_EQ(f.numParams, c.params.size());
        EXPECT_EQ(f.params, c.params);
        EXPECT_EQ(f.numResponseParams, c.numResponseParams);
        EXPECT_EQ(f.direction, c.direction);
        EXPECT_EQ(f.dataLength, c.dataLength);
        EXPECT_EQ(f.timeout, T);
        EXPECT_EQ(KPL_GetLastError(session), 0);
    }
}

// Over USB, opening and closing a session are calls on the device layer and not PTP frames, which
// is why the record of sent frames must still be empty at the end. Over IP the same exports send
// 0x1002 and 0x1003, as the frame table shows.
TEST_F(Operations, UsbSessionGoesToTheDeviceLayer) {
    start(TransportKind::Usb);
    EXPECT_EQ(KPL_PTP_OpenSession(session, T), 0);
    EXPECT_EQ(dev->openSessionCalls, 1);
    // The device layer's own number does not reach the caller: 60 turns into the open-failure word
    // and the public code 255.
    dev->openSessionResult = 60;
    EXPECT_EQ(KPL_PTP_OpenSession(session, T), -1);
    EXPECT_EQ(word(), KPL_OPERR_OPEN);
    EXPECT_EQ(KPL_GetLastError(session), 255);
    dev->closeSessionResult = 18;  // a refusal does not fail the close
    EXPECT_EQ(KPL_PTP_CloseSession(session, T), 0);
    EXPECT_EQ(dev->closeSessionCalls, 1);
    EXPECT_TRUE(dev->sent.empty());
}

// Each failing call here gives a transaction error, and the cases differ in which response code is
// kept. A code the camera really sent is kept as it is, while a missing or negative one is
// replaced by 3. The error belongs to the session, so asking with a null handle still gives 0.
TEST_F(Operations, RefusalsKeepTheResponseCode) {
    start(TransportKind::Ip);
    // A reply with only a code leaves the device layer's own result at success, so the failure
    // comes from the response code alone.
    dev->reply(0x100B, Reply{0x2019});
    EXPECT_EQ(KPL_PTP_DeleteObject(session, 1, T), -1);
    EXPECT_EQ(word(), KPL_OPERR_TRANSACTION);
    EXPECT_EQ(keptResponse(), 0x2019u);
    EXPECT_EQ(KPL_GetLastError(session), 0x2019);
    EXPECT_EQ(KPL_GetLastError(nullptr), 0) << "the library word stays 0";

    // No response at all: kept response 3.
    dev->reply(0x100B, Reply{0, {}, {}, 1});
    EXPECT_EQ(KPL_PTP_DeleteObject(session, 1, T), -1);
    EXPECT_EQ(keptResponse(), 3u);
    EXPECT_EQ(KPL_GetLastError(session), 3);

    // A device layer that fails the exchange while the frame says OK is still a failure.
    dev->reply(0x100B, Reply{0x2001, {}, {}, 5});
    EXPECT_EQ(KPL_PTP_DeleteObject(session, 1, T), -1);
    EXPECT_EQ(keptResponse(), 0x2001u);

    // Negative response codes (a failed USB exchange) keep 3.
    dev->reply(0x100B, Reply{-2});
    EXPECT_EQ(KPL_PTP_DeleteObject(session, 1, T), -1);
    EXPECT_EQ(keptResponse(), 3u);
}

// Four different device layer results, over both transports, must look the same to the
// application. Each row also checks that a failed call leaves the output structure alone and that
// the error does not stick after a later success.
TEST_F(Operations, EveryDeviceLayerFailureIsATransactionWithoutResponse) {
    struct Case {
        const char* name;
        TransportKind kind;
        Reply reply;
        uint32_t word;
        int code;
    } cases[] = {
        // A stalled camera is a camera that did not answer, over IP as over USB.
        {"IP time-out", TransportKind::Ip, Reply{0, {}, {}, 4}, KPL_OPERR_TRANSACTION, KPL_PUB_FAILED},
        {"IP closed by the camera", TransportKind::Ip, Reply{0, {}, {}, kpl::kDevConnectionClosed},
         KPL_OPERR_TRANSACTION, KPL_PUB_FAILED},
        {"IP other failure", TransportKind::Ip, Reply{0, {}, {}, 255}, KPL_OPERR_TRANSACTION, KPL_PUB_FAILED},
        {"USB time-out", TransportKind::Usb, Reply{0, {}, {}, 60}, KPL_OPERR_TRANSACTION, KPL_PUB_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.kind);
        dev->reply(0x1001, c.reply);
        auto info = std::make_unique<_KPL_PTP_DEVICE_INFO>();
        // The structure starts zeroed, so a non-zero mark is needed to tell an untouched field
        // from one that was cleared.
        info->Manufacturer[0] = 'q';
        EXPECT_EQ(KPL_PTP_GetDeviceInfo(session, info.get(), T), -1);
        EXPECT_EQ(word(), c.word);
        EXPECT_EQ(KPL_GetLastError(session), c.code);
        EXPECT_EQ(KPL_GetLastError(nullptr), 0) << "the library word stays 0";
        EXPECT_EQ(val(info->Manufacturer[0]), 'q');
        // The next good transaction clears the word.
        dev->reply(0x1001, Reply{0x2001, {}, deviceInfoDataset().b});
        EXPECT_EQ(KPL_PTP_GetDeviceInfo(session, info.get(), T), 0);
        EXPECT_EQ(KPL_GetLastError(session), 0);
        // Each row runs on a freshly started library because the transport is chosen at start. The
        // session handle belongs to the instance that just ended, so it is dropped with it.
        KPL_Exit();
        session = nullptr;
    }
}

TEST_F(Operations, OpenSessionAlreadyOpenCountsAsSuccess) {
    start(TransportKind::Ip);
    // Response 0x201E says the session is already open, which is the state the caller wanted, so
    // it becomes a success and leaves no error behind.
    dev->reply(0x1002, Reply{0x201E});
    EXPECT_EQ(KPL_PTP_OpenSession(session, T), 0);
    EXPECT_EQ(KPL_GetLastError(nullptr), 0);
    // Another refusal of the same operation still fails, so the exception does not cover refusals
    // in general.
    dev->reply(0x1002, Reply{0x2019});
    EXPECT_EQ(KPL_PTP_OpenSession(session, T), -1);
}

// On input the count is the caller's capacity, on output the number of IDs stored. Offering fewer
// slots than the camera has IDs is not an error; the list is cut short.
TEST_F(Operations, IdArraysAreLoweredToTheCallersCapacity) {
    start(TransportKind::Usb);
    PtpBytes thirty;
    thirty.u32(30);
    for (uint32_t i = 0; i < 30; ++i) thirty.u32(0x10001 + i);
    dev->reply(0x1004, Reply{0x2001, {}, thirty.b});
    uint32_t ids[64];
    // The fill pattern makes a write past the last reported ID visible.
    std::memset(ids, 0xEE, sizeof ids);
    // With 30 IDs available, capacity 4 gives 4, capacity 0 gives 0 and capacity 63 gives 30.
    for (uint32_t cap : {4u, 0u, 63u}) {
        uint32_t count = cap;
        ASSERT_EQ(KPL_PTP_GetStorageIDs(session, ids, &count, T), 0);
        EXPECT_EQ(count, cap < 30 ? cap : 30);
        // With capacity 0 there is no last element, and count - 1 would wrap round.
        if (count) {
            EXPECT_EQ(ids[count - 1], 0x10001 + count - 1);
        }
    }
    // After all three calls slot 30 still holds the fill, so not even the largest capacity let
    // anything be written behind the thirtieth ID.
    EXPECT_EQ(ids[30], 0xEEEEEEEEu);

    // A camera with more IDs than the 256-byte area holds: the reading stops at the area.
    PtpBytes many;
    // The full list takes 4 + 100 * 4 = 404 bytes. A 256-byte area has room for the count and (256
    // - 4) / 4 = 63 IDs, so the caller gets 63 although it offered 100 slots.
    many.u32(100);
    for (uint32_t i = 0; i < 100; ++i) many.u32(i);
    dev->reply(0x1004, Reply{0x2001, {}, many.b});
    uint32_t big[100];
    uint32_t count = 100;
    ASSERT_EQ(KPL_PTP_GetStorageIDs(session, big, &count, T), 0);
    EXPECT_EQ(count, 63u);

    // A count the camera did not send: refused, output untouched.
    dev->reply(0x1007, Reply{0x2001, {}, PtpBytes().u32(10).u32(1).u32(2).b});
    count = 20;
    uint32_t handles[20] = {};
    EXPECT_EQ(KPL_PTP_GetObjectHandles(session, 0, 0, handles, &count, T), -1);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(handles[0], 0u);
    // Two bytes are too few even for the 32-bit count at the front.
    dev->reply(0x1007, Reply{0x2001, {}, {1, 0}});
    EXPECT_EQ(KPL_PTP_GetObjectHandles(session, 0, 0, handles, &count, T), -1);
}

TEST_F(Operations, NumObjectsIsTheFirstResponseParameter) {
    start(TransportKind::Usb);
    // The second parameter is there to show that it is ignored.
    dev->reply(0x1006, Reply{0x2001, {17, 99}});
    uint32_t count = 0;
    ASSERT_EQ(KPL_PTP_GetNumObjects(session, 0x10001, 0, &count, T), 0);
    EXPECT_EQ(count, 17u);
    // No parameter in the response: the slot would still hold our StorageID.
    dev->reply(0x1006, Reply{0x2001, {}});
    // A known value in the output proves that the failing call does not store anything.
    count = 5;
    EXPECT_EQ(KPL_PTP_GetNumObjects(session, 0x10001, 0, &count, T), -1);
    EXPECT_EQ(count, 5u);
}

// A buffer as wide as a transfer can be (what the application gives, whatever size the camera
// claimed) takes the object over both transports; the room is address space only.
TEST_F(Operations, ObjectDataIntoTheWidestBuffer) {
    for (TransportKind kind : {TransportKind::Usb, TransportKind::Ip}) {
        SCOPED_TRACE(kind == TransportKind::Usb ? "USB" : "IP");
        start(kind);
        // The pattern steps by 7 modulo 256, so neighbouring bytes differ and a lost or shifted
        // byte breaks the comparison.
        std::vector<uint8_t> object(6510);
        for (size_t i = 0; i < object.size(); ++i) object[i] = uint8_t(i * 7 + 1);
        dev->reply(0x1009, Reply{0x2001, {}, object});
        // This is the largest size a 32-bit count can express. The extra byte that GetObject asks
        // for no longer fits in 32 bits, where 0xFFFFFFFF + 1 wraps to 0, so this size exercises
        // that edge.
        const size_t wide = 0xFFFFFFFFu;
        // Private anonymous pages get memory only when touched, and MAP_NORESERVE asks the kernel
        // not to set swap aside for them. Nearly 4 GiB can then be mapped while the 6510 bytes
        // received use just a few pages.
        void* room = ::mmap(nullptr, wide, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(room, MAP_FAILED);
        uint32_t size = 0xFFFFFFFFu;
        EXPECT_EQ(KPL_PTP_GetObject(session, 1, static_cast<uint8_t*>(room), &size, T), 0);
        // On return the size is what arrived, not the capacity passed in.
        EXPECT_EQ(size, object.size());
        EXPECT_EQ(std::memcmp(room, object.data(), object.size()), 0);
        ::munmap(room, wide);
        KPL_Exit();
    }
}

// Both exports follow the same rule for the caller's size: 8 is too small for the 10 bytes on
// offer, 10 is an exact fit, and 16 leaves space over. The exact fit matters because the extra
// byte asked for must not make a full buffer look like an overflow.
TEST_F(Operations, ObjectDataLongerThanTheBufferFails) {
    start(TransportKind::Usb);
    std::vector<uint8_t> object(10);
    // No byte of the object is 0, so a zero at the front of the buffer proves that nothing was
    // copied.
    for (size_t i = 0; i < object.size(); ++i) object[i] = uint8_t(i + 1);
    dev->reply(0x1009, Reply{0x2001, {}, object});
    dev->reply(0x100A, Reply{0x2001, {}, object});
    for (auto get : {KPL_PTP_GetObject, KPL_PTP_GetThumb}) {
        uint8_t buf[16];
        std::memset(buf, 0, sizeof buf);
        uint32_t size = 8;
        EXPECT_EQ(get(session, 1, buf, &size, T), -1);
        EXPECT_EQ(word(), KPL_OPERR_OTHER);
        EXPECT_EQ(KPL_GetLastError(session), 255);
        EXPECT_GT(size, 8u) << "the size says more arrived than fits";
        EXPECT_EQ(buf[0], 0) << "nothing copied";
        size = 10;
        ASSERT_EQ(get(session, 1, buf, &size, T), 0);
        EXPECT_EQ(size, 10u);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), object);
        size = 16;
        ASSERT_EQ(get(session, 1, buf, &size, T), 0);
        EXPECT_EQ(size, 10u);
    }
}

// The dataset area takes 1024 bytes, and one more is requested so that an overlong reply can be
// told from a full one. The fields at the front are valid in both halves, so the length alone
// decides.
TEST_F(Operations, OverlongDatasetsFail) {
    start(TransportKind::Ip);
    PtpBytes d = deviceInfoDataset();
    d.b.resize(1025, 0);  // valid fields, then more than the operation can take
    dev->reply(0x1001, Reply{0x2001, {}, d.b});
    auto info = std::make_unique<_KPL_PTP_DEVICE_INFO>();
    info->Manufacturer[0] = 'q';
    EXPECT_EQ(KPL_PTP_GetDeviceInfo(session, info.get(), T), -1);
    // This is 0x30000 + 0xFFFF, the same word a truncated dataset gives.
    EXPECT_EQ(word(), 0x3FFFFu);
    EXPECT_EQ(val(info->Manufacturer[0]), 'q');
    // One byte less passes: zeros after the last field are ignored.
    d.b.resize(1024);
    dev->reply(0x1001, Reply{0x2001, {}, d.b});
    ASSERT_EQ(KPL_PTP_GetDeviceInfo(session, info.get(), T), 0);
    EXPECT_STREQ(info->Manufacturer, "Korv");

    PtpBytes s = storageInfoDataset();
    s.b.resize(1025, 0);
    dev->reply(0x1005, Reply{0x2001, {}, s.b});
    _KPL_PTP_STORAGE_INFO si;
    EXPECT_EQ(KPL_PTP_GetStorageInfo(session, 1, &si, T), -1);
    EXPECT_EQ(word(), 0x3FFFFu);
}

// The transaction itself succeeds and the failure arises while unpacking, because the fields run
// past the end of the data.
TEST_F(Operations, TruncatedDeviceInfoFailsWithItsDatasetWord) {
    start(TransportKind::Usb);
    PtpBytes d = deviceInfoDataset();
    d.b.resize(d.size() - 3);
    dev->reply(0x1001, Reply{0x2001, {}, d.b});
    auto info = std::make_unique<_KPL_PTP_DEVICE_INFO>();
    EXPECT_EQ(KPL_PTP_GetDeviceInfo(session, info.get(), T), -1);
    EXPECT_EQ(word(), 0x30000u + 0xFFFF);
}

// The camera answers OK with a well-formed description, but its data type 4 is an integer. The
// export then reports a failed transaction with code 0x201B, so that code comes from the library
// and not from the scripted camera.
TEST_F(Operations, StrDescriptionOfAnIntegerPropertyFails) {
    start(TransportKind::Usb);
    dev->reply(0x1014, Reply{0x2001, {}, PtpBytes().u16(0x5005).u16(4).u8(0).u16(1).u16(1).u8(0).b});
    auto desc = std::make_unique<_KPL_PTP_DEVICE_PROP_DESC_STR>();
    EXPECT_EQ(KPL_PTP_GetDevicePropDesc_Str(session, 0x5005, desc.get(), T), -1);
    EXPECT_EQ(word(), KPL_OPERR_TRANSACTION);
    EXPECT_EQ(KPL_GetLastError(session), 0x201B);
}

TEST_F(Operations, GetPropValue) {
    start(TransportKind::Usb);
    int32_t v = 0;
    GET_DEVICE_PROP_DATA iv;
    iv.pIntValue = &v;
    // Read as a signed byte, 0xFE is 254 - 256 = -2, and the sign must survive widening to 32
    // bits.
    dev->reply(0x1015, Reply{0x2001, {}, {0xFE}});
    ASSERT_EQ(KPL_PTP_GetDevicePropValue(session, 0x5005, KPL_PTP_DATA_TYPE_INT8, iv, 0, T), 0);
    EXPECT_EQ(v, -2);
    // A non-zero start value shows that the 0 for an unsupported type is really stored. The call
    // still counts as a success.
    v = 5;
    ASSERT_EQ(KPL_PTP_GetDevicePropValue(session, 0x5005, 9, iv, 0, T), 0);
    EXPECT_EQ(v, 0) << "unsupported types store 0";
    // Fewer bytes than the type: refused.
    EXPECT_EQ(KPL_PTP_GetDevicePropValue(session, 0x5005, KPL_PTP_DATA_TYPE_UINT32, iv, 0, T), -1);
    // Type 0 still runs the transaction, then fails.
    dev->sent.clear();
    // The type is judged after the exchange here, so one frame goes out. Setting a property with
    // type 0 is different: that is refused before anything is sent.
    EXPECT_EQ(KPL_PTP_GetDevicePropValue(session, 0x5005, 0, iv, 0, T), -1);
    EXPECT_EQ(dev->sent.size(), 1u);
    EXPECT_EQ(word(), KPL_OPERR_INVALID_ARG);
    EXPECT_EQ(KPL_GetLastError(session), 3);
}

// The size counts the terminator, so at most size - 1 characters are kept. The rest of the buffer
// up to size is cleared, and the byte right behind it must stay as it was.
TEST_F(Operations, GetPropTextIsAlwaysTerminated) {
    start(TransportKind::Usb);
    dev->reply(0x1015, Reply{0x2001, {}, PtpBytes().str("ABCDEFGH").b});
    struct Case {
        uint32_t size;
        // Size 4 keeps three of the eight characters, 9 is the exact fit with the terminator, 32
        // leaves a tail to clear, and 1 has room for the terminator alone.
        const char* text;
    } cases[] = {{4, "ABC"}, {8, "ABCDEFG"}, {9, "ABCDEFGH"}, {32, "ABCDEFGH"}, {1, ""}};
    for (const Case& c : cases) {
        // Larger than the largest size in the table, so the byte just past size can be examined in
        // every case.
        char buf[40];
        std::memset(buf, 'x', sizeof buf);
        GET_DEVICE_PROP_DATA d;
        d.pStrValue = buf;
        ASSERT_EQ(KPL_PTP_GetDevicePropValue(session, 0xD201, KPL_PTP_DATA_TYPE_STR, d, c.size, T), 0);
        EXPECT_STREQ(buf, c.text) << c.size;
        for (uint32_t i = strlen(c.text); i < c.size; ++i) EXPECT_EQ(buf[i], 0);
        EXPECT_EQ(buf[c.size], 'x') << "nothing written past size";
    }
    // The length byte promises five 16-bit characters, 10 bytes, but only one follows. Text that
    // ends early is refused, not shortened.
    dev->reply(0x1015, Reply{0x2001, {}, {5, 'A', 0}});
    char buf[8];
    GET_DEVICE_PROP_DATA d;
    d.pStrValue = buf;
    EXPECT_EQ(KPL_PTP_GetDevicePropValue(session, 0xD201, KPL_PTP_DATA_TYPE_STR, d, sizeof buf, T), -1);
}

// Property values are received into a 1024-byte area. A value that fills it is accepted and one
// more byte is refused, whatever the type needs from the front of the data.
TEST_F(Operations, PropValueLongerThanTheAreaFails) {
    start(TransportKind::Ip);
    struct Case {
        const char* name;
        KPL_PTP_DATA_TYPE type;
        size_t length;
        bool ok;
    } cases[] = {
        {"integer filling the area", KPL_PTP_DATA_TYPE_UINT16, 1024, true},
        {"integer, one byte more", KPL_PTP_DATA_TYPE_UINT16, 1025, false},
        {"text, one byte more", KPL_PTP_DATA_TYPE_STR, 1025, false},
        {"text, far more", KPL_PTP_DATA_TYPE_STR, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid value at the front: only the length can make it fail.
        std::vector<uint8_t> data =
            c.type == KPL_PTP_DATA_TYPE_STR ? PtpBytes().str("ABC").b : std::vector<uint8_t>{0x34, 0x12};
        // Zero padding changes the length without touching the value, so 0x34, 0x12 still reads as
        // 0x1234 in little-endian order.
        data.resize(c.length, 0);
        dev->reply(0x1015, Reply{0x2001, {}, data});
        int32_t v = 7;
        char text[16];
        std::memset(text, 'x', sizeof text);
        GET_DEVICE_PROP_DATA d;
        if (c.type == KPL_PTP_DATA_TYPE_STR)
            d.pStrValue = text;
        else
            d.pIntValue = &v;
        const int r = KPL_PTP_GetDevicePropValue(session, 0xD201, c.type, d, sizeof text, T);
        if (c.ok) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(v, 0x1234);
            continue;
        }
        EXPECT_EQ(r, -1);
        EXPECT_EQ(word(), KPL_OPERR_OTHER);
        EXPECT_EQ(KPL_GetLastError(session), KPL_PUB_UNKNOWN);
        EXPECT_EQ(v, 7) << "nothing stored";
        EXPECT_EQ(text[0], 'x') << "nothing written";
    }
}

// Integers are cut to the width of their type and sent with the low byte first: 0x12345 as UINT16
// keeps 0x2345 and goes out as 45 23. The unsupported type 8 is not refused; its frame is sent
// with no data.
TEST_F(Operations, SetPropValueEncodesByType) {
    start(TransportKind::Usb);
    struct Case {
        KPL_PTP_DATA_TYPE type;
        int32_t value;
        std::vector<uint8_t> sent;
    } cases[] = {
        {KPL_PTP_DATA_TYPE_INT8, -1, {0xFF}},
        {KPL_PTP_DATA_TYPE_UINT16, 0x12345, {0x45, 0x23}},
        {KPL_PTP_DATA_TYPE_INT32, -2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {KPL_PTP_DATA_TYPE_UINT32, 0x01020304, {4, 3, 2, 1}},
        {8, 7, {}},
    };
    for (const Case& c : cases) {
        dev->sent.clear();
        SET_DEVICE_PROP_DATA d;
        d.raw = 0;
        d.nIntValue = c.value;
        ASSERT_EQ(KPL_PTP_SetDevicePropValue(session, 0x5005, c.type, d, T), 0);
        ASSERT_EQ(dev->sent.size(), 1u);
        EXPECT_EQ(dev->sent[0].out, c.sent) << c.type;
    }
    dev->sent.clear();
    SET_DEVICE_PROP_DATA text;
    text.pStrValue = "AB";
    ASSERT_EQ(KPL_PTP_SetDevicePropValue(session, 0xD201, KPL_PTP_DATA_TYPE_STR, text, T), 0);
    // A PTP string starts with a one-byte count of 16-bit characters that includes the terminator,
    // so "AB" has count 3 and takes 7 bytes.
    EXPECT_EQ(dev->sent[0].out, (std::vector<uint8_t>{3, 'A', 0, 'B', 0, 0, 0}));

    // Refused before anything is sent: type 0, a null text, a text too long for a PTP string.
    dev->sent.clear();
    // With the terminator this makes 256 characters, one more than the count byte can express.
    std::string tooLong(255, 'a');
    SET_DEVICE_PROP_DATA nul, longText, zero;
    nul.pStrValue = nullptr;
    longText.pStrValue = tooLong.c_str();
    zero.raw = 0;
    EXPECT_EQ(KPL_PTP_SetDevicePropValue(session, 0x5005, 0, zero, T), -1);
    EXPECT_EQ(KPL_PTP_SetDevicePropValue(session, 0xD201, KPL_PTP_DATA_TYPE_STR, nul, T), -1);
    EXPECT_EQ(KPL_PTP_SetDevicePropValue(session, 0xD201, KPL_PTP_DATA_TYPE_STR, longText, T), -1);
    EXPECT_EQ(word(), KPL_OPERR_INVALID_ARG);
    EXPECT_TRUE(dev->sent.empty());
}

TEST_F(Operations, VendorExtension) {
    start(TransportKind::Usb);
    uint32_t p[5] = {1, 2, 3, 4, 5}, rp[5] = {};
    uint8_t data[8] = {0xA, 0xB, 0xC};
    int dataSize = 3, nrp = 3;
    uint16_t rc = 0;

    // Refused without a transaction.
    struct Bad {
        // Each row breaks one limit and keeps the other values acceptable: too many or negative
        // command parameters, a negative data size, too many or negative response parameters.
        int numParams, dataSize, nrp;
    } bad[] = {{5, 3, 1}, {-1, 3, 1}, {1, -1, 1}, {1, 3, 6}, {1, 3, -1}};
    for (const Bad& b : bad) {
        dataSize = b.dataSize;
        nrp = b.nrp;
        EXPECT_EQ(KPL_PTP_VendorExtensionOperation(session, 0x9100, 2, p, b.numParams, data, &dataSize, &rc, rp,
                                                   &nrp, T),
                  -1);
        EXPECT_EQ(word(), KPL_OPERR_INVALID_ARG);
    }
    nrp = 1;
    dataSize = 3;
    // The count of response parameters is required, so a null pointer for it is refused as well.
    EXPECT_EQ(KPL_PTP_VendorExtensionOperation(session, 0x9100, 2, p, 1, data, &dataSize, &rc, rp, nullptr, T), -1);
    EXPECT_TRUE(dev->sent.empty());

    // Out: the data goes with the frame.
    dataSize = 3;
    // Asking for three response parameters while passing two command parameters covers all three
    // kinds of slot checked below.
    nrp = 3;
    dev->reply(0x9100, Reply{0x2001, {77}});
    ASSERT_EQ(KPL_PTP_VendorExtensionOperation(session, 0x9100, KPL_PTP_DATA_DIR_OUT, p, 2, data, &dataSize, &rc,
                                               rp, &nrp, T),
              0);
    EXPECT_EQ(dev->sent.back().direction, OUT);
    EXPECT_EQ(dev->sent.back().out, (std::vector<uint8_t>{0xA, 0xB, 0xC}));
    EXPECT_EQ(rc, 0x2001);
    // The camera sent one parameter: slot 2 keeps the command parameter, slot 3 is 0.
    EXPECT_EQ(rp[0], 77u);
    EXPECT_EQ(rp[1], 2u);
    EXPECT_EQ(rp[2], 0u);
    // The count stays at the number asked for and does not tell how many parameters the camera
    // sent.
    EXPECT_EQ(nrp, 3);

    // Direction 7: no data phase.
    ASSERT_EQ(KPL_PTP_VendorExtensionOperation(session, 0x9100, 7, p, 0, data, &dataSize, &rc, rp, &nrp, T), 0);
    EXPECT_EQ(dev->sent.back().direction, NONE);

    // In: data size becomes the bytes received; longer than the buffer fails.
    dev->reply(0x9101, Reply{0x2001, {}, {1, 2, 3, 4, 5}});
    // On input this is the buffer's capacity, which the call replaces with the number of bytes
    // received.
    dataSize = 8;
    ASSERT_EQ(KPL_PTP_VendorExtensionOperation(session, 0x9101, KPL_PTP_DATA_DIR_IN, p, 0, data, &dataSize, &rc,
                                               rp, &nrp, T),
              0);
    EXPECT_EQ(dataSize, 5);
    EXPECT_EQ(data[4], 5);
    dataSize = 4;
    // The previous call left 0x2001 here; without the reset the later check could not tell whether
    // the failing call wrote to it.
    rc = 0;
    EXPECT_EQ(KPL_PTP_VendorExtensionOperation(session, 0x9101, KPL_PTP_DATA_DIR_IN, p, 0, data, &dataSize, &rc,
                                               rp, &nrp, T),
              -1);
    EXPECT_EQ(word(), KPL_OPERR_OTHER);
    EXPECT_EQ(rc, 0) << "response code not written on failure";

    // A refusal leaves the response code to KPL_GetLastError.
    dev->reply(0x9102, Reply{0xA001});
    EXPECT_EQ(KPL_PTP_VendorExtensionOperation(session, 0x9102, 7, p, 0, data, &dataSize, &rc, rp, &nrp, T), -1);
    EXPECT_EQ(KPL_GetLastError(session), 0xA001);
    EXPECT_EQ(rc, 0);
}

// When the device layer reports a closed connection, the session must forget its socket. The
// number may soon belong to another descriptor of the process, and using it again would hit the
// wrong one.
TEST_F(Operations, ClosedConnectionIsNotUsedAgain) {
    start(TransportKind::Ip);
    // The handle given out by the library is a pointer to its controller object, which lets the
    // test read the socket field directly.
    const auto* s = static_cast<const kpl::CPTPController*>(session);
    ASSERT_GE(s->m_nSocket, 0);
    // Saved beforehand because the session's field is -1 after the failing call, and the
    // descriptor still has to be closed.
    int fd = s->m_nSocket;
    dev->reply(0x100B, Reply{0, {}, {}, kpl::kDevConnectionClosed});
    EXPECT_EQ(KPL_PTP_DeleteObject(session, 1, T), -1);
    EXPECT_EQ(s->m_nSocket, -1);
    ::close(fd);  // stands in for the device layer, which closed it
}
