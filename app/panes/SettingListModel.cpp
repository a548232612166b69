/*
 * Describes the settings list as plain numbers: which rows stand under the root, which pane stands
 * under a header, and how high each one is. An item is a kind with the section id in its low bits,
 * so childOfItem can build it and heightOfItem can take it apart without any stored objects.
 */
#include "kvpanes/SettingListModel.h"

#include "kvcontrollers/KVTBase.h"

namespace settinglist {

namespace {

// Found by id alone, first match first, so ids must stay unique; the order on screen comes from
// visibleId.
constexpr Section kSections[] = {
    {KVT_KIND_LIVEVIEW_NAV, "SettingLiveViewNav", "Setting_Detail_LiveView_Header", 0},
    {KVT_KIND_TIMELAPSE, "SettingTimeLapse", "Setting_Detail_TimeLapse_Header", 100},
    {KVT_KIND_HISTOGRAM, "SettingHistogram", "Setting_Detail_Histogram_Header", 92},
    {KVT_KIND_IMAGE_INFOMATION, "SettingImageInfomation", "Setting_Detail_ImageInfomation_Header", 143},
    {KVT_KIND_IMAGE_QUALITY_SETTINGS, "ImageQualitySettings", "Setting_Detail_ImageQuality_Header", 638},
    {KVT_KIND_FOCUS_SETTING, "FocusMode", "Setting_Detail_Focus_Header", 194},
    {KVT_KIND_SHOOTING_SETTINGS, "ShootingSettings", "Setting_Detail_ShootingSettings_Header", 113},
    {KVT_KIND_SEQUENTIAL_SHOOTING, "SequentialShooting", "Setting_Detail_SequentialShooting_Header", 300},
    {KVT_KIND_SET_UP, "SettingSetUp", "Setting_Detail_SetUp_Header", 307},
    {KVT_KIND_CONTAINER_ASSIST_TOOL, "SettingAssistTool", "Setting_Detail_AssistTool_Header", 331},
};

}  // namespace

const Section* sectionOf(int32_t id) {
    for (const Section& s : kSections)
        if (s.id == id) return &s;
    return nullptr;
}

// Each visible section gives the root a header and a separator, so 3 sections make 6 rows; a
// header has its one pane.
int numberOfChildren(bool root, int visibleCount) { return root ? 2 * (visibleCount > 0 ? visibleCount : 0) : 1; }

Item childOfItem(bool root, Item item, int index, const std::function<int32_t(int)>& visibleId) {
    if (!root) return kPane + (item & kIdMask);
    // Rows come in pairs: index 5 is the separator of visible section 2. A negative index or id
    // gives a separator without an id.
    const int32_t id = index >= 0 && visibleId ? visibleId(index / 2) : -1;
    if (id < 0) return kSeparator;
    const Item low = static_cast<Item>(id) & kIdMask;
    return (index % 2 ? kSeparator : kHeader) + low;
}

double heightOfItem(Item item, double navHeight, int rotation) {
    if (isSeparator(item)) return kSeparatorHeight;
    if (isExpandable(item)) return kHeaderHeight;
    const int32_t id = idOf(item);
    if (id == KVT_KIND_LIVEVIEW_NAV) {
        // A given navigator height wins; 0 means none is known, and the rotation decides.
        if (navHeight != 0) return navHeight;
        return rotation == 1 || rotation == 3 ? kNavigatorHeightTurned : kNavigatorHeight;
    }
    const Section* s = sectionOf(id);
    return s ? s->paneHeight : kScreenSubViewHeight / 4;
}

}  // namespace settinglist
