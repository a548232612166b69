#pragma once
// The list's look on the controls its cells and panes make: the labels as the interface file
// makes them, and the dark look (light text on dark grounds, a dimmer text while disabled) that
// the list's grey rows want. The platform's control text colours of a label are its own look's,
// so a label with the dark look greys to the dark look's disabled text.
#include "kvui/controls.h"

namespace settingpane {

inline constexpr kvui::Color kLabelText{224, 224, 224, 255};
inline constexpr kvui::Color kDisabledText{136, 136, 136, 255};

// No border, no background, not editable.
kvui::TextField* makeLabel(const kvui::Rect& frame, kvui::Color text, double size);
// A label of a pane in the dark look, with the text of its key.
kvui::TextField* makePaneLabel(const kvui::Rect& frame, const char* key);
// The dark look on one control (its text and its grounds, enabled and disabled).
void setDarkAppearance(kvui::Control* control);

}  // namespace settingpane
