// Pictures: decoding with a size cap, named pictures drawn from their vector sources and crops.
#include "kvui/image.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSvgRenderer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "kvplatform/bundle.h"
#include "kvplatform/log.h"

namespace kvui {

// A picture's SVG source with its state's tones written in, and its renderings by pixel size.
struct Image::Vector {
    // Empty when the picture is made of layers.
    QByteArray svg;
    // The natural size. render divides by it to get the scale of the layers, so it must not be
    // empty; vectorPicture checks that for a source, and overlaid takes it from a picture that
    // isn't null.
    QSize points;
    double opacity = 1.0;  // of the whole picture, after drawing (the disabled state)
    // A picture of others instead of a source: each drawn at the rendering's scale into its
    // rectangle (points).
    std::vector<std::pair<Image, QRectF>> layers;
    // Copies of an Image share one Vector and may be drawn from several threads, while render()
    // changes the cache although it is const.
    mutable std::mutex m;
    mutable std::vector<std::pair<QSize, QImage>> renderings;  // the latest few, newest last

    QImage render(QSize pixels) const;
};

// Returns a kept rendering of exactly this size, or draws one and keeps it. The result is null for
// an empty size, one above the cap at four bytes a pixel, or when no application is running.
QImage Image::Vector::render(QSize pixels) const {
    if (pixels.isEmpty() || uint64_t(pixels.width()) * uint64_t(pixels.height()) * 4 > kMaxDecodedBytes)
        return {};
    // Held while drawing too, so two threads that want the same size draw it once. Layers lock
    // their own Vector inside; they are pictures made before this one, so the locks cannot form a
    // circle.
    std::lock_guard<std::mutex> g(m);
    for (auto& [size, img] : renderings)
        if (size == pixels) return img;
    // The text of a source needs the fonts of a running application.
    if (!QGuiApplication::instance()) return {};
    if (!layers.empty()) {
        // Points to pixels: 40 x 20 points rendered at 80 x 40 pixels give a scale of 2, and a
        // layer at (10, 5) sized 16 x 16 lands at (20, 10) sized 32 x 32.
        const double sx = double(pixels.width()) / points.width(), sy = double(pixels.height()) / points.height();
        QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            // The block ends the painter before the image is stored and shared.
            QPainter p(&img);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            for (const auto& [layer, r] : layers) {
                // A layer with a vector source is drawn afresh at this scale and stays sharp; a
                // bitmap comes back as it is and is stretched by drawImage.
                QImage one = layer.representation(sx, sy);
                if (one.isNull()) continue;
                // representation may have marked the image with the scale as its pixel ratio. The
                // target rectangle already contains that scale.
                one.setDevicePixelRatio(1);
                p.drawImage(QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy), one);
            }
        }
        // Keeps four sizes. The one drawn first goes, even if it was used a moment ago, because a
        // hit doesn't move an entry.
        if (renderings.size() >= 4) renderings.erase(renderings.begin());
        renderings.emplace_back(pixels, img);
        return img;
    }
    QSvgRenderer renderer(svg);
    QImage img(pixels, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        if (opacity < 1.0) {
            // The whole picture fades at once, not each shape over the ones below it.
            QImage full(pixels, QImage::Format_ARGB32_Premultiplied);
            full.fill(Qt::transparent);
            QPainter q(&full);
            q.setRenderHint(QPainter::Antialiasing);
            renderer.render(&q, QRectF(0, 0, pixels.width(), pixels.height()));
            // The inner painter must finish before its image is used as a source.
            q.end();
            p.setOpacity(opacity);
            p.drawImage(0, 0, full);
        } else {
            renderer.render(&p, QRectF(0, 0, pixels.width(), pixels.height()));
        }
    }
    if (renderings.size() >= 4) renderings.erase(renderings.begin());
    renderings.emplace_back(pixels, img);
    return img;
}

