/*
 * Tests EncodeG4, which turns rows of packed one-bit pixels into a Group 4 code stream, in three
 * ways. Rows hold the first pixel in the most significant bit and are padded to whole bytes. The
 * code is wrapped as a one-strip TIFF and decoded by libtiff, then compared pixel by pixel over
 * many named patterns and widths. Short rows are compared bit for bit with codes derived by hand.
 * Inputs that cannot be encoded must give an empty string, while an image of exactly the pixel
 * limit is still coded.
 */
#include "pdf/singleimage/g4_encoder.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using Rows = std::vector<std::uint8_t>;

// Rounds up to whole bytes: width 8 gives 1 byte, width 9 gives (9 + 7) / 8 = 2.
std::size_t RowBytes(int width) {
    return (static_cast<std::size_t>(width) + 7) / 8;
}

int Sample(const Rows& rows, int width, int x, int y) {
    // Pixel x of row y is bit 7 - x % 8 of byte x / 8 in that row. For example, x = 9 reads byte 1
    // shifted right by 6.
    return (rows[y * RowBytes(width) + x / 8] >> (7 - x % 8)) & 1;
}

void SetSample(Rows& rows, int width, int x, int y, int value) {
    std::uint8_t& byte = rows[y * RowBytes(width) + x / 8];
    // For x = 9 the mask is 0x80 >> 1 = 0x40, so only that pixel's bit changes and its neighbours
    // in the byte keep their values.
    const auto mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
    byte = value ? (byte | mask) : (byte & ~mask);
}

// ---- Decoding with libtiff ----

std::string g_tiffMessages;

// Matches libtiff's handler signature and appends each message as "module: text" to
// g_tiffMessages. Text longer than the 1024-byte buffer is cut short by vsnprintf.
void CollectTiffMessage(const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    g_tiffMessages += std::string(module ? module : "") + ": " + text + "\n";
}

// The coded data as a one-strip TIFF in which 0 is white, so decoded samples are the code's colours.
// Returns rows of RowBytes(width); libtiff's warnings and errors go to `complaints`.
Rows DecodeWithLibtiff(const std::string& coded, int width, int height, std::string& complaints) {
    // The handlers are process-wide in libtiff, so they are set again on every call, and the
    // collected text is cleared first so each decode reports only its own messages.
    TIFFSetWarningHandler(CollectTiffMessage);
    TIFFSetErrorHandler(CollectTiffMessage);
    g_tiffMessages.clear();
    test::TempDir dir;
    const std::string path = (dir / "g4.tif").string();
    Rows rows;
    // If the file cannot be created, no strip is written; the read below then leaves rows empty,
    // which the size check in the round-trip test reports.
    if (TIFF* out = TIFFOpen(path.c_str(), "w")) {
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        // All rows go in one strip, so strip 0 holds the whole code stream exactly as EncodeG4
        // produced it.
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
        // A raw strip is stored without further coding, so libtiff's G4 decoder sees the encoder's
        // bytes unchanged; the cast only fits libtiff's non-const buffer parameter.
        TIFFWriteRawStrip(out, 0, const_cast<char*>(coded.data()), static_cast<tmsize_t>(coded.size()));
        TIFFClose(out);
    }
    if (TIFF* in = TIFFOpen(path.c_str(), "r")) {
        const std::size_t stride = RowBytes(width);
        rows.assign(stride * height, 0);
        // The buffer has stride bytes of slack beyond TIFFScanlineSize, so copying stride bytes
        // out of it below always stays inside the buffer.
        std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(in)) + stride);
        for (int y = 0; y < height; ++y) {
            // On a failed row the rest of the rows stay zero and a note joins the complaints,
            // which the tests require to be empty.
            if (TIFFReadScanline(in, line.data(), static_cast<std::uint32_t>(y), 0) < 0) {
                g_tiffMessages += "row " + std::to_string(y) + " unreadable\n";
                break;
            }
            std::copy(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(stride),
                      rows.begin() + y * stride);
        }
        TIFFClose(in);
    }
    complaints = g_tiffMessages;
    return rows;
}

// ---- Row patterns ----

using Pattern = std::function<void(Rows&, int width, int height)>;

// Writes every pixel, zeros as well as ones, so the result does not depend on what the buffer held
// before.
void Fill(Rows& rows, int width, int height, const std::function<int(int x, int y)>& sample) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) SetSample(rows, width, x, y, sample(x, y));
}

