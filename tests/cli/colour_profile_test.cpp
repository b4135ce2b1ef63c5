// Embedded ICC profiles through pictavo-convert: the page's picture keeps the profile its samples are in, as
// an /ICCBased colour space, whether the JPEG is kept, coded again or changed by an effect; an effect that
// changes what the samples mean drops it.
#include "convert_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using test::Quote;

// Ghostscript's ProPhoto (ROMM RGB) profile: a gamut wide enough that its numbers read as sRGB look wrong.
constexpr const char* kWideProfile = "/usr/share/color/icc/ghostscript/rommrgb.icc";
constexpr const char* kSrgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";

int Count(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

class ColourProfileTest : public test::ConvertFixture {
protected:
    void SetUp() override {
        ConvertFixture::SetUp();
        const auto r = test::Run(std::string(test::kConvert) +
                                 " -size 120x90 gradient:red-blue \\( -size 120x90 gradient:none-lime -rotate 90 "
                                 "-resize 120x90! \\) -composite -blur 0x1 -alpha off -profile " +
                                 kWideProfile + " -quality 92 " + Quote(photo_));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        managed_ = Reference("-profile " + std::string(kSrgbProfile));
        raw_ = Reference("+profile '*'");
        ASSERT_EQ(managed_.width, 120);
    }
    test::Pixels Reference(const std::string& arguments, const fs::path& picture = {}) {
        const fs::path out = dir_ / "reference.ppm";
        const auto r = test::Run(std::string(test::kConvert) + " " + Quote(picture.empty() ? photo_ : picture) + " " +
                                 arguments + " -depth 8 " + Quote(out));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return test::ParsePnm(test::ReadFile(out));
    }
    fs::path ConvertOnce(const std::string& options, const std::string& files = "") {
        fs::remove_all(out_);
        fs::create_directories(out_);
        const auto r = Convert("--name page " + options + " " + (files.empty() ? Quote(photo_) : files));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const fs::path pdf = out_ / "page.pdf";
        const auto check = test::Run("qpdf --check " + Quote(pdf));
        EXPECT_EQ(check.exitCode, 0) << check.output;
        return pdf;
    }
    // The document's objects as text, streams left compressed.
    std::string Objects(const fs::path& pdf) {
        const fs::path plain = dir_ / "plain.pdf";
        const auto r = test::Run("qpdf --qdf --object-streams=disable --compress-streams=y --decode-level=none " +
                                 Quote(pdf) + " " + Quote(plain));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return test::ReadFile(plain);
    }

    fs::path photo_ = in_ / "wide.jpg";
    test::Pixels managed_, raw_;
};

TEST_F(ColourProfileTest, ProfileReachesThePageKeptCodedAgainOrChanged) {
    // The raw numbers are far from what the profile makes of them: the check below can tell them apart.
    ASSERT_LT(test::Psnr(managed_, raw_), 20.0);
    struct Case {
        const char* options;
        bool flipped;
    };
    // Kept as it is; coded again row by row; decoded, flipped and coded again.
    for (const Case c : {Case{"--keep-original", false}, Case{"", false}, Case{"--flip-horizontal", true}}) {
        SCOPED_TRACE(c.options);
        const std::string objects = Objects(ConvertOnce(c.options));
        EXPECT_EQ(Count(objects, R"(/ColorSpace\s*\[\s*/ICCBased\s+\d+ 0 R\s*\])"), 1);
        EXPECT_EQ(Count(objects, R"(/N 3\b)"), 1);
        EXPECT_EQ(Count(objects, R"(/Alternate /DeviceRGB)"), 1);
        // poppler manages colour: it draws the picture as the profile means it.
        const test::Pixels page = test::RenderPoppler(out_ / "page.pdf", 120, 90);
        const test::Pixels managed = c.flipped ? Reference("-profile " + std::string(kSrgbProfile) + " -flop") : managed_;
        const test::Pixels raw = c.flipped ? Reference("+profile '*' -flop") : raw_;
        EXPECT_GE(test::Psnr(page, managed), 27.0);
        EXPECT_LT(test::Psnr(page, raw), 22.0);
    }
}

// Every format that embeds a profile hands it to the page, kept or decoded: the picture's colour space is
// [/ICCBased n] and n holds the very bytes the file embedded.
TEST_F(ColourProfileTest, EachFormatCarriesItsProfileToThePage) {
    const fs::path source = in_ / "source.png";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " " + Quote(photo_) + " " + Quote(source)).exitCode, 0);
    struct Case {
        const char* name;
        const char* file;
        std::string tool; // {in} the PNG with the profile, {out} the file
    };
    const std::string convert = std::string(test::kConvert) + " {in} ";
    const Case cases[] = {
        {"JPEG", "wide.jpg", ""},
        {"PNG", "wide.png", convert + "{out}"},
        {"TIFF", "wide.tif", convert + "-compress lzw {out}"},
        {"WebP", "wide.webp", "cwebp -quiet -q 95 -metadata icc {in} -o {out}"},
        {"HEIF", "wide.heic", "heif-enc -q 95 {in} -o {out}"},
        {"JPEG XL", "wide.jxl", "cjxl -d 0 {in} {out}"},
        {"Photoshop", "wide.psd", convert + "{out}"},
    };
    const std::string profile = test::ReadFile(kWideProfile);
    for (const Case& c : cases) {
        const fs::path file = in_ / c.file;
        if (!c.tool.empty()) {
            std::string line = c.tool;
            line.replace(line.find("{in}"), 4, Quote(source));
            line.replace(line.find("{out}"), 5, Quote(file));
            const auto made = test::Run(line);
            ASSERT_EQ(made.exitCode, 0) << c.name << "\n" << made.output;
        }
        photo_ = file;
        for (const char* options : {"--keep-original", "--flip-horizontal"}) {
            SCOPED_TRACE(std::string(c.name) + " " + options);
            const fs::path pdf = ConvertOnce(options);
            const std::string objects = Objects(pdf);
            std::smatch space;
            ASSERT_TRUE(std::regex_search(objects, space, std::regex(R"(/ColorSpace\s*\[\s*/ICCBased\s+(\d+) 0 R)")));
            // Numbers as in the rewritten file the text comes from.
            const std::string number = space[1].str();
            const fs::path plain = dir_ / "plain.pdf";
            const auto dictionary = test::Run("qpdf --show-object=" + number + " " + Quote(plain));
            EXPECT_NE(dictionary.output.find("/N 3"), std::string::npos) << dictionary.output;
            const fs::path bytes = dir_ / "profile.icc";
            const auto shown = test::Run("qpdf --show-object=" + number + " --filtered-stream-data " + Quote(plain) +
                                         " > " + Quote(bytes));
            ASSERT_EQ(shown.exitCode, 0) << shown.output;
            EXPECT_TRUE(test::ReadFile(bytes) == profile) << test::ReadFile(bytes).size() << " bytes";
            // poppler manages colour: the page shows what the profile makes of the samples.
            const bool flipped = std::string(options) == "--flip-horizontal";
            const test::Pixels page = test::RenderPoppler(pdf, 120, 90);
            EXPECT_GE(test::Psnr(page, flipped ? Reference("-profile " + std::string(kSrgbProfile) + " -flop", source)
                                               : managed_),
                      27.0);
        }
    }
}

