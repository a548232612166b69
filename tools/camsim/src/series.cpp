// Focus bracketing on the simulated camera: the focus position describes its range as the
// lens's five-value record (two end positions, the margins past each, the step), and a move
// goes to any position inside it, not only to the five values the record lists.
#include "camsim/device.h"

namespace camsim {

bool focusPositionFits(const Property& p, int64_t v) {
    if (p.values.size() < 5) return false;
    const int64_t a = p.values[0], b = p.values[1], c = p.values[2], e = p.values[3];
    const int64_t low = b < a ? b - e : a - c;
    const int64_t span = c + e + (a > b ? a - b : b - a);
    return v >= low && v <= low + span;
}

}  // namespace camsim
