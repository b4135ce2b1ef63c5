// The smallest faithful file: pictures finer than the page needs resampled (--max-dpi), identical pictures
// stored once, and the byte totals of --report. Judged by poppler's pdfimages, qpdf and MuPDF.
#include "convert_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// One row of `pdfimages -list`.
struct ListedImage {
    // Only the columns the tests check are kept; each is filled from one whitespace-separated
    // field of a data row.
    int page = 0, width = 0, height = 0, bpc = 0, object = 0;
    std::string color, encoding;
    double xPpi = 0, yPpi = 0;
};

// Runs `pdfimages -list` and parses one ListedImage per data row, in the order pdfimages prints
// them. pdfimages prints a row for each time an image is drawn on a page, so one object drawn on
// three pages gives three rows with the same object number, which the deduplication test relies
// on.
std::vector<ListedImage> ListImages(const fs::path& pdf) {
    const auto r = test::Run("pdfimages -list " + test::Quote(pdf));
    std::vector<ListedImage> images;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        ListedImage image;
        // The columns the tests ignore are read into these throwaway strings so that the later
        // fields stay aligned. If the extraction fails, as it does on the header and the dashed
        // rule where the first field is not a number, the line is skipped.
        std::string num, type, comp, interp, generation;
        if (!(row >> image.page >> num >> type >> image.width >> image.height >> image.color >> comp >> image.bpc >>
              image.encoding >> interp >> image.object >> generation >> image.xPpi >> image.yPpi))
            continue;
        images.push_back(image);
    }
    return images;
}

// Where the page's picture is drawn: the operands of its "cm".
std::string Placement(const fs::path& pdf, int page = 1) {
    // `--qdf` with object streams disabled leaves the content streams as plain text, so the
    // operands of each `cm` can be read with a regex.
    const auto r = test::Run("qpdf --qdf --object-streams=disable " + test::Quote(pdf) + " -");
    // The operands are the run of digits, signs, dots and spaces just before " cm" at a line end.
    // The regex is static, so it is built once for all calls.
    static const std::regex cm("([-0-9. ]+) cm\n");
    // Matches are counted in file order, and the page-th one is taken as that page's placement.
    // The function returns "none" when the file has fewer matches than that.
    int seen = 0;
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), cm), end; it != end; ++it)
        if (++seen == page) return (*it)[1].str();
    return "none";
}

// Two separate readers check the file. qpdf checks the structure, and MuPDF draws every page at 30
// dpi into /dev/null so that any decode problem surfaces. MuPdfComplaints must return an empty
// string for the file to pass.
void ExpectSound(const fs::path& pdf) {
    const auto check = test::Run("qpdf --check " + test::Quote(pdf));
    EXPECT_EQ(check.exitCode, 0) << pdf << "\n" << check.output;
    const auto draw = test::Run("mutool draw -q -r 30 -o /dev/null " + test::Quote(pdf));
    EXPECT_EQ(draw.exitCode, 0) << draw.output;
    EXPECT_EQ(test::MuPdfComplaints(draw.output), "") << pdf;
}

using SmallerFilesTest = test::ConvertFixture;

// Each rejected value must end the run with exit code 2 and the range message. The values cover
// one below and one above the range, zero, a negative value, a unit suffix and a fraction.
TEST_F(SmallerFilesTest, TheLimitIsAWholeNumberFrom50To1200) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    for (const char* wrong : {"49", "1201", "0", "-150", "150dpi", "1.5", "''"}) {
        const auto r = Convert("--max-dpi " + std::string(wrong) + " " + test::Quote(picture));
        EXPECT_EQ(r.exitCode, 2) << wrong << "\n" << r.output;
        EXPECT_NE(r.output.find("--max-dpi must be a whole number from 50 to 1200"), std::string::npos) << r.output;
    }
    // The option given last with no value after it is also refused with exit code 2.
    const auto missing = Convert(test::Quote(picture) + " --max-dpi");
    EXPECT_EQ(missing.exitCode, 2) << missing.output;
    // Both bounds are accepted. A distinct --name for each run lets the check after the loop find
    // both files.
    for (const char* right : {"50", "1200"}) {
        const auto r = Convert("--max-dpi " + std::string(right) + " --name n" + right + " " + test::Quote(picture));
        EXPECT_EQ(r.exitCode, 0) << right << "\n" << r.output;
    }
    EXPECT_TRUE(fs::exists(out_ / "n50.pdf") && fs::exists(out_ / "n1200.pdf"));
}

