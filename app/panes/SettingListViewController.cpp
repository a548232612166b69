/*
 * Runs the settings list: it holds one container of section controllers and one for the title
 * bar's controller, and shows the visible sections as outline rows. The outline asks for rows by
 * item; an item's id leads to its section, that section's visible controller and a pane bound to
 * it. Events from the owner are passed to the containers, and a connection or priority change also
 * recomputes the visible sections and reloads the rows. Slow work runs in panesWork_, which the
 * panes share, so that exitProc and the destructor can wait for all of it. Results return on the
 * main queue, where life_ tells whether the list still exists.
 */
#include "kvpanes/SettingListViewController.h"

#include <algorithm>
#include <string>

#include "kvcontrollers/KVTCtrlCamera.h"
#include "kvcontrollers/KVTCtrlFocusSetting.h"
#include "kvcontrollers/KVTCtrlImageInfomation.h"
#include "kvcontrollers/KVTCtrlImageQualitySettings.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlSequentialShooting.h"
#include "kvcontrollers/KVTCtrlSetUp.h"
#include "kvcontrollers/KVTCtrlShootingSettings.h"
#include "kvcontrollers/KVTCtrlTimelapse.h"
#include "kvcontrollers/KVTCtrlTitlePain.h"
#include "kvliveview/KVTCtrlHistogram.h"
#include "kvliveview/KVTLiveviewController.h"
#include "kvpanes/SettingListValueImageInfomation.h"
#include "kvpanes/SettingListValueImageQualitySettings.h"
#include "kvpanes/SettingListValueSequentialShooting.h"
#include "kvpanes/SettingListValueSetUp.h"
#include "kvpanes/SettingListValueShootingSettings.h"
#include "kvpanes/SettingListValueAssistTool.h"
#include "kvpanes/SettingListValueTimeLapse.h"
#include "kvpanes/SettingListViewFocusSetting.h"
#include "kvpanes/SettingPaneStandIns.h"
#include "kvplatform/dispatch.h"
#include "kvplatform/strings.h"
#include "kvui/application.h"

using kvui::Rect;
namespace sl = settinglist;

namespace {

// Event masks of the containers' children.
constexpr uint64_t kHistogramMask = 7, kNavigatorMask = 367, kAssistToolMask = 512, kSectionMask = 111;
constexpr uint64_t kTitleBarMask = 8319;
constexpr int32_t kOtherContainerId = KVT_KIND_CONTAINER;
constexpr double kNavigatorSide = 296, kNavigatorHeight = 222;

// The list's view: it lays its parts out again when its size changes.
class ListView : public kvui::View {
public:
    ListView(const Rect& frame, std::function<void()> layout) : View(frame), layout_(std::move(layout)) {}
    // With y growing downwards, layout() can put the title bar at 0 and the scroll view below it.
    bool isFlipped() const override { return true; }
    void frameDidChange() override {
        // Calling an empty std::function throws, hence the test.
        if (layout_) layout_();
    }

private:
    std::function<void()> layout_;
};

// The effective rotation of the live view in quarter turns.
int liveViewRotation() {
    // The subclass is asked through its getter, a plain live view through its member. With no
    // instance the cast of null gives null as well, and the result is 0.
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    if (auto* own = dynamic_cast<KVTLiveviewController*>(lv)) return own->GetRotation();
    return lv ? lv->m_nRotation.load() : 0;
}

}  // namespace

SettingListViewController::SettingListViewController() { initialize(); }

