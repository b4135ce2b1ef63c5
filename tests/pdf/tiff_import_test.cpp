// TIFF pages as image objects: the parser's page records, the exact objects each way writes, the refusals,
// and damaged files. Files are made by hand so that every tag and strip is exactly what a case needs.
#include "pdf/filters.h"
#include "pdf/lectern.h"
#include "pdf/tiff.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>

namespace pictavo {
namespace {

using namespace std::string_literals;

enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

struct Field {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint32_t> values; // RATIONAL: numerator, denominator pairs
    std::string bytes;                 // UNDEFINED data
    std::uint32_t forcedCount = 0;     // when set: this count and values[0] as the raw value field
};

Field Short(std::uint16_t tag, std::vector<std::uint32_t> v) {
    return {tag, kShort, std::move(v), {}};
}
Field Long(std::uint16_t tag, std::vector<std::uint32_t> v) {
    return {tag, kLong, std::move(v), {}};
}
Field Rational(std::uint16_t tag, std::uint32_t n, std::uint32_t d) {
    return {tag, kRational, {n, d}, {}};
}
Field Undefined(std::uint16_t tag, std::string b) {
    return {tag, kUndefined, {}, std::move(b)};
}
Field Forced(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    return {tag, type, {value}, {}, count};
}

struct PageSpec {
    std::vector<Field> fields;
    std::vector<std::string> strips; // written with offsets and byte counts (tile tags when tiled)
    bool tiled = false;
};

class Bytes {
public:
    explicit Bytes(bool big) : big_(big) {}
    std::string U16(std::uint32_t v) const {
        std::string s{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
        if (big_) std::swap(s[0], s[1]);
        return s;
    }
    std::string U32(std::uint32_t v) const {
        return big_ ? U16(v >> 16) + U16(v & 0xFFFF) : U16(v & 0xFFFF) + U16(v >> 16);
    }

private:
    bool big_;
};

std::string MakeTiff(std::vector<PageSpec> pages, bool big = false) {
    const Bytes b(big);
    std::string out = big ? "MM\0*"s : "II*\0"s;
    std::size_t link = out.size();
    out += b.U32(0);
    for (PageSpec& page : pages) {
        if (!page.strips.empty()) {
            std::vector<std::uint32_t> offsets, counts;
            for (const std::string& strip : page.strips) {
                offsets.push_back(static_cast<std::uint32_t>(out.size()));
                counts.push_back(static_cast<std::uint32_t>(strip.size()));
                out += strip;
            }
            page.fields.push_back(Long(page.tiled ? 324 : 273, offsets));
            page.fields.push_back(Long(page.tiled ? 325 : 279, counts));
        }
        std::stable_sort(page.fields.begin(), page.fields.end(),
                         [](const Field& x, const Field& y) { return x.tag < y.tag; });
        std::string entries;
        for (const Field& f : page.fields) {
            std::string data = f.bytes;
            for (std::uint32_t v : f.values) data += f.type == kShort ? b.U16(v) : b.U32(v);
            const std::uint32_t count = f.forcedCount ? f.forcedCount
                                        : f.type == kRational
                                            ? static_cast<std::uint32_t>(f.values.size() / 2)
                                        : f.type == kUndefined ? static_cast<std::uint32_t>(f.bytes.size())
                                                               : static_cast<std::uint32_t>(f.values.size());
            std::string value;
            if (f.forcedCount) {
                value = b.U32(f.values[0]);
            } else if (data.size() <= 4) {
                value = data + std::string(4 - data.size(), '\0');
            } else {
                if (out.size() % 2) out += '\0';
                value = b.U32(static_cast<std::uint32_t>(out.size()));
                out += data;
            }
            entries += b.U16(f.tag) + b.U16(f.type) + b.U32(count) + value;
        }
        if (out.size() % 2) out += '\0';
        out.replace(link, 4, b.U32(static_cast<std::uint32_t>(out.size())));
        out += b.U16(static_cast<std::uint32_t>(page.fields.size())) + entries;
        link = out.size();
        out += b.U32(0);
    }
    return out;
}

// The tags every page has: size, samples, compression, photometric, rows per strip.
std::vector<Field> Basic(std::uint32_t w, std::uint32_t h, std::uint32_t bits, std::uint32_t spp,
                         std::uint32_t photometric, std::uint32_t compression, std::uint32_t rps) {
    return {Long(256, {w}),
            Long(257, {h}),
            Short(258, std::vector<std::uint32_t>(spp, bits)),
            Short(259, {compression}),
            Short(262, {photometric}),
            Short(277, {spp}),
            Long(278, {rps})};
}

std::vector<Field> With(std::vector<Field> fields, std::initializer_list<Field> more) {
    fields.insert(fields.end(), more);
    return fields;
}

// Literal codes only (a clear code every 250 bytes keeps them 9 bits wide): valid LZW for any bytes.
std::string LzwLiterals(std::string_view data) {
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 250 == 0) codes.push_back(256);
        codes.push_back(static_cast<unsigned char>(data[i]));
    }
    codes.push_back(257);
    std::string out;
    std::uint32_t acc = 0;
    int n = 0;
    for (unsigned c : codes) {
        acc = acc << 9 | c;
        n += 9;
        while (n >= 8) {
            out += static_cast<char>(acc >> (n - 8) & 0xFF);
            n -= 8;
        }
    }
    if (n > 0) out += static_cast<char>(acc << (8 - n) & 0xFF);
    return out;
}

std::string Zlib(std::string_view data) {
    std::string out;
    EXPECT_TRUE(FlateCompress(data, out));
    return out;
}

std::string Be16(int v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Segment(int marker, const std::string& body) {
    return std::string{'\xFF', static_cast<char>(marker)} + Be16(static_cast<int>(body.size()) + 2) + body;
}
// A JPEG strip as libtiff writes them: no tables of its own, a frame header with the strip's size.
std::string JpegStrip(int w, int h, int components, char fill) {
    return "\xFF\xD8"s +
           Segment(0xC0, "\x08" + Be16(h) + Be16(w) + static_cast<char>(components) +
                             std::string(static_cast<std::size_t>(components) * 3, '\x11')) +
           Segment(0xDA, "\x01\x01\x00\x00\x3F\x00"s) + std::string(5, fill) + "\xFF\xD9";
}
const std::string kTables = "\xFF\xD8"s + Segment(0xDB, std::string(65, '\x02')) + "\xFF\xD9";
const std::string kAdobe = "\xFF\xEE\x00\x0E"
                           "Adobe\x00\x64\x80\x00\x00\x00\x00"s;

struct Imported {
    std::unique_ptr<TLectern> pdf = std::make_unique<TLectern>();
    int handle = 0;
    TPDFStream* stream = nullptr;
    std::string Dict() const { return stream->Dictionary()->Serialize(); }
    std::string Entry(const char* key) const {
        TPDFObject* v = stream->Dictionary()->GetValue(key);
        return v ? v->Serialize() : "";
    }
    TPDFImage* Image() const { return pdf->SelectedImage(); }
    // The objects of the form's /XObject dictionary, in the order they were entered.
    std::vector<std::pair<std::string, TPDFStream*>> Strips() const {
        std::vector<std::pair<std::string, TPDFStream*>> out;
        auto* resources = As<TPDFDictionary>(stream->Dictionary()->GetValue("Resources"));
        auto* xobjects = resources ? As<TPDFDictionary>(resources->GetValue("XObject")) : nullptr;
        for (std::size_t i = 0; xobjects && i < xobjects->Count(); ++i)
            out.emplace_back(xobjects->EntryAt(i).key->Value(),
                             As<TPDFStream>(As<TPDFIndRef>(xobjects->EntryAt(i).value)->Resolve()));
        return out;
    }
};

Imported Import(const std::string& tiff) {
    Imported r;
    r.handle = r.pdf->AddImageFromBytes(tiff, 0);
    if (r.handle) r.stream = As<TPDFStream>(r.Image()->xobjectRef->Resolve());
    return r;
}

// ---------------------------------------------------------------------------------------------------------
// The parser's page records

TEST(TiffParser, PageRecordRules) {
    struct Case {
        const char* what;
        std::vector<Field> fields;
        std::vector<std::string> strips;
        TTIFFPage expected; // only the fields compared below
    };
    auto page = [](std::int32_t bits, std::int32_t rps, std::uint8_t compression, std::int32_t xRes,
                   std::int32_t yRes) {
        TTIFFPage p;
        p.bitsPerSample = bits;
        p.rowsPerStrip = rps;
        p.compression = compression;
        p.xResolution = xRes;
        p.yResolution = yRes;
        return p;
    };
    const Case cases[] = {
        {"per centimetre times 2.54, rounded; no compression tag means none",
         {Long(256, {4}), Long(257, {10}), Short(296, {3}), Rational(282, 100, 1), Rational(283, 301, 2)},
         {"a"},
         page(8, 10, kTiffNone, 254, 382)},
        {"per inch as it is; one strip of rows per strip 1 holds the picture",
         {Long(256, {4}), Long(257, {10}), Long(278, {1}), Rational(282, 300, 2), Rational(283, 0, 0)},
         {"a"},
         page(8, 10, kTiffNone, 150, 0)},
        {"bits absent: 1 for Group 4",
         {Long(256, {4}), Long(257, {10}), Short(259, {4})},
         {"a"},
         page(1, 10, kTiffGroup4, 0, 0)},
        {"bits absent: 1 for Group 3 two-dimensional too",
         {Long(256, {4}), Long(257, {10}), Short(259, {3}), Long(292, {1})},
         {"a"},
         page(1, 10, kTiffGroup3TwoD, 0, 0)},
        {"bits given as 0 stay 0: no picture has them",
         {Long(256, {4}), Long(257, {10}), Short(258, {0})},
         {"a"},
         page(0, 10, kTiffNone, 0, 0)},
        {"bits absent: 8 for LZW",
         {Long(256, {4}), Long(257, {10}), Short(259, {5})},
         {"a"},
         page(8, 10, kTiffLzw, 0, 0)},
        {"bits above 32 become 0",
         {Long(256, {4}), Long(257, {10}), Short(258, {33}), Short(259, {8})},
         {"a"},
         page(0, 10, kTiffDeflate, 0, 0)},
        {"... and then 1 for PackBits",
         {Long(256, {4}), Long(257, {10}), Short(258, {40}), Short(259, {32773})},
         {"a"},
         page(1, 10, kTiffPackBits, 0, 0)},
        {"unknown compression is 0; rows per strip 0 means one strip of every row",
         {Long(256, {4}), Long(257, {10}), Short(259, {2}), Long(278, {0})},
         {"a", "b"},
         page(8, 10, kTiffUnsupported, 0, 0)},
        {"rows per strip beyond the picture",
         {Long(256, {4}), Long(257, {10}), Long(278, {0xFFFFFFFF})},
         {"a"},
         page(8, 10, kTiffNone, 0, 0)},
    };
    for (const Case& c : cases) {
        TPDFTIFF tiff;
        tiff.ReadTiff(MakeTiff({{c.fields, c.strips}}), 0);
        ASSERT_TRUE(tiff.valid) << c.what;
        TTIFFPage p;
        ASSERT_TRUE(tiff.GetPage(1, p)) << c.what;
        EXPECT_EQ(p.bitsPerSample, c.expected.bitsPerSample) << c.what;
        EXPECT_EQ(p.rowsPerStrip, c.expected.rowsPerStrip) << c.what;
        EXPECT_EQ(p.compression, c.expected.compression) << c.what;
        EXPECT_EQ(p.xResolution, c.expected.xResolution) << c.what;
        EXPECT_EQ(p.yResolution, c.expected.yResolution) << c.what;
    }
}

TEST(TiffParser, StripsFollowTheGeometryAndJpegStripsAreMadeWhole) {
    // Rows per strip 4 of 10 rows: three strips; the fourth entry is no part of the picture; a byte count
    // that is missing gives an empty strip.
    PageSpec spec{With(Basic(1, 10, 8, 1, 1, 1, 4), {}), {"aa", "bb", "cc", "dd"}};
    std::string file = MakeTiff({spec});
    TPDFTIFF tiff;
    tiff.ReadTiff(file, 0);
    ASSERT_EQ(tiff.pages.size(), 1u);
    EXPECT_EQ(tiff.pages[0].strips, (std::vector<std::string>{"aa", "bb", "cc"}));
    spec.fields.push_back(Long(273, {0, 2, 4}));
    spec.fields.push_back(Long(279, {2}));
    spec.strips.clear();
    tiff.ReadTiff(MakeTiff({spec}), 0);
    EXPECT_EQ(tiff.pages[0].strips, (std::vector<std::string>{"II", "", ""}));

    // One tile whose tile size says 0: the tile is the picture.
    tiff.ReadTiff(
        MakeTiff({{With(Basic(5, 7, 8, 1, 1, 1, 0), {Long(322, {0}), Long(323, {1})}), {"t"}, true}}), 0);
    EXPECT_EQ(tiff.pages[0].tileWidth, 5);
    EXPECT_EQ(tiff.pages[0].tileLength, 7);

    // JPEG: the tables lose their SOI and EOI, RGB adds the Adobe marker, each strip starts with the tables.
    const std::string strip = JpegStrip(8, 8, 3, 'x');
    for (int photometric : {2, 6}) {
        tiff.ReadTiff(
            MakeTiff({{With(Basic(8, 8, 8, 3, photometric, 7, 8), {Undefined(347, kTables)}), {strip}}}), 0);
        const std::string tables = kTables.substr(2, kTables.size() - 4) + (photometric == 2 ? kAdobe : "");
        EXPECT_EQ(tiff.pages[0].strips[0], "\xFF\xD8" + tables + strip.substr(2)) << photometric;
    }
}

TEST(TiffParser, ChainsPagesAndValidity) {
    const PageSpec one{Basic(2, 2, 8, 1, 1, 1, 2), {"abcd"}};
    const std::string three = MakeTiff({one, one, one});
    EXPECT_EQ(TPDFTIFF::CountPages(three), 3);
    TPDFTIFF tiff;
    tiff.ReadTiff(three, -1);
    EXPECT_EQ(tiff.pageCount, 3);
    tiff.ReadTiff(three, 1);
    EXPECT_EQ(tiff.pageCount, 1);
    EXPECT_EQ(tiff.ifdPositions.size(), 2u);

    // The last IFD points back at the first: each is counted once.
    std::string loop = MakeTiff({one, one});
    tiff.ReadTiff(loop, -1);
    ASSERT_EQ(tiff.ifdPositions.size(), 2u);
    const std::uint32_t first = tiff.ifdPositions[0];
    const std::size_t second = tiff.ifdPositions[1];
    const std::size_t entries = static_cast<std::uint8_t>(loop[second]);
    loop.replace(second + 2 + entries * 12, 4,
                 std::string{static_cast<char>(first), static_cast<char>(first >> 8), 0, 0});
    EXPECT_EQ(TPDFTIFF::CountPages(loop), 2);

    EXPECT_EQ(TPDFTIFF::CountPages("II\x2B\0\x08\0\0\0"s), 0); // 43 is not 42
    tiff.ReadTiff(MakeTiff({{With(Basic(2, 2, 8, 1, 1, 1, 2), {Long(324, {8}), Long(325, {4})}), {"abcd"}}}),
                  0);
    EXPECT_FALSE(tiff.valid); // strips and tiles in one page
}

// ---------------------------------------------------------------------------------------------------------
// The direct way

TEST(TiffDirect, FaxPageInOneStripIsOneImage) {
    struct Case {
        const char* what;
        std::uint32_t compression, photometric, t4Options;
        const char* tail; // the dictionary from /BitsPerComponent on
    };
    const Case cases[] = {
        {"Group 4, min-is-white", 4, 0, 0,
         "/BitsPerComponent 1\n/Decode [ 1 0 ]\n/DecodeParms <<\n/K -1\n/Columns 20\n/Rows 3\n/BlackIs1 "
         "true\n>>\n"},
        {"Group 4, min-is-black", 4, 1, 0,
         "/BitsPerComponent 1\n/DecodeParms <<\n/K -1\n/Columns 20\n/Rows 3\n/BlackIs1 true\n>>\n"},
        {"Group 3 one-dimensional", 3, 0, 0,
         "/BitsPerComponent 1\n/Decode [ 1 0 ]\n/DecodeParms <<\n/K 0\n/Columns 20\n/Rows 3\n/BlackIs1 "
         "true\n>>\n"},
        {"Group 3, 2-D coding and fill bits", 3, 0, 5,
         "/BitsPerComponent 1\n/Decode [ 1 0 ]\n/DecodeParms <<\n/K 1\n/Columns 20\n/Rows 3\n/BlackIs1 true\n"
         "/EncodedByteAlign true\n/EndOfLine true\n>>\n"},
        {"Group 3, fill bits only", 3, 0, 4,
         "/BitsPerComponent 1\n/Decode [ 1 0 ]\n/DecodeParms <<\n/K 0\n/Columns 20\n/Rows 3\n/BlackIs1 true\n"
         "/EncodedByteAlign true\n/EndOfLine true\n>>\n"},
    };
    const std::string strip = "\x26\xA0\x00\x10\x01"s;
    for (const Case& c : cases) {
        const Imported r = Import(
            MakeTiff({{With(Basic(20, 3, 1, 1, c.photometric, c.compression, 3), {Long(292, {c.t4Options})}),
                       {strip}}}));
        ASSERT_NE(r.handle, 0) << c.what;
        EXPECT_EQ(r.stream->Data(), strip) << c.what;
        EXPECT_EQ(r.Dict(),
                  "<<\n/Length 5\n/Subtype /Image\n/Width 20\n/Height 3\n/ColorSpace /DeviceGray\n"s +
                      c.tail + "/Filter /CCITTFaxDecode\n>>\n")
            << c.what;
        EXPECT_EQ(r.Image()->kind, TPDFImage::kTiff);
        EXPECT_EQ(r.Image()->width, 20);
    }

    // Fill order 2: every byte bit-reversed.
    const Imported r =
        Import(MakeTiff({{With(Basic(20, 3, 1, 1, 0, 4, 3), {Short(266, {2})}), {"\x01\x80\x0F\x35"s}}}));
    ASSERT_NE(r.handle, 0);
    EXPECT_EQ(r.stream->Data(), "\x80\x01\xF0\xAC"s);
}

TEST(TiffDirect, LzwRgbWithPredictorInThreeStripsIsAFormOfThreeImages) {
    const std::vector<std::string> strips = {LzwLiterals(std::string(84, 's')), LzwLiterals(std::string(84, 't')),
                                             LzwLiterals(std::string(42, 'u'))};
    const Imported r = Import(MakeTiff({{With(Basic(7, 10, 8, 3, 2, 5, 4), {Short(317, {2})}), strips}}));
    ASSERT_NE(r.handle, 0);
    EXPECT_EQ(r.Entry("Subtype"), "/Form");
    EXPECT_EQ(r.Entry("BBox"), "[ 0 0 1 1 ]");
    EXPECT_EQ(r.Entry("Filter"), "/FlateDecode");
    const auto images = r.Strips();
    ASSERT_EQ(images.size(), 3u);
    const int heights[] = {4, 4, 2};
    std::string content;
    const char* places[] = {"q 1 0 0 0.4 0 0.6 cm /", "q 1 0 0 0.4 0 0.2 cm /", "q 1 0 0 0.2 0 0 cm /"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(images[i].second->Data(), strips[i]);
        EXPECT_EQ(images[i].second->Dictionary()->Serialize(),
                  "<<\n/Length " + std::to_string(strips[i].size()) + "\n/Subtype /Image\n/Width 7\n/Height " +
                      std::to_string(heights[i]) +
                      "\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Filter /LZWDecode\n"
                      "/DecodeParms <<\n/Predictor 2\n/Colors 3\n/Columns 7\n>>\n>>\n");
        content += places[i] + images[i].first + " Do Q\n";
    }
    EXPECT_EQ(r.stream->DecodedData(), content);
}

TEST(TiffDirect, FormNumbersHaveSixDecimalsAndTilesRunAcross) {
    // 7 rows in strips of 3: heights 3, 3, 1.
    const Imported strips = Import(MakeTiff(
        {{Basic(2, 7, 8, 1, 1, 5, 3), {LzwLiterals("aaaaaa"), LzwLiterals("bbbbbb"), LzwLiterals("cc")}}}));
    ASSERT_NE(strips.handle, 0);
    auto names = strips.Strips();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(strips.stream->DecodedData(), "q 1 0 0 0.428571 0 0.571429 cm /" + names[0].first + " Do Q\n" +
                                                "q 1 0 0 0.428571 0 0.142857 cm /" + names[1].first +
                                                " Do Q\n" + "q 1 0 0 0.142857 0 0 cm /" + names[2].first +
                                                " Do Q\n");

    // Tiles of 16 x 16 over 24 x 20: two across, two down; the padding lies outside the unit square.
    const std::vector<std::string> tiles(4, std::string(256, 'x'));
    const Imported tiled = Import(
        MakeTiff({{With(Basic(24, 20, 8, 1, 1, 1, 0), {Long(322, {16}), Long(323, {16})}), tiles, true}}));
    ASSERT_NE(tiled.handle, 0);
    names = tiled.Strips();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(tiled.stream->DecodedData(), "q 0.666667 0 0 0.8 0 0.2 cm /" + names[0].first + " Do Q\n" +
                                               "q 0.666667 0 0 0.8 0.666667 0.2 cm /" + names[1].first +
                                               " Do Q\n" + "q 0.666667 0 0 0.8 0 -0.6 cm /" + names[2].first +
                                               " Do Q\n" + "q 0.666667 0 0 0.8 0.666667 -0.6 cm /" +
                                               names[3].first + " Do Q\n");
    EXPECT_EQ(names[3].second->Dictionary()->GetValue("Width")->Serialize(), "16");
}

TEST(TiffDirect, ManySmallStripsGoInline) {
    // Deflate gray: 20 strips of 8 rows x 100 columns.
    std::vector<std::string> strips;
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        strips.push_back(Zlib(std::string(800, static_cast<char>(i * 10))));
        expected += "q 1 0 0 0.05 0 " + FormatPdfNumber(1 - (i + 1) * 8 / 160.0, 6) +
                    " cm\nBI\n/W 100 /H 8 /CS /G /BPC 8 /F /Fl\nID\n" + strips.back() + "\nEI\nQ\n";
    }
    const Imported deflate = Import(MakeTiff({{Basic(100, 160, 8, 1, 1, 8, 8), strips}}));
    ASSERT_NE(deflate.handle, 0);
    EXPECT_EQ(deflate.stream->DecodedData(), expected);
    EXPECT_EQ(deflate.Entry("Resources"), "");
    // The form is the only object the picture adds.
    EXPECT_EQ(deflate.pdf->SelectedDocument()->IndirectObjects().size(),
              TLectern().SelectedDocument()->IndirectObjects().size() + 1);

    // CCITT strips inline: the parameters of each strip, the fill-bits entries included.
    const Imported fax = Import(MakeTiff({{With(Basic(16, 5, 1, 1, 0, 3, 1), {Long(292, {5})}),
                                           std::vector<std::string>(5, "\x00\x01\xAC"s)}}));
    ASSERT_NE(fax.handle, 0);
    const std::string faxContent = fax.stream->DecodedData();
    EXPECT_EQ(faxContent.substr(0, faxContent.find("Q\n") + 2),
              "q 1 0 0 0.2 0 0.8 cm\nBI\n/W 16 /H 1 /CS /G /BPC 1 /D [ 1 0 ] /F /CCF /DP << /K 1 /Columns 16 "
              "/Rows 1 "
              "/BlackIs1 true /EncodedByteAlign true /EndOfLine true >>\nID\n\x00\x01\xAC\nEI\nQ\n"s);

    // Uncompressed strips are never inline, however small and many: they are joined into one image.
    const Imported raw = Import(MakeTiff({{Basic(2, 5, 8, 1, 1, 1, 1), {"ab", "cd", "ef", "gh", "ij"}}}));
    ASSERT_NE(raw.handle, 0);
    EXPECT_EQ(raw.Entry("Subtype"), "/Image");
    EXPECT_EQ(raw.Entry("Height"), "5");
    EXPECT_EQ(raw.stream->DecodedData(), "abcdefghij");
}

TEST(TiffDirect, InlineLzwSitsInStoredZlibBlocks) {
    // LZW of "ABC" (6 bytes): 78 01, a final stored block of 6 bytes, the bytes, and their Adler-32 0x05BA015D.
    const std::vector<std::string> strips(5, LzwLiterals("ABC"));
    const Imported r = Import(MakeTiff({{With(Basic(3, 5, 8, 1, 0, 5, 1), {Short(317, {2})}), strips}}));
    ASSERT_NE(r.handle, 0);
    const std::string wrapped = "\x78\x01\x01\x06\x00\xF9\xFF"s + LzwLiterals("ABC") + "\x05\xBA\x01\x5D"s;
    const std::string content = r.stream->DecodedData();
    EXPECT_EQ(content.substr(0, content.find("Q\n") + 2),
              "q 1 0 0 0.2 0 0.8 cm\nBI\n/W 3 /H 1 /CS /G /BPC 8 /D [ 1 0 ] /F [ /Fl /LZW ] "
              "/DP [ null << /Predictor 2 /Colors 1 /Columns 3 >> ]\nID\n" +
                  wrapped + "\nEI\nQ\n");
    std::string inflated;
    ASSERT_EQ(FlateDecompress(wrapped, inflated, 100), DecodeStatus::Ok);
    EXPECT_EQ(inflated, LzwLiterals("ABC"));
}

TEST(TiffDirect, ColourMapBecomesAnIndexedSpace) {
    std::vector<std::uint32_t> map(768);
    for (std::uint32_t i = 0; i < 256; ++i) {
        map[i] = i << 8;                      // red
        map[256 + i] = 0xFF00;                // green
        map[512 + i] = (255 - i) << 8 | 0xFF; // blue, low byte dropped
    }
    const Imported r =
        Import(MakeTiff({{With(Basic(2, 1, 8, 1, 3, 1, 1), {Short(320, map)}), {"\x00\x01"s}}}));
    ASSERT_NE(r.handle, 0);
    auto* space = As<TPDFArray>(r.stream->Dictionary()->GetValue("ColorSpace"));
    ASSERT_NE(space, nullptr);
    ASSERT_EQ(space->Count(), 4u);
    EXPECT_EQ(space->Item(1)->Serialize(), "/DeviceRGB");
    EXPECT_EQ(space->Item(2)->Serialize(), "255");
    const std::string hex = space->Item(3)->Serialize();
    EXPECT_EQ(hex.size(), 1536u + 2);
    EXPECT_EQ(hex.substr(0, 13), "<00FFFF01FFFE");
    EXPECT_EQ(hex.substr(hex.size() - 7), "FFFF00>");

    // A 4-bit map that is too short: the missing values are 0, the string still 6 x 16 digits long.
    const Imported shortMap = Import(
        MakeTiff({{With(Basic(2, 1, 4, 1, 3, 1, 1), {Short(320, {0xFFFF, 0x1200, 0x3400})}), {"\x01"s}}}));
    ASSERT_NE(shortMap.handle, 0);
    auto* shortSpace = As<TPDFArray>(shortMap.stream->Dictionary()->GetValue("ColorSpace"));
    ASSERT_NE(shortSpace, nullptr);
    EXPECT_EQ(shortSpace->Item(2)->Serialize(), "15");
    EXPECT_EQ(shortSpace->Item(3)->Serialize(), "<FF0000120000340000" + std::string(78, '0') + ">");
}

// ---------------------------------------------------------------------------------------------------------
// PackBits and JPEG ways

TEST(TiffPackBits, StripsBecomeOneRunLengthImage) {
    const std::vector<std::string> strips = {"\xFD\x07"s, "\x01\x08\x09\xFF\x0A"s};
    const Imported r = Import(MakeTiff({{Basic(4, 2, 8, 1, 0, 32773, 1), strips}}));
    ASSERT_NE(r.handle, 0);
    const std::string packed = r.stream->Data();
    EXPECT_EQ(r.Dict(),
              "<<\n/Length " + std::to_string(packed.size()) +
                  "\n/Filter [ /FlateDecode /RunLengthDecode ]\n/Type /XObject\n/Subtype /Image\n/Width 4\n"
                  "/Height 2\n/ColorSpace /DeviceGray\n/Decode [ 1 0 ]\n/BitsPerComponent 8\n>>\n");
    std::string inflated;
    ASSERT_EQ(FlateDecompress(packed, inflated, 1000), DecodeStatus::Ok);
    EXPECT_EQ(inflated, strips[0] + strips[1]);
    EXPECT_EQ(r.stream->DecodedData(), "\x07\x07\x07\x07\x08\x09\x0A\x0A"s);
}

TEST(TiffPackBits, TileColumnsAreImagesOrInlineBeyondFourColumns) {
    // 16 x 16 tiles: 3 columns x 2 rows (40 x 20) and 5 columns x 1 row (80 x 10).
    auto tiles = [](int n) {
        std::vector<std::string> t;
        for (int i = 0; i < n; ++i) { // two runs of 128: the whole 16 x 16 tile
            const std::string run = "\x81"s + static_cast<char>('a' + i);
            t.push_back(run + run);
        }
        return t;
    };
    const Imported few = Import(MakeTiff(
        {{With(Basic(40, 20, 8, 1, 1, 32773, 0), {Long(322, {16}), Long(323, {16})}), tiles(6), true}}));
    ASSERT_NE(few.handle, 0);
    const auto columns = few.Strips();
    ASSERT_EQ(columns.size(), 3u);
    std::string content;
    const char* x[] = {"0", "0.4", "0.8"};
    for (std::size_t c = 0; c < 3; ++c) {
        std::string inflated;
        FlateDecompress(columns[c].second->Data(), inflated, 1000);
        EXPECT_EQ(inflated, tiles(6)[c] + tiles(6)[c + 3]) << c;
        EXPECT_EQ(columns[c].second->Dictionary()->GetValue("Height")->Serialize(), "32");
        content += "q 0.4 0 0 1.6 " + std::string(x[c]) + " -0.6 cm /" + columns[c].first + " Do Q\n";
    }
    EXPECT_EQ(few.stream->Data(), content); // stored uncompressed
    EXPECT_EQ(few.Entry("Filter"), "");

    const Imported many = Import(MakeTiff(
        {{With(Basic(80, 10, 8, 1, 1, 32773, 0), {Long(322, {16}), Long(323, {16})}), tiles(5), true}}));
    ASSERT_NE(many.handle, 0);
    content.clear();
    for (int c = 0; c < 5; ++c) {
        content += "q 0.2 0 0 1.6 " + FormatPdfNumber(0.2 * c, 6) +
                   " -0.6 cm\nBI\n/W 16 /H 16 /CS /G /BPC 8 "
                   "/F [ /Fl /RL ]\nID\n" +
                   Zlib(tiles(5)[static_cast<std::size_t>(c)]) + "\nEI\nQ\n";
    }
    EXPECT_EQ(many.stream->Data(), content);
}

TEST(TiffJpeg, OneStripPassesThroughWithTablesAndAdobeMarker) {
    const std::string strip = JpegStrip(16, 8, 3, 'x');
    const Imported r =
        Import(MakeTiff({{With(Basic(16, 8, 8, 3, 2, 7, 8),
                               {Undefined(347, kTables), Rational(282, 200, 1), Rational(283, 100, 1)}),
                          {strip}}}));
    ASSERT_NE(r.handle, 0);
    EXPECT_EQ(r.stream->Data(),
              "\xFF\xD8" + kTables.substr(2, kTables.size() - 4) + kAdobe + strip.substr(2));
    EXPECT_EQ(r.Entry("Filter"), "/DCTDecode");
    EXPECT_EQ(r.Entry("ColorSpace"), "/DeviceRGB");
    EXPECT_EQ(r.Image()->kind, TPDFImage::kJpeg);
    EXPECT_EQ(r.Image()->xResolution, 200); // the TIFF's, kept
    EXPECT_EQ(r.Image()->yResolution, 100);
    EXPECT_EQ(r.Image()->resolutionUnit, 2);
}

TEST(TiffJpeg, SeveralStripsMakeAFormOfStripImages) {
    // RGB in 6 strips of 8 rows (the last one 4): inline DCT images sized from each strip's own header,
    // each with the tables and the Adobe marker.
    std::vector<std::string> strips;
    for (int i = 0; i < 6; ++i)
        strips.push_back(JpegStrip(16, i == 5 ? 4 : 8, 3, static_cast<char>('a' + i)));
    const Imported six =
        Import(MakeTiff({{With(Basic(16, 44, 8, 3, 2, 7, 8), {Undefined(347, kTables)}), strips}}));
    ASSERT_NE(six.handle, 0);
    std::string content;
    int rows = 0;
    for (int i = 0; i < 6; ++i) {
        const int q = i == 5 ? 4 : 8;
        rows += q;
        content += "q 1 0 0 " + FormatPdfNumber(q / 44.0, 6) + " 0 " + FormatPdfNumber(1 - rows / 44.0, 6) +
                   " cm\nBI\n/W 16 /H " + std::to_string(q) + " /CS /RGB /BPC 8 /F /DCT\nID\n\xFF\xD8" +
                   kTables.substr(2, kTables.size() - 4) + kAdobe +
                   strips[static_cast<std::size_t>(i)].substr(2) + "\nEI\nQ\n";
    }
    EXPECT_EQ(six.stream->Data(), content);
    EXPECT_EQ(six.Entry("Resources"), "");
    EXPECT_EQ(six.Image()->kind, TPDFImage::kTiff);
    EXPECT_EQ(six.Image()->width, 16);
    EXPECT_EQ(six.Image()->height, 44);

    // Gray in 3 strips: three pass-through JPEG images.
    strips.clear();
    for (int i = 0; i < 3; ++i) strips.push_back(JpegStrip(16, 8, 1, static_cast<char>('a' + i)));
    const Imported three =
        Import(MakeTiff({{With(Basic(16, 24, 8, 1, 1, 7, 8), {Undefined(347, kTables)}), strips}}));
    ASSERT_NE(three.handle, 0);
    const auto images = three.Strips();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[2].second->Dictionary()->GetValue("Filter")->Serialize(), "/DCTDecode");
    EXPECT_EQ(images[2].second->Data(),
              "\xFF\xD8" + kTables.substr(2, kTables.size() - 4) + strips[2].substr(2));
    EXPECT_EQ(three.stream->Data(), "q 1 0 0 0.333333 0 0.666667 cm /" + images[0].first + " Do Q\n" +
                                        "q 1 0 0 0.333333 0 0.333333 cm /" + images[1].first + " Do Q\n" +
                                        "q 1 0 0 0.333333 0 0 cm /" + images[2].first + " Do Q\n");
    EXPECT_EQ(three.Image()->width, 16);
    EXPECT_EQ(three.Image()->height, 24);
}

