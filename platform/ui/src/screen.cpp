// Screens over QScreen, in y-up coordinates with the main screen's bottom at 0.
#include "kvui/screen.h"

#include <QGuiApplication>
#include <QScreen>

#include "kvplatform/notify.h"
#include "kvui/view.h"

namespace kvui {

const char* const Screen::kScreenParametersDidChangeNotification = "ApplicationDidChangeScreenParameters";

namespace {

// FNV-1a: the same text gives the same number in every run.
uint32_t hashOf(const QString& text) {
    QByteArray bytes = text.toUtf8();
    uint32_t h = 2166136261u;
    // The cast keeps a byte above 0x7F from being sign-extended where char is signed, which would
    // change the number.
    for (char c : bytes) h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

double mainHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

void postChange() {
    assertMainThread("screen change");
    kvp::NotificationCenter::defaultCenter().post(Screen::kScreenParametersDidChangeNotification, nullptr);
}

void watchScreen(QScreen* s) {
    // With qApp as context, each connection ends with the screen or the application, so a removed
    // screen needs no disconnecting.
    QObject::connect(s, &QScreen::geometryChanged, qApp, [] { postChange(); });
    QObject::connect(s, &QScreen::availableGeometryChanged, qApp, [] { postChange(); });
    QObject::connect(s, &QScreen::physicalDotsPerInchChanged, qApp, [] { postChange(); });
}

}  // namespace

// Turns the y axis and moves the origin to the bottom left corner: on a main screen 1080 high, a
// Qt area at y 0 that is 1040 high gets y 40.
Rect Screen::fromQt(double x, double y, double w, double h) { return {x, mainHeight() - y - h, w, h}; }

Point Screen::toQtTopLeft(const Rect& r) { return {r.origin.x, mainHeight() - r.maxY()}; }

// A snapshot that does not follow later changes; s must not be null.
Screen Screen::of(QScreen* s) {
    Screen k;
    QRect g = s->geometry(), a = s->availableGeometry();
    k.frame_ = fromQt(g.x(), g.y(), g.width(), g.height());
    k.visible_ = fromQt(a.x(), a.y(), a.width(), a.height());
    k.scale_ = s->devicePixelRatio();
    k.name_ = s->name().toStdString();
    k.number_ = hashOf(s->name());
    k.vendor_ = s->manufacturer().isEmpty() ? 0 : hashOf(s->manufacturer());
    return k;
}

std::vector<Screen> Screen::screens() {
    assertMainThread("Screen::screens");
    // The first query starts the change notifications.
    watchChanges();
    std::vector<Screen> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen goes first, which mainScreen and screenForRect rely on.
    if (primary) out.push_back(of(primary));
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) out.push_back(of(s));
    return out;
}

Screen Screen::mainScreen() {
    auto all = screens();
    return all.empty() ? Screen{} : all.front();
}

Screen Screen::screenForRect(const Rect& r) {
    auto all = screens();
    if (all.empty()) return {};
    const Screen* best = &all.front();
    double most = 0;
    for (const Screen& s : all) {
        Rect i = s.frame().intersection(r);
        double area = i.size.width * i.size.height;
        // Strictly greater, so a tie goes to the earlier screen and a rectangle that touches none
        // goes to the main one.
        if (area > most) most = area, best = &s;
    }
    return *best;
}

void Screen::watchChanges() {
    static bool watching = false;
    // Without an application the flag stays false, so a later call tries again; once set, it
    // prevents double connections.
    if (watching || !qApp) return;
    watching = true;
    for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
    QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, [](QScreen* s) {
        watchScreen(s);
        postChange();
    });
    QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp, [](QScreen*) { postChange(); });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, qApp, [](QScreen*) { postChange(); });
}

}  // namespace kvui