struct NamedPattern {
    const char* name;
    Pattern make;
};

// Built once as a function-local static and shared by every test that iterates over the patterns.
const std::vector<NamedPattern>& Patterns() {
    static const std::vector<NamedPattern> patterns = {
        {"all zero", [](Rows&, int, int) {}},
        {"all one", [](Rows& r, int w, int h) { Fill(r, w, h, [](int, int) { return 1; }); }},
        {"alternating pixels",
         [](Rows& r, int w, int h) { Fill(r, w, h, [](int x, int) { return x & 1; }); }},
        {"alternating rows", [](Rows& r, int w, int h) { Fill(r, w, h, [](int, int y) { return y & 1; }); }},
        {"checkerboard",
         [](Rows& r, int w, int h) { Fill(r, w, h, [](int x, int y) { return (x ^ y) & 1; }); }},
        {"noise",
         [](Rows& r, int w, int h) {
             // The seed comes from the size, so each width and height gets different noise that is
             // the same on every run.
             std::mt19937 rng(static_cast<unsigned>(w * 31 + h));
             Fill(r, w, h, [&](int, int) { return static_cast<int>(rng() & 1); });
         }},
        {"sparse noise",
         [](Rows& r, int w, int h) {
             std::mt19937 rng(static_cast<unsigned>(w * 17 + h));
             // About one pixel in 23 is 1, which gives long white runs with isolated black pixels.
             Fill(r, w, h, [&](int, int) { return rng() % 23 == 0 ? 1 : 0; });
         }},
        {"blocks",
         [](Rows& r, int w, int h) {
             // Draws twelve rectangles; every third one (n = 2, 5, 8, 11) is painted 0 over
             // earlier ones, so edges of both colours appear.
             std::mt19937 rng(static_cast<unsigned>(w + 7 * h));
             for (int n = 0; n < 12; ++n) {
                 // The rng() % w and rng() % h expressions require w and h to be at least 1, which
                 // every width and height used here satisfies.
                 const int x0 = static_cast<int>(rng() % w), y0 = static_cast<int>(rng() % h);
                 // Right and bottom ends are clamped to the image, so a rectangle never writes
                 // outside its rows.
                 const int x1 = std::min(w, x0 + 1 + static_cast<int>(rng() % w));
                 const int y1 = std::min(h, y0 + 1 + static_cast<int>(rng() % h));
                 const int value = n % 3 == 2 ? 0 : 1;
                 for (int y = y0; y < y1; ++y)
                     for (int x = x0; x < x1; ++x) SetSample(r, w, x, y, value);
             }
         }},
        // Edges that move by 0 to 5 pixels a row in either direction: every vertical offset and beyond.
        {"slanted edges",
         [](Rows& r, int w, int h) {
             Fill(r, w, h, [w](int x, int y) {
                 // As y runs from 0 to 10, step runs from -5 to 5, and then the cycle repeats.
                 const int step = y % 11 - 5;
                 // Wraps a possibly negative product into [0, w). For example, with y = 1 and w =
                 // 8, step is -4; -4 % 8 is -4, and adding w gives 4.
                 const int edge = ((y * step) % w + w) % w;
                 // A pixel is 1 where exactly one of the two tests holds, that is, between the two
                 // edges. For example, with w = 8 and edge 4 the second edge is 6, so only x = 4
                 // and x = 5 are set.
                 return (x >= edge) != (x >= w - edge / 2) ? 1 : 0;
             });
         }},
        {"one pixel at each edge",
         [](Rows& r, int w, int h) {
             // The four corners and the centre are set; for width or height 1 some of them are the
             // same pixel and are simply set again.
             SetSample(r, w, 0, 0, 1);
             SetSample(r, w, w - 1, 0, 1);
             SetSample(r, w, 0, h - 1, 1);
             SetSample(r, w, w - 1, h - 1, 1);
             SetSample(r, w, w / 2, h / 2, 1);
         }},
        // Blank rows between rows of runs 64 * k + r long, so every run goes through horizontal mode and
        // the make-up codes of both colours all appear.
        {"make-up ladder",
         [](Rows& r, int w, int h) {
             // Only odd rows are drawn, so every drawn row lies under a blank row.
             for (int y = 1; y < h; y += 2) {
                 int x = 0, colour = 1, k = y / 2;
                 while (x < w) {
                     // Run lengths go from 64 (k = 0) to 64 * 40 + 63 = 2623. For example, k = 7
                     // gives 64 * 8 + 91 % 64 = 512 + 27 = 539.
                     const int run = 64 * (k % 40 + 1) + (k * 13) % 64;
                     // The last run of a row is cut off at the width, while x still moves on by
                     // the full run and ends the loop.
                     for (int i = x; i < std::min(w, x + run); ++i) SetSample(r, w, i, y, colour);
                     x += run;
                     colour ^= 1;
                     k += 7;
                 }
             }
         }},
        {"runs around the longest make-up",
         [](Rows& r, int w, int h) {
             // The lengths sit on both sides of 2560 and of twice that, so runs need zero, one or
             // two of the longest make-up codes, plus short terminating ones.
             const int lengths[] = {2559, 2560, 2561, 2623, 2624, 5120, 5121, 1, 64, 63};
             for (int y = 0; y < h; ++y) {
                 // Rows alternate their starting colour by parity, and each row starts at a
                 // different place in the length list.
                 int x = 0, colour = y & 1, i = y;
                 while (x < w) {
                     const int run = lengths[i++ % 10];
                     for (int p = x; p < std::min(w, x + run); ++p) SetSample(r, w, p, y, colour);
                     x += run;
                     colour ^= 1;
                 }
             }
         }},
    };
    return patterns;
}

