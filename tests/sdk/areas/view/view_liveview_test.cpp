// Live view against the simulator: started, frames reported and fetched like images, stopped
// with the leading frames dropped; and the live-view settings with their conversions.
#include <atomic>
#include <chrono>
#include <thread>

#include "view_fixture.h"

using namespace viewtest;
using camsim::ptp::INT16;
using camsim::ptp::UINT16;

namespace {
// Runs live view from start to stop and then checks the conversion of each setting between the
// caller's numbers and the camera's. In the first test the library reports events to Count, which
// raises two counters shared with the test; the test waits on them, then describes and reads the
// image at the front of the queue. The order matters there: frames, a still and another frame must
// queue up in that sequence before the stop. The second test works from tables of single calls and
// needs no callback.
std::atomic<int> g_frames{0};
std::atomic<int> g_stills{0};
// Event 3 stands for a live-view frame and event 1 for a still image. The counters are atomic
// because the callback may run while the test thread reads them, and they are not reset, so most
// waits compare with a count taken shortly before.
long Count(char**, long event, unsigned long) {
    if (event == 3) ++g_frames;
    if (event == 1) ++g_stills;
    return 0;
}

// Waits for a condition the poll brings about; generous, the machine may be loaded.
template <class F>
bool WaitFor(F&& f) {
    // 3000 rounds of 10 ms give up after about 30 seconds. The condition is tested before the
    // first sleep, so one that already holds costs no time.
    for (int i = 0; i < 3000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

#pragma pack(push, 1)
// The library fills this record through a bare pointer, so field order and widths must match its
// own. The name takes 32 bytes and the seven numbers 56, together the 88 asserted below.
struct ImageInfo {
    char fileName[32];
    int64_t format, dataSize, pixelHeight, pixelWidth, bitDepth, previewSize, objectHandle;
};
#pragma pack(pop)
static_assert(sizeof(ImageInfo) == 88);
}  // namespace

TEST(ViewLiveView, StartFramesStop) {
    Camera cam("127.0.14.10");
    cam.callback = &Count;
    cam.Start();
    if (HasFatalFailure()) return;  // no camera
    auto start = cam.Fn<long (*)(char**)>("SDK_StartLiveView");
    auto stop = cam.Fn<long (*)(char**)>("SDK_StopLiveView");
    auto info = cam.Fn<long (*)(char**, long, ImageInfo*)>("SDK_ReadImageInfo");
    auto read = cam.Fn<long (*)(char**, void*, long)>("SDK_ReadImage");

    cam.Forget();
    ASSERT_EQ(start(cam.h), 0);
    auto ops = cam.Traffic();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0].code, 0x101C);  // InitiateOpenCapture
    EXPECT_TRUE(cam.dev.liveView());

    // Frames flow: each reported, described as a live-view frame, read and gone from the camera.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitFor([&] { return g_frames.load() > i; }));
        ImageInfo ii{};
        ASSERT_EQ(info(cam.h, 0, &ii), 0);
        EXPECT_EQ(ii.format, 4);
        EXPECT_NE(ii.objectHandle & 0x80000000u, 0);
        EXPECT_EQ(ii.pixelWidth, 640);  // the ZRM9A's live-view size 2
        // The description comes first because it gives the size of the buffer for the read.
        std::vector<uint8_t> buf(static_cast<size_t>(ii.dataSize));
        ASSERT_EQ(read(cam.h, buf.data(), static_cast<long>(buf.size())), 0);
        ASSERT_GE(buf.size(), 4u);
        // 0xFF 0xD8 is the marker a JPEG stream begins with.
        EXPECT_EQ(buf[0], 0xFF);
        EXPECT_EQ(buf[1], 0xD8);
    }

    // Queue frames, then a still image, then one more frame; the stop drops only the frames in
    // front of the still image.
    const int before = g_frames.load();
    // These two frames are left unread on purpose: they are the ones that must stand in front of
    // the still.
    ASSERT_TRUE(WaitFor([&] { return g_frames.load() >= before + 2; }));
    camsim::Object still;
    still.name = "KV000001.JPG";
    still.width = 320;
    still.height = 240;
    // The fill byte 0xAB differs from the first byte of a frame, so the read after the stop shows
    // which image came out.
    still.data = std::vector<uint8_t>(64, 0xAB);
    const uint32_t stillHandle = cam.dev.addObject(still);
    // Waiting for the still's own event fixes its place in the queue before another frame is
    // awaited.
    ASSERT_TRUE(WaitFor([&] { return g_stills.load() > 0; }));
    // The behaviour is fetched, changed and set back as a whole, so its other settings keep their
    // values.
    auto b = cam.dev.behaviour();
    b.liveViewPending = 3;
    cam.dev.setBehaviour(b);
    const int afterStill = g_frames.load();
    ASSERT_TRUE(WaitFor([&] { return g_frames.load() > afterStill; }));
    // The buffer counts shots: the frames queued around the still are none.
    auto buffer = cam.Fn<long (*)(char**, long*, long*)>("SDK_GetBufferCapacity");
    long shots = -1, free = -1;
    ASSERT_EQ(buffer(cam.h, &shots, &free), 0);
    EXPECT_EQ(shots, 1);

    cam.Forget();
    ASSERT_EQ(stop(cam.h), 0);
    ops = cam.Traffic();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0].code, 0x1018);  // TerminateOpenCapture
    EXPECT_FALSE(cam.dev.liveView());
    ImageInfo ii{};
    // Without reading anything in between, the front image is now the still: the stop removed the
    // two frames ahead of it.
    ASSERT_EQ(info(cam.h, 0, &ii), 0);
    EXPECT_EQ(static_cast<uint32_t>(ii.objectHandle), stillHandle);
    EXPECT_NE(ii.format, 4);
    std::vector<uint8_t> buf(static_cast<size_t>(ii.dataSize));
    ASSERT_EQ(read(cam.h, buf.data(), static_cast<long>(buf.size())), 0);
    EXPECT_EQ(buf[0], 0xAB);

    // A stop the camera refuses is reported; the frames in front are dropped all the same.
    ASSERT_EQ(start(cam.h), 0);
    const int again = g_frames.load();
    ASSERT_TRUE(WaitFor([&] { return g_frames.load() > again; }));
    // The refusal applies once, which is why the second stop further down succeeds.
    cam.dev.addFault({0x1018, camsim::FaultKind::Refuse, camsim::ptp::GeneralError, std::nullopt, 1});
    EXPECT_EQ(stop(cam.h), -1);
    EXPECT_EQ(cam.LastError().first, 0x3302);
    ImageInfo none{};
    // The queue may be empty by now or start with something else; both are accepted as long as no
    // frame is in front.
    if (info(cam.h, 0, &none) == 0) EXPECT_NE(none.format, 4);
    ASSERT_EQ(stop(cam.h), 0);
}

