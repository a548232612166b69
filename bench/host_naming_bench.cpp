// The name of one saved shot in a save folder as a day fills it: 0, 10,000 and 50,000 other
// files, and 1,000 of the shot's names already taken. Each iteration names the next shot and
// puts an empty file at that name, as the save would. By the listing the service keeps
// (SeqFileMng::MakeUniqueFileName), and by a whole listing of the folder per name, each "(n)"
// looked for in it from the start (what the service did before, with the functions that remain
// for it). The first name of a run, which builds the listing, is timed apart ("first_us").
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "kvtether/CaptureFiles.h"
#include "tethrix_run.h"

namespace {

// The shot's proposal: the running number and the frame, as the service names it.
std::string shotName(int64_t n) {
    char name[40];
    std::snprintf(name, sizeof name, "%lld-%08lld.JPG", static_cast<long long>(100 + n), static_cast<long long>(n));
    return name;
}

// A folder with `others` files and, when `taken`, 1,000 names of each of the first shots.
class Folder {
public:
    Folder(int64_t others, bool taken) : scratch_("host-naming-bench") {
        char name[32];
        for (int64_t i = 0; i < others; ++i) {
            std::snprintf(name, sizeof name, "/other-%05lld.dat", static_cast<long long>(i));
            ok_ = ok_ && kvbench::touch(scratch_.path() + name);
        }
        for (int64_t n = 1; taken && n <= kTakenShots; ++n) {
            const std::string base = shotName(n);
            const std::string stem = base.substr(0, base.size() - 4);
            ok_ = ok_ && kvbench::touch(scratch_.path() + "/" + base);
            for (int k = 1; k < 1000; ++k) ok_ = ok_ && kvbench::touch(scratch_.path() + "/" + stem + "(" + std::to_string(k) + ").JPG");
        }
    }
    bool ok() const { return ok_ && scratch_.made(); }
    const std::string& path() const { return scratch_.path(); }
    // The shots whose names are taken; an iteration beyond them names a free one.
    static constexpr int64_t kTakenShots = 20;

private:
    kvbench::ScratchFolder scratch_;
    bool ok_ = true;
};

// The earlier way: the whole folder listed and sorted for each name, each candidate searched
// for from the list's start.
std::string nameByWholeListing(const std::string& folder, const std::string& proposed) {
    const std::vector<std::string> list = SeqFileMng::ScanDirectory(folder);
    std::string used = proposed;
    const std::string stem = proposed.substr(0, proposed.size() - 4);
    for (int n = 1; !SeqFileMng::IsFileNameFree(used, list, false); ++n)
        used = stem + "(" + std::to_string(n) + ").JPG";
    return used;
}

void run(benchmark::State& state, bool byListing) {
    const int64_t others = state.range(0);
    const bool taken = state.range(1) != 0;
    Folder folder(others, taken);
    if (!folder.ok()) {
        state.SkipWithError("cannot fill the folder");
        return;
    }
    SeqFileMng table;
    int64_t n = 0;
    auto nameNext = [&] {
        ++n;
        // With taken names, the shots cycle over those whose names are taken.
        const int64_t shot = taken ? 1 + (n - 1) % Folder::kTakenShots : Folder::kTakenShots + n;
        std::string name = shotName(shot), path = folder.path();
        if (byListing) {
            table.MakeUniqueFileName(path, name, std::to_string(n), "");
        } else {
            name = nameByWholeListing(path, name);
            path += "/" + name;
        }
        return path;
    };
    // The first name lists the folder once for the listing: timed apart, as the first shot's.
    const auto start = std::chrono::steady_clock::now();
    const std::string first = nameNext();
    state.counters["first_us"] =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (!kvbench::touch(first)) state.SkipWithError("cannot save");
    for (auto _ : state) {
        const std::string path = nameNext();
        // The save puts the file there; the next name sees it.
        state.PauseTiming();
        if (!kvbench::touch(path)) state.SkipWithError("cannot save");
        state.ResumeTiming();
    }
}

void BM_NameByListing(benchmark::State& state) { run(state, true); }
void BM_NameByWholeListing(benchmark::State& state) { run(state, false); }

// {other files, 1,000 of the shot's names taken}
void Cases(benchmark::internal::Benchmark* b) {
    b->Args({0, 0})->Args({10'000, 0})->Args({50'000, 0})->Args({0, 1})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_NameByListing)->Apply(Cases)->Iterations(200);
BENCHMARK(BM_NameByWholeListing)->Apply(Cases)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
