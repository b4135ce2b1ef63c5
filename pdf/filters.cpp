/*
 * Decodes the PDF stream filters Flate, RunLength, ASCII85, ASCIIHex and LZW, undoes TIFF and PNG
 * predictors, and compresses with Flate. Each decoder writes through a BoundedOutput, which keeps
 * the output and its capacity within maxOutput and, on overflow, empties the string before
 * TooLarge is returned. Predictors are undone in place by UndoPredictor, as a separate step on
 * data that is already decoded. The PNG path unfilters row by row through UnfilterPngRow, which is
 * also exported for callers that hold rows of their own.
 */
#include "pdf/filters.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <zlib.h>

namespace pictavo {

namespace {

// inflate fills this scratch buffer on each call, and the sink checks every chunk against the
// limit before it is kept.
constexpr std::size_t kInflateChunk = 64 * 1024;

// Besides the usual whitespace, PDF counts NUL as whitespace, so the ASCII decoders skip it.
bool IsPdfWhitespace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}

// Collects decoded bytes without letting the string, or its capacity, grow past the limit.
class BoundedOutput {
public:
    // Clearing keeps the capacity but drops the old contents, so each decode starts from an empty
    // output.
    BoundedOutput(std::string& out, std::size_t limit) : out_(out), limit_(limit) { out_.clear(); }

    std::string& str() { return out_; }

    // Makes room for n more bytes; false when they would pass the limit.
    bool Reserve(std::size_t n) {
        // The size never exceeds the limit, so this subtraction cannot wrap, whereas size + n
        // could; with limit 100, size 90 and n 20, 20 > 10 refuses.
        if (n > limit_ - out_.size()) return false;
        const std::size_t need = out_.size() + n;
        if (need > out_.capacity()) Grow(need);
        return true;
    }

    bool Append(const char* p, std::size_t n) {
        if (!Reserve(n)) return false;
        out_.append(p, n);
        return true;
    }

    bool Append(std::size_t n, char c) {
        if (!Reserve(n)) return false;
        out_.append(n, c);
        return true;
    }

    // Frees the memory as well, so a TooLarge result always leaves an empty string with no
    // capacity kept.
    DecodeStatus TooLarge() {
        out_.clear();
        out_.shrink_to_fit();
        return DecodeStatus::TooLarge;
    }

private:
    // Capacity doubles until it passes half the limit, then jumps to the limit itself. With limit
    // 100, cap 40 and need 45, want is 80 and reserve is used. With cap 60 and need 70, want is
    // 100, which is below 120, so a fresh string is built instead.
    void Grow(std::size_t need) {
        const std::size_t cap = out_.capacity();
        const std::size_t want = std::max(need, cap > limit_ / 2 ? limit_ : 2 * cap);
        if (want >= 2 * cap) {
            out_.reserve(want);
            return;
        }
        // reserve() rounds a request below twice the capacity up to twice, which could pass the
        // limit; a fresh string gets exactly what it asks for.
        std::string bigger;
        bigger.reserve(want);
        bigger.append(out_);
        out_.swap(bigger);
    }

