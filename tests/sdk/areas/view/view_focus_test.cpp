// Focus against the simulator: focus area as text and its allowed range, the movie focus area,
// the focus-position range record, and the focus limiter's positions, indicator and range list.
#include "view_fixture.h"

using namespace viewtest;
using camsim::ptp::INT16;
using camsim::ptp::UINT16;

// Drives the library's focus calls through function pointers and checks both ends: what the caller
// gets back and what the simulated camera holds or was sent. The recurring pattern is to prepare
// the camera's properties, clear the recorded operations with Forget, make one call and compare
// its result, last error and traffic. Focus areas and limiter positions travel as comma-separated
// text, the movie area as three integers. The first test takes one camera through all its steps,
// so later checks lean on values left by earlier ones; the second feeds raw list bytes from a
// table of cases.
TEST(ViewFocus, AreaPositionAndLimiter) {
    Camera cam("127.0.14.6");
    cam.Start([](camsim::Device& d) {
        // p is built anew in each pass, so the form and the two range strings given to 0xD372 do
        // not carry over to the codes after it.
        for (uint16_t code : {0xD395, 0xD347, 0xD372, 0xD373, 0xD374}) {
            camsim::Property p;
            p.code = code;
            p.type = camsim::ptp::STR;
            if (code == 0xD372) {  // the allowed range as its two ends
                p.form = 2;
                p.textValues = {"0,0,1", "100,80,5"};
            }
            p.curText = "0,0,1";
            d.addProperty(p);
        }
        camsim::Property pos;
        pos.code = 0xD171;
        pos.type = INT16;
        pos.form = 1;
        pos.min = -50;
        pos.max = 300;
        d.addProperty(pos);
    });
    // A fatal assertion in a called function ends just that function, so the test has to ask for
    // the failure and leave by itself.
    if (HasFatalFailure()) return;  // no camera

    // Focus area: three numbers as text on the property of the direction.
    auto setArea = cam.Fn<long (*)(char**, long, int64_t*)>("SDK_SetFocusArea");
    // The function is named by a string, so the compiler checks calls against the type written
    // here and not against the library. Type and name have to be kept in step by hand.
    auto getArea = cam.Fn<long (*)(char**, long, int64_t*)>("SDK_GetFocusArea");
    auto capArea = cam.Fn<long (*)(char**, long, int64_t*, int64_t*)>("SDK_CapFocusArea");
    int64_t area[3] = {12, 34, 5};
    cam.Forget();
    ASSERT_EQ(setArea(cam.h, 1, area), 0);
    auto ops = cam.Traffic();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].prop, 0xD347u);
    EXPECT_EQ(TextOf(ops[0].data), "12,34,5");
    // The other two numbers stay from the first call, so the text must become "-3,34,5": the sign
    // survives, and direction 0 goes to a different property than direction 1.
    area[0] = -3;
    ASSERT_EQ(setArea(cam.h, 0, area), 0);
    EXPECT_EQ(cam.CurText(0xD395), "-3,34,5");
    EXPECT_EQ(setArea(cam.h, 1, nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2205L, 0x1002L));
    struct ReadCase {
        const char* text;
        long result;
        int64_t x, y, size;
    };
    // A fourth field is ignored, so "12,34,5,9" reads as 12, 34, 5. With a field missing the read
    // fails and all three cells are zeroed, even those that could be read; the cells start at 7 so
    // that the zeros prove a write.
    const ReadCase reads[] = {{"12,34,5,9", 0, 12, 34, 5}, {"-1,2,300", 0, -1, 2, 300}, {"12,34", -1, 0, 0, 0}};
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.text);
        cam.dev.setPropertyText(0xD374, c.text, false);
        int64_t got[3] = {7, 7, 7};
        EXPECT_EQ(getArea(cam.h, 4, got), c.result);
        EXPECT_EQ(got[0], c.x);
        EXPECT_EQ(got[1], c.y);
        EXPECT_EQ(got[2], c.size);
    }
    EXPECT_EQ(getArea(cam.h, 5, area), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2206L, 0x1002L));
    int64_t mn[3] = {}, mx[3] = {};
    ASSERT_EQ(capArea(cam.h, 2, mn, mx), 0);
    EXPECT_EQ(mn[0], 0);
    EXPECT_EQ(mn[2], 1);
    EXPECT_EQ(mx[0], 100);
    EXPECT_EQ(mx[1], 80);
    EXPECT_EQ(mx[2], 5);
    cam.Forget();
    EXPECT_EQ(capArea(cam.h, 9, mn, nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2235L, 0x1002L));
    EXPECT_TRUE(cam.Traffic().empty());

    // Movie focus area: three properties, direction 1 only, stopping at the first failure.
    auto setMovie = cam.Fn<long (*)(char**, long, int64_t*)>("SDK_SetMovieFocusArea");
    auto getMovie = cam.Fn<long (*)(char**, long, int64_t*)>("SDK_GetMovieFocusArea");
    cam.Int(0xD22A, INT16, 0);
    cam.Int(0xD22B, INT16, 0);
    cam.Int(0xD22C, UINT16, 0);
    int64_t movie[3] = {-4, 9, 30};
    EXPECT_EQ(setMovie(cam.h, 2, movie), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2214L, 0x1002L));
    ASSERT_EQ(setMovie(cam.h, 1, movie), 0);
    int64_t back[3] = {};
    ASSERT_EQ(getMovie(cam.h, 1, back), 0);
    EXPECT_EQ(back[0], -4);
    EXPECT_EQ(back[1], 9);
    EXPECT_EQ(back[2], 30);
    // The copy keeps the value 9 from the write above and differs in being read-only. Adding it
    // under the same code replaces the writable property.
    camsim::Property ro = *cam.dev.property(0xD22B);
    ro.writable = false;
    cam.dev.addProperty(ro);
    // With the second property refusing, 1 reaches 0xD22A, 2 is sent and refused, and 3 is never
    // sent, so 0xD22C keeps 30. The first write is not undone.
    int64_t next[3] = {1, 2, 3};
    cam.Forget();
    EXPECT_EQ(setMovie(cam.h, 1, next), -1);
    EXPECT_EQ(cam.Cur(0xD22A), 1);
    EXPECT_EQ(cam.Cur(0xD22C), 30);
    ops = cam.Traffic();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[1].prop, 0xD22Bu);

    // Focus-position range record.
    auto capPos = cam.Fn<long (*)(char**, long*, int64_t*)>("SDK_CapFocusPos");
    int64_t rec[8];
    // Eight 64-bit cells make the 64 bytes of the record. Filling them with -1 shows that the
    // zeros expected at indices 4 and 7 were written by the call.
    std::fill(std::begin(rec), std::end(rec), -1);
    long size = 64;
    ASSERT_EQ(capPos(cam.h, &size, rec), 0);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(rec[0], 64);
    EXPECT_EQ(rec[1], 0x10000);
    EXPECT_EQ(rec[2], -50);
    EXPECT_EQ(rec[3], 300);
    EXPECT_EQ(rec[4], 0);
    EXPECT_EQ(rec[7], 0);
    // The size goes in as the caller's room and comes out as the size needed: 8 is too small, so
    // the call fails but still reports 64.
    size = 8;
    EXPECT_EQ(capPos(cam.h, &size, rec), -1);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2259L, 0x1002L));

    // Focus limiter positions written as text, the indicator read from text.
    auto setLimPos = cam.Fn<long (*)(char**, long, long)>("SDK_SetFocusLimiterPos");
    auto getInd = cam.Fn<long (*)(char**, int64_t*)>("SDK_GetFocusLimiterIndicator");
    auto capLimPos = cam.Fn<long (*)(char**, long*, long*, long*, long*)>("SDK_CapFocusLimiterPos");
    ASSERT_EQ(setLimPos(cam.h, 120, 1), 0);
    EXPECT_EQ(cam.CurText(0xD225), "120,1,");
    cam.dev.setPropertyText(0xD226, "5,1,9,-2,8,3", false);
    int64_t ind[6] = {};
    ASSERT_EQ(getInd(cam.h, ind), 0);
    EXPECT_EQ(ind[3], -2);
    EXPECT_EQ(ind[5], 3);
    // Five of the six fields: the call fails, yet the cells it could read are already overwritten.
    // Index 4 becomes 7 while index 5 keeps the 3 of the read before. The focus area read above
    // clears its cells instead.
    cam.dev.setPropertyText(0xD226, "6,2,10,4,7", false);
    EXPECT_EQ(getInd(cam.h, ind), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x226BL, 0x1002L));
    EXPECT_EQ(ind[4], 7);
    EXPECT_EQ(ind[5], 3);
    EXPECT_EQ(getInd(cam.h, nullptr), -1);

    camsim::Property lim;
    lim.code = 0xD225;
    lim.type = camsim::ptp::STR;
    lim.form = 2;
    // Each string is one position and its mode. Mode 1 occurs twice and is still counted twice, so
    // both counts are 3.
    lim.textValues = {"10,1", "20,2", "30,1"};
    cam.dev.addProperty(lim);
    long posNum = 0, modeNum = 0;
    ASSERT_EQ(capLimPos(cam.h, &posNum, &modeNum, nullptr, nullptr), 0);
    EXPECT_EQ(posNum, 3);
    EXPECT_EQ(modeNum, 3);
    long positions[2] = {}, modes[2] = {};
    // The counts now carry the room in and the number delivered out. The third pair is left off
    // without an error.
    posNum = modeNum = 2;  // room for two
    ASSERT_EQ(capLimPos(cam.h, &posNum, &modeNum, positions, modes), 0);
    EXPECT_EQ(posNum, 2);
    EXPECT_EQ(positions[1], 20);
    EXPECT_EQ(modes[1], 2);
    // The trailing 1 makes the camera refuse a single description request. The counts start at -5
    // to show that a failed query leaves them alone.
    cam.dev.addFault({kGetDesc, camsim::FaultKind::Refuse, camsim::ptp::GeneralError, std::nullopt, 1});
    posNum = modeNum = -5;
    EXPECT_EQ(capLimPos(cam.h, &posNum, &modeNum, nullptr, nullptr), -1);
    EXPECT_EQ(posNum, -5);
}

