// Converting one page, judged on the page as MuPDF draws it at one pixel a point (MuPDF draws images 1:1
// exactly) against an independent decode of the source, with qpdf judging the file and MuPDF's own view of
// the objects judging what was written.
#include "conversion/convert_page.h"

#include "conversion/conversion_error.h"
#include "imaging_fixtures.h"
#include "pdf/lectern.h"
#include "platform/temp/temp_folder.h"
#include "quadrant_image.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using namespace test;

std::string Q(const fs::path& p) {
    return Quote(p);
}

// The page size pdfinfo reports, in points.
std::pair<double, double> PageSizeByPoppler(const fs::path& pdf) {
    const auto r = test::Run("pdfinfo " + Q(pdf));
    double w = 0, h = 0;
    if (const auto at = r.output.find("Page size:"); at != std::string::npos)
        std::sscanf(r.output.c_str() + at, "Page size: %lf x %lf", &w, &h);
    return {w, h};
}

// What one converted page left behind.
struct Converted {
    fs::path pdf;
    double pageWidth = 0, pageHeight = 0; // points, as poppler reads them
    std::string prepared;                 // "tmp.dat": the JPEG handed to the PDF library, empty for a picture
                                          // handed over in memory
    int width = 0, height = 0;            // of the working picture after the effects
    Pixels working;                       // the working picture after the effects
};

// Converts one page into a fresh lectern and saves it.
Converted ConvertPage(const TempDir& dir, const fs::path& source, const PageImageSettings& settings,
                      int pageIndex = 0, const std::string& name = "page.pdf") {
    TPrivateTempFolder temp;
    TPageConverter converter(temp);
    TLectern lectern;
    converter.ConverttoPDF(lectern, settings, source, pageIndex);
    Converted out;
    out.pdf = dir / name;
    out.width = converter.View().Width();
    out.height = converter.View().Height();
    out.working = RgbOf(converter.View());
    EXPECT_EQ(1, lectern.SaveToFile(out.pdf));
    std::tie(out.pageWidth, out.pageHeight) = PageSizeByPoppler(out.pdf);
    out.prepared = ReadFile(temp.Path() / "tmp.dat");
    return out;
}

void ExpectSound(const fs::path& pdf) {
    const auto check = test::Run("qpdf --check " + Q(pdf));
    EXPECT_EQ(0, check.exitCode) << check.output;
}

// Page 1 drawn at one pixel a point.
Pixels Render(const Converted& c) {
    return RenderMuPdf(c.pdf, static_cast<int>(std::lround(c.pageWidth)),
                       static_cast<int>(std::lround(c.pageHeight)));
}

struct PdfObject {
    int number = 0;
    std::string text; // as MuPDF prints it on one line
};

// The image XObjects of the file, as MuPDF reads them.
std::vector<PdfObject> Images(const fs::path& pdf) {
    const auto r = test::Run("mutool show -g " + Q(pdf) + " grep");
    std::vector<PdfObject> images;
    std::istringstream lines(r.output);
    static const std::regex object("^(\\d+) 0 obj (.*)$");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, object) && line.find("/Subtype/Image") != std::string::npos)
            images.push_back({std::stoi(m[1]), m[2]});
    }
    return images;
}

// The one image of the file; fails the test when there is not exactly one.
PdfObject OnlyImage(const fs::path& pdf) {
    const auto images = Images(pdf);
    EXPECT_EQ(1u, images.size()) << pdf;
    return images.empty() ? PdfObject{} : images.front();
}

// A stream's bytes, as stored (`decoded` false) or with its filters undone.
std::string StreamOf(const fs::path& pdf, const std::string& path, bool decoded) {
    TempDir out;
    const auto r = test::Run("mutool show -b " + std::string(decoded ? "" : "-e ") + "-o " +
                             Q(out / "stream") + " " + Q(pdf) + " " + path);
    EXPECT_EQ(0, r.exitCode) << r.output;
    return ReadFile(out / "stream");
}

// The content of page `page` (1-based), its streams decoded and joined.
std::string PageContent(const fs::path& pdf, int page) {
    const std::string contents = "pages/" + std::to_string(page) + "/Contents";
    const std::string direct = StreamOf(pdf, contents, true);
    return direct.rfind("[", 0) == 0 ? StreamOf(pdf, contents + "/*", true) : direct;
}

// Page `page` (1-based) drawn at one pixel a point.
Pixels RenderPage(const fs::path& pdf, int page, int width, int height) {
    TempDir dir;
    const auto r = test::Run("mutool draw -q -w " + std::to_string(width) + " -h " + std::to_string(height) +
                             " -F ppm -o " + Q(dir / "page.ppm") + " " + Q(pdf) + " " + std::to_string(page));
    EXPECT_EQ(0, r.exitCode) << r.output;
    return ParsePnm(ReadFile(dir / "page.ppm"));
}

