// GetObject of 25 MiB through KPL_PTP_GetObject as the model bundles call it (the library
// loaded by name, its exports looked up, a session found by discovery) against the simulator
// on loopback, next to a plain socket copy of the same bytes in the same run. Each benchmark
// reports the process's peak memory so far.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "camsim/description.h"
#include "camsim/discovery.h"
#include "camsim/ptpip_server.h"
#include "kpl/kpl.h"

namespace {

// Times repeated downloads of one generated object and reports throughput and peak memory, so the
// cost the library adds can be read as the gap between two figures. The first benchmark sets up a
// simulated camera holding the object, binds the library's exports at run time, opens a session
// and fetches into one reused buffer. The second has a thread send the same generated bytes each
// time a single request byte arrives. In both, setup and teardown stay outside the timed loop, and
// a failed transfer ends the run with an error.
constexpr size_t kObjectSize = 25u << 20;
constexpr const char* kCamera = "127.0.9.1";
constexpr const char* kPlainPeer = "127.0.9.2";

// The content depends only on the index, so both benchmarks move identical bytes. Each byte is
// bits 13 to 20 of the product: index 0 gives 0, index 1 gives 187, index 2 gives 119.
std::vector<uint8_t> objectBytes() {
    std::vector<uint8_t> b(kObjectSize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 2654435761u) >> 13);
    return b;
}

void peakMemory(benchmark::State& state) {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in KiB, so 102400 becomes 100.0. It is a high-water mark that never
    // falls, so a later benchmark in the same process reports at least the earlier one's peak.
    state.counters["peak_MiB"] = double(u.ru_maxrss) / 1024.0;
}

// The pointer types come from the header through decltype, which does not evaluate its operand, so
// the functions themselves are found only at run time. The pointers are null until load() has
// succeeded.
struct Kpl {
    void* lib = nullptr;
    decltype(&KPL_Init) init = nullptr;
    decltype(&KPL_Exit) exit = nullptr;
    decltype(&KPL_EnumDevice) enumDevice = nullptr;
    decltype(&KPL_Open) open = nullptr;
    decltype(&KPL_Close) close = nullptr;
    decltype(&KPL_PTP_OpenSession) openSession = nullptr;
    decltype(&KPL_PTP_CloseSession) closeSession = nullptr;
    decltype(&KPL_PTP_GetObject) getObject = nullptr;
    bool load() {
        const std::string path = std::string(KV_APP_DIR) + "/Contents/Resources/KPLPTPIP.dylib";
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        // decltype(f) is a reference here; decay_t strips it to leave the function pointer type
        // that the cast needs.
        auto bind = [&](auto& f, const char* name) { f = reinterpret_cast<std::decay_t<decltype(f)>>(dlsym(lib, name)); };
        bind(init, "KPL_Init");
        bind(exit, "KPL_Exit");
        bind(enumDevice, "KPL_EnumDevice");
        bind(open, "KPL_Open");
        bind(close, "KPL_Close");
        bind(openSession, "KPL_PTP_OpenSession");
        bind(closeSession, "KPL_PTP_CloseSession");
        bind(getObject, "KPL_PTP_GetObject");
        // dlsym returns null for a missing name, so one absent export makes the whole load fail
        // before anything is called through a null pointer.
        return init && exit && enumDevice && open && close && openSession && closeSession && getObject;
    }
};

void BM_GetObjectThroughKplExport(benchmark::State& state) {
    camsim::Device dev;
    std::string err;
    if (!camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    camsim::Object o;
    o.storage = 0x00010001;
    o.name = "KV000001.JPG";
    o.data = objectBytes();
    const uint32_t handle = dev.addObject(std::move(o), false);
    camsim::PtpIpServer server(dev, kCamera);
    camsim::DiscoveryResponder responder(dev, kCamera);
    Kpl kpl;
    // Short-circuit order matters: init is called only once load() has filled its pointer.
    if (!server.start(&err) || !responder.start(&err) || !kpl.load() || kpl.init(nullptr) != 0) {
        state.SkipWithError("no camera or no library");
        return;
    }
    _KPL_WIFI_ENUM req{};
    req.pTargets = kCamera;
    req.Flags = KPL_WIFI_ENUM_SEARCH_TARGETS;
    const void* devices[4] = {};
    void* session = nullptr;
    // The session is opened only if at least one device was found and open returned non-null.
    if (kpl.enumDevice(&req, sizeof req, devices, 4, 3000) < 1 || !(session = kpl.open(devices[0])) ||
        kpl.openSession(session, 5000) != 0) {
        state.SkipWithError("no session");
        kpl.exit();
        return;
    }
    // The caller's buffer, sized from the object's information as the bundle sizes it.
    std::vector<uint8_t> buffer(kObjectSize);
    for (auto _ : state) {
        // Set afresh each time, since the call gets its address and the result is compared with
        // the full object size.
        uint32_t size = uint32_t(buffer.size());
        if (kpl.getObject(session, handle, buffer.data(), &size, 60000) != 0 || size != kObjectSize) {
            state.SkipWithError("GetObject failed");
            break;
        }
        benchmark::DoNotOptimize(buffer[kObjectSize - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kObjectSize));
    peakMemory(state);
    kpl.closeSession(session, 5000);
    kpl.close(session);
    kpl.exit();
}
// Wall time is used because much of the work is waiting on sockets, which the CPU time of this
// thread would miss.
BENCHMARK(BM_GetObjectThroughKplExport)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same bytes through one loopback TCP connection with nothing around them.
void BM_PlainSocketCopy(benchmark::State& state) {
    const std::vector<uint8_t> bytes = objectBytes();
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the kernel picks a free one at bind; getsockname then reads it back
    // into the same structure for the connect.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, kPlainPeer, &a.sin_addr);
    if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 1) != 0) {
        ::close(l);
        state.SkipWithError("no listener");
        return;
    }
    socklen_t len = sizeof a;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread peer([&] {
        const int c = ::accept(l, nullptr, nullptr);
        char req;
        while (::recv(c, &req, 1, MSG_WAITALL) == 1) {
            size_t off = 0;
            while (off < bytes.size()) {
                // send may accept only part of the data, so the offset advances by what was taken.
                // MSG_NOSIGNAL turns a closed connection into an error return instead of SIGPIPE.
                ssize_t n = ::send(c, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += size_t(n);
            }
        }
        ::close(c);
    });
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::vector<uint8_t> got(bytes.size());
    for (auto _ : state) {
        const char req = 1;
        ::send(s, &req, 1, MSG_NOSIGNAL);
        // MSG_WAITALL blocks until the whole buffer is filled, so a smaller count means the
        // connection ended or failed.
        if (::recv(s, got.data(), got.size(), MSG_WAITALL) != ssize_t(got.size())) {
            state.SkipWithError("short copy");
            break;
        }
        benchmark::DoNotOptimize(got.back());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    peakMemory(state);
    ::shutdown(s, SHUT_RDWR);
    ::close(s);
    // The shutdown above makes the peer's recv return 0 and its loop end; without it this join
    // would wait forever. The thread also reads the local byte vector by reference, so it must
    // finish before the function returns.
    peer.join();
    ::close(l);
}
BENCHMARK(BM_PlainSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
