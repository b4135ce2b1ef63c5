/*
 * Tests a writer that turns rasters (1-bit, 8-bit gray and 24-bit blue-green-red) into a PDF with
 * one picture per page, checked first at the level of single serialized objects and then as whole
 * files. Index re-reads a written file through its cross-reference table, so tests can compare
 * objects by number and catch any offset that misses. Bgr and Bits build rasters from per-pixel
 * callbacks, and the fixture pins the clock so every file carries the same creation date. Each
 * file is made by StartPDFFile, then AddPDFPage per picture, then FinishPDFFile, in that order.
 * The later tests hand the files to qpdf, pdfinfo, mutool and pdftoppm and compare rendered pixels
 * with the samples that went in.
 */
#include "pdf/singleimage/single_image_writer.h"

#include "pdf/environment.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// ---- Object text ----

std::string Text(TSIPDFObject& object) {
    // Collects what WriteTo appends into an empty string, so the test sees exactly one object's
    // text and nothing around it.
    std::string out;
    object.WriteTo(out);
    return out;
}

// Each scalar kind has one exact spelling: references as "object generation R", whole numbers
// without a decimal point, strings in parentheses with delimiters and control characters escaped,
// and names with certain bytes written as #-hex pairs.
TEST(SingleImageObjectsTest, WritesScalarObjects) {
    // The cases hold different object classes behind one base, so each is owned through a
    // unique_ptr and written through the base's WriteTo.
    struct Case {
        std::unique_ptr<TSIPDFObject> object;
        std::string expected;
    };
    // One third coming out as fifteen 3s and 0.1 + 0.2 as 0.3 fit numbers being printed to 15
    // significant digits with trailing zeros dropped; -0.0 must print as 0, and a 12-digit whole
    // number must not switch to an exponent. Strings holding NUL are built with explicit lengths,
    // because a plain literal would end at the NUL.
    Case cases[] = {
        {std::make_unique<TSIPDFRefObject>(3, 0), "3 0 R"},
        {std::make_unique<TSIPDFRefObject>(12, 5), "12 5 R"},
        {std::make_unique<TSIPDFBooleanObject>(true), "true"},
        {std::make_unique<TSIPDFBooleanObject>(false), "false"},
        {std::make_unique<TSIPDFNumericObject>(612), "612"},
        {std::make_unique<TSIPDFNumericObject>(-1), "-1"},
        {std::make_unique<TSIPDFNumericObject>(0.75), "0.75"},
        {std::make_unique<TSIPDFNumericObject>(-0.0), "0"},
        {std::make_unique<TSIPDFNumericObject>(0.1 + 0.2), "0.3"},
        {std::make_unique<TSIPDFNumericObject>(1.0 / 3), "0.333333333333333"},
        {std::make_unique<TSIPDFNumericObject>(123456789012.0), "123456789012"},
        {std::make_unique<TSIPDFStringObject>("plain text"), "(plain text)"},
        {std::make_unique<TSIPDFStringObject>("a(b)c\\d"), "(a\\(b\\)c\\\\d)"},
        {std::make_unique<TSIPDFStringObject>("\b\t\n\f\r"), "(\\b\\t\\n\\f\\r)"},
        {std::make_unique<TSIPDFStringObject>(std::string("\0\x07\x7F\xFF", 4)),
         std::string("(\0\x07\x7F\xFF)", 6)},
        {std::make_unique<TSIPDFNameObject>("Type"), "/Type"},
        {std::make_unique<TSIPDFNameObject>("A B"), "/A#20B"},
        {std::make_unique<TSIPDFNameObject>("!~#"), "/!~#"},
        {std::make_unique<TSIPDFNameObject>(std::string("\0\x20\x7F\xC8", 4)), "/#00#20#7F#C8"},
    };
    // Looping rather than writing one EXPECT per case keeps every case running after a failure,
    // each report showing the text that was produced.
    for (Case& c : cases) EXPECT_EQ(Text(*c.object), c.expected);
}

// Arrays and dictionaries write their children in insertion order, and a stream writes its
// dictionary with a Length that matches its data at the moment of writing.
TEST(SingleImageObjectsTest, WritesContainersAndStreams) {
    TSIPDFArrayObject empty;
    EXPECT_EQ(Text(empty), "[]");

    TSIPDFArrayObject box;
    // Every element is followed by one space, which is why the box ends in "792 ]" while the empty
    // array is "[]".
    for (double v : {0.0, 0.0, 612.0, 792.0}) box.Add(std::make_unique<TSIPDFNumericObject>(v));
    EXPECT_EQ(Text(box), "[0 0 612 792 ]");

    TSIPDFDictionaryObject dict;
    // An empty dictionary keeps the single space between its brackets; a filled one puts each
    // "/key value" on its own line after "<< ".
    EXPECT_EQ(Text(dict), "<< >>");
    dict.Add("Length", std::make_unique<TSIPDFNumericObject>(3));
    dict.Add("Width", std::make_unique<TSIPDFNumericObject>(4));
    // Insert at 0 and then at 1 puts Type and Subtype ahead of the earlier Adds; index 99 lies
    // past the end and lands the entry last.
    dict.Insert(0, "Type", std::make_unique<TSIPDFNameObject>("XObject"));
    dict.Insert(1, "Subtype", std::make_unique<TSIPDFNameObject>("Image"));
    dict.Insert(99, "Kids", std::make_unique<TSIPDFArrayObject>());
    EXPECT_EQ(Text(dict), "<< /Type /XObject\n/Subtype /Image\n/Length 3\n/Width 4\n/Kids []\n>>");
    // ASSERT stops the test before the next line dereferences a null result.
    ASSERT_NE(dict.Find("Width"), nullptr);
    EXPECT_EQ(Text(*dict.Find("Width")), "4");
    EXPECT_EQ(dict.Find("Height"), nullptr);

    // "abc\n" is 4 bytes, hence /Length 4; the writer adds its own newline before "endstream", so
    // two newlines show.
    TSIPDFStreamObject stream("abc\n");
    EXPECT_EQ(Text(stream), "<< /Length 4\n>>\nstream\nabc\n\nendstream");
    // After Data is emptied the Length follows it to 0, and a key added afterwards comes after
    // Length, so Length stays first.
    stream.Data = "";
    stream.Dictionary.Add("Filter", std::make_unique<TSIPDFNameObject>("CCITTFaxDecode"));
    EXPECT_EQ(Text(stream), "<< /Length 0\n/Filter /CCITTFaxDecode\n>>\nstream\n\nendstream");
}

