/*
 * Tests FaxDataComplete, which judges whether CCITT fax data holds whole rows for a given width,
 * row count and K, using data from two coders: libtiff, which writes a one-strip TIFF whose raw
 * strip is read back out, and EncodeG4. Scene builds the rasters, WriteTiff and RawStrip turn them
 * into coded bytes, and LibtiffErrors writes a possibly damaged strip into a second file and
 * decodes it with libtiff. That lets libtiff's verdict be set against the walk's. Collect gathers
 * libtiff's messages into the global g_complaints, which LibtiffErrors clears before each decode
 * and returns after putting the old handlers back.
 */
#include "pdf/fax_check.h"

#include "pdf/singleimage/g4_encoder.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace pictavo {
namespace {

using Rows = std::vector<std::uint8_t>;

// Bytes in one packed 1-bit row, rounded up: width 7 gives 1, width 1728 gives 216.
std::size_t RowBytes(int width) { return (static_cast<std::size_t>(width) + 7) / 8; }

// A raster with edges of every slope, runs past the longest make-up code, and noise in one band.
Rows Scene(int width, int height, unsigned seed) {
    // Starts all zero, which WriteTiff's MINISWHITE setting makes white, so only the set bits
    // below are black.
    Rows rows(RowBytes(width) * static_cast<std::size_t>(height), 0);
    std::mt19937 rng(seed);
    // Pixels are packed MSB first: x = 10 lands in byte 1 under mask 0x80 >> 2 = 0x20.
    const auto set = [&](int x, int y) { rows[y * RowBytes(width) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); };
    for (int y = 0; y < height; ++y) {
        const int band = y % 4;
        for (int x = 0; x < width; ++x) {
            // Band 0 is random noise, band 1 is a 2700-pixel black run starting at (y * 7) % width
            // and clipped at the row's end, band 2 alternates stripes 1 + y % 9 pixels wide, and
            // band 3 stays white.
            const bool on = band == 0   ? (rng() & 1) != 0
                            : band == 1 ? x >= (y * 7) % width && x < (y * 7) % width + 2700
                            : band == 2 ? (x / (1 + y % 9)) % 2 == 1
                                        : false;
            if (on) set(x, y);
        }
    }
    return rows;
}

// Global because a libtiff handler receives no user pointer; LibtiffErrors clears it before each
// decode.
std::string g_complaints;

// Matches libtiff's handler signature; messages are cut at 1023 characters, and a null module
// gives an empty prefix.
void Collect(const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    g_complaints += std::string(module ? module : "") + ": " + text + "\n";
}

// One libtiff coding paired with the K that FaxDataComplete must be given for it: -1 for Group 4,
// 0 for one-dimensional Group 3, 1 for Group 3 with 2D rows.
struct Coding {
    const char* name;
    int compression; // libtiff's
    std::uint32_t group3Options;
    int k; // the PDF filter's K
};

const Coding kCodings[] = {
    {"Group 4", COMPRESSION_CCITTFAX4, 0, -1},
    {"Group 3", COMPRESSION_CCITTFAX3, 0, 0},
    {"Group 3 with fill bits", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, 0},
    {"Group 3 2D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 1},
    {"Group 3 2D with fill bits", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, 1},
};

// A one-strip TIFF file of the rows, coded by libtiff.
void WriteTiff(const std::string& path, const Rows& rows, int width, int height, const Coding& coding,
               int fillOrder) {
    // A failed ASSERT here ends only this helper; the failure is still recorded for the test.
    TIFF* out = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_COMPRESSION, coding.compression);
    if (coding.compression == COMPRESSION_CCITTFAX3) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, coding.group3Options);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_FILLORDER, fillOrder);
    // All rows go into strip 0, so RawStrip sees the whole coded image.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(out, const_cast<std::uint8_t*>(rows.data() + y * RowBytes(width)), static_cast<std::uint32_t>(y), 0);
    TIFFClose(out);
}

std::string RawStrip(const std::string& path) {
    TIFF* in = TIFFOpen(path.c_str(), "r");
    if (!in) return {};
    // TIFFRawStripSize gives the coded size of strip 0; a failed read leaves the string empty,
    // which every caller asserts against.
    std::string raw(static_cast<std::size_t>(TIFFRawStripSize(in, 0)), '\0');
    if (TIFFReadRawStrip(in, 0, raw.data(), static_cast<tmsize_t>(raw.size())) < 0) raw.clear();
    TIFFClose(in);
    return raw;
}

// The file's strip replaced by `raw`, decoded by libtiff: its errors (warnings left out), or "" when none.
std::string LibtiffErrors(const std::string& path, const std::string& raw, int width, int height, const Coding& coding,
                          int fillOrder) {
    // Overwritten on each call, so earlier damaged files leave no trace.
    const std::string damaged = path + ".damaged.tif";
    if (TIFF* out = TIFFOpen(damaged.c_str(), "w")) {
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out, TIFFTAG_COMPRESSION, coding.compression);
        if (coding.compression == COMPRESSION_CCITTFAX3)
            TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, coding.group3Options);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(out, TIFFTAG_FILLORDER, fillOrder);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
        // The bytes are written as they are, bypassing libtiff's coder, so the file carries
        // exactly the strip under test.
        TIFFWriteRawStrip(out, 0, const_cast<char*>(raw.data()), static_cast<tmsize_t>(raw.size()));
        TIFFClose(out);
    }
    // Errors go to Collect while warnings are dropped by the null handler, so only errors count as
    // a refusal.
    TIFFErrorHandler previousError = TIFFSetErrorHandler(Collect);
    TIFFErrorHandler previousWarning = TIFFSetWarningHandler(nullptr);
    g_complaints.clear();
    if (TIFF* in = TIFFOpen(damaged.c_str(), "r")) {
        std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize(in)));
        // A failed read with no message still counts, so an empty result means libtiff decoded the
        // strip without trouble.
        if (TIFFReadEncodedStrip(in, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0 && g_complaints.empty())
            g_complaints = "the strip could not be read";
        TIFFClose(in);
    } else {
        g_complaints = "not opened";
    }
    // The previous handlers come back so later tests see libtiff as before.
    TIFFSetErrorHandler(previousError);
    TIFFSetWarningHandler(previousWarning);
    return g_complaints;
}

