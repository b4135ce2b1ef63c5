/*
 * Tests for the object parser and writer, each in a fresh TPDFStructure: a table of inputs with
 * the text each parsed object writes and the bytes it consumed, the modified flag, round trips of
 * awkward strings, names, numbers and references, the nesting cap, and random input. Parsing is
 * expected never to return nullptr: input that is not an object still gives an object that writes
 * "null".
 */
#include "pdf/limits.h"
#include "pdf/objects.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pictavo {
namespace {

struct ParseCase {
    std::string input;
    std::string serialized; // what the parsed object writes
    // Number of bytes the parser must report as taken; 0 skips that check.
    std::size_t consumed;
};

TEST(PdfParser, TableOfCases) {
    // A keyword or the R of a reference must end at a delimiter or whitespace, so "trueX" parses
    // nothing and "12 0 RG" stops after "12". Numbers are written with at most four decimals, so
    // 0.1234567891 becomes 0.1235.
    const ParseCase cases[] = {
        // keywords
        {"null", "null", 4},
        {"true ", "true", 4},
        {"false]", "false", 5},
        {"trueX", "null", 0}, // not a keyword: nothing parsed
        // numbers
        {"612", "612", 3},
        {"-0.25", "-0.25", 5},
        {".5", "0.5", 2},
        {"5.", "5", 2},
        {"-.5", "-0.5", 3},
        {"1.5E2", "150", 5},
        {"1E-2", "0.01", 4},
        {"+5", "null", 0},
        {"123456789", "123456789", 9},
        {"2147483648", "2147483648", 10},
        {"1.2.3", "1.2", 3},
        {"0.1234567891", "0.1235", 12},
        // ties at the fifth decimal: read correctly rounded, they round to even when written
        {"0.00045", "0.0004", 7},
        {"0.00055", "0.0006", 7},
        {"1.00005", "1", 7},
        {"-2.00015", "-2.0002", 8},
        {"4.5E-4", "0.0004", 6},
        {"1 0 obj", "1", 1},
        // references
        {"12 0 R", "12 0 R", 6},
        {"12 0 R/", "12 0 R", 6},
        {"12 0 RG", "12", 2},
        {"12 % note\n 0 % more\r R", "12 0 R", 22},
        {"-1 0 R", "-1", 2},
        {"[1 0 R 2 0 R]", "[ 1 0 R 2 0 R ]", 13},
        {"[1 2 3]", "[ 1 2 3 ]", 7},
        {"[1 2 3 R]", "[ 1 2 3 R ]", 0}, // "2 3 R" is a reference, the array closes on "]"
        // dictionaries
        {"<</Type/Page/Kids[1 0 R]/Count 1>>", "<<\n/Type /Page\n/Kids [ 1 0 R ]\n/Count 1\n>>\n", 34},
        {"<<>>", "<<\n>>\n", 4},
        {"<</A null>>", "<<\n/A null\n>>\n", 11},
        {"<</A>>", "<<\n>>\n", 6},
        {"<</A 1 2 3>>", "<<\n/A 1\n>>\n", 12},
        {"<</A<</B(x)>>>>", "<<\n/A <<\n/B (x)\n>>\n>>\n", 15},
        // strings
        {"(a\\(b\\)c)", "(a\\(b\\)c)", 9},
        {"(nested (paren) ok)", "(nested \\(paren\\) ok)", 19},
        {"(\\101\\12\\5x)", "(A\\n\x05x)", 12},
        {"(\\9)", "(\\t)", 4},
        {"(\\777)", "(\xFF)", 6},
        {"(line\\\ncont)", "(linecont)", 12},
        {"(line\\\r\ncont)", "(linecont)", 13},
        {"(a\rb)", "(a\\nb)", 5},
        {"(a\r\nb)", "(a\\nb)", 6},
        {"(\\q)", "(\\\\q)", 4},
        {"(unbalanced", "null", 0},
        {"(unbalanced \\)", "null", 0},
        {"<48656c6C6f>", "<48656C6C6F>", 12},
        {"<4 8 6>", "<4860>", 7},
        {"<>", "<>", 2},
        {"<4142", "null", 0},
        // names
        {"/A#20B", "/A#20B", 6},
        {"/A#2", "/A#232", 4},
        {"/#41#42", "/AB", 7},
        {"/Name}", "/Name#7D", 6},
        {"/", "/", 1},
        // whitespace and comments
        {"% comment\n 5", "5", 12},
        {"[1 % c\n 2]", "[ 1 2 ]", 10},
        {std::string("\0\t\f 7", 5), "7", 5},
        // nothing
        {"", "null", 0},
        {")", "null", 0},
        {"{", "null", 0},
    };
    for (const auto& c : cases) {
        TPDFStructure s;
        std::size_t consumed = 999;
        // A new structure per case keeps objects and state made by one input away from the next.
        TPDFObject* o = s.ParseObjectCounted(c.input, consumed);
        ASSERT_NE(o, nullptr) << c.input;
        EXPECT_EQ(o->Serialize(), c.serialized) << c.input;
        if (c.consumed) {
            EXPECT_EQ(consumed, c.consumed) << c.input;
        }
    }
}

// Objects built by the parser start unmodified, and so does the null left by a failed parse.
TEST(PdfParser, BuiltObjectsAreNotModified) {
    TPDFStructure s;
    TPDFObject* o = s.ParseObject("<< /A [ 1 (x) << /B /C >> ] /D 4 0 R >>");
    EXPECT_FALSE(o->IsModified());
    EXPECT_FALSE(s.ParseObject("(broken")->IsModified());
}

// parse(serialise(x)) == x, compared through the text.
TEST(PdfParser, RoundTrips) {
    TPDFStructure s;
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);

