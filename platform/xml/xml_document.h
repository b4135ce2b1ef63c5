// A small owning wrapper over a libxml2 document: namespaced elements, processing instructions, text,
// XPath look-ups, parsing of outside bytes and indented UTF-8 output.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace pictavo::xml {

// A handle to an element owned by a TXmlDocument; empty when it refers to nothing. It stays valid until the
// element is removed or its document goes.
class TXmlElement {
public:
    TXmlElement() = default;
    explicit operator bool() const { return node_ != nullptr; }

    // Appends a last child element prefix:localName in namespace `uri`. The namespace is taken from the
    // declarations in scope when one binds `uri`, else it is declared on the new element with `prefix`.
    TXmlElement AppendElement(std::string_view prefix, std::string_view uri, std::string_view localName);
    // "xmlns:p" declares a namespace, a name with a prefix in scope ("xml:lang") is namespaced, others are
    // plain.
    void SetAttribute(std::string_view name, std::string_view value);
    // Whether the element itself declares `uri` under some prefix.
    bool DeclaresNamespace(std::string_view uri) const;
    // Appends text; characters that XML cannot carry are dropped.
    void AppendText(std::string_view utf8);
    // The element's own text and CDATA children, joined (entity references are never followed).
    std::string Text() const;
    // Unlinks and frees the element with everything under it; the handle becomes empty.
    void Remove();

private:
    friend class TXmlDocument;
    explicit TXmlElement(_xmlNode* node) : node_(node) {}
    _xmlNode* node_ = nullptr;
};

class TXmlDocument {
public:
    // A new empty document; Valid() is false when libxml2 could not make one.
    TXmlDocument();
    ~TXmlDocument();
    TXmlDocument(TXmlDocument&& other) noexcept;
    TXmlDocument& operator=(TXmlDocument&& other) noexcept;
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    // Parses UTF-8 bytes (a leading byte-order mark is skipped) without network access, without loading or
    // substituting entities. A document that is not well-formed or that carries a DTD gives an invalid one.
    static TXmlDocument Parse(std::string_view bytes);

    bool Valid() const { return doc_ != nullptr; }

    void AppendProcessingInstruction(std::string_view target, std::string_view data);
    // Appends a top-level element (the first one appended is the root).
    TXmlElement AppendElement(std::string_view prefix, std::string_view uri, std::string_view localName);

    // Prefixes the XPath look-ups of this document may use.
    void RegisterNamespace(std::string_view prefix, std::string_view uri);
    // The elements an XPath expression selects, in document order, relative to `context` when given.
    std::vector<TXmlElement> Find(std::string_view xpath, TXmlElement context = {}) const;

    // Indented UTF-8 text with an XML declaration; empty when the document cannot be written.
    std::string Serialize() const;

private:
    explicit TXmlDocument(_xmlDoc* doc) : doc_(doc) {}

    _xmlDoc* doc_ = nullptr;
    std::vector<std::pair<std::string, std::string>> namespaces_;
};

} // namespace pictavo::xml
