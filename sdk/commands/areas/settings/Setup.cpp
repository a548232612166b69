// Set-up settings: clock, operations, function-lock categories, the texts the camera keeps,
// passwords, folder names and the folder list.
#include "kvcommon/folder_info.h"
#include <cstdio>

#include "settings/Run.h"
#include "settings/Settings.h"
#include "sdkframe/ModelConfig.h"

using namespace NsSDK;
using namespace kvsettings;

namespace {
constexpr KPL_PTP_DATA_TYPE U16 = KPL_PTP_DATA_TYPE_UINT16;

// ---------------------------------------------------------------- checked texts

enum class Chars { Any, CommentEx, Alnum, Digits };

// The character comes in unsigned so that bytes from 0x80 up compare above the ranges below; only
// Any lets them through.
bool Allowed(Chars set, unsigned char c) {
    switch (set) {
    case Chars::Any: return true;
    case Chars::Digits: return c >= '0' && c <= '9';
    case Chars::Alnum: return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    case Chars::CommentEx:
        // Of the printable ASCII characters this leaves out the backslash, caret, backquote,
        // vertical bar and tilde. Control characters and bytes above 0x7D are refused too.
        return (c >= 0x20 && c <= 0x5B) || c == 0x5D || c == 0x5F || (c >= 0x61 && c <= 0x7B) || c == 0x7D;
    }
    // Reached only with a value outside the enumeration, for which no character is allowed.
    return false;
}

// A text writer with a length limit and a character set; a null text is the empty text.
class CheckedStrWriter : public CParamForSetStr {
public:
    // CParam is a virtual base, so the most derived class initialises it; a class derived from
    // this one must name CParam in its own initialiser list as well. With exact set, maxLen is the
    // required length rather than the upper limit.
    CheckedStrWriter(int apiCode, char** hCamera, uint16_t prop, size_t maxLen, Chars set, bool exact = false)
        : CParam(apiCode, hCamera, prop, KPL_PTP_DATA_TYPE_STR), CParamForSetStr(apiCode, hCamera, prop),
          m_max(maxLen), m_set(set), m_exact(exact) {}
    SDKErr SetFunc_BeforeSetParam() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        if (!m_pValue) m_pValue = "";
        // Counting stops one past the limit, which is enough to tell a text that is too long
        // without reading further. With a limit of 4, a text of nine characters measures 5 and is
        // refused.
        const size_t n = strnlen(m_pValue, m_max + 1);
        // An exact writer refuses shorter texts too, and with them the empty text that stands in
        // for null.
        if (n > m_max || (m_exact && n != m_max)) return SDKErr_INVALIDPARAM;
        for (size_t i = 0; i < n; ++i)
            if (!Allowed(m_set, static_cast<unsigned char>(m_pValue[i]))) return SDKErr_INVALIDPARAM;
        return 0;
    }

private:
    // Counted in characters, without the terminator.
    size_t m_max;
    Chars m_set;
    bool m_exact;
};

// Length and character checks are not made here but in the writer's SetFunc_BeforeSetParam, so a
// text that breaks them comes back as the result of API_SetParamFunc.
long SetText(int apiCode, char** hCamera, uint16_t prop, const char* text, size_t maxLen, Chars set) {
    CheckedStrWriter param(apiCode, hCamera, prop, maxLen, set);
    param.SetApiParam(text);
    CSDKAPI* instance = Instance(hCamera);
    if (!instance) return NoInstance(hCamera, apiCode);
    return instance->API_SetParamFunc(param);
}

// The receive size counts the terminator, so callers pass the longest text plus one, such as 255
// for a comment of 254 characters. The caller's buffer must have at least that many bytes.
long GetText(int apiCode, char** hCamera, uint16_t prop, char* out, int receiveSize) {
    CParamForGetStr param(apiCode, hCamera, prop);
    param.GetApiParam(out, receiveSize);
    CSDKAPI* instance = Instance(hCamera);
    if (!instance) return NoInstance(hCamera, apiCode);
    return instance->API_GetParamFunc(param);
}
}  // namespace

// The name must be a string literal, because it is joined to its neighbours by literal
// concatenation. The second macro prints with %ld and so needs a long result.
#define KV_TRACE_IN(name) DEBUG_LOG_PRINTF("--> " name "()")
#define KV_TRACE_OUT(name, r) DEBUG_LOG_PRINTF("<-- " name "() return %ld\n", r)

// ---------------------------------------------------------------- date and time

namespace {
// Sends the clock as one text built from six numbers, in the order year, month, day, hour, minute,
// second.
class CCameraParamDateTimeWriter : public CParamForSetStr {
public:
    CCameraParamDateTimeWriter(char** hCamera, const long v[6])
        : CParam(0x4001, hCamera, 0x5011, KPL_PTP_DATA_TYPE_STR), CParamForSetStr(0x4001, hCamera, 0x5011) {
        // The array parameter is really a pointer, so the size is taken from the member and the
        // caller must supply six values.
        std::memcpy(m_v, v, sizeof m_v);
    }
    SDKErr SetFunc_BeforeSetParam() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        std::memset(m_szText, 0, sizeof m_szText);
        // The widths are minimums: 2024, 3, 5, 9, 7, 2 becomes 20240305T090702, which is 15
        // characters, while a number wider than its field makes the text longer.
        int n = std::snprintf(m_szText, sizeof m_szText, "%04ld%02ld%02ldT%02ld%02ld%02ld", m_v[0], m_v[1], m_v[2],
                              m_v[3], m_v[4], m_v[5]);
        // Zero padding already gives at least 15 characters, so this refuses the longer texts: a
        // year of 12345 yields 16. A negative count means that formatting failed.
        if (n < 0 || n > 15) return SDKErr_INVALIDPARAM;
        // The value points into this object's own buffer, so the writer has to live until the send
        // is over.
        m_pValue = m_szText;
        return 0;
    }

private:
    long m_v[6];
    char m_szText[256];
};
}  // namespace

