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
    if (pictavo::ImageFrameCount(file) < 0) __builtin_trap();
    try {
        pictavo::TImagingView view;
        view.IO.LoadImageFile(file);
    } catch (const pictavo::ImagingError&) {
    }
    try {
        pictavo::LoadThumbnail(file, 0, 64);
    } catch (const pictavo::ImagingError&) {
    }
    return 0;
}
