// The image information pane over the fake session bundle with the real image-information
// controller, offscreen: the input filter and its limits, the focus flag against refreshes, the
// pending text of a write, the end of an edit, a field disabled while edited, and the enabling
// by the release status, movie mode and the buffer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <optional>
#include <string>

#include "controls/cells.h"
#include "kvpanes/SettingListValueImageInfomation.h"
#include "kvpanes/SettingPaneLook.h"
#include "pane_over_fake.h"

namespace {

using namespace fieldinput;
using Pane = SettingListValueImageInfomation;

const kvmodel::ModelClass kPlain = {.className = "InfoPlain", .base = &CKVCameraDependentVela4::kClass,
                                    .clearBits = MODELCAP_RELEASE_EX};
const kvmodel::ModelClass kReleaseEx = {.className = "InfoReleaseEx", .base = &CKVCameraDependentVela4::kClass,
                                        .setBits = MODELCAP_RELEASE_EX};

constexpr long kCopyrightWrite = 0x4045, kCommentWrite = 0x4043;

kvui::Color textColour(kvui::TextField* f) {
    const QColor c = f->nativeWidget()->palette().color(QPalette::Active, QPalette::Text);
    return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
}
bool sameColour(kvui::Color a, kvui::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class ImageInfoPane : public PaneOverFake {
protected:
    // The pane bound on a camera holding these texts, its first refresh come.
    void open(const kvmodel::ModelClass& model = kPlain) {
        openModel(model);
        cameraHolds("Ann", "Studio", "first");
        ctrl = make<KVTCtrlImageInfomation>();
        pane = place(new Pane());
        pane->initializeProperty(ctrl);
        ASSERT_TRUE(until([&] { return shows("Ann", "Studio", "first"); })) << text(0) << "|" << text(1) << "|" << text(2);
    }
    // What the camera holds, read into the snapshot.
    void cameraHolds(const std::string& one, const std::string& two, const std::string& comment) {
        fake->SetText("KLR_GetProp 0x4046 #0", one);
        fake->SetText("KLR_GetProp 0x4046 #1", two);
        fake->SetText("KLR_GetProp 0x4044 #0", comment);
        poll({"Copyright", "UserComment", "ReleaseStatus"});
    }
    kvui::TextField* field(int i) const { return i == 0 ? pane->txtCopyright1() : i == 1 ? pane->txtCopyright2() : pane->txtComment(); }
    std::string text(int i) const { return field(i)->stringValue(); }
    bool shows(const std::string& a, const std::string& b, const std::string& c) const {
        return text(0) == a && text(1) == b && text(2) == c;
    }
    bool enabled() const {
        for (int i = 0; i < 3; ++i)
            if (!field(i)->isEnabled()) return false;
        return pane->btnCopyright1()->isEnabled() && pane->btnCopyright2()->isEnabled() && pane->btnComment()->isEnabled();
    }
    bool disabled() const {
        for (int i = 0; i < 3; ++i)
            if (field(i)->isEnabled()) return false;
        return !pane->btnCopyright1()->isEnabled() && !pane->btnCopyright2()->isEnabled() && !pane->btnComment()->isEnabled();
    }
    // The labels in the look of the state.
    bool labelsLook(bool on) const {
        const kvui::Color want = on ? settingpane::kLabelText : settingpane::kDisabledText;
        return sameColour(textColour(pane->lblCopyright1()), want) && sameColour(textColour(pane->lblCopyright2()), want) &&
               sameColour(textColour(pane->lblCommemnt()), want);
    }
    size_t writes(long code) {
        size_t n = 0;
        for (const fakekorvlr::Call& c : fake->Journal()) n += c.name == "KLR_SetProp" && !c.args.empty() && c.args[0] == code;
        return n;
    }

    KVTCtrlImageInfomation* ctrl = nullptr;
    Pane* pane = nullptr;
};

}  // namespace

// Every field keeps the printable ASCII characters of what is typed or pasted, at once, and cuts
// at its limit; a field that is none of the three is held to 255.
TEST_F(ImageInfoPane, TypingAndPastingKeepPrintableAsciiWithinEachLimit) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(until([&] { return pane->txtCopyright1()->delegate() == pane; }));
    std::string printable;
    for (int i = 0; i < 300; ++i) printable.push_back(char(0x20 + i % 95));
    struct Row {
        const char* what;
        bool typed;
        std::string input;
        std::string want[3];
    };
    const Row rows[] = {
        {"a non-ASCII letter typed", true, "Jos\xC3\xA9 N", {"Jos N", "Jos N", "Jos N"}},
        {"a letter, a tab and a line break pasted", false, "Ann\t\xC3\x85s\nLee\r!", {"AnnsLee!", "AnnsLee!", "AnnsLee!"}},
        {"300 pasted", false, printable, {printable.substr(0, 254), printable.substr(0, 254), printable.substr(0, 248)}},
        {"exactly the limit", false, std::string(254, 'c'), {std::string(254, 'c'), std::string(254, 'c'), std::string(248, 'c')}},
        {"the comment's limit", false, std::string(248, 'k'), {std::string(248, 'k'), std::string(248, 'k'), std::string(248, 'k')}},
    };
    for (const Row& r : rows)
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(r.what) + " into field " + std::to_string(i));
            field(i)->setStringValue("");
            if (r.typed)
                type(field(i), r.input);
            else
                paste(field(i), r.input);
            EXPECT_EQ(text(i), r.want[i]);
        }
    // Another field given to the filter: 255.
    kvui::TextField other(kvui::Rect(0, 0, 100, 20), printable + "\xE2\x82\xAC");
    pane->checkInputTextField(&other);
    EXPECT_EQ(other.stringValue(), printable.substr(0, 255));
    // A cut right after a character of several bytes: the character went, nothing is split.
    EXPECT_EQ(Pane::filteredText(std::string(253, 'a') + "\xE2\x82\xAC" + "bc", 254), std::string(253, 'a') + "b");
    EXPECT_EQ(writes(kCopyrightWrite), 0u) << "typing writes nothing";
}

