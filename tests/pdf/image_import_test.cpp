/*
 * Hand-built JPEG, EXIF, BMP and WMF/EMF bytes, plus streams from cjpeg helpers, are fed to format
 * detection, JPEG header reading, stream completeness checks and TLectern's image import. The
 * tests then check the XObject stream each import leaves: its data, its exact dictionary
 * serialization and how InvertImage rewrites its /Decode array. They also check the `cm` matrices
 * that FitImage and DrawRotatedImage write, and the /XObject resource entries on each page. Be16,
 * Segment, Jfif, Sof and Exif compose JPEG segments from the inside out, and Bmp lays out a
 * bottom-up BMP. Some cases save the PDF, run qpdf --check and compare MuPDF's rendering pixel for
 * pixel.
 */
#include "pdf/image_import.h"

#include "pdf/filters.h"
#include "pdf/lectern.h"
#include "support/jpeg_faults.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

namespace pictavo {
namespace {

using namespace std::string_literals;

// Big-endian, high byte first: 300 gives 0x01 0x2C. Only the low 16 bits survive the char
// conversions.
std::string Be16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

std::string Segment(int marker, const std::string& body) {
    // The length field counts its own two bytes but not the marker, so a 7-byte body is written as
    // FF marker 00 09 followed by the body.
    return std::string{'\xFF', static_cast<char>(marker)} + Be16(static_cast<int>(body.size()) + 2) + body;
}

std::string Jfif(int unit, int x, int y) {
    // APP0 body: "JFIF\0", version 1.2, the density unit, X and Y densities, then zero thumbnail
    // width and height. Unit 0 has no physical size and unit 1 is dots per inch.
    return Segment(0xE0, std::string("JFIF\0\x01\x02", 7) + static_cast<char>(unit) + Be16(x) + Be16(y) + "\0\0"s);
}

// Precision 8, then height before width as the frame header orders them, the component count, and
// three bytes per component, all set to 0x11.
std::string Sof(int marker, int width, int height, int components) {
    return Segment(marker, "\x08" + Be16(height) + Be16(width) + static_cast<char>(components) +
                               std::string(static_cast<std::size_t>(components) * 3, '\x11'));
}

// A little-endian TIFF holding one IFD with X and Y resolution.
std::string ExifTiff(std::uint32_t xRes, std::uint32_t yRes) {
    // Little-endian writers; le32 is built from two le16 halves, low half first.
    auto le16 = [](int v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    auto le32 = [&](std::uint32_t v) { return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16)); };
    // "II*\0" marks a little-endian TIFF, and le32(8) puts the first IFD right after the 8-byte
    // header.
    std::string t = "II*\0"s + le32(8);
    // The IFD holds two entries.
    t += le16(2);
    // Tag 282 (XResolution), type 5 (RATIONAL), count 1. Its value lies after 8 header bytes, the
    // 2-byte count, two 12-byte entries and the 4-byte next-IFD link: offset 38.
    t += le16(282) + le16(5) + le32(1) + le32(8 + 2 + 24 + 4);
    // Tag 283 (YResolution) points 8 bytes further, to offset 46, because one rational takes 8
    // bytes.
    t += le16(283) + le16(5) + le32(1) + le32(8 + 2 + 24 + 4 + 8);
    // A next-IFD offset of zero ends the chain.
    t += le32(0);
    // The two rationals at offsets 38 and 46, each with denominator 1.
    t += le32(xRes) + le32(1) + le32(yRes) + le32(1);
    return t;
}

std::string Exif(std::uint32_t xRes, std::uint32_t yRes) {
    // The APP1 body starts "Exif\0\0" and is followed by the TIFF block.
    return Segment(0xE1, std::string("Exif\0\0", 6) + ExifTiff(xRes, yRes));
}

const std::string kSoi = "\xFF\xD8";

TEST(ImageFormat, DetectedByMagicBytes) {
    // A placeable WMF header: four magic bytes and sixteen more, which make ten 16-bit words in
    // all. The checksum appended after it is their little-endian XOR.
    std::string wmf = "\xD7\xCD\xC6\x9A"s + std::string(16, '\x01');
    std::uint16_t x = 0;
    for (int i = 0; i < 10; ++i)
        x ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(wmf[2 * i]) | static_cast<std::uint8_t>(wmf[2 * i + 1]) << 8);
    wmf += std::string{static_cast<char>(x), static_cast<char>(x >> 8)};
    // An EMF header: record type 1 in the first byte and " EMF" at offset 40, inside a 44-byte
    // buffer.
    std::string emf(44, '\0');
    emf[0] = 1;
    emf.replace(40, 4, " EMF");
    // Near misses are expected to be refused: a BMP with a reserved word set, a PNG signature one
    // byte short, "GIF88a", an empty input and a lone "B".
    const std::pair<std::string, int> cases[] = {
        {wmf, kImageWmf},
        {emf, kImageEmf},
        {"BM" + std::string(12, '\0'), kImageBmp},
        {"BM" + std::string(4, '\0') + "\x01" + std::string(7, '\0'), kImageUnknown}, // reserved word set
        {kSoi, kImageJpeg},
        {"II*\0"s, kImageTiff},
        {"MM\0*"s, kImageTiff},
        {"\x89PNG\r\n\x1A\n", kImagePng},
        {"\x89PNG\r\n\x1A", kImageUnknown},
        {"GIF87a", kImageGif},
        {"GIF89a", kImageGif},
        {"GIF88a", kImageUnknown},
        {"", kImageUnknown},
        {"B", kImageUnknown},
    };
    // The message prints the size, since the bytes themselves may not print.
    for (const auto& [bytes, kind] : cases) EXPECT_EQ(DetectImageFormat(bytes), kind) << bytes.size();
}

