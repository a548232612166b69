#pragma once
// Told by the navigator pane whenever its height changes: the detail-settings list, which
// gives the navigator's row that height.
class NaviResizeDelegate {
public:
    virtual ~NaviResizeDelegate() = default;
    virtual void liveNavRowResize(double height) = 0;
};
