// The AF-area controller: grid cells, frames, hit tests and the model's focus geometry.
#include "kvcontrollers/KVTCtrlAFArea.h"

#include <algorithm>
#include <cmath>

#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTSessionIF.h"

namespace {

constexpr int64_t kAFSingle = 0x8001;
constexpr int64_t kAFZone = 0x8002;
constexpr int64_t kFocusManual = 1;
constexpr long kFocusAreaTimeoutMs = 5000;
// The camera's custom white-balance area frame: 10240 units wide, cells 358 units apart.
constexpr int32_t kAreaWidth = 10240;
constexpr int32_t kAreaPitch = 358;

// Recursive because GetInstance holds it while the constructor locks it again on the same thread.
std::recursive_mutex g_csInstance;
KVTCtrlAFArea* g_instance = nullptr;

// Halves and rounds down for negative numbers too: -5 gives -3, where plain division would give
// -2.
int32_t floorHalf(int32_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

int64_t field(const DevicePropValue::StringLongMap& m, const char* key, int64_t fallback) {
    auto it = m.find(key);
    return it == m.end() ? fallback : it->second;
}

}  // namespace

// Made on first use, so the lock exists even if a link registers itself while globals are still
// being initialised.
std::recursive_mutex& KVTCameraControlsLink::Lock() {
    static std::recursive_mutex m;
    return m;
}

KVTCameraControlsLink*& KVTCameraControlsLink::Slot() {
    static KVTCameraControlsLink* slot = nullptr;
    return slot;
}

// There is one slot, and a new link replaces the former. The slot does not own the link, so a link
// must be taken out, by registering null, before it is destroyed.
void KVTCameraControlsLink::Register(KVTCameraControlsLink* link) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Slot() = link;
}

KVTCtrlAFArea* KVTCtrlAFArea::GetInstance() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    if (!g_instance) new KVTCtrlAFArea();  // the constructor fills the slot
    return g_instance;
}

// Any construction makes the new object the instance, not just the one in GetInstance.
KVTCtrlAFArea::KVTCtrlAFArea() : KVTController(KVT_KIND_AF_AREA) {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    g_instance = this;
}

KVTCtrlAFArea::~KVTCtrlAFArea() {
    std::lock_guard<std::recursive_mutex> g(g_csInstance);
    // An older object that dies after a newer one took over must not clear the slot.
    if (g_instance == this) g_instance = nullptr;
}

void KVTCtrlAFArea::NotifyEvent(uint64_t code, uint64_t) {
    // The cache is read anew before the callback, so listeners see current values.
    if (code == KVT_EVENTTYPE_UPDATE) RefreshValueCache();
    CallBack(code);
}

void KVTCtrlAFArea::GetReferenceCameraPropKeys(DeviceKeyMap& pollList) {
    // While the control is hidden it asks for no polling.
    if (!IsShowCtrl()) return;
    pollList.AddKeys({"ImageSize", "FocusArea", "FocusMode", "AFMode"}, false);
}

// ---------------------------------------------------------------- grid and frames

