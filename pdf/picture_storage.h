// How a picture is stored in a PDF file: one decision for every way a decoded picture reaches one (the
// converter's pages, Auto Settings, the facade's own decoders).
#pragma once

#include "pdf/raster.h"

#include <string>
#include <string_view>

namespace pictavo {

// Jbig2 is lossless generic-region coding; SmallerBilevel codes a 1-bit picture both ways and keeps the
// smaller.
enum class TPictureStorage { Group4, Jpeg, Flate, Raw, Jbig2, SmallerBilevel };

// How 1-bit pages are coded.
enum class TBilevelCodec { Group4, Jbig2, Smaller };

// 1-bit grey: Group 4, JBIG2 or the smaller of the two as `bilevel` says, whatever the picture came from. 8-bit grey, RGB or CMYK on a page coded as JPEG
// (`jpegCoded`): JPEG at the page's quality, which the caller codes. Otherwise Flate when `compress` (with the
// PNG predictor where that comes out smaller), the samples as they are when not. A palette becomes /Indexed and a profile /ICCBased
// whatever the storage.
TPictureStorage ChoosePictureStorage(const TPDFPicture& picture, bool compress, bool jpegCoded,
                                     TBilevelCodec bilevel = TBilevelCodec::Group4);

// Whether the picture's fields agree: size, depth for its colour model, samples and palette present.
bool PictureWellFormed(const TPDFPicture& picture);

// An image XObject's data and entries for a picture stored one of the ways other than JPEG.
struct TStoredPicture {
    std::string data;
    std::string filter;      // "", "FlateDecode", "CCITTFaxDecode" or "JBIG2Decode" (no global segments)
    int predictorColors = 0; // Flate with /Predictor 15 over this many colours; 0: none
    bool ccitt = false;      // /DecodeParms << /K -1 /Columns W /Rows H >>: ink coded black
    std::string deviceSpace; // "DeviceGray", "DeviceRGB" or "DeviceCMYK": the colour space, or a palette's base
    bool indexed = false;
    int highIndex = 0;       // the palette's last entry
    std::string lookup;      // its entries, deviceSpace's components each
    int bitsPerComponent = 8;
};

// False when the picture is malformed or its coding fails.
bool StorePicture(const TPDFPicture& picture, TPictureStorage storage, TStoredPicture& out);

// Rows of `rowBytes` bytes as PNG predictor rows (/Predictor 15, `bytesPerPixel` bytes to the left
// neighbour): each row's filter byte, then its differences, the filter chosen row by row as the one giving
// the smallest differences.
void PredictPngRows(std::string_view samples, std::size_t rowBytes, std::size_t bytesPerPixel, std::size_t rows,
                    std::string& out);

// Alpha `alpha` (0 transparent .. 255 opaque) of sample `value` laid over white, as the imaging layer does.
inline std::uint8_t OverWhite(std::uint8_t value, std::uint8_t alpha) {
    const float fraction = static_cast<float>(alpha / 255.);
    return static_cast<std::uint8_t>((1.0 - fraction) * 255 + fraction * value);
}

} // namespace pictavo
