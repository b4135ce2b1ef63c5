// Each limit of pdf/limits.h met just inside and just over, where other tests only go far beyond it.
#include "pdf/document.h"
#include "pdf/filters.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/raster.h"
#include "pdf/tiff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// Smallest page tree used below: catalog 1 names pages 2, whose only kid is page 3; tests append
// their own objects and cross-reference data after these three.
const std::string kHead = "%PDF-1.5\n";
const std::string kCatalog = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
const std::string kPages = "2 0 obj\n<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>\nendobj\n";
const std::string kPage = "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>\nendobj\n";

// Formats an offset as the ten-digit zero-padded field of a classic cross-reference entry, so 9
// becomes "0000000009"; the 16-byte buffer holds the ten digits and the terminator.
std::string Offset10(std::size_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%010zu", offset);
    return text;
}

// Counts arrays nested through their first items, stopping at the first item that is not an array,
// so the parse of "[[7]]" gives 2.
int ArrayDepth(TPDFObject* o) {
    int depth = 0;
    for (; auto* a = As<TPDFArray>(o); o = a->Item(0)) ++depth;
    return depth;
}

TEST(Limits, NestingJustOverTheLimitIsCut) {
    TPDFStructure s;
    // One level more than allowed, in both arrays and dictionaries: the parser is expected to keep
    // exactly kMaxObjectNesting levels and cut the rest.
    const int over = kMaxObjectNesting + 1;
    EXPECT_EQ(ArrayDepth(s.ParseObject(std::string(over, '[') + "7" + std::string(over, ']'))),
              kMaxObjectNesting);
    std::string dicts;
    // Dictionaries are opened and never closed, each holding the next one under /A.
    for (int i = 0; i < over; ++i) dicts += "<</A ";
    int depth = 0;
    // Walks the chain through /A until a value is not a dictionary, counting one per level.
    for (TPDFObject* o = s.ParseObject(dicts); auto* d = As<TPDFDictionary>(o); o = d->GetValue("A")) ++depth;
    EXPECT_EQ(depth, kMaxObjectNesting);
}

// A stream of `plain` coded by `filter`, decoded with room for exactly `plain.size()` bytes and one less.
void ExpectStreamLimit(const std::string& filter, const std::string& coded, const std::string& plain) {
    // Labels failures with the filter name, since one test calls this for several filters.
    SCOPED_TRACE(filter);
    TPDFStructure s;
    TPDFStream* stream = s.NewStream({}, false);
    stream->SetRawData(coded);
    stream->Dictionary()->SetValue("Filter", s.NewName(filter));
    // The second argument is the most decoded bytes allowed: at exactly the plain length the whole
    // text comes back, and one byte fewer gives an empty string rather than a cut prefix.
    EXPECT_EQ(stream->DecodedData(nullptr, plain.size()), plain);
    EXPECT_EQ(stream->DecodedData(nullptr, plain.size() - 1), "");
}

TEST(Limits, StreamJustOverTheInflateLimitDecodesToNothing) {
    const std::string plain(1000, 'a');
    std::string flate;
    ASSERT_TRUE(FlateCompress(plain, flate));
    ExpectStreamLimit("FlateDecode", flate, plain);
    std::string hex;
    // Each 'a' (0x61) is written as the hex pair "61", giving 2000 digits; the ">" appended below
    // ends the data.
    for (char c : plain) hex += "6" + std::string(1, c == 'a' ? '1' : '0');
    ExpectStreamLimit("ASCIIHexDecode", hex + ">", plain);
    std::string runs;
    // A length byte of 257 - n repeats the next byte n times, so 0x81 (129) gives 128 copies, and
    // seven such runs make 896 bytes.
    for (int i = 0; i < 7; ++i)
        runs += "\x81"
                "a"; // 7 runs of 128
    // 1000 % 128 is 104 and 257 - 104 is 153, one last run of 104 copies bringing the total to
    // 1000; the 0x80 byte ends the data.
    runs += std::string(1, static_cast<char>(257 - 1000 % 128)) + "a\x80";
    ExpectStreamLimit("RunLengthDecode", runs, plain);
    // Each 'z' stands for four zero bytes, so 250 of them decode to 1000 zeros.
    ExpectStreamLimit("ASCII85Decode", std::string(250, 'z') + "~>", std::string(1000, '\0'));
}

