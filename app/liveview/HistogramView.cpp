// The histogram graph: its state, the curve geometry and the drawing.
#include "kvliveviewui/HistogramView.h"

#include <algorithm>

#include "kvui/application.h"

using kvui::Color;
using kvui::Point;
using kvui::Rect;
using kvui::Size;

// Keeps a histogram's counts, marker values, image size and warning levels, and paints them as a
// filled curve, three channel lines, markers and two bands. Setters store their values under m_
// and then ask for a redraw; drawRect copies the state under the same lock and paints from the
// copy. The geometry functions work from their arguments alone and need no lock.
HistogramView::HistogramView(const Rect& frame) : View(frame) { initialize(); }

void HistogramView::initialize() {
    {
        std::lock_guard<std::mutex> g(m_);
        memoryWidth_ = 0;
        imageSize_ = {};
        overLevel_ = 256;
        underLevel_ = -1;
        mode_ = 0;
        for (auto& channel : histogram_) channel.fill(kNone);
        index_.fill(kNone);
    }
    setWantsLayer(true);
    setLayerBackgroundColor(kBackground);
}

// Setters call this after their locked block has ended, because drawRect takes m_ itself and a
// std::mutex must not be locked twice by one thread.
void HistogramView::redraw() {
    kvui::mainAsync(this, [this] { setNeedsDisplay(); });
}

// Levels are bin numbers from 0 to 255. The resting values 256 and -1 lie just outside, so
// overBand and underBand return an empty rectangle for them. An over at or below under, such as
// 100 and 100, switches both bands off.
void HistogramView::setExposedWarningLevelOverExposureLevel(int32_t under, int32_t over) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (over <= under) {
            overLevel_ = 256;
            underLevel_ = -1;
            return;
        }
        if (over < 256) overLevel_ = over;
        if (under >= 0) underLevel_ = under;
    }
    redraw();
}

void HistogramView::setHistogramDispMode(int32_t mode) {
    {
        std::lock_guard<std::mutex> g(m_);
        mode_ = mode;
    }
    redraw();
}

// Null bins are stored as kNone, which polygonPoints takes as nothing to fill. Counts and size
// change under one lock, so a draw never scales new counts by an old size.
void HistogramView::setHistogramDataTargetSize(const Bins* bins, Size imageSize) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (bins) histogram_ = *bins;
        else
            for (auto& channel : histogram_) channel.fill(kNone);
        imageSize_ = imageSize;
    }
    redraw();
}

void HistogramView::setHistogramIndexVal(const Values* values) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (values) index_ = *values;
        else index_.fill(kNone);
    }
    redraw();
}

double HistogramView::memoryWidth() const {
    std::lock_guard<std::mutex> g(m_);
    return memoryWidth_;
}
Size HistogramView::imageSize() const {
    std::lock_guard<std::mutex> g(m_);
    return imageSize_;
}
double HistogramView::overExposedWarningLevel() const {
    std::lock_guard<std::mutex> g(m_);
    return overLevel_;
}
double HistogramView::underExposedWarningLevel() const {
    std::lock_guard<std::mutex> g(m_);
    return underLevel_;
}
int32_t HistogramView::histogramDispMode() const {
    std::lock_guard<std::mutex> g(m_);
    return mode_;
}
HistogramView::Bins HistogramView::histogram() const {
    std::lock_guard<std::mutex> g(m_);
    return histogram_;
}
HistogramView::Values HistogramView::indexData() const {
    std::lock_guard<std::mutex> g(m_);
    return index_;
}

// Gives the count that fills the full height, 1/68 of the pixels: 680 by 100 gives 1000, so a bin
// of 500 reaches half height. Mode 1 draws the sum channel, where each pixel counts three times,
// hence 3000.
double HistogramView::normalizer(Size imageSize, int32_t mode) {
    double n = imageSize.width * imageSize.height / 68;
    if (mode == 1) n *= 3;
    return n;
}

std::vector<Point> HistogramView::curvePoints(const Counts& counts, double n, double h, double w) {
    std::vector<Point> points;
    points.reserve(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        double y = n > 0 ? double(counts[i]) * h / n : 0;
        // Tall bins are cut one unit below the top: with h 100 and n 1000, a count of 2000 gives
        // 200 and becomes 99.
        if (y >= h) y = h - 1;
        points.push_back({1 + double(i) * w, y});
    }
    return points;
}

// Adds a corner on y = 0 at each end so that the fill closes along the base line.
std::vector<Point> HistogramView::polygonPoints(const Counts& counts, double n, double h, double w) {
    if (counts[0] == kNone) return {};
    std::vector<Point> points;
    points.reserve(counts.size() + 2);
    points.push_back({w, 0});
    for (const Point& p : curvePoints(counts, n, h, w)) points.push_back(p);
    points.push_back({1 + double(counts.size()) * w, 0});
    return points;
}

// The band ends at the level's own curve point: with w 1 and level 10 it is 11 wide, and
// curvePoints puts bin 10 at x 11.
Rect HistogramView::underBand(double level, double w, double gh) {
    if (level < 0) return {};
    return {0, 0, w * level + 1, gh};
}

Rect HistogramView::overBand(double level, double w, double gw, double gh) {
    if (level > 255) return {};
    return {gw - (255 - level) * w - 1, 0, w * 5, gh};
}

void HistogramView::drawRect(kvui::DrawContext& ctx, const Rect&) {
    const Size s = bounds().size;
    const double W = s.width, H = s.height;
    double w, over, under;
    int32_t mode;
    Size image;
    Bins bins;
    Values index;
    {
        std::lock_guard<std::mutex> g(m_);
        // Zero means not worked out yet. Two units of the width stay free, so a width of 258 gives
        // 1 per bin.
        if (memoryWidth_ == 0) memoryWidth_ = (W - 2) / 256;
        w = memoryWidth_;
        over = overLevel_;
        under = underLevel_;
        mode = mode_;
        image = imageSize_;
        bins = histogram_;
        index = index_;
    }
    // A zero size would make the normalizer 0, so curves and markers wait for a real size; the
    // bands don't depend on it.
    if (image.width != 0 && image.height != 0) {
        const double n = normalizer(image, mode);
        const auto polygon =
            polygonPoints(bins[mode == 1 ? KVTCtrlHistogram::kSum : KVTCtrlHistogram::kY], n, H, w);
        if (!polygon.empty()) ctx.fillPolygon(polygon, Color::rgb(0, 0, 0));
        const std::pair<int, Color> lines[] = {
            {KVTCtrlHistogram::kRed, kLineRed}, {KVTCtrlHistogram::kGreen, kLineGreen}, {KVTCtrlHistogram::kBlue, kLineBlue}};
        for (const auto& [channel, colour] : lines) {
            const auto points = curvePoints(bins[size_t(channel)], n, H, w);
            for (size_t i = 1; i < points.size(); ++i) ctx.strokeLine(points[i - 1], points[i], colour, kLineWidth);
        }
        for (int channel = KVTCtrlHistogram::kY; channel <= KVTCtrlHistogram::kBlue; ++channel) {
            if (index[size_t(channel)] == kNone) continue;
            const double x = double(index[size_t(channel)]) * w;
            ctx.strokeLine({x, 0}, {x, H}, kMarkers[channel], kLineWidth);
        }
    }
    const Rect u = underBand(under, w, H);
    if (!u.isEmpty()) ctx.fillRect(u, kBand);
    const Rect o = overBand(over, w, W, H);
    if (!o.isEmpty()) ctx.fillRect(o, kBand);
}
