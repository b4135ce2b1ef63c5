/*
 * Reads a PNG file into TPNGReader's fields and turns its pixel data into what a PDF image stores.
 * Read walks the chunks, checking each CRC, joining IDAT data and keeping palette, transparency,
 * resolution and ICC bytes. Ready and TooLarge judge the header; DataSound inflates the stream
 * into scratch space to check row filters and the row count. DecodePng either hands the IDAT
 * stream through for a viewer's PNG predictor, or inflates, unfilters and de-interlaces it. It
 * then applies a colour key or alpha and Flate-compresses the colour (and alpha) again. DecodePng
 * uses what Read stored and clears its own outputs first.
 */
#include "pdf/png_reader.h"

#include "pdf/picture_storage.h"

#include "pdf/byte_cursor.h"
#include "pdf/filters.h"
#include "pdf/limits.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include <zlib.h>

namespace pictavo {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// PNG lengths and dimensions are 31-bit; anything larger is damage, not data.
constexpr std::uint32_t kMaxPngInt = 0x7FFFFFFF;

// PNG colour types: 2 has three samples per pixel, 4 two, 6 four; grey (0) and palette (3) have
// one.
int Channels(std::uint8_t colorType) {
    switch (colorType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// The bit depths PNG allows for each colour type; an unknown colour type is rejected.
bool ValidDepth(std::uint8_t colorType, std::uint8_t depth) {
    switch (colorType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// A resolution of 0 would divide the page size downstream; one past 32 bits cannot be stored.
std::int32_t ClampDpi(std::uint64_t dpi) {
    // Values are clamped to the range 1 to INT32_MAX.
    return static_cast<std::int32_t>(std::clamp<std::uint64_t>(dpi, 1, INT32_MAX));
}

// The first column and row of a pass and its step across and down.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};

constexpr std::array<Pass, 7> kAdam7{{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};
// A non-interlaced image is treated as one pass covering every pixel.
constexpr std::array<Pass, 1> kWholeImage{{{0, 0, 1, 1}}};

// The number of positions start, start + step, ... that lie below size. For width 13, start 4,
// step 8 this is (13 - 4 + 7) / 8 = 2, meaning columns 4 and 12.
std::size_t PassExtent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// Rounded up to whole bytes: 10 pixels at 2 bits need 20 bits, so 3 bytes.
std::size_t RowBytes(std::size_t pixels, std::size_t pixelBits) {
    return (pixels * pixelBits + 7) / 8;
}

// Inflates into out[0, size) and stops there: whatever the stream holds past the rows is never looked at.
// False only when the stream breaks before the rows are complete; `produced` tells how far it got.
bool InflateRows(std::string_view in, unsigned char* out, std::size_t size, std::size_t& produced) {
    produced = 0;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_out = out;
    zs.avail_out = static_cast<uInt>(size); // size is within kMaxInflatedStreamBytes
    std::size_t fed = 0;
    bool broken = false;
    // Input is fed in pieces of at most UINT_MAX bytes because avail_in is a uInt.
    while (zs.avail_out > 0) {
        if (zs.avail_in == 0) {
            // Running out of data is not an error here: the call returns true with `produced`
            // short, and DecodePng fills the missing rows.
            if (fed == in.size()) break; // the data ends early
            const std::size_t n = std::min<std::size_t>(in.size() - fed, UINT_MAX);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            zs.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            broken = true;
            break;
        }
    }
    produced = size - zs.avail_out;
    inflateEnd(&zs);
    // Damage that shows up only after the rows are already full still counts as success.
    return !broken || produced == size;
}

// Samples are packed with the most significant bits first, and this only works for depths of 8
// bits or fewer. With 2 bits, index 5 is in byte 1 at shift 8 - 2 - 2 = 4.
unsigned GetSample(const unsigned char* row, std::size_t index, unsigned bits) {
    const unsigned shift = 8 - bits - static_cast<unsigned>(index * bits % 8);
    return (row[index * bits / 8] >> shift) & ((1u << bits) - 1);
}

// The value is ORed in, so the target bits must be zero beforehand unless the value sets them all.
void PutSample(unsigned char* row, std::size_t index, unsigned bits, unsigned value) {
    const unsigned shift = 8 - bits - static_cast<unsigned>(index * bits % 8);
    row[index * bits / 8] = static_cast<unsigned char>(row[index * bits / 8] | value << shift);
}

// Swapping with an empty string frees the memory, which clear alone would not do.
void Release(std::string& s) {
    std::string().swap(s);
}

} // namespace

bool TPNGReader::Read(std::string_view file) {
    *this = TPNGReader{};
    ByteCursor in(file);
    std::string_view signature;
    if (!in.Take(kSignature.size(), signature) || signature != kSignature) return false;

    bool haveHeader = false;
    bool crcsRight = true;
    for (;;) {
        std::uint32_t length = 0;
        std::string_view type;
        std::string_view data;
        if (!in.U32Be(length) || !in.Take(4, type)) break;
        // An oversized length, or a chunk running past the end of the file, stops reading and
        // keeps what came before.
        if (length > kMaxPngInt || !in.Take(length, data)) break;
        // A wrong CRC is remembered (the data is then not kept as it is); the chunk is still read.
        std::uint32_t crc = 0;
        if (!in.U32Be(crc)) {
            crcsRight = false;
        } else {
            uLong computed = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
            computed = crc32_z(computed, reinterpret_cast<const Bytef*>(data.data()), data.size());
            if (computed != crc) crcsRight = false;
        }
        // chunksSound is set only when IEND follows a header. It reflects the CRCs of every chunk
        // up to and including IEND.
        if (type == "IEND" && haveHeader) chunksSound = crcsRight;

        if (!haveHeader) {
            ByteCursor r(data);
            // The first chunk must be IHDR with all seven fields present. Otherwise the loop
            // stops, and the reset below clears everything.
            if (type != "IHDR" || !r.U32Be(width) || !r.U32Be(height) || !r.U8(bitDepth) || !r.U8(colorType) ||
                !r.U8(compressionMethod) || !r.U8(filterMethod) || !r.U8(interlaceMethod))
                break;
            haveHeader = true;
        } else if (type == "IEND") {
            break;
        } else if (type == "IDAT") {
            // IDAT chunks are joined in file order into one zlib stream.
            sourceData.append(data);
        } else if (type == "PLTE") {
            palette.assign(data);
            // Only whole three-byte entries are counted, but any trailing bytes are still kept in
            // palette.
            paletteSize = static_cast<int>(data.size() / 3);
        } else if (type == "tRNS") {
            transparency.assign(data);
        } else if (type == "pHYs") {
            ByteCursor r(data);
            std::uint32_t x = 0, y = 0;
            std::uint8_t unit = 0;
            if (!r.U32Be(x) || !r.U32Be(y) || !r.U8(unit)) continue; // too short to say anything
            if (x == 0 || y == 0) {
                // A zero in either direction gives 96 for both directions.
                xDpi = yDpi = 96;
            } else if (unit == 1) {
                // Unit 1 means pixels per metre, converted to whole pixels per inch by truncation:
                // 3780 gives 3780 × 254 / 10000 = 96.
                xDpi = ClampDpi(std::uint64_t{x} * 254 / 10000);
                yDpi = ClampDpi(std::uint64_t{y} * 254 / 10000);
            } else {
                // Only the aspect ratio is known: keep the screen resolution across.
                xDpi = 96;
                // For example, x = 2 and y = 3 give 96 across and 144 down.
                yDpi = ClampDpi(std::uint64_t{y} * 96 / x);
            }
        } else if (type == "iCCP") {
            // Cleared first, so a later iCCP chunk that fails the checks drops any profile read
            // earlier.
            iccProfile.clear();
            const std::size_t nameEnd = data.find('\0');
            if (nameEnd == std::string_view::npos || nameEnd + 1 >= data.size() || data[nameEnd + 1] != 0)
                continue; // no method byte, or a method we cannot inflate
            // The profile is kept after the name, its NUL and the method byte, still compressed.
            iccProfile.assign(data.substr(nameEnd + 2));
        }
    }
    if (!haveHeader) *this = TPNGReader{};
    return haveHeader;
}

// Checks header fields and chunk presence only: interlace 0 or 1, a palette for colour type 3, and
// some IDAT data. CRCs and size are left to DataSound and TooLarge.
bool TPNGReader::Ready() const {
    if (width == 0 || height == 0 || width > kMaxPngInt || height > kMaxPngInt) return false;
    if (compressionMethod != 0 || filterMethod != 0 || interlaceMethod > 1) return false;
    if (!ValidDepth(colorType, bitDepth)) return false;
    if (colorType == 3 && paletteSize == 0) return false; // indices without colours
    return !sourceData.empty();
}

bool TPNGReader::TooLarge() const {
    return width > kMaxImagePixels || height > kMaxImagePixels || std::uint64_t{width} * height > kMaxImagePixels;
}

bool TPNGReader::DataSound() const {
    if (!chunksSound || !Ready() || TooLarge()) return false;
    // Walks the inflated rows without keeping them. Each row's first byte must be a filter type
    // from 0 to 4, and the stream must end exactly after the last row of the last non-empty pass.
    // A non-interlaced 8-bit RGB image of 3 × 2 expects two 10-byte rows.
    const std::size_t pixelBits = static_cast<std::size_t>(Channels(colorType)) * bitDepth;
    const std::span<const Pass> passes = interlaceMethod == 1 ? std::span<const Pass>(kAdam7) : kWholeImage;
    // Rows of each pass: their length with the filter byte, and their number.
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    for (const Pass& pass : passes) {
        const std::size_t pw = PassExtent(width, pass.x0, pass.dx);
        const std::size_t ph = PassExtent(height, pass.y0, pass.dy);
        // Passes with no pixels are skipped; a 1 × 1 interlaced image has only the first pass.
        if (pw != 0 && ph != 0) rows.emplace_back(1 + RowBytes(pw, pixelBits), ph);
    }
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    // The scratch buffer is reused on every round and is thread_local, so readers on different
    // threads never share it.
    static thread_local std::vector<unsigned char> scratch(std::size_t{1} << 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sourceData.data()));
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(sourceData.size(), UINT_MAX));
    std::size_t passIndex = 0, rowsLeft = rows.empty() ? 0 : rows[0].second, atInRow = 0;
    bool sound = true, ended = false;
    while (sound && !ended) {
        zs.next_out = scratch.data();
        zs.avail_out = static_cast<uInt>(scratch.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = scratch.size() - zs.avail_out;
        // Walk the rows through what came: a filter byte at each row's start.
        for (std::size_t k = 0; k < got && sound;) {
            if (passIndex >= rows.size()) {
                sound = false; // more data than rows
                break;
            }
            // A filter byte above 4 marks the stream as unsound, but the walk finishes the current
            // piece of output first.
            if (atInRow == 0 && scratch[k] > 4) sound = false;
            const std::size_t take = std::min(got - k, rows[passIndex].first - atInRow);
            k += take;
            atInRow += take;
            if (atInRow == rows[passIndex].first) {
                atInRow = 0;
                // When a pass runs out of rows, the walk moves on to the next pass and its row
                // count.
                if (--rowsLeft == 0 && ++passIndex < rows.size()) rowsLeft = rows[passIndex].second;
            }
        }
        if (rc == Z_STREAM_END) ended = true;
        else if (rc != Z_OK) sound = false; // damage, or the data ends before the stream does
    }
    inflateEnd(&zs);
    return sound && ended && passIndex >= rows.size();
}

bool TPNGReader::DecodePng() {
    // Outputs are cleared first, so a false return leaves no half-made image.
    Release(imageData);
    Release(alphaData);
    imageBitDepth = 0;
    alphaBitDepth = 0;
    embeddedPredictor = false;
    if (!Ready()) return false;

    const bool hasAlpha = colorType == 4 || colorType == 6;
    const bool interlaced = interlaceMethod == 1;
    // A colour key of grey or RGB samples: pixels of that colour are transparent.
    const std::size_t keyBytes = colorType == 0 ? 2 : colorType == 2 ? 6 : 0;
    // A colour key is applied only when alphaOverWhite is set and tRNS holds 2 bytes for grey or 6
    // for RGB.
    const bool keyed = alphaOverWhite && keyBytes && transparency.size() >= keyBytes;
    // The IDAT stream is copied unchanged, still zlib-compressed and with its filter bytes;
    // embeddedPredictor tells the caller so.
    if (!hasAlpha && !interlaced && !keyed) {
        // A viewer undoes these rows itself with the PNG predictors; no need to touch them.
        imageData = sourceData;
        imageBitDepth = bitDepth;
        embeddedPredictor = true;
        return true;
    }

    if (std::uint64_t{width} * height > kMaxImagePixels) return false;
    const int channels = Channels(colorType);
    const std::size_t pixelBits = static_cast<std::size_t>(channels) * bitDepth;
    // Sub-byte pixels use a left neighbour one byte back, as PNG does; 16-bit RGBA gives 8 bytes.
    const std::size_t bpp = std::max<std::size_t>(1, pixelBits / 8);
    const std::span<const Pass> passes = interlaced ? std::span<const Pass>(kAdam7) : kWholeImage;

    // Width and height are at most 2^28 here, so none of these sums can wrap.
    std::size_t filteredBytes = 0;
    for (const Pass& pass : passes) {
        const std::size_t pw = PassExtent(width, pass.x0, pass.dx);
        const std::size_t ph = PassExtent(height, pass.y0, pass.dy);
        if (pw != 0) filteredBytes += ph * (1 + RowBytes(pw, pixelBits));
    }
    // The size limit is checked before allocating the buffer for the filtered rows.
    if (filteredBytes > kMaxInflatedStreamBytes) return false;

    std::string raw(filteredBytes, '\0');
    auto* rawBytes = reinterpret_cast<unsigned char*>(raw.data());
    std::size_t produced = 0;
    // A stream that stops early still succeeds here; the rows it never delivered are filled in the
    // loop below.
    if (!InflateRows(sourceData, rawBytes, raw.size(), produced)) return false;

    std::size_t offset = 0;
    for (const Pass& pass : passes) {
        const std::size_t pw = PassExtent(width, pass.x0, pass.dx);
        const std::size_t ph = PassExtent(height, pass.y0, pass.dy);
        if (pw == 0) continue;
        const std::size_t rowBytes = RowBytes(pw, pixelBits);
        // prev restarts at each pass, since the Up filter refers to the previous row of the same
        // pass.
        const unsigned char* prev = nullptr;
        for (std::size_t y = 0; y < ph; ++y, offset += 1 + rowBytes) {
            unsigned char* row = rawBytes + offset;
            if (offset >= produced || produced - offset < 1 + rowBytes) {
                // A row the stream never delivered in full is white (or the last index) as a whole.
                row[0] = 0;
                std::memset(row + 1, 0xFF, rowBytes);
            } else {
                // One bad filter byte fails the whole decode. Rows are unfiltered in place.
                if (row[0] > 4) return false;
                UnfilterPngRow(row[0], row + 1, row + 1, prev, rowBytes, bpp);
            }
            prev = row + 1;
        }
    }

    const std::size_t rowBytes = RowBytes(width, pixelBits);
    std::string pixels;
    if (!interlaced) {
        for (std::size_t y = 0; y < height; ++y)
            std::memmove(rawBytes + y * rowBytes, rawBytes + y * (rowBytes + 1) + 1, rowBytes);
        raw.resize(rowBytes * height);
        pixels.swap(raw);
    } else {
        // Zeroed because PutSample ORs bits into place.
        pixels.assign(rowBytes * height, '\0'); // padding bits stay 0
        auto* out = reinterpret_cast<unsigned char*>(pixels.data());
        offset = 0;
        for (const Pass& pass : passes) {
            const std::size_t pw = PassExtent(width, pass.x0, pass.dx);
            const std::size_t ph = PassExtent(height, pass.y0, pass.dy);
            if (pw == 0) continue;
            const std::size_t passRowBytes = RowBytes(pw, pixelBits);
            for (std::size_t j = 0; j < ph; ++j, offset += 1 + passRowBytes) {
                const unsigned char* src = rawBytes + offset + 1;
                // Row j of the pass lands on image row y0 + j × dy, and pixel i lands on column x0
                // + i × dx.
                unsigned char* dst = out + (pass.y0 + j * pass.dy) * rowBytes;
                for (std::size_t i = 0; i < pw; ++i) {
                    const std::size_t x = pass.x0 + i * pass.dx;
                    if (pixelBits < 8)
                        PutSample(dst, x, bitDepth, GetSample(src, i, bitDepth));
                    else
                        std::memcpy(dst + x * bpp, src + i * bpp, bpp);
                }
            }
        }
        Release(raw);
    }

    if (keyed) {
        // Each tRNS sample is read as a big-endian 16-bit value: entry 0 for grey, entries 0 to 2
        // for RGB.
        const auto key = [&](std::size_t i) {
            return static_cast<unsigned>(static_cast<std::uint8_t>(transparency[2 * i]) << 8 |
                                         static_cast<std::uint8_t>(transparency[2 * i + 1]));
        };
        auto* bytes = reinterpret_cast<unsigned char*>(pixels.data());
        const unsigned top = bitDepth == 16 ? 0xFFFF : (1u << bitDepth) - 1;
        for (std::size_t y = 0; y < height; ++y) {
            unsigned char* row = bytes + y * rowBytes;
            for (std::size_t x = 0; x < width; ++x) {
                bool match = true;
                for (int c = 0; c < channels && match; ++c) {
                    const std::size_t i = x * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
                    const unsigned v = bitDepth == 16 ? (unsigned{row[2 * i]} << 8 | row[2 * i + 1])
                                                      : GetSample(row, i, bitDepth);
                    // The key is masked to the sample depth, so at 8 bits a key of 0x00FF matches
                    // 255.
                    match = v == (key(static_cast<std::size_t>(c)) & top);
                }
                if (!match) continue;
                for (int c = 0; c < channels; ++c) {
                    const std::size_t i = x * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
                    // Every sample of a keyed pixel is set to its maximum, which makes the pixel
                    // white.
                    if (bitDepth == 16) row[2 * i] = row[2 * i + 1] = 0xFF;
                    else PutSample(row, i, bitDepth, top);
                }
            }
        }
    }

    // The result is always 8 bits. For 16-bit samples only the high byte of each colour and of
    // alpha is used.
    if (hasAlpha && alphaOverWhite) {
        // 8 bits of colour over white, each pixel by its alpha, as the imaging layer lays it.
        const std::size_t sampleBytes = bitDepth / 8u;
        const std::size_t colours = static_cast<std::size_t>(channels - 1);
        const std::size_t count = std::size_t{width} * height;
        std::string colour(count * colours, '\0');
        for (std::size_t p = 0; p < count; ++p) {
            const auto* px = reinterpret_cast<const std::uint8_t*>(pixels.data() + p * bpp);
            const std::uint8_t alpha = px[colours * sampleBytes];
            for (std::size_t c = 0; c < colours; ++c)
                colour[p * colours + c] = static_cast<char>(OverWhite(px[c * sampleBytes], alpha));
        }
        Release(pixels);
        if (!FlateCompress(colour, imageData)) return false;
        imageBitDepth = 8;
        return true;
    }

    if (hasAlpha) {
        // Colour and alpha samples are whole bytes here (8 or 16 bits), with no row padding.
        const std::size_t sampleBytes = bitDepth / 8u;
        const std::size_t colourBytes = (channels - 1) * sampleBytes;
        const std::size_t count = std::size_t{width} * height;
        std::string colour(count * colourBytes, '\0');
        std::string alpha(count * sampleBytes, '\0');
        for (std::size_t p = 0; p < count; ++p) {
            const char* px = pixels.data() + p * bpp;
            std::memcpy(colour.data() + p * colourBytes, px, colourBytes);
            std::memcpy(alpha.data() + p * sampleBytes, px + colourBytes, sampleBytes);
        }
        Release(pixels);
        if (!FlateCompress(colour, imageData)) return false;
        Release(colour);
        // If alpha fails, imageData is released too, so a failure never leaves colour without its
        // mask.
        if (!FlateCompress(alpha, alphaData)) {
            Release(imageData);
            return false;
        }
        alphaBitDepth = bitDepth;
    } else if (!FlateCompress(pixels, imageData)) {
        return false;
    }
    imageBitDepth = bitDepth;
    return true;
}

} // namespace pictavo
