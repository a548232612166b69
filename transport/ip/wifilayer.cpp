/*
 * Opens, drives and closes PTP-over-IP connections and finds cameras on the local networks. A
 * caller's socket goes through a bounded connect and the init handshake; afterwards each
 * transaction runs its command, optional data and response phases on it with the helpers of
 * ipsocket.h. Discovery turns a request into target addresses, then for one interface after
 * another sets up a TCP listener, sends UDP datagrams and reads the NOTIFY messages that cameras
 * deliver by connecting back. The handshake and discovery waits come from timings(), the interface
 * list from a replaceable provider guarded by a mutex, and a shared atomic flag stops discovery
 * early.
 */
#include "wifilayer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <kvcommon/ptpip_ids.h>

#include "ipsocket.h"

namespace kpl::ip {

namespace {

// 8 bytes of length and type, 16 of initiator GUID, 4 of host address and 54 of name make 82.
constexpr size_t kInitRequestSize = 82;
constexpr size_t kAckSize = 68;
constexpr size_t kBusySize = 12;
// Counts requests on one connection. The pause follows each busy answer, the sixth included, so by
// default a busy camera is given up after about 6 x 500 ms.
constexpr int kMaxInitRequests = 6;
constexpr size_t kNameUnits = 27;  // 54 bytes of UTF-16LE
// Starts with its own length, 12, little-endian like the other fields. A 12-byte answer that
// differs anywhere from this is taken as a refusal, not as busy.
constexpr uint8_t kBusyAnswer[kBusySize] = {12, 0, 0, 0, 5, 0, 0, 0, 0x19, 0x20, 0, 0};
constexpr uint8_t kCloseRequest[8] = {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr size_t kDatagramMax = 512;
// Leaves room for 511 bytes of text and the terminating NUL.
constexpr size_t kMessageMax = 512;
// ListChange ignores entries after the tenth without reporting it.
constexpr size_t kMaxTargetEntries = 10;

// Gives -1 for a character that is no hex digit, which lets Guid step over separators.
constexpr int hexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The shared constant is the identifier's text form; its hex digits, in order, are the bytes.
struct Guid {
    uint8_t b[16] = {};
    constexpr Guid() {
        size_t n = 0;
        // Holds the high half of a byte until its second digit comes; -1 means none is pending.
        // The digits '4' and 'a' give 4 << 4 | 10 = 0x4A, even with a separator between them.
        int hi = -1;
        for (const char* p = kvcommon::kDiscoveryGuid; *p && n < 16; ++p) {
            const int d = hexValue(*p);
            if (d < 0) continue;
            if (hi < 0) {
                hi = d;
                continue;
            }
            b[n++] = static_cast<uint8_t>(hi << 4 | d);
            hi = -1;
        }
    }
};
// Built at compile time, so the pointer dscGuid() hands out is valid for the whole run.
constexpr Guid kDscGuid;

// Guards s_nicProvider, both while it is replaced and while it is being called.
std::mutex s_nicMutex;
NicProvider s_nicProvider;

void closeSocket(int s) {
    ::shutdown(s, SHUT_RDWR);
    ::close(s);
}

// Used for errors reported directly by connect or poll. A refused connection reported that way is
// none of the two named cases and becomes kIpSocketError.
int connectErrorCode(int err) {
    if (err == ENETUNREACH) return kIpUnreachable;
    if (err == ETIMEDOUT) return kIpTimeout;
    return kIpSocketError;
}

void pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool parseAddress(const std::string& text, uint32_t& networkOrder) {
    in_addr a{};
    if (!IsValidIPaddr(text) || ::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    networkOrder = a.s_addr;
    return true;
}

std::string dotted(uint32_t networkOrder) {
    in_addr a{};
    a.s_addr = networkOrder;
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// Splits at runs of CR and LF; empty lines do not count.
std::vector<std::string> messageLines(const char* m) {
    // "a\r\n\r\nb" gives two lines, "a" and "b". Blank lines therefore do not shift the positions
    // that checkReceiveStr relies on.
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = m; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(*p);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The line must be strictly longer than the tag: "MX: " with nothing after it does not pass.
bool longerAndBegins(const std::string& line, const char* tag) {
    const size_t n = std::strlen(tag);
    return line.size() > n && line.compare(0, n, tag) == 0;
}

void sendText(int s, const char* text) {
    ::send(s, text, std::strlen(text) + 1, MSG_NOSIGNAL);  // with its terminating NUL
}

// Reads one NOTIFY: up to its NUL, the peer's close, 511 bytes or the time-out.
void readMessage(int s, char (&buf)[kMessageMax], uint32_t timeoutMs) {
    // Zeroing first means the text is terminated wherever the loop stops.
    std::memset(buf, 0, sizeof buf);
    size_t got = 0;
    // One deadline for the whole message: a peer that sends single bytes slowly does not extend
    // it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < kMessageMax - 1) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{s, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        // MSG_DONTWAIT keeps recv from blocking past the deadline if the readiness poll saw is
        // gone; EAGAIN then leads back to poll with the time that is left.
        const ssize_t n = ::recv(s, buf + got, kMessageMax - 1 - got, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        // Only the new bytes need searching, since an earlier NUL would already have ended the
        // loop. Bytes after the NUL stay in the buffer but lie beyond the end of the string.
        if (std::memchr(buf + got, 0, static_cast<size_t>(n))) break;
        got += static_cast<size_t>(n);
    }
    buf[kMessageMax - 1] = '\0';
}

}  // namespace

const uint8_t* dscGuid() { return kDscGuid.b; }

// An empty provider brings back the system's own list, see currentNics().
void setNicProvider(NicProvider provider) {
    std::lock_guard<std::mutex> l(s_nicMutex);
    s_nicProvider = std::move(provider);
}

// getifaddrs lists addresses, not devices, so an interface with two IPv4 addresses yields two
// entries. When the list cannot be read the result is empty.
std::vector<_NICS_DEVINFO> systemNics() {
    std::vector<_NICS_DEVINFO> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // Every wired or wireless interface that is up and can broadcast.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask || !i->ifa_name) continue;
        if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) ||
            !i->ifa_broadaddr)
            continue;
        // The zeroed record supplies the NUL behind the name, which is copied without one; a name
        // that would leave no room for it is skipped rather than cut.
        _NICS_DEVINFO n{};
        if (std::strlen(i->ifa_name) >= sizeof n.szName) continue;
        std::memcpy(n.szName, i->ifa_name, std::strlen(i->ifa_name));
        if (!::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, n.szAddress,
                         sizeof n.szAddress) ||
            !::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr, n.szNetmask,
                         sizeof n.szNetmask) ||
            !::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr, n.szBroadcast,
                         sizeof n.szBroadcast))
            continue;
        struct stat st{};
        const std::string wireless = std::string("/sys/class/net/") + i->ifa_name + "/wireless";
        // Linux has this sysfs directory for wireless interfaces: 1 is wireless, 2 is anything
        // else.
        n.nInterfaceKind = ::stat(wireless.c_str(), &st) == 0 ? 1 : 2;
        out.push_back(n);
    }
    ::freeifaddrs(list);
    return out;
}

