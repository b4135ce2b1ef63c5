/*
 * Tests DecodeBmp by writing BMP files byte by byte with BmpFile, PackRow and StoredRows, then
 * comparing the raster's size, depth, pixels and palette with what the stored values imply. The
 * expectations are these: indexed depths keep their packed indices, top row first, unpadded, with
 * a palette of exactly 2^bits entries. Direct-colour depths come out as 24-bit RGB triples with an
 * empty palette. Run-length streams are hand-written through RunLengthFile, and ImageMagick output
 * serves as a reference. Damaged files must fail with a keyword in the error and leave the raster
 * empty, and a seeded mutation loop checks that whatever still decodes is self-consistent.
 */
#include "pdf/bmp_decoder.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pictavo {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Values of the header's compression field; 4 and 5 appear only as literals in the refusal cases.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Each int keeps only its low byte through the char cast, so one helper serves header bytes and
// expected pixel strings alike.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Least significant byte first, `bytes` of them; a negative height cast to uint32, such as -2 in 4
// bytes, is written as FE FF FF FF.
void PutLittle(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A BMP as a writer would lay it out; fields left alone make a valid file.
struct BmpFile {
    // 12 selects the core layout with 16-bit width and height and no compression field; any other
    // value writes the 40 info bytes, then masks, then zero fill up to this size.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1; // negative: rows stored top first
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    // Written only when headerSize is not 12.
    std::uint32_t compression = kRgb;
    // Written into the header as is; it does not decide how many palette entries Build writes.
    std::uint32_t colorsUsed = 0;
    // Both resolutions stay 0 unless a test sets them.
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::vector<std::uint32_t> masks; // inside the header when it has room, else right after it
    std::vector<Rgb> palette;
    std::string pixels;                       // as stored
    std::optional<std::uint32_t> pixelOffset; // default: right after the palette

    // Lays out the 14-byte file header, then the info header with its masks, then the palette,
    // then the pixels. The size and offset fields are computed from the parts, so changing one
    // field keeps the rest consistent.
    std::string Build() const {
        std::string header;
        PutLittle(header, headerSize, 4);
        if (headerSize == 12) {
            PutLittle(header, static_cast<std::uint32_t>(width), 2);
            PutLittle(header, static_cast<std::uint32_t>(height), 2);
            PutLittle(header, planes, 2);
            PutLittle(header, bits, 2);
        } else {
            PutLittle(header, static_cast<std::uint32_t>(width), 4);
            PutLittle(header, static_cast<std::uint32_t>(height), 4);
            PutLittle(header, planes, 2);
            PutLittle(header, bits, 2);
            PutLittle(header, compression, 4);
            // The image-size field always equals the bytes actually stored.
            PutLittle(header, static_cast<std::uint32_t>(pixels.size()), 4);
            PutLittle(header, static_cast<std::uint32_t>(xPelsPerMeter), 4);
            PutLittle(header, static_cast<std::uint32_t>(yPelsPerMeter), 4);
            PutLittle(header, colorsUsed, 4);
            // Important-colours field, always zero.
            PutLittle(header, 0, 4);
            // With headerSize 40 and masks present, the loop runs past 40 bytes and the resize
            // below does nothing, so the masks land right after the header.
            for (std::uint32_t m : masks) PutLittle(header, m, 4);
            // Zero-fills V4 and V5 headers, for example 40 written bytes padded to 108 or 124.
            if (header.size() < headerSize) header.resize(headerSize, '\0');
        }
        for (const Rgb& c : palette) {
            // Palette entries are stored as B, G, R.
            header += Bytes({c[2], c[1], c[0]});
            // Core palettes use 3-byte entries, and all other headers 4 bytes with a zero reserved
            // byte.
            if (headerSize != 12) header.push_back('\0');
        }
        std::string file = "BM";
        // By default the offset points just past the palette; overriding it can cut a palette
        // short, fall inside the header or point past the end.
        const std::uint32_t offset = pixelOffset.value_or(static_cast<std::uint32_t>(14 + header.size()));
        // The file-size field counts the 14-byte file header too.
        PutLittle(file, static_cast<std::uint32_t>(14 + header.size() + pixels.size()), 4);
        PutLittle(file, 0, 4);
        PutLittle(file, offset, 4);
        return file + header + pixels;
    }
};

// Indices packed most significant bits first, colours little-endian; `fillUnused` sets the bits past the
// last pixel, as a careless writer might.
std::string PackRow(int bits, const std::vector<std::uint32_t>& values, bool fillUnused = false) {
    // For 8 bits and more, each value is written little-endian in bits/8 bytes, so the 24-bit
    // 0x123456 becomes 56 34 12, that is B, G, R.
    std::string row;
    if (bits >= 8) {
        for (std::uint32_t v : values) PutLittle(row, v, bits / 8);
        return row;
    }
    // Room for every index rounded up to whole bytes, with no 4-byte padding.
    row.assign((values.size() * bits + 7) / 8, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t bit = i * bits;
        // Pixel i starts at bit i*bits counted from the top of the first byte; with 4 bits, {1, 2,
        // 15} gives 0x12, 0xF0.
        row[bit / 8] = static_cast<char>(row[bit / 8] | (values[i] << (8 - bits - bit % 8)));
    }
    // Bits used in the last byte; 0 means the row ends on a byte boundary and there is nothing to
    // fill.
    const std::size_t used = values.size() * bits % 8;
    // With three 1-bit pixels, used is 3 and 0xFF >> 3 is 0x1F, so {1, 0, 1} becomes 0xA0 | 0x1F =
    // 0xBF.
    if (fillUnused && used != 0) row.back() = static_cast<char>(row.back() | (0xFF >> used));
    return row;
}

// Rows given top first, stored in the file's order with 4-byte padding filled with junk.
std::string StoredRows(int bits, const std::vector<std::vector<std::uint32_t>>& rows, bool topDown) {
    // The decoder must ignore both the set padding bits and the 0xA5 padding bytes, because the
    // expected rasters are built from clean PackRow output.
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Bottom-up files store the last given row first.
        std::string row = PackRow(bits, rows[topDown ? i : rows.size() - 1 - i], true);
        while (row.size() % 4 != 0) row.push_back('\xA5');
        out += row;
    }
    return out;
}