void KVTCtrlAFArea::MakeAFPointCells(int32_t columns, int32_t rows, int32_t fullColumns, int32_t fullRows, float x0,
                                     float y0, float width, float height) {
    // A grid that is empty, negative or absurdly large keeps no cells.
    const bool usable = columns >= 1 && rows >= 1 && int64_t(columns) * rows <= kMaxCells;
    const int32_t n = usable ? columns * rows : 0;
    // The camera object's reads may turn the main loop, where the cells can be built anew: ask
    // them before the cells are touched.
    const bool wbArea = usable && m_pCamera && m_pCamera->IsSupportCustomWBArea();
    // With the width of 10240, a height of 7680 gives 4:3 and 6827 gives about 3:2.
    const int32_t areaHeight = wbArea && m_pCamera->GetCustomWBAreaType() == 2 ? 7680 : 6827;
    // The array is kept when the number of cells is unchanged, for instance when only the view's
    // size differs; each cell is reset in the loop anyway.
    if (n != m_nCellCount) {
        m_pCells.reset();
        m_nCellCount = n;
    }
    if (!usable) {
        UpdateAFFrame();
        return;
    }
    if (!m_pCells) m_pCells = std::make_unique<AFPointCell[]>(static_cast<size_t>(n));

    const float cellW = width / static_cast<float>(columns);
    const float cellH = height / static_cast<float>(rows);
    // Columns and rows are numbered from the centre: 9 columns run from -4 to 4, and 8 columns
    // from -4 to 3.
    const int32_t hc = static_cast<int32_t>(std::floor(columns * 0.5));
    const int32_t hr = static_cast<int32_t>(std::floor(rows * 0.5));
    for (int32_t j = 0; j < rows; ++j) {
        for (int32_t i = 0; i < columns; ++i) {
            AFPointCell& c = m_pCells[static_cast<size_t>(j * columns + i)];
            c = AFPointCell{};
            c.x = static_cast<float>(i) * cellW + x0;
            c.y = static_cast<float>(j) * cellH + y0;
            c.w = cellW;
            c.h = cellH;
            c.cx = c.x + cellW * 0.5f;
            c.cy = c.y + cellH * 0.5f;
            c.column = i - hc;
            c.row = j - hr;
            if (!wbArea) continue;
            // The cell's left edge in the area frame. Cells left out at the sides are counted in
            // first, then the margin that centres the full grid is added. With 27 full columns, 25
            // used and i=0 this is 1 * 358 + 574 / 2 = 645.
            c.areaX = ((fullColumns - columns) / 2 + i) * kAreaPitch + floorHalf(kAreaWidth - kAreaPitch * fullColumns);
            // Rows count from the bottom here, while c.y grows downwards, hence rows - 1 - j. With
            // 17 rows of 17 and a height of 6827 the bottom row gives 370 and the top row 16 * 358
            // + 370 = 6098.
            c.areaY = ((fullRows - rows) / 2 + rows - 1 - j) * kAreaPitch + (areaHeight - kAreaPitch * fullRows) / 2;
            c.pitchX = 35.0f;
            // The vertical pitch is stretched by width over height, so both axes use the same
            // scale, in tenths. 358 * 10240 / 6827 is 536, which becomes 53; with 7680 it is 477,
            // which becomes 47.
            c.pitchY = static_cast<float>((kAreaPitch * kAreaWidth / areaHeight) / 10);
            // Half a pitch leads to the middle, and the tenths are cut off: an areaX of 645 gives
            // 824 / 10 = 82. MatchCustomWBCell compares camera positions with these figures.
            c.centreX = (c.areaX + kAreaPitch / 2) / 10;
            c.centreY = ((c.areaY + kAreaPitch / 2) * kAreaWidth / areaHeight) / 10;
        }
    }
    UpdateAFFrame();
}

// The pointer leads into the cell array and must not be kept across MakeAFPointCells, which may
// replace or refill it.
const AFPointCell* KVTCtrlAFArea::GetCell(int32_t index) const {
    if (!m_pCells || index < 0 || index >= m_nCellCount) return nullptr;
    return &m_pCells[static_cast<size_t>(index)];
}

void KVTCtrlAFArea::SetAFCurrentPosAndSize(int64_t column, int64_t row, int64_t size) {
    if (!m_pAFFrame) m_pAFFrame = std::make_unique<AFAreaFrame>();
    m_pAFFrame->column = column;
    m_pAFFrame->row = row;
    m_pAFFrame->size = size;
    // Cleared first because UpdateAFFrame returns early when no cell fits; the frame is then empty
    // instead of showing the former place.
    m_pAFFrame->x = m_pAFFrame->y = m_pAFFrame->w = m_pAFFrame->h = 0;
    UpdateAFFrame();
}

