// The assist tool pane over the fake session bundle with the real assist-tool container and its
// three controllers, the live view recording what they tell it, offscreen: the five fields'
// typing rules, the sliders, reset, the enabling rules, the hand tool, drops on the thumbnail,
// binding again and a pane made anew, and the overlay events from another thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QPalette>
#include <QUrl>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "kvliveview/OverlayFile.h"
#include "kvpanes/SettingListValueAssistTool.h"
#include "kvpanes/SettingPaneLook.h"
#include "kvplatform/strings.h"
#include "pane_over_fake.h"
#include "recording_liveview.h"
#include "scratch_dir.h"

namespace {

using namespace fieldinput;
using Pane = SettingListValueAssistTool;

kvui::Color textColour(kvui::TextField* f) {
    const QColor c = f->nativeWidget()->palette().color(QPalette::Active, QPalette::Text);
    return {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())};
}

// How many times the live view heard one call since the last take.
size_t count(const std::vector<std::string>& journal, const std::string& call) {
    return size_t(std::count(journal.begin(), journal.end(), call));
}

const char* const kChanged[5] = {"NotifyOverlayAlphaChanged()", "NotifyOverlayScaleChanged()",
                                 "NotifyOverlayRotateChanged()", "NotifyOverlayVerticalChanged()",
                                 "NotifyOverlayHorizontalChanged()"};

class AssistToolPane : public PaneOverFake {
protected:
    void open() {
        openModel(CKVCameraDependentVela4::kClass);
        container = make<KVTContainerAssistTool>();
        pane = place(new Pane());
        pane->initializeProperty(container);
        o = pane->overlay();
        g = pane->guideline();
        w = pane->warning();
        ASSERT_TRUE(o && g && w);
        turn(50);
        lv.take();
    }
    // A picture file in the case's folder.
    std::string picture(const std::string& name) {
        const std::string path = scratch.path() + "/" + name;
        QImage q(16, 12, QImage::Format_RGBX8888);
        q.fill(qRgb(200, 40, 40));
        EXPECT_TRUE(q.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    // A drag of these files over the thumbnail, let go there when asked; whether it was taken.
    bool drag(const std::vector<std::string>& files, bool letGo, bool* highlighted = nullptr) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const std::string& f : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
        mime.setUrls(urls);
        const kvui::Rect r = pane->thumbOverlay()->convertRectToView(pane->thumbOverlay()->bounds(), nullptr);
        const QPointF at = kvuitest::qtPoint(*window, {r.midX(), r.midY()});
        QWidget* host = window->hostWidget();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &move);
        if (highlighted) *highlighted = pane->thumbOverlay()->bIsDragging();
        if (!letGo) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(host, &leave);
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host, &drop);
        return drop.isAccepted();
    }
    std::string stored() const { return std::string(o->m_OverlayImagePath); }
    std::string fieldText(int i) const { return pane->ratioField(i)->stringValue(); }
    void setStored(int i, int32_t v) { (o->*Pane::kValues[size_t(i)].member) = v, pane->update(Pane::kValues[size_t(i)].event); }

    RecordingLiveview lv;
    ScratchDir scratch;
    KVTContainerAssistTool* container = nullptr;
    Pane* pane = nullptr;
    KVTCtrlOverlaySetting* o = nullptr;
    KVTCtrlGuideline* g = nullptr;
    KVTCtrlWhiteBlackWarn* w = nullptr;
};

}  // namespace

