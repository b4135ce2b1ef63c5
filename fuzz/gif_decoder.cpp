#include "pdf/gif_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
constexpr std::uint64_t kMaxFuzzPixels = std::uint64_t{1} << 22;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pictavo::TPDFGIFDecoder decoder;
    if (!decoder.Read(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    // Screens up to kMaxImagePixels are allowed and painted in time proportional to their size; the fuzzer
    // looks at the smaller ones, where the decoding is.
    if (std::uint64_t{decoder.screenWidth} * decoder.screenHeight > kMaxFuzzPixels) return 0;
    pictavo::TPDFRaster screen;
    (void)decoder.Paint(screen);
    return 0;
}
