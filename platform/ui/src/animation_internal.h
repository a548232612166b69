#pragma once
// What the view tree asks of the running frame animations.
#include "kvui/animation.h"
#include "kvui/view.h"

namespace kvui {

struct Animation {
    View* view;
    Rect from, to;
    double start, duration;
    TimingFunction timing;
    std::shared_ptr<AnimationContext::Group> group;

    // The view goes: its animation ends at once, without a redraw.
    static void viewGone(View* view);
    // Whether the animator is setting a frame now (a frame set directly ends the animation).
    static bool settingFrame();
    static void cancel(View* view);
    // Where the view is drawn now; false when it is not animated.
    static bool presentation(const Animation* a, Rect& out);
    static void finish(Animation* a);
    static void begin(View* view, const Rect& from, double duration, TimingFunction timing,
                      std::shared_ptr<AnimationContext::Group> group);
};

}  // namespace kvui