TEST(TiffJpeg, FourComponentStripsAreInvertedOnlyUnderAnAdobeMarker) {
    // TIFF writers store plain CMYK; only a stream that says it comes from Adobe holds it inverted.
    const std::string plain = JpegStrip(8, 8, 4, 'c');
    const std::string adobe = plain.substr(0, 2) + kAdobe + plain.substr(2);
    struct Case {
        const char* what;
        std::string strip;
        int strips;
        const char* expected; // /Decode of the image, or the inline colour space
    };
    const Case cases[] = {
        {"one strip", plain, 1, ""},
        {"one strip under an Adobe marker", adobe, 1, "[ 1 0 1 0 1 0 1 0 ]"},
        {"inline strips", plain, 5, "/CS /CMYK /BPC 8 /F /DCT"},
        {"inline strips under an Adobe marker", adobe, 5, "/CS /CMYK /D [ 1 0 1 0 1 0 1 0 ] /BPC 8 /F /DCT"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> strips(static_cast<std::size_t>(c.strips), c.strip);
        const Imported r =
            Import(MakeTiff({{Basic(8, 8 * static_cast<std::uint32_t>(c.strips), 8, 4, 5, 7, 8), strips}}));
        ASSERT_NE(r.handle, 0) << c.what;
        if (c.strips == 1) {
            EXPECT_EQ(r.Entry("ColorSpace"), "/DeviceCMYK") << c.what;
            EXPECT_EQ(r.Entry("Decode"), c.expected) << c.what;
        } else {
            EXPECT_NE(r.stream->Data().find("/W 8 /H 8 "s + c.expected + "\nID\n"), std::string::npos)
                << c.what;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The decoding ways

TEST(TiffDecoding, ExtraSamplesAreDroppedAndWideSamplesKept) {
    struct Case {
        const char* what;
        std::string file;
        const char* space;
        std::string samples;
    };
    const std::string rgba = "\x10\x20\x30\xFF\x40\x50\x60\x00"s;
    const Case cases[] = {
        {"RGBA, LZW", MakeTiff({{With(Basic(2, 1, 8, 4, 2, 5, 1), {Short(338, {2})}), {LzwLiterals(rgba)}}}),
         "/DeviceRGB", "\x10\x20\x30\x40\x50\x60"s},
        {"RGBA, LZW with predictor",
         MakeTiff({{With(Basic(2, 1, 8, 4, 2, 5, 1), {Short(338, {2}), Short(317, {2})}),
                    {LzwLiterals("\x10\x20\x30\xFF\x30\x30\x30\x01"s)}}}),
         "/DeviceRGB", "\x10\x20\x30\x40\x50\x60"s},
        {"RGBA, uncompressed", MakeTiff({{With(Basic(2, 1, 8, 4, 2, 1, 1), {Short(338, {1})}), {rgba}}}),
         "/DeviceRGB", "\x10\x20\x30\x40\x50\x60"s},
        {"CMYK and alpha, uncompressed",
         MakeTiff({{With(Basic(1, 2, 8, 5, 5, 1, 2), {Short(338, {2})}),
                    {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"s}}}),
         "/DeviceCMYK", "\x01\x02\x03\x04\x06\x07\x08\x09"s},
        {"min-is-white gray and alpha, Deflate, in two strips",
         MakeTiff({{With(Basic(2, 2, 8, 2, 0, 8, 1), {Short(338, {2})}),
                    {Zlib("\x00\x01\xF0\x02"s), Zlib("\x0F\x03\x00\x04"s)}}}),
         "/DeviceGray", "\xFF\x0F\xF0\xFF"s},
        // 16 bits stay 16 bits (big-endian, as PDF reads them); uncompressed in the file, raw in the PDF.
        {"16-bit RGB, little-endian",
         MakeTiff({{Basic(1, 1, 16, 3, 2, 1, 1), {"\x34\x12\x78\x56\xBC\x9A"s}}}), "/DeviceRGB",
         "\x12\x34\x56\x78\x9A\xBC"s},
        {"16-bit RGB, big-endian",
         MakeTiff({{Basic(1, 1, 16, 3, 2, 1, 1), {"\x12\x34\x56\x78\x9A\xBC"s}}}, true), "/DeviceRGB",
         "\x12\x34\x56\x78\x9A\xBC"s},
        {"palette and alpha, PackBits, tiled",
         MakeTiff({{With(Basic(1, 1, 8, 2, 3, 32773, 0),
                         {Short(338, {2}), Short(320, std::vector<std::uint32_t>(768, 0x8000)),
                          Long(322, {16}), Long(323, {16})}),
                    {"\x01\x05\x00\x81\x00\x81\x00\x81\x00\x83\x00"s}, // the whole 16 x 16 tile
                    true}}),
         // A palette stays a palette, with the entries the picture uses.
         "[ /Indexed /DeviceRGB 5 <808080808080808080808080808080808080> ]", "\x05"s},
    };
    for (const Case& c : cases) {
        const Imported r = Import(c.file);
        ASSERT_NE(r.handle, 0) << c.what;
        EXPECT_EQ(r.Entry("ColorSpace"), c.space) << c.what;
        EXPECT_EQ(r.stream->Data(), c.samples) << c.what;
        EXPECT_EQ(r.Image()->kind, TPDFImage::kTiff) << c.what;
        EXPECT_EQ(r.Entry("SMask"), "") << c.what;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Refusals and damaged files

TEST(TiffRefusals, NothingIsAddedToTheDocument) {
    const std::vector<Field> gray = Basic(4, 2, 8, 1, 1, 1, 2);
    const std::vector<Field> jpeg = With(Basic(8, 8, 8, 3, 6, 7, 8), {Undefined(347, kTables)});
    const std::string jpegStrip = JpegStrip(8, 8, 3, 'x');
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"old-style JPEG tag 519", MakeTiff({{With(jpeg, {Long(519, {0})}), {jpegStrip}}})},
        {"old-style JPEG tag 520", MakeTiff({{With(jpeg, {Long(520, {0})}), {jpegStrip}}})},
        {"old-style JPEG tag 521", MakeTiff({{With(jpeg, {Long(521, {0})}), {jpegStrip}}})},
        {"JPEG tables of 2 bytes",
         MakeTiff({{With(Basic(8, 8, 8, 3, 6, 7, 8), {Undefined(347, "\xFF\xD8")}), {jpegStrip}}})},
        {"odd YCbCr coefficients",
         MakeTiff({{With(jpeg, {Field{529, kRational, {1, 2, 3, 10, 1, 5}, {}}}), {jpegStrip}}})},
        {"YCbCr subsampling 4", MakeTiff({{With(jpeg, {Short(530, {4, 2})}), {jpegStrip}}})},
        {"separate planes of 3 samples",
         MakeTiff({{With(Basic(1, 1, 8, 3, 2, 1, 1), {Short(284, {2})}), {"abc"}}})},
        {"modified Huffman (2)", MakeTiff({{Basic(8, 2, 1, 1, 0, 2, 2), {"\x01\x02"s}}})},
        {"a JPEG strip without a frame header", MakeTiff({{jpeg, {"\xFF\xD8\xFF\xD9"s}}})},
        {"not 42", "II\x2B\0\x08\0\0\0"s + MakeTiff({{gray, {"abcdefgh"}}}).substr(8)},
        {"width 0", MakeTiff({{With(gray, {Long(256, {0})}), {"abcdefgh"}}})},
        {"no strips", MakeTiff({{gray, {}}})},
        {"only empty strips", MakeTiff({{With(gray, {Long(273, {8}), Long(279, {0})}), {}}})},
        {"bits per sample 33", MakeTiff({{Basic(4, 2, 33, 1, 1, 1, 2), {"abcdefgh"}}})},
        {"bits per sample 3", MakeTiff({{Basic(4, 2, 3, 1, 1, 1, 2), {"abc"}}})},
        {"samples per pixel 0", MakeTiff({{Basic(4, 2, 8, 0, 1, 1, 2), {"abcdefgh"}}})},
        {"RGB of one sample", MakeTiff({{Basic(4, 2, 8, 1, 2, 1, 2), {"abcdefgh"}}})},
        {"CIELab", MakeTiff({{Basic(1, 1, 8, 3, 8, 1, 1), {"abc"}}})},
        {"YCbCr without JPEG", MakeTiff({{Basic(1, 1, 8, 3, 6, 1, 1), {"abc"}}})},
        {"palette without colour map", MakeTiff({{Basic(4, 2, 8, 1, 3, 1, 2), {"abcdefgh"}}})},
        {"16-bit palette", MakeTiff({{With(Basic(1, 1, 16, 1, 3, 1, 1), {Short(320, {1, 2, 3})}), {"ab"}}})},
        {"floating-point predictor",
         MakeTiff({{With(Basic(4, 2, 8, 1, 1, 5, 2), {Short(317, {3})}), {"ab"}}})},
        {"predictor 2 on 4-bit samples",
         MakeTiff({{With(Basic(4, 2, 4, 1, 1, 5, 2), {Short(317, {2})}), {"ab"}}})},
        {"Group 4 of 8 bits", MakeTiff({{Basic(4, 2, 8, 1, 0, 4, 2), {"ab"}}})},
        {"tile width 0 of several tiles",
         MakeTiff(
             {{With(Basic(40, 20, 8, 1, 1, 1, 0), {Long(322, {0}), Long(323, {16})}), {"a", "b"}, true}})},
        {"decoding way over the pixel limit",
         MakeTiff(
             {{With(Basic(65535, 65535, 8, 4, 2, 5, 65535), {Short(338, {2})}), {LzwLiterals("abcd")}}})},
    };
    for (const Case& c : cases) {
        TLectern pdf;
        TPDFDocument* doc = pdf.SelectedDocument();
        const std::size_t indirect = doc->IndirectObjects().size(), objects = doc->Store().ObjectCount();
        EXPECT_EQ(pdf.AddImageFromBytes(c.file, 0), 0) << c.what;
        EXPECT_EQ(doc->IndirectObjects().size(), indirect) << c.what;
        EXPECT_EQ(doc->Store().ObjectCount(), objects) << c.what;
        EXPECT_EQ(pdf.SelectedImage(), nullptr) << c.what;
    }
}

TEST(TiffPageCount, ThreePagesCountedAndTheFirstImported) {
    test::TempDir dir;
    const std::string file = MakeTiff({{Basic(3, 1, 8, 1, 1, 1, 1), {"abc"}},
                                       {Basic(5, 1, 8, 1, 1, 1, 1), {"abcde"}},
                                       {Basic(7, 1, 8, 1, 1, 1, 1), {"abcdefg"}}});
    test::WriteFile(dir / "three.tif", file);
    TLectern pdf;
    EXPECT_EQ(pdf.GetImagePageCount(dir / "three.tif"), 3);
    ASSERT_NE(pdf.AddImageFromBytes(file, 0), 0);
    EXPECT_EQ(pdf.ImageWidth(), 3);
}

// Imported or refused, quickly; what is imported can be drawn and saved.
void ExpectSafe(const std::string& file, const std::string& what) {
    const auto start = std::chrono::steady_clock::now();
    TLectern pdf;
    if (pdf.AddImageFromBytes(file, 0)) {
        EXPECT_GT(pdf.ImageWidth(), 0) << what;
        EXPECT_GT(pdf.ImageHeight(), 0) << what;
        EXPECT_EQ(pdf.FitImage(0, 792, 612, 792, 1, 1, 0), 1) << what;
        std::ostringstream out;
        EXPECT_TRUE(pdf.SelectedDocument()->SaveToStream(out)) << what;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << what;
}

TEST(TiffHostile, DamagedStructuresNeverBreakTheImport) {
    const std::vector<Field> gray = Basic(4, 2, 8, 1, 1, 1, 2);
    std::string loop = MakeTiff({{gray, {"abcdefgh"}}});
    loop.replace(loop.size() - 4, 4,
                 std::string{static_cast<char>(loop[4]), static_cast<char>(loop[5]), 0, 0});
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"IFD chain that loops", loop},
        {"first IFD outside the file", "II*\0\xFF\xFF\xFF\x7F"s},
        {"IFD entries beyond the end", MakeTiff({{gray, {"abcdefgh"}}}).substr(0, 30)},
        {"strip offset outside the file",
         MakeTiff({{With(gray, {Long(273, {0xFFFFFFF0}), Long(279, {8})}), {}}})},
        {"byte count beyond the end",
         MakeTiff({{With(gray, {Long(273, {4}), Long(279, {0xFFFFFFFF})}), {}}})},
        {"a billion strips declared",
         MakeTiff(
             {{With(gray, {Forced(273, kLong, 1000000000, 8), Forced(279, kLong, 1000000000, 8)}), {}}})},
        {"count times size overflows",
         MakeTiff({{With(gray, {Forced(273, 12, 0xFFFFFFFF, 8), Forced(320, kShort, 0x80000001, 8)}), {}}})},
        {"colour map count overflows",
         MakeTiff({{With(Basic(4, 2, 8, 1, 3, 1, 2), {Forced(320, kLong, 0xC0000000, 8)}), {"abcdefgh"}}})},
        {"truncated LZW strip", MakeTiff({{With(Basic(40, 20, 8, 4, 2, 5, 20), {Short(338, {2})}),
                                           {LzwLiterals("abcdefgh").substr(0, 5)}}})},
        {"truncated PackBits strip", MakeTiff({{Basic(40, 20, 8, 1, 1, 32773, 20), {"\x7F"s}}})},
        {"truncated Deflate strip with alpha",
         MakeTiff({{With(Basic(40, 20, 8, 2, 1, 8, 20), {Short(338, {2})}),
                    {Zlib(std::string(1600, 'x')).substr(0, 9)}}})},
        {"bits per sample 0", MakeTiff({{Basic(4, 2, 0, 1, 1, 1, 2), {"abcdefgh"}}})},
        {"samples per pixel 65535",
         MakeTiff({{With(Basic(4, 2, 8, 1, 1, 1, 2), {Short(277, {65535})}), {"abcdefgh"}}})},
        {"samples per pixel 65535 with alpha",
         MakeTiff(
             {{With(Basic(4, 2, 8, 1, 2, 5, 2), {Short(277, {65535}), Short(338, {1})}), {"abcdefgh"}}})},
        {"tile width 0, one tile",
         MakeTiff(
             {{With(Basic(4, 2, 8, 1, 1, 1, 0), {Long(322, {0}), Long(323, {0})}), {"abcdefgh"}, true}})},
        {"tiles of 1 x 1", MakeTiff({{With(Basic(4, 2, 8, 1, 1, 8, 0), {Long(322, {1}), Long(323, {1})}),
                                      std::vector<std::string>(8, Zlib("a")), true}})},
        {"huge tiles with alpha",
         MakeTiff({{With(Basic(4, 2, 8, 2, 1, 1, 0),
                         {Short(338, {1}), Long(322, {0x7FFFFFFF}), Long(323, {0x7FFFFFFF})}),
                    {"ab", "cd"},
                    true}})},
        {"rows per strip 0 with several strips",
         MakeTiff({{With(Basic(4, 2, 8, 1, 1, 1, 2), {Long(278, {0})}), {"abcd", "efgh"}}})},
        {"rows per strip huge",
         MakeTiff({{With(Basic(4, 2, 8, 1, 1, 1, 2), {Long(278, {0x7FFFFFFF})}), {"abcdefgh"}}})},
        {"1 row per strip, many strips inline",
         MakeTiff({{Basic(4, 300, 8, 1, 1, 8, 1), std::vector<std::string>(300, Zlib("abcd"))}})},
        {"negative size", MakeTiff({{With(gray, {Field{256, 9, {0xFFFFFFFF}, {}}}), {"abcdefgh"}}})},
        {"colour map shorter than 3 x 2^bits",
         MakeTiff({{With(Basic(4, 2, 8, 1, 3, 1, 2), {Short(320, {1, 2})}), {"abcdefgh"}}})},
        {"colour map values beyond 16 bits",
         MakeTiff(
             {{With(Basic(4, 2, 1, 1, 3, 1, 2), {Long(320, {0xFFFFFFFF, 0x10000, 2, 3, 4, 5})}), {"ab"}}})},
    };
    for (const Case& c : cases) ExpectSafe(c.file, c.what);
}

TEST(TiffHostile, DamagedPagesThatAreImportedMakeValidPdf) {
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"a 4-bit colour map of 2 values",
         MakeTiff(
             {{With(Basic(4, 2, 4, 1, 3, 1, 2), {Short(320, {0xFFFF, 0x8000})}), {"\x01\x23\x45\x67"s}}})},
        {"colour map values beyond 16 bits",
         MakeTiff({{With(Basic(8, 1, 1, 1, 3, 1, 1), {Long(320, {0xFFFFFFFF, 0x10000, 2, 3, 4, 5})}),
                    {"\xA5"s}}})},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        TLectern pdf;
        ASSERT_NE(pdf.AddImageFromBytes(c.file, 0), 0) << c.what;
        ASSERT_EQ(pdf.FitImage(0, 792, 612, 792, 1, 1, 0), 1) << c.what;
        ASSERT_EQ(pdf.SaveToFile(dir / "out.pdf"), 1) << c.what;
        const auto check = test::Run("qpdf --check " + test::Quote(dir / "out.pdf"));
        EXPECT_EQ(check.exitCode, 0) << c.what << check.output;
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << c.what << check.output;
        const auto draw =
            test::Run("mutool draw -q -o /dev/null -F ppm " + test::Quote(dir / "out.pdf") + " 1");
        EXPECT_EQ(draw.exitCode, 0) << c.what << draw.output;
    }
}

TEST(TiffHostile, MutatedFilesNeverBreakTheImport) {
    std::vector<std::string> strips;
    for (int i = 0; i < 6; ++i) strips.push_back(LzwLiterals(std::string(24, static_cast<char>(i))));
    const std::string sources[] = {
        MakeTiff({{With(Basic(4, 12, 8, 2, 1, 5, 2), {Short(338, {2}), Short(317, {2})}), strips}}),
        MakeTiff({{Basic(16, 6, 1, 1, 0, 4, 1), std::vector<std::string>(6, "\x26\xA0\x00\x10\x01"s)}}),
        MakeTiff({{With(Basic(40, 20, 8, 1, 1, 32773, 0), {Long(322, {16}), Long(323, {16})}),
                   std::vector<std::string>(6, "\x81\x05"s), true}}),
        MakeTiff({{With(Basic(16, 48, 8, 3, 2, 7, 8), {Undefined(347, kTables)}),
                   std::vector<std::string>(6, JpegStrip(16, 8, 3, 'q'))}}),
        MakeTiff({{With(Basic(8, 8, 4, 1, 3, 1, 8), {Short(320, std::vector<std::uint32_t>(48, 0x4000))}),
                   {std::string(32, '\x12')}}},
                 true),
    };
    std::mt19937 rng(4242);
    for (const std::string& source : sources) {
        for (std::size_t cut = 0; cut < source.size(); cut += 13) ExpectSafe(source.substr(0, cut), "cut");
        for (int round = 0; round < 60; ++round) {
            std::string copy = source;
            for (int k = 0; k < 3; ++k) copy[rng() % copy.size()] = static_cast<char>(rng());
            ExpectSafe(copy, "mutated round " + std::to_string(round));
        }
    }
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

// Stored data a reader could not draw whole is refused, and the refusal says the data is damaged.
TEST(TiffHostile, StoredDataThatDoesNotDecodeIsRefusedAsDamaged) {
    const std::string lzw = LzwLiterals(std::string(16, 'x'));
    const std::string pastEnd =
        MakeTiff({{With(Basic(4, 4, 8, 1, 1, 1, 4), {Long(273, {8}), Long(279, {100000})}), {}}});
    const std::pair<const char*, std::string> cases[] = {
        {"the middle one of three strips missing",
         MakeTiff({{With(Basic(2, 3, 8, 1, 1, 5, 1), {Long(273, {8, 0, 8}), Long(279, {4, 0, 4})}), {}}})},
        {"a short uncompressed strip", MakeTiff({{Basic(4, 4, 8, 1, 1, 1, 4), {"abcdefgh"}}})},
        {"a strip running past the end of the file", pastEnd},
        {"LZW of half the rows", MakeTiff({{Basic(4, 4, 8, 1, 1, 5, 4), {LzwLiterals(std::string(8, 'x'))}}})},
        {"garbage LZW", MakeTiff({{Basic(4, 4, 8, 1, 1, 5, 4), {"\xFF\xFF\xFF\xFF\xFF\xFF"s}}})},
        {"garbage Deflate", MakeTiff({{Basic(4, 4, 8, 1, 1, 8, 4), {"not a zlib stream"s}}})},
        {"Deflate cut short", MakeTiff({{Basic(64, 64, 8, 1, 1, 8, 64), {Zlib(std::string(4096, 'q')).substr(0, 12)}}})},
        {"PackBits of half the rows", MakeTiff({{Basic(4, 4, 8, 1, 1, 32773, 4), {"\xF9x"s}}})},
        {"a short tile", MakeTiff({{With(Basic(16, 16, 8, 1, 1, 1, 0), {Long(322, {16}), Long(323, {16})}),
                                    {std::string(100, 'x')}, true}})},
    };
    for (const auto& [what, file] : cases) {
        TLectern pdf;
        EXPECT_EQ(pdf.AddImageFromBytes(file, 0), 0) << what;
        EXPECT_EQ(pdf.ImageProblem(), "the picture data is damaged") << what;
    }
    // The same strips whole are imported.
    TLectern pdf;
    EXPECT_NE(pdf.AddImageFromBytes(MakeTiff({{Basic(4, 4, 8, 1, 1, 5, 4), {lzw}}}), 0), 0);
    EXPECT_NE(pdf.AddImageFromBytes(MakeTiff({{Basic(4, 4, 8, 1, 1, 32773, 4), {"\xF1x"s}}}), 0), 0);
    EXPECT_EQ(pdf.ImageProblem(), "");
}

// The pixel limit holds for the picture and for each strip or tile, as the decoders apply it.
TEST(TiffHostile, PicturesStripsAndTilesOverThePixelLimitAreRefused) {
    const std::pair<std::string, std::string> cases[] = {
        {MakeTiff({{Basic(16, 16, 8, 1, 1, 1, 0), {std::string(256, 'x')}}}), ""},
        {MakeTiff({{With(Basic(16, 16, 8, 1, 1, 1, 0), {Long(322, {32768}), Long(323, {32768})}), {"x"}, true}}),
         "the picture is too large (32768 x 32768 pixels)"},
        {MakeTiff({{Basic(65536, 8192, 8, 1, 1, 5, 0), {"x"}}}), "the picture is too large (65536 x 8192 pixels)"},
        {MakeTiff({{Basic(16384, 16384, 8, 1, 1, 5, 0), {"x"}}}), "the picture data is damaged"},
    };
    for (const auto& [file, problem] : cases) {
        TLectern pdf;
        EXPECT_EQ(pdf.AddImageFromBytes(file, 0) != 0, problem.empty()) << problem;
        EXPECT_EQ(pdf.ImageProblem(), problem);
    }
}

// Strips that would each be an image of their own are bounded; uncompressed ones are joined instead.
TEST(TiffStrips, TinyOrTooManyStripsAreRefusedUncompressedOnesJoined) {
    const std::size_t rows = kFewKeptStrips + 1;
    const Imported tiny = Import(MakeTiff({{Basic(4, static_cast<int>(rows), 8, 1, 1, 5, 1),
                                           std::vector<std::string>(rows, LzwLiterals("abcd"))}}));
    EXPECT_EQ(tiny.handle, 0);
    EXPECT_EQ(tiny.pdf->ImageProblem(), "the picture is cut into too many strips (" + std::to_string(rows) + ")");
    // As many strips of a full 512 bytes each are kept.
    const Imported wide = Import(MakeTiff({{Basic(512, static_cast<int>(rows), 8, 1, 1, 5, 1),
                                           std::vector<std::string>(rows, LzwLiterals(std::string(512, 'w')))}}));
    ASSERT_NE(wide.handle, 0);
    const std::string content = wide.stream->DecodedData();
    std::size_t images = 0;
    for (std::size_t at = content.find("\nBI\n"); at != std::string::npos; at = content.find("\nBI\n", at + 1)) ++images;
    EXPECT_EQ(images, rows);

    std::vector<std::string> raw;
    std::string joined;
    for (std::size_t i = 0; i < 3000; ++i) {
        raw.push_back(std::string(3, static_cast<char>(i)));
        joined += raw.back();
    }
    const Imported many = Import(MakeTiff({{Basic(3, 3000, 8, 1, 1, 1, 1), raw}}));
    ASSERT_NE(many.handle, 0);
    EXPECT_EQ(many.Entry("Subtype"), "/Image");
    EXPECT_EQ(many.stream->Data(), joined);
}

} // namespace
} // namespace pictavo
