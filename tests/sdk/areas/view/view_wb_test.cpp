// White balance and flash against the simulator: mode and colour temperature, the tune of one
// mode, the custom area, the gain text, commander and repeating flash.
#include <atomic>
#include <chrono>
#include <thread>

#include "view_fixture.h"

using namespace viewtest;
using camsim::ptp::INT16;
using camsim::ptp::UINT16;

namespace {
// Checks white balance and flash calls by the exact sequence of camera operations they cause.
// Expect describes one operation and ExpectOps compares a whole list with the recorded traffic;
// Declare gives each test's camera the same properties. Asking for the traffic also empties the
// record, so consecutive calls can each be compared without clearing it in between. The first two
// tests use mappings, mode switches and partial failures; the last waits for change events and
// decodes the record of changed properties.
struct Expect {
    uint16_t code;
    uint32_t prop;
    int64_t value;  // 16-bit data phase of a write; ignored for reads
};
void ExpectOps(const std::vector<Op>& ops, const std::vector<Expect>& want) {
    // The fatal check guards the indexing below, since a shorter list would be read past its end.
    // It leaves this helper only, and the calling test goes on.
    ASSERT_EQ(ops.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ops[i].code, want[i].code);
        EXPECT_EQ(ops[i].prop, want[i].prop);
        // Both sides are cut to signed 16 bits, so -2 and 0x8007 can be written as they are in the
        // tables.
        if (want[i].code == kSetValue) EXPECT_EQ(static_cast<int16_t>(LE16(ops[i].data)), static_cast<int16_t>(want[i].value));
    }
}

void Declare(camsim::Device& d) {
    camsim::Property p;
    p.type = UINT16;
    for (uint16_t code : {0x5005, 0xD017, 0xD123, 0xD124, 0xD125, 0xD126, 0xD127, 0xD128, 0xD129, 0xD12A, 0xD12B,
                          0xD12C}) {
        p.code = code;
        d.addProperty(p);
    }
    // p still holds the settings above; from here on it is signed and has a range. The range of -9
    // to 9 is what the tune query later has to return for both shifts.
    p.type = INT16;
    p.form = 1;
    p.min = -9;
    p.max = 9;
    for (uint16_t code : {0xD00B, 0xD00C}) {
        p.code = code;
        d.addProperty(p);
    }
}
}  // namespace

