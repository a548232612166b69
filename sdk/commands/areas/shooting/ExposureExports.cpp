// The exposure area's exports.
#include "ExposureParts.h"

using namespace exposureparts;

// ---------------------------------------------------------------- exports

using kvsdk::TracePtr;
using kvsdk::shooting::Guard;
using kvsdk::shooting::Refuse;
using kvsdk::shooting::RunCaps;
using kvsdk::shooting::RunCommand;
using kvsdk::shooting::RunGet;
using kvsdk::shooting::RunSet;

namespace {
// The handle goes in twice, to the param and to RunSet, and both must name the same camera. The
// value has to be in the param before RunSet, which gets nothing but the handle and the param.
long PlainSet(char** hCamera, int apiCode, uint16_t code, KPL_PTP_DATA_TYPE type, long value) {
    CCameraParamForSetInt param(apiCode, hCamera, code, type);
    param.SetApiParam(value);
    return RunSet(hCamera, param);
}

// value is the caller's own output pointer. It is handed to the param ahead of RunGet, so the read
// knows where to put its result. A null pointer is passed on unchanged for the layers below to
// judge.
long PlainGet(char** hCamera, int apiCode, uint16_t code, KPL_PTP_DATA_TYPE type, long* value) {
    CParamForGetInt param(apiCode, hCamera, code, type);
    param.GetApiParam(value);
    return RunGet(hCamera, param);
}
}  // namespace

