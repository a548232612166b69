#pragma once
// The platform object of the PTP-over-IP device layer: the camera connection (handshake,
// transactions, close request) and the discovery pass. It keeps no state of its own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devicelayer.h"
#include "kpl/kpl.h"

namespace kpl::ip {

// One usable network interface.
struct _NICS_DEVINFO {
    char szName[8];
    char szAddress[16];
    char szNetmask[16];
    char szBroadcast[16];
    int32_t nInterfaceKind;  // 1 wireless, 2 other
};

// Discovery modes.
inline constexpr int kModeSingle = 2;
inline constexpr int kModeBroadcast = 16;
inline constexpr int kModeTargets = 32;

// The interfaces a pass runs on. Tests replace the system's list with loopback addresses.
using NicProvider = std::function<std::vector<_NICS_DEVINFO>()>;
void setNicProvider(NicProvider provider);  // null: the system's interfaces
std::vector<_NICS_DEVINFO> systemNics();

bool getNicInfo(int* count, _NICS_DEVINFO* table);

// The 16-byte identifier of the maker's cameras.
const uint8_t* dscGuid();

class CWiFiLayer {
public:
    int init() { return 0; }
    void uninit() {}

    int openConnection(const ENUMDEV_DEVINFO& device, int socket);
    int closeConnection(int socket);
    int execPTPOperation(int socket, PTPCommandFrame* frame, uint32_t timeoutMs);
    int detectConnectableDevice(const _KPL_WIFI_ENUM& request, std::vector<ENUMDEV_DEVINFO>& list, int mode);
};

// Discovery helpers.
// `targets` are the addresses the datagram went to (network order); empty in broadcast mode.
int waitConnectableDeviceNotify(int listenSocket, const std::string& nameLine, std::vector<ENUMDEV_DEVINFO>& list,
                                int mode, int interfaceKind, const std::vector<uint32_t>& targets);
// Checks a NOTIFY message; on success fills the record's address and name.
bool checkReceiveStr(const char* message, const std::string& nameLine, ENUMDEV_DEVINFO* record);
std::string StringDell(const std::string& text, const std::string& characters);
std::vector<std::string> StringSplit(const std::string& text, char separator);
std::vector<std::string> ListChange(const std::vector<std::string>& entries);
void ListPush(std::vector<std::string>& list, unsigned first, unsigned last, const std::string& prefix);
bool IsValidIPaddr(const std::string& text);
bool isAllDigit(const std::string& text);

}  // namespace kpl::ip