// What typing and ending the edit do in each field: the texts left and the setter calls made.
TEST_F(AssistToolPane, FieldRulesAsTables) {
    ASSERT_NO_FATAL_FAILURE(open());
    struct Step {
        enum Kind { Replace, Type, Set, End } kind;
        std::string text;
    };
    struct Row {
        const char* what;
        int field;
        int32_t before;
        std::vector<Step> steps;
        std::string text;
        int32_t value;
        size_t calls;
    };
    using S = Step;
    const Row rows[] = {
        {"scale 450 typed: 400 at the third digit", Pane::kScale, 100,
         {{S::Replace, ""}, {S::Type, "4"}, {S::Type, "5"}, {S::Type, "0"}}, "400", 400, 2},
        {"scale 2 sends nothing", Pane::kScale, 100, {{S::Replace, "2"}}, "2", 100, 0},
        {"scale 2 then the end: 25", Pane::kScale, 100, {{S::Replace, "2"}, {S::End, ""}}, "25", 25, 1},
        {"scale emptied and ended: 25", Pane::kScale, 100, {{S::Replace, ""}, {S::End, ""}}, "25", 25, 1},
        {"rotation: a lone minus is left alone", Pane::kRotate, 0, {{S::Replace, "-"}}, "-", 0, 0},
        {"rotation: -- ended gives 0", Pane::kRotate, 30, {{S::Set, "--"}, {S::End, ""}}, "0", 0, 1},
        {"rotation: -45 typed", Pane::kRotate, 0, {{S::Replace, "-"}, {S::Type, "4"}, {S::Type, "5"}}, "-45", -45, 2},
        {"rotation: 190 typed becomes 180", Pane::kRotate, 0, {{S::Replace, "190"}}, "180", 180, 1},
        {"rotation: digits then a letter, ended: committed by its digits", Pane::kRotate, 0,
         {{S::Set, "12a"}, {S::End, ""}}, "12", 12, 1},
        {"rotation: leading digits out of range stay as typed", Pane::kRotate, 0, {{S::Set, "999a"}, {S::End, ""}},
         "999a", 0, 0},
        {"opacity: a fourth digit brings back the stored value", Pane::kAlpha, 50,
         {{S::Replace, "100"}, {S::Type, "0"}}, "100", 100, 1},
        {"opacity: a letter brings back the stored value", Pane::kAlpha, 50, {{S::Replace, "5"}, {S::Type, "a"}}, "5",
         5, 2},
        {"opacity: a letter alone", Pane::kAlpha, 50, {{S::Replace, "x"}}, "50", 50, 1},
        {"opacity: a letter ended shows the stored value", Pane::kAlpha, 70, {{S::Set, "4x"}, {S::End, ""}}, "70", 70,
         1},
        {"opacity: 150 ended: 100", Pane::kAlpha, 50, {{S::Set, "150"}, {S::End, ""}}, "100", 100, 1},
        {"vertical: -60 becomes -50 at the end", Pane::kVertical, 0,
         {{S::Replace, "-"}, {S::Type, "6"}, {S::Type, "0"}, {S::End, ""}}, "-50", -50, 2},
        {"horizontal: a third digit brings back the stored value", Pane::kHorizontal, 0,
         {{S::Replace, "12"}, {S::Type, "3"}}, "12", 12, 1},
        {"horizontal: 70 ended: 50", Pane::kHorizontal, 0, {{S::Set, "70"}, {S::End, ""}}, "50", 50, 1},
        {"scale with a comma while typing: its leading digits, below the minimum", Pane::kScale, 100,
         {{S::Replace, "1,50"}}, "1,50", 100, 0},
        {"scale with a comma ended: the stored value", Pane::kScale, 100, {{S::Set, "1,50"}, {S::End, ""}}, "100", 100,
         1},
        {"rotation with a comma: its leading digit", Pane::kRotate, 0, {{S::Replace, "1,5"}}, "1", 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setStored(r.field, r.before);
        kvui::TextField* f = pane->ratioField(r.field);
        focus(f, true);
        lv.take();
        for (const Step& s : r.steps) {
            switch (s.kind) {
            case S::Replace: replace(f, s.text); break;
            case S::Type: type(f, s.text); break;
            case S::Set: f->setStringValue(s.text); break;
            case S::End: pane->didEndEditing(f); break;
            }
        }
        EXPECT_EQ(f->stringValue(), r.text);
        EXPECT_EQ((o->*Pane::kValues[size_t(r.field)].member).load(), r.value);
        EXPECT_EQ(count(lv.take(), kChanged[r.field]), r.calls);
        if (r.calls) EXPECT_EQ(pane->slider(r.field)->intValue(), r.value) << "the slider follows";
        focus(f, false);
        lv.take();
    }
    // A field the rules do not know: nothing.
    tethrix::controls::CustomTextField stranger(kvui::Rect(0, 0, 40, 20));
    stranger.setIdentifier("other_alpha");
    stranger.setStringValue("7");
    const int32_t alpha = o->m_OverlayAlphaVal.load();
    pane->controlTextDidChange(&stranger);
    pane->didEndEditing(&stranger);
    EXPECT_EQ(o->m_OverlayAlphaVal.load(), alpha);
    EXPECT_TRUE(lv.take().empty());
}

// Sliders go through the setters; reset brings back the five values with their events in order;
// a value the setter refuses changes neither slider nor field.
TEST_F(AssistToolPane, SlidersResetAndRefusedValues) {
    ASSERT_NO_FATAL_FAILURE(open());
    const int32_t moved[5] = {20, 300, -90, 40, -40};
    for (int i = 0; i < 5; ++i) {
        pane->slider(i)->setDoubleValue(moved[i]);
        pane->didChangeValue(i);
        EXPECT_EQ(fieldText(i), std::to_string(moved[i])) << i;
    }
    lv.take();
    pane->btnReset()->performClick();
    const std::vector<std::string> journal = lv.take();
    EXPECT_EQ(journal, (std::vector<std::string>{kChanged[0], kChanged[1], kChanged[2], kChanged[3], kChanged[4]}));
    const int32_t reset[5] = {50, 100, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(fieldText(i), std::to_string(reset[i])) << i;
        EXPECT_EQ(pane->slider(i)->intValue(), reset[i]) << i;
    }
    o->SetOverlayScaleVal(401);
    o->SetOverlayAlphaVal(-1);
    o->SetOverlayRotateVal(181);
    EXPECT_EQ(fieldText(Pane::kScale), "100");
    EXPECT_EQ(pane->slider(Pane::kScale)->intValue(), 100);
    EXPECT_EQ(fieldText(Pane::kAlpha), "50");
    EXPECT_EQ(fieldText(Pane::kRotate), "0");
    EXPECT_TRUE(lv.take().empty());
}

// The enabling rules: the hand tool needs the overlay on and a picture; the colour pop-up the
// guideline on; movie mode disables everything, the title labels greyed.
TEST_F(AssistToolPane, EnablingRules) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string file = picture("frame.png");
    struct Row {
        const char* what;
        bool overlayOn, withPicture, guidelineOn, movie;
        bool hand, colour, rest;
    } rows[] = {
        {"overlay off", false, true, true, false, false, true, true},
        {"no picture", true, false, true, false, false, true, true},
        {"overlay and picture", true, true, false, false, true, false, true},
        {"movie mode", true, true, true, true, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        owner.m_bMovieMode = r.movie ? 1 : 0;
        if (r.withPicture)
            ASSERT_TRUE(pane->selectedOverlayImage(overlayfile::fileURL(file)));
        else
            pane->didPushClearOverlayImgBtn();
        pane->chkOverlayState()->setState(r.overlayOn ? 1 : 0);
        pane->didChangeOverlayVisibility();
        pane->chkGuideline()->setState(r.guidelineOn ? 1 : 0);
        pane->didChangeShowGuideline();
        deliver(container, 106);
        ASSERT_TRUE(until([&] { return pane->btnReset()->isEnabled() == r.rest; }));
        EXPECT_EQ(pane->btnHandTool()->isEnabled(), r.hand);
        EXPECT_EQ(pane->popBtnGuideLineColor()->isEnabled(), r.colour);
        for (kvui::Control* c : std::initializer_list<kvui::Control*>{pane->chkOverlayState(), pane->btn3Point(),
                                                                      pane->chkGuideline(), pane->chkWhiteBlackWarn()})
            EXPECT_EQ(c->isEnabled(), r.rest);
        for (kvui::Button* b : {pane->chkOverlayState(), pane->chkGuideline(), pane->chkWhiteBlackWarn()})
            EXPECT_EQ(b->titleTextColor(), r.rest ? kvui::Color::rgb(255, 255, 255) : settingpane::kDisabledText);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(pane->ratioField(i)->isEnabled(), r.rest);
            EXPECT_EQ(pane->slider(i)->isEnabled(), r.rest);
            EXPECT_EQ(textColour(pane->titleLabel(i)), r.rest ? settingpane::kLabelText : settingpane::kDisabledText);
        }
    }
    owner.m_bMovieMode = 0;
    // The container disabled: every control off, on the main queue.
    deliver(container, 105);
    ASSERT_TRUE(until([&] { return !pane->chkOverlayState()->isEnabled(); }));
    EXPECT_FALSE(pane->ratioField(0)->isEnabled());
}