// The provider runs with the mutex held and must not call setNicProvider() or anything that comes
// back here: the mutex is not recursive and the thread would block on itself.
static std::vector<_NICS_DEVINFO> currentNics() {
    std::lock_guard<std::mutex> l(s_nicMutex);
    return s_nicProvider ? s_nicProvider() : systemNics();
}

static bool isLoopbackAddress(uint32_t networkOrder) { return (ntohl(networkOrder) >> 24) == 127; }

// strnlen bounds the read to the field, in case a provider filled it without a NUL.
static bool isLoopbackNic(const _NICS_DEVINFO& nic) {
    uint32_t a = 0;
    return parseAddress(std::string(nic.szAddress, strnlen(nic.szAddress, sizeof nic.szAddress)), a) &&
           isLoopbackAddress(a);
}

// The system's loopback interface, which the list of usable interfaces leaves out.
static bool loopbackNic(_NICS_DEVINFO* out) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
        if (!(i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
        _NICS_DEVINFO n{};
        if (std::strlen(i->ifa_name) >= sizeof n.szName) continue;
        std::memcpy(n.szName, i->ifa_name, std::strlen(i->ifa_name));
        if (!::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, n.szAddress,
                         sizeof n.szAddress))
            continue;
        // Netmask and broadcast address stay empty. That is enough here, because this entry is
        // used only when targets are given, and only broadcast mode reads szBroadcast.
        n.nInterfaceKind = 2;
        *out = n;
        found = true;
    }
    ::freeifaddrs(list);
    return found;
}

