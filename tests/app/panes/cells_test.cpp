// The pane base and the list's cells, on the offscreen platform: one counted reference per
// bound pane, the callback's rules, the row greys and triangles, and the general-purpose cells
// that no row makes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <vector>

#include "caller.h"
#include "kvcontrollers/KVTBase.h"
#include "kvcontrollers/KVTCtrlLiveview.h"
#include "kvcontrollers/KVTCtrlLiveviewNav.h"
#include "kvcontrollers/KVTCtrlSetUp.h"
#include "kvcontrollers/KVTCtrlShootingSettings.h"
#include "kvpanes/SettingListCells.h"
#include "kvpanes/SettingPaneStandIns.h"
#include "kvui/application.h"
#include "kvui_test.h"

using kvui::Rect;
using kvuitest::waitUntil;

namespace {

// A pane bound to whatever it is given.
class AnyPane : public RecordingPane {
public:
    using RecordingPane::RecordingPane;
    // Unbinding belongs in this destructor, not just the base's: once a base destructor runs, the
    // overrides below it are gone, and a call arriving then would no longer find this class's
    // update.
    ~AnyPane() override { setKvtController(nullptr); }
    // Asking for KVTBase itself makes any controller fit, where a pane typed to one controller
    // class stays unbound when handed another.
    void initializeProperty(KVTBase* c) override { bindController<KVTBase>(c); }
};

// A pane whose update: throws on 101 (a standard exception) and 102 (anything else).
class ThrowingPane : public AnyPane {
public:
    using AnyPane::AnyPane;
    // The throws come before the record is written, so 101 and 102 leave no trace in it and the
    // record lists just the codes that went through.
    void update(int64_t code) override {
        if (code == 101) throw std::runtime_error("pane failed");
        if (code == 102) throw 42;
        AnyPane::update(code);
    }
};

// The histogram pane with the codes its update: gets noted first.
class RecordingHistogram : public SettingListValueHistogram {
public:
    using SettingListValueHistogram::SettingListValueHistogram;
    // The record below is destroyed right after this body, before the base's destructor starts.
    // Without the unbinding here, a late call could write into a dead record.
    ~RecordingHistogram() override { setKvtController(nullptr); }
    void update(int64_t code) override {
        // Noted before the pane's own handling, so the code counts as arrived whatever that
        // handling does with it.
        record.add(code);
        SettingListValueHistogram::update(code);
    }
    PaneRecord record;
};

// The navigator pane, likewise.
class RecordingNav : public SettingListValueLiveNav {
public:
    using SettingListValueLiveNav::SettingListValueLiveNav;
    ~RecordingNav() override { setKvtController(nullptr); }
    void update(int64_t code) override {
        record.add(code);
        SettingListValueLiveNav::update(code);
    }
    PaneRecord record;
};

// Gives a braced list a type, since EXPECT_EQ can't take a bare one. The parentheses also keep the
// list's commas from splitting the macro's arguments.
std::vector<int64_t> codes(std::initializer_list<int64_t> l) { return l; }

// A window of the given size and what it shows, its pixels counted from the bottom-left.
struct Shown {
    kvui::Window window;
    explicit Shown(double w, double h) : window(Rect(0, 0, w, h)) {}
    QImage grab() {
        // Draws pending changes first, so that the picture shows the state the test has just set.
        window.displayIfNeeded();
        return window.hostWidget()->grab().toImage();
    }
    // QImage counts rows from the top, so y is flipped: in a picture 90 high, y = 10 reads row 79.
    QColor at(const QImage& img, int x, int y) { return img.pixelColor(x, img.height() - 1 - y); }
};

}  // namespace

