// GetObject throughput of the PTP-over-IP device layer over loopback against the simulator,
// next to a plain socket copy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "camsim/description.h"
#include "camsim/ptpip_server.h"
#include "ipsocket.h"
#include "wifilayer.h"

namespace {

constexpr size_t kObjectSize = 25u << 20;
constexpr const char* kCamera = "127.0.9.1";
constexpr const char* kPlainPeer = "127.0.9.2";

std::vector<uint8_t> objectBytes() {
    std::vector<uint8_t> b(kObjectSize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 2654435761u) >> 13);
    return b;
}

struct FrameFree {
    void operator()(PTPCommandFrame* f) const { std::free(f); }
};

PTPCommandFrame* newFrame(uint16_t op, uint32_t param, uint32_t dir, uint32_t capacity) {
    auto* f = static_cast<PTPCommandFrame*>(std::calloc(1, KPL_PTP_FRAME_HEADER + (capacity < 4 ? 4 : capacity)));
    f->OperationCode = op;
    f->NumCommandParams = 1;
    f->Params[0] = param;
    f->DataDirection = dir;
    f->DataLength = capacity;
    return f;
}

void BM_GetObjectOverIpLayer(benchmark::State& state) {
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
    const uint32_t handle = dev.addObject(o, false);
    camsim::PtpIpServer server(dev, kCamera);
    if (!server.start(&err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    kpl::ip::CWiFiLayer layer;
    kpl::ip::ENUMDEV_DEVINFO cam{};
    ::inet_pton(AF_INET, kCamera, &cam.dwIPAddress);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (layer.openConnection(cam, s) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    std::unique_ptr<PTPCommandFrame, FrameFree> open(newFrame(0x1002, 1, KPL_PTP_FRAME_DIR_NONE, 0));
    layer.execPTPOperation(s, open.get(), 5000);
    std::unique_ptr<PTPCommandFrame, FrameFree> f(newFrame(0x1009, handle, KPL_PTP_FRAME_DIR_IN, kObjectSize + 1));
    for (auto _ : state) {
        f->DataLength = kObjectSize + 1;
        if (layer.execPTPOperation(s, f.get(), 15000) != 0 || f->DataLength != kObjectSize) {
            state.SkipWithError("GetObject failed");
            break;
        }
        benchmark::DoNotOptimize(KPL_PTP_FrameBytes(f.get())[kObjectSize - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kObjectSize));
    layer.closeConnection(s);
}
BENCHMARK(BM_GetObjectOverIpLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes through one loopback TCP connection with nothing around them.
void BM_PlainSocketCopy(benchmark::State& state) {
    const std::vector<uint8_t> bytes = objectBytes();
    const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
        if (::recv(s, got.data(), got.size(), MSG_WAITALL) != ssize_t(got.size())) {
            state.SkipWithError("short copy");
            break;
        }
        benchmark::DoNotOptimize(got.back());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    ::shutdown(s, SHUT_RDWR);
    ::close(s);
    peer.join();
    ::close(l);
}
BENCHMARK(BM_PlainSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
