// Keeping the source's own data: what is kept, what is not and why, and that the pages look the same.
#include "conversion/conversion_error.h"
#include "conversion/convert_page.h"
#include "conversion/keep_original.h"
#include "imaging_fixtures.h"
#include "pdf/image_import.h"
#include "pdf/lectern.h"
#include "platform/temp/temp_folder.h"
#include "support/hostile_files.h"
#include "support/jpeg_faults.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture object, so dir_, temp_, converter_ and count_ start anew and files
// from one test never meet another's.
class KeepOriginalTest : public ::testing::Test {
protected:
    // The output path is appended after `arguments`, so an output-format prefix cannot go in front
    // of the file name here; the lossless test builds its own command for that reason.
    fs::path Picture(const std::string& name, const std::string& arguments) {
        const fs::path path = dir_ / name;
        test::Convert(arguments + " " + test::Quote(path));
        return path;
    }

    // The page drawn from `file` into its own PDF; `kept` and `reason` tell what happened.
    test::Pixels Render(const fs::path& file, int page, const PageImageSettings& settings, bool* kept = nullptr,
                        std::string* reason = nullptr, std::string* pdfBytes = nullptr) {
        // A new lectern on every call keeps one page per PDF, so the page size read back is that
        // page's alone.
        TLectern lectern;
        // Prepare decides between keeping the source data and decoding it; `kept` and `reason` are
        // copied from its result before Place draws the page onto the lectern.
        TPreparedPage prepared = converter_.Prepare(settings, file, page);
        if (kept) *kept = prepared.kept;
        if (reason) *reason = prepared.reason;
        TPageConverter::Place(lectern, settings, prepared);
        // Incrementing count_ gives each call its own out1.pdf, out2.pdf and so on, so two renders
        // in one test never overwrite each other.
        const fs::path pdf = dir_ / ("out" + std::to_string(++count_) + ".pdf");
        EXPECT_EQ(lectern.SaveToFile(pdf), 1);
        // qpdf checks the saved file's structure, so a page that still renders but has broken
        // objects fails here.
        const auto check = test::Run("qpdf --check " + test::Quote(pdf));
        EXPECT_EQ(check.exitCode, 0) << check.output;
        if (pdfBytes) *pdfBytes = test::ReadFile(pdf);
        // Rendered at the page size in points, truncated to int, so one rendered pixel is one
        // point; the tests compare rendered sizes with picture pixel sizes on that basis.
        return test::RenderMuPdf(pdf, static_cast<int>(lectern.PageWidth()), static_cast<int>(lectern.PageHeight()));
    }

    // Only the keep flag differs from default settings, so a kept page and a default decoded page
    // are compared under otherwise equal settings.
    static PageImageSettings Keeping() {
        PageImageSettings settings;
        settings.CheckBoxKeepOriginal = true;
        return settings;
    }

    test::TempDir dir_;
    TPrivateTempFolder temp_;
    // temp_ is declared before converter_, so it is constructed first and already exists when
    // converter_ is built from it.
    TPageConverter converter_{temp_};
    // Only used to number the output PDFs written by Render.
    int count_ = 0;
};

TEST_F(KeepOriginalTest, JpegBytesGoIntoThePdfUnchanged) {
    const fs::path photo = Picture("photo.jpg", "-size 64x48 gradient:orange-navy -quality 90");
    bool kept = false;
    std::string pdf;
    Render(photo, 0, Keeping(), &kept, nullptr, &pdf);
    EXPECT_TRUE(kept);
    // Finding the whole source file as one substring of the PDF shows the JPEG went in untouched,
    // headers and all.
    EXPECT_NE(pdf.find(test::ReadFile(photo)), std::string::npos);

    // Negative and rotation are drawn by the PDF and keep the data too.
    PageImageSettings turned = Keeping();
    turned.CheckBoxNegative = true;
    // ComboBox5 is the turn setting, as in the orientation test where it takes quarter turns 0 to
    // 3; 1 asks for one turn.
    turned.ComboBox5 = 1;
    Render(photo, 0, turned, &kept, nullptr, &pdf);
    EXPECT_TRUE(kept);
    EXPECT_NE(pdf.find(test::ReadFile(photo)), std::string::npos);
}