// The hand tool starts and ends by its button; the overlay off or the picture cleared ends it.
TEST_F(AssistToolPane, HandToolButtonAndClearingThePicture) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string file = picture("frame.png");
    ASSERT_TRUE(pane->selectedOverlayImage(overlayfile::fileURL(file)));
    pane->chkOverlayState()->performClick();
    ASSERT_EQ(pane->chkOverlayState()->state(), 1);
    EXPECT_TRUE(o->m_OverlayImageOn.load());
    ASSERT_TRUE(pane->btnHandTool()->isEnabled());
    lv.take();
    pane->btnHandTool()->performClick();
    EXPECT_TRUE(o->m_bHandTool.load());
    EXPECT_EQ(pane->btnHandTool()->state(), 1);
    pane->btnHandTool()->performClick();
    EXPECT_FALSE(o->m_bHandTool.load());
    EXPECT_EQ(pane->btnHandTool()->state(), 0);
    EXPECT_EQ(lv.takeJoined(), "StartOverlayHandTool(),EndOverlayHandTool()");

    pane->btnHandTool()->performClick();
    ASSERT_TRUE(o->m_bHandTool.load());
    pane->didPushClearOverlayImgBtn();
    EXPECT_FALSE(o->m_bHandTool.load()) << "clearing the picture ends the hand tool";
    EXPECT_EQ(pane->btnHandTool()->state(), 0);
    EXPECT_FALSE(pane->btnHandTool()->isEnabled());
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(pane->lblSelectedPath()->stringValue(), "");
    EXPECT_TRUE(o->m_OverlayImageOn.load()) << "the overlay stays shown";
    ASSERT_TRUE(until([&] { return pane->thumbOverlay()->image().isNull(); }));

    // With the overlay off, the hand tool ends and its button is off and disabled.
    ASSERT_TRUE(pane->selectedOverlayImage(overlayfile::fileURL(file)));
    pane->btnHandTool()->performClick();
    ASSERT_TRUE(o->m_bHandTool.load());
    pane->chkOverlayState()->performClick();
    EXPECT_FALSE(o->m_OverlayImageOn.load());
    EXPECT_FALSE(o->m_bHandTool.load());
    EXPECT_FALSE(pane->btnHandTool()->isEnabled());
}

