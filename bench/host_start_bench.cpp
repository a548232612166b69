// Start to "deviceAdded": tethrix started as a host starts it, with the settings naming the
// simulator's network address, until the host hears of the camera; with one, two and three
// model bundles in the app tree (the camera's own first). Median of 5 starts each. Prints its
// figures; status 1 when a start does not come through.
//
//   host_start_bench [--app TREE] [--session-bundle BUNDLE] [--starts N]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host_bench.h"
#include "kvhost/tether.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kAddress = "127.0.61.3";

}  // namespace

int main(int argc, char** argv) {
    hostbench::Build build;
    int starts = 5;
    if (!hostbench::readArguments(argc, argv, build, {{"--starts", &starts}}, {}, {}, "[--starts N]")) return 2;
    hostbench::Simulator sim;
    if (!sim.load() || !sim.serve(kAddress)) return 1;
    std::string err;
    // The bundles left out of the app tree for one and for two.
    const std::vector<std::vector<std::string>> trees = {
        {"KV0000API.bundle", "KV0008API.bundle"}, {"KV0008API.bundle"}, {}};
    for (size_t b = 0; b < trees.size(); ++b) {
        std::vector<double> times;
        for (int i = 0; i < starts; ++i) {
            const kvbench::ScratchFolder scratch("host-start-bench");
            if (!scratch.made()) return 1;
            kvhost::TetherOptions o = build.options(scratch);
            o.cameraAddress = kAddress;
            o.withoutResources = trees[b];
            kvhost::Tether t;
            const auto start = Clock::now();
            if (!t.start(o, &err)) {
                std::fprintf(stderr, "tethrix: %s\n", err.c_str());
                return 1;
            }
            if (!t.expectEvent("deviceAdded", 60s)) {
                std::fprintf(stderr, "no camera: %s\n%s\n", t.lastError().c_str(), t.errorOutput().c_str());
                return 1;
            }
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            t.send("shutdown");
            t.expectExit(60s);
        }
        const kvbench::Spread s = kvbench::spreadOf(times);
        std::printf("start to deviceAdded, %zu model bundle%s: median %.0f ms (min %.0f, max %.0f; %d starts)\n", b + 1,
                    b ? "s" : "", s.median, s.min, s.max, starts);
        std::fflush(stdout);
    }
    return 0;
}
