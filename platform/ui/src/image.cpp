// Pictures: decoding with a size cap, named pictures from the app tree and crops.
#include "kvui/image.h"

#include <QBuffer>
#include <QImage>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <mutex>

#include "kvplatform/bundle.h"
#include "kvplatform/log.h"

namespace kvui {

namespace {

std::string& pictureFolderOverride() {
    static std::string f;
    return f;
}

QImage toKitLayout(const QImage& in) {
    if (in.isNull()) return {};
    QImage::Format f = in.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
    return in.format() == f ? in : in.convertToFormat(f);
}

// Refuses a picture whose pixels would pass the cap before any pixel is allocated.
Image decode(QImageReader& reader, const std::string& what) {
    reader.setAutoTransform(false);
    QSize s = reader.size();
    if (!s.isValid() || s.isEmpty()) {
        if (!reader.canRead()) {
            kvp::systemLog("kvui", "picture %s: %s", what.c_str(), reader.errorString().toUtf8().constData());
            return {};
        }
    }
    if (s.isValid() && uint64_t(s.width()) * uint64_t(s.height()) * 4 > Image::kMaxDecodedBytes) {
        kvp::systemLog("kvui", "picture %s: %d x %d is larger than %zu bytes decoded; refused", what.c_str(),
                       s.width(), s.height(), Image::kMaxDecodedBytes);
        return {};
    }
    QImageReader::setAllocationLimit(int(Image::kMaxDecodedBytes >> 20));
    QImage img;
    if (!reader.read(&img)) {
        kvp::systemLog("kvui", "picture %s: %s", what.c_str(), reader.errorString().toUtf8().constData());
        return {};
    }
    return Image(img);
}

}  // namespace

Image::Image() = default;
Image::Image(int w, int h, bool alpha) {
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * 4 > kMaxDecodedBytes) return;
    rep_ = std::make_shared<QImage>(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (rep_->isNull()) {
        rep_.reset();
        return;
    }
    rep_->fill(0);
}
Image::Image(const QImage& image) {
    QImage k = toKitLayout(image);
    if (!k.isNull()) rep_ = std::make_shared<QImage>(std::move(k));
}
Image::~Image() = default;
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;

void Image::setPictureFolder(const std::string& folder) { pictureFolderOverride() = folder; }

Image Image::imageNamed(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
    std::string file = name;
    if (file.find('.') == std::string::npos) file += ".png";
    std::string folder = pictureFolderOverride();
    if (folder.empty()) {
        auto main = kvp::Bundle::mainBundle();
        if (!main) return {};
        folder = main->resourcesPath();
    }
    QString path = QString::fromStdString(folder + "/" + file);
    QImageReader reader(path);
    if (!QFileInfo::exists(path)) return {};
    return decode(reader, file);
}

Image Image::initWithContentsOfFile(const std::string& path) {
    QString p = QString::fromStdString(path);
    if (!QFileInfo(p).isFile()) return {};
    QImageReader reader(p);
    return decode(reader, path);
}

Image Image::initWithContentsOfURL(const std::string& url) {
    QUrl u(QString::fromStdString(url));
    if (u.isLocalFile()) return initWithContentsOfFile(u.toLocalFile().toStdString());
    if (u.scheme().isEmpty()) return initWithContentsOfFile(url);
    kvp::systemLog("kvui", "picture %s: only local files are read", url.c_str());
    return {};
}

Image Image::initWithData(const uint8_t* data, size_t size) {
    if (!data || size == 0 || size > size_t(INT32_MAX)) return {};
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, "data");
}

bool Image::isNull() const { return !rep_ || rep_->isNull(); }
Size Image::size() const { return isNull() ? Size{} : Size{double(rep_->width()), double(rep_->height())}; }
int Image::pixelsWide() const { return isNull() ? 0 : rep_->width(); }
int Image::pixelsHigh() const { return isNull() ? 0 : rep_->height(); }
int Image::bytesPerRow() const { return isNull() ? 0 : int(rep_->bytesPerLine()); }
bool Image::hasAlpha() const { return !isNull() && rep_->format() == QImage::Format_RGBA8888; }
const uint8_t* Image::bitmapData() const { return isNull() ? nullptr : rep_->constBits(); }

uint8_t* Image::mutableBitmapData() { return isNull() ? nullptr : mutableQImage().bits(); }

Image Image::cropped(const Rect& px) const {
    if (isNull()) return {};
    QRect r(int(std::floor(px.origin.x)), int(std::floor(px.origin.y)), int(std::lround(px.size.width)),
            int(std::lround(px.size.height)));
    r = r.intersected(rep_->rect());
    if (r.isEmpty()) return {};
    return Image(rep_->copy(r));
}

bool Image::writePNG(const std::string& path) const {
    return !isNull() && rep_->save(QString::fromStdString(path), "PNG");
}

const QImage& Image::qimage() const {
    static const QImage none;
    return rep_ ? *rep_ : none;
}

QImage& Image::mutableQImage() {
    if (!rep_) rep_ = std::make_shared<QImage>();
    // Copies share pixels until one of them is written.
    if (rep_.use_count() > 1) rep_ = std::make_shared<QImage>(rep_->copy());
    return *rep_;
}

}  // namespace kvui
