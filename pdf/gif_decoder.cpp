#include "pdf/gif_decoder.h"

#include "pdf/byte_cursor.h"
#include "pdf/limits.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pictavo {

namespace {

using Rgb = std::array<std::uint8_t, 3>;
using ColorTable = std::vector<Rgb>;

constexpr std::uint8_t kExtensionIntroducer = 0x21; // '!'
constexpr std::uint8_t kImageSeparator = 0x2C;      // ','
constexpr std::uint8_t kTrailer = 0x3B;             // ';'
constexpr std::uint8_t kPlainTextLabel = 0x01;
constexpr std::uint8_t kGraphicControlLabel = 0xF9;

// The three low bits of a packed byte give the table size as a power of two.
bool ReadColorTable(ByteCursor& in, std::uint8_t packed, ColorTable& table) {
    const std::size_t entries = std::size_t{2} << (packed & 7);
    std::string_view bytes;
    if (!in.Take(entries * 3, bytes)) return false;
    table.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        for (std::size_t c = 0; c < 3; ++c) table[i][c] = static_cast<std::uint8_t>(bytes[i * 3 + c]);
    }
    return true;
}

// Sub-blocks up to the empty one that ends them; appended to `out` unless it is null.
bool ReadSubBlocks(ByteCursor& in, std::string* out) {
    for (;;) {
        std::uint8_t size = 0;
        if (!in.U8(size)) return false;
        if (size == 0) return true;
        std::string_view chunk;
        if (!in.Take(size, chunk)) return false;
        if (out) out->append(chunk);
    }
}

struct GraphicControl {
    std::uint8_t disposal = 0;
    bool userInput = false;
    bool transparent = false;
    std::uint8_t transparentIndex = 0;
    std::uint16_t delay = 0;
};

bool ReadGraphicControl(ByteCursor& in, GraphicControl& control) {
    std::uint8_t size = 0, packed = 0;
    if (!in.U8(size) || size != 4) return false;
    if (!in.U8(packed) || !in.U16Le(control.delay) || !in.U8(control.transparentIndex)) return false;
    control.disposal = static_cast<std::uint8_t>((packed >> 2) & 7);
    control.userInput = (packed & 0x02) != 0;
    control.transparent = (packed & 0x01) != 0;
    return ReadSubBlocks(in, nullptr); // normally only the terminator
}

bool ReadImageBlock(ByteCursor& in, const GraphicControl& control, TPDFGIFImageBlock& block) {
    std::uint8_t packed = 0;
    if (!in.U16Le(block.left) || !in.U16Le(block.top) || !in.U16Le(block.width) || !in.U16Le(block.height) ||
        !in.U8(packed)) {
        return false;
    }
    block.localColorTable = (packed & 0x80) != 0;
    block.interlaced = (packed & 0x40) != 0;
    if (block.localColorTable && !ReadColorTable(in, packed, block.localTable)) return false;
    if (!in.U8(block.lzwMinimumCodeSize)) return false;
    block.disposal = control.disposal;
    block.userInput = control.userInput;
    block.transparent = control.transparent;
    block.transparentIndex = control.transparentIndex;
    block.delay = control.delay;
    return ReadSubBlocks(in, &block.data);
}

// Puts decoded colour indices on the screen in the frame's row order; whatever falls outside the
// screen is dropped, and so is anything past the frame's last pixel.
class FramePainter {
public:
    // `transparent`: the index left unpainted, or -1 for none.
    FramePainter(TPDFRaster& screen, const TPDFGIFImageBlock& block, const ColorTable& table, int transparent = -1)
        : screen_(screen), left_(block.left), top_(block.top), width_(block.width), height_(block.height),
          transparent_(transparent) {
        visibleWidth_ = left_ < screen.width ? std::min(width_, screen.width - left_) : 0;
        for (std::size_t i = 0; i < colors_.size(); ++i) colors_[i] = i < table.size() ? table[i] : Rgb{};
        if (block.interlaced) {
            passes_ = kInterlacedPasses;
            passCount_ = 4;
        }
        if (width_ == 0 || height_ == 0) {
            pass_ = passCount_;
        } else {
            SelectRow();
        }
    }

