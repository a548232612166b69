#pragma once
// What the menus ask of the control panel: the zoom values its camera offers and whether the
// zoomed live view can be moved now.
#include <cstdint>
#include <vector>

class TetherTaskDelegate {
public:
    virtual ~TetherTaskDelegate() = default;
    virtual std::vector<int64_t> delegateTetherTaskSupportZoomArray() = 0;
    virtual bool delegateTetherTaskUpdateAreaMoveMenuState() = 0;
};