// The plain integer pairs: the family does the work, the value passes unchanged.
#define KV_PLAIN_SET(Name, Arg, api, code, type)                                     \
    KVSDK_EXPORT long SDK_Set##Name(char** hCamera, long Arg) {                      \
        DEBUG_LOG_PRINTF("--> Set" #Name "(" #Arg "=%ld)", Arg);                     \
        long r = Guard([&] { return PlainSet(hCamera, api, code, type, Arg); });     \
        DEBUG_LOG_PRINTF("<-- Set" #Name "() return %ld\n", r);                      \
        return r;                                                                    \
    }
// The closing trace runs after the call, so it prints what the caller's variable holds then. With
// a null Arg it prints 0 instead of dereferencing it, and after a failed read the number shown may
// simply be the one the caller had there before. Arg serves both as the parameter name and,
// through the # operator, as the label in the trace, so renaming it in the table below changes the
// log text too.
#define KV_PLAIN_GET(Name, Arg, api, code, type)                                                     \
    KVSDK_EXPORT long SDK_Get##Name(char** hCamera, long* Arg) {                                     \
        DEBUG_LOG_PRINTF("--> Get" #Name "(" #Arg "=0x%08x)", TracePtr(Arg));                        \
        long r = Guard([&] { return PlainGet(hCamera, api, code, type, Arg); });                     \
        DEBUG_LOG_PRINTF("<-- Get" #Name "() return %ld, *" #Arg " = %ld\n", r, Arg ? *Arg : 0L);    \
        return r;                                                                                    \
    }

// A set and its get share one property code and one data type, and the get's API code is the set's
// plus one. For example, the AELock set line expands to SDK_SetAELock, which calls
// PlainSet(hCamera, 0x2044, 0xD114, KPL_PTP_DATA_TYPE_UINT16, aeLock), and its partner uses
// 0x2045. Keep the type equal in both lines of a pair, or a value would be written in one width or
// sign and read back in another.
KV_PLAIN_SET(Sensitivity, sensitivity, 0x2007, NsCamera::Kpcsh_ExposureIndex, KPL_PTP_DATA_TYPE_INT32)
KV_PLAIN_GET(Sensitivity, pSensitivity, 0x2008, NsCamera::Kpcsh_ExposureIndex, KPL_PTP_DATA_TYPE_INT32)
KV_PLAIN_SET(ProgramShift, programShift, 0x2013, 0xD205, KPL_PTP_DATA_TYPE_INT16)
KV_PLAIN_GET(ProgramShift, pProgramShift, 0x2014, 0xD205, KPL_PTP_DATA_TYPE_INT16)
KV_PLAIN_SET(CompensationStep, compensationStep, 0x2027, 0xD119, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(CompensationStep, pCompensationStep, 0x2028, 0xD119, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_SET(AELock, aeLock, 0x2044, 0xD114, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(AELock, pAELock, 0x2045, 0xD114, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_SET(ExposureStep, exposureStep, 0x2052, 0xD118, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(ExposureStep, pExposureStep, 0x2053, 0xD118, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_SET(ExposureSimpleSet, exposureSimpleSet, 0x2054, 0xD11A, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(ExposureSimpleSet, pExposureSimpleSet, 0x2055, 0xD11A, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_SET(CenterPhotometryRange, centerPhotometryRange, 0x2056, 0xD11B, KPL_PTP_DATA_TYPE_UINT16)
KV_PLAIN_GET(CenterPhotometryRange, pCenterPhotometryRange, 0x2057, 0xD11B, KPL_PTP_DATA_TYPE_UINT16)

KVSDK_EXPORT long SDK_CapProgramShift(char** hCamera, long* plNumProgramShift, long* plProgramShift) {
    DEBUG_LOG_PRINTF("--> CapProgramShift(plNumProgramShift=0x%08x, plProgramShift=0x%08x)",
                     TracePtr(plNumProgramShift), TracePtr(plProgramShift));
    // r is kept instead of being returned straight from Guard, because the closing trace has to
    // report it. The lambda captures by reference, so the caller's pointers are used directly.
    long r = Guard([&] {
        CParamForGetCapsInt param(0x2015, hCamera, 0xD205, KPL_PTP_DATA_TYPE_UINT16);
        // The array comes first and the count second, the reverse of the export's own parameter
        // order. Both have type long*, so the compiler would not notice a swap.
        param.GetApiCapsBuffer(plProgramShift, plNumProgramShift);
        return RunCaps(hCamera, param);
    });
    // Just the count is traced; the array's contents are not, since its length depends on what the
    // call stored there.
    DEBUG_LOG_PRINTF("<-- CapProgramShift() return %ld, *plNumProgramShift = %ld\n", r,
                     plNumProgramShift ? *plNumProgramShift : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetAEMode(char** hCamera, long aeMode) {
    DEBUG_LOG_PRINTF("--> SetAEMode(aeMode=%ld)", aeMode);
    long r = Guard([&] {
        // This mode goes through a command object rather than a plain integer param. One
        // constructor serves both directions: here the value is filled in and the two output
        // pointers are null, while the get passes 0 and real pointers.
        CCameraCommandExposureProgramMode command(CCameraCommandExposureProgramMode::API_SET, hCamera, aeMode,
                                                  nullptr, nullptr);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetAEMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetAEMode(char** hCamera, long* pAeMode) {
    DEBUG_LOG_PRINTF("--> GetAEMode(pAeMode=0x%08x)", TracePtr(pAeMode));
    long r = Guard([&] {
        // The command has two outputs, but this export offers its caller one. The local takes the
        // second and is dropped. It must be declared before the command and live until RunCommand
        // returns, because the command is given its address.
        long second = 0;
        CCameraCommandExposureProgramMode command(CCameraCommandExposureProgramMode::API_GET, hCamera, 0, pAeMode,
                                                  &second);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetAEMode() return %ld, *pAeMode = %ld\n", r, pAeMode ? *pAeMode : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetShutterSpeed(char** hCamera, long shutterSpeed, long extensionBit) {
    DEBUG_LOG_PRINTF("--> SetShutterSpeed(shutterSpeed=%ld, extensionBit=%ld)", shutterSpeed, extensionBit);
    long r = Guard([&] {
        // The same param class serves set and get, and the API code tells them apart: 0x2003 here,
        // 0x2004 in SDK_GetShutterSpeed.
        CCameraParamExposureTime param(0x2003, hCamera);
        // The speed and the extension bit travel in one param and one RunSet call, so a caller
        // cannot change one of them through this export without also stating the other.
        param.SetApiParam(shutterSpeed, extensionBit);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetShutterSpeed() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetShutterSpeed(char** hCamera, long* pShutterSpeed, long* pExtensionBit) {
    DEBUG_LOG_PRINTF("--> GetShutterSpeed(pShutterSpeed=0x%08x, pExtensionBit=0x%08x)", TracePtr(pShutterSpeed),
                     TracePtr(pExtensionBit));
    long r = Guard([&] {
        CCameraParamExposureTime param(0x2004, hCamera);
        // Both pointers go in together, mirroring the pair that the set takes. A caller that wants
        // to restore a speed later should keep both numbers.
        param.GetApiParam(pShutterSpeed, pExtensionBit);
        return RunGet(hCamera, param);
    });
    // Each pointer is tested on its own, so the trace works when one or both are null and prints 0
    // in place of a missing one.
    DEBUG_LOG_PRINTF("<-- GetShutterSpeed() return %ld, *pShutterSpeed = %ld, *pExtensionBit = %ld\n", r,
                     pShutterSpeed ? *pShutterSpeed : 0L, pExtensionBit ? *pExtensionBit : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetExposureBias(char** hCamera, long exposureBias) {
    DEBUG_LOG_PRINTF("--> SetExposureBias(exposureBias=%ld)", exposureBias);
    long r = Guard([&] {
        // Neither a property code nor a data type is given here, unlike in the PlainSet calls: the
        // param class itself has to supply them. The same holds for the shutter speed, metering
        // mode and aperture params.
        CCameraParamExposureBias param(0x2005, hCamera);
        param.SetApiParam(exposureBias);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetExposureBias() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetExposureBias(char** hCamera, long* pExposureBias) {
    DEBUG_LOG_PRINTF("--> GetExposureBias(pExposureBias=0x%08x)", TracePtr(pExposureBias));
    long r = Guard([&] {
        CCameraParamExposureBias param(0x2006, hCamera);
        // The caller's pointer is set before RunGet, the same order as in PlainGet.
        param.GetApiParam(pExposureBias);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetExposureBias() return %ld, *pExposureBias = %ld\n", r,
                     pExposureBias ? *pExposureBias : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetMeteringMode(char** hCamera, long meteringMode) {
    DEBUG_LOG_PRINTF("--> SetMeteringMode(meteringMode=%ld)", meteringMode);
    long r = Guard([&] {
        // The API codes are hexadecimal literals but count like decimal numbers: the get that
        // follows 0x2009 is 0x2010, not 0x200A. The aperture pair does the same with 0x2039 and
        // 0x2040. Keep to that when working out a neighbouring code.
        CCameraParamExposureMeteringMode param(0x2009, hCamera);
        param.SetApiParam(meteringMode);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetMeteringMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetMeteringMode(char** hCamera, long* pMeteringMode) {
    DEBUG_LOG_PRINTF("--> GetMeteringMode(pMeteringMode=0x%08x)", TracePtr(pMeteringMode));
    long r = Guard([&] {
        CCameraParamExposureMeteringMode param(0x2010, hCamera);
        param.GetApiParam(pMeteringMode);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetMeteringMode() return %ld, *pMeteringMode = %ld\n", r,
                     pMeteringMode ? *pMeteringMode : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetISOAutoSetting(char** hCamera, long nISOAuto, QSDK_ISOAuto* pISOAuto) {
    DEBUG_LOG_PRINTF("--> SetISOAutoSetting(nISOAuto=%ld, pISOAuto=0x%08x)", nISOAuto, TracePtr(pISOAuto));
    long r = Guard([&] {
        // Set and get hand the command the same arguments, and API_SET or API_GET alone decides
        // the direction. In a set pISOAuto is therefore the source of the settings, and in a get
        // it is where they go.
        CCameraCommandISOAutoSetting command(CCameraCommandISOAutoSetting::API_SET, hCamera, nISOAuto, pISOAuto);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetISOAutoSetting() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetISOAutoSetting(char** hCamera, long nISOAuto, QSDK_ISOAuto* pISOAuto) {
    DEBUG_LOG_PRINTF("--> GetISOAutoSetting(nISOAuto=%ld, pISOAuto=0x%08x)", nISOAuto, TracePtr(pISOAuto));
    long r = Guard([&] {
        CCameraCommandISOAutoSetting command(CCameraCommandISOAutoSetting::API_GET, hCamera, nISOAuto, pISOAuto);
        return RunCommand(hCamera, command);
    });
    // The structure's contents are not traced, so the log shows the return value alone for this
    // call.
    DEBUG_LOG_PRINTF("<-- GetISOAutoSetting() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetAperture(char** hCamera, long irisValue) {
    DEBUG_LOG_PRINTF("--> SetAperture(irisValue=%ld)", irisValue);
    long r = Guard([&] {
        // Set, get and caps all use this param class, each with its own API code.
        CCameraParamFNumber param(0x2039, hCamera);
        param.SetApiParam(irisValue);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetAperture() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetAperture(char** hCamera, long* pIrisValue) {
    DEBUG_LOG_PRINTF("--> GetAperture(pIrisValue=0x%08x)", TracePtr(pIrisValue));
    long r = Guard([&] {
        CCameraParamFNumber param(0x2040, hCamera);
        param.GetApiParam(pIrisValue);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetAperture() return %ld, *pIrisValue = %ld\n", r, pIrisValue ? *pIrisValue : 0L);
    return r;
}

KVSDK_EXPORT long SDK_GetApertureCaps(char** hCamera, long* pValidIrisOpen, long* pValidIrisClose) {
    DEBUG_LOG_PRINTF("--> GetApertureCaps(pValidIrisOpen=0x%08x, pValidIrisClose=0x%08x)", TracePtr(pValidIrisOpen),
                     TracePtr(pValidIrisClose));
    long r = Guard([&] {
        CCameraParamFNumber param(CCameraParamFNumber::API_GET_APERTURE_CAPS, hCamera);
        // The limits come back through two separate pointers, not through an array with a count as
        // in SDK_CapProgramShift, so there is no buffer size to agree on. The call still has to go
        // through RunCaps, not RunGet.
        param.GetApiCapsParam(pValidIrisOpen, pValidIrisClose);
        return RunCaps(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetApertureCaps() return %ld, *pValidIrisOpen = %ld, *pValidIrisClose = %ld\n", r,
                     pValidIrisOpen ? *pValidIrisOpen : 0L, pValidIrisClose ? *pValidIrisClose : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetPhotometryLevel(char** hCamera, long meteringMode, long PhotometryLevel) {
    DEBUG_LOG_PRINTF("--> SetPhotometryLevel(meteringMode=%ld, PhotometryLevel=%ld)", meteringMode, PhotometryLevel);
    long r = Guard([&] {
        // The metering mode picks which property is written. Modes 1, 3 and 4 have one; with
        // another mode, such as 2, the command returns SDKErr_INVALIDPARAM before it writes to the
        // camera. The output pointer is null because a set does not use it.
        CCameraCommandPhotometryLevel command(CCameraCommandPhotometryLevel::API_SET, hCamera, meteringMode,
                                              PhotometryLevel, nullptr);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetPhotometryLevel() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetPhotometryLevel(char** hCamera, long meteringMode, long* pPhotometryLevel) {
    DEBUG_LOG_PRINTF("--> GetPhotometryLevel(meteringMode=%ld, pPhotometryLevel=0x%08x)", meteringMode,
                     TracePtr(pPhotometryLevel));
    long r = Guard([&] {
        // The 0 fills the level slot, which a get does not read. A null pPhotometryLevel makes the
        // command's CheckParameter return SDKErr_NULLPOINTER.
        CCameraCommandPhotometryLevel command(CCameraCommandPhotometryLevel::API_GET, hCamera, meteringMode, 0,
                                              pPhotometryLevel);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetPhotometryLevel() return %ld, *pPhotometryLevel = %ld\n", r,
                     pPhotometryLevel ? *pPhotometryLevel : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetSensitivityFineTune(char** hCamera, long lGainLo, long lGainHi) {
    DEBUG_LOG_PRINTF("--> SetSensitivityFineTune(lGainLo=%ld, lGainHi=%ld)", lGainLo, lGainHi);
    long r = Guard([&] {
        // One call covers two camera properties, written one after the other, low part first.
        CCameraCommandSensitivityFineTune command(CCameraCommandSensitivityFineTune::API_SET, hCamera, lGainLo,
                                                  lGainHi, nullptr, nullptr);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetSensitivityFineTune() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetSensitivityFineTune(char** hCamera, long* plGainLo, long* plGainHi) {
    DEBUG_LOG_PRINTF("--> GetSensitivityFineTune(plGainLo=0x%08x, plGainHi=0x%08x)", TracePtr(plGainLo),
                     TracePtr(plGainHi));
    long r = Guard([&] {
        // The command needs both pointers: if either is null, its CheckParameter returns
        // SDKErr_NULLPOINTER, so a caller cannot ask for one half alone.
        CCameraCommandSensitivityFineTune command(CCameraCommandSensitivityFineTune::API_GET, hCamera, 0, 0,
                                                  plGainLo, plGainHi);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetSensitivityFineTune() return %ld, *plGainLo = %ld, *plGainHi = %ld\n", r,
                     plGainLo ? *plGainLo : 0L, plGainHi ? *plGainHi : 0L);
    return r;
}

KVSDK_EXPORT long SDK_CapSensitivityFineTune(char** hCamera, long* plGainLo_Min, long* plGainHi_Min,
                                             long* plGainLo_Max, long* plGainHi_Max) {
    DEBUG_LOG_PRINTF("--> CapSensitivityFineTune(plGainLo_Min=0x%08x, plGainHi_Min=0x%08x, plGainLo_Max=0x%08x, "
                     "plGainHi_Max=0x%08x)",
                     TracePtr(plGainLo_Min), TracePtr(plGainHi_Min), TracePtr(plGainLo_Max), TracePtr(plGainHi_Max));
    // The return type is spelled out because the branches return different types, among them a
    // long and the int literal 0, and a lambda without it would not compile.
    long r = Guard([&]() -> long {
        // All four pointers are checked before the first query, since the results are stored
        // without further tests. The CCommonAPI object exists just to give Refuse the API code and
        // the handle that belong to this refusal.
        if (!plGainLo_Min || !plGainHi_Min || !plGainLo_Max || !plGainHi_Max) {
            CCommonAPI refused(CCameraCommandSensitivityFineTune::API_CAP, hCamera);
            return Refuse(refused, SDKErr_NULLPOINTER);
        }
        // Each range is read as two numbers, the minimum in slot 0 and the maximum in slot 1, and
        // count announces that the local arrays have two slots.
        long count = 2;
        long lo[2] = {}, hi[2] = {};
        CParamForGetCapsInt loCaps(CCameraCommandSensitivityFineTune::API_CAP, hCamera,
                                   NsCamera::Kpcsh_SensitivityFineTuneLo, KPL_PTP_DATA_TYPE_UINT16);
        loCaps.GetApiCapsBuffer(lo, &count);
        if (long res = RunCaps(hCamera, loCaps)) return res;
        CParamForGetCapsInt hiCaps(CCameraCommandSensitivityFineTune::API_CAP, hCamera,
                                   NsCamera::Kpcsh_SensitivityFineTuneHi, KPL_PTP_DATA_TYPE_UINT16);
        hiCaps.GetApiCapsBuffer(hi, &count);
        // The caller's variables are filled after this point, once both queries have succeeded. A
        // failure in either one leaves all four as they were. Note the signature's order, both
        // minimums before both maximums, when matching arguments.
        if (long res = RunCaps(hCamera, hiCaps)) return res;
        *plGainLo_Min = lo[0];
        *plGainLo_Max = lo[1];
        *plGainHi_Min = hi[0];
        *plGainHi_Max = hi[1];
        return 0;
    });
    DEBUG_LOG_PRINTF("<-- CapSensitivityFineTune() return %ld\n", r);
    return r;
}
