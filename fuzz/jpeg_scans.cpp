// The imaging layer's JPEG decoding (progressive scans and their limit, the streaming way) on any bytes:
// page count, picture, thumbnail and transcode. The readers take files, so each input is written to one.
#include "platform/imaging/imaging.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace {

std::filesystem::path Scratch(const char* name) {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pictavo-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return std::filesystem::path(pattern);
    }();
    return folder / name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = Scratch("input.jpg");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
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
    try {
        pictavo::TranscodeJpeg(file, 80, 0);
    } catch (const pictavo::ImagingError&) {
    }
    return 0;
}
