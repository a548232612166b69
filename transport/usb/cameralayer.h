#pragma once
// The USB library's view of the camera service: it keeps the cameras the service reports,
// opens their sessions, passes each PTP operation through and waits for its completion, and
// hands PTP events to the registered callback.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kpl/kpl.h"
#include "kvplatform/usbcamera.h"

namespace kpl::usb {

using kvp::usb::CameraDevice;

inline constexpr int kUsbErrDisconnected = 18;  // the handle is not a connected camera
inline constexpr int kUsbErrTimeout = 60;       // the service did not complete in time

class CCameraLayer : public kvp::usb::DeviceBrowserDelegate, public kvp::usb::CameraDeviceDelegate {
public:
    CCameraLayer();
    ~CCameraLayer() override;
    CCameraLayer(const CCameraLayer&) = delete;
    CCameraLayer& operator=(const CCameraLayer&) = delete;

    int init();
    void uninit();

    int openSession(const void* device);
    int closeSession(const void* device);
    int sendPTPCommand(const void* device, PTPCommandFrame* frame);
    int setEventCallback(const void* device, KPL_PTP_EVENT_CALLBACK callback, uint64_t userParam);
    // The connected camera behind a handle, or null; the handle itself is never dereferenced.
    std::shared_ptr<CameraDevice> checkDeviceEnable(const void* device) const;
    std::vector<std::shared_ptr<CameraDevice>> cameras() const;

    // Waits for the outstanding request: 0 when it completed, 60 when the time ran out (the
    // request is then given up, and its completion, should it come, is discarded).
    int waitRequestComplete(std::chrono::milliseconds timeout);
    int waitForEvent(std::chrono::milliseconds timeout);

    // How long a request may take; tests shorten it. The service is told, so that the camera
    // itself is never given less time than the layer waits.
    static std::chrono::milliseconds s_requestTimeout;
    static uint32_t waitMs();

    // Service callbacks, on the main run loop.
    void deviceBrowserDidAddDevice(kvp::usb::DeviceBrowser&, const std::shared_ptr<CameraDevice>& device,
                                   bool moreComing) override;
    void deviceBrowserDidRemoveDevice(kvp::usb::DeviceBrowser&, const std::shared_ptr<CameraDevice>& device,
                                      bool moreGoing) override;
    void deviceDidOpenSessionWithError(CameraDevice& device, int error) override;
    void deviceDidCloseSessionWithError(CameraDevice& device, int error) override;
    void cameraDeviceDidReceivePTPEvent(CameraDevice& device, const kvp::usb::Bytes& event) override;

    // What a waiter and the completions share. Completions hold it, so one that comes after
    // the layer is gone finds a request number that no longer matches and does nothing.
    struct Shared {
        enum class Pending { None, Open, Send };
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_bComplete = false;
        bool m_bSessionOpened = false;
        Pending m_pending = Pending::None;
        uint64_t m_nRequest = 0;   // number of the outstanding request
        int m_nOpenError = 0;      // error of the last open completion
        PTPCommandFrame* m_pFrame = nullptr;
        KPL_PTP_EVENT_CALLBACK m_pfnEventCallback = nullptr;
        uint64_t m_nEventUserParam = 0;
    };

private:
    static void completeSend(Shared& s, uint64_t request, const kvp::usb::Bytes& command, const kvp::usb::Bytes* inData,
                      const kvp::usb::Bytes* response, int error);

    std::unique_ptr<kvp::usb::DeviceBrowser> m_pDeviceBrowser;
    std::shared_ptr<Shared> m_state;
    mutable std::mutex m_arrMutex;  // the array is changed on the main run loop, read anywhere
    std::vector<std::shared_ptr<CameraDevice>> m_arrCamera;
};

}  // namespace kpl::usb
