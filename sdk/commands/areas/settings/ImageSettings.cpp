// Image settings beyond the plain properties: image size as text, dynamic range and digital
// zoom through tables, bracketing frames, tessiva tune, monochromatic colour, grain effect and
// the command-dial status.
#include "settings/Run.h"
#include "settings/Settings.h"

using namespace NsSDK;
using namespace kvsettings;

// ---------------------------------------------------------------- image size

// The size tables are the build's own (its model tables).

long CCameraParamImageSize::IdOfText(const char* text) {
    // The match is exact and case-sensitive, and the first row wins if a text occurs twice. Only
    // tblImageSize is searched, so a text that stands only in the crop table counts as unknown. A
    // miss gives -1, which is why callers test for a negative id and not for 0.
    for (size_t i = 0; i < tblImageSizeCount; ++i)
        if (std::strcmp(tblImageSize[i].text, text) == 0) return static_cast<long>(tblImageSize[i].id);
    return -1;
}

// Turns m_lId into the text that the camera takes and leaves it in m_pText for SetFunc_SendValue.
// An id without a row ends the set here with SDKErr_INVALIDPARAM, before there is a text to send.
SDKErr CCameraParamImageSize::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    const Row* rows = tblImageSize;
    size_t count = tblImageSizeCount;
    if (tblCropImageSizeCount > 0) {
        // A build with crop sizes writes them while the crop mode is 2.
        if (!Instance(m_hCamera)) return SDKErr_NOTSUPPORTEDVALUE;
        long crop = 0;
        // The crop mode is read from the camera on each set, so the table follows its present
        // state. If the read fails the set fails too; it does not fall back to the normal table,
        // whose text for the same id may differ.
        if (SDKErr err = DirectGetInt(m_iApiCode, m_hCamera, PROP_CROP_MODE, KPL_PTP_DATA_TYPE_UINT16, &crop))
            return err;
        // The crop table replaces the normal one and is not searched in addition to it. While the
        // mode is 2, an id that exists only in tblImageSize is therefore refused.
        if (crop == 2) {
            rows = tblCropImageSize;
            count = tblCropImageSizeCount;
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (rows[i].id == m_lId) {
            // This keeps a pointer into the table row, not a copy, so the row's text must stay
            // valid until the value has been sent.
            m_pText = rows[i].text;
            return 0;
        }
    return SDKErr_INVALIDPARAM;
}

// Depends on SetFunc_BeforeSetParam having succeeded for this object, since that is where m_pText
// is pointed at the text for the id.
SET_DEVICE_PROP_DATA CCameraParamImageSize::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.pStrValue = m_pText;
    return data;
}

SDKErr CCameraParamImageSize::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    if (!m_pResult) return SDKErr_NULLPOINTER;
    // Clearing the whole buffer keeps text from an earlier read out of the comparison in IdOfText,
    // and leaves zeros behind a text shorter than the buffer.
    std::memset(m_szReceive, 0, sizeof m_szReceive);
    return 0;
}

// Kept apart from GetFunc_ReturnValue so that DevPropToApiParam can run the same conversion and
// decide for itself what an unknown text means. On an unknown text the result is left untouched.
SDKErr CCameraParamImageSize::ConvertReceived() {
    const long id = IdOfText(m_szReceive);
    if (id < 0) return SDKErr_NOTSUPPORTEDVALUE;
    if (m_pResult) *m_pResult = id;
    return 0;
}

// Converts only after a read without error, so a failed read keeps its own error code. A text that
// has no row becomes SDKErr_NOTSUPPORTEDVALUE and goes out through SdkApiReturnValue like the
// other errors.
int CCameraParamImageSize::GetFunc_ReturnValue(SDKErr err) {
    if (!err) err = ConvertReceived();
    return SdkApiReturnValue(err);
}

