// The kit's application side: scripted alerts, panels and dialogs, the main-thread queue in
// modal runs and open menus, pictures, menus, the status item and the leaf controls.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>

#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QApplication>
#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "kvplatform/dispatch.h"
#include "kvplatform/runloop.h"
#include "kvplatform/uihook.h"
#include "kvui/application.h"
#include "kvui/controls.h"
#include "kvui/menu.h"
#include "kvui/scroll.h"
#include "kvui_test.h"

using kvui::Rect;
using kvuitest::scripted;
using kvuitest::waitUntil;

namespace {

std::string scratch(const std::string& name) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/" + name;
}

std::vector<uint8_t> encode(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return {bytes.begin(), bytes.end()};
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

void be32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// A PNG whose header declares the size; its pixel data is a few bytes only.
std::vector<uint8_t> pngDeclaring(uint32_t w, uint32_t h) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char* type, std::vector<uint8_t> data) {
        be32(v, uint32_t(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        v.insert(v.end(), body.begin(), body.end());
        be32(v, crc32(body.data(), body.size()));
    };
    std::vector<uint8_t> ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return v;
}

}  // namespace

TEST(KitResponder, ScriptedAlertsSheetsAndPanels) {
    kvui::Alert alert;
    alert.messageText = "Delete the backup?";
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Cancel");
    scripted().answerAlert(1001);
    EXPECT_EQ(alert.runModal(), 1001);
    auto recs = scripted().records();
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.back().kind, "alert");
    EXPECT_EQ(recs.back().title, "Delete the backup?");
    EXPECT_EQ(recs.back().buttons, (std::vector<std::string>{"OK", "Cancel"}));

    // A sheet completes on a later turn, never inside the call.
    scripted().answerAlert(1000);
    int64_t got = 0;
    alert.beginSheetModalForWindowCompletionHandler(nullptr, [&](int64_t c) { got = c; });
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(waitUntil([&] { return got != 0; }));
    EXPECT_EQ(got, 1000);

    kvui::OpenPanel open;
    open.allowsMultipleSelection = true;
    scripted().answerOpen({"/data/a.dat", "/data/b.dat"});
    EXPECT_EQ(open.runModal(), kvui::ModalResponseOK);
    EXPECT_EQ(open.URLs(), (std::vector<std::string>{"/data/a.dat", "/data/b.dat"}));
    kvui::SavePanel save;
    scripted().answerCancel();
    EXPECT_EQ(save.runModal(), kvui::ModalResponseCancel);
    EXPECT_EQ(save.URL(), "");
    EXPECT_EQ(scripted().records().back().kind, "save");
}

// The test main's responder fails a test that meets a request it did not script.
TEST(KitResponder, AnUnscriptedRequestFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            kvui::Alert a;
            a.messageText = "Nobody said";
            EXPECT_EQ(a.runModal(), 1000);
        },
        "did not script this alert request: \"Nobody said\"");
}

TEST(KitResponder, ScriptFileAndUnscriptedRequests) {
    kvui::ScriptedResponder r;
    std::vector<std::string> unscripted;
    r.setUnscriptedHandler([&](const kvui::ScriptedResponder::Record& rec) { unscripted.push_back(rec.kind); });
    std::string path = scratch("responder.script");
    std::ofstream(path) << "# answers\nalert 1002\nsave /out/x.dat\nfrobnicate\nalert 99\n";
    setenv("KVUI_RESPONDER_SCRIPT", path.c_str(), 1);
    EXPECT_FALSE(r.loadFromEnvironment());  // two bad lines, the good ones kept
    unsetenv("KVUI_RESPONDER_SCRIPT");
    EXPECT_EQ(r.pendingAnswers(), 2u);
    EXPECT_EQ(r.runAlert({"Three", "", {"A", "B", "C"}, 0}), 1002);
    EXPECT_EQ(r.runPanel({}).response, kvui::ModalResponseCancel);  // an open panel: the script says save
    EXPECT_EQ(unscripted, (std::vector<std::string>{"open"}));
    kvui::PanelRequest s;
    s.save = true;
    auto a = r.runPanel(s);
    EXPECT_EQ(a.response, kvui::ModalResponseOK);
    EXPECT_EQ(a.paths, (std::vector<std::string>{"/out/x.dat"}));
    // Nothing left: the first button, logged, at once.
    EXPECT_EQ(r.runAlert({"Again", "", {"OK", "Cancel"}, 0}), 1000);
    EXPECT_EQ(unscripted, (std::vector<std::string>{"open", "alert"}));

    // The application picks a script up from the environment when it installs the hook.
    std::ofstream(path) << "alert 1001\n";
    setenv("KVUI_RESPONDER_SCRIPT", path.c_str(), 1);
    kvui::installUiHook();
    unsetenv("KVUI_RESPONDER_SCRIPT");
    kvui::Alert alert;
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Cancel");
    EXPECT_EQ(alert.runModal(), 1001);
    EXPECT_EQ(alert.runModal(), 1000);  // unscripted now: the first button
    kvuitest::useTestResponder();
    kvp::setUiHook(nullptr);
}

