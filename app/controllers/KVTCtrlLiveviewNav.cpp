/*
 * Keeps the navigator: a small copy of the live image with a frame that marks the part being
 * viewed. Image events fill the copy under m_csImage, while the frame is worked out from the
 * navigator size, the picture fitted into it, the zoom and the focus-point position held by the
 * live view. Each change of the frame ends in UpdateLiveViewPosition, which turns it into a
 * relative position and hands it to the live view. The navigator and image sizes must be set
 * before the frame means anything.
 */
#include "kvcontrollers/KVTCtrlLiveviewNav.h"

#include <algorithm>
#include <cstring>

#include "kvcontrollers/KVTCtrlLiveview.h"

namespace {
// Share of the navigator's width that one wide step covers: 7 units in a navigator 200 wide.
constexpr double kWideStep = 0.035;
}  // namespace

KVTCtrlLiveviewNav::KVTCtrlLiveviewNav() : KVTController(KVT_KIND_LIVEVIEW_NAV) {
    KVTCtrlLiveview::GetInstance()->SetLiveviewNavController(this);
}

// Linked controllers of this kind are not owned by the live view, so the link has to be removed
// before the object goes.
KVTCtrlLiveviewNav::~KVTCtrlLiveviewNav() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kNavigator, this); }

// The buffer is zeroed but keeps its size, which the copy in NotifyEvent depends on; the length
// alone says that there is no image.
void KVTCtrlLiveviewNav::ClearImage() {
    std::lock_guard<std::mutex> g(m_csImage);
    std::fill(m_Image.begin(), m_Image.end(), 0);
    m_nImageLength = 0;
}

// Frames are copied only while the navigator zoom is 100, so during magnification the navigator
// keeps the last full picture. An exception is logged and swallowed, so the callback still runs.
void KVTCtrlLiveviewNav::NotifyEvent(uint64_t code, uint64_t) {
    try {
        if (code == KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STARTED || code == KVT_EVENTTYPE_LIVEVIEW_SWITCH_LIVE_STOPPED ||
            code == KVT_EVENTTYPE_CAMERA_DISCONNECTED) {
            ClearImage();
        } else if (code == KVT_EVENTTYPE_LIVEVIEW_IMAGE && m_nZoom == 100) {
            KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
            std::lock_guard<std::mutex> g(m_csImage);
            // Whatever length the live view reports, no more than both buffers hold.
            const size_t room = std::min(kImageSize, lv->m_FrameBuffer.size());
            const int64_t reported = lv->m_nFrameLength;
            // A reported length of 0 or less becomes 0, and a larger one is cut to the room. The
            // bytes copied are always the full room; the length decides how many of them
            // GetNavImageData returns.
            const size_t n = reported <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(reported), room);
            std::memcpy(m_Image.data(), lv->m_FrameBuffer.data(), room);
            m_nImageLength = static_cast<int64_t>(n);
        } else if (code == KVT_EVENTTYPE_UPDATE) {
            RefreshValueCache();
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlLiveviewNav::NotifyEvent");
    }
    CallBack(code);
}

void KVTCtrlLiveviewNav::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlLiveviewNav::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

// Returns a copy made under the lock, so a frame arriving meanwhile cannot change what the caller
// reads.
std::vector<uint8_t> KVTCtrlLiveviewNav::GetNavImageData() {
    std::lock_guard<std::mutex> g(m_csImage);
    return std::vector<uint8_t>(m_Image.begin(), m_Image.begin() + m_nImageLength);
}

int64_t KVTCtrlLiveviewNav::GetNavImageSize() {
    std::lock_guard<std::mutex> g(m_csImage);
    return m_nImageLength;
}

// Unlike GetNavImageData, this hands out the live view's own buffer, with no copy and no lock.
const uint8_t* KVTCtrlLiveviewNav::GetLiveViewImageData() { return KVTCtrlLiveview::GetInstance()->m_FrameBuffer.data(); }
int64_t KVTCtrlLiveviewNav::GetLiveViewImageSize() { return KVTCtrlLiveview::GetInstance()->m_nFrameLength; }
int32_t KVTCtrlLiveviewNav::GetPreviewOrientation() {
    return KVTCtrlLiveview::GetInstance()->GetReceivedImageOrientation();
}

int32_t KVTCtrlLiveviewNav::GetZoomIndexCount() { return KVTCtrlLiveview::GetInstance()->GetZoomCount(); }
int32_t KVTCtrlLiveviewNav::GetZoomValue(int32_t index) { return KVTCtrlLiveview::GetInstance()->GetZoomValue(index); }
int32_t KVTCtrlLiveviewNav::GetCurrentZoomIndex() { return KVTCtrlLiveview::GetInstance()->GetZoomIndex(); }
void KVTCtrlLiveviewNav::SetLiveViewZoom(int32_t zoom, bool flag) {
    KVTCtrlLiveview::GetInstance()->SetZoom(zoom, flag, true, true);
}

