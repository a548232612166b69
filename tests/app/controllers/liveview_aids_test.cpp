// The live-view aids without a camera, with the recording live view: guidelines, overlay and
// warning, navigator geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>

#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTContainer.h"
#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlOverlaySetting.h"
#include "kvcontrollers/KVTCtrlWhiteBlackWarn.h"
#include "recording_liveview.h"
#include "scratch_dir.h"

namespace {

// Owns the one reference that new hands out and gives it back through Release rather than delete,
// so a controller somebody else still references outlives the holder. The tests declare it after
// the RecordingLiveview, and locals are destroyed in reverse order, so the controller is released
// while the live view still exists.
template <class T>
struct Held {
    T* p = new T();
    ~Held() { p->Release(); }
    T* operator->() { return p; }
};

}  // namespace

TEST(LiveviewAids, GuidelineSwitchAndColours) {
    RecordingLiveview lv;
    Held<KVTCtrlGuideline> g;
    EXPECT_EQ(g->GetGuidelineColor(), 0xFFFF00);
    EXPECT_EQ(g->GetGuidelineColorString(), "GUIDELINE_COLOR_YELLOW");  // texts filled at start
    g->ShowGuideline();
    EXPECT_TRUE(g->IsGuidelineOn());
    g->HideGuideline();
    g->SetGuidelineColor(0x123456);  // outside the table: kept, no text
    EXPECT_EQ(g->GetGuidelineColor(), 0x123456);
    EXPECT_EQ(g->GetGuidelineColorString(), "");
    g->SetGuidelineColor(0x00FFFF);
    EXPECT_EQ(g->GetGuidelineColorString(), "GUIDELINE_COLOR_CYAN");
    // Four notices for five calls on the switch and colour: showing and hiding give one each, and
    // each colour set gives one, even 0x123456, which has no text.
    EXPECT_EQ(lv.takeJoined(), "NotifyGuidelineOn(),NotifyGuidelineOff(),NotifyGuidelineColorChanged(),"
                               "NotifyGuidelineColorChanged()");
    const std::vector<int64_t> values = g->GetGuidelineColorValues();
    const std::vector<std::string> names = g->GetGuidelineColorNames();
    // ASSERT rather than EXPECT, because front() and back() below are undefined on an empty
    // vector.
    ASSERT_EQ(values.size(), 8u);
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(values.front(), 0x000000);
    EXPECT_EQ(names.front(), "GUIDELINE_COLOR_BLACK");
    EXPECT_EQ(values.back(), 0xFFFFFF);
    EXPECT_EQ(names.back(), "GUIDELINE_COLOR_WHITE");
}

