// The title bar beside the camera operation half over the whole road: the real tether service
// owns the camera object, headless in this process, over the session bundle, the dispatcher,
// the model bundle and the PTP/IP library to the simulated ZRM9A on a loopback address of its
// own. Live under camera priority, the zoom and preview, and the buffer bar, as the simulator
// sees and answers them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "camsim_session.h"
#include "jpeg_markers.h"
#include "kvcamera/KVBackupLockKind.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvliveviewui/Liveview.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "panel_host.h"
#include "panels_fixture.h"
#include "service_on_road.h"
#include "sim_traffic.h"
#include "title_host.h"

using namespace std::chrono_literals;
using kvui::Size;

namespace {

constexpr double kHeight = 760;
// The priority and the live-view zoom; the force mode goes as the flash mode (0x500C), the
// live-view start is InitiateOpenCapture (0x101C).
constexpr uint16_t kPriority = 0xD207, kZoom = 0xD01B;

class BarsOverTheRoad : public ::testing::Test {
protected:
    // The simulator up, then the camera's own settings as the case wants them, then the road.
    void start(const char* address, const std::string& setting = {}) {
        ASSERT_EQ(sim.start(address), "");
        if (!setting.empty()) {
            ASSERT_TRUE(control(setting));
        }
        sim.dev.setLiveFrameObserver([this](uint32_t, const std::vector<uint8_t>& frame) {
            const jpegmarkers::Look look = jpegmarkers::look(frame);
            std::lock_guard<std::mutex> g(framesLock_);
            made_.push_back(look.comments.empty() ? std::string() : look.comments.front());
        });
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        lvc = new KVTLiveviewController();
        KVTLiveviewController::Register(lvc);
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start(address), "");
        camera = road->camera();
        nav = new KVTCtrlLiveviewNav();
        host = PanelHost::opened({1100 + 20, kHeight}, camera);
        title = std::make_unique<TitleHost>(camera);
        // The window's poll list, with what the live view's zoom reads.
        DeviceKeyMap list;
        host->half().GetReferenceCameraPropKeys(list);
        title->controller().GetReferenceCameraPropKeys(list);
        list.AddKeys({"ReleaseStatus", "CropMode", "SportsFinderMode", "FocusMode", "ImageSize"}, false);
        camera->SetDeviceKeyMap(list);
        ASSERT_TRUE(until([&] { return road->framesNamed("deviceAdded") > 0; })) << "the camera was not announced";
    }
    void TearDown() override {
        if (lvc && lvc->IsLiveViewActive()) offMain([&] { lvc->StopLiveView(false, false, true, 0); });
        title.reset();
        // The half's closing stops the live-view controller on a worker, with the camera, and
        // ends by turning the rotation back: the road stays until it did.
        if (lvc && host) lvc->m_nRotation = 3;
        host.reset();
        if (lvc && road && !until([&] { return lvc->m_nRotation.load() == 0; }, 30s))
            ADD_FAILURE() << "the half's closing did not end";
        if (nav) {
            KVTUnlinkFromLiveview(KVTCtrlLiveview::kNavigator, nav);
            nav->Release();
        }
        if (HasFailure() && road) {
            std::ifstream log(sim.scratch.file("kv_tether_plugin.log"));
            std::cerr << "service log:\n" << log.rdbuf();
        }
        road.reset();
        if (lvc) {
            KVTLiveviewController::Register(nullptr);
            lvc->Release();
        }
        CShortcutKeyManager::GetInstance().SetBusy(false);
        SetModulePath("");
    }
    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) {
        return road->pumpUntil(check, bound);
    }
    void offMain(const std::function<void()>& work) { road->offMain(work); }
    void pumpFor(std::chrono::milliseconds span) { road->pumpFor(span); }
    static bool busy() { return CShortcutKeyManager::GetInstance().IsBusy(); }
    int64_t simInt(uint16_t code) {
        const std::optional<camsim::Property> p = sim.dev.property(code);
        return p ? p->curInt : INT64_MIN;
    }
    // The computer's commands from the mark on: "W<code>=<value>" for property writes, "C<code>"
    // for others, as hex.
    std::vector<std::string> commandsSince(size_t mark) {
        std::vector<std::string> out;
        std::vector<camsim::Container> all = simtraffic::fromComputer(sim.dev);
        uint16_t writing = 0;
        char text[32];
        for (size_t i = mark; i < all.size(); ++i) {
            const camsim::Container& c = all[i];
            if (c.type == camsim::kCommand) {
                writing = c.code == simtraffic::kSetPropValue && !c.params.empty() ? uint16_t(c.params[0]) : 0;
                if (!writing) {
                    std::snprintf(text, sizeof text, "C%04X", c.code);
                    out.push_back(text);
                }
            } else if (c.type == camsim::kData && writing && c.data.size() >= 1) {
                int64_t v = 0;
                for (size_t k = 0; k < c.data.size() && k < 2; ++k) v |= int64_t(c.data[k]) << (8 * k);
                std::snprintf(text, sizeof text, "W%04X=%lld", writing, static_cast<long long>(v));
                out.push_back(text);
                writing = 0;
            }
        }
        return out;
    }
    static size_t lastIndexOf(const std::vector<std::string>& all, const std::string& prefix) {
        for (size_t i = all.size(); i-- > 0;)
            if (all[i].rfind(prefix, 0) == 0) return i;
        return std::string::npos;
    }
    static size_t indexOf(const std::vector<std::string>& all, const std::string& prefix, size_t from = 0) {
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0) return i;
        return std::string::npos;
    }
    size_t framesMade() {
        std::lock_guard<std::mutex> g(framesLock_);
        return made_.size();
    }
    // A live frame the simulator made from the mark on, whose comment holds the text, and
    // which the road took: two more were made after it.
    bool takenFrameWith(size_t mark, const std::string& text) {
        std::lock_guard<std::mutex> g(framesLock_);
        for (size_t i = mark; i + 2 < made_.size(); ++i)
            if (made_[i].find(text) != std::string::npos) return true;
        return false;
    }
    // A request on the simulator's control channel; false with the reply when it failed.
    ::testing::AssertionResult control(const std::string& request) {
        const std::string reply = sim.control->handle(request);
        if (reply.find("\"ok\":true") != std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << request << ": " << reply;
    }
    void shortcut(NSBaseView& view, int32_t function) {
        CShortcutKeyManager::GetInstance().SetBusy(true);
        ASSERT_TRUE(view.shortcutFunction(function));
    }

    // The title, live under camera priority, zoom steps, x1 and preview, with crop mode on or off.
    void liveZoomAndPreview(bool crop);

    ScreenControlsView& screen() { return *host->half().screenControlsView(); }
    TitleControlsView& bar() { return title->view(); }

    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    CKVCamera* camera = nullptr;
    KVTLiveviewController* lvc = nullptr;
    KVTCtrlLiveviewNav* nav = nullptr;
    std::unique_ptr<PanelHost> host;
    std::unique_ptr<TitleHost> title;

private:
    std::mutex framesLock_;
    std::vector<std::string> made_;  // the comments of the live frames the simulator made
};

}  // namespace

