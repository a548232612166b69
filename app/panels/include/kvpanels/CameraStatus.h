#pragma once
// The floating camera-status window: a small borderless window on a rounded grey ground that
// shows the connected camera's name, a bar for its image buffer, the last captured image for a
// few seconds, and (filled, though hidden) the shutter speed, aperture, sensitivity, exposure
// compensation and white balance. It is dragged by its content, has a hide and an exit button,
// and keeps its position per screen in the window section of the settings file.
//
// It talks to the camera object directly, never through a controller, and never on the main
// thread: the opener hands it the camera object it listens to and a callable that runs a
// camera call while the camera object is held (and not at all once it is gone).
//
// Threads: the controller is made, used and freed on the main thread. Its camera listener runs
// on the camera object's threads; what it reads there it shows through the main queue, and
// only while the controller still exists. Freeing it removes the listener first (waiting out a
// call in progress).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kvui/controls.h"
#include "kvui/image.h"
#include "kvui/view.h"

class CKVCamera;
class KVTWinPane;
namespace tethrix::controls {
class CButton;
class CustomProgressIndicator;
}  // namespace tethrix::controls

// One row of the white-balance icon table: a camera value and the picture that shows it.
class ImageFileInfo {
public:
    ImageFileInfo(int64_t value, std::string name) : lValue(value), fileName(std::move(name)) {}
    static ImageFileInfo initWithValueFileName(int64_t value, std::string name) { return {value, std::move(name)}; }
    bool operator==(const ImageFileInfo&) const = default;
    int64_t lValue;
    std::string fileName;
};

class Zelvio_CameraStatus;

// Told when the user leaves the window by its exit button.
class Zelvio_CameraStatusDeleagte {
public:
    virtual ~Zelvio_CameraStatusDeleagte() = default;
    virtual void closeZVCameraStatus(Zelvio_CameraStatus* window) = 0;
};

// The window's ground: a rounded grey rectangle on the clear window. Mouse downs and drags on
// it (and on the labels over it, which pass them on) move the window.
class Zelvio_CustomView : public kvui::View {
public:
    static constexpr int kGroundGrey = 81;
    static constexpr double kCornerRadius = 8;
    explicit Zelvio_CustomView(const kvui::Rect& frame) : View(frame) {}
    void awakeFromNib() {}
    void setController(Zelvio_CameraStatus* controller) { controller_ = controller; }
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect& dirty) override;
    void mouseDown(const kvui::Event& e) override;
    void mouseDragged(const kvui::Event& e) override;

private:
    Zelvio_CameraStatus* controller_ = nullptr;
};

// The six values the displays show, each present only when the camera answered it with a
// number (fetch status 0).
struct ZVCameraStatusValues {
    std::optional<int64_t> shutterSpeed, aperture, sensitivity, exposureBias, wbMode, wbColorTemp;
};

class Zelvio_CameraStatus {
public:
    // Runs the call with the camera object while it is held; does not run it once it is gone.
    using CameraCall = std::function<void(const std::function<void(CKVCamera*)>&)>;

    static constexpr const char* kNibName = "Std_CameraStatus";
    static constexpr double kWidth = 260, kHeight = 96;
    // How long a captured image stays, in seconds of the kit's clock.
    static constexpr double kThumbnailSeconds = 2.5;
    // The camera's name is written after the maker's.
    static constexpr const char* kNameFormat = "KORVALUX %s";
    static constexpr const char* kNoCamera = "NO";

    // Builds the window from its layout and the icon table (without the camera-dependent
    // rows) with its pictures. A null camera object: the window stays at "NO".
    Zelvio_CameraStatus(CKVCamera* camera, CameraCall withCamera);
    static std::unique_ptr<Zelvio_CameraStatus> initWithWindowNibName(const std::string& nib, CKVCamera* camera,
                                                                      CameraCall withCamera);
    ~Zelvio_CameraStatus();
    Zelvio_CameraStatus(const Zelvio_CameraStatus&) = delete;
    Zelvio_CameraStatus& operator=(const Zelvio_CameraStatus&) = delete;

    kvui::Window* window() const { return window_.get(); }
    // Places the window, makes its ground clear, starts listening and connects on a worker.
    void windowDidLoad();

    // Any thread. On the main thread the camera is read on a worker.
    void connectCamera();
    void disconnectCamera();
    // Main thread: "NO" and no thumbnail.
    void clearCameraStatus();
    // Any thread: the six values read off the main thread, shown on it.
    void updateCameraStatus();
    // Main thread: the displays for these values.
    void showCameraStatus(const ZVCameraStatusValues& values);
    // Main thread: the buffer bar from the camera object's last buffer counts.
    void updateBufferStatus();
    // The calling thread (the camera object's, with the image announced by 102 held).
    void imageCaptured();
    // Main thread: the thumbnail goes when no newer image came since the one numbered.
    void clearThumbnailImage(uint64_t image);

    void mouseDown(const kvui::Event& e);
    void mouseDragged(const kvui::Event& e);
    void onHide();
    void onExit();
    void loadWindowPosition();
    void saveWindowPosition();

    void setZVdelegate(Zelvio_CameraStatusDeleagte* d) { delegate_ = d; }
    Zelvio_CameraStatusDeleagte* ZVdelegate() const { return delegate_; }

