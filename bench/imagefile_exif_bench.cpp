// Time per file of the Exif tag reader on a camera-sized JPEG, as the session reads a capture
// (copy, Exif check, parse, card path, frame flag, date, frame number), and of libexiv2 reading
// the same bytes for the same kind of answers.
#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "imagefile/exif_meta_info.h"

namespace {

const std::vector<unsigned char>& cameraJpeg() {
    // Read once and shared by the three benchmarks. A file that cannot be opened gives an empty
    // vector, not an error, which is why each of them tests for empty before its loop.
    static const std::vector<unsigned char> bytes = [] {
        std::ifstream in(KV_BENCH_CAMERA_JPEG, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void BM_CExifMetaInfo(benchmark::State& state) {
    const auto& bytes = cameraJpeg();
    if (bytes.empty()) {
        state.SkipWithError("no camera-sized JPEG");
        return;
    }
    for (auto _ : state) {
        // The reader is made, opened and closed inside the loop, so its whole life counts towards
        // the time of a file.
        CExifMetaInfo info;
        info.Open(bytes.data(), u32(bytes.size()));
        int width = 0, height = 0, flag = 0, frame = 0;
        // Each buffer is one byte longer than the limit passed with it below: 260 for the path, 20
        // for the date.
        char path[261], date[21];
        // Init runs only once IsExif has accepted the bytes, and the tags are asked for only after
        // Init returns 0. Exit pairs with that successful Init, while Close pairs with Open and
        // runs either way.
        if (info.IsExif(&width, &height) && info.Init() == 0) {
            info.GetMakerNoteTagInfo(0x1439, 260, path);
            info.GetMakerNoteTagInfo(0x1100, &flag);
            info.GetExifTagInfo(0x9003, 20, date);
            info.GetMakerNoteTagInfo(0x1438, &frame);
            info.Exit();
        }
        info.Close();
        // Keeps the compiler from dropping the lookups, whose results nothing else uses.
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(date);
    }
    // Adds a bytes-per-second figure, from the file size times the iterations.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_CExifMetaInfo)->Unit(benchmark::kMicrosecond);

// The same answers from a reader that already holds its copy: the parse alone.
void BM_CExifMetaInfo_ParseOnly(benchmark::State& state) {
    const auto& bytes = cameraJpeg();
    CExifMetaInfo info;
    // The empty test comes first, so Open never gets an empty buffer. This single Open serves all
    // iterations, which repeat only the check, Init, the lookups and Exit.
    if (bytes.empty() || info.Open(bytes.data(), u32(bytes.size())) != 0) {
        state.SkipWithError("no camera-sized JPEG");
        return;
    }
    for (auto _ : state) {
        int width = 0, height = 0, flag = 0, frame = 0;
        char path[261], date[21];
        if (info.IsExif(&width, &height) && info.Init() == 0) {
            info.GetMakerNoteTagInfo(0x1439, 260, path);
            info.GetMakerNoteTagInfo(0x1100, &flag);
            info.GetExifTagInfo(0x9003, 20, date);
            info.GetMakerNoteTagInfo(0x1438, &frame);
            info.Exit();
        }
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(date);
    }
}
BENCHMARK(BM_CExifMetaInfo_ParseOnly)->Unit(benchmark::kMicrosecond);

void BM_Exiv2(benchmark::State& state) {
    const auto& bytes = cameraJpeg();
    if (bytes.empty()) {
        state.SkipWithError("no camera-sized JPEG");
        return;
    }
    // Without this, warnings about the file could be printed inside the timed loop and distort the
    // result.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    for (auto _ : state) {
        try {
            auto image = Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
            // The Exif data is filled in by this call, so it has to come before the lookups.
            image->readMetadata();
            Exiv2::ExifData& exif = image->exifData();
            auto date = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
            auto width = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
            // The maker note is looked up as one block and only its size is taken; its inner tags
            // are not asked for here.
            auto note = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
            // findKey returns end() for a missing tag, which must not be dereferenced; an absent
            // date becomes an empty string, an absent number 0.
            std::string text = date != exif.end() ? date->toString() : std::string();
            long w = width != exif.end() ? width->toLong() : 0;
            long noteSize = note != exif.end() ? note->size() : 0;
            benchmark::DoNotOptimize(text);
            benchmark::DoNotOptimize(w);
            benchmark::DoNotOptimize(noteSize);
        } catch (const Exiv2::AnyError& e) {
            // SkipWithError only marks the run as failed and does not leave the loop, hence the
            // break.
            state.SkipWithError(e.what());
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Exiv2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
