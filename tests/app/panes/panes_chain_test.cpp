// The image information, shooting settings, time-lapse and assist tool panes over the whole
// road, nothing faked: the real tether service as the camera object's owner, headless in this process, the
// session bundle, the dispatcher, the model bundle and the PTP/IP library to the simulated ZRM9A
// on a loopback address of its own. The list is built as the main window builds it, its panes
// opened, and the camera's events reach it on the window's queues; the camera operation half's
// names are polled too, as the window polls them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bracketing_setup.h"
#include "camsim/codec.h"
#include "camsim_session.h"
#include "field_input.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/PropertyRegister.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvliveview/OverlayFile.h"
#include "kvliveviewui/Liveview.h"
#include "kvpanes/SettingListValueAssistTool.h"
#include "kvpanes/SettingListValueImageInfomation.h"
#include "kvmodel/KVCameraDependent.h"
#include "kvpanes/SettingListValueImageQualitySettings.h"
#include "kvpanes/SettingListValueSequentialShooting.h"
#include "kvpanes/SettingListViewFocusSetting.h"
#include "kvplatform/dispatch.h"
#include "kvpanes/SettingListValueSetUp.h"
#include "kvpanes/SettingListValueShootingSettings.h"
#include "kvpanes/SettingListValueTimeLapse.h"
#include "kvpanes/SettingPaneLook.h"
#include "list_host.h"
#include "series_pane.h"
#include "service_on_road.h"
#include "sim_traffic.h"

namespace {

using namespace std::chrono_literals;
using Item = kvui::OutlineView::Item;
namespace sl = settinglist;

constexpr const char* kAddress = "127.0.71.1";
constexpr uint16_t kCopyright1 = 0xD215, kCopyright2 = 0xD216, kComment = 0xD100, kMetering = 0x500B, kCrop = 0xD16F;
constexpr int32_t kInfo = 271, kShooting = 274, kSequential = 276, kQuality = 272, kFocus = 273;
constexpr uint16_t kImageQuality = 0xD018, kDynamicRange = 0xD007, kMonochromeWC = 0xD104, kMonochromeMG = 0xD031;

bool greyed(kvui::TextField* f) {
    const QColor c = f->nativeWidget()->palette().color(QPalette::Active, QPalette::Text);
    const kvui::Color d = settingpane::kDisabledText;
    return c.red() == d.r && c.green() == d.g && c.blue() == d.b;
}
int64_t selectedTag(kvui::PopUpButton* p) { return p->selectedItem() ? p->selectedItem()->tag() : INT64_MIN; }

// The times (ns) of the computer's releases that made a picture: InitiateCapture after the
// capture function was set to a shot.
std::vector<uint64_t> releaseTimes(const camsim::Device& dev) {
    std::vector<uint64_t> times;
    int64_t function = 0;
    bool writingFunction = false;
    for (const camsim::RecordEntry& e : dev.recording()) {
        camsim::Container c;
        if (!e.fromComputer || e.channel != "ptpip" ||
            camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None)
            continue;
        if (c.type == camsim::kCommand) {
            writingFunction = c.code == 0x1016 && !c.params.empty() && c.params[0] == 0xD208;
            if (c.code == 0x100E && (function == 0x300 || function == 0x304)) times.push_back(e.nanos);
        } else if (c.type == camsim::kData && writingFunction && c.data.size() >= 2) {
            function = int64_t(c.data[0]) | int64_t(c.data[1]) << 8;
        }
    }
    return times;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The property writes the computer sent, in order: code and the value's first bytes.
std::vector<std::pair<uint16_t, int64_t>> propertyWrites(const camsim::Device& dev) {
    std::vector<std::pair<uint16_t, int64_t>> out;
    int64_t code = -1;
    for (const camsim::Container& c : simtraffic::fromComputer(dev)) {
        if (c.type == camsim::kCommand) {
            code = c.code == simtraffic::kSetPropValue && !c.params.empty() ? int64_t(c.params[0]) : -1;
        } else if (c.type == camsim::kData && code >= 0) {
            int64_t v = 0;
            for (size_t i = 0; i < std::min<size_t>(c.data.size(), 4); ++i) v |= int64_t(c.data[i]) << (8 * i);
            out.emplace_back(uint16_t(code), v);
            code = -1;
        }
    }
    return out;
}

void click(kvui::Button* b) {
    b->setState(b->state() == 1 ? 0 : 1);
    b->sendAction();
}

class PanesOverTheRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sim.start(kAddress), "");
        // The simulator's texts before the camera is found.
        ASSERT_TRUE(sim.dev.setPropertyText(kCopyright1, "Ann Author", false));
        ASSERT_TRUE(sim.dev.setPropertyText(kCopyright2, "Studio One", false));
        ASSERT_TRUE(sim.dev.setPropertyText(kComment, "first comment", false));
        InitLogFile(sim.scratch.file("kv_tether_plugin.log").c_str());
        settings = sim.scratch.file("settings");
        ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
        PropertyRegister::SetFolderSource([this](std::string& folder, std::string& older) {
            folder = settings;
            older.clear();
            return true;
        });
        if (withLiveView()) {
            // Made and registered before the service and the list's controllers, as the
            // program does.
            lvc = new KVTLiveviewController();
            KVTLiveviewController::Register(lvc);
        }
        road = std::make_unique<ServiceOnRoad>();
        ASSERT_EQ(road->start(kAddress), "");
        camera = road->camera();
        ASSERT_TRUE(until([&] { return road->framesNamed("deviceAdded") > 0; })) << "the camera was not announced";
        cameraControls = KVTCtrlCamera::GetInstance();
        cameraControls->SetShowCtrl(true);
        host = std::make_unique<ListHost>(camera);
        host->otherHalf = cameraControls;
        host->build(1400);
        list = host->list.get();
        outline = list->settingLisDetailtView();
        host->relay();
        host->start();
        ASSERT_TRUE(until([&] { return host->reloadAsked() && list->settingContainer()->GetVisibleControllerCount() == 9; }))
            << "the camera's sections did not come";
    }
    virtual bool withLiveView() const { return false; }
    void TearDown() override {
        timeLapseWindow.reset();
        if (lvc && lvc->IsLiveViewActive()) road->offMain([&] { lvc->StopLiveView(false, false, true, 0); });
        host.reset();
        if (lvc) KVTLiveviewController::Register(nullptr);
        if (cameraControls) cameraControls->Release();
        if (HasFailure() && road) {
            std::ifstream log(sim.scratch.file("kv_tether_plugin.log"));
            std::cerr << "service log:\n" << log.rdbuf();
        }
        road.reset();
        if (lvc) lvc->Release();
        PropertyRegister::SetFolderSource(nullptr);
        SetModulePath("");
    }

    // Waits (a bound against a hang only) while the main thread reads the host's frames.
    bool until(const std::function<bool()>& check, std::chrono::seconds bound = 60s) { return road->pumpUntil(check, bound); }
    // A section opened and its pane.
    template <class P>
    P* openPane(int32_t id) {
        P* pane = nullptr;
        until([&] {
            // The list may still be rebuilding its rows when first asked, and the header is not
            // there to open yet: ask again until it is open.
            if (!outline->isItemExpanded(sl::kHeader + Item(id))) list->expandCollapseItem(sl::kHeader + Item(id));
            const int row = outline->rowForItem(sl::kPane + Item(id));
            pane = row < 0 ? nullptr : dynamic_cast<P*>(outline->viewAtColumnRowMakeIfNecessary(0, row, true));
            return pane != nullptr;
        });
        return pane;
    }
    std::string simText(uint16_t code) {
        auto p = sim.dev.property(code);
        return p ? p->curText : "<none>";
    }
    int64_t simInt(uint16_t code) {
        auto p = sim.dev.property(code);
        return p ? p->curInt : INT64_MIN;
    }
    std::string control(const std::string& request) { return sim.control->handle(request); }

    CamsimSession sim;
    std::unique_ptr<ServiceOnRoad> road;
    CKVCamera* camera = nullptr;
    KVTCtrlCamera* cameraControls = nullptr;
    std::unique_ptr<ListHost> host;
    SettingListViewController* list = nullptr;
    SettingListOutlineView* outline = nullptr;
    std::unique_ptr<kvui::Window> timeLapseWindow;
    std::string settings;
    KVTLiveviewController* lvc = nullptr;
};

// The same with the live view's controller, for the picks on the live image.
class PanesOverTheRoadLive : public PanesOverTheRoad {
protected:
    bool withLiveView() const override { return true; }
};

}  // namespace

// The simulator's two copyright halves and comment show; each set button writes its own text
// and leaves the other half as the camera holds it; a text changed in the camera shows after
// the next poll.
TEST_F(PanesOverTheRoad, ImageInformationShownAndSetTextByText) {
    auto* pane = openPane<SettingListValueImageInfomation>(kInfo);
    ASSERT_NE(pane, nullptr);
    auto shows = [&](const std::string& a, const std::string& b, const std::string& c) {
        return pane->txtCopyright1()->stringValue() == a && pane->txtCopyright2()->stringValue() == b &&
               pane->txtComment()->stringValue() == c;
    };
    ASSERT_TRUE(until([&] { return shows("Ann Author", "Studio One", "first comment"); }))
        << pane->txtCopyright1()->stringValue() << "|" << pane->txtCopyright2()->stringValue();
    ASSERT_TRUE(until([&] { return pane->btnCopyright1()->isEnabled(); }));

    fieldinput::replace(pane->txtCopyright1(), "Bea Brown \xC2\xA9 2026");
    EXPECT_EQ(pane->txtCopyright1()->stringValue(), "Bea Brown  2026");
    pane->btnCopyright1()->performClick();
    ASSERT_TRUE(until([&] { return simText(kCopyright1) == "Bea Brown  2026"; })) << simText(kCopyright1);
    EXPECT_EQ(simText(kCopyright2), "Studio One");
    ASSERT_TRUE(until([&] { return !pane->pendingText(0) && pane->btnComment()->isEnabled(); }));

    fieldinput::replace(pane->txtComment(), "second comment");
    pane->btnComment()->performClick();
    ASSERT_TRUE(until([&] { return simText(kComment) == "second comment"; })) << simText(kComment);
    EXPECT_EQ(simText(kCopyright1), "Bea Brown  2026");
    EXPECT_EQ(simText(kCopyright2), "Studio One");
    ASSERT_TRUE(until([&] { return !pane->pendingText(2); }));

    // The camera's own change, through the simulator's control channel.
    EXPECT_NE(control(R"({"op": "set", "code": "0xD100", "text": "from the camera"})").find("\"ok\":true"), std::string::npos);
    EXPECT_TRUE(until([&] { return shows("Bea Brown  2026", "Studio One", "from the camera"); }))
        << pane->txtComment()->stringValue();
    ASSERT_TRUE(host->drain());
}