// A held answer in the script stays open until the kit cancels it; what it holds must be named.
TEST(KitResponder, HeldAnswersInTheScript) {
    kvui::ScriptedResponder r;
    EXPECT_FALSE(r.loadScript("hold open\nhold\nhold dialog\nhold alert\n"));
    EXPECT_EQ(r.pendingAnswers(), 2u);
    for (const char* kind : {"open", "alert"}) {
        bool held = false;
        kvp::mainQueue().async([&] {
            held = r.isHolding();
            r.cancelRequest(0);
        });
        if (std::string(kind) == "open") {
            EXPECT_EQ(r.runPanel({}).response, kvui::ModalResponseCancel);
        } else {
            EXPECT_EQ(r.runAlert({"Still there", "", {"OK"}, 0}), kvui::ModalResponseAbort);
        }
        EXPECT_TRUE(held) << kind;
        EXPECT_EQ(r.records().back().kind, "cancel") << kind;
    }
    EXPECT_EQ(r.pendingAnswers(), 0u);
}

TEST(KitMainQueue, WorkersSyncInAModalRunAndAnOpenMenu) {
    kvui::Window w(Rect(100, 100, 200, 100), "Modal");
    std::atomic<bool> ran{false};
    std::thread worker;
    kvp::mainQueue().async([&] {
        EXPECT_EQ(kvui::Application::shared().modalWindow(), &w);
        worker = std::thread([&] {
            kvp::mainQueue().sync([&] { ran = true; });
            kvp::mainQueue().async([] { kvui::Application::shared().stopModalWithCode(7); });
        });
    });
    EXPECT_EQ(kvui::Application::shared().runModalForWindow(w), 7);
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(kvui::Application::shared().modalWindow(), nullptr);

    kvui::Menu menu("Menu");
    menu.addItemWithTitleActionKeyEquivalent("One", nullptr, "");
    std::atomic<int> inMenu{0};
    kvp::mainQueue().async([&] {
        worker = std::thread([&] {
            kvp::mainQueue().sync([&] { inMenu = menu.isOpen() ? 1 : -1; });
            kvp::mainQueue().async([&] { menu.cancelTracking(); });
        });
    });
    menu.popUpMenuPositioningItemAtLocationInView(nullptr, {10, 10}, nullptr);
    worker.join();
    EXPECT_EQ(inMenu, 1);
}

TEST(KitMainQueue, AFreedViewsTaskNeverRuns) {
    bool freedRan = false, liveRan = false, plainRan = false;
    auto* freed = new kvui::View(Rect(0, 0, 10, 10));
    kvui::View live(Rect(0, 0, 10, 10));
    std::thread([&] {
        kvui::mainAsync(freed, [&] { freedRan = true; });
        kvui::mainAsync(&live, [&] { liveRan = true; });
    }).join();
    delete freed;
    kvui::mainAsync(nullptr, [&] { plainRan = true; });
    EXPECT_TRUE(waitUntil([&] { return plainRan; }));
    EXPECT_TRUE(liveRan);
    EXPECT_FALSE(freedRan);
}

