// HEIF, AVIF, WebP and JPEG XL through pictavo-convert: each page judged against the format's own reference
// decoder, as MuPDF draws it.
#include "convert_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using test::Quote;

class PhoneWebFormatsTest : public test::ConvertFixture {
protected:
    // A smooth photo-like picture without alpha: gradients and a soft-edged box.
    fs::path Source(const std::string& name = "source.png", const std::string& size = "240x180") {
        const fs::path path = in_ / name;
        const auto r = test::Run(std::string(test::kConvert) + " -size " + size + " gradient:red-blue \\( -size " +
                                 size + " radial-gradient:yellow-none \\) -composite -fill green -draw "
                                 "'rectangle 20,20 80,60' -blur 0x1.5 -background white -alpha remove -alpha off " +
                                 Quote(path));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return path;
    }
    // Runs a shell line where {in} and {out} stand for quoted paths.
    void Tool(std::string line, const fs::path& in, const fs::path& out) {
        for (auto [key, value] : {std::pair<std::string, fs::path>{"{in}", in}, {"{out}", out}})
            for (std::size_t at; (at = line.find(key)) != std::string::npos;) line.replace(at, key.size(), Quote(value));
        const auto r = test::Run(line);
        ASSERT_EQ(r.exitCode, 0) << line << "\n" << r.output;
        ASSERT_TRUE(fs::exists(out)) << line;
    }
    fs::path Pdf() const {
        for (const auto& entry : fs::directory_iterator(out_))
            if (entry.path().extension() == ".pdf") return entry.path();
        return {};
    }
    void ExpectValid(const fs::path& pdf) {
        const auto check = test::Run("qpdf --check " + Quote(pdf));
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
};

struct FormatCase {
    const char* label;
    const char* fileName;
    const char* encode;    // {in}: the source PNG, {out}: the file made
    const char* reference; // {in}: the file made, {out}: the reference decoder's PNG
};

TEST_F(PhoneWebFormatsTest, EachFormatDrawsAsItsOwnDecoderDecodesIt) {
    const FormatCase cases[] = {
        {"HEIC", "photo.heic", "heif-enc -q 90 {in} -o {out}", "heif-convert {in} {out}"},
        // Debian's heif-enc fails to drive its AV1 encoder; ImageMagick writes AVIF through the same library.
        {"AVIF", "photo.avif", "/usr/bin/convert {in} -quality 90 {out}", "heif-convert {in} {out}"},
        {"lossy WebP", "photo.webp", "cwebp -quiet -q 90 {in} -o {out}", "dwebp -quiet {in} -o {out}"},
        {"lossless WebP", "drawing.webp", "cwebp -quiet -lossless {in} -o {out}", "dwebp -quiet {in} -o {out}"},
        {"JPEG XL", "photo.jxl", "cjxl {in} {out} -q 90", "djxl {in} {out}"},
    };
    const fs::path source = Source();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path file = in_ / c.fileName, reference = dir_ / (std::string(c.fileName) + ".png");
        Tool(c.encode, source, file);
        Tool(c.reference, file, reference);
        fs::remove_all(out_);
        fs::create_directories(out_);
        const auto r = Convert("--mode image " + Quote(file));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const fs::path pdf = Pdf();
        ExpectValid(pdf);
        const test::Pixels page = test::RenderMuPdf(pdf, 240, 180);
        const test::Pixels expected = test::ReferenceRgb(reference);
        ASSERT_EQ(expected.width, 240);
        EXPECT_GE(test::Psnr(page, expected), 30.0);
    }
}

