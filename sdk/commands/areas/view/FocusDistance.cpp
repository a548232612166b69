// Focus distance of a focus-motor position: one distance table per zoom position of the lens.
#include <cmath>
#include <vector>

#include "view/FaceCrop.h"

using namespace NsSDK;
using namespace kvview;
using kvsdk::TracePtr;

// The row for zoom position z stands at index z - 1, and maxPulse is both the length of that
// position's distance table and the highest pulse CheckParameter accepts. For a zoom position with
// measured rows it must equal the last measured pulse, or BuildTable would write outside the table
// or leave its end at 0.0.
const CCameraCommandFocusPosToDistance::PulseMax
    CCameraCommandFocusPosToDistance::TblPulseMaxValue[ZOOM_POSITIONS] = {
        {1, 256},  {2, 266},  {3, 86},   {4, 90},   {5, 96},   {6, 102},  {7, 108},  {8, 114},  {9, 122},
        {10, 130}, {11, 138}, {12, 146}, {13, 156}, {14, 166}, {15, 178}, {16, 158}, {17, 170}, {18, 182},
        {19, 176}, {20, 190}, {21, 204}, {22, 180}, {23, 194}, {24, 178}, {25, 194}, {26, 184}, {27, 200},
        {28, 196}, {29, 192}, {30, 192}, {31, 194}, {32, 198}, {33, 204}, {34, 212}, {35, 220}, {36, 232},
        {37, 244}, {38, 258}, {39, 274}, {40, 304}, {41, 338}, {42, 376}, {43, 418}, {44, 464}, {45, 514},
        {46, 570}, {47, 630}, {48, 694}, {49, 764}, {50, 838}, {51, 916}, {52, 998}, {53, 1084}, {54, 1170}};

namespace {
struct Anchor {
    int pulse;
    double distance;
};

// The measured rows of the lens (pulses before the first one read 0.0: no distance there); the
// pulses between two of them fall geometrically from one to the next. Zoom positions without measured rows run from a near and a far distance taken
// linearly between the measured zoom positions around them.
struct Measured {
    int zoomPos;
    // Must be in ascending pulse order, because BuildTable fills the span between neighbours; the
    // first and last rows also serve as the near and far ends for interpolated zoom positions.
    std::vector<Anchor> rows;
};

const std::vector<Measured>& MeasuredRows() {
    static const std::vector<Measured> rows = {
        {1, {{1, 10000.0}, {2, 5000.0}, {3, 3170.0}, {4, 2570.0}, {5, 1940.0}, {6, 1710.0}, {7, 1460.0},
                {8, 1210.0}, {15, 580.0}, {16, 590.0}, {254, 10.55427252}, {255, 10.24634334}, {256, 10.0}}},
        {3, {{1, 9110.0}, {2, 5130.0}, {3, 3700.0}, {86, 100.0}}},
        {27, {{4, 12200.0}, {5, 11550.0}, {6, 10900.0}, {200, 300.0}}},
        {54, {{6, 15600.0}, {7, 15566.66667}, {8, 15533.33333}, {1170, 900.0}}},
    };
    return rows;
}

std::vector<double> BuildTable(int zoomPos, int maxPulse) {
    // Entries start at 0.0, which CommandExec reads as no distance. Zoom position 54 has its first
    // row at pulse 6, so pulses 1 to 5 keep that value.
    std::vector<double> t(static_cast<size_t>(maxPulse), 0.0);
    const auto& measured = MeasuredRows();
    const Measured* own = nullptr;
    for (const auto& m : measured)
        if (m.zoomPos == zoomPos) own = &m;
    std::vector<Anchor> anchors;
    if (own) {
        anchors = own->rows;
    } else {
        // Looks for the closest measured zoom positions on both sides: lo moves up to the last one
        // below, and hi moves down to the first one above. Since positions 1 and 54 are measured,
        // any position that gets here has a neighbour on each side.
        const Measured* lo = &measured.front();
        const Measured* hi = &measured.back();
        for (const auto& m : measured) {
            if (m.zoomPos < zoomPos) lo = &m;
            if (m.zoomPos > zoomPos && hi->zoomPos > m.zoomPos) hi = &m;
        }
        // For zoom position 2, between 1 and 3, f is 0.5. The near distance is halfway from 10000
        // to 9110, which is 9555, and the far one halfway from 10 to 100, which is 55; they are
        // placed at pulses 1 and 266.
        const double f = static_cast<double>(zoomPos - lo->zoomPos) / (hi->zoomPos - lo->zoomPos);
        const double nearLo = lo->rows.front().distance, nearHi = hi->rows.front().distance;
        const double farLo = lo->rows.back().distance, farHi = hi->rows.back().distance;
        anchors = {{1, nearLo + f * (nearHi - nearLo)}, {maxPulse, farLo + f * (farHi - farLo)}};
    }
    for (size_t i = 0; i + 1 < anchors.size(); ++i) {
        const Anchor a = anchors[i], b = anchors[i + 1];
        // The end of the span is left out because the next span starts there. At zoom position 1,
        // pulse 9 lies 1/7 of the way from 1210 at pulse 8 to 580 at pulse 15, so it gets 1210 *
        // (580 / 1210)^(1/7), about 1089.
        for (int p = a.pulse; p < b.pulse; ++p) {
            const double f = static_cast<double>(p - a.pulse) / (b.pulse - a.pulse);
            t[static_cast<size_t>(p - 1)] = a.distance * std::pow(b.distance / a.distance, f);
        }
    }
    // Fills in the last anchor, which no span covers, and puts the exact measured number at the
    // others.
    for (const Anchor& a : anchors) t[static_cast<size_t>(a.pulse - 1)] = a.distance;
    return t;
}
}  // namespace

