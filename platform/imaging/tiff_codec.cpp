// TIFF through libtiff: one page decoded, the common layouts (bilevel, grey, palette, RGB) scanline by
// scanline into the raster's own form, everything else through libtiff's RGBA interface. Written with
// Group 4 for 1-bit pictures, Deflate with the horizontal predictor otherwise.
#include "platform/imaging/readers_p.h"

#include "platform/imaging/colour_p.h"
#include "platform/imaging/pix_p.h"
#include "platform/imaging/tiff_page.h"

#include "pdf/image_import.h"
#include "pdf/limits.h"
#include "pdf/singleimage/g4_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

namespace pictavo::imaging {

namespace {

// Opens page `pageIndex` of a TIFF file. `tif` is null when it cannot be opened. `page` is
// declared before `tif`, so it is constructed first and `tif` can be taken from it.
struct TiffFile {
    TiffFile(const std::filesystem::path& file, int pageIndex) : page(file, pageIndex), tif(page.tif()) {}

    [[noreturn]] void Fail(const char* fallback) const {
        // Prefers libtiff's own last message, kept by the page, over the caller's generic text.
        throw CodecFailure(page.LastError().empty() ? fallback : page.LastError());
    }

    TTiffPage page;
    TIFF* tif;
};

int PageCount(TIFF* tif) {
    // The count is capped at kMaxTiffPages, so a file with more directories reports only that
    // many.
    return static_cast<int>(std::min<tdir_t>(TIFFNumberOfDirectories(tif), pictavo::kMaxTiffPages));
}

// The defaults are the values used when a tag is absent. PHOTOMETRIC has none, so hasPhotometric
// records whether it was there at all.
struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = 1;
    bool hasPhotometric = false, tiled = false;
    std::uint16_t extraSamples = 0;
    std::uint16_t inkSet = INKSET_CMYK;
};

Layout ReadLayout(TIFF* tif) {
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
    // This is read without a default, so a file lacking the tag is told apart and decoded the RGBA
    // way.
    l.hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) == 1;
    std::uint16_t* types = nullptr;
    // The tag yields a count and an array of sample types; only the count is used, to route any
    // extra samples, such as alpha, away from the fast paths.
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &l.extraSamples, &types);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inkSet);
    l.tiled = TIFFIsTiled(tif);
    return l;
}

// Gives dots per inch, or 0 when the tag is missing, not positive, not finite, or in a unit other
// than inch or centimetre. For example, 118.11 per centimetre gives about 300 dpi.
double Dpi(TIFF* tif, ttag_t tag) {
    float resolution = 0;
    std::uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &resolution) || !(resolution > 0) || !std::isfinite(resolution)) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_CENTIMETER) return resolution * 2.54;
    return unit == RESUNIT_INCH ? resolution : 0;
}

// The nearest 8-bit level of a 16-bit sample.
int To8Bits(unsigned v) {
    // The 128 rounds to the nearest level: 65535 gives 255, and 32896 (128 × 257) gives exactly
    // 128.
    return static_cast<int>((v + 128) / 257);
}

enum class Way { Bilevel, GrayLow, Gray8, Gray16, Palette, Rgb8, Cmyk, Rgba };

// Picks a scanline fast path for the common untiled layouts and sends every other case to
// libtiff's RGBA reader. That covers tiled pages, a missing photometric tag, extra samples, 16-bit
// RGB and planar RGB.
Way ChooseWay(const Layout& l) {
    if (l.tiled || !l.hasPhotometric || l.extraSamples != 0) return Way::Rgba;
    const bool gray = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    if (l.samples == 1 && gray && l.bits == 1) return Way::Bilevel;
    if (l.samples == 1 && gray && (l.bits == 2 || l.bits == 4)) return Way::GrayLow;
    if (l.samples == 1 && gray && l.bits == 8) return Way::Gray8;
    if (l.samples == 1 && gray && l.bits == 16) return Way::Gray16;
    if (l.samples == 1 && l.photometric == PHOTOMETRIC_PALETTE &&
        (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8))
        return Way::Palette;
    if (l.samples == 3 && l.photometric == PHOTOMETRIC_RGB && l.bits == 8 && l.planar == PLANARCONFIG_CONTIG)
        return Way::Rgb8;
    // Inks of 8 or 16 bits: read as they are, for the page to keep them and for their profile to show them.
    if (l.samples == 4 && l.photometric == PHOTOMETRIC_SEPARATED && l.inkSet == INKSET_CMYK &&
        (l.bits == 8 || l.bits == 16) && l.planar == PLANARCONFIG_CONTIG)
        return Way::Cmyk;
    return Way::Rgba;
}

