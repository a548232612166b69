// The camera controls panel in the camera operation half over the fake session bundle, with
// the real controllers and the recording live view: the camera object's events reach the half
// through the host's relay, values come from the camera's poll followed by a refresh, and the
// controller's enable and disable reach the panel as 0x8000006A and 0x80000069.
#include "controls_over_fake.h"

// The setting controls per AE mode, priority, dial positions, model and movie mode, the
// controls enabled: in camera priority a dial away from its command position disables its
// control; the AE mode narrows shutter speed and aperture; the Pell-1 leaves the slider off
// outside A, S and P; movie mode turns everything off.
TEST_F(ControlsOverFake, SettingControlsByAEModePriorityDialsModelAndMovieMode) {
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        const char* product;
        long aeMode;
        int64_t priority;
        Dials dials;
        bool movie;
        bool aeModeOn, shutterSpeed, aperture, iso, slider, wb;
    } rows[] = {
        {"M, computer", &kSwitching, "ZRM9A", 1, kComputerPriority, {}, false, true, true, true, true, true, true},
        {"A, computer", &kSwitching, "ZRM9A", 3, kComputerPriority, {}, false, true, false, true, true, true, true},
        {"S, computer", &kSwitching, "ZRM9A", 4, kComputerPriority, {}, false, true, true, false, true, true, true},
        {"P, computer", &kSwitching, "ZRM9A", 6, kComputerPriority, {}, false, true, false, false, true, true, true},
        {"M, computer, dials ignored", &kSwitching, "ZRM9A", 1, kComputerPriority, {false, false, false, false}, false,
         true, true, true, true, true, true},
        {"M, camera, all at command", &kSwitching, "ZRM9A", 1, kCameraPriority, {}, false, true, true, true, true, true,
         true},
        {"M, camera, shutter dial away", &kSwitching, "ZRM9A", 1, kCameraPriority, {false, true, true, true}, false,
         true, false, true, true, true, true},
        {"S, camera, shutter dial away", &kSwitching, "ZRM9A", 4, kCameraPriority, {false, true, true, true}, false,
         true, false, false, true, true, true},
        {"A, camera, aperture and bias dials away", &kSwitching, "ZRM9A", 3, kCameraPriority,
         {true, false, true, false}, false, true, false, false, true, false, true},
        {"M, camera, sensitivity dial away", &kSwitching, "ZRM9A", 1, kCameraPriority, {true, true, false, true}, false,
         true, true, true, false, true, true},
        {"Pell-1, M", &CKVCameraDependentPell1::kClass, "Pell-1", 1, kComputerPriority, {}, false, true, true, true,
         true, false, true},
        {"Pell-1, A", &CKVCameraDependentPell1::kClass, "Pell-1", 3, kComputerPriority, {}, false, true, false, true,
         true, true, true},
        {"movie mode", &kSwitching, "ZRM9A", 1, kComputerPriority, {}, true, false, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(openOn(*r.model, r.product));
        owner.m_bMovieMode = r.movie ? 1 : 0;
        cameraIs(r.aeMode, r.priority, r.dials);
        refresh();
        enabled();
        ASSERT_EQ(panel().popBtnAEMode()->tag(), r.aeMode);
        EXPECT_FALSE(panel().cameraControlBaseView()->isHidden());
        EXPECT_EQ(panel().popBtnAEMode()->isEnabled(), r.aeModeOn);
        EXPECT_EQ(panel().popBtnShutterSpeed()->isEnabled(), r.shutterSpeed);
        EXPECT_EQ(panel().popBtnAperture()->isEnabled(), r.aperture);
        EXPECT_EQ(panel().popBtnISO()->isEnabled(), r.iso);
        EXPECT_EQ(panel().exposureSlider()->isEnabled(), r.slider);
        EXPECT_EQ(panel().popBtnWhitebalance()->isEnabled(), r.wb);
        EXPECT_EQ(panel().btnWhiteBalanceTune()->isEnabled(), r.wb);
        // Disabled again: every setting control off whatever the camera says.
        enabled(false);
        for (kvui::PopUpButton* p : panel().settingPopUps()) EXPECT_FALSE(p->isEnabled()) << p->identifier();
        EXPECT_FALSE(panel().exposureSlider()->isEnabled());
    }
}

