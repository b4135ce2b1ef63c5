#include "conversion/page_layout.h"

#include "conversion/conversion_error.h"
#include "pdf/lectern.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pictavo {

namespace {

// Usable settings are checked first, so a text here is always a number.
double Points(std::string_view text) {
    return ReadInteger(text).value_or(0);
}

// DrawRotatedImage's angle for each clockwise turn of the dialog.
constexpr std::array<double, 4> kAngles = {0, 270, 180, 90};
// FitImage's rotate code for each clockwise turn: none, a quarter clockwise, a half, a quarter
// counter-clockwise.
constexpr std::array<int, 4> kFitRotations = {0, 2, 3, 1};

// The call that turns the image by `turn` quarters clockwise and lays it exactly over the w x h box with
// lower-left corner (l, b). For quarter turns the image is drawn h wide and w high so that the turn brings it
// to w x h.
DrawCall CoverBox(int turn, double l, double b, double w, double h) {
    const bool quarter = turn == 1 || turn == 3;
    // The corner of the box where the image's own lower-left corner lands after the turn.
    return {.operation = DrawCall::Operation::DrawRotatedImage,
            .x = turn == 0 || turn == 1 ? l : l + w,
            .y = turn == 0 || turn == 3 ? b : b + h,
            .width = quarter ? h : w,
            .height = quarter ? w : h,
            .angle = kAngles[turn]};
}

} // namespace

void RequireUsable(const PageImageSettings& settings) {
    if (const std::vector<std::string> problems = Validate(settings); !problems.empty())
        throw ConversionError(problems.front());
}

PageSizeCall PlanPageSize(const PageImageSettings& settings, int imageWidth, int imageHeight,
                          double pointsPerPixelX, double pointsPerPixelY) {
    RequireUsable(settings);
    PageSizeCall call;
    if (settings.ComboBox1 == kPageSizeImage) {
        // The page turns with the image.
        const bool quarter = settings.ComboBox5 == 1 || settings.ComboBox5 == 3;
        const double width = imageWidth * pointsPerPixelX, height = imageHeight * pointsPerPixelY;
        call.width = quarter ? height : width;
        call.height = quarter ? width : height;
    } else if (settings.ComboBox1 == kPageSizeCustom) {
        call.width = Points(settings.EditPageWidth);
        call.height = Points(settings.EditPageHeight);
    } else {
        call.paperName = kPageSizeItems[settings.ComboBox1];
        if (settings.ComboBox3 != 0) call.paperName += " Landscape";
    }
    return call;
}

DrawCall PlanDrawing(const PageImageSettings& settings, int imageWidth, int imageHeight, double pageWidth,
                     double pageHeight) {
    RequireUsable(settings);
    const int turn = settings.ComboBox5;
    const int hAlign = AnchorColumn(settings.SpeedButtonDown), vAlign = AnchorRow(settings.SpeedButtonDown);
    switch (settings.ComboBox4) {
    case kImageSizeFit:
        // The box is the whole page; the facade keeps the proportions and aligns by the anchor.
        return {.operation = DrawCall::Operation::FitImage,
                .x = 0,
                .y = pageHeight,
                .width = pageWidth,
                .height = pageHeight,
                .hAlign = hAlign,
                .vAlign = vAlign,
                .rotate = kFitRotations[turn]};
    case kImageSizeStretch:
        return CoverBox(turn, 0, 0, pageWidth, pageHeight); // the anchor does not matter
    default:
        break;
    }
    // The box is what the page shows: a picture turned a quarter keeps its own proportions, so its box is
    // H x W. A box larger than the page is scaled down to fit it, keeping its proportions: a circle stays
    // round.
    const bool quarter = turn == 1 || turn == 3;
    double w = settings.ComboBox4 == kImageSizeCustom ? Points(settings.EditImageWidth) : quarter ? imageHeight : imageWidth;
    double h = settings.ComboBox4 == kImageSizeCustom ? Points(settings.EditImageHeight) : quarter ? imageWidth : imageHeight;
    if (w > 0 && h > 0 && (w > pageWidth || h > pageHeight)) {
        const double t = std::min(pageWidth / w, pageHeight / h);
        w = std::min(w * t, pageWidth);
        h = std::min(h * t, pageHeight);
    } else {
        if (w > pageWidth) w = pageWidth;
        if (h > pageHeight) h = pageHeight;
    }
    const double lefts[] = {0, pageWidth / 2 - w / 2, pageWidth - w};
    const double bottoms[] = {pageHeight - h, pageHeight / 2 - h / 2, 0};
    return CoverBox(turn, lefts[hAlign], bottoms[vAlign], w, h);
}

