// The series over the whole road on loopback, nothing faked: the interval engine and the
// bracketing thread release on the simulated camera, each image is read back byte-identical
// within its release, and the camera is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include "bracketing_setup.h"
#include "camera_over_sim.h"
#include "series_pane.h"
#include "sim_traffic.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlTimelapse.h"
#include "kvcontrollers/KVTSeriesLink.h"

namespace {

using namespace simtraffic;

constexpr uint16_t kFocusModeCode = 0x500A;
constexpr int64_t kAFC = 32770;

// The settings a series changes and must put back, as the simulator holds them: shutter speed,
// aperture, AE mode, dynamic range, exposure bias, sensitivity, focus mode, live-view zoom.
const std::vector<uint16_t> kRestoredCodes = {0x500D, 0x5007, 0x500E, 0xD007, 0x5010, 0x500F, 0x500A, 0xD01B};

// Counted controllers go by Release, also when a test stops early.
struct Released {
    template <class T>
    void operator()(T* t) const {
        t->Release();
    }
};

// The series' end of shooting, as the camera-controls controller would hear it.
struct EndOfShooting {
    std::mutex m;
    std::condition_variable cv;
    int ends = 0;
    void install() {
        KVTSetSeriesLink({[](KVTController*) {}, [this](bool) {
                              std::lock_guard<std::mutex> g(m);
                              ++ends;
                              cv.notify_all();
                          }});
    }
    ~EndOfShooting() { KVTSetSeriesLink({}); }
    // Waits for the end (a bound against a hang only).
    bool wait(int times) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(120), [&] { return ends >= times; });
    }
};

class SeriesOverTheChain : public CameraOverSim {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startCamera("127.0.48.1"));
        watchEvents();
        readNewImages();
        ASSERT_NO_FATAL_FAILURE(waitOpened());
    }
};

// Three shots a second apart, then the same stopped after the first: every image taken is
// read byte-identical, and the camera holds every setting it held before (AF-C again).
TEST_F(SeriesOverTheChain, TimeLapse) {
    ASSERT_TRUE(sim.dev.setPropertyInt(kFocusModeCode, kAFC, true));
    ASSERT_TRUE(pollUntil({"FocusMode", "MediaRecord"}, "FocusMode", kAFC));
    const CameraState before = stateOf(sim.dev, kRestoredCodes);
    struct Row {
        const char* what;
        int32_t count;
        bool stopAfterFirst;
        size_t images;
        int32_t last;
    };
    const Row rows[] = {
        {"three shots", 3, false, 3, KVT_EVENTTYPE_INTERVAL_COMPLETE},
        {"stopped after the first", -1, true, 1, KVT_EVENTTYPE_INTERVAL_STOPPED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        {
            std::lock_guard<std::mutex> g(readMutex);
            read.clear();
        }
        KVTCtrlTimelapse* t = new KVTCtrlTimelapse();
        Pane pane;
        t->SetTimeLapseCallBack(&Pane::call, &pane);
        t->RegisterSeries(true);
        t->SetTimeLapse(0, 0, 1, r.count);
        if (r.stopAfterFirst) {
            ASSERT_TRUE(pane.waitFor(KVT_EVENTTYPE_INTERVAL_SHOOT_DONE));
            t->StopTimeLapse();
        }
        ASSERT_TRUE(pane.waitFor(r.last));
        t->StopTimeLapse();
        EXPECT_EQ(t->GetEngine().GetTakenCount(), int32_t(r.images));
        const std::vector<ReadImage> got = images();
        ASSERT_EQ(got.size(), r.images);
        for (const ReadImage& i : got) {
            EXPECT_FALSE(i.served.empty());
            EXPECT_EQ(i.bytes, i.served);
        }
        EXPECT_EQ(stateOf(sim.dev, kRestoredCodes), before);
        t->Release();
    }
}

}  // namespace

