// Files as other producers and damage leave them, re-saved by `pictavo-pdf resave`: the copy must pass qpdf
// with no warning and show the pages a repairing reader (MuPDF) shows in the original.
#include "support/pdf_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

namespace pictavo {
namespace {

using test::PdfFixture;
using test::Quote;

// Only PICTAVO_PASSWORD is removed; the other password variables stay as the runner has them.
test::CommandResult Pdf(const std::string& args) {
    return test::Run("env -u PICTAVO_PASSWORD " + Quote(PICTAVO_PDF_TOOL) + " " + args);
}

// One fixture: how to build the original, and what MuPDF, qpdf and `check` must say about it and
// its copy.
struct Case {
    const char* name;
    std::function<std::string()> make;
    int pages;             // what MuPDF shows of the original
    const char* note = ""; // a line `pictavo-pdf check` must print ("" when none is asked for)
    bool valid = false;    // the original is a valid file (qpdf passes it too)
    // The file whose pages the copy must show, when no reader shows the original's pages whole (MuPDF gives
    // up on a page-tree kid that is no dictionary, poppler shows it as an empty page of no size).
    std::function<std::string()> reference = {};
};

// Writes the original, checks that the fixture is what the case claims, resaves it, and then
// judges the copy. The copy must pass qpdf with no warning, have the expected page count by
// pdfinfo, draw in MuPDF without complaint, and render every page exactly like the original or the
// reference.
void ExpectCleanCopy(const Case& c) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto in = dir / "in.pdf";
    const auto out = dir / "out.pdf";
    test::WriteFile(in, c.make());
    if (c.reference) test::WriteFile(dir / "reference.pdf", c.reference());
    // MuPDF's page count of the original guards the fixture itself, before the tool runs.
    ASSERT_EQ(test::MuPdfPages(in), c.pages) << "the fixture is not what the case says";
    // A case marked valid must also pass qpdf cleanly in its original form.
    if (c.valid) {
        const auto original = test::Run("qpdf --check " + Quote(in));
        ASSERT_EQ(original.exitCode, 0) << original.output;
        ASSERT_EQ(original.output.find("WARNING"), std::string::npos) << original.output;
    }

