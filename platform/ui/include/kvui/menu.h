#pragma once
// Menus over QMenu, and the status item over QSystemTrayIcon. Titles are plain text: an "&"
// shows as itself. Key equivalents take the kit's modifier bits (Command is Qt's Ctrl,
// Control is Meta, Option is Alt). Pictures are drawn at the pixel ratio of every screen.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvui/geometry.h"
#include "kvui/image.h"

class QAction;
class QFont;
class QIcon;
class QMenu;
class QWidget;
class QSystemTrayIcon;
class QTimer;

namespace kvui {

class Menu;
class View;
class Window;

// The platform's function-key characters and the texts shown for them: the four arrows
// (U+F700 to U+F703) and F1 to F19 (U+F704 to U+F716). A key equivalent takes either.
struct FunctionKey {
    char16_t character;
    const char* display;  // UTF-8
};
extern const std::array<FunctionKey, 23> kFunctionKeys;
// The character as UTF-8 (three bytes).
std::string functionKeyString(char16_t character);

class MenuItem {
public:
    explicit MenuItem(std::string title = {}, std::function<void(MenuItem*)> action = {},
                      std::string keyEquivalent = {});
    static MenuItem* separatorItem();
    ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isHidden() const { return hidden_; }
    void setHidden(bool on);
    int state() const { return state_; }  // 0 off, 1 on, -1 mixed
    void setState(int state);
    const std::string& keyEquivalent() const { return key_; }
    void setKeyEquivalent(std::string key);
    uint64_t keyEquivalentModifierMask() const { return mask_; }
    void setKeyEquivalentModifierMask(uint64_t mask);
    const Image& image() const { return image_; }
    void setImage(Image image);
    // The title in the user's fixed-pitch font at that size (0: the menu's own font).
    double fixedPitchFontSize() const { return fixedPitch_; }
    void setFixedPitchFont(double points);
    // The font the title is drawn in: the fixed-pitch one when set, else the menu's.
    QFont titleFont() const;
    // Something the owner ties to the item (a control for mirrored items); not owned. Given
    // with its lifetime token (View::lifetimeToken), it reads null once the object is freed.
    void* representedObject() const;
    void setRepresentedObject(void* object, std::weak_ptr<void> lifetime = {});
    Menu* submenu() const { return submenu_; }
    void setSubmenu(Menu* menu);  // takes ownership
    bool isSeparatorItem() const { return separator_; }
    // A view shown in place of the title while the menu is open; it takes the pointer and, as
    // its window's content, the keys. Takes ownership.
    View* view() const;
    void setView(View* view);
    Menu* menu() const { return menu_; }
    void setAction(std::function<void(MenuItem*)> action) { action_ = std::move(action); }
    bool hasAction() const { return bool(action_); }
    // Runs the action as a click would.
    void performAction();
    // Whether a key press (a Qt key and the kit's modifier bits) is this item's key equivalent.
    bool matchesKey(int qtKey, uint64_t modifierFlags) const;
    // Whether the key equivalent names one key: a text of several characters (say "⌥a") is
    // kept and shown nowhere, and no key press matches it.
    bool hasKeyEquivalentKey() const;

    QAction* qaction() const { return qaction_; }

private:
    friend class Menu;
    void sync();
    std::string title_, key_;
    int64_t tag_ = 0;
    bool enabled_ = true, hidden_ = false, separator_ = false;
    int state_ = 0;
    uint64_t mask_ = 0;
    double fixedPitch_ = 0;
    Image image_;
    Menu* submenu_ = nullptr;
    Menu* menu_ = nullptr;
    void* represented_ = nullptr;
    std::weak_ptr<void> representedLife_;
    bool representedWatched_ = false;
    std::function<void(MenuItem*)> action_;
    std::unique_ptr<Window> viewWindow_;
    QAction* qaction_;
};

class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    virtual void menuWillOpen(Menu* menu) {}
    virtual void menuDidClose(Menu* menu) {}
};