TEST(ViewLiveView, Settings) {
    Camera cam("127.0.14.11");
    cam.Start([](camsim::Device& d) {
        // One p serves all the properties, so what is set on it stays for the next: 0xD174 gets
        // the list 1, 2, 3 from 0xD173. 0xD01B is added a second time to give it a list of its
        // own.
        camsim::Property p;
        p.type = UINT16;
        for (uint16_t code : {0xD019, 0xD17A, 0xD178, 0xD01B, 0xD01A, 0xD175, 0xD01E, 0xD168}) {
            p.code = code;
            d.addProperty(p);
        }
        p.code = 0xD177;
        p.type = INT16;
        d.addProperty(p);
        p.code = 0xD173;
        p.type = UINT16;
        p.form = 2;
        p.values = {1, 2, 3};
        d.addProperty(p);
        p.code = 0xD174;
        d.addProperty(p);
        p.code = 0xD01B;
        p.values = {1, 5, 6, 7, 9, 10};
        d.addProperty(p);
    });
    if (HasFatalFailure()) return;  // no camera
    auto set = [&](const char* name, long v) { return cam.Fn<long (*)(char**, long)>(name)(cam.h, v); };
    auto get = [&](const char* name, long* v) { return cam.Fn<long (*)(char**, long*)>(name)(cam.h, v); };

    struct SetCase {
        const char* name;
        long value;
        long result;
        uint16_t prop;
        int64_t sent;  // -1: nothing sent
    };
    // The caller's numbers and the camera's differ for some settings. Colour modes 1 and 2 change
    // places. Exposure counts in thirds from 18 to 60 and is sent in thousandths: 33 / 3 = 11
    // gives 11000, and 19 / 3 gives 6333. Zoom 14 is sent as 6, while 7 stays 7.
    const SetCase sets[] = {
        {"SDK_SetLiveViewColorMode", 1, 0, 0xD019, 2},    {"SDK_SetLiveViewColorMode", 3, -1, 0xD019, -1},
        {"SDK_SetLiveViewExposure", 33, 0, 0xD177, 11000}, {"SDK_SetLiveViewExposure", 18, 0, 0xD177, 6000},
        {"SDK_SetLiveViewExposure", 19, 0, 0xD177, 6333},  {"SDK_SetLiveViewExposure", 60, 0, 0xD177, 20000},
        {"SDK_SetLiveViewExposure", 17, -1, 0xD177, -1},   {"SDK_SetLiveViewExposure", 61, -1, 0xD177, -1},
        {"SDK_SetThroughImageZoom", 14, 0, 0xD01B, 6},     {"SDK_SetThroughImageZoom", 7, 0, 0xD01B, 7},
        {"SDK_SetLiveViewBrightness", 3, 0, 0xD01A, 3},    {"SDK_SetLiveViewCondition", 2, 0, 0xD175, 2},
        {"SDK_SetLiveViewStyle", 1, 0, 0xD01E, 1},         {"SDK_SetVideoOutOnOff", 1, 0, 0xD168, 1},
        {"SDK_SetLiveViewImageQuality", 2, 0, 0xD173, 2},  {"SDK_SetLiveViewImageSize", 3, 0, 0xD174, 3},
        {"SDK_SetLiveViewWhiteBalanceMode", 0x8007, 0, 0xD178, 0x8007},
    };
    for (const SetCase& c : sets) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        cam.Forget();
        EXPECT_EQ(set(c.name, c.value), c.result);
        auto ops = cam.Traffic();
        // A value outside the table is refused before anything is sent, with the error for a bad
        // argument.
        if (c.sent < 0) {
            EXPECT_TRUE(ops.empty());
            EXPECT_EQ(cam.LastError().second, 0x1002);
            continue;
        }
        ASSERT_EQ(ops.size(), 1u);  // the live-view white balance writes no temperature
        EXPECT_EQ(ops[0].prop, c.prop);
        // Both sides are cut to 16 unsigned bits, so 0x8007 compares equal however LE16 returns
        // it.
        EXPECT_EQ(static_cast<uint16_t>(LE16(ops[0].data)), static_cast<uint16_t>(c.sent));
    }
    struct GetCase {
        const char* name;
        uint16_t prop;
        int64_t camera;
        long result, value;
    };
    // The way back: 6667 is 20 thirds rounded up, so it reads as 20, while 6500 matches no third
    // and fails. Zoom 9 becomes 15, but 8 has no other number and is passed through.
    const GetCase gets[] = {
        {"SDK_GetLiveViewColorMode", 0xD019, 1, 0, 2},   {"SDK_GetLiveViewColorMode", 0xD019, 3, -1, -5},
        {"SDK_GetLiveViewExposure", 0xD177, 6667, 0, 20}, {"SDK_GetLiveViewExposure", 0xD177, 6500, -1, -5},
        {"SDK_GetThroughImageZoom", 0xD01B, 9, 0, 15},   {"SDK_GetThroughImageZoom", 0xD01B, 8, 0, 8},
        {"SDK_GetLiveViewWhiteBalanceMode", 0xD178, 0x8007, 0, 0x8007},
        {"SDK_GetLiveViewStyle", 0xD01E, 2, 0, 2},
    };
    for (const GetCase& c : gets) {
        SCOPED_TRACE(c.name);
        cam.dev.setPropertyInt(c.prop, c.camera, false);
        long v = -5;
        cam.Forget();
        EXPECT_EQ(get(c.name, &v), c.result);
        EXPECT_EQ(v, c.value);
        // An unknown value from the camera gives 0x9100, unlike the 0x1002 of a bad argument, and
        // the output keeps its -5.
        if (c.result) EXPECT_EQ(cam.LastError().second, 0x9100);
        EXPECT_EQ(cam.Traffic().size(), 1u);  // the live-view white balance reads the mode alone
        EXPECT_EQ(get(c.name, nullptr), -1);
    }
    // Tuning: 32-bit argument and output.
    cam.dev.setPropertyInt(0xD17A, 2, false);
    // The variable must be an int. In a long starting at -1, a 32-bit write of 0 would leave the
    // upper half set and the result would not be 0.
    int tuning = -1;
    ASSERT_EQ(cam.Fn<long (*)(char**, int*)>("SDK_GetLiveViewTuning")(cam.h, &tuning), 0);
    EXPECT_EQ(tuning, 0);
    ASSERT_EQ(cam.Fn<long (*)(char**, int)>("SDK_SetLiveViewTuning")(cam.h, 1), 0);
    EXPECT_EQ(cam.Cur(0xD17A), 1);
    // Allowed zoom values come converted.
    long n = 6, zoom[6] = {};
    ASSERT_EQ(cam.Fn<long (*)(char**, long*, long*)>("SDK_CapThroughImageZoom")(cam.h, &n, zoom), 0);
    ASSERT_EQ(n, 6);
    // The camera's list 1, 5, 6, 7, 9, 10 in the caller's numbers: 5, 6, 9 and 10 become 13, 14,
    // 15 and 16, in the same order.
    const long want[6] = {1, 13, 14, 7, 15, 16};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(zoom[i], want[i]) << i;
    n = 0;
    ASSERT_EQ(cam.Fn<long (*)(char**, long*, long*)>("SDK_CapLiveViewImageSize")(cam.h, &n, nullptr), 0);
    EXPECT_EQ(n, 3);
    // Gain of the live view as text.
    ASSERT_EQ(cam.Fn<long (*)(char**, long, long)>("SDK_SetLiveViewWhiteBalanceGain")(cam.h, 300, 250), 0);
    EXPECT_EQ(cam.CurText(0xD179), "300:80:250");
    long r = 0, bl = 0;
    // Blue is one above the limit of 1023. The call fails, but both numbers have been stored by
    // then.
    cam.dev.setPropertyText(0xD179, "90:80:1024", false);
    EXPECT_EQ(cam.Fn<long (*)(char**, long*, long*)>("SDK_GetLiveViewWhiteBalanceGain")(cam.h, &r, &bl), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x3318L, 0x9100L));
    EXPECT_EQ(r, 90);
    EXPECT_EQ(bl, 1024);
}