namespace {

// Read and written under the lock of named(): setPictureFolder takes it, and the callers of
// pictureFolder() hold it.
std::string& pictureFolderOverride() {
    static std::string f;
    return f;
}

// The panel's palette as a stem's source writes it (its normal state), and what each other state
// makes of it: the pointer over it brightens, pressed or on fills the plate with the accent,
// disabled fades the whole picture. "P" is the camera-status window's name for pressed.
constexpr const char* kInk = "#c4c4c4";
constexpr const char* kPlate = "#363636";
constexpr const char* kAccent = "#2f8ceb";

struct StateTones {
    const char* state;
    std::map<std::string, std::string> tones;
    double opacity;
};

// Null for a state without a row in the table, which tells sourceOf that the name's ending is no
// state. The pointer stays valid, as the table is static.
const StateTones* tonesOf(const std::string& state) {
    static const StateTones all[] = {
        {"N", {}, 1.0},
        {"H", {{kInk, "#ffffff"}, {kPlate, "#474747"}, {kAccent, "#5aa8f5"}}, 1.0},
        {"S", {{kInk, "#ffffff"}, {kPlate, kAccent}, {kAccent, "#ffffff"}}, 1.0},
        {"D", {}, 0.35},
    };
    const std::string s = state == "P" ? std::string("S") : state;
    for (auto& t : all)
        if (s == t.state) return &t;
    return nullptr;
}

// Every "#rrggbb" of the source that the state changes, in one pass (so that a plate that turns
// accent is not turned again by the accent's own change).
QByteArray withTones(const QByteArray& svg, const StateTones& t) {
    if (t.tones.empty()) return svg;
    QByteArray out;
    out.reserve(svg.size());
    for (qsizetype i = 0; i < svg.size(); ++i) {
        // The "#" and its six digits must fit in what is left of the source.
        if (svg[i] == '#' && i + 7 <= svg.size()) {
            // The table's keys are lower case, so "#2F8CEB" in a source matches as well.
            auto it = t.tones.find(svg.mid(i, 7).toLower().toStdString());
            if (it != t.tones.end()) {
                out.append(it->second.c_str());
                // Six here and one from the loop skip the seven characters replaced. For "S" the
                // plate "#363636" becomes "#2f8ceb", and as only the input is scanned, that isn't
                // changed on to "#ffffff".
                i += 6;
                continue;
            }
        }
        out.append(svg[i]);
    }
    return out;
}

// The states a stem's root lists (data-states="N H S D"); none for a picture of its own.
std::vector<std::string> statesOf(const QByteArray& svg) {
    // [^>]* keeps the search within the svg tag itself, so the attribute on another element
    // doesn't count.
    static const QRegularExpression re(QStringLiteral("<svg\\b[^>]*\\bdata-states=\"([^\"]*)\""));
    auto m = re.match(QString::fromUtf8(svg));
    std::vector<std::string> out;
    if (!m.hasMatch()) return out;
    for (const QString& st : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(st.toStdString());
    return out;
}

// The kelvin source's number, written into the element with id="kelvin".
QByteArray withKelvin(const QByteArray& svg, const std::string& kelvin) {
    // In <text id="kelvin">5500</text> open is the end of the start tag and close the next "<", so
    // just the 5500 between them is replaced. Without the id or either bracket the result is
    // empty, and the name counts as having no source.
    qsizetype at = svg.indexOf("id=\"kelvin\"");
    if (at < 0) return {};
    qsizetype open = svg.indexOf('>', at), close = open < 0 ? -1 : svg.indexOf('<', open);
    if (close < 0) return {};
    QByteArray out = svg;
    out.replace(open + 1, close - open - 1, QByteArray::fromStdString(kelvin));
    return out;
}

constexpr const char* kKelvinSource = "WB_KELVIN";
constexpr const char* kKelvinPrefix = "WB_";

// One to five digits without a leading zero: "5500" passes, "0550" and "100000" don't. The number
// therefore needs no escaping when it is written into the SVG.
bool isKelvin(const std::string& digits) {
    return !digits.empty() && digits.size() <= 5 && digits[0] != '0' &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A file that is missing, can't be opened or is larger than the cap gives an empty array, so
// callers treat these alike. The size is checked before anything is read.
QByteArray readSource(const std::string& folder, const std::string& base) {
    QFile f(QString::fromStdString(folder + "/" + base + ".svg"));
    if (!f.open(QIODevice::ReadOnly) || f.size() > qint64(Image::kMaxDecodedBytes)) return {};
    return f.readAll();
}

// The folder's pictures by name, shared by every caller, and the names already reported missing.
struct NamedPictures {
    // Guards the members below and the folder override.
    std::mutex m;
    // The folder that both collections were filled from; imageNamed empties them when it changes.
    std::string folder;
    std::map<std::string, Image> found;
    std::set<std::string> missing;
};

NamedPictures& named() {
    static NamedPictures n;
    return n;
}

// Brings pixels into one of two layouts, both four bytes a pixel in R, G, B order with the alpha
// not multiplied in. hasAlpha() relies on there being just these two. An image already in the
// right layout is shared, not converted.
QImage toKitLayout(const QImage& in) {
    if (in.isNull()) return {};
    QImage::Format f = in.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
    return in.format() == f ? in : in.convertToFormat(f);
}

// Refuses a picture whose pixels would pass the cap before any pixel is allocated.
Image decode(QImageReader& reader, const std::string& what) {
    // Pixels come out as stored; an orientation noted in the file's metadata is not applied.
    reader.setAutoTransform(false);
    QSize s = reader.size();
    // Some formats can't tell their size ahead. Such a picture goes on if the reader can read it,
    // and the allocation limit below takes the place of the size check.
    if (!s.isValid() || s.isEmpty()) {
        if (!reader.canRead()) {
            kvp::systemLog("kvui", "picture %s: %s", what.c_str(), reader.errorString().toUtf8().constData());
            return {};
        }
    }
    // Multiplied in 64 bits, since the product of two large sides would overflow an int.
    if (s.isValid() && uint64_t(s.width()) * uint64_t(s.height()) * 4 > Image::kMaxDecodedBytes) {
        kvp::systemLog("kvui", "picture %s: %d x %d is larger than %zu bytes decoded; refused", what.c_str(),
                       s.width(), s.height(), Image::kMaxDecodedBytes);
        return {};
    }
    // Qt counts this limit in megabytes, hence the shift by 20. It is a setting of the whole
    // process, not of this reader.
    QImageReader::setAllocationLimit(int(Image::kMaxDecodedBytes >> 20));
    QImage img;
    if (!reader.read(&img)) {
        kvp::systemLog("kvui", "picture %s: %s", what.c_str(), reader.errorString().toUtf8().constData());
        return {};
    }
    return Image(img);
}

// The pixel size a picture of pixels is decoded at to fit within fit (never above its own),
// and within the cap: the JPEG decoder reaches a half, quarter or eighth without holding the
// whole picture and scales the rest, so the target lies at or below the largest of those that
// fits. Empty when even the eighth passes the cap.
QSize scaledDecodeSize(QSize pixels, Size fit) {
    // 4000 x 3000 to fit 1000 x 1000 gives k = min(1, 0.25, 0.333) = 0.25 and so 1000 x 750,
    // provided the full size is within the cap.
    const double w = pixels.width(), h = pixels.height();
    double k = 1.0;
    // A fit with a side below 1 asks for no particular size; then only the cap counts.
    if (fit.width >= 1 && fit.height >= 1) k = std::min({1.0, fit.width / w, fit.height / h});
    int part = 1;
    // Tries 1, 2, 4 and 8; reaching 16 means that even an eighth is too large.
    while (part <= 8 && uint64_t(std::ceil(w / part)) * uint64_t(std::ceil(h / part)) * 4 > Image::kMaxDecodedBytes)
        part *= 2;
    if (part > 8) return {};
    k = std::min(k, 1.0 / part);
    // Rounding down keeps the result within both limits, and the minimum of 1 saves the thin side:
    // 4000 x 2 to fit 100 x 100 becomes 100 x 1, not 100 x 0.
    return {std::max(1, int(std::floor(w * k))), std::max(1, int(std::floor(h * k)))};
}

}  // namespace

Image::Image() = default;
Image::Image(int w, int h, bool alpha) {
    // A side of zero or less, or a size above the cap, leaves the picture null; callers find out
    // through isNull().
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * 4 > kMaxDecodedBytes) return;
    rep_ = std::make_shared<QImage>(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (rep_->isNull()) {
        rep_.reset();
        return;
    }
    // QImage doesn't clear the memory it allocates.
    rep_->fill(0);
}
Image::Image(const QImage& image) {
    QImage k = toKitLayout(image);
    if (!k.isNull()) rep_ = std::make_shared<QImage>(std::move(k));
}
Image::~Image() = default;
// Copying is cheap: the copy shares the pixels and the vector source until mutableQImage()
// separates it.
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;

// Takes effect at the next imageNamed call, which sees another folder and drops the pictures it
// had kept. Pictures already handed out stay as they are.
void Image::setPictureFolder(const std::string& folder) {
    NamedPictures& n = named();
    std::lock_guard<std::mutex> g(n.m);
    pictureFolderOverride() = folder;
}

namespace {

// The caller holds the lock of named(). Without an override or a main bundle the result is empty,
// and imageNamed then returns null.
std::string pictureFolder() {
    if (!pictureFolderOverride().empty()) return pictureFolderOverride();
    auto main = kvp::Bundle::mainBundle();
    return main ? main->resourcesPath() : std::string();
}

// The source of a name and the svg it draws: its own, a stem's state, or the kelvin source's.
QByteArray sourceOf(const std::string& folder, const std::string& base, double* opacity) {
    *opacity = 1.0;
    QByteArray svg = readSource(folder, base);
    // A stem that lists states is no picture by itself: its bare name gives nothing, and a state
    // has to be added to it.
    if (!svg.isEmpty()) return statesOf(svg).empty() ? svg : QByteArray();
    // "play_H" splits at its last underscore or space into the stem "play" and the state "H". A
    // separator in first place is no split, as the stem would be empty.
    size_t cut = base.find_last_of("_ ");
    if (cut != std::string::npos && cut > 0) {
        std::string stem = base.substr(0, cut), state = base.substr(cut + 1);
        QByteArray stemSvg = readSource(folder, stem);
        std::vector<std::string> states = statesOf(stemSvg);
        const StateTones* t = tonesOf(state);
        // The state must be in the tone table and also listed by this stem, so a stem without "D"
        // has no disabled picture.
        if (t && std::find(states.begin(), states.end(), state) != states.end()) {
            *opacity = t->opacity;
            return withTones(stemSvg, *t);
        }
    }
    // Reached when no file and no state fits: "WB_5600" draws the kelvin source with 5600 written
    // in.
    std::string prefix = kKelvinPrefix;
    if (base.compare(0, prefix.size(), prefix) == 0 && isKelvin(base.substr(prefix.size())))
        return withKelvin(readSource(folder, kKelvinSource), base.substr(prefix.size()));
    return {};
}

Image vectorPicture(QByteArray svg, double opacity, const std::string& name) {
    auto v = std::make_shared<Image::Vector>();
    v->svg = std::move(svg);
    v->opacity = opacity;
    // Reading an SVG's size takes a running application, as its text needs fonts. Without one the
    // size stays empty and the picture is null.
    if (QGuiApplication::instance()) v->points = QSvgRenderer(v->svg).defaultSize();
    if (v->points.isEmpty()) {
        kvp::systemLog("kvui", "picture %s: its source draws nothing", name.c_str());
        return {};
    }
    return Image::fromVector(std::move(v));
}

}  // namespace

// Keeps both pictures as layers and doesn't flatten them, so vector ones stay sharp at larger
// scales. The rectangle is in the base's points. A null base gives null, and a null overlay gives
// the base unchanged.
Image Image::overlaid(const Image& base, const Image& over, const Rect& rect) {
    if (base.isNull()) return {};
    if (over.isNull()) return base;
    auto v = std::make_shared<Image::Vector>();
    const Size s = base.size();
    v->points = QSize(int(std::lround(s.width)), int(std::lround(s.height)));
    v->layers.emplace_back(base, QRectF(0, 0, s.width, s.height));
    v->layers.emplace_back(over, QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height));
    return fromVector(std::move(v));
}

Image Image::fromVector(std::shared_ptr<const Vector> v) {
    // Rendered once at one pixel per point, so that size(), bitmapData() and the other bitmap
    // methods work for a vector picture too.
    QImage one = v->render(v->points);
    if (one.isNull()) return {};
    Image img(one);
    img.vector_ = std::move(v);
    return img;
}

// Of a stem's states, only the disabled one fades the picture.
bool Image::isDisabledLook() const { return vector_ && vector_->opacity < 1.0; }

Image Image::imageNamed(const std::string& name) {
    // A name means a file directly in the folder, so one with a slash, or one that names a
    // directory, is refused.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
    NamedPictures& n = named();
    // Held through loading as well: a second thread asking for the same name waits and then finds
    // it kept.
    std::lock_guard<std::mutex> g(n.m);
    std::string folder = pictureFolder();
    if (folder.empty()) return {};
    if (folder != n.folder) {
        n.folder = folder;
        n.found.clear();
        n.missing.clear();
    }
    auto hit = n.found.find(name);
    if (hit != n.found.end()) return hit->second;
    // A name that failed is neither tried nor logged again until the folder changes.
    if (n.missing.count(name)) return {};

    size_t dot = name.find_last_of('.');
    // The ending is dropped for the vector lookup, so "play_H.png" finds the SVG stem "play"
    // before any bitmap. A dot in first place is part of the name.
    std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    double opacity = 1.0;
    Image img;
    QByteArray svg = sourceOf(folder, base, &opacity);
    if (!svg.isEmpty()) {
        img = vectorPicture(std::move(svg), opacity, name);
    } else {
        // Bitmaps need their full file name; only a name without a dot gets ".png" added.
        std::string file = name.find('.') == std::string::npos ? name + ".png" : name;
        QString path = QString::fromStdString(folder + "/" + file);
        if (QFileInfo(path).isFile()) {
            QImageReader reader(path);
            img = decode(reader, file);
        }
    }
    if (img.isNull()) {
        kvp::systemLog("kvui", "picture %s: no source in %s", name.c_str(), folder.c_str());
        n.missing.insert(name);
        return {};
    }
    n.found.emplace(name, img);
    return img;
}

// Lists each SVG of the folder with names that imageNamed would look up in it.
std::vector<Image::Source> Image::pictureSources() {
    std::vector<Source> out;
    std::string folder;
    {
        // The lock covers only the choice of folder; the directory and the sources are read
        // without it.
        std::lock_guard<std::mutex> g(named().m);
        folder = pictureFolder();
    }
    if (folder.empty()) return out;
    QStringList files =
        QDir(QString::fromStdString(folder)).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        // Cuts off ".svg".
        std::string base = f.chopped(4).toStdString();
        Source s{f.toStdString(), {}};
        if (base == kKelvinSource) {
            // The kelvin source takes any number isKelvin() accepts, so samples of four and five
            // digits represent it.
            for (const char* k : {"2500", "5500", "10000"}) s.names.push_back(std::string(kKelvinPrefix) + k);
        } else {
            std::vector<std::string> states = statesOf(readSource(folder, base));
            // A plain picture goes by its own name; a stem appears only with its states, as in
            // "play_N" and "play_H".
            if (states.empty()) s.names.push_back(base);
            for (auto& st : states) s.names.push_back(base + "_" + st);
        }
        out.push_back(std::move(s));
    }
    return out;
}