// Builds the property slot from a fresh read of the camera. TakeLast gets no place to put a value,
// so the pending entry for 0x5003 supplies none; the id comes from the text that the local get
// parameter receives.
SDKErr CCameraParamImageSize::DevPropToApiParam(char** hCamera, PendingList& list, SDK_PROPERTY& out) {
    if (!CCameraHandleData::GetCameraHandleData(hCamera)) return SDKErr_INVALIDHANDLE;
    TakeLast(list, 0x5003, nullptr);
    long id = 0;
    CCameraParamImageSize param(0x2102, hCamera);
    // The local id is the target that ConvertReceived writes through, so it has to live as long as
    // param is in use.
    param.GetApiParam(&id);
    if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
    if (SDKErr err = param.GetParamFunc()) return err;
    // A text without a row reports 0.
    if (param.ConvertReceived()) id = 0;
    SetPropertySlot(out, 0, id);
    return 0;
}

namespace {
struct CapsStrAccess : CParamForGetCapsStr {
    // CParam is a virtual base, so this most derived class has to construct it itself, and an
    // initialiser for it inside CParamForGetCapsStr is skipped. The data type given here is
    // therefore the one that takes effect.
    CapsStrAccess(int apiCode, char** hCamera, uint16_t prop)
        : CParam(apiCode, hCamera, prop, KPL_PTP_DATA_TYPE_STR), CParamForGetCapsStr(apiCode, hCamera, prop) {}
    uint32_t Count() const { return m_uiReceiveCount; }
};

// Lists the image sizes that the camera offers as ids. CheckParameter has to pass before
// CommandExec runs, because Exec_CapImageSize reads and writes the count without testing the
// pointer again. The id list itself may be null, which asks for the count alone.
class CCameraParamCapImageSize : public CCommand {
public:
    CCameraParamCapImageSize(char** hCamera, long* count, long* ids)
        : CCommand(0x2180, hCamera), plImageSize(ids), plNumImageSize(count) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        return plNumImageSize ? 0 : SDKErr_NULLPOINTER;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        if (m_iApiCode != 0x2180) return SDKErr_INTERNAL;
        return Exec_CapImageSize();
    }

private:
    // Fetches the camera's texts as fixed-size records, translates them with IdOfText and leaves
    // out those without a row. If the camera lists 5 texts and one is unknown, a call without a
    // list stores 4; a call with a list and room for 2 writes two ids and stores 2.
    SDKErr Exec_CapImageSize() {
        // The caller's count is the room of its id list (two calls: count first, then ids).
        const long room = plImageSize ? std::max(0L, *plNumImageSize) : 0;
        std::vector<char> block(CParamForGetCapsStr::BUFFER_SIZE);
        char* flat = block.data();
        long received = static_cast<long>(CParamForGetCapsStr::RECEIVE_MAX);
        CapsStrAccess param(0x2180, m_hCamera, 0x5003);
        param.GetApiCapsBuffer(&flat, &received);
        if (SDKErr err = param.InitializeCommonAPI(nullptr)) return err;
        if (SDKErr err = param.GetCapsFunc()) return err;
        // The count comes from the reply and bounds the loop over block, so a number above the
        // limit that was passed in is refused before any record is read.
        if (param.Count() > CParamForGetCapsStr::RECEIVE_MAX) return SDKErr_INTERNAL;
        long matched = 0;
        for (uint32_t i = 0; i < param.Count(); ++i) {
            char work[CParamForGetCapsStr::STRING_SIZE];
            // The record is copied out so that its last byte can be set to zero without changing
            // block. That guarantees IdOfText a terminated string even when the text fills the
            // whole record.
            std::memcpy(work, flat + static_cast<size_t>(i) * CParamForGetCapsStr::STRING_SIZE, sizeof work);
            work[sizeof work - 1] = '\0';
            const long id = CCameraParamImageSize::IdOfText(work);
            // Unknown texts are skipped before the count goes up, so the ids in the caller's list
            // have no gaps and the count covers only sizes that SDK_SetImageSize could be given by
            // id.
            if (id < 0) continue;
            if (plImageSize) {
                // The test comes before the store, so matched never passes room. A count of zero
                // or less gives room 0: no id is written and 0 is stored as the count.
                if (matched >= room) break;
                plImageSize[matched] = id;
            }
            ++matched;
        }
        *plNumImageSize = matched;
        return 0;
    }

    long* plImageSize;
    long* plNumImageSize;
};
}  // namespace

