// What every reader uses, in the imaging library and in each reader module alike.
#include "platform/imaging/pix_p.h"
#include "platform/imaging/readers_p.h"

#include "pdf/limits.h"

#include <string>

namespace pictavo {

void TPixDeleter::operator()(PIX* pix) const noexcept {
    pixDestroy(&pix);
}

namespace imaging {

void CheckPixels(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) throw CodecFailure("the picture has no pixels");
    if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels)
        throw CodecFailure("the picture is too large (" + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels)");
}

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | (at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0);
    return value;
}

void FailPastEnd(int count) {
    throw CodecFailure("the file has " + std::to_string(count) + (count == 1 ? " page" : " pages"));
}

void SwapRowWords(std::uint32_t* row, int wordsPerLine) {
    if constexpr (kLittleEndian) {
        for (int i = 0; i < wordsPerLine; ++i) row[i] = __builtin_bswap32(row[i]);
    }
}

} // namespace imaging
} // namespace pictavo
