// Scenes of the kit's views and windows: an outline of 200 rows, a tab view with its
// controls, tick-mark sliders, an animation group on the stepped clock, file drops, a window's
// menu bar, the screens, and a modal window with an alert over it.
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <map>

#include "kvplatform/dispatch.h"
#include "kvui/animation.h"
#include "kvui/application.h"
#include "kvui/controls.h"
#include "kvui/screen.h"
#include "kvui/scroll.h"
#include "kvui/table.h"
#include "kvui/tabview.h"
#include "scene.h"

namespace gallery {

using kvui::Color;
using kvui::Point;
using kvui::Rect;
using kvui::View;

namespace {

const Color kText = Color::rgb(30, 30, 30), kLight = Color::rgb(250, 250, 250);
// The header's grey is both drawn and probed here. The selection's blue is only expected: no code
// of this scene paints it, so its probe tests the kit's own row drawing.
const Color kHeaderFill = Color::rgb(228, 228, 228), kSelection = Color::rgb(48, 120, 214);
// Colours the kit itself draws with, for the outline's disclosure triangle and the scroller's
// knob; a change of them in the kit must be followed here.
const Color kTriangle = Color::rgb(150, 150, 150), kKnob = Color::rgb(140, 140, 140);
// Indexed by paneStep, so a pane's colour also tells its height: 50, 70, 90 and 110 points in this
// order.
const Color kPanesByHeight[4] = {Color::rgb(200, 225, 255), Color::rgb(210, 245, 210), Color::rgb(255, 235, 200),
                                 Color::rgb(240, 215, 240)};

// Takes dx off the left and the right, and dy off the bottom and the top. A negative value makes
// the rectangle grow, which the slider's tick marks use. Nothing stops a width below 2 * dx from
// turning negative.
Rect inset(const Rect& r, double dx, double dy) {
    return {r.minX() + dx, r.minY() + dy, r.size.width - 2 * dx, r.size.height - 2 * dy};
}

// The smallest rectangle that holds both, with any gap between them: x from 0 to 100 and from 150
// to 250 give 0 to 250.
Rect unite(const Rect& a, const Rect& b) {
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

// A failed check of the scene's own: a probe that cannot hold.
Probe failed(const std::string& what) { return {what, {-1, -1}, Color::rgb(1, 2, 3)}; }

// Read from the running application, so that probes of what Qt paints hold under whatever palette
// is in use.
Color paletteColor(QPalette::ColorRole role) {
    QColor c = QApplication::palette().color(QPalette::Active, role);
    return Color::rgb(c.red(), c.green(), c.blue());
}

// Takes a rectangle in the view's own coordinates and gives its middle in the window's, as the
// probes need it. The view must be in the window by then.
Point centreIn(const View* v, const Rect& r) {
    Rect w = v->convertRectToView(r, nullptr);
    return {w.midX(), w.midY()};
}

// A view that fills itself and writes a line of text.
class Panel : public View {
public:
    Panel(const Rect& r, Color fill, std::string text = {}, Color ink = kText)
        : View(r), fill_(fill), text_(std::move(text)), ink_(ink) {}
    // The text is painted in drawRect, so a change shows only after a redraw has been asked for;
    // setFill does the same.
    void setText(std::string t) {
        text_ = std::move(t);
        setNeedsDisplay();
    }
    void setFill(Color c) {
        fill_ = c;
        setNeedsDisplay();
    }
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        ctx.fillRect(bounds(), fill_);
        // The text keeps 6 points away from both sides, which leaves a strip of plain fill for
        // probes near the right edge.
        if (!text_.empty()) ctx.drawText(text_, inset(bounds(), 6, 0), 12, ink_, false, 0);
    }

private:
    Color fill_;
    std::string text_;
    Color ink_;
};

// ---- outline

using Item = kvui::OutlineView::Item;
// An item is a plain number: the kind in the top four bits, the section's index in the low
// sixteen. Index 30 gives header 0x1000001E, pane 0x4000001E and separator 0x8000001E. Adding the
// index to the kind is sound while it stays below 0x10000.
constexpr Item kHeader = 0x10000000, kPane = 0x40000000, kSeparator = 0x80000000;
Item kindOf(Item i) { return i & 0xF0000000; }
int idOf(Item i) { return int(i & 0xFFFF); }
// Heights and colours repeat every four sections: index 30 has step 2 and so a pane of 90 points,
// index 32 has step 0 and 50 points.
int paneStep(int id) { return id % 4; }
double paneHeight(int id) { return 50 + 20 * paneStep(id); }

// A section's row: grey, or the selection's blue.
class SectionRow : public kvui::TableRowView {
public:
    SectionRow(Item item) : TableRowView(Rect(0, 0, 10, 10)), item_(item) {}
    // The row's own grey goes down first and the base class draws after it, so that the
    // selection's blue lands on top. The other way round the grey would hide it. A pane's row gets
    // no ground here, since its cell fills itself.
    void drawRect(kvui::DrawContext& ctx, const Rect& dirty) override {
        if (kindOf(item_) == kHeader) ctx.fillRect(bounds(), kHeaderFill);
        if (kindOf(item_) == kSeparator) ctx.fillRect(bounds(), Color::rgb(120, 120, 120));
        TableRowView::drawRect(ctx, dirty);
    }

private:
    Item item_;
};

// A cell without a fill leaves the row's ground in sight, which is how a header shows its grey or
// the selection's blue behind its text. Panes are given a fill when they are handed out.
class TextCell : public kvui::TableCellView {
public:
    TextCell(std::optional<Color> fill) : TableCellView(Rect(0, 0, 10, 10)), fill_(fill) {}
    void setFill(std::optional<Color> c) { fill_ = c; }
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        if (fill_) ctx.fillRect(bounds(), *fill_);
        ctx.drawText(objectValue(), inset(bounds(), 4, 0), 12, kText, !fill_, 0);
    }

private:
    std::optional<Color> fill_;
};

// Feeds the outline a tree worked out from numbers alone. At the root, headers and separators take
// turns, and a header has one pane below it. As items are values and not objects, there is nothing
// to own or to keep valid across a reload.
class Sections : public kvui::OutlineViewDataSource, public kvui::OutlineViewDelegate {
public:
    int sections = 80;
    // Set before a reload to change the headers' titles, so that the picture shows that the reload
    // asked for the cells again.
    bool reloaded = false;
    // Counts the cells made by the factories, by identifier. The scene compares a copy with it to
    // prove that a mere look-up made no view.
    std::map<std::string, int> made;

