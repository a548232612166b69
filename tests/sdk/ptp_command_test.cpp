// The PTP command layer over the scripted transport, and the binding of real library files.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_transport.h"
#include "sdkframe/GetErrorNumber.h"
#include "sdkframe/PlatformDependent.h"

using namespace NsSDK;

// Drives CPTPCommand against a scripted transport: a test sets devices, failures and descriptions
// in fake, calls ptp, then checks the SDK error returned and the calls that fake counted. The
// fixture fills both library slots with fake function tables once Initialize has run, and OpenOne
// supplies an open session for the tests that need one. The tables reach the script through the
// global g_fake, so it must point at the fixture's fake while a test runs. The Loading tests leave
// the fixture aside and bind library files from directory trees, to check which combinations let
// Initialize succeed.
class PTPCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        ptp.SetPlatformDependentPointer(&platform);
        ptp.Initialize(&errors, true);  // the library files are not where the test runs: tables below
        // The tables are filled after Initialize, so whatever its loading attempt left in the
        // slots does not decide what the tests call.
        InstallFake(ptp.Library(CPTPCommand::LIB_USB).Functions());
        InstallFake(ptp.Library(CPTPCommand::LIB_IP).Functions(), true);
    }
    // Both tables are emptied before g_fake is reset, so no entry that relies on g_fake stays
    // reachable through ptp.
    void TearDown() override {
        ptp.Library(0).Functions() = KPLPTPFunctions{};
        ptp.Library(1).Functions() = KPLPTPFunctions{};
        g_fake = nullptr;
    }
    // Enumerates and opens a single USB device. EXPECT is used because ASSERT needs a function
    // returning void; at(0) then throws if the enumeration came back empty.
    const void* OpenOne() {
        fake.usbDevices = {reinterpret_cast<const void*>(0x7000)};
        ptp.SetTransportSelection(CPTPCommand::TRANSPORT_USB);
        std::vector<const void*> devices;
        EXPECT_EQ(ptp.EnumDevice(&record, sizeof record, devices, 100), 0);
        const void* s = nullptr;
        EXPECT_EQ(ptp.OpenSession(devices.at(0), &s, 100), 0);
        // Drops the calls made while opening, so the counts in a test start at zero. Scripted
        // failures in fail outlive clear(), which the retry test relies on.
        fake.clear();
        return s;
    }

    FakeTransport fake;
    CPlatformDependentForMac platform;
    CCameraGetErrorNumber errors;
    // Declared after platform and errors, whose addresses it is given, so it is destroyed before
    // them.
    CPTPCommand ptp;
    _KPL_USB_ENUM record{};
};

TEST_F(PTPCommandTest, EnumerationFollowsTheTransportSelection) {
    fake.usbDevices = {reinterpret_cast<const void*>(0x100), reinterpret_cast<const void*>(0x101)};
    fake.ipDevices = {reinterpret_cast<const void*>(0x200)};
    std::vector<const void*> devices;
    // With no transport selected the call succeeds with an empty list and asks neither library.
    ptp.SetTransportSelection(0);
    EXPECT_EQ(ptp.EnumDevice(&record, sizeof record, devices, 100), 0);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(fake.count("EnumUsb") + fake.count("EnumIp"), 0);

    // 0x11 selects both transports: two USB handles and one IP handle make the three devices.
    ptp.SetTransportSelection(0x11);
    EXPECT_EQ(ptp.EnumDevice(&record, sizeof record, devices, 100), 0);
    ASSERT_EQ(devices.size(), 3u);
    auto rows = CPTPCommand::CameraHandleInfos();
    ASSERT_EQ(rows.size(), 3u);
    // The handles are numbered so that the library can be told from the value: 0x100 and 0x101
    // belong to index 0, 0x200 to index 1.
    for (const auto& row : rows)
        EXPECT_EQ(row.libIndex, reinterpret_cast<uintptr_t>(row.hDevice) >= 0x200 ? 1 : 0);
    EXPECT_EQ(CPTPCommand::GetPTPTypeWithDeviceHandle(reinterpret_cast<const void*>(0x200)), 1u);
    // An unknown handle gives 2, which is neither library index, so callers must test for it
    // before using the result as one.
    EXPECT_EQ(CPTPCommand::GetPTPTypeWithDeviceHandle(reinterpret_cast<const void*>(0x300)), 2u);

    // A null record is the job's error; the enumeration still ends.
    std::vector<const void*> none;
    EXPECT_EQ(ptp.EnumDevice(nullptr, 0, none, 100), SDKErr_NULLPOINTER);
    EXPECT_TRUE(none.empty());
}