// Every orientation tag is drawn (turn and mirror), so the page shows the picture upright as the ordinary
// way, which turns the pixels, does.
TEST_F(KeepOriginalTest, EveryOrientationIsDrawnUpright) {
    // Quadrants of clearly different colours, so any turn or mirror shows.
    const fs::path plain = Picture("plain.jpg", "-size 40x24 xc:white -fill red -draw 'rectangle 0,0 19,11' "
                                                "-fill lime -draw 'rectangle 20,0 39,11' -fill blue "
                                                "-draw 'rectangle 0,12 19,23' -quality 95");
    // The same coded bytes are reused for all eight files; only the orientation tag written by
    // WithExifOrientation differs.
    const std::string jpeg = test::ReadFile(plain);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const fs::path file = dir_ / ("o" + std::to_string(orientation) + ".jpg");
        test::WriteFile(file, test::WithExifOrientation(jpeg, orientation));
        bool kept = false;
        // Each file is drawn twice: kept, and decoded with default settings, which turns the
        // pixels.
        const test::Pixels keptPage = Render(file, 0, Keeping(), &kept);
        const test::Pixels decodedPage = Render(file, 0, PageImageSettings{});
        EXPECT_TRUE(kept) << orientation;
        // ASSERT ends the test at the first orientation whose page size differs, since pixel
        // positions could not be compared.
        ASSERT_EQ(keptPage.width, decodedPage.width) << orientation;
        ASSERT_EQ(keptPage.height, decodedPage.height) << orientation;
        // The ordinary way codes the JPEG again: compare the middle of each quadrant, not every bit.
        for (int qy : {1, 3})
            for (int qx : {1, 3}) {
                // Quarter and three-quarter points are the quadrant centres: on a 40x24 page x is
                // 10 or 30 and y is 6 or 18; on a turned 24x40 page x is 6 or 18 and y is 10 or
                // 30.
                const int x = keptPage.width * qx / 4, y = keptPage.height * qy / 4;
                // A tolerance of 40 per channel absorbs recoding loss while a wrong quadrant, say
                // red where lime belongs, still differs by far more.
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(keptPage.At(x, y, c), decodedPage.At(x, y, c), 40) << orientation << " " << x << "," << y;
            }
    }
}

// "Original Size" shows the picture at one point a pixel as it stands after the orientation tag and the
// user's turn: a portrait photo stored on its side is a portrait box, never the stored box squeezed.
TEST_F(KeepOriginalTest, OriginalSizeBoxFollowsOrientationAndTurn) {
    // Unlike the picture above, the fourth quadrant is black, so the whole 40x24 picture is
    // non-white and its covered box is exactly its size.
    const fs::path plain = Picture("plain.jpg", "-size 40x24 xc:white -fill red -draw 'rectangle 0,0 19,11' "
                                                "-fill lime -draw 'rectangle 20,0 39,11' -fill blue "
                                                "-draw 'rectangle 0,12 19,23' -fill black "
                                                "-draw 'rectangle 20,12 39,23' -quality 95");
    const std::string jpeg = test::ReadFile(plain);
    // Tags 2 and 4 are left out of this list; of those in it, 1 and 3 keep the stored 40x24 box
    // and 5 to 8 swap it, as the EXIF orientations do.
    for (int orientation : {1, 3, 5, 6, 7, 8}) {
        for (int turn = 0; turn < 4; ++turn) {
            // The file is rewritten under the same name for every turn, with the same bytes.
            const fs::path file = dir_ / ("o" + std::to_string(orientation) + ".jpg");
            test::WriteFile(file, test::WithExifOrientation(jpeg, orientation));
            PageImageSettings settings;
            // A 100x100 custom page, original size and top-left anchor put the picture at the
            // corner, so its extent is read from the farthest non-white pixel.
            settings.ComboBox1 = kPageSizeCustom;
            settings.EditPageWidth = settings.EditPageHeight = "100";
            settings.ComboBox4 = kImageSizeOriginal;
            settings.SpeedButtonDown = Anchor::TL;
            settings.ComboBox5 = turn;
            // Upright means the final box is 40 wide: orientation 6 with turn 1 gives false ==
            // false, true; orientation 1 with turn 1 gives true == false, false, so 24 wide.
            const bool upright = (orientation < 5) == (turn % 2 == 0);
            // The same settings are drawn kept and decoded; both must give the same box.
            for (const bool keep : {true, false}) {
                SCOPED_TRACE("orientation " + std::to_string(orientation) + ", turn " + std::to_string(turn) +
                             (keep ? ", kept" : ", decoded"));
                settings.CheckBoxKeepOriginal = keep;
                const test::Pixels page = Render(file, 0, settings);
                ASSERT_EQ(page.width, 100);
                // The box the picture covers: everything not white.
                int right = -1, bottom = -1;
                // A channel sum under 600 counts a pixel as covered; right and bottom end as the
                // last covered column and row, so adding 1 gives the extent.
                for (int y = 0; y < page.height; ++y)
                    for (int x = 0; x < page.width; ++x)
                        if (page.At(x, y, 0) + page.At(x, y, 1) + page.At(x, y, 2) < 600)
                            right = std::max(right, x), bottom = std::max(bottom, y);
                EXPECT_EQ(right + 1, upright ? 40 : 24);
                EXPECT_EQ(bottom + 1, upright ? 24 : 40);
            }
        }
    }
}

