#include "ScreenRects.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QWidget>
#include <cstdio>
#include <functional>

#include "kvliveviewui/Liveview.h"
#include "kvpanes/SettingListModel.h"
#include "kvplatform/log.h"
#include "kvshellui/TetherTaskUI.h"
#include "kvui/controls.h"
#include "kvui/menu.h"
#include "kvui/table.h"
#include "kvui/tabview.h"

namespace {

std::string rectText(const QRect& r) {
    char b[64];
    std::snprintf(b, sizeof b, "%d\t%d\t%d\t%d", r.x(), r.y(), r.width(), r.height());
    return b;
}

const char* none() { return "-1\t-1\t-1\t-1"; }

// The widget's rectangle on the screen.
QRect onScreen(const QWidget* w, const QRect& local) { return QRect(w->mapToGlobal(local.topLeft()), local.size()); }

// The kit's y-up window rectangle of a view (or of a part of it), on the screen.
QRect viewOnScreen(kvui::View* v, const kvui::Rect& part) {
    kvui::Window* win = v->window();
    const kvui::Rect r = v->convertRectToView(part, nullptr);
    const QWidget* host = win->hostWidget();
    const QRect local(int(r.origin.x), host->height() - int(r.origin.y + r.size.height), int(r.size.width),
                      int(r.size.height));
    return onScreen(host, local);
}
QRect viewOnScreen(kvui::View* v) { return viewOnScreen(v, v->bounds()); }

// The items of an open pop-up's list: tag, title, enabled, place.
void popUpItemsOf(kvui::PopUpButton* p, std::string& out) {
    if (p->identifier().empty() || !p->isMenuOpen()) return;
    QMenu* q = p->menu()->qmenu();
    for (kvui::MenuItem* i : p->menu()->itemArray()) {
        if (i->isSeparatorItem() || i->isHidden()) continue;
        const QRect r = q->actionGeometry(i->qaction());
        out += "popupitem\t" + p->identifier() + "\t" + std::to_string(i->tag()) + "\t" + i->title() + "\t" +
               (i->isEnabled() ? "1" : "0") + "\t" + (r.isValid() ? rectText(onScreen(q, r)) : none()) + "\n";
    }
}

// The detail-settings list's section headers: id, expanded, the place in sight (none when
// scrolled out of it).
void sectionsOf(kvui::OutlineView* o, std::string& out) {
    for (int row = 0; row < o->numberOfRows(); ++row) {
        const auto item = settinglist::Item(o->itemAtRow(row));
        if (!settinglist::isExpandable(item)) continue;
        kvui::TableRowView* rv = o->rowViewAtRowMakeIfNecessary(row, false);
        const kvui::Rect shown = rv && !rv->isHidden() ? rv->visibleRect() : kvui::Rect();
        const bool expanded = o->isItemExpanded(o->itemAtRow(row));
        out += "section\t" + std::to_string(settinglist::idOf(item)) + "\t" + (expanded ? "1" : "0") + "\t" +
               (shown.size.width > 0 && shown.size.height > 0 ? rectText(viewOnScreen(rv, shown)) : none()) + "\n";
    }
}

void controlsOf(kvui::View* v, std::string& out) {
    if (v->isHidden()) return;
    if (auto* c = dynamic_cast<kvui::Control*>(v); c && !c->identifier().empty()) {
        out += "control\t" + c->identifier() + "\t" + rectText(viewOnScreen(v)) + "\t" + (c->isEnabled() ? "1" : "0") + "\n";
        // What the control holds: a box's or radio's state, a field's text (on one line).
        if (auto* b = dynamic_cast<kvui::Button*>(c))
            out += "value\t" + c->identifier() + "\t" + std::to_string(b->state()) + "\n";
        if (auto* f = dynamic_cast<kvui::TextField*>(c)) {
            std::string text = f->stringValue();
            for (char& ch : text)
                if (ch == '\n' || ch == '\t') ch = ' ';
            out += "value\t" + c->identifier() + "\t" + text + "\n";
            // Keys typed now go to it.
            if (f->isEditing()) out += "editing\t" + c->identifier() + "\n";
        }
    }
    // A tab bar's tabs, the selected one marked; a text view (a key field) with its text.
    if (auto* t = dynamic_cast<kvui::TabView*>(v)) {
        auto* bar = qobject_cast<QTabBar*>(t->tabBarWidget());
        for (int i = 0; bar && i < t->numberOfTabViewItems(); ++i)
            out += "tab\t" + t->tabViewItemAtIndex(i)->identifier() + "\t" + rectText(onScreen(bar, bar->tabRect(i))) + "\t" +
                   (t->tabViewItemAtIndex(i) == t->selectedTabViewItem() ? "1" : "0") + "\n";
    }
    if (auto* p = dynamic_cast<kvui::PopUpButton*>(v)) popUpItemsOf(p, out);
    if (auto* o = dynamic_cast<kvui::OutlineView*>(v)) sectionsOf(o, out);
    // The live image: the picture's place, and the part of the view in sight.
    if (auto* l = dynamic_cast<LiveviewImageView*>(v); l && l->window())
        out += "liveimage\t" + rectText(viewOnScreen(l, l->imageRectInImageView())) + "\t" +
               rectText(viewOnScreen(l, l->visibleRect())) + "\n";
    if (auto* t = dynamic_cast<kvui::TextView*>(v); t && !t->identifier().empty())
        out += "textview\t" + t->identifier() + "\t" + rectText(viewOnScreen(v)) + "\t" + t->string() + "\n";
    for (kvui::View* s : v->subviews()) controlsOf(s, out);
}

}  // namespace

