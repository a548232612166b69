/*
 * Keeps the on/off state and colour of a guideline overlay, and works out where its two movable
 * lines and the rule-of-thirds lines lie. The first controller stores each change and then tells
 * the liveview controller about it. The view controller turns an image rectangle into a zoomed and
 * panned one, which the hit test and the line positions then use. Movable lines are kept as ratios
 * of that rectangle, so they hold their relative place when it is resized. One mutex guards the
 * geometry, and the pan offset must be set before the rectangle that is to use it.
 */
#include "kvcontrollers/KVTCtrlGuideline.h"

#include <algorithm>
#include <cmath>

#include "kvcamera/KVCameraPoll.h"
#include "kvcontrollers/KVTCtrlLiveview.h"

namespace {

// Measured in the same units as the rectangle; a distance of exactly this much still counts as a
// hit.
constexpr double kHitDistance = 5.0;

// Filled before main, so that no two threads fill texts on first use.
const std::vector<ValueNameItem> g_colors = [] {
    std::vector<ValueNameItem> t = {{"GUIDELINE_COLOR_BLACK", 0x000000},  {"GUIDELINE_COLOR_BLUE", 0x0000FF},
                                    {"GUIDELINE_COLOR_GREEN", 0x00FF00},  {"GUIDELINE_COLOR_CYAN", 0x00FFFF},
                                    {"GUIDELINE_COLOR_RED", 0xFF0000},    {"GUIDELINE_COLOR_VIOLET", 0xFF00FF},
                                    {"GUIDELINE_COLOR_YELLOW", 0xFFFF00}, {"GUIDELINE_COLOR_WHITE", 0xFFFFFF}};
    for (ValueNameItem& row : t) row.text = row.key;  // the pane localises the key
    return t;
}();

}  // namespace

// --- switch and colour

KVTCtrlGuideline::KVTCtrlGuideline() : KVTController(KVT_KIND_GUIDELINE) {
    // The liveview controller holds this pointer from here on, and the destructor unlinks it
    // again.
    KVTCtrlLiveview::GetInstance()->SetGuidelineController(this);
}

KVTCtrlGuideline::~KVTCtrlGuideline() { KVTUnlinkFromLiveview(KVTCtrlLiveview::kGuideline, this); }

const std::vector<ValueNameItem>& KVTCtrlGuideline::ColorTable() { return g_colors; }

void KVTCtrlGuideline::NotifyEvent(uint64_t code, uint64_t) { CallBack(code); }

void KVTCtrlGuideline::EnableControl() {
    KVTController::EnableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_ENABLE);
}

void KVTCtrlGuideline::DisableControl() {
    KVTController::DisableControl();
    CallBack(KVT_EVENTTYPE_CONTROL_DISABLE);
}

void KVTCtrlGuideline::RegisterProperties() {
    KVTBase::RegisterProperties();
    // The property table is given a raw address and a byte count, so the atomics must have the
    // size of the plain values they wrap.
    static_assert(sizeof(std::atomic<bool>) == 1 && sizeof(std::atomic<int64_t>) == 8);
    AddProperty(KVT_PROP_BOOL, "m_GuidelineOn", &m_GuidelineOn, 1, 0);
    // The low 32 bits of the colour (little-endian).
    AddProperty(KVT_PROP_INT32, "m_CurrentGidelineColor", &m_CurrentGidelineColor, 4, 0);
}

void KVTCtrlGuideline::ShowGuideline() {
    // The state is stored before the notification, so a listener that reads it back sees the new
    // value. The other setters keep the same order.
    m_GuidelineOn = true;
    KVTCtrlLiveview::GetInstance()->NotifyGuidelineOn();
}

void KVTCtrlGuideline::HideGuideline() {
    m_GuidelineOn = false;
    KVTCtrlLiveview::GetInstance()->NotifyGuidelineOff();
}

void KVTCtrlGuideline::SetGuidelineColor(int64_t colour) {
    m_CurrentGidelineColor = colour;
    KVTCtrlLiveview::GetInstance()->NotifyGuidelineColorChanged();
}