// Drops on the thumbnail: one picture file by the six spellings is taken; anything else is
// refused without a highlight; a path whose URL does not fit the controller changes nothing.
TEST_F(AssistToolPane, DropsOnTheThumbnail) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string png = picture("frame.png");
    const std::string spaced = picture("my frame \xC3\xA9.png");
    const std::string upper = picture("Photo.Png");
    const std::string gif = scratch.path() + "/frame.gif";
    std::ofstream(gif) << "GIF89a";
    // Nested folders of letters beyond ASCII: a real path whose URL is 10240 bytes or more.
    std::string deep = scratch.path();
    while (overlayfile::fileURL(deep + "/x.png").size() < KVTCtrlOverlaySetting::kPathSize) {
        std::string name;
        for (int i = 0; i < 120; ++i) name += "\xC3\xA9";
        deep += "/" + name;
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0) << deep.size();
    }
    const std::string tooLong = picture(deep.substr(scratch.path().size() + 1) + "/x.png");

    bool lit = false;
    ASSERT_TRUE(drag({png}, true, &lit));
    EXPECT_TRUE(lit) << "highlighted while over it";
    EXPECT_FALSE(pane->thumbOverlay()->bIsDragging()) << "not after the drop";
    EXPECT_EQ(stored(), "file://" + png);
    EXPECT_EQ(pane->lblSelectedPath()->stringValue(), png);
    ASSERT_TRUE(until([&] { return pane->thumbOverlay()->image().pixelsWide() == 16; }));

    struct Row {
        const char* what;
        std::vector<std::string> files;
    } refused[] = {
        {"two files", {png, spaced}}, {"a folder", {scratch.path()}}, {"a gif", {gif}},
        {"Photo.Png", {upper}}, {"a missing file", {scratch.path() + "/gone.png"}},
    };
    for (const Row& r : refused) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(drag(r.files, true, &lit));
        EXPECT_FALSE(lit);
        EXPECT_EQ(stored(), "file://" + png);
        EXPECT_EQ(pane->lblSelectedPath()->stringValue(), png);
    }
    // The URL that does not fit: path label and thumbnail stay.
    pane->thumbOverlay()->setImage(kvui::Image());
    EXPECT_FALSE(drag({tooLong}, true));
    turn(50);
    EXPECT_EQ(stored(), "file://" + png);
    EXPECT_EQ(pane->lblSelectedPath()->stringValue(), png);
    EXPECT_TRUE(pane->thumbOverlay()->image().isNull());

    // A space and a letter beyond ASCII: stored escaped, shown plain, and the picture loads.
    ASSERT_TRUE(drag({spaced}, true));
    EXPECT_EQ(stored(), overlayfile::fileURL(spaced));
    EXPECT_NE(stored().find("my%20frame%20%C3%A9.png"), std::string::npos);
    EXPECT_EQ(pane->lblSelectedPath()->stringValue(), spaced);
    ASSERT_TRUE(until([&] { return !pane->thumbOverlay()->image().isNull(); }));
    EXPECT_EQ(overlayfile::overlayFile(stored()), spaced);
}