Image Image::initWithContentsOfFile(const std::string& path) {
    QString p = QString::fromStdString(path);
    // A path that is no file gives null without a log line; failures to read are logged by decode.
    if (!QFileInfo(p).isFile()) return {};
    QImageReader reader(p);
    return decode(reader, path);
}

Image Image::initWithContentsOfURL(const std::string& url) {
    QUrl u(QString::fromStdString(url));
    if (u.isLocalFile()) return initWithContentsOfFile(u.toLocalFile().toStdString());
    // No scheme means a plain path. Other schemes are logged and give null.
    if (u.scheme().isEmpty()) return initWithContentsOfFile(url);
    kvp::systemLog("kvui", "picture %s: only local files are read", url.c_str());
    return {};
}

Image Image::initWithData(const uint8_t* data, size_t size) {
    // Sizes above INT32_MAX are refused along with null and empty data.
    if (!data || size == 0 || size > size_t(INT32_MAX)) return {};
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, "data");
}

Image Image::initWithData(const uint8_t* data, size_t size, Size fitPixels) {
    if (!data || size == 0 || size > size_t(INT32_MAX)) return {};
    // Wraps the caller's bytes without copying them. They need to last only until this call
    // returns, since the decoded picture has its own pixels.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize s = reader.size();
    // The target can't be worked out without a size, so the picture is decoded in full under
    // decode's limits and fitPixels is not applied.
    if (!s.isValid() || s.isEmpty()) return decode(reader, "data");
    const QSize target = scaledDecodeSize(s, fitPixels);
    if (target.isEmpty()) {
        kvp::systemLog("kvui", "picture data: %d x %d passes %zu bytes decoded even at an eighth; refused", s.width(),
                       s.height(), kMaxDecodedBytes);
        return {};
    }
    // Set before reading, so that the decoder itself can work at the smaller size.
    if (target != s) reader.setScaledSize(target);
    QImageReader::setAllocationLimit(int(kMaxDecodedBytes >> 20));
    QImage img;
    if (!reader.read(&img)) {
        kvp::systemLog("kvui", "picture data: %s", reader.errorString().toUtf8().constData());
        return {};
    }
    // Measures what was really decoded; the checks above relied on the size announced beforehand.
    if (uint64_t(img.width()) * uint64_t(img.height()) * 4 > kMaxDecodedBytes) return {};
    return Image(img);
}

