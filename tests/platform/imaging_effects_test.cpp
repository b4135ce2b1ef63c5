// The effects on the working picture and the files written from it: flips against ImageMagick's, grey
// levels, the three kinds of threshold, equalisation, skew found and straightened, and every save format
// imported by our PDF library.
#include "platform/imaging/imaging.h"

#include "imaging_fixtures.h"
#include "pdf/lectern.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include <jpeglib.h>

namespace pictavo {
namespace {

using namespace test;
using Format = TImagingSaveFormat;

// Wraps the fixtures' Quote so that paths can be joined into ImageMagick command lines built by
// string concatenation.
std::string Q(const std::filesystem::path& p) {
    return Quote(p);
}

// Leptonica's getters take a non-const PIX*, so the view's const picture is cast here only to be
// read. The result is 1, 8 or 32 for the pictures these tests use.
int Depth(const TImagingView& view) {
    return pixGetDepth(const_cast<PIX*>(view.Pix()));
}

// Packs a colour the way Leptonica stores 32-bit pixels: red in the top byte, then green, then
// blue, with the low byte left at zero. For example, Rgb(255, 0, 0) gives 0xFF000000.
l_uint32 Rgb(int r, int g, int b) {
    return l_uint32(r) << 24 | l_uint32(g) << 16 | l_uint32(b) << 8;
}

// A grey picture whose level at (x, y) is level(x, y).
template <class F> TPixPtr GrayPicture(int width, int height, F level) {
    // Each level is cast straight to a pixel value, so callers keep level(x, y) within 0..255.
    TPixPtr pix(pixCreate(width, height, 8));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixSetPixel(pix.get(), x, y, static_cast<l_uint32>(level(x, y)));
    return pix;
}

// Returns the raw stored value. For an 8-bit picture that is the grey level; for a 1-bit picture
// it is 0 or 1, where Leptonica's 1 is black.
int GrayAt(const TImagingView& view, int x, int y) {
    l_uint32 value = 0;
    pixGetPixel(const_cast<PIX*>(view.Pix()), x, y, &value);
    return static_cast<int>(value);
}

// Blank must empty the picture, its size and its file type, yet keep caller settings such as the
// JPEG quality of 55 set before loading.
TEST(View, BlankIsAFreshViewKeepingTheCallersSettings) {
    TempDir dir;
    TImagingView view;
    view.IO.Params.JpegQuality = 55;
    view.IO.Params.FrameIndex = 0;
    view.IO.LoadImageFile(MakeSource(dir));
    ASSERT_FALSE(view.Empty());
    view.Blank();
    EXPECT_TRUE(view.Empty());
    EXPECT_EQ(0, view.Width());
    EXPECT_EQ(0, view.IO.Params.Width);
    EXPECT_EQ(TImagingFileType::Unknown, view.IO.Params.FileType);
    EXPECT_EQ(55, view.IO.Params.JpegQuality);
    std::string out;
    // Saving an empty view must throw ImagingError and write nothing into the output string.
    EXPECT_THROW(view.IO.SaveImageToStream(out, Format::PNG), ImagingError);
    EXPECT_TRUE(out.empty());
    // Effects on nothing do nothing.
    view.Proc.Flip(0);
    view.Proc.ConvertToBWThreshold(-1);
    view.Proc.RotateAndCrop(5, true, 0);
    // DetectSkew on an empty view is expected to report no turn at all, that is 0.
    EXPECT_EQ(0, view.Proc.DetectSkew(0, 30, 0.1, false));
    EXPECT_TRUE(view.Empty());
}

// Each direction list is checked against the matching ImageMagick operation on both a colour and a
// 1-bit file. Direction 0 mirrors left to right like -flop, and 1 mirrors top to bottom like
// -flip. Both together equal a half turn, while 2 must leave the picture as loaded.
TEST(Flip, MirrorsAsImageMagickDoes) {
    TempDir dir;
    const auto source = MakeSource(dir);
    // Makes the 1-bit PBM that the bilevel cases load; it is created once, before the loop.
    Convert(Q(source) + " -monochrome " + Q(dir / "bilevel.pbm"));
    struct Case {
        const char* file;
        std::vector<int> directions;
        const char* operation;
    };
    const Case cases[] = {
        {"source.png", {0}, "-flop"},          {"source.png", {1}, "-flip"},
        {"source.png", {0, 1}, "-rotate 180"}, {"bilevel.pbm", {0}, "-flop"},
        {"bilevel.pbm", {1}, "-flip"},         {"source.png", {2}, ""}, // not a direction: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.operation);
        TImagingView view;
        view.IO.LoadImageFile(dir / c.file);
        // The depth is taken before flipping so that the check below proves a flip never changes
        // bit depth, 1-bit pictures included.
        const int depth = Depth(view);
        for (int direction : c.directions) view.Proc.Flip(direction);
        // With an empty operation, as in the direction 2 case, convert only copies the file, so
        // the expected result is the unflipped picture.
        Convert(Q(dir / c.file) + " " + c.operation + " " + Q(dir / "expected.png"));
        EXPECT_EQ(0, MaxDifference(ReferenceRgb(dir / "expected.png"), RgbOf(view)));
        EXPECT_EQ(depth, Depth(view));
    }
}

// These are Rec. 601 luma weights rounded to whole levels. For the last case, 0.299*100 +
// 0.587*150 + 0.114*200 = 140.75, which rounds to 141. A difference of one level is allowed.
TEST(Gray, LumaOfEachColour) {
    struct Case {
        int r, g, b, gray;
    };
    const Case cases[] = {{255, 0, 0, 76},      {0, 255, 0, 150}, {0, 0, 255, 29},
                          {255, 255, 255, 255}, {0, 0, 0, 0},     {100, 150, 200, 141}};
    // One pixel per case, laid out in a single row.
    TPixPtr pix(pixCreate(static_cast<int>(std::size(cases)), 1, 32));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        pixSetPixel(pix.get(), static_cast<int>(i), 0, Rgb(cases[i].r, cases[i].g, cases[i].b));
    TImagingView view;
    view.SetPix(std::move(pix));
    view.Proc.ConvertToGray();
    ASSERT_EQ(8, Depth(view));
    // The grey result must be plain 8-bit with no colour map left over from the source.
    EXPECT_EQ(nullptr, pixGetColormap(const_cast<PIX*>(view.Pix())));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_NEAR(cases[i].gray, GrayAt(view, int(i), 0), 1) << i;
}

// A GIF with a colour map and a 1-bit PBM must both come out as 8-bit grey without a map. They are
// compared with ImageMagick's Rec601Luma grey, within one level.
TEST(Gray, PalettesAndBilevelPicturesBecomePlainGrey) {
    TempDir dir;
    const auto source = MakeSource(dir);
    Convert(Q(source) + " " + Q(dir / "palette.gif"));
    Convert(Q(source) + " -monochrome " + Q(dir / "bilevel.pbm"));
    for (const char* name : {"palette.gif", "bilevel.pbm"}) {
        SCOPED_TRACE(name);
        TImagingView view;
        view.IO.LoadImageFile(dir / name);
        view.Proc.ConvertToGray();
        EXPECT_EQ(8, Depth(view));
        EXPECT_EQ(nullptr, pixGetColormap(const_cast<PIX*>(view.Pix())));
        Convert(Q(dir / name) + " -grayscale Rec601Luma -type TrueColor " + Q(dir / "expected.png"));
        EXPECT_LE(MaxDifference(ReferenceRgb(dir / "expected.png"), RgbOf(view)), 1);
    }
}

// On a ramp where x equals the level, every column below the threshold must read 1, which is
// black. With threshold 1 only column 0 is black; with 255, every column except the last is black.
TEST(Threshold, FixedLevelsBelowTheThresholdTurnBlack) {
    for (int threshold : {1, 100, 200, 255}) {
        SCOPED_TRACE(threshold);
        TImagingView view;
        view.SetPix(GrayPicture(256, 2, [](int x, int) { return x; }));
        view.Proc.ConvertToBWThreshold(threshold);
        ASSERT_EQ(1, Depth(view));
        for (int x = 0; x < 256; ++x) ASSERT_EQ(x < threshold ? 1 : 0, GrayAt(view, x, 1)) << x; // 1 is black
    }
}

// Thresholds of 0, below -2 and above 255 leave the 8-bit picture unconverted; -1 and -2 are taken
// by the automatic kinds below.
TEST(Threshold, ValuesOutsideTheRangeChangeNothing) {
    for (int threshold : {0, -3, 256}) {
        TImagingView view;
        view.SetPix(GrayPicture(16, 1, [](int x, int) { return x * 16; }));
        view.Proc.ConvertToBWThreshold(threshold);
        EXPECT_EQ(8, Depth(view)) << threshold;
    }
}

TEST(Threshold, AutomaticKindsSplitInkFromPaper) {
    // Paper around 200 and ink around 50, with noise: both automatic thresholds fall in the gap.
    std::mt19937 noise(7);
    // The generator has a fixed seed, so the noisy page is the same on every run. Ink spans 38..62
    // and paper 188..212, so neither kind can be judged correct by chance.
    std::uniform_int_distribution<int> jitter(-12, 12);
    // Ink fills rows 8..15, 32..39 and so on, and leaves a 6-pixel gap every 24 columns, much like
    // words on lines.
    auto ink = [](int x, int y) { return (y / 8) % 3 == 1 && (x / 6) % 4 != 3; };
    TPixPtr page = GrayPicture(120, 96, [&](int x, int y) { return (ink(x, y) ? 50 : 200) + jitter(noise); });
    for (int kind : {-1, -2}) {
        SCOPED_TRACE(kind);
        TImagingView view;
        // Each kind gets its own copy of the same noisy page, because the jitter lambda ran only
        // once, while building page.
        view.SetPix(TPixPtr(pixCopy(nullptr, page.get())));
        view.Proc.ConvertToBWThreshold(kind);
        ASSERT_EQ(1, Depth(view));
        int wrong = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 120; ++x) wrong += GrayAt(view, x, y) != (ink(x, y) ? 1 : 0);
        EXPECT_EQ(0, wrong);
    }
}

// Kind -1 is expected to put the middle level of 120 with the dark class, and kind -2 with the
// light one. The picture's columns are 10 at 40, 20 at 120 and 20 at 200, which gives the weights
// 1:2:2.
TEST(Threshold, OtsuAndMaximumEntropyDisagreeOnAMiddleLevel) {
    // One part at 40, two at 120, two at 200. Otsu's split with the largest variance between the classes
    // puts 120 with 40 (1*4*120^2 = 57600 against 3*2*106.7^2 = 68267 for the other split); Kapur's with
    // the largest sum of entropies puts it with 200 (0 + ln 2 against ln 3 - (2/3) ln 2 + 0).
    auto level = [](int x, int) { return x < 10 ? 40 : x < 30 ? 120 : 200; };
    struct Case {
        int kind;
        int blackAt120;
    };
    for (const Case& c : {Case{-1, 1}, Case{-2, 0}}) {
        SCOPED_TRACE(c.kind);
        TImagingView view;
        view.SetPix(GrayPicture(50, 4, level));
        view.Proc.ConvertToBWThreshold(c.kind);
        EXPECT_EQ(1, GrayAt(view, 5, 0));
        EXPECT_EQ(c.blackAt120, GrayAt(view, 20, 0));
        EXPECT_EQ(0, GrayAt(view, 40, 0));
    }
}

// A threshold of 100 on colour pixels is applied to their grey level, so red and blue, with luma
// below 100, turn black and green does not.
TEST(Threshold, ColourPicturesAreJudgedByTheirLuma) {
    TPixPtr pix(pixCreate(3, 1, 32));
    pixSetPixel(pix.get(), 0, 0, Rgb(255, 0, 0)); // luma 76
    pixSetPixel(pix.get(), 1, 0, Rgb(0, 255, 0)); // luma 150
    pixSetPixel(pix.get(), 2, 0, Rgb(0, 0, 255)); // luma 29
    TImagingView view;
    view.SetPix(std::move(pix));
    view.Proc.ConvertToBWThreshold(100);
    EXPECT_EQ(1, GrayAt(view, 0, 0));
    EXPECT_EQ(0, GrayAt(view, 1, 0));
    EXPECT_EQ(1, GrayAt(view, 2, 0));
}

TEST(Equalize, NarrowLevelsSpreadOverTheWholeRange) {
    TImagingView view;
    // Levels run from 100 at x = 0 to 140 at x = 63. Equalising must stretch them to near 0 and
    // 255 while keeping the left-to-right order.
    view.SetPix(GrayPicture(64, 8, [](int x, int) { return 100 + x * 40 / 63; }));
    view.Proc.HistAutoEqualize();
    ASSERT_EQ(8, Depth(view));
    EXPECT_LE(GrayAt(view, 0, 0), 10);
    EXPECT_GE(GrayAt(view, 63, 0), 245);
    for (int x = 1; x < 64; ++x) EXPECT_LE(GrayAt(view, x - 1, 4), GrayAt(view, x, 4));

    // Each colour channel on its own.
    TPixPtr colour(pixCreate(64, 4, 32));
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 4; ++y)
            pixSetPixel(colour.get(), x, y, Rgb(100 + x / 2, 20 + x / 4, 200 - x / 3));
    view.SetPix(std::move(colour));
    view.Proc.HistAutoEqualize();
    // The lowest level keeps its share of the pixels (2 of 64 columns for red, 4 for green, 3 for blue).
    const Pixels p = RgbOf(view);
    EXPECT_LE(p.At(0, 0, 0), 10);
    EXPECT_GE(p.At(63, 0, 0), 250);
    EXPECT_LE(p.At(0, 0, 1), 20);
    EXPECT_GE(p.At(63, 0, 1), 250);
    EXPECT_GE(p.At(0, 0, 2), 250); // blue falls along the row
    EXPECT_LE(p.At(63, 0, 2), 15);
}

