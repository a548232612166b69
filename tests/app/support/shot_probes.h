#pragma once
// The shot programs' probes: a colour wanted at a point of the window, read back from the
// picture taken of it (offscreen, or from a screen photograph at the window's origin).
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvui/geometry.h"

namespace shotprobes {

struct Probe {
    std::string what;
    kvui::Point at;  // window coordinates, y up
    kvui::Color want;
};

inline bool near(QColor a, kvui::Color b, int tolerance) {
    return std::abs(a.red() - b.r) <= tolerance && std::abs(a.green() - b.g) <= tolerance &&
           std::abs(a.blue() - b.b) <= tolerance;
}

// Whether a pixel within radius of the window point (y up) of the widget, as it draws now,
// passes the test: thin strokes are smoothed and may fall between pixels.
template <class Test>
bool anyPixelNear(QWidget* host, kvui::Point at, int radius, Test test) {
    const QImage now = host->grab().toImage();
    const int cx = int(at.x), cy = int(host->height() - at.y);
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            if (cx + dx < 0 || cy + dy < 0 || cx + dx >= now.width() || cy + dy >= now.height()) continue;
            if (test(now.pixelColor(cx + dx, cy + dy))) return true;
        }
    return false;
}

// The wrong probes, each told on standard error; the count on standard output. Quiet tells
// nothing: for a look that is taken again until it holds.
inline int probe(const QImage& img, const std::vector<Probe>& probes, int windowHeight, int dx, int dy,
                 const std::string& name, int tolerance, bool quiet = false) {
    int bad = 0;
    for (const Probe& p : probes) {
        const int x = int(p.at.x) + dx, y = windowHeight - 1 - int(p.at.y) + dy;
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) {
            if (!quiet)
                std::fprintf(stderr, "%s: %s: (%d, %d) is outside the picture\n", name.c_str(), p.what.c_str(), x, y);
            ++bad;
            continue;
        }
        const QColor got = img.pixelColor(x, y);
        if (!near(got, p.want, tolerance)) {
            if (!quiet)
                std::fprintf(stderr, "%s: %s at (%d, %d): %d,%d,%d, want %d,%d,%d\n", name.c_str(), p.what.c_str(), x, y,
                         got.red(), got.green(), got.blue(), p.want.r, p.want.g, p.want.b);
            ++bad;
        }
    }
    if (!quiet) std::printf("%s: %zu probes, %d wrong\n", name.c_str(), probes.size(), bad);
    return bad;
}

// The picture of a window's widget: headless from the widget itself, written to path, or a
// photograph of the whole screen by ImageMagick's import, with where the widget stands on it.
// A null image, told on standard error, when it cannot be written or taken.
struct Picture {
    QImage image;
    QPoint origin;  // the widget's top-left corner in the picture
};

inline Picture photograph(QWidget* host, bool screen, const std::string& path, const char* program) {
    const QString file = QString::fromStdString(path);
    if (!screen) {
        const QImage img = host->grab().toImage();
        if (img.save(file, "PNG")) return {img, {}};
        std::fprintf(stderr, "%s: cannot write %s\n", program, path.c_str());
        return {};
    }
    const int rc = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    if (rc != 0) {
        std::fprintf(stderr, "%s: import failed (%d)\n", program, rc);
        return {};
    }
    return {QImage(file), host->mapToGlobal(QPoint(0, 0))};
}

}  // namespace shotprobes
