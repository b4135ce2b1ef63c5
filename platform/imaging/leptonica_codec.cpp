// PNM bitmaps and 8-bit PNM, uncompressed BMP and JPEG 2000 read through Leptonica (over OpenJPEG); PNG, BMP
// and GIF written by it.
#include "platform/imaging/readers_p.h"

#include "platform/imaging/pix_p.h"

#include <string>

namespace pictavo::imaging {

namespace {

std::string TakeBuffer(l_uint8* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

} // namespace

Decoded ReadWithLeptonica(const std::filesystem::path& file, const LoadRequest&) {
    InitLeptonica();
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, mapped = 0;
    if (pixReadHeader(file.c_str(), &format, &width, &height, &bits, &samples, &mapped) != 0)
        throw CodecFailure("the file header is damaged");
    if (width <= 0 || height <= 0) throw CodecFailure("the picture has no pixels");
    CheckPixels(static_cast<unsigned>(width), static_cast<unsigned>(height));
    TPixPtr pix = Adopt(pixRead(file.c_str()));
    if (!pix) throw CodecFailure("the picture data is damaged");
    Decoded decoded;
    decoded.dpiX = pixGetXRes(pix.get());
    decoded.dpiY = pixGetYRes(pix.get());
    decoded.pix = std::move(pix);
    return decoded;
}

bool LeptonicaHeaderReadable(const std::filesystem::path& file) {
    InitLeptonica();
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, mapped = 0;
    return pixReadHeader(file.c_str(), &format, &width, &height, &bits, &samples, &mapped) == 0 &&
           width > 0 && height > 0;
}

bool LeptonicaReadsDepth(const std::filesystem::path& file) {
    InitLeptonica();
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, mapped = 0;
    return pixReadHeader(file.c_str(), &format, &width, &height, &bits, &samples, &mapped) != 0 || bits <= 8;
}

std::string WritePng(const PIX* pix) {
    InitLeptonica();
    l_uint8* data = nullptr;
    std::size_t size = 0;
    if (pixWriteMemPng(&data, &size, const_cast<PIX*>(pix), 0.0f) != 0)
        throw CodecFailure("the PNG encoder failed");
    return TakeBuffer(data, size);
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
    if (pixGetDepth(const_cast<PIX*>(pix)) == 32) mapped = ExactColormap(pix);
    // A one-colour map has no GIF code size: give it a second, unused colour.
    PIX* source = mapped ? mapped.get() : const_cast<PIX*>(pix);
    if (PIXCMAP* map = pixGetColormap(source); map && pixcmapGetCount(map) < 2) {
        if (!mapped) {
            mapped.reset(pixCopy(nullptr, source));
            if (!mapped) throw CodecFailure("not enough memory");
            map = pixGetColormap(mapped.get());
        }
        l_int32 r = 0, g = 0, b = 0;
        pixcmapGetColor(map, 0, &r, &g, &b);
        pixcmapAddColor(map, 255 - r, 255 - g, 255 - b);
    }
    l_uint8* data = nullptr;
    std::size_t size = 0;
    if (pixWriteMemGif(&data, &size, mapped ? mapped.get() : const_cast<PIX*>(pix)) != 0)
        throw CodecFailure("the GIF encoder failed");
    return TakeBuffer(data, size);
}

} // namespace pictavo::imaging