TEST(Equalize, BilevelPicturesStayAsTheyAre) {
    TImagingView view;
    view.SetPix(GrayPicture(32, 8, [](int x, int) { return x < 16 ? 0 : 255; }));
    // A threshold of 128 turns the two-tone picture into a 1-bit one before equalising, which must
    // then change neither depth nor pixels.
    view.Proc.ConvertToBWThreshold(128);
    const TImagingBitmap before = view.ToBitmap();
    view.Proc.HistAutoEqualize();
    EXPECT_EQ(1, Depth(view));
    EXPECT_EQ(before.rgba, view.ToBitmap().rgba);
}

// A page of text-like bars, turned clockwise by `degrees` by ImageMagick.
std::filesystem::path SkewedPage(const TempDir& dir, double degrees) {
    // Fourteen lines of bars 14 pixels tall sit 55 pixels apart, starting at y = 70. Bar lengths
    // run from 30 to 89 with gaps of 18, and each line is clipped at x = 640. The last line ends
    // at y = 799, inside the 900-pixel page.
    std::string draw;
    for (int line = 0; line < 14; ++line) {
        int x = 60;
        for (int word = 0; x < 620; ++word) {
            const int length = 30 + (line * 7 + word * 13) % 60;
            const int top = 70 + line * 55;
            draw += " rectangle " + std::to_string(x) + "," + std::to_string(top) + " " +
                    std::to_string(std::min(x + length, 640)) + "," + std::to_string(top + 14);
            x += length + 18;
        }
    }
    // The angle is part of the file name, so the pages for 3, -3 and 0 degrees never overwrite one
    // another within one TempDir.
    const auto page = dir / ("page" + std::to_string(degrees) + ".png");
    Convert("-size 700x900 xc:white -fill black -draw '" + draw + "' -background white -rotate " +
            std::to_string(degrees) + " -colorspace gray " + Q(page));
    return page;
}