TEST(LiveviewAids, GuidelineRectangleAsTable) {
    RecordingLiveview lv;
    Held<KVTCtrlGuidelineView> v;
    // Inputs first, then the rectangle wanted for the base rectangle 20, 30, 300, 200. The offset
    // px, py is what one column or row of pan moves the guideline rectangle.
    struct Row {
        int32_t zoom, column, row;
        float aspectX, aspectY;
        double px, py;
        KVTCtrlGuidelineView::Rect want;
    };
    // At zoom 200 the 300x200 rectangle doubles about its centre: x = 20 - 150 = -130, y = 30 -
    // 100 = -70. Pan is subtracted, so column 3 and row 2 at 10 each give -160 and -90. Column 100
    // would be 1000, but half the hidden width is 150, hence -280; row -100 is cut to -100 units,
    // hence 30. With equal aspects the whole 1000 is taken off x: -1130.
    const Row rows[] = {
        // Zoom 100: no room to pan, whatever the offset.
        {100, 3, -2, 1.5f, 1.0f, 10, 10, {20, 30, 300, 200}},
        // Zoom 200: magnified about the centre; pan within half the hidden part.
        {200, 0, 0, 1.5f, 1.0f, 10, 10, {-130, -70, 600, 400}},
        {200, 3, 2, 1.5f, 1.0f, 10, 10, {-160, -90, 600, 400}},
        {200, 100, -100, 1.5f, 1.0f, 10, 10, {-280, 30, 600, 400}},
        // A square picture magnified by the camera: the horizontal pan is not limited.
        {200, 100, 0, 1.0f, 1.0f, 10, 10, {-1130, -70, 600, 400}},
    };
    for (const Row& r : rows) {
        // Zoom, position, aspect and offset are all in place before SetGuidelineRect, so the
        // rectangle read back cannot mix in values of the previous row.
        lv.m_nZoom = r.zoom;
        lv.m_nZoomPosX = r.column;
        lv.m_nZoomPosY = r.row;
        lv.asspectX = r.aspectX;
        lv.asspectY = r.aspectY;
        v->SetGuidelineOffset(r.px, r.py);
        v->SetGuidelineRect(20, 30, 300, 200);
        const KVTCtrlGuidelineView::Rect got = v->GetGuidelineRect();
        SCOPED_TRACE(std::to_string(r.zoom) + " " + std::to_string(r.column) + "," + std::to_string(r.row));
        EXPECT_DOUBLE_EQ(got.x, r.want.x);
        EXPECT_DOUBLE_EQ(got.y, r.want.y);
        EXPECT_DOUBLE_EQ(got.w, r.want.w);
        EXPECT_DOUBLE_EQ(got.h, r.want.h);
        const std::vector<double> t = v->GetThirdsLines();
        // Three samples of a flat list of coordinates: the first vertical line at one third of the
        // width, a lower end at the bottom edge, and a horizontal line at two thirds of the
        // height. They fit four lines of x1, y1, x2, y2 with the vertical ones first.
        EXPECT_DOUBLE_EQ(t[0], got.x + got.w / 3);
        EXPECT_DOUBLE_EQ(t[7], got.y + got.h);
        EXPECT_DOUBLE_EQ(t[13], got.y + 2 * got.h / 3);
    }
    // Compares with the rectangle the last table row left behind, so adding or reordering rows
    // changes the numbers needed here.
    EXPECT_FALSE(v->IsGuidelineRectChanged(-1130, -70, 600, 400));
    EXPECT_TRUE(v->IsGuidelineRectChanged(-1130, -70, 600, 401));
    // NaN compares unequal to everything and every ordered comparison with it is false, so a check
    // written as "difference greater than a limit" would report no change here.
    EXPECT_TRUE(v->IsGuidelineRectChanged(std::numeric_limits<double>::quiet_NaN(), -70, 600, 400));
}

TEST(LiveviewAids, GuidelineHitsAndDrags) {
    RecordingLiveview lv;
    Held<KVTCtrlGuidelineView> v;
    v->SetGuidelineRect(0, 0, 200, 100);  // lines at x 100 and y 50
    // The result is a bit set: 1 for the vertical line, 2 for the horizontal one, 3 where they
    // cross. The reach is 5 units, edge included: 95.0 is exactly 5 from x 100 and hits, 94.99
    // does not.
    struct { double x, y; int32_t hit; } hits[] = {
        {95.0, 0, 1}, {94.99, 0, 0}, {105.0, 0, 1}, {0, 45.0, 2}, {0, 44.99, 0}, {100, 50, 3}, {0, 0, 0}};
    for (auto h : hits) EXPECT_EQ(v->HitTestGuideline(h.x, h.y), h.hit) << h.x << "," << h.y;

    // Taken at the crossing, so both lines are selected and each following move acts on both, with
    // its own limit check per line.
    v->SelectGuideline(100, 50);
    EXPECT_EQ(v->GetSelectedGuideline(), 3);
    v->MoveGuideline(20, 10);  // the mouse's y runs upwards
    EXPECT_DOUBLE_EQ(v->GetVerticalGuidelinePos(), 120);
    EXPECT_DOUBLE_EQ(v->GetHorizontalGuidelinePos(), 40);
    // 40 - 50 = -10 lies outside the rectangle, so that part of the move is refused whole, not cut
    // to 0; the vertical line goes on from 120 to 150.
    v->MoveGuideline(30, 50);  // the horizontal one would leave: it stays, the vertical still moves
    EXPECT_DOUBLE_EQ(v->GetVerticalGuidelinePos(), 150);
    EXPECT_DOUBLE_EQ(v->GetHorizontalGuidelinePos(), 40);
    // 150 + 51 = 201 is past the width of 200 and is refused, while 40 + 60 = 100 lands exactly on
    // the lower edge, which is allowed.
    v->MoveGuideline(51, -60);  // the vertical would leave now
    EXPECT_DOUBLE_EQ(v->GetVerticalGuidelinePos(), 150);
    EXPECT_DOUBLE_EQ(v->GetHorizontalGuidelinePos(), 100);
    v->ClearSelectedGuideline();
    // With nothing selected a move changes nothing, though 140 would be within range.
    v->MoveGuideline(-10, 0);
    EXPECT_DOUBLE_EQ(v->GetVerticalGuidelinePos(), 150);
    v->SetDefaultGuidelinePos();
    EXPECT_DOUBLE_EQ(v->GetVerticalGuidelinePos(), 100);
    DeviceKeyMap keys;
    v->GetReferenceCameraPropKeys(keys);
    EXPECT_TRUE(keys.empty());  // hidden
    v->SetShowCtrl(true);
    v->GetReferenceCameraPropKeys(keys);
    EXPECT_EQ(keys.size(), 5u);
}