    TPDFDictionary* d = s.NewDictionary();
    // Every byte value goes through both the literal and the hex string form.
    d->SetValue("Literal", s.NewString(allBytes, TPDFString::kLiteral));
    d->SetValue("Hex", s.NewString(allBytes, TPDFString::kHex));
    d->SetValue(allBytes.substr(1), s.NewName(allBytes.substr(1))); // a name cannot hold byte 0 in a file
    d->SetValue("Numbers", s.NewRealArray({0, -1, 0.5, 1234567.8901, -0.0001, 3.14159}));
    // References at the largest object number and generation the writer has to handle.
    d->SetValue("Refs", s.NewArray({s.NewIndRef(1, 0), s.NewIndRef(2147483647, 65535)}));
    d->SetValue("Nested", s.NewArray({s.NewEmptyArray(), s.NewDictionary(), s.NewNull(), s.NewBoolean(true)}));
    d->SetValue("Empty", s.NewString("", TPDFString::kLiteral));
    // The stream is not put into d; only its dictionary's text is round-tripped at the end,
    // whatever its data holds.
    TPDFStream* stream = s.NewStream(std::string("data\nwith endstream inside\r\n", 29), false);
    d->SetValue("Text", s.NewTextString(u"Grüße 中文"));

    const std::string text = d->Serialize();
    TPDFStructure t;
    TPDFObject* back = t.ParseObject(text);
    // The whole dictionary, written once, must write the same after parsing. The name and the
    // literal string are then compared byte for byte as well.
    EXPECT_EQ(back->Serialize(), text);
    auto* parsedName = As<TPDFName>(As<TPDFDictionary>(back)->GetValue(allBytes.substr(1)));
    ASSERT_NE(parsedName, nullptr);
    EXPECT_EQ(parsedName->Value(), allBytes.substr(1));
    EXPECT_EQ(As<TPDFString>(As<TPDFDictionary>(back)->GetValue("Literal"))->Bytes(), allBytes);
    // A stream's dictionary parses; its data is the loader's business.
    EXPECT_EQ(t.ParseObject(stream->Dictionary()->Serialize())->Serialize(), stream->Dictionary()->Serialize());
}

// Counts nested arrays by following item 0 downward; the count stops at the first item that is not
// an array.
int ArrayDepth(TPDFObject* o) {
    int depth = 0;
    while (auto* a = As<TPDFArray>(o)) {
        ++depth;
        o = a->Item(0);
    }
    return depth;
}

// Input with 100000 levels of brackets is cut at kMaxObjectNesting, and writing the capped result
// must not throw. The unterminated "<</A" chain is capped the same way, with each dictionary
// holding the next under /A.
TEST(PdfParser, DeepNestingStopsAtTheLimit) {
    TPDFStructure s;
    const std::string open(100000, '[');
    TPDFObject* arrays = s.ParseObject(open + std::string(100000, ']'));
    EXPECT_EQ(ArrayDepth(arrays), kMaxObjectNesting);
    EXPECT_NO_THROW(arrays->Serialize());

    std::string dicts;
    for (int i = 0; i < 100000; ++i) dicts += "<</A";
    TPDFObject* d = s.ParseObject(dicts);
    int depth = 0;
    for (TPDFObject* o = d; auto* dict = As<TPDFDictionary>(o); o = dict->GetValue("A")) ++depth;
    EXPECT_EQ(depth, kMaxObjectNesting);

    // Just inside the limit everything is kept.
    const int inside = kMaxObjectNesting;
    // With exactly kMaxObjectNesting brackets around 7, every level survives, so the cap removes
    // only what lies beyond it.
    TPDFObject* ok = s.ParseObject(std::string(inside, '[') + "7" + std::string(inside, ']'));
    EXPECT_EQ(ArrayDepth(ok), inside);
}

TEST(PdfParser, RandomInputNeverBreaksIt) {
    // The fixed seed draws the same 20000 inputs on every run. Each input is 0 to 119 bytes taken
    // from token fragments, digits, keyword letters and two high bytes.
    std::mt19937 rng(12345);
    const std::string alphabet = "<<>>[]()/%{}\\ \n\r0123456789.-+ERtruefalsenul#aF\x80\xff";
    for (int round = 0; round < 20000; ++round) {
        std::string text(rng() % 120, ' ');
        for (char& c : text) c = alphabet[rng() % alphabet.size()];
        TPDFStructure s;
        std::size_t consumed = 0;
        // consumed must stay within the input. One write-parse-write cycle must also give the same
        // text, so whatever the parser builds, the writer can only produce text that parses back
        // to itself.
        TPDFObject* o = s.ParseObjectCounted(text, consumed);
        ASSERT_NE(o, nullptr);
        ASSERT_LE(consumed, text.size());
        // Whatever came out writes text that parses to the same text again.
        const std::string once = o->Serialize();
        TPDFStructure t;
        ASSERT_EQ(t.ParseObject(once)->Serialize(), once) << text;
    }
}

} // namespace
} // namespace pictavo