// A refresh while a field is edited leaves that field and shows the camera's texts in the
// others; ending the edit without a press shows the camera's text again.
TEST_F(ImageInfoPane, ARefreshLeavesTheFocusedFieldAndAnEditEndedWithoutAPressSpringsBack) {
    ASSERT_NO_FATAL_FAILURE(open());

    focus(pane->txtCopyright2(), true);
    EXPECT_TRUE(pane->txtCopyright2()->bFocus());
    EXPECT_FALSE(pane->txtCopyright1()->bFocus());
    type(pane->txtCopyright2(), " Two");
    cameraHolds("Bob", "Studio B", "second");
    deliver(ctrl, 101);
    ASSERT_TRUE(until([&] { return text(0) == "Bob" && text(2) == "second"; }));
    EXPECT_EQ(text(1), "Studio Two");
    // Focus moving to another field moves the flag.
    pane->becomeFocusTextField(pane->txtComment());
    EXPECT_FALSE(pane->txtCopyright2()->bFocus());
    pane->becomeFocusTextField(pane->txtCopyright2());

    focus(pane->txtCopyright2(), false);
    EXPECT_FALSE(pane->txtCopyright2()->bFocus());
    ASSERT_TRUE(until([&] { return text(1) == "Studio B"; })) << text(1);
    EXPECT_EQ(writes(kCopyrightWrite), 0u);
}

// Pressing a row's Set button ends its field's editing, and the refresh that follows can come
// before the button is let go: the text typed stays for the press to write.
TEST_F(ImageInfoPane, TheRefreshThatEndsAnEditLeavesTheTypedTextToTheSetButtonsPress) {
    ASSERT_NO_FATAL_FAILURE(open());
    focus(pane->txtCopyright1(), true);
    type(pane->txtCopyright1(), " Lane");
    QWidget* button = pane->btnCopyright1()->nativeWidget();
    ASSERT_NE(button, nullptr);
    const QPointF at = QRectF(button->rect()).center();
    auto mouse = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent e(type, at, button->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(button, &e);
    };
    mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    ASSERT_TRUE(pane->btnCopyright1()->isHighlighted());
    focus(pane->txtCopyright1(), false);
    cameraHolds("Ann", "Studio", "second");
    deliver(ctrl, 101);
    ASSERT_TRUE(until([&] { return text(2) == "second"; }));
    EXPECT_EQ(text(0), "Ann Lane") << "the refresh took the typed text from under the press";
    fake->ArmBarrier("KLR_SetProp");
    mouse(QEvent::MouseButtonRelease, Qt::NoButton);
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 5000)) << "the press wrote nothing";
    EXPECT_EQ(pane->pendingText(0), std::optional<std::string>("Ann Lane"));
    fake->ReleaseBarrier("KLR_SetProp");
    ASSERT_TRUE(until([&] { return !pane->pendingText(0); })) << "the write did not end";
    EXPECT_EQ(writes(kCopyrightWrite), 1u);
}

// The pressed text shows through every refresh until its write has ended; then the camera's.
// Only the pressed half changes; the other keeps what the camera holds.
TEST_F(ImageInfoPane, APendingTextShowsAcrossRefreshesUntilItsWriteEnds) {
    ASSERT_NO_FATAL_FAILURE(open());

    fake->ArmBarrier("KLR_SetProp");
    pane->txtCopyright1()->setStringValue("");
    paste(pane->txtCopyright1(), "Bea Brown");
    pane->btnCopyright1()->performClick();
    ASSERT_EQ(pane->pendingText(0), std::optional<std::string>("Bea Brown"));
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 5000)) << "the write did not start";
    for (const char* comment : {"second", "third"}) {
        cameraHolds("Ann", "Studio", comment);
        deliver(ctrl, 101);
        ASSERT_TRUE(until([&] { return text(2) == comment; }));
        EXPECT_EQ(text(0), "Bea Brown") << "the pending text gave way to the camera's";
    }
    // The camera takes it and says so at its next poll.
    fake->SetText("KLR_GetProp 0x4046 #0", "Bea Brown (camera)");
    fake->ReleaseBarrier("KLR_SetProp");
    ASSERT_TRUE(until([&] { return !pane->pendingText(0); })) << "the write did not end";
    poll({"Copyright", "UserComment"});
    deliver(ctrl, 101);
    ASSERT_TRUE(until([&] { return text(0) == "Bea Brown (camera)"; })) << text(0);
    EXPECT_EQ(writes(kCopyrightWrite), 1u);
}

