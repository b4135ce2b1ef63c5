// Every TIFF layout the import handles, written by libtiff and judged by the real clients against libtiff's
// own decode: MuPDF draws images 1:1, so it must match the pixels; poppler smooths, so it only has to agree
// loosely.
#include "pdf/lectern.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace pictavo {
namespace {

// Picks how the MuPDF render is compared with libtiff's decode: Exact needs a largest difference
// of 0, Rounding at most 1, Jpeg a PSNR of at least 35 and Cmyk of at least 12. Poppler is judged
// separately by popplerPsnr for every kind.
enum class Judge {
    Exact,    // lossless: every sample equal
    Rounding, // 16-bit samples: libtiff rounds to 8 bits, the import keeps the high byte
    Jpeg,     // two JPEG decodes: close, not equal
    Cmyk,     // two different CMYK to RGB conversions: only broadly alike
};

// One TIFF to write and how to judge it. The defaults give a 40 by 30 uncompressed 8-bit RGB
// picture in a single strip, so each table entry names only what it changes. Most fields hold
// libtiff tag values passed straight to TIFFSetField.
struct Layout {
    const char* name;
    int width = 40, height = 30;
    int compression = COMPRESSION_NONE;
    int photometric = PHOTOMETRIC_RGB;
    // spp counts every sample, the extra one included; ColourSamples subtracts it again.
    int bits = 8, spp = 3;
    int rps = 0;  // 0: the whole picture in one strip
    int tile = 0; // square tiles of this size instead of strips
    // 1 means no predictor: only values above 1 are written as a tag.
    int predictor = 1;
    // Only 2 writes a tag (FILLORDER_LSB2MSB); any other value leaves libtiff's default.
    int fillOrder = 1;
    // GROUP3OPTIONS flags, written only when compression is CCITTFAX3.
    int t4 = 0;
    // Stored plus one so that 0 can mean "no extra sample" while every EXTRASAMPLE_* type, one
    // numbered 0 included, stays distinct; WriteTiff subtracts the one again.
    int alpha = 0; // EXTRASAMPLE_* + 1 for one extra sample
    // Selects the "wb" or "wl" open mode, forcing the file's byte order either way.
    bool bigEndian = false;
    // Each later page is 3 pixels wider; only page 1 is imported, rendered and compared.
    int pages = 1;
    Judge judge = Judge::Exact;
    // Lowest PSNR that poppler's render may reach against libtiff's decode.
    double popplerPsnr = 25;
};

// Every 1-bit layout in the table uses this as its poppler threshold.
constexpr int kFax = 6; // poppler smooths two-level pictures: each edge is a large step

// Several strips are placed by 6-decimal numbers, and MuPDF snaps each strip image to whole pixels: at 1:1 a
// placement just short of a pixel edge moves its strip one row (5/30 and 8/30 do). These sizes snap right.
// clang-format off
const Layout kLayouts[] = {
    // CCITT fax
    {.name = "g4_one_strip", .width = 64, .height = 40, .compression = COMPRESSION_CCITTFAX4,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .popplerPsnr = kFax},
    {.name = "g4_three_wide_strips", .width = 600, .height = 64, .compression = COMPRESSION_CCITTFAX4,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .rps = 16, .popplerPsnr = kFax},
    {.name = "g4_inline_strips", .width = 64, .height = 64, .compression = COMPRESSION_CCITTFAX4,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .rps = 8, .popplerPsnr = kFax},
    {.name = "g4_min_is_black", .width = 64, .height = 40, .compression = COMPRESSION_CCITTFAX4,
     .photometric = PHOTOMETRIC_MINISBLACK, .bits = 1, .spp = 1, .popplerPsnr = kFax},
    {.name = "g4_fill_order_2", .width = 64, .height = 40, .compression = COMPRESSION_CCITTFAX4,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .fillOrder = 2, .popplerPsnr = kFax},
    {.name = "g3_1d", .width = 64, .height = 40, .compression = COMPRESSION_CCITTFAX3,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .rps = 10, .popplerPsnr = kFax},
    {.name = "g3_2d", .width = 64, .height = 40, .compression = COMPRESSION_CCITTFAX3,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .t4 = GROUP3OPT_2DENCODING,
     .popplerPsnr = kFax},
    {.name = "g3_1d_fill_bits", .width = 64, .height = 40, .compression = COMPRESSION_CCITTFAX3,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .t4 = GROUP3OPT_FILLBITS,
     .popplerPsnr = kFax},
    {.name = "g3_2d_fill_bits", .width = 64, .height = 40, .compression = COMPRESSION_CCITTFAX3,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .rps = 20,
     .t4 = GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, .popplerPsnr = kFax},
    {.name = "g3_2d_fill_order_2", .width = 64, .height = 40, .compression = COMPRESSION_CCITTFAX3,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .fillOrder = 2, .t4 = GROUP3OPT_2DENCODING,
     .popplerPsnr = kFax},
    // uncompressed
    {.name = "raw_1bit_min_is_white", .width = 37, .height = 23, .photometric = PHOTOMETRIC_MINISWHITE,
     .bits = 1, .spp = 1, .popplerPsnr = kFax},
    {.name = "raw_1bit_min_is_black", .width = 37, .height = 23, .photometric = PHOTOMETRIC_MINISBLACK,
     .bits = 1, .spp = 1, .popplerPsnr = kFax},
    {.name = "raw_gray8", .photometric = PHOTOMETRIC_MINISBLACK, .spp = 1},
    {.name = "raw_gray8_min_is_white", .photometric = PHOTOMETRIC_MINISWHITE, .spp = 1},
    {.name = "raw_gray8_eight_strips", .height = 32, .photometric = PHOTOMETRIC_MINISBLACK, .spp = 1,
     .rps = 4},
    {.name = "raw_rgb24"},
    {.name = "raw_gray2", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 2, .spp = 1, .popplerPsnr = 10},
    {.name = "raw_cmyk32", .photometric = PHOTOMETRIC_SEPARATED, .spp = 4, .judge = Judge::Cmyk,
     .popplerPsnr = 10},
    {.name = "raw_palette4", .photometric = PHOTOMETRIC_PALETTE, .bits = 4, .spp = 1, .popplerPsnr = 18},
    {.name = "raw_gray16_big_endian", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 16, .spp = 1,
     .bigEndian = true, .judge = Judge::Rounding},
    // LZW
    {.name = "lzw_rgb_strips", .height = 32, .compression = COMPRESSION_LZW, .rps = 8},
    {.name = "lzw_rgb_predictor_three_strips", .height = 64, .compression = COMPRESSION_LZW, .rps = 24,
     .predictor = 2},
    {.name = "lzw_gray_tiled_predictor", .compression = COMPRESSION_LZW,
     .photometric = PHOTOMETRIC_MINISBLACK, .spp = 1, .tile = 16, .predictor = 2},
    {.name = "lzw_rgb_tiled", .compression = COMPRESSION_LZW, .tile = 16},
    {.name = "lzw_rgb_one_padded_tile", .width = 12, .height = 10, .compression = COMPRESSION_LZW, .tile = 16},
    {.name = "lzw_gray_inline_predictor", .width = 20, .height = 32, .compression = COMPRESSION_LZW,
     .photometric = PHOTOMETRIC_MINISWHITE, .spp = 1, .rps = 4, .predictor = 2},
    {.name = "lzw_palette8", .height = 32, .compression = COMPRESSION_LZW, .photometric = PHOTOMETRIC_PALETTE,
     .spp = 1, .rps = 8},
    {.name = "lzw_rgba_alpha_dropped", .height = 32, .compression = COMPRESSION_LZW, .spp = 4, .rps = 8,
     .alpha = EXTRASAMPLE_UNASSALPHA + 1},
    {.name = "lzw_rgb16_predictor_little_endian", .height = 32, .compression = COMPRESSION_LZW, .bits = 16,
     .rps = 8, .predictor = 2, .judge = Judge::Rounding},
    {.name = "lzw_three_pages", .height = 32, .compression = COMPRESSION_LZW, .rps = 8, .pages = 3},
    // Deflate
    {.name = "deflate_gray_20_inline_strips", .width = 100, .height = 160,
     .compression = COMPRESSION_ADOBE_DEFLATE, .photometric = PHOTOMETRIC_MINISBLACK, .spp = 1, .rps = 8},
    {.name = "deflate_rgb_tiled_predictor", .compression = COMPRESSION_ADOBE_DEFLATE, .tile = 16,
     .predictor = 2},
    {.name = "deflate_gray_alpha_min_is_white", .height = 32, .compression = COMPRESSION_ADOBE_DEFLATE,
     .photometric = PHOTOMETRIC_MINISWHITE, .spp = 2, .rps = 8, .alpha = EXTRASAMPLE_ASSOCALPHA + 1},
    // PackBits
    {.name = "packbits_gray_strips", .compression = COMPRESSION_PACKBITS,
     .photometric = PHOTOMETRIC_MINISBLACK, .spp = 1, .rps = 7},
    {.name = "packbits_rgb", .compression = COMPRESSION_PACKBITS},
    {.name = "packbits_cmyk", .compression = COMPRESSION_PACKBITS, .photometric = PHOTOMETRIC_SEPARATED,
     .spp = 4, .rps = 8, .judge = Judge::Cmyk, .popplerPsnr = 10},
    {.name = "packbits_1bit_min_is_white", .height = 32, .compression = COMPRESSION_PACKBITS,
     .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .spp = 1, .rps = 8, .popplerPsnr = kFax},
    {.name = "packbits_tiled_three_columns", .compression = COMPRESSION_PACKBITS, .tile = 16},
    {.name = "packbits_tiled_eight_columns_inline", .width = 128, .compression = COMPRESSION_PACKBITS,
     .photometric = PHOTOMETRIC_MINISBLACK, .spp = 1, .tile = 16},
    {.name = "packbits_tiled_one_column", .width = 12, .compression = COMPRESSION_PACKBITS, .tile = 16},
    // JPEG
    {.name = "jpeg_rgb_one_strip", .height = 32, .compression = COMPRESSION_JPEG, .judge = Judge::Jpeg},
    {.name = "jpeg_rgb_three_strips", .height = 48, .compression = COMPRESSION_JPEG, .rps = 16,
     .judge = Judge::Jpeg},
    {.name = "jpeg_rgb_six_strips_inline", .height = 44, .compression = COMPRESSION_JPEG, .rps = 8,
     .judge = Judge::Jpeg},
    {.name = "jpeg_rgb_one_padded_tile", .width = 12, .height = 10, .compression = COMPRESSION_JPEG, .tile = 16,
     .judge = Judge::Jpeg},
    {.name = "jpeg_rgb_tiled", .width = 40, .height = 32, .compression = COMPRESSION_JPEG, .tile = 16,
     .judge = Judge::Jpeg},
    {.name = "jpeg_gray_one_strip", .compression = COMPRESSION_JPEG, .photometric = PHOTOMETRIC_MINISBLACK,
     .spp = 1, .judge = Judge::Jpeg},
    {.name = "jpeg_gray_three_strips", .height = 48, .compression = COMPRESSION_JPEG,
     .photometric = PHOTOMETRIC_MINISBLACK, .spp = 1, .rps = 16, .judge = Judge::Jpeg},
    {.name = "jpeg_gray_six_strips_inline", .height = 44, .compression = COMPRESSION_JPEG,
     .photometric = PHOTOMETRIC_MINISBLACK, .spp = 1, .rps = 8, .judge = Judge::Jpeg},
    {.name = "jpeg_ycbcr_three_strips", .height = 40, .compression = COMPRESSION_JPEG,
     .photometric = PHOTOMETRIC_YCBCR, .rps = 16, .judge = Judge::Jpeg},
    {.name = "jpeg_cmyk_one_strip", .compression = COMPRESSION_JPEG, .photometric = PHOTOMETRIC_SEPARATED,
     .spp = 4, .judge = Judge::Cmyk, .popplerPsnr = 10},
    {.name = "jpeg_cmyk_six_strips_inline", .height = 44, .compression = COMPRESSION_JPEG,
     .photometric = PHOTOMETRIC_SEPARATED, .spp = 4, .rps = 8, .judge = Judge::Cmyk, .popplerPsnr = 10},
    // uncompressed with extra samples
    {.name = "raw_rgba_alpha_dropped", .height = 32, .spp = 4, .rps = 8, .alpha = EXTRASAMPLE_UNASSALPHA + 1},
    {.name = "raw_cmyk_alpha", .photometric = PHOTOMETRIC_SEPARATED, .spp = 5,
     .alpha = EXTRASAMPLE_UNASSALPHA + 1, .judge = Judge::Cmyk, .popplerPsnr = 10},
};
// clang-format on

void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.name;
}