TEST(PaneBase, OneReferencePerBoundPaneNoneForAnUnboundOne) {
    Caller* a = new Caller();
    Caller* b = new Caller();
    {
        // The inner block ends the pane's life before the count is checked, so its destructor is
        // covered too: a pane that never had a controller must have nothing to give back.
        AnyPane unbound(Rect(0, 0, 10, 10));
        EXPECT_EQ(unbound.kvtController(), nullptr);
    }
    EXPECT_EQ(a->GetRefCount(), 1);
    {
        AnyPane pane(Rect(0, 0, 10, 10));
        pane.initializeProperty(a);
        EXPECT_EQ(pane.kvtController(), a);
        // Two references: the creator's from new and the pane's.
        EXPECT_EQ(a->GetRefCount(), 2);
        // The answer is 1 when a pane took the call and 0 when nothing is bound. No separate
        // registering was needed: initializeProperty binds and registers in one go.
        EXPECT_EQ(a->call(101), 1);
        EXPECT_EQ(pane.record.codes(), codes({101}));
        // Bound to another: the first loses exactly the pane's reference and no longer calls it.
        pane.initializeProperty(b);
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(b->GetRefCount(), 2);
        EXPECT_EQ(a->call(102), 0) << "nothing bound any more";
        EXPECT_EQ(b->call(103), 1);
        EXPECT_EQ(pane.record.codes(), codes({101, 103}));
        // The same again changes nothing.
        pane.initializeProperty(b);
        // Still 2, not 3: binding the controller already held must not count it twice, or the
        // pane's single release would leave one reference over.
        EXPECT_EQ(b->GetRefCount(), 2);
    }
    // The pane went first: its reference went, and its controller calls nobody.
    EXPECT_EQ(b->GetRefCount(), 1);
    // The controller is still alive through the test's own reference, so this shows that the
    // pane's end also removed the callback and not just the count.
    EXPECT_EQ(b->call(104), 0);
    a->Release();
    b->Release();
}

TEST(PaneBase, AControllerOfAnotherClassBindsNone) {
    auto* shooting = new KVTCtrlShootingSettings();
    {
        LeastSettingPane<KVTCtrlSetUp> pane(Rect(0, 0, 10, 10));
        pane.initializeProperty(shooting);
        // The wrong class leaves the pane empty and takes no reference, so the count below stays
        // at the creator's 1.
        EXPECT_EQ(pane.kvtController(), nullptr);
        EXPECT_EQ(shooting->GetRefCount(), 1);
        LeastSettingPane<KVTCtrlShootingSettings> right(Rect(0, 0, 10, 10));
        right.initializeProperty(shooting);
        EXPECT_EQ(right.kvtController(), shooting);
        EXPECT_EQ(shooting->GetRefCount(), 2);
    }
    // Back to 1 after both panes: the bound one returned its reference, and the unbound one must
    // not release what it never took.
    EXPECT_EQ(shooting->GetRefCount(), 1);
    shooting->Release();
}

