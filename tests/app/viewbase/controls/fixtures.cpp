/*
 * Writes flat-colour pictures into a folder of its own for the process and makes that folder
 * kvui's picture folder, so that tests can tell from one pixel which picture a control has drawn.
 * The first call of pictureFolder does all the work and later calls answer the same path, so a
 * test calls it before it builds controls that load pictures. centreOf then reads a widget's
 * colour back.
 */
#include "fixtures.h"

#include <QDir>
#include <QWidget>
#include <cstdlib>
#include <unistd.h>

#include "kvui/image.h"

namespace controlstest {

namespace {
void save(const std::string& dir, const std::string& name, int w, int h, QColor c, const char* format = "PNG") {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    img.save(QString::fromStdString(dir + "/" + name), format);
}
}  // namespace

const std::string& pictureFolder() {
    static const std::string dir = [] {
        // The process id keeps test programs that run at the same time out of each other's folder.
        std::string d = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/panel-controls-" +
                        std::to_string(getpid());
        QDir().mkpath(QString::fromStdString(d));
        for (auto [letter, colour] : {std::pair{"N", kRed}, {"H", kGreen}, {"S", kBlue}, {"D", kGrey}})
            save(d, std::string("BTN_") + letter + ".png", 20, 20, colour);
        save(d, "ThumbnailBrowser_Tightbar_Left.png", 6, 20, QColor(200, 0, 200));
        save(d, "ThumbnailBrowser_Tightbar_Middle.png", 4, 20, QColor(40, 40, 40));
        save(d, "ThumbnailBrowser_Tightbar_Right.png", 14, 20, QColor(0, 200, 200));
        // Same size as the Right picture but another colour, so only the colour tells which one is
        // drawn.
        save(d, "cursor_guide_move_horizontal.tif", 14, 20, QColor(200, 200, 0), "TIFF");
        save(d, "linearTrackLeft.png", 4, 6, QColor(255, 0, 0));
        save(d, "linearTrackCenter.png", 4, 6, QColor(0, 255, 0));
        save(d, "linearTrackRight.png", 4, 6, QColor(0, 0, 255));
        save(d, "knobImage.png", 10, 12, QColor(255, 255, 0));
        save(d, "TexturedSliderSpeakerQuiet.png", 8, 9, QColor(255, 0, 255));
        save(d, "TexturedSliderSpeakerLoud.png", 10, 9, QColor(0, 255, 255));
        save(d, "TexturedSliderPhotoSmall.tif", 12, 12, QColor(255, 128, 0), "TIFF");
        save(d, "TexturedSliderPhotoLarge.tif", 16, 16, QColor(128, 0, 255), "TIFF");
        kvui::Image::setPictureFolder(d);
        return d;
    }();
    return dir;
}

QColor centreOf(QWidget* w) {
    QImage img = w->grab().toImage();
    // Even sizes have no middle pixel: 20 wide gives x = 10, the right one of the middle two.
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

}  // namespace controlstest