TEST(Deskew, FindsTheSkewAndStraightensThePage) {
    TempDir dir;
    for (double degrees : {3.0, -3.0, 0.0}) {
        SCOPED_TRACE(degrees);
        TImagingView view;
        view.IO.LoadImageFile(SkewedPage(dir, degrees));
        // A page turned clockwise by ImageMagick is expected to give a positive angle of the same
        // size. Passing that angle to RotateAndCrop must bring the measured skew back to within
        // 0.2 degrees of zero.
        const double angle = view.Proc.DetectSkew(0, 30, 0.1, false);
        EXPECT_NEAR(degrees, angle, 0.2);
        view.Proc.RotateAndCrop(angle, true, 0);
        EXPECT_NEAR(0, view.Proc.DetectSkew(0, 30, 0.1, false), 0.2);
        // Found the same way on a copy resampled to 350 pixels wide and on the edges of the bars.
        TImagingView again;
        again.IO.LoadImageFile(SkewedPage(dir, degrees));
        // Judging by the comment above, a first argument of 350 resamples the page first and a
        // last argument of true works on edges. Both are allowed 0.3 degrees, against 0.2 at full
        // size.
        EXPECT_NEAR(degrees, again.Proc.DetectSkew(350, 30, 0.1, false), 0.3);
        EXPECT_NEAR(degrees, again.Proc.DetectSkew(0, 30, 0.1, true), 0.3);
    }
}