// Words are found on the upright picture; over a kept page they must land where the drawing's turn and mirror
// put that spot of the picture, for every orientation tag.
TEST_F(KeepOriginalTest, WordsFollowTheOrientationOfAKeptPicture) {
    // A black rectangle from 6,4 to 25,13 on a 60x36 white picture.
    const std::string jpeg =
        test::ReadFile(Picture("mark.jpg", "-size 60x36 xc:white -fill black -draw 'rectangle 6,4 25,13' -quality 95"));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const fs::path file = dir_ / ("m" + std::to_string(orientation) + ".jpg");
        test::WriteFile(file, test::WithExifOrientation(jpeg, orientation));
        // Where the mark is on the upright page, as the ordinary way draws it (a pixel is a point).
        const test::Pixels upright = Render(file, 0, PageImageSettings{});
        // left and top start at the far edges and right and bottom at 0; after the scan they hold
        // the mark's box, right and bottom exclusive through x + 1 and y + 1.
        int left = upright.width, top = upright.height, right = 0, bottom = 0;
        for (int y = 0; y < upright.height; ++y)
            for (int x = 0; x < upright.width; ++x)
                if (upright.At(x, y, 0) < 128)
                    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1),
                    bottom = std::max(bottom, y + 1);
        // If no dark pixel was found, left stays at the width and right at 0, and the test stops
        // here.
        ASSERT_LT(left, right);

        // Prepare and Place are called directly instead of through Render, so words can be set on
        // the prepared page in between.
        TPreparedPage page = converter_.Prepare(Keeping(), file, 0);
        ASSERT_TRUE(page.kept);
        // The word's box in upright page coordinates, given as text, left, right, top, bottom, the
        // order the expectations below read back.
        page.words = {{"mark", left, right, top, bottom}};
        // The text size equals the upright page size, so word coordinates map one to one onto page
        // points; Place must still carry them through the kept drawing's turn and mirror.
        page.textWidth = upright.width;
        page.textHeight = upright.height;
        TLectern lectern;
        TPageConverter::Place(lectern, Keeping(), page);
        const fs::path pdf = dir_ / ("words" + std::to_string(orientation) + ".pdf");
        ASSERT_EQ(lectern.SaveToFile(pdf), 1);
        // Words are read back from the saved PDF and must sit within half a point of the mark on
        // the upright page.
        const auto words = test::PdfTextWords(pdf);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].text, "mark");
        EXPECT_NEAR(words[0].xMin, left, 0.5);
        EXPECT_NEAR(words[0].yMin, top, 0.5);
        EXPECT_NEAR(words[0].xMax, right, 0.5);
        EXPECT_NEAR(words[0].yMax, bottom, 0.5);
    }
}

// Lossless sources: the kept page looks exactly like the page made the ordinary way.
TEST_F(KeepOriginalTest, LosslessSourcesRenderLikeTheOrdinaryWay) {
    // A black rectangle and a grey circle on white, shared by several cases.
    const std::string scene = "-size 48x32 xc:white -fill black -draw 'rectangle 4,4 20,12' -fill gray50 "
                              "-draw 'circle 34,20 40,24'";
    struct Case {
        std::string name, arguments;
        int page = 0;
    };
    // PNG in RGB, palette and grey; TIFF in Group 4, Group 3, LZW strips, PackBits, Deflate with
    // predictor, a three-frame file read at index 1, and tiles.
    const Case cases[] = {
        {"rgb.png", "-size 48x32 gradient:red-blue"},
        {"palette.png", scene + " -type Palette PNG8:"},
        {"gray.png", scene + " -colorspace Gray"},
        {"g4.tif", scene + " -alpha off -colorspace Gray -threshold 50% -type Bilevel -compress Group4"},
        {"g3.tif", scene + " -alpha off -colorspace Gray -threshold 50% -type Bilevel -compress Fax"},
        {"lzw-strips.tif", "-size 48x32 gradient:green-yellow -alpha off -depth 8 -compress LZW "
                           "-define tiff:rows-per-strip=5"},
        {"packbits.tif", scene + " -alpha off -depth 8 -compress RLE"},
        {"deflate.tif", "-size 48x32 gradient:red-black -alpha off -depth 8 -compress Zip -define tiff:predictor=2"},
        {"three.tif", "-size 48x32 xc:red xc:lime -alpha off -depth 8 -compress LZW xc:blue", 1},
        {"tiled.tif", "-size 48x32 gradient:red-blue -alpha off -depth 8 -compress LZW -define tiff:tile-geometry=16x16"},
    };
    for (const Case& c : cases) {
        std::string arguments = c.arguments;
        std::string name = c.name;
        // An output format prefix ("PNG8:") belongs in front of the file name.
        std::string prefix;
        // The last word is taken as a prefix only when the arguments end in ':'. For "... -type
        // Palette PNG8:" the prefix is "PNG8:" and the arguments are cut before it, so the command
        // ends in "PNG8:" followed by the path.
        if (const auto colon = arguments.rfind(' '); arguments.back() == ':') {
            prefix = arguments.substr(colon + 1);
            arguments.resize(colon);
        }
        const fs::path file = dir_ / name;
        // The prefix is joined to the quoted path without a space.
        test::Convert(arguments + " " + prefix + test::Quote(file));
        bool kept = false;
        std::string reason;
        const test::Pixels keptPage = Render(file, c.page, Keeping(), &kept, &reason);
        const test::Pixels decodedPage = Render(file, c.page, PageImageSettings{});
        EXPECT_TRUE(kept) << name << ": " << reason;
        // Lossless data must render identically both ways; sizes are printed to tell a size
        // difference from a pixel one.
        EXPECT_EQ(test::MaxDifference(keptPage, decodedPage), 0) << name << " " << keptPage.width << "x" << keptPage.height
                                                                << " " << decodedPage.width << "x" << decodedPage.height;
    }
}

