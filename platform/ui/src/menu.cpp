// Menus over QMenu and the status item over QSystemTrayIcon.
#include "kvui/menu.h"

#include <QAction>
#include <QFontDatabase>
#include <QApplication>
#include <QKeyEvent>
#include <QWidgetAction>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <map>

#include "kvplatform/dispatch.h"
#include "kvplatform/log.h"
#include "kvui/view.h"
#include "viewhost.h"

namespace kvui {

namespace {

// How often an item without a tray looks for one.
constexpr int kTrayWatchMs = 500;

// Qt takes a single ampersand in a menu text as the mark of a mnemonic, so each one is doubled:
// "Cut & Paste" goes in as "Cut && Paste" and shows as typed.
QString plain(const std::string& s) { return QString::fromStdString(s).replace("&", "&&"); }

// Counts from 0xF700: offsets 0 to 3 are the arrows, and the rest follow Qt's consecutive F keys,
// so 0xF708 has offset 8 and gives F1 + 4, which is F5. Nothing below 0xF700 may be passed, as the
// offset would index before the array; keyOf passes characters from kFunctionKeys only.
int qtKeyOfFunctionKey(char16_t c) {
    static const int arrows[4] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
    const int i = c - 0xF700;
    return i < 4 ? arrows[i] : Qt::Key_F1 + (i - 4);
}

// The Qt key of a key equivalent, 0 when it names none (empty, or several characters).
int keyOf(const std::string& key, bool& shifted) {
    static const std::map<std::string, int> named = {
        {"\r", Qt::Key_Return}, {"\x1b", Qt::Key_Escape}, {"\t", Qt::Key_Tab}, {" ", Qt::Key_Space}};
    shifted = false;
    if (key.empty()) return 0;
    if (auto it = named.find(key); it != named.end()) return it->second;
    QString q = QString::fromStdString(key);
    // A function key may be given by its private character or by its shown text. This has to come
    // before the length test below, which would turn away a two-character text such as "F5".
    for (const FunctionKey& f : kFunctionKeys)
        if ((q.size() == 1 && q[0].unicode() == f.character) || key == f.display) return qtKeyOfFunctionKey(f.character);
    if (q.size() != 1) return 0;
    QChar c = q[0];
    // An upper-case letter asks for Shift, as a lower-case one does not.
    if (c.isLetter() && c.isUpper()) shifted = true;
    // Qt's letter keys carry the upper-case code, so "s" and "S" both give Key_S and differ only
    // in shifted.
    return QKeySequence(QString(c.toUpper()))[0].key();
}

// Every screen's pixel ratio, 1 first: a menu or tray shows its pictures on any of them.
std::vector<double> screenRatios() {
    std::vector<double> ratios{1.0};
    for (QScreen* s : QGuiApplication::screens()) {
        const double r = s->devicePixelRatio();
        // Screens that share a ratio add it once: ratios of 2, 1 and 2 leave the list at 1, 2.
        if (std::find(ratios.begin(), ratios.end(), r) == ratios.end()) ratios.push_back(r);
    }
    return ratios;
}

// A template picture's shape in the colour: its alpha kept, every pixel that colour.
QImage tinted(const QImage& shape, Color c) {
    QImage in = shape.convertToFormat(QImage::Format_ARGB32);
    QImage out(in.size(), QImage::Format_ARGB32);
    // A new image starts at ratio 1. Without the copied ratio a 32-pixel picture made for ratio 2
    // would count as 32 points wide instead of 16.
    out.setDevicePixelRatio(shape.devicePixelRatio());
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) out.setPixel(x, y, qRgba(c.r, c.g, c.b, qAlpha(in.pixel(x, y))));
    return out;
}

// The picture at every screen's pixel ratio, drawn anew for each (a bitmap as it is), tinted
// when it is a template for the tray.
QIcon iconOf(const Image& image, const Color* tint) {
    if (image.isNull()) return QIcon();
    QIcon icon;
    for (double r : screenRatios()) {
        QImage rendered = image.representation(r, r);
        if (rendered.isNull()) continue;
        // A bitmap does not gain detail from another ratio, so it goes in once, with one pixel to
        // a point, and the loop ends after it.
        if (!image.isVector()) rendered.setDevicePixelRatio(1);
        icon.addPixmap(QPixmap::fromImage(tint ? tinted(rendered, *tint) : rendered));
        if (!image.isVector()) break;
    }
    return icon;
}

// Inside an open menu the keys go to the view of the active item, when it holds one; Escape
// still closes the menu.
class ViewKeys : public QObject {
public:
    // The QMenu is the parent and deletes the filter with itself, so the menu must have its qmenu_
    // before this runs.
    explicit ViewKeys(Menu* menu) : QObject(menu->qmenu()), menu_(menu) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape) return false;
        QAction* active = menu_->qmenu()->activeAction();
        for (MenuItem* i : menu_->itemArray())
            if (i->qaction() == active && i->view() && i->view()->window()) {
                // The view's window gets an event of its own, sent synchronously, so a copy on the
                // stack lives long enough. Returning true then keeps the menu from also acting on
                // the key, for instance by moving its selection on an arrow.
                QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
                QApplication::sendEvent(i->view()->window()->hostWidget(), &copy);
                return true;
            }
        return false;
    }

