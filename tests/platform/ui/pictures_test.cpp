// The application's pictures as the app tree holds them: every name the application looks up is
// found at 1x and 2x with its size, the 2x is drawn anew, a stem's states differ, and the
// functional pictures carry their marks and cells where the controls put their values.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QImage>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvui/controls.h"
#include "kvui/image.h"
#include "kvui/view.h"

using kvui::Image;

namespace {

struct Named {
    std::string name;
    int w, h;
};

// Every picture name the application uses, with its size in points. The focus limiter's
// pictures have the sizes of its layout; the cursors are 16 points with their hot spot at (8, 8);
// the textured slider's and the small pop-up's parts keep the sizes the controls were built on.
const std::vector<Named>& appPictures() {
    static const std::vector<Named> all = [] {
        std::vector<Named> v = {
            {"128_W.png", 128, 128},
            {"DSCK0001.bmp", 600, 400},
            {"InitliveViewImage", 640, 480},
            {"M_CAMERA_ON.png", 22, 16},
            {"M_CAMERA_OFF.png", 22, 16},
            {"M_EV_SCALE5.png", 138, 32},
            {"M_EV_SCALE3.png", 138, 32},
            {"M_GAUGE_M.png", 300, 23},
            {"M_GAUGE_FT.png", 300, 23},
            {"S_GAUGE_M.png", 150, 11},
            {"S_GAUGE_FT.png", 150, 11},
            {"M_FLAG_A_N.png", 12, 30},
            {"M_FLAG_A_S.png", 12, 30},
            {"M_FLAG_B_N.png", 12, 30},
            {"M_FLAG_B_S.png", 12, 30},
            {"S_FLAG_A_N.png", 6, 15},
            {"S_FLAG_A_S.png", 6, 15},
            {"S_FLAG_B_N.png", 6, 15},
            {"S_FLAG_B_S.png", 6, 15},
            {"M_P_CLOSE_N.png", 14, 44},
            {"M_P_CLOSE_H.png", 14, 44},
            {"M_P_CLOSE_S.png", 14, 44},
            {"M_P_OPEN_N.png", 14, 44},
            {"M_P_OPEN_H.png", 14, 44},
            {"M_P_OPEN_S.png", 14, 44},
            {"M_RELEASE_SH.png", 44, 44},
            {"M_RELEASE_BULB_SH.png", 44, 44},
            {"M_RELEASE_BKT_SH.png", 44, 44},
            {"TexturedSliderSpeakerQuiet.png", 10, 10},
            {"TexturedSliderSpeakerLoud.png", 14, 10},
            {"TexturedSliderPhotoSmall.tif", 10, 10},
            {"TexturedSliderPhotoLarge.tif", 14, 14},
            {"linearTrackLeft.png", 4, 5},
            {"linearTrackCenter.png", 4, 5},
            {"linearTrackRight.png", 4, 5},
            {"knobImage.png", 11, 11},
            {"ThumbnailBrowser_Tightbar_Left", 6, 20},
            {"ThumbnailBrowser_Tightbar_Middle", 4, 20},
            {"ThumbnailBrowser_Tightbar_Right", 14, 20},
            {"cursor_guide_move_horizontal.tif", 14, 20},
            {"title_selected.png", 72, 20},
            {"title_no_selected.png", 72, 20},
            {"triangle", 12, 12},
            {"triangle-on", 12, 12},
            {"spoit", 16, 16},
            {"CUR_ZOOM_16_P", 16, 16},
            {"CUR_ZOOM_16_M", 16, 16},
            {"StatusItem-Image", 18, 18},
            {"StatusItem-OffImage", 18, 18},
            {"WBmap", 203, 203},
            {"PIXMAP_MONOCOLOR", 262, 262},
            {"BATT4", 24, 12},
            {"BATT3", 24, 12},
            {"BATT2", 24, 12},
            {"BATT1", 24, 12},
            {"BATT_CHG", 24, 12},
        };
        // Four-state buttons: normal, pointer over, pressed, disabled.
        const Named stems[] = {
            {"M_AEL", 44, 22},         {"M_AFL", 44, 22},      {"M_AWB", 44, 22},
            {"M_AF", 30, 22},          {"M_BBB", 22, 22},      {"M_BB", 22, 22},
            {"M_B", 22, 22},           {"M_F", 22, 22},        {"M_FF", 22, 22},
            {"M_FFF", 22, 22},         {"M_FS1", 22, 22},      {"M_FS2", 22, 22},
            {"M_FS3", 22, 22},         {"M_3POINT", 12, 22},   {"M_SPOIT", 22, 22},
            {"M_3POINT2", 22, 22},     {"M_RELEASE", 44, 44},  {"M_RELEASE_BULB", 44, 44},
            {"M_RELEASE_BKT", 44, 44}, {"M_CHANGE", 24, 22},   {"M_FULL", 24, 22},
            {"M_ROTATE", 24, 22},      {"M_BUTTON_A", 30, 10}, {"M_BUTTON_B", 30, 10},
            {"W_BUTTON_A", 24, 8},     {"W_BUTTON_B", 24, 8},
        };
        for (const Named& s : stems)
            for (const char* st : {"_N.png", "_H.png", "_S.png", "_D.png"})
                v.push_back({s.name + st, s.w, s.h});
        // The screen controls name their states after a space.
        const Named spaced[] = {{"M_DISP_M", 20, 20},
                                {"M_DISP_P", 20, 20},
                                {"M_ZOOM_P", 24, 22},
                                {"M_ZOOM_M", 24, 22},
                                {"M_HAND", 24, 22}};
        for (const Named& s : spaced)
            for (const char* st : {" N.png", " H.png", " S.png", " D.png"})
                v.push_back({s.name + st, s.w, s.h});
        // The camera-status window: normal, pointer over, pressed ("P"), disabled.
        for (const char* stem : {"ICON", "EX"})
            for (const char* st : {"_N.png", "_H.png", "_P.png", "_D.png"})
                v.push_back({std::string(stem) + st, 16, 16});
        for (const char* wb :
             {"WB_BLANK.png",    "WB_AUTO.png", "WBA.png",     "WBAW.png",    "WBAA.png",
              "WB_CUS1.png",     "WB_CUS2.png", "WB_CUS3.png", "WB_CUS4.png", "WB_CUS5.png",
              "WB_DAYLIGHT.png", "WB_FL1.png",  "WB_FL2.png",  "WB_FL3.png",  "WB_INC.png",
              "WB_SHADE.png",    "WB_UW.png",   "WB_2500.png", "WB_5500.png", "WB_10000.png"})
            v.push_back({wb, 36, 20});
        for (const char* m : {"M_MODE_C1", "M_MODE_C2", "M_MODE_C3", "M_MODE_C4", "M_MODE_C5", "M_MODE_C6",
                              "M_MODE_C7", "M_MODE_FILTER", "M_MODE_SP", "M_MODE_AUTO"})
            v.push_back({m, 22, 22});
        for (const char* m : {"M_MODE_M2", "M_MODE_A2", "M_MODE_S2", "M_MODE_P2", "M_MODE_M3", "M_MODE_A3",
                              "M_MODE_S3", "M_MODE_P3"})
            v.push_back({m, 36, 22});
        return v;
    }();
    return all;
}

Image named(const std::string& name) {
    Image img = Image::imageNamed(name);
    EXPECT_FALSE(img.isNull()) << name;
    return img;
}

// A rendering's pixels one to one, whatever its device pixel ratio.
QImage pixelsOf(const QImage& rendering) {
    QImage img = rendering.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(1);
    return img;
}

// A rendering composited over a ground, as 0..255 grey levels row by row.
std::vector<double> grey(const QImage& rendering, QColor ground) {
    QImage img(rendering.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(ground);
    QPainter p(&img);
    p.drawImage(0, 0, pixelsOf(rendering));
    p.end();
    std::vector<double> out;
    out.reserve(size_t(img.width()) * img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QRgb c = img.pixel(x, y);
            out.push_back(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c));
        }
    return out;
}

// How steep the picture's edges are: the mean of the steepest quarter of its steps between
// neighbouring pixels. Drawn anew at twice the pixels, an edge is as steep as at 1x; upscaled, it
// is half as steep.
double edgeSharpness(const QImage& rendering) {
    std::vector<double> g = grey(rendering, QColor(128, 128, 128));
    int w = rendering.width(), h = rendering.height();
    std::vector<double> steps;
    auto step = [&](size_t a, size_t b) {
        double d = std::abs(g[a] - g[b]);
        if (d > 4) steps.push_back(d);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t i = size_t(y) * w + x;
            if (x + 1 < w) step(i, i + 1);
            if (y + 1 < h) step(i, i + w);
        }
    if (steps.empty()) return 0;
    std::sort(steps.begin(), steps.end(), std::greater<double>());
    size_t k = std::max<size_t>(1, steps.size() / 4);
    double sum = 0;
    for (size_t i = 0; i < k; ++i) sum += steps[i];
    return sum / double(k);
}

// The mean difference of two renderings of one size, over their premultiplied channels.
double meanDifference(const QImage& a, const QImage& b) {
    QImage pa = pixelsOf(a), pb = pixelsOf(b);
    if (pa.size() != pb.size()) return 255;
    double sum = 0;
    for (int y = 0; y < pa.height(); ++y)
        for (int x = 0; x < pa.width(); ++x) {
            QRgb ca = pa.pixel(x, y), cb = pb.pixel(x, y);
            sum += std::abs(qRed(ca) - qRed(cb)) + std::abs(qGreen(ca) - qGreen(cb)) +
                   std::abs(qBlue(ca) - qBlue(cb)) + std::abs(qAlpha(ca) - qAlpha(cb));
        }
    return sum / (4.0 * pa.width() * pa.height());
}

double coverage(const QImage& rendering) {
    QImage a = pixelsOf(rendering);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) sum += qAlpha(a.pixel(x, y));
    return sum / (255.0 * a.width() * a.height());
}

