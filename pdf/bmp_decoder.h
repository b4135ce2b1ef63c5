// Reads BMP files: 1-, 4- and 8-bit ones into palette rasters of that depth, the others into 24-bit RGB.
#pragma once

#include "pdf/raster.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pictavo {

struct BmpInfo {
    std::int32_t xPelsPerMeter = 0; // from the info header, 0 when the header has none
    std::int32_t yPelsPerMeter = 0;
};

// Decodes a whole BMP file into `raster` (rows top first). False, with a short reason in `error` when given,
// for a damaged, truncated or unsupported file; `raster` is then unspecified.
bool DecodeBmp(std::string_view file, TPDFRaster& raster, BmpInfo* info = nullptr,
               std::string* error = nullptr);

} // namespace pictavo
