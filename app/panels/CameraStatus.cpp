// The floating camera-status window: its layout, the icon table, the display texts and the
// displays. The camera listener, the connection, the thumbnail, dragging and the geometry are
// in CameraStatusCamera.cpp.
#include "kvpanels/CameraStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/cells.h"
#include "controls/imagebuttons.h"
#include "kvcamera/KVCamera.h"
#include "kvcontrollers/KVTWin.h"
#include "kvplatform/dispatch.h"
#include "kvshutter/caps_shutter_speed.h"

namespace {

const kvui::Color kText = kvui::Color::rgb(235, 235, 235);
const kvui::Color kDimText = kvui::Color::rgb(200, 200, 200);

// Creates a read-only text without border or background and adds it to parent. The returned
// pointer is for later updates.
kvui::TextField* label(kvui::View* parent, const kvui::Rect& frame, double size, int alignment, kvui::Color color = kText) {
    auto* f = new kvui::TextField(frame);
    f->setEditable(false);
    f->setBordered(false);
    f->setDrawsBackground(false);
    f->setTextColor(color);
    f->setFontSize(size);
    f->setAlignment(alignment);
    parent->addSubview(f);
    return f;
}

kvui::ImageView* picture(kvui::View* parent, const kvui::Rect& frame) {
    auto* v = new kvui::ImageView(frame);
    v->setImageScaling(kvui::ImageScaling::ProportionallyUpOrDown);
    parent->addSubview(v);
    return v;
}

// 32 bytes are enough for the formats used here: the longest, "WB_%ld.png", takes 27 characters
// even with a 20-character number. A longer text would be cut off, not overrun the buffer.
std::string format(const char* f, long a) {
    char b[32];
    std::snprintf(b, sizeof b, f, a);
    return b;
}

std::string format(const char* f, long a, long c) {
    char b[48];
    std::snprintf(b, sizeof b, f, a, c);
    return b;
}

// The buffer bar is 3 points high: the whole height is its pill (the panels' bar keeps a margin
// above and below its track that would leave nothing of it).
class BufferBar : public tethrix::controls::CustomProgressIndicator {
public:
    using CustomProgressIndicator::CustomProgressIndicator;
    // Redraws the whole bar whatever part is asked for: first the track, then the filled part over
    // it. With a value of 3 out of 10 and a width of 200, the filled part is 60 wide.
    void drawRect(kvui::DrawContext& ctx, const kvui::Rect&) override {
        const kvui::Rect b = bounds();
        const double r = b.size.height / 2;
        ctx.fillRoundedRect(b, r, r, kvui::Color::rgb(48, 48, 48));
        // Leaves the bare track when the capacity is 0, which also avoids dividing by zero.
        if (maxValue() <= 0) return;
        const double f = std::clamp(doubleValue() / maxValue(), 0.0, 1.0);
        const double w = std::floor(f * b.size.width);
        if (w > 0) ctx.fillRoundedRect({b.origin, {w, b.size.height}}, r, r, kFill);
    }
};

// Built on first use, kept until the program ends.
const CCapsShutterSpeed& shutterSpeeds() {
    static const CCapsShutterSpeed* table = new CCapsShutterSpeed();
    return *table;
}

}  // namespace

// ---- The ground

void Zelvio_CustomView::drawRect(kvui::DrawContext& ctx, const kvui::Rect&) {
    // The window is clear; only the rounded ground is drawn. Qt's windows take their shadow
    // from the window system, so there is no shadow to redraw.
    ctx.fillRoundedRect(bounds(), kCornerRadius, kCornerRadius, kvui::Color::rgb(kGroundGrey, kGroundGrey, kGroundGrey));
}

// The ground covers the window and so receives the mouse; the controller does the dragging.
// Without a controller the event is ignored.
void Zelvio_CustomView::mouseDown(const kvui::Event& e) {
    if (controller_) controller_->mouseDown(e);
}

void Zelvio_CustomView::mouseDragged(const kvui::Event& e) {
    if (controller_) controller_->mouseDragged(e);
}

// ---- Life

