#pragma once
// What the timed benchmarks share: the spread of their samples, and a run in a scratch home of
// its own (settings, the single-instance lock and saved images stay out of the user's).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace kvbench {

struct Spread {
    double min = 0, median = 0, p95 = 0, max = 0;
};

// The median of an even count is the mean of the middle two.
inline Spread spreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.min = v.front();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.p95 = v[std::min(n - 1, n * 95 / 100)];
    s.max = v.back();
    return s;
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
