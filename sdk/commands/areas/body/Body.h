/*
 * Declares the body area's command classes, one for each exchange that handles several values, a
 * record or a text instead of one plain integer. A constructor just stores its inputs and the
 * caller's output pointers; CheckParameter then judges them and CommandExec does the exchange.
 * Where a class serves more than one call, the API code given to the constructor tells them apart.
 * The output pointers are borrowed, not owned, so the variables behind them must outlive the
 * execution of the command.
 */
#pragma once
// The camera body's own state and custom settings: battery, lens, shutter counters, the
// non-CPU lens data, the command dials and the frame-guide grid.
#include <cstdint>
#include <vector>

#include "sdkcommands/Commands.h"
#include "sdkcommands/Params.h"
#include "sdkframe/CommonAPI.h"

// The lens record is the dispatcher contract's own definition.
#include "qsdk/QSDK.h"

// These offsets pin the record's memory layout, so a changed member or packing setting stops the
// build instead of shifting data under callers. They leave text1 at most 100 bytes (20 to 119) and
// text2 at most 20 (120 to 139).
static_assert(offsetof(QSDK_LensInformation, text1) == 20);
static_assert(offsetof(QSDK_LensInformation, text2) == 120);
static_assert(offsetof(QSDK_LensInformation, value0) == 140);
static_assert(offsetof(QSDK_LensInformation, value1) == 148);

namespace NsCamera {
inline constexpr uint16_t Kpcsh_BatteryInfo = 0xD36A;
inline constexpr uint16_t Kpcsh_BatteryRatio = 0xD36B;
inline constexpr uint16_t Kpcsh_LensInfo = 0xD36D;
inline constexpr uint16_t Kpcsh_LensInfoValue1 = 0xD38A;
inline constexpr uint16_t Kpcsh_LensInfoValue2 = 0xD38B;
inline constexpr uint16_t Kpcsh_LensZoomPos = 0xD38C;
inline constexpr uint16_t Kpcsh_LensFNumberList = 0xD38D;
inline constexpr uint16_t Kpcsh_LensFocalLength = 0xD38E;
inline constexpr uint16_t Kpcsh_NonCPULensFocalLength = 0xD14C;
inline constexpr uint16_t Kpcsh_NonCPULensMaxAperture = 0xD14D;
inline constexpr uint16_t Kpcsh_ShutterCount = 0xD154;
inline constexpr uint16_t Kpcsh_ShutterCountEx = 0xD16D;
inline constexpr uint16_t Kpcsh_TotalShotCount = 0xD310;
inline constexpr uint16_t Kpcsh_ShutterExchangeCount = 0xD155;
inline constexpr uint16_t Kpcsh_CommandDialRotateDir = 0xD147;
inline constexpr uint16_t Kpcsh_CommandDialChangeMainSub = 0xD148;
inline constexpr uint16_t Kpcsh_CommandDialAperture = 0xD149;
inline constexpr uint16_t Kpcsh_CommandDialMenus = 0xD14A;
// Directions 1 to 4 give 0xD375 to 0xD378. The base itself belongs to no direction, so 0 must be
// refused before the sum is used.
inline constexpr uint16_t Kpcsh_FrameGuideGridBase = 0xD374;  // + nDir 1..4
}  // namespace NsCamera

// Failures of this area beyond the frame's named ones.
namespace NsSDK {
inline constexpr SDKErr SDKErr_RANGEMISMATCH = 34;  // not exactly two values where a pair is due
}

class CCameraCommandCheckBatteryInfo : public CCommand {
public:
    static constexpr int API_CODE = 0x4055;
    static constexpr int TEXT_SIZE = 256;

    // The second body battery's outputs are the eight-output builds' only.
    CCameraCommandCheckBatteryInfo(char** hCamera, long* body, long* grip, long* grip2, long* bodyRatio,
                                   long* gripRatio, long* grip2Ratio, long* body2, long* body2Ratio)
        : CCommand(API_CODE, hCamera),
          m_pInfo{body, grip, grip2, body2},
          m_pRatio{bodyRatio, gripRatio, grip2Ratio, body2Ratio} {}
    // Batteries of the build: 3, or 4 with the second body battery.
    static int Batteries();
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    // Static because it works from a property list and fills an SDK_PROPERTY, with no command
    // object or caller pointers involved.
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, std::vector<CCameraPropertyList::PropData>& list,
                                           SDK_PROPERTY& out);

private:
    NsSDK::SDKErr Read();
    // Both arrays share one index: 0 body, 1 first grip, 2 second grip, 3 second body battery. The
    // constructor takes the second body battery's pair last, so its initialisers move body2 and
    // body2Ratio into slot 3. That slot is null in a six-output build, so a walk over the slots
    // needs Batteries() as its bound.
    long* m_pInfo[4];
    long* m_pRatio[4];
    char m_szText[TEXT_SIZE] = {};
};

namespace kvsdk::body {
// The battery export of every build; a six-output build passes null for the last two.
long CheckBatteryInfo(char** hCamera, long* pBodyBatteryInfo, long* pGripBatteryInfo, long* pGripBattery2Info,
                      long* pBodyBatteryRatio, long* pGripBatteryRatio, long* pGripBattery2Ratio,
                      long* pBodyBattery2Info, long* pBodyBattery2Ratio);
}  // namespace kvsdk::body

class CCameraCommandCheckLensInfo : public CCommand {
public:
    static constexpr int API_CODE = 0x4056;
    static constexpr int TEXT_SIZE = 256;

