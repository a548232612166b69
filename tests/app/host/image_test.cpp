// The reading pass over the recording fake of its camera: images already in the
// folders, singles and pairs, the transfer switches, -14, failed saves, sequential storage with
// card names, event 102 with the JPEG inside a RAW, and downloads in request order.
#include <cstdio>
#include <filesystem>

#include "kvcommon/raw_file.h"
#include "service_fixture.h"

using namespace servicetest;
namespace fs = std::filesystem;
using S = CImageCaptureTetherService;

namespace {

std::string Added(int id, const std::string& path, uint64_t size, bool sidecar, const std::string& primary) {
    return "#0 objectWasAdded {\"capture_id\" = " + std::to_string(id) + ", \"file_name\" = \"" + path +
           "\", \"file_size\" = " + std::to_string(size) + ", \"has_sidecar\" = " + (sidecar ? "1" : "0") +
           ", \"primary_filename\" = \"" + primary + "\"}";
}

fakecamera::FakeImage Image(const char* proposed, const std::string& bytes, bool raw, const char* card = "") {
    fakecamera::FakeImage i;
    i.proposed = proposed;
    i.bytes = bytes;
    i.raw = raw;
    i.card = card;
    return i;
}

// The first bytes of the camera's files: a JPEG's start of image, or a RAW header whose pair
// names `embedded` bytes right after it (a start of image first).
std::string JpegBytes(const std::string& rest) { return std::string("\xFF\xD8\xFF", 3) + rest; }
std::string RawBytes(uint32_t offset, uint32_t length, const std::string& embedded) {
    std::string b(kvcommon::kRawHeaderNeeded, '\0');
    for (int i = 0; i < 4; ++i) {
        b[kvcommon::kRawJpegOffsetAt + i] = char(offset >> (24 - 8 * i));
        b[kvcommon::kRawJpegLengthAt + i] = char(length >> (24 - 8 * i));
    }
    return b + embedded;
}

}  // namespace

class ImageTest : public ServiceTest {
protected:
    std::string save() const { return scratch.file("Pictures") + "/DCIM"; }
    // Starts, names a camera and waits for "deviceAdded".
    void StartNamed() {
        Start();
        Connect("S1");
        ASSERT_TRUE(clock.Step());
        ASSERT_EQ(Next().rfind("#0 deviceAdded", 0), 0u);
    }
    void Queue(std::vector<fakecamera::FakeImage> images) {
        fake.Edit([&](fakecamera::Script& s) {
            for (auto& i : images) s.images.push_back(std::move(i));
        });
    }
    int IdOf(const std::string& frame) {
        const size_t at = frame.find("\"capture_id\" = ");
        return at == std::string::npos ? -1 : std::atoi(frame.c_str() + at + 15);
    }
    // Waits until the fake holds no more images and the pass after that has ended.
    void Drained() {
        for (int i = 0; i < 1000 && !fake.Read().images.empty(); ++i) std::this_thread::sleep_for(5ms);
    }
};

