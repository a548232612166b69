// One small shot as a host makes it, counted on the wire: the PTP transactions the computer
// sends from "doCapture" until the file's download is told, and the shot's time, on loopback
// and over a link that delays every packet by 5 ms each way (vde_switch and wirefilter
// between two network namespaces this program makes; needs root and the two programs, and is
// left out without them). Prints its figures; status 1 when a shot does not come through.
//
//   host_shot_bench [--app TREE] [--session-bundle BUNDLE] [--shots N] [--trace] [--no-delay]
//
// --trace prints the first shot's transactions in order and the idle ones by kind.
// --app and --session-bundle run another build (an older one, for figures side by side).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "camsim/codec.h"
#include "camsim/ptp.h"
#include "camsim/ptpip_server.h"
#include "host_bench.h"
#include "kvhost/tether.h"
#include "netns_link.h"
#include "notifier.h"

using namespace std::chrono_literals;
using kvhost::Message;
using kvhost::Value;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    hostbench::Build build;
    int shots = 20;
    bool trace = false;
    bool noDelay = false;
};

// The computer's commands in the recording, decoded, in order.
std::vector<camsim::Container> commandsOf(const camsim::Device& dev) {
    std::vector<camsim::Container> out;
    for (const camsim::RecordEntry& e : dev.recording()) {
        camsim::Container c;
        if (e.fromComputer && e.channel == "ptpip" &&
            camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) == camsim::DecodeError::None &&
            c.type == camsim::kCommand)
            out.push_back(std::move(c));
    }
    return out;
}

// Where a shot's time goes, from the camera's side of the wire: for each transaction the
// wait from the command to its data phase (when the computer sends one), from there to the
// response, and from the response to the computer's next command (a round trip over the
// link plus the computer's own work).
struct Timeline {
    std::vector<double> toData, toResponse, toNext;
    std::vector<std::string> waits;  // the waits of over 15 ms, each with what ended it
};

Timeline timelineOf(const camsim::Device& dev) {
    Timeline t;
    double command = -1, data = -1, response = -1, first = -1;
    for (const camsim::RecordEntry& e : dev.recording()) {
        camsim::Container c;
        if (e.channel != "ptpip" ||
            camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None)
            continue;
        const double ms = double(e.nanos) / 1e6;
        if (first < 0) first = ms;
        if (e.fromComputer && c.type == camsim::kCommand) {
            if (response >= 0) t.toNext.push_back(ms - response);
            if (response >= 0 && ms - response > 15) {
                char text[96];
                std::snprintf(text, sizeof text, "%.0f ms at %.0f ms before 0x%04X", ms - response, ms - first, c.code);
                t.waits.push_back(text);
            }
            command = ms;
            data = response = -1;
        } else if (e.fromComputer && c.type == camsim::kData && command >= 0) {
            data = ms;
            t.toData.push_back(ms - command);
            if (ms - command > 15) {
                char text[96];
                std::snprintf(text, sizeof text, "%.0f ms at %.0f ms for the data of 0x%04X", ms - command,
                              ms - first, c.code);
                t.waits.push_back(text);
            }
        } else if (!e.fromComputer && c.type == camsim::kResponse && command >= 0) {
            response = ms;
            t.toResponse.push_back(ms - (data >= 0 ? data : command));
        }
    }
    return t;
}

void printTimeline(const char* label, const Timeline& t) {
    const auto line = [&](const char* what, const std::vector<double>& v) {
        const kvbench::Spread s = kvbench::spreadOf(v);
        double sum = 0;
        for (double x : v) sum += x;
        std::printf("%s: %s: %zu, median %.2f ms, p95 %.2f ms, max %.2f ms, total %.1f ms\n", label, what, v.size(),
                    s.median, s.p95, s.max, sum);
    };
    line("command to its data", t.toData);
    line("command or data to the response", t.toResponse);
    line("response to the next command", t.toNext);
    std::printf("%s: waits over 15 ms:", label);
    for (const std::string& w : t.waits) std::printf(" %s;", w.c_str());
    std::printf("\n");
}

