// The library frame of the exports: initialisation, enumeration, open and close, the export
// checks, last-error words and their public codes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kpl_fixture.h"
#include "library.h"

using namespace kpltest;
using kpl::TransportKind;

namespace {
// The derived class only gives the suite its own name; start, dev, session and word come from the
// fixture.
class Exports : public KplFixture {};
constexpr uint32_t T = 1000;
}  // namespace

// The whole word decides, not just its low half: 0x81 gives 5 but 0x30081 gives 3, and 1 gives 3
// but 0x40001 gives 1. The response counts only with 0x30031, where 0x2019 is returned as it is,
// while 0x40031 and 49 with the same response give 3. A word without a rule, such as 60, passes
// through unchanged.
TEST(PublicErrorCode, MapsEveryWordKind) {
    struct Case {
        uint32_t word;
        uint32_t response;
        int code;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 3},            {0x40001, 0, 1},      {2, 0, 1},          {0x30003, 0, 1},
        {17, 0, 3},           {18, 0, 3},           {19, 0, 3},         {33, 0, 3},
        {34, 0, 4},           {0x40022, 0, 4},
        {0x30031, 0x2019, 0x2019}, {0x30031, 0x201E, 0x201E}, {0x30031, 0xA00A, 0xA00A},
        {0x30031, 3, 3},      {0x30031, 0x2FFF, 0x2FFF}, {0x40031, 0x2019, 3}, {49, 0x2019, 3},
        {0x81, 0, 5},         {0x82, 0, 5},         {0x30081, 0, 3},    {0x30082, 0, 3}, {0x40081, 0, 5},
        {255, 0, 255},        {0xFFFF, 0, 255},     {0x300FF, 0, 255},  {0x3FFFF, 0, 255}, {0xFFFFFFFF, 0, 255},
        {60, 0, 60},          {0x4003C, 0, 0x4003C},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kpl::publicErrorCode(c.word, c.response), c.code) << std::hex << c.word << " " << c.response;
}

TEST(LibraryLifecycle, InitExitAndTheLibraryWord) {
    kpl::g_dwLastError = KPL_ERR_PENDING;  // as at load
    EXPECT_EQ(KPL_GetLastError(nullptr), 255);
    // This test runs without the fixture, so it picks the transport itself, ahead of KPL_Init.
    ScriptedDeviceLayer::s_kind = TransportKind::Usb;
    ASSERT_EQ(KPL_Init(nullptr), 0);
    EXPECT_EQ(KPL_GetLastError(nullptr), 0);
    // A second start is refused and not counted, so the single KPL_Exit below is enough to bring
    // the library back to the uninitialised state.
    EXPECT_EQ(KPL_Init(nullptr), -1);
    EXPECT_EQ(KPL_GetLastError(nullptr), 5);
    KPL_Exit();
    EXPECT_EQ(KPL_GetLastError(nullptr), 0);
    // Not initialised: every export refuses with 0x82.
    const void* handles[4];
    _KPL_USB_ENUM filter{};
    EXPECT_EQ(KPL_EnumDevice(&filter, sizeof filter, handles, 4, T), -1);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_NOT_INIT);
    // Address 1 cannot be read, so the initialisation check has to come before any use of the
    // handle.
    EXPECT_EQ(KPL_Open(reinterpret_cast<const void*>(1)), nullptr);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_NOT_INIT);
    EXPECT_EQ(KPL_PTP_OpenSession(reinterpret_cast<const void*>(1), T), -1);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_NOT_INIT);
    // KPL_Close returns 0 even when it refuses; only the library word tells the difference.
    EXPECT_EQ(KPL_Close(reinterpret_cast<const void*>(1)), 0);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_NOT_INIT);
    // And it can start again.
    ASSERT_EQ(KPL_Init(nullptr), 0);
    KPL_Exit();
}