TEST_F(PTPCommandTest, OpenSessionRetriesOnceWhenASessionIsLeftOpen) {
    fake.usbDevices = {reinterpret_cast<const void*>(0x7000)};
    ptp.SetTransportSelection(CPTPCommand::TRANSPORT_USB);
    std::vector<const void*> devices;
    ASSERT_EQ(ptp.EnumDevice(&record, sizeof record, devices, 100), 0);

    // The first open fails with 0x201E, the layer closes the stale session and opens again: two
    // OpenSession calls and one CloseSession.
    fake.fail["OpenSession"] = 0x201E;
    fake.failTimes["OpenSession"] = 1;
    const void* s = nullptr;
    EXPECT_EQ(ptp.OpenSession(devices[0], &s, 100), 0);
    EXPECT_EQ(s, FakeSessionOf(devices[0]));
    EXPECT_EQ(fake.count("CloseSession"), 1);
    EXPECT_EQ(fake.count("OpenSession"), 2);

    fake.clear();
    // Now the second attempt fails as well. There is no third: error 64 comes back, the session
    // output is null and the device is closed again.
    fake.failTimes["OpenSession"] = 2;
    EXPECT_EQ(ptp.OpenSession(devices[0], &s, 100), 64);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(fake.count("Close"), 1);

    // Handles that were never enumerated, null among them, are refused as internal errors; a
    // missing output pointer has its own error.
    EXPECT_EQ(ptp.OpenSession(reinterpret_cast<const void*>(0x9999), &s, 100), SDKErr_INTERNAL);
    EXPECT_EQ(ptp.OpenSession(nullptr, &s, 100), SDKErr_INTERNAL);
    EXPECT_EQ(ptp.OpenSession(devices[0], nullptr, 100), SDKErr_NULLPOINTER);
}

TEST_F(PTPCommandTest, ACommunicationFailureBlocksTheSessionUntilItIsClosed) {
    const void* s = OpenOne();
    int32_t value = 0;
    GET_DEVICE_PROP_DATA data;
    data.pIntValue = &value;
    // Transport code 3 becomes SDKErr_COMMUNICATION and also puts the session on a list of blocked
    // ones.
    fake.fail["GetDevicePropValue"] = 3;
    EXPECT_EQ(ptp.GetDeviceProperty(s, 0x5007, KPL_PTP_DATA_TYPE_UINT16, data, 0, 100), SDKErr_COMMUNICATION);
    fake.fail.clear();
    // The transport would answer again from here on, so the second refusal can come from the list
    // alone; the zero count shows that nothing was sent.
    fake.clear();
    EXPECT_EQ(ptp.GetDeviceProperty(s, 0x5007, KPL_PTP_DATA_TYPE_UINT16, data, 0, 100), SDKErr_COMMUNICATION);
    EXPECT_EQ(fake.count("GetDevicePropValue"), 0);
    // These two are not checked against the list.
    uint32_t size = 16;
    uint8_t buf[16];
    _KPL_PTP_STORAGE_INFO info;
    EXPECT_EQ(ptp.GetThumb(s, 5, &size, buf, 100), 0);
    EXPECT_EQ(ptp.GetStorageInfo(s, 0x10001, &info, 100), 0);
    EXPECT_EQ(fake.count("GetThumb"), 1);
    EXPECT_EQ(fake.count("GetStorageInfo"), 1);

    // Closing takes the session off the list. The same handle value is used again below merely as
    // a key.
    EXPECT_EQ(ptp.CloseSession(s, 100), 0);
    EXPECT_EQ(ptp.CheckCommunicationError(s), 0);
    EXPECT_EQ(ptp.GetDeviceProperty(s, 0x5007, KPL_PTP_DATA_TYPE_UINT16, data, 0, 100), 0);
    // 0xFF blocks too; a plain PTP failure does not.
    fake.fail["DeleteObject"] = 0xFF;
    // The caller sees SDKErr_DISCONNECTED, yet the list afterwards reports SDKErr_COMMUNICATION:
    // it keeps the fact of the failure, not its code.
    EXPECT_EQ(ptp.DeleteObject(s, 9, 100), SDKErr_DISCONNECTED);
    EXPECT_EQ(ptp.CheckCommunicationError(s), SDKErr_COMMUNICATION);
    // Disposing of the handle lifts the block too, otherwise the next DeleteObject would not get
    // as far as the 0x2019 failure.
    ptp.DisposeKplHandle(s);
    fake.fail["DeleteObject"] = 0x2019;
    EXPECT_EQ(ptp.DeleteObject(s, 9, 100), 59);
    EXPECT_EQ(ptp.CheckCommunicationError(s), 0);
}