// Prefix for gtest failure messages.
std::string Describe(const std::string& error) {
    return "error: " + error;
}

// Width and height as given to the header; height here is always positive.
struct Size {
    std::int32_t width, height;
};
// Widths 3, 13, 1 and 8 leave partial bytes and rows needing 4-byte padding; 1x1 is the smallest
// picture.
constexpr Size kSizes[] = {{3, 2}, {13, 5}, {1, 1}, {8, 3}};

// ---- Uncompressed pictures ----

TEST(BmpDecoder, IndexedDepthsKeepTheirIndicesInBothRowOrders) {
    // Every indexed depth against every size and both row orders; the trace names the failing
    // combination.
    for (int bits : {1, 4, 8}) {
        for (Size size : kSizes) {
            for (bool topDown : {false, true}) {
                SCOPED_TRACE(testing::Message() << bits << " bits " << size.width << "x" << size.height
                                                << (topDown ? " top-down" : " bottom-up"));
                std::vector<std::vector<std::uint32_t>> rows(size.height);
                std::string expected;
                for (int y = 0; y < size.height; ++y) {
                    for (int x = 0; x < size.width; ++x) {
                        // Varied indices that wrap modulo 2^bits, so high indices such as 15 or
                        // 255-range values are exercised.
                        rows[y].push_back((x * 7 + y * 3 + 1) % (1u << bits));
                    }
                    // Expected pixels are the clean packed rows concatenated top first, with no
                    // row padding.
                    expected += PackRow(bits, rows[y]);
                }
                BmpFile bmp;
                bmp.bits = static_cast<std::uint16_t>(bits);
                bmp.width = size.width;
                // A negative height marks top-down storage, yet raster.height must come out
                // positive.
                bmp.height = topDown ? -size.height : size.height;
                // A full palette with distinct entries; a channel swap or an off-by-one index
                // would show. For 8 bits the casts wrap 255-i and i*3 into a byte.
                for (int i = 0; i < (1 << bits); ++i) {
                    bmp.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                           static_cast<std::uint8_t>(i * 3)});
                }
                bmp.pixels = StoredRows(bits, rows, topDown);

                TPDFRaster raster;
                std::string error;
                ASSERT_TRUE(DecodeBmp(bmp.Build(), raster, nullptr, &error)) << Describe(error);
                EXPECT_EQ(raster.width, size.width);
                EXPECT_EQ(raster.height, size.height);
                EXPECT_EQ(raster.bitsPerPixel, bits);
                EXPECT_EQ(std::string(raster.pixels.begin(), raster.pixels.end()), expected);
                EXPECT_EQ(raster.palette, bmp.palette);
            }
        }
    }
}

// One stored pixel value, as PackRow writes it, and the RGB the decoder must produce from it.
struct Sample {
    std::uint32_t stored;
    Rgb expected;
};

struct DirectCase {
    const char* name;
    std::uint16_t bits;
    std::uint32_t compression;
    std::vector<std::uint32_t> masks;
    std::vector<Sample> samples;
    // 40 unless a case sets another header layout.
    std::uint32_t headerSize = 40;
};

