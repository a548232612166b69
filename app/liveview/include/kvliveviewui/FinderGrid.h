#pragma once
// The frame-guide grid window: the camera's grid of two horizontal and two vertical lines, each
// pair mirrored about the image's middle, switched on or off, in one of eight colours and eight
// transparencies, previewed over the live image and written to the camera as
// "FrameGuideGridInfo". Its live area: the live image, grey masks where the image does not
// reach, the crop frame in the sports finder, and the preview lines over the image rectangle.
//
// Camera reads happen on the events' threads ("CropAreaFrameInfo" with 101 and with the frames),
// the writes on a worker that holds the grid controller; the views change on the main thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kvcontrollers/KVTCtrlFinderGridLiveview.h"
#include "kvcamera/KVCamera.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvui/controls.h"
#include "kvui/view.h"

class CKVCamera;
class KVTContainer;

// ---- The record and the controls

// What the window's controls hold for the lines.
struct FinderGridControls {
    bool horizon = false, vertical = false;
    int horizonSlider = 0, verticalSlider = 0;
};

// The controls a half of the camera's record opens with (an all-zero half: horizontal lines on
// at 432, vertical off).
FinderGridControls KVTGridControlsFromHalf(const _FRAME_GUIDE_GRID& half);
// A half built from the controls: the lines, the fixed words, colour and transparency, and words
// 4 and 9 kept from the camera's half.
_FRAME_GUIDE_GRID KVTGridHalfFromControls(const FinderGridControls& c, int64_t colour, int64_t alpha,
                                           const _FRAME_GUIDE_GRID& current);
// The two preview lines of a slider in percent, and the label "%2d.%d %% / %2d.%d %%".
struct FinderGridLines {
    float first = 0, second = 0;
};
FinderGridLines KVTGridHorizonLines(int slider);
FinderGridLines KVTGridVerticalLines(int slider);
std::string KVTGridPercentLabel(const FinderGridLines& lines);

// The colour menu's table (red, green, blue 0 to 255) and its text keys; the opacity of a
// transparency index. An index outside 0 to 7 has neither.
struct FinderGridColour {
    const char* key;
    int red, green, blue;
};
extern const std::array<FinderGridColour, 8> kFinderGridColours;
extern const std::array<const char*, 8> kFinderGridAlphaTitles;
double KVTGridOpacity(int index);

// The crop frame of a "CropAreaFrameInfo" value (x, y, width, height in 1/1024 of the live
// image) for a live image of w x h shown s points a pixel; zero when any word is -1.
kvui::Rect KVTGridCropRect(const _CROP_AREA_FRAME_INFO& info, double w, double h, double s);
// The grey bands of the mask for an image rectangle r in a view of w x h.
std::vector<kvui::Rect> KVTGridMaskBands(double w, double h, const kvui::Rect& r);
// The sliders beside an image rectangle r inside the live view at origin liveOrigin.
void KVTGridPlaceSliders(const kvui::Rect& r, kvui::Point liveOrigin, kvui::Rect* horizon, kvui::Rect* vertical);

// ---- The views of the live area

class FinderGridPreview : public kvui::View {
public:
    explicit FinderGridPreview(const kvui::Rect& frame);
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    void SetGridRect(const kvui::Rect& r) { validRect = r; }
    kvui::Rect GetgridRect() const { return validRect; }

    kvui::Rect validRect;
    bool isShowHorizon = false, isShowVertical = false;
    float horizonLeftLine = 0.66f, horizonRightLine = 0.33f, verticalLeftLine = 0.33f, verticalRightLine = 0.66f;
    float lineColorRed = 0, lineColorGreen = 0, lineColorBlue = 1, lineColorAlpha = 1;
};

class FinderGridLiveImageView : public kvui::ImageView {
public:
    explicit FinderGridLiveImageView(const kvui::Rect& frame);
    void initialize();
    float imageScale() const;
    // The image's rectangle centred in the view; zero when the scale is not a usable number.
    kvui::Rect imageRectInImageView() const;
    kvui::Rect getImageRect() const { return imageRectInImageView(); }
};

