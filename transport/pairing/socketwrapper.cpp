// The pairing exchange with a camera on the network (see socketwrapper.h).
#include "socketwrapper.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include <kvcommon/ptpip_ids.h>
#include <kvplatform/log.h>
#include <kvplatform/rlsocket.h>
#include <kvplatform/runloop.h>

#include "pairingtext.h"

namespace kpl {

namespace {

using Clock = std::chrono::steady_clock;
using kvp::Millis;

const char* const kLog = "KPL pairing";
// Bounds both the notify answer and the registration message.
constexpr size_t kMessageMax = 1024;
// With its NUL a name of this length takes 255 bytes, which fits CameraName.
constexpr size_t kModelNameMax = 254;
const char* const kAccepted = "HTTP/1.1 200 OK";
const char* const kRegistrationAnswer = "HTTP/1.1 200 OK\r\nFOLDER: guest\r\n";
// Stands for "no address yet". It is itself a well-formed IPv4 address, so cameraAddress compares
// against it before parsing.
const char* const kNoAddress = "0.0.0.0";

// Library-wide exchange state: one exchange at a time.
long SocketStatus = 1;
// The status last logged by GetSocketStatus, so that an unchanged status is not logged again.
long aStatus = 1;
// Start of the time budget. InitSocketWrapper sets it once for an exchange, and the three steps
// share what is left. The clock is steady, so setting the system time does not stretch or cut the
// budget.
Clock::time_point startDate = Clock::now();
double aTimeOutCt = 0;
double aLastTimeCt = 0;
// One flag per step's wait. waitForAnswer sets it, the receiving callbacks do nothing while it is
// false, and the timer clears it to report that the time ran out.
bool bDiscoverStopFlg = false;
bool bNotifyRecvFlg = false;
bool bRegistStopFlg = false;
char CameraName[256] = {};
char CameraIP[16] = {};
std::string STK_CaremeIP = kNoAddress;
// The sender of the last readable announcement, used in log messages; the address to connect to is
// STK_CaremeIP.
std::string STK_BCastIP = kNoAddress;
// The camera's answer to the NOTIFY as it arrives.
std::string notifyAnswer;

// True while less than the budget has passed; keeps the time left in aLastTimeCt.
bool budgetLeft() {
    const double elapsed = std::chrono::duration<double>(Clock::now() - startDate).count();
    if (elapsed < aTimeOutCt) {
        // With a budget of 30 s and 12.5 s gone, 17.5 s stay for the next wait.
        aLastTimeCt = aTimeOutCt - elapsed;
        return true;
    }
    aLastTimeCt = 0;
    kvp::systemLog(kLog, "time budget of %.0f s spent", aTimeOutCt);
    return false;
}

// The budget left at the last check, for waits and socket time-outs.
Millis timeLeft() {
    const double ms = aLastTimeCt * 1000.0;
    // The added millisecond keeps a small rest from becoming a zero wait: 0.4 ms gives 1 ms, 17.5
    // s gives 17501 ms.
    return ms <= 0 ? Millis(0) : Millis(static_cast<int64_t>(ms) + 1);
}

bool cameraAddress(uint32_t* networkOrder) {
    return STK_CaremeIP != kNoAddress && kvp::parseIpv4(STK_CaremeIP, networkOrder);
}

// ---------------------------------------------------------------- callbacks

void MyClassSocketReceivedCallback(const kvp::Ipv4Endpoint& from, const uint8_t* data, size_t size) {
    // Once an address is taken the status is 3, so a second datagram arriving before the loop
    // returns cannot replace it.
    if (!bDiscoverStopFlg || SocketStatus != 2) return;
    std::optional<std::string> text = pairing::decodeShiftJis(data, size);
    if (!text) {
        kvp::systemLog(kLog, "announcement from %s is not Shift-JIS text; ignored", kvp::ipv4Text(from.address).c_str());
        return;
    }
    STK_BCastIP = kvp::ipv4Text(from.address);
    // A datagram arrives whole, so a last line without an end is complete and counts.
    for (const std::string& line : pairing::splitLines(*text, true)) {
        if (auto addr = pairing::valueAfter(line, "DSCADDR:")) {
            // The address must be one, and the one the announcement came from: anyone can
            // send a datagram naming some other machine.
            uint32_t a = 0;
            if (!kvp::parseIpv4(*addr, &a)) {
                kvp::systemLog(kLog, "announcement from %s carries no valid address", STK_BCastIP.c_str());
            } else if (a != from.address) {
                kvp::systemLog(kLog, "announcement from %s names another address; refused", STK_BCastIP.c_str());
            } else {
                STK_CaremeIP = kvp::ipv4Text(a);
                std::memset(CameraIP, 0, sizeof CameraIP);
                std::memcpy(CameraIP, STK_CaremeIP.data(), std::min(STK_CaremeIP.size(), sizeof CameraIP - 1));
                // The step's success mark. A readable announcement without an accepted address
                // leaves the status at 2, and SetSocketWrapperUdpRecvCall then returns false.
                SocketStatus = 3;
                kvp::systemLog(kLog, "camera address %s", CameraIP);
            }
        } else if (line == "data: DISCOVER * HTTP/1.1" || line.compare(0, 3, "MX:") == 0 ||
                   line.compare(0, 5, "HOST:") == 0) {
            kvp::systemLog(kLog, "announcement: %.*s", int(std::min<size_t>(line.size(), 128)), line.c_str());
        }
    }
    // The first readable datagram ends the wait, whatever it said.
    kvp::RunLoop::current().stop();
}

// The answer may come in pieces, so they are gathered in notifyAnswer and judged at the first
// "\r\n" at its end, at the close of the connection or at the size bound. After "HTTP/1.1 200
// OK\r" the callback goes on waiting; the "\n" that follows completes the answer.
void MyClassSocketTCPReceivedCallback(const kvp::Ipv4Endpoint&, const uint8_t* data, size_t size) {
    if (!bNotifyRecvFlg || SocketStatus != 5) return;
    // The append below never takes notifyAnswer beyond kMessageMax, so this subtraction cannot
    // wrap. Bytes beyond the bound are dropped.
    const size_t room = kMessageMax - notifyAnswer.size();
    notifyAnswer.append(reinterpret_cast<const char*>(data), std::min(size, room));
    const bool ended = size == 0 || notifyAnswer.size() >= kMessageMax ||
                       (notifyAnswer.size() >= 2 && notifyAnswer.compare(notifyAnswer.size() - 2, 2, "\r\n") == 0);
    if (!ended) return;  // the rest of the line is still on its way
    std::optional<std::string> text =
        pairing::decodeShiftJis(reinterpret_cast<const uint8_t*>(notifyAnswer.data()), notifyAnswer.size());
    std::string answer = text.value_or(std::string());
    // One line end is removed, so an accepted answer may come with it or be ended by the close
    // alone. The comparison covers the whole rest: an answer with further lines counts as a
    // refusal.
    if (answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "\r\n") == 0) answer.resize(answer.size() - 2);
    if (text && answer == kAccepted) {
        SocketStatus = 6;
        kvp::systemLog(kLog, "the camera accepted the notify");
    } else {
        SocketStatus = 23;
        kvp::systemLog(kLog, "the camera refused the notify: %.*s", int(std::min<size_t>(answer.size(), 64)),
                       answer.c_str());
    }
    kvp::RunLoop::current().stop();
}

// Reads the registration message: until a whole "DSCMODEL:" line is in, the peer has sent all
// it will, the bound, or the time left. Empty on a failed read.
std::optional<std::string> readRegistration(kvp::SocketStreams& streams, bool* finished) {
    std::string raw;
    *finished = false;
    while (raw.size() < kMessageMax) {
        // budgetLeft must come first, as it refreshes the time that timeLeft returns. When time
        // runs out, what has arrived so far is still handed back.
        if (!budgetLeft() || !streams.waitForBytes(timeLeft())) break;
        char buf[kMessageMax];
        // Asks for no more than is missing to the bound, so raw never exceeds kMessageMax.
        long n = streams.read(buf, kMessageMax - raw.size());
        if (n < 0) return std::nullopt;
        if (n == 0) {
            *finished = true;
            break;
        }
        raw.append(buf, size_t(n));
        // Searched from the start after each read, because the tag itself may be split between two
        // reads. The line feed after it shows that the name is complete.
        size_t at = raw.find("DSCMODEL:");
        if (at != std::string::npos && raw.find('\n', at) != std::string::npos) break;
    }
    // A peer that closes or stays silent without sending a byte counts as a failed read too.
    if (raw.empty()) return std::nullopt;
    return raw;
}


// Handles one incoming connection from acceptance to the written answer. Both early returns leave
// the run loop turning, so a connection from another machine does not use up the wait; once a
// message from the camera has been read, the loop is stopped whatever the outcome.
void MyClassSocketRegisterCallback(int fd, const kvp::Ipv4Endpoint& peer) {
    kvp::SocketStreams streams(fd);  // closing the streams closes the connection
    uint32_t camera = 0;
    if (!bRegistStopFlg || SocketStatus != 8) return;
    if (!cameraAddress(&camera) || peer.address != camera) {
        // Only the camera that announced itself and took the notify may register.
        kvp::systemLog(kLog, "registration from %s refused: not the camera", kvp::ipv4Text(peer.address).c_str());
        return;
    }
    bool finished = false;
    // Reads within the callback instead of returning to the loop, so the time is bounded by the
    // budget checks in readRegistration.
    std::optional<std::string> raw = readRegistration(streams, &finished);
    std::optional<std::string> text;
    if (raw) text = pairing::decodeShiftJis(reinterpret_cast<const uint8_t*>(raw->data()), raw->size());
    bool kept = false;
    if (!text) {
        SocketStatus = 22;
        kvp::systemLog(kLog, "registration message unreadable");
    } else {
        // An unterminated last line counts when the peer has closed its side. "DSCMODEL:AB"
        // without a line end is then kept; after a time-out it is dropped, as the name may be cut.
        for (const std::string& line : pairing::splitLines(*text, finished)) {
            if (line.compare(0, 5, "HOST:") == 0) {
                kvp::systemLog(kLog, "registration: %.*s", int(std::min<size_t>(line.size(), 128)), line.c_str());
            } else if (auto model = pairing::valueAfter(line, "DSCMODEL:")) {
                // The first acceptable name wins; an empty or overlong one is skipped and a later
                // line may still supply it.
                if (kept) continue;
                // CameraName is read as a C string, so a NUL inside the name would cut it short.
                if (model->empty() || model->size() > kModelNameMax || model->find('\0') != std::string::npos) {
                    kvp::systemLog(kLog, "model name of %zu bytes not kept", model->size());
                    continue;
                }
                std::memset(CameraName, 0, sizeof CameraName);
                std::memcpy(CameraName, model->data(), model->size());
                kept = true;
                kvp::systemLog(kLog, "camera model %s", CameraName);
            }
        }
        if (!kept) {
            SocketStatus = 22;
            kvp::systemLog(kLog, "registration message without a model name");
        }
    }
    if (kept) {
        SocketStatus = 8;
        // The budget is checked again, since reading the message may have used most of it.
        const bool room = budgetLeft() && streams.waitForSpace(timeLeft());
        if (!room || !streams.write(kRegistrationAnswer, std::strlen(kRegistrationAnswer), timeLeft())) {
            SocketStatus = 24;
            kvp::systemLog(kLog, "registration answer could not be written");
        } else {
            // Set after the answer has been written; SetSocketWrapperTCPRecv takes 9 as its
            // condition for success.
            SocketStatus = 9;
        }
    }
    kvp::RunLoop::current().stop();
}

// One timer callback per step: it ends the step's wait when nothing else has.
void stopByTimer(bool& flag, const char* step) {
    if (flag) {
        // Clearing the flag is how waitForAnswer learns that the timer, and not an answer, stopped
        // the loop.
        flag = false;
        kvp::RunLoop::current().stop();
        kvp::systemLog(kLog, "%s: time budget spent while waiting", step);
    } else {
        kvp::systemLog(kLog, "%s: timer after the answer", step);
    }
}
void SentrelDiscoverTimeCallback() { stopByTimer(bDiscoverStopFlg, "announcement"); }
void SentrelNotifyRecvTimeCallback() { stopByTimer(bNotifyRecvFlg, "notify"); }
void SentrelRefisterTimeCallback() { stopByTimer(bRegistStopFlg, "registration"); }

// Turns the calling thread's run loop until the step's answer or its timer stops it; false
// when the timer did.
bool waitForAnswer(bool& flag, void (*onTimer)()) {
    kvp::RunLoop& loop = kvp::RunLoop::current();
    // Set before the loop runs, because the callbacks ignore data while it is false.
    flag = true;
    // The timer runs for the rest stored by the last TimeOut or budgetLeft call, so each step
    // calls TimeOut shortly before it waits.
    kvp::RunLoop::TimerId timer = loop.addTimer(timeLeft(), onTimer);
    loop.run();
    // Cancelled after an answer as well, so that a leftover timer cannot end a later wait.
    loop.cancelTimer(timer);
    if (!flag) return false;
    flag = false;
    return true;
}

}  // namespace