TEST(KitResponder, SessionBundleDialogShowsAndCloses) {
    kvui::installUiHook();
    kvp::DialogSpec spec{"Change the USB mode", "Upper", "Lower", "OK", 25, false};
    kvp::DialogId id = kvp::postShowDialog(spec);
    auto has = [&](const char* kind) {
        for (auto& r : scripted().records())
            if (r.kind == kind && r.id == id) return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return has("dialog"); }));
    EXPECT_TRUE(kvp::dialogVisible(id));
    kvp::postRaiseDialog(id, 25);
    kvp::postCloseDialog(id);
    EXPECT_TRUE(waitUntil([&] { return has("close"); }));
    EXPECT_TRUE(has("raise"));
    EXPECT_FALSE(kvp::dialogVisible(id));

    // A scripted dismissal is the user closing it.
    scripted().answerDismiss();
    id = kvp::postShowDialog(spec);
    EXPECT_TRUE(waitUntil([&] { return has("dialog") && !kvp::dialogVisible(id); }));
    kvp::setUiHook(nullptr);
}

// A camera's full-size JPEG, which the plain decode refuses (6000 x 4000 passes 64 MiB
// decoded), is decoded at the size a view asks for, its proportions kept and never enlarged;
// asked for more than the cap allows, at the largest part of it the decoder reaches within the
// cap. The picture is what it was: dark on the left, light on the right.
TEST(KitPictures, AScaledDecodeFitsTheViewAndTheCap) {
    auto halves = [](int w, int h) {
        QImage g(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            uchar* row = g.scanLine(y);
            std::memset(row, 40, size_t(w / 2));
            std::memset(row + w / 2, 220, size_t(w - w / 2));
        }
        return encode(g, "JPG");
    };
    const std::vector<uint8_t> full = halves(6000, 4000), small = halves(320, 240);
    EXPECT_TRUE(kvui::Image::initWithData(full).isNull()) << "the plain decode keeps its cap";
    struct Case {
        const std::vector<uint8_t>* data;
        kvui::Size fit;
        int wide, high;
    };
    const Case cases[] = {
        {&full, {1200, 900}, 1200, 800},     // the width limits
        {&full, {1200, 400}, 600, 400},      // the height limits
        {&full, {99999, 99999}, 3000, 2000}, // the cap limits: the half fits, the whole does not
        {&full, {}, 3000, 2000},             // nothing asked: within the cap
        {&small, {1200, 900}, 320, 240},     // never enlarged
        {&small, {160, 160}, 160, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.data->size()) + " bytes into " + std::to_string(int(c.fit.width)) + " x " +
                     std::to_string(int(c.fit.height)));
        const kvui::Image img = kvui::Image::initWithData(*c.data, c.fit);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.pixelsWide(), c.wide);
        EXPECT_EQ(img.pixelsHigh(), c.high);
        EXPECT_LE(uint64_t(img.bytesPerRow()) * uint64_t(img.pixelsHigh()), kvui::Image::kMaxDecodedBytes);
        const uint8_t* row = img.bitmapData() + size_t(img.pixelsHigh() / 2) * size_t(img.bytesPerRow());
        EXPECT_NEAR(row[4 * (c.wide / 4)], 40, 12);
        EXPECT_NEAR(row[4 * (3 * c.wide / 4)], 220, 12);
    }
    // A header that claims more than even an eighth may hold is refused; so is what is no picture.
    EXPECT_TRUE(kvui::Image::initWithData(pngDeclaring(70000, 70000), {800, 600}).isNull());
    EXPECT_TRUE(kvui::Image::initWithData(std::vector<uint8_t>{1, 2, 3}, {800, 600}).isNull());
}

