#include "app/page_preview.h"

#include "app/image_info.h"
#include "conversion/convert_page.h"
#include "platform/imaging/imaging.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace pictavo {

namespace {

QImage ToImage(const TImagingView& view) {
    const TImagingBitmap bitmap = view.ToBitmap();
    if (bitmap.width <= 0 || bitmap.height <= 0) return {};
    return QImage(bitmap.rgba.data(), bitmap.width, bitmap.height, bitmap.width * 4, QImage::Format_RGBA8888)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied); // a copy that owns its pixels
}

} // namespace

QImage RenderPagePreview(const QString& path, int frame, const PreviewLook& look, QSize box) {
    if (box.isEmpty()) return {};
    const PageImageSettings settings = look.autoSettings ? PageImageSettings{} : look.settings;
    TImagingView view;
    double dpiX = 0, dpiY = 0;
    try {
        view.IO.Params.FrameIndex = frame;
        view.IO.LoadImageFile(ToPath(path));
        dpiX = view.IO.Params.DpiX;
        dpiY = view.IO.Params.DpiY;
        ApplyPixelEffects(view, settings);
    } catch (const std::exception&) {
        return {};
    }
    const int width = view.Width(), height = view.Height();
    if (width <= 0 || height <= 0) return {};
    // The layout is planned on the full picture; the pixels drawn need be no finer than twice the box's.
    const int side = 2 * std::max(box.width(), box.height());
    if (std::max(width, height) > side) {
        const double f = double(side) / std::max(width, height);
        view.Proc.ResampleTo(std::max(1, int(std::ceil(width * f))), std::max(1, int(std::ceil(height * f))));
    }
    QImage picture = ToImage(view);
    if (picture.isNull()) return {};
    if (settings.CheckBoxNegative) picture.invertPixels(QImage::InvertRgb);

    PagePlacement placed;
    try {
        placed = PlanPlacement(settings, width, height, dpiX, dpiY);
    } catch (const std::exception&) {
        return picture.scaled(box.boundedTo(QSize(width, height)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (!(placed.pageWidth > 0 && placed.pageHeight > 0)) return {};

    // The page fitted into the box (a page smaller than the box is enlarged: the outline is what counts).
    const double scale = std::min(box.width() / placed.pageWidth, box.height() / placed.pageHeight);
    const QSize pageSize(std::max(1, static_cast<int>(std::lround(placed.pageWidth * scale))),
                         std::max(1, static_cast<int>(std::lround(placed.pageHeight * scale))));

    QImage page(pageSize, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRect(QPoint(0, 0), pageSize));
    // Picture pixels -> the unit square (y up) -> page points (y up) -> the preview's pixels (y down).
    const auto& m = placed.matrix;
    const QTransform toUnit(1.0 / picture.width(), 0, 0, -1.0 / picture.height(), 0, 1);
    const QTransform toPage(m[0], m[1], m[2], m[3], m[4], m[5]);
    const QTransform toScreen(scale, 0, 0, -scale, 0, placed.pageHeight * scale);
    painter.setTransform(toUnit * toPage * toScreen);
    painter.drawImage(QPointF(0, 0), picture);
    painter.end();
    return page;
}

} // namespace pictavo