// Expected values show how narrow fields scale: a 5-bit 16 gives 16<<3 | 16>>2 = 132, a 6-bit 32
// gives 32<<2 | 32>>4 = 130, a 4-bit 1 gives 17. Fields wider than 8 bits keep their top 8 bits,
// so the 10-bit 512 gives 128 and the 10-bit 4 gives 1. Bits outside every mask, such as 5-5-5's
// top bit or an alpha byte, are dropped.
TEST(BmpDecoder, DirectColourDepthsComeOutAsRgb) {
    const DirectCase cases[] = {
        {"16-bit 5-5-5",
         16,
         kRgb,
         {},
         {{0x7FFF, {255, 255, 255}},
          {0x7C00, {255, 0, 0}},
          {0x03E0, {0, 255, 0}},
          {0x001F, {0, 0, 255}},
          {0x4210, {132, 132, 132}},
          {0x8421, {8, 8, 8}}, // the top bit is not colour
          {0x0000, {0, 0, 0}}}},
        {"16-bit 5-6-5 bit fields",
         16,
         kBitFields,
         {0xF800, 0x07E0, 0x001F},
         {{0xFFFF, {255, 255, 255}},
          {0xF800, {255, 0, 0}},
          {0x07E0, {0, 255, 0}},
          {0x001F, {0, 0, 255}},
          {0x8410, {132, 130, 132}},
          {0x0020, {0, 4, 0}}}},
        {"16-bit 4-4-4 bit fields with alpha on top",
         16,
         kBitFields,
         {0x0F00, 0x00F0, 0x000F},
         {{0xF123, {17, 34, 51}}, {0x0FFF, {255, 255, 255}}, {0x0800, {136, 0, 0}}}},
        {"16-bit bit fields with a zero green mask",
         16,
         kBitFields,
         {0xF800, 0, 0x001F},
         {{0xFFFF, {255, 0, 255}}, {0x0000, {0, 0, 0}}}},
        {"24-bit",
         24,
         kRgb,
         {},
         {{0x123456, {0x12, 0x34, 0x56}},
          {0xFF0000, {255, 0, 0}},
          {0x00FF00, {0, 255, 0}},
          {0x0000FF, {0, 0, 255}},
          {0x808080, {128, 128, 128}}}},
        {"32-bit B, G, R, unused",
         32,
         kRgb,
         {},
         {{0xAA123456, {0x12, 0x34, 0x56}}, {0xFFFFFFFF, {255, 255, 255}}, {0xFF0000FF, {0, 0, 255}}}},
        {"32-bit bit fields in R, G, B, A order",
         32,
         kBitFields,
         {0x000000FF, 0x0000FF00, 0x00FF0000},
         {{0x80563412, {0x12, 0x34, 0x56}}, {0x000000FF, {255, 0, 0}}, {0xFF000000, {0, 0, 0}}}},
        {"32-bit 10-10-10 bit fields",
         32,
         kBitFields,
         {0x3FF00000, 0x000FFC00, 0x000003FF},
         {{0x3FFFFFFF, {255, 255, 255}},
          {0xC0000000, {0, 0, 0}},
          {512u << 20, {128, 0, 0}},
          {1u << 10, {0, 0, 0}},
          {4, {0, 0, 1}}}},
        {"32-bit alpha bit fields after a 40-byte header",
         32,
         kAlphaBitFields,
         {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
         {{0x7F102030, {0x10, 0x20, 0x30}}, {0xFF000000, {0, 0, 0}}}},
        {"16-bit 5-6-5 in a 56-byte header",
         16,
         kBitFields,
         {0xF800, 0x07E0, 0x001F, 0},
         {{0xF800, {255, 0, 0}}, {0x07E0, {0, 255, 0}}},
         56},
        {"16-bit 5-6-5 in a V4 header",
         16,
         kBitFields,
         {0xF800, 0x07E0, 0x001F, 0},
         {{0xF800, {255, 0, 0}}, {0x001F, {0, 0, 255}}},
         108},
        {"32-bit without bit fields ignores the masks a V5 header holds",
         32,
         kRgb,
         {0x000000FF, 0x0000FF00, 0x00FF0000, 0},
         {{0x00123456, {0x12, 0x34, 0x56}}, {0x00FF0000, {255, 0, 0}}},
         124},
        {"24-bit under a 12-byte core header", 24, kRgb, {}, {{0x123456, {0x12, 0x34, 0x56}}}, 12},
    };
    // Each case runs over every size and both row orders except top-down core files.
    for (const DirectCase& c : cases) {
        for (Size size : kSizes) {
            for (bool topDown : {false, true}) {
                if (topDown && c.headerSize == 12) continue; // core heights are unsigned
                SCOPED_TRACE(testing::Message() << c.name << " " << size.width << "x" << size.height
                                                << (topDown ? " top-down" : " bottom-up"));
                std::vector<std::vector<std::uint32_t>> rows(size.height);
                std::string expected;
                for (int y = 0; y < size.height; ++y) {
                    for (int x = 0; x < size.width; ++x) {
                        // Cycles through the case's samples so each pixel position gets a varied
                        // value.
                        const Sample& s = c.samples[(x * 7 + y * 3) % c.samples.size()];
                        rows[y].push_back(s.stored);
                        // Expected output is R, G, B per pixel, top row first.
                        expected += Bytes({s.expected[0], s.expected[1], s.expected[2]});
                    }
                }
                BmpFile bmp;
                bmp.headerSize = c.headerSize;
                bmp.bits = c.bits;
                bmp.compression = c.compression;
                // For the 40-byte header these masks land after the header; for 56, 108 and 124
                // they sit inside it.
                bmp.masks = c.masks;
                bmp.width = size.width;
                bmp.height = topDown ? -size.height : size.height;
                bmp.pixels = StoredRows(c.bits, rows, topDown);

                TPDFRaster raster;
                std::string error;
                ASSERT_TRUE(DecodeBmp(bmp.Build(), raster, nullptr, &error)) << Describe(error);
                EXPECT_EQ(raster.width, size.width);
                EXPECT_EQ(raster.height, size.height);
                EXPECT_EQ(raster.bitsPerPixel, 24);
                // Direct-colour rasters never carry a palette.
                EXPECT_TRUE(raster.palette.empty());
                EXPECT_EQ(std::string(raster.pixels.begin(), raster.pixels.end()), expected);
            }
        }
    }
}

// ---- Colour tables ----

std::vector<Rgb> Ramp(int count) {
    // Gray ramp where entry i is (i, i, i); the uint8 cast keeps this exact only up to 256
    // entries.
    std::vector<Rgb> palette;
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        palette.push_back({v, v, v});
    }
    return palette;
}