TEST(Limits, LimitDefaultsToTheConstant) {
    TPDFStructure s;
    // All 5000 bytes decode when no limit is passed, so the default limit is not below that size.
    TPDFStream* stream = s.NewStream(std::string(5000, 'x'), true);
    EXPECT_EQ(stream->DecodedData(), std::string(5000, 'x'));
}

// Objects 1-3 in a flate object stream (object 4), found through an unfiltered cross-reference stream
// (object 5). `inflated` is what loading it decodes: the cross-reference data and the container's.
std::string ObjectStreamFile(std::size_t& inflated) {
    const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>"};
    // Builds the object stream's index of "number offset" pairs, offsets counted from the first
    // object; the catalog text is 33 characters plus a newline, so the second pair reads "2 34 ".
    std::string header, body;
    for (int i = 0; i < 3; ++i) {
        header += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
        body += objects[i] + "\n";
    }
    const std::string plain = header + body;
    std::string packed;
    EXPECT_TRUE(FlateCompress(plain, packed));
    std::string file = kHead;
    const std::size_t at4 = file.size();
    // /First is the length of the index, so the first object starts right after the pairs in the
    // inflated data.
    file += "4 0 obj\n<< /Type /ObjStm /N 3 /First " + std::to_string(header.size()) +
            " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed +
            "\nendstream\nendobj\n";
    const std::size_t at5 = file.size();
    // One 4-byte record for /W [ 1 2 1 ]: a type byte, the middle field as two bytes with the high
    // byte first, and one last byte; two bytes hold offsets up to 65535, enough for this small
    // file.
    auto entry = [](int type, std::size_t field, int third) {
        return std::string{static_cast<char>(type), static_cast<char>(field >> 8),
                           static_cast<char>(field & 0xFF), static_cast<char>(third)};
    };
    // Object 0 is free, objects 1 to 3 are type 2 inside stream 4 at indexes 0, 1 and 2, and
    // objects 4 and 5 are type 1 at their byte offsets.
    const std::string xref = entry(0, 0, 0) + entry(2, 4, 0) + entry(2, 4, 1) + entry(2, 4, 2) +
                             entry(1, at4, 0) + entry(1, at5, 0);
    file += "5 0 obj\n<< /Type /XRef /W [ 1 2 1 ] /Size 6 /Root 1 0 R /Length " +
            std::to_string(xref.size()) + " >>\nstream\n" + xref + "\nendstream\nendobj\nstartxref\n" +
            std::to_string(at5) + "\n%%EOF\n";
    // Six records of 4 bytes make 24 bytes of cross-reference data, added to the inflated
    // container text.
    inflated = xref.size() + plain.size();
    return file;
}

TEST(Limits, DocumentJustOverTheInflateBudgetLosesItsObjectStream) {
    std::size_t inflated = 0;
    const std::string file = ObjectStreamFile(inflated);
    {
        TPDFDocument doc;
        // A budget of exactly the decoded total still loads the catalog out of the container.
        doc.maxLoadInflatedBytes = inflated;
        ASSERT_EQ(doc.LoadFromBytes(file, u""), 0);
        EXPECT_EQ(doc.Catalog()->GetType(), "Catalog");
    }
    {
        TPDFDocument doc;
        // One byte less and the container is not inflated, so the load reports a different result.
        doc.maxLoadInflatedBytes = inflated - 1;
        EXPECT_EQ(doc.LoadFromBytes(file, u""), 2); // the catalog was in the container
    }
    TPDFDocument doc;
    // A new document starts with the library constant as its budget.
    EXPECT_EQ(doc.maxLoadInflatedBytes, kMaxInflatedDocumentBytes);
}

// Whether any object of the document is this string (the number itself may be reused for a new object).
bool HoldsString(TPDFDocument& doc, const std::string& bytes) {
    // Numbers are gathered before any IndirectValue call; only string values are then compared,
    // byte for byte.
    std::vector<std::int32_t> numbers;
    for (const TPDFIndObj& o : doc.IndirectObjects()) numbers.push_back(o.objectNumber);
    for (std::int32_t n : numbers)
        if (auto* s = As<TPDFString>(doc.IndirectValue(n)); s && s->Bytes() == bytes) return true;
    return false;
}

