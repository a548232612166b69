// The focus exports.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "view/Focus.h"

using namespace NsSDK;
using namespace kvview;
using kvsdk::TracePtr;

// Shorthand for the data types in the table below, also used by the handwritten exports further
// down.
#define U16 KPL_PTP_DATA_TYPE_UINT16
#define I16 KPL_PTP_DATA_TYPE_INT16

// Each row gives a name, an API code, a property code and a data type. The rows of one setting
// share the property code and the type but have different API codes, which follow no regular
// pattern, so copy them with care. Focus position is the one signed setting here.
KVVIEW_CAP(CapFocusMode, 0x2209, 0x500A, U16)
KVVIEW_SET(SetFocusMode, 0x2201, 0x500A, U16)
KVVIEW_GET(GetFocusMode, 0x2202, 0x500A, U16)
KVVIEW_CAP(CapAFStatus, 0x2236, 0xD209, U16)
KVVIEW_GET(GetAFStatus, 0x220A, 0xD209, U16)
KVVIEW_CAP(CapMovieAFMode, 0x220C, 0xD229, U16)
KVVIEW_SET(SetMovieAFMode, 0x220D, 0xD229, U16)
KVVIEW_GET(GetMovieAFMode, 0x220E, 0xD229, U16)
KVVIEW_SET_PLAIN(SetFocusPos, 0x2207, 0xD171, I16)
KVVIEW_GET(GetFocusPos, 0x2208, 0xD171, I16)
KVVIEW_GET(GetZoomPosition, 0x2210, 0xD170, U16)
KVVIEW_SET_PLAIN(SetFocusLength, 0x2211, 0xD17D, U16)
KVVIEW_GET(GetFocusLength, 0x2212, 0xD17D, U16)
KVVIEW_CAP(CapInstantAFMode, 0x2238, 0xD34A, U16)
KVVIEW_SET(SetInstantAFMode, 0x2219, 0xD34A, U16)
KVVIEW_GET(GetInstantAFMode, 0x2220, 0xD34A, U16)
KVVIEW_CAP(CapPreAFMode, 0x2239, 0xD34B, U16)
KVVIEW_SET(SetPreAFMode, 0x2221, 0xD34B, U16)
KVVIEW_GET(GetPreAFMode, 0x2222, 0xD34B, U16)
KVVIEW_CAP(CapAFIlluminator, 0x223A, 0xD112, U16)
KVVIEW_SET(SetAFIlluminator, 0x2223, 0xD112, U16)
KVVIEW_GET(GetAFIlluminator, 0x2224, 0xD112, U16)
KVVIEW_CAP(CapLensISSwitch, 0x2260, 0xD346, U16)
KVVIEW_SET(SetLensISSwitch, 0x2225, 0xD346, U16)
KVVIEW_GET(GetLensISSwitch, 0x2226, 0xD346, U16)
KVVIEW_CAP(CapISMode, 0x223B, 0xD351, U16)
KVVIEW_SET(SetISMode, 0x2227, 0xD351, U16)
KVVIEW_GET(GetISMode, 0x2228, 0xD351, U16)
KVVIEW_CAP(CapQDXMode, 0x223C, 0xD34D, U16)
KVVIEW_SET(SetQDXMode, 0x2229, 0xD34D, U16)
KVVIEW_GET(GetQDXMode, 0x2230, 0xD34D, U16)
KVVIEW_CAP(CapFocusLimiter, 0x2252, 0xD390, U16)
KVVIEW_SET(SetFocusLimiter, 0x2253, 0xD390, U16)
KVVIEW_GET(GetFocusLimiter, 0x2254, 0xD390, U16)
KVVIEW_CAP(CapEyeAFMode, 0x223D, 0xD024, U16)
KVVIEW_SET(SetEyeAFMode, 0x2255, 0xD024, U16)
KVVIEW_GET(GetEyeAFMode, 0x2256, 0xD024, U16)
KVVIEW_CAP(CapFocusPoints, 0x223E, 0xD025, U16)
KVVIEW_SET(SetFocusPoints, 0x2257, 0xD025, U16)
KVVIEW_GET(GetFocusPoints, 0x2258, 0xD025, U16)
KVVIEW_CAP(CapMFAssistMode, 0x223F, 0xD026, U16)
KVVIEW_SET(SetMFAssistMode, 0x2261, 0xD026, U16)
KVVIEW_GET(GetMFAssistMode, 0x2262, 0xD026, U16)
KVVIEW_CAP(CapFocusCheckMode, 0x2240, 0xD35E, U16)
KVVIEW_SET(SetFocusCheckMode, 0x2263, 0xD35E, U16)
KVVIEW_GET(GetFocusCheckMode, 0x2264, 0xD35E, U16)
KVVIEW_CAP(CapInterlockAEAFArea, 0x2241, 0xD027, U16)
KVVIEW_SET(SetInterlockAEAFArea, 0x2265, 0xD027, U16)
KVVIEW_GET(GetInterlockAEAFArea, 0x2266, 0xD027, U16)
KVVIEW_CAP(CapFocusLimiterMode, 0x2244, 0xD228, U16)
KVVIEW_SET(SetFocusLimiterMode, 0x226D, 0xD228, U16)
KVVIEW_GET(GetFocusLimiterMode, 0x226E, 0xD228, U16)

