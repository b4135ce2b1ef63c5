#include "pdf/singleimage/g4_encoder.h"

#include "pdf/ccitt_codes.h"

#include <algorithm>
#include <vector>

namespace pictavo {

namespace {

using namespace ccitt;

constexpr int kLongestMakeUp = 2560;

class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}

    void Put(Code code) {
        // Bits above the pending ones fall off the top of the word; only the low `pending_` matter.
        buffer_ = (buffer_ << code.length) | code.bits;
        pending_ += code.length;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(static_cast<char>((buffer_ >> pending_) & 0xFF));
        }
    }

    void PadToByte() {
        if (pending_ > 0) out_.push_back(static_cast<char>((buffer_ << (8 - pending_)) & 0xFF));
        pending_ = 0;
    }

private:
    std::string& out_;
    std::uint64_t buffer_ = 0;
    int pending_ = 0;
};

void PutRun(BitWriter& writer, int run, bool black) {
    while (run >= kLongestMakeUp) {
        writer.Put(kExtendedMakeUp[12]);
        run -= kLongestMakeUp;
    }
    if (run >= 64) {
        const int index = run / 64 - 1;
        if (index < 27)
            writer.Put(black ? kBlackMakeUp[index] : kWhiteMakeUp[index]);
        else
            writer.Put(kExtendedMakeUp[index - 27]);
        run %= 64;
    }
    writer.Put(black ? kBlackTerminating[run] : kWhiteTerminating[run]);
}

// The first position from `x` on whose sample is not `colour`, or `width`; 64 samples at a time.
int NextChange(const std::uint8_t* row, std::size_t rowBytes, int x, int width, int colour) {
    while (x < width) {
        const std::size_t at = static_cast<std::size_t>(x) >> 3;
        const std::size_t n = std::min<std::size_t>(8, rowBytes - at);
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t(row[at + i]) << (56 - 8 * i);
        if (colour) word = ~word;
        word <<= (x & 7);
        const int valid = static_cast<int>(n * 8) - (x & 7);
        if (word != 0) {
            const int zeros = __builtin_clzll(word);
            if (zeros < valid) return std::min(x + zeros, width);
        }
        x += valid;
    }
    return width;
}

// Positions where a row changes colour (the sample before the row counted as 0), followed by three copies
// of the width so that every look-ahead of the coder stays inside the list.
void FindChanges(const std::uint8_t* row, int width, std::vector<int>& changes) {
    changes.clear();
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    int colour = 0;
    for (int x = NextChange(row, rowBytes, 0, width, colour); x < width;
         x = NextChange(row, rowBytes, x, width, colour)) {
        changes.push_back(x);
        colour ^= 1;
    }
    changes.insert(changes.end(), 3, width);
}

void EncodeRow(BitWriter& writer, const std::vector<int>& reference, const std::vector<int>& coding,
               int width) {
    int a0 = -1; // the imaginary white element before the row
    int colour = 0;
    std::size_t ia = 0, ib = 0;
    while (a0 < width) {
        while (coding[ia] <= a0) ++ia;
        while (reference[ib] <= a0) ++ib;
        // An even index is a change to colour 1, an odd one to colour 0; b1 must lead to the other colour.
        std::size_t jb = ib;
        if (static_cast<int>(jb & 1) != colour) ++jb;
        const int a1 = coding[ia];
        const int b1 = reference[jb];
        const int b2 = reference[jb + 1];
        if (b2 < a1) {
            writer.Put(kPass);
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            writer.Put(kVertical[a1 - b1 + 3]);
            a0 = a1;
            colour ^= 1;
        } else {
            const int a2 = coding[ia + 1];
            writer.Put(kHorizontal);
            PutRun(writer, a1 - std::max(a0, 0), colour != 0);
            PutRun(writer, a2 - a1, colour == 0);
            a0 = a2;
        }
    }
}

} // namespace

std::string EncodeG4(const std::uint8_t* rows, int width, int height, std::size_t rowBytes) {
    if (!rows || width <= 0 || height <= 0) return {};
    if (static_cast<std::int64_t>(width) * height > kMaxG4Pixels) return {};
    if (rowBytes < (static_cast<std::size_t>(width) + 7) / 8) return {};

    std::string out;
    BitWriter writer(out);
    std::vector<int> reference, coding;
    reference.reserve(static_cast<std::size_t>(width) + 4);
    coding.reserve(static_cast<std::size_t>(width) + 4);
    reference.assign(3, width);
    for (int y = 0; y < height; ++y) {
        FindChanges(rows + static_cast<std::size_t>(y) * rowBytes, width, coding);
        EncodeRow(writer, reference, coding, width);
        reference.swap(coding);
    }
    writer.Put(kEndOfLine);
    writer.Put(kEndOfLine);
    writer.PadToByte();
    return out;
}

} // namespace pictavo
