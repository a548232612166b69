/*
 * Puts the focus-area grid on screen, turns grid cells into mouse clicks and reads back what the
 * camera was told. shown() has to come before cellAt() and clickCell(), which need the window and
 * its cells. After a click, settled() waits for the view's tasks to end; then saved() gives the
 * stored area and areaWrites() the recorded steps.
 */
#pragma once
// The focus-area view in a window over the fake: the grid shown, cells clicked with Qt input,
// the writes settled.
#include <gtest/gtest.h>

#include <any>
#include <map>
#include <thread>

#include "kvcontrollers/KVTCtrlAFArea.h"
#include "kvshortcuts/ShortcutKeyManager.h"
#include "mouse_fixture.h"

namespace panelfixture {

using liveviewtest::kSingle;
using liveviewtest::kZone;

class FocusAreaView : public LiveviewMouse {
protected:
    // Live view at fit in a window, the focus-area setting on: the grid shown.
    void shown() {
        liveAt(100);
        panel->update(KVT_EVENTTYPE_AFAREA_SETTING_START);
        turn();
        ASSERT_TRUE(panel->afArea()->isShowAFArea());
        ASSERT_FALSE(panel->afArea()->isHidden());
        ASSERT_GT(af()->GetCellCount(), 0);
    }
    KVTCtrlAFArea* af() { return KVTCtrlAFArea::GetInstance(); }
    QPointF cellAt(int64_t column, int64_t row) {
        const AFPointCell* c = af()->GetCell(af()->GetAFPointCellIndex(column, row));
        EXPECT_NE(c, nullptr) << column << "," << row;
        // The failed expectation does not end the function, so a missing cell must return before
        // the pointer is used.
        if (!c) return {};
        return kvuitest::qtPoint(*window, panel->afArea()->convertPointToView({c->cx, c->cy}, nullptr));
    }
    void clickCell(int64_t column, int64_t row) {
        const QPointF p = cellAt(column, row);
        sendMouse(*window, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        sendMouse(*window, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    bool settled() {
        // Returns false on a timeout, so callers should check the result.
        const bool ok = kvuitest::waitUntil([&] { return !panel->afArea()->isUpdating() && panel->afArea()->tasksRunning() == 0; });
        turn();
        return ok;
    }
    _FOCUS_AREA saved() { return camera->GetSavedFocusSetting().focusArea; }
    void modeIs(int64_t mode, _FOCUS_AREA area) {
        camera->SetSavedAFMode(mode);
        camera->SetSavedFocusArea(area);
    }
    // Picks the words with "Area" out of the space-separated steps, each followed by a space:
    // "AreaA ModeB AreaC" gives "AreaA AreaC ". No match gives an empty string.
    std::string areaWrites() {
        std::string s;
        const std::string all = steps();
        size_t at = 0;
        while ((at = all.find("Area", at)) != std::string::npos) {
            const size_t end = all.find(' ', at);
            s += all.substr(at, end == std::string::npos ? std::string::npos : end - at) + " ";
            at = end == std::string::npos ? all.size() : end;
        }
        return s;
    }
};

}  // namespace panelfixture