private:
    Menu* menu_;
};

}  // namespace

// qtKeyOfFunctionKey works by offset, so the characters must stay consecutive from 0xF700, with
// the four arrows first in the order up, down, left, right and F1 straight after them.
const std::array<FunctionKey, 23> kFunctionKeys{{
    {0xF700, "↑"},  {0xF701, "↓"},  {0xF702, "←"},  {0xF703, "→"},  {0xF704, "F1"},  {0xF705, "F2"},
    {0xF706, "F3"}, {0xF707, "F4"}, {0xF708, "F5"}, {0xF709, "F6"}, {0xF70A, "F7"},  {0xF70B, "F8"},
    {0xF70C, "F9"}, {0xF70D, "F10"}, {0xF70E, "F11"}, {0xF70F, "F12"}, {0xF710, "F13"}, {0xF711, "F14"},
    {0xF712, "F15"}, {0xF713, "F16"}, {0xF714, "F17"}, {0xF715, "F18"}, {0xF716, "F19"},
}};

// Writes the character as three UTF-8 bytes, a form that holds for 0x0800 to 0xFFFF outside the
// surrogates. 0xF704 becomes EF 9C 84, which keyOf reads back as one character.
std::string functionKeyString(char16_t c) {
    return {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
}

// ---- MenuItem

MenuItem::MenuItem(std::string title, std::function<void(MenuItem*)> action, std::string key)
    : title_(std::move(title)), key_(std::move(key)), action_(std::move(action)), qaction_(new QWidgetAction(nullptr)) {
    // The lambda holds a bare this. That works because the item deletes the action in its
    // destructor, and the connection ends with it.
    QObject::connect(qaction_, &QAction::triggered, [this] { performAction(); });
    sync();
}

MenuItem* MenuItem::separatorItem() {
    auto* m = new MenuItem;
    m->separator_ = true;
    // The constructor has already synced with separator_ still false, so the action must be told
    // again.
    m->sync();
    return m;
}

// Does not take the item out of its menu's list. An item that sits in a menu is to be deleted
// through Menu::removeItem or removeItemAtIndex, which drop it from the list first.
MenuItem::~MenuItem() {
    // The window goes first: its widget sits inside the action's holder.
    viewWindow_.reset();
    delete submenu_;
    delete qaction_;
}

// Pushes the item's whole state into its QAction; the setters change a field and call this. The
// icon is rendered anew each time. Setting the check mark does not emit triggered, so the item's
// action does not run from here.
void MenuItem::sync() {
    qaction_->setSeparator(separator_);
    qaction_->setText(plain(title_));
    qaction_->setEnabled(enabled_);
    qaction_->setVisible(!hidden_);
    // State 0 shows no mark and 1 a checked one; another value makes the action checkable but
    // leaves it unchecked.
    qaction_->setCheckable(state_ != 0);
    qaction_->setChecked(state_ == 1);
    bool shifted = false;
    int k = keyOf(key_, shifted);
    if (k) {
        Qt::KeyboardModifiers m = qtModifiersOf(mask_);
        // The same rule as in matchesKey, so the menu shows the keys that really run the item: "S"
        // with Command in the mask shows Shift as well.
        if (shifted) m |= Qt::ShiftModifier;
        qaction_->setShortcut(QKeySequence(QKeyCombination(m, Qt::Key(k))));
        // Shown in the menu; the application's key filter runs it (see Menu::performKeyEquivalent).
        qaction_->setShortcutContext(Qt::WidgetShortcut);
    } else {
        qaction_->setShortcut({});
    }
    qaction_->setIcon(iconOf(image_, nullptr));
    qaction_->setFont(titleFont());
    // menu_ is null until the item is inserted, so an item can be set up beforehand without waking
    // the menu's hooks.
    if (menu_) menu_->changed();
}

QFont MenuItem::titleFont() const {
    if (fixedPitch_ <= 0) return QFont();
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(fixedPitch_);
    return f;
}

void MenuItem::setFixedPitchFont(double points) { fixedPitch_ = points > 0 ? points : 0, sync(); }

void MenuItem::setTitle(std::string t) { title_ = std::move(t), sync(); }
void MenuItem::setEnabled(bool on) { enabled_ = on, sync(); }
void MenuItem::setHidden(bool on) { hidden_ = on, sync(); }
void MenuItem::setState(int s) { state_ = s, sync(); }
void MenuItem::setKeyEquivalent(std::string k) { key_ = std::move(k), sync(); }
void MenuItem::setKeyEquivalentModifierMask(uint64_t m) { mask_ = m, sync(); }
void MenuItem::setImage(Image i) { image_ = std::move(i), sync(); }

// The item owns its submenu, and the one it had is deleted. The test for the same pointer comes
// first, or the menu to be kept would be freed; null takes the submenu away.
void MenuItem::setSubmenu(Menu* menu) {
    if (submenu_ == menu) return;
    delete submenu_;
    submenu_ = menu;
    qaction_->setMenu(menu ? menu->qmenu() : nullptr);
    if (menu_) menu_->changed();  // a menu bar shows the items that have a submenu
}

View* MenuItem::view() const { return viewWindow_ ? viewWindow_->contentView() : nullptr; }

// Puts the view into a small window of its own, whose widget is embedded in the menu through a
// holder. Null or the view already shown changes nothing, so null does not remove a view. The size
// is read once here: the holder stays at it if the view's frame changes later.
void MenuItem::setView(View* view) {
    if (!view || view == this->view()) return;
    Size sz = view->frame().size;
    auto window = std::make_unique<Window>(Rect(0, 0, sz.width, sz.height));
    view->setFrameOrigin({0, 0});
    window->setContentView(view);
    auto* holder = new QWidget;
    holder->setFixedSize(int(sz.width), int(sz.height));
    QWidget* host = window->hostWidget();
    host->setParent(holder);
    host->move(0, 0);
    host->show();
    // Focus given to the holder passes on to the window's widget, where the view gets its keys.
    holder->setFocusProxy(host);
    holder->setFocusPolicy(Qt::StrongFocus);
    // The old window must go before setDefaultWidget, which deletes the old holder along with the
    // widgets still inside it; the window's widget would otherwise be deleted under its owner.
    viewWindow_.reset();
    viewWindow_ = std::move(window);
    // The action owns the holder; the window owns its widget inside it.
    static_cast<QWidgetAction*>(qaction_)->setDefaultWidget(holder);
}

// Both a click, through the action's triggered signal, and Menu::performKeyEquivalent end here. A
// disabled item or one without an action does nothing.
void MenuItem::performAction() {
    assertMainThread("MenuItem action");
    if (enabled_ && action_) action_(this);
}

// A watched object reads as null once its lifetime has ended. An unwatched pointer comes back as
// stored, so its owner must keep it alive.
void* MenuItem::representedObject() const {
    if (representedWatched_ && representedLife_.expired()) return nullptr;
    return represented_;
}

void MenuItem::setRepresentedObject(void* object, std::weak_ptr<void> lifetime) {
    represented_ = object;
    // Has to be worked out before the move below empties lifetime.
    representedWatched_ = object && !lifetime.expired();
    representedLife_ = std::move(lifetime);
}

bool MenuItem::hasKeyEquivalentKey() const {
    bool shifted = false;
    return !separator_ && keyOf(key_, shifted) != 0;
}

bool MenuItem::matchesKey(int qtKey, uint64_t flags) const {
    if (separator_ || key_.empty()) return false;
    bool shifted = false;
    int k = keyOf(key_, shifted);
    if (!k || k != qtKey) return false;
    uint64_t want = mask_ | (shifted ? ShiftKeyMask : 0);
    const uint64_t relevant = ShiftKeyMask | ControlKeyMask | AlternateKeyMask | CommandKeyMask;
    // The four modifiers must agree exactly, and other flags are ignored. Key "S" with a Command
    // mask wants Command and Shift: Command alone does not match, nor does Command, Shift and
    // Control.
    return (flags & relevant) == (want & relevant);
}

// ---- Menu

Menu::Menu(std::string title) : title_(std::move(title)), qmenu_(new QMenu) {
    qmenu_->setTitle(plain(title_));
    qmenu_->installEventFilter(new ViewKeys(this));
    // Runs also when Qt opens the menu itself, as a submenu or from the tray, so the delegate
    // hears of those openings too.
    QObject::connect(qmenu_, &QMenu::aboutToShow, [this] {
        // popup() has told the delegate already.
        if (!announced_ && delegate_) delegate_->menuWillOpen(this);
        announced_ = false;
    });
    QObject::connect(qmenu_, &QMenu::aboutToHide, [this] {
        // Later, so that a fill that closes the menu never sees its own close.
        std::weak_ptr<int> alive = alive_;
        closePending_ = true;
        kvp::mainQueue().async([this, alive] {
            if (!alive.lock()) return;
            closePending_ = false;
            if (delegate_) delegate_->menuDidClose(this);
        });
    });
}

Menu::~Menu() {
    // The items go first, each deleting its own action and submenu; the actions have no parent, so
    // the QMenu would not delete them.
    for (MenuItem* i : items_) delete i;
    delete qmenu_;
}

void Menu::watchTopLevelItems(std::function<void()> changed) { topLevelWatch_ = std::move(changed); }

void Menu::setTitle(std::string t) {
    title_ = std::move(t);
    qmenu_->setTitle(plain(title_));
}

void Menu::addItem(MenuItem* item) { insertItemAtIndex(item, numberOfItems()); }

MenuItem* Menu::addItemWithTitleActionKeyEquivalent(std::string title, std::function<void(MenuItem*)> action,
                                                    std::string key) {
    auto* i = new MenuItem(std::move(title), std::move(action), std::move(key));
    addItem(i);
    return i;
}

// The menu takes ownership of the item. Null and an item that already sits in a menu are ignored,
// and the index is clamped, so -1 inserts at the front and a large one at the end.
void Menu::insertItemAtIndex(MenuItem* item, int index) {
    assertMainThread("Menu::insertItem");
    if (!item || item->menu_) return;
    index = std::clamp(index, 0, numberOfItems());
    // Must be read before the insertion shifts the list. Null makes insertAction append.
    QAction* before = index < numberOfItems() ? items_[size_t(index)]->qaction_ : nullptr;
    items_.insert(items_.begin() + index, item);
    item->menu_ = this;
    qmenu_->insertAction(before, item->qaction_);
    changed();
}

void Menu::removeItem(MenuItem* item) { removeItemAtIndex(indexOfItem(item)); }

void Menu::removeItemAtIndex(int index) {
    // Also catches the -1 that removeItem passes for an item this menu does not hold.
    if (index < 0 || index >= numberOfItems()) return;
    MenuItem* i = items_[size_t(index)];
    items_.erase(items_.begin() + index);
    qmenu_->removeAction(i->qaction_);
    // The item is deleted, so pointers to it end here. changed() comes after, and its hooks see a
    // list without it.
    delete i;
    changed();
}

// Removes from the end, so nothing has to shift. The change hooks run once for each item, not once
// for the whole.
void Menu::removeAllItems() {
    while (!items_.empty()) removeItemAtIndex(numberOfItems() - 1);
}

MenuItem* Menu::itemAtIndex(int index) const {
    return index >= 0 && index < numberOfItems() ? items_[size_t(index)] : nullptr;
}

MenuItem* Menu::itemWithTag(int64_t tag) const {
    for (MenuItem* i : items_)
        if (i->tag() == tag) return i;
    return nullptr;
}

MenuItem* Menu::itemWithTitle(const std::string& title) const {
    for (MenuItem* i : items_)
        if (i->title() == title) return i;
    return nullptr;
}

int Menu::indexOfItem(const MenuItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int(it - items_.begin());
}

// Searches depth first and stops at the first match, even a disabled one, so a later enabled item
// with the same key is not tried. A hidden item hides its whole submenu from the search. usable is
// written only when something is found.
MenuItem* Menu::keyEquivalentItem(int qtKey, uint64_t flags, bool& usable) {
    for (MenuItem* i : items_) {
        if (i->isHidden()) continue;
        if (i->submenu()) {
            bool inner = true;
            if (MenuItem* found = i->submenu()->keyEquivalentItem(qtKey, flags, inner)) {
                // A disabled menu keeps its items' keys from running.
                usable = inner && i->isEnabled();
                return found;
            }
        }
        if (i->matchesKey(qtKey, flags)) {
            usable = i->isEnabled();
            return i;
        }
    }
    return nullptr;
}

bool Menu::performKeyEquivalent(int qtKey, uint64_t flags) {
    bool usable = true;
    MenuItem* i = keyEquivalentItem(qtKey, flags, usable);
    if (!i) return false;
    if (usable) i->performAction();
    return true;  // taken, even where it does nothing
}

void Menu::setTrackingHooks(std::function<void()> cancel, std::function<bool()> open, std::function<void()> changed) {
    cancelHook_ = std::move(cancel);
    openHook_ = std::move(open);
    changedHook_ = std::move(changed);
}

void Menu::changed() {
    if (changedHook_) changedHook_();
    if (topLevelWatch_) topLevelWatch_();
    keepOnScreen();
}

// Qt fits a menu into its screen as it opens, not when it grows while it shows: an item that
// came then could lie past the screen's edge, out of the pointer's reach.
void Menu::keepOnScreen() {
    if (!qmenu_->isVisible()) return;
    QScreen* screen = qmenu_->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The size the present items ask for, as the widget may still have the one from before the
    // change.
    const QSize size = qmenu_->sizeHint();
    QPoint at = qmenu_->pos();
    // QRect::bottom() is the last row inside, hence the + 1. On an area of rows 0 to 1079, a menu
    // at 900 that is 300 high would end at 1200 and moves to 780. The max keeps the top in reach
    // when the menu is taller than the area.
    if (at.y() + size.height() > area.bottom() + 1) at.setY(std::max(area.top(), area.bottom() + 1 - size.height()));
    if (at.x() + size.width() > area.right() + 1) at.setX(std::max(area.left(), area.right() + 1 - size.width()));
    if (at != qmenu_->pos()) qmenu_->move(at);
}

void Menu::cancelTracking() {
    // While the delegate is being told of the opening, the QMenu is not visible yet and hiding it
    // has no effect; the flag makes popup() give up instead.
    if (opening_) cancelledOpening_ = true;
    if (cancelHook_) cancelHook_();
    qmenu_->hide();
}

// Opens the menu and returns without waiting for it to close. True means it is open or was
// already; false means the delegate cancelled it from menuWillOpen.
bool Menu::popup(int x, int y, const std::function<MenuItem*()>& at) {
    assertMainThread("Menu::popup");
    if (qmenu_->isVisible()) return true;
    opening_ = true;
    cancelledOpening_ = false;
    if (delegate_) delegate_->menuWillOpen(this);
    opening_ = false;
    if (cancelledOpening_) return false;
    // Set before the QMenu opens, as aboutToShow fires inside its popup() and would tell the
    // delegate a second time.
    announced_ = true;
    // The item to show under the pointer is asked for now: the delegate may have refilled.
    MenuItem* item = at ? at() : nullptr;
    qmenu_->popup(QPoint(x, y), item && item->menu_ == this ? item->qaction_ : nullptr);
    announced_ = false;
    return true;
}

// Null gives the menu and its submenus the default palette again.
void Menu::takeLookOf(const QWidget* from) {
    QPalette look = from ? from->palette() : QPalette();
    // Every colour counts as set: a palette the widget only inherited would otherwise give way
    // to the application's again.
    if (from) look.setResolveMask(~QPalette::ResolveMask(0));
    qmenu_->setPalette(look);
    for (MenuItem* i : items_)
        if (i->submenu()) i->submenu()->takeLookOf(from);
}

bool Menu::isOpen() const { return (openHook_ && openHook_()) || qmenu_->isVisible(); }

void Menu::popUpMenuPositioningItemAtLocationInView(MenuItem* item, Point location, View* view) {
    assertMainThread("popUpMenu");
    Point w = view ? view->convertPointToView(location, nullptr) : location;
    QPoint global(int(w.x), int(w.y));
    Window* win = view ? view->window() : nullptr;
    // View coordinates rise from the bottom and Qt's fall from the top: in a window 400 high, y
    // 100 becomes 300.
    if (win) global = win->hostWidget()->mapToGlobal(QPoint(int(w.x), win->hostWidget()->height() - int(w.y)));
    if (win) takeLookOf(win->hostWidget());
    // Unlike popup(), this blocks until the menu closes.
    qmenu_->exec(global, item ? item->qaction_ : nullptr);
}

// ---- Status item

StatusItem::StatusItem(double length) : length_(length) {
    StatusBar::systemStatusBar().items_.push_back(this);
    if (attachTray()) return;
    // A desktop's panel may start after the program: the item goes into its tray once there.
    // Headless platforms never get one.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        kvp::systemLog("kvui", "no system tray here: the status item keeps its picture and menu unseen");
        return;
    }
    kvp::systemLog("kvui", "no system tray here yet: the status item goes into one when it appears");
    trayWatch_ = new QTimer;
    trayWatch_->setInterval(kTrayWatchMs);
    QObject::connect(trayWatch_, &QTimer::timeout, [this] {
        if (!attachTray()) return;
        // Stopped, not deleted, because this runs inside the timer's own signal; the destructor
        // deletes it.
        trayWatch_->stop();
        // Brings over the picture, tip and menu that were set while there was no tray.
        sync();
        kvp::systemLog("kvui", "a system tray appeared: the status item is in it");
    });
    trayWatch_->start();
}