std::string describe(const camsim::Container& c) {
    char text[64];
    if ((c.code == camsim::ptp::GetDevicePropValue || c.code == camsim::ptp::SetDevicePropValue ||
         c.code == camsim::ptp::GetDevicePropDesc) &&
        !c.params.empty())
        std::snprintf(text, sizeof text, "0x%04X 0x%04X", c.code, c.params[0]);
    else
        std::snprintf(text, sizeof text, "0x%04X", c.code);
    return text;
}

// "doCapture" to the download told; every file downloaded. The time is to the first
// "objectWasAdded".
bool shoot(kvhost::Tether& t, double& ms) {
    const auto start = Clock::now();
    t.send("doCapture");
    auto added = t.expectEvent("objectWasAdded", 60s);
    if (!added) return false;
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const Value id = Value::table({{Value::str("capture_id"), *added->data.find("capture_id")}});
    if (!t.expectReply(t.send("startDownload", id), 20s)) return false;
    if (!t.expectEvent("fileDownloadComplete", 20s)) return false;
    t.clearSkipped();
    // The shot's thread ends just after its image is told; a "doCapture" while it runs is a
    // cancel, not a shot.
    std::this_thread::sleep_for(30ms);
    return true;
}

struct Figures {
    double medianMs = 0;
    double medianCommands = 0;
    double idlePerSecond = 0;
    std::map<std::string, int> oneShot;  // the median shot's commands by kind
};

// Starts tethrix against the simulator at address (reached from the namespace `inside`, or
// from here when empty) and shoots.
std::optional<Figures> run(const Options& o, camsim::Device& dev, const std::string& address,
                           const std::string& inside, const char* label) {
    const kvbench::ScratchFolder scratch("host-shot-bench");
    if (!scratch.made()) return std::nullopt;
    kvhost::TetherOptions to = o.build.options(scratch);
    to.cameraAddress = address;
    kvhost::Tether t;
    std::string err;
    bool started = false;
    // tethrix is started from a thread inside the namespace, so that it lives there.
    if (inside.empty()) started = t.start(to, &err);
    else if (!netnslink::inNamespace(inside, [&] { started = t.start(to, &err); })) err = "cannot enter " + inside;
    if (!started) {
        std::fprintf(stderr, "%s: tethrix: %s\n", label, err.c_str());
        return std::nullopt;
    }
    auto added = t.expectEvent("deviceAdded", 60s);
    if (!added) {
        std::fprintf(stderr, "%s: no camera: %s\n%s\n", label, t.lastError().c_str(), t.errorOutput().c_str());
        return std::nullopt;
    }
    t.send("connectDevice", Value::table({{Value::str("device_id"), *added->data.find("device_id")}}));
    dev.setPropertyInt(camsim::ptp::ImageQuality, 2);
    double ms = 0;
    for (int i = 0; i < 3; ++i)
        if (!shoot(t, ms)) {
            std::fprintf(stderr, "%s: a shot did not come through: %s\n", label, t.lastError().c_str());
            return std::nullopt;
        }
    // What the camera is asked while nobody shoots: the condition polls.
    std::this_thread::sleep_for(500ms);
    dev.clearRecording();
    const auto idleStart = Clock::now();
    std::this_thread::sleep_for(3s);
    const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
    Figures f;
    const std::vector<camsim::Container> idle = commandsOf(dev);
    f.idlePerSecond = double(idle.size()) / idleSeconds;
    if (o.trace) {
        std::map<std::string, int> k;
        for (const auto& c : idle) ++k[describe(c)];
        std::printf("%s, idle for %.1f s:", label, idleSeconds);
        for (const auto& [kind, n] : k) std::printf(" %s x%d;", kind.c_str(), n);
        std::printf("\n");
    }

    std::vector<double> times, counts;
    std::vector<std::map<std::string, int>> kinds;
    for (int i = 0; i < o.shots; ++i) {
        dev.clearRecording();
        if (!shoot(t, ms)) {
            std::fprintf(stderr, "%s: a shot did not come through: %s\n", label, t.lastError().c_str());
            return std::nullopt;
        }
        const std::vector<camsim::Container> sent = commandsOf(dev);
        times.push_back(ms);
        counts.push_back(double(sent.size()));
        std::map<std::string, int> k;
        for (const auto& c : sent) ++k[describe(c)];
        kinds.push_back(k);
        if (o.trace && i == 0) {
            std::printf("%s, shot 1:", label);
            for (const auto& c : sent) std::printf(" %s;", describe(c).c_str());
            std::printf("\n");
            printTimeline(label, timelineOf(dev));
        }
    }
    f.medianMs = kvbench::spreadOf(times).median;
    f.medianCommands = kvbench::spreadOf(counts).median;
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] == f.medianCommands || f.oneShot.empty()) f.oneShot = kinds[i];
    t.send("shutdown");
    t.expectExit(60s);
    return f;
}

