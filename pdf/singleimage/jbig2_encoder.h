// JBIG2 generic-region coding (arithmetic, template 0, typical prediction) of a 1-bit raster, lossless, as the
// segments of one page that a /JBIG2Decode stream holds without a global dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pictavo {

// Larger pictures are refused, as for Group 4.
inline constexpr std::int64_t kMaxJbig2Pixels = std::int64_t{1} << 28;

// Codes `height` rows of `width` samples, each row `rowBytes` bytes with the first sample in the most
// significant bit, 1 black. The result is a page information segment and one immediate generic region
// segment covering the page (a PDF stream holds no file header, end-of-page or end-of-file segment). Empty
// when the size is not positive, too large, or the rows are shorter than the width needs. `typicalPrediction` false leaves out the row-repeat flags.
std::string EncodeJbig2(const std::uint8_t* rows, int width, int height, std::size_t rowBytes,
                        bool typicalPrediction = true);

} // namespace pictavo
