// The window's event entry: which code reaches the container's children, which the screen
// controls' controller alone and which nobody, and on which thread; live frames through the
// half's own queue; the card panel's move after a camera change; the window's stop.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "kvcamera/KVEventCodes.h"
#include "kvcontrollers/KVTEventCodes.h"
#include "panel_host.h"
#include "panels_fixture.h"

using kvui::Rect;
using kvui::Size;
using namespace panelstest;

namespace {

constexpr double kHeight = 740;

// Blocks the thread that calls wait() until open() (or the bound) comes.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> l(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait_for(l, std::chrono::seconds(20), [&] { return open_; });
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::seconds(20), [&] { return entered_; });
    }
    void open() {
        std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false, open_ = false;
};

class WindowRouting : public ::testing::Test {
protected:
    void SetUp() override {
        host = PanelHost::opened({1100 + 20, kHeight});
        settle();
        // A child that hears every code the container passes on.
        child = new HeardChild();
        half().cameraOperationContainer()->AddController(child, ~uint64_t(0), false);
        // What the screen controls' controller passes to its view.
        switchController()->RegisterCallBack(&HeardByView::callBack, &switchView);
    }
    void TearDown() override {
        // The view's own binding back, so that its teardown finds itself.
        if (host && host->open()) half().screenControlsView()->registerKVTCallBack();
        host.reset();
    }
    void settle() {
        turn();
        stepped.clock->advance(1);
        turn(5);
    }
    CameraOperationController& half() { return host->half(); }
    KVTController* switchController() { return half().screenControlsView()->kvtController(); }
    // The code from a worker thread, as the window's relay delivers it.
    std::thread::id sendFromWorker(int64_t code, uint64_t param) {
        std::thread::id id;
        std::atomic<bool> done{false};
        std::thread t([&] {
            id = std::this_thread::get_id();
            half().notifyEventUserParam(code, reinterpret_cast<void*>(static_cast<uintptr_t>(param)));
            done = true;
        });
        // The main thread turns its run loop meanwhile, as the window's does: a panel may wait
        // for it inside the delivery (the camera controls on 108).
        while (!done.load()) turn(2);
        t.join();
        return id;
    }

    SteppedKitClock stepped;
    std::unique_ptr<PanelHost> host;
    HeardChild* child = nullptr;
    HeardByView switchView;
};

}  // namespace

// Each code: to the container (children hear it with its parameter on the delivering thread),
// to the screen controls' controller alone (8207, whatever the masks say), or to nobody.
TEST_F(WindowRouting, CodesReachTheirControllersOnTheDeliveringThread) {
    enum Target { Container, SwitchAlone, Nobody };
    struct Row {
        int64_t code;
        Target target;
    } rows[] = {
        {2, Container},          {7, Container},          {100, Container},        {101, Container},
        {102, Container},        {103, Container},        {105, Container},        {106, Container},
        {108, Container},        {111, Container},        {115, Container},        {116, Container},
        {118, Container},        {0x80000005, Container}, {0x80000069, Container}, {0x8000006A, Container},
        {8207, SwitchAlone},     {104, Nobody},           {114, Nobody},           {119, Nobody},
        {8206, Nobody},          {8208, Nobody},          {9999, Nobody},          {-5, Nobody},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        child->take();
        switchView.codes();
        const uint64_t param = r.code == 102 ? 0 : 0x5000 + uint64_t(r.code & 0xFFF);
        const std::thread::id worker = sendFromWorker(r.code, param);
        const std::vector<Heard> heard = child->take();
        const std::vector<uint64_t> bySwitch = switchView.codes();
        switch (r.target) {
        case Container:
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].code, uint64_t(r.code));
            // 105 and 106 come as disable and enable, without their parameter.
            if (r.code != 105 && r.code != 106) EXPECT_EQ(heard[0].param, param);
            EXPECT_EQ(heard[0].thread, worker);
            break;
        case SwitchAlone:
            EXPECT_TRUE(heard.empty());
            EXPECT_EQ(bySwitch, std::vector<uint64_t>{uint64_t(r.code)});
            break;
        case Nobody:
            EXPECT_TRUE(heard.empty());
            EXPECT_TRUE(bySwitch.empty());
            break;
        }
    }
    turn();
}

// Frames go through the live-view queue: every one in the order sent, none on the main thread
// or on the sender's; they keep flowing while the main thread is held (here, waiting for them
// without turning its run loop).
TEST_F(WindowRouting, FramesFlowInOrderOffTheMainThread) {
    constexpr int kFrames = 200;
    std::thread sender([&] {
        for (int i = 1; i <= kFrames; ++i) half().notifyEventUserParam(3, reinterpret_cast<void*>(uintptr_t(i)));
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child->count() < size_t(kFrames) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::thread::id senderId = sender.get_id();
    sender.join();
    const std::vector<Heard> heard = child->take();
    ASSERT_EQ(heard.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(heard[i].code, 3u);
        EXPECT_EQ(heard[i].param, uint64_t(i + 1));
        EXPECT_FALSE(heard[i].onMain);
        EXPECT_NE(heard[i].thread, senderId);
    }
}

// A frame queued before the window stops is dropped when its turn comes; so is every code
// sent after; the start lets them through again.
TEST_F(WindowRouting, TheStopDropsQueuedFramesAndLaterCodes) {
    Gate gate;
    child->gate = [&](uint64_t code, uint64_t param) {
        if (code == 3 && param == 1) gate.wait();
    };
    half().notifyEventUserParam(3, reinterpret_cast<void*>(uintptr_t(1)));
    ASSERT_TRUE(gate.waitEntered());
    half().notifyEventUserParam(3, reinterpret_cast<void*>(uintptr_t(2)));
    half().stopProcessing(false);
    EXPECT_TRUE(half().isTerminated());
    gate.open();
    half().drainLiveViewQueue();
    sendFromWorker(101, 0);
    const std::vector<Heard> heard = child->take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].param, 1u);

    half().stopProcessing(true);
    EXPECT_FALSE(half().isTerminated());
    half().notifyEventUserParam(3, reinterpret_cast<void*>(uintptr_t(3)));
    half().drainLiveViewQueue();
    sendFromWorker(101, 0);
    const std::vector<Heard> after = child->take();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].param, 3u);
    EXPECT_EQ(after[1].code, 101u);
    turn();
}

