/*
 * Decodes a BMP file held in memory into a TPDFRaster. ReadHeader checks the 'BM' signature, reads
 * the core or info header layout, and validates the size, plane count, bit count and compression.
 * DecodeBmp then checks the pixel budget and the pixel data offset, allocates the raster (palette
 * depth up to 8 bits, 24-bit RGB above that) and reads the palette. It then hands the pixels to
 * one of three decoders: indexed rows copied as stored, direct-colour pixels split through bit
 * masks, or RLE4/RLE8 runs. Once the raster is allocated, any failure resets it and reports a
 * short reason.
 */
#include "pdf/bmp_decoder.h"

#include "pdf/byte_cursor.h"
#include "pdf/limits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace pictavo {

namespace {

// The DIB header's size field is read right after these bytes, and the pixel data offset is read
// at byte 10 inside them.
constexpr std::uint64_t kFileHeaderBytes = 14;
// The core header stores width and height in 16 bits and uses 3-byte palette entries.
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;

// Values of the info header's compression field, read at offset 16 of that header.
enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

// Every read is checked against the file, whatever offset or length the headers claim.
class ByteReader {
public:
    explicit ByteReader(std::string_view data) : data_(data) {}

    std::uint64_t size() const { return data_.size(); }

    // Written as a subtraction after checking `offset`, so that a huge offset or count claimed by
    // a header cannot wrap around. For example, offset 10 with count UINT64_MAX would wrap as a
    // sum, but here it fails.
    bool Has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    // The view points into the file's own bytes; the caller must not keep it past the data.
    bool Span(std::uint64_t offset, std::uint64_t count, std::string_view& out) const {
        if (!Has(offset, count)) return false;
        out = data_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
        return true;
    }
    bool U8(std::uint64_t offset, std::uint8_t& v) const {
        if (!Has(offset, 1)) return false;
        v = static_cast<std::uint8_t>(data_[static_cast<std::size_t>(offset)]);
        return true;
    }
    bool U16(std::uint64_t offset, std::uint16_t& v) const {
        std::uint32_t wide = 0;
        if (!Little(offset, 2, wide)) return false;
        v = static_cast<std::uint16_t>(wide);
        return true;
    }
    bool U32(std::uint64_t offset, std::uint32_t& v) const { return Little(offset, 4, v); }
    // The 32 bits are taken as two's complement, so stored bytes FF FF FF FF give -1. A negative
    // height (rows stored top first) comes through this way.
    bool I32(std::uint64_t offset, std::int32_t& v) const {
        std::uint32_t bits = 0;
        if (!Little(offset, 4, bits)) return false;
        v = static_cast<std::int32_t>(bits);
        return true;
    }

private:
    // Builds the value from the highest byte down. Stored bytes 01 02 at `offset` give 0x0201.
    bool Little(std::uint64_t offset, unsigned count, std::uint32_t& v) const {
        if (!Has(offset, count)) return false;
        v = 0;
        for (unsigned i = count; i-- > 0;) {
            v = (v << 8) | static_cast<std::uint8_t>(data_[static_cast<std::size_t>(offset) + i]);
        }
        return true;
    }

    std::string_view data_;
};

// One colour field of a direct-colour pixel, scaled from its own width to 8 bits.
class Channel {
public:
    // A zero mask leaves the channel returning 0 for every pixel and builds no table.
    explicit Channel(std::uint32_t mask) : mask_(mask) {
        if (mask == 0) return;
        // For a 5-bit green mask 0x03E0: shift_ is 5, the field is 0x1F wide, and max_ is 31.
        shift_ = std::countr_zero(mask);
        // A mask with holes keeps its full span, so every value it lets through stays within max_.
        max_ = (std::uint64_t{1} << std::bit_width(mask >> shift_)) - 1;
        // Fields up to 16 bits wide get a lookup table of max_+1 entries. Wider fields (up to 32
        // bits) are scaled per pixel, so no table of billions of entries is built.
        if (max_ <= 0xFFFF) {
            table_.resize(static_cast<std::size_t>(max_) + 1);
            for (std::uint32_t v = 0; v <= max_; ++v) table_[v] = Scale(v);
        }
    }

