// Error numbers: the two tables, the status route, and how the pair is kept and read back.
#include <gtest/gtest.h>

#include "frame_fixture.h"

using namespace NsSDK;

// From 0x2002 up, the PTP response rows advance one for one from 36, so 0x2019, which is 23
// higher, gives 36 + 23 = 59. 0x2001 has no number of its own, which is why 0x2000 and 0x2002 sit
// next to each other at 35 and 36.
TEST(ErrorTables, TransportErrorToSDKErr) {
    CCameraGetErrorNumber e;
    const struct {
        int transport;
        SDKErr sdk;
    } rows[] = {
        {-2, 15},     {-1, 19},     {0, 0},       {1, 23},      {2, 24},      {3, 25},      {4, 26},
        {5, 27},      {6, 28},      {7, 29},      {8, 30},      {0x12, 31},   {0xFF, 32},   {0x2000, 35},
        {0x2002, 36}, {0x2005, 39}, {0x200C, 46}, {0x2019, 59}, {0x201C, 62}, {0x201E, 64}, {0x2020, 66},
        {0xA001, 67}, {0xA002, 68}, {0xA00A, 69},
        // not in the table: the camera cannot be reached
        {0x30, 25},   {0x2001, 25}, {9, 25},      {0x2021, 25}, {0xA003, 25}, {-3, 25},
    };
    for (const auto& r : rows) EXPECT_EQ(e.KPLPTPErrToSDKErr(r.transport), r.sdk) << "transport " << r.transport;
}

// Numbers outside the table, such as -1 and 1000, yield 0, and so do the listed 17 and 72. A
// reported code of 0 therefore does not mean success.
TEST(ErrorTables, SDKErrToReportedCode) {
    CCameraGetErrorNumber e;
    const struct {
        SDKErr sdk;
        int code;
    } rows[] = {
        {0, 0},       {1, 0x1001},  {2, 0x1001},  {3, 0x1002},  {4, 0x1002},  {5, 0x1002},  {6, 0x1003},
        {7, 0x9001},  {8, 0x1002},  {9, 0x1001},  {10, 0x1008}, {11, 0x1007}, {12, 0x2004}, {13, 0x2005},
        {14, 0x2003}, {15, 0x1004}, {16, 0x9002}, {17, 0},      {18, 0x1005}, {19, 0x1005}, {20, 0x1006},
        {21, 0x9100}, {22, 0x9001}, {23, 0x9002}, {24, 0x9001}, {25, 0x2001}, {26, 0x2002}, {27, 0x9001},
        {28, 0x9001}, {29, 0x1001}, {30, 0x1011}, {31, 0x9001}, {32, 0x9001}, {33, 0x9100}, {34, 0x9100},
        {35, 0x9001}, {36, 0x9001}, {38, 0x9001}, {39, 0x1005}, {46, 0x1009}, {58, 0x9001}, {59, 0x1006},
        {62, 0x2003}, {66, 0x9001}, {67, 0x1016}, {68, 0x1017}, {69, 0x9001}, {70, 0x1010}, {71, 0x3001},
        {72, 0},      {-1, 0},      {1000, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(e.SDKErrToCameraErr(r.sdk), r.code) << "SDKErr " << r.sdk;
}

// True means the code comes from the fixed table; false means the camera's status property is
// asked. 36 takes the camera route, while 0, no error at all, is false too.
TEST(ErrorTables, RouteByTableOrByCameraStatus) {
    for (SDKErr e = 0; e <= 72; ++e) {
        // 39, 46, 59 and 62 stand for PTP responses 0x2005, 0x200C, 0x2019 and 0x201C, which have
        // specific reported codes, unlike neighbours such as 36 or 58 that the table only gives as
        // 0x9001.
        bool table = (e >= 1 && e <= 34) || e == 39 || e == 46 || e == 59 || e == 62 || e == 70 || e == 71;
        EXPECT_EQ(CCameraGetErrorNumber::ReportedByTable(e), table) << e;
    }
}

TEST(ErrorNumber, BothOutputsNullFails) { EXPECT_EQ(CGetErrorNumber::GetErrorNumber(nullptr, nullptr, nullptr), -1); }

// Either output may be null as long as the other is given. The code comes back as stored, with no
// mapping on the way in or out.
TEST(ErrorNumber, WithoutHandleTheStaticsAreReported) {
    CGetErrorNumber::SetErrorNumber(nullptr, 0x1021, 0x1003);
    long api = 0, code = 0;
    EXPECT_EQ(CGetErrorNumber::GetErrorNumber(nullptr, &api, nullptr), 0);
    EXPECT_EQ(CGetErrorNumber::GetErrorNumber(nullptr, nullptr, &code), 0);
    EXPECT_EQ(api, 0x1021);
    EXPECT_EQ(code, 0x1003);
    // The statics outlive the test, and a handle without its own pair falls back to them, so they
    // are zeroed here.
    CGetErrorNumber::st_iApiCode = CGetErrorNumber::st_iErrCode = 0;
}

using ErrorReporting = FrameFixture;

// Fails with the given SDK error from inside the work, the way commands do.
static int FailWith(CSDKAPI* instance, char** h, int api, SDKErr err) {
    // The executor has to catch the throw, turn it into -1 and store the pair under this api
    // number.
    ScriptedCommand cmd(api, h, [err](CSDKAPI&, CPTPCommand&) -> SDKErr { throw err; });
    return instance->API_CommandExec(cmd);
}

TEST_F(ErrorReporting, PairIsKeptPerHandle) {
    CCameraHandleData other;
    other.m_hSession = session;
    EXPECT_EQ(FailWith(instance, hCamera, 0x2014, 26), -1);
    // 26 is routed by table, which gives 0x2002.
    EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x2014L, 0x2002L));
    // A later failure on another handle leaves this one's pair alone.
    EXPECT_EQ(FailWith(instance, other.Handle(), 0x2016, 4), -1);
    // No instance serves that handle: its error is stored unmapped.
    EXPECT_EQ(ErrorPair(other.Handle()), std::make_pair(0x2016L, 1L));
    EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x2014L, 0x2002L));
}