// Without a table it reports how many interfaces there are; with one, `*count` goes in as its room
// and comes out as the entries copied. Room for 2 with 3 interfaces gives 2. The list is read anew
// on each call, so it can change between asking for the size and fetching. The result says whether
// interfaces exist, not whether any was copied.
bool getNicInfo(int* count, _NICS_DEVINFO* table) {
    if (!count) return false;
    const std::vector<_NICS_DEVINFO> nics = currentNics();
    if (table) {
        const size_t n = *count < 0 ? 0 : std::min(static_cast<size_t>(*count), nics.size());
        for (size_t i = 0; i < n; ++i) table[i] = nics[i];
        *count = static_cast<int>(n);
    } else {
        *count = static_cast<int>(nics.size());
    }
    return !nics.empty();
}

// ------------------------------------------------------------------ connection

int CWiFiLayer::openConnection(const ENUMDEV_DEVINFO& device, int s) {
    // The caller creates the socket, but from here on a failure also closes it; apart from this
    // invalid value, the caller may use the descriptor again only after kIpOk.
    if (s == -1) return kIpInvalidSocket;
    // A descriptor number of an earlier connection: none of its silence.
    forgetSilence(s);
    const IpTimings t = timings();
    // Kept so that blocking mode can be restored once the connect is over.
    const int flags = ::fcntl(s, F_GETFL, 0);
    const int one = 1;
    if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        ::close(s);
        return kIpSocketError;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kvcommon::kPtpIpPort);
    // The address is already in network byte order, as parseAddress delivers it, so it is not
    // converted.
    to.sin_addr.s_addr = device.dwIPAddress;
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS) {
            const int r = connectErrorCode(errno);
            closeSocket(s);
            return r;
        }
        pollfd p{s, POLLOUT, 0};
        int w;
        do {
            // The cap matters because poll takes a signed int and a negative value would wait
            // forever. A signal starts the wait over at its full length.
            w = ::poll(&p, 1, static_cast<int>(std::min<uint32_t>(t.connectWaitMs, INT32_MAX)));
        } while (w < 0 && errno == EINTR);
        if (w == 0) {
            closeSocket(s);
            return kIpTimeout;
        }
        if (w < 0 || !(p.revents & POLLOUT)) {
            const int r = w < 0 ? connectErrorCode(errno) : kIpUnreachable;
            closeSocket(s);
            return r;
        }
        // Writable only means the attempt has ended. SO_ERROR tells how: a refusal shows up here
        // as ECONNREFUSED and is reported as kIpUnreachable.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            closeSocket(s);
            return kIpUnreachable;
        }
    }
    // The send and receive time-outs of the socket options act only on blocking calls, so the
    // handshake must not start before this.
    if (::fcntl(s, F_SETFL, flags) != 0) {
        closeSocket(s);
        return kIpOther;
    }

    // Offsets: 0 length, 4 container type 1, 8 initiator GUID, 24 host address, 28 name in
    // UTF-16LE. The zero fill supplies the end of the name and the padding behind it.
    uint8_t req[kInitRequestSize] = {};
    putLE32(req, kInitRequestSize);
    putLE32(req + 4, 1);
    std::memcpy(req + 8, kvcommon::kInitiatorGuid, 16);
    // Possible only after the connect: before it the socket has no local address to report.
    putLE32(req + 24, getHostAddr(s));
    char name[32] = {};
    int nameLen = sizeof name;
    if (getHostName(name, &nameLen) != kIpOk) {
        closeSocket(s);
        return kIpOther;
    }
    // At most 26 units are written, the last at offset 28 + 2 * 25 = 78, so bytes 80 and 81 stay
    // zero and end the name. The cast to uint8_t stops a negative char such as 0xE9 from widening
    // to 0xFFE9.
    for (int i = 0; i < nameLen && i < static_cast<int>(kNameUnits) - 1; ++i)
        putLE16(req + 28 + 2 * i, static_cast<uint8_t>(name[i]));

    // Every failure below leaves the descriptor closed: the session forgets it at once.
    auto endConnection = [&](int result) {
        // Unlike closeSocket, this sends the close request first, so the camera learns that the
        // attempt is over.
        closeConnection(s);
        return result;
    };
    // Repeats the same request on the same connection for as long as the camera answers busy.
    for (int sent = 0;;) {
        int r = sendCommand(req, sizeof req, s, t.handshakeTimeoutMs);
        // The descriptor is closed already. Closing the number again could hit a socket another
        // thread has just been given.
        if (r == kIpClosedByCamera) return r;
        if (r != kIpOk) {
            // No close request here: sending has just failed on this socket.
            closeSocket(s);
            return r;
        }
        ++sent;
        uint8_t ack[kAckSize];
        size_t got = 0;
        r = receiveCommand(s, ack, sizeof ack, &got, t.handshakeTimeoutMs);
        if (r == kIpClosedByCamera) return r;
        if (r != kIpOk) return endConnection(r);
        // The size of the answer tells its meaning: 68 bytes is an acceptance, 12 is busy or a
        // refusal, anything else is an error.
        if (got == kAckSize) {
            // Bytes 12 to 27 hold the responder's GUID, which must be the one discovery identifier
            // known to the library.
            if (std::memcmp(ack + 12, dscGuid(), 16) != 0) return endConnection(kIpOther);
            // The counter is shared by the library and starts over with each accepted connection.
            initPtpTransactionId();
            return kIpOk;
        }
        if (got != kBusySize) return endConnection(kIpOther);
        if (std::memcmp(ack, kBusyAnswer, kBusySize) != 0) return endConnection(kIpUnreachable);
        pause(t.busyWaitMs);
        if (sent >= kMaxInitRequests) return endConnection(kIpUnreachable);
    }
}

