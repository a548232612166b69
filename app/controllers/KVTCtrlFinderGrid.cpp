/*
 * Serves the finder-grid window with two controllers, one for its live image and one for the grid
 * record. The image side copies no frames: it registers with the live view singleton and reads
 * that controller's buffer. The record side works on a local copy: GetFrameGuideGridInfo creates
 * and fills it, the per-direction calls read and change it, and SetFrameGuideGridInfo sends it
 * whole to the camera. That load has to come first, since the other grid calls fail or do nothing
 * without the copy. Both refresh their value cache on an update event before calling back.
 */
#include <cstring>

#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlFinderGridLiveview.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTSessionIF.h"

namespace {
constexpr long kWriteTimeoutMs = 5000;
}  // namespace

// --- the window's live image

KVTCtrlFinderGridLiveview::KVTCtrlFinderGridLiveview() : KVTController(KVT_KIND_FINDER_GRID_LIVEVIEW) {
    KVTCtrlLiveview::GetInstance()->SetFinderGridLiveviewController(this);
}

// Lets the live view drop its pointer before this object is gone.
KVTCtrlFinderGridLiveview::~KVTCtrlFinderGridLiveview() {
    KVTUnlinkFromLiveview(KVTCtrlLiveview::kFinderGrid, this);
}

void KVTCtrlFinderGridLiveview::ClearController() {
    KVTCtrlLiveview::GetInstance()->SetFinderGridLiveviewController(nullptr);
}

void KVTCtrlFinderGridLiveview::NotifyEvent(uint64_t code, uint64_t) {
    if (code == KVT_EVENTTYPE_UPDATE) {
        try {
            WithValues([&] {
                if (m_pCamera) m_pCamera->GetDeviceProp(m_ValueCache, true);
            });
        } catch (...) {
            KVTLogCaught("KVTCtrlFinderGridLiveview::NotifyEvent");
        }
    }
    CallBack(code);
}

void KVTCtrlFinderGridLiveview::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    for (const char* name : {"AFMode", "ImageSize", "Tessiva", "ExposureBias", "Zoom", "FocusMode"})
        pollList.AddKey(name, false);
}

bool KVTCtrlFinderGridLiveview::IsLiveViewStarted() {
    KVTSessionIF session(m_pCamera);
    return session && session->IsAppStartLiveView() != 0;
}

const uint8_t* KVTCtrlFinderGridLiveview::GetLiveViewImageData() {
    // The pointer leads into the live view's own buffer, so it holds only until that buffer is
    // reallocated; the length to use is the one GetLiveViewImageSize gives.
    return KVTCtrlLiveview::GetInstance()->m_FrameBuffer.data();
}

int64_t KVTCtrlFinderGridLiveview::GetLiveViewImageSize() { return KVTCtrlLiveview::GetInstance()->m_nFrameLength; }

// --- the grid record

KVTCtrlFinderGridWindow::KVTCtrlFinderGridWindow() : KVTController(KVT_KIND_FINDER_GRID_WINDOW) {}

void KVTCtrlFinderGridWindow::RegisterProperties() {
    KVTBase::RegisterProperties();
    // The property is registered with the atomic's address as a plain 4-byte integer, which works
    // only while the atomic has exactly that size.
    static_assert(sizeof(std::atomic<int32_t>) == 4);
    AddProperty(KVT_PROP_INT32, "m_CurrentDirection", &m_CurrentDirection, 4, 0);
}

void KVTCtrlFinderGridWindow::NotifyEvent(uint64_t code, uint64_t) {
    try {
        if (code == KVT_EVENTTYPE_CONTROL_DISABLE) {
            DisableControl();
        } else if (code == KVT_EVENTTYPE_CONTROL_ENABLE) {
            EnableControl();
        } else if (code == KVT_EVENTTYPE_UPDATE) {
            UpdatePropValues();
            WithDescs([&] {
                // Emptied first so that descriptors from an earlier refresh do not linger.
                m_DescCache.Clear();
                if (m_pCamera) m_pCamera->GetSetUpDesc(m_DescCache);
            });
        }
    } catch (...) {
        KVTLogCaught("KVTCtrlFinderGridWindow::NotifyEvent");
    }
    CallBack(code);
}

void KVTCtrlFinderGridWindow::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    // A hidden window asks for nothing, which keeps its properties out of the poll.
    if (!IsShowCtrl()) return;
    for (const char* name : {"FrameGuideMode", "FrameGuideGridInfo", "CropAreaFrameInfo"}) pollList.AddKey(name, false);
}

void KVTCtrlFinderGridWindow::UpdatePropValues() {
    WithValues([&] {
        if (m_pCamera) m_pCamera->GetDeviceProp(m_ValueCache, true);
    });
}

int32_t KVTCtrlFinderGridWindow::GetFrameGuideGridInfo() {
    if (!m_pGrid) m_pGrid = std::make_unique<_FRAME_GUIDE_GRID_INFO>();
    // Zeroed before the read, so a failure returns 0 and leaves an empty record, not the previous
    // one.
    std::memset(m_pGrid.get(), 0, sizeof *m_pGrid);
    return WithValues([&]() -> int32_t {
        const DevicePropValue& v = ValueEntry("FrameGuideGridInfo");
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_FRAMEGUIDEGRIDINFO || !v.GetAlloc()) return 0;
        std::memcpy(m_pGrid.get(), v.GetFrameGuideGridInfo(), sizeof *m_pGrid);
        return 1;
    });
}

// Directions are 1 and 2 and map to stGrid[0] and stGrid[1].
int32_t KVTCtrlFinderGridWindow::GetGridInfoOfDirection(_FRAME_GUIDE_GRID* out, int32_t direction) {
    if (!m_pGrid || !out || (direction != 1 && direction != 2)) return 0;
    *out = m_pGrid->stGrid[direction - 1];
    return 1;
}

void KVTCtrlFinderGridWindow::SetGridInfoOfDirection(int32_t direction, _FRAME_GUIDE_GRID record) {
    if (!m_pGrid || (direction != 1 && direction != 2)) return;
    m_pGrid->stGrid[direction - 1] = record;
}

int64_t KVTCtrlFinderGridWindow::SetFrameGuideGridInfo() {
    if (!m_pGrid || !m_pCamera) return -1;
    DevicePropMap request;
    request["FrameGuideGridInfo"].SetFrameGuideGridInfo(*m_pGrid);
    m_pCamera->SetDeviceProp(request, true, kWriteTimeoutMs);
    return request["FrameGuideGridInfo"].m_Status;
}

int64_t KVTCtrlFinderGridWindow::ResetFrameGuideGridInfo() {
    if (!m_pGrid) return -1;
    std::memset(m_pGrid.get(), 0, sizeof *m_pGrid);
    return SetFrameGuideGridInfo();
}

// Compared byte for byte; without a loaded record the answer is false.
bool KVTCtrlFinderGridWindow::IsSameGridInfoOfDirections() {
    return m_pGrid && std::memcmp(&m_pGrid->stGrid[0], &m_pGrid->stGrid[1], sizeof m_pGrid->stGrid[0]) == 0;
}

void KVTCtrlFinderGridWindow::SetFrameGuideMode(long value) {
    if (!m_pCamera) return;
    DevicePropMap request;
    request["FrameGuideMode"].AssignLong(value);
    m_pCamera->SetDeviceProp(request, true, kWriteTimeoutMs);
}

long KVTCtrlFinderGridWindow::GetFrameGuideMode() {
    return WithValues([&]() -> long {
        const DevicePropValue& v = ValueEntry("FrameGuideMode");
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return -1;
        return static_cast<long>(v.GetLong());
    });
}
