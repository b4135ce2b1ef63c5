// Page sizing and image placement, the second half of converting one page: sizes the selected page of a
// TLectern and draws its selected image on it once, as the PageImageSettings say. Lengths are points with the
// origin at the page's lower-left corner; one image pixel counts as one point. Faults throw ConversionError.
#pragma once

#include "settings/page_image_settings.h"

#include <string>

namespace pictavo {

class TLectern;

// How the page gets its size: SetPageSize(paperName) when paperName is not empty ("A4", "A4 Landscape"),
// otherwise SetPageDimensions(width, height).
struct PageSizeCall {
    std::string paperName;
    double width = 0, height = 0;
    bool operator==(const PageSizeCall&) const = default;
};

// The one drawing call on the sized page.
struct DrawCall {
    enum class Operation { FitImage, DrawRotatedImage };
    Operation operation = Operation::FitImage;
    // FitImage: the box's left and top edges and its size. DrawRotatedImage: the image's lower-left corner,
    // about which it is turned, and its size before the turn.
    double x = 0, y = 0, width = 0, height = 0;
    double angle = 0;                       // DrawRotatedImage: degrees counter-clockwise
    int hAlign = 0, vAlign = 0, rotate = 0; // FitImage: as TLectern::FitImage takes them
    bool operator==(const DrawCall&) const = default;
};

// Throws ConversionError with the first problem Validate finds.
void RequireUsable(const PageImageSettings& settings);

// The page size for an image of imageWidth x imageHeight pixels. Throws ConversionError for unusable
// settings.
// An "Image Size" page measures each pixel as pointsPerPixelX x pointsPerPixelY points (1 x 1 unless the
// page follows the picture's resolution).
PageSizeCall PlanPageSize(const PageImageSettings& settings, int imageWidth, int imageHeight,
                          double pointsPerPixelX = 1, double pointsPerPixelY = 1);

// The drawing call for that image on a page of pageWidth x pageHeight points. Throws ConversionError for
// unusable settings.
DrawCall PlanDrawing(const PageImageSettings& settings, int imageWidth, int imageHeight, double pageWidth,
                     double pageHeight);

// The size in points at which an image of imageWidth x imageHeight pixels is drawn, along its own width and
// height (before any turn), on the page the settings give it. dpiX and dpiY: its resolution, which makes
// "Fit with aspect ratio" draw non-square pixels as such (0: square). Throws ConversionError for unusable
// settings.
struct PlacedSize {
    double width = 0, height = 0;
};
PlacedSize PlanPlacedSize(const PageImageSettings& settings, int imageWidth, int imageHeight,
                          double pointsPerPixelX = 1, double pointsPerPixelY = 1, double dpiX = 0, double dpiY = 0);

// The pixel size an image of imageWidth x imageHeight pixels drawn at `placed` keeps with at most maxDpi
// pixels per inch on each side: a side finer than that comes down to maxDpi (at least one pixel), a side at
// or below it stays.
struct PixelSize {
    int width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};
PixelSize ReducedPixelSize(int imageWidth, int imageHeight, PlacedSize placed, int maxDpi);

// Sizes the lectern's selected page and draws its selected image on it; adds no page. Throws ConversionError,
// before the page is touched, when the settings are unusable or no image is selected.
void PlaceImageOnPage(TLectern& lectern, const PageImageSettings& settings, double pointsPerPixelX = 1,
                      double pointsPerPixelY = 1);

} // namespace pictavo