// The simulator's settings show; metering and crop picked in their opened menus reach the
// simulator and show after the next refresh; a change in the camera shows after the next poll.
// No model sets the drive-mode capability: that pop-up and its label stay off. In movie mode
// both panes are off.
TEST_F(PanesOverTheRoad, ShootingSettingsShownAndPickedAndMovieModeDisablesBothPanes) {
    auto* pane = openPane<SettingListValueShootingSettings>(kShooting);
    ASSERT_NE(pane, nullptr);
    kvui::PopUpButton* metering = pane->popBtnMeteringMode();
    kvui::PopUpButton* crop = pane->popBtnCropMode();
    ASSERT_TRUE(until([&] { return selectedTag(metering) == simInt(kMetering) && metering->isEnabled(); }))
        << selectedTag(metering) << " against " << simInt(kMetering);
    ASSERT_TRUE(until([&] { return selectedTag(crop) == simInt(kCrop); })) << selectedTag(crop) << " against " << simInt(kCrop);
    EXPECT_FALSE(pane->popBtnDriveMode()->isEnabled());
    EXPECT_TRUE(greyed(pane->lblDriveMode()));
    EXPECT_FALSE(greyed(pane->lblMeteringMode()));
    EXPECT_EQ(pane->popBtnShutterType()->numberOfItems(), 0);

    struct Row {
        const char* what;
        kvui::PopUpButton* popup;
        uint16_t code;
    };
    const Row rows[] = {{"metering", metering, kMetering}, {"crop", crop, kCrop}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        pane->menuWillOpen(r.popup->menu());
        ASSERT_GE(r.popup->numberOfItems(), 2);
        const int64_t before = simInt(r.code);
        int64_t pick = INT64_MIN;
        for (kvui::MenuItem* i : r.popup->menu()->itemArray())
            if (i->tag() != before) {
                pick = i->tag();
                break;
            }
        ASSERT_TRUE(r.popup->selectItemWithTag(pick));
        r.popup->sendAction();
        ASSERT_TRUE(until([&] { return simInt(r.code) == pick; })) << simInt(r.code) << " for " << pick;
        // Shown again from the camera after the next refresh, back where the pick put it.
        r.popup->selectItemWithTag(before);
        ASSERT_TRUE(until([&] { return selectedTag(r.popup) == pick; }));
    }

    // The camera's own change.
    const int64_t other = simInt(kMetering) == 1 ? 3 : 1;
    EXPECT_NE(control(R"({"op": "set", "code": "0x500B", "value": )" + std::to_string(other) + "}").find("\"ok\":true"),
              std::string::npos);
    EXPECT_TRUE(until([&] { return selectedTag(metering) == other; })) << selectedTag(metering);

    // The mode dial at movie, with the image information open too: both panes off, labels
    // greyed; back at stills, both on again.
    SettingListValueShootingSettings* shooting = pane;
    auto* info = openPane<SettingListValueImageInfomation>(kInfo);
    ASSERT_NE(info, nullptr);
    auto infoOn = [&] { return info->txtCopyright1()->isEnabled() && info->btnComment()->isEnabled(); };
    // The simulated camera offers no stabiliser setting: that pop-up stays empty and off.
    auto shootingOn = [&] { return shooting->popBtnMeteringMode()->isEnabled() && shooting->popBtnCropMode()->isEnabled(); };
    ASSERT_TRUE(until([&] { return infoOn() && shootingOn(); }));

    EXPECT_NE(control(R"({"op": "movieMode", "on": true})").find("\"ok\":true"), std::string::npos);
    ASSERT_TRUE(until([&] { return camera->IsMovieMode() && !infoOn() && !shootingOn(); })) << "the panes stayed on";
    for (kvui::TextField* f : {info->txtCopyright1(), info->txtCopyright2(), info->txtComment()}) EXPECT_FALSE(f->isEnabled());
    for (kvui::Button* b : {info->btnCopyright1(), info->btnCopyright2(), info->btnComment()}) EXPECT_FALSE(b->isEnabled());
    for (kvui::TextField* l : {info->lblCopyright1(), info->lblCopyright2(), info->lblCommemnt()}) EXPECT_TRUE(greyed(l));
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(shooting->popUp(i)->isEnabled()) << i;
        EXPECT_TRUE(greyed(shooting->label(i))) << i;
    }
    // Nothing can be written meanwhile.
    const std::string comment = simText(kComment);
    info->btnComment()->performClick();

    EXPECT_NE(control(R"({"op": "movieMode", "on": false})").find("\"ok\":true"), std::string::npos);
    ASSERT_TRUE(until([&] { return !camera->IsMovieMode() && infoOn() && shootingOn(); })) << "the panes stayed off";
    EXPECT_EQ(simText(kComment), comment);
    ASSERT_TRUE(host->drain());
}

// The time-lapse pane bound to the sequential-shooting section's own time lapse: 0:00:02 and 2
// typed, the series switched on and the release pressed: two pictures about 2 s apart.
TEST_F(PanesOverTheRoad, TimeLapseOfTwoReleasesTwoSecondsApart) {
    auto* seq = dynamic_cast<KVTCtrlSequentialShooting*>(list->settingContainer()->FindVisibleController(kSequential));
    ASSERT_NE(seq, nullptr);
    KVTCtrlTimelapse* lapse = seq->GetTimelapse();
    auto* pane = new SettingListValueTimeLapse();
    timeLapseWindow = std::make_unique<kvui::Window>(kvui::Rect({0, 0}, pane->frame().size));
    timeLapseWindow->contentView()->addSubview(pane);
    pane->initializeProperty(lapse);
    fieldinput::replace(pane->txtSec(), "2");
    fieldinput::replace(pane->txtCount(), "2");
    EXPECT_EQ(lapse->GetHour(), 0);
    EXPECT_EQ(lapse->GetMin(), 0);
    EXPECT_EQ(lapse->GetSec(), 2);
    EXPECT_EQ(lapse->GetCount(), 2);
    pane->btnTimeLapseEnable()->performClick();
    EXPECT_TRUE(lapse->IsTimeLapseEnable());

    Pane series;
    lapse->SetTimeLapseCallBack(&Pane::call, &series);
    seq->SetTimeLapseOn(true);
    ASSERT_TRUE(until([&] { return !camera->IsReleaseStatusBusy(false); })) << "the camera stayed busy";
    sim.dev.clearRecording();
    road->offMain([&] { EXPECT_EQ(cameraControls->Shoot(), 0); });
    ASSERT_TRUE(until([&] { return series.has(KVT_EVENTTYPE_INTERVAL_COMPLETE) || series.has(KVT_EVENTTYPE_INTERVAL_STOPPED); }, 120s))
        << "the series did not end";
    EXPECT_TRUE(series.has(KVT_EVENTTYPE_INTERVAL_COMPLETE));
    const std::vector<uint64_t> times = releaseTimes(sim.dev);
    ASSERT_EQ(times.size(), 2u);
    const double apart = double(times[1] - times[0]) / 1e9;
    // The typed interval, neither none nor the first texts' 10 s; how close to 2 s a loaded
    // machine keeps it is not this test's business.
    EXPECT_GT(apart, 1.5) << apart << " s apart";
    EXPECT_LT(apart, 8.0) << apart << " s apart";
    std::printf("time lapse: releases %.3f s apart\n", apart);
    lapse->ClearTimeLapseCallBack(&series);
    seq->SetTimeLapseOn(false);
    ASSERT_TRUE(until([&] { return cameraControls->IsShootModeNone(); }));
    ASSERT_TRUE(host->drain());
}

namespace {

// The list over the road with the real live-view controller registered before the list makes
// its assist-tool container, so that the container's controllers tell that live view, and the
// live-view panel bound to it in a window of its own.
class AssistToolOverTheRoad : public PanesOverTheRoad {
protected:
    void SetUp() override {
        liveview = new KVTLiveviewController();
        KVTLiveviewController::Register(liveview);
        PanesOverTheRoad::SetUp();
        if (HasFatalFailure()) return;
        liveWindow = std::make_unique<kvui::Window>(kvui::Rect(0, 0, 680, 580));
        panel = new Liveview(kvui::Rect(0, 0, 680, 580));
        liveWindow->contentView()->addSubview(panel);
        panel->initializeProperty();
    }
    void TearDown() override {
        liveWindow.reset();
        PanesOverTheRoad::TearDown();
        KVTLiveviewController::Register(nullptr);
        liveview->Release();
    }
    // The properties the computer wrote, as the simulator recorded them; the SDK's own clearing
    // of the camera's error status (0xD21C) around live frames is left out.
    std::vector<uint32_t> propertyWrites() {
        std::vector<uint32_t> n;
        for (const camsim::RecordEntry& e : sim.dev.recording()) {
            camsim::Container c;
            if (e.fromComputer && e.channel == "ptpip" &&
                camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) == camsim::DecodeError::None &&
                c.type == camsim::kCommand && c.code == 0x1016 && !c.params.empty() && c.params[0] != 0xD21C)
                n.push_back(c.params[0]);
        }
        return n;
    }
    // One file dropped on the pane's thumbnail, in the list's window.
    bool drop(SettingListValueAssistTool* pane, const std::string& file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        ThumbnailOverlayView* t = pane->thumbOverlay();
        const kvui::Rect r = t->convertRectToView(t->bounds(), nullptr);
        QWidget* w = host->window->hostWidget();
        const QPointF at(r.midX(), w->height() - r.midY());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &drop);
        return drop.isAccepted();
    }

    KVTLiveviewController* liveview = nullptr;
    std::unique_ptr<kvui::Window> liveWindow;
    Liveview* panel = nullptr;
};

