#pragma once
// The platform object of the PTP-over-IP device layer: the camera connection (handshake,
// transactions, close request) and the discovery pass. It keeps no state of its own
// but the cancel of enumerations.
#include <atomic>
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
    // An incoming data phase received straight into `data` instead of the frame.
    int execPTPOperationInto(int socket, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity,
                             uint64_t* announced, uint32_t timeoutMs);
    int detectConnectableDevice(const _KPL_WIFI_ENUM& request, std::vector<ENUMDEV_DEVINFO>& list, int mode);

private:
    int transaction(int socket, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity, uint64_t* announced,
                    uint32_t timeoutMs);
};

// Discovery helpers.
// The cancel of enumerations (KPL_CancelEnumDevice): collection and the interfaces not yet
// asked are skipped while it stands.
std::atomic<bool>& enumerationCancelled();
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

// Address helpers the library offers; nothing in the system calls them. Addresses as numbers
// are in host order, first octet most significant.
// True when `address` (dotted) matches one of the first 64 entries of the comma-separated
// `list` (blanks ignored): a range a.b.c.d/n holds every address from its network to its
// broadcast address, a dotted address must be equal, a host name is resolved (IPv4) and must
// be equal. Entries of digits and dots that are no dotted address match nothing.
bool checkInRange(const std::string& address, const std::string& list);
// The network and broadcast addresses of a prefix; a length above 32 counts as 32.
void getRange(uint32_t address, unsigned prefixLength, uint32_t* first, uint32_t* last);
// Packs 32 flags (any nonzero value is set) into four address bytes, flag 0 the top bit of
// byte 0.
void convBitmapTo10(const uint8_t* bits, uint8_t* bytes);
// The dotted broadcast address of an address and its netmask (both dotted); "" when either
// is no dotted address.
std::string convBcastAddr(const std::string& address, const std::string& netmask);
// A decimal number: blanks, a sign, then digits up to the first other character; 0 when
// there is none; clamped to the range of int.
int StrToInt(const char* text);
// Writes `value` as "%d" into a buffer of `size` bytes, terminated; false (and an empty text
// when there is room for one) when it does not fit.
bool IntToStr(int value, char* buffer, size_t size);

}  // namespace kpl::ip