    std::string& out_;
    std::size_t limit_;
};

// A zlib header: deflate method, window at most 32K, check bits a multiple of 31.
bool HasZlibHeader(std::string_view in) {
    // For the common header 0x78 0x9C, method 8 and window code 7 pass, and 0x789C = 30876 = 31 ×
    // 996.
    if (in.size() < 2) return false;
    const unsigned cmf = Byte(in[0]);
    const unsigned flg = Byte(in[1]);
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

// Each row is handled separately, so every sample gets the sample `colors` places to its left
// added to it. A short last row is undone only as far as it goes.
void UndoTiffPredictor(std::string& data, std::size_t rowBytes, std::size_t colors, int bpc,
                       std::size_t columns) {
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    for (std::size_t start = 0; start < data.size(); start += rowBytes) {
        unsigned char* row = bytes + start;
        const std::size_t len = std::min(rowBytes, data.size() - start);
        if (bpc == 8) {
            // Byte addition wraps mod 256, as the predictor's differences do.
            for (std::size_t i = colors; i < len; ++i)
                row[i] = static_cast<unsigned char>(row[i] + row[i - colors]);
        } else if (bpc == 16) {
            // A lone high byte at the end cannot be summed without its low byte and stays as it is.
            const std::size_t samples = len / 2;
            for (std::size_t s = colors; s < samples; ++s) {
                const std::size_t left = s - colors;
                // 16-bit samples are big-endian, and only the low 16 bits of the sum are stored
                // back.
                const unsigned sum =
                    ((row[2 * s] << 8) | row[2 * s + 1]) + ((row[2 * left] << 8) | row[2 * left + 1]);
                row[2 * s] = static_cast<unsigned char>(sum >> 8);
                row[2 * s + 1] = static_cast<unsigned char>(sum);
            }
        } else {
            // Samples of 1, 2 or 4 bits never straddle a byte; the row's padding bits are left alone.
            const unsigned mask = (1u << bpc) - 1;
            // The count is capped both by columns × colors, so padding bits stay untouched, and by
            // the bits a short last row actually holds.
            const std::size_t samples = std::min(columns * colors, len * 8 / bpc);
            // Samples are packed from the high bit down; with bpc 2, sample 1 sits at shift 4 and
            // sample 3 at shift 0.
            auto shiftOf = [bpc](std::size_t s) { return 8 - bpc - static_cast<int>(s * bpc % 8); };
            for (std::size_t s = colors; s < samples; ++s) {
                const std::size_t left = s - colors;
                const unsigned a = (row[left * bpc / 8] >> shiftOf(left)) & mask;
                unsigned char& target = row[s * bpc / 8];
                const int shift = shiftOf(s);
                const unsigned sum = (((target >> shift) & mask) + a) & mask;
                // Only the target sample's bits are replaced; its neighbours in the same byte stay
                // as they are.
                target = static_cast<unsigned char>((target & ~(mask << shift)) | (sum << shift));
            }
        }
    }
}


// Every row starts with one filter-type byte. A type above 4 stops the decode, and the rows
// already done are kept as Damaged output. With rowBytes 3 and 8 bytes of input, row 0 goes from
// 1..3 to 0..2 and row 1 from 5..7 to 3..5, leaving 6 bytes.
DecodeStatus UndoPngPredictor(std::string& data, std::size_t rowBytes, std::size_t bpp) {
    // Decoded rows are packed in place: row k moves back by its k+1 tag bytes, so each source byte
    // is read before anything overwrites it, and the previous decoded row sits right before the
    // current one.
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    std::size_t read = 0;
    std::size_t write = 0;
    DecodeStatus status = DecodeStatus::Ok;
    while (read < data.size()) {
        const unsigned type = bytes[read++];
        if (type > 4) {
            status = DecodeStatus::Damaged;
            break;
        }
        const std::size_t len = std::min(rowBytes, data.size() - read);
        const unsigned char* src = bytes + read;
        unsigned char* cur = bytes + write;
        // Only the last row can be short, so any row before the current one is always a full
        // rowBytes long.
        const unsigned char* prev = write >= rowBytes ? cur - rowBytes : nullptr; // the first row's is zeros
        UnfilterPngRow(type, src, cur, prev, len, bpp);
        read += len;
        write += len;
    }
    // Drops the tag bytes, along with anything that comes after a damaged tag.
    data.resize(write);
    return status;
}

} // namespace

// compressBound gives zlib's worst-case size. The buffer is then cut to the real size and its
// extra capacity freed.
bool FlateCompress(std::string_view in, std::string& out) {
    out.clear();
    uLongf size = compressBound(in.size());
    out.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                  in.size(), Z_DEFAULT_COMPRESSION) != Z_OK) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    out.resize(size);
    out.shrink_to_fit();
    return true;
}

