#pragma once
// A tab view: items with identifiers and labels over a QTabBar at the top, the selected
// item's view in the content area below. The delegate may refuse a selection, whether the
// user clicks a tab or the owner selects one.
#include <memory>
#include <string>
#include <vector>

#include "kvui/view.h"

namespace kvui {

class TabView;
class TabBarView;

class TabViewItem {
public:
    explicit TabViewItem(std::string identifier) : identifier_(std::move(identifier)) {}
    ~TabViewItem();
    TabViewItem(const TabViewItem&) = delete;
    TabViewItem& operator=(const TabViewItem&) = delete;

    const std::string& identifier() const { return identifier_; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label);
    // The item owns its view; it shows in the content area while the item is selected.
    View* view() const { return view_; }
    void setView(View* view);
    TabView* tabView() const { return tabView_; }

private:
    friend class TabView;
    std::string identifier_, label_;
    View* view_ = nullptr;
    TabView* tabView_ = nullptr;
};

class TabViewDelegate {
public:
    virtual ~TabViewDelegate() = default;
    virtual bool tabViewShouldSelectTabViewItem(TabView* tabView, TabViewItem* item) { return true; }
    virtual void tabViewWillSelectTabViewItem(TabView* tabView, TabViewItem* item) {}
    virtual void tabViewDidSelectTabViewItem(TabView* tabView, TabViewItem* item) {}
    virtual void tabViewDidChangeNumberOfTabViewItems(TabView* tabView) {}
};

class TabView : public View {
public:
    static constexpr double kTabBarHeight = 26;
    explicit TabView(const Rect& frame);
    ~TabView() override;

    // The view takes ownership of the items.
    void addTabViewItem(TabViewItem* item);
    void insertTabViewItemAtIndex(TabViewItem* item, int index);
    // Removes and deletes the item; a selected one hands the selection to its neighbour.
    void removeTabViewItem(TabViewItem* item);
    int numberOfTabViewItems() const { return int(items_.size()); }
    TabViewItem* tabViewItemAtIndex(int index) const;
    int indexOfTabViewItem(const TabViewItem* item) const;
    int indexOfTabViewItemWithIdentifier(const std::string& identifier) const;
    const std::vector<TabViewItem*>& tabViewItems() const { return items_; }
    // False when the delegate refused (or there is no such item).
    bool selectTabViewItem(TabViewItem* item);
    bool selectTabViewItemAtIndex(int index);
    bool selectTabViewItemWithIdentifier(const std::string& identifier);
    TabViewItem* selectedTabViewItem() const { return selected_; }
    TabViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TabViewDelegate* d) { delegate_ = d; }
    // Where the selected item's view lies, in the tab view's coordinates.
    Rect contentRect() const;
    // The bar's Qt widget (for tests and the gallery).
    QWidget* tabBarWidget() const;

    void setFrame(const Rect& frame) override;
    void drawRect(DrawContext& ctx, const Rect& dirty) override;

private:
    friend class TabViewItem;
    friend class TabBarView;
    void syncBar();
    void layoutItems();
    // From the bar: the user picked a tab.
    bool userSelected(int index);

    std::vector<TabViewItem*> items_;
    TabViewItem* selected_ = nullptr;
    TabViewDelegate* delegate_ = nullptr;
    TabBarView* bar_;
};

}  // namespace kvui
