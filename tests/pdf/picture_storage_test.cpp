// The picture model handed over in memory and the one decision of how it is stored, through the facade and
// through the single-image writer alike: judged by pdfimages (storage) and MuPDF drawing 1:1 (pixels).
#include "pdf/icc_profiles.h"
#include "pdf/lectern.h"
#include "pdf/picture_storage.h"
#include "pdf/singleimage/single_image_writer.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Rgb = std::array<int, 3>;

// Each picture is 24 by 16 and the page is set to the same size, so MuPDF draws it 1:1 and each
// drawn pixel is compared with exactly one sample.
constexpr int kW = 24, kH = 16;

// What pdfimages -list says of the file's one picture.
struct Listed {
    // Fields of a pdfimages -list row: colour space name, encoding, component count and bits per
    // component.
    std::string color, enc;
    int comp = 0, bpc = 0;
};

// Skips the two heading lines and reads the first row by whitespace-separated fields. Page, num,
// type, width and height are read and dropped. The test fails if the line after that row is not
// empty.
Listed ListOnlyImage(const fs::path& pdf) {
    const auto r = Run("pdfimages -list " + Quote(pdf));
    EXPECT_EQ(0, r.exitCode) << r.output;
    std::istringstream lines(r.output);
    std::string line;
    std::getline(lines, line), std::getline(lines, line); // the two heading lines
    Listed listed;
    std::string page, num, type, width, height;
    std::getline(lines, line);
    std::istringstream row(line);
    row >> page >> num >> type >> width >> height >> listed.color >> listed.comp >> listed.bpc >> listed.enc;
    EXPECT_FALSE(std::getline(lines, line) && !line.empty()) << "more than one picture: " << r.output;
    return listed;
}

// Asks mutool for the Filter of every XObject in page 1's resources and returns the raw output,
// which the caller searches for a filter name.
std::string ImageFilter(const fs::path& pdf) {
    const auto r = Run("mutool show " + Quote(pdf) + " pages/1/Resources/XObject/*/Filter");
    return r.output;
}

// One stored form: how to build the picture, the colour MuPDF must draw at each pixel, whether
// compression is on, what pdfimages must list, and the filter to find. bilevel defaults to Group
// 4, so only the JBIG2 case sets it.
struct Case {
    const char* name;
    std::function<TPDFPicture()> make;
    std::function<Rgb(int x, int y)> expected; // the pixel MuPDF draws
    bool compress;
    Listed listed;
    const char* filter; // the stream's filter name, "" for none
    TBilevelCodec bilevel = TBilevelCodec::Group4;
};

// A picture of the test size with the given colour model and depth; a failed Allocate fails the
// case.
TPDFPicture Blank(TPictureColour colour, int bits) {
    TPDFPicture p;
    p.colour = colour;
    p.bitsPerSample = bits;
    EXPECT_TRUE(p.Allocate(kW, kH));
    return p;
}

// Packs one sample of bitsPerSample bits, most significant first. With 1 bit, x = 3 goes to byte 0
// at shift 8 - 1 - 3 = 4. With 2 bits, x = 5 goes to byte 1 at shift 8 - 2 - 2 = 4. The value is
// ORed in, so it can only set bits and relies on the sample starting at zero.
void SetBits(TPDFPicture& p, int x, int y, unsigned value) {
    const int bits = p.bitsPerSample;
    const int shift = 8 - bits - (x * bits) % 8;
    p.Row(y)[x * bits / 8] = static_cast<std::uint8_t>(p.Row(y)[x * bits / 8] | value << shift);
}

// Cells 3 pixels wide and 2 high alternate. At (5, 3), 5 / 3 + 3 / 2 = 2 is even, so the cell is
// set.
bool Checker(int x, int y) { return (x / 3 + y / 2) % 2 == 0; }

// Set bits mark the checker cells; CheckerDrawn expects a set bit to draw white.
TPDFPicture CheckerBits() {
    auto p = Blank(TPictureColour::Gray, 1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) SetBits(p, x, y, Checker(x, y) ? 1 : 0);
    return p;
}

Rgb CheckerDrawn(int x, int y) { return Checker(x, y) ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }

// Order matters: the negative test takes cases 1, 3 and 8, and the refusal checks build from cases
// 3, 5 and 6.
const Case kCases[] = {
    {"black and white as Group 4",
     CheckerBits, CheckerDrawn, false,
     {"gray", "ccitt", 1, 1}, "CCITTFaxDecode"},
    {"a 1-bit palette keeps its colours",
     [] {
         // Each 1-bit index picks one of the two palette entries by the checker, and the expected
         // colours follow the same pattern.
         auto p = Blank(TPictureColour::Palette, 1);
         p.palette = std::string("\xff\x00\x00\x00\x00\xff", 6);
         for (int y = 0; y < kH; ++y)
             for (int x = 0; x < kW; ++x) SetBits(p, x, y, Checker(x, y) ? 1 : 0);
         return p;
     },
     [](int x, int y) { return Checker(x, y) ? Rgb{0, 0, 255} : Rgb{255, 0, 0}; }, true,
     {"index", "image", 1, 1}, "FlateDecode"},
    {"a 2-bit grey palette stays 2 bits",
     [] {
         // A grey base with four one-byte entries. Pixel x takes index x % 4 and is expected to
         // draw as 85 times that index.
         auto p = Blank(TPictureColour::Palette, 2);
         p.paletteBase = TPictureColour::Gray;
         p.palette = std::string("\x00\x55\xaa\xff", 4);
         for (int y = 0; y < kH; ++y)
             for (int x = 0; x < kW; ++x) SetBits(p, x, y, static_cast<unsigned>(x % 4));
         return p;
     },
     [](int x, int) { const int v = 85 * (x % 4); return Rgb{v, v, v}; }, true, {"index", "image", 1, 2},
     "FlateDecode"},
    {"8-bit grey with the predictor",
     [] {
         // x * 10 + y peaks at 230 + 15 = 245 for this size, so the value fits a byte and draws as
         // that grey.
         auto p = Blank(TPictureColour::Gray, 8);
         for (int y = 0; y < kH; ++y)
             for (int x = 0; x < kW; ++x) p.Row(y)[x] = static_cast<std::uint8_t>(x * 10 + y);
         return p;
     },
     [](int x, int y) { const int v = x * 10 + y; return Rgb{v, v, v}; }, true, {"gray", "image", 1, 8},
     "FlateDecode"},
    {"16-bit RGB kept as 16 bits",
     [] {
         // Each 16-bit sample is stored high byte first, six bytes per pixel. The offset c * 20000
         // sets the three channels apart.
         auto p = Blank(TPictureColour::Rgb, 16);
         for (int y = 0; y < kH; ++y)
             for (int x = 0; x < kW; ++x)
                 for (int c = 0; c < 3; ++c) {
                     const unsigned v = static_cast<unsigned>((x * 2700 + y * 900 + c * 20000) % 65536);
                     p.Row(y)[6 * x + 2 * c] = static_cast<std::uint8_t>(v >> 8);
                     p.Row(y)[6 * x + 2 * c + 1] = static_cast<std::uint8_t>(v);
                 }
         return p;
     },
     [](int x, int y) {
         Rgb rgb;
         // A 16-bit value v should draw as v / 257, rounded, so 65535 gives 255. For x = y = 0 and
         // c = 1, 20000 / 257 is 77.8, drawn as 78.
         for (int c = 0; c < 3; ++c) rgb[c] = static_cast<int>(((x * 2700 + y * 900 + c * 20000) % 65536) / 257.0 + 0.5);
         return rgb;
     },
     true, {"rgb", "image", 3, 16}, "FlateDecode"},
    {"CMYK inks as they are",
     [] {
         // Only magenta and yellow are set, and only in checker cells. All other samples stay zero
         // and draw white.
         auto p = Blank(TPictureColour::Cmyk, 8);
         for (int y = 0; y < kH; ++y)
             for (int x = 0; x < kW; ++x)
                 if (Checker(x, y)) p.Row(y)[4 * x + 1] = p.Row(y)[4 * x + 2] = 255; // magenta and yellow: red
         return p;
     },
     [](int x, int y) { return Checker(x, y) ? Rgb{255, 0, 0} : Rgb{255, 255, 255}; }, true,
     {"cmyk", "image", 4, 8}, "FlateDecode"},
    {"a profile becomes ICC-based",
     [] {
         // Carries the sRGB profile from icc_profiles.h. Only red varies, so the drawn red is x *
         // 10.
         auto p = Blank(TPictureColour::Rgb, 8);
         p.iccProfile = std::string(SrgbIccProfile());
         for (int y = 0; y < kH; ++y)
             for (int x = 0; x < kW; ++x) p.Row(y)[3 * x] = static_cast<std::uint8_t>(x * 10);
         return p;
     },
     [](int x, int) { return Rgb{x * 10, 0, 0}; }, true, {"icc", "image", 3, 8}, "FlateDecode"},
    {"raw samples without compression",
     [] {
         // Only blue varies, by row: y * 15 reaches 225 on the last row.
         auto p = Blank(TPictureColour::Rgb, 8);
         for (int y = 0; y < kH; ++y)
             for (int x = 0; x < kW; ++x) p.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(y * 15);
         return p;
     },
     [](int, int y) { return Rgb{0, 0, y * 15}; }, false, {"rgb", "image", 3, 8}, ""},
    {"black and white as JBIG2",
     CheckerBits, CheckerDrawn, false,
     {"gray", "jbig2", 1, 1}, "JBIG2Decode", TBilevelCodec::Jbig2},
};