Zelvio_CameraStatus::Zelvio_CameraStatus(CKVCamera* camera, CameraCall withCamera) {
    kvui::assertMainThread("Zelvio_CameraStatus");
    shared_->camera = camera;
    shared_->withCamera = std::move(withCamera);
    // The order matters: the table names the pictures initWBImage loads, and awakeFromNib sets up
    // controls that buildWindow has to have created. loaded_ still decides here whether the camera
    // is asked for its list type.
    initWBModeDictionary();
    initWBImage();
    buildWindow();
    awakeFromNib();
}

// The name is ignored, since buildWindow makes the window in code.
std::unique_ptr<Zelvio_CameraStatus> Zelvio_CameraStatus::initWithWindowNibName(const std::string&, CKVCamera* camera,
                                                                                CameraCall withCamera) {
    return std::make_unique<Zelvio_CameraStatus>(camera, std::move(withCamera));
}

// Runs f with the camera, through withCamera if one was given. Without a camera f is not called,
// so callers must set their results to usable defaults beforehand.
void Zelvio_CameraStatus::Shared::use(const std::function<void(CKVCamera*)>& f) const {
    if (!camera) return;
    if (withCamera)
        withCamera(f);
    else
        f(camera);
}

// Queues f for the main thread. If the window object has gone by then, the weak pointer has
// expired and f is dropped, so f may use this.
void Zelvio_CameraStatus::onMain(std::function<void()> f) {
    std::weak_ptr<int> alive = alive_;
    kvp::mainQueue().async([alive, f = std::move(f)] {
        if (alive.lock()) f();
    });
}

// The layout of "Std_CameraStatus": the name across the top with the two buttons at its end,
// the buffer bar below them, the thumbnail at the left, the displays to its right.
void Zelvio_CameraStatus::buildWindow() {
    window_ = std::make_unique<kvui::Window>(kvui::Rect(0, 0, kWidth, kHeight), kNibName);
    window_->setStyleMask(0);
    customView_ = new Zelvio_CustomView(kvui::Rect(0, 0, kWidth, kHeight));
    customView_->setController(this);
    window_->setContentView(customView_);
    kvui::View* v = customView_;
    txtModelName_ = label(v, {12, 68, 188, 20}, 13, 0);
    txtModelName_->setStringValue(kNoCamera);
    btnHide_ = new tethrix::controls::CButton(kvui::Rect(kWidth - 48, 70, 16, 16));
    btnHide_->setAction([this](kvui::Control*) { onHide(); });
    v->addSubview(btnHide_);
    btnExit_ = new tethrix::controls::CButton(kvui::Rect(kWidth - 28, 70, 16, 16));
    btnExit_->setAction([this](kvui::Control*) { onExit(); });
    v->addSubview(btnExit_);
    progressBufferStatus_ = new BufferBar(kvui::Rect(12, 60, kWidth - 24, 3));
    v->addSubview(progressBufferStatus_);
    imgCaptured_ = picture(v, {12, 8, 72, 46});
    // Replaces the scaling set by picture(): a thumbnail smaller than its frame is shown at its
    // own size instead of being enlarged.
    imgCaptured_->setImageScaling(kvui::ImageScaling::ProportionallyDown);
    // The displays: a title picture, then the value.
    imgSS_ = picture(v, {92, 38, 22, 12});
    txtSS_ = label(v, {116, 36, 60, 16}, 11, 0);
    imgF_ = picture(v, {92, 22, 22, 12});
    txtF_ = label(v, {116, 20, 60, 16}, 11, 0);
    imgISO_ = picture(v, {92, 6, 22, 12});
    txtISO_ = label(v, {116, 4, 60, 16}, 11, 0);
    imgCOMP_ = picture(v, {178, 38, 22, 12});
    imgSign_ = picture(v, {202, 38, 10, 12});
    // There are two sets of fraction fields. The first stands to the right of the whole number;
    // the second, with 0 in its names, is the same set moved 14 to the left (226 to 212, 232 to
    // 218, 236 to 222), into the place of a whole number that is not shown. showCompensation picks
    // between them.
    txtCompValI_ = label(v, {212, 34, 14, 20}, 13, 1);
    txtCompValN_ = label(v, {226, 42, 10, 12}, 9, 2, kDimText);
    txtCompValSlash_ = label(v, {232, 37, 8, 14}, 10, 2, kDimText);
    txtCompValD_ = label(v, {236, 32, 10, 12}, 9, 2, kDimText);
    txtCompValN0_ = label(v, {212, 42, 10, 12}, 9, 2, kDimText);
    txtCompValSlash0_ = label(v, {218, 37, 8, 14}, 10, 2, kDimText);
    txtCompValD0_ = label(v, {222, 32, 10, 12}, 9, 2, kDimText);
    imgWBTitle_ = picture(v, {178, 14, 22, 12});
    imgWB_ = picture(v, {202, 8, 32, 24});
}

