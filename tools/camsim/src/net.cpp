/*
 * Wraps poll, recv, send and eventfd so that socket work keeps to a time limit and reads can be
 * interrupted. readExact waits before each recv, while the two writers try to send first and wait
 * when the socket buffer is full; all three count partial transfers against one deadline fixed at
 * entry. startService and stopService bind a socket, an eventfd, a stop flag and a thread into one
 * life cycle.
 */
#include "net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace camsim::net {

Wait waitFd(int fd, int wakeFd, int timeoutMs, bool forWrite) {
    pollfd p[2] = {{fd, short(forWrite ? POLLOUT : POLLIN), 0}, {wakeFd, POLLIN, 0}};
    // With a negative wakeFd just the first entry is polled, so the wait cannot end as Woken.
    int n = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        int r = ::poll(p, nfds_t(n), timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Wait::Error;
        if (r == 0) return Wait::Timeout;
        // The wake-up is tested first, so a peer that keeps sending cannot hold off a stop.
        if (n == 2 && (p[1].revents & POLLIN)) return Wait::Woken;
        // A hang-up or error on fd also ends here as Ready; the caller's next recv or accept
        // reports it.
        return Wait::Ready;
    }
}

bool readExact(int fd, int wakeFd, uint8_t* buf, size_t n, int timeoutMs, Wait* why) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    if (why) *why = Wait::Ready;
    while (got < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // A negative timeout would make poll wait without end. Zero still picks up bytes that have
        // already arrived, so a call with timeoutMs 0 works as a non-waiting read.
        if (left < 0) left = 0;
        Wait w = waitFd(fd, wakeFd, int(left));
        if (w != Wait::Ready) {
            if (why) *why = w;
            return false;
        }
        ssize_t r = ::recv(fd, buf + got, n - got, 0);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A result of 0 means the peer closed; bytes read before that stay in buf, but the call
        // fails.
        if (r <= 0) {
            if (why) *why = Wait::Error;
            return false;
        }
        got += size_t(r);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* buf, size_t n, int timeoutMs) {
    size_t sent = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sent < n) {
        // MSG_DONTWAIT turns a full buffer into EAGAIN, which keeps the deadline in force on a
        // blocking socket. MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE.
        ssize_t r = ::send(fd, buf + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) { sent += size_t(r); continue; }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            // No wake-up descriptor is watched here, so a stop may have to wait until the write's
            // time limit.
            if (left <= 0 || waitFd(fd, -1, int(left), true) != Wait::Ready) return false;
            continue;
        }
        return false;
    }
    return true;
}

bool writeAll2(int fd, const uint8_t* a, size_t an, const uint8_t* b, size_t bn, int timeoutMs) {
    size_t sent = 0;
    const size_t n = an + bn;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sent < n) {
        iovec iov[2];
        int count = 0;
        // Rebuilds the two runs from the total sent so far. With an = 12, bn = 100 and sent = 5
        // the runs are 7 and 100 bytes; with sent = 20 the first is left out and inB = 8 leaves
        // 92.
        if (sent < an) iov[count++] = {const_cast<uint8_t*>(a + sent), an - sent};
        const size_t inB = sent > an ? sent - an : 0;
        if (bn > inB) iov[count++] = {const_cast<uint8_t*>(b + inB), bn - inB};
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = size_t(count);
        ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) { sent += size_t(r); continue; }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || waitFd(fd, -1, int(left), true) != Wait::Ready) return false;
            continue;
        }
        return false;
    }
    return true;
}

bool loopbackAddress(const std::string& text, uint32_t& networkOrder) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    if ((ntohl(a.s_addr) >> 24) != 127) return false;
    networkOrder = a.s_addr;
    return true;
}

static int bound(int type, uint32_t addr, uint16_t port, std::string* err) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) { if (err) *err = std::strerror(errno); return -1; }
    // Lets a new run bind the port while old connections still linger in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
        if (err) *err = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenTcp(uint32_t addr, uint16_t port, std::string* err) { return bound(SOCK_STREAM, addr, port, err); }
int bindUdp(uint32_t addr, uint16_t port, std::string* err) { return bound(SOCK_DGRAM, addr, port, err); }

int makeWake() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
void wake(int fd) {
    uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);
}
// One read sets the eventfd counter back to zero, so several wake-ups before it count as one.
void drainWake(int fd) {
    uint64_t v;
    if (fd >= 0) (void)!::read(fd, &v, sizeof v);
}
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool startService(int& fd, int& wakeFd, std::atomic<bool>& stop, std::thread& thread, std::function<void()> body) {
    wakeFd = makeWake();
    if (fd < 0 || wakeFd < 0) {
        closeFd(fd);
        closeFd(wakeFd);
        return false;
    }
    // Cleared before the thread exists, or a service started again would see the old stop and
    // leave at once.
    stop = false;
    thread = std::thread(std::move(body));
    return true;
}

void stopService(int& fd, int& wakeFd, std::atomic<bool>& stop, std::thread& thread) {
    // A service that was not started, or is already stopped, has no joinable thread, so a second
    // stop does nothing.
    if (!thread.joinable()) return;
    // The flag must be set before the wake-up, because the woken thread looks at it. The
    // descriptors are closed after the join, when the thread can no longer use them.
    stop = true;
    wake(wakeFd);
    thread.join();
    closeFd(fd);
    closeFd(wakeFd);
}

}  // namespace camsim::net
