// The image-quality and set-up controllers over the fake session bundle with the recording
// live view: image size and quality, the grain split, the monochrome pair and its grid; card
// format, reset, clock texts, backup file name and block, frame-guide grid preparation.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "controller_over_fake.h"
#include "kvcamera/KVBackupSignature.h"
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvcontrollers/KVTCtrlSetUp.h"
#include "kvmodel/KVCameraDependentModels.h"

namespace {

// Shared by the plain model and the one with its own grain lists. The two models further down
// leave bits out, so a test can set the branch with a capability beside the branch without it.
constexpr uint64_t kOwnLists = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_COLOR_MONOCHROME;
const kvmodel::ModelClass kPlain = {.className = "IQPlain", .base = &CKVCameraDependentVela4::kClass,
                                    .wholeWord = kOwnLists};
// On a model with the size bit one camera value carries both strength and size, so the controller
// has to split it on reading and join it on writing.
const kvmodel::ModelClass kGrainOwnLists = {.className = "IQGrainOwn", .base = &CKVCameraDependentVela4::kClass,
                                            .wholeWord = kOwnLists | MODELCAP_GRAIN_EFFECT_SIZE};
// Without the camera-list bit the choices come from the built-in tables. With a camera list of
// 1,2,7,4 this model is expected to offer 1,2,4, and the combined value 7 does not show up.
const kvmodel::ModelClass kGrainTables = {.className = "IQGrainTables", .base = &CKVCameraDependentVela4::kClass,
                                          .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_GRAIN_EFFECT_SIZE};
// Without the priority bit a card format must go through with no priority switch, even when the
// session was opened in camera priority.
const kvmodel::ModelClass kNoPriority = {.className = "SetUpNoPriority", .base = &CKVCameraDependentVela4::kClass,
                                         .wholeWord = MODELCAP_CAMERA_CAP_LIST};

template <class T>
std::string join(const std::vector<T>& v) {
    std::string s;
    for (const T& x : v) {
        // The separator depends on the text so far, not on the position, so leading empty elements
        // leave no trace: {"", "a"} gives "a".
        if (!s.empty()) s += ",";
        // This has to be a compile-time choice, because std::to_string has no overload for a
        // string and a plain if would not compile for T = std::string.
        if constexpr (std::is_same_v<T, std::string>) s += x;
        else s += std::to_string(x);
    }
    return s;
}

class IQSetUp : public ControllerOverFake {
protected:
    // Priority 2 is computer priority and 1 is camera priority. The answer is scripted before the
    // camera is asked for it, and event watching starts last, once the model, the priority and the
    // base condition are in place.
    void openOn(const kvmodel::ModelClass& model, const char* product = "ZRM9A", long priority = 2) {
        openModel(model, product);
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {priority});
        camera->GetAppCameraPriorityMode(1);
        _CAMERA_CONDITION b{};
        std::snprintf(b.cameraName, sizeof b.cameraName, "KORVALUX %s", product);
        std::snprintf(b.apertureText, sizeof b.apertureText, "5.6");
        // The number is the f-value times 100, so 560 matches the text 5.6 above and the two must
        // be changed together.
        b.aperture = 560;
        fake->SetBaseCondition(b);
        watchEvents();
    }
    // Row loops call this on every pass, also as the first opening of a test, hence the check for
    // a missing camera. The event callback is taken off while the old camera still exists, before
    // restart.
    void reopen(const kvmodel::ModelClass& model, const char* product = "ZRM9A", long priority = 2) {
        if (camera) camera->RemoveEventCallback(kEventsKey);
        restart();
        openOn(model, product, priority);
    }
    // The generic writes of one API code, their values after the count.
    std::vector<std::vector<int64_t>> writesOf(long api) {
        std::vector<std::vector<int64_t>> found;
        // A recorded call is laid out as code, count, values, so {code, count, 100, -50} yields
        // {100, -50}. The size check keeps begin() + 2 within the vector; a call with no values
        // still counts as a write, with an empty list.
        for (const fakekorvlr::Call& c : callsOf("KLR_SetProp"))
            if (c.args.size() >= 2 && c.args[0] == api) found.emplace_back(c.args.begin() + 2, c.args.end());
        return found;
    }
};

constexpr long kApiSetImageSize = 0x2101, kApiGetImageSize = 0x2102;
constexpr long kApiSetImageQuality = 0x2129, kApiGetImageQuality = 0x2130;
constexpr long kApiSetGrain = 0x2152, kApiGetGrain = 0x2153;
constexpr long kApiSetMonochrome = 0x216A, kApiGetMonochrome = 0x216B;

}  // namespace