std::vector<std::string> KVTCtrlGuideline::GetGuidelineColorNames() {
    std::vector<std::string> names;
    for (const ValueNameItem& row : g_colors) names.push_back(row.text);
    return names;
}

std::vector<int64_t> KVTCtrlGuideline::GetGuidelineColorValues() {
    std::vector<int64_t> values;
    for (const ValueNameItem& row : g_colors) values.push_back(row.value);
    return values;
}

// The whole 64-bit value is compared, and a colour that is not in the table gives an empty string.
std::string KVTCtrlGuideline::GetGuidelineColorString() {
    const int64_t colour = m_CurrentGidelineColor;
    for (const ValueNameItem& row : g_colors)
        if (row.value == colour) return row.text;
    return "";
}

// --- the guideline view

KVTCtrlGuidelineView::KVTCtrlGuidelineView() : KVTController(KVT_KIND_GUIDELINE_VIEW) {}

void KVTCtrlGuidelineView::NotifyEvent(uint64_t code, uint64_t) { CallBack(code); }

void KVTCtrlGuidelineView::RegisterProperties() {
    KVTBase::RegisterProperties();
    AddProperty(KVT_PROP_DATA, "m_GuidelineHStartPosRatio", &m_GuidelineHStartPosRatio, 8, 0);
    AddProperty(KVT_PROP_DATA, "m_GuidelineVStartPosRatio", &m_GuidelineVStartPosRatio, 8, 0);
}

void KVTCtrlGuidelineView::GetReferenceCameraPropKeys(DeviceKeyMap& keys) {
    // While the control is hidden it adds no keys, so it asks for no camera properties on its own
    // account.
    if (!IsShowCtrl()) return;
    keys.AddKeys({"FrameGuideMode", "FrameGuideGridInfo", "CropAreaFrameInfo", "LiveViewImageSize", "ImageSize"}, false);
}

void KVTCtrlGuidelineView::SetDefaultGuidelinePos() {
    std::lock_guard<std::mutex> g(m_csGeometry);
    m_GuidelineHStartPosRatio = 0.5;
    m_GuidelineVStartPosRatio = 0.5;
}

// Scales the rectangle about its centre by the liveview zoom, then shifts it by the pan. With zoom
// 200 and a rectangle of 0, 0, 300, 200 the size becomes 600 by 400 and the origin -150, -100. The
// horizontal pan is then limited to 150 either way, so at the limit an edge of the enlarged image
// meets the edge of the original rectangle.
void KVTCtrlGuidelineView::SetGuidelineRect(double x, double y, double w, double h) {
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    const int32_t zoom = lv->m_nZoom;
    std::lock_guard<std::mutex> g(m_csGeometry);
    const double z = zoom / 100.0;
    m_dZoomFactor = z;
    double X = x, Y = y, W = w, H = h;
    if (z != 1) {
        W = z * w, H = z * h;
        X = x - (W - w) / 2, Y = y - (H - h) / 2;
    }
    double ox = m_dPanX * lv->m_nZoomPosX, oy = m_dPanY * lv->m_nZoomPosY;
    // A zoom of 0 would divide by zero, so the pan limit is 0 then. Below 100 the limits come out
    // negative, and the fabs below keeps the lower clamp bound from exceeding the upper one.
    const double lx = z != 0 ? (W - W / z) / 2 : 0, ly = z != 0 ? (H - H / z) / 2 : 0;
    // A 1:1 aspect at zoom 161 or more leaves the horizontal pan unlimited; the vertical pan is
    // clamped in every case.
    const bool squareMagnified = lv->asspectX == 1.0f && lv->asspectY == 1.0f && zoom >= 161;
    if (!squareMagnified) ox = std::clamp(ox, -std::fabs(lx), std::fabs(lx));
    oy = std::clamp(oy, -std::fabs(ly), std::fabs(ly));
    X -= ox, Y -= oy;
    m_Rect = {X, Y, W, H};
    // Four lines as x1, y1, x2, y2: the two vertical ones first, then the two horizontal ones.
    m_Thirds = {X + W / 3,     Y,         X + W / 3,     Y + H,         X + 2 * W / 3, Y,     X + 2 * W / 3, Y + H,
                X,             Y + H / 3, X + W,         Y + H / 3,     X,             Y + 2 * H / 3, X + W, Y + 2 * H / 3};
}