TEST(RotateAndCrop, NothingOfThePictureIsCutAway) {
    // A picture coloured to its corners: the canvas grows to hold all of it, turned.
    for (double angle : {10.0, -25.0, 3.5}) {
        SCOPED_TRACE(angle);
        TPixPtr red(pixCreate(120, 80, 32));
        // The whole picture is the red (200, 30, 30), so any part that is cut away shows up as a
        // shortfall in the count below.
        pixSetAllArbitrary(red.get(), Rgb(200, 30, 30));
        TImagingView view;
        view.SetPix(std::move(red));
        view.Proc.RotateAndCrop(angle, true, 0);
        EXPECT_GT(view.Width(), 120);
        EXPECT_GT(view.Height(), 80);
        // The view's own width must stay equal to the width held in IO.Params after the canvas
        // grows.
        EXPECT_EQ(view.Width(), view.IO.Params.Width);
        const Pixels p = RgbOf(view);
        int reddish = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) reddish += p.At(x, y, 1) < 60;
        EXPECT_GE(reddish, 120 * 80 * 97 / 100);
    }
    // A page with white margins, as a scan has: turned within its own size.
    TPixPtr page(pixCreate(200, 150, 32));
    pixSetAllArbitrary(page.get(), Rgb(255, 255, 255));
    BOX* block = boxCreate(60, 45, 80, 60);
    // A red 80x60 block sits in the middle of a white 200x150 page. A 3-degree turn must then keep
    // the page at exactly its own size.
    pixSetInRectArbitrary(page.get(), block, Rgb(200, 30, 30));
    boxDestroy(&block);
    TImagingView view;
    view.SetPix(std::move(page));
    view.Proc.RotateAndCrop(3, true, 0);
    EXPECT_EQ(200, view.Width());
    EXPECT_EQ(150, view.Height());
}

