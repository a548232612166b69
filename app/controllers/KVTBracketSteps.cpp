// The arithmetic of the bracketing series, kept apart from the camera: the exposure steps, the
// nearest allowed value and the focus range.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kvcontrollers/KVTCtrlSequentialShooting.h"

namespace {
bool fits32(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }
long clampTo(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

// A range counts only when the step and the span are positive and both the low end and the low end
// plus span fit 32 bits. KVTComputeFocusSeriesRange narrows to int32_t without a check of its own.
bool KVTFocusRange::IsRange() const {
    if (S <= 0) return false;
    // Every figure is checked before it is combined, so nothing below can overflow.
    for (int64_t v : {A, B, C, E, S})
        if (!fits32(v)) return false;
    const int64_t span = Span();
    return span > 0 && fits32(span) && fits32(LowEnd()) && fits32(LowEnd() + span);
}

KVTFocusSeriesRange KVTComputeFocusSeriesRange(const KVTFocusRange& r, int32_t endPoint1, int32_t endPoint2) {
    // The two end points may come in either order, so they are sorted first.
    const int64_t lo = endPoint1 < endPoint2 ? endPoint1 : endPoint2;
    const int64_t hi = endPoint1 < endPoint2 ? endPoint2 : endPoint1;
    int64_t start, end;
    if (r.A < r.B) {
        // The window is the end points widened by one step S each way, cut to the range widened by
        // its margins. With A=100, B=200, C=10, E=20, S=5 and end points 150 and 120, start is
        // max(115, 90) = 115 and end is min(220, 155) = 155.
        start = std::max(lo - r.S, r.A - r.C);
        end = std::min(r.B + r.E, hi + r.S);
    } else {
        // With A at or above B the roles swap, but C stays the margin beyond A and E the margin
        // beyond B.
        start = std::max(lo - r.S, r.B - r.E);
        end = std::min(r.A + r.C, hi + r.S);
    }
    KVTFocusSeriesRange out;
    out.start = static_cast<int32_t>(start);
    out.end = static_cast<int32_t>(end);
    // The width is taken without sign and the division rounds half up: 115 to 155 with S=5 gives
    // 8, and a width of 43 gives 9. A step of zero or less gives a count of 0.
    const int64_t w = start > end ? start - end : end - start;
    out.count = r.S > 0 ? static_cast<int32_t>(static_cast<double>(w) / static_cast<double>(r.S) + 0.5) : 0;
    return out;
}

std::vector<KVTExposureStep> KVTExposureBracketSteps(int order, int step, int count, long s0, long sFirst, long sLast, long a0,
                                                     long aFirst, long aLast, long aeMode) {
    std::vector<KVTExposureStep> steps;
    if (count <= 0) return steps;
    // The distance between neighbouring shots in index positions: step 1 means 2, step 2 means 3,
    // anything else 1.
    const long unit = step == 1 ? 2 : step == 2 ? 3 : 1;
    const long d = order == 2 ? -unit : unit;
    // For an even count the centre is the earlier of the two middle shots: count 4 gives centre 2
    // and offsets -1, 0, 1, 2 times d; count 5 gives centre 3.
    const int centre = static_cast<int>(std::ceil(count * 0.5));
    long prevShutter = s0, prevAperture = a0;
    for (int i = 1; i <= count; ++i) {
        const long offset = static_cast<long>(i - centre) * d;
        const long t = s0 + offset;
        long shutter = s0, aperture = a0;
        if (aeMode == 1 || aeMode == 3 || aeMode == 6) {
            shutter = clampTo(t, sFirst, sLast);
            // In mode 6 the part the shutter range cannot hold moves to the aperture: with s0=19,
            // sLast=20 and offset 3, t is 22, the shutter stops at 20 and the aperture gets a0+2
            // before its own clamp.
            if (aeMode == 6) aperture = a0 + (t > sLast ? t - sLast : t < sFirst ? t - sFirst : 0);
        } else if (aeMode == 4) {
            aperture = a0 + offset;
        }
        aperture = clampTo(aperture, aFirst, aLast);
        // The changed flags compare with the shot before, and the first shot with s0 and a0, so a
        // shot clamped to the same setting shows no change.
        KVTExposureStep s{i, offset, shutter, aperture, shutter != prevShutter, aperture != prevAperture,
                          order == 0 && i == centre};
        steps.push_back(s);
        prevShutter = shutter;
        prevAperture = aperture;
    }
    return steps;
}

// Gives the index of an exact match, else of the closest value. An empty list or a value that is
// not a long also gives 0.
long KVTFindNearestValueIndex(const DevicePropValue& value, const std::vector<int64_t>& values) {
    if (value.GetType() != DEVICEPROP_TYPE_LONG || values.empty()) return 0;
    const int64_t v = value.GetLong();
    long below = -1, above = -1;
    for (size_t i = 0; i < values.size(); ++i) {
        const int64_t x = values[i];
        if (x == v) return static_cast<long>(i);
        // The strict comparison keeps the first of several equal values.
        if (x < v && (below < 0 || x > values[size_t(below)])) below = static_cast<long>(i);
        if (x > v && (above < 0 || x < values[size_t(above)])) above = static_cast<long>(i);
    }
    if (below >= 0 && above >= 0) {
        // Distances in unsigned arithmetic: the values may lie far apart.
        const uint64_t db = uint64_t(v) - uint64_t(values[size_t(below)]);
        const uint64_t da = uint64_t(values[size_t(above)]) - uint64_t(v);
        // A tie goes to the larger value: 5 between 4 and 6 picks 6.
        return da <= db ? above : below;
    }
    if (below >= 0) return below;
    if (above >= 0) return above;
    return 0;
}

int KVTCtrlSequentialShooting::CountExposureBKTShots(long s0, long sFirst, long sLast, long a0, long aFirst, long aLast,
                                                     long aeMode) {
    const int order = m_ExposureBKTShootOrder;
    // In order 0 the centre shot is flagged as skipped in the loop and counted here instead. Count
    // 3 without clamping gives 1 + 2 = 3.
    int n = order == 0 ? 1 : 0;
    for (const KVTExposureStep& s : KVTExposureBracketSteps(order, m_ExposureBKTShootStep, m_ExposureBKTShootCnt, s0, sFirst,
                                                            sLast, a0, aFirst, aLast, aeMode))
        if (!s.centreSkipped && (s.shutterChanged || s.apertureChanged)) ++n;
    return n;
}
