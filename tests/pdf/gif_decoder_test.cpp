/*
 * Tests TPDFGIFDecoder. Its Read parses GIF bytes into screen fields and a list of image blocks,
 * and its Paint decodes those blocks onto a 24-bit RGB TPDFRaster. Every test calls Read before
 * Paint. Fixtures are written with giflib from GifSpec and FrameSpec, or byte by byte with Header,
 * ImageBlock, SubBlocks and Codes for streams giflib would not produce. Expected pictures are rows
 * of colour letters that Shows compares with the raster, naming the first pixel that differs. The
 * tests cover tables, interlace, stacked and clipped frames, background, extensions, hand-made
 * LZW, agreement with ImageMagick, and damaged input.
 */
#include "pdf/gif_decoder.h"

#include "support/test_support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pictavo {
namespace {

using Rgb = std::array<std::uint8_t, 3>;
using Palette = std::vector<Rgb>;

// ---- Pictures written as letters, one a colour ----

Rgb Color(char letter) {
    // Any letter not listed throws, so a mistyped expected row fails loudly instead of matching
    // some colour.
    switch (letter) {
    case 'K':
        return {0, 0, 0};
    case 'W':
        return {255, 255, 255};
    case 'R':
        return {255, 0, 0};
    case 'G':
        return {0, 255, 0};
    case 'B':
        return {0, 0, 255};
    case 'Y':
        return {255, 255, 0};
    case 'C':
        return {0, 255, 255};
    case 'M':
        return {255, 0, 255};
    }
    throw std::invalid_argument("no colour for letter");
}

Palette PaletteOf(std::string_view letters) {
    Palette palette;
    for (char c : letters) palette.push_back(Color(c));
    return palette;
}

// Random colours that no two tests share, for tables larger than the letters go.
Palette RandomPalette(std::size_t size, unsigned seed) {
    // The same seed always gives the same table, and the tests pass distinct seeds.
    std::mt19937 rng(seed);
    Palette palette(size);
    for (Rgb& entry : palette) entry = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
    return palette;
}

// Compares a painted raster with the expected colours, naming the first pixel that differs.
testing::AssertionResult Shows(const TPDFRaster& raster, int width, int height,
                               const std::vector<Rgb>& expected) {
    // The raster must be 24 bits per pixel: three bytes R, G, B per pixel, row after row, with no
    // padding between rows.
    if (raster.width != width || raster.height != height || raster.bitsPerPixel != 24)
        return testing::AssertionFailure() << "raster is " << raster.width << "x" << raster.height << " at "
                                           << raster.bitsPerPixel << " bits";
    if (raster.pixels.size() != expected.size() * 3)
        return testing::AssertionFailure() << "pixel buffer size";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Rgb got = {raster.pixels[3 * i], raster.pixels[3 * i + 1], raster.pixels[3 * i + 2]};
        if (got != expected[i])
            return testing::AssertionFailure()
                   << "pixel (" << i % width << "," << i / width << ") is " << int(got[0]) << ","
                   << int(got[1]) << "," << int(got[2]) << ", expected " << int(expected[i][0]) << ","
                   << int(expected[i][1]) << "," << int(expected[i][2]);
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult Shows(const TPDFRaster& raster, const std::vector<std::string>& rows) {
    std::vector<Rgb> expected;
    for (const std::string& row : rows)
        for (char c : row) expected.push_back(Color(c));
    // The width comes from the first row, so rows must be non-empty and all the same length.
    return Shows(raster, int(rows[0].size()), int(rows.size()), expected);
}

// ---- Fixtures written with giflib ----

struct FrameSpec {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices; // rows top first, as the picture shows them
    Palette localTable;                // none when empty
    bool interlaced = false;
    std::vector<int> fileRows; // picture rows in the order the file stores them; top first when empty
};

struct GifSpec {
    int width = 0, height = 0;
    Palette globalTable; // none when empty
    int backgroundIndex = 0;
    std::vector<FrameSpec> frames;
};

FrameSpec Frame(int left, int top, int width, int height) {
    FrameSpec frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    return frame;
}

// Each pixel's index is the position of its letter in paletteLetters. For example, 'G' in "KRGB"
// gives 2.
FrameSpec FrameOf(int left, int top, std::string_view paletteLetters, const std::vector<std::string>& rows) {
    FrameSpec frame = Frame(left, top, int(rows[0].size()), int(rows.size()));
    for (const std::string& row : rows)
        for (char c : row) frame.indices.push_back(std::uint8_t(paletteLetters.find(c)));
    return frame;
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("giflib failed: ") + what);
}

using MapPtr = std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)>;

