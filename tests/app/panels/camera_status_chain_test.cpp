// The floating camera-status window over the whole road: the real tether service owns the
// camera object, headless in this process, over the session bundle, the dispatcher, the model
// bundle and the PTP/IP library to the simulated ZRM9A on a loopback address of its own. The
// name and the displays after the connection, a release's thumbnail and its end, the buffer
// bar after the simulator's counts, and the camera dropped.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "camsim_session.h"
#include "controls/cells.h"
#include "kvcamera/KVCamera.h"
#include "kvpanels/CameraStatus.h"
#include "kvui/animation.h"
#include "service_on_road.h"

using namespace std::chrono_literals;

namespace {

class CameraStatusOverTheRoad : public ::testing::Test {
protected:
    void start(const char* address) {
        ASSERT_EQ(sim.start(address), "");
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start(address), "");
        camera = road->camera();
    }
    void TearDown() override {
        window.reset();
        if (HasFailure() && road) {
            std::ifstream log(sim.scratch.file("kv_tether_plugin.log"));
            std::cerr << "service log:\n" << log.rdbuf();
        }
        road.reset();
        SetModulePath("");
    }
    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) { return road->pumpUntil(check, bound); }
    ::testing::AssertionResult control(const std::string& request) {
        const std::string reply = sim.control->handle(request);
        if (reply.find("\"ok\":true") != std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << request << ": " << reply;
    }
    // One value as the camera object reports it now, read off the main thread.
    std::optional<int64_t> value(const char* name) {
        std::optional<int64_t> v;
        road->offMain([&] {
            DevicePropMap request;
            request[name].SetEmpty();
            camera->GetDeviceProp(request, true);
            const DevicePropValue& got = request[name];
            if (got.m_Status == 0 && got.GetType() == DEVICEPROP_TYPE_LONG) v = got.GetLong();
        });
        return v;
    }
    std::string text(kvui::TextField* f) const { return f->stringValue(); }

    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    CKVCamera* camera = nullptr;
    std::unique_ptr<Zelvio_CameraStatus> window;
};

}  // namespace

TEST_F(CameraStatusOverTheRoad, NameDisplaysThumbnailBufferAndDrop) {
    ASSERT_NO_FATAL_FAILURE(start("127.0.86.1"));
    window = std::make_unique<Zelvio_CameraStatus>(camera, nullptr);
    window->windowDidLoad();
    Zelvio_CameraStatus& w = *window;
    ASSERT_TRUE(until([&] { return text(w.txtModelName()) == "KORVALUX ZRM9A"; })) << text(w.txtModelName());
    // The simulator's f-number 560, sensitivity 100, no compensation.
    ASSERT_TRUE(until([&] { return text(w.txtF()) == "5.6"; })) << text(w.txtF());
    EXPECT_EQ(text(w.txtISO()), "100");
    EXPECT_EQ(text(w.txtCompValI()), "0");
    EXPECT_FALSE(w.txtCompValI()->isHidden());
    const std::optional<int64_t> speed = value("ShutterSpeed");
    ASSERT_TRUE(speed.has_value());
    EXPECT_EQ(text(w.txtSS()), Zelvio_CameraStatus::shutterSpeedText(speed));
    EXPECT_NE(text(w.txtSS()), "");
    const std::optional<int64_t> mode = value("WBMode");
    ASSERT_TRUE(mode.has_value());
    const kvui::Image icon = w.imgWB()->image();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.qimage(), w.getWBImage(*mode).qimage()) << "mode " << *mode;
    EXPECT_NE(icon.qimage(), kvui::Image::imageNamed("WB_BLANK.png").qimage());
    std::printf("the window shows %s: %s, F%s, ISO %s, compensation %s, white balance %lld\n", text(w.txtModelName()).c_str(),
                text(w.txtSS()).c_str(), text(w.txtF()).c_str(), text(w.txtISO()).c_str(), text(w.txtCompValI()).c_str(),
                static_cast<long long>(*mode));

    // A release by the camera's button with a new free count: the thumbnail, then the bar.
    tethrix::controls::CustomProgressIndicator* bar = w.progressBufferStatus();
    for (int64_t free : {7, 13}) {
        SCOPED_TRACE("free " + std::to_string(free));
        ASSERT_TRUE(control(R"({"op": "set", "code": "0xD20E", "value": )" + std::to_string(free) + "}"));
        const double before = w.lastDate();
        ASSERT_TRUE(control(R"({"op": "button"})"));
        ASSERT_TRUE(until([&] { return w.lastDate() > before && !w.imgCaptured()->image().isNull(); }))
            << "no thumbnail of the shot";
        EXPECT_GT(w.imgCaptured()->image().pixelsWide(), 16);
        int64_t shot = -1, capacity = -1;
        EXPECT_TRUE(until([&] {
            camera->GetBufferCapacity(&shot, &capacity);
            return capacity == free && bar->maxValue() == double(free) && bar->doubleValue() == double(shot);
        })) << "the session reports " << shot << " of " << capacity << ", the bar shows " << bar->doubleValue() << " of "
            << bar->maxValue();
        // The thumbnail goes 2.5 s of the kit's clock after the image, never before.
        ASSERT_TRUE(until([&] { return w.imgCaptured()->image().isNull(); }, 20s)) << "the thumbnail stayed";
        EXPECT_GE(kvui::Clock::main().now() - w.lastDate(), Zelvio_CameraStatus::kThumbnailSeconds);
    }

    // The camera gone.
    sim.server->stop();
    EXPECT_TRUE(until([&] { return text(w.txtModelName()) == "NO"; })) << text(w.txtModelName());
    EXPECT_TRUE(w.imgCaptured()->image().isNull());
}