// A child given through AddShared must survive its containers; one given through Add belongs to
// them and must go with them.
TEST(SingleImageObjectsTest, ContainersLeaveSharedChildrenToTheirOwner) {
    // Under the address sanitizer a freed shared child or a kept owned one fails the run.
    auto shared = std::make_unique<TSIPDFDictionaryObject>();
    shared->Add("ProcSet", std::make_unique<TSIPDFNameObject>("PDF"));
    {
        TSIPDFArrayObject array;
        TSIPDFDictionaryObject dict;
        // The same dictionary sits in two containers at once, which only works because neither
        // deletes it.
        array.AddShared(shared.get());
        dict.AddShared("Resources", shared.get());
        dict.Add("Owned", std::make_unique<TSIPDFNumericObject>(1));
        // AddShared marks the child itself, so the flag can be read on the shared object.
        EXPECT_TRUE(shared->Shared);
        // A shared child is written inline, just like an owned one.
        EXPECT_EQ(Text(array), "[<< /ProcSet /PDF\n>> ]");
    }
    // Reached after both containers were destroyed at the closing brace; writing the dictionary
    // here touches its memory and its owned name.
    EXPECT_EQ(Text(*shared), "<< /ProcSet /PDF\n>>");
}

// ---- Files ----

// A file's objects found through its cross-reference table, with what was wrong with the table.
struct IndexedPdf {
    std::map<int, std::string> objects; // the text between "n 0 obj\n" and "\nendobj"
    std::string trailer;                // from "trailer\n" to the end
    // One line per fault found; empty when the table, every entry and the trailer all check out.
    std::string problems;
};

// Follows the last startxref to the table, checks the free entry 0, reads each 20-byte entry,
// requires its offset to land on that object's header, then requires the trailer straight after
// the table. In the worked example startxref is 592, the table says "0 8", and entries 1 to 7 are
// read at 20 bytes each.
IndexedPdf Index(const std::string& file) {
    IndexedPdf pdf;
    // rfind, so the last startxref in the file is the one that counts.
    const std::size_t start = file.rfind("startxref\n");
    if (start == std::string::npos) {
        pdf.problems = "no startxref";
        return pdf;
    }
    // Skips the 10 bytes of "startxref\n"; stoul stops at the newline after the digits.
    const std::size_t xref = std::stoul(file.substr(start + 10));
    std::size_t pos = xref;
    const std::string head = "xref\n0 ";
    if (file.compare(pos, head.size(), head) != 0) {
        pdf.problems = "startxref does not point at xref";
        return pdf;
    }
    pos += head.size();
    const std::size_t lineEnd = file.find('\n', pos);
    // The count includes the free entry 0, so the loop below reads entries 1 to count - 1.
    const int count = std::stoi(file.substr(pos, lineEnd - pos));
    pos = lineEnd + 1;
    if (file.compare(pos, 20, "0000000000 65535 f \n") != 0) pdf.problems += "bad free entry\n";
    // pos moves on even when the free entry is wrong, so the following entries are still read at
    // their proper places.
    pos += 20;
    for (int n = 1; n < count; ++n, pos += 20) {
        const std::string entry = file.substr(pos, 20);
        const std::string id = "entry " + std::to_string(n) + ": ";
        // An entry must be exactly ten digits of offset, then " 00000 n \n"; find_first_not_of
        // returning 10 means the first ten bytes are all digits.
        if (entry.size() != 20 || entry.compare(10, 10, " 00000 n \n") != 0 ||
            entry.find_first_not_of("0123456789") != 10) {
            pdf.problems += id + "not 20 bytes of offset, generation and n\n";
            // continue still runs the loop's increment, so pos keeps stepping by 20 past a bad
            // entry.
            continue;
        }
        const std::size_t offset = std::stoul(entry.substr(0, 10));
        const std::string opening = std::to_string(n) + " 0 obj\n";
        // The header must carry this entry's own number, so an offset off by one byte, or one
        // pointing at another object, is reported.
        if (file.compare(offset, opening.size(), opening) != 0) {
            pdf.problems += id + "does not point at its object\n";
            continue;
        }
        const std::size_t body = offset + opening.size();
        // The object's text ends at the first "\nendobj\n" after its header.
        const std::size_t end = file.find("\nendobj\n", body);
        if (end == std::string::npos)
            pdf.problems += id + "object not closed\n";
        else
            pdf.objects[n] = file.substr(body, end - body);
    }
    // After exactly count entries the trailer must start, so a count that disagrees with the
    // number of entries shows up here.
    if (file.compare(pos, 8, "trailer\n") != 0)
        pdf.problems += "no trailer after the table\n";
    else
        pdf.trailer = file.substr(pos);
    return pdf;
}

// Builds a 24-bit raster whose rows have no padding, width * 3 bytes each, storing each pixel's
// red, green and blue in reverse: a callback result of {1, 2, 3} is stored as 3, 2, 1.
TSIRaster Bgr(int width, int height, const std::function<std::array<int, 3>(int x, int y)>& rgb) {
    // The raster is width, height, bits per pixel and row bytes, in that order.
    TSIRaster r{width, height, 24, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto [red, green, blue] = rgb(x, y);
            // Values are cast to uint8_t, so anything outside 0 to 255 wraps modulo 256.
            r.rows.insert(r.rows.end(), {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                                         static_cast<std::uint8_t>(red)});
        }
    return r;
}