DecodeStatus FlateDecompress(std::string_view in, std::string& out, std::size_t maxOutput) {
    BoundedOutput sink(out, maxOutput);
    z_stream zs{};
    // Some writers store a bare deflate stream without the zlib wrapper.
    if (inflateInit2(&zs, HasZlibHeader(in) ? MAX_WBITS : -MAX_WBITS) != Z_OK) return DecodeStatus::Damaged;
    const std::unique_ptr<char[]> chunk(new char[kInflateChunk]);
    std::size_t fed = 0;
    // Starts as Damaged so that every break without Z_STREAM_END reports damage, with the partial
    // output kept.
    DecodeStatus status = DecodeStatus::Damaged;
    for (;;) {
        if (zs.avail_in == 0 && fed < in.size()) {
            // avail_in is a uInt, so input longer than UINT_MAX is fed in pieces.
            const std::size_t n = std::min<std::size_t>(in.size() - fed, UINT_MAX);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            zs.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk.get());
        zs.avail_out = static_cast<uInt>(kInflateChunk);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // Output is saved before rc is looked at, so the bytes from the call that reaches the
        // stream end are kept.
        if (!sink.Append(chunk.get(), kInflateChunk - zs.avail_out)) {
            status = sink.TooLarge();
            break;
        }
        if (rc == Z_STREAM_END) {
            status = DecodeStatus::Ok;
            break;
        }
        // Z_BUF_ERROR only means that no progress was possible on this call, so the loop goes on
        // and may feed more input.
        if (rc != Z_OK && rc != Z_BUF_ERROR) break; // corrupt data, a preset dictionary, or no memory
        // Spare output room with all input used means inflate was waiting for input that will
        // never come. A full chunk may still have output pending, so the loop runs again.
        if (zs.avail_in == 0 && fed == in.size() && zs.avail_out != 0) break; // input ended inside the stream
    }
    inflateEnd(&zs);
    return status;
}

DecodeStatus UndoPredictor(std::string& data, const FilterParams& params) {
    if (params.predictor < 2) return DecodeStatus::Ok;
    const bool png = params.predictor >= 10 && params.predictor <= 15;
    if (params.predictor != 2 && !png) return DecodeStatus::Damaged;

    const int bpc = params.bitsPerComponent;
    // An unsupported bit depth is treated as 8, and colors or columns below 1 are raised to 1.
    const int bits = (bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16) ? bpc : 8;
    const std::uint64_t colors = static_cast<std::uint64_t>(std::max(params.colors, 1));
    const std::uint64_t columns = static_cast<std::uint64_t>(std::max(params.columns, 1));
    constexpr std::uint64_t kMaxRowBits = std::uint64_t{1} << 31;
    // Checked in two steps so that neither product can wrap.
    const std::uint64_t pixelBits = colors * bits;
    // colors is at most INT_MAX and bits at most 16, so pixelBits fits easily. Once it is capped
    // at 2^31, pixelBits × columns stays below 2^62. With colors 3, bpc 8 and columns 100, rows
    // are 300 bytes; with 1 color, bpc 1 and 10 columns, they are 2 bytes.
    if (pixelBits > kMaxRowBits || pixelBits * columns > kMaxRowBits) return DecodeStatus::Damaged;
    const std::size_t rowBytes = static_cast<std::size_t>((pixelBits * columns + 7) / 8);

    // Bytes per pixel are rounded up, so this is at least 1, as UnfilterPngRow requires.
    if (png) return UndoPngPredictor(data, rowBytes, static_cast<std::size_t>((pixelBits + 7) / 8));
    UndoTiffPredictor(data, rowBytes, static_cast<std::size_t>(colors), bits,
                      static_cast<std::size_t>(columns));
    return DecodeStatus::Ok;
}

// A length byte n of 0–127 copies the next n + 1 bytes, and 129–255 repeats the next byte 257 − n
// times (129 gives 128 copies, 255 gives 2). The value 128 ends the data.
DecodeStatus RunLengthDecode(std::string_view in, std::string& out, std::size_t maxOutput) {
    BoundedOutput sink(out, maxOutput);
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned n = Byte(in[i++]);
        if (n == 128) return DecodeStatus::Ok;
        if (n < 128) {
            // A truncated literal run keeps the bytes that are present and then reports Damaged.
            const std::size_t available = std::min<std::size_t>(n + 1, in.size() - i);
            if (!sink.Append(in.data() + i, available)) return sink.TooLarge();
            i += available;
            if (available < n + 1) return DecodeStatus::Damaged;
        } else {
            if (i == in.size()) return DecodeStatus::Damaged;
            if (!sink.Append(257 - n, in[i++])) return sink.TooLarge();
        }
    }
    // Input that runs out without the 128 end code still counts as Ok.
    return DecodeStatus::Ok;
}

