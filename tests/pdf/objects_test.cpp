/*
 * Tests the PDF object model: how numbers are formatted, the exact text each object kind
 * serializes to, how dictionaries and arrays are edited, what a store frees on release, and how
 * stream filters are decoded. Every object is made through a TPDFStructure store (New*,
 * ParseObject, SharedName), which owns it. Release rules are checked through ObjectCount and
 * Contains rather than by freeing objects directly. Stream decoding and GetValue(…, true) resolve
 * indirect references through the store's lookup callback, which each test sets to map chosen
 * object numbers to objects.
 */
#include "pdf/objects.h"

#include "pdf/filters.h"

#include <gtest/gtest.h>

#include <string>

namespace pictavo {
namespace {

// One formatting case: the value, the number of decimals asked for, and the exact text expected.
struct NumberCase {
    double value;
    int precision;
    const char* text;
};

TEST(PdfNumber, WrittenWithFourDecimalsTiesToEven) {
    const NumberCase cases[] = {
        {612, 4, "612"},          {0.5, 4, "0.5"},         {-0.25, 4, "-0.25"},
        {1.23456, 4, "1.2346"},   {0.00004, 4, "0"},       {-0.00004, 4, "0"},
        {1.5, 4, "1.5"},          {100, 4, "100"},         {2.5e-5, 4, "0"},
        {0.00015, 4, "0.0002"},   {0.00025, 4, "0.0002"},  {0.00035, 4, "0.0004"},
        {9.99995, 4, "10"},       {-9.99996, 4, "-10"},    {595.2755905511812, 4, "595.2756"},
        {0, 4, "0"},              {-0.0, 4, "0"},          {1e15, 4, "1000000000000000"},
        {2.5, 0, "2"},            {3.5, 0, "4"},           {-2.5, -1, "-2"},
        {0.125, 2, "0.12"},       {0.375, 2, "0.38"},      {123.456, 1, "123.5"},
    };
    // Streaming the value names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(FormatPdfNumber(c.value, c.precision), c.text) << c.value;
}

// One serialization case: a label for failures, a builder that makes the object in the store it is
// given, and the exact text expected.
struct SerializeCase {
    const char* what;
    std::function<TPDFObject*(TPDFStructure&)> make;
    std::string text;
};

// In names, a space, '#', the delimiters, control bytes and bytes above 0x7E become #XX with
// upper-case hex. Literal strings escape only parentheses, backslash and \b \t \n \f \r, and keep
// other bytes, including NUL, as they are. A string of unknown mode writes nothing. Arrays write
// "[ ", items separated by spaces, then " ]", and skip null slots. Dictionaries put each entry on
// its own line and end with ">>\n". That line feed stays when the dictionary sits inside an array,
// and a stream writes "stream\n", its data and "\nendstream" after its dictionary.
TEST(PdfSerialize, ExactTextOfEachKind) {
    const SerializeCase cases[] = {
        {"null", [](TPDFStructure& s) { return s.NewNull(); }, "null"},
        {"true", [](TPDFStructure& s) { return s.NewBoolean(true); }, "true"},
        {"false", [](TPDFStructure& s) { return s.NewBoolean(false); }, "false"},
        {"reference", [](TPDFStructure& s) { return s.NewIndRef(12, 0); }, "12 0 R"},
        {"plain name", [](TPDFStructure& s) { return s.NewName("Type"); }, "/Type"},
        {"name with space, # and high byte", [](TPDFStructure& s) { return s.NewName("A B#\x80\xFF"); },
         "/A#20B#23#80#FF"},
        {"name delimiters", [](TPDFStructure& s) { return s.NewName("%()/<>[]{}"); },
         "/#25#28#29#2F#3C#3E#5B#5D#7B#7D"},
        {"name controls", [](TPDFStructure& s) { return s.NewName(std::string("\x00\x1F\x7F", 3)); },
         "/#00#1F#7F"},
        {"literal with parentheses and backslash",
         [](TPDFStructure& s) { return s.NewString("a(b)c\\", TPDFString::kLiteral); }, "(a\\(b\\)c\\\\)"},
        {"literal control characters",
         [](TPDFStructure& s) { return s.NewString("\b\t\n\f\r", TPDFString::kLiteral); }, "(\\b\\t\\n\\f\\r)"},
        {"literal raw bytes",
         [](TPDFStructure& s) { return s.NewString(std::string("\x0B\x00\xE9", 3), TPDFString::kLiteral); },
         std::string("(\x0B\x00\xE9)", 5)},
        {"hex string", [](TPDFStructure& s) { return s.NewString("\x01\xAB\xff", TPDFString::kHex); },
         "<01ABFF>"},
        {"string of unknown mode", [](TPDFStructure& s) { return s.NewString("abc", 2); }, ""},
        {"media box", [](TPDFStructure& s) { return s.NewIntegerArray({0, 0, 612, 792}); }, "[ 0 0 612 792 ]"},
        {"empty array", [](TPDFStructure& s) { return s.NewEmptyArray(); }, "[ ]"},
        {"array skips empty slots",
         [](TPDFStructure& s) { return s.NewArray({s.NewNumeric(1), nullptr, s.NewNull()}); }, "[ 1 null ]"},
        {"dictionary in array keeps its line feed",
         [](TPDFStructure& s) {
             TPDFDictionary* d = s.NewDictionary();
             d->SetValue("A", s.NewNumeric(1));
             return s.NewArray({d, s.NewNumeric(2)});
         },
         "[ <<\n/A 1\n>>\n2 ]"},
        {"one-entry dictionary on three lines",
         [](TPDFStructure& s) {
             TPDFDictionary* d = s.NewDictionary();
             d->SetValue("Type", s.NewName("Page"));
             return d;
         },
         "<<\n/Type /Page\n>>\n"},
        {"empty dictionary", [](TPDFStructure& s) { return s.NewDictionary(); }, "<<\n>>\n"},
        {"stream",
         [](TPDFStructure& s) { return s.NewStream("q Q", false); }, "<<\n/Length 3\n>>\nstream\nq Q\nendstream"},
    };
    // Each case gets a fresh store, so objects from one case cannot change another case's output.
    for (const auto& c : cases) {
        TPDFStructure store;
        EXPECT_EQ(c.make(store)->Serialize(), c.text) << c.what;
    }
}

// A nested dictionary opens on the same line as its key, and its closing ">>\n" pushes the outer
// ">>" onto the next line.
TEST(PdfSerialize, PageDictionaryWithNestedResources) {
    TPDFStructure s;
    TPDFDictionary* page = s.NewDictionary();
    page->SetValue("Type", s.NewName("Page"));
    page->SetValue("Parent", s.NewIndRef(1, 0));
    page->SetValue("MediaBox", s.NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("Resources", s.ParseObject("<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>"));
    EXPECT_EQ(page->Serialize(), "<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 612 792 ]\n/Resources <<\n"
                                 "/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n>>\n");
}

// Each item "1xxx 0 R" is 8 characters plus a separating space. So 100 items make roughly 900
// characters, which must be broken into lines.
TEST(PdfSerialize, LongArraysBreakAfterEightyCharacters) {
    TPDFStructure s;
    TPDFArray* a = s.NewEmptyArray();
    for (int i = 0; i < 100; ++i) a->Add(s.NewIndRef(1000 + i, 0));
    const std::string text = a->Serialize();
    ASSERT_EQ(text.substr(0, 2), "[ ");
    ASSERT_EQ(text.back(), ']');
    std::size_t start = 0, lines = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        // Each line ends at the first item that takes it past 80 characters.
        EXPECT_GT(nl - start, 80u);
        // A line may run past 80 by at most the one item (9 characters) that took it over, plus
        // the character at 81.
        EXPECT_LE(nl - start, 81u + 9u);
        start = nl + 1;
        ++lines;
    }
    // About 900 characters split at just over 80 each gives at least 9 breaks.
    EXPECT_GE(lines, 9u);
    // Parsing the wrapped text in a separate store checks that the line breaks still read back as
    // 100 items.
    TPDFStructure other;
    auto* back = As<TPDFArray>(other.ParseObject(text));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Count(), 100u);
}

// Setting an existing key replaces the value in its original slot, so A stays before B. Setting a
// dictionary as its own value is ignored, so C never appears. Key lookup is case-sensitive, and
// GetInteger returns the given default for a missing key.
TEST(PdfDictionary, SetValueReplacesInPlaceAndIgnoresItself) {
    TPDFStructure s;
    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("A", s.NewNumeric(1));
    d->SetValue("B", s.NewNumeric(2));
    d->SetValue("A", s.NewNumeric(3));
    d->SetValue("C", d);
    EXPECT_EQ(d->Serialize(), "<<\n/A 3\n/B 2\n>>\n");
    EXPECT_EQ(d->IndexOfKey("B"), 1);
    EXPECT_EQ(d->IndexOfKey("b"), -1);
    EXPECT_EQ(d->GetInteger("A", -1), 3);
    EXPECT_EQ(d->GetInteger("Z", -1), -1);
}

// 400 keys is enough that lookups must survive many removals: the 200 even keys are removed, every
// odd key must still be found and every even one missed. Replacing K1 afterwards must not add an
// entry.
TEST(PdfDictionary, ManyKeysStayFindableThroughRemovals) {
    TPDFStructure s;
    TPDFDictionary* d = s.NewDictionary();
    for (int i = 0; i < 400; ++i) d->SetValue("K" + std::to_string(i), s.NewNumeric(i));
    for (int i = 0; i < 400; i += 2) d->RemoveEntry("K" + std::to_string(i));
    ASSERT_EQ(d->Count(), 200u);
    for (int i = 0; i < 400; ++i) {
        const std::string key = "K" + std::to_string(i);
        EXPECT_EQ(d->GetInteger(key, -1), i % 2 ? i : -1) << key;
    }
    d->SetValue("K1", s.NewNumeric(-7));
    EXPECT_EQ(d->GetInteger("K1", 0), -7);
    EXPECT_EQ(d->Count(), 200u);
}

// The lookup maps reference number 7 to the number 42. Passing true to GetValue follows the
// reference, false returns the reference itself, and GetInteger follows it.
TEST(PdfDictionary, GetValueResolvesThroughTheLookup) {
    TPDFStructure s;
    TPDFNumeric* target = s.NewNumeric(42);
    s.lookup = [&](const TPDFIndRef& r) -> TPDFObject* { return r.Number() == 7 ? target : nullptr; };
    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("Length", s.NewIndRef(7, 0));
    EXPECT_EQ(d->GetValue("Length", true), target);
    EXPECT_EQ(d->GetValue("Length", false)->Kind(), TPDFKind::IndRef);
    EXPECT_EQ(d->GetInteger("Length", 0), 42);
}

// Within one store, CopyFrom shares the value objects (W is the same pointer in both
// dictionaries). Across stores, the values are rebuilt in the destination store: same text, but
// owned by b.
TEST(PdfDictionary, CopyFromSharesInTheSameStoreAndParsesAcrossStores) {
    TPDFStructure a, b;
    TPDFDictionary* source = As<TPDFDictionary>(a.ParseObject("<< /Type /XObject /W [ 1 2 ] >>"));
    TPDFDictionary* same = a.NewDictionary();
    same->CopyFrom(*source);
    EXPECT_EQ(same->GetValue("W"), source->GetValue("W"));
    TPDFDictionary* other = b.NewDictionary();
    other->CopyFrom(*source);
    EXPECT_EQ(other->Serialize(), source->Serialize());
    EXPECT_EQ(other->GetValue("W")->Store(), &b);
    EXPECT_EQ(other->GetType(), "XObject");
}

// "Type" is shared and comes back as the same object, while "Custom" gives a new object each time.
// In a second store, a plain "Length" made earlier is the one SharedName and FindName return.
TEST(PdfStore, SharedNamesAreReusedOnlyForCommonNames) {
    TPDFStructure s;
    TPDFName* type1 = s.SharedName("Type");
    TPDFName* type2 = s.SharedName("Type");
    EXPECT_EQ(type1, type2);
    EXPECT_TRUE(type1->IsShared());
    EXPECT_NE(s.SharedName("Custom"), s.SharedName("Custom"));
    // A plain name made earlier is the one reused.
    TPDFStructure t;
    TPDFName* plain = t.NewName("Length");
    EXPECT_EQ(t.SharedName("Length"), plain);
    EXPECT_EQ(t.FindName("Length"), plain);
    EXPECT_EQ(t.FindName("Nothing"), nullptr);
}

// ReleaseObject leaves alone an object a dictionary still holds and a shared name, so the count
// does not change. Deleting the entry frees only the array: the count drops by one and its four
// numbers remain until Reset empties the store.
TEST(PdfStore, ReleaseFreesOnlyWhatNothingHolds) {
    TPDFStructure s;
    TPDFDictionary* d = s.NewDictionary();
    TPDFArray* box = s.NewIntegerArray({0, 0, 1, 1});
    d->SetValue("MediaBox", box);
    TPDFName* type = s.SharedName("Type");
    const std::size_t before = s.ObjectCount();

    s.ReleaseObject(box); // held by d
    EXPECT_TRUE(s.Contains(box));
    s.ReleaseObject(type); // shared names stay
    EXPECT_TRUE(s.Contains(type));
    EXPECT_EQ(s.ObjectCount(), before);

    d->DeleteEntry("MediaBox"); // the array goes, its items stay until Reset
    EXPECT_EQ(s.ObjectCount(), before - 1);
    s.Reset();
    EXPECT_EQ(s.ObjectCount(), 0u);
}

// A stream still held by an array survives Release, and its dictionary with it. Releasing an
// unheld stream makes three objects (stream, dictionary, /Length number) and frees two, so the
// count rises by exactly one.
TEST(PdfStore, StreamDictionaryLivesAsLongAsItsStream) {
    TPDFStructure s;
    TPDFStream* stream = s.NewStream("abc", false);
    TPDFArray* holder = s.NewArray({stream});
    stream->Release(); // still held by the array
    ASSERT_TRUE(s.Contains(stream));
    ASSERT_TRUE(s.Contains(stream->Dictionary()));
    EXPECT_EQ(holder->Serialize(), "[ <<\n/Length 3\n>>\nstream\nabc\nendstream ]");

    const std::size_t before = s.ObjectCount();
    s.NewStream("x", false)->Release(); // stream, dictionary and /Length number: the number stays
    EXPECT_EQ(s.ObjectCount(), before + 1);
}

// A picture dropped for an identical one keeps its stream with no data: the memory of its bytes must go
// too, or a document of repeated pictures grows by a picture a page.
TEST(PdfStore, StreamDataReplacedLetsTheOldBytesGo) {
    TPDFStructure s;
    // Each pass first sets 1 MB of data, then shorter data (empty, then "short"). A capacity below
    // 4096 shows the large buffer was given back, not just cut down in size.
    TPDFStream* stream = s.NewStream(std::string(std::size_t{1} << 20, 'x'), false);
    for (const std::string_view shorter : {std::string_view(), std::string_view("short")}) {
        stream->SetRawData(std::string(std::size_t{1} << 20, 'y'));
        stream->SetRawData(shorter);
        EXPECT_EQ(stream->Data(), shorter);
        EXPECT_LT(stream->Data().capacity(), std::size_t{4096});
    }
}

// Of 20000 numbers, those with i % 3 == 0 (0, 3, …, 19998: 6667 of them) go into the array and the
// rest are released. That leaves the array plus 6667 numbers, and item 6666 holds 19998.
TEST(PdfStore, ManyReleasesKeepTheStoreConsistent) {
    TPDFStructure s;
    TPDFArray* keep = s.NewEmptyArray();
    for (int i = 0; i < 20000; ++i) {
        TPDFNumeric* n = s.NewNumeric(i);
        if (i % 3 == 0) keep->Add(n);
        else s.ReleaseObject(n);
    }
    EXPECT_EQ(s.ObjectCount(), 1u + 6667u);
    for (std::size_t i = 0; i < keep->Count(); ++i) EXPECT_TRUE(s.Contains(keep->Item(i)));
    EXPECT_EQ(As<TPDFNumeric>(keep->Item(6666))->AsInteger(), 19998);
}

// Inserting at an index equal to the count appends (4 goes at index 3 of [1 2 3]), and an index
// past that is ignored. Replace frees the old number, so adding the name and dropping the number
// leaves the count unchanged. Item returns null out of range.
TEST(PdfArray, InsertReplaceAndBounds) {
    TPDFStructure s;
    TPDFArray* a = s.NewIntegerArray({1, 3});
    a->Insert(1, s.NewNumeric(2));
    a->Insert(3, s.NewNumeric(4));
    a->Insert(9, s.NewNumeric(9)); // beyond the end: nothing
    EXPECT_EQ(a->Serialize(), "[ 1 2 3 4 ]");
    const std::size_t before = s.ObjectCount();
    a->Replace(0, s.NewName("X")); // the replaced number is freed
    EXPECT_EQ(s.ObjectCount(), before);
    EXPECT_EQ(a->Item(10), nullptr);
    EXPECT_FALSE(a->AllNumeric());
    EXPECT_TRUE(s.NewIntegerArray({1, 2})->AllNumeric());
}

// A freshly parsed dictionary is unmodified, and changing a number nested in it marks it modified.
// ShiftObjectNumbers adds 10 to every reference, including those inside the Kids array. Refers is
// true for the dictionary's own value and false for an unrelated null.
TEST(PdfObjects, ModifiedFlagsAndShifting) {
    TPDFStructure s;
    auto* d = As<TPDFDictionary>(s.ParseObject("<< /Kids [ 1 0 R 2 0 R ] /Parent 3 0 R /N 5 >>"));
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->IsModified());
    As<TPDFNumeric>(d->GetValue("N"))->SetValue(6);
    EXPECT_TRUE(d->IsModified());
    d->ShiftObjectNumbers(10);
    EXPECT_EQ(d->Serialize(), "<<\n/Kids [ 11 0 R 12 0 R ]\n/Parent 13 0 R\n/N 6\n>>\n");
    EXPECT_TRUE(d->Refers(d->GetValue("Kids")));
    EXPECT_FALSE(d->Refers(s.NewNull()));
}