    // The root has 160 children for 80 sections, a header has one, and panes and separators have
    // none.
    int outlineViewNumberOfChildrenOfItem(kvui::OutlineView*, Item item) override {
        if (item == kvui::OutlineView::kRootItem) return 2 * sections;
        return kindOf(item) == kHeader ? 1 : 0;
    }
    Item outlineViewChildOfItem(kvui::OutlineView*, int index, Item item) override {
        // Even indexes are headers and odd ones the separators after them: 60 gives header 30, 61
        // gives separator 30.
        if (item == kvui::OutlineView::kRootItem) return (index % 2 ? kSeparator : kHeader) + Item(index / 2);
        // A header's single child takes over the header's number, so the index does not matter.
        return kPane + Item(idOf(item));
    }
    bool outlineViewIsItemExpandable(kvui::OutlineView*, Item item) override { return kindOf(item) == kHeader; }
    View* outlineViewViewForTableColumnItem(kvui::OutlineView* o, kvui::TableColumn*, Item item) override {
        const char* id = kindOf(item) == kHeader ? "Header" : kindOf(item) == kPane ? "Pane" : "Separator";
        // The cast holds because install registers a factory making TextCells for these three
        // identifiers. A cell may have served another row before, so fill and text are set on
        // every request. With one identifier to a kind, a pane's fill cannot turn up in a header.
        auto* cell = static_cast<TextCell*>(o->makeViewWithIdentifierOwner(id, this));
        int n = idOf(item);
        if (kindOf(item) == kHeader) {
            cell->setObjectValue("Section " + std::to_string(n + 1) + (reloaded ? " (reloaded)" : ""));
        } else if (kindOf(item) == kPane) {
            cell->setFill(kPanesByHeight[paneStep(n)]);
            cell->setObjectValue("Pane of section " + std::to_string(n + 1) + ", " + std::to_string(int(paneHeight(n))) + " points");
        }
        return cell;
    }
    kvui::TableRowView* outlineViewRowViewForItem(kvui::OutlineView*, Item item) override { return new SectionRow(item); }
    double outlineViewHeightOfRowByItem(kvui::OutlineView*, Item item) override {
        switch (kindOf(item)) {
        case kHeader: return 30;
        case kPane: return paneHeight(idOf(item));
        // The float is widened to double, so the row is slightly over 0.1 points high (about
        // 0.1000000015), not the double 0.1.
        default: return double(0.1f);
        }
    }
    // The outline is handed a plain pointer to this object, and the factories capture it as well,
    // so this object has to live as long as the outline does; the scene sees to that through its
    // keep list.
    void install(kvui::OutlineView& o) {
        o.setOutlineDataSource(this);
        o.setOutlineDelegate(this);
        o.addTableColumn(new kvui::TableColumn("main", 200));
        // Without indentation a pane's row content starts where its header's does, though it is
        // one level deeper.
        o.setIndentationPerLevel(0);
        for (const char* id : {"Header", "Pane", "Separator"})
            o.registerViewFactoryForIdentifier(id, [this, id] {
                ++made[id];
                return new TextCell(std::nullopt);
            });
    }
};

}  // namespace

// Fills and opens the tree, scrolls, reloads, selects a row, lays the window out, and only then
// reads the rows' rectangles for the probes. What a pixel cannot show, such as row counts and
// views left unmade, is checked on the spot and added as a probe that must fail.
Scene outlineScene() {
    Scene s{"outline", windowOf(320, 420, "outline"), {}};
    auto* scroll = new kvui::ScrollView(Rect(0, 0, 320, 420));
    scroll->setHasVerticalScroller(true);
    // Seventeen points narrower than the scroll view, which leaves room for the vertical scroller.
    auto* outline = new kvui::OutlineView(Rect(0, 0, 303, 420));
    auto owned = std::make_shared<Sections>();
    s.keep.push_back(owned);
    Sections& data = *owned;
    data.install(*outline);
    scroll->setDocumentView(outline);
    s.window->contentView()->addSubview(scroll);
    outline->reloadData();
    // Opens the sections with an even index, 40 of the 80. The 160 rows of the root and 40 panes
    // make the 200 checked next. Index 30 is open, 31 closed and 32 open, which the probes below
    // rely on.
    for (int id = 0; id < 80; id += 2) outline->expandItem(kHeader + Item(id));
    if (outline->numberOfRows() != 200) s.probes.push_back(failed("200 rows"));
    // Scrolled to section 31, then reloaded with new titles; the completion runs before the
    // reload returns.
    int top = outline->rowForItem(kHeader + 30);
    // This header is row 75: the 30 sections before it have 60 root rows and 15 open panes.
    // Scrolling to its lower y bound puts it at the edge of what is in sight.
    scroll->contentView()->scrollToPoint({0, outline->rectOfRow(top).minY()});
    data.reloaded = true;
    bool completed = false;
    // With false the look-up makes no view, so the completion finds one only if the reload has
    // already made the visible rows.
    outline->reloadDataWithComplete([&] { completed = outline->rowViewAtRowMakeIfNecessary(top, false) != nullptr; });
    if (!completed) s.probes.push_back(failed("the reload's completion saw the rows in sight"));
    // A row far out of sight has no view, and looking does not make one.
    auto before = data.made;
    // Rows 0 and 199 are the two ends of the list, both far from row 75. The counters must be
    // unchanged as well, in case a view was made and not handed back.
    if (outline->rowViewAtRowMakeIfNecessary(0, false) || outline->viewAtColumnRowMakeIfNecessary(0, 199, false) ||
        data.made != before)
        s.probes.push_back(failed("rows out of sight stay unmade"));
    int selected = outline->rowForItem(kHeader + 31);
    // With false for extending, the row becomes the whole selection. This comes after the reload,
    // so it does not depend on a selection living through one.
    outline->selectRowIndexesByExtendingSelection({selected}, false);
    s.window->displayIfNeeded();

    auto rowRect = [&](int row) { return outline->convertRectToView(outline->rectOfRow(row), nullptr); };
    // From the open header to the next open pane the rows take 30 + 90 + 0.1 + 30 + 0.1 + 30 + 50,
    // about 230 points, so all the probed rows fit into the 420 of the window.
    Rect open = rowRect(top), pane = rowRect(top + 1), closed = rowRect(selected), nextPane = rowRect(outline->rowForItem(kPane + 32));
    // The row probes keep 8 points from the right end, clear of the titles, which start at the
    // left.
    s.probes.push_back({"section 31's header", {open.maxX() - 8, open.midY()}, kHeaderFill});
    s.probes.push_back({"its pane (" + std::to_string(int(paneHeight(30))) + " points)", {pane.maxX() - 8, pane.midY()},
                        kPanesByHeight[paneStep(30)]});
    s.probes.push_back({"section 32 selected", {closed.maxX() - 8, closed.midY()}, kSelection});
    s.probes.push_back({"section 33's pane", {nextPane.maxX() - 8, nextPane.minY() + 5}, kPanesByHeight[paneStep(32)]});
    // The disclosure triangle of an open section, drawn by the outline's own button.
    if (auto* rv = outline->rowViewAtRowMakeIfNecessary(top, false))
        for (View* v : rv->subviews())
            if (v->identifier() == "disclosure") s.probes.push_back({"triangle", centreIn(v, v->bounds()), kTriangle});
    kvui::Scroller* bar = scroll->verticalScroller();
    Rect knob = bar->convertRectToView(bar->knobRect(), nullptr);
    s.probes.push_back({"scroller knob part-way down", {knob.midX(), knob.midY()}, kKnob});
    // Four points past the knob, but held at 419 so that the probe stays inside a window 420
    // points high.
    s.probes.push_back({"track above the knob", {knob.midX(), std::min(knob.maxY() + 4, 419.0)}, Color::rgb(236, 236, 236)});
    return s;
}

