/*
 * Shows the charge of up to three batteries, each as a group with a title and either a picture or
 * a percentage. Camera events reach update(), which requests a refresh; updateBatteryState() reads
 * the controller and chooses which battery fills which group. setInfo() passes each reading to the
 * long-named setter, which shows, fills or hides the group. That hidden state is shared:
 * updateBatteryState() reads it back to place a second grip battery, and getBatteryHiddenOffset()
 * measures with it.
 */
#include "kvpanels/BatteryStateDispView.h"

#include <cstdio>

#include "kvcamera/KVCamera.h"
#include "kvcamera/KVEventCodes.h"
#include "PanelCommon.h"

using kvui::Rect;

namespace {

constexpr double kGap = 2;
// Level 13: charging, whatever the display type. Display type 1 shows pictures, 3 two body
// batteries.
constexpr long kCharging = 13, kPictureDisplay = 1, kTwoBodies = 3;

}  // namespace

BatteryStateDispView::BatteryStateDispView(kvui::Point origin) : NSBaseView(Rect(origin, {kWidth, kHeight})) {
    base_ = panelcommon::group(Rect(0, 0, kWidth, kHeight));
    addSubview(base_);
    // makeGroup() adds to base_, so base_ comes first; setBatteryControlPane() reads the frames of
    // all three groups, so it has to follow them.
    grip2_ = makeGroup();
    grip1_ = makeGroup();
    body_ = makeGroup();
    setBatteryControlPane(0);
    initialize();
}

BatteryStateDispView::Group BatteryStateDispView::makeGroup() {
    Group g;
    g.group = panelcommon::group(Rect(0, 1, kGroupWidth, kGroupHeight));
    g.title = panelcommon::label(Rect(2, 0, 60, kGroupHeight), panelcommon::kTitleInk, 0);
    g.picture = new kvui::ImageView(Rect(68, 6, 24, 12));
    g.picture->setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    g.picture->setHidden(true);
    // The ratio's label runs from 60 to 2 points short of the group's right edge and overlaps the
    // picture at 68 to 92, so only one of them may show at a time.
    g.ratio = panelcommon::label(Rect(60, 0, kGroupWidth - 62, kGroupHeight), panelcommon::kValueInk, 1);
    for (kvui::View* v : std::initializer_list<kvui::View*>{g.title, g.picture, g.ratio}) g.group->addSubview(v);
    base_->addSubview(g.group);
    return g;
}

void BatteryStateDispView::initializeController() {
    bindController(new KVTCtrlBattery());
    firstRefresh(KVT_EVENTTYPE_UPDATE, refresh_);
}

void BatteryStateDispView::initPanelBattery(KVTWinScreenControlItem* item) {
    if (!item) return;
    panelcommon::setItemRect(*item, *this);
    item->SetMargin(1, 1, 21, 1);
    panelcommon::setPlaces(*item, {{{2, 0, 0}, {2, 1, 0}, {2, 2, 0}}});
}

void BatteryStateDispView::update(int64_t code) {
    switch (code) {
    case KVT_EVENTTYPE_CAMERA_CONNECTED:
        if (KVTCtrlBattery* c = batteryController()) c->UpdateBatteryValues();
        [[fallthrough]];
    case panelcommon::kRefreshAsUpdate:
    case KVT_EVENTTYPE_CAMERA_DISCONNECTED:
    case KVT_EVENTTYPE_UPDATE:
        refresh_.request(mainHandle());
        break;
    default:
        break;
    }
}

// The argument is not used. The groups stand left to right as grip2_, grip1_, body_; with widths
// of 100 the origins would be 0, 102 and 204.
void BatteryStateDispView::setBatteryControlPane(int64_t) {
    setFrameSize({kWidth, kHeight});
    base_->setFrameSize({base_->frame().size.width, kHeight});
    const double w2 = grip2_.group->frame().size.width, w1 = grip1_.group->frame().size.width;
    grip2_.group->setFrameOrigin({0, 1});
    grip1_.group->setFrameOrigin({w2 + kGap, 1});
    body_.group->setFrameOrigin({w2 + kGap + w1 + kGap, 1});
}

// Sums the width and gap of each hidden grip group: with widths of 100, one hidden gives 102 and
// both give 204, the x of body_. body_ itself is not counted.
double BatteryStateDispView::getBatteryHiddenOffset() const {
    double offset = 0;
    for (const Group* g : {&grip1_, &grip2_})
        if (g->group->isHidden()) offset += g->group->frame().size.width + kGap;
    return offset;
}

