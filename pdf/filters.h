// Stream filters: the encoders and decoders behind TPDFStream::SetData and DecodedData.
// Every decoder bounds its output by maxOutput and never trusts a length read from the data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pictavo {

enum class DecodeStatus {
    Ok,       // the whole input was decoded
    Damaged,  // the input is broken; `out` holds what was decoded before the damage
    TooLarge, // the output would exceed maxOutput; `out` is empty
};

// Parameters of /DecodeParms that the decoders use (defaults as the PDF standard gives them).
struct FilterParams {
    int predictor = 1;
    int colors = 1;
    int bitsPerComponent = 8;
    int columns = 1;
    int earlyChange = 1;
};

// zlib stream (RFC 1950) at zlib's default level; false when zlib fails (out is then empty).
bool FlateCompress(std::string_view in, std::string& out);

DecodeStatus FlateDecompress(std::string_view in, std::string& out, std::size_t maxOutput);

// Undoes the TIFF predictor 2 or a PNG predictor 10-15 in place; predictor 1 (or below 2) leaves the data.
// Rows that are incomplete at the end are decoded as far as they go.
DecodeStatus UndoPredictor(std::string& data, const FilterParams& params);

// One PNG-filtered row (type 0-4) back to samples: `src` may be `out` itself or lie after it; `prev` is the
// decoded row above (nullptr for the first row); bpp is bytes per pixel, at least 1.
void UnfilterPngRow(unsigned type, const unsigned char* src, unsigned char* out, const unsigned char* prev,
                    std::size_t len, std::size_t bpp);

DecodeStatus RunLengthDecode(std::string_view in, std::string& out, std::size_t maxOutput);
DecodeStatus ASCII85Decode(std::string_view in, std::string& out, std::size_t maxOutput);
DecodeStatus ASCIIHexDecode(std::string_view in, std::string& out, std::size_t maxOutput);
// 9-bit initial codes; early change when params.earlyChange is 1. The predictor is not undone here.
DecodeStatus LZWDecode(std::string_view in, std::string& out, int earlyChange, std::size_t maxOutput);

} // namespace pictavo