class Menu {
public:
    explicit Menu(std::string title = {});
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    // Items are owned by the menu.
    void addItem(MenuItem* item);
    MenuItem* addItemWithTitleActionKeyEquivalent(std::string title, std::function<void(MenuItem*)> action,
                                                   std::string key);
    void insertItemAtIndex(MenuItem* item, int index);
    void removeItem(MenuItem* item);
    void removeItemAtIndex(int index);
    void removeAllItems();
    const std::vector<MenuItem*>& itemArray() const { return items_; }
    int numberOfItems() const { return int(items_.size()); }
    MenuItem* itemAtIndex(int index) const;
    MenuItem* itemWithTag(int64_t tag) const;
    MenuItem* itemWithTitle(const std::string& title) const;
    int indexOfItem(const MenuItem* item) const;
    MenuDelegate* delegate() const { return delegate_; }
    void setDelegate(MenuDelegate* d) { delegate_ = d; }
    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool on) { autoenables_ = on; }
    // Closes the menu when it is open; inside menuWillOpen it keeps the menu from opening.
    void cancelTracking();
    // Opens the menu at a global point without a nested event loop: menuWillOpen first, and
    // false when a cancelTracking inside it kept the menu shut. menuDidClose arrives on a
    // later main-queue turn.
    bool popup(int globalX, int globalY, const std::function<MenuItem*()>& at = {});
    // A close whose menuDidClose has not run yet.
    bool closePending() const { return closePending_; }
    bool isOpen() const;
    // Shows the menu at a point of the view (window coordinates for none) and returns when it
    // closes; the main queue keeps running meanwhile.
    void popUpMenuPositioningItemAtLocationInView(MenuItem* item, Point location, View* view);

    QMenu* qmenu() const { return qmenu_; }
    // The menu and its submenus take the look of the window they open from (a dark window's
    // menus are dark too); null gives back the application's.
    void takeLookOf(const QWidget* from);
    // Runs the item, here or in a submenu, whose key equivalent the key press is, when it and
    // the items of the menus it is in are enabled; false when no item has that key (a press an
    // item has is taken even while it cannot run).
    bool performKeyEquivalent(int qtKey, uint64_t modifierFlags);
    // For a pop-up button showing the menu its own way: how to close and test its list, and a
    // call after every change of the items.
    void setTrackingHooks(std::function<void()> cancel, std::function<bool()> open, std::function<void()> changed);
    // Called after an item was added or removed or got a submenu (for the windows' menu bars).
    void watchTopLevelItems(std::function<void()> changed);

private:
    friend class MenuItem;
    void changed();
    void keepOnScreen();
    MenuItem* keyEquivalentItem(int qtKey, uint64_t modifierFlags, bool& usable);
    std::function<void()> topLevelWatch_;
    std::string title_;
    std::vector<MenuItem*> items_;
    std::function<void()> cancelHook_, changedHook_;
    std::function<bool()> openHook_;
    MenuDelegate* delegate_ = nullptr;
    bool autoenables_ = true;
    bool opening_ = false, cancelledOpening_ = false, announced_ = false, closePending_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    QMenu* qmenu_;
};

// The status item: a tray icon whose left click opens its menu as the right click does. A
// template picture is drawn in the text colour of the desktop's panel (its alpha is the shape).
class StatusItem {
public:
    static constexpr double kVariableLength = -1;
    explicit StatusItem(double length = kVariableLength);
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    const Image& image() const { return image_; }
    void setImage(Image image);
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string tip);
    Menu* menu() const { return menu_; }
    void setMenu(Menu* menu);  // takes ownership
    bool highlightMode() const { return highlight_; }
    void setHighlightMode(bool on) { highlight_ = on; }
    double length() const { return length_; }
    // False where the desktop offers no tray: the item then only keeps its image and menu,
    // and goes into a tray that appears later (a desktop panel started after the program).
    bool isShownInTray() const;
    // What a left click does: the menu opens at the pointer. False when there is none.
    bool performClick();
    // The icon's rectangle in the desktop's top-left pixel coordinates; empty without a tray.
    Rect screenGeometry() const;
    // The picture as the tray shows it (a template one in the panel's text colour).
    Image displayedImage() const;
    // The tray's icon: the displayed picture drawn at the pixel ratio of every screen.
    QIcon displayedIcon() const;
    // The panel's text colour the template pictures take.
    static Color panelTextColor();

private:
    void sync();
    bool attachTray();
    Image image_;
    std::string toolTip_;
    Menu* menu_ = nullptr;
    bool highlight_ = false;
    double length_;
    QSystemTrayIcon* tray_ = nullptr;
    QTimer* trayWatch_ = nullptr;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

class StatusBar {
public:
    static StatusBar& systemStatusBar();
    // The caller owns the item; removeStatusItem deletes it.
    StatusItem* statusItemWithLength(double length);
    void removeStatusItem(StatusItem* item);
    // The items that exist now, in the order made.
    const std::vector<StatusItem*>& statusItems() const { return items_; }

private:
    friend class StatusItem;
    std::vector<StatusItem*> items_;
};

}  // namespace kvui
