// Colour conversion of a 6000 x 4000 picture between centred 4:2:2 YCbCr and packed RGB in bands
// of 16 lines, both ways, as the JPEG reader and writer convert, in megapixels per second. The
// arithmetic classes are what the system uses (it makes no tables); the table classes for
// comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "imagefile/color_converter.h"
#include "imagefile/color_tables.h"

namespace {

constexpr i32 kWidth = 6000;
constexpr i32 kHeight = 4000;
// 4000 lines make exactly 250 bands of 16. A height that is no multiple of 16 would leave the last
// band reaching below the picture.
constexpr i32 kBandRows = 16;

// Smooth gradients with some noise, like a photograph: few samples clamp.
const Image_RGB& picture() {
    static Image_RGB image;
    // The picture is built on the first call and kept; a null data pointer marks it as not yet
    // made.
    if (!image.data) {
        image.create(kWidth, kHeight, Image_PackedRGB);
        // The fixed seed gives the same noise in every run, so that figures from different runs
        // compare.
        std::mt19937 random(1);
        for (i32 y = 0; y < kHeight; ++y) {
            u8* p = image.data + std::ptrdiff_t(y) * image.rowBytes;
            for (i32 x = 0; x < kWidth; ++x, p += 3) {
                const int noise = int(random() % 41) - 20;
                p[0] = u8(x * 255 / kWidth);
                p[1] = u8(y * 255 / kHeight);
                // Noise adds -20 to 20 and the slope -39 to 59, so blue stays between 69 and 207
                // at this size.
                p[2] = u8(std::clamp(128 + noise + (x - y) / 100, 0, 255));
            }
        }
    }
    return image;
}

std::vector<std::unique_ptr<Image_YCC>> newBands() {
    std::vector<std::unique_ptr<Image_YCC>> bands;
    for (i32 row = 0; row < kHeight; row += kBandRows) {
        // Chroma is halved across only, which makes two bytes a pixel: 6000 x 16 x 2 = 192000 for
        // a band, the length cleared from yPlane on.
        auto band = std::make_unique<Image_YCC>(2, 1);
        band->create(kWidth, kBandRows);
        band->positioning = Image_Centered;
        // Touched once, so that no run pays for the first faults of fresh memory.
        std::memset(band->yPlane, 0, size_t(kWidth) * kBandRows * 2);
        bands.push_back(std::move(band));
    }
    return bands;
}

// No row number goes with a band, so the converter has to keep its own place in the picture. Bands
// must therefore come from top to bottom, with a fresh converter for each pass.
template <class Converter>
void convertToYCC(std::vector<std::unique_ptr<Image_YCC>>& bands) {
    Converter converter;
    converter.initialize(&picture(), 0, 0, kWidth, kHeight);
    for (auto& band : bands) converter.copy(band.get(), 0, 0);
}

const std::vector<std::unique_ptr<Image_YCC>>& pictureBands() {
    // Made once by the arithmetic class, whichever class is measured, so both decode the same
    // input.
    static std::vector<std::unique_ptr<Image_YCC>> bands = [] {
        auto made = newBands();
        convertToYCC<Image_CalcRGB2YCC>(made);
        return made;
    }();
    return bands;
}

template <class Converter>
void prepare() {
    if constexpr (std::is_same_v<Converter, Image_TableYCC2RGB> ||
                  std::is_same_v<Converter, Image_TableRGB2YCC>) {
        // Called ahead of the timed loop, so the table rows measure conversion without the
        // building of tables.
        Exif_MakeTable().makeTables();
    }
}

void megapixels(benchmark::State& state) {
    // One iteration converts 24 megapixels; the rate flag multiplies by the iterations and divides
    // by the time, so 50 ms each would show as 480 MP/s.
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

template <class Converter>
void BM_YCC422ToRGB(benchmark::State& state) {
    prepare<Converter>();
    const auto& bands = pictureBands();
    Image_RGB out;
    out.create(kWidth, kHeight, Image_PackedRGB);
    // Touches the output's pages before timing, as newBands does for the bands.
    std::memset(out.data, 0, size_t(out.rowBytes) * kHeight);
    for (auto _ : state) {
        Converter converter;
        converter.initialize(&out, 0, 0, kWidth, kHeight);
        for (const auto& band : bands) converter.copy(band.get(), 0, 0);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    megapixels(state);
}

template <class Converter>
void BM_RGBToYCC422(benchmark::State& state) {
    prepare<Converter>();
    // Builds the source picture now; otherwise the first timed conversion would include generating
    // it.
    picture();
    auto bands = newBands();
    for (auto _ : state) {
        convertToYCC<Converter>(bands);
        benchmark::DoNotOptimize(bands.front()->yPlane);
        benchmark::ClobberMemory();
    }
    megapixels(state);
}

BENCHMARK_TEMPLATE(BM_YCC422ToRGB, Image_CalcYCC2RGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RGBToYCC422, Image_CalcRGB2YCC)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_YCC422ToRGB, Image_TableYCC2RGB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RGBToYCC422, Image_TableRGB2YCC)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