KVSDK_EXPORT long SDK_CapImageSize(char** hCamera, long* plNumImageSize, long* plImageSize) {
    DEBUG_LOG_PRINTF("--> CapImageSize(plNumImageSize=0x%08x)", kvsdk::TracePtr(plNumImageSize));
    long r = Guard([&] {
        CCameraParamCapImageSize command(hCamera, plNumImageSize, plImageSize);
        return RunCommand(hCamera, 0x2180, command);
    });
    DEBUG_LOG_PRINTF("<-- CapImageSize() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetImageSize(char** hCamera, long imageSize) {
    DEBUG_LOG_PRINTF("--> SetImageSize(imageSize=%ld)", imageSize);
    long r = Guard([&] {
        CCameraParamImageSize param(0x2101, hCamera);
        param.SetApiParam(imageSize);
        CSDKAPI* instance = Instance(hCamera);
        // Without an instance there is nothing to run the parameter on, so the checks in
        // SetFunc_BeforeSetParam are not reached and NoInstance supplies the return value.
        if (!instance) return NoInstance(hCamera, 0x2101);
        return static_cast<long>(instance->API_SetParamFunc(param));
    });
    DEBUG_LOG_PRINTF("<-- SetImageSize() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetImageSize(char** hCamera, long* pImageSize) {
    DEBUG_LOG_PRINTF("--> GetImageSize(pImageSize=0x%08x)", kvsdk::TracePtr(pImageSize));
    long r = Guard([&] {
        CCameraParamImageSize param(0x2102, hCamera);
        param.GetApiParam(pImageSize);
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x2102);
        return static_cast<long>(instance->API_GetParamFunc(param));
    });
    DEBUG_LOG_PRINTF("<-- GetImageSize() return %ld, *pImageSize = %ld\n", r, pImageSize ? *pImageSize : 0L);
    return r;
}

// ---------------------------------------------------------------- dynamic range

namespace {
// Looks up the device value in the table that the current model has for this API code; a missing
// table counts as a miss. The lookup takes an int, so the last comparison rejects a long that does
// not survive the narrowing: with a 64-bit long, 0x100000001 would be looked up as 1 but still
// returns false. Use dev only when the result is true.
bool TableDev(int apiCode, long api, int* dev) {
    int n = 0;
    const PARAM_CONV* t = CConvertModelDependenceSetting::GetInstance()->GetConvertTbl(apiCode, 0, &n);
    return t && GetDevValueFromParamConvTable(t, n, static_cast<int>(api), *dev) &&
           static_cast<long>(static_cast<int>(api)) == api;
}
// The reverse of TableDev, from device value to API value. The table is again chosen by API code,
// so a get passes its own code and not that of the matching set.
bool TableApi(int apiCode, long dev, long* api) {
    int n = 0;
    const PARAM_CONV* t = CConvertModelDependenceSetting::GetInstance()->GetConvertTbl(apiCode, 0, &n);
    return t && GetApiValueFromParamConvTable(t, n, dev, api);
}
}  // namespace

// Stores the translated value in m_iCamValue, which SetFunc_SendValue then sends. A value outside
// the model's table stops here, as does any value on a model that has no table for 0x2125.
SDKErr CCameraParamDrangeMode::SetFunc_BeforeSetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    int dev = 0;
    if (!TableDev(0x2125, m_lApiValue, &dev)) return SDKErr_INVALIDPARAM;
    m_iCamValue = dev;
    return 0;
}

SET_DEVICE_PROP_DATA CCameraParamDrangeMode::SetFunc_SendValue() {
    SET_DEVICE_PROP_DATA data;
    data.raw = 0;
    data.nIntValue = m_iCamValue;
    return data;
}

// After a successful write the handle's CheckPropList also has to succeed, and its error becomes
// the result of the set. An error returned from here therefore does not prove that the camera kept
// its old value.
int CCameraParamDrangeMode::SetFunc_ReturnValue(SDKErr err) {
    if (!err) {
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
        err = hd ? hd->CheckPropList() : SDKErr_INVALIDHANDLE;
    }
    return SdkApiReturnValue(err);
}

SDKErr CCameraParamDrangeMode::GetFunc_BeforeGetParam() {
    if (SDKErr err = CheckCameraHandle()) return err;
    return m_pResult ? 0 : SDKErr_NULLPOINTER;
}

