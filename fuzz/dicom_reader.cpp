// The imaging layer's DICOM reader (the structure scan, then DCMTK through its module) on any bytes: page
// count, picture and thumbnail. The readers take files, so each input is written to one.
#include "fuzz/scratch_file.h"
#include "platform/imaging/imaging.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = pictavo::fuzz::WriteScratchFile("input.dcm", data, size);
    pictavo::fuzz::ReadEveryWay(file);
    return 0;
}