    std::uint8_t operator()(std::uint32_t pixel) const {
        if (mask_ == 0) return 0;
        const std::uint32_t v = (pixel & mask_) >> shift_;
        return table_.empty() ? Scale(v) : table_[v];
    }

private:
    // Rounds to the nearest 8-bit value. With max_ 31, field 16 gives (4080+15)/31 = 132 and field
    // 31 gives 255. max_ is at least 1 whenever the mask is non-zero, so the division is never by
    // zero.
    std::uint8_t Scale(std::uint64_t v) const {
        return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
    }

    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::uint64_t max_ = 1;
    std::vector<std::uint8_t> table_;
};

struct Header {
    std::uint32_t size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0; // negative: rows stored top first
    std::uint16_t planes = 0;
    std::uint16_t bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::array<std::uint32_t, 3> masks{}; // red, green, blue
    std::uint64_t end = 0;                // first byte after the header and any masks that follow it
    // 4 bytes (blue, green, red, unused) for info-style headers, 3 for the core header.
    unsigned paletteEntryBytes = 4;
};

// Returns false so that a caller can write `return Fail(...)`. The reason is stored only when the
// caller asked for one.
bool Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

// Any accepted size other than 12 is read with the info-header layout; other sizes are refused
// before any field is read.
bool IsKnownHeaderSize(std::uint32_t size) {
    return size == kCoreHeaderBytes || size == kInfoHeaderBytes || size == 52 || size == 56 || size == 108 ||
           size == 124;
}

bool ReadHeader(const ByteReader& in, Header& h, std::string* error) {
    std::uint8_t b = 0, m = 0;
    if (!in.U8(0, b) || !in.U8(1, m) || b != 'B' || m != 'M') return Fail(error, "not a BMP file");
    if (!in.U32(kFileHeaderBytes, h.size)) return Fail(error, "truncated header");
    if (!IsKnownHeaderSize(h.size)) return Fail(error, "unknown header size");
    // The whole claimed header must be in the file before its fields are trusted.
    if (!in.Has(kFileHeaderBytes, h.size)) return Fail(error, "truncated header");
    const std::uint64_t at = kFileHeaderBytes;
    h.end = at + h.size;

    // Core-header width and height are unsigned 16-bit values, so such files are never top-down.
    if (h.size == kCoreHeaderBytes) {
        std::uint16_t width = 0, height = 0;
        if (!in.U16(at + 4, width) || !in.U16(at + 6, height) || !in.U16(at + 8, h.planes) ||
            !in.U16(at + 10, h.bits)) {
            return Fail(error, "truncated header");
        }
        h.width = width;
        h.height = height;
        h.paletteEntryBytes = 3;
    } else {
        // Info-header fields at their fixed offsets: width 4, height 8, planes 12, bits 14,
        // compression 16, resolution 24 and 28, colours used 32.
        if (!in.I32(at + 4, h.width) || !in.I32(at + 8, h.height) || !in.U16(at + 12, h.planes) ||
            !in.U16(at + 14, h.bits) || !in.U32(at + 16, h.compression) ||
            !in.I32(at + 24, h.xPelsPerMeter) || !in.I32(at + 28, h.yPelsPerMeter) ||
            !in.U32(at + 32, h.colorsUsed)) {
            return Fail(error, "truncated header");
        }
        if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
            // Larger headers carry the masks; after the plain info header they follow it.
            if (h.size == kInfoHeaderBytes) h.end += h.compression == kAlphaBitFields ? 16 : 12;
            // The three masks sit at the same bytes, 40 to 51 after the file header, whether they
            // end the plain info header or lie inside a larger one.
            for (unsigned i = 0; i < 3; ++i) {
                if (!in.U32(at + kInfoHeaderBytes + 4 * i, h.masks[i])) {
                    return Fail(error, "truncated bit masks");
                }
            }
        }
    }