TEST(ViewWhiteBalance, ModeTuneAreaAndGain) {
    Camera cam("127.0.14.4");
    cam.Start(Declare);
    if (HasFatalFailure()) return;  // no camera
    auto setMode = cam.Fn<long (*)(char**, long, long)>("SDK_SetWhiteBalanceMode");
    auto getMode = cam.Fn<long (*)(char**, long*, long*)>("SDK_GetWhiteBalanceMode");

    // Mode, with the colour temperature only for the temperature mode and a temperature given.
    cam.Forget();
    ASSERT_EQ(setMode(cam.h, 0x8007, 0), 0);
    ExpectOps(cam.Traffic(), {{kSetValue, 0x5005, 0x8007}});
    ASSERT_EQ(setMode(cam.h, 0x8007, 5500), 0);
    ExpectOps(cam.Traffic(), {{kSetValue, 0x5005, 0x8007}, {kSetValue, 0xD017, 5500}});
    // 6000 is dropped because mode 4 is not the temperature mode. The camera keeps 5500, which the
    // read further down relies on.
    ASSERT_EQ(setMode(cam.h, 4, 6000), 0);
    ExpectOps(cam.Traffic(), {{kSetValue, 0x5005, 4}});
    long mode = 0, temp = -1;
    ASSERT_EQ(getMode(cam.h, &mode, &temp), 0);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(temp, -1);  // not the temperature mode: the cell keeps its value
    cam.dev.setPropertyInt(0x5005, 0x8007, false);
    cam.Forget();
    ASSERT_EQ(getMode(cam.h, &mode, &temp), 0);
    EXPECT_EQ(mode, 0x8007);
    EXPECT_EQ(temp, 5500);
    ExpectOps(cam.Traffic(), {{kGetValue, 0x5005, 0}, {kGetValue, 0xD017, 0}});
    // The temperature output may be null, and its property is then not read even in the
    // temperature mode. The mode output may not.
    ASSERT_EQ(getMode(cam.h, &mode, nullptr), 0);
    ExpectOps(cam.Traffic(), {{kGetValue, 0x5005, 0}});
    EXPECT_EQ(getMode(cam.h, nullptr, &temp), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2302L, 0x1002L));

    // Tune: the shifts belong to the selected mode, which is switched for the step and back.
    auto setTune = cam.Fn<long (*)(char**, long, long, long)>("SDK_SetWhiteBalanceTune");
    auto getTune = cam.Fn<long (*)(char**, long, long*, long*)>("SDK_GetWhiteBalanceTune");
    auto capTune = cam.Fn<long (*)(char**, long, long*, long*, long*, long*)>("SDK_CapWhiteBalanceTune");
    // The camera stands in mode 2 while mode 4 is tuned: the current mode is read, 4 selected,
    // both shifts written and 2 put back.
    cam.dev.setPropertyInt(0x5005, 2, false);
    cam.Forget();
    ASSERT_EQ(setTune(cam.h, 4, 3, -2), 0);
    ExpectOps(cam.Traffic(), {{kGetValue, 0x5005, 0},
                              {kSetValue, 0x5005, 4},
                              {kSetValue, 0xD00B, 3},
                              {kSetValue, 0xD00C, -2},
                              {kSetValue, 0x5005, 2}});
    // The requested mode is already selected, so both switches fall away and the read and two
    // shift writes remain.
    ASSERT_EQ(setTune(cam.h, 2, 1, 1), 0);
    ExpectOps(cam.Traffic(), {{kGetValue, 0x5005, 0}, {kSetValue, 0xD00B, 1}, {kSetValue, 0xD00C, 1}});
    cam.dev.setPropertyInt(0xD00B, -4, false);
    cam.dev.setPropertyInt(0xD00C, 5, false);
    long r = 0, b = 0;
    ASSERT_EQ(getTune(cam.h, 2, &r, &b), 0);
    EXPECT_EQ(r, -4);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(getTune(cam.h, 2, &r, nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2305L, 0x1002L));
    long rMin = 0, bMin = 0, rMax = 0, bMax = 0;
    // The range query borrows the mode in the same way: from 2 to 6, two descriptions read, then
    // back to 2.
    cam.Forget();
    ASSERT_EQ(capTune(cam.h, 6, &rMin, &bMin, &rMax, &bMax), 0);
    EXPECT_EQ(rMin, -9);
    EXPECT_EQ(rMax, 9);
    EXPECT_EQ(bMin, -9);
    EXPECT_EQ(bMax, 9);
    ExpectOps(cam.Traffic(), {{kGetValue, 0x5005, 0},
                              {kSetValue, 0x5005, 6},
                              {kGetDesc, 0xD00B, 0},
                              {kGetDesc, 0xD00C, 0},
                              {kSetValue, 0x5005, 2}});
    // A failed range read leaves the camera in the requested mode.
    cam.dev.addFault({kGetDesc, camsim::FaultKind::Refuse, camsim::ptp::GeneralError, std::nullopt, 1});
    EXPECT_EQ(capTune(cam.h, 6, &rMin, &bMin, &rMax, &bMax), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2324L, 0x9001L));
    EXPECT_EQ(cam.Cur(0x5005), 6);
    // The camera is put back by hand, because the failed call returned before it restored the
    // mode.
    cam.dev.setPropertyInt(0x5005, 2, false);

    // Custom area of the selected custom mode.
    auto setArea = cam.Fn<long (*)(char**, long, int64_t*)>("SDK_SetCustomWBArea");
    auto getArea = cam.Fn<long (*)(char**, long, int64_t*)>("SDK_GetCustomWBArea");
    int64_t area[4] = {10, 20, 3, 1};
    cam.Forget();
    // 0x800B is refused from the argument alone, without asking the camera.
    EXPECT_EQ(setArea(cam.h, 0x800B, area), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2353L, 0x1002L));
    EXPECT_TRUE(cam.Traffic().empty());
    // Here the mode is acceptable but not the selected one. The call reads the current mode and
    // gives up; unlike the tune calls it does not switch.
    cam.dev.setPropertyInt(0x5005, 0x8009, false);
    EXPECT_EQ(setArea(cam.h, 0x8008, area), -1);
    ExpectOps(cam.Traffic(), {{kGetValue, 0x5005, 0}});
    cam.dev.setPropertyInt(0x5005, 0x8008, false);
    ASSERT_EQ(setArea(cam.h, 0x8008, area), 0);
    // The text is written with a comma after the last number as well.
    EXPECT_EQ(cam.CurText(0xD18B), "10,20,3,1,");
    cam.dev.setPropertyText(0xD18B, "5,-6,7,8,", false);
    int64_t got[4] = {};
    ASSERT_EQ(getArea(cam.h, 0x8008, got), 0);
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(got[1], -6);
    EXPECT_EQ(got[2], 7);
    EXPECT_EQ(got[3], 8);
    // Three of four fields: 1, 2 and 3 are stored before the fourth is missed, so the last cell
    // still holds the 8 of the read before.
    cam.dev.setPropertyText(0xD18B, "1,2,3", false);
    EXPECT_EQ(getArea(cam.h, 0x8008, got), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2354L, 0x1002L));
    EXPECT_EQ(got[2], 3);  // the fields before the missing one stay
    EXPECT_EQ(got[3], 8);
    EXPECT_EQ(getArea(cam.h, 0x8008, nullptr), -1);

    // Gain: red and blue around a fixed green, both within 80 to 1023 when read.
    auto setGain = cam.Fn<long (*)(char**, long, long)>("SDK_SetWhiteBalanceGain");
    auto getGain = cam.Fn<long (*)(char**, long*, long*)>("SDK_GetWhiteBalanceGain");
    ASSERT_EQ(setGain(cam.h, 512, 600), 0);
    EXPECT_EQ(cam.CurText(0x5006), "512:80:600");
    struct GainCase {
        const char* text;
        long result, red, blue;
    };
    // Two kinds of failure: a number out of range is still stored, so 1023 and 79 arrive along
    // with the -1, while text with the wrong separators stores nothing, not even the leading 512.
    // 80 and 1023 themselves belong to the range.
    const GainCase gains[] = {
        {"512:80:600", 0, 512, 600}, {"1023:80:79", -1, 1023, 79}, {"79:80:100", -1, 79, 100},
        {"512;80;600", -1, -5, -5},  {"", -1, -5, -5},
    };
    for (const GainCase& g : gains) {
        SCOPED_TRACE(g.text);
        cam.dev.setPropertyText(0x5006, g.text, false);
        long red = -5, blue = -5;
        EXPECT_EQ(getGain(cam.h, &red, &blue), g.result);
        EXPECT_EQ(red, g.red);
        EXPECT_EQ(blue, g.blue);
        if (g.result) EXPECT_EQ(cam.LastError(), std::make_pair(0x2352L, 0x9100L));
    }
    long red = 0;
    // A null output gives 0x1002, while bad text from the camera gives 0x9100 under the same
    // operation code.
    EXPECT_EQ(getGain(cam.h, &red, nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2352L, 0x1002L));
}