constexpr int32_t kAssistTool = 513;

}  // namespace

// The pane's settings go to the live view and never to the camera; a picture dropped at
// opacity 30 is the live view's overlay picture; the save writes the three controllers'
// sections, which Python's plistlib reads, and a new list shows them.
TEST_F(AssistToolOverTheRoad, SettingsReachTheLiveViewAreSavedAndShownByANewList) {
    auto* pane = openPane<SettingListValueAssistTool>(kAssistTool);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->overlay() && pane->guideline() && pane->warning());
    ASSERT_TRUE(until([&] { return pane->chkOverlayState()->isEnabled(); }));
    int64_t status = -1;
    road->offMain([&] { status = liveview->StartLiveView(0); });
    EXPECT_EQ(status, 0) << "live view did not start";
    // Live view's own start, and the poll after it, may still write (the focus mode, the zoom)
    // once StartLiveView returned: the assist settings' writes are counted from a second
    // without any, within a bound.
    size_t writesBefore = propertyWrites().size();
    for (int quiet = 0, round = 0; quiet < 10 && round < 150; ++round) {
        road->pumpFor(100ms);
        const size_t n = propertyWrites().size();
        quiet = n == writesBefore ? quiet + 1 : 0;
        writesBefore = n;
    }

    pane->slider(SettingListValueAssistTool::kAlpha)->setDoubleValue(30);
    pane->didChangeValue(SettingListValueAssistTool::kAlpha);
    const std::string file = sim.scratch.file("overlay frame.png");
    {
        QImage q(32, 24, QImage::Format_RGBX8888);
        q.fill(qRgb(0, 200, 0));
        ASSERT_TRUE(q.save(QString::fromStdString(file), "PNG"));
    }
    ASSERT_TRUE(drop(pane, file));
    pane->chkOverlayState()->performClick();
    pane->chkGuideline()->performClick();
    pane->chkWhiteBlackWarn()->performClick();
    // The panel's overlay picture view: the picture and its opacity.
    std::string overlayCalls;
    ASSERT_TRUE(until([&] {
        overlayCalls += panel->overlayImageView()->journal.take();
        return !panel->overlayImageView()->image().isNull() && overlayCalls.find("changeAlphaVal:30;") != std::string::npos;
    })) << "the live view's overlay picture did not come: " << overlayCalls;
    EXPECT_EQ(panel->overlayImageView()->image().pixelsWide(), 32);
    {
        KVTCtrlLiveview::Ref ref = liveview->GetLink(KVTCtrlLiveview::kOverlaySetting);
        auto* o = liveview->Linked<KVTCtrlOverlaySetting>(ref);
        ASSERT_EQ(o, pane->overlay());
        EXPECT_EQ(o->m_OverlayAlphaVal.load(), 30);
        EXPECT_EQ(overlayfile::overlayFile(o->m_OverlayImagePath), file);
    }
    EXPECT_EQ(liveview->GetLink(KVTCtrlLiveview::kGuideline).get(), pane->guideline());
    EXPECT_EQ(liveview->GetLink(KVTCtrlLiveview::kWhiteBlackWarn).get(), pane->warning());
    road->pumpFor(300ms);
    const std::vector<uint32_t> writes = propertyWrites();
    std::string after;
    for (size_t i = writesBefore; i < writes.size(); ++i) after += std::to_string(writes[i]) + " ";
    EXPECT_EQ(writes.size(), writesBefore) << "an assist setting went to the camera: " << after;
    road->offMain([&] { liveview->StopLiveView(true, false, true, 0); });

    list->savePropertys();
    const std::string plist = settings + "/AppSettings.plist";
    const std::string out = sim.scratch.file("sections.txt");
    const std::string script =
        "import plistlib,sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "print(d['260']['m_OverlayAlphaVal'], d['261']['m_GuidelineOn'], d['263']['m_isWhiteBlackWarn'])\n"
        "print(d['260']['m_OverlayImagePath'])\n";
    const std::string scriptFile = sim.scratch.file("read.py");
    std::ofstream(scriptFile) << script;
    ASSERT_EQ(std::system(("python3 '" + scriptFile + "' '" + plist + "' > '" + out + "'").c_str()), 0);
    std::ifstream in(out);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "30 True True");
    EXPECT_EQ(second, overlayfile::fileURL(file));

    // A new list, as the next start makes it, restores and shows them.
    host.reset();
    host = std::make_unique<ListHost>(camera);
    host->otherHalf = cameraControls;
    host->build(1400);
    list = host->list.get();
    outline = list->settingLisDetailtView();
    host->relay();
    host->start();
    ASSERT_TRUE(until([&] { return host->reloadAsked() && list->settingContainer()->GetVisibleControllerCount() == 9; }));
    auto* again = openPane<SettingListValueAssistTool>(kAssistTool);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ratioField(SettingListValueAssistTool::kAlpha)->stringValue(), "30");
    EXPECT_EQ(again->chkGuideline()->state(), 1);
    EXPECT_EQ(again->chkWhiteBlackWarn()->state(), 1);
    EXPECT_EQ(again->chkOverlayState()->state(), 1);
    EXPECT_EQ(again->lblSelectedPath()->stringValue(), file);
    ASSERT_TRUE(host->drain());
}

// The image quality pane on the simulated camera (a model without its own lists): the camera's
// values shown; image quality and dynamic range picked reach the camera and show after the next
// refresh; with 800 current the opened menu lacks it and the closed pop-up shows it; opening the
// colour/monochrome pop-up writes the shown pair back, opens the window, and a pick in it
// reaches the camera and shows in the pop-up once the window has closed.
TEST_F(PanesOverTheRoad, ImageQualityShownPickedAndHandedOff) {
    auto* pane = openPane<SettingListValueImageQualitySettings>(kQuality);
    ASSERT_NE(pane, nullptr);
    kvui::PopUpButton* quality = pane->popBtnImageQuality();
    kvui::PopUpButton* range = pane->popBtnDynamicRange();
    ASSERT_TRUE(until([&] { return selectedTag(quality) == simInt(kImageQuality) && quality->isEnabled(); }))
        << selectedTag(quality) << " against " << simInt(kImageQuality);
    ASSERT_TRUE(until([&] { return selectedTag(range) == simInt(kDynamicRange); }));
    EXPECT_FALSE(greyed(pane->label(SettingListValueImageQualitySettings::kImageQuality)));

    struct Row {
        const char* what;
        kvui::PopUpButton* popup;
        uint16_t code;
        int64_t pick;
    };
    const Row rows[] = {{"image quality", quality, kImageQuality, 3}, {"dynamic range", range, kDynamicRange, 400}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        pane->menuWillOpen(r.popup->menu());
        ASSERT_TRUE(r.popup->selectItemWithTag(r.pick));
        r.popup->sendAction();
        pane->menuDidClose(r.popup->menu());
        ASSERT_TRUE(until([&] { return simInt(r.code) == r.pick; })) << simInt(r.code);
        r.popup->selectItemAtIndex(0);
        ASSERT_TRUE(until([&] { return selectedTag(r.popup) == r.pick; }));
    }

    // 800 current: gone from the opened menu, nothing selected; the closed pop-up shows it.
    ASSERT_TRUE(sim.dev.setPropertyInt(kDynamicRange, 800));
    ASSERT_TRUE(until([&] { return selectedTag(range) == 800; }));
    pane->menuWillOpen(range->menu());
    EXPECT_EQ(range->menu()->itemWithTag(800), nullptr);
    EXPECT_EQ(range->indexOfSelectedItem(), -1);
    pane->menuDidClose(range->menu());
    EXPECT_EQ(selectedTag(range), 800);

    // The hand-off: the shown pair written back, then a pick inside the window's run.
    ASSERT_TRUE(sim.dev.setPropertyInt(kMonochromeWC, 40));
    ASSERT_TRUE(sim.dev.setPropertyInt(kMonochromeMG, -70));
    kvui::PopUpButton* pair = pane->popBtnColorMonochrome();
    ASSERT_TRUE(until([&] { return pair->titleOfSelectedItem() == "WC:4 MG:-7"; })) << pair->titleOfSelectedItem();
    const size_t wcWrites = simtraffic::writesOf(sim.dev, kMonochromeWC).size();
    bool picked = false, closed = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // A chain still queued when the case ends stops at its next turn.
    auto alive = std::make_shared<bool>(true);
    struct Stop {
        std::shared_ptr<bool> alive;
        ~Stop() { *alive = false; }
    } stop{alive};
    // On every turn of the main queue (the modal run serves it): once the window is up, pick
    // (WC -160, MG 120); once the camera has it, close the window.
    std::function<void()> step = [&, alive] {
        if (!*alive || std::chrono::steady_clock::now() > deadline) return;
        if (ColorMonochromeWindowController* cm = pane->cmWindowController()) {
            if (!picked) {
                cm->notifyMouseClickedValueRG(-160, 120);
                picked = true;
            } else if (simInt(kMonochromeWC) == -160 && simInt(kMonochromeMG) == 120) {
                pane->closeColorMonochromeWindow();
                closed = true;
                return;
            }
        }
        kvp::mainQueue().async(step);
    };
    kvp::mainQueue().async(step);
    pane->menuWillOpen(pair->menu());
    ASSERT_TRUE(until([&] { return closed && !pane->cmWindowController(); }));
    const std::vector<int64_t> wc = simtraffic::writesOf(sim.dev, kMonochromeWC);
    ASSERT_GE(wc.size(), wcWrites + 2);
    EXPECT_EQ(int16_t(wc[wcWrites]), 40) << "the shown pair first";
    EXPECT_EQ(int16_t(wc.back()), -160);
    ASSERT_FALSE(simtraffic::writesOf(sim.dev, kMonochromeMG).empty());
    EXPECT_EQ(int16_t(simtraffic::writesOf(sim.dev, kMonochromeMG).back()), 120);
    EXPECT_TRUE(until([&] { return pair->titleOfSelectedItem() == "WC:-16 MG:12"; })) << pair->titleOfSelectedItem();
}