TEST_F(PTPCommandTest, ArgumentChecksBeforeTheTransport) {
    const void* s = OpenOne();
    SET_DEVICE_PROP_DATA set;
    // Zeroing raw leaves the string pointer null, which the string case below depends on.
    set.raw = 0;
    EXPECT_EQ(ptp.SetDeviceProperty(s, 0x5007, 7, set, 100), SDKErr_INVALIDDATATYPE);
    EXPECT_EQ(ptp.SetDeviceProperty(s, 0x5007, KPL_PTP_DATA_TYPE_STR, set, 100), SDKErr_NULLPOINTER);
    GET_DEVICE_PROP_DATA get;
    get.pIntValue = nullptr;
    // The destination is null here as well, so this also fixes the order: the data type is checked
    // first.
    EXPECT_EQ(ptp.GetDeviceProperty(s, 0x5007, 0, get, 0, 100), SDKErr_INVALIDDATATYPE);
    EXPECT_EQ(ptp.GetObjectInfo(s, 0, nullptr, 100), SDKErr_INTERNAL);
    uint32_t size = 0;
    EXPECT_EQ(ptp.GetObject(s, 1, &size, nullptr, nullptr, 100), SDKErr_INTERNAL);
    EXPECT_EQ(ptp.GetStorageIDs(s, nullptr, &size, 100), SDKErr_INTERNAL);
    EXPECT_EQ(ptp.Close(nullptr), SDKErr_INVALIDHANDLE);
    EXPECT_EQ(ptp.SetPtpEventCallback(s, nullptr, 0), SDKErr_INTERNAL);
    // OpenOne cleared the record, so zero means that none of the refusals above touched the
    // transport.
    EXPECT_EQ(fake.calls.size(), 0u);
    // A null integer destination reaches the wrapper, which refuses it (transport error 2).
    EXPECT_EQ(ptp.GetDeviceProperty(s, 0x5007, KPL_PTP_DATA_TYPE_UINT16, get, 0, 100), 24);
    EXPECT_EQ(fake.count("GetDevicePropValue"), 0);
}

TEST_F(PTPCommandTest, FormatCodes) {
    // The rows sit on the edges of the accepted codes: 0x300C passes and 0x300D does not, 0x3810
    // passes and 0x3811 does not. 0xFFFFFFFF is accepted, 0 is refused with error 5.
    const struct {
        uint32_t code;
        SDKErr err;
    } rows[] = {{0x3000, 0}, {0x300C, 0}, {0x300D, 5}, {0x3800, 0}, {0x3801, 0}, {0x3806, 5},
                {0x380C, 5}, {0x3810, 0}, {0x3811, 5}, {0xFFFFFFFF, 0}, {0, 5}};
    for (const auto& r : rows) EXPECT_EQ(CPTPCommand::CheckFormatCode(r.code), r.err) << std::hex << r.code;
    // The result is a kind, not an error: 1 for the integer types, 3 for the string type 0xFFFF,
    // and 0 for a type that is not supported.
    EXPECT_EQ(CPTPCommand::CheckDataType(1), 1);
    EXPECT_EQ(CPTPCommand::CheckDataType(6), 1);
    EXPECT_EQ(CPTPCommand::CheckDataType(0xFFFF), 3);
    EXPECT_EQ(CPTPCommand::CheckDataType(7), 0);
}

TEST_F(PTPCommandTest, PropertyDescriptions) {
    const void* s = OpenOne();
    int32_t values[4] = {};
    uint32_t count = 4, form = 9;
    KPL_PTP_DATA_TYPE type = KPL_PTP_DATA_TYPE_UINT16;
    fake.intDesc.DataType = KPL_PTP_DATA_TYPE_UINT16;
    // An integer property without a form has no list of values to return and fails with 21; the
    // string case further down accepts the same form.
    fake.intDesc.FormFlag = KPL_PTP_PROP_FORM_NONE;
    EXPECT_EQ(ptp.GetDevicePropertyDesc(s, 0x5007, &type, values, &count, &form, nullptr, 100), 21);

    fake.intDesc.FormFlag = KPL_PTP_PROP_FORM_RANGE;
    fake.intDesc.MinimumValue = -3;
    fake.intDesc.MaximumValue = 9;
    fake.intDesc.StepSize = 3;
    int32_t step = 0;
    // count is the room on entry and the number of values on return, so it is set again before a
    // call that needs the full room.
    count = 4;
    EXPECT_EQ(ptp.GetDevicePropertyDesc(s, 0x5007, &type, values, &count, &form, &step, 100), 0);
    // A range is returned as two values, minimum then maximum; the step travels through its own
    // pointer.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[0], -3);
    EXPECT_EQ(values[1], 9);
    EXPECT_EQ(step, 3);

    // An enumeration never claims more values than there was room for.
    fake.intDesc.FormFlag = KPL_PTP_PROP_FORM_ENUM;
    fake.intDesc.NumberOfValues = 500;
    count = 4;
    EXPECT_EQ(ptp.GetDevicePropertyDesc(s, 0x5007, &type, values, &count, &form, nullptr, 100), 0);
    EXPECT_EQ(count, 4u);

    // The camera now describes a string while the caller still asks for UINT16; the mismatch is
    // error 24.
    fake.intDesc.DataType = KPL_PTP_DATA_TYPE_STR;
    count = 4;
    EXPECT_EQ(ptp.GetDevicePropertyDesc(s, 0x5007, &type, values, &count, &form, nullptr, 100), 24);

    char texts[2][256] = {};
    fake.strDesc.DataType = KPL_PTP_DATA_TYPE_STR;
    fake.strDesc.FormFlag = KPL_PTP_PROP_FORM_NONE;
    std::memset(fake.strDesc.CurrentValue, 'A', sizeof fake.strDesc.CurrentValue);  // not terminated
    type = KPL_PTP_DATA_TYPE_STR;
    count = 2;
    EXPECT_EQ(ptp.GetDevicePropertyDesc(s, 0xD100, &type, texts, &count, &form, nullptr, 100), 0);
    EXPECT_EQ(count, 1u);
    // Each text has 256 bytes, so an unterminated value is cut to 255 characters plus the
    // terminator.
    EXPECT_EQ(std::strlen(texts[0]), 255u);
    EXPECT_EQ(ptp.GetDevicePropertyDesc(s, 0xD100, &type, texts, &count, nullptr, nullptr, 100), SDKErr_NULLPOINTER);
}

