#include "pdf/png_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
constexpr std::uint64_t kMaxFuzzPixels = std::uint64_t{1} << 22;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pictavo::TPNGReader reader;
    if (!reader.Read(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    // Pictures up to kMaxImagePixels are allowed and take time in proportion (missing rows decode as white);
    // the fuzzer looks at the smaller ones, where the parsing is.
    if (std::uint64_t{reader.width} * reader.height > kMaxFuzzPixels) return 0;
    if (reader.Ready()) (void)reader.DecodePng();
    return 0;
}