// ---- tabs, combo box, text field, radios

namespace {

// Delegate of both the tab view and the text field. It turns down one tab and notes what it is
// told, so that the picture shows which calls came and in what order.
class Refuses : public kvui::TabViewDelegate, public kvui::TextFieldDelegate {
public:
    Panel* log = nullptr;
    std::vector<std::string> notes;
    bool tabViewShouldSelectTabViewItem(kvui::TabView*, kvui::TabViewItem* item) override {
        if (item->identifier() != "keys") return true;
        note("a tab refused");
        return false;
    }
    void controlTextDidBeginEditing(kvui::TextField*) override { note("began"); }
    void controlTextDidChange(kvui::TextField*) override { note("changed"); }
    void controlTextDidEndEditing(kvui::TextField* f) override { note("ended with \"" + f->stringValue() + "\""); }
    // Keeps all the notes but shows the last five: with seven, the line starts at index 2. Without
    // a log panel the notes are still kept.
    void note(std::string n) {
        notes.push_back(std::move(n));
        std::string all;
        for (size_t i = notes.size() > 5 ? notes.size() - 5 : 0; i < notes.size(); ++i) all += (all.empty() ? "" : " · ") + notes[i];
        if (log) log->setText(all);
    }
};

}  // namespace

// Builds the tabs and the controls on one page, then acts as the user would by clicks and Qt
// events, checks the outcome, and at the end takes the probes from the laid-out window.
Scene tabsScene() {
    Scene s{"tabs", windowOf(480, 300, "tabs"), {}};
    auto owned = std::make_shared<Refuses>();
    s.keep.push_back(owned);
    Refuses& delegate = *owned;
    auto* tabs = new kvui::TabView(Rect(10, 40, 460, 250));
    s.window->contentView()->addSubview(tabs);
    delegate.log = new Panel(Rect(10, 8, 460, 24), kLight);
    s.window->contentView()->addSubview(delegate.log);
    tabs->setDelegate(&delegate);
    const Color pageFill = Color::rgb(245, 245, 245);
    for (const char* id : {"general", "naming", "keys"}) {
        auto* item = new kvui::TabViewItem(id);
        item->setLabel(std::string(id) == "general" ? "General" : std::string(id) == "naming" ? "Naming" : "Keys & Buttons");
        // The page starts at 10 by 10 and is not sized here. The page's probe, near the right end
        // of contentRect, holds only if the tab view stretches it to fit.
        item->setView(new Panel(Rect(0, 0, 10, 10), pageFill));
        tabs->addTabViewItem(item);
    }
    // The page has to be selected before its view is fetched: all the labels and controls below
    // are added to the view of the tab that is selected at this point.
    tabs->selectTabViewItemWithIdentifier("naming");
    View* page = tabs->selectedTabViewItem()->view();

    auto label = [&](const char* text, double y) { page->addSubview(new Panel(Rect(12, y, 90, 24), pageFill, text)); };
    label("Prefix", 170);
    auto* combo = new kvui::ComboBox(Rect(110, 170, 200, 26));
    combo->addItemsWithObjectValues({"IMG", "DSC", "%Y%m%d"});
    combo->selectItemAtIndex(1);
    page->addSubview(combo);
    label("Session", 130);
    auto* field = new kvui::TextField(Rect(110, 130, 200, 24), "Studio");
    field->setEditable(true);
    field->setDelegate(&delegate);
    page->addSubview(field);
    label("Order", 90);
    label("Case", 50);
    std::vector<kvui::Button*> radios;
    // Gives back the button so that it can be clicked in the same line, and lists it for the count
    // further down. The group's name, not the place on the page, decides which buttons switch one
    // another off.
    auto radio = [&](const char* title, const char* group, double x, double y) {
        auto* b = new kvui::Button(Rect(x, y, 120, 24), title);
        b->setButtonType(kvui::ButtonType::Radio);
        b->setRadioGroup(group);
        page->addSubview(b);
        radios.push_back(b);
        return b;
    };
    // The first of the pair is clicked before the second exists, so the later click on the second
    // also tests that a group takes in a member added afterwards.
    radio("Date first", "order", 110, 90)->performClick();
    kvui::Button* nameFirst = radio("Name first", "order", 240, 90);
    radio("Upper case", "case", 110, 50)->performClick();
    kvui::Button* lower = radio("Lower case", "case", 240, 50);
    // The user's choices: the second of each group, the refused tab, and typing in the field.
    nameFirst->performClick();
    lower->performClick();
    // Index 2 is the "keys" tab, which the delegate turns down. Going through Qt's tab bar takes
    // the path of a user's click and not that of the kit's own select call.
    static_cast<QTabBar*>(tabs->tabBarWidget())->setCurrentIndex(2);
    QWidget* edit = field->nativeWidget();
    // Sent straight to the field's widget, so that editing begins even if the window does not hold
    // the real keyboard focus.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(edit, &in);
    // The space comes first and then the letter, so the field should go from "Studio" to the same
    // word with " B" added, if the caret stands at its end.
    for (const char* k : {" ", "B"}) {
        QKeyEvent e(QEvent::KeyPress, k[0] == ' ' ? Qt::Key_Space : Qt::Key_B, Qt::NoModifier, QString::fromLatin1(k));
        QApplication::sendEvent(edit, &e);
    }
    // Return finishes the entry in the field, for which the delegate has a note with the final
    // text.
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &ret);
    if (tabs->selectedTabViewItem()->identifier() != "naming") s.probes.push_back(failed("the refused tab stays unselected"));
    int on = 0;
    // Four buttons in two groups: a sum of 2 together with the second of each group being on
    // leaves both first ones off.
    for (auto* b : radios) on += b->state();
    if (on != 2 || nameFirst->state() != 1 || lower->state() != 1) s.probes.push_back(failed("one radio on per group"));
    s.window->displayIfNeeded();

    Rect content = tabs->convertRectToView(tabs->contentRect(), nullptr);
    s.probes.push_back({"the page", {content.maxX() - 10, content.minY() + 10}, pageFill});
    // Half a point outside the content's right edge, on the line that frames the page.
    s.probes.push_back({"the page's frame", {content.maxX() + 0.5, content.midY()}, Color::rgb(150, 150, 150)});
    Rect f = field->convertRectToView(field->bounds(), nullptr);
    s.probes.push_back({"the text field", {f.maxX() - 8, f.midY()}, paletteColor(QPalette::Base)});
    // The panel ends at 470 and its text is kept 6 points inside, up to 464, so 465 shows the fill
    // however long the notes are.
    s.probes.push_back({"the delegate's log", {465, 12}, kLight});
    return s;
}

