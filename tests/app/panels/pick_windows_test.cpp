// The white-balance shift window and the colour and monochrome window over the fake session
// bundle with the real controllers: clicks on the map as Qt input, the pair each sends, the
// labels and the marker as painted, a refused pair, two quick clicks on slowed writes, and
// each window closed during its modal run while a pick's write is under way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller_over_fake.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvpanels/ColorMonochromeWindowController.h"
#include "kvpanels/WhiteBalanceShiftWindowController.h"
#include "kvplatform/dispatch.h"
#include "kvui/application.h"
#include "panels_fixture.h"

using kvui::Point;
using kvui::Rect;
using kvuitest::waitUntil;

namespace {

const kvmodel::ModelClass kModel = {
    .className = "PickWindows",
    .base = &CKVCameraDependentVela4::kClass,
    .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_CAMERA_CAP_LIST | MODELCAP_MODE | MODELCAP_COLOR_MONOCHROME};

constexpr long kApiSetWBTune = 0x2304, kApiGetWBTune = 0x2305;
constexpr long kApiSetMonochrome = 0x216A, kApiGetMonochrome = 0x216B;

// What the openers do: the window at level 25, placed, run modally; their close call closes
// it (which ends the run) and the window controller is freed once the run has returned.
struct Opener : WBShiftWindowDelegate, ColorMonochromeWindowDelegate {
    std::unique_ptr<WhiteBalanceShiftWindowController> wb;
    std::unique_ptr<ColorMonochromeWindowController> cm;
    int closes = 0, releases = 0;

