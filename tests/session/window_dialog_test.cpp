// The wrong-USB-mode dialog: its texts, its 5-second throttle, re-fronting and hiding, all
// through the user-interface hook on the main queue.
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_ui_hook.h"
#include "korvlr_clock.h"
#include "kvplatform/bundle.h"
#include "kvplatform/strings.h"
#include "test_clock.h"
#include "window_dialog.h"

namespace {

// The bundle's own table as shipped in the app tree.
std::string expectedText(const char* key) {
    // Each step runs only if the one before found something, so a missing bundle, file or key ends
    // in an empty string instead of a crash.
    auto main = kvp::Bundle::mainBundle();
    auto path = main ? main->resourcePath("KorvLR_Pro", "bundle") : std::nullopt;
    auto bundle = path ? kvp::Bundle::open(*path) : nullptr;
    auto file = bundle ? bundle->resourcePath("en", "strings") : std::nullopt;
    auto table = file ? kvp::StringTable::load(*file) : std::nullopt;
    return table && table->contains(key) ? table->lookup(key) : "";
}

class WrongModeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected texts come from the "en" table, so the language is fixed before a dialog
        // looks up its own.
        setenv("LANG", "en_GB.UTF-8", 1);
        KorvLRClock c = testclock::Virtual::clock();
        korvlr::setClock(&c);
        kvp::setUiHook(hook);
    }
    void TearDown() override {
        // The order matters: the dialog is hidden and the main queue turned while the hook is
        // still installed, so that the pending close reaches this test's hook and not the next
        // one's.
        HideMtpMessage(nullptr, nullptr, nullptr);
        pumpUntil([] { return false; }, 5);
        kvp::setUiHook(nullptr);
        korvlr::setClock(nullptr);
    }
    double now() const { return korvlr::nowSeconds(); }
    // Moves the calling thread's virtual time only, without any real delay.
    void advance(int64_t ms) { testclock::Virtual::sleep(nullptr, ms); }

    std::shared_ptr<FakeUiHook> hook = std::make_shared<FakeUiHook>();
};

}  // namespace

TEST_F(WrongModeDialog, ShowsOnceThenOnlyRaisesWhileVisible) {
    // Six seconds back is past the 5-second throttle, so the first call may show the dialog at
    // once.
    double last = now() - 6;
    ShowMtpMessage(nullptr, nullptr, &last, "ZRM 9");
    EXPECT_EQ(last, now());
    ASSERT_TRUE(pumpUntil([&] { return hook->shown().size() == 1; }));
    kvp::DialogSpec spec = hook->shown()[0].spec;
    EXPECT_EQ(spec.level, 25);
    EXPECT_TRUE(spec.activate);
    // expectedText() returns an empty string on failure, and two empty titles would compare equal,
    // so a real text is required first.
    EXPECT_FALSE(spec.title.empty());
    EXPECT_EQ(spec.title, expectedText("ALERT_USB_MODE_INVALID_TITLE"));
    EXPECT_EQ(spec.messageUpper, expectedText("ALERT_USB_MODE_INVALID_UPPER"));
    EXPECT_EQ(spec.messageLower, expectedText("ALERT_USB_MODE_INVALID_LOWER"));
    EXPECT_EQ(spec.button, expectedText("ALERT_USB_MODE_INVALID_BUTTON"));

    for (int pass = 0; pass < 3; ++pass) {
        advance(1000);
        ShowMtpMessage(nullptr, nullptr, &last, "ZRM 9");
        // The time is also renewed when the visible dialog is merely raised, here after one second
        // and thus inside the throttle.
        EXPECT_EQ(last, now());
    }
    ASSERT_TRUE(pumpUntil([&] { return hook->raised().size() == 3; }));
    EXPECT_EQ(hook->shown().size(), 1u);
}

TEST_F(WrongModeDialog, AfterOKANewDialogWaitsForMoreThanFiveSeconds) {
    double last = now() - 6;
    ShowMtpMessage(nullptr, nullptr, &last, "ZRM 9");
    ASSERT_TRUE(pumpUntil([&] { return hook->shown().size() == 1; }));
    hook->pressOK(hook->shown()[0].id);

    struct Step {
        int64_t advanceMs;
        size_t shownAfter;
    } steps[] = {{3000, 1}, {2000, 1}, {1, 2}};  // 3 s, exactly 5 s, just past 5 s
    // The steps add up to 3 s, 5 s and 5.001 s since the dialog was shown. This works because a
    // held-back call leaves last alone; if it renewed it, the third step would measure just 1 ms.
    for (const Step& s : steps) {
        advance(s.advanceMs);
        ShowMtpMessage(nullptr, nullptr, &last, "ZRM 9");
        pumpUntil([&] { return hook->shown().size() == s.shownAfter; }, 200);
        EXPECT_EQ(hook->shown().size(), s.shownAfter) << s.advanceMs;
    }
    // After OK the dialog is no longer visible, so there is nothing to raise.
    EXPECT_TRUE(hook->raised().empty());
}

