// The XML metadata packet of a document: mirrors the information dictionary as dc, xmp and pdf properties.
#pragma once

#include "pdf/document.h"
#include "platform/xml/xml_document.h"

#include <array>
#include <string>
#include <string_view>

namespace pictavo {

// "D:YYYYMMDDHHmmSS+HH'mm'" as "YYYY-MM-DDTHH:mm:SS+HH:mm" (a trailing Z kept, short dates cut where they
// end); any other text unchanged.
std::u16string PdfDateToXmp(std::u16string_view date);

class TLarkspurPDFLibraryXMP final : public TPDFMetadataBuilder {
public:
    // The packet skeleton with every mapped property set to empty text.
    TLarkspurPDFLibraryXMP();

    // Dispatches an information key to its setter; other keys are ignored.
    void SetProperty(std::string_view key, std::u16string_view value) override;
    // Replaces the tree by the packet's; one that cannot be used gives a fresh skeleton.
    void LoadPacket(std::string_view packet) override;
    // UTF-8 text from the opening xpacket instruction on, with 1024 bytes of padding before the closing one.
    std::string Packet() override;
    // pdfaid:part and pdfaid:conformance, in a description of their own.
    void SetArchivalIdentification(int part, std::string_view conformance) override;

    void SetTitle(std::u16string_view value);
    void SetAuthor(std::u16string_view value);
    void SetSubject(std::u16string_view value);
    void SetKeywords(std::u16string_view value);
    void SetCreatorTool(std::u16string_view value);
    void SetProducer(std::u16string_view value);
    void SetCreationDate(std::u16string_view value);
    void SetModificationDate(std::u16string_view value);
    void SetKeywordsBag(std::u16string_view value);

    // How a property's value is written: a plain element, or one list item in an ordered list, a list of
    // language alternatives (as x-default) or an unordered list.
    enum class Form { kSimple, kSeq, kAlt, kBag };

private:
    // Indexes of the cached values, in the order the skeleton writes them.
    enum Slot {
        kAuthor,
        kSubject,
        kTitle,
        kKeywordsBag,
        kCreatorTool,
        kCreationDate,
        kModificationDate,
        kKeywords,
        kProducer,
        kSlotCount
    };

    void BuildSkeleton();
    void Adopt(xml::TXmlDocument document);
    void Update(Slot slot, std::u16string_view value);
    void Write(std::string_view prefix, std::string_view localName, Form form, std::string_view text);
    xml::TXmlElement SchemaFor(std::string_view prefix);

    xml::TXmlDocument document_;
    xml::TXmlElement xmpmeta_;
    xml::TXmlElement rdf_;
    std::array<std::u16string, kSlotCount> cached_;
    bool disabled_ = false;
};

} // namespace pictavo