// With the model reading the camera's own lists: an allowed-value list the camera changes shows
// in the next opened menu; the simulator's colour pair ranges step by 1, off the window's grid,
// so opening the colour/monochrome pop-up writes the pair back and opens no window, and with
// the ranges on the grid it opens one.
TEST_F(PanesOverTheRoad, ImageQualityWithTheCamerasOwnLists) {
    auto* pane = openPane<SettingListValueImageQualitySettings>(kQuality);
    ASSERT_NE(pane, nullptr);
    kvui::PopUpButton* quality = pane->popBtnImageQuality();
    ASSERT_TRUE(until([&] { return selectedTag(quality) == simInt(kImageQuality) && quality->isEnabled(); }));
    std::shared_ptr<CKVCameraDependent> model = camera->GetCameraDependent();
    ASSERT_TRUE(model);
    model->m_Lock.EnterCriticalSection();
    model->m_Capability |= MODELCAP_CAMERA_CAP_LIST;
    model->m_Lock.LeaveCriticalSection();
    ASSERT_TRUE(camera->IsSupportCameraCapList());

    ASSERT_NE(control(R"({"op": "allowed", "code": "0xD018", "values": [1, 2, 3]})").find("\"ok\":true"), std::string::npos);
    pane->menuWillOpen(quality->menu());
    std::vector<int64_t> tags;
    for (kvui::MenuItem* i : quality->menu()->itemArray()) tags.push_back(i->tag());
    EXPECT_EQ(tags, (std::vector<int64_t>{1, 2, 3}));
    pane->menuDidClose(quality->menu());

    kvui::PopUpButton* pair = pane->popBtnColorMonochrome();
    ASSERT_TRUE(until([&] { return pair->isEnabled() && pair->numberOfItems() == 1; }));
    struct Row {
        const char* what;
        const char* ranges;  // the step of both, or none to leave them
        bool opens;
    };
    const Row rows[] = {{"off the grid", nullptr, false}, {"on the grid", "10", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.ranges)
            for (const char* code : {"0xD104", "0xD031"})
                ASSERT_NE(control(std::string(R"({"op": "allowed", "code": ")") + code +
                                  R"(", "min": -180, "max": 180, "step": )" + r.ranges + "}")
                              .find("\"ok\":true"),
                          std::string::npos);
        const size_t before = simtraffic::writesOf(sim.dev, kMonochromeWC).size();
        bool opened = false;
        auto alive = std::make_shared<bool>(true);
        struct Stop {
            std::shared_ptr<bool> alive;
            ~Stop() { *alive = false; }
        } stop{alive};
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::function<void()> step = [&, alive] {
            if (!*alive || std::chrono::steady_clock::now() > deadline) return;
            if (pane->cmWindowController()) {
                opened = true;
                pane->closeColorMonochromeWindow();
                return;
            }
            kvp::mainQueue().async(step);
        };
        kvp::mainQueue().async(step);
        pane->menuWillOpen(pair->menu());
        ASSERT_TRUE(until([&] { return simtraffic::writesOf(sim.dev, kMonochromeWC).size() > before; }))
            << "the shown pair was not written back";
        if (r.opens) {
            EXPECT_TRUE(until([&] { return opened && !pane->cmWindowController(); }));
        } else {
            // The hand-off's block reads the ranges after the write; a window would come within this.
            until([] { return false; }, 2s);
            EXPECT_FALSE(opened);
        }
        EXPECT_EQ(pane->cmWindowController(), nullptr);
    }
}

// The camera's connection dropped while the colour and monochrome window is up: the window
// closes, its run ends, the list drops the section and the pane goes; nothing reaches it
// afterwards (the sanitizer watches).
TEST_F(PanesOverTheRoad, ACameraDroppedWithTheWindowUpClosesItAndThePaneGoes) {
    auto* pane = openPane<SettingListValueImageQualitySettings>(kQuality);
    ASSERT_NE(pane, nullptr);
    kvui::PopUpButton* pair = pane->popBtnColorMonochrome();
    ASSERT_TRUE(until([&] { return pair->isEnabled() && pair->numberOfItems() == 1; }));
    const std::weak_ptr<void> life = pane->lifetimeToken();
    bool dropped = false;
    auto alive = std::make_shared<bool>(true);
    struct Stop {
        std::shared_ptr<bool> alive;
        ~Stop() { *alive = false; }
    } stop{alive};
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::function<void()> step = [&, alive] {
        if (!*alive || std::chrono::steady_clock::now() > deadline) return;
        if (!life.expired() && pane->cmWindowController()) {
            // Inside the window's run: the camera goes away for good.
            sim.responder->stop();
            sim.server->stop();
            dropped = true;
            return;
        }
        kvp::mainQueue().async(step);
    };
    kvp::mainQueue().async(step);
    pane->menuWillOpen(pair->menu());
    ASSERT_TRUE(until([&] { return dropped; })) << "the window did not open";
    ASSERT_TRUE(until([&] { return life.expired(); })) << "the pane stayed";
    EXPECT_EQ(kvui::Application::shared().modalWindow(), nullptr);
    EXPECT_LT(outline->rowForItem(sl::kPane + Item(kQuality)), 0);
    // A while longer: late events and blocks meet no pane.
    until([] { return false; }, 2s);
}

// RAW+JPEG picked in the pane reaches the camera, and the next capture brings the pair: the
// image announced with its sidecar.
TEST_F(PanesOverTheRoad, RawPlusJpegPickedInThePaneBringsThePair) {
    constexpr int64_t kQualityPair = 4;
    auto* pane = openPane<SettingListValueImageQualitySettings>(kQuality);
    ASSERT_NE(pane, nullptr);
    kvui::PopUpButton* quality = pane->popBtnImageQuality();
    ASSERT_TRUE(until([&] { return selectedTag(quality) == simInt(kImageQuality) && quality->isEnabled(); }));
    ASSERT_NE(simInt(kImageQuality), kQualityPair);
    pane->menuWillOpen(quality->menu());
    ASSERT_TRUE(quality->selectItemWithTag(kQualityPair)) << "the camera offers no RAW+JPEG";
    quality->sendAction();
    pane->menuDidClose(quality->menu());
    ASSERT_TRUE(until([&] { return simInt(kImageQuality) == kQualityPair; }));
    ASSERT_TRUE(until([&] { return selectedTag(quality) == kQualityPair; }));

    const size_t before = road->framesNamed("objectWasAdded");
    ASSERT_TRUE(road->peer->send({40, "doCapture", kvhost::Value::nil()}));
    ASSERT_TRUE(until([&] { return road->framesNamed("objectWasAdded") > before; })) << "no image announced";
    const kvhost::Message* added = nullptr;
    for (const kvhost::Message& m : road->frames)
        if (m.name == "objectWasAdded") added = &m;
    ASSERT_NE(added, nullptr);
    const kvhost::Value* sidecar = added->data.find("has_sidecar");
    ASSERT_NE(sidecar, nullptr);
    EXPECT_EQ(sidecar->number, 1) << "the capture brought no pair";
}