    if (h.width <= 0) return Fail(error, "bad width");
    // A height of INT32_MIN has a magnitude of 2^31, which would not fit the int32 row count later
    // passed to Allocate.
    if (h.height == 0 || h.height == std::numeric_limits<std::int32_t>::min()) {
        return Fail(error, "bad height");
    }
    if (h.planes != 1) return Fail(error, "bad plane count");
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) {
        return Fail(error, "unsupported bit count");
    }
    switch (h.compression) {
    case kRgb:
        break;
    case kRle8:
    case kRle4:
        // RLE8 needs 8 bits a pixel and RLE4 needs 4.
        if (h.bits != (h.compression == kRle8 ? 8 : 4)) {
            return Fail(error, "run-length coding with a bad bit count");
        }
        // DecodeRunLength always counts rows from the bottom, so top-down run-length files are
        // refused here.
        if (h.height < 0) return Fail(error, "run-length coding with top-down rows");
        break;
    case kBitFields:
    case kAlphaBitFields:
        if (h.bits != 16 && h.bits != 32) return Fail(error, "bit fields with a bad bit count");
        break;
    case kJpeg:
    case kPng:
        return Fail(error, "embedded JPEG or PNG not supported");
    default:
        return Fail(error, "unknown compression");
    }
    return true;
}

// Always 2^bits entries; those the file lacks, or that would overlap the pixels, stay black. False when
// there is no palette at all: the picture would be drawn black.
bool ReadPalette(const ByteReader& in, const Header& h, std::uint64_t pixelOffset, TPDFRaster& raster) {
    // Called only for indexed pictures, so bits is at most 8 and the palette has at most 256
    // entries.
    const std::uint32_t full = std::uint32_t{1} << h.bits;
    raster.palette.assign(full, {0, 0, 0});
    std::uint64_t count = full;
    // A non-zero colours-used field can only shorten the palette. The core header has no such
    // field.
    if (h.size != kCoreHeaderBytes && h.colorsUsed != 0) count = std::min<std::uint64_t>(count, h.colorsUsed);
    // Only whole entries between the headers' end and the pixel data count. For example, end 54,
    // pixels at 1078 and 4-byte entries give 256 entries. A pixel offset at or before the end
    // gives none.
    const std::uint64_t room = pixelOffset > h.end ? (pixelOffset - h.end) / h.paletteEntryBytes : 0;
    if (room == 0) return false;
    count = std::min(count, room);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = h.end + i * h.paletteEntryBytes;
        std::uint8_t blue = 0, green = 0, red = 0;
        // Entries are stored blue, green, red. A read past the file's end fails the whole palette.
        if (!in.U8(entry, blue) || !in.U8(entry + 1, green) || !in.U8(entry + 2, red)) return false;
        raster.palette[static_cast<std::size_t>(i)] = {red, green, blue};
    }
    return true;
}

// Bottom-up files store the last raster row first: with height 100, file row 0 lands in raster row
// 99.
std::int32_t RasterRow(const TPDFRaster& raster, std::int64_t fileRow, bool topDown) {
    return static_cast<std::int32_t>(topDown ? fileRow : raster.height - 1 - fileRow);
}

// Row r starts r strides past the pixel offset. Only the RowBytes that hold pixels are copied; the
// stride's padding is not.
bool DecodeIndexed(const ByteReader& in, std::uint64_t offset, std::uint64_t stride, bool topDown,
                   TPDFRaster& raster) {
    const std::size_t rowBytes = raster.RowBytes();
    // Bits of the last byte that hold pixels. A width of 10 at 1 bit is 10 bits, so 2 bits of the
    // second byte are used and the mask is 0xC0.
    const unsigned usedBits =
        static_cast<unsigned>((static_cast<std::uint64_t>(raster.width) * raster.bitsPerPixel) % 8);
    for (std::int64_t r = 0; r < raster.height; ++r) {
        std::string_view row;
        if (!in.Span(offset + static_cast<std::uint64_t>(r) * stride, rowBytes, row)) return false;
        std::uint8_t* out = raster.Row(RasterRow(raster, r, topDown));
        std::copy(row.begin(), row.end(), out);
        // Bits past the last pixel are padding; keep them clear so equal pictures give equal rows.
        if (usedBits != 0) out[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - usedBits));
    }
    return true;
}

