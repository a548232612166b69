// Run-loop sockets and socket streams over non-blocking BSD sockets and poll(2).
#include "kvplatform/rlsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace kvp {

namespace {

using Clock = std::chrono::steady_clock;

// Larger than the biggest UDP payload over IPv4 (65507 bytes), so a datagram is never cut short by
// the receive buffer.
constexpr size_t kMaxDatagram = 65536;
constexpr size_t kStreamChunk = 4096;

// Recomputed on each wait, so retries share one deadline. A passed deadline gives 0 because poll()
// takes a negative timeout as "wait for ever". Rounds down: with 0.9 ms left the poll doesn't
// block.
int pollTimeout(Clock::time_point end) {
    auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : int(left);
}

Clock::time_point deadline(Millis timeout) { return Clock::now() + (timeout.count() < 0 ? Millis(0) : timeout); }

// Waits for events on fd until the deadline; the revents, 0 on time-out, -1 on an error.
int waitFor(int fd, short events, Clock::time_point end) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, pollTimeout(end));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        return r == 0 ? 0 : p.revents;
    }
}

Ipv4Endpoint endpointOf(const sockaddr_in& sa) { return Ipv4Endpoint{sa.sin_addr.s_addr, ntohs(sa.sin_port)}; }

// Sends first and waits only when the kernel buffer is full, so a zero timeout still sends what
// fits. With 10000 bytes of which send() takes 4096, p moves on and 5904 remain. On false, part of
// the data may already have gone out.
bool sendAll(int fd, const void* data, size_t size, Millis timeout) {
    const auto end = deadline(timeout);
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE could
        // end the process.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        int ev = waitFor(fd, POLLOUT, end);
        if (ev <= 0 || (ev & (POLLERR | POLLNVAL))) return false;
    }
    return true;
}

int newSocket(int type) { return ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

}  // namespace

bool parseIpv4(const std::string& text, uint32_t* networkOrder) {
    // inet_pton takes exactly the dotted quad (no short forms, no leading zeros); the length
    // check keeps an embedded NUL from hiding a tail.
    if (text.empty() || text.size() > 15 || text.find('\0') != std::string::npos) return false;
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    // Written only on success; a null pointer makes this a pure syntax check.
    if (networkOrder) *networkOrder = a.s_addr;
    return true;
}

std::string ipv4Text(uint32_t networkOrder) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkOrder;
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// ---------------------------------------------------------------- RunLoopSocket

RunLoopSocket::RunLoopSocket(Type type, int fd, DataCallback data, AcceptCallback accept)
    : type_(type), fd_(fd), data_(std::move(data)), accept_(std::move(accept)) {}

std::unique_ptr<RunLoopSocket> RunLoopSocket::datagram(DataCallback cb) {
    int fd = newSocket(SOCK_DGRAM);
    if (fd < 0) return nullptr;
    return std::unique_ptr<RunLoopSocket>(new RunLoopSocket(Type::Datagram, fd, std::move(cb), nullptr));
}

std::unique_ptr<RunLoopSocket> RunLoopSocket::stream(DataCallback cb) {
    int fd = newSocket(SOCK_STREAM);
    if (fd < 0) return nullptr;
    return std::unique_ptr<RunLoopSocket>(new RunLoopSocket(Type::Stream, fd, std::move(cb), nullptr));
}

std::unique_ptr<RunLoopSocket> RunLoopSocket::listener(AcceptCallback cb) {
    int fd = newSocket(SOCK_STREAM);
    if (fd < 0) return nullptr;
    return std::unique_ptr<RunLoopSocket>(new RunLoopSocket(Type::Listener, fd, nullptr, std::move(cb)));
}

RunLoopSocket::~RunLoopSocket() { invalidate(); }

