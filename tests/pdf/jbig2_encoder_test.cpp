/*
 * Checks the JBIG2 encoder from end to end. Each test picture is drawn in memory or rendered from
 * text with ImageMagick, coded by EncodeJbig2, decoded by jbig2dec, and compared pixel by pixel,
 * both with and without typical prediction. Other tests read the segment headers byte by byte,
 * check the inputs the encoder refuses, and compare its size on text against EncodeG4. Bitmap is
 * the packed 1-bit form shared by Draw, ParsePbm and the encoder, so every stage agrees on row
 * length and bit order.
 */
#include "pdf/singleimage/jbig2_encoder.h"

#include "pdf/singleimage/g4_encoder.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// A 1-bit picture as the encoder takes it: rows of whole bytes, first sample in the top bit, 1 black.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rows;
    // Rows are padded to whole bytes. A width of 9 takes (9 + 7) / 8 = 2 bytes per row, and a
    // width of 1001 takes 126.
    std::size_t RowBytes() const { return (static_cast<std::size_t>(width) + 7) / 8; }
    // Picks the byte x / 8 of row y, then the bit 7 - x % 8 counted from the bottom. For example,
    // x = 10 reads byte 1 shifted right by 5.
    int At(int x, int y) const { return (rows[y * RowBytes() + x / 8] >> (7 - x % 8)) & 1; }
};