// The focus and lock buttons: off on the Pell-1 and in movie mode; the focus-mode pop-up only
// in computer priority; the WB lock only where the model has it.
TEST_F(ControlsOverFake, FocusAndLockButtonsByModelPriorityAndMovieMode) {
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        const char* product;
        int64_t priority;
        bool movie;
        bool focusMode, focus, wbLock;
    } rows[] = {
        {"computer priority", &kSwitching, "ZRM9A", kComputerPriority, false, true, true, false},
        {"camera priority", &kSwitching, "ZRM9A", kCameraPriority, false, false, true, false},
        {"with the WB lock", &kSwitchingWBLock, "ZRM9A", kComputerPriority, false, true, true, true},
        {"Pell-1", &CKVCameraDependentPell1::kClass, "Pell-1", kComputerPriority, false, true, false, false},
        {"movie mode", &kSwitchingWBLock, "ZRM9A", kComputerPriority, true, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(openOn(*r.model, r.product));
        owner.m_bMovieMode = r.movie ? 1 : 0;
        cameraIs(1, r.priority);
        refresh();
        enabled();
        EXPECT_EQ(panel().popBtnFocusMode()->isEnabled(), r.focusMode);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(panel().btnMFMove(i)->isEnabled(), r.focus) << i;
        EXPECT_EQ(panel().btnAF()->isEnabled(), r.focus);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(panel().popBtnFS(n)->isEnabled(), r.focus) << n;
            EXPECT_FALSE(panel().btnFS(n)->isEnabled()) << "no preset stored: " << n;
        }
        EXPECT_EQ(panel().btnAEL()->isEnabled(), r.focus);
        EXPECT_EQ(panel().btnAFL()->isEnabled(), r.focus);
        EXPECT_EQ(panel().btnWBL()->isEnabled(), r.wbLock);
        EXPECT_EQ(panel().btnRelease()->isEnabled(), !r.movie) << "movie mode never enables it";
    }
}