// The file must pass qpdf --check and list exactly the expected picture. It must carry the
// expected filter, or, when none is named, no name containing "Decode". Every drawn channel must
// be within 1 of the expected pixel.
void ExpectPicture(const Case& c, const fs::path& pdf) {
    const auto check = Run("qpdf --check " + Quote(pdf));
    EXPECT_EQ(0, check.exitCode) << check.output;
    const Listed listed = ListOnlyImage(pdf);
    EXPECT_EQ(c.listed.color, listed.color);
    EXPECT_EQ(c.listed.enc, listed.enc);
    EXPECT_EQ(c.listed.comp, listed.comp);
    EXPECT_EQ(c.listed.bpc, listed.bpc);
    const std::string filter = ImageFilter(pdf);
    if (*c.filter) EXPECT_NE(std::string::npos, filter.find(c.filter)) << filter;
    else EXPECT_EQ(std::string::npos, filter.find("Decode")) << filter;
    const Pixels drawn = RenderMuPdf(pdf, kW, kH);
    ASSERT_EQ(kW, drawn.width);
    ASSERT_EQ(kH, drawn.height);
    int worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int ch = 0; ch < 3; ++ch)
                worst = std::max(worst, std::abs(drawn.At(x, y, ch) - c.expected(x, y)[ch]));
    EXPECT_LE(worst, 1);
}

// Each case gets a fresh TLectern, so settings do not carry over, and each save replaces the file
// of the case before. A handle of 0 means refused; the picture is drawn over the whole page before
// saving.
TEST(PictureStorage, TheFacadeStoresEachFormAsDecided) {
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TLectern lectern;
        lectern.SetCompressImages(c.compress ? 1 : 0);
        lectern.SetBilevelCodec(c.bilevel);
        const TPDFPicture picture = c.make();
        ASSERT_NE(0, lectern.AddBitmapImage(picture, 0));
        ASSERT_EQ(1, lectern.SetPageDimensions(kW, kH));
        ASSERT_EQ(1, lectern.DrawRotatedImage(0, 0, kW, kH, 0));
        const fs::path pdf = dir / "facade.pdf";
        ASSERT_EQ(1, lectern.SaveToFile(pdf));
        ExpectPicture(c, pdf);
    }
}

TEST(PictureStorage, TheSingleImageWriterStoresEachFormTheSameWay) {
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const TPDFPicture picture = c.make();
        const fs::path pdf = dir / "single.pdf";
        TSIPDFWriter writer;
        writer.PDFPaperWidth = kW;
        writer.PDFPaperHeight = kH;
        writer.StartPDFFile(pdf);
        // Here the caller makes the storage choice through ChoosePictureStorage, with the third
        // argument false. The file is held to the same expectations as the one the facade wrote
        // for that case.
        ASSERT_TRUE(writer.AddPDFPicture(picture, ChoosePictureStorage(picture, c.compress, false, c.bilevel)));
        ASSERT_TRUE(writer.FinishPDFFile());
        ExpectPicture(c, pdf);
    }
}