void BatteryStateDispView::setFrameOriginBattery(kvui::Point origin) { base_->setFrameOrigin(origin); }

void BatteryStateDispView::updateBatteryState() {
    KVTCtrlBattery* c = batteryController();
    if (!c) return;
    if (c->GetBatteryDisplayType() != kTwoBodies) {
        setInfo(c->GetBattery(), c->GetBodyBatteryRatio(), body_, "SCREEN_CONTROL_TITLE_BATT");
        setInfo(c->GetBatteryGrip(), c->GetGripBatteryRatio(), grip1_, "SCREEN_CONTROL_TITLE_RBATT");
        // Has to follow the setInfo() call above, which has just shown or hidden the group. With
        // grip level 0 and second grip level 3, grip1_ was hidden and is now shown again with the
        // second grip's title; with both at 0 it stays hidden.
        if (grip1_.group->isHidden()) {
            // Only the second grip: it shows in the first grip's place.
            setInfo(c->GetBatteryGrip2(), c->GetGripBattery2Ratio(), grip1_, "SCREEN_CONTROL_TITLE_LBATT");
            setInfo(0, 0, grip2_, "");
        } else {
            setInfo(c->GetBatteryGrip2(), c->GetGripBattery2Ratio(), grip2_, "SCREEN_CONTROL_TITLE_LBATT");
        }
    } else {
        setInfo(c->GetBattery(), c->GetBodyBatteryRatio(), body_, "SCREEN_CONTROL_TITLE_BATT1");
        setInfo(c->GetBattery2(), c->GetBodyBattery2Ratio(), grip1_, "SCREEN_CONTROL_TITLE_BATT2");
        setInfo(0, 0, grip2_, "");
    }
}

void BatteryStateDispView::setInfo(long level, long ratio, const Group& g, const std::string& key) {
    setBatteryInfoBatteryRatioBatteryViewImgBatteryLblTitleStringKeyLblRatio(level, ratio, g.group, g.picture, g.title,
                                                                            key, g.ratio);
}

void BatteryStateDispView::setBatteryInfoBatteryRatioBatteryViewImgBatteryLblTitleStringKeyLblRatio(
    long level, long ratio, kvui::View* group, kvui::ImageView* picture, kvui::TextField* title,
    const std::string& key, kvui::TextField* percentage) {
    title->setStringValue(panelcommon::text(key));
    CKVCamera* camera = CKVCamera::GetInstance();
    KVTCtrlBattery* c = batteryController();
    // 0 is no battery in that place; so is -1, which a camera reports for a second body
    // battery it does not have.
    if (level > 0 && camera && camera->IsConnected()) {
        group->setHidden(false);
        // Without a controller the type counts as 0, so the percentage is shown. Type 0 with level
        // 2 and ratio 57 gives "57%"; level 13 takes the picture branch whatever the type.
        if ((c ? c->GetBatteryDisplayType() : 0) != kPictureDisplay && level != kCharging) {
            picture->setHidden(true);
            // A ratio outside 0 to 100 is no charge to show.
            std::string text;
            // At ratio 0 the text stays empty, but the group keeps its title on show.
            if (ratio > 0 && ratio <= 100) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%ld%%", ratio);
                text = buf;
            }
            percentage->setStringValue(text);
        } else {
            percentage->setStringValue("");
            setBatteryImageBattery(picture, level);
        }
    } else {
        picture->setHidden(true);
        percentage->setStringValue("");
        group->setHidden(true);
    }
}

// The numbers run against each other: level 1 is BATT4, level 4 or 5 is BATT1. Another level, such
// as 6, gives null, and setBatteryImageBattery() then hides the picture while the title stays.
const char* BatteryStateDispView::pictureOfLevel(long level) {
    switch (level) {
    case 1: return "BATT4";
    case 2: return "BATT3";
    case 3: return "BATT2";
    case 4:
    case 5: return "BATT1";
    case kCharging: return "BATT_CHG";
    default: return nullptr;
    }
}

void BatteryStateDispView::setBatteryImageBattery(kvui::ImageView* picture, long level) {
    const char* name = pictureOfLevel(level);
    if (!name) {
        picture->setHidden(true);
        return;
    }
    picture->setImage(kvui::Image::imageNamed(name));
    picture->setHidden(false);
}