TEST(LiveviewAids, OverlayRangesAsTable) {
    RecordingLiveview lv;
    Held<KVTCtrlOverlaySetting> o;
    std::vector<uint64_t> view;
    // The lambda captures nothing; it reaches the vector through the context pointer, which must
    // therefore stay valid until the callback is removed at the end of the test.
    o->RegisterCallBack(
        [](uint64_t code, void* ctx, uint64_t, uint64_t) -> int64_t {
            static_cast<std::vector<uint64_t>*>(ctx)->push_back(code);
            return 0;
        },
        &view);
    // Each setter has two outputs: notice is what the live view records, own is the codes sent to
    // the controller's callback. Either can occur without the other: the drag, show and hand-tool
    // rows expect a notice but no code.
    struct Row {
        const char* what;
        std::function<void()> set;
        std::function<int32_t()> get;
        int32_t want;
        std::string notice;
        std::vector<uint64_t> own;
    };
    auto alpha = [&] { return o->m_OverlayAlphaVal.load(); };
    auto scale = [&] { return o->m_OverlayScaleVal.load(); };
    auto rotate = [&] { return o->m_OverlayRotateVal.load(); };
    // The rows share one controller and build on each other. Out-of-range values are refused, not
    // clamped: alpha 101 leaves the starting 50, and neither output fires. The limits 0 and 100,
    // 25 and 400, and -180 themselves are accepted. In the dragged row the second argument, -4, is
    // the horizontal one.
    const Row rows[] = {
        {"alpha -1", [&] { o->SetOverlayAlphaVal(-1); }, alpha, 50, "", {}},
        {"alpha 101", [&] { o->SetOverlayAlphaVal(101); }, alpha, 50, "", {}},
        {"alpha 100", [&] { o->SetOverlayAlphaVal(100); }, alpha, 100, "NotifyOverlayAlphaChanged()", {514}},
        {"alpha 0", [&] { o->SetOverlayAlphaVal(0); }, alpha, 0, "NotifyOverlayAlphaChanged()", {514}},
        {"scale 24", [&] { o->SetOverlayScaleVal(24); }, scale, 100, "", {}},
        {"scale 401", [&] { o->SetOverlayScaleVal(401); }, scale, 100, "", {}},
        {"scale 25", [&] { o->SetOverlayScaleVal(25); }, scale, 25, "NotifyOverlayScaleChanged()", {518}},
        {"scale 400", [&] { o->SetOverlayScaleVal(400); }, scale, 400, "NotifyOverlayScaleChanged()", {518}},
        {"rotate -181", [&] { o->SetOverlayRotateVal(-181); }, rotate, 0, "", {}},
        {"rotate 181", [&] { o->SetOverlayRotateVal(181); }, rotate, 0, "", {}},
        {"rotate -180", [&] { o->SetOverlayRotateVal(-180); }, rotate, -180, "NotifyOverlayRotateChanged()", {521}},
        {"vertical -5000", [&] { o->SetOverlayMoveVerticalVal(-5000); }, [&] { return o->m_OverlayMoveVerticalVal.load(); },
         -5000, "NotifyOverlayVerticalChanged()", {519}},
        {"horizontal 7", [&] { o->SetOverlayMoveHorizontalVal(7); }, [&] { return o->m_OverlayMoveHorizontalVal.load(); },
         7, "NotifyOverlayHorizontalChanged()", {520}},
        {"dragged", [&] { o->SetOverlayMoveVal(3, -4); }, [&] { return o->m_OverlayMoveHorizontalVal.load(); }, -4,
         "NotifyOverlayMoved()", {}},
        {"shown", [&] { o->ShowOverlayImage(); }, [&] { return int32_t(o->m_OverlayImageOn.load()); }, 1,
         "NotifyOverlayOn()", {}},
        {"hand tool", [&] { o->StartHandTool(); }, [&] { return int32_t(o->m_bHandTool.load()); }, 1,
         "StartOverlayHandTool()", {}},
    };
    for (const Row& r : rows) {
        view.clear();
        // The setters sit in lambdas so they run here, one per row, and not while the table is
        // built. takeJoined empties the recording, so each row sees just its own notices.
        r.set();
        EXPECT_EQ(r.get(), r.want) << r.what;
        EXPECT_EQ(lv.takeJoined(), r.notice) << r.what;
        EXPECT_EQ(view, r.own) << r.what;
    }
    view.clear();
    o->ResetOverlay();
    // Pins the order as well as the set: alpha, scale, rotation, vertical, horizontal, the same in
    // the callback and in the live view.
    EXPECT_EQ(view, (std::vector<uint64_t>{514, 518, 521, 519, 520}));
    EXPECT_EQ(lv.takeJoined(), "NotifyOverlayAlphaChanged(),NotifyOverlayScaleChanged(),NotifyOverlayRotateChanged(),"
                               "NotifyOverlayVerticalChanged(),NotifyOverlayHorizontalChanged()");
    EXPECT_EQ(o->m_OverlayImageOn.load(), true);  // not touched
    // The vector was declared after the holder and so is destroyed first; removing the callback
    // keeps the controller's release from reaching a dead vector.
    o->RegisterCallBack(nullptr, nullptr);
}