bool Image::isNull() const { return !rep_ || rep_->isNull(); }
// Counts bitmap pixels, which for a vector picture equal its points, as fromVector renders it one
// to one.
Size Image::size() const { return isNull() ? Size{} : Size{double(rep_->width()), double(rep_->height())}; }
int Image::pixelsWide() const { return isNull() ? 0 : rep_->width(); }
int Image::pixelsHigh() const { return isNull() ? 0 : rep_->height(); }
int Image::bytesPerRow() const { return isNull() ? 0 : int(rep_->bytesPerLine()); }
bool Image::hasAlpha() const { return !isNull() && rep_->format() == QImage::Format_RGBA8888; }
const uint8_t* Image::bitmapData() const { return isNull() ? nullptr : rep_->constBits(); }

uint8_t* Image::mutableBitmapData() { return isNull() ? nullptr : mutableQImage().bits(); }

// A bitmap is returned as it is, whatever the scale. A vector of 20 x 20 points at 1.5 is rendered
// at 30 x 30 pixels and marked with that ratio, so it still covers 20 x 20 points when drawn. With
// unequal scales no single ratio fits, and none is set.
QImage Image::representation(double scaleX, double scaleY) const {
    if (isNull()) return {};
    if (!vector_) return *rep_;
    QSize px(std::max(1, int(std::lround(vector_->points.width() * scaleX))),
             std::max(1, int(std::lround(vector_->points.height() * scaleY))));
    QImage img = vector_->render(px);
    if (!img.isNull() && scaleX == scaleY && scaleX > 0) img.setDevicePixelRatio(scaleX);
    return img;
}