// An array that contains itself cannot be written. Its whole entry, key included, becomes the line
// "% bug ", while the entries around it are still written.
TEST(PdfObjects, AnEntryThatCannotBeWrittenBecomesABugComment) {
    TPDFStructure s;
    TPDFArray* loop = s.NewEmptyArray();
    loop->Add(loop);
    TPDFDictionary* d = s.NewDictionary();
    d->SetValue("A", s.NewNumeric(1));
    d->SetValue("Loop", loop);
    d->SetValue("B", s.NewNumeric(2));
    EXPECT_EQ(d->Serialize(), "<<\n/A 1\n% bug \n/B 2\n>>\n");
}

// 5000 repeated bytes compress well, so the flate data is shorter and /Length matches its packed
// size. SetData with false removes /Filter and sets /Length to the 5 plain bytes.
TEST(PdfStream, SetDataAndDecodedData) {
    TPDFStructure s;
    const std::string text(5000, 'q');
    TPDFStream* packed = s.NewStream(text, true);
    EXPECT_EQ(As<TPDFName>(packed->Dictionary()->GetValue("Filter"))->Value(), "FlateDecode");
    EXPECT_LT(packed->Data().size(), text.size());
    EXPECT_EQ(packed->Dictionary()->GetInteger("Length", -1), static_cast<int>(packed->Data().size()));
    EXPECT_EQ(packed->DecodedData(), text);

    packed->SetData("plain", false);
    EXPECT_EQ(packed->Dictionary()->GetValue("Filter"), nullptr);
    EXPECT_EQ(packed->Dictionary()->GetInteger("Length", -1), 5);
    EXPECT_EQ(packed->DecodedData(), "plain");
}