// The title names the simulator's camera. Live under camera priority: the force mode, then
// computer priority, then the live-view start reach the simulator in that order, frames come,
// the live button is on. Zoom steps: the simulator's live-view zoom follows each (kept at 1 for
// the step scaled here), its frames carry it, the slider and its text show the step; x1 brings
// the camera back to 1. Preview stops live view and gives camera priority back.
void BarsOverTheRoad::liveZoomAndPreview(bool crop) {
    ASSERT_TRUE(until([&] { return bar().productionNamelabel()->stringValue().find("ZRM9A") != std::string::npos; }))
        << bar().productionNamelabel()->stringValue();
    ASSERT_TRUE(until([&] { return simInt(kPriority) == 1 && screen().btnChangeLiveview()->isEnabled(); }));
    // The zoom steps follow the crop mode the camera reports, and reach the camera only once its
    // image size was read; a loaded machine can take a while to poll both.
    ASSERT_TRUE(until([&] { return camera->IsCropModeOn() == crop; })) << "the poll did not read the crop mode";
    ASSERT_TRUE(until([&] { return lvc->GetImageSize() != -1; })) << "the poll did not read the image size";

    const size_t mark = simtraffic::fromComputer(sim.dev).size();
    ASSERT_NO_FATAL_FAILURE(shortcut(screen(), 29));
    ASSERT_TRUE(until([&] {
        return lvc->IsLiveViewActive() && screen().btnChangeLiveview()->state() == 1 && lvc->m_nFrameLength.load() > 0;
    })) << "live view did not start";
    EXPECT_TRUE(until([&] { return !CShortcutKeyManager::GetInstance().IsBusy(); }));
    EXPECT_TRUE(sim.dev.liveView());
    EXPECT_EQ(simInt(kPriority), 2);
    const std::vector<std::string> commands = commandsSince(mark);
    const size_t force = indexOf(commands, "W500C="), computer = indexOf(commands, "WD207=2"),
                 live = indexOf(commands, "C101C");
    ASSERT_NE(force, std::string::npos) << ::testing::PrintToString(commands);
    ASSERT_NE(computer, std::string::npos) << ::testing::PrintToString(commands);
    ASSERT_NE(live, std::string::npos) << ::testing::PrintToString(commands);
    EXPECT_LT(force, computer);
    EXPECT_LT(computer, live);
    EXPECT_FALSE(screen().isWaitForPriorityChanged.load());

    // Steps up by the zoom-in function (the tool on, then one step each). In crop mode the camera
    // zooms above 130: the first step (130) is scaled here and leaves the camera at through zoom
    // 1, the second (200) is the camera's through zoom 7; without it the limit is 160, and 250 is
    // the camera's 2. Each step restarts live view at the camera, the slider and its text show
    // the step when the controller's 258 comes, and the frames after it are the camera's at that
    // zoom.
    // The snapshot can be read anew while live view starts: wait for it again.
    ASSERT_TRUE(until([&] { return camera->IsCropModeOn() == crop; })) << "the crop mode went";
    struct Step {
        int32_t index, percent;
        int64_t through;
    };
    const std::vector<Step> steps =
        crop ? std::vector<Step>{{2, 130, 1}, {3, 200, 7}} : std::vector<Step>{{2, 160, 1}, {3, 250, 2}};
    // The controller's zoom steps follow the crop mode a moment later.
    ASSERT_TRUE(until([&] {
        return std::all_of(steps.begin(), steps.end(),
                           [&](const Step& s) { return lvc->GetZoomValue(s.index) == s.percent; });
    })) << lvc->GetZoomValue(steps[0].index);
    screen().updateZoomSlider();
    kvui::Slider* slider = screen().zoomSlider();
    ASSERT_GE(slider->maxValue(), 3);
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(step.index));
        ASSERT_EQ(lvc->GetZoomValue(step.index), step.percent);
        const size_t zoomMark = simtraffic::fromComputer(sim.dev).size(), frameMark = framesMade();
        ASSERT_NO_FATAL_FAILURE(shortcut(screen(), 11));
        char text[32];
        std::snprintf(text, sizeof text, "x %.1f", step.percent / 100.0);
        EXPECT_TRUE(until([&] {
            return slider->intValue() == step.index && screen().scaleFactor()->stringValue() == text &&
                   !CShortcutKeyManager::GetInstance().IsBusy();
        })) << slider->intValue() << " " << screen().scaleFactor()->stringValue();
        EXPECT_EQ(lvc->m_nZoom.load(), step.percent);
        EXPECT_EQ(screen().btnZoomIn()->state(), 1);
        EXPECT_TRUE(until([&] { return lvc->IsLiveViewActive() && sim.dev.liveView(); }));
        const std::vector<std::string> zoomed = commandsSince(zoomMark);
        // The camera's zoom last written before live view restarts is the step's.
        const size_t stop = indexOf(zoomed, "C1018"), write = lastIndexOf(zoomed, "WD01B=");
        ASSERT_NE(stop, std::string::npos) << ::testing::PrintToString(zoomed);
        ASSERT_NE(write, std::string::npos) << "no zoom written: " << ::testing::PrintToString(zoomed);
        EXPECT_EQ(zoomed[write], "WD01B=" + std::to_string(step.through));
        EXPECT_NE(indexOf(zoomed, "C101C", write), std::string::npos) << ::testing::PrintToString(zoomed);
        EXPECT_EQ(simInt(kZoom), step.through);
        // A frame is made only while fewer than two wait, so one followed by two more was taken.
        // "... zoom <z> area <x>,<y>"
        const std::string zoomText = " zoom " + std::to_string(step.through) + " ";
        EXPECT_TRUE(until([&] { return takenFrameWith(frameMark, zoomText); }))
            << "no frame at the camera's zoom after the step";
    }
    EXPECT_EQ(lvc->GetZoomIndex(), 3);

    // x1: back to fit, the camera's zoom back to 1.
    const size_t fitMark = simtraffic::fromComputer(sim.dev).size();
    ASSERT_NO_FATAL_FAILURE(shortcut(screen(), 27));
    EXPECT_TRUE(until([&] {
        return slider->intValue() == 1 && screen().scaleFactor()->stringValue() == "x 1.0" &&
               !CShortcutKeyManager::GetInstance().IsBusy() && lvc->IsLiveViewActive() && sim.dev.liveView();
    })) << slider->intValue() << " " << screen().scaleFactor()->stringValue();
    EXPECT_EQ(lvc->m_nZoom.load(), 100);
    const std::vector<std::string> fitted = commandsSince(fitMark);
    const size_t fitWrite = lastIndexOf(fitted, "WD01B=");
    ASSERT_NE(fitWrite, std::string::npos) << ::testing::PrintToString(fitted);
    EXPECT_EQ(fitted[fitWrite], "WD01B=1");
    EXPECT_EQ(simInt(kZoom), 1);

    // Preview.
    ASSERT_NO_FATAL_FAILURE(shortcut(screen(), 29));
    ASSERT_TRUE(until([&] { return !sim.dev.liveView() && !lvc->IsLiveViewActive(); })) << "live view went on";
    EXPECT_TRUE(until([&] { return screen().btnChangePreview()->state() == 1; }));
    EXPECT_TRUE(until([&] { return simInt(kPriority) == 1; })) << "camera priority was not given back";
    EXPECT_TRUE(until([&] { return !CShortcutKeyManager::GetInstance().IsBusy(); }));
}