    CCameraCommandCheckLensInfo(char** hCamera, QSDK_LensInformation* info)
        : CCommand(API_CODE, hCamera), m_pLensInfo(info) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;

private:
    // Points at the caller's record, whose layout the assertions at the top of the header hold
    // fixed.
    QSDK_LensInformation* m_pLensInfo;
    char m_szText[TEXT_SIZE] = {};
};

class CCameraCommandGetLensParams : public CCommand {
public:
    static constexpr int API_FNUMBER_LIST = 0x4072;
    static constexpr int API_FOCAL_LENGTH = 0x4073;
    static constexpr int TEXT_SIZE = 256;

    // The class does not choose its own API code: the creator passes the F-number or the
    // focal-length code, and both calls share the same fields.
    CCameraCommandGetLensParams(int apiCode, char** hCamera, long zoomPos, long* count, long* list)
        : CCommand(apiCode, hCamera), m_lZoomPos(zoomPos), m_plCount(count), m_plList(list) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;

private:
    // The zoom position is a copied input, while the two pointers below refer to the caller's
    // memory.
    long m_lZoomPos;
    long* m_plCount;
    long* m_plList;
};

class CCameraCommandGetShutterCount : public CCommand {
public:
    static constexpr int API_COUNT = 0x4101;
    static constexpr int API_COUNT_EX = 0x4113;

    CCameraCommandGetShutterCount(int apiCode, char** hCamera, long* count, long* total, long* exchange)
        : CCommand(apiCode, hCamera), m_pOut{count, total, exchange} {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, std::vector<CCameraPropertyList::PropData>& list,
                                           SDK_PROPERTY& out);

private:
    // Slot order is count, total, exchange, as in the constructor's parameters.
    long* m_pOut[3];
};

class CCameraCommandNonCPULensData : public CCommand {
public:
    static constexpr int API_SET = 0x4927;
    static constexpr int API_GET = 0x4928;

    CCameraCommandNonCPULensData(int apiCode, char** hCamera, long focalLength, long maxAperture,
                                 long* pFocalLength, long* pMaxAperture)
        : CCommand(apiCode, hCamera), m_lIn{focalLength, maxAperture}, m_pOut{pFocalLength, pMaxAperture} {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    // Not in this model's changed-property table.
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, std::vector<CCameraPropertyList::PropData>& list,
                                           SDK_PROPERTY& out);

private:
    // Index 0 is the focal length and index 1 the maximum aperture in both arrays. The inputs are
    // copied values; the outputs are the caller's pointers.
    long m_lIn[2];
    long* m_pOut[2];
};

class CCameraCommandCommandDialSetting : public CCommand {
public:
    static constexpr int API_SET = 0x4923;
    static constexpr int API_GET = 0x4924;
    // The position in this table ties a property to m_lIn and m_pOut at the same index, and it is
    // also the order of the writes and reads. Reordering it means reordering the arrays built by
    // the exports as well.
    static constexpr uint16_t PROPS[4] = {NsCamera::Kpcsh_CommandDialRotateDir, NsCamera::Kpcsh_CommandDialChangeMainSub,
                                          NsCamera::Kpcsh_CommandDialAperture, NsCamera::Kpcsh_CommandDialMenus};

    // Both arrays must have four elements, since the parameters decay to pointers and their length
    // goes unchecked. The elements are copied, so the arrays themselves may be temporary; the
    // variables the output pointers name may not.
    CCameraCommandCommandDialSetting(int apiCode, char** hCamera, const long in[4], long* const out[4])
        : CCommand(apiCode, hCamera), m_lIn{in[0], in[1], in[2], in[3]}, m_pOut{out[0], out[1], out[2], out[3]} {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    // Not in this model's changed-property table.
    static NsSDK::SDKErr DevPropToApiParam(char** hCamera, std::vector<CCameraPropertyList::PropData>& list,
                                           SDK_PROPERTY& out);

private:
    long m_lIn[4];
    long* m_pOut[4];
};

class CCameraCommandGuideGridInfo : public CCommand {
public:
    static constexpr int API_SET = 0x4211;
    static constexpr int API_GET = 0x4212;
    static constexpr int GRID_VALUES = 14;
    // Room for the longest grid text: 14 values of up to 11 characters, such as -2147483648, each
    // with a comma, make 168 characters plus the terminator. Check this sum again if GRID_VALUES
    // grows.
    static constexpr int TEXT_SIZE = 256;

    // The direction becomes a property code right here, before CheckParameter can run, so the
    // creator must already have limited nDir to 1 to 4. Direction 2, for example, gives 0xD376.
    CCameraCommandGuideGridInfo(int apiCode, char** hCamera, long nDir, long* grid)
        : CCommand(apiCode, hCamera),
          m_SetParam(apiCode, hCamera, static_cast<uint16_t>(NsCamera::Kpcsh_FrameGuideGridBase + nDir)),
          m_GetParam(apiCode, hCamera, static_cast<uint16_t>(NsCamera::Kpcsh_FrameGuideGridBase + nDir)),
          m_pGridInfo(grid) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;

private:
    // Both parameter objects are built for either API code, and CommandExec uses the one that fits
    // the direction.
    CParamForSetStr m_SetParam;
    CParamForGetStr m_GetParam;
    long* m_pGridInfo;
    char m_szText[TEXT_SIZE] = {};
};