TEST(LiveviewAids, OverlayPathAndRestoredValues) {
    RecordingLiveview lv;
    ScratchDir scratch;
    const std::string folder = scratch.path();
    // Static, so the folder lambda can use it without a capture.
    static std::string s_folder;
    s_folder = folder;
    // Points the settings at the scratch directory, so saving and restoring below stay out of the
    // user's real settings.
    PropertyRegister::SetFolderSource([](std::string& settings, std::string& older) {
        settings = s_folder;
        older = s_folder + "/older";
        return true;
    });
    {
        // The inner scope ends this controller before the second one is made, so the values can
        // reach the second only through what was saved.
        Held<KVTCtrlOverlaySetting> o;
        EXPECT_TRUE(o->SetOverlayImagePath("/pictures/frame.png"));
        // Exactly kPathSize characters leave no room for the terminating NUL, so this is the
        // shortest path that must be refused.
        const std::string tooLong(KVTCtrlOverlaySetting::kPathSize, 'p');
        EXPECT_FALSE(o->SetOverlayImagePath(tooLong.c_str()));
        EXPECT_STREQ(o->m_OverlayImagePath, "/pictures/frame.png");  // the old one kept
        EXPECT_TRUE(o->SetOverlayImagePath(tooLong.substr(1).c_str()));  // 10239 bytes and the NUL: fits
        EXPECT_EQ(std::strlen(o->m_OverlayImagePath), KVTCtrlOverlaySetting::kPathSize - 1);
        // A short path after the longest one: the text must end at its own NUL and show nothing of
        // the earlier run of p.
        EXPECT_TRUE(o->SetOverlayImagePath("/pictures/frame.png"));
        EXPECT_STREQ(o->m_OverlayImagePath, "/pictures/frame.png");
        // A hand-edited file: values outside the setters' ranges.
        o->m_OverlayAlphaVal = 250;
        o->m_OverlayScaleVal = 10;
        o->m_OverlayRotateVal = -999;
        o->m_OverlayMoveVerticalVal = -12;
        o->SaveProperty();
    }
    Held<KVTCtrlOverlaySetting> r;
    // Restoring clamps where the setters refuse: 250 becomes 100, 10 becomes 25, -999 becomes
    // -180. The vertical move has no such limit here and comes back as -12.
    r->RestoreProperty();
    EXPECT_STREQ(r->m_OverlayImagePath, "/pictures/frame.png");
    EXPECT_EQ(r->m_OverlayAlphaVal.load(), 100);
    EXPECT_EQ(r->m_OverlayScaleVal.load(), 25);
    EXPECT_EQ(r->m_OverlayRotateVal.load(), -180);
    EXPECT_EQ(r->m_OverlayMoveVerticalVal.load(), -12);
    // The folder source is set on the class, not on an object, so it would stay in force for later
    // tests.
    PropertyRegister::SetFolderSource(nullptr);
}