TEST_F(WrongModeDialog, TheOldestModelGetsTheOldMessages) {
    for (const char* model : {"Pell-1", "Pell-2"}) {
        // Without this, the second model would find the first one's dialog still visible and raise
        // it instead of showing its own texts.
        HideMtpMessage(nullptr, nullptr, nullptr);
        double last = now() - 6;
        // The hook keeps every dialog shown during the test, so the new one is recognised by the
        // count growing by one.
        size_t before = hook->shown().size();
        ShowMtpMessage(nullptr, nullptr, &last, model);
        ASSERT_TRUE(pumpUntil([&] { return hook->shown().size() == before + 1; }));
        bool old = std::string(model) == "Pell-1";
        const kvp::DialogSpec spec = hook->shown().back().spec;
        EXPECT_EQ(spec.messageUpper,
                  expectedText(old ? "ALERT_USB_MODE_INVALID_UPPER_OLD" : "ALERT_USB_MODE_INVALID_UPPER"));
        EXPECT_EQ(spec.messageLower,
                  expectedText(old ? "ALERT_USB_MODE_INVALID_LOWER_OLD" : "ALERT_USB_MODE_INVALID_LOWER"));
    }
    // If both texts were the same, the comparisons above could not tell the models apart.
    EXPECT_NE(expectedText("ALERT_USB_MODE_INVALID_LOWER_OLD"), expectedText("ALERT_USB_MODE_INVALID_LOWER"));
}

TEST_F(WrongModeDialog, HideClosesTheDialogAndForgetsIt) {
    double last = now() - 6;
    ShowMtpMessage(nullptr, nullptr, &last, "ZRM 9");
    ASSERT_TRUE(pumpUntil([&] { return hook->shown().size() == 1; }));
    HideMtpMessage(nullptr, nullptr, nullptr);
    // The pointer is cleared within the call itself, before the main queue turns; the close
    // reaches the hook when it is pumped below.
    EXPECT_EQ(dialogWindowController.load(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return hook->closed().size() == 1; }));
    EXPECT_EQ(hook->closed()[0], hook->shown()[0].id);
    HideMtpMessage(nullptr, nullptr, nullptr);  // nothing shown: nothing to close
    // The condition is never true, so the queue turns for the full time and an unwanted second
    // close would have a chance to show up.
    pumpUntil([] { return false; }, 20);
    EXPECT_EQ(hook->closed().size(), 1u);
}

TEST_F(WrongModeDialog, ShowAndHideFromAnotherThreadNeverWaitForTheMainThread) {
    // The main thread is busy elsewhere (it does not turn its loop) while the worker shows
    // and hides; the work happens once the main thread turns its loop again.
    std::thread worker([] {
        KorvLRClock c = testclock::Virtual::clock();
        korvlr::setClock(&c);
        // Virtual time starts at 1700000000 s, so a last time of 0 is far outside the throttle.
        double last = 0;
        ShowMtpMessage(nullptr, nullptr, &last, "ZRM 9");
        HideMtpMessage(nullptr, nullptr, nullptr);
    });
    // The main queue is not turned during the join, so a worker waiting for it would hang the test
    // here.
    worker.join();
    // Closed before the main thread got to it: never shown at all.
    pumpUntil([] { return false; }, 20);
    EXPECT_TRUE(hook->shown().empty());
}

TEST_F(WrongModeDialog, WithoutABackendTheDialogIsOnlyLogged) {
    // The fixture still holds the fake hook, so its empty list can be checked at the end though it
    // is no longer installed.
    kvp::setUiHook(nullptr);
    double last = now() - 6;
    ShowMtpMessage(nullptr, nullptr, &last, "ZRM 9");
    WindowDialog* d = dialogWindowController.load();
    ASSERT_NE(d, nullptr);
    // The dialog object is created even without a backend, but it must not go on counting as
    // visible once the queue has turned.
    ASSERT_TRUE(pumpUntil([&] { return !d->isVisible(); }));
    EXPECT_TRUE(hook->shown().empty());
}
