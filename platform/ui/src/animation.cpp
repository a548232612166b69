// The kit's clock, one-shot timers and frame animations.
#include "kvui/animation.h"

#include "animation_internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "kvplatform/runloop.h"
#include "kvui/view.h"

namespace kvui {

// ---- Clocks

namespace {

// Times come from the steady clock, so changes to the wall clock do not move fire dates or
// animations; tasks become timers of the main run loop.
class RunLoopClock : public Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    TaskId schedule(double delay, std::function<void()> task) override {
        assertMainThread("Clock::schedule");
        // Rounded up, so that a task is not asked for before its time: a frame of 1/60 s, about
        // 16.67 ms, becomes 17 ms. Zero and negative delays give 0.
        auto ms = kvp::Millis(delay > 0 ? int64_t(std::ceil(delay * 1000)) : 0);
        return kvp::RunLoop::main().addTimer(ms, std::move(task));
    }
    void cancel(TaskId id) override { kvp::RunLoop::main().cancelTimer(id); }
};

// Handed out by reference so that setMain can replace the clock in place; it is built on first
// use.
std::shared_ptr<Clock>& mainClockSlot() {
    static std::shared_ptr<Clock> c = std::make_shared<RunLoopClock>();
    return c;
}

}  // namespace

void animationClockChanged();

Clock& Clock::main() { return *mainClockSlot(); }

void Clock::setMain(std::shared_ptr<Clock> clock) {
    assertMainThread("Clock::setMain");
    // A null clock puts a new run-loop clock back, so main() has an object to return.
    mainClockSlot() = clock ? std::move(clock) : std::make_shared<RunLoopClock>();
    animationClockChanged();
}

Clock::TaskId SteppedClock::schedule(double delay, std::function<void()> task) {
    TaskId id = next_++;
    tasks_.emplace(Key{now_ + std::max(0.0, delay), id}, std::move(task));
    return id;
}

// The map is ordered by time, so an id has to be searched for. An id whose task has already run is
// not found, and nothing happens.
void SteppedClock::cancel(TaskId id) {
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
        if (it->first.id == id) {
            tasks_.erase(it);
            return;
        }
}

// Runs the due tasks in order of time, including those that the tasks themselves schedule up to
// the target. From 0, advance(0.05) runs ticks at 1/60, 2/60 and 3/60; the slack lets the last one
// in despite rounding.
void SteppedClock::advance(double seconds) {
    const double target = now_ + std::max(0.0, seconds);
    // Times built by adding steps meet the target within rounding.
    const double slack = 1e-9;
    while (!tasks_.empty() && tasks_.begin()->first.at <= target + slack) {
        auto it = tasks_.begin();
        // Each task sees its own due time as now, so a delay it schedules counts from there and
        // not from the target.
        now_ = std::max(now_, std::min(it->first.at, target));
        std::function<void()> task = std::move(it->second);
        // Taken out before it runs, because the task may schedule or cancel and so change the map.
        tasks_.erase(it);
        task();
    }
    now_ = target;
}

// ---- Timer

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeIntervalBlock(double seconds, Block block) {
    assertMainThread("Timer");
    std::shared_ptr<Timer> t(new Timer(seconds, std::move(block)));
    // The timer owns itself until it is spent or invalidated, so the caller may drop the returned
    // pointer. This must come before arm(), which takes its weak pointer from self_.
    t->self_ = t;
    t->arm();
    return t;
}

Timer::Timer(double seconds, Block block)
    : interval_(std::max(0.0, seconds)), fireDate_(Clock::main().now() + std::max(0.0, seconds)), block_(std::move(block)) {}

Timer::~Timer() = default;

void Timer::arm() {
    std::weak_ptr<Timer> weak = self_;
    task_ = Clock::main().schedule(fireDate_ - Clock::main().now(), [weak] {
        std::shared_ptr<Timer> t = weak.lock();
        if (!t || !t->valid_) return;
        // Zero means that nothing is scheduled. If the block calls setFireDate, arm() sets a new
        // id, and the test after the block then keeps the timer alive.
        t->task_ = 0;
        // A copy, since the block may invalidate the timer, which clears block_ while it is still
        // running.
        Block block = t->block_;
        if (block) block(*t);
        // A one-shot timer is spent once its block has run (unless the block moved it).
        if (t->task_ == 0) {
            t->valid_ = false;
            t->block_ = nullptr;
            t->self_.reset();
        }
    });
}