// Filters run in array order: hex first, then Flate, whose reference (object 9) resolves through
// the lookup. The null in DecodeParms leaves the hex step without parameters. Predictor 12 uses
// rows of 1 tag byte plus 3 columns, and tag 2 ("Up") adds the row above. The first row adds
// zeros, giving 1 2 3, and the second adds 1 1 1 to that, giving 2 3 4.
TEST(PdfStream, FilterChainsWithParametersAndReferences) {
    // Rows of 3 bytes with PNG "Up" filtering, deflated, then hex-encoded.
    const std::string rows = std::string("\x02\x01\x02\x03", 4) + std::string("\x02\x01\x01\x01", 4);
    std::string deflated;
    ASSERT_TRUE(FlateCompress(rows, deflated));
    std::string hex;
    for (unsigned char c : deflated) {
        static const char* digits = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    TPDFStructure s;
    TPDFName* filterName = s.NewName("FlateDecode");
    s.lookup = [&](const TPDFIndRef& r) -> TPDFObject* { return r.Number() == 9 ? filterName : nullptr; };
    TPDFStream* stream = s.NewStream("", false);
    // '>' marks the end of ASCIIHex data.
    stream->SetRawData(hex + ">");
    stream->Dictionary()->SetValue("Filter", s.NewArray({s.NewName("ASCIIHexDecode"), s.NewIndRef(9, 0)}));
    stream->Dictionary()->SetValue("DecodeParms",
                                   s.ParseObject("[ null << /Predictor 12 /Columns 3 >> ]"));
    EXPECT_EQ(stream->DecodedData(), std::string("\x01\x02\x03\x02\x03\x04", 6));

    // /DP stands in for /DecodeParms; an unknown filter passes the bytes on.
    TPDFStream* abbreviated = s.NewStream("", false);
    abbreviated->SetRawData(deflated);
    abbreviated->Dictionary()->SetValue("Filter", s.ParseObject("[ /Fl /JBIG2Decode ]"));
    abbreviated->Dictionary()->SetValue("DP", s.ParseObject("<< /Predictor 12 /Columns 3 >>"));
    EXPECT_EQ(abbreviated->DecodedData(), std::string("\x01\x02\x03\x02\x03\x04", 6));

    TPDFStream* broken = s.NewStream("", false);
    broken->SetRawData("not zlib at all");
    broken->Dictionary()->SetValue("Filter", s.NewName("FlateDecode"));
    // Data that cannot be inflated decodes to an empty string.
    EXPECT_EQ(broken->DecodedData(), "");
}

} // namespace
} // namespace pictavo