int CWiFiLayer::closeConnection(int s) {
    if (s == -1) return 0;
    // The result is that of sending the request; the socket is closed whether or not it went out.
    const int r = sendCommand(kCloseRequest, sizeof kCloseRequest, s, timings().closeTimeoutMs);
    // Comes before the close, because afterwards the system may hand out the same number for
    // another connection.
    forgetSilence(s);
    if (r == kIpClosedByCamera) return r;  // the camera's own close request; already closed
    closeSocket(s);
    return r;
}

int CWiFiLayer::execPTPOperation(int s, PTPCommandFrame* frame, uint32_t timeoutMs) {
    // The null `data` makes transaction() choose execPTPDataPhase, which works from the frame
    // alone.
    return transaction(s, frame, nullptr, 0, nullptr, timeoutMs);
}

int CWiFiLayer::execPTPOperationInto(int s, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity,
                                     uint64_t* announced, uint32_t timeoutMs) {
    // Checked here because transaction() would read a null `data` as a wish for the other data
    // phase, and because only an incoming phase can fill the caller's buffer.
    if (!data || !frame || frame->DataDirection != KPL_PTP_FRAME_DIR_IN) return kIpOther;
    return transaction(s, frame, data, capacity, announced, timeoutMs);
}

int CWiFiLayer::transaction(int s, PTPCommandFrame* frame, uint8_t* data, uint32_t capacity, uint64_t* announced,
                            uint32_t timeoutMs) {
    if (s == -1 || !frame) return kIpInvalidSocket;
    // The phases run strictly in order, and each starts only if the one before succeeded. A frame
    // without a data direction goes from the command straight to the response.
    int r = execPTPCommandPhase(s, frame, timeoutMs);
    if (r == kIpOk && frame->DataDirection != KPL_PTP_FRAME_DIR_NONE) {
        r = data ? execPTPDataInPhase(s, frame, data, capacity, announced, timeoutMs)
                 : execPTPDataPhase(s, frame, timeoutMs);
        if (r == kIpOk) r = execPTPResponsePhase(s, frame, timeoutMs);
    } else if (r == kIpOk) {
        r = execPTPResponsePhase(s, frame, timeoutMs);
    }
    // A time-out between containers leaves the stream in step: the next transaction skips the
    // late answer. Whatever else cut the transaction short (a malformed container, too much left
    // of earlier transactions, the end of the stream) shuts the connection down; the session
    // still closes it.
    if (r != kIpOk && r != kIpClosedByCamera && r != kIpTimeout && r <= 0xFF) ::shutdown(s, SHUT_RDWR);
    // A value above 0xFF is the camera's own PTP response code: the exchange was completed, so the
    // connection stays usable for the next transaction.
    return r;
}

// ------------------------------------------------------------------ discovery