// ---- tick-mark sliders

namespace {

// Draws the track, the marks and a round knob centred on its value (the kit's rectangles).
class MarkCell : public kvui::Cell {
public:
    static inline const Color kTrack = Color::rgb(180, 180, 180), kMark = Color::rgb(60, 60, 60),
                           kKnobFill = Color::rgb(48, 120, 214);
    // Paints the track, then the marks, then the knob, so that the knob covers the mark it stands
    // on. The cast needs the cell to be set on a Slider and no other control.
    void drawWithFrameInView(kvui::DrawContext& ctx, const Rect&, kvui::Control& c) override {
        auto& s = static_cast<kvui::Slider&>(c);
        ctx.fillRect(s.barRect(), kTrack);
        // The inset of -1 makes a mark one point longer at both ends.
        for (int i = 0; i < s.numberOfTickMarks(); ++i) ctx.fillRect(inset(s.rectOfTickMarkAtIndex(i), 0, -1), kMark);
        Rect k = s.knobRect();
        // The shorter side gives the circle's diameter, so the knob stays round in a rectangle
        // that is not square: 12 by 20 would give a circle of 12.
        double d = std::min(k.size.width, k.size.height);
        ctx.fillEllipse(Rect(k.midX() - d / 2, k.midY() - d / 2, d, d), kKnobFill);
    }
};

}  // namespace

// Sets up a slider that may stand on its marks only, steps it with real key events, and reads its
// rectangles after layout. The marks, the gaps between them and the knob are then probed against
// the colours MarkCell drew with.
Scene sliderScene() {
    Scene s{"slider", windowOf(420, 200, "slider"), {}};
    const Color paper = Color::rgb(236, 236, 236);
    // A panel of known colour lies under everything, so the probes between the marks have a ground
    // to expect.
    auto* content = new Panel(Rect(0, 0, 420, 200), paper);
    s.window->contentView()->addSubview(content);
    content->addSubview(new Panel(Rect(14, 166, 300, 22), paper, "Interval: marks only, from 1 to 5"));
    content->addSubview(new Panel(Rect(14, 96, 300, 22), paper, "Free values, 11 marks to look at"));
    auto* interval = new kvui::Slider(Rect(20, 130, 300, 28));
    content->addSubview(interval);
    interval->setMinValue(1);
    interval->setMaxValue(5);
    // Five marks from 1 to 5 are one apart, so a mark's value is a whole number and a key press
    // moves by 1.
    interval->setNumberOfTickMarks(5);
    interval->setAllowsTickMarkValuesOnly(true);
    interval->setDoubleValue(1);
    interval->setCell(std::make_shared<MarkCell>());
    auto* readout = new Panel(Rect(322, 130, 90, 28), kLight);
    content->addSubview(readout);
    // Static, because the slider keeps the action and may call it after this function has
    // returned.
    static int actions = 0;
    // The panel's pointer is captured by value, as the local variable is gone by the time of later
    // calls. After two steps the panel reads "3, 2 steps".
    interval->setAction([readout](kvui::Control* c) {
        ++actions;
        readout->setText(std::to_string(int(static_cast<kvui::Slider*>(c)->doubleValue())) + ", " + std::to_string(actions) +
                         (actions == 1 ? " step" : " steps"));
    });
    // The user presses Right twice: two actions, from mark to mark; the owner's value between
    // marks lands on the nearest.
    QWidget* qs = interval->nativeWidget();
    for (int i = 0; i < 2; ++i) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(qs, &e);
    }
    // From 1, two presses must end at 3 with two actions. A different count would mean that a step
    // was lost or told twice.
    if (actions != 2 || interval->doubleValue() != 3) s.probes.push_back(failed("two steps of one mark each"));
    // 3.4 is 0.4 from mark 3 and 0.6 from mark 4, so it has to land on 3.
    interval->setDoubleValue(3.4);
    if (interval->doubleValue() != 3) s.probes.push_back(failed("a value between marks lands on one"));

    // Qt's own slider with marks to look at, values free, and a vertical one.
    auto* free = new kvui::Slider(Rect(20, 60, 300, 32));
    content->addSubview(free);
    free->setMaxValue(100);
    free->setNumberOfTickMarks(11);
    // Not restricted to its marks, so 37 may stay between two of them. Neither this slider nor the
    // vertical one is probed; they are there for the picture.
    free->setDoubleValue(37);
    auto* vertical = new kvui::Slider(Rect(372, 14, 32, 100));
    content->addSubview(vertical);
    vertical->setNumberOfTickMarks(3);
    vertical->setAllowsTickMarkValuesOnly(true);
    vertical->setDoubleValue(0.8);
    s.window->displayIfNeeded();

    for (int i = 0; i < 5; ++i) {
        Point m = centreIn(interval, interval->rectOfTickMarkAtIndex(i));
        if (i != 2) s.probes.push_back({"mark " + std::to_string(i + 1), m, MarkCell::kMark});  // 3 is under the knob
        if (i < 4) {
            Point between = centreIn(interval, interval->rectOfTickMarkAtIndex(i));
            // Five marks leave four gaps, each a quarter of the bar, so half a gap is an eighth: a
            // bar of 280 has gaps of 70, and this moves 35. The point keeps the marks' height,
            // where the ground is expected, not the track.
            between.x += interval->barRect().size.width / 8;
            s.probes.push_back({"between marks " + std::to_string(i + 1) + " and " + std::to_string(i + 2), between, paper});
        }
    }
    Point knob = centreIn(interval, interval->knobRect());
    Point mark3 = centreIn(interval, interval->rectOfTickMarkAtIndex(2));
    // Half a point of difference is allowed, for rounding in the layout.
    if (std::abs(knob.x - mark3.x) > 0.5) s.probes.push_back(failed("the knob sits on mark 3"));
    s.probes.push_back({"the knob on mark 3", knob, MarkCell::kKnobFill});
    s.probes.push_back({"the track left of the knob", {knob.x - 40, knob.y}, MarkCell::kTrack});
    return s;
}