// Covers what the controller does with little to go on: texts before and after the first event,
// setters when the camera offers no lists, and the names it adds to a poll list.
TEST_F(IQSetUp, PairTextSettersWithoutDescriptorAndPollNames) {
    openOn(kPlain);
    fake->SetPropValues(kApiGetMonochrome, {-35, 120});
    poll({"ColorMonochrome"});
    Held<KVTCtrlImageQualitySettings> iq;
    // Polling alone is not enough: the controller shows nothing until event 101 makes it take over
    // the polled condition.
    EXPECT_EQ(iq->GetColorMonochromeString(), "");
    iq->NotifyEvent(101, 0);
    // The text shows a tenth of the raw value, cut towards zero: -35 becomes -3, not -4, and 120
    // becomes 12. The numeric getter below returns the raw pair.
    EXPECT_EQ(iq->GetColorMonochromeString(), "WC:-3 MG:12");
    long wc = 7, mg = 7;
    EXPECT_EQ(iq->GetColorMonochrome(&wc, &mg), 0);
    EXPECT_EQ(wc, -35);
    EXPECT_EQ(mg, 120);

    // The camera offers no lists: every setter writes nothing and refreshes.
    const std::vector<std::pair<const char*, std::function<void()>>> setters = {
        {"ImageQuality", [&] { iq->SetImageQuality(3); }},
        {"DynamicRange", [&] { iq->SetDynamicRange(2); }},
        {"Tessiva", [&] { iq->SetTessiva(2); }},
        {"ColorSpace", [&] { iq->SetColorSpace(2); }},
        {"GrainEffect", [&] { iq->SetGrainEffect(2); }},
    };
    std::vector<uint64_t> view;
    iq->RegisterCallBack(
        [](uint64_t code, void* ctx, uint64_t, uint64_t) -> int64_t {
            static_cast<std::vector<uint64_t>*>(ctx)->push_back(code);
            return 0;
        },
        &view);
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        fake->ClearJournal();
        view.clear();
        set();
        EXPECT_TRUE(callsOf("KLR_SetProp").empty());
        EXPECT_EQ(join(view), "101");
    }
    // The vector is declared after iq and so is destroyed before it. The binding has to go first,
    // or a later event would write through a dead pointer.
    iq->RegisterCallBack(nullptr, nullptr);

    // Hidden: no names. Shown: the 20 names at the front in their order, once; then appended.
    DeviceKeyMap l;
    iq->GetReferenceCameraPropKeys(l);
    EXPECT_TRUE(l.empty());
    iq->SetShowCtrl(true);
    // The first listing while shown puts the 20 names before "Mode", which ends at index 20. The
    // second call on the same controller appends, so "Mode" stays at 0 and ImageSize follows at 1.
    // The earlier call while hidden does not use up the place at the front.
    for (bool first : {true, false}) {
        DeviceKeyMap list;
        list.AddKey("Mode", false);
        iq->GetReferenceCameraPropKeys(list);
        ASSERT_EQ(list.size(), 21u);
        const size_t at = first ? 0 : 1;
        EXPECT_EQ(list[at].name, "ImageSize");
        EXPECT_EQ(list[at + 1].name, "ImageQuality");
        EXPECT_EQ(list[at + 19].name, "ColorSpace");
        EXPECT_EQ(list[first ? 20 : 0].name, "Mode");
    }
}

