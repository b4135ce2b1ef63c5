/*
 * Tests TPNGReader by building PNG files, either through libpng's writer (WritePng) or byte by
 * byte (Chunk, Ihdr, kSignature, kEnd), and checking the reader's public fields against
 * expectations computed separately. Each test calls Read first, then Ready, then DecodePng,
 * stopping at the first step that should refuse the input. Expected pixels come from the generated
 * rows. Results are checked by inflating through FlateDecompress and, for predictor-tagged data,
 * by undoing the predictor with UndoPredictor. IdatOf walks the chunks on its own, so the reader's
 * IDAT collection can be compared against it. The cases cover every colour type and depth,
 * resolution conversion, palette and profile chunks, broken chunk layouts, refused headers, the
 * pixel limit, cut-off streams and random mutation.
 */
#include "pdf/png_reader.h"

#include "pdf/filters.h"
#include "pdf/limits.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {
namespace {

using namespace std::string_literals;

// Samples per pixel by PNG colour type: 2 gives 3, 4 gives 2, 6 gives 4, and every other value,
// including palette type 3, gives 1.
int Channels(int colorType) {
    return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

// Packed bytes per row without the filter byte, rounding partial bytes up; e.g. width 7, gray,
// depth 2 is 14 bits, so (14 + 7) / 8 = 2 bytes. Widening to size_t keeps the product from
// wrapping in 32 bits.
std::size_t RowBytes(std::uint32_t width, int colorType, int depth) {
    return (std::size_t{width} * Channels(colorType) * depth + 7) / 8;
}

// Four bytes, most significant first, as PNG stores chunk lengths, sizes and CRCs; e.g. 132
// becomes 00 00 00 84.
std::string BigEndian32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// Random packed rows as libpng takes them, most significant bits first, the padding bits 0.
std::string RandomRows(std::uint32_t width, std::uint32_t height, int colorType, int depth, unsigned seed) {
    // A fixed seed makes every fixture the same on each run, so a failure can be reproduced.
    std::mt19937 rng(seed);
    const std::size_t rowBytes = RowBytes(width, colorType, depth);
    const std::size_t usedBits = std::size_t{width} * Channels(colorType) * depth;
    std::string rows(rowBytes * height, '\0');
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i) rows[y * rowBytes + i] = static_cast<char>(rng());
        // Keeps only the high usedBits % 8 bits of the last byte; e.g. width 7 at 2 bits is 14
        // bits, 14 % 8 = 6, and 0xFF00 >> 6 = 0x3FC has low byte 0xFC. This makes the comparisons
        // against o.rows independent of padding bits.
        if (usedBits % 8 != 0) rows[y * rowBytes + rowBytes - 1] &= static_cast<char>(0xFF00 >> usedBits % 8);
    }
    return rows;
}

// What WritePng should produce, using PNG's IHDR numbering; the defaults are a 1x1 8-bit grayscale
// picture, not interlaced, filter None.
struct PngOptions {
    std::uint32_t width = 1, height = 1;
    int colorType = 0, depth = 8;
    bool interlaced = false;
    int filter = PNG_FILTER_NONE;
    std::string rows; // empty: random rows
    // Number of PLTE entries, 0 for no PLTE; entry i is (i, 255 - i, i * 7), each cut to a byte.
    int paletteEntries = 0;
    // Raw tRNS bytes, written only when non-empty.
    std::string transparency;
    struct Resolution {
        std::uint32_t x, y;
        // PNG_RESOLUTION_METER or PNG_RESOLUTION_UNKNOWN, passed to png_set_pHYs as is.
        int unit;
    };
    std::optional<Resolution> resolution;
    // Uncompressed profile bytes; libpng compresses them into the iCCP chunk.
    std::string iccProfile;
};