// Exposure bracketing of three at 1 EV set in the sequential shooting pane, then the release:
// three pictures, each released after the shutter speed of its step was written, each saved
// with the bytes the camera made.
TEST_F(PanesOverTheRoad, SequentialPaneExposureBracketingOfThreeAtOneEV) {
    ASSERT_NO_FATAL_FAILURE(setBracketingCamera(sim.dev));
    std::mutex m;
    std::vector<std::string> made;
    sim.dev.setImageObserver([&](const camsim::Object&, const std::vector<uint8_t>& b) {
        std::lock_guard<std::mutex> g(m);
        made.emplace_back(b.begin(), b.end());
    });
    auto* pane = openPane<SettingListValueSequentialShooting>(kSequential);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(until([&] { return pane->chkBtnExposureBKT()->isEnabled(); }));
    auto* seq = dynamic_cast<KVTCtrlSequentialShooting*>(pane->kvtController());
    ASSERT_NE(seq, nullptr);
    if (pane->chkBtnExposureBKT()->state() != 1) click(pane->chkBtnExposureBKT());
    ASSERT_TRUE(seq->IsExposureBKTOn());
    ASSERT_TRUE(pane->popBtnExposureBKT_BlacketingStep()->selectItemWithTag(2));
    pane->popBtnExposureBKT_BlacketingStep()->sendAction();
    ASSERT_TRUE(pane->popBtnExposureBKT_NumberOfShoots()->selectItemWithTag(3));
    pane->popBtnExposureBKT_NumberOfShoots()->sendAction();
    ASSERT_TRUE(pane->popBtnExposureBKT_ShootingOrder()->selectItemWithTag(0));
    pane->popBtnExposureBKT_ShootingOrder()->sendAction();
    EXPECT_EQ(seq->GetExposureBKTShootStep(), 2);
    EXPECT_EQ(seq->GetExposureBKTShootCnt(), 3);
    EXPECT_FALSE(seq->IsTimeLapseOn());
    ASSERT_TRUE(until([&] { return !camera->IsReleaseStatusBusy(false); })) << "the camera stayed busy";
    const int64_t shutter = simInt(simtraffic::kShutterSpeedCode);
    sim.dev.clearRecording();
    road->offMain([&] { EXPECT_EQ(cameraControls->Shoot(), 0); });
    ASSERT_TRUE(until([&] { return road->framesNamed("objectWasAdded") >= 3 && cameraControls->IsShootModeNone(); }, 180s))
        << road->framesNamed("objectWasAdded") << " announced";
    road->pumpFor(300ms);
    // The shutter speed in effect at each release: the one set, then a full step either way.
    const std::vector<std::vector<int64_t>> at = simtraffic::releasesWith(sim.dev, {simtraffic::kShutterSpeedCode}, {shutter});
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[0][0], shutter);
    EXPECT_NE(at[1][0], shutter);
    EXPECT_NE(at[2][0], shutter);
    EXPECT_NE(at[1][0], at[2][0]);
    // One shorter and one longer than the one set.
    EXPECT_LT(std::min(at[1][0], at[2][0]), shutter) << at[1][0] << " and " << at[2][0];
    EXPECT_GT(std::max(at[1][0], at[2][0]), shutter) << at[1][0] << " and " << at[2][0];
    std::vector<std::string> files;
    for (const kvhost::Message& f : road->frames)
        if (f.name == "objectWasAdded") {
            const kvhost::Value* name = f.data.find("file_name");
            files.push_back(name ? name->text : "");
        }
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(files.size(), 3u);
    ASSERT_EQ(made.size(), 3u);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_FALSE(made[i].empty());
        EXPECT_EQ(fileBytes(files[i]), made[i]);
    }
    sim.dev.setImageObserver(nullptr);
    ASSERT_TRUE(host->drain());
}

// A time lapse of three shots a second apart picked in the pane's pop-ups: the countdown shows
// while it runs and hides at its end, and the pane's interval comes back enabled.
TEST_F(PanesOverTheRoad, SequentialPaneTimeLapseFromThePopUps) {
    auto* pane = openPane<SettingListValueSequentialShooting>(kSequential);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(until([&] { return pane->radioBtnTimeLapse()->isEnabled(); }));
    auto* seq = dynamic_cast<KVTCtrlSequentialShooting*>(pane->kvtController());
    ASSERT_NE(seq, nullptr);
    if (!seq->IsTimeLapseOn()) click(pane->radioBtnTimeLapse());
    ASSERT_TRUE(seq->IsTimeLapseOn());
    const struct {
        kvui::PopUpButton* popup;
        int64_t tag;
    } picks[] = {{pane->popBtnTimeLapse_H(), 0}, {pane->popBtnTimeLapse_M(), 0}, {pane->popBtnTimeLapse_S(), 1},
                 {pane->popBtnTimeLapse_NumberOfShoots(), 3}};
    for (const auto& p : picks) {
        ASSERT_TRUE(p.popup->isEnabled());
        ASSERT_TRUE(p.popup->selectItemWithTag(p.tag)) << p.tag;
        p.popup->sendAction();
    }
    KVTCtrlTimelapse* lapse = seq->GetTimelapse();
    EXPECT_EQ(lapse->GetSec(), 1);
    EXPECT_EQ(lapse->GetCount(), 3);
    ASSERT_TRUE(until([&] { return !camera->IsReleaseStatusBusy(false); })) << "the camera stayed busy";
    sim.dev.clearRecording();
    road->offMain([&] { EXPECT_EQ(cameraControls->Shoot(), 0); });
    bool shown = false;
    ASSERT_TRUE(until([&] {
        shown |= !pane->lblTimeLapse_CountDownTime()->isHidden() && !pane->lblTimeLapse_CountDownTime()->stringValue().empty();
        return shown && pane->lblTimeLapse_CountDownTime()->isHidden() && cameraControls->IsShootModeNone() &&
               releaseTimes(sim.dev).size() >= 3;
    }, 120s)) << "shown " << shown << ", " << releaseTimes(sim.dev).size() << " releases";
    EXPECT_TRUE(pane->lblTimeLapse_CountDownNumberOfShoot()->isHidden());
    ASSERT_TRUE(until([&] { return pane->popBtnTimeLapse_H()->isEnabled() && pane->radioBtnTimeLapse()->isEnabled(); }));
    EXPECT_FALSE(greyed(pane->lblInterval()));
    EXPECT_EQ(releaseTimes(sim.dev).size(), 3u);
    seq->SetTimeLapseOn(false);
    ASSERT_TRUE(host->drain());
}

// Focus bracketing switched on in the pane: the end points set by the sliders are the
// simulator's focus range mapped onto 0 to 4096, a typed count reaches the series.
TEST_F(PanesOverTheRoad, SequentialPaneFocusBracketingEndPointsAndCount) {
    auto* pane = openPane<SettingListValueSequentialShooting>(kSequential);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(until([&] { return pane->chkBtnFocusBKT()->isEnabled(); }));
    auto* seq = dynamic_cast<KVTCtrlSequentialShooting*>(pane->kvtController());
    ASSERT_NE(seq, nullptr);
    click(pane->chkBtnFocusBKT());
    ASSERT_TRUE(until([&] { return seq->IsFocusBKTOn() && pane->sldFocusBKT_EndPoint1()->isEnabled(); }))
        << "focus bracketing did not come on";
    ASSERT_TRUE(seq->HasFocusBKTRange());
    // The simulator's lens spans 170 to 1050: sliders 1024 and 3072 are 390 and 830.
    pane->sldFocusBKT_EndPoint1()->setDoubleValue(1024);
    pane->onChgSldFocusBKTEndPoint1(pane->sldFocusBKT_EndPoint1());
    pane->sldFocusBKT_EndPoint2()->setDoubleValue(3072);
    pane->onChgSldFocusBKTEndPoint2(pane->sldFocusBKT_EndPoint2());
    EXPECT_EQ(seq->FocusSliderToPosition(0), 170);
    EXPECT_EQ(seq->FocusSliderToPosition(4096), 1050);
    EXPECT_EQ(std::make_pair(seq->GetFocusBKTStartPosition(), seq->GetFocusBKTEndPosition()), std::make_pair(380, 840));
    const int most = seq->GetFocusBKTShootCnt();
    ASSERT_GT(most, 3);
    tethrix::controls::CustomTextField* f = pane->txtFocusBKT_NumberOfShoots();
    fieldinput::focus(f, true);
    fieldinput::replace(f, "3");
    fieldinput::focus(f, false);
    EXPECT_EQ(seq->GetFocusBKTShootCnt(), 3);
    ASSERT_TRUE(until([&] { return f->stringValue() == "3"; })) << f->stringValue();
    click(pane->chkBtnFocusBKT());
    ASSERT_TRUE(until([&] { return !seq->IsFocusBKTOn(); }));
    ASSERT_TRUE(host->drain());
}

// The focus pane over the road on a camera whose model reads its own capability lists: AF-S
// from the focus-mode menu, zone AF, face and right-eye priority (face first, then eye) and a
// focus-area size reach the simulator.
TEST_F(PanesOverTheRoad, FocusPanePicksReachTheCamera) {
    std::shared_ptr<CKVCameraDependent> model = camera->GetCameraDependent();
    ASSERT_TRUE(model);
    model->m_Lock.EnterCriticalSection();
    model->m_Capability |= MODELCAP_CAMERA_CAP_LIST;
    model->m_Lock.LeaveCriticalSection();
    auto* pane = openPane<SettingListViewFocusSetting>(kFocus);
    ASSERT_NE(pane, nullptr);
    auto* fs = dynamic_cast<KVTCtrlFocusSetting*>(pane->kvtController());
    ASSERT_NE(fs, nullptr);
    ASSERT_TRUE(until([&] { return pane->popBtnAfMode()->numberOfItems() > 0 && pane->popBtnAfMode()->isEnabled(); }))
        << "the AF mode did not come";
    auto pick = [&](kvui::PopUpButton* p, int64_t tag) {
        pane->menuWillOpen(p->menu());
        EXPECT_TRUE(until([&] { return p->menu()->itemWithTag(tag) != nullptr; }, 20s)) << "no item " << tag << " in " << [&] {
            std::string t;
            for (kvui::MenuItem* i : p->menu()->itemArray()) t += std::to_string(i->tag()) + ":" + i->title() + " ";
            std::vector<long> v = fs->GetFaceEyeDetectionSettingValues();
            t += "| eye values";
            for (long x : v) t += " " + std::to_string(x);
            return t;
        }();
        ASSERT_TRUE(p->selectItemWithTag(tag));
        p->sendAction();
        pane->menuDidClose(p->menu());
        EXPECT_TRUE(until([&] { return !pane->isUpdating(); }));
    };
    // Focus mode, from AF-C, in computer priority (the pop-up's only): the open menu leaves
    // AF-C out.
    road->offMain([&] { EXPECT_EQ(camera->SetAppCameraPriorityMode(2, 5000, 0), 0); });
    ASSERT_TRUE(sim.dev.setPropertyInt(0x500A, 0x8002, true));
    ASSERT_TRUE(until([&] { return pane->popBtnFocusMode()->isEnabled() && selectedTag(pane->popBtnFocusMode()) == 0x8002; }))
        << "priority " << camera->GetAppCameraPriorityMode(0) << ", focus mode " << selectedTag(pane->popBtnFocusMode());
    pane->menuWillOpen(pane->popBtnFocusMode()->menu());
    ASSERT_TRUE(until([&] { return pane->popBtnFocusMode()->menu()->itemWithTag(0x8002) == nullptr; }));
    EXPECT_EQ(pane->popBtnFocusMode()->selectedItem(), nullptr);
    ASSERT_TRUE(pane->popBtnFocusMode()->selectItemWithTag(0x8001));
    pane->popBtnFocusMode()->sendAction();
    pane->menuDidClose(pane->popBtnFocusMode()->menu());
    EXPECT_TRUE(until([&] { return simInt(0x500A) == 0x8001; })) << simInt(0x500A);
    const int64_t before = fs->GetAFMode();
    const int64_t zone = 0x8002;
    sim.dev.clearRecording();
    pick(pane->popBtnAfMode(), zone);
    ASSERT_TRUE(until([&] { return fs->GetAFMode() == zone; })) << fs->GetAFMode() << " from " << before;
    ASSERT_TRUE(until([&] { return pane->popBtnFaceEyeDetectionSetting()->isEnabled(); }));
    sim.dev.clearRecording();
    pick(pane->popBtnFaceEyeDetectionSetting(), 0x13);
    ASSERT_TRUE(until([&] { return simInt(0xD020) == 1 && simInt(0xD024) == 3; })) << simInt(0xD020) << "/" << simInt(0xD024);
    std::vector<std::pair<uint16_t, int64_t>> faceEye;
    for (const auto& w : propertyWrites(sim.dev))
        if (w.first == 0xD020 || w.first == 0xD024) faceEye.push_back(w);
    EXPECT_EQ(faceEye, (std::vector<std::pair<uint16_t, int64_t>>{{0xD020, 1}, {0xD024, 3}}));
    // A size along the zone list.
    ASSERT_TRUE(until([&] { return pane->sldFocusSize()->maxValue() >= 2; }));
    const long second = fs->GetFocusSizeByIndex(zone, 2);
    pane->sldFocusSize()->setDoubleValue(2);
    pane->didChangeFocusSizeSlider(pane->sldFocusSize());
    ASSERT_TRUE(until([&] { return fs->GetFocusAreaSize() == second; })) << fs->GetFocusAreaSize() << " for " << second;
    ASSERT_TRUE(host->drain());
}