// On an extended-release model a release in progress (0x100) keeps the setting controls off;
// a status that was not read (-1) is no release in progress.
TEST_F(ControlsOverFake, ReleaseStatusOnAnExtendedReleaseModel) {
    struct Row {
        int64_t status;
        bool settings;
    } rows[] = {{0, true}, {0x100, false}, {0x8000, true}, {-1, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        ASSERT_NO_FATAL_FAILURE(openOn(kExtended));
        cameraIs(1, kComputerPriority, {}, r.status);
        refresh();
        enabled();
        // The refresh's own reading.
        camera->NotifyEvent(101);
        settle();
        EXPECT_EQ(panel().popBtnShutterSpeed()->isEnabled(), r.settings);
        EXPECT_EQ(panel().popBtnWhitebalance()->isEnabled(), r.settings);
    }
}

// A release from the camera's body, seen in the status of an extended-release model, turns the
// setting controls off for its length (the release button stays, to cancel it); it brings no
// enable at its end, and the refresh that finds it over gives them back. A controller
// disabled meanwhile keeps them off.
TEST_F(ControlsOverFake, AReleaseFromTheBodyTurnsTheControlsOffForItsLength) {
    ASSERT_NO_FATAL_FAILURE(openOn(kExtended));
    cameraIs(1, kComputerPriority);
    refresh();
    enabled();
    ASSERT_TRUE(panel().popBtnShutterSpeed()->isEnabled());
    ASSERT_TRUE(panel().btnRelease()->isEnabled());
    struct Step {
        const char* what;
        int64_t status;
        bool disable;  // the controller disabled before the step
        bool on;
    } steps[] = {
        {"the body's release runs", 0x100, false, false},
        {"still running", 0x100, false, false},
        {"over", 0, false, true},
        {"again", 0x100, false, false},
        {"over, the controller disabled meanwhile", 0, true, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.disable) {
            controls()->DisableControl();
            settle();
        }
        cameraIs(1, kComputerPriority, {}, s.status);
        refresh();
        // The refresh of the event a second poll would raise.
        camera->NotifyEvent(101);
        settle();
        EXPECT_EQ(panel().popBtnShutterSpeed()->isEnabled(), s.on);
        EXPECT_EQ(panel().popBtnWhitebalance()->isEnabled(), s.on);
        EXPECT_EQ(panel().btnMFMove(0)->isEnabled(), s.on);
        EXPECT_EQ(panel().btnRelease()->isEnabled(), s.on || s.status == 0x100);
    }
}

// The show-or-hide step: a model without priority switching outside computer priority keeps
// the base hidden on 0x8000006A, every setting off; in computer priority the base shows.
TEST_F(ControlsOverFake, ShowOrHideWithoutPrioritySwitching) {
    struct Row {
        int64_t priority;
        bool shown;
    } rows[] = {{kCameraPriority, false}, {kComputerPriority, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.priority);
        ASSERT_NO_FATAL_FAILURE(openOn(kFixed));
        cameraIs(1, r.priority);
        refresh();
        enabled();
        EXPECT_EQ(panel().cameraControlBaseView()->isHidden(), !r.shown);
        EXPECT_EQ(panel().popBtnShutterSpeed()->isEnabled(), r.shown);
        EXPECT_EQ(panel().btnRelease()->isEnabled(), r.shown);
    }
    // 7: hidden, everything off.
    camera->NotifyEvent(7);
    settle();
    EXPECT_TRUE(panel().cameraControlBaseView()->isHidden());
    EXPECT_FALSE(panel().btnRelease()->isEnabled());
    EXPECT_FALSE(panel().btnAF()->isEnabled());
}

// 111 on a priority-switching model: frames waiting in the camera turn the setting controls,
// the focus buttons and the slider off; the release button follows only in camera priority.
// A model without switching ignores 111.
TEST_F(ControlsOverFake, BufferCapacityOnASwitchingModel) {
    struct Row {
        const kvmodel::ModelClass* model;
        int64_t priority;
        int64_t waiting;
        bool settings, release;
    } rows[] = {
        {&kSwitching, kCameraPriority, 2, false, false},
        {&kSwitching, kComputerPriority, 2, false, true},
        {&kSwitching, kCameraPriority, 0, true, true},
        {&kFixed, kComputerPriority, 2, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.model->className << " priority " << r.priority << " waiting " << r.waiting);
        ASSERT_NO_FATAL_FAILURE(openOn(*r.model));
        cameraIs(1, r.priority);
        refresh();
        enabled();
        fake->SetValues("IKorvLR::GetBufferCapacity", {r.waiting, 10});
        panel().update(KVT_EVENTTYPE_BUFFER_CAPACITY);
        settle();
        EXPECT_EQ(panel().popBtnShutterSpeed()->isEnabled(), r.settings);
        EXPECT_EQ(panel().exposureSlider()->isEnabled(), r.settings);
        EXPECT_EQ(panel().btnAF()->isEnabled(), r.settings);
        EXPECT_EQ(panel().btnAEL()->isEnabled(), r.settings);
        EXPECT_EQ(panel().btnRelease()->isEnabled(), r.release);
    }
}

// 108 in bulb mode clears the session's shoot mode before the pictures are chosen again; the
// bulb pictures show in bulb mode.
TEST_F(ControlsOverFake, ReleaseReturnedInBulbModeClearsTheShootMode) {
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    cameraIs(1, kComputerPriority);
    bulb(true);
    refresh();
    enabled();
    ASSERT_TRUE(controls()->IsBulbMode());
    EXPECT_EQ(panel().releasePictures(), CameraControlsView::ReleasePictures::Bulb);
    // 108 from a release thread: its wait for the main thread is served while the main
    // thread turns its run loop.
    auto returned = [&] {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            panel().update(KVT_EVENTTYPE_SHOT_RETURNED);
            done = true;
        });
        while (!done.load()) turn(2);
        worker.join();
    };
    fake->SetValues("IKorvLR::GetShootMode", {3});
    returned();
    EXPECT_EQ(fake->Values("IKorvLR::GetShootMode"), std::vector<int64_t>{0});
    EXPECT_EQ(panel().releasePictures(), CameraControlsView::ReleasePictures::Bulb);
    // Out of bulb mode 108 leaves the shoot mode alone.
    bulb(false);
    refresh();
    fake->SetValues("IKorvLR::GetShootMode", {1});
    returned();
    EXPECT_EQ(fake->Values("IKorvLR::GetShootMode"), std::vector<int64_t>{1});
}

// The half's end waits for a press still at the camera: the window, and the service after
// it, go only once the lock press returned.
TEST_F(ControlsOverFake, TheHalfsEndWaitsForALockPressStillAtTheCamera) {
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    cameraIs(1, kComputerPriority);
    refresh();
    enabled();
    ASSERT_TRUE(panel().btnAEL()->isEnabled());
    events.take();
    fake->ArmBarrier("IKorvLR::AppRelease");
    panel().didPushBtnAELButton(panel().btnAEL());
    ASSERT_TRUE(fake->WaitAtBarrier("IKorvLR::AppRelease", 10000));
    std::atomic<bool> released{false};
    std::thread camera([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        fake->ReleaseBarrier("IKorvLR::AppRelease");
    });
    host.reset();
    EXPECT_TRUE(released.load()) << "the half went while its press waited at the camera";
    EXPECT_EQ(events.take({105, 106}), "105,106") << "the press had returned";
    camera.join();
}