bool Has(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

std::string Expand(std::string text, const fs::path& in, const fs::path& out) {
    for (auto [key, value] : {std::pair{std::string("{in}"), Q(in)}, std::pair{std::string("{out}"), Q(out)}})
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

// ImageMagick's decode of the picture after `operations` (flips, turns, ...).
Pixels ReferenceAfter(const TempDir& dir, const fs::path& image, const std::string& operations) {
    const auto out = dir / "reference.png";
    Convert(Q(image) + " " + operations + " " + Q(out));
    return ReferenceRgb(out);
}

// A grey PGM written byte by byte, level(x, y) at each pixel.
fs::path GrayPgm(const TempDir& dir, const std::string& name, int width, int height,
                 const std::function<int(int, int)>& level) {
    std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pgm += static_cast<char>(level(x, y));
    WriteFile(dir / name, pgm);
    return dir / name;
}

// ---------------------------------------------------------------------------------------------------------
// Every format of the list.

// How the prepared picture reached the PDF library: coded as JPEG through the temporary file, or handed over
// in memory as the picture itself (nothing written and parsed again).
enum class Prepared { Picture, Jpeg };

bool IsPrepared(const std::string& bytes, Prepared kind) {
    if (kind == Prepared::Picture) return bytes.empty();
    return bytes.rfind("\xFF\xD8\xFF", 0) == 0;
}

struct FormatCase {
    const char* label;
    const char* fileName;
    // {in} the source picture, {out} the fixture; empty when `make` writes it.
    const char* convertArguments;
    void (*make)(const TempDir& dir, const fs::path& source, const fs::path& file);
    int pageIndex;
    bool referenceIsSource; // else ImageMagick's decode of the fixture's page
    double minPsnr;         // 0: the page must match exactly
    Prepared prepared;
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
    return out << c.label;
}

void MakeCursor(const TempDir&, const fs::path& source, const fs::path& file) {
    // ImageMagick writes cursors with the icon type; a cursor file says 2 there.
    Convert(Q(source) + " ico:" + Q(file));
    std::string cursor = ReadFile(file);
    cursor[2] = 2;
    WriteFile(file, cursor);
}

void MakeDicom(const TempDir& dir, const fs::path& source, const fs::path& file) {
    Convert(Q(source) + " -type TrueColor bmp3:" + Q(dir / "for-dicom.bmp"));
    MustRun("img2dcm -q -i BMP " + Q(dir / "for-dicom.bmp") + " " + Q(file));
}

constexpr double kLossless = 0;

const FormatCase kFormats[] = {
    {"Tiff", "picture.tif", "{in} -compress lzw {out}", nullptr, 0, true, kLossless, Prepared::Picture},
    {"TiffSecondOfThreePages", "three.tif",
     "{in} \\( {in} -flop \\) \\( {in} -negate \\) -compress zip {out}", nullptr, 1, false, kLossless,
     Prepared::Picture},
    {"Gif", "picture.gif", "{in} {out}", nullptr, 0, true, kLossless, Prepared::Picture},
    // Softened as a photo is: saturated edges a pixel wide are beyond what 4:2:0 chroma can keep.
    {"Jpeg", "photo.jpg", "{in} -blur 0x1.5 -quality 92 {out}", nullptr, 0, false, 30, Prepared::Jpeg},
    {"Pcx", "picture.pcx", "{in} {out}", nullptr, 0, true, kLossless, Prepared::Picture},
    {"DcxSecondPage", "pages.dcx", "{in} \\( {in} -flip \\) {out}", nullptr, 1, false, kLossless,
     Prepared::Picture},
    {"Bmp", "picture.bmp", "{in} {out}", nullptr, 0, true, kLossless, Prepared::Picture},
    {"Ico", "icon.ico", "{in} {out}", nullptr, 0, true, kLossless, Prepared::Picture},
    {"Cur", "pointer.cur", "", MakeCursor, 0, true, kLossless, Prepared::Picture},
    {"Png", "picture.png", "{in} png24:{out}", nullptr, 0, true, kLossless, Prepared::Picture},
    {"Dicom", "scan.dcm", "", MakeDicom, 0, true, kLossless, Prepared::Picture},
    {"Tga", "picture.tga", "{in} {out}", nullptr, 0, true, kLossless, Prepared::Picture},
    {"Ppm", "picture.ppm", "{in} {out}", nullptr, 0, true, kLossless, Prepared::Picture},
    {"Pgm", "picture.pgm", "{in} {out}", nullptr, 0, false, kLossless, Prepared::Picture},
    {"Pbm", "picture.pbm", "{in} {out}", nullptr, 0, false, kLossless, Prepared::Picture},
    {"Wbmp", "picture.wbmp", "{in} {out}", nullptr, 0, false, kLossless, Prepared::Picture},
    {"Jp2", "picture.jp2", "{in} {out}", nullptr, 0, true, kLossless, Prepared::Picture},
    {"J2k", "picture.j2k", "{in} {out}", nullptr, 0, true, kLossless, Prepared::Picture},
    {"Psd", "picture.psd", "{in} -type TrueColor {out}", nullptr, 0, true, kLossless, Prepared::Picture},
};

class Formats : public testing::TestWithParam<FormatCase> {};

TEST_P(Formats, OnePageDrawnAsAnIndependentDecoderSeesThePicture) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const auto source = MakeSource(dir);
    const auto file = dir / c.fileName;
    if (c.make)
        c.make(dir, source, file);
    else
        Convert(Expand(c.convertArguments, source, file));

    const Converted out = ConvertPage(dir, file, PageImageSettings{}, c.pageIndex);
    ExpectSound(out.pdf);
    EXPECT_TRUE(IsPrepared(out.prepared, c.prepared)) << "written as the kind calls for";
    // "Image Size": one pixel, one point.
    EXPECT_EQ(37, out.pageWidth);
    EXPECT_EQ(23, out.pageHeight);

    const Pixels expected = c.referenceIsSource ? ReferenceRgb(source) : ReferenceRgb(file, c.pageIndex);
    ASSERT_EQ(37, expected.width);
    const Pixels page = Render(out);
    if (c.minPsnr > 0) {
        EXPECT_GE(Psnr(expected, page), c.minPsnr);
    } else {
        EXPECT_EQ(0, MaxDifference(expected, page));
    }
    if (c.prepared == Prepared::Jpeg) {
        EXPECT_TRUE(Has(OnlyImage(out.pdf).text, "/Filter\\s*/DCTDecode"));
    }
    // Only the page asked for.
    EXPECT_EQ(1u, Images(out.pdf).size());
}

INSTANTIATE_TEST_SUITE_P(ConvertPage, Formats, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.label; });

// A palette TIFF of 37 x 23 pixels written with libtiff: index (x * 7 + y * 3) mod 2^bits at each pixel,
// entry i of level(i, channel) stored as the 16-bit map value level * scale (1: the 8-bit levels as they are).
void WritePaletteTiff(const fs::path& path, int bits, int scale, std::uint16_t compression,
                      const std::function<int(int, int)>& level) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const int width = 37, height = 23, entries = 1 << bits;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<std::uint16_t> map[3];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < entries; ++i) map[c].push_back(static_cast<std::uint16_t>(level(i, c) * scale));
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    std::vector<std::uint8_t> row(static_cast<std::size_t>((width * bits + 7) / 8));
    for (int y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < width; ++x) {
            const int index = (x * 7 + y * 3) % entries;
            const int bit = x * bits;
            row[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
        }
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tif);
}

// A palette picture that no effect touches keeps its exact colours, kept or coded again: nothing quantised,
// dithered or rounded again, whichever way its writer scaled the 16-bit palette.
TEST(FormatsDrawn, PalettePicturesStayExact) {
    TempDir dir;
    // Levels over the whole range, most of them above 128.
    const auto level = [](int i, int c) { return (i * 37 + c * 101 + 13) % 256; };
    const struct {
        int bits, scale;
        std::uint16_t compression;
    } cases[] = {
        {8, 257, COMPRESSION_LZW}, {8, 256, COMPRESSION_NONE}, {8, 1, COMPRESSION_LZW},
        {4, 256, COMPRESSION_LZW}, {4, 257, COMPRESSION_NONE}, {4, 1, COMPRESSION_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, scale " + std::to_string(c.scale) + ", compression " +
                     std::to_string(c.compression));
        const auto file = dir / "palette.tif";
        WritePaletteTiff(file, c.bits, c.scale, c.compression, level);
        for (const bool keep : {false, true}) {
            PageImageSettings s;
            s.CheckBoxKeepOriginal = keep;
            const Converted out = ConvertPage(dir, file, s);
            ExpectSound(out.pdf);
            EXPECT_TRUE(Has(OnlyImage(out.pdf).text, "/Indexed")) << OnlyImage(out.pdf).text;
            const Pixels page = Render(out);
            ASSERT_EQ(37, page.width);
            int wrong = 0;
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        wrong += page.At(x, y, ch) != level((x * 7 + y * 3) % (1 << c.bits), ch);
            EXPECT_EQ(0, wrong) << (keep ? "kept" : "coded again");
        }
    }
    // A palette PNG, coded again.
    Convert("-seed 7 -size 64x48 plasma:red-blue -colors 200 png8:" + Q(dir / "palette.png"));
    const Converted png = ConvertPage(dir, dir / "palette.png", PageImageSettings{});
    EXPECT_EQ(0, MaxDifference(ReferenceRgb(dir / "palette.png"), Render(png)));
}