TEST(KitPictures, DecodingNamesCropsAndTheCap) {
    QImage src(8, 6, QImage::Format_RGB32);
    src.fill(QColor(200, 40, 40));
    src.setPixelColor(0, 0, QColor(0, 0, 255));
    kvui::Image jpeg = kvui::Image::initWithData(encode(src, "JPG"));
    ASSERT_FALSE(jpeg.isNull());
    EXPECT_EQ(jpeg.bitmapFormat(), 0);
    EXPECT_EQ(jpeg.bitsPerPixel(), 32);
    EXPECT_FALSE(jpeg.hasAlpha());
    EXPECT_EQ(jpeg.pixelsWide(), 8);
    EXPECT_EQ(jpeg.pixelsHigh(), 6);
    const uint8_t* px = jpeg.bitmapData() + 3 * jpeg.bytesPerRow() + 4 * 4;  // R, G, B, X
    EXPECT_NEAR(px[0], 200, 8);
    EXPECT_NEAR(px[1], 40, 8);
    EXPECT_EQ(px[3], 255);

    // Live frames decode on a queue of their own, off the main thread.
    std::vector<uint8_t> bytes = encode(src, "JPG");
    int wide = 0;
    std::thread([&] { wide = kvui::Image::initWithData(bytes).pixelsWide(); }).join();
    EXPECT_EQ(wide, 8);

    // Refused from its header, before any pixel is allocated.
    EXPECT_TRUE(kvui::Image::initWithData(pngDeclaring(30000, 30000)).isNull());
    EXPECT_TRUE(kvui::Image::initWithData(std::vector<uint8_t>{1, 2, 3}).isNull());

    // Crops count from the top-left pixel.
    QImage alpha(4, 4, QImage::Format_ARGB32);
    alpha.fill(QColor(0, 255, 0, 128));
    alpha.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    kvui::Image png = kvui::Image::initWithData(encode(alpha, "PNG"));
    ASSERT_TRUE(png.hasAlpha());
    kvui::Image corner = png.cropped(Rect(0, 0, 1, 1));
    ASSERT_EQ(corner.pixelsWide(), 1);
    EXPECT_EQ(corner.bitmapData()[0], 255);
    EXPECT_EQ(corner.bitmapData()[3], 255);
    EXPECT_EQ(png.cropped(Rect(1, 1, 2, 2)).bitmapData()[3], 128);
    EXPECT_TRUE(png.cropped(Rect(10, 10, 2, 2)).isNull());

    // Named pictures by exact name, ".png" when none is given.
    std::string folder = scratch("pictures");
    std::string mk = "mkdir -p '" + folder + "'";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    ASSERT_TRUE(alpha.save(QString::fromStdString(folder + "/My Picture.png")));
    kvui::Image::setPictureFolder(folder);
    EXPECT_FALSE(kvui::Image::imageNamed("My Picture").isNull());
    EXPECT_FALSE(kvui::Image::imageNamed("My Picture.png").isNull());
    EXPECT_TRUE(kvui::Image::imageNamed("my picture").isNull());
    EXPECT_TRUE(kvui::Image::imageNamed("Missing").isNull());
    EXPECT_TRUE(kvui::Image::imageNamed("../pictures/My Picture").isNull());
    kvui::Image::setPictureFolder({});
    // Screens in y-up coordinates with the main screen first.
    auto screens = kvui::Screen::screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens.front().frame().origin, (kvui::Point{0, 0}));
    EXPECT_FALSE(kvui::Screen::mainScreen().frame().isEmpty());
    // The app tree's own pictures.
    kvui::Image zoom = kvui::Image::imageNamed("CUR_ZOOM_16_P");
    ASSERT_FALSE(zoom.isNull());
    EXPECT_EQ(zoom.size(), (kvui::Size{16, 16}));
    EXPECT_TRUE(zoom.hasAlpha());
    kvui::Cursor cursor(zoom, {8, 8});
    EXPECT_EQ(cursor.kind(), kvui::Cursor::Kind::Custom);
    // Local files only.
    EXPECT_FALSE(kvui::Image::initWithContentsOfURL("file://" + folder + "/My%20Picture.png").isNull());
    EXPECT_TRUE(kvui::Image::initWithContentsOfURL("http://127.0.0.1/My%20Picture.png").isNull());
}