// The camera is named to the reading pass only once "deviceAdded" is on its way: while its
// record cannot be read, an image already in the folder is not told to a host that has no camera.
TEST_F(ImageTest, NoExistingImageIsToldBeforeItsCamera) {
    fs::create_directories(save());
    writeWhole(save() + "/101-00000001.JPG", JpegBytes("aa"));
    Start();
    Connect("S1");
    for (int i = 0; i < 1000 && !service->ExistingImagesCollected(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(service->ExistingImagesCollected());
    // The connection check reads the serial number; the device record's reads then fail.
    fake.Edit([](fakecamera::Script& s) {
        s.deviceInfoThread = std::this_thread::get_id();
        s.deviceInfoSucceeding = 1;
        s.deviceInfoFailures = 5;
    });
    service->confirmCameraConnect();
    EXPECT_FALSE(service->IsDeviceAdded());
    EXPECT_TRUE(Silent(300ms)) << "the reading thread runs every 50 ms meanwhile";

    service->confirmCameraConnect();
    EXPECT_EQ(Next().rfind("#0 deviceAdded", 0), 0u);
    const std::string told = Next();
    EXPECT_EQ(told, Added(IdOf(told), save() + "/101-00000001.JPG", 5, false, "00000001.JPG"));
}

// The images already in the folder are told from the moment the camera is added, beside a
// release the host asks for at once; the release's image still comes after the last of them.
TEST_F(ImageTest, AShotRightAfterTheCameraIsAddedComesAfterEveryImageAlreadyThere) {
    fs::create_directories(save());
    constexpr int kExisting = 1000;
    for (int i = 1; i <= kExisting; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/101-OLD%05d.JPG", i);
        writeWhole(save() + name, JpegBytes("x"));
    }
    Start();
    Connect("S1");
    for (int i = 0; i < 5000 && !service->ExistingImagesCollected(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(service->ExistingImagesCollected());
    ASSERT_TRUE(clock.Step());
    Queue({Image("00000999.JPG", "NEW", false)});
    Request(&S::DoCaptureRequest, 5);
    std::vector<std::string> told;
    for (std::string m = Next(); m != "nothing"; m = Next(500ms))
        if (m.rfind("#0 objectWasAdded", 0) == 0) told.push_back(m);
    ASSERT_EQ(told.size(), size_t(kExisting + 1));
    for (int i = 0; i < kExisting; ++i)
        ASSERT_EQ(told[i].find("00000999.JPG"), std::string::npos) << "told as number " << i + 1;
    EXPECT_NE(told.back().find("\"primary_filename\" = \"00000999.JPG\""), std::string::npos) << told.back();
}

TEST_F(ImageTest, ExistingImagesComeFirstThenPairsAndSingles) {
    const std::string docs = scratch.file("Docs");
    fs::create_directories(docs + "/DCIM");
    fs::create_directories(save());
    writeWhole(docs + "/DCIM/b.JPG", JpegBytes("bb"));
    const std::string raw = RawBytes(kvcommon::kRawHeaderNeeded, 4, "\xFF\xD8rw");
    writeWhole(save() + "/105-00000009.RKV", raw);
    writeWhole(save() + "/106-00000010.rkv", raw);
    // Not the camera's images: by name, by their first bytes, or by a pair outside the file.
    writeWhole(save() + "/clip.MOV", JpegBytes("movie"));
    writeWhole(save() + "/notes.txt", "text");
    writeWhole(save() + "/empty.JPG", "");
    writeWhole(save() + "/zeros.JPG", std::string(64, '\0'));
    writeWhole(save() + "/short.RKV", raw.substr(0, 40));
    writeWhole(save() + "/outside.RKV", RawBytes(kvcommon::kRawHeaderNeeded, 40, "\xFF\xD8rw"));
    writeWhole(save() + "/nojpeg.RKV", RawBytes(kvcommon::kRawHeaderNeeded, 4, "rwrw"));
    writeWhole(save() + "/.hidden.JPG", JpegBytes("h"));
    writeWhole(save() + "/.kvsave-1-2-3", "leftover");
    fs::create_directory(save() + "/folder.JPG");
    fs::create_symlink(docs + "/DCIM/b.JPG", save() + "/link.JPG");
    fake.Edit([&](fakecamera::Script& s) { s.documentsFolder = docs; });
    Queue({Image("00000002.RKV", "RAWDATA", true), Image("00000002.JPG", "JPG", false)});
    const int n = CImageCaptureTetherService::kFileCounterStart + 1;
    auto named = [&](int k, const char* proposed) { return save() + "/" + std::to_string(n + k) + "-" + proposed; };
    StartNamed();

    const std::string first = Next();
    const int base = IdOf(first);
    EXPECT_EQ(first, Added(base, docs + "/DCIM/b.JPG", 5, false, "b.JPG"));
    EXPECT_EQ(Next(), Added(base + 1, save() + "/105-00000009.RKV", raw.size(), false, "00000009.RKV"));
    EXPECT_EQ(Next(), Added(base + 2, save() + "/106-00000010.rkv", raw.size(), false, "00000010.rkv"));
    // The pair: RAW first, consecutive ids, the same running number.
    EXPECT_EQ(Next(), Added(base + 3, named(0, "00000002.RKV"), 7, true, "00000002.RKV"));
    EXPECT_EQ(Next(), Added(base + 4, named(0, "00000002.JPG"), 3, true, "00000002.RKV"));
    EXPECT_EQ(readWhole(named(0, "00000002.RKV")), "RAWDATA");
    EXPECT_EQ(readWhole(named(0, "00000002.JPG")), "JPG");
    EXPECT_FALSE(fs::exists(save() + "/.kvsave-1-2-3"));

    // Two singles in one pass, then the downloads asked in reverse order.
    Queue({Image("00000003.JPG", "one", false), Image("00000004.JPG", "two", false)});
    const std::string a = Next();
    EXPECT_EQ(a, Added(base + 5, named(1, "00000003.JPG"), 3, false, "00000003.JPG"));
    EXPECT_EQ(Next(), Added(base + 6, named(2, "00000004.JPG"), 3, false, "00000004.JPG"));
    Request(&S::StartDownloadRequest, 7, kvhost::Value::table({{kvhost::Value::str("capture_id"),
                                                                 kvhost::Value::num(base + 6)}}));
    Request(&S::StartDownloadRequest, 8, kvhost::Value::table({{kvhost::Value::str("capture_id"),
                                                                 kvhost::Value::num(base + 5)}}));
    std::vector<std::string> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(Next());
    std::vector<std::string> completes;
    for (const auto& f : frames)
        if (f.rfind("#0 fileDownloadComplete", 0) == 0) completes.push_back(f);
    ASSERT_EQ(completes.size(), 2u);
    EXPECT_NE(completes[0].find(named(2, "00000004.JPG")), std::string::npos);
    EXPECT_NE(completes[1].find(named(1, "00000003.JPG")), std::string::npos);
    // A second download of the same id is an error.
    Request(&S::StartDownloadRequest, 9, kvhost::Value::table({{kvhost::Value::str("capture_id"),
                                                                 kvhost::Value::num(base + 5)}}));
    EXPECT_EQ(Next(), "#9 error {\"error_code\" = 65535, \"error_description\" = \"invalid capture id\"}");
}

TEST_F(ImageTest, TransferSwitchesMinusFourteenAndEvent102) {
    fake.Edit([](fakecamera::Script& s) {
        s.transferJPEG = false;
        s.embeddedJpeg = "EMBEDDED";
    });
    Queue({Image("00000005.RKV", "RAW5 holding a JPEG", true), Image("00000005.JPG", "JPG5", false)});
    const std::string stem = save() + "/" + std::to_string(CImageCaptureTetherService::kFileCounterStart + 1) + "-00000005";
    StartNamed();
    const std::string f = Next();
    EXPECT_EQ(f, Added(IdOf(f), stem + ".RKV", 19, false, "00000005.RKV"));
    EXPECT_FALSE(fs::exists(stem + ".JPG"));
    // The RAW shows the JPEG inside it; the JPEG shows itself.
    EXPECT_EQ(fake.Count("shown EMBEDDED"), 1u);
    EXPECT_EQ(fake.Count("shown JPG5"), 1u);
    EXPECT_EQ(fake.Count("shown RAW5 holding a JPEG"), 0u);

    // The camera deleted an image of an untransferred kind: nothing is saved or announced.
    fake.Edit([](fakecamera::Script& s) { s.noImageResult = -14; });
    EXPECT_TRUE(Silent(300ms));
    EXPECT_EQ(capturefiles::RegularFiles(save()).size(), 1u);
}

TEST_F(ImageTest, SequentialStorageKeepsSafeCardNamesAndAnnouncesNothing) {
    const std::string storage = scratch.file("Storage");
    fs::create_directories(storage);
    writeWhole(storage + "/IMG_0001.JPG", "old");
    fake.Edit([&](fakecamera::Script& s) {
        s.shootMode = 2;
        s.storageSave = true;
        s.storagePath = storage;
    });
    Queue({Image("00000001.JPG", "card", false, "IMG_0001.JPG"), Image("00000002.JPG", "hostile1", false, "../x"),
           Image("00000003.JPG", "hostile2", false, "a/b"), Image("00000004.JPG", "hostile3", false, "..")});
    StartNamed();
    Drained();
    EXPECT_TRUE(Silent(300ms));
    EXPECT_EQ(readWhole(storage + "/IMG_0001.JPG"), "old");
    EXPECT_EQ(readWhole(storage + "/IMG_0001(1).JPG"), "card");
    std::vector<std::string> names;
    for (const auto& f : capturefiles::RegularFiles(storage)) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DSCK0001.JPG", "DSCK0002.JPG", "DSCK0003.JPG", "IMG_0001(1).JPG",
                                               "IMG_0001.JPG"}));
    EXPECT_FALSE(fs::exists(scratch.file("x")));
    EXPECT_EQ(readWhole(scratch.file("Pictures/.seq")), "4");
}

TEST_F(ImageTest, MissingStorageFolderAsksUntilTheStop) {
    fake.Edit([&](fakecamera::Script& s) {
        s.shootMode = 2;
        s.storageSave = true;
        s.storagePath = scratch.file("missing");
    });
    Queue({Image("00000001.JPG", "x", false)});
    StartNamed();
    for (int i = 0; i < 2000 && clock.Sleeps().size() < 3; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GE(clock.Sleeps().size(), 3u);
    for (int64_t s : clock.Sleeps()) EXPECT_EQ(s, 500);
    link_->setTetherService(nullptr);
    service.reset();  // the stop event ends the retries
    const std::vector<int64_t> events = fake.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), 118), 1);
    EXPECT_GE(std::count(events.begin(), events.end(), 110), 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), 102), 0);
    EXPECT_FALSE(fs::exists(scratch.file("missing")));
}