TEST(PaneBase, FramesAndZoomChangesReachOnlyTheNavigatorAndHistogramPanes) {
    struct Case {
        const char* what;
        NSTableBaseCellView* pane;
        // Points into the pane of the same row, so it is valid only until that pane is deleted at
        // the end of its turn.
        PaneRecord* record;
        bool hears;
    };
    auto* least = new AnyPane(Rect(0, 0, 10, 10));
    auto* nav = new RecordingNav(Rect(0, 0, 10, 10));
    auto* histogram = new RecordingHistogram(Rect(0, 0, 10, 10));
    const Case cases[] = {
        {"a least pane", least, &least->record, false},
        {"the navigator pane", nav, &nav->record, true},
        {"the histogram pane", histogram, &histogram->record, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* caller = new Caller();
        c.pane->setKvtController(caller);
        // Registering takes no controller argument and works on the one the pane holds, so it has
        // to follow setKvtController.
        c.pane->registerKVTCallBack();
        for (int i = 0; i < 50; ++i) {
            // The least pane answers 1 here as well, though its update never sees the code. The
            // answer tells that a pane is bound, not that update ran, hence the counts below.
            EXPECT_EQ(caller->call(3), 1);
            EXPECT_EQ(caller->call(258), 1);
        }
        // These two codes reach all three panes. They show that a count of 0 above comes from the
        // filtering and not from a broken binding.
        EXPECT_EQ(caller->call(101), 1);
        EXPECT_EQ(caller->call(257), 1);
        EXPECT_EQ(c.record->count(3), c.hears ? 50 : 0);
        EXPECT_EQ(c.record->count(258), c.hears ? 50 : 0);
        EXPECT_EQ(c.record->count(101), 1);
        EXPECT_EQ(c.record->count(257), 1);
        // Deleted only after its record was read. The pane's reference goes with it, taking the
        // count from 2 to 1.
        delete c.pane;
        EXPECT_EQ(caller->GetRefCount(), 1);
        caller->Release();
    }
}

TEST(PaneBase, AThrowingUpdateAnswersOneAndTheNextEventArrives) {
    auto* caller = new Caller();
    ThrowingPane pane(Rect(0, 0, 10, 10));
    pane.initializeProperty(caller);
    // The exception must stop before it gets back to the controller, which sees the ordinary
    // answer 1. The next call then shows that the binding survived.
    EXPECT_EQ(caller->call(101), 1);
    EXPECT_EQ(caller->call(100), 1);
    // An int is no std::exception, so catching that type alone would let this one through.
    EXPECT_EQ(caller->call(102), 1);
    // The top bit of 32 is set. The pane must get 2147483754; passing the code through a signed
    // 32-bit value would turn it into a negative number and fail the comparison below.
    EXPECT_EQ(caller->call(0x8000006A), 1);
    EXPECT_EQ(pane.record.codes(), codes({100, 0x8000006A}));
    // The pane lives until the end of the test, past the Release below, so it lets go first and
    // the creator's reference is the last one.
    pane.setKvtController(nullptr);
    caller->Release();
}

TEST(ListCells, RowGreysByKindAndTheTrianglePictures) {
    Shown s(300, 90);
    struct Row {
        const char* what;
        kvui::View* cell;
        int grey;
        bool separator, header;
    };
    const Row rows[] = {
        {"separator", new SettingListSeparator(Rect(0, 0, 10, 10)), 80, true, false},
        {"header", new SettingListHeader(Rect(0, 0, 10, 10)), 60, false, true},
        {"pane", new AnyPane(Rect(0, 0, 10, 10)), 96, false, false},
        {"header with a value is a pane row", new SettingListHeaderWithValue(Rect(0, 0, 10, 10)), 96, false, false},
    };
    std::vector<SettingListTableRowView*> views;
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Rows are stacked upwards, 20 high each: row 2 covers y 40 to 60. The four take 80 of the
        // window's 90.
        auto* rv = new SettingListTableRowView(Rect(0, 20.0 * double(i), 300, 20));
        // A fresh row has no kind; it takes one from the cell added to it, so both flags are false
        // until addSubview.
        EXPECT_FALSE(rv->isSeparator());
        EXPECT_FALSE(rv->isHeader());
        rv->addSubview(rows[i].cell);
        s.window.contentView()->addSubview(rv);
        views.push_back(rv);
    }
    const QImage img = s.grab();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(views[i]->isSeparator(), rows[i].separator);
        EXPECT_EQ(views[i]->isHeader(), rows[i].header);
        // The middle of the row's height, at y = 50 for row 2. x = 150 lies far outside the
        // 10-wide frame the cell was made with, so the row's own grey is read.
        const QColor c = s.at(img, 150, 20 * int(i) + 10);
        EXPECT_EQ(c, QColor(rows[i].grey, rows[i].grey, rows[i].grey)) << c.name().toStdString();
    }
    // A button added to a row is the outline's triangle: the list's two pictures.
    auto* triangle = new kvui::Button(Rect(2, 2, 13, 13));
    views[1]->addSubview(triangle);
    ASSERT_FALSE(triangle->image().isNull());
    ASSERT_FALSE(triangle->alternateImage().isNull());
    EXPECT_TRUE(triangle->image().isVector());
    EXPECT_EQ(triangle->image().size().width, kvui::Image::imageNamed("triangle").size().width);
    EXPECT_EQ(triangle->image().qimage(), kvui::Image::imageNamed("triangle").qimage());
    EXPECT_EQ(triangle->alternateImage().qimage(), kvui::Image::imageNamed("triangle-on").qimage());
    // Guards the two comparisons above: if both names gave the same picture, those would pass
    // without showing that the two states differ.
    EXPECT_NE(triangle->image().qimage(), triangle->alternateImage().qimage());
    // Other views change nothing.
    views[2]->addSubview(new kvui::View(Rect(0, 0, 5, 5)));
    EXPECT_FALSE(views[2]->isSeparator() || views[2]->isHeader());
}

