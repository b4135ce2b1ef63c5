#include "pdf/singleimage/g4_encoder.h"

#include <algorithm>
#include <vector>

namespace pictavo {

namespace {

struct Code {
    std::uint32_t bits = 0;
    int length = 0;
};

// The tables are kept as the bit strings they are published as, which keeps them easy to check.
constexpr Code C(const char* text) {
    Code code;
    for (; *text; ++text) {
        code.bits = (code.bits << 1) | (*text == '1' ? 1u : 0u);
        ++code.length;
    }
    return code;
}

constexpr Code kWhiteTerminating[64] = {
    C("00110101"), C("000111"),   C("0111"),     C("1000"),     C("1011"),     C("1100"),     C("1110"),
    C("1111"),     C("10011"),    C("10100"),    C("00111"),    C("01000"),    C("001000"),   C("000011"),
    C("110100"),   C("110101"),   C("101010"),   C("101011"),   C("0100111"),  C("0001100"),  C("0001000"),
    C("0010111"),  C("0000011"),  C("0000100"),  C("0101000"),  C("0101011"),  C("0010011"),  C("0100100"),
    C("0011000"),  C("00000010"), C("00000011"), C("00011010"), C("00011011"), C("00010010"), C("00010011"),
    C("00010100"), C("00010101"), C("00010110"), C("00010111"), C("00101000"), C("00101001"), C("00101010"),
    C("00101011"), C("00101100"), C("00101101"), C("00000100"), C("00000101"), C("00001010"), C("00001011"),
    C("01010010"), C("01010011"), C("01010100"), C("01010101"), C("00100100"), C("00100101"), C("01011000"),
    C("01011001"), C("01011010"), C("01011011"), C("01001010"), C("01001011"), C("00110010"), C("00110011"),
    C("00110100"),
};

constexpr Code kBlackTerminating[64] = {
    C("0000110111"),   C("010"),          C("11"),           C("10"),           C("011"),
    C("0011"),         C("0010"),         C("00011"),        C("000101"),       C("000100"),
    C("0000100"),      C("0000101"),      C("0000111"),      C("00000100"),     C("00000111"),
    C("000011000"),    C("0000010111"),   C("0000011000"),   C("0000001000"),   C("00001100111"),
    C("00001101000"),  C("00001101100"),  C("00000110111"),  C("00000101000"),  C("00000010111"),
    C("00000011000"),  C("000011001010"), C("000011001011"), C("000011001100"), C("000011001101"),
    C("000001101000"), C("000001101001"), C("000001101010"), C("000001101011"), C("000011010010"),
    C("000011010011"), C("000011010100"), C("000011010101"), C("000011010110"), C("000011010111"),
    C("000001101100"), C("000001101101"), C("000011011010"), C("000011011011"), C("000001010100"),
    C("000001010101"), C("000001010110"), C("000001010111"), C("000001100100"), C("000001100101"),
    C("000001010010"), C("000001010011"), C("000000100100"), C("000000110111"), C("000000111000"),
    C("000000100111"), C("000000101000"), C("000001011000"), C("000001011001"), C("000000101011"),
    C("000000101100"), C("000001011010"), C("000001100110"), C("000001100111"),
};

// Make-up codes for 64, 128, ... 1728.
constexpr Code kWhiteMakeUp[27] = {
    C("11011"),     C("10010"),     C("010111"),    C("0110111"),   C("00110110"),  C("00110111"),
    C("01100100"),  C("01100101"),  C("01101000"),  C("01100111"),  C("011001100"), C("011001101"),
    C("011010010"), C("011010011"), C("011010100"), C("011010101"), C("011010110"), C("011010111"),
    C("011011000"), C("011011001"), C("011011010"), C("011011011"), C("010011000"), C("010011001"),
    C("010011010"), C("011000"),    C("010011011"),
};

constexpr Code kBlackMakeUp[27] = {
    C("0000001111"),    C("000011001000"),  C("000011001001"),  C("000001011011"),  C("000000110011"),
    C("000000110100"),  C("000000110101"),  C("0000001101100"), C("0000001101101"), C("0000001001010"),
    C("0000001001011"), C("0000001001100"), C("0000001001101"), C("0000001110010"), C("0000001110011"),
    C("0000001110100"), C("0000001110101"), C("0000001110110"), C("0000001110111"), C("0000001010010"),
    C("0000001010011"), C("0000001010100"), C("0000001010101"), C("0000001011010"), C("0000001011011"),
    C("0000001100100"), C("0000001100101"),
};

// Make-up codes for 1792, 1856, ... 2560, the same for both colours.
constexpr Code kExtendedMakeUp[13] = {
    C("00000001000"),  C("00000001100"),  C("00000001101"),  C("000000010010"), C("000000010011"),
    C("000000010100"), C("000000010101"), C("000000010110"), C("000000010111"), C("000000011100"),
    C("000000011101"), C("000000011110"), C("000000011111"),
};

constexpr Code kPass = C("0001");
constexpr Code kHorizontal = C("001");
// Indexed by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr Code kVertical[7] = {C("0000010"), C("000010"), C("010"),    C("1"),
                               C("011"),     C("000011"), C("0000011")};
constexpr Code kEndOfLine = C("000000000001");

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