// The frame: 2.0 wide in the selected-control colour during a drag, 1.0 in light grey after.
TEST_F(AssistToolPane, ThumbnailFrameWhileDraggingAndAfter) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string png = picture("frame.png");
    const QPalette saved = QApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::Active, QPalette::Highlight, QColor(20, 90, 230));
    QApplication::setPalette(p);
    ThumbnailOverlayView* t = pane->thumbOverlay();
    window->contentView()->setLayerBackgroundColor(kvui::Color::rgb(40, 40, 40));  // the list's dark rows
    const kvui::Rect r = t->convertRectToView(t->bounds(), nullptr);
    auto shot = [&] {
        window->displayIfNeeded();
        return window->hostWidget()->grab().toImage();
    };
    // Pixels counted from the window's top-left; the thumbnail's left edge at mid-height.
    const int x = int(r.minX()), y = window->hostWidget()->height() - int(r.midY());
    // The pane draws at its list's alpha over the window: colours are compared by their hue.
    auto bluish = [](QColor c) { return c.blue() > 180 && c.red() < 80 && c.green() < 120; };
    auto lightGrey = [](QColor c) { return c.red() == c.green() && c.green() == c.blue() && c.red() >= 150; };
    t->draggingEntered(kvui::DraggingInfo{{png}, {}, kvui::DragOperationEvery});
    QImage img = shot();
    EXPECT_TRUE(bluish(img.pixelColor(x, y))) << img.pixelColor(x, y).name().toStdString();
    EXPECT_TRUE(bluish(img.pixelColor(x + 1, y))) << "2.0 wide";
    EXPECT_FALSE(bluish(img.pixelColor(x + 2, y)));
    t->draggingExited(kvui::DraggingInfo{{png}, {}, kvui::DragOperationEvery});
    img = shot();
    EXPECT_TRUE(lightGrey(img.pixelColor(x, y))) << img.pixelColor(x, y).name().toStdString();
    EXPECT_FALSE(lightGrey(img.pixelColor(x + 1, y))) << "1.0 wide: " << img.pixelColor(x + 1, y).name().toStdString();
    EXPECT_FALSE(bluish(img.pixelColor(x + 1, y)));
    QApplication::setPalette(saved);
}

