// CCITT Group 4 (T.6) coding of a 1-bit raster, for the single-image writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pictavo {

// Larger pictures are refused: their code could outgrow what a page stream may hold.
inline constexpr std::int64_t kMaxG4Pixels = std::int64_t{1} << 28;

// Codes `height` rows of `width` samples, each row `rowBytes` bytes with the first sample in the most
// significant bit. Samples 0 become the code's white runs and samples 1 its black runs. Every row is coded
// two-dimensionally against the one above (an all-white line above the first), then the end-of-block mark
// follows and zero bits fill the last byte. Empty when the size is not positive, too large, or the rows are
// shorter than the width needs.
std::string EncodeG4(const std::uint8_t* rows, int width, int height, std::size_t rowBytes);

} // namespace pictavo
