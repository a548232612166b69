#pragma once
// A device layer for tests: it answers command frames from a table of replies and records
// every frame it was handed, so each export can run without a camera. It plays either
// library (USB or IP), chosen before KPL_Init.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "devicelayer.h"

namespace kpltest {

struct Reply {
    static constexpr int kUsual = 0x7FFFFFFF;  // what the library's device layer would return
    Reply(int32_t response = 0x2001, std::vector<uint32_t> params = {}, std::vector<uint8_t> data = {},
          int result = kUsual)
        : response(response), params(std::move(params)), data(std::move(data)), result(result) {}
    int32_t response;
    std::vector<uint32_t> params;  // response parameters the camera sends
    std::vector<uint8_t> data;     // incoming data phase
    int result;                    // device-layer result
};

struct SentFrame {
    uint32_t code = 0;
    uint32_t numParams = 0;
    std::vector<uint32_t> params;
    uint32_t numResponseParams = 0;
    uint32_t direction = 0;
    uint32_t dataLength = 0;  // as handed in: capacity (in) or bytes to send (out)
    std::vector<uint8_t> out;  // bytes sent to the camera
    uint32_t timeout = 0;
};

class ScriptedDeviceLayer : public kpl::CDeviceLayerWrapper {
public:
    // Which library the next KPL_Init builds.
    static kpl::TransportKind s_kind;
    // The layer the last KPL_Init made (null after KPL_Exit).
    static ScriptedDeviceLayer* s_instance;

    explicit ScriptedDeviceLayer(kpl::TransportKind kind) : m_kind(kind) {}
    ~ScriptedDeviceLayer() override;

    kpl::TransportKind kind() const override { return m_kind; }
    void clearEnumeration() override;
    uint32_t enumDeviceInfo(const void* filter) override;
    uint32_t getEnumDevInfo(unsigned* count, const void** handles) override;
    bool checkDeviceHandle(const void* hDevice) override;

    const kpl::ip::ENUMDEV_DEVINFO* getDeviceInfo(const void* hDevice) override;
    int OpenConnection(const void* hDevice, int socket, bool refresh) override;
    int CloseConnection(int socket) override;
    int execPTPOperation(int socket, PTPCommandFrame* frame, uint32_t timeout) override;

    uint32_t getDeviceInfo(const void* hDevice, _KPL_DEVICEINFO* info) override;
    int SendPTPCommand(const void* hDevice, PTPCommandFrame* frame) override;
    int OpenSession(const void* hDevice) override;
    int CloseSession(const void* hDevice) override;
    int setEventCallback(const void* hDevice, KPL_PTP_EVENT_CALLBACK callback, uint64_t userParam) override;

    // Script.
    void setCameras(unsigned n);  // handles are 1..n, as pointers
    const void* camera(unsigned i) const;  // 1-based
    void reply(uint16_t code, Reply r) { m_replies[code] = std::move(r); }
    std::function<void()> onTransaction;  // runs inside each transaction
    std::deque<int> connectResults;       // OpenConnection results, 0 once empty
    int openSessionResult = 0;
    int closeSessionResult = 0;
    uint32_t enumResult = 0;
    uint32_t usbDeviceInfoResult = 0;
    std::vector<kpl::ip::ENUMDEV_DEVINFO> ipRecords;  // by camera index - 1

    // Recording.
    std::vector<SentFrame> sent;
    std::vector<bool> connectRefresh;
    int closeConnectionCalls = 0;
    int openSessionCalls = 0;
    int closeSessionCalls = 0;
    KPL_PTP_EVENT_CALLBACK callback = nullptr;
    uint64_t callbackParam = 0;
    int callbackCalls = 0;

private:
    int transact(PTPCommandFrame* frame, uint32_t timeout);

    kpl::TransportKind m_kind;
    unsigned m_cameras = 0;
    bool m_enumerated = false;
    std::map<uint16_t, Reply> m_replies;
    std::vector<int> m_openSockets;
};

}  // namespace kpltest