TEST_F(PhoneWebFormatsTest, WebpAlphaIsLaidOverWhite) {
    const fs::path source = in_ / "badge.png", file = in_ / "badge.webp", decoded = dir_ / "badge-ref.png",
                   flat = dir_ / "badge-flat.png";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 120x90 xc:none -fill red -draw 'circle 60,45 60,15' " +
                        "-fill '#0000ff80' -draw 'rectangle 0,0 119,20' " + Quote(source))
                  .exitCode,
              0);
    Tool("cwebp -quiet -lossless -exact {in} -o {out}", source, file);
    Tool("dwebp -quiet {in} -o {out}", file, decoded);
    Tool("/usr/bin/convert {in} -background white -flatten {out}", decoded, flat);
    const auto r = Convert(Quote(file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const test::Pixels page = test::RenderMuPdf(Pdf(), 120, 90);
    EXPECT_GE(test::Psnr(page, test::ReferenceRgb(flat)), 30.0);
    // A transparent corner is white, the half-transparent band pale blue, not black.
    ASSERT_EQ(page.channels, 3);
    EXPECT_GE(page.At(2, 88, 0), 250);
    EXPECT_GE(page.At(2, 88, 2), 250);
    EXPECT_GE(page.At(60, 5, 0), 100);
    EXPECT_GE(page.At(60, 5, 2), 200);
}

TEST_F(PhoneWebFormatsTest, AnimatedWebpGivesItsFirstFrame) {
    const fs::path red = in_ / "red.png", blue = in_ / "blue.png", file = in_ / "blink.webp";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 60x40 xc:red " + Quote(red)).exitCode, 0);
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 60x40 xc:blue " + Quote(blue)).exitCode, 0);
    const auto made = test::Run("img2webp -lossless " + Quote(red) + " -d 100 " + Quote(blue) + " -o " + Quote(file));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto r = Convert(Quote(file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path pdf = Pdf();
    ExpectValid(pdf);
    EXPECT_EQ(test::PdfinfoPages(pdf), 1);
    const test::Pixels page = test::RenderMuPdf(pdf, 60, 40);
    ASSERT_EQ(page.channels, 3);
    EXPECT_GE(page.At(30, 20, 0), 250);
    EXPECT_LE(page.At(30, 20, 2), 5);
}

TEST_F(PhoneWebFormatsTest, HeifWithTwoPicturesGivesTwoPages) {
    const fs::path photo = Source(), second = Source("second.png", "96x64"), file = in_ / "two.heic";
    const auto made = test::Run("heif-enc -q 90 " + Quote(photo) + " " + Quote(second) + " -o " + Quote(file));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The reference decoder writes one file per picture: two-1.png, two-2.png.
    const auto reference = test::Run("cd " + Quote(dir_ / "") + " && heif-convert " + Quote(file) + " two.png");
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    const auto r = Convert(Quote(file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path pdf = Pdf();
    ExpectValid(pdf);
    ASSERT_EQ(test::PdfinfoPages(pdf), 2);
    EXPECT_GE(test::Psnr(test::RenderMuPdf(pdf, 240, 180, 1), test::ReferenceRgb(dir_ / "two-1.png")), 30.0);
    EXPECT_GE(test::Psnr(test::RenderMuPdf(pdf, 96, 64, 2), test::ReferenceRgb(dir_ / "two-2.png")), 30.0);
}

TEST_F(PhoneWebFormatsTest, DamagedFileOfEachFormatFailsNamingTheFile) {
    const FormatCase cases[] = {
        {"HEIC", "cut.heic", "heif-enc -q 90 {in} -o {out}", ""},
        {"AVIF", "cut.avif", "/usr/bin/convert {in} -quality 90 {out}", ""},
        {"WebP", "cut.webp", "cwebp -quiet -q 90 {in} -o {out}", ""},
        {"JPEG XL", "cut.jxl", "cjxl {in} {out} -q 90", ""},
    };
    const fs::path source = Source();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path file = in_ / c.fileName;
        Tool(c.encode, source, file);
        // The headers survive; the coded picture is cut in half.
        fs::resize_file(file, fs::file_size(file) / 2);
        const auto r = Convert(Quote(file));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.fileName), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("cannot be read"), std::string::npos) << r.output;
    }
}

// Small files that declare huge pictures are refused from their headers, before a decoder allocates: the
// declared size times what the reader keeps a pixel is over the memory budget. pictavo-pdf applies the same
// budget to the formats it reads itself.
TEST_F(PhoneWebFormatsTest, PicturesOverTheMemoryBudgetAreRefusedBeforeDecoding) {
    const auto le32 = [](const std::string& bytes, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    const auto putLe = [](std::string& bytes, std::size_t at, std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
    };
    const fs::path dot = in_ / "dot.png", dot2 = in_ / "dot2.png";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 1x1 xc:red " + Quote(dot)).exitCode, 0);
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 1x1 xc:blue " + Quote(dot2)).exitCode, 0);

    // Lossless WebP of one pixel whose header says 16383 x 16383 (width and height less one, 14 bits each).
    const fs::path still = in_ / "still.webp";
    Tool("cwebp -quiet -lossless {in} -o {out}", dot, still);
    std::string lossless = test::ReadFile(still);
    ASSERT_EQ(lossless.substr(12, 4), "VP8L");
    putLe(lossless, 21, (le32(lossless, 21) & ~0x0FFFFFFFu) | 16382u | 16382u << 14, 4);
    // Animation of two one-pixel frames on a canvas said to be 16384 x 16384 (less one, 24 bits each).
    const fs::path animated = in_ / "animated.webp";
    const auto made = test::Run("img2webp -lossless " + Quote(dot) + " " + Quote(dot2) + " -o " + Quote(animated));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string animation = test::ReadFile(animated);
    ASSERT_EQ(animation.substr(12, 4), "VP8X");
    putLe(animation, 24, 16383, 3);
    putLe(animation, 27, 16383, 3);
    // "GIF89a" and a screen of 20000 x 13000, then a bit of random data.
    std::string gif = "GIF89a";
    gif += std::string("\x20\x4E\xC8\x32\x00\x00\x00", 7);
    for (unsigned seed = 38, i = 0; i < 64; ++i) gif += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    // RLE8 BMP of 16000 x 16000: a palette of one entry, then the end of the picture at once.
    std::string bmp = "BM" + std::string(12, '\0');
    std::string info(40, '\0');
    putLe(info, 0, 40, 4), putLe(info, 4, 16000, 4), putLe(info, 8, 16000, 4), putLe(info, 12, 1, 2);
    putLe(info, 14, 8, 2), putLe(info, 16, 1, 4), putLe(info, 32, 1, 4);
    bmp += info + std::string(4, '\0') + std::string("\x00\x01", 2);
    putLe(bmp, 2, static_cast<std::uint32_t>(bmp.size()), 4);
    putLe(bmp, 10, 14 + 40 + 4, 4);

    // A JPEG XL code stream of nothing but its size (8192 x 8192, 1:1) and default metadata.
    const std::string jxl("\xFF\x0A\xFA\xFF\x09", 5);
    // A HEIF picture of 64 x 64 whose stored size says 16000 x 16000.
    const fs::path heic = in_ / "small.heic", red = in_ / "red.png";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 64x64 xc:red " + Quote(red)).exitCode, 0);
    Tool("heif-enc -q 90 {in} -o {out}", red, heic);
    std::string heif = test::ReadFile(heic);
    const std::size_t ispe = heif.find("ispe");
    ASSERT_NE(ispe, std::string::npos);
    heif.replace(ispe + 8, 8, std::string("\0\0\x3E\x80\0\0\x3E\x80", 8));

    struct Case {
        const char* name;
        std::string bytes;
        const char* size;  // "W x H pixels"
        bool pdfTool;      // pictavo-pdf reads it too
        bool sizeGiven = true; // false: ImageMagick refuses it first, its data too short for such a picture
    };
    const Case cases[] = {
        {"still.webp", lossless, "16383 x 16383 pixels", false},
        {"animated.webp", animation, "16384 x 16384 pixels", false},
        {"screen.gif", gif, "20000 x 13000 pixels", true},
        {"runs.bmp", bmp, "16000 x 16000 pixels", true, false},
        {"huge.jxl", jxl, "8192 x 8192 pixels", false},
        {"huge.heic", heif, "16000 x 16000 pixels", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = in_ / c.name;
        test::WriteFile(file, c.bytes);
        const std::string reason = "the picture is too large (" + std::string(c.size) + ", ";
        const auto r = Convert(Quote(file));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(std::string(c.name) + ": page 1 cannot be read: " + (c.sizeGiven ? reason : "")),
                  std::string::npos)
            << r.output;
        if (c.sizeGiven) {
            EXPECT_NE(r.output.find(" MB)"), std::string::npos) << r.output;
        }
        if (!c.pdfTool) continue;
        const fs::path pdf = dir_ / "tool.pdf";
        const auto t = test::Run(std::string(PICTAVO_PDF_TOOL) + " from-images " + Quote(pdf) + " " + Quote(file));
        EXPECT_EQ(t.exitCode, 1) << t.output;
        EXPECT_NE(t.output.find(file.string() + ": " + reason), std::string::npos) << t.output;
        EXPECT_FALSE(fs::exists(pdf));
    }
}

} // namespace
} // namespace pictavo