MapPtr MakeMap(const Palette& palette) {
    // An empty palette gives a null map, so giflib writes no table for it; unique_ptr never calls
    // its deleter on null.
    if (palette.empty()) return MapPtr(nullptr, GifFreeMapObject);
    std::vector<GifColorType> colors;
    for (const Rgb& c : palette) colors.push_back({c[0], c[1], c[2]});
    MapPtr map(GifMakeMapObject(int(colors.size()), colors.data()), GifFreeMapObject);
    Check(map != nullptr, "GifMakeMapObject");
    return map;
}

std::string WriteWithGiflib(const GifSpec& spec) {
    test::TempDir dir;
    const std::filesystem::path path = dir / "fixture.gif";
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    Check(gif != nullptr, "EGifOpenFileName");
    const MapPtr global = MakeMap(spec.globalTable);
    // An empty global table gives a null pointer here, so the screen has no global table.
    Check(EGifPutScreenDesc(gif, spec.width, spec.height, 8, spec.backgroundIndex, global.get()) == GIF_OK,
          "EGifPutScreenDesc");
    for (const FrameSpec& frame : spec.frames) {
        const MapPtr local = MakeMap(frame.localTable);
        Check(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                               local.get()) == GIF_OK,
              "EGifPutImageDesc");
        for (int i = 0; i < frame.height; ++i) {
            // Rows are passed in fileRows order, so an interlaced frame's rows reach the file in
            // pass order, and the decoder must put them back in place.
            const int y = frame.fileRows.empty() ? i : frame.fileRows[std::size_t(i)];
            std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                           frame.indices.begin() + (y + 1) * frame.width);
            Check(EGifPutLine(gif, line.data(), frame.width) == GIF_OK, "EGifPutLine");
        }
    }
    Check(EGifCloseFile(gif, &error) == GIF_OK, "EGifCloseFile");
    return test::ReadFile(path);
}

// ---- Fixtures written byte by byte ----

std::string Le16(int value) {
    // Little-endian: 300 becomes the bytes 0x2C and 0x01.
    return {char(value & 0xFF), char((value >> 8) & 0xFF)};
}

// The size bits of a packed byte for a table of 2 to 256 entries.
int TableBits(const Palette& table) {
    // The table must hold a power of two from 2 to 256 entries. For example, 4 entries give
    // bit_width(4) - 2 = 1, meaning 2^(1+1); 256 entries give 9 - 2 = 7.
    return std::bit_width(table.size()) - 2;
}

std::string TableBytes(const Palette& table) {
    std::string bytes;
    for (const Rgb& c : table) bytes += {char(c[0]), char(c[1]), char(c[2])};
    return bytes;
}

std::string Header(int width, int height, const Palette& global, int background = 0) {
    std::string out = "GIF89a" + Le16(width) + Le16(height);
    // 0x80 marks a global table, 0x70 sets the colour resolution bits, and the low three bits give
    // the table size.
    out += char(global.empty() ? 0 : 0x80 | 0x70 | TableBits(global));
    out += char(background);
    // Pixel aspect ratio 0.
    out += '\0';
    return out + TableBytes(global);
}

std::string SubBlocks(std::string_view data) {
    std::string out;
    // Splits the data into chunks of at most 255 bytes, each led by its length, then adds a zero
    // terminator. 700 bytes give chunks of 255, 255 and 190; empty data gives only the terminator.
    for (std::size_t pos = 0; pos < data.size(); pos += 255) {
        const std::string_view chunk = data.substr(pos, 255);
        out += char(chunk.size());
        out += chunk;
    }
    return out + '\0';
}

std::string ImageBlock(int left, int top, int width, int height, int minimumCodeSize, std::string_view lzw,
                       const Palette& local = {}) {
    // ',' is the image separator.
    std::string out = "," + Le16(left) + Le16(top) + Le16(width) + Le16(height);
    // Only the local-table flag and size are ever set, never the interlace bit, so frames built
    // here are never interlaced.
    out += char(local.empty() ? 0 : 0x80 | TableBits(local));
    out += TableBytes(local);
    out += char(minimumCodeSize);
    return out + SubBlocks(lzw);
}

// Packs (code, width) pairs least significant bit first.
std::string Codes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    std::string out;
    std::uint64_t bits = 0;
    unsigned count = 0;
    for (auto [code, width] : codes) {
        // Each code is masked to its width and placed above the bits already held. For example,
        // {4,3},{0,3},{5,3} give 4 + (5 << 6) = 324, which is written as the bytes 0x44 and 0x01.
        bits |= std::uint64_t(code & ((1u << width) - 1)) << count;
        count += width;
        // Whole bytes leave as soon as they are complete, so at most 7 leftover bits plus one code
        // are ever held in the 64-bit buffer.
        for (; count >= 8; count -= 8, bits >>= 8) out += char(bits & 0xFF);
    }
    // A final partial byte is padded with zero high bits.
    if (count > 0) out += char(bits & 0xFF);
    return out;
}

