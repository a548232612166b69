#pragma once
// IPv4 sockets served by a run loop, and read/write streams over one connected socket.
//
// A RunLoopSocket is a datagram socket, a connecting stream socket or a listening socket whose
// arrivals are handed to a callback on the loop it is scheduled on: one call per datagram, per
// chunk of stream data (and once with size 0 when the peer closes or the connection fails), or
// per accepted connection. Create, schedule, use and destroy it on the loop's own thread; once
// invalidated (or destroyed) there, its callback never runs again. A callback may invalidate
// its own socket.
//
// SocketStreams are the blocking read and write streams of one connected socket, each wait
// bounded by the caller's time-out; closing them closes the socket.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kvplatform/export.h"
#include "kvplatform/runloop.h"

namespace kvp {

// An IPv4 address (network byte order) and a port (host byte order).
struct Ipv4Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
};

// Strict dotted-quad text: four decimal parts 0 to 255 without leading zeros, nothing else.
KVP_API bool parseIpv4(const std::string& text, uint32_t* networkOrder);
KVP_API std::string ipv4Text(uint32_t networkOrder);

class KVP_API RunLoopSocket {
public:
    // Datagram: one call per datagram. Stream: one call per chunk, size 0 at the end.
    using DataCallback = std::function<void(const Ipv4Endpoint& from, const uint8_t* data, size_t size)>;
    // The callee owns the accepted descriptor.
    using AcceptCallback = std::function<void(int fd, const Ipv4Endpoint& peer)>;

    // Null when the socket cannot be created.
    static std::unique_ptr<RunLoopSocket> datagram(DataCallback cb);
    static std::unique_ptr<RunLoopSocket> stream(DataCallback cb);
    static std::unique_ptr<RunLoopSocket> listener(AcceptCallback cb);

    ~RunLoopSocket();
    RunLoopSocket(const RunLoopSocket&) = delete;
    RunLoopSocket& operator=(const RunLoopSocket&) = delete;

    bool setReuseAddress();
    // Binds to address:port (INADDR_ANY for every local address); a listener also listens.
    bool bind(uint32_t address, uint16_t port);
    // Stream sockets: connects within the time-out.
    bool connect(const Ipv4Endpoint& to, Millis timeout);
    // Stream sockets: sends every byte within the time-out.
    bool send(const void* data, size_t size, Millis timeout);
    // Starts serving arrivals on the loop. False when invalid or already scheduled.
    bool schedule(RunLoop& loop);
    // Stops serving and closes the socket.
    void invalidate();
    bool valid() const { return fd_ >= 0; }
    int nativeHandle() const { return fd_; }

private:
    enum class Type { Datagram, Stream, Listener };
    RunLoopSocket(Type type, int fd, DataCallback data, AcceptCallback accept);
    void onReady(short revents);

    Type type_;
    int fd_;
    DataCallback data_;
    AcceptCallback accept_;
    RunLoop* loop_ = nullptr;
    RunLoop::SourceId source_ = 0;
};

class KVP_API SocketStreams {
public:
    explicit SocketStreams(int fd);  // takes the descriptor
    ~SocketStreams();
    SocketStreams(const SocketStreams&) = delete;
    SocketStreams& operator=(const SocketStreams&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // True once data can be read (or the peer has closed) within the time-out.
    bool waitForBytes(Millis timeout);
    // Bytes read, 0 at the end of the stream, -1 on an error.
    long read(void* buf, size_t max);
    // True once the write stream has room within the time-out.
    bool waitForSpace(Millis timeout);
    // Writes every byte within the time-out.
    bool write(const void* data, size_t size, Millis timeout);
    void close();

private:
    int fd_;
};

}  // namespace kvp