// ---- animation on the stepped clock

Scene animationScene() {
    // Swaps the main clock for one moved by hand, starts three groups that differ only in
    // duration, and moves the clock once. Where each box must be then follows from arithmetic,
    // however slow the machine is.
    Scene s{"animation", windowOf(420, 210, "animation"), {}};
    auto clock = std::make_shared<kvui::SteppedClock>();
    // The gallery keeps the stepped clock: nothing of it needs real time. The animations run
    // out as the scene goes.
    kvui::Clock::setMain(clock);
    // A shared_ptr made from null with a deleter still runs the deleter. This entry therefore
    // moves the clock on by 10 s when the scene lets go of it, which ends the 0.2 s and 0.1 s
    // groups; the capture keeps the clock alive until then.
    s.keep.push_back(std::shared_ptr<void>(nullptr, [clock](void*) { clock->advance(10); }));
    View* content = s.window->contentView();
    const double durations[] = {0.2, 0.1, 0};
    const Color colours[] = {Color::rgb(220, 60, 60), Color::rgb(60, 170, 80), Color::rgb(70, 110, 220)};
    const double from = 70, to = 370, step = 0.05;
    // Static, because the completions of the two longer groups run only after this function has
    // returned.
    static bool done[3] = {false, false, false};
    content->addSubview(new Panel(Rect(8, 176, 404, 26), kBack, "0.05 s into three linear groups; yellow: completed", kLight));
    std::vector<View*> boxes;
    for (int i = 0; i < 3; ++i) {
        // The three lanes start at y 130, 75 and 20.
        double y = 130 - 55.0 * i;
        char label[16];
        std::snprintf(label, sizeof label, "%g s", durations[i]);
        content->addSubview(new Panel(Rect(8, y, 54, 30), kLight, label));
        // The line is 330 long, the 300 of the way and the box's own 30, so the box stays on it
        // from start to end.
        content->addSubview(new Panel(Rect(from, y + 14, to - from + 30, 2), Color::rgb(100, 100, 100)));
        auto* box = new Panel(Rect(from, y, 30, 30), colours[i]);
        content->addSubview(box);
        boxes.push_back(box);
    }
    // The first function is used while the call runs and may capture by reference. The completion
    // can run much later, so it takes copies of the index, the view pointer and the target.
    for (int i = 0; i < 3; ++i)
        kvui::AnimationContext::runAnimationGroup(
            [&](kvui::AnimationContext& ctx) {
                ctx.setDuration(durations[i]);
                ctx.setTimingFunction(kvui::TimingFunction::Linear);
                boxes[size_t(i)]->animator().setFrameOrigin({to, boxes[size_t(i)]->frame().origin.y});
            },
            [i, content, to] {
                // Leaves two traces, the flag for the check below and a yellow square from x 406
                // to 418, whose middle (412) the "done" probes look at.
                done[i] = true;
                double y = 130 - 55.0 * i;
                content->addSubview(new Panel(Rect(to + 36, y + 9, 12, 12), Color::rgb(250, 200, 0)));
            });
    // After 0.05 s the lanes stand at 25%, 50% and 100%, which puts the boxes at x 145, 220 and
    // 370.
    clock->advance(step);
    s.window->displayIfNeeded();
    for (int i = 0; i < 3; ++i) {
        // A duration of 0 counts as finished and is kept out of the division; min holds a group
        // shorter than the step at 1.
        double p = durations[i] > 0 ? std::min(1.0, step / durations[i]) : 1;
        double x = from + (to - from) * p;
        double y = 130 - 55.0 * i + 15;
        // The first three characters of "0.200000" give "0.2"; the lane without duration is called
        // "0.0 s".
        std::string lane = std::to_string(durations[i]).substr(0, 3) + " s";
        s.probes.push_back({lane + ": the box at " + std::to_string(int(p * 100)) + "%", {x + 15, y}, colours[i]});
        if (p < 1) {
            // Eight points above the lane's middle, so that the thin line the box runs along is
            // not hit.
            s.probes.push_back({lane + ": not yet at its frame", {to + 15, y + 8}, kBack});
            s.probes.push_back({lane + ": not done", {to + 42, y}, kBack});
        } else {
            s.probes.push_back({lane + ": done", {to + 42, y}, Color::rgb(250, 200, 0)});
        }
        // The frame must give the target as soon as the animation starts, while the drawn box is
        // still on its way; the probes above cover the drawn one.
        if (boxes[size_t(i)]->frame().origin.x != to) s.probes.push_back(failed(lane + ": the frame is the target at once"));
        if (done[i] != (p >= 1)) s.probes.push_back(failed(lane + ": completion"));
    }
    return s;
}

// ---- drops

namespace {

// Changes its look with the stages of a drag. Entering shows that a drop is possible, leaving
// takes that back, and a drop goes through performDragOperation, which stores the names, and then
// concludeDragOperation, which shows them.
class DropZone : public View {
public:
    static inline const Color kIdle = Color::rgb(225, 225, 225), kOver = Color::rgb(200, 222, 255),
                           kDropped = Color::rgb(205, 235, 205), kBadge = Color::rgb(40, 130, 60);
    DropZone(const Rect& r, std::string idle) : View(r), text_(std::move(idle)) {
        // A view gets drags of the types it has registered for, so without this the files would
        // pass it by.
        registerForDraggedTypes({kvui::kFileNamesDragType});
    }
    std::vector<std::string> files;
    uint64_t draggingEntered(const kvui::DraggingInfo&) override {
        fill_ = kOver;
        text_ = "Drop to add";
        setNeedsDisplay();
        // The answer says that the view would take the drag as a copy.
        return kvui::DragOperationCopy;
    }
    void draggingExited(const kvui::DraggingInfo&) override {
        fill_ = kIdle;
        text_ = "Left without a drop";
        setNeedsDisplay();
    }
    bool performDragOperation(const kvui::DraggingInfo& info) override {
        files = info.fileNames;
        // A drop without file names is turned down.
        return !files.empty();
    }
    void concludeDragOperation(const kvui::DraggingInfo&) override {
        fill_ = kDropped;
        text_.clear();
        // Shows the part after the last slash: "/photos/IMG_0412.JPG" becomes "IMG_0412.JPG". For
        // a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept.
        for (const auto& f : files) text_ += (text_.empty() ? "" : ", ") + f.substr(f.rfind('/') + 1);
        setNeedsDisplay();
    }
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        ctx.fillRect(bounds(), fill_);
        ctx.strokeRect(inset(bounds(), 0.5, 0.5), Color::rgb(120, 120, 120));
        ctx.drawText(text_, Rect(8, bounds().size.height / 2 - 12, bounds().size.width - 16, 24), 12, kText, false, 2);
        // One badge per file received.
        for (size_t i = 0; i < files.size(); ++i) ctx.fillRect(Rect(10 + 16.0 * i, 10, 10, 10), kBadge);
    }

private:
    Color fill_ = kIdle;
    std::string text_;
};

}  // namespace