TEST_F(Exports, EnumDevice) {
    start(TransportKind::Usb, 3, false);
    _KPL_USB_ENUM filter{};
    const void* handles[4] = {};
    // Three cameras are present but room is given for two, so the result is the number stored and
    // the third slot stays null.
    EXPECT_EQ(KPL_EnumDevice(&filter, sizeof filter, handles, 2, T), 2);
    EXPECT_EQ(handles[1], dev->camera(2));
    EXPECT_EQ(handles[2], nullptr);
    EXPECT_EQ(KPL_EnumDevice(&filter, sizeof filter, handles, 4, T), 3);
    EXPECT_EQ(KPL_EnumDevice(nullptr, 0, handles, 4, T), -1);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_INVALID_ARG);
    EXPECT_EQ(KPL_EnumDevice(&filter, sizeof filter, nullptr, 4, T), -1);
    // An error of the device layer reaches the library word unchanged, while the export itself
    // returns only -1.
    dev->enumResult = KPL_DEVERR_OTHER;
    EXPECT_EQ(KPL_EnumDevice(&filter, sizeof filter, handles, 4, T), -1);
    EXPECT_EQ(kpl::g_dwLastError, KPL_DEVERR_OTHER);
}

TEST_F(Exports, OneSessionPerLibrary) {
    start(TransportKind::Usb, 2, true);
    // Opening the open camera again hands back the existing session but still sets the error word,
    // so a caller cannot judge success by the pointer alone. Another camera gets null until the
    // session is closed.
    EXPECT_EQ(KPL_Open(dev->camera(1)), session);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_INVALID_ARG);
    EXPECT_EQ(KPL_Open(dev->camera(2)), nullptr);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_INVALID_ARG);
    EXPECT_EQ(KPL_Open(dev->camera(3)), nullptr) << "unknown to the device layer";
    EXPECT_EQ(KPL_Close(session), 0);
    EXPECT_EQ(kpl::g_dwLastError, 0u);
    void* again = KPL_Open(dev->camera(2));
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(dev->sent.empty()) << "USB open and close carry no traffic";
}

TEST_F(Exports, ClosedOrUnknownSessionsAreRefused) {
    start(TransportKind::Usb);
    // The address is valid but belongs to no session, so the exports have to recognise sessions by
    // looking them up, not by reading through the pointer.
    int notASession = 0;
    EXPECT_EQ(KPL_Close(&notASession), 0);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_INVALID_ARG);
    EXPECT_EQ(KPL_Close(nullptr), 0);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_INVALID_ARG);
    // Cleared so that the next query, which answers 255 for the unknown session, can be seen to
    // leave the library word alone.
    kpl::g_dwLastError = 0;
    EXPECT_EQ(KPL_GetLastError(&notASession), 255);
    EXPECT_EQ(kpl::g_dwLastError, 0u) << "asking changes nothing";
    EXPECT_EQ(KPL_PTP_DeleteObject(&notASession, 1, T), -1);
    EXPECT_EQ(KPL_GetLastError(nullptr), 5);

    ASSERT_EQ(KPL_Close(session), 0);
    EXPECT_EQ(KPL_GetLastError(session), 255);
    EXPECT_EQ(KPL_PTP_OpenSession(session, T), -1);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_INVALID_ARG);
    session = nullptr;
}

TEST_F(Exports, NullPointersAreRefusedBeforeAnythingIsSent) {
    start(TransportKind::Usb);
    uint32_t u = 4;
    uint8_t b[4];
    uint16_t rc;
    int n = 1, ds = 4;
    struct Case {
        const char* name;
        int result;
    } cases[] = {
        {"GetDeviceInfo", KPL_PTP_GetDeviceInfo(session, nullptr, T)},
        {"GetStorageIDs ids", KPL_PTP_GetStorageIDs(session, nullptr, &u, T)},
        {"GetStorageIDs count", KPL_PTP_GetStorageIDs(session, &u, nullptr, T)},
        {"GetStorageInfo", KPL_PTP_GetStorageInfo(session, 1, nullptr, T)},
        {"GetNumObjects", KPL_PTP_GetNumObjects(session, 1, 0, nullptr, T)},
        {"GetObjectHandles", KPL_PTP_GetObjectHandles(session, 1, 0, nullptr, &u, T)},
        {"GetObjectInfo", KPL_PTP_GetObjectInfo(session, 1, nullptr, T)},
        {"GetObject buffer", KPL_PTP_GetObject(session, 1, nullptr, &u, T)},
        {"GetObject size", KPL_PTP_GetObject(session, 1, b, nullptr, T)},
        {"GetThumb size", KPL_PTP_GetThumb(session, 1, b, nullptr, T)},
        {"Vendor data", KPL_PTP_VendorExtensionOperation(session, 0x9100, 1, &u, 1, nullptr, &ds, &rc, &u, &n, T)},
        {"Vendor response", KPL_PTP_VendorExtensionOperation(session, 0x9100, 1, &u, 1, b, &ds, nullptr, &u, &n, T)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, -1) << c.name;
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_INVALID_ARG);
    EXPECT_EQ(KPL_GetLastError(nullptr), 5);
    EXPECT_TRUE(dev->sent.empty());

    // Pointers the export leaves to the operation: session word 0x30081.
    EXPECT_EQ(KPL_PTP_GetDevicePropDesc_Int(session, 0x5005, nullptr, T), -1);
    // The export accepted the call, so the library word is clear and the reason must be asked for
    // with the session, which gives 3. Refusals by the export itself are asked for with null and
    // give 5.
    EXPECT_EQ(kpl::g_dwLastError, 0u);
    EXPECT_EQ(word(), KPL_OPERR_INVALID_ARG);
    EXPECT_EQ(KPL_GetLastError(session), 3);
    GET_DEVICE_PROP_DATA none;
    none.pIntValue = nullptr;
    EXPECT_EQ(KPL_PTP_GetDevicePropValue(session, 0x5005, KPL_PTP_DATA_TYPE_UINT8, none, 0, T), -1);
    EXPECT_TRUE(dev->sent.empty());
}