TEST(ListCells, AHeaderClickTellsItsDelegateItsItem) {
    struct Told : SettingListHeaderDelegate {
        std::vector<uint64_t> items;
        void expandCollapseItem(uint64_t item) override { items.push_back(item); }
    } told;
    Shown s(300, 30);
    auto* header = new SettingListHeader(Rect(0, 0, 300, 30));
    s.window.contentView()->addSubview(header);
    header->setHeaderLblStr("Focus");
    EXPECT_EQ(header->headerLabel()->stringValue(), "Focus");
    EXPECT_FALSE(header->headerLabel()->isEditable());
    kvui::Event click;
    click.type = kvui::EventType::LeftMouseDown;
    // Passes by returning normally. This click must not be kept for later either: the list checked
    // at the end holds one item, not two.
    header->mouseDown(click);  // no delegate: nothing
    header->setHeaderName(0x10000111);
    header->setDelegate(&told);
    // A click on the label reaches the header: the label lets the mouse through.
    kvuitest::sendMouse(s.window, QEvent::MouseButtonPress, {60, 15}, Qt::LeftButton, Qt::LeftButton);
    kvuitest::sendMouse(s.window, QEvent::MouseButtonRelease, {60, 15}, Qt::LeftButton);
    // One entry for press and release together, carrying the value given to setHeaderName.
    EXPECT_EQ(told.items, std::vector<uint64_t>{0x10000111});
}

TEST(ListCells, AHeaderWithAValueAppendsItsValues) {
    SettingListHeaderWithValue h(Rect(0, 0, 300, 30));
    // All three controls start hidden, and each appears when it is first given content.
    EXPECT_TRUE(h.headerLabel()->isHidden());
    EXPECT_TRUE(h.valueCombo()->isHidden());
    EXPECT_TRUE(h.valuesPopUpButton()->isHidden());
    h.setHeaderLabelStringValue("Drive");
    EXPECT_FALSE(h.headerLabel()->isHidden());
    EXPECT_EQ(h.headerLabel()->stringValue(), "Drive");

    h.valueCombo()->addItemsWithObjectValues({"a", "b"});
    // The rows build on each other, so their order matters: the combo starts with a and b, and
    // each call appends. Counts run 2 + 2 = 4, then 5, then 7, and f lands at index 5 behind a, b,
    // c, d, e.
    struct Row {
        std::vector<std::string> values;
        std::string item;
        int selected;
        int count;
    } rows[] = {
        {{"c", "d"}, "d", 3, 4},   // behind the two, at d's place
        {{"e"}, "x", -1, 5},       // not among them: none selected
        {{"f", "g"}, "f", 5, 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.item);
        h.setComboValues(r.values, r.item);
        EXPECT_EQ(h.valueCombo()->numberOfItems(), r.count);
        // The -1 of the second row also shows that a value not found clears the selection left at
        // 3 by the first.
        EXPECT_EQ(h.valueCombo()->indexOfSelectedItem(), r.selected);
        EXPECT_FALSE(h.valueCombo()->isHidden());
    }
    EXPECT_EQ(h.valueCombo()->itemObjectValueAtIndex(2), "c");

    h.valuesPopUpButton()->addItemWithTitle("one");
    h.setPopUpValues({"two", "three"}, {"three"});
    EXPECT_EQ(h.valuesPopUpButton()->numberOfItems(), 3);
    EXPECT_EQ(h.valuesPopUpButton()->itemAtIndex(2)->title(), "three");
    EXPECT_EQ(h.valuesPopUpButton()->indexOfSelectedItem(), 0) << "the second argument selects nothing";
    EXPECT_FALSE(h.valuesPopUpButton()->isHidden());
}