std::string StringDell(const std::string& text, const std::string& characters) {
    std::string out;
    for (char c : text)
        if (characters.find(c) == std::string::npos) out.push_back(c);
    return out;
}

// Empty parts are kept and there is at least one part: "a,,b" gives "a", "" and "b", and an empty
// text gives one empty string. The group counts in IsValidIPaddr and ListChange depend on this.
std::vector<std::string> StringSplit(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t p = text.find(separator, start);
        out.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return out;
}

bool isAllDigit(const std::string& text) {
    // Makes "1..2.3" fail as an address, since its second group is empty.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsValidIPaddr(const std::string& text) {
    const std::vector<std::string> g = StringSplit(text, '.');
    if (g.size() != 4) return false;
    for (const std::string& s : g)
        if (!isAllDigit(s)) return false;
    return true;
}

void ListPush(std::vector<std::string>& list, unsigned first, unsigned last, const std::string& prefix) {
    // Digits by hand: the standard conversions would leave template copies exported from the
    // library in unoptimised builds.
    for (unsigned i = first; i <= last; ++i) {
        // Ten digits are enough for a 32-bit value. They are written from the end backwards, and
        // the do-while gives "0" for zero.
        char digits[12];
        char* p = digits + sizeof digits;
        unsigned v = i;
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        list.push_back(prefix + "." + std::string(p, digits + sizeof digits));
    }
}

namespace {
// The length limit comes first, so the sum cannot exceed 999 before it is compared with 255.
bool octet(const std::string& s, unsigned& v) {
    if (!isAllDigit(s) || s.size() > 3) return false;
    v = 0;
    for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');  // at most three digits
    return v <= 255;
}
}  // namespace

std::vector<std::string> ListChange(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (size_t e = 0; e < entries.size() && e < kMaxTargetEntries; ++e) {
        const std::string& entry = entries[e];
        const std::vector<std::string> g = StringSplit(entry, '.');
        const size_t dash = entry.find('-');
        if (g.size() == 7 && dash != std::string::npos) {
            const std::string from = entry.substr(0, dash), to = entry.substr(dash + 1);
            const std::vector<std::string> a = StringSplit(from, '.'), b = StringSplit(to, '.');
            unsigned x = 0, y = 0;
            // Numbers beyond one octet are no range: they would name no address anyway.
            if (IsValidIPaddr(from) && IsValidIPaddr(to) && octet(a[3], x) && octet(b[3], y)) {
                // The first three octets come from the start address; the end address gives only
                // its last one. A range running backwards adds nothing and is not passed on as
                // text either.
                if (x <= y) ListPush(out, x, y, a[0] + "." + a[1] + "." + a[2]);
                continue;
            }
        } else if (g.size() == 3 && isAllDigit(g[0]) && isAllDigit(g[1]) && isAllDigit(g[2])) {
            // Leaves out 0 and 255, the network and broadcast addresses of a /24.
            ListPush(out, 1, 254, entry);
            continue;
        }
        out.push_back(entry);
    }
    return out;
}

// ------------------------------------------------------------------ address helpers

namespace {
constexpr size_t kMaxRangeEntries = 64;

// In host order the usual < and > follow the order of the addresses, which the range test in
// checkInRange needs.
bool hostOrder(const std::string& dottedText, uint32_t& out) {
    uint32_t n = 0;
    if (!parseAddress(dottedText, n)) return false;
    out = ntohl(n);
    return true;
}

// Keeps a malformed address such as "10.0.0" from being looked up as a host name.
bool digitsAndDots(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}

// One matching IPv4 address among those of the name is enough. The lookup blocks for as long as
// the resolver takes.
bool resolvesTo(const std::string& name, uint32_t address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return false;
    bool equal = false;
    for (addrinfo* a = res; a && !equal; a = a->ai_next)
        equal = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr) == address;
    ::freeaddrinfo(res);
    return equal;
}
}  // namespace

void getRange(uint32_t address, unsigned prefixLength, uint32_t* first, uint32_t* last) {
    const unsigned n = prefixLength > 32 ? 32 : prefixLength;
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
    const uint32_t mask = n == 0 ? 0 : ~uint32_t(0) << (32 - n);
    if (first) *first = address & mask;
    if (last) *last = address | ~mask;
}

