/*
 * Wraps a libxml2 document and handles to its elements. TXmlDocument owns the xmlDoc and frees it,
 * while TXmlElement only points into it, so a handle is usable only while its element and document
 * live. Text, attribute values and processing-instruction data pass through XmlSafe before libxml2
 * sees them. New elements are linked before their namespace is looked up, so declarations on
 * ancestors are reused. Parse accepts outside bytes only without a DTD, and Find evaluates XPath
 * with the prefixes registered on the document.
 */
#include "platform/xml/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>

namespace pictavo::xml {

namespace {

const xmlChar* Chars(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

// This is the Char production of XML 1.0: tab, newline, carriage return and the ranges that leave
// out surrogates and U+FFFE and U+FFFF.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Keeps the characters a well-formed document may hold, so that what is written can always be read back.
std::string XmlSafe(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
        // 11110xxx is 4. A continuation byte or 0xF8 and above gives 0.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        // A bad lead byte, or a sequence cut off by the end, drops just that byte, and decoding
        // resumes at the next one.
        if (length == 0 || i + length > utf8.size()) {
            ++i;
            continue;
        }
        // Keeps the lead's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. Example: "é" is C3 A9, which gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms are dropped. Example: C0 80 decodes to 0, below the 0x80 a two-byte form
        // needs, so C0 is skipped, and the lone 80 is dropped as a bad lead next.
        if (!valid || c < kSmallest[length]) {
            ++i;
            continue;
        }
        // Valid UTF-8 outside the XML range, such as U+0001 or an encoded surrogate, is skipped
        // whole.
        if (IsXmlChar(c)) out.append(utf8.substr(i, length));
        i += length;
    }
    return out;
}

// A new element linked under `parent`, in the namespace in scope for `uri` or one declared on it.
xmlNode* AppendNamespaced(xmlDoc* doc, xmlNode* parent, std::string_view prefix, std::string_view uri,
                          std::string_view localName) {
    // A null doc or parent gives no element, which callers turn into an empty handle.
    if (!doc || !parent) return nullptr;
    xmlNode* node = xmlNewDocNode(doc, nullptr, Chars(std::string(localName)), nullptr);
    if (!node) return nullptr;
    // The node is linked before the namespace search so that declarations on `parent` and its
    // ancestors are in scope for it.
    if (!xmlAddChild(parent, node)) {
        xmlFreeNode(node);
        return nullptr;
    }
    const std::string href(uri);
    xmlNs* ns = xmlSearchNsByHref(doc, node, Chars(href));
    if (!ns) {
        const std::string p(prefix);
        // An empty prefix declares a default namespace. If xmlNewNs fails, the element stays
        // without a namespace.
        ns = xmlNewNs(node, Chars(href), p.empty() ? nullptr : Chars(p));
    }
    if (ns) xmlSetNs(node, ns);
    return node;
}

} // namespace

TXmlElement TXmlElement::AppendElement(std::string_view prefix, std::string_view uri,
                                       std::string_view localName) {
    if (!node_) return {};
    return TXmlElement(AppendNamespaced(node_->doc, node_, prefix, uri, localName));
}

void TXmlElement::SetAttribute(std::string_view name, std::string_view value) {
    if (!node_) return;
    const std::string text = XmlSafe(value);
    static constexpr std::string_view kDeclaration = "xmlns:";
    // Only names beginning "xmlns:" become declarations, with the value as the namespace URI. A
    // bare "xmlns" goes through xmlSetProp like any attribute.
    if (name.substr(0, kDeclaration.size()) == kDeclaration) {
        xmlNewNs(node_, Chars(text), Chars(std::string(name.substr(kDeclaration.size()))));
        return;
    }
    xmlSetProp(node_, Chars(std::string(name)), Chars(text));
}

bool TXmlElement::DeclaresNamespace(std::string_view uri) const {
    if (!node_) return false;
    for (const xmlNs* ns = node_->nsDef; ns; ns = ns->next) {
        // Only prefixed declarations count; a default-namespace declaration on the element does
        // not.
        if (ns->prefix && ns->href && uri == reinterpret_cast<const char*>(ns->href)) return true;
    }
    return false;
}

void TXmlElement::AppendText(std::string_view utf8) {
    if (!node_) return;
    const std::string text = XmlSafe(utf8);
    // Empty text adds nothing, and the INT_MAX bound exists because libxml2 takes the length as
    // int.
    if (text.empty() || text.size() > INT_MAX) return;
    xmlNodeAddContentLen(node_, Chars(text), static_cast<int>(text.size()));
}

std::string TXmlElement::Text() const {
    std::string text;
    if (!node_) return text;
    for (const xmlNode* child = node_->children; child; child = child->next) {
        // Only direct children count, so text inside nested elements and entity-reference nodes is
        // not included.
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text += reinterpret_cast<const char*>(child->content);
    }
    return text;
}

void TXmlElement::Remove() {
    if (!node_) return;
    // The node is unlinked first so the parent's child list keeps no pointer to the freed subtree.
    // Other handles to it or its descendants must not be used afterwards.
    xmlUnlinkNode(node_);
    xmlFreeNode(node_);
    node_ = nullptr;
}

TXmlDocument::TXmlDocument() {
    // Initialises libxml2 before the first document is made; Parse does the same, since it can run
    // without any document existing.
    xmlInitParser();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
}

TXmlDocument::~TXmlDocument() {
    if (doc_) xmlFreeDoc(doc_);
}

TXmlDocument::TXmlDocument(TXmlDocument&& other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)), namespaces_(std::move(other.namespaces_)) {}