int CCameraParamDrangeMode::GetFunc_ReturnValue(SDKErr err) {
    if (!err) {
        long api = 0;
        // The received number is translated before anything is stored, so a device value without a
        // row leaves the caller's variable unchanged.
        if (TableApi(0x2126, m_iReceive, &api)) *m_pResult = api;
        else err = SDKErr_NOTSUPPORTEDVALUE;
    }
    return SdkApiReturnValue(err);
}

// Takes the value from the pending list itself, without the camera read that the image size needs.
// If TakeLast leaves v alone, the initial 0 is what gets looked up in the table.
SDKErr CCameraParamDrangeMode::DevPropToApiParam(char**, PendingList& list, SDK_PROPERTY& out) {
    int32_t v = 0;
    TakeLast(list, 0xD007, &v);
    long api = 0;
    if (!TableApi(0x2126, v, &api)) return SDKErr_NOTSUPPORTEDVALUE;
    SetPropertySlot(out, 0, api);
    return 0;
}

KVSDK_EXPORT long SDK_SetDrangeMode(char** hCamera, long drangeMode) {
    DEBUG_LOG_PRINTF("--> SetDrangeMode(drangeMode=%ld)", drangeMode);
    long r = Guard([&] {
        CCameraParamDrangeMode param(0x2125, hCamera);
        param.SetApiParam(drangeMode);
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x2125);
        return static_cast<long>(instance->API_SetParamFunc(param));
    });
    DEBUG_LOG_PRINTF("<-- SetDrangeMode() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetDrangeMode(char** hCamera, long* pDrangeMode) {
    DEBUG_LOG_PRINTF("--> GetDrangeMode(pDrangeMode=0x%08x)", kvsdk::TracePtr(pDrangeMode));
    long r = Guard([&] {
        CCameraParamDrangeMode param(0x2126, hCamera);
        param.GetApiParam(pDrangeMode);
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x2126);
        return static_cast<long>(instance->API_GetParamFunc(param));
    });
    DEBUG_LOG_PRINTF("<-- GetDrangeMode() return %ld, *pDrangeMode = %ld\n", r, pDrangeMode ? *pDrangeMode : 0L);
    return r;
}

// ---------------------------------------------------------------- digital zoom

namespace {
class CCameraParamDigitalZoom : public CParamForSetFunc, public CParamForGetFunc {
public:
    // In each row the second number is 10 plus twice the first, as in 3 with 16. Both lookups pass
    // the row count as a literal 6, so a new row is not found until those two numbers are changed
    // as well.
    static constexpr PARAM_CONV tblDigitalZoom[] = {{0, 10}, {1, 12}, {2, 14}, {3, 16}, {4, 18}, {5, 20}};
    // The set and get halves share one CParam as a virtual base, so it is constructed here once,
    // with the property code and type that serve both directions.
    CCameraParamDigitalZoom(int apiCode, char** hCamera) : CParam(apiCode, hCamera, 0x5016, KPL_PTP_DATA_TYPE_UINT8) {}
    void SetApiParam(int32_t v) { m_iApiValue = v; }
    void GetApiParam(int32_t* out) { m_pResult = out; }
    SDKErr SetFunc_BeforeSetParam() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        // Only values listed in the table pass; there is no rounding to a neighbouring step. The
        // device value lands in m_iCamValue for SetFunc_SendValue.
        return GetDevValueFromParamConvTable(tblDigitalZoom, 6, m_iApiValue, m_iCamValue) ? 0 : SDKErr_INVALIDPARAM;
    }
    SET_DEVICE_PROP_DATA SetFunc_SendValue() override {
        SET_DEVICE_PROP_DATA d;
        d.raw = 0;
        d.nIntValue = m_iCamValue;
        return d;
    }
    SDKErr GetFunc_BeforeGetParam() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        return m_pResult ? 0 : SDKErr_NULLPOINTER;
    }
    uint32_t GetFunc_ReceiveSize() override { return 0; }
    // The reply goes into a member and not into the caller's variable, so GetFunc_ReturnValue can
    // translate it first and the caller never sees a raw device value.
    void* GetFunc_ReceiveValue() override { return &m_iReceive; }
    int GetFunc_ReturnValue(SDKErr err) override {
        if (!err) {
            long api = 0;
            if (GetApiValueFromParamConvTable(tblDigitalZoom, 6, m_iReceive, &api)) *m_pResult = static_cast<int32_t>(api);
            else err = SDKErr_NOTSUPPORTEDVALUE;
        }
        return SdkApiReturnValue(err);
    }