void SettingListViewController::initialize() {
    // The list keeps the creation's reference of both containers and gives it back in the
    // destructor.
    settingContainer_ = new KVTContainerDetailSettings();
    otherSettingContainer_ = new KVTContainer(kOtherContainerId);
    // The order of the sections on screen. Each controller's first reference passes to the
    // container; the focus controller joins with a reference of the container's own, and the
    // creation's is given back (nothing else would release it).
    settingContainer_->AddController(new KVTCtrlHistogram(), kHistogramMask, false);
    // The pointer stays usable after the hand-over because the container now holds the reference;
    // the sizes are set through it.
    auto* nav = new KVTCtrlLiveviewNav();
    settingContainer_->AddController(nav, kNavigatorMask, false);
    nav->SetNavigatorSize(kNavigatorSide, kNavigatorHeight);
    nav->SetNavImageSize(kNavigatorSide, kNavigatorHeight);
    settingContainer_->AddController(new KVTContainerAssistTool(), kAssistToolMask, false);
    settingContainer_->AddController(new KVTCtrlSequentialShooting(), kSectionMask, false);
    settingContainer_->AddController(new KVTCtrlImageQualitySettings(), kSectionMask, false);
    auto* focus = new KVTCtrlFocusSetting();
    settingContainer_->AddController(focus, kSectionMask, true);
    focus->Release();
    settingContainer_->AddController(new KVTCtrlShootingSettings(), kSectionMask, false);
    settingContainer_->AddController(new KVTCtrlSetUp(), kSectionMask, false);
    settingContainer_->AddController(new KVTCtrlImageInfomation(), kSectionMask, false);
    // This is the mode assumed until the first background read in viewDidLoad. With no camera at
    // that time it stays, and checkPriority compares its first reading with 1.
    shared_->lastPriorityMode = 1;
    boolViewDidLoad_ = false;
}

SettingListViewController::~SettingListViewController() {
    // No work of the list or its panes is still at the camera (a list ended without exitProc).
    panesWork_.wait();
    // Work queued for the main queue finds the list gone; then the views (the panes release
    // their controllers), then the containers and what nothing else holds.
    life_.reset();
    // The outline points back to this list for its rows; cutting both links first keeps it from
    // asking a list that is being destroyed.
    if (outline_) {
        outline_->setOutlineDataSource(nullptr);
        outline_->setOutlineDelegate(nullptr);
    }
    delete view_;
    settingContainer_->Release();
    otherSettingContainer_->Release();
}

// ---- The view

void SettingListViewController::loadView() {
    // A second call keeps the existing view. Within the first, the cell factories and the data
    // source have to be in place before viewDidLoad queues the reload that asks for rows.
    if (view_) return;
    view_ = new ListView(Rect(0, 0, kWidth, 800), [this] { layout(); });
    view_->setWantsLayer(true);
    view_->setLayerBackgroundColor(kvui::Color::rgb(40, 40, 40));
    scroll_ = new kvui::ScrollView(Rect(0, kTitleHeight, kWidth, 800 - kTitleHeight));
    scroll_->setHasVerticalScroller(true);
    // The bar shows only while the open sections are higher than the list.
    scroll_->setAutohidesScrollers(true);
    // The outline is narrower than the list by the width of a scroller, so the bar does not cover
    // the rows when it appears.
    outline_ = new SettingListOutlineView(Rect(0, 0, kWidth - kvui::Scroller::kWidth, 800 - kTitleHeight));
    outline_->addTableColumn(new kvui::TableColumn("SettingColumn", kWidth - kvui::Scroller::kWidth));
    // A pane is a child of its header and would otherwise start further right than the header
    // does.
    outline_->setIndentationPerLevel(0);
    outline_->setSelectionHighlightStyle(kvui::SelectionHighlightStyle::None);
    // The separators' grey: what shows between the rows and below the last.
    outline_->setBackgroundColor(kvui::Color::rgb(SettingListTableRowView::kSeparatorGrey, SettingListTableRowView::kSeparatorGrey,
                                                  SettingListTableRowView::kSeparatorGrey));
    registerCells();
    outline_->setOutlineDataSource(this);
    outline_->setOutlineDelegate(this);
    scroll_->setDocumentView(outline_);
    view_->addSubview(scroll_);
    if (titleControsView_) view_->addSubview(titleControsView_);
    layout();
    viewDidLoad();
}

