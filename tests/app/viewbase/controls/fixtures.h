#pragma once
// Fixture pictures for the custom controls: a stem's N red, H green, S blue and D grey, and
// plain colours for the bar, track, knob and end-button pictures the classes load once.
#include <QColor>
#include <QImage>
#include <string>

namespace controlstest {

inline const QColor kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kGrey{128, 128, 128};

// Makes the fixture folder the picture folder (once per process) and answers it.
const std::string& pictureFolder();

// The centre pixel of a widget as drawn now.
QColor centreOf(class QWidget* w);

}  // namespace controlstest
