// Reading PNG files into what an image stream needs: the zlib data of the samples, kept when a PDF
// viewer can undo the PNG row filters itself, decoded and split from the alpha samples otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pictavo {

class TPNGReader {
public:
    // Reads the chunks. False when the signature does not match or the first chunk is not IHDR.
    bool Read(std::string_view file);
    // Prepares imageData (and alphaData). Call only when Ready(). False when the data is damaged.
    bool DecodePng();
    // Width, height and IDAT data present, compression and filter method 0; also a bit depth the colour
    // type allows, interlace method 0 or 1, and a palette for colour type 3.
    bool Ready() const;
    // Whether the file is whole and its image data decodes: every chunk's CRC right, IEND reached, and the
    // IDAT data inflating to exactly the rows of the picture, each with a known filter type. The rows are
    // counted as they come, never held. Call only when Ready().
    bool DataSound() const;
    // More pixels than kMaxImagePixels, or a side past it.
    bool TooLarge() const;

    std::uint32_t width = 0, height = 0;
    std::uint8_t bitDepth = 0, colorType = 0, compressionMethod = 0, filterMethod = 0, interlaceMethod = 0;
    std::string palette;      // PLTE bytes
    int paletteSize = 0;      // PLTE length / 3
    std::string transparency; // tRNS bytes, kept
    std::string sourceData;   // all IDAT data concatenated
    std::string imageData;    // what the PDF stream will hold (zlib data)
    int imageBitDepth = 0;    // bits per colour sample in imageData
    std::string alphaData;    // zlib data of the alpha samples (colour types 4 and 6 only)
    int alphaBitDepth = 0;    // bits per sample in alphaData, 0 when there is none
    std::int32_t xDpi = 96, yDpi = 96;
    std::string iccProfile;         // compressed profile data, kept
    bool embeddedPredictor = false; // imageData is the untouched IDAT data
    bool chunksSound = false;       // every chunk complete with its CRC right, up to IEND
    // Set before DecodePng: alpha samples and a colour key (tRNS) are laid over white into the colour
    // samples, as the imaging layer does (16-bit samples with alpha become 8-bit, their high byte blended),
    // instead of being split off.
    bool alphaOverWhite = false;
};

} // namespace pictavo
