// Searchable pages: pictavo-convert --ocr on pages drawn with known text, judged by poppler's and MuPDF's
// text extraction and rendering, and by qpdf.
#include "convert_fixture.h"
#include "pdfa_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <sstream>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// A monospaced font gives every letter a cell of the same width, which is what lets DrawPage split
// a line into words by the gaps in its ink.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr int kDpi = 300;
// 72 points to the inch at 300 dpi is 0.24 points per pixel; a 1800 pixel wide page is 432 points
// wide.
constexpr double kPointsPerPixel = 72.0 / kDpi;

// Three paragraphs, already broken into lines.
const std::vector<std::string> kLines = {
    "The quick brown fox jumps over the lazy dog near the river.",
    "Every morning the baker opens his small shop at six and sells",
    "fresh bread, warm rolls and apple cakes to the people of town.",
    "",
    "Scanned letters and old invoices become documents that anyone",
    "can search, select and copy, while the picture of each page",
    "stays exactly as it was printed on the paper many years ago.",
    "",
    "Children walked home from school under a clear autumn sky, and",
    "their voices carried across the quiet square until evening.",
};

// Drawn boxes are in pixels of the picture, found boxes in points of the PDF page; both measure y
// downwards from the top.
struct Box {
    double left = 0, top = 0, right = 0, bottom = 0; // y down from the top
};

struct Word {
    std::string text;
    Box box;
};

// Only letters and digits are kept, lower-cased, so "river." and "River" both compare as "river"
// and punctuation never spoils a match.
std::string Normal(const std::string& word) {
    std::string text;
    for (char c : word)
        if (std::isalnum(static_cast<unsigned char>(c))) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A page of `lines` in a monospaced font at 300 dpi, and where each word's ink lies on it, in pixels: its
// columns, and the rows of its whole line.
struct TextPage {
    fs::path file;
    int width = 0, height = 0;
    std::vector<Word> words;
};

// The picture is drawn twice: first as a grey PGM the boxes are measured from, then converted to
// `file` with `extra` applied, so the boxes always describe the ink before `extra` (a rotation,
// say) moved it.
TextPage DrawPage(const fs::path& file, const std::vector<std::string>& lines, const std::string& extra = "") {
    constexpr int kMargin = 120, kBaseline0 = 160, kLineStep = 70, kPointSize = 10;
    // The height grows by one line step per line: ten lines give 160 + 10 * 70 + 120 = 980 pixels.
    TextPage page{file, 1800, kBaseline0 + static_cast<int>(lines.size()) * kLineStep + kMargin, {}};
    std::string command = std::string(test::kConvert) + " -size " + std::to_string(page.width) + "x" +
                          std::to_string(page.height) + " xc:white -units PixelsPerInch -density 300 -font " +
                          kFont + " -pointsize " + std::to_string(kPointSize) + " -fill black";
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty())
            command += " -annotate +" + std::to_string(kMargin) + "+" +
                       std::to_string(kBaseline0 + static_cast<int>(i) * kLineStep) + " " + test::Quote(lines[i]);
    const fs::path pgm = file.string() + ".pgm";
    auto r = test::Run(command + " -type Grayscale -depth 8 " + test::Quote(pgm));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The density is set again so the written picture carries 300 dpi, which
    // --page-size-from-resolution reads.
    r = test::Run(std::string(test::kConvert) + " " + test::Quote(pgm) + " -units PixelsPerInch -density 300 " +
                  extra + " " + test::Quote(file));
    EXPECT_EQ(r.exitCode, 0) << r.output;

    const test::Pixels ink = test::ParsePnm(test::ReadFile(pgm));
    EXPECT_EQ(ink.width, page.width);
    // A picture of another width cannot be scanned with page.width as its row length, so no words
    // are measured.
    if (ink.width != page.width) return page;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const int baseline = kBaseline0 + static_cast<int>(i) * kLineStep;
        const int bandTop = baseline - 45, bandBottom = baseline + 20;
        // Top and bottom start inverted so the first dark pixel sets both; every word on a line
        // shares these rows.
        int top = bandBottom, bottom = bandTop;
        std::vector<bool> column(static_cast<std::size_t>(page.width), false);
        for (int y = bandTop; y < bandBottom; ++y)
            for (int x = 0; x < page.width; ++x)
                if (ink.At(x, y, 0) < 128) {
                    column[static_cast<std::size_t>(x)] = true;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
        // Letters of a word stand closer than a space is wide, even narrow ones in their wide cells.
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < page.width; ++x) {
            if (!column[static_cast<std::size_t>(x)]) continue;
            // A dark column fewer than 23 columns past the end of the current run joins it: a run
            // ending at column 200 takes a column at 215, while one at 230 starts a new word.
            if (!runs.empty() && x - runs.back().second < 23) runs.back().second = x + 1;
            else runs.push_back({x, x + 1});
        }
        // The line's words are split on white space, in the same left to right order as the runs,
        // so the two lists pair up by index.
        std::istringstream in(lines[i]);
        std::vector<std::string> texts;
        for (std::string word; in >> word;) texts.push_back(word);
        EXPECT_EQ(runs.size(), texts.size()) << "line " << i;
        // When the counts differ the failure is reported and only as many pairs as both lists have
        // are kept.
        for (std::size_t w = 0; w < std::min(runs.size(), texts.size()); ++w)
            page.words.push_back({texts[w], {double(runs[w].first), double(top), double(runs[w].second), double(bottom)}});
    }
    return page;
}

