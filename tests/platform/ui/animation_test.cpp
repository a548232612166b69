// The kit's clock, timers and frame animations, on a clock the test steps.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "kvui/animation.h"
#include "kvui/view.h"
#include "kvui_test.h"

using kvui::AnimationContext;
using kvui::Rect;
using kvui::TimingFunction;
using kvui::View;

namespace {

// Puts a stepped clock in place of the main one for the length of a test. Time starts at 0 and
// moves only through advance(), so dates and positions can be compared with exact numbers.
struct SteppedTime : ::testing::Test {
    std::shared_ptr<kvui::SteppedClock> clock = std::make_shared<kvui::SteppedClock>();
    SteppedTime() { kvui::Clock::setMain(clock); }
    // Runs after the locals of the test body are gone, so windows and timers held there are
    // released while the stepped clock is still the main one.
    ~SteppedTime() override { kvui::Clock::setMain(nullptr); }
};

class Filled : public View {
public:
    Filled(const Rect& r, kvui::Color c) : View(r), color_(c) {}
    void drawRect(kvui::DrawContext& ctx, const Rect&) override { ctx.fillRect(bounds(), color_); }

private:
    kvui::Color color_;
};

}  // namespace

using KitTimers = SteppedTime;
using KitAnimation = SteppedTime;

