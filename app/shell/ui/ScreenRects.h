#pragma once
// For tests run as a user would (TetherTaskUI::kScreenRectsVariable): the screen rectangles,
// in the desktop's top-left pixel coordinates, of the status icons (and whether the tray shows
// them) with their menu and its items while it is open, the menu bar's items, the items of an
// open menu with their states, the shown windows and their visible controls by identifier
// (what each holds, and the field the keys go to), the tabs of their tab bars and their named text views (key fields) with their text, the
// items of an open pop-up, the detail-settings list's section headers, the live image, and the
// kit's alerts and panels, one per line with tabs between the fields. The file is rewritten (whole, by a
// rename) whenever what it would say changes; it is looked at ten times a second.
#include <string>

#include "kvplatform/runloop.h"

class TetherTaskUI;

class ScreenRectsWriter {
public:
    ScreenRectsWriter(TetherTaskUI& ui, std::string path);
    ~ScreenRectsWriter();
    ScreenRectsWriter(const ScreenRectsWriter&) = delete;
    ScreenRectsWriter& operator=(const ScreenRectsWriter&) = delete;

    // What the file says now.
    std::string snapshot() const;

private:
    void refresh();

    TetherTaskUI& ui_;
    const std::string path_;
    std::string written_;
    kvp::RunLoop::TimerId timer_ = 0;
};