// A refused write: the controller's 101 comes while the text is still pending; once the write
// has ended the field shows what the camera kept.
TEST_F(ImageInfoPane, ARefusedTextSpringsBackOnceItsWriteEnds) {
    ASSERT_NO_FATAL_FAILURE(open());
    fake->Script("KLR_SetProp", {{-1, 0x2019}});
    pane->txtComment()->setStringValue("");
    paste(pane->txtComment(), "refused");
    pane->btnComment()->performClick();
    ASSERT_TRUE(until([&] { return !pane->pendingText(2) && text(2) == "first"; })) << text(2);
    EXPECT_EQ(writes(kCommentWrite), 1u);
}

// A pane that goes while its write runs: the write ends and touches nothing of it.
TEST_F(ImageInfoPane, APaneFreedDuringAWriteIsLeftAlone) {
    ASSERT_NO_FATAL_FAILURE(open());
    fake->ArmBarrier("KLR_SetProp");
    paste(pane->txtComment(), "late");
    pane->btnComment()->performClick();
    ASSERT_TRUE(fake->WaitAtBarrier("KLR_SetProp", 5000));
    window.reset();
    pane = nullptr;
    fake->ReleaseBarrier("KLR_SetProp");
    EXPECT_TRUE(until([&] { return ctrl->GetRefCount() == 1; })) << "the write's block kept its controller";
    turn();
}

// A field disabled while it is edited loses its focus flag and shows the camera's text again.
TEST_F(ImageInfoPane, DisablingAFieldWhileEditedClearsItsFocusAndRefreshesIt) {
    ASSERT_NO_FATAL_FAILURE(open());
    focus(pane->txtComment(), true);
    type(pane->txtComment(), " draft");
    ASSERT_TRUE(pane->txtComment()->bFocus());
    EXPECT_EQ(text(2), "first draft");
    deliver(ctrl, KVT_EVENTTYPE_CONTROL_DISABLE);
    ASSERT_TRUE(until([&] { return disabled() && text(2) == "first"; })) << text(2);
    EXPECT_FALSE(pane->txtComment()->bFocus());
    EXPECT_TRUE(labelsLook(false));
    deliver(ctrl, KVT_EVENTTYPE_CONTROL_ENABLE);
    ASSERT_TRUE(until([&] { return enabled(); }));
    EXPECT_TRUE(labelsLook(true));
}

// The pane's enabling after a refresh or a buffer report: the release status counts only with
// the newer release interface (an unreadable one as busy), movie mode disables everything, and
// on the older interface a held buffer disables it.
TEST_F(ImageInfoPane, EnablingByTheReleaseStatusMovieModeAndTheBuffer) {
    struct Row {
        const char* what;
        const kvmodel::ModelClass* model;
        std::optional<int64_t> status;  // none: unreadable
        bool movie;
        uint64_t code;
        int64_t buffered;
        bool want;
    };
    const Row rows[] = {
        {"releasing, the older interface", &kPlain, 0x100, false, 101, 0, true},
        {"releasing, the newer interface", &kReleaseEx, 0x100, false, 101, 0, false},
        {"idle, the newer interface", &kReleaseEx, 0x4000, false, 101, 0, true},
        {"unreadable, the newer interface", &kReleaseEx, std::nullopt, false, 101, 0, false},
        {"unreadable, the older interface", &kPlain, std::nullopt, false, 101, 0, true},
        {"movie mode", &kPlain, 0, true, 101, 0, false},
        {"one image held", &kPlain, 0, false, 111, 1, false},
        {"an empty buffer", &kPlain, 0, false, 111, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (camera) reopen();
        fake->SetList("KLR_CapReleaseEx", {3, 16});  // the bundle has the extended release
        ASSERT_NO_FATAL_FAILURE(open(*r.model));
        if (r.status)
            fake->SetValues("KLR_GetReleaseStatus", {*r.status});
        else
            fake->Script("KLR_GetReleaseStatus", {{-1, 0x2019}});
        poll({"Copyright", "UserComment", "ReleaseStatus"});
        fake->SetValues("IKorvLR::GetBufferCapacity", {r.buffered, 100});
        owner.m_bMovieMode = r.movie ? 1 : 0;
        // From the other state, where the row can show it.
        pane->setControlEnable(!r.want);
        deliver(ctrl, r.code);
        ASSERT_TRUE(until([&] { return r.want ? enabled() : disabled(); }));
        EXPECT_TRUE(labelsLook(r.want));
        if (!r.want) {
            pane->btnComment()->performClick();
            turn();
            EXPECT_EQ(writes(kCommentWrite), 0u) << "a disabled button wrote";
        }
    }
    owner.m_bMovieMode = 0;
}
