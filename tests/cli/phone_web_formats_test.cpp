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

} // namespace
} // namespace pictavo