// The status, name and address are shared by the whole library, so making another object wipes the
// result of an earlier exchange.
CSocketWrapper::CSocketWrapper() {
    SocketStatus = 1;
    std::memset(CameraName, 0, sizeof CameraName);
    std::memset(CameraIP, 0, sizeof CameraIP);
}

CSocketWrapper::~CSocketWrapper() = default;

void CSocketWrapper::InitSocketWrapper() {
    STK_CaremeIP = kNoAddress;
    STK_BCastIP = kNoAddress;
    // A shorter name or address must not come back with the tail of an earlier one.
    std::memset(CameraName, 0, sizeof CameraName);
    std::memset(CameraIP, 0, sizeof CameraIP);
    SocketStatus = 1;
    // The budget begins to run here, not in SetParameter, which sets its length.
    startDate = Clock::now();
}

void CSocketWrapper::SetParameter(unsigned seconds) { aTimeOutCt = double(seconds); }

bool CSocketWrapper::TimeOut() { return budgetLeft(); }

// First step: waits for the camera's announcement. True means that the step finished or that its
// time ran out, false that it failed, so the caller must also look at the status: 4 after success,
// 30 after a time-out. The later steps report in the same way.
bool CSocketWrapper::SetSocketWrapperUdpRecvCall() {
    SocketStatus = 2;
    if (!TimeOut()) {
        SocketStatus = 30;
        return true;
    }
    auto sock = kvp::RunLoopSocket::datagram(MyClassSocketReceivedCallback);
    // The option has to be set before bind to have an effect on it.
    if (!sock || !sock->setReuseAddress()) {
        SocketStatus = 20;
        kvp::systemLog(kLog, "announcement socket could not be made");
        return false;
    }
    if (!sock->bind(INADDR_ANY, kvcommon::kPairingPortB)) {
        kvp::systemLog(kLog, "announcement port %u could not be bound", unsigned(kvcommon::kPairingPortB));
        return false;
    }
    if (!TimeOut()) {
        SocketStatus = 30;
        return true;
    }
    // Scheduled on the calling thread's loop, the one that waitForAnswer turns.
    sock->schedule(kvp::RunLoop::current());
    const bool answered = waitForAnswer(bDiscoverStopFlg, SentrelDiscoverTimeCallback);
    // Done before the result is looked at, so the socket is given up on each path below.
    sock->invalidate();
    if (!answered) {
        SocketStatus = 30;
        return true;
    }
    if (SocketStatus != 3) return false;
    SocketStatus = 4;
    return true;
}

