// A picture whose turn and mirror can be read off a page: four quadrants of different colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pictavo::test {

struct Rgb {
    int r, g, b;
};

inline constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};
inline constexpr Rgb kWhite{255, 255, 255};
// The quadrants of the picture as stored: top-left, top-right, bottom-left, bottom-right.
inline constexpr std::array<Rgb, 4> kQuadrants = {kRed, kGreen, kBlue, kYellow};

// A 24-bit BMP of width x height pixels (both even) painted with kQuadrants, square pixels at 72 dpi.
inline std::string QuadrantBmp(int width, int height) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    std::string bmp = "BM";
    const auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i));
    };
    const auto le16 = [&](std::uint16_t v) {
        bmp += static_cast<char>(v);
        bmp += static_cast<char>(v >> 8);
    };
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes * height);
    le32(54 + imageBytes);
    le32(0);
    le32(54);
    le32(40);
    le32(static_cast<std::uint32_t>(width));
    le32(static_cast<std::uint32_t>(height));
    le16(1);
    le16(24);
    le32(0);
    le32(imageBytes);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    for (int y = height - 1; y >= 0; --y) { // bottom row first
        std::string row;
        for (int x = 0; x < width; ++x) {
            const Rgb c = kQuadrants[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            row += static_cast<char>(c.b);
            row += static_cast<char>(c.g);
            row += static_cast<char>(c.r);
        }
        row.resize(static_cast<std::size_t>(rowBytes), '\0');
        bmp += row;
    }
    return bmp;
}

} // namespace pictavo::test