TEST(PictureStorage, OneDecision) {
    TPDFPicture bw, grey, palette, deep;
    bw.colour = grey.colour = TPictureColour::Gray;
    bw.bitsPerSample = 1;
    palette.colour = TPictureColour::Palette;
    deep.bitsPerSample = 16;
    // Black and white is Group 4 whatever the page's coding; JPEG only for 8-bit continuous tone.
    EXPECT_EQ(TPictureStorage::Group4, ChoosePictureStorage(bw, false, true));
    EXPECT_EQ(TPictureStorage::Jbig2, ChoosePictureStorage(bw, true, true, TBilevelCodec::Jbig2));
    // With Smaller chosen and compression off, the 1-bit picture still gets a bilevel form rather
    // than raw.
    EXPECT_EQ(TPictureStorage::SmallerBilevel, ChoosePictureStorage(bw, false, false, TBilevelCodec::Smaller));
    // A bilevel codec is ignored for grey at the default depth; with compression on, that grey is
    // Flate.
    EXPECT_EQ(TPictureStorage::Flate, ChoosePictureStorage(grey, true, false, TBilevelCodec::Jbig2));
    EXPECT_EQ(TPictureStorage::Jpeg, ChoosePictureStorage(grey, false, true));
    // A palette is not stored as JPEG even where the third argument allows JPEG; with compression
    // it is Flate.
    EXPECT_EQ(TPictureStorage::Flate, ChoosePictureStorage(palette, true, true));
    // A 16-bit picture with compression off stays raw even where JPEG is allowed.
    EXPECT_EQ(TPictureStorage::Raw, ChoosePictureStorage(deep, false, true));
    EXPECT_EQ(TPictureStorage::Flate, ChoosePictureStorage(grey, true, false));
}

TEST(PictureStorage, NegativeAndMalformedPictures) {
    TempDir dir;
    // The negative of a palette is its palette's; of grey (also coded as JBIG2) its /Decode.
    for (const Case& c : {kCases[1], kCases[3], kCases[8]}) {
        SCOPED_TRACE(c.name);
        TLectern lectern;
        lectern.SetCompressImages(1);
        lectern.SetBilevelCodec(c.bilevel);
        // kImageOptionNegative is passed. At (5, 3), a set checker cell, each channel must draw as
        // 255 minus its expected value.
        ASSERT_NE(0, lectern.AddBitmapImage(c.make(), kImageOptionNegative));
        lectern.SetPageDimensions(kW, kH);
        lectern.DrawRotatedImage(0, 0, kW, kH, 0);
        const fs::path pdf = dir / "negative.pdf";
        ASSERT_EQ(1, lectern.SaveToFile(pdf));
        const Pixels drawn = RenderMuPdf(pdf, kW, kH);
        ASSERT_EQ(kW, drawn.width);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(255 - c.expected(5, 3)[ch], drawn.At(5, 3, ch));
    }
    // CMYK has no negative a reader shows; samples short of the size and an RGB picture of 4 bits are refused.
    TLectern lectern;
    // A negative CMYK picture, a picture one sample byte short, and one declared as 4-bit RGB must
    // each get handle 0.
    EXPECT_EQ(0, lectern.AddBitmapImage(kCases[5].make(), kImageOptionNegative));
    TPDFPicture shortRows = kCases[3].make();
    // Removing the last byte leaves the 8-bit grey samples one short of kW x kH.
    shortRows.samples.pop_back();
    EXPECT_EQ(0, lectern.AddBitmapImage(shortRows, 0));
    TPDFPicture fourBitRgb = kCases[6].make();
    // The samples stay sized for 8 bits while the declared depth drops to 4.
    fourBitRgb.bitsPerSample = 4;
    EXPECT_EQ(0, lectern.AddBitmapImage(fourBitRgb, 0));
}

} // namespace
} // namespace pictavo