bool DecodeDirect(const ByteReader& in, const Header& h, std::uint64_t offset, std::uint64_t stride,
                  TPDFRaster& raster) {
    // Plain RGB uses fixed masks: 5-5-5 for 16-bit pixels, 8-8-8 for 24 and 32 bits, where the top
    // byte of a 32-bit pixel is ignored.
    std::array<std::uint32_t, 3> masks = h.masks;
    if (h.compression == kRgb) {
        masks = h.bits == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                             : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
    }
    // Built once per picture, so each channel's lookup table is filled only once.
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const unsigned pixelBytes = h.bits / 8;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(raster.width) * pixelBytes;
    for (std::int64_t r = 0; r < raster.height; ++r) {
        std::string_view row;
        if (!in.Span(offset + static_cast<std::uint64_t>(r) * stride, rowBytes, row)) return false;
        std::uint8_t* out = raster.Row(RasterRow(raster, r, h.height < 0));
        // A row holds width times pixelBytes bytes, so x steps over whole pixels. Each pixel is
        // assembled little-endian, as ByteReader does.
        for (std::size_t x = 0; x < row.size(); x += pixelBytes) {
            std::uint32_t pixel = 0;
            for (unsigned i = pixelBytes; i-- > 0;) {
                pixel = (pixel << 8) | static_cast<std::uint8_t>(row[x + i]);
            }
            *out++ = red(pixel);
            *out++ = green(pixel);
            *out++ = blue(pixel);
        }
    }
    return true;
}

// In 4-bit rows, even pixels go in the high nibble and odd ones in the low nibble, and the other
// nibble is kept. For example, x=5 writes the low nibble of byte 2.
void SetIndex(std::uint8_t* row, std::int64_t x, int bits, std::uint8_t index) {
    if (bits == 8) {
        row[x] = index;
    } else if (x % 2 == 0) {
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0x0F) | (index << 4));
    } else {
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0xF0) | (index & 0x0F));
    }
}

// Runs are clipped at the row end rather than wrapped; decoding stops past the last row or at the end of the
// picture's code, and whatever was skipped by a delta or an early end stays index 0. False when the data ends
// before either: the rest would be invented.
bool DecodeRunLength(std::string_view data, TPDFRaster& raster) {
    const int bits = raster.bitsPerPixel;
    ByteCursor in(data);
    std::int64_t x = 0;
    std::int64_t y = 0; // from the bottom, as the file counts rows
    // Pixels past the row end still advance x but are not stored.
    auto put = [&](std::uint8_t index) {
        if (x < raster.width) {
            SetIndex(raster.Row(raster.height - 1 - static_cast<std::int32_t>(y)), x, bits, index);
        }
        ++x;
    };
    // The loop ends once y passes the last row: after an end of line on the top row, or after a
    // delta that moves beyond it.
    while (y < raster.height) {
        std::uint8_t count = 0, value = 0;
        if (!in.U8(count) || !in.U8(value)) return false;
        // An encoded run repeats `value`. In 4-bit pictures it alternates the high and low nibble:
        // count 5 with value 0x12 gives 1,2,1,2,1. Any part of the count that falls past the row
        // end is dropped.
        if (count > 0) {
            for (unsigned i = 0; i < count && x < raster.width; ++i) {
                put(bits == 8 ? value : static_cast<std::uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F));
            }
            continue;
        }
        // Escape codes: 0 ends the line, 1 ends the picture, 2 moves by a delta, and 3 to 255
        // start an absolute run of that many pixels.
        switch (value) {
        case 0:
            x = 0;
            ++y;
            break;
        case 1:
            return true;
        case 2: {
            std::uint8_t dx = 0, dy = 0;
            if (!in.U8(dx) || !in.U8(dy)) return false;
            // The delta moves right by dx and up by dy rows, counted from the bottom.
            x += dx;
            y += dy;
            break;
        }
        default: {
            std::uint8_t byte = 0;
            for (unsigned i = 0; i < value; ++i) {
                if (bits == 8) {
                    if (!in.U8(byte)) return false;
                    put(byte);
                } else if (i % 2 == 0) {
                    if (!in.U8(byte)) return false;
                    put(static_cast<std::uint8_t>(byte >> 4));
                } else {
                    put(static_cast<std::uint8_t>(byte & 0x0F));
                }
            }
            // Absolute runs are padded to a 16-bit boundary. An RLE4 run of 5 pixels uses 3 bytes,
            // so one byte is skipped. If that skip reaches the end, the next read fails.
            const unsigned used = bits == 8 ? value : (value + 1u) / 2;
            if (used % 2 != 0) in.Skip(1);
            break;
        }
        }
    }
    return true;
}

} // namespace

