// The floating camera-status window over the fake session bundle, on the offscreen platform
// with three screens (the second of double density): its display texts, its compensation
// fields, the white-balance icon table, the camera events, the thumbnail on the kit's stepped
// clock, its position per screen and its drag, and its release while a camera thread is in
// its callback.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller_over_fake.h"
#include "controls/cells.h"
#include "kvcamera/CameraData.h"
#include "kvcontrollers/KVTWin.h"
#include "kvcontrollers/PropertyRegister.h"
#include "kvmodel/KVCameraDependentModels.h"
#include "kvpanels/CameraStatus.h"
#include "kvplatform/dispatch.h"
#include "kvshutter/caps_shutter_speed.h"
#include "kvui/screen.h"
#include "panels_fixture.h"

using kvui::Rect;
using namespace panelstest;

namespace {

const kvmodel::ModelClass kListType1 = {.className = "StatusWB1",
                                        .base = &CKVCameraDependentVela4::kClass,
                                        .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_WB_COLORTEMP_KELVIN,
                                        .wbModeListType = 1};
const kvmodel::ModelClass kListType2 = {.className = "StatusWB2",
                                        .base = &CKVCameraDependentVela4::kClass,
                                        .wholeWord = MODELCAP_PRIORITY_MODE | MODELCAP_WB_COLORTEMP_KELVIN,
                                        .wbModeListType = 2};

std::vector<uint8_t> jpeg(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 60);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool same(const kvui::Image& a, const kvui::Image& b) { return !a.isNull() && !b.isNull() && a.qimage() == b.qimage(); }

class CameraStatus : public ControllerOverFake {
protected:
    void SetUp() override {
        ControllerOverFake::SetUp();
        const std::string folder = scratch.path();
        PropertyRegister::SetFolderSource([folder](std::string& settings, std::string& older) {
            settings = folder;
            older = folder;
            return true;
        });
    }
    void TearDown() override {
        window.reset();
        PropertyRegister::SetFolderSource(nullptr);
        ControllerOverFake::TearDown();
    }
    // The camera object over the fake, no session open yet.
    void startOn(const kvmodel::ModelClass& model) {
        useModel(model);
        ASSERT_NO_FATAL_FAILURE(start());
    }
    // The values the camera's condition reports (aperture text set, so that the reads count).
    void condition(int64_t shutter, int64_t aperture, int64_t sensitivity, int64_t bias, int64_t wb, int64_t kelvin) {
        _CAMERA_CONDITION b{};
        std::snprintf(b.apertureText, sizeof b.apertureText, "5.6");
        b.shutterSpeed = shutter;
        b.aperture = aperture;
        b.sensitivity = sensitivity;
        b.exposureBias = bias;
        b.whiteBalanceMode = wb;
        b.colorTemperature = kelvin;
        fake->SetBaseCondition(b);
    }
    std::unique_ptr<Zelvio_CameraStatus> made(bool load = true) {
        auto w = std::make_unique<Zelvio_CameraStatus>(camera.get(), nullptr);
        if (load) w->windowDidLoad();
        return w;
    }
    // Turns the main run loop until the check holds (at most the time given).
    static bool until(const std::function<bool()>& check, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!check()) {
            if (std::chrono::steady_clock::now() > end) return false;
            kvp::RunLoop::main().runFor(kvp::Millis(2));
        }
        return true;
    }
    // The code raised by the camera object on a thread of its own, the main loop turning.
    void raise(int64_t code) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            camera->NotifyEvent(code);
            done = true;
        });
        until([&] { return done.load(); });
        t.join();
        turn(10);
    }
    // An image held as the tether service holds it while 102 is delivered.
    void capture(const std::vector<uint8_t>& bytes, bool preview = false) {
        auto* data = new CCameraData();
        data->SetData(const_cast<uint8_t*>(bytes.data()), bytes.size(), 0, 1, 0);
        data->m_bPreview = preview;
        camera->SetCurrentImage(data);
        raise(102);
        camera->SetCurrentImage(nullptr);
        data->Release();
        turn(10);
    }
    std::string name() const { return window->txtModelName()->stringValue(); }

    SteppedKitClock stepped;
    std::unique_ptr<Zelvio_CameraStatus> window;
};

struct Screens {
    kvui::Screen main, retina, side;
    Screens() {
        for (const kvui::Screen& s : kvui::Screen::screens()) {
            if (s.name() == "A-MAIN") main = s;
            if (s.name() == "B-RETINA") retina = s;
            if (s.name() == "C-SIDE") side = s;
        }
    }
};

