// The live view's focus-area mapping: a click on the live image as a focus point of the
// camera's grid, the AF frame the overlay draws for it, and whether a point lies inside the
// model's focus-point range. The answers come from the snapshot and the model tables, so the
// zoom tool may map a click on the main thread.
#include <algorithm>
#include <cstdlib>

#include "LiveviewTables.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvliveview/KVTLiveviewController.h"

namespace {

using kvliveview::FieldOf;

// No model's grid has more cells; a navigator or table beyond it maps nothing.
constexpr int64_t kMaxGridSide = 4096;
// A hand-tool position this far past the grid's edge leaves no cell anywhere near the view: it
// maps to no point instead of walking the grid that far.
constexpr int64_t kMaxGridShift = 1 << 16;

// The hand-tool position kept inside a movable range (0: none); exactly half the range stays.
int32_t insideRange(int32_t h, int32_t range) {
    if (range <= 0 || std::llabs(int64_t{h}) <= range / 2) return h;
    return h > 0 ? range / 2 - 1 : -(range / 2 - 1);
}

}  // namespace

int64_t KVTLiveviewController::LargestSinglePointSize() {
    Ref fs = GetLink(kFocusSetting);
    if (!fs) return 1;
    auto* focus = Linked<KVTCtrlFocusSetting>(fs);
    // Position count - 1: with fewer than two sizes that is outside the list, which answers 1.
    return focus->GetFocusSizeByIndex(kSinglePointAF, focus->GetFocusSizeCount(kSinglePointAF) - 1);
}

DevicePropValue::StringLongMap KVTLiveviewController::ClickAreaPoint(bool finest, int64_t* points) {
    CKVCamera* camera = Camera();
    if (!camera) return {};
    const CKVCamera::SavedFocusSetting saved = camera->GetSavedFocusSetting();
    *points = finest                          ? camera->GetMaxNumberFocusPoint()
              : saved.afMode == kSinglePointAF ? saved.numberFocusPoint
                                               : camera->GetDefaultNumberFocusPoint();
    const int64_t mode = finest ? kSinglePointAF : m_afFrameMode.load();
    int64_t aspectX = 4, aspectY = 3;
    AFAreaAspect(&aspectX, &aspectY);
    return KVTReadModelTable(camera, "AFAreaPoint", {*points, mode, aspectX, aspectY, FirstFocusSize(mode)});
}

