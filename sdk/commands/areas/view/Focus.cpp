/*
 * Focus settings travel between the caller's structs and the camera either as comma-separated
 * text, for the focus area, the limiter position and the limiter indicator, or as raw property
 * bytes, for the limiter's range list. The text goes through parameter objects that must get their
 * buffer or source before they run, and replies are parsed only after the call reports success.
 * The range list is fetched by ReadRawProperty and decoded entry by entry. Parsers answer
 * SDKErr_INVALIDPARAM when a field is missing, and the commands pick their action by API code.
 */
#include "view/Focus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sdkframe/HandleData.h"
#include "sdkframe/ModelConfig.h"
#include "sdkframe/PTPCommand.h"

using namespace NsSDK;
using namespace kvview;

namespace kvview {

// The vector is first sized to the full capacity, because the transfer writes straight into its
// storage. It shrinks to the received length only on success, so after an error data.size() still
// equals capacity and says nothing about what arrived.
SDKErr ReadRawProperty(CCommand& command, CPTPCommand& ptp, uint16_t code, std::vector<uint8_t>& data, int capacity,
                       uint32_t timeout) {
    data.assign(static_cast<size_t>(capacity), 0);
    uint32_t params[1] = {code};
    uint32_t responseParams[5] = {};
    int responseCount = 0;
    // In: the room in the buffer. Out: the byte count the transfer reports.
    int size = capacity;
    uint16_t response = 0;
    SDKErr err = ptp.VendorExtensionOperation(command.GetSessionHandle(), 0x1015, KPL_PTP_DATA_DIR_IN, params, 1,
                                              data.data(), &size, &response, responseParams, &responseCount, timeout);
    if (err) return err;
    // The reported size is not taken as it stands: a negative one becomes 0 and one above the
    // capacity is cut to it, so resize can only shrink the vector and never adds bytes that were
    // not received.
    data.resize(size < 0 ? 0 : std::min<size_t>(static_cast<size_t>(size), data.size()));
    return 0;
}

// The counterpart of ReadRawProperty: the whole vector is the payload, so the caller encodes the
// value and trims data to its exact length first.
SDKErr WriteRawProperty(CCommand& command, CPTPCommand& ptp, uint16_t code, std::vector<uint8_t>& data,
                        uint32_t timeout) {
    uint32_t params[1] = {code};
    uint32_t responseParams[5] = {};
    int responseCount = 0;
    int size = static_cast<int>(data.size());
    uint16_t response = 0;
    return ptp.VendorExtensionOperation(command.GetSessionHandle(), 0x1016, KPL_PTP_DATA_DIR_OUT, params, 1,
                                        data.data(), &size, &response, responseParams, &responseCount, timeout);
}

}  // namespace kvview

// ---------------------------------------------------------------- focus area

namespace {
// x before the first comma, y up to the second, size after it; each number ends at the first
// character that is not part of it, so a fourth field is ignored.
bool AreaText(const char* text, int* x, int* y, int* size) {
    // Both commas are needed, while a field may be empty: "100,200,3" gives 100, 200 and 3, ",,"
    // gives three zeros, and "100,200" is refused for want of the second comma. On refusal the
    // outputs stay untouched, since both commas are found before the first assignment.
    const char* c1 = std::strchr(text, ',');
    if (!c1) return false;
    const char* c2 = std::strchr(c1 + 1, ',');
    if (!c2) return false;
    *x = static_cast<int>(std::strtol(text, nullptr, 10));
    *y = static_cast<int>(std::strtol(c1 + 1, nullptr, 10));
    *size = static_cast<int>(std::strtol(c2 + 1, nullptr, 10));
    return true;
}
}  // namespace

void CCameraParamAFArea::ClearAFArea(SDK_FocusArea* area) {
    if (!area) return;
    area->x = area->y = area->size = 0;
}

// Builds the text that SetFunc_SendValue hands out, so it has to run first. The area is read here,
// not when SetApiParam stores the pointer, so the caller's struct must still exist at this point.
SDKErr CCameraParamAFArea::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pSetArea) return SDKErr_INVALIDPARAM;
    std::memset(m_szText, 0, sizeof m_szText);
    // %d takes an int, hence the narrowing of the 64-bit fields. Three such numbers and two commas
    // need at most 35 characters, well inside the buffer.
    std::snprintf(m_szText, sizeof m_szText, "%d,%d,%d", static_cast<int32_t>(m_pSetArea->x),
                  static_cast<int32_t>(m_pSetArea->y), static_cast<int32_t>(m_pSetArea->size));
    return 0;
}

// The returned pointer refers to this object's own buffer, so the object must outlive the transfer
// that uses it.
SET_DEVICE_PROP_DATA CCameraParamAFArea::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.pStrValue = m_szText;
    return data;
}

