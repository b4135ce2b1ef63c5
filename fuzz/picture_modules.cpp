// The imaging layer's HEIF/AVIF, WebP and JPEG XL readers (each in its module) on any bytes: page count,
// every page and a thumbnail. The readers take files and tell the formats by their signatures, so each input
// is written to one file without an extension.
#include "fuzz/scratch_file.h"
#include "platform/imaging/imaging.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = pictavo::fuzz::WriteScratchFile("input", data, size);
    // A HEIF file may hold many pictures; a few are enough to reach every path.
    pictavo::fuzz::ReadEveryWay(file, 3);
    return 0;
}