// Makes a new tray icon on each success, so it must not be called again once it has returned true.
bool StatusItem::attachTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    tray_ = new QSystemTrayIcon;
    // A left click opens the menu too (a right click opens it through Qt's context menu).
    QObject::connect(tray_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) performClick();
    });
    return true;
}

StatusItem::~StatusItem() {
    auto& items = StatusBar::systemStatusBar().items_;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
    delete trayWatch_;
    // The tray icon goes before the menu, since it holds that menu's QMenu as its context menu.
    delete tray_;
    delete menu_;
}

Color StatusItem::panelTextColor() {
    QColor c = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    return Color::rgb(c.red(), c.green(), c.blue());
}

Image StatusItem::displayedImage() const {
    if (image_.isNull() || !image_.isTemplate()) return image_;
    // The shape is the alpha; the colour is the panel's text colour.
    return Image(tinted(image_.qimage(), panelTextColor()));
}

QIcon StatusItem::displayedIcon() const {
    const Color c = panelTextColor();
    // The tint's address is used only during the call, so a local colour will do.
    return iconOf(image_, image_.isTemplate() ? &c : nullptr);
}

bool StatusItem::performClick() {
    assertMainThread("StatusItem::performClick");
    if (!menu_) return false;
    QPoint at = QCursor::pos();
    return menu_->popup(at.x(), at.y());
}