// The simulator starts in crop mode (0xD16F 1).
TEST_F(BarsOverTheRoad, TitleLiveZoomAndPreviewInCropMode) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.68.1"));
    liveZoomAndPreview(true);
}

// Crop mode off through the control channel before the connection.
TEST_F(BarsOverTheRoad, TitleLiveZoomAndPreviewWithoutCropMode) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.68.3", R"({"op": "set", "code": "0xD16F", "value": 0})"));
    liveZoomAndPreview(false);
}

// The buffer bar follows the camera's buffer capacity (0xD20E): each image the session reads
// stores the counts and raises 111, and the bar's range becomes the free count, its value the
// shot count the session reports. Shots by the camera's own button, each after a new free count.
TEST_F(BarsOverTheRoad, BufferBarFollowsTheCamerasCapacity) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.68.2"));
    ASSERT_TRUE(until([&] { return bar().productionNamelabel()->stringValue().find("ZRM9A") != std::string::npos; }));
    tethrix::controls::CustomProgressIndicator* buffer = bar().progressBufferStatus();
    for (int64_t free : {7, 13}) {
        SCOPED_TRACE("free " + std::to_string(free));
        ASSERT_TRUE(control(R"({"op": "set", "code": "0xD20E", "value": )" + std::to_string(free) + "}"));
        const size_t added = road->framesNamed("objectWasAdded");
        ASSERT_TRUE(control(R"({"op": "button"})"));
        int64_t shot = -1, reported = -1;
        EXPECT_TRUE(until([&] {
            camera->GetBufferCapacity(&shot, &reported);
            return road->framesNamed("objectWasAdded") > added && reported == free &&
                   buffer->maxValue() == double(free) && buffer->doubleValue() == double(shot);
        })) << "announced " << road->framesNamed("objectWasAdded") - added << ", the session reports " << shot << " of "
            << reported << ", the bar shows " << buffer->doubleValue() << " of " << buffer->maxValue();
        EXPECT_EQ(buffer->minValue(), 0);
    }
}

