// Face frames as one raw property both ways, the crop mode and crop-area frame, and the focus
// distance of a focus-motor position.
#include "view_fixture.h"

using namespace viewtest;

namespace {
// Puts raw bytes, numbers and texts into the simulated camera and checks what the exports make of
// them, well formed or not. Face writes one face as numbers with a comma after each, so Face(100)
// runs from 100 to 113, and StringList packs such texts behind a count. The first test reads these
// frames, then writes one and checks its bytes. The second covers crop mode and crop area, then
// closes the camera, because the distance lookup that follows works without a handle.
std::string Face(int base, int fields = 14) {
    std::string s;
    for (int i = 0; i < fields; ++i) s += std::to_string(base + i) + ",";
    return s;
}
}  // namespace

TEST(ViewFaceCrop, FaceFramesReadAndWritten) {
    Camera cam("127.0.14.8");
    cam.Start();
    if (HasFatalFailure()) return;  // no camera
    auto get = cam.Fn<long (*)(char**, long*, int64_t*)>("SDK_GetDetectedFaceFrame");
    auto set = cam.Fn<long (*)(char**, int64_t*)>("SDK_SetDetectedFaceFrame");
    struct Case {
        const char* what;
        std::vector<uint8_t> raw;
        long room;
        long result, count;
        int filled;  // records expected from the front (fields base 100 * (i + 1))
    };
    auto cut = StringList({Face(100), Face(200)});
    // Each string takes 1 + 57 * 2 = 115 bytes, the whole list 232. One byte less leaves the
    // second string shorter than its length byte says, and the reader has to drop it whole.
    cut.resize(cut.size() - 1);
    // Room 0 still reports the count. A count of 9 over one string gives 1, while a face with
    // thirteen fields fails the call but leaves the count at 2.
    const Case cases[] = {
        {"no face", StringList({}), 4, 0, 0, 0},
        {"two faces", StringList({Face(100), Face(200)}), 4, 0, 2, 2},
        {"count query", StringList({Face(100), Face(200)}), 0, 0, 2, 0},
        {"room for one", StringList({Face(100), Face(200)}), 1, 0, 1, 1},
        {"count beyond the bytes", StringList({Face(100)}, 9), 4, 0, 1, 1},
        {"second string cut", cut, 4, 0, 1, 1},
        {"thirteen fields", StringList({Face(100), Face(200, 13)}), 4, -1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cam.dev.setPropertyRaw(0xD18A, c.raw, false);
        int64_t recs[4][14];
        // The fields used here start at 100, so a leftover -9 marks a slot the export did not
        // write.
        for (auto& r : recs)
            for (auto& f : r) f = -9;
        long n = c.room;
        cam.Forget();
        EXPECT_EQ(get(cam.h, &n, &recs[0][0]), c.result);
        auto ops = cam.Traffic();
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].code, kGetValue);
        EXPECT_EQ(ops[0].prop, 0xD18Au);
        EXPECT_EQ(n, c.count);
        for (int i = 0; i < c.filled; ++i)
            for (int f = 0; f < 14; ++f) EXPECT_EQ(recs[i][f], 100 * (i + 1) + f) << i << " " << f;
        // filled is also the index of the first record that must be untouched. The failing case is
        // left out, since its second record is partly written.
        if (c.result == 0) EXPECT_EQ(recs[c.filled][0], -9);  // nothing past the records delivered
    }
    // The thirteen-field face keeps the fields it had.
    {
        cam.dev.setPropertyRaw(0xD18A, StringList({Face(100), Face(200, 13)}), false);
        int64_t recs[2][14];
        long n = 2;
        EXPECT_EQ(get(cam.h, &n, &recs[0][0]), -1);
        EXPECT_EQ(cam.LastError(), std::make_pair(0x2166L, 0x1002L));
        // The array was not initialised, so the 0 in the missing fourteenth field has to come from
        // the export; 212 is the last field the text did have.
        EXPECT_EQ(recs[1][12], 212);
        EXPECT_EQ(recs[1][13], 0);
    }
    long n = 1;
    EXPECT_EQ(get(cam.h, &n, nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2166L, 0x1002L));

    int64_t rec[14];
    for (int i = 0; i < 14; ++i) rec[i] = i + 1;
    cam.Forget();
    ASSERT_EQ(set(cam.h, rec), 0);
    auto ops = cam.Traffic();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].code, kSetValue);
    EXPECT_EQ(ops[0].prop, 0xD18Au);
    ASSERT_EQ(ops[0].data.size(), 8178u);
    EXPECT_EQ(ops[0].data[0], 1);
    EXPECT_EQ(ops[0].data[1], 0);
    // The text has 33 characters, nine numbers of two and five of three with their commas, and the
    // terminator makes 34. The string fills 1 + 34 * 2 = 69 bytes after the two count bytes, so
    // the zero padding starts at 71.
    EXPECT_EQ(ops[0].data[2], 34);
    std::vector<uint8_t> str(ops[0].data.begin() + 2, ops[0].data.begin() + 2 + 69);
    EXPECT_EQ(str, PtpString("1,2,3,4,5,6,7,8,9,10,11,12,13,14,"));
    EXPECT_TRUE(std::all_of(ops[0].data.begin() + 71, ops[0].data.end(), [](uint8_t b) { return b == 0; }));
    // A negative field goes out with its sign and comes back with it.
    rec[2] = -40;
    ASSERT_EQ(set(cam.h, rec), 0);
    int64_t back[14] = {};
    n = 1;
    ASSERT_EQ(get(cam.h, &n, back), 0);
    EXPECT_EQ(back[2], -40);
    EXPECT_EQ(back[13], 14);
    EXPECT_EQ(set(cam.h, nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2167L, 0x1002L));
}