TEST(Limits, ObjectNumbersJustOverTheLimitAreNotRead) {
    // big is the largest allowed object number and over the first refused one.
    const std::string big = std::to_string(kMaxObjectNumber);
    const std::string over = std::to_string(kMaxObjectNumber + 1);
    const std::string objects =
        kCatalog + kPages + kPage + big + " 0 obj\n(in)\nendobj\n" + over + " 0 obj\n(out)\nendobj\n";
    // Found by the scan of a file without cross-reference data.
    {
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(kHead + objects + "trailer\n<< /Root 1 0 R >>\n", u""), 0);
        EXPECT_TRUE(HoldsString(doc, "in"));
        EXPECT_FALSE(HoldsString(doc, "out"));
    }
    // Listed by a cross-reference table.
    std::string file = kHead;
    std::vector<std::size_t> at;
    for (const std::string& o : {kCatalog, kPages, kPage}) {
        at.push_back(file.size());
        file += o;
    }
    const std::size_t atBig = file.size();
    file += big + " 0 obj\n(in)\nendobj\n";
    const std::size_t atOver = file.size();
    file += over + " 0 obj\n(out)\nendobj\n";
    const std::size_t xref = file.size();
    // The first subsection covers objects 0 to 3: the free list head and the three skeleton
    // objects.
    file += "xref\n0 4\n0000000000 65535 f \n";
    for (std::size_t a : at) file += Offset10(a) + " 00000 n \n";
    // A second subsection starting at big with two entries, so its second entry names over.
    file += big + " 2\n" + Offset10(atBig) + " 00000 n \n" + Offset10(atOver) + " 00000 n \n";
    file += "trailer\n<< /Size " + over + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file, u""), 0);
    // Dropping the over-limit entry leaves no load note behind.
    EXPECT_TRUE(doc.loadNotes.empty());
    EXPECT_TRUE(HoldsString(doc, "in"));
    EXPECT_FALSE(HoldsString(doc, "out"));
}

// `sections` classic sections chained by /Prev; only the oldest lists object 5.
std::string XrefChain(std::size_t sections) {
    // Object 5 is listed only in the oldest section; middle sections list just the free object 0
    // and the newest lists 0 to 3, so object 5 is found only if every /Prev is followed. With
    // sections = 3 the loop adds one middle section.
    std::string file = kHead;
    std::vector<std::size_t> at;
    for (const std::string& o : {kCatalog, kPages, kPage, std::string("5 0 obj\n(oldest)\nendobj\n")}) {
        at.push_back(file.size());
        file += o;
    }
    // prev holds the position of the last section written; the oldest section has no /Prev, which
    // ends the chain.
    std::size_t prev = file.size();
    file += "xref\n5 1\n" + Offset10(at[3]) + " 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R >>\n";
    for (std::size_t i = 1; i + 1 < sections; ++i) {
        const std::size_t here = file.size();
        file += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " +
                std::to_string(prev) + " >>\n";
        prev = here;
    }
    const std::size_t newest = file.size();
    file += "xref\n0 4\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < 3; ++i) file += Offset10(at[i]) + " 00000 n \n";
    file += "trailer\n<< /Size 6 /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
            std::to_string(newest) + "\n%%EOF\n";
    return file;
}

TEST(Limits, XrefSectionsJustOverTheLimitAreNotFollowed) {
    {
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(XrefChain(kMaxXrefSections), u""), 0);
        // At exactly the limit every section is read and object 5 is reached.
        EXPECT_NE(doc.FindIndirect(5), nullptr);
    }
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(XrefChain(kMaxXrefSections + 1), u""), 0);
    // One section more and the oldest is left unread, so object 5 stays unknown.
    EXPECT_EQ(doc.FindIndirect(5), nullptr);
}

// Streams 10, 11, ... each with its /Length in the next object, the last /Length a plain number (`streams`
// streams): loading the first needs all of them, one inside the other.
std::string LengthChain(int streams) {
    // With streams = 2 the file holds streams 10 and 11, whose lengths are objects 11 and 12, and
    // object 12 is the number 2, the length of "ab".
    std::string file = kHead + kCatalog + kPages + kPage;
    for (int i = 0; i < streams; ++i)
        file += std::to_string(10 + i) + " 0 obj\n<< /Length " + std::to_string(11 + i) +
                " 0 R >>\nstream\nab\n"
                "endstream\nendobj\n";
    file += std::to_string(10 + streams) + " 0 obj\n2\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
    return file;
}

