// The live-view seam without a camera: the stand-in's defaults, the registration of a live
// view's own controller, and the links, including a linked controller destroyed while the live
// view calls it from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kvcontrollers/KVTCtrlGuideline.h"
#include "kvcontrollers/KVTCtrlLiveViewSwitchAndZoom.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "recording_liveview.h"

namespace {

// A guide-line controller that counts the calls that reach it and fails when one reaches it
// after its destruction began.
class CountingGuideline : public KVTCtrlGuideline {
public:
    explicit CountingGuideline(std::atomic<int>* calls, std::atomic<bool>* late) : calls_(calls), late_(late) {}
    ~CountingGuideline() override { dying_ = true; }
    void NotifyEvent(uint64_t, uint64_t) override {
        if (dying_) late_->store(true);
        calls_->fetch_add(1);
    }

private:
    std::atomic<int>* calls_;
    std::atomic<bool>* late_;
    std::atomic<bool> dying_{false};
};

}  // namespace

TEST(LiveviewSeam, StandInDefaultsWithoutCamera) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv, KVTCtrlLiveview::GetInstance());
    EXPECT_EQ(lv->m_nZoom, 100);
    EXPECT_FALSE(lv->IsLiveViewActive());
    EXPECT_EQ(lv->StartLiveView(0), -1);
    EXPECT_EQ(lv->StopLiveView(true, true, true, 0), -1);
    EXPECT_EQ(lv->GetZoomCount(), 6);
    const int32_t want[] = {100, 100, 160, 250, 400, 600, 1000, 100};
    for (int32_t i = 0; i <= 7; ++i) EXPECT_EQ(lv->GetZoomValue(i), want[i]) << i;
    struct { int32_t zoom, index; } rows[] = {{100, 1}, {250, 3}, {1000, 6}, {300, 1}};
    for (auto r : rows) {
        lv->SetZoom(r.zoom, false, false, false);
        EXPECT_EQ(lv->GetZoomIndex(), r.index) << r.zoom;
    }
    lv->SetZoom(100, false, false, false);
    EXPECT_EQ(lv->GetFocusPointColumns(), 25);
    EXPECT_EQ(lv->GetFocusPointRows(), 13);
    double w = 0, h = 0;
    EXPECT_FALSE(lv->GetLiveViewImageSize(nullptr, &h, 1, 1));
    EXPECT_TRUE(lv->GetLiveViewImageSize(&w, &h, 300, 200));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
}

TEST(LiveviewSeam, RegisteredControllerAndBack) {
    KVTCtrlLiveview* standIn = KVTCtrlLiveview::GetInstance();
    {
        RecordingLiveview rec;
        EXPECT_EQ(KVTCtrlLiveview::GetInstance(), &rec);
        KVTCtrlLiveview::GetInstance()->StartLiveView(0);
        EXPECT_EQ(rec.takeJoined(), "StartLiveView(0)");
    }
    EXPECT_EQ(KVTCtrlLiveview::GetInstance(), standIn);
}

TEST(LiveviewSeam, LinksReplaceClearAndReference) {
    RecordingLiveview rec;
    std::atomic<int> calls{0};
    std::atomic<bool> late{false};
    auto* a = new CountingGuideline(&calls, &late);  // links itself
    {
        KVTCtrlLiveview::Ref r = rec.GetLink(KVTCtrlLiveview::kGuideline);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.get(), a);
        EXPECT_EQ(a->GetRefCount(), 2);  // the call's reference only while it lasts
    }
    EXPECT_EQ(a->GetRefCount(), 1);
    auto* b = new CountingGuideline(&calls, &late);  // replaces a's link
    EXPECT_EQ(rec.GetLink(KVTCtrlLiveview::kGuideline).get(), b);
    a->Release();  // no longer named: b's link stays
    EXPECT_EQ(rec.GetLink(KVTCtrlLiveview::kGuideline).get(), b);
    b->Release();
    EXPECT_FALSE(rec.GetLink(KVTCtrlLiveview::kGuideline));
    rec.SetGuidelineController(nullptr);
    EXPECT_FALSE(rec.GetLink(KVTCtrlLiveview::kGuideline));

    // The switch-and-zoom controller is held by the link; replacing it gives the reference back.
    auto* sz = new KVTCtrlLiveViewSwitchAndZoom();
    EXPECT_EQ(sz->GetRefCount(), 2);
    sz->AddRef();
    rec.SetSwitchAndZoomController(nullptr);
    EXPECT_EQ(sz->GetRefCount(), 2);
    sz->Release();
    sz->Release();
}

// The controllers link themselves as the last step of their constructors, so the test uses the
// guide-line controller itself; a call that reached it during or after its destruction shows
// as a use after free (ASan) or a race (TSan).
TEST(LiveviewSeam, LinkedControllerDestroyedWhileCalled) {
    RecordingLiveview rec;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::thread caller([&] {
        while (!stop) {
            if (KVTCtrlLiveview::Ref r = rec.GetLink(KVTCtrlLiveview::kGuideline)) r.get()->NotifyEvent(2049, 0);
        }
    });
    const KVTCallBack count = [](uint64_t, void* ctx, uint64_t, uint64_t) -> int64_t {
        static_cast<std::atomic<int>*>(ctx)->fetch_add(1);
        return 0;
    };
    for (int i = 0; i < 300; ++i) {
        auto* g = new KVTCtrlGuideline();
        g->RegisterCallBack(count, &calls);
        std::this_thread::yield();
        g->Release();
    }
    stop = true;
    caller.join();
    EXPECT_FALSE(rec.GetLink(KVTCtrlLiveview::kGuideline));
}