// Must come before bind() to influence it.
bool RunLoopSocket::setReuseAddress() {
    int one = 1;
    return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

// The address is taken in network order, the port in host order. A listener starts listening here
// too, so false can also mean that the bind worked but listen() didn't.
bool RunLoopSocket::bind(uint32_t address, uint16_t port) {
    if (fd_ < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
    return type_ != Type::Listener || ::listen(fd_, 8) == 0;
}

// Blocks the calling thread until the connection is settled or the timeout passes, although the
// descriptor itself is non-blocking.
bool RunLoopSocket::connect(const Ipv4Endpoint& to, Millis timeout) {
    if (fd_ < 0 || type_ != Type::Stream) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(to.port);
    sa.sin_addr.s_addr = to.address;
    const auto end = deadline(timeout);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
    if (errno != EINPROGRESS && errno != EINTR) return false;
    // Writability only says that the attempt has finished. SO_ERROR tells how: 0 for connected, or
    // for example ECONNREFUSED, which returns false.
    int ev = waitFor(fd_, POLLOUT, end);
    if (ev <= 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
    return err == 0;
}

bool RunLoopSocket::send(const void* data, size_t size, Millis timeout) {
    if (fd_ < 0 || type_ != Type::Stream) return false;
    return sendAll(fd_, data, size, timeout);
}

// The lambda holds a bare this, and loop_ is a bare pointer: the loop must outlive the
// registration, which invalidate() ends. loop_ is set only on success, so it doubles as the
// "scheduled" flag that refuses a second registration.
bool RunLoopSocket::schedule(RunLoop& loop) {
    if (fd_ < 0 || loop_) return false;
    source_ = loop.addFdSource(fd_, POLLIN, [this](int, short revents) { onReady(revents); });
    if (source_ == 0) return false;
    loop_ = &loop;
    return true;
}

// The source goes before the descriptor is closed, else the loop would keep polling a number that
// the system may hand to another file. Repeated calls do nothing.
void RunLoopSocket::invalidate() {
    if (loop_) {
        loop_->removeFdSource(source_);
        loop_ = nullptr;
        source_ = 0;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void RunLoopSocket::onReady(short revents) {
    // The callback may invalidate or even destroy this socket: nothing here touches a member
    // after calling it.
    switch (type_) {
        case Type::Datagram: {
            std::vector<uint8_t> buf(kMaxDatagram);
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0 || len < sizeof from) return;  // a pending error is cleared by the read
            // A local copy keeps the callable alive if the callback destroys this socket.
            DataCallback cb = data_;
            // An empty datagram arrives as size 0 with a non-null pointer, unlike the end of a
            // stream.
            if (cb) cb(endpointOf(from), buf.data(), size_t(n));
            return;
        }
        case Type::Stream: {
            // One chunk per event; the rest keeps the descriptor ready. 10000 waiting bytes can
            // arrive as 4096, 4096 and 1808 over three passes.
            uint8_t buf[kStreamChunk];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // errno has to be checked before getpeername() below can overwrite it.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            DataCallback cb = data_;
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len);
            // An orderly close and a hard error such as ECONNRESET look alike to the callback:
            // null data, size 0. The descriptor stays open until invalidate().
            if (n <= 0) {
                // The end: stop watching, else a closed peer keeps the source ready for ever.
                if (loop_) loop_->removeFdSource(source_);
                // Cleared before the callback, so an invalidate() from inside it won't remove the
                // source again. The loop holds its own reference to the running lambda, so removal
                // doesn't free it mid-call.
                loop_ = nullptr;
                source_ = 0;
                if (cb) cb(endpointOf(peer), nullptr, 0);
                return;
            }
            if (cb) cb(endpointOf(peer), buf, size_t(n));
            return;
        }
        case Type::Listener: {
            (void)revents;
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            // Accepted sockets don't inherit the non-blocking flag on Linux, so it is asked for
            // here.
            int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            AcceptCallback cb = accept_;
            if (cb) {
                // Ownership of the new descriptor passes to the callback.
                cb(fd, endpointOf(peer));
            } else {
                ::close(fd);
            }
            return;
        }
    }
}

// ---------------------------------------------------------------- SocketStreams

SocketStreams::SocketStreams(int fd) : fd_(fd) {
    // The descriptor is owned from here on. It may arrive in blocking mode, in which read() would
    // stall and sendAll() couldn't keep its deadline.
    if (fd_ >= 0) {
        int fl = ::fcntl(fd_, F_GETFL);
        if (fl >= 0) ::fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
    }
}

SocketStreams::~SocketStreams() { close(); }

bool SocketStreams::waitForBytes(Millis timeout) {
    if (fd_ < 0) return false;
    int ev = waitFor(fd_, POLLIN, deadline(timeout));
    // Hang-up and error count as readable, so that the following read() reports them; true doesn't
    // promise bytes.
    return ev > 0 && !(ev & POLLNVAL);
}

// Doesn't wait: -1 covers both "nothing yet" and a real error, 0 means the peer has finished
// sending.
long SocketStreams::read(void* buf, size_t max) {
    if (fd_ < 0 || !buf) return -1;
    for (;;) {
        ssize_t n = ::recv(fd_, buf, max, 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : long(n);
    }
}

bool SocketStreams::waitForSpace(Millis timeout) {
    if (fd_ < 0) return false;
    int ev = waitFor(fd_, POLLOUT, deadline(timeout));
    // Here a hang-up is a failure, since nothing more can be written.
    return ev > 0 && !(ev & (POLLERR | POLLNVAL | POLLHUP));
}

bool SocketStreams::write(const void* data, size_t size, Millis timeout) {
    if (fd_ < 0) return false;
    return sendAll(fd_, data, size, timeout);
}

void SocketStreams::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes later calls fail and keeps the destructor from closing a reused number.
        fd_ = -1;
    }
}

}  // namespace kvp