// A TIFF coded again becomes one image, drawn 1:1 exactly: strips would each be an image of their own, placed
// at rounded offsets that blur the rows where they meet.
TEST(FormatsDrawn, ATiffCodedAgainIsOneImageDrawnExactly) {
    TempDir dir;
    MustRun(std::string(kConvert) + " -seed 3 -size 300x700 plasma: -depth 8 " + Q(dir / "rich.png"));
    const struct {
        const char* what;
        const char* convertArguments;
        std::function<void(PageImageSettings&)> change;
        const char* reference; // ImageMagick's operations giving the same picture
    } cases[] = {
        {"Group 4 scan made grey", "{in} -threshold 50% -define tiff:rows-per-strip=16 -compress group4 {out}",
         [](PageImageSettings& s) { s.ColorButton = ColorReduction::Grayscale; }, ""},
        {"colour strips flipped", "{in} -depth 8 -define tiff:rows-per-strip=3 -compress lzw {out}",
         [](PageImageSettings& s) { s.CheckBoxFlipHorizontal = true; }, "-flop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "strips.tif";
        Convert(Expand(c.convertArguments, dir / "rich.png", file));
        PageImageSettings s;
        c.change(s);
        const Converted out = ConvertPage(dir, file, s);
        ExpectSound(out.pdf);
        EXPECT_EQ(1u, Images(out.pdf).size());
        EXPECT_EQ(0, MaxDifference(ReferenceAfter(dir, file, c.reference), Render(out)));
    }
}

TEST(FormatsDrawn, MetafileAtItsPrintSizeWithItsRedRectangle) {
    TempDir dir;
    WriteFile(dir / "drawing.wmf", WmfWithRedRectangle());
    const Converted out = ConvertPage(dir, dir / "drawing.wmf", PageImageSettings{});
    ExpectSound(out.pdf);
    EXPECT_TRUE(IsPrepared(out.prepared, Prepared::Picture));
    // 2 x 1 inches, drawn at 300 pixels an inch.
    EXPECT_EQ(600, out.pageWidth);
    EXPECT_EQ(300, out.pageHeight);
    const Pixels page = Render(out);
    ASSERT_EQ(600, page.width);
    ExpectWmfRectangle(page);
}

TEST(FormatsDrawn, CameraRawBecomesAJpegOfTheDevelopedPicture) {
    TempDir dir;
    WriteDng(dir / "shot.dng");
    const Converted out = ConvertPage(dir, dir / "shot.dng", PageImageSettings{});
    ExpectSound(out.pdf);
    EXPECT_TRUE(IsPrepared(out.prepared, Prepared::Jpeg));
    EXPECT_TRUE(Has(OnlyImage(out.pdf).text, "/Filter\\s*/DCTDecode"));
    EXPECT_EQ(64, out.pageWidth);
    EXPECT_EQ(64, out.pageHeight);
    const Pixels page = Render(out);
    ASSERT_EQ(64, page.width);
    // Developed without any independent raw decoder: the sensor's halves, bright left and dark right.
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(page.At(10, 32, c), 200);
        EXPECT_LT(page.At(54, 32, c), 100);
    }
    // And the developed picture, within the loss of JPEG at quality 80.
    EXPECT_GE(Psnr(out.working, page), 30);
}

// ---------------------------------------------------------------------------------------------------------
// Effects.

struct FlipCase {
    const char* what;
    bool horizontal, vertical;
    int rotation;            // ComboBox5
    const char* imageMagick; // what turns the source into the page seen
};

TEST(Effects, FlipsMirrorThePictureAndBothAreAHalfTurn) {
    TempDir dir;
    const auto source = MakeSource(dir);
    const FlipCase cases[] = {
        {"left-right", true, false, 0, "-flop"},
        {"top-bottom", false, true, 0, "-flip"},
        {"both: a half turn", true, true, 0, "-rotate 180"},
        {"both with 180 degrees: upright again", true, true, 2, ""},
        {"left-right, then a quarter turn clockwise", true, false, 1, "-flop -rotate 90"},
    };
    for (const FlipCase& c : cases) {
        SCOPED_TRACE(c.what);
        PageImageSettings s;
        s.CheckBoxFlipHorizontal = c.horizontal;
        s.CheckBoxFlipVertical = c.vertical;
        s.ComboBox5 = c.rotation;
        const Converted out = ConvertPage(dir, source, s);
        ExpectSound(out.pdf);
        EXPECT_EQ(0, MaxDifference(ReferenceAfter(dir, source, c.imageMagick), Render(out)));
    }
}

struct NegativeCase {
    const char* what;
    const char* fileName;
    const char* convertArguments;
    ColorReduction colour;
    int components;
};

// The /Decode array of an image dictionary, or the default one for `components` when there is none.
std::vector<std::string> DecodeOf(const std::string& dictionary, int components) {
    std::smatch m;
    std::vector<std::string> values;
    if (std::regex_search(dictionary, m, std::regex("/Decode\\s*\\[([^\\]]*)\\]"))) {
        std::istringstream in(m[1].str());
        for (std::string v; in >> v;) values.push_back(v);
    } else {
        for (int i = 0; i < components; ++i) values.insert(values.end(), {"0", "1"});
    }
    return values;
}

