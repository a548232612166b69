// The white-balance and flash exports.
#include "view/WhiteBalance.h"

using namespace kvview;
using kvsdk::TracePtr;

// Short names for the transport's data types, used as the last argument of the KVVIEW_SET and
// KVVIEW_GET rows. A set row and its get row must name the same one, since both work on one camera
// property.
#define U16 KPL_PTP_DATA_TYPE_UINT16
// The signed type serves the light tune pair, the one setting in these rows whose camera value can
// be negative.
#define I16 KPL_PTP_DATA_TYPE_INT16

// The pattern for the exports here: trace the arguments, build and run a command inside the lambda
// given to Guard, then trace and return Guard's result. The command is local to the lambda, so it
// is already destroyed when the closing trace line is written.
KVSDK_EXPORT long SDK_SetWhiteBalanceMode(char** hCamera, long wbMode, long colorTemp) {
    DEBUG_LOG_PRINTF("--> SetWhiteBalanceMode(wbMode=%ld, colorTemp=%ld)", wbMode, colorTemp);
    long r = Guard([&] {
        CCameraCommandWhiteBalanceMode command(0x2301, hCamera);
        command.SetParam(wbMode, colorTemp);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetWhiteBalanceMode() return %ld\n", r);
    return r;
}

// Uses the same command class as the set. The API code (0x2302 here, 0x2301 there) and the call to
// GetParam instead of SetParam make it a read.
KVSDK_EXPORT long SDK_GetWhiteBalanceMode(char** hCamera, long* pWbMode, long* pColorTemp) {
    DEBUG_LOG_PRINTF("--> GetWhiteBalanceMode(pWbMode=0x%08x, pColorTemp=0x%08x)", TracePtr(pWbMode),
                     TracePtr(pColorTemp));
    long r = Guard([&] {
        CCameraCommandWhiteBalanceMode command(0x2302, hCamera);
        command.GetParam(pWbMode, pColorTemp);
        return RunCommand(hCamera, command);
    });
    // The value is printed whatever r is, so the pointer is tested first: a null pWbMode is traced
    // as 0 and not dereferenced.
    DEBUG_LOG_PRINTF("<-- GetWhiteBalanceMode() return %ld, *pWbMode = %ld\n", r, pWbMode ? *pWbMode : 0L);
    return r;
}

// Asks for the limits through the tune command class, with GetCapsParam in place of GetParam. The
// outputs are ordered by bound and not by channel: both minima come first, then both maxima.
// Swapping the middle two would compile without a warning, as they have the same type.
KVSDK_EXPORT long SDK_CapWhiteBalanceTune(char** hCamera, long lWBMode, long* plTuneR_Min, long* plTuneB_Min,
                                          long* plTuneR_Max, long* plTuneB_Max) {
    DEBUG_LOG_PRINTF("--> CapWhiteBalanceTune(lWBMode=%ld)", lWBMode);
    long r = Guard([&] {
        CCameraCommandWhiteBalanceTune command(0x2324, hCamera, lWBMode);
        command.GetCapsParam(plTuneR_Min, plTuneB_Min, plTuneR_Max, plTuneB_Max);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- CapWhiteBalanceTune() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetWhiteBalanceTune(char** hCamera, long wbMode, long tune1, long tune2) {
    DEBUG_LOG_PRINTF("--> SetWhiteBalanceTune(wbMode=%ld, tune1=%ld, tune2=%ld)", wbMode, tune1, tune2);
    long r = Guard([&] {
        // The mode goes to the constructor and the two tune values to SetParam, so that the set,
        // get and caps exports can share one class that is tied to a mode from the start.
        CCameraCommandWhiteBalanceTune command(0x2304, hCamera, wbMode);
        command.SetParam(tune1, tune2);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetWhiteBalanceTune() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetWhiteBalanceTune(char** hCamera, long wbMode, long* pTune1, long* pTune2) {
    DEBUG_LOG_PRINTF("--> GetWhiteBalanceTune(wbMode=%ld, pTune1=0x%08x, pTune2=0x%08x)", wbMode, TracePtr(pTune1),
                     TracePtr(pTune2));
    long r = Guard([&] {
        CCameraCommandWhiteBalanceTune command(0x2305, hCamera, wbMode);
        // The result pointers must stay valid until RunCommand returns, because the command is
        // given the addresses before it runs.
        command.GetParam(pTune1, pTune2);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetWhiteBalanceTune() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetCustomWBArea(char** hCamera, long lWBMode, SDK_CustomWBInfo* pCustomInfo) {
    DEBUG_LOG_PRINTF("--> SetCustomWBArea(lWBMode=%ld, pCustomInfo=0x%08x)", lWBMode, TracePtr(pCustomInfo));
    long r = Guard([&] {
        // The structure goes in through the constructor, so no SetParam or GetParam call follows.
        // The API code is the one thing that differs between this command and the one in
        // SDK_GetCustomWBArea.
        CCameraCommandCustomWBArea command(0x2353, hCamera, lWBMode, pCustomInfo);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetCustomWBArea() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetCustomWBArea(char** hCamera, long lWBMode, SDK_CustomWBInfo* pCustomInfo) {
    DEBUG_LOG_PRINTF("--> GetCustomWBArea(lWBMode=%ld, pCustomInfo=0x%08x)", lWBMode, TracePtr(pCustomInfo));
    long r = Guard([&] {
        // Here the caller's structure is the destination, so it has to outlive the run.
        CCameraCommandCustomWBArea command(0x2354, hCamera, lWBMode, pCustomInfo);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetCustomWBArea() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetWhiteBalanceGain(char** hCamera, long rGain, long bGain) {
    DEBUG_LOG_PRINTF("--> SetWhiteBalanceGain(rGain=%ld, bGain=%ld)", rGain, bGain);
    long r = Guard([&] {
        // The gains are handled as a camera property and not as a command: the object names
        // prop::RGBGain and goes through RunSet. The matching get uses the same property with
        // RunGet.
        CCameraParamRGBGain param(0x2351, hCamera, prop::RGBGain);
        param.SetApiParam(rGain, bGain);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetWhiteBalanceGain() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetWhiteBalanceGain(char** hCamera, long* pRGain, long* pBGain) {
    DEBUG_LOG_PRINTF("--> GetWhiteBalanceGain(pRGain=0x%08x, pBGain=0x%08x)", TracePtr(pRGain), TracePtr(pBGain));
    long r = Guard([&] {
        CCameraParamRGBGain param(0x2352, hCamera, prop::RGBGain);
        // The output pointers are registered before RunGet, which has no other way to learn where
        // the two gains go.
        param.GetApiParam(pRGain, pBGain);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetWhiteBalanceGain() return %ld\n", r);
    return r;
}

// Defines a complete set export for a setting that has its own parameter class. The name is both
// pasted and turned into text: the SetFlashMode row gives the function SDK_SetFlashMode and the
// trace "--> SetFlashMode(value=...)". The class gets no property code or data type from the row,
// unlike in the KVVIEW_SET rows.
#define KVVIEW_TABLE_SET(name, api, cls)                                 \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long value) {           \
        DEBUG_LOG_PRINTF("--> " #name "(value=%ld)", value);             \
        long r = Guard([&] {                                             \
            cls param(api, hCamera);                                     \
            param.SetApiParam(value);                                    \
            return RunSet(hCamera, param);                               \
        });                                                              \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld\n", r);             \
        return r;                                                        \
    }
// The reading counterpart, which takes a pointer in place of the value. As in
// SDK_GetWhiteBalanceMode, a null pointer is traced as 0 in the closing line.
#define KVVIEW_TABLE_GET(name, api, cls)                                                      \
    KVSDK_EXPORT long SDK_##name(char** hCamera, long* pValue) {                              \
        DEBUG_LOG_PRINTF("--> " #name "(pValue=0x%08x)", TracePtr(pValue));                   \
        long r = Guard([&] {                                                                  \
            cls param(api, hCamera);                                                          \
            param.GetApiParam(pValue);                                                        \
            return RunGet(hCamera, param);                                                    \
        });                                                                                   \
        DEBUG_LOG_PRINTF("<-- " #name "() return %ld, *pValue = %ld\n", r, pValue ? *pValue : 0L); \
        return r;                                                                             \
    }

// The set and get rows of one setting must agree in class, or in property code and data type, and
// differ in API code. For example, 0x2308 and 0x2309 both work on 0xD121. The API codes are
// hexadecimal but count like decimal digits here: 0x2309 is followed by 0x2310.
KVVIEW_TABLE_SET(SetFlashMode, 0x2306, CCameraParamFlashMode)
KVVIEW_TABLE_GET(GetFlashMode, 0x2307, CCameraParamFlashMode)
KVVIEW_TABLE_SET(SetFlashShutterLimit, 0x2322, CCameraParamFlashShutterLimit)
KVVIEW_TABLE_GET(GetFlashShutterLimit, 0x2323, CCameraParamFlashShutterLimit)

KVVIEW_SET(SetBuiltinFlashMode, 0x2308, 0xD121, U16)
KVVIEW_GET(GetBuiltinFlashMode, 0x2309, 0xD121, U16)
KVVIEW_SET(SetFlashManualMode, 0x2310, 0xD122, U16)
KVVIEW_GET(GetFlashManualMode, 0x2311, 0xD122, U16)
KVVIEW_SET(SetModelingFlash, 0x2316, 0xD12D, U16)
KVVIEW_GET(GetModelingFlash, 0x2317, 0xD12D, U16)
KVVIEW_SET(SetLightTune, 0x2318, 0xD200, I16)
KVVIEW_GET(GetLightTune, 0x2319, 0xD200, I16)
KVVIEW_SET(SetFlashTuneSpeed, 0x2320, 0xD11F, U16)
KVVIEW_GET(GetFlashTuneSpeed, 0x2321, 0xD11F, U16)

KVSDK_EXPORT long SDK_SetFlashRepeatingMode(char** hCamera, long power, long repeatCount, long repeatInterval) {
    DEBUG_LOG_PRINTF("--> SetFlashRepeatingMode(power=%ld, repeatCount=%ld, repeatInterval=%ld)", power, repeatCount,
                     repeatInterval);
    long r = Guard([&] {
        // One command carries power, count and interval together, so a caller cannot change one of
        // them through this export without giving the other two.
        CCameraCommandFlashRepeatingMode command(0x2312, hCamera);
        command.SetParam(power, repeatCount, repeatInterval);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetFlashRepeatingMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetFlashRepeatingMode(char** hCamera, long* pPower, long* pRepeatCount, long* pRepeatInterval) {
    // The trace shows the first of the three pointers; the other two are passed on without being
    // traced.
    DEBUG_LOG_PRINTF("--> GetFlashRepeatingMode(pPower=0x%08x)", TracePtr(pPower));
    long r = Guard([&] {
        CCameraCommandFlashRepeatingMode command(0x2313, hCamera);
        command.GetParam(pPower, pRepeatCount, pRepeatInterval);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetFlashRepeatingMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetFlashCommanderMode(char** hCamera, long m1_1, long m1_2, long m2_1, long m2_2, long m3_1,
                                            long m3_2, long m4) {
    DEBUG_LOG_PRINTF("--> SetFlashCommanderMode(1_1=%ld, 1_2=%ld, 2_1=%ld, 2_2=%ld, 3_1=%ld, 3_2=%ld, 4=%ld)", m1_1,
                     m1_2, m2_1, m2_2, m3_1, m3_2, m4);
    long r = Guard([&] {
        CCameraCommandFlashCommanderMode command(0x2314, hCamera);
        // The position in this array is what tells the values apart: slots 0 to 5 hold three pairs
        // and slot 6 the single last value. The array shares the command's scope, so it still
        // exists while RunCommand works.
        const long values[7] = {m1_1, m1_2, m2_1, m2_2, m3_1, m3_2, m4};
        command.SetParam(values);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetFlashCommanderMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetFlashCommanderMode(char** hCamera, long* p1_1, long* p1_2, long* p2_1, long* p2_2,
                                            long* p3_1, long* p3_2, long* p4) {
    DEBUG_LOG_PRINTF("--> GetFlashCommanderMode(p1_1=0x%08x)", TracePtr(p1_1));
    long r = Guard([&] {
        CCameraCommandFlashCommanderMode command(0x2315, hCamera);
        // Same slot order as the values array of SDK_SetFlashCommanderMode, so a value set through
        // slot 3 is read back through slot 3. Change both arrays together. The array itself is
        // const, while the longs it points to are written.
        long* const outs[7] = {p1_1, p1_2, p2_1, p2_2, p3_1, p3_2, p4};
        command.GetParam(outs);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetFlashCommanderMode() return %ld\n", r);
    return r;
}
