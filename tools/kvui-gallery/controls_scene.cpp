// The "controls" scene: every custom control of the application in its states, drawn from
// fixture pictures (normal red, hover green, pressed blue, disabled grey) written for the run.
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>

#include "controls/cells.h"
#include "controls/imagebuttons.h"
#include "controls/texturedslider.h"
#include "controls/views.h"
#include "kvui/scroll.h"
#include "scene.h"

namespace gallery {

using kvui::Color;
using kvui::Point;
using kvui::Rect;
using namespace tethrix::controls;

namespace {

// Each fixture picture is one flat colour, so a single probed pixel tells which picture a control
// drew. The speaker and photo pictures share colours with the pop-up's ends, so a probe must sit
// where one of them alone can be.
const Color kRed = Color::rgb(255, 0, 0), kGreen = Color::rgb(0, 255, 0), kBlue = Color::rgb(0, 0, 255),
            kGrey = Color::rgb(128, 128, 128), kMagenta = Color::rgb(255, 0, 255), kCyan = Color::rgb(0, 255, 255),
            kYellow = Color::rgb(255, 255, 0);

// Half opacity over the scene's background.
Color half(Color c) { return Color::rgb((c.r + kBack.r) / 2, (c.g + kBack.g) / 2, (c.b + kBack.b) / 2); }

// The folder is static, so the pictures stay on disk until the program ends and controls may load
// them by name after this returns. A second call writes the same names into the same folder.
void writeFixtures() {
    static QTemporaryDir dir;
    // The format is passed outright, so the encoding follows the argument and not the file name's
    // suffix; the .tif names therefore need "TIFF", or they would hold PNG data.
    auto save = [&](const char* name, int w, int h, Color c, const char* format = "PNG") {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(c.r, c.g, c.b));
        img.save(dir.filePath(QString::fromLatin1(name)), format);
    };
    save("BTN_N.png", 20, 20, kRed);
    save("BTN_H.png", 20, 20, kGreen);
    save("BTN_S.png", 20, 20, kBlue);
    save("BTN_D.png", 20, 20, kGrey);
    // The end pieces are 6 and 14 wide and differ in colour. The pop-up probes lie 2 in from the
    // left and 3 in from the right, well inside them.
    save("ThumbnailBrowser_Tightbar_Left.png", 6, 20, kMagenta);
    save("ThumbnailBrowser_Tightbar_Middle.png", 4, 20, Color::rgb(40, 40, 40));
    save("ThumbnailBrowser_Tightbar_Right.png", 14, 20, kCyan);
    save("cursor_guide_move_horizontal.tif", 14, 20, kYellow, "TIFF");
    // The track's ends are blue and its centre green, so a green probe shows that the centre piece
    // was drawn at that point.
    save("linearTrackLeft.png", 4, 6, kBlue);
    save("linearTrackCenter.png", 4, 6, kGreen);
    save("linearTrackRight.png", 4, 6, kBlue);
    save("knobImage.png", 10, 12, kYellow);
    save("TexturedSliderSpeakerQuiet.png", 8, 9, kMagenta);
    save("TexturedSliderSpeakerLoud.png", 10, 9, kCyan);
    save("TexturedSliderPhotoSmall.tif", 12, 12, kMagenta, "TIFF");
    save("TexturedSliderPhotoLarge.tif", 16, 16, kCyan, "TIFF");
    // From here the controls find the pictures by bare name, so this must run before any button or
    // slider of the scene is made.
    kvui::Image::setPictureFolder(dir.path().toStdString());
}

// Converting to a null view gives window coordinates, which the probes use. The view must already
// be in the window, so call this after the control was added.
Point centre(const kvui::View* v) {
    Rect r = v->convertRectToView(v->bounds(), nullptr);
    return {r.midX(), r.midY()};
}

// A point inside the control's left edge (left of any title).
Point leftInside(const kvui::View* v, double dx) {
    // With dx 0 the point is on the outermost column, where a border shows; 3 is past a border of
    // one point and still left of the title.
    Rect r = v->convertRectToView(v->bounds(), nullptr);
    return {r.minX() + dx, r.midY()};
}

}  // namespace

