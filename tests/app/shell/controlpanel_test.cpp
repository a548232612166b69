// The control-panel window over recording halves, offscreen: where a saved frame places it,
// which half each camera event reaches on which queue, the layout pass, the live-resize guard,
// hiding and showing the list on the kit's stepped clock, its keys and its closing order.
#include <gtest/gtest.h>

#include <optional>

#include "controlpanel_fixture.h"
#include "controls/imagebuttons.h"
#include "kvplatform/strings.h"
#include "kvui/screen.h"

namespace {

using kvui::Rect;
using kvui::Size;

// Whole numbers written as rectangles, so that a row of the tables below stays on one line; fill()
// spreads them over the separate fields of a property object.
struct Saved {
    Rect frame, display;
    int32_t id, vendor;
    bool maximize;
};
// Leaving out the last argument gives a window saved outside full screen.
Saved saved(Rect frame, Rect display, int32_t id, int32_t vendor, bool maximize = false) {
    return {frame, display, id, vendor, maximize};
}
// The casts cut a fraction off toward zero: -50 stays -50, but a real window's 830.5 would be
// stored as 830. Taking the base type by reference lets the same code fill a
// KVTWinScreenControlPane.
void fill(KVTWinProperty& p, const Saved& s) {
    p.m_X = int64_t(s.frame.origin.x);
    p.m_Y = int64_t(s.frame.origin.y);
    p.m_Width = int64_t(s.frame.size.width);
    p.m_Height = int64_t(s.frame.size.height);
    p.m_Display_X = int64_t(s.display.origin.x);
    p.m_Display_Y = int64_t(s.display.origin.y);
    p.m_Display_Width = int64_t(s.display.size.width);
    p.m_Display_Height = int64_t(s.display.size.height);
    p.m_DisplayID = s.id;
    p.m_DisplayVenderNumber = s.vendor;
    p.m_bMaximize = s.maximize;
}

// A window built over two recording halves but not yet loaded: a test calls load() itself, so it
// can first put a clock or a saved frame in place. The controller owns the halves; the fixture
// keeps plain pointers to them, which dangle once the controller has gone. Events go in through
// raise(), and what the halves were told is read back from the journal.
class ControlPanel : public ::testing::Test {
protected:
    void SetUp() override {
        auto list = std::make_unique<RecordingList>(journal);
        auto op = std::make_unique<RecordingOperation>(journal);
        // Taken before the moves below, which leave both unique_ptrs null.
        listHalf = list.get();
        opHalf = op.get();
        controller = AppBaseWindowController::initWithWindowNibName(std::move(list), std::move(op), nullptr, nullptr);
    }
    void TearDown() override {
        // Null in the tests that let the window go themselves.
        if (controller) controller->window()->close();
        controller.reset();
        // The clock is shared by the whole process, so a stepped one left in place would freeze
        // the animations of the next test.
        kvui::Clock::setMain(nullptr);
    }
    // The set-up, with its queued reload run.
    void load() {
        // The set-up makes its first calls on the halves directly and queues the reload, so the
        // main loop has to turn before "list reloadData" can appear. The first layout pass may
        // still be to come when this returns; tests that count passes wait for it themselves.
        controller->windowDidLoad();
        ASSERT_TRUE(pumpUntil([&] { return journal.has("list reloadData"); }));
    }
    // The controller travels as the callback's raw context pointer, so it must be alive at the
    // moment of the call.
    void raise(int64_t code) { AppBaseWindowController::AppBaseWindowControllerCallback(1, code, controller.get()); }

    // Declared first and so destroyed last: the settings folder is redirected before a controller
    // exists and stays so until the controller has gone. The journal likewise outlives the halves,
    // which hold a reference to it.
    PrivateSettings settings;
    Journal journal;
    RecordingList* listHalf = nullptr;
    RecordingOperation* opHalf = nullptr;
    std::shared_ptr<AppBaseWindowController> controller;
};

}  // namespace