void Zelvio_CameraStatus::awakeFromNib() {
    btnHide_->setButtonFileNamesEnterDownDisable("ICON_N.png", "ICON_H.png", "ICON_P.png", "ICON_D.png");
    btnExit_->setButtonFileNamesEnterDownDisable("EX_N.png", "EX_H.png", "EX_P.png", "EX_D.png");
    // A range of 0 to 1 with the value 0 gives an empty bar until updateBufferStatus brings the
    // real capacity.
    progressBufferStatus_->setMinValue(0);
    progressBufferStatus_->setMaxValue(1);
    progressBufferStatus_->setDoubleValue(0);
    // The displays and their titles start hidden. Setting a text does not reveal a field, except
    // for the compensation fields, which showCompensation shows and hides itself.
    for (kvui::View* d : std::initializer_list<kvui::View*>{txtSS_, txtF_, txtISO_, imgWB_, imgSign_, imgSS_, imgF_, imgISO_,
                                                            imgCOMP_, imgWBTitle_, txtCompValI_, txtCompValN_, txtCompValSlash_,
                                                            txtCompValD_, txtCompValN0_, txtCompValSlash0_, txtCompValD0_})
        d->setHidden(true);
    txtCompValSlash_->setStringValue("/");
    txtCompValSlash0_->setStringValue("/");
}

// ---- The icon table

std::vector<ImageFileInfo> Zelvio_CameraStatus::tableFor(int64_t listType, bool withCamera,
                                                         const std::vector<int64_t>& temperatures) {
    // The key -1 stands for no mode. showCameraStatus uses this picture as its fallback, so this
    // row must stay in the table.
    std::vector<ImageFileInfo> rows = {{-1, "WB_BLANK.png"}};
    // Automatic modes are listed when there is a camera. List type 1 has a single one; the other
    // types use a different picture for it and add two more modes.
    if (withCamera) {
        rows.push_back({2, listType == 1 ? "WB_AUTO.png" : "WBA.png"});
        if (listType != 1) {
            rows.push_back({0x8020, "WBAW.png"});
            rows.push_back({0x8021, "WBAA.png"});
        }
    }
    // Keys 0x8008 to 0x800C give WB_CUS1.png to WB_CUS5.png.
    for (int i = 0; i < 5; ++i) rows.push_back({0x8008 + i, "WB_CUS" + std::to_string(i + 1) + ".png"});
    rows.push_back({4, "WB_DAYLIGHT.png"});
    rows.push_back({0x8001, "WB_FL1.png"});
    rows.push_back({0x8002, "WB_FL2.png"});
    rows.push_back({0x8003, "WB_FL3.png"});
    rows.push_back({6, "WB_INC.png"});
    rows.push_back({0x8006, "WB_SHADE.png"});
    rows.push_back({8, "WB_UW.png"});
    // Colour temperatures share the key column with the modes: 5600 becomes the key 5600 with
    // WB_5600.png. They come last and lookups take the first match, so a mode wins over an equal
    // number.
    for (int64_t k : temperatures) rows.push_back({k, format("WB_%ld.png", long(k))});
    return rows;
}

void Zelvio_CameraStatus::initWBModeDictionary(const std::vector<int64_t>& temperatures) {
    const bool taken = loaded_;
    int64_t listType = 1;
    // Asks the camera before taking the lock, so the lock is not held during a camera call. If the
    // call does not take place, list type 1 remains.
    if (taken) shared_->use([&](CKVCamera* c) { listType = c->GetWBModeListType(); });
    std::vector<ImageFileInfo> rows = tableFor(listType, taken && shared_->camera, temperatures);
    // The finished table is swapped in under the lock, so a reader on another thread sees either
    // the old rows or the new ones, not a mixture.
    std::lock_guard<std::mutex> g(shared_->lock);
    shared_->rows = std::move(rows);
}