SDKErr CCameraParamAFArea::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pGetArea) return SDKErr_NULLPOINTER;
    // Zeroing the area before the read means a failed transfer or an unreadable reply leaves 0,0,0
    // with the caller instead of old values.
    ClearAFArea(m_pGetArea);
    std::memset(m_szText, 0, sizeof m_szText);
    return 0;
}

int CCameraParamAFArea::GetFunc_ReturnValue(SDKErr err) {
    if (!err) {
        // The receive size offered is the whole buffer, so a reply that fills it could lack a
        // terminator; the last byte is given up to make the string functions stop.
        m_szText[TEXT_SIZE - 1] = '\0';
        int x = 0, y = 0, size = 0;
        // Parsing goes through locals so that the caller's area changes in one go, and only when
        // the three fields were found.
        if (AreaText(m_szText, &x, &y, &size)) {
            m_pGetArea->x = x;
            m_pGetArea->y = y;
            m_pGetArea->size = size;
        } else {
            err = SDKErr_INVALIDPARAM;
        }
    }
    return SdkApiReturnValue(err);
}

// ---------------------------------------------------------------- focus limiter

CCameraCommandFocusLimiter::CCameraCommandFocusLimiter(int apiCode, char** hCamera, uint16_t propCode)
    : CCommand(apiCode, hCamera),
      m_SetStr(apiCode, hCamera, propCode),
      m_GetStr(apiCode, hCamera, propCode),
      m_CapsStr(apiCode, hCamera, propCode) {
    // A constructor can return no error, so these results are dropped; the Exec methods initialize
    // the one object they use again and do check the result.
    m_SetStr.InitializeCommonAPI(nullptr);
    m_GetStr.InitializeCommonAPI(nullptr);
    m_CapsStr.InitializeCommonAPI(nullptr);
}

SDKErr CCameraCommandFocusLimiter::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    // What is required depends on the API code: the indicator read needs its struct, and the
    // capability query needs both counts. The two arrays may be null, which turns that query into
    // a count request.
    if (m_iApiCode == 0x226B && !m_pIndicator) return SDKErr_NULLPOINTER;
    if (m_iApiCode == 0x2243 && (!m_plPosNum || !m_plModeNum)) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandFocusLimiter::CommandExec(CSDKAPI&, CPTPCommand&) {
    switch (m_iApiCode) {
    case 0x2243: return kvsdk::model::FOCUS_LIMITER_CAPS ? Exec_CapFocusLimiter() : SDKErr_INTERNAL;
    case 0x226A: return Exec_SetFocusLimiter();
    case 0x226B: return Exec_GetFocusLimiter();
    default: return SDKErr_INTERNAL;
    }
}

// The text has a trailing comma after the mode: position 3 with mode 1 is sent as "3,1,". The
// object is given the local text before it is initialized and run, and text stays in scope until
// SetParamFunc returns.
SDKErr CCameraCommandFocusLimiter::Exec_SetFocusLimiter() {
    char text[TEXT_SIZE] = {};
    std::snprintf(text, sizeof text, "%d,%d,", static_cast<int32_t>(m_lFocusLimiterPos), static_cast<int32_t>(m_lMode));
    m_SetStr.SetApiParam(text);
    if (SDKErr err = m_SetStr.InitializeCommonAPI(nullptr)) return err;
    return m_SetStr.SetParamFunc();
}

SDKErr CCameraCommandFocusLimiter::Exec_GetFocusLimiter() {
    char text[TEXT_SIZE] = {};
    m_GetStr.GetApiParam(text, TEXT_SIZE);
    if (SDKErr err = m_GetStr.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = m_GetStr.GetParamFunc()) return err;
    text[TEXT_SIZE - 1] = '\0';
    // The order of this array is the order of the fields in the reply. Values are stored as they
    // are parsed, so if field 4 is unreadable, the first four members are already overwritten when
    // SDKErr_INVALIDPARAM is returned.
    int64_t* cells[6] = {&m_pIndicator->lCurrent, &m_pIndicator->lDOF_Near, &m_pIndicator->lDOF_Far,
                         &m_pIndicator->lPos_A,   &m_pIndicator->lPos_B,     &m_pIndicator->lStatus};
    for (int i = 0; i < 6; ++i) {
        long v = 0;
        if (!IntField(text, i, &v)) return SDKErr_INVALIDPARAM;
        *cells[i] = v;
    }
    return 0;
}