private:
    int32_t m_iApiValue = 0;
    int m_iCamValue = 0;
    int32_t* m_pResult = nullptr;
    int32_t m_iReceive = 0;
};
}  // namespace

KVSDK_EXPORT long SDK_SetDigitalZoom(char** hCamera, int32_t magnification) {
    DEBUG_LOG_PRINTF("--> SetDigitalZoom(magnification=%d)", magnification);
    long r = Guard([&] {
        CCameraParamDigitalZoom param(0x2133, hCamera);
        param.SetApiParam(magnification);
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x2133);
        return static_cast<long>(instance->API_SetParamFunc(param));
    });
    DEBUG_LOG_PRINTF("<-- SetDigitalZoom() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetDigitalZoom(char** hCamera, int32_t* pMagnification) {
    DEBUG_LOG_PRINTF("--> GetDigitalZoom(pMagnification=0x%08x)", kvsdk::TracePtr(pMagnification));
    long r = Guard([&] {
        CCameraParamDigitalZoom param(0x2134, hCamera);
        param.GetApiParam(pMagnification);
        CSDKAPI* instance = Instance(hCamera);
        if (!instance) return NoInstance(hCamera, 0x2134);
        return static_cast<long>(instance->API_GetParamFunc(param));
    });
    DEBUG_LOG_PRINTF("<-- GetDigitalZoom() return %ld, *pMagnification = %d\n", r, pMagnification ? *pMagnification : 0);
    return r;
}

// ---------------------------------------------------------------- bracketing frames, tessiva tune, monochrome

namespace {
// Presents two camera properties as one number: 0xD202 is the switch, with 1 for on and 2 for off,
// and 0xD203 holds the frame count. Frame 0 stands for off in both directions.
class CCameraCommandBKTFrame : public CCommand {
public:
    CCameraCommandBKTFrame(int apiCode, char** hCamera, long frame, long* out)
        : CCommand(apiCode, hCamera), m_lFrame(frame), pBKTFrame(out) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        if (m_iApiCode == 0x2110) {
            // The get stores 0 in the output at this point, and Exec_GetBKTFrame relies on it when
            // the switch is off.
            if (!pBKTFrame) return SDKErr_NULLPOINTER;
            *pBKTFrame = 0;
        }
        return 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        if (m_iApiCode == 0x2109) return Exec_SetBKTFrame();
        if (m_iApiCode == 0x2110) return Exec_GetBKTFrame();
        return SDKErr_INTERNAL;
    }

private:
    SDKErr Exec_SetBKTFrame() {
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
        if (!hd) return SDKErr_INVALIDHANDLE;
        // Frame 5 writes 1 to 0xD202 and then 5 to 0xD203. Frame 0 writes 2 to 0xD202 and stops,
        // so the count in 0xD203 is not touched.
        const long sw = m_lFrame == 0 ? 2 : 1;
        if (SDKErr err = SetDevicePropInt(0xD202, KPL_PTP_DATA_TYPE_UINT16, sw)) return err;
        // The handle's property list is updated only after the camera has accepted the value, and
        // separately for each property, so the two still agree if the second write fails.
        hd->PropList().ModifyPropData(0xD202, static_cast<int32_t>(sw), 0);
        if (m_lFrame == 0) return 0;
        // The switch has already been written by now. If this write fails, bracketing stays
        // switched on with whatever count the camera had.
        if (SDKErr err = SetDevicePropInt(0xD203, KPL_PTP_DATA_TYPE_UINT16, m_lFrame)) return err;
        hd->PropList().ModifyPropData(0xD203, static_cast<int32_t>(m_lFrame), 0);
        return 0;
    }
    SDKErr Exec_GetBKTFrame() {
        long sw = 0;
        if (SDKErr err = GetDevicePropInt(0xD202, KPL_PTP_DATA_TYPE_UINT16, &sw)) return err;
        // Off is reported as 0 frames, the value CheckParameter has already stored. 0xD203 is not
        // read, because it can still hold the count from an earlier set.
        if (sw == 2) return 0;
        return GetDevicePropInt(0xD203, KPL_PTP_DATA_TYPE_UINT16, pBKTFrame);
    }
    long m_lFrame;
    long* pBKTFrame;
};