void SettingListViewController::layout() {
    // The view's size callback may run while loadView is still building, before the scroll view
    // exists.
    if (!view_ || !scroll_) return;
    const kvui::Size s = view_->bounds().size;
    // The title bar is optional. Without it the scroll view takes the whole height; with it, the
    // height left is held at 0 when the view is lower than the bar.
    const double top = titleControsView_ ? kTitleHeight : 0;
    if (titleControsView_) titleControsView_->setFrame({0, 0, s.width, kTitleHeight});
    scroll_->setFrame({0, top, s.width, std::max(0.0, s.height - top)});
}

// Stands in for the interface file: each identifier with its class. The panes serve one row
// each; headers and separators are reused.
void SettingListViewController::registerCells() {
    const Rect cell(0, 0, kWidth, sl::kHeaderHeight);
    outline_->registerViewFactoryForIdentifier("SettingHeader", [cell] { return new SettingListHeader(cell); });
    outline_->registerViewFactoryForIdentifier("SettingLiveSeparator", [cell] { return new SettingListSeparator(cell); });
    struct Pane {
        int32_t id;
        std::function<kvui::View*(const Rect&)> make;
    };
    // An id listed here also needs an entry in the section table, because the loop below uses the
    // result of sectionOf without testing it.
    const Pane panes[] = {
        {KVT_KIND_LIVEVIEW_NAV, [](const Rect& r) { return new SettingListValueLiveNav(r); }},
        {KVT_KIND_TIMELAPSE, [](const Rect& r) { return new SettingListValueTimeLapse(r); }},
        {KVT_KIND_HISTOGRAM, [](const Rect& r) { return new SettingListValueHistogram(r); }},
        {KVT_KIND_IMAGE_INFOMATION, [](const Rect& r) { return new SettingListValueImageInfomation(r); }},
        {KVT_KIND_IMAGE_QUALITY_SETTINGS, [](const Rect& r) { return new SettingListValueImageQualitySettings(r); }},
        {KVT_KIND_FOCUS_SETTING, [](const Rect& r) { return new SettingListViewFocusSetting(r); }},
        {KVT_KIND_SHOOTING_SETTINGS, [](const Rect& r) { return new SettingListValueShootingSettings(r); }},
        {KVT_KIND_SEQUENTIAL_SHOOTING, [](const Rect& r) { return new SettingListValueSequentialShooting(r); }},
        {KVT_KIND_SET_UP, [](const Rect& r) { return new SettingListValueSetUp(r); }},
        {KVT_KIND_CONTAINER_ASSIST_TOOL, [](const Rect& r) { return new SettingListValueAssistTool(r); }},
    };
    for (const Pane& p : panes) {
        const sl::Section* s = sl::sectionOf(p.id);
        // A section with no fixed pane height starts at the navigator's; the row's height is asked
        // for separately in outlineViewHeightOfRowByItem.
        const Rect frame(0, 0, kWidth, s->paneHeight > 0 ? s->paneHeight : sl::kNavigatorHeight);
        // The factory takes its own copy of the maker, since the local table is gone by the time
        // the outline asks for a pane. The closing false is what sets panes apart from the
        // reusable headers and separators.
        outline_->registerViewFactoryForIdentifier(s->identifier, [make = p.make, frame] { return make(frame); }, false);
    }
}

void SettingListViewController::awakeFromNib() {
    if (!boolViewDidLoad_) viewDidLoad();
    // Zero stands for no reported height; liveNavRowResize stores the first real one.
    navHeightSize_ = 0;
}