// Focus bracketing with the far end picked by the pane's dropper and a click on the live image:
// the live view runs for the pick, the simulator's focus position becomes the end point, the
// enable that ends the pick releases the dropper; the near end by slider and a typed count of
// three, released: three pictures, each after its focus position was written, from one end
// to the other.
TEST_F(PanesOverTheRoadLive, FocusBracketingEndPointByDropperAndLiveViewClick) {
    road->offMain([&] { EXPECT_EQ(camera->SetAppCameraPriorityMode(2, 5000, 0), 0); });
    auto* pane = openPane<SettingListValueSequentialShooting>(kSequential);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(until([&] { return pane->chkBtnFocusBKT()->isEnabled(); }));
    auto* seq = dynamic_cast<KVTCtrlSequentialShooting*>(pane->kvtController());
    ASSERT_NE(seq, nullptr);
    click(pane->chkBtnFocusBKT());
    ASSERT_TRUE(until([&] { return seq->IsFocusBKTOn() && pane->btnFocusBKT_Dropper2()->isEnabled(); }))
        << "focus bracketing did not come on";
    pane->sldFocusBKT_EndPoint1()->setDoubleValue(1024);
    pane->onChgSldFocusBKTEndPoint1(pane->sldFocusBKT_EndPoint1());
    // The lens where the far end is to be, polled for the section.
    const int position = seq->FocusSliderToPosition(3000);
    ASSERT_TRUE(sim.dev.setPropertyInt(simtraffic::kFocusPositionCode, position, true));
    ASSERT_TRUE(until([&] {
        DevicePropMap map;
        map["FocusPos"].SetEmpty();
        camera->GetDeviceProp(map, true);
        return map["FocusPos"].m_Status == 0 && map["FocusPos"].GetLong() == position;
    })) << "the focus position was not polled";

    // The focus section open too: its names polled, the live view's picture size read.
    ASSERT_NE(openPane<SettingListViewFocusSetting>(kFocus), nullptr);
    // The live view's names, as the camera operation half that holds it adds them.
    DeviceKeyMap keys;
    list->settingContainer()->GetReferenceCameraPropKeys(keys);
    cameraControls->GetReferenceCameraPropKeys(keys);
    lvc->GetReferenceCameraPropKeys(keys);
    keys.AddKeys({"ImageSize", "AFMode", "FocusArea", "NumberFocusPoint", "FocusMode", "ReleaseStatus"}, false);
    camera->SetDeviceKeyMap(keys);
    ASSERT_TRUE(until([&] {
        lvc->NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
        return lvc->GetImageSize() != -1;
    })) << "the picture size was not read";

    click(pane->btnFocusBKT_Dropper2());
    EXPECT_FALSE(pane->sldFocusBKT_EndPoint1()->isEnabled());
    ASSERT_TRUE(until([&] { return seq->IsFocusBKTEndPoint2Selecting() && lvc->IsLiveViewActive(); }))
        << "the pick did not start live view";
    EXPECT_TRUE(pane->btnFocusBKT_Dropper2()->isEnabled());
    lvc->SetValidateAFRect(0, 0, 640, 480);
    lvc->m_afAreaViewWidth = 640;
    _FOCUS_AREA p{KVTLiveviewController::kNoPoint, KVTLiveviewController::kNoPoint, KVTLiveviewController::kNoPoint};
    lvc->GetClickFocusArea(&p, false, false, 400, 300);
    road->offMain([&] {
        lvc->BeginClickOperation(3, p.lSize);
        lvc->PickFocusBKTEndPointByClick({p.lX, p.lY, p.lSize});
    });
    EXPECT_FALSE(seq->IsFocusBKTEndPointSelecting());
    EXPECT_NEAR(seq->FocusSliderToPosition(seq->GetFocusBKTEndPoint2()), position, 1) << "the simulator's focus position";
    ASSERT_TRUE(until([&] {
        return pane->btnFocusBKT_Dropper2()->state() == 0 && pane->sldFocusBKT_EndPoint1()->isEnabled() &&
               pane->sldFocusBKT_EndPoint2()->doubleValue() == seq->GetFocusBKTEndPoint2();
    })) << "the dropper stayed pressed";

    tethrix::controls::CustomTextField* f = pane->txtFocusBKT_NumberOfShoots();
    fieldinput::focus(f, true);
    fieldinput::replace(f, "3");
    fieldinput::focus(f, false);
    ASSERT_EQ(seq->GetFocusBKTShootCnt(), 3);
    const int start = seq->GetFocusBKTStartPosition(), end = seq->GetFocusBKTEndPosition();
    ASSERT_TRUE(until([&] { return !camera->IsReleaseStatusBusy(false); })) << "the camera stayed busy";
    sim.dev.clearRecording();
    road->offMain([&] { EXPECT_EQ(cameraControls->Shoot(), 0); });
    ASSERT_TRUE(until([&] { return releaseTimes(sim.dev).size() >= 3 && cameraControls->IsShootModeNone(); }, 180s))
        << releaseTimes(sim.dev).size() << " releases";
    const std::vector<std::vector<int64_t>> at =
        simtraffic::releasesWith(sim.dev, {simtraffic::kFocusPositionCode}, {int64_t(position)});
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[0][0], std::min(start, end));
    EXPECT_EQ(at[2][0], std::max(start, end));
    EXPECT_LT(at[0][0], at[1][0]);
    EXPECT_LT(at[1][0], at[2][0]);
    click(pane->chkBtnFocusBKT());
    ASSERT_TRUE(until([&] { return !seq->IsFocusBKTOn(); }));
    ASSERT_TRUE(host->drain());
}

// With live view running, the focus pane's check box shows the focus area on the live image,
// and the live view's end of area setting (1027) switches it off again.
TEST_F(PanesOverTheRoadLive, FocusAreaShownWithLiveViewAndEndedBy1027) {
    road->offMain([&] { EXPECT_EQ(camera->SetAppCameraPriorityMode(2, 5000, 0), 0); });
    auto* pane = openPane<SettingListViewFocusSetting>(kFocus);
    ASSERT_NE(pane, nullptr);
    auto* fs = dynamic_cast<KVTCtrlFocusSetting*>(pane->kvtController());
    ASSERT_NE(fs, nullptr);
    int64_t status = -1;
    road->offMain([&] { status = lvc->StartLiveView(0); });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(until([&] { return pane->chkFocusArea()->isEnabled(); }));
    std::mutex seenLock;
    std::string seen;
    struct Seen {
        std::mutex* m;
        std::string* s;
        static int64_t event(uint64_t, int64_t code, void* ctx) {
            auto* self = static_cast<Seen*>(ctx);
            std::lock_guard<std::mutex> g(*self->m);
            if (code != 3 && code != 101 && code != 100) *self->s += std::to_string(code) + " ";
            return 0;
        }
    } seenCtx{&seenLock, &seen};
    camera->AddEventCallback(uint64_t(&seenCtx), &Seen::event, &seenCtx);
    struct Unwatch {
        CKVCamera* camera;
        uint64_t key;
        ~Unwatch() { camera->RemoveEventCallback(key); }
    } unwatch{camera, uint64_t(&seenCtx)};
    click(pane->chkFocusArea());
    ASSERT_TRUE(until([&] { return fs->IsFocusAreaShown() && !pane->isChangeShowFocusArea(); }));
    // The start's disable has come, and the live view's 1026 gave the box back.
    ASSERT_TRUE(until([&] { return pane->chkFocusArea()->state() == 1 && pane->chkFocusArea()->isEnabled() && pane->isCmdProcess(); }));
    for (int i = 0; i < SettingListViewFocusSetting::kCount; ++i) EXPECT_FALSE(pane->popUp(i)->isEnabled()) << i;
    road->offMain([&] { lvc->EndFocusAreaSetting(); });
    ASSERT_TRUE(until([&] { return pane->chkFocusArea()->state() == 0 && !fs->IsFocusAreaShown(); }))
        << "the area display stayed on";
    ASSERT_TRUE(until([&] { return pane->popBtnAfMode()->isEnabled(); }, 20s))
        << "AF mode items " << pane->popBtnAfMode()->numberOfItems() << ", command " << pane->isCmdProcess() << ", writing "
        << pane->isUpdating() << ", focus mode " << fs->GetFocusMode() << ", disabled " << fs->IsDisabled() << ", busy "
        << camera->IsReleaseStatusBusy(false) << ", movie " << camera->IsMovieMode() << ", camera events " << [&] {
               std::lock_guard<std::mutex> g(seenLock);
               return seen;
           }();
    ASSERT_TRUE(host->drain());
}