    bool Full() const { return pass_ >= passCount_; }

    void Put(const std::uint8_t* indices, std::size_t n) {
        while (n > 0 && !Full()) {
            const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(width_ - x_));
            if (row_ && x_ < visibleWidth_) {
                const std::size_t shown =
                    std::min<std::size_t>(take, static_cast<std::size_t>(visibleWidth_ - x_));
                std::uint8_t* out = row_ + 3 * static_cast<std::size_t>(x_);
                for (std::size_t i = 0; i < shown; ++i, out += 3)
                    if (indices[i] != transparent_) std::memcpy(out, colors_[indices[i]].data(), 3);
            }
            indices += take;
            n -= take;
            x_ += static_cast<std::int32_t>(take);
            if (x_ == width_) NextRow();
        }
    }

    // Paints `color` wherever the data stopped short of the frame's end.
    void FillRest(const Rgb& color) {
        while (!Full()) {
            if (row_) {
                for (std::int32_t x = x_; x < visibleWidth_; ++x) std::memcpy(row_ + 3 * x, color.data(), 3);
            }
            NextRow();
        }
    }

private:
    struct Pass {
        std::int32_t start;
        std::int32_t step;
    };
    static constexpr Pass kSequentialPass[] = {{0, 1}};
    static constexpr Pass kInterlacedPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

    void NextRow() {
        x_ = 0;
        y_ += passes_[pass_].step;
        // A short frame has passes with no rows at all.
        while (y_ >= height_) {
            if (++pass_ == passCount_) return;
            y_ = passes_[pass_].start;
        }
        SelectRow();
    }

    void SelectRow() {
        const std::int32_t y = top_ + y_;
        row_ = visibleWidth_ > 0 && y < screen_.height ? screen_.Row(y) + 3 * static_cast<std::size_t>(left_)
                                                       : nullptr;
    }

    TPDFRaster& screen_;
    std::int32_t left_, top_, width_, height_;
    int transparent_;
    std::int32_t visibleWidth_ = 0;
    std::array<Rgb, 256> colors_{};
    const Pass* passes_ = kSequentialPass;
    int passCount_ = 1;
    int pass_ = 0;
    std::int32_t x_ = 0, y_ = 0;
    std::uint8_t* row_ = nullptr;
};

// Variable-width LZW as GIF uses it: codes least significant bit first, the width grows as soon as the
// next free entry needs another bit, and a full table stays as it is until a clear code.
class LzwDecoder {
public:
    // False when a code names neither an entry nor the one being made; data ending early is no error.
    bool Decode(std::string_view data, unsigned minimumCodeSize, FramePainter& frame) {
        const unsigned clear = 1u << minimumCodeSize;
        const unsigned end = clear + 1;
        const unsigned firstFree = clear + 2;
        for (unsigned c = 0; c < clear; ++c) {
            prefix_[c] = 0;
            suffix_[c] = first_[c] = static_cast<std::uint8_t>(c);
            length_[c] = 1;
        }

        unsigned next = firstFree;
        unsigned width = minimumCodeSize + 1;
        int prev = -1;
        std::uint32_t bits = 0;
        unsigned bitCount = 0;
        std::size_t pos = 0;
        while (!frame.Full()) {
            while (bitCount < width && pos < data.size()) {
                bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[pos++])) << bitCount;
                bitCount += 8;
            }
            if (bitCount < width) return true;
            const unsigned code = bits & ((1u << width) - 1);
            bits >>= width;
            bitCount -= width;

            if (code == clear) {
                next = firstFree;
                width = minimumCodeSize + 1;
                prev = -1;
                continue;
            }
            if (code == end) return true;
            if (code > next || (code == next && prev < 0)) return false;

            if (prev >= 0 && next < kTableSize) {
                // code == next is the entry being made: prev's string plus its own first byte.
                const auto p = static_cast<unsigned>(prev);
                prefix_[next] = static_cast<std::uint16_t>(p);
                first_[next] = first_[p];
                suffix_[next] = code == next ? first_[p] : first_[code];
                length_[next] = static_cast<std::uint16_t>(length_[p] + 1);
                ++next;
                if (next == (1u << width) && width < 12) ++width;
            }