void KVTCtrlLiveviewNav::SetNavZoom(int32_t zoom) {
    // Values below 100 become 100, since the frame cannot be larger than the picture.
    m_nZoom = zoom > 99 ? zoom : 100;
    UpdateNavFrame();
}

bool KVTCtrlLiveviewNav::IsNavigatorLocked() { return m_pCamera && m_pCamera->IsCommonModel() && m_bLiveMode; }

void KVTCtrlLiveviewNav::SetNavigatorSize(double w, double h) { m_dNavW = w, m_dNavH = h; }
void KVTCtrlLiveviewNav::SetNavImageSize(double w, double h) { m_dImageW = w, m_dImageH = h; }

// The navigator image fitted into the navigator.
void KVTCtrlLiveviewNav::PictureSize(double* w, double* h) {
    // With no image size set yet, the navigator's own size is adopted and stored, so the picture
    // fills it. If only one side is missing the picture is 0 by 0, which also avoids the division
    // below.
    if (m_dImageW == 0 && m_dImageH == 0) m_dImageW = m_dNavW.load(), m_dImageH = m_dNavH.load();
    if (m_dImageW <= 0 || m_dImageH <= 0) {
        *w = *h = 0;
        return;
    }
    // The smaller ratio wins so that both sides fit: an image of 600 by 300 in a navigator of 300
    // by 200 is scaled by 0.5 to 300 by 150.
    const double m = std::min(m_dNavW / m_dImageW, m_dNavH / m_dImageH);
    *w = m * m_dImageW, *h = m * m_dImageH;
}

void KVTCtrlLiveviewNav::GetFitImageSize(double* w, double* h) {
    if (!w || !h) return;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    double dw = 0, dh = 0;
    // The live image's size is used when there is one, the stored picture otherwise. The next line
    // narrows it to the AF area if the live view has one.
    if (!lv->IsLiveViewActive() || !lv->GetLiveViewImageSize(&dw, &dh, m_dNavW, m_dNavH)) PictureSize(&dw, &dh);
    if (!lv->GetValidateAFArea(w, h, dw, dh)) *w = dw, *h = dh;
}

bool KVTCtrlLiveviewNav::UseWideSteps(bool on) { return on && !(m_pCamera && m_pCamera->IsPell1()); }

// A wide step is the same both ways and depends on the navigator's width alone. Otherwise one step
// is one focus point: 300 units over 30 columns gives 10. With no columns or rows the step is 0
// and the frame stays put.
void KVTCtrlLiveviewNav::Steps(bool wide, double* stepX, double* stepY) {
    if (wide) {
        *stepX = *stepY = m_dNavW * kWideStep;
        return;
    }
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    double fw = 0, fh = 0;
    GetFitImageSize(&fw, &fh);
    const int32_t columns = lv->GetFocusPointColumns(), rows = lv->GetFocusPointRows();
    *stepX = columns > 0 ? fw / columns : 0;
    *stepY = rows > 0 ? fh / rows : 0;
}

// The frame is the picture shrunk by the zoom, centred on the navigator and moved by whole steps.
// For a navigator of 300 by 200, a picture of 300 by 150, zoom 200 and position 0, 0, the margins
// are 0 and 25, the frame is 150 by 75 and its corner is at 75, 62.5.
void KVTCtrlLiveviewNav::UpdateFrame(int32_t column, int32_t row) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    const int32_t zoom = std::max<int32_t>(m_nZoom, 100);
    const double s = 100.0 / zoom;
    const bool live = m_bLiveMode;
    double pw = 0, ph = 0;
    if (!live || !lv->GetLiveViewImageSize(&pw, &ph, m_dNavW, m_dNavH)) PictureSize(&pw, &ph);
    m_dPictureW = pw, m_dPictureH = ph;
    m_dMarginX = (m_dNavW - pw) / 2, m_dMarginY = (m_dNavH - ph) / 2;
    m_dFrameW = s * pw, m_dFrameH = s * ph;
    double stepX, stepY;
    Steps(UseWideSteps(live), &stepX, &stepY);
    double x = m_dNavW / 2 + stepX * column - m_dFrameW / 2;
    double y = m_dNavH / 2 + stepY * row - m_dFrameH / 2;
    // The lower bound wins when the frame is larger than the picture.
    y = std::max(m_dMarginY, std::min(y, m_dMarginY + ph - m_dFrameH));
    // With a 1:1 aspect above zoom 160 in live mode the horizontal limit is skipped, so the frame
    // may pass the picture's sides. The vertical limit still holds.
    const bool squareMagnified = live && !(m_pCamera && m_pCamera->IsPell1()) && lv->asspectX == 1.0f &&
                                 lv->asspectY == 1.0f && zoom > 160;
    if (!squareMagnified) x = std::max(m_dMarginX, std::min(x, m_dMarginX + pw - m_dFrameW));
    m_dFrameX = x, m_dFrameY = y;
    UpdateLiveViewPosition();
}