// The decoded palette always has 2^bits entries. Only entries both counted and physically present
// before the pixel offset are taken from the file, and the remaining entries are black. A count of
// 0 means the full table.
TEST(BmpDecoder, PaletteHasOneEntryPerIndexBlackWhereTheFileGivesNone) {
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::uint32_t colorsUsed;
        int written; // entries in the file
        int kept;    // entries expected from the file, the rest black
    } cases[] = {
        {"full gray ramp", 8, 0, 256, 256},
        {"count given as 256", 8, 256, 256, 256},
        {"count smaller than the table written", 4, 3, 16, 3},
        {"count past what the depth allows", 1, 300, 2, 2},
        {"count of 2^31", 8, 0x80000000u, 256, 256},
        {"table cut short by the pixel offset", 8, 0, 5, 5},
        {"count larger than the table written", 8, 200, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile bmp;
        bmp.bits = c.bits;
        bmp.width = 2;
        bmp.height = 2;
        bmp.colorsUsed = c.colorsUsed;
        bmp.palette = Ramp(c.written);
        // Indices 0 and 1 only, which every case keeps from the file.
        bmp.pixels = StoredRows(c.bits, {{0, 1}, {1, 0}}, false);

        TPDFRaster raster;
        std::string error;
        ASSERT_TRUE(DecodeBmp(bmp.Build(), raster, nullptr, &error)) << Describe(error);
        std::vector<Rgb> expected = Ramp(c.kept);
        // Pads the expected table with black up to one entry per possible index.
        expected.resize(std::size_t{1} << c.bits, Rgb{0, 0, 0});
        EXPECT_EQ(raster.palette, expected);
    }
}

// Core headers are 12 bytes, so Build writes 3-byte palette entries and no resolution fields.
TEST(BmpDecoder, CoreHeaderHasThreeBytePaletteEntriesAndNoResolution) {
    BmpFile bmp;
    bmp.headerSize = 12;
    bmp.bits = 4;
    bmp.width = 3;
    bmp.height = 2;
    for (int i = 0; i < 16; ++i) {
        bmp.palette.push_back({static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(i + 1),
                               static_cast<std::uint8_t>(200 - i)});
    }
    bmp.pixels = StoredRows(4, {{1, 2, 15}, {0, 14, 3}}, false);

    TPDFRaster raster;
    BmpInfo info;
    // Preset to -1 so the test proves the decoder writes 0 rather than leaving the fields
    // untouched.
    info.xPelsPerMeter = info.yPelsPerMeter = -1;
    std::string error;
    ASSERT_TRUE(DecodeBmp(bmp.Build(), raster, &info, &error)) << Describe(error);
    EXPECT_EQ(raster.bitsPerPixel, 4);
    EXPECT_EQ(raster.palette, bmp.palette);
    // Rows top first: {1, 2, 15} packs to 0x12 0xF0 and {0, 14, 3} to 0x0E 0x30, with the unused
    // low nibbles cleared.
    EXPECT_EQ(std::string(raster.pixels.begin(), raster.pixels.end()), Bytes({0x12, 0xF0, 0x0E, 0x30}));
    EXPECT_EQ(info.xPelsPerMeter, 0);
    EXPECT_EQ(info.yPelsPerMeter, 0);
}

// With no masks, the 108- and 124-byte headers are only zero fill past the 40 info bytes.
TEST(BmpDecoder, ResolutionComesFromTheInfoHeader) {
    for (std::uint32_t headerSize : {40u, 108u, 124u}) {
        SCOPED_TRACE(headerSize);
        BmpFile bmp;
        bmp.headerSize = headerSize;
        bmp.xPelsPerMeter = 2835;
        bmp.yPelsPerMeter = 3780;
        bmp.pixels = StoredRows(24, {{0x010203}}, false);
        TPDFRaster raster;
        BmpInfo info;
        ASSERT_TRUE(DecodeBmp(bmp.Build(), raster, &info));
        EXPECT_EQ(info.xPelsPerMeter, 2835);
        EXPECT_EQ(info.yPelsPerMeter, 3780);
    }
}

TEST(BmpDecoder, V5HeaderWithBitFieldsMasks) {
    BmpFile bmp;
    bmp.headerSize = 124;
    bmp.bits = 32;
    bmp.compression = kBitFields;
    // The masks are in header order R, G, B, A. So 0x11223344 yields R 0x33, G 0x22, B 0x11; the
    // alpha-only 0x000000FF gives black; 0xFF0000FF gives pure blue.
    bmp.masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}; // x, B, G, R in memory order
    bmp.width = 2;
    bmp.height = -2;
    bmp.xPelsPerMeter = 1000;
    // Top-down, so the rows are stored in the order given.
    bmp.pixels = StoredRows(32, {{0x11223344, 0xFFFFFF00}, {0x000000FF, 0xFF0000FF}}, true);

    TPDFRaster raster;
    BmpInfo info;
    std::string error;
    ASSERT_TRUE(DecodeBmp(bmp.Build(), raster, &info, &error)) << Describe(error);
    EXPECT_EQ(raster.bitsPerPixel, 24);
    EXPECT_EQ(std::string(raster.pixels.begin(), raster.pixels.end()),
              Bytes({0x33, 0x22, 0x11, 255, 255, 255, 0, 0, 0, 0, 0, 255}));
    EXPECT_EQ(info.xPelsPerMeter, 1000);
}