double meanOf(const std::vector<double>& v) {
    double s = 0;
    for (double d : v) s += d;
    return v.empty() ? 0 : s / double(v.size());
}

// A 2x rendering's pixels, to probe at points given in points (y down).
QImage twoX(const Image& img) {
    return pixelsOf(img.representation(2, 2));
}

int alphaAt(const QImage& pixels2x, double x, double y) {
    int px = std::clamp(int(std::floor(x * 2)), 0, pixels2x.width() - 1);
    int py = std::clamp(int(std::floor(y * 2)), 0, pixels2x.height() - 1);
    return qAlpha(pixels2x.pixel(px, py));
}

// The colour of an opaque pixel.
QColor colourAt(const QImage& pixels, double x, double y) {
    return QColor(pixels.pixel(int(x), int(y)));
}

}  // namespace

TEST(Pictures, EveryNameTheApplicationUsesAtOneAndTwoTimes) {
    for (const Named& n : appPictures()) {
        SCOPED_TRACE(n.name);
        Image img = named(n.name);
        if (img.isNull()) continue;
        EXPECT_TRUE(img.isVector());
        EXPECT_EQ(img.size(), (kvui::Size{double(n.w), double(n.h)}));
        EXPECT_EQ(img.pixelsWide(), n.w);
        EXPECT_EQ(img.pixelsHigh(), n.h);
        QImage one = img.representation(1, 1), two = img.representation(2, 2);
        EXPECT_EQ(one.size(), QSize(n.w, n.h));
        EXPECT_EQ(two.size(), QSize(2 * n.w, 2 * n.h));
        EXPECT_DOUBLE_EQ(two.devicePixelRatio(), 2.0);
        EXPECT_GT(coverage(one), 0.002) << "1x draws nothing";
        EXPECT_GT(coverage(two), 0.002) << "2x draws nothing";
    }
}