// Palette "RGBW" with blue behind the frames; the hand-made LZW streams below use 2-bit literals.
const Palette kRGBW = PaletteOf("RGBW");
// The index of 'B' in "RGBW", used as the background so uncovered pixels show blue.
constexpr int kBlue = 2;

std::string SmallGif(int width, int height, std::string_view lzw, int minimumCodeSize = 2) {
    // ';' is the trailer that ends the file.
    return Header(width, height, kRGBW, kBlue) + ImageBlock(0, 0, width, height, minimumCodeSize, lzw) + ";";
}

std::vector<std::uint8_t> RandomIndices(std::size_t count, unsigned colors, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> indices(count);
    for (auto& i : indices) i = std::uint8_t(rng() % colors);
    return indices;
}

std::vector<Rgb> ColorsOf(const std::vector<std::uint8_t>& indices, const Palette& palette) {
    std::vector<Rgb> colors;
    for (std::uint8_t i : indices) colors.push_back(palette[i]);
    return colors;
}

// ---- Single frames from giflib ----

TEST(GifDecoderTest, PaintsASingleFrameWithTheGlobalOrLocalTable) {
    struct Case {
        int width, height;
        unsigned colors;
        bool local;
        bool noise; // random indices (short LZW strings) rather than wide bands (long ones)
    };
    // Each case gives the size, the number of colours, whether the table is local, and whether the
    // indices are noise or bands.
    const Case cases[] = {
        {1, 1, 2, false, true},      {13, 7, 2, false, true},      {13, 7, 16, true, true},
        {13, 7, 256, false, true},   {300, 200, 256, false, true}, {300, 200, 256, true, true},
        {300, 200, 4, false, false}, {300, 200, 256, true, false},
    };
    // The seed rises before each use, so every case's palette and indices come from different
    // seeds.
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " colors " << c.colors
                     << (c.local ? " local" : " global") << (c.noise ? " noise" : " bands"));
        const Palette palette = RandomPalette(c.colors, ++seed);
        FrameSpec frame = Frame(0, 0, c.width, c.height);
        frame.indices = RandomIndices(std::size_t(c.width * c.height), c.colors, ++seed);
        if (!c.noise) {
            for (int i = 0; i < c.width * c.height; ++i)
                frame.indices[std::size_t(i)] = std::uint8_t((i % c.width / 7 + i / c.width / 5) % c.colors);
        }
        if (c.local) frame.localTable = palette;
        // The table is global only when it is not local, so each case has exactly one table; the
        // background index is 0.
        GifSpec spec{c.width, c.height, c.local ? Palette{} : palette, 0, {frame}};

        TPDFGIFDecoder gif;
        ASSERT_TRUE(gif.Read(WriteWithGiflib(spec)));
        EXPECT_EQ(gif.screenWidth, c.width);
        EXPECT_EQ(gif.screenHeight, c.height);
        EXPECT_EQ(gif.globalColorTable, !c.local);
        ASSERT_EQ(gif.blocks.size(), 1u);
        EXPECT_EQ(gif.blocks[0].localColorTable, c.local);
        TPDFRaster screen;
        ASSERT_TRUE(gif.Paint(screen));
        EXPECT_TRUE(Shows(screen, c.width, c.height, ColorsOf(frame.indices, palette)));
    }
}

TEST(GifDecoderTest, PlacesInterlacedRowsByPass) {
    // File order of the rows: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    const std::vector<std::vector<int>> orders = {
        {0},
        {0, 1},
        {0, 2, 1},
        {0, 4, 2, 1, 3},
        {0, 8, 4, 2, 6, 1, 3, 5, 7, 9},
        {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15},
    };
    const Palette palette = RandomPalette(32, 99);
    // For height 10 the passes give 0 and 8, then 4, then 2 and 6, then the odd rows 1, 3, 5, 7,
    // 9, which is the listed order.
    for (const auto& order : orders) {
        const int height = int(order.size());
        SCOPED_TRACE(testing::Message() << "height " << height);
        FrameSpec frame = Frame(0, 0, 3, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x) frame.indices.push_back(std::uint8_t((y + x * 11) % 32));
        frame.interlaced = true;
        frame.fileRows = order;

        TPDFGIFDecoder gif;
        ASSERT_TRUE(gif.Read(WriteWithGiflib({3, height, palette, 0, {frame}})));
        ASSERT_EQ(gif.blocks.size(), 1u);
        EXPECT_TRUE(gif.blocks[0].interlaced);
        TPDFRaster screen;
        ASSERT_TRUE(gif.Paint(screen));
        EXPECT_TRUE(Shows(screen, 3, height, ColorsOf(frame.indices, palette)));
    }
}

// ---- Several frames and clipping ----

