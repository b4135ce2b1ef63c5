// Text strings of PDF: PDFDocEncoding when every character has a byte there, else UTF-16BE with FE FF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

// The Unicode value that PDFDocEncoding gives a byte.
char16_t PdfDocEncodingToUnicode(std::uint8_t byte);
// The PDFDocEncoding byte for a character, if it has one (U+FFFD has none: its bytes are undefined).
std::optional<std::uint8_t> UnicodeToPdfDocEncoding(char16_t c);

// Wide text to the bytes of a PDF text string (the packed-bytes form is unwrapped first).
std::string EncodeTextString(std::u16string_view text);
// Bytes of a PDF text string to wide text: FE FF is UTF-16BE, FF FE little-endian, else PDFDocEncoding.
std::u16string DecodeTextString(std::string_view bytes);

// UTF-8 <-> UTF-16 for the edges (command line, file names); bad sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

} // namespace pictavo