// Passes no place for a pending value and reads the clock text through DirectGetStr instead. The
// six slots are filled in the order year to second.
SDKErr CCameraParamDateTime::DevPropToApiParam(char** hCamera, PendingList& list, SDK_PROPERTY& out) {
    TakeLast(list, 0x5011, nullptr);
    // Room for the 15 characters of the clock text and its terminator.
    char text[16] = {};
    if (SDKErr err = DirectGetStr(0x4002, hCamera, 0x5011, text, sizeof text)) return err;
    long v[6] = {};
    // A text that cannot be parsed is reported as six zeros, not as an error; the clearing also
    // removes anything the parser may have stored before it gave up.
    if (!ConvertDateTimeStrToInt(text, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])) std::memset(v, 0, sizeof v);
    for (int i = 0; i < 6; ++i) SetPropertySlot(out, i, v[i]);
    return 0;
}

KVSDK_EXPORT long SDK_SetDateTime(char** hCamera, long year, long month, long day, long hour, long minute,
                                  long second) {
    DEBUG_LOG_PRINTF("--> SetDateTime(%ld, %ld, %ld, %ld, %ld, %ld)", year, month, day, hour, minute, second);
    long r = Guard([&]() -> long {
        const long v[6] = {year, month, day, hour, minute, second};
        // The writer copies the six values, and its text is built only when SetFunc_BeforeSetParam
        // runs, so numbers that do not fit are refused there.
        CCameraParamDateTimeWriter param(hCamera, v);
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x4001);
        return instance->API_SetParamFunc(param);
    });
    KV_TRACE_OUT("SetDateTime", r);
    return r;
}

KVSDK_EXPORT long SDK_GetDateTime(char** hCamera, long* pYear, long* pMonth, long* pDay, long* pHour, long* pMinute,
                                  long* pSecond) {
    KV_TRACE_IN("GetDateTime");
    long r = Guard([&]() -> long {
        // All six pointers are required, and they are checked before the camera is asked.
        if (!pYear || !pMonth || !pDay || !pHour || !pMinute || !pSecond)
            return Refuse(0x4002, hCamera, SDKErr_NULLPOINTER);
        char text[16] = {};
        if (long e = GetText(0x4002, hCamera, 0x5011, text, sizeof text)) return e;
        // Unlike the changed-property converter above, which falls back to zeros, the export
        // answers an unreadable clock text with an error.
        if (!ConvertDateTimeStrToInt(text, pYear, pMonth, pDay, pHour, pMinute, pSecond))
            return Refuse(0x4002, hCamera, SDKErr_INTERNAL);
        return 0;
    });
    KV_TRACE_OUT("GetDateTime", r);
    return r;
}

// ---------------------------------------------------------------- time difference

namespace {
// One command serves both directions, chosen by the API code: 0x4007 writes the stored numbers,
// 0x4008 reads into the pointers. Hours and minutes are two separate camera properties, so each
// call makes two accesses.
class CCameraCommandTimeDifferenceCmd : public CCommand {
public:
    CCameraCommandTimeDifferenceCmd(int apiCode, char** hCamera, long h, long m, long* ph, long* pm)
        : CCommand(apiCode, hCamera), m_h(h), m_m(m), m_ph(ph), m_pm(pm) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        // Only the reading code needs the pointers; the setter passes null for both.
        return m_iApiCode == 0x4008 && (!m_ph || !m_pm) ? SDKErr_NULLPOINTER : 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
        if (!hd) return SDKErr_INVALIDHANDLE;
        if (m_iApiCode == 0x4007) {
            // Hours travel as a signed 16-bit value, so a difference such as -5 can be sent. The
            // property list is updated only after the camera has accepted the write, which keeps
            // it from showing a value that was refused.
            if (SDKErr err = SetDevicePropInt(0xD158, KPL_PTP_DATA_TYPE_INT16, m_h)) return err;
            hd->PropList().ModifyPropData(0xD158, static_cast<int32_t>(m_h), 0);
            // If this second write fails, the hours written above stay in force, in the camera and
            // in the property list.
            if (SDKErr err = SetDevicePropInt(0xD159, U16, m_m)) return err;
            hd->PropList().ModifyPropData(0xD159, static_cast<int32_t>(m_m), 0);
            return 0;
        }
        if (m_iApiCode == 0x4008) {
            // A failed read of the hours ends the command before the minutes are touched.
            if (SDKErr err = GetDevicePropInt(0xD158, KPL_PTP_DATA_TYPE_INT16, m_ph)) return err;
            return GetDevicePropInt(0xD159, U16, m_pm);
        }
        return SDKErr_INTERNAL;
    }

private:
    long m_h, m_m;
    long *m_ph, *m_pm;
};

// Takes from the list's end every entry of the codes until each code has been met; a code not
// met is read from the camera.
SDKErr GatherFromEnd(char** hCamera, PendingList& list, const uint16_t* codes, const KPL_PTP_DATA_TYPE* types, int n,
                     int apiCode, SDK_PROPERTY& out) {
    // These arrays hold three entries, so n must not be greater than 3. The callers pass 2 and
    // LOCK_CATEGORIES.
    bool met[3] = {};
    long values[3] = {};
    int left = n;
    // Going backwards keeps the indexes still to be visited valid when an entry is deleted. The
    // walk ends early once left reaches 0, so entries nearer the front stay in the list for a
    // later call.
    for (size_t i = list.size(); i-- > 0 && left > 0;) {
        for (int k = 0; k < n; ++k) {
            if (list[i].propCode != codes[k]) continue;
            values[k] = list[i].value;
            if (!met[k]) --left;
            met[k] = true;
            CCameraPropertyList::DeletePropData(list, i);
            break;
        }
    }
    // Slots follow the order of codes, not the order in which entries were found. If only the
    // second of two codes was pending, slot 0 comes from the camera and slot 1 from the list.
    for (int k = 0; k < n; ++k) {
        if (!met[k])
            if (SDKErr err = DirectGetInt(apiCode, hCamera, codes[k], types[k], &values[k])) return err;
        SetPropertySlot(out, k, values[k]);
    }
    return 0;
}
}  // namespace