TEST(ViewWhiteBalance, CommanderAndRepeatingFlash) {
    Camera cam("127.0.14.5");
    cam.Start(Declare);
    if (HasFatalFailure()) return;  // no camera
    auto setCmd = cam.Fn<long (*)(char**, long, long, long, long, long, long, long)>("SDK_SetFlashCommanderMode");
    auto getCmd = cam.Fn<long (*)(char**, long*, long*, long*, long*, long*, long*, long*)>("SDK_GetFlashCommanderMode");
    cam.Forget();
    // The arguments are three pairs of mode and value, then one last number. Mode 1 sends 20 minus
    // the value: 5 becomes 15 and 19 becomes 1. Mode 13 is sent as 3 and its value 4 is dropped,
    // so nothing is written to 0xD129.
    ASSERT_EQ(setCmd(cam.h, 1, 5, 13, 4, 1, 19, 7), 0);
    ExpectOps(cam.Traffic(), {{kSetValue, 0xD126, 1},
                              {kSetValue, 0xD127, 15},
                              {kSetValue, 0xD128, 3},
                              {kSetValue, 0xD12A, 1},
                              {kSetValue, 0xD12B, 1},
                              {kSetValue, 0xD12C, 7}});
    // The -7 shows which outputs the call leaves alone.
    long v[7] = {-7, -7, -7, -7, -7, -7, -7};
    ASSERT_EQ(getCmd(cam.h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(v[2], 13);
    EXPECT_EQ(v[3], -7);  // mode 13 has no value
    EXPECT_EQ(v[4], 1);
    EXPECT_EQ(v[5], 19);
    EXPECT_EQ(v[6], 7);
    // Manual power, and mode 11 with a light-tune step; a step of 20 has no row and stops after
    // that group's mode was written.
    ASSERT_EQ(setCmd(cam.h, 2, 8, 11, 2, 11, 3, 0), 0);
    ASSERT_EQ(getCmd(cam.h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 0);
    EXPECT_EQ(v[1], 8);
    EXPECT_EQ(v[2], 11);
    EXPECT_EQ(v[3], 2);
    EXPECT_EQ(cam.Cur(0xD129), 18);
    cam.Forget();
    // The third pair fails on its value after its mode went out. What was written stays, and
    // neither 0xD12B nor 0xD12C is reached.
    EXPECT_EQ(setCmd(cam.h, 2, 8, 13, 0, 1, 20, 0), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2314L, 0x1002L));
    ExpectOps(cam.Traffic(), {{kSetValue, 0xD126, 2}, {kSetValue, 0xD127, 8}, {kSetValue, 0xD128, 3},
                              {kSetValue, 0xD12A, 1}});
    // Mode 12 in the first pair is refused before any write. The comparison above has already
    // emptied the record, so the empty traffic belongs to this call.
    EXPECT_EQ(setCmd(cam.h, 12, 1, 13, 0, 13, 0, 0), -1);
    EXPECT_TRUE(cam.Traffic().empty());
    // A camera mode without a counterpart makes the whole read fail. The repeating flash read
    // below tolerates an unknown power instead.
    cam.dev.setPropertyInt(0xD126, 9, false);
    EXPECT_EQ(getCmd(cam.h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2315L, 0x1002L));
    EXPECT_EQ(getCmd(cam.h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], nullptr), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2315L, 0x1002L));

    auto setRep = cam.Fn<long (*)(char**, long, long, long)>("SDK_SetFlashRepeatingMode");
    auto getRep = cam.Fn<long (*)(char**, long*, long*, long*)>("SDK_GetFlashRepeatingMode");
    cam.Forget();
    // The power is mapped, 5 being sent as 3 and read back as 5, while the count and the interval
    // pass unchanged.
    ASSERT_EQ(setRep(cam.h, 5, 3, 10), 0);
    ExpectOps(cam.Traffic(), {{kSetValue, 0xD123, 3}, {kSetValue, 0xD124, 3}, {kSetValue, 0xD125, 10}});
    long power = 0, count = 0, interval = 0;
    ASSERT_EQ(getRep(cam.h, &power, &count, &interval), 0);
    EXPECT_EQ(power, 5);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(interval, 10);
    // A camera power without a row leaves the power cell; count and interval still come.
    cam.dev.setPropertyInt(0xD123, 9, false);
    cam.dev.setPropertyInt(0xD124, 4, false);
    power = -1;
    ASSERT_EQ(getRep(cam.h, &power, &count, &interval), 0);
    EXPECT_EQ(power, -1);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(getRep(cam.h, &power, nullptr, &interval), -1);
    EXPECT_EQ(cam.LastError(), std::make_pair(0x2313L, 0x1002L));
}

