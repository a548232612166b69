// The camera-controls controller's white balance: the shift and its 19 x 19 grid, the custom
// records, their sizes, the measuring release and the area setting on the live view.
#include <algorithm>
#include <cstdio>

#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlLiveview.h"

// The outputs are zeroed first, so a missing, failed or differently typed WBTune reads as no
// shift; the caller cannot tell it from a real 0, 0. Either pointer may be null.
void KVTCtrlCamera::GetWBTune(long* r, long* b) {
    if (r) *r = 0;
    if (b) *b = 0;
    try {
        WithValues([&] {
            DevicePropValue& v = ValueEntry("WBTune");
            if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_WHITEBALANCETUNE) return;
            const _WB_TUNE* t = v.GetWhiteBalanceTune();
            if (!t) return;
            if (r) *r = static_cast<long>(t->lTuneR);
            if (b) *b = static_cast<long>(t->lTuneB);
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::GetWBTune");
    }
}

// A shift of 3 and -2 gives "R:3 B:-2"; without a readable value the text is empty, unlike
// GetWBTune, which reports zeros.
std::string KVTCtrlCamera::GetWBTuneString() {
    try {
        return WithValues([&]() -> std::string {
            DevicePropValue& v = ValueEntry("WBTune");
            if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_WHITEBALANCETUNE) return {};
            const _WB_TUNE* t = v.GetWhiteBalanceTune();
            if (!t) return {};
            char text[64];
            std::snprintf(text, sizeof text, "R:%ld B:%ld", static_cast<long>(t->lTuneR), static_cast<long>(t->lTuneB));
            return text;
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::GetWBTuneString");
        return {};
    }
}

void KVTCtrlCamera::SetWBTune(long r, long b) {
    if (!m_pCamera) return;
    try {
        DevicePropMap request;
        request["WBTune"] = _WB_TUNE{r, b};
        m_pCamera->SetDeviceProp(request, true, kSetTimeoutMs);
        // On -1 an update is sent, so that what is shown does not stay on the refused shift.
        if (request["WBTune"].m_Status == -1) NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::SetWBTune");
    }
}

bool KVTCtrlCamera::IsWBShiftAvailable() {
    try {
        return WithDescs([&] {
            // The descriptor is refreshed before it is tested, and only a range of exactly -9 to 9
            // on both axes passes, since the grid has 19 cells a side for the steps from -9 to 9.
            UpdateDevicePropDesc("WBTune");
            DeviceCapInfo* desc = Descriptor("WBTune", false);
            return desc && desc->m_Range[0] == -9 && desc->m_Range[1] == -9 && desc->m_Range[2] == 9 &&
                   desc->m_Range[3] == 9;
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::IsWBShiftAvailable");
        return false;
    }
}

// Lays the grid out row by row, index 19 * r + c, so the array needs room for 361 cells. With a
// size of 190 x 190 each cell is 10 wide; row 9, column 9 is index 180 and carries shift 0, 0. The
// array is allocated once and refilled by later calls.
void KVTCtrlCamera::InitWBShiftCells(float x, float y, float width, float height) {
    m_lWBShiftCellCount = kWBShiftCells;
    if (!m_pWBShiftCells) m_pWBShiftCells = new WBShiftCellInfo[kWBShiftCells];
    const float w = width / 19, h = height / 19;
    for (int r = 0; r < 19; ++r)
        for (int c = 0; c < 19; ++c)
            m_pWBShiftCells[19 * r + c] = {x + c * w, y + r * h, w, h, x + c * w + w / 2, y + r * h + h / 2, c - 9, r - 9};
}

int32_t KVTCtrlCamera::FindWBShiftCell(double px, double py) {
    if (!m_pWBShiftCells) return -1;
    for (int32_t i = 0; i < m_lWBShiftCellCount; ++i) {
        const WBShiftCellInfo& c = m_pWBShiftCells[i];
        // The right and bottom edges are left out, so a point on a shared border belongs to one
        // cell: with cells 10 wide from 0, x = 10 is in the second column.
        if (c.x <= px && px < c.x + c.width && c.y <= py && py < c.y + c.height) return i;
    }
    return -1;
}

int32_t KVTCtrlCamera::FindWBShiftCellByShift(long r, long b) {
    if (!m_pWBShiftCells) return -1;
    for (int32_t i = 0; i < m_lWBShiftCellCount; ++i)
        if (m_pWBShiftCells[i].shiftR == r && m_pWBShiftCells[i].shiftB == b) return i;
    return -1;
}

// Returns the controller's own object, created once and overwritten by the next call. A shift
// outside the grid, or a grid not laid out yet, keeps r and b but leaves the rectangle at zero.
WBShiftSelectPosition* KVTCtrlCamera::SetWBShiftSelectPosition(long r, long b) {
    if (!m_pWBShiftSelectPosition) m_pWBShiftSelectPosition = new WBShiftSelectPosition{};
    *m_pWBShiftSelectPosition = {r, b, 0, 0, 0, 0};
    const int32_t i = FindWBShiftCellByShift(r, b);
    if (i >= 0) {
        const WBShiftCellInfo& c = m_pWBShiftCells[i];
        // The marker is a square as high as the cell, centred across it: in a cell 14 wide and 10
        // high it starts 2 to the right and is 10 wide.
        m_pWBShiftSelectPosition->x = c.x + (c.width - c.height) / 2;
        m_pWBShiftSelectPosition->y = c.y;
        m_pWBShiftSelectPosition->width = c.height;
        m_pWBShiftSelectPosition->height = c.height;
    }
    return m_pWBShiftSelectPosition;
}

const char* KVTCtrlCamera::CustomWBModeName(long mode) {
    static const char* const names[] = {"CustomWBMode1", "CustomWBMode2", "CustomWBMode3", "CustomWBMode4",
                                        "CustomWBMode5"};
    // 0x8008 is index 0 and 0x800C index 4, so 0x800A gives CustomWBMode3. A null answer is how
    // the callers learn that the mode has no custom record.
    return mode >= 0x8008 && mode <= 0x800C ? names[mode - 0x8008] : nullptr;
}

long KVTCtrlCamera::GetCustomWBMode(long mode, _CUSTOM_WB_MODE* record) {
    const char* name = CustomWBModeName(mode);
    if (!name || !m_pCamera) return -1;
    try {
        // Under the current-value lock, so the controller's readers wait for the direct read.
        return WithValues([&]() -> long {
            DevicePropValue v;
            m_pCamera->GetDevicePropDirect(name, v, false);
            if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_CUSTOMWBMODE || !v.GetCustomWBMode()) return -1;
            if (record) *record = *v.GetCustomWBMode();
            return 0;
        });
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::GetCustomWBMode");
        return -1;
    }
}

long KVTCtrlCamera::SetCustomWBMode(long mode, const _CUSTOM_WB_MODE& record) {
    const char* name = CustomWBModeName(mode);
    if (!name || !m_pCamera) return -1;
    try {
        DevicePropMap request;
        request[name] = record;
        m_pCamera->SetDeviceProp(request, false, 10000);
        return static_cast<long>(request[name].m_Status);
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::SetCustomWBMode");
        return -1;
    }
}

long KVTCtrlCamera::GetCustomWBSize(long mode) {
    _CUSTOM_WB_MODE record{};
    return GetCustomWBMode(mode, &record) == 0 ? static_cast<long>(record.lAreaSize) : 1;
}

long KVTCtrlCamera::GetCustomWBSizeCount() {
    try {
        DeviceCapInfo desc;
        return FetchDescriptor("CustomWBSize", &desc) ? static_cast<long>(desc.m_ValueList.size()) : 0;
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::GetCustomWBSizeCount");
        return 0;
    }
}

long KVTCtrlCamera::GetCustomWBSizeIndex(long size) {
    try {
        DeviceCapInfo desc;
        if (!FetchDescriptor("CustomWBSize", &desc)) return 1;
        auto it = std::find(desc.m_ValueList.begin(), desc.m_ValueList.end(), size);
        // Counts from 1; with sizes 2, 4, 6 a size of 4 gives 2. An unknown size gives 1, the same
        // as the first entry.
        return it == desc.m_ValueList.end() ? 1 : static_cast<long>(it - desc.m_ValueList.begin()) + 1;
    } catch (...) {
        KVTLogCaught("KVTCtrlCamera::GetCustomWBSizeIndex");
        return 1;
    }
}

void KVTCtrlCamera::SetCustomWBSize(long mode, long size) {
    _CUSTOM_WB_MODE record{};
    long status = GetCustomWBMode(mode, &record);
    if (status == 0) {
        // The record is read first and written back with just the size changed, so its other
        // members survive.
        record.lAreaSize = size;
        status = SetCustomWBMode(mode, record);
    }
    // The AF-area controller redraws the measuring frame.
    if (status != -1) KVTCtrlAFArea::GetInstance()->NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
    NotifyEvent(KVT_EVENTTYPE_UPDATE, 0);
}

long KVTCtrlCamera::ShootCustomWB(long mode, const _CUSTOM_WB_MODE& record) {
    const long status = SetCustomWBMode(mode, record);
    // Past this line m_pCamera is set, because SetCustomWBMode answers -1 without one. The
    // measuring release only follows a record the camera accepted.
    if (status != 0) return status;
    m_pCamera->StopLiveView(0);
    int64_t result = 0;
    m_pCamera->Shoot(QSDK_RELEASE_CUSTOMWB, &result, false, false, 1000);
    // Live view comes back whether the measurement took or not.
    if (m_pCamera->StartLiveView(10000, 0) != 0) KVTCtrlLiveview::GetInstance()->StopLiveView(true, true, true, 0);
    return static_cast<long>(result);
}

void KVTCtrlCamera::SetCustomWBAreaSetting(bool start) {
    if (!m_pCamera) return;
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    if (start) {
        m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_START);
        lv->StartCustomWBAreaSetting();
        // The live view ends the setting later and enables the controls then.
        if (lv->m_bCustomWBAreaSetting) return;
        // If the setting did not start, the end event follows at once, so the start event is not
        // left without its partner.
        m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    } else {
        lv->EndCustomWBAreaSetting(true);
        m_pCamera->NotifyEvent(KVT_EVENTTYPE_SHOOT_END);
    }
}
