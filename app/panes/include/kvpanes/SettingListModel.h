#pragma once
// The detail-settings list as numbers, without views: the outline's items (a kind in the top
// bits, a section's controller id in the low 16), the children of each, the sections the list
// knows and the height of every row.
#include <cstdint>
#include <functional>

namespace settinglist {

using Item = uint32_t;

enum ItemKind : Item {
    kHeader = 0x10000000,
    kHeaderValue = 0x20000000,
    kPane = 0x40000000,
    kSeparator = 0x80000000,
};
inline constexpr Item kIdMask = 0xFFFF;

inline int32_t idOf(Item item) { return static_cast<int32_t>(item & kIdMask); }
inline bool isHeader(Item item) { return (item & ~kIdMask) == kHeader; }
inline bool isHeaderValue(Item item) { return (item & ~kIdMask) == kHeaderValue; }
// The top bit makes a separator, whatever else the item holds.
inline bool isSeparator(Item item) { return (item & kSeparator) != 0; }
inline bool isExpandable(Item item) { return isHeader(item) || isHeaderValue(item); }

inline constexpr double kHeaderHeight = 30;
// Single precision widened, as the outline is given it: not 0.
inline constexpr double kSeparatorHeight = double(0.1f);
// The rectangle whose height gives the pane row of an unknown section a quarter of it.
inline constexpr double kScreenSubViewWidth = 316, kScreenSubViewHeight = 237;
// The navigator's row before the navigator reports a height, by the live view's rotation.
inline constexpr double kNavigatorHeight = 256, kNavigatorHeightTurned = 330;

struct Section {
    int32_t id;
    const char* identifier;  // the pane cell's
    const char* headerKey;   // the header's text in the string table
    double paneHeight;       // 0: the navigator's own rule
};

// The section of an id, or null for an id the list does not know.
const Section* sectionOf(int32_t id);

// Children of an item: the root has two per visible section (header, separator); every other
// item one.
int numberOfChildren(bool root, int visibleCount);
// The child at index. For the root, visibleId(k) gives the id of visible section k, or -1 once
// k is past the visible list (it shrank since the count was read): that answers a separator of
// id 0, which has no cell. Below a header, its pane.
Item childOfItem(bool root, Item item, int index, const std::function<int32_t(int)>& visibleId);

// A row's height. navHeight is what the navigator last reported (0: none yet); rotation is
// the live view's in quarter turns.
double heightOfItem(Item item, double navHeight, int rotation);

}  // namespace settinglist
