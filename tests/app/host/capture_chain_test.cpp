// The host's shots through kvhost over the whole road to the simulated ZRM9A: "doCapture",
// the announcement, the capture's details and its download, the saved file byte for byte the
// simulator's image; a RAW+JPEG pair; the images already in the save folder first, known by
// their headers; the next free names in a full folder; bulb exposures opened and shut by
// "doCapture" and by "shutdown"; a shutdown behind queued downloads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <vector>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "camsim/codec.h"
#include "camsim/control.h"
#include "camsim/description.h"
#include "camsim/device.h"
#include "camsim/discovery.h"
#include "camsim/imagegen.h"
#include "camsim/ptpip_server.h"
#include "kvhost/tether.h"
#include "kvplatform/plist.h"
#include "scratch_dir.h"

using kvhost::Message;
using kvhost::Value;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAddress = "127.0.37.1";
constexpr auto kConnect = 60s;
constexpr auto kExit = 30s;
constexpr uint16_t kShutterSpeed = 0x500D;
constexpr int64_t kBulbSpeed = 0xFFF0;
constexpr uint32_t kCaptureFunction = 0xD208;
constexpr uint32_t kPriority = 0xD207;
constexpr int64_t kBulbStart = 0x500, kBulbEnd = 0xC;

std::string text(const Value* v) { return v && v->kind == Value::Kind::String ? v->text : "<none>"; }
double number(const Value* v) { return v && v->kind == Value::Kind::Number ? v->number : -1; }

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Value id(double captureId) { return Value::table({{Value::str("capture_id"), Value::num(captureId)}}); }

class CaptureOverChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        const char* build = std::getenv("KV_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        std::string err;
        ASSERT_TRUE(camsim::loadDescription(dev, std::string(KV_CAMSIM_MODELS_DIR) + "/ZRM9A.json", &err)) << err;
        dev.setImageObserver([this](const camsim::Object&, const std::vector<uint8_t>& b) {
            std::lock_guard<std::mutex> g(m);
            made.push_back(std::string(b.begin(), b.end()));
        });
        server = std::make_unique<camsim::PtpIpServer>(dev, kAddress);
        ASSERT_TRUE(server->start(&err)) << err;
        responder = std::make_unique<camsim::DiscoveryResponder>(dev, kAddress);
        ASSERT_TRUE(responder->start(&err)) << err;
        control = std::make_unique<camsim::Control>(dev, server.get());
        options.appTree = std::string(build) + "/tethrix.app";
        options.folder = scratch.file("host");
        options.cameraAddress = kAddress;
        options.sessionBundle = KV_SESSION_SEAMS_BUNDLE;
        options.lockFolder = scratch.file("lock");
        options.environment = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"),
                               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + scratch.file("no-bus")};
    }
    void TearDown() override {
        if (HasFailure() && task)
            std::cerr << "task stderr:\n" << task->errorOutput() << "\ntranscript:\n" << task->peer().transcriptText();
        task.reset();
        if (responder) responder->stop();
        if (server) server->stop();
        // The scratch folder is removed once nothing is mounted in it.
        for (auto m = mounts.rbegin(); m != mounts.rend(); ++m) ::umount2(m->c_str(), MNT_DETACH);
    }
    bool mountOver(const char* source, const std::string& target, const char* type, unsigned long flags,
                   const char* data) {
        if (::mount(source, target.c_str(), type, flags, data) != 0) return false;
        mounts.push_back(target);
        return true;
    }
    std::string saveFolder() const { return options.folder + "/.config/com.korvalux/KORVALUX ZRM Varnel/DCIM"; }
    void startConnected() {
        task = std::make_unique<kvhost::Tether>();
        std::string err;
        ASSERT_TRUE(task->start(options, &err)) << err;
        ASSERT_TRUE(task->expectEvent("deviceAdded", kConnect)) << task->lastError();
    }
    Message reply(const std::string& name, const Value& data = Value::nil()) {
        const uint32_t n = task->send(name, data);
        auto r = task->expectReply(n, 20s);
        EXPECT_TRUE(r) << name << ": " << task->lastError();
        return r ? *r : Message{};
    }
    // "doCapture", asked again while the shot before is still ending: a picture is announced
    // before its release has ended, so a capture asked at once can find that one running.
    Message capture() {
        const auto until = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            Message m = reply("doCapture");
            if (m.name != "error" || text(m.data.find("error_description")).rfind("a shot is running", 0) != 0 ||
                std::chrono::steady_clock::now() > until)
                return m;
            std::this_thread::sleep_for(100ms);
        }
    }
    Value added() {
        auto a = task->expectEvent("objectWasAdded", 30s);
        EXPECT_TRUE(a) << task->lastError();
        return a ? a->data : Value::nil();
    }
    size_t madeCount() {
        std::lock_guard<std::mutex> g(m);
        return made.size();
    }
    // The simulator's n-th image (from 0) as it made it.
    std::string madeImage(size_t n) {
        std::lock_guard<std::mutex> g(m);
        return n < made.size() ? made[n] : "<no image " + std::to_string(n) + ">";
    }
    // Asks the download and waits for its completion: the path.
    std::string download(double captureId) {
        EXPECT_EQ(reply("startDownload", id(captureId)).name, "ok");
        auto done = task->expectEvent("fileDownloadComplete", 20s);
        EXPECT_TRUE(done) << task->lastError();
        if (!done) return {};
        EXPECT_EQ(number(done->data.find("capture_id")), captureId);
        return text(done->data.find("file_path"));
    }

    // The next "doCapture"'s reason for shooting nothing; empty when it was answered "ok".
    std::string refusal() {
        const Message m = reply("doCapture");
        EXPECT_EQ(m.name, "error") << kvhost::describe(m);
        EXPECT_EQ(number(m.data.find("error_code")), 4294967295.0);
        return text(m.data.find("error_description"));
    }
    // The task's standard error comes to hold the text.
    bool said(const std::string& what) {
        const bool found = becomes([&] { return task->errorOutput().find(what) != std::string::npos; });
        EXPECT_TRUE(found) << what << " in:\n" << task->errorOutput();
        return found;
    }
    // The task keeps its debug log where its folder exists: made only in this case's own /tmp.
    static bool keepTaskLog() {
        return std::getenv("KV_PRIVATE_TMP") && (::mkdir("/tmp/kvdbg", 0700) == 0 || errno == EEXIST);
    }
    // The host's shots whose release has ended, from the task's log (made anew by each task).
    static size_t shotsEnded() {
        std::ifstream in("/tmp/kvdbg/kv_tether_plugin.log");
        std::string line;
        size_t n = 0;
        while (std::getline(in, line)) n += line.find("ShootThreadProc end") != std::string::npos;
        return n;
    }
    // A mount namespace of this thread's own, where the test may mount over its save folder;
    // tethrix, started from this thread, inherits it. False without the right to.
    static bool privateMounts() {
        return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    // The blocks a file of this size takes on the small disk.
    static uint64_t blocks(double size) { return (uint64_t(size) + 4095) / 4096; }
    std::string filler() const { return saveFolder() + "/.filler"; }
    // Fills the save folder's disk until only this many blocks are free.
    bool leaveFree(uint64_t freeBlocks) {
        struct statvfs v {};
        if (::statvfs(saveFolder().c_str(), &v) != 0 || v.f_bsize != 4096 || v.f_bavail <= freeBlocks) return false;
        std::ofstream(filler(), std::ios::binary) << std::string((v.f_bavail - freeBlocks) * 4096, 'f');
        return ::statvfs(saveFolder().c_str(), &v) == 0 && v.f_bavail == freeBlocks;
    }

    // Waits until the simulator's state passes the check.
    static bool becomes(const std::function<bool()>& check) {
        for (int i = 0; i < 1000; ++i) {
            if (check()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    bool bulbBecomes(bool open) {
        return becomes([&] { return dev.bulbActive() == open; });
    }
    // Sets the shutter speed to bulb and waits until the service has seen it: the settings
    // change that follows once the changes of the connection have passed.
    void setBulb() {
        for (int i = 0; i < 20 && !task->expectSilence(1500ms); ++i) {
        }
        ASSERT_TRUE(dev.setPropertyInt(kShutterSpeed, kBulbSpeed));
        ASSERT_TRUE(task->expectEvent("cameraSettingsChanged", 20s)) << task->lastError();
    }
    // The writes of the capture function and the priority the computer made, in order.
    std::vector<std::pair<uint32_t, int64_t>> pressesAndPriorities() {
        std::vector<std::pair<uint32_t, int64_t>> out;
        uint32_t set = 0;
        for (const auto& e : dev.recording()) {
            camsim::Container c;
            if (!e.fromComputer || e.channel != "ptpip" ||
                camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None)
                continue;
            if (c.type == camsim::kCommand) {
                set = c.code == 0x1016 && !c.params.empty() ? c.params[0] : 0;
            } else if (c.type == camsim::kData && (set == kCaptureFunction || set == kPriority) &&
                       c.data.size() >= 2) {
                out.emplace_back(set, c.data[0] | (c.data[1] << 8));
                set = 0;
            }
        }
        return out;
    }

    ScratchDir scratch;
    camsim::Device dev;
    std::unique_ptr<camsim::PtpIpServer> server;
    std::unique_ptr<camsim::DiscoveryResponder> responder;
    std::unique_ptr<camsim::Control> control;
    kvhost::TetherOptions options;
    std::unique_ptr<kvhost::Tether> task;
    std::mutex m;
    std::vector<std::string> made;  // in the order made
    std::vector<std::string> mounts;  // made by the test, in its namespace
};

TEST_F(CaptureOverChain, ShotsAreAnnouncedDetailedAndDownloadedByteForByte) {
    // Already in the save folder: a JPEG, a 4 GiB RAW (its header and embedded JPEG, then a
    // hole), and what is none of the camera's images: a movie, a 4 GiB file of zeros under an
    // image's name, a dot file, a folder and a link.
    camsim::ExifInfo exif;
    exif.make = "KORVALUX";
    exif.model = "ZRM9A";
    exif.cardPath = "\\DCIM\\100_KVLX\\KVLX0042.RKV";
    const std::vector<uint8_t> jpegFile = camsim::makeJpeg(32, 24, 1, nullptr);
    const std::vector<uint8_t> rawFile = camsim::makeRaw(32, 24, 2, exif);
    constexpr uint64_t kHuge = 4ull << 30;
    auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes, uint64_t size) {
        std::ofstream(saveFolder() + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (size > bytes.size()) fs::resize_file(saveFolder() + "/" + name, size);
    };
    fs::create_directories(saveFolder() + "/folder.JPG");
    put("101-a.JPG", jpegFile, 0);
    put("b.RKV", rawFile, kHuge);
    put("clip.MOV", jpegFile, 2ull << 30);
    put("zeros.JPG", {}, kHuge);
    std::ofstream(saveFolder() + "/.dot.JPG") << "d";
    fs::create_symlink(saveFolder() + "/b.RKV", saveFolder() + "/link.JPG");
    ASSERT_NO_FATAL_FAILURE(startConnected());
    struct Existing {
        std::string name;
        double size;
        std::string primary;  // the card's name from the RAW's Exif header, else the file's
    };
    for (const Existing& e : {Existing{"101-a.JPG", double(jpegFile.size()), "a.JPG"},
                              Existing{"b.RKV", double(kHuge), "KVLX0042.RKV"}}) {
        const Value a = added();
        EXPECT_EQ(text(a.find("file_name")), saveFolder() + "/" + e.name);
        EXPECT_EQ(number(a.find("file_size")), e.size);
        EXPECT_EQ(number(a.find("has_sidecar")), 0);
        EXPECT_EQ(text(a.find("primary_filename")), e.primary);
    }

    // A JPEG shot.
    EXPECT_EQ(capture().name, "ok");
    const Value jpeg = added();
    const double jpegId = number(jpeg.find("capture_id"));
    const std::string path = text(jpeg.find("file_name"));
    EXPECT_EQ(number(jpeg.find("has_sidecar")), 0);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(saveFolder()));
    const Message info = reply("getCaptureInfo", id(jpegId));
    ASSERT_EQ(info.name, "ok") << kvhost::describe(info);
    EXPECT_EQ(text(info.data.find("szFileName")), text(jpeg.find("primary_filename")));
    EXPECT_EQ(number(info.data.find("size")), number(jpeg.find("file_size")));
    EXPECT_EQ(download(jpegId), path);
    EXPECT_EQ(fileBytes(path), madeImage(0));
    const Message again = reply("startDownload", id(jpegId));
    EXPECT_EQ(again.name, "error");
    EXPECT_EQ(number(again.data.find("error_code")), 65535);

    // RAW+JPEG: RAW first, consecutive ids, both with the sidecar mark and the RAW's name.
    ASSERT_NE(control->handle(R"({"op": "set", "code": "0xD018", "value": 4})").find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(capture().name, "ok");
    const Value raw = added();
    const Value side = added();
    const double rawId = number(raw.find("capture_id"));
    EXPECT_EQ(number(side.find("capture_id")), rawId + 1);
    EXPECT_EQ(fs::path(text(raw.find("file_name"))).extension(), ".RKV");
    EXPECT_EQ(fs::path(text(side.find("file_name"))).extension(), ".JPG");
    for (const Value* v : {&raw, &side}) {
        EXPECT_EQ(number(v->find("has_sidecar")), 1);
        EXPECT_EQ(text(v->find("primary_filename")), text(raw.find("primary_filename")));
    }
    // Asked in reverse order, completed in request order.
    EXPECT_EQ(download(rawId + 1), text(side.find("file_name")));
    EXPECT_EQ(download(rawId), text(raw.find("file_name")));
    EXPECT_EQ(fileBytes(text(raw.find("file_name"))), madeImage(1));
    EXPECT_EQ(fileBytes(text(side.find("file_name"))), madeImage(2));

    // "TransferJPEG" off: the RAW alone, without the sidecar mark; the JPEG is not kept.
    for (const char* edition : {"KORVALUX ZRM Varnel", "KORVALUX Varnel"}) {
        const std::string file = options.folder + "/.config/com.korvalux/" + edition + "/CONDITIONS/settings.plist";
        std::string why;
        auto settings = kvp::readPlistFile(file, &why);
        ASSERT_TRUE(settings && settings->get<kvp::PlistDict>()) << why;
        kvp::PlistDict d = *settings->get<kvp::PlistDict>();
        d["TransferJPEG"] = kvp::PlistValue(false);
        ASSERT_TRUE(kvp::writePlistFileAtomic(file, kvp::PlistValue(d), &why)) << why;
    }
    const size_t before = std::distance(fs::directory_iterator(saveFolder()), fs::directory_iterator());
    EXPECT_EQ(capture().name, "ok");
    const Value alone = added();
    EXPECT_EQ(fs::path(text(alone.find("file_name"))).extension(), ".RKV");
    EXPECT_EQ(number(alone.find("has_sidecar")), 0);
    task->clearSkipped();
    EXPECT_EQ(reply("getCaptureInfo", id(number(alone.find("capture_id")) + 1)).name, "error");
    for (const Message& m : task->skipped()) EXPECT_NE(m.name, "objectWasAdded") << kvhost::describe(m);
    EXPECT_EQ(std::distance(fs::directory_iterator(saveFolder()), fs::directory_iterator()), before + 1);

    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}

// A wedding's folder: 50,000 other files and names of the kind already taken, some of them
// made behind the running task's back; the shots still get the next free "(n)" names.
TEST_F(CaptureOverChain, AFullFolderStillGetsTheNextFreeNames) {
    fs::create_directories(saveFolder());
    auto touch = [&](const std::string& name) {
        const int fd = ::open((saveFolder() + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    };
    char name[32];
    for (int i = 0; i < 49'996; ++i) {
        std::snprintf(name, sizeof name, "f%05d.dat", i);
        ASSERT_NO_FATAL_FAILURE(touch(name));
    }
    for (const char* taken : {"101-00000001.JPG", "101-00000001(1).JPG", "101-00000001(2).RKV", "102-00000002.jpg"})
        ASSERT_NO_FATAL_FAILURE(touch(taken));
    ASSERT_NO_FATAL_FAILURE(startConnected());
    std::vector<std::string> names;
    auto shoot = [&] {
        EXPECT_EQ(capture().name, "ok");
        names.push_back(fs::path(text(added().find("file_name"))).filename());
    };
    shoot();
    shoot();
    ASSERT_NO_FATAL_FAILURE(touch("103-00000003.JPG"));
    shoot();
    EXPECT_EQ(names, (std::vector<std::string>{"101-00000001(3).JPG", "102-00000002(1).JPG", "103-00000003(1).JPG"}));
    EXPECT_EQ(fileBytes(saveFolder() + "/" + names[2]), madeImage(2));
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}

// The save folder replaced by a regular file: the shot's image cannot be written; the task goes
// on, says so once on its standard error, refuses the next shot with the reason, and saves and
// announces the image, whole, once the folder can be made again. One shot, one picture.
TEST_F(CaptureOverChain, ASaveFolderThatBecameAFileKeepsTheImageUntilItCanBeSaved) {
    ASSERT_NO_FATAL_FAILURE(startConnected());
    fs::remove_all(saveFolder());
    std::ofstream(saveFolder()) << "not a folder";
    EXPECT_EQ(capture().name, "ok");
    ASSERT_TRUE(said("An image cannot be saved in " + saveFolder() + ": Not a directory"));
    EXPECT_EQ(refusal(), "an image waits to be saved (" + saveFolder() + ": Not a directory)");
    EXPECT_EQ(fileBytes(saveFolder()), "not a folder");
    for (const Message& m : task->skipped()) EXPECT_NE(m.name, "objectWasAdded") << kvhost::describe(m);
    fs::remove(saveFolder());
    const Value a = added();
    EXPECT_EQ(fileBytes(text(a.find("file_name"))), madeImage(0));
    EXPECT_TRUE(said("Saving works again: the kept image is saved as " + text(a.find("file_name"))));
    EXPECT_EQ(capture().name, "ok") << "shooting goes on";
    // Announced first: the image is asked for only once it was made (the operands of one
    // expression run in no fixed order).
    const Value b = added();
    EXPECT_EQ(fileBytes(text(b.find("file_name"))), madeImage(1));
    EXPECT_EQ(madeImage(2).rfind("<no image", 0), 0u) << "a picture for each shot, no more";
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}

// A RAW+JPEG pair into a save folder on a small disk that fills: the RAW file fits, its JPEG
// does not. Nothing is announced, the camera keeps the next shot's images, and once space is
// freed the JPEG is saved and the pair announced whole, then the next shot.
TEST_F(CaptureOverChain, APairIntoAFullDiskIsAnnouncedWholeOnceThereIsRoom) {
    if (!privateMounts()) GTEST_SKIP() << "needs root for a mount namespace of its own";
    fs::create_directories(saveFolder());
    ASSERT_TRUE(mountOver("tmpfs", saveFolder(), "tmpfs", 0, "size=1m")) << std::strerror(errno);
    camsim::Behaviour b = dev.behaviour();
    b.imageWidth = 400;
    b.imageHeight = 300;
    dev.setBehaviour(b);
    ASSERT_NE(control->handle(R"({"op": "set", "code": "0xD018", "value": 4})").find("\"ok\":true"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(startConnected());
    // A first pair shows how much room one takes.
    EXPECT_EQ(capture().name, "ok");
    const Value raw1 = added(), jpeg1 = added();
    const uint64_t rawBlocks = blocks(number(raw1.find("file_size"))), jpegBlocks = blocks(number(jpeg1.find("file_size")));
    ASSERT_GE(jpegBlocks, 2u) << "the JPEG must need more than the block left for it";
    // Room for a RAW file and less than its JPEG.
    ASSERT_TRUE(leaveFree(rawBlocks + jpegBlocks - 1));
    EXPECT_EQ(capture().name, "ok");
    ASSERT_TRUE(said("An image cannot be saved in " + saveFolder() + ": No space left on device"));
    EXPECT_EQ(refusal(), "an image waits to be saved (" + saveFolder() + ": No space left on device)");
    for (const Message& m : task->skipped()) EXPECT_NE(m.name, "objectWasAdded") << kvhost::describe(m);
    size_t raws = 0;
    for (const auto& e : fs::directory_iterator(saveFolder())) raws += e.path().extension() == ".RKV";
    EXPECT_EQ(raws, 2u) << "the second RAW file is saved and waits for its JPEG";
    fs::remove(filler());
    const Value raw2 = added(), jpeg2 = added();
    for (const Value* v : {&raw2, &jpeg2}) {
        EXPECT_EQ(number(v->find("has_sidecar")), 1) << kvhost::describe(*v);
        EXPECT_EQ(text(v->find("primary_filename")), text(raw2.find("primary_filename")));
    }
    EXPECT_EQ(fs::path(text(raw2.find("file_name"))).extension(), ".RKV");
    EXPECT_EQ(number(jpeg2.find("capture_id")), number(raw2.find("capture_id")) + 1);
    EXPECT_EQ(download(number(raw2.find("capture_id"))), text(raw2.find("file_name")));
    EXPECT_EQ(download(number(jpeg2.find("capture_id"))), text(jpeg2.find("file_name")));
    EXPECT_EQ(fileBytes(text(raw2.find("file_name"))), madeImage(2));
    EXPECT_EQ(fileBytes(text(jpeg2.find("file_name"))), madeImage(3));
    EXPECT_EQ(madeImage(4).rfind("<no image", 0), 0u) << "one exposure per shot";
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}

// The save folder's disk made read-only under the task, and writable again: the shot's image
// is kept meanwhile and saved then; the host hears of it only then.
TEST_F(CaptureOverChain, ASaveFolderMadeReadOnlyAndWritableAgainLosesNothing) {
    if (!privateMounts()) GTEST_SKIP() << "needs root for a mount namespace of its own";
    fs::create_directories(saveFolder());
    ASSERT_TRUE(mountOver(saveFolder().c_str(), saveFolder(), nullptr, MS_BIND, nullptr)) << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(startConnected());
    ASSERT_EQ(::mount(nullptr, saveFolder().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    EXPECT_EQ(capture().name, "ok");
    ASSERT_TRUE(said("An image cannot be saved in " + saveFolder() + ": Read-only file system"));
    EXPECT_EQ(refusal(), "an image waits to be saved (" + saveFolder() + ": Read-only file system)");
    EXPECT_FALSE(task->exited());
    for (const Message& m : task->skipped()) EXPECT_NE(m.name, "objectWasAdded") << kvhost::describe(m);
    ASSERT_EQ(::mount(nullptr, saveFolder().c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr), 0) << std::strerror(errno);
    const Value a = added();
    EXPECT_EQ(download(number(a.find("capture_id"))), text(a.find("file_name")));
    EXPECT_EQ(fileBytes(text(a.find("file_name"))), madeImage(0));
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}

// Fifty "doCapture" in one write: each is answered, "ok" only for a shot that started, else
// "error" with the reason; every "ok" brings one picture or a line that says it was not taken,
// and every picture is announced.
TEST_F(CaptureOverChain, FiftyCapturesInOneWriteEachShootOrSayWhyNot) {
    ASSERT_NO_FATAL_FAILURE(startConnected());
    std::vector<Message> burst;
    for (uint32_t i = 0; i < 50; ++i) burst.push_back({500 + i, "doCapture", Value::nil()});
    ASSERT_TRUE(task->peer().sendTogether(burst));
    int ok = 0;
    std::map<std::string, int> reasons;
    for (uint32_t i = 0; i < 50; ++i) {
        auto r = task->expectReply(500 + i, 20s);
        ASSERT_TRUE(r) << i << ": " << task->lastError();
        if (r->name == "ok") {
            ++ok;
            continue;
        }
        ASSERT_EQ(r->name, "error") << kvhost::describe(*r);
        ++reasons[text(r->data.find("error_description"))];
    }
    ASSERT_GE(ok, 1);
    for (const auto& [why, n] : reasons)
        // This camera can cancel a running release, and a "doCapture" meanwhile does so.
        EXPECT_TRUE(why == "a shot is running" || why == "a shot is running; it is cancelled where the camera can" ||
                    why == "the camera cannot shoot now")
            << why << " x" << n;
    // Every shot that started ends in a picture or a line.
    size_t announced = 0;
    for (const Message& m : task->skipped()) announced += m.name == "objectWasAdded";
    auto notTaken = [&] {
        size_t n = 0;
        const std::string log = task->errorOutput();
        for (size_t at = log.find("was not taken"); at != std::string::npos; at = log.find("was not taken", at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(becomes([&] {
        std::lock_guard<std::mutex> g(m);
        return made.size() + notTaken() == size_t(ok);
    })) << ok << " ok, " << madeCount() << " pictures, " << notTaken() << " not taken";
    while (announced < madeCount()) {
        added();
        ++announced;
    }
    EXPECT_FALSE(task->expectEvent("objectWasAdded", 2s)) << "no picture more than the shots";
    EXPECT_EQ(madeCount() + notTaken(), size_t(ok));
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}

// The camera holds back what follows a picture: its object listing answered busy (once, and
// longer than one poll's retries), or its object information answered late (within the
// bundle's wait, and past it, where the connection is given up and found again). The picture
// is still read and announced, byte for byte, and no line says it was not taken.
TEST_F(CaptureOverChain, APictureWhoseListingOrInformationIsHeldBackIsStillRead) {
    auto busyListing = [this](int times) {
        const std::string fault = R"({"op": "fault", "kind": "refuse", "opcode": "0x1007", "afterCapture": true, "count": )" +
                                  std::to_string(times) + "}";
        ASSERT_NE(control->handle(fault).find("\"ok\":true"), std::string::npos);
    };
    auto lateInformation = [this](int ms) {
        const std::string fault = R"({"op": "fault", "kind": "late", "opcode": "0x1008", "afterCapture": true, "count": 1, "ms": )" +
                                  std::to_string(ms) + "}";
        ASSERT_NE(control->handle(fault).find("\"ok\":true"), std::string::npos);
    };
    // A busy camera's image comes while the release still waits for it (30 s), not from
    // whatever lists the camera's objects after that.
    struct Case {
        const char* what;
        std::function<void()> arm;
        std::chrono::seconds within;
    };
    const Case cases[] = {
        {"GetObjectHandles busy once", [&] { busyListing(1); }, 20s},
        {"GetObjectHandles busy 12 times", [&] { busyListing(12); }, 20s},
        {"GetObjectInfo answered after 10 s", [&] { lateInformation(10000); }, 90s},
        {"GetObjectInfo answered after 20 s", [&] { lateInformation(20000); }, 90s},
    };
    const bool logged = keepTaskLog();
    ASSERT_NO_FATAL_FAILURE(startConnected());
    size_t shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.arm());
        EXPECT_EQ(capture().name, "ok");
        auto a = task->expectEvent("objectWasAdded", c.within);
        ASSERT_TRUE(a) << task->lastError();
        EXPECT_EQ(fileBytes(text(a->data.find("file_name"))), madeImage(shot));
        EXPECT_EQ(madeCount(), ++shot);
        // The shot's own end follows its image within the camera object's wait for it; a shot
        // not taken is said before the end, which the task's log tells where it can be kept.
        if (logged)
            EXPECT_TRUE(becomes([&] { return shotsEnded() >= shot; })) << "shot " << shot << " never ended";
        else
            std::this_thread::sleep_for(8s);
        EXPECT_EQ(task->errorOutput().find("was not taken"), std::string::npos) << task->errorOutput();
    }
    EXPECT_FALSE(task->expectEvent("objectWasAdded", 2s)) << "no picture more than the shots";
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(task->errorOutput().find("was not taken"), std::string::npos) << task->errorOutput();
}

// The largest memory the task's process has held so far, in bytes (0 when it cannot be read).
uint64_t peakResident(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

// An ObjectInfo that claims more (or less) than the image's data phase carries: the file saved
// is the bytes the camera sent, announced at their size, the mismatch said once, no memory of
// the claimed size taken, no preview read over and over, and the next shot still comes.
TEST_F(CaptureOverChain, AnImageWhoseInformationMisstatesItsSizeIsSavedAsSent) {
    struct Case {
        const char* what;
        uint64_t claim;
    };
    const Case cases[] = {
        {"16 KiB", 16u << 10},
        {"1 GiB", 1u << 30},
        {"4 GiB", 0xFFFFFFFFu},  // the most a 32-bit size can claim
        {"fewer bytes than sent", 1000},
    };
    ASSERT_NO_FATAL_FAILURE(startConnected());
    const uint64_t before = peakResident(task->pid());
    ASSERT_GT(before, 0u);
    size_t shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fault =
            R"({"op": "fault", "kind": "sizeClaim", "count": 1, "size": )" + std::to_string(c.claim) + "}";
        ASSERT_NE(control->handle(fault).find("\"ok\":true"), std::string::npos);
        dev.clearRecording();
        EXPECT_EQ(capture().name, "ok");
        auto a = task->expectEvent("objectWasAdded", 30s);
        ASSERT_TRUE(a) << task->lastError();
        ASSERT_EQ(madeCount(), shot + 1);
        const std::string sent = madeImage(shot++);
        ASSERT_NE(uint64_t(sent.size()), c.claim);
        const std::string saved = fileBytes(text(a->data.find("file_name")));
        EXPECT_EQ(saved.size(), sent.size());
        EXPECT_TRUE(saved == sent) << "the file saved is not the bytes sent";
        EXPECT_EQ(number(a->data.find("file_size")), double(sent.size()));
        said("The camera announced " + std::to_string(c.claim) + " bytes for image");
        size_t thumbs = 0;
        for (const camsim::RecordEntry& e : dev.recording())
            if (e.fromComputer && e.bytes.size() >= 8 && e.bytes[4] == 1 && e.bytes[6] == 0x0A && e.bytes[7] == 0x10)
                ++thumbs;
        EXPECT_LE(thumbs, 1u) << "the preview is read once";
    }
    // Nothing near any claim was held: the task grew by far less than the smallest large one.
    const uint64_t after = peakResident(task->pid());
    std::cout << "peak resident memory of the task: " << before / 1024 << " KiB connected, " << after / 1024
              << " KiB after the shots\n";
    EXPECT_LT(after, before + (64u << 20));

    // The next shot, told the truth, comes as ever.
    EXPECT_EQ(capture().name, "ok");
    auto next = task->expectEvent("objectWasAdded", 30s);
    ASSERT_TRUE(next) << task->lastError();
    EXPECT_EQ(fileBytes(text(next->data.find("file_name"))), madeImage(shot));
    EXPECT_FALSE(task->expectEvent("objectWasAdded", 2s)) << "no picture more than the shots";
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
    // Each mismatch is said once.
    for (const Case& c : cases) {
        const std::string line = "The camera announced " + std::to_string(c.claim) + " bytes for image";
        const std::string err = task->errorOutput();
        const size_t first = err.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_EQ(err.find(line, first + 1), std::string::npos) << line << " more than once";
    }
}

// An image that cannot be read is given up after a few reads, said once, and not read over
// and over with its preview: the next shot still comes.
class UnreadableImageOverChain : public CaptureOverChain {
protected:
    void skippedAndTheNextShotComes(const std::string& fault);
};

// The camera will not give it: every GetObject of it refused.
TEST_F(UnreadableImageOverChain, RefusedByTheCamera) {
    skippedAndTheNextShotComes(R"({"op": "fault", "kind": "refuse", "opcode": "0x1009", "response": "0x2002", "count": 3})");
}

// Deleted on the body after it was listed (as a card formatted meanwhile): its reads and its
// delete meet no such object (before, the delete's failure kept it queued, and every image
// behind it waited for ever).
TEST_F(UnreadableImageOverChain, GoneFromTheCameraBeforeItsRead) {
    skippedAndTheNextShotComes(R"({"op": "fault", "kind": "gone", "opcode": "0x1009", "count": 1})");
}

void UnreadableImageOverChain::skippedAndTheNextShotComes(const std::string& fault) {
    ASSERT_NO_FATAL_FAILURE(startConnected());
    ASSERT_NE(control->handle(fault).find("\"ok\":true"), std::string::npos);
    dev.clearRecording();
    const size_t held = dev.objects().size();
    EXPECT_EQ(reply("doCapture").name, "ok");
    said("cannot be read from the camera (3 tries): it is skipped.");
    ASSERT_TRUE(becomes([&] { return dev.objects().size() == held; })) << "the image is still on the camera";
    // The next shot, once the first has ended (its wait for an image that never came).
    bool shot = false;
    for (int i = 0; i < 60 && !shot; ++i) {
        shot = reply("doCapture").name == "ok";
        if (!shot) std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(shot);
    auto a = task->expectEvent("objectWasAdded", 30s);
    ASSERT_TRUE(a) << task->lastError();
    ASSERT_EQ(madeCount(), 2u);
    EXPECT_TRUE(fileBytes(text(a->data.find("file_name"))) == madeImage(1));
    size_t thumbs = 0;
    for (const camsim::RecordEntry& e : dev.recording())
        if (e.fromComputer && e.bytes.size() >= 8 && e.bytes[4] == 1 && e.bytes[6] == 0x0A && e.bytes[7] == 0x10)
            ++thumbs;
    EXPECT_LE(thumbs, 4u) << "the preview of each read at most";
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
    const std::string err = task->errorOutput();
    const size_t first = err.find("it is skipped.");
    EXPECT_EQ(err.find("it is skipped.", first + 1), std::string::npos) << "said more than once";
}

// A camera that answers malformed on every open is never added, and the task says once which
// camera it is and what is wrong with it, however many passes try it again.
TEST_F(CaptureOverChain, ACameraMalformedOnEveryOpenIsNamedOnce) {
    struct Case {
        const char* what;
        const char* says;
    };
    const Case cases[] = {
        {"handleCount", "its list of objects cannot be read"},
        {"deviceInfoStrings", "its device information cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(control->handle(std::string(R"({"op": "fault", "kind": "malformed", "what": ")") + c.what + "\"}")
                      .find("\"ok\":true"),
                  std::string::npos);
        task = std::make_unique<kvhost::Tether>();
        std::string err;
        ASSERT_TRUE(task->start(options, &err)) << err;
        // Several passes of the session thread (one every 5 s without a camera).
        EXPECT_FALSE(task->expectEvent("deviceAdded", 25s)) << "a malformed camera is never added";
        const std::string line = std::string("The camera at ") + kAddress + " cannot be used: " + c.says;
        const std::string out = task->errorOutput();
        const size_t first = out.find(line);
        EXPECT_NE(first, std::string::npos) << line << " in:\n" << out;
        if (first != std::string::npos) EXPECT_EQ(out.find(line, first + 1), std::string::npos) << "said more than once";
        task->send("shutdown");
        auto status = task->expectExit(kExit);
        ASSERT_TRUE(status) << task->lastError();
        EXPECT_EQ(*status, 0);
        if (HasFailure()) std::cerr << "task stderr:\n" << out;
        task.reset();
        control->handle(R"({"op": "clearFaults"})");
    }
}

// The camera stops in the middle of a shot's transfer: the host's requests are answered while
// it is away, a second "doCapture" meanwhile says why it shoots nothing, and the transfer is
// given up after the transport's time-out (60 s for an image) from its last byte, so the image
// is read whole once the camera is back.
TEST_F(CaptureOverChain, AStalledTransferEndsWithinItsTimeOutAndTheHostIsAnsweredMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(startConnected());
    ASSERT_NE(control->handle(R"({"op": "fault", "kind": "stallData", "opcode": "0x1009", "count": 1})")
                  .find("\"ok\":true"),
              std::string::npos);
    dev.clearRecording();
    EXPECT_EQ(capture().name, "ok");
    const auto stalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(becomes([&] {
        for (const camsim::RecordEntry& e : dev.recording())
            if (e.fromComputer && e.bytes.size() >= 8 && e.bytes[4] == 1 && e.bytes[6] == 0x09 && e.bytes[7] == 0x10)
                return true;
        return false;
    })) << "no GetObject";
    for (const char* name : {"listDevices", "getCameraSettings", "getCaptureInfo"}) {
        auto r = task->expectReply(task->send(name), 10s);
        EXPECT_TRUE(r) << name << " is answered while the camera is away: " << task->lastError();
    }
    // The shot still waits for its image.
    auto second = task->expectReply(task->send("doCapture"), 10s);
    ASSERT_TRUE(second) << "doCapture is answered while the camera is away: " << task->lastError();
    EXPECT_EQ(text(second->data.find("error_description")), "a shot is running; it is cancelled where the camera can");
    // Back within the image's time-out, a reconnection and a read.
    auto a = task->expectEvent("objectWasAdded", 100s);
    ASSERT_TRUE(a) << task->lastError();
    EXPECT_LT(std::chrono::steady_clock::now() - stalled, 100s);
    EXPECT_EQ(fileBytes(text(a->data.find("file_name"))), madeImage(0));
    EXPECT_EQ(madeCount(), 1u);
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}

// Bulb: the first "doCapture" opens the exposure, the second shuts it and brings the image;
// the priority the service found is back afterwards.
TEST_F(CaptureOverChain, TwoCapturesOpenAndShutABulbExposure) {
    ASSERT_NO_FATAL_FAILURE(startConnected());
    ASSERT_NO_FATAL_FAILURE(setBulb());
    const int64_t priorityBefore = dev.property(kPriority)->curInt;
    dev.clearRecording();
    EXPECT_EQ(capture().name, "ok");
    ASSERT_TRUE(bulbBecomes(true)) << "no bulb start";
    EXPECT_EQ(madeImage(0).rfind("<no image", 0), 0u) << "an image before the exposure ended";
    EXPECT_EQ(capture().name, "ok");
    ASSERT_TRUE(bulbBecomes(false)) << "no bulb end";
    const Value a = added();
    EXPECT_EQ(fileBytes(text(a.find("file_name"))), madeImage(0));
    // The end thread puts the priority back after the exposure.
    EXPECT_TRUE(becomes([&] { return dev.property(kPriority)->curInt == priorityBefore; }));
    const auto writes = pressesAndPriorities();
    // The priority leaves the camera for the exposure and comes back after its end.
    const auto away = std::find(writes.begin(), writes.end(), std::make_pair(kPriority, 3 - priorityBefore));
    const auto start = std::find(away, writes.end(), std::make_pair(kCaptureFunction, kBulbStart));
    const auto end = std::find(start, writes.end(), std::make_pair(kCaptureFunction, kBulbEnd));
    const auto back = std::find(end, writes.end(), std::make_pair(kPriority, priorityBefore));
    EXPECT_NE(away, writes.end()) << "the priority was not switched";
    EXPECT_NE(start, writes.end()) << "no bulb start after the switch";
    EXPECT_NE(end, writes.end()) << "no bulb end after the start";
    EXPECT_NE(back, writes.end()) << "the priority did not come back after the end";

    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
}

// "shutdown" in the middle of a bulb exposure shuts it (the image is made) before the
// priority goes back to the camera.
TEST_F(CaptureOverChain, ShutdownDuringABulbEndsItBeforeThePriorityGoesBack) {
    ASSERT_NO_FATAL_FAILURE(startConnected());
    ASSERT_NO_FATAL_FAILURE(setBulb());
    EXPECT_EQ(capture().name, "ok");
    ASSERT_TRUE(bulbBecomes(true)) << "no bulb start";
    ASSERT_NE(dev.property(kPriority)->curInt, 1) << "the exposure runs with the computer's priority";
    dev.clearRecording();
    task->send("shutdown");
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(dev.bulbActive());
    EXPECT_EQ(madeImage(0).rfind("<no image", 0), std::string::npos) << "the exposure was not ended";
    const auto writes = pressesAndPriorities();
    const auto end = std::find(writes.begin(), writes.end(), std::make_pair(kCaptureFunction, kBulbEnd));
    const auto back = std::find(end, writes.end(), std::make_pair(kPriority, int64_t{1}));
    EXPECT_NE(end, writes.end()) << "no bulb end";
    EXPECT_NE(back, writes.end()) << "the priority did not go back after the end";
    EXPECT_EQ(dev.property(kPriority)->curInt, 1);
}

// "shutdown" sent in one write with the downloads of several large images waits for them:
// each download was queued (answered "ok") before the shutdown, and every completion comes
// before the exit, each file whole. Whether the shutdown still finds one in the queue is the
// download thread's race, which the road cannot hold: the parked shutdown itself is shown by
// ServiceTest.ShutdownIsParkedUntilTheDownloadQueueDrains, whose clock holds the thread.
TEST_F(CaptureOverChain, ShutdownWaitsForQueuedDownloads) {
    camsim::Behaviour b = dev.behaviour();
    b.imageWidth = 4000;
    b.imageHeight = 3000;
    dev.setBehaviour(b);
    ASSERT_NO_FATAL_FAILURE(startConnected());
    std::vector<Value> shots;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(capture().name, "ok");
        shots.push_back(added());
    }
    std::vector<Message> burst;
    for (const Value& s : shots)
        burst.push_back({1000 + uint32_t(burst.size()), "startDownload", id(number(s.find("capture_id")))});
    burst.push_back({2000, "shutdown", Value::nil()});
    ASSERT_TRUE(task->peer().sendTogether(burst));
    for (size_t i = 0; i < shots.size(); ++i) {
        auto done = task->expectEvent("fileDownloadComplete", 20s);
        ASSERT_TRUE(done) << "download " << i << ": " << task->lastError();
        EXPECT_EQ(number(done->data.find("capture_id")), number(shots[i].find("capture_id")));
        EXPECT_EQ(text(done->data.find("file_path")), text(shots[i].find("file_name")));
        EXPECT_EQ(fileBytes(text(shots[i].find("file_name"))), madeImage(i));
    }
    auto status = task->expectExit(kExit);
    ASSERT_TRUE(status) << task->lastError();
    EXPECT_EQ(*status, 0);
    // Each was answered, in request order.
    std::vector<uint32_t> queued;
    for (const Message& m : task->skipped())
        if (m.name == "ok" && m.id >= 1000 && m.id < 2000) queued.push_back(m.id);
    EXPECT_EQ(queued, (std::vector<uint32_t>{1000, 1001, 1002}));
}

}  // namespace