// The words pdftotext finds, with their boxes in points.
std::vector<Word> FoundWords(const fs::path& pdf, int page = 1, const std::string& password = "") {
    std::vector<Word> words;
    for (const test::PdfWord& w : test::PdfTextWords(pdf, page, password))
        words.push_back({w.text, {w.xMin, w.yMin, w.xMax, w.yMax}});
    EXPECT_FALSE(words.empty()) << pdf << " page " << page;
    return words;
}

// The pairs (expected, found) of the longest run of expected words found in the same order.
std::vector<std::pair<std::size_t, std::size_t>> InOrder(const std::vector<Word>& expected,
                                                         const std::vector<Word>& found) {
    // length[i][j] is the length of the longest common subsequence of expected[i..] and
    // found[j..], compared by Normal, so duplicated or missing words do not shift the pairing.
    const std::size_t n = expected.size(), m = found.size();
    std::vector<std::vector<int>> length(n + 1, std::vector<int>(m + 1, 0));
    // Filled from the ends backwards; row n and column m stay zero and stop the recursion.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            length[i][j] = Normal(expected[i].text) == Normal(found[j].text)
                               ? length[i + 1][j + 1] + 1
                               : std::max(length[i + 1][j], length[i][j + 1]);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Walking forward, equal words pair up; otherwise the side whose skip keeps the longer
    // remaining subsequence advances.
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (Normal(expected[i].text) == Normal(found[j].text)) pairs.push_back({i++, j++});
        else if (length[i + 1][j] >= length[i][j + 1]) ++i;
        else ++j;
    }
    return pairs;
}

// At least 98% of the words found, in reading order, each (when `where` maps the drawn box onto the page)
// within 3 points of where it was drawn.
void ExpectSearchable(const TextPage& page, const std::vector<Word>& found,
                      const std::function<Box(const Box&)>& where = {}) {
    const auto pairs = InOrder(page.words, found);
    // The bound rounds 98% up: 50 words need 49, but 17 words give 16.66 and need all 17, as does
    // any page of fewer than 50 words.
    EXPECT_GE(pairs.size(), page.words.size() * 98 / 100 + (page.words.size() * 98 % 100 ? 1 : 0))
        << pairs.size() << " of " << page.words.size() << " words found in order";
    // Without `where` only the count of words found in order is checked, not their places.
    if (!where) return;
    for (auto [e, f] : pairs) {
        const Box want = where(page.words[e].box), got = found[f].box;
        // The worst of the four edge offsets decides, so a box shifted on one edge only still
        // fails.
        const double off = std::max({std::abs(want.left - got.left), std::abs(want.top - got.top),
                                     std::abs(want.right - got.right), std::abs(want.bottom - got.bottom)});
        EXPECT_LE(off, 3.0) << page.words[e].text << ": drawn " << want.left << "," << want.top << " - " << want.right
                            << "," << want.bottom << ", found " << got.left << "," << got.top << " - " << got.right
                            << "," << got.bottom;
    }
}

