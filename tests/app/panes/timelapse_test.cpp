// The time-lapse pane, offscreen, bound to a time-lapse controller that notes what it is set:
// the texts each edit leaves in the four fields and the four setter calls it makes, in order;
// the fields the rules leave alone; the first texts and the check box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/cells.h"
#include "field_input.h"
#include "kvpanes/SettingListValueTimeLapse.h"
#include "kvui_test.h"

namespace {

using Pane = SettingListValueTimeLapse;

// The real controller, noting every setter call before it runs.
class NotedTimelapse : public KVTCtrlTimelapse {
public:
    void SetHour(int32_t h) override { note("SetHour", h), KVTCtrlTimelapse::SetHour(h); }
    void SetMin(int32_t m) override { note("SetMin", m), KVTCtrlTimelapse::SetMin(m); }
    void SetSec(int32_t s) override { note("SetSec", s), KVTCtrlTimelapse::SetSec(s); }
    void SetCount(int32_t c) override { note("SetCount", c), KVTCtrlTimelapse::SetCount(c); }
    std::string take() {
        std::string s;
        s.swap(calls_);
        return s;
    }

private:
    void note(const char* what, int32_t v) { calls_ += (calls_.empty() ? "" : ",") + std::string(what) + "(" + std::to_string(v) + ")"; }
    std::string calls_;
};

class TimeLapsePane : public ::testing::Test {
protected:
    void SetUp() override {
        ctrl = new NotedTimelapse();
        pane = new Pane();
        window = std::make_unique<kvui::Window>(kvui::Rect({0, 0}, pane->frame().size));
        window->contentView()->addSubview(pane);
        pane->initializeProperty(ctrl);
    }
    void TearDown() override {
        window.reset();
        EXPECT_EQ(ctrl->GetRefCount(), 1);
        ctrl->Release();
    }
    std::vector<std::string> texts() const {
        return {pane->txtHour()->stringValue(), pane->txtMin()->stringValue(), pane->txtSec()->stringValue(),
                pane->txtCount()->stringValue()};
    }
    void show(const std::vector<std::string>& t) {
        kvui::TextField* f[] = {pane->txtHour(), pane->txtMin(), pane->txtSec(), pane->txtCount()};
        for (size_t i = 0; i < 4; ++i) f[i]->setStringValue(t[i]);
    }

    NotedTimelapse* ctrl = nullptr;
    Pane* pane = nullptr;
    std::unique_ptr<kvui::Window> window;
};

}  // namespace

// The first texts are the pane's (0:00:10, 10 shots) and reach the controller only with an
// edit; the check box starts from the controller and switches it.
TEST_F(TimeLapsePane, FirstTextsAndTheCheckBox) {
    EXPECT_EQ(texts(), (std::vector<std::string>{"0", "0", "10", "10"}));
    EXPECT_EQ(ctrl->take(), "");
    EXPECT_EQ(pane->txtHour()->identifier(), "number_limit_hour");
    EXPECT_EQ(pane->txtCount()->identifier(), "number_limit_count");
    EXPECT_EQ(pane->btnTimeLapseEnable()->state(), 0);
    pane->btnTimeLapseEnable()->performClick();
    EXPECT_TRUE(ctrl->IsTimeLapseEnable());
    pane->btnTimeLapseEnable()->performClick();
    EXPECT_FALSE(ctrl->IsTimeLapseEnable());

    // A pane bound to a controller whose time lapse is on shows it on.
    ctrl->EnableTimeLapse();
    pane->initializeProperty(ctrl);
    EXPECT_EQ(pane->btnTimeLapseEnable()->state(), 1);
    EXPECT_EQ(ctrl->take(), "");
}