// Samples that carry colour: spp less one when there is an extra sample, e.g. 2 becomes 1 for grey
// plus alpha and 5 becomes 4 for CMYK plus alpha.
int ColourSamples(const Layout& l) {
    return l.spp - (l.alpha ? 1 : 0);
}

// Smooth waves with a little texture (so that every byte of every strip matters), bands of palette entries,
// and large shapes for two-level pictures: poppler's smoothing then only shows at edges.
unsigned Sample(const Layout& l, int x, int y, int s) {
    // Largest value at this depth: 1, 3, 15, 255 or 65535 for 1, 2, 4, 8 or 16 bits.
    const unsigned max = (1u << l.bits) - 1;
    // Two-level pictures XOR rings (parity of squared distance from the centre over 90) with
    // diagonal bars a third of the time. At the centre dx = dy = 0, so a ring is set.
    if (l.bits == 1) {
        const int dx = x - l.width / 2, dy = y - l.height / 2;
        const bool ring = (dx * dx + dy * dy) / 90 % 2 == 0;
        const bool bar = (x + 2 * y) / 12 % 3 == 0;
        return ring != bar ? 1 : 0;
    }
    // Palette indices follow a triangle wave 0, 1, …, n-1, …, 1 with period 2n-2, so neighbours
    // use neighbouring entries. With 4 bits n = 16 and the period is 30: t = 20 gives index 10.
    if (l.photometric == PHOTOMETRIC_PALETTE && s == 0) {
        const unsigned n = max + 1, t = static_cast<unsigned>(x / 5 + y / 4) % (2 * n - 2);
        return t < n ? t : 2 * n - 2 - t;
    }
    // The wave stays within 28 to 228, and a texture of 0 to 3 keeps v at most 231, inside 8 bits.
    // JPEG layouts get no texture and stay smooth for the lossy judges.
    const double wave = 128 + 100 * std::sin(x * 0.19 + s * 1.7) * std::cos(y * 0.23 - s);
    const unsigned texture =
        l.compression == COMPRESSION_JPEG ? 0 : static_cast<unsigned>(x * 7 + y * 3 + s) % 4;
    const unsigned v = static_cast<unsigned>(wave) + texture;
    // v * 257 puts v in the high byte (255 * 257 = 65535), and x * y % 256 fills the low byte. The
    // low byte then varies on its own, so rounding to 8 bits and keeping the high byte differ by
    // at most 1.
    if (l.bits == 16) return v * 257 + static_cast<unsigned>(x * y) % 256;
    // Scales 8-bit values down to the layout's depth, e.g. 2 bits: 231 * 3 / 255 = 2.
    return v * max / 255;
}