// 1-bit rows with the bits past the width set, which must not show.
TSIRaster Bits(int width, int height, const std::function<int(int x, int y)>& sample) {
    // Rows round up to whole bytes: a width of 9 takes 2 bytes a row.
    const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
    TSIRaster r{width, height, 1, std::vector<std::uint8_t>(stride * height, 0)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            if (sample(x, y)) r.rows[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        // Sets every padding bit of the last byte: for width 13, 13 % 8 = 5 and 0xFF >> 5 = 0x07,
        // which are exactly the bits for x = 13 to 15.
        if (width % 8) r.rows[y * stride + stride - 1] |= static_cast<std::uint8_t>(0xFF >> (width % 8));
    }
    return r;
}

class SingleImageWriterTest : public ::testing::Test {
protected:
    // Pins the clock so every file's CreationDate reads D:20240102030405, which the expected texts
    // spell out; the last two fields of the time do not appear in that date.
    void SetUp() override { SetClockForTesting(LocalDateTime{2024, 1, 2, 3, 4, 5, 678, 60}); }
    // Returns the clock to normal so other tests see the real time.
    void TearDown() override { SetClockForTesting(std::nullopt); }

    // Writes the pages with `writer`'s parameters and returns the file's bytes.
    std::string Write(TSIPDFWriter& writer, const std::vector<TSIRaster>& pages,
                      const char* name = "out.pdf") {
        const fs::path path = dir_ / name;
        // The writer needs StartPDFFile before any page and FinishPDFFile after the last; the file
        // is read only after the finish, as nothing reaches the path before then.
        writer.StartPDFFile(path);
        for (const TSIRaster& page : pages) EXPECT_TRUE(writer.AddPDFPage(page));
        EXPECT_TRUE(writer.FinishPDFFile());
        return test::ReadFile(path);
    }

    // A fresh temporary folder per test, so names such as out.pdf can be reused.
    test::TempDir dir_;
};

// Pins the whole output of a one-page file: object order, spacing, offsets and the trailer.
TEST_F(SingleImageWriterTest, WritesTheWorkedExampleByteForByte) {
    TSIPDFWriter writer;
    // A 3 by 2 point paper for a 4 by 2 picture gives the drawing "3 0 0 1 0 1 cm": full width,
    // one point high, placed at the top.
    writer.PDFPaperWidth = 3;
    writer.PDFPaperHeight = 2;
    // Blue, green, red in, red, green, blue out: "CBA" becomes "ABC".
    const std::string bgr = "CBAFEDIHGLKJONMRQPUTSXWV";
    // A 4 by 2 raster is 24 bytes; each 3-byte group is reversed on its way into the stream.
    const std::string file = Write(writer, {TSIRaster{4, 2, 24, {bgr.begin(), bgr.end()}}});

    const std::string expected =
        "%PDF-1.4\n"
        "%\xC8\xD2\xF0\xFE\n"
        "1 0 obj\n<< /Type /Catalog\n/Pages 6 0 R\n>>\nendobj\n"
        "2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>\nendobj\n"
        "3 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length 24\n/ColorSpace /DeviceRGB\n"
        "/BitsPerComponent 8\n/Width 4\n/Height 2\n>>\n"
        "stream\nABCDEFGHIJKLMNOPQRSTUVWX\nendstream\nendobj\n"
        "4 0 obj\n<< /Length 26\n>>\nstream\nq\n3 0 0 1 0 1 cm\n/lm1 Do\nQ\nendstream\nendobj\n"
        "5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 3 2 ]\n/Contents 4 0 R\n"
        "/Parent 6 0 R\n>>\nendobj\n"
        "6 0 obj\n<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>\nendobj\n"
        "7 0 obj\n<< /CreationDate (D:20240102030405)\n>>\nendobj\n"
        "xref\n"
        "0 8\n"
        "0000000000 65535 f \n"
        "0000000015 00000 n \n"
        "0000000064 00000 n \n"
        "0000000136 00000 n \n"
        "0000000303 00000 n \n"
        "0000000379 00000 n \n"
        "0000000480 00000 n \n"
        "0000000538 00000 n \n"
        "trailer\n"
        "<< /Size 8\n"
        "/Root 1 0 R\n"
        "/Info 7 0 R\n"
        ">>\n"
        "startxref\n"
        "592\n"
        "%%EOF\n";
    EXPECT_EQ(file, expected);
}

// With no pages the numbers close up: the page tree becomes 3 and the info dictionary 4.
TEST_F(SingleImageWriterTest, WritesAFileWithoutPages) {
    TSIPDFWriter writer;
    const IndexedPdf pdf = Index(Write(writer, {}));
    EXPECT_EQ(pdf.problems, "");
    const std::map<int, std::string> expected = {
        {1, "<< /Type /Catalog\n/Pages 3 0 R\n>>"},
        {2, "<< /ProcSet [/PDF /ImageB ]\n/XObject << >>\n>>"},
        {3, "<< /Type /Pages\n/Kids []\n/Count 0\n>>"},
        {4, "<< /CreationDate (D:20240102030405)\n>>"},
    };
    EXPECT_EQ(pdf.objects, expected);
    // Only the part before startxref is compared, as the offset after it depends on everything
    // above.
    EXPECT_EQ(pdf.trailer.substr(0, pdf.trailer.find("startxref")),
              "trailer\n<< /Size 5\n/Root 1 0 R\n/Info 4 0 R\n>>\n");
}

// Each page adds three objects, so page k has its image at 3k, its content at 3k + 1 and its page
// at 3k + 2; with two pages the tree is 9, the info 10 and /Size 11, one more than the highest
// number.
TEST_F(SingleImageWriterTest, NumbersTheObjectsOfTwoPages) {
    TSIPDFWriter writer;
    // A 1-bit page with the writer's default compression is coded as CCITT fax data, while the
    // colour page is stored as raw RGB.
    const TSIRaster bits = Bits(8, 2, [](int, int) { return 1; });
    const TSIRaster colour = Bgr(2, 2, [](int, int) { return std::array<int, 3>{1, 2, 3}; });
    const IndexedPdf pdf = Index(Write(writer, {bits, colour}));
    EXPECT_EQ(pdf.problems, "");
    ASSERT_EQ(pdf.objects.size(), 10u);
    // One resources object serves every page and names each image /lm plus its page number.
    EXPECT_EQ(pdf.objects.at(2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>\n>>");
    EXPECT_NE(pdf.objects.at(3).find("/Filter /CCITTFaxDecode"), std::string::npos);
    EXPECT_NE(pdf.objects.at(6).find("/ColorSpace /DeviceRGB"), std::string::npos);
    EXPECT_NE(pdf.objects.at(4).find("/lm1 Do\n"), std::string::npos);
    EXPECT_NE(pdf.objects.at(7).find("/lm2 Do\n"), std::string::npos);
    // Without a paper size set, every page gets a 595 by 842 point MediaBox.
    const std::string page = "<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n";
    EXPECT_EQ(pdf.objects.at(5), page + "/Contents 4 0 R\n/Parent 9 0 R\n>>");
    EXPECT_EQ(pdf.objects.at(8), page + "/Contents 7 0 R\n/Parent 9 0 R\n>>");
    EXPECT_EQ(pdf.objects.at(9), "<< /Type /Pages\n/Kids [5 0 R 8 0 R ]\n/Count 2\n>>");
    EXPECT_EQ(pdf.objects.at(1), "<< /Type /Catalog\n/Pages 9 0 R\n>>");
    EXPECT_EQ(pdf.objects.at(10), "<< /CreationDate (D:20240102030405)\n>>");
    EXPECT_NE(pdf.trailer.find("<< /Size 11\n/Root 1 0 R\n/Info 10 0 R\n>>\n"), std::string::npos);
}

// The image dictionary and stream for each accepted bits-per-pixel value, as the single page's
// object 3.
TEST_F(SingleImageWriterTest, WritesTheImageDictionaryOfEachRasterKind) {
    struct Case {
        const char* what;
        TSIRaster raster;
        std::string expected;
    };
    // The s suffix keeps the NUL inside the expected stream bytes; a plain literal would end
    // there.
    const Case cases[] = {
        {"1 bit, coded as one V0 and the end-of-block mark", TSIRaster{8, 1, 1, {0x00}},
         "<< /Type /XObject\n/Subtype /Image\n/Length 4\n/Filter /CCITTFaxDecode\n"
         "/DecodeParms << /K -1\n/BlackIs1 true\n/Columns 8\n/Rows 1\n/EndOfLine false\n/Uncompressed true\n"
         "/EncodedByteAlign false\n/EndOfBlock false\n>>\n"
         "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n/Width 8\n/Height 1\n>>\n"
         "stream\n\x80\x08\x00\x80\nendstream"s},
        {"8-bit gray, three equal bytes a pixel", TSIRaster{2, 2, 8, {'a', 'b', 'c', 'd'}},
         "<< /Type /XObject\n/Subtype /Image\n/Length 12\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n"
         "/Width 2\n/Height 2\n>>\nstream\naaabbbcccddd\nendstream"},
        {"24-bit, extra bytes after the last row ignored",
         TSIRaster{1, 2, 24, {'3', '2', '1', '6', '5', '4', 'x'}},
         "<< /Type /XObject\n/Subtype /Image\n/Length 6\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n"
         "/Width 1\n/Height 2\n>>\nstream\n123456\nendstream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSIPDFWriter writer;
        const IndexedPdf pdf = Index(Write(writer, {c.raster}));
        ASSERT_EQ(pdf.problems, "");
        // Rebuilt from data and size so the comparison covers every byte, including the NUL.
        EXPECT_EQ(pdf.objects.at(3), std::string(c.expected.data(), c.expected.size()));
    }
}

// The picture is scaled by the smaller of paper width over picture width and paper height over
// picture height, each side truncated to whole points, a side of 0 raised to 1, and placed against
// the top: 1000 by 10 on 595 by 842 scales by 0.595, giving 595 by 5.95, so 5 high at y = 837.
TEST_F(SingleImageWriterTest, FitsThePictureToThePaperAtTheTopLeft) {
    struct Case {
        const char* what;
        int width, height, paperWidth, paperHeight;
        const char* drawing;
    };
    const Case cases[] = {
        {"worked example", 4, 2, 3, 2, "q\n3 0 0 1 0 1 cm\n/lm1 Do\nQ"},
        {"wider than the paper: full width, bottom left blank", 1000, 10, 595, 842,
         "q\n595 0 0 5 0 837 cm\n/lm1 Do\nQ"},
        {"taller than the paper: full height", 10, 1000, 595, 842, "q\n8 0 0 842 0 0 cm\n/lm1 Do\nQ"},
        {"smaller than the paper: scaled up", 2, 1, 10, 10, "q\n10 0 0 5 0 5 cm\n/lm1 Do\nQ"},
        {"same size as the paper", 13, 7, 13, 7, "q\n13 0 0 7 0 0 cm\n/lm1 Do\nQ"},
        {"a side shrinking to nothing is kept one point", 1000, 1, 100, 100,
         "q\n100 0 0 1 0 99 cm\n/lm1 Do\nQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSIPDFWriter writer;
        writer.PDFPaperWidth = c.paperWidth;
        writer.PDFPaperHeight = c.paperHeight;
        const IndexedPdf pdf =
            Index(Write(writer, {Bits(c.width, c.height, [](int x, int) { return x & 1; })}));
        ASSERT_EQ(pdf.problems, "");
        const std::string content = pdf.objects.at(4);
        // Everything after "stream\n" must be exactly the drawing followed by the stream's own
        // newline and "endstream".
        EXPECT_EQ(content.substr(content.find("stream\n") + 7), std::string(c.drawing) + "\nendstream");
        EXPECT_NE(pdf.objects.at(5).find("/MediaBox [0 0 " + std::to_string(c.paperWidth) + " " +
                                         std::to_string(c.paperHeight) + " ]\n"),
                  std::string::npos);
    }
}

// Info keys come out in a fixed order (Title, Author, Subject, Keywords, Creator, Producer)
// whatever order they were set in; unset ones are left out, and CreationDate always ends the
// dictionary.
TEST_F(SingleImageWriterTest, WritesTheDocumentInformationThatIsSet) {
    struct Case {
        // Pointers to members let each case set any subset of the writer's text fields.
        std::vector<std::pair<std::string TSIPDFWriter::*, std::string>> set;
        std::string expected;
    };
    const std::string date = "/CreationDate (D:20240102030405)\n>>";
    const Case cases[] = {
        {{}, "<< " + date},
        {{{&TSIPDFWriter::PDFProducer, "P"},
          {&TSIPDFWriter::PDFCreator, "C"},
          {&TSIPDFWriter::PDFKeywords, "K"},
          {&TSIPDFWriter::PDFSubject, "S"},
          {&TSIPDFWriter::PDFAuthor, "A"},
          {&TSIPDFWriter::PDFTitle, "T"}},
         "<< /Title (T)\n/Author (A)\n/Subject (S)\n/Keywords (K)\n/Creator (C)\n/Producer (P)\n" + date},
        {{{&TSIPDFWriter::PDFKeywords, "scan, fax"}, {&TSIPDFWriter::PDFProducer, "Pictavo"}},
         "<< /Keywords (scan, fax)\n/Producer (Pictavo)\n" + date},
        {{{&TSIPDFWriter::PDFTitle, "Report (draft)\\1\n\xE9"}},
         "<< /Title (Report \\(draft\\)\\\\1\\n\xE9)\n" + date},
    };
    for (const Case& c : cases) {
        TSIPDFWriter writer;
        for (const auto& [field, value] : c.set) writer.*field = value;
        const IndexedPdf pdf = Index(Write(writer, {}));
        ASSERT_EQ(pdf.problems, "");
        EXPECT_EQ(pdf.objects.at(4), c.expected);
    }
}

// Every unusable raster or setting makes AddPDFPage return false and leaves nothing in the file,
// which still finishes as a valid document with no pages.
TEST_F(SingleImageWriterTest, AddsNothingForRastersItCannotUse) {
    struct Case {
        const char* what;
        TSIRaster raster;
        // Defaults let most cases name only the raster; every case sets both fields, so one case's
        // compression or paper never carries into the next.
        std::int32_t compression = pdcFaxG4;
        std::int32_t paperWidth = 595;
    };
    const Case cases[] = {
        {"zero width", TSIRaster{0, 1, 24, {1, 2, 3}}},
        {"zero height", TSIRaster{1, 0, 24, {1, 2, 3}}},
        {"negative width", TSIRaster{-1, 1, 24, {1, 2, 3}}},
        {"no rows", TSIRaster{1, 1, 24, {}}},
        {"1-bit rows too short", TSIRaster{9, 2, 1, {0, 0, 0}}},
        {"8-bit rows too short", TSIRaster{3, 2, 8, {0, 0, 0, 0, 0}}},
        {"24-bit rows too short", TSIRaster{2, 1, 24, {0, 0, 0, 0, 0}}},
        {"16 bits a pixel", TSIRaster{1, 1, 16, {0, 0}}},
        {"1-bit beyond the coder's pixel limit",
         TSIRaster{1 << 14, (1 << 14) + 1, 1, std::vector<std::uint8_t>(2048 * 16385)}},
        {"a compression the writer does not know", TSIRaster{8, 1, 1, {0}}, 7},
        {"paper of negative width", TSIRaster{1, 1, 24, {1, 2, 3}}, pdcFaxG4, -1},
    };
    TSIPDFWriter writer;
    const TSIRaster usable{1, 1, 24, {1, 2, 3}};
    // A page offered before StartPDFFile is refused as well.
    EXPECT_FALSE(writer.AddPDFPage(usable)) << "without a started file";
    writer.StartPDFFile(dir_ / "none.pdf");
    for (const Case& c : cases) {
        writer.PDFCompression = c.compression;
        writer.PDFPaperWidth = c.paperWidth;
        EXPECT_FALSE(writer.AddPDFPage(c.raster)) << c.what;
    }
    ASSERT_TRUE(writer.FinishPDFFile());
    const IndexedPdf pdf = Index(test::ReadFile(dir_ / "none.pdf"));
    EXPECT_EQ(pdf.problems, "");
    // Four objects (catalog, resources, page tree, info) show that no image or content object
    // survived a refused page.
    EXPECT_EQ(pdf.objects.size(), 4u);
    EXPECT_EQ(pdf.objects.at(3), "<< /Type /Pages\n/Kids []\n/Count 0\n>>");
}

// 1 pixel at 72/96 gives a side of 0 points: the picture still gets its page, so pages match pictures.
TEST_F(SingleImageWriterTest, APaperSideOfZeroBecomesOnePoint) {
    // Two pages on one writer, with the paper size changed between them.
    TSIPDFWriter writer;
    writer.StartPDFFile(dir_ / "thin.pdf");
    const TSIRaster column{1, 40, 24, std::vector<std::uint8_t>(120, 0)};
    const TSIRaster row{40, 1, 1, std::vector<std::uint8_t>(5, 0)};
    for (const TSIRaster* raster : {&column, &row}) {
        // Integer division: 1 * 72 / 96 is 0 and 40 * 72 / 96 is 30, so the pages must come out 1
        // by 30 and 30 by 1 points.
        writer.PDFPaperWidth = raster->width * 72 / 96;
        writer.PDFPaperHeight = raster->height * 72 / 96;
        EXPECT_TRUE(writer.AddPDFPage(*raster));
    }
    ASSERT_TRUE(writer.FinishPDFFile());
    const auto file = dir_ / "thin.pdf";
    // qpdf must accept the file and pdfinfo must report both pages with their one-point sides.
    const auto check = test::Run("qpdf --check " + test::Quote(file));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto info = test::Run("pdfinfo -f 1 -l 2 " + test::Quote(file));
    EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    1 size:  1 x 30 pts"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    2 size:  30 x 1 pts"), std::string::npos) << info.output;
}

// ---- The file on disk ----

std::vector<std::string> Listing(const fs::path& folder) {
    // Sorted, so comparisons do not depend on the order the directory listing returns.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// FinishPDFFile succeeds only once per start, and a finished writer refuses pages; the listing
// shows the finished file is all that the writer leaves in the folder.
TEST_F(SingleImageWriterTest, FinishesOnlyAStartedFileOnce) {
    TSIPDFWriter writer;
    EXPECT_FALSE(writer.FinishPDFFile());
    writer.StartPDFFile(dir_ / "once.pdf");
    EXPECT_TRUE(writer.FinishPDFFile());
    EXPECT_FALSE(writer.FinishPDFFile());
    EXPECT_FALSE(writer.AddPDFPage(TSIRaster{1, 1, 24, {1, 2, 3}}));
    EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"once.pdf"});
}

// An old, larger file at the target stays untouched until the finish and is then replaced whole,
// so none of its 100000 bytes remain after "%%EOF\n", and no other file is left beside it.
TEST_F(SingleImageWriterTest, ReplacesAnExistingFileWhole) {
    const fs::path target = dir_ / "doc.pdf";
    test::WriteFile(target, std::string(100000, 'x'));
    TSIPDFWriter writer;
    writer.StartPDFFile(target);
    EXPECT_EQ(test::ReadFile(target), std::string(100000, 'x')) << "nothing is written before the finish";
    ASSERT_TRUE(writer.AddPDFPage(TSIRaster{1, 1, 24, {1, 2, 3}}));
    ASSERT_TRUE(writer.FinishPDFFile());
    const std::string file = test::ReadFile(target);
    EXPECT_EQ(file.substr(0, 9), "%PDF-1.4\n");
    EXPECT_EQ(file.substr(file.size() - 6), "%%EOF\n");
    EXPECT_EQ(Index(file).problems, "");
    EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"doc.pdf"});
}