SDKErr CCameraCommandTimeDifference::DevPropToApiParam(char** hCamera, PendingList& list, SDK_PROPERTY& out) {
    // This order decides the slots: hours in slot 0, minutes in slot 1. The types below must be
    // kept in step, since both arrays share one index.
    static const uint16_t codes[2] = {0xD158, 0xD159};
    static const KPL_PTP_DATA_TYPE types[2] = {KPL_PTP_DATA_TYPE_INT16, U16};
    return GatherFromEnd(hCamera, list, codes, types, 2, 0x4008, out);
}

KVSDK_EXPORT long SDK_SetTimeDifference(char** hCamera, long timeDiffHour, long timeDiffMinute) {
    DEBUG_LOG_PRINTF("--> SetTimeDifference(timeDiffHour=%ld, timeDiffMinute=%ld)", timeDiffHour, timeDiffMinute);
    long r = Guard([&] {
        // The two null pointers are harmless here because CheckParameter asks for them only with
        // 0x4008.
        CCameraCommandTimeDifferenceCmd command(0x4007, hCamera, timeDiffHour, timeDiffMinute, nullptr, nullptr);
        return RunCommand(hCamera, 0x4007, command);
    });
    KV_TRACE_OUT("SetTimeDifference", r);
    return r;
}

KVSDK_EXPORT long SDK_GetTimeDifference(char** hCamera, long* pTimeDiffHour, long* pTimeDiffMinute) {
    KV_TRACE_IN("GetTimeDifference");
    long r = Guard([&] {
        CCameraCommandTimeDifferenceCmd command(0x4008, hCamera, 0, 0, pTimeDiffHour, pTimeDiffMinute);
        return RunCommand(hCamera, 0x4008, command);
    });
    KV_TRACE_OUT("GetTimeDifference", r);
    return r;
}

// ---------------------------------------------------------------- operations

KVSDK_EXPORT long SDK_CapResetSetting(char** hCamera, long* plNum, long* plCategory) {
    KV_TRACE_IN("CapResetSetting");
    long r = Guard([&]() -> long {
        if (!plNum) return Refuse(0x4029, hCamera, SDKErr_NULLPOINTER);
        long values[50] = {};
        // On the way in n is the room of the local list; afterwards it is the number of values,
        // and the loop below still stops at 50.
        long n = 50;
        if (long e = RunCapsInt(0x4029, hCamera, 0xD17F, U16, &n, values)) return e;
        // With a list, the caller's count is its room, and a negative one counts as none. Without
        // a list the room is not used and matching values are only counted.
        const long room = plCategory ? std::max(0L, *plNum) : 0;
        long found = 0;
        for (long i = 0; i < n && i < 50; ++i) {
            // Only camera values 4 and 5 are reset kinds for the caller, given out as 1 and 2; the
            // rest are skipped. A camera list of 1, 3, 4, 5 gives 1, 2 and a count of 2.
            const long kind = values[i] == 4 ? 1 : values[i] == 5 ? 2 : 0;
            if (!kind) continue;
            if (plCategory) {
                // A full list ends the search, so the count handed back is the number stored. With
                // room for one, the example above gives 1 and a count of 1.
                if (found >= room) break;
                plCategory[found] = kind;
            }
            ++found;
        }
        *plNum = found;
        return 0;
    });
    KV_TRACE_OUT("CapResetSetting", r);
    return r;
}

KVSDK_EXPORT long SDK_ResetSetting(char** hCamera, long nWhich) {
    DEBUG_LOG_PRINTF("--> ResetSetting(nWhich=%ld)", nWhich);
    long r = Guard([&]() -> long {
        if (nWhich != 1 && nWhich != 2) return Refuse(0x4020, hCamera, SDKErr_INVALIDPARAM);
        // The reverse of the mapping in SDK_CapResetSetting: 1 is sent as 4 and 2 as 5. The two
        // functions must change together.
        return RunSetInt(0x4020, hCamera, 0xD17F, U16, nWhich == 1 ? 4 : 5);
    });
    KV_TRACE_OUT("ResetSetting", r);
    return r;
}

KVSDK_EXPORT long SDK_ResetFrameNumber(char** hCamera) {
    KV_TRACE_IN("ResetFrameNumber");
    // Uses the same property as the resets above, 0xD17F, where the value written selects the
    // operation; 3 is the one for this export.
    long r = Guard([&] { return RunSetInt(0x4060, hCamera, 0xD17F, U16, 3); });
    KV_TRACE_OUT("ResetFrameNumber", r);
    return r;
}

KVSDK_EXPORT long SDK_CleanSensor(char** hCamera) {
    KV_TRACE_IN("CleanSensor");
    // Again an operation selected by a write to 0xD17F, here with the value 1.
    long r = Guard([&] { return RunSetInt(0x4107, hCamera, 0xD17F, U16, 1); });
    KV_TRACE_OUT("CleanSensor", r);
    return r;
}

// ---------------------------------------------------------------- function-lock categories