// Each layout places the picture somewhere else; with the limit it lands at the same place, with fewer pixels
// when it was finer than 150 dpi there, and with all of them when it was not.
TEST_F(SmallerFilesTest, PicturesFinerThanTheLimitComeDownAndKeepTheirPlace) {
    // Each source picture is 2:1, so on a 2-inch square page it fills the width and half the
    // height.
    Picture("wide.png", "-size 600x300 gradient:red-blue");
    Picture("at.png", "-size 300x150 gradient:red-blue");
    Picture("below.png", "-size 200x100 gradient:red-blue");
    // The 600 dpi density is stored in the file, and --page-size-from-resolution reads it.
    Picture("fine.png", "-size 600x300 gradient:red-blue -units PixelsPerInch -density 600");
    // For example, "fit" places 600 pixels across 2 inches, which is 300 dpi, so the limit of 150
    // halves it to 300 x 150. "stretch" makes the picture 2 x 2 inches, which is 300 dpi across
    // but 150 down, so only the width is halved: 300 x 300. The 72x36 point size is 1 x 0.5 inch,
    // which is 600 dpi, so the picture becomes 150 x 75.
    const struct {
        const char* what;
        std::string file, options;
        int width, height; // in the PDF
    } cases[] = {
        // A 2-inch square page: the 600-pixel picture is 1 inch high and 2 wide, 300 dpi.
        {"fit", "wide.png", "--page-size 144x144", 300, 150},
        {"exactly at the limit", "at.png", "--page-size 144x144", 300, 150},
        {"below the limit", "below.png", "--page-size 144x144", 200, 100},
        {"stretched: only the finer side", "wide.png", "--page-size 144x144 --image-size stretch", 300, 300},
        {"turned a quarter", "wide.png", "--page-size 144x144 --rotate 90 --anchor TL", 300, 150},
        {"a size of its own", "wide.png", "--page-size 144x144 --image-size 72x36 --anchor BR", 150, 75},
        {"a paper size", "wide.png", "--page-size A7 --orientation landscape", 600, 300},
        // Scaled down to the page whole, keeping its proportions: 2 x 1 inches.
        {"original size, scaled down to the page", "wide.png", "--page-size 144x144 --image-size original", 300,
         150},
        {"original size: a pixel a point", "wide.png", "--page-size 720x720 --image-size original", 600, 300},
        {"image-size page at 72 dpi", "wide.png", "--max-dpi 50", 416, 208},
        {"page from the picture's 600 dpi", "fine.png", "--page-size-from-resolution", 150, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string picture = test::Quote(in_ / c.file);
        // The default limit of 150 is added only when the case does not name a limit of its own.
        const std::string limit = c.options.find("--max-dpi") == std::string::npos ? " --max-dpi 150" : "";
        ASSERT_EQ(Convert(c.options + limit + " --name small " + picture).exitCode, 0);
        // The "full" file uses the same options with any limit removed. It is the reference for
        // placement, page size and look.
        const std::string full = std::regex_replace(c.options, std::regex("--max-dpi \\d+"), "");
        ASSERT_EQ(Convert(full + " --name full " + picture).exitCode, 0);
        const auto images = ListImages(out_ / "small.pdf");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, c.width);
        EXPECT_EQ(images[0].height, c.height);
        // The one case with its own limit uses 50. With no page size, 600 pixels on an image-size
        // page at 72 dpi is 8.33 inches, so 600 × 50 / 72 = 416.7 becomes 416 and 300 becomes 208.
        // The +1 leaves room for the rounded ppi that pdfimages prints.
        const double limitDpi = limit.empty() ? 50 : 150;
        EXPECT_LE(images[0].xPpi, limitDpi + 1);
        EXPECT_LE(images[0].yPpi, limitDpi + 1);
        EXPECT_EQ(Placement(out_ / "small.pdf"), Placement(out_ / "full.pdf"));
        // This lambda takes the 40 characters from "Page size:", which is enough for both
        // dimensions.
        const auto size = [](const fs::path& pdf) {
            const auto info = test::Run("pdfinfo " + test::Quote(pdf)).output;
            return info.substr(info.find("Page size:"), 40);
        };
        EXPECT_EQ(size(out_ / "small.pdf"), size(out_ / "full.pdf"));
        ExpectSound(out_ / "small.pdf");
        // Drawn the same: the gradient at the page's own scale.
        const test::Pixels small = test::RenderMuPdf(out_ / "small.pdf", 60, 60);
        const test::Pixels whole = test::RenderMuPdf(out_ / "full.pdf", 60, 60);
        EXPECT_GT(test::Psnr(small, whole), 30);
    }
}

