// Every picture kind the library imports, judged by the real clients against an independent decoder:
// MuPDF draws images 1:1, so it must match the source's pixels; poppler smooths, so it only has to agree loosely
// (least of all for pictures of few levels, where each smoothed edge is a large step).
#include "pdf/lectern.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

enum class Judge {
    Exact,   // lossless: every sample equal
    Rounding, // 16-bit samples: MuPDF and ImageMagick may round the low byte differently
    Jpeg,    // two JPEG decoders: close, not equal
    Cmyk,    // two different CMYK to RGB conversions: only broadly alike
};

struct Fixture {
    const char* file;
    const char* make; // ImageMagick arguments that write the file
    Judge judge;
    double popplerPsnr;
    int frame = 0;
    bool coalesce = false;
};

constexpr const char* kPlasma8 = "-size 37x23 -seed 7 plasma: -depth 8 ";
constexpr const char* kPlasma16 = "-size 37x23 -seed 7 plasma: -depth 16 ";


const Fixture kFixtures[] = {
    // JPEG
    {"baseline.jpg", "%8 -quality 90", Judge::Jpeg, 25},
    {"progressive.jpg", "%8 -interlace Plane", Judge::Jpeg, 25},
    {"gray.jpg", "%8 -colorspace Gray", Judge::Jpeg, 25},
    {"cmyk.jpg", "%8 -colorspace CMYK", Judge::Cmyk, 10},
    // BMP
    {"1bit.bmp", "%8 -monochrome BMP3:", Judge::Exact, 8},
    {"4bit.bmp", "%8 -colors 16 -type Palette -compress None BMP3:", Judge::Exact, 18},
    {"8bit.bmp", "%8 -colors 200 -type Palette -compress None BMP3:", Judge::Exact, 25},
    {"8bit-rle.bmp", "%8 -colors 200 -type Palette -compress RLE BMP3:", Judge::Exact, 25},
    {"24bit.bmp", "%8 -type TrueColor BMP3:", Judge::Exact, 25},
    {"32bit-v5-bitfields.bmp", "%8 -type TrueColorAlpha BMP:", Judge::Exact, 25},
    // PNG kept as it is (predictor)
    {"gray1.png", "%8 -colorspace Gray -define png:bit-depth=1 -define png:color-type=0", Judge::Exact, 8},
    {"gray2.png", "%8 -colorspace Gray -define png:bit-depth=2 -define png:color-type=0", Judge::Exact, 8},
    {"gray4.png", "%8 -colorspace Gray -define png:bit-depth=4 -define png:color-type=0", Judge::Exact, 10},
    {"gray8.png", "%8 -colorspace Gray -define png:color-type=0", Judge::Exact, 25},
    {"gray16.png", "%16 -colorspace Gray -define png:color-type=0", Judge::Rounding, 25},
    {"rgb8.png", "%8 -define png:color-type=2", Judge::Exact, 25},
    {"rgb16.png", "%16 -define png:color-type=2", Judge::Rounding, 25},
    {"palette.png", "%8 -colors 16 PNG8:", Judge::Exact, 22},
    // PNG decoded and stored again
    {"gray-alpha.png", "%8 -colorspace Gray -alpha set -channel A -evaluate set 60% +channel -define png:color-type=4",
     Judge::Exact, 25},
    {"rgba.png", "%8 -alpha set -channel A -evaluate set 60% +channel -define png:color-type=6", Judge::Exact, 25},
    {"rgba16.png", "%16 -alpha set -channel A -evaluate set 60% +channel -define png:color-type=6", Judge::Rounding,
     25},
    {"interlaced-rgb.png", "%8 -interlace PNG -define png:color-type=2", Judge::Exact, 25},
    {"interlaced-gray4.png",
     "%8 -colorspace Gray -define png:bit-depth=4 -define png:color-type=0 -interlace PNG", Judge::Exact, 10},
    {"interlaced-palette.png", "%8 -colors 16 -interlace PNG PNG8:", Judge::Exact, 22},
    // GIF
    {"plain.gif", "%8", Judge::Exact, 25},
    {"interlaced.gif", "%8 -interlace GIF", Judge::Exact, 25},
    {"animated.gif", "%8 ( -size 20x10 -seed 9 plasma: -depth 8 ) -delay 10", Judge::Exact, 25, 1, true},
    {"local-palettes.gif", "%8 ( -size 37x23 gradient:red-blue ) +map", Judge::Exact, 25, 1, true},
};