namespace {
// The position in this table is the category index, shared by the set, get and capability calls
// and by the changed-property converter. Reordering it would swap the categories in all of them.
constexpr uint16_t kLockCodes[3] = {0xD36F, 0xD370, 0xD306};

// The build's categories: the first LOCK_CATEGORIES of kLockCodes; the allowed values only
// with all three.
class CCameraCommandFunctionLockCategoryCmd : public CCommand {
public:
    // Only the code and the handle are given here; the export then fills the array that belongs to
    // its code, and the others stay zero or null.
    CCameraCommandFunctionLockCategoryCmd(int apiCode, char** hCamera) : CCommand(apiCode, hCamera) {}
    long set[3] = {};
    long* get[3] = {};
    // Both input and output: the room of the matching capList on entry, the number of values on
    // return.
    long* capNum[3] = {};
    long* capList[3] = {};
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        // Entries beyond the build's categories are not looked at, so a build with two may leave
        // the third pointer null.
        const int n = kvsdk::model::LOCK_CATEGORIES;
        if (m_iApiCode == 0x4042) {
            for (int k = 0; k < n; ++k)
                if (!get[k]) return SDKErr_NULLPOINTER;
            // A separate loop, so that nothing is written until all the needed pointers have
            // passed. Clearing them means a read that fails later leaves zeros instead of stale
            // values.
            for (int k = 0; k < n; ++k) *get[k] = 0;
        }
        // The lists themselves may be null, which asks for the counts only; the counts are
        // required.
        if (m_iApiCode == 0x4078 && n == 3 && (!capNum[0] || !capNum[1] || !capNum[2])) return SDKErr_NULLPOINTER;
        return 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        const int n = kvsdk::model::LOCK_CATEGORIES;
        // Allowed values exist only with all three categories. This test also protects the loop
        // below, because CheckParameter does not check the count pointers in other builds.
        if (m_iApiCode == 0x4078 && n != 3) return SDKErr_INTERNAL;
        for (int k = 0; k < n; ++k) {
            SDKErr err = 0;
            if (m_iApiCode == 0x4041) {
                // Categories are written one by one, and the first error ends the loop, so those
                // already written stay changed.
                err = DirectSetInt(m_iApiCode, m_hCamera, kLockCodes[k], KPL_PTP_DATA_TYPE_UINT32, set[k], true);
            } else if (m_iApiCode == 0x4042) {
                err = DirectGetInt(m_iApiCode, m_hCamera, kLockCodes[k], KPL_PTP_DATA_TYPE_UINT32, get[k]);
            } else if (m_iApiCode == 0x4078) {
                std::vector<long> values;
                // Whatever error the query gives is reported as SDKErr_INTERNAL. Categories
                // handled before it have already been filled in for the caller.
                if (DirectCaps(m_iApiCode, m_hCamera, kLockCodes[k], KPL_PTP_DATA_TYPE_UINT32, values))
                    return SDKErr_INTERNAL;
                // The second listed value is taken as a mask of the allowed bits. With fewer than
                // two values the mask is 0, and the category ends up with a count of 0.
                CapsApiConvert(k, values.size() >= 2 ? static_cast<uint32_t>(values[1]) : 0);
            } else {
                return SDKErr_INTERNAL;
            }
            if (err) return err;
        }
        return 0;
    }

private:
    // Turns a mask into a list of single-bit values, lowest bit first. A mask of 0x0B gives 1, 2,
    // 8 and a count of 3; with a list that has room for two it gives 1, 2 and a count of 2.
    void CapsApiConvert(int k, uint32_t mask) {
        // The caller's count is the room of its list.
        const long room = capList[k] ? std::max(0L, *capNum[k]) : 0;
        long n = 0;
        for (int i = 0; i < 32; ++i) {
            // The shifted one is unsigned because bit 31 does not fit a signed int.
            if (!(mask & (1u << i))) continue;
            if (capList[k]) {
                // Stops before writing past the caller's list, so n is the number of values really
                // stored.
                if (n >= room) break;
                capList[k][n] = static_cast<long>(1UL << i);
            }
            ++n;
        }
        *capNum[k] = n;
    }
};
}  // namespace

SDKErr CCameraCommandFunctionLockCategory::DevPropToApiParam(char** hCamera, PendingList& list, SDK_PROPERTY& out) {
    static const KPL_PTP_DATA_TYPE types[3] = {KPL_PTP_DATA_TYPE_UINT32, KPL_PTP_DATA_TYPE_UINT32,
                                               KPL_PTP_DATA_TYPE_UINT32};
    // Limiting the gathering to LOCK_CATEGORIES keeps a build with fewer categories from asking
    // the camera for the others. Slots follow kLockCodes.
    return GatherFromEnd(hCamera, list, kLockCodes, types, kvsdk::model::LOCK_CATEGORIES, 0x4042, out);
}

namespace kvsettings {
long SetFunctionLockCategory(char** hCamera, long category1, long category2, long category3) {
    KV_TRACE_IN("SetFunctionLockCategory");
    long r = Guard([&] {
        CCameraCommandFunctionLockCategoryCmd command(0x4041, hCamera);
        // All three values are stored, but only the first LOCK_CATEGORIES are sent.
        command.set[0] = category1;
        command.set[1] = category2;
        command.set[2] = category3;
        return RunCommand(hCamera, 0x4041, command);
    });
    KV_TRACE_OUT("SetFunctionLockCategory", r);
    return r;
}

long GetFunctionLockCategory(char** hCamera, long* pCategory1, long* pCategory2, long* pCategory3) {
    KV_TRACE_IN("GetFunctionLockCategory");
    long r = Guard([&] {
        CCameraCommandFunctionLockCategoryCmd command(0x4042, hCamera);
        // Pointers are stored unchecked; CheckParameter refuses a null one among the build's
        // categories.
        command.get[0] = pCategory1;
        command.get[1] = pCategory2;
        command.get[2] = pCategory3;
        return RunCommand(hCamera, 0x4042, command);
    });
    KV_TRACE_OUT("GetFunctionLockCategory", r);
    return r;
}
}  // namespace kvsettings