// A fax page of 600 dpi with lines one pixel thin, on a page that shows it at a quarter of that: still one
// bit a pixel in Group 4, and the thin lines still there.
// Auto Settings measures pixels at 96 dpi: a limit under that resamples the picture, never the page.
TEST_F(SmallerFilesTest, AutoSettingsPicturesComeDownUnderALimitBelow96Dpi) {
    const fs::path picture = Picture("wide.png", "-size 960x480 gradient:red-blue");
    // Auto Settings counts 96 pixels an inch: 960 × 480 pixels is 10 × 5 inches. A limit of 50
    // gives 500 × 250 pixels. A limit of 96 is exactly the picture's own resolution, so it stays
    // whole.
    for (const char* limit : {"50", "96"}) {
        SCOPED_TRACE(limit);
        ASSERT_EQ(Convert(std::string("--auto --max-dpi ") + limit + " --name auto " + test::Quote(picture)).exitCode,
                  0);
        const auto images = ListImages(out_ / "auto.pdf");
        ASSERT_EQ(images.size(), 1u);
        // A page of 720 x 360 points: 10 by 5 inches.
        EXPECT_EQ(images[0].width, std::string(limit) == "50" ? 500 : 960);
        EXPECT_EQ(images[0].height, std::string(limit) == "50" ? 250 : 480);
        const auto info = test::Run("pdfinfo " + test::Quote(out_ / "auto.pdf")).output;
        EXPECT_NE(info.find("720 x 360 pts"), std::string::npos) << info;
        ExpectSound(out_ / "auto.pdf");
    }
}

