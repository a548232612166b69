// The view tree's geometry: frames under rotation about the origin and the centre, flipped
// and not; conversions through nested views; and a turned, flipped view as numbers and pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "kvplatform/notify.h"

#include "kvui/view.h"
#include "kvui_test.h"

using kvui::Point;
using kvui::Rect;
using kvui::View;

namespace {

class Flipped : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

void expectNear(Point got, Point want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
}

struct TurnCase {
    double angle;
    bool aboutCentre;
    bool flipped;
    Point origin;  // the frame origin afterwards
    Point local;   // window point of the local point (10, 20)
};

// A 120 x 80 view at (50, 40) in a 400 x 300 window.
const TurnCase kTurns[] = {
    {0, false, false, {50, 40}, {60, 60}},
    {0, false, true, {50, 40}, {60, 100}},
    {-90, false, false, {50, 40}, {70, 30}},
    {-90, false, true, {50, 40}, {110, 30}},
    {-180, false, false, {50, 40}, {40, 20}},
    {-180, false, true, {50, 40}, {40, -20}},
    {-270, false, false, {50, 40}, {30, 50}},
    {-270, false, true, {50, 40}, {-10, 50}},
    {30, false, false, {50, 40}, {48.66025, 62.32051}},
    {30, false, true, {50, 40}, {28.66025, 96.96152}},
    {-90, true, false, {70, 140}, {90, 130}},
    {-90, true, true, {70, 140}, {130, 130}},
    {-180, true, false, {170, 120}, {160, 100}},
    {-180, true, true, {170, 120}, {160, 60}},
    {-270, true, false, {150, 20}, {130, 30}},
    {-270, true, true, {150, 20}, {90, 30}},
    {30, true, false, {78.03848, 15.35898}, {76.69873, 37.67949}},
    {30, true, true, {78.03848, 15.35898}, {56.69873, 72.32051}},
};

}  // namespace

TEST(ViewGeometry, TurnsAboutOriginAndCentre) {
    for (const auto& c : kTurns) {
        std::string what = "angle " + std::to_string(c.angle) + (c.aboutCentre ? " about the centre" : " about the origin") +
                           (c.flipped ? ", flipped" : "");
        kvui::Window w(Rect(0, 0, 400, 300));
        View* v = c.flipped ? new Flipped(Rect(50, 40, 120, 80)) : new View(Rect(50, 40, 120, 80));
        w.contentView()->addSubview(v);
        if (c.aboutCentre)
            v->setFrameCenterRotation(c.angle);
        else
            v->setFrameRotation(c.angle);
        expectNear(v->frame().origin, c.origin, what + ": origin");
        EXPECT_EQ(v->frame().size, (kvui::Size{120, 80})) << what;
        EXPECT_EQ(v->frameCenterRotation(), c.angle) << what;
        expectNear(v->convertPointToView({10, 20}, nullptr), c.local, what + ": to the window");
        expectNear(v->convertPointFromView(c.local, nullptr), {10, 20}, what + ": from the window");
        if (c.aboutCentre) expectNear(v->convertPointToView({60, 40}, nullptr), {110, 80}, what + ": centre kept");
        // setFrame keeps the rotation.
        v->setFrame(Rect(0, 0, 120, 80));
        EXPECT_EQ(v->frameRotation(), c.angle) << what;
    }
}

TEST(ViewGeometry, ConversionsThroughThreeLevelsOneTurnedOneFlipped) {
    kvui::Window w(Rect(0, 0, 400, 300));
    auto* a = new View(Rect(20, 10, 300, 250));
    auto* b = new View(Rect(30, 40, 200, 150));
    auto* c = new Flipped(Rect(10, 20, 80, 60));
    w.contentView()->addSubview(a);
    a->addSubview(b);
    b->addSubview(c);
    b->setFrameRotation(-90);

    struct {
        const View* from;
        const View* to;
        Point in, out;
    } cases[] = {
        {c, nullptr, {5, 10}, {120, 35}},
        {c, a, {5, 10}, {100, 25}},
        {c, b, {5, 10}, {15, 70}},
        {a, c, {100, 25}, {5, 10}},
        {nullptr, c, {120, 35}, {5, 10}},
        {b, a, {0, 0}, {30, 40}},
        {a, b, {30, 40}, {0, 0}},
    };
    for (const auto& k : cases) {
        const View* from = k.from;
        Point viaTo = from ? from->convertPointToView(k.in, k.to) : k.to->convertPointFromView(k.in, nullptr);
        expectNear(viaTo, k.out, "convertPointToView");
        if (k.to) expectNear(k.to->convertPointFromView(k.in, from), k.out, "convertPointFromView");
    }
    Rect r = c->convertRectToView(c->bounds(), nullptr);
    EXPECT_EQ(r, Rect(70, -40, 60, 80));
    EXPECT_EQ(c->convertRectFromView(r, nullptr), c->bounds());
    // Hit testing follows the turn and the flip.
    EXPECT_EQ(w.contentView()->hitTest({120, 35}), c);
    EXPECT_EQ(w.contentView()->hitTest({20, 290}), w.contentView());
}

