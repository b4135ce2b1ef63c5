// The metadata packet builder, judged by libxml2 itself and, through the facade, by xmllint, poppler and
// qpdf.
#include "pdf/xmp.h"

#include "pdf/lectern.h"
#include "pdf/text_encoding.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <optional>
#include <string>
#include <vector>

namespace pictavo {
namespace {

// What an XPath expression selects in `xml`, read by libxml2 on its own: the string value of each node, or
// with `names` its qualified name. nullopt when the text is not well-formed.
std::optional<std::vector<std::string>> Select(const std::string& xml, const char* xpath,
                                               bool names = false) {
    // libxml2 parses the text with network access turned off and its error and warning output
    // silenced, so malformed input only shows up as a null document.
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Returning nullopt keeps "not well-formed" apart from "well-formed but nothing selected",
    // which gives an empty vector.
    if (!doc) return std::nullopt;
    std::vector<std::string> out;
    xmlXPathContext* xpc = xmlXPathNewContext(doc);
    // The prefixes bind XPath names to namespace URIs. A node therefore matches by its URI
    // whatever prefix the packet itself used. In names mode, though, the packet's own prefix is
    // printed.
    static constexpr const char* kNs[][2] = {{"x", "adobe:ns:meta/"},
                                             {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
                                             {"xmp", "http://ns.adobe.com/xap/1.0/"},
                                             {"dc", "http://purl.org/dc/elements/1.1/"},
                                             {"pdf", "http://ns.adobe.com/pdf/1.3/"}};
    for (const auto& ns : kNs)
        xmlXPathRegisterNs(xpc, reinterpret_cast<const xmlChar*>(ns[0]),
                           reinterpret_cast<const xmlChar*>(ns[1]));
    // An invalid expression gives a null result, and a result that is not a node set has no
    // nodesetval. Either way the loop is skipped and an empty vector is returned.
    xmlXPathObject* result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), xpc);
    if (result && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNode* node = result->nodesetval->nodeTab[i];
            if (names) {
                // The prefix comes from the node's own namespace declaration. A node without a
                // prefix prints as ":name".
                std::string name =
                    node->ns && node->ns->prefix ? reinterpret_cast<const char*>(node->ns->prefix) : "";
                out.push_back(name + ":" + reinterpret_cast<const char*>(node->name));
            } else {
                // xmlNodeGetContent joins all descendant text. So an rdf:li gives its text, an
                // element wrapping a container gives the text of every item, and an attribute
                // gives its value.
                xmlChar* content = xmlNodeGetContent(node);
                out.emplace_back(content ? reinterpret_cast<const char*>(content) : "");
                xmlFree(content);
            }
        }
    }
    // The XPath objects are freed before the document they point into.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(xpc);
    xmlFreeDoc(doc);
    return out;
}

using Strings = std::vector<std::string>;

// These are the nine element names in the order the skeleton writes them. dc:subject is absent
// because the keywords bag is written only once it is set.
const Strings kSkeletonProperties = {"dc:format",      "dc:creator",      "dc:description",
                                     "dc:title",       "xmp:CreatorTool", "xmp:CreateDate",
                                     "xmp:ModifyDate", "pdf:Keywords",    "pdf:Producer"};
// This selects every element child of every rdf:Description in document order, so it spans all
// schema descriptions at once.
constexpr const char* kAllProperties = "/x:xmpmeta/rdf:RDF/rdf:Description/*";