TEST(LiveviewAids, WhiteBlackWarning) {
    RecordingLiveview lv;
    Held<KVTCtrlWhiteBlackWarn> w;
    w->ShowWhiteBlackWarn();
    EXPECT_TRUE(w->m_isWhiteBlackWarn.load());
    w->HideWhiteBlackWarn();
    EXPECT_FALSE(w->m_isWhiteBlackWarn.load());
    EXPECT_EQ(lv.takeJoined(), "NotifyWhiteBlackWarnOn(),NotifyWhiteBlackWarnOff()");
    EXPECT_EQ(lv.GetLink(KVTCtrlLiveview::kWhiteBlackWarn).get(), w.p);
}

TEST(LiveviewAids, NavigatorGeometry) {
    RecordingLiveview lv;
    Held<KVTCtrlLiveviewNav> n;
    n->SetNavigatorSize(296, 222);
    n->SetNavImageSize(300, 200);
    struct Row {
        int32_t zoom, column, row;
        int32_t stored;
        double x, y, w, h;
    };
    // The 300x200 image is fitted to the navigator's full width of 296; the height left over, 222
    // - 197.33, is split into two margins of 12.33.
    const double ph = 296.0 * 200 / 300;  // 197.33
    // The frame is the picture divided by zoom/100: at 200 it is 148 wide and starts at (296 -
    // 148) / 2 = 74. One column moves it by 1/25 of the picture's width and one row by 1/13 of its
    // height, so column 2 gives 74 + 23.68 = 97.68. Column 100 would run far past the edge and
    // stops at 296 - 148 = 148.
    const Row rows[] = {
        {100, 0, 0, 100, 0, (222 - ph) / 2, 296, ph},
        {50, 0, 0, 100, 0, (222 - ph) / 2, 296, ph},  // below 100: the whole picture
        {200, 0, 0, 200, 74, 111 - ph / 4, 148, ph / 2},
        {200, 2, -1, 200, 74 + 2 * 296.0 / 25, 111 - ph / 4 - ph / 13, 148, ph / 2},
        {200, 100, 100, 200, 148, (222 - ph) / 2 + ph / 2, 148, ph / 2},  // clamped into the picture
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.zoom) + " " + std::to_string(r.column) + "," + std::to_string(r.row));
        lv.m_nZoomPosX = r.column;
        lv.m_nZoomPosY = r.row;
        n->SetNavZoom(r.zoom);
        EXPECT_EQ(n->GetNavZoom(), r.stored);
        EXPECT_NEAR(n->m_dPictureW, 296, 1e-9);
        EXPECT_NEAR(n->m_dPictureH, 197.3333, 1e-4);
        EXPECT_NEAR(n->m_dMarginY, 12.3333, 1e-4);
        EXPECT_NEAR(n->m_dFrameX, r.x, 1e-9);
        EXPECT_NEAR(n->m_dFrameY, r.y, 1e-9);
        EXPECT_NEAR(n->m_dFrameW, r.w, 1e-9);
        EXPECT_NEAR(n->m_dFrameH, r.h, 1e-9);
    }
    // The live view gets the position as fractions of the navigator, vertical first.
    lv.take();
    // 22.2 of the height 222 and 29.6 of the width 296 are both one tenth; the live view is asked
    // whether it is active before the position goes out.
    n->MoveNavFrame(true, 22.2, 29.6);
    EXPECT_EQ(lv.takeJoined(), "IsLiveViewActive(),SetViewPosition(0.100000,0.100000)");
    n->MoveNavFrame(false, 0, 0);
    EXPECT_EQ(lv.take().back(), "NotifyEvent(257)");
    // Left and Up stop at 0, Right and Down at the navigator's edge while live view is off.
    n->MoveNavFrame(true, 5, 5);
    // From 5 a single step each way must already end at 0. For y that is above the picture's top
    // margin of 12.33: these moves are bounded by the navigator, not by the picture as in the
    // table.
    n->MoveNavFrameLeft();
    n->MoveNavFrameUp();
    EXPECT_EQ(n->m_dFrameX, 0);
    EXPECT_EQ(n->m_dFrameY, 0);
    // Forty steps are enough to run into both far edges. The lower limit is 222 - 98.67 = 123.33,
    // beyond the 111 that the zoom clamp allows.
    for (int i = 0; i < 40; ++i) n->MoveNavFrameRight(), n->MoveNavFrameDown();
    EXPECT_NEAR(n->m_dFrameX, 296 - 148, 1e-9);
    EXPECT_NEAR(n->m_dFrameY, 222 - ph / 2, 1e-9);
}

