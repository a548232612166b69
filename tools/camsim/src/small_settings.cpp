// Small settings of the simulated camera: the still/movie mode that follows the mode dial.
#include "camsim/control.h"

namespace camsim {

void Control::switchStillMovieMode(bool on) {
    auto mode = dev_.property(kStillMovieMode);
    if (!mode) return;
    if (on && !stillMode_) {
        stillMode_ = mode->curInt;
        dev_.setPropertyInt(kStillMovieMode, kMovieMode);
    } else if (!on && stillMode_) {
        dev_.setPropertyInt(kStillMovieMode, *stillMode_);
        stillMode_.reset();
    }
}

}  // namespace camsim