TEST(Xmp, SkeletonHoldsEveryMappedPropertyButTheKeywordsBag) {
    TLarkspurPDFLibraryXMP xmp;
    const std::string packet = xmp.Packet();
    // The packet must open with the begin instruction itself, so no XML declaration or other bytes
    // may come first.
    EXPECT_TRUE(packet.starts_with(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta "));
    // The trailer is 1023 spaces plus a newline, which is 1024 bytes of padding, followed by a
    // writable ("w") end instruction.
    EXPECT_TRUE(packet.ends_with("</x:xmpmeta>\n" + std::string(1023, ' ') + "\n<?xpacket end=\"w\"?>\n"));

    // Comparing whole vectors checks the set of properties, their order and that each occurs once.
    EXPECT_EQ(Select(packet, kAllProperties, true), kSkeletonProperties);
    // One description per schema, each declaring its namespace.
    EXPECT_EQ(Select(packet, "/x:xmpmeta/rdf:RDF/rdf:Description", true).value_or(Strings{}).size(), 3u);
    // An expected {""} means the element exists but is empty. An expected {} means the element is
    // not written at all.
    const struct {
        const char* xpath;
        Strings values;
    } cases[] = {
        {"//dc:format", {"application/pdf"}},
        {"//dc:creator/rdf:Seq/rdf:li", {""}},
        {"//dc:description/rdf:Alt/rdf:li[@xml:lang='x-default']", {""}},
        {"//dc:title/rdf:Alt/rdf:li[@xml:lang='x-default']", {""}},
        {"//xmp:CreatorTool", {""}},
        {"//xmp:CreateDate", {""}},
        {"//xmp:ModifyDate", {""}},
        {"//pdf:Keywords", {""}},
        {"//pdf:Producer", {""}},
        {"//dc:subject", {}},
    };
    // Streaming the xpath into the expectation names the failing case.
    for (const auto& c : cases) EXPECT_EQ(Select(packet, c.xpath), c.values) << c.xpath;
}

TEST(Xmp, PaddingSitsBeforeTheClosingInstructionAndDoesNotGrowOnReload) {
    TLarkspurPDFLibraryXMP xmp;
    xmp.SetProperty("Title", u"Padded");
    const std::string packet = xmp.Packet();
    const std::size_t end = packet.rfind("<?xpacket end=");
    ASSERT_NE(end, std::string::npos);
    // This guards the end - 1024 subtraction below against unsigned underflow.
    ASSERT_GE(end, 1024u);
    // The 1024 bytes directly before the end instruction must be exactly the padding.
    EXPECT_EQ(packet.substr(end - 1024, 1024), std::string(1023, ' ') + "\n");
    EXPECT_EQ(packet.find("<?xpacket end="), end);
    EXPECT_EQ(packet.find("<?xml"), std::string::npos);

    TLarkspurPDFLibraryXMP reloaded;
    reloaded.LoadPacket(packet);
    // Reloading and serializing again must give identical bytes. If the old padding were kept as
    // text, a second 1024 bytes would be added on each round.
    EXPECT_EQ(reloaded.Packet(), packet);
}

TEST(Xmp, SettersWriteEachPropertyOnceAndSkipUnchangedValues) {
    TLarkspurPDFLibraryXMP xmp;
    // Title and Subject share a value but map to different elements, so both must be written.
    xmp.SetProperty("Title", u"Same text");
    xmp.SetProperty("Subject", u"Same text");
    xmp.SetProperty("Author", u"Ann");
    const std::string packet = xmp.Packet();
    // Setting an unchanged value must leave the packet byte-for-byte the same.
    xmp.SetProperty("Author", u"Ann");
    EXPECT_EQ(xmp.Packet(), packet);
    // An unknown key is ignored rather than written as a new element.
    xmp.SetProperty("NotAKey", u"ignored");
    EXPECT_EQ(xmp.Packet(), packet);

    EXPECT_EQ(Select(packet, "//dc:title/rdf:Alt/rdf:li"), Strings{"Same text"});
    EXPECT_EQ(Select(packet, "//dc:description/rdf:Alt/rdf:li"), Strings{"Same text"});
    EXPECT_EQ(Select(packet, "//dc:creator/rdf:Seq/rdf:li"), Strings{"Ann"});
    // Names mode shows there is exactly one dc:creator element.
    EXPECT_EQ(Select(packet, "//dc:creator", true), Strings{"dc:creator"});

    // Each key maps to one element path. "dc:subject" is the key for the keywords bag, separate
    // from the "Subject" key, which fills dc:description.
    const struct {
        const char* key;
        const char* xpath;
    } cases[] = {
        {"Author", "//dc:creator/rdf:Seq/rdf:li"},
        {"Subject", "//dc:description/rdf:Alt/rdf:li"},
        {"Title", "//dc:title/rdf:Alt/rdf:li"},
        {"dc:subject", "//dc:subject/rdf:Bag/rdf:li"},
        {"Creator", "//xmp:CreatorTool"},
        {"Keywords", "//pdf:Keywords"},
        {"Producer", "//pdf:Producer"},
        {"CreationDate", "//xmp:CreateDate"},
        {"ModDate", "//xmp:ModifyDate"},
    };
    // Setting each key twice checks that the second value replaces the first instead of adding a
    // sibling element or list item.
    for (const auto& c : cases) {
        xmp.SetProperty(c.key, u"first");
        xmp.SetProperty(c.key, u"second");
        EXPECT_EQ(Select(xmp.Packet(), c.xpath), Strings{"second"}) << c.key;
    }
    // Ten elements means the nine skeleton properties plus dc:subject, which the loop added. Any
    // duplicate from the double writes would raise the count.
    EXPECT_EQ(Select(xmp.Packet(), kAllProperties, true).value_or(Strings{}).size(), 10u);
}

TEST(Xmp, EmptyKeywordsBagRemovesTheElement) {
    TLarkspurPDFLibraryXMP xmp;
    xmp.SetProperty("dc:subject", u"cats");
    EXPECT_EQ(Select(xmp.Packet(), "//dc:subject/rdf:Bag/rdf:li"), Strings{"cats"});
    xmp.SetProperty("dc:subject", u"");
    // Clearing the bag removes the whole dc:subject element rather than leaving an empty rdf:Bag.
    EXPECT_EQ(Select(xmp.Packet(), "//dc:subject"), Strings{});
}

// The table pins the conversion. After "D:" the digit groups become dashes, a "T" and colons. An
// offset written as +02'00' becomes +02:00. A partial date keeps only the fields it has, so
// "D:202603070905" stops at minutes. Text without the "D:" prefix, even a lone "D", passes through
// unchanged.
TEST(Xmp, PdfDatesBecomeXmpDates) {
    const struct {
        std::u16string_view in, out;
    } cases[] = {
        {u"D:20260307090501+02'00'", u"2026-03-07T09:05:01+02:00"},
        {u"D:20260307090501-05'30'", u"2026-03-07T09:05:01-05:30"},
        {u"D:20260307090501Z", u"2026-03-07T09:05:01Z"},
        {u"D:20260307090501", u"2026-03-07T09:05:01"},
        {u"D:202603070905", u"2026-03-07T09:05"},
        {u"D:20260307", u"2026-03-07"},
        {u"D:202603", u"2026-03"},
        {u"D:2026", u"2026"},
        {u"D:20", u"20"},
        {u"D:", u""},
        {u"D", u"D"},
        {u"", u""},
        {u"2026-03-07T09:05:01Z", u"2026-03-07T09:05:01Z"},
        {u"yesterday", u"yesterday"},
    };
    // The UTF-16 input is converted to UTF-8 only to label a failure.
    for (const auto& c : cases) EXPECT_EQ(PdfDateToXmp(c.in), c.out) << WideToUtf8(c.in);

    TLarkspurPDFLibraryXMP xmp;
    // The setters convert PDF dates before storing them, as the two selections show.
    xmp.SetProperty("CreationDate", u"D:20260307090501+02'00'");
    xmp.SetProperty("ModDate", u"D:20260308101112Z");
    EXPECT_EQ(Select(xmp.Packet(), "//xmp:CreateDate"), Strings{"2026-03-07T09:05:01+02:00"});
    EXPECT_EQ(Select(xmp.Packet(), "//xmp:ModifyDate"), Strings{"2026-03-08T10:11:12Z"});
}

// This builds a packet in the style of another producer. It has one description carrying the dc
// schema, a caller-supplied dc:creator body, a two-item keywords bag and dc:rights, which the
// setters never touch. It has no pdf schema and no padding.
std::string ForeignPacket(const std::string& creator) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
           "   <dc:creator>" +
           creator +
           "</dc:creator>\n"
           "   <dc:subject><rdf:Bag><rdf:li>cats</rdf:li><rdf:li>dogs</rdf:li></rdf:Bag></dc:subject>\n"
           "   <dc:rights>kept</dc:rights>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// Author resolution: the first item of an rdf:Seq wins, a Bag is used when there is no Seq, and a
// Seq wins even when a Bag comes first. The last case adds leading bytes before the begin
// instruction, an entity reference and a two-byte UTF-8 character.
TEST(Xmp, LoadedPacketFillsTheAuthorAndKeywordsBag) {
    const struct {
        std::string packet;
        std::u16string author;
    } cases[] = {
        {ForeignPacket("<rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Al</rdf:li></rdf:Seq>"), u"Ann"},
        {ForeignPacket("<rdf:Bag><rdf:li>Bob</rdf:li></rdf:Bag>"), u"Bob"},
        {ForeignPacket("<rdf:Bag><rdf:li>Bob</rdf:li></rdf:Bag><rdf:Seq><rdf:li>Eve</rdf:li></rdf:Seq>"),
         u"Eve"},
        {"\xEF\xBB\xBF" + ForeignPacket("<rdf:Seq><rdf:li>Zo\xC3\xAB &amp; co</rdf:li></rdf:Seq>"),
         u"Zo\u00eb & co"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.author));
        TLarkspurPDFLibraryXMP xmp;
        xmp.LoadPacket(c.packet);
        // dc:creator and dc:subject come first, so writing them again would reorder the description.
        const std::string loaded = xmp.Packet();
        xmp.SetProperty("Author", c.author);
        xmp.SetProperty("dc:subject", u"cats");
        // Setting the author the packet already holds, and "cats", which is the bag's first item,
        // counts as unchanged, so the loaded bytes stay as they were.
        EXPECT_EQ(xmp.Packet(), loaded);

        xmp.SetProperty("Author", u"New");
        xmp.SetProperty("Producer", u"Maker");
        const std::string packet = xmp.Packet();
        // A new author is written as an rdf:Seq holding just that one item, whatever container the
        // loaded packet used.
        EXPECT_EQ(Select(packet, "//dc:creator/rdf:Seq/rdf:li"), Strings{"New"});
        // The Author and Producer writes leave the loaded two-item bag as it was.
        EXPECT_EQ(Select(packet, "//dc:subject/rdf:Bag/rdf:li"), (Strings{"cats", "dogs"}));
        // A property the builder does not map survives the rewrite.
        EXPECT_EQ(Select(packet, "//dc:rights"), Strings{"kept"});
        // The pdf schema had no description, so one is added beside the foreign one.
        EXPECT_EQ(Select(packet, "/x:xmpmeta/rdf:RDF/rdf:Description[2]/pdf:Producer"), Strings{"Maker"});
    }
}

TEST(Xmp, UnusablePacketsGiveAFreshSkeleton) {
    // The DOCTYPE declares an external entity that names a local file. The loader must not resolve
    // it, and the packet counts as unusable.
    const std::string xxe = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                            "<!DOCTYPE x:xmpmeta [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n"
                            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                            "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                            "<dc:creator><rdf:Seq><rdf:li>&xxe;</rdf:li></rdf:Seq></dc:creator>"
                            "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    // Entity l0 is "ha" and each of l1 to l9 holds ten references to the previous level. Fully
    // expanded, l9 would be 10^9 copies of "ha", about two billion bytes.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE x:xmpmeta [<!ENTITY l0 \"ha\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&l9;</x:xmpmeta>";
    // The unusable inputs are: empty text, truncated markup, a second root element, an undeclared
    // entity, a root other than x:xmpmeta, x:xmpmeta in a different namespace, a two-byte-encoded
    // text, and the two DOCTYPE packets above.
    const std::string cases[] = {
        "",
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF",
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta><second/>",
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&undeclared;</x:xmpmeta>",
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>",
        "<x:xmpmeta xmlns:x=\"other\"/>",
        std::string("\xFF\xFE<\0x\0/\0>\0", 10),
        xxe,
        laughs,
    };
    const std::string skeleton = TLarkspurPDFLibraryXMP().Packet();
    for (const std::string& packet : cases) {
        SCOPED_TRACE(packet.substr(0, 60));
        TLarkspurPDFLibraryXMP xmp;
        // The title set before loading must not survive a failed load. The result equals a fresh
        // skeleton, so a failed load resets state instead of keeping it.
        xmp.SetProperty("Title", u"Before");
        xmp.LoadPacket(packet);
        EXPECT_EQ(xmp.Packet(), skeleton);
        // The object stays usable after a rejected packet.
        xmp.SetProperty("Author", u"After");
        EXPECT_EQ(Select(xmp.Packet(), "//dc:creator/rdf:Seq/rdf:li"), Strings{"After"});
        // The output must not contain the text "root:".
        EXPECT_EQ(xmp.Packet().find("root:"), std::string::npos);
    }
}

TEST(Xmp, MetaElementWithoutRdfGetsOne) {
    TLarkspurPDFLibraryXMP xmp;
    // The meta element has no rdf:RDF child, and its end instruction is read-only ("r").
    xmp.LoadPacket("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"other tool\"/><?xpacket end=\"r\"?>");
    xmp.SetProperty("Title", u"T");
    const std::string packet = xmp.Packet();
    // Only the property that was set appears. The skeleton's other properties are not added to a
    // loaded packet.
    EXPECT_EQ(Select(packet, kAllProperties, true), Strings{"dc:title"});
    // The foreign x:xmptk attribute is kept.
    EXPECT_EQ(Select(packet, "/x:xmpmeta/@x:xmptk"), Strings{"other tool"});
    // Padding is inserted, but the loaded end instruction's "r" is kept.
    EXPECT_TRUE(packet.ends_with(std::string(1023, ' ') + "\n<?xpacket end=\"r\"?>\n"));
}

TEST(Xmp, PacketWithoutInstructionsLosesOnlyTheDeclaration) {
    TLarkspurPDFLibraryXMP xmp;
    xmp.LoadPacket("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    // With no processing instructions in the input, none are added and neither is padding. The
    // output is the meta element with an empty rdf:RDF inserted, indented by two spaces.
    EXPECT_EQ(xmp.Packet(), "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n  <rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>\n</x:xmpmeta>\n");
}

TEST(Xmp, TextRoundTripsThroughThePacket) {
    // The values cover non-ASCII text, a character outside the Basic Multilingual Plane, markup
    // characters including "]]>", both quote kinds, leading and trailing spaces, a lone space, and
    // newline, tab and CRLF.
    const std::u16string values[] = {
        u"caf\u00e9",
        u"\u4e2d\u6587\u6807\u9898",
        u"smile \U0001F600",
        u"a & b < c > d ]]> e",
        u"\"double\" and 'single'",
        u"  spaced  ",
        u" ",
        u"two\nlines\ttabbed\r\nend",
    };
    for (const std::u16string& value : values) {
        SCOPED_TRACE(WideToUtf8(value));
        TLarkspurPDFLibraryXMP xmp;
        xmp.SetProperty("Title", value);
        xmp.SetProperty("Author", value);
        xmp.SetProperty("dc:subject", value);
        const std::string packet = xmp.Packet();
        EXPECT_EQ(Select(packet, "//dc:title/rdf:Alt/rdf:li"), Strings{WideToUtf8(value)});

        // Read back, the cached author and bag match, so setting them again changes nothing.
        TLarkspurPDFLibraryXMP reloaded;
        // Reloading must give back the same bytes, so the text is escaped and whitespace survives
        // parsing.
        reloaded.LoadPacket(packet);
        EXPECT_EQ(reloaded.Packet(), packet);
        // Because the values read back match what was set, the cached author and bag compare equal
        // and these writes change nothing.
        reloaded.SetProperty("Author", value);
        reloaded.SetProperty("dc:subject", value);
        EXPECT_EQ(reloaded.Packet(), packet);
    }
}

TEST(Xmp, CharactersXmlCannotCarryAreDropped) {
    TLarkspurPDFLibraryXMP xmp;
    // The explicit length of 7 keeps the embedded U+0000 in the string, since the literal would
    // otherwise end there. U+0001, U+0000 and U+FFFE cannot appear in XML and are removed.
    xmp.SetProperty("Title", std::u16string(u"a\u0001b\u0000c\uFFFEd", 7));
    EXPECT_EQ(Select(xmp.Packet(), "//dc:title/rdf:Alt/rdf:li"), Strings{"abcd"});
}

// --- through the facade
// -------------------------------------------------------------------------------------

// The text of object `number` in an uncompressed file, from "N 0 obj" to "endobj".
std::string ObjectText(const std::string& file, int number) {
    // The leading newline anchors the number at a line start, so object 1 does not match inside
    // "11 0 obj". Number 0 normally finds nothing and yields an empty string.
    const std::string head = "\n" + std::to_string(number) + " 0 obj";
    const std::size_t start = file.find(head);
    if (start == std::string::npos) return {};
    const std::size_t end = file.find("endobj", start);
    // start + 1 skips the newline. With no "endobj", the text runs to the end of the file.
    return file.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// A reference `/Key N 0 R` in `text`; 0 when absent.
int ReferenceNumber(const std::string& text, const std::string& key) {
    // Only the first "/Key " is used, and the key must be followed by a space.
    const std::size_t at = text.find("/" + key + " ");
    if (at == std::string::npos) return 0;
    // key.size() + 2 skips the slash and the space. atoi stops at the next space, so "/Root 5 0 R"
    // gives 5.
    return std::atoi(text.c_str() + at + key.size() + 2);
}

// A number of 0 and empty strings mean the metadata stream was not found.
struct SavedMetadata {
    int number = 0;
    std::string dictionary;
    std::string packet;
};

// The catalog's /Metadata stream of a saved file, checked to be the file's last object.
SavedMetadata MetadataOf(const std::string& file) {
    SavedMetadata m;
    // The last trailer is used, so an appended trailer takes precedence over earlier ones.
    const std::size_t trailer = file.rfind("trailer");
    if (trailer == std::string::npos) return m;
    const std::string catalog = ObjectText(file, ReferenceNumber(file.substr(trailer), "Root"));
    m.number = ReferenceNumber(catalog, "Metadata");
    const std::string object = ObjectText(file, m.number);
    const std::size_t stream = object.find("stream\n");
    const std::size_t end = object.rfind("\nendstream");
    // Any failure returns what is filled so far, which leaves dictionary and packet empty.
    if (m.number == 0 || stream == std::string::npos || end == std::string::npos) return m;
    m.dictionary = object.substr(0, stream);
    // The value 7 is the length of "stream\n". The packet is the bytes between that line and the
    // final "\nendstream", so it must equal /Length.
    m.packet = object.substr(stream + 7, end - stream - 7);
    return m;
}

TEST(XmpClients, SavedDocumentCarriesTheMetadataStreamClientsRead) {
    TLectern pdf;
    // The expectations below show the indices: 1 author, 2 title, 3 description, 4 pdf:Keywords, 7
    // creation date, 8 modification date and 9 the keywords bag.
    ASSERT_EQ(pdf.SetInformation(1, u"J\u00fcrgen"), 1);
    ASSERT_EQ(pdf.SetInformation(2, u"Caf\u00e9 & \u4e2d"), 1);
    ASSERT_EQ(pdf.SetInformation(3, u"About"), 1);
    ASSERT_EQ(pdf.SetInformation(4, u"one, two"), 1);
    ASSERT_EQ(pdf.SetInformation(7, u"D:20260307090501+02'00'"), 1);
    ASSERT_EQ(pdf.SetInformation(8, u"D:20260308101112-05'30'"), 1);
    ASSERT_EQ(pdf.SetInformation(9, u"cats"), 1);
    test::TempDir dir;
    const auto file = dir / "meta.pdf";
    ASSERT_EQ(pdf.SaveToFile(file), 1);
    const std::string bytes = test::ReadFile(file);

    const SavedMetadata m = MetadataOf(bytes);
    ASSERT_NE(m.number, 0);
    EXPECT_NE(m.dictionary.find("/Type /Metadata"), std::string::npos) << m.dictionary;
    EXPECT_NE(m.dictionary.find("/Subtype /XML"), std::string::npos) << m.dictionary;
    // No /Filter means the packet is stored as plain bytes, and /Length must equal the extracted
    // packet size exactly.
    EXPECT_EQ(m.dictionary.find("/Filter"), std::string::npos) << m.dictionary;
    EXPECT_NE(m.dictionary.find("/Length " + std::to_string(m.packet.size())), std::string::npos)
        << m.dictionary;
    // The metadata stream must hold the highest object number and must also be the last "N 0 obj"
    // written in the file.
    EXPECT_EQ(m.number, pdf.SelectedDocument()->HighestObjectNumber());
    const std::size_t lastObject = bytes.rfind(" 0 obj\n");
    ASSERT_NE(lastObject, std::string::npos);
    // Going back to the preceding newline isolates the object number that heads the last object.
    const std::size_t lineStart = bytes.rfind('\n', lastObject) + 1;
    EXPECT_EQ(bytes.substr(lineStart, lastObject - lineStart), std::to_string(m.number));

    const struct {
        const char* xpath;
        std::string value;
    } cases[] = {
        {"//dc:creator/rdf:Seq/rdf:li", "J\xC3\xBCrgen"},
        {"//dc:title/rdf:Alt/rdf:li", "Caf\xC3\xA9 & \xE4\xB8\xAD"},
        {"//dc:description/rdf:Alt/rdf:li", "About"},
        {"//pdf:Keywords", "one, two"},
        {"//dc:subject/rdf:Bag/rdf:li", "cats"},
        {"//xmp:CreateDate", "2026-03-07T09:05:01+02:00"},
        {"//xmp:ModifyDate", "2026-03-08T10:11:12-05:30"},
        {"//xmp:CreatorTool", "Pictavo Converter"},
        {"//pdf:Producer", "Pictavo Converter"},
    };
    for (const auto& c : cases) EXPECT_EQ(Select(m.packet, c.xpath), Strings{c.value}) << c.xpath;

    const auto packetFile = dir / "packet.xml";
    test::WriteFile(packetFile, m.packet);
    const auto lint = test::Run("xmllint --noout " + test::Quote(packetFile));
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    const auto info = test::Run("pdfinfo -meta " + test::Quote(file));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    // Only the part before the padding is searched for, so whitespace in pdfinfo's output around
    // the padding does not matter.
    EXPECT_NE(info.output.find(m.packet.substr(0, m.packet.find(std::string(1023, ' ')))), std::string::npos)
        << info.output;
    const auto check = test::Run("qpdf --check " + test::Quote(file));
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST(XmpClients, SavingAgainUpdatesTheSameStream) {
    TLectern pdf;
    ASSERT_EQ(pdf.SetInformation(2, u"First title"), 1);
    test::TempDir dir;
    ASSERT_EQ(pdf.SaveToFile(dir / "one.pdf"), 1);
    ASSERT_EQ(pdf.SetInformation(2, u"Second title"), 1);
    ASSERT_EQ(pdf.SaveToFile(dir / "two.pdf"), 1);

    const std::string one = test::ReadFile(dir / "one.pdf");
    const std::string two = test::ReadFile(dir / "two.pdf");
    const SavedMetadata first = MetadataOf(one);
    const SavedMetadata second = MetadataOf(two);
    ASSERT_NE(first.number, 0);
    // A second save must reuse the first save's object number rather than adding a new stream.
    EXPECT_EQ(second.number, first.number);
    EXPECT_EQ(Select(second.packet, "//dc:title/rdf:Alt/rdf:li"), Strings{"Second title"});
    EXPECT_EQ(Select(second.packet, "//xmp:CreatorTool"), Strings{"Pictavo Converter"});
    // Without the bag set, the element list stays exactly the skeleton's, so the title update
    // added nothing.
    EXPECT_EQ(Select(second.packet, kAllProperties, true), kSkeletonProperties);
    std::size_t count = 0;
    // Each match restarts one byte later, so every occurrence is counted once.
    for (std::size_t at = two.find("/Type /Metadata"); at != std::string::npos;
         at = two.find("/Type /Metadata", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    const auto check = test::Run("qpdf --check " + test::Quote(dir / "two.pdf"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST(XmpClients, OpenedFileKeepsItsPacketAndUpdatesIt) {
    test::TempDir dir;
    {
        TLectern pdf;
        ASSERT_EQ(pdf.SetInformation(1, u"Ann"), 1);
        ASSERT_EQ(pdf.SetInformation(9, u"cats"), 1);
        ASSERT_EQ(pdf.SaveToFile(dir / "first.pdf"), 1);
    }
    TLectern pdf;
    // The file is opened with an empty password.
    ASSERT_EQ(pdf.LoadFromFile(dir / "first.pdf", u""), 1);
    ASSERT_EQ(pdf.SetInformation(2, u"Added later"), 1);
    ASSERT_EQ(pdf.SaveToFile(dir / "second.pdf"), 1);

    const SavedMetadata m = MetadataOf(test::ReadFile(dir / "second.pdf"));
    // The opened file's metadata object number is kept, and the loaded author and bag survive the
    // title update.
    EXPECT_EQ(m.number, MetadataOf(test::ReadFile(dir / "first.pdf")).number);
    EXPECT_EQ(Select(m.packet, "//dc:title/rdf:Alt/rdf:li"), Strings{"Added later"});
    EXPECT_EQ(Select(m.packet, "//dc:creator/rdf:Seq/rdf:li"), Strings{"Ann"});
    EXPECT_EQ(Select(m.packet, "//dc:subject/rdf:Bag/rdf:li"), Strings{"cats"});
    EXPECT_EQ(Select(m.packet, "//xmp:CreatorTool"), Strings{"Pictavo Converter"});
    const auto check = test::Run("qpdf --check " + test::Quote(dir / "second.pdf"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST(XmpClients, EncryptedDocumentsGetNoMetadataStream) {
    // Each strength value must produce a file with no /Metadata key and no packet text at all.
    for (int strength : {0, 2, 4}) {
        SCOPED_TRACE(strength);
        TLectern pdf;
        ASSERT_EQ(pdf.SetInformation(2, u"Secret title"), 1);
        ASSERT_EQ(pdf.Encrypt(u"owner", u"user", strength, pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1)), 1);
        test::TempDir dir;
        const auto file = dir / "locked.pdf";
        ASSERT_EQ(pdf.SaveToFile(file), 1);
        const std::string bytes = test::ReadFile(file);
        EXPECT_EQ(bytes.find("/Metadata"), std::string::npos);
        EXPECT_EQ(bytes.find("xpacket"), std::string::npos);
        // qpdf must still open the file with the user password and find no structural errors.
        const auto check = test::Run("qpdf --password=user --check " + test::Quote(file));
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}

} // namespace
} // namespace pictavo