TEST(LiveviewAids, NavigatorImageCopy) {
    RecordingLiveview lv;
    Held<KVTCtrlLiveviewNav> n;
    std::fill(lv.m_FrameBuffer.begin(), lv.m_FrameBuffer.begin() + 8, 0xAB);
    struct Row {
        int32_t zoom;
        int64_t reported;
        int64_t copied;
        uint8_t first;
    };
    // The rows depend on their order, because the source's first byte turns from 0xAB to 0xCD
    // after the first one. The second row still sees 0xAB and 8 bytes although 4 were reported,
    // which shows that nothing was copied at zoom 160. A negative length gives an empty copy.
    const Row rows[] = {
        {100, 8, 8, 0xAB},
        {160, 4, 8, 0xAB},                     // magnified: the copy is kept
        {100, int64_t(5) << 20, 1 << 20, 0xCD},  // never more than the 1 MiB it holds
        {100, -7, 0, 0},
    };
    for (const Row& r : rows) {
        n->SetNavZoom(r.zoom);
        lv.m_nFrameLength = r.reported;
        // Event 3 is what takes the copy, using the zoom and frame length set just before.
        n->NotifyEvent(3, 0);
        EXPECT_EQ(n->GetNavImageSize(), r.copied) << r.reported;
        const std::vector<uint8_t> copy = n->GetNavImageData();
        ASSERT_EQ(copy.size(), size_t(r.copied));
        if (!copy.empty()) EXPECT_EQ(copy[0], r.first);
        lv.m_FrameBuffer[0] = 0xCD;
    }
    // The last row left an empty copy, so a fresh one is taken first; otherwise the size of 0
    // below would prove nothing about event 8194.
    lv.m_nFrameLength = 8;
    n->NotifyEvent(3, 0);
    n->NotifyEvent(8194, 0);  // stopped: the copy is dropped
    EXPECT_EQ(n->GetNavImageSize(), 0);
}