void print(const char* label, const Figures& f, int shots) {
    std::printf("%s: small shot, doCapture to objectWasAdded: median %.1f ms (%d shots)\n", label, f.medianMs, shots);
    std::printf("%s: PTP transactions from doCapture to the download told: median %.0f a shot; "
                "%.1f a second while idle\n",
                label, f.medianCommands, f.idlePerSecond);
    std::printf("%s: by kind:", label);
    for (const auto& [k, n] : f.oneShot) std::printf(" %s x%d;", k.c_str(), n);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!hostbench::readArguments(argc, argv, o.build, {{"--shots", &o.shots}}, {},
                                  {{"--trace", &o.trace}, {"--no-delay", &o.noDelay}}, "[--shots N] [--trace] [--no-delay]"))
        return 2;
    hostbench::Simulator sim;
    if (!sim.load()) return 1;
    camsim::Device& dev = sim.dev;
    std::string err;
    {
        constexpr const char* kAddress = "127.0.61.2";
        if (!sim.serve(kAddress)) return 1;
        auto f = run(o, dev, kAddress, "", "loopback");
        if (!f) return 1;
        print("loopback", *f, o.shots);
        sim.stop();
    }
    if (o.noDelay) return 0;
    netnslink::DelayedLink link(5);
    const std::string why = link.make();
    if (!why.empty()) {
        std::printf("delayed link: left out (%s)\n", why.c_str());
        return 0;
    }
    // The simulator serves its namespace's loopback; a relay there carries the link's
    // connections to it.
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<kpliptest::Relay> relay;
    std::unique_ptr<kpliptest::Notifier> notifier;
    bool served = false;
    netnslink::inNamespace(link.camera(), [&] {
        server = std::make_unique<camsim::PtpIpServer>(dev, "127.0.0.1");
        relay = std::make_unique<kpliptest::Relay>(netnslink::kCameraAddress, "127.0.0.1", 15740, true);
        notifier = std::make_unique<kpliptest::Notifier>(netnslink::kCameraAddress);
        notifier->bindAddress = "0.0.0.0";
        served = server->start(&err) && relay->start() && notifier->start();
    });
    if (!served) {
        std::fprintf(stderr, "simulator behind the link: %s\n", err.c_str());
        return 1;
    }
    const double rtt = link.roundTripMs(15740);
    if (rtt < 0) {
        std::fprintf(stderr, "delayed link: nothing answers over it\n");
        return 1;
    }
    std::printf("delayed link: round trip %.1f ms (TCP set-up, median of 5)\n", rtt);
    auto f = run(o, dev, netnslink::kCameraAddress, link.computer(), "delayed link");
    notifier.reset();
    relay.reset();
    server->stop();
    if (!f) return 1;
    print("delayed link", *f, o.shots);
    return 0;
}