// Sends Qt's drag events to the window's widget and leaves it to the kit to find the view under
// the point, so the whole way from a Qt drop to performDragOperation is tested.
Scene dropScene() {
    Scene s{"drop", windowOf(420, 160, "drop"), {}};
    auto* target = new DropZone(Rect(10, 10, 240, 140), "Drop pictures here");
    auto* passed = new DropZone(Rect(260, 10, 150, 140), "Drop pictures here");
    s.window->contentView()->addSubview(target);
    s.window->contentView()->addSubview(passed);
    QWidget* host = s.window->hostWidget();
    auto owned = std::make_shared<QMimeData>();
    // Qt's drag events hold a bare pointer to the data and do not own it, so the scene keeps it.
    s.keep.push_back(owned);
    QMimeData& files = *owned;
    files.setUrls({QUrl::fromLocalFile("/photos/IMG_0412.JPG"), QUrl::fromLocalFile("/photos/IMG_0413.TIF")});
    // Qt counts y from the top and the kit from the bottom, so y is turned over by the widget's
    // height.
    auto at = [&](Point p) { return QPoint(int(p.x), host->height() - int(p.y)); };
    // Over the right zone and off it again; then onto the left one and let go.
    QDragEnterEvent enter(at({330, 80}), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &enter);
    // Both zones share one widget, so Qt reports no leaving here. The kit must work out from the
    // move alone that the right zone was left and the left one entered.
    QDragMoveEvent move(at({130, 80}), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &move);
    QDropEvent drop(QPointF(at({130, 80})), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(host, &drop);
    if (!drop.isAccepted() || target->files != std::vector<std::string>{"/photos/IMG_0412.JPG", "/photos/IMG_0413.TIF"})
        s.probes.push_back(failed("the dropped files reach the view"));
    s.window->displayIfNeeded();
    s.probes.push_back({"the drop target took the files", {240, 140}, DropZone::kDropped});
    // The zone starts at (10, 10) and its badges 10 further in, 16 apart and 10 wide. Their
    // middles are at x 25 and 41, and a third would be at 57, where plain ground is expected.
    s.probes.push_back({"first file's badge", {25, 25}, DropZone::kBadge});
    s.probes.push_back({"second file's badge", {41, 25}, DropZone::kBadge});
    s.probes.push_back({"no third file", {57, 25}, DropZone::kDropped});
    s.probes.push_back({"the zone passed over is idle again", {400, 140}, DropZone::kIdle});
    return s;
}

// ---- the menu bar

Scene menuBarScene() {
    // Builds a main menu, gives it to the application, and then shows the bar in the window. The
    // bar adds to the window's height, so the probes check that the content below it has kept its
    // place and size.
    Scene s{"menubar", windowOf(420, 140, "menubar"), {}};
    // The application keeps pointing at the main menu, so the deleter first takes it away there
    // and then frees it; otherwise the application would be left with a pointer to a deleted menu.
    std::shared_ptr<kvui::Menu> owned(new kvui::Menu("Main"), [](kvui::Menu* m) {
        kvui::Application::shared().setMainMenu(nullptr);
        delete m;
    });
    s.keep.push_back(owned);
    kvui::Menu& main = *owned;
    // Adds a title to the bar with an empty menu below it, and returns that menu to be filled.
    auto top = [&main](const char* title) {
        auto* item = main.addItemWithTitleActionKeyEquivalent(title, nullptr, "");
        item->setSubmenu(new kvui::Menu(title));
        return item->submenu();
    };
    kvui::Menu* file = top("File");
    file->addItemWithTitleActionKeyEquivalent("Open Session…", nullptr, "o")->setKeyEquivalentModifierMask(kvui::CommandKeyMask);
    // The mask is set to 0 so that the key works by itself, without Command.
    file->addItemWithTitleActionKeyEquivalent("Refresh", nullptr, "\xEF\x9C\x88")->setKeyEquivalentModifierMask(0);  // F5
    file->addItem(kvui::MenuItem::separatorItem());
    file->addItemWithTitleActionKeyEquivalent("Previous Picture", nullptr, "\xEF\x9C\x80")
        ->setKeyEquivalentModifierMask(kvui::CommandKeyMask);  // the up arrow
    file->addItemWithTitleActionKeyEquivalent("Next Picture", nullptr, "\xEF\x9C\x81")
        ->setKeyEquivalentModifierMask(kvui::CommandKeyMask);  // the down arrow
    top("Camera")->addItemWithTitleActionKeyEquivalent("Shoot", nullptr, "s")->setKeyEquivalentModifierMask(kvui::CommandKeyMask);
    top("View");
    top("Help");
    kvui::Application::shared().setMainMenu(&main);
    s.window->contentView()->addSubview(new Panel(Rect(10, 10, 400, 100), kLight, "The window's content, below its menu bar"));
    s.window->setShowsMenuBar(true);
    // The window grew at its top: down by the bar, so that it stays on the screen.
    Rect grown = s.window->frame();
    // With a bar of 22 points the frame has grown from 140 to 162; moving its origin down by 22
    // puts the top edge back where it was.
    s.window->setFrameOrigin({grown.minX(), grown.minY() - s.window->menuBarHeight()});
    // A plain pointer into the main menu, valid as long as the scene keeps that menu.
    s.menu = file;
    s.window->displayIfNeeded();
    double bar = s.window->menuBarHeight();
    if (bar < 10) s.probes.push_back(failed("a menu bar shows"));
    s.probes.push_back({"the content keeps its size", {400, 100}, kLight});
    s.probes.push_back({"the content's margin", {5, 135}, kBack});
    // The content still runs from 0 to 140 in the window's coordinates, so the bar lies above 140
    // and its middle is at 140 + bar / 2.
    s.probes.push_back({"the menu bar above the content", {410, 140 + bar / 2}, paletteColor(QPalette::Window)});
    return s;
}

// ---- clear

namespace {

// A rounded ground over the whole content, as a window that draws its own shape has it.
class RoundedGround : public View {
public:
    using View::View;
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        ctx.fillRoundedRect(bounds(), 8, 8, Color::rgb(81, 81, 81));
        // In a ground of 200 by 100 this leaves x 40 to 160 and y 30 to 70. The probe at (41, 31)
        // is in its square corner but about 15 points from the rounding's centre (52, 42), more
        // than the radius of 12, so the outer grey shows.
        ctx.fillRoundedRect(inset(bounds(), 40, 30), 12, 12, Color::rgb(30, 140, 90));
    }
};

}  // namespace

