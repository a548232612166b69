/*
 * Turns setting values between the camera's numbers and the API's, parses and builds their text
 * forms, and supplies the steps that parameter objects run around a property read or write. Number
 * conversion goes through one shared table object, made on first use under a lock. The writers
 * send first and then record the sent value in the camera's pending property list. The
 * allowed-value readers work in order: the before step checks the arguments and sets the receive
 * buffer and its capacity, the transport replaces that capacity with the number received, and the
 * return step copies the result to the caller.
 */
#include "sdkcommands/Params.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "sdkframe/HandleData.h"
#include "sdkframe/ModelConfig.h"
#include "sdkframe/SDKAPI.h"

using namespace NsSDK;

// ---------------------------------------------------------------- conversion tables

bool GetDevValueFromParamConvTable(const PARAM_CONV* pairs, int count, int apiValue, int& camValue) {
    // The first matching row wins, so the order of rows matters where an API value occurs twice. A
    // null table counts as no match.
    for (int i = 0; pairs && i < count; ++i)
        if (pairs[i].apiValue == apiValue) {
            camValue = pairs[i].devValue;
            return true;
        }
    camValue = 0;
    return false;
}

// A null apiValue only asks whether the camera value has a row. On a miss the output becomes 0,
// which may also be a real value, so callers must go by the result.
bool GetApiValueFromParamConvTable(const PARAM_CONV* pairs, int count, long camValue, long* apiValue) {
    for (int i = 0; pairs && i < count; ++i)
        if (pairs[i].devValue == camValue) {
            if (apiValue) *apiValue = pairs[i].apiValue;
            return true;
        }
    if (apiValue) *apiValue = 0;
    return false;
}

namespace {
// Made by the first caller, whichever export's thread that is.
std::mutex g_convertSettingLock;
CConvertModelDependenceSetting* g_convertSetting = nullptr;
}

CConvertModelDependenceSetting* CConvertModelDependenceSetting::CreateInstance() {
    std::lock_guard<std::mutex> held(g_convertSettingLock);
    // A failed allocation leaves the pointer null, and the next call tries again.
    if (!g_convertSetting) g_convertSetting = new (std::nothrow) CConvertModelDependenceSetting;
    return g_convertSetting;
}

CConvertModelDependenceSetting* CConvertModelDependenceSetting::GetInstance() { return CreateInstance(); }

// Pointers handed out earlier are dead after this. A later GetInstance builds a new object, since
// it goes through CreateInstance.
void CConvertModelDependenceSetting::DeleteInstance() {
    std::lock_guard<std::mutex> held(g_convertSettingLock);
    delete g_convertSetting;
    g_convertSetting = nullptr;
}

// Finds the row that matches both the API code and the subkey. On a miss count is left untouched,
// which is why callers here start it at 0.
const PARAM_CONV* CConvertModelDependenceSetting::GetConvertTbl(int apiCode, int subKey, int* count) const {
    for (size_t i = 0; i < m_ApiCodeConvertTblCount; ++i) {
        const ApiCodeConvert& row = m_ApiCodeConvertTbl[i];
        if (row.apiCode == apiCode && row.subKey == subKey) {
            if (count) *count = row.count;
            return row.pairs;
        }
    }
    return nullptr;
}

int CConvertModelDependenceSetting::GetConvertTblCount(int apiCode, int subKey) const {
    int n = 0;
    return GetConvertTbl(apiCode, subKey, &n) ? n : 0;
}

bool ConvertTOAPIValue(int apiCode, long* value, int subKey) {
    int n = 0;
    const PARAM_CONV* pairs = CConvertModelDependenceSetting::GetInstance()->GetConvertTbl(apiCode, subKey, &n);
    // A code without a table needs no conversion, so the value stands as it is and the call
    // succeeds. Failure means that a table exists but lacks the value.
    if (!pairs || !value) return true;
    // The result goes to a local first, because the lookup writes 0 on a miss and the caller's
    // value must survive that.
    long api = 0;
    if (!GetApiValueFromParamConvTable(pairs, n, *value, &api)) return false;
    *value = api;
    return true;
}