ScreenRectsWriter::ScreenRectsWriter(TetherTaskUI& ui, std::string path) : ui_(ui), path_(std::move(path)) {
    timer_ = kvp::RunLoop::main().addTimer(kvp::Millis(0), [this] { refresh(); }, kvp::Millis(100));
}

ScreenRectsWriter::~ScreenRectsWriter() { kvp::RunLoop::main().cancelTimer(timer_); }

std::string ScreenRectsWriter::snapshot() const {
    std::string out;
    QMenuBar* bar = nullptr;
    for (kvui::Window* w : kvui::Window::all()) {
        if (!w->isVisible()) continue;
        out += "window\t" + w->title() + "\t" + rectText(w->hostWidget()->geometry()) + "\n";
        if (!bar && w->showsMenuBar()) bar = w->hostWidget()->findChild<QMenuBar*>();
        if (w->contentView()) controlsOf(w->contentView(), out);
    }
    // The kit's alerts and panels: their own dialogs.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w) && w->isVisible())
            out += "dialog\t" + w->windowTitle().toStdString() + "\t" + rectText(w->geometry()) + "\n";
    for (kvui::StatusItem* s : kvui::StatusBar::systemStatusBar().statusItems()) {
        const kvui::Rect g = s->screenGeometry();
        out += "statusitem\t" + rectText(QRect(int(g.origin.x), int(g.origin.y), int(g.size.width), int(g.size.height))) +
               "\t" + (s->isShownInTray() ? "1" : "0") + "\n";
        kvui::Menu* menu = s->menu();
        if (!menu || !menu->qmenu()->isVisible()) continue;
        QMenu* q = menu->qmenu();
        out += "statusmenu\t" + rectText(q->geometry()) + "\n";
        for (kvui::MenuItem* i : menu->itemArray())
            out += "statusmenuitem\t" + std::to_string(i->tag()) + "\t" + i->title() + "\t" +
                   rectText(onScreen(q, q->actionGeometry(i->qaction()))) + "\n";
    }
    for (kvui::MenuItem* top : ui_.mainMenu()->itemArray()) {
        kvui::Menu* menu = top->submenu();
        if (!menu) continue;
        const std::string tag = std::to_string(top->tag());
        const QRect r = bar ? bar->actionGeometry(top->qaction()) : QRect();
        out += "menubar\t" + tag + "\t" + top->title() + "\t" + (r.isValid() ? rectText(onScreen(bar, r)) : none()) + "\t" +
               (top->isEnabled() ? "1" : "0") + "\n";
        QMenu* q = menu->qmenu();
        const bool open = q->isVisible();
        if (open) out += "open\t" + tag + "\t" + rectText(q->geometry()) + "\n";
        for (kvui::MenuItem* i : menu->itemArray()) {
            if (i->isSeparatorItem()) continue;
            const QRect ir = open && !i->isHidden() ? q->actionGeometry(i->qaction()) : QRect();
            out += "item\t" + tag + "\t" + std::to_string(i->tag()) + "\t" + i->title() + "\t" +
                   (i->isEnabled() ? "1" : "0") + "\t" + (i->isHidden() ? "1" : "0") + "\t" +
                   i->qaction()->shortcut().toString(QKeySequence::PortableText).toStdString() + "\t" +
                   (ir.isValid() ? rectText(onScreen(q, ir)) : none()) + "\n";
        }
    }
    return out;
}

void ScreenRectsWriter::refresh() {
    const std::string now = snapshot();
    if (now == written_) return;
    const std::string temp = path_ + ".part";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        kvp::systemLog("tethrix", "screen rectangles: cannot write %s", temp.c_str());
        return;
    }
    const bool whole = ::write(fd, now.data(), now.size()) == ssize_t(now.size());
    ::close(fd);
    if (!whole || ::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    written_ = now;
}