// Each row opens a new session, writes size 2 over size 1, and compares the events, the writes,
// the pauses and the live-view calls. Quality follows as a shorter case, because its success path
// sends the live view no event 101.
TEST_F(IQSetUp, ImageSizeAndQuality) {
    struct Row {
        const char* what;
        bool descriptor;
        fakekorvlr::Result write;
        bool active;
        int32_t zoom;
        size_t writes;
        bool settled;         // the 300 ms pause before the refresh
        std::string liveview;  // calls after the write
    };
    // Without a successful write the controller pauses and leaves the live view alone. After a
    // successful one the live view gets event 101 first, and the zoom goes back to 100 only if
    // live view is active and not already there: 400 is reset, 100 is not.
    const Row rows[] = {
        {"no descriptor", false, {0}, true, 400, 0, true, ""},
        {"refused", true, {-1, 0x2002}, true, 400, 1, true, ""},
        {"written, live view zoomed", true, {0}, true, 400, 1, false,
         "NotifyEvent(101),IsLiveViewActive(),SetZoom(100,0,1,1)"},
        {"written, live view at fit", true, {0}, true, 100, 1, false, "NotifyEvent(101),IsLiveViewActive()"},
        {"written, no live view", true, {0}, false, 400, 1, false, "NotifyEvent(101),IsLiveViewActive()"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reopen(kPlain);
        if (r.descriptor) fake->SetList("KLR_CapProp 0x2180", {1, 2, 3});
        fake->SetPropValues(kApiGetImageSize, {1});
        poll({"ImageSize"});
        Held<KVTCtrlImageQualitySettings> iq;
        iq->NotifyEvent(101, 0);
        EXPECT_EQ(iq->GetImageSize(), 1);
        fake->ClearJournal();
        fake->Script("KLR_SetProp", {r.write});
        // The read value is changed separately from the write, so that a read after the write
        // answers 2, as a camera that took the size would.
        fake->SetPropValues(kApiGetImageSize, {2});
        lv.active = r.active;
        lv.m_nZoom = r.zoom;
        events.take();
        lv.take();
        // The clock keeps the pauses of the whole session, including those from opening and
        // polling, so the search for 300 must start behind the ones already recorded.
        const size_t sleepsBefore = clock.sleeps().size();
        iq->SetImageSize(2);
        // Disable (105) and enable (106) come as a pair in every row, also when nothing is written
        // or the camera refuses. An early return between them would leave the controls disabled.
        EXPECT_EQ(events.take(), "105,106");
        EXPECT_EQ(writesOf(kApiSetImageSize).size(), r.writes);
        const std::vector<int64_t> sleeps = clock.sleeps();
        const bool settled = std::find(sleeps.begin() + sleepsBefore, sleeps.end(), 300) != sleeps.end();
        EXPECT_EQ(settled, r.settled);
        EXPECT_EQ(lv.takeJoined(), r.liveview);
    }

    // Quality: written with the zoom back to fit while live view runs; refused: a refresh.
    reopen(kPlain);
    fake->SetList("KLR_CapProp 0x2185", {1, 2});
    fake->SetPropValues(kApiGetImageQuality, {1});
    poll({"ImageQuality"});
    Held<KVTCtrlImageQualitySettings> iq;
    iq->NotifyEvent(101, 0);
    lv.active = true;
    lv.take();
    fake->ClearJournal();
    iq->SetImageQuality(2);
    EXPECT_EQ(join(writesOf(kApiSetImageQuality).at(0)), "2");
    EXPECT_EQ(lv.takeJoined(), "IsLiveViewActive(),SetZoom(100,0,1,1)");
    // A scripted result serves one call, so it must be set right before the write it is meant for.
    // After the refusal the live view is not even asked whether it is active.
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    iq->SetImageQuality(1);
    EXPECT_EQ(lv.takeJoined(), "");
}

// The third argument asks for a refresh after a refusal, the fourth shows the new pair before the
// write. With both set and the write refused, the view sees the new pair and then the old one
// again.
TEST_F(IQSetUp, MonochromeShownAtOnceAndRolledBack) {
    openOn(kPlain);
    fake->SetPropValues(kApiGetMonochrome, {-30, 40});
    poll({"ColorMonochrome"});
    Held<KVTCtrlImageQualitySettings> iq;
    iq->NotifyEvent(101, 0);
    // What the view reads at each refresh.
    struct View {
        // The text is read inside the callback, so the record holds what a view would draw at that
        // moment. Reading it after the call would miss the short-lived first state. It also means
        // the getter must be callable from within an event.
        KVTCtrlImageQualitySettings* iq;
        std::vector<std::string> shown;
    } view{iq.p, {}};
    iq->RegisterCallBack(
        [](uint64_t code, void* ctx, uint64_t, uint64_t) -> int64_t {
            auto* v = static_cast<View*>(ctx);
            if (code == 101) v->shown.push_back(v->iq->GetColorMonochromeString());
            return 0;
        },
        &view);
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    EXPECT_EQ(iq->SetColorMonochrome(100, -50, true, true), -1);
    EXPECT_EQ(join(writesOf(kApiSetMonochrome).at(0)), "100,-50");
    // From -30,40 the pair goes to 100,-50 and back, and each state is shown once. A single entry
    // here would mean that either the early display or the rollback was lost.
    EXPECT_EQ(join(view.shown), "WC:10 MG:-5,WC:-3 MG:4");
    EXPECT_EQ(iq->GetColorMonochromeString(), "WC:-3 MG:4");

    // Written: kept, no refresh; without show at once nothing is shown before the write.
    view.shown.clear();
    // The scripted refusal was used up by the call before, so this write succeeds. The view is not
    // refreshed even though the third argument is true, since that argument matters only on
    // failure.
    EXPECT_EQ(iq->SetColorMonochrome(100, -50, true, false), 0);
    EXPECT_TRUE(view.shown.empty());
    fake->ClearJournal();
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    EXPECT_EQ(iq->SetColorMonochrome(10, 10, false, false), -1);
    EXPECT_TRUE(view.shown.empty());  // no refresh asked
    iq->RegisterCallBack(nullptr, nullptr);
}

TEST_F(IQSetUp, GrainStrengthAndSize) {
    // The split of a camera value on a model with the size setting.
    struct Split {
        long camera, strength, size;
        const char* strengthText;
        const char* sizeText;
    };
    // Camera value 5 means strength 4 with size 2, and 7 means strength 1, shown as OFF, with size
    // 2. The value 6 belongs to no pair, so both parts must read -1 with empty texts instead of a
    // guessed strength.
    const Split splits[] = {
        {7, 1, 2, "KVCamera_GrainEffect_OFF", "KVCamera_GrainEffectSize_LARGE"},
        {5, 4, 2, "KVCamera_GrainEffect_P2", "KVCamera_GrainEffectSize_LARGE"},
        {2, 2, 1, "KVCamera_GrainEffect_P1", "KVCamera_GrainEffectSize_SMALL"},
        {6, -1, -1, "", ""},
    };
    openOn(kGrainOwnLists);
    fake->SetList("KLR_CapProp 0x2190", {1, 2, 7, 4});
    for (const Split& s : splits) {
        SCOPED_TRACE(s.camera);
        fake->SetPropValues(kApiGetGrain, {s.camera});
        poll({"GrainEffect"});
        Held<KVTCtrlImageQualitySettings> iq;
        iq->NotifyEvent(101, 0);
        EXPECT_EQ(iq->GetGrainEffect(), s.strength);
        EXPECT_EQ(iq->GetGrainEffectSize(), s.size);
        EXPECT_EQ(iq->GetGrainEffectString(), s.strengthText);
        EXPECT_EQ(iq->GetGrainEffectSizeString(), s.sizeText);
    }

    // The join: a known pair writes its camera value, another writes nothing and refreshes.
    Held<KVTCtrlImageQualitySettings> iq;
    iq->NotifyEvent(101, 0);
    fake->ClearJournal();
    // The last polled value was 6, which has no pair, so the join rests on its two arguments
    // alone: 4 and 2 give 5. The camera's list set above need not contain the result.
    iq->SetGrainEffectAndSize(4, 2);
    ASSERT_EQ(writesOf(kApiSetGrain).size(), 1u);
    EXPECT_EQ(join(writesOf(kApiSetGrain)[0]), "5");
    std::vector<uint64_t> view;
    iq->RegisterCallBack(
        [](uint64_t code, void* ctx, uint64_t, uint64_t) -> int64_t {
            static_cast<std::vector<uint64_t>*>(ctx)->push_back(code);
            return 0;
        },
        &view);
    fake->ClearJournal();
    // There is no size 3, so no camera value matches. The single 101 lets the view read the
    // unchanged setting again.
    iq->SetGrainEffectAndSize(1, 3);
    EXPECT_TRUE(writesOf(kApiSetGrain).empty());
    EXPECT_EQ(join(view), "101");
    iq->RegisterCallBack(nullptr, nullptr);

    // What is offered: the camera's list as it is; the tables; the parts of the camera's list.
    struct Offer {
        const char* what;
        const kvmodel::ModelClass* model;
        std::string values, names, sizeValues, sizeNames;
    };
    const std::string plainNames = std::string(GrainEffectValueNames[0].key);
    // With its own lists a model offers the distinct parts of the camera's values: 7 splits into
    // strength 1 and size 2, and strength 1 is already there, so it is listed once. Without the
    // size setting the values 1,2,7,4 pass through unsplit.
    const Offer offers[] = {
        {"no size setting", &kPlain, "1,2,7,4", "", "1,2", "KVCamera_GrainEffectSize_SMALL,KVCamera_GrainEffectSize_LARGE"},
        {"size setting, tables", &kGrainTables, "1,2,4",
         "KVCamera_GrainEffect_OFF,KVCamera_GrainEffect_P1,KVCamera_GrainEffect_P2", "1,2",
         "KVCamera_GrainEffectSize_SMALL,KVCamera_GrainEffectSize_LARGE"},
        {"size setting, own lists", &kGrainOwnLists, "1,2", "KVCamera_GrainEffect_OFF,KVCamera_GrainEffect_P1", "1,2",
         "KVCamera_GrainEffectSize_SMALL,KVCamera_GrainEffectSize_LARGE"},
    };
    for (const Offer& o : offers) {
        SCOPED_TRACE(o.what);
        reopen(*o.model);
        fake->SetList("KLR_CapProp 0x2190", {1, 2, 7, 4});
        fake->SetPropValues(kApiGetGrain, {1});
        poll({"GrainEffect"});
        Held<KVTCtrlImageQualitySettings> c;
        c->NotifyEvent(101, 0);
        EXPECT_EQ(join(c->GetGrainEffectValues()), o.values);
        if (!o.names.empty()) EXPECT_EQ(join(c->GetGrainEffectNames()), o.names);
        else EXPECT_EQ(c->GetGrainEffectNames().size(), 4u);  // the camera's names, one a value
        if (o.model != &kPlain) {
            EXPECT_EQ(join(c->GetGrainEffectSizeValues()), o.sizeValues);
            EXPECT_EQ(join(c->GetGrainEffectSizeNames()), o.sizeNames);
        }
    }
}

// Checks the cell geometry, the lookup in both directions, the marker rectangle and the test of
// the camera's ranges against the grid.
TEST_F(IQSetUp, ColourGrid) {
    openOn(kPlain);
    fake->SetPropValues(kApiGetMonochrome, {0, 0});
    poll({"ColorMonochrome"});
    Held<KVTCtrlImageQualitySettings> iq;
    // Before the grid: no hit, a marker of no size.
    EXPECT_EQ(iq->HitTestColorMonochromeCell(25, 25), -1);
    // Asking for a marker before the grid exists still returns a usable pointer; a width of 0 is
    // the sign that there is nothing to draw.
    EXPECT_EQ(iq->GetColorMonochromeMarker(-180, -180)->width, 0.f);

    iq->MakeColorMonochromeCells(20, 20, 370, 370);
    // Values run from -180 to 180 in steps of 10, which makes 37 a side and 37 * 37 = 1369 cells.
    // MG grows with x and WC with y, and the index is row * 37 + column, so the last one is 36 *
    // 37 + 36 = 1368.
    ASSERT_EQ(iq->GetColorMonochromeCellCount(), 1369);
    struct Cell {
        int index;
        float x, y;
        int32_t mg, wc;
    };
    for (const Cell& c : {Cell{0, 20, 20, -180, -180}, Cell{36, 380, 20, 180, -180}, Cell{1368, 380, 380, 180, 180}}) {
        SCOPED_TRACE(c.index);
        const ColorMonochromeCellInfo& cell = iq->GetColorMonochromeCells()[c.index];
        EXPECT_FLOAT_EQ(cell.x, c.x);
        EXPECT_FLOAT_EQ(cell.y, c.y);
        EXPECT_FLOAT_EQ(cell.width, 10);
        EXPECT_FLOAT_EQ(cell.height, 10);
        EXPECT_FLOAT_EQ(cell.centerX, c.x + 5);
        EXPECT_EQ(cell.MG, c.mg);
        EXPECT_EQ(cell.WC, c.wc);
        EXPECT_EQ(iq->FindColorMonochromeCellIndex(c.mg, c.wc), c.index);
    }
    struct Hit {
        double x, y;
        int want;
    };
    // Cells own their left and top edge but not the right and bottom one: x = 29.9 is still cell 0
    // and x = 30 is cell 1. One row down adds 37. The grid ends at 20 + 370 = 390, which is
    // already outside.
    const Hit hits[] = {
        {20, 20, 0},   {29.9, 29.9, 0}, {30, 25, 1},      {25, 30, 37},   {389.9, 389.9, 1368},
        {390, 385, -1}, {385, 390, -1}, {19.9, 25, -1}, {25, 19.9, -1},
    };
    for (const Hit& h : hits) EXPECT_EQ(iq->HitTestColorMonochromeCell(h.x, h.y), h.want) << h.x << "," << h.y;

    // The marker: a square of the cell's height centred in its width; off the grid none.
    iq->MakeColorMonochromeCells(0, 0, 370, 185);
    // Cells are now 10 wide and 5 high. MG -170 is column 1, starting at x = 10, and a 5 wide
    // square centred in it starts at 10 + (10 - 5) / 2 = 12.5.
    const ColorMonochromeSelectPosition* m = iq->GetColorMonochromeMarker(-170, -180);
    EXPECT_EQ(m->MG, -170);
    EXPECT_FLOAT_EQ(m->width, 5);
    EXPECT_FLOAT_EQ(m->height, 5);
    EXPECT_FLOAT_EQ(m->x, 12.5f);
    EXPECT_FLOAT_EQ(m->y, 0);
    // 5 is not a multiple of 10, so no cell matches. The marker keeps the requested MG, but its
    // rectangle is all zero.
    m = iq->GetColorMonochromeMarker(5, 0);
    EXPECT_EQ(m->MG, 5);
    EXPECT_FLOAT_EQ(m->x + m->y + m->width + m->height, 0);

    // The camera's lists fit the grid only when every value is a grid value.
    std::vector<int64_t> grid;
    for (int v = -180; v <= 180; v += 10) grid.push_back(v);
    struct Lists {
        const char* what;
        std::vector<int64_t> wc, mg;
        bool valid;
    };
    // 185 lies past the end of the grid and off its step. The empty list has its own row because a
    // loop over its values would find nothing wrong with it.
    const Lists lists[] = {
        {"the grid", grid, grid, true},
        {"185", grid, {-180, 185}, false},
        {"empty", {}, grid, false},
    };
    for (const Lists& l : lists) {
        SCOPED_TRACE(l.what);
        // List #0 holds WC and #1 holds MG. No poll or event comes between these lines and the
        // check, so its answer has to follow the lists as they are at the call.
        fake->SetList("KLR_CapProp 0x2196 #0", l.wc);
        fake->SetList("KLR_CapProp 0x2196 #1", l.mg);
        EXPECT_EQ(iq->IsValidColorMonochromeRange(), l.valid);
    }
}

namespace {

// The calls of a priority switch, a format or reset write and the backup exchange, in order.
std::string switchJournal(const std::vector<fakekorvlr::Call>& journal) {
    std::string s;
    for (const fakekorvlr::Call& c : journal) {
        // Calls outside the chain below are skipped, so unrelated reads and writes do not disturb
        // the expected texts. A write of code 0x4064 with value 1 becomes "Format(1)". A backup
        // read whose second argument is zero is the size query, otherwise it fetches the data.
        std::string n = c.name;
        // -99 stands in for a missing first argument, so that a call without arguments can still
        // be printed.
        const std::string first = std::to_string(c.args.empty() ? -99 : c.args[0]);
        if (n == "KLR_SetForceMode") n = "Force(" + first + ")";
        else if (n == "IKorvLR::SetAppCameraPriorityMode") n = "Priority(" + first + ")";
        else if (n == "KLR_SetProp" && c.args.size() >= 3 && (c.args[0] == 0x4064 || c.args[0] == 0x4020))
            n = (c.args[0] == 0x4064 ? "Format(" : "Reset(") + std::to_string(c.args[2]) + ")";
        else if (n == "KLR_GetBackupSettings") n = c.args.size() > 1 && c.args[1] ? "Read" : "Size";
        else if (n == "KLR_SetBackupSettings") n = "Write(" + first + ")";
        else if (n == "IKorvLR::EnterCriticalSectionForBackup") n = "Enter(" + first + ")";
        else if (n == "IKorvLR::LeaveCriticalSectionForBackup") n = "Leave(" + first + ")";
        else continue;
        s += (s.empty() ? "" : ",") + n;
    }
    return s;
}

// A set-up controller whose AF/AE unlock answers as the test says.
class SetUpWithLocks : public KVTCtrlSetUp {
public:
    bool unlocks = true;

protected:
    // A false answer must stop the backup read before the camera is asked for a size, while the
    // critical sections are still left properly.
    bool UnlockAFAELock() override { return unlocks; }
};

struct tm at(int year, int month, int day, int hour, int minute) {
    struct tm t {};
    // The tm structure counts years from 1900 and months from 0, so 3 February 2026 is stored as
    // year 126, month 1, day 3. Seconds stay zero, and the weekday is not worked out.
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = hour, t.tm_min = minute;
    return t;
}

}  // namespace

TEST_F(IQSetUp, BackupFileNameAndDateTexts) {
    struct Row {
        std::string vendor, product, want;
    };
    const std::string longText(300, 'k');
    // Slashes, control bytes and bytes above ASCII each become an underscore, so a two-byte letter
    // gives two. A leading dot is replaced too, while inner dots, spaces and hyphens stay: "../x"
    // becomes "_._x". Month, day and hour are padded with a blank, the minute with a zero: 9:05 is
    // " 905".
    const Row rows[] = {
        {"KORVALUX", "ZRM9A", "KORVALUX_ZRM9A_2026 2 3_ 905.dat"},
        {"KORVALUX", "../x", "KORVALUX__._x_2026 2 3_ 905.dat"},
        {"a/b", "Z 9-A.x", "a_b_Z 9-A.x_2026 2 3_ 905.dat"},
        {"K\x01\tV\x7f\xc3\xa9", "Z", "K__V____Z_2026 2 3_ 905.dat"},
        {longText, ".", std::string(64, 'k') + "___2026 2 3_ 905.dat"},
        {"", "", "__2026 2 3_ 905.dat"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.want);
        restart();
        useModel(kPlain);
        start();
        QSDK_DeviceInformation info{};
        // Copying at most size - 1 bytes into the zeroed structure keeps the closing zero, which
        // the 300-letter vendor would otherwise overwrite.
        std::memcpy(info.vendor, r.vendor.data(), std::min(r.vendor.size(), sizeof info.vendor - 1));
        std::memcpy(info.product, r.product.data(), std::min(r.product.size(), sizeof info.product - 1));
        fake->SetDeviceInfo(info);
        fake->Open();
        ASSERT_TRUE(fake->WaitDelivered(10000));
        Held<KVTCtrlSetUp> s;
        const std::string name = s->GetBackupFileName(at(2026, 2, 3, 9, 5));
        EXPECT_EQ(name, r.want);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }

    // The camera's date display, by its cached format (which the camera reports on this model).
    struct Format {
        long format;
        const char* want;
    };
    // Format 1 is year first, 2 day first, 3 month first. In the -1 row nothing is polled, so the
    // getter reports -1 and the text falls back to the layout of format 1.
    const Format formats[] = {
        {1, "2026. 2. 3  9:05"}, {2, " 3. 2.2026  9:05"}, {3, " 2/ 3/2026  9:05"}, {-1, "2026. 2. 3  9:05"}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.format);
        reopen(kPlain, "Pell-1");
        if (f.format > 0) {
            fake->SetPropValues(0x4004, {f.format});
            poll({"DateTimeDispFormat"});
        }
        Held<KVTCtrlSetUp> s;
        s->NotifyEvent(101, 0);
        EXPECT_EQ(s->GetDateTimeDispFormat(), f.format);
        EXPECT_EQ(s->GetDateTimeString(at(2026, 2, 3, 9, 5)), f.want);
    }
}