namespace {

// Red all over, with a green square at its local top-left corner (flipped: y counts down).
class Marked : public Flipped {
public:
    using Flipped::Flipped;
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        ctx.fillRect(bounds(), kvui::Color::rgb(255, 0, 0));
        ctx.fillRect(Rect(0, 0, 20, 20), kvui::Color::rgb(0, 255, 0));
    }
};

}  // namespace

// The hand-tool view's layout at rotation 1: w = 300, h = 200 in a 400 x 300 superview.
TEST(ViewGeometry, QuarterTurnedFlippedViewAsNumbersAndPixels) {
    kvui::Window w(Rect(0, 0, 400, 300));
    auto* v = new Marked(Rect(0, 0, 300, 200));
    w.contentView()->addSubview(v);
    v->setFrameCenterRotation(-90);
    v->setFrame(Rect((400 - 200) / 2.0, (300 - 300) / 2.0 + 300, 300, 200));
    EXPECT_EQ(v->frame().origin, (Point{100, 300}));
    EXPECT_EQ(v->convertRectToView(v->bounds(), nullptr), Rect(100, 0, 200, 300));
    // The local top-left corner lands at the window's top, on the right.
    expectNear(v->convertPointToView({0, 0}, nullptr), {300, 300}, "top-left corner");

    w.orderFront();
    w.displayIfNeeded();
    QImage img = w.hostWidget()->grab().toImage();
    ASSERT_EQ(img.size(), QSize(400, 300));
    auto at = [&](int x, int yUp) { return img.pixelColor(x, 299 - yUp); };
    EXPECT_EQ(at(101, 150), QColor(255, 0, 0));
    EXPECT_EQ(at(298, 150), QColor(255, 0, 0));
    EXPECT_NE(at(98, 150), QColor(255, 0, 0));
    EXPECT_NE(at(302, 150), QColor(255, 0, 0));
    EXPECT_EQ(at(290, 290), QColor(0, 255, 0));  // the marker
    EXPECT_EQ(at(110, 290), QColor(255, 0, 0));
}

// A view cached into a bitmap comes out upright whichever way it counts y, and a frame change
// is announced once per change.
TEST(ViewGeometry, CachingIntoABitmapAndTheFrameChangeNotice) {
    kvui::Window w(Rect(0, 0, 200, 200));
    auto* plain = new View(Rect(0, 0, 40, 20));
    auto* flipped = new Marked(Rect(50, 0, 40, 40));
    w.contentView()->addSubview(plain);
    w.contentView()->addSubview(flipped);
    struct Half : View {
        using View::View;
        void drawRect(kvui::DrawContext& ctx, const Rect&) override {
            ctx.fillRect(Rect(0, 10, 40, 10), kvui::Color::rgb(0, 0, 255));  // the upper half, y up
        }
    };
    auto* half = new Half(Rect(0, 0, 40, 20));
    plain->addSubview(half);
    kvui::Image bmp = plain->bitmapImageRepForCachingDisplayInRect(plain->bounds());
    ASSERT_EQ(bmp.pixelsWide(), 40);
    plain->cacheDisplayInRectToBitmapImageRep(plain->bounds(), bmp);
    QImage img = bmp.qimage();
    EXPECT_EQ(img.pixelColor(5, 2), QColor(0, 0, 255));      // the first row is the top
    EXPECT_EQ(img.pixelColor(5, 17).alpha(), 0);

    kvui::Image fb = flipped->bitmapImageRepForCachingDisplayInRect(flipped->bounds());
    flipped->cacheDisplayInRectToBitmapImageRep(flipped->bounds(), fb);
    EXPECT_EQ(fb.qimage().pixelColor(5, 5), QColor(0, 255, 0));  // the marker at the top-left
    EXPECT_EQ(fb.qimage().pixelColor(30, 30), QColor(255, 0, 0));

    int notices = 0;
    auto& nc = kvp::NotificationCenter::defaultCenter();
    auto token = nc.addObserver(View::kViewFrameDidChangeNotification, plain, nullptr, [&](auto&) { ++notices; });
    plain->setFrame(Rect(0, 0, 40, 20));
    plain->setFrameOrigin({10, 10});
    plain->setFrameSize({50, 20});
    nc.removeObserver(token);
    EXPECT_EQ(notices, 2);
}