TEST_F(SmallerFilesTest, BlackAndWhiteStaysOneBitAndKeepsItsThinLines) {
    // The one-pixel lines are at x 600 and y 300. The picture is 1200 pixels on a 2-inch page,
    // which is 600 dpi, so it comes down to 300 × 300. The lines then fall near x 150 and y 75.
    const fs::path scan = Picture("scan.tif", "-size 1200x1200 xc:white -fill black -draw 'line 600,0 600,1199' "
                                              "-draw 'line 0,300 1199,300' -alpha off -type Bilevel "
                                              "-compress Group4");
    // With or without keeping the original data, the resolution forces recoding. The result must
    // still be 1 bit and CCITT.
    for (const char* keep : {"", "--keep-original "}) {
        SCOPED_TRACE(keep);
        ASSERT_EQ(Convert(std::string(keep) + "--page-size 144x144 --max-dpi 150 --name bw " + test::Quote(scan))
                      .exitCode,
                  0);
        const auto images = ListImages(out_ / "bw.pdf");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, 300);
        EXPECT_EQ(images[0].height, 300);
        EXPECT_EQ(images[0].bpc, 1);
        EXPECT_EQ(images[0].encoding, "ccitt");
        ExpectSound(out_ / "bw.pdf");
        // Drawn pixel for pixel: a dark column near x 150 and a dark row near y 75 cross the page.
        const test::Pixels page = test::RenderMuPdf(out_ / "bw.pdf", 300, 300);
        ASSERT_EQ(page.width, 300);
        // The picture is drawn at 300 × 300, one pixel for each image pixel. The 7-pixel window
        // around each line allows for resampling moving the line by a few pixels. A value below
        // 100 in any window pixel counts as the line being present.
        for (int y : {10, 150, 290}) {
            int darkest = 255;
            for (int x = 147; x <= 153; ++x) darkest = std::min(darkest, page.At(x, y, 0));
            EXPECT_LT(darkest, 100) << "the vertical line at row " << y;
        }
        for (int x : {10, 100, 290}) {
            int darkest = 255;
            for (int y = 72; y <= 78; ++y) darkest = std::min(darkest, page.At(x, y, 0));
            EXPECT_LT(darkest, 100) << "the horizontal line at column " << x;
        }
    }
}

// --bw-codec: black-and-white pages, on every path, are stored as Group 4, JBIG2, or the smaller (here JBIG2),
// and every one comes back pixel for pixel in MuPDF and in poppler's decoder. Group 4 data kept as it is stays.
TEST_F(SmallerFilesTest, BwCodecChoosesHowBlackAndWhitePagesAreStored) {
    const fs::path text = Picture("text.tif", "-size 640x240 xc:white -font DejaVu-Sans -pointsize 20 "
                                              "-annotate +10+40 'Sphinx of black quartz, judge my vow.' "
                                              "-annotate +10+100 'Pack my box with five dozen liquor jugs.' "
                                              "-annotate +10+160 'How vexingly quick daft zebras jump! 0123' "
                                              "-threshold 50% -alpha off -type Bilevel -compress Group4");
    // ImageMagick's decode of the TIFF is the reference that every drawn and extracted page must
    // match exactly.
    const test::Pixels original = test::ReferenceRgb(text);
    ASSERT_EQ(original.width, 640);
    test::Pixels inverted = original;
    // Each byte goes through unsigned char so that 255 - v stays in 0..255. This gives the
    // reference for the --negative path.
    for (char& v : inverted.data) v = static_cast<char>(255 - static_cast<unsigned char>(v));
    const struct {
        std::string path; // options of the way the page goes
        bool negative;
    } paths[] = {{"--auto", false}, {"", false}, {"--negative", true}, {"--color bw --threshold 128", false}};
    for (const auto& way : paths) {
        std::map<std::string, std::uintmax_t> sizes;
        for (const std::string codec : {"g4", "jbig2", "auto"}) {
            SCOPED_TRACE(way.path + " --bw-codec " + codec);
            // `&way - paths` is the index of the current path, so each path and codec pair writes
            // its own file.
            const std::string name = codec + std::to_string(&way - paths);
            const auto r = Convert(way.path + " --bw-codec " + codec + " --name " + name + " " + test::Quote(text));
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const fs::path pdf = out_ / (name + ".pdf");
            sizes[codec] = fs::file_size(pdf);
            const auto images = ListImages(pdf);
            ASSERT_EQ(images.size(), 1u);
            EXPECT_EQ(images[0].bpc, 1);
            // pdfimages names Group 4 data "ccitt". "auto" must also give "jbig2" here, because
            // JBIG2 is the smaller coding for this page.
            EXPECT_EQ(images[0].encoding, codec == "g4" ? "ccitt" : "jbig2");
            ExpectSound(pdf);

            const test::Pixels& expected = way.negative ? inverted : original;
            const test::Pixels drawn = test::RenderMuPdf(pdf, 640, 240);
            ASSERT_EQ(drawn.width, 640);
            EXPECT_EQ(test::MaxDifference(drawn, expected), 0);
            // This is poppler's own decoder, unlike MuPDF's. Silence means no warnings, and
            // "-000.png" is the first image extracted.
            const auto extracted = test::Run("pdfimages -png " + test::Quote(pdf) + " " + test::Quote(dir_ / name));
            ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
            EXPECT_EQ(extracted.output, "");
            EXPECT_EQ(test::MaxDifference(test::ReferenceRgb(dir_ / (name + "-000.png")), expected), 0);
        }
        // The size of each codec's file is compared once per path, after all three codecs have
        // run.
        EXPECT_LT(sizes["jbig2"], sizes["g4"]) << way.path;
    }

    // Group 4 strips kept as they are stay Group 4, whatever the codec.
    const auto kept = Convert("--keep-original --bw-codec jbig2 --name kept " + test::Quote(text));
    ASSERT_EQ(kept.exitCode, 0) << kept.output;
    const auto keptImages = ListImages(out_ / "kept.pdf");
    ASSERT_EQ(keptImages.size(), 1u);
    EXPECT_EQ(keptImages[0].encoding, "ccitt");

    // An unknown codec name is refused with exit code 2 before any file is written.
    const auto r = Convert("--auto --bw-codec jb2 --name refused " + test::Quote(text));
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("--bw-codec must be g4, jbig2 or auto, not 'jb2'"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(out_ / "refused.pdf"));
}

