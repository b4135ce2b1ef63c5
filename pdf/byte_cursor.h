// Front-to-back reads over the bytes of a file, for the decoders that walk their format in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pictavo {

// A read that would pass the end fails and moves nothing, whatever length the file claims.
class ByteCursor {
public:
    explicit ByteCursor(std::string_view data) : data_(data) {}

    std::size_t pos() const { return pos_; }
    std::size_t Remaining() const { return data_.size() - pos_; }

    bool U8(std::uint8_t& value) {
        if (Remaining() < 1) return false;
        value = static_cast<std::uint8_t>(data_[pos_++]);
        return true;
    }
    bool U16Le(std::uint16_t& value) {
        if (Remaining() < 2) return false;
        value = static_cast<std::uint16_t>(Byte(pos_) | Byte(pos_ + 1) << 8);
        pos_ += 2;
        return true;
    }
    bool U16Be(std::uint16_t& value) {
        if (Remaining() < 2) return false;
        value = static_cast<std::uint16_t>(Byte(pos_) << 8 | Byte(pos_ + 1));
        pos_ += 2;
        return true;
    }
    bool U32Be(std::uint32_t& value) {
        if (Remaining() < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte(pos_++);
        return true;
    }
    bool Take(std::size_t n, std::string_view& out) {
        if (n > Remaining()) return false;
        out = data_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    // Up to n bytes from here, without moving.
    std::string_view Peek(std::size_t n) const { return data_.substr(pos_, n); }
    // Moves n bytes on, or to the end when fewer remain (then false).
    bool Skip(std::size_t n) {
        const bool whole = n <= Remaining();
        pos_ += std::min(n, Remaining());
        return whole;
    }
    void Seek(std::size_t pos) { pos_ = std::min(pos, data_.size()); }

private:
    std::uint32_t Byte(std::size_t at) const { return static_cast<std::uint8_t>(data_[at]); }

    std::string_view data_;
    std::size_t pos_ = 0;
};

} // namespace pictavo