KVSDK_EXPORT long SDK_CapFunctionLockCategory(char** hCamera, long* plCategory1Num, long* pulCategory1,
                                              long* plCategory2Num, long* pulCategory2, long* plCategory3Num,
                                              long* pulCategory3) {
    KV_TRACE_IN("CapFunctionLockCategory");
    long r = Guard([&] {
        CCameraCommandFunctionLockCategoryCmd command(0x4078, hCamera);
        command.capNum[0] = plCategory1Num;
        command.capNum[1] = plCategory2Num;
        command.capNum[2] = plCategory3Num;
        // A null list is allowed and asks for the count alone, so a caller can learn the size
        // first and then call again with a list and its room.
        command.capList[0] = pulCategory1;
        command.capList[1] = pulCategory2;
        command.capList[2] = pulCategory3;
        return RunCommand(hCamera, 0x4078, command);
    });
    KV_TRACE_OUT("CapFunctionLockCategory", r);
    return r;
}

// ---------------------------------------------------------------- comments, copyright, prefixes

SDKErr CCameraParamComment::DevPropToApiParam(char**, PendingList& list, SDK_PROPERTY& out) {
    // The text is not handed out: slot 0 is set to 0, and the caller has to fetch the comment with
    // SDK_GetComment.
    TakeLast(list, 0xD100, nullptr);
    SetPropertySlot(out, 0, 0);
    return 0;
}

SDKErr CCameraParamFilenamePrefix::DevPropToApiParam(char**, PendingList& list, SDK_PROPERTY& out) {
    // Takes just the entry nearest the end that belongs to either prefix. If both prefixes
    // changed, the other entry stays in the list for another call.
    for (size_t i = list.size(); i-- > 0;) {
        const uint16_t code = list[i].propCode;
        if (code != 0xD365 && code != 0xD366) continue;
        CCameraPropertyList::DeletePropData(list, i);
        // The slot says which prefix changed, not its text. The numbers match nWhich of
        // SDK_GetFilenamePrefix, so they can be passed on to it.
        SetPropertySlot(out, 0, code == 0xD365 ? 1 : 2);
        return 0;
    }
    // With neither code in the list the result is still success, and out is left as it came.
    return 0;
}

KVSDK_EXPORT long SDK_SetComment(char** hCamera, const char* pComment) {
    KV_TRACE_IN("SetComment");
    // Up to 254 bytes of any value; a null comment is sent as the empty text.
    long r = Guard([&] { return SetText(0x4043, hCamera, 0xD100, pComment, 254, Chars::Any); });
    KV_TRACE_OUT("SetComment", r);
    return r;
}
KVSDK_EXPORT long SDK_GetComment(char** hCamera, char* pComment) {
    KV_TRACE_IN("GetComment");
    long r = Guard([&] { return GetText(0x4044, hCamera, 0xD100, pComment, 255); });
    KV_TRACE_OUT("GetComment", r);
    return r;
}
KVSDK_EXPORT long SDK_SetCommentEx(char** hCamera, const char* pCommentEx) {
    KV_TRACE_IN("SetCommentEx");
    // Held to the CommentEx set and to 248 characters. One character outside the set refuses the
    // whole text; nothing is replaced or cut.
    long r = Guard([&] { return SetText(0x4903, hCamera, 0xD167, pCommentEx, 248, Chars::CommentEx); });
    KV_TRACE_OUT("SetCommentEx", r);
    return r;
}
KVSDK_EXPORT long SDK_GetCommentEx(char** hCamera, char* pCommentEx) {
    KV_TRACE_IN("GetCommentEx");
    // The 248 characters the setter allows plus the terminator, so the caller's buffer needs 249
    // bytes.
    long r = Guard([&] { return GetText(0x4904, hCamera, 0xD167, pCommentEx, 249); });
    KV_TRACE_OUT("GetCommentEx", r);
    return r;
}

namespace {
class CCameraCommandCopyright : public CCommand {
public:
    CCameraCommandCopyright(int apiCode, char** hCamera, const char* l1, const char* l2, char* o1, char* o2)
        : CCommand(apiCode, hCamera), m_l1(l1), m_l2(l2), m_o1(o1), m_o2(o2) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        if (m_iApiCode == 0x4045) {
            // A null text becomes the empty one, so passing null overwrites that text and does not
            // leave it as it was.
            if (!m_l1) m_l1 = "";
            if (!m_l2) m_l2 = "";
            // Both lengths are checked before either text is sent, so a second text that is too
            // long cannot leave the first one changed. Counting to 255 is enough to tell 254 from
            // more.
            if (strnlen(m_l1, 255) > 254 || strnlen(m_l2, 255) > 254) return SDKErr_INVALIDPARAM;
        }
        return 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        if (m_iApiCode == 0x4045) {
            // The first text stays written if the second write fails.
            if (SDKErr err = DirectSetStr(m_iApiCode, m_hCamera, 0xD215, m_l1)) return err;
            return DirectSetStr(m_iApiCode, m_hCamera, 0xD216, m_l2);
        }
        if (m_iApiCode == 0x4046) {
            // Each output buffer must have 255 bytes: 254 characters and the terminator.
            if (SDKErr err = DirectGetStr(m_iApiCode, m_hCamera, 0xD215, m_o1, 255)) return err;
            return DirectGetStr(m_iApiCode, m_hCamera, 0xD216, m_o2, 255);
        }
        return SDKErr_INTERNAL;
    }

private:
    const char *m_l1, *m_l2;
    char *m_o1, *m_o2;
};
}  // namespace