    const auto resaved = Pdf("resave " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(resaved.exitCode, 0) << resaved.output;
    const auto check = test::Run("qpdf --check " + Quote(out));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_EQ(test::PdfinfoPages(out), c.pages);
    // Draws every page at 9 dpi only to collect MuPDF's complaints, which must be none.
    const auto drawn = test::Run("mutool draw -q -o " + Quote(dir / "m%d.png") + " -r 9 " + Quote(out));
    EXPECT_EQ(drawn.exitCode, 0);
    EXPECT_EQ(test::MuPdfComplaints(drawn.output), "");
    for (int page = 1; page <= c.pages; ++page) {
        // Each page is rendered 20 x 20 from the reference when the case has one, otherwise from
        // the original, and must match the copy pixel for pixel.
        const test::Pixels before = test::RenderMuPdf(c.reference ? dir / "reference.pdf" : in, 20, 20, page);
        const test::Pixels after = test::RenderMuPdf(out, 20, 20, page);
        // A zero width would mean the before page did not render, and the comparison would prove
        // nothing.
        ASSERT_GT(before.width, 0) << page;
        EXPECT_EQ(test::MaxDifference(before, after), 0) << "page " << page;
    }
    // The note is checked in the output text only; `check`'s exit code is not tested here.
    if (*c.note) {
        const auto checked = Pdf("check " + Quote(in));
        EXPECT_NE(checked.output.find(c.note), std::string::npos) << checked.output;
    }
}

// Page 1 drawn in another colour, as an update would change it.
std::string Recoloured() {
    // Sets the fill colour to blue and fills an 80 x 80 square at 10, 10, so the rendering shows
    // whether the copy took the updated page.
    return "0 0 1 rg 10 10 80 80 re f";
}

// Pages in object stream 20, listed by cross-reference stream 21 that a classic table names in /XRefStm.
// The stream's /Length may be a reference (to object 22); the table may start with an empty subsection.
PdfFixture Hybrid(int pages, bool lengthByReference = false, bool emptySubsectionFirst = false) {
    PdfFixture pdf;
    test::WriteSimplePages(pdf, pages, 20);
    // The table's rows start with the free row for object 0.
    std::vector<PdfFixture::Row> compressed, plain{{0, 0, 0, 0}};
    // Rows of type 2 (objects inside an object stream) go to the cross-reference stream; all other
    // rows go to the classic table.
    for (const auto& row : pdf.Rows()) (row.type == 2 ? compressed : plain).push_back(row);
    // /Size counts object 22 only when the length object exists.
    const std::string size = lengthByReference ? "/Size 23" : "/Size 22";
    const std::size_t stream = pdf.XrefStream(21, compressed, size, lengthByReference ? 22 : 0);
    // Stream 21 is itself an ordinary object, so the table lists it.
    plain.push_back(pdf.RowOf(21));
    if (lengthByReference) {
        pdf.LengthObject(22);
        plain.push_back(pdf.RowOf(22));
    }
    const std::size_t table = pdf.Table(plain, size + " /Root 1 0 R /XRefStm " + std::to_string(stream));
    // table + 5 is just past "xref\n", so "0 0\n" becomes an empty first subsection. Nothing
    // recorded before the table moves, and startxref is written after it, at the offset it already
    // had.
    if (emptySubsectionFirst) pdf.bytes.insert(table + 5, "0 0\n");
    pdf.StartXref(table);
    return pdf;
}

TEST(ResaveWild, HybridFilesAndMixedUpdateChains) {
    const Case cases[] = {
        {"table naming an /XRefStm", [] { return Hybrid(2).bytes; }, 2, "", true},
        {"an empty subsection first", [] { return Hybrid(2, false, true).bytes; }, 2, "", true},
        {"the stream's /Length a reference", [] { return Hybrid(3, true).bytes; }, 3, "", true},
        {"update of a hybrid file by an empty table and its own stream",
         [] {
             PdfFixture pdf = Hybrid(2);
             // The offset written after the last "startxref\n" (10 characters): the earlier
             // section that /Prev must point at.
             const std::size_t previous = std::stoul(pdf.bytes.substr(pdf.bytes.rfind("startxref\n") + 10));
             // New content for the object that ContentObject(2, 1) names, which is listed only in
             // stream 23.
             pdf.Stream(test::ContentObject(2, 1), "", Recoloured());
             const std::size_t stream =
                 pdf.XrefStream(23, {pdf.RowOf(test::ContentObject(2, 1))}, "/Size 24");
             const std::size_t table = pdf.bytes.size();
             // An empty table whose trailer chains back by /Prev and onward to stream 23 by
             // /XRefStm; the changed object is found only through that stream.
             pdf.Raw("xref\n0 0\ntrailer\n<< /Size 24 /Root 1 0 R /Prev " + std::to_string(previous) +
                     " /XRefStm " + std::to_string(stream) + " >>\n");
             pdf.StartXref(table);
             return pdf.bytes;
         },
         2, "", true},
        {"cross-reference stream updated by a table",
         [] {
             PdfFixture pdf;
             test::WriteSimplePages(pdf, 3, 20);
             const std::size_t stream = pdf.XrefStream(21, pdf.Rows(), "/Size 22 /Root 1 0 R");
             pdf.StartXref(stream);
             pdf.Stream(test::ContentObject(3, 1), "", Recoloured());
             // The update is a classic table listing only the changed content object, with /Prev
             // pointing back at the cross-reference stream.
             const std::size_t table = pdf.Table({pdf.RowOf(test::ContentObject(3, 1))},
                                                 "/Size 22 /Root 1 0 R /Prev " + std::to_string(stream));
             pdf.StartXref(table);
             return pdf.bytes;
         },
         3, "", true},
        {"table updated by a cross-reference stream",
         [] {
             PdfFixture pdf;
             test::WriteSimplePages(pdf, 2);
             auto rows = pdf.Rows();
             rows.insert(rows.begin(), PdfFixture::Row{0, 0, 0, 0});
             // /Size 7 covers objects 0 to 6. The update stream is object 7, so its /Size is 8.
             const std::size_t table = pdf.Table(rows, "/Size 7 /Root 1 0 R");
             pdf.StartXref(table);
             pdf.Stream(test::ContentObject(2, 2), "", Recoloured());
             const std::size_t stream = pdf.XrefStream(7, {pdf.RowOf(test::ContentObject(2, 2))},
                                                       "/Size 8 /Root 1 0 R /Prev " + std::to_string(table));
             pdf.StartXref(stream);
             return pdf.bytes;
         },
         2, "", true},
    };
    for (const Case& c : cases) ExpectCleanCopy(c);
}

// Two pages, a classic table and its trailer.
PdfFixture Classic(const std::string& junk = "") {
    PdfFixture pdf;
    // Any junk goes in front of everything else, and `origin` takes its length before any object
    // is written.
    pdf.bytes.insert(0, junk);
    pdf.origin = junk.size();
    test::WriteSimplePages(pdf, 2);
    auto rows = pdf.Rows();
    rows.insert(rows.begin(), PdfFixture::Row{0, 0, 0, 0});
    pdf.StartXref(pdf.Table(rows, "/Size 7 /Root 1 0 R"));
    return pdf;
}

// Three pages in object stream 20, listed by cross-reference stream 21; `change` edits the rows first.
std::string WithXrefStream(const std::function<void(std::vector<PdfFixture::Row>&)>& change = {},
                           const std::string& junk = "") {
    // Same junk handling as Classic; `change` sees the rows before the stream that lists them is
    // written.
    PdfFixture pdf;
    pdf.bytes.insert(0, junk);
    pdf.origin = junk.size();
    test::WriteSimplePages(pdf, 3, 20);
    auto rows = pdf.Rows();
    if (change) change(rows);
    const std::size_t stream = pdf.XrefStream(21, rows, "/Size 22 /Root 1 0 R");
    pdf.StartXref(stream);
    return pdf.bytes;
}

// The 20-byte table entry of object `number`, replaced by `entry`.
std::string EditEntry(std::string bytes, int number, const std::string& entry) {
    // Finds the last classic table whose first subsection starts at object 0.
    const std::size_t table = bytes.rfind("xref\n0 ");
    // Entries start after the subsection line, 20 bytes each, so object 3's entry begins 60 bytes
    // after it. `entry` must be 20 bytes too, or every later entry shifts.
    const std::size_t at = bytes.find('\n', table + 5) + 1 + 20 * static_cast<std::size_t>(number);
    return bytes.replace(at, 20, entry);
}

TEST(ResaveWild, DamagedCrossReferenceDataFallsBackToTheScan) {
    // The repair note shared by every case that damages cross-reference data.
    const char* scanned =
        "repaired: the cross-reference data was unusable; objects were found by scanning the file";
    const Case cases[] = {
        {"a malformed table entry", [] { return EditEntry(Classic().bytes, 3, "00000x0123 00000 n \n"); }, 2,
         scanned},
        {"an offset that points at another object",
         [] {
             const PdfFixture pdf = Classic();
             char entry[32];
             // A ten-digit offset plus " 00000 n \n" is exactly 20 bytes. Object 4's entry now
             // points at object 3.
             std::snprintf(entry, sizeof entry, "%010lld 00000 n \n",
                           static_cast<long long>(pdf.RowOf(3).field1));
             return EditEntry(pdf.bytes, 4, entry);
         },
         2, scanned},
        {"an offset past the end", [] { return EditEntry(Classic().bytes, 5, "0000099999 00000 n \n"); }, 2,
         scanned},
        {"a cross-reference stream whose rows are cut short",
         [] {
             std::string bytes = WithXrefStream();
             // The /Index promises two rows more than the data holds.
             const std::size_t index = bytes.rfind("/Index [ ");
             // With "/Index [ first count ]", the first find skips past `first`, and `space` is
             // the space after `count`.
             const std::size_t space = bytes.find(' ', bytes.find(' ', index + 9) + 1);
             // Parses `count`, for example 22, which the next line replaces by 24 in place.
             const int count = std::stoi(bytes.substr(bytes.find(' ', index + 9) + 1));
             return bytes.replace(bytes.find(' ', index + 9) + 1, space - bytes.find(' ', index + 9) - 1,
                                  std::to_string(count + 2));
         },
         3, scanned},
        {"a file cut inside its cross-reference stream",
         [] {
             const std::string bytes = WithXrefStream();
             // Keeps only part of the last "stream\n" segment found in the file, so the stream's
             // data and what follows are lost.
             return bytes.substr(0, bytes.rfind("stream\n") + 12);
         },
         3, scanned},
        {"an object stream listed as inside itself",
         [] {
             // Object stream 20's own row claims it is stored inside object stream 20.
             return WithXrefStream([](auto& rows) {
                 for (auto& row : rows)
                     if (row.number == 20) row = PdfFixture::Row{20, 2, 20, 0};
             });
         },
         3, scanned},
        {"object 0 in use",
         [] {
             std::string bytes = Classic().bytes;
             const std::size_t zero = bytes.rfind("xref\n0 ");
             // Writes object 0 just before the table; `zero` is where it now starts.
             bytes.insert(zero, "0 0 obj\n<< /Producer (zero) >>\nendobj\n");
             const std::size_t start = bytes.rfind("startxref\n") + 10;
             // Rewrites the startxref value to the table's new offset, which grew by the
             // insertion.
             bytes.replace(start, bytes.find('\n', start) - start, std::to_string(bytes.rfind("xref\n0 ")));
             char entry[32];
             // Entry 0 becomes an in-use entry pointing at that object.
             std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", zero);
             return EditEntry(bytes, 0, entry);
         },
         2, scanned},
        {"junk before the header of a table file", [] { return Classic(std::string(100, 'j')).bytes; }, 2,
         "repaired: 100 bytes before the header; offsets were counted from the header"},
        {"junk before the header of a stream file", [] { return WithXrefStream({}, "junk\n"); }, 3,
         "repaired: 5 bytes before the header; offsets were counted from the header"},
    };
    for (const Case& c : cases) ExpectCleanCopy(c);
}

TEST(ResaveWild, EmptyUserPasswordOpensWithoutOne) {
    // The qpdf arguments after the two passwords: key length, and for 128 bits the choice between
    // RC4 and AES.
    const std::pair<const char*, const char*> kinds[] = {{"RC4 40-bit", "40"},
                                                         {"RC4 128-bit", "128 --use-aes=n"},
                                                         {"AES-128", "128 --use-aes=y"},
                                                         {"AES-256", "256"}};
    // Each encrypted file is tried unchanged, with 300 junk bytes and a newline in front, and with
    // startxref and everything after it removed.
    const std::pair<const char*, std::function<std::string(const std::string&)>> damages[] = {
        {"as written", [](const std::string& s) { return s; }},
        {"junk before the header", [](const std::string& s) { return std::string(300, 'j') + "\n" + s; }},
        {"no startxref", [](const std::string& s) { return s.substr(0, s.rfind("startxref")); }},
    };
    test::TempDir dir;
    test::WriteFile(dir / "plain.pdf", WithXrefStream());
    for (const auto& [kind, args] : kinds) {
        const auto encrypted = dir / "encrypted.pdf";
        // An empty user password and the owner password "owner"; object streams are preserved, so
        // the encrypted file keeps stream 20.
        const auto made =
            test::Run("qpdf --allow-weak-crypto --encrypt '' owner " + std::string(args) +
                      " -- --object-streams=preserve " + Quote(dir / "plain.pdf") + " " + Quote(encrypted));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string bytes = test::ReadFile(encrypted);
        for (const auto& [damage, apply] : damages) {
            const std::string name = std::string(kind) + ", " + damage;
            // Each copy must open and show 3 pages with no password given. `apply = apply`
            // captures the function by copy, and `bytes` outlives the call.
            ExpectCleanCopy({name.c_str(), [&, apply = apply] { return apply(bytes); }, 3});
        }
    }
}

// Two pages (or `pages`) with a classic table, objects changed by `edit`.
std::string Edited(const test::ObjectEdit& edit, int pages = 2) {
    PdfFixture pdf;
    test::WriteSimplePages(pdf, pages, 0, edit);
    auto rows = pdf.Rows();
    rows.insert(rows.begin(), PdfFixture::Row{0, 0, 0, 0});
    // /Size is the row count including row 0, which is one past the highest number when objects
    // run from 1 without gaps.
    pdf.StartXref(pdf.Table(rows, "/Size " + std::to_string(rows.size()) + " /Root 1 0 R"));
    return pdf.bytes;
}

// Appends `entries` to the dictionary text of object `number`.
test::ObjectEdit AddTo(int number, std::string entries) {
    return [number, entries](int n, std::string& dict, std::string&) {
        // Edits only object `number`.
        if (n != number) return;
        // An empty dictionary text gets the entries alone; otherwise they go in just before its
        // last ">>".
        if (dict.empty())
            dict = entries;
        else
            dict.insert(dict.rfind(">>"), entries + " ");
    };
}

// Content stream 5 (page 1 of 2) hex-encoded under the filter entry `filter`.
test::ObjectEdit HexContent(std::string filter) {
    return [filter](int n, std::string& dict, std::string& data) {
        // Only object 5, the content of page 1, is changed.
        if (n != 5) return;
        static const char* hex = "0123456789ABCDEF";
        std::string encoded;
        // Each byte becomes two upper-case hex digits; "q" (0x71), for example, becomes "71".
        for (unsigned char c : data) encoded += {hex[c >> 4], hex[c & 15]};
        // ">" ends ASCIIHex data. The dictionary text is replaced by the filter entry alone.
        data = encoded + ">";
        dict = "/Filter " + filter;
    };
}

TEST(ResaveWild, WhatIsReadLiberallyIsWrittenStrictly) {
    auto replace = [](int number, std::string from, std::string to) -> test::ObjectEdit {
        // Replaces the first `from` in object `number`'s dictionary; an object without it is left
        // as it is.
        return [=](int n, std::string& dict, std::string&) {
            if (n == number && dict.find(from) != std::string::npos)
                dict.replace(dict.find(from), from.size(), to);
        };
    };
    // The same two pages without damage: the reference for the kid cases, which no reader shows
    // whole.
    const auto undamaged = [] { return Edited({}); };
    const Case cases[] = {
        {"names holding NUL and bytes a name cannot carry",
         [] {
             // Escaped names in object 3: #00, a space, a byte above 127 and an escaped "#".
             return Edited(AddTo(3, "/Na#00me 1 /Kind /Bar#00baz /List [ /A#00 /B ] /Sp#20ace#E9 /W#23x"));
         },
         2, "repaired: object 3: "},
        {"/Filter a number", [] { return Edited(AddTo(5, "/Filter 5")); }, 2, "repaired: object 5: /Filter"},
        {"/Filter an unknown name", [] { return Edited(AddTo(5, "/Filter /FooDecode")); }, 2,
         "repaired: object 5: /Filter"},
        {"/Filter abbreviated", [] { return Edited(HexContent("/AHx")); }, 2, "repaired: object 5: /Filter"},
        {"/Filter an array holding a number", [] { return Edited(HexContent("[ /AHx 7 ]")); }, 2,
         "repaired: object 5: /Filter"},
        {"a null kid", [=] { return Edited(replace(2, "[ 3 0 R", "[ 3 0 R null")); }, 2,
         "repaired: page tree: ", false, undamaged},
        {"a kid that is a number", [=] { return Edited(replace(2, "[ 3 0 R", "[ 3 0 R 12")); }, 2,
         "repaired: page tree: ", false, undamaged},
        {"a kid that is a stream", [=] { return Edited(replace(2, "[ 3 0 R", "[ 3 0 R 5 0 R")); }, 2,
         "repaired: page tree: ", false, undamaged},
        {"a page without /Type", [=] { return Edited(replace(4, "/Type /Page ", "")); }, 2,
         "repaired: page tree: "},
    };
    for (const Case& c : cases) ExpectCleanCopy(c);
}

// 9-bit LZW codes, each a literal byte (a clear code before the table would widen the codes), then either the
// end code or a code past the table, where every decoder stops.
std::string LzwLiterals(std::string_view data, bool brokenOff) {
    // Starts with the clear code 256, so the decoder begins from a fresh table.
    std::vector<unsigned> codes{256};
    int sinceClear = 0;
    for (unsigned char c : data) {
        // After 250 literals comes another clear code. The table starts at 258 entries and grows
        // by at most one a code, so it stays under 512 and every code fits 9 bits.
        if (sinceClear++ == 250) {
            codes.push_back(256);
            sinceClear = 1;
        }
        codes.push_back(c);
    }
    // 257 is the end code; 500 lies past any entry the table can hold at that point.
    codes.push_back(brokenOff ? 500 : 257);
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned code : codes) {
        // Packs codes most significant bit first. Code 256 gives bits = 256 and count = 9; one
        // byte, 0x80, goes out, and 1 bit waits. Bits lost off the top of `bits` were already
        // written.
        bits = (bits << 9) | code;
        count += 9;
        while (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // The leftover bits fill the top of a last byte, padded with zeros.
    if (count > 0) out += static_cast<char>((bits << (8 - count)) & 0xFF);
    return out;
}

TEST(ResaveWild, DamageAStrictReaderRefusesIsRepaired) {
    const Case cases[] = {
        {"a trailer entry whose name holds NUL",
         [] {
             PdfFixture pdf;
             test::WriteSimplePages(pdf, 2);
             auto rows = pdf.Rows();
             rows.insert(rows.begin(), PdfFixture::Row{0, 0, 0, 0});
             // A trailer key whose name holds #00 (NUL); the expected note says the entry is
             // dropped.
             pdf.StartXref(pdf.Table(rows, "/Size 7 /Root 1 0 R /Som#00ething 1"));
             return pdf.bytes;
         },
         2, "repaired: trailer: the entry /Som#00ething held a NUL byte in a name and was dropped"},
        {"names of the trailer with # and escapes of every kind",
         [] {
             PdfFixture pdf;
             test::WriteSimplePages(pdf, 2);
             auto rows = pdf.Rows();
             rows.insert(rows.begin(), PdfFixture::Row{0, 0, 0, 0});
             // Trailer names with "#" escapes of every kind, inside a dictionary and an array, one
             // of them holding #00.
             pdf.StartXref(pdf.Table(rows, "/Size 7 /Root 1 0 R /QTest /# /Other#20Tests << /## 1 /#20# 2 "
                                           "/#40 3 /a#b [ 4 /##00## /Som#ething ] /Som#ething (else) >>"));
             return pdf.bytes;
         },
         2, "repaired: trailer: the name /#23#00#23#23 in an array held a NUL byte and became null"},
        {"content in LZW that breaks off after the last operator",
         [] {
             return Edited([](int n, std::string& dict, std::string& data) {
                 if (n != 5) return;
                 // The real content, LZW-coded so that it ends in the out-of-table code instead of
                 // the end code.
                 data = LzwLiterals(data, true);
                 dict = "/Filter /LZWDecode";
             });
         },
         2, "repaired: object 5: the LZW data broke off; the "},
        {"an extra stream whose LZW data is no LZW at all",
         [] {
             PdfFixture pdf;
             test::WriteSimplePages(pdf, 2);
             // Plain text under an LZW filter, made reachable by /QTest in the trailer.
             pdf.Stream(7, "/Filter [ /LZWDecode ] /DecodeParms [ << /EarlyChange 1 >> ]", "Not really compressed.");
             auto rows = pdf.Rows();
             rows.insert(rows.begin(), PdfFixture::Row{0, 0, 0, 0});
             pdf.StartXref(pdf.Table(rows, "/Size 8 /Root 1 0 R /QTest 7 0 R"));
             return pdf.bytes;
         },
         2, "repaired: object 7: the LZW data broke off; the 1 byte decoded before the break were kept"},
        {"an object stream without /Type /ObjStm",
         [] {
             std::string bytes = WithXrefStream();
             const std::size_t at = bytes.find("/Type /ObjStm");
             // "/Type /Potato" has the same 13 characters as "/Type /ObjStm", so no offset in the
             // file moves.
             return bytes.replace(at, 13, "/Type /Potato");
         },
         3, "repaired: object 20: an object stream without /Type /ObjStm was read as one"},
    };
    for (const Case& c : cases) ExpectCleanCopy(c);
}

TEST(ResaveWild, RefusedOnlyWhenNoCatalogWithPagesIsFound) {
    test::TempDir dir;
    PdfFixture pdf;
    // A catalog without /Pages, and a page that nothing links to.
    pdf.Object(1, "<< /Type /Catalog >>");
    pdf.Object(2, "<< /Type /Page /MediaBox [ 0 0 10 10 ] >>");
    pdf.StartXref(pdf.Table(pdf.Rows(), "/Size 3 /Root 1 0 R"));
    test::WriteFile(dir / "no-pages.pdf", pdf.bytes);
    // Refused with exit 1: even the scan of the whole file finds no catalog with a page tree, and
    // no out.pdf is written.
    const auto r = Pdf("resave " + Quote(dir / "no-pages.pdf") + " " + Quote(dir / "out.pdf"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(
        r.output.find("not a readable PDF file (no catalog with a page tree was found, not even by scanning "
                      "the whole file)"),
        std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

} // namespace
} // namespace pictavo