// Reads or writes one of three tuning values that belong to a mode. The mode is written to the
// camera first and the value is then accessed through the property code derived from the item, so
// the two steps cannot change places.
class CCameraCommandTessivaTune : public CCommand {
public:
    CCameraCommandTessivaTune(int apiCode, char** hCamera, long mode, long item, long tune, long* out)
        : CCommand(apiCode, hCamera), m_lMode(mode), m_lItem(item), m_lTune(tune), pTune(out) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        if (m_iApiCode == 0x2124) {
            if (!pTune) return SDKErr_NULLPOINTER;
            *pTune = 0;
        }
        return 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        if (m_iApiCode != 0x2123 && m_iApiCode != 0x2124) return SDKErr_INTERNAL;
        CCameraHandleData* hd = CCameraHandleData::GetCameraHandleData(m_hCamera);
        if (!hd) return SDKErr_INVALIDHANDLE;
        int camMode = 0;
        if (!TableDev(m_iApiCode, m_lMode, &camMode)) return SDKErr_INVALIDPARAM;
        // This write happens for a get as well, so reading the tune of another mode also changes
        // the mode property on the camera.
        if (SDKErr err = SetDevicePropInt(0xD002, KPL_PTP_DATA_TYPE_UINT16, camMode)) return err;
        if (m_lItem < 1 || m_lItem > 3) return SDKErr_INVALIDPARAM;
        // Items 1 to 3 map to the codes 0xD003 to 0xD005; item 2 gives 0xD002 + 2 = 0xD004. The
        // range check above keeps item 0 from addressing the mode property itself.
        const auto code = static_cast<uint16_t>(0xD002 + m_lItem);
        if (m_iApiCode == 0x2124) return GetDevicePropInt(code, KPL_PTP_DATA_TYPE_INT16, pTune);
        if (SDKErr err = SetDevicePropInt(code, KPL_PTP_DATA_TYPE_INT16, m_lTune)) return err;
        // The tune is recorded together with the caller's API mode, not the translated camMode.
        hd->PropList().ModifyPropData(code, static_cast<int32_t>(m_lTune), static_cast<int32_t>(m_lMode));
        return 0;
    }

private:
    long m_lMode, m_lItem, m_lTune;
    long* pTune;
};

// Handles the two signed 16-bit colour axes as one setting, warm/cool in 0xD104 and red/green in
// 0xD031. They travel as separate transfers, so the pair is not changed or read in one step.
class CCameraCommandMonochromaticColor : public CCommand {
public:
    CCameraCommandMonochromaticColor(int apiCode, char** hCamera, long warmCool, long redGreen, long* pWarmCool,
                                     long* pRedGreen)
        : CCommand(apiCode, hCamera), lWarmCool(warmCool), lRedGreen(redGreen), plWarmCool(pWarmCool),
          plRedGreen(pRedGreen) {}
    SDKErr CheckParameter() override {
        if (SDKErr err = CheckCameraHandle()) return err;
        if (m_iApiCode == 0x216B && (!plWarmCool || !plRedGreen)) return SDKErr_NULLPOINTER;
        return 0;
    }
    SDKErr CommandExec(CSDKAPI&, CPTPCommand&) override {
        if (m_iApiCode == 0x216A) {
            // A failure here keeps the second axis from being sent. If only the second write
            // fails, the first is not undone and the camera is left with the new warm/cool and the
            // old red/green value.
            if (SDKErr err = DirectSetInt(m_iApiCode, m_hCamera, 0xD104, KPL_PTP_DATA_TYPE_INT16, lWarmCool, true))
                return err;
            return DirectSetInt(m_iApiCode, m_hCamera, 0xD031, KPL_PTP_DATA_TYPE_INT16, lRedGreen, true);
        }
        if (m_iApiCode == 0x216B) {
            // The values go straight to the caller, so after an error from the second read
            // *plWarmCool may already hold a new value.
            if (SDKErr err = DirectGetInt(m_iApiCode, m_hCamera, 0xD104, KPL_PTP_DATA_TYPE_INT16, plWarmCool))
                return err;
            return DirectGetInt(m_iApiCode, m_hCamera, 0xD031, KPL_PTP_DATA_TYPE_INT16, plRedGreen);
        }
        return SDKErr_INTERNAL;
    }

private:
    long lWarmCool, lRedGreen;
    long *plWarmCool, *plRedGreen;
};
}  // namespace