TEST(Limits, LoadNestingJustOverTheLimitStops) {
    // The limit minus one, where the chain fits, and the limit itself, where it is one level too
    // deep.
    for (const int streams : {kMaxLoadNesting - 1, kMaxLoadNesting}) {
        SCOPED_TRACE(streams);
        TPDFDocument doc;
        ASSERT_EQ(doc.LoadFromBytes(LengthChain(streams), u""), 0);
        ASSERT_NE(doc.IndirectValue(10), nullptr);
        // The number is loaded at depth streams + 1; the stream before it needs it for its /Length.
        TPDFIndObj* last = doc.FindIndirect(10 + streams - 1);
        ASSERT_NE(last, nullptr);
        ASSERT_TRUE(last->loaded);
        // With streams = kMaxLoadNesting the number would be loaded at depth kMaxLoadNesting + 1,
        // past the limit.
        const bool inside = streams + 1 <= kMaxLoadNesting;
        // The innermost stream stays a stream only when its length could be read; otherwise the
        // number object is flagged damaged instead.
        EXPECT_EQ(As<TPDFStream>(last->value) != nullptr, inside);
        EXPECT_EQ(doc.FindIndirect(10 + streams)->damaged, !inside);
    }
}

// A /Length far past the 64-bit range is wrong like any other: the data runs to the keyword.
TEST(Limits, LengthPastTheIntegerRangeIsRepaired) {
    // A 1 followed by 61 zeros is 10^61, far past the largest 64-bit integer of about 1.8 × 10^19.
    const std::string file = kHead + kCatalog + kPages + kPage + "4 0 obj\n<< /Length 1" +
                             std::string(61, '0') + " >>\nstream\nabc\nendstream\nendobj\n" +
                             "trailer\n<< /Root 1 0 R >>\n";
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(file, u""), 0);
    auto* stream = As<TPDFStream>(doc.IndirectValue(4));
    ASSERT_NE(stream, nullptr);
    // The data is read up to endstream instead, giving the three bytes.
    EXPECT_EQ(stream->Data(), "abc");
}

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    // Low byte first: 42 written as two bytes becomes 0x2A 0x00.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The raster guards every decoder; the decoders' own tables refuse pictures one pixel over as well.
TEST(Limits, RastersJustOverThePixelLimitAreNotAllocated) {
    // Checked at compile time to equal a 16384 by 16384 square, so one more row is 16384 pixels
    // over the limit.
    static_assert(std::uint64_t{16384} * 16384 == kMaxImagePixels);
    TPDFRaster raster;
    EXPECT_TRUE(raster.Allocate(16384, 16384, 1));
    TPDFRaster over;
    EXPECT_FALSE(over.Allocate(16384, 16385, 1));
    // A refused request leaves the pixel buffer empty.
    EXPECT_TRUE(over.pixels.empty());
}

// A little-endian TIFF whose chain holds `count` empty IFDs, one after the other.
std::string IfdChain(std::size_t count) {
    // "II" marks little-endian order, 42 is the TIFF mark, and 8 is the offset of the first IFD,
    // right after this 8-byte header.
    std::string file = "II";
    PutLe(file, 42, 2);
    PutLe(file, 8, 4);
    for (std::size_t i = 0; i < count; ++i) {
        // Each IFD is a zero entry count and a 4-byte link; the next IFD starts just after that
        // link (the first at 8, the second at 14), and the last link is 0, ending the chain.
        PutLe(file, 0, 2);
        PutLe(file, i + 1 < count ? static_cast<std::uint32_t>(file.size() + 4) : 0, 4);
    }
    return file;
}

TEST(Limits, IfdsJustOverTheLimitAreNotCounted) {
    EXPECT_EQ(TPDFTIFF::CountPages(IfdChain(kMaxTiffPages)), static_cast<int>(kMaxTiffPages));
    // One IFD over the limit does not fail the count; counting stops at the limit.
    EXPECT_EQ(TPDFTIFF::CountPages(IfdChain(kMaxTiffPages + 1)), static_cast<int>(kMaxTiffPages));
}

} // namespace
} // namespace pictavo
