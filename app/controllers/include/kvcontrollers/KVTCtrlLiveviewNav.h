#pragma once
// The navigator: the whole picture with a frame around the part the magnified live view shows,
// and its own copy of the last unmagnified live frame.
#include <atomic>
#include <mutex>
#include <vector>

#include "kvcontrollers/KVTController.h"

class KVTCtrlLiveviewNav : public KVTController {
public:
    static constexpr size_t kImageSize = 1 << 20;

    KVTCtrlLiveviewNav();
    ~KVTCtrlLiveviewNav() override;

    void NotifyEvent(uint64_t code, uint64_t param) override;
    void EnableControl() override;
    void DisableControl() override;

    // Live image shown rather than the captured picture.
    void SetLiveMode(bool on) { m_bLiveMode = on; }
    bool IsLiveMode() const { return m_bLiveMode; }

    // The copy and its length, under the image lock.
    std::vector<uint8_t> GetNavImageData();
    int64_t GetNavImageSize();
    const uint8_t* GetLiveViewImageData();
    int64_t GetLiveViewImageSize();
    int32_t GetPreviewOrientation();

    int32_t GetZoomIndexCount();
    int32_t GetZoomValue(int32_t index);
    int32_t GetCurrentZoomIndex();
    void SetLiveViewZoom(int32_t zoom, bool flag);
    void SetNavZoom(int32_t zoom);
    int32_t GetNavZoom() const { return m_nZoom; }
    bool IsNavigatorLocked();

    void SetNavigatorSize(double w, double h);
    void GetNavigatorSize(double* w, double* h) const {
        if (w) *w = m_dNavW;
        if (h) *h = m_dNavH;
    }
    void SetNavImageSize(double w, double h);
    void UpdateNavFrame();
    void UpdateNavFrameByHandTool();
    void MoveNavFrame(bool liveViewOff, double y, double x);
    void MoveNavFrameRight();
    void MoveNavFrameLeft();
    void MoveNavFrameDown();
    void MoveNavFrameUp();
    void GetFitImageSize(double* w, double* h);
    void UpdateLiveViewPosition();

    // The frame: origin y, x and size.
    double m_dFrameY = 0, m_dFrameX = 0, m_dFrameW = 0, m_dFrameH = 0;
    // The picture drawn last time the frame was computed.
    double m_dPictureW = 0, m_dPictureH = 0, m_dMarginX = 0, m_dMarginY = 0;

private:
    void UpdateFrame(int32_t column, int32_t row);
    void PictureSize(double* w, double* h);
    bool UseWideSteps(bool liveMode);
    void Steps(bool wide, double* stepX, double* stepY);
    void ClearImage();

    // Set by the pane on the main thread, read by the frame's updates on workers.
    std::atomic<double> m_dNavW{0}, m_dNavH{0}, m_dImageW{0}, m_dImageH{0};
    std::atomic<int32_t> m_nZoom{100};
    std::atomic<bool> m_bLiveMode{false};
    std::mutex m_csImage;
    std::vector<uint8_t> m_Image = std::vector<uint8_t>(kImageSize);
    int64_t m_nImageLength = 0;
};