TEST(ControlPanelPlacement, OnlyTheSavedScreenPlacesTheWindowInsideIt) {
    // The second screen stands to the right of the first, so its right edge is at 1920 + 1280 =
    // 3200.
    const Rect main(0, 0, 1920, 1080), side(1920, 0, 1280, 800);
    const std::vector<AppBaseScreenInfo> screens = {{main, 11, 7}, {side, 22, 0}};
    // The window's size before it is placed. Only a saved frame of exactly this size asks for a
    // forced layout pass, since setting it changes no size and so brings no resize.
    const Size current{1240, 830};
    // A frame is first cut to the screen's size, then pushed back inside. Past the right edge:
    // 1500 + 800 = 2300 is over 1920, so x becomes 1920 - 800 = 1120. Past the upper edge: 700 +
    // 600 is over 1080, so y becomes 480. On the second screen x becomes 3200 - 800 = 2400. An
    // empty frame in a row means that the window is not placed: screen number, vendor and screen
    // frame must each match.
    struct Row {
        const char* what;
        Saved pane;
        std::optional<Rect> frame;
        bool forceLayout;
        bool fullScreen;
    } rows[] = {
        {"exact match", saved({100, 200, 1200, 800}, main, 11, 7), Rect(100, 200, 1200, 800), false, false},
        {"wider and taller than the screen", saved({100, 50, 2500, 1200}, main, 11, 7), Rect(0, 0, 1920, 1080), false, false},
        {"past the right edge", saved({1500, 100, 800, 600}, main, 11, 7), Rect(1120, 100, 800, 600), false, false},
        {"past the upper edge", saved({100, 700, 800, 600}, main, 11, 7), Rect(100, 480, 800, 600), false, false},
        {"below and left of the origin", saved({-50, -30, 800, 600}, main, 11, 7), Rect(0, 0, 800, 600), false, false},
        {"past the right edge of the second screen", saved({3000, 100, 800, 600}, side, 22, 0), Rect(2400, 100, 800, 600),
         false, false},
        {"another screen number", saved({100, 200, 1200, 800}, main, 12, 7), std::nullopt, false, false},
        {"another vendor", saved({100, 200, 1200, 800}, main, 11, 8), std::nullopt, false, false},
        {"the screen's frame changed", saved({100, 200, 1200, 800}, Rect(0, 0, 1919, 1080), 11, 7), std::nullopt, false, false},
        {"no screen at all (never saved)", saved({100, 200, 1200, 800}, Rect(0, 0, 0, 0), 0, 0), std::nullopt, false, false},
        {"the same size forces a layout pass", saved({100, 200, 1240, 830}, main, 11, 7), Rect(100, 200, 1240, 830), true,
         false},
        {"full screen restored", saved({100, 200, 1200, 800}, main, 11, 7, true), Rect(100, 200, 1200, 800), false, true},
    };
    for (const Row& r : rows) {
        KVTWinScreenControlPane pane;
        fill(pane, r.pane);
        const std::optional<AppBasePlacement> p = AppBaseWindowController::placeWindow(pane, screens, current);
        // Stops the test on a mismatch, as the lines below read both optionals.
        ASSERT_EQ(p.has_value(), r.frame.has_value()) << r.what;
        if (!p) continue;
        EXPECT_EQ(p->frame, *r.frame) << r.what;
        EXPECT_EQ(p->forceLayout, r.forceLayout) << r.what;
        EXPECT_EQ(p->toggleFullScreen, r.fullScreen) << r.what;
    }
}