// Second step: connects to the announced camera, sends the NOTIFY with this computer's name and
// waits for the answer. It needs the address left by the first step. Success ends at status 7.
bool CSocketWrapper::SetSocketWrapperTCPSend() {
    SocketStatus = 5;
    if (!TimeOut()) {
        SocketStatus = 31;
        return true;
    }
    char host[256] = {};
    // The last byte of the zeroed buffer is kept back, so a cut name is still terminated. On
    // failure the empty name makes computerName fall back to the "PC" form.
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::string computer = pairing::computerName(host, local);
    char port[8];
    std::snprintf(port, sizeof port, "%u", unsigned(kvcommon::kPairingPortA));
    // Address, port and computer name are all ASCII, so the text needs no conversion to Shift-JIS.
    const std::string message =
        "NOTIFY * HTTP/1.1\r\nHOST:" + STK_CaremeIP + ":" + port + "\r\nIMPORTER:" + computer + "\r\n";

    uint32_t camera = 0;
    if (!cameraAddress(&camera)) {
        // Without an announced address there is no one to notify.
        SocketStatus = 21;
        kvp::systemLog(kLog, "notify: no camera address");
        return false;
    }
    // Leftover bytes of an earlier exchange would stand before the new answer and make it a
    // refusal.
    notifyAnswer.clear();
    auto sock = kvp::RunLoopSocket::stream(MyClassSocketTCPReceivedCallback);
    if (!sock) {
        SocketStatus = 21;
        return false;
    }
    if (!TimeOut()) {
        SocketStatus = 31;
        return true;
    }
    if (!sock->connect(kvp::Ipv4Endpoint{camera, kvcommon::kPairingPortA}, timeLeft())) {
        SocketStatus = 21;
        kvp::systemLog(kLog, "notify: could not connect to %s", STK_CaremeIP.c_str());
        return false;
    }
    if (!TimeOut()) {
        SocketStatus = 31;
        return true;
    }
    if (!sock->send(message.data(), message.size(), timeLeft())) {
        SocketStatus = 21;
        kvp::systemLog(kLog, "notify: could not send");
        return false;
    }
    // Besides testing the budget, this refreshes the time that the timer in waitForAnswer gets,
    // since connecting and sending have used some.
    if (!TimeOut()) {
        SocketStatus = 31;
        return true;
    }
    sock->schedule(kvp::RunLoop::current());
    const bool answered = waitForAnswer(bNotifyRecvFlg, SentrelNotifyRecvTimeCallback);
    sock->invalidate();
    if (!answered) {
        SocketStatus = 32;
        return true;
    }
    // The receive callback leaves 6 for an accepted notify and 23 for a refused one.
    if (SocketStatus != 6) return false;
    SocketStatus = 7;
    return true;
}

