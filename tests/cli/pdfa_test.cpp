// pictavo-convert --pdfa: archival files checked clause by clause (see pdfa_checks.h), and reproducible files
// under SOURCE_DATE_EPOCH, compared byte for byte.
#include "convert_fixture.h"
#include "pdfa_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// Helpers for the cases below: Picture makes each input once under in_, Pictures turns a list into
// quoted command-line arguments, and Written collects the PDFs that one run left in a folder.
class PdfaTest : public test::ConvertFixture {
protected:
    // A picture made by ImageMagick from `spec` (its arguments before the file name).
    fs::path Picture(const std::string& name, const std::string& spec) {
        // The file is made only when it is missing, so Png(), LzwTiff() and the rest can be called
        // in several cases and share one picture; a failed ImageMagick run is recorded, but the
        // path is still returned.
        const fs::path file = in_ / name;
        if (!fs::exists(file)) {
            const auto r = test::Run(std::string(test::kConvert) + " " + spec + " " + test::Quote(file));
            EXPECT_EQ(r.exitCode, 0) << r.output;
        }
        return file;
    }
    // Each path gets a leading space, so the result can be appended straight after the other
    // arguments; an empty list gives "".
    std::string Pictures(const std::vector<fs::path>& files) {
        std::string list;
        for (const fs::path& f : files) list += " " + test::Quote(f);
        return list;
    }
    // Sorted because directory_iterator gives no fixed order; the byte-for-byte test pairs the two
    // runs' files by index and needs the same order in both.
    static std::vector<fs::path> Written(const fs::path& folder) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".pdf") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    fs::path Png() { return Picture("photo.png", "-size 90x60 gradient:red-blue"); }
    // LZW with the horizontal predictor: one strip (kept as an image), many small strips (kept inline in a form).
    fs::path LzwTiff() {
        return Picture("lzw.tif", "-size 120x80 gradient:green-yellow -depth 8 -compress lzw");
    }
    fs::path LzwStrips() {
        return Picture("lzw-strips.tif",
                       "-size 120x80 gradient:green-yellow -depth 8 -compress lzw -define tiff:rows-per-strip=2");
    }
    fs::path Alpha() {
        return Picture("alpha.png", "-size 60x60 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'circle 30,30 30,5'");
    }
    fs::path Gray() { return Picture("gray.png", "-size 40x40 gradient:black-white -colorspace Gray -depth 8"); }
    fs::path CmykJpeg() { return Picture("cmyk.jpg", "-size 80x60 gradient:red-blue -colorspace CMYK"); }
};