// Binding again keeps the colour; a pane made anew finds the three controllers with their
// states, and the container's save still writes their members.
TEST_F(AssistToolPane, BindingAgainAndAPaneMadeAnew) {
    ASSERT_NO_FATAL_FAILURE(open());
    static std::string s_folder;
    s_folder = scratch.path();
    PropertyRegister::SetFolderSource([](std::string& settings, std::string& older) {
        settings = s_folder;
        older = s_folder + "/older";
        return true;
    });
    kvui::PopUpButton* pop = pane->popBtnGuideLineColor();
    ASSERT_EQ(pop->numberOfItems(), 8);
    EXPECT_EQ(pop->itemAtIndex(0)->title(), kvp::localizedString("GUIDELINE_COLOR_BLACK"));
    ASSERT_TRUE(pop->selectItemWithTag(0x00FFFF));
    pane->didChangeGideLineColor();
    EXPECT_EQ(g->GetGuidelineColor(), 0x00FFFF);
    pane->chkWhiteBlackWarn()->performClick();
    EXPECT_TRUE(w->m_isWhiteBlackWarn.load());
    pane->chkGuideline()->performClick();
    EXPECT_TRUE(g->IsGuidelineOn());

    pane->initializeProperty(container);
    EXPECT_EQ(pop->numberOfItems(), 8) << "filled anew, not doubled";
    ASSERT_NE(pop->selectedItem(), nullptr);
    EXPECT_EQ(pop->selectedItem()->tag(), 0x00FFFF);

    // Gone and made again: the same three controllers, states kept.
    window.reset();
    EXPECT_EQ(container->FindController(KVT_KIND_GUIDELINE), g);
    EXPECT_EQ(container->FindController(KVT_KIND_WHITE_BLACK_WARN), w);
    EXPECT_EQ(g->GetRefCount(), 2);
    EXPECT_EQ(w->GetRefCount(), 2);
    EXPECT_EQ(o->GetRefCount(), 1);
    pane = place(new Pane());
    pane->initializeProperty(container);
    EXPECT_EQ(pane->guideline(), g);
    EXPECT_EQ(pane->warning(), w);
    EXPECT_EQ(pane->overlay(), o);
    EXPECT_EQ(pane->chkWhiteBlackWarn()->state(), 1);
    EXPECT_EQ(pane->chkGuideline()->state(), 1);
    ASSERT_NE(pane->popBtnGuideLineColor()->selectedItem(), nullptr);
    EXPECT_EQ(pane->popBtnGuideLineColor()->selectedItem()->tag(), 0x00FFFF);
    turn(50);
    EXPECT_TRUE(pane->popBtnGuideLineColor()->isEnabled());

    container->SaveProperty();
    std::ifstream in(scratch.path() + "/AppSettings.plist");
    std::stringstream text;
    text << in.rdbuf();
    for (const char* name : {"m_GuidelineOn", "m_CurrentGidelineColor", "m_isWhiteBlackWarn", "m_OverlayAlphaVal"})
        EXPECT_NE(text.str().find(name), std::string::npos) << name;
    PropertyRegister::SetFolderSource(nullptr);
}

// A stored picture that no longer loads is forgotten at binding; one that loads is shown.
TEST_F(AssistToolPane, BindingReadsTheStoredPicture) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::string png = picture("frame one.png");
    ASSERT_TRUE(o->SetOverlayImagePath(overlayfile::fileURL(png).c_str()));
    pane->initializeProperty(container);
    EXPECT_EQ(pane->lblSelectedPath()->stringValue(), png);
    ASSERT_TRUE(until([&] { return !pane->thumbOverlay()->image().isNull(); }));
    for (const std::string& text : {"file://" + scratch.path() + "/gone.png", png, std::string("http://127.0.0.1/a.png")}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(o->SetOverlayImagePath(text.c_str()));
        pane->initializeProperty(container);
        EXPECT_EQ(stored(), "");
        EXPECT_EQ(pane->lblSelectedPath()->stringValue(), "");
        ASSERT_TRUE(until([&] { return pane->thumbOverlay()->image().isNull(); }));
    }
}

// The live view's hand tool moves the picture from its own thread: the offsets reach the fields
// on the main thread, not on the raising one.
TEST_F(AssistToolPane, MoveFromAnotherThreadReachesTheFieldsOnTheMainThread) {
    ASSERT_NO_FATAL_FAILURE(open());
    std::thread t([this] {
        o->SetOverlayMoveVal(7, -3);
        o->NotifyEvent(KVT_EVENTTYPE_OVERLAY_MOVE, 0);
    });
    t.join();
    EXPECT_EQ(fieldText(Pane::kVertical), "0") << "not on the raising thread";
    ASSERT_TRUE(until([&] { return fieldText(Pane::kVertical) == "7" && fieldText(Pane::kHorizontal) == "-3"; }));
    EXPECT_EQ(pane->slider(Pane::kVertical)->intValue(), 7);
    EXPECT_EQ(pane->slider(Pane::kHorizontal)->intValue(), -3);
}

