// Cost per page of building and saving a document must not grow with the document.
#include "bench.h"

#include "pdf/document.h"

#include <cstdio>
#include <sstream>

namespace pictavo::bench {
namespace {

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
    std::ostringstream out;
    doc.SaveToStream(out);
}

bool PagesFlat() {
    const int sizes[] = {100, 1000, 10000};
    double perPage[3];
    for (int i = 0; i < 3; ++i) {
        const int repeats = sizes[i] >= 10000 ? 3 : 10;
        perPage[i] = BestSeconds(repeats, [&] { BuildAndSave(sizes[i]); }) / sizes[i];
        std::printf("   %6d pages: %8.2f us per page\n", sizes[i], perPage[i] * 1e6);
    }
    const double ratio = perPage[2] / perPage[0];
    std::printf("   per-page time 10000 / 100 pages: %.2fx (bound 1.5x)\n", ratio);
    return ratio <= 1.5;
}

Register pagesFlat("document: build and save 100, 1000 and 10000 pages", PagesFlat);

} // namespace
} // namespace pictavo::bench