namespace {
// Counts events of type 2, raised by the callback and polled by the test thread, hence atomic. The
// total is not reset, so a wait compares it with an earlier reading.
std::atomic<int> g_changes{0};
long CountChanges(char**, long event, unsigned long) {
    if (event == 2) ++g_changes;
    return 0;
}

// The entries of a changed-property record: API code, then the value slots.
std::vector<std::vector<int64_t>> Entries(const std::vector<unsigned char>& record) {
    // The record is a 16-bit count followed by entries of 88 bytes, eleven 64-bit numbers each.
    // The entries start at offset 2 and are not aligned for 64-bit access, so they are copied out
    // instead of being read through a cast pointer.
    uint16_t n;
    std::memcpy(&n, record.data(), 2);
    std::vector<std::vector<int64_t>> out;
    for (uint16_t i = 0; i < n; ++i) {
        std::vector<int64_t> e(11);
        std::memcpy(e.data(), record.data() + 2 + 88 * i, 88);
        out.push_back(e);
    }
    return out;
}
}  // namespace

// A camera-side change of the mode, temperature or a shift is handed out with the values that
// belong together.
TEST(ViewWhiteBalance, ChangesReportedTogether) {
    Camera cam("127.0.14.12");
    cam.callback = &CountChanges;
    cam.Start(Declare);
    if (HasFatalFailure()) return;  // no camera
    auto changed = cam.Fn<long (*)(char**, void*)>("SDK_GetChangedProperty");
    // 2 bytes for the count and 200 entries of 88 bytes make 17602.
    std::vector<unsigned char> record(17602);
    // The caller must read the counter before it causes the change. Read afterwards, it could
    // already include the event, and the wait would run its full 30 seconds and fail.
    auto waitChange = [&](int before) {
        for (int i = 0; i < 3000 && g_changes.load() <= before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return g_changes.load() > before;
    };
    ASSERT_EQ(changed(cam.h, record.data()), 0);  // start from an empty list

    // The temperature is changed with false and the mode without it; the wait counts on the event
    // of the mode. The entry must nevertheless carry both values.
    cam.dev.setPropertyInt(0xD017, 5200, false);
    int before = g_changes.load();
    cam.dev.setPropertyInt(0x5005, 0x8007);
    ASSERT_TRUE(waitChange(before));
    ASSERT_EQ(changed(cam.h, record.data()), 0);
    bool found = false;
    for (const auto& e : Entries(record)) {
        // Entries of other operations may be in the record and are passed over.
        if (e[0] != 0x2302) continue;
        found = true;
        EXPECT_EQ(e[1], 0x8007);
        EXPECT_EQ(e[2], 5200);
    }
    EXPECT_TRUE(found);

    cam.dev.setPropertyInt(0xD00C, -3, false);
    before = g_changes.load();
    cam.dev.setPropertyInt(0xD00B, 4);
    ASSERT_TRUE(waitChange(before));
    ASSERT_EQ(changed(cam.h, record.data()), 0);
    // Both shifts have changed, yet a single entry must come, holding the mode and the two values.
    // The mode expected in it is the 0x8007 set in the step before, so the two steps cannot change
    // places.
    int tunes = 0;
    for (const auto& e : Entries(record)) {
        if (e[0] != 0x2305) continue;
        ++tunes;
        EXPECT_EQ(e[1], 0x8007);
        EXPECT_EQ(e[2], 4);
        EXPECT_EQ(e[3], -3);
    }
    EXPECT_EQ(tunes, 1);
}