TEST(BmpDecoder, PaddingBitsOfTheLastByteAreCleared) {
    // StoredRows sets every unused bit; a 3-pixel 1-bit row uses only the top three bits.
    BmpFile bmp;
    bmp.bits = 1;
    bmp.width = 3;
    bmp.height = 1;
    bmp.palette = Ramp(2);
    bmp.pixels = StoredRows(1, {{1, 0, 1}}, false);
    // Confirms the helper really dirtied the unused bits before the decoder sees them.
    ASSERT_EQ(static_cast<std::uint8_t>(bmp.pixels[0]), 0xBF);
    TPDFRaster raster;
    ASSERT_TRUE(DecodeBmp(bmp.Build(), raster));
    // Only the three used bits 101 remain; the decoder zeroes the rest.
    EXPECT_EQ(raster.pixels, std::vector<std::uint8_t>{0xA0});
}

// ---- Run-length coding ----

BmpFile RunLengthFile(std::uint16_t bits, std::int32_t width, std::int32_t height, std::string data) {
    BmpFile bmp;
    bmp.bits = bits;
    // Any depth other than 8 is written as RLE4.
    bmp.compression = bits == 8 ? kRle8 : kRle4;
    bmp.width = width;
    bmp.height = height;
    // A full gray ramp, so each palette entry equals its index.
    bmp.palette = Ramp(1 << bits);
    // The stream is stored verbatim as the pixel data, right after the palette.
    bmp.pixels = std::move(data);
    return bmp;
}

TEST(BmpDecoder, Rle8RunsEscapesAndDelta) {
    const std::string data = Bytes({
        0x03, 0x05, 0x00, 0x03, 0x07, 0x08, 0x09, 0x00, // bottom row: run of three, odd absolute run, pad
        0x00, 0x00,                                     // end of line
        0x02, 0x01, 0x00, 0x02, 0x02, 0x01,             // run of two, then delta (2, 1)
        0x01, 0x0A, 0x00, 0x00,                         // one pixel where the delta landed, end of line
        0x00, 0x04, 0x0B, 0x0C, 0x0D, 0x0E,             // even absolute run, no pad
        0x00, 0x01,                                     // end of bitmap
        0x02, 0x07,                                     // after the end: ignored
    });
    // Trace from the bottom row: 5 5 5, then the absolute 7 8 9 with a pad byte to keep the stream
    // even. The next row gets 1 1, then the delta moves x from 2 to 4 and up one row, where 10 is
    // placed. After the last end-of-line the top row takes the even absolute run, which needs no
    // pad.
    TPDFRaster raster;
    std::string error;
    ASSERT_TRUE(DecodeBmp(RunLengthFile(8, 6, 4, data).Build(), raster, nullptr, &error)) << Describe(error);
    EXPECT_EQ(raster.bitsPerPixel, 8);
    EXPECT_EQ(raster.palette, Ramp(256));
    // Rows are listed top first; cells skipped by a delta or left by an end-of-line stay at index
    // 0.
    const std::vector<std::uint8_t> expected = {
        11, 12, 13, 14, 0,  0, //
        0,  0,  0,  0,  10, 0, //
        1,  1,  0,  0,  0,  0, //
        5,  5,  5,  7,  8,  9,
    };
    EXPECT_EQ(raster.pixels, expected);
}

TEST(BmpDecoder, Rle4RunsEscapesAndDelta) {
    const std::string data = Bytes({
        0x02, 0x12, 0x00, 0x05, 0x34, 0x56, 0x70, 0x00, // bottom row: run of two, five absolute, pad
        0x00, 0x00,                                     // end of line
        0x03, 0xAB, 0x00, 0x02, 0x01, 0x00,             // alternating run of three, delta (1, 0)
        0x02, 0xCD, 0x00, 0x00,                         // run of two, end of line
        0x00, 0x03, 0xEF, 0x10,                         // three absolute in two bytes, no pad
        0x00, 0x01,                                     // end of bitmap
    });
    // RLE4 runs alternate the two nibbles of their byte, so 03 AB gives A B A. Absolute runs of 5
    // and 3 nibbles take 3 and 2 bytes, and only the odd byte count is padded. Each 7-pixel row
    // packs into 4 bytes with a zero last nibble.
    TPDFRaster raster;
    std::string error;
    ASSERT_TRUE(DecodeBmp(RunLengthFile(4, 7, 3, data).Build(), raster, nullptr, &error)) << Describe(error);
    EXPECT_EQ(raster.bitsPerPixel, 4);
    const std::vector<std::uint8_t> expected = {
        0xEF, 0x10, 0x00, 0x00, // E F 1 0 0 0 0
        0xAB, 0xA0, 0xCD, 0x00, // A B A 0 C D 0
        0x12, 0x34, 0x56, 0x70, // 1 2 3 4 5 6 7
    };
    EXPECT_EQ(raster.pixels, expected);
}