TEST_F(ColourProfileTest, IdenticalProfilesAreStoredOnce) {
    // A copy of the file is the same picture, drawn twice; its mirror image is another under the same profile.
    const fs::path copy = in_ / "copy.jpg", flopped = in_ / "flopped.jpg";
    fs::copy_file(photo_, copy);
    const auto made =
        test::Run(std::string(test::kConvert) + " " + Quote(photo_) + " -flop -quality 92 " + Quote(flopped));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string objects =
        Objects(ConvertOnce("--keep-original", Quote(photo_) + " " + Quote(copy) + " " + Quote(flopped)));
    EXPECT_EQ(Count(objects, R"(/Subtype /Image)"), 2);
    EXPECT_EQ(Count(objects, R"(/ICCBased\s+\d+ 0 R)"), 2);
    EXPECT_EQ(Count(objects, R"(/Alternate /DeviceRGB)"), 1);
}

TEST_F(ColourProfileTest, EffectsThatChangeWhatTheSamplesMeanDropTheProfile) {
    const fs::path png = in_ / "wide.png", tiff = in_ / "wide.tif";
    for (const fs::path& file : {png, tiff})
        ASSERT_EQ(test::Run(std::string(test::kConvert) + " " + Quote(photo_) + " " + Quote(file)).exitCode, 0);
    for (const fs::path& file : {photo_, png, tiff}) {
        for (const char* options : {"--color grayscale", "--color bw"}) {
            SCOPED_TRACE(file.filename().string() + " " + options);
            const std::string objects = Objects(ConvertOnce(options, Quote(file)));
            EXPECT_EQ(Count(objects, "/ICCBased"), 0);
            EXPECT_EQ(Count(objects, "/DeviceRGB"), 0);
        }
    }
}

