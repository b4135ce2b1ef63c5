/*
 * Converts between UTF-16 text and the bytes of PDF text strings, and between UTF-8 and UTF-16. A
 * 256-entry table built at compile time gives each PDFDocEncoding byte its Unicode value. Decoding
 * reads that table directly, while encoding searches it in reverse. EncodeTextString uses one byte
 * per character when it can and otherwise falls back to UTF-16BE behind a byte-order mark. The
 * UTF-8 helpers turn malformed input into U+FFFD.
 */
#include "pdf/text_encoding.h"

#include <algorithm>
#include <array>

namespace pictavo {

namespace {

constexpr std::array<char16_t, 256> MakePdfDocTable() {
    std::array<char16_t, 256> t{};
    // The table starts as identity, and the assignments below override single positions, so any
    // byte not touched maps to the same code point.
    for (int i = 0; i < 256; ++i) t[i] = static_cast<char16_t>(i);
    t[22] = 0x0017;
    constexpr char16_t accents[] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
    for (int i = 0; i < 8; ++i) t[24 + i] = accents[i];
    t[127] = t[159] = t[173] = 0xFFFD;
    constexpr char16_t upper[] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                  0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                                  0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                                  0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
    for (int i = 0; i < 31; ++i) t[128 + i] = upper[i];
    t[160] = 0x20AC;
    return t;
}

constexpr std::array<char16_t, 256> kPdfDoc = MakePdfDocTable();

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

char16_t PdfDocEncodingToUnicode(std::uint8_t byte) { return kPdfDoc[byte]; }

std::optional<std::uint8_t> UnicodeToPdfDocEncoding(char16_t c) {
    // The bytes that read as U+FFFD are undefined; readers show them as control characters (127 is DEL).
    if (c == 0xFFFD) return std::nullopt;
    // Most characters sit at their own low byte, so that slot is tried before the full scan; a
    // character whose own slot was overridden is found by the scan or gets nullopt.
    if (kPdfDoc[c & 0xFF] == c) return static_cast<std::uint8_t>(c & 0xFF);
    for (int b = 0; b < 256; ++b)
        if (kPdfDoc[b] == c) return static_cast<std::uint8_t>(b);
    return std::nullopt;
}

std::string EncodeTextString(std::u16string_view text) {
    // Packed-bytes form: two marker characters carry the length of the text that follows.
    if (text.size() >= 2 && (text[0] >> 8) == 0xE7 && (text[1] >> 8) == 0xF8) {
        // Worked example: markers 0xE705 and 0xF800 give n = 5 + 256 * 0 = 5. The count is clamped
        // to the characters actually present, so an oversized count takes only what follows.
        std::size_t n = (text[0] & 0xFF) + 256u * (text[1] & 0xFF);
        n = std::min(n, text.size() - 2);
        text = text.substr(2, n);
    }
    std::string single;
    single.reserve(text.size());
    bool allMapped = true;
    // Stops at the first character with no byte, and the whole text then goes out as UTF-16; the
    // two encodings are never mixed.
    for (char16_t c : text) {
        auto b = UnicodeToPdfDocEncoding(c);
        if (!b) {
            allMapped = false;
            break;
        }
        single += static_cast<char>(*b);
    }
    // A single-byte text opening with a byte-order mark would be read back as UTF-16.
    const bool looksLikeUtf16 = single.size() >= 2 && ((single[0] == '\xFE' && single[1] == '\xFF') ||
                                                       (single[0] == '\xFF' && single[1] == '\xFE'));
    if (allMapped && !looksLikeUtf16) return single;

    std::string utf16 = "\xFE\xFF";
    auto put = [&](char16_t u) {
        utf16 += static_cast<char>(u >> 8);
        utf16 += static_cast<char>(u & 0xFF);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A valid surrogate pair is copied as two units, and a lone half of a pair becomes U+FFFD.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            put(c);
            put(text[++i]);
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    return utf16;
}

std::u16string DecodeTextString(std::string_view bytes) {
    std::u16string out;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    if (bytes.size() >= 2 && ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE))) {
        const bool bigEndian = byte(0) == 0xFE;
        // Either byte-order mark selects UTF-16, and the loop bound drops an odd trailing byte.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const std::uint8_t a = byte(i), b = byte(i + 1);
            out += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
        }
        return out;
    }
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out += kPdfDoc[byte(i)];
    return out;
}

std::u16string Utf8ToWide(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // A valid sequence is consumed whole. An invalid lead or sequence emits one U+FFFD and
    // advances one byte, so the bytes after it are decoded afresh.
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // The sequence must end inside the input, so a three-byte lead among the final two bytes
        // fails here.
        bool ok = i + static_cast<std::size_t>(extra) < s.size();
        // Worked example: E2 82 AC gives 0x02 from the lead, then 0x82, then 0x20AC.
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, code points above U+10FFFF and surrogate values; for example, C0
        // 80 yields 0, below the two-byte minimum 0x80.
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += 1 + static_cast<std::size_t>(extra);
        // Above the BMP the value is split into a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // which gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string WideToUtf8(std::u16string_view w) {
    std::string out;
    out.reserve(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t cp = w[i];
        // A pair is recombined: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
        // lone half becomes U+FFFD, which takes three bytes.
        if (IsHighSurrogate(w[i]) && i + 1 < w.size() && IsLowSurrogate(w[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(w[i]) || IsLowSurrogate(w[i])) {
            cp = 0xFFFD;
        }
        // Byte count by range: under 0x80 one byte, under 0x800 two, under 0x10000 three,
        // otherwise four.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace pictavo