void KVTLiveviewController::GetClickFocusArea(_FOCUS_AREA* point, bool forZoom, bool largestSize, float x, float y) {
    CKVCamera* camera = Camera();
    if (!camera || !point) return;
    const CKVCamera::SavedFocusSetting saved = camera->GetSavedFocusSetting();
    point->lSize = largestSize ? LargestSinglePointSize() : saved.focusArea.lSize;

    KVTViewRect valid;
    int32_t movableX = 0, movableY = 0;
    {
        std::lock_guard<std::mutex> g(m_csGeometry);
        valid = m_geometry.validateAFRect;
        movableX = m_geometry.movableX;
        movableY = m_geometry.movableY;
    }
    int32_t hx = insideRange(m_nZoomPosX, movableX), hy = insideRange(m_nZoomPosY, movableY);

    if (GetImageSize() == -1) return;
    int64_t points = 0;
    const DevicePropValue::StringLongMap row = ClickAreaPoint(forZoom || largestSize, &points);
    int64_t columns = 0, rows = 0;
    if (row.empty()) {
        columns = GetFocusPointColumns();
        rows = GetFocusPointRows();
    } else if (IsLiveViewShown()) {
        columns = FieldOf(row, "AFAREA_POINT_X", 0);
        rows = FieldOf(row, "AFAREA_POINT_Y", 0);
    } else {
        columns = GetFocusPointColumnsSet();
        rows = GetFocusPointRowsSet();
    }
    if (columns <= 0 || rows <= 0 || columns > kMaxGridSide || rows > kMaxGridSide) return;

    // The grid in 32-bit floats, its start walked cell by cell from the centre: so a click on
    // the view's corner hits the corner cell (25 x 13 over 640 x 480: (0, 0) gives (-12, -6)),
    // which the same sums in doubles miss by a rounding.
    const float z = static_cast<float>(m_nZoom.load()) / 100.0f;
    const float cellW = valid.width * z / static_cast<float>(columns);
    const float cellH = valid.height * z / static_cast<float>(rows);
    float startX = valid.x + valid.width / 2 - cellW / 2;
    float startY = valid.y + valid.height / 2 - cellH / 2;
    if (points == camera->GetDefaultNumberFocusPoint()) {
        // A coarse point is two fine steps: an odd position lies between two of them.
        if (hx % 2 != 0) startX += hx > 0 ? -cellW / 2 : cellW / 2;
        hx /= 2;
        if (hy % 2 != 0) startY += hy > 0 ? -cellH / 2 : cellH / 2;
        hy /= 2;
    }
    const int64_t firstX = -columns / 2, firstY = -rows / 2;
    if (hx - firstX > kMaxGridShift || hy - firstY > kMaxGridShift) return;
    while (hx > firstX) {
        startX -= cellW;
        --hx;
    }
    while (hy > firstY) {
        startY -= cellH;
        --hy;
    }

    int64_t hitColumn = -1, hitRow = -1;
    for (int64_t r = 0; r < rows && hitRow < 0; ++r) {
        const float top = startY + static_cast<float>(r) * cellH;
        if (!(top <= y && y < top + cellH)) continue;
        for (int64_t c = 0; c < columns; ++c) {
            const float left = startX + static_cast<float>(c) * cellW;
            if (left <= x && x < left + cellW) {
                hitColumn = c;
                hitRow = r;
                break;
            }
        }
    }
    if (hitRow < 0) return;
    point->lX = hitColumn - columns / 2;
    point->lY = hitRow - rows / 2;
    if (!forZoom && saved.afMode == kZoneAF) ClampFocusPointZone(&point->lX, &point->lY, point->lSize);

    // The AF frame on the point's cell.
    const int64_t frameColumn = point->lX + columns / 2, frameRow = point->lY + rows / 2;
    if (frameColumn < 0 || frameColumn >= columns || frameRow < 0 || frameRow >= rows) return;
    const float left = startX + static_cast<float>(frameColumn) * cellW;
    const float top = startY + static_cast<float>(frameRow) * cellH;
    const float viewWidth = static_cast<float>(m_afAreaViewWidth.load());
    KVTViewRect frame;
    if (saved.afMode == kZoneAF) {
        float sw = 0, sh = 0;
        KVTCtrlAFArea::FocusSizeZoneScaleOf(camera, saved.focusArea.lSize, &sw, &sh);
        frame.width = sw * viewWidth;
        frame.height = sh * viewWidth;
        frame.x = left + cellW / 2 - frame.width / 2;
        frame.y = top + cellH / 2 - frame.height / 2;
    } else {
        int64_t scaleSize = saved.focusArea.lSize;
        if (camera->IsSupportFocusAreaSizeLimit()) {
            // At the grid's edge the model allows only smaller sizes: the larger one is kept
            // for the next click away from the edge.
            const DevicePropValue::StringLongMap limits =
                KVTReadModelTable(camera, "FocusAreaSizeLimit", {saved.numberFocusPoint, saved.afMode});
            const int64_t maxX = FieldOf(limits, "FOCUS_AREA_SIZE_LIMIT_MAX_X", 0);
            const int64_t minX = FieldOf(limits, "FOCUS_AREA_SIZE_LIMIT_MIN_X", 0);
            const int64_t maxY = FieldOf(limits, "FOCUS_AREA_SIZE_LIMIT_MAX_Y", 0);
            const int64_t minY = FieldOf(limits, "FOCUS_AREA_SIZE_LIMIT_MIN_Y", 0);
            const int64_t limit = FieldOf(limits, "FOCUS_AREA_SIZE_LIMIT_SIZE", 0);
            const bool atEdge = (maxX != 0 && maxX == point->lX) || (minX != 0 && minX == point->lX) ||
                                (maxY != 0 && maxY == point->lY) || (minY != 0 && minY == point->lY);
            if (atEdge) {
                if (limit != 0 && point->lSize > limit) {
                    camera->SetFocusSizeBeforeLimit(point->lSize);
                    point->lSize = limit;
                }
            } else if (const int64_t before = camera->GetFocusSizeBeforeLimit(); before > point->lSize) {
                point->lSize = before;
            }
            scaleSize = point->lSize;
        }
        float scale = 0;
        KVTCtrlAFArea::FocusSizeSingleScaleOf(camera, scaleSize, &scale);
        const float side = scale * viewWidth;
        frame = {left + (cellW - side) / 2, top + (cellH - side) / 2, side, side};
    }
    if (m_nZoom != kFitZoom) {
        frame.x += frame.width * (1 - z) / 2;
        frame.y += frame.height * (1 - z) / 2;
        frame.width *= z;
        frame.height *= z;
    }
    SetAFFrameRect(frame);
}

bool KVTLiveviewController::IsFocusPointInRange(const _FOCUS_AREA& point, bool forClick) {
    int64_t points = 0;
    const DevicePropValue::StringLongMap row = ClickAreaPoint(forClick, &points);
    // Without an answer only the centre is inside.
    int64_t boundX = 0, boundY = 0;
    if (!row.empty()) {
        boundX = std::max<int64_t>(FieldOf(row, "AFAREA_POINT_X", 0) / 2, 0);
        boundY = std::max<int64_t>(FieldOf(row, "AFAREA_POINT_Y", 0) / 2, 0);
    }
    return point.lX >= -boundX && point.lX <= boundX && point.lY >= -boundY && point.lY <= boundY;
}

bool KVTLiveviewController::IsClickDisabled() {
    CKVCamera* camera = Camera();
    return camera && camera->IsCommonModel() && IsLiveViewShown();
}