    kvui::Window* window() { return wb ? wb->window() : cm ? cm->window() : nullptr; }
    void open(KVTCtrlCamera* c) {
        wb = std::make_unique<WhiteBalanceShiftWindowController>();
        wb->setDelegate(this);
        wb->setKvtController(c);
        place();
    }
    void open(KVTCtrlImageQualitySettings* c) {
        cm = std::make_unique<ColorMonochromeWindowController>();
        cm->setDelegate(this);
        cm->setKvtController(c);
        place();
    }
    void place() {
        window()->setLevel(kvui::StatusWindowLevel);
        window()->setFrameOrigin({240, 160});
    }
    void closeWBShiftWindow() override {
        ++closes;
        if (wb) wb->window()->close();
    }
    void closeColorMonochromeWindow() override {
        ++closes;
        if (cm) cm->window()->close();
    }
    // The modal run with `during` queued inside it; the release after it.
    int64_t run(std::function<void()> during) {
        kvp::mainQueue().async(std::move(during));
        const int64_t code = kvui::Application::shared().runModalForWindow(*window());
        release();
        return code;
    }
    void release() {
        if (wb || cm) ++releases;
        wb.reset();
        cm.reset();
    }
};

// The map's point (y up) as a press and release of the left button on the window.
void click(kvui::Window& w, const kvui::View& map, Point p) {
    const QPointF at = kvuitest::qtPoint(w, map.convertPointToView(p, nullptr));
    kvuitest::sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    kvuitest::sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

bool closeBox(kvui::Window& w) {
    QCloseEvent e;
    QApplication::sendEvent(w.hostWidget(), &e);
    return e.isAccepted();
}

// The view as it paints, one pixel a point, y up.
QRgb pixelAt(kvui::View& v, Point p) {
    kvui::Image bitmap = v.bitmapImageRepForCachingDisplayInRect(v.bounds());
    v.cacheDisplayInRectToBitmapImageRep(v.bounds(), bitmap);
    const QImage& img = bitmap.qimage();
    return img.pixel(int(p.x), img.height() - 1 - int(p.y));
}

bool isWhite(QRgb c) { return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255; }

std::string text(const std::vector<int64_t>& v) {
    std::string s;
    for (int64_t x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return s;
}

class PickWindows : public ControllerOverFake {
protected:
    void SetUp() override {
        ControllerOverFake::SetUp();
        ASSERT_NO_FATAL_FAILURE(openModel(kModel));
        fake->SetValues("IKorvLR::GetAppCameraPriorityMode", {2});
        camera->GetAppCameraPriorityMode(1);
        watchEvents();
    }
    void TearDown() override {
        opener.release();
        ControllerOverFake::TearDown();
    }
    // The pairs of the generic writes of one code (their last two values), in order.
    std::vector<std::string> writesOf(long api) {
        std::vector<std::string> found;
        for (const fakekorvlr::Call& c : callsOf("KLR_SetProp"))
            if (c.args.size() >= 4 && c.args[0] == api) found.push_back(text({c.args.end() - 2, c.args.end()}));
        return found;
    }
    // Every write queued so far has ended and given its reference back.
    void writesEnded(KVTBase* c, int32_t refs) {
        ASSERT_TRUE(waitUntil([&] { return c->GetRefCount() == refs; }, 10000)) << c->GetRefCount();
        panelstest::turn(5);
    }

    Opener opener;
};

// ---- the white-balance shift window

class WBShiftWindow : public PickWindows {
protected:
    void SetUp() override {
        PickWindows::SetUp();
        ctrl = new KVTCtrlCamera();
        ctrl->RegisterCallBack(SeenCodes::view, &heard);
    }
    void TearDown() override {
        PickWindows::TearDown();
        if (ctrl) {
            ctrl->RegisterCallBack(nullptr, nullptr);
            ctrl->Release();
        }
        ControllerOverFake::TearDown();
    }
    // The camera holds this shift, and the controller has read it.
    void cameraHolds(long r, long b) {
        fake->SetPropValues(kApiGetWBTune, {0, r, b});
        ctrl->SetShowCtrl(true);
        DeviceKeyMap keys;
        ctrl->GetReferenceCameraPropKeys(keys);
        pollKeys(keys);
        ctrl->NotifyEvent(101, 0);
    }
    WhiteBalanceShiftWindowController& open() {
        opener.open(ctrl);
        opener.window()->orderFront();
        return *opener.wb;
    }
    WhiteBalanceShiftView& map() { return *opener.wb->viewWBShiftView(); }
    // The centre of the cell of column c and row r, counted from the bottom left.
    static Point cell(int c, int r) { return {6.5 + 10 * c + 5, 6.5 + 10 * r + 5}; }
    std::string labels() {
        return opener.wb->lblShiftRValue()->stringValue() + " " + opener.wb->lblShiftBValue()->stringValue();
    }
    bool markedAt(int c, int r) {
        const Rect want(6.5 + 10 * c + 2, 6.5 + 10 * r + 2, 6, 6);
        return map().imageView()->markerOvalRect() == want && isWhite(pixelAt(map(), cell(c, r)));
    }
    // No oval: the pair is on no cell (the centre cell, the nearest, shows the map).
    bool unmarked() { return map().imageView()->markerOvalRect().isEmpty() && !isWhite(pixelAt(map(), cell(9, 9))); }

    KVTCtrlCamera* ctrl = nullptr;
    SeenCodes heard;
};

// Opening shows the pair the controller holds and marks its cell (none for a pair on no cell);
// with no pair held, 0 and 0 at the centre. The map's cells keep their bottom-left origin:
// (3, -2) is column 12, row 7.
TEST_F(WBShiftWindow, OpeningShowsAndMarksTheHeldPair) {
    struct Row {
        const char* what;
        bool held;
        long r, b;
        const char* labels;
        int column, row;
    } rows[] = {
        {"no value", false, 0, 0, "0 0", 9, 9},
        {"(3, -2)", true, 3, -2, "3 -2", 12, 7},
        {"the corner (9, -9)", true, 9, -9, "9 -9", 18, 0},
        {"(12, 0), on no cell", true, 12, 0, "12 0", -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.held) cameraHolds(r.r, r.b);
        WhiteBalanceShiftWindowController& wc = open();
        EXPECT_EQ(labels(), r.labels);
        EXPECT_EQ(wc.previusShiftR(), r.r);
        EXPECT_EQ(wc.previusShiftB(), r.b);
        if (r.column >= 0)
            EXPECT_TRUE(markedAt(r.column, r.row));
        else
            EXPECT_TRUE(unmarked());
        EXPECT_EQ(opener.window()->title(), "White Balance Shift");
        EXPECT_TRUE(opener.window()->isDarkAppearance());
        opener.release();
    }
}

// Clicks as Qt input: each cell sends its pair, the labels and the marker follow; a click in
// the 6.5-point border sends nothing (the next cell's write is the only one).
TEST_F(WBShiftWindow, ACellSendsItsPairAndTheBorderNothing) {
    cameraHolds(1, 1);
    open();
    heard.take();
    struct Row {
        const char* what;
        Point at;
        const char* sent;
        int column, row;
    } rows[] = {
        {"the centre cell", cell(9, 9), "0,0", 9, 9},
        {"the bottom-left cell", cell(0, 0), "-9,-9", 0, 0},
        {"the top-right cell", cell(18, 18), "9,9", 18, 18},
        {"the bottom-left cell's own corner", {6.5, 6.5}, "-9,-9", 0, 0},
        {"the left border", {3, 100}, nullptr, 0, 0},
        {"the top border", {100, 200}, nullptr, 0, 0},
        {"the bottom-left corner outside", {6.4, 6.4}, nullptr, 0, 0},
        {"the right border", {196.5, 100}, nullptr, 0, 0},
    };
    int32_t refs = ctrl->GetRefCount();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->ClearJournal();
        click(*opener.window(), map(), r.at);
        // A sentinel click after it: the queue keeps click order, so its write is the last.
        click(*opener.window(), map(), cell(4, 13));
        ASSERT_TRUE(waitUntil([&] { return labels() == "-5 4"; }));
        ASSERT_NO_FATAL_FAILURE(writesEnded(ctrl, refs));
        std::vector<std::string> want;
        if (r.sent) want.push_back(r.sent);
        want.push_back("-5,4");
        EXPECT_EQ(writesOf(kApiSetWBTune), want);
        EXPECT_TRUE(markedAt(4, 13));
        EXPECT_EQ(opener.wb->currentShiftR(), -5);
        EXPECT_EQ(opener.wb->currentShiftB(), 4);
        // The cell alone, for its marker and labels.
        if (!r.sent) continue;
        click(*opener.window(), map(), r.at);
        ASSERT_TRUE(waitUntil([&] { return labels() == std::string(r.sent).replace(std::string(r.sent).find(','), 1, " "); }));
        ASSERT_NO_FATAL_FAILURE(writesEnded(ctrl, refs));
        EXPECT_TRUE(markedAt(r.column, r.row));
    }
    EXPECT_EQ(heard.take({101}), "");
}

// Built once: a second initializeWBShiftRect: leaves the cells and the image view as they are.
TEST_F(WBShiftWindow, InitializingTwiceBuildsOnce) {
    open();
    WhiteBalanceShiftImageView* image = map().imageView();
    ASSERT_NE(image, nullptr);
    ctrl->InitWBShiftCells(0, 0, 19, 19);  // cells of one point, as if the map had been built again
    map().initializeWBShiftRect(ctrl);
    EXPECT_EQ(map().imageView(), image);
    EXPECT_EQ(map().subviews().size(), 1u);
    EXPECT_FLOAT_EQ(ctrl->GetWBShiftCells()[1].x, 1.f);
    EXPECT_EQ(map().GetWBShiftAreaWidth(), 203 - 26);
}

// A pair the camera refuses: still shown and marked, and the controller raises 101.
TEST_F(WBShiftWindow, ARefusedPairStillMovesTheMarkerAndRaisesARefresh) {
    cameraHolds(0, 0);
    open();
    const int32_t refs = ctrl->GetRefCount();
    heard.take();
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    click(*opener.window(), map(), cell(14, 3));
    ASSERT_TRUE(waitUntil([&] { return labels() == "5 -6"; }));
    ASSERT_NO_FATAL_FAILURE(writesEnded(ctrl, refs));
    EXPECT_EQ(writesOf(kApiSetWBTune), std::vector<std::string>{"5,-6"});
    EXPECT_TRUE(markedAt(14, 3));
    EXPECT_EQ(heard.take({101}), "101");
}

// Two quick clicks on slowed writes: both reach the camera in click order and the window ends
// at the second.
TEST_F(WBShiftWindow, TwoQuickClicksEndAtTheSecond) {
    cameraHolds(0, 0);
    open();
    const int32_t refs = ctrl->GetRefCount();
    fake->SetLatency("KLR_SetProp", 60);
    click(*opener.window(), map(), cell(2, 2));
    click(*opener.window(), map(), cell(16, 11));
    ASSERT_TRUE(waitUntil([&] { return writesOf(kApiSetWBTune).size() == 2; }, 10000));
    ASSERT_NO_FATAL_FAILURE(writesEnded(ctrl, refs));
    EXPECT_EQ(writesOf(kApiSetWBTune), (std::vector<std::string>{"-7,-7", "7,2"}));
    EXPECT_EQ(labels(), "7 2");
    EXPECT_TRUE(markedAt(16, 11));
}

// ---- the colour and monochrome window

class ColorMonochromeWindow : public PickWindows {
protected:
    void SetUp() override {
        PickWindows::SetUp();
        iq = new KVTCtrlImageQualitySettings();
        iq->RegisterCallBack(SeenCodes::view, &heard);
    }
    void TearDown() override {
        PickWindows::TearDown();
        if (iq) {
            iq->RegisterCallBack(nullptr, nullptr);
            iq->Release();
        }
        ControllerOverFake::TearDown();
    }
    void cameraHolds(long wc, long rg) {
        fake->SetPropValues(kApiGetMonochrome, {wc, rg});
        poll({"ColorMonochrome"});
        iq->NotifyEvent(101, 0);
    }
    ColorMonochromeWindowController& open() {
        opener.open(iq);
        opener.window()->orderFront();
        return *opener.cm;
    }
    ColorMonochromeView& map() { return *opener.cm->viewColorMonochrome(); }
    static Point cell(int c, int r) { return {20.0 + 6 * c + 3, 20.0 + 6 * r + 3}; }
    std::string labels() { return opener.cm->lblWCValue()->stringValue() + " " + opener.cm->lblRGValue()->stringValue(); }
    bool markedAt(int c, int r) {
        const Rect want(20 + 6 * c, 20 + 6 * r, 6, 6);
        return map().imageView()->markerOvalRect() == want && isWhite(pixelAt(map(), cell(c, r)));
    }
    bool unmarked() { return map().imageView()->markerOvalRect().isEmpty() && !isWhite(pixelAt(map(), cell(18, 19))); }

    KVTCtrlImageQualitySettings* iq = nullptr;
    SeenCodes heard;
};

// Opening shows the held pair divided by 10 (toward zero) and marks its cell: WC upwards, RG
// to the right. Both the map and its image view hold the controller, and give it back once.
TEST_F(ColorMonochromeWindow, OpeningShowsTheHeldPairAndTheViewsGiveTheirReferencesBack) {
    struct Row {
        const char* what;
        bool held;
        long wc, rg;
        const char* labels;
        int column, row;
    } rows[] = {
        {"no value", false, 0, 0, "0 0", 18, 18},
        {"WC 90, RG -30", true, 90, -30, "9 -3", 15, 27},
        {"WC -150, RG 180", true, -150, 180, "-15 18", 36, 3},
        {"WC 15, RG 0, on no cell", true, 15, 0, "1 0", -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.held) cameraHolds(r.wc, r.rg);
        const int32_t before = iq->GetRefCount();
        ColorMonochromeWindowController& wc = open();
        EXPECT_EQ(iq->GetRefCount(), before + 2);
        EXPECT_EQ(labels(), r.labels);
        EXPECT_EQ(wc.previusWC(), r.wc);
        EXPECT_EQ(wc.previusRG(), r.rg);
        if (r.column >= 0)
            EXPECT_TRUE(markedAt(r.column, r.row));
        else
            EXPECT_TRUE(unmarked());
        EXPECT_EQ(opener.window()->title(), "Monochrome Color");
        // The image view takes only the first controller it is given.
        map().imageView()->setKVTController(iq);
        EXPECT_EQ(iq->GetRefCount(), before + 2);
        opener.release();
        EXPECT_EQ(iq->GetRefCount(), before);
    }
}

// Clicks as Qt input: each cell sends (WC, RG), the labels and the marker follow; the 20-point
// border sends nothing.
TEST_F(ColorMonochromeWindow, ACellSendsItsPairAndTheBorderNothing) {
    cameraHolds(10, 10);
    open();
    struct Row {
        const char* what;
        Point at;
        const char* sent;
        const char* labels;
        int column, row;
    } rows[] = {
        {"the centre cell", cell(18, 18), "0,0", "0 0", 18, 18},
        {"column 36, row 0", cell(36, 0), "-180,180", "-18 18", 36, 0},
        {"column 0, row 36", cell(0, 36), "180,-180", "18 -18", 0, 36},
        {"the left border", {10, 100}, nullptr, nullptr, 0, 0},
        {"the bottom border", {100, 19.5}, nullptr, nullptr, 0, 0},
        {"the right border", {242.5, 100}, nullptr, nullptr, 0, 0},
        {"the top border", {100, 250}, nullptr, nullptr, 0, 0},
    };
    const int32_t refs = iq->GetRefCount();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->ClearJournal();
        click(*opener.window(), map(), r.at);
        click(*opener.window(), map(), cell(7, 29));  // WC 110, RG -110
        ASSERT_TRUE(waitUntil([&] { return labels() == "11 -11"; }));
        ASSERT_NO_FATAL_FAILURE(writesEnded(iq, refs));
        std::vector<std::string> want;
        if (r.sent) want.push_back(r.sent);
        want.push_back("110,-110");
        EXPECT_EQ(writesOf(kApiSetMonochrome), want);
        EXPECT_TRUE(markedAt(7, 29));
        if (!r.sent) continue;
        click(*opener.window(), map(), r.at);
        ASSERT_TRUE(waitUntil([&] { return labels() == r.labels; }));
        ASSERT_NO_FATAL_FAILURE(writesEnded(iq, refs));
        EXPECT_TRUE(markedAt(r.column, r.row));
    }
}

// A refused pick changes neither the labels nor the marker; the controller refreshes (101)
// without having put the pair into its cache first.
TEST_F(ColorMonochromeWindow, ARefusedPickChangesNothing) {
    cameraHolds(90, -30);
    open();
    const int32_t refs = iq->GetRefCount();
    heard.take();
    fake->Script("KLR_SetProp", {{-1, 0x2002}});
    click(*opener.window(), map(), cell(30, 2));
    ASSERT_TRUE(waitUntil([&] { return writesOf(kApiSetMonochrome).size() == 1; }));
    ASSERT_NO_FATAL_FAILURE(writesEnded(iq, refs));
    EXPECT_EQ(writesOf(kApiSetMonochrome), std::vector<std::string>{"-160,120"});
    EXPECT_EQ(heard.take({101}), "101");
    EXPECT_EQ(labels(), "9 -3");
    EXPECT_EQ(opener.cm->currentWC(), 90);
    EXPECT_TRUE(markedAt(15, 27));
    EXPECT_EQ(iq->GetColorMonochromeString(), "WC:9 MG:-3");
    // The next pick is taken.
    click(*opener.window(), map(), cell(30, 2));
    ASSERT_TRUE(waitUntil([&] { return labels() == "-16 12"; }));
    ASSERT_NO_FATAL_FAILURE(writesEnded(iq, refs));
    EXPECT_TRUE(markedAt(30, 2));
}

// A pick window closed outside its own run (shown over another window's run) ends nothing
// but itself: the other run goes on to its own end.
TEST_F(PickWindows, ClosedOutsideItsRunLeavesAnotherRunAlone) {
    Held<KVTCtrlImageQualitySettings> iq;
    KVTCtrlCamera* shift = new KVTCtrlCamera();
    auto& app = kvui::Application::shared();
    for (bool shiftWindow : {true, false}) {
        SCOPED_TRACE(shiftWindow ? "shift" : "colour");
        kvui::Window other(Rect(0, 0, 300, 200), "other");
        bool stillRunning = false;
        kvp::mainQueue().async([&] {
            if (shiftWindow)
                opener.open(shift);
            else
                opener.open(iq.get());
            opener.window()->orderFront();
            closeBox(*opener.window());
            kvp::mainQueue().async([&] {
                stillRunning = app.modalWindow() == &other;
                app.stopModalWithCode(3);
            });
        });
        EXPECT_EQ(app.runModalForWindow(other), 3);
        EXPECT_TRUE(stillRunning);
        EXPECT_EQ(opener.closes, 1);
        EXPECT_FALSE(opener.window()->isVisible());
        opener.release();
        opener.closes = 0;
    }
    shift->Release();
}

// ---- both windows closed during their modal run while a pick's write is under way

enum class Ending { CloseBox, OpenersClose, SessionsEnd };

// Closed by the close box, by the opener's close (as on event 7) or ended by the session's end:
// a pick made in the run shows in it; then, with the next pick's write still at the camera, the
// run ends, the window controller is freed once after it, and that write's follow-up reaches
// nothing. The session's end comes last: it cannot be undone in this process.
TEST_F(PickWindows, EndedDuringTheRunWhileAWriteIsUnderWay) {
    Held<KVTCtrlImageQualitySettings> iq;
    KVTCtrlCamera* shift = new KVTCtrlCamera();
    fake->SetPropValues(kApiGetWBTune, {0, 2, 2});
    fake->SetPropValues(kApiGetMonochrome, {20, 20});
    shift->SetShowCtrl(true);
    DeviceKeyMap keys;
    shift->GetReferenceCameraPropKeys(keys);
    keys.AddKeys({"ColorMonochrome"}, false);
    pollKeys(keys);
    shift->NotifyEvent(101, 0);
    iq->NotifyEvent(101, 0);
    struct Row {
        const char* what;
        bool shiftWindow;
        Ending ending;
    } rows[] = {
        {"shift, close box", true, Ending::CloseBox},
        {"shift, the opener's close on event 7", true, Ending::OpenersClose},
        {"colour, close box", false, Ending::CloseBox},
        {"colour, the opener's close on event 7", false, Ending::OpenersClose},
        {"colour, the session's end", false, Ending::SessionsEnd},
    };
    auto& app = kvui::Application::shared();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KVTBase* ctrl = r.shiftWindow ? static_cast<KVTBase*>(shift) : iq.get();
        const int32_t refs = ctrl->GetRefCount();
        if (r.shiftWindow)
            opener.open(shift);
        else
            opener.open(iq.get());
        opener.closes = opener.releases = 0;
        fake->ClearJournal();
        bool wasModal = false, firstShown = false, writing = false;
        auto labels = [&] {
            return r.shiftWindow ? opener.wb->lblShiftRValue()->stringValue() + " " + opener.wb->lblShiftBValue()->stringValue()
                                 : opener.cm->lblWCValue()->stringValue() + " " + opener.cm->lblRGValue()->stringValue();
        };
        const int64_t code = opener.run([&] {
            kvui::Window* w = opener.window();
            wasModal = app.modalWindow() == w && w->level() == kvui::StatusWindowLevel;
            kvui::View* map = r.shiftWindow ? static_cast<kvui::View*>(opener.wb->viewWBShiftView())
                                            : opener.cm->viewColorMonochrome();
            // (1, 4) or WC 70, RG 40: written and shown within the run.
            click(*w, *map, r.shiftWindow ? Point{6.5 + 10 * 10 + 5, 6.5 + 10 * 13 + 5} : Point{20 + 6 * 22 + 3, 20 + 6 * 25 + 3});
            firstShown = waitUntil([&] { return labels() == (r.shiftWindow ? "1 4" : "7 4"); });
            // (6, -4) or WC 150, RG -130: held at the camera.
            fake->ArmBarrier("KLR_SetProp");
            click(*w, *map, r.shiftWindow ? Point{6.5 + 10 * 15 + 5, 6.5 + 10 * 5 + 5} : Point{20 + 6 * 5 + 3, 20 + 6 * 33 + 3});
            writing = fake->WaitAtBarrier("KLR_SetProp", 10000);
            switch (r.ending) {
            case Ending::CloseBox:
                closeBox(*w);
                break;
            case Ending::OpenersClose:
                if (r.shiftWindow)
                    opener.closeWBShiftWindow();
                else
                    opener.closeColorMonochromeWindow();
                break;
            case Ending::SessionsEnd:
                app.terminate();
                break;
            }
        });
        EXPECT_TRUE(wasModal);
        EXPECT_TRUE(firstShown);
        EXPECT_TRUE(writing);
        EXPECT_EQ(code, r.ending == Ending::SessionsEnd ? kvui::ModalResponseAbort : kvui::ModalResponseStop);
        EXPECT_EQ(opener.closes, r.ending == Ending::SessionsEnd ? 0 : 1);
        EXPECT_EQ(opener.releases, 1);
        EXPECT_EQ(app.modalWindow(), nullptr);
        // The write goes on and ends; its follow-up finds the window gone.
        fake->ReleaseBarrier("KLR_SetProp");
        ASSERT_NO_FATAL_FAILURE(writesEnded(ctrl, refs));
        if (r.shiftWindow) {
            EXPECT_EQ(writesOf(kApiSetWBTune), (std::vector<std::string>{"1,4", "6,-4"}));
            EXPECT_EQ(shift->GetWBShiftSelectPosition()->r, 1) << "the marker stays where the window left it";
        } else {
            EXPECT_EQ(writesOf(kApiSetMonochrome), (std::vector<std::string>{"70,40", "150,-130"}));
            EXPECT_EQ(iq->GetColorMonochromeSelectPosition()->WC, 70);
        }
    }
    // After the session's end a window opened ends its run at once and is released once.
    opener.open(shift);
    opener.releases = 0;
    EXPECT_EQ(opener.run([] {}), kvui::ModalResponseAbort);
    EXPECT_EQ(opener.releases, 1);
    panelstest::turn(5);
    shift->Release();
}

}  // namespace