// Neither a blurred plasma photo nor a card of straight lines should report any skew. With an
// angle of exactly 0, RotateAndCrop must leave every pixel as it was.
TEST(Deskew, APhotoOrAnUprightCardIsNotTurned) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* make;
    };
    const Case cases[] = {
        {"a photo", "-size 300x200 -seed 11 plasma:tan-navy -blur 0x2"},
        {"an upright test card",
         "-size 300x200 xc:white -fill black -draw 'rectangle 20,20 280,24 rectangle 20,176 280,180 "
         "rectangle 20,20 24,180 rectangle 276,20 280,180 rectangle 60,60 240,64 rectangle 60,136 240,140' "
         "-colorspace gray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "picture.png";
        Convert(std::string(c.make) + " " + Q(file));
        TImagingView view;
        view.IO.LoadImageFile(file);
        const Pixels before = RgbOf(view);
        const double angle = view.Proc.DetectSkew(0, 30, 0.1, false);
        EXPECT_EQ(0, angle);
        view.Proc.RotateAndCrop(angle, true, 0);
        EXPECT_EQ(0, MaxDifference(before, RgbOf(view)));
    }
}

// A positive angle turns counter-clockwise, the opposite of ImageMagick, so 90 here matches
// -rotate -90, and -270 is the same turn as 90. Quarter turns must match pixel for pixel.
TEST(RotateAndCrop, QuarterTurnsAreExactAndLoseNothing) {
    TempDir dir;
    const auto source = MakeSource(dir);
    struct Case {
        double angle;
        const char* operation; // ImageMagick turns clockwise for positive angles
    };
    for (const Case& c : {Case{90, "-rotate -90"}, Case{-90, "-rotate 90"}, Case{180, "-rotate 180"},
                          Case{-270, "-rotate -90"}}) {
        SCOPED_TRACE(c.angle);
        TImagingView view;
        view.IO.LoadImageFile(source);
        view.Proc.RotateAndCrop(c.angle, true, 0);
        Convert(Q(source) + " " + c.operation + " " + Q(dir / "expected.png"));
        EXPECT_EQ(0, MaxDifference(ReferenceRgb(dir / "expected.png"), RgbOf(view)));
    }
}

TEST(RotateAndCrop, NoTurnNoChangeAndBilevelStaysBilevel) {
    TempDir dir;
    const auto source = MakeSource(dir);
    TImagingView view;
    view.IO.LoadImageFile(source);
    view.Proc.RotateAndCrop(0, true, 0);
    EXPECT_EQ(0, MaxDifference(ReferenceRgb(source), RgbOf(view)));

    // A 1-bit picture stays 1-bit after a 4-degree turn, whatever the second argument is.
    Convert(Q(source) + " -monochrome " + Q(dir / "bilevel.pbm"));
    view.IO.LoadImageFile(dir / "bilevel.pbm");
    view.Proc.RotateAndCrop(4, true, 0);
    EXPECT_EQ(1, Depth(view));
    view.Proc.RotateAndCrop(4, false, 0);
    EXPECT_EQ(1, Depth(view));
}