namespace {

// An exposure series of three (1/3 EV, the centre first), each step a focus series of three
// between end points set by slider, from AF-C, aperture-priority AE, a bias and dynamic range
// auto; then the same stopped by the series' own stop while the fourth image is read. Each
// picture is released after the writes that belong to it, every image taken is read
// byte-identical, and the camera holds every setting it held before.
TEST_F(SeriesOverTheChain, ExposureBracketingOfFocusSeries) {
    ASSERT_NO_FATAL_FAILURE(setBracketingCamera(sim.dev));
    ASSERT_TRUE(pollUntil({"AEMode", "DynamicRange", "FocusMode", "Sensitivity", "ExposureBias", "ShutterSpeed", "Aperture",
                           "FocusPos", "MediaRecord"},
                          "FocusMode", kAFC));
    const CameraState before = stateOf(sim.dev, kRestoredCodes);
    EndOfShooting end;
    end.install();
    std::unique_ptr<KVTCtrlSequentialShooting, Released> owned(new KVTCtrlSequentialShooting());
    KVTCtrlSequentialShooting* seq = owned.get();
    ASSERT_NO_FATAL_FAILURE(setUpBracketing(seq));
    std::vector<Shot> all;
    // 1/60 s, then its neighbours in the camera's list: 1/125 and 1/30 s.
    for (int64_t ss : {15625, 7812, 31250})
        for (int64_t fp : {380, 610, 840}) all.push_back({ss, fp});
    struct Row {
        const char* what;
        size_t stopAt;  // images read when the stop comes; 0: none
        size_t images;
    };
    const Row rows[] = {{"the whole series", 0, 9}, {"stopped in the second focus series", 4, 4}};
    int series = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        {
            std::lock_guard<std::mutex> g(readMutex);
            read.clear();
            afterRead = [&, stopAt = r.stopAt](size_t n) {
                if (n == stopAt) seq->StopBKTShoot();
            };
        }
        sim.dev.clearRecording();
        seq->StartBKTShoot();
        ASSERT_TRUE(end.wait(++series));
        EXPECT_EQ(seq->GetShotCounter(), int(r.images));
        const std::vector<Shot> shots = shotsOf(sim.dev, {before.values[0], -1});
        EXPECT_EQ(shots, std::vector<Shot>(all.begin(), all.begin() + std::ptrdiff_t(r.images)));
        const std::vector<ReadImage> got = images();
        ASSERT_EQ(got.size(), r.images);
        for (const ReadImage& i : got) {
            EXPECT_FALSE(i.served.empty());
            EXPECT_EQ(i.bytes, i.served);
        }
        EXPECT_EQ(stateOf(sim.dev, kRestoredCodes), before);
    }
    std::lock_guard<std::mutex> g(readMutex);
    afterRead = nullptr;
}

}  // namespace

namespace {

// Under shutter priority an exposure series of three steps the aperture, one F-number either
// side of the one set, found in the camera's own list; the camera ends as it was.
TEST_F(SeriesOverTheChain, ExposureBracketingInShutterPriorityStepsTheAperture) {
    constexpr uint16_t kApertureCode = 0x5007;
    ASSERT_TRUE(sim.dev.setPropertyInt(0x500E, 4, true));
    ASSERT_TRUE(sim.dev.setPropertyInt(kApertureCode, 560, true));
    ASSERT_TRUE(pollUntil({"AEMode", "DynamicRange", "FocusMode", "Sensitivity", "ExposureBias", "ShutterSpeed", "Aperture",
                           "MediaRecord", "ReleaseStatus"},
                          "AEMode", 4));
    const CameraState before = stateOf(sim.dev, kRestoredCodes);
    EndOfShooting end;
    end.install();
    std::unique_ptr<KVTCtrlSequentialShooting, Released> owned(new KVTCtrlSequentialShooting());
    KVTCtrlSequentialShooting* seq = owned.get();
    seq->SetTimeLapseOn(false);
    seq->SetExposureBKTOn(true);
    seq->SetExposureBKTShootOrder(0);
    seq->SetExposureBKTShootStep(0);
    seq->SetExposureBKTShootCnt(3);
    seq->SetFocusBKTOn(false, false);
    {
        std::lock_guard<std::mutex> g(readMutex);
        read.clear();
    }
    sim.dev.clearRecording();
    seq->StartBKTShoot();
    ASSERT_TRUE(end.wait(1));
    EXPECT_EQ(seq->GetShotCounter(), 3);
    EXPECT_EQ(images().size(), 3u);
    // The centre first, then a step either way: the F-numbers in effect at each release.
    std::vector<int64_t> apertures;
    for (const std::vector<int64_t>& r : releasesWith(sim.dev, {kApertureCode}, {560})) apertures.push_back(r[0]);
    EXPECT_EQ(apertures, (std::vector<int64_t>{560, 400, 800}));
    EXPECT_EQ(writesOf(kApertureCode).back(), 560);
    EXPECT_EQ(stateOf(sim.dev, kRestoredCodes), before);
    // The series' first half press locked AF until its first shot; the panes read the camera
    // object's snapshot at the series' end, and it must not keep the lock of a fresh read
    // made meanwhile (no poll reports a change the poller never saw).
    EXPECT_NE(camera->GetReleaseStatus(), -1);
    EXPECT_EQ(camera->GetReleaseStatus() & 0x8000, 0) << "the snapshot kept the series' AF lock";
    EXPECT_FALSE(camera->IsReleaseStatusBusy(false));
}

}  // namespace