// A shot released on the camera body during live view, which the computer did not ask for:
// once its image is in, the screen controls and the camera controls are enabled again, as they
// were before it.
TEST_F(BarsOverTheRoad, AShotFromTheCameraBodyInLiveViewLeavesTheControlsEnabled) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.68.4"));
    ASSERT_TRUE(until([&] { return simInt(kPriority) == 1 && screen().btnChangeLiveview()->isEnabled(); }));
    ASSERT_TRUE(until([&] { return lvc->GetImageSize() != -1; })) << "the poll did not read the image size";
    ASSERT_NO_FATAL_FAILURE(shortcut(screen(), 29));
    ASSERT_TRUE(until([&] {
        return lvc->IsLiveViewActive() && screen().btnChangeLiveview()->state() == 1 && lvc->m_nFrameLength.load() > 0;
    })) << "live view did not start";
    EXPECT_TRUE(until([&] { return !CShortcutKeyManager::GetInstance().IsBusy(); }));
    CameraControlsView& controls = *host->half().cameraControlsView();
    struct Named {
        const char* name;
        kvui::Control* control;
    };
    const Named watched[] = {{"rotation", screen().btnRotate()},       {"zoom slider", screen().zoomSlider()},
                             {"zoom-in tool", screen().btnZoomIn()},   {"hand tool", screen().btnHandTool()},
                             {"live", screen().btnChangeLiveview()},   {"preview", screen().btnChangePreview()},
                             {"focus step", controls.btnMFMove(0)},    {"AE lock", controls.btnAEL()},
                             {"release", controls.btnRelease()}};
    auto disabled = [&] {
        std::string off;
        for (const Named& n : watched)
            if (!n.control->isEnabled()) off += std::string(off.empty() ? "" : ", ") + n.name;
        return off;
    };
    ASSERT_TRUE(until([&] { return disabled().empty(); }, 30s)) << "before the shot: " << disabled();

    const size_t added = road->framesNamed("objectWasAdded");
    ASSERT_TRUE(control(R"({"op": "button"})"));
    ASSERT_TRUE(until([&] { return road->framesNamed("objectWasAdded") > added; })) << "the shot was not announced";
    // The session reads the buffer again once the image is off the camera; the live frames
    // queued meanwhile are no shots waiting.
    int64_t waiting = -1, free = -1;
    EXPECT_TRUE(until([&] {
        camera->GetBufferCapacity(&waiting, &free);
        return waiting == 0;
    })) << waiting << " shots waiting";
    EXPECT_TRUE(until([&] { return disabled().empty(); }, 20s)) << "after the shot, still off: " << disabled();
    EXPECT_TRUE(lvc->IsLiveViewActive());
}

