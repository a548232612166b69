#pragma once
// The device layer of KPLPTP: enumeration with the USB filter, device information, and the
// session and PTP calls of the shared frame, all over the camera service.
#include <cstdint>
#include <memory>
#include <vector>

#include "cameralayer.h"
#include "devicelayer.h"

namespace kpl::usb {

// One enumerated camera.
struct ENUMDEV_DEVINFO {
    const void* pDevice;  // the service's camera object; also the device handle
    uint32_t dwVendorID;
    uint32_t dwProductID;
    uint32_t dwLocationID;
    char szSerialNumber[128];  // UTF-8, NUL-terminated, cut to 127 bytes
};

// Room for the DeviceInfo dataset read by getDeviceInfo.
inline constexpr uint32_t kDeviceInfoBufferSize = 1024;

class CDeviceLayerWrapper : public kpl::CDeviceLayerWrapper {
public:
    CDeviceLayerWrapper();
    ~CDeviceLayerWrapper() override;

    TransportKind kind() const override { return TransportKind::Usb; }
    void clearEnumeration() override;
    uint32_t enumDeviceInfo(const void* filter) override;
    uint32_t getEnumDevInfo(unsigned* count, const void** handles) override;
    bool checkDeviceHandle(const void* hDevice) override;

    uint32_t getDeviceInfo(const void* hDevice, _KPL_DEVICEINFO* info) override;
    int SendPTPCommand(const void* hDevice, PTPCommandFrame* frame) override;
    int OpenSession(const void* hDevice) override;
    int CloseSession(const void* hDevice) override;
    int setEventCallback(const void* hDevice, KPL_PTP_EVENT_CALLBACK callback, uint64_t userParam) override;

    static int checkSpecificDevice(const _KPL_USB_ENUM& filter, const ENUMDEV_DEVINFO& record);
    // Copies text as UTF-16 into a field of `units` units, cut so that the zero unit fits.
    static uint32_t ascii2UnicodeAndStrcpy(const char* text, uint16_t* utf16, size_t units);

    CCameraLayer& cameraLayer() { return *m_pCameraLayer; }

private:
    const ENUMDEV_DEVINFO* record(const void* hDevice) const;

    std::unique_ptr<CCameraLayer> m_pCameraLayer;
    std::vector<ENUMDEV_DEVINFO> m_arrEnumDevInfo;
    bool m_bEnumComplete = false;
};

}  // namespace kpl::usb
