// The invisible text layer judged by the real clients: poppler and MuPDF must find each word where its box is
// on the page and copy its characters, the page must draw exactly as it did without the layer, and FreeType
// (through fontconfig, MuPDF and poppler) must take the font without complaint.
#include "pdf/lectern.h"

#include "pdf/text_encoding.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <sstream>

namespace pictavo {
namespace {

using Matrix = std::array<double, 6>;

// A 24-bit BMP whose every sample has a colour of its own, so that a rendering tells where each one went.
struct Colour {
    // Channel values from 0 to 255, as written into the BMP.
    int r, g, b;
};
// Red and blue follow the column and green the row from the top, so each of the twelve samples
// differs; column 3, row 2 gives 190, 190, 110, all within a byte.
Colour SampleColour(int column, int rowFromTop) { return {40 + 50 * column, 30 + 80 * rowFromTop, 200 - 30 * column}; }
// The picture is 4 samples wide and 3 high.
constexpr int kPictureWidth = 4, kPictureHeight = 3;

std::string PictureBmp() {
    // BMP rows are padded to four bytes: (4 × 3 + 3) / 4 × 4 = 12, so these rows need no padding.
    const int rowBytes = (kPictureWidth * 3 + 3) / 4 * 4;
    std::string bmp = "BM";
    // Appends v as `bytes` little-endian bytes, the order BMP headers use.
    auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>(v >> (8 * i));
    };
    // File size: the 14-byte file header and the 40-byte info header give 54, plus 12 × 3 bytes of
    // samples, 90 in all.
    le(54 + rowBytes * kPictureHeight, 4);
    // Two reserved 16-bit fields, then the offset where the samples start.
    le(0, 4);
    le(54, 4);
    // Info header: its own size, then width and height; a positive height means the rows are
    // stored bottom-up.
    le(40, 4);
    le(kPictureWidth, 4);
    le(kPictureHeight, 4);
    // One plane, 24 bits a sample, no compression, then the size of the sample data.
    le(1, 2);
    le(24, 2);
    le(0, 4);
    le(rowBytes * kPictureHeight, 4);
    // Horizontal and vertical resolution in pixels per metre, then no palette colours and no
    // important colours.
    le(2835, 4);
    le(2835, 4);
    le(0, 4);
    le(0, 4);
    // The loop starts at the last row because the file is bottom-up, so SampleColour still gets
    // the row counted from the top.
    for (int row = kPictureHeight - 1; row >= 0; --row) { // bottom-up
        std::string line;
        for (int column = 0; column < kPictureWidth; ++column) {
            const Colour c = SampleColour(column, row);
            // A BMP sample is stored blue, green, red.
            line += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
        }
        line.resize(static_cast<std::size_t>(rowBytes), '\0');
        bmp += line;
    }
    return bmp;
}

// Inverts an affine matrix {a, b, c, d, e, f} that maps (x, y) to (a x + c y + e, b x + d y + f).
// The 2 × 2 part is inverted through its determinant, which must be non-zero, and the translation
// is mapped back through it. For example, {2, 0, 0, 4, 10, 20} gives {0.5, 0, 0, 0.25, -5, -5}.
Matrix Inverse(const Matrix& m) {
    const double det = m[0] * m[3] - m[1] * m[2];
    Matrix r{m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, 0, 0};
    r[4] = -(m[4] * r[0] + m[5] * r[2]);
    r[5] = -(m[4] * r[1] + m[5] * r[3]);
    return r;
}

// Maps a point by the same convention, as a row vector times the matrix.
std::pair<double, double> Apply(const Matrix& m, double x, double y) {
    return {x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]};
}

// A word's upright box on the page, in points from the lower-left corner.
struct PageWord {
    // The word's text, then its box: lower-left corner, width and height, in points.
    const char* text;
    double left, bottom, width, height;
};

// Two lines of three words, gaps between them.
constexpr PageWord kPageWords[] = {
    {"Quick", 200, 420, 60, 20}, {"brown", 270, 420, 65, 20}, {"fox", 345, 420, 35, 20},
    {"jumps", 200, 380, 55, 16}, {"over", 265, 380, 35, 16},  {"it", 310, 380, 12, 16},
};

