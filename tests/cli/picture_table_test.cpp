// Every reader format x every way a picture reaches a PDF (decoded, kept, Auto Settings, pictavo-pdf
// from-images) x every colour effect, with and without a profile: each page drawn by MuPDF 1:1 against an
// independent decoder, poppler where the profile matters, and the storage checked with pdfimages. A new
// format or way is a new row.
#include "convert_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace pictavo::test {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 24, kH = 16;
constexpr const char* kIcc = "/usr/share/color/icc/ghostscript/";

enum class Path { Decoded, Kept, Auto, FromImages };
enum class Effect { None, Negative, Grayscale, BlackAndWhite };

struct Storage {
    const char* color;
    int bpc;
    const char* enc;
};

struct Format {
    const char* file;
    const char* make;      // shell command writing {out}; {icc} is the profile folder
    const char* reference; // independent decoder: {in} to a PPM file {out}
    bool lossy;            // the decoded page is coded as JPEG
    bool imported;         // pictavo-pdf from-images reads it
    Storage decoded;       // the decoded page without effects
    Storage kept;          // --keep-original without effects (and from-images)
    bool poppler = false;  // a profile that changes the look: poppler judges against the reference in sRGB
    bool inks = false;     // CMYK: MuPDF shows device inks by a formula of its own, so poppler judges them
    // The look in sRGB, to a PPM file {out}: the picture through its profile by ImageMagick when not given.
    const char* srgb = nullptr;
};

constexpr const char* kMagick = "/usr/bin/convert";
const std::string kIm = std::string(kMagick) + " ";
const std::string kImRef = std::string(kMagick) + " {in} -background white -alpha remove -alpha off -depth 8 ppm:{out}";
const std::string kPlasma = std::string(kMagick) + " -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 ";
constexpr const char* kHeifRef =
    "heif-convert {in} {out}.png >/dev/null && /usr/bin/convert {out}.png -alpha off -depth 8 ppm:{out}";