// A pane freed while the live view's thread raises 515 hears nothing after: the thread raises a
// bounded run of moves, and the pane goes in the middle of it.
TEST_F(AssistToolPane, APaneFreedWhileMovesComeHearsNothing) {
    ASSERT_NO_FATAL_FAILURE(open());
    constexpr int kMoves = 400;
    std::atomic<int> raised{0};
    std::thread t([&] {
        for (int i = 0; i < kMoves; ++i) {
            o->SetOverlayMoveVal(i % 50, 0);
            o->NotifyEvent(KVT_EVENTTYPE_OVERLAY_MOVE, 0);
            ++raised;
        }
    });
    ASSERT_TRUE(until([&] { return raised > 20; }));
    window.reset();  // the pane goes with its window
    t.join();
    turn(20);
    EXPECT_EQ(raised.load(), kMoves);
}

namespace {

// The kit's scripted responder, keeping the open panels' requests.
class PanelNotes : public kvui::ScriptedResponder {
public:
    kvui::PanelAnswer runPanel(const kvui::PanelRequest& r) override {
        requests.push_back(r);
        return kvui::ScriptedResponder::runPanel(r);
    }
    std::vector<kvui::PanelRequest> requests;
};

}  // namespace

// The menu button opens the overlay menu without a nested loop; Browse asks the open panel for
// the four types and takes the chosen file as an escaped URL; cancel and a text too long for
// the controller change nothing; Clear forgets the picture.
TEST_F(AssistToolPane, OverlayMenuBrowseAndClear) {
    ASSERT_NO_FATAL_FAILURE(open());
    auto notes = std::make_shared<PanelNotes>();
    kvui::setResponder(notes);
    kvui::Menu* menu = pane->menuOverlay();
    ASSERT_EQ(menu->numberOfItems(), 2);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), kvp::localizedString("Setting_Detail_AssistTool_Browse"));
    EXPECT_EQ(menu->itemAtIndex(1)->title(), kvp::localizedString("Setting_Detail_AssistTool_Clear"));
    EXPECT_EQ(menu->itemAtIndex(0)->keyEquivalent(), "");
    EXPECT_EQ(menu->itemAtIndex(1)->keyEquivalent(), "");
    window->orderFront();
    pane->btn3Point()->performClick();
    EXPECT_TRUE(menu->isOpen()) << "opened, and the call came back";
    menu->cancelTracking();
    turn(50);

    const std::string spaced = picture("pick me.png");
    struct Row {
        const char* what;
        std::function<void()> script;
        std::string stored, label;
    } rows[] = {
        {"a file chosen", [&] { notes->answerOpen({spaced}); }, overlayfile::fileURL(spaced), spaced},
        {"cancelled", [&] { notes->answerCancel(); }, overlayfile::fileURL(spaced), spaced},
        {"a text the controller cannot hold", [&] { notes->answerOpen({"/" + std::string(KVTCtrlOverlaySetting::kPathSize, 'p')}); },
         overlayfile::fileURL(spaced), spaced},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.script();
        const size_t before = notes->requests.size();
        pane->didPushSelectOverlayImgBtn();
        ASSERT_TRUE(until([&] { return notes->requests.size() == before + 1 && !pane->openPanel()->isOpen(); }));
        turn(50);
        EXPECT_EQ(notes->requests.back().allowedFileTypes, (std::vector<std::string>{"JPG", "JPEG", "PNG", "RKV"}));
        EXPECT_FALSE(notes->requests.back().allowsMultipleSelection);
        EXPECT_EQ(stored(), r.stored);
        EXPECT_EQ(pane->lblSelectedPath()->stringValue(), r.label);
    }
    ASSERT_TRUE(until([&] { return !pane->thumbOverlay()->image().isNull(); }));
    menu->itemAtIndex(1)->performAction();
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(pane->lblSelectedPath()->stringValue(), "");
    ASSERT_TRUE(until([&] { return pane->thumbOverlay()->image().isNull(); }));
    kvui::setResponder(nullptr);
}