DecodeStatus ASCII85Decode(std::string_view in, std::string& out, std::size_t maxOutput) {
    BoundedOutput sink(out, maxOutput);
    std::size_t i = 0;
    while (i < in.size() && IsPdfWhitespace(in[i])) ++i;
    // The optional "<~" opener is skipped, but only after leading whitespace.
    if (in.substr(i).starts_with("<~")) i += 2;

    std::uint64_t group = 0;
    int count = 0;
    // Writes the group high byte first; `bytes` picks how many of the four are kept.
    auto flush = [&](int bytes) {
        const char decoded[4] = {static_cast<char>(group >> 24), static_cast<char>(group >> 16),
                                 static_cast<char>(group >> 8), static_cast<char>(group)};
        return sink.Append(decoded, static_cast<std::size_t>(bytes));
    };
    for (; i < in.size(); ++i) {
        const char c = in[i];
        if (IsPdfWhitespace(c)) continue;
        if (c == '~') break; // "~>", or a '~' whose '>' got lost
        // 'z' stands for four zero bytes only between groups. Anywhere else it fails the range
        // check below, since 'z' > 'u'.
        if (c == 'z' && count == 0) {
            if (!sink.Append(4, '\0')) return sink.TooLarge();
            continue;
        }
        if (c < '!' || c > 'u') return DecodeStatus::Damaged;
        // Five base-85 digits reach at most 85^5 − 1, which fits 64 bits but can exceed 32, hence
        // the check after the fifth digit.
        group = group * 85 + static_cast<unsigned>(c - '!');
        if (++count == 5) {
            if (group > 0xFFFFFFFFu) return DecodeStatus::Damaged;
            if (!flush(4)) return sink.TooLarge();
            group = 0;
            count = 0;
        }
    }
    // A lone trailing digit cannot encode even one byte.
    if (count == 1) return DecodeStatus::Damaged;
    if (count > 1) {
        // The encoder dropped 5 - count digits; padding with the highest digit restores the bytes it kept.
        for (int k = count; k < 5; ++k) group = group * 85 + 84;
        if (group > 0xFFFFFFFFu) return DecodeStatus::Damaged;
        if (!flush(count - 1)) return sink.TooLarge();
    }
    return DecodeStatus::Ok;
}

DecodeStatus ASCIIHexDecode(std::string_view in, std::string& out, std::size_t maxOutput) {
    BoundedOutput sink(out, maxOutput);
    int high = -1;
    for (const char c : in) {
        if (IsPdfWhitespace(c)) continue;
        // '>' ends the data, and anything after it is ignored.
        if (c == '>') break;
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return DecodeStatus::Damaged;
        if (high < 0) {
            high = digit;
        } else {
            if (!sink.Append(1, static_cast<char>(high << 4 | digit))) return sink.TooLarge();
            high = -1;
        }
    }
    // An odd final digit is taken as if it were followed by 0, so a trailing "7" gives 0x70.
    if (high >= 0 && !sink.Append(1, static_cast<char>(high << 4))) return sink.TooLarge();
    return DecodeStatus::Ok;
}