namespace {
ssize_t FailingWrite(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}
}  // namespace

// A full disk: nothing is left in the folder and nothing announced while writes fail; the image
// is kept, and saved and announced once they go through.
TEST_F(ImageTest, AFailedWriteLeavesNothingAndIsSavedOnceWritesGoThrough) {
    capturefiles::SetWriteFunction(&FailingWrite);
    Queue({Image("00000001.JPG", "x", false)});
    StartNamed();
    Drained();
    EXPECT_TRUE(Silent(300ms));
    // Looked at between passes: each pass's try makes its temporary file and removes it again.
    service->m_csShot.EnterCriticalSection();
    EXPECT_TRUE(fs::is_empty(save()));
    service->m_csShot.LeaveCriticalSection();
    EXPECT_EQ(fake.Count("NotifyEvent 102"), 0u);
    EXPECT_EQ(fake.Count("NotifyEvent 117"), 1u) << "the user is told once, however many tries";
    EXPECT_TRUE(service->ImageWaitsUnsaved());
    capturefiles::SetWriteFunction(nullptr);
    EXPECT_EQ(Next(), Added(1, save() + "/101-00000001.JPG", 1, false, "00000001.JPG"));
    EXPECT_EQ(readWhole(save() + "/101-00000001.JPG"), "x");
    EXPECT_FALSE(service->ImageWaitsUnsaved());
}

// The save folder replaced by a file: the service goes on, the file stays as it was, and the
// image is saved into the folder made again once the file is gone.
TEST_F(ImageTest, ASaveFolderReplacedByAFileKeepsTheImageUntilTheFolderCanBeMade) {
    StartNamed();
    fs::remove_all(save());
    writeWhole(save(), "a file where the folder was");
    Queue({Image("00000001.JPG", "x", false)});
    Drained();
    EXPECT_TRUE(Silent(300ms));
    EXPECT_FALSE(link_->ownShutdownRequested());
    EXPECT_EQ(fake.Count("NotifyEvent 117"), 1u);
    EXPECT_EQ(fake.Count("NotifyEvent 102"), 0u);
    EXPECT_EQ(readWhole(save()), "a file where the folder was");
    fs::remove(save());
    EXPECT_EQ(Next(), Added(1, save() + "/101-00000001.JPG", 1, false, "00000001.JPG"));
    EXPECT_EQ(fake.Count("NotifyEvent 102"), 1u);
}