// Builds an 8-bit Leptonica colour map of 2^bits entries from the TIFF palette. For example,
// 0xFFFF and 0xFF00 both become 255 in a 16-bit map, while a map whose values are all below 256 is
// taken as it stands.
PIXCMAP* Colormap(TiffFile& file, int bits) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(file.tif, TIFFTAG_COLORMAP, &red, &green, &blue)) file.Fail("the palette is missing");
    const int count = 1 << bits;
    // Some writers put 8-bit values in the 16-bit map. The others scale by 257 or by 256: the high byte is
    // right for both (rounding v / 257 would move every level above 128 of the second kind), and it is what
    // the PDF library takes from a kept palette.
    bool eightBit = true;
    // One entry of 256 or more in any channel marks the whole map as 16-bit.
    for (int i = 0; i < count; ++i) eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    auto level = [eightBit](std::uint16_t v) { return eightBit ? v : v >> 8; };
    PIXCMAP* cmap = pixcmapCreate(8);
    for (int i = 0; i < count; ++i) pixcmapAddColor(cmap, level(red[i]), level(green[i]), level(blue[i]));
    return cmap;
}

// Decodes strip pages row by row into a Leptonica raster. Bilevel becomes 1 bit, Rgb8 becomes 32
// bits, and grey and palette become 8 bits a pixel, with a colour map for palette and for 2- or
// 4-bit grey.
TPixPtr ReadScanlines(TiffFile& file, const Layout& l, Way way) {
    TIFF* tif = file.tif;
    const int depth = way == Way::Bilevel ? 1 : way == Way::Rgb8 ? 32 : 8;
    TPixPtr pix = Adopt(pixCreate(static_cast<int>(l.width), static_cast<int>(l.height), depth));
    if (!pix) throw CodecFailure("not enough memory for the picture");
    if (way == Way::Palette) pixSetColormap(pix.get(), Colormap(file, l.bits));
    if (way == Way::GrayLow) {
        // 2 or 4 bits of grey stay a ramp of that many levels, for the page to keep them so.
        PIXCMAP* ramp = pixcmapCreateLinear(8, 1 << l.bits);
        if (!ramp) throw CodecFailure("not enough memory for the picture");
        pixSetColormap(pix.get(), ramp);
    }
    // Three samples a pixel: the fourth byte of each 32-bit word carries no alpha.
    if (way == Way::Rgb8) pixSetSpp(pix.get(), 3);

    std::vector<std::uint8_t> scanline(
        static_cast<std::size_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 1)));
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    const std::size_t lineBytes = std::size_t(wpl) * 4;
    // In Leptonica, 1-bit pixels are black at 1 and 8-bit pixels are black at 0. So bilevel
    // min-is-black and 8- or 16-bit min-is-white are inverted.
    const bool invert =
        l.photometric == (way == Way::Bilevel ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    for (std::uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(tif, scanline.data(), y, 0) < 0) file.Fail("the picture data is damaged");
        l_uint32* line = data + std::size_t(y) * wpl;
        const std::uint8_t* in = scanline.data();
        switch (way) {
        case Way::Bilevel:
        case Way::Gray8: {
            auto* bytes = reinterpret_cast<std::uint8_t*>(line);
            // Leptonica rows are padded to whole 32-bit words, so only the bytes both rows have
            // are copied.
            const std::size_t n = std::min(lineBytes, scanline.size());
            std::memcpy(bytes, in, n);
            if (invert)
                for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
            // Leptonica reads its packed pixels from 32-bit words by value, so a row copied byte
            // by byte from the file goes through SwapRowWords.
            SwapRowWords(line, wpl);
            break;
        }
        case Way::Gray16: {
            const auto* samples = reinterpret_cast<const std::uint16_t*>(in);
            for (std::uint32_t x = 0; x < l.width; ++x) {
                const int v = To8Bits(samples[x]);
                SET_DATA_BYTE(line, x, invert ? 255 - v : v);
            }
            break;
        }
        case Way::GrayLow:
        case Way::Palette: {
            // Pixels are packed from the most significant bit. For example, with 2 bits, perByte
            // is 4 and mask is 3, so pixel 5 comes from byte 1 at a shift of 8 − 2 × 2 = 4.
            const unsigned perByte = 8 / l.bits, mask = (1u << l.bits) - 1;
            // Only grey levels are flipped, so that ramp entry 0 is black. Palette indices are
            // kept as they are.
            const bool whiteIsZero = way == Way::GrayLow && l.photometric == PHOTOMETRIC_MINISWHITE;
            for (std::uint32_t x = 0; x < l.width; ++x) {
                const unsigned shift = 8 - l.bits * (x % perByte + 1);
                const unsigned v = (in[x / perByte] >> shift) & mask;
                SET_DATA_BYTE(line, x, whiteIsZero ? mask - v : v);
            }
            break;
        }
        case Way::Rgb8:
            for (std::uint32_t x = 0; x < l.width; ++x, in += 3)
                line[x] = l_uint32(in[0]) << 24 | l_uint32(in[1]) << 16 | l_uint32(in[2]) << 8;
            break;
        // ReadTiff never sends these two ways here; they are listed so the switch covers every
        // value.
        case Way::Cmyk:
        case Way::Rgba:
            break;
        }
    }
    // Clears the bits past the page width in each row's last word, which the copy or the inversion
    // may have set.
    if (way == Way::Bilevel) pixSetPadBits(pix.get(), 0);
    return pix;
}

