/*
 * Plays the computer's side of a PTP-over-IP connection on one blocking socket. A test connects,
 * performs the handshake and then runs transactions, or sends and reads raw bytes at any point to
 * break the protocol on purpose. Everything goes through sendBytes and readBytes, and failures
 * come back as false, short or empty results, so the test decides what counts as an error.
 * Transaction numbers run on for the life of the client.
 */
#pragma once
// A raw-socket computer side for the simulator's tests, built on the simulator's own codec only
// where the test is not about the bytes themselves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <kvcommon/ptpip_ids.h>

#include "camsim/codec.h"

namespace simtest {

class RawClient {
public:
    ~RawClient() { if (fd_ >= 0) ::close(fd_); }
    bool connect(const std::string& addr, uint16_t port = kvcommon::kPtpIpPort) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
        // Set before connecting, so that on Linux the send time-out bounds the connect as well. A
        // silent server then fails a test instead of hanging it.
        timeval tv{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    bool sendBytes(const std::vector<uint8_t>& b) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error; without it SIGPIPE would end
        // the whole test program.
        return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size());
    }
    // Reads exactly n bytes; fewer when the peer closes or the 20 s socket time-out passes.
    std::vector<uint8_t> readBytes(size_t n) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        while (got < n) {
            ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
            if (r <= 0) break;
            got += size_t(r);
        }
        out.resize(got);
        return out;
    }
    // True when the peer has closed the connection (reads end of stream within 20 s).
    bool peerClosed() {
        uint8_t b;
        // Only end of stream gives 0. A waiting byte gives 1 and a time-out or reset gives -1, so
        // any expected answer must be read before this call.
        return ::recv(fd_, &b, 1, 0) == 0;
    }
    static std::vector<uint8_t> initRequest(const uint8_t* guid = kvcommon::kInitiatorGuid) {
        std::vector<uint8_t> r(82, 0);
        camsim::putLE32(r.data(), 82);
        camsim::putLE32(r.data() + 4, 1);
        std::memcpy(r.data() + 8, guid, 16);
        camsim::putLE32(r.data() + 24, 0x7F000001);
        const char* name = kvcommon::kInitiatorName;
        // Writes each character's low byte and leaves the high byte zero, as in UTF-16LE. At most
        // 25 characters fit: the last goes to byte 76, so bytes 77 to 81 stay zero and end the
        // name.
        for (size_t i = 0; name[i] && i < 25; ++i) r[28 + 2 * i] = uint8_t(name[i]);
        return r;
    }
    bool handshake() {
        if (!sendBytes(initRequest())) return false;
        auto ack = readBytes(68);
        // Checks the length alone; tests about the identifier read the answer themselves.
        return ack.size() == 68 && camsim::getLE32(ack.data()) == 68;
    }
    // Reads one container (length-prefixed).
    std::optional<camsim::Container> readContainer() {
        auto head = readBytes(4);
        if (head.size() != 4) return std::nullopt;
        uint32_t len = camsim::getLE32(head.data());
        // The lower bound also keeps len - 4 from wrapping around, and the upper one, 64 MiB,
        // limits what a bad length can allocate.
        if (len < 12 || len > (64u << 20)) return std::nullopt;
        auto rest = readBytes(len - 4);
        if (rest.size() != len - 4) return std::nullopt;
        head.insert(head.end(), rest.begin(), rest.end());
        camsim::Container c;
        if (camsim::decodeContainer(head.data(), head.size(), c) != camsim::DecodeError::None) return std::nullopt;
        return c;
    }
    struct Result {
        bool ok = false;
        uint16_t code = 0;
        std::vector<uint32_t> params;
        std::vector<uint8_t> data;
    };
    Result transact(uint16_t op, std::vector<uint32_t> params, const std::vector<uint8_t>* dataOut = nullptr) {
        Result r;
        // The first transaction is number 1.
        uint32_t tid = ++tid_;
        if (!sendBytes(camsim::encodeContainer(camsim::makeCommand(op, tid, params)))) return r;
        if (dataOut && !sendBytes(camsim::encodeContainer(camsim::makeData(op, tid, *dataOut)))) return r;
        auto c = readContainer();
        if (!c) return r;
        // The data container is optional, and the response follows it.
        if (c->type == camsim::kData) {
            r.data = c->data;
            c = readContainer();
            if (!c) return r;
        }
        // ok means that a matching response arrived, not that the operation succeeded: a refusal
        // has ok true and its reason in code.
        r.ok = c->type == camsim::kResponse && c->transaction == tid;
        r.code = c->code;
        r.params = c->params;
        return r;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    uint32_t tid_ = 0;
};

}  // namespace simtest