TEST_F(KitTimers, OneShotTimersFireOnceInTheOrderOfTheirDates) {
    std::vector<std::string> fired;
    // The returned block keeps a reference to fired but a copy of what, since note's parameter is
    // gone by the time the timer fires.
    auto note = [&](const char* what) { return [&fired, what](kvui::Timer&) { fired.push_back(what); }; };
    auto scroll = kvui::Timer::scheduledTimerWithTimeIntervalBlock(0.5, note("scroll"));
    auto idle = kvui::Timer::scheduledTimerWithTimeIntervalBlock(3.0, note("idle"));
    auto hide = kvui::Timer::scheduledTimerWithTimeIntervalBlock(5.0, note("hide"));
    auto gone = kvui::Timer::scheduledTimerWithTimeIntervalBlock(1.0, note("gone"));
    // Held by itself while scheduled: dropping the owner's pointer does not stop it.
    std::weak_ptr<kvui::Timer> weak = gone;
    gone.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_DOUBLE_EQ(idle->fireDate(), 3.0);
    EXPECT_DOUBLE_EQ(idle->timeInterval(), 3.0);

    struct {
        double advance;
        std::function<void()> then;
        std::vector<std::string> fired;
    } steps[] = {
        {0.49, [] {}, {}},
        {0.01, [&] { EXPECT_FALSE(scroll->isValid()) << "spent once fired"; }, {"scroll"}},
        // Moved later while valid: fires at its new date.
        {0.5, [&] { idle->setFireDate(4.0); }, {"scroll", "gone"}},
        {2.6, [&] { hide->invalidate(); }, {"scroll", "gone"}},
        {0.5, [] {}, {"scroll", "gone", "idle"}},
        {10, [] {}, {"scroll", "gone", "idle"}},
    };
    // The clock reads 0.49, 0.5, 1.0, 3.6, 4.1 and 14.1 after the steps. Idle is moved from 3.0 to
    // 4.0 at time 1.0, so it stays silent at 3.6 and fires by 4.1. Hide was due at 5.0 but is
    // invalidated at 3.6, so the last long step adds nothing.
    for (const auto& s : steps) {
        clock->advance(s.advance);
        s.then();
        EXPECT_EQ(fired, s.fired) << "at " << clock->now();
    }
    EXPECT_TRUE(weak.expired()) << "a spent timer lets itself go";
    EXPECT_FALSE(hide->isValid());
    // A spent timer moved again stays spent.
    scroll->setFireDate(clock->now() + 1);
    clock->advance(2);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(KitTimers, ABlockMayMoveOrStopItsOwnTimer) {
    // As the auto-scroll timer: while the pointer stays at the edge the block moves the timer on.
    int ticks = 0;
    // The block fires at 0.1, 0.2, 0.3 and 0.4. The first three runs move the timer on and so keep
    // it valid; the fourth leaves the date alone and the timer is spent. All four fall within a
    // single advance(1), so the clock must also run work that was scheduled during the step.
    auto t = kvui::Timer::scheduledTimerWithTimeIntervalBlock(0.1, [&](kvui::Timer& self) {
        if (++ticks < 4) self.setFireDate(self.fireDate() + 0.1);
    });
    clock->advance(1);
    EXPECT_EQ(ticks, 4);
    EXPECT_FALSE(t->isValid());
    int once = 0;
    auto u = kvui::Timer::scheduledTimerWithTimeIntervalBlock(0.1, [&](kvui::Timer& self) {
        ++once;
        self.invalidate();
    });
    clock->advance(1);
    EXPECT_EQ(once, 1);
    // Tasks scheduled with no delay run on the next step, never at once.
    bool ran = false;
    clock->schedule(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    // A step of zero moves no time but still runs what is already due.
    clock->advance(0);
    EXPECT_TRUE(ran);
}

// Uses no SteppedTime fixture, so the timer depends on real time and a running event loop, which
// waitUntil provides.
TEST(KitTimersOnTheRunLoop, ATimerFiresOnTheMainRunLoop) {
    bool fired = false;
    auto t = kvui::Timer::scheduledTimerWithTimeIntervalBlock(0.01, [&](kvui::Timer&) { fired = true; });
    EXPECT_TRUE(kvuitest::waitUntil([&] { return fired; }));
    auto never = kvui::Timer::scheduledTimerWithTimeIntervalBlock(0.01, [&](kvui::Timer&) { ADD_FAILURE(); });
    never->invalidate();
    // The condition is never true, so this waits out its whole limit and gives the invalidated
    // timer the chance to fire and fail the test.
    kvuitest::waitUntil([] { return false; }, 50);
}

TEST(KitAnimationCurves, TimingFunctions) {
    struct {
        TimingFunction t;
        double at, progress;
    } cases[] = {
        {TimingFunction::Linear, 0.25, 0.25},         {TimingFunction::EaseInEaseOut, 0.5, 0.5},
        {TimingFunction::EaseIn, 0.5, 0.3154},       {TimingFunction::EaseOut, 0.5, 0.6846},
        {TimingFunction::EaseInEaseOut, 0.25, 0.1291}, {TimingFunction::EaseIn, 0, 0},
        {TimingFunction::EaseOut, 1, 1},             {TimingFunction::Linear, 1.5, 1},
    };
    // EaseIn and EaseOut mirror each other: at 0.5 they give 0.3154 and 0.6846, which add up to 1.
    // Time past the end is held at 1, as the Linear row at 1.5 shows.
    for (const auto& c : cases) EXPECT_NEAR(AnimationContext::progress(c.t, c.at), c.progress, 5e-4) << c.at;
}

TEST_F(KitAnimation, GroupsOfDifferentDurationsMoveAndComplete) {
    kvui::Window w(Rect(0, 0, 400, 300));
    std::vector<View*> lanes;
    for (int i = 0; i < 3; ++i) {
        lanes.push_back(new View(Rect(0, 100.0 * i, 40, 40)));
        w.contentView()->addSubview(lanes.back());
    }
    std::vector<std::string> done;
    const double durations[] = {0.2, 0.1, 0};
    // The first block runs inside the call and may refer to i directly. The completion runs later,
    // from clock->advance, when the loop is over, so it copies i.
    for (int i = 0; i < 3; ++i)
        AnimationContext::runAnimationGroup(
            [&](AnimationContext& ctx) {
                ctx.setDuration(durations[i]);
                ctx.setTimingFunction(TimingFunction::Linear);
                EXPECT_EQ(AnimationContext::currentContext(), &ctx);
                lanes[size_t(i)]->animator().setFrameOrigin({200, 100.0 * i});
            },
            [&done, i] { done.push_back("lane " + std::to_string(i)); });
    EXPECT_EQ(AnimationContext::currentContext(), nullptr);
    // The model frames are the targets at once; what is drawn starts where it was.
    for (View* v : lanes) EXPECT_EQ(v->frame().origin.x, 200);
    EXPECT_EQ(lanes[0]->presentationFrame().origin.x, 0);
    EXPECT_EQ(lanes[2]->presentationFrame().origin.x, 200) << "no duration, no animation";
    EXPECT_TRUE(done.empty()) << "even a group of no duration completes on a later turn";

    struct {
        double advance;
        double x0, x1;
        std::vector<std::string> done;
    } steps[] = {
        {0, 0, 0, {"lane 2"}},
        {0.05, 50, 100, {"lane 2"}},
        {0.05, 100, 200, {"lane 2", "lane 1"}},
        {0.05, 150, 200, {"lane 2", "lane 1"}},
        {0.05, 200, 200, {"lane 2", "lane 1", "lane 0"}},
    };
    // Linear motion over 200 points: after 0.05 lane 0 has done a quarter of its 0.2 and stands at
    // 50, while lane 1 has done half of its 0.1 and stands at 100. Completions come in the order
    // the groups end, not the order they were started, and within the same step that reaches the
    // target.
    for (const auto& s : steps) {
        clock->advance(s.advance);
        EXPECT_NEAR(lanes[0]->presentationFrame().origin.x, s.x0, 1e-6) << clock->now();
        EXPECT_NEAR(lanes[1]->presentationFrame().origin.x, s.x1, 1e-6) << clock->now();
        EXPECT_EQ(done, s.done) << clock->now();
    }
    clock->advance(1);
    EXPECT_EQ(clock->pending(), 0u) << "the ticks stop with the last animation";
}

TEST_F(KitAnimation, RetargetingDirectFramesAndFreedViews) {
    kvui::Window w(Rect(0, 0, 400, 300));
    auto* v = new View(Rect(0, 0, 40, 40));
    w.contentView()->addSubview(v);
    auto move = [&](double x, double duration, std::function<void()> completion = {}) {
        AnimationContext::runAnimationGroup(
            [&](AnimationContext& ctx) {
                ctx.setDuration(duration);
                ctx.setTimingFunction(TimingFunction::Linear);
                v->animator().setFrameOrigin({x, 0});
            },
            std::move(completion));
    };
    // A new target mid-way starts from where the view is drawn.
    move(100, 0.1);
    clock->advance(0.05);
    move(0, 0.1);
    EXPECT_NEAR(v->presentationFrame().origin.x, 50, 1e-6);
    clock->advance(0.05);
    // Halfway from 50 to 0. Had the second move started from the model frame at 100, this would
    // read 50.
    EXPECT_NEAR(v->presentationFrame().origin.x, 25, 1e-6);
    // Setting the frame directly ends the animation there.
    v->setFrameOrigin({300, 0});
    EXPECT_EQ(v->presentationFrame(), v->frame());
    // Goes well past the end of the replaced move, so a leftover tick that still pulled the view
    // towards 0 would show in the frame.
    clock->advance(1);
    EXPECT_EQ(v->frame().origin.x, 300);
    // The default duration outside a group, with ease in and out.
    v->animator().setFrameOrigin({0, 0});
    clock->advance(AnimationContext::kDefaultDuration / 2);
    // Ease in and out gives 0.5 at half time, so the view is midway between 300 and 0 whatever the
    // default duration is.
    EXPECT_NEAR(v->presentationFrame().origin.x, 150, 1e-6);
    clock->advance(AnimationContext::kDefaultDuration);
    EXPECT_EQ(v->presentationFrame().origin.x, 0);
    // A view freed while it moves: the completion still comes and nothing is touched.
    bool completed = false;
    move(200, 0.3, [&] { completed = true; });
    clock->advance(0.1);
    // The move has 0.2 left to run. The next step passes its end, so the completion has to come
    // without the view it was started for.
    delete v;
    clock->advance(0.3);
    EXPECT_TRUE(completed);
    EXPECT_EQ(clock->pending(), 0u);
}

// A window freed while its views move, and the clock stopped before their time is over (as
// a window closed during a move at the program's end): nothing of the moves is left (LSan).
TEST_F(KitAnimation, AViewFreedMidMoveLeavesNothingWhenTheClockStops) {
    auto w = std::make_unique<kvui::Window>(Rect(0, 0, 400, 300));
    auto* v = new View(Rect(0, 0, 40, 40));
    w->contentView()->addSubview(v);
    AnimationContext::runAnimationGroup([&](AnimationContext& ctx) {
        ctx.setDuration(0.5);
        v->animator().setFrameOrigin({200, 0});
    });
    v->animator().setFrameOrigin({300, 0});  // and one outside a group
    clock->advance(0.1);
    // Confirms that the view is still moving; otherwise freeing the window below would not test an
    // unfinished animation.
    EXPECT_NE(v->presentationFrame(), v->frame());
    // The clock is not stepped again, so the completion time is never reached and whatever the
    // moves still hold must go when the fixture lets go of the clock.
    w.reset();
}

TEST_F(KitAnimation, TheDrawnViewIsWhereTheAnimationIs) {
    kvui::Window w(Rect(0, 0, 400, 100));
    auto* back = new Filled(Rect(0, 0, 400, 100), kvui::Color::rgb(255, 255, 255));
    // Box and child are both centred on row 50 of the 100 high window, so samples on that row hit
    // them whichever way the y axis runs.
    auto* box = new Filled(Rect(0, 30, 40, 40), kvui::Color::rgb(220, 0, 0));
    auto* child = new Filled(Rect(10, 10, 20, 20), kvui::Color::rgb(0, 0, 220));  // moves with it
    box->addSubview(child);
    w.contentView()->addSubview(back);
    w.contentView()->addSubview(box);
    AnimationContext::runAnimationGroup([&](AnimationContext& ctx) {
        ctx.setDuration(0.2);
        ctx.setTimingFunction(TimingFunction::Linear);
        box->animator().setFrameOrigin({300, 30});
    });
    struct {
        double advance;
        int left;  // where the box is drawn
    } steps[] = {{0, 0}, {0.1, 150}, {0.1, 300}};
    for (const auto& s : steps) {
        clock->advance(s.advance);
        w.displayIfNeeded();
        // The pixel positions below equal view coordinates only at a device pixel ratio of 1,
        // because grab() scales its image by that ratio.
        QImage shot = w.hostWidget()->grab().toImage();
        // With left at 150 the box covers 150 to 190 and the child 160 to 180, so the samples at
        // 152, 170 and 195 fall on box, child and background.
        EXPECT_EQ(shot.pixelColor(s.left + 2, 50), QColor(220, 0, 0)) << clock->now();
        EXPECT_EQ(shot.pixelColor(s.left + 20, 50), QColor(0, 0, 220)) << "the child rides along";
        EXPECT_EQ(shot.pixelColor(s.left + 45, 50), QColor(255, 255, 255)) << clock->now();
        // Checks that no trail is left behind the box. At left 0 the sample would lie outside the
        // image, so it is skipped.
        if (s.left > 0) EXPECT_EQ(shot.pixelColor(s.left - 5, 50), QColor(255, 255, 255)) << clock->now();
    }
}