bool ConvertTODevPropValue(int apiCode, int* value, int subKey) {
    int n = 0;
    const PARAM_CONV* pairs = CConvertModelDependenceSetting::GetInstance()->GetConvertTbl(apiCode, subKey, &n);
    if (!pairs || !value) return true;
    int dev = 0;
    if (!GetDevValueFromParamConvTable(pairs, n, *value, dev)) return false;
    *value = dev;
    return true;
}

// ---------------------------------------------------------------- text helpers

namespace {
// Splits text into exactly three integers separated by delim.
bool ThreeInts(const char* text, char delim, long out[3]) {
    if (!text) return false;
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        // Refuses an empty field, as in "1::3" or "1:2:", before strtol sees it. Leading blanks
        // and signs inside a field are accepted, as strtol takes them.
        if (*p == '\0' || *p == delim) return false;
        out[i] = std::strtol(p, &end, 10);
        if (end == p) return false;
        // The first two numbers must end at the delimiter and the third at the end of the text, so
        // "1:2:3" passes while "1:2" and "1:2:3:4" fail.
        if (i < 2) {
            if (*end != delim) return false;
            p = end + 1;
        } else if (*end != '\0') {
            return false;
        }
    }
    return true;
}

bool Digits(const char* p, int n, long* value) {
    long v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = v;
    return true;
}
}  // namespace

// Each gain is cut to its low 16 bits: 65537 gives 1 and -1 gives 65535. The outputs are written
// only once the whole text has parsed.
bool ConvertRGBGainStrToInt(const char* text, int* r, int* g, int* b) {
    long v[3];
    if (!r || !g || !b || !ThreeInts(text, ':', v)) return false;
    *r = static_cast<int>(static_cast<uint16_t>(v[0]));
    *g = static_cast<int>(static_cast<uint16_t>(v[1]));
    *b = static_cast<int>(static_cast<uint16_t>(v[2]));
    return true;
}

bool ConvertFocusAreaStrToInt(const char* text, int* x, int* y, int* size) {
    long v[3];
    if (!x || !y || !size || !ThreeInts(text, ',', v)) return false;
    *x = static_cast<int>(v[0]);
    *y = static_cast<int>(v[1]);
    *size = static_cast<int>(v[2]);
    return true;
}

// On entry length is the room in out, on return the number of characters without a terminator.
// With a null out only the length is reported: 100, 200 and 300 give 11.
bool ConvertRGBGainToStr(int r, int g, int b, unsigned* length, char* out) {
    if (!length) return false;
    // Three 32-bit numbers of at most 11 characters and two colons need 35, so the text always
    // fits here.
    char text[64];
    int n = std::snprintf(text, sizeof text, "%d:%d:%d", r, g, b);
    if (n < 0) return false;
    unsigned len = static_cast<unsigned>(n);
    if (!out) {
        *length = len;
        return true;
    }
    unsigned copy = std::min(len, *length);
    std::memcpy(out, text, copy);
    // The terminator is written only when room is left: for an 11-character text, a room of 12
    // gets one and a room of 11 does not.
    if (copy < *length) out[copy] = '\0';
    *length = copy;
    return true;
}