// CMYK rows as 8-bit inks (16-bit ones to their nearest 8-bit level) into `inks`, and as sRGB through the
// page's profile into the raster; without a profile by libtiff's own formula, as the RGBA way showed them.
TPixPtr ReadCmyk(TiffFile& file, const Layout& l, std::string_view profile, std::vector<std::uint8_t>& inks) {
    TIFF* tif = file.tif;
    TPixPtr pix = Adopt(pixCreate(static_cast<int>(l.width), static_cast<int>(l.height), 32));
    if (!pix) throw CodecFailure("not enough memory for the picture");
    pixSetSpp(pix.get(), 3);
    // The inks are packed four bytes a pixel with no row padding, and `inks` is sized for the
    // whole page before any row is read.
    const std::size_t rowInks = std::size_t(l.width) * 4;
    inks.assign(rowInks * l.height, 0);
    // A null transform, checked for each row, selects the fixed formula below.
    const TransformPtr transform = CmykToSrgb(profile, false);
    std::vector<std::uint8_t> scanline(static_cast<std::size_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 1)));
    std::vector<unsigned char> rgb(std::size_t(l.width) * 3);
    const int wpl = pixGetWpl(pix.get());
    for (std::uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(tif, scanline.data(), y, 0) < 0) file.Fail("the picture data is damaged");
        std::uint8_t* row = inks.data() + rowInks * y;
        if (l.bits == 16) {
            const auto* samples = reinterpret_cast<const std::uint16_t*>(scanline.data());
            // Stops at the end of the scanline as well as the row, so a short scanline leaves the
            // rest of the row at 0.
            for (std::size_t i = 0; i < rowInks && i < scanline.size() / 2; ++i)
                row[i] = static_cast<std::uint8_t>(To8Bits(samples[i]));
        } else {
            std::memcpy(row, scanline.data(), std::min(rowInks, scanline.size()));
        }
        l_uint32* line = pixGetData(pix.get()) + std::size_t(y) * wpl;
        if (transform) {
            CmykRowToPixLine(transform.get(), row, rgb.data(), line, l.width);
            continue;
        }
        for (std::uint32_t x = 0; x < l.width; ++x) {
            const std::uint8_t* ink = row + 4 * std::size_t(x);
            // For example, no ink gives k = 255 and white. K = 255 gives black. C = 128 alone
            // gives red 255 × 127 / 255 = 127.
            const l_uint32 k = 255 - ink[3];
            line[x] = (k * (255 - ink[0]) / 255) << 24 | (k * (255 - ink[1]) / 255) << 16 |
                      (k * (255 - ink[2]) / 255) << 8;
        }
    }
    return pix;
}