TEST(KitMenus, TitlesKeysStatusItemWithoutATray) {
    kvui::Menu menu("File & Edit");
    int fired = 0;
    auto* save = menu.addItemWithTitleActionKeyEquivalent("Save & Close", [&](kvui::MenuItem*) { ++fired; }, "s");
    save->setKeyEquivalentModifierMask(kvui::CommandKeyMask);
    auto* ctl = menu.addItemWithTitleActionKeyEquivalent("Next", nullptr, "F1");
    ctl->setKeyEquivalentModifierMask(kvui::ControlKeyMask | kvui::AlternateKeyMask);
    EXPECT_EQ(save->qaction()->text(), QStringLiteral("Save && Close"));
    EXPECT_EQ(save->qaction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(ctl->qaction()->shortcut(), QKeySequence(Qt::META | Qt::ALT | Qt::Key_F1));
    save->qaction()->trigger();
    EXPECT_EQ(fired, 1);
    save->setEnabled(false);
    save->performAction();
    EXPECT_EQ(fired, 1);

    // The main menu's key equivalents work in any window, also inside a submenu.
    kvui::Menu* main = new kvui::Menu("Main");
    kvui::MenuItem* top = main->addItemWithTitleActionKeyEquivalent("Camera", nullptr, "");
    top->setSubmenu(new kvui::Menu("Camera"));
    int shots = 0;
    kvui::MenuItem* shoot = top->submenu()->addItemWithTitleActionKeyEquivalent(
        "Shoot", [&](kvui::MenuItem*) { ++shots; }, "S");  // upper case: with Shift
    shoot->setKeyEquivalentModifierMask(kvui::CommandKeyMask);
    kvui::Application::shared().setMainMenu(main);
    kvui::Window w(Rect(0, 0, 100, 100));
    auto press = [&](int key, Qt::KeyboardModifiers m) {
        QKeyEvent e(QEvent::KeyPress, key, m);
        QApplication::sendEvent(w.hostWidget(), &e);
    };
    press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shots, 1);
    press(Qt::Key_S, Qt::ControlModifier);                      // no Shift
    press(Qt::Key_S, Qt::MetaModifier | Qt::ShiftModifier);     // Control, not Command
    EXPECT_EQ(shots, 1);
    shoot->setEnabled(false);
    press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shots, 1);
    kvui::Application::shared().setMainMenu(nullptr);
    delete main;

    kvui::StatusItem* item = kvui::StatusBar::systemStatusBar().statusItemWithLength(kvui::StatusItem::kVariableLength);
    kvui::Image img(16, 16, true);
    item->setImage(img);
    auto* m = new kvui::Menu;
    m->addItemWithTitleActionKeyEquivalent("Open", nullptr, "")->setTag(101);
    item->setMenu(m);
    item->setToolTip("Tethrix");
    EXPECT_FALSE(item->isShownInTray());  // the offscreen platform has no tray
    EXPECT_EQ(item->image().pixelsWide(), 16);
    EXPECT_EQ(item->menu(), m);
    EXPECT_EQ(item->menu()->itemWithTag(101)->title(), "Open");
    kvui::StatusBar::systemStatusBar().removeStatusItem(item);
}

namespace {

struct Mirror : kvui::ApplicationDelegate {
    std::vector<std::pair<std::string, bool>> calls;
    void setMenuEnabledEnabled(kvui::Control* c, bool on) override { calls.emplace_back(c->identifier(), on); }
};

// Fills its control blue.
struct BlueCell : kvui::Cell {
    void drawWithFrameInView(kvui::DrawContext& ctx, const Rect& frame, kvui::Control&) override {
        ctx.fillRect(frame, kvui::Color::rgb(0, 0, 255));
    }
};

}  // namespace