const Format kFormats[] = {
    {"rgb.png", "/usr/bin/convert -size 24x16 gradient:red-blue PNG24:{out}", nullptr, false, true,
     {"rgb", 8, "image"}, {"rgb", 8, "image"}},
    {"palette1.png",
     "/usr/bin/convert -size 24x16 xc:red -fill blue -draw 'rectangle 0,0 11,15' -colors 2 "
     "-define png:bit-depth=1 PNG8:{out}",
     nullptr, false, true, {"index", 1, "image"}, {"index", 1, "image"}},
    {"alpha.png",
     "/usr/bin/convert -size 24x16 gradient:black-white \\( -size 16x24 gradient:white-black -rotate 90 \\) "
     "-alpha off -compose CopyOpacity -composite -type GrayscaleAlpha PNG:{out}",
     nullptr, false, true, {"gray", 8, "image"}, {"gray", 8, "image"}},
    {"bw.gif", "/usr/bin/convert -size 24x16 pattern:checkerboard -monochrome GIF:{out}", nullptr, false, true,
     {"gray", 1, "ccitt"}, {"gray", 1, "ccitt"}},
    {"bw.bmp", "/usr/bin/convert -size 24x16 pattern:checkerboard -monochrome BMP3:{out}", nullptr, false, true,
     {"gray", 1, "ccitt"}, {"gray", 1, "ccitt"}},
    {"grey2.tif", "/usr/bin/convert -size 24x16 gradient:black-white -colorspace Gray -depth 2 -compress none {out}",
     "tiff2rgba -c none {in} {out}.tif && /usr/bin/convert {out}.tif -alpha off -depth 8 ppm:{out}", false, true,
     {"gray", 2, "image"}, {"gray", 2, "image"}},
    {"deep.tif", "/usr/bin/convert -size 24x16 gradient:red-blue -depth 16 -compress zip {out}", nullptr, false,
     true, {"rgb", 8, "image"}, {"rgb", 16, "image"}},
    {"cmyk.tif", "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 -colorspace CMYK -depth 8 -compress none {out}",
     "tiff2rgba -c none {in} {out}.tif && /usr/bin/convert {out}.tif -alpha off -depth 8 ppm:{out}", false, true,
     {"cmyk", 8, "image"}, {"cmyk", 8, "image"}, false, true},
    // 16-bit inks: read (8 bits) when decoded, kept as 16 bits.
    {"cmyk16.tif",
     "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 -colorspace CMYK -depth 16 -compress zip {out}",
     nullptr, false, true, {"cmyk", 8, "image"}, {"cmyk", 16, "image"}, false, true},
    // Adobe's inverted CMYK JPEG: coded again as inks.
    {"cmyk.jpg", "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 -colorspace CMYK -quality 95 {out}",
     nullptr, true, true, {"cmyk", 8, "jpeg"}, {"cmyk", 8, "jpeg"}, false, true},
    // Transparent pixels over white: a GIF's transparent index, a palette PNG's tRNS entry.
    {"clear.gif",
     "/usr/bin/convert -size 24x16 xc:none -fill red -draw 'rectangle 0,0 7,15' -fill blue -draw 'rectangle 8,0 15,7' "
     "GIF:{out}",
     nullptr, false, true, {"index", 2, "image"}, {"index", 2, "image"}},
    {"clear.png",
     "/usr/bin/convert -size 24x16 xc:none -fill red -draw 'rectangle 0,0 7,15' -fill blue -draw 'rectangle 8,0 15,7' "
     "PNG8:{out}",
     nullptr, false, true, {"index", 8, "image"}, {"index", 8, "image"}},
    {"photo.jpg", "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 -quality 95 {out}", nullptr, true, true,
     {"rgb", 8, "jpeg"}, {"rgb", 8, "jpeg"}},
    {"photo.webp",
     "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 {out}.png && cwebp -quiet -lossless {out}.png -o {out}",
     "dwebp -quiet {in} -ppm -o {out}", false, false, {"rgb", 8, "image"}, {"rgb", 8, "image"}},
    {"photo.jxl",
     "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 {out}.png && cjxl -q 95 {out}.png {out} >/dev/null 2>&1",
     "djxl {in} {out}.png >/dev/null 2>&1 && /usr/bin/convert {out}.png -depth 8 ppm:{out}", true, false,
     {"icc", 8, "jpeg"}, {"icc", 8, "jpeg"}}, // the decoder names the sRGB it gives
    {"photo.heic",
     "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 {out}.png && heif-enc -q 95 {out}.png -o {out} >/dev/null",
     "heif-convert {in} {out}.png >/dev/null && /usr/bin/convert {out}.png -alpha off -depth 8 ppm:{out}", true,
     false, {"rgb", 8, "jpeg"}, {"rgb", 8, "jpeg"}},
    // With profiles: a wide RGB profile, and a CMYK one.
    {"wide.png", "/usr/bin/convert -size 24x16 gradient:red-blue -profile {icc}rommrgb.icc PNG24:{out}", nullptr,
     false, true, {"icc", 8, "image"}, {"icc", 8, "image"}, true},
    {"wide.jpg", "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 -profile {icc}rommrgb.icc -quality 95 {out}",
     nullptr, true, true, {"icc", 8, "jpeg"}, {"icc", 8, "jpeg"}, true},
    {"inks.tif",
     "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 -profile {icc}srgb.icc -profile {icc}default_cmyk.icc "
     "-depth 8 -compress none {out}",
     nullptr, false, true, {"icc", 8, "image"}, {"icc", 8, "image"}, true, true},
    {"inks.jpg",
     "/usr/bin/convert -size 24x16 -seed 5 plasma:orange-navy -blur 0x1.5 -profile {icc}srgb.icc -profile {icc}default_cmyk.icc "
     "-quality 95 {out}",
     nullptr, true, true, {"icc", 8, "jpeg"}, {"icc", 8, "jpeg"}, true, true},
    // Colour given by an nclx box (primaries, transfer) rather than a profile; the look in sRGB worked out
    // from the standards' primaries and curves.
    {"p3.heic", "{nclx} 12 13 230 120 40 {out}", kHeifRef, true, false, {"icc", 8, "jpeg"}, {"icc", 8, "jpeg"},
     true, false, "/usr/bin/convert -size 24x16 xc:'rgb(247,112,0)' -depth 8 ppm:{out}"},
    {"linear.heic", "{nclx} 1 8 128 64 32 {out}", kHeifRef, true, false, {"icc", 8, "jpeg"}, {"icc", 8, "jpeg"},
     true, false, "/usr/bin/convert -size 24x16 xc:'rgb(188,137,99)' -depth 8 ppm:{out}"},
    {"bt709.heic", "{nclx} 1 1 128 64 32 {out}", kHeifRef, true, false, {"icc", 8, "jpeg"}, {"icc", 8, "jpeg"},
     true, false, "/usr/bin/convert -size 24x16 xc:'rgb(140,79,48)' -depth 8 ppm:{out}"},
    {"bt2020.heic", "{nclx} 9 1 128 64 32 {out}", kHeifRef, true, false, {"icc", 8, "jpeg"}, {"icc", 8, "jpeg"},
     true, false, "/usr/bin/convert -size 24x16 xc:'rgb(167,67,39)' -depth 8 ppm:{out}"},
};