// The section the window saves its place in, written as the exit button writes it.
void saved(const Rect& frame, const Rect& display, uint32_t id, uint32_t vendor) {
    KVTWinPane* p = new KVTWinPane();
    p->m_X = int64_t(frame.origin.x);
    p->m_Y = int64_t(frame.origin.y);
    p->m_Width = int64_t(frame.size.width);
    p->m_Height = int64_t(frame.size.height);
    p->m_Display_X = int64_t(display.origin.x);
    p->m_Display_Y = int64_t(display.origin.y);
    p->m_Display_Width = int64_t(display.size.width);
    p->m_Display_Height = int64_t(display.size.height);
    p->m_DisplayID = int32_t(id);
    p->m_DisplayVenderNumber = int32_t(vendor);
    p->SaveProperty(KVT_WINDOW_SECTION);
    p->Release();
}

}  // namespace

// Shutter speed by the session bundle's table (an unknown code empty), aperture in hundredths,
// sensitivity with its automatic codes.
TEST(CameraStatusTexts, ShutterSpeedApertureAndSensitivity) {
    const CCapsShutterSpeed table;
    for (size_t i : {size_t(0), size_t(115), CCapsShutterSpeed::size() - 1}) {
        const ShutterSpeedRow& row = CCapsShutterSpeed::row(i);
        EXPECT_EQ(Zelvio_CameraStatus::shutterSpeedText(row.code), table[row.code]->text) << row.code;
    }
    EXPECT_EQ(Zelvio_CameraStatus::shutterSpeedText(-1), "BULB");
    EXPECT_EQ(Zelvio_CameraStatus::shutterSpeedText(123456789), "");
    EXPECT_EQ(Zelvio_CameraStatus::shutterSpeedText(std::nullopt), "");
    struct Row {
        std::optional<int64_t> value;
        const char* aperture;
        const char* sensitivity;
    } rows[] = {
        {560, "5.6", "560"},     {1600, "16", "1600"},  {800, "8.0", "800"},   {65535, "AUTO", "65535"},
        {105, "1.05", "105"},    {0, "", ""},           {280, "2.8", "280"},   {1100, "11", "1100"},
        {400, "4.0", "400"},     {-2, "0.-2", "AUTO2"}, {-1600, "-16", "A1600"}, {-3200, "-32", "A3200"},
        {1, "0.01", "1"},        {6400, "64", "6400"}, {std::nullopt, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value ? std::to_string(*r.value) : "absent");
        if (!r.value || *r.value >= 0) EXPECT_EQ(Zelvio_CameraStatus::apertureText(r.value), r.aperture);
        EXPECT_EQ(Zelvio_CameraStatus::sensitivityText(r.value), r.sensitivity);
    }
    for (int64_t v : {-1, -3, -4, -400, -800})
        EXPECT_NE(Zelvio_CameraStatus::sensitivityText(v), "") << v;
    EXPECT_EQ(Zelvio_CameraStatus::sensitivityText(-5), "");
}

// The compensation in 30ths of a stop: the whole stops alone, a fraction with or without them,
// a value finer than a third leaving every field as it was, none or the invalid value hiding
// all seven; the sign list is empty, so the sign view shows no picture.
TEST_F(CameraStatus, CompensationFieldsShowWholeStopsAndThirds) {
    window = made(false);
    Zelvio_CameraStatus& w = *window;
    EXPECT_TRUE(w.aryImageSign().empty());
    struct Row {
        std::optional<int64_t> v;
        // Shown fields with their texts; "" hidden.
        const char *i, *n, *d, *n0, *d0;
    } rows[] = {
        {0, "0", "", "", "", ""},
        {20, "", "", "", "2", "3"},
        {-30, "1", "", "", "", ""},
        {-40, "1", "1", "3", "", ""},
        {15, "1", "1", "3", "", ""},  // as the row before left them
        {std::nullopt, "", "", "", "", ""},
        {-70, "2", "1", "3", "", ""},
        {0x7FFFFFFF, "", "", "", "", ""},
        {-10, "", "", "", "1", "3"},
        {45, "", "", "", "1", "3"},  // kept
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.v ? std::to_string(*r.v) : "absent");
        ZVCameraStatusValues values;
        values.exposureBias = r.v;
        w.showCameraStatus(values);
        auto check = [](kvui::TextField* f, const char* want, const char* what) {
            if (*want) {
                EXPECT_FALSE(f->isHidden()) << what;
                EXPECT_EQ(f->stringValue(), want) << what;
            } else {
                EXPECT_TRUE(f->isHidden()) << what;
            }
        };
        check(w.txtCompValI(), r.i, "whole stops");
        check(w.txtCompValN(), r.n, "numerator");
        check(w.txtCompValD(), r.d, "denominator");
        EXPECT_EQ(w.txtCompValSlash()->isHidden(), *r.n == 0) << "slash";
        check(w.txtCompValN0(), r.n0, "numerator alone");
        check(w.txtCompValD0(), r.d0, "denominator alone");
        EXPECT_EQ(w.txtCompValSlash0()->isHidden(), *r.n0 == 0) << "slash alone";
        EXPECT_TRUE(w.imgSign()->image().isNull());
        EXPECT_TRUE(w.imgSign()->isHidden()) << "the sign view stays hidden";
    }
}