bool DecodeBmp(std::string_view file, TPDFRaster& raster, BmpInfo* info, std::string* error) {
    const ByteReader in(file);
    Header h;
    if (!ReadHeader(in, h, error)) return false;

    const bool topDown = h.height < 0;
    const std::uint64_t width = static_cast<std::uint64_t>(h.width);
    // Negated as 64 bits; the INT32_MIN case was already refused by ReadHeader.
    const std::uint64_t height = topDown ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(h.height))
                                         : static_cast<std::uint64_t>(h.height);
    if (width * height > kMaxImagePixels) return Fail(error, "picture too large");
    // The converter reads a BMP into a raster of 4 bytes a pixel: the same budget here, checked before a run-
    // length file of a few bytes makes us allocate and fill a large raster.
    if (const std::string budget = PictureBudgetProblem(width, height, width * height * 4); !budget.empty()) {
        if (error) *error = budget;
        return false;
    }
    // Rows are padded to whole 32-bit words. Width 10 at 24 bits is 240 bits, which takes 8 words,
    // so the stride is 32 bytes.
    const std::uint64_t stride = (width * h.bits + 31) / 32 * 4;
    // Keeps stride times height from overflowing in the data check below.
    if (stride > std::numeric_limits<std::uint64_t>::max() / height) return Fail(error, "picture too large");

    std::uint32_t pixelOffset = 0;
    // The pixel data offset sits at byte 10 of the file header.
    if (!in.U32(10, pixelOffset)) return Fail(error, "truncated header");
    if (pixelOffset < h.end) return Fail(error, "pixel data offset inside the headers");
    if (pixelOffset >= in.size()) return Fail(error, "pixel data offset past the end of the file");
    // Run-length data has no fixed size, so it is checked only as it is decoded.
    const bool runLength = h.compression == kRle8 || h.compression == kRle4;
    // Checked before allocating, so a short file cannot make us reserve a large picture.
    if (!runLength && !in.Has(pixelOffset, stride * height)) return Fail(error, "truncated pixel data");

    const bool indexed = h.bits <= 8;
    if (!raster.Allocate(h.width, static_cast<std::int32_t>(height), indexed ? h.bits : 24)) {
        return Fail(error, "picture too large");
    }
    // Direct-colour rasters must not carry a palette left from an earlier use of `raster`.
    raster.palette.clear();
    if (indexed && !ReadPalette(in, h, pixelOffset, raster)) {
        raster = TPDFRaster{};
        return Fail(error, "no palette");
    }

    bool ok = true;
    if (runLength) {
        std::string_view data;
        // The run-length decoder gets everything from the pixel offset to the end of the file.
        ok = in.Span(pixelOffset, in.size() - pixelOffset, data) && DecodeRunLength(data, raster);
    } else if (indexed) {
        ok = DecodeIndexed(in, pixelOffset, stride, topDown, raster);
    } else {
        ok = DecodeDirect(in, h, pixelOffset, stride, raster);
    }
    if (!ok) {
        raster = TPDFRaster{}; // nothing of a picture that was not read whole
        return Fail(error, "truncated pixel data");
    }

    // Filled only on success. Core headers leave both resolutions at 0.
    if (info) {
        info->xPelsPerMeter = h.xPelsPerMeter;
        info->yPelsPerMeter = h.yPelsPerMeter;
    }
    return true;
}

} // namespace pictavo
