// The tab view: a QTabBar leaf for the tabs, kit views for the content.
#include "kvui/tabview.h"

#include <QTabBar>
#include <algorithm>

#include "kvui/controls.h"

namespace kvui {

// The strip at the top of a tab view: a control whose widget is the tab bar.
class TabBarView : public Control {
public:
    TabBarView(const Rect& frame, TabView* owner) : Control(frame), owner_(owner) {
        auto* bar = new QTabBar;
        bar->setExpanding(false);
        bar->setDrawBase(true);
        QObject::connect(bar, &QTabBar::currentChanged, [this, bar](int i) {
            // QTabBar sends currentChanged for changes made in code too. syncing_ is true while
            // syncBar() or the refusal below moves the bar, so those are not taken for a click.
            if (syncing_) return;
            if (!owner_->userSelected(i)) {
                // Refused: the bar shows the selected tab again.
                syncing_ = true;
                bar->setCurrentIndex(owner_->indexOfTabViewItem(owner_->selectedTabViewItem()));
                syncing_ = false;
            }
        });
        setWidget(bar);
    }
    QTabBar* bar() const { return static_cast<QTabBar*>(widget_); }
    bool syncing_ = false;

private:
    TabView* owner_;
};

TabViewItem::~TabViewItem() { delete view_; }

void TabViewItem::setLabel(std::string label) {
    label_ = std::move(label);
    if (tabView_) tabView_->syncBar();
}

// The item owns its view: the old one is deleted, and the new one belongs to the item from here
// on.
void TabViewItem::setView(View* view) {
    // Setting the same view again must stop here, or the delete below would free the view that is
    // about to be kept.
    if (view == view_) return;
    bool shown = tabView_ && tabView_->selected_ == this;
    delete view_;
    view_ = view;
    if (shown) tabView_->layoutItems();
}

TabView::TabView(const Rect& frame) : View(frame) {
    bar_ = new TabBarView(Rect(0, std::max(0.0, frame.size.height - kTabBarHeight), frame.size.width, kTabBarHeight), this);
    addSubview(bar_);
}

TabView::~TabView() {
    // The items' views are subviews while shown: the items free them, not the view tree.
    for (TabViewItem* i : items_) {
        if (i->view_) i->view_->detachFromSuperview();
        i->tabView_ = nullptr;
        delete i;
    }
}

void TabView::addTabViewItem(TabViewItem* item) { insertTabViewItemAtIndex(item, numberOfTabViewItems()); }

// The tab view takes the item over and deletes it on removal or in its destructor; an item that
// already has a tab view is left where it is. The index is clamped: with 2 tabs, 9 inserts at 2
// and -1 at 0.
void TabView::insertTabViewItemAtIndex(TabViewItem* item, int index) {
    assertMainThread("insertTabViewItem");
    if (!item || item->tabView_) return;
    index = std::clamp(index, 0, numberOfTabViewItems());
    items_.insert(items_.begin() + index, item);
    item->tabView_ = this;
    syncBar();
    if (!selected_) selectTabViewItem(item);
    if (delegate_) delegate_->tabViewDidChangeNumberOfTabViewItems(this);
}

void TabView::removeTabViewItem(TabViewItem* item) {
    assertMainThread("removeTabViewItem");
    int index = indexOfTabViewItem(item);
    if (index < 0) return;
    if (item->view_) item->view_->detachFromSuperview();
    items_.erase(items_.begin() + index);
    item->tabView_ = nullptr;
    bool wasSelected = selected_ == item;
    // Cleared before the item is deleted, because syncBar() and selectTabViewItem() below read
    // selected_.
    if (wasSelected) selected_ = nullptr;
    delete item;
    syncBar();
    // Removing index 2 of 3 tabs tries min(2, 1) = 1, the new last tab; removing index 0 tries the
    // tab that moved into its place. When the delegate refuses them all, selected_ stays null.
    if (wasSelected && !items_.empty()) {
        // The neighbour takes over; the delegate may refuse it, then the first that it allows.
        int next = std::min(index, numberOfTabViewItems() - 1);
        if (!selectTabViewItemAtIndex(next))
            for (TabViewItem* i : items_)
                if (selectTabViewItem(i)) break;
    }
    if (delegate_) delegate_->tabViewDidChangeNumberOfTabViewItems(this);
}

TabViewItem* TabView::tabViewItemAtIndex(int index) const {
    return index >= 0 && index < numberOfTabViewItems() ? items_[size_t(index)] : nullptr;
}

int TabView::indexOfTabViewItem(const TabViewItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : int(it - items_.begin());
}

int TabView::indexOfTabViewItemWithIdentifier(const std::string& identifier) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->identifier() == identifier) return int(i);
    return -1;
}