void SettingListViewController::viewDidLoad() {
    // Both loadView and awakeFromNib can lead here. Without the flag a second pass would add the
    // title controller to its container again and queue another first rebuild.
    if (boolViewDidLoad_) return;
    if (titleControsView_) {
        // The container takes a reference of its own here, as the title bar goes on using its
        // controller.
        otherSettingContainer_->AddController(titleControsView_->kvtController(), kTitleBarMask, true);
        titleControsView_->initializeProperty();
    }
    // The first visible list, away from the main thread; the rows then on the main queue.
    KVTController* title = titleController();
    // The camera part of the queued work must not depend on the list, so the title controller and
    // the container are each held by a reference and the shared state by its pointer. Both
    // references are given back inside the work.
    if (title) title->AddRef();
    KVTContainerDetailSettings* detail = settingContainer_;
    detail->AddRef();
    std::shared_ptr<Shared> shared = shared_;
    std::weak_ptr<int> life = life_;
    panesWork_.async(*rebuilds_, [this, title, detail, shared, life] {
        if (title) {
            // The mode is recorded before the sections are computed, so a later checkPriority
            // reacts only to a change from this point on.
            if (CKVCamera* camera = title->GetCamera()) shared->lastPriorityMode = long(camera->GetAppCameraPriorityMode(0));
            title->Release();
        }
        detail->UpdateVisibleControllers();
        detail->Release();
        // The life test sits inside the block and not before it, because the list may end while
        // the block waits for the main queue. Being synchronous, the block also keeps the group
        // busy until the rows are reloaded.
        kvp::mainQueue().sync([this, life] {
            if (!life.expired() && outline_) outline_->reloadData();
        });
    });
    boolViewDidLoad_ = true;
}

// ---- Owner's operations

void SettingListViewController::onMainSync(const std::function<void()>& work) {
    std::weak_ptr<int> life = life_;
    // The work is captured by reference, which holds only because sync returns after the block has
    // run; an asynchronous call would leave it dangling. If the list has ended by then, the work
    // is dropped.
    kvp::mainQueue().sync([&work, life] {
        if (!life.expired()) work();
    });
}

void SettingListViewController::bothNotify(uint64_t code, uint64_t param) {
    otherSettingContainer_->NotifyEvent(code, param);
    settingContainer_->NotifyEvent(code, param);
}

// The order inside a case matters. On a disconnect the containers hear the event before the
// visible sections are recomputed; on a connect the sections are recomputed and the reload is
// requested first, and the event follows. The priority codes near the end go to the title bar's
// container alone, and codes not listed are dropped.
void SettingListViewController::notifyEventUserParam(int64_t code, uint64_t param) {
    // Code and constants are compared as unsigned, so a negative code and a negative constant wrap
    // to the same value and still match.
    const uint64_t c = static_cast<uint64_t>(code);
    switch (c) {
    case uint64_t(KVT_EVENTTYPE_LIVEVIEW_IMAGE):
    case uint64_t(KVT_EVENTTYPE_PROPERTY_WRITTEN):
    case uint64_t(KVT_EVENTTYPE_SHOOT_START):
    case uint64_t(KVT_EVENTTYPE_SHOOT_END):
    case uint64_t(KVT_EVENTTYPE_BUFFER_CAPACITY):
    case KVT_EVENTTYPE_CONTROL_DISABLE:
    case KVT_EVENTTYPE_CONTROL_ENABLE:
        bothNotify(c, param);
        break;
    case uint64_t(KVT_EVENTTYPE_CAMERA_DISCONNECTED):
        bothNotify(c, param);
        settingContainer_->UpdateVisibleControllers();
        onMainSync([this] {
            if (outline_) outline_->reloadData();
        });
        break;
    case uint64_t(KVT_EVENTTYPE_CAMERA_CONNECTED):
        settingContainer_->UpdateVisibleControllers();
        onMainSync([this] {
            if (outline_) outline_->reloadDataWithComplete([this] { reExpand(-1); });
        });
        bothNotify(c, param);
        break;
    case uint64_t(KVT_EVENTTYPE_UPDATE):
        // Checked before the event is passed on, so that the set of sections already fits the new
        // mode when the containers hear of the update.
        checkPriority();
        bothNotify(c, param);
        break;
    case uint64_t(KVT_EVENTTYPE_BULB_PRIORITY_CHANGED):
    case uint64_t(KVT_EVENTTYPE_PRIORITY_MODE_RESTORED):
    case uint64_t(KVT_EVENTTYPE_PRIORITY_PC_REQUEST):
    case uint64_t(KVT_EVENTTYPE_PRIORITY_CAMERA_REQUEST):
        otherSettingContainer_->NotifyEvent(c, param);
        break;
    default:
        break;
    }
}