// The words as the recogniser would hand them over for a picture drawn with `image`.
std::vector<TTextWord> WordsOver(const Matrix& image, const PageWord* words, std::size_t count) {
    // box takes the unit square to the word's box on the page; following it with the image's
    // inverse takes that square into the picture's own unit space. With an image of {612, 0, 0,
    // 792, 0, 0}, "Quick" becomes {60/612, 0, 0, 20/792, 200/612, 420/792}.
    std::vector<TTextWord> out;
    for (std::size_t i = 0; i < count; ++i) {
        const PageWord& w = words[i];
        const Matrix box{w.width, 0, 0, w.height, w.left, w.bottom};
        out.push_back({w.text, ConcatMatrices(box, Inverse(image))});
    }
    return out;
}

struct FoundWord {
    std::string text;
    double left, bottom, right, top; // points from the lower-left corner
};

// What pdftotext -bbox finds on a page.
std::vector<FoundWord> PopplerWords(const std::filesystem::path& pdf, int page, double pageHeight,
                                    const std::string& password = "") {
    // -f and -l are both set to the page, so only that page is read; "-" sends the result to
    // standard output.
    const std::string number = std::to_string(page);
    std::string command = "pdftotext -q -bbox -f " + number + " -l " + number + " ";
    if (!password.empty()) command += "-upw " + password + " ";
    const auto r = test::Run(command + test::Quote(pdf) + " -");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Captures xMin, yMin, xMax, yMax and the word's text; the regex is static, so it is compiled
    // once.
    static const std::regex word(R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    std::vector<FoundWord> found;
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), word); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        // pdftotext measures y down from the top, so pageHeight minus yMax gives the bottom and
        // pageHeight minus yMin gives the top.
        found.push_back({m[5], std::stod(m[1]), pageHeight - std::stod(m[4]), std::stod(m[3]),
                         pageHeight - std::stod(m[2])});
    }
    return found;
}