TEST_F(IQSetUp, MediaFormatAndReset) {
    openOn(kPlain);
    {
        Held<KVTCtrlSetUp> s;
        EXPECT_FALSE(s->IsMediaReady(1));  // nothing cached yet
    }
    // The fake answers both slots alike.
    struct Slot {
        int64_t status;
        long slot;
        bool ready;
    };
    // Status 1 counts as ready and 3 does not. Slots 0 and 3 lie just outside the two cards and
    // must answer false even with a good status.
    for (const Slot& r : {Slot{1, 0, false}, Slot{1, 1, true}, Slot{1, 2, true}, Slot{1, 3, false}, Slot{3, 1, false},
                          Slot{3, 2, false}}) {
        fake->SetPropValues(0x4070, {r.status, r.status});
        poll({"MediaStatus"});
        Held<KVTCtrlSetUp> s;
        s->NotifyEvent(101, 0);
        EXPECT_EQ(s->IsMediaReady(r.slot), r.ready) << r.status << " slot " << r.slot;
    }

    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        long priority;
        fakekorvlr::Result switchTo2;
        long slot, want;
        std::string journal;
    };
    // A format in camera priority switches to 2 and back to 1 around the write; in computer
    // priority it writes directly. If the switch is refused, the card is not touched and there is
    // no switch back, as nothing was changed.
    const Row rows[] = {
        {"camera priority", &kPlain, 1, {0}, 1, 0, "Force(1),Priority(2),Format(1),Priority(1)"},
        {"computer priority", &kPlain, 2, {0}, 2, 0, "Format(2)"},
        // The camera object itself precedes the write with ForceMode under camera priority.
        {"no priority switching", &kNoPriority, 1, {0}, 1, 0, "Force(1),Format(1)"},
        {"switch refused", &kPlain, 1, {-1, 0x2002}, 1, -1, "Force(1),Priority(2)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reopen(*r.model, "ZRM9A", r.priority);
        Held<KVTCtrlSetUp> f;
        fake->ClearJournal();
        fake->Script("IKorvLR::SetAppCameraPriorityMode", {r.switchTo2});
        EXPECT_EQ(r.slot == 1 ? f->FormatMemoryCard1() : f->FormatMemoryCard2(), r.want);
        EXPECT_EQ(switchJournal(fake->Journal()), r.journal);
    }

    // Reset: kind 1 puts the zoom back to fit and re-reads the focus settings; kind 2 neither.
    for (long kind : {1L, 2L}) {
        SCOPED_TRACE(kind);
        reopen(kPlain);
        Held<KVTCtrlSetUp> r;
        lv.active = true;
        lv.take();
        fake->ClearJournal();
        EXPECT_EQ(r->ResetSetting(kind), 0);
        EXPECT_EQ(switchJournal(fake->Journal()), "Reset(" + std::to_string(kind) + ")");
        bool focusRead = false;
        for (const fakekorvlr::Call& c : callsOf("KLR_GetProp")) focusRead |= !c.args.empty() && c.args[0] == 0x2258;
        EXPECT_EQ(focusRead, kind == 1);
        EXPECT_EQ(lv.takeJoined(), kind == 1 ? "IsLiveViewActive(),SetZoom(100,0,1,1)" : "");
    }
    // A refused reset leaves the live view alone.
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    Held<KVTCtrlSetUp> r;
    EXPECT_EQ(r->ResetSetting(1), -1);
    // Live view is still set active from the last pass, so the empty record is due to the refused
    // reset and not to an idle live view.
    EXPECT_EQ(lv.takeJoined(), "");
}