TEST_F(Exports, EventCallbackPerLibrary) {
    start(TransportKind::Usb);
    // A lambda without captures converts to a plain function pointer, which the export needs and
    // which lets the test compare the registered callback.
    auto cb = [](const void*, uint16_t, uint32_t*, uint32_t, uint64_t) { return 0; };
    EXPECT_EQ(KPL_PTP_SetPtpEventCallback(session, cb, 42), 0);
    EXPECT_EQ(dev->callback, cb);
    EXPECT_EQ(dev->callbackParam, 42u);
    EXPECT_EQ(KPL_PTP_ResetPtpEventCallback(session, T), 0);
    EXPECT_EQ(dev->callback, nullptr);
    int other = 0;
    EXPECT_EQ(KPL_PTP_SetPtpEventCallback(&other, cb, 1), -1);
    // The library must be shut down before the second start, because a running one refuses
    // KPL_Init.
    KPL_Exit();

    start(TransportKind::Ip);
    EXPECT_EQ(KPL_PTP_SetPtpEventCallback(&other, cb, 1), 0) << "IP: no check, no effect";
    EXPECT_EQ(KPL_PTP_ResetPtpEventCallback(&other, T), 0);
    EXPECT_EQ(dev->callbackCalls, 0);
}

TEST_F(Exports, StubsDoNothing) {
    start(TransportKind::Usb);
    // These calls report success without sending anything, so 0 from them is no sign that a
    // transfer took place.
    EXPECT_EQ(KPL_SetDeviceBusyRetryInfo(session, 3, 100), 0);
    EXPECT_EQ(KPL_PTP_GetObject_Command(), 0);
    EXPECT_EQ(KPL_PTP_GetObject_Data(), 0);
    EXPECT_EQ(KPL_PTP_GetObject_Response(), 0);
    EXPECT_EQ(KPL_PTP_CancelBulkIn(), 0);
    EXPECT_TRUE(dev->sent.empty());
}