TEST_F(ColourProfileTest, PngProfileReachesTheKeptPicture) {
    const fs::path png = in_ / "wide.png";
    const auto made = test::Run(std::string(test::kConvert) + " " + Quote(photo_) + " " + Quote(png));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    photo_ = png;
    const std::string objects = Objects(ConvertOnce("--keep-original"));
    EXPECT_EQ(Count(objects, R"(/ICCBased\s+\d+ 0 R)"), 1);
    EXPECT_EQ(Count(objects, R"(/N 3\b)"), 1);
    const test::Pixels page = test::RenderPoppler(out_ / "page.pdf", 120, 90);
    EXPECT_GE(test::Psnr(page, managed_), 27.0);
    EXPECT_LT(test::Psnr(page, raw_), 22.0);
}

TEST_F(ColourProfileTest, CmykJpegKeepsItsProfileOrIsConvertedThroughIt) {
    const std::string ghostscript = "/usr/share/color/icc/ghostscript/";
    const fs::path cmyk = in_ / "cmyk.jpg";
    const auto made = test::Run(std::string(test::kConvert) + " " + Quote(photo_) + " -profile " + kSrgbProfile +
                                " -profile " + ghostscript + "default_cmyk.icc -quality 92 " + Quote(cmyk));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    photo_ = cmyk;
    const test::Pixels managed = Reference("-profile " + std::string(kSrgbProfile));
    // The plain formula's reading of the inks, profile left aside.
    const test::Pixels naive = Reference("+profile '*' -colorspace sRGB");
    ASSERT_LT(test::Psnr(managed, naive), 20.0);
    struct Case {
        const char* options;
        int iccSpaces;
        double least; // dB from ImageMagick's managed conversion
    };
    // Kept or coded again, the inks and their profile go in, under the profile's own (perceptual) intent, and
    // poppler converts them; the Photoshop file below is converted to sRGB through the profile by Little CMS.
    for (const Case c : {Case{"--keep-original", 1, 27.0}, Case{"", 1, 27.0}}) {
        SCOPED_TRACE(c.options);
        const std::string objects = Objects(ConvertOnce(c.options));
        EXPECT_EQ(Count(objects, R"(/ICCBased\s+\d+ 0 R)"), c.iccSpaces);
        EXPECT_EQ(Count(objects, R"(/N 4\b)"), c.iccSpaces);
        EXPECT_EQ(Count(objects, R"(/Intent /Perceptual)"), c.iccSpaces);
        const test::Pixels page = test::RenderPoppler(out_ / "page.pdf", 120, 90);
        EXPECT_GE(test::Psnr(page, managed), c.least);
        EXPECT_LT(test::Psnr(page, naive), 20.0);
    }
    // A CMYK Photoshop file with the same profile: ImageMagick reads it, Little CMS converts it.
    const fs::path psd = in_ / "cmyk.psd";
    const auto layered = test::Run(std::string(test::kConvert) + " " + Quote(cmyk) + " " + Quote(psd));
    ASSERT_EQ(layered.exitCode, 0) << layered.output;
    photo_ = psd;
    ConvertOnce("");
    const test::Pixels page = test::RenderPoppler(out_ / "page.pdf", 120, 90);
    EXPECT_GE(test::Psnr(page, managed), 27.0);
    EXPECT_LT(test::Psnr(page, naive), 20.0);
}