Box Upright(const Box& b) {
    // No turn, only scaling: a word starting at pixel 120 starts at 28.8 points.
    return {b.left * kPointsPerPixel, b.top * kPointsPerPixel, b.right * kPointsPerPixel, b.bottom * kPointsPerPixel};
}

// qpdf checks the structure and MuPDF draws every page at 20 dpi into /dev/null; any complaint it
// prints fails the file, even with a zero exit code.
void ExpectSound(const fs::path& pdf, const std::string& password = "") {
    const auto check = test::Run("qpdf --check" + (password.empty() ? "" : " --password=" + password) + " " +
                                 test::Quote(pdf));
    EXPECT_EQ(check.exitCode, 0) << pdf << "\n" << check.output;
    const auto draw = test::Run("mutool draw -q -r 20" + (password.empty() ? "" : " -p " + password) +
                                " -o /dev/null " + test::Quote(pdf));
    EXPECT_EQ(draw.exitCode, 0) << draw.output;
    EXPECT_EQ(test::MuPdfComplaints(draw.output), "") << pdf;
}

using OcrTest = test::ConvertFixture;

// The same picture is converted a second time without --ocr into its own folder, as the rendering
// the text layer must leave untouched.
TEST_F(OcrTest, WordsLieOverTheirPicturesAndTheRenderingIsUnchanged) {
    const TextPage page = DrawPage(in_ / "letter.png", kLines);
    const fs::path plain = dir_ / "plain";
    fs::create_directories(plain);
    // The report must say the picture was coded again and got a text layer.
    auto r = Convert("--page-size-from-resolution --report --ocr " + test::Quote(page.file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("letter.png page 1: re-encoded (keeping not asked for), text layer of "),
              std::string::npos)
        << r.output;
    ASSERT_EQ(Convert("--page-size-from-resolution " + test::Quote(page.file), plain).exitCode, 0);

    const fs::path pdf = out_ / "letter_letter.pdf";
    ExpectSound(pdf);
    ExpectSearchable(page, FoundWords(pdf), Upright);
    // MuPDF reads the layer too.
    const auto text = test::Run("mutool draw -q -F txt -o - " + test::Quote(pdf));
    EXPECT_NE(text.output.find("quick brown fox"), std::string::npos) << text.output;
    // Invisible: the page looks exactly as it does without the layer.
    const int w = static_cast<int>(page.width * kPointsPerPixel), h = static_cast<int>(page.height * kPointsPerPixel);
    // A difference of zero means the text layer adds no visible ink at all.
    EXPECT_EQ(test::MaxDifference(test::RenderMuPdf(pdf, w, h), test::RenderMuPdf(plain / "letter_letter.pdf", w, h)), 0);
}

TEST_F(OcrTest, TurnedPagesAndKeptOrientedPicturesCarryTheWordsWithThem) {
    const TextPage page = DrawPage(in_ / "note.png", {kLines[0], kLines[1], kLines[2]});
    // The same page stored on its side with an orientation tag that turns it upright, kept as it is.
    const fs::path sideways = in_ / "sideways.tif";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " " + test::Quote(page.file) +
                        " -rotate -90 -orient RightTop -compress LZW " + test::Quote(sideways))
                  .exitCode,
              0);
    // "eng" names the language outright; the other conversion below leaves it to the default.
    auto r = Convert("--page-size-from-resolution --rotate 90 --ocr eng " + test::Quote(page.file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = Convert("--page-size-from-resolution --keep-original --report --ocr " + test::Quote(sideways));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("sideways.tif page 1: kept, text layer of "), std::string::npos) << r.output;

    // A quarter turn clockwise: the picture's left edge becomes the page's top.
    const double height = page.height * kPointsPerPixel;
    ExpectSearchable(page, FoundWords(out_ / "note_note.pdf"), [&](const Box& b) {
        const Box p = Upright(b);
        // A quarter turn clockwise moves a point (x, y) to (height - y, x); a box's bottom edge
        // thus becomes its new left edge.
        return Box{height - p.bottom, p.left, height - p.top, p.right};
    });
    // The kept picture, once its tag has turned it upright, lays its words where they were first
    // drawn.
    ExpectSearchable(page, FoundWords(out_ / "sideways_sideways.pdf"), Upright);
    ExpectSound(out_ / "note_note.pdf");
    ExpectSound(out_ / "sideways_sideways.pdf");
}

