#pragma once
// The main menu as tables: the top-level items and, for each, its items by tag with their
// title keys and shortcut functions, in the order shown.
#include <array>
#include <cstddef>
#include <cstdint>

namespace shellmenus {

inline constexpr int32_t kNoFunction = -1;
inline constexpr int64_t kHideOthersTag = 7;

struct MenuRow {
    int64_t tag;
    const char* titleKey;  // null: a separator that keeps its tag
    int32_t function;      // the shortcut function, or kNoFunction
    bool separatorBefore = false;
};

inline constexpr MenuRow kApplicationRows[] = {
    {1, "MENU_DIZ_ABOUT_ZRM", kNoFunction},
    {2, "MENU_DIZ_CONTROLPANEL", kNoFunction, true},
    {3, "MENU_DIZ_PREFERENCES", kNoFunction},
    {4, nullptr, kNoFunction},
    {5, "MENU_DIZ_MOVESCREEN", 30},
    {6, "MENU_DIZ_HIDEAPP_ZRM", kNoFunction, true},
    {kHideOthersTag, "MENU_DIZ_HIDEOTHER", kNoFunction},
    {8, "MENU_DIZ_SHOWALL", kNoFunction},
};

inline constexpr MenuRow kCameraRows[] = {
    {1, "MENU_CAMERA_RELEASE", 0},
    {2, "MENU_CAMERA_MFMOVELEFT3", 1, true},
    {3, "MENU_CAMERA_MFMOVELEFT2", 2},
    {4, "MENU_CAMERA_MFMOVELEFT1", 3},
    {5, "MENU_CAMERA_AF", 4},
    {6, "MENU_CAMERA_MFMOVERIGHT1", 5},
    {7, "MENU_CAMERA_MFMOVERIGHT2", 6},
    {8, "MENU_CAMERA_MFMOVERIGHT3", 7},
    {9, "MENU_CAMERA_PRIORITYMODE", 8, true},
    {10, "MENU_CAMERA_EVPLUS", 9, true},
    {11, "MENU_CAMERA_EVMINUS", 10},
};

inline constexpr MenuRow kViewRows[] = {
    {1, "MENU_VIEW_ZOOMIN", 11},
    {2, "MENU_VIEW_ZOOMOUT", 12},
    {3, "MENU_ZOOM_X1.0", 13, true},
    {4, "MENU_ZOOM_X1.6", 14},
    {5, "MENU_ZOOM_X2.5", 15},
    {6, "MENU_ZOOM_X4.0", 16},
    {7, "MENU_ZOOM_X6.0", 17},
    {8, "MENU_ZOOM_X8.0", 18},
    {9, "MENU_ZOOM_X10.0", 19},
    {10, "MENU_ZOOM_X16.0", 20},
    {11, "MENU_ZOOM_X24.0", 21},
    {12, "MENU_MOVE_UP", 22, true},
    {13, "MENU_MOVE_DOWN", 23},
    {14, "MENU_MOVE_LEFT", 24},
    {15, "MENU_MOVE_RIGHT", 25},
    {16, "MENU_VIEW_HANDTOOL", 26, true},
    {17, "MENU_VIEW_FITTOSCREEN", 27},
    {18, "MENU_VIEW_ROTATE", 28},
    {19, "MENU_VIEW_SWITCHLIVEVIEW", 29, true},
};

struct TopMenu {
    int64_t tag;
    const char* titleKey;
    const MenuRow* rows;
    size_t count;
};

inline constexpr TopMenu kTopMenus[] = {
    {1, "MENU_DIZ_TITLE_ZRM", kApplicationRows, std::size(kApplicationRows)},
    {2, "MENU_CAMERA_TITLE", kCameraRows, std::size(kCameraRows)},
    {4, "MENU_VIEW_TITLE", kViewRows, std::size(kViewRows)},
};

inline const TopMenu* topMenuOf(int64_t tag) {
    for (const TopMenu& t : kTopMenus)
        if (t.tag == tag) return &t;
    return nullptr;
}

// The zoom value a zoom item of the View menu stands for (8 and 10 have two).
struct ZoomRow {
    int64_t tag;
    int64_t value;
    int64_t alternative;  // taken when the camera's list holds it; 0 for none
};
inline constexpr ZoomRow kZoomRows[] = {
    {3, 100, 0}, {4, 160, 0}, {5, 250, 0}, {6, 400, 0}, {7, 600, 0},
    {8, 800, 830}, {9, 1000, 0}, {10, 1600, 1700}, {11, 2400, 0},
};

}  // namespace shellmenus
