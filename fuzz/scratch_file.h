// The imaging readers take files: a fuzz input is written to one in a private folder of the run, removed at exit,
// and read every way a page is read (count, pictures, thumbnail).
#pragma once

#include "platform/imaging/imaging.h"

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace pictavo::fuzz {

inline std::filesystem::path WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pictavo-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return std::filesystem::path(pattern);
    }();
    const std::filesystem::path file = folder / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

// Counts the pages, reads the first `maxPages` of them and a thumbnail; refusals are fine, crashes are not.
inline void ReadEveryWay(const std::filesystem::path& file, int maxPages = 1) {
    const int pages = ImageFrameCount(file);
    if (pages < 0) __builtin_trap();
    for (int page = 0; page < std::min(pages, maxPages) || page == 0; ++page) {
        try {
            TImagingView view;
            view.IO.Params.FrameIndex = page;
            view.IO.LoadImageFile(file);
        } catch (const ImagingError&) {
        }
    }
    try {
        LoadThumbnail(file, 0, 64);
    } catch (const ImagingError&) {
    }
}

} // namespace pictavo::fuzz