// What the live picture on the panel magnifies, as a factor of the picture at fit: the
// simulator's upright mark, a bar 1/50 of the picture wide about its middle, measured on the
// window's pixels as the widest near-white run across the picture's middle column (the median
// over the rows it covers, so that the mark's wider cap counts for little). 0 when there is
// no picture or no mark.
double shownMagnification(kvui::Window& window, Liveview* panel, double fitWidth) {
    window.displayIfNeeded();
    const QImage shot = window.hostWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    LiveviewImageView* view = panel->liveImageView();
    const kvui::Rect r = view->convertRectToView(view->imageRectInImageView(), nullptr);
    if (r.size.width < 10 || fitWidth < 10) return 0;
    const int h = window.hostWidget()->height(), mid = int(r.midX());
    auto white = [&](int x, int y) {
        const QRgb p = shot.pixel(x, y);
        return qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) > 180;
    };
    std::vector<int> runs;
    for (int y = std::max(0, int(h - r.maxY()) + 2); y < std::min(shot.height(), int(h - r.minY()) - 2); ++y) {
        if (mid < 1 || mid >= shot.width() - 1 || !white(mid, y)) continue;
        int from = mid, to = mid;
        while (from > int(r.minX()) && white(from - 1, y)) --from;
        while (to + 1 < int(r.maxX()) && white(to + 1, y)) ++to;
        runs.push_back(to - from + 1);
    }
    if (runs.empty()) return 0;
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2] / (0.02 * fitWidth);
}