// Page 2 of a Group 4 scan: its strip goes into the PDF byte for byte, never decoded.
TEST_F(KeepOriginalTest, AGroup4PageKeepsItsStripAsStored) {
    // Two bilevel frames; page 1 is the second, holding the circle.
    const fs::path scan = Picture("scan.tif", "-size 64x64 xc:white -fill black -draw 'rectangle 8,8 40,30' "
                                              "xc:white -fill black -draw 'circle 32,32 50,40' "
                                              "-alpha off -type Bilevel -compress Group4");
    std::string strip;
    {
        // The raw coded strip of directory 1 is read with libtiff without decoding, to be searched
        // for in the PDF.
        TIFF* tiff = TIFFOpen(scan.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        ASSERT_TRUE(TIFFSetDirectory(tiff, 1));
        // A single strip means the page's whole coded data is one contiguous run of bytes.
        ASSERT_EQ(TIFFNumberOfStrips(tiff), 1u);
        strip.resize(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)));
        // TIFFReadRawStrip returns the number of bytes read, or -1 on error.
        ASSERT_GT(TIFFReadRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
        // The file is closed inside this block, before the converter opens it.
        TIFFClose(tiff);
    }
    bool kept = false;
    std::string pdf;
    const test::Pixels keptPage = Render(scan, 1, Keeping(), &kept, nullptr, &pdf);
    EXPECT_TRUE(kept);
    // The CCITTFaxDecode filter name shows the image stays in fax coding in the PDF.
    EXPECT_NE(pdf.find("/CCITTFaxDecode"), std::string::npos);
    EXPECT_NE(pdf.find(strip), std::string::npos);
    EXPECT_EQ(test::MaxDifference(keptPage, Render(scan, 1, PageImageSettings{})), 0);
}

TEST_F(KeepOriginalTest, PagesPastTheFirstAreKeptFromTiffFilesOnly) {
    // A two-page bilevel Group 4 TIFF; valid page indices are 0 and 1.
    const fs::path scan = Picture("two.tif", "-size 32x32 xc:white xc:black -alpha off -type Bilevel -compress Group4");
    const fs::path photo = Picture("p.jpg", "-size 16x16 xc:teal");
    // KeepSourcePage is asked directly, without a converter, for the second page.
    const TKeptPicture second = KeepSourcePage(scan, 1);
    // An empty refusal means the page is accepted.
    EXPECT_EQ(second.refusal, "");
    EXPECT_EQ(second.sourcePage, 1);
    ASSERT_NE(second.source, nullptr);
    // The held source is the whole file's bytes, not only that page's strip.
    EXPECT_EQ(second.source->View(), test::ReadFile(scan));
    // Index 2 is past the two-page file, index 1 is past a one-frame JPEG, and the third file does
    // not exist; each gives "format" and no source.
    for (const auto& [file, page] : {std::pair{scan, 2}, std::pair{photo, 1}, std::pair{dir_ / "missing.tif", 1}}) {
        const TKeptPicture refused = KeepSourcePage(file, page);
        EXPECT_EQ(refused.refusal, "format") << file.filename() << " " << page;
        EXPECT_EQ(refused.source, nullptr) << file.filename() << " " << page;
    }
}

