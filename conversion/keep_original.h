// Keeping a source page's own data: a JPEG's bytes, a PNG's data, a TIFF page's strips, imported as they are
// when no pixel effect asks for the picture to be decoded. Rotation and negative are drawn by the PDF.
#pragma once

#include "settings/page_image_settings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace pictavo {

class TMappedFile;

// The effect that needs the pixels ("flip", "equalize", "grayscale", "black/white", "deskew"), or nullopt
// when the page may keep its data.
std::optional<std::string> PixelEffectOf(const PageImageSettings& settings);

struct TKeptPicture {
    std::string imageFile;  // a complete file of the source's own format, or:
    std::shared_ptr<const TMappedFile> source; // the whole multi-page source, of which page `sourcePage`
    int sourcePage = 0;
    std::uint32_t sourceDirectory = 0; // where that page's directory is in a TIFF source
    int orientation = 1;    // the Exif or TIFF orientation still to apply when drawing (1..8)
    double dpiX = 0, dpiY = 0; // the file's resolution, 0 when it gives none
    int width = 0, height = 0; // its pixels as stored (before the orientation is applied)
    std::string refusal;    // why not kept ("format", "transparency", "damaged", "too large", "strips");
                            // empty when kept
    bool cmyk = false;      // inks rather than light: the PDF cannot draw its negative
};

// Page `pageIndex` of `file` as it is stored. A TIFF page is taken from the mapped file by the PDF library,
// its strips as they are, never decoded.
TKeptPicture KeepSourcePage(const std::filesystem::path& file, int pageIndex);

// A drawing that shows a stored picture upright: mirrored left-right first, then turned clockwise by
// `quarterTurns` quarter turns.
struct TOrientationDrawing {
    bool mirrored = false;
    int quarterTurns = 0;
};
TOrientationDrawing DrawingForOrientation(int orientation);

} // namespace pictavo