// Writes the fixtures, then builds the rows from the top of the window (y 250) down to the drawing
// views (y 60). Each block puts its controls into the state wanted and notes a probe with the
// colour that state must show; nothing is compared here.
Scene controlsScene() {
    writeFixtures();
    Scene s{"controls", windowOf(720, 300, "controls"), {}};
    kvui::View* content = s.window->contentView();
    // Hands back the pointer with its own type, so that the caller can go on setting the control,
    // and makes sure it is in the window before its probe point is worked out.
    auto add = [&](auto* v) {
        content->addSubview(v);
        return v;
    };
    // The order is normal, hover, pressed, disabled, as the method's name has it; a swap here
    // would make the probes' colours wrong.
    auto load = [](auto* b) { b->setButtonFileNamesEnterDownDisable("BTN_N.png", "BTN_H.png", "BTN_S.png", "BTN_D.png"); };
    // Stands in for a real pointer event: the hover states are set by calling mouseEntered
    // directly, so the pointer's true place does not matter.
    kvui::Event none;

    // Picture buttons: normal, hover, pressed, disabled; toggles off, on, hover, disabled.
    struct Pic {
        // The tables below are indexed by the same i that picks the state, so a table's rows and
        // the ifs after it must stay in step.
        const char* what;
        Color want;
    };
    // Runs on through both loops: the buttons start at 10, 50, 90 and 130, the toggles at 170,
    // 210, 250 and 290.
    double x = 10;
    for (int i = 0; i < 4; ++i, x += 40) {
        auto* b = add(new CButton(Rect(x, 250, 30, 30)));
        load(b);
        static const Pic pics[] = {{"button normal", kRed}, {"button hover", kGreen}, {"button pressed", kBlue},
                                   {"button disabled", half(kGrey)}};
        if (i == 1) b->mouseEntered(none);
        // Qt's setDown shows the button as pressed without sending its pressed or clicked signals,
        // so no action runs.
        if (i == 2) static_cast<QPushButton*>(b->nativeWidget())->setDown(true);
        if (i == 3) b->setEnabled(false);
        s.probes.push_back({pics[i].what, centre(b), pics[i].want});
    }
    for (int i = 0; i < 4; ++i, x += 40) {
        auto* b = add(new CToggleButton(Rect(x, 250, 30, 30)));
        load(b);
        static const Pic pics[] = {{"toggle off", kRed}, {"toggle on", kBlue}, {"toggle off, hover", kGreen},
                                   {"toggle disabled", half(kGrey)}};
        // A toggle that is on shows the pressed picture, hence blue in the table; the hovered one
        // is left off, so it shows the hover picture.
        if (i == 1) b->setState(1);
        if (i == 2) b->mouseEntered(none);
        if (i == 3) b->setEnabled(false);
        s.probes.push_back({pics[i].what, centre(b), pics[i].want});
    }

    // Flat controls: idle and under the pointer, with their borders.
    auto* hoverIdle = add(new CHoverButton(Rect(10, 200, 60, 30)));
    auto* hoverOver = add(new CHoverButton(Rect(80, 200, 60, 30)));
    hoverOver->mouseEntered(none);
    auto* pop = add(new CPopUpButton(Rect(150, 200, 80, 30)));
    pop->addItemWithTitle("1/125");
    auto* face = add(new CPopUpImageButton(Rect(240, 200, 80, 30)));
    face->addItemWithTitle("P");
    // A plain red picture, so that the face's probe 12 points in sees the picture and not the
    // button's ground.
    kvui::Image red(16, 16, false);
    red.mutableQImage().fill(QColor(255, 0, 0));
    face->setCurrentImage(red);
    auto* texOff = add(new TexturedButton(Rect(330, 200, 50, 30)));
    auto* texOn = add(new TexturedButton(Rect(390, 200, 50, 30)));
    texOn->setState(1);
    auto* customPop = add(new CustomPopUpButton(Rect(450, 200, 80, 30)));
    customPop->addItemWithTitle("A");
    auto* border = add(new CustomBorderButton(Rect(540, 200, 80, 30)));
    border->setBorderWidth(1);
    // No border width is set here, so the probe at its left edge expects the hover ground (62),
    // where the button before it shows a black border.
    auto* borderOver = add(new CustomBorderButton(Rect(630, 200, 80, 30)));
    borderOver->mouseEntered(none);
    Rect pf = pop->frame();
    s.probes.insert(s.probes.end(), {
        {"hover button idle", centre(hoverIdle), Color::rgb(10, 10, 10)},
        {"hover button border", leftInside(hoverIdle, 0), Color::rgb(48, 48, 48)},
        {"hover button under the pointer", centre(hoverOver), Color::rgb(0, 0, 0)},
        {"pop-up idle", leftInside(pop, 3), Color::rgb(10, 10, 10)},
        {"pop-up border", {pf.minX(), pf.midY()}, Color::rgb(48, 48, 48)},
        {"pop-up face picture", leftInside(face, 12), kRed},
        {"textured button off", centre(texOff), Color::rgb(46, 46, 46)},
        {"textured button on", centre(texOn), Color::rgb(108, 108, 108)},
        {"custom pop-up idle", leftInside(customPop, 3), Color::rgb(78, 78, 78)},
        {"border button's border", leftInside(border, 0), Color::rgb(0, 0, 0)},
        {"border button idle", leftInside(border, 3), Color::rgb(78, 78, 78)},
        {"border button under the pointer", centre(borderOver), Color::rgb(62, 62, 62)},
        {"border button without width", leftInside(borderOver, 0), Color::rgb(62, 62, 62)},
    });

    // Textured pop-ups, normal and pulling down.
    for (bool pulls : {false, true}) {
        // The plain pop-up covers x 10 to 130 and the pull-down 140 to 260.
        auto* p = add(new TexturedPopUpButton(Rect(pulls ? 140 : 10, 160, 120, 20), pulls));
        p->setCell(std::make_shared<TexturedPopUpButtonCell>());
        p->addItemWithTitle("RAW");
        Rect f = p->frame();
        s.probes.push_back({pulls ? "pull-down left end" : "pop-up left end", {f.minX() + 2, f.midY()}, kMagenta});
        s.probes.push_back({pulls ? "pull-down right end" : "pop-up right end", {f.maxX() - 3, f.midY()},
                            pulls ? kYellow : kCyan});
    }

    // Textured sliders: plain, with speaker buttons, and disabled.
    for (int i = 0; i < 3; ++i) {
        auto* sl = add(new TexturedLinearSliderProgress(Rect(300 + 140 * i, 160, 100 + (i == 0 ? 0 : 0), 21)));
        sl->setMaxValue(1);
        // The knob goes to the end away from the track's probe: at value 0 it is on the left and
        // the probe 20 points from the right end, at value 1 the other way round.
        sl->setDoubleValue(i == 0 ? 0 : 1);
        if (i >= 1) sl->setIndicatorIndex(i == 1 ? 3 : 2);
        if (i == 2) sl->setEnabled(false);
        // The cell gives its rectangles in the slider's own coordinates. They are read once value,
        // index and enabled state are set, so they are those of the picture to be probed.
        Rect t = sl->convertRectToView(sl->sliderCell().trackRectForBar(sl->sliderCellRect()), nullptr);
        const char* names[] = {"plain slider's track", "speaker slider's track", "disabled slider's track"};
        Point mid{i == 0 ? t.maxX() - 20 : t.minX() + 20, t.midY()};
        s.probes.push_back({names[i], mid, i == 2 ? half(kGreen) : kGreen});
        Rect k = sl->convertRectToView(sl->sliderCell().knobImageRect(sl->cellKnobRect()), nullptr);
        // The knob is expected at full yellow on the disabled slider too; there the track alone is
        // at half opacity.
        s.probes.push_back({std::string(names[i]) + " knob", {k.midX(), k.midY()}, kYellow});
        if (i == 1) {
            s.probes.push_back({"quiet speaker", centre(sl->minButton()), kMagenta});
            s.probes.push_back({"loud speaker", centre(sl->maxButton()), kCyan});
        }
    }

    // Buffer bars at 0, half, the maximum and beyond it.
    double values[] = {0, 50, 100, 140};
    for (int i = 0; i < 4; ++i) {
        auto* bar = add(new CustomProgressIndicator(Rect(10 + 120 * i, 110, 105, 16)));
        bar->setMaxValue(100);
        bar->setDoubleValue(values[i]);
        Rect fill = bar->convertRectToView(bar->fillRect(), nullptr);
        Rect track = bar->convertRectToView(bar->trackRect(), nullptr);
        std::string name = "bar at " + std::to_string(int(values[i]));
        // The fill's own width decides which probes apply: at 0 there is no fill end to look at,
        // and a fill as wide as the track leaves no track after it.
        if (fill.size.width > 0) s.probes.push_back({name + ": fill end", {fill.maxX() - 5, fill.midY()}, CustomProgressIndicator::kFill});
        if (fill.size.width < track.size.width)
            s.probes.push_back({name + ": track after the fill", {fill.maxX() + 5, fill.midY()}, CustomProgressIndicator::kTrack});
    }

    // The drawing views.
    auto* gradient = add(new GradientView(Rect(10, 60, 256, 20)));
    auto* interval = add(new IntervalBaseView(Rect(280, 60, 30, 20)));
    // The width of 101 is two panes of 50 and a divider of one point: the panes cover 0 to 50 and
    // 51 to 101, so the probe at 50 hits the divider.
    auto* split = add(new CustomSplitView(Rect(330, 60, 101, 20)));
    auto* left = new IntervalBaseView(Rect(0, 0, 50, 20));
    // The panes are made white because this kind of view is black by itself, as the probe of the
    // lone one expects, and would not stand out from the black divider.
    left->setLayerBackgroundColor(Color::rgb(255, 255, 255));
    auto* right = new IntervalBaseView(Rect(51, 0, 50, 20));
    right->setLayerBackgroundColor(Color::rgb(255, 255, 255));
    split->addSubview(left);
    split->addSubview(right);
    // At 256 points wide the gradient has about one grey level to a point, so its first and last
    // pixels can be asked for as pure black and pure white.
    Rect g = gradient->frame();
    s.probes.insert(s.probes.end(), {
        {"gradient's left end", {g.minX(), g.midY()}, Color::rgb(0, 0, 0)},
        {"gradient's right end", {g.maxX() - 1, g.midY()}, Color::rgb(255, 255, 255)},
        {"interval view", centre(interval), Color::rgb(0, 0, 0)},
        {"split view's divider", {split->frame().minX() + 50, split->frame().midY()}, Color::rgb(0, 0, 0)},
        {"split view's pane", {split->frame().minX() + 25, split->frame().midY()}, Color::rgb(255, 255, 255)},
    });
    return s;
}

}  // namespace gallery