class FinderGridCropAreaFrameView : public NSBaseView {
public:
    explicit FinderGridCropAreaFrameView(const kvui::Rect& frame);
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    // The last "CropAreaFrameInfo" read (on an event's thread) and the live image's size.
    void setCropInfo(bool valid, const _CROP_AREA_FRAME_INFO& info, double liveW, double liveH);

private:
    mutable std::mutex m_;
    bool valid_ = false, connected_ = false;
    _CROP_AREA_FRAME_INFO info_{};
    double liveW_ = 0, liveH_ = 0;
};

class FinderGridLiveBaseView : public kvui::View {
public:
    explicit FinderGridLiveBaseView(const kvui::Rect& frame);
};

class FinderGridLiveViewTransformDelegate {
public:
    virtual ~FinderGridLiveViewTransformDelegate() = default;
    virtual void notifyTransform(const kvui::Rect& gridRect) = 0;
};

class FinderGridLiveview : public NSBaseView {
public:
    explicit FinderGridLiveview(const kvui::Rect& frame);
    ~FinderGridLiveview() override;
    void initialize();
    void initializeProperty() override;
    void setLiveScreenBackgroundColor();
    void clearController();
    void update(int64_t code) override;
    bool ChangeProp();
    kvui::Rect CalcSportsFinderOnFrameGuideRect();
    void updateImageMaskImage(bool force);
    kvui::Image CreateImageMaskImage(const kvui::Rect& bounds);
    void RefreshGridLive();
    void SetIsShowHorizonGrid(bool on) { gridPreview_->isShowHorizon = on; }
    void SetIsShowVerticalGrid(bool on) { gridPreview_->isShowVertical = on; }
    void SetHorizonLeftLine(float v) { gridPreview_->horizonLeftLine = v; }
    void SetHorizonRightLine(float v) { gridPreview_->horizonRightLine = v; }
    void SetVerticalLeftLine(float v) { gridPreview_->verticalLeftLine = v; }
    void SetVerticalRightLine(float v) { gridPreview_->verticalRightLine = v; }
    void SetGridLineColorRed(float v) { gridPreview_->lineColorRed = v; }
    void SetGridLineColorGreen(float v) { gridPreview_->lineColorGreen = v; }
    void SetGridLineColorBlue(float v) { gridPreview_->lineColorBlue = v; }
    void setGridAlphaValue(double opacity) { gridPreview_->setAlphaValue(opacity); }
    kvui::Rect GetFrameGuideGridRect() const { return gridPreview_ ? gridPreview_->GetgridRect() : kvui::Rect(); }
    void SetCommonCameraImage();

    void setDelegate(FinderGridLiveViewTransformDelegate* d) { delegate_ = d; }
    FinderGridLiveImageView* liveImageView() const { return liveImageView_; }
    kvui::ImageView* liveMaskView() const { return liveMaskView_; }
    FinderGridLiveBaseView* liveBaseView() const { return liveBaseView_; }
    FinderGridCropAreaFrameView* cropAreaFrameView() const { return cropAreaFrameView_; }
    FinderGridPreview* gridPreview() const { return gridPreview_; }
    KVTCtrlFinderGridLiveview* gridLiveController() const {
        return static_cast<KVTCtrlFinderGridLiveview*>(kvtController());
    }

    static constexpr kvui::Color kGrey{31, 31, 31, 255};

private:
    // On the event's thread: the camera's crop frame record, for the main thread's use.
    void readCropInfo();

    FinderGridLiveImageView* liveImageView_;
    kvui::ImageView* liveMaskView_;
    FinderGridLiveBaseView* liveBaseView_;
    FinderGridCropAreaFrameView* cropAreaFrameView_;
    FinderGridPreview* gridPreview_;
    FinderGridLiveViewTransformDelegate* delegate_ = nullptr;
    std::mutex cropLock_;
    bool cropValid_ = false;
    _CROP_AREA_FRAME_INFO crop_{};
    double liveW_ = 0, liveH_ = 0;
};

// ---- The window

class FinderGridWindowDelegate {
public:
    virtual ~FinderGridWindowDelegate() = default;
    virtual void closeFinderGridWindow() = 0;
};