bool ConvertDateTimeStrToInt(const char* text, long* year, long* month, long* day, long* hour, long* minute,
                             long* second) {
    if (!text || !year || !month || !day || !hour || !minute || !second) return false;
    // Looks at no more than 16 characters, enough to tell a text of exactly 15 from a longer one.
    if (strnlen(text, 16) != 15) return false;
    long v[6];
    // Fields sit at fixed offsets: year 0, month 4, day 6, hour 9, minute 11, second 13. Offset 8
    // is a separator that is not examined. Digits are checked but calendar ranges are not, so
    // month 13 passes.
    if (!Digits(text, 4, &v[0]) || !Digits(text + 4, 2, &v[1]) || !Digits(text + 6, 2, &v[2]) ||
        !Digits(text + 9, 2, &v[3]) || !Digits(text + 11, 2, &v[4]) || !Digits(text + 13, 2, &v[5]))
        return false;
    *year = v[0];
    *month = v[1];
    *day = v[2];
    *hour = v[3];
    *minute = v[4];
    *second = v[5];
    return true;
}

// ---------------------------------------------------------------- text reader and writer

SDKErr CParamForGetStr::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pBuffer) return SDKErr_NULLPOINTER;
    if (m_iSize <= 0) return SDKErr_INVALIDPARAM;
    return 0;
}

void CParamForGetStr::GetFunc_AfterGetParam() {
    // The text ends inside the caller's buffer whatever the camera sent.
    if (m_pBuffer && m_iSize > 0) m_pBuffer[m_iSize - 1] = '\0';
}

SDKErr CParamForSetStr::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    return m_pValue ? 0 : SDKErr_NULLPOINTER;
}

// Hands on the pointer without copying the text, so the text must stay valid until the send is
// over.
SET_DEVICE_PROP_DATA CParamForSetStr::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.pStrValue = m_pValue;
    return data;
}

// ---------------------------------------------------------------- recording writers

SDKErr CCameraParamForSetFunc::SetParamFunc() {
    // The handle is resolved before the send, so nothing goes to the camera when there is no list
    // to record it in.
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    SDKErr err = CParamForSetFunc::SetParamFunc();
    if (err) return err;
    // For data type class 3 the integer member is not read and 0 is recorded in its place.
    const int32_t sent = CPTPCommand::CheckDataType(m_DataType) == 3 ? 0 : SetFunc_SendValue().nIntValue;
    hd->PropList().ModifyPropData(m_PropCode, sent, 0);
    return 0;
}

// Records the integer sent without looking at the data type. For the three codes below, the
// property list is polled at once, and an error from that poll is returned even though the write
// itself has been sent and recorded.
SDKErr CCameraParamForSetInt::SetParamFunc() {
    CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
    if (!hd) return SDKErr_INVALIDHANDLE;
    SDKErr err = CParamForSetFunc::SetParamFunc();
    if (err) return err;
    hd->PropList().ModifyPropData(m_PropCode, SetFunc_SendValue().nIntValue, 0);
    // These writes make the camera change other properties.
    if (m_iApiCode == 0x2121 || m_iApiCode == 0x2129 || m_iApiCode == 0x4201) return hd->CheckPropList();
    return 0;
}

// ---------------------------------------------------------------- integer allowed values

uint32_t CParamForGetCapsInt::ReceiveMax() { return kvsdk::model::CAPS_INT_RECEIVE_MAX; }

namespace {
// The room a caller gives with its array: builds differ on whether 0 is a room.
bool BadRoom(long count) { return count < 0 || (count == 0 && kvsdk::model::CAPS_COUNT_POSITIVE); }
}  // namespace

SDKErr CParamForGetCapsInt::GetCapsFunc_BeforeGetParam() {
    if (!m_plCount) return SDKErr_NULLPOINTER;
    // The room matters only when there is an array to fill; with null values the call just asks
    // for the count.
    if (m_pValues && BadRoom(*m_plCount)) return SDKErr_INVALIDPARAM;
    m_pReceiveBuffer = m_aiReceive.data();
    m_uiReceiveCount = static_cast<uint32_t>(m_aiReceive.size());
    // Cleared before the transport runs, so that after a failed read ConvertToEnum refuses instead
    // of giving out an older reply.
    m_bReceived = false;
    return 0;
}