// libpng write callback: the io pointer is the string given to png_set_write_fn, so each block
// libpng emits is appended to the file being built.
void AppendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// The whole file as libpng writes it; empty when libpng refuses.
std::string WritePng(PngOptions& o) {
    // The generated rows are stored back into o, which is why o is not const: callers compare
    // decoded output against o.rows afterwards. The seed width * 131 + depth varies the data
    // between sizes and depths.
    if (o.rows.empty()) o.rows = RandomRows(o.width, o.height, o.colorType, o.depth, o.width * 131 + o.depth);
    const std::size_t rowBytes = RowBytes(o.width, o.colorType, o.depth);
    // These pointers point into o.rows, so o.rows must not change size until png_write_image has
    // returned.
    std::vector<png_bytep> rowPointers;
    for (std::uint32_t y = 0; y < o.height; ++y)
        rowPointers.push_back(reinterpret_cast<png_bytep>(o.rows.data() + y * rowBytes));
    std::vector<png_color> palette;
    // The cast wraps i * 7 modulo 256; for 16 entries the last is (15, 240, 105), which
    // KeepsPaletteAndTransparency checks.
    for (int i = 0; i < o.paletteEntries; ++i)
        palette.push_back(
            {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)});

    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp to this point. Cleanup happens here, and ADD_FAILURE marks
    // the test failed without aborting, so the caller sees an empty file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng refused the fixture";
        return {};
    }
    png_set_write_fn(png, &file, AppendToString, nullptr);
    png_set_IHDR(png, info, o.width, o.height, o.depth, o.colorType,
                 o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Limits libpng to the single filter type chosen, so each run exercises one known predictor on
    // every row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, o.filter);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!o.transparency.empty())
        png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(o.transparency.data()),
                     static_cast<int>(o.transparency.size()), nullptr);
    if (o.resolution) png_set_pHYs(png, info, o.resolution->x, o.resolution->y, o.resolution->unit);
    if (!o.iccProfile.empty())
        png_set_iCCP(png, info, "test profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(o.iccProfile.data()),
                     static_cast<png_uint_32>(o.iccProfile.size()));
    // The order is fixed: info writes IHDR and the ancillary chunks, image writes IDAT, and end
    // writes IEND.
    png_write_info(png, info);
    png_write_image(png, rowPointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// A non-Ok status records a failure but still returns whatever was inflated, so the following
// comparison reports the difference.
std::string Inflate(std::string_view data) {
    std::string out;
    EXPECT_EQ(FlateDecompress(data, out, kMaxInflatedStreamBytes), DecodeStatus::Ok);
    return out;
}

std::string Deflate(std::string_view data) {
    std::string out;
    EXPECT_TRUE(FlateCompress(data, out));
    return out;
}

// A deflate stream cut after `data`: flushed to a byte boundary but never finished.
std::string DeflateUnfinished(std::string_view data) {
    // Sized with room for one deflate call. Z_SYNC_FLUSH emits all input and aligns to a byte
    // boundary but writes no final block and no Adler-32 trailer, so a reader runs out of data
    // mid-stream.
    std::string out(compressBound(data.size()) + 64, '\0');
    z_stream zs{};
    deflateInit(&zs, Z_DEFAULT_COMPRESSION);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_SYNC_FLUSH);
    // total_out trims the buffer to the bytes deflate actually produced.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The length field counts only the data; the CRC covers type plus data.
std::string Chunk(std::string_view type, std::string_view data) {
    std::string body = std::string(type) + std::string(data);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return BigEndian32(static_cast<std::uint32_t>(data.size())) + body +
           BigEndian32(static_cast<std::uint32_t>(crc));
}

// The argument order puts interlace before compression and filter, while the 13-byte body stores
// width, height, depth, colour type, compression, filter, interlace.
std::string Ihdr(std::uint32_t width, std::uint32_t height, int depth, int colorType, int interlace = 0,
                 int compression = 0, int filter = 0) {
    return Chunk("IHDR", BigEndian32(width) + BigEndian32(height) +
                             std::string{static_cast<char>(depth), static_cast<char>(colorType),
                                         static_cast<char>(compression), static_cast<char>(filter),
                                         static_cast<char>(interlace)});
}

const std::string kSignature = "\x89PNG\r\n\x1a\n"s;
// A 12-byte IEND chunk: zero length, type, and the CRC of the type alone.
const std::string kEnd = Chunk("IEND", "");

// The IDAT data of a file, walked independently of the reader.
std::string IdatOf(std::string_view file) {
    std::string idat;
    // Starts past the 8-byte signature; each chunk takes 12 + length bytes. The loop stops when no
    // full 8-byte header remains, substr clamps data that runs past the end, and CRCs are not
    // checked.
    for (std::size_t pos = 8; pos + 8 <= file.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data() + pos);
        // The first byte is widened before shifting by 24, so a byte of 0x80 or more cannot
        // overflow int.
        const std::size_t length = std::size_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (file.substr(pos + 4, 4) == "IDAT") idat += file.substr(pos + 8, length);
        pos += 12 + length;
    }
    return idat;
}