std::string Expand(std::string text, const std::string& in, const std::string& out) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}, {"{icc}", kIcc},
          {"{nclx}", PICTAVO_NCLX_HEIF_TOOL}}) {
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
}

struct Listed {
    std::string color;
    int bpc = 0;
    std::string enc;
};

// pdfimages' rows, one a picture, in page order.
std::vector<Listed> ListedImages(const fs::path& pdf) {
    const auto r = test::Run("pdfimages -list " + Quote(pdf));
    EXPECT_EQ(0, r.exitCode) << r.output;
    std::istringstream lines(r.output);
    std::string line;
    std::getline(lines, line), std::getline(lines, line); // the headings
    std::vector<Listed> listed;
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        std::string page, num, type, width, height, comp;
        Listed l;
        if (row >> page >> num >> type >> width >> height >> l.color >> comp >> l.bpc >> l.enc)
            listed.push_back(std::move(l));
    }
    return listed;
}

Pixels WithEffect(Pixels p, Effect effect) {
    for (int i = 0; i < p.width * p.height; ++i) {
        auto at = [&](int c) -> unsigned char& { return reinterpret_cast<unsigned char&>(p.data[std::size_t(i) * 3 + c]); };
        if (effect == Effect::Negative)
            for (int c = 0; c < 3; ++c) at(c) = static_cast<unsigned char>(255 - at(c));
        if (effect == Effect::Grayscale) {
            const auto v = static_cast<unsigned char>(std::lround(0.299 * at(0) + 0.587 * at(1) + 0.114 * at(2)));
            at(0) = at(1) = at(2) = v;
        }
    }
    return p;
}

class PictureTable : public ConvertFixture {
protected:
    void SetUp() override {
        ConvertFixture::SetUp();
        for (const Format& f : kFormats) {
            const fs::path file = in_ / f.file;
            const auto made = test::Run(Expand(f.make, "", file.string()));
            ASSERT_EQ(0, made.exitCode) << f.file << ": " << made.output;
            const fs::path ppm = dir_ / (std::string(f.file) + ".ppm");
            const std::string reference = f.reference ? f.reference : kImRef;
            const auto decoded = test::Run(Expand(reference, file.string(), ppm.string()));
            ASSERT_EQ(0, decoded.exitCode) << f.file << ": " << decoded.output;
            references_.push_back(ParsePnm(ReadFile(ppm)));
            ASSERT_EQ(kW, references_.back().width) << f.file;
            if (f.poppler) {
                const fs::path srgb = dir_ / (std::string(f.file) + ".srgb.ppm");
                const auto made = test::Run(
                    f.srgb ? Expand(f.srgb, file.string(), srgb.string())
                           : std::string(kMagick) + " " + Quote(file) + " -profile " + kIcc + "srgb.icc -depth 8 ppm:" +
                                 Quote(srgb));
                ASSERT_EQ(0, made.exitCode) << f.file << ": " << made.output;
                srgbReferences_[f.file] = ParsePnm(ReadFile(srgb));
            }
            files_ += " " + Quote(file);
        }
    }