SDKErr CCameraCommandFocusLimiter::Exec_CapFocusLimiter() {
    // The arrays are given with their capacity in the counts (the two-call protocol).
    const bool fill = m_plFocusLimitterPos && m_plMode;
    // One index serves both arrays, so the smaller count is the limit: counts of 5 and 3 give a
    // capacity of 3. A negative count makes the fill loop store nothing.
    const long capacity = fill ? std::min(*m_plPosNum, *m_plModeNum) : 0;
    std::unique_ptr<char[]> block(new char[CParamForGetCapsStr::BUFFER_SIZE]());
    char* blocks[1] = {block.get()};
    long count = 2;
    m_CapsStr.GetApiCapsBuffer(blocks, &count);
    if (SDKErr err = m_CapsStr.InitializeCommonAPI(nullptr)) return err;
    SDKErr err = m_CapsStr.GetCapsFunc();
    if (err) return err;
    if (m_CapsStr.GetCapsFunc_ReturnValue(0)) return SDKErr_INTERNAL;
    // count is read only after GetCapsFunc and GetCapsFunc_ReturnValue have both succeeded. With 8
    // strings and a capacity of 3, three pairs are stored and both counts become 3; without arrays
    // both counts become 8.
    const long n = std::min<long>(count, CParamForGetCapsStr::RECEIVE_MAX);
    long written = 0;
    if (fill) {
        for (long i = 0; i < n && i < capacity; ++i) {
            char* s = block.get() + static_cast<size_t>(i) * CParamForGetCapsStr::STRING_SIZE;
            // The strings sit in fixed slots of STRING_SIZE bytes. Ending each visited slot keeps
            // strchr and atol from running into the next one.
            s[CParamForGetCapsStr::STRING_SIZE - 1] = '\0';
            const char* comma = std::strchr(s, ',');
            // "3,1" yields position 3 and mode 1. A string without a comma ends the query with the
            // caller's counts unchanged, though pairs before it are already stored.
            if (!comma) return SDKErr_INVALIDPARAM;
            m_plFocusLimitterPos[i] = std::atol(s);
            m_plMode[i] = std::atol(comma + 1);
            ++written;
        }
    }
    *m_plPosNum = *m_plModeNum = fill ? written : n;
    return 0;
}

// ---------------------------------------------------------------- focus limiter range

SDKErr CCameraCommandFocusLimiterRange::CheckParameter() {
    if (!m_plNum) return SDKErr_NULLPOINTER;
    if (!CCameraHandleData::GetCameraHandleData(m_hCamera)) return SDKErr_INVALIDHANDLE;
    return CCommand::CheckParameter();
}

SDKErr CCameraCommandFocusLimiterRange::CommandExec(CSDKAPI&, CPTPCommand& ptp) {
    if (m_iApiCode != 0x226C) return SDKErr_INTERNAL;
    return ExecGetFocusLimiterRange(ptp);
}

// The data is a two-byte count, low byte first, followed by one PTP string per entry holding two
// numbers.
SDKErr CCameraCommandFocusLimiterRange::ExecGetFocusLimiterRange(CPTPCommand& ptp) {
    std::vector<uint8_t> data;
    if (SDKErr err = ReadRawProperty(*this, ptp, prop::FocusLimiterRange, data, BUFFER_SIZE, TRANSFER_TIMEOUT))
        return err;
    if (data.size() < 2) return SDKErr_NOTSUPPORTEDVALUE;
    // Bytes 05 00 announce 5 entries, and 01 02 announce 513.
    const size_t announced = data[0] | (data[1] << 8);
    // The entries the camera announced and actually sent; with an array, at most its capacity.
    const size_t capacity = m_pFocusLimiter ? static_cast<size_t>(std::max(*m_plNum, 0L)) : 0;
    size_t offset = 2, entries = 0;
    // Stops at the announced count or at the first string that cannot be decoded, whichever comes
    // first. If 5 are announced and 3 decode, a null array gets the count 3, while an array with
    // room for 2 gets two entries and the count 2.
    while (entries < announced) {
        char text[256];
        size_t used = 0;
        if (!PtpString(data.data() + offset, data.size() - offset, text, sizeof text, &used)) break;
        offset += used;
        // Entries past the capacity are still decoded, which moves offset on and counts them, but
        // they are not stored.
        if (m_pFocusLimiter && entries < capacity) {
            _SDK_FOCUS_LIMITER& e = m_pFocusLimiter[entries];
            e = {};
            long a = 0, b = 0;
            if (!IntField(text, 0, &a) || !IntField(text, 1, &b)) return SDKErr_INVALIDPARAM;
            e.lPos_A = a;
            e.lPos_B = b;
        }
        ++entries;
    }
    *m_plNum = static_cast<long>(m_pFocusLimiter ? std::min(entries, capacity) : entries);
    return 0;
}