TEST(ListCells, TheVariousControlsRadiosLogAndColour) {
    // Capturing has to start before the two constructors, since they write the lines looked for
    // below.
    testing::internal::CaptureStderr();
    auto* made = new SettingListValueVariousControl(Rect(0, 0, 300, 200));
    // The second argument selects the initWithCoder: line in the log; without it the init line is
    // written.
    auto* loaded = new SettingListValueVariousControl(Rect(0, 0, 300, 200), true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SettingListValueVariousControl [-[SettingListValueVariousControl init]]"), std::string::npos) << log;
    EXPECT_NE(log.find("SettingListValueVariousControl [-[SettingListValueVariousControl initWithCoder:]]"),
              std::string::npos)
        << log;
    delete loaded;
    EXPECT_FALSE(made->isColorChange());
    made->awakeFromNib();

    // Reads the states in the order of radioButtonsList, so radio2 shows at index 1 and radio4 at
    // index 3.
    auto states = [&] {
        std::vector<int> s;
        for (kvui::Button* b : made->radioButtonsList()) s.push_back(b->state());
        return s;
    };
    made->didPressedRadio(made->radio2);
    EXPECT_EQ(states(), (std::vector<int>{0, 1, 0, 0}));
    made->didPressedRadio(made->radio4);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0, 1}));
    // A button outside the four clears all four and is itself on.
    made->didPressedRadio(made->checkButton1);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(made->checkButton1->state(), 1);
    // A view that is no button is left alone.
    kvui::View plain(Rect(0, 0, 1, 1));
    // There is nothing to compare afterwards: the check is that the call returns when its target
    // can't be cast to a button.
    SettingListValueVariousControl::setTitleColorTarget(kvui::Color::rgb(255, 0, 0), &plain);

    // Light grey over the cell while the colour change is on.
    Shown s(300, 200);
    s.window.contentView()->addSubview(made);
    // Taken near the bottom right corner and kept for comparison, so the test doesn't depend on
    // what the cell's normal background is.
    const QColor before = s.at(s.grab(), 290, 5);
    made->setChangeColor(true);
    EXPECT_EQ(s.at(s.grab(), 290, 5), QColor(170, 170, 170));
    made->setChangeColor(false);
    EXPECT_EQ(s.at(s.grab(), 290, 5), before);
}