// Works out the AF frame's rectangle in view units from its column, row and size. It needs cells,
// a frame and a camera; if one is missing, or no cell has that position, the rectangle stays as it
// was.
void KVTCtrlAFArea::UpdateAFFrame() {
    if (!m_pCells || !m_pAFFrame || m_nCellCount < 1 || !m_pCamera) return;
    // The camera object's read may turn the main loop, where the cells can be built anew: read
    // it first and copy the cell after it.
    const CKVCamera::SavedFocusSetting saved = m_pCamera->GetSavedFocusSetting();
    // Tested again because the read above may have replaced or dropped the cells.
    if (!m_pCells || !m_pAFFrame) return;
    AFAreaFrame& f = *m_pAFFrame;
    const int32_t k = GetAFPointCellIndex(f.column, f.row);
    if (k < 0 || k >= m_nCellCount) return;
    const AFPointCell c = m_pCells[static_cast<size_t>(k)];
    // A zone takes its size from the saved setting, not from the frame. Both scales are fractions
    // of the view's width, the height included: at width 1000, scales of 0.3 and 0.2 give 300 by
    // 200 around the cell's centre.
    if (saved.afMode == kAFZone) {
        float sw = 0, sh = 0;
        GetFocusSizeZoneScale(saved.focusArea.lSize, &sw, &sh);
        f.w = sw * m_fViewWidth;
        f.h = sh * m_fViewWidth;
        f.x = c.cx - f.w / 2;
        f.y = c.cy - f.h / 2;
        return;
    }
    int64_t size = f.size;
    if (m_pCamera->IsSupportFocusAreaSizeLimit()) {
        // The model may allow only a smaller frame at the edge of its AF grid. A missing table
        // leaves all figures 0, which switches the limit off.
        const auto m = KVTReadModelTable(m_pCamera, "FocusAreaSizeLimit", {saved.numberFocusPoint, saved.afMode});
        const int64_t maxX = field(m, "FOCUS_AREA_SIZE_LIMIT_MAX_X", 0);
        const int64_t minX = field(m, "FOCUS_AREA_SIZE_LIMIT_MIN_X", 0);
        const int64_t maxY = field(m, "FOCUS_AREA_SIZE_LIMIT_MAX_Y", 0);
        const int64_t minY = field(m, "FOCUS_AREA_SIZE_LIMIT_MIN_Y", 0);
        const int64_t limit = field(m, "FOCUS_AREA_SIZE_LIMIT_SIZE", 0);
        // Zero means no bound given, so column or row 0, the centre, never counts as an edge.
        const bool onEdge = (maxX != 0 && f.column == maxX) || (minX != 0 && f.column == minX) ||
                            (maxY != 0 && f.row == maxY) || (minY != 0 && f.row == minY);
        if (limit != 0 && size > limit && onEdge) size = limit;
    }
    float s = 0;
    GetFocusSizeSingleScale(size, &s);
    f.w = f.h = s * m_fViewWidth;
    // A frame larger than its cell reaches out evenly on both sides: a cell 20 wide and a frame 50
    // wide put x 15 to the left of the cell.
    f.x = c.x + (c.w - f.w) * 0.5f;
    f.y = c.y + (c.h - f.w) * 0.5f;
}

// The low edges belong to the cell and the high ones do not, so a point on a shared edge falls
// into the later cell alone. A point outside the grid gives -1.
int32_t KVTCtrlAFArea::HitTestAFPointCell(double x, double y) const {
    if (!m_pCells) return -1;
    for (int32_t k = 0; k < m_nCellCount; ++k) {
        const AFPointCell& c = m_pCells[static_cast<size_t>(k)];
        if (c.x <= x && x < c.x + c.w && c.y <= y && y < c.y + c.h) return k;
    }
    return -1;
}

int32_t KVTCtrlAFArea::FindAFPointCell(int64_t column, int64_t row) {
    if (GetAFMode() == kAFZone && m_pCamera) {
        // Width and height of the zone in cells for each size code; any other code counts as 3 by
        // 3.
        int64_t zw = 3, zh = 3;
        switch (m_pCamera->GetSavedFocusSetting().focusArea.lSize) {
        case 2:
        case 18: zw = 5, zh = 3; break;
        case 3:
        case 19: zw = 5, zh = 5; break;
        case 20: zw = 7, zh = 7; break;
        default: break;
        }
        KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
        // The zone's centre must stay far enough from the border for the whole zone to fit. With
        // 15 columns and a zone 7 wide the limit is 4, so column 6 becomes 4.
        const int64_t limitX = (lv->m_nAFAreaPointX - zw) / 2;
        const int64_t limitY = (lv->m_nAFAreaPointY - zh) / 2;
        // min over max keeps the outcome defined when the grid is narrower than the zone.
        column = std::min(std::max(column, -limitX), limitX);
        row = std::min(std::max(row, -limitY), limitY);
    }
    return GetAFPointCellIndex(column, row);
}

// Takes the numbers counted from the centre, not from the corner, and gives the position in the
// cell array, or -1.
int32_t KVTCtrlAFArea::GetAFPointCellIndex(int64_t column, int64_t row) const {
    if (!m_pCells) return -1;
    for (int32_t k = 0; k < m_nCellCount; ++k) {
        const AFPointCell& c = m_pCells[static_cast<size_t>(k)];
        if (c.column == column && c.row == row) return k;
    }
    return -1;
}

