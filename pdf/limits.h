// Every limit the PDF library applies to outside input, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictavo {

// Dictionaries and arrays nested deeper than this are not parsed (the enclosing container ends there).
inline constexpr int kMaxObjectNesting = 500;

// Largest result of decoding one stream; a stream that would decode to more decodes to nothing.
inline constexpr std::size_t kMaxInflatedStreamBytes = std::size_t{1} << 30;

// Largest picture, checked before any pixel buffer is allocated.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

} // namespace pictavo