// The flag "hidden" is the state before the move: false moves a frame left by the list's width,
// true moves it right. An expandable frame also grows or shrinks by that width, so its right edge
// stays put.
TEST(ControlPanelHideShow, TargetFramesMoveByTheListsWidthAndTheOperationHalfGrows) {
    const Size list{340, 800};
    // Side by side these fill 1240: 340 + 37 + 863.
    const Rect listFrame(0, 0, 340, 800), sep(340, 0, 37, 800), op(377, 0, 863, 800);
    // For the operation half, hiding gives x 377 - 340 = 37 and width 863 + 340 = 1203; showing
    // gives x 717 and width 523. The rows with hidden set start from the same shown frames, so
    // they check the arithmetic and not a layout the window would have. A null frame counts as an
    // empty one at the origin: x -340, width 340, height 0.
    struct Row {
        const Rect* from;
        bool expandable, hidden;
        Rect to;
    } rows[] = {
        {&listFrame, false, false, Rect(-340, 0, 340, 800)},
        {&sep, false, false, Rect(0, 0, 37, 800)},
        {&op, true, false, Rect(37, 0, 1203, 800)},
        {&op, true, true, Rect(717, 0, 523, 800)},
        {&sep, false, true, Rect(680, 0, 37, 800)},
        {nullptr, true, false, Rect(-340, 0, 340, 0)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(AppBaseWindowController::calcAfterTranslateRectTransrateSizeIsExpandable(r.from, list, r.expandable, r.hidden),
                  r.to);
}

TEST_F(ControlPanel, TheSetUpRunsInOrderAndTheSeparatorShowsTheClosePictures) {
    load();
    const std::vector<std::string> expected = {
        "list setSettingListVCdelegate", "list GetReferenceCameraPropKeys", "op GetReferenceCameraPropKeys",
        "list restorePropertys",         "op restorePropertys",            "list stopProcessing YES",
        "op stopProcessing YES",         "op hideLiveView NO",
    };
    // The reload and perhaps a layout pass have been noted behind these calls, so just the
    // beginning of the journal is compared, after a check that it is long enough to slice.
    const std::vector<std::string> all = journal.all();
    ASSERT_GE(all.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + long(expected.size())), expected);
    EXPECT_EQ(listHalf->delegate, controller.get());
    EXPECT_FALSE(controller->isHidden());
    EXPECT_FALSE(controller->isLiveResizeProcessing());
    EXPECT_TRUE(controller->window()->isDarkAppearance());
    EXPECT_EQ(controller->window()->contentView()->layerBackgroundColor(), std::optional<kvui::Color>(kvui::Color::rgb(31, 31, 31)));
    EXPECT_EQ(controller->window()->title(), kvp::localizedString("PLUGIN_MANAGER_NAME_ZRM"));
    EXPECT_NE(controller->window()->title(), "PLUGIN_MANAGER_NAME_ZRM") << "the English text is there";
    // Slots 0 to 2 take the pictures ending in _N, _H and _S; slot 3 stays empty.
    const auto& images = controller->btnSeparator()->btnImages();
    EXPECT_TRUE(isPicture(images.at(0), "M_P_CLOSE_N.png"));
    EXPECT_TRUE(isPicture(images.at(1), "M_P_CLOSE_H.png"));
    EXPECT_TRUE(isPicture(images.at(2), "M_P_CLOSE_S.png"));
    // Shows that the comparison can tell the two sets apart; with equal pictures the checks above
    // would prove nothing.
    EXPECT_FALSE(isPicture(images.at(0), "M_P_OPEN_N.png"));
    EXPECT_TRUE(images.at(3).isNull());
    // Nothing saved yet: the window stays where it is, on its screen, at its size, so one
    // layout pass is forced.
    ASSERT_TRUE(pumpUntil([&] { return !journal.with("op setScreenDisplayPane").empty(); }));
    // One pass makes this call once, but setScreenDisplayPane three times, so this is the call to
    // count passes by.
    EXPECT_EQ(journal.with("op setScreenControlPane").size(), 1u);
    // The halves side by side with the separator between them.
    const Size content = controller->window()->contentView()->frame().size;
    // The list and the separator take 340 + 37 = 377, and the operation half gets the rest of the
    // width.
    EXPECT_EQ(listHalf->view()->frame(), Rect(0, 0, 340, content.height));
    EXPECT_EQ(controller->verticalSeparator()->frame(), Rect(340, 0, 37, content.height));
    EXPECT_EQ(opHalf->view()->frame(), Rect(377, 0, content.width - 377, content.height));
}

TEST_F(ControlPanel, EachEventReachesItsHalvesInOrderOffTheMainThread) {
    load();
    // The order within a row matters: most codes reach the list first, but 101 reaches the
    // operation half first. An empty row is a code that neither half may see. 0x8000006A is
    // 2147483754, too large for a signed 32-bit code, and must arrive as that positive number.
    struct Row {
        int64_t code;
        std::vector<std::string> reached;
    } rows[] = {
        {3, {"op notify 3"}},
        {7, {"list notify 7", "op notify 7"}},
        {100, {"list notify 100", "op notify 100"}},
        {101, {"op notify 101", "list notify 101"}},
        {102, {"op notify 102"}},
        {103, {"list notify 103", "op notify 103"}},
        {111, {"list notify 111", "op notify 111"}},
        {119, {"list notify 119"}},
        {105, {"list notify 105", "op notify 105"}},
        {8207, {"list notify 8207", "op notify 8207"}},
        {0x8000006A, {"list notify " + std::to_string(0x8000006A), "op notify " + std::to_string(0x8000006A)}},
        {104, {}}, {107, {}}, {109, {}}, {110, {}}, {112, {}}, {113, {}}, {117, {}}, {2, {}}, {258, {}},
    };
    for (const Row& r : rows) {
        journal.clear();
        raise(r.code);
        // Waits for the relays to finish. Without it an empty row would pass simply because
        // nothing had arrived yet.
        controller->drainRelays();
        std::vector<std::string> got;
        // The main queue may add notes of its own meanwhile, such as those of a layout pass, so
        // the relayed events are picked out.
        for (const std::string& s : journal.all())
            if (s.find(" notify ") != std::string::npos) got.push_back(s);
        EXPECT_EQ(got, r.reached) << "code " << r.code;
        EXPECT_FALSE(journal.anyOnMain("list notify") || journal.anyOnMain("op notify")) << "code " << r.code;
    }
}

// A window let go while a relay of its runs goes when the relay ends, on the main thread and
// never on the relay's worker (the kit refuses views touched there).
TEST_F(ControlPanel, AWindowLetGoWhileARelayRunsGoesOnTheMainThread) {
    load();
    // Set before the event is raised, so that the relay is sure to find it and stop inside the
    // list half.
    journal.holdCode = 105;
    raise(105);
    std::weak_ptr<AppBaseWindowController> weak = controller;
    // Drops the test's own reference while the relay still stands in the half; what is left is the
    // reference the relay took.
    controller.reset();
    EXPECT_FALSE(weak.expired()) << "the relay holds it";
    journal.release();
    // The last release happens on the main thread, so its loop has to turn here.
    EXPECT_TRUE(pumpUntil([&] { return weak.expired(); }));
}

// The service's end waits for the window on the end token: a weak pointer to the window has
// already expired while its halves still end (the real operation half waits there for its
// views' work, with the main loop turning, and that work still reaches the camera object).
TEST_F(ControlPanel, TheEndTokenOutlivesTheHalvesEnd) {
    load();
    std::weak_ptr<AppBaseWindowController> weak = controller;
    std::weak_ptr<void> token = controller->endToken();
    bool ran = false, weakGone = false, tokenHeld = false;
    // Runs in the operation half's destructor. It notes what it sees instead of asserting, because
    // the window's end may come later, from the main loop.
    opHalf->onEnd = [&] {
        ran = true;
        weakGone = weak.expired();
        tokenHeld = !token.expired();
    };
    controller->window()->close();
    controller.reset();
    ASSERT_TRUE(pumpUntil([&] { return ran; }));
    // A weak pointer expires when the last owner lets go, which is before the object's members are
    // destroyed. That is why it cannot tell that the halves have ended.
    EXPECT_TRUE(weakGone);
    EXPECT_TRUE(tokenHeld) << "the token went before the half had ended";
    EXPECT_TRUE(token.expired());
}

TEST_F(ControlPanel, CommonEventsKeepTheirOrderOnOneQueueThatOthersPass) {
    load();
    journal.clear();
    // The list half waits before it notes the call, so while 105 is held not even its own note is
    // in the journal.
    journal.holdCode = 105;
    // The casts give the list a single element type and keep 0x80000005 positive, as 2147483653.
    for (int64_t code : {int64_t(105), int64_t(106), int64_t(114), int64_t(8206), int64_t(0x80000005)}) raise(code);
    raise(7);
    // 7 is not behind the held common event; the common events behind it wait.
    ASSERT_TRUE(pumpUntil([&] { return journal.has("op notify 7"); }));
    EXPECT_TRUE(journal.has("list notify 7"));
    // The prefix covers 105 and 106; the comparison at the end covers the order of the rest.
    EXPECT_TRUE(journal.with("list notify 10").empty() && journal.with("op notify 10").empty());
    // The release is lasting, so the operation half's turn with 105 does not stop again.
    journal.release();
    controller->drainRelays();
    std::vector<std::string> common;
    for (const std::string& s : journal.all())
        if (s.find(" notify 7") == std::string::npos) common.push_back(s);
    const std::string c5 = std::to_string(0x80000005);
    const std::vector<std::string> expected = {"list notify 105",  "op notify 105",  "list notify 106", "op notify 106",
                                               "list notify 114",  "op notify 114",  "list notify 8206", "op notify 8206",
                                               "list notify " + c5, "op notify " + c5};
    EXPECT_EQ(common, expected);
}

TEST_F(ControlPanel, ARelayThatThrowsIsCaughtAndTheNextStillArrives) {
    load();
    // The hook runs before the half notes the call, so a throw leaves no "op notify 100", while
    // the list half, called earlier in the same relay, has already noted its own.
    opHalf->onNotify = [](int64_t code, void*) {
        if (code == 100) throw std::runtime_error("half failed");
    };
    raise(100);
    raise(7);
    controller->drainRelays();
    EXPECT_TRUE(journal.has("list notify 100"));
    EXPECT_FALSE(journal.has("op notify 100"));
    EXPECT_TRUE(journal.has("op notify 7"));
}

TEST_F(ControlPanel, TheLayoutPassGivesTheSevenCallsTheirWidthAndKeepsTheRotation) {
    // Put in place before the set-up, so that the first pass is animated on this clock too.
    auto clock = std::make_shared<kvui::SteppedClock>();
    kvui::Clock::setMain(clock);
    load();
    ASSERT_TRUE(pumpUntil([&] { return !journal.with("op setScreenDisplayPane").empty(); }));
    // Ends the first pass's animation; otherwise its "op restoreRotation" would fall into the
    // journals compared below.
    clock->advance(AppBaseWindowController::kLayoutSeconds);
    // The pass takes its width from the size last proposed to the window, less 397 with the list
    // shown (603) or 20 with it hidden (980). These are not the 377 and 37 that the frames
    // themselves leave.
    struct Row {
        bool hidden;
        int width;
    } rows[] = {{false, 1000 - 397}, {true, 1000 - 20}};
    for (const Row& r : rows) {
        if (r.hidden != controller->isHidden()) {
            controller->didPushHiddenButton();
            // The move starts from the main queue. Stepping the clock before the new frame is set
            // would leave the animation unfinished.
            ASSERT_TRUE(pumpUntil([&] { return listHalf->view()->frame().origin.x == (r.hidden ? -340 : 0); }));
            clock->advance(AppBaseWindowController::kHideShowSeconds);
            ASSERT_EQ(controller->isHidden(), r.hidden);
        }
        // Accepts the size unchanged and remembers it for the pass. It also hides the live view,
        // hence the journal is cleared after it.
        EXPECT_EQ(controller->windowWillResizeToSize(controller->window(), {1000, 700}), (Size{1000, 700}));
        journal.clear();
        // Called directly, so its notes are complete on return; windowDidResize would queue the
        // pass.
        controller->resizeProcess();
        const std::string size = std::to_string(r.width) + "x" + std::to_string(int(listHalf->view()->frame().size.height));
        const std::vector<std::string> expected = {
            "op backupRoatation",          "op setScreenControlPane " + size, "op setShootControlPane " + size,
            "op setScreenDisplayPane " + size, "op setShootControlPane " + size, "op setScreenDisplayPane " + size,
            "op setShootControlPane " + size, "op setScreenDisplayPane " + size,
        };
        EXPECT_EQ(journal.all(), expected) << "hidden " << r.hidden;
        // The rotation comes back when the pass's animation is over.
        clock->advance(AppBaseWindowController::kLayoutSeconds - 0.01);
        EXPECT_FALSE(journal.has("op restoreRotation"));
        clock->advance(0.02);
        EXPECT_EQ(journal.all().back(), "op restoreRotation");
    }
}

TEST_F(ControlPanel, AResizeHidesTheLiveViewWhichComesBackAfterThePassUnlessTheUserStillDrags) {
    load();
    kvui::Window* w = controller->window();
    journal.clear();
    // The live view is hidden at once, before any pass has run.
    controller->windowWillResizeToSize(w, {1100, 760});
    EXPECT_EQ(journal.all(), (std::vector<std::string>{"op hideLiveView YES"}));
    EXPECT_EQ(controller->frameSize(), (Size{1100, 760}));

    // Dragging: the pass runs, the live view stays hidden until the drag ends.
    controller->windowWillStartLiveResize(w);
    controller->windowDidResize(w);
    ASSERT_TRUE(pumpUntil([&] { return !journal.with("op setScreenDisplayPane").empty(); }));
    // Gives a wrong "hideLiveView NO" time to arrive before its absence is checked.
    pumpBriefly();
    EXPECT_EQ(journal.with("op hideLiveView"), (std::vector<std::string>{"op hideLiveView YES"}));
    controller->windowDidEndLiveResize(w);
    EXPECT_EQ(journal.all().back(), "op hideLiveView NO");

    // Not dragging: the pass itself shows it again.
    journal.clear();
    controller->windowDidResize(w);
    ASSERT_TRUE(pumpUntil([&] { return journal.has("op hideLiveView NO"); }));
    const auto all = journal.all();
    const auto pass = std::find(all.begin(), all.end(), "op backupRoatation");
    const auto shown = std::find(all.begin(), all.end(), "op hideLiveView NO");
    // A pass that never ran would make the first search return the end of the list, and the
    // comparison would fail as it should.
    EXPECT_LT(pass - all.begin(), shown - all.begin());
    EXPECT_EQ(journal.with("op setScreenControlPane").size(), 1u);
}

TEST_F(ControlPanel, TheButtonHidesAndShowsTheListWithTheAnimatorsTimingAndItsPictures) {
    auto clock = std::make_shared<kvui::SteppedClock>();
    kvui::Clock::setMain(clock);
    load();
    // The set-up's forced pass is over first.
    ASSERT_TRUE(pumpUntil([&] { return !journal.with("op setScreenDisplayPane").empty(); }));
    clock->advance(AppBaseWindowController::kLayoutSeconds);
    kvui::View* list = listHalf->view();
    kvui::View* sep = controller->verticalSeparator();
    kvui::View* op = opHalf->view();
    const Size content = controller->window()->contentView()->frame().size;
    const double w = content.width, h = content.height;
    struct Row {
        bool hiddenAfter;
        Rect list, sep, op;
        const char* picture;
    } rows[] = {
        {true, Rect(-340, 0, 340, h), Rect(0, 0, 37, h), Rect(37, 0, w - 37, h), "M_P_OPEN"},
        {false, Rect(0, 0, 340, h), Rect(340, 0, 37, h), Rect(377, 0, w - 377, h), "M_P_CLOSE"},
    };
    for (const Row& r : rows) {
        // Read before the press: the view's frame jumps to its target when the move starts, and
        // only presentationFrame() follows the animation.
        const double fromX = list->frame().origin.x;
        journal.clear();
        controller->didPushHiddenButton();
        EXPECT_FALSE(controller->btnSeparator()->isEnabled()) << "disabled while it runs";
        EXPECT_EQ(journal.all().front(), "op backupRoatation");
        ASSERT_TRUE(pumpUntil([&] { return list->frame() == r.list; }));
        EXPECT_EQ(sep->frame(), r.sep);
        EXPECT_EQ(op->frame(), r.op);
        EXPECT_NE(controller->isHidden(), r.hiddenAfter) << "flips only when the animation is over";
        clock->advance(AppBaseWindowController::kHideShowSeconds / 2);
        const double drawn = list->presentationFrame().origin.x;
        // Both directions run between 0 and -340, so the midpoint is -170 in either row.
        const double linear = (fromX + r.list.origin.x) / 2;
        // Hiding eases in (slow off the mark), showing eases out (fast first): either way the
        // list is drawn to the right of the linear midpoint at half time.
        EXPECT_NE(drawn, fromX);
        EXPECT_GT(drawn, linear);
        EXPECT_FALSE(controller->btnSeparator()->isEnabled());
        clock->advance(AppBaseWindowController::kHideShowSeconds / 2);
        EXPECT_EQ(controller->isHidden(), r.hiddenAfter);
        EXPECT_TRUE(controller->btnSeparator()->isEnabled());
        EXPECT_TRUE(isPicture(controller->btnSeparator()->btnImages().at(0), std::string(r.picture) + "_N.png"));
        EXPECT_TRUE(isPicture(controller->btnSeparator()->btnImages().at(1), std::string(r.picture) + "_H.png"));
        EXPECT_TRUE(isPicture(controller->btnSeparator()->btnImages().at(2), std::string(r.picture) + "_S.png"));
        // The seven pane calls with the operation half's new size, then the rotation back.
        const std::string size = sizeText(r.op.size);
        const auto all = journal.all();
        // Leaves out the backup of the rotation, already checked as the first note.
        const std::vector<std::string> tail(all.end() - 8, all.end());
        const std::vector<std::string> expected = {
            "op setScreenControlPane " + size, "op setShootControlPane " + size,   "op setScreenDisplayPane " + size,
            "op setShootControlPane " + size,  "op setScreenDisplayPane " + size,  "op setShootControlPane " + size,
            "op setScreenDisplayPane " + size, "op restoreRotation",
        };
        EXPECT_EQ(tail, expected);
    }
}

TEST_F(ControlPanel, ControlFAndCommandFToggleFullScreenPlainFDoesNot) {
    load();
    kvui::Window* w = controller->window();
    w->orderFront();
    // Rows run on one window and build on each other: the first three each toggle, so the later
    // ones start from the state opposite to the first.
    struct Row {
        const char* what;
        uint16_t keyCode;
        uint64_t modifiers;
        bool toggles;
    } rows[] = {
        {"Control-F", 3, kvui::ControlKeyMask, true},
        {"Command-F", 3, kvui::CommandKeyMask, true},
        {"Control-Shift-F", 3, kvui::ControlKeyMask | kvui::ShiftKeyMask, true},
        {"plain F", 3, 0, false},
        {"Shift-F", 3, kvui::ShiftKeyMask, false},
        {"Control-D", 2, kvui::ControlKeyMask, false},
    };
    for (const Row& r : rows) {
        // Compared with the state just before the key and not with a fixed one, as the rows above
        // have changed it.
        const bool before = w->isFullScreen();
        kvui::Event e;
        e.type = kvui::EventType::KeyDown;
        e.keyCode = r.keyCode;
        e.modifierFlags = r.modifiers;
        e.window = w;
        // Through the window, as a key press no view takes.
        w->sendEvent(e);
        EXPECT_EQ(w->isFullScreen() != before, r.toggles) << r.what;
        // The key test alone must agree with what the window did.
        EXPECT_EQ(AppBaseWindowController::isFullScreenToggleKey(e), r.toggles) << r.what;
    }
}

TEST_F(ControlPanel, ClosingSavesStopsAndLetsGoInOrderAndTheFrameIsSaved) {
    load();
    struct Closer : AppBaseWindowControllerDelegate {
        Journal* j;
        void closeDiravedudProUI(bool closed) override { j->note(closed ? "closeDiravedudProUI YES" : "closeDiravedudProUI NO"); }
    } closer;
    closer.j = &journal;
    controller->setCloseDelegate(&closer);
    journal.clear();
    // The whole close runs inside this call, so the journal can be compared straight after it.
    EXPECT_TRUE(controller->windowShouldClose(controller->window()));
    // Both halves save before either is stopped, and the delegate is told last, once the list has
    // done its exitProc.
    const std::vector<std::string> expected = {
        "op clearZoomAndHandTool", "list savePropertys", "op savePropertys", "list stopProcessing NO",
        "op stopProcessing NO",    "list exitProc",      "closeDiravedudProUI YES",
    };
    EXPECT_EQ(journal.all(), expected);

    // The geometry is read back under its register id as the window stood.
    KVTWinScreenControlPane back;
    // A fresh object, so the values come through the property register and not from the
    // controller's own copy.
    back.RestoreProperty(KVT_WINDOW_SECTION);
    const Rect f = controller->window()->frame();
    const kvui::Screen s = controller->window()->screen();
    EXPECT_EQ(back.m_X, int64_t(f.origin.x));
    EXPECT_EQ(back.m_Y, int64_t(f.origin.y));
    EXPECT_EQ(back.m_Width, int64_t(f.size.width));
    EXPECT_EQ(back.m_Height, int64_t(f.size.height));
    EXPECT_EQ(back.m_Display_Width, int64_t(s.frame().size.width));
    EXPECT_EQ(back.m_DisplayID, int32_t(s.screenNumber()));
    EXPECT_EQ(back.m_DisplayVenderNumber, int32_t(s.displayVendorNumber()));
    EXPECT_FALSE(back.m_bMaximize);
}

TEST_F(ControlPanel, ASavedFrameOnThisScreenPlacesTheNextWindowAndASameSizedOneIsLaidOutOnce) {
    const kvui::Screen screen = kvui::Screen::mainScreen();
    const Rect sf = screen.frame();
    // Saved past the screen's right edge, at the window's own size.
    const Size own = controller->window()->frame().size;
    KVTWinScreenControlPane pane;
    // Only 100 of the window's width would be on the screen. With a screen 1920 wide and a window
    // 1240 wide, x is saved as 1820 and should come back as 680.
    fill(pane, saved(Rect(sf.origin.x + sf.size.width - 100, sf.origin.y, own.width, own.height), sf,
                     int32_t(screen.screenNumber()), int32_t(screen.displayVendorNumber())));
    // Must come before load(): the saved frame is read in the set-up, not when the controller is
    // built.
    pane.SaveProperty(KVT_WINDOW_SECTION);
    // The expected place comes from the same function the table test checks, so this test is about
    // the set-up applying it.
    const std::optional<AppBasePlacement> p =
        AppBaseWindowController::placeWindow(pane, {{sf, screen.screenNumber(), screen.displayVendorNumber()}}, own);
    ASSERT_TRUE(p);
    load();
    EXPECT_EQ(controller->window()->frame().origin, p->frame.origin);
    EXPECT_LE(controller->window()->frame().origin.x + controller->window()->frame().size.width,
              sf.origin.x + sf.size.width + 0.5);
    // No resize follows a frame of the same size: the forced pass lays the panes out.
    ASSERT_TRUE(pumpUntil([&] { return !journal.with("op setScreenControlPane").empty(); }));
    // Time for a second pass to show itself, if one had been queued.
    pumpBriefly();
    EXPECT_EQ(journal.with("op setScreenControlPane").size(), 1u);
}

TEST_F(ControlPanel, TheMenusAskTheOperationHalf) {
    load();
    // The half gives 32-bit values, which the menu's side receives widened to 64 bits.
    EXPECT_EQ(controller->delegateTetherTaskSupportZoomArray(), (std::vector<int64_t>{100, 200, 400}));
    EXPECT_FALSE(controller->delegateTetherTaskUpdateAreaMoveMenuState());
    // Changed after the first question: the answer has to come from the half each time and not
    // from a stored value.
    opHalf->areaMove = true;
    EXPECT_TRUE(controller->delegateTetherTaskUpdateAreaMoveMenuState());
}