// The icon table for each list type, before the window has its camera object and after the
// connection with the camera's colour temperatures; the white-balance icon per mode, the
// colour-temperature mode by the temperature when it is allowed.
TEST_F(CameraStatus, IconTableAndWhiteBalanceIcon) {
    for (const kvmodel::ModelClass* model : {&kListType1, &kListType2}) {
        SCOPED_TRACE(model->className);
        if (camera) restart();
        ASSERT_NO_FATAL_FAILURE(startOn(*model));
        fake->SetList("KLR_CapWBColorTemp", {2500, 10000, 5000});
        condition(0, 560, 200, 0, 4, 5000);
        ASSERT_NO_FATAL_FAILURE(open("ZRM9A"));
        window = made(false);
        const std::vector<ImageFileInfo> before = window->aryWBFile();
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before.front(), ImageFileInfo(-1, "WB_BLANK.png"));
        for (const ImageFileInfo& row : before) EXPECT_TRUE(row.lValue != 2 && row.lValue != 0x8020 && row.lValue != 0x8021) << row.lValue;
        EXPECT_EQ(before.size(), 13u);
        window->windowDidLoad();
        ASSERT_TRUE(until([&] { return name() == "KORVALUX ZRM9A"; })) << name();
        const std::vector<ImageFileInfo> after = window->aryWBFile();
        std::vector<ImageFileInfo> want = {{-1, "WB_BLANK.png"}};
        if (model == &kListType1) {
            want.push_back({2, "WB_AUTO.png"});
        } else {
            want.push_back({2, "WBA.png"});
            want.push_back({0x8020, "WBAW.png"});
            want.push_back({0x8021, "WBAA.png"});
        }
        for (const ImageFileInfo& row : before)
            if (row.lValue != -1) want.push_back(row);
        // In the descriptor's order, largest first.
        for (int64_t k : {10000, 5000, 2500}) want.push_back({k, "WB_" + std::to_string(k) + ".png"});
        EXPECT_EQ(after, want);
        for (const ImageFileInfo& row : after) EXPECT_TRUE(same(window->getWBImage(row.lValue), kvui::Image::imageNamed(row.fileName))) << row.fileName;
        EXPECT_TRUE(window->getWBImage(0x7777).isNull());
        // Daylight from the connection's read.
        EXPECT_TRUE(same(window->imgWB()->image(), kvui::Image::imageNamed("WB_DAYLIGHT.png")));
        struct Shown {
            std::optional<int64_t> mode, kelvin;
            const char* picture;
        } shown[] = {{0x8007, 5000, "WB_5000.png"}, {0x8007, 5500, "WB_BLANK.png"}, {0x8007, std::nullopt, "WB_BLANK.png"},
                     {std::nullopt, 5000, "WB_BLANK.png"}, {0x8009, std::nullopt, "WB_CUS2.png"}, {0x7777, 5000, "WB_BLANK.png"},
                     {2, std::nullopt, model == &kListType1 ? "WB_AUTO.png" : "WBA.png"}};
        for (const Shown& s : shown) {
            ZVCameraStatusValues v;
            v.wbMode = s.mode;
            v.wbColorTemp = s.kelvin;
            window->showCameraStatus(v);
            EXPECT_TRUE(same(window->imgWB()->image(), kvui::Image::imageNamed(s.picture))) << s.picture;
        }
        window.reset();
    }
}

