// A decoded picture as the image import hands it to the raw-sample writer.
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

} // namespace pictavo