TEST(Pictures, TwoTimesIsDrawnAnewNotUpscaled) {
    for (const Named& n : appPictures()) {
        SCOPED_TRACE(n.name);
        Image img = named(n.name);
        if (img.isNull()) continue;
        QImage one = img.representation(1, 1), two = img.representation(2, 2);
        double s1 = edgeSharpness(one), s2 = edgeSharpness(two);
        // A picture of one flat colour (a stretched middle part) is the same at any scale.
        if (s1 == 0 && s2 == 0) continue;
        double sUp = edgeSharpness(one.scaled(two.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        EXPECT_GT(s2, 0.6 * s1) << "edges at 2x: " << s2 << ", at 1x: " << s1;
        EXPECT_GT(s2, sUp * 1.15) << "2x is no sharper than 1x upscaled: " << s2 << " against " << sUp;
        // 1x with its pixels doubled has every 2 x 2 block of one colour.
        QImage px = pixelsOf(two);
        int mixed = 0;
        for (int y = 0; y + 1 < px.height(); y += 2)
            for (int x = 0; x + 1 < px.width(); x += 2) {
                QRgb c = px.pixel(x, y);
                mixed += c != px.pixel(x + 1, y) || c != px.pixel(x, y + 1) || c != px.pixel(x + 1, y + 1);
            }
        EXPECT_GT(mixed, 0) << "2x is 1x with its pixels doubled";
    }
}

TEST(Pictures, TheStatesOfAStemDifferAndDisabledIsLighter) {
    struct Stem {
        std::string n, h, s, d;
    };
    std::vector<Stem> stems;
    for (const char* st : {"M_RELEASE", "M_RELEASE_BULB", "M_RELEASE_BKT", "M_AEL", "M_AF", "M_FFF",
                           "M_SPOIT", "M_CHANGE", "M_BUTTON_A", "W_BUTTON_B", "M_3POINT2"})
        stems.push_back({std::string(st) + "_N.png", std::string(st) + "_H.png", std::string(st) + "_S.png",
                         std::string(st) + "_D.png"});
    for (const char* st : {"M_ZOOM_P", "M_HAND", "M_DISP_M"})
        stems.push_back({std::string(st) + " N.png", std::string(st) + " H.png", std::string(st) + " S.png",
                         std::string(st) + " D.png"});
    stems.push_back({"EX_N.png", "EX_H.png", "EX_P.png", "EX_D.png"});
    for (const Stem& s : stems) {
        SCOPED_TRACE(s.n);
        QImage n = named(s.n).representation(2, 2), h = named(s.h).representation(2, 2),
               p = named(s.s).representation(2, 2), d = named(s.d).representation(2, 2);
        const QImage* all[] = {&n, &h, &p, &d};
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                EXPECT_GT(meanDifference(*all[i], *all[j]), 1.0) << "states " << i << " and " << j;
        // Lighter: less ink, so on white it is paler and on the dark panel nearer the ground.
        EXPECT_LT(coverage(d), 0.6 * coverage(n));
        EXPECT_GT(meanOf(grey(d, Qt::white)), meanOf(grey(n, Qt::white)));
        std::vector<double> dark = grey(n, QColor(31, 31, 31)), darkD = grey(d, QColor(31, 31, 31));
        double off = 0, offD = 0;
        for (size_t i = 0; i < dark.size(); ++i)
            off += std::abs(dark[i] - 31), offD += std::abs(darkD[i] - 31);
        EXPECT_LT(offD, 0.6 * off);
    }
    // The release button's running states: pressed fills the plate with the accent, the pointer
    // over it then shows the warning red of a stop.
    QImage running = pixelsOf(named("M_RELEASE_S.png").representation(1, 1));
    QImage stop = pixelsOf(named("M_RELEASE_SH.png").representation(1, 1));
    QColor plate = colourAt(running, 3, 22), red = colourAt(stop, 3, 22);
    EXPECT_GT(plate.blue(), plate.red() + 100);
    EXPECT_GT(red.red(), red.blue() + 100);
}

// A stem's disabled picture is already the disabled look: a disabled button draws it as an
// enabled one would, while a picture of another state still fades on a disabled button.
TEST(Pictures, ADisabledButtonDrawsADisabledPictureAsItIs) {
    kvui::Window w(kvui::Rect(0, 0, 120, 60));
    w.contentView()->setLayerBackgroundColor(kvui::Color::rgb(31, 31, 31));
    auto* on = new kvui::Button(kvui::Rect(10, 10, 30, 30));
    auto* off = new kvui::Button(kvui::Rect(60, 10, 30, 30));
    for (kvui::Button* b : {on, off}) {
        b->setBordered(false);
        w.contentView()->addSubview(b);
    }
    off->setEnabled(false);
    struct Row {
        const char* picture;
        bool disabledLook;
    } rows[] = {{"M_AF_D.png", true}, {"M_DISP_M D.png", true}, {"M_AF_N.png", false}, {"BATT2", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.picture);
        Image img = named(r.picture);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.isDisabledLook(), r.disabledLook);
        on->setImage(img);
        off->setImage(img);
        w.displayIfNeeded();
        QImage shot = w.hostWidget()->grab().toImage();
        QImage a = shot.copy(10, 20, 30, 30), b = shot.copy(60, 20, 30, 30);
        if (r.disabledLook)
            EXPECT_LT(meanDifference(a, b), 0.5) << "faded twice";
        else
            EXPECT_GT(meanDifference(a, b), 2.0) << "a disabled button shows its picture unfaded";
    }
}

TEST(Pictures, NamesWithoutASourceAreLoggedOnceAndDrawNothing) {
    // The system log is standard error: catch it in a file of the test's scratch home.
    std::string path = std::string(std::getenv("HOME") ? std::getenv("HOME") : ".") + "/pictures-log.txt";
    std::fflush(stderr);
    int saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    std::vector<std::string> missing = {
        "NoSuchPicture.png", "M_P_CLOSE_D.png", "M_RELEASE_X.png", "M_AEL",
        "m_ael_n.png",       "WB_0550.png",     "WB_123456.png",   "WB_55x0.png"};
    std::vector<bool> nulls;
    for (int round = 0; round < 3; ++round)
        for (const std::string& m : missing) nulls.push_back(Image::imageNamed(m).isNull());
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    for (size_t i = 0; i < nulls.size(); ++i) EXPECT_TRUE(nulls[i]) << missing[i % missing.size()];
    std::ifstream in(path);
    std::stringstream log;
    log << in.rdbuf();
    for (const std::string& m : missing) {
        std::string needle = "picture " + m + ": no source";
        size_t first = log.str().find(needle);
        EXPECT_NE(first, std::string::npos) << m;
        EXPECT_EQ(log.str().find(needle, first + 1), std::string::npos) << m << " logged more than once";
    }
    // Nothing is drawn for them.
    QImage canvas(20, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    kvui::DrawContext(p).drawImage(Image::imageNamed("NoSuchPicture.png"), kvui::Rect(0, 0, 20, 20));
    p.end();
    EXPECT_DOUBLE_EQ(coverage(canvas), 0.0);
    // The same name with and without its extension, and the colour temperatures by number.
    EXPECT_FALSE(Image::imageNamed("M_AEL_N").isNull());
    EXPECT_FALSE(Image::imageNamed("WB_5500").isNull());
    EXPECT_GT(
        meanDifference(named("WB_5500.png").representation(2, 2), named("WB_2500.png").representation(2, 2)),
        0.5);
}

TEST(Pictures, DrawnAtThePixelRatioOfTheirDevice) {
    Image img = named("M_RELEASE_N.png");
    for (double ratio : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        QImage device(int(50 * ratio), int(50 * ratio), QImage::Format_ARGB32_Premultiplied);
        device.setDevicePixelRatio(ratio);
        device.fill(Qt::transparent);
        QPainter p(&device);
        kvui::DrawContext(p).drawImage(img, kvui::Rect(3, 3, 44, 44));
        p.end();
        QImage want = img.representation(ratio, ratio);
        QImage got = device.copy(int(3 * ratio), int(3 * ratio), want.width(), want.height());
        got.setDevicePixelRatio(ratio);
        EXPECT_LT(meanDifference(got, want), 0.5);
        EXPECT_GT(edgeSharpness(got), 0.8 * edgeSharpness(img.representation(1, 1)));
    }
    // A view drawn at twice its size (a zoomed painter) draws the picture anew too.
    QImage device(100, 100, QImage::Format_ARGB32_Premultiplied);
    device.fill(Qt::transparent);
    QPainter p(&device);
    p.scale(2, 2);
    kvui::DrawContext(p).drawImage(img, kvui::Rect(0, 0, 44, 44));
    p.end();
    EXPECT_LT(meanDifference(device.copy(0, 0, 88, 88), img.representation(2, 2)), 0.5);
}

// A picture of two: the base everywhere, the other over it in its rectangle from the top-left,
// both drawn anew at each ratio (a named picture's edges stay as sharp as its own rendering).
TEST(Pictures, APictureOfTwoDrawsTheSecondInItsRectangleAtEveryRatio) {
    auto plain = [](int w, int h, QColor c) {
        QImage q(w, h, QImage::Format_RGBA8888);
        q.fill(c);
        return Image(q);
    };
    const Image base = plain(40, 20, Qt::red), over = plain(10, 8, Qt::blue);
    const Image two = Image::overlaid(base, over, kvui::Rect(0, 12, 10, 8));
    ASSERT_FALSE(two.isNull());
    EXPECT_EQ(two.size(), base.size());
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage px = pixelsOf(two.representation(ratio, ratio));
        ASSERT_EQ(px.size(), QSize(int(40 * ratio), int(20 * ratio)));
        struct Probe {
            double x, y;
            QColor colour;
        } probes[] = {{5, 16, Qt::blue}, {1, 19, Qt::blue}, {9, 12.5, Qt::blue}, {5, 10, Qt::red},
                      {12, 16, Qt::red}, {35, 5, Qt::red}};
        for (const Probe& p : probes)
            EXPECT_EQ(QColor(px.pixel(int(p.x * ratio), int(p.y * ratio))), p.colour) << p.x << "," << p.y;
    }
    // Without a second picture the base itself; without a base nothing.
    EXPECT_EQ(Image::overlaid(base, Image(), kvui::Rect(0, 0, 5, 5)).qimage(), base.qimage());
    EXPECT_TRUE(Image::overlaid(Image(), over, kvui::Rect(0, 0, 5, 5)).isNull());
    // Two named pictures: at 2 the second is drawn anew, not its 1x bitmap scaled.
    const Image letter = named("M_MODE_S3.png"), mode = named("M_MODE_C3.png");
    ASSERT_FALSE(letter.isNull());
    ASSERT_FALSE(mode.isNull());
    const Image face = Image::overlaid(letter, mode, kvui::Rect({0, letter.size().height - mode.size().height}, mode.size()));
    const QImage at2 = face.representation(2, 2);
    EXPECT_DOUBLE_EQ(at2.devicePixelRatio(), 2.0);
    const QImage upscaled = face.representation(1, 1).scaled(at2.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(edgeSharpness(at2), edgeSharpness(upscaled) * 1.15);
}

TEST(Pictures, TheShiftMapAndTheMonochromeGridHaveTheirCellsWhereTheControllersPutThem) {
    // The map view builds 19 x 19 cells over (6.5, 6.5, W - 13, H - 13); R grows to the right, B
    // upwards. The monochrome view 37 x 37 over (20, 20, W - 40, H - 40); RG to the right, WC up.
    struct Grid {
        const char* name;
        double margin;
        int side;
    } grids[] = {{"WBmap", 6.5, 19}, {"PIXMAP_MONOCOLOR", 20, 37}};
    for (const Grid& g : grids) {
        SCOPED_TRACE(g.name);
        Image img = named(g.name);
        if (img.isNull()) continue;
        double W = img.size().width, cell = (W - 2 * g.margin) / g.side;
        QImage two = twoX(img);
        int mid = g.side / 2;
        auto centreOf = [&](int col, int row) {
            // y-up cell rows turned into the picture's rows from the top
            return std::pair<double, double>{g.margin + (col + 0.5) * cell,
                                             W - (g.margin + (row + 0.5) * cell)};
        };
        // Sampled a quarter cell off the centre, clear of the axes drawn through the middle.
        auto colour = [&](int col, int row) {
            auto [x, y] = centreOf(col, row);
            return colourAt(two, 2 * (x - cell * 0.25), 2 * (y + cell * 0.25));
        };
        // Neutral in the middle; red to the right, blue (WB) or cool (monochrome) below or above.
        QColor centre = colour(mid, mid);
        EXPECT_LT(std::abs(centre.red() - centre.blue()), 12);
        EXPECT_LT(std::abs(centre.red() - centre.green()), 12);
        EXPECT_GT(colour(g.side - 1, mid).red(), colour(mid, mid).red() + 40);
        EXPECT_LT(colour(0, mid).red(), colour(mid, mid).red() - 40);
        if (std::string(g.name) == "WBmap") {
            EXPECT_GT(colour(mid, g.side - 1).blue(), colour(mid, mid).blue() + 40);
        } else {
            EXPECT_GT(colour(mid, 0).blue(), colour(mid, mid).blue() + 40);  // cool at the bottom
        }
        // Every cell is one colour, and each differs from its right and upper neighbour: the
        // cells' edges are where the controller puts them.
        for (int row = 0; row < g.side; ++row)
            for (int col = 0; col < g.side; ++col) {
                auto [x, y] = centreOf(col, row);
                QColor c = colour(col, row);
                QColor inside = colourAt(two, 2 * (x + cell * 0.25), 2 * (y - cell * 0.25));
                EXPECT_LT(std::abs(c.red() - inside.red()) + std::abs(c.blue() - inside.blue()), 6)
                    << "cell " << col << ", " << row;
                if (col + 1 < g.side)
                    EXPECT_NE(c.rgb(), colour(col + 1, row).rgb()) << "cell " << col << ", " << row;
                if (row + 1 < g.side)
                    EXPECT_NE(c.rgb(), colour(col, row + 1).rgb()) << "cell " << col << ", " << row;
            }
        // The corner margins stay clear (the shift map's view draws its ticks there).
        EXPECT_EQ(alphaAt(two, 1, 1), 0);
        EXPECT_EQ(alphaAt(two, W - 1.5, W - 1.5), 0);
    }
}

TEST(Pictures, ExposureScalesMarkWhereTheSliderPutsTheKnob) {
    // The panel places the slider at x 3 (132 wide, -5..+5 in thirds) or x 9 (120 wide, -3..+3)
    // over the scale; a mark stands over the knob's centre at every index, none between.
    struct Scale {
        const char* name;
        double x;
        int width, count;
    } scales[] = {{"M_EV_SCALE5.png", 3, 132, 31}, {"M_EV_SCALE3.png", 9, 120, 19}};
    for (const Scale& s : scales) {
        SCOPED_TRACE(s.name);
        Image img = named(s.name);
        if (img.isNull()) continue;
        QImage two = twoX(img);
        QSlider slider(Qt::Horizontal);
        slider.resize(s.width, 18);
        slider.setRange(0, 10000);
        double last = -1;
        for (int i = 0; i < s.count; ++i) {
            slider.setValue(int(std::lround(double(i) / (s.count - 1) * 10000)));
            QStyleOptionSlider o;
            o.initFrom(&slider);
            o.orientation = Qt::Horizontal;
            o.minimum = 0, o.maximum = 10000;
            o.sliderPosition = o.sliderValue = slider.value();
            QRect knob =
                slider.style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, &slider);
            double centre = s.x + knob.x() + knob.width() / 2.0;
            // The thirds' marks reach from 11.5 to 13.5 points from the top, the stops' higher.
            EXPECT_GT(alphaAt(two, centre - 0.25, 12.5), 120) << "no mark at index " << i;
            if (last >= 0)
                EXPECT_LT(alphaAt(two, (last + centre) / 2 - 0.25, 12.5), 40)
                    << "a mark between " << i - 1 << " and " << i;
            last = centre;
        }
        // The slider takes the lowest 18 points: nothing is drawn there.
        for (double x = 0; x < 138; x += 0.5)
            for (double y : {14.5, 20.0, 26.0, 31.5}) EXPECT_EQ(alphaAt(two, x, y), 0) << x << ", " << y;
    }
}

TEST(Pictures, GaugesFlagsAndCursorsHaveTheirGeometry) {
    // Gauges: positions 0..1024 over the width, p = 1024 (1 - 0.25 m / d); the bottom points
    // lie under the focus bar and stay clear.
    struct Gauge {
        const char* name;
        double width, covered;
        std::vector<double> metres;
    } gauges[] = {{"M_GAUGE_M.png", 300, 6, {0.5, 1, 2, 5}},
                  {"M_GAUGE_FT.png", 300, 6, {2 * 0.3048, 5 * 0.3048, 10 * 0.3048}},
                  {"S_GAUGE_M.png", 150, 3, {0.5, 1, 2}},
                  {"S_GAUGE_FT.png", 150, 3, {2 * 0.3048, 5 * 0.3048}}};
    for (const Gauge& g : gauges) {
        SCOPED_TRACE(g.name);
        Image img = named(g.name);
        if (img.isNull()) continue;
        QImage two = twoX(img);
        double h = img.size().height, markY = h - g.covered - 1.5;
        for (double d : g.metres) {
            double x = g.width * (1 - 0.25 / d);
            EXPECT_GT(std::max(alphaAt(two, x - 0.25, markY), alphaAt(two, x, markY)), 120)
                << d << " m at " << x;
            EXPECT_LT(alphaAt(two, x - 2, markY), 40) << "left of " << d;
        }
        EXPECT_GT(alphaAt(two, g.width - 0.5, markY), 120) << "infinity at the right edge";
        for (double x = 0; x < g.width; x += 0.5) EXPECT_EQ(alphaAt(two, x, h - g.covered / 2), 0);
    }
    // Flags: the pole is the picture's middle column down to the bottom edge.
    for (const char* flag : {"M_FLAG_A_N.png", "M_FLAG_B_S.png", "S_FLAG_A_S.png", "S_FLAG_B_N.png"}) {
        SCOPED_TRACE(flag);
        Image img = named(flag);
        if (img.isNull()) continue;
        QImage two = twoX(img);
        double w = img.size().width, h = img.size().height;
        EXPECT_GT(alphaAt(two, w / 2 - 0.25, h - 1), 120);
        EXPECT_GT(alphaAt(two, w / 2 - 0.25, h * 0.6), 120);
        EXPECT_EQ(alphaAt(two, 0.5, h * 0.6), 0);
        EXPECT_EQ(alphaAt(two, w - 0.5, h * 0.6), 0);
    }
    // Cursors: the hot spot (8, 8) is the centre of the zoom lens and the eyedropper's tip.
    for (const char* zoom : {"CUR_ZOOM_16_P", "CUR_ZOOM_16_M"}) {
        SCOPED_TRACE(zoom);
        QImage two = twoX(named(zoom));
        for (auto [dx, dy] : {std::pair{-4.5, 0.0}, {0.0, -4.5}, {4.5, 0.0}, {0.0, 4.5}})
            EXPECT_GT(alphaAt(two, 8 + dx, 8 + dy), 200) << dx << ", " << dy;
    }
    QImage spoit = twoX(named("spoit"));
    EXPECT_GT(alphaAt(spoit, 8.25, 7.75), 200);
    EXPECT_EQ(alphaAt(spoit, 3, 13), 0);
    EXPECT_EQ(alphaAt(spoit, 13, 13), 0);
    // The small exposure letters leave the left part free for the mode picture drawn over it.
    for (const char* letter : {"M_MODE_M3", "M_MODE_A3", "M_MODE_S3", "M_MODE_P3"}) {
        QImage two = twoX(named(letter));
        for (double x = 0; x < 22; x += 1)
            for (double y = 0; y < 22; y += 1)
                ASSERT_EQ(alphaAt(two, x, y), 0) << letter << " at " << x << ", " << y;
    }
}
