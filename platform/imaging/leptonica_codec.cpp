// PNM bitmaps and 8-bit PNM, uncompressed BMP and JPEG 2000 read through Leptonica (over OpenJPEG); PNG, BMP
// and GIF written by it.
#include "platform/imaging/readers_p.h"

#include "platform/imaging/pix_p.h"

#include "pdf/image_import.h"

#include <algorithm>
#include <string>

#include <zlib.h>

namespace pictavo::imaging {

namespace {

// Copies the Leptonica buffer and frees it with lept_free, so the caller owns only the string.
std::string TakeBuffer(l_uint8* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

} // namespace

Decoded ReadWithLeptonica(const std::filesystem::path& file, const LoadRequest&) {
    InitLeptonica();
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, mapped = 0;
    // The header alone is read first, so the memory check runs before pixRead allocates the
    // raster.
    if (pixReadHeader(file.c_str(), &format, &width, &height, &bits, &samples, &mapped) != 0)
        throw CodecFailure("the file header is damaged");
    if (width <= 0 || height <= 0) throw CodecFailure("the picture has no pixels");
    // Leptonica's raster: 1 to 32 bits a pixel (24 are held in 32).
    const int depth = bits * samples == 24 ? 32 : std::max(bits * samples, 1);
    // Rows are rounded up to whole bytes: width 1000 at depth 1 gives (1000 + 7) / 8 = 125 bytes a
    // row, times the height.
    CheckMemory(static_cast<unsigned>(width), static_cast<unsigned>(height),
                (std::uint64_t(width) * std::uint64_t(depth) + 7) / 8 * std::uint64_t(height));
    TPixPtr pix = Adopt(pixRead(file.c_str()));
    if (!pix) throw CodecFailure("the picture data is damaged");
    Decoded decoded;
    decoded.dpiX = pixGetXRes(pix.get());
    decoded.dpiY = pixGetYRes(pix.get());
    decoded.pix = std::move(pix);
    return decoded;
}

// True only when the header parses and reports a positive width and height.
bool LeptonicaHeaderReadable(const std::filesystem::path& file) {
    InitLeptonica();
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, mapped = 0;
    return pixReadHeader(file.c_str(), &format, &width, &height, &bits, &samples, &mapped) == 0 &&
           width > 0 && height > 0;
}

// Also true when the header cannot be read; false only for a readable header with more than 8 bits
// a sample.
bool LeptonicaReadsDepth(const std::filesystem::path& file) {
    InitLeptonica();
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, mapped = 0;
    return pixReadHeader(file.c_str(), &format, &width, &height, &bits, &samples, &mapped) != 0 || bits <= 8;
}

namespace {

// PNG stores chunk lengths and CRCs as big-endian 32-bit words.
std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An iCCP chunk: name, compression method 0, the profile deflated.
std::string IccpChunk(std::string_view profile) {
    // compressBound is the worst case, so one compress2 call suffices; the string is then cut to
    // the real size.
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(profile.data()),
                  static_cast<uLong>(profile.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    packed.resize(size);
    // The chunk type, then "ICC profile" with its terminating NUL and a compression-method byte of
    // 0 (13 bytes), then the deflated profile; the CRC covers all of it.
    const std::string body = "iCCP" + std::string("ICC profile\0\0", 13) + packed;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    // The length field counts the data only, so the 4 bytes of chunk type are left out.
    return Be32(static_cast<std::uint32_t>(body.size() - 4)) + body + Be32(static_cast<std::uint32_t>(crc));
}

} // namespace

// 3 for colour-mapped or 32-bit rasters, 1 for 8-bit grey, 0 otherwise; compared with the
// profile's channel count so a profile only goes on pixels of its kind.
int PixProfileComponents(const PIX* pix) {
    if (!pix) return 0;
    PIX* p = const_cast<PIX*>(pix);
    if (pixGetColormap(p) || pixGetDepth(p) == 32) return 3;
    return pixGetDepth(p) == 8 ? 1 : 0;
}

std::string WritePng(const PIX* pix, std::string_view iccProfile) {
    InitLeptonica();
    l_uint8* data = nullptr;
    std::size_t size = 0;
    if (pixWriteMemPng(&data, &size, const_cast<PIX*>(pix), 0.0f) != 0)
        throw CodecFailure("the PNG encoder failed");
    std::string png = TakeBuffer(data, size);
    // The profile goes right after the header (8 bytes of signature, 25 of IHDR), before any palette or data.
    if (!iccProfile.empty() && IccProfileComponents(iccProfile) == PixProfileComponents(pix) && png.size() > 41 &&
        png.compare(12, 4, "IHDR") == 0 && png.compare(37, 4, "iCCP") != 0)
        png.insert(33, IccpChunk(iccProfile));
    return png;
}

std::string WriteBmp(const PIX* pix) {
    InitLeptonica();
    l_uint8* data = nullptr;
    std::size_t size = 0;
    if (pixWriteMemBmp(&data, &size, const_cast<PIX*>(pix)) != 0)
        throw CodecFailure("the BMP encoder failed");
    return TakeBuffer(data, size);
}

std::string WriteGif(const PIX* pix) {
    InitLeptonica();
    // A picture of few colours goes out with exactly those; only richer ones are quantised.
    TPixPtr mapped;
    // Only 32-bit rasters are mapped here; others go out with their own map or none.
    if (pixGetDepth(const_cast<PIX*>(pix)) == 32) mapped = ExactColormap(pix);
    // A one-colour map has no GIF code size: give it a second, unused colour.
    PIX* source = mapped ? mapped.get() : const_cast<PIX*>(pix);
    if (PIXCMAP* map = pixGetColormap(source); map && pixcmapGetCount(map) < 2) {
        if (!mapped) {
            // A map belonging to the caller's picture is copied first, so the caller's raster is
            // left unchanged.
            mapped.reset(pixCopy(nullptr, source));
            if (!mapped) throw CodecFailure("not enough memory");
            map = pixGetColormap(mapped.get());
        }
        l_int32 r = 0, g = 0, b = 0;
        pixcmapGetColor(map, 0, &r, &g, &b);
        // The complement always differs from the first colour, since 255 − v equals v for no
        // integer v.
        pixcmapAddColor(map, 255 - r, 255 - g, 255 - b);
    }
    l_uint8* data = nullptr;
    std::size_t size = 0;
    if (pixWriteMemGif(&data, &size, mapped ? mapped.get() : const_cast<PIX*>(pix)) != 0)
        throw CodecFailure("the GIF encoder failed");
    return TakeBuffer(data, size);
}

} // namespace pictavo::imaging
