// Cost per page of building and saving a document must not grow with the document.
#include "bench.h"

#include "pdf/document.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <streambuf>

namespace pictavo::bench {
namespace {

// Counts and drops what is written, as a file's buffer would hand it to the disk.
class DiscardBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void BuildAndSave(int pages) {
    TPDFDocument doc;
    doc.NewDocument();
    TPDFPageTree* tree = doc.PageTree();
    for (int i = 1; i <= pages; ++i) {
        if (i > 1) tree->NewPages(tree->PageCount() + 1, 1, tree->GetPageWidth(), tree->GetPageHeight());
        tree->SetPageWidth(500 + i % 100);
        tree->SetPageHeight(700 + i % 50);
        TPDFPainter& painter = tree->Painter();
        painter.WriteLine("q");
        painter.WriteNumber(500);
        painter.WriteLine("0 0 700 0 0 cm");
        painter.WriteLine("Q");
        painter.Flush();
        doc.SetInfo("Title", u"Benchmark");
    }
    DiscardBuffer sink;
    std::ostream out(&sink);
    doc.SaveToStream(out);
}

bool PagesFlat() {
    // Every sample builds 10000 pages in all (100 documents of 100 pages, ..., one of 10000), so that the
    // samples take alike long; rounds interleave the sizes and the best sample of each size counts.
    const int sizes[] = {100, 1000, 10000};
    constexpr int kPagesPerSample = 10000;
    double best[3] = {1e300, 1e300, 1e300};
    for (int round = 0; round < 7; ++round) {
        for (int i = 0; i < 3; ++i) {
            const double seconds = BestSeconds(1, [&] {
                for (int d = 0; d < kPagesPerSample / sizes[i]; ++d) BuildAndSave(sizes[i]);
            });
            best[i] = std::min(best[i], seconds / kPagesPerSample);
        }
    }
    for (int i = 0; i < 3; ++i) std::printf("   %6d pages: %8.2f us per page\n", sizes[i], best[i] * 1e6);
    const double ratio = best[2] / best[0];
    std::printf("   per-page time 10000 / 100 pages: %.2fx (bound 1.5x)\n", ratio);
    return ratio <= 1.5;
}

Register pagesFlat("document: build and save 100, 1000 and 10000 pages", PagesFlat);

} // namespace
} // namespace pictavo::bench