// The working pictures the effects leave: 1 bit, grey, with a colour map, RGB.
struct Raster {
    // Doubles as the test-name suffix, and a label starting with "Palette" marks a picture that
    // must load with a colour map.
    const char* label;
    const char* convertArguments; // applied to the source picture
    const char* fileName;
    // Joined straight onto the quoted output path, so "png24:" makes ImageMagick write an
    // 8-bit-per-channel RGB PNG, which loads as 32-bit.
    const char* coder; // ImageMagick's prefix for the output, or ""
    int depth;
};

std::ostream& operator<<(std::ostream& out, const Raster& r) {
    return out << r.label;
}

class Saving : public testing::TestWithParam<Raster> {
protected:
    // Builds the parameter's picture from the shared source and loads it. It then checks that the
    // depth and the presence of a colour map are what the parameter promises before any test uses
    // the view.
    void SetUp() override {
        const Raster& r = GetParam();
        const auto source = MakeSource(dir);
        Convert(Q(source) + " " + r.convertArguments + " " + r.coder + Q(dir / r.fileName));
        view.IO.LoadImageFile(dir / r.fileName);
        ASSERT_EQ(r.depth, Depth(view));
        // The rfind with a start of 0 tests whether the label begins with "Palette". A colour map
        // must be present for exactly those rasters.
        ASSERT_EQ(std::string(r.label).rfind("Palette", 0) == 0, pixGetColormap(const_cast<PIX*>(view.Pix())) != nullptr);
    }
    std::string Save(Format format) {
        std::string bytes;
        view.IO.SaveImageToStream(bytes, format);
        return bytes;
    }

    TempDir dir;
    TImagingView view;
};

TEST_P(Saving, EveryFormatImportsIntoThePdfLibraryAndKeepsThePixels) {
    struct Case {
        Format format;
        std::string signature;
        const char* name;
        bool lossless;
    };
    // Each format must begin with the bytes its files always start with. The lossless formats must
    // give back the working pixels unchanged when read by ImageMagick.
    const Case cases[] = {
        {Format::TIFF, std::string("II*\0", 4), "written.tif", true},
        {Format::GIF, "GIF8", "written.gif", true}, // at most 256 colours here
        {Format::JPEG, "\xFF\xD8\xFF", "written.jpg", false},
        {Format::PNG, "\x89PNG", "written.png", true},
        {Format::BMP, "BM", "written.bmp", true},
    };
    const Pixels working = RgbOf(view);
    // Quality 95 keeps the JPEG within the 20 dB PSNR floor used below.
    view.IO.Params.JpegQuality = 95;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Save(c.format);
        EXPECT_EQ(0u, bytes.rfind(c.signature, 0));
        TLectern lectern;
        // A nonzero result from AddImageFromBytes is taken as success. The PDF library must then
        // report the same size as the view.
        EXPECT_NE(0, lectern.AddImageFromBytes(bytes, 0));
        EXPECT_EQ(view.Width(), lectern.ImageWidth());
        EXPECT_EQ(view.Height(), lectern.ImageHeight());
        const Pixels written = ReferenceOfBytes(dir, bytes, c.name);
        if (c.lossless) {
            EXPECT_EQ(0, MaxDifference(working, written));
        } else {
            // Chroma at half resolution smears the edges of saturated squares on a picture this small.
            EXPECT_GT(Psnr(working, written), 20);
        }
    }
}