// The delegate is asked, told before the switch and told after it. Selecting the current item
// again answers true without calling the delegate.
bool TabView::selectTabViewItem(TabViewItem* item) {
    assertMainThread("selectTabViewItem");
    if (!item || item->tabView_ != this) return false;
    if (item == selected_) return true;
    // The delegate's calls may delete this tab view. The token expires then, and it is tested
    // after the first two calls before a member is touched again.
    std::weak_ptr<void> life = lifetimeToken();
    if (delegate_ && !delegate_->tabViewShouldSelectTabViewItem(this, item)) {
        if (!life.expired()) syncBar();
        return false;
    }
    if (life.expired() || item->tabView_ != this) return false;
    if (delegate_) delegate_->tabViewWillSelectTabViewItem(this, item);
    if (life.expired() || item->tabView_ != this) return false;
    // The old view leaves while selected_ still points to its item; layoutItems() then adds the
    // new one. The detached view stays owned by its item.
    if (selected_ && selected_->view_) selected_->view_->detachFromSuperview();
    selected_ = item;
    layoutItems();
    syncBar();
    if (delegate_) delegate_->tabViewDidSelectTabViewItem(this, item);
    return true;
}

bool TabView::selectTabViewItemAtIndex(int index) { return selectTabViewItem(tabViewItemAtIndex(index)); }

bool TabView::selectTabViewItemWithIdentifier(const std::string& identifier) {
    return selectTabViewItem(tabViewItemAtIndex(indexOfTabViewItemWithIdentifier(identifier)));
}

bool TabView::userSelected(int index) { return selectTabViewItemAtIndex(index); }

// Leaves a margin of 1 on each side for the border that drawRect() strokes, and room for the bar:
// bounds 100 wide from x 0 give content from x 1 to 99.
Rect TabView::contentRect() const {
    Rect b = bounds();
    return {b.minX() + 1, b.minY() + 1, std::max(0.0, b.size.width - 2), std::max(0.0, b.size.height - kTabBarHeight - 2)};
}

QWidget* TabView::tabBarWidget() const { return bar_->nativeWidget(); }

// Tabs match items_ by position only: surplus tabs go from the end and the texts are all written
// again, so removing a middle item needs no special case.
void TabView::syncBar() {
    QTabBar* bar = bar_->bar();
    bar_->syncing_ = true;
    while (bar->count() > numberOfTabViewItems()) bar->removeTab(bar->count() - 1);
    for (int i = 0; i < numberOfTabViewItems(); ++i) {
        // QTabBar reads a single & as a shortcut mark, so "R&D" is passed as "R&&D" and shows as
        // "R&D".
        QString label = QString::fromStdString(items_[size_t(i)]->label()).replace("&", "&&");
        if (i < bar->count())
            bar->setTabText(i, label);
        else
            bar->addTab(label);
    }
    bar->setCurrentIndex(indexOfTabViewItem(selected_));
    bar_->syncing_ = false;
}

void TabView::layoutItems() {
    Rect b = bounds();
    bar_->setFrame({0, std::max(0.0, b.size.height - kTabBarHeight), b.size.width, kTabBarHeight});
    if (selected_ && selected_->view_) {
        View* v = selected_->view_;
        if (v->superview() != this) addSubview(v);
        v->setFrame(contentRect());
    }
}

void TabView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    layoutItems();
}

void TabView::drawRect(DrawContext& ctx, const Rect&) {
    Rect c = contentRect();
    // Half a unit outside the content is the middle of the margin: content from x 1 puts the line
    // on x 0.5.
    ctx.strokeRect({c.minX() - 0.5, c.minY() - 0.5, c.size.width + 1, c.size.height + 1}, Color::rgb(150, 150, 150));
}

}  // namespace kvui