KVSDK_EXPORT long SDK_SetBKTFrame(char** hCamera, long frame) {
    DEBUG_LOG_PRINTF("--> SetBKTFrame(frame=%ld)", frame);
    long r = Guard([&] {
        CCameraCommandBKTFrame command(0x2109, hCamera, frame, nullptr);
        return RunCommand(hCamera, 0x2109, command);
    });
    DEBUG_LOG_PRINTF("<-- SetBKTFrame() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetBKTFrame(char** hCamera, long* pBKTFrame) {
    DEBUG_LOG_PRINTF("--> GetBKTFrame(pBKTFrame=0x%08x)", kvsdk::TracePtr(pBKTFrame));
    long r = Guard([&] {
        CCameraCommandBKTFrame command(0x2110, hCamera, 0, pBKTFrame);
        return RunCommand(hCamera, 0x2110, command);
    });
    DEBUG_LOG_PRINTF("<-- GetBKTFrame() return %ld, *pBKTFrame = %ld\n", r, pBKTFrame ? *pBKTFrame : 0L);
    return r;
}

KVSDK_EXPORT long SDK_SetTessivaTune(char** hCamera, long mode, long item, long tune) {
    DEBUG_LOG_PRINTF("--> SetTessivaTune(mode=%ld, item=%ld, tune=%ld)", mode, item, tune);
    long r = Guard([&] {
        CCameraCommandTessivaTune command(0x2123, hCamera, mode, item, tune, nullptr);
        return RunCommand(hCamera, 0x2123, command);
    });
    DEBUG_LOG_PRINTF("<-- SetTessivaTune() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetTessivaTune(char** hCamera, long mode, long item, long* pTune) {
    DEBUG_LOG_PRINTF("--> GetTessivaTune(mode=%ld, item=%ld, pTune=0x%08x)", mode, item, kvsdk::TracePtr(pTune));
    long r = Guard([&] {
        CCameraCommandTessivaTune command(0x2124, hCamera, mode, item, 0, pTune);
        return RunCommand(hCamera, 0x2124, command);
    });
    DEBUG_LOG_PRINTF("<-- GetTessivaTune() return %ld, *pTune = %ld\n", r, pTune ? *pTune : 0L);
    return r;
}

KVSDK_EXPORT long SDK_CapMonochromaticColor(char** hCamera, long* plWarmCoolNum, long* plRedGreenNum, long* plWarmCool,
                                            long* plRedGreen) {
    DEBUG_LOG_PRINTF("--> CapMonochromaticColor(plWarmCoolNum=0x%08x, plRedGreenNum=0x%08x)",
                     kvsdk::TracePtr(plWarmCoolNum), kvsdk::TracePtr(plRedGreenNum));
    long r = Guard([&] {
        // Each axis has its own count and list. An error on the first axis returns before the
        // second is queried, so plRedGreenNum and plRedGreen are not touched in that case.
        long first = RunCapsRange(0x2196, hCamera, 0xD104, KPL_PTP_DATA_TYPE_INT16, plWarmCoolNum, plWarmCool);
        if (first) return first;
        return RunCapsRange(0x2196, hCamera, 0xD031, KPL_PTP_DATA_TYPE_INT16, plRedGreenNum, plRedGreen);
    });
    DEBUG_LOG_PRINTF("<-- CapMonochromaticColor() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_SetMonochromaticColor(char** hCamera, long lWarmCool, long lRedGreen) {
    DEBUG_LOG_PRINTF("--> SetMonochromaticColor(lWarmCool=%ld, lRedGreen=%ld)", lWarmCool, lRedGreen);
    long r = Guard([&] {
        CCameraCommandMonochromaticColor command(0x216A, hCamera, lWarmCool, lRedGreen, nullptr, nullptr);
        return RunCommand(hCamera, 0x216A, command);
    });
    DEBUG_LOG_PRINTF("<-- SetMonochromaticColor() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetMonochromaticColor(char** hCamera, long* plWarmCool, long* plRedGreen) {
    DEBUG_LOG_PRINTF("--> GetMonochromaticColor(plWarmCool=0x%08x, plRedGreen=0x%08x)", kvsdk::TracePtr(plWarmCool),
                     kvsdk::TracePtr(plRedGreen));
    long r = Guard([&] {
        CCameraCommandMonochromaticColor command(0x216B, hCamera, 0, 0, plWarmCool, plRedGreen);
        return RunCommand(hCamera, 0x216B, command);
    });
    DEBUG_LOG_PRINTF("<-- GetMonochromaticColor() return %ld\n", r);
    return r;
}

// ---------------------------------------------------------------- grain effect, command dial

KVSDK_EXPORT long SDK_SetGrainEffect(char** hCamera, long setting) {
    DEBUG_LOG_PRINTF("--> SetGrainEffect(setting=%ld)", setting);
    long r = Guard([&]() -> long {
        // Settings 7 and 1 are both sent as 1, so the camera's current value decides which of them
        // is allowed. With 3 current, 7 is refused and 1 goes through; with 4 current, 1 is
        // refused and 7 goes through. Other settings skip this extra read.
        if (setting == 7 || setting == 1) {
            long current = 0;
            if (long e = RunGetInt(0x2152, hCamera, 0xD023, KPL_PTP_DATA_TYPE_UINT16, &current)) return e;
            const bool refused = setting == 7 ? (current == 2 || current == 3 || current == 6)
                                              : (current == 4 || current == 5 || current == 7);
            if (refused) return Refuse(0x2152, hCamera, SDKErr_INVALIDPARAM);
        }
        return RunSetInt(0x2152, hCamera, 0xD023, KPL_PTP_DATA_TYPE_UINT16, setting == 7 ? 1 : setting);
    });
    DEBUG_LOG_PRINTF("<-- SetGrainEffect() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetGrainEffect(char** hCamera, long* pSetting) {
    DEBUG_LOG_PRINTF("--> GetGrainEffect(pSetting=0x%08x)", kvsdk::TracePtr(pSetting));
    long r = Guard([&]() -> long {
        long value = 0;
        // A null pSetting is passed on as a null target, so the store further down depends on
        // RunGetInt returning an error for it. A camera value of 6 is reported as 1, while 7 is
        // reported unchanged.
        long e = RunGetInt(0x2153, hCamera, 0xD023, KPL_PTP_DATA_TYPE_UINT16, pSetting ? &value : nullptr);
        if (e) return e;
        *pSetting = value == 6 ? 1 : value;
        return 0;
    });
    DEBUG_LOG_PRINTF("<-- GetGrainEffect() return %ld\n", r);
    return r;
}

KVSDK_EXPORT long SDK_GetCommandDialStatus(char** hCamera, long* plShutterSpeed, long* plExposureBias,
                                           long* plSensitivity, long* plAperture) {
    DEBUG_LOG_PRINTF("--> GetCommandDialStatus()");
    long r = Guard([&]() -> long {
        // The order has to match the consecutive property codes from 0xD033 to 0xD036, because the
        // index picks both: i = 2 reads 0xD035 into plSensitivity.
        long* outs[4] = {plShutterSpeed, plExposureBias, plSensitivity, plAperture};
        for (int i = 0; i < 4; ++i) {
            // A failed read leaves its output as the caller left it.
            long value = 0;
            // The loop stops at the first error, so outputs filled before it keep their new
            // values. A null output is handed over as a null target, and the store below relies on
            // RunGetInt failing for it.
            if (long e = RunGetInt(0x216E, hCamera, static_cast<uint16_t>(0xD033 + i), KPL_PTP_DATA_TYPE_UINT16,
                                   outs[i] ? &value : nullptr))
                return e;
            *outs[i] = value;
        }
        return 0;
    });
    DEBUG_LOG_PRINTF("<-- GetCommandDialStatus() return %ld\n", r);
    return r;
}