// The displays after a connection: every value from the camera's condition, hidden as the
// layout leaves them but filled; a read the camera fails leaves its display empty.
TEST_F(CameraStatus, TheConnectionFillsTheDisplays) {
    ASSERT_NO_FATAL_FAILURE(startOn(kListType1));
    const ShutterSpeedRow& speed = CCapsShutterSpeed::row(20);
    condition(speed.code, 280, -1600, -40, 0x8008, 5000);
    ASSERT_NO_FATAL_FAILURE(open("ZRM5A"));
    window = made();
    ASSERT_TRUE(until([&] { return name() == "KORVALUX ZRM5A"; })) << name();
    ASSERT_TRUE(until([&] { return window->txtF()->stringValue() == "2.8"; }));
    EXPECT_EQ(window->txtSS()->stringValue(), speed.text);
    EXPECT_EQ(window->txtISO()->stringValue(), "A1600");
    EXPECT_EQ(window->txtCompValI()->stringValue(), "1");
    EXPECT_EQ(window->txtCompValN()->stringValue(), "1");
    EXPECT_TRUE(same(window->imgWB()->image(), kvui::Image::imageNamed("WB_CUS1.png")));
    for (kvui::View* v : std::initializer_list<kvui::View*>{window->txtSS(), window->txtF(), window->txtISO(), window->imgWB(),
                                                            window->imgSS(), window->imgF(), window->imgISO(), window->imgCOMP(),
                                                            window->imgWB_Title(), window->imgSign()})
        EXPECT_TRUE(v->isHidden());
    EXPECT_FALSE(window->txtCompValI()->isHidden());
    EXPECT_FALSE(window->txtModelName()->isHidden());
    EXPECT_EQ(window->progressBufferStatus()->maxValue(), 1);
    EXPECT_EQ(window->progressBufferStatus()->frame().size.height, 3);
}

// The camera's events: 7 shows "NO" and no thumbnail, 100 reads the camera anew, 102 shows the
// image (a preview, no image and a picture that does not decode show none; a 6000 x 4000 JPEG
// shows at the thumbnail's size), 111 sets the bar (its range only when the capacity changed),
// other codes change nothing.
TEST_F(CameraStatus, EachCameraEvent) {
    ASSERT_NO_FATAL_FAILURE(startOn(kListType1));
    condition(0, 560, 200, 0, 4, 5000);
    window = made();
    turn(50);
    EXPECT_EQ(name(), "NO") << "no device information";
    ASSERT_NO_FATAL_FAILURE(open("ZRM9A"));
    ASSERT_TRUE(until([&] { return name() == "KORVALUX ZRM9A"; })) << name();
    EXPECT_EQ(window->txtF()->stringValue(), "5.6");

    // 102.
    kvui::ImageView* thumb = window->imgCaptured();
    capture(jpeg(64, 48, Qt::red), true);
    EXPECT_TRUE(thumb->image().isNull()) << "a preview";
    raise(102);
    EXPECT_TRUE(thumb->image().isNull()) << "no image held";
    capture({0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0});
    EXPECT_TRUE(thumb->image().isNull()) << "not a picture the kit decodes";
    capture(jpeg(6000, 4000, QColor(0, 0, 255)));
    ASSERT_TRUE(until([&] { return !thumb->image().isNull(); })) << "the full-size picture";
    const double scale = window->window()->screen().backingScaleFactor();
    EXPECT_LE(thumb->image().pixelsWide(), int(thumb->bounds().size.width * scale));
    EXPECT_LE(thumb->image().pixelsHigh(), int(thumb->bounds().size.height * scale));
    EXPECT_GT(thumb->image().pixelsWide(), 32);
    const QColor centre = thumb->image().qimage().pixelColor(thumb->image().pixelsWide() / 2, thumb->image().pixelsHigh() / 2);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 40);

    // 111.
    tethrix::controls::CustomProgressIndicator* bar = window->progressBufferStatus();
    struct Buffer {
        int64_t shot, capacity;
    } buffers[] = {{2, 9}, {5, 9}, {1, 4}};
    for (const Buffer& b : buffers) {
        fake->SetValues("IKorvLR::GetBufferCapacity", {b.shot, b.capacity});
        const bool sameCapacity = bar->maxValue() == double(b.capacity);
        // A mark on the range's lower end: a range set anew puts it back to 0.
        bar->setMinValue(0.5);
        raise(111);
        EXPECT_EQ(bar->doubleValue(), double(b.shot)) << "raised on another thread, shown before it returned";
        EXPECT_EQ(bar->maxValue(), double(b.capacity));
        EXPECT_EQ(bar->minValue(), sameCapacity ? 0.5 : 0.0) << (sameCapacity ? "the range kept" : "the range set anew");
        bar->setMinValue(0);
    }

    // Other codes: a changed condition is not read on 101 or 103.
    condition(0, 800, 200, 0, 4, 5000);
    raise(101);
    raise(103);
    EXPECT_EQ(window->txtF()->stringValue(), "5.6");
    EXPECT_EQ(name(), "KORVALUX ZRM9A");

    // 7, then 100 again.
    ASSERT_NO_FATAL_FAILURE(close());
    ASSERT_TRUE(until([&] { return name() == "NO"; }));
    EXPECT_TRUE(thumb->image().isNull());
    ASSERT_NO_FATAL_FAILURE(open("ZRM5A"));
    ASSERT_TRUE(until([&] { return name() == "KORVALUX ZRM5A"; })) << name();
    EXPECT_EQ(window->txtF()->stringValue(), "8.0");
}