// What ImageMagick makes of the file's one JPEG: the quality its tables estimate, and its PSNR against the
// picture in dB.
struct StoredJpeg {
    // 0 means the quality could not be read, or the file held no JPEG.
    int quality = 0;
    double psnr = 0;
    // This is the size of the JPEG stream as it is stored in the PDF.
    std::uintmax_t bytes = 0;
};

StoredJpeg ExtractJpeg(const fs::path& pdf, const fs::path& prefix, const fs::path& picture) {
    StoredJpeg stored;
    // `-j` writes DCT streams out as .jpg files with their bytes as stored, so the quantisation
    // tables can be examined.
    const auto extracted = test::Run("pdfimages -j " + test::Quote(pdf) + " " + test::Quote(prefix));
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    const fs::path jpeg = prefix.string() + "-000.jpg";
    if (!fs::exists(jpeg)) {
        ADD_FAILURE() << pdf << " holds no JPEG";
        // The remaining fields stay 0, so the caller's checks fail as well.
        return stored;
    }
    stored.bytes = fs::file_size(jpeg);
    // The `%Q` format makes ImageMagick estimate the quality from the quantisation tables. atoi
    // gives 0 if nothing numeric comes back.
    stored.quality = std::atoi(test::Run("identify -format %Q " + test::Quote(jpeg)).output.c_str());
    // compare writes its metric to standard error, hence the redirect. atof keeps only the leading
    // number, the PSNR in dB.
    const auto compared = test::Run("compare -metric PSNR " + test::Quote(picture) + " " + test::Quote(jpeg) +
                                    " null: 2>&1");
    stored.psnr = std::atof(compared.output.c_str());
    return stored;
}