void KVTCtrlAFArea::GetAFPointAt(float x, float y, int64_t* column, int64_t* row) const {
    if (!column || !row) return;
    if (!m_pCells) {
        *column = *row = -1;
        return;
    }
    const int32_t k = HitTestAFPointCell(x, y);
    // Outside every cell the outputs keep what the caller put in, whereas a missing grid sets both
    // to -1.
    if (k < 0) return;
    *column = m_pCells[static_cast<size_t>(k)].column;
    *row = m_pCells[static_cast<size_t>(k)].row;
}

// Pulls a position back to where an area of the given size may lie. Limits are symmetric about the
// centre, and sizes without a rule pass unchanged.
void KVTCtrlAFArea::LimitAFPointPosition(int64_t* column, int64_t* row, int64_t size) {
    if (!column || !row || !m_pCamera) return;
    auto clamp = [](int64_t* v, int64_t limit) { *v = std::min(std::max(*v, -limit), limit); };
    if (m_pCamera->IsPell1()) {
        if (size == 3) clamp(row, 3);
        if (size == 2) clamp(column, 3);
        return;
    }
    if (size != 19 && size != 20) return;
    // Starting from 0, an image size that cannot be read does not count as square and gets the
    // wider limits.
    float w = 0, h = 0;
    GetImageAspectRatio(&w, &h);
    const bool square = w == 1.0f && h == 1.0f;
    // Size 20 is held on the middle row and moves sideways only: column 5 becomes 3, or 1 for a
    // square image. Size 19 may also move one row up or down.
    if (size == 20) {
        clamp(column, square ? 1 : 3);
        *row = 0;
    } else {
        clamp(column, square ? 2 : 4);
        clamp(row, 1);
    }
}

// ---------------------------------------------------------------- custom white-balance area

AFAreaFrame* KVTCtrlAFArea::GetCustomWBFrame() {
    // Made on first request and owned by this controller. UpdateCustomWBFrameScale does nothing
    // until it exists.
    if (!m_pCustomWBFrame) m_pCustomWBFrame = std::make_unique<AFAreaFrame>();
    return m_pCustomWBFrame.get();
}

// Finds the cell whose window around centreX and centreY holds the camera's position. With centreX
// 82 and a pitch of 35 the low edge 64.5 is cut to 64, so 64 up to but not including 99 match.
int32_t KVTCtrlAFArea::MatchCustomWBCell(int64_t posX, int64_t posY) const {
    if (!m_pCells) return -1;
    for (int32_t k = 0; k < m_nCellCount; ++k) {
        const AFPointCell& c = m_pCells[static_cast<size_t>(k)];
        // The low edge is cut to a whole unit before it is compared.
        const int64_t left = static_cast<int64_t>(c.centreX - c.pitchX * 0.5f);
        const int64_t top = static_cast<int64_t>(c.centreY - c.pitchY * 0.5f);
        if (left <= posX && posX < left + c.pitchX && top <= posY && posY < top + c.pitchY) return k;
    }
    return -1;
}

// The cell index must be valid and the frame's size already set; both callers see to that. The
// frame is square, and its side is the model's fraction for that size times the given scale.
void KVTCtrlAFArea::PlaceCustomWBFrame(int32_t cell, float scale) {
    const AFPointCell& c = m_pCells[static_cast<size_t>(cell)];
    AFAreaFrame& f = *GetCustomWBFrame();
    float s = 0;
    GetFocusSizeSingleScale(f.size, &s);
    const float w = s * scale;
    f.x = c.cx - w / 2;
    f.y = c.cy - w / 2;
    f.w = f.h = w;
}

// Reads the white-balance record through the controls link and moves the frame to it. The result
// is the link's, and stays -1 when no link answered. It is 0 even if no cell matches, in which
// case the frame is left alone.
int64_t KVTCtrlAFArea::UpdateCustomWBFrame(float scale) {
    long result = -1;
    _CUSTOM_WB_MODE record{};
    KVTCameraControlsLink::With([&](KVTCameraControlsLink& l) { result = l.GetCustomWBMode(l.GetWBMode(), &record); });
    if (result != 0) return result;
    const int32_t k = MatchCustomWBCell(record.lAreaX, record.lAreaY);
    if (k < 0) return result;
    AFAreaFrame& f = *GetCustomWBFrame();
    // Size and position are stored before placing: PlaceCustomWBFrame reads the size, and
    // UpdateCustomWBFrameScale finds the cell again from the position.
    f.size = record.lAreaSize;
    f.posX = record.lAreaX;
    f.posY = record.lAreaY;
    PlaceCustomWBFrame(k, scale);
    return result;
}