// Plain text of one page as a client extracts it, lines trimmed and blank lines dropped.
std::string Lines(const std::string& text) {
    // The extra newline flushes a last line that has none, and a form feed, which ends a page,
    // also ends a line. For "a  \n\n\fb" the result is "a\nb\n".
    std::string out, line;
    for (char c : text + "\n") {
        if (c != '\n' && c != '\f') {
            line += c;
            continue;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out += line + "\n";
        line.clear();
    }
    return out;
}

std::string PopplerText(const std::filesystem::path& pdf, int page, const std::string& password = "") {
    const std::string number = std::to_string(page);
    // Without -bbox, pdftotext gives plain text; a password, if given, is passed as the user
    // password.
    std::string command = "pdftotext -f " + number + " -l " + number + " ";
    if (!password.empty()) command += "-upw " + password + " ";
    const auto r = test::Run(command + test::Quote(pdf) + " -");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Lines(r.output);
}

// What `mutool draw` writes in `format` for one page.
std::string MuPdfOutput(const std::filesystem::path& pdf, int page, const char* format,
                        const std::string& password = "") {
    // mutool writes to a path, so the output goes to a file in a temporary directory and is read
    // back; any complaint MuPDF prints fails the test.
    test::TempDir dir;
    std::string command = std::string("mutool draw -q -F ") + format + " -o " + test::Quote(dir / "out") + " ";
    if (!password.empty()) command += "-p " + password + " ";
    const auto r = test::Run(command + test::Quote(pdf) + " " + std::to_string(page));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(test::MuPdfComplaints(r.output), "");
    return test::ReadFile(dir / "out");
}

std::string MuPdfText(const std::filesystem::path& pdf, int page, const std::string& password = "") {
    return Lines(MuPdfOutput(pdf, page, "text", password));
}

// qpdf finds the structure sound; poppler and MuPDF read every page without a word on standard error.
void ExpectCleanFile(const std::filesystem::path& pdf, const std::string& password = "") {
    // Each tool takes the password in its own form, and an empty password passes no flag.
    const std::string qpdfPassword = password.empty() ? "" : "--password=" + password + " ";
    const auto check = test::Run("qpdf --check " + qpdfPassword + test::Quote(pdf));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Besides the exit code, any warning in qpdf's report fails the check.
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    const std::string popplerPassword = password.empty() ? "" : "-upw " + password + " ";
    // The text goes to /dev/null, so the captured output holds only pdftotext's messages, and it
    // must be empty.
    const auto poppler = test::Run("pdftotext " + popplerPassword + test::Quote(pdf) + " /dev/null");
    EXPECT_EQ(poppler.exitCode, 0) << poppler.output;
    EXPECT_EQ(poppler.output, "");
    const std::string mupdfPassword = password.empty() ? "" : "-p " + password + " ";
    // No page number is given, so MuPDF goes through every page.
    const auto mupdf = test::Run("mutool draw -q " + mupdfPassword + "-F stext -o /dev/null " + test::Quote(pdf));
    EXPECT_EQ(mupdf.exitCode, 0) << mupdf.output;
    EXPECT_EQ(test::MuPdfComplaints(mupdf.output), "");
}

// A label for traces, and the calls that draw the current picture.
struct Placement {
    const char* name;
    std::function<void(TLectern&)> draw;
};

// Eight placements, each run by the two tests that follow; several call MirrorImage before
// drawing.
const Placement kPlacements[] = {
    {"fit upright, centred", [](TLectern& p) { p.FitImage(36, 756, 540, 720, 1, 1, 0); }},
    {"fit turned 90, right and bottom", [](TLectern& p) { p.FitImage(36, 756, 540, 720, 2, 2, 1); }},
    {"fit turned -90, left and top", [](TLectern& p) { p.FitImage(36, 756, 540, 720, 0, 0, 2); }},
    {"fit turned 180", [](TLectern& p) { p.FitImage(36, 756, 540, 720, 1, 1, 3); }},
    {"fit mirrored", [](TLectern& p) { p.MirrorImage(1); p.FitImage(36, 756, 540, 720, 1, 1, 0); }},
    {"fit mirrored and turned 90", [](TLectern& p) { p.MirrorImage(1); p.FitImage(36, 756, 540, 720, 1, 1, 1); }},
    {"drawn at 30 degrees", [](TLectern& p) { p.DrawRotatedImage(330, 150, 400, 300, 30); }},
    {"drawn at -90 degrees, mirrored", [](TLectern& p) { p.MirrorImage(1); p.DrawRotatedImage(100, 700, 500, 400, -90); }},
};

// The matrix is empty before the picture is drawn and set after; the test then checks it against
// where a renderer puts each sample.
TEST(TextLayer, LastImageMatrixIsWherePicturesSamplesLand) {
    for (const Placement& placement : kPlacements) {
        SCOPED_TRACE(placement.name);
        TLectern pdf;
        ASSERT_NE(pdf.AddImageFromBytes(PictureBmp(), 0), 0);
        EXPECT_FALSE(pdf.LastImageMatrix());
        placement.draw(pdf);
        const auto matrix = pdf.LastImageMatrix();
        ASSERT_TRUE(matrix);
        test::TempDir dir;
        ASSERT_EQ(pdf.SaveToFile(dir / "picture.pdf"), 1);
        ExpectCleanFile(dir / "picture.pdf");
        // One pixel a point: the centre of every sample, carried by the matrix, shows that sample's colour.
        const test::Pixels page = test::RenderMuPdf(dir / "picture.pdf", 612, 792);
        ASSERT_EQ(page.width, 612);
        for (int row = 0; row < kPictureHeight; ++row)
            for (int column = 0; column < kPictureWidth; ++column) {
                // The centre of a sample in the picture's unit space has x across and y up from
                // the bottom, so row 0 sits near the top: column 0, row 0 gives (0.125, 0.833).
                const auto [x, y] = Apply(*matrix, (column + 0.5) / kPictureWidth, 1 - (row + 0.5) / kPictureHeight);
                // Truncation picks the pixel, and 792 minus y turns page y into a raster row
                // counted from the top.
                const int px = static_cast<int>(x), py = static_cast<int>(792 - y);
                const Colour c = SampleColour(column, row);
                EXPECT_NEAR(page.At(px, py, 0), c.r, 8) << column << "," << row;
                EXPECT_NEAR(page.At(px, py, 1), c.g, 8) << column << "," << row;
                EXPECT_NEAR(page.At(px, py, 2), c.b, 8) << column << "," << row;
            }
    }
}

TEST(TextLayer, WordsCoverTheirBoxesForEveryPlacement) {
    for (const Placement& placement : kPlacements) {
        SCOPED_TRACE(placement.name);
        TLectern pdf;
        ASSERT_NE(pdf.AddImageFromBytes(PictureBmp(), 0), 0);
        placement.draw(pdf);
        // The same matrix is what WordsOver inverts and what AddInvisibleText maps the words back
        // with, so each word should land on its box in kPageWords.
        const Matrix image = *pdf.LastImageMatrix();
        test::TempDir dir;
        // The same document is saved before and after the text is added, giving a baseline that
        // the layered file must render identically to.
        ASSERT_EQ(pdf.SaveToFile(dir / "without.pdf"), 1);
        ExpectCleanFile(dir / "without.pdf");
        ASSERT_EQ(pdf.AddInvisibleText(WordsOver(image, kPageWords, std::size(kPageWords)), image), 1);
        const auto file = dir / "with.pdf";
        ASSERT_EQ(pdf.SaveToFile(file), 1);
        ExpectCleanFile(file);

        const auto found = PopplerWords(file, 1, 792);
        // Every word must be found, in the given order, within half a point of its box on all four
        // sides.
        ASSERT_EQ(found.size(), std::size(kPageWords));
        for (std::size_t i = 0; i < found.size(); ++i) {
            const PageWord& w = kPageWords[i];
            EXPECT_EQ(found[i].text, w.text);
            EXPECT_NEAR(found[i].left, w.left, 0.5) << w.text;
            EXPECT_NEAR(found[i].right, w.left + w.width, 0.5) << w.text;
            EXPECT_NEAR(found[i].bottom, w.bottom, 0.5) << w.text;
            EXPECT_NEAR(found[i].top, w.bottom + w.height, 0.5) << w.text;
        }
        // Both clients must also read the words back as two lines of text.
        EXPECT_EQ(PopplerText(file, 1), "Quick brown fox\njumps over it\n");
        EXPECT_EQ(MuPdfText(file, 1), "Quick brown fox\njumps over it\n");

        // Rendering is at half scale, 306 by 396 pixels; a maximum difference of 0 in both MuPDF
        // and poppler means the layer draws nothing visible.
        const test::Pixels before = test::RenderMuPdf(dir / "without.pdf", 306, 396);
        const test::Pixels after = test::RenderMuPdf(file, 306, 396);
        ASSERT_EQ(after.width, 306);
        EXPECT_EQ(test::MaxDifference(before, after), 0);
        EXPECT_EQ(test::MaxDifference(test::RenderPoppler(dir / "without.pdf", 306, 396),
                                      test::RenderPoppler(file, 306, 396)),
                  0);
    }
}

// MuPDF reports each character's quadrilateral, so words that turn with the picture can be measured too.
TEST(TextLayer, WordsTurnedWithThePictureKeepTheirCornersInMuPdf) {
    TLectern pdf;
    ASSERT_NE(pdf.AddImageFromBytes(PictureBmp(), 0), 0);
    // The picture is drawn at 30 degrees, so the words turn with it, and upright boxes on the page
    // cannot describe them.
    ASSERT_EQ(pdf.DrawRotatedImage(250, 200, 300, 200, 30), 1);
    const Matrix image = *pdf.LastImageMatrix();
    // Boxes upright in the picture: x 0..1 along the word, y 0..1 bottom to top.
    const std::vector<TTextWord> words = {{"tilted", {0.3, 0, 0, 0.1, 0.1, 0.6}}, {"line", {0.2, 0, 0, 0.1, 0.44, 0.6}}};
    ASSERT_EQ(pdf.AddInvisibleText(words, image), 1);
    test::TempDir dir;
    const auto file = dir / "tilted.pdf";
    ASSERT_EQ(pdf.SaveToFile(file), 1);
    ExpectCleanFile(file);

    const std::string stext = MuPdfOutput(file, 1, "stext");
    // quad: upper-left, upper-right, lower-left, lower-right, y downwards from the top.
    static const std::regex charQuad(R"re(<char quad="([-\d. ]+)"[^>]* c="([^"]*)"/>)re");
    // Eight numbers per character, in the order given above; the characters joined make the page's
    // text.
    std::vector<std::array<double, 8>> quads;
    std::string text;
    for (auto it = std::sregex_iterator(stext.begin(), stext.end(), charQuad); it != std::sregex_iterator();
         ++it) {
        std::array<double, 8> q{};
        std::istringstream numbers((*it)[1].str());
        for (double& v : q) numbers >> v;
        quads.push_back(q);
        text += (*it)[2].str();
    }
    EXPECT_EQ(text, "tilted line");
    // first and last index the quads of a word's first and last characters: "tilted" uses 0 to 5,
    // MuPDF's space takes 6, and "line" uses 7 to 10.
    std::size_t first = 0;
    for (const TTextWord& word : words) {
        const std::size_t last = first + Utf8CodePoints(word.text).size() - 1;
        ASSERT_LT(last, quads.size());
        // The word's unit square on the page, so its corners (0,0), (0,1), (1,0) and (1,1) are
        // lower-left, upper-left, lower-right and upper-right.
        const Matrix onPage = ConcatMatrices(word.matrix, image);
        // The left corners come from the first character's quad and the right corners from the
        // last's: lower-left is numbers 4 and 5, upper-left 0 and 1, lower-right 6 and 7, and
        // upper-right 2 and 3.
        const std::pair<std::pair<double, double>, std::array<double, 2>> corners[] = {
            {Apply(onPage, 0, 0), {quads[first][4], quads[first][5]}},
            {Apply(onPage, 0, 1), {quads[first][0], quads[first][1]}},
            {Apply(onPage, 1, 0), {quads[last][6], quads[last][7]}},
            {Apply(onPage, 1, 1), {quads[last][2], quads[last][3]}},
        };
        for (const auto& [expected, reported] : corners) {
            EXPECT_NEAR(reported[0], expected.first, 0.5) << word.text;
            // Reported y runs down from the top of a 792-point page, hence 792 minus the expected
            // y.
            EXPECT_NEAR(reported[1], 792 - expected.second, 0.5) << word.text;
        }
        first = last + 2; // and the space MuPDF puts between words
    }
}

TEST(TextLayer, FontProgramHasSoundTablesAndLoadsInFreeType) {
    const std::string font = InvisibleTrueType();
    // The font program must stay under 1000 bytes.
    EXPECT_LT(font.size(), 1000u);
    // Reads a big-endian 32-bit value; at() throws rather than reading past the end.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(font.at(at + i));
        return v;
    };
    // A TrueType table checksum: the table padded with zeros to a multiple of four bytes and
    // summed as big-endian words, wrapping modulo 2^32.
    auto sum = [&](std::size_t offset, std::size_t length) {
        std::string padded = font.substr(offset, length);
        padded.resize((length + 3) / 4 * 4, '\0');
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < padded.size(); i += 4)
            total += static_cast<std::uint32_t>(static_cast<unsigned char>(padded[i])) << 24 |
                     static_cast<unsigned char>(padded[i + 1]) << 16 | static_cast<unsigned char>(padded[i + 2]) << 8 |
                     static_cast<unsigned char>(padded[i + 3]);
        return total;
    };
    // A TrueType outline font begins with version 0x00010000.
    ASSERT_EQ(u32(0), 0x00010000u);
    // The table count is the big-endian 16-bit value at offset 4.
    const std::size_t tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
    std::vector<std::string> tags;
    for (std::size_t i = 0; i < tables; ++i) {
        // The directory starts after the 12-byte header, with 16 bytes per table: tag, checksum,
        // offset and length.
        const std::size_t entry = 12 + 16 * i;
        const std::string tag = font.substr(entry, 4);
        tags.push_back(tag);
        const std::uint32_t offset = u32(entry + 8), length = u32(entry + 12);
        // Each table must lie within the font and start on a four-byte boundary.
        ASSERT_LE(offset + length, font.size()) << tag;
        EXPECT_EQ(offset % 4, 0u) << tag;
        std::uint32_t expected = sum(offset, length);
        if (tag == "head") expected -= u32(offset + 8); // the adjustment is left out of head's own sum
        EXPECT_EQ(u32(entry + 4), expected) << tag;
    }
    // The required tables, in the byte order of their tags as the directory keeps them: 'O' sorts
    // before any lowercase letter.
    const std::vector<std::string> required = {"OS/2", "cmap", "glyf", "head", "hhea",
                                               "hmtx", "loca", "maxp", "name", "post"};
    EXPECT_EQ(tags, required);
    // With head's adjustment set, the whole font sums to this fixed value.
    EXPECT_EQ(sum(0, font.size()), 0xB1B0AFBAu);

    test::TempDir dir;
    test::WriteFile(dir / "layer.ttf", font);
    // fontconfig must read the file as a TrueType font of family PictavoTextLayer.
    const auto query = test::Run("fc-query " + test::Quote(dir / "layer.ttf"));
    ASSERT_EQ(query.exitCode, 0) << query.output;
    EXPECT_NE(query.output.find("family: \"PictavoTextLayer\""), std::string::npos) << query.output;
    EXPECT_NE(query.output.find("fontformat: \"TrueType\""), std::string::npos) << query.output;
    EXPECT_NE(query.output.find("spacing: 100"), std::string::npos) << query.output; // fixed pitch
}

TEST(TextLayer, AnyUnicodeTextIsCopiedAsWritten) {
    struct Case {
        const char* given;
        const char* copied;
    };
    // Each given word and what a client must copy back; invalid UTF-8 bytes come back as U+FFFD.
    const Case cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"\xF0\x9D\x90\x80\xF0\x9D\x90\x81z", "\xF0\x9D\x90\x80\xF0\x9D\x90\x81z"}, // U+1D400 U+1D401
        {"smile\xF0\x9F\x98\x80", "smile\xF0\x9F\x98\x80"},                      // U+1F600
        {"a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},                      // bad UTF-8
        {"\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5"},
    };
    TLectern pdf;
    // The image matrix covers the whole page, so the word matrices are fractions of 612 by 792
    // points.
    const Matrix page{612, 0, 0, 792, 0, 0};
    std::vector<TTextWord> words;
    std::string expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // One word a line, 40 points apart, from a bottom of 700 for the first to 460 for the
        // seventh; each word is 100 wide, 20 high and 72 from the left.
        const double bottom = 700 - 40.0 * static_cast<double>(i);
        words.push_back({cases[i].given, {100 / 612.0, 0, 0, 20 / 792.0, 72 / 612.0, bottom / 792}});
        expected += cases[i].copied + std::string("\n");
    }
    ASSERT_EQ(pdf.AddInvisibleText(words, page), 1);
    test::TempDir dir;
    const auto file = dir / "unicode.pdf";
    ASSERT_EQ(pdf.SaveToFile(file), 1);
    ExpectCleanFile(file);
    EXPECT_EQ(PopplerText(file, 1), expected);
    EXPECT_EQ(MuPdfText(file, 1), expected);
}