// --jpeg-quality auto, the default with --max-dpi: each picture is coded at the lowest quality that keeps its
// look, so a busy photo and a smooth drawing get qualities of their own, both stay close to the picture, and
// the photo takes fewer bytes than at 80. A quality given stays the quality.
TEST_F(SmallerFilesTest, AutomaticJpegQualityKeepsTheLookWithFewerBytes) {
    const fs::path photo = Picture("photo.jpg", "-size 640x480 -seed 7 plasma:red-blue -blur 0x1 -quality 98");
    const fs::path drawing =
        Picture("drawing.jpg", "-size 640x480 gradient:white-navy -fill red -draw 'circle 320,240 320,80' -quality 98");
    // Inks are coded as inks, at the quality their colours need.
    const fs::path inks = Picture("inks.jpg", "-size 640x480 -seed 7 plasma:red-blue -blur 0x1 -colorspace CMYK -quality 98");
    for (const fs::path& picture : {photo, drawing, inks}) {
        SCOPED_TRACE(picture.filename().string());
        std::map<std::string, StoredJpeg> stored;
        // The four runs are: auto named outright, a limit alone (so auto by default), a limit with
        // 80, and 80 alone.
        for (const std::string options : {"--jpeg-quality auto", "--max-dpi 600", "--max-dpi 600 --jpeg-quality 80",
                                          "--jpeg-quality 80"}) {
            SCOPED_TRACE(options);
            // stored.size() grows by one with each run, so the names run 0 to 3 and no file is
            // overwritten.
            const std::string name = picture.stem().string() + std::to_string(stored.size());
            const auto r = Convert(options + " --name " + name + " " + test::Quote(picture));
            ASSERT_EQ(r.exitCode, 0) << r.output;
            ExpectSound(out_ / (name + ".pdf"));
            stored[options] = ExtractJpeg(out_ / (name + ".pdf"), dir_ / name, picture);
        }
        const StoredJpeg automatic = stored["--jpeg-quality auto"];
        EXPECT_GE(automatic.quality, 30);
        EXPECT_LE(automatic.quality, 95);
        EXPECT_GE(automatic.psnr, 30.0);
        // A limit with no quality given must give the same quality as an explicit auto.
        EXPECT_EQ(stored["--max-dpi 600"].quality, automatic.quality);
        EXPECT_EQ(stored["--max-dpi 600 --jpeg-quality 80"].quality, 80);
        EXPECT_EQ(stored["--jpeg-quality 80"].quality, 80);
        // Only the busy photo must come out smaller than at quality 80. A smooth drawing may need
        // a higher quality.
        if (picture == photo) EXPECT_LT(automatic.bytes, stored["--jpeg-quality 80"].bytes);
        std::cout << picture.filename() << ": auto quality " << automatic.quality << ", " << automatic.psnr
                  << " dB, " << automatic.bytes << " bytes; at 80: " << stored["--jpeg-quality 80"].psnr << " dB, "
                  << stored["--jpeg-quality 80"].bytes << " bytes\n";
    }
    const auto wrong = Convert("--jpeg-quality best " + test::Quote(photo));
    EXPECT_EQ(wrong.exitCode, 2) << wrong.output;
}

TEST_F(SmallerFilesTest, KeptOriginalsFinerThanTheLimitAreCodedAgainAndSaySo) {
    // On a 2-inch page at a limit of 150, the 600-pixel JPEG is 300 dpi and is coded again at 300
    // wide. The 200-pixel JPEG is 100 dpi and is kept as it is.
    const fs::path fine = Picture("fine.jpg", "-size 600x300 gradient:red-blue");
    const fs::path coarse = Picture("coarse.jpg", "-size 200x100 gradient:red-blue");
    // The 1200-pixel scan is 600 dpi, so it too comes down to 300 wide.
    const fs::path scan = Picture("scan.tif", "-size 1200x600 xc:white -alpha off -type Bilevel -compress Group4");
    const auto r = Convert("--keep-original --report --page-size 144x144 --max-dpi 150 --name kept " +
                           test::Quote(fine) + " " + test::Quote(coarse) + " " + test::Quote(scan));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"fine.jpg page 1: re-encoded (resolution)", "coarse.jpg page 1: kept",
                             "scan.tif page 1: re-encoded (resolution)"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    const auto images = ListImages(out_ / "kept.pdf");
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].width, 300);
    EXPECT_EQ(images[1].width, 200);
    EXPECT_EQ(images[2].width, 300);
    // The kept JPEG's file bytes must appear unchanged inside the PDF.
    EXPECT_NE(test::ReadFile(out_ / "kept.pdf").find(test::ReadFile(coarse)), std::string::npos);
    ExpectSound(out_ / "kept.pdf");
}

