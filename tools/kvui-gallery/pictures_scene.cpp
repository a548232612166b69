// kvui-gallery --pictures DIR: contact sheets of the application's pictures, every name that a
// source answers (every state of a stem), drawn through the kit at 1x and 2x, on the panel's dark
// ground and on white, each with its name under it.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kvui/image.h"
#include "kvui/view.h"
#include "scene.h"

namespace gallery {

namespace {

using kvui::Color;
using kvui::Image;
using kvui::Rect;

// Lengths are in sheet units, which writePage multiplies by the ratio to get pixels. kLabel is the
// strip kept free under a picture for its name, and kSourceGap takes the place of kGap after a
// source's last cell.
constexpr double kSheetWidth = 1000, kPageHeight = 1400, kGap = 10, kLabel = 12, kSourceGap = 18;

struct Cell {
    std::string name;
    Image image;
    Rect at;  // the picture's place on its page, y down
    int page = 0;
};

struct Ground {
    const char* name;
    Color back, label;
};

// Places the cells in rows; a source's names stay side by side on one row where they fit.
int layOut(std::vector<Cell>& cells, const std::vector<size_t>& firstOfSource) {
    // A cell is as wide as its picture or its name, whichever is wider, with 7 units allowed per
    // byte of the name: a 16-wide picture with a 9-byte name takes 63. writePage uses the same
    // formula for the label's box, so change both together.
    auto widthOf = [&](size_t i) {
        return std::max(cells[i].image.size().width, 7.0 * double(cells[i].name.size()));
    };
    double x = kGap, y = kGap, rowHeight = 0;
    int page = 0;
    for (size_t k = 0; k < firstOfSource.size(); ++k) {
        size_t begin = firstOfSource[k],
               end = k + 1 < firstOfSource.size() ? firstOfSource[k + 1] : cells.size();
        double groupWidth = 0;
        for (size_t i = begin; i < end; ++i) groupWidth += widthOf(i) + kGap;
        // groupWidth already counts a gap after the last cell, so comparing with the full 1000
        // still keeps the right margin. The x > kGap test avoids leaving an empty row behind.
        if (x > kGap && x + groupWidth > kSheetWidth) {
            x = kGap;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        for (size_t i = begin; i < end; ++i) {
            kvui::Size s = cells[i].image.size();
            double w = widthOf(i), h = s.height + kLabel;
            // Wraps only inside a group too wide for a whole row, which then breaks cell by cell.
            if (x > kGap && x + w > kSheetWidth - kGap) {
                x = kGap;
                y += rowHeight + kGap;
                rowHeight = 0;
            }
            // The test is per cell, so a tall one can leave a row begun on this page for the next.
            // A picture taller than a page stays at the top of one, since y > kGap is false there.
            if (y + h > kPageHeight - kGap && y > kGap) {
                ++page;
                x = kGap, y = kGap, rowHeight = 0;
            }
            cells[i].at = Rect(x, y, s.width, s.height);
            cells[i].page = page;
            x += w + kGap;
            rowHeight = std::max(rowHeight, h);
        }
        x += kSourceGap - kGap;
    }
    return page + 1;
}

bool writePage(const std::vector<Cell>& cells, int page, const Ground& g, int ratio,
               const std::string& path) {
    // The page is cut to its lowest label plus a margin, so the sheets differ in height.
    double height = 0;
    for (const Cell& c : cells)
        if (c.page == page) height = std::max(height, c.at.maxY() + kLabel + kGap);
    QImage sheet(int(kSheetWidth) * ratio, int(height) * ratio, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter keeps working in sheet units, so the same cell places serve
    // 1x and 2x.
    sheet.setDevicePixelRatio(ratio);
    sheet.fill(QColor(g.back.r, g.back.g, g.back.b));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    kvui::DrawContext ctx(p);
    for (const Cell& c : cells) {
        if (c.page != page) continue;
        ctx.drawImage(c.image, c.at);
        ctx.drawText(c.name,
                     Rect(c.at.origin.x, c.at.maxY() + 1,
                          std::max(c.at.size.width, 7.0 * double(c.name.size())), kLabel - 2),
                     9, g.label, false, 0);
    }
    p.end();
    if (!sheet.save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "kvui-gallery: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int writePictureSheets(const std::string& dir) {
    std::vector<Cell> cells;
    std::vector<size_t> firstOfSource;
    int missing = 0;
    for (const Image::Source& s : Image::pictureSources()) {
        // Noted before the names are tried: a source whose names all draw nothing gets an empty
        // range, in which layOut places no cell.
        firstOfSource.push_back(cells.size());
        for (const std::string& name : s.names) {
            Image img = Image::imageNamed(name);
            if (img.isNull()) {
                std::fprintf(stderr, "kvui-gallery: %s (%s) draws nothing\n", name.c_str(), s.file.c_str());
                ++missing;
                continue;
            }
            cells.push_back({name, img, {}, 0});
        }
    }
    if (cells.empty()) {
        std::fprintf(stderr, "kvui-gallery: no pictures found\n");
        return 1;
    }
    int pages = layOut(cells, firstOfSource);
    const Ground grounds[] = {{"dark", Color::rgb(31, 31, 31), Color::rgb(150, 150, 150)},
                              {"white", Color::rgb(255, 255, 255), Color::rgb(90, 90, 90)}};
    for (const Ground& g : grounds)
        for (int ratio : {1, 2})
            for (int page = 0; page < pages; ++page) {
                char file[64];
                std::snprintf(file, sizeof file, "/pictures-%s-%dx-%02d.png", g.name, ratio, page + 1);
                // The first name is /pictures-dark-1x-01.png. The folder must already exist, as
                // saving does not create it.
                if (!writePage(cells, page, g, ratio, dir + file)) return 1;
            }
    std::printf("pictures: %zu names on %d pages, %d without a picture\n", cells.size(), pages, missing);
    return missing ? 1 : 0;
}

}  // namespace gallery