TXmlDocument& TXmlDocument::operator=(TXmlDocument&& other) noexcept {
    if (this != &other) {
        // The old document is freed first, and handles into it become unusable.
        if (doc_) xmlFreeDoc(doc_);
        doc_ = std::exchange(other.doc_, nullptr);
        namespaces_ = std::move(other.namespaces_);
    }
    return *this;
}

TXmlDocument TXmlDocument::Parse(std::string_view bytes) {
    xmlInitParser();
    // A UTF-8 byte-order mark is removed here because the encoding is forced to UTF-8 and encoding
    // declarations are ignored.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // libxml2 takes the length as int, so larger input gives an invalid document.
    if (bytes.size() > INT_MAX) return TXmlDocument(nullptr);
    // The bytes come from outside: no network, no external subset, entities left as references.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
    xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options);
    if (!doc) return TXmlDocument(nullptr);
    // A DTD is where entities are declared; refusing it keeps them out of anything written back.
    if (doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc)) {
        // A document without a root element is refused as well as one holding an internal or
        // external subset.
        xmlFreeDoc(doc);
        return TXmlDocument(nullptr);
    }
    return TXmlDocument(doc);
}

void TXmlDocument::AppendProcessingInstruction(std::string_view target, std::string_view data) {
    if (!doc_) return;
    xmlNode* pi = xmlNewDocPI(doc_, Chars(std::string(target)), Chars(XmlSafe(data)));
    // A processing instruction that cannot be linked is freed here rather than left unowned.
    if (pi && !xmlAddChild(reinterpret_cast<xmlNode*>(doc_), pi)) xmlFreeNode(pi);
}

TXmlElement TXmlDocument::AppendElement(std::string_view prefix, std::string_view uri,
                                        std::string_view localName) {
    // The document node is the parent, so the first element appended becomes the root.
    return TXmlElement(AppendNamespaced(doc_, reinterpret_cast<xmlNode*>(doc_), prefix, uri, localName));
}

void TXmlDocument::RegisterNamespace(std::string_view prefix, std::string_view uri) {
    namespaces_.emplace_back(prefix, uri);
}

std::vector<TXmlElement> TXmlDocument::Find(std::string_view xpath, TXmlElement context) const {
    std::vector<TXmlElement> found;
    if (!doc_) return found;
    xmlXPathContext* xpc = xmlXPathNewContext(doc_);
    if (!xpc) return found;
    // A fresh context is made per call, so a prefix registered after one Find applies to the next.
    for (const auto& [prefix, uri] : namespaces_) xmlXPathRegisterNs(xpc, Chars(prefix), Chars(uri));
    // Without a context the expression is evaluated from the document node, so relative paths
    // start at the top.
    xpc->node = context ? context.node_ : reinterpret_cast<xmlNode*>(doc_);
    if (xmlXPathObject* result = xmlXPathEvalExpression(Chars(std::string(xpath)), xpc)) {
        if (result->type == XPATH_NODESET && result->nodesetval) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                xmlNode* node = result->nodesetval->nodeTab[i];
                // Attribute, text and other non-element nodes are left out. A result that is a
                // number, string or boolean gives an empty vector.
                if (node && node->type == XML_ELEMENT_NODE) found.push_back(TXmlElement(node));
            }
        }
        xmlXPathFreeObject(result);
    }
    xmlXPathFreeContext(xpc);
    return found;
}

std::string TXmlDocument::Serialize() const {
    std::string text;
    if (!doc_) return text;
    xmlChar* memory = nullptr;
    int size = 0;
    // The last argument 1 asks for indentation. Parse drops blank text nodes, so parsed documents
    // are re-indented evenly.
    xmlDocDumpFormatMemoryEnc(doc_, &memory, &size, "UTF-8", 1);
    if (memory) {
        if (size > 0) text.assign(reinterpret_cast<const char*>(memory), static_cast<std::size_t>(size));
        xmlFree(memory);
    }
    return text;
}

} // namespace pictavo::xml
