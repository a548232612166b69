#pragma once
// The camera settings below the live view, bound to the camera-controls controller (id 262,
// the process-wide one, with a reference of the panel's own): exposure, white balance, focus,
// the three lock buttons and the release button, in a base and four sub-panels that the
// window lays out in its three states.
//
// Threads: update: runs on whatever thread raised the event and changes views only on the
// main thread. Value writes go to the panel's serial queue, so two quick choices reach the
// camera in the order made; releases, stops, cancels, locks, AF and MF moves go to the global
// default queue, so a cancel never waits behind a long exposure. Every block holds a
// reference on the controller; what it hands back to the main thread is dropped once the
// panel is gone. Controller reads of a refresh or a menu's opening run on the serial queue
// too, after the writes queued before them; the main thread only builds the menus.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/imagebuttons.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTWin.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvpanels/LiveviewViews.h"
#include "kvpanels/WBColorTempListView.h"
#include "kvpanels/WhiteBalanceShiftWindowController.h"
#include "kvplatform/dispatch.h"
#include "kvui/controls.h"
#include "kvui/menu.h"
#include "kvui/view.h"

class CameraControlsView : public NSBaseView,
                           public kvui::MenuDelegate,
                           public WBColorTempListViewDelegate,
                           public WBShiftWindowDelegate {
public:
    // The sub-panels' sizes as the interface file has them: one row of the four fills the
    // widest base (749 x 65) with their margins, two rows the middle one, three the narrowest.
    static constexpr double kSubPanelHeight = 61;
    static constexpr double kShutterSpeedWidth = 250, kWhiteBalanceWidth = 135, kButtonAFWidth = 200,
                            kLockAndShootWidth = 148;
    // The greys (levels of an opaque grey) of the base and of the sub-panels.
    static constexpr int kBaseGrey = 31, kShutterSpeedGrey = 24, kExposureGrey = 24, kWhiteBalanceGrey = 28,
                         kButtonAFGrey = 24, kLockAndShootGrey = 31;

    // ---- The release button's decision, free of views and of the camera.

    // The pictures a release button shows: a set of four, or the ones it has (Keep).
    enum class ReleasePictures {
        Keep, Plain, PlainRunning, PlainStarting, Bulb, BulbRunning, BulbStarting, Series, SeriesRunning,
        SeriesStarting
    };
    // How the button is enabled: not at all (None); through setReleaseBtnEnabled: (Enable,
    // EnableFalse), which never enables in movie mode or with the base hidden; or plainly.
    enum class ReleaseEnable { None, Enable, EnableFalse, PlainEnable, PlainDisable };
    // The camera work a press starts in the background (each clears the shortcut busy flag
    // when it has ended); Ignore only clears the flag.
    enum class ReleaseWork { None, Stop, Cancel, Shoot, Ignore };
    struct ReleaseFlags {
        bool shooting = false, stopping = false, canceling = false;
        bool operator==(const ReleaseFlags&) const = default;
    };
    struct ReleaseState {
        bool seriesRegistered = false, seriesRunning = false, bulbMode = false, bulbRunning = false,
             singleRunning = false, nothingRunning = true, cancelSupported = false, ctrlEnable = false;
        ReleaseFlags flags;
    };
    struct ReleaseDecision {
        ReleasePictures pictures = ReleasePictures::Keep;
        ReleaseEnable enable = ReleaseEnable::None;
        ReleaseFlags flags;
        ReleaseWork work = ReleaseWork::None;
    };
    // A press of the release button (or shortcut function 0).
    static ReleaseDecision decideReleasePress(const ReleaseState& s);
    // The pictures and enabling after a refresh or a release event.
    static ReleaseDecision decideReleaseImage(const ReleaseState& s);
    // The set's pictures: normal, pointer over, pressed, disabled.
    static std::vector<std::string> releasePictureNames(ReleasePictures set);

    explicit CameraControlsView(const kvui::Rect& frame);
    ~CameraControlsView() override;

    // Binds the process-wide camera-controls controller.
    void initialize();
    void awakeFromNib() {}
    // Prepares the controls; once, by the camera operation window.
    void initializeController();
    // By the window's start, once it hears the camera: a window opened on a camera that is
    // already connected missed the connection's event, and the controls would stay hidden
    // until the camera next asks for an enable. Main thread.
    void showIfConnected();
    // Waits until the presses and writes started so far have returned (main thread).
    void waitForWork() const { work_.wait(); }
    bool validateUserInterfaceItem(const void*) const { return true; }

    void initPanelBaseView(KVTWinShootControlItem* item);
    void initPanelShutterSpeed(KVTWinShootControlItem* item);
    void initPanelWB(KVTWinShootControlItem* item);
    void initPanelButtonAF(KVTWinShootControlItem* item);
    void initPanelLockAndShoot(KVTWinShootControlItem* item);
    // The base's frame, through its animator.
    void setBaseFrame(const kvui::Rect& frame);
    // Moves the four sub-panels, through their animators, to their items' origins (the state
    // and the base's size are not needed here).
    void setShootControlPaneBaseShutterSpeedWBBtnAFLockAndShoot(int64_t state, kvui::Size base,
                                                                  KVTWinShootControlItem* shutterSpeed,
                                                                  KVTWinShootControlItem* wb,
                                                                  KVTWinShootControlItem* btnAF,
                                                                  KVTWinShootControlItem* lockAndShoot);

    // Any thread.
    void update(int64_t code) override;
    bool shortcutFunction(int32_t function) override;

    // Main thread.
    void updateCameraSettingsDisplay(bool display);
    void updateCameraSettings(bool display);
    void setHideSetting();
    void setShowSetting(bool enable);
    void setControlEnable(bool enable);
    void setControlEnableByCommandStatus(long aeMode);
    // The lock states (1 locked) read once per refresh.
    struct Locks {
        int ae = 0, af = 0, wb = 0;
    };
    void setFocusButtonsEnable(bool enable, const Locks* known = nullptr);
    void updateBufferCapacity();
    void setEnableForUpdateBufferCapacity(bool enable);

    // Pop-up helpers.
    void initializePopUpBUtton(kvui::PopUpButton* popup);
    void setTitleColor(kvui::PopUpButton* popup);
    void setCurrentItem(kvui::View* sender);
    void setCurrentPopupMenuCurrent(kvui::PopUpButton* popup, const std::string& title);
    void updateMenuNamesValuesCurVal(kvui::PopUpButton* popup, const std::vector<std::string>& names,
                                     const std::vector<long>& values, long current);
    // Whether the pop-up's title is drawn in the red of setTitleColor:.
    static bool hasRedTitle(const kvui::PopUpButton* popup);
    // The title the pop-up's face shows: its selected item's, or the one for no selection.
    static std::string faceTitle(const kvui::PopUpButton* popup);

    // Lock and release controls.
    void didPushBtnAELButton(kvui::View* sender);
    void didPushBtnAFLButton(kvui::View* sender);
    void didPushBtnWBLButton(kvui::View* sender);
    void setButtonTitleAtStateBtnState(kvui::Button* button, int state);
    void onShoot(kvui::View* sender);
    void changeReleseBtnImage();
    void setReleaseBtnEnabled(bool enable);
    // A decision applied: flags, pictures, enabling (main thread).
    void applyRelease(const ReleaseDecision& d);
    // The picture set the release button shows now.
    ReleasePictures releasePictures() const { return releaseSet_; }
    ReleaseFlags releaseFlags() const { return flags_; }
    bool isCtrlEnable() const { return isCtrlEnable_; }

    // The focus and exposure actions the shortcut keys reach.
    void disPushBtnAF(kvui::View* sender);
    // One manual-focus step: size 1 to 3, the sign the direction (plus for the left buttons).
    void disPushBtnMFMove(int32_t step);
    // The steps of the buttons left 3, 2, 1 then right 1, 2, 3, and of shortcut functions 1 to
    // 3 and 5 to 7 in that order.
    static constexpr int32_t kMFSteps[6] = {3, 2, 1, -1, -2, -3};
    void didChangeExposure(kvui::Slider* slider);
    void setCameraInfoToExposure();
    // The slider's range, marks and position (main thread).
    void showExposure(long index, long top, long min, long max);

    // ---- Exposure controls.

    // What the exposure-mode menu is built from, read in the background.
    struct AEModeLists {
        bool hasMode = false, fullList = false, pc = false;
        std::vector<std::string> aeNames, modeNames, fixedNames;
        std::vector<long> aeValues, modeValues, fixedValues;
        long aeMode = -1, mode = 1;
        std::string aeModeText, modeText;
    };
    static AEModeLists readAEModeLists(KVTCtrlCamera* c);
    // The menu by the rule the lists call for (main thread).
    void buildAEModeMenu(const AEModeLists& lists);
    // The face's pictures: the letter and the mode picture drawn over it, or either alone
    // (the other empty); both empty: no picture.
    struct AEModeFace {
        std::string letter, mode;
        bool operator==(const AEModeFace&) const = default;
    };
    static AEModeFace aeModeFace(long aeMode, long mode);
    void updateBtnAEModeMode(long aeMode, long mode);
    // Where the face picture is drawn, in window coordinates (empty without one).
    kvui::Rect aeModeFaceRectInWindow() const;
    void updateAEModeMenu();
    void setCurrentPopupMenuForAEModeCurrent(kvui::PopUpButton* popup, const std::string& title);
    void setCurrentPopupMenuForModeAndAEModeModeAEMode(kvui::PopUpButton* popup, long mode, long aeMode);
    void didChangeAEValue(kvui::MenuItem* item);
    void didChangeSSValue(kvui::View* sender);
    void didChangeApertureValue(kvui::View* sender);
    void didChangeISOValue(kvui::View* sender);
    // Where the exposure slider goes and the scale it stands on.
    struct SliderPlacement {
        kvui::Rect frame;
        std::string scale;
        bool operator==(const SliderPlacement&) const = default;
    };
    static SliderPlacement exposureSliderPlacement(bool pell1, double backingScale);
    void matchExposureSliderCoodinate();

    // ---- Focus controls.

    void didChangeFocusModeValue(kvui::View* sender);
    void updateMenuForFocusModeNamesValuesCurVal(kvui::PopUpButton* popup, const std::vector<std::string>& names,
                                                 const std::vector<long>& values, long current);
    void disPushBtnFS(kvui::View* sender);
    void didPushPopUpBtnFS(kvui::View* sender);
    void didPresetPS(kvui::MenuItem* item);
    // The preset menu last shown (owned).
    kvui::Menu* presetMenu() const { return presetMenu_.get(); }

    // ---- White-balance controls.

    // What the white-balance menu is built from, read in the background.
    struct WBLists {
        std::vector<std::string> names, tempNames;
        std::vector<long> values, tempValues;
        std::string tempText;
    };
    static WBLists readWBLists(KVTCtrlCamera* c);
    void didChangeWBValue(kvui::View* sender);
    void setCurrentPopupMenuForWB(kvui::PopUpButton* popup, long current, const std::string& title);
    void updateMenuForWB(long current, const std::string& title);
    // The menu from the lists read (main thread).
    void buildWBMenu(const WBLists& lists, long current, const std::string& title);
    void SetWBColorTempValue(const WBColorTempValueInfo& entry, bool isHover) override;
    bool canHoverWBColorTempValue() override;
    void DidCloseWBColorTempMenu();
    void didPushBtnWBShift(kvui::View* sender);
    kvui::Point getOriginInScreen(kvui::Window* window) const;
    void closeWBShiftWindow() override;
    void disPushBtnCWB(kvui::View* sender);
    void didChangeCWBSlider(kvui::Slider* slider);
    void setCameraInfoToCWBSize();
    // The list in the colour-temperature submenu (owned by its item), and that submenu; null
    // once released.
    WBColorTempListView* wbColorTempListView() const { return wbColorTempListView_; }
    kvui::Menu* wbColorTempMenu() const { return wbColorTempMenu_; }
    WhiteBalanceShiftWindowController* wbShiftWindow() const { return wbShiftWindow_.get(); }
    long WBCurrentValue() const { return WBCurrentValue_; }
    long WBColorTempCurrentValue() const { return WBColorTempCurrentValue_; }
    long WBHoverValue() const { return WBHoverValue_; }
    bool isWBHoverShow() const { return isWBHoverShow_; }

    void menuWillOpen(kvui::Menu* menu) override;
    void menuDidClose(kvui::Menu* menu) override;

    KVTCtrlCamera* cameraController() const { return static_cast<KVTCtrlCamera*>(kvtController()); }

    kvui::View* cameraControlBaseView() const { return base_; }
    kvui::View* shutterSpeedView() const { return shutterSpeed_; }
    kvui::View* exposureView() const { return exposure_; }
    kvui::View* whiteBalanceView() const { return whiteBalance_; }
    kvui::View* buttonAFView() const { return buttonAF_; }
    kvui::View* lockAndShootView() const { return lockAndShoot_; }
    FocusLimiterView* focusLimiterView() const { return focusLimiter_; }
    void setFocusLimiterView(FocusLimiterView* view) { focusLimiter_ = view; }

    tethrix::controls::CPopUpImageButton* popBtnAEMode() const { return popBtnAEMode_; }
    tethrix::controls::CPopUpButton* popBtnShutterSpeed() const { return popBtnShutterSpeed_; }
    tethrix::controls::CPopUpButton* popBtnAperture() const { return popBtnAperture_; }
    tethrix::controls::CPopUpButton* popBtnISO() const { return popBtnISO_; }
    kvui::Slider* exposureSlider() const { return exposureSlider_; }
    kvui::ImageView* exposureSliderBackImg() const { return exposureSliderBackImg_; }
    tethrix::controls::CPopUpButton* popBtnWhitebalance() const { return popBtnWhitebalance_; }
    tethrix::controls::CHoverButton* btnWhiteBalanceTune() const { return btnWhiteBalanceTune_; }
    tethrix::controls::CToggleButton* btnCWB() const { return btnCWB_; }
    kvui::Slider* cwbSlider() const { return cwbSlider_; }
    tethrix::controls::CPopUpButton* popBtnFocusMode() const { return popBtnFocusMode_; }
    // Left 3, 2, 1 then right 1, 2, 3.
    tethrix::controls::CButton* btnMFMove(int index) const { return btnMF_[size_t(index)]; }
    tethrix::controls::CButton* btnAF() const { return btnAF_; }
    tethrix::controls::CButton* btnFS(int n) const { return btnFS_[size_t(n - 1)]; }
    tethrix::controls::CButton* popBtnFS(int n) const { return popBtnFS_[size_t(n - 1)]; }
    tethrix::controls::CToggleButton* btnAEL() const { return btnAEL_; }
    tethrix::controls::CToggleButton* btnAFL() const { return btnAFL_; }
    tethrix::controls::CToggleButton* btnWBL() const { return btnWBL_; }
    tethrix::controls::CButton* btnRelease() const { return btnRelease_; }
    // The six pop-ups that show a camera setting.
    std::vector<kvui::PopUpButton*> settingPopUps() const;

protected:
    // What the panel hands the focus-limiter panel, on the calling thread.
    enum class LimiterCall { Update, UpdateBufferCapacity, ForcedShowPanel, ChangeShowPanel, TemporaryShowPanel,
                             ForcedShowMarker, TemporaryShowMarker, SetEnableSetting };
    virtual void toFocusLimiter(LimiterCall call, int64_t argument);

private:
    void initSubPanel(KVTWinShootControlItem* item, kvui::View* panel);
    void buildControls();
    // The current values in the controls (steps 1 to 9 of the display refresh).
    struct Shown {
        bool bulb = false;
        long aeMode = -1, shutterSpeed = -1, aperture = -1, sensitivity = -1, wbMode = -1, focusMode = -1;
        std::string aeModeText, shutterSpeedText, apertureText, sensitivityText, wbTune, wbText, focusText;
        long exposureIndex = 0, exposureTop = 0, exposureMin = 0, exposureMax = 0;
        AEModeLists aeLists;
    };
    static Shown readShown(KVTCtrlCamera* c);
    void showValues();
    void applyShown(const Shown& v);
    void loadPictures();
    CKVCamera* camera() const;
    bool isMovieMode() const;
    bool modelHas(uint32_t fact) const;
    bool connected() const;
    Locks lockStates() const;
    bool isFocusLimiterModel() const;
    bool isSupportPriorityMode() const;
    int64_t priorityMode() const;
    void showOrHide(bool refresh = true);
    ReleaseState releaseState() const;
    void setReleasePictures(ReleasePictures set);
    // Stops a running bulb exposure or series as the first step of a press, with the pictures.
    void stopShooting(ReleasePictures pictures);
    // Runs work with a reference on the controller, on that queue; the panel's end waits for
    // it, so no press still works the camera object once the window has gone.
    void background(kvp::DispatchQueue& queue, std::function<void(KVTCtrlCamera*)> work) const;
    void enableAll(const std::vector<kvui::View*>& views, bool on, bool plain);
    // The openings of the shutter-speed, aperture, sensitivity and focus-mode menus, and the
    // focus-mode menu's close.
    void openValueMenu(kvui::PopUpButton* popup);
    void closeFocusModeMenu();
    void showPresets(bool shown);
    bool modelHasCameraLists() const;
    // Shown on the main thread the lists read for a refresh or an opening.
    void showAEMode(const AEModeLists& lists, const std::string& aeModeText);
    std::vector<kvui::View*> afAndMFButtons() const;
    void openWBMenu();
    void closeWBMenu();
    void releaseWBColorTempList();
    // The restores of a close without a choice: the temperature or the mode in force before.
    void restoreWB(bool retitle);

    kvui::View *base_, *shutterSpeed_, *exposure_, *whiteBalance_, *buttonAF_, *lockAndShoot_;
    FocusLimiterView* focusLimiter_ = nullptr;

    tethrix::controls::CPopUpImageButton* popBtnAEMode_;
    tethrix::controls::CPopUpButton *popBtnShutterSpeed_, *popBtnAperture_, *popBtnISO_, *popBtnWhitebalance_,
        *popBtnFocusMode_;
    kvui::Slider *exposureSlider_, *cwbSlider_;
    kvui::ImageView* exposureSliderBackImg_;
    tethrix::controls::CHoverButton* btnWhiteBalanceTune_;
    tethrix::controls::CToggleButton *btnCWB_, *btnAEL_, *btnAFL_, *btnWBL_;
    tethrix::controls::CButton* btnMF_[6];
    tethrix::controls::CButton* btnAF_;
    tethrix::controls::CButton* btnFS_[3];
    tethrix::controls::CButton* popBtnFS_[3];
    tethrix::controls::CButton* btnRelease_;

    // Main thread only.
    // The refreshes' rule: the controls off while hidden or while a shooting operation runs;
    // and back once a release from the camera's body that turned them off is over.
    void offWhileShooting(KVTCtrlCamera* c);
    void enableAfterBodyRelease(KVTCtrlCamera* c);
    bool isCtrlEnable_ = false;
    // isCtrlEnable_ was turned off by a refresh that found a release running, not by an event.
    bool offForRelease_ = false;
    ReleaseFlags flags_;
    ReleasePictures releaseSet_ = ReleasePictures::Keep;
    bool isWBHoverShow_ = false;
    long WBCurrentValue_ = -1, WBColorTempCurrentValue_ = -1, WBHoverValue_ = -1;
    WBColorTempListView* wbColorTempListView_ = nullptr;
    kvui::Menu* wbColorTempMenu_ = nullptr;
    std::unique_ptr<WhiteBalanceShiftWindowController> wbShiftWindow_;
    bool wbShiftRunning_ = false, wbShiftReleasePending_ = false;
    std::unique_ptr<kvui::Menu> presetMenu_;
    std::string shownScale_;
    uint64_t screenToken_ = 0;

    bool releaseRunning_ = false, releaseAgain_ = false;

    std::shared_ptr<kvp::DispatchQueue> writes_;
    kvp::DispatchGroup work_;
    std::shared_ptr<std::atomic<bool>> readQueued_ = std::make_shared<std::atomic<bool>>(false);
    // The main-thread work of events, each coalesced: a wait for a controller's lock turns the
    // main run loop, so uncoalesced tasks of a stream of events would nest without end. The
    // enabling events leave their last word here for the one that runs. All of them enable
    // the same controls, so they run one after another, never one inside another: a buffer
    // refresh that read the controls off would otherwise disable the release button after an
    // enable that ran inside its wait.
    std::atomic<bool> wantEnable_{false};
    RefreshGroup refreshes_;
    MainRefresh display_{refreshes_, [this] { updateCameraSettingsDisplay(true); }};
    MainRefresh enabling_{refreshes_, [this] {
        isCtrlEnable_ = wantEnable_.load();
        offForRelease_ = false;
        showOrHide();
    }};
    MainRefresh connected_{refreshes_, [this] {
        isCtrlEnable_ = wantEnable_.load();
        offForRelease_ = false;
        showOrHide(false);
        // The refresh of the 101 that follows a connection may have run before this one, with
        // the controls still off: one more, after it, enables them by the values.
        display_.request(mainHandle());
    }};
    MainRefresh releaseImage_{refreshes_, [this] { changeReleseBtnImage(); }};
    MainRefresh buffer_{refreshes_, [this] { updateBufferCapacity(); }};
    MainRefresh hide_{refreshes_, [this] { setHideSetting(); }};
    // What the session's model has, read once a session: the events that ask come in streams,
    // and the model's lock is the one a session's start holds longest, which the main thread
    // should not queue on for every refresh.
    static constexpr uint32_t kFactPriority = 1, kFactLimiter = 2, kFactCustomWBArea = 4, kFactWBLock = 8,
                              kFactReleaseEx = 16, kFactPell1 = 32, kFactMode = 64,
                              kKnownShift = 8;
    mutable std::atomic<uint32_t> facts_{0};
};