TEST_F(OcrTest, ASkewedScanIsReadAfterDeskew) {
    // The 2 degree turn comes after measuring, so the drawn boxes no longer match the page; only
    // the words and their order are checked.
    const TextPage page = DrawPage(in_ / "skewed.png", kLines, "-background white -rotate 2");
    const auto r = Convert("--deskew --ocr " + test::Quote(page.file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectSound(out_ / "skewed_skewed.pdf");
    ExpectSearchable(page, FoundWords(out_ / "skewed_skewed.pdf"));
}

TEST_F(OcrTest, AutoSettingsPagesGetTheirTextLayer) {
    const TextPage page = DrawPage(in_ / "memo.png", {kLines[4], kLines[5], kLines[6]});
    const auto r = Convert("--auto --ocr " + test::Quote(page.file));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path pdf = out_ / "memo_memo.pdf";
    ExpectSound(pdf);
    // Auto Settings pages measure a pixel as 3/4 point.
    ExpectSearchable(page, FoundWords(pdf), [](const Box& b) {
        return Box{b.left * 0.75, b.top * 0.75, b.right * 0.75, b.bottom * 0.75};
    });
}

TEST_F(OcrTest, EveryOutputModeWithBookmarksAndEncryption) {
    const TextPage first = DrawPage(in_ / "one.png", {kLines[0], kLines[1]});
    const TextPage second = DrawPage(in_ / "two.png", {kLines[8], kLines[9]});
    const fs::path both = in_ / "both.tif";
    // Both pages go into one two-page TIFF, so each mode has to split or keep them.
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " " + test::Quote(first.file) + " " + test::Quote(second.file) +
                        " -compress Group4 " + test::Quote(both))
                  .exitCode,
              0);
    // The password file ends with a newline; the password is the word before it.
    test::WriteFile(dir_ / "open.txt", "sesame\n");
    const std::string secure = " --page-size-from-resolution --security --user-password-file " + test::Quote(dir_ / "open.txt") + " --bookmarks ";
    for (const std::string mode : {"single", "image", "page"}) {
        SCOPED_TRACE(mode);
        const fs::path out = dir_ / mode;
        fs::create_directories(out);
        const auto r = Convert("--mode " + mode + secure + "--ocr " + test::Quote(both), out);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Single mode names the file from the input twice, image mode from the picture, page mode
        // one file per page numbered from 1.
        const fs::path a = mode == "page" ? out / "both_1.pdf" : out / (mode == "single" ? "both_both.pdf" : "both.pdf");
        const fs::path b = mode == "page" ? out / "both_2.pdf" : a;
        // In page mode the second page is the first and only page of its own file.
        const int pageOfB = mode == "page" ? 1 : 2;
        ExpectSound(a, "sesame");
        ExpectSound(b, "sesame");
        ExpectSearchable(first, FoundWords(a, 1, "sesame"), Upright);
        ExpectSearchable(second, FoundWords(b, pageOfB, "sesame"), Upright);
        // One-page files in page mode are not checked for an outline.
        if (mode != "page") {
            const auto outline = test::Run("mutool show -p sesame " + test::Quote(a) + " outline");
            EXPECT_NE(outline.output.find("both"), std::string::npos) << outline.output;
        }
    }
}