TEST_F(PTPCommandTest, UnboundFunctionsReportTransportErrorMinusOne) {
    // The session is opened while the table is still filled, so the failure below belongs to
    // GetNumObjects alone.
    const void* s = OpenOne();
    ptp.Library(CPTPCommand::LIB_USB).Functions() = KPLPTPFunctions{};
    uint32_t n = 0;
    EXPECT_EQ(ptp.GetNumObjects(s, 0, 0, &n, 100), 19);
}

TEST_F(PTPCommandTest, VendorOperationHandsTheResponseCodeBack) {
    const void* s = OpenOne();
    // A preset that the call has to overwrite; the response code comes back through this output,
    // apart from the SDK error.
    uint16_t rc = 0x1234;
    EXPECT_EQ(ptp.VendorExtensionOperation(s, 0x9001, KPL_PTP_DATA_DIR_IN, nullptr, 0, nullptr, nullptr, &rc,
                                           nullptr, nullptr, 100),
              0);
    EXPECT_EQ(rc, 0x2001);
}

// ---------------------------------------------------------------- loading library files

class Loading : public ::testing::TestWithParam<std::tuple<const char*, SDKErr, bool, bool>> {};

TEST_P(Loading, StartsWhenAtLeastOneLibraryLoads) {
    auto [tree, expected, usb, ip] = GetParam();
    CPlatformDependentForMac platform;
    // The path has to be set before Initialize, which looks for the libraries beneath it.
    platform.ExternalModule().SetResourcesPath(std::string(KV_FAKE_TREES) + "/" + tree);
    CCameraGetErrorNumber errors;
    CPTPCommand ptp;
    ptp.SetPlatformDependentPointer(&platform);
    EXPECT_EQ(ptp.Initialize(&errors, false), expected);
    EXPECT_EQ(ptp.IsInitialized(), expected == 0);
    EXPECT_EQ(ptp.Library(CPTPCommand::LIB_USB).IsLoaded(), usb);
    EXPECT_EQ(ptp.Library(CPTPCommand::LIB_IP).IsLoaded(), ip);
    if (expected == 0) {
        // Calling through a library that did not load is allowed and gives -1.
        EXPECT_EQ(ptp.Library(CPTPCommand::LIB_USB).KPL_GetLastError(nullptr), usb ? 0 : -1);
        EXPECT_EQ(ptp.Finalize(), 0);
        EXPECT_FALSE(ptp.Library(CPTPCommand::LIB_USB).IsLoaded());
    } else {
        // After a failed Initialize there is nothing to finish, so Finalize reports a wrong order
        // of calls.
        EXPECT_EQ(ptp.Finalize(), SDKErr_SEQUENCE);
    }
}

// Parameters are the tree, the result of Initialize, and whether USB and IP load. One library is
// enough for 0; with neither the result is 15. The tree also names the test, so it must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Trees, Loading,
                         ::testing::Values(std::make_tuple("both", 0, true, true),
                                           std::make_tuple("usbonly", 0, true, false),
                                           std::make_tuple("iponly", 0, false, true),
                                           std::make_tuple("none", 15, false, false),
                                           // a library missing one function is not used
                                           std::make_tuple("broken", 15, false, false)),
                         [](const auto& info) { return std::string(std::get<0>(info.param)); });
