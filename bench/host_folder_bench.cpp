// The save folder as a photographer's day fills it, on the whole road to the simulator: the time
// of a small shot from "doCapture" to its "objectWasAdded" with 0, 10,000 and 50,000 other files
// in the folder and with 1,000 of each shot's names already taken; and the first shot after
// connecting with 400 RAW files of 49 MB in the folder (headers and embedded JPEGs, the rest a
// hole) beside the same shot in an empty folder. Prints its figures; status 1 when a shot does
// not come through.
//
//   host_folder_bench [--app TREE] [--session-bundle BUNDLE] [--shots N] [--first N] [--only save|first]
//
// --app and --session-bundle run another build (an older one, for figures side by side).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "camsim/imagegen.h"
#include "camsim/ptp.h"
#include "host_bench.h"
#include "kvhost/tether.h"

using namespace std::chrono_literals;
using kvhost::Message;
using kvhost::Value;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kAddress = "127.0.61.4";
// The service's running number before the first saved file, and the simulator's first frame.
constexpr int kCounterStart = 100;
constexpr int kFirstFrame = 1;

struct Options {
    hostbench::Build build;
    int shots = 10;
    int firsts = 3;
    std::string only;  // "save" or "first": that half alone
};

// The name the service gives the n-th saved file (from 1) of a JPEG-only run, before "(k)".
std::string shotBase(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "%d-%08d", kCounterStart + n, kFirstFrame + n - 1);
    return name;
}

// A run of tethrix with the save folder filled by `fill` before it starts.
class Run {
public:
    Run(const Options& o, camsim::Device& dev) : o_(o), dev_(dev), scratch_("host-folder-bench") {}

    std::string saveFolder() const { return scratch_.path() + "/.config/com.korvalux/KORVALUX ZRM Varnel/DCIM"; }

    // Starts and connects; `existing` announcements of the files already there are awaited when
    // `drain` is set (an older build announces every file of the folder).
    bool start(bool drain) {
        if (!scratch_.made()) return false;
        kvhost::TetherOptions to = o_.build.options(scratch_);
        to.cameraAddress = kAddress;
        std::string err;
        if (!t_.start(to, &err)) return fail("tethrix: " + err);
        auto added = t_.expectEvent("deviceAdded", 60s);
        if (!added) return fail("no camera: " + t_.lastError() + "\n" + t_.errorOutput());
        t_.send("connectDevice", Value::table({{Value::str("device_id"), *added->data.find("device_id")}}));
        dev_.setPropertyInt(camsim::ptp::ImageQuality, 2);
        if (drain) {
            // Until two seconds pass without a word: what the folder held is told by then.
            while (!t_.expectSilence(2s)) {
            }
            t_.clearSkipped();
        }
        return true;
    }

    // "doCapture" until the shot's own "objectWasAdded" (announcements of files already in the
    // folder pass); then its download. The time is to the announcement.
    std::optional<double> shoot() {
        const auto start = Clock::now();
        t_.send("doCapture");
        const std::string folder = saveFolder();
        for (;;) {
            auto added = t_.expectEvent("objectWasAdded", 120s);
            if (!added) {
                fail("a shot did not come through: " + t_.lastError());
                return std::nullopt;
            }
            const Value* name = added->data.find("file_name");
            if (!name || !isNew(name->text)) {
                lastExistingMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (firstExistingMs < 0) firstExistingMs = lastExistingMs;
                continue;
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const Value id = Value::table({{Value::str("capture_id"), *added->data.find("capture_id")}});
            if (!t_.expectReply(t_.send("startDownload", id), 20s) || !t_.expectEvent("fileDownloadComplete", 20s)) {
                fail("download: " + t_.lastError());
                return std::nullopt;
            }
            t_.clearSkipped();
            // The shot's thread ends just after its image is told; a "doCapture" while it runs
            // is a cancel, not a shot.
            std::this_thread::sleep_for(30ms);
            return ms;
        }
    }

    // Names in the folder before the start are not the shot's.
    void noteExisting() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(saveFolder(), ec))
            before_.push_back(e.path().string());
        std::sort(before_.begin(), before_.end());
    }

    // When the last announcement of a file already in the folder came, from the shot's start.
    double lastExistingMs = 0;
    double firstExistingMs = -1;  // and the first

    void stop() {
        t_.send("shutdown");
        t_.expectExit(60s);
    }

private:
    bool isNew(const std::string& path) const { return !std::binary_search(before_.begin(), before_.end(), path); }
    bool fail(const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
    }

    const Options& o_;
    camsim::Device& dev_;
    kvbench::ScratchFolder scratch_;  // before the task: it outlives it
    kvhost::Tether t_;
    std::vector<std::string> before_;
};