// The set-up pane shows the simulator's folder and prefixes; typed prefixes go upper-cased to
// the camera through their Set buttons, and the folder menu lists the card's folders while open.
TEST_F(PanesOverTheRoad, SetUpPrefixesAndTheFolderMenu) {
    auto* pane = openPane<SettingListValueSetUp>(277);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(until([&] { return pane->txtsRGBFileName->stringValue() == "KVIM" && pane->txtAdobeRGBFileName->stringValue() == "KVA"; }))
        << pane->txtsRGBFileName->stringValue() << "|" << pane->txtAdobeRGBFileName->stringValue();
    EXPECT_TRUE(until([&] { return pane->txtFolderNumber->stringValue() == "100" && pane->txtFolderName->stringValue() == "ZRM9A"; }))
        << pane->txtFolderNumber->stringValue() << "|" << pane->txtFolderName->stringValue();

    struct Row {
        tethrix::controls::CustomTextField* field;
        kvui::Button* set;
        const char* typed;
        uint16_t code;
        const char* sent;
    } rows[] = {
        {pane->txtsRGBFileName, pane->btnSetsRGBFileName, "ab12", 0xD365, "AB12"},
        {pane->txtAdobeRGBFileName, pane->btnSetAdobeRGBFileName, "x-y9", 0xD366, "XY9"},
    };
    for (const Row& r : rows) {
        // The last write greys the pane for its while (105, then 106): keys reach the field
        // once it is on again.
        ASSERT_TRUE(until([&] { return r.field->isEnabled(); }));
        fieldinput::focus(r.field, true);
        fieldinput::replace(r.field, "");
        fieldinput::type(r.field, r.typed);
        ASSERT_EQ(r.field->stringValue(), r.sent);
        ASSERT_TRUE(r.set->isEnabled()) << r.typed;
        r.set->performClick();
        EXPECT_TRUE(until([&] { return simText(r.code) == r.sent; })) << simText(r.code);
    }

    pane->menuWillOpen(pane->popBtnFolderSelect->menu());
    ASSERT_TRUE(until([&] { return pane->isPolling() && pane->popBtnFolderSelect->numberOfItems() == 2; }));
    EXPECT_EQ(pane->popBtnFolderSelect->itemAtIndex(0)->title(), "100ZRM9A\t[9999]");
    EXPECT_TRUE(pane->popBtnFolderSelect->itemAtIndex(0)->isEnabled());
    EXPECT_FALSE(pane->popBtnFolderSelect->itemAtIndex(1)->isEnabled()) << "a folder of status 0 could be chosen";
    pane->menuDidClose(pane->popBtnFolderSelect->menu());
    EXPECT_TRUE(until([&] { return !pane->isPolling(); }));
    ASSERT_TRUE(host->drain());
}

