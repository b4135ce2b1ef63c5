// Preparing and importing one page against the bound of the work itself, on one core: a photo at the default
// settings (decode, re-encode at quality 80, import) against djpeg | cjpeg -quality 80, and a Group 4 scan
// page against tiffcp -c g4. The photos are real ones (bench/photos.sh).
#include "bench.h"

#include "conversion/convert_page.h"
#include "pdf/lectern.h"
#include "platform/temp/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <vector>

namespace pictavo::bench {
namespace {

namespace fs = std::filesystem;

// Pid 0 is the calling thread; pinning it to core 0 matches the taskset reference. The result is
// not checked.
void PinToOneCore() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Best of three passes over every page of every file, each page converted into a fresh TLectern
// with the default settings.
double ConvertSeconds(const std::vector<fs::path>& files, int pages) {
    TPrivateTempFolder temp;
    TPageConverter converter(temp);
    const PageImageSettings defaults;
    return BestSeconds(3, [&] {
        for (const fs::path& file : files)
            for (int page = 0; page < pages; ++page) {
                TLectern lectern;
                converter.ConverttoPDF(lectern, defaults, file, page);
            }
    });
}

double ShellSeconds(const std::vector<std::string>& commands) {
    return BestSeconds(3, [&] {
        for (const std::string& command : commands) Shell(command);
    });
}

bool PhotoPage() {
    const auto photos = Photos();
    if (photos.empty()) {
        std::printf("   no photos (bench/photos.sh failed)\n");
        return false;
    }
    PinToOneCore();
    std::vector<std::string> bound;
    for (const fs::path& photo : photos)
        bound.push_back("taskset -c 0 sh -c 'djpeg " + Quote(photo) + " | cjpeg -quality 80 >/dev/null'");
    const double ours = ConvertSeconds(photos, 1);
    const double reference = ShellSeconds(bound);
    // For example, 1.10 s against 1.00 s gives 1.10, which is inside the bound of 1.15.
    const double ratio = ours / reference;
    std::printf("   %zu photos: pictavo %.3f s, djpeg | cjpeg -quality 80 %.3f s: %.2fx (bound 1.15x)\n",
                photos.size(), ours, reference, ratio);
    return ratio <= 1.15;
}

bool FaxPage() {
    const auto photos = Photos();
    // Four photos are needed for the four pages.
    if (photos.size() < 4) return false;
    PinToOneCore();
    const fs::path scan = fs::temp_directory_path() / "pictavo-bench-scan.tif";
    const fs::path copy = fs::temp_directory_path() / "pictavo-bench-copy.tif";
    // Four A4 pages at 300 dpi, black and white, Group 4.
    std::string make = "convert";
    for (int i = 0; i < 4; ++i) make += " " + Quote(photos[static_cast<std::size_t>(i)]);
    // The trailing "!" forces the exact size regardless of each photo's proportions.
    make += " -resize 2480x3508! -colorspace gray -threshold 50% -compress Group4 " + Quote(scan);
    if (!Shell(make)) return false;
    // Pages 0 to 3 of the one scan file, against a single tiffcp copy of all four.
    const double ours = ConvertSeconds({scan}, 4);
    const double reference =
        ShellSeconds({"taskset -c 0 tiffcp -c g4 " + Quote(scan) + " " + Quote(copy) + " >/dev/null"});
    const double ratio = ours / reference;
    std::printf("   4 Group 4 pages: pictavo %.3f s, tiffcp -c g4 %.3f s: %.2fx (bound 1.15x)\n", ours, reference,
                ratio);
    fs::remove(scan);
    fs::remove(copy);
    return ratio <= 1.15;
}

const Register photo("photo page against djpeg | cjpeg", PhotoPage);
const Register fax("Group 4 page against tiffcp", FaxPage);

} // namespace
} // namespace pictavo::bench