TEST_F(KeepOriginalTest, PagesThatNeedTheirPixelsSayWhy) {
    const fs::path photo = Picture("p.jpg", "-size 16x16 xc:teal");
    // xc:none makes a transparent background with a red square, so the PNG has an alpha channel.
    const fs::path clear = Picture("clear.png", "-size 16x16 xc:none -fill red -draw 'rectangle 0,0 7,7'");
    const fs::path gif = Picture("g.gif", "-size 16x16 xc:orange");
    const fs::path bmp = Picture("b.bmp", "-size 16x16 xc:purple");
    const fs::path alphaTiff = Picture("a.tif", "-size 16x16 xc:none -fill red -draw 'rectangle 0,0 7,7'");
    // Written with Convert directly because the PNG8: prefix must precede the path; white becomes
    // transparent in an indexed picture.
    test::Convert("-size 16x16 xc:white -fill red -draw 'rectangle 0,0 7,7' -transparent white PNG8:" +
                  test::Quote(dir_ / "indexed.png"));

    struct Case {
        fs::path file;
        // Capture-free lambdas convert to this plain function pointer.
        void (*change)(PageImageSettings&);
        const char* reason;
    };
    const Case cases[] = {
        {photo, [](PageImageSettings& s) { s.CheckBoxFlipHorizontal = true; }, "flip"},
        {photo, [](PageImageSettings& s) { s.CheckBoxFlipVertical = true; }, "flip"},
        {photo, [](PageImageSettings& s) { s.CheckBoxEqualize = true; }, "equalize"},
        {photo, [](PageImageSettings& s) { s.ColorButton = ColorReduction::Grayscale; }, "grayscale"},
        {photo, [](PageImageSettings& s) { s.ColorButton = ColorReduction::Monochrome; }, "black/white"},
        {photo, [](PageImageSettings& s) { s.CheckBoxDeskew = true; }, "deskew"},
        {clear, [](PageImageSettings&) {}, "transparency"},
        {dir_ / "indexed.png", [](PageImageSettings&) {}, "transparency"},
        {alphaTiff, [](PageImageSettings&) {}, "transparency"},
        {gif, [](PageImageSettings&) {}, "format"},
        {bmp, [](PageImageSettings&) {}, "format"},
    };
    for (const Case& c : cases) {
        PageImageSettings settings = Keeping();
        c.change(settings);
        // kept starts true so EXPECT_FALSE passes only if Render wrote false.
        bool kept = true;
        std::string reason;
        Render(c.file, 0, settings, &kept, &reason);
        EXPECT_FALSE(kept) << c.file.filename() << " " << c.reason;
        // The reason must be exactly the word expected for that effect or source.
        EXPECT_EQ(reason, c.reason) << c.file.filename();
    }
    // Without keeping asked for, nothing is kept, and the reason says so unless an effect stood in the way too.
    bool kept = true;
    std::string reason;
    Render(photo, 0, PageImageSettings{}, &kept, &reason);
    EXPECT_FALSE(kept);
    // kKeepingNotAsked is the reason when no effect blocks keeping.
    EXPECT_EQ(reason, kKeepingNotAsked);
    PageImageSettings flipped;
    flipped.CheckBoxFlipVertical = true;
    // With a flip also set, the effect's reason wins over the not-asked one.
    Render(photo, 0, flipped, &kept, &reason);
    EXPECT_FALSE(kept);
    EXPECT_EQ(reason, "flip");
}

// A 300 dpi A4 scan gives an A4 page; a picture without a resolution keeps one point a pixel.
TEST_F(KeepOriginalTest, PageSizeFromTheResolution) {
    // 620 / 75 x 72 = 595.2 and 877 / 75 x 72 = 841.92 points, an A4 page.
    const fs::path scan = Picture("a4.png", "-size 620x877 xc:white -units PixelsPerInch -density 75");
    // 600 / 200 x 72 = 216 and 300 / 200 x 72 = 108 points.
    const fs::path tiff = Picture("half.tif", "-size 600x300 xc:white -alpha off -units PixelsPerInch -density 200 -compress LZW");
    // PPM stores no resolution, so the page stays 50x40, a point a pixel.
    const fs::path bare = Picture("bare.ppm", "-size 50x40 xc:white");
    struct Case {
        fs::path file;
        bool keep;
        double width, height;
    };
    // Each source with a resolution is tried kept and decoded, so the page size must not depend on
    // keeping.
    const Case cases[] = {
        {scan, true, 595.2, 841.92}, {scan, false, 595.2, 841.92}, {tiff, true, 216, 108},
        {tiff, false, 216, 108},     {bare, false, 50, 40},
    };
    for (const Case& c : cases) {
        PageImageSettings settings;
        settings.CheckBoxKeepOriginal = c.keep;
        settings.CheckBoxPageFromResolution = true;
        TLectern lectern;
        // ConverttoPDF runs the whole conversion; only the lectern's page size is checked.
        converter_.ConverttoPDF(lectern, settings, c.file, 0);
        // PNG keeps its resolution in pixels a metre: 75 dpi comes back as 74.99.
        EXPECT_NEAR(lectern.PageWidth(), c.width, 0.5) << c.file.filename() << c.keep;
        EXPECT_NEAR(lectern.PageHeight(), c.height, 0.5) << c.file.filename() << c.keep;
    }
    // Off, the page is the pixel size.
    TLectern lectern;
    // Keeping() leaves page-from-resolution off, so the 75 dpi scan gives a 620-point-wide page.
    converter_.ConverttoPDF(lectern, Keeping(), scan, 0);
    EXPECT_EQ(lectern.PageWidth(), 620);
}

