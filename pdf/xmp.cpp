/*
 * Builds and edits the XMP metadata packet of a PDF, keeping the XML document along with handles
 * to its x:xmpmeta and rdf:RDF elements. The constructor builds a skeleton packet, and LoadPacket
 * swaps in a parsed one, falling back to the skeleton when parsing fails or x:xmpmeta is absent.
 * Setters go through Update, which skips values equal to a per-slot cache, converts PDF dates and
 * calls Write. Write replaces the property inside the rdf:Description that declares its namespace,
 * creating one when none does. Packet serializes the document, trims text before the opening
 * xpacket instruction and pads before the closing one, and disabled_ turns loading, setting and
 * Packet into no-ops.
 */
#include "pdf/xmp.h"

#include "pdf/text_encoding.h"

#include <iterator>
#include <utility>

namespace pictavo {

namespace {

constexpr std::string_view kMetaNs = "adobe:ns:meta/";
constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

struct Namespace {
    std::string_view prefix, uri;
};

// pdfaid is written only for PDF/A files.
constexpr Namespace kNamespaces[] = {
    {"x", kMetaNs},
    {"rdf", kRdfNs},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"pdfaid", "http://www.aiim.org/pdfa/ns/id/"},
};

// Linear search over kNamespaces; an unknown prefix yields an empty view.
std::string_view UriOf(std::string_view prefix) {
    for (const auto& ns : kNamespaces)
        if (ns.prefix == prefix) return ns.uri;
    return {};
}

using Form = TLarkspurPDFLibraryXMP::Form;

// Maps a PDF Info key to the XMP property that mirrors it, the RDF container it is written in, and
// whether its value needs date conversion.
struct Rule {
    std::string_view infoKey, prefix, localName;
    Form form;
    bool date;
};

// Indexed by TLarkspurPDFLibraryXMP's slots.
constexpr Rule kRules[] = {
    {"Author", "dc", "creator", Form::kSeq, false},
    {"Subject", "dc", "description", Form::kAlt, false},
    {"Title", "dc", "title", Form::kAlt, false},
    {"dc:subject", "dc", "subject", Form::kBag, false},
    {"Creator", "xmp", "CreatorTool", Form::kSimple, false},
    {"CreationDate", "xmp", "CreateDate", Form::kSimple, true},
    {"ModDate", "xmp", "ModifyDate", Form::kSimple, true},
    {"Keywords", "pdf", "Keywords", Form::kSimple, false},
    {"Producer", "pdf", "Producer", Form::kSimple, false},
};

} // namespace

// Reshapes a PDF date into XMP form by cutting fixed positions and inserting separators, e.g.
// "D:YYYYMMDDHHmmSS+HH'mm'" becomes "YYYY-MM-DDTHH:mm:SS+HH:mm", and the apostrophe at index 19 is
// skipped.
std::u16string PdfDateToXmp(std::u16string_view date) {
    // Text without the "D:" prefix is passed through unchanged.
    if (date.substr(0, 2) != u"D:") return std::u16string(date);
    struct Piece {
        std::u16string_view separator;
        std::size_t start, length; // 0-based
    };
    // Year, month, day, hour, minute, seconds with the zone's sign and hours, the zone's minutes.
    static constexpr Piece kPieces[] = {{u"", 2, 4},   {u"-", 6, 2},  {u"-", 8, 2}, {u"T", 10, 2},
                                        {u":", 12, 2}, {u":", 14, 5}, {u":", 20, 2}};
    std::u16string out;
    for (const Piece& piece : kPieces) {
        // A short date keeps its leading fields: "D:YYYY" stops after the year, and substr clamps
        // a piece that runs past the end, so "D:YYYYMMDDHHmmSSZ" ends in ":SSZ".
        if (piece.start >= date.size()) break;
        out += piece.separator;
        out += date.substr(piece.start, piece.length);
    }
    return out;
}

TLarkspurPDFLibraryXMP::TLarkspurPDFLibraryXMP() {
    BuildSkeleton();
}

