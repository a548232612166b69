#pragma once
// One open session of a transport library: builds a PTPCommandFrame for each PTP operation,
// hands it to the device layer, judges the response and unpacks the data phase.
#include <atomic>
#include <cstdint>

#include "devicelayer.h"
#include "kpl/kpl.h"

namespace kpl {

class CPTPController {
public:
    CPTPController() = default;
    ~CPTPController();
    CPTPController(const CPTPController&) = delete;
    CPTPController& operator=(const CPTPController&) = delete;

    int setCurDevice(const void* hDevice, CDeviceLayerWrapper* devLayer);
    // PTP over IP only. 0, or the device layer's code of the last failed attempt (-1 when no
    // socket could be made).
    int openConnection(const void* hDevice);
    int closeConnection();

    // The time-out (ms) reaches the IP device layer; the USB library does not use it.
    int openSession(uint32_t timeout);
    int closeSession(uint32_t timeout);
    int getDeviceInfo(_KPL_PTP_DEVICE_INFO* info, uint32_t timeout);
    int getStorageIDs(uint32_t* ids, uint32_t* count, uint32_t timeout);
    int getStorageInfo(uint32_t storageId, _KPL_PTP_STORAGE_INFO* info, uint32_t timeout);
    int getNumObjects(uint32_t storageId, uint32_t formatCode, uint32_t* count, uint32_t timeout);
    int getObjectHandles(uint32_t storageId, uint32_t formatCode, uint32_t* handles, uint32_t* count,
                         uint32_t timeout);
    int getObjectInfo(uint32_t handle, _KPL_PTP_OBJECT_INFO* info, uint32_t timeout);
    int getObject(uint32_t handle, uint8_t* buffer, uint32_t* size, uint32_t timeout);
    int getThumb(uint32_t handle, uint8_t* buffer, uint32_t* size, uint32_t timeout);
    int deleteObject(uint32_t handle, uint32_t timeout);
    int initiateCapture(uint32_t storageId, uint32_t formatCode, uint32_t timeout);
    int getDevicePropDesc_Int(uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_INT* desc, uint32_t timeout);
    int getDevicePropDesc_Str(uint16_t code, _KPL_PTP_DEVICE_PROP_DESC_STR* desc, uint32_t timeout);
    int getDevicePropValue(uint16_t code, KPL_PTP_DATA_TYPE type, GET_DEVICE_PROP_DATA data, uint32_t size,
                           uint32_t timeout);
    int setDevicePropValue(uint16_t code, KPL_PTP_DATA_TYPE type, SET_DEVICE_PROP_DATA data, uint32_t timeout);
    int resetDevicePropValue(uint32_t timeout);
    int initiateOpenCapture(uint32_t storageId, uint32_t formatCode, uint32_t timeout);
    int terminateOpenCapture(uint32_t timeout);
    int vendorExtensionOperation(uint16_t opCode, KPL_PTP_DATA_DIR dir, uint32_t* params, int numParams,
                                 uint8_t* data, int* dataSize, uint16_t* responseCode, uint32_t* responseParams,
                                 int* numResponseParams, uint32_t timeout);
    // USB only.
    int setPtpEventCallback(KPL_PTP_EVENT_CALLBACK callback, uint64_t userParam);
    int resetPtpEventCallback();

    // Written by whichever thread runs a transaction (the poll thread among them) and read
    // by KPL_GetLastError on another, so both are atomic.
    std::atomic<uint32_t> m_dwLastError{0};
    const void* m_hDevice = nullptr;
    CDeviceLayerWrapper* m_pDevLayer = nullptr;
    std::atomic<uint32_t> m_dwLastResponse{0x2001};
    int m_nSocket = -1;

    // The pause after closing a connection; tests replace it.
    static void (*s_pfnPause)(uint32_t microseconds);

private:
    int fail(uint32_t word) {
        m_dwLastError = word;
        return -1;
    }
    int ok() {
        m_dwLastError = 0;
        return 0;
    }
    int getObjectData(uint16_t code, uint32_t handle, uint8_t* buffer, uint32_t* size, uint32_t timeout);
    int readIdArray(uint16_t code, uint32_t nParams, uint32_t p1, uint32_t p2, uint32_t* ids, uint32_t* count,
                    uint64_t areaCapacity, uint32_t timeout);
    int simple(uint16_t code, uint32_t nParams, uint32_t p1, uint32_t p2, bool needDevice, uint32_t timeout);
    bool isIp() const { return m_pDevLayer && m_pDevLayer->kind() == TransportKind::Ip; }
};

}  // namespace kpl