TEST(ViewFaceCrop, CropModeAreaAndFocusDistance) {
    Camera cam("127.0.14.9");
    cam.Start([](camsim::Device& d) {
        camsim::Property p;
        p.code = 0xD16F;
        p.type = camsim::ptp::UINT16;
        d.addProperty(p);
    });
    if (HasFatalFailure()) return;  // no camera
    auto getCrop = cam.Fn<long (*)(char**, long*, long*)>("SDK_GetCropMode");
    struct CropCase {
        int64_t camera;
        long result, mode, status;
    };
    // 0 to 2 come back as both mode and status. For 0x8000 and 0x8001 the mode is 0x8001 and the
    // low bit becomes the status. 3 fails after the mode was stored, so status keeps its preset
    // -5.
    const CropCase crops[] = {{0, 0, 0, 0},           {1, 0, 1, 1},          {2, 0, 2, 2},
                              {0x8000, 0, 0x8001, 0}, {0x8001, 0, 0x8001, 1}, {3, -1, 3, -5}};
    for (const CropCase& c : crops) {
        SCOPED_TRACE(c.camera);
        cam.dev.setPropertyInt(0xD16F, c.camera, false);
        long mode = -5, status = -5;
        EXPECT_EQ(getCrop(cam.h, &mode, &status), c.result);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(status, c.status);
        if (c.result) EXPECT_EQ(cam.LastError(), std::make_pair(0x2268L, 0x1002L));
    }
    long mode = 0;
    cam.Forget();
    EXPECT_EQ(getCrop(cam.h, &mode, nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2268L, 0x1002L));
    EXPECT_TRUE(cam.Traffic().empty());

    auto area = cam.Fn<long (*)(char**, int64_t*)>("SDK_GetCropAreaFrameInfo");
    int64_t info[8] = {};
    ASSERT_EQ(area(cam.h, info), 0);  // the description's own text
    EXPECT_EQ(info[2], 8256);
    EXPECT_EQ(info[3], 5504);
    cam.dev.setPropertyText(0xD17E, "1,-2,3,4,5,6,7,8", false);
    ASSERT_EQ(area(cam.h, info), 0);
    EXPECT_EQ(info[1], -2);
    EXPECT_EQ(info[7], 8);
    cam.dev.setPropertyText(0xD17E, "9,9,9,9,9,9,9", false);
    EXPECT_EQ(area(cam.h, info), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2269L, 0x1002L));
    // Seven fields fail the call after being stored; info[7] still holds the 8 of the previous
    // text, unlike the face frame, where a missing field becomes 0.
    EXPECT_EQ(info[6], 9);
    EXPECT_EQ(info[7], 8);
    EXPECT_EQ(area(cam.h, nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2269L, 0x1002L));

    // Focus distance: no camera is needed, only a started SDK.
    auto dist = cam.Fn<long (*)(int, int, int*, int*)>("SDK_FocusPosToDistance");
    auto errors = cam.Fn<long (*)(char**, long*, long*)>("SDK_GetErrorNumber");
    ASSERT_EQ(cam.Fn<long (*)(char**)>("SDK_Close")(cam.h), 0);
    // Stop closes a non-null handle, so clearing it here prevents a second close.
    cam.h = nullptr;
    struct DistCase {
        int pulse, zoom;
        long result;
        int num, den;
    };
    // The distance is num / den, so pulse 1 at zoom 1 gives 100000 / 10. A pulse without a
    // distance succeeds with 1 and 0, as 5 does at zoom 54. A pulse past the table, such as 257 at
    // zoom 1, or a zoom of 0 or 55 fails.
    const DistCase dists[] = {
        {0, 5, 0, 1, 0},       {1, 1, 0, 100000, 10},  {2, 1, 0, 50000, 10},   {8, 1, 0, 12100, 10},
        {15, 1, 0, 5800, 10},  {16, 1, 0, 5900, 10},   {254, 1, 0, 106, 10},   {255, 1, 0, 102, 10},
        {256, 1, 0, 100, 10},  {1, 3, 0, 91100, 10},   {3, 3, 0, 37000, 10},   {86, 3, 0, 1000, 10},
        {3, 27, 0, 1, 0},      {1, 27, 0, 1, 0},       {4, 27, 0, 122000, 10}, {6, 27, 0, 109000, 10},
        {200, 27, 0, 3000, 10}, {5, 54, 0, 1, 0},      {6, 54, 0, 156000, 10}, {7, 54, 0, 155667, 10},
        {8, 54, 0, 155333, 10}, {1170, 54, 0, 9000, 10}, {257, 1, -1, 0, 0},   {87, 3, -1, 0, 0},
        {1, 55, -1, 0, 0},     {1, 0, -1, 0, 0},       {-1, 1, -1, 0, 0},
    };
    for (const DistCase& c : dists) {
        SCOPED_TRACE(std::to_string(c.pulse) + " at zoom " + std::to_string(c.zoom));
        int num = 0, den = 0;
        EXPECT_EQ(dist(c.pulse, c.zoom, &num, &den), c.result);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
        if (c.result) {
            long api = 0, code = 0;
            errors(nullptr, &api, &code);
            EXPECT_EQ(api, 0x4110);
            EXPECT_EQ(code, 0x1002);
        }
    }
    int num = 0;
    EXPECT_EQ(dist(1, 1, &num, nullptr), -1);
    // Every table falls from its first distance to its last and holds no distance past the
    // largest pulse; zeros only lead.
    for (int zoom = 1; zoom <= 54; ++zoom) {
        SCOPED_TRACE(zoom);
        int den = 0, first = 0, last = 0, maxPulse = 0;
        // Only a refusal ends the loop, so maxPulse becomes the last pulse the table accepts, 256
        // at zoom 1.
        for (int p = 1; dist(p, zoom, &num, &den) == 0; ++p) {
            maxPulse = p;
            if (den == 0) {
                EXPECT_EQ(first, 0) << "a zero after a distance at pulse " << p;
                continue;
            }
            if (!first) first = num;
            last = num;
        }
        EXPECT_GT(maxPulse, 80);
        // Only the ends are compared, since a step may rise: zoom 1 gives 5800 at pulse 15 and
        // 5900 at 16. Comparing num alone relies on a shared denominator, 10 in the cases above.
        EXPECT_GT(first, last);
    }
}
