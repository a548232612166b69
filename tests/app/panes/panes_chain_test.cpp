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
#include <string>
#include <vector>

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
#include "kvpanes/SettingListValueSetUp.h"
#include "kvpanes/SettingListValueShootingSettings.h"
#include "kvpanes/SettingListValueTimeLapse.h"
#include "kvpanes/SettingPaneLook.h"
#include "list_host.h"
#include "series_pane.h"
#include "service_on_road.h"

namespace {

using namespace std::chrono_literals;
using Item = kvui::OutlineView::Item;
namespace sl = settinglist;

constexpr const char* kAddress = "127.0.71.1";
constexpr uint16_t kCopyright1 = 0xD215, kCopyright2 = 0xD216, kComment = 0xD100, kMetering = 0x500B, kCrop = 0xD16F;
constexpr int32_t kInfo = 271, kShooting = 274, kSequential = 276;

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
    void TearDown() override {
        timeLapseWindow.reset();
        host.reset();
        if (cameraControls) cameraControls->Release();
        if (HasFailure() && road) {
            std::ifstream log(sim.scratch.file("kv_tether_plugin.log"));
            std::cerr << "service log:\n" << log.rdbuf();
        }
        road.reset();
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
    const size_t writesBefore = propertyWrites().size();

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