    // All the formats through one way with one effect, into one PDF of a page each.
    fs::path Through(Path path, Effect effect, const std::string& name) {
        const fs::path out = dir_ / name;
        fs::create_directories(out);
        CommandResult r;
        if (path == Path::FromImages) {
            std::string images;
            for (const Format& f : kFormats)
                if (f.imported) images += " " + Quote(in_ / f.file);
            r = test::Run(Quote(PICTAVO_PDF_TOOL) + " from-images " + Quote(out / "all.pdf") + images);
        } else {
            std::string options = "--name all";
            if (path == Path::Kept) options += " --keep-original";
            if (path == Path::Auto) options += " --auto";
            if (effect == Effect::Negative) options += " --negative";
            if (effect == Effect::Grayscale) options += " --color grayscale";
            if (effect == Effect::BlackAndWhite) options += " --color bw";
            r = Convert(options + files_, out);
        }
        EXPECT_EQ(0, r.exitCode) << r.output;
        const fs::path pdf = out / "all.pdf";
        const auto check = test::Run("qpdf --check " + Quote(pdf));
        EXPECT_EQ(0, check.exitCode) << check.output;
        return pdf;
    }

    void Judge(Path path, Effect effect, const fs::path& pdf) {
        const std::vector<Listed> listed = ListedImages(pdf);
        std::size_t page = 0;
        for (std::size_t i = 0; i < std::size(kFormats); ++i) {
            const Format& f = kFormats[i];
            if (path == Path::FromImages && !f.imported) continue;
            SCOPED_TRACE(std::string(f.file) + " page " + std::to_string(page + 1));
            ASSERT_LT(page, listed.size());
            const Listed& got = listed[page];
            ++page;
            const bool kept = path == Path::FromImages ||
                              (path == Path::Kept && (effect == Effect::None || effect == Effect::Negative) &&
                               std::string(f.file).find(".tif") != std::string::npos);
            Storage want = kept ? f.kept : f.decoded;
            if (effect == Effect::BlackAndWhite) want = {"gray", 1, "ccitt"};
            if (effect == Effect::Grayscale) want = {"gray", 8, f.lossy ? "jpeg" : "image"};
            // Inks have no negative a reader shows: a negative page is given as colours.
            if (effect == Effect::Negative && f.inks) want = {"rgb", 8, f.lossy ? "jpeg" : "image"};
            EXPECT_EQ(want.color, got.color);
            EXPECT_EQ(want.bpc, got.bpc);
            EXPECT_EQ(want.enc, got.enc);

            const Pixels drawn = RenderMuPdf(pdf, kW, kH, static_cast<int>(page));
            ASSERT_EQ(kW, drawn.width);
            if (effect == Effect::BlackAndWhite) {
                for (char v : drawn.data) EXPECT_TRUE(v == 0 || static_cast<unsigned char>(v) == 255);
                continue;
            }
            // MuPDF here draws without colour management: ICC-based pictures by their own numbers (which the
            // decoders give the same way) and device CMYK by a formula of its own, judged by poppler below.
            const std::string name = f.file;
            if (f.inks && effect == Effect::None) continue;
            Pixels reference = references_[i];
            bool close = f.lossy;
            // Grey is taken from the colours the profile describes; inks with a profile become those colours.
            if (f.poppler && (effect == Effect::Grayscale || f.inks)) {
                reference = srgbReferences_[name];
                close = true;
            }
            const Pixels want8 = WithEffect(reference, effect);
            if (close) EXPECT_GE(Psnr(want8, drawn), 28);
            else EXPECT_LE(MaxDifference(want8, drawn), 2);
        }
        EXPECT_EQ(page, listed.size());
    }

    std::vector<Pixels> references_;
    std::map<std::string, Pixels> srgbReferences_;
    std::string files_;
};

TEST_F(PictureTable, EveryFormatEveryWayEveryEffect) {
    int n = 0;
    for (const Path path : {Path::Decoded, Path::Kept, Path::Auto, Path::FromImages}) {
        for (const Effect effect : {Effect::None, Effect::Negative, Effect::Grayscale, Effect::BlackAndWhite}) {
            // Auto Settings and from-images apply no effects.
            if ((path == Path::Auto || path == Path::FromImages) && effect != Effect::None) continue;
            SCOPED_TRACE("way " + std::to_string(static_cast<int>(path)) + ", effect " +
                         std::to_string(static_cast<int>(effect)));
            const fs::path pdf = Through(path, effect, "run" + std::to_string(n++));
            Judge(path, effect, pdf);
        }
    }
}