KVSDK_EXPORT long SDK_SetCopyright(char** hCamera, const char* pCopyright1, const char* pCopyright2) {
    KV_TRACE_IN("SetCopyright");
    long r = Guard([&] {
        CCameraCommandCopyright command(0x4045, hCamera, pCopyright1, pCopyright2, nullptr, nullptr);
        return RunCommand(hCamera, 0x4045, command);
    });
    KV_TRACE_OUT("SetCopyright", r);
    return r;
}
KVSDK_EXPORT long SDK_GetCopyright(char** hCamera, char* pCopyright1, char* pCopyright2) {
    KV_TRACE_IN("GetCopyright");
    long r = Guard([&] {
        CCameraCommandCopyright command(0x4046, hCamera, nullptr, nullptr, pCopyright1, pCopyright2);
        return RunCommand(hCamera, 0x4046, command);
    });
    KV_TRACE_OUT("GetCopyright", r);
    return r;
}

KVSDK_EXPORT long SDK_SetFilenamePrefix(char** hCamera, long nWhich, const char* pFilename) {
    DEBUG_LOG_PRINTF("--> SetFilenamePrefix(nWhich=%ld)", nWhich);
    long r = Guard([&]() -> long {
        if (nWhich != 1 && nWhich != 2) return Refuse(0x4047, hCamera, SDKErr_INVALIDPARAM);
        // Prefix 1 may have four characters and prefix 2 three, letters and digits only. Shorter
        // texts pass, and so does an empty or null one.
        return SetText(0x4047, hCamera, nWhich == 1 ? 0xD365 : 0xD366, pFilename, nWhich == 1 ? 4 : 3, Chars::Alnum);
    });
    KV_TRACE_OUT("SetFilenamePrefix", r);
    return r;
}
KVSDK_EXPORT long SDK_GetFilenamePrefix(char** hCamera, long nWhich, char* pFilename) {
    DEBUG_LOG_PRINTF("--> GetFilenamePrefix(nWhich=%ld)", nWhich);
    long r = Guard([&]() -> long {
        if (nWhich != 1 && nWhich != 2) return Refuse(0x4048, hCamera, SDKErr_INVALIDPARAM);
        // One size serves both prefixes, so the buffer needs 5 bytes even for the shorter second
        // prefix.
        return GetText(0x4048, hCamera, nWhich == 1 ? 0xD365 : 0xD366, pFilename, 5);
    });
    KV_TRACE_OUT("GetFilenamePrefix", r);
    return r;
}

// ---------------------------------------------------------------- passwords

namespace {
// Writes a password text; the copy it sends is cleared when the object goes, and nothing of it
// reaches a trace line.
class CCameraParamPassword : public CheckedStrWriter {
public:
    // CParam is named again because the most derived class initialises the virtual base. The last
    // argument asks for the exact length, so a short password is refused just like a long one.
    CCameraParamPassword(int apiCode, char** hCamera, uint16_t prop, size_t length, Chars set)
        : CParam(apiCode, hCamera, prop, KPL_PTP_DATA_TYPE_STR),
          CheckedStrWriter(apiCode, hCamera, prop, length, set, true) {}
    // Running in the destructor covers every way out of the exports, including the early returns
    // and an exception passing through. The caller's own buffer is not touched.
    ~CCameraParamPassword() override { SecureClear(m_szText, sizeof m_szText); }
    // Starts as zeros, so a text copied in without its terminator still ends properly; the longest
    // use is the eight characters of a password change.
    char m_szText[16] = {};
};
}  // namespace

KVSDK_EXPORT long SDK_SetPassword(char** hCamera, const char* pPassword) {
    DEBUG_LOG_PRINTF("--> SetPassword(pPassword=%s)", kvsdk::kTraceHidden);
    long r = Guard([&]() -> long {
        // Null is refused here, since the copy below would read through it and the writer would
        // otherwise take it as an empty text.
        if (!pPassword) return Refuse(0x4049, hCamera, SDKErr_NULLPOINTER);
        CCameraParamPassword param(0x4049, hCamera, 0xD145, 4, Chars::Digits);
        // Copies up to five characters, not four, so that a password that is too long still fails
        // the writer's length check. 12345 arrives as five characters and is refused; cut to 1234
        // it would have passed.
        std::memcpy(param.m_szText, pPassword, strnlen(pPassword, 5) > 4 ? 5 : strnlen(pPassword, 5));
        param.SetApiParam(param.m_szText);
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x4049);
        return instance->API_SetParamFunc(param);
    });
    KV_TRACE_OUT("SetPassword", r);
    return r;
}

KVSDK_EXPORT long SDK_ChangePassword(char** hCamera, const char* pCurrentPassword, const char* pNewPassword) {
    DEBUG_LOG_PRINTF("--> ChangePassword(pCurrentPassword=%s, pNewPassword=%s)", kvsdk::kTraceHidden,
                     kvsdk::kTraceHidden);
    long r = Guard([&]() -> long {
        if (!pCurrentPassword || !pNewPassword) return Refuse(0x4050, hCamera, SDKErr_NULLPOINTER);
        // Each password is measured alone, because the writer sees only the joined text: three and
        // five characters would also add up to the eight it requires.
        if (strnlen(pCurrentPassword, 5) != 4 || strnlen(pNewPassword, 5) != 4)
            return Refuse(0x4050, hCamera, SDKErr_INVALIDPARAM);
        CCameraParamPassword param(0x4050, hCamera, 0xD146, 8, Chars::Any);
        // Old and new are sent as one text with nothing between them: 1234 and 5678 become
        // 12345678. The order matters, as the position alone tells them apart.
        std::memcpy(param.m_szText, pCurrentPassword, 4);
        std::memcpy(param.m_szText + 4, pNewPassword, 4);
        param.SetApiParam(param.m_szText);
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x4050);
        return instance->API_SetParamFunc(param);
    });
    KV_TRACE_OUT("ChangePassword", r);
    return r;
}