// With the camera's reads held at a barrier the window opens and the main thread keeps
// turning; the name shows once the reads go on.
TEST_F(CameraStatus, TheWindowOpensWhileTheCameraIsHeld) {
    ASSERT_NO_FATAL_FAILURE(startOn(kListType1));
    condition(0, 560, 200, 0, 4, 5000);
    ASSERT_NO_FATAL_FAILURE(open("ZRM9A"));
    fake->ArmBarrier("GetDeviceInfo");
    window = made();
    EXPECT_TRUE(window->window()->isVisible());
    ASSERT_TRUE(fake->WaitAtBarrier("GetDeviceInfo", 10000));
    bool turned = false;
    kvp::mainQueue().async([&] { turned = true; });
    EXPECT_TRUE(until([&] { return turned; }, 2000)) << "the main thread waits for the camera";
    EXPECT_EQ(name(), "NO");
    fake->ReleaseBarrier("GetDeviceInfo");
    EXPECT_TRUE(until([&] { return name() == "KORVALUX ZRM9A"; })) << name();
}

// Two images a second apart on the stepped clock: the second stays until 2.5 s after it,
// and its clear task, run exactly on time, clears it.
TEST_F(CameraStatus, TheThumbnailStaysTwoAndAHalfSecondsAfterTheLatestImage) {
    ASSERT_NO_FATAL_FAILURE(startOn(kListType1));
    ASSERT_NO_FATAL_FAILURE(open("ZRM9A"));
    window = made();
    ASSERT_TRUE(until([&] { return name() == "KORVALUX ZRM9A"; }));
    kvui::ImageView* thumb = window->imgCaptured();
    auto red = [&] { return !thumb->image().isNull() && thumb->image().qimage().pixelColor(4, 4).red() > 200; };
    auto blue = [&] { return !thumb->image().isNull() && thumb->image().qimage().pixelColor(4, 4).blue() > 200; };
    const double t0 = stepped.clock->now();
    capture(jpeg(64, 48, Qt::red));
    ASSERT_TRUE(until(red));
    EXPECT_EQ(window->lastDate(), t0);
    stepped.clock->advance(1.0);
    capture(jpeg(64, 48, Qt::blue));
    ASSERT_TRUE(until(blue));
    EXPECT_EQ(window->lastDate(), t0 + 1.0);
    stepped.clock->advance(1.5);  // the first image's task ran
    EXPECT_TRUE(blue()) << "the second image's thumbnail went with the first's task";
    stepped.clock->advance(0.999);
    EXPECT_TRUE(blue());
    stepped.clock->advance(0.001);  // 2.5 s after the second, exactly
    EXPECT_TRUE(thumb->image().isNull()) << "the second's task, on time, clears it";
}

// Released while a camera thread is inside its callback (100, held in the colour-temperature
// read of the connection): the release waits the call out, and nothing of the window runs
// after it.
TEST_F(CameraStatus, ReleasedWhileACameraThreadIsInItsCallback) {
    ASSERT_NO_FATAL_FAILURE(startOn(kListType1));
    fake->SetList("KLR_CapWBColorTemp", {2500, 5000});
    ASSERT_NO_FATAL_FAILURE(open("ZRM9A"));
    window = made();
    ASSERT_TRUE(until([&] { return name() == "KORVALUX ZRM9A"; }));
    fake->ArmBarrier("KLR_CapWBColorTemp");
    std::thread cameraThread([this] { camera->NotifyEvent(100); });
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_CapWBColorTemp", 10000));
    // Let go from the main loop that the release turns while it waits.
    bool released = false;
    kvp::mainQueue().async([this, &released] {
        fake->ReleaseBarrier("KLR_CapWBColorTemp");
        released = true;
    });
    window.reset();
    EXPECT_TRUE(released) << "the release returned while the camera thread was still in the window's callback";
    cameraThread.join();
    turn(30);
    raise(111);
    raise(102);
    raise(7);
}