// The same picture on three pages is one image object, drawn on each.
TEST_F(SmallerFilesTest, IdenticalPicturesAreStoredOnce) {
    const fs::path photo = Picture("photo.jpg", "-size 120x90 xc:orange");
    const fs::path other = Picture("other.jpg", "-size 120x90 xc:navy");
    // Deduplication is checked when coding again, when keeping the original data, and when
    // compressing under a limit on a paper page.
    for (const char* options : {"", "--keep-original ", "--compress --max-dpi 50 --page-size A4 "}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(Convert(std::string(options) + "--name same " + test::Quote(photo) + " " + test::Quote(other) +
                          " " + test::Quote(photo) + " " + test::Quote(photo))
                      .exitCode,
                  0);
        const fs::path pdf = out_ / "same.pdf";
        ExpectSound(pdf);
        const auto images = ListImages(pdf);
        // There is one row per page, and pages 1, 3 and 4 must name the same object.
        ASSERT_EQ(images.size(), 4u);
        EXPECT_EQ(images[0].object, images[2].object);
        EXPECT_EQ(images[0].object, images[3].object);
        EXPECT_NE(images[0].object, images[1].object);
        // Every image object of the file, used or not.
        const auto json = test::Run("qpdf --json --json-key=qpdf " + test::Quote(pdf)).output;
        static const std::regex image("\"/Subtype\":\\s*\"/Image\"");
        EXPECT_EQ(std::distance(std::sregex_iterator(json.begin(), json.end(), image), std::sregex_iterator()), 2)
            << json.substr(0, 2000);
        for (int page : {1, 2, 3, 4}) {
            const test::Pixels drawn = test::RenderMuPdf(pdf, 40, 40, page);
            ASSERT_GT(drawn.width, 10);
            const int x = drawn.width / 2, y = drawn.height / 2;
            // Orange has a high red and a low blue. The navy page 2 must fail this test at its
            // centre.
            const bool orange = drawn.At(x, y, 0) > 200 && drawn.At(x, y, 2) < 60;
            EXPECT_EQ(orange, page != 2) << "page " << page;
        }
    }
}

TEST_F(SmallerFilesTest, TheReportEndsWithTheByteTotals) {
    const fs::path a = Picture("a.png", "-size 300x200 gradient:red-blue");
    const fs::path b = Picture("b.jpg", "-size 300x200 gradient:green-white");
    // `--mode image` writes one PDF per picture, named after it, which is how a.pdf and b.pdf are
    // found.
    const auto r = Convert("--report --quiet --mode image " + test::Quote(a) + " " + test::Quote(b));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::uint64_t read = fs::file_size(a) + fs::file_size(b);
    const std::uint64_t written = fs::file_size(out_ / "a.pdf") + fs::file_size(out_ / "b.pdf");
    // Inserts a comma every three digits from the right. For 1234567 (7 digits), commas go in at 4
    // and then at 1, giving 1,234,567.
    const auto grouped = [](std::uint64_t n) {
        std::string digits = std::to_string(n);
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(static_cast<std::size_t>(at), ",");
        return digits;
    };
    char share[16];
    // This is the written size as a percentage of the read size, with one decimal. For example,
    // 1500 bytes written of 2000 read gives "75.0".
    std::snprintf(share, sizeof share, "%.1f", 100.0 * static_cast<double>(written) / static_cast<double>(read));
    const std::string last = "Total: " + grouped(read) + " bytes read, " + grouped(written) + " bytes written (" +
                             share + " %)\n";
    // This guards the substr below, which would otherwise throw on output shorter than the
    // expected line.
    ASSERT_GE(r.output.size(), last.size());
    EXPECT_EQ(r.output.substr(r.output.size() - last.size()), last) << r.output;
    const std::string before = "b.jpg page 1: re-encoded (keeping not asked for)\n";
    // b.jpg's line must end exactly where the total begins: its position is the output length
    // minus both lines.
    EXPECT_EQ(r.output.find(before), r.output.size() - last.size() - before.size()) << r.output;
}

} // namespace
} // namespace pictavo