TEST(JpegHeader, ScanTable) {
    struct Case {
        const char* what;
        std::string bytes;
        TPDFJpegInfo expected;
    };
    // Expected fields are width, height, components, densityUnit, xDensity and yDensity. Refused
    // or unreadable frames expect width and height 0, components 3 and unit -1 whatever the file
    // says, while a JFIF read before the failure still shows its densities.
    const Case cases[] = {
        {"baseline with JFIF dpi", kSoi + Jfif(1, 300, 150) + Sof(0xC0, 640, 480, 3), {640, 480, 3, 1, 300, 150}},
        {"progressive gray", kSoi + Sof(0xC2, 17, 9, 1), {17, 9, 1, -1, 0, 0}},
        {"extended CMYK", kSoi + Sof(0xC1, 5, 4, 4), {5, 4, 4, -1, 0, 0}},
        {"lossless frame refused", kSoi + Sof(0xC3, 2, 3, 3), {0, 0, 3, -1, 0, 0}},
        {"12-bit frame refused", kSoi + Segment(0xC1, "\x0C"s + Be16(3) + Be16(2) + "\x01\x01\x11\x00"s),
         {0, 0, 3, -1, 0, 0}},
        {"two components refused", kSoi + Sof(0xC0, 2, 3, 2), {0, 0, 3, -1, 0, 0}},
        {"SOF5 refused", kSoi + Sof(0xC5, 640, 480, 3), {0, 0, 3, -1, 0, 0}},
        {"SOF9 refused", kSoi + Sof(0xC9, 640, 480, 3), {0, 0, 3, -1, 0, 0}},
        {"tables before the frame", kSoi + Segment(0xDB, std::string(65, '\x01')) + Segment(0xC4, "\x00\x01"s) +
                                        Sof(0xC0, 8, 8, 3),
         {8, 8, 3, -1, 0, 0}},
        {"fill bytes", kSoi + "\xFF\xFF\xFF"s + Sof(0xC0, 8, 8, 3).substr(1), {8, 8, 3, -1, 0, 0}},
        {"restart marker without length", kSoi + "\xFF\xD3\xFF"s + Sof(0xC0, 8, 6, 3).substr(1), {8, 6, 3, -1, 0, 0}},
        {"JFIF unit 0 then Exif", kSoi + Jfif(0, 1, 1) + Exif(300, 200) + Sof(0xC0, 4, 4, 3), {4, 4, 3, 1, 300, 200}},
        {"Exif without JFIF is ignored", kSoi + Exif(300, 200) + Sof(0xC0, 4, 4, 3), {4, 4, 3, -1, 0, 0}},
        {"JFIF dpi wins over Exif", kSoi + Jfif(1, 72, 72) + Exif(300, 200) + Sof(0xC0, 4, 4, 3), {4, 4, 3, 1, 72, 72}},
        {"not a JPEG", "\xFF\xD9"s + Sof(0xC0, 4, 4, 3), {0, 0, 3, -1, 0, 0}},
        {"truncated frame header", kSoi + Sof(0xC0, 4, 4, 3).substr(0, 7), {0, 0, 3, -1, 0, 0}},
        {"segment length past the end", kSoi + "\xFF\xE2\xFF\xFF"s, {0, 0, 3, -1, 0, 0}},
        {"junk between segments stops the scan", kSoi + Jfif(1, 96, 96) + "x" + Sof(0xC0, 4, 4, 3), {0, 0, 3, 1, 96, 96}},
    };
    // Each field is checked on its own so a failure names the field and the case.
    for (const auto& c : cases) {
        const TPDFJpegInfo info = ReadJpegInfo(c.bytes);
        EXPECT_EQ(info.width, c.expected.width) << c.what;
        EXPECT_EQ(info.height, c.expected.height) << c.what;
        EXPECT_EQ(info.components, c.expected.components) << c.what;
        EXPECT_EQ(info.densityUnit, c.expected.densityUnit) << c.what;
        EXPECT_EQ(info.xDensity, c.expected.xDensity) << c.what;
        EXPECT_EQ(info.yDensity, c.expected.yDensity) << c.what;
    }
}