const double* const* CCameraCommandFocusPosToDistance::TblZoomTblPointer() {
    struct Tables {
        std::vector<std::vector<double>> tables;
        const double* pointers[ZOOM_POSITIONS];
        Tables() {
            tables.reserve(ZOOM_POSITIONS);
            for (int z = 0; z < ZOOM_POSITIONS; ++z) {
                tables.push_back(BuildTable(TblPulseMaxValue[z].zoomPos, TblPulseMaxValue[z].maxPulse));
                pointers[z] = tables.back().data();
            }
        }
    };
    // Built on the first call and kept until the program ends, so the returned pointers stay
    // valid. The language makes this initialization run once even when several threads arrive
    // together.
    static const Tables t;
    return t.pointers;
}

SDKErr CCameraCommandFocusPosToDistance::CheckParameter() {
    if (!m_pNumerator || !m_pDenominator) return SDKErr_NULLPOINTER;
    if (m_zoomPos < 1 || m_zoomPos > ZOOM_POSITIONS) return SDKErr_INVALIDPARAM;
    // Pulse 0 is accepted and means no distance. The upper limit depends on the zoom position: at
    // position 3, pulses 0 to 86 pass and 87 is refused.
    if (m_pulse < 0) return SDKErr_INVALIDPARAM;
    for (const PulseMax& row : TblPulseMaxValue)
        if (row.zoomPos == m_zoomPos && m_pulse > row.maxPulse) return SDKErr_INVALIDPARAM;
    return 0;
}

// The distance is returned as a fraction in tenths, with 1/0 standing for no distance, so callers
// must test the denominator before dividing.
SDKErr CCameraCommandFocusPosToDistance::CommandExec(CSDKAPI&, CPTPCommand&) {
    if (m_pulse == 0) {
        *m_pNumerator = 1;
        *m_pDenominator = 0;
        return 0;
    }
    if (m_zoomPos < 1 || m_zoomPos > ZOOM_POSITIONS) return SDKErr_INVALIDPARAM;
    const double* table = TblZoomTblPointer()[m_zoomPos - 1];
    if (!table) return SDKErr_INVALIDPARAM;
    // Pulses count from 1 and the table from 0. The upper bound is not tested again here; it rests
    // on CheckParameter having run.
    const double d = table[m_pulse - 1];
    // An exact comparison works because 0.0 is the untouched fill value, not a computed result.
    // Other distances are rounded to the nearest tenth: 10.55427252 at zoom position 1, pulse 254,
    // becomes 106/10.
    if (d == 0.0) {
        *m_pNumerator = 1;
        *m_pDenominator = 0;
        return 0;
    }
    *m_pNumerator = static_cast<int>(d * 10 + 0.5);
    *m_pDenominator = 10;
    return 0;
}

KVSDK_EXPORT long SDK_FocusPosToDistance(int pulse, int zoomPos, int* pNumerator, int* pDenominator) {
    DEBUG_LOG_PRINTF("--> FocusPosToDistance(pulse=%d, zoomPos=%d)", pulse, zoomPos);
    long r = Guard([&] {
        CCameraCommandFocusPosToDistance command(0x4110);
        command.FocusPosToDistance(pulse, zoomPos, pNumerator, pDenominator);
        // The lookup needs no camera, so the command runs with a null handle.
        return RunCommand(nullptr, command);
    });
    DEBUG_LOG_PRINTF("<-- FocusPosToDistance() return %ld\n", r);
    return r;
}