// JPEG pages no effect touches are coded again row by row: the page looks as the ordinary way makes it.
TEST_F(KeepOriginalTest, StreamedJpegPagesLookLikeTheOrdinaryWay) {
    // Baseline colour, grey, progressive and CMYK JPEGs, plus a copy of the colour one tagged with
    // orientation 6.
    const fs::path colour = Picture("colour.jpg", "-size 48x32 gradient:orange-navy -quality 92");
    const fs::path gray = Picture("gray.jpg", "-size 48x32 gradient:white-black -colorspace Gray");
    const fs::path progressive = Picture("progressive.jpg", "-size 48x32 gradient:red-green -interlace JPEG");
    const fs::path cmyk = Picture("cmyk.jpg", "-size 48x32 gradient:cyan-yellow -colorspace CMYK");
    const fs::path turned = dir_ / "turned.jpg";
    test::WriteFile(turned, test::WithExifOrientation(test::ReadFile(colour), 6));
    // A second converter built with a stream file in temp_, compared against the default
    // converter_ on every case.
    TPageConverter streaming(temp_, "stream.dat", true);
    struct Case {
        fs::path file;
        PageImageSettings settings;
    };
    PageImageSettings quality;
    quality.CheckBoxJpgQlty = true;
    // Quality on, at 40.
    quality.TrackBar1 = 40;
    // One turn together with negative.
    PageImageSettings rotated;
    rotated.ComboBox5 = 1;
    rotated.CheckBoxNegative = true;
    const Case cases[] = {{colour, {}}, {gray, {}}, {progressive, {}}, {cmyk, {}}, {turned, {}},
                          {colour, quality}, {turned, rotated}};
    for (const Case& c : cases) {
        const std::string name = c.file.filename().string();
        TLectern ordinary, streamed;
        // Both converters get the same file and settings; page sizes must agree before rendering.
        converter_.ConverttoPDF(ordinary, c.settings, c.file, 0);
        streaming.ConverttoPDF(streamed, c.settings, c.file, 0);
        ASSERT_EQ(ordinary.PageWidth(), streamed.PageWidth()) << name;
        ASSERT_EQ(ordinary.PageHeight(), streamed.PageHeight()) << name;
        const fs::path a = dir_ / "ordinary.pdf", b = dir_ / "streamed.pdf";
        ASSERT_EQ(ordinary.SaveToFile(a), 1);
        ASSERT_EQ(streamed.SaveToFile(b), 1);
        const auto check = test::Run("qpdf --check " + test::Quote(b));
        EXPECT_EQ(check.exitCode, 0) << check.output;
        const int w = static_cast<int>(ordinary.PageWidth()), h = static_cast<int>(ordinary.PageHeight());
        // Both PDFs render at the ordinary page's size, so pixels line up.
        const test::Pixels first = test::RenderMuPdf(a, w, h), second = test::RenderMuPdf(b, w, h);
        // A turned picture meets the JPEG block grid the other way round when coded turned: last-bit noise.
        if (c.file == turned) EXPECT_GT(test::Psnr(first, second), 40.0) << name;
        else EXPECT_LE(test::MaxDifference(first, second), 1) << name;
    }
}

// Data a reader cannot draw whole is never kept (the keeping way reads the coefficients, as a reader would),
// and the decoded way refuses the page with the decoder's reason, on the ordinary and the streaming
// converter alike.
TEST_F(KeepOriginalTest, DamagedJpegsAreRefusedKeptOrNot) {
    TPageConverter streaming(temp_, "stream.dat", true);
    PageImageSettings recognising = Keeping();
    // Keeping with OCR on, tried only on the streaming converter.
    recognising.CheckBoxOcr = true;
    for (const test::JpegFault& fault : test::DamagedJpegs()) {
        SCOPED_TRACE(fault.name);
        const fs::path file = dir_ / fault.name;
        test::WriteFile(file, fault.bytes);
        // An empty keepRefusal means keeping accepts the data.
        EXPECT_EQ(KeepSourcePage(file, 0).refusal, fault.keepRefusal);
        // Page index 0 appears as page 1; the message ends in the decoder's reason for this fault.
        const std::string message = fault.name + ": page 1 cannot be read: " + fault.reason;
        // Always tried: default settings on both converters, and keeping with OCR on the streaming
        // one.
        std::vector<std::pair<TPageConverter*, PageImageSettings>> ways = {
            {&converter_, {}}, {&streaming, {}}, {&streaming, recognising}};
        // Keeping on the ordinary converter is expected to throw only when keeping refuses the
        // data; otherwise that way is left out.
        if (!fault.keepRefusal.empty()) ways.emplace_back(&converter_, Keeping());
        for (auto& [converter, settings] : ways) {
            // Reaching ADD_FAILURE means Prepare returned instead of throwing; the report says
            // whether keeping was on.
            try {
                converter->Prepare(settings, file, 0);
                ADD_FAILURE() << "prepared; keeping " << settings.CheckBoxKeepOriginal;
            } catch (const ConversionError& e) {
                EXPECT_EQ(e.what(), message);
            }
        }
    }
}