// The frame kind and precision are told even where the picture is refused, so a caller can say why.
TEST(JpegHeader, FrameKindAndPrecision) {
    struct Case {
        std::string bytes;
        int frame, precision;
        bool sized;
    };
    // Refused frames still report their marker and precision but no size. A header with no frame
    // at all reports frame 0 and precision 0.
    const Case cases[] = {
        {test::HandMadeJpeg(0xC0, 8), 0xC0, 8, true},  {test::HandMadeJpeg(0xC1, 8), 0xC1, 8, true},
        {test::Cjpeg("-progressive"), 0xC2, 8, true},  {test::HandMadeJpeg(0xC1, 12), 0xC1, 12, false},
        {test::HandMadeJpeg(0xC3, 8), 0xC3, 8, false}, {test::Cjpeg("-arithmetic"), 0xC9, 8, false},
        {kSoi + Jfif(1, 72, 72), 0, 0, false},
    };
    for (const Case& c : cases) {
        const TPDFJpegInfo info = ReadJpegInfo(c.bytes);
        EXPECT_EQ(info.frame, c.frame) << c.frame;
        EXPECT_EQ(info.precision, c.precision) << c.frame;
        EXPECT_EQ(info.width > 0 && info.height > 0, c.sized) << c.frame;
    }
}

// A stream cut anywhere is incomplete; whole streams of every kind are complete, bytes after EOI or not.
TEST(JpegHeader, CompletenessOfTheWholeStream) {
    // For each encoder option set, the whole stream must be complete, with or without trailing
    // bytes. No strict prefix may be complete.
    for (const char* options : {"", "-progressive", "-restart 1", "-arithmetic", "-grayscale -optimize"}) {
        const std::string jpeg = test::Cjpeg(options);
        EXPECT_TRUE(JpegDataComplete(jpeg)) << options;
        EXPECT_TRUE(JpegDataComplete(jpeg + "trailing bytes \xFF\xD8"s)) << options;
        // Cuts run from 0 to size - 1. After the first wrong answer the loop stops so one option
        // set adds one failure, not hundreds.
        for (std::size_t cut = 0; cut < jpeg.size(); ++cut)
            if (JpegDataComplete(std::string_view(jpeg).substr(0, cut))) {
                ADD_FAILURE() << options << " cut at " << cut << " of " << jpeg.size();
                break;
            }
    }
    const std::string jpeg = test::Cjpeg();
    const std::string restarts = test::Cjpeg("-restart 1");
    // Positions of the scan header (0xDA) and of the first quantization table (0xDB), which the
    // name takes as the end of the JFIF segment.
    const std::size_t scan = test::FindMarker(jpeg, 0xDA), afterJfif = test::FindMarker(jpeg, 0xDB);
    // The RST1 marker in a stream written with a restart after every MCU row.
    const std::size_t second = test::FindMarker(restarts, 0xD1);
    // "restart markers out of order" replaces RST1 with RST3. "no frame" drops the bytes from SOF0
    // up to the first DHT marker.
    const std::pair<const char*, std::string> incomplete[] = {
        {"no scan", jpeg.substr(0, scan) + "\xFF\xD9"s},
        {"no frame",
         jpeg.substr(0, test::FindMarker(jpeg, 0xC0)) + jpeg.substr(test::FindMarker(jpeg, 0xC4))},
        {"junk between segments", jpeg.substr(0, afterJfif) + "junk" + jpeg.substr(afterJfif)},
        {"restart markers out of order",
         restarts.substr(0, second) + "\xFF\xD3"s + restarts.substr(second + 2)},
        {"a second start marker", jpeg.substr(0, afterJfif) + "\xFF\xD8"s + jpeg.substr(afterJfif)},
        {"segment longer than the file", kSoi + "\xFF\xE1\xFF\xF0"s + std::string(100, 'x')},
        {"not a JPEG", "\x89PNG\r\n\x1A\n"s + jpeg},
    };
    // Each broken stream must be reported incomplete.
    for (const auto& [what, bytes] : incomplete) EXPECT_FALSE(JpegDataComplete(bytes)) << what;
    // Fill bytes before a marker and markers without a length between segments are allowed.
    EXPECT_TRUE(JpegDataComplete(jpeg.substr(0, afterJfif) + "\xFF\xFF\xFF\xD0"s + jpeg.substr(afterJfif)));
}

