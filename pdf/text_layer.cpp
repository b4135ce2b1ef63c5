#include "pdf/text_layer.h"

#include "pdf/document.h"
#include "pdf/image_import.h"
#include "pdf/text_encoding.h"

#include <cmath>

namespace pictavo {

namespace {

class BigEndian {
public:
    void U16(unsigned value) {
        bytes += static_cast<char>((value >> 8) & 0xFF);
        bytes += static_cast<char>(value & 0xFF);
    }
    void S16(int value) { U16(static_cast<unsigned>(value) & 0xFFFF); }
    void U32(std::uint32_t value) {
        U16(value >> 16);
        U16(value & 0xFFFF);
    }
    void Zeros(std::size_t count) { bytes.append(count, '\0'); }
    void Text(std::string_view text) { bytes += text; }
    std::string bytes;
};

std::uint32_t TableChecksum(std::string_view data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < data.size() ? static_cast<unsigned char>(data[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

constexpr std::string_view kFontName = "PictavoTextLayer";
constexpr int kUnitsPerEm = 1000;
constexpr int kAdvance = TPDFTextFont::kAdvance;
constexpr int kAscent = TPDFTextFont::kAscent;
constexpr int kDescent = TPDFTextFont::kDescent;

std::string HeadTable() {
    BigEndian t;
    t.U32(0x00010000); // version
    t.U32(0x00010000); // font revision
    t.U32(0);          // checksum adjustment, set once the whole font is known
    t.U32(0x5F0F3CF5);
    t.U16(0x0003);     // baseline and left side bearing at 0
    t.U16(kUnitsPerEm);
    t.Zeros(16);       // created, modified
    t.S16(0);
    t.S16(kDescent);
    t.S16(kAdvance);
    t.S16(kAscent);
    t.U16(0);          // mac style
    t.U16(8);          // lowest readable size
    t.S16(2);          // direction hint
    t.S16(0);          // short loca offsets
    t.S16(0);
    return t.bytes;
}

std::string HheaTable() {
    BigEndian t;
    t.U32(0x00010000);
    t.S16(kAscent);
    t.S16(kDescent);
    t.S16(0);          // line gap
    t.U16(kAdvance);   // widest advance
    t.S16(0);          // least left side bearing
    t.S16(0);          // least right side bearing
    t.S16(0);          // widest extent
    t.S16(1);          // caret: upright
    t.S16(0);
    t.S16(0);
    t.Zeros(8);
    t.S16(0);          // metric data format
    t.U16(2);          // both glyphs have full metrics
    return t.bytes;
}

std::string MaxpTable() {
    BigEndian t;
    t.U32(0x00010000);
    t.U16(2);          // glyphs
    t.U16(2);          // points
    t.U16(1);          // contours
    t.Zeros(4);        // composite points and contours
    t.U16(1);          // zones: no twilight zone
    t.Zeros(16);       // no hinting, no components
    return t.bytes;
}

// U+0020 is glyph 1, so that the font maps something; text reaches the glyphs through the CIDToGIDMap.
std::string CmapTable() {
    BigEndian t;
    t.U16(0);          // version
    t.U16(1);          // one subtable
    t.U16(3);          // Windows
    t.U16(1);          // Unicode BMP
    t.U32(12);
    t.U16(4);          // format
    t.U16(32);         // length
    t.U16(0);          // language
    t.U16(4);          // two segments
    t.U16(4);          // search range
    t.U16(1);          // entry selector
    t.U16(0);          // range shift
    t.U16(0x0020);     // end codes
    t.U16(0xFFFF);
    t.U16(0);          // reserved
    t.U16(0x0020);     // start codes
    t.U16(0xFFFF);
    t.U16((1 - 0x20) & 0xFFFF); // deltas
    t.U16(1);
    t.U16(0);          // range offsets
    t.U16(0);
    return t.bytes;
}

std::string NameTable() {
    std::string family, style;
    for (char c : kFontName) family += {'\0', c};
    for (char c : std::string_view("Regular")) style += {'\0', c};
    // Family, unique, full and PostScript names share one string.
    static constexpr int kIds[] = {1, 2, 3, 4, 6};
    BigEndian t;
    t.U16(0);
    t.U16(std::size(kIds));
    t.U16(6 + 12 * std::size(kIds));
    for (int id : kIds) {
        t.U16(3);
        t.U16(1);
        t.U16(0x0409);
        t.U16(static_cast<unsigned>(id));
        t.U16(static_cast<unsigned>(id == 2 ? style.size() : family.size()));
        t.U16(static_cast<unsigned>(id == 2 ? family.size() : 0));
    }
    t.Text(family);
    t.Text(style);
    return t.bytes;
}

std::string Os2Table() {
    BigEndian t;
    t.U16(4);          // version
    t.S16(kAdvance);   // average width
    t.U16(400);        // regular weight
    t.U16(5);          // normal width
    t.U16(0);          // installable embedding
    for (int v : {650, 600, 0, 75, 650, 600, 0, 350, 50, 300}) t.S16(v); // sub- and superscript, strikeout
    t.S16(0);          // family class
    t.Zeros(10);       // panose
    t.Zeros(16);       // Unicode ranges
    t.Text("PCTV");
    t.U16(0x0040);     // regular
    t.U16(0x0020);     // first and last character in the cmap
    t.U16(0x0020);
    t.S16(kAscent);
    t.S16(kDescent);
    t.S16(0);
    t.U16(kAscent);
    t.U16(-kDescent);
    t.U32(1);          // Latin 1 code page
    t.U32(0);
    t.S16(kAscent / 2); // x-height
    t.S16(kAscent);     // cap height
    t.U16(0);           // default glyph
    t.U16(0x0020);      // break character
    t.U16(0);
    return t.bytes;
}

std::string PostTable() {
    BigEndian t;
    t.U32(0x00030000); // no glyph names
    t.U32(0);          // italic angle
    t.S16(-100);       // underline position and thickness
    t.S16(50);
    t.U32(1);          // fixed pitch
    t.Zeros(16);
    return t.bytes;
}

// Glyph 1 is one closed contour of two points, a line from corner to corner of the em box: it encloses no
// area, so it paints nothing, yet its bounds are the em box. Readers that bound glyphs by their outline
// (MuPDF) would otherwise see each word as a line of points, and drop a text object lying on one baseline
// as empty.
std::string GlyfTable() {
    BigEndian t;
    t.S16(1);          // contours
    t.S16(0);
    t.S16(kDescent);
    t.S16(kAdvance);
    t.S16(kAscent);
    t.U16(1);          // last point of the contour
    t.U16(0);          // no instructions
    t.Text({"\1\1", 2}); // both points on the curve, coordinates as 16-bit deltas
    t.S16(0);
    t.S16(kAdvance);
    t.S16(kDescent);
    t.S16(kAscent - kDescent);
    return t.bytes;
}

// Short offsets (halved): .notdef is empty, glyph 1 is the whole glyf table.
std::string LocaTable() {
    BigEndian t;
    t.U16(0);
    t.U16(0);
    t.U16(static_cast<unsigned>(GlyfTable().size() / 2));
    return t.bytes;
}

std::string HmtxTable() {
    BigEndian t;
    for (int glyph = 0; glyph < 2; ++glyph) {
        t.U16(kAdvance);
        t.S16(0);
    }
    return t.bytes;
}

std::string BuildTrueType() {
    struct Table {
        std::string_view tag;
        std::string data;
    };
    // Sorted by tag, as the directory must be.
    const Table tables[] = {
        {"OS/2", Os2Table()},  {"cmap", CmapTable()}, {"glyf", GlyfTable()},          {"head", HeadTable()},
        {"hhea", HheaTable()}, {"hmtx", HmtxTable()}, {"loca", LocaTable()},
        {"maxp", MaxpTable()}, {"name", NameTable()}, {"post", PostTable()},
    };
    constexpr unsigned kCount = std::size(tables);
    BigEndian font;
    font.U32(0x00010000);
    font.U16(kCount);
    font.U16(128); // 16 * the largest power of two not above the count (8)
    font.U16(3);
    font.U16(kCount * 16 - 128);
    std::uint32_t offset = 12 + 16 * kCount;
    std::size_t headOffset = 0;
    std::string body;
    for (const Table& table : tables) {
        font.Text(table.tag);
        font.U32(TableChecksum(table.data));
        font.U32(offset);
        font.U32(static_cast<std::uint32_t>(table.data.size()));
        if (table.tag == "head") headOffset = offset;
        body += table.data;
        body.append((4 - table.data.size() % 4) % 4, '\0');
        offset = static_cast<std::uint32_t>(12 + 16 * kCount + body.size());
    }
    std::string bytes = font.bytes + body;
    const std::uint32_t adjustment = 0xB1B0AFBA - TableChecksum(bytes);
    for (int k = 0; k < 4; ++k)
        bytes[headOffset + 8 + k] = static_cast<char>((adjustment >> (24 - 8 * k)) & 0xFF);
    return bytes;
}

void AppendHex4(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

void AppendNumbers(std::string& out, const TPDFMatrix& m) {
    for (double v : m) {
        AppendPdfNumber(out, v, 6);
        out += ' ';
    }
}

} // namespace

TPDFMatrix ConcatMatrices(const TPDFMatrix& m, const TPDFMatrix& n) {
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

std::string InvisibleTrueType() {
    static const std::string font = BuildTrueType();
    return font;
}

std::u32string Utf8CodePoints(std::string_view utf8) {
    const std::u16string wide = Utf8ToWide(utf8);
    std::u32string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        // Pairs only: the UTF-8 decoder never leaves a lone surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

TPDFTextFont::TPDFTextFont(TPDFDocument& document)
    : document_(document), resourceName_(NewResourceName("LecternTx")) {}

std::string TPDFTextFont::HexCodes(std::u32string_view text) {
    // Two-byte codes leave room for 65535 characters; later newcomers share U+FFFD's code.
    constexpr std::size_t kLastCid = 0xFFFF;
    std::string hex;
    hex.reserve(text.size() * 4);
    for (char32_t c : text) {
        auto it = cids_.find(c);
        if (it == cids_.end()) {
            if (characters_.size() + 1 >= kLastCid && c != U'\uFFFD') {
                hex += HexCodes(U"\uFFFD");
                continue;
            }
            characters_.push_back(c);
            it = cids_.emplace(c, static_cast<std::uint16_t>(characters_.size())).first;
        }
        AppendHex4(hex, it->second);
    }
    return hex;
}

TPDFIndRef* TPDFTextFont::FontRef() {
    TPDFStructure& store = document_.Store();
    if (fontNumber_ == 0) {
        TPDFStream* file = store.NewStream("", false);
        file->SetData(InvisibleTrueType(), true);
        file->Dictionary()->SetValue("Length1", store.NewNumeric(static_cast<double>(InvisibleTrueType().size())));

        const std::string name(kFontName);
        auto* descriptor = As<TPDFDictionary>(store.ParseObject(
            "<< /Type /FontDescriptor /FontName /" + name + " /Flags 5 /FontBBox [ 0 " + std::to_string(kDescent) +
            " " + std::to_string(kAdvance) + " " + std::to_string(kAscent) + " ] /ItalicAngle 0 /Ascent " +
            std::to_string(kAscent) + " /Descent " + std::to_string(kDescent) + " /CapHeight " +
            std::to_string(kAscent) + " /StemV 80 >>"));
        descriptor->SetValue("FontFile2", document_.IndirectRef(file));

        cidToGid_ = store.NewStream("", false);
        auto* cidFont = As<TPDFDictionary>(store.ParseObject(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW " +
            std::to_string(kAdvance) + " >>"));
        cidFont->SetValue("FontDescriptor", document_.IndirectRef(descriptor));
        cidFont->SetValue("CIDToGIDMap", document_.IndirectRef(cidToGid_));

        toUnicode_ = store.NewStream("", false);
        auto* font = As<TPDFDictionary>(
            store.ParseObject("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H >>"));
        font->SetValue("DescendantFonts", store.NewArray({document_.IndirectRef(cidFont)}));
        font->SetValue("ToUnicode", document_.IndirectRef(toUnicode_));
        fontNumber_ = document_.SetIndirect(font)->objectNumber;
        written_ = static_cast<std::size_t>(-1);
        Update();
    }
    return store.NewIndRef(fontNumber_, 0);
}

void TPDFTextFont::Update() {
    if (!toUnicode_ || written_ == characters_.size()) return;
    // Every CID in use goes to the empty glyph 1; CID 0 stays .notdef.
    std::string map(2 * (characters_.size() + 1), '\0');
    for (std::size_t cid = 1; cid <= characters_.size(); ++cid) map[2 * cid + 1] = '\1';
    cidToGid_->SetData(map, true);

    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // At most 100 mappings to a block.
    for (std::size_t first = 0; first < characters_.size(); first += 100) {
        const std::size_t count = std::min<std::size_t>(100, characters_.size() - first);
        cmap += std::to_string(count) + " beginbfchar\n";
        for (std::size_t i = first; i < first + count; ++i) {
            cmap += '<';
            AppendHex4(cmap, static_cast<unsigned>(i + 1));
            cmap += "> <";
            const char32_t c = characters_[i];
            if (c >= 0x10000) {
                AppendHex4(cmap, 0xD800 + ((c - 0x10000) >> 10));
                AppendHex4(cmap, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                AppendHex4(cmap, c);
            }
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    toUnicode_->SetData(cmap, true);
    written_ = characters_.size();
}

bool AddInvisibleText(TPDFDocument& document, const std::vector<TTextWord>& words,
                      const TPDFMatrix& imageMatrix) {
    TPDFPageTree* tree = document.PageTree();
    if (!tree || !tree->SelectedPage()) return false;
    const auto finite = [](const TPDFMatrix& m) {
        for (double v : m)
            if (!std::isfinite(v)) return false;
        return true;
    };
    if (!finite(imageMatrix)) return false;
    for (const TTextWord& word : words)
        if (!finite(word.matrix)) return false;

    TPDFTextFont& font = document.TextFont();
    std::string text;
    for (const TTextWord& word : words) {
        const std::u32string characters = Utf8CodePoints(word.text);
        if (characters.empty()) continue;
        // The run is advance * count wide in text space: scaled to the box's unit width.
        const double scale = 1.0 / (characters.size() * (kAdvance / 1000.0));
        const TPDFMatrix& m = word.matrix;
        AppendNumbers(text, {m[0] * scale, m[1] * scale, m[2], m[3], m[4], m[5]});
        text += "Tm <";
        text += font.HexCodes(characters);
        text += "> Tj\n";
    }
    if (text.empty()) return true;

    TPDFDictionary* resources = tree->PageResources();
    if (!resources) return false;
    TPDFStructure& store = document.Store();
    TPDFDictionary* fonts = nullptr;
    if (TPDFObject* value = resources->GetValue("Font")) {
        fonts = As<TPDFDictionary>(value);
        if (auto* ref = As<TPDFIndRef>(value)) fonts = As<TPDFDictionary>(ref->Resolve());
    }
    if (!fonts) {
        resources->DeleteEntry("Font");
        fonts = store.NewDictionary();
        resources->SetValue("Font", fonts);
    }
    TPDFIndRef* fontRef = font.FontRef();
    auto* existing = As<TPDFIndRef>(fonts->GetValue(font.ResourceName()));
    if (existing && existing->Number() == fontRef->Number() && existing->Generation() == fontRef->Generation())
        store.ReleaseObject(fontRef);
    else
        fonts->SetValue(font.ResourceName(), fontRef);
    font.Update();

    // Text state the page's own content may have left behind is reset, so that only Tm places the words.
    std::string content = "q\n";
    AppendNumbers(content, imageMatrix);
    content += "cm\nBT\n3 Tr 0 Tc 0 Tw 100 Tz 0 Ts\n/" + font.ResourceName() + " 1 Tf\n";
    content += text;
    content += "ET\nQ";
    TPDFPainter& painter = tree->Painter();
    painter.WriteLine(content);
    painter.Flush();
    return true;
}

} // namespace pictavo
