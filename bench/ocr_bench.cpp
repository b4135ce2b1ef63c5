// Searchable pages: the time of a page with its text layer against the recogniser's own command making a PDF
// of the same page (the recognition is the cost; the bound is 1.1x), and pages a minute on every core.
#include "bench.h"

#include <cstdio>
#include <string>

namespace pictavo::bench {
namespace {

namespace fs = std::filesystem;

// An A4 page at 300 dpi of ten-point text, 60 lines: a typical typed letter or report page.
bool DrawTextPage(const fs::path& file, int seed) {
    static const char* const kSentences[] = {
        "The committee met on Tuesday to review the annual budget and the plans for the new library.",
        "Invoices must be paid within thirty days of receipt unless another agreement was made in writing.",
        "Please find enclosed the signed contract together with the copies of the insurance documents.",
        "Our records show that the delivery arrived on the fourth of March in good condition and complete.",
        "The weather in the mountains changed quickly, so the walkers returned to the village before dark.",
    };
    std::string command = "convert -size 2480x3508 xc:white -units PixelsPerInch -density 300 -font "
                          "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf -pointsize 10 -fill black";
    for (int line = 0; line < 60; ++line) {
        std::string text = kSentences[(line + seed) % 5];
        command += " -annotate +200+" + std::to_string(250 + line * 52) + " " + Quote(text);
    }
    return Shell(command + " -type Grayscale " + Quote(file));
}

bool RecognitionAgainstTheRecognisersOwnPdf() {
    const fs::path root = fs::temp_directory_path() / "pictavo-bench-ocr";
    fs::remove_all(root);
    fs::create_directories(root / "out");
    std::string pages;
    for (int i = 0; i < 8; ++i) {
        const fs::path page = root / ("page" + std::to_string(i) + ".png");
        if (!DrawTextPage(page, i)) return false;
        pages += ' ' + Quote(page);
    }
    const fs::path first = root / "page0.png";
    const std::string ours = Quote(PICTAVO_CONVERT_TOOL) + " -o " + Quote(root / "out") + " --quiet --name one ";
    // One page on one core each: the recogniser's threads held to one, as ours are.
    const Run one = Measure(ours + "--jobs 1 --page-size-from-resolution --ocr " + Quote(first), 3);
    const Run theirs = Measure("OMP_THREAD_LIMIT=1 tesseract " + Quote(first) + " " + Quote(root / "out" / "t") +
                               " pdf", 3);
    // As a user runs it: its threading library takes every core and, on few, fights itself.
    const Run theirsDefault = Measure("tesseract " + Quote(first) + " " + Quote(root / "out" / "t") + " pdf", 1);
    const Run eight = Measure(ours + "--page-size-from-resolution --ocr" + pages, 1);
    fs::remove_all(root);
    const double ratio = theirs.seconds > 0 ? one.seconds / theirs.seconds : 0;
    std::printf("   one A4 page at 300 dpi, one core: ours %.2f s, the recogniser's own PDF %.2f s: %.2fx (bound 1.1)\n",
                one.seconds, theirs.seconds, ratio);
    std::printf("   the recogniser's command with its own threads: %.2f s\n", theirsDefault.seconds);
    std::printf("   eight pages on every core: %.2f s, %.1f pages a minute (one page alone: %.1f a minute)\n",
                eight.seconds, eight.seconds > 0 ? 8 * 60 / eight.seconds : 0.0,
                one.seconds > 0 ? 60 / one.seconds : 0.0);
    return one.ok && theirs.ok && eight.ok && ratio <= 1.1;
}

const Register r1("ocr: a page against the recogniser's own PDF, pages a minute", RecognitionAgainstTheRecognisersOwnPdf);

} // namespace
} // namespace pictavo::bench