// Pages after the first bring new characters; the one font serves every page, and a second save covers
// what was added after the first. Each page holds one line: MuPDF drops a text object it bounds as empty.
TEST(TextLayer, OneFontForAllPagesAndEverySave) {
    // Later pages bring characters the first lacks, an n with tilde and an emoji, and the last
    // page reuses earlier words.
    const char* pages[] = {"alpha beta", "gamma \xC3\xB1u", "\xF0\x9F\x8E\x89 zeta", "alpha again"};
    TLectern pdf;
    const Matrix page{612, 0, 0, 792, 0, 0};
    test::TempDir dir;
    // Makes one word per space-separated piece, 12 points per code point with 12-point gaps, all
    // 24 high at y 600: in "alpha beta", alpha spans 72 to 132 and beta 144 to 192.
    auto wordsOf = [](std::string line) {
        std::vector<TTextWord> words;
        double left = 72;
        // at <= size lets the loop take the last word, which has no space after it; at then passes
        // the end.
        for (std::size_t at = 0; at <= line.size();) {
            std::size_t end = line.find(' ', at);
            if (end == std::string::npos) end = line.size();
            const std::string text = line.substr(at, end - at);
            const double width = 12.0 * static_cast<double>(Utf8CodePoints(text).size());
            words.push_back({text, {width / 612, 0, 0, 24 / 792.0, left / 612, 600 / 792.0}});
            left += width + 12;
            at = end + 1;
        }
        return words;
    };
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        if (i > 0) {
            // NewPage returns the new page's number, 2 to 4 here.
            ASSERT_EQ(pdf.NewPage(), static_cast<int>(i + 1));
        }
        ASSERT_EQ(pdf.AddInvisibleText(wordsOf(pages[i]), page), 1);
        // Saved after page 2, before pages 3 and 4 exist, so the final save must still carry the
        // characters added later.
        if (i == 1) {
            ASSERT_EQ(pdf.SaveToFile(dir / "first.pdf"), 1);
        }
    }
    const auto file = dir / "all.pdf";
    ASSERT_EQ(pdf.SaveToFile(file), 1);
    ExpectCleanFile(file);
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        EXPECT_EQ(PopplerText(file, static_cast<int>(i + 1)), pages[i] + std::string("\n"));
        EXPECT_EQ(MuPdfText(file, static_cast<int>(i + 1)), pages[i] + std::string("\n"));
    }
    ExpectCleanFile(dir / "first.pdf");
    EXPECT_EQ(PopplerText(dir / "first.pdf", 2), pages[1] + std::string("\n"));

    // pdffonts lists each font object once, however many pages use it.
    const auto fonts = test::Run("pdffonts " + test::Quote(file));
    ASSERT_EQ(fonts.exitCode, 0) << fonts.output;
    // Exactly one row for the font: CID TrueType, Identity-H, embedded, not a subset, with a
    // Unicode map, and generation 0.
    const std::regex row(R"(\n(PictavoTextLayer) +CID TrueType +Identity-H +yes +no +yes +\d+ +0)");
    EXPECT_EQ(std::distance(std::sregex_iterator(fonts.output.begin(), fonts.output.end(), row),
                            std::sregex_iterator()),
              1)
        << fonts.output;
    const std::string bytes = test::ReadFile(file);
    std::size_t programs = 0;
    // Counts every /FontFile2 key in the file's bytes; a count of one means one embedded font
    // program.
    for (std::size_t at = bytes.find("/FontFile2"); at != std::string::npos; at = bytes.find("/FontFile2", at + 1))
        ++programs;
    EXPECT_EQ(programs, 1u);
}