TEST(Effects, NegativeMarksTheImageAndLeavesItsDataAlone) {
    TempDir dir;
    const auto source = MakeSource(dir);
    const NegativeCase cases[] = {
        {"colour PNG", "picture.png", "{in} png24:{out}", ColorReduction::Color, 3},
        {"colour JPEG", "photo.jpg", "{in} -quality 92 {out}", ColorReduction::Color, 3},
        {"JPEG made grey", "photo.jpg", "{in} -quality 92 {out}", ColorReduction::Grayscale, 1},
        {"bitmap made black and white", "picture.bmp", "{in} {out}", ColorReduction::Monochrome, 1},
    };
    for (const NegativeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / c.fileName;
        Convert(Expand(c.convertArguments, source, file));
        PageImageSettings s;
        s.ColorButton = c.colour;
        const Converted plain = ConvertPage(dir, file, s, 0, "plain.pdf");
        s.CheckBoxNegative = true;
        const Converted negative = ConvertPage(dir, file, s, 0, "negative.pdf");
        ExpectSound(negative.pdf);

        const PdfObject plainImage = OnlyImage(plain.pdf), negativeImage = OnlyImage(negative.pdf);
        // Every range of the plain image's /Decode turned over.
        std::vector<std::string> turned = DecodeOf(plainImage.text, c.components);
        ASSERT_EQ(2u * c.components, turned.size());
        for (std::size_t i = 0; i < turned.size(); i += 2) std::swap(turned[i], turned[i + 1]);
        EXPECT_EQ(turned, DecodeOf(negativeImage.text, c.components)) << negativeImage.text;
        const std::string stored = StreamOf(negative.pdf, std::to_string(negativeImage.number), false);
        EXPECT_EQ(StreamOf(plain.pdf, std::to_string(plainImage.number), false), stored);
        if (IsPrepared(negative.prepared, Prepared::Jpeg)) {
            EXPECT_TRUE(Has(negativeImage.text, "/Filter\\s*/DCTDecode"));
            EXPECT_EQ(negative.prepared, stored) << "the JPEG data is imported unchanged";
        }

        const Pixels a = Render(plain), b = Render(negative);
        ASSERT_EQ(a.data.size(), b.data.size());
        ASSERT_FALSE(a.data.empty());
        int worst = 0;
        for (std::size_t i = 0; i < a.data.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<unsigned char>(a.data[i]) +
                                             static_cast<unsigned char>(b.data[i]) - 255));
        EXPECT_EQ(0, worst) << "each sample the inverse of the plain page's";
    }
}

TEST(Effects, GrayscaleIsTheLumaOfEachPixel) {
    TempDir dir;
    const auto source = MakeSource(dir);
    Convert(Q(source) + " -quality 95 " + Q(dir / "photo.jpg"));
    const Pixels luma = ReferenceAfter(dir, source, "-grayscale Rec601Luma");
    for (const fs::path& file : {source, dir / "photo.jpg"}) {
        SCOPED_TRACE(file.filename().string());
        PageImageSettings s;
        s.ColorButton = ColorReduction::Grayscale;
        const Converted out = ConvertPage(dir, file, s);
        ExpectSound(out.pdf);
        const Pixels page = Render(out);
        ASSERT_EQ(37, page.width);
        int unequal = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                unequal += page.At(x, y, 0) != page.At(x, y, 1) || page.At(x, y, 1) != page.At(x, y, 2);
        EXPECT_EQ(0, unequal);
        if (file == source) {
            EXPECT_LE(MaxDifference(luma, page), 1);
        } else {
            EXPECT_GE(Psnr(luma, page), 30);
        }
    }
}

// Black pixels of the page, and samples that are neither black nor white.
struct BlackCount {
    int blackPixels = 0;
    int otherLevels = 0;
};

BlackCount CountBlack(const Pixels& page) {
    BlackCount count;
    for (std::size_t i = 0; i < page.data.size(); ++i) {
        const int v = static_cast<unsigned char>(page.data[i]);
        count.otherLevels += v != 0 && v != 255;
        count.blackPixels += i % 3 == 0 && v == 0;
    }
    return count;
}

TEST(Effects, BlackAndWhiteWithEachKindOfThreshold) {
    TempDir dir;
    // Levels 0..255 along the row: a level below the threshold turns black.
    const auto ramp = GrayPgm(dir, "ramp.pgm", 256, 8, [](int x, int) { return x; });
    // Ink at level 60 on paper at 190, with a little texture on both.
    const auto ink = GrayPgm(dir, "ink.pgm", 64, 48, [](int x, int y) {
        const bool inked = x >= 10 && x < 30 && y >= 8 && y < 40;
        return (inked ? 60 : 190) + (x * 7 + y * 3) % 11;
    });
    struct Case {
        const char* what;
        fs::path file;
        ThresholdKind kind;
        int custom;
        int blackPixels; // expected
        int tolerance;
    };
    const Case cases[] = {
        {"custom 100 on the ramp", ramp, ThresholdKind::Custom, 100, 100 * 8, 0},
        {"custom 200 on the ramp", ramp, ThresholdKind::Custom, 200, 200 * 8, 0},
        {"automatic on the ramp: the middle", ramp, ThresholdKind::Auto, 0, 128 * 8, 8},
        {"maximum entropy on the ramp: the middle", ramp, ThresholdKind::MaximumEntropy, 0, 128 * 8, 8},
        {"automatic on ink", ink, ThresholdKind::Auto, 0, 20 * 32, 0},
        {"maximum entropy on ink", ink, ThresholdKind::MaximumEntropy, 0, 20 * 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageImageSettings s;
        s.ColorButton = ColorReduction::Monochrome;
        s.ThresholdButton = c.kind;
        s.TrackBar3 = c.custom ? c.custom : 200;
        const Converted out = ConvertPage(dir, c.file, s);
        ExpectSound(out.pdf);
        EXPECT_TRUE(Has(OnlyImage(out.pdf).text, "/BitsPerComponent\\s+1\\b"));
        const Pixels page = Render(out);
        ASSERT_GT(page.width, 0);
        const BlackCount count = CountBlack(page);
        EXPECT_EQ(0, count.otherLevels);
        EXPECT_NEAR(c.blackPixels, count.blackPixels, c.tolerance);
        if (c.file == ramp) {
            // Black exactly on the dark side.
            for (int x = 1; x < page.width; ++x) EXPECT_LE(page.At(x - 1, 4, 0), page.At(x, 4, 0));
        } else {
            EXPECT_EQ(0, page.At(20, 24, 0));
            EXPECT_EQ(255, page.At(40, 24, 0));
        }
    }
}

TEST(Effects, EqualisationSpreadsNarrowLevelsOverTheWholeRange) {
    TempDir dir;
    // 52 levels, 100..151, each in one column.
    const auto narrow = GrayPgm(dir, "narrow.pgm", 52, 8, [](int x, int) { return 100 + x; });
    const auto colour = dir / "narrow.png";
    Convert("-size 8x64 gradient:'rgb(90,120,150)'-'rgb(140,160,110)' -rotate 270 -depth 8 " + Q(colour));
    for (const fs::path& file : {narrow, colour}) {
        SCOPED_TRACE(file.filename().string());
        PageImageSettings s;
        s.CheckBoxEqualize = true;
        const Converted out = ConvertPage(dir, file, s);
        ExpectSound(out.pdf);
        const Pixels before = ReferenceRgb(file);
        const Pixels page = Render(out);
        ASSERT_EQ(before.width, page.width);
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            int lowest = 255, highest = 0;
            for (int x = 0; x < page.width; ++x) {
                lowest = std::min(lowest, page.At(x, 4, c));
                highest = std::max(highest, page.At(x, 4, c));
                // The order of the levels is kept (neighbours with few pixels may merge).
                if (x > 0) {
                    const int step = before.At(x, 4, c) - before.At(x - 1, 4, c);
                    const int after = page.At(x, 4, c) - page.At(x - 1, 4, c);
                    EXPECT_TRUE(step > 0 ? after >= 0 : step < 0 ? after <= 0 : after == 0) << "column " << x;
                }
            }
            // The lowest level keeps its share of the pixels, a column or two of 52 to 64.
            EXPECT_LE(lowest, 12);
            EXPECT_EQ(255, highest);
        }
    }
}