// Without a tray the setters only store their values, and the timer's later sync applies them. An
// item without a picture stays hidden.
void StatusItem::sync() {
    if (!tray_) return;
    tray_->setIcon(displayedIcon());
    tray_->setToolTip(QString::fromStdString(toolTip_));
    tray_->setContextMenu(menu_ ? menu_->qmenu() : nullptr);
    tray_->setVisible(!image_.isNull());
}

void StatusItem::setImage(Image image) {
    image_ = std::move(image);
    sync();
}

void StatusItem::setToolTip(std::string tip) {
    toolTip_ = std::move(tip);
    sync();
}

void StatusItem::setMenu(Menu* menu) {
    if (menu == menu_) return;
    // The tray lets go of the old QMenu before it is deleted.
    if (tray_) tray_->setContextMenu(nullptr);
    delete menu_;
    menu_ = menu;
    sync();
}

Rect StatusItem::screenGeometry() const {
    if (!tray_) return {};
    const QRect g = tray_->geometry();
    return Rect(g.x(), g.y(), g.width(), g.height());
}

bool StatusItem::isShownInTray() const { return tray_ && tray_->isVisible(); }

StatusBar& StatusBar::systemStatusBar() {
    static StatusBar b;
    return b;
}

StatusItem* StatusBar::statusItemWithLength(double length) {
    assertMainThread("statusItemWithLength");
    // The item lists itself in the bar from its constructor and leaves the list in its destructor,
    // so removeStatusItem only has to delete it.
    return new StatusItem(length);
}

void StatusBar::removeStatusItem(StatusItem* item) { delete item; }

}  // namespace kvui
