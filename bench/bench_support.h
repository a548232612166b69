#pragma once
// What the timed benchmarks share: the spread of their samples, and a run in a scratch home of
// its own (settings, the single-instance lock and saved images stay out of the user's).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kvbench {

struct Spread {
    double min = 0, median = 0, p90 = 0, p95 = 0, max = 0;
};

// The median of an even count is the mean of the middle two.
inline Spread spreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.min = v.front();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.p90 = v[std::min(n - 1, n * 90 / 100)];
    s.p95 = v[std::min(n - 1, n * 95 / 100)];
    s.max = v.back();
    return s;
}

// The samples' histogram on standard output: at most about 16 bars of one width, a whole
// multiple of unit, from the least sample up.
inline void printHistogram(const char* title, const std::vector<double>& samples, double unit, const char* units) {
    if (samples.empty() || unit <= 0) return;
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    const double width = unit * std::max(1.0, std::ceil((*hi - *lo) / unit / 16));
    const double first = std::floor(*lo / width) * width;
    std::vector<size_t> bars(size_t((*hi - first) / width) + 1, 0);
    for (double x : samples) ++bars[std::min(bars.size() - 1, size_t((x - first) / width))];
    const size_t most = *std::max_element(bars.begin(), bars.end());
    std::printf("%s (%zu samples)\n", title, samples.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        const int len = int(std::lround(50.0 * double(bars[i]) / double(most)));
        std::printf("  %8.2f - %8.2f %s %6zu %s\n", first + double(i) * width, first + double(i + 1) * width, units,
                    bars[i], std::string(size_t(len), '#').c_str());
    }
}

// An empty file at path, as a folder of many files is filled fast; false when it cannot be made.
inline bool touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Runs the benchmarks with HOME in a fresh folder, removed afterwards, and the app tree as the
// main bundle, so that the model bundle finds its transport library: run from the build tree,
// the program sits in no app tree. buildDir, where given, is the tests' simulator fixture's.
inline int runInScratchHome(int argc, char** argv, const char* appDir, const char* buildDir = nullptr) {
    std::string home = (std::filesystem::temp_directory_path() / "kvbench.XXXXXX").string();
    if (!mkdtemp(home.data())) return 1;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("KVP_MAIN_BUNDLE", appDir, 1);
    if (buildDir) setenv("KV_BUILD_DIR", buildDir, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}

}  // namespace kvbench