    // The icon table: rows in their order, the picture of the first row with the value.
    std::vector<ImageFileInfo> aryWBFile() const;
    kvui::Image getWBImage(int64_t value) const;
    // The table anew for the camera object's list type, then a row per colour temperature.
    void initWBModeDictionary(const std::vector<int64_t>& temperatures = {});
    // Main thread: every picture of the table loaded by its name.
    void initWBImage();

    // The display texts.
    static std::string shutterSpeedText(std::optional<int64_t> code);
    static std::string apertureText(std::optional<int64_t> hundredths);
    static std::string sensitivityText(std::optional<int64_t> value);

    static int64_t ZVCameraStatusCallback(uint64_t hCamera, int64_t event, void* context);

    // The outlets.
    Zelvio_CustomView* customView() const { return customView_; }
    kvui::TextField* txtModelName() const { return txtModelName_; }
    kvui::TextField* txtSS() const { return txtSS_; }
    kvui::TextField* txtF() const { return txtF_; }
    kvui::TextField* txtISO() const { return txtISO_; }
    kvui::ImageView* imgSS() const { return imgSS_; }
    kvui::ImageView* imgF() const { return imgF_; }
    kvui::ImageView* imgISO() const { return imgISO_; }
    kvui::ImageView* imgCOMP() const { return imgCOMP_; }
    kvui::ImageView* imgWB_Title() const { return imgWBTitle_; }
    kvui::ImageView* imgWB() const { return imgWB_; }
    kvui::ImageView* imgSign() const { return imgSign_; }
    kvui::TextField* txtCompValI() const { return txtCompValI_; }
    kvui::TextField* txtCompValN() const { return txtCompValN_; }
    kvui::TextField* txtCompValSlash() const { return txtCompValSlash_; }
    kvui::TextField* txtCompValD() const { return txtCompValD_; }
    kvui::TextField* txtCompValN0() const { return txtCompValN0_; }
    kvui::TextField* txtCompValSlash0() const { return txtCompValSlash0_; }
    kvui::TextField* txtCompValD0() const { return txtCompValD0_; }
    tethrix::controls::CButton* btnHide() const { return btnHide_; }
    tethrix::controls::CButton* btnExit() const { return btnExit_; }
    tethrix::controls::CustomProgressIndicator* progressBufferStatus() const { return progressBufferStatus_; }
    kvui::ImageView* imgCaptured() const { return imgCaptured_; }
    // The sign pictures: none are named, so the list is empty.
    const std::vector<kvui::Image>& aryImageSign() const { return aryImageSign_; }
    // The kit-clock time of the last captured image (-1 before any).
    double lastDate() const { return lastDate_; }
    KVTWinPane* stdControlPanel() const { return stdControlPanel_; }

private:
    // What the workers and the camera threads share with the window: the camera, the table
    // rows and the lock over them. It outlives the window while a worker still runs.
    struct Shared {
        CKVCamera* camera = nullptr;
        CameraCall withCamera;
        mutable std::mutex lock;
        std::vector<ImageFileInfo> rows;
        // The thumbnail's size in pixels, for decoding on the camera's thread.
        std::atomic<int> thumbWidth{0}, thumbHeight{0};
        // Runs f with the camera while it is held.
        void use(const std::function<void(CKVCamera*)>& f) const;
    };
    static std::vector<ImageFileInfo> tableFor(int64_t listType, bool withCamera, const std::vector<int64_t>& temperatures);
    static ZVCameraStatusValues readValues(CKVCamera* camera);
    // The connection procedure on the calling thread (never the main one).
    static void connectOn(const std::shared_ptr<Shared>& shared, std::weak_ptr<int> alive, Zelvio_CameraStatus* self);
    static void readAndShow(const std::shared_ptr<Shared>& shared, std::weak_ptr<int> alive, Zelvio_CameraStatus* self,
                            std::optional<std::string> name);
    // Runs on the main queue while the window exists.
    void onMain(std::function<void()> f);
    void awakeFromNib();
    void buildWindow();
    void showCompensation(std::optional<int64_t> v);
    void showThumbnail(kvui::Image image);
    void recordGeometry();

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<kvui::Window> window_;
    Zelvio_CameraStatusDeleagte* delegate_ = nullptr;
    bool listening_ = false;
    bool loaded_ = false;
    kvui::Point initialLocation_;
    std::vector<kvui::Image> aryImageSign_;
    std::map<std::string, kvui::Image> dicImageWB_;
    KVTWinPane* stdControlPanel_ = nullptr;
    double lastDate_ = -1;
    uint64_t imageNumber_ = 0;

    Zelvio_CustomView* customView_ = nullptr;
    kvui::TextField *txtModelName_ = nullptr, *txtSS_ = nullptr, *txtF_ = nullptr, *txtISO_ = nullptr;
    kvui::ImageView *imgSS_ = nullptr, *imgF_ = nullptr, *imgISO_ = nullptr, *imgCOMP_ = nullptr, *imgWBTitle_ = nullptr;
    kvui::ImageView *imgWB_ = nullptr, *imgSign_ = nullptr, *imgCaptured_ = nullptr;
    kvui::TextField *txtCompValI_ = nullptr, *txtCompValN_ = nullptr, *txtCompValSlash_ = nullptr, *txtCompValD_ = nullptr;
    kvui::TextField *txtCompValN0_ = nullptr, *txtCompValSlash0_ = nullptr, *txtCompValD0_ = nullptr;
    tethrix::controls::CButton *btnHide_ = nullptr, *btnExit_ = nullptr;
    tethrix::controls::CustomProgressIndicator* progressBufferStatus_ = nullptr;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
