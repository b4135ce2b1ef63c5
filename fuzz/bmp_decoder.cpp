/*
 * Feeds any bytes to DecodeBmp; whenever it reports success, the raster's pixel buffer must be
 * exactly height rows of RowBytes() each, or the run traps.
 */
#include "pdf/bmp_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pictavo::TPDFRaster raster;
    pictavo::BmpInfo info;
    std::string error;
    if (pictavo::DecodeBmp(std::string_view(reinterpret_cast<const char*>(data), size), raster, &info,
                           &error)) {
        // A decoded raster must hold exactly its rows.
        if (raster.pixels.size() != raster.RowBytes() * static_cast<std::size_t>(raster.height))
            __builtin_trap();
    }
    return 0;
}
