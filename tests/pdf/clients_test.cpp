// The real clients judge what the writer makes: qpdf checks the structure, poppler and MuPDF open and render it.
#include "pdf/document.h"

#include "support/test_support.h"

#include <gtest/gtest.h>


namespace pictavo {
namespace {

// Pairs a page's size in points with the size text pdfinfo prints for it; the last row shows that
// text keeping six significant digits and dropping trailing zeros, so 595.2756 becomes 595.276 and
// 841.8898 becomes 841.89.
struct PageSize {
    double width, height;
    const char* pdfinfo; // as pdfinfo prints it
};

TEST(PdfClients, PagesAppendedResizedAndInformationSetAreReadBack) {
    // Covers portrait, landscape, fractional sizes, and one size that pdfinfo prints rounded.
    const PageSize sizes[] = {
        {612, 792, "612 x 792 pts"},
        {842, 595, "842 x 595 pts"},
        {300.25, 400.5, "300.25 x 400.5 pts"},
        {595.2756, 841.8898, "595.276 x 841.89 pts"},
    };
    TPDFDocument doc;
    ASSERT_TRUE(doc.NewDocument());
    TPDFPageTree* tree = doc.PageTree();
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        // NewDocument already supplies one page, so only later iterations append, each at
        // PageCount() + 1, after the last page; the size setters that follow must act on that new
        // page for the per-page checks below to pass.
        if (i > 0) tree->NewPages(tree->PageCount() + 1, 1, 100, 100);
        tree->SetPageWidth(sizes[i].width);
        tree->SetPageHeight(sizes[i].height);
        // A visible mark so that the renderers have something to draw.
        tree->Painter().WriteLine("q 0 0 1 rg 10 10 50 50 re f Q");
        // Flushed once per page, before the next page is appended.
        tree->Painter().Flush();
    }
    doc.SetInfo("Title", u"Client check");
    doc.SetInfo("Author", u"J\u00fcrgen \u4e2d");
    doc.SetInfo("Subject", u"\u00fe\u00ffabcd"); // would read as UTF-16 if written in single bytes
    doc.SetPageMode(1);

    test::TempDir dir;
    const auto file = dir / "pages.pdf";
    ASSERT_TRUE(doc.SaveToFile(file));

    // qpdf must exit with 0, print no warning, and print its clean-check sentence.
    const auto check = test::Run("qpdf --check " + test::Quote(file));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos) << check.output;

    // -f 1 -l 4 makes pdfinfo print a size line for each of the four pages.
    const auto info = test::Run("pdfinfo -f 1 -l 4 " + test::Quote(file));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("Pages:           4"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Title:           Client check"), std::string::npos) << info.output;
    // pdfinfo prints text as UTF-8, so the u-umlaut and the CJK character are expected as their
    // UTF-8 byte sequences.
    EXPECT_NE(info.output.find("Author:          J\xC3\xBCrgen \xE4\xB8\xAD"), std::string::npos) << info.output;
    // The literal is split because "abcd" are hex digits that a single "\xBF..." escape would
    // absorb; seeing thorn and y-diaeresis here shows they were kept as text, not read as a byte
    // order mark.
    EXPECT_NE(info.output.find("Subject:         \xC3\xBE\xC3\xBF" "abcd"), std::string::npos) << info.output;
    // 1.4 is the version NewDocument writes.
    EXPECT_NE(info.output.find("PDF version:     1.4"), std::string::npos) << info.output;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string line = "Page    " + std::to_string(i + 1) + " size:  " + sizes[i].pdfinfo;
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
    }

    // 10 dpi keeps the images tiny; a clean pdftoppm run prints nothing, so any output fails the
    // test.
    const auto poppler = test::Run("pdftoppm -r 10 -png " + test::Quote(file) + " " + test::Quote(dir / "p"));
    EXPECT_EQ(poppler.exitCode, 0) << poppler.output;
    EXPECT_TRUE(poppler.output.empty()) << poppler.output;
    // mutool replaces %d with the page number, writing one PNG per page.
    const auto mupdf = test::Run("mutool draw -q -r 10 -o " + test::Quote(dir / "m%d.png") + " " + test::Quote(file));
    EXPECT_EQ(mupdf.exitCode, 0) << mupdf.output;
    EXPECT_EQ(test::MuPdfComplaints(mupdf.output), "");
    // All four files m1 to m4 must exist, showing that every page was drawn.
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(std::filesystem::exists(dir / ("m" + std::to_string(i) + ".png"))) << i;
}

TEST(PdfClients, ContentStreamDrawsWhereItSays) {
    // A black square in the lower-left quarter of a 20 x 20 point page, rendered at 72 dpi.
    TPDFDocument doc;
    // At 72 dpi one point is one pixel, so the 20 x 20 point page becomes a 20 x 20 pixel image.
    doc.NewDocument();
    TPDFPageTree* tree = doc.PageTree();
    tree->SetPageWidth(20);
    tree->SetPageHeight(20);
    // Sets the fill to black gray and fills a 10 x 10 rectangle from the origin, which PDF places
    // at the lower left.
    tree->Painter().WriteLine("0 g 0 0 10 10 re f");
    tree->Painter().Flush();
    test::TempDir dir;
    ASSERT_TRUE(doc.SaveToFile(dir / "square.pdf"));
    const auto r = test::Run("mutool draw -q -r 72 -F pgm -o " + test::Quote(dir / "s.pgm") + " " +
                             test::Quote(dir / "square.pdf"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::MuPdfComplaints(r.output), "");
    const std::string pgm = test::ReadFile(dir / "s.pgm");
    // The binary PGM header is 13 bytes: type, width and height, maximum value; one byte per pixel
    // follows, 400 in all.
    ASSERT_EQ(pgm.substr(0, 13), "P5\n20 20\n255\n");
    const std::string pixels = pgm.substr(13);
    ASSERT_EQ(pixels.size(), 400u);
    // Row 0 is the top: the square fills rows 10-19, columns 0-9.
    for (int y : {2, 15})
        for (int x : {2, 15}) {
            // PDF y grows upwards but rows grow downwards: at x 2, y 15 the pixel is in the square
            // and must be 0, while the other three samples must be white (255).
            const bool inSquare = y >= 10 && x < 10;
            EXPECT_EQ(static_cast<unsigned char>(pixels[y * 20 + x]), inSquare ? 0 : 255) << x << "," << y;
        }
}

} // namespace
} // namespace pictavo