// One row (or tile row) packed as libtiff takes it: most significant bit first, 16-bit samples native.
std::vector<unsigned char> PackRow(const Layout& l, int y, int x0, int columns) {
    // Rounds up to whole bytes, e.g. 37 one-bit samples need 5 bytes. The buffer starts zeroed,
    // which the OR packing below relies on.
    std::vector<unsigned char> row((static_cast<std::size_t>(columns) * l.spp * l.bits + 7) / 8);
    std::size_t bit = 0;
    for (int x = x0; x < x0 + columns; ++x) {
        for (int s = 0; s < l.spp; ++s, bit += static_cast<std::size_t>(l.bits)) {
            // Columns or rows past the picture, as in padding tiles, are written as 0.
            const unsigned v = x < l.width && y < l.height ? Sample(l, x, y, s) : 0;
            if (l.bits == 16) {
                const auto v16 = static_cast<std::uint16_t>(v);
                // Every 16-bit sample starts on a multiple of 16 bits, so bit / 8 is the exact
                // byte offset.
                std::memcpy(&row[bit / 8], &v16, 2);
            } else if (l.bits == 8) {
                row[bit / 8] = static_cast<unsigned char>(v);
            } else {
                // Packs sub-byte samples from the top bit down. A 2-bit sample at bit offset 2
                // shifts by 8 - 2 - 2 = 4; a 1-bit sample at offset 0 shifts by 7.
                row[bit / 8] |= static_cast<unsigned char>(v << (8 - l.bits - static_cast<int>(bit % 8)));
            }
        }
    }
    return row;
}

