// The imaging layer's HEIF/AVIF, WebP and JPEG XL readers (each in its module) on any bytes: page count,
// every page and a thumbnail. The readers take files and tell the formats by their signatures, so each input
// is written to one file without an extension.
#include "platform/imaging/imaging.h"

#include <algorithm>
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
    const std::filesystem::path file = Scratch("input");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const int pages = pictavo::ImageFrameCount(file);
    if (pages < 0) __builtin_trap();
    // A HEIF file may hold many pictures; a few are enough to reach every path.
    for (int page = 0; page < std::min(pages, 3) || page == 0; ++page) {
        try {
            pictavo::TImagingView view;
            view.IO.Params.FrameIndex = page;
            view.IO.LoadImageFile(file);
        } catch (const pictavo::ImagingError&) {
        }
    }
    try {
        pictavo::LoadThumbnail(file, 0, 64);
    } catch (const pictavo::ImagingError&) {
    }
    return 0;
}