// After 7, 100 and 101 a main-queue task puts the card panel back to its place (the item's x
// plus what the hidden battery groups free), in the wide layout only; other codes leave it.
TEST_F(WindowRouting, TheCardPanelMovesAfterACameraChangeInTheWideLayout) {
    struct Row {
        double w;
        int64_t code;
        bool moves;
    } rows[] = {{1100, 7, true},  {1100, 100, true}, {1100, 101, true}, {1100, 103, false},
                {1100, 2, false}, {800, 101, false}, {500, 100, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << " " << r.code);
        host->resize({r.w + 20, kHeight});
        settle();
        MediaStateDispView* card = half().mediaStateDispView();
        const kvui::Point placed = card->frame().origin;
        card->setFrameOrigin({5, 5});
        sendFromWorker(r.code, 0);
        settle();
        EXPECT_EQ(card->frame().origin, (r.moves ? placed : kvui::Point{5, 5}));
        EXPECT_EQ(card->presentationFrame().origin, card->frame().origin);
        card->setFrameOrigin(placed);
    }
}

namespace {

// The window with the program's live-view controller, which then joins the container.
class WindowStop : public ::testing::Test {
protected:
    void SetUp() override {
        liveview = new JournalingLiveview();
        host = PanelHost::opened({1100 + 20, kHeight});
        turn();
        stepped.clock->advance(1);
    }
    void TearDown() override {
        host.reset();
        KVTLiveviewController::Register(nullptr);
        liveview->Release();
    }
    CameraOperationController& half() { return host->half(); }

    SteppedKitClock stepped;
    JournalingLiveview* liveview = nullptr;
    std::unique_ptr<PanelHost> host;
};

}  // namespace

// The live-view controller joins with its mask; the stop (on a worker, with a reference held)
// stops it, drops the captured image, resets its zoom to 100 without the camera, turns the
// rotation back and ends a custom white-balance area without stopping live view; only the
// end of processing drops the screen controls' link.
TEST_F(WindowStop, TheStopResetsTheLiveViewController) {
    KVTContainer* c = half().cameraOperationContainer();
    ASSERT_EQ(c->FindController(KVT_KIND_LIVEVIEW), liveview);
    EXPECT_EQ(c->FindEntry(liveview).mask, 367u);
    EXPECT_EQ(half().liveView()->kvtController(), liveview);
    ASSERT_TRUE(kvuitest::waitUntil([&] { return liveview->entries() >= 3; }));
    // The start at open: no release.
    EXPECT_EQ(liveview->take(), "StopProcessing(0);ClearReceivedImage();SetRotation(0,0);");

    struct Row {
        bool running, customWB;
        std::string journal;
        bool linked;
    } rows[] = {
        {true, false, "StopProcessing(0);ClearReceivedImage();SetRotation(0,0);", true},
        {true, true, "StopProcessing(0);ClearReceivedImage();SetRotation(0,0);EndCustomWBAreaSetting(0);", true},
        {false, true, "StopProcessing(1);ClearReceivedImage();SetRotation(0,0);EndCustomWBAreaSetting(0);", false},
    };
    KVTController* switchController = half().screenControlsView()->kvtController();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.journal);
        liveview->m_nZoom = 250;
        liveview->m_bCustomWBAreaSetting = r.customWB;
        const int32_t switchRefs = switchController->GetRefCount();
        half().stopProcessing(r.running);
        const size_t expected = std::count(r.journal.begin(), r.journal.end(), ';');
        ASSERT_TRUE(kvuitest::waitUntil([&] { return liveview->entries() >= expected; }));
        EXPECT_EQ(liveview->take(), r.journal);
        EXPECT_EQ(liveview->m_nZoom.load(), 100);
        EXPECT_EQ(bool(liveview->GetLink(KVTCtrlLiveview::kSwitchAndZoom)), r.linked);
        EXPECT_EQ(switchController->GetRefCount(), switchRefs - (r.linked ? 0 : 1));
    }
}

// The half's end waits for its stop work still running on a worker, so none of it works the
// camera object once the half is gone (the service may go right after).
TEST_F(WindowStop, TheHalfsEndWaitsForItsStopWork) {
    ASSERT_TRUE(kvuitest::waitUntil([&] { return liveview->entries() >= 3; }));
    liveview->take();
    liveview->stopDelayMs = 300;
    host->close();
    EXPECT_EQ(liveview->take(), "StopProcessing(1);ClearReceivedImage();SetRotation(0,0);");
}