TEST(TextLayer, PageOfALoadedDocumentTakesWordsOthersStayAsTheyWere) {
    // Three plain pages are written by the fixture, then loaded back, and only page 2 is given
    // text.
    test::PdfFixture fixture("1.4");
    test::WriteSimplePages(fixture, 3);
    auto rows = fixture.Rows();
    rows.insert(rows.begin(), test::PdfFixture::Row{0, 0, 0, 0});
    fixture.StartXref(fixture.Table(rows, "/Size 9 /Root 1 0 R"));
    test::TempDir dir;
    const auto original = dir / "original.pdf";
    test::WriteFile(original, fixture.bytes);

    TLectern pdf;
    ASSERT_EQ(pdf.LoadFromFile(original, u""), 1);
    // Page numbers start at 1: 0 and 4 are refused for three pages, and 2 is taken.
    EXPECT_EQ(pdf.SelectPage(0), 0);
    EXPECT_EQ(pdf.SelectPage(4), 0);
    ASSERT_EQ(pdf.SelectPage(2), 1);
    // A page loaded from a file has no picture drawn on it, so it has no matrix.
    EXPECT_FALSE(pdf.LastImageMatrix());
    // The unit square is scaled to 100 points: "second" at {0.6, 0, 0, 0.12, 0.2, 0.5} spans x 20
    // to 80 and y 50 to 62, the values checked below.
    const Matrix page{100, 0, 0, 100, 0, 0};
    ASSERT_EQ(pdf.AddInvisibleText({{"second", {0.6, 0, 0, 0.12, 0.2, 0.5}}, {"page", {0.4, 0, 0, 0.12, 0.2, 0.3}}},
                                   page),
              1);
    const auto file = dir / "with.pdf";
    ASSERT_EQ(pdf.SaveToFile(file), 1);
    ExpectCleanFile(file);

    const auto found = PopplerWords(file, 2, 100);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].text, "second");
    EXPECT_NEAR(found[0].left, 20, 0.5);
    EXPECT_NEAR(found[0].right, 80, 0.5);
    EXPECT_NEAR(found[0].bottom, 50, 0.5);
    EXPECT_NEAR(found[0].top, 62, 0.5);
    EXPECT_EQ(MuPdfText(file, 2), "second\npage\n");
    // Pages 1 and 3 carry no text, and every page renders exactly as in the original.
    for (int n : {1, 3}) EXPECT_EQ(PopplerText(file, n), "") << n;
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(test::MaxDifference(test::RenderMuPdf(original, 100, 100, n), test::RenderMuPdf(file, 100, 100, n)),
                  0)
            << n;
}