TEST_F(OcrTest, LanguagesThatAreNotInstalledStopTheRunBeforeAnyWork) {
    const fs::path picture = in_ / "blank.png";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 40x30 xc:white " + test::Quote(picture)).exitCode, 0);
    auto r = Convert("--ocr eng+zzz " + test::Quote(picture));
    // Exit code 2 marks wrong usage; the missing output file below proves no page was converted.
    EXPECT_EQ(r.exitCode, 2) << r.output; // wrong usage, found before any work
    EXPECT_NE(r.output.find("pictavo-convert: --ocr: the OCR language \"zzz\" is not installed (installed: eng"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(out_ / "blank_blank.pdf"));
    // Only names reach the recogniser's data folder.
    r = Convert("--ocr=../eng " + test::Quote(picture));
    EXPECT_EQ(r.exitCode, 2) << r.output;
    // A picture without text gets an empty layer, not an error.
    r = Convert("--report --ocr " + test::Quote(picture));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("blank.png page 1: re-encoded (keeping not asked for), text layer of 0 words"), std::string::npos) << r.output;
    ExpectSound(out_ / "blank_blank.pdf");
}

// An option after --ocr is an option, never its languages, though "--deskew" is made of letters and dashes.
TEST_F(OcrTest, TheNextOptionIsNeverTheLanguages) {
    const fs::path picture = in_ / "blank.png";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 40x30 xc:white " + test::Quote(picture)).exitCode, 0);
    test::WriteFile(dir_ / "pw.txt", "sesame\n");
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    struct Case {
        std::string arguments;
        fs::path written;
    };
    // Each case's output file proves the option after --ocr was obeyed: its mode, its name or its
    // folder.
    const Case cases[] = {
        {"--report --ocr --mode image", out_ / "blank.pdf"},
        {"--report --ocr --deskew --name deskewed", out_ / "deskewed.pdf"},
        {"--report --ocr --security --user-password-file " + test::Quote(dir_ / "pw.txt") + " --name locked",
         out_ / "locked.pdf"},
        {"--report --ocr -o " + test::Quote(other), other / "blank_blank.pdf"},
    };
    for (const Case& c : cases) {
        const auto r = Convert(c.arguments + " " + test::Quote(picture));
        ASSERT_EQ(r.exitCode, 0) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find("text layer of 0 words"), std::string::npos) << c.arguments << "\n" << r.output;
        EXPECT_TRUE(fs::exists(c.written)) << c.arguments << "\n" << r.output;
    }
    // Without the password qpdf cannot open locked.pdf, which shows --security was taken as an
    // option.
    EXPECT_NE(test::Run("qpdf --check " + test::Quote(out_ / "locked.pdf")).exitCode, 0) << "a password is needed";
}


// A text layer makes an archival file PDF/A-2u: its font embedded and every glyph mapped to Unicode. With
// SOURCE_DATE_EPOCH two runs give the same bytes, recognition included.
TEST_F(OcrTest, ArchivalFilesWithATextLayerArePdfA2uAndReproducible) {
    const TextPage page = DrawPage(in_ / "note.png", {kLines[0], kLines[1]});
    // Both pages mode and Auto Settings mode are checked the same way.
    for (const std::string mode : {"", "--auto "}) {
        SCOPED_TRACE(mode.empty() ? "pages" : "Auto Settings");
        std::vector<std::string> bytes;
        for (int run = 0; run < 2; ++run) {
            // mode.size() keeps each mode's folders apart: 0 for pages, 7 for "--auto ", giving
            // out-0-0, out-0-1, out-7-0 and out-7-1.
            const fs::path out = dir_ / ("out-" + std::to_string(mode.size()) + "-" + std::to_string(run));
            fs::create_directories(out);
            // SOURCE_DATE_EPOCH fixes the dates written, so identical runs can give identical
            // bytes.
            const auto r = Convert(mode + "--pdfa --ocr --name note " + test::Quote(page.file), out,
                                   "SOURCE_DATE_EPOCH=1700000000");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            // The file is checked as archival at conformance level U.
            test::ExpectArchival(out / "note.pdf", "U");
            EXPECT_FALSE(FoundWords(out / "note.pdf").empty());
            bytes.push_back(test::ReadFile(out / "note.pdf"));
        }
        // Comparing the whole files also covers the text layer, so recognition has to give the
        // same result on both runs.
        EXPECT_TRUE(bytes[0] == bytes[1]);
    }
}

} // namespace
} // namespace pictavo