// A profile Little CMS cannot use (cut in half, a tag table of 2^32 - 1 entries, a tag outside the profile)
// never reaches the PDF, kept or coded again, under --pdfa too: the report and pictavo-pdf say it was left out.
TEST_F(ColourProfileTest, DamagedProfilesAreLeftOutAndReported) {
    const std::string profile = test::ReadFile(kSrgbProfile);
    ASSERT_GT(profile.size(), 200u);
    const auto big32 = [](std::string bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
        return bytes;
    };
    // The photo's pixels without a profile, then one APP2 segment holding `icc` right after SOI.
    const auto withProfile = [&](const std::string& icc) {
        const fs::path bare = dir_ / "bare.jpg";
        EXPECT_EQ(test::Run(std::string(test::kConvert) + " " + Quote(photo_) + " +profile '*' " + Quote(bare)).exitCode, 0);
        const std::string jpeg = test::ReadFile(bare);
        const std::string body = std::string("ICC_PROFILE\0\x01\x01", 14) + icc;
        const std::size_t length = body.size() + 2;
        return jpeg.substr(0, 2) + "\xFF\xE2" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + body +
               jpeg.substr(2);
    };
    struct Case {
        const char* name;
        std::string icc;
        bool dropped;
    };
    const Case cases[] = {
        {"sound.jpg", profile, false},
        {"first-half.jpg", profile.substr(0, profile.size() / 2), true},
        {"endless-tag-table.jpg", big32(profile, 128, 0xFFFFFFFFu), true},
        {"tag-outside.jpg", big32(profile, 128 + 4 + 4, 0x00FFFFF0u), true},
    };
    for (const Case& c : cases) {
        const fs::path file = in_ / c.name;
        test::WriteFile(file, withProfile(c.icc));
        for (const char* options : {"--keep-original --report", "--report", "--pdfa --report"}) {
            SCOPED_TRACE(std::string(c.name) + " " + options);
            fs::remove_all(out_);
            fs::create_directories(out_);
            const auto r = Convert("--name page " + std::string(options) + " " + Quote(file));
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(r.output.find("colour profile left out (damaged)") != std::string::npos, c.dropped) << r.output;
            const fs::path pdf = out_ / "page.pdf";
            const auto check = test::Run("qpdf --check " + Quote(pdf));
            EXPECT_EQ(check.exitCode, 0) << check.output;
            // The PDF/A output intent is a profile of its own.
            EXPECT_EQ(Count(Objects(pdf), R"(/ICCBased\s+\d+ 0 R)"), c.dropped ? 0 : 1);
        }
        const fs::path pdf = dir_ / "from-images.pdf";
        const auto made = test::Run(std::string(PICTAVO_PDF_TOOL) + " from-images " + Quote(pdf) + " " + Quote(file));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        EXPECT_EQ(made.output.find("the colour profile is damaged and was left out") != std::string::npos, c.dropped)
            << made.output;
        EXPECT_EQ(Count(Objects(pdf), R"(/ICCBased\s+\d+ 0 R)"), c.dropped ? 0 : 1);
    }
}

} // namespace
} // namespace pictavo