TEST(TextLayer, EncryptedDocumentsGiveTheirWordsToTheUser) {
    for (const int strength : {1, 4}) { // RC4 128-bit, AES-256
        SCOPED_TRACE(strength);
        TLectern pdf;
        // Encryption is set before anything is added; both clients must then read the words with
        // the user password.
        ASSERT_EQ(pdf.Encrypt(u"owner", u"user", strength, pdf.EncodePermissions(1, 1, 0, 0, 0, 1, 0, 1)), 1);
        ASSERT_NE(pdf.AddImageFromBytes(PictureBmp(), 0), 0);
        ASSERT_EQ(pdf.FitImage(36, 756, 540, 720, 1, 1, 0), 1);
        const Matrix image = *pdf.LastImageMatrix();
        ASSERT_EQ(pdf.AddInvisibleText(WordsOver(image, kPageWords, std::size(kPageWords)), image), 1);
        test::TempDir dir;
        const auto file = dir / "locked.pdf";
        ASSERT_EQ(pdf.SaveToFile(file), 1);
        ExpectCleanFile(file, "user");
        EXPECT_EQ(PopplerText(file, 1, "user"), "Quick brown fox\njumps over it\n");
        EXPECT_EQ(MuPdfText(file, 1, "user"), "Quick brown fox\njumps over it\n");
    }
}

