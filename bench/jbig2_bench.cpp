// JBIG2 against our Group 4 on a black-and-white text page: a 300-dpi A4 page of rendered text lines, both
// coded from the same 1-bit raster. Bound: JBIG2 at least 15 % smaller.
#include "bench.h"

#include "pdf/singleimage/g4_encoder.h"
#include "pdf/singleimage/jbig2_encoder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pictavo::bench {
namespace {

namespace fs = std::filesystem;

bool TextPageSizes() {
    const fs::path pbm = fs::temp_directory_path() / "pictavo-bench-text.pbm";
    // The page is 2480 x 3508 pixels.
    std::string make = "convert -size 2480x3508 xc:white -font DejaVu-Serif -pointsize 40";
    for (int line = 0; line < 60; ++line)
        make += " -annotate +150+" + std::to_string(200 + 52 * line) +
                " 'Line " + std::to_string(line + 1) + " of a text page: the quick brown fox jumps, 0123456789'";
    make += " -threshold 50% " + Quote(pbm);
    if (!Shell(make)) return false;
    std::ifstream in(pbm, std::ios::binary);
    std::string magic;
    int width = 0, height = 0;
    in >> magic >> width >> height;
    // Skips the single whitespace byte between the header and the packed raster.
    in.get();
    // Rows are padded to whole bytes: 2480 pixels give 310 bytes a row.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(height));
    in.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
    fs::remove(pbm);
    // The stream state is checked after the read, so a short raster fails here.
    if (magic != "P4" || !in) return false;

    std::size_t g4 = 0, jbig2 = 0;
    const double g4Seconds = BestSeconds(2, [&] { g4 = EncodeG4(rows.data(), width, height, rowBytes).size(); });
    const double jbig2Seconds =
        BestSeconds(2, [&] { jbig2 = EncodeJbig2(rows.data(), width, height, rowBytes).size(); });
    if (g4 == 0 || jbig2 == 0) return false;
    std::printf("   A4 text page at 300 dpi: JBIG2 %zu bytes (%.3f s), Group 4 %zu bytes (%.3f s): %.0f %% smaller "
                "(bound 15 %%)\n",
                jbig2, jbig2Seconds, g4, g4Seconds, 100.0 - 100.0 * static_cast<double>(jbig2) / g4);
    // An integer form of at most 85 %: Group 4 at 100,000 bytes allows JBIG2 up to 85,000 bytes.
    return jbig2 * 100 <= g4 * 85;
}

const Register text("JBIG2 against Group 4 on a text page", TextPageSizes);

} // namespace
} // namespace pictavo::bench