TEST(G4EncoderTest, RoundTripsThroughLibtiffForEveryPatternAndWidth) {
    // The widths include 1, non-multiples of 8, exact bytes, the fax line width and widths beyond
    // the longest make-up run of 2560.
    const int widths[] = {1, 7, 8, 9, 13, 64, 1728, 2561, 5000, 10000};
    for (const NamedPattern& pattern : Patterns()) {
        for (int width : widths) {
            // Wide images use fewer rows so the test stays short.
            const int height = width > 2000 ? 24 : 37;
            SCOPED_TRACE(std::string(pattern.name) + ", width " + std::to_string(width));
            Rows rows(RowBytes(width) * height, 0);
            pattern.make(rows, width, height);
            // Bits past the width must not matter.
            if (width % 8)
                for (int y = 0; y < height; ++y)
                    rows[y * RowBytes(width) + RowBytes(width) - 1] |= 0xFF >> (width % 8);

            const std::string coded = EncodeG4(rows.data(), width, height, RowBytes(width));
            ASSERT_FALSE(coded.empty());
            std::string complaints;
            const Rows decoded = DecodeWithLibtiff(coded, width, height, complaints);
            // Any libtiff warning or error counts as a failure, even when the pixels come out
            // right.
            EXPECT_EQ(complaints, "");
            ASSERT_EQ(decoded.size(), rows.size());
            int wrong = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    wrong += Sample(decoded, width, x, y) != Sample(rows, width, x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(G4EncoderTest, HonoursARowStrideWiderThanTheRow) {
    const int width = 12, height = 5;
    const std::size_t stride = 7;
    // Every byte of padded is 0xA5, and packed takes only the first RowBytes(12) = 2 bytes of each
    // 7-byte row. Equal codes therefore show that the encoder reads just those bytes and steps by
    // the given stride.
    Rows padded(stride * height, 0xA5), packed(RowBytes(width) * height);
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < RowBytes(width); ++i)
            packed[y * RowBytes(width) + i] = padded[y * stride + i];
    EXPECT_EQ(EncodeG4(padded.data(), width, height, stride),
              EncodeG4(packed.data(), width, height, RowBytes(width)));
}

// ---- Exact code, derived by hand ----

const std::string kEndOfBlock = "000000000001000000000001";

// Bits written as '0' and '1' (blanks ignored), then zero bits up to a byte boundary.
std::string Pack(const std::string& bits) {
    // Packs bits most significant first. For example, "101" leaves count 3 and byte 5, which is
    // flushed as 5 << 5 = 0xA0.
    std::string out;
    int count = 0, byte = 0;
    for (char c : bits) {
        if (c == ' ') continue;
        byte = byte << 1 | (c == '1');
        if (++count == 8) {
            out.push_back(static_cast<char>(byte));
            count = byte = 0;
        }
    }
    if (count) out.push_back(static_cast<char>(byte << (8 - count)));
    return out;
}

TEST(G4EncoderTest, CodesSmallRowsAsDerivedByHand) {
    struct Case {
        const char* what;
        int width;
        Rows rows;
        std::string bits; // without the end-of-block mark
    };
    // Rows are coded top to bottom, the first against a blank row above it. In these strings "1"
    // is V0, "001" starts horizontal mode, and each runs pair follows it.
    const std::vector<Case> cases = {
        {"blank row: V0", 8, {0x00}, "1"},
        {"run of four after four: H, white 4, black 4", 8, {0x0F}, "001 1011 011"},
        {"edge one to the right: VR1 then V0", 8, {0x0F, 0x07}, "001 1011 011  011 1"},
        {"edge one to the left: VL1 then V0", 8, {0x0F, 0x1F}, "001 1011 011  010 1"},
        {"edges three to the right, then back",
         16,
         {0x0F, 0x00, 0x01, 0xE0, 0x0F, 0x00},
         "001 1011 011 1  0000011 0000011 1  0000010 0000010 1"},
        {"run above a blank row: pass, then V0", 8, {0x3C, 0x00}, "001 0111 011 1  0001 1"},
        {"single pixel of width 1: VL1 to the imaginary edge, V0", 1, {0x80}, "010 1"},
        {"2561 ones: white 0, black 2560 + 1", 2561, Rows(321, 0xFF), "001 00110101 000000011111 010"},
        {"2625 ones: black 2560 + 64 + 1", 2625, Rows(329, 0xFF), "001 00110101 000000011111 0000001111 010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The height follows from the buffer size. For example, 6 bytes at RowBytes(16) = 2 gives
        // 3 rows.
        const int height = static_cast<int>(c.rows.size() / RowBytes(c.width));
        // Two end-of-line codes close the block, and Pack pads the result to a whole byte, as the
        // encoder must.
        EXPECT_EQ(EncodeG4(c.rows.data(), c.width, height, RowBytes(c.width)), Pack(c.bits + kEndOfBlock));
    }
}

TEST(G4EncoderTest, CodesAWhiteRunPastTheLongestMakeUp) {
    // 2690 zeros then 10 ones: H, white 2560 + 128 + 2, black 10.
    const int width = 2700;
    Rows row(RowBytes(width), 0);
    // The row is 2690 white pixels then 10 black ones, so the white run needs the 2560 make-up,
    // the 128 make-up and a terminating code of 2.
    for (int x = 2690; x < width; ++x) SetSample(row, width, x, 0, 1);
    EXPECT_EQ(EncodeG4(row.data(), width, 1, RowBytes(width)),
              Pack("001 000000011111 10010 0111 0000100" + kEndOfBlock));
}

TEST(G4EncoderTest, RefusesImpossibleInput) {
    // 64 zero bytes give the cases below a valid pointer to read from.
    const Rows rows(64, 0);
    struct Case {
        const char* what;
        const std::uint8_t* data;
        int width, height;
        std::size_t rowBytes;
    };
    // 16384 x 16385 is one row past 2^28 pixels; 2^30 x 2^30 does not fit in an int. Each stride
    // is large enough for its width, so only the size can cause the refusal.
    const Case cases[] = {
        {"no rows", nullptr, 8, 1, 1},
        {"zero width", rows.data(), 0, 1, 1},
        {"zero height", rows.data(), 8, 0, 1},
        {"negative width", rows.data(), -8, 1, 1},
        {"negative height", rows.data(), 8, -1, 1},
        {"stride shorter than the row", rows.data(), 9, 1, 1},
        // Refused before any row is read, so the small buffer is never overrun.
        {"more than 2^28 pixels", rows.data(), 1 << 14, (1 << 14) + 1, 2048},
        {"product beyond int", rows.data(), 1 << 30, 1 << 30, std::size_t{1} << 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeG4(c.data, c.width, c.height, c.rowBytes), "");
    }
}

TEST(G4EncoderTest, AcceptsThePixelLimitItself) {
    const int side = 1 << 14; // side * side == 2^28
    // 2^14 rows of 2048 zero bytes each, 32 MiB in all.
    const Rows rows(RowBytes(side) * side, 0);
    // Each blank row is one V0; 2^14 of them make 2^11 bytes of ones, then the end-of-block mark.
    const std::string coded = EncodeG4(rows.data(), side, side, RowBytes(side));
    // 2^14 one-bit V0 codes fill exactly 2048 bytes of 0xFF. The 24-bit end-of-block mark then
    // starts on a byte boundary and packs into 3 bytes.
    EXPECT_EQ(coded, std::string(2048, '\xFF') + Pack(kEndOfBlock));
}

} // namespace
} // namespace pictavo