TEST_F(ErrorReporting, HandleWithoutPairReportsTheStatics) {
    CGetErrorNumber::SetErrorNumber(nullptr, 0x1021, 1);
    EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x1021L, 1L));
}

// 17 maps to 0, so only the -1 result tells the caller that the command failed.
TEST_F(ErrorReporting, ReportedCodeZeroStillFails) {
    EXPECT_EQ(FailWith(instance, hCamera, 0x2014, 17), -1);
    EXPECT_EQ(handleData->m_iErrCode, 0);
}

// Each row passes through both tables: 0x30 is unlisted, becomes 25 and is reported as 0x2001; -2
// becomes 15 and then 0x1004.
TEST_F(ErrorReporting, TransportErrorsThroughTheCommandLayer) {
    const struct {
        int transport;
        long code;
    } rows[] = {{0x2019, 0x1006}, {0x30, 0x2001}, {4, 0x2002}, {0x201C, 0x2003}, {-2, 0x1004}};
    for (const auto& r : rows) {
        // The status read uses this same call and would fail as well, but all five rows convert to
        // table-routed errors, so it plays no part.
        fake.fail["GetDevicePropValue"] = r.transport;
        long value = 0;
        CParamForGetInt param(0x2014, hCamera, 0xD205, KPL_PTP_DATA_TYPE_INT16);
        param.GetApiParam(&value);
        EXPECT_EQ(instance->API_GetParamFunc(param), -1);
        EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x2014L, r.code)) << "transport " << r.transport;
        // Reopen the handle for the next row: a communication failure blocks the session.
        instance->PTPCommand().CloseSession(session, 100);
    }
}

// 36 is not table-routed, so the code depends on the value of property 0xD21C. Values without a
// meaning here, such as 0, 11 and -1, end as 0x9100.
TEST_F(ErrorReporting, UnclassifiedResponsesAreReportedFromTheCameraStatus) {
    const struct {
        int32_t status;
        long code;
    } rows[] = {{1, 0x1002}, {2, 0x2003}, {3, 0x1005}, {4, 0x1006}, {5, 0x1010},  {6, 0x1009},
                {7, 0x3001}, {10, 0x3001}, {0, 0x9100}, {11, 0x9100}, {-1, 0x9100}};
    for (const auto& r : rows) {
        fake.props[0xD21C] = r.status;
        EXPECT_EQ(FailWith(instance, hCamera, 0x3001, 36), -1);  // PTP response 0x2002
        EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x3001L, r.code)) << "status " << r.status;
    }
    auto reads = fake.callsOf("GetDevicePropValue");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().code, 0xD21Cu);
    EXPECT_EQ(reads.back().type, static_cast<uint32_t>(KPL_PTP_DATA_TYPE_UINT16));
}

// 59 is table-routed, so a busy camera is not sent another request just to explain the error.
TEST_F(ErrorReporting, BusyIsReportedWithoutReadingTheStatus) {
    EXPECT_EQ(FailWith(instance, hCamera, 0x3001, 59), -1);  // PTP response 0x2019
    EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x3001L, 0x1006L));
    EXPECT_EQ(fake.count("GetDevicePropValue"), 0);
}

// 67 leads to a status read, which fails with 0xA001. That converts to 67 and then by table to
// 0x1016, instead of the 0x9100 of an unknown status.
TEST_F(ErrorReporting, FailedStatusReadReportsItsOwnError) {
    fake.fail["GetDevicePropValue"] = 0xA001;
    EXPECT_EQ(FailWith(instance, hCamera, 0x3001, 67), -1);
    EXPECT_EQ(ErrorPair(hCamera), std::make_pair(0x3001L, 0x1016L));
}

TEST_F(ErrorReporting, WithoutErrorObjectThePairIsStoredUnmapped) {
    // Emptying the registry leaves the local instance below unregistered, so the call fails
    // although the scripted work would return 0.
    CSDKAPI::ExitInstance();
    ScriptedCommand cmd(0x2014, nullptr, [](CSDKAPI&, CPTPCommand&) -> SDKErr { return 0; });
    CSDKAPI bare;
    EXPECT_EQ(bare.API_CommandExec(cmd), -1);
    // Mapping would have turned error 1 into 0x1001; the plain 1 shows that it was skipped. With a
    // null handle the pair lands in the statics.
    EXPECT_EQ(ErrorPair(nullptr), std::make_pair(0x2014L, 1L));
}