TEST_P(Saving, TiffKeepsTheDepthWithALosslessCoding) {
    const std::string bytes = Save(Format::TIFF);
    WriteFile(dir / "written.tif", bytes);
    TIFF* tif = TIFFOpen((dir / "written.tif").c_str(), "r");
    ASSERT_NE(nullptr, tif);
    // predictor starts at 1 because TIFFGetField leaves the variable untouched when the tag is
    // absent, as it is for uncompressed or Group 4 files. samples and bits use the defaulted
    // getter for the same reason.
    std::uint16_t compression = 0, predictor = 1, photometric = 0, samples = 0, bits = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(1, TIFFNumberOfDirectories(tif));
    TIFFClose(tif);
    const std::string label = GetParam().label;
    struct Expected {
        std::uint16_t compression, predictor, photometric, samples, bits;
    };
    // Bilevel pictures are stored as Group 4 fax with white as zero. Grey and RGB use Deflate with
    // the horizontal predictor (2), and pictures with a colour map use Deflate with no predictor.
    const Expected expected =
        label == "Bilevel"   ? Expected{COMPRESSION_CCITTFAX4, 1, PHOTOMETRIC_MINISWHITE, 1, 1}
        : label == "Gray"    ? Expected{COMPRESSION_ADOBE_DEFLATE, 2, PHOTOMETRIC_MINISBLACK, 1, 8}
        : label.rfind("Palette", 0) == 0 ? Expected{COMPRESSION_ADOBE_DEFLATE, 1, PHOTOMETRIC_PALETTE, 1, 8}
                             : Expected{COMPRESSION_ADOBE_DEFLATE, 2, PHOTOMETRIC_RGB, 3, 8};
    EXPECT_EQ(expected.compression, compression);
    EXPECT_EQ(expected.predictor, predictor);
    EXPECT_EQ(expected.photometric, photometric);
    EXPECT_EQ(expected.samples, samples);
    EXPECT_EQ(expected.bits, bits);
}

// The string and ostream overloads of SaveImageToStream must produce byte-identical PNG files.
TEST_P(Saving, StreamAndStringHoldTheSameFile) {
    std::ostringstream stream;
    view.IO.SaveImageToStream(stream, Format::PNG);
    EXPECT_EQ(Save(Format::PNG), stream.str());
}

// One raster for each working depth: 1-bit, grey, colour-mapped (twice) and RGB. Each test in
// Saving runs once for each.
const Raster kRasters[] = {
    {"Bilevel", "-monochrome -compress group4", "bilevel.tif", "", 1},
    {"Gray", "-colorspace gray", "gray.png", "", 8},
    {"Palette", "", "palette.gif", "", 8},
    {"PaletteOfOneColour", "-fill orange -colorize 100", "flat.gif", "", 8}, // no GIF code size of its own
    {"Colour", "", "colour.png", "png24:", 32},
};

INSTANTIATE_TEST_SUITE_P(Imaging, Saving, testing::ValuesIn(kRasters),
                         [](const testing::TestParamInfo<Raster>& info) { return info.param.label; });

// The JFIF density unit 1 means dots per inch; the header stays all zeros if the decoder fails.
struct JpegHeader {
    int components = 0, densityUnit = 0, xDensity = 0, yDensity = 0;
};

// pub must be the first member, because the error handler turns the jpeg_error_mgr pointer kept in
// cinfo back into a JpegErrors pointer.
struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

JpegHeader ReadJpegHeader(const std::string& bytes) {
    jpeg_decompress_struct cinfo{};
    JpegErrors err{};
    cinfo.err = jpeg_std_error(&err.pub);
    // libjpeg's default error exit ends the program, so this one jumps back to the setjmp below
    // instead; the lambda captures nothing, so it converts to a plain function pointer.
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); };
    JpegHeader header;
    // Reached a second time only through longjmp from a decoding error. It then frees the decoder
    // and returns the still-zeroed header.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return header;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Only the header is read, which is enough for the component count and the density fields.
    jpeg_read_header(&cinfo, TRUE);
    header = {cinfo.num_components, cinfo.density_unit, cinfo.X_density, cinfo.Y_density};
    jpeg_destroy_decompress(&cinfo);
    return header;
}

TEST(Jpeg, QualityAndSmoothingShapeTheFile) {
    TempDir dir;
    const auto source = MakeSource(dir);
    // The picture is enlarged four times so that quality and smoothing make measurable differences
    // in size and error.
    Convert(Q(source) + " -resize 400% " + Q(dir / "large.png"));
    TImagingView view;
    view.IO.LoadImageFile(dir / "large.png");
    auto save = [&](int quality, int smoothing) {
        view.IO.Params.JpegQuality = quality;
        view.IO.Params.JpegSmoothing = smoothing;
        std::string bytes;
        view.IO.SaveImageToStream(bytes, Format::JPEG);
        return bytes;
    };
    // byDefault comes from a fresh view whose JPEG settings were never touched, so it shows the
    // defaults.
    const std::string low = save(30, 0), high = save(95, 0), smoothed = save(95, 60), byDefault = [&] {
        TImagingView fresh;
        fresh.IO.LoadImageFile(dir / "large.png");
        std::string bytes;
        fresh.IO.SaveImageToStream(bytes, Format::JPEG);
        return bytes;
    }();
    EXPECT_LT(low.size(), high.size());
    EXPECT_NE(high, smoothed);
    // This relies on the JPEG encoder being deterministic: the same settings must give the same
    // bytes, even on a view that has already saved several times.
    EXPECT_EQ(save(80, 0), byDefault); // quality 80, no smoothing unless asked
    const Pixels original = RgbOf(view);
    EXPECT_GT(Psnr(original, ReferenceOfBytes(dir, high, "high.jpg")),
              Psnr(original, ReferenceOfBytes(dir, low, "low.jpg")));
    EXPECT_GT(Psnr(original, ReferenceOfBytes(dir, high, "high.jpg")),
              Psnr(original, ReferenceOfBytes(dir, smoothed, "smoothed.jpg")));
}