TEST(KitControls, LeafWidgetsEnablingCellsAndPopUps) {
    Mirror mirror;
    kvui::Application::shared().setDelegate(&mirror);
    kvui::Window w(Rect(0, 0, 300, 200));
    auto* b = new kvui::Button(Rect(10, 150, 80, 30), "Shoot");
    b->setIdentifier("Shoot");
    auto* s = new kvui::Slider(Rect(10, 100, 150, 20));
    w.contentView()->addSubview(b);
    w.contentView()->addSubview(s);
    // A control inside a scrolled document sits in the clip view's widget.
    auto* sv = new kvui::ScrollView(Rect(100, 0, 200, 90));
    sv->setHasVerticalScroller(true);
    auto* doc = new kvui::View(Rect(0, 0, 183, 300));
    auto* inner = new kvui::TextField(Rect(10, 250, 100, 22), "inside");
    doc->addSubview(inner);
    sv->setDocumentView(doc);
    w.contentView()->addSubview(sv);
    w.orderFront();
    w.displayIfNeeded();

    EXPECT_EQ(b->nativeWidget()->parentWidget(), w.hostWidget());
    EXPECT_EQ(b->nativeWidget()->geometry(), QRect(10, 20, 80, 30));  // y down from the top
    EXPECT_TRUE(b->nativeWidget()->isVisible());
    EXPECT_NE(inner->nativeWidget()->parentWidget(), w.hostWidget());
    EXPECT_EQ(inner->nativeWidget()->parentWidget()->parentWidget(), w.hostWidget());

    b->setEnabled(false);
    s->setEnabled(false);
    b->setEnabled(true);
    EXPECT_EQ(mirror.calls, (std::vector<std::pair<std::string, bool>>{{"Shoot", false}, {"", false}, {"Shoot", true}}));
    EXPECT_TRUE(b->nativeWidget()->isEnabled());
    kvui::Application::shared().setDelegate(nullptr);

    b->setHidden(true);
    w.displayIfNeeded();
    EXPECT_FALSE(b->nativeWidget()->isVisible());
    b->setHidden(false);

    // A control taken out of a window keeps its widget when the window goes.
    auto* loose = new kvui::TextField(Rect(0, 0, 50, 20), "loose");
    {
        kvui::Window other(Rect(0, 0, 100, 100));
        other.contentView()->addSubview(loose);
        other.displayIfNeeded();
        EXPECT_EQ(loose->nativeWidget()->parentWidget(), other.hostWidget());
        loose->removeFromSuperview();
    }
    EXPECT_EQ(loose->stringValue(), "loose");
    delete loose;

    int clicks = 0;
    b->setButtonType(kvui::ButtonType::Toggle);
    b->setAction([&](kvui::Control*) { ++clicks; });
    static_cast<QAbstractButton*>(b->nativeWidget())->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b->state(), 1);

    b->setCell(std::make_shared<BlueCell>());
    w.displayIfNeeded();
    QImage shot = w.hostWidget()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 35), QColor(0, 0, 255));

    // Layer colours show on controls too, border over the cell's drawing.
    b->setLayerBorderColor(kvui::Color::rgb(255, 255, 0));
    b->setLayerBorderWidth(2);
    w.displayIfNeeded();
    shot = w.hostWidget()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 35), QColor(255, 255, 0));
    EXPECT_EQ(shot.pixelColor(50, 35), QColor(0, 0, 255));

    auto* bar = new kvui::ProgressIndicator(Rect(200, 150, 100, 10));
    w.contentView()->addSubview(bar);
    bar->setMaxValue(100);
    bar->setDoubleValue(50);
    w.displayIfNeeded();
    shot = w.hostWidget()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(220, 45), QColor(48, 120, 214));
    EXPECT_EQ(shot.pixelColor(280, 45), QColor(224, 224, 224));

    s->setMinValue(0);
    s->setMaxValue(100);
    s->setDoubleValue(150);
    EXPECT_EQ(s->doubleValue(), 100);
    EXPECT_EQ(s->knobRect(), Rect(130, 0, 20, 20));  // at the right end of 150 points
    s->setDoubleValue(50);
    EXPECT_EQ(s->knobRect(), Rect(65, 0, 20, 20));
    EXPECT_EQ(s->barRect(), Rect(10, 8, 130, 4));

    auto* p = new kvui::PopUpButton(Rect(10, 60, 120, 24));
    w.contentView()->addSubview(p);
    p->addItemWithTitle("A & B");
    p->addItemWithTitle("C");
    p->lastItem()->setTag(7);
    EXPECT_TRUE(p->selectItemWithTag(7));
    EXPECT_EQ(p->indexOfSelectedItem(), 1);
    EXPECT_EQ(p->titleOfSelectedItem(), "C");
    p->selectItem(nullptr);
    EXPECT_EQ(p->selectedItem(), nullptr);
    p->menu()->itemAtIndex(0)->setTitle("A");
    p->selectItemWithTitle("A");
    EXPECT_EQ(p->indexOfSelectedItem(), 0);
    // A face picture of the owner's shows in place of the title; the items stay.
    kvui::Image red(12, 12, false);
    red.mutableQImage().fill(QColor(255, 0, 0));
    p->setFaceImage(red);
    w.displayIfNeeded();
    QImage face = p->nativeWidget()->grab().toImage();
    EXPECT_EQ(face.pixelColor(face.width() / 2 - 10, face.height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(p->numberOfItems(), 2);
    p->removeAllItems();
    EXPECT_EQ(p->numberOfItems(), 0);
    EXPECT_EQ(p->indexOfSelectedItem(), -1);
}

TEST(KitControls, TextViewTakesKeysAsTheFirstResponder) {
    kvui::Window w(Rect(0, 0, 200, 100));
    auto* t = new kvui::TextView(Rect(10, 10, 120, 24));
    w.contentView()->addSubview(t);
    t->setString("F1");
    kvuitest::sendMouse(w, QEvent::MouseButtonPress, kvuitest::qtPoint(w, {20, 20}), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(w.firstResponder(), t);
    t->selectAll();
    EXPECT_TRUE(t->hasSelection());
    auto key = [&](int k, const QString& text) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w.hostWidget(), &e);
    };
    key(Qt::Key_A, "a");
    key(Qt::Key_B, "b");
    EXPECT_EQ(t->string(), "ab");
    key(Qt::Key_Backspace, "");
    EXPECT_EQ(t->string(), "a");
    t->setEditable(false);
    key(Qt::Key_C, "c");
    EXPECT_EQ(t->string(), "a");
    EXPECT_TRUE(w.makeFirstResponder(nullptr));
    EXPECT_FALSE(t->hasSelection());
}