// Loads the pictures named by the current table, so call it after initWBModeDictionary. Pictures
// already loaded are reused, and those the table no longer names are dropped with the old map.
void Zelvio_CameraStatus::initWBImage() {
    kvui::assertMainThread("initWBImage");
    std::map<std::string, kvui::Image> loaded;
    for (const ImageFileInfo& row : aryWBFile()) {
        auto have = dicImageWB_.find(row.fileName);
        loaded[row.fileName] = have != dicImageWB_.end() ? have->second : kvui::Image::imageNamed(row.fileName);
    }
    dicImageWB_ = std::move(loaded);
}

// Returns a copy, so the caller can go through the rows without holding the lock.
std::vector<ImageFileInfo> Zelvio_CameraStatus::aryWBFile() const {
    std::lock_guard<std::mutex> g(shared_->lock);
    return shared_->rows;
}

// Looks up the name for a key, then the picture for the name. The lock covers the rows alone; the
// pictures are replaced on the main thread, so call this there. An unknown key, or a name whose
// picture is not loaded yet, gives a null image.
kvui::Image Zelvio_CameraStatus::getWBImage(int64_t value) const {
    std::string name;
    {
        std::lock_guard<std::mutex> g(shared_->lock);
        for (const ImageFileInfo& row : shared_->rows)
            if (row.lValue == value) {
                name = row.fileName;
                break;
            }
    }
    if (name.empty()) return {};
    auto it = dicImageWB_.find(name);
    return it != dicImageWB_.end() ? it->second : kvui::Image();
}

// ---- The display texts

std::string Zelvio_CameraStatus::shutterSpeedText(std::optional<int64_t> code) {
    // Gives an empty text for no code, for a code the table does not know and for a row without
    // text.
    if (!code) return {};
    const ShutterSpeedRow* row = shutterSpeeds()[*code];
    return row && row->text ? row->text : "";
}

// Takes the f-number in hundredths. 280 gives "2.8", 800 gives "8.0" and 1100 gives "11", since
// whole numbers from 10 up drop the decimal.
std::string Zelvio_CameraStatus::apertureText(std::optional<int64_t> hundredths) {
    if (!hundredths) return {};
    const long v = long(*hundredths);
    // Must be tested before the arithmetic, which would turn 65535 into "655.35".
    if (v == 65535) return "AUTO";
    if (v == 0) return {};
    if (v % 100 == 0) return v > 999 ? format("%ld", v / 100) : format("%ld.0", v / 100);
    const long r = v % 100;
    // Hundredths stay two digits: 105 is 1.05, not 1.5.
    return r % 10 == 0 ? format("%ld.%ld", v / 100, r / 10) : format("%ld.%02ld", v / 100, r);
}

// Negative codes stand for the automatic settings listed. Zero and other negative values give an
// empty text.
std::string Zelvio_CameraStatus::sensitivityText(std::optional<int64_t> value) {
    if (!value) return {};
    switch (*value) {
        case -1: return "AUTO1";
        case -2: return "AUTO2";
        case -3: return "AUTO3";
        case -4: return "AUTO4";
        case -400: return "A400";
        case -800: return "A800";
        case -1600: return "A1600";
        case -3200: return "A3200";
        default: return *value >= 1 ? format("%ld", long(*value)) : std::string();
    }
}

// ---- The displays

void Zelvio_CameraStatus::showCameraStatus(const ZVCameraStatusValues& values) {
    kvui::assertMainThread("showCameraStatus");
    txtSS_->setStringValue(shutterSpeedText(values.shutterSpeed));
    txtF_->setStringValue(apertureText(values.aperture));
    txtISO_->setStringValue(sensitivityText(values.sensitivity));
    showCompensation(values.exposureBias);
    const kvui::Image blank = getWBImage(-1);
    if (!values.wbMode) {
        imgWB_->setImage(blank);
        return;
    }
    // For mode 0x8007 the icon is looked up by colour temperature instead of by mode. If the
    // temperature is missing, the key is -1 and the blank picture results.
    const int64_t key = *values.wbMode == 0x8007 ? values.wbColorTemp.value_or(-1) : *values.wbMode;
    const kvui::Image icon = getWBImage(key);
    imgWB_->setImage(icon.isNull() ? blank : icon);
}

