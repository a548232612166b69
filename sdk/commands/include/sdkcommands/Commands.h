#pragma once
// Session-level commands (start and end, detection, open and close) and the hand-out of the
// changed properties.
#include <cstdint>
#include <vector>

#include "sdkframe/CommonAPI.h"
#include "sdkframe/DetectOptions.h"
#include "sdkframe/HandleData.h"

class CToolMutex;

namespace NsCamera {
// The Model field of this bundle's cameras (per-model configuration).
extern const char* const PTP_GET_DEVICE_INFO_MODEL;
}  // namespace NsCamera

// Per-model USB identifiers of the detection filter.
namespace kvsdk::model {
extern const uint32_t USB_ENUM_MODE;
uint32_t UsbVendorID();
extern const uint32_t USB_PRODUCT_ID;
extern const uint32_t USB_PRODUCT_ID_2;
}  // namespace kvsdk::model

class CCameraCommandInitExit : public CCommandInitExit {
public:
    CCameraCommandInitExit(int apiCode, void* hostBundle = nullptr)
        : CCommandInitExit(apiCode, nullptr), m_pHostBundle(hostBundle) {}
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    virtual NsSDK::SDKErr Init_SDK(CSDKAPI& instance, CPTPCommand& ptp);
    virtual NsSDK::SDKErr Exit_SDK(CSDKAPI& instance, CPTPCommand& ptp);
    virtual CGetErrorNumber* CreateGetErrorNumberObj();

private:
    NsSDK::SDKErr BaseInit_SDK(CSDKAPI& instance, CPTPCommand& ptp);
    void* m_pHostBundle;
};

class CCommandDetect : public CCommand {
public:
    struct EnumDevice {
        const void* hDevice;
        char serialNumber[256];
        char address[16];  // dotted IPv4 of a network camera, else empty
    };
    static constexpr unsigned DETECT_RETRY = 5;
    static constexpr unsigned DETECT_WAIT = 400;

    CCommandDetect(int apiCode, long* pCount, const SDK_DETECT_OPTIONS* options)
        : CCommand(apiCode, nullptr), m_plCount(pCount), m_pOptions(options) {}
    NsSDK::SDKErr CheckParameter() override { return m_plCount ? 0 : NsSDK::SDKErr_NULLPOINTER; }
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    virtual uint32_t GetKplUsbEnumMode() = 0;
    virtual uint32_t GetKplUsbEnumVendorID() { return kvsdk::model::UsbVendorID(); }
    virtual uint32_t GetKplUsbEnumProductID() = 0;
    virtual uint32_t GetKplUsbEnumProductID_2() { return 0; }
    virtual NsSDK::SDKErr EvaluteDeviceNum(int n) = 0;

    static void ClearDeviceArray();
    static const void* GetDeviceHandle(long index);
    static NsSDK::SDKErr GetUsbSerialNumber(long index, char* out);
    // The network address of that row, "" for a USB camera; SDKErr 4 for a row not there.
    static NsSDK::SDKErr GetDeviceAddress(long index, char* out, size_t size);
    static long DeviceCount();
    static bool DeviceDetected();
    // A stop (from any thread) cancels the running enumeration and ends its retries; until it
    // is lifted, detections ask no transport and find nothing.
    static void StopDetect(bool stop);
    static bool DetectStopped();

protected:
    void CheckDeviceHandle(CPTPCommand& ptp, const std::vector<const void*>& devices);

    long* m_plCount;
    const SDK_DETECT_OPTIONS* m_pOptions;
};

class CCameraCommandDetect : public CCommandDetect {
public:
    using CCommandDetect::CCommandDetect;
    uint32_t GetKplUsbEnumMode() override { return kvsdk::model::USB_ENUM_MODE; }
    uint32_t GetKplUsbEnumProductID() override { return kvsdk::model::USB_PRODUCT_ID; }
    uint32_t GetKplUsbEnumProductID_2() override { return kvsdk::model::USB_PRODUCT_ID_2; }
    NsSDK::SDKErr EvaluteDeviceNum(int n) override { return n == 0 ? 17 : 0; }
};