// Every mode of writing, with PDF/A on, must pass each clause in ExpectArchival with conformance
// "B".
TEST_F(PdfaTest, EveryWayOfWritingGivesPdfA2b) {
    struct Case {
        const char* name;
        std::string arguments;
        std::vector<fs::path> pictures;
        int files; // PDF files written
    };
    const Case cases[] = {
        {"pictures kept as they are", "--keep-original", {Png(), LzwTiff(), LzwStrips(), Gray()}, 1},
        {"pictures coded again, with properties", "--compress --title 'Jahresbericht Ä' --author 'Zoë' "
                                                  "--subject 'a (subject)' --keywords 'x, y'",
         {Png(), LzwTiff(), Alpha()}, 1},
        {"transparency and CMYK kept where they can be", "--keep-original", {Alpha(), CmykJpeg()}, 1},
        {"one file per picture, with bookmarks", "--mode image --bookmarks --keep-original",
         {LzwTiff(), Png(), Gray()}, 3},
        {"Auto Settings", "--auto", {Png(), LzwTiff(), CmykJpeg()}, 1},
        {"Auto Settings, one file per picture", "--auto --mode image", {Alpha(), Gray()}, 2},
        {"a local clock east of Greenwich", "--keep-original", {Png()}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // &c - cases is the case's index, 0 to 6, so each case writes into its own folder (out-0
        // to out-6) and Written counts only that case's files.
        const fs::path out = dir_ / ("out-" + std::to_string(&c - cases));
        fs::create_directories(out);
        // In a POSIX TZ value the offset is west of UTC, so "XYZ-02:30" puts the local clock 2:30
        // ahead, and CreationDate is then expected to end in +02:30.
        const std::string zone = std::string(c.name).find("east") != std::string::npos ? "TZ=XYZ-02:30" : "";
        // A name is for the single PDF only; the other modes name each file after its picture.
        const std::string name = c.arguments.find("--mode") == std::string::npos ? "--name result " : "";
        const auto r = Convert("--pdfa " + name + c.arguments + Pictures(c.pictures), out, zone);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto files = Written(out);
        // Cast because c.files is an int while size() is a size_t.
        ASSERT_EQ(files.size(), static_cast<std::size_t>(c.files));
        for (const fs::path& pdf : files) test::ExpectArchival(pdf, "B");
        // files.front() is the only file here: this case writes a single PDF.
        if (!zone.empty()) EXPECT_TRUE(test::PdfInfo(files.front())["CreationDate"].ends_with("+02:30"));
        // Only the case with document properties passes "Zoë"; it checks that the non-ASCII title
        // and author come back intact through pdfinfo's UTF-8 output.
        if (c.arguments.find("Zoë") != std::string::npos) {
            auto info = test::PdfInfo(files.front());
            EXPECT_EQ(info["Title"], "Jahresbericht Ä");
            EXPECT_EQ(info["Author"], "Zoë");
        }
    }
}

// The same pictures without --pdfa keep their LZW data: the re-coding above is PDF/A's alone.
TEST_F(PdfaTest, WithoutPdfaLzwDataAndTheOrdinaryMetadataStay) {
    const auto r = Convert("--keep-original --name plain" + Pictures({LzwTiff(), LzwStrips()}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string qdf = test::QdfText(out_ / "plain.pdf");
    // /LZW is still present here, while ExpectArchival forbids it, so only --pdfa re-codes LZW
    // pictures.
    EXPECT_NE(qdf.find("/LZW"), std::string::npos);
    EXPECT_EQ(qdf.find("pdfaid"), std::string::npos);
    EXPECT_EQ(qdf.find("/OutputIntents"), std::string::npos);
}

TEST_F(PdfaTest, PdfaWithSecurityIsAUsageErrorAndWritesNothing) {
    test::WriteFile(dir_ / "pw", "secret\n");
    // Refused both with a user password file and with --security alone.
    for (const std::string security : {"--security --user-password-file " + test::Quote(dir_ / "pw"),
                                       std::string("--security")}) {
        SCOPED_TRACE(security);
        const auto r = Convert("--pdfa " + security + " " + test::Quote(Png()));
        // Exit code 2, with the message below, marks the usage error.
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("--pdfa and --security exclude each other"), std::string::npos) << r.output;
        // out_ stays empty, so the refusal comes before any file is written.
        EXPECT_TRUE(fs::is_empty(out_));
    }
}

// Two runs on the same input and settings give the same bytes when SOURCE_DATE_EPOCH is set, in every mode,
// and every date written is that time; without it, each file gets an identifier of its own, as before.
TEST_F(PdfaTest, SourceDateEpochMakesRunsByteIdentical) {
    // 1700000000 seconds after 1970-01-01T00:00:00Z is 2023-11-14T22:13:20Z, the date checked
    // below: 19675 days plus 80000 seconds, and 80000 s is 22:13:20.
    const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
    struct Case {
        const char* name;
        std::string arguments;
        std::vector<fs::path> pictures;
    };
    const Case cases[] = {
        {"single PDF/A", "--pdfa --keep-original", {Png(), LzwTiff(), LzwStrips(), Alpha()}},
        {"single, coded again, with bookmarks", "--bookmarks --compress", {Png(), LzwTiff(), Gray()}},
        {"one file per picture", "--mode image --keep-original", {Png(), LzwTiff(), CmykJpeg()}},
        {"one file per picture, PDF/A", "--mode image --pdfa", {Png(), Gray()}},
        {"Auto Settings, PDF/A", "--auto --pdfa", {Png(), LzwTiff(), Alpha()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<fs::path>> runs;
        for (int run = 0; run < 2; ++run) {
            const fs::path out = dir_ / ("run-" + std::to_string(&c - cases) + "-" + std::to_string(run));
            fs::create_directories(out);
            // Another zone and more workers in the second run change nothing.
            const std::string environment = epoch + (run ? " TZ=XYZ+05" : "");
            const auto r =
                Convert(c.arguments + " --jobs " + (run ? "3" : "1") + Pictures(c.pictures), out, environment);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            runs.push_back(Written(out));
        }
        // Stops the comparison from passing on two empty folders.
        ASSERT_FALSE(runs[0].empty());
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (std::size_t i = 0; i < runs[0].size(); ++i) {
            const std::string first = test::ReadFile(runs[0][i]);
            // EXPECT_TRUE on the comparison, so a mismatch reports only the file name and not both
            // files' bytes.
            EXPECT_TRUE(first == test::ReadFile(runs[1][i])) << runs[0][i].filename() << " differs";
            const auto check = test::Run("qpdf --check " + test::Quote(runs[0][i]));
            EXPECT_EQ(check.exitCode, 0) << check.output;
            auto info = test::PdfInfo(runs[0][i]);
            EXPECT_EQ(info["CreationDate"], "2023-11-14T22:13:20Z");
            EXPECT_EQ(info["ModDate"], "2023-11-14T22:13:20Z");
            const std::string qdf = test::QdfText(runs[0][i]);
            // QdfText decodes the streams, so the XMP packet can be searched as plain text.
            EXPECT_NE(qdf.find("<xmp:CreateDate>2023-11-14T22:13:20Z</xmp:CreateDate>"), std::string::npos);
            // Only the cases run with --pdfa have to meet the archival clauses.
            if (c.arguments.find("--pdfa") != std::string::npos) test::ExpectArchival(runs[0][i], "B");
        }
    }

    // Without the variable: identifiers differ from run to run.
    std::vector<std::string> ids;
    for (int run = 0; run < 2; ++run) {
        const fs::path out = dir_ / ("plain-" + std::to_string(run));
        fs::create_directories(out);
        // The variable is passed with no value, and the two runs' first identifiers are then
        // expected to differ.
        ASSERT_EQ(Convert("--pdfa --name a " + test::Quote(Png()), out, "SOURCE_DATE_EPOCH=").exitCode, 0);
        std::smatch m;
        const std::string qdf = test::QdfText(out / "a.pdf");
        // The capture keeps only the first of the two /ID strings.
        ASSERT_TRUE(std::regex_search(qdf, m, std::regex(R"(/ID \[ ?<([0-9a-fA-F]{32})>)")));
        ids.push_back(m[1].str());
    }
    EXPECT_NE(ids[0], ids[1]);
}

} // namespace
} // namespace pictavo