// A finish that cannot write or move the file into place reports false and leaves no partial or
// temporary file behind.
TEST_F(SingleImageWriterTest, LeavesNoFileBehindWhenWritingFails) {
    TSIPDFWriter writer;
    writer.StartPDFFile(dir_ / "missing" / "doc.pdf");
    // Pages are accepted even though the folder does not exist, as nothing is written before the
    // finish.
    ASSERT_TRUE(writer.AddPDFPage(TSIRaster{1, 1, 24, {1, 2, 3}}));
    EXPECT_FALSE(writer.FinishPDFFile());
    EXPECT_TRUE(Listing(dir_.path()).empty());

    // A folder where the file should go: the rename fails after the whole file was written.
    fs::create_directory(dir_ / "taken.pdf");
    test::WriteFile(dir_ / "taken.pdf" / "inside", "kept");
    // The same writer is started again after the failed finish and used for the second case.
    writer.StartPDFFile(dir_ / "taken.pdf");
    EXPECT_FALSE(writer.FinishPDFFile());
    // Only the folder remains, with its contents as they were.
    EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"taken.pdf"});
    EXPECT_EQ(test::ReadFile(dir_ / "taken.pdf" / "inside"), "kept");
}

// ---- What the PDF clients make of the files ----

TEST_F(SingleImageWriterTest, PassesQpdfCheckAndPdfinfoShowsEveryPage) {
    // One file mixing a 1-bit page of a width that is not a multiple of 8, a colour page and a
    // gray page, each on its own paper, checked by qpdf and pdfinfo.
    TSIPDFWriter writer;
    const fs::path path = dir_ / "mixed.pdf";
    writer.PDFTitle = "Mixed (pages)";
    writer.PDFProducer = "Pictavo";
    writer.StartPDFFile(path);
    struct Page {
        int paperWidth, paperHeight;
        TSIRaster raster;
    };
    // A fixed seed gives the same noise on every run.
    std::mt19937 rng(5);
    const Page pages[] = {
        {595, 842, Bits(203, 97, [&](int, int) { return static_cast<int>(rng() & 1); })},
        {300, 200,
         Bgr(40, 30,
             [](int x, int y) {
                 // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so no channel wraps.
                 return std::array<int, 3>{x * 6, y * 8, 100};
             })},
        {100, 400, TSIRaster{3, 2, 8, {0, 128, 255, 10, 20, 30}}},
    };
    for (const Page& page : pages) {
        writer.PDFPaperWidth = page.paperWidth;
        writer.PDFPaperHeight = page.paperHeight;
        ASSERT_TRUE(writer.AddPDFPage(page.raster));
    }
    ASSERT_TRUE(writer.FinishPDFFile());
    // The writer's own table must index cleanly before the outside tools are asked.
    EXPECT_EQ(Index(test::ReadFile(path)).problems, "");

    const auto check = test::Run("qpdf --check " + test::Quote(path));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;

    const auto info = test::Run("pdfinfo -f 1 -l 3 " + test::Quote(path));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("Pages:           3\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Title:           Mixed (pages)\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    1 size:  595 x 842 pts"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    2 size:  300 x 200 pts"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page    3 size:  100 x 400 pts"), std::string::npos) << info.output;

    // A document without pages must pass qpdf as well.
    TSIPDFWriter empty;
    const fs::path none = dir_ / "none.pdf";
    empty.StartPDFFile(none);
    ASSERT_TRUE(empty.FinishPDFFile());
    const auto noneCheck = test::Run("qpdf --check " + test::Quote(none));
    EXPECT_EQ(noneCheck.exitCode, 0) << noneCheck.output;
    EXPECT_EQ(noneCheck.output.find("WARNING"), std::string::npos) << noneCheck.output;
    // pdfinfo refuses a document of no pages outright ("Invalid page count 0"), so qpdf counts them.
    const auto count = test::Run("qpdf --show-npages " + test::Quote(none));
    EXPECT_EQ(count.exitCode, 0) << count.output;
    EXPECT_EQ(count.output, "0\n");
}