// Its place per screen: saved on the double-density screen it comes back there, clipped to it
// and moved into it; saved on a screen that is gone, or under another screen's number, it is
// ignored; the exit button saves where it stands for the next window.
TEST_F(CameraStatus, PositionPerScreen) {
    const Screens s;
    ASSERT_FALSE(s.retina.isNull());
    ASSERT_EQ(s.retina.backingScaleFactor(), 2);
    const Rect B = s.retina.frame();
    ASSERT_EQ(B, Rect(1600, 200, 1280, 800));
    window = made();  // nothing saved yet
    const Rect laidOut = window->window()->frame();
    window.reset();
    struct Row {
        const char* what;
        Rect saved, display;
        uint32_t id;
        Rect want;  // empty: where the layout puts it
    } rows[] = {
        {"inside", {1700, 300, 260, 96}, B, s.retina.screenNumber(), {1700, 300, 260, 96}},
        {"past the right edge", {2800, 900, 260, 96}, B, s.retina.screenNumber(), {2620, 900, 260, 96}},
        {"left of and below it", {1000, 100, 260, 96}, B, s.retina.screenNumber(), {1600, 200, 260, 96}},
        {"larger than the screen", {1700, 300, 3000, 2000}, B, s.retina.screenNumber(), {1600, 200, 1280, 800}},
        {"a screen that is gone", {5100, 100, 260, 96}, {5000, 0, 800, 600}, 77, {}},
        {"another screen's number", {1700, 300, 260, 96}, B, s.side.screenNumber(), {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        saved(r.saved, r.display, r.id, s.retina.displayVendorNumber());
        window = made();
        const Rect got = window->window()->frame();
        EXPECT_EQ(got, r.want.isEmpty() ? laidOut : r.want);
        if (!r.want.isEmpty()) EXPECT_EQ(window->window()->screen().name(), "B-RETINA");
        window.reset();
    }
    window = made();
    window->window()->setFrameOrigin({-900, 400});
    window->onExit();
    window.reset();
    window = made();
    EXPECT_EQ(window->window()->frame(), Rect(-900, 400, 260, 96));
    EXPECT_EQ(window->window()->screen().name(), "C-SIDE");
}

// Dragged by its ground: upwards it stops with its top edge at the top of the main screen's
// visible area, sideways it goes anywhere.
TEST_F(CameraStatus, DraggingStopsAtTheTopOfTheMainScreen) {
    window = made();
    kvui::Window& w = *window->window();
    w.setFrameOrigin({400, 300});
    const double top = kvui::Screen::mainScreen().visibleFrame().maxY();
    // The pointer in screen coordinates; each event's location is where it is in the window now.
    kvui::Point pointer{400 + 250, 300 + 50};
    auto send = [&](kvui::EventType type) {
        kvui::Event e;
        e.type = type;
        e.window = &w;
        e.locationInWindow = {pointer.x - w.frame().origin.x, pointer.y - w.frame().origin.y};
        w.sendEvent(e);
    };
    send(kvui::EventType::LeftMouseDown);
    for (int i = 0; i < 12; ++i) {
        pointer.y += 100;
        send(kvui::EventType::LeftMouseDragged);
        EXPECT_LE(w.frame().maxY(), top);
    }
    EXPECT_EQ(w.frame().maxY(), top);
    EXPECT_EQ(w.frame().origin.x, 400);
    for (int i = 0; i < 10; ++i) {
        pointer.x -= 500;
        send(kvui::EventType::LeftMouseDragged);
    }
    EXPECT_EQ(w.frame().origin.x, 400 - 5000) << "sideways unlimited";
    // Back down: the window follows the pointer from where it was taken, inside the area again.
    pointer.y -= 1000;
    send(kvui::EventType::LeftMouseDragged);
    EXPECT_EQ(w.frame().origin.y, pointer.y - 50);
    EXPECT_LT(w.frame().maxY(), top);
    send(kvui::EventType::LeftMouseUp);
}