TEST(GifDecoderTest, LaterFramesCoverEarlierOnes) {
    // The screen is 6x4 with background index 3, 'B' in "KRGB". The 4x3 first frame leaves columns
    // 4 and 5 and the last row blue.
    GifSpec spec{6, 4, PaletteOf("KRGB"), 3, {}};
    spec.frames.push_back(FrameOf(0, 0, "KRGB", {"RGRG", "GRGR", "RGRG"}));
    // The second frame at (2,1) brings its own table and covers the first frame's columns 2 and 3
    // in rows 1 and 2.
    FrameSpec second = FrameOf(2, 1, "YWCM", {"YYWW", "CCMM", "YWCM"});
    second.localTable = PaletteOf("YWCM");
    spec.frames.push_back(second);

    TPDFGIFDecoder gif;
    ASSERT_TRUE(gif.Read(WriteWithGiflib(spec)));
    TPDFRaster screen;
    ASSERT_TRUE(gif.Paint(screen));
    EXPECT_TRUE(Shows(screen, {"RGRGBB", //
                               "GRYYWW", //
                               "RGCCMM", //
                               "BBYWCM"}));
}

TEST(GifDecoderTest, ClipsFramesToTheScreen) {
    struct Case {
        const char* name;
        FrameSpec frame;
        std::vector<std::string> expected;
    };
    // Seven columns by five rows, larger than the 5x4 screen, so one row and two columns fall
    // outside.
    const std::vector<std::string> wide = {"RGYRGYR", "GYRGYRG", "YRGYRGY", "WWWWWWW", "MMMMMMM"};
    FrameSpec wideInterlaced = FrameOf(0, 0, "KRGBYWCM", wide);
    wideInterlaced.interlaced = true;
    // Interlace order for five rows: pass one gives 0 and 4, pass three gives 2, pass four gives 1
    // and 3.
    wideInterlaced.fileRows = {0, 4, 2, 1, 3};
    // The screen is 5x4 with background 'B' (index 3). Frames partly or wholly outside it must be
    // cut to the screen, including one placed at 65534, near the 16-bit position limit.
    const Case cases[] = {
        {"over the corner",
         FrameOf(3, 2, "KRGBYWCM", {"RGY", "GYR", "YRG"}),
         {"BBBBB", "BBBBB", "BBBRG", "BBBGY"}},
        {"right of the screen", FrameOf(5, 1, "KRGBYWCM", {"RGY"}), {"BBBBB", "BBBBB", "BBBBB", "BBBBB"}},
        {"below the screen", FrameOf(0, 4, "KRGBYWCM", {"RGY"}), {"BBBBB", "BBBBB", "BBBBB", "BBBBB"}},
        {"far away", FrameOf(65534, 65534, "KRGBYWCM", {"RG", "GR"}), {"BBBBB", "BBBBB", "BBBBB", "BBBBB"}},
        {"larger than the screen", FrameOf(0, 0, "KRGBYWCM", wide), {"RGYRG", "GYRGY", "YRGYR", "WWWWW"}},
        {"larger and interlaced", wideInterlaced, {"RGYRG", "GYRGY", "YRGYR", "WWWWW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPDFGIFDecoder gif;
        ASSERT_TRUE(gif.Read(WriteWithGiflib({5, 4, PaletteOf("KRGBYWCM"), 3, {c.frame}})));
        TPDFRaster screen;
        ASSERT_TRUE(gif.Paint(screen));
        EXPECT_TRUE(Shows(screen, c.expected));
    }
}

TEST(GifDecoderTest, BackgroundIsTheGlobalEntryOrBlack) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> expected;
    };
    // One pixel of red, then the end code: the rest of the 2x2 frame and the screen show the background.
    const std::string redThenEnd = Codes({{4, 3}, {0, 3}, {5, 3}});
    // Whatever a frame's data does not reach shows the background. That is the global entry when
    // one exists, and black when the index is past the table or there is no global table. In the
    // last case the first 3x2 frame decodes to all white (literal 3, then entries 6 and 7 made
    // from it), and the second frame's unreached pixels turn blue again over it.
    const Case cases[] = {
        {"global entry",
         Header(3, 2, kRGBW, kBlue) + ImageBlock(0, 0, 2, 2, 2, redThenEnd) + ";",
         {"RBB", "BBB"}},
        {"index past the table",
         Header(3, 2, kRGBW, 9) + ImageBlock(0, 0, 2, 2, 2, redThenEnd) + ";",
         {"RKK", "KKK"}},
        {"no global table",
         Header(3, 2, {}, 1) + ImageBlock(0, 0, 2, 2, 2, redThenEnd, kRGBW) + ";",
         {"RKK", "KKK"}},
        {"over an earlier frame",
         Header(3, 2, kRGBW, kBlue) + ImageBlock(0, 0, 3, 2, 2, Codes({{4, 3}, {3, 3}, {6, 3}, {7, 3}})) +
             ImageBlock(0, 0, 2, 2, 2, redThenEnd) + ";",
         {"RBW", "BBW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPDFGIFDecoder gif;
        ASSERT_TRUE(gif.Read(c.file));
        TPDFRaster screen;
        ASSERT_TRUE(gif.Paint(screen));
        EXPECT_TRUE(Shows(screen, c.expected));
    }
}

// ---- Against ImageMagick's own reading ----

TEST(GifDecoderTest, MatchesImageMagick) {
    // The path is fixed, so the test fails rather than skips when ImageMagick is not installed
    // there.
    const std::filesystem::path convert = "/usr/bin/convert";
    ASSERT_TRUE(std::filesystem::exists(convert)) << "ImageMagick is part of the build environment";
    const char* const pictures[] = {
        "-size 31x17 gradient:red-blue -colors 64",
        "-size 31x17 gradient:red-blue -colors 64 -interlace GIF",
        "-seed 7 -size 300x200 plasma: -colors 256",
        "-seed 7 -size 300x200 plasma: -colors 256 -interlace GIF",
    };
    for (const char* picture : pictures) {
        SCOPED_TRACE(picture);
        test::TempDir dir;
        const auto gifPath = dir / "out.gif";
        const auto rgbPath = dir / "out.rgb";
        // The first call makes the GIF; the second turns it back into raw 8-bit RGB, which serves
        // as the reference.
        auto made = test::Run(test::Quote(convert) + " " + picture + " " + test::Quote(gifPath));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        made = test::Run(test::Quote(convert) + " " + test::Quote(gifPath) +
                         " -depth 8 rgb:" + test::Quote(rgbPath));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string reference = test::ReadFile(rgbPath);

        TPDFGIFDecoder gif;
        ASSERT_TRUE(gif.Read(test::ReadFile(gifPath)));
        ASSERT_EQ(gif.blocks.size(), 1u);
        // The block must report interlace exactly when the picture was made with "-interlace GIF".
        EXPECT_EQ(gif.blocks[0].interlaced, std::string_view(picture).ends_with("-interlace GIF"));
        TPDFRaster screen;
        ASSERT_TRUE(gif.Paint(screen));
        std::vector<Rgb> expected;
        // The reference is read in whole three-byte triples.
        for (std::size_t i = 0; i + 2 < reference.size(); i += 3)
            expected.push_back(
                {std::uint8_t(reference[i]), std::uint8_t(reference[i + 1]), std::uint8_t(reference[i + 2])});
        EXPECT_TRUE(Shows(screen, gif.screenWidth, gif.screenHeight, expected));
    }
}

// ---- Block structure ----

TEST(GifDecoderTest, KeepsGraphicControlForTheNextImageAndSkipsOtherExtensions) {
    // Clear, literal 3 (white), end, all with 3-bit codes.
    const std::string pixel = Codes({{4, 3}, {3, 3}, {5, 3}});
    // Disposal 2, user input, transparent index 3, delay 300.
    const std::string control =
        std::string("!\xF9\x04") + char(2 << 2 | 0x02 | 0x01) + Le16(300) + "\x03" + '\0';
    // The file holds a comment, an application block, a graphic control, two stray bytes, then the
    // first image, which takes the control. Next come a 300-byte unknown extension (sub-blocks of
    // 255 and 45), a second image with default control, a new control used up by a plain-text
    // extension, and a third image. Everything after ';' is left unread, so exactly three blocks
    // result.
    const std::string file = Header(2, 1, kRGBW, kBlue) +                                 //
                             "!\xFE" + SubBlocks("a comment") +                           //
                             "!\xFF" + SubBlocks("NETSCAPE2.0") +                         //
                             control +                                                    //
                             std::string("\x00\x7F", 2) +                                 // stray bytes
                             ImageBlock(0, 0, 1, 1, 2, pixel) +                           //
                             "!\x42" + SubBlocks(std::string(300, 'x')) +                 // unknown label
                             ImageBlock(1, 0, 1, 1, 2, Codes({{4, 3}, {1, 3}, {5, 3}})) + //
                             control +                                                    //
                             "!\x01" + SubBlocks(std::string(13, 't')) + // plain text uses it up
                             ImageBlock(1, 0, 1, 1, 2, Codes({{4, 3}, {0, 3}, {5, 3}})) + ";" +
                             ImageBlock(0, 0, 1, 1, 2, pixel); // after the trailer: not read

    TPDFGIFDecoder gif;
    ASSERT_TRUE(gif.Read(file));
    EXPECT_EQ(gif.version, "89a");
    ASSERT_EQ(gif.blocks.size(), 3u);
    const TPDFGIFImageBlock& first = gif.blocks[0];
    EXPECT_EQ(first.disposal, 2);
    EXPECT_TRUE(first.userInput);
    EXPECT_TRUE(first.transparent);
    EXPECT_EQ(first.transparentIndex, 3);
    EXPECT_EQ(first.delay, 300);
    for (const TPDFGIFImageBlock& later : {gif.blocks[1], gif.blocks[2]}) {
        EXPECT_EQ(later.disposal, 0);
        EXPECT_FALSE(later.userInput);
        EXPECT_FALSE(later.transparent);
        EXPECT_EQ(later.delay, 0);
    }
    EXPECT_EQ(gif.blocks[1].left, 1);
    EXPECT_EQ(gif.blocks[1].lzwMinimumCodeSize, 2);
    // The block's data is the LZW bytes with the sub-block lengths removed.
    EXPECT_EQ(gif.blocks[1].data, Codes({{4, 3}, {1, 3}, {5, 3}}));

    // Transparency is kept but not applied: the pixel of the transparent index 3 still covers the background.
    TPDFRaster screen;
    ASSERT_TRUE(gif.Paint(screen));
    // The screen is 2x1: the first frame paints white at x = 0, the second green at x = 1, and the
    // third red over it.
    EXPECT_TRUE(Shows(screen, {"WR"}));
}

TEST(GifDecoderTest, ConcatenatesDataSubBlocks) {
    // 700 bytes need three sub-blocks (255, 255, 190); each byte is i * 7 cut to 8 bits.
    std::string data(700, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    TPDFGIFDecoder gif;
    // Only Read is called, so the bytes need not form a valid LZW stream for the 1x1 frame.
    ASSERT_TRUE(gif.Read(SmallGif(1, 1, data)));
    ASSERT_EQ(gif.blocks.size(), 1u);
    EXPECT_EQ(gif.blocks[0].data, data);
}

// ---- LZW ----

TEST(GifDecoderTest, DecodesHandMadeLzwStreams) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<std::pair<unsigned, unsigned>> codes; // literals 0-3, clear 4, end 5, first free 6
        std::vector<std::string> expected;
    };
    // Codes start 3 bits wide for minimum size 2. "width grows": literals 0, 1, 2 make entries 6
    // and 7, so 3 and the end code are read with 4 bits. "earlier entries": code 6 is RG and code
    // 7 is GR. "clear restarts": the 4-bit clear drops the entries and goes back to 3 bits. Pixels
    // no code reaches show the blue background, and codes after a full frame are ignored.
    const Case cases[] = {
        {"end code before the frame is full", 2, 2, {{4, 3}, {0, 3}, {5, 3}}, {"RB", "BB"}},
        {"data ends before the frame is full", 2, 2, {{4, 3}, {1, 3}}, {"GB", "BB"}},
        {"no clear code first", 2, 2, {{1, 3}, {0, 3}, {5, 3}}, {"GR", "BB"}},
        {"the entry being made", 2, 2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, {"GG", "GB"}},
        {"width grows when entry 8 is next",
         2,
         2,
         {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}},
         {"RG", "BW"}},
        {"earlier entries", 3, 2, {{4, 3}, {0, 3}, {1, 3}, {6, 3}, {7, 4}}, {"RGR", "GGR"}},
        {"clear restarts the width",
         3,
         2,
         {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {4, 4}, {3, 3}, {3, 3}},
         {"RGB", "WWB"}},
        {"codes after the frame is full", 1, 1, {{4, 3}, {3, 3}, {7, 3}, {31, 5}}, {"W"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPDFGIFDecoder gif;
        ASSERT_TRUE(gif.Read(SmallGif(c.width, c.height, Codes(c.codes))));
        TPDFRaster screen;
        ASSERT_TRUE(gif.Paint(screen));
        EXPECT_TRUE(Shows(screen, c.expected));
    }
}

TEST(GifDecoderTest, KeepsDecodingAt12BitsWhenTheTableIsFull) {
    // Literals cycling 0,1,2,3 fill entries 6 to 4095; entry 6 is (0,1) and entry 4095 is (1,2).
    // Codes are written as wide as the largest code the writer could have made by then.
    std::vector<std::pair<unsigned, unsigned>> codes = {{4, 3}};
    std::vector<std::uint8_t> indices;
    auto put = [&codes](unsigned code) {
        // k counts the codes since the clear, and the width is bit_width(5 + k) clamped to 3..12.
        // For example, k = 3 gives bit_width(8) = 4 bits, matching the growth seen when entry 8 is
        // next.
        const unsigned k = unsigned(codes.size()) - 1; // codes since the clear
        codes.push_back({code, std::min(12u, std::max(3u, unsigned(std::bit_width(5 + k))))});
    };
    // The first literal makes no entry and each later one makes entry 5 + k, so 4091 literals fill
    // 6..4095. Entry 6 + j is (j % 4, (j + 1) % 4), so 4095 (j = 4089) is (1, 2).
    for (unsigned k = 0; k < 4091; ++k) {
        put(k % 4);
        indices.push_back(std::uint8_t(k % 4));
    }
    // With the table full no entry is added and codes stay 12 bits: 4095 gives 1,2; 6 gives 0,1; 3
    // gives 3.
    for (unsigned code : {4095u, 6u, 3u}) put(code);
    indices.insert(indices.end(), {1, 2, 0, 1, 3});
    codes.push_back({4, 12}); // clear: back to 3-bit codes
    codes.push_back({2, 3});
    codes.push_back({5, 3});
    // 4091 + 5 + 1 = 4097 pixels are decoded; the 4098th is never reached and shows background
    // index 7, 'Y'.
    indices.push_back(2);
    indices.push_back(7); // never reached: background

    const Palette palette = PaletteOf("RGBWKKKY");
    // The minimum code size stays 2 even though the table holds 8 entries, so the literals 0 to 3
    // are what the stream uses.
    const std::string file = Header(4098, 1, palette, 7) + ImageBlock(0, 0, 4098, 1, 2, Codes(codes)) + ";";
    TPDFGIFDecoder gif;
    ASSERT_TRUE(gif.Read(file));
    TPDFRaster screen;
    ASSERT_TRUE(gif.Paint(screen));
    EXPECT_TRUE(Shows(screen, 4098, 1, ColorsOf(indices, palette)));
}

TEST(GifDecoderTest, AcceptsMinimumCodeSizesFrom2To8) {
    for (unsigned size = 0; size <= 12; ++size) {
        SCOPED_TRACE(size);
        // For each size the clear code is 2^size, the stream is clear, literal 1, end, and codes
        // are size + 1 bits wide. Read accepts every size; only Paint refuses those outside 2 to
        // 8.
        const unsigned clear = 1u << size;
        const std::string file =
            SmallGif(1, 1, Codes({{clear, size + 1}, {1, size + 1}, {clear + 1, size + 1}}), int(size));
        TPDFGIFDecoder gif;
        ASSERT_TRUE(gif.Read(file));
        TPDFRaster screen;
        const bool accepted = size >= 2 && size <= 8;
        ASSERT_EQ(gif.Paint(screen), accepted);
        if (accepted) {
            EXPECT_TRUE(Shows(screen, {"G"}));
        }
    }
}

// ---- Damaged and hostile files ----

TEST(GifDecoderTest, RejectsDamagedFiles) {
    enum Expect { ReadFails, PaintFails, PaintsBackground };
    struct Case {
        const char* name;
        std::string file;
        Expect expect;
    };
    const std::string pixel = Codes({{4, 3}, {1, 3}, {5, 3}});
    const std::string header = Header(2, 2, kRGBW, kBlue);
    const std::string image = ImageBlock(0, 0, 1, 1, 2, pixel);
    // The header is 13 bytes plus 12 of table, and the image descriptor is 10 bytes including ','.
    // Each "cut off" case ends inside one of these parts. A graphic control must have block size
    // 4. Frames are limited to 2^28 pixels: 16384 x 16385 is refused, while 16384 x 16384 is
    // accepted and cut to the 2x2 screen. A 0x0 frame and a missing trailer are accepted too.
    const Case cases[] = {
        {"empty", "", ReadFails},
        {"signature only", "GIF89a", ReadFails},
        {"unknown version", "GIF88a" + header.substr(6) + image + ";", ReadFails},
        {"not a GIF", "\x89PNG\r\n\x1a\n" + header.substr(6) + image, ReadFails},
        {"screen descriptor cut off", header.substr(0, 11), ReadFails},
        {"global table cut off", header.substr(0, 13 + 11), ReadFails},
        {"image descriptor cut off", header + image.substr(0, 6), ReadFails},
        {"local table cut off", header + ImageBlock(0, 0, 1, 1, 2, pixel, kRGBW).substr(0, 16), ReadFails},
        {"no minimum code size", header + image.substr(0, 10), ReadFails},
        {"sub-block past the end", header + image.substr(0, 11) + "\x0A\x01\x02", ReadFails},
        {"sub-blocks without terminator", header + image.substr(0, image.size() - 1), ReadFails},
        {"extension label cut off", header + image + "!", ReadFails},
        {"extension sub-block past the end", header + image + "!\xFE\x20" + "abc", ReadFails},
        {"graphic control of size 5", header + "!\xF9\x05" + std::string(5, '\0') + '\0' + image, ReadFails},
        {"graphic control cut off", header + std::string("!\xF9\x04\x00\x00", 5), ReadFails},
        {"code past the next entry", SmallGif(2, 2, Codes({{4, 3}, {0, 3}, {7, 3}})), PaintFails},
        {"the next entry first", SmallGif(2, 2, Codes({{4, 3}, {6, 3}})), PaintFails},
        {"entry used after a clear", SmallGif(2, 2, Codes({{4, 3}, {0, 3}, {1, 3}, {4, 3}, {6, 3}})),
         PaintFails},
        {"minimum code size 12", SmallGif(1, 1, Codes({{4096, 13}, {1, 13}}), 12), PaintFails},
        {"no image block", header + "!\xFE" + SubBlocks("only a comment") + ";", PaintFails},
        {"screen of width 0", Header(0, 2, kRGBW) + image + ";", PaintFails},
        {"screen of height 0", Header(2, 0, kRGBW) + image + ";", PaintFails},
        {"screen and frame of 65535 x 65535",
         Header(65535, 65535, kRGBW) + ImageBlock(0, 0, 65535, 65535, 2, pixel) + ";", PaintFails},
        {"frame of 65535 x 65535", Header(2, 2, kRGBW) + ImageBlock(0, 0, 65535, 65535, 2, pixel) + ";",
         PaintFails},
        {"frame one row over the pixel limit",
         Header(2, 2, kRGBW) + ImageBlock(0, 0, 16384, 16385, 2, pixel) + ";", PaintFails},
        {"frame at the pixel limit",
         header + ImageBlock(0, 0, 16384, 16384, 2, Codes({{4, 3}, {5, 3}})) + ";", PaintsBackground},
        {"frame of 0 x 0", header + ImageBlock(1, 1, 0, 0, 2, pixel) + ";", PaintsBackground},
        {"no trailer", header + ImageBlock(0, 0, 2, 2, 2, Codes({{4, 3}, {5, 3}})), PaintsBackground},
    };
    // Reading a good file first into the same decoder means a case like "no image block" would
    // paint its old frame if Read kept it.
    const std::string earlier = SmallGif(2, 2, pixel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPDFGIFDecoder gif;
        ASSERT_TRUE(gif.Read(earlier)); // nothing of it may survive the next Read
        // The time covers Read and Paint together, so even the 65535-pixel cases must be refused
        // or clipped within half a second.
        const auto start = std::chrono::steady_clock::now();
        const bool read = gif.Read(c.file);
        ASSERT_EQ(read, c.expect != ReadFails);
        if (!read) continue;
        TPDFRaster screen;
        const bool painted = gif.Paint(screen);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        if (c.expect == PaintFails) {
            EXPECT_FALSE(painted);
            // A failed Paint leaves the raster's pixels empty.
            EXPECT_TRUE(screen.pixels.empty());
        } else {
            ASSERT_TRUE(painted);
            // Every accepted case shows only the blue background on the 2x2 screen.
            EXPECT_TRUE(Shows(screen, {"BB", "BB"}));
        }
    }
}

// Mutated copies of small fixtures must never crash, read past the data or paint the wrong size.
TEST(GifDecoderTest, SurvivesMutatedFiles) {
    FrameSpec frame = Frame(0, 0, 13, 7);
    frame.indices = RandomIndices(13 * 7, 16, 5);
    // The copy sits at left 2 with its own 8-entry table; indices are reduced mod 8 to fit that
    // table.
    FrameSpec interlaced = frame;
    interlaced.left = 2;
    interlaced.interlaced = true;
    interlaced.localTable = RandomPalette(8, 6);
    for (auto& i : interlaced.indices) i %= 8;
    const std::string seeds[] = {
        WriteWithGiflib({16, 9, RandomPalette(16, 4), 3, {frame, interlaced}}),
        SmallGif(3, 2, Codes({{4, 3}, {0, 3}, {1, 3}, {6, 3}, {7, 4}})),
    };
    // The fixed seed makes every run apply the same mutations.
    std::mt19937 rng(2024);
    for (int round = 0; round < 3000; ++round) {
        std::string file = seeds[std::size_t(round) % 2];
        // The screen size stays, so no round allocates a large screen.
        for (unsigned n = rng() % 4 + 1; n > 0 && file.size() > 10; --n) {
            const std::size_t at = 10 + rng() % (file.size() - 10);
            switch (rng() % 3) {
            case 0:
                file[at] = char(rng());
                break;
            case 1:
                file.erase(at, rng() % 8);
                break;
            default:
                file.insert(at, 1, char(rng()));
                break;
            }
        }
        TPDFGIFDecoder gif;
        // Files that Read or Paint refuse are fine; only painted rasters must match the screen
        // size and hold three bytes per pixel.
        if (!gif.Read(file)) continue;
        TPDFRaster screen;
        if (!gif.Paint(screen)) continue;
        ASSERT_EQ(screen.width, gif.screenWidth);
        ASSERT_EQ(screen.height, gif.screenHeight);
        ASSERT_EQ(screen.pixels.size(), std::size_t(screen.width) * screen.height * 3);
    }
}

} // namespace
} // namespace pictavo
