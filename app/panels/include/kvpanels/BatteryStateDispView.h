#pragma once
// The battery panel: the charge of the camera's battery and of up to two grip batteries (or
// of two body batteries), as a percentage or as a level picture, bound to the battery
// controller (id 268). Every value comes from the controller when the panel refreshes.
#include <cstdint>
#include <string>

#include "kvcontrollers/KVTCtrlStatus.h"
#include "kvcontrollers/KVTWin.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvui/controls.h"

class BatteryStateDispView : public NSBaseView {
public:
    static constexpr double kWidth = 298, kHeight = 26, kGroupWidth = 98, kGroupHeight = 24;

    explicit BatteryStateDispView(kvui::Point origin = {});
    ~BatteryStateDispView() override { unbindController(); }

    void initialize() {}
    void awakeFromNib() {}
    // Binds a new battery controller and asks it for a refresh on a worker, then shows it.
    void initializeController();
    void initPanelBattery(KVTWinScreenControlItem* item);
    // 2, 7 and 101 refresh the panel on the main thread; 100 first reads the values again on
    // the calling thread.
    void update(int64_t code) override;
    // The panel's size and its groups' places, the same in every state.
    void setBatteryControlPane(int64_t state);
    // The width the hidden grip groups leave free, each with its 2-point gap.
    double getBatteryHiddenOffset() const;
    void setFrameOriginBattery(kvui::Point origin);

    // Main thread.
    void updateBatteryState();
    void setBatteryInfoBatteryRatioBatteryViewImgBatteryLblTitleStringKeyLblRatio(
        long level, long ratio, kvui::View* group, kvui::ImageView* picture, kvui::TextField* title,
        const std::string& key, kvui::TextField* percentage);
    // The picture of a level code; any other code hides the view.
    void setBatteryImageBattery(kvui::ImageView* picture, long level);
    // The picture name of a level code, or null.
    static const char* pictureOfLevel(long level);

    KVTCtrlBattery* batteryController() const { return static_cast<KVTCtrlBattery*>(kvtController()); }

    kvui::View* batteryBaseView() const { return base_; }
    kvui::View* batteryView() const { return body_.group; }
    kvui::View* batteryGrip1View() const { return grip1_.group; }
    kvui::View* batteryGrip2View() const { return grip2_.group; }
    kvui::TextField* lblBatteryTitle() const { return body_.title; }
    kvui::TextField* lblBatteryGrip1Title() const { return grip1_.title; }
    kvui::TextField* lblBatteryGrip2Title() const { return grip2_.title; }
    kvui::TextField* lblBattery() const { return body_.ratio; }
    kvui::TextField* lblBatteryGrip1() const { return grip1_.ratio; }
    kvui::TextField* lblBatteryGrip2() const { return grip2_.ratio; }
    kvui::ImageView* imgBattery() const { return body_.picture; }
    kvui::ImageView* imgBatteryGrip1() const { return grip1_.picture; }
    kvui::ImageView* imgBatteryGrip2() const { return grip2_.picture; }

private:
    struct Group {
        kvui::View* group;
        kvui::TextField* title;
        kvui::ImageView* picture;
        kvui::TextField* ratio;
    };
    Group makeGroup();
    void setInfo(long level, long ratio, const Group& g, const std::string& key);

    kvui::View* base_;
    Group body_, grip1_, grip2_;
    MainRefresh refresh_{[this] { updateBatteryState(); }};
};