void TLarkspurPDFLibraryXMP::BuildSkeleton() {
    // The cache is cleared to empty strings to match the empty entries written below, so a later
    // Update with "" is skipped.
    cached_ = {};
    xml::TXmlDocument document;
    if (!document.Valid()) {
        disabled_ = true;
        return;
    }
    document.AppendProcessingInstruction("xpacket", "begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"");
    document.AppendElement("x", kMetaNs, "xmpmeta").AppendElement("rdf", kRdfNs, "RDF");
    document.AppendProcessingInstruction("xpacket", "end=\"w\"");
    // Adopt registers the prefixes and locates x:xmpmeta and rdf:RDF, which Write needs.
    Adopt(std::move(document));

    Write("dc", "format", Form::kSimple, "application/pdf");
    // Writes one empty entry per slot; the kBag slot writes nothing because Write skips empty
    // bags.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const Rule& rule = kRules[slot];
        Write(rule.prefix, rule.localName, rule.form, "");
    }
}

void TLarkspurPDFLibraryXMP::Adopt(xml::TXmlDocument document) {
    document_ = std::move(document);
    for (const auto& ns : kNamespaces) document_.RegisterNamespace(ns.prefix, ns.uri);
    const auto metas = document_.Find("/x:xmpmeta");
    // A missing x:xmpmeta leaves both handles null, and Write then does nothing.
    xmpmeta_ = metas.empty() ? xml::TXmlElement() : metas.front();
    rdf_ = {};
    if (!xmpmeta_) return;
    const auto rdfs = document_.Find("rdf:RDF", xmpmeta_);
    // A packet that has x:xmpmeta but no rdf:RDF gets an empty one appended.
    rdf_ = rdfs.empty() ? xmpmeta_.AppendElement("rdf", kRdfNs, "RDF") : rdfs.front();
}

void TLarkspurPDFLibraryXMP::LoadPacket(std::string_view packet) {
    if (disabled_) return;
    xml::TXmlDocument parsed = xml::TXmlDocument::Parse(packet);
    if (!parsed.Valid()) {
        BuildSkeleton();
        return;
    }
    Adopt(std::move(parsed));
    // Only the author and the keywords bag are read back into the cache. The other slots stay
    // empty, so any non-empty value set for them overwrites the loaded text, while an empty value
    // leaves it in place.
    cached_ = {};
    // Without x:xmpmeta there is nowhere to write the properties.
    if (!xmpmeta_) {
        BuildSkeleton();
        return;
    }
    constexpr std::string_view kDescription = "/x:xmpmeta/rdf:RDF/rdf:Description/";
    auto authors = document_.Find(std::string(kDescription) + "dc:creator/rdf:Seq/rdf:li");
    // Falls back to a Bag for dc:creator. Only the first rdf:li is cached.
    if (authors.empty()) authors = document_.Find(std::string(kDescription) + "dc:creator/rdf:Bag/rdf:li");
    if (!authors.empty()) cached_[kAuthor] = Utf8ToWide(authors.front().Text());
    const auto bag = document_.Find(std::string(kDescription) + "dc:subject/rdf:Bag/rdf:li");
    if (!bag.empty()) cached_[kKeywordsBag] = Utf8ToWide(bag.front().Text());
}

std::string TLarkspurPDFLibraryXMP::Packet() {
    if (disabled_) return {};
    std::string text = document_.Serialize();
    if (text.empty()) return text;
    // Everything before the opening xpacket instruction is cut, including any XML declaration the
    // serializer emits.
    const std::size_t begin = text.find("<?xpacket");
    if (begin != std::string::npos) {
        text.erase(0, begin);
    } else if (text.starts_with("<?xml")) {
        // No opening instruction to cut at: drop only the declaration.
        std::size_t end = text.find("?>");
        // Without a closing "?>" the whole text is dropped.
        end = end == std::string::npos ? text.size() : end + 2;
        if (end < text.size() && text[end] == '\n') ++end;
        text.erase(0, end);
    }
    const std::size_t end = text.rfind("<?xpacket end=");
    // Inserts 1023 spaces and a newline as whitespace padding in front of the closing xpacket
    // instruction.
    if (end != std::string::npos) text.insert(end, std::string(1023, ' ') + '\n');
    return text;
}

void TLarkspurPDFLibraryXMP::SetProperty(std::string_view key, std::u16string_view value) {
    // Keeps kRules the same length as the slot enumeration, because slots index it directly.
    static_assert(std::size(kRules) == kSlotCount);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Keys not found in kRules are ignored; the keywords bag is reached with the key
        // "dc:subject".
        if (kRules[slot].infoKey == key) {
            Update(static_cast<Slot>(slot), value);
            return;
        }
    }
}

