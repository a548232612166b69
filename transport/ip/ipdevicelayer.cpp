/*
 * Keeps the list of cameras found by discovery and hands them out as opaque handles, while the
 * network work itself goes to CWiFiLayer. An enumeration pass must finish before handles can be
 * fetched. A handle is then turned back into its list record to open a connection, and from there
 * on calls are identified by the socket alone.
 */
#include "ipdevicelayer.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "ipsocket.h"

namespace kpl::ip {

CDeviceLayerWrapper::CDeviceLayerWrapper() : m_pWiFiLayer(std::make_unique<CWiFiLayer>()) { m_pWiFiLayer->init(); }

CDeviceLayerWrapper::~CDeviceLayerWrapper() {
    if (m_pWiFiLayer) m_pWiFiLayer->uninit();
}

void CDeviceLayerWrapper::cancelEnumeration(bool cancel) { enumerationCancelled() = cancel; }

// Handles are list positions, so emptying the list makes each one already given out fail indexOf
// until a new pass fills that position again.
void CDeviceLayerWrapper::clearEnumeration() {
    m_EnumList.clear();
    m_bEnumComplete = false;
}

// The list is not emptied here; clearEnumeration does that. With a null filter no search runs, and
// the list as it stands counts as complete.
uint32_t CDeviceLayerWrapper::enumDeviceInfo(const void* filter) {
    m_bEnumComplete = false;
    if (filter) {
        const auto& req = *static_cast<const _KPL_WIFI_ENUM*>(filter);
        // A failed pass only finds no camera.
        if (req.Flags & KPL_WIFI_ENUM_SEARCH_TARGETS) m_pWiFiLayer->detectConnectableDevice(req, m_EnumList, kModeTargets);
        if (req.Flags & KPL_WIFI_ENUM_BROADCAST) m_pWiFiLayer->detectConnectableDevice(req, m_EnumList, kModeBroadcast);
    }
    m_bEnumComplete = true;
    return 0;
}

uint32_t CDeviceLayerWrapper::getEnumDevInfo(unsigned* count, const void** handles) {
    if (!m_bEnumComplete) return KPL_DEVERR_NOT_ENUMERATED;
    if (!count || !handles) return KPL_DEVERR_INVALID_ARG;
    // On entry *count is the room in handles, on return the number written: room for 2 with 5
    // cameras listed gives handles 1 and 2.
    const size_t n = std::min<size_t>(*count, m_EnumList.size());
    for (size_t i = 0; i < n; ++i) handles[i] = handleOf(i + 1);
    *count = static_cast<unsigned>(n);
    return 0;
}

// Returns the 1-based position, or 0 for a handle outside the list, so a null handle is never
// valid. With 3 records, 3 passes and 4 gives 0.
size_t CDeviceLayerWrapper::indexOf(const void* hDevice) const {
    const auto i = reinterpret_cast<uintptr_t>(hDevice);
    return i >= 1 && i <= m_EnumList.size() ? static_cast<size_t>(i) : 0;
}

bool CDeviceLayerWrapper::checkDeviceHandle(const void* hDevice) { return indexOf(hDevice) != 0; }

const ENUMDEV_DEVINFO* CDeviceLayerWrapper::getDeviceInfo(const void* hDevice) {
    const size_t i = indexOf(hDevice);
    return i ? &m_EnumList[i - 1] : nullptr;
}

int CDeviceLayerWrapper::OpenConnection(const void* hDevice, int socket, bool refresh) {
    if (socket == -1) return kIpInvalidSocket;
    const ENUMDEV_DEVINFO* rec = getDeviceInfo(hDevice);
    if (!rec) {
        ::close(socket);  // the session forgets a descriptor after every failed open
        return kIpOther;
    }
    // A copy, so nothing below depends on the list's storage.
    const ENUMDEV_DEVINFO device = *rec;
    if (refresh) {
        // Confirm the camera is still there before trying again.
        char dotted[INET_ADDRSTRLEN] = {};
        in_addr a{};
        // Assigned without conversion, so dwIPAddress has to be in network byte order already.
        a.s_addr = device.dwIPAddress;
        ::inet_ntop(AF_INET, &a, dotted, sizeof dotted);
        _KPL_WIFI_ENUM req{};
        req.pTargets = dotted;
        // A separate list keeps the probe from shifting positions in m_EnumList, which would
        // change what existing handles mean.
        std::vector<ENUMDEV_DEVINFO> found;
        const int r = m_pWiFiLayer->detectConnectableDevice(req, found, kModeSingle);
        if (r != 0 || found.empty()) {
            ::close(socket);
            return r != 0 ? r : kIpUnreachable;
        }
    }
    return m_pWiFiLayer->openConnection(device, socket);
}

int CDeviceLayerWrapper::CloseConnection(int socket) { return m_pWiFiLayer->closeConnection(socket); }

int CDeviceLayerWrapper::execPTPOperation(int socket, PTPCommandFrame* frame, uint32_t timeout) {
    return m_pWiFiLayer->execPTPOperation(socket, frame, timeout);
}

int CDeviceLayerWrapper::execPTPOperationInto(int socket, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity,
                                              uint64_t* announced, uint32_t timeout) {
    return m_pWiFiLayer->execPTPOperationInto(socket, frame, data, capacity, announced, timeout);
}

}  // namespace kpl::ip
