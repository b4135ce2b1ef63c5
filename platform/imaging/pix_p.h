// Private to the imaging layer: small tools over Leptonica rasters shared by the readers and the effects.
#pragma once

#include "platform/imaging/imaging.h"

#include <leptonica/allheaders.h>

#include <cstdint>

namespace pictavo::imaging {

// 32-bit Leptonica pixels are words 0xRRGGBBAA; this is the byte order of one in memory, for decoders that
// write straight into the raster.
inline constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Keeps Leptonica quiet on stderr; failures reach the user through our own messages.
void InitLeptonica();

inline TPixPtr Adopt(PIX* pix) {
    return TPixPtr(pix);
}

// Asks for huge pages for the untouched memory of a large buffer (its 2 MB-aligned middle), where the system
// offers them: tens of megabytes are then faulted in a few dozen times instead of thousands.
void AdviseHugePages(void* data, std::size_t size);

// Leptonica stores 8-bit (and smaller) samples in native 32-bit words; a row filled byte by byte from a
// decoder needs its words turned on little-endian machines, and back before bytes go to an encoder.
void SwapRowWords(std::uint32_t* row, int wordsPerLine);

// The forms the working raster takes: 1 bit, 8 bits (grey or with a colour map) or 32 bits RGB without alpha.
// Alpha is laid over white; 2, 4 and 16-bit pictures widen or narrow to 8 bits.
TPixPtr Normalize(TPixPtr pix);

// Turns a picture stored with Exif/TIFF orientation `code` (1..8) upright.
TPixPtr Orient(TPixPtr pix, int code);

// Copies: 32-bit RGB, 8-bit grey without colour map.
TPixPtr ToRgb(const PIX* pix);
TPixPtr ToGray(const PIX* pix);

// Makes the RGBA form of any working raster.
TImagingBitmap ToRgba(const PIX* pix);

// 8 bits with a colour map holding exactly the picture's colours when it has at most 256 of them, else null.
TPixPtr ExactColormap(const PIX* rgb);

} // namespace pictavo::imaging