class FinderGridWindowController : public kvui::WindowDelegate, public FinderGridLiveViewTransformDelegate {
public:
    FinderGridWindowController();
    ~FinderGridWindowController() override;

    kvui::Window* window() const { return window_.get(); }
    void windowDidLoad();
    void initializeControllrer();

    void didChangeHorizon();
    void didChangeVertical();
    void didChangeHorizonSlider();
    void didChangeVerticalSlider();
    void didchangeAlphaValue();
    void didChangeColorValue();
    void setAlphaPopupButtonCurrentIndex(int64_t index);
    void setColorPopupButtonCurrentIndex(int64_t index);
    void setGridPreviewAlpha(int64_t index);
    void setGridPreviewColor(int64_t index);
    void SetDispFrameGuideGridInfo(int32_t direction);
    void onSetting();
    void onReset();
    void onCancel();
    void notifyTransform(const kvui::Rect& gridRect) override;
    void TransformSlider(const kvui::Rect& r);

    bool windowShouldClose(kvui::Window* window) override;
    void windowWillClose(kvui::Window* window) override;

    void setDelegate(FinderGridWindowDelegate* d) { delegate_ = d; }
    KVTCtrlFinderGridWindow* gridController() const { return kvtController_; }

    kvui::Button* chkHorizon() const { return chkHorizon_; }
    kvui::Button* chkVertical() const { return chkVertical_; }
    kvui::Slider* horizonSlider() const { return horizonSlider_; }
    kvui::Slider* verticalSlider() const { return verticalSlider_; }
    kvui::TextField* lblHorizonPercent() const { return lblHorizonPercent_; }
    kvui::TextField* lblVerticalPercent() const { return lblVerticalPercent_; }
    kvui::PopUpButton* popBtnColor() const { return popBtnColor_; }
    kvui::PopUpButton* popBtnAlpha() const { return popBtnAlpha_; }
    kvui::Button* btnSetting() const { return btnSetting_; }
    kvui::Button* btnHDFlaming() const { return btnHDFlaming_; }
    kvui::Button* btnCancel() const { return btnCancel_; }
    kvui::Button* chkSyncDirection() const { return chkSyncDirection_; }
    FinderGridLiveview* liveview() const { return liveview_; }
    // Whether the camera's own record has come (read on a worker after the set-up).
    bool recordRead() const { return recordRead_; }
    // The status of the last save or reset (1 before any).
    int64_t lastWriteStatus() const { return lastWriteStatus_.load(); }

    static constexpr kvui::Size kContentSize{800, 520};
    // The live area's frame in the content view.
    static kvui::Rect liveFrame() { return {40, 110, 640, 400}; }

private:
    static int64_t cameraListener(uint64_t context, int64_t code, void* param);
    // The write on a worker with the grid controller; the close follows on the main queue.
    void writeAndClose(bool reset);
    void build();
    // The controls from half 1 of the grid controller's record, applied to the preview.
    void applyHalf();

    std::unique_ptr<kvui::Window> window_;
    kvui::Button *chkHorizon_, *chkVertical_, *btnSetting_, *btnHDFlaming_, *btnCancel_, *chkSyncDirection_,
        *radioBtnHorizontal_, *radioBtnVertical_;
    kvui::Slider *horizonSlider_, *verticalSlider_;
    kvui::TextField *lblHorizonPercent_, *lblVerticalPercent_, *lblColor_, *lblTransmittance_,
        *lblFinderGridSettingMethod_;
    kvui::PopUpButton *popBtnColor_, *popBtnAlpha_;
    kvui::ImageView* imgGuidelineView_;
    kvui::View* backgroundView_;
    FinderGridLiveview* liveview_;
    CKVCamera* kvCamera_ = nullptr;
    KVTCtrlFinderGridWindow* kvtController_ = nullptr;
    KVTContainer* finderGridWindowContainer_ = nullptr;
    kvui::Rect liveViewRect_;
    FinderGridWindowDelegate* delegate_ = nullptr;
    std::atomic<int64_t> lastWriteStatus_{1};
    bool listening_ = false, closed_ = false, recordRead_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
