// GIF pictures: the block structure as read from the file, and the frames painted onto one raster.
#pragma once

#include "pdf/raster.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

// One image descriptor with its colour table and still-compressed data.
struct TPDFGIFImageBlock {
    std::uint16_t left = 0, top = 0, width = 0, height = 0; // placement on the logical screen, in pixels
    bool localColorTable = false, interlaced = false;
    std::vector<std::array<std::uint8_t, 3>> localTable; // RGB entries; empty without a local table
    std::uint8_t lzwMinimumCodeSize = 0;                 // as read; checked when painting
    std::string data;                                    // the data sub-blocks concatenated
    // graphic-control values read before the block (kept, not applied)
    std::uint8_t disposal = 0;
    bool userInput = false, transparent = false;
    std::uint8_t transparentIndex = 0;
    std::uint16_t delay = 0; // hundredths of a second
};

class TPDFGIFDecoder {
public:
    // Reads signature, screen, tables and blocks. False when the data is not a GIF or a block is damaged.
    bool Read(std::string_view file);
    // Paints every image block, in file order, onto a 24-bit raster of the logical screen size.
    // False when a block's data cannot be decoded or the picture is too large; `screen` is then untouched.
    // A frame whose data ends before its last pixel is filled with the background; `whole`, when given,
    // tells whether every frame had all of its pixels. `overWhite`: the screen starts white and each frame's
    // transparent index is left unpainted, as a viewer lays the picture over a white page.
    bool Paint(TPDFRaster& screen, bool* whole = nullptr, bool overWhite = false) const;

    std::string version; // "87a" or "89a"
    std::uint16_t screenWidth = 0, screenHeight = 0;
    bool globalColorTable = false;
    std::uint8_t backgroundIndex = 0;                     // entry of the global table behind every frame
    std::vector<std::array<std::uint8_t, 3>> globalTable; // RGB entries; empty without a global table
    std::vector<TPDFGIFImageBlock> blocks;                // image blocks in file order
};

} // namespace pictavo