// Only frames PDF readers draw are imported as /DCTDecode data, and counted as a page.
TEST(JpegImport, FramesReadersCannotDrawAreRefused) {
    // Baseline, extended 8-bit and progressive frames are accepted. 12-bit, lossless and
    // arithmetic-coded frames are not.
    const std::pair<std::string, bool> cases[] = {
        {test::HandMadeJpeg(0xC0, 8), true},  {test::HandMadeJpeg(0xC1, 8), true},
        {test::Cjpeg("-progressive"), true},  {test::HandMadeJpeg(0xC1, 12), false},
        {test::HandMadeJpeg(0xC3, 8), false}, {test::Cjpeg("-arithmetic"), false},
    };
    for (const auto& [jpeg, imported] : cases) {
        TLectern pdf;
        // The message prints the frame marker so a failing row can be told apart.
        EXPECT_EQ(pdf.AddImageFromBytes(jpeg, 0) != 0, imported) << ReadJpegInfo(jpeg).frame;
        // CountImagePages must agree with import: one page when accepted, none when refused.
        EXPECT_EQ(CountImagePages(jpeg), imported ? 1 : 0) << ReadJpegInfo(jpeg).frame;
    }
}

TEST(JpegImport, StreamIsTheFileAndColourSpaceFollowsComponents) {
    struct Case {
        int components;
        const char* space;
        bool decode;
    };
    // The colour space follows the component count. Only the 4-component case expects an inverted
    // /Decode array.
    for (const Case& c : {Case{3, "DeviceRGB", false}, Case{1, "DeviceGray", false}, Case{4, "DeviceCMYK", true}}) {
        // The stream is SOI, JFIF at 200 x 100 dpi, a 30 x 20 frame and EOI, with no scan data.
        const std::string jpeg = kSoi + Jfif(1, 200, 100) + Sof(0xC0, 30, 20, c.components) + "\xFF\xD9"s;
        TLectern pdf;
        ASSERT_NE(pdf.AddImageFromBytes(jpeg, 0), 0) << c.components;
        const TPDFImage* image = pdf.SelectedImage();
        EXPECT_EQ(image->kind, TPDFImage::kJpeg);
        // JFIF unit 1 (dots per inch) is expected as resolutionUnit 2.
        EXPECT_EQ(image->resolutionUnit, 2);
        EXPECT_EQ(image->xResolution, 200);
        EXPECT_EQ(image->yResolution, 100);
        auto* stream = As<TPDFStream>(image->xobjectRef->Resolve());
        ASSERT_NE(stream, nullptr);
        // The stream data must be the file byte for byte, with no recoding.
        EXPECT_EQ(stream->Data(), jpeg);
        // The exact key order of the serialized dictionary is part of the expectation. Unlike the
        // bitmap case, no /Name key is expected.
        std::string dict = "<<\n/Length " + std::to_string(jpeg.size()) + "\n/Type /XObject\n/Subtype /Image\n/Width 30\n"
                           "/Height 20\n/ColorSpace /" + c.space + "\n";
        if (c.decode) dict += "/Decode [ 1 0 1 0 1 0 1 0 ]\n";
        dict += "/BitsPerComponent 8\n/Filter /DCTDecode\n>>\n";
        EXPECT_EQ(stream->Dictionary()->Serialize(), dict);
    }
    TLectern pdf;
    // An SOF5 frame makes AddImageFromBytes return 0.
    EXPECT_EQ(pdf.AddImageFromBytes(kSoi + Sof(0xC5, 30, 20, 3), 0), 0);
}

TEST(ResourceNames, PrefixAndEightHexDigits) {
    const std::string a = NewResourceName("LecternIm"), b = NewResourceName("LecternIm");
    // 17 characters: the 9-character prefix and 8 lowercase hex digits.
    ASSERT_EQ(a.size(), 17u);
    EXPECT_EQ(a.substr(0, 9), "LecternIm");
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 9), std::string::npos);
    // Two names in a row must differ.
    EXPECT_NE(a, b);
}

// Under SOURCE_DATE_EPOCH names count from a restart, so each conversion names as a fresh process would;
// without it they stay random.
TEST(ResourceNames, ReproducibleNamesRepeatAfterARestart) {
    // The variable's old value is kept so it can be put back at the end.
    const char* previous = std::getenv("SOURCE_DATE_EPOCH");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    const auto names = [] {
        // Each call restarts the naming and takes three names.
        RestartResourceNames();
        std::vector<std::string> three;
        for (int i = 0; i < 3; ++i) three.push_back(NewResourceName("LecternIm"));
        return three;
    };
    // With a fixed epoch the sequence after a restart must repeat.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    const auto first = names();
    // An extra name drawn between restarts must not shift the next run.
    NewResourceName("LecternIm");
    EXPECT_EQ(names(), first);
    // The three names within one run must be distinct.
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 3u);
    unsetenv("SOURCE_DATE_EPOCH");
    // Once the variable is removed, a restart must not give the same three names.
    EXPECT_NE(names(), first);
    if (saved) setenv("SOURCE_DATE_EPOCH", saved->c_str(), 1);
}