void Timer::invalidate() {
    assertMainThread("Timer::invalidate");
    if (!valid_) return;
    valid_ = false;
    if (task_) Clock::main().cancel(task_);
    task_ = 0;
    block_ = nullptr;
    self_.reset();  // may free this: nothing after it
}

// The date is a time on the main clock's scale, not a delay; one in the past fires as soon as the
// clock allows. A spent timer stores the date but does not start again.
void Timer::setFireDate(double date) {
    assertMainThread("Timer::setFireDate");
    fireDate_ = date;
    if (!valid_) return;
    if (task_) Clock::main().cancel(task_);
    arm();
}

// ---- Animations

struct AnimationContext::Group {
    // Not owning: finish() takes an animation out of here before deleting it.
    std::vector<Animation*> members;
};

namespace {

std::vector<AnimationContext*>& contextStack() {
    static std::vector<AnimationContext*> s;
    return s;
}

std::vector<Animation*>& running() {
    static std::vector<Animation*> r;
    return r;
}

bool gSettingFrame = false;
// The pending tick's id, or 0 when none is scheduled; ensureTicking() relies on this to keep a
// single chain of ticks.
Clock::TaskId gTick = 0;
constexpr double kFrameInterval = 1.0 / 60;

Rect lerp(const Rect& a, const Rect& b, double p) {
    auto mix = [p](double x, double y) { return x + (y - x) * p; };
    return {mix(a.origin.x, b.origin.x), mix(a.origin.y, b.origin.y), mix(a.size.width, b.size.width),
            mix(a.size.height, b.size.height)};
}

void redraw(View* v) {
    if (Window* w = v->window()) w->viewGeometryChanged();
}

}  // namespace

// Ends one animation: the view is drawn at its frame again.
void Animation::finish(Animation* a) {
    auto& r = running();
    r.erase(std::remove(r.begin(), r.end(), a), r.end());
    if (a->group) {
        auto& m = a->group->members;
        m.erase(std::remove(m.begin(), m.end(), a), m.end());
    }
    if (a->view) {
        a->view->animation_ = nullptr;
        redraw(a->view);
    }
    delete a;
}

namespace {

void tick() {
    gTick = 0;
    const double now = Clock::main().now();
    // Collected first, because finish() erases from running() and would upset the loop over it.
    std::vector<Animation*> done;
    for (Animation* a : running()) {
        if (a->view) redraw(a->view);
        if (now >= a->start + a->duration) done.push_back(a);
    }
    for (Animation* a : done) Animation::finish(a);
    // With nothing left to animate the ticks stop, until begin() starts them again.
    if (!running().empty()) gTick = Clock::main().schedule(kFrameInterval, tick);
}

void ensureTicking() {
    if (!gTick) gTick = Clock::main().schedule(kFrameInterval, tick);
}

}  // namespace

// Running animations go on with the ticks of the new clock.
void animationClockChanged() {
    // The old id means nothing to the new clock; left in place, it would keep ensureTicking() from
    // scheduling there.
    gTick = 0;
    if (!running().empty()) ensureTicking();
}

void Animation::viewGone(View* view) {
    Animation* a = view->animation_;
    view->animation_ = nullptr;
    if (!a) return;
    // Nothing is left to draw; the group's completion still comes at its time.
    a->view = nullptr;
    finish(a);
}

bool Animation::settingFrame() { return gSettingFrame; }

void Animation::cancel(View* view) {
    if (Animation* a = view->animation_) finish(a);
}

void Animation::begin(View* view, const Rect& from, double duration, TimingFunction timing,
                      std::shared_ptr<AnimationContext::Group> group) {
    // The target is read from the view, so its frame must already be set, and any earlier
    // animation of it cancelled, before this call.
    auto* a = new Animation{view, from, view->frame(), Clock::main().now(), duration, timing, std::move(group)};
    view->animation_ = a;
    if (a->group) a->group->members.push_back(a);
    running().push_back(a);
    redraw(view);
    ensureTicking();
}

