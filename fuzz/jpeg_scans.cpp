// The imaging layer's JPEG decoding (progressive scans and their limit, the streaming way) on any bytes:
// page count, picture, thumbnail and transcode. The readers take files, so each input is written to one.
#include "fuzz/scratch_file.h"
#include "platform/imaging/imaging.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = pictavo::fuzz::WriteScratchFile("input.jpg", data, size);
    pictavo::fuzz::ReadEveryWay(file);
    try {
        pictavo::TranscodeJpeg(file, 80, 0);
    } catch (const pictavo::ImagingError&) {
    }
    return 0;
}
