// Reading PDF files into documents: cross-reference tables and streams, object streams, incremental updates,
// and the repair scan for files whose cross-reference data is lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

// Finds every object header ("n g obj") in raw bytes and the last trailer dictionary's text.
class TLCTRawAnalyser {
public:
    void Analyse(std::string_view source);

    std::vector<std::int32_t> numbers;
    std::vector<std::int32_t> generations;
    std::vector<std::int64_t> offsets; // of each header's first digit
    std::string trailer;               // "<< ... >>" after the last "trailer" keyword, empty when none
};

// Where the "%PDF-" (or "%!PS-Adobe-") header starts in the first 1024 bytes; 0 when there is none.
std::size_t HeaderOffset(std::string_view source);

// The version of a "%PDF-x.y" (or "%!PS-Adobe-... PDF-x.y") header in the first 1024 bytes; empty when none.
std::string ReadPdfHeaderVersion(std::string_view source);

// The offset named by the last "startxref" before the last "%%EOF"; 0 when there is none.
std::int64_t FindStartXref(std::string_view source);

} // namespace pictavo
