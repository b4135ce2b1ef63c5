#include "pdf/fax_check.h"

#include "pdf/ccitt_codes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pictavo {

namespace {

using namespace ccitt;

// What the first seven bits of a two-dimensional code say.
enum class Mode : std::uint8_t { Invalid, Vertical, Pass, Horizontal };

struct ModeEntry {
    Mode mode = Mode::Invalid; // extensions and the zeros of an end-of-line mark are not a row's codes
    std::int8_t delta = 0;     // a1 - b1 of a vertical code
    std::uint8_t length = 0;
};

// A run-length code: run 0 and length 0 where no code starts with the bits looked at.
struct RunEntry {
    std::uint16_t run = 0;
    std::uint8_t length = 0;
    bool terminating = false;
};

constexpr int kModeBits = 7;
constexpr int kWhiteBits = 12; // the longest white (and extended make-up) code
constexpr int kBlackBits = 13; // the longest black make-up code

struct Tables {
    ModeEntry modes[1 << kModeBits];
    RunEntry white[1 << kWhiteBits];
    RunEntry black[1 << kBlackBits];

    Tables() {
        const auto mode = [&](Code code, Mode m, int delta) {
            const int spare = kModeBits - code.length;
            for (std::uint32_t tail = 0; tail < (1u << spare); ++tail)
                modes[code.bits << spare | tail] = {m, static_cast<std::int8_t>(delta),
                                                     static_cast<std::uint8_t>(code.length)};
        };
        mode(kPass, Mode::Pass, 0);
        mode(kHorizontal, Mode::Horizontal, 0);
        for (int d = -3; d <= 3; ++d) mode(kVertical[d + 3], Mode::Vertical, d);
        const auto run = [](RunEntry* table, int bits, Code code, int length, bool terminating) {
            const int spare = bits - code.length;
            for (std::uint32_t tail = 0; tail < (1u << spare); ++tail)
                table[code.bits << spare | tail] = {static_cast<std::uint16_t>(length),
                                                    static_cast<std::uint8_t>(code.length), terminating};
        };
        for (int i = 0; i < 64; ++i) {
            run(white, kWhiteBits, kWhiteTerminating[i], i, true);
            run(black, kBlackBits, kBlackTerminating[i], i, true);
        }
        for (int i = 0; i < 27; ++i) {
            run(white, kWhiteBits, kWhiteMakeUp[i], 64 * (i + 1), false);
            run(black, kBlackBits, kBlackMakeUp[i], 64 * (i + 1), false);
        }
        for (int i = 0; i < 13; ++i) {
            run(white, kWhiteBits, kExtendedMakeUp[i], 1792 + 64 * i, false);
            run(black, kBlackBits, kExtendedMakeUp[i], 1792 + 64 * i, false);
        }
    }
};

const Tables& CodeTables() {
    static const Tables tables;
    return tables;
}

// Bits from the most significant of each byte on; zeros past the end, which `Overrun` then tells.
class BitReader {
public:
    explicit BitReader(std::string_view data)
        : at_(reinterpret_cast<const std::uint8_t*>(data.data())), end_(at_ + data.size()),
          total_(static_cast<std::uint64_t>(data.size()) * 8) {}

    // At least 32 bits in the buffer.
    void Refill() {
        if (count_ >= 32) return;
        if (end_ - at_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at_, 8);
            word = __builtin_bswap64(word);
            // Bits below the counted ones are the data that follows; loading them again leaves them as
            // they are.
            const int bytes = (64 - count_) >> 3;
            buffer_ |= word >> count_;
            at_ += bytes;
            count_ += bytes * 8;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = at_ < end_ ? *at_++ : 0;
            buffer_ |= byte << (56 - count_);
            count_ += 8;
        }
    }
    std::uint32_t Peek(int bits) const { return static_cast<std::uint32_t>(buffer_ >> (64 - bits)); }
    void Skip(int bits) {
        buffer_ <<= bits;
        count_ -= bits;
        used_ += static_cast<std::uint64_t>(bits);
    }
    bool Overrun() const { return used_ > total_; }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
    std::uint64_t used_ = 0;
    const std::uint64_t total_;
};

class FaxWalk {
public:
    FaxWalk(std::string_view data, int width) : bits_(data), width_(width), tables_(CodeTables()) {
        const std::size_t expected = static_cast<std::size_t>(std::min(width, 4096)) + 3;
        reference_.reserve(expected);
        coding_.reserve(expected);
        WhiteReference();
    }

    // A white line above the first row.
    void WhiteReference() { reference_.assign(3, width_); }