// For a change of view size: uses the stored position and does not read the record again.
void KVTCtrlAFArea::UpdateCustomWBFrameScale(float scale) {
    if (!m_pCustomWBFrame || !m_pCells) return;
    const int32_t k = MatchCustomWBCell(m_pCustomWBFrame->posX, m_pCustomWBFrame->posY);
    if (k >= 0) PlaceCustomWBFrame(k, scale);
}

// ---------------------------------------------------------------- model geometry

DevicePropValue::StringLongMap KVTReadModelTable(CKVCamera* camera, const char* name, std::vector<int64_t> params) {
    // Asks for a model table, with the parameters choosing the entry. Every failure, from a
    // missing camera to a wrong type, gives an empty map, so callers need to handle nothing but
    // missing keys.
    if (!camera) return {};
    try {
        DevicePropMap request;
        request[name].m_Params = std::move(params);
        camera->GetDeviceProp(request, true);
        const DevicePropValue& v = request[name];
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_MAP_STRING_LONG) return {};
        return v.GetMapStringLong();
    } catch (...) {
        KVTLogCaught("KVTReadModelTable");
        return {};
    }
}

// The table holds thousandths: 125 becomes 0.125. Without an entry the output is untouched, so
// callers set it to 0 beforehand.
void KVTCtrlAFArea::FocusSizeSingleScaleOf(CKVCamera* camera, int64_t size, float* scale) {
    const auto m = KVTReadModelTable(camera, "FocusSizeSingle", {size});
    auto w = m.find("FOCUSSIZE_SCALE_W");
    if (scale && w != m.end()) *scale = static_cast<float>(w->second / 1000.0);
}

void KVTCtrlAFArea::GetFocusSizeSingleScale(int64_t size, float* scale) { FocusSizeSingleScaleOf(m_pCamera, size, scale); }

float KVTCtrlAFArea::GetFocusSizeSingleScaleValue(int64_t size) {
    float s = 0;
    GetFocusSizeSingleScale(size, &s);
    return s;
}

void KVTCtrlAFArea::FocusSizeZoneScaleOf(CKVCamera* camera, int64_t size, float* sw, float* sh) {
    const auto m = KVTReadModelTable(camera, "FocusSizeZone", {size});
    auto w = m.find("FOCUSSIZE_SCALE_W"), h = m.find("FOCUSSIZE_SCALE_H");
    // Both figures are written or neither, so the caller never gets a width without its height.
    if (!sw || !sh || w == m.end() || h == m.end()) return;
    *sw = static_cast<float>(w->second / 1000.0);
    *sh = static_cast<float>(h->second / 1000.0);
}

void KVTCtrlAFArea::GetFocusSizeZoneScale(int64_t size, float* sw, float* sh) {
    FocusSizeZoneScaleOf(m_pCamera, size, sw, sh);
}

// Reads the same table as the zone scales, but the extent in whole numbers, without the division
// by 1000.
void KVTCtrlAFArea::GetFocusSizeZoneCells(int64_t size, int64_t* h, int64_t* v) {
    const auto m = KVTReadModelTable(m_pCamera, "FocusSizeZone", {size});
    auto a = m.find("FOCUSSIZE_H"), b = m.find("FOCUSSIZE_V");
    if (!h || !v || a == m.end() || b == m.end()) return;
    *h = a->second;
    *v = b->second;
}

// The outputs keep their former values unless the table has both figures for this pair of point
// count and AF mode.
void KVTCtrlAFArea::GetPhaseDiffrenceSize(int64_t numberFocusPoint, int64_t afMode, int64_t* h, int64_t* v) {
    const auto m = KVTReadModelTable(m_pCamera, "PhaseDiffrenceSize", {numberFocusPoint, afMode});
    auto a = m.find("PHASE_DIFFRENCE_SIZE_H"), b = m.find("PHASE_DIFFRENCE_SIZE_V");
    if (!h || !v || a == m.end() || b == m.end()) return;
    *h = a->second;
    *v = b->second;
}

// ---------------------------------------------------------------- camera values

