// What every reader uses, in the imaging library and in each reader module alike.
#include "platform/imaging/pix_p.h"
#include "platform/imaging/readers_p.h"

#include "pdf/limits.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace pictavo {

// pixDestroy takes the address of the pointer and clears it; only this local copy is cleared,
// which is all a deleter needs.
void TPixDeleter::operator()(PIX* pix) const noexcept {
    pixDestroy(&pix);
}

namespace imaging {

namespace {

// The variable is read again on each call. It counts only when the whole text is a positive
// decimal number: "2500" gives 2500 ms, while "2500ms", "0", "-5" and "" all give kReadTimeLimit.
std::chrono::milliseconds ReadTimeLimit() {
    if (const char* text = std::getenv("PICTAVO_READ_DEADLINE_MS")) {
        char* end = nullptr;
        const long long ms = std::strtoll(text, &end, 10);
        if (end != text && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
    }
    return kReadTimeLimit;
}

} // namespace

// The end is fixed when the object is built, so one object must be made at the start of each read,
// not kept between reads.
ReadDeadline::ReadDeadline() : end_(std::chrono::steady_clock::now() + ReadTimeLimit()) {}

// The limit is read again so that the text matches the variable: 60000 ms gives "60 s" and 2500 ms
// gives "2500 ms".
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

// The budget is asked only about pictures that CheckPixels lets through; an empty problem means
// the picture fits.
void CheckMemory(std::uint64_t width, std::uint64_t height, std::uint64_t bytes) {
    CheckPixels(width, height);
    if (std::string problem = PictureBudgetProblem(width, height, bytes); !problem.empty())
        throw CodecFailure(problem);
}

// The bytes are taken from the highest down, each shifting the value left by 8. For example, 0x34
// 0x12 at `at` with size 2 gives 0x1234. A size of up to 4 fits the result.
std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | (at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0);
    return value;
}

void FailPastEnd(int count) {
    throw CodecFailure("the file has " + std::to_string(count) + (count == 1 ? " page" : " pages"));
}

TPixPtr PixFromInterleaved(const std::uint8_t* data, int width, int height, std::size_t stride, int channels) {
    // One channel gives an 8-bit grey raster. Two, three or four give 32 bits: grey is copied into
    // r, g and b, and where there is no alpha it is 0xff.
    const bool colour = channels >= 3, alpha = channels == 2 || channels == 4;
    TPixPtr pix = Adopt(pixCreate(width, height, colour || alpha ? 32 : 8));
    if (!pix) throw CodecFailure("not enough memory for the picture");
    l_uint32* out = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
        // Rows are addressed by `stride`, which may be longer than width times channels.
        const std::uint8_t* in = data + std::size_t(y) * stride;
        l_uint32* line = out + std::size_t(y) * wpl;
        if (!colour && !alpha) {
            for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, in[x]);
            continue;
        }
        for (int x = 0; x < width; ++x, in += channels) {
            const l_uint32 r = in[0], g = colour ? in[1] : in[0], b = colour ? in[2] : in[0];
            const l_uint32 a = alpha ? in[channels - 1] : 0xff;
            line[x] = r << 24 | g << 16 | b << 8 | a;
        }
    }
    // The samples-per-pixel count tells later steps whether the low byte is real alpha (4) or
    // padding (3).
    pixSetSpp(pix.get(), alpha ? 4 : colour ? 3 : 1);
    return pix;
}

std::string ReadWholeFile(const std::filesystem::path& file, std::uint64_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CodecFailure("the file cannot be opened");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw CodecFailure("the file cannot be read");
    // The limit is checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(size) > limit) throw CodecFailure("the file is too large");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), size);
    // A short read, for example from a file that shrank after its size was taken, fails instead of
    // returning trailing zeros.
    if (in.gcount() != size) throw CodecFailure("the file cannot be read");
    return bytes;
}

void SwapRowWords(std::uint32_t* row, int wordsPerLine) {
    // On a little-endian machine, each 32-bit word's bytes are reversed to convert between a row
    // of plain bytes and Leptonica's word order. On a big-endian machine the two agree and nothing
    // is done.
    if constexpr (kLittleEndian) {
        for (int i = 0; i < wordsPerLine; ++i) row[i] = __builtin_bswap32(row[i]);
    }
}

} // namespace imaging
} // namespace pictavo
