// Decoded pictures: the raster the image import decodes BMP, GIF and TIFF data into, and the picture model
// the imaging layer hands to the PDF library.
#pragma once

#include "pdf/limits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pictavo {

struct TPDFRaster {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // 1, 4 and 8: palette indices (1 and 4 packed most significant bit first); 24: R, G, B;
    // 32: four 8-bit samples (C, M, Y, K or R, G, B, A as the source says).
    int bitsPerPixel = 24;
    std::vector<std::array<std::uint8_t, 3>> palette; // RGB entries for 1-, 4- and 8-bit rasters
    std::vector<std::uint8_t> pixels;                // rows top first, RowBytes() each, no padding

    std::size_t RowBytes() const { return (static_cast<std::size_t>(width) * bitsPerPixel + 7) / 8; }

    // Sizes the pixel buffer; false (and nothing allocated) when the picture is empty or over the pixel limit.
    bool Allocate(std::int32_t w, std::int32_t h, int bits) {
        if (w <= 0 || h <= 0) return false;
        if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels) return false;
        width = w;
        height = h;
        bitsPerPixel = bits;
        pixels.assign(RowBytes() * static_cast<std::size_t>(h), 0);
        return true;
    }
    std::uint8_t* Row(std::int32_t y) { return pixels.data() + RowBytes() * static_cast<std::size_t>(y); }
    const std::uint8_t* Row(std::int32_t y) const { return pixels.data() + RowBytes() * static_cast<std::size_t>(y); }
};

// What the samples of a picture are.
enum class TPictureColour : std::uint8_t { Gray, Rgb, Cmyk, Palette };

// One picture as PDF reads it: the samples the page shows, alpha already laid over white.
struct TPDFPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bitsPerSample = 8; // 1, 2, 4, 8 or 16
    TPictureColour colour = TPictureColour::Rgb;
    // Palette pictures: the entries' colour model (Gray, Rgb or Cmyk) and the entries, one byte per component,
    // at most 256 of them.
    TPictureColour paletteBase = TPictureColour::Rgb;
    std::string palette;
    // The ICC profile the samples (of a palette: its entries) are in; empty when none describes them.
    std::string iccProfile;
    double dpiX = 0, dpiY = 0; // 0 when unknown
    // Rows top first, RowBytes() each: grey 0 black, CMYK as ink amounts, samples below 8 bits packed most
    // significant first, 16-bit samples big-endian.
    std::vector<std::uint8_t> samples;

    static int ComponentsOf(TPictureColour colour) {
        return colour == TPictureColour::Rgb ? 3 : colour == TPictureColour::Cmyk ? 4 : 1;
    }
    int Components() const { return ComponentsOf(colour); }
    std::size_t RowBytes() const {
        return (static_cast<std::size_t>(width) * static_cast<std::size_t>(Components() * bitsPerSample) + 7) / 8;
    }
    // Sizes the samples for width x height; false (nothing allocated) when empty or over the pixel limit.
    bool Allocate(std::int32_t w, std::int32_t h) {
        if (w <= 0 || h <= 0) return false;
        if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels) return false;
        width = w;
        height = h;
        samples.assign(RowBytes() * static_cast<std::size_t>(h), 0);
        return true;
    }
    std::uint8_t* Row(std::int32_t y) { return samples.data() + RowBytes() * static_cast<std::size_t>(y); }
    const std::uint8_t* Row(std::int32_t y) const {
        return samples.data() + RowBytes() * static_cast<std::size_t>(y);
    }
};

} // namespace pictavo