// "%8 rest FORMAT:" -> arguments and the output name with its format prefix.
std::string CommandLine(const Fixture& f, const std::filesystem::path& out) {
    std::string args = f.make;
    std::string prefix;
    if (args.size() >= 2 && args[0] == '%') {
        const bool sixteen = args[1] == '1';
        args = std::string(sixteen ? kPlasma16 : kPlasma8) + args.substr(sixteen ? 3 : 2);
    }
    if (!args.empty() && args.back() == ':') {
        const std::size_t space = args.rfind(' ');
        prefix = args.substr(space + 1);
        args.resize(space);
    }
    std::string escaped;
    for (char c : args) {
        if (c == '(' || c == ')') escaped += '\\';
        escaped += c;
    }
    return std::string(test::kConvert) + " " + escaped + " " + prefix + test::Quote(out).substr(0);
}

class ImageClients : public ::testing::TestWithParam<Fixture> {};

TEST_P(ImageClients, OnePagePdfMatchesTheSource) {
    const Fixture& f = GetParam();
    test::TempDir dir;
    const auto source = dir / f.file;
    std::string command = CommandLine(f, source);
    // The format prefix sticks to the quoted name: "BMP3:'/tmp/...'" is not understood, so unquote it.
    const std::size_t colon = command.rfind(":'");
    if (colon != std::string::npos) command = command.substr(0, colon + 1) + source.string();
    const auto made = test::Run(command);
    ASSERT_EQ(made.exitCode, 0) << command << "\n" << made.output;
    const std::string bytes = test::ReadFile(source);

    TLectern pdf;
    ASSERT_NE(pdf.AddImageFromBytes(bytes, 0), 0) << f.file;
    const int w = pdf.ImageWidth(), h = pdf.ImageHeight();
    ASSERT_EQ(pdf.SetPageDimensions(w, h), 1);
    ASSERT_EQ(pdf.FitImage(0, h, w, h, 0, 0, 0), 1);
    if (std::string(f.file).ends_with(".jpg")) {
        EXPECT_EQ(As<TPDFStream>(pdf.SelectedImage()->xobjectRef->Resolve())->Data(), bytes);
    }
    const auto pdfFile = dir / "out.pdf";
    ASSERT_EQ(pdf.SaveToFile(pdfFile), 1);

    const auto check = test::Run("qpdf --check " + test::Quote(pdfFile));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    const test::Pixels reference = test::ReferenceRgb(source, f.frame, f.coalesce);
    ASSERT_EQ(reference.width, w) << f.file;
    ASSERT_EQ(reference.height, h) << f.file;
    const test::Pixels mupdf = test::RenderMuPdf(pdfFile, w, h);
    ASSERT_EQ(mupdf.width, w) << f.file;
    switch (f.judge) {
    case Judge::Exact: EXPECT_EQ(test::MaxDifference(mupdf, reference), 0) << f.file; break;
    case Judge::Rounding: EXPECT_LE(test::MaxDifference(mupdf, reference), 1) << f.file; break;
    case Judge::Jpeg: EXPECT_GE(test::Psnr(mupdf, reference), 35) << f.file; break;
    case Judge::Cmyk: EXPECT_GE(test::Psnr(mupdf, reference), 12) << f.file; break;
    }
    const test::Pixels poppler = test::RenderPoppler(pdfFile, w, h);
    EXPECT_GE(test::Psnr(poppler, reference), f.popplerPsnr) << f.file;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ImageClients, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             std::string name;
                             for (char c : std::string(info.param.file))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
} // namespace pictavo