// Shots in a folder that `fill` prepares; the median of all but the first shot.
std::optional<kvbench::Spread> saveTimes(const Options& o, camsim::Device& dev,
                                         const std::function<bool(const std::string&)>& fill) {
    Run run(o, dev);
    std::error_code ec;
    std::filesystem::create_directories(run.saveFolder(), ec);
    if (!fill(run.saveFolder())) return std::nullopt;
    run.noteExisting();
    if (!run.start(true)) return std::nullopt;
    std::vector<double> times;
    for (int i = 0; i <= o.shots; ++i) {
        auto ms = run.shoot();
        if (!ms) return std::nullopt;
        if (i > 0) times.push_back(*ms);
    }
    run.stop();
    return kvbench::spreadOf(times);
}

// The first shot right after connecting, the folder prepared by `fill`; *told is when the last
// of the folder's images was announced, *began when the first was.
std::optional<double> firstShot(const Options& o, camsim::Device& dev,
                                const std::function<bool(const std::string&)>& fill, double* told,
                                double* began) {
    Run run(o, dev);
    std::error_code ec;
    std::filesystem::create_directories(run.saveFolder(), ec);
    if (!fill(run.saveFolder())) return std::nullopt;
    run.noteExisting();
    if (!run.start(false)) return std::nullopt;
    auto ms = run.shoot();
    *told = run.lastExistingMs;
    *began = run.firstExistingMs;
    run.stop();
    return ms;
}

bool otherFiles(const std::string& folder, int n) {
    char name[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "/other-%05d.dat", i);
        if (!kvbench::touch(folder + name)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!hostbench::readArguments(argc, argv, o.build, {{"--shots", &o.shots}, {"--first", &o.firsts}},
                                  {{"--only", &o.only}}, {}, "[--shots N] [--first N] [--only save|first]"))
        return 2;
    hostbench::Simulator sim;
    if (!sim.load() || !sim.serve(kAddress)) return 1;
    camsim::Device& dev = sim.dev;
    // Every run starts from the simulator's first frame, so that the names are known ahead.
    auto restart = [&] {
        camsim::Behaviour b = dev.behaviour();
        b.frameNumber = kFirstFrame;
        dev.setBehaviour(b);
        return true;
    };

    for (int others : {0, 10'000, 50'000}) {
        if (o.only == "first") break;
        if (!restart()) return 1;
        auto s = saveTimes(o, dev, [&](const std::string& f) { return otherFiles(f, others); });
        if (!s) return 1;
        std::printf("save, %d other files: median %.1f ms a shot (min %.1f, max %.1f; %d shots)\n", others, s->median,
                    s->min, s->max, o.shots);
        std::fflush(stdout);
    }
    if (o.only != "first") {
        // Each shot's base and its first 999 "(k)" names taken: the shot gets "(1000)".
        if (!restart()) return 1;
        auto s = saveTimes(o, dev, [&](const std::string& f) {
            for (int n = 1; n <= o.shots + 1; ++n) {
                if (!kvbench::touch(f + "/" + shotBase(n) + ".JPG")) return false;
                for (int k = 1; k < 1000; ++k)
                    if (!kvbench::touch(f + "/" + shotBase(n) + "(" + std::to_string(k) + ").JPG")) return false;
            }
            return true;
        });
        if (!s) return 1;
        std::printf("save, 1,000 names of the shot taken: median %.1f ms a shot (min %.1f, max %.1f; %d shots)\n",
                    s->median, s->min, s->max, o.shots);
        std::fflush(stdout);
    }

    // 400 RAWs of 49 MB: the header and embedded JPEG of a real RAW, the rest a hole.
    camsim::ExifInfo exif;
    exif.make = "KORVALUX";
    exif.model = "ZRM9A";
    exif.cardPath = "\\DCIM\\100_KVLX\\KVLX0001.RKV";
    const std::vector<uint8_t> raw = camsim::makeRaw(160, 120, 1, exif);
    auto raws = [&](const std::string& f) {
        char name[32];
        for (int i = 0; i < 400; ++i) {
            std::snprintf(name, sizeof name, "/%d-KV%06d.RKV", 1 + i, i);
            const int fd = ::open((f + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            const bool ok = ::write(fd, raw.data(), raw.size()) == ssize_t(raw.size()) && ::ftruncate(fd, 49 << 20) == 0;
            ::close(fd);
            if (!ok) return false;
        }
        return true;
    };
    for (const bool full : {false, true}) {
        if (o.only == "save") break;
        std::vector<double> times, told, began;
        for (int i = 0; i < o.firsts; ++i) {
            if (!restart()) return 1;
            double last = 0, first = 0;
            auto ms = firstShot(o, dev, full ? std::function<bool(const std::string&)>(raws)
                                             : [](const std::string&) { return true; }, &last, &first);
            if (!ms) return 1;
            times.push_back(*ms);
            told.push_back(last);
            began.push_back(first);
        }
        const kvbench::Spread s = kvbench::spreadOf(times);
        std::printf("first shot after connecting, %s: median %.1f ms (min %.1f, max %.1f; %d runs)",
                    full ? "400 RAWs of 49 MB in the folder" : "empty folder", s.median, s.min, s.max, o.firsts);
        if (full)
            std::printf("; the 400 told from %.1f to %.1f ms", kvbench::spreadOf(began).median,
                        kvbench::spreadOf(told).median);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
