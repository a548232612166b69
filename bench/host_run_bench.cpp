// The whole road as a host drives it: tethrix's resident memory and open descriptors after 20
// and after 200 shots by the camera's own button, each file downloaded as the host does; then
// "doCapture" sent to "objectWasAdded" received (median), for the simulator's small JPEG and
// for a full-size RAW+JPEG pair. Prints its figures; status 1 when a shot does not come through.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tethrix_run.h"
#include "camsim/ptp.h"
#include "host_bench.h"
#include "kvhost/tether.h"

using namespace std::chrono_literals;
using kvhost::Message;
using kvhost::Value;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kAddress = "127.0.38.40";

// Counts the entries of /proc/PID/fd, skipping "." and "..". The directory is opened by the
// benchmark, so for another process's pid the descriptor used for reading is not in the count.
// Gives -1 when the directory cannot be opened, as when the process is gone.
int openDescriptors(pid_t pid) {
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

double medianMs(std::vector<double> v) { return kvbench::spreadOf(std::move(v)).median; }

// One shot (by "doCapture", or by the camera's button): the time from the release to the
// first "objectWasAdded"; every file downloaded.
bool shoot(kvhost::Tether& t, camsim::Device* button, double& ms) {
    // Started before the release, so the figure also holds the time the request takes to reach
    // tethrix.
    const auto start = Clock::now();
    if (button) button->pressShutterButton();
    else t.send("doCapture");
    auto added = t.expectEvent("objectWasAdded", 60s);
    if (!added) return false;
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::vector<Message> files = {*added};
    // A has_sidecar of 1 means that a second file of the same shot is announced on its own. It is
    // awaited here, or its announcement could pass for the next shot's. ms is already taken, so a
    // pair is timed to its first file only.
    if (added->data.find("has_sidecar") && added->data.find("has_sidecar")->number == 1) {
        auto other = t.expectEvent("objectWasAdded", 60s);
        if (!other) return false;
        files.push_back(*other);
    }
    for (const Message& f : files) {
        const Value id = Value::table({{Value::str("capture_id"), *f.data.find("capture_id")}});
        // Reply and completion are both awaited before the next file is asked for, so one download
        // runs at a time.
        if (!t.expectReply(t.send("startDownload", id), 20s)) return false;
        if (!t.expectEvent("fileDownloadComplete", 20s)) return false;
    }
    t.clearSkipped();
    return true;
}

}  // namespace

int main() {
    hostbench::Simulator sim;
    if (!sim.load() || !sim.serve(kAddress)) return 1;
    camsim::Device& dev = sim.dev;
    std::string err;
    // Declared before the Tether, as the simulator is, so that both outlive it: locals are
    // destroyed in reverse order.
    kvbench::ScratchFolder folder("host-run-bench");
    if (!folder.made()) return 1;
    kvhost::TetherOptions o = folder.tetherOptions(KV_BUILD_DIR, KV_SESSION_SEAMS_BUNDLE);
    o.cameraAddress = kAddress;
    kvhost::Tether t;
    if (!t.start(o, &err)) {
        std::fprintf(stderr, "tethrix: %s\n", err.c_str());
        return 1;
    }
    auto added = t.expectEvent("deviceAdded", 60s);
    if (!added) {
        std::fprintf(stderr, "no camera: %s\n", t.lastError().c_str());
        return 1;
    }
    t.send("connectDevice", Value::table({{Value::str("device_id"), *added->data.find("device_id")}}));

    // Shoots one after another and stops at the first failure. times is null for the shots that
    // only put load on tethrix.
    auto run = [&](int shots, bool byButton, std::vector<double>* times) {
        for (int i = 0; i < shots; ++i) {
            double ms = 0;
            if (!shoot(t, byButton ? &dev : nullptr, ms)) {
                std::fprintf(stderr, "a shot did not come through: %s\n", t.lastError().c_str());
                return false;
            }
            if (times) times->push_back(ms);
        }
        return true;
    };
    dev.setPropertyInt(camsim::ptp::ImageQuality, 2);
    if (!run(20, true, nullptr)) return 1;
    // The baseline comes after 20 shots, so what start-up and the first shots allocate is in it.
    // The 180 that follow make 200 in the same process, and growth between the two readings comes
    // from those.
    const long rss20 = kvbench::residentKiB(t.pid());
    const int fds20 = openDescriptors(t.pid());
    if (!run(180, true, nullptr)) return 1;
    std::printf("tethrix resident memory: %ld KiB after 20 shots, %ld KiB after 200\n", rss20, kvbench::residentKiB(t.pid()));
    std::printf("tethrix open descriptors: %d after 20 shots, %d after 200\n", fds20, openDescriptors(t.pid()));
    std::fflush(stdout);

    std::vector<double> small, full;
    if (!run(20, false, &small)) return 1;
    std::printf("doCapture to objectWasAdded, 320x240 JPEG: median %.1f ms (%zu shots)\n", medianMs(small),
                small.size());
    // Changes a copy of the current behaviour, so the settings other than the image size stay as
    // they are.
    camsim::Behaviour b = dev.behaviour();
    b.imageWidth = 6000;
    b.imageHeight = 4000;
    dev.setBehaviour(b);
    dev.setPropertyInt(camsim::ptp::ImageQuality, 4);
    if (!run(5, false, &full)) return 1;
    std::printf("doCapture to objectWasAdded, 6000x4000 RAW+JPEG pair: median %.1f ms (%zu shots)\n",
                medianMs(full), full.size());
    t.send("shutdown");
    // No status means that tethrix did not exit within 60 s; that and a nonzero exit both make the
    // benchmark return 1, even with all figures printed.
    auto status = t.expectExit(60s);
    return status && *status == 0 ? 0 : 1;
}