// The zoom's label and the picture agree: at three window widths, each step of the crop
// mode's zoom (130 scaled here, 200 and 330 the camera's through zooms 7 and 8) shows the
// picture magnified as its label "x 1.3", "x 2.0", "x 3.3" says, measured on the window.
TEST_F(BarsOverTheRoad, ZoomedPictureShowsTheMagnificationOfItsLabel) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.68.5"));
    ASSERT_TRUE(until([&] { return simInt(kPriority) == 1 && screen().btnChangeLiveview()->isEnabled(); }));
    ASSERT_TRUE(until([&] { return camera->IsCropModeOn(); })) << "the poll did not read the crop mode";
    ASSERT_TRUE(until([&] { return lvc->GetImageSize() != -1; })) << "the poll did not read the image size";
    ASSERT_NO_FATAL_FAILURE(shortcut(screen(), 29));
    ASSERT_TRUE(until([&] { return lvc->IsLiveViewActive() && lvc->m_nFrameLength.load() > 0 && !busy(); }))
        << "live view did not start";
    ASSERT_TRUE(until([&] { return camera->IsCropModeOn() && lvc->GetZoomValue(4) == 330; }));
    screen().updateZoomSlider();
    kvui::Window& window = host->window();
    Liveview* panel = host->half().liveView();
    struct Step {
        int32_t percent;
        int64_t through;
    };
    const Step steps[] = {{130, 1}, {200, 7}, {330, 8}};
    for (double width : {1240.0, 1051.0, 900.0}) {
        SCOPED_TRACE("window " + std::to_string(int(width)));
        host->resize({width, kHeight});
        ASSERT_NO_FATAL_FAILURE(shortcut(screen(), 27));
        ASSERT_TRUE(until([&] {
            return screen().scaleFactor()->stringValue() == "x 1.0" && !busy() && lvc->IsLiveViewActive() &&
                   simInt(kZoom) == 1;
        })) << screen().scaleFactor()->stringValue();
        const size_t fitMark = framesMade();
        ASSERT_TRUE(until([&] { return takenFrameWith(fitMark, " zoom 1 "); }));
        pumpFor(300ms);
        const double fitWidth = panel->liveImageView()->imageRectInImageView().size.width;
        double shown = 0;
        EXPECT_TRUE(until([&] { return std::abs((shown = shownMagnification(window, panel, fitWidth)) - 1.0) < 0.15; },
                          20s))
            << "at fit the picture shows x " << shown;
        for (const Step& step : steps) {
            char label[32];
            std::snprintf(label, sizeof label, "x %.1f", step.percent / 100.0);
            SCOPED_TRACE(label);
            const size_t frameMark = framesMade();
            ASSERT_NO_FATAL_FAILURE(shortcut(screen(), 11));
            ASSERT_TRUE(until([&] {
                return screen().scaleFactor()->stringValue() == label && lvc->m_nZoom.load() == step.percent &&
                       !busy() && lvc->IsLiveViewActive() && simInt(kZoom) == step.through;
            })) << screen().scaleFactor()->stringValue() << ", the camera's zoom " << simInt(kZoom) << ", the view's "
                << lvc->m_nZoom.load() << (busy() ? ", busy" : "") << (lvc->IsLiveViewActive() ? "" : ", live view off");
            const std::string zoomText = " zoom " + std::to_string(step.through) + " ";
            ASSERT_TRUE(until([&] { return takenFrameWith(frameMark, zoomText); }));
            const double want = step.percent / 100.0;
            EXPECT_TRUE(until([&] { return std::abs((shown = shownMagnification(window, panel, fitWidth)) - want) < 0.12 * want; },
                              20s))
                << "the label says " << label << ", the picture shows x " << shown;
            std::printf("window %d: the label %s, the picture x %.2f\n", int(width), label, shown);
        }
    }
}