// Oddities the decoder only warns about convert; data with an exact marker structure is still kept.
TEST_F(KeepOriginalTest, HarmlessJpegOdditiesConvert) {
    // The sound Cjpeg file is rendered kept and decoded once, as the reference for every oddity.
    test::WriteFile(dir_ / "sound.jpg", test::Cjpeg());
    const test::Pixels soundKept = Render(dir_ / "sound.jpg", 0, Keeping());
    const test::Pixels soundDecoded = Render(dir_ / "sound.jpg", 0, PageImageSettings{});
    for (const test::JpegOddity& odd : test::HarmlessJpegOddities()) {
        SCOPED_TRACE(odd.name);
        const fs::path file = dir_ / odd.name;
        test::WriteFile(file, odd.bytes);
        bool kept = false;
        std::string reason, pdf;
        const test::Pixels page = Render(file, 0, Keeping(), &kept, &reason, &pdf);
        // Oddities that keeping accepts must be embedded whole and look like the sound file kept;
        // those it refuses fall back to decoding and must look like the sound file decoded.
        EXPECT_EQ(kept, odd.keepRefusal.empty());
        EXPECT_EQ(reason, odd.keepRefusal);
        if (kept) {
            EXPECT_NE(pdf.find(odd.bytes), std::string::npos);
            EXPECT_EQ(test::MaxDifference(page, soundKept), 0);
        } else {
            EXPECT_EQ(test::MaxDifference(page, soundDecoded), 0);
        }
    }
}

TEST(KeepOriginalDrawing, OrientationsAsMirrorAndTurns) {
    // Indexed by o - 1 for tags 1 to 8: tag 6 is one quarter turn without mirror, tag 5 is
    // mirrored with three turns.
    const std::pair<bool, int> expected[] = {{false, 0}, {true, 0}, {false, 2}, {true, 2},
                                             {true, 3},  {false, 1}, {true, 1}, {false, 3}};
    for (int o = 1; o <= 8; ++o) {
        const TOrientationDrawing d = DrawingForOrientation(o);
        EXPECT_EQ(d.mirrored, expected[o - 1].first) << o;
        EXPECT_EQ(d.quarterTurns, expected[o - 1].second) << o;
    }
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Where the first strip of a TIFF file is, by libtiff.
std::uint64_t FirstStripOffset(const fs::path& file) {
    // Returns 0 when the file cannot be opened or has no strip offsets.
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (!tif) return 0;
    std::uint64_t* offsets = nullptr;
    // libtiff points `offsets` at its own array, so the first entry is read before TIFFClose.
    const bool found = TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) == 1 && offsets;
    const std::uint64_t first = found ? offsets[0] : 0;
    TIFFClose(tif);
    return first;
}

// Unlike the fixture above it keeps no render counter; its Picture runs kConvert through Run and
// checks the exit code itself.
class KeptDataChecks : public ::testing::Test {
protected:
    fs::path Picture(const std::string& name, const std::string& arguments) {
        const fs::path path = dir_ / name;
        const auto r = test::Run(std::string(test::kConvert) + " " + arguments + " " + test::Quote(path));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return path;
    }
    // `count` bytes of the file from `at` overwritten with `byte`.
    static void Overwrite(const fs::path& file, std::uint64_t at, std::size_t count, char byte) {
        // ASSERT_LE in a void helper returns only from the helper; the range check keeps the
        // replace inside the file.
        std::string bytes = test::ReadFile(file);
        ASSERT_LE(at + count, bytes.size());
        bytes.replace(static_cast<std::size_t>(at), count, std::string(count, byte));
        test::WriteFile(file, bytes);
    }
    static PageImageSettings Keeping() {
        PageImageSettings settings;
        settings.CheckBoxKeepOriginal = true;
        return settings;
    }
    test::TempDir dir_;
    TPrivateTempFolder temp_;
    TPageConverter converter_{temp_};
};

