#include "sdkframe/GetErrorNumber.h"

#include "sdkframe/HandleData.h"

using namespace NsSDK;

int32_t CGetErrorNumber::st_iApiCode = 0;
int32_t CGetErrorNumber::st_iErrCode = 0;

const CGetErrorNumber::KPLPTPErrAndSDKErr CGetErrorNumber::KPLPTPErrAndSDKErrTbl[48] = {
    {-2, 15},     {-1, 19},     {0, 0},       {1, 23},      {2, 24},      {3, 25},      {4, 26},
    {5, 27},      {6, 28},      {7, 29},      {8, 30},      {0x12, 31},   {0xFF, 32},   {0x2000, 35},
    {0x2002, 36}, {0x2003, 37}, {0x2004, 38}, {0x2005, 39}, {0x2006, 40}, {0x2007, 41}, {0x2008, 42},
    {0x2009, 43}, {0x200A, 44}, {0x200B, 45}, {0x200C, 46}, {0x200D, 47}, {0x200E, 48}, {0x200F, 49},
    {0x2010, 50}, {0x2011, 51}, {0x2012, 52}, {0x2013, 53}, {0x2014, 54}, {0x2015, 55}, {0x2016, 56},
    {0x2017, 57}, {0x2018, 58}, {0x2019, 59}, {0x201A, 60}, {0x201B, 61}, {0x201C, 62}, {0x201D, 63},
    {0x201E, 64}, {0x201F, 65}, {0x2020, 66}, {0xA001, 67}, {0xA002, 68}, {0xA00A, 69},
};

const CCameraGetErrorNumber::SDKErrAndCameraErr CCameraGetErrorNumber::SDKErrAndCameraErrTbl[72] = {
    {0, 0},       {1, 0x1001},  {2, 0x1001},  {3, 0x1002},  {4, 0x1002},  {5, 0x1002},  {6, 0x1003},
    {7, 0x9001},  {8, 0x1002},  {9, 0x1001},  {10, 0x1008}, {11, 0x1007}, {12, 0x2004}, {13, 0x2005},
    {14, 0x2003}, {15, 0x1004}, {16, 0x9002}, {17, 0},      {18, 0x1005}, {19, 0x1005}, {20, 0x1006},
    {21, 0x9100}, {22, 0x9001}, {23, 0x9002}, {24, 0x9001}, {25, 0x2001}, {26, 0x2002}, {27, 0x9001},
    {28, 0x9001}, {29, 0x1001}, {30, 0x1011}, {31, 0x9001}, {32, 0x9001}, {33, 0x9100}, {34, 0x9100},
    {35, 0x9001}, {36, 0x9001}, {37, 0x9001}, {38, 0x9001}, {39, 0x1005}, {40, 0x9001}, {41, 0x9001},
    {42, 0x9001}, {43, 0x9001}, {44, 0x9001}, {45, 0x9001}, {46, 0x1009}, {47, 0x9001}, {48, 0x9001},
    {49, 0x9001}, {50, 0x9001}, {51, 0x9001}, {52, 0x9001}, {53, 0x9001}, {54, 0x9001}, {55, 0x9001},
    {56, 0x9001}, {57, 0x9001}, {58, 0x9001}, {59, 0x1006}, {60, 0x9001}, {61, 0x9001}, {62, 0x2003},
    {63, 0x9001}, {64, 0x9001}, {65, 0x9001}, {66, 0x9001}, {67, 0x1016}, {68, 0x1017}, {69, 0x9001},
    {70, 0x1010}, {71, 0x3001},
};

const int32_t CCameraGetErrorNumber::CameraErrStatusTbl[10] = {
    0x1002, 0x2003, 0x1005, 0x1006, 0x1010, 0x1009, 0x3001, 0x3001, 0x3001, 0x3001,
};

SDKErr CGetErrorNumber::KPLPTPErrToSDKErr(NsKPLPTPLib::KPLPTPErr err) {
    for (const auto& row : KPLPTPErrAndSDKErrTbl)
        if (row.kplptpErr == err) return row.sdkErr;
    return SDKErr_COMMUNICATION;
}

void CGetErrorNumber::SetErrorCode(char** hCamera, int iApiCode, SDKErr sdkErr) {
    SetErrorNumber(hCamera, iApiCode, SDKErrToCameraErr(sdkErr));
}

void CGetErrorNumber::SetErrorNumber(char** hCamera, int iApiCode, int iErrCode) {
    // A handle that names no live camera is never written through; its pair goes to the statics.
    if (hCamera && CHandleData::StoreErrorNumber(hCamera, iApiCode, iErrCode)) return;
    st_iApiCode = iApiCode;
    st_iErrCode = iErrCode;
}

int CGetErrorNumber::GetErrorNumber(char** hCamera, long* pAPICode, long* pERRCode) {
    if (!pAPICode && !pERRCode) return -1;
    int api = st_iApiCode, code = st_iErrCode;
    if (hCamera) {
        int hApi = 0, hCode = 0;
        if (CHandleData::LoadErrorNumber(hCamera, &hApi, &hCode) && hApi != 0 && hCode != 0) {
            api = hApi;
            code = hCode;
        }
    }
    if (pAPICode) *pAPICode = api;
    if (pERRCode) *pERRCode = code;
    return 0;
}

// ---------------------------------------------------------------- the instance's error object

CGetErrorNumber* CCameraGetErrorNumber::Clone() {
    return new (std::nothrow) CCameraGetErrorNumber(m_iApiCode, m_hCamera);
}

int CCameraGetErrorNumber::SDKErrToCameraErr(SDKErr sdkErr) {
    for (const auto& row : SDKErrAndCameraErrTbl)
        if (row.sdkErr == sdkErr) return row.cameraErr;
    return 0;
}

bool CCameraGetErrorNumber::ReportedByTable(SDKErr e) {
    return (e >= 1 && e <= 34) || e == 39 || e == 46 || e == 59 || e == 62 || e == 70 || e == 71;
}

void CCameraGetErrorNumber::SetErrorCode(char** hCamera, int iApiCode, SDKErr sdkErr) {
    if (ReportedByTable(sdkErr))
        SetErrorNumber(hCamera, iApiCode, SDKErrToCameraErr(sdkErr));
    else
        GetDevicePropertyErrorStatus(hCamera, iApiCode);
}

void CCameraGetErrorNumber::GetDevicePropertyErrorStatus(char** hCamera, int iApiCode) {
    CParamForGetInt param(iApiCode, hCamera, PROP_PTP_ERROR, KPL_PTP_DATA_TYPE_UINT16);
    long value = 0;
    param.GetApiParam(&value);
    SDKErr err = param.InitializeCommonAPI(nullptr);
    if (!err) {
        try {
            err = param.GetParamFunc();
        } catch (SDKErr thrown) {
            err = thrown;
        }
    }
    int code;
    if (err)
        code = SDKErrToCameraErr(err);
    else if (value >= 1 && value <= 10)
        code = CameraErrStatusTbl[value - 1];
    else
        code = 0x9100;
    SetErrorNumber(hCamera, iApiCode, code);
}