class CCommandOpenClose : public CCommand {
public:
    CCommandOpenClose(int apiCode, char** hCamera) : CCommand(apiCode, hCamera) {}
    void SetParam(long devIndex, char*** phCamera, SDK_USEREVENTCALLBACK callback, unsigned long userParam);
    virtual CCameraHandleData* CreateHandleData() = 0;
    virtual NsSDK::SDKErr Open_CheckParameter();
    virtual NsSDK::SDKErr Open_EvaluteSessionNum(int n) = 0;
    virtual NsSDK::SDKErr Close_CheckParameter() { return CheckCameraHandle(); }
    virtual NsSDK::SDKErr Open_CameraHandle(CSDKAPI& instance, CPTPCommand& ptp);
    virtual NsSDK::SDKErr Close_CameraHandle(CSDKAPI& instance, CPTPCommand& ptp);

    static void InitializeSessionInfo(CPlatformDependent*);
    static void DisposeCameraHandle(CPTPCommand& ptp, char** hCamera, CPlatformDependent* platform);
    static int32_t SessionCount();
    // Whether a transport session belongs to an open camera.
    static bool IsOpenSession(const void* session);

protected:
    SDK_USEREVENTCALLBACK m_pCallback = nullptr;
    unsigned long m_ulUserParam = 0;
    long m_lDevIndex = 0;
    char*** m_phCamera = nullptr;
};

class CCameraCommandOpenClose : public CCommandOpenClose {
public:
    static constexpr int API_OPEN = 0x1021;
    static constexpr int API_CLOSE = 0x1022;
    using CCommandOpenClose::CCommandOpenClose;
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    CCameraHandleData* CreateHandleData() override;
    NsSDK::SDKErr Open_EvaluteSessionNum(int n) override { return n < 4 ? 0 : 18; }
    NsSDK::SDKErr Open_CameraHandle(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr Close_CameraHandle(CSDKAPI& instance, CPTPCommand& ptp) override;
};

// ---------------------------------------------------------------- changed properties

#pragma pack(push, 1)
struct SDK_PROPERTY {
    int64_t apiCode;
    uint8_t value[80];
};
struct SDK_CHANGEDPROPERTY {
    uint16_t count;
    SDK_PROPERTY property[200];
};
#pragma pack(pop)
static_assert(sizeof(SDK_PROPERTY) == 88);
static_assert(sizeof(SDK_CHANGEDPROPERTY) == 17602);

class CCameraCommandGetChangedProperty : public CCommand {
public:
    static constexpr int API_CODE = 0x1035;
    using PropData = CCameraPropertyList::PropData;
    // Turns pending entries into one record entry; removes the entries it used, the first at least.
    using Converter = NsSDK::SDKErr (*)(char** hCamera, std::vector<PropData>& list, SDK_PROPERTY& out);
    struct PropCodeRow {
        uint16_t propCode;
        int32_t apiCode;
        Converter converter;
    };
    // Per-model table.
    static const PropCodeRow TBL_PROP_CODE_LIST[];
    static const size_t TBL_PROP_CODE_LIST_COUNT;
    // Fills the allowed-aperture entry that follows every aperture entry (model table).
    using EntryFiller = NsSDK::SDKErr (*)(char** hCamera, SDK_PROPERTY* entry);
    static const EntryFiller APERTURE_CAPS_ENTRY;

    CCameraCommandGetChangedProperty(char** hCamera, SDK_CHANGEDPROPERTY* record)
        : CCommand(API_CODE, hCamera), m_pRecord(record) {}
    NsSDK::SDKErr CheckParameter() override;
    NsSDK::SDKErr CommandExec(CSDKAPI& instance, CPTPCommand& ptp) override;
    NsSDK::SDKErr DevPropListToApiParamList(std::vector<PropData>& list);
    static NsSDK::SDKErr DevPropToApiParam_Which(char** hCamera, std::vector<PropData>& list, SDK_PROPERTY& out);
    static int WhichSelector(uint16_t propCode);

private:
    SDK_CHANGEDPROPERTY* m_pRecord;
};

// Writes an i64 into value slot i (bytes 8i..8i+7 of the value area).
void SetPropertySlot(SDK_PROPERTY& p, int slot, int64_t v);
int64_t GetPropertySlot(const SDK_PROPERTY& p, int slot);

// ---------------------------------------------------------------- API information

struct CAPIInfo {
    virtual ~CAPIInfo() = default;
    int64_t apiCode;
    const char* name;
    const char* signature;
    constexpr CAPIInfo(int64_t c, const char* n, const char* s) : apiCode(c), name(n), signature(s) {}
};
extern const CAPIInfo s_arrAPIInfo[];
extern const size_t s_arrAPIInfoCount;

// The close run by the close thread for a camera that asked to be closed.
NsSDK::SDKErr RunSDKClose(char** hCamera);