// A wrapping text view breaks a paragraph into lines from its top; without wrapping it keeps
// one line in the middle.
TEST(KitControls, ATextViewThatWrapsStartsAtTheTopAndBreaksBetweenWords) {
    kvui::Window w(Rect(0, 0, 200, 120));
    auto* t = new kvui::TextView(Rect(10, 10, 120, 100));
    w.contentView()->addSubview(t);
    t->setEditable(false);
    t->setString("one two three four five six seven eight nine ten");
    // The rows of the view (in the grabbed picture, y down) that hold ink.
    auto inkRows = [&] {
        w.displayIfNeeded();
        const QImage shot = w.hostWidget()->grab().toImage();
        std::vector<int> rows;
        for (int y = 10; y < 110; ++y)
            for (int x = 10; x < 130; ++x)
                if (qGray(shot.pixel(x, y)) < 128) {
                    rows.push_back(y - 10);
                    break;
                }
        return rows;
    };
    const std::vector<int> single = inkRows();
    ASSERT_FALSE(single.empty());
    EXPECT_GT(single.front(), 35) << "one line, in the middle";
    EXPECT_LT(single.back() - single.front(), 20);
    t->setWrapsText(true);
    EXPECT_TRUE(t->wrapsText());
    const std::vector<int> wrapped = inkRows();
    ASSERT_FALSE(wrapped.empty());
    EXPECT_LT(wrapped.front(), 8) << "from the top";
    EXPECT_GT(wrapped.back() - wrapped.front(), 30) << "three lines or more";
}

namespace {
// A list inside a menu item: the row under the pointer is lit, Up and Down move the lit row,
// Return picks it.
class RowList : public kvui::View {
public:
    using View::View;
    int lit = -1, picked = -1;
    void mouseMoved(const kvui::Event& e) override {
        lit = int(convertPointFromView(e.locationInWindow, nullptr).y / 20);
    }
    void keyDown(const kvui::Event& e) override {
        if (e.keyCode == 126) --lit;       // up
        else if (e.keyCode == 125) ++lit;  // down
        else if (e.keyCode == 36) picked = lit;
    }
};
}  // namespace

