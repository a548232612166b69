#pragma once
// The detail-settings list: the right-hand column of the main window, an outline of collapsible
// sections, one per setting pane. The list owns the detail-settings container with one
// controller per section, shows the sections the connected camera supports, makes the header,
// pane and separator cells, hands the camera's events to the section controllers, and tells its
// owner when a section opens or closes, so that the camera's poll list follows the open
// sections.
//
// Threads: the owner calls notifyEventUserParam on background queues only; everything else on
// the main thread. Rows change on the main thread only; the event threads reach it through the
// main queue, and the list's own blocks hold references on the containers, never on the list.
#include <atomic>
#include <cstdint>
#include <memory>

#include "kvcontrollers/KVTContainer.h"
#include "kvplatform/dispatch.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvpanelbase/NaviResizeDelegate.h"
#include "kvpanes/SettingListCells.h"
#include "kvpanes/SettingListModel.h"
#include "kvui/scroll.h"
#include "kvui/table.h"

class SettingListViewController;

// The owner: told after a section opened and after one closed (the list never sends
// contractSettingControl).
class SettingListViewControllerDelegate {
public:
    virtual ~SettingListViewControllerDelegate() = default;
    virtual void expandSettingControl(SettingListViewController* list, KVTBase* control) = 0;
    virtual void contractSettingControl(SettingListViewController* list, KVTBase* control) {}
};

// The list's outline: it never takes the keyboard focus. Opening and closing through the
// animator apply at once (the kit's outline moves its rows without animation).
class SettingListOutlineView : public kvui::OutlineView {
public:
    using kvui::OutlineView::OutlineView;
    bool acceptsFirstResponder() const override { return false; }
    void expandAnimation(Item item) { expandItem(item); }
    void collapseAnimation(Item item) { collapseItem(item); }
};

class SettingListViewController : public kvui::OutlineViewDataSource,
                                  public kvui::OutlineViewDelegate,
                                  public SettingListHeaderDelegate,
                                  public NaviResizeDelegate {
public:
    using Item = kvui::OutlineView::Item;

    // init: the containers and their nine section controllers.
    SettingListViewController();
    ~SettingListViewController() override;
    SettingListViewController(const SettingListViewController&) = delete;
    SettingListViewController& operator=(const SettingListViewController&) = delete;

    // Builds the list's view (the wired title bar on top, the outline below it), then
    // viewDidLoad. The view takes in the title bar.
    void loadView();
    void awakeFromNib();
    // The one-time set-up: the title bar's controller joins the second container, the title
    // bar is set up, and the first visible list is made off the main thread.
    void viewDidLoad();
    kvui::View* view() const { return view_; }

    // An event of the camera object or the application; background queues only.
    void notifyEventUserParam(int64_t code, uint64_t param);
    // Rebuilds the visible sections and opens again those whose controllers are shown.
    void reloadData();
    void GetReferenceCameraPropKeys(DeviceKeyMap* keys);
    void savePropertys();
    void restorePropertys();
    void resetProperty();
    // Before the window closes: the navigator pane no longer reports to the list, and the
    // background work of the list and its panes has ended (the main run loop turning).
    void exitProc();
    // Segment 0 asks for camera priority, any other for computer priority.
    void changePriority(long selectedSegment);
    void stopProcessing(bool) {}
    void didSelectHeader(uint64_t) {}
    void changeAllControlDisable() {}
    void hideControlPain(bool) {}

    NSBaseView* titleControsView() const { return titleControsView_; }
    void setTitleControsView(NSBaseView* v) { titleControsView_ = v; }
    SettingListViewControllerDelegate* SettingListVCdelegate() const { return delegate_; }
    void setSettingListVCdelegate(SettingListViewControllerDelegate* d) { delegate_ = d; }
    SettingListOutlineView* settingLisDetailtView() const { return outline_; }
    void setSettingLisDetailtView(SettingListOutlineView* o) { outline_ = o; }

    static bool isHeader(uint64_t item) { return settinglist::isHeader(settinglist::Item(item)); }
    static bool isHeaderValue(uint64_t item) { return settinglist::isHeaderValue(settinglist::Item(item)); }

    // The outline's data source and delegate.
    int outlineViewNumberOfChildrenOfItem(kvui::OutlineView* outline, Item item) override;
    Item outlineViewChildOfItem(kvui::OutlineView* outline, int index, Item item) override;
    bool outlineViewIsItemExpandable(kvui::OutlineView* outline, Item item) override;
    kvui::View* outlineViewViewForTableColumnItem(kvui::OutlineView* outline, kvui::TableColumn* column, Item item) override;
    kvui::TableRowView* outlineViewRowViewForItem(kvui::OutlineView* outline, Item item) override;
    double outlineViewHeightOfRowByItem(kvui::OutlineView* outline, Item item) override;
    void outlineViewItemWillExpand(kvui::OutlineView* outline, Item item) override;
    void outlineViewItemDidCollapse(kvui::OutlineView* outline, Item item) override;
    std::vector<int> outlineViewSelectionIndexesForProposedSelection(kvui::OutlineView*, const std::vector<int>&) override {
        return {};
    }

    // From a header's click and from the navigator pane.
    void expandCollapseItem(uint64_t item) override;
    void liveNavRowResize(double height) override;

    KVTContainerDetailSettings* settingContainer() const { return settingContainer_; }
    KVTContainer* otherSettingContainer() const { return otherSettingContainer_; }
    long lastPriorityMode() const { return shared_->lastPriorityMode.load(); }
    double navHeightSize() const { return navHeightSize_; }
    bool boolViewDidLoad() const { return boolViewDidLoad_; }
    kvui::ScrollView* scrollView() const { return scroll_; }

    // The list's column, and the title bar's height above the outline.
    static constexpr double kWidth = 340, kTitleHeight = 44;

private:
    // What the list's background blocks share with it; each holds it for as long as it runs.
    struct Shared {
        std::atomic<long> lastPriorityMode{1};
    };

    void initialize();
    void layout();
    void registerCells();
    // Opens, through the animator, the shown sections among the first `limit` visible ones
    // (all with -1), reading the count again on every pass.
    void reExpand(int limit);
    // Runs the rows' work on the main queue and waits for it; nothing once the list is going.
    void onMainSync(const std::function<void()>& work);
    void bothNotify(uint64_t code, uint64_t param);
    void checkPriority();
    // The title bar controller's camera, or null.
    KVTController* titleController() const;
    KVTBase* sectionController(Item item) const;
    void tellOwner(Item item, bool shown);

    KVTContainerDetailSettings* settingContainer_ = nullptr;
    KVTContainer* otherSettingContainer_ = nullptr;
    double navHeightSize_ = 0;
    NSBaseView* titleControsView_ = nullptr;
    bool boolViewDidLoad_ = false;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    // The list's own rebuilds off the main thread, one after the other in the order asked: the
    // reopening after a reload never runs before the first rows are there.
    std::shared_ptr<kvp::DispatchQueue> rebuilds_ = kvp::makeSerialQueue("SettingListViewController.rebuilds");
    // Every background task of the list and of its panes (each pane is handed it), so that
    // exitProc and the list's end wait for those still at the camera.
    kvp::DispatchGroup panesWork_;
    SettingListViewControllerDelegate* delegate_ = nullptr;
    SettingListOutlineView* outline_ = nullptr;
    kvui::View* view_ = nullptr;
    kvui::ScrollView* scroll_ = nullptr;
    // Expires first when the list goes: main-queue work queued earlier then does nothing.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
