// The focus-area view in a window over the fake, Qt input: clicks on cells by AF mode, the
// wheel's steps, the area keys, a refused write, the size limit, the zone hover, no camera call
// on the main thread. (Too slow for the thread checker's build: the threaded cases are in
// afarea_thread_test.cpp.)
#include <gtest/gtest.h>

#include "afarea_fixture.h"

namespace {

using namespace panelfixture;
using liveviewtest::kSingle;
using liveviewtest::kZone;

// A click writes the clicked cell, in zone AF the cell that keeps the zone inside the grid,
// in wide AF nothing; the frame follows; nothing reaches the camera from the main thread.
TEST_F(FocusAreaView, ClickOnACellByAFMode) {
    shown();
    const int32_t halfX = lvc->m_nAFAreaPointX.load() / 2, halfY = lvc->m_nAFAreaPointY.load() / 2;
    struct Row {
        const char* what;
        int64_t mode;
        int64_t column, row;  // clicked
        bool written;
        int64_t x, y;  // written
    } rows[] = {
        {"single point", kSingle, 2, 1, true, 2, 1},
        {"zone at the right edge: kept inside", kZone, halfX, 0, true, halfX - 1, 0},
        {"zone at the top edge", kZone, 0, halfY, true, 0, halfY - 1},
        {"wide: ignored", 0x8003, 1, 1, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        modeIs(r.mode, {0, 0, 1});
        fake->ClearJournal();
        clickCell(r.column, r.row);
        ASSERT_TRUE(settled());
        const _FOCUS_AREA now = saved();
        if (r.written) {
            EXPECT_EQ(now.lX, r.x);
            EXPECT_EQ(now.lY, r.y);
            EXPECT_NE(areaWrites(), "") << steps();
            ASSERT_NE(af()->GetAFFrame(), nullptr);
            EXPECT_EQ(af()->GetAFFrame()->column, r.x) << "the frame follows";
            EXPECT_EQ(af()->GetAFFrame()->row, r.y);
        } else {
            EXPECT_EQ(now.lX, 0);
            EXPECT_EQ(areaWrites(), "");
        }
        EXPECT_EQ(mainThreadCameraCalls(), "");
    }
}

// A write the camera refuses puts the old area back.
TEST_F(FocusAreaView, RefusedWriteKeepsTheOldArea) {
    shown();
    modeIs(kSingle, {1, 1, 1});
    fake->Script("KLR_SetProp", std::vector<fakekorvlr::Result>(6, {-1}));
    clickCell(-2, -1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(saved().lX, 1);
    EXPECT_EQ(saved().lY, 1);
    fake->Script("KLR_SetProp", {});
}

// The wheel: one size larger or smaller; a delta of 0 and the end of the list do nothing.
TEST_F(FocusAreaView, WheelStepsTheFocusSize) {
    shown();
    modeIs(kSingle, {0, 0, 1});
    const QPointF p = cellAt(0, 0);
    struct Row {
        const char* what;
        int notch;
        int64_t before, after;
    } rows[] = {
        {"up: larger", 120, 1, 2},
        {"down: smaller", -120, 2, 1},
        {"down at the smallest: nothing", -120, 1, 1},
        {"zero: nothing", 0, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        modeIs(kSingle, {0, 0, r.before});
        fake->ClearJournal();
        kvuitest::sendWheel(*window, p, QPoint(0, r.notch));
        ASSERT_TRUE(settled());
        EXPECT_EQ(saved().lSize, r.after);
        EXPECT_EQ(areaWrites().empty(), r.before == r.after) << steps();
        EXPECT_EQ(mainThreadCameraCalls(), "");
    }
}

// The area keys: single point on the top row finds no cell and writes nothing; zone keeps the
// zone inside, so the same place is written again; the busy flag is cleared either way.
TEST_F(FocusAreaView, AreaKeyOnTheTopRow) {
    shown();
    const int32_t halfY = lvc->m_nAFAreaPointY.load() / 2;
    struct Row {
        const char* what;
        int64_t mode, startY;
        bool written;
        int64_t y;
    } rows[] = {
        {"single point: nothing", kSingle, halfY, false, halfY},
        {"zone: the same row again", kZone, halfY - 1, true, halfY - 1},
        {"single point below the top: one up", kSingle, halfY - 1, true, halfY},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        modeIs(r.mode, {0, r.startY, 1});
        fake->ClearJournal();
        CShortcutKeyManager::GetInstance().SetBusy(true);
        panel->shortcutFunction(22);  // up
        ASSERT_TRUE(settled());
        EXPECT_FALSE(CShortcutKeyManager::GetInstance().IsBusy());
        EXPECT_EQ(saved().lY, r.y);
        EXPECT_EQ(!areaWrites().empty(), r.written) << steps();
    }
}

// A model with a size limit on the top and bottom rows: a click on the top row with a larger
// size writes the limit and keeps the larger size; the next click off the edges writes it again.
TEST_F(FocusAreaView, SizeLimitOnTheEdgeRowsAndTheRememberedSize) {
    static const liveviewtest::Model kPell3{"Pell-3", &CKVCameraDependentPell3::kClass, "Pell-3"};
    live(kPell3);
    make();
    host();
    feed(sceneBytes(640, 480));
    panel->update(KVT_EVENTTYPE_AFAREA_SETTING_START);
    turn();
    ASSERT_TRUE(camera->IsSupportFocusAreaSizeLimit());
    ASSERT_GT(af()->GetCellCount(), 0);
    auto table = KVTReadModelTable(camera.get(), "FocusAreaSizeLimit",
                                   {camera->GetSavedFocusSetting().numberFocusPoint, kSingle});
    const int64_t limit = table["FOCUS_AREA_SIZE_LIMIT_SIZE"];
    ASSERT_GT(limit, 0);
    const int32_t halfY = lvc->m_nAFAreaPointY.load() / 2;
    modeIs(kSingle, {0, 0, limit + 2});
    camera->SetFocusSizeBeforeLimit(-1);
    struct Row {
        const char* what;
        int64_t column, row;
        int64_t size, heldBack;
    } rows[] = {
        {"the top row: the limit, the larger size kept", 1, halfY, limit, limit + 2},
        {"off the edges: the kept size again", 1, 0, limit + 2, limit + 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        clickCell(r.column, r.row);
        ASSERT_TRUE(settled());
        EXPECT_EQ(saved().lY, r.row);
        EXPECT_EQ(saved().lSize, r.size);
        EXPECT_EQ(camera->GetFocusSizeBeforeLimit(), r.heldBack);
    }
}

// A paint of the shown area, its grid and frame, makes no call into the session.
TEST_F(FocusAreaView, APaintOfTheAreaCallsNoSession) {
    shown();
    AFArea* a = panel->afArea();
    ASSERT_NE(af()->GetAFFrame(), nullptr);
    fake->ClearJournal();
    Image bitmap = a->bitmapImageRepForCachingDisplayInRect(a->bounds());
    a->cacheDisplayInRectToBitmapImageRep(a->bounds(), bitmap);
    EXPECT_TRUE(fake->Journal().empty()) << fake->Journal().size() << " calls, the first " << fake->Journal().front().name;
    // And it drew: the green frame's left edge.
    const AFAreaFrame* f = af()->GetAFFrame();
    const Color edge = pixel(bitmap, int(std::lround(f->x)), int(a->bounds().size.height - (f->y + f->h / 2)));
    EXPECT_GT(edge.g, 200);
    EXPECT_LT(edge.r, 60);
}

// Hover in zone AF: entering a cell's tracking area draws the zone frame there, 0.35 x 0.21 of
// the view's width for size 18; leaving one cell keeps it, leaving the whole area clears it.
TEST_F(FocusAreaView, ZoneHoverFrameFollowsTheTrackingAreas) {
    shown();
    modeIs(kZone, {0, 0, 18});
    AFArea* a = panel->afArea();
    auto areaOf = [&](const char* key, int64_t value) -> std::shared_ptr<kvui::TrackingArea> {
        for (const auto& t : a->trackingAreas()) {
            const auto* m = std::any_cast<std::map<std::string, int64_t>>(&t->userInfo);
            if (m && m->count(key) && m->at(key) == value) return t;
        }
        return nullptr;
    };
    const int32_t centre = af()->GetAFPointCellIndex(0, 0);
    auto cellArea = areaOf("cellsIndex", centre), whole = areaOf("AFArea", 1);
    ASSERT_TRUE(cellArea && whole);
    EXPECT_EQ(a->trackingAreas().size(), size_t(af()->GetCellCount()) + 1);
    const AFPointCell* c = af()->GetCell(centre);
    const double w = af()->GetViewWidth() * 0.35f, h = af()->GetViewWidth() * 0.21f;
    // Whether a white stroke lies on the hover frame's left and top edges.
    auto frameDrawn = [&] {
        Image bitmap = a->bitmapImageRepForCachingDisplayInRect(a->bounds());
        a->cacheDisplayInRectToBitmapImageRep(a->bounds(), bitmap);
        auto whiteNear = [&](double x, double yUp) {
            for (int d = -1; d <= 1; ++d) {
                const int px = int(std::lround(x)) + d, row = int(a->bounds().size.height - std::lround(yUp));
                const Color p = pixel(bitmap, px, row);
                if (p.r > 170 && p.g > 170 && p.b > 170) return true;
            }
            return false;
        };
        return whiteNear(c->cx - w / 2, c->cy + h / 4) && whiteNear(c->cx + w / 2, c->cy - h / 4);
    };
    EXPECT_FALSE(frameDrawn()) << "no hover yet";
    kvui::Event e;
    e.type = kvui::EventType::MouseEntered;
    e.trackingArea = cellArea;
    a->mouseEntered(e);
    EXPECT_EQ(a->hoverIndex(), centre);
    fake->ClearJournal();
    EXPECT_TRUE(frameDrawn());
    EXPECT_TRUE(fake->Journal().empty()) << "the hover's paint calls no session";
    e.type = kvui::EventType::MouseExited;
    a->mouseExited(e);
    EXPECT_EQ(a->hoverIndex(), centre) << "leaving one cell keeps it";
    e.trackingArea = whole;
    a->mouseExited(e);
    EXPECT_EQ(a->hoverIndex(), -1);
    EXPECT_FALSE(frameDrawn());
}

}  // namespace