// The arguments are compared with the stored result, after zoom and pan, and not with what
// SetGuidelineRect was given.
bool KVTCtrlGuidelineView::IsGuidelineRectChanged(double x, double y, double w, double h) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    // A NaN compares unequal, so it always counts as a change.
    return !(x == m_Rect[0] && y == m_Rect[1] && w == m_Rect[2] && h == m_Rect[3]);
}

// Leaves m_Rect and the thirds as they are; the new pan shows at the next SetGuidelineRect call.
void KVTCtrlGuidelineView::SetGuidelineOffset(double px, double py) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    m_dPanX = px, m_dPanY = py;
}

// The distance from the left edge of the rectangle, without its x origin; the horizontal line is
// likewise measured from the top edge.
double KVTCtrlGuidelineView::GetVerticalGuidelinePos() {
    std::lock_guard<std::mutex> g(m_csGeometry);
    return m_GuidelineVStartPosRatio * m_Rect[2];
}

double KVTCtrlGuidelineView::GetHorizontalGuidelinePos() {
    std::lock_guard<std::mutex> g(m_csGeometry);
    return m_GuidelineHStartPosRatio * m_Rect[3];
}

// Returns a bit mask: 1 for the vertical line, 2 for the horizontal one, 3 where both are near.
// With a rectangle of 100, 50, 600, 400 and both ratios 0.5 the lines cross at 400, 250, so the
// point 404, 250 gives 3 and 406, 250 gives 2.
int32_t KVTCtrlGuidelineView::HitTestGuideline(double x, double y) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    int32_t hit = 0;
    if (std::fabs(x - (m_Rect[0] + m_GuidelineVStartPosRatio * m_Rect[2])) <= kHitDistance) hit |= 1;
    if (std::fabs(y - (m_Rect[1] + m_GuidelineHStartPosRatio * m_Rect[3])) <= kHitDistance) hit |= 2;
    return hit;
}

// HitTestGuideline takes m_csGeometry itself and the mutex is not recursive, so this must not be
// called with the lock held.
void KVTCtrlGuidelineView::SelectGuideline(double x, double y) { m_nSelected = HitTestGuideline(x, y); }

void KVTCtrlGuidelineView::MoveGuideline(double dx, double dy) {
    std::lock_guard<std::mutex> g(m_csGeometry);
    const int32_t sel = m_nSelected;
    const double w = m_Rect[2], h = m_Rect[3];
    // A positive dy lowers the ratio: with h 400, ratio 0.5 and dy 40 the line goes from 200 to
    // 160, ratio 0.4. A step that would leave the rectangle is dropped whole, not cut to the edge.
    // The test on h also keeps the division from meeting zero.
    if ((sel == 2 || sel == 3) && h > 0) {
        const double n = m_GuidelineHStartPosRatio * h - dy;
        if (n >= 0 && n <= h) m_GuidelineHStartPosRatio = n / h;
    }
    if ((sel == 1 || sel == 3) && w > 0) {
        const double n = m_GuidelineVStartPosRatio * w + dx;
        if (n >= 0 && n <= w) m_GuidelineVStartPosRatio = n / w;
    }
}

KVTCtrlGuidelineView::Rect KVTCtrlGuidelineView::GetGuidelineRect() {
    std::lock_guard<std::mutex> g(m_csGeometry);
    return {m_Rect[0], m_Rect[1], m_Rect[2], m_Rect[3]};
}

std::vector<double> KVTCtrlGuidelineView::GetThirdsLines() {
    std::lock_guard<std::mutex> g(m_csGeometry);
    return m_Thirds;
}