// ---------------------------------------------------------------- folder names

namespace {
// A 13-byte name field and a 32-bit folder number: 13 + 4 = 17.
constexpr uint32_t FOLDERNAME_BYTE_MAX_SIZE = 17;
// Four header bytes and 900 rows of 25 bytes: 4 + 900 * 25 = 22504.
constexpr uint32_t FOLDERLIST_BYTE_MAX_SIZE = 22504;
constexpr uint32_t FOLDER_TIMEOUT = 60000;

// Reads byte by byte, so neither alignment nor the host's byte order matters. The top byte is made
// unsigned before the shift, as 0x80 and above would not fit a signed int.
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The name of a 13-byte name field: a count byte (units with the terminator) and at most six
// UTF-16 units, of which the low bytes are kept.
void NameOfField(const uint8_t* field, char out[6]) {
    // Bytes beyond the given units stay zero, and six are always copied out. A count of 4 with the
    // units A, B, C and the terminator gives ABC followed by three zeros.
    char name[8] = {};
    const unsigned units = std::min<unsigned>(field[0], 6);
    for (unsigned i = 0; i < units; ++i) name[i] = static_cast<char>(field[1 + 2 * i]);
    std::memcpy(out, name, 6);
}

// Carries the three folder calls, told apart by the API code. The export sets the fields its code
// uses, CheckParameter tests the required pointers, and CommandExec takes the session from the
// handle data and passes it to the matching method.
class CCameraCommandFoldernameSuffix : public CCommand {
public:
    CCameraCommandFoldernameSuffix(int apiCode, char** hCamera) : CCommand(apiCode, hCamera) {}
    const char* pSetName = nullptr;
    long lFolderNumber = 0;
    char* pGetName = nullptr;
    long* plFolderNumber = nullptr;
    long* plNumFolders = nullptr;
    long* plCurrentFolderIndex = nullptr;
    long lPriorityIndex = 0;
    // May be null, which asks only for the count and the current index.
    SDK_FOLDER_INFO* pInfo = nullptr;

    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        if (m_iApiCode == 0x4074 && !pSetName) return SDKErr_NULLPOINTER;
        if (m_iApiCode == 0x4075 && (!pGetName || !plFolderNumber)) return SDKErr_NULLPOINTER;
        if (m_iApiCode == 0x4076 && (!plNumFolders || !plCurrentFolderIndex)) return SDKErr_NULLPOINTER;
        return 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand& ptp) override {
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
        if (!hd) return SDKErr_INVALIDHANDLE;
        if (m_iApiCode == 0x4074) return SetSuffix(ptp, hd->m_hSession);
        if (m_iApiCode == 0x4075) return GetSuffix(ptp, hd->m_hSession);
        if (m_iApiCode == 0x4076) return GetList(ptp, hd->m_hSession);
        return SDKErr_INTERNAL;
    }

private:
    // Moves one property block either way with PTP's SetDevicePropValue (0x1016) or
    // GetDevicePropValue (0x1015); the data direction must match the operation. Size is the
    // buffer's size on entry, and after a read the callers take it as the number of bytes
    // received.
    SDKErr Exchange(CPTPCommand& ptp, const void* session, bool toCamera, uint16_t prop, uint8_t* data, int* size) {
        uint32_t params[1] = {prop};
        uint16_t rc = 0;
        uint32_t response[5] = {};
        int responseCount = 5;
        return ptp.VendorExtensionOperation(session, toCamera ? 0x1016 : 0x1015,
                                            toCamera ? KPL_PTP_DATA_DIR_OUT : KPL_PTP_DATA_DIR_IN, params, 1, data,
                                            size, &rc, response, &responseCount, FOLDER_TIMEOUT);
    }
    SDKErr SetSuffix(CPTPCommand& ptp, const void* session) {
        uint8_t block[FOLDERNAME_BYTE_MAX_SIZE] = {};
        // The field holds six units: a longer name is cut to five characters and its terminator,
        // so the camera always finds a whole string.
        const size_t len = std::min<size_t>(strnlen(pSetName, 6), 5);
        // An empty name leaves the count byte at 0. For ABC the count is 4, the letters go to
        // bytes 1, 3 and 5, and the zeros already in the block supply the high bytes and the
        // terminator.
        if (len > 0) {
            block[0] = static_cast<uint8_t>(len + 1);
            for (size_t i = 0; i < len; ++i) block[1 + 2 * i] = static_cast<uint8_t>(pSetName[i]);
        }
        // The number takes bytes 13 to 16, lowest byte first: 300 is stored as 2C 01 00 00. This
        // is the layout GetSuffix reads back with LE32.
        const uint32_t number = static_cast<uint32_t>(lFolderNumber);
        for (int i = 0; i < 4; ++i) block[13 + i] = static_cast<uint8_t>(number >> (8 * i));
        int size = sizeof block;
        return Exchange(ptp, session, true, 0xD180, block, &size);
    }
    // Reads the block that SetSuffix writes. When the exchange fails, both outputs keep their
    // values; when the block is short, the number is 0 and the name is left alone.
    SDKErr GetSuffix(CPTPCommand& ptp, const void* session) {
        uint8_t block[FOLDERNAME_BYTE_MAX_SIZE] = {};
        int size = sizeof block;
        if (SDKErr err = Exchange(ptp, session, false, 0xD180, block, &size)) return err;
        *plFolderNumber = 0;
        // The camera's block must be whole to be read.
        if (size < static_cast<int>(sizeof block)) return SDKErr_NOTSUPPORTEDVALUE;
        NameOfField(block, pGetName);
        *plFolderNumber = static_cast<long>(LE32(block + 13));
        return 0;
    }
    // The data starts with a 16-bit folder count and a 16-bit current index, followed by rows of
    // 25 bytes. The count is limited by what arrived: a camera count of 10 with 104 bytes received
    // gives (104 - 4) / 25 = 4 folders. The caller's count is read as room before it is
    // overwritten.
    SDKErr GetList(CPTPCommand& ptp, const void* session) {
        std::vector<uint8_t> buffer(FOLDERLIST_BYTE_MAX_SIZE);
        int size = static_cast<int>(buffer.size());
        if (SDKErr err = Exchange(ptp, session, false, 0xD181, buffer.data(), &size)) return err;
        // A negative size becomes 0 and a size above the buffer is cut to it, so the row limit
        // below rests only on bytes the buffer holds.
        const size_t received = std::min<size_t>(size > 0 ? static_cast<size_t>(size) : 0, buffer.size());
        // With a list, the caller's count is its room (two calls: count first, then the list).
        const long room = pInfo ? std::max(0L, *plNumFolders) : 0;
        *plNumFolders = 0;
        if (received < 4) return SDKErr_NOTSUPPORTEDVALUE;
        // The count the camera gives, no more than the folders its data holds.
        const size_t count = std::min<size_t>(buffer[0] | (buffer[1] << 8), (received - 4) / 25);
        *plNumFolders = static_cast<long>(count);
        // With no folders the current index is left untouched, since there is none to point at.
        if (count == 0) return 0;
        *plCurrentFolderIndex = 0;
        *plCurrentFolderIndex = buffer[2] | (buffer[3] << 8);
        // A call for the count alone ends here and does not write the priority index.
        if (!pInfo) return 0;
        // Rows beyond the caller's room are dropped, yet the count handed back still covers them.
        // With room for 3 and 5 folders, three entries are filled and the count says 5, so a
        // caller must not read past its own room.
        for (size_t i = 0; i < count && static_cast<long>(i) < room; ++i) {
            const uint8_t* row = buffer.data() + 4 + 25 * i;
            SDK_FOLDER_INFO& out = pInfo[i];
            // Clears the entry first, so any member or padding not set below holds zero.
            std::memset(&out, 0, sizeof out);
            NameOfField(row, out.Foldername);
            // Three little-endian numbers follow the 13-byte name, at 13, 17 and 21, which makes
            // up the 25 bytes of a row.
            out.FolderNum = LE32(row + 13);
            out.MaxFrameNum = LE32(row + 17);
            out.Status = LE32(row + 21);
        }
        // Written only after the list has been filled. If this write fails, the call returns its
        // error although the entries are already in place.
        return SetDevicePropInt(0xD182, KPL_PTP_DATA_TYPE_INT16, lPriorityIndex);
    }
};
}  // namespace