// A borderless window that is not opaque: only its rounded ground is drawn, and its corners
// are clear (nothing lies behind the gallery's windows but the empty desktop, black).
Scene clearScene() {
    Scene s{"clear", windowOf(200, 100, "clear"), {}};
    // The content's own ground must go as well as the window's: left in place it would fill the
    // corners that the rounded ground leaves open.
    s.window->contentView()->setLayerBackgroundColor(std::nullopt);
    s.window->setStyleMask(0);
    s.window->setOpaque(false);
    s.window->contentView()->addSubview(new RoundedGround(Rect(0, 0, 200, 100)));
    s.probes = {{"the ground", {100, 12}, Color::rgb(81, 81, 81)},
                {"the ground by a corner", {6, 6}, Color::rgb(81, 81, 81)},
                {"the inner rounded rectangle", {100, 50}, Color::rgb(30, 140, 90)},
                {"the inner rectangle's corner, outside its rounding", {41, 31}, Color::rgb(81, 81, 81)},
                {"the clear bottom-left corner", {0, 0}, Color::rgb(0, 0, 0)},
                {"the clear top-right corner", {199, 99}, Color::rgb(0, 0, 0)},
                {"the clear top-left corner", {0.5, 99}, Color::rgb(0, 0, 0)}};
    return s;
}

// ---- screens

namespace {

// The screens to scale, the window's screen outlined, the window's frame in yellow.
class ScreenMap : public View {
public:
    static inline const Color kMain = Color::rgb(70, 110, 180), kOther = Color::rgb(120, 120, 120),
                           kHolds = Color::rgb(60, 190, 90), kWindow = Color::rgb(250, 210, 40);
    // Takes the list of screens once and fits the rectangle around them all into the view, with
    // one scale for both directions so that shapes are kept. Two screens of 1920 by 1080 side by
    // side in a map of 460 by 260 give 440 / 3840 across and 210 / 1080 up, and the smaller, about
    // 0.115, is used.
    ScreenMap(const Rect& r, Rect window) : View(r), window_(window) {
        screens_ = kvui::Screen::screens();
        // Without a screen a rectangle of 1 by 1 stands in, which keeps the divisions below from
        // dividing by zero.
        Rect all = screens_.empty() ? Rect(0, 0, 1, 1) : screens_[0].frame();
        for (auto& sc : screens_) all = unite(all, sc.frame());
        double sx = (r.size.width - 20) / all.size.width, sy = (r.size.height - 50) / all.size.height;
        scale_ = std::min(sx, sy);
        origin_ = all.origin;
    }
    // The common origin is taken off first, because a screen left of or below the main one has
    // negative coordinates. The 10 is the margin; the rest of the 50 points kept free above is for
    // the caption.
    Rect toMap(const Rect& f) const {
        return {10 + (f.minX() - origin_.x) * scale_, 10 + (f.minY() - origin_.y) * scale_, f.size.width * scale_,
                f.size.height * scale_};
    }
    const std::vector<kvui::Screen>& screens() const { return screens_; }
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        ctx.fillRect(bounds(), kLight);
        kvui::Screen holds = kvui::Screen::screenForRect(window_);
        for (size_t i = 0; i < screens_.size(); ++i) {
            Rect m = toMap(screens_[i].frame());
            ctx.fillRect(inset(m, 1, 1), i == 0 ? kMain : kOther);
            if (screens_[i] == holds) ctx.strokeRect(inset(m, 2.5, 2.5), kHolds, 5);
            char name[64], size[64];
            std::snprintf(name, sizeof name, "%s ×%g", screens_[i].name().c_str(), screens_[i].backingScaleFactor());
            std::snprintf(size, sizeof size, "%g x %g", screens_[i].frame().size.width, screens_[i].frame().size.height);
            ctx.drawText(name, Rect(m.minX() + 8, m.maxY() - 26, m.size.width - 16, 18), 10, kLight, true, 0);
            ctx.drawText(size, Rect(m.minX() + 8, m.maxY() - 42, m.size.width - 16, 18), 10, kLight, false, 0);
        }
        ctx.fillRect(toMap(window_), kWindow);
        char caption[128];
        std::snprintf(caption, sizeof caption, "%zu %s; the yellow window is on %s (outlined)", screens_.size(),
                      screens_.size() == 1 ? "screen" : "screens", holds.name().empty() ? "the only one" : holds.name().c_str());
        ctx.drawText(caption, Rect(10, bounds().size.height - 32, bounds().size.width - 20, 24), 12, kText, false, 0);
    }

private:
    std::vector<kvui::Screen> screens_;
    Rect window_;
    double scale_ = 1;
    Point origin_;
};

}  // namespace