// libtiff's RGBA interface covers every photometric, tiling, planes and sample size it knows. Rows come
// in stored order (we turn the page ourselves); its colours are premultiplied by alpha.
TPixPtr ReadRgba(TiffFile& file, const Layout& l) {
    // libtiff writes its messages into a buffer of 1024 characters.
    char message[1024] = "";
    if (!TIFFRGBAImageOK(file.tif, message)) throw CodecFailure(message);
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, file.tif, 0, message)) throw CodecFailure(message);
    // Asking for the stored orientation stops libtiff from flipping rows; the orientation is
    // returned in Decoded instead.
    image.req_orientation = image.orientation;
    TPixPtr pix = Adopt(pixCreate(static_cast<int>(l.width), static_cast<int>(l.height), 32));
    if (!pix) {
        TIFFRGBAImageEnd(&image);
        throw CodecFailure("not enough memory for the picture");
    }
    l_uint32* data = pixGetData(pix.get());
    // A 32-bit Leptonica row is exactly `width` words, so the raster is one contiguous block of
    // width × height words, as TIFFRGBAImageGet fills it.
    const int ok = TIFFRGBAImageGet(&image, data, l.width, l.height);
    TIFFRGBAImageEnd(&image);
    if (!ok) file.Fail("the picture data is damaged");
    const std::size_t count = std::size_t(l.width) * l.height;
    for (std::size_t i = 0; i < count; ++i) {
        const l_uint32 v = data[i];
        // Adding 255 − alpha to a premultiplied colour puts it over white. For example, alpha 0
        // gives white, and alpha 128 with red 64 gives red 64 + 127 = 191.
        const l_uint32 hidden = 255 - TIFFGetA(v); // over white
        const l_uint32 r = std::min<l_uint32>(255, TIFFGetR(v) + hidden);
        const l_uint32 g = std::min<l_uint32>(255, TIFFGetG(v) + hidden);
        const l_uint32 b = std::min<l_uint32>(255, TIFFGetB(v) + hidden);
        data[i] = r << 24 | g << 16 | b << 8;
    }
    pixSetSpp(pix.get(), 3);
    return pix;
}

// An in-memory file for libtiff's writer.
struct MemoryFile {
    // `position` may be moved past the end of `data` by a seek; the next write fills the gap with
    // zero bytes.
    std::string data;
    std::size_t position = 0;
};

tmsize_t MemRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(handle);
    // No bytes are available once the position is at or past the end, so the read returns 0.
    const std::size_t available = f->position < f->data.size() ? f->data.size() - f->position : 0;
    const std::size_t n = std::min<std::size_t>(available, static_cast<std::size_t>(size));
    std::memcpy(buffer, f->data.data() + f->position, n);
    f->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t MemWrite(thandle_t handle, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(handle);
    const std::size_t n = static_cast<std::size_t>(size);
    // Grows the buffer only when the write ends past its end; an overwrite in the middle keeps the
    // size.
    if (f->data.size() < f->position + n) f->data.resize(f->position + n);
    std::memcpy(f->data.data() + f->position, buffer, n);
    f->position += n;
    return size;
}

toff_t MemSeek(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(handle);
    // Any `whence` other than SEEK_CUR or SEEK_END counts from the start, as SEEK_SET does.
    const std::size_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->data.size() : 0;
    f->position = base + static_cast<std::size_t>(offset);
    return f->position;
}