int CParamForGetCapsInt::GetCapsFunc_ReturnValue(SDKErr err) {
    if (err) return SdkApiReturnValue(err);
    const uint32_t n = m_uiReceiveCount;
    // Checked before m_bReceived is set, so an oversized reply is also closed to ConvertToEnum.
    if (n > ReceiveMax()) return SdkApiReturnValue(SDKErr_INTERNAL);
    m_bReceived = true;
    auto* values = static_cast<long*>(m_pValues);
    if (!values) {
        *m_plCount = static_cast<long>(n);
        return SdkApiReturnValue(0);
    }
    long capacity = *m_plCount;
    // Zeroes the whole room before it is clipped to the reply. With room for 10 and 3 values
    // received, entries 3 to 9 read 0 and the count becomes 3; with room for 2, two values are
    // given and no error.
    std::fill(values, values + capacity, 0L);
    if (capacity > static_cast<long>(n)) capacity = static_cast<long>(n);
    *m_plCount = capacity;
    for (long i = 0; i < capacity; ++i) values[i] = static_cast<long>(m_aiReceive[i]);
    return SdkApiReturnValue(0);
}

// Gives 2 for a list of values, 1 for a range spelled out value by value, and 0 after recording an
// error. It needs a successful GetCapsFunc_ReturnValue first and leaves the received data in
// place, so a caller can ask for the count with null values and then call again with an array.
int CParamForGetCapsInt::ConvertToEnum(long* count, long* values) {
    if (!count) {
        SetErrorCode(SDKErr_NULLPOINTER);
        return 0;
    }
    if (!m_bReceived) {
        *count = 0;
        SetErrorCode(SDKErr_SEQUENCE);
        return 0;
    }
    int tableCount = 0;
    // Builds without conversion hand out the camera's values.
    const PARAM_CONV* table = kvsdk::model::CAPS_CONVERTED
                                  ? CConvertModelDependenceSetting::GetInstance()->GetConvertTbl(m_iApiCode, 0, &tableCount)
                                  : nullptr;
    // A code that has no table under subkey 0 also passes its values through unchanged.
    auto toApi = [&](long cam, long* api) {
        if (!table) {
            *api = cam;
            return true;
        }
        return GetApiValueFromParamConvTable(table, tableCount, cam, api);
    };
    const long n = static_cast<long>(std::min<uint32_t>(m_uiReceiveCount, ReceiveMax()));
    if (m_uiFormFlag == KPL_PTP_PROP_FORM_ENUM) {
        if (!values) {
            *count = n;
            return 2;
        }
        if (*count < 0) *count = 0;
        std::fill(values, values + *count, 0L);
        if (*count > n) *count = n;
        for (long i = 0; i < *count; ++i) {
            // A camera value missing from the table ends the call; entries before it stay
            // converted in the caller's array.
            if (!toApi(m_aiReceive[i], &values[i])) {
                SetErrorCode(SDKErr_INVALIDDATATYPE);
                return 0;
            }
        }
        return 2;
    }
    // A range needs both limits in order and a positive step, which also keeps the division below
    // from dividing by zero. Anything else ends in the data type error.
    if (m_uiFormFlag == KPL_PTP_PROP_FORM_RANGE && n >= 2 && m_iStep > 0 && m_aiReceive[1] >= m_aiReceive[0]) {
        const int64_t lo = m_aiReceive[0], hi = m_aiReceive[1], step = m_iStep;
        // The last value is the highest step that does not pass the upper limit: 0 to 10 by 3
        // gives 10 / 3 + 1 = 4 values, namely 0, 3, 6 and 9. The 64-bit operands keep hi - lo from
        // overflowing 32 bits.
        const long length = static_cast<long>((hi - lo) / step + 1);
        if (!values) {
            *count = length;
            return 1;
        }
        if (*count < 0) *count = 0;
        std::fill(values, values + *count, 0L);
        if (*count > length) *count = length;
        for (long i = 0; i < *count; ++i) {
            if (!toApi(static_cast<long>(lo + step * i), &values[i])) {
                SetErrorCode(SDKErr_INVALIDDATATYPE);
                return 0;
            }
        }
        return 1;
    }
    *count = 0;
    SetErrorCode(SDKErr_INVALIDDATATYPE);
    return 0;
}