// The list is separated by commas and holds addresses, address/prefix blocks and host names, of
// which the first 64 are looked at. The first match ends the search, so a name is resolved only if
// no entry before it matched. An empty list matches nothing.
bool checkInRange(const std::string& address, const std::string& list) {
    uint32_t a = 0;
    if (!hostOrder(address, a)) return false;
    const std::vector<std::string> entries = StringSplit(StringDell(list, " \t"), ',');
    for (size_t i = 0; i < entries.size() && i < kMaxRangeEntries; ++i) {
        const std::string& e = entries[i];
        const size_t slash = e.find('/');
        uint32_t x = 0;
        if (slash != std::string::npos) {
            const std::string len = e.substr(slash + 1);
            unsigned prefix = 0;
            // A malformed block is skipped and the rest still count. Three digits cannot overflow
            // `prefix`, and getRange treats values above 32 as 32.
            if (!hostOrder(e.substr(0, slash), x) || !isAllDigit(len) || len.size() > 3) continue;
            for (char c : len) prefix = prefix * 10 + static_cast<unsigned>(c - '0');
            uint32_t first = 0, last = 0;
            getRange(x, prefix, &first, &last);
            if (a >= first && a <= last) return true;
        } else if (hostOrder(e, x)) {
            if (a == x) return true;
        } else if (!digitsAndDots(e) && !e.empty() && resolvesTo(e, a)) {
            return true;
        }
    }
    return false;
}

// `bits` holds 32 elements, one per bit with the highest first, and `bytes` has room for 4.
// bits[0] sets 0x80 in bytes[0], bits[9] sets 0x40 in bytes[1].
void convBitmapTo10(const uint8_t* bits, uint8_t* bytes) {
    if (!bits || !bytes) return;
    for (int i = 0; i < 4; ++i) bytes[i] = 0;
    for (int i = 0; i < 32; ++i)
        if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
}

std::string convBcastAddr(const std::string& address, const std::string& netmask) {
    uint32_t a = 0, m = 0;
    if (!hostOrder(address, a) || !hostOrder(netmask, m)) return {};
    return dotted(htonl(a | ~m));
}

// Reads up to the first character that is no digit, so "12ab" gives 12 and "abc" gives 0. Values
// out of range stop at the nearest end of int.
int StrToInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Capping in each round keeps v * 10 far inside 64 bits however long the text is.
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;  // far enough for either end
    }
    // The cap, 2147483648, is one more than the greatest int, so it stands for INT32_MIN here and
    // is never negated into it.
    if (negative) return v > int64_t(INT32_MAX) ? INT32_MIN : static_cast<int>(-v);
    return v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

bool IntToStr(int value, char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", value);
    // The text is written whole or not at all: "-15" needs 4 bytes with its NUL, and a smaller
    // buffer gets an empty string.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, digits, static_cast<size_t>(n) + 1);
    return true;
}

// One flag for the whole library. detectConnectableDevice reads it but does not reset it: while it
// is set, no interface is asked and the call can still return 0.
std::atomic<bool>& enumerationCancelled() {
    static std::atomic<bool> cancelled{false};
    return cancelled;
}

// The lines count by position: request line, address, name, one line of any content, MX, service.
// The record is written only after all of them passed, so a rejected message leaves it untouched.
bool checkReceiveStr(const char* message, const std::string& nameLine, ENUMDEV_DEVINFO* record) {
    if (!message || !record) return false;
    const std::vector<std::string> l = messageLines(message);
    // `nameLine` brings its own trailing blank: without a filter it is "* ", and the line must
    // read "NOTIFY * HTTP/1.1".
    if (l.empty() || l[0] != "NOTIFY " + nameLine + "HTTP/1.1") return false;
    if (l.size() < 2 || l[1].size() <= 5) return false;
    uint32_t addr = 0;
    // Five characters of any kind are skipped and the address must follow directly; a further
    // blank would make it invalid.
    if (!parseAddress(l[1].substr(5), addr)) return false;
    if (l.size() < 3 || !longerAndBegins(l[2], "CAMERANAME: ")) return false;
    if (l.size() < 4) return false;
    if (l.size() < 5 || !longerAndBegins(l[4], "MX: ")) return false;
    if (l.size() < 6 || !longerAndBegins(l[5], "SERVICE: PCSS")) return false;
    record->dwIPAddress = addr;
    std::memset(record->szName, 0, sizeof record->szName);
    const std::string name = l[2].substr(std::strlen("CAMERANAME: "));
    // A name too long for the field is cut, and the cleared last byte ends it.
    std::memcpy(record->szName, name.data(), std::min(name.size(), sizeof record->szName - 1));
    return true;
}