// A BMP made by hand: `rows` top row first, each already packed for `bits`; stored bottom-up.
std::string Bmp(int width, int height, int bits, const std::vector<std::string>& rows,
                const std::vector<std::array<int, 3>>& palette) {
    // Writes the low n bytes of v, least significant first.
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
        return s;
    };
    // Rows are padded to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 * 4 =
    // 12 bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    // 14-byte file header plus 40-byte info header, then 4 bytes per palette entry.
    const std::size_t offset = 54 + palette.size() * 4;
    // File size, a zero reserved word, and the offset of the pixel data.
    std::string bmp = "BM" + le(static_cast<std::uint32_t>(offset + stride * height), 4) + le(0, 4) +
                      le(static_cast<std::uint32_t>(offset), 4);
    // Info header: size 40, width, positive height (rows stored bottom-up), 1 plane, bits, no
    // compression, image size 0, 3780 pixels per metre each way, colours used = palette size,
    // important colours 0.
    bmp += le(40, 4) + le(width, 4) + le(height, 4) + le(1, 2) + le(bits, 2) + le(0, 4) + le(0, 4) + le(3780, 4) +
           le(3780, 4) + le(static_cast<std::uint32_t>(palette.size()), 4) + le(0, 4);
    // Palette entries are stored blue, green, red, then a zero byte.
    for (auto [r, g, b] : palette) bmp += std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), 0};
    // The last row is written first, so rows[0] ends up at the bottom of the file, which is the
    // top of the picture.
    for (int y = height - 1; y >= 0; --y) {
        std::string row = rows[y];
        // Pads the row with zeros to the stride; a row longer than the stride would be cut.
        row.resize(stride, '\0');
        bmp += row;
    }
    return bmp;
}

// Index i maps to gray (i, i, i), so every entry is a gray.
std::vector<std::array<int, 3>> GrayRamp() {
    std::vector<std::array<int, 3>> p;
    for (int i = 0; i < 256; ++i) p.push_back({i, i, i});
    return p;
}

TEST(BitmapImport, SamplesColourSpacesAndDecodeArrays) {
    struct Case {
        const char* what;
        std::string bmp;
        std::string samples;
        const char* tail; // the dictionary from /ColorSpace on
    };
    // BMP keeps B G R, so the stored 00 00 FF is red and the stored 01 02 03 comes out as 03 02
    // 01. The 4-bit row 0x01 0x20 holds indices 0, 1, 2 (high nibble first), with its last nibble
    // as padding.
    const Case cases[] = {
        {"24-bit, 3 x 2, top row first in R G B",
         Bmp(3, 2, 24, {"\x00\x00\xff\x00\xff\x00\xff\x00\x00"s, "\x01\x02\x03\x04\x05\x06\x07\x08\x09"s}, {}),
         "\xff\x00\x00\x00\xff\x00\x00\x00\xff\x03\x02\x01\x06\x05\x04\x09\x08\x07"s,
         "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n>>\n"},
        {"8-bit gray ramp palette", Bmp(2, 1, 8, {"\x10\xf0"s}, GrayRamp()), "\x10\xf0"s,
         "/ColorSpace /DeviceGray\n/BitsPerComponent 8\n>>\n"},
        // A palette stays a palette (its indices and /Indexed), as a decoded page's does.
        {"8-bit colour palette", Bmp(2, 1, 8, {"\x01\x00"s}, {{1, 2, 3}, {250, 0, 10}}), "\x01\x00"s,
         "/ColorSpace [ /Indexed /DeviceRGB 1 <010203FA000A> ]\n/BitsPerComponent 8\n>>\n"},
        {"4-bit palette", Bmp(3, 1, 4, {"\x01\x20"s}, {{0, 0, 0}, {9, 8, 7}, {1, 2, 3}}), "\x01\x20"s,
         "/ColorSpace [ /Indexed /DeviceRGB 2 <000000090807010203> ]\n/BitsPerComponent 4\n>>\n"},
    };
    for (const auto& c : cases) {
        TLectern pdf;
        ASSERT_NE(pdf.AddImageFromBytes(c.bmp, 0), 0) << c.what;
        const TPDFImage* image = pdf.SelectedImage();
        EXPECT_EQ(image->kind, TPDFImage::kBitmap);
        // 3780 pixels per metre times 0.0254 is 96.012, which becomes 96.
        EXPECT_EQ(image->xResolution, 96) << c.what; // 3780 per metre
        auto* stream = As<TPDFStream>(image->xobjectRef->Resolve());
        EXPECT_EQ(stream->Data(), c.samples) << c.what;
        const std::string dict = stream->Dictionary()->Serialize();
        // Bitmap dictionaries carry /Name with the resource name, between /Height and /ColorSpace.
        const std::string head = "<<\n/Length " + std::to_string(c.samples.size()) +
                                 "\n/Type /XObject\n/Subtype /Image\n/Width " + std::to_string(image->width) +
                                 "\n/Height " + std::to_string(image->height) + "\n/Name /" + image->resourceName + "\n";
        EXPECT_EQ(dict, head + c.tail) << c.what;
    }
}

