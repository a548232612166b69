#pragma once
// The memory-card panel: for each card slot a title and the shots left, bound to the card
// controller (id 265). Every value comes from the controller when the panel refreshes.
#include <cstdint>

#include "kvcontrollers/KVTCtrlStatus.h"
#include "kvcontrollers/KVTWin.h"
#include "kvpanelbase/NSBaseView.h"
#include "kvui/controls.h"

class MediaStateDispView : public NSBaseView {
public:
    static constexpr double kWidth = 170, kHeight = 24;

    // The panel's view tree (its interface file's).
    explicit MediaStateDispView(kvui::Point origin = {});
    ~MediaStateDispView() override { unbindController(); }

    void initialize() {}
    void awakeFromNib() {}
    // Binds a new card controller and asks it for a refresh on a worker, then shows it.
    void initializeController();
    // The panel's item: its rectangle in window coordinates, margins 1, and its places.
    void initPanelSDCard(KVTWinScreenControlItem* item);
    // 2, 7, 100 and 101 refresh the panel on the main thread.
    void update(int64_t code) override;
    // Main thread.
    void updateMediaState();

    KVTCtrlMediaInfo* mediaController() const { return static_cast<KVTCtrlMediaInfo*>(kvtController()); }

    kvui::View* SD1View() const { return sd1_; }
    kvui::View* SD2View() const { return sd2_; }
    kvui::TextField* lblTitleSD1() const { return title1_; }
    kvui::TextField* lblTitleSD2() const { return title2_; }
    kvui::TextField* lblSD1() const { return value1_; }
    kvui::TextField* lblSD2() const { return value2_; }

private:
    kvui::View *sd1_, *sd2_;
    kvui::TextField *title1_, *title2_, *value1_, *value2_;
    MainRefresh refresh_{[this] { updateMediaState(); }};
};
