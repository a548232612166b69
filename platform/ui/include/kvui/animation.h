#pragma once
// Time on the main thread: the kit's clock (the main run loop's, or one a test steps), one-shot
// timers on it, and animation groups that move view frames over a duration.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "kvui/geometry.h"

namespace kvui {

// Seconds and one-shot tasks on the main thread.
class Clock {
public:
    using TaskId = uint64_t;
    virtual ~Clock() = default;
    virtual double now() const = 0;
    // Runs the task once, after the delay (0 or less: on a later turn, never inside the call).
    virtual TaskId schedule(double delay, std::function<void()> task) = 0;
    // A cancelled task never runs.
    virtual void cancel(TaskId id) = 0;

    // The clock the kit's timers and animations use: the main run loop's unless a test set one.
    static Clock& main();
    static void setMain(std::shared_ptr<Clock> clock);  // null restores the run loop's
};

// A clock that stands still until the test advances it; due tasks run in the order of their
// times (then of scheduling), each with now() at its own time.
class SteppedClock : public Clock {
public:
    double now() const override { return now_; }
    TaskId schedule(double delay, std::function<void()> task) override;
    void cancel(TaskId id) override;
    // Runs every task due until now + seconds (tasks they schedule within that span too).
    void advance(double seconds);
    size_t pending() const { return tasks_.size(); }

private:
    struct Key {
        double at;
        TaskId id;
        bool operator<(const Key& o) const { return at < o.at || (at == o.at && id < o.id); }
    };
    double now_ = 0;
    TaskId next_ = 1;
    std::map<Key, std::function<void()>> tasks_;
};

// A one-shot timer on the kit's clock. It holds itself until it fires or is invalidated.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;
    static std::shared_ptr<Timer> scheduledTimerWithTimeIntervalBlock(double seconds, Block block);
    ~Timer();

    // Stops it for good; harmless once fired.
    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return interval_; }
    // When it fires, on the clock's time line; moving it reschedules a valid timer.
    double fireDate() const { return fireDate_; }
    void setFireDate(double date);

private:
    Timer(double seconds, Block block);
    void arm();
    double interval_, fireDate_;
    Block block_;
    bool valid_ = true;
    Clock::TaskId task_ = 0;
    std::shared_ptr<Timer> self_;  // keeps the timer while it is scheduled
};

enum class TimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut };

// Frame changes made through views' animators inside runAnimationGroup move from where the
// views are drawn now to their new frames over the group's duration; the completion runs on
// the clock once the group's time is over (with a duration of 0 the frames are set at once
// and the completion still comes on a later turn).
class AnimationContext {
public:
    static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                  std::function<void()> completion = {});
    // The group being filled now, or null.
    static AnimationContext* currentContext();
    // The duration an animator uses outside any group.
    static constexpr double kDefaultDuration = 0.25;

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds < 0 ? 0 : seconds; }
    TimingFunction timingFunction() const { return timing_; }
    void setTimingFunction(TimingFunction t) { timing_ = t; }

    // The progress (0 to 1) of a timing function at a fraction of the time.
    static double progress(TimingFunction t, double fraction);

    struct Group;

private:
    friend class ViewAnimator;
    AnimationContext();
    double duration_ = kDefaultDuration;
    TimingFunction timing_ = TimingFunction::EaseInEaseOut;
    std::shared_ptr<Group> group_;
};

}  // namespace kvui