TEST(TextLayer, NothingToLayOrNothingToLayItOn) {
    TLectern pdf;
    TPDFPageTree* tree = pdf.SelectedDocument()->PageTree();
    // Records the target stream's data before any call, to show that calls which lay nothing add
    // nothing to it.
    const std::string before = tree->TargetStream()->Data();
    const Matrix page{612, 0, 0, 792, 0, 0};
    // No words, or a word with no text, succeed but write nothing.
    EXPECT_EQ(pdf.AddInvisibleText({}, page), 1);
    EXPECT_EQ(pdf.AddInvisibleText({{"", {1, 0, 0, 1, 0, 0}}}, page), 1);
    EXPECT_EQ(tree->TargetStream()->Data(), before);
    // A NaN in a word's matrix or an infinity in the image matrix makes the call fail with 0,
    // again without touching the stream.
    EXPECT_EQ(pdf.AddInvisibleText({{"x", {NAN, 0, 0, 1, 0, 0}}}, page), 0);
    EXPECT_EQ(pdf.AddInvisibleText({{"x", {1, 0, 0, 1, 0, 0}}}, {INFINITY, 0, 0, 1, 0, 0}), 0);
    EXPECT_EQ(tree->TargetStream()->Data(), before);

    // The matrix belongs to the page it was drawn on.
    ASSERT_NE(pdf.AddImageFromBytes(PictureBmp(), 0), 0);
    // Drawing sets the matrix; a new page clears it, and selecting page 1 again does not bring it
    // back.
    ASSERT_EQ(pdf.FitImage(0, 792, 612, 792, 0, 0, 0), 1);
    EXPECT_TRUE(pdf.LastImageMatrix());
    ASSERT_EQ(pdf.NewPage(), 2);
    EXPECT_FALSE(pdf.LastImageMatrix());
    ASSERT_EQ(pdf.SelectPage(1), 1);
    EXPECT_FALSE(pdf.LastImageMatrix());
}

} // namespace
} // namespace pictavo