int waitConnectableDeviceNotify(int listenSocket, const std::string& nameLine, std::vector<ENUMDEV_DEVINFO>& list,
                                int mode, int interfaceKind, const std::vector<uint32_t>& targets) {
    const IpTimings t = timings();
    // With one target there is nobody else to wait for. In broadcast mode or with several targets
    // the whole window is used.
    const bool singleAnswer = mode != kModeBroadcast && targets.size() < 2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(t.discoveryWindowMs);
    int accepted = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // A cancelled enumeration stops collecting within one slice.
        if (left.count() <= 0 || enumerationCancelled()) break;
        pollfd p{listenSocket, POLLIN, 0};
        // Waiting in slices of 100 ms lets a cancellation be noticed soon. Poll errors also just
        // lead to the next round, which the window ends.
        if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 100))) <= 0) continue;
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        const int c = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
        if (c < 0) continue;
        setSocketTimeout(SO_SNDTIMEO, t.discoverySocketTimeoutMs, c);
        char message[kMessageMax];
        // The window is checked only between connections. One accepted at its very end still gets
        // the full read time, so by default the call can last about 10 s instead of 5.
        readMessage(c, message, t.discoverySocketTimeoutMs);
        ENUMDEV_DEVINFO rec{};
        bool ok = checkReceiveStr(message, nameLine, &rec);
        // The camera must announce the address it speaks from, and one we asked.
        if (ok && (peer.sin_family != AF_INET || rec.dwIPAddress != peer.sin_addr.s_addr)) ok = false;
        if (ok && mode != kModeBroadcast) {
            bool listed = false;
            for (uint32_t a : targets) listed = listed || a == rec.dwIPAddress;
            ok = listed;
        }
        if (ok) {
            sendText(c, "HTTP/1.1 200 OK\r\n");
            rec.nInterfaceKind = interfaceKind;
            // Appended without a look at earlier records, so a camera that answers twice is listed
            // and counted twice.
            list.push_back(rec);
            ++accepted;
        } else {
            sendText(c, "HTTP/1.1 403 Forbidden\r\n");
        }
        closeSocket(c);
        if (ok && singleAnswer) break;
    }
    return accepted;
}

