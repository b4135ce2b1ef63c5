// Hostile input at scale: a TIFF file of 100,000 pages of one pixel each, converted by pictavo-convert into
// one PDF. What one page costs, in time and in memory, must not grow with the number of pages: the whole run
// stays under 30 s and 400 MB (time and peak resident memory from /usr/bin/time).
#include "bench.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#ifndef PICTAVO_CONVERT_TOOL
#define PICTAVO_CONVERT_TOOL "pictavo-convert"
#endif

namespace pictavo::bench {
namespace {

namespace fs = std::filesystem;

// Little-endian TIFF, each page a one-byte grey pixel (padded to two) followed by its directory.
std::string TinyPages(int pages) {
    const auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    constexpr std::uint32_t kDirectory = 2 + 9 * 12 + 4, kPage = 2 + kDirectory;
    std::string out = "II*";
    out += '\0';
    put(out, 8 + 2, 4);
    for (int i = 0; i < pages; ++i) {
        const auto data = static_cast<std::uint32_t>(out.size());
        out += static_cast<char>(i * 37 % 256);
        out += '\0';
        const std::uint32_t entries[][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8},    {259, 3, 1}, {262, 3, 1},
                                            {273, 4, data}, {277, 3, 1}, {278, 3, 1}, {279, 4, 1}};
        put(out, 9, 2);
        for (const auto& [tag, type, value] : entries) {
            put(out, tag, 2);
            put(out, type, 2);
            put(out, 1, 4);
            put(out, value, 4);
        }
        put(out, i + 1 < pages ? data + kPage + 2 : 0, 4);
    }
    return out;
}

bool ManyTinyPages() {
    const fs::path folder = fs::temp_directory_path() / "pictavo-bench-pages";
    fs::remove_all(folder);
    fs::create_directories(folder / "out");
    const fs::path file = folder / "pages.tif";
    constexpr int kPages = 100000;
    std::ofstream(file, std::ios::binary) << TinyPages(kPages);
    const Run run = Measure(std::string(PICTAVO_CONVERT_TOOL) + " --quiet -o " + Quote(folder / "out") + " " +
                                Quote(file),
                            1);
    const bool whole = Shell("test \"$(pdfinfo \"$(ls " + Quote(folder / "out") + "/*.pdf | head -1)\" | "
                             "sed -n 's/^Pages: *//p')\" = " + std::to_string(kPages));
    std::printf("   %d pages of 1 x 1: %.1f s, %ld MB peak (bounds 30 s, 400 MB)%s\n", kPages, run.seconds,
                run.peakKb / 1024, whole ? "" : "; the PDF does not hold every page");
    fs::remove_all(folder);
    return run.ok && whole && run.seconds < 30 && run.peakKb < 400L * 1024;
}

Register manyTinyPages("hostile: a TIFF of 100,000 one-pixel pages", ManyTinyPages);

} // namespace
} // namespace pictavo::bench
