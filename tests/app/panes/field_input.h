#pragma once
// Qt's typing, pasting and focus on a kit text field, as the user's keys and clicks make them:
// each reaches the field's delegate through the kit.
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <string>

#include "kvui/controls.h"

namespace fieldinput {

// In makes the field the first responder and starts an editing session; out (a click
// elsewhere) ends it.
inline void focus(kvui::TextField* f, bool in) {
    QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(f->nativeWidget(), &e);
}
// A key a character, at the end of the text.
inline void type(kvui::TextField* f, const std::string& text) {
    auto* edit = static_cast<QLineEdit*>(f->nativeWidget());
    edit->end(false);
    for (QChar ch : QString::fromStdString(text)) {
        QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &down);
    }
}
// The text goes in at the caret as one edit.
inline void paste(kvui::TextField* f, const std::string& text) {
    auto* edit = static_cast<QLineEdit*>(f->nativeWidget());
    edit->end(false);
    edit->insert(QString::fromStdString(text));
}
// The whole text selected and replaced by the new one (deleted when it is empty), as one edit.
inline void replace(kvui::TextField* f, const std::string& text) {
    auto* edit = static_cast<QLineEdit*>(f->nativeWidget());
    edit->selectAll();
    if (text.empty())
        edit->del();
    else
        edit->insert(QString::fromStdString(text));
}

}  // namespace fieldinput