TEST(Jpeg, GreyWrittenAsOneComponentWithTheResolution) {
    TempDir dir;
    const auto source = MakeSource(dir);
    // The grey TIFF carries 300 by 200 pixels per inch. The JPEG must copy both densities into its
    // header as dots per inch.
    Convert(Q(source) + " -colorspace gray -units PixelsPerInch -density 300x200 " + Q(dir / "gray.tif"));
    TImagingView view;
    view.IO.LoadImageFile(dir / "gray.tif");
    std::string gray;
    view.IO.SaveImageToStream(gray, Format::JPEG);
    const JpegHeader header = ReadJpegHeader(gray);
    EXPECT_EQ(1, header.components);
    EXPECT_EQ(1, header.densityUnit);
    EXPECT_EQ(300, header.xDensity);
    EXPECT_EQ(200, header.yDensity);

    view.IO.LoadImageFile(source);
    std::string colour;
    view.IO.SaveImageToStream(colour, Format::JPEG);
    EXPECT_EQ(3, ReadJpegHeader(colour).components);
}

TEST(SingleImageRaster, BilevelAsItIsOtherwiseBgr) {
    TempDir dir;
    const auto source = MakeSource(dir);
    Convert(Q(source) + " -monochrome " + Q(dir / "bilevel.pbm"));
    TImagingView view;
    view.IO.LoadImageFile(dir / "bilevel.pbm");
    // Judging by the index arithmetic below, 1-bit rows are packed 8 pixels per byte with the
    // leftmost pixel in the top bit. A 37-pixel row therefore takes 5 bytes, and 1 means white,
    // the opposite of Leptonica.
    const TSIRaster bilevel = view.ToSIRaster();
    ASSERT_EQ(1, bilevel.bitsPerPixel);
    ASSERT_EQ(37, bilevel.width);
    ASSERT_EQ(std::size_t(5 * 23), bilevel.rows.size());
    const Pixels expected = ReferenceRgb(dir / "bilevel.pbm");
    int wrong = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const int bit = bilevel.rows[y * 5 + x / 8] >> (7 - x % 8) & 1;
            wrong += bit != (expected.At(x, y, 0) == 255 ? 1 : 0); // 1 is white
        }
    EXPECT_EQ(0, wrong);

    view.IO.LoadImageFile(source);
    const TSIRaster colour = view.ToSIRaster();
    ASSERT_EQ(24, colour.bitsPerPixel);
    // Colour rows hold 3 bytes per pixel with no padding, 37 * 23 * 3 = 2553 bytes. Each pixel is
    // stored blue first, so byte 0 is compared with channel 2.
    ASSERT_EQ(std::size_t(37 * 23 * 3), colour.rows.size());
    const Pixels rgb = ReferenceRgb(source);
    for (int x : {0, 5, 35}) {
        EXPECT_EQ(rgb.At(x, 1, 2), colour.rows[(37 + x) * 3 + 0]);
        EXPECT_EQ(rgb.At(x, 1, 1), colour.rows[(37 + x) * 3 + 1]);
        EXPECT_EQ(rgb.At(x, 1, 0), colour.rows[(37 + x) * 3 + 2]);
    }

    // The file must be started before pages are added and finished last. Both the 1-bit and the
    // 24-bit raster must be accepted as pages.
    TSIPDFWriter writer;
    writer.StartPDFFile(dir / "pages.pdf");
    EXPECT_TRUE(writer.AddPDFPage(bilevel));
    EXPECT_TRUE(writer.AddPDFPage(colour));
    EXPECT_TRUE(writer.FinishPDFFile());
}

} // namespace
} // namespace pictavo