// ---------------------------------------------------------------- text allowed values

CParamForGetCapsStr::~CParamForGetCapsStr() { FreeOwned(); }

// Clearing the pointer lets the return step, a new read and the destructor each call this without
// freeing twice.
void CParamForGetCapsStr::FreeOwned() {
    delete[] m_pOwned;
    m_pOwned = nullptr;
}

// Tells whether the reply goes straight into the caller's block. The before and return steps both
// ask, so the values pointer and API code must not change between them.
bool CParamForGetCapsStr::FlatBuffer() const {
    return kvsdk::model::CAPS_TEXT_DIRECT && m_pValues && (m_iApiCode == 0x2180 || m_iApiCode == 0x2243);
}

SDKErr CParamForGetCapsStr::GetCapsFunc_BeforeGetParam() {
    if (!m_plCount) return SDKErr_NULLPOINTER;
    if (m_pValues && BadRoom(*m_plCount)) return SDKErr_INVALIDPARAM;
    if (FlatBuffer()) {
        char* flat = static_cast<char**>(m_pValues)[0];
        if (!flat) return SDKErr_NULLPOINTER;
        // The first entry must point to a block of at least BUFFER_SIZE bytes, all of which is
        // cleared.
        std::memset(flat, 0, BUFFER_SIZE);
        m_pReceiveBuffer = flat;
    } else {
        // One slot beyond the room, to see a reply the build cannot hold.
        FreeOwned();
        m_pOwned = new (std::nothrow) char[BUFFER_SIZE + STRING_SIZE]();
        if (!m_pOwned) return SDKErr_NOMEMORY;
        m_pReceiveBuffer = m_pOwned;
    }
    // The capacity must agree with the buffer chosen above, as the caller's block has no spare
    // slot.
    m_uiReceiveCount = FlatBuffer() ? RECEIVE_MAX : RECEIVE_MAX + 1;
    return 0;
}

int CParamForGetCapsStr::GetCapsFunc_ReturnValue(SDKErr err) {
    if (err) {
        FreeOwned();
        return SdkApiReturnValue(err);
    }
    const uint32_t n = m_uiReceiveCount;
    if (n > RECEIVE_MAX) {
        FreeOwned();
        return SdkApiReturnValue(SDKErr_INTERNAL);
    }
    auto** strings = static_cast<char**>(m_pValues);
    // In the direct case the texts are already in the caller's block, so only the count is left to
    // report.
    if (!strings || FlatBuffer()) {
        *m_plCount = static_cast<long>(n);
    } else {
        long capacity = *m_plCount;
        // Runs over the full room before it is clipped, so strings beyond the reply read as empty
        // and not as old text.
        for (long i = 0; i < capacity; ++i)
            if (strings[i]) strings[i][0] = '\0';
        if (capacity > static_cast<long>(n)) capacity = static_cast<long>(n);
        *m_plCount = capacity;
        for (long i = 0; i < capacity; ++i) {
            // A null entry is skipped but still counts, so the other texts keep their positions.
            if (!strings[i] || !m_pOwned) continue;
            const char* slot = m_pOwned + static_cast<size_t>(i) * STRING_SIZE;
            // Stops one short of the slot size to leave a place for the terminator, so a caller's
            // string needs up to STRING_SIZE bytes.
            size_t len = strnlen(slot, STRING_SIZE - 1);
            std::memcpy(strings[i], slot, len);
            strings[i][len] = '\0';
        }
    }
    // m_pReceiveBuffer still holds the freed address after this, so another read must start with
    // the before step.
    FreeOwned();
    return SdkApiReturnValue(0);
}
