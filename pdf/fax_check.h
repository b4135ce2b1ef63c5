// A check of CCITT fax data without decoding it to pixels: the code words are walked and the rows counted,
// so that data kept as it is can be known whole at a fraction of a decoder's cost.
#pragma once

#include <string_view>

namespace pictavo {

// Whether `data` codes `rows` rows of `width` pixels whole: every code word valid, every row exactly `width`
// pixels wide, and neither the end of the data nor an end-of-line mark before the last row ends. What
// follows the last row (end-of-block or return-to-control marks, fill) is not looked at. `k` as the PDF
// filter's: below 0 Group 4; 0 Group 3, every row one-dimensional; above 0 Group 3 with a tag bit after each
// row's optional end-of-line mark saying whether the row is coded one- or two-dimensionally. End-of-line
// marks may start any Group 3 row, after any number of zero fill bits. `lsbFirst`: each byte's bits are in
// the reverse order (TIFF's FillOrder 2).
bool FaxDataComplete(std::string_view data, int width, int rows, int k, bool lsbFirst = false);

} // namespace pictavo
