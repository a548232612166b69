#pragma once
// The device layer of KPLPTPIP: the enumeration list filled by discovery, device handles that
// carry a list position, and the camera connection through CWiFiLayer.
#include <memory>
#include <vector>

#include "devicelayer.h"
#include "wifilayer.h"

namespace kpl::ip {

class CDeviceLayerWrapper : public kpl::CDeviceLayerWrapper {
public:
    CDeviceLayerWrapper();
    ~CDeviceLayerWrapper() override;

    TransportKind kind() const override { return TransportKind::Ip; }

    void clearEnumeration() override;
    uint32_t enumDeviceInfo(const void* filter) override;
    uint32_t getEnumDevInfo(unsigned* count, const void** handles) override;
    bool checkDeviceHandle(const void* hDevice) override;
    void cancelEnumeration(bool cancel) override;
    const ENUMDEV_DEVINFO* getDeviceInfo(const void* hDevice) override;

    int OpenConnection(const void* hDevice, int socket, bool refresh) override;
    int CloseConnection(int socket) override;
    int execPTPOperation(int socket, PTPCommandFrame* frame, uint32_t timeout) override;
    int execPTPOperationInto(int socket, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity,
                             uint64_t* announced, uint32_t timeout) override;

    using kpl::CDeviceLayerWrapper::getDeviceInfo;

    // Handle of the camera at a 1-based list position.
    static const void* handleOf(size_t index) { return reinterpret_cast<const void*>(index); }

private:
    size_t indexOf(const void* hDevice) const;

    std::unique_ptr<CWiFiLayer> m_pWiFiLayer;
    std::vector<ENUMDEV_DEVINFO> m_EnumList;
    bool m_bEnumComplete = false;
};

}  // namespace kpl::ip