TEST(BitmapImport, BlackAndWhiteIsGroup4WhicheverEntryIsBlack) {
    test::TempDir dir;
    // 0xa5 0x80: pixels 1 0 1 0 0 1 0 1 1 0, as indices into the palette.
    for (const bool blackFirst : {true, false}) {
        SCOPED_TRACE(blackFirst ? "entry 0 black" : "entry 0 white");
        const std::vector<std::array<int, 3>> palette =
            blackFirst ? std::vector<std::array<int, 3>>{{0, 0, 0}, {255, 255, 255}}
                       : std::vector<std::array<int, 3>>{{255, 255, 255}, {0, 0, 0}};
        TLectern pdf;
        // 0xa5 0x80 is 10100101 1 followed by padding, for a 10 x 1 picture at 1 bit.
        ASSERT_NE(pdf.AddImageFromBytes(Bmp(10, 1, 1, {"\xa5\x80"s}, palette), 0), 0);
        const std::string dict = pdf.SelectedImage()->xobject->Serialize();
        EXPECT_NE(dict.find("/ColorSpace /DeviceGray\n/BitsPerComponent 1\n/Filter /CCITTFaxDecode\n"),
                  std::string::npos)
            << dict;
        // A 10 x 1 page covered by the image renders one device pixel per image pixel.
        pdf.SetPageDimensions(10, 1);
        pdf.DrawRotatedImage(0, 0, 10, 1, 0);
        ASSERT_EQ(pdf.SaveToFile(dir / "bw.pdf"), 1);
        const test::Pixels drawn = test::RenderMuPdf(dir / "bw.pdf", 10, 1);
        ASSERT_EQ(drawn.width, 10);
        const int bits[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0};
        // Entry 0 black means a 1 bit picks white, so 255. With entry 0 white, a 1 bit is black,
        // so 0.
        for (int x = 0; x < 10; ++x) EXPECT_EQ(drawn.At(x, 0, 0), (bits[x] == 1) == blackFirst ? 255 : 0) << x;
    }
}

TEST(BitmapImport, CompressFlagDeflatesTheSamples) {
    TLectern pdf;
    // With compression on, the samples are expected under /FlateDecode.
    pdf.SetCompressImages(1);
    const std::string bmp = Bmp(3, 2, 24, {std::string(9, '\x11'), std::string(9, '\x22')}, {});
    ASSERT_NE(pdf.AddImageFromBytes(bmp, 0), 0);
    auto* stream = As<TPDFStream>(pdf.SelectedImage()->xobjectRef->Resolve());
    EXPECT_EQ(As<TPDFName>(stream->Dictionary()->GetValue("Filter"))->Value(), "FlateDecode");
    // Each row holds one repeated byte, so the B G R to R G B reorder does not change the expected
    // samples.
    EXPECT_EQ(stream->DecodedData(), std::string(9, '\x11') + std::string(9, '\x22'));
}

// Compressed samples go through the PNG predictor when that makes them smaller (a gradient), and not when it
// does not pay; either way they decode to the same samples, here and in MuPDF.
TEST(BitmapImport, CompressedSamplesArePredictedWhereThatIsSmaller) {
    const int width = 64, height = 48;
    std::vector<std::string> gradient, noise;
    // A fixed seed keeps the noise the same on every run.
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        std::string row, random;
        for (int x = 0; x < width; ++x) {
            // Smooth but never repeating, as a photograph is.
            row += {static_cast<char>(x * 3 + y), static_cast<char>(x * y / 8),
                    static_cast<char>(128 + 100 * std::sin(x / 7.0) * std::cos(y / 5.0))};
            // A linear congruential step; its top byte is taken as each random sample.
            for (int c = 0; c < 3; ++c) random += static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
        }
        gradient.push_back(row);
        noise.push_back(random);
    }
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        bool predicted;
    };
    for (const Case& c : {Case{"gradient", gradient, true}, Case{"noise", noise, false}}) {
        TLectern plain, packed;
        packed.SetCompressImages(1);
        const std::string bmp = Bmp(width, height, 24, c.rows, {});
        ASSERT_NE(plain.AddImageFromBytes(bmp, 0), 0);
        ASSERT_NE(packed.AddImageFromBytes(bmp, 0), 0);
        auto* raw = As<TPDFStream>(plain.SelectedImage()->xobjectRef->Resolve());
        auto* stream = As<TPDFStream>(packed.SelectedImage()->xobjectRef->Resolve());
        const std::string dict = stream->Dictionary()->Serialize();
        // The predictor parameters must appear for the gradient and must be absent for the noise.
        EXPECT_EQ(dict.find("/DecodeParms <<\n/Predictor 15\n/Colors 3\n/BitsPerComponent 8\n/Columns 64\n>>") !=
                      std::string::npos,
                  c.predicted)
            << c.what << "\n" << dict;
        // The decoded compressed samples must equal what the uncompressed import stored.
        EXPECT_EQ(stream->DecodedData(), raw->Data()) << c.what;
        packed.SetPageDimensions(width, height);
        packed.FitImage(0, height, width, height, 0, 0, 0);
        test::TempDir dir;
        ASSERT_EQ(packed.SaveToFile(dir / "p.pdf"), 1);
        EXPECT_EQ(test::Run("qpdf --check " + test::Quote(dir / "p.pdf")).exitCode, 0);
        const test::Pixels drawn = test::RenderMuPdf(dir / "p.pdf", width, height);
        ASSERT_EQ(drawn.width, width);
        // MuPDF's RGB output must equal the uncompressed samples exactly, predictor or not.
        EXPECT_EQ(drawn.data, raw->Data()) << c.what;
    }
}