// A changed priority mode on a camera that does not switch priority itself changes which
// sections exist: the list is rebuilt, and with a shot running every section is disabled.
void SettingListViewController::checkPriority() {
    KVTController* title = titleController();
    CKVCamera* camera = title ? title->GetCamera() : nullptr;
    if (!camera) return;
    const long mode = long(camera->GetAppCameraPriorityMode(0));
    if (mode == shared_->lastPriorityMode.load()) return;
    // Stored before the next test, so the mode is also remembered for a camera that switches
    // priority itself. If the last mode was 1 and the camera now reports 2, this update goes on,
    // and the next one with 2 returns above.
    shared_->lastPriorityMode = mode;
    if (camera->IsSupportPriorityMode()) return;
    settingContainer_->UpdateVisibleControllers();
    // The count is taken once and later limits reExpand, so the sections disabled here and those
    // reopened come from the same range.
    const int count = settingContainer_->GetVisibleControllerCount();
    KVTCtrlCamera* shooting = KVTCtrlCamera::GetInstance();
    if (shooting && !shooting->IsShootModeNone() && count >= 1) {
        for (int i = 0; i < count; ++i) {
            // The shoot mode is asked again for each section because the shot may end during the
            // loop; the sections still to come are then left enabled.
            if (shooting->IsShootModeNone()) continue;
            if (KVTBase* c = settingContainer_->GetVisibleController(i)) c->DisableControl();
        }
    }
    onMainSync([this, count] {
        if (outline_) outline_->reloadDataWithComplete([this, count] { reExpand(count); });
    });
}

// Recomputes the visible sections and then reopens those marked as shown. On the main thread the
// recomputation is queued so that it does not hold up the interface; on another thread it runs in
// place. In both cases the reopening is queued on the main queue after the new list is ready.
void SettingListViewController::reloadData() {
    std::weak_ptr<int> life = life_;
    auto reopen = [this, life] {
        kvp::mainQueue().async([this, life] {
            if (!life.expired()) reExpand(-1);
        });
    };
    if (kvp::isMainThread()) {
        KVTContainerDetailSettings* detail = settingContainer_;
        // Until reopen is called, the queued work uses only the container, so it holds that and
        // not the list; reopen then tests life before it touches the outline.
        detail->AddRef();
        panesWork_.async(*rebuilds_, [detail, reopen] {
            detail->UpdateVisibleControllers();
            detail->Release();
            reopen();
        });
    } else {
        settingContainer_->UpdateVisibleControllers();
        reopen();
    }
}

// A negative limit means no limit; with a limit of 3 and five visible sections, indices 0 to 2 are
// looked at. The count is read again on each pass, so the loop also ends early if the list shrinks
// meanwhile.
void SettingListViewController::reExpand(int limit) {
    if (!outline_) return;
    for (int i = 0; i < settingContainer_->GetVisibleControllerCount() && (limit < 0 || i < limit); ++i) {
        KVTBase* c = settingContainer_->GetVisibleController(i);
        // The show flag lives in the controller, so it survives a reload of the outline and tells
        // which headers to open again. Masking keeps the high bits of a widened kind out of the
        // header mark.
        if (c && c->IsShowCtrl()) outline_->expandAnimation(sl::kHeader + (Item(c->GetKind()) & sl::kIdMask));
    }
}

void SettingListViewController::GetReferenceCameraPropKeys(DeviceKeyMap* keys) {
    // A null map is accepted and nothing is collected; otherwise both containers add to the same
    // map.
    if (!keys) return;
    settingContainer_->GetReferenceCameraPropKeys(*keys);
    otherSettingContainer_->GetReferenceCameraPropKeys(*keys);
}