// The slope in degrees, clockwise positive on the page, of the first dark bar below `top`, from the
// darkness-weighted centre of the bar in each column between `left` and `right`.
double BarSlope(const Pixels& page, int left, int right, int top) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int x = left; x < right; ++x) {
        int y = top;
        while (y < page.height && page.At(x, y, 0) >= 128) ++y;
        if (y >= page.height) continue;
        double weight = 0, centre = 0;
        for (int yy = std::max(0, y - 3); yy < page.height && (yy < y || page.At(x, yy, 0) < 250); ++yy) {
            const double w = 255 - page.At(x, yy, 0);
            weight += w, centre += w * yy;
        }
        if (weight <= 0) continue;
        const double cy = centre / weight;
        n += 1, sx += x, sy += cy, sxx += double(x) * x, sxy += x * cy;
    }
    if (n < 10) return 1e9;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return std::atan(slope) * 180 / 3.14159265358979323846;
}

TEST(Effects, DeskewStraightensBarsTurnedByThreeDegrees) {
    TempDir dir;
    // Bars like lines of text, turned 3 degrees clockwise on white.
    std::string draw;
    for (int line = 0; line < 6; ++line)
        draw += " rectangle 80," + std::to_string(90 + line * 60) + " 520," + std::to_string(102 + line * 60);
    const auto skewed = dir / "skewed.png";
    Convert("-size 600x500 xc:white -fill black -draw '" + draw + "' -background white -rotate 3 " +
            Q(skewed));

    PageImageSettings s;
    const Converted asIs = ConvertPage(dir, skewed, s, 0, "as-is.pdf");
    s.CheckBoxDeskew = true;
    const Converted straight = ConvertPage(dir, skewed, s, 0, "straight.pdf");
    ExpectSound(straight.pdf);
    // Nothing of the picture is cut away: only the white the turn brings in beyond the picture's own size
    // goes, so the page keeps its size and follows the picture.
    EXPECT_EQ(straight.pageWidth, asIs.pageWidth);
    EXPECT_EQ(straight.width, straight.pageWidth);
    EXPECT_EQ(straight.height, straight.pageHeight);

    for (const auto& [converted, degrees] : {std::pair{&asIs, 3.0}, std::pair{&straight, 0.0}}) {
        const Pixels page = Render(*converted);
        ASSERT_GT(page.width, 0);
        // Bars measured across their middle, away from their ends.
        const int middle = page.width / 2;
        for (int top : {40, page.height / 2}) {
            SCOPED_TRACE(testing::Message() << converted->pdf.filename() << " from row " << top);
            EXPECT_NEAR(degrees, BarSlope(page, middle - 150, middle + 150, top), 0.2);
        }
    }
}

// The quality ImageMagick estimates from a JPEG's quantisation tables.
int EstimatedQuality(const TempDir& dir, const std::string& jpeg) {
    WriteFile(dir / "estimate.jpg", jpeg);
    const auto r = test::Run("identify -format %Q " + Q(dir / "estimate.jpg"));
    return r.exitCode == 0 ? std::atoi(r.output.c_str()) : -1;
}

TEST(Effects, JpegQualityAndSmoothingShapeTheJpegWritten) {
    TempDir dir;
    // Fine detail, where both quality and smoothing show.
    const auto photo = dir / "photo.jpg";
    Convert("-seed 7 -size 96x64 plasma:red-blue +noise Gaussian -quality 98 " + Q(photo));
    struct Case {
        const char* what;
        bool setQuality;
        int trackBar1;
        bool setSmoothing;
        int trackBar2;
        int quality; // expected in the file
    };
    const Case cases[] = {
        {"defaults: quality 80, no smoothing", false, 20, false, 60, 80},
        {"quality 20", true, 20, false, 0, 20},
        {"quality 95", true, 95, false, 0, 95},
        {"quality 80 chosen", true, 80, false, 0, 80},
        {"quality 80 with smoothing 60", true, 80, true, 60, 80},
    };
    std::vector<std::string> streams;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageImageSettings s;
        s.CheckBoxJpgQlty = c.setQuality;
        s.TrackBar1 = c.trackBar1;
        s.CheckBoxJpegSmooth = c.setSmoothing;
        s.TrackBar2 = c.trackBar2;
        const Converted out = ConvertPage(dir, photo, s);
        ExpectSound(out.pdf);
        const PdfObject image = OnlyImage(out.pdf);
        EXPECT_TRUE(Has(image.text, "/Filter\\s*/DCTDecode"));
        streams.push_back(StreamOf(out.pdf, std::to_string(image.number), false));
        EXPECT_EQ(out.prepared, streams.back());
        EXPECT_EQ(c.quality, EstimatedQuality(dir, streams.back()));
    }
    EXPECT_EQ(streams[0], streams[3]) << "the track bars count only when their boxes are checked";
    EXPECT_LT(streams[1].size(), streams[2].size() / 2);
    EXPECT_NE(streams[3], streams[4]);
    EXPECT_LT(streams[4].size(), streams[3].size()) << "smoothing takes detail away";
}