// Whole data of every coding, fill order and width is complete with its own row count, and not with one row
// more (the data ends first) nor when cut short.
TEST(FaxCheckTest, DataCodedByLibtiffIsCompleteForItsRowsOnly) {
    test::TempDir dir;
    const std::string path = (dir / "fax.tif").string();
    for (const Coding& coding : kCodings)
        for (const int fillOrder : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB})
            for (const int width : {1, 7, 64, 1728, 2600, 5300}) {
                SCOPED_TRACE(std::string(coding.name) + ", fill order " + std::to_string(fillOrder) + ", width " +
                             std::to_string(width));
                // 37 rows cover each of Scene's four bands at least nine times.
                const int height = 37;
                // Seeding with the width gives each width its own scene, the same on every run.
                WriteTiff(path, Scene(width, height, static_cast<unsigned>(width)), width, height, coding, fillOrder);
                const std::string raw = RawStrip(path);
                ASSERT_FALSE(raw.empty());
                const bool lsbFirst = fillOrder == FILLORDER_LSB2MSB;
                EXPECT_TRUE(FaxDataComplete(raw, width, height, coding.k, lsbFirst));
                // Five rows fewer is still complete: data left over after the asked rows does not
                // count against it.
                EXPECT_TRUE(FaxDataComplete(raw, width, height - 5, coding.k, lsbFirst));
                EXPECT_FALSE(FaxDataComplete(raw, width, height + 1, coding.k, lsbFirst));
                EXPECT_FALSE(FaxDataComplete(raw.substr(0, raw.size() * 3 / 4), width, height, coding.k, lsbFirst));
                // One-dimensional runs read for another width do not add up.
                if (coding.k == 0) {
                    EXPECT_FALSE(FaxDataComplete(raw, width + 1, height, coding.k, lsbFirst));
                }
            }
}

// Our own coder's Group 4 data, which has no end-of-line marks, for rows of any content.
TEST(FaxCheckTest, DataOfTheGroup4CoderIsComplete) {
    for (const int width : {1, 9, 300, 2481}) {
        SCOPED_TRACE(width);
        // Fifty rows, so each of Scene's bands appears many times.
        const int height = 50;
        const Rows rows = Scene(width, height, 7u + static_cast<unsigned>(width));
        const std::string coded = EncodeG4(rows.data(), width, height, RowBytes(width));
        EXPECT_TRUE(FaxDataComplete(coded, width, height, -1));
        EXPECT_FALSE(FaxDataComplete(coded, width, height + 1, -1));
    }
    const Rows white(RowBytes(100) * 10, 0);
    EXPECT_TRUE(FaxDataComplete(EncodeG4(white.data(), 100, 10, RowBytes(100)), 100, 10, -1));
    // Empty data, and data of one repeated byte value, are refused even for a single row of width
    // 100.
    EXPECT_FALSE(FaxDataComplete("", 100, 1, -1));
    EXPECT_FALSE(FaxDataComplete(std::string(16, '\0'), 100, 1, -1));
    EXPECT_FALSE(FaxDataComplete(std::string(16, '\xFF'), 100, 1, 0));
}

// Data damaged at random: whatever the walk calls complete, libtiff decodes without an error, so that no
// data the decoder refuses is kept; and the walk refuses most of it.
TEST(FaxCheckTest, NeverCallsCompleteWhatLibtiffRefuses) {
    test::TempDir dir;
    const std::string path = (dir / "fax.tif").string();
    // A fixed seed makes every trial repeatable.
    std::mt19937 rng(20261215);
    for (const Coding& coding : kCodings) {
        SCOPED_TRACE(coding.name);
        const int width = 300, height = 40;
        WriteTiff(path, Scene(width, height, 3), width, height, coding, FILLORDER_MSB2LSB);
        const std::string raw = RawStrip(path);
        ASSERT_FALSE(raw.empty());
        // The undamaged strip must first decode without complaint, or the comparisons below would
        // prove nothing.
        ASSERT_EQ(LibtiffErrors(path, raw, width, height, coding, FILLORDER_MSB2LSB), "");
        int refused = 0, trials = 150;
        for (int trial = 0; trial < trials; ++trial) {
            std::string damaged = raw;
            // One to three bytes are overwritten at random positions; the same position can be hit
            // twice.
            const int bytes = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < bytes; ++i) damaged[rng() % damaged.size()] = static_cast<char>(rng());
            // A write that left every byte as it was is skipped but still counts among the trials,
            // lowering the refusal share.
            if (damaged == raw) continue;
            if (!FaxDataComplete(damaged, width, height, coding.k)) {
                ++refused;
                continue;
            }
            // Only data the walk accepted is handed to libtiff, which must then report nothing.
            EXPECT_EQ(LibtiffErrors(path, damaged, width, height, coding, FILLORDER_MSB2LSB), "") << "trial " << trial;
        }
        // More than 75 of the 150 trials must be refused.
        EXPECT_GT(refused, trials / 2);
    }
}

} // namespace
} // namespace pictavo