int CWiFiLayer::detectConnectableDevice(const _KPL_WIFI_ENUM& request, std::vector<ENUMDEV_DEVINFO>& list,
                                        int mode) {
    const std::string filter(request.NameFilter, strnlen(request.NameFilter, sizeof request.NameFilter));
    // Goes into both the datagram and the expected first line of the answer, so the two cannot
    // differ.
    const std::string nameLine = filter.empty() ? "* " : filter + " ";
    std::vector<_NICS_DEVINFO> nics = currentNics();

    std::vector<uint32_t> targets;
    if (mode == kModeTargets || mode == kModeSingle) {
        if (!request.pTargets || !request.pTargets[0]) return -1;
        const std::string text(request.pTargets, strnlen(request.pTargets, 65536));
        uint32_t a = 0;
        if (mode == kModeSingle) {
            // This mode takes one dotted address only; host names are left to kModeTargets.
            if (!parseAddress(text, a)) return -1;
            targets.push_back(a);
        } else {
            const std::string bare = StringDell(text, " ");
            const std::vector<std::string> expanded = ListChange(StringSplit(bare, ','));
            const bool list = bare.find_first_of(",/") != std::string::npos;
            if (expanded.size() <= 1 && list) return -1;
            if (parseAddress(bare, a)) {
                targets.push_back(a);
            } else if (expanded.size() <= 1) {
                // A single entry that is no address is taken as a host name, and its first IPv4
                // address becomes the target.
                addrinfo hints{};
                hints.ai_family = AF_INET;
                hints.ai_socktype = SOCK_DGRAM;
                addrinfo* res = nullptr;
                if (::getaddrinfo(bare.c_str(), nullptr, &hints, &res) != 0 || !res) return -1;
                targets.push_back(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
                ::freeaddrinfo(res);
            } else {
                // Entries that are not dotted addresses have no destination and are skipped.
                for (const std::string& e : expanded)
                    if (parseAddress(e, a)) targets.push_back(a);
                if (targets.empty()) return -1;
            }
        }
    } else if (mode != kModeBroadcast) {
        return -1;
    }

    // A target on this machine is reached through the loopback interface, as routing would; when
    // the list has no loopback entry, that interface goes first and asks those targets only.
    std::vector<uint32_t> loopbackTargets;
    for (uint32_t a : targets)
        if (isLoopbackAddress(a)) loopbackTargets.push_back(a);
    bool addedLoopback = false;
    _NICS_DEVINFO lo{};
    if (!loopbackTargets.empty() && std::none_of(nics.begin(), nics.end(), isLoopbackNic) && loopbackNic(&lo)) {
        // The front position matters: the choice of destinations below recognises this entry by
        // index 0.
        nics.insert(nics.begin(), lo);
        addedLoopback = true;
    }
    if (nics.empty()) return -1;

    const IpTimings t = timings();
    for (size_t nicIndex = 0; nicIndex < nics.size() && !enumerationCancelled(); ++nicIndex) {
        const _NICS_DEVINFO& nic = nics[nicIndex];
        uint32_t local = 0, bcast = 0;
        // A failure on any interface ends the whole search with -1; records collected from earlier
        // interfaces remain in `list`.
        if (!parseAddress(std::string(nic.szAddress, strnlen(nic.szAddress, sizeof nic.szAddress)), local))
            return -1;
        if (mode == kModeBroadcast &&
            !parseAddress(std::string(nic.szBroadcast, strnlen(nic.szBroadcast, sizeof nic.szBroadcast)), bcast))
            return -1;

        // The listener stands before the datagram leaves, so a quick camera is not refused.
        const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (tcp < 0) return -1;
        const int one = 1;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        // Bound to this interface's address, so only answers sent to that address arrive here.
        at.sin_addr.s_addr = local;
        at.sin_port = htons(kvcommon::kDiscoveryTcpPort);
        // SO_REUSEADDR lets the fixed port be bound again while connections of an earlier search
        // are still in TIME_WAIT.
        if (::setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            ::bind(tcp, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(tcp, 128) != 0) {
            ::close(tcp);
            return -1;
        }
        setSocketTimeout(SO_RCVTIMEO, t.discoverySocketTimeoutMs, tcp);
        setSocketTimeout(SO_SNDTIMEO, t.discoverySocketTimeoutMs, tcp);

        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (udp < 0) {
            ::close(tcp);
            return -1;
        }
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = local;
        // Without SO_BROADCAST the system refuses to send to a broadcast address. Binding to
        // `local` makes the datagram's source match its HOST line; the port is left to the system.
        if ((mode == kModeBroadcast && ::setsockopt(udp, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) ||
            ::bind(udp, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(udp);
            ::close(tcp);
            return -1;
        }
        std::string d = "DISCOVERY " + nameLine + "HTTP/1.1\r\nHOST: " + dotted(local) +
                        "\r\nMX: 5\r\nSERVICE: PCSS/1.0\r\n";
        // Cut to 511 characters, so that with its NUL the datagram never exceeds 512 bytes.
        if (d.size() >= kDatagramMax) d.resize(kDatagramMax - 1);
        const std::vector<uint32_t> dest = mode == kModeBroadcast              ? std::vector<uint32_t>{bcast}
                                           : addedLoopback && nicIndex == 0 ? loopbackTargets
                                                                            : targets;
        bool lastFailed = false;
        for (uint32_t a : dest) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = a;
            to.sin_port = htons(kvcommon::kDiscoveryUdpPort);
            // Overwritten for each destination: only the outcome of the last send decides whether
            // the search goes on.
            lastFailed = ::sendto(udp, d.c_str(), d.size() + 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                                  sizeof to) < 0;
        }
        if (lastFailed) {
            ::close(udp);
            ::close(tcp);
            return -1;
        }
        // Gets all targets, not just this interface's destinations, and the kind of interface to
        // note in each record.
        const int found = waitConnectableDeviceNotify(tcp, nameLine, list, mode, nic.nInterfaceKind, targets);
        ::close(udp);
        ::close(tcp);
        // Targets are tried on one interface after another until one brings an answer. A broadcast
        // search visits them all, each for a full window.
        if (mode != kModeBroadcast && found > 0) break;
    }
    // Zero means the search was carried out, not that a camera was found; that shows in `list`.
    return 0;
}

}  // namespace kpl::ip