// A 1-bit page whose paper is the picture's size, so one point is one pixel at 72 dpi.
fs::path WriteBitPage(const fs::path& path, const TSIRaster& raster, std::int32_t compression = pdcFaxG4) {
    TSIPDFWriter writer;
    writer.PDFCompression = compression;
    // With the paper equal to the picture, the fit scale is exactly 1, so each sample covers one
    // point.
    writer.PDFPaperWidth = raster.width;
    writer.PDFPaperHeight = raster.height;
    writer.StartPDFFile(path);
    EXPECT_TRUE(writer.AddPDFPage(raster));
    EXPECT_TRUE(writer.FinishPDFFile());
    return path;
}

// A named 1-bit pattern: its size and a callback giving each sample as 0 or 1.
struct BitCase {
    const char* name;
    int width, height;
    std::function<int(int x, int y)> sample;
};

std::vector<BitCase> BitCases() {
    // A hash of the position, so the pattern can be asked for any sample in any order.
    auto noise = [](std::uint32_t seed, std::uint32_t oneIn) {
        return [=](int x, int y) {
            std::uint32_t h = seed * 0x9E3779B9u ^ static_cast<std::uint32_t>(x) * 0x85EBCA6Bu ^
                              static_cast<std::uint32_t>(y) * 0xC2B2AE35u;
            h ^= h >> 16;
            h *= 0x7FEB352Du;
            h ^= h >> 15;
            h *= 0x846CA68Bu;
            h ^= h >> 16;
            return h % oneIn == 0 ? 1 : 0;
        };
    };
    // Widths of 13, 203, 31, 100 and 1 leave padding bits in each row, and 64 fills its rows
    // exactly, so both kinds of row end are drawn.
    return {
        {"noise", 13, 11, noise(1, 2)},
        {"sparse noise", 203, 61, noise(2, 9)},
        {"checkerboard", 31, 17, [](int x, int y) { return (x ^ y) & 1; }},
        {"stripes and a frame", 100, 40,
         [](int x, int y) { return (x / 3 + y / 5) % 2 == 0 || x == 0 || y == 0 || x == 99 || y == 39; }},
        {"disc", 64, 64, [](int x, int y) { return (x - 30) * (x - 30) + (y - 35) * (y - 35) < 400; }},
        {"single column", 1, 9, [](int, int y) { return y % 3 == 0; }},
    };
}