TEST(Effects, CompressionSwitchDeflatesTheSamplesOfABitmap) {
    TempDir dir;
    const auto source = MakeSource(dir);
    Convert(Q(source) + " -type TrueColor " + Q(dir / "picture.bmp"));
    PageImageSettings s;
    const Converted plain = ConvertPage(dir, dir / "picture.bmp", s, 0, "plain.pdf");
    s.CheckBoxCompressImage = true;
    const Converted deflated = ConvertPage(dir, dir / "picture.bmp", s, 0, "deflated.pdf");
    ExpectSound(deflated.pdf);
    const PdfObject plainImage = OnlyImage(plain.pdf), deflatedImage = OnlyImage(deflated.pdf);
    EXPECT_FALSE(Has(plainImage.text, "/Filter"));
    EXPECT_TRUE(Has(deflatedImage.text, "/Filter\\s*/FlateDecode"));
    const std::string raw = StreamOf(plain.pdf, std::to_string(plainImage.number), false);
    EXPECT_EQ(37u * 23 * 3, raw.size());
    EXPECT_LT(StreamOf(deflated.pdf, std::to_string(deflatedImage.number), false).size(), raw.size());
    EXPECT_EQ(raw, StreamOf(deflated.pdf, std::to_string(deflatedImage.number), true));
    EXPECT_EQ(0, MaxDifference(Render(plain), Render(deflated)));
    EXPECT_EQ(0, MaxDifference(ReferenceRgb(source), Render(deflated)));
}

// ---------------------------------------------------------------------------------------------------------
// Page sizes and turns, with the quadrant picture: red, green / blue, yellow.

// The quadrants as seen on the page (top-left, top-right, bottom-left, bottom-right) after each clockwise
// turn.
constexpr std::array<Rgb, 4> kSeen[4] = {
    {kRed, kGreen, kBlue, kYellow},
    {kBlue, kRed, kYellow, kGreen},
    {kYellow, kBlue, kGreen, kRed},
    {kGreen, kYellow, kRed, kBlue},
};

bool Near(const Pixels& p, int x, int y, Rgb c, int tolerance = 48) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return false;
    return std::abs(p.At(x, y, 0) - c.r) <= tolerance && std::abs(p.At(x, y, 1) - c.g) <= tolerance &&
           std::abs(p.At(x, y, 2) - c.b) <= tolerance;
}

// Expects the picture in the box (points from the page's top-left corner), turned `turn` quarters
// clockwise, and white just outside the box where there is page.
void ExpectQuadrants(const Pixels& page, double left, double top, double width, double height, int turn,
                     int tolerance = 48) {
    const double right = left + width, bottom = top + height;
    const auto px = [](double v) { return static_cast<int>(std::floor(v)); };
    const double inset = 3;
    const double xs[2][2] = {{left + width / 4, left + inset}, {left + 3 * width / 4, right - inset}};
    const double ys[2][2] = {{top + height / 4, top + inset}, {top + 3 * height / 4, bottom - inset}};
    for (int q = 0; q < 4; ++q)
        for (int at = 0; at < 2; ++at) {
            const int x = px(xs[q % 2][at]), y = px(ys[q / 2][at]);
            EXPECT_TRUE(Near(page, x, y, kSeen[turn][q], tolerance))
                << "quadrant " << q << " at " << x << "," << y << ": " << page.At(x, y, 0) << " "
                << page.At(x, y, 1) << " " << page.At(x, y, 2);
        }
    const double midX = (left + right) / 2, midY = (top + bottom) / 2;
    for (const auto& [x, y] : {std::pair{left - inset, midY},
                               {right + inset, midY},
                               {midX, top - inset},
                               {midX, bottom + inset}}) {
        if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
        EXPECT_TRUE(Near(page, px(x), px(y), kWhite, 0)) << "outside at " << px(x) << "," << px(y);
    }
}

// A5 is 148 x 210 mm.
constexpr double kA5Short = 148 / 25.4 * 72, kA5Long = 210 / 25.4 * 72;

TEST(PageSizes, EachChoiceOnTheRenderedPage) {
    TempDir dir;
    const auto picture = dir / "quadrants.bmp";
    WriteFile(picture, QuadrantBmp(40, 20));
    struct Case {
        const char* what;
        std::function<void(PageImageSettings&)> change;
        double pageWidth, pageHeight;
        double left, top, width, height; // the picture on the page, points from the top-left corner
        int turn;
    };
    const Case cases[] = {
        {"image size", [](auto&) {}, 40, 20, 0, 0, 40, 20, 0},
        {"image size, 90 degrees: the page turns with the picture", [](auto& s) { s.ComboBox5 = 1; }, 20, 40,
         0, 0, 20, 40, 1},
        {"image size, 180 degrees", [](auto& s) { s.ComboBox5 = 2; }, 40, 20, 0, 0, 40, 20, 2},
        {"image size, 270 degrees", [](auto& s) { s.ComboBox5 = 3; }, 20, 40, 0, 0, 20, 40, 3},
        {"A5 landscape, fitted in the middle",
         [](auto& s) {
             s.ComboBox1 = 6;
             s.ComboBox3 = 1;
         },
         kA5Long, kA5Short, 0, (kA5Short - kA5Long / 2) / 2, kA5Long, kA5Long / 2, 0},
        {"A5 portrait, 270 degrees, fitted at the top",
         [](auto& s) {
             s.ComboBox1 = 6;
             s.ComboBox5 = 3;
             s.SpeedButtonDown = Anchor::TC;
         },
         kA5Short, kA5Long, (kA5Short - kA5Long / 2) / 2, 0, kA5Long / 2, kA5Long, 3},
        {"custom 300 x 200, 90 degrees, fitted on the right",
         [](auto& s) {
             s.ComboBox1 = kPageSizeCustom;
             s.EditPageWidth = "300";
             s.EditPageHeight = " 200 ";
             s.ComboBox5 = 1;
             s.SpeedButtonDown = Anchor::MR;
         },
         300, 200, 200, 0, 100, 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageImageSettings s;
        c.change(s);
        const Converted out = ConvertPage(dir, picture, s);
        ExpectSound(out.pdf);
        EXPECT_NEAR(c.pageWidth, out.pageWidth, 0.01);
        EXPECT_NEAR(c.pageHeight, out.pageHeight, 0.01);
        const Pixels page = Render(out);
        ASSERT_GT(page.width, 0);
        ExpectQuadrants(page, c.left, c.top, c.width, c.height, c.turn);
    }
}

// The largest and the mean distance of each sample of `b` from the inverse of `a`'s.
std::pair<int, double> InverseDistance(const Pixels& a, const Pixels& b) {
    if (a.data.size() != b.data.size() || a.data.empty()) return {255, 255};
    int worst = 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i) {
        const int d = std::abs(static_cast<unsigned char>(a.data[i]) + static_cast<unsigned char>(b.data[i]) - 255);
        worst = std::max(worst, d);
        sum += d;
    }
    return {worst, sum / static_cast<double>(a.data.size())};
}

