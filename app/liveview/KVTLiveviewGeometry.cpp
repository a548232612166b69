// The live view's rotation and aspect, the focus-point grid the zoom and the hand tool measure
// in, the focus settings a camera-side zoom needs, and the geometry of the live frame: its
// size, its black belts and the part of it that is image. Every model answer comes from the
// camera object's snapshot and the model tables, so the views may ask on the main thread.
#include <algorithm>
#include <cmath>
#include <limits>

#include "LiveviewTables.h"
#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvliveview/KVTLiveviewController.h"

namespace {

using kvliveview::FieldOf;
using kvliveview::SnapshotLong;
using kvliveview::WriteLong;

constexpr long kFocusWriteMs = 5000;
constexpr int64_t kSportsFinderImageSize = 7;
// Stands in for the live frame's size, in pixels, where the model's table has no answer.
constexpr double kDefaultFrameWidth = 640, kDefaultFrameHeight = 480;

// A quotient truncated toward zero into 32 bits; what does not fit counts as the nearest end.
int32_t truncInt32(double v) {
    // Converting NaN or a value outside the target's range to an integer is undefined in C++, so
    // these cases are settled before the cast. What remains loses its fraction: 2.7 gives 2 and
    // -2.7 gives -2.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

// ---------------------------------------------------------------- rotation and aspect

void KVTLiveviewController::SetRotation(int32_t state, bool withOrientation) {
    m_nRotation = state;
    // m_nRotation holds the view's own steps and m_rotation what is finally applied. With state 3
    // and a captured image of orientation 2, the view is drawn at (3 + 2) % 4 = 1.
    m_rotation = withOrientation ? (state + m_imageOrientation) % 4 : state;
}

void KVTLiveviewController::Rotate(bool liveShown) {
    // The live image will be shown: the captured image's orientation does not count.
    const bool plain = liveShown || KVTCtrlCamera::IsInstanceLiveViewStoppedForShoot();
    // Four steps make a full turn, so 3 goes back to 0. The step is counted from m_nRotation and
    // not from m_rotation, or the image's orientation would be added again at every turn.
    const int32_t step = (m_nRotation + 1) % 4;
    m_nRotation = step;
    m_rotation = plain ? step : (step + m_imageOrientation) % 4;
    Post(KVT_EVENTTYPE_LIVEVIEW_ROTATE);
    NotifyNavigatorRotate();
}

// Finds the named ratio that a size in pixels comes closest to. 1024 x 680 fails 4:3, as 256 and
// 226 are 30 apart, and matches 3:2, as 341 and 340 differ by 1. The first match in table order
// wins, and a size that matches none leaves the ratio as it was.
void KVTLiveviewController::CalcAspectRatio(double width, double height) {
    static const float kAspects[][2] = {{4, 3}, {3, 2}, {16, 9}, {1, 1}, {65, 24}, {5, 4}, {7, 6}};
    for (const auto& a : kAspects) {
        // Subtracted in 64 bits, since both quotients may sit at opposite ends of the 32-bit range
        // and their difference would overflow there.
        const int64_t d = int64_t(truncInt32(width / a[0])) - truncInt32(height / a[1]);
        if (d >= -3 && d <= 3) {
            std::lock_guard<std::mutex> g(m_csGeometry);
            m_geometry.liveImageAspectX = a[0];
            m_geometry.liveImageAspectY = a[1];
            return;
        }
    }
}

void KVTLiveviewController::GetLiveImageAspect(float* x, float* y) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    if (x) *x = m_geometry.liveImageAspectX;
    if (y) *y = m_geometry.liveImageAspectY;
}

void KVTLiveviewController::SetAspect(float x, float y) {
    // Setting the same ratio again posts nothing, so the overlay's views are not redrawn for no
    // change.
    if (x == asspectX && y == asspectY) return;
    asspectX = x;
    asspectY = y;
    Post(KVT_EVENTTYPE_AFAREA_ASPECT);
    Post(KVT_EVENTTYPE_GUIDELINE_ASPECT);
}

// ---------------------------------------------------------------- the focus-point grid

int32_t KVTLiveviewController::GetFocusPointColumns() {
    const int32_t nav = m_navFocusPointColumns;
    // The navigator's own grid counts only while live view is neither running nor shown; otherwise
    // the camera model's grid below applies.
    if (nav > 0 && !IsLiveViewActive() && !IsLiveViewShown()) return nav;
    // The number is worked out once and then kept until ResetForClosedSession sets it to 0. The
    // rows are worked out anew on every call.
    if (const int32_t cached = m_cachedColumns; cached != 0) return cached;
    const int32_t columns = IsPell1() ? 7 : 25;
    m_cachedColumns = columns;
    return columns;
}

int32_t KVTLiveviewController::GetFocusPointRows() {
    const int32_t nav = m_navFocusPointRows;
    if (nav > 0 && !IsLiveViewActive() && !IsLiveViewShown()) return nav;
    CKVCamera* camera = Camera();
    const int32_t rows = IsPell1() ? 7 : camera && camera->IsSupportFocusPoint25X17() ? 17 : 13;
    m_cachedRows = rows;
    return rows;
}

void KVTLiveviewController::AFAreaRequestKeys(bool withCustomWB, bool liveAspect, int64_t* aspectX, int64_t* aspectY,
                                              int64_t* points) {
    // Collects the keys for a look-up in the model tables. The three outputs get usable values
    // before the camera is checked, so a caller without one still asks with the current ratio and
    // a point number of 1.
    CKVCamera* camera = Camera();
    *aspectX = truncInt32(asspectX.load());
    *aspectY = truncInt32(asspectY.load());
    *points = camera ? camera->GetDefaultNumberFocusPoint() : 1;
    if (!camera) return;
    const bool live = IsLiveViewActive() || m_bFocusAreaSetting || (withCustomWB && m_bCustomWBAreaSetting);
    if (live) {
        const CKVCamera::SavedFocusSetting saved = camera->GetSavedFocusSetting();
        // Only single-point AF uses the saved number of points; the other modes stay with the
        // model's default.
        if (saved.afMode == kSinglePointAF) *points = saved.numberFocusPoint;
        if (camera->IsSportsFinderModeOn() && m_nZoom == kFitZoom) *aspectX = 3, *aspectY = 2;
        // The live case is finished here, so liveAspect has an effect only when live view is off
        // and no setting mode is on.
        return;
    }
    // The shared value cache is cleared, filled and read inside one WithValues call, so the entry
    // read is the one just asked for. A failed read or another type leaves the default number in
    // place.
    WithValues([&] {
        m_ValueCache.clear();
        m_ValueCache["NumberFocusPoint"].SetEmpty();
        camera->GetDeviceProp(m_ValueCache, true);
        const DevicePropValue& v = ValueEntry("NumberFocusPoint");
        if (v.m_Status == 0 && v.GetType() == DEVICEPROP_TYPE_LONG) *points = v.GetLong();
    });
    if (liveAspect) {
        float x = 4, y = 3;
        GetLiveImageAspect(&x, &y);
        *aspectX = truncInt32(x);
        *aspectY = truncInt32(y);
    }
}

void KVTLiveviewController::ValidateAFRatios(double* rw, double* rh) {
    int64_t aspectX = 4, aspectY = 3, points = 1;
    AFAreaRequestKeys(true, true, &aspectX, &aspectY, &points);
    const DevicePropValue::StringLongMap row = KVTReadModelTable(Camera(), "ValidateAFArea", {aspectX, aspectY, points});
    *rw = 0.8, *rh = 0.8;
    // The table holds the shares in ten-millionths: 8000000 / 1e7 = 0.8. The same 0.8 is used when
    // there is no row or a field is missing.
    if (!row.empty()) {
        *rw = static_cast<double>(FieldOf(row, "VALIDATE_AFAREA_W", 8000000)) / 1e7;
        *rh = static_cast<double>(FieldOf(row, "VALIDATE_AFAREA_H", 8000000)) / 1e7;
    }
}

bool KVTLiveviewController::GetValidateAFArea(double* width, double* height, double imageWidth, double imageHeight) {
    if (!width || !height) return false;
    double rw = 0.8, rh = 0.8;
    ValidateAFRatios(&rw, &rh);
    // The share applies only while the navigator shows live view: with 0.8, a 640 x 480 image
    // gives 512 x 384. Otherwise the whole image counts as valid.
    const bool shown = IsLiveViewShown();
    *width = shown ? rw * imageWidth : imageWidth;
    *height = shown ? rh * imageHeight : imageHeight;
    return true;
}

void KVTLiveviewController::GetAFAreaDivision(int32_t* columns, int32_t* rows) {
    int64_t aspectX = 4, aspectY = 3, points = 1;
    AFAreaRequestKeys(false, false, &aspectX, &aspectY, &points);
    const int64_t mode = m_afFrameMode;
    const DevicePropValue::StringLongMap row =
        KVTReadModelTable(Camera(), "AFAreaPoint", {points, mode, aspectX, aspectY, FirstFocusSize(mode)});
    // The last known division stays in the two members, so a look-up without an answer returns the
    // previous grid instead of none. After a closed session both are 0.
    if (!row.empty()) {
        m_nAFAreaPointX = static_cast<int32_t>(FieldOf(row, "AFAREA_POINT_X", m_nAFAreaPointX));
        m_nAFAreaPointY = static_cast<int32_t>(FieldOf(row, "AFAREA_POINT_Y", m_nAFAreaPointY));
    }
    if (columns) *columns = m_nAFAreaPointX;
    if (rows) *rows = m_nAFAreaPointY;
}

void KVTLiveviewController::GetFinestAFAreaDivision(int32_t* columns, int32_t* rows) {
    // Here -1 stands for no answer, set first so that every early return leaves it. Unlike
    // GetAFAreaDivision, no earlier grid is offered.
    if (columns) *columns = -1;
    if (rows) *rows = -1;
    CKVCamera* camera = Camera();
    if (!camera) return;
    int64_t aspectX = truncInt32(asspectX.load()), aspectY = truncInt32(asspectY.load());
    // The zoom is not asked here, whereas AFAreaAspect uses 3:2 for the finder only at fit zoom.
    if (camera->IsSportsFinderModeOn()) aspectX = 3, aspectY = 2;
    const DevicePropValue::StringLongMap row =
        KVTReadModelTable(camera, "AFAreaPoint",
                          {camera->GetMaxNumberFocusPoint(), kSinglePointAF, aspectX, aspectY, FirstSinglePointSize()});
    if (row.empty()) return;
    if (columns) *columns = static_cast<int32_t>(FieldOf(row, "AFAREA_POINT_X", -1));
    if (rows) *rows = static_cast<int32_t>(FieldOf(row, "AFAREA_POINT_Y", -1));
}

// ---------------------------------------------------------------- focus settings for a zoom

bool KVTLiveviewController::SetFocusSettingForZoom() {
    // Puts the camera into single-point AF with its finest grid, writing only what differs from
    // the saved setting. False means that a write failed and the zoom should not go ahead.
    CKVCamera* camera = Camera();
    if (!camera) return false;
    const bool pell1 = camera->IsPell1();
    if (!pell1) {
        // The camera is busy with a release: it keeps its settings and the zoom goes ahead.
        const int64_t status = camera->GetReleaseStatus();
        // -1 has to be ruled out first: all its bits are set, so the mask alone would read it as
        // busy.
        if (status != -1 && (status & 0xC000) != 0) return true;
    }
    const CKVCamera::SavedFocusSetting saved = camera->GetSavedFocusSetting();
    if (saved.afMode != kSinglePointAF && WriteLong(camera, "AFMode", kSinglePointAF, kFocusWriteMs) != 0) return false;
    // This model needs only the AF mode, so the number of points is left alone.
    if (pell1) return true;
    const int64_t finest = camera->GetMaxNumberFocusPoint();
    if (saved.numberFocusPoint == finest) return true;
    if (WriteLong(camera, "NumberFocusPoint", finest, kFocusWriteMs) != 0) {
        // The mode was already changed above, so it is written back and the camera is not left
        // half set. The result of this write is not looked at, since the method fails either way.
        if (saved.afMode != kSinglePointAF) WriteLong(camera, "AFMode", saved.afMode, kFocusWriteMs);
        return false;
    }
    return true;
}

void KVTLiveviewController::AdjustFocusAreasForZoom() {
    CKVCamera* camera = Camera();
    if (!camera) return;
    const CKVCamera::SavedFocusSetting saved = camera->GetSavedFocusSetting();
    // Index 0 is the entry of the camera without focus modes of its own.
    for (int64_t index : {1, 2, 4}) {
        // A copy is clamped so that it can be compared with the saved area afterwards. The size is
        // only read: the zone clamp needs it for its look-up, and single points do not.
        _FOCUS_AREA area = saved.focusAreaOfMode[index];
        if (saved.afModeOfMode[index] == kZoneAF)
            ClampFocusPointZone(&area.lX, &area.lY, area.lSize);
        else
            ClampFocusPoint(&area.lX, &area.lY);
        const _FOCUS_AREA& was = saved.focusAreaOfMode[index];
        // Only an area that really moved is stored, so saved settings already inside the grid stay
        // untouched.
        if (area.lX != was.lX || area.lY != was.lY) camera->SetSavedFocusAreaOfMode(index, area);
    }
}

void KVTLiveviewController::ClampFocusPointZone(int64_t* x, int64_t* y, int64_t size) {
    CKVCamera* camera = Camera();
    if (!camera || !x || !y) return;
    float aspectW = static_cast<float>(truncInt32(asspectX.load())), aspectH = static_cast<float>(truncInt32(asspectY.load()));
    int64_t imageSize = 0;
    // The ratio is chosen by precedence: 4:3 for the common model, else the one belonging to the
    // image size, else the view's own. The sports finder at fit zoom then overrides them all with
    // 3:2.
    if (camera->IsCommonModel())
        aspectW = 4, aspectH = 3;
    else if (SnapshotLong(camera, "ImageSize", &imageSize))
        KVTCtrlAFArea::ImageAspectOfSize(imageSize, &aspectW, &aspectH);
    if (camera->IsSportsFinderModeOn() && m_nZoom == kFitZoom) aspectW = 3, aspectH = 2;
    const DevicePropValue::StringLongMap row =
        KVTReadModelTable(camera, "AFAreaPoint",
                          {camera->GetDefaultNumberFocusPoint(), kZoneAF, truncInt32(aspectW), truncInt32(aspectH), size});
    // Without a row the zone stays where it is. ClampFocusPoint does the opposite and moves the
    // point to the centre.
    if (row.empty()) return;
    // The table's range may be lopsided or even crossed. std::clamp is undefined for a crossed
    // range, which is why the result below is built from min and max.
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    if (IsLiveViewShown()) {
        minX = FieldOf(row, "AFAREA_RANGE_MIN_X", 0), maxX = FieldOf(row, "AFAREA_RANGE_MAX_X", 0);
        minY = FieldOf(row, "AFAREA_RANGE_MIN_Y", 0), maxY = FieldOf(row, "AFAREA_RANGE_MAX_Y", 0);
    } else {
        const int32_t c = m_navFocusPointColumns, r = m_navFocusPointRows;
        // Halves of the navigator's grid around the centre cell: 25 columns give -12 to 12 and 13
        // rows give -6 to 6.
        minX = -(c / 2), maxX = c / 2, minY = -(r / 2), maxY = r / 2;
    }
    // The maximum wins where the range is crossed.
    *x = std::min(std::max(*x, minX), maxX);
    *y = std::min(std::max(*y, minY), maxY);
}

int64_t KVTLiveviewController::FirstFocusSize(int64_t afMode) {
    // The size at index 1 becomes part of the key for the AFAreaPoint table. Without a linked
    // focus-setting controller, 1 is used so that the look-up can still be made.
    if (Ref fs = GetLink(kFocusSetting)) return Linked<KVTCtrlFocusSetting>(fs)->GetFocusSizeByIndex(afMode, 1);
    return 1;
}

void KVTLiveviewController::AFAreaAspect(int64_t* aspectX, int64_t* aspectY) {
    CKVCamera* camera = Camera();
    *aspectX = truncInt32(asspectX.load());
    *aspectY = truncInt32(asspectY.load());
    // Overrides the view's ratio, so that the grid is looked up for the finder's 3:2 picture. Both
    // pointers are written without a check and must not be null.
    if (camera && camera->IsSportsFinderModeOn() && m_nZoom == kFitZoom) *aspectX = 3, *aspectY = 2;
}

void KVTLiveviewController::ClampFocusPoint(int64_t* x, int64_t* y) {
    CKVCamera* camera = Camera();
    if (!camera || !x || !y) return;
    int64_t aspectX = 4, aspectY = 3;
    AFAreaAspect(&aspectX, &aspectY);
    const DevicePropValue::StringLongMap row =
        KVTReadModelTable(camera, "AFAreaPoint",
                          {camera->GetSavedFocusSetting().numberFocusPoint, kSinglePointAF, aspectX, aspectY,
                           FirstSinglePointSize()});
    // Bounds of 0 are also the answer for a missing row: every point then ends at (0, 0). With 25
    // columns the bound is 25 / 2 = 12, so a point at 14 moves to 12.
    int64_t boundX = 0, boundY = 0;
    if (!row.empty()) {
        if (IsLiveViewShown()) {
            boundX = FieldOf(row, "AFAREA_POINT_X", 0) / 2;
            boundY = FieldOf(row, "AFAREA_POINT_Y", 0) / 2;
        } else {
            boundX = m_navFocusPointColumns / 2;
            boundY = m_navFocusPointRows / 2;
        }
    }
    // A negative bound would put the lower limit above the upper one, which std::clamp does not
    // allow.
    boundX = std::max<int64_t>(boundX, 0), boundY = std::max<int64_t>(boundY, 0);
    *x = std::clamp(*x, -boundX, boundX);
    *y = std::clamp(*y, -boundY, boundY);
}

// ---------------------------------------------------------------- the live frame

void KVTLiveviewController::GetBlackBeltSize(int64_t imageSize, int64_t liveViewSize, int64_t* frameWidth,
                                             int64_t* frameHeight, int64_t* left, int64_t* right, int64_t* top,
                                             int64_t* bottom) {
    CKVCamera* camera = Camera();
    if (!camera) return;
    // The finder's picture has belts of its own, so its row is looked up in place of the one for
    // the image size passed in.
    if (camera->IsSportsFinderModeOn() && m_nZoom == kFitZoom) imageSize = kSportsFinderImageSize;
    const DevicePropValue::StringLongMap row = KVTReadModelTable(camera, "BlackBeltSize", {imageSize, liveViewSize});
    // The outputs stay untouched here and without a camera, so callers must fill them with their
    // defaults first.
    if (row.empty()) return;
    auto copy = [&](int64_t* out, const char* field) {
        // The value already in the output serves as the default for a missing field, and a null
        // output is skipped. GetBlackBeltFrameSize relies on the latter to ask for the size alone.
        if (out) *out = FieldOf(row, field, *out);
    };
    copy(frameWidth, "LIVEVIEW_SIZE_H");
    copy(frameHeight, "LIVEVIEW_SIZE_V");
    copy(left, "BLACKBELT_LEFT");
    copy(right, "BLACKBELT_RIGHT");
    copy(top, "BLACKBELT_TOP");
    copy(bottom, "BLACKBELT_BOTTOM");
}

void KVTLiveviewController::GetBlackBeltFrameSize(int64_t imageSize, int64_t liveViewSize, int64_t* frameWidth,
                                                  int64_t* frameHeight) {
    GetBlackBeltSize(imageSize, liveViewSize, frameWidth, frameHeight, nullptr, nullptr, nullptr, nullptr);
}

void KVTLiveviewController::GetLiveViewFrameSize(double* width, double* height) {
    const int64_t imageSize = GetImageSize();
    // An unknown image size leaves both outputs as the caller set them; the 640 x 480 default is
    // used only when the size is known but has no row.
    if (imageSize == -1) return;
    int64_t w = static_cast<int64_t>(kDefaultFrameWidth), h = static_cast<int64_t>(kDefaultFrameHeight);
    GetBlackBeltFrameSize(imageSize, m_liveViewSizeClass, &w, &h);
    if (width) *width = static_cast<double>(w);
    if (height) *height = static_cast<double>(h);
}

bool KVTLiveviewController::GetValidImageRect(float viewWidth, float viewHeight, float* x, float* y, float* width,
                                              float* height) {
    CKVCamera* camera = Camera();
    if (!camera || !x || !y || !width || !height) return false;
    const bool pell1 = camera->IsPell1();
    int64_t liveViewSize = 0;
    // This model has no live image size to ask for and is looked up with 0. For the others a
    // missing size means no answer at all, since the belts depend on it.
    if (!pell1 && !SnapshotLong(camera, "LiveViewImageSize", &liveViewSize)) return false;
    const int64_t imageSize = GetImageSize();
    if (imageSize == -1) return false;
    // A frame of no size would divide by zero: without an answer it is the default frame.
    int64_t frameW = static_cast<int64_t>(kDefaultFrameWidth), frameH = static_cast<int64_t>(kDefaultFrameHeight);
    int64_t left = 0, right = 0, top = 0, bottom = 0;
    GetBlackBeltSize(imageSize, liveViewSize, &frameW, &frameH, &left, &right, &top, &bottom);
    if (frameW <= 0 || frameH <= 0) return false;
    // H is the frame's width and V its height, horizontal and vertical, so H / V is the frame's
    // ratio.
    const float H = static_cast<float>(frameW), V = static_cast<float>(frameH);
    // The frame is scaled to the view first, then the belts are taken off and the rest is centred.
    // A 640 x 480 frame in an 800 x 400 view becomes 533.3 x 400; belts of 60 at top and bottom
    // leave 400 x (1 - 120 / 480) = 300, placed at y = 50. Only the sum of two opposite belts
    // counts.
    float fullW = 0, fullH = 0;
    if (viewWidth > viewHeight) {
        fullW = viewHeight * H / V;
        fullH = viewHeight;
    } else {
        // Not wider than tall: the frame fits the width.
        fullW = viewWidth;
        fullH = viewWidth * V / H;
    }
    *width = fullW * (1.0f - static_cast<float>(left + right) / H);
    *height = fullH * (1.0f - static_cast<float>(top + bottom) / V);
    *x = (viewWidth - *width) / 2;
    *y = (viewHeight - *height) / 2;
    return true;
}

double KVTLiveviewController::GetBlackBeltRatio() {
    CKVCamera* camera = Camera();
    if (!camera || !IsLiveViewActive()) return 1.0;
    const int64_t imageSize = GetImageSize();
    if (imageSize == -1) return 1.0;
    int64_t liveViewSize = 0;
    if (!camera->IsPell1() && !SnapshotLong(camera, "LiveViewImageSize", &liveViewSize)) return 1.0;
    int64_t frameW = static_cast<int64_t>(kDefaultFrameWidth), frameH = static_cast<int64_t>(kDefaultFrameHeight);
    GetBlackBeltFrameSize(imageSize, liveViewSize, &frameW, &frameH);
    if (frameW <= 0 || frameH <= 0) return 1.0;
    float x = 0, y = 0, w = 0, h = 0;
    const float H = static_cast<float>(frameW), V = static_cast<float>(frameH);
    // The frame itself is passed as the view, so the scale is 1 and the rectangle comes back in
    // frame pixels.
    if (!GetValidImageRect(H, V, &x, &y, &w, &h)) return 1.0;
    // The direction with the smaller belts decides: an image of 576 x 384 in a 640 x 480 frame has
    // shares 0.9 and 0.8 and gives 0.9.
    return std::max(static_cast<double>(w) / H, static_cast<double>(h) / V);
}

double KVTLiveviewController::GetViewAngleRatio() {
    // Stays at 100 when live view is off or the camera gives no value, which makes the result
    // exactly 1.
    double ratio = 100;
    if (IsLiveViewActive()) {
        WithDescs([&] {
            DeviceCapInfo* d = Descriptor("ViveAngleRatio", false);
            // A ratio of none would divide by zero: it counts as 100 %.
            if (d && !d->m_ValueList.empty() && d->m_ValueList.front() > 0)
                ratio = static_cast<double>(d->m_ValueList.front()) / 1000000.0;
        });
    }
    // The camera's number is a percentage in millionths and the result is its inverse: 200000000
    // becomes 200 and gives 100 / 200 = 0.5.
    return 100 / ratio;
}

// ---------------------------------------------------------------- kept for the paints

void KVTLiveviewController::KeepPaintValues() {
    PaintValues v;
    double w = 0, h = 0;
    // Asked for an image of 1 x 1, the answer is a pair of shares, which GetKeptLiveViewImageSize
    // later multiplies by the real size.
    v.liveKnown = GetLiveViewImageSize(&w, &h, 1, 1);
    if (v.liveKnown) v.liveShareW = w, v.liveShareH = h;
    ValidateAFRatios(&v.validShareW, &v.validShareH);
    if (CKVCamera* camera = Camera()) v.savedAFMode = camera->GetSavedFocusSetting().afMode;
    // The camera and the tables were asked without the lock, so a paint waits only for this one
    // assignment and finds either the old set or the new one, never a mixture.
    std::lock_guard<std::mutex> g(m_csPaint);
    m_paint = v;
}

bool KVTLiveviewController::GetKeptLiveViewImageSize(double* width, double* height, double imageWidth, double imageHeight) {
    if (!width || !height) return false;
    std::lock_guard<std::mutex> g(m_csPaint);
    // Until a size has been known, the caller gets false and its outputs stay as they were.
    if (!m_paint.liveKnown) return false;
    *width = imageWidth * m_paint.liveShareW;
    *height = imageHeight * m_paint.liveShareH;
    return true;
}

void KVTLiveviewController::GetKeptValidateAFArea(double* width, double* height, double imageWidth, double imageHeight) {
    if (!width || !height) return;
    double rw = 0.8, rh = 0.8;
    {
        std::lock_guard<std::mutex> g(m_csPaint);
        rw = m_paint.validShareW, rh = m_paint.validShareH;
    }
    // Only the shares are kept; whether live view is shown is asked at each paint, and outside the
    // lock, because the question goes to the navigator.
    const bool shown = IsLiveViewShown();
    *width = shown ? rw * imageWidth : imageWidth;
    *height = shown ? rh * imageHeight : imageHeight;
}

bool KVTLiveviewController::IsKeptSavedAFMode(int64_t value) {
    std::lock_guard<std::mutex> g(m_csPaint);
    // Compares with the mode of the last kept set, which may lag behind IsSavedAFMode until the
    // next event is handled.
    return m_paint.savedAFMode == value;
}
