// Placement judged on the page as MuPDF draws it: where the quadrant picture lands and which way it is
// turned.
#include "conversion/page_layout.h"

#include "pdf/lectern.h"
#include "quadrant_image.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace pictavo {
namespace {

using test::Rgb;

// The quadrants as seen on the page (top-left, top-right, bottom-left, bottom-right) after each clockwise
// turn.
constexpr std::array<Rgb, 4> kSeen[4] = {
    {test::kRed, test::kGreen, test::kBlue, test::kYellow},
    {test::kBlue, test::kRed, test::kYellow, test::kGreen},
    {test::kYellow, test::kBlue, test::kGreen, test::kRed},
    {test::kGreen, test::kYellow, test::kRed, test::kBlue},
};

// The quadrant picture is 40 x 20 pixels; the cases that leave the page size alone expect a 20 x
// 40 point page at a quarter turn, so here one pixel counts as one point.
constexpr int kImageWidth = 40, kImageHeight = 20;

// One rendered case: change edits default settings, pageWidth and pageHeight are what pdfinfo must
// report, and turn is the ComboBox5 value that also picks the row of kSeen.
struct RenderCase {
    const char* what;
    std::function<void(PageImageSettings&)> change;
    double pageWidth, pageHeight; // points
    // Where the picture should be, in points from the page's top-left corner, and how it is turned.
    double left, top, width, height;
    int turn;
};

// Starts from default settings, so every field the caller leaves alone keeps its default; the
// sizes go in as text, the form the edit boxes hold.
PageImageSettings CustomPage(int width, int height) {
    PageImageSettings s;
    s.ComboBox1 = kPageSizeCustom;
    s.EditPageWidth = std::to_string(width);
    s.EditPageHeight = std::to_string(height);
    return s;
}

// An 80 x 40 box on a 200 x 160 page.
std::function<void(PageImageSettings&)> Box(Anchor anchor, int turn) {
    // Replaces the whole settings. Worked: middle centre puts the 80 x 40 box at (200 - 80) / 2 =
    // 60 from the left and (160 - 40) / 2 = 60 from the top, and the box stays 80 x 40 at every
    // turn.
    return [=](PageImageSettings& s) {
        s = CustomPage(200, 160);
        s.ComboBox4 = kImageSizeCustom;
        s.EditImageWidth = "80";
        s.EditImageHeight = "40";
        s.SpeedButtonDown = anchor;
        s.ComboBox5 = turn;
    };
}

// A10 is 26 x 37 mm.
constexpr double kA10Short = 26 / 25.4 * 72, kA10Long = 37 / 25.4 * 72;

// Worked: original size at 90 degrees on a 100 x 80 page turns the 40 x 20 picture to 20 x 40, so
// bottom centre gives left (100 - 20) / 2 = 40 and top 80 - 40 = 40; on the 30 x 100 page the
// picture is scaled by 30 / 40 to 30 x 15.
const RenderCase kCases[] = {
    {"custom box, middle centre, 0 degrees", Box(Anchor::MC, 0), 200, 160, 60, 60, 80, 40, 0},
    {"custom box, middle centre, 90 degrees", Box(Anchor::MC, 1), 200, 160, 60, 60, 80, 40, 1},
    {"custom box, middle centre, 180 degrees", Box(Anchor::MC, 2), 200, 160, 60, 60, 80, 40, 2},
    {"custom box, middle centre, 270 degrees", Box(Anchor::MC, 3), 200, 160, 60, 60, 80, 40, 3},
    {"custom box, top left, 90 degrees", Box(Anchor::TL, 1), 200, 160, 0, 0, 80, 40, 1},
    {"custom box, top right, 180 degrees", Box(Anchor::TR, 2), 200, 160, 120, 0, 80, 40, 2},
    {"custom box, bottom left, 270 degrees", Box(Anchor::BL, 3), 200, 160, 0, 120, 80, 40, 3},
    {"custom box, bottom right, 0 degrees", Box(Anchor::BR, 0), 200, 160, 120, 120, 80, 40, 0},
    {"stretch, 180 degrees",
     [](auto& s) {
         s = CustomPage(200, 160);
         s.ComboBox4 = kImageSizeStretch;
         s.ComboBox5 = 2;
     },
     200, 160, 0, 0, 200, 160, 2},
    {"stretch, 270 degrees, anchor ignored",
     [](auto& s) {
         s = CustomPage(200, 160);
         s.ComboBox4 = kImageSizeStretch;
         s.SpeedButtonDown = Anchor::TL;
         s.ComboBox5 = 3;
     },
     200, 160, 0, 0, 200, 160, 3},
    {"original size, bottom centre, 90 degrees: the turned picture keeps its proportions",
     [](auto& s) {
         s = CustomPage(100, 80);
         s.ComboBox4 = kImageSizeOriginal;
         s.SpeedButtonDown = Anchor::BC;
         s.ComboBox5 = 1;
     },
     100, 80, 40, 40, 20, 40, 1},
    {"original size wider than the page is scaled down keeping its proportions",
     [](auto& s) {
         s = CustomPage(30, 100);
         s.ComboBox4 = kImageSizeOriginal;
         s.SpeedButtonDown = Anchor::TL;
     },
     30, 100, 0, 0, 30, 15, 0},
    {"image size, 90 degrees: the page turns and the picture fills it", [](auto& s) { s.ComboBox5 = 1; }, 20,
     40, 0, 0, 20, 40, 1},
    {"image size, 270 degrees", [](auto& s) { s.ComboBox5 = 3; }, 20, 40, 0, 0, 20, 40, 3},
    {"A10 landscape, fitted in the middle",
     [](auto& s) {
         // Index 11 is the A10 entry and ComboBox3 = 1 asks for landscape; the 2:1 picture fills
         // the long side, so it is kA10Long / 2 tall and centred vertically.
         s.ComboBox1 = 11;
         s.ComboBox3 = 1;
     },
     kA10Long, kA10Short, 0, (kA10Short - kA10Long / 2) / 2, kA10Long, kA10Long / 2, 0},
    {"A10 portrait, fitted bottom left at 90 degrees",
     [](auto& s) {
         // Portrait at a quarter turn: the picture becomes 1:2, fills the long side and sits
         // against the left edge.
         s.ComboBox1 = 11;
         s.SpeedButtonDown = Anchor::BL;
         s.ComboBox5 = 1;
     },
     kA10Short, kA10Long, 0, 0, kA10Long / 2, kA10Long, 1},
};

// The page size pdfinfo reports, in points.
std::pair<double, double> PageSizeByPoppler(const std::filesystem::path& pdf) {
    // When the output has no page size line, or it fails to parse, both sides stay 0 and the size
    // checks fail instead of reading garbage.
    const auto r = test::Run("pdfinfo " + test::Quote(pdf));
    double w = 0, h = 0;
    if (const auto at = r.output.find("Page size:"); at != std::string::npos)
        std::sscanf(r.output.c_str() + at, "Page size: %lf x %lf", &w, &h);
    return {w, h};
}

// Allows up to 48 levels either way on each channel, so pixels near the expected colour still
// match.
bool Near(const test::Pixels& p, int x, int y, Rgb c) {
    return std::abs(p.At(x, y, 0) - c.r) <= 48 && std::abs(p.At(x, y, 1) - c.g) <= 48 &&
           std::abs(p.At(x, y, 2) - c.b) <= 48;
}

TEST(PageLayoutRendered, PictureLandsInItsBoxTurnedAsChosen) {
    test::TempDir dir;
    for (const RenderCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "page.pdf";
        {
            // The block ends the lectern before the saved file is checked and rendered.
            TLectern lectern;
            ASSERT_NE(lectern.AddImageFromBytes(test::QuadrantBmp(kImageWidth, kImageHeight), 0), 0);
            PageImageSettings s;
            c.change(s);
            PlaceImageOnPage(lectern, s);
            ASSERT_EQ(lectern.PageCount(), 1);
            ASSERT_EQ(lectern.SaveToFile(file), 1);
        }
        // qpdf --check exits with 0 only when it finds the file well formed; its report is printed
        // on failure.
        const auto check = test::Run("qpdf --check " + test::Quote(file));
        EXPECT_EQ(check.exitCode, 0) << check.output;
        const auto [pw, ph] = PageSizeByPoppler(file);
        EXPECT_NEAR(pw, c.pageWidth, 0.01);
        EXPECT_NEAR(ph, c.pageHeight, 0.01);

        // About 4 pixels a point for the small pages, 1 for the large ones.
        const double scale = std::max(1.0, std::floor(200 / std::max(c.pageWidth, c.pageHeight)));
        const test::Pixels page = test::RenderMuPdf(file, static_cast<int>(std::lround(c.pageWidth * scale)),
                                                    static_cast<int>(std::lround(c.pageHeight * scale)));
        ASSERT_GT(page.width, 0);
        ASSERT_EQ(page.channels, 3);
        // Pixels per point come from the size actually rendered, so rounding of the requested size
        // does not shift the sampled spots.
        const double sx = page.width / c.pageWidth, sy = page.height / c.pageHeight;
        const double left = c.left * sx, top = c.top * sy, right = (c.left + c.width) * sx,
                     bottom = (c.top + c.height) * sy;
        const auto px = [](double v) { return static_cast<int>(std::floor(v)); };

        // Each quadrant at its centre and at its outer corner, a few pixels in.
        const double inset = 3;
        // Indexed [column or row][spot]: spot 0 is the quadrant's centre, spot 1 its outer corner,
        // three pixels in from the box edges.
        const double xs[2][2] = {{left + (right - left) / 4, left + inset},
                                 {left + 3 * (right - left) / 4, right - inset}};
        const double ys[2][2] = {{top + (bottom - top) / 4, top + inset},
                                 {top + 3 * (bottom - top) / 4, bottom - inset}};
        for (int q = 0; q < 4; ++q) {
            const Rgb want = kSeen[c.turn][q];
            for (int at = 0; at < 2; ++at) {
                // q % 2 picks the column and q / 2 the row, matching kSeen's order; q = 2, for
                // example, is the left column of the bottom row.
                const int x = px(xs[q % 2][at]), y = px(ys[q / 2][at]);
                EXPECT_TRUE(Near(page, x, y, want))
                    << "quadrant " << q << " at " << x << "," << y << ": " << page.At(x, y, 0) << " "
                    << page.At(x, y, 1) << " " << page.At(x, y, 2);
            }
        }
        // Blank page just outside each edge of the box, where there is page.
        const double midX = (left + right) / 2, midY = (top + bottom) / 2;
        for (const auto& [x, y] : {std::pair{left - inset, midY},
                                   {right + inset, midY},
                                   {midX, top - inset},
                                   {midX, bottom + inset}}) {
            // Spots off the rendered page are skipped; in the stretch and fill cases the box spans
            // the page, so most or all of them are.
            if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
            EXPECT_TRUE(Near(page, px(x), px(y), test::kWhite)) << "outside at " << px(x) << "," << px(y);
        }
    }
}

} // namespace
} // namespace pictavo