// Places a second window in the middle of the last screen, draws the map from its frame, and waits
// until Qt agrees about the screen. The probe points go through the map's own toMap, so they fit
// any arrangement of screens.
Scene screensScene() {
    Scene s{"screens", windowOf(460, 260, "screens"), {}};
    // A second window goes to the last screen; the map shows where it went.
    auto all = kvui::Screen::screens();
    Rect last = all.empty() ? Rect(0, 0, 800, 600) : all.back().frame();
    Rect f(last.midX() - 150, last.midY() - 100, 300, 200);
    auto follower = std::make_shared<kvui::Window>(f, "follower");
    s.keep.push_back(follower);
    follower->orderFront();
    follower->setFrameDisplay(f, true);
    // Made after the second window has its place, since the map copies the frame it is given and
    // does not follow later moves.
    auto* map = new ScreenMap(Rect(0, 0, 460, 260), follower->frame());
    s.window->contentView()->addSubview(map);
    if (follower->screen().name() != all.back().name()) s.probes.push_back(failed("the window's screen is the last screen"));
    // Qt learns of the new screen through events, so they are run until the names agree. The 50
    // rounds bound the wait if that never happens; the density check after it depends on this
    // having settled.
    for (int i = 0; i < 50 && follower->hostWidget()->screen()->name().toStdString() != all.back().name(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (follower->hostWidget()->devicePixelRatioF() != all.back().backingScaleFactor())
        s.probes.push_back(failed("Qt draws the window at its screen's density"));
    std::printf("screens: %zu, the window on %s at ×%g\n", all.size(), follower->screen().name().c_str(),
                follower->hostWidget()->devicePixelRatioF());
    for (size_t i = 0; i < all.size(); ++i) {
        Rect m = map->toMap(all[i].frame());
        // Twelve points in and six up is beyond the 5-point outline and away from the window drawn
        // in the middle.
        Point inside = map->convertPointToView({m.minX() + 12, m.minY() + 6}, nullptr);
        s.probes.push_back({all[i].name() + "'s area", inside, i == 0 ? ScreenMap::kMain : ScreenMap::kOther});
    }
    Rect held = map->toMap(all.back().frame());
    s.probes.push_back({"the window's screen outlined", map->convertPointToView({held.minX() + 3, held.midY()}, nullptr), ScreenMap::kHolds});
    Rect win = map->toMap(follower->frame());
    s.probes.push_back({"the window's frame", map->convertPointToView({win.midX(), win.midY()}, nullptr), ScreenMap::kWindow});
    // With a single screen the main one holds the window and is outlined, so this probe makes
    // sense from two screens on.
    if (all.size() > 1) {
        Rect other = map->toMap(all[0].frame());
        s.probes.push_back({"the main screen not outlined", map->convertPointToView({other.minX() + 3, other.midY()}, nullptr), ScreenMap::kMain});
    }
    follower->orderOut();
    return s;
}

// ---- a modal window with an alert over it

Scene modalScene() {
    // Prepares the two windows here and leaves the rest to the live function, because a modal run
    // blocks and the picture has to be taken from inside it.
    Scene s{"modal", windowOf(480, 300, "modal"), {}};
    s.window->contentView()->addSubview(new Panel(Rect(10, 10, 460, 280), Color::rgb(90, 90, 90), "The main window", kLight));
    // The modal window stays on top (level 25), right of the main window's middle.
    Rect main = s.window->frame();
    auto modal = std::make_shared<kvui::Window>(Rect(main.minX() + 200, main.minY() + 40, 260, 200), "Capture overlay");
    modal->setLevel(kvui::StatusWindowLevel);
    const Color orange = Color::rgb(240, 150, 40);
    modal->contentView()->addSubview(new Panel(Rect(0, 0, 260, 200), orange));
    modal->contentView()->addSubview(new Panel(Rect(0, 0, 260, 28), orange, "Modal window, level 25"));
    // Probes in the main window's coordinates.
    s.probes.push_back({"the main window", {30, 30}, Color::rgb(90, 90, 90)});
    // The modal window starts at (200, 40) within the main one and is 260 wide, so this is 10
    // points from its right edge and 8 above its bottom.
    s.probes.push_back({"the modal window's corner", {200 + 250, 40 + 8}, orange});
    s.keep.push_back(modal);
    // Returns the number of failures: those of the picture taken by shoot, and one more if the
    // modal runs end with wrong answers. The captured pointer keeps the modal window alive.
    s.live = [modal](Scene& s, const std::function<int()>& shoot) {
        auto& app = kvui::Application::shared();
        static kvui::Alert alert;
        alert.messageText = "The card is full.";
        alert.informativeText = "Shooting stops until a card with room is in the camera.";
        alert.addButtonWithTitle("OK");
        static int bad = 0;
        static int64_t alertCode = 0;
        // The initialiser of a static runs once, so the count is set back by hand for a further
        // run.
        bad = 0;
        // Queued before the modal run starts, because that call does not return until the window
        // is closed; the work is done by the event loop inside it. The captured references stay
        // valid, as this function is still waiting there.
        kvp::mainQueue().async([&s, &shoot, modal] {
            alert.beginSheetModalForWindowCompletionHandler(modal.get(), [](int64_t c) { alertCode = c; });
            // Once the alert is up: its picture, then the alert cancelled, then the close box.
            QTimer::singleShot(600, [&s, &shoot, modal] {
                // The alert is looked for among Qt's top-level windows, since it is a window of
                // its own and no view of the modal one.
                QWidget* box = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->inherits("QMessageBox")) box = w;
                if (!box) {
                    s.probes.push_back(failed("the alert is open"));
                } else {
                    // Taking off the main window's place on the screen puts the rectangles of the
                    // alert and the modal window into the main window's coordinates, still counted
                    // from the top.
                    QPoint o = s.window->hostWidget()->mapToGlobal(QPoint(0, 0));
                    QRect g = box->geometry().translated(-o);
                    // Needed to turn y over for the probes: in a window 300 high, row 4 from the
                    // top becomes 300 - 1 - 4 = 295.
                    int h = s.window->hostWidget()->height();
                    Color face = paletteColor(QPalette::Window);
                    QRect mg = modal->hostWidget()->geometry().translated(-o);
                    QRect over = g.intersected(mg);
                    s.probes.push_back({"the alert's corner", {double(g.left() + 4), double(h - 1 - (g.top() + 4))}, face});
                    if (over.isEmpty())
                        s.probes.push_back(failed("the alert overlaps the modal window"));
                    else
                        s.probes.push_back({"the alert over the modal window", {double(over.left() + 3), double(h - 1 - (over.bottom() - 3))}, face});
                }
                // The picture is taken after all the probes are listed and while the alert is
                // still open over the modal window.
                bad += shoot();
                // Must end the alert's run with the abort code, which is checked at the end.
                alert.cancel();
                // The close box comes a little later, so that the alert is gone before the window
                // below it is asked to close.
                QTimer::singleShot(100, [modal] {
                    QCloseEvent close;
                    QApplication::sendEvent(modal->hostWidget(), &close);
                });
            });
        });
        int64_t byCloseBox = app.runModalForWindow(*modal);
        // The stop is queued first for the same reason as above: once the second run has begun,
        // only its own loop can carry it out. The code 7 must come back unchanged.
        kvp::mainQueue().async([&app] { app.stopModalWithCode(7); });
        int64_t byStop = app.runModalForWindow(*modal);
        modal->orderOut();
        std::printf("modal: the alert ended with %lld, the close box ended the run with %lld, stop with %lld\n",
                    (long long)alertCode, (long long)byCloseBox, (long long)byStop);
        // Three ways to end a modal run, each with its own answer: the cancelled alert gives
        // abort, the close box gives stop, and stopModalWithCode gives the number passed in.
        if (alertCode != kvui::ModalResponseAbort || byCloseBox != kvui::ModalResponseStop || byStop != 7) {
            std::fprintf(stderr, "modal: wrong answers\n");
            ++bad;
        }
        return bad;
    };
    return s;
}

}  // namespace gallery