// Where the profile matters: poppler manages colour, so each way's page looks as the picture converted to
// sRGB by ImageMagick; and CMYK looks the same kept and decoded.
TEST_F(PictureTable, ProfilesShowTheSameOnEveryWay) {
    int n = 0;
    for (const Path path : {Path::Decoded, Path::Kept, Path::Auto, Path::FromImages}) {
        const fs::path pdf = Through(path, Effect::None, "profile" + std::to_string(n++));
        std::size_t page = 0;
        for (const Format& f : kFormats) {
            if (path == Path::FromImages && !f.imported) continue;
            ++page;
            if (!f.poppler) continue;
            SCOPED_TRACE(std::string(f.file) + " way " + std::to_string(static_cast<int>(path)));
            const Pixels drawn = RenderPoppler(pdf, kW, kH, static_cast<int>(page));
            EXPECT_GE(Psnr(srgbReferences_[f.file], drawn), 22);
            // A flat colour worked out from the standards: within a few levels.
            if (f.srgb) {
                EXPECT_LE(MaxDifference(srgbReferences_[f.file], drawn), 4);
            }
        }
    }
    // One picture, one look: CMYK without a profile kept and decoded (a JPEG decoded is coded again).
    const fs::path decoded = Through(Path::Decoded, Effect::None, "cmyk-decoded");
    const fs::path kept = Through(Path::Kept, Effect::None, "cmyk-kept");
    std::size_t page = 0;
    for (const Format& f : kFormats) {
        ++page;
        const std::string name = f.file;
        if (name != "cmyk.tif" && name != "cmyk.jpg") continue;
        SCOPED_TRACE(name);
        const Pixels fromDecoded = RenderPoppler(decoded, kW, kH, static_cast<int>(page));
        const Pixels fromKept = RenderPoppler(kept, kW, kH, static_cast<int>(page));
        if (name == "cmyk.tif") EXPECT_EQ(fromDecoded.data, fromKept.data);
        else EXPECT_GE(Psnr(fromKept, fromDecoded), 34);
    }
}

// The mean of each colour over columns [x0, x1) of a rendered page.
std::array<double, 3> MeanColour(const Pixels& p, int x0, int x1) {
    std::array<double, 3> sum{};
    for (int y = 0; y < p.height; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += p.At(x, y, c);
    for (double& v : sum) v /= std::max(1, p.height * (x1 - x0));
    return sum;
}

// A CMYK JPEG stays inks on every way that codes it again (a flip, fewer pixels, Auto Settings), with its
// profile where it has one, and so looks as the page kept as it is; a PDF/A file, which holds inks only with
// their profile, gets the others as colours (the decoder's, which no longer claim poppler's look).
TEST_F(PictureTable, CmykJpegKeepsItsInksWhenCodedAgain) {
    // The quality is fixed where --max-dpi would choose one: inks are judged here, not the quality's colour shift.
    const char* const ways[] = {"--keep-original", "--flip-horizontal", "--max-dpi 50 --jpeg-quality 80", "--auto",
                                "--auto --max-dpi 50 --jpeg-quality 80", "--pdfa", "--auto --pdfa",
                                "--auto --keep-original --pdfa"};
    for (const bool profiled : {false, true}) {
        // Adobe's inverted samples, as ImageMagick writes them: red on the right, a dark cyan on the left.
        const std::string name = profiled ? "profiled" : "plain";
        const fs::path jpg = in_ / (name + ".jpg");
        ASSERT_EQ(0, test::Run(kIm + "-size 96x64 xc:'cmyk(0,255,255,0)' -fill 'cmyk(255,0,0,60)' -draw "
                                      "'rectangle 0,0 47,63' " +
                               (profiled ? std::string("-profile ") + kIcc + "default_cmyk.icc " : std::string()) +
                               "-quality 95 " + Quote(jpg))
                         .exitCode);
        std::array<double, 3> keptLeft{}, keptRight{};
        for (std::size_t i = 0; i < std::size(ways); ++i) {
            const std::string way = ways[i];
            SCOPED_TRACE(name + " " + way);
            const fs::path out = dir_ / ("cmyk-" + name + "-" + std::to_string(i));
            fs::create_directories(out);
            const auto r = Convert("--name page " + way + " " + Quote(jpg), out);
            ASSERT_EQ(0, r.exitCode) << r.output;
            const fs::path pdf = out / "page.pdf";
            EXPECT_EQ(0, test::Run("qpdf --check " + Quote(pdf)).exitCode);
            const std::vector<Listed> listed = ListedImages(pdf);
            ASSERT_EQ(1u, listed.size());
            const bool archival = way.find("--pdfa") != std::string::npos;
            EXPECT_EQ(profiled ? "icc" : archival ? "rgb" : "cmyk", listed[0].color);
            EXPECT_EQ("jpeg", listed[0].enc);
            EXPECT_EQ(96, RenderMuPdf(pdf, 96, 64).width);
            if (archival && !profiled) continue;
            const Pixels drawn = RenderPoppler(pdf, 96, 64);
            ASSERT_EQ(96, drawn.width);
            // Away from the edge, which the coding blurs.
            std::array<double, 3> left = MeanColour(drawn, 4, 40), right = MeanColour(drawn, 56, 92);
            if (way == "--flip-horizontal") std::swap(left, right);
            if (way == "--keep-original") {
                keptLeft = left, keptRight = right;
                continue;
            }
            // Coded again at the page's quality, a flat area moves by up to half a quantisation step.
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(keptLeft[c], left[c], 4) << "colour " << c;
                EXPECT_NEAR(keptRight[c], right[c], 4) << "colour " << c;
            }
        }
    }
}