// Writes first.pages directories and returns false if the file cannot be opened or any tile or
// scanline write fails. The loops stop at the first failure, but the file is still closed.
bool WriteTiff(const Layout& first, const std::filesystem::path& path) {
    TIFF* tif = TIFFOpen(path.c_str(), first.bigEndian ? "wb" : "wl");
    if (!tif) return false;
    bool ok = true;
    for (int page = 0; page < first.pages && ok; ++page) {
        Layout l = first;
        l.width += page * 3; // later pages differ, so that importing the wrong one shows
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.spp);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
        // Contiguous, matching PackRow, which interleaves all samples of a pixel.
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        if (l.fillOrder == 2) TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        if (l.predictor > 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, l.predictor);
        if (l.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, l.t4);
        if (l.alpha) {
            // Undoes the plus-one encoding of Layout::alpha; the tag receives one type for the one
            // extra sample.
            const std::uint16_t type = static_cast<std::uint16_t>(l.alpha - 1);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &type);
        }
        if (l.compression == COMPRESSION_JPEG) {
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
            // JPEGCOLORMODE_RGB makes libtiff take RGB rows and convert them to YCbCr itself, so
            // PackRow's RGB samples suit the YCbCr layout.
            if (l.photometric == PHOTOMETRIC_YCBCR)
                TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        std::vector<std::uint16_t> map[3];
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            // Neighbouring entries of near colours, as the bands of the picture need.
            const std::size_t n = std::size_t{1} << l.bits;
            for (std::size_t i = 0; i < n; ++i) {
                // Entry i maps to v from 0 to 255. Red rises, green falls and blue runs from 64 to
                // 191, each widened to 16 bits by 257. With 4 bits, i = 5 gives v = 85 and red
                // 21845.
                const std::size_t v = i * 255 / (n - 1);
                map[0].push_back(static_cast<std::uint16_t>(v * 257));
                map[1].push_back(static_cast<std::uint16_t>((255 - v) * 257));
                map[2].push_back(static_cast<std::uint16_t>((64 + v / 2) * 257));
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        }
        if (l.tile) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tile);
            // Tiles start at multiples of the tile size, e.g. 0, 16 and 32 for width 40, so the
            // last column is partly padding.
            for (int ty = 0; ty < l.height && ok; ty += l.tile) {
                for (int tx = 0; tx < l.width && ok; tx += l.tile) {
                    std::vector<unsigned char> buffer;
                    // Every tile gets full tile rows, even past the bottom edge; PackRow fills
                    // those with zeros.
                    for (int y = ty; y < ty + l.tile; ++y) {
                        const auto row = PackRow(l, y, tx, l.tile);
                        buffer.insert(buffer.end(), row.begin(), row.end());
                    }
                    // TIFFWriteTile returns -1 on error.
                    ok = TIFFWriteTile(tif, buffer.data(), static_cast<std::uint32_t>(tx),
                                       static_cast<std::uint32_t>(ty), 0, 0) >= 0;
                }
            }
        } else {
            // rps of 0 puts all rows in one strip.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rps ? l.rps : l.height);
            for (int y = 0; y < l.height && ok; ++y) {
                auto row = PackRow(l, y, 0, l.width);
                // Rows go in top-to-bottom order, as libtiff needs for compressed strips.
                // TIFFWriteScanline returns 1 on success.
                ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
            }
        }
        // Only multi-page files end each directory here; a single page's directory is written by
        // TIFFClose.
        if (first.pages > 1) ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// Page 1 as libtiff decodes it, as RGB. Pictures with an extra sample are read by scanline, its colour