// The colours the imaging layer reads a picture as: those a page of inks made negative shows inverted.
Pixels DecodedColours(const fs::path& file) {
    TImagingView view;
    view.IO.LoadImageFile(file);
    const TImagingBitmap bitmap = view.ToBitmap();
    Pixels p;
    p.width = bitmap.width, p.height = bitmap.height, p.channels = 3;
    for (std::size_t i = 0; i + 3 < bitmap.rgba.size(); i += 4)
        p.data += {static_cast<char>(bitmap.rgba[i]), static_cast<char>(bitmap.rgba[i + 1]),
                   static_cast<char>(bitmap.rgba[i + 2])};
    return p;
}

// Pictures the /Decode of one image cannot invert (palettes, strips, inline strips, inks): the negative must
// still be what MuPDF and poppler show, whether the data is kept or coded again.
TEST(Effects, NegativeIsDrawnInvertedWhateverShapeThePictureTakes) {
    TempDir dir;
    const auto source = MakeSource(dir);
    const struct {
        const char* what;
        const char* fileName;
        const char* convertArguments;
        bool keep;       // keep the source's data where it can be
        bool plainKept;  // whether the plain page compared with keeps its data too
        int tolerance;   // MuPDF's largest difference from the inverse of a level
    } cases[] = {
        {"8-bit palette TIFF", "palette8.tif", "{in} -type Palette -compress lzw {out}", false, false, 0},
        {"4-bit palette TIFF", "palette4.tif", "{in} -colors 16 -type Palette -depth 4 {out}", false, false, 0},
        {"palette PNG", "palette.png", "{in} png8:{out}", false, false, 0},
        {"kept palette TIFF", "palette8.tif", "{in} -type Palette -compress lzw {out}", true, true, 0},
        {"kept palette PNG", "palette.png", "{in} png8:{out}", true, true, 0},
        {"TIFF in strips of two rows", "strips.tif", "{in} -define tiff:rows-per-strip=2 -compress lzw {out}",
         false, false, 0},
        // Kept strips are drawn side by side: where two meet, a renderer may blend a level either way.
        {"kept TIFF in strips of two rows", "strips.tif",
         "{in} -define tiff:rows-per-strip=2 -compress lzw {out}", true, true, 1},
        {"kept grey TIFF in inline strips", "grey-strips.tif",
         "{in} -colorspace Gray -define tiff:rows-per-strip=1 -compress lzw {out}", true, true, 1},
        {"kept Group 4 TIFF in strips", "fax-strips.tif",
         "{in} -threshold 50% -define tiff:rows-per-strip=3 -compress group4 {out}", true, true, 1},
        // Inks stay inks on a plain page, drawn by each reader's own formula; their negative is the inverse of
        // the colours a decoder gives them.
        {"kept CMYK TIFF", "cmyk.tif", "{in} -colorspace CMYK {out}", true, false, 1},
        // Its negative is its colours coded again: the coding rings at the source's sharp edges.
        {"kept CMYK JPEG", "cmyk.jpg", "{in} -colorspace CMYK -quality 95 {out}", true, false, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / c.fileName;
        Convert(Expand(c.convertArguments, source, file));
        PageImageSettings s;
        s.CheckBoxKeepOriginal = c.plainKept;
        const Converted plain = ConvertPage(dir, file, s, 0, "plain.pdf");
        s.CheckBoxKeepOriginal = c.keep;
        s.CheckBoxNegative = true;
        const Converted negative = ConvertPage(dir, file, s, 0, "negative.pdf");
        ExpectSound(negative.pdf);
        EXPECT_EQ("", MuPdfComplaints(test::Run("mutool draw -q -o /dev/null " + Q(negative.pdf)).output));

        // Inks stay inks on the plain page; the negative of a JPEG's inks is their colours coded again, so it
        // differs from those colours by the coding.
        const bool coded = std::string(c.fileName) == "cmyk.jpg";
        const bool inks = std::string(c.fileName) == "cmyk.tif" || coded;
        const Pixels colours = coded ? DecodedColours(file) : inks ? ReferenceRgb(file) : Pixels{};
        const auto [worst, mean] = InverseDistance(inks ? colours : Render(plain), Render(negative));
        EXPECT_LE(worst, c.tolerance) << "MuPDF";
        EXPECT_LE(mean, coded ? 12.0 : c.tolerance == 0 ? 0.0 : 0.5) << "MuPDF";
        const int w = static_cast<int>(std::lround(plain.pageWidth)), h = static_cast<int>(std::lround(plain.pageHeight));
        const auto [popplerWorst, popplerMean] =
            InverseDistance(inks ? colours : RenderPoppler(plain.pdf, w, h), RenderPoppler(negative.pdf, w, h));
        // Against a decoder's sharp pixels rather than poppler's own smoothed plain page, the edges count too.
        EXPECT_LE(popplerMean, coded ? 16.0 : inks ? 10.0 : 4.0) << "poppler, largest difference " << popplerWorst;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Orientation and transparency.

// How a camera stores an upright picture for each Exif orientation: the inverse of what the code asks a
// viewer to do.
const char* const kStoredFor[] = {
    "", "", "-flop", "-rotate 180", "-flip", "-transpose", "-rotate 270", "-transverse", "-rotate 90"};

TEST(Orientation, EveryExifOrientationIsDrawnUpright) {
    TempDir dir;
    const auto upright = dir / "upright.bmp";
    WriteFile(upright, QuadrantBmp(48, 32));
    for (int code = 1; code <= 8; ++code) {
        SCOPED_TRACE(code);
        const auto stored = dir / "stored.jpg";
        Convert(Q(upright) + " " + kStoredFor[code] + " -quality 95 -sampling-factor 1x1 " + Q(stored));
        const auto file = dir / ("orientation" + std::to_string(code) + ".jpg");
        WriteFile(file, WithExifOrientation(ReadFile(stored), code));
        const Converted out = ConvertPage(dir, file, PageImageSettings{});
        ExpectSound(out.pdf);
        EXPECT_EQ(48, out.pageWidth);
        EXPECT_EQ(32, out.pageHeight);
        const Pixels page = Render(out);
        ASSERT_EQ(48, page.width);
        ExpectQuadrants(page, 0, 0, 48, 32, 0, 16);
    }
}

TEST(Transparency, ClearPartsAreWhiteOnThePage) {
    TempDir dir;
    const std::string halfRed = "-size 16x16 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'rectangle 4,4 11,11' ";
    const std::string blue = "-size 16x16 xc:none -fill blue -draw 'rectangle 4,4 11,11' ";
    struct Case {
        const char* name;
        std::string arguments; // the output path follows
        Rgb middle;
    };
    const Case cases[] = {
        {"alpha.png", halfRed + "png32:", {255, 128, 128}},
        {"palette.png", blue + "png8:", {0, 0, 255}},
        {"clear.gif", blue + "gif:", {0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Convert(c.arguments + Q(dir / c.name));
        const Converted out = ConvertPage(dir, dir / c.name, PageImageSettings{});
        ExpectSound(out.pdf);
        const Pixels page = Render(out);
        ASSERT_EQ(16, page.width);
        EXPECT_TRUE(Near(page, 8, 8, c.middle, 2))
            << page.At(8, 8, 0) << " " << page.At(8, 8, 1) << " " << page.At(8, 8, 2);
        for (const auto& [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}, {2, 8}, {13, 8}})
            EXPECT_TRUE(Near(page, x, y, kWhite, 0)) << x << "," << y;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Errors.

std::string ConversionMessage(TPageConverter& converter, TLectern& lectern, const fs::path& file, int page) {
    try {
        converter.ConverttoPDF(lectern, PageImageSettings{}, file, page);
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "converted";
}

TEST(Errors, ABadPageNamesFileAndPageAndLeavesThePageUndrawn) {
    TempDir dir;
    const auto source = MakeSource(dir);
    Convert(Q(source) + " " + Q(source) + " " + Q(source) + " " + Q(dir / "scan.tif"));
    WriteFile(dir / "notes.png", "just words");
    const std::string png = ReadFile(source);
    WriteFile(dir / "cut.png", png.substr(0, png.size() / 2));
    struct Case {
        const char* name;
        int page;
        const char* message; // the start of it
    };
    const Case cases[] = {
        {"notes.png", 0, "notes.png: page 1 cannot be read: "},
        {"cut.png", 0, "cut.png: page 1 cannot be read: "},
        {"missing.png", 0, "missing.png: page 1 cannot be read: "},
        {"scan.tif", 3, "scan.tif: page 4 cannot be read: the file has 3 pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPrivateTempFolder temp;
        TPageConverter converter(temp);
        TLectern lectern;
        // A good picture first, so that its image is the selected one when the bad page comes.
        converter.ConverttoPDF(lectern, PageImageSettings{}, source, 0);
        ASSERT_EQ(2, lectern.NewPage());
        const std::string message = ConversionMessage(converter, lectern, dir / c.name, c.page);
        EXPECT_EQ(0u, message.rfind(c.message, 0)) << message;
        EXPECT_EQ(2, lectern.PageCount());

        const auto pdf = dir / "pages.pdf";
        ASSERT_EQ(1, lectern.SaveToFile(pdf));
        ExpectSound(pdf);
        EXPECT_TRUE(Has(PageContent(pdf, 1), "\\bDo\\b"));
        EXPECT_FALSE(Has(PageContent(pdf, 2), "\\bDo\\b")) << "no picture drawn";
        const Pixels second = RenderPage(pdf, 2, 37, 23);
        ASSERT_EQ(37, second.width);
        EXPECT_EQ(std::string(second.data.size(), '\xFF'), second.data) << "a blank page";
    }
}

// A kept TIFF cut short by another program while it is mapped: strips copied at the import fail the page,
// a lone strip written from the file at the save fails the save; nothing is written either way.
TEST(Errors, AKeptTiffCutWhileItIsReadFailsThePageOrTheSaveAndWritesNothing) {
    struct Case {
        const char* name;
        const char* stripRows;
        bool failsAtImport; // strips copied when the page is placed
    };
    // Noise, so that the data spans many pages of the map.
    const Case cases[] = {{"strips.tif", "8", true}, {"one-strip.tif", "400", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / c.name;
        Convert("-size 600x400 xc: +noise Random -threshold 50% -type Bilevel -define tiff:rows-per-strip=" +
                std::string(c.stripRows) + " -compress Group4 " + Q(file));
        TPrivateTempFolder temp;
        TPageConverter converter(temp);
        TLectern lectern;
        PageImageSettings s;
        s.CheckBoxKeepOriginal = true;
        TPreparedPage page = converter.Prepare(s, file, 0);
        ASSERT_TRUE(page.kept && page.source);
        if (c.failsAtImport) {
            ASSERT_EQ(0, truncate(file.c_str(), 4096));
            std::string message = "placed";
            try {
                TPageConverter::Place(lectern, s, page);
            } catch (const ConversionError& e) {
                message = e.what();
            }
            EXPECT_EQ(std::string(c.name) + ": page 1 cannot be converted: the file changed while it was read",
                      message);
        } else {
            TPageConverter::Place(lectern, s, page);
            ASSERT_EQ(0, truncate(file.c_str(), 4096));
        }
        EXPECT_EQ(0, lectern.SaveToFile(dir / "out.pdf"));
        EXPECT_EQ(std::string(c.name) + ": the file changed while it was read", lectern.LastSaveProblem());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
        EXPECT_EQ(std::vector<std::string>{c.name}, left);
    }
}

TEST(Errors, ATemporaryFileThatCannotBeMadeNamesThePageAndFollowsNoLink) {
    TempDir dir;
    // Only a page coded as JPEG passes through the temporary file; other pictures are handed over in memory.
    const auto source = dir / "source.jpg";
    Convert(Q(MakeSource(dir)) + " " + Q(source));
    WriteFile(dir / "other.txt", "not to be touched");
    // Kept data never passes through the temporary file: only the decoded way meets the link.
    for (const bool keepOriginal : {false, true}) {
        SCOPED_TRACE(keepOriginal ? "original data kept" : "decoded");
        TPrivateTempFolder temp;
        // Planted where the picture would be written: it must not be followed.
        fs::create_symlink(dir / "other.txt", temp.Path() / "tmp.dat");
        TPageConverter converter(temp);
        TLectern lectern;
        PageImageSettings s;
        s.CheckBoxKeepOriginal = keepOriginal;
        std::string message = "converted";
        try {
            converter.ConverttoPDF(lectern, s, source, 0);
        } catch (const ConversionError& e) {
            message = e.what();
        }
        EXPECT_EQ("not to be touched", ReadFile(dir / "other.txt"));
        const auto pdf = dir / "page.pdf";
        ASSERT_EQ(1, lectern.SaveToFile(pdf));
        ExpectSound(pdf);
        if (keepOriginal) {
            EXPECT_EQ("converted", message);
            EXPECT_TRUE(Has(PageContent(pdf, 1), "\\bDo\\b"));
            continue;
        }
        EXPECT_EQ(0u, message.rfind("source.jpg: page 1 cannot be converted: ", 0)) << message;
        EXPECT_NE(std::string::npos, message.find("tmp.dat")) << message;
        EXPECT_FALSE(Has(PageContent(pdf, 1), "\\bDo\\b"));
        EXPECT_TRUE(Images(pdf).empty());
    }
}

} // namespace
} // namespace pictavo