    // An end-of-line mark, if one comes: eleven zeros or more, then a one. False when the data ends in it.
    bool SkipEndOfLine() {
        bits_.Refill();
        if (bits_.Peek(11) != 0) return true;
        for (;;) {
            bits_.Refill();
            if (bits_.Overrun()) return false;
            const std::uint32_t next = bits_.Peek(32);
            if (next == 0) {
                bits_.Skip(32);
                continue;
            }
            bits_.Skip(__builtin_clz(next) + 1);
            return !bits_.Overrun();
        }
    }

    // Group 3's tag bit: true for a two-dimensional row.
    bool TwoDimensionalTag() {
        bits_.Refill();
        const bool twoD = bits_.Peek(1) == 0;
        bits_.Skip(1);
        return twoD;
    }

    // One row of run lengths; `track`: its changes are kept as the next row's reference.
    bool OneDimensionalRow(bool track) {
        coding_.clear();
        int a = 0;
        bool black = false;
        for (;;) {
            const int run = Run(black);
            if (run < 0 || run > width_ - a) return false;
            a += run;
            if (a == width_) break;
            if (track) Change(a);
            black = !black;
        }
        return EndRow();
    }

    // One row coded against the reference row.
    bool TwoDimensionalRow() {
        coding_.clear();
        const std::int32_t* reference = reference_.data();
        int a0 = -1;
        int colour = 0;
        std::size_t ib = 0;
        while (a0 < width_) {
            // b1: the first change of the reference row right of a0 to the other colour; b2 the one after.
            while (reference[ib] <= a0) ++ib;
            const std::size_t jb = ib + (static_cast<int>(ib & 1) != colour ? 1 : 0);
            const int b1 = reference[jb], b2 = reference[jb + 1];
            bits_.Refill();
            const ModeEntry& m = tables_.modes[bits_.Peek(kModeBits)];
            bits_.Skip(m.length);
            switch (m.mode) {
            case Mode::Vertical: {
                const int a1 = b1 + m.delta;
                if (a1 < std::max(a0, 0) || a1 > width_) return false;
                if (a1 < width_) Change(a1);
                a0 = a1;
                colour ^= 1;
                break;
            }
            case Mode::Pass: a0 = b2; break;
            case Mode::Horizontal: {
                const int start = std::max(a0, 0);
                const int first = Run(colour != 0);
                if (first < 0 || first > width_ - start) return false;
                const int second = Run(colour == 0);
                if (second < 0 || second > width_ - start - first) return false;
                const int a1 = start + first, a2 = a1 + second;
                if (a1 < width_) Change(a1);
                if (a2 < width_) Change(a2);
                a0 = a2;
                break;
            }
            case Mode::Invalid: return false;
            }
        }
        return EndRow();
    }

private:
    // One run: make-up codes, then a terminating code; -1 for a code that is none or a run past the row.
    int Run(bool black) {
        const RunEntry* table = black ? tables_.black : tables_.white;
        const int bits = black ? kBlackBits : kWhiteBits;
        int total = 0;
        for (;;) {
            bits_.Refill();
            const RunEntry& e = table[bits_.Peek(bits)];
            if (e.length == 0) return -1;
            bits_.Skip(e.length);
            total += e.run;
            if (e.terminating) return total;
            if (total > width_) return -1;
        }
    }

    // A run of no length leaves two changes at one place, both kept: b1 is then found as libtiff finds it.
    void Change(int at) { coding_.push_back(at); }

    bool EndRow() {
        coding_.insert(coding_.end(), 3, width_);
        reference_.swap(coding_);
        return !bits_.Overrun();
    }

    BitReader bits_;
    const int width_;
    const Tables& tables_;
    std::vector<std::int32_t> reference_, coding_;
};

std::string Reversed(std::string_view data) {
    std::string out(data);
    for (char& c : out) {
        auto b = static_cast<std::uint8_t>(c);
        b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
        b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
        c = static_cast<char>(b);
    }
    return out;
}

} // namespace

bool FaxDataComplete(std::string_view data, int width, int rows, int k, bool lsbFirst) {
    if (width <= 0 || rows <= 0 || data.empty()) return false;
    std::string reversed;
    if (lsbFirst) {
        reversed = Reversed(data);
        data = reversed;
    }
    FaxWalk walk(data, width);
    for (int row = 0; row < rows; ++row) {
        if (k < 0) {
            if (!walk.TwoDimensionalRow()) return false;
            continue;
        }
        if (!walk.SkipEndOfLine()) return false;
        const bool sound = k > 0 && walk.TwoDimensionalTag() ? walk.TwoDimensionalRow()
                                                             : walk.OneDimensionalRow(k > 0);
        if (!sound) return false;
    }
    return true;
}

} // namespace pictavo