// Nothing to release: the buffer belongs to the caller's MemoryFile.
int MemClose(thandle_t) {
    return 0;
}
toff_t MemSize(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->data.size();
}
// Returning 0 tells libtiff that the file cannot be mapped.
int MemMap(thandle_t, void**, toff_t*) {
    return 0;
}
void MemUnmap(thandle_t, void*, toff_t) {}

} // namespace

Decoded ReadTiff(const std::filesystem::path& file, const LoadRequest& request) {
    TiffFile tiff(file, request.frame);
    if (!tiff.tif) {
        // A frame past the last page gets its own failure, with the page count, before the generic
        // messages.
        if (tiff.page.PastEnd()) FailPastEnd(tiff.page.PageCount());
        tiff.Fail(tiff.page.PageCount() > 0 ? "the page cannot be found" : "the file is not a readable TIFF file");
    }
    const Layout layout = ReadLayout(tiff.tif);
    if (layout.width == 0 || layout.height == 0) throw CodecFailure("the page has no pixels");
    // Width and height are checked against CheckPixels' limit before any raster is allocated.
    CheckPixels(layout.width, layout.height);
    // A strip or tile is decoded whole into one buffer: it is held to the same limit as the picture.
    if (layout.tiled) {
        std::uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(tiff.tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff.tif, TIFFTAG_TILELENGTH, &tileLength);
        // A missing tile size counts as 1 × 1 rather than 0.
        CheckPixels(std::max<std::uint32_t>(tileWidth, 1), std::max<std::uint32_t>(tileLength, 1));
    } else {
        std::uint32_t rowsPerStrip = layout.height;
        TIFFGetFieldDefaulted(tiff.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // When the tag is absent, libtiff's default is far larger than any page, so the value is
        // clamped to 1 through the page height.
        CheckPixels(layout.width, std::clamp<std::uint32_t>(rowsPerStrip, 1, layout.height));
    }

    const Way way = ChooseWay(layout);
    Decoded decoded;
    std::uint32_t profileSize = 0;
    void* profile = nullptr;
    // The profile is copied only when the tag is present and non-empty. It is copied before
    // decoding because ReadCmyk uses it.
    if (TIFFGetField(tiff.tif, TIFFTAG_ICCPROFILE, &profileSize, &profile) == 1 && profile && profileSize > 0)
        decoded.iccProfile.assign(static_cast<const char*>(profile), profileSize);
    decoded.pix = way == Way::Rgba   ? ReadRgba(tiff, layout)
                  : way == Way::Cmyk ? ReadCmyk(tiff, layout, decoded.iccProfile, decoded.cmyk)
                                     : ReadScanlines(tiff, layout, way);
    decoded.dpiX = Dpi(tiff.tif, TIFFTAG_XRESOLUTION);
    decoded.dpiY = Dpi(tiff.tif, TIFFTAG_YRESOLUTION);
    // The orientation is passed on unapplied, and the rows stay in stored order.
    decoded.orientation = layout.orientation;
    return decoded;
}

int TiffPageCount(const std::filesystem::path& file) {
    TiffFile tiff(file, 0);
    // A file that cannot be opened has 0 pages.
    return tiff.tif ? PageCount(tiff.tif) : 0;
}

// Writes the picture as a one-directory TIFF into memory and returns its bytes. Only 1-bit
// pictures without a colour map, and 8- or 32-bit pictures, are taken.
std::string WriteTiff(const PIX* source, double dpiX, double dpiY, std::string_view iccProfile) {
    // Leptonica's getters take non-const pointers; the picture is only read.
    PIX* pix = const_cast<PIX*>(source);
    const int width = pixGetWidth(pix), height = pixGetHeight(pix), depth = pixGetDepth(pix);
    PIXCMAP* cmap = pixGetColormap(pix);
    if (depth != 1 && depth != 8 && depth != 32) throw CodecFailure("the picture has an unexpected depth");
    if (depth == 1 && cmap) throw CodecFailure("the picture has an unexpected colour map");

    MemoryFile memory;
    std::string lastError;
    // The options route libtiff's messages into `lastError`. They are needed only while opening,
    // so they are freed right after.
    TIFFOpenOptions* options = NewTiffOptions(lastError);
    TIFF* tif = TIFFClientOpenExt("memory", "w", &memory, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                  MemMap, MemUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif) throw CodecFailure(lastError);

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // 32-bit pictures are written as three 8-bit samples, dropping Leptonica's fourth byte.
    const int samples = depth == 32 ? 3 : 1;
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, depth == 1 ? 1 : 8);
    std::vector<std::uint16_t> red, green, blue;
    if (depth == 1) {
        // Leptonica's 1 is black, as in min-is-white.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // A single strip for the whole page, which is what the G4 coder below produces.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
    } else {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // One strip: the PDF takes it as one image, where strips would each become an image of their own,
        // placed at rounded offsets.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
        if (cmap) {
            // The TIFF palette of an 8-bit picture always has 256 entries, with unused ones black.
            // Scaling by 257 maps 255 to 65535, and Colormap's high byte brings it back to 255.
            red.assign(256, 0), green.assign(256, 0), blue.assign(256, 0);
            for (int i = 0; i < pixcmapGetCount(cmap); ++i) {
                l_int32 r, g, b;
                pixcmapGetColor(cmap, i, &r, &g, &b);
                red[i] = static_cast<std::uint16_t>(r * 257);
                green[i] = static_cast<std::uint16_t>(g * 257);
                blue[i] = static_cast<std::uint16_t>(b * 257);
            }
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        } else {
            // Differences of neighbours: smooth photographs and grey ramps deflate far better.
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, depth == 8 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        }
    }
    // A profile is kept only when its colour components match the picture's, such as grey with
    // grey; otherwise it is dropped without an error.
    if (!iccProfile.empty() && IccProfileComponents(iccProfile) == PixProfileComponents(source))
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(iccProfile.size()), iccProfile.data());
    // Resolution tags are written only when both values are positive.
    if (dpiX > 0 && dpiY > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpiX));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpiY));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }

    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    // One buffer a row: three bytes a pixel for colour, or the whole word-padded row for 1 and 8
    // bits.
    std::vector<std::uint8_t> row(depth == 32 ? std::size_t(width) * 3 : std::size_t(wpl) * 4);
    bool ok = true;
    int y = 0;
    if (depth == 1) {
        // Our own coder, one strip for the page: about twice as fast as libtiff's.
        const std::size_t rowBytes = std::size_t(wpl) * 4;
        // The page is copied and each row swapped into file byte order before EncodeG4 sees it,
        // leaving the source picture untouched.
        std::vector<std::uint8_t> rows(rowBytes * std::size_t(height));
        std::memcpy(rows.data(), data, rows.size());
        for (int r = 0; r < height; ++r) SwapRowWords(reinterpret_cast<std::uint32_t*>(rows.data() + rowBytes * r), wpl);
        const std::string code = EncodeG4(rows.data(), width, height, rowBytes);
        // An empty code leaves `y` at 0, so the loop below writes every row through libtiff's own
        // Group 4 coder instead.
        if (!code.empty()) {
            ok = TIFFWriteRawStrip(tif, 0, const_cast<char*>(code.data()), static_cast<tmsize_t>(code.size())) >= 0;
            y = height;
        }
    }
    for (; y < height && ok; ++y) {
        const l_uint32* line = data + std::size_t(y) * wpl;
        if (depth == 32) {
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(line[x] >> 24);
                row[3 * x + 1] = static_cast<std::uint8_t>(line[x] >> 16);
                row[3 * x + 2] = static_cast<std::uint8_t>(line[x] >> 8);
            }
        } else {
            std::memcpy(row.data(), line, row.size());
            SwapRowWords(reinterpret_cast<std::uint32_t*>(row.data()), wpl);
        }
        // TIFFWriteScanline returns 1 on success; the first failure ends the loop.
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    // The directory is written only when every row succeeded. TIFFClose runs either way, and the
    // memory buffer outlives it.
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    if (!ok) throw CodecFailure(lastError.empty() ? "the TIFF encoder failed" : lastError);
    // The memory buffer is moved out as the result.
    return std::move(memory.data);
}

} // namespace pictavo::imaging