// A shot at the camera's full size (6000 x 4000, past what a plain decode allows) shows on the
// panel while live view is off: decoded at the size the panel needs, its proportions kept, and
// as the camera's picture (its pixels those of the camera's JPEG scaled alike).
TEST_F(BarsOverTheRoad, AFullSizeShotShowsOnThePanelAtTheSizeItNeeds) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.68.6"));
    ASSERT_TRUE(until([&] { return simInt(kPriority) == 1 && screen().btnChangeLiveview()->isEnabled(); }));
    ASSERT_TRUE(until([&] { return lvc->GetImageSize() != -1; })) << "the poll did not read the image size";
    camsim::Behaviour b = sim.dev.behaviour();
    b.imageWidth = 6000;
    b.imageHeight = 4000;
    sim.dev.setBehaviour(b);
    Liveview* panel = host->half().liveView();
    LiveviewImageView* view = panel->liveImageView();
    const kvui::Size initial = kvui::Image::imageNamed("InitliveViewImage").size();
    const size_t added = road->framesNamed("objectWasAdded");
    ASSERT_TRUE(control(R"({"op": "button"})"));
    ASSERT_TRUE(until([&] { return road->framesNamed("objectWasAdded") > added; })) << "no image announced";
    // The camera's JPEG as the controller keeps it.
    uint64_t size = 0;
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(until([&] {
        uint8_t* copy = lvc->CopyReceivedImage(&size, true);
        if (!copy) return false;
        jpeg.assign(copy, copy + size);
        KVTLiveviewController::FreeImageCopy(copy);
        return !lvc->IsReceivedImagePreview();
    })) << "the full image never reached the live view";
    QByteArray bytes(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    ASSERT_EQ(reader.size(), QSize(6000, 4000));
    const kvui::Size bound = panel->capturedDecodeBound();
    EXPECT_TRUE(until([&] {
        const kvui::Image shown = view->image();
        return !shown.isNull() && shown.size() != initial && shown.pixelsWide() > 320 && !panel->targetImage().isNull();
    })) << "the panel shows " << view->image().pixelsWide() << " x " << view->image().pixelsHigh();
    const kvui::Image shown = view->image();
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.pixelsWide(), bound.width);
    EXPECT_LE(shown.pixelsHigh(), bound.height);
    EXPECT_NEAR(double(shown.pixelsWide()) / shown.pixelsHigh(), 1.5, 0.01);
    EXPECT_TRUE(shown.pixelsWide() == int(bound.width) || shown.pixelsHigh() == int(bound.height))
        << "decoded at " << shown.pixelsWide() << " x " << shown.pixelsHigh() << " for " << bound.width << " x "
        << bound.height;
    // The camera's picture: its JPEG scaled to the same size, compared at a few points clear of
    // its 16-pixel checks' edges.
    reader.setScaledSize(QSize(shown.pixelsWide(), shown.pixelsHigh()));
    const QImage want = reader.read().convertToFormat(QImage::Format_RGBX8888);
    ASSERT_FALSE(want.isNull());
    for (double u : {0.25, 0.5, 0.75})
        for (double v : {0.25, 0.75}) {
            const int x = int(u * shown.pixelsWide()), y = int(v * shown.pixelsHigh());
            const uint8_t* got = shown.bitmapData() + size_t(y) * size_t(shown.bytesPerRow()) + 4 * size_t(x);
            const QRgb w = want.pixel(x, y);
            EXPECT_NEAR(got[0], qRed(w), 24) << x << "," << y;
            EXPECT_NEAR(got[1], qGreen(w), 24) << x << "," << y;
        }
    std::printf("the panel shows the 6000 x 4000 shot at %d x %d (the panel asks at most %.0f x %.0f)\n",
                shown.pixelsWide(), shown.pixelsHigh(), bound.width, bound.height);
}

// The camera gone while in movie mode, which disabled every control: with no camera only the
// live button stays disabled, and no controller is left disabled for the next camera.
TEST_F(BarsOverTheRoad, TheCameraGoneInMovieModeLeavesOnlyLiveDisabled) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.68.7"));
    KVTCtrlLiveViewSwitchAndZoom* c = screen().switchController();
    ASSERT_TRUE(until([&] { return screen().btnChangeLiveview()->isEnabled(); }));
    ASSERT_TRUE(control(R"({"op": "movieMode", "on": true})"));
    ASSERT_TRUE(until([&] { return c->IsDisabled() && !screen().btnChangePreview()->isEnabled(); }));
    // The camera-event pass held off until the session is closed: a pass during the closing
    // would read a failed mode, still mode, and end movie mode as if the camera had left it.
    camera->EnterCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_EVENT);
    sim.server->stop();
    const bool closed = until([&] { return !camera->IsConnected(); }, 30s);
    camera->LeaveCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_CAMERA_EVENT);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(until([&] { return !c->IsDisabled(); }, 30s)) << "the controllers stay disabled";
    pumpFor(300ms);
    EXPECT_FALSE(screen().btnChangeLiveview()->isEnabled());
    EXPECT_TRUE(screen().btnChangePreview()->isEnabled());
    EXPECT_TRUE(screen().zoomSlider()->isEnabled());
}