Image Image::cropped(const Rect& px) const {
    if (isNull()) return {};
    // The origin is rounded down and the size to the nearest: x 10.7 with width 20.4 takes 20
    // columns from 10 on.
    QRect r(int(std::floor(px.origin.x)), int(std::floor(px.origin.y)), int(std::lround(px.size.width)),
            int(std::lround(px.size.height)));
    // Parts outside the picture are cut away, and a rectangle wholly outside gives null. The crop
    // is a plain bitmap even when taken from a vector picture.
    r = r.intersected(rep_->rect());
    if (r.isEmpty()) return {};
    return Image(rep_->copy(r));
}

bool Image::writePNG(const std::string& path) const {
    return !isNull() && rep_->save(QString::fromStdString(path), "PNG");
}

const QImage& Image::qimage() const {
    // Gives callers a reference to a null image when there are no pixels.
    static const QImage none;
    return rep_ ? *rep_ : none;
}

QImage& Image::mutableQImage() {
    // The source is dropped, since it would no longer match pixels that are written to; from here
    // on the picture scales as a bitmap.
    vector_.reset();
    if (!rep_) rep_ = std::make_shared<QImage>();
    // Copies share pixels until one of them is written.
    if (rep_.use_count() > 1) rep_ = std::make_shared<QImage>(rep_->copy());
    return *rep_;
}

}  // namespace kvui
