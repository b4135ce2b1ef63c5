/*
 * Checks how image settings turn into drawing and page-size plans, then what PlaceImageOnPage does
 * to a TLectern. PlanDrawing and PlanPageSize are tested as pure functions against expected
 * DrawCall and PageSizeCall values, which the PrintTo overloads make readable in failure messages.
 * Covered maps a DrawRotatedImage call back to the rectangle it covers, so the boxed test checks
 * both the exact call and the box it fills. Imported supplies a lectern with the quadrant picture
 * selected; the error tests compare its page size and content stream before and after a refused
 * placement.
 */
#include "conversion/page_layout.h"

#include "conversion/conversion_error.h"
#include "pdf/lectern.h"
#include "quadrant_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

namespace pictavo {

// Declared in pictavo's namespace so googletest finds it by argument lookup and shows the call's
// fields when an EXPECT_EQ fails.
void PrintTo(const DrawCall& c, std::ostream* os) {
    if (c.operation == DrawCall::Operation::FitImage)
        *os << "FitImage(" << c.x << ", " << c.y << ", " << c.width << ", " << c.height << ", " << c.hAlign
            << ", " << c.vAlign << ", " << c.rotate << ")";
    else
        *os << "DrawRotatedImage(" << c.x << ", " << c.y << ", " << c.width << ", " << c.height << ", "
            << c.angle << ")";
}

// An empty paper name means the call sets explicit dimensions.
void PrintTo(const PageSizeCall& c, std::ostream* os) {
    if (!c.paperName.empty())
        *os << "SetPageSize(\"" << c.paperName << "\")";
    else
        *os << "SetPageDimensions(" << c.width << ", " << c.height << ")";
}

namespace {

using Op = DrawCall::Operation;

// Fields it does not name keep DrawCall's defaults.
DrawCall Rotated(double x, double y, double w, double h, double angle) {
    return {.operation = Op::DrawRotatedImage, .x = x, .y = y, .width = w, .height = h, .angle = angle};
}

// The y given to FitImage is the top of the frame: the fit cases pass the page height.
DrawCall Fit(double left, double top, double w, double h, int hAlign, int vAlign, int rotate) {
    return {.operation = Op::FitImage,
            .x = left,
            .y = top,
            .width = w,
            .height = h,
            .hAlign = hAlign,
            .vAlign = vAlign,
            .rotate = rotate};
}

// Where the image lands once DrawRotatedImage has turned it: the bounds of its four corners.
struct Bounds {
    double left, bottom, right, top;
};
// Turns each corner counter-clockwise about (x, y), with y up. Worked: Rotated(400, 350, 100, 200,
// 90) has cos 0 and sin 1, so corner (100, 0) lands at (400, 450) and (100, 200) at (200, 450),
// giving left 200, bottom 350, right 400, top 450.
Bounds Covered(const DrawCall& c) {
    const double r = c.angle * M_PI / 180, cs = std::cos(r), sn = std::sin(r);
    // Starting far outside lets the first corner set every side.
    Bounds b{1e9, 1e9, -1e9, -1e9};
    for (const auto& [u, v] : {std::pair{0.0, 0.0}, {c.width, 0.0}, {0.0, c.height}, {c.width, c.height}}) {
        const double x = c.x + u * cs - v * sn, y = c.y + u * sn + v * cs;
        b = {std::min(b.left, x), std::min(b.bottom, y), std::max(b.right, x), std::max(b.top, y)};
    }
    return b;
}

// A 200 x 100 box with the chosen size mode, anchor and turn; page settings stay default.
PageImageSettings Boxed(int imageSize, Anchor anchor, int turn) {
    PageImageSettings s;
    s.ComboBox4 = imageSize;
    s.EditImageWidth = "200";
    s.EditImageHeight = "100";
    s.SpeedButtonDown = anchor;
    s.ComboBox5 = turn;
    return s;
}

// A 200 x 100 box on a 600 x 800 page, every anchor and every turn. The box's left and bottom edges per
// anchor, then the point handed over per turn ("0 Degree", "90 Degrees", "180 Degrees", "270 Degrees").
struct BoxedRow {
    Anchor anchor;
    double left, bottom;
    std::array<std::pair<double, double>, 4> points;
};
// On the 600 x 800 page a centred box's left is (600 - 200) / 2 = 200 and its middle bottom (800 -
// 100) / 2 = 350; the point per turn is the corner the turned image starts from, e.g. 90 degrees
// starts at the box's top-left.
constexpr BoxedRow kBoxedRows[] = {
    {Anchor::TL, 0, 700, {{{0, 700}, {0, 800}, {200, 800}, {200, 700}}}},
    {Anchor::TC, 200, 700, {{{200, 700}, {200, 800}, {400, 800}, {400, 700}}}},
    {Anchor::TR, 400, 700, {{{400, 700}, {400, 800}, {600, 800}, {600, 700}}}},
    {Anchor::ML, 0, 350, {{{0, 350}, {0, 450}, {200, 450}, {200, 350}}}},
    {Anchor::MC, 200, 350, {{{200, 350}, {200, 450}, {400, 450}, {400, 350}}}},
    {Anchor::MR, 400, 350, {{{400, 350}, {400, 450}, {600, 450}, {600, 350}}}},
    {Anchor::BL, 0, 0, {{{0, 0}, {0, 100}, {200, 100}, {200, 0}}}},
    {Anchor::BC, 200, 0, {{{200, 0}, {200, 100}, {400, 100}, {400, 0}}}},
    {Anchor::BR, 400, 0, {{{400, 0}, {400, 100}, {600, 100}, {600, 0}}}},
};
// A clockwise turn of n quarters is drawn as a counter-clockwise angle of 360 - 90n, with 0 for no
// turn.
constexpr double kAngleOfTurn[] = {0, 270, 180, 90};

TEST(PageLayout, BoxedImageEveryAnchorAndTurnCoversItsBox) {
    // "Custom..." 200 x 100 and "Original Size" of an image that is 200 x 100 once turned give the same box.
    for (const int imageSize : {kImageSizeCustom, kImageSizeOriginal}) {
        for (const BoxedRow& row : kBoxedRows) {
            for (int turn = 0; turn < 4; ++turn) {
                // Quarter turns draw the image 100 x 200 so that, once turned, it spans the 200 x
                // 100 box.
                const bool quarter = turn % 2 == 1;
                // For original size the picture is given as 100 x 200 on quarter turns, so that
                // turned it is 200 x 100 like the custom box.
                const bool turnedImage = imageSize == kImageSizeOriginal && quarter;
                const DrawCall call = PlanDrawing(Boxed(imageSize, row.anchor, turn), turnedImage ? 100 : 200,
                                                  turnedImage ? 200 : 100, 600, 800);
                const auto [x, y] = row.points[turn];
                EXPECT_EQ(call, Rotated(x, y, quarter ? 100 : 200, quarter ? 200 : 100, kAngleOfTurn[turn]))
                    << AnchorButtonName(row.anchor) << " " << kRotationItems[turn] << " " << imageSize;
                // Besides the exact call, the covered rectangle must be the anchored box whatever
                // the turn.
                const Bounds b = Covered(call);
                EXPECT_NEAR(b.left, row.left, 1e-9);
                EXPECT_NEAR(b.bottom, row.bottom, 1e-9);
                EXPECT_NEAR(b.right, row.left + 200, 1e-9);
                EXPECT_NEAR(b.top, row.bottom + 100, 1e-9);
            }
        }
    }
}

// Worked: 1000 x 300 on a 600 x 800 page is scaled by 0.6 to 600 x 180 and centred at y = 400 - 90
// = 310; on a 301 x 201 page the centred box starts at 50.5, 50.5, halves not rounded.
TEST(PageLayout, WorkedPlacements) {
    const struct {
        const char* what;
        std::function<void(PageImageSettings&)> change;
        int imageWidth, imageHeight;
        double pageWidth, pageHeight;
        DrawCall expected;
    } cases[] = {
        {"custom 200 x 100 middle centre", [](auto& s) { s = Boxed(kImageSizeCustom, Anchor::MC, 0); }, 50,
         50, 600, 800, Rotated(200, 350, 200, 100, 0)},
        {"the same at 270 degrees", [](auto& s) { s = Boxed(kImageSizeCustom, Anchor::MC, 3); }, 50, 50, 600,
         800, Rotated(400, 350, 100, 200, 90)},
        {"bottom left at 270 degrees", [](auto& s) { s = Boxed(kImageSizeCustom, Anchor::BL, 3); }, 50, 50,
         600, 800, Rotated(200, 0, 100, 200, 90)},
        // A picture larger than the page is scaled down to fit it, keeping its proportions.
        {"original size wider than the page keeps its proportions",
         [](auto& s) { s.ComboBox4 = kImageSizeOriginal; }, 1000, 300, 600, 800,
         Rotated(0, 400 - 300 * 0.6 / 2, 1000 * 0.6, 300 * 0.6, 0)},
        {"original size at 90 degrees keeps the picture's proportions",
         [](auto& s) {
             // The 300 x 100 picture turned 270 degrees from (0, 800) covers x 0 to 100 and y 500
             // to 800, the top-left corner.
             s.ComboBox4 = kImageSizeOriginal;
             s.SpeedButtonDown = Anchor::TL;
             s.ComboBox5 = 1;
         },
         300, 100, 600, 800, Rotated(0, 800, 300, 100, 270)},
        {"original size at 270 degrees, turned wider than the page: scaled down whole",
         [](auto& s) {
             // Turned, the 100 x 900 picture is 900 wide, so it is scaled by 600 / 900 to about
             // 600 x 66.7 and drawn at 90 degrees from (600, 733.3), covering the top strip.
             s.ComboBox4 = kImageSizeOriginal;
             s.SpeedButtonDown = Anchor::TL;
             s.ComboBox5 = 3;
         },
         100, 900, 600, 800,
         Rotated(std::min(900 * (600.0 / 900), 600.0), 800 - 100 * (600.0 / 900), 100 * (600.0 / 900),
                 std::min(900 * (600.0 / 900), 600.0), 90)},
        {"custom larger than the page, scaled down keeping its proportions",
         [](auto& s) {
             // 700 x 50 is scaled by 600 / 700 to 600 x about 42.9, so bottom right starts at x =
             // 0; the space and tab around 50 are ignored.
             s = Boxed(kImageSizeCustom, Anchor::BR, 0);
             s.EditImageWidth = "700";
             s.EditImageHeight = " 50\t";
         },
         10, 10, 600, 800, Rotated(600 - std::min(700 * (600.0 / 700), 600.0), 0, std::min(700 * (600.0 / 700), 600.0),
                                   50 * (600.0 / 700), 0)},
        {"custom on an odd page, halves kept", [](auto& s) { s = Boxed(kImageSizeCustom, Anchor::MC, 0); }, 1,
         1, 301, 201, Rotated(50.5, 50.5, 200, 100, 0)},
        {"stretch 0 degrees", [](auto& s) { s.ComboBox4 = kImageSizeStretch; }, 10, 20, 600, 800,
         Rotated(0, 0, 600, 800, 0)},
        {"stretch 90 degrees ignores the anchor",
         [](auto& s) {
             // The page-sized image is drawn 800 x 600 and turned 270 degrees from the top-left
             // corner, covering the page exactly.
             s.ComboBox4 = kImageSizeStretch;
             s.SpeedButtonDown = Anchor::BR;
             s.ComboBox5 = 1;
         },
         10, 20, 600, 800, Rotated(0, 800, 800, 600, 270)},
        {"stretch 180 degrees",
         [](auto& s) {
             // A half turn draws from the top-right corner at 180 degrees.
             s.ComboBox4 = kImageSizeStretch;
             s.SpeedButtonDown = Anchor::TL;
             s.ComboBox5 = 2;
         },
         10, 20, 600, 800, Rotated(600, 800, 600, 800, 180)},
        {"stretch 270 degrees",
         [](auto& s) {
             // 270 degrees clockwise is drawn at 90 from the bottom-right corner.
             s.ComboBox4 = kImageSizeStretch;
             s.ComboBox5 = 3;
         },
         10, 20, 600, 800, Rotated(600, 0, 800, 600, 90)},
        {"fit 0 degrees, middle centre", [](auto&) {}, 10, 20, 600, 800, Fit(0, 800, 600, 800, 1, 1, 0)},
        {"fit 90 degrees turns a quarter clockwise",
         [](auto& s) {
             // With the image size left at its default the plan is FitImage over the whole page;
             // each fit case differs only in alignment and rotate codes, and turns 1, 2 and 3 give
             // rotate codes 2, 3 and 1.
             s.SpeedButtonDown = Anchor::TR;
             s.ComboBox5 = 1;
         },
         10, 20, 600, 800, Fit(0, 800, 600, 800, 2, 0, 2)},
        {"fit 180 degrees",
         [](auto& s) {
             s.SpeedButtonDown = Anchor::BL;
             s.ComboBox5 = 2;
         },
         10, 20, 600, 800, Fit(0, 800, 600, 800, 0, 2, 3)},
        {"fit 270 degrees turns a quarter counter-clockwise",
         [](auto& s) {
             // A different page size shows the fit frame follows the page: (0, 1000) with 800 x
             // 1000.
             s.SpeedButtonDown = Anchor::BC;
             s.ComboBox5 = 3;
         },
         10, 20, 800, 1000, Fit(0, 1000, 800, 1000, 1, 2, 1)},
    };
    for (const auto& c : cases) {
        PageImageSettings s;
        c.change(s);
        EXPECT_EQ(PlanDrawing(s, c.imageWidth, c.imageHeight, c.pageWidth, c.pageHeight), c.expected)
            << c.what;
    }
}

// With a 1000 x 800 image, the image page size swaps its sides on quarter turns and ignores
// orientation; named sizes take orientation and ignore the turn; custom ignores both and trims its
// texts.
TEST(PageLayout, PageSizeByChoiceOrientationAndTurn) {
    const struct {
        int pageSize, orientation, turn;
        const char* width;
        const char* height;
        PageSizeCall expected;
    } cases[] = {
        {kPageSizeImage, 0, 0, "", "", {"", 1000, 800}},
        {kPageSizeImage, 0, 1, "", "", {"", 800, 1000}}, // the page turns with the image
        {kPageSizeImage, 1, 2, "", "", {"", 1000, 800}}, // orientation is for named sizes only
        {kPageSizeImage, 0, 3, "", "", {"", 800, 1000}},
        {5, 0, 1, "", "", {"A4", 0, 0}},
        {5, 1, 0, "", "", {"A4 Landscape", 0, 0}},
        {43, 1, 3, "", "", {"Letter Landscape", 0, 0}},
        {49, 0, 0, "", "", {"Folio", 0, 0}},
        {kPageSizeCustom, 1, 1, " 600 ", "\t800", {"", 600, 800}},
    };
    for (const auto& c : cases) {
        PageImageSettings s;
        s.ComboBox1 = c.pageSize;
        s.ComboBox3 = c.orientation;
        s.ComboBox5 = c.turn;
        s.EditPageWidth = c.width; // read only for "Custom..."
        s.EditPageHeight = c.height;
        EXPECT_EQ(PlanPageSize(s, 1000, 800), c.expected) << kPageSizeItems[c.pageSize] << " " << c.turn;
    }
}

// A lectern whose selected image is the quadrant picture.
struct Imported {
    // A fresh lectern per Imported, so each check starts from the same untouched page.
    TLectern lectern;
    Imported(int width, int height) {
        // A zero return from AddImageFromBytes fails the test here.
        EXPECT_NE(lectern.AddImageFromBytes(test::QuadrantBmp(width, height), 0), 0);
    }
    // The selected page's target stream data, or "" when there is no such stream; used to see
    // whether placement wrote anything.
    std::string Content() {
        const TPDFStream* stream = lectern.SelectedDocument()->PageTree()->TargetStream();
        return stream ? stream->Data() : std::string();
    }
};

// Walks the named sizes before "Custom...", placing the picture once in each orientation and
// reading back the page the lectern ends with.
TEST(PageLayout, EveryNamedSizeIsKnownToTheFacadeBothWays) {
    for (int index = 1; index < kPageSizeCustom; ++index) {
        double sides[2][2];
        for (int orientation = 0; orientation < 2; ++orientation) {
            Imported pdf(4, 2);
            PageImageSettings s;
            s.ComboBox1 = index;
            s.ComboBox3 = orientation;
            // A name the facade lacked would throw here.
            EXPECT_NO_THROW(PlaceImageOnPage(pdf.lectern, s)) << kPageSizeItems[index];
            sides[orientation][0] = pdf.lectern.PageWidth();
            sides[orientation][1] = pdf.lectern.PageHeight();
        }
        const std::string_view name = kPageSizeItems[index];
        // Ledger is the one exception: both orientations give 1224 x 792.
        if (name == "Ledger") {
            // The facade's Ledger is 17 x 11 inches whichever way it is asked for.
            for (const auto& side : sides) {
                EXPECT_NEAR(side[0], 1224, 1e-9);
                EXPECT_NEAR(side[1], 792, 1e-9);
            }
            continue;
        }
        // Portrait must be taller than wide, and landscape must swap the portrait sides exactly.
        EXPECT_LT(sides[0][0], sides[0][1]) << name;
        EXPECT_EQ(sides[1][0], sides[0][1]) << name;
        EXPECT_EQ(sides[1][1], sides[0][0]) << name;
    }
}

// The message of the ConversionError that PlaceImageOnPage throws, or "" when it throws none.
std::string PlacementError(TLectern& lectern, const PageImageSettings& settings) {
    // Only ConversionError is turned into a message; any other exception still reaches the test
    // and fails it.
    try {
        PlaceImageOnPage(lectern, settings);
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "";
}

// Each refused setting must leave the lectern's starting 612 x 792 page and its content stream as
// they were, and the message quotes the text trimmed, as " 8.5 " shows.
TEST(PageLayout, UnusableSettingsStopBeforeThePageIsTouched) {
    const struct {
        std::function<void(PageImageSettings&)> change;
        const char* message;
    } cases[] = {
        {[](auto& s) {
             s.ComboBox1 = kPageSizeCustom;
             s.EditPageWidth = "abc";
             s.EditPageHeight = "def";
         },
         "Custom page width \"abc\" is not a whole number of points"},
        {[](auto& s) {
             s.ComboBox1 = kPageSizeCustom;
             s.EditPageHeight = " 8.5 ";
         },
         "Custom page height \"8.5\" is not a whole number of points"},
        {[](auto& s) {
             s.ComboBox1 = kPageSizeCustom;
             s.EditPageWidth = "";
         },
         "Custom page width \"\" is not a whole number of points"},
        {[](auto& s) {
             s.ComboBox1 = kPageSizeCustom;
             s.EditPageWidth = "2";
         },
         "Custom page width of 2 points is outside what a PDF page may measure, 3 to 14400 points"},
        {[](auto& s) {
             s.ComboBox1 = kPageSizeCustom;
             s.EditPageHeight = "14401";
         },
         "Custom page height of 14401 points is outside what a PDF page may measure, 3 to 14400 points"},
        {[](auto& s) {
             s.ComboBox4 = kImageSizeCustom;
             s.EditImageWidth = "0";
         },
         "Custom image width of 0 points is too small: it must be at least 1 point"},
        {[](auto& s) {
             // Both a page width and an image height are wrong, and the page message wins.
             s.ComboBox1 = kPageSizeCustom; // the page's texts are read first
             s.EditPageWidth = "x";
             s.ComboBox4 = kImageSizeCustom;
             s.EditImageHeight = "-5";
         },
         "Custom page width \"x\" is not a whole number of points"},
        {[](auto& s) {
             s.ComboBox4 = kImageSizeCustom;
             s.EditImageHeight = "-5";
         },
         "Custom image height of -5 points is too small: it must be at least 1 point"},
        {[](auto& s) {
             s.ComboBox4 = kImageSizeCustom;
             s.EditImageWidth = "12pt";
         },
         "Custom image width \"12pt\" is not a whole number of points"},
    };
    for (const auto& c : cases) {
        Imported pdf(4, 2);
        const std::string before = pdf.Content();
        PageImageSettings s;
        c.change(s);
        EXPECT_EQ(PlacementError(pdf.lectern, s), c.message);
        EXPECT_EQ(pdf.lectern.PageWidth(), 612) << c.message;
        EXPECT_EQ(pdf.lectern.PageHeight(), 792) << c.message;
        EXPECT_EQ(pdf.Content(), before) << c.message;
        // The plans refuse the same settings on their own.
        EXPECT_THROW(PlanDrawing(s, 4, 2, 612, 792), ConversionError) << c.message;
        EXPECT_THROW(PlanPageSize(s, 4, 2), ConversionError) << c.message;
    }
}

TEST(PageLayout, CustomPageAtTheLimitsIsAccepted) {
    // 3 and 14400 points are both inside the accepted range, in either direction.
    for (const auto& [width, height] : {std::pair{"3", "14400"}, {"14400", "3"}}) {
        Imported pdf(4, 2);
        PageImageSettings s;
        s.ComboBox1 = kPageSizeCustom;
        s.EditPageWidth = width;
        s.EditPageHeight = height;
        PlaceImageOnPage(pdf.lectern, s);
        EXPECT_EQ(pdf.lectern.PageWidth(), std::stoi(width));
        EXPECT_EQ(pdf.lectern.PageHeight(), std::stoi(height));
        // " Do" is the PDF operator that paints an image, so its presence shows the picture was
        // drawn.
        EXPECT_NE(pdf.Content().find(" Do"), std::string::npos);
    }
}

// No image is added, so placement must fail with its message and leave the 612 x 792 page
// unchanged.
TEST(PageLayout, NoSelectedImageIsAnErrorNotAnEmptyPage) {
    TLectern lectern;
    EXPECT_EQ(PlacementError(lectern, PageImageSettings{}),
              "There is no image to place on the page: the picture was not imported");
    EXPECT_EQ(lectern.PageWidth(), 612);
    EXPECT_EQ(lectern.PageHeight(), 792);
}

} // namespace
} // namespace pictavo