// The focus-limiter codes reach the focus-limiter panel only on a focus-limiter model, but
// 0x80000006 always.
TEST_F(ControlsOverFake, FocusLimiterCodesPerModel) {
    class Noting : public CameraControlsView {
    public:
        using CameraControlsView::CameraControlsView;
        std::atomic<int> calls{0}, changeShow{0};

    protected:
        void toFocusLimiter(LimiterCall call, int64_t) override {
            ++calls;
            if (call == LimiterCall::ChangeShowPanel) ++changeShow;
        }
    };
    struct Row {
        const kvmodel::ModelClass* model;
        int calls;
    } rows[] = {{&kLimiter, 10}, {&kSwitching, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.model->className);
        ASSERT_NO_FATAL_FAILURE(openOn(*r.model));
        cameraIs(1, kComputerPriority);
        refresh();
        Noting noting(kvui::Rect(0, 0, 749, 122));
        noting.initializeController();
        const uint64_t codes[] = {101, 111, 115, 0x80000006, 0x80000007, 0x80000008, 0x80000009, 0x8000000A,
                                  0x80000069, 0x8000006A};
        std::thread worker([&] {
            for (uint64_t c : codes) noting.update(int64_t(c));
        });
        worker.join();
        turn();
        EXPECT_EQ(noting.calls.load(), r.calls);
        EXPECT_EQ(noting.changeShow.load(), 1);
    }
}

// 118 stops a running series as the release button does (series pictures, the button off
// until the end); outside a series it changes nothing. 0x80000005 turns the custom
// white-balance button off and hides its slider.
TEST_F(ControlsOverFake, SaveFailureInASeriesAndTheCustomWBEnd) {
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    cameraIs(1, kComputerPriority);
    refresh();
    enabled();
    ASSERT_TRUE(panel().btnRelease()->isEnabled());
    panel().update(KVT_EVENTTYPE_SAVE_FAILED);
    settle();
    EXPECT_TRUE(panel().btnRelease()->isEnabled()) << "no series: nothing";
    EXPECT_EQ(panel().releasePictures(), CameraControlsView::ReleasePictures::Plain);

    fake->SetValues("IKorvLR::GetShootMode", {2});
    ASSERT_TRUE(controls()->IsShootModeSequential());
    panel().update(KVT_EVENTTYPE_SAVE_FAILED);
    turn();
    EXPECT_EQ(panel().releasePictures(), CameraControlsView::ReleasePictures::Series);
    EXPECT_FALSE(panel().btnRelease()->isEnabled());
    EXPECT_TRUE(panel().releaseFlags().stopping);

    panel().btnCWB()->setState(1);
    panel().cwbSlider()->setHidden(false);
    panel().cwbSlider()->setEnabled(true);
    panel().update(int64_t(KVT_EVENTTYPE_CUSTOMWB_CANCEL));
    turn();
    EXPECT_EQ(panel().btnCWB()->state(), 0);
    EXPECT_TRUE(panel().cwbSlider()->isHidden());
    EXPECT_FALSE(panel().cwbSlider()->isEnabled());
}

// Every manual-focus button and shortcut functions 1 to 3 and 5 to 7 move the lens by its own
// step: the left buttons raise the focus position, the right ones lower it, by the model's
// small, medium and large distances; each ends with the registry's busy flag clear.
TEST_F(ControlsOverFake, ManualFocusButtonsAndShortcutsMoveTheLensTheirWay) {
    ASSERT_NO_FATAL_FAILURE(openOn(kSwitching));
    cameraIs(1, kComputerPriority);
    refresh();
    enabled();
    // Distances: small twice e7 (10), medium at least e6 at 60 % (60), large (e4 + e5) / 6 (100).
    fake->SetValues("KLR_CapProp 0x2259", {64, 0, 0, 0, 0, 300, 300, 100, 5});
    CShortcutKeyManager& keys = CShortcutKeyManager::GetInstance();
    struct Row {
        const char* what;
        int button;    // 0..5, or -1
        int function;  // shortcut function, or -1
        int64_t position;
    } rows[] = {
        {"left 3", 0, -1, 1100},  {"left 2", 1, -1, 1060},  {"left 1", 2, -1, 1010},
        {"right 1", 3, -1, 990},  {"right 2", 4, -1, 940},  {"right 3", 5, -1, 900},
        {"function 1", -1, 1, 1100}, {"function 2", -1, 2, 1060}, {"function 3", -1, 3, 1010},
        {"function 5", -1, 5, 990},  {"function 6", -1, 6, 940},  {"function 7", -1, 7, 900},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake->SetPropValues(0x2208, {1000});
        fake->ClearJournal();
        keys.SetBusy(true);
        if (r.button >= 0) {
            ASSERT_TRUE(panel().btnMFMove(r.button)->isEnabled());
            panel().btnMFMove(r.button)->performClick();
        } else {
            EXPECT_TRUE(panel().shortcutFunction(r.function));
        }
        panel().waitForWork();
        EXPECT_EQ(journal({"KLR_SetProp:8711"}), "KLR_SetProp(8711:" + std::to_string(r.position) + ")");
        EXPECT_FALSE(keys.IsBusy());
    }
}
