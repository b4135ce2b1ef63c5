#include "app/image_info.h"

#include "platform/imaging/imaging.h"

#include <QFile>

#include <algorithm>

namespace pictavo {

namespace {

// The size probe decodes small: a JPEG is then read at 1/8 by the decoder, and the full size still comes
// back with the thumbnail.
constexpr int kSizeProbeSide = 64;

} // namespace

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

int CountFrames(const QString& path) {
    return ImageFrameCount(ToPath(path));
}

ImageInfo ReadImageInfo(const QString& path) {
    ImageInfo info;
    info.frames = CountFrames(path);
    try {
        const TImagingBitmap probe = LoadThumbnail(ToPath(path), 0, kSizeProbeSide);
        info.width = probe.sourceWidth > 0 ? probe.sourceWidth : probe.width;
        info.height = probe.sourceHeight > 0 ? probe.sourceHeight : probe.height;
    } catch (const std::exception&) {
        // Still listed; the size column says it could not be read.
    }
    return info;
}

QString PagesText(int frames) {
    return QString::number(frames < 2 ? 1 : frames);
}

QString SizeText(const ImageInfo& info) {
    if (info.width <= 0 || info.height <= 0) return QString::fromUtf16(kUnreadableMark);
    return QStringLiteral("%1x%2").arg(info.width).arg(info.height);
}

QImage DecodeThumbnail(const QString& path, int frame, QSize box) {
    try {
        const TImagingBitmap bitmap = LoadThumbnail(ToPath(path), frame, std::max(box.width(), box.height()));
        if (bitmap.width <= 0 || bitmap.height <= 0) return {};
        QImage image(bitmap.rgba.data(), bitmap.width, bitmap.height, bitmap.width * 4, QImage::Format_RGBA8888);
        image = image.copy(); // own the pixels: the bitmap goes out of scope
        if (image.width() > box.width() || image.height() > box.height())
            image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace pictavo
