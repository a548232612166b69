// Captured images and previews over the fake session bundle, the image buffer's reference
// count, and the preview's debug copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "camera_over_fake.h"

namespace {

using CameraImages = CameraOverFake;
using fakekorvlr::Image;

std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

std::vector<uint8_t> held(const CCameraData& d) { return {d.GetData(), d.GetData() + d.GetSize()}; }

// A buffer that its test releases when it is done.
struct Data {
    CCameraData* d = new CCameraData;
    ~Data() { d->Release(); }
};

// A RAW and JPEG pair: the first is read, the second is the other half, and after it nothing
// waits; every field of each comes across.
TEST_F(CameraImages, ARawAndJpegPair) {
    start();
    open("ZRM9A");
    Image raw{.data = bytes(3000, 1), .raw = 1, .kind = 1, .proposedName = "00000009.RKV",
              .cardFileName = "KV000009.RKV", .cardFolderName = "100ZRM9A", .date = "2026:02:03 04:05:06",
              .frame = 1};
    Image jpeg{.data = bytes(1000, 2), .raw = 0, .kind = 2, .proposedName = "00000009.JPG",
               .cardFileName = "KV000009.JPG", .cardFolderName = "100ZRM9A", .date = "2026:02:03 04:05:06"};
    fake->PushImage(raw);
    fake->PushImage(jpeg);

    EXPECT_EQ(camera->CheckNewImage(), 0);
    for (const Image& want : {raw, jpeg}) {
        SCOPED_TRACE(want.proposedName);
        Data data;
        char name[261] = {}, card[261] = "stale", folder[261] = "stale";
        ASSERT_EQ(camera->ReadImage(data.d, name, card, folder), 0);
        EXPECT_EQ(held(*data.d), want.data);
        EXPECT_EQ(data.d->m_bRaw, want.raw);
        EXPECT_EQ(data.d->m_bPreview, 0);
        EXPECT_EQ(data.d->m_lKind, want.kind);
        EXPECT_EQ(data.d->m_bFrame, want.frame);
        EXPECT_EQ(data.d->m_strDate, want.date);
        EXPECT_STREQ(name, want.proposedName.c_str());
        EXPECT_STREQ(card, want.cardFileName.c_str());
        EXPECT_STREQ(folder, want.cardFolderName.c_str());
        EXPECT_EQ(camera->CheckNextImage(data.d->m_bRaw), want.raw ? 0 : -1);
    }
    EXPECT_EQ(camera->CheckNewImage(), -1);
}

// The other half is only one of the other kind: a second RAW is no pair, and an image the
// session deleted because its type is not transferred is -14 to both checks.
TEST_F(CameraImages, WhatTheChecksAnswer) {
    start();
    open("ZRM9A");
    fake->PushImage(Image{.data = bytes(10, 0), .raw = 1});
    EXPECT_EQ(camera->CheckNextImage(1), -1);
    EXPECT_EQ(camera->CheckNextImage(0), 0);
    EXPECT_EQ(camera->CheckNewImage(), 0);
    EXPECT_EQ(fake->ImagesWaiting(), 1u);

    fake->Reset();
    fake->PushImage(Image{.deleted = true});
    fake->PushImage(Image{.deleted = true});
    EXPECT_EQ(camera->CheckNewImage(), -14);
    EXPECT_EQ(camera->CheckNextImage(1), -14);
    EXPECT_EQ(camera->CheckNewImage(), -1);
    // The checks ask without a buffer, with a name buffer and no card buffers.
    for (const fakekorvlr::Call& c : callsOf("ReadImage")) EXPECT_EQ(c.args[1], 0);
}

// Sizes the camera reports that are not read, and reads that fail: -1 or the failure, the
// buffer's old bytes kept and nothing left allocated (LeakSanitizer).
TEST_F(CameraImages, SizesAndFailures) {
    start();
    open("ZRM9A");
    struct Case {
        const char* name;
        Image image;
        std::vector<fakekorvlr::Result> script;
        int64_t result;
        size_t transfers;  // ReadImage calls with a buffer
    } cases[] = {
        {"size 0", Image{.data = bytes(4, 0), .reportedSize = 0}, {}, -1, 0},
        {"a negative size", Image{.data = bytes(4, 0), .reportedSize = -8}, {}, -1, 0},
        {"the query fails", Image{.data = bytes(4, 0)}, {{-4, 0}}, -1, 0},
        {"the transfer fails", Image{.data = bytes(4, 0)}, {{0, 0}, {-6, 0}}, -6, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->Reset();
        fake->PushImage(c.image);
        fake->Script("ReadImage", c.script);
        Data data;
        data.d->SetData(bytes(5, 9).data(), 5, 1, 3, 0);
        data.d->m_strDate = "old";
        char name[261] = {};
        EXPECT_EQ(camera->ReadImage(data.d, name, nullptr, nullptr), c.result);
        EXPECT_EQ(held(*data.d), bytes(5, 9));
        EXPECT_EQ(data.d->m_bRaw, 1);
        EXPECT_EQ(data.d->m_lKind, 3);
        EXPECT_EQ(data.d->m_strDate, "old");
        size_t transfers = 0;
        for (const fakekorvlr::Call& r : callsOf("ReadImage")) transfers += r.args[1] != 0;
        EXPECT_EQ(transfers, c.transfers);
    }
}

// A size the camera claims beyond its bytes is no bound on the read: the image held is the
// bytes the bundle delivered.
TEST_F(CameraImages, AClaimedSizeIsNotTheSizeHeld) {
    start();
    open("ZRM9A");
    for (const int64_t claim : {int64_t(16) << 10, CKVCamera::kMaxImageSize + 1, int64_t(0xFFFFFFFF), int64_t(2)}) {
        SCOPED_TRACE(claim);
        fake->Reset();
        fake->PushImage(Image{.data = bytes(6510, 3), .reportedSize = claim});
        Data data;
        char name[261] = {};
        EXPECT_EQ(camera->ReadImage(data.d, name, nullptr, nullptr), 0);
        EXPECT_EQ(held(*data.d), bytes(6510, 3));
    }
}

// The capture date is taken within its 20 bytes, also when the bundle filled all of them.
TEST_F(CameraImages, TheDateWithinItsBytes) {
    start();
    open("ZRM9A");
    for (const std::string date : {"", "2026:02:03 04:05:06", "2026:02:03 04:05:06Z"}) {
        SCOPED_TRACE(date);
        fake->PushImage(Image{.data = bytes(3, 0), .date = date});
        Data data;
        char name[261] = {};
        ASSERT_EQ(camera->ReadImage(data.d, name, nullptr, nullptr), 0);
        EXPECT_EQ(data.d->m_strDate, date);
    }
}

// The preview: its kind from the format code, its size bounded, a failed read leaving the
// buffer as it was.
TEST_F(CameraImages, Previews) {
    start();
    open("ZRM9A");
    CKVCamera::SetDebugFolder(scratch.file("nowhere").c_str());
    const std::pair<int64_t, int64_t> kinds[] = {{769, 2},  {775, 2},  {1537, 1}, {1543, 1}, {2049, 3},
                                                 {2055, 3}, {4, 0},    {0x3801, 0}, {770, 0}};
    for (auto [format, kind] : kinds) {
        SCOPED_TRACE(format);
        fake->Reset();
        fake->PushImage(Image{.format = format, .preview = bytes(64, uint8_t(format))});
        Data data;
        data.d->SetData(bytes(2, 0).data(), 2, 1, 9, 0);
        ASSERT_EQ(camera->ReadPreview(data.d), 0);
        EXPECT_EQ(data.d->m_lKind, kind);
        EXPECT_EQ(data.d->m_bRaw, 0);
        EXPECT_EQ(data.d->m_bPreview, 0);
        EXPECT_EQ(held(*data.d), bytes(64, uint8_t(format)));
    }
    struct Case {
        const char* name;
        int64_t reportedPreviewSize;
        std::string failing;  // the call scripted to fail
        int64_t result;
        bool read;  // KLR_ReadPreview was called
    } cases[] = {
        {"size 0", 0, "", -1, false},
        {"over 1 GiB", CKVCamera::kMaxImageSize + 1, "", -1, false},
        {"a negative size", -64, "", -1, false},
        {"the information fails", fakekorvlr::kOwnLength, "KLR_ReadImageInfo", 0x2001, false},
        {"the read fails", fakekorvlr::kOwnLength, "KLR_ReadPreview", 0x2002, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->Reset();
        fake->PushImage(Image{.preview = bytes(64, 1), .reportedPreviewSize = c.reportedPreviewSize});
        if (!c.failing.empty()) fake->Script(c.failing, {{c.result, 0}});
        Data data;
        data.d->SetData(bytes(2, 0).data(), 2, 1, 9, 0);
        EXPECT_EQ(camera->ReadPreview(data.d), c.result);
        EXPECT_EQ(held(*data.d), bytes(2, 0));
        EXPECT_EQ(data.d->m_lKind, 9);
        EXPECT_EQ(callsOf("KLR_ReadPreview").size(), c.read ? 1u : 0u);
    }
}

// The debug copy goes only into a private folder of this user, through a file of its own
// renamed over "preview.jpg"; never into a linked, foreign or open folder, and never through
// a link planted at the name.
TEST_F(CameraImages, ThePreviewsDebugCopy) {
    start();
    open("ZRM9A");
    namespace fs = std::filesystem;
    const std::string target = scratch.file("target");
    fs::create_directory(target);
    chmod(target.c_str(), 0700);
    writeWhole(target + "/victim", "keep");

    struct Case {
        const char* name;
        std::function<std::string()> make;  // makes the folder, returns its path
        bool copied;
    } cases[] = {
        {"private", [&] { fs::create_directory(scratch.file("private")); chmod(scratch.file("private").c_str(), 0700);
                          return scratch.file("private"); }, true},
        {"a link planted at the name", [&] {
             const std::string f = scratch.file("planted");
             fs::create_directory(f);
             chmod(f.c_str(), 0700);
             fs::create_symlink(target + "/victim", f + "/preview.jpg");
             return f; }, true},
        {"missing", [&] { return scratch.file("missing"); }, false},
        {"a link to a private folder", [&] {
             fs::create_directory_symlink(target, scratch.file("linked"));
             return scratch.file("linked"); }, false},
        {"open to the group", [&] {
             fs::create_directory(scratch.file("group"));
             chmod(scratch.file("group").c_str(), 0770);
             return scratch.file("group"); }, false},
        {"open to everyone", [&] {
             fs::create_directory(scratch.file("open"));
             chmod(scratch.file("open").c_str(), 01777);
             return scratch.file("open"); }, false},
        {"another user's", [&] {
             fs::create_directory(scratch.file("foreign"));
             chmod(scratch.file("foreign").c_str(), 0700);
             if (chown(scratch.file("foreign").c_str(), geteuid() + 4321, getegid()) != 0) return std::string();
             return scratch.file("foreign"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = c.make();
        if (f.empty()) {
            std::printf("skipped \"%s\": only root can give a folder away\n", c.name);
            continue;
        }
        CKVCamera::SetDebugFolder(f.c_str());
        fake->Reset();
        fake->PushImage(Image{.preview = bytes(100, 3)});
        Data data;
        ASSERT_EQ(camera->ReadPreview(data.d), 0);
        std::error_code ec;
        const fs::path copy = fs::path(f) / "preview.jpg";
        struct stat st {};
        const bool regular = lstat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        EXPECT_EQ(regular, c.copied);
        if (c.copied) {
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            const std::string written = readWhole(copy);
            EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), bytes(100, 3));
            size_t entries = 0;
            for (auto it = fs::directory_iterator(f, ec); it != fs::directory_iterator(); ++it) ++entries;
            EXPECT_EQ(entries, 1u);  // no temporary file left
        }
        EXPECT_EQ(readWhole(target + "/victim"), "keep");
        size_t inTarget = 0;
        for (auto it = fs::directory_iterator(target, ec); it != fs::directory_iterator(); ++it) ++inTarget;
        EXPECT_EQ(inTarget, 1u);
    }
}

// The reference count: two AddRef and three Release delete the object exactly once
// (AddressSanitizer sees a double delete or a leak).
TEST(CameraData, ReferenceCount) {
    CCameraData* d = new CCameraData;
    d->SetData(bytes(16, 0).data(), 16, 0, 0, 0);
    EXPECT_EQ(d->AddRef(), 2);
    EXPECT_EQ(d->AddRef(), 3);
    EXPECT_EQ(d->Release(), 2);
    EXPECT_EQ(d->Release(), 1);
    EXPECT_EQ(d->Release(), 0);
}

// SetData copies unless it adopts, always clears the preview flag, and takes its own bytes
// without losing them; ClearData empties the buffer.
TEST(CameraData, SetAndClear) {
    Data data;
    CCameraData& d = *data.d;
    std::vector<uint8_t> caller = bytes(8, 4);
    d.m_bPreview = 1;
    d.SetData(caller.data(), caller.size(), 1, 2, 0);
    caller.assign(8, 0);
    EXPECT_EQ(held(d), bytes(8, 4));
    EXPECT_EQ(d.m_bPreview, 0);
    EXPECT_EQ(d.m_bRaw, 1);
    EXPECT_EQ(d.m_lKind, 2);

    d.SetData(d.GetData(), d.GetSize(), 0, 1, 0);  // its own bytes, copied
    EXPECT_EQ(held(d), bytes(8, 4));
    d.SetData(d.GetData(), d.GetSize(), 0, 1, 1);  // its own bytes, adopted
    EXPECT_EQ(held(d), bytes(8, 4));

    auto* adopted = new uint8_t[3]{1, 2, 3};
    d.SetData(adopted, 3, 0, 0, 1);
    EXPECT_EQ(d.GetData(), adopted);

    d.m_bPreview = 1;
    d.ClearData();
    EXPECT_EQ(d.GetData(), nullptr);
    EXPECT_EQ(d.GetSize(), 0u);
    EXPECT_EQ(d.m_bRaw + d.m_bPreview, 0);
    EXPECT_EQ(d.m_lKind, 0);
}

}  // namespace