TEST(InvertImage, DecodeArraysFlipAndBack) {
    struct Case {
        std::string bmp;
        // Each InvertImage(0) toggles between the two arrays; InvertImage(1) at the end must
        // remove /Decode.
        std::vector<std::string> decodes; // after each InvertImage(0)
    };
    const Case cases[] = {
        // Black and white is Group 4 coded with black as ink, whichever palette entry was black.
        {Bmp(8, 1, 1, {"\x0f"s}, {{255, 255, 255}, {0, 0, 0}}), {"[ 1 0 ]", "[ 0 1 ]"}},
        {Bmp(1, 1, 24, {"\x01\x02\x03"s}, {}), {"[ 1 0 1 0 1 0 ]", "[ 0 1 0 1 0 1 ]", "[ 1 0 1 0 1 0 ]"}},
        {Bmp(1, 1, 8, {"\x05"s}, GrayRamp()), {"[ 1 0 ]", "[ 0 1 ]"}},
    };
    for (const auto& c : cases) {
        TLectern pdf;
        ASSERT_NE(pdf.AddImageFromBytes(c.bmp, 0), 0);
        TPDFDictionary* dict = pdf.SelectedImage()->xobject;
        for (const auto& expected : c.decodes) {
            EXPECT_EQ(pdf.InvertImage(0), 1);
            EXPECT_EQ(dict->GetValue("Decode")->Serialize(), expected);
        }
        EXPECT_EQ(pdf.InvertImage(1), 1);
        EXPECT_EQ(dict->GetValue("Decode"), nullptr);
    }

    // Colour spaces that are arrays, and decode arrays of another shape, are left alone.
    TPDFStructure s;
    // InvertDecode is called directly on hand-parsed dictionaries.
    TPDFImage image(s, "X", 0);
    image.xobject = As<TPDFDictionary>(s.ParseObject("<< /ColorSpace [ /Indexed /DeviceRGB 1 <000000FFFFFF> ] >>"));
    // An /Indexed colour space is an array, so nothing is flipped and false is returned.
    EXPECT_FALSE(image.InvertDecode(false));
    image.xobject = As<TPDFDictionary>(s.ParseObject("<< /ColorSpace /DeviceGray /Decode [ 0 0.5 ] >>"));
    // [ 0 0.5 ] is neither [ 0 1 ] nor [ 1 0 ], so it is left alone.
    EXPECT_FALSE(image.InvertDecode(false));
    image.xobject = As<TPDFDictionary>(s.ParseObject("<< /ColorSpace /DeviceRGB /Decode [ 1 0 0 1 1 0 ] >>"));
    // Mixed pairs in an RGB /Decode are left alone too.
    EXPECT_FALSE(image.InvertDecode(false));
    image.xobject = As<TPDFDictionary>(s.ParseObject("<< /ImageMask true /Decode [ 1 0 ] >>"));
    // An image mask has no colour space, yet its [ 1 0 ] flips to [ 0 1 ].
    EXPECT_TRUE(image.InvertDecode(false));
    EXPECT_EQ(image.xobject->GetValue("Decode")->Serialize(), "[ 0 1 ]");
}

// A picture of the given size and resolution, ready to be fitted.
TPDFImage* Picture(TLectern& pdf, int width, int height, int xRes = 0, int yRes = 0) {
    // A header-only JPEG; xRes and yRes default to 0, a JFIF density of zero.
    const std::string jpeg = kSoi + Jfif(1, xRes, yRes) + Sof(0xC0, width, height, 3);
    // Returns null when the import is refused.
    if (!pdf.AddImageFromBytes(jpeg, 0)) return nullptr;
    return pdf.SelectedImage();
}

// Returns the data of the page tree's target content stream.
std::string Content(TLectern& pdf) { return pdf.SelectedDocument()->PageTree()->TargetStream()->Data(); }