// The range list comes as a raw count and strings; the parser stays within the bytes received
// and the caller's room.
TEST(ViewFocus, LimiterRangeRawLayout) {
    Camera cam("127.0.14.7");
    cam.Start();
    if (HasFatalFailure()) return;  // no camera
    auto range = cam.Fn<long (*)(char**, long*, int64_t*)>("SDK_GetFocusLimiterRange");
    // Room and count are in pairs while entries lists single numbers, so a room of 4 fills the
    // eight cells of the buffer below. A case may list at most seven numbers, because the cell
    // after the last one is inspected too.
    struct Case {
        const char* what;
        std::vector<uint8_t> raw;
        long room;  // -1: a count query
        long result, count;
        std::vector<int64_t> entries;
    };
    auto truncated = StringList({"1,2", "3,4"}, 2);
    // Three bytes less cuts into "3,4" while the count still says 2, so the parser has to stop
    // after the first string.
    truncated.resize(truncated.size() - 3);
    const Case cases[] = {
        {"empty list", StringList({}), 4, 0, 0, {}},
        {"count query", StringList({"100,200", "300,-5"}), -1, 0, 2, {}},
        {"two entries", StringList({"100,200", "300,-5"}), 4, 0, 2, {100, 200, 300, -5}},
        {"room for one", StringList({"100,200", "300,-5"}), 1, 0, 1, {100, 200}},
        {"count beyond the bytes", StringList({"7,8"}, 40), 4, 0, 1, {7, 8}},
        {"last string cut", truncated, 4, 0, 1, {1, 2}},
        {"one field", StringList({"7"}), 4, -1, 0, {}},
        {"one byte", {1}, 4, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cam.dev.setPropertyRaw(0xD227, c.raw, false);
        int64_t entries[8];
        std::fill(std::begin(entries), std::end(entries), -9);
        // A count query passes a count of 0 together with a null buffer.
        long n = c.room < 0 ? 0 : c.room;
        cam.Forget();
        EXPECT_EQ(range(cam.h, &n, c.room < 0 ? nullptr : entries), c.result);
        auto ops = cam.Traffic();
        // One read is expected in each case, the failing ones and the count query included.
        ASSERT_EQ(ops.size(), 1u);
        EXPECT_EQ(ops[0].code, kGetValue);
        EXPECT_EQ(ops[0].prop, 0xD227u);
        // After a failure neither the count nor the buffer is checked, so the count given in those
        // rows has no effect.
        if (c.result != 0) continue;
        EXPECT_EQ(n, c.count);
        for (size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(entries[i], c.entries[i]) << i;
        EXPECT_EQ(entries[c.entries.size()], -9);  // nothing past the entries delivered
    }
    EXPECT_EQ(range(cam.h, nullptr, nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x226CL, 0x1002L));
}