TEST(KitMenus, AViewHeldByAnItemTakesHoverAndKeysInsideTheOpenMenu) {
    kvui::Menu menu;
    auto* item = new kvui::MenuItem("list");
    auto* list = new RowList(Rect(0, 0, 120, 100));
    item->setView(list);
    menu.addItem(item);
    ASSERT_EQ(item->view(), list);
    ASSERT_NE(list->window(), nullptr);
    list->addTrackingArea(std::make_shared<kvui::TrackingArea>(
        list->bounds(), kvui::TrackingMouseMoved | kvui::TrackingActiveAlways, list));
    ASSERT_TRUE(menu.popup(100, 100));
    ASSERT_TRUE(menu.qmenu()->isVisible());
    QWidget* host = list->window()->hostWidget();
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(host->window(), menu.qmenu());

    kvuitest::sendMouse(*list->window(), QEvent::MouseMove, QPointF(10, 70));
    EXPECT_EQ(list->lit, 1);  // 70 from the top is 30 from the bottom
    // Hovering makes the item the menu's active one; the menu's keys then go to the list.
    QMouseEvent over(QEvent::MouseMove, QPointF(10, 10), menu.qmenu()->mapToGlobal(QPointF(10, 10)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(menu.qmenu(), &over);
    EXPECT_EQ(menu.qmenu()->activeAction(), item->qaction());
    auto key = [&](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(menu.qmenu(), &press);
    };
    key(Qt::Key_Up);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(list->picked, 2);
    EXPECT_TRUE(menu.qmenu()->isVisible());  // the menu's own navigation did not take them
    key(Qt::Key_Escape);
    EXPECT_FALSE(menu.qmenu()->isVisible());
    menu.cancelTracking();
    EXPECT_FALSE(menu.isOpen());
}

// A pop-up list opened near the screen's bottom stays on the screen, both as it opens and when
// its items come or go while it shows (a pane refills its list as the camera reports values).
TEST(KitMenus, AnOpenMenuStaysOnItsScreen) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    struct Case {
        const char* what;
        int before, after;  // items when it opens, and after the refill
    } cases[] = {{"opened with its items", 8, 8}, {"refilled while it shows", 1, 8}, {"grown twice as long", 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvui::Menu menu;
        for (int i = 0; i < c.before; ++i) menu.addItem(new kvui::MenuItem("ISO " + std::to_string(100 << i)));
        ASSERT_TRUE(menu.popup(area.left() + 40, area.bottom() - 30));
        ASSERT_TRUE(menu.qmenu()->isVisible());
        menu.removeAllItems();
        for (int i = 0; i < c.after; ++i) menu.addItem(new kvui::MenuItem("ISO " + std::to_string(100 << i)));
        QApplication::processEvents();
        const QRect g = menu.qmenu()->geometry();
        EXPECT_GE(g.height(), c.after * 10) << "the list grew";
        EXPECT_LE(g.bottom(), area.bottom()) << "its last item on the screen";
        EXPECT_GE(g.top(), area.top());
        menu.cancelTracking();
    }
}

// Qt's own panel and alert, shown as sheets of a window that is freed while they show (the
// host's shutdown closes the windows from inside the panel's run): the run ends cancelled and
// nothing frees the dialog twice.
TEST(KitResponder, QtsPanelAndAlertEndCancelledWhenTheirWindowGoesMeanwhile) {
    kvui::setResponder(kvui::qtResponder());
    for (bool panel : {true, false}) {
        SCOPED_TRACE(panel ? "save panel" : "alert");
        auto w = std::make_unique<kvui::Window>(Rect(0, 0, 300, 200), "Owner");
        w->makeKeyAndOrderFront();
        kvui::SavePanel save;
        kvui::Alert alert;
        alert.messageText = "Delete the backup?";
        int64_t got = 0;
        bool done = false;
        auto finished = [&](int64_t c) { got = c, done = true; };
        if (panel)
            save.beginSheetModalForWindowCompletionHandler(w.get(), finished);
        else
            alert.beginSheetModalForWindowCompletionHandler(w.get(), finished);
        // Once the dialog shows, its window goes: from inside the dialog's own loop, where the
        // main run loop's timers still run.
        const auto timer = kvp::RunLoop::main().addTimer(
            kvp::Millis(10),
            [&] {
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (w && t->isVisible() && t->inherits("QDialog")) w.reset();
            },
            kvp::Millis(10));
        EXPECT_TRUE(waitUntil([&] { return done; }, 20000));
        kvp::RunLoop::main().cancelTimer(timer);
        EXPECT_FALSE(w) << "the window went while the dialog showed";
        EXPECT_EQ(got, panel ? int64_t(kvui::ModalResponseCancel) : int64_t(kvui::ModalResponseAbort));
        EXPECT_EQ(save.URL(), "");
    }
    kvuitest::useTestResponder();
}