namespace {
// Selector arguments are taken as unsigned, so negative values are refused too.
bool AngleOk(long v) { return static_cast<unsigned long>(v) <= 4; }
// 0 doubles as the mark for an unknown focus mode, and the callers refuse the call when they see
// it. Mode 1 gives 0xD10B, mode 2 gives 0xD10A, and 0 or 3 give 0.
uint16_t PriorityProp(long focusMode) { return focusMode == 1 ? 0xD10B : focusMode == 2 ? 0xD10A : 0; }
}  // namespace

// ---------------------------------------------------------------- AF mode by angle

KVSDK_EXPORT long SDK_CapAFMode(char** hCamera, long lAngle, long* plNum, long* plValues) {
    DEBUG_LOG_PRINTF("--> CapAFMode(lAngle=%ld, plNum=0x%08x)", lAngle, TracePtr(plNum));
    long r = Guard([&] {
        // The check has to come before the lookup, because lAngle indexes a table of five. A value
        // of -1 turns into a huge unsigned number and is refused as well.
        if (!AngleOk(lAngle)) return Refuse(0x2234, hCamera, SDKErr_INVALIDPARAM);
        // The angle picks the property while the API code stays the same: angle 0 uses 0x501C and
        // angle 2 uses 0xD02B.
        return RunCapsInt(0x2234, hCamera, prop::AFModeByAngle[lAngle], U16, plNum, plValues);
    });
    DEBUG_LOG_PRINTF("<-- CapAFMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetAFMode(char** hCamera, long lAngle, long afMode) {
    DEBUG_LOG_PRINTF("--> SetAFMode(lAngle=%ld, afMode=%ld)", lAngle, afMode);
    long r = Guard([&] {
        // The write uses the same table as the query and the read, so one angle means the same
        // property in the three calls.
        if (!AngleOk(lAngle)) return Refuse(0x2203, hCamera, SDKErr_INVALIDPARAM);
        return RunSetInt(0x2203, hCamera, prop::AFModeByAngle[lAngle], U16, afMode);
    });
    DEBUG_LOG_PRINTF("<-- SetAFMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetAFMode(char** hCamera, long lAngle, long* pAfMode) {
    DEBUG_LOG_PRINTF("--> GetAFMode(lAngle=%ld, pAfMode=0x%08x)", lAngle, TracePtr(pAfMode));
    long r = Guard([&] {
        if (!AngleOk(lAngle)) return Refuse(0x2204, hCamera, SDKErr_INVALIDPARAM);
        return RunGetInt(0x2204, hCamera, prop::AFModeByAngle[lAngle], U16, pAfMode);
    });
    // The trace shows the value after the call and reads through the pointer only if it is not
    // null; on failure the number shown need not come from the camera.
    DEBUG_LOG_PRINTF("<-- GetAFMode() return %ld, *pAfMode = %ld\n", r, pAfMode ? *pAfMode : 0L);
    return r;
}

// ---------------------------------------------------------------- shutter priority

KVSDK_EXPORT long SDK_CapShutterPriorityMode(char** hCamera, long nFocusMode, long* plNum, long* plValues) {
    DEBUG_LOG_PRINTF("--> CapShutterPriorityMode(nFocusMode=%ld)", nFocusMode);
    long r = Guard([&] {
        // The mode is checked before anything is asked of the camera, since a result of 0 is no
        // property to query.
        if (!PriorityProp(nFocusMode)) return Refuse(0x2237, hCamera, SDKErr_INVALIDPARAM);
        return RunCapsInt(0x2237, hCamera, PriorityProp(nFocusMode), U16, plNum, plValues);
    });
    DEBUG_LOG_PRINTF("<-- CapShutterPriorityMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetShutterPriorityMode(char** hCamera, long nFocusMode, long priority) {
    DEBUG_LOG_PRINTF("--> SetShutterPriorityMode(nFocusMode=%ld, priority=%ld)", nFocusMode, priority);
    long r = Guard([&] {
        // Here nFocusMode chooses where the value is written and is not itself sent; priority is
        // the value.
        if (!PriorityProp(nFocusMode)) return Refuse(0x2217, hCamera, SDKErr_INVALIDPARAM);
        return RunSetInt(0x2217, hCamera, PriorityProp(nFocusMode), U16, priority);
    });
    DEBUG_LOG_PRINTF("<-- SetShutterPriorityMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetShutterPriorityMode(char** hCamera, long nFocusMode, long* pPriority) {
    DEBUG_LOG_PRINTF("--> GetShutterPriorityMode(nFocusMode=%ld, pPriority=0x%08x)", nFocusMode, TracePtr(pPriority));
    long r = Guard([&] {
        // An unknown focus mode ends here, before the read, so *pPriority is not written by this
        // call's read path.
        if (!PriorityProp(nFocusMode)) return Refuse(0x2218, hCamera, SDKErr_INVALIDPARAM);
        return RunGetInt(0x2218, hCamera, PriorityProp(nFocusMode), U16, pPriority);
    });
    DEBUG_LOG_PRINTF("<-- GetShutterPriorityMode() return %ld\n", r);
    return r;
}

// ---------------------------------------------------------------- focus area

KVSDK_EXPORT long SDK_SetFocusArea(char** hCamera, long nDir, SDK_FocusArea* pFocusArea) {
    DEBUG_LOG_PRINTF("--> SetFocusArea(nDir=%ld, pFocusArea=0x%08x)", nDir, TracePtr(pFocusArea));
    long r = Guard([&] {
        if (!AngleOk(nDir)) return Refuse(0x2205, hCamera, SDKErr_INVALIDPARAM);
        // The area goes out as one string, so x, y and size reach the camera in a single property
        // write, unlike the movie focus area below.
        CCameraParamAFArea param(0x2205, hCamera, prop::FocusAreaByDir[nDir]);
        // No null test is needed at this point: SetFunc_BeforeSetParam refuses a null area with
        // SDKErr_INVALIDPARAM.
        param.SetApiParam(pFocusArea);
        return RunSet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- SetFocusArea() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetFocusArea(char** hCamera, long nDir, SDK_FocusArea* pFocusArea) {
    DEBUG_LOG_PRINTF("--> GetFocusArea(nDir=%ld, pFocusArea=0x%08x)", nDir, TracePtr(pFocusArea));
    long r = Guard([&] {
        if (!AngleOk(nDir)) return Refuse(0x2206, hCamera, SDKErr_INVALIDPARAM);
        CCameraParamAFArea param(0x2206, hCamera, prop::FocusAreaByDir[nDir]);
        // A null area is refused later by GetFunc_BeforeGetParam, with SDKErr_NULLPOINTER. That
        // method also zeroes the area, so a read that fails after it returns zeros.
        param.GetApiParam(pFocusArea);
        return RunGet(hCamera, param);
    });
    DEBUG_LOG_PRINTF("<-- GetFocusArea() return %ld\n", r);
    return r;
}

namespace {
// The first three comma-separated numbers of an allowed-value string; false when one is missing.
bool AreaFromText(char* s, SDK_FocusArea* out) {
    // s must point to a whole slot of STRING_SIZE bytes, since its last byte is overwritten to
    // make sure the text ends inside the slot.
    s[CParamForGetCapsStr::STRING_SIZE - 1] = '\0';
    long v[3];
    const char* p = s;
    for (int i = 0; i < 3; ++i) {
        // p becomes null once no comma follows. "10,20" reads 10 and 20 and fails on the third
        // round, while "10,20," passes with a size of 0, because atol gives 0 for empty text. The
        // output is written only after three rounds.
        if (!p) return false;
        v[i] = std::atol(p);
        const char* comma = std::strchr(p, ',');
        p = comma ? comma + 1 : nullptr;
    }
    out->x = v[0];
    out->y = v[1];
    out->size = v[2];
    return true;
}
}  // namespace

KVSDK_EXPORT long SDK_CapFocusArea(char** hCamera, long nDir, SDK_FocusArea* pFocusAreaMin,
                                   SDK_FocusArea* pFocusAreaMax) {
    DEBUG_LOG_PRINTF("--> CapFocusArea(nDir=%ld)", nDir);
    long r = Guard([&] {
        // The pointers are tested before the direction, so a call with both wrong reports
        // SDKErr_NULLPOINTER.
        if (!pFocusAreaMin || !pFocusAreaMax) return Refuse(0x2235, hCamera, SDKErr_NULLPOINTER);
        if (!AngleOk(nDir)) return Refuse(0x2235, hCamera, SDKErr_INVALIDPARAM);
        // One zeroed block receives the strings in slots of STRING_SIZE bytes: the minimum in the
        // first, the maximum in the second. Because of the zeros, a slot that was not filled reads
        // as empty text and is refused for its missing commas.
        std::unique_ptr<char[]> block(new char[CParamForGetCapsStr::BUFFER_SIZE]());
        char* blocks[1] = {block.get()};
        long count = 2;
        // The string query runs under API code 0x2180, while the refusals made directly in this
        // function use 0x2235.
        CParamForGetCapsStr param(0x2180, hCamera, prop::FocusAreaByDir[nDir]);
        param.GetApiCapsBuffer(blocks, &count);
        if (long result = RunCaps(hCamera, param)) return result;
        // Both strings are parsed into locals first, so the caller's two areas are either both
        // replaced or both left alone.
        SDK_FocusArea min{}, max{};
        if (!AreaFromText(block.get(), &min) || !AreaFromText(block.get() + CParamForGetCapsStr::STRING_SIZE, &max))
            return Refuse(0x2235, hCamera, SDKErr_INVALIDPARAM);
        *pFocusAreaMin = min;
        *pFocusAreaMax = max;
        return 0L;
    });
    DEBUG_LOG_PRINTF("<-- CapFocusArea() return %ld\n", r);
    return r;
}

// ---------------------------------------------------------------- movie focus area

namespace {
// Goes with prop::MovieFocusArea index by index: x and y are signed, size is unsigned. Changing
// the order of one table means changing the other.
constexpr KPL_PTP_DATA_TYPE kMovieTypes[3] = {KPL_PTP_DATA_TYPE_INT16, KPL_PTP_DATA_TYPE_INT16,
                                              KPL_PTP_DATA_TYPE_UINT16};
}

KVSDK_EXPORT long SDK_SetMovieFocusArea(char** hCamera, long nDirection, SDK_FocusArea* pFocusArea) {
    DEBUG_LOG_PRINTF("--> SetMovieFocusArea(nDirection=%ld, pFocusArea=0x%08x)", nDirection, TracePtr(pFocusArea));
    long r = Guard([&] {
        if (!pFocusArea) return Refuse(0x2214, hCamera, SDKErr_NULLPOINTER);
        // 1 is the single direction accepted by the three movie functions; 0 is refused too,
        // unlike in the still focus area calls.
        if (nDirection != 1) return Refuse(0x2214, hCamera, SDKErr_INVALIDPARAM);
        const int64_t v[3] = {pFocusArea->x, pFocusArea->y, pFocusArea->size};
        // Three separate writes, in the order x, y, size, stopping at the first error. If y is
        // refused, the new x has already been sent and is not taken back, so the camera may hold a
        // mix of old and new values.
        for (int i = 0; i < 3; ++i)
            if (long result = RunSetInt(0x2214, hCamera, prop::MovieFocusArea[i], kMovieTypes[i], static_cast<long>(v[i])))
                return result;
        return 0L;
    });
    DEBUG_LOG_PRINTF("<-- SetMovieFocusArea() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetMovieFocusArea(char** hCamera, long nDirection, SDK_FocusArea* pFocusArea) {
    DEBUG_LOG_PRINTF("--> GetMovieFocusArea(nDirection=%ld, pFocusArea=0x%08x)", nDirection, TracePtr(pFocusArea));
    long r = Guard([&] {
        if (!pFocusArea) return Refuse(0x2215, hCamera, SDKErr_NULLPOINTER);
        if (nDirection != 1) return Refuse(0x2215, hCamera, SDKErr_INVALIDPARAM);
        // The members are filled as the reads succeed. When the read of size fails, x and y
        // already hold new values, so the area should be used only if the result is 0.
        int64_t* cells[3] = {&pFocusArea->x, &pFocusArea->y, &pFocusArea->size};
        for (int i = 0; i < 3; ++i) {
            // RunGetInt gets a long to write to, and the members are int64_t, so the value passes
            // through a local of the right type.
            long v = 0;
            if (long result = RunGetInt(0x2215, hCamera, prop::MovieFocusArea[i], kMovieTypes[i], &v)) return result;
            *cells[i] = v;
        }
        return 0L;
    });
    DEBUG_LOG_PRINTF("<-- GetMovieFocusArea() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_CapMovieFocusArea(char** hCamera, long nDirection, SDK_FocusArea* pFocusArea_Min,
                                        SDK_FocusArea* pFocusArea_Max) {
    DEBUG_LOG_PRINTF("--> CapMovieFocusArea(nDirection=%ld)", nDirection);
    long r = Guard([&] {
        if (!pFocusArea_Min || !pFocusArea_Max) return Refuse(0x2213, hCamera, SDKErr_NULLPOINTER);
        if (nDirection != 1) return Refuse(0x2213, hCamera, SDKErr_INVALIDPARAM);
        // The room in each row of values, passed by address to the three queries in turn.
        long count = 2;
        // One row per property and one column per limit: column 0 goes to the minimum area and
        // column 1 to the maximum. If x allows -5 to 5, values[0] is {-5, 5} and these become the
        // two x members. The caller's areas are assigned only after the three queries succeed.
        long values[3][2] = {};
        for (int i = 0; i < 3; ++i)
            if (long result = RunCapsInt(0x2213, hCamera, prop::MovieFocusArea[i], kMovieTypes[i], &count, values[i]))
                return result;
        *pFocusArea_Min = {values[0][0], values[1][0], values[2][0]};
        *pFocusArea_Max = {values[0][1], values[1][1], values[2][1]};
        return 0L;
    });
    DEBUG_LOG_PRINTF("<-- CapMovieFocusArea() return %ld\n", r);
    return r;
}

// ---------------------------------------------------------------- focus position range

KVSDK_EXPORT long SDK_CapFocusPos(char** hCamera, long* plSizeFocusPosCap, QSDK_FocusPosCap* pFocusPosCap) {
    DEBUG_LOG_PRINTF("--> CapFocusPos(plSizeFocusPosCap=0x%08x, pFocusPosCap=0x%08x)", TracePtr(plSizeFocusPosCap),
                     TracePtr(pFocusPosCap));
    long r = Guard([&] {
        long* values = nullptr;
        // Without a struct this is a plain count request: values stays null and the caller's
        // number is passed on unchanged. With one, the header is filled in before the query, so
        // size and version are set even if the query fails.
        if (pFocusPosCap) {
            pFocusPosCap->size = sizeof(QSDK_FocusPosCap);
            pFocusPosCap->version = 0x10000;
            // The values are written as long over int64_t cells, which relies on long being 64
            // bits wide. A full struct of 64 bytes gives 64 / 8 - 2 = 6 cells, the two header
            // cells being left out.
            values = reinterpret_cast<long*>(pFocusPosCap->values);
            // The caller's byte count becomes a count of value cells.
            if (plSizeFocusPosCap) *plSizeFocusPosCap = *plSizeFocusPosCap / 8 - 2;
        }
        // The signed type must match the one used for setting and reading the focus position, or
        // negative positions would come back as large positive numbers.
        long result = RunCapsInt(0x2259, hCamera, prop::FocusPos, I16, plSizeFocusPosCap, values);
        // Whatever the result, the caller gets the struct's size in bytes, 64, in place of the
        // cell count used for the query. The number of values found is therefore not reported.
        if (plSizeFocusPosCap) *plSizeFocusPosCap = sizeof(QSDK_FocusPosCap);
        return result;
    });
    DEBUG_LOG_PRINTF("<-- CapFocusPos() return %ld\n", r);
    return r;
}

// ---------------------------------------------------------------- focus limiter

KVSDK_EXPORT long SDK_CapFocusLimiterPos(char** hCamera, long* plPosNum, long* plModeNum, long* plFocusLimitterPos,
                                         long* plMode) {
    DEBUG_LOG_PRINTF("--> CapFocusLimiterPos(plPosNum=0x%08x, plModeNum=0x%08x)", TracePtr(plPosNum),
                     TracePtr(plModeNum));
    long r = Guard([&] {
        CCameraCommandFocusLimiter command(0x2243, hCamera, prop::FocusLimiterPos);
        // The usual sequence is two calls: first with null arrays to learn the count, then with
        // arrays and both counts set to their capacity. If just one array is null, the call is
        // treated as a count request.
        command.GetCapsParam(plPosNum, plModeNum, plFocusLimitterPos, plMode);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- CapFocusLimiterPos() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetFocusLimiterPos(char** hCamera, long lFocusLimiterPos, long lMode) {
    DEBUG_LOG_PRINTF("--> SetFocusLimiterPos(lFocusLimiterPos=%ld, lMode=%ld)", lFocusLimiterPos, lMode);
    long r = Guard([&] {
        // Setting and listing use the same property, FocusLimiterPos; the API code tells the
        // command which of the two to do.
        CCameraCommandFocusLimiter command(0x226A, hCamera, prop::FocusLimiterPos);
        command.SetParam(lFocusLimiterPos, lMode);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetFocusLimiterPos() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetFocusLimiterIndicator(char** hCamera, _SDK_FOCUS_LIMITER_INDICATOR* pFocusLimiterIndicator) {
    DEBUG_LOG_PRINTF("--> GetFocusLimiterIndicator(pFocusLimiterIndicator=0x%08x)", TracePtr(pFocusLimiterIndicator));
    long r = Guard([&] {
        // The indicator has its own property, separate from the position. Its struct may be partly
        // filled when the call fails, and a null pointer is refused by CheckParameter.
        CCameraCommandFocusLimiter command(0x226B, hCamera, prop::FocusLimiterIndicator);
        command.GetParam(pFocusLimiterIndicator);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetFocusLimiterIndicator() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetFocusLimiterRange(char** hCamera, long* plNum, _SDK_FOCUS_LIMITER* pFocusLimiter) {
    DEBUG_LOG_PRINTF("--> GetFocusLimiterRange(plNum=0x%08x, pFocusLimiter=0x%08x)", TracePtr(plNum),
                     TracePtr(pFocusLimiter));
    long r = Guard([&] {
        // Takes no property code, because the command reads prop::FocusLimiterRange by itself.
        // Pass a null pFocusLimiter to learn the count; otherwise *plNum must hold the number of
        // entries the array can take, and a negative number counts as 0.
        CCameraCommandFocusLimiterRange command(0x226C, hCamera, plNum, pFocusLimiter);
        return RunCommand(hCamera, command);
    });
    // After a failure *plNum may still be the caller's own input, so the traced number means a
    // count only when the result is 0.
    DEBUG_LOG_PRINTF("<-- GetFocusLimiterRange() return %ld, *plNum = %ld\n", r, plNum ? *plNum : 0L);
    return r;
}