// Premultiplied alpha in a HEIF file is laid over white as such.
TEST_F(PictureTable, HeifPremultipliedAlphaOverWhite) {
    const fs::path png = in_ / "premultiplied.png", alpha = in_ / "premultiplied.heic";
    // Red 100 at alpha 128, premultiplied: red 200 straight; over white 100 + 127.
    ASSERT_EQ(0, test::Run(kIm + "-size 24x16 xc:'rgba(100,0,0,0.502)' PNG32:" + Quote(png)).exitCode);
    ASSERT_EQ(0, test::Run("heif-enc -L --matrix_coefficients=0 --premultiplied-alpha " + Quote(png) + " -o " +
                           Quote(alpha) + " >/dev/null").exitCode);
    const auto r = Convert("--mode image " + Quote(alpha));
    ASSERT_EQ(0, r.exitCode) << r.output;
    const Pixels over = RenderMuPdf(out_ / "premultiplied.pdf", kW, kH);
    ASSERT_EQ(kW, over.width);
    EXPECT_NEAR(227, over.At(12, 8, 0), 3);
    EXPECT_NEAR(127, over.At(12, 8, 1), 3);
}

// Lossy JPEG XL with a profile other than sRGB comes out of the decoder in an encoding 8 bits can hold:
// a dark grey ramp keeps its levels instead of the few linear light leaves.
TEST_F(PictureTable, LossyJpegXlKeepsTheLevelsOfADarkRamp) {
    const fs::path ramp = in_ / "ramp.png", jxl = in_ / "ramp.jxl";
    ASSERT_EQ(0, test::Run(kIm + "-size 16x65 gradient:'rgb(64,64,64)-rgb(0,0,0)' -rotate 90 -depth 8 -profile " +
                     std::string(kIcc) + "rommrgb.icc " + Quote(ramp)).exitCode);
    ASSERT_EQ(0, test::Run("cjxl -q 95 " + Quote(ramp) + " " + Quote(jxl) + " >/dev/null 2>&1").exitCode);
    const auto r = Convert("--mode image --jpeg-quality 100 " + Quote(jxl));
    ASSERT_EQ(0, r.exitCode) << r.output;
    const Pixels page = RenderMuPdf(out_ / "ramp.pdf", 65, 16);
    ASSERT_EQ(65, page.width);
    std::set<int> levels;
    for (int x = 0; x < 65; ++x) levels.insert(page.At(x, 8, 1));
    EXPECT_GE(levels.size(), 40u);
}

} // namespace
} // namespace pictavo::test
