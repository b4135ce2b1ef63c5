#include "pdf/text_encoding.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

struct EncodeCase {
    std::u16string text;
    std::string bytes;
};

TEST(TextString, PdfDocEncodingElseUtf16) {
    const EncodeCase cases[] = {
        {u"", ""},
        {u"Plain", "Plain"},
        {u"Caf\u00e9 na\u00efve", "Caf\xE9 na\xEFve"},
        {u"\u20ac \u2022 \u2122 \ufb01", "\xA0 \x80 \x92 \x93"},
        {u"\u02d8\u02dc", "\x18\x1F"},
        // U+FFFD (a file name's invalid bytes) has no byte: 127, 159 and 173 are undefined, not replacements
        {u"\ufffd", std::string("\xFE\xFF\xFF\xFD", 4)},
        {u"caf\ufffd", std::string("\xFE\xFF\x00\x63\x00\x61\x00\x66\xFF\xFD", 10)},
        {u"\u4e2d", std::string("\xFE\xFF\x4E\x2D", 4)},
        {u"a\u4e2d", std::string("\xFE\xFF\x00\x61\x4E\x2D", 6)},
        {u"\u007f", std::string("\xFE\xFF\x00\x7F", 4)}, // DEL has no PDFDocEncoding byte
        {u"\U0001F600", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
        {std::u16string(1, char16_t(0xD800)) + u"x", std::string("\xFE\xFF\xFF\xFD\x00\x78", 6)},
        // a single-byte form opening with a byte-order mark would read back as UTF-16
        {u"\u00fe\u00ffab", std::string("\xFE\xFF\x00\xFE\x00\xFF\x00\x61\x00\x62", 10)},
        {u"\u00ff\u00fe", std::string("\xFE\xFF\x00\xFF\x00\xFE", 6)},
        {u"\u00fe", "\xFE"},
        {u"a\u00fe\u00ff", "a\xFE\xFF"},
        // packed-bytes form: two marker characters give the length of what follows
        {std::u16string({char16_t(0xE703), char16_t(0xF800), u'a', u'b', u'c', u'd'}), "abc"},
        {std::u16string({char16_t(0xE7FF), char16_t(0xF8FF), u'x'}), "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeTextString(c.text), c.bytes) << WideToUtf8(c.text);
}

TEST(TextString, DecodesAllThreeForms) {
    EXPECT_EQ(DecodeTextString(std::string("\xFE\xFF\x4E\x2D\x00\x61", 6)), u"\u4e2da");
    EXPECT_EQ(DecodeTextString(std::string("\xFF\xFE\x2D\x4E", 4)), u"\u4e2d");
    EXPECT_EQ(DecodeTextString("\x80\xA0\xE9"), u"\u2022\u20ac\u00e9");
    for (int b = 0; b < 256; ++b) {
        const char16_t c = PdfDocEncodingToUnicode(static_cast<std::uint8_t>(b));
        auto back = UnicodeToPdfDocEncoding(c);
        if (c == 0xFFFD) {
            EXPECT_FALSE(back.has_value()) << b; // an undefined byte is read, never written
            continue;
        }
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(PdfDocEncodingToUnicode(*back), c) << b;
    }
}

TEST(TextString, Utf8RoundTripAndRepair) {
    const std::string utf8 = "h\xC3\xA9llo \xE4\xB8\xAD \xF0\x9F\x98\x80";
    EXPECT_EQ(Utf8ToWide(utf8), u"h\u00e9llo \u4e2d \U0001F600");
    EXPECT_EQ(WideToUtf8(Utf8ToWide(utf8)), utf8);
    EXPECT_EQ(Utf8ToWide("a\xC3"), u"a\ufffd");
    EXPECT_EQ(Utf8ToWide("\xC0\x80"), u"\ufffd\ufffd"); // overlong
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\ufffd\ufffd\ufffd"); // an encoded surrogate
}

} // namespace
} // namespace pictavo