// At 72 dpi on paper the size of the picture, MuPDF gives one pixel per sample, which must come
// out 255 for a raster 1 and 0 for a 0.
TEST_F(SingleImageWriterTest, MuPdfDrawsOneBitPagesExactly) {
    for (const BitCase& c : BitCases()) {
        SCOPED_TRACE(c.name);
        const TSIRaster raster = Bits(c.width, c.height, c.sample);
        const fs::path pdf = WriteBitPage(dir_ / "bits.pdf", raster);
        const fs::path pgm = dir_ / "bits.pgm";
        const auto r =
            test::Run("mutool draw -q -r 72 -F pgm -o " + test::Quote(pgm) + " " + test::Quote(pdf) + " 1");
        // Any warning MuPDF prints about the page fails the case, even when the pixels come out
        // right.
        EXPECT_EQ(test::MuPdfComplaints(r.output), "");
        const test::Pixels page = test::ParsePnm(test::ReadFile(pgm));
        // The sizes are asserted first so At stays inside the page below.
        ASSERT_EQ(page.width, c.width);
        ASSERT_EQ(page.height, c.height);
        ASSERT_EQ(page.channels, 1);
        // Wrong pixels are counted rather than reported one by one, so a broken page gives one
        // failure per case.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) wrong += page.At(x, y, 0) != (c.sample(x, y) ? 255 : 0);
        EXPECT_EQ(wrong, 0);
    }
}