void SettingListViewController::savePropertys() {
    settingContainer_->SaveProperty();
    otherSettingContainer_->SaveProperty();
}

void SettingListViewController::restorePropertys() {
    settingContainer_->RestoreProperty();
    otherSettingContainer_->RestoreProperty();
}

void SettingListViewController::resetProperty() {
    // The container knows the title controller only after viewDidLoad has added it. When none is
    // found, or it has no camera, nothing is reset.
    auto* title = dynamic_cast<KVTController*>(otherSettingContainer_->FindController(KVT_KIND_TITLE_PAIN));
    if (CKVCamera* camera = title ? title->GetCamera() : nullptr) camera->ReSetAppCameraPriorityMode();
}

void SettingListViewController::exitProc() {
    if (!outline_) return;
    for (int row = 0; row < outline_->numberOfRows(); ++row) {
        // The false asks for existing rows only: a row that was not built has no navigator pane to
        // detach, and closing should not create views.
        kvui::TableRowView* rv = outline_->rowViewAtRowMakeIfNecessary(row, false);
        if (!rv || rv->subviews().empty()) continue;
        // A navigator pane reports its height to this list, so the link is cut before the list
        // goes away.
        if (auto* nav = dynamic_cast<SettingListValueLiveNav*>(rv->subviews().front())) nav->setNaviResizeDelegate(nullptr);
    }
    // The window closes, and the service may end next: no pane's write or read, and no
    // rebuild of the list, may still be at the camera then.
    panesWork_.wait();
}

void SettingListViewController::changePriority(long selectedSegment) {
    KVTController* title = titleController();
    if (!title) return;
    // Segment 0 selects mode 1 and any other segment mode 2.
    const int64_t mode = selectedSegment == 0 ? 1 : 2;
    // The switch talks to the camera: off the main thread, the controller held meanwhile.
    title->AddRef();
    // The work captures the controller and the mode but not the list, and its place in the group
    // makes exitProc wait for the switch to finish.
    panesWork_.async(kvp::globalQueue(), [title, mode] {
        if (CKVCamera* camera = title->GetCamera()) camera->SetAppCameraPriorityMode(mode, 0, 0);
        title->Release();
    });
}

// The pointer comes without a reference of its own and is null when there is no title bar. Callers
// that pass it to queued work add a reference first.
KVTController* SettingListViewController::titleController() const {
    return titleControsView_ ? titleControsView_->kvtController() : nullptr;
}

// ---- The outline's data source and delegate

int SettingListViewController::outlineViewNumberOfChildrenOfItem(kvui::OutlineView*, Item item) {
    const bool root = item == kvui::OutlineView::kRootItem;
    // Only the root's number of children depends on the visible sections; for another item the
    // count is passed as 0.
    return sl::numberOfChildren(root, root ? settingContainer_->GetVisibleControllerCount() : 0);
}

SettingListViewController::Item SettingListViewController::outlineViewChildOfItem(kvui::OutlineView*, int index, Item item) {
    const bool root = item == kvui::OutlineView::kRootItem;
    // The callback turns a position in the visible list into a kind. It answers -1 when there is
    // no controller at that position, as can happen if the list shrank after the outline asked for
    // the count.
    return sl::childOfItem(root, sl::Item(item), index, [this](int k) -> int32_t {
        KVTBase* c = settingContainer_->GetVisibleController(k);
        return c ? c->GetKind() : -1;
    });
}

bool SettingListViewController::outlineViewIsItemExpandable(kvui::OutlineView*, Item item) {
    // The root is ruled out before its value is read as a section item.
    return item != kvui::OutlineView::kRootItem && sl::isExpandable(sl::Item(item));
}