void KVTCtrlAFArea::ImageAspectOfSize(int64_t imageSize, float* w, float* h) {
    struct Ratio {
        float w, h;
    };
    // Indexed by the image size code less one: code 1 is 3:2, code 10 is 4:3 and code 11 is 65:24.
    static const Ratio kByCode[] = {{3, 2},  {16, 9}, {1, 1}, {3, 2},  {16, 9}, {1, 1}, {3, 2},
                                    {16, 9}, {1, 1},  {4, 3}, {65, 24}, {5, 4}, {7, 6}, {4, 3},
                                    {65, 24}, {5, 4}, {7, 6}, {4, 3},  {65, 24}, {5, 4}, {7, 6}};
    // Codes outside 1 to 21 fall back to 16:9, which also keeps the index inside the table.
    const Ratio r = imageSize >= 1 && imageSize <= 21 ? kByCode[imageSize - 1] : Ratio{16, 9};
    *w = r.w, *h = r.h;
}

// Leaves the outputs unchanged without a camera or a readable image size, so callers should give
// them a starting value.
void KVTCtrlAFArea::GetImageAspectRatio(float* w, float* h) {
    if (!w || !h || !m_pCamera) return;
    if (m_pCamera->IsCommonModel()) {
        *w = 4, *h = 3;
        return;
    }
    WithValues([&] {
        const DevicePropValue& v = ValueEntry("ImageSize");
        if (v.m_Status != 0 || v.GetType() != DEVICEPROP_TYPE_LONG) return;
        ImageAspectOfSize(v.GetLong(), w, h);
    });
}

int64_t KVTCtrlAFArea::GetAFMode() {
    KVTSessionIF session(m_pCamera);
    // While the application runs live view, the saved setting counts instead of the value cache.
    // Otherwise the cache answers, and an unreadable entry is taken as single.
    if (session && session->IsAppStartLiveView()) return m_pCamera->GetSavedFocusSetting().afMode;
    return WithValues([&] {
        const DevicePropValue& v = ValueEntry("AFMode");
        return v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG ? v.GetLong() : kAFSingle;
    });
}

// An unreadable focus mode is taken as manual.
int64_t KVTCtrlAFArea::GetFocusMode() {
    return WithValues([&] {
        const DevicePropValue& v = ValueEntry("FocusMode");
        return v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG ? v.GetLong() : kFocusManual;
    });
}

// Returns the property's status, or -1 for a value of another type. The outputs are written only
// when the result is 0, and each may be null.
int64_t KVTCtrlAFArea::GetFocusArea(int64_t* x, int64_t* y, int64_t* size) {
    return WithValues([&] {
        const DevicePropValue& v = ValueEntry("FocusArea");
        if (v.m_Status != 0) return v.m_Status;
        if (v.GetType() != DEVICEPROP_TYPE_FOCUSAREA) return int64_t{-1};
        const _FOCUS_AREA* a = v.GetFocusArea();
        if (x) *x = a->lX;
        if (y) *y = a->lY;
        if (size) *size = a->lSize;
        return int64_t{0};
    });
}

// Tells this controller's listeners first and then the focus setting controller, if live view has
// a link to it.
void KVTCtrlAFArea::SendAreaEvent(uint64_t code) {
    NotifyEvent(code, 0);
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    if (KVTCtrlLiveview::Ref fs = lv->GetLink(KVTCtrlLiveview::kFocusSetting)) fs.get()->NotifyEvent(code, 0);
}

// Writes the saved focus area to the camera. The start and end events come as a pair whatever
// happens between them, since exceptions are caught, so a listener that waits after the start is
// released by the end.
bool KVTCtrlAFArea::SetFocusArea() {
    SendAreaEvent(KVT_EVENTTYPE_AFAREA_UPDATE_START);
    bool written = false;
    if (m_pCamera) {
        try {
            DevicePropMap request;
            request["FocusArea"].SetFocusArea(m_pCamera->GetSavedFocusSetting().focusArea);
            m_pCamera->SetDeviceProp(request, false, kFocusAreaTimeoutMs);
            written = request["FocusArea"].m_Status == 0;
            // Backed up only after the camera took the area, so a refused area does not replace
            // the last backup.
            if (written) m_pCamera->BackupAFSettingsAll();
        } catch (...) {
            KVTLogCaught("KVTCtrlAFArea::SetFocusArea");
        }
    }
    SendAreaEvent(KVT_EVENTTYPE_AFAREA_UPDATE_END);
    return written;
}

void KVTCtrlAFArea::StartFocusAreaSetting() { KVTCtrlLiveview::GetInstance()->StartFocusAreaSetting(); }
void KVTCtrlAFArea::EndFocusAreaSetting() { KVTCtrlLiveview::GetInstance()->EndFocusAreaSetting(); }
