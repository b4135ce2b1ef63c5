// Codes a raster made from the input and decodes it again with libtiff from memory; any difference aborts.
// Input: two bytes of width, one mode byte, then the rows (mode bit 0 set: run lengths, colours alternating).
#include "pdf/singleimage/g4_encoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These bounds keep each raster at most 256 rows of (2048 + 7) / 8 = 256 bytes.
constexpr int kMaxWidth = 2048;
constexpr int kMaxHeight = 256;

// Silences libtiff's warnings and errors; failures are still caught through the return values
// below.
void Quiet(const char*, const char*, va_list) {}

// A little-endian one-strip bilevel TIFF around the coded data, 0 meaning white.
std::string WrapInTiff(const std::string& coded, int width, int height) {
    // Byte order "II" (little-endian) and the TIFF magic 42, written as '*'; put32(8) below points
    // at the directory right after this header.
    std::string file("II*\0", 4);
    auto put16 = [&](std::uint16_t v) { file.push_back(char(v & 0xFF)), file.push_back(char(v >> 8)); };
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(char((v >> (8 * i)) & 0xFF));
    };
    constexpr std::uint16_t kEntries = 9;
    // The coded data follows the 8-byte header, the 2-byte entry count, nine 12-byte entries and
    // the 4-byte next-directory offset: 8 + 2 + 108 + 4 = 122.
    const std::uint32_t dataOffset = 8 + 2 + kEntries * 12 + 4;
    put32(8);
    put16(kEntries);
    // Every entry has count 1 and its value in the 4-byte field; a short (type 3) sits in the low
    // two bytes, which little-endian order puts first.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put16(tag), put16(type), put32(1), put32(value);
    };
    entry(256, 4, static_cast<std::uint32_t>(width));
    entry(257, 4, static_cast<std::uint32_t>(height));
    entry(258, 3, 1);          // bits per sample
    entry(259, 3, 4);          // Group 4
    entry(262, 3, 0);          // 0 is white
    entry(273, 4, dataOffset); // strip offset
    entry(277, 3, 1);          // samples per pixel
    // Rows per strip equal to the height make the whole image one strip, whose byte length is the
    // next entry.
    entry(278, 4, static_cast<std::uint32_t>(height));
    entry(279, 4, static_cast<std::uint32_t>(coded.size()));
    // No further directory.
    put32(0);
    file += coded;
    return file;
}

// Read position over the in-memory TIFF, passed to libtiff as the client handle.
struct Memory {
    const std::string* bytes;
    toff_t position;
};

tsize_t ReadProc(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* m = static_cast<Memory*>(h);
    if (m->position >= m->bytes->size()) return 0;
    // Copies only what remains, so a read across the end returns a short count and one at or past
    // it returns 0.
    const auto n = std::min<toff_t>(static_cast<toff_t>(size), m->bytes->size() - m->position);
    std::memcpy(buffer, m->bytes->data() + m->position, n);
    m->position += n;
    return static_cast<tsize_t>(n);
}
tsize_t WriteProc(thandle_t, tdata_t, tsize_t) {
    // The file is opened only for reading; any write fails.
    return -1;
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    if (whence == SEEK_SET)
        m->position = offset;
    else if (whence == SEEK_CUR)
        m->position += offset;
    else
        m->position = m->bytes->size() + offset;
    return m->position;
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<Memory*>(h)->bytes->size();
}
int MapProc(thandle_t, tdata_t*, toff_t*) {
    // Returning 0 declines mapping, so libtiff reads through ReadProc.
    return 0;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Two little-endian bytes give the width, folded into 1..2048: bytes 0x10 0x00 give 1 + 16 %
    // 2048 = 17.
    const int width = 1 + (data[0] | (data[1] << 8)) % kMaxWidth;
    const bool runs = data[2] & 1;
    data += 3;
    size -= 3;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;

    std::vector<std::uint8_t> rows;
    int height = 0;
    if (runs) {
        // Each byte is a run of 0-255 samples; colours alternate and carry across rows.
        std::size_t i = 0;
        // Starting at 1 makes the first toggle below give 0, so a set bit in a row is black.
        int colour = 1, x = 0, remaining = 0; // the first run is white
        std::vector<std::uint8_t> row(rowBytes, 0);
        while (i < size && height < kMaxHeight) {
            // A zero byte flips the colour with no samples, so runs 5, 0, 3 give eight white
            // samples.
            while (remaining == 0 && i < size) {
                colour ^= 1;
                remaining = data[i++];
            }
            // Input ended with no run pending; a partly filled row is dropped.
            if (remaining == 0) break;
            // A run longer than the rest of the row carries on into the next: width 10, x 6, run 7
            // takes 4 here and 3 on the next row.
            const int take = std::min(remaining, width - x);
            if (colour)
                for (int k = x; k < x + take; ++k) row[k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
            x += take;
            remaining -= take;
            if (x == width) {
                rows.insert(rows.end(), row.begin(), row.end());
                std::fill(row.begin(), row.end(), 0);
                x = 0;
                ++height;
            }
        }
    } else {
        // Raw mode takes whole rows from the input, at most 256; trailing bytes short of a row are
        // ignored.
        height = static_cast<int>(std::min<std::size_t>(size / rowBytes, kMaxHeight));
        // For width 10 the mask is 0xFF00 >> 2 = 0x3FC0, whose low byte 0xC0 keeps only the first
        // two bits of each row's last byte.
        rows.assign(data, data + rowBytes * static_cast<std::size_t>(height));
        // Bits past the width are not samples.
        if (width % 8)
            for (int y = 0; y < height; ++y)
                rows[y * rowBytes + rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
    }
    if (height == 0) return 0;

    const std::string coded = pictavo::EncodeG4(rows.data(), width, height, rowBytes);
    // A non-empty raster must code to something; an empty result counts as an encoder failure.
    if (coded.empty()) std::abort();

    TIFFSetWarningHandler(Quiet);
    TIFFSetErrorHandler(Quiet);
    const std::string file = WrapInTiff(coded, width, height);
    Memory memory{&file, 0};
    // "r" opens for reading and "m" tells libtiff not to map the file.
    TIFF* tiff = TIFFClientOpen("g4", "rm", &memory, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                MapProc, UnmapProc);
    if (!tiff) std::abort();
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tiff)) + rowBytes);
    for (int y = 0; y < height; ++y) {
        // Rows are read in order from 0, as a compressed strip must be read.
        if (TIFFReadScanline(tiff, line.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            std::fprintf(stderr, "g4_roundtrip: row %d of %dx%d does not decode\n", y, width, height);
            std::abort();
        }
        // Compares whole bytes, padding included, which is why padding bits were cleared above.
        if (std::memcmp(line.data(), rows.data() + y * rowBytes, rowBytes) != 0) {
            std::fprintf(stderr, "g4_roundtrip: row %d of %dx%d decodes differently\n", y, width, height);
            std::abort();
        }
    }
    TIFFClose(tiff);
    return 0;
}
