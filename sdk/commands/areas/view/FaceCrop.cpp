/*
 * Translates face frames, the crop area and the crop mode between SDK records and the camera's
 * properties. The SDK_ functions written out here log the call, do the work inside Guard and log
 * the result. Those with a command object rely on CheckParameter to refuse null pointers before
 * CommandExec uses them. Face frames travel as a two-byte count and PTP strings of 14
 * comma-separated integers, the crop area as one string of eight. The crop mode comes either from
 * two properties or from a single value that SDK_GetCropMode splits into mode and status.
 */
#include <cstdio>
#include <cstring>

#include "sdkframe/HandleData.h"
#include "view/FaceCrop.h"
#include "view/Focus.h"

using namespace NsSDK;
using namespace kvview;
using kvsdk::TracePtr;

// ---------------------------------------------------------------- face frames

SDKErr CCameraCommandFaceFrame::CheckParameter() {
    // Both pointers are required even when only the count is wanted. The handle is tested later,
    // by the two Exec methods.
    if (m_iApiCode == 0x2166 && (!m_plNum || !m_pGetFrameInfo)) return SDKErr_NULLPOINTER;
    if (m_iApiCode == 0x2167 && !m_pSetFrameInfo) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandFaceFrame::CommandExec(CSDKAPI&, CPTPCommand& ptp) {
    if (m_iApiCode == 0x2166) return ExecGetDetectedFaceFrame(ptp);
    if (m_iApiCode == 0x2167) return ExecSetDetectedFaceFrame(ptp);
    // CheckParameter lets an unknown API code pass, so it is refused here.
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandFaceFrame::ExecGetDetectedFaceFrame(CPTPCommand& ptp) {
    if (!CCameraHandleData::GetCameraHandleData(m_hCamera)) return SDKErr_INVALIDHANDLE;
    // *plNum brings the room of pFrameInfo in records; 0 or less asks for the count alone.
    const long capacity = *m_plNum;
    std::vector<uint8_t> data;
    // Runs before *m_plNum is cleared, so a failed transfer leaves the caller's number as it was.
    if (SDKErr err = ReadRawProperty(*this, ptp, prop::FaceFrame, data, BUFFER_SIZE, TRANSFER_TIMEOUT)) return err;
    *m_plNum = 0;
    if (data.size() < 2) return SDKErr_NOTSUPPORTEDVALUE;
    // Low byte first: 03 00 announces 3 faces, 02 01 would be 258.
    const size_t announced = data[0] | (data[1] << 8);
    // Only the faces whose strings arrived whole count.
    size_t offset = 2, faces = 0;
    std::vector<std::pair<size_t, size_t>> strings;
    // The announced count is only an upper limit. If 3 are announced and the third string is cut
    // off, the loop stops with faces = 2.
    while (faces < announced) {
        char text[TEXT_SIZE];
        size_t used = 0;
        if (!PtpString(data.data() + offset, data.size() - offset, text, sizeof text, &used)) break;
        // Remembers where each string lies, so the second pass decodes only the records the caller
        // has room for.
        strings.emplace_back(offset, used);
        offset += used;
        ++faces;
    }
    if (capacity <= 0) {
        *m_plNum = static_cast<long>(faces);
        return 0;
    }
    // With 5 faces and room for 3, three records are written and *m_plNum becomes 3; the other two
    // are dropped without an error.
    const size_t n = std::min(faces, static_cast<size_t>(capacity));
    *m_plNum = static_cast<long>(n);
    for (size_t i = 0; i < n; ++i) {
        QSDK_FaceFrameInformation& rec = m_pGetFrameInfo[i];
        std::memset(&rec, 0, sizeof rec);
        char text[TEXT_SIZE];
        size_t used = 0;
        // The result needs no test: the same bytes already decoded into a buffer of this size in
        // the first pass.
        PtpString(data.data() + strings[i].first, strings[i].second, text, sizeof text, &used);
        // Treats the record as 14 int64_t values in a row from lID on. Field n of the string lands
        // in the nth member, so the member order of the struct is part of the format.
        int64_t* cells = &rec.lID;
        for (int f = 0; f < 14; ++f) {
            long v = 0;
            if (!IntField(text, f, &v)) return SDKErr_INVALIDPARAM;
            cells[f] = v;
        }
    }
    return 0;
}

// Writes a count byte, each character as two bytes with the low one first, and a two-byte zero;
// returns the bytes written. "5," becomes 03 35 00 2C 00 00 00, which is 2 * 2 + 3 = 7. The count
// includes the terminator, so text may have at most 254 characters, and dst needs 2 * len + 3
// bytes. An empty string is the single byte 0.
size_t CCameraCommandFaceFrame::StringToPtpBytes(const char* text, unsigned char* dst) {
    const size_t len = std::strlen(text);
    if (len == 0) {
        dst[0] = 0;
        return 1;
    }
    dst[0] = static_cast<unsigned char>(len + 1);
    for (size_t i = 0; i < len; ++i) {
        dst[1 + 2 * i] = static_cast<unsigned char>(text[i]);
        dst[2 + 2 * i] = 0;
    }
    dst[1 + 2 * len] = 0;
    dst[2 + 2 * len] = 0;
    return 2 * len + 3;
}

SDKErr CCameraCommandFaceFrame::ExecSetDetectedFaceFrame(CPTPCommand& ptp) {
    if (!CCameraHandleData::GetCameraHandleData(m_hCamera)) return SDKErr_INVALIDHANDLE;
    std::vector<uint8_t> data(BUFFER_SIZE, 0);
    char text[TEXT_SIZE] = {};
    size_t len = 0;
    const int64_t* cells = &m_pSetFrameInfo->lID;
    // Builds the text that the get path parses, with a comma after the last field too. The longest
    // field, "-2147483648,", has 12 characters and fits field with its terminator; 14 of them make
    // 168, so the count byte reaches 169 at most.
    for (int f = 0; f < 14; ++f) {
        char field[16];
        int n = std::snprintf(field, sizeof field, "%d,", static_cast<int32_t>(cells[f]));
        // A PTP string counts its units in one byte.
        if (n < 0 || len + static_cast<size_t>(n) >= sizeof text) return SDKErr_INVALIDPARAM;
        // Copies without the terminator; text was zeroed at the start and the test above keeps one
        // byte free, so it stays terminated.
        std::memcpy(text + len, field, static_cast<size_t>(n));
        len += static_cast<size_t>(n);
    }
    // A record count of 1, low byte first, in the layout the get path reads.
    data[0] = 1;
    data[1] = 0;
    StringToPtpBytes(text, data.data() + 2);
    // The vector goes out at its full BUFFER_SIZE, with zeros after the string.
    return WriteRawProperty(*this, ptp, prop::FaceFrame, data, TRANSFER_TIMEOUT);
}

KVSDK_EXPORT long SDK_GetDetectedFaceFrame(char** hCamera, long* plNum, QSDK_FaceFrameInformation* pFrameInfo) {
    DEBUG_LOG_PRINTF("--> GetDetectedFaceFrame(plNum=0x%08x, pFrameInfo=0x%08x)", TracePtr(plNum), TracePtr(pFrameInfo));
    long r = Guard([&] {
        CCameraCommandFaceFrame command(0x2166, hCamera);
        command.GetParam(plNum, pFrameInfo);
        return RunCommand(hCamera, command);
    });
    // plNum may be null here, as a refused call still reaches this line.
    DEBUG_LOG_PRINTF("<-- GetDetectedFaceFrame() return %ld, *plNum = %ld\n", r, plNum ? *plNum : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetDetectedFaceFrame(char** hCamera, QSDK_FaceFrameInformation* pFrameInfo) {
    DEBUG_LOG_PRINTF("--> SetDetectedFaceFrame(pFrameInfo=0x%08x)", TracePtr(pFrameInfo));
    long r = Guard([&] {
        CCameraCommandFaceFrame command(0x2167, hCamera);
        command.SetParam(pFrameInfo);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- SetDetectedFaceFrame() return %ld\n", r);
    return r;
}

// ---------------------------------------------------------------- crop

SDKErr CCameraCommandCropAreaFrameInfo::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    return m_pFrameInfo ? 0 : SDKErr_NULLPOINTER;
}

SDKErr CCameraCommandCropAreaFrameInfo::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_iApiCode != 0x2269) return SDKErr_INTERNAL;
    return Exec_GetCropAreaFrameInfo();
}

SDKErr CCameraCommandCropAreaFrameInfo::Exec_GetCropAreaFrameInfo() {
    char text[TEXT_SIZE] = {};
    // Hands over the destination buffer, so it must come before GetParamFunc, which does the read.
    m_GetStr.GetApiParam(text, TEXT_SIZE);
    if (SDKErr err = m_GetStr.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = m_GetStr.GetParamFunc()) return err;
    // Ends the text even if the value filled the whole buffer, so IntField cannot run past it.
    text[TEXT_SIZE - 1] = '\0';
    for (int i = 0; i < 8; ++i) {
        long v = 0;
        if (!IntField(text, i, &v)) return SDKErr_INVALIDPARAM;
        m_pFrameInfo->values[i] = v;
    }
    return 0;
}

#define U16 KPL_PTP_DATA_TYPE_UINT16

// ---------------------------------------------------------------- two-property crop mode

SDKErr CCameraCommandCropMode::CheckParameter() {
    if (SDKErr err = CCommand::CheckParameter()) return err;
    // Only the get needs pointers; the set carries its mode and status by value.
    if (m_iApiCode == API_GET && (!m_plMode || !m_plStatus)) return SDKErr_NULLPOINTER;
    return 0;
}

SDKErr CCameraCommandCropMode::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_iApiCode == API_SET) return Exec_SetCropMode();
    if (m_iApiCode == API_GET) return Exec_GetCropMode();
    return SDKErr_INTERNAL;
}

SDKErr CCameraCommandCropMode::Exec_SetCropMode() {
    // Mode first; a failed mode write leaves the status alone.
    if (SDKErr err = DirectSetInt(m_iApiCode, m_hCamera, prop::CropModeTwo, U16, m_lMode, true)) return err;
    return DirectSetInt(m_iApiCode, m_hCamera, prop::CropStatusTwo, U16, m_lStatus, true);
}

SDKErr CCameraCommandCropMode::Exec_GetCropMode() {
    if (SDKErr err = DirectGetInt(m_iApiCode, m_hCamera, prop::CropModeTwo, U16, m_plMode)) return err;
    return DirectGetInt(m_iApiCode, m_hCamera, prop::CropStatusTwo, U16, m_plStatus);
}

SDKErr CCameraCommandCropMode::DevPropToApiParam(char** hCamera, PropDataList& list, SDK_PROPERTY& out) {
    int32_t pending = 0;
    long mode = 0, status = 0;
    // A value the list does not hold is read from the camera.
    if (TakeLast(list, prop::CropModeTwo, &pending))
        mode = pending;
    else if (SDKErr err = DirectGetInt(API_GET, hCamera, prop::CropModeTwo, U16, &mode))
        return err;
    if (TakeLast(list, prop::CropStatusTwo, &pending))
        status = pending;
    else if (SDKErr err = DirectGetInt(API_GET, hCamera, prop::CropStatusTwo, U16, &status))
        return err;
    // The slots are filled only once both values are known, so a failed read returns with out
    // untouched. Slot 0 is the mode, slot 1 the status.
    SetPropertySlot(out, 0, mode);
    SetPropertySlot(out, 1, status);
    return 0;
}

KVVIEW_CAP(CapCropMode, 0x2242, 0xD16F, U16)
KVVIEW_SET(SetCropMode, 0x2267, 0xD16F, U16)
KVVIEW_GET(GetTNumber, 0x2233, 0xD02F, U16)

KVSDK_EXPORT long SDK_GetCropMode(char** hCamera, long* plCropMode, long* plCropModeStatus) {
    DEBUG_LOG_PRINTF("--> GetCropMode(plCropMode=0x%08x, plCropModeStatus=0x%08x)", TracePtr(plCropMode),
                     TracePtr(plCropModeStatus));
    long r = Guard([&] {
        if (!plCropModeStatus) return Refuse(0x2268, hCamera, SDKErr_NULLPOINTER);
        if (long result = RunGetInt(0x2268, hCamera, prop::CropMode, U16, plCropMode)) return result;
        // Splits one camera value into mode and status. 0, 1 and 2 are reported as both. 0x8000
        // and 0x8001 both give mode 0x8001, and the status tells them apart: 0 for the first, 1
        // for the second. Another value is refused, with the status left unwritten. The returns
        // are 0L because a lambda with a deduced type needs the same type, long, from each return.
        switch (*plCropMode) {
        case 0:
        case 1:
        case 2: *plCropModeStatus = *plCropMode; return 0L;
        case 0x8000: *plCropMode = 0x8001; *plCropModeStatus = 0; return 0L;
        case 0x8001: *plCropModeStatus = 1; return 0L;
        default: return Refuse(0x2268, hCamera, SDKErr_INVALIDPARAM);
        }
    });
    DEBUG_LOG_PRINTF("<-- GetCropMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetCropAreaFrameInfo(char** hCamera, QSDK_CropAreaFrameInfo* pFrameInfo) {
    DEBUG_LOG_PRINTF("--> GetCropAreaFrameInfo(pFrameInfo=0x%08x)", TracePtr(pFrameInfo));
    long r = Guard([&] {
        // The command writes into pFrameInfo field by field as it parses, so use the record only
        // when the call returns 0.
        CCameraCommandCropAreaFrameInfo command(0x2269, hCamera, prop::CropAreaFrame, pFrameInfo);
        return RunCommand(hCamera, command);
    });
    DEBUG_LOG_PRINTF("<-- GetCropAreaFrameInfo() return %ld\n", r);
    return r;
}