// Results 3 and 4 allow one more attempt, and the last attempt decides the outcome: 4 then 3
// reports KPL_ERR_CONNECT_RETRY, 3 then 33 reports 33. A result of -1 is kept as 0xFFFFFFFF and
// reads as 255 from outside.
TEST_F(Exports, IpOpenRetriesOnceAndMapsItsFailure) {
    struct Case {
        std::deque<int> results;
        size_t attempts;
        bool opened;
        uint32_t word;
        int code;
    } cases[] = {
        {{}, 1, true, 0, 0},
        {{4, 0}, 2, true, 0, 0},
        {{4, 4}, 2, false, KPL_ERR_CONNECT_FAIL, 4},
        {{4, 3}, 2, false, KPL_ERR_CONNECT_RETRY, 3},
        // Any other code of the layer ends at once and reaches the library word as it is.
        {{255}, 1, false, 255, 255},
        {{33}, 1, false, 33, 3},
        {{18}, 1, false, 18, 3},
        {{4, 255}, 2, false, 255, 255},
        {{3, 33}, 2, false, 33, 3},
        {{-1}, 1, false, 0xFFFFFFFF, 255},
    };
    for (const Case& c : cases) {
        start(TransportKind::Ip, 1, false);
        // The script has to be in place before KPL_Open, so start is told not to open a session.
        dev->connectResults = c.results;
        void* s = KPL_Open(dev->camera(1));
        EXPECT_EQ(s != nullptr, c.opened);
        // An ASSERT, because the entries are indexed next and a missing attempt would read past
        // the end.
        ASSERT_EQ(dev->connectRefresh.size(), c.attempts);
        EXPECT_FALSE(dev->connectRefresh[0]);
        if (c.attempts == 2) {
            EXPECT_TRUE(dev->connectRefresh[1]) << "the second attempt looks the camera up again";
        }
        EXPECT_EQ(kpl::g_dwLastError, c.word);
        EXPECT_EQ(KPL_GetLastError(nullptr), c.code);
        if (!c.opened) {
            EXPECT_EQ(dev->closeConnectionCalls, 0) << "a failed open leaves nothing to close";
        }
        if (s) {
            EXPECT_EQ(KPL_Close(s), 0);
            EXPECT_EQ(dev->closeConnectionCalls, 1);
        }
        KPL_Exit();
    }
}

TEST_F(Exports, ExitFreesListedSessionsWithoutTraffic) {
    // The leak checker of the sanitized build sees whether the session went with the list.
    start(TransportKind::Ip);
    KPL_Exit();
    EXPECT_EQ(ScriptedDeviceLayer::s_instance, nullptr);
    EXPECT_EQ(kpl::g_pListDev, nullptr);
    // The session's memory is gone by now, so the query may use the pointer only as a value to
    // look up.
    EXPECT_EQ(KPL_GetLastError(session), 255);
    session = nullptr;
}

TEST_F(Exports, IpDeviceInfoCopiesTheRecord) {
    start(TransportKind::Ip, 2, false);
    kpl::ip::ENUMDEV_DEVINFO rec{};
    rec.dwIPAddress = 0x0100007F;
    rec.nInterfaceKind = 1;
    std::memset(rec.szName, 'N', sizeof rec.szName);  // no terminator from the device layer
    // One record for two cameras: the second has none, so its query below fails with
    // KPL_ERR_PENDING.
    dev->ipRecords = {rec};
    auto info = std::make_unique<_KPL_DEVICEINFO>();
    std::memset(info.get(), 0xCC, sizeof *info);
    ASSERT_EQ(KPL_GetDeviceInfo(dev->camera(1), info.get(), T), 0);
    EXPECT_EQ(val(info->ip.InterfaceKind), 1u);
    EXPECT_EQ(val(info->ip.IPAddress), 0x0100007Fu);
    // The name is cut to 255 characters so that its 256-byte field ends in a zero even though the
    // source has none.
    EXPECT_EQ(strlen(info->ip.Name), 255u);
    EXPECT_EQ(val(info->raw[264]), 0xCC) << "nothing else is written";
    EXPECT_EQ(KPL_GetDeviceInfo(dev->camera(2), info.get(), T), -1);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_PENDING);
    EXPECT_EQ(KPL_GetDeviceInfo(dev->camera(1), nullptr, T), -1);
    EXPECT_EQ(kpl::g_dwLastError, KPL_ERR_INVALID_ARG);
}

TEST_F(Exports, UsbDeviceInfoComesFromTheDeviceLayer) {
    start(TransportKind::Usb, 1, false);
    auto info = std::make_unique<_KPL_DEVICEINFO>();
    std::memset(info.get(), 0xCC, sizeof *info);
    ASSERT_EQ(KPL_GetDeviceInfo(dev->camera(1), info.get(), T), 0);
    EXPECT_EQ(val(info->usb.Manufacturer[0]), 'K');
    EXPECT_EQ(val(info->raw[0]), 0) << "copied whole from a zeroed record";
    EXPECT_EQ(val(info->raw[4095]), 0);
    // A failure of the layer gives -1, and its code 18 is stored in the library word untranslated.
    dev->usbDeviceInfoResult = 18;
    EXPECT_EQ(KPL_GetDeviceInfo(dev->camera(1), info.get(), T), -1);
    EXPECT_EQ(kpl::g_dwLastError, 18u);
}