TEST(ListCells, TheImageViewHoldsOneReferenceOnItsOwnNavigatorAndShowsAFrameThatDecodes) {
    SettingListValueImageView cell(Rect(0, 0, 64, 48));
    auto* nav = dynamic_cast<KVTCtrlLiveviewNav*>(cell.kvtController());
    ASSERT_NE(nav, nullptr);
    // Just 1, unlike a bound pane in the tests above: the cell came with its own navigator and
    // nobody else holds a reference.
    EXPECT_EQ(nav->GetRefCount(), 1);

    // The frame's bytes and length come from this shared instance, not from the navigator the cell
    // holds, so the test plants them here before calling update.
    KVTCtrlLiveview* lv = KVTCtrlLiveview::GetInstance();
    // Bytes that are no picture change nothing.
    const char junk[] = "not a picture";
    std::copy(junk, junk + sizeof junk, lv->m_FrameBuffer.begin());
    // sizeof counts the closing zero as well, so the length is 14 for 13 letters and spaces.
    lv->m_nFrameLength = sizeof junk;
    cell.update(101);
    // The condition is never true, so this simply waits out the time. A picture that must not
    // appear can only be checked after giving it a chance to.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(cell.contentImageView()->image().isNull());

    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(QColor(0, 200, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(frame.save(&buffer, "JPEG"));
    std::copy(jpeg.begin(), jpeg.end(), lv->m_FrameBuffer.begin());
    lv->m_nFrameLength = jpeg.size();
    cell.update(101);
    // The picture needn't be there when update returns, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return !cell.contentImageView()->image().isNull(); }));
    EXPECT_EQ(cell.contentImageView()->image().pixelsWide(), 64);
    // The instance is shared and outlives this test; the length is reset so that later users don't
    // find this frame.
    lv->m_nFrameLength = 0;

    cell.setImageToContentImageView("InitliveViewImage");
    EXPECT_TRUE(cell.contentImageView()->image().isVector());
    cell.setLiveImage(kvui::Image(8, 8, false));
    EXPECT_EQ(cell.contentImageView()->image().pixelsWide(), 8);
}

TEST(ListCells, ResizedPicturesViewOnlyColourAndTheShootCondition) {
    // Resized: the whole source scaled into the new size.
    QImage q(2, 1, QImage::Format_RGBA8888);
    q.setPixelColor(0, 0, QColor(255, 0, 0));
    q.setPixelColor(1, 0, QColor(0, 0, 255));
    kvui::Image out = SettingListTableRowView::resizeImage(kvui::Image(q), 20.f, 10.f);
    ASSERT_EQ(out.pixelsWide(), 20);
    ASSERT_EQ(out.pixelsHigh(), 10);
    // Each source pixel becomes 10 columns wide. Columns 1 and 18 lie near the outer edges, away
    // from the middle, where smooth scaling may mix red and blue.
    EXPECT_EQ(out.qimage().pixelColor(1, 5).red(), 255);
    EXPECT_EQ(out.qimage().pixelColor(18, 5).blue(), 255);
    kvui::Image named = SettingListTableRowView::resizeImage(kvui::Image::imageNamed("triangle"), 24.f, 24.f);
    EXPECT_EQ(named.pixelsWide(), 24);
    EXPECT_GT(named.qimage().pixelColor(12, 12).alpha(), 0) << "the triangle's middle is drawn";

    SettingListValueViewOnly only(Rect(0, 0, 40, 40));
    only.changeViewColorGreenBlue(1.0, 0.5, 0.0);
    // 0.5 of 255 is 127.5 and must round up to 128; cutting it off would give 127.
    EXPECT_EQ(only.contentView()->layerBackgroundColor(), kvui::Color::rgb(255, 128, 0));
    EXPECT_EQ(only.contentView()->frame(), only.bounds());

    SettingListShootConditionCell shoot(Rect(0, 0, 300, 120));
    shoot.changeViewColor();
    for (kvui::View* v : {shoot.focusDispView, shoot.isoDispView, shoot.exposureControlView})
        EXPECT_EQ(v->layerBackgroundColor(), kvui::Color::rgb(255, 255, 255));
    for (const char* t : {"1/250", "1/500", "1/1000"}) shoot.popBtnShutterSpeedView->addItemWithTitle(t);
    shoot.popBtnShutterSpeedView->selectItemAtIndex(2);
    // The cell has no controller here, as the last check confirms. The handler must cope with that
    // and leave the chosen item, index 2, as it was.
    shoot.didChangeShutterSpeed(shoot.popBtnShutterSpeedView);
    EXPECT_EQ(shoot.popBtnShutterSpeedView->indexOfSelectedItem(), 2);
    EXPECT_EQ(shoot.kvtController(), nullptr);
}