// Splits 8- or 16-bit pixels into their colour samples and their alpha samples.
std::pair<std::string, std::string> SplitAlpha(const std::string& rows, int colorType, int depth) {
    const std::size_t sample = depth / 8;
    const std::size_t pixel = Channels(colorType) * sample;
    std::string colour, alpha;
    for (std::size_t p = 0; p < rows.size(); p += pixel) {
        colour += rows.substr(p, pixel - sample);
        alpha += rows.substr(p + pixel - sample, sample);
    }
    return {colour, alpha};
}

// ---- Pictures libpng writes ----

TEST(PngReaderTest, KeepsOrDecodesEveryColourTypeAndDepth) {
    // Every colour type and depth pair the PNG format allows.
    const struct {
        int colorType, depth;
    } kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                 {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const struct { std::uint32_t width, height; } sizes[] = {{1, 1}, {7, 5}, {33, 17}};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    int run = 0;
    for (const auto& kind : kinds) {
        for (const bool interlaced : {false, true}) {
            for (const auto& size : sizes) {
                PngOptions o;
                o.width = size.width;
                o.height = size.height;
                o.colorType = kind.colorType;
                o.depth = kind.depth;
                o.interlaced = interlaced;
                // run counts across all loops, so the five filters rotate through the kinds, sizes
                // and interlace modes.
                o.filter = filters[run++ % 5];
                // A full palette of 2^depth entries, so every random index has an entry.
                if (kind.colorType == 3) o.paletteEntries = 1 << kind.depth;
                const std::string file = WritePng(o);
                SCOPED_TRACE(testing::Message()
                             << "colour type " << kind.colorType << ", " << kind.depth << " bits, "
                             << size.width << "x" << size.height << (interlaced ? ", interlaced" : "")
                             << ", filter " << o.filter);
                TPNGReader reader;
                ASSERT_TRUE(reader.Read(file));
                ASSERT_TRUE(reader.Ready());
                ASSERT_TRUE(reader.DecodePng());
                EXPECT_EQ(reader.width, size.width);
                EXPECT_EQ(reader.height, size.height);
                EXPECT_EQ(reader.imageBitDepth, kind.depth);
                const bool hasAlpha = kind.colorType == 4 || kind.colorType == 6;
                // Three expected shapes. An opaque, non-interlaced picture keeps its IDAT bytes
                // and is flagged embeddedPredictor. An alpha picture is split into colour and
                // alpha streams of unfiltered rows. An opaque interlaced picture becomes plain
                // unfiltered rows.
                if (!hasAlpha && !interlaced) {
                    EXPECT_TRUE(reader.embeddedPredictor);
                    EXPECT_EQ(reader.imageData, IdatOf(file));
                    // What a viewer gets back with the PNG predictor.
                    std::string rows = Inflate(reader.imageData);
                    FilterParams params;
                    // Predictor 15 means each row carries its own PNG filter byte, so
                    // UndoPredictor must reverse whichever filter libpng chose per row.
                    params.predictor = 15;
                    params.colors = Channels(kind.colorType);
                    params.bitsPerComponent = kind.depth;
                    params.columns = static_cast<int>(size.width);
                    ASSERT_EQ(UndoPredictor(rows, params), DecodeStatus::Ok);
                    EXPECT_EQ(rows, o.rows);
                    EXPECT_TRUE(reader.alphaData.empty());
                } else if (hasAlpha) {
                    EXPECT_FALSE(reader.embeddedPredictor);
                    const auto [colour, alpha] = SplitAlpha(o.rows, kind.colorType, kind.depth);
                    EXPECT_EQ(Inflate(reader.imageData), colour);
                    EXPECT_EQ(Inflate(reader.alphaData), alpha);
                    EXPECT_EQ(reader.alphaBitDepth, kind.depth);
                } else {
                    EXPECT_FALSE(reader.embeddedPredictor);
                    EXPECT_EQ(Inflate(reader.imageData), o.rows);
                    EXPECT_TRUE(reader.alphaData.empty());
                    EXPECT_EQ(reader.alphaBitDepth, 0);
                }
            }
        }
    }
}

TEST(PngReaderTest, ConvertsThePhysicalResolutionToDotsPerInch) {
    const struct {
        std::optional<PngOptions::Resolution> resolution;
        std::int32_t xDpi, yDpi;
    } cases[] = {
        {std::nullopt, 96, 96},
        {{{3780, 3780, PNG_RESOLUTION_METER}}, 96, 96},
        {{{2835, 5670, PNG_RESOLUTION_METER}}, 72, 144},
        {{{1, 2, PNG_RESOLUTION_UNKNOWN}}, 96, 192},
        {{{0, 5670, PNG_RESOLUTION_METER}}, 96, 96},
        // Damaged values: a resolution of 0 dpi or one past 32 bits is never handed on.
        {{{1, 39, PNG_RESOLUTION_METER}}, 1, 1},
        {{{1, 0x7FFFFFFF, PNG_RESOLUTION_UNKNOWN}}, 96, INT32_MAX},
        {{{100, 100000000, PNG_RESOLUTION_UNKNOWN}}, 96, 96000000},
        {{{0xFFFFFFFF, 0xFFFFFFFF, PNG_RESOLUTION_METER}}, 109092169, 109092169},
    };
    for (const auto& c : cases) {
        PngOptions o;
        o.resolution = c.resolution;
        const std::string file = WritePng(o);
        SCOPED_TRACE(c.resolution ? testing::Message() << c.resolution->x << " x " << c.resolution->y
                                                       << " unit " << c.resolution->unit
                                  : testing::Message() << "no pHYs");
        TPNGReader reader;
        ASSERT_TRUE(reader.Read(file));
        EXPECT_EQ(reader.xDpi, c.xDpi);
        EXPECT_EQ(reader.yDpi, c.yDpi);
    }
}

TEST(PngReaderTest, KeepsPaletteAndTransparency) {
    PngOptions o;
    o.width = 5;
    o.height = 3;
    o.colorType = 3;
    o.depth = 4;
    o.paletteEntries = 16;
    // Three tRNS bytes for a 16-entry palette; the reader must keep them byte for byte, including
    // the leading zero.
    o.transparency = "\x00\x80\xff"s;
    const std::string file = WritePng(o);
    TPNGReader reader;
    ASSERT_TRUE(reader.Read(file));
    EXPECT_EQ(reader.paletteSize, 16);
    // 16 entries of 3 bytes; substr(45) is the last entry, (15, 240, 105) from WritePng's formula.
    ASSERT_EQ(reader.palette.size(), 48u);
    EXPECT_EQ(reader.palette.substr(45), "\x0f\xf0\x69"s);
    EXPECT_EQ(reader.transparency, o.transparency);
    EXPECT_TRUE(reader.Ready());
}

// The smallest profile libpng accepts for an RGB picture: a header with no tags.
std::string MinimalRgbProfile() {
    // 132 bytes: a 128-byte header plus a tag count left at zero. Size, version, device class,
    // colour space, connection space, the acsp marker and the D50 illuminant sit at their ICC
    // header offsets.
    std::string p(132, '\0');
    p.replace(0, 4, BigEndian32(132));
    p.replace(8, 4, BigEndian32(0x02100000));
    p.replace(12, 4, "mntr");
    p.replace(16, 4, "RGB ");
    p.replace(20, 4, "XYZ ");
    p.replace(36, 4, "acsp");
    p.replace(68, 12, BigEndian32(0xF6D6) + BigEndian32(0x10000) + BigEndian32(0xD32D)); // D50
    return p;
}

TEST(PngReaderTest, KeepsTheCompressedIccProfile) {
    PngOptions o;
    o.colorType = 2;
    o.iccProfile = MinimalRgbProfile();
    const std::string file = WritePng(o);
    TPNGReader reader;
    ASSERT_TRUE(reader.Read(file));
    // The reader keeps the profile still compressed, so the test inflates it before comparing.
    EXPECT_EQ(Inflate(reader.iccProfile), o.iccProfile);
}

TEST(PngReaderTest, DropsAnIccProfileItCannotInflate) {
    const std::string profile = Deflate("profile bytes");
    const struct {
        const char* name;
        std::string chunk;
        std::string expected;
    } cases[] = {
        {"method 0", "sRGB\0\0"s + profile, profile}, {"empty name", "\0\0"s + profile, profile},
        {"method 1", "sRGB\0\1"s + profile, ""},      {"no method byte", "sRGB\0"s, ""},
        {"unterminated name", "sRGB profile", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGReader reader;
        ASSERT_TRUE(reader.Read(kSignature + Ihdr(1, 1, 8, 0) + Chunk("iCCP", c.chunk) +
                                Chunk("IDAT", Deflate("\0\0"s)) + kEnd));
        EXPECT_EQ(reader.iccProfile, c.expected);
        // sourceData holds the IDAT data in every case, showing a dropped profile does not stop
        // the chunk walk.
        EXPECT_EQ(reader.sourceData, Deflate("\0\0"s)); // reading went on after the profile
    }
}

// ---- Damaged and hostile files ----

TEST(PngReaderTest, WalksOddChunkSequences) {
    // "abc" is not zlib: Read only gathers IDAT bytes into sourceData without inflating them.
    const std::string idat = Chunk("IDAT", "abc");
    std::string badCrc = idat;
    // Flipping bits in the last CRC byte leaves the data intact, so only a CRC check could notice
    // it.
    badCrc.back() ^= 0x55;
    // A 16-byte IHDR body: the usual 13 bytes plus "xyz", which the reader must ignore.
    const std::string longHeader =
        Chunk("IHDR", BigEndian32(2) + BigEndian32(3) + "\x08\x00\x00\x00\x00xyz"s);
    const struct {
        const char* name;
        std::string file;
        bool read;
        std::string source;
    } cases[] = {
        {"IDAT chunks concatenate", kSignature + Ihdr(1, 1, 8, 0) + idat + Chunk("IDAT", "de") + kEnd, true,
         "abcde"},
        {"unknown chunks are skipped", kSignature + Ihdr(1, 1, 8, 0) + Chunk("zzZz", "123") + idat + kEnd,
         true, "abc"},
        {"CRC is not checked", kSignature + Ihdr(1, 1, 8, 0) + badCrc + kEnd, true, "abc"},
        {"nothing after IEND", kSignature + Ihdr(1, 1, 8, 0) + idat + kEnd + idat, true, "abc"},
        {"extra IHDR bytes", kSignature + longHeader + idat + kEnd, true, "abc"},
        {"no IEND", kSignature + Ihdr(1, 1, 8, 0) + idat, true, "abc"},
        {"file ends in a chunk header", kSignature + Ihdr(1, 1, 8, 0) + idat + "\0\0"s, true, "abc"},
        {"file ends in the CRC", kSignature + Ihdr(1, 1, 8, 0) + idat.substr(0, idat.size() - 2), true,
         "abc"},
        // A chunk that runs past the end is not taken, not even in part.
        {"IDAT past the end", kSignature + Ihdr(1, 1, 8, 0) + idat + BigEndian32(1000) + "IDATxyz", true,
         "abc"},
        {"unknown chunk past the end", kSignature + Ihdr(1, 1, 8, 0) + idat + BigEndian32(9) + "zzZzxyz",
         true, "abc"},
        {"length 0xFFFFFFFF", kSignature + Ihdr(1, 1, 8, 0) + idat + BigEndian32(0xFFFFFFFF) + "IDATxyz",
         true, "abc"},
        {"length 0x80000000", kSignature + Ihdr(1, 1, 8, 0) + idat + BigEndian32(0x80000000) + "zzZzxyz",
         true, "abc"},
        {"wrong signature", "\x89PNG\r\n\x1a\r"s + Ihdr(1, 1, 8, 0) + idat + kEnd, false, ""},
        {"signature only", kSignature, false, ""},
        {"first chunk not IHDR", kSignature + idat + Ihdr(1, 1, 8, 0) + idat + kEnd, false, ""},
        {"IHDR too short", kSignature + Chunk("IHDR", BigEndian32(1) + BigEndian32(1) + "\x08"s) + idat,
         false, ""},
        {"IHDR past the end", kSignature + Ihdr(1, 1, 8, 0).substr(0, 15), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGReader reader;
        EXPECT_EQ(reader.Read(c.file), c.read);
        EXPECT_EQ(reader.sourceData, c.source);
        if (!c.read) {
            // A refused file leaves width at its initial 0.
            EXPECT_EQ(reader.width, 0u);
        }
    }
}

TEST(PngReaderTest, RefusesHeadersItCannotDecode) {
    // Inflates to 4 zero bytes, more than the 2 a 1x1 8-bit gray picture needs (filter byte plus
    // sample).
    const std::string idat = Chunk("IDAT", Deflate("\0\0\0\0"s));
    const std::string plte = Chunk("PLTE", "\0\0\0\xff\xff\xff"s);
    const struct {
        const char* name;
        std::string file;
        bool ready;
    } cases[] = {
        {"valid gray", Ihdr(1, 1, 8, 0) + idat, true},
        {"valid palette", Ihdr(1, 1, 8, 3) + plte + idat, true},
        {"no IDAT", Ihdr(1, 1, 8, 0), false},
        {"palette picture without PLTE", Ihdr(1, 1, 8, 3) + idat, false},
        {"compression method 1", Ihdr(1, 1, 8, 0, 0, 1) + idat, false},
        {"filter method 1", Ihdr(1, 1, 8, 0, 0, 0, 1) + idat, false},
        {"interlace method 2", Ihdr(1, 1, 8, 0, 2) + idat, false},
        {"width 0", Ihdr(0, 1, 8, 0) + idat, false},
        {"height 0", Ihdr(1, 0, 8, 0) + idat, false},
        {"width 2^31", Ihdr(0x80000000, 1, 8, 0) + idat, false},
        {"height 2^32-1", Ihdr(1, 0xFFFFFFFF, 8, 0) + idat, false},
        {"gray 3 bits", Ihdr(1, 1, 3, 0) + idat, false},
        {"RGB 4 bits", Ihdr(1, 1, 4, 2) + idat, false},
        {"palette 16 bits", Ihdr(1, 1, 16, 3) + plte + idat, false},
        {"gray alpha 1 bit", Ihdr(1, 1, 1, 4) + idat, false},
        {"RGBA 4 bits", Ihdr(1, 1, 4, 6) + idat, false},
        {"colour type 1", Ihdr(1, 1, 8, 1) + idat, false},
        {"colour type 5", Ihdr(1, 1, 8, 5) + idat, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGReader reader;
        ASSERT_TRUE(reader.Read(kSignature + c.file + kEnd));
        EXPECT_EQ(reader.Ready(), c.ready);
        // Ready and DecodePng must agree, so DecodePng repeats the header checks rather than
        // relying on the caller.
        EXPECT_EQ(reader.DecodePng(), c.ready);
    }
}

TEST(PngReaderTest, RefusesPicturesPastThePixelLimitBeforeAllocating) {
    const struct {
        std::uint32_t width, height;
        int colorType, interlace;
    } cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, 6, 1},
        {0x7FFFFFFF, 1, 4, 0},
        {16385, 16384, 6, 1}, // one row past 2^28 pixels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        TPNGReader reader;
        ASSERT_TRUE(reader.Read(kSignature + Ihdr(c.width, c.height, 8, c.colorType, c.interlace) +
                                Chunk("IDAT", Deflate(std::string(64, '\0'))) + kEnd));
        // Ready accepts these headers, so the refusal must come from DecodePng's pixel limit.
        ASSERT_TRUE(reader.Ready());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(reader.DecodePng());
        // A bound of 100 ms shows DecodePng refuses before allocating or decoding rows for the
        // huge picture.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
        EXPECT_TRUE(reader.imageData.empty());
    }
}

// A 3x4 RGBA picture with filter None rows: pixel bytes are i * 7, so rows are easy to predict.
constexpr std::uint32_t kW = 3, kH = 4;
constexpr std::size_t kRowBytes = kW * 4;

// Byte i is i * 7 modulo 256, giving 48 distinct-looking bytes over 4 rows of 12.
std::string PlainRows() {
    std::string rows;
    for (std::size_t i = 0; i < kRowBytes * kH; ++i) rows.push_back(static_cast<char>(i * 7));
    return rows;
}

std::string FilteredRows(const std::string& rows) {
    std::string filtered;
    // Each row is prefixed with filter byte 0 (None), so 4 rows of 13 bytes give 52.
    for (std::size_t y = 0; y < kH; ++y) filtered += '\0' + rows.substr(y * kRowBytes, kRowBytes);
    return filtered;
}

std::string RgbaPicture(std::string_view zlib, int interlace = 0) {
    return kSignature + Ihdr(kW, kH, 8, 6, interlace) + Chunk("IDAT", zlib) + kEnd;
}

TEST(PngReaderTest, FillsRowsTheDataNeverDeliveredWithWhite) {
    const std::string rows = PlainRows();
    const std::string filtered = FilteredRows(rows);
    const std::size_t filteredRow = 1 + kRowBytes;
    std::string badChecksum = Deflate(filtered);
    // Flipping the last byte damages only the Adler-32 trailer; every row is already delivered, so
    // all kH rows count.
    badChecksum.back() ^= 1;
    const struct {
        const char* name;
        std::string zlib;
        std::size_t goodRows;
    } cases[] = {
        {"complete", Deflate(filtered), kH},
        {"surplus data after the rows", Deflate(filtered + "surplus"), kH},
        {"bad checksum after the rows", badChecksum, kH},
        {"cut after two rows", DeflateUnfinished(filtered.substr(0, 2 * filteredRow)), 2},
        {"cut inside the third row", DeflateUnfinished(filtered.substr(0, 2 * filteredRow + 5)), 2},
        {"finished after one row", Deflate(filtered.substr(0, filteredRow)), 1},
        {"zlib header only", "\x78\x9c"s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGReader reader;
        ASSERT_TRUE(reader.Read(RgbaPicture(c.zlib)));
        ASSERT_TRUE(reader.DecodePng());
        std::string expected = rows;
        // From the first undelivered row onward, colour and alpha become 0xFF; e.g. goodRows 2
        // replaces bytes 24 to 47.
        expected.replace(c.goodRows * kRowBytes, std::string::npos, (kH - c.goodRows) * kRowBytes, '\xff');
        const auto [colour, alpha] = SplitAlpha(expected, 6, 8);
        EXPECT_EQ(Inflate(reader.imageData), colour);
        EXPECT_EQ(Inflate(reader.alphaData), alpha);
    }
}

TEST(PngReaderTest, RefusesDamagedPixelData) {
    std::string unknownFilter = FilteredRows(PlainRows());
    // Offset 13 is the second row's filter byte; PNG defines filter types 0 to 4 only.
    unknownFilter[1 + kRowBytes] = 5; // second row
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"garbage IDAT, interlaced", RgbaPicture("this is not a zlib stream", 1)},
        {"garbage IDAT", RgbaPicture("\x78\x9c\xff\xff\xff\xff\xff\xff"s)},
        {"stream breaks after one row",
         RgbaPicture(DeflateUnfinished(FilteredRows(PlainRows()).substr(0, 1 + kRowBytes)) + "\x07")},
        {"filter type 5", RgbaPicture(Deflate(unknownFilter))},
        {"filter type 255, interlaced", RgbaPicture(Deflate(std::string(200, '\xff')), 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGReader reader;
        ASSERT_TRUE(reader.Read(c.file));
        ASSERT_TRUE(reader.Ready());
        EXPECT_FALSE(reader.DecodePng());
        // Unlike truncation, which fills with white, a broken stream or unknown filter yields
        // nothing at all.
        EXPECT_TRUE(reader.imageData.empty());
        EXPECT_TRUE(reader.alphaData.empty());
    }
}

// Whatever the damage, a decoded picture always has every sample, so the image stream matches its size.
TEST(PngReaderTest, MutatedFilesDecodeToFullPicturesOrNothing) {
    std::vector<PngOptions> sources(4);
    sources[0].colorType = 6, sources[0].depth = 16, sources[0].interlaced = true;
    sources[1].colorType = 4, sources[1].depth = 8;
    sources[2].colorType = 0, sources[2].depth = 2, sources[2].interlaced = true;
    sources[3].colorType = 3, sources[3].depth = 4, sources[3].interlaced = true,
    sources[3].paletteEntries = 16;
    std::mt19937 rng(7);
    for (PngOptions& o : sources) {
        o.width = 13;
        o.height = 9;
        o.filter = PNG_FILTER_PAETH;
        const std::string file = WritePng(o);
        for (int round = 0; round < 300; ++round) {
            std::string mutated = file;
            for (unsigned n = rng() % 4 + 1; n > 0; --n) {
                // Past IHDR, so that no mutation asks for a picture of a million pixels.
                const std::size_t at = 33 + rng() % (mutated.size() - 33);
                // Each round applies 1 to 4 mutations: overwrite one byte, erase up to 15 bytes,
                // or insert up to 15 copies of one random byte.
                switch (rng() % 3) {
                case 0:
                    mutated[at] = static_cast<char>(rng());
                    break;
                case 1:
                    mutated.erase(at, rng() % 16);
                    break;
                default:
                    mutated.insert(at, std::string(rng() % 16, static_cast<char>(rng())));
                    break;
                }
            }
            TPNGReader reader;
            // Rounds where any step refuses are skipped. Rounds flagged embeddedPredictor are
            // skipped too, since they keep IDAT bytes whose inflated size includes filter bytes.
            if (!reader.Read(mutated) || !reader.Ready() || !reader.DecodePng() || reader.embeddedPredictor)
                continue;
            const int channels = Channels(reader.colorType);
            const bool hasAlpha = reader.colorType == 4 || reader.colorType == 6;
            const std::size_t colourBits = std::size_t(channels - hasAlpha) * reader.bitDepth;
            SCOPED_TRACE(round);
            // Colour rows are packed to whole bytes per row; e.g. 2-bit gray is 26 bits per row,
            // giving 4 bytes times 9 rows = 36.
            EXPECT_EQ(Inflate(reader.imageData).size(), (reader.width * colourBits + 7) / 8 * reader.height);
            if (hasAlpha) {
                // Alpha samples are 8 or 16 bits, so width * height * depth / 8 has no row
                // padding.
                EXPECT_EQ(Inflate(reader.alphaData).size(),
                          std::size_t{reader.width} * reader.height * reader.bitDepth / 8);
            }
        }
    }
}

} // namespace
} // namespace pictavo
