#include "pdf/singleimage/jbig2_encoder.h"

#include <algorithm>
#include <array>
#include <vector>

namespace pictavo {

namespace {

struct QeState {
    std::uint16_t qe;
    std::uint8_t nmps, nlps, sw;
};

// The probability estimation table of the arithmetic coder.
constexpr QeState kStates[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// The MQ encoder. The output starts with a placeholder for the byte before the first, which no carry
// reaches (the code value stays below one); it is dropped at the end.
class MqEncoder {
public:
    explicit MqEncoder(std::size_t contexts) : index_(contexts, 0), mps_(contexts, 0) { out_.push_back(0); }

    void Encode(std::uint32_t cx, int bit) {
        const QeState& s = kStates[index_[cx]];
        const std::uint32_t qe = s.qe;
        a_ -= qe;
        if (bit == mps_[cx]) {
            if (a_ & 0x8000) {
                c_ += qe;
                return;
            }
            if (a_ < qe) a_ = qe;
            else c_ += qe;
            index_[cx] = s.nmps;
        } else {
            if (a_ < qe) c_ += qe;
            else a_ = qe;
            if (s.sw) mps_[cx] = static_cast<std::uint8_t>(1 - mps_[cx]);
            index_[cx] = s.nlps;
        }
        do {
            a_ <<= 1;
            c_ <<= 1;
            if (--ct_ == 0) ByteOut();
        } while ((a_ & 0x8000) == 0);
    }

    // Ends the code with as many bits as decide the value, then the end marker.
    std::string Finish() {
        const std::uint32_t top = c_ + a_;
        c_ |= 0xFFFF;
        if (c_ >= top) c_ -= 0x8000;
        c_ <<= ct_;
        ByteOut();
        c_ <<= ct_;
        ByteOut();
        if (out_.back() != 0xFF) out_.push_back(0xFF);
        out_.push_back(0xAC);
        return std::string(out_.begin() + 1, out_.end());
    }

private:
    void ByteOut() {
        std::uint8_t& b = out_.back();
        if (b == 0xFF) {
            StuffedByte();
        } else if (c_ < 0x8000000) {
            out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
            c_ &= 0x7FFFF;
            ct_ = 8;
        } else {
            ++b;
            if (b == 0xFF) {
                c_ &= 0x7FFFFFF;
                StuffedByte();
            } else {
                out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
                c_ &= 0x7FFFF;
                ct_ = 8;
            }
        }
    }
    // After 0xFF only seven bits follow, so that no marker can appear inside the code.
    void StuffedByte() {
        out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
    }

    std::vector<std::uint8_t> index_, mps_;
    std::vector<std::uint8_t> out_;
    std::uint32_t a_ = 0x8000, c_ = 0;
    int ct_ = 12;
};

void Put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A segment header: no referred-to segments, page 1, a one-byte page association.
void SegmentHeader(std::string& out, std::uint32_t number, std::uint8_t type, std::uint32_t length) {
    Put32(out, number);
    out.push_back(static_cast<char>(type));
    out.push_back(0);
    out.push_back(1);
    Put32(out, length);
}

constexpr std::uint8_t kPageInformation = 48;
constexpr std::uint8_t kImmediateGenericRegion = 38;
// Context of the row-repeat flag for template 0.
constexpr std::uint32_t kTypicalContext = 0x9B25;
// Left padding of the unpacked rows: the context reaches four samples to the left and three to the right.
constexpr int kPad = 4;

} // namespace

std::string EncodeJbig2(const std::uint8_t* rows, int width, int height, std::size_t rowBytes,
                        bool typicalPrediction) {
    if (!rows || width <= 0 || height <= 0) return {};
    if (static_cast<std::int64_t>(width) * height > kMaxJbig2Pixels) return {};
    if (rowBytes < (static_cast<std::size_t>(width) + 7) / 8) return {};

    const auto w = static_cast<std::size_t>(width);
    // Three rows unpacked to one byte a sample, zero beyond the edges as the decoder assumes.
    std::array<std::vector<std::uint8_t>, 3> line;
    for (auto& l : line) l.assign(w + 2 * kPad, 0);
    auto unpack = [&](int y, std::vector<std::uint8_t>& into) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t x = 0; x < w; ++x) into[x + kPad] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    };

    MqEncoder coder(std::size_t{1} << 16);
    bool repeating = false;
    for (int y = 0; y < height; ++y) {
        // line[0] two rows up, line[1] the row above, line[2] this row.
        std::rotate(line.begin(), line.begin() + 1, line.end());
        unpack(y, line[2]);
        if (typicalPrediction) {
            const bool same = line[2] == line[1];
            coder.Encode(kTypicalContext, same != repeating);
            repeating = same;
            if (same) continue;
        }
        const std::uint8_t* up2 = line[0].data() + kPad;
        const std::uint8_t* up1 = line[1].data() + kPad;
        const std::uint8_t* cur = line[2].data() + kPad;
        for (int x = 0; x < width; ++x) {
            // Template 0 with the adaptive pixels at (3,-1), (-3,-1), (2,-2), (-2,-2).
            const std::uint32_t cx = std::uint32_t{cur[x - 1]} | std::uint32_t{cur[x - 2]} << 1 |
                                     std::uint32_t{cur[x - 3]} << 2 | std::uint32_t{cur[x - 4]} << 3 |
                                     std::uint32_t{up1[x + 3]} << 4 | std::uint32_t{up1[x + 2]} << 5 |
                                     std::uint32_t{up1[x + 1]} << 6 | std::uint32_t{up1[x]} << 7 |
                                     std::uint32_t{up1[x - 1]} << 8 | std::uint32_t{up1[x - 2]} << 9 |
                                     std::uint32_t{up1[x - 3]} << 10 | std::uint32_t{up2[x + 2]} << 11 |
                                     std::uint32_t{up2[x + 1]} << 12 | std::uint32_t{up2[x]} << 13 |
                                     std::uint32_t{up2[x - 1]} << 14 | std::uint32_t{up2[x - 2]} << 15;
            coder.Encode(cx, cur[x]);
        }
    }
    const std::string code = coder.Finish();

    std::string out;
    SegmentHeader(out, 0, kPageInformation, 19);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put32(out, 0); // resolution unknown
    Put32(out, 0);
    out.push_back(1); // eventually lossless, default pixel 0, combination OR
    out.push_back(0); // not striped
    out.push_back(0);

    SegmentHeader(out, 1, kImmediateGenericRegion, static_cast<std::uint32_t>(17 + 1 + 8 + code.size()));
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put32(out, 0);
    Put32(out, 0);
    out.push_back(0); // combination OR
    out.push_back(typicalPrediction ? 0x08 : 0x00); // arithmetic, template 0
    for (int v : {3, -1, -3, -1, 2, -2, -2, -2}) out.push_back(static_cast<char>(static_cast<std::int8_t>(v)));
    out += code;

    return out;
}

} // namespace pictavo