void KVTCtrlLiveviewNav::UpdateNavFrame() {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    UpdateFrame(lv->m_nZoomPosX, lv->m_nZoomPosY);
}

// Differs from UpdateNavFrame only in its source, the hand tool's position instead of the zoom
// position.
void KVTCtrlLiveviewNav::UpdateNavFrameByHandTool() {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    UpdateFrame(lv->m_nHandToolPosX, lv->m_nHandToolPosY);
}

// Note the order, y before x. The position is taken as given, without limits, and the live view is
// told about the move unless liveViewOff is set.
void KVTCtrlLiveviewNav::MoveNavFrame(bool liveViewOff, double y, double x) {
    m_dFrameY = y, m_dFrameX = x;
    UpdateLiveViewPosition();
    if (!liveViewOff) KVTCtrlLiveview::GetInstance()->NotifyEvent(KVT_EVENTTYPE_LIVEVIEWNAV_MOVE, 0);
}

void KVTCtrlLiveviewNav::MoveNavFrameRight() {
    const bool running = KVTCtrlLiveview::GetInstance()->IsLiveViewActive();
    double stepX, stepY, fw = 0, fh = 0;
    Steps(UseWideSteps(running), &stepX, &stepY);
    GetFitImageSize(&fw, &fh);
    // While live view runs the limit is the right edge of the centred image: in a navigator 300
    // wide, an image of 200 ends at 250. Otherwise it is the navigator's own edge.
    const double edge = running ? (m_dNavW - fw) / 2 + fw : m_dNavW.load();
    m_dFrameX += stepX;
    if (m_dFrameX + m_dFrameW > edge) m_dFrameX = edge - m_dFrameW;
    UpdateLiveViewPosition();
}

void KVTCtrlLiveviewNav::MoveNavFrameLeft() {
    const bool running = KVTCtrlLiveview::GetInstance()->IsLiveViewActive();
    double stepX, stepY;
    Steps(UseWideSteps(running), &stepX, &stepY);
    // The left limit is 0, the navigator's edge, whether or not live view is running.
    m_dFrameX = std::max(0.0, m_dFrameX - stepX);
    UpdateLiveViewPosition();
}

void KVTCtrlLiveviewNav::MoveNavFrameDown() {
    const bool running = KVTCtrlLiveview::GetInstance()->IsLiveViewActive();
    double stepX, stepY, fw = 0, fh = 0;
    Steps(UseWideSteps(running), &stepX, &stepY);
    GetFitImageSize(&fw, &fh);
    const double edge = running ? (m_dNavH - fh) / 2 + fh : m_dNavH.load();
    m_dFrameY += stepY;
    if (m_dFrameY + m_dFrameH > edge) m_dFrameY = edge - m_dFrameH;
    UpdateLiveViewPosition();
}

void KVTCtrlLiveviewNav::MoveNavFrameUp() {
    const bool running = KVTCtrlLiveview::GetInstance()->IsLiveViewActive();
    double stepX, stepY;
    Steps(UseWideSteps(running), &stepX, &stepY);
    m_dFrameY = std::max(0.0, m_dFrameY - stepY);
    UpdateLiveViewPosition();
}

// While live view runs, the frame times the zoom is the whole picture again, so the result is the
// frame's corner as a share of the picture: with a navigator 300 wide, zoom 200, a frame 150 wide
// and x 75, it is 75 / 300 = 0.25. Without live view it is a share of the navigator. A zero size
// gives 0 instead of a division by zero.
void KVTCtrlLiveviewNav::UpdateLiveViewPosition() {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    double px = 0, py = 0;
    if (lv->IsLiveViewActive()) {
        const double z = m_nZoom / 100.0;
        if (m_dFrameW > 0) px = (m_dFrameX - (m_dNavW - z * m_dFrameW) / 2) / (z * m_dFrameW);
        if (m_dFrameH > 0) py = (m_dFrameY - (m_dNavH - z * m_dFrameH) / 2) / (z * m_dFrameH);
    } else {
        if (m_dNavW > 0) px = m_dFrameX / m_dNavW;
        if (m_dNavH > 0) py = m_dFrameY / m_dNavH;
    }
    lv->SetViewPosition(py, px);
}
