/*
 * Makes the static labels of the panes and gives the Qt widget behind a control its dark colours.
 * makePaneLabel chains the rest: plain label, palette, then the text looked up by key.
 */
#include "kvpanes/SettingPaneLook.h"

#include <QPalette>
#include <QWidget>

#include "kvplatform/strings.h"

namespace settingpane {

kvui::TextField* makeLabel(const kvui::Rect& frame, kvui::Color text, double size) {
    auto* f = new kvui::TextField(frame);
    f->setEditable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setTextColor(text);
    f->setFontSize(size);
    return f;
}

kvui::TextField* makePaneLabel(const kvui::Rect& frame, const char* key) {
    kvui::TextField* label = makeLabel(frame, kLabelText, 11);
    setDarkAppearance(label);
    label->setStringValue(kvp::localizedString(key));
    return label;
}

void setDarkAppearance(kvui::Control* control) {
    QWidget* w = control ? control->nativeWidget() : nullptr;
    if (!w) return;
    const QColor text(kLabelText.r, kLabelText.g, kLabelText.b), dim(kDisabledText.r, kDisabledText.g, kDisabledText.b);
    // A copy of the widget's palette, so roles not set below keep their colours and nothing shows
    // until setPalette.
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(40, 40, 40));
    p.setColor(QPalette::Base, QColor(44, 44, 44));
    p.setColor(QPalette::Button, QColor(64, 64, 64));
    p.setColor(QPalette::Highlight, QColor(47, 140, 235));
    p.setColor(QPalette::HighlightedText, Qt::white);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        p.setColor(QPalette::Active, role, text);
        p.setColor(QPalette::Inactive, role, text);
        p.setColor(QPalette::Disabled, role, dim);
    }
    // These must follow the Base and Button calls above: setColor without a group writes all three
    // groups and would overwrite the disabled greys.
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(64, 64, 64));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(72, 72, 72));
    w->setPalette(p);
}

}  // namespace settingpane