// The assist-tool container makes its three children itself: the overlay controller routed by
// mask 519 on its creation reference, guideline and warning with mask 0 and a second reference.
// Each goes exactly once when the container ends, whatever held them meanwhile.
TEST(LiveviewAids, AssistToolContainerMakesItsChildren) {
    RecordingLiveview lv;
    // A plain pointer and no holder, because the container must end in the middle of the test.
    auto* assist = new KVTContainerAssistTool();
    // dynamic_cast gives null both for a missing child and for one of another type, so the single
    // ASSERT covers both before the pointers are used.
    auto* o = dynamic_cast<KVTCtrlOverlaySetting*>(assist->FindController(KVT_KIND_OVERLAY_SETTING));
    auto* g = dynamic_cast<KVTCtrlGuideline*>(assist->FindController(KVT_KIND_GUIDELINE));
    auto* w = dynamic_cast<KVTCtrlWhiteBlackWarn*>(assist->FindController(KVT_KIND_WHITE_BLACK_WARN));
    ASSERT_TRUE(o && g && w);
    struct Row {
        KVTBase* child;
        uint64_t mask;
        int32_t refs;
    };
    for (const Row& r : {Row{o, 519, 1}, Row{g, 0, 2}, Row{w, 0, 2}}) {
        SCOPED_TRACE(r.child->GetKind());
        EXPECT_EQ(assist->FindEntry(r.child).mask, r.mask);
        EXPECT_EQ(r.child->GetRefCount(), r.refs);
    }
    EXPECT_EQ(lv.GetLink(KVTCtrlLiveview::kOverlaySetting).get(), o);
    EXPECT_EQ(lv.GetLink(KVTCtrlLiveview::kGuideline).get(), g);
    EXPECT_EQ(lv.GetLink(KVTCtrlLiveview::kWhiteBlackWarn).get(), w);

    // Codes from 256 reach the overlay controller only; 105 disables all three.
    std::vector<std::pair<int32_t, uint64_t>> heard;
    auto note = [](uint64_t code, void* ctx, uint64_t, uint64_t) -> int64_t {
        auto* entry = static_cast<std::pair<std::vector<std::pair<int32_t, uint64_t>>*, int32_t>*>(ctx);
        entry->first->push_back({entry->second, code});
        return 1;
    };
    // Each context pairs the shared log with the child's kind, so one callback serves all three
    // and the log tells who heard a code. They must outlive the registrations.
    std::pair<std::vector<std::pair<int32_t, uint64_t>>*, int32_t> ctxO{&heard, 260}, ctxG{&heard, 261}, ctxW{&heard, 263};
    o->RegisterCallBack(note, &ctxO);
    g->RegisterCallBack(note, &ctxG);
    w->RegisterCallBack(note, &ctxW);
    assist->NotifyEvent(KVT_EVENTTYPE_OVERLAY_MOVE, 0);
    assist->NotifyEvent(8192, 0);  // no bit in common with 519
    // 519 is 512 + 4 + 2 + 1, so 8192 passes nobody's mask, and the children with mask 0 hear
    // neither code. One entry from two events is the whole log.
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, uint64_t>>{{260, KVT_EVENTTYPE_OVERLAY_MOVE}}));
    assist->NotifyEvent(105, 0);
    EXPECT_TRUE(o->IsDisabled() && g->IsDisabled() && w->IsDisabled());
    // Callbacks go before the container does, so nothing sent during its end can add to the log.
    for (KVTBase* c : std::initializer_list<KVTBase*>{o, g, w}) c->RegisterCallBack(nullptr, nullptr);

    // The end: with one reference of the test on each, every child is left with exactly that one.
    for (KVTBase* c : std::initializer_list<KVTBase*>{o, g, w}) c->AddRef();
    assist->Release();
    for (KVTBase* c : std::initializer_list<KVTBase*>{o, g, w}) {
        EXPECT_EQ(c->GetRefCount(), 1) << c->GetKind();
        c->Release();
    }
}