// At one pixel a point poppler interpolates pictures, blurring every edge by half a pixel; at four pixels
// a point it does not, so each sample must come back as a 4 x 4 block of its value.
TEST_F(SingleImageWriterTest, PopplerDrawsOneBitPagesExactlyAtFourTimesTheSize) {
    for (const BitCase& c : BitCases()) {
        SCOPED_TRACE(c.name);
        const fs::path pdf = WriteBitPage(dir_ / "bits.pdf", Bits(c.width, c.height, c.sample));
        // 288 dpi is four times 72, so each point becomes a 4 by 4 block of pixels.
        const auto r = test::Run("pdftoppm -gray -r 288 -singlefile " + test::Quote(pdf) + " " +
                                 test::Quote(dir_ / "page"));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const test::Pixels page = test::ParsePnm(test::ReadFile(dir_ / "page.pgm"));
        ASSERT_EQ(page.width, 4 * c.width);
        ASSERT_EQ(page.height, 4 * c.height);
        int wrong = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                wrong += page.At(x, y, 0) != (c.sample(x / 4, y / 4) ? 255 : 0);
        EXPECT_EQ(wrong, 0);
    }
}

// JBIG2 pages, and the smaller of the two codes, come back sample for sample in both readers, and qpdf
// finds nothing wrong. A large text-like page is where JBIG2 wins; a tiny one is where Group 4 does.
TEST_F(SingleImageWriterTest, JbigAndSmallerCodePagesDrawExactly) {
    // The shared patterns plus one large page, for which the smaller-code choice must fall on
    // JBIG2.
    std::vector<BitCase> cases = BitCases();
    cases.push_back({"text-like", 640, 200, [](int x, int y) {
                         // Rows of letter-like blocks with holes, white where the raster's 1 is.
                         const int cx = x % 16, cy = y % 40;
                         const bool ink = cy >= 10 && cy < 30 && cx >= 2 && cx < 12 && (x / 16 + y / 40) % 7 != 3 &&
                                          !(cx >= 5 && cx < 9 && cy >= 14 && cy < 26 && (x / 16) % 3 == 0);
                         return ink ? 0 : 1;
                     }});
    // pdcJbig2 forces JBIG2, while pdcSmallerBilevel lets the writer keep whichever code comes out
    // smaller for the page.
    for (const std::int32_t compression : {std::int32_t{pdcJbig2}, std::int32_t{pdcSmallerBilevel}}) {
        for (const BitCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (compression == pdcJbig2 ? " jbig2" : " smaller"));
            const fs::path pdf = WriteBitPage(dir_ / "bits.pdf", Bits(c.width, c.height, c.sample), compression);
            const std::string bytes = test::ReadFile(pdf);
            // Which code was used is read from the filter name in the file's bytes.
            const bool jbig2 = bytes.find("/JBIG2Decode") != std::string::npos;
            // Forcing JBIG2 must always give it, and the smaller choice must pick it for the
            // text-like page and Group 4 for the single column.
            if (compression == pdcJbig2 || std::string(c.name) == "text-like") EXPECT_TRUE(jbig2);
            if (compression == pdcSmallerBilevel && std::string(c.name) == "single column") EXPECT_FALSE(jbig2);

            const auto check = test::Run("qpdf --check " + test::Quote(pdf));
            EXPECT_EQ(check.exitCode, 0) << check.output;
            EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

            const fs::path pgm = dir_ / "bits.pgm";
            const auto mu =
                test::Run("mutool draw -q -r 72 -F pgm -o " + test::Quote(pgm) + " " + test::Quote(pdf) + " 1");
            EXPECT_EQ(test::MuPdfComplaints(mu.output), "");
            const test::Pixels drawn = test::ParsePnm(test::ReadFile(pgm));
            ASSERT_EQ(drawn.width, c.width);
            ASSERT_EQ(drawn.height, c.height);
            int wrong = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) wrong += drawn.At(x, y, 0) != (c.sample(x, y) ? 255 : 0);
            EXPECT_EQ(wrong, 0);

            // At four pixels a point, as poppler interpolates pictures drawn one pixel a point.
            const auto pop = test::Run("pdftoppm -gray -r 288 -singlefile " + test::Quote(pdf) + " " +
                                       test::Quote(dir_ / "page"));
            EXPECT_EQ(pop.exitCode, 0) << pop.output;
            // pdftoppm must print nothing at all, not even a warning.
            EXPECT_EQ(pop.output, "");
            const test::Pixels page = test::ParsePnm(test::ReadFile(dir_ / "page.pgm"));
            ASSERT_EQ(page.width, 4 * c.width);
            ASSERT_EQ(page.height, 4 * c.height);
            wrong = 0;
            for (int y = 0; y < page.height; ++y)
                for (int x = 0; x < page.width; ++x)
                    wrong += page.At(x, y, 0) != (c.sample(x / 4, y / 4) ? 255 : 0);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Colour and gray pages drawn by MuPDF at one pixel a point must match the raster in every
// channel.
TEST_F(SingleImageWriterTest, MuPdfDrawsColourAndGrayPagesExactly) {
    std::mt19937 rng(9);
    // The noise is drawn once, so the callback and the check below read the same values.
    std::vector<int> noise(37 * 23 * 3);
    for (int& v : noise) v = static_cast<int>(rng() % 256);
    const TSIRaster colour = Bgr(37, 23, [&](int x, int y) {
        const int* p = &noise[(y * 37 + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    });
    TSIRaster gray{19, 6, 8, {}};
    // i * 53 wraps through the cast, spreading gray levels across the 114 pixels.
    for (int i = 0; i < 19 * 6; ++i) gray.rows.push_back(static_cast<std::uint8_t>(i * 53));

    // The cast gives the initializer list a single element type.
    for (const TSIRaster* raster : {&colour, static_cast<const TSIRaster*>(&gray)}) {
        TSIPDFWriter writer;
        writer.PDFPaperWidth = raster->width;
        writer.PDFPaperHeight = raster->height;
        const fs::path pdf = dir_ / "colour.pdf";
        writer.StartPDFFile(pdf);
        ASSERT_TRUE(writer.AddPDFPage(*raster));
        ASSERT_TRUE(writer.FinishPDFFile());
        const test::Pixels page = test::RenderMuPdf(pdf, raster->width, raster->height);
        ASSERT_EQ(page.width, raster->width);
        ASSERT_EQ(page.height, raster->height);
        int wrong = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Rows carry no padding here, so a pixel's index is y * width + x.
                    const std::size_t i = static_cast<std::size_t>(y) * raster->width + x;
                    const int expected =
                        raster->bitsPerPixel == 8 ? raster->rows[i] : raster->rows[i * 3 + 2 - c];
                    wrong += page.At(x, y, c) != expected;
                }
        EXPECT_EQ(wrong, 0) << raster->bitsPerPixel << " bits a pixel";
    }
}

// Pictures of several megabytes go to the file through the spool in bands of rows; each page's stream must
// still hold exactly its own samples, in order, and the offsets must still point at the objects.
TEST_F(SingleImageWriterTest, LargePicturesKeepEverySampleInOrder) {
    // The page number enters two channels, so samples moved from one page to the other would not
    // match.
    const auto sample = [](int page, int x, int y) {
        return std::array<int, 3>{(x * 7 + page) % 256, (y * 13) % 256, (x + y * 3 + 5 * page) % 256};
    };
    std::vector<TSIRaster> pages;
    for (int page = 0; page < 2; ++page)
        pages.push_back(Bgr(1201, 1303, [&](int x, int y) { return sample(page, x, y); }));
    TSIPDFWriter writer;
    const IndexedPdf pdf = Index(Write(writer, pages));
    ASSERT_EQ(pdf.problems, "");
    for (int page = 0; page < 2; ++page) {
        std::string expected;
        expected.reserve(1201 * 1303 * 3);
        for (int y = 0; y < 1303; ++y)
            for (int x = 0; x < 1201; ++x)
                for (int v : sample(page, x, y)) expected.push_back(static_cast<char>(v));
        // Objects 3, 6: the pictures of pages 1 and 2.
        const std::string& object = pdf.objects.at(3 + 3 * page);
        const std::size_t data = object.find("\nstream\n");
        ASSERT_NE(data, std::string::npos);
        // The stream's Length must equal the exact sample count.
        EXPECT_NE(object.find("/Length " + std::to_string(expected.size()) + "\n"), std::string::npos);
        // Compared to the end of the object, so the samples must be followed by nothing but the
        // newline and "endstream".
        EXPECT_TRUE(object.compare(data + 8, std::string::npos, expected + "\nendstream") == 0) << "page " << page + 1;
    }
}

// An 8 by 2 red picture on 4 by 4 paper scales by 0.5 to 4 by 1 points and sits in the top row,
// leaving the rest of the page white.
TEST_F(SingleImageWriterTest, APictureWiderThanThePaperFillsTheTopOnly) {
    TSIPDFWriter writer;
    writer.PDFPaperWidth = 4;
    writer.PDFPaperHeight = 4;
    const fs::path pdf = dir_ / "wide.pdf";
    writer.StartPDFFile(pdf);
    ASSERT_TRUE(writer.AddPDFPage(Bgr(8, 2, [](int, int) { return std::array<int, 3>{255, 0, 0}; })));
    ASSERT_TRUE(writer.FinishPDFFile());
    const test::Pixels page = test::RenderMuPdf(pdf, 4, 4);
    ASSERT_EQ(page.width, 4);
    ASSERT_EQ(page.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(page.At(x, y, 0), 255);
            // Only the top row loses green and blue; the three rows below render white.
            EXPECT_EQ(page.At(x, y, 1), y == 0 ? 0 : 255);
            EXPECT_EQ(page.At(x, y, 2), y == 0 ? 0 : 255);
        }
}

} // namespace
} // namespace pictavo