kvui::View* SettingListViewController::outlineViewViewForTableColumnItem(kvui::OutlineView* outline, kvui::TableColumn*,
                                                                          Item item) {
    const sl::Item i = sl::Item(item);
    // The separator of no section stands for a row the shrunk list no longer has.
    if (sl::isSeparator(i))
        return sl::idOf(i) == 0 ? nullptr : outline->makeViewWithIdentifierOwner("SettingLiveSeparator", this);
    const sl::Section* section = sl::sectionOf(sl::idOf(i));
    if (sl::isExpandable(i)) {
        auto* header = dynamic_cast<SettingListHeader*>(outline->makeViewWithIdentifierOwner("SettingHeader", this));
        if (!header) return nullptr;
        // A reused header still carries the text and item of its former section, so text, item and
        // delegate are set each time. An unknown section gets an empty title.
        header->setHeaderLblStr(section ? kvp::localizedString(section->headerKey) : std::string());
        header->setHeaderName(item);
        header->setDelegate(this);
        return header;
    }
    // A pane: only for a known section whose controller is visible now.
    KVTBase* controller = section ? settingContainer_->FindVisibleController(section->id) : nullptr;
    if (!controller) return nullptr;
    auto* pane = dynamic_cast<NSTableBaseCellView*>(outline->makeViewWithIdentifierOwner(section->identifier, this));
    if (!pane) return nullptr;
    if (auto* nav = dynamic_cast<SettingListValueLiveNav*>(pane)) nav->setNaviResizeDelegate(this);
    // The group is set before the controller is bound, so that work the pane queues from then on
    // is counted among what exitProc waits for.
    pane->setWorkGroup(panesWork_);
    pane->initializeProperty(controller);
    return pane;
}

kvui::TableRowView* SettingListViewController::outlineViewRowViewForItem(kvui::OutlineView*, Item) {
    return new SettingListTableRowView(Rect(0, 0, kWidth, sl::kHeaderHeight));
}

double SettingListViewController::outlineViewHeightOfRowByItem(kvui::OutlineView*, Item item) {
    const sl::Item i = sl::Item(item);
    // The rotation is looked up for the navigator's items alone; other items are given 0. A
    // reported navigator height reaches the row through navHeightSize_.
    return sl::heightOfItem(i, navHeightSize_, sl::idOf(i) == KVT_KIND_LIVEVIEW_NAV ? liveViewRotation() : 0);
}

KVTBase* SettingListViewController::sectionController(Item item) const {
    // The search covers visible sections only, so an item whose section has just been hidden gives
    // null.
    return settingContainer_->FindVisibleController(sl::idOf(sl::Item(item)));
}

void SettingListViewController::outlineViewItemWillExpand(kvui::OutlineView*, Item item) { tellOwner(item, true); }

void SettingListViewController::outlineViewItemDidCollapse(kvui::OutlineView*, Item item) { tellOwner(item, false); }

// Both ways the owner hears the same call, the section's flag already set or cleared.
void SettingListViewController::tellOwner(Item item, bool shown) {
    if (!delegate_) return;
    KVTBase* c = sectionController(item);
    if (!c) return;
    // This flag is what reExpand reads after a reload, so sections opened by the user open again.
    // It is set before the owner is told, and with no owner neither step happens.
    c->SetShowCtrl(shown);
    delegate_->expandSettingControl(this, c);
}

void SettingListViewController::expandCollapseItem(uint64_t item) {
    if (!outline_) return;
    // The outline's present state decides the direction, not the controller's show flag.
    if (outline_->isItemExpanded(item))
        outline_->collapseAnimation(item);
    else
        outline_->expandAnimation(item);
}

void SettingListViewController::liveNavRowResize(double height) {
    // The height is kept even when there is no outline yet, and is used when the row is next
    // measured.
    navHeightSize_ = height;
    if (!outline_) return;
    // The pane's row directly follows its header: with the header at row 3, row 4 is measured
    // again. A negative row means the navigator is not in the list.
    const int row = outline_->rowForItem(Item(sl::kHeader) + Item(KVT_KIND_LIVEVIEW_NAV));
    if (row >= 0) outline_->noteHeightOfRowsWithIndexesChanged({row + 1});
}