// Third step: listens on the port that the announcement step used for datagrams and lets the
// camera connect back with its model name. MyClassSocketRegisterCallback does the work and leaves
// 9 when its answer is out; this method turns that into 10, the end of the exchange.
bool CSocketWrapper::SetSocketWrapperTCPRecv() {
    SocketStatus = 8;
    if (!TimeOut()) {
        SocketStatus = 33;
        return true;
    }
    auto sock = kvp::RunLoopSocket::listener(MyClassSocketRegisterCallback);
    if (!sock) return false;
    if (!sock->setReuseAddress()) {
        SocketStatus = 22;
        return false;
    }
    if (!sock->bind(INADDR_ANY, kvcommon::kPairingPortB)) {
        kvp::systemLog(kLog, "registration port %u could not be bound", unsigned(kvcommon::kPairingPortB));
        return false;
    }
    if (!TimeOut()) {
        SocketStatus = 32;
        return true;
    }
    sock->schedule(kvp::RunLoop::current());
    const bool answered = waitForAnswer(bRegistStopFlg, SentrelRefisterTimeCallback);
    sock->invalidate();
    if (!answered) {
        SocketStatus = 32;
        return true;
    }
    if (SocketStatus != 9) return false;
    SocketStatus = 10;
    return true;
}

// Copies with the NUL, so name needs room for up to 255 bytes and address for 16; either may be
// null. The texts are copied whatever the status is, and the result tells whether they come from a
// completed exchange.
bool CSocketWrapper::GetParameter(char* name, char* address) {
    if (name) std::memcpy(name, CameraName, strnlen(CameraName, sizeof CameraName - 1) + 1);
    if (address) std::memcpy(address, CameraIP, strnlen(CameraIP, sizeof CameraIP - 1) + 1);
    return SocketStatus == 10;
}

long CSocketWrapper::GetSocketStatus() {
    if (SocketStatus != aStatus) {
        kvp::systemLog(kLog, "status %ld", SocketStatus);
        aStatus = SocketStatus;
    }
    return SocketStatus;
}

// Runs the whole exchange on the calling thread, which is held until it ends. The status has to go
// through 4, 7 and 10; each test also logs the status. A budget of 0 counts as spent at the first
// check, giving status 30 and -1. The name, address and count are written after the third step has
// succeeded, so on -1 they keep their old contents.
int CSocketWrapper::EnumDeviceLogo(char* name, char* address, int* count, uint32_t timeBudgetSeconds) {
    if (!name || !address || !count) return -1;
    InitSocketWrapper();
    SetParameter(timeBudgetSeconds);
    // Each step goes on only from a finished one, so a spent budget never leads to a notify
    // sent to no address.
    if (!SetSocketWrapperUdpRecvCall() || GetSocketStatus() != 4) return -1;
    if (!SetSocketWrapperTCPSend() || GetSocketStatus() != 7) return -1;
    if (!SetSocketWrapperTCPRecv() || GetSocketStatus() != 10) return -1;
    if (!GetParameter(name, address)) return -1;
    *count = 1;
    return 0;
}

}  // namespace kpl