namespace {

// A PTP text: its length in UTF-16 units with the terminator, the units, the terminator.
std::vector<uint8_t> ptpText(const std::string& s, size_t field) {
    std::vector<uint8_t> out;
    if (!s.empty()) {
        out.push_back(uint8_t(s.size() + 1));
        for (char c : s) out.insert(out.end(), {uint8_t(c), 0});
        out.insert(out.end(), {0, 0});
    } else {
        out.push_back(0);
    }
    out.resize(field, 0);
    return out;
}
void putLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
struct SimFolder {
    const char* name;
    uint32_t number, maxFrame, status;
};
// The camera's folder list (0xD181) as the control channel's hex.
std::string folderListHex(const std::vector<SimFolder>& folders, uint16_t current) {
    std::vector<uint8_t> b = {uint8_t(folders.size()), uint8_t(folders.size() >> 8), uint8_t(current),
                              uint8_t(current >> 8)};
    for (const SimFolder& f : folders) {
        const std::vector<uint8_t> name = ptpText(f.name, 13);
        b.insert(b.end(), name.begin(), name.end());
        putLE32(b, f.number);
        putLE32(b, f.maxFrame);
        putLE32(b, f.status);
    }
    std::string hex;
    char two[3];
    for (uint8_t c : b) {
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}
// The camera's current folder (0xD180): its suffix and number.
std::pair<std::string, uint32_t> simFolder(const camsim::Device& dev) {
    std::optional<camsim::Property> p = dev.property(0xD180);
    if (!p || p->raw.size() < 17) return {"<none>", 0};
    std::string name;
    const size_t units = p->raw[0];
    for (size_t i = 0; i + 1 < units && 1 + 2 * i < 13; ++i) name += char(p->raw[1 + 2 * i]);
    uint32_t number = 0;
    for (int i = 0; i < 4; ++i) number |= uint32_t(p->raw[13 + i]) << (8 * i);
    return {name, number};
}
// The times (ns) the computer asked for the card's folder list.
std::vector<uint64_t> folderListReads(const camsim::Device& dev) {
    std::vector<uint64_t> times;
    for (const camsim::RecordEntry& e : dev.recording()) {
        camsim::Container c;
        if (!e.fromComputer || e.channel != "ptpip" ||
            camsim::decodeContainer(e.bytes.data(), e.bytes.size(), c) != camsim::DecodeError::None)
            continue;
        if (c.type == camsim::kCommand && c.code == 0x1015 && !c.params.empty() && c.params[0] == 0xD181)
            times.push_back(e.nanos);
    }
    return times;
}
std::string clockText(time_t t) {
    struct tm m {};
    localtime_r(&t, &m);
    char s[32];
    std::strftime(s, sizeof s, "%Y%m%dT%H%M%S", &m);
    return s;
}

// The set-up pane's dialogs and panels answered by script for the case.
class SetUpOverTheRoad : public PanesOverTheRoad {
protected:
    void SetUp() override {
        responder = std::make_shared<kvui::ScriptedResponder>();
        kvui::setResponder(responder);
        PanesOverTheRoad::SetUp();
    }
    void TearDown() override {
        PanesOverTheRoad::TearDown();
        kvui::setResponder(nullptr);
    }
    SettingListValueSetUp* openSetUp() {
        auto* pane = openPane<SettingListValueSetUp>(277);
        if (pane) until([&] { return pane->btnDateTime->isEnabled() && pane->txtFolderNumber->stringValue() == "100"; });
        return pane;
    }
    std::shared_ptr<kvui::ScriptedResponder> responder;
};
class SetUpOverTheRoadLive : public SetUpOverTheRoad {
protected:
    bool withLiveView() const override { return true; }
};

}  // namespace

// Card 1 formatted empties the simulator's card; the clock is set to the moment taken when
// the button was pressed; a display mode picked reaches the camera.
TEST_F(SetUpOverTheRoad, CardFormattedClockSetAndDisplayModePicked) {
    camsim::Object shot;
    shot.name = "KV_0001.JPG";
    shot.data.assign(64, 7);
    sim.dev.addObject(shot, false);
    sim.dev.addObject(shot, false);
    ASSERT_EQ(sim.dev.objects().size(), 2u);
    // A display mode the application names (the simulator starts at none of them).
    ASSERT_TRUE(sim.dev.setPropertyInt(0xD359, 1, false));
    auto* pane = openSetUp();
    ASSERT_NE(pane, nullptr);

    ASSERT_TRUE(until([&] { return pane->btnMemoryFormat->isEnabled(); })) << "card 1 not ready";
    responder->answerAlert(kvui::AlertFirstButtonReturn);
    pane->btnMemoryFormat->performClick();
    EXPECT_TRUE(until([&] { return sim.dev.objects().empty(); })) << sim.dev.objects().size() << " left on the card";
    EXPECT_TRUE(until([&] { return !SettingListValueSetUp::isFormatRunning(1); }));

    if (!until([&] { return pane->btnDateTime->isEnabled(); })) {
        // What the enabling rule read, and whether a refresh alone gives the pane back.
        KVTCtrlSetUp* c = pane->controller();
        CKVCamera* camera = c ? c->GetCamera() : nullptr;
        ADD_FAILURE() << "after the format the pane stayed off: disabled " << (c && c->IsDisabled()) << ", release status "
                      << (camera ? camera->GetReleaseStatus() : -2) << ", movie " << (camera && camera->IsMovieMode());
        pane->update(KVT_EVENTTYPE_UPDATE);
        ASSERT_TRUE(until([&] { return pane->btnDateTime->isEnabled(); }, 5s)) << "not even after a refresh";
        FAIL() << "on again after a refresh";
    }
    const std::string before = simText(0x5011);
    responder->answerAlert(kvui::AlertFirstButtonReturn);
    const time_t pressed = time(nullptr);
    pane->btnDateTime->performClick();
    const time_t answered = time(nullptr);
    ASSERT_TRUE(until([&] { return simText(0x5011) != before; })) << "the clock was not set";
    const std::string set = simText(0x5011);
    bool taken = false;
    for (time_t t = pressed; t <= answered; ++t) taken |= set.rfind(clockText(t), 0) == 0;
    EXPECT_TRUE(taken) << set << " for " << clockText(pressed);

    kvui::PopUpButton* mode = pane->popBtnDispMMode;
    ASSERT_TRUE(until([&] { return mode->isEnabled() && mode->numberOfItems() == 3; })) << mode->numberOfItems();
    EXPECT_EQ(selectedTag(mode), 1);
    mode->selectItemWithTag(2);
    pane->didChangeDispMModeValue(mode);
    EXPECT_TRUE(until([&] { return simInt(0xD359) == 2; })) << simInt(0xD359);
    EXPECT_EQ(responder->pendingAnswers(), 0u);
    ASSERT_TRUE(host->drain());
}

// The backup saved is the simulator's settings block byte for byte; loaded back after the
// camera's block changed, the camera holds it again.
TEST_F(SetUpOverTheRoad, BackupSavedEqualsTheCamerasBlockAndLoadsBack) {
    std::vector<uint8_t> block(3000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t((i * 31 + 7) ^ (i >> 3));
    sim.dev.setBackup(block);
    auto* pane = openSetUp();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(until([&] { return pane->btnSaveCameraBackup->isEnabled(); }));
    const std::string saved = sim.scratch.file("camera.dat"), held = sim.scratch.file("held.dat");
    responder->answerSave(saved);
    pane->btnSaveCameraBackup->performClick();
    ASSERT_TRUE(until([&] { return fileBytes(saved).size() == block.size(); })) << "nothing saved";
    std::ofstream(held, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    EXPECT_EQ(std::system(("cmp -s '" + saved + "' '" + held + "'").c_str()), 0) << "the file is not the camera's block";

    sim.dev.setBackup(std::vector<uint8_t>(10, 1));
    ASSERT_TRUE(until([&] { return pane->btnLoadCameraBackup->isEnabled(); }));
    responder->answerOpen({saved});
    pane->btnLoadCameraBackup->performClick();
    EXPECT_TRUE(until([&] { return sim.dev.backup() == block; })) << "the camera did not get the block back";
    for (const auto& r : responder->records()) EXPECT_NE(r.kind, "alert") << r.title;
    ASSERT_TRUE(host->drain());
}

// Folders set through the control channel: a frame count of 10000 cannot be chosen; a folder
// chosen reaches the camera and the fields; a typed suffix goes upper-cased.
TEST_F(SetUpOverTheRoad, AFolderChosenAndASuffixSent) {
    auto* pane = openSetUp();
    ASSERT_NE(pane, nullptr);
    const std::string reply = control(R"({"op": "set", "code": "0xD181", "hex": ")" +
                                      folderListHex({{"ZRM9A", 100, 9999, 1}, {"KVB", 101, 12, 1},
                                                     {"BIG", 102, 10000, 1}, {"GONE", 103, 5, 0xFFFFFFFF}},
                                                    0) +
                                      "\"}");
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
    kvui::Menu* menu = pane->popBtnFolderSelect->menu();
    pane->menuWillOpen(menu);
    ASSERT_TRUE(until([&] { return pane->isPolling() && pane->popBtnFolderSelect->numberOfItems() == 4; }));
    const struct {
        const char* title;
        bool on;
    } want[] = {{"100ZRM9A\t[9999]", true}, {"101KVB\t[  12]", true}, {"102BIG\t[----]", false}, {"103GONE\t[   5]", false}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pane->popBtnFolderSelect->itemAtIndex(i)->title(), want[i].title);
        EXPECT_EQ(pane->popBtnFolderSelect->itemAtIndex(i)->isEnabled(), want[i].on) << want[i].title;
    }
    // Chosen in the open menu (no turn of the main loop between: the poll rebuilds it there).
    pane->popBtnFolderSelect->itemAtIndex(1)->performAction();
    pane->menuDidClose(menu);
    ASSERT_TRUE(until([&] { return !pane->isPolling(); }));
    EXPECT_TRUE(until([&] { return simFolder(sim.dev) == std::make_pair(std::string("KVB"), 101u); }))
        << simFolder(sim.dev).first << " " << simFolder(sim.dev).second;
    EXPECT_TRUE(until([&] { return pane->txtFolderNumber->stringValue() == "101" && pane->txtFolderName->stringValue() == "KVB"; }));

    ASSERT_TRUE(until([&] { return pane->txtFolderName->isEnabled(); }));
    fieldinput::focus(pane->txtFolderName, true);
    fieldinput::replace(pane->txtFolderName, "");
    fieldinput::type(pane->txtFolderName, "abc12");
    ASSERT_EQ(pane->txtFolderName->stringValue(), "ABC12");
    ASSERT_TRUE(pane->btnSetFolderName->isEnabled());
    pane->btnSetFolderName->performClick();
    EXPECT_TRUE(until([&] { return simFolder(sim.dev).first == "ABC12"; })) << simFolder(sim.dev).first;
    ASSERT_TRUE(host->drain());
}

// Live view runs: the folder menu stops it, asks for the list about every 200 ms while open,
// and starts it again once closed.
TEST_F(SetUpOverTheRoadLive, TheFolderMenuStopsLiveViewPollsAndResumesIt) {
    road->offMain([&] { EXPECT_EQ(camera->SetAppCameraPriorityMode(2, 5000, 0), 0); });
    auto* pane = openSetUp();
    ASSERT_NE(pane, nullptr);
    int64_t status = -1;
    road->offMain([&] { status = lvc->StartLiveView(0); });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(until([&] { return sim.dev.liveView(); }));
    sim.dev.clearRecording();
    kvui::Menu* menu = pane->popBtnFolderSelect->menu();
    pane->menuWillOpen(menu);
    ASSERT_TRUE(until([&] { return pane->isPolling() && pane->popBtnFolderSelect->numberOfItems() == 2; }));
    EXPECT_TRUE(until([&] { return !sim.dev.liveView(); })) << "live view ran on under the open menu";
    // Open for about two seconds.
    until([] { return false; }, 2s);
    EXPECT_FALSE(sim.dev.liveView());
    pane->menuDidClose(menu);
    ASSERT_TRUE(until([&] { return !pane->isPolling(); }));
    EXPECT_TRUE(until([&] { return sim.dev.liveView() && lvc->IsLiveViewActive(); })) << "live view did not come back";

    // The reads come in rounds (a count, then the list); a round starts after a pause.
    const std::vector<uint64_t> reads = folderListReads(sim.dev);
    std::vector<uint64_t> rounds;
    for (size_t i = 0; i < reads.size(); ++i)
        if (i == 0 || reads[i] - reads[i - 1] > 100'000'000ull) rounds.push_back(reads[i]);
    ASSERT_GE(rounds.size(), 5u) << reads.size() << " reads";
    std::vector<double> gaps;
    for (size_t i = 1; i < rounds.size(); ++i) gaps.push_back(double(rounds[i] - rounds[i - 1]) / 1e6);
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    std::cout << "folder list: " << reads.size() << " reads in " << rounds.size() << " rounds, gaps " << gaps.front()
              << " to " << gaps.back() << " ms, median " << median << " ms\n";
    EXPECT_GE(gaps.front(), 195.0) << "a round came before its pause";
    EXPECT_LT(median, 1000.0) << "the rounds came far slower than every 200 ms";

    // Closed and opened again at once: the first poll's end, which starts live view again,
    // and the second opening, which stops it, come one after the other; live view stays off
    // while the menu is open and comes back once it closed.
    pane->menuWillOpen(menu);
    ASSERT_TRUE(until([&] { return pane->isPolling(); }));
    ASSERT_TRUE(until([&] { return !sim.dev.liveView(); }));
    pane->menuDidClose(menu);
    pane->menuWillOpen(menu);
    ASSERT_TRUE(until([&] { return pane->isPolling(); }));
    bool ranUnderTheMenu = false;
    until([&] { return (ranUnderTheMenu = sim.dev.liveView()); }, 3s);
    EXPECT_FALSE(ranUnderTheMenu) << "live view came back under the open menu";
    pane->menuDidClose(menu);
    ASSERT_TRUE(until([&] { return !pane->isPolling(); }));
    EXPECT_TRUE(until([&] { return sim.dev.liveView() && lvc->IsLiveViewActive(); }, 20s)) << "live view did not come back";
    road->offMain([&] { lvc->StopLiveView(false, false, true, 0); });
    ASSERT_TRUE(host->drain());
}

// The camera goes away with the frame-guide window up: the window closes, its end runs, the
// pane goes with its section, and nothing touches it afterwards.
TEST_F(SetUpOverTheRoadLive, ACameraDroppedWithTheFrameGuideWindowUp) {
    auto* pane = openSetUp();
    ASSERT_NE(pane, nullptr);
    const std::weak_ptr<void> life = pane->lifetimeToken();
    bool dropped = false, wasUp = false;
    auto alive = std::make_shared<bool>(true);
    struct Stop {
        std::shared_ptr<bool> alive;
        ~Stop() { *alive = false; }
    } stop{alive};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::function<void()> step = [&, alive] {
        if (!*alive || std::chrono::steady_clock::now() > deadline) return;
        if (!life.expired() && pane->frameGuideWindow() &&
            kvui::Application::shared().modalWindow() == pane->frameGuideWindow()->window()) {
            wasUp = camera->m_bFrameGuideGridWindow.load();
            sim.responder->stop();
            sim.server->stop();
            dropped = true;
            return;
        }
        kvp::mainQueue().async(step);
    };
    kvp::mainQueue().async(step);
    pane->btnFinderGrid->performClick();
    ASSERT_TRUE(until([&] { return dropped; })) << "the window did not open";
    EXPECT_TRUE(wasUp);
    ASSERT_TRUE(until([&] { return life.expired(); })) << "the pane stayed";
    EXPECT_EQ(kvui::Application::shared().modalWindow(), nullptr);
    EXPECT_LT(outline->rowForItem(sl::kPane + Item(277)), 0);
    EXPECT_TRUE(until([&] { return !camera->m_bFrameGuideGridWindow.load(); })) << "the window's end did not run";
    // A while longer: late events and blocks meet no pane.
    until([] { return false; }, 2s);
}