PlacedSize PlanPlacedSize(const PageImageSettings& settings, int imageWidth, int imageHeight,
                          double pointsPerPixelX, double pointsPerPixelY, double dpiX, double dpiY) {
    const PageSizeCall size = PlanPageSize(settings, imageWidth, imageHeight, pointsPerPixelX, pointsPerPixelY);
    double pageWidth = size.width, pageHeight = size.height;
    if (!size.paperName.empty()) {
        const auto paper = PaperDimensions(std::u16string(size.paperName.begin(), size.paperName.end()));
        if (!paper) throw ConversionError("Page size \"" + size.paperName + "\" is not known to the PDF library");
        pageWidth = (*paper)[0];
        pageHeight = (*paper)[1];
    }
    const DrawCall draw = PlanDrawing(settings, imageWidth, imageHeight, pageWidth, pageHeight);
    if (draw.operation == DrawCall::Operation::DrawRotatedImage) return {draw.width, draw.height};
    // As the facade's FitImage scales: uniformly into the box, non-square pixels widened or narrowed first.
    double iw = imageWidth, ih = imageHeight;
    const long hr = std::lround(dpiX), vr = std::lround(dpiY);
    if (hr > 0 && vr > 0 && hr != vr) iw = std::max(1.0, std::nearbyint(static_cast<double>(imageWidth) * vr / hr));
    const bool quarter = draw.rotate == 1 || draw.rotate == 2;
    const double a = quarter ? ih : iw, b = quarter ? iw : ih;
    const double t = std::min(draw.width / a, draw.height / b);
    return {iw * t, ih * t};
}

PixelSize ReducedPixelSize(int imageWidth, int imageHeight, PlacedSize placed, int maxDpi) {
    const auto side = [maxDpi](int pixels, double points) {
        if (points <= 0 || pixels <= 0) return pixels;
        const double inches = points / 72;
        if (pixels / inches <= maxDpi) return pixels;
        // A hair under maxDpi rather than over it.
        return std::max(1, static_cast<int>(std::floor(inches * maxDpi + 1e-6)));
    };
    return {side(imageWidth, placed.width), side(imageHeight, placed.height)};
}

void PlaceImageOnPage(TLectern& lectern, const PageImageSettings& settings, double pointsPerPixelX,
                      double pointsPerPixelY) {
    RequireUsable(settings);
    const int imageWidth = lectern.ImageWidth(), imageHeight = lectern.ImageHeight();
    // Without an image the page would come out empty, or show whatever image was selected before.
    if (imageWidth <= 0 || imageHeight <= 0)
        throw ConversionError("There is no image to place on the page: the picture was not imported");

    const PageSizeCall size = PlanPageSize(settings, imageWidth, imageHeight, pointsPerPixelX, pointsPerPixelY);
    if (size.paperName.empty()) {
        lectern.SetPageDimensions(size.width, size.height);
    } else if (!lectern.SetPageSize(std::u16string(size.paperName.begin(), size.paperName.end()))) {
        // A name the facade does not know would leave the page at its old size.
        throw ConversionError("Page size \"" + size.paperName + "\" is not known to the PDF library");
    }

    const DrawCall draw =
        PlanDrawing(settings, imageWidth, imageHeight, lectern.PageWidth(), lectern.PageHeight());
    if (draw.operation == DrawCall::Operation::FitImage)
        lectern.FitImage(draw.x, draw.y, draw.width, draw.height, draw.hAlign, draw.vAlign, draw.rotate);
    else
        lectern.DrawRotatedImage(draw.x, draw.y, draw.width, draw.height, draw.angle);
}

} // namespace pictavo
