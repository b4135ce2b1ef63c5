// Pictures of exactly given samples, written by libpng and DCMTK for the imaging tests alone: the other
// suites that share the fixtures do not link those libraries.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace pictavo::test {

// A PNG of exactly these samples, written by libpng.
struct PngPicture {
    enum Colour { Gray = 0, Rgb = 2, Palette = 3, GrayAlpha = 4, Rgba = 6 }; // PNG's colour types
    int width = 0, height = 0;
    Colour colour = Gray;
    int bitDepth = 8;
    std::vector<unsigned> samples;                    // row by row, pixel by pixel, channel by channel
    std::vector<std::array<std::uint8_t, 3>> palette; // PLTE
    std::vector<std::uint8_t> paletteAlpha;           // tRNS of a palette picture
    std::vector<unsigned> key;                        // tRNS colour key of a grey (1) or RGB (3) picture
    bool interlaced = false;
};
void WritePng(const std::filesystem::path& path, const PngPicture& picture);

// An uncompressed DICOM file of `frames` 8-bit MONOCHROME2 frames of width x height, written by DCMTK;
// `samples` holds them one after another.
void WriteMultiFrameDicom(const std::filesystem::path& path, int width, int height, int frames,
                          const std::vector<std::uint8_t>& samples);

} // namespace pictavo::test
