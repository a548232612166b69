/*
 * Shows the remaining capacity of the camera's memory cards in two side-by-side slots, each a
 * title and a value in a group that can be hidden as a whole. Camera events do not write the
 * labels directly: they ask the shared refresh object for an update. The drawing method then reads
 * the connection, the model and the capacities anew, so it does not depend on which event came. It
 * sets the visibility of both slots on each path, so nothing is left over from the camera before.
 */
#include "kvpanels/MediaStateDispView.h"

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "PanelCommon.h"

using kvui::Rect;

namespace {

constexpr double kSlotWidth = 84;

}  // namespace

MediaStateDispView::MediaStateDispView(kvui::Point origin) : NSBaseView(Rect(origin, {kWidth, kHeight})) {
    // The labels go out through the reference parameters, and the group is returned so that hiding
    // it hides both. The value starts at 48 and is 34 wide, which leaves 2 free at the right of
    // the 84.
    auto slot = [&](double x, kvui::TextField*& title, kvui::TextField*& value) {
        kvui::View* g = panelcommon::group(Rect(x, 0, kSlotWidth, kHeight));
        title = panelcommon::label(Rect(2, 0, 48, kHeight), panelcommon::kTitleInk, 0);
        value = panelcommon::label(Rect(48, 0, kSlotWidth - 50, kHeight), panelcommon::kValueInk, 1);
        g->addSubview(title);
        g->addSubview(value);
        addSubview(g);
        return g;
    };
    sd1_ = slot(0, title1_, value1_);
    sd2_ = slot(kWidth - kSlotWidth, title2_, value2_);
    // Called last, when the labels and groups that a refresh writes to exist.
    initialize();
}

void MediaStateDispView::initializeController() {
    bindController(new KVTCtrlMediaInfo());
    firstRefresh(KVT_EVENTTYPE_UPDATE, refresh_);
}

void MediaStateDispView::initPanelSDCard(KVTWinScreenControlItem* item) {
    if (!item) return;
    panelcommon::setItemRect(*item, *this);
    item->SetMargin(1, 1, 1, 1);
    panelcommon::setPlaces(*item, {{{2, 0, 1}, {2, 0, 0}, {2, 1, 0}}});
}

void MediaStateDispView::update(int64_t code) {
    switch (code) {
    case panelcommon::kRefreshAsUpdate:
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
    case KVT_EVENTTYPE_CAMERA_CONNECTED:
    case KVT_EVENTTYPE_UPDATE:
        refresh_.request(mainHandle());
        break;
    default:
        break;
    }
}

void MediaStateDispView::updateMediaState() {
    CKVCamera* camera = CKVCamera::GetInstance();
    KVTCtrlMediaInfo* c = mediaController();
    // A missing camera or controller counts as not connected, so the branches below use either
    // pointer only when this is true.
    const bool connected = camera && c && camera->IsConnected();
    // Tested before IsCommonModel, so a model that answers yes to both still shows its one card.
    if (connected && camera->IsPell1()) {
        // The one card shows in the second place.
        title1_->setStringValue("");
        value1_->setStringValue("");
        sd1_->setHidden(true);
        title2_->setStringValue(panelcommon::text("SCREEN_CONTROL_TITLE_SINGLE_SD"));
        value2_->setStringValue(c->GetMediaCapacity1String());
        sd2_->setHidden(false);
        return;
    }
    if (connected && camera->IsCommonModel()) {
        sd1_->setHidden(true);
        sd2_->setHidden(true);
        return;
    }
    // Other connected models and the disconnected state end here. Without a connection both titles
    // stay visible with empty values.
    title1_->setStringValue(panelcommon::text("SCREEN_CONTROL_TITLE_DUAL_SD1"));
    title2_->setStringValue(panelcommon::text("SCREEN_CONTROL_TITLE_DUAL_SD2"));
    value1_->setStringValue(connected ? c->GetMediaCapacity1String() : std::string());
    value2_->setStringValue(connected ? c->GetMediaCapacity2String() : std::string());
    sd1_->setHidden(false);
    sd2_->setHidden(false);
}