// Builds a picture by asking sample for every pixel. Any nonzero answer sets that pixel black, and
// every other pixel stays 0 (white).
Bitmap Draw(int width, int height, const std::function<int(int, int)>& sample) {
    Bitmap b{width, height, {}};
    // Clears the buffer first, so only the bits set in the loop below are black, including the
    // padding bits at the end of each row.
    b.rows.assign(b.RowBytes() * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (sample(x, y)) b.rows[y * b.RowBytes() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return b;
}

// A binary PBM (P4), as ImageMagick and jbig2dec write it; width 0 on anything else.
Bitmap ParsePbm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    Bitmap b;
    // A header that is not P4, or whose size cannot be read, gives a default Bitmap of width 0.
    // The callers test for that.
    if (!(in >> magic >> b.width >> b.height) || magic != "P4") return {};
    // Skips the single whitespace byte that follows the height, so the raster is read from its
    // first byte.
    in.get();
    b.rows.resize(b.RowBytes() * b.height);
    // A short raster also gives width 0, rather than a half-filled picture.
    if (!in.read(reinterpret_cast<char*>(b.rows.data()), static_cast<std::streamsize>(b.rows.size()))) return {};
    return b;
}

// Text drawn by ImageMagick and thresholded: real letter shapes, as on a scanned page.
Bitmap Text(int width, int height, int lines) {
    // The directory holds the rendered PBM only until the bitmap has been read back.
    test::TempDir dir;
    std::string command = std::string(test::kConvert) + " -size " + std::to_string(width) + "x" +
                          std::to_string(height) + " xc:white -font DejaVu-Sans -pointsize 18";
    const char* words[] = {"Pack my box with five dozen liquor jugs.", "Sphinx of black quartz, judge my vow 0123",
                           "How vexingly quick daft zebras jump!", "The five boxing wizards jump quickly."};
    for (int i = 0; i < lines; ++i)
        command += " -annotate +10+" + std::to_string(30 + 40 * i) + " '" + words[i % 4] + "'";
    // Thresholding at 50% leaves every pixel black or white, so the PBM holds the 1-bit picture
    // the encoder takes.
    command += " -threshold 50% " + test::Quote(dir / "text.pbm");
    const auto r = test::Run(command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ParsePbm(test::ReadFile(dir / "text.pbm"));
}

// What jbig2dec makes of the stream, read as an embedded (PDF) stream.
Bitmap DecodeWithJbig2dec(const std::string& coded, std::string& complaints) {
    test::TempDir dir;
    test::WriteFile(dir / "page.jb2", coded);
    // -e reads the input as an embedded stream without a file header, which is the form
    // EncodeJbig2 returns.
    const auto r = test::Run("jbig2dec -e -t pbm -o " + test::Quote(dir / "page.pbm") + " " +
                             test::Quote(dir / "page.jb2"));
    // Any output is kept, even on success, so the caller's empty-string check also catches
    // warnings. A failure is prefixed with its exit code.
    complaints = r.exitCode == 0 ? r.output : "exit " + std::to_string(r.exitCode) + ": " + r.output;
    // A missing or unreadable output parses to width 0, so the size assertions in the caller fail.
    return ParsePbm(test::ReadFile(dir / "page.pbm"));
}

struct Case {
    const char* name;
    Bitmap picture;
};

std::vector<Case> Cases() {
    // Gives a fixed pseudo-random number for each pixel, so the noisy pictures are the same on
    // every run.
    auto hash = [](int x, int y) {
        std::uint32_t h = static_cast<std::uint32_t>(x) * 0x85EBCA6Bu ^ static_cast<std::uint32_t>(y) * 0xC2B2AE35u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return h;
    };
    // Strokes and speckles: long runs, repeated rows and lone pixels in one picture.
    auto mixed = [&](int x, int y) {
        // Rows come in bands of 4. In every third band (y = 0..3, 12..15, ...) the rows are
        // 5-pixel stripes. Elsewhere about one pixel in 11 is black, scattered.
        return (y / 4) % 3 == 0 ? (x / 5) % 2 : static_cast<int>(hash(x, y) % 11 == 0);
    };
    // The widths 1, 7, 9, 33 and 1001 sit on either side of byte and word boundaries. The tall
    // page alternates 300-row bands of a short diagonal with 300 blank rows, which gives long runs
    // of rows equal to the row above.
    return {
        {"all white", Draw(40, 30, [](int, int) { return 0; })},
        {"all black", Draw(40, 30, [](int, int) { return 1; })},
        {"one pixel", Draw(33, 17, [](int x, int y) { return x == 20 && y == 9; })},
        {"one pixel in a corner", Draw(9, 9, [](int x, int y) { return x == 8 && y == 8; })},
        {"text", Text(400, 170, 4)},
        {"width 1", Draw(1, 50, mixed)},
        {"width 7", Draw(7, 31, mixed)},
        {"width 9", Draw(9, 31, mixed)},
        {"width 33", Draw(33, 40, mixed)},
        {"width 1001", Draw(1001, 24, mixed)},
        {"noise", Draw(61, 47, [&](int x, int y) { return static_cast<int>(hash(x, y) & 1); })},
        {"tall page", Draw(12, 4000, [](int x, int y) { return (y / 300) % 2 == 0 && x == y % 12; })},
    };
}

TEST(Jbig2EncoderTest, Jbig2decDecodesEveryPictureBitForBit) {
    for (const Case& c : Cases()) {
        ASSERT_GT(c.picture.width, 0) << c.name;
        // Every picture is coded both ways, because the rows that typical prediction skips take a
        // different path through the coder.
        for (const bool typical : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (typical ? " with" : " without") + " typical prediction");
            const std::string coded = EncodeJbig2(c.picture.rows.data(), c.picture.width, c.picture.height,
                                                  c.picture.RowBytes(), typical);
            ASSERT_FALSE(coded.empty());
            std::string complaints;
            const Bitmap decoded = DecodeWithJbig2dec(coded, complaints);
            EXPECT_EQ(complaints, "");
            ASSERT_EQ(decoded.width, c.picture.width);
            ASSERT_EQ(decoded.height, c.picture.height);
            // Counts the differing pixels instead of stopping at the first one, so a failure shows
            // how much of the picture is wrong.
            int wrong = 0;
            for (int y = 0; y < decoded.height; ++y)
                for (int x = 0; x < decoded.width; ++x) wrong += decoded.At(x, y) != c.picture.At(x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The page needs nothing but its own segments: page information (48) then one immediate generic region (38)
// of the page's size, arithmetic template 0 with the standard adaptive pixels.
TEST(Jbig2EncoderTest, HoldsOnePageInformationAndOneGenericRegion) {
    const Bitmap b = Draw(300, 5, [](int x, int y) { return (x + y) % 3 == 0; });
    const std::string coded = EncodeJbig2(b.rows.data(), b.width, b.height, b.RowBytes());
    // The first segment has an 11-byte header and 19 bytes of data, so it ends at offset 30. The
    // region's header ends at 41, and its data starts with 17 bytes of region information plus 9
    // bytes of flags and adaptive pixels. The stream must be longer than that sum, so at least one
    // byte of coded data follows.
    ASSERT_GT(coded.size(), 30u + 11u + 26u);
    // Reads a big-endian 32-bit value at a byte offset.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(coded[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(coded[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(coded[at + 2])) << 8 |
               static_cast<unsigned char>(coded[at + 3]);
    };
    EXPECT_EQ(coded[4], 48);
    // Offset 7 of each segment header holds the length of that segment's data.
    EXPECT_EQ(u32(7), 19u);
    EXPECT_EQ(u32(11), 300u);
    EXPECT_EQ(u32(15), 5u);
    EXPECT_EQ(coded[30 + 4], 38);
    // The region's data length runs to the end of the stream, so nothing follows the one region.
    EXPECT_EQ(u32(30 + 7), coded.size() - 41);
    EXPECT_EQ(u32(41), 300u);
    EXPECT_EQ(u32(45), 5u);
    // Offset 58 (41 + 17) is where the region's flag byte begins, right after its width, height,
    // position and combination byte.
    EXPECT_EQ(coded.substr(41 + 17, 9), std::string("\x08\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE", 9));
    EXPECT_EQ(coded.substr(coded.size() - 2), "\xFF\xAC");
}

TEST(Jbig2EncoderTest, RefusesWhatItCannotCode) {
    const std::vector<std::uint8_t> rows(64, 0);
    EXPECT_EQ(EncodeJbig2(nullptr, 8, 8, 1), "");
    EXPECT_EQ(EncodeJbig2(rows.data(), 0, 8, 1), "");
    EXPECT_EQ(EncodeJbig2(rows.data(), 8, -1, 1), "");
    // A width of 9 needs 2 bytes per row, but the stride given is 1.
    EXPECT_EQ(EncodeJbig2(rows.data(), 9, 8, 1), ""); // rows too short for the width
    // A row length of 4096 matches a width of 32768 (32768 / 8), so only the picture's size can be
    // the reason for the refusal.
    EXPECT_EQ(EncodeJbig2(rows.data(), 1 << 15, 1 << 14, 4096), "");
}

// The reason to offer it: on text it beats our Group 4 by well over the 15 % asked for.
TEST(Jbig2EncoderTest, TextCodesSmallerThanGroupFour) {
    // Nine lines of real text on a 600 x 400 page give both coders the kind of content the
    // comparison is about.
    const Bitmap text = Text(600, 400, 9);
    ASSERT_GT(text.width, 0);
    const std::size_t jbig2 = EncodeJbig2(text.rows.data(), text.width, text.height, text.RowBytes()).size();
    const std::size_t g4 = EncodeG4(text.rows.data(), text.width, text.height, text.RowBytes()).size();
    // Passes only if JBIG2 is at most 85% of the G4 size. For example, with G4 at 10000 bytes,
    // JBIG2 may take at most 8500.
    EXPECT_LE(jbig2 * 100, g4 * 85) << jbig2 << " bytes against " << g4;
}

} // namespace
} // namespace pictavo