            const unsigned length = length_[code];
            std::uint8_t* out = string_.data() + length;
            for (unsigned c = code; out != string_.data(); c = prefix_[c]) *--out = suffix_[c];
            frame.Put(string_.data(), length);
            prev = static_cast<int>(code);
        }
        return true;
    }

private:
    static constexpr unsigned kTableSize = 4096;
    // Each entry is its prefix entry plus one byte, so strings are rebuilt back to front.
    std::array<std::uint16_t, kTableSize> prefix_{};
    std::array<std::uint16_t, kTableSize> length_{};
    std::array<std::uint8_t, kTableSize> suffix_{};
    std::array<std::uint8_t, kTableSize> first_{};
    std::array<std::uint8_t, kTableSize> string_{};
};

} // namespace

bool TPDFGIFDecoder::Read(std::string_view file) {
    *this = TPDFGIFDecoder{};
    ByteCursor in(file);
    std::string_view signature;
    if (!in.Take(6, signature) || signature.substr(0, 3) != "GIF") return false;
    const std::string_view ver = signature.substr(3);
    if (ver != "87a" && ver != "89a") return false;
    version = ver;

    std::uint8_t packed = 0, aspect = 0;
    if (!in.U16Le(screenWidth) || !in.U16Le(screenHeight) || !in.U8(packed) || !in.U8(backgroundIndex) ||
        !in.U8(aspect)) {
        return false;
    }
    globalColorTable = (packed & 0x80) != 0;
    if (globalColorTable && !ReadColorTable(in, packed, globalTable)) return false;

    GraphicControl control;
    std::uint8_t introducer = 0;
    while (in.U8(introducer) && introducer != kTrailer) {
        if (introducer == kExtensionIntroducer) {
            std::uint8_t label = 0;
            if (!in.U8(label)) return false;
            if (label == kGraphicControlLabel) {
                if (!ReadGraphicControl(in, control)) return false;
                continue;
            }
            // Graphic control belongs to the next picture drawn, and plain text is one.
            if (label == kPlainTextLabel) control = GraphicControl{};
            if (!ReadSubBlocks(in, nullptr)) return false;
        } else if (introducer == kImageSeparator) {
            TPDFGIFImageBlock block;
            if (!ReadImageBlock(in, control, block)) return false;
            blocks.push_back(std::move(block));
            control = GraphicControl{};
        }
        // Any other byte is stray data between blocks, which some writers leave.
    }
    return true;
}

bool TPDFGIFDecoder::Paint(TPDFRaster& screen, bool* whole, bool overWhite) const {
    if (blocks.empty()) return false;
    if (whole) *whole = true;
    if (!PictureBudgetProblem(screenWidth, screenHeight, std::uint64_t{screenWidth} * screenHeight * 3).empty())
        return false;
    TPDFRaster canvas;
    if (!canvas.Allocate(screenWidth, screenHeight, 24)) return false;
    const Rgb background = overWhite ? Rgb{255, 255, 255}
                           : globalColorTable && backgroundIndex < globalTable.size() ? globalTable[backgroundIndex]
                                                                                      : Rgb{};
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 3)
        std::memcpy(&canvas.pixels[i], background.data(), 3);

    LzwDecoder lzw;
    for (const TPDFGIFImageBlock& block : blocks) {
        // The frame goes straight onto the screen, so this is the only check its size needs.
        if (std::uint64_t{block.width} * block.height > kMaxImagePixels) return false;
        if (block.lzwMinimumCodeSize < 2 || block.lzwMinimumCodeSize > 8) return false;
        FramePainter frame(canvas, block, block.localColorTable ? block.localTable : globalTable,
                           overWhite && block.transparent ? block.transparentIndex : -1);
        if (!lzw.Decode(block.data, block.lzwMinimumCodeSize, frame)) return false;
        if (whole && !frame.Full()) *whole = false;
        frame.FillRest(background);
    }
    screen = std::move(canvas);
    return true;
}

} // namespace pictavo
