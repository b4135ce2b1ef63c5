/*
 * Runs the JPEG header reader on any bytes and traps when it reports a negative width or height.
 */
#include "pdf/image_import.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto info = pictavo::ReadJpegInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    if (info.width < 0 || info.height < 0) __builtin_trap();
    return 0;
}