bool Animation::presentation(const Animation* a, Rect& out) {
    if (a->duration <= 0) return false;
    // Progress follows the time passed, not the number of ticks, so late ticks do not slow the
    // motion. Started at 10 with duration 0.25, at 10.1 it is 0.4.
    double f = std::clamp((Clock::main().now() - a->start) / a->duration, 0.0, 1.0);
    out = lerp(a->from, a->to, AnimationContext::progress(a->timing, f));
    return true;
}

AnimationContext::AnimationContext() : group_(std::make_shared<Group>()) {}

AnimationContext* AnimationContext::currentContext() {
    auto& s = contextStack();
    return s.empty() ? nullptr : s.back();
}

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completion) {
    assertMainThread("runAnimationGroup");
    AnimationContext ctx;
    contextStack().push_back(&ctx);
    try {
        if (changes) changes(ctx);
    } catch (...) {
        contextStack().pop_back();
        throw;
    }
    contextStack().pop_back();
    std::shared_ptr<Group> group = ctx.group_;
    // The duration is read after the changes have run, so they may set it. The completion is
    // scheduled even if nothing was animated, but not if the changes throw.
    Clock::main().schedule(ctx.duration_, [group, completion = std::move(completion)] {
        // Every member has reached its frame when the group's time is over.
        while (!group->members.empty()) Animation::finish(group->members.back());
        if (completion) completion();
    });
}

double AnimationContext::progress(TimingFunction t, double x) {
    x = std::clamp(x, 0.0, 1.0);
    // Cubic Bézier curves from (0, 0) to (1, 1) with the usual control points.
    double x1, y1, x2, y2;
    switch (t) {
    case TimingFunction::Linear: return x;
    case TimingFunction::EaseIn: x1 = 0.42, y1 = 0, x2 = 1, y2 = 1; break;
    case TimingFunction::EaseOut: x1 = 0, y1 = 0, x2 = 0.58, y2 = 1; break;
    case TimingFunction::EaseInEaseOut: x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1; break;
    default: return x;
    }
    // One coordinate of the curve at s, with end points 0 and 1 left out of the arguments. For
    // EaseIn, s = 0.5 gives x = 0.6575 and y = 0.5: half the way after about 66% of the time.
    auto bez = [](double a, double b, double s) { return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s; };
    // The curve's x grows with s: bisect for the s that gives x.
    double lo = 0, hi = 1, s = x;
    for (int i = 0; i < 50; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1, x2, s) < x)
            lo = s;
        else
            hi = s;
    }
    return bez(y1, y2, s);
}

// ---- View animator

void ViewAnimator::setFrame(const Rect& frame) {
    assertMainThread("animator");
    if (!view_) return;
    AnimationContext* ctx = AnimationContext::currentContext();
    double duration = ctx ? ctx->duration() : AnimationContext::kDefaultDuration;
    TimingFunction timing = ctx ? ctx->timingFunction() : TimingFunction::EaseInEaseOut;
    // Read before cancel(), which drops the running animation: the new one then starts where the
    // view is drawn now, without a jump.
    Rect from = view_->presentationFrame();
    Animation::cancel(view_);
    gSettingFrame = true;
    try {
        // The view takes its final frame at once; the animation changes just where it is drawn.
        // The flag is cleared on a throw too, or later direct changes would pass for the
        // animator's.
        view_->setFrame(frame);
    } catch (...) {
        gSettingFrame = false;
        throw;
    }
    gSettingFrame = false;
    if (duration <= 0 || from == view_->frame()) return;
    Animation::begin(view_, from, duration, timing, ctx ? ctx->group_ : nullptr);
}

// The other half comes from the view's frame, which during an animation is already the final one,
// not the one drawn.
void ViewAnimator::setFrameOrigin(Point origin) { setFrame({origin, view_->frame().size}); }
void ViewAnimator::setFrameSize(Size size) { setFrame({view_->frame().origin, size}); }

}  // namespace kvui