DecodeStatus LZWDecode(std::string_view in, std::string& out, int earlyChange, std::size_t maxOutput) {
    constexpr unsigned kClear = 256;
    constexpr unsigned kEnd = 257;
    constexpr unsigned kFirstFree = 258;
    constexpr unsigned kTableSize = 4096;
    // Each entry is its prefix entry plus one byte; strings are written back to front by following
    // the prefixes, so no entry holds a copy of its string.
    struct Entry {
        std::uint16_t prefix;
        std::uint16_t length;
        unsigned char last;
        unsigned char first;
    };
    // Codes 0–255 are single bytes; 256 and 257 are the clear and end codes, and 4096 entries
    // cover 12-bit codes.
    std::vector<Entry> table(kTableSize);
    for (unsigned b = 0; b < 256; ++b) {
        table[b] = Entry{0, 1, static_cast<unsigned char>(b), static_cast<unsigned char>(b)};
    }

    BoundedOutput sink(out, maxOutput);
    const unsigned early = earlyChange != 0 ? 1 : 0;
    unsigned next = kFirstFree;
    int width = 9;
    int prev = -1;
    // Bytes are added only while fewer than `width` bits are held, so at most 19 bits are ever
    // buffered.
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t pos = 0;
    for (;;) {
        while (bitCount < width && pos < in.size()) {
            bits = (bits << 8) | Byte(in[pos++]);
            bitCount += 8;
        }
        if (bitCount < width) return DecodeStatus::Ok; // no end code; the leftover bits are padding
        bitCount -= width;
        const unsigned code = (bits >> bitCount) & ((1u << width) - 1);
        bits &= (1u << bitCount) - 1;

        if (code == kClear) {
            next = kFirstFree;
            width = 9;
            prev = -1;
            continue;
        }
        if (code == kEnd) return DecodeStatus::Ok;
        // A code can name at most the entry about to be made, and that is possible only when there
        // is a previous code to build it from.
        if (code > next || (code == next && prev < 0)) return DecodeStatus::Damaged;

        // A full table stays as it is until the next clear code.
        if (prev >= 0 && next < kTableSize) {
            const Entry& p = table[prev];
            // code == next is the entry being defined: its string is prev's plus prev's first byte.
            const unsigned char last = code == next ? p.first : table[code].first;
            table[next] = Entry{static_cast<std::uint16_t>(prev), static_cast<std::uint16_t>(p.length + 1),
                                last, p.first};
            ++next;
        }

        // Each entry is one byte longer than its prefix, so a length never exceeds the table size.
        const std::size_t length = table[code].length;
        if (!sink.Reserve(length)) return sink.TooLarge();
        std::string& s = sink.str();
        s.resize(s.size() + length);
        char* p = s.data() + s.size();
        // The string is written from its end backwards by walking the prefix chain; this is why
        // the output is resized first.
        for (unsigned c = code, k = 0; k < length; ++k, c = table[c].prefix)
            *--p = static_cast<char>(table[c].last);

        prev = static_cast<int>(code);
        const unsigned reach = next + early;
        // With early change set, the width grows one code sooner: when next is 511, reach is 512
        // and codes become 10 bits, while without it they stay at 9 until next is 512.
        width = reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
    }
}

namespace {
// Picks whichever of left, above and upper-left is nearest to a + b − c. Ties favour a, then b.
unsigned Paeth(unsigned a, unsigned b, unsigned c) {
    const int p = static_cast<int>(a + b) - static_cast<int>(c);
    const int pa = std::abs(p - static_cast<int>(a));
    const int pb = std::abs(p - static_cast<int>(b));
    const int pc = std::abs(p - static_cast<int>(c));
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}
} // namespace

// `a` is read from `out`, which has already been decoded, so `src` may alias `out`. Neighbours
// outside the row count as 0, and type 0 or an unknown type adds nothing.
void UnfilterPngRow(unsigned type, const unsigned char* src, unsigned char* out, const unsigned char* prev,
                    std::size_t len, std::size_t bpp) {
    for (std::size_t i = 0; i < len; ++i) {
        const unsigned a = i >= bpp ? out[i - bpp] : 0;
        const unsigned b = prev ? prev[i] : 0;
        const unsigned c = prev && i >= bpp ? prev[i - bpp] : 0;
        unsigned predicted = 0;
        switch (type) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        // a + b is at most 510, and the average rounds down.
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: break;
        }
        // The sum wraps mod 256, which reverses the encoder's wrapping subtraction.
        out[i] = static_cast<unsigned char>(src[i] + predicted);
    }
}

} // namespace pictavo