KVSDK_EXPORT long SDK_SetFoldernameSuffix(char** hCamera, long lCategory, const char* pFoldername,
                                          long lFolderNumber) {
    DEBUG_LOG_PRINTF("--> SetFoldernameSuffix(lCategory=%ld, lFolderNumber=%ld)", lCategory, lFolderNumber);
    long r = Guard([&]() -> long {
        // Category 1 is the only one accepted; others are refused before a command is built.
        if (lCategory != 1) return Refuse(0x4074, hCamera, SDKErr_INVALIDPARAM);
        CCameraCommandFoldernameSuffix command(0x4074, hCamera);
        // A null name is left to CheckParameter, which refuses it; an empty one is valid.
        command.pSetName = pFoldername;
        command.lFolderNumber = lFolderNumber;
        return RunCommand(hCamera, 0x4074, command);
    });
    KV_TRACE_OUT("SetFoldernameSuffix", r);
    return r;
}

KVSDK_EXPORT long SDK_GetFoldernameSuffix(char** hCamera, long lCategory, char* pFoldername, long* plFolderNumber) {
    DEBUG_LOG_PRINTF("--> GetFoldernameSuffix(lCategory=%ld)", lCategory);
    long r = Guard([&]() -> long {
        if (lCategory != 1) return Refuse(0x4075, hCamera, SDKErr_INVALIDPARAM);
        CCameraCommandFoldernameSuffix command(0x4075, hCamera);
        // The name buffer needs six bytes, because NameOfField writes all six whatever the length
        // of the name.
        command.pGetName = pFoldername;
        command.plFolderNumber = plFolderNumber;
        return RunCommand(hCamera, 0x4075, command);
    });
    KV_TRACE_OUT("GetFoldernameSuffix", r);
    return r;
}

KVSDK_EXPORT long SDK_GetFoldernameList(char** hCamera, long* plNumFolders, long* plCurrentFolderIndex,
                                        long lPriorityIndex, void* plFolderInfo) {
    DEBUG_LOG_PRINTF("--> GetFoldernameList(lPriorityIndex=%ld)", lPriorityIndex);
    long r = Guard([&] {
        CCameraCommandFoldernameSuffix command(0x4076, hCamera);
        command.plNumFolders = plNumFolders;
        command.plCurrentFolderIndex = plCurrentFolderIndex;
        command.lPriorityIndex = lPriorityIndex;
        // The untyped pointer must lead to an array of SDK_FOLDER_INFO with at least as many
        // entries as the count passed in. Callers usually need two calls, the first with null to
        // learn the count.
        command.pInfo = static_cast<SDK_FOLDER_INFO*>(plFolderInfo);
        return RunCommand(hCamera, 0x4076, command);
    });
    KV_TRACE_OUT("GetFoldernameList", r);
    return r;
}