// The end must undo exactly what the start did. A live view that was already running is left
// running, and a failed start takes its own priority switch back before it returns.
TEST_F(IQSetUp, FinderGridPreparation) {
    struct Row {
        const char* what;
        bool running;
        int64_t startStatus;
        long want;
        std::string startLiveview, startJournal, endLiveview, endJournal;
    };
    const Row rows[] = {
        {"live view running", true, 0, 0, "IsLiveViewActive(),SetZoom(100,0,1,0)", "", "", ""},
        {"started", false, 0, 0, "IsLiveViewActive(),SetZoom(100,0,1,1),StartLiveView(0)", "Force(1),Priority(2)",
         "StopLiveView(1,1,1,0)", "Priority(1)"},
        {"start fails", false, -5, -1, "IsLiveViewActive(),SetZoom(100,0,1,1),StartLiveView(0)",
         "Force(1),Priority(2),Priority(1)", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Camera priority is chosen so that a start really needs the switch. The row with live
        // view running shows that none is made when there is nothing to start.
        reopen(kPlain, "ZRM9A", 1);
        Held<KVTCtrlSetUp> s;
        lv.active = r.running;
        lv.startStatus = r.startStatus;
        lv.take();
        fake->ClearJournal();
        EXPECT_EQ(s->StartFinderGrid(), r.want);
        EXPECT_EQ(lv.takeJoined(), r.startLiveview);
        EXPECT_EQ(switchJournal(fake->Journal()), r.startJournal);
        fake->ClearJournal();
        s->EndFinderGrid();
        EXPECT_EQ(lv.takeJoined(), r.endLiveview);
        EXPECT_EQ(switchJournal(fake->Journal()), r.endJournal);
        // Both marks must be down after the end, whichever way the start went, or a repeated end
        // would undo things a second time.
        EXPECT_FALSE(s->IsPriorityChangedForGrid());
        EXPECT_FALSE(s->IsLiveViewStartedForGrid());
    }
    lv.startStatus = 0;
}

TEST_F(IQSetUp, BackupReadAndWrite) {
    const std::vector<int64_t> bytes = {8, 'B', 'L', 'O', 'C', 'K', 0, 1, 2};
    struct Row {
        const char* what;
        long priority;
        bool unlocks;
        std::vector<int64_t> camera;  // the size it reports, then the bytes
        bool block;
        std::string journal;
        std::string events = "105,106";
    };
    // The two critical sections nest: entered 0 then 1, left 1 then 0. Every row expects both to
    // be left, including those where the read fails.
    const std::string in = "Enter(0),Enter(1),", out = ",Leave(1),Leave(0)";
    // Sizes of 0, below 0 or above 16 MiB (16777216) stop after the size query, before any buffer
    // is filled. In camera priority the switch there and back falls inside the critical sections
    // and brings two 119 events between disable and enable.
    const Row rows[] = {
        {"read", 2, true, bytes, true, in + "Size,Read" + out},
        {"read in camera priority", 1, true, bytes, true, in + "Force(1),Priority(2),Size,Read,Priority(1)" + out,
         "105,119,119,106"},
        {"lock not released", 2, false, bytes, false, "Enter(0),Enter(1),Leave(1),Leave(0)"},
        {"size 0", 2, true, {0}, false, in + "Size" + out},
        {"size over the bound", 2, true, {(16 << 20) + 1}, false, in + "Size" + out},
        {"negative size", 2, true, {-8}, false, in + "Size" + out},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reopen(kPlain, "ZRM9A", r.priority);
        fake->SetValues("KLR_GetBackupSettings", r.camera);
        Held<SetUpWithLocks> s;
        s->unlocks = r.unlocks;
        lv.active = true;
        lv.take();
        events.take();
        fake->ClearJournal();
        // The start value is neither 8 nor 0, so the checks below prove that the call sets the
        // size on failure as well as on success.
        long size = -5;
        std::unique_ptr<uint8_t[]> block = s->GetBackupSettings(&size);
        ASSERT_EQ(block != nullptr, r.block);
        if (r.block) {
            ASSERT_EQ(size, 8);
            // The length is given explicitly because the block contains a zero byte, at which a
            // plain string literal would end.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.get()), 8), std::string("BLOCK\0\1\2", 8));
        } else {
            EXPECT_EQ(size, 0);
        }
        EXPECT_EQ(switchJournal(fake->Journal()), r.journal);
        EXPECT_EQ(events.take(), r.events);
        // Live view is suspended and resumed in every row, so a failed read must not return before
        // the resume.
        EXPECT_EQ(lv.takeJoined(), "IsLiveViewActive(),SuspendLiveView(),ResumeLiveView(1)");
        EXPECT_TRUE(lv.active);
    }

    // Writing: a refused file makes no event and no call; an accepted one goes to the camera.
    reopen(kPlain);
    Held<KVTCtrlSetUp> s;
    std::vector<uint8_t> refused(64, 0);
    std::memcpy(refused.data() + 16, "0100Pell-2", 10);
    // The signature has to fit in the 24 bytes left after offset 40.
    std::memcpy(refused.data() + 40, kKVBackupSignature, sizeof kKVBackupSignature);
    std::vector<uint8_t> accepted = refused;
    // The two blocks differ in this one byte, the first of the signature, so the signature alone
    // decides between refusal and acceptance.
    accepted[40] = 'X';
    lv.take();
    events.take();
    fake->ClearJournal();
    EXPECT_EQ(s->SetBackupSettings(refused.data(), static_cast<long>(refused.size())), -1);
    EXPECT_EQ(s->SetBackupSettings(nullptr, 8), -1);
    // Both refusals must come before the first event and the first camera call; the checks on the
    // block and on the null pointer therefore precede the disable step.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(events.take(), "");
    EXPECT_EQ(lv.takeJoined(), "");
    EXPECT_EQ(s->SetBackupSettings(accepted.data(), static_cast<long>(accepted.size())), 0);
    EXPECT_EQ(switchJournal(fake->Journal()), "Write(64)");
    EXPECT_EQ(events.take(), "105,106");
}