TEST(BmpDecoder, RunLengthOverrunsAreClippedAndWhatWasDecodedKept) {
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::int32_t width;
        std::string data;
        std::vector<std::uint8_t> expected; // two rows, top first
    };
    // All cases decode a two-row picture bottom row first and are accepted: runs are clipped at
    // the row end instead of wrapping, and a delta or end-of-line beyond the last row stops
    // decoding. Bytes that follow are ignored even without an end marker. In the absolute case all
    // five values are read, so the pad byte and the next run of 7 (itself clipped at x = 4) stay
    // aligned.
    const Case cases[] = {
        {"run past the row end is not wrapped",
         8,
         4,
         Bytes({0x06, 0x05, 0x00, 0x00, 0x01, 0x09, 0x00, 0x01}),
         {9, 0, 0, 0, 5, 5, 5, 5}},
        {"absolute run past the row end is consumed but clipped",
         8,
         4,
         Bytes({0x00, 0x05, 1, 2, 3, 4, 5, 0x00, 0x01, 0x07, 0x00, 0x00, 0x01, 0x08, 0x00, 0x01}),
         {8, 0, 0, 0, 1, 2, 3, 4}},
        {"RLE4 run past the row end",
         4,
         3,
         Bytes({0x05, 0x12, 0x00, 0x00, 0x01, 0x30, 0x00, 0x01}),
         {0x30, 0x00, 0x12, 0x10}},
        {"delta past the last row ends the picture",
         8,
         4,
         Bytes({0x01, 0x03, 0x00, 0x02, 0x00, 0x05, 0x01, 0x04}),
         {0, 0, 0, 0, 3, 0, 0, 0}},
        {"end of line past the last row",
         8,
         4,
         Bytes({0, 0, 0, 0, 0, 0, 0x01, 0x06}),
         {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPDFRaster raster;
        std::string error;
        ASSERT_TRUE(DecodeBmp(RunLengthFile(c.bits, c.width, 2, c.data).Build(), raster, nullptr, &error))
            << Describe(error);
        EXPECT_EQ(raster.pixels, c.expected);
    }
}

// ---- Files from ImageMagick ----

TEST(BmpDecoder, MatchesImageMagickPixels) {
    // The build installs ImageMagick; a missing one must fail this test, not skip it.
    const std::filesystem::path convert = "/usr/bin/convert";
    // The conversion tool lives at a fixed path, so the test needs no search.
    ASSERT_TRUE(std::filesystem::exists(convert)) << "ImageMagick is not installed";
    struct Case {
        const char* source;
        const char* options; // and the output format
        int bits;
        // Checked so the decoder is exercised on 40-, 124- and 12-byte headers, not just whatever
        // ImageMagick defaults to.
        std::uint32_t headerSize;  // as ImageMagick chooses them, checked so that each kind stays covered
        std::uint32_t compression; // not stored in the 12-byte header
    } cases[] = {
        {"-size 7x5 gradient:red-blue", "BMP3:", 24, 40, kRgb},
        {"-size 13x9 gradient:red-blue -rotate 90", "BMP3:", 24, 40, kRgb},
        {"-size 7x40 gradient:yellow-navy", "-type Palette -compress None BMP3:", 8, 40, kRgb},
        {"-size 7x40 gradient:yellow-navy", "-type Palette BMP3:", 8, 40, kRle8},
        {"-seed 7 -size 23x9 plasma: -colors 60", "-type Palette BMP3:", 8, 40, kRle8},
        {"-size 7x5 gradient:red-blue", "-type Palette BMP3:", 4, 40, kRgb},
        {"-size 11x6 pattern:checkerboard", "-monochrome BMP3:", 1, 40, kRgb},
        {"-size 9x4 gradient:red-blue", "-define bmp:subtype=RGB565 BMP:", 24, 124, kBitFields},
        {"-size 9x4 gradient:red-blue -alpha set -channel A -fx 0.5", "BMP:", 24, 124, kBitFields},
        {"-size 9x4 gradient:red-blue", "BMP2:", 24, 12, kRgb},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.options);
        const auto bmpPath = dir / "picture.bmp";
        const auto rgbPath = dir / "picture.rgb";
        // Each options string ends in a format prefix such as BMP3:, so the path follows it with
        // no space.
        const auto made =
            test::Run(convert.string() + " " + c.source + " " + c.options + test::Quote(bmpPath));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // Reads the written BMP back with ImageMagick into raw 8-bit RGB, top row first, as the
        // reference.
        const auto reference = test::Run(convert.string() + " " + test::Quote(bmpPath) +
                                         " -depth 8 rgb:" + test::Quote(rgbPath));
        ASSERT_EQ(reference.exitCode, 0) << reference.output;

        const std::string file = test::ReadFile(bmpPath);
        // Guards the reads at offsets 14 (header size) and 30 (compression) below.
        ASSERT_GT(file.size(), 34u);
        EXPECT_EQ(static_cast<std::uint8_t>(file[14]), c.headerSize);
        if (c.headerSize > 12) {
            // Only the low byte is compared, which suffices for the values listed.
            EXPECT_EQ(static_cast<std::uint8_t>(file[30]), c.compression);
        }

        TPDFRaster raster;
        std::string error;
        ASSERT_TRUE(DecodeBmp(file, raster, nullptr, &error)) << Describe(error);
        // 16-bit and alpha files are expected as 24-bit rasters like every other direct-colour
        // depth.
        ASSERT_EQ(raster.bitsPerPixel, c.bits);
        std::string rgb;
        for (std::int32_t y = 0; y < raster.height; ++y) {
            const std::uint8_t* row = raster.Row(y);
            for (std::int32_t x = 0; x < raster.width; ++x) {
                if (c.bits == 24) {
                    rgb += Bytes({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
                    continue;
                }
                // Unpacks an index with the same most-significant-first layout PackRow uses, then
                // maps it through the palette; at() fails loudly on an index past the table.
                const int bit = x * c.bits;
                const int index = (row[bit / 8] >> (8 - c.bits - bit % 8)) & ((1 << c.bits) - 1);
                const Rgb& colour = raster.palette.at(index);
                rgb += Bytes({colour[0], colour[1], colour[2]});
            }
        }
        const std::string expected = test::ReadFile(rgbPath);
        // Matching sizes show that width and height agree with ImageMagick before the pixels are
        // compared.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(raster.width) * raster.height * 3);
        EXPECT_EQ(rgb, expected);
    }
}

// ---- Hostile files ----

std::string Patch32(std::string file, std::size_t offset, std::uint32_t value) {
    // Overwrites 4 bytes at `offset` with a little-endian value, leaving every other field,
    // including the sizes, as built.
    std::string bytes;
    PutLittle(bytes, value, 4);
    file.replace(offset, 4, bytes);
    return file;
}

TEST(BmpDecoder, RefusesDamagedAndUnsupportedFiles) {
    BmpFile good;
    good.width = 3;
    good.height = 2;
    good.pixels = StoredRows(24, {{1, 2, 3}, {4, 5, 6}}, false);
    // A 3x2 24-bit file that decodes; the byte patches below start from it.
    const std::string valid = good.Build();
    // Rebuilding through Build keeps the size and offset fields consistent, so only the edited
    // field is at fault.
    const auto with = [&](auto change) {
        BmpFile bmp = good;
        change(bmp);
        return bmp.Build();
    };
    // Positions of the header-size, width and height fields; the file header takes the first 14
    // bytes.
    constexpr std::size_t kHeaderSizeAt = 14, kWidthAt = 18, kHeightAt = 22;

    struct Case {
        const char* name;
        std::string file;
        const char* reason; // a word the error must hold
    };
    const Case cases[] = {
        {"empty", "", "BMP"},
        {"ten bytes", Bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}), "truncated"},
        {"wrong signature", "BA" + valid.substr(2), "BMP"},
        {"header size 0xFFFFFFFF", Patch32(valid, kHeaderSizeAt, 0xFFFFFFFF), "header size"},
        {"header size 64", Patch32(valid, kHeaderSizeAt, 64), "header size"},
        {"header cut short", valid.substr(0, 30), "truncated"},
        {"width and height 0x7FFFFFFF", Patch32(Patch32(valid, kWidthAt, 0x7FFFFFFF), kHeightAt, 0x7FFFFFFF),
         "large"},
        {"one pixel over the limit", with([](BmpFile& b) {
             // The file still holds only 3x2 pixels, so the refusal must come from the size check,
             // not the later truncation check.
             b.width = 16385;
             b.height = 16384;
         }),
         "large"},
        {"width 0", with([](BmpFile& b) { b.width = 0; }), "width"},
        {"negative width", with([](BmpFile& b) { b.width = -3; }), "width"},
        {"height 0", with([](BmpFile& b) { b.height = 0; }), "height"},
        {"height INT32_MIN", with([](BmpFile& b) { b.height = INT32_MIN; }), "height"},
        {"two planes", with([](BmpFile& b) { b.planes = 2; }), "plane"},
        {"bit count 7", with([](BmpFile& b) { b.bits = 7; }), "bit count"},
        {"bit count 0", with([](BmpFile& b) { b.bits = 0; }), "bit count"},
        {"embedded JPEG", with([](BmpFile& b) { b.compression = 4; }), "JPEG"},
        {"embedded PNG", with([](BmpFile& b) { b.compression = 5; }), "PNG"},
        {"unknown compression", with([](BmpFile& b) { b.compression = 9; }), "compression"},
        {"RLE8 with 4 bits", with([](BmpFile& b) {
             b.compression = kRle8;
             b.bits = 4;
         }),
         "bit count"},
        {"RLE4 with 8 bits", with([](BmpFile& b) {
             b.compression = kRle4;
             b.bits = 8;
         }),
         "bit count"},
        {"bit fields with 8 bits", with([](BmpFile& b) {
             b.compression = kBitFields;
             b.bits = 8;
         }),
         "bit count"},
        {"bit fields masks missing", with([](BmpFile& b) {
             b.compression = kBitFields;
             b.bits = 32;
             // With no pixels the file ends at 54 bytes, where the three masks after a 40-byte
             // header should begin.
             b.pixels.clear();
         }),
         "truncated"},
        {"RLE with negative height", RunLengthFile(8, 2, -2, Bytes({0x02, 0x01, 0x00, 0x01})).Build(),
         "top-down"},
        {"pixel offset beyond the end", with([](BmpFile& b) { b.pixelOffset = 1000; }), "offset"},
        {"pixel offset at the end",
         with([&](BmpFile& b) { b.pixelOffset = static_cast<std::uint32_t>(valid.size()); }), "offset"},
        {"pixel offset inside the header", with([](BmpFile& b) { b.pixelOffset = 20; }), "offset"},
        {"pixel offset inside the masks after the header", with([](BmpFile& b) {
             b.compression = kAlphaBitFields;
             b.bits = 32;
             b.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
             b.pixels = std::string(32, '\0');
             // The four masks occupy bytes 54 to 69, so offset 66 points into them.
             b.pixelOffset = 54 + 12;
         }),
         "offset"},
        {"pixel data one byte short", valid.substr(0, valid.size() - 1), "truncated"},
        {"RLE8 without any data", RunLengthFile(8, 2, 2, "").Build(), "offset"},
        // Run-length data that ends before its end marker or its last row: the rest would be invented.
        {"RLE8 absolute run cut off by the end of the data", RunLengthFile(8, 4, 2, Bytes({0x00, 0x04, 1, 2})).Build(),
         "truncated"},
        {"RLE8 delta cut off by the end of the data",
         RunLengthFile(8, 4, 2, Bytes({0x01, 0x06, 0x00, 0x02, 0x01})).Build(), "truncated"},
        {"RLE8 without an end marker, a row short",
         RunLengthFile(8, 4, 2, Bytes({0x04, 0x02, 0x00, 0x00, 0x02, 0x03})).Build(), "truncated"},
        {"RLE4 cut in a run", RunLengthFile(4, 3, 2, Bytes({0x05})).Build(), "truncated"},
        // A palette of 2^31 colours declared, none present.
        {"no palette", with([](BmpFile& b) {
             b.bits = 8;
             b.colorsUsed = 0x80000000u;
             b.pixels = StoredRows(8, {{0, 1, 2}, {2, 1, 0}}, false);
         }),
         "palette"},
    };
    // Each case must fail, name its cause in the error, and leave no partial pixels behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPDFRaster raster;
        std::string error;
        EXPECT_FALSE(DecodeBmp(c.file, raster, nullptr, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << Describe(error);
        EXPECT_TRUE(raster.pixels.empty());
    }
}

// Mutated copies of valid files either decode into a consistent raster or are refused; ASan judges the rest.
TEST(BmpDecoder, SurvivesMutatedFiles) {
    // Seeds cover 8- and 4-bit indexed, RLE8, RLE4, V5 16-bit bit fields top-down, and a core
    // 1-bit file.
    std::vector<std::string> seeds;
    {
        BmpFile bmp;
        bmp.bits = 8;
        bmp.width = 5;
        bmp.height = 3;
        bmp.colorsUsed = 6;
        bmp.palette = Ramp(6);
        bmp.pixels = StoredRows(8, {{0, 1, 2, 3, 4}, {5, 4, 3, 2, 1}, {1, 1, 1, 1, 1}}, false);
        seeds.push_back(bmp.Build());
        bmp.bits = 4;
        bmp.pixels = StoredRows(4, {{0, 1, 2, 3, 4}, {5, 4, 3, 2, 1}, {1, 1, 1, 1, 1}}, false);
        seeds.push_back(bmp.Build());
    }
    seeds.push_back(
        RunLengthFile(8, 6, 4, Bytes({3, 5, 0, 3, 7, 8, 9, 0, 0, 0, 0, 2, 2, 1, 1, 10, 0, 1})).Build());
    seeds.push_back(
        RunLengthFile(4, 7, 3, Bytes({2, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 3, 0xAB, 0, 1})).Build());
    {
        BmpFile bmp;
        bmp.headerSize = 124;
        bmp.bits = 16;
        bmp.compression = kBitFields;
        bmp.masks = {0xF800, 0x07E0, 0x001F, 0};
        bmp.width = 3;
        bmp.height = -2;
        bmp.pixels = StoredRows(16, {{1, 2, 3}, {4, 5, 6}}, true);
        seeds.push_back(bmp.Build());
    }
    {
        BmpFile bmp;
        bmp.headerSize = 12;
        bmp.bits = 1;
        bmp.width = 9;
        bmp.height = 2;
        bmp.palette = Ramp(2);
        bmp.pixels = StoredRows(1, {{1, 0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 0}}, false);
        seeds.push_back(bmp.Build());
    }

    // A fixed seed makes every run mutate the same way, so a failure reproduces.
    std::mt19937 rng(20240613);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string file = seeds[round % seeds.size()];
        // One to four edits per round, each a random byte, a bit flip, a truncation or a 0x00/0xFF
        // byte.
        for (unsigned edits = rng() % 4 + 1; edits > 0; --edits) {
            // Truncation keeps at least one byte (at + 1), so file.size() is never zero here.
            const std::size_t at = rng() % file.size();
            switch (rng() % 4) {
            case 0:
                file[at] = static_cast<char>(rng());
                break;
            case 1:
                file[at] = static_cast<char>(file[at] ^ (1 << (rng() % 8)));
                break;
            case 2:
                file.resize(at + 1);
                break;
            default:
                file[at] = static_cast<char>(rng() % 2 ? 0xFF : 0x00);
                break;
            }
        }
        TPDFRaster raster;
        if (!DecodeBmp(file, raster)) continue;
        ++decoded;
        // Whatever decodes must hold exactly RowBytes per row for every row, with a palette of
        // 2^bits entries for indexed depths and 24 bits otherwise.
        ASSERT_EQ(raster.pixels.size(), raster.RowBytes() * raster.height);
        if (raster.bitsPerPixel <= 8) {
            ASSERT_EQ(raster.palette.size(), std::size_t{1} << raster.bitsPerPixel);
        } else {
            ASSERT_EQ(raster.bitsPerPixel, 24);
        }
    }
    // At least one mutated file must decode, or the checks above would never have run.
    EXPECT_GT(decoded, 0);
}

} // namespace
} // namespace pictavo