void TLarkspurPDFLibraryXMP::SetArchivalIdentification(int part, std::string_view conformance) {
    if (disabled_) return;
    // The part number is written as decimal text, e.g. 2 becomes "2".
    Write("pdfaid", "part", Form::kSimple, std::to_string(part));
    Write("pdfaid", "conformance", Form::kSimple, conformance);
}

void TLarkspurPDFLibraryXMP::SetTitle(std::u16string_view value) {
    Update(kTitle, value);
}
void TLarkspurPDFLibraryXMP::SetAuthor(std::u16string_view value) {
    Update(kAuthor, value);
}
void TLarkspurPDFLibraryXMP::SetSubject(std::u16string_view value) {
    Update(kSubject, value);
}
void TLarkspurPDFLibraryXMP::SetKeywords(std::u16string_view value) {
    Update(kKeywords, value);
}
void TLarkspurPDFLibraryXMP::SetCreatorTool(std::u16string_view value) {
    Update(kCreatorTool, value);
}
void TLarkspurPDFLibraryXMP::SetProducer(std::u16string_view value) {
    Update(kProducer, value);
}
void TLarkspurPDFLibraryXMP::SetCreationDate(std::u16string_view value) {
    Update(kCreationDate, value);
}
void TLarkspurPDFLibraryXMP::SetModificationDate(std::u16string_view value) {
    Update(kModificationDate, value);
}
void TLarkspurPDFLibraryXMP::SetKeywordsBag(std::u16string_view value) {
    Update(kKeywordsBag, value);
}

void TLarkspurPDFLibraryXMP::Update(Slot slot, std::u16string_view value) {
    // Setting the value a slot already holds leaves the XML untouched.
    if (disabled_ || value == cached_[slot]) return;
    cached_[slot] = std::u16string(value);
    const Rule& rule = kRules[slot];
    Write(rule.prefix, rule.localName, rule.form,
          WideToUtf8(rule.date ? PdfDateToXmp(value) : std::u16string(value)));
}

xml::TXmlElement TLarkspurPDFLibraryXMP::SchemaFor(std::string_view prefix) {
    const std::string_view uri = UriOf(prefix);
    const auto descriptions = document_.Find("rdf:Description", rdf_);
    // Searches from the last rdf:Description back to the first, so the latest one declaring the
    // namespace wins.
    for (auto it = descriptions.rbegin(); it != descriptions.rend(); ++it)
        if (it->DeclaresNamespace(uri)) return *it;
    xml::TXmlElement description = rdf_.AppendElement("rdf", kRdfNs, "Description");
    // The metadata describes the document it sits in.
    description.SetAttribute("rdf:about", "");
    description.SetAttribute("xmlns:" + std::string(prefix), uri);
    return description;
}

void TLarkspurPDFLibraryXMP::Write(std::string_view prefix, std::string_view localName, Form form,
                                   std::string_view text) {
    // With no rdf:RDF, as after a packet lacking x:xmpmeta, nothing is written.
    if (!rdf_) return;
    const std::string_view uri = UriOf(prefix);
    xml::TXmlElement schema = SchemaFor(prefix);
    // Only the first matching property inside this description is removed before the new one is
    // appended.
    const auto existing = document_.Find(std::string(prefix) + ":" + std::string(localName), schema);
    if (!existing.empty()) {
        xml::TXmlElement old = existing.front();
        old.Remove();
    }
    switch (form) {
    case Form::kSimple:
        schema.AppendElement(prefix, uri, localName).AppendText(text);
        break;
    case Form::kSeq:
        schema.AppendElement(prefix, uri, localName)
            .AppendElement("rdf", kRdfNs, "Seq")
            .AppendElement("rdf", kRdfNs, "li")
            .AppendText(text);
        break;
    case Form::kAlt: {
        xml::TXmlElement item = schema.AppendElement(prefix, uri, localName)
                                    .AppendElement("rdf", kRdfNs, "Alt")
                                    .AppendElement("rdf", kRdfNs, "li");
        // An Alt entry carries the single x-default language item.
        item.SetAttribute("xml:lang", "x-default");
        item.AppendText(text);
        break;
    }
    case Form::kBag:
        // An empty bag is not re-created, so setting the keywords bag to "" removes the property.
        if (!text.empty())
            schema.AppendElement(prefix, uri, localName)
                .AppendElement("rdf", kRdfNs, "Bag")
                .AppendElement("rdf", kRdfNs, "li")
                .AppendText(text);
        break;
    }
}

} // namespace pictavo