// The value counts in thirtieths, so 30 is one whole step and 10 a third. 30 shows "1"; 20 shows
// the fraction 2/3 alone; -50 shows the minus picture, "1" and 2/3.
void Zelvio_CameraStatus::showCompensation(std::optional<int64_t> value) {
    kvui::TextField* const whole[] = {txtCompValI_};
    kvui::TextField* const fraction[] = {txtCompValN_, txtCompValSlash_, txtCompValD_};
    kvui::TextField* const alone[] = {txtCompValN0_, txtCompValSlash0_, txtCompValD0_};
    auto show = [](kvui::TextField* const* fields, size_t n, bool on) {
        for (size_t i = 0; i < n; ++i) fields[i]->setHidden(!on);
    };
    // The entries are 0 for no value, 1 for negative, 2 for zero and 3 for positive. An index
    // beyond the loaded pictures clears the sign.
    auto sign = [&](size_t entry) {
        imgSign_->setImage(entry < aryImageSign_.size() ? aryImageSign_[entry] : kvui::Image());
    };
    if (!value || *value == 0x7FFFFFFF) {
        sign(0);
        show(whole, 1, false);
        show(fraction, 3, false);
        show(alone, 3, false);
        return;
    }
    const int64_t v = *value;
    // The sign comes from v and not from the quotient: -20 / 30 is 0 and would lose the minus.
    sign(v < 0 ? 1 : v == 0 ? 2 : 3);
    // Division truncates toward zero, so the remainder has the sign of v: -50 gives q = -1 and r =
    // -20. The digits are therefore made positive below.
    const int64_t q = v / 30, r = v % 30;
    if (v == 0 || r == 0) {
        txtCompValI_->setStringValue(format("%ld", long(q < 0 ? -q : q)));
        show(whole, 1, true);
        show(fraction, 3, false);
        show(alone, 3, false);
        return;
    }
    // Thirds only: anything finer leaves the fields as they were.
    if (v % 10 != 0) return;
    const long thirds = long(r / 10 < 0 ? -(r / 10) : r / 10);
    if (q == 0) {
        show(whole, 1, false);
        txtCompValN0_->setStringValue(format("%ld", thirds));
        txtCompValD0_->setStringValue("3");
        show(alone, 3, true);
        show(fraction, 3, false);
        return;
    }
    txtCompValI_->setStringValue(format("%ld", long(q < 0 ? -q : q)));
    show(whole, 1, true);
    txtCompValN_->setStringValue(format("%ld", thirds));
    txtCompValD_->setStringValue("3");
    show(fraction, 3, true);
    show(alone, 3, false);
}

// Resets the name and the thumbnail; the value displays keep their last contents.
void Zelvio_CameraStatus::clearCameraStatus() {
    kvui::assertMainThread("clearCameraStatus");
    txtModelName_->setStringValue(kNoCamera);
    showThumbnail({});
}

void Zelvio_CameraStatus::updateBufferStatus() {
    kvui::assertMainThread("updateBufferStatus");
    int64_t shot = 0, capacity = 0;
    bool read = false;
    // The flag tells a capacity that was read from the zeros set above. Without a camera the bar
    // stays as it is.
    shared_->use([&](CKVCamera* c) {
        c->GetBufferCapacity(&shot, &capacity);
        read = true;
    });
    if (!read) return;
    // The range is set before the value, and just when the capacity has changed.
    if (progressBufferStatus_->maxValue() != double(capacity)) {
        progressBufferStatus_->setMinValue(0);
        progressBufferStatus_->setMaxValue(double(capacity));
    }
    progressBufferStatus_->setDoubleValue(double(shot));
}

void Zelvio_CameraStatus::showThumbnail(kvui::Image image) { imgCaptured_->setImage(std::move(image)); }

// Takes the window off the screen without closing it; the delegate is not told.
void Zelvio_CameraStatus::onHide() { window_->orderOut(); }

void Zelvio_CameraStatus::onExit() {
    // The position is saved while the window is still there, before the delegate is asked to close
    // it. Keep the delegate call last, so that nothing here is used after it.
    saveWindowPosition();
    if (delegate_) delegate_->closeZVCameraStatus(this);
}