TEST(ImageDrawing, FitImageMatrices) {
    struct Case {
        const char* what;
        int width, height, xRes, yRes;
        int hAlign, vAlign, rotate;
        const char* lines; // the matrix lines
    };
    // The page is 612 x 792 and FitImage is given the whole page from its top edge. Examples: 1000
    // x 500 scales to 612 x 306, centred at y = (792 - 306) / 2 = 243, or at 486 when top-aligned.
    // 100 x 400 scales to 198 x 792 and right-aligns at 612 - 198 = 414. At 300 x 150 dpi, 300 x
    // 200 pixels have the shape of 150 x 200, so it fits as 594 x 792.
    const Case cases[] = {
        {"centred, wide picture", 1000, 500, 0, 0, 1, 1, 0, "612 0 0 306 0 243 cm\n"},
        {"centred, quarter turn", 1000, 500, 0, 0, 1, 1, 1, "0 1 -1 0 504 0 cm\n792 0 0 396 0 0 cm\n"},
        {"top left", 1000, 500, 0, 0, 0, 0, 0, "612 0 0 306 0 486 cm\n"},
        {"bottom right, tall picture", 100, 400, 0, 0, 2, 2, 0, "198 0 0 792 414 0 cm\n"},
        {"minus a quarter turn", 1000, 500, 0, 0, 0, 0, 2, "0 -1 1 0 0 792 cm\n792 0 0 396 0 0 cm\n"},
        {"half turn", 1000, 500, 0, 0, 1, 1, 3, "-1 0 0 -1 612 549 cm\n612 0 0 306 0 0 cm\n"},
        {"non-square pixels fit as 150 x 200", 300, 200, 300, 150, 0, 0, 0, "594 0 0 792 0 0 cm\n"},
        {"equal resolutions change nothing", 300, 200, 150, 150, 0, 0, 0, "612 0 0 408 0 384 cm\n"},
    };
    // Each case expects the matrices inside one q/Q pair, followed by the Do of the image's name.
    for (const auto& c : cases) {
        TLectern pdf;
        ASSERT_NE(Picture(pdf, c.width, c.height, c.xRes, c.yRes), nullptr) << c.what;
        ASSERT_EQ(pdf.FitImage(0, 792, 612, 792, c.hAlign, c.vAlign, c.rotate), 1) << c.what;
        const std::string name = pdf.SelectedImage()->resourceName;
        EXPECT_EQ(Content(pdf), "q\n" + std::string(c.lines) + "/" + name + " Do\nQ\n") << c.what;
    }
}

TEST(ImageDrawing, RotatedImageAndResources) {
    TLectern pdf;
    TPDFImage* image = Picture(pdf, 10, 20);
    ASSERT_NE(image, nullptr);
    // An angle of 0 gives a translation to (15, 30), then the size as a scale.
    ASSERT_EQ(pdf.DrawRotatedImage(15, 30, 100, 200, 0), 1);
    EXPECT_EQ(Content(pdf), "q\n1 0 0 1 15 30 cm\n100 0 0 200 0 0 cm\n/" + image->resourceName + " Do\nQ\n");
    // An angle of 270 is expected as the matrix 0 -1 1 0 0 792, drawn after the first image's Q.
    ASSERT_EQ(pdf.DrawRotatedImage(0, 792, 792, 612, 270), 1);
    EXPECT_NE(Content(pdf).find("Q\nq\n0 -1 1 0 0 792 cm\n792 0 0 612 0 0 cm\n"), std::string::npos) << Content(pdf);

    // Drawn twice on one page and once on another: one entry per page, the same name.
    const std::string entry = "/" + image->resourceName + " " + image->xobjectRef->Serialize();
    auto xobjects = [&] {
        return pdf.SelectedDocument()->PageTree()->PageResources()->GetValue("XObject", true)->Serialize();
    };
    EXPECT_EQ(xobjects(), "<<\n" + entry + "\n>>\n");
    // On a new page FitImage draws the selected image again, and the new page's resources must
    // also hold just one entry.
    pdf.NewPage();
    pdf.FitImage(0, 792, 612, 792, 0, 0, 0);
    EXPECT_EQ(xobjects(), "<<\n" + entry + "\n>>\n");

    // A stale entry under the same name is replaced; a value that is not a dictionary is repaired.
    TPDFPageTree* tree = pdf.SelectedDocument()->PageTree();
    TPDFStructure& s = pdf.SelectedDocument()->Store();
    // A stale reference under the image's name and an unrelated /Other entry are planted.
    tree->PageResources()->SetValue("XObject", s.ParseObject("<< /" + image->resourceName + " 999 0 R /Other 5 0 R >>"));
    tree->AddImageResource(*image);
    // The stale reference must give way to the real one while /Other stays.
    EXPECT_EQ(xobjects(), "<<\n" + entry + "\n/Other 5 0 R\n>>\n");
    // A number in place of the /XObject dictionary must be replaced by a dictionary holding only
    // the image.
    tree->PageResources()->SetValue("XObject", s.NewNumeric(3));
    tree->AddImageResource(*image);
    EXPECT_EQ(xobjects(), "<<\n" + entry + "\n>>\n");
}

} // namespace
} // namespace pictavo