// Kept data must decode: what the decoder takes is coded again and says why, what it refuses stops the page
// with the decoder's own reason, and strips too small or too many to be images of their own are decoded.
TEST_F(KeptDataChecks, StoredDataThatCannotBeKeptSaysWhy) {
    // One row per strip on a 4-wide LZW picture gives 300 strips of 4 pixels each.
    const fs::path tinyStrips = Picture("tiny-strips.tif", "-size 4x300 gradient: -compress LZW -define tiff:rows-per-strip=1");
    // Uncompressed, 300 strips of one row each; expected to be kept as one joined image.
    const fs::path rawStrips = Picture("raw-strips.tif", "-size 40x300 gradient: -compress None -define tiff:rows-per-strip=1");
    const fs::path garbageG4 = Picture("garbage-g4.tif", "-size 64x64 pattern:checkerboard -monochrome -compress Group4");
    // Zeroing 16 bytes at the first strip damages the Group 4 data while the directory stays
    // readable.
    Overwrite(garbageG4, FirstStripOffset(garbageG4), 16, '\x00');
    const fs::path png = Picture("sound.png", "-size 32x32 gradient:red-blue -define png:exclude-chunks=date,time");
    std::string cut = test::ReadFile(png);
    // Cutting 20 bytes after the IDAT chunk type leaves that chunk incomplete.
    cut.resize(cut.find("IDAT") + 20);
    test::WriteFile(dir_ / "cut.png", cut);
    std::string bomb = test::ReadFile(png);
    // After the 8-byte signature, the 4-byte length and the IHDR type, width sits at 16 to 19 and
    // height at 20 to 23.
    bomb.replace(16, 8, "\x00\x00\x4E\x20\x00\x00\x4E\x20"s); // 20000 x 20000, with its CRC
    // The PNG CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is
    // written big-endian at 29 to 32.
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bomb.data() + 12), 17));
    for (int i = 0; i < 4; ++i) bomb[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    test::WriteFile(dir_ / "bomb.png", bomb);
    // Two GreyTiff files that differ only in the argument given.
    test::WriteFile(dir_ / "zero-bits.tif", test::GreyTiff(0));
    test::WriteFile(dir_ / "eight-bits.tif", test::GreyTiff(8));

    struct Case {
        fs::path file;
        std::string refusal; // what keeping says
        std::string error;   // what the decoder then says, empty when it decodes
    };
    // Refused and then decoded without error, kept, refused with any decoder message ("*"), or
    // refused with an exact message.
    const Case cases[] = {
        {tinyStrips, "strips", ""},
        {rawStrips, "", ""},
        {garbageG4, "damaged", "*"},
        {dir_ / "cut.png", "damaged", "*"},
        {dir_ / "bomb.png", "too large", "bomb.png: page 1 cannot be read: the picture is too large (20000 x 20000 pixels)"},
        {dir_ / "eight-bits.tif", "", ""},
        {dir_ / "zero-bits.tif", "damaged", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        // KeepSourcePage's refusal is checked apart from Prepare.
        EXPECT_EQ(KeepSourcePage(c.file, 0).refusal, c.refusal);
        try {
            TLectern lectern;
            TPreparedPage page = converter_.Prepare(Keeping(), c.file, 0);
            // Getting here means Prepare did not throw, which is right only for cases with no
            // expected error.
            EXPECT_TRUE(c.error.empty()) << "prepared";
            EXPECT_EQ(page.kept, c.refusal.empty());
            EXPECT_EQ(page.reason, c.refusal);
            TPageConverter::Place(lectern, Keeping(), page);
            const fs::path pdf = dir_ / "out.pdf";
            ASSERT_EQ(lectern.SaveToFile(pdf), 1);
            const auto check = test::Run("qpdf --check " + test::Quote(pdf));
            EXPECT_EQ(check.exitCode, 0) << check.output;
            // Joined uncompressed strips are one image.
            if (c.file == rawStrips) EXPECT_EQ(test::ReadFile(pdf).find("/Subtype /Form"), std::string::npos);
        } catch (const ConversionError& e) {
            EXPECT_FALSE(c.error.empty()) << e.what();
            // rfind with position 0 is a starts-with test: any message beginning with the file
            // name and "page 1 cannot be read" passes.
            if (c.error != "*") EXPECT_EQ(e.what(), c.error);
            else EXPECT_EQ(std::string(e.what()).rfind(c.file.filename().string() + ": page 1 cannot be read: ", 0), 0u) << e.what();
        }
    }
}

// Every page of a TIFF file is counted and taken, past 65,535 too.
TEST_F(KeptDataChecks, TiffFilesOfMoreThan65535PagesKeepEveryPage) {
    const fs::path file = dir_ / "pages.tif";
    // 70,000 pages of one white pixel, each its own directory, all sharing one strip byte.
    const auto r = test::Run("python3 -c " + test::Quote(R"(
import struct, sys
n = 70000
out = bytearray(b'II*\0' + struct.pack('<I', 10) + b'\0' * 2)  # the strip byte at 8, the first IFD at 10
def entry(tag, typ, value): return struct.pack('<HHII', tag, typ, 1, value)
pos = len(out)
for i in range(n):
    entries = [entry(256, 4, 1), entry(257, 4, 1), entry(258, 3, 8), entry(259, 3, 1), entry(262, 3, 1),
               entry(273, 4, 8), entry(277, 3, 1), entry(278, 4, 1), entry(279, 4, 1)]
    following = pos + 2 + 12 * len(entries) + 4
    out += struct.pack('<H', len(entries)) + b''.join(entries) + struct.pack('<I', following if i + 1 < n else 0)
    pos = following
out[8] = 255
open(sys.argv[1], 'wb').write(out)
)") + " " + test::Quote(file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Both counting functions must walk all 70,000 directories.
    EXPECT_EQ(ImageFrameCount(file), 70000);
    EXPECT_EQ(CountImageFilePages(file), 70000);
    // Zero-based, 65535 is the 65,536th page and 69999 the last.
    for (const int page : {65535, 69999}) {
        EXPECT_EQ(KeepSourcePage(file, page).refusal, "") << page;
        TLectern lectern;
        // Each page is placed kept and then decoded on the same lectern; both must go through
        // without error.
        TPreparedPage kept = converter_.Prepare(Keeping(), file, page);
        EXPECT_TRUE(kept.kept);
        TPageConverter::Place(lectern, Keeping(), kept);
        TPreparedPage decoded = converter_.Prepare(PageImageSettings{}, file, page);
        TPageConverter::Place(lectern, PageImageSettings{}, decoded);
    }
}

} // namespace
} // namespace pictavo