// Each edit: the four fields after it and the controller's four calls, hours, minutes, seconds,
// count, in that order.
TEST_F(TimeLapsePane, EveryEditHeldAgainstTheLimitsAndHandedOnWhole) {
    using T = std::vector<std::string>;
    struct Row {
        const char* what;
        T before;
        int field;  // hour, minute, second, count
        std::string typed;
        T after;
        std::string calls;
    };
    const Row rows[] = {
        {"hour cleared at 0 minutes and 0 seconds", {"1", "0", "0", "10"}, 0, "", {"0", "0", "1", "10"},
         "SetHour(0),SetMin(0),SetSec(1),SetCount(10)"},
        {"hour cleared with seconds", {"1", "0", "10", "10"}, 0, "", {"0", "0", "10", "10"},
         "SetHour(0),SetMin(0),SetSec(10),SetCount(10)"},
        {"minute cleared at 0 hours and 0 seconds", {"0", "5", "0", "10"}, 1, "", {"0", "0", "1", "10"},
         "SetHour(0),SetMin(0),SetSec(1),SetCount(10)"},
        {"second cleared at 0:00", {"0", "0", "10", "10"}, 2, "", {"0", "0", "1", "10"},
         "SetHour(0),SetMin(0),SetSec(1),SetCount(10)"},
        {"second cleared after minutes", {"0", "5", "10", "10"}, 2, "", {"0", "5", "0", "10"},
         "SetHour(0),SetMin(5),SetSec(0),SetCount(10)"},
        {"second cleared after hours", {"2", "0", "10", "10"}, 2, "", {"2", "0", "0", "10"},
         "SetHour(2),SetMin(0),SetSec(0),SetCount(10)"},
        {"second 0 at 0:00", {"0", "0", "10", "10"}, 2, "0", {"0", "0", "1", "10"},
         "SetHour(0),SetMin(0),SetSec(1),SetCount(10)"},
        {"second 0 after a minute", {"0", "1", "10", "10"}, 2, "0", {"0", "1", "0", "10"},
         "SetHour(0),SetMin(1),SetSec(0),SetCount(10)"},
        {"25 hours", {"0", "0", "10", "10"}, 0, "25", {"24", "0", "10", "10"},
         "SetHour(24),SetMin(0),SetSec(10),SetCount(10)"},
        {"24 hours", {"0", "30", "10", "10"}, 0, "24", {"24", "30", "10", "10"},
         "SetHour(24),SetMin(30),SetSec(10),SetCount(10)"},
        {"60 minutes", {"0", "0", "10", "10"}, 1, "60", {"0", "59", "10", "10"},
         "SetHour(0),SetMin(59),SetSec(10),SetCount(10)"},
        {"75 seconds", {"0", "0", "10", "10"}, 2, "75", {"0", "0", "59", "10"},
         "SetHour(0),SetMin(0),SetSec(59),SetCount(10)"},
        {"10000 shots", {"0", "0", "10", "10"}, 3, "10000", {"0", "0", "10", "9999"},
         "SetHour(0),SetMin(0),SetSec(10),SetCount(9999)"},
        {"0 shots", {"0", "0", "10", "10"}, 3, "0", {"0", "0", "10", "1"}, "SetHour(0),SetMin(0),SetSec(10),SetCount(1)"},
        {"shots cleared", {"0", "0", "10", "10"}, 3, "", {"0", "0", "10", "1"}, "SetHour(0),SetMin(0),SetSec(10),SetCount(1)"},
        {"1,500 shots", {"0", "0", "10", "10"}, 3, "1,500", {"0", "0", "10", "1,500"},
         "SetHour(0),SetMin(0),SetSec(10),SetCount(1500)"},
        {"12ab minutes", {"0", "0", "10", "10"}, 1, "12ab", {"0", "12ab", "10", "10"},
         "SetHour(0),SetMin(12),SetSec(10),SetCount(10)"},
        {"a letter first", {"3", "0", "10", "10"}, 0, "x5", {"0", "0", "10", "10"},
         "SetHour(0),SetMin(0),SetSec(10),SetCount(10)"},
        {"far past every limit", {"0", "0", "10", "10"}, 3, "99999999999999", {"0", "0", "10", "9999"},
         "SetHour(0),SetMin(0),SetSec(10),SetCount(9999)"},
    };
    kvui::TextField* fields[] = {pane->txtHour(), pane->txtMin(), pane->txtSec(), pane->txtCount()};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        show(r.before);
        ctrl->take();
        fieldinput::replace(fields[r.field], r.typed);
        EXPECT_EQ(texts(), r.after);
        EXPECT_EQ(ctrl->take(), r.calls);
    }
    // What the controller keeps of the last: the interval it was set.
    EXPECT_EQ(ctrl->GetHour(), 0);
    EXPECT_EQ(ctrl->GetSec(), 10);
    EXPECT_EQ(ctrl->GetCount(), 9999);
}

// The rules act only on a plain text field whose identifier begins with "number_limit": another
// identifier, or a field of another class, is left as it is and nothing reaches the controller.
TEST_F(TimeLapsePane, OtherFieldsAreLeftAlone) {
    struct Row {
        const char* what;
        std::unique_ptr<kvui::TextField> field;
    };
    Row rows[] = {{"an identifier of its own", std::make_unique<kvui::TextField>(kvui::Rect(0, 0, 40, 22), "")},
                  {"a field of another class", std::make_unique<tethrix::controls::CustomTextField>(kvui::Rect(0, 0, 40, 22))}};
    rows[0].field->setIdentifier("hour");
    rows[1].field->setIdentifier("number_limit_hour");
    for (Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.field->setDelegate(pane);
        pane->addSubview(r.field.get());
        fieldinput::replace(r.field.get(), "99");
        EXPECT_EQ(r.field->stringValue(), "99");
        fieldinput::replace(r.field.get(), "");
        EXPECT_EQ(r.field->stringValue(), "");
        r.field->detachFromSuperview();
        EXPECT_EQ(ctrl->take(), "");
        EXPECT_EQ(texts(), (std::vector<std::string>{"0", "0", "10", "10"}));
    }
}

// The values read from a text: leading digits, commas left out, the sign, and the ends of the range.
TEST(TimeLapseText, IntegerValues) {
    struct Row {
        const char* text;
        int32_t want;
    };
    const Row rows[] = {{"0", 0},   {"12ab", 12}, {"1,500", 1500}, {" 7", 7},     {"-3", -3}, {"", 0},
                        {"ab", 0},  {"9,", 9},    {"2147483648", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const Row& r : rows) EXPECT_EQ(Pane::integerValue(r.text), r.want) << r.text;
}