// samples as stored (libtiff's RGBA reading would premultiply them).
test::Pixels Reference(const Layout& l, const std::filesystem::path& path) {
    // On an open failure the result is empty with width 0, which fails the width assertion in the
    // test.
    test::Pixels p;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return p;
    p.width = l.width;
    p.height = l.height;
    p.channels = 3;
    p.data.resize(static_cast<std::size_t>(l.width) * l.height * 3);
    if (l.alpha) {
        // Every layout with an extra sample has 8-bit samples, so each pixel is spp bytes in the
        // row.
        std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        for (int y = 0; y < l.height; ++y) {
            // The file was just opened, so these rows come from the first directory.
            TIFFReadScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
            for (int x = 0; x < l.width; ++x) {
                const unsigned char* px = &row[static_cast<std::size_t>(x) * l.spp];
                char* out = &p.data[(static_cast<std::size_t>(y) * l.width + x) * 3];
                for (int c = 0; c < 3; ++c) {
                    // A single colour sample is repeated into all three channels; the extra sample
                    // is never read. For CMYK these three values are replaced below.
                    unsigned v = px[ColourSamples(l) == 1 ? 0 : c];
                    // Min-is-white grey is inverted, so stored 0 becomes 255, white.
                    if (l.photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
                    out[c] = static_cast<char>(v);
                }
                if (l.photometric == PHOTOMETRIC_SEPARATED) {
                    // The plain conversion libtiff's RGBA reading uses.
                    for (int c = 0; c < 3; ++c)
                        out[c] = static_cast<char>((255 - px[c]) * (255 - px[3]) / 255);
                }
            }
        }
    } else {
        // Every layout without an extra sample goes through libtiff's RGBA reader, which also
        // expands palettes, low depths and JPEG.
        std::vector<std::uint32_t> rgba(static_cast<std::size_t>(l.width) * l.height);
        // ORIENTATION_TOPLEFT makes row 0 the top row, matching the rendered pixel order. On
        // failure p is emptied, which also skips the copy loop.
        if (!TIFFReadRGBAImageOriented(tif, static_cast<std::uint32_t>(l.width),
                                       static_cast<std::uint32_t>(l.height), rgba.data(), ORIENTATION_TOPLEFT,
                                       0))
            p = {};
        for (std::size_t i = 0; i < rgba.size() && !p.data.empty(); ++i) {
            // Only R, G and B are kept; the alpha byte is dropped.
            p.data[i * 3] = static_cast<char>(TIFFGetR(rgba[i]));
            p.data[i * 3 + 1] = static_cast<char>(TIFFGetG(rgba[i]));
            p.data[i * 3 + 2] = static_cast<char>(TIFFGetB(rgba[i]));
        }
    }
    TIFFClose(tif);
    return p;
}

// Each test runs once per entry of kLayouts.
class TiffClients : public ::testing::TestWithParam<Layout> {};

// Writes the TIFF and imports its bytes. It places the image on a page of the same size, saves the
// PDF and checks it with qpdf. It then compares the MuPDF and poppler renders with libtiff's own
// decode.
TEST_P(TiffClients, OnePagePdfMatchesLibtiff) {
    const Layout& l = GetParam();
    test::TempDir dir;
    const auto source = dir / "in.tif";
    ASSERT_TRUE(WriteTiff(l, source)) << l.name;
    const std::string bytes = test::ReadFile(source);

    TLectern pdf;
    if (l.pages > 1) {
        // The page count is read from the path, while the import below takes the bytes.
        EXPECT_EQ(pdf.GetImagePageCount(source), l.pages);
    }
    // A zero result counts as a failed import.
    ASSERT_NE(pdf.AddImageFromBytes(bytes, 0), 0) << l.name;
    const int w = pdf.ImageWidth(), h = pdf.ImageHeight();
    // Must be page 1's width, not the wider later pages'.
    ASSERT_EQ(w, l.width);
    ASSERT_EQ(h, l.height);
    // The page takes the image's dimensions, and both renders are asked for w by h pixels, so one
    // output pixel covers one image pixel.
    ASSERT_EQ(pdf.SetPageDimensions(w, h), 1);
    ASSERT_EQ(pdf.FitImage(0, h, w, h, 0, 0, 0), 1);
    const auto pdfFile = dir / "out.pdf";
    ASSERT_EQ(pdf.SaveToFile(pdfFile), 1);

    // The file must pass qpdf's check with exit code 0 and print no warning.
    const auto check = test::Run("qpdf --check " + test::Quote(pdfFile));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    const test::Pixels reference = Reference(l, source);
    // Catches a failed libtiff decode before any pixels are compared.
    ASSERT_EQ(reference.width, w) << l.name;
    const test::Pixels mupdf = test::RenderMuPdf(pdfFile, w, h);
    ASSERT_EQ(mupdf.width, w) << l.name;
    switch (l.judge) {
    case Judge::Exact:
        EXPECT_EQ(test::MaxDifference(mupdf, reference), 0) << l.name;
        break;
    case Judge::Rounding:
        EXPECT_LE(test::MaxDifference(mupdf, reference), 1) << l.name;
        break;
    case Judge::Jpeg:
        EXPECT_GE(test::Psnr(mupdf, reference), 35) << l.name;
        break;
    case Judge::Cmyk:
        EXPECT_GE(test::Psnr(mupdf, reference), 12) << l.name;
        break;
    }
    std::string complaints = test::MuPdfComplaints(
        test::Run("mutool draw -q -o /dev/null -F ppm " + test::Quote(pdfFile) + " 1").output);
    if (l.t4 & GROUP3OPT_FILLBITS) {
        // MuPDF looks for the first EOL before it skips the fill bits that align it; it decodes the rest
        // exactly (checked above), so this notice is no fault of the file.
        for (const char* notice :
             {"warning: faxd stream doesn't start with EOL\n", "warning: ... repeated 2 times...\n"})
            if (const auto at = complaints.find(notice); at != std::string::npos)
                complaints.erase(at, std::string(notice).size());
    }
    // Any message left fails the layout.
    EXPECT_EQ(complaints, "") << l.name;
    const test::Pixels poppler = test::RenderPoppler(pdfFile, w, h);
    EXPECT_GE(test::Psnr(poppler, reference), l.popplerPsnr) << l.name;
    if (l.bits == 1) {
        // Smoothed, but the right way round: far nearer the picture than its negative.
        test::Pixels negative = reference;
        // Inverts every channel byte of the reference.
        for (char& c : negative.data) c = static_cast<char>(255 - static_cast<unsigned char>(c));
        // Poppler must sit at least 3 dB closer to the picture than to its negative.
        EXPECT_GT(test::Psnr(poppler, reference), test::Psnr(poppler, negative) + 3) << l.name;
    }
}

// Test names come from Layout::name, so every name must be unique and made only of letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Tiff, TiffClients, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace pictavo
