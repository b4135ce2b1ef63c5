// What every reader uses, in the imaging library and in each reader module alike.
#include "platform/imaging/pix_p.h"
#include "platform/imaging/readers_p.h"

#include "pdf/limits.h"

#include <cstdlib>
#include <string>

namespace pictavo {

void TPixDeleter::operator()(PIX* pix) const noexcept {
    pixDestroy(&pix);
}

namespace imaging {

namespace {

std::chrono::milliseconds ReadTimeLimit() {
    if (const char* text = std::getenv("PICTAVO_READ_DEADLINE_MS")) {
        char* end = nullptr;
        const long long ms = std::strtoll(text, &end, 10);
        if (end != text && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
    }
    return kReadTimeLimit;
}

} // namespace

ReadDeadline::ReadDeadline() : end_(std::chrono::steady_clock::now() + ReadTimeLimit()) {}

std::string ReadDeadline::Message() {
    const long long ms = ReadTimeLimit().count();
    const std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "reading took longer than " + limit + "; the file may be hostile or damaged";
}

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
