// The baseline JPEG codec against libjpeg-turbo on the same bytes in memory, in megapixels per
// second: decoding a 6000 x 4000 4:2:2 camera-like picture and a 1024 x 680 4:2:0 live-view
// frame of the camera simulator to packed RGB (islow inverse DCT, chroma replicated), and
// encoding the packed-RGB picture at 4:2:2 with the unscaled Annex K tables.
//
// libjpeg-turbo reads JSIMD_FORCENONE once, so its scalar rows run in a child of this program
// started with JSIMD_FORCENONE=1, beside our rows again; the child's rows print in this run and
// come back through a pipe for the ratios at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include "annex_k.h"
#include "camsim/imagegen.h"
#include "imagefile/jpeg_jif_reader.h"
#include "imagefile/jpeg_jif_writer.h"

extern char** environ;

namespace {

using Bytes = std::vector<u8>;

constexpr int kCameraWidth = 6000, kCameraHeight = 4000;
constexpr int kResultFd = 3;  // the child's results

// A photograph-like picture: smooth light, a few hard-edged shapes, fine sensor-like noise.
const Image_RGB& cameraPicture() {
    static Image_RGB image;
    if (image.data) return image;
    image.create(kCameraWidth, kCameraHeight, Image_PackedRGB);
    std::mt19937 random(7);
    for (int y = 0; y < kCameraHeight; ++y) {
        u8* p = image.data + std::ptrdiff_t(y) * image.rowBytes;
        for (int x = 0; x < kCameraWidth; ++x, p += 3) {
            int r = 70 + x * 110 / kCameraWidth, g = 60 + y * 120 / kCameraHeight,
                b = 150 - (x + y) * 80 / 10000;
            const int cx = x % 1500 - 750, cy = y % 1300 - 650;
            if (cx * cx + cy * cy < 400 * 400) r += 60, g -= 20;  // discs
            if ((x / 211 + y / 173) % 7 == 0) b += 50, g += 25;   // tiles
            const int noise = int(random() % 25) - 12;
            p[0] = u8(std::clamp(r + noise, 0, 255));
            p[1] = u8(std::clamp(g + noise, 0, 255));
            p[2] = u8(std::clamp(b + noise, 0, 255));
        }
    }
    return image;
}

Bytes turboEncode(const Image_RGB& rgb, int quality, int hSampling) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(rgb.width);
    c.image_height = JDIMENSION(rgb.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.dct_method = JDCT_ISLOW;
    c.comp_info[0].h_samp_factor = hSampling;
    c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = rgb.data + std::ptrdiff_t(c.next_scanline) * rgb.rowBytes;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

std::unique_ptr<u8[]> turboDecode(const Bytes& file) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    // Not zeroed: our reader's new picture is not either.
    std::unique_ptr<u8[]> out(new u8[size_t(d.output_width) * d.output_height * 3]);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.get() + size_t(d.output_scanline) * d.output_width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

int oursDecode(Bytes& file) {
    u32 length = u32(file.size());
    FileStream stream;
    stream.open(file.data(), &length, false);
    JPEG_JIFReader reader(stream);
    Image_RGB* rgb = nullptr;
    i16 err = reader.analyze();
    if (!err) err = reader.readRGB(&rgb);
    benchmark::DoNotOptimize(rgb ? rgb->data : nullptr);
    delete rgb;
    return err;
}

int oursEncode(const Image_RGB& rgb, MemoStream& out) {
    out.empty();
    std::unique_ptr<Image_YCC> ycc(rgb.asYCC(2, 1));
    if (!ycc) return IF_NoMemory;
    JPEG_JIFWriter w(out);
    useAnnexK(w);
    i16 err = w.open();
    if (!err) err = w.writeQuantizeTable();
    if (!err) err = w.writeHuffmanTable();
    if (!err) err = w.writeFrame(ycc.get());
    if (!err) err = w.writeScan();
    if (!err) err = w.writeYCCImage(ycc.get());
    if (!err) err = w.close();
    return err;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct File {
    const char* name;
    Bytes bytes;
    int width, height;
};

void megapixels(benchmark::State& state, int width, int height) {
    state.counters["MP/s"] =
        benchmark::Counter(double(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// Our rows run in both processes, next to the libjpeg-turbo rows they are compared with; in the
// child they are named "ours-beside-scalar". CPU time: the machine may be shared.
void registerRows(std::vector<File>& files, bool scalarChild) {
    const std::string turbo = scalarChild ? "turbo-scalar" : "turbo-simd";
    const std::string ours = scalarChild ? "ours-beside-scalar" : "ours";
    auto add = [](const std::string& name, auto&& body) {
        benchmark::RegisterBenchmark(name.c_str(), body)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    for (File& f : files) {
        add("decode/" + std::string(f.name) + "/" + ours, [&f](benchmark::State& state) {
            for (auto _ : state)
                if (oursDecode(f.bytes)) state.SkipWithError("decode failed");
            megapixels(state, f.width, f.height);
        });
        add("decode/" + std::string(f.name) + "/" + turbo, [&f](benchmark::State& state) {
            for (auto _ : state) benchmark::DoNotOptimize(turboDecode(f.bytes).get());
            megapixels(state, f.width, f.height);
        });
    }
    add("encode/camera/" + ours, [](benchmark::State& state) {
        MemoStream out;
        out.initialize(64u << 20);
        for (auto _ : state)
            if (oursEncode(cameraPicture(), out)) state.SkipWithError("encode failed");
        megapixels(state, kCameraWidth, kCameraHeight);
    });
    add("encode/camera/" + turbo, [](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(turboEncode(cameraPicture(), 50, 2).data());
        megapixels(state, kCameraWidth, kCameraHeight);
    });
}

// Prints the rows as usual and keeps each row's median.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.aggregate_name != "median") continue;
            auto it = r.counters.find("MP/s");
            if (it != r.counters.end()) medians[r.run_name.function_name] = it->second.value;
        }
    }
};

// Runs the scalar rows in a child, with this run's benchmark options, and reads its medians back.
void runScalarChild(const std::vector<char*>& options, const std::string& dir,
                    std::map<std::string, double>& medians) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end may itself be descriptor 3: close it before the write end takes that number.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kResultFd);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "JSIMD_", 6) != 0) env.emplace_back(*e);
    env.emplace_back("JSIMD_FORCENONE=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string flag = "--scalar-child=" + dir;
    std::vector<char*> argv = options;
    argv.push_back(flag.data());
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
    char name[256];
    double value;
    for (const char* p = text.c_str(); std::sscanf(p, "%255s %lf", name, &value) == 2;) {
        medians[name] = value;
        p = std::strchr(p, '\n');
        if (!p) break;
        ++p;
    }
}

void printRatios(const std::map<std::string, double>& m) {
    std::printf("\nMedians in MP/s; each ratio from the rows of one process:\n");
    std::printf("%-16s %8s %11s %11s %14s %11s %12s\n", "row", "ours", "turbo-simd", "ours/simd",
                "ours (child)", "turbo-scalar", "ours/scalar");
    for (const char* row : {"decode/camera", "decode/liveview", "encode/camera"}) {
        auto get = [&](const char* who) {
            auto it = m.find(std::string(row) + "/" + who);
            return it == m.end() ? 0.0 : it->second;
        };
        const double ours = get("ours"), simd = get("turbo-simd");
        const double oursChild = get("ours-beside-scalar"), scalar = get("turbo-scalar");
        std::printf("%-16s %8.1f %11.1f %11.2f %14.1f %11.1f %12.2f\n", row, ours, simd,
                    simd ? ours / simd : 0.0, oursChild, scalar, scalar ? oursChild / scalar : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Freed pictures stay in the heap for the next run: first touches of a fresh 72 MB buffer
    // cost more than a decode on a virtual machine, and every row would pay them alike.
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1024 << 20);
    std::string childDir;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scalar-child=", 15) == 0) {
            childDir = argv[i] + 15;
        } else {
            args.push_back(argv[i]);
        }
    }
    const bool child = !childDir.empty();
    std::string dir = childDir;
    if (!child) {
        char pattern[] = "/tmp/kv-jpeg-bench-XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        dir = pattern;
        writeFile(dir + "/camera.jpg", turboEncode(cameraPicture(), 90, 2));
        writeFile(dir + "/liveview.jpg", camsim::makeJpeg(1024, 680, 1, nullptr));
    }
    std::vector<File> files = {{"camera", readFile(dir + "/camera.jpg"), kCameraWidth, kCameraHeight},
                               {"liveview", readFile(dir + "/liveview.jpg"), 1024, 680}};
    if (!child)
        std::printf("camera.jpg %zu bytes, liveview.jpg %zu bytes\n", files[0].bytes.size(),
                    files[1].bytes.size());
    registerRows(files, child);
    const std::vector<char*> options = args;
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    if (child) {
        std::string out;
        for (auto& [name, value] : collector.medians) out += name + " " + std::to_string(value) + "\n";
        if (write(kResultFd, out.data(), out.size()) < 0) return 1;
        return 0;
    }
    std::fflush(stdout);
    runScalarChild(options, dir, collector.medians);
    for (const char* f : {"/camera.jpg", "/liveview.jpg"}) std::remove((dir + f).c_str());
    rmdir(dir.c_str());
    printRatios(collector.medians);
    benchmark::Shutdown();
    return 0;
}
