// The PDF/A-2 clauses our archival files must meet, checked one by one on a written file with independent
// readers: qpdf (structure, objects), poppler's pdfinfo (information dictionary, metadata stream) and pdffonts,
// libxml2 (the XMP packet) and MuPDF (drawing).
#pragma once

#include "platform/xml/xml_document.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace pictavo::test {

// The file with every stream decoded and every object on its own (qpdf's QDF form), as text.
inline std::string QdfText(const std::filesystem::path& pdf) {
    const std::filesystem::path qdf = pdf.string() + ".qdf";
    const auto r = Run("qpdf --qdf --object-streams=disable " + Quote(pdf) + " " + Quote(qdf));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string text = ReadFile(qdf);
    std::filesystem::remove(qdf);
    return text;
}

// pdfinfo's "Key: value" lines, dates in ISO 8601.
inline std::map<std::string, std::string> PdfInfo(const std::filesystem::path& pdf) {
    const auto r = Run("pdfinfo -isodates -enc UTF-8 " + Quote(pdf) + " 2>/dev/null");
    std::map<std::string, std::string> info;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto value = line.find_first_not_of(' ', colon + 1);
        info[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return info;
}

// The one text an XPath finds in the packet; "<none>" or "<several>" otherwise.
inline std::string XmpValue(const xml::TXmlDocument& packet, const std::string& path) {
    const auto found = packet.Find("/x:xmpmeta/rdf:RDF/rdf:Description/" + path);
    if (found.empty()) return "<none>";
    if (found.size() > 1) return "<several>";
    return found.front().Text();
}

// Every clause we cover, on one file; `conformance` is "B" or "U".
inline void ExpectArchival(const std::filesystem::path& pdf, const std::string& conformance) {
    SCOPED_TRACE(pdf.filename().string());
    const auto check = Run("qpdf --check " + Quote(pdf));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Object numbers below are the QDF file's, which qpdf numbers anew.
    const std::filesystem::path qdfFile = pdf.string() + ".qdf";
    const auto rewritten = Run("qpdf --qdf --object-streams=disable " + Quote(pdf) + " " + Quote(qdfFile));
    EXPECT_EQ(rewritten.exitCode, 0) << rewritten.output;
    const std::string qdf = ReadFile(qdfFile);
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::filesystem::remove(path); }
    } removeQdf{qdfFile};

    // Metadata: identification, and each property in step with the information dictionary.
    const auto meta = Run("pdfinfo -meta " + Quote(pdf) + " 2>/dev/null");
    const auto begin = meta.output.find("<?xpacket begin");
    ASSERT_NE(begin, std::string::npos) << meta.output;
    xml::TXmlDocument packet = xml::TXmlDocument::Parse(meta.output.substr(begin));
    ASSERT_TRUE(packet.Valid());
    for (auto [prefix, uri] : {std::pair{"x", "adobe:ns:meta/"},
                               {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
                               {"dc", "http://purl.org/dc/elements/1.1/"},
                               {"xmp", "http://ns.adobe.com/xap/1.0/"},
                               {"pdf", "http://ns.adobe.com/pdf/1.3/"},
                               {"pdfaid", "http://www.aiim.org/pdfa/ns/id/"}})
        packet.RegisterNamespace(prefix, uri);
    EXPECT_EQ(XmpValue(packet, "pdfaid:part"), "2");
    EXPECT_EQ(XmpValue(packet, "pdfaid:conformance"), conformance);
    auto info = PdfInfo(pdf);
    EXPECT_EQ(info["Encrypted"], "no");
    const std::pair<const char*, const char*> mirrored[] = {
        {"Title", "dc:title/rdf:Alt/rdf:li[@xml:lang='x-default']"},
        {"Author", "dc:creator/rdf:Seq/rdf:li"},
        {"Subject", "dc:description/rdf:Alt/rdf:li[@xml:lang='x-default']"},
        {"Keywords", "pdf:Keywords"},
        {"Creator", "xmp:CreatorTool"},
        {"Producer", "pdf:Producer"},
        {"CreationDate", "xmp:CreateDate"},
        {"ModDate", "xmp:ModifyDate"},
    };
    for (const auto& [key, path] : mirrored) EXPECT_EQ(XmpValue(packet, path), info[key]) << key;
    // Dates name one instant: a zone, Z or an offset.
    const std::regex isoDate(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))");
    for (const char* key : {"CreationDate", "ModDate"})
        EXPECT_TRUE(std::regex_match(info[key], isoDate)) << key << " " << info[key];

    // The output intent and its profile, read back.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(qdf, m, std::regex(R"(/DestOutputProfile (\d+) 0 R)"))) << "no output intent";
    EXPECT_NE(qdf.find("/S /GTS_PDFA1"), std::string::npos);
    const std::filesystem::path icc = pdf.string() + ".icc";
    const auto shown = Run("qpdf --show-object=" + m[1].str() + " --filtered-stream-data " + Quote(qdfFile) + " > " +
                           Quote(icc));
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    const std::string profile = ReadFile(icc);
    std::filesystem::remove(icc);
    ASSERT_GE(profile.size(), 128u);
    EXPECT_EQ(profile.substr(12, 4), "mntr");
    EXPECT_EQ(profile.substr(16, 4), "RGB ");
    EXPECT_EQ(profile.substr(36, 4), "acsp");
    const std::string objectText = Run("qpdf --show-object=" + m[1].str() + " " + Quote(qdfFile)).output;
    EXPECT_NE(objectText.find("/N 3"), std::string::npos) << objectText;

    // A file identifier; nothing PDF/A forbids.
    EXPECT_TRUE(std::regex_search(qdf, std::regex(R"(/ID \[ ?<[0-9a-fA-F]{32}> ?<[0-9a-fA-F]{32}> ?\])")));
    for (const char* forbidden : {"/Encrypt", "/LZW", "/Interpolate true", "/SMask", "/Group", "/Transparency",
                                  "/DeviceCMYK", "/CS /CMYK", "/JavaScript"})
        EXPECT_EQ(qdf.find(forbidden), std::string::npos) << forbidden;

    // Every font embedded and, in 2u, mapped to Unicode.
    const auto fonts = Run("pdffonts " + Quote(pdf));
    EXPECT_EQ(fonts.exitCode, 0) << fonts.output;
    std::istringstream rows(fonts.output);
    std::string row;
    std::getline(rows, row);
    std::getline(rows, row);
    while (std::getline(rows, row)) {
        const std::regex columns(R"((yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)");
        ASSERT_TRUE(std::regex_search(row, m, columns)) << row;
        EXPECT_EQ(m[1].str(), "yes") << "not embedded: " << row;
        if (conformance == "U") EXPECT_EQ(m[3].str(), "yes") << "no ToUnicode: " << row;
    }

    // Drawn by both clients without a word.
    const auto drawn = Run("mutool draw -q -o /dev/null " + Quote(pdf) + " 2>&1");
    EXPECT_EQ(MuPdfComplaints(drawn.output), "") << drawn.output;
    const auto popplerDrawn = Run("pdftoppm -r 20 -png " + Quote(pdf) + " " + Quote(pdf.string() + ".page"));
    EXPECT_EQ(popplerDrawn.exitCode, 0) << popplerDrawn.output;
    EXPECT_EQ(popplerDrawn.output, "");
    for (const auto& entry : std::filesystem::directory_iterator(pdf.parent_path()))
        if (entry.path().filename().string().starts_with(pdf.filename().string() + ".page"))
            std::filesystem::remove(entry.path());
}

} // namespace pictavo::test
