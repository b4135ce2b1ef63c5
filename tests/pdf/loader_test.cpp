// Loading PDF files made by other producers, damaged copies and hostile files; saving them again.
#include "pdf/loader.h"

#include "pdf/lectern.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace pictavo {
namespace {

using test::Quote;


// A one-page PDF of ours with a picture, a bookmark and information values.
std::string OwnPdf(const test::TempDir& dir) {
    // A 24 by 16 gradient made by the external convert tool; later tests look for this picture's
    // stream bytes and its /Width.
    const auto picture = dir / "p.png";
    EXPECT_EQ(test::Run(std::string(test::kConvert) + " -size 24x16 gradient:red-blue -depth 8 " + Quote(picture)).exitCode, 0);
    TLectern pdf;
    pdf.AddImageFromBytes(test::ReadFile(picture), 0);
    pdf.SetPageDimensions(240, 160);
    pdf.FitImage(0, 160, 240, 160, 0, 0, 0);
    pdf.NewOutline(0, u"p", 1, 160);
    // Information slot 2 is the one read back later as the title: "Own" here, and "Newer" after
    // the incremental update.
    pdf.SetInformation(2, u"Own");
    // SaveToFile returns 1 on success, as every save in these tests expects.
    EXPECT_EQ(pdf.SaveToFile(dir / "own.pdf"), 1);
    return test::ReadFile(dir / "own.pdf");
}

// Loads `bytes`, saves them again, and holds the result to qpdf and to the source's own rendering.
// `reference` is what the pages should look like (the undamaged file when the damage keeps poppler from reading it).
void LoadAndResave(const std::string& what, const std::string& bytes, const test::TempDir& dir, int expectedPages,
                   const std::string& reference = {}) {
    SCOPED_TRACE(what);
    TLectern pdf;
    // The loader returns 1 on success; on failure the message shows LastError.
    ASSERT_EQ(pdf.LoadFromBytes(bytes, u""), 1) << "last error " << pdf.LastError();
    EXPECT_EQ(pdf.PageCount(), expectedPages);
    const auto in = dir / (what + "-in.pdf");
    const auto out = dir / (what + "-out.pdf");
    // The rendering reference is written as the input file, so poppler renders the undamaged copy
    // when one is given.
    test::WriteFile(in, reference.empty() ? bytes : reference);
    ASSERT_EQ(pdf.SaveToFile(out), 1);
    // The saved file must pass qpdf's check with exit code 0 and no warning text.
    const auto check = test::Run("qpdf --check " + Quote(out));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_EQ(test::PdfinfoPages(out), expectedPages);
    // Both files are rendered by poppler at 60 by 80; a width above zero shows the reference
    // rendered at all, and a PSNR of at least 40 dB counts the pages as unchanged.
    const test::Pixels before = test::RenderPoppler(in, 60, 80);
    const test::Pixels after = test::RenderPoppler(out, 60, 80);
    ASSERT_GT(before.width, 0);
    EXPECT_GE(test::Psnr(before, after), 40);
}

TEST(Loader, OwnFileRoundTripKeepsNumbersAndData) {
    test::TempDir dir;
    const std::string bytes = OwnPdf(dir);
    TLectern pdf;
    ASSERT_EQ(pdf.LoadFromBytes(bytes, u""), 1);
    TPDFDocument* doc = pdf.SelectedDocument();
    EXPECT_EQ(doc->Version(), "1.4");
    EXPECT_EQ(pdf.GetInformation(2), u"Own");
    // Recorded before a bookmark is added, so the later check can show the numbering only grew.
    const std::int32_t highest = doc->HighestObjectNumber();
    // The picture's stream is the same bytes.
    auto* page = doc->PageTree()->FindPage(1);
    // Reaches the picture through the page's /Resources and then its /XObject dictionary.
    auto* xobjects = As<TPDFDictionary>(As<TPDFDictionary>(page->GetValue("Resources", true))->GetValue("XObject", true));
    ASSERT_NE(xobjects, nullptr);
    // The first XObject entry is resolved through its indirect reference to the image stream.
    auto* image = As<TPDFStream>(xobjects->EntryAt(0).value->Serialize().empty() ? nullptr
                                                                                 : As<TPDFIndRef>(xobjects->EntryAt(0).value)->Resolve());
    ASSERT_NE(image, nullptr);
    // The stream's data is found verbatim in the file, so loading kept the bytes as they were
    // stored.
    EXPECT_NE(bytes.find(image->Data()), std::string::npos);
    EXPECT_EQ(image->Dictionary()->GetInteger("Width", 0), 24);

    // NewOutline returns nonzero on success; the new bookmark is what the numbering check below
    // expects as the one added object.
    ASSERT_NE(pdf.NewOutline(0, u"again", 1, 0), 0);
    ASSERT_EQ(pdf.SaveToFile(dir / "again.pdf"), 1);
    const std::string again = test::ReadFile(dir / "again.pdf");
    // Same /ID, every old object under its old number, new objects above.
    auto id = [](const std::string& file) { return file.substr(file.rfind("/ID [")); };
    EXPECT_EQ(id(again).substr(0, 80), id(bytes).substr(0, 80));
    // Exactly one new number, one above the old highest.
    EXPECT_EQ(doc->HighestObjectNumber(), highest + 1);
    // Each old number must still appear as an object header with generation 0.
    for (std::int32_t n = 1; n <= highest; ++n)
        EXPECT_NE(again.find("\n" + std::to_string(n) + " 0 obj\n"), std::string::npos) << n;
    // Then the file goes through the shared load, save, check and render comparison with one page.
    LoadAndResave("own", bytes, dir, 1);
}

TEST(Loader, FilesOfOtherProducers) {
    test::TempDir dir;
    const auto own = dir / "own.pdf";
    test::WriteFile(own, OwnPdf(dir));
    const auto ps = dir / "page.ps";
    // Two showpage calls make two pages: a text line with a blue rectangle, then a second text
    // line.
    test::WriteFile(ps, "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Hello) show\n"
                        "0 0 1 setrgbcolor 100 100 200 300 rectfill showpage\n"
                        "72 700 moveto (Page two) show showpage\n");
    const auto content = dir / "content.txt";
    // Input for mutool create: a media box directive, then a content stream filling a green
    // square.
    test::WriteFile(content, "%%MediaBox 0 0 300 400\n0 1 0 rg 20 20 100 100 re f\n");
    const auto picture = dir / "pic.png";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 30x20 gradient:green-yellow -depth 8 " + Quote(picture)).exitCode, 0);

    struct Case {
        const char* name;
        std::string command; // writes dir/<name>.pdf
        int pages;
    };
    // Quoted path of dir/<name>.pdf, the file each command writes.
    auto out = [&](const char* name) { return Quote(dir / (std::string(name) + ".pdf")); };
    // Page counts follow the inputs: the PostScript file has two pages and pdfunite joins two
    // copies of the one-page file; the last case runs ghostscript into gs-tmp and then has qpdf
    // add object streams.
    const Case cases[] = {
        {"qpdf-objstm", "qpdf --object-streams=generate " + Quote(own) + " " + out("qpdf-objstm"), 1},
        {"qpdf-linearized", "qpdf --linearize " + Quote(own) + " " + out("qpdf-linearized"), 1},
        {"qpdf-qdf", "qpdf --qdf " + Quote(own) + " " + out("qpdf-qdf"), 1},
        {"ghostscript", "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + out("ghostscript") + " " + Quote(ps), 2},
        {"img2pdf", "img2pdf -o " + out("img2pdf") + " " + Quote(picture), 1},
        {"mutool-create", "mutool create -o " + out("mutool-create") + " " + Quote(content), 1},
        {"mutool-clean", "mutool clean -gggg -z " + Quote(own) + " " + out("mutool-clean"), 1},
        {"pdfunite", "pdfunite " + Quote(own) + " " + Quote(own) + " " + out("pdfunite"), 2},
        {"ghostscript-objstm",
         "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dCompatibilityLevel=1.5 -sOutputFile=" + out("gs-tmp") + " " +
             Quote(ps) + " && qpdf --object-streams=generate " + out("gs-tmp") + " " + out("ghostscript-objstm"),
         2},
    };
    for (const auto& c : cases) {
        // Each command must succeed before its output is loaded; the message shows the command and
        // its output.
        const auto made = test::Run(c.command);
        ASSERT_EQ(made.exitCode, 0) << c.command << "\n" << made.output;
        LoadAndResave(c.name, test::ReadFile(dir / (std::string(c.name) + ".pdf")), dir, c.pages);
    }
}

// Our own one-page file, and the position of a keyword in it.
struct Damage {
    const char* name;
    // Takes the good file by value and returns the damaged copy; name labels the case in
    // SCOPED_TRACE.
    std::function<std::string(std::string)> apply;
};

TEST(Loader, DamagedCopiesLoad) {
    test::TempDir dir;
    const std::string good = OwnPdf(dir);
    const Damage cases[] = {
        {"junk before the header", [](std::string s) { return "abc" + s; }},
        {"xref deleted",
         [](std::string s) {
             // The last classic table starts at "xref\n0 "; cutting from there to the next
             // "trailer" removes the entries but keeps the trailer.
             const std::size_t x = s.rfind("xref\n0 ");
             return s.substr(0, x) + s.substr(s.find("trailer", x));
         }},
        {"no xref, no trailer, no startxref", [](std::string s) { return s.substr(0, s.rfind("xref\n0 ")); }},
        {"startxref 5 bytes early",
         [](std::string s) {
             // The 10 skips "startxref" and its newline; stol reads the offset, and the file from
             // the next newline on is kept unchanged.
             const std::size_t at = s.rfind("startxref\n") + 10;
             const long value = std::stol(s.substr(at));
             return s.substr(0, at) + std::to_string(value - 5) + s.substr(s.find('\n', at));
         }},
        {"startxref 5 bytes late",
         [](std::string s) {
             // The same edit with the offset moved 5 bytes forward.
             const std::size_t at = s.rfind("startxref\n") + 10;
             const long value = std::stol(s.substr(at));
             return s.substr(0, at) + std::to_string(value + 5) + s.substr(s.find('\n', at));
         }},
        {"entries end in CR LF",
         [](std::string s) { return std::regex_replace(s, std::regex(" ([nf]) \n"), " $1\r\n"); }},
        {"entries end in a single LF",
         [](std::string s) { return std::regex_replace(s, std::regex(" ([nf]) \n"), " $1\n"); }},
        {"a stream length 10 bytes short",
         [](std::string s) {
             // The content stream of page 1 is empty; shorten the picture's length instead.
             static const std::regex length("/Length (\\d+)\n/Type /XObject");
             // The regex finds the /Length directly followed by the image's /Type /XObject, and
             // its digits are replaced by a value 10 smaller.
             std::smatch m;
             std::regex_search(s, m, length);
             const int n = std::stoi(m[1]);
             return s.replace(static_cast<std::size_t>(m.position(1)), m[1].length(), std::to_string(n - 10));
         }},
        {"offsets shifted by a byte",
         [](std::string s) {
             // One byte inserted after the header moves every object.
             return s.insert(9, " ");
         }},
    };
    // Every damaged copy must load as one page and is rendered against the undamaged file, since
    // poppler may not read the damaged one.
    for (const auto& c : cases) LoadAndResave(c.name, c.apply(good), dir, 1, good);
}

// The image stream's bytes in a file of ours (the only stream with /Width).
std::string ImageData(const std::string& file) {
    // The 7 skips "stream\n"; the data runs up to the newline before endstream.
    const std::size_t dict = file.find("/Width");
    const std::size_t start = file.find("stream\n", dict) + 7;
    return file.substr(start, file.find("\nendstream", start) - start);
}

// Loaded from a file, the data stays in the file until it is written: saving over the file it came from (the
// Auto Settings path) must leave the document whole, for a second save and with every kind of encryption.
TEST(Loader, FileSavedOverItselfStaysReadable) {
    test::TempDir dir;
    const std::string original = OwnPdf(dir);
    const std::string image = ImageData(original);
    // More than 20 bytes, so finding them in the output later is a meaningful match.
    ASSERT_GT(image.size(), 20u);
    // -1 skips Encrypt and saves without encryption; the other values go to Encrypt as the
    // strength.
    for (const int strength : {-1, 0, 1, 2, 4}) {
        SCOPED_TRACE(strength);
        const auto file = dir / "self.pdf";
        test::WriteFile(file, original);
        TLectern pdf;
        ASSERT_EQ(pdf.LoadFromFile(file, u""), 1);
        ASSERT_NE(pdf.NewOutline(0, u"again", 1, 0), 0);
        // All eight permissions are granted.
        const int permissions = pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1);
        if (strength >= 0) {
            ASSERT_EQ(pdf.Encrypt(u"owner", u"user", strength, permissions), 1);
        }
        ASSERT_EQ(pdf.SaveToFile(file), 1);
        // The second save, to another name, shows the document still has its data after the file
        // it was loaded from was overwritten.
        ASSERT_EQ(pdf.SaveToFile(dir / "second.pdf"), 1);
        for (const char* name : {"self.pdf", "second.pdf"}) {
            const auto saved = dir / name;
            const auto check = test::Run("qpdf --check --password=user " + Quote(saved));
            EXPECT_EQ(check.exitCode, 0) << name << "\n" << check.output;
            EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
            const auto plain = dir / "plain.pdf";
            // --stream-data=preserve keeps stream bytes as stored, so the raw picture bytes can be
            // searched for in the decrypted copy.
            ASSERT_EQ(test::Run("qpdf --decrypt --stream-data=preserve --password=user " + Quote(saved) +
                                " " + Quote(plain))
                          .exitCode,
                      0);
            // The picture's bytes went through unchanged (decrypted, where they were encrypted).
            EXPECT_NE(test::ReadFile(plain).find(image), std::string::npos) << name;
            // MuPDF renders both at the picture's own 24 by 16 size, and every pixel must match.
            EXPECT_EQ(test::MaxDifference(test::RenderMuPdf(dir / "own.pdf", 24, 16),
                                          test::RenderMuPdf(plain, 24, 16)),
                      0);
        }
    }
}

TEST(Loader, IncrementalUpdateTakesTheNewestObjects) {
    test::TempDir dir;
    std::string base = OwnPdf(dir);
    TLectern first;
    ASSERT_EQ(first.LoadFromBytes(base, u""), 1);
    // Number of the current /Info object, which the update replaces under the same number.
    const std::int32_t info = As<TPDFIndRef>(first.SelectedDocument()->Trailer()->GetValue("Info"))->Number();
    const std::int32_t size = first.SelectedDocument()->Trailer()->GetInteger("Size", 0);
    // The old startxref value, used as /Prev so the new section links back to the old table.
    const std::size_t previous = std::stoul(base.substr(base.rfind("startxref\n") + 10));
    const std::string root = first.SelectedDocument()->Trailer()->GetValue("Root")->Serialize();
    // Append a new version of the information dictionary with its own table and a /Prev link.
    const std::size_t objectAt = base.size();
    std::string update = std::to_string(info) + " 0 obj\n<< /Title (Newer) >>\nendobj\n";
    const std::size_t xrefAt = objectAt + update.size();
    char entry[32];
    // One 20-byte entry: ten-digit offset, generation 00000, n, a space and a newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objectAt);
    // A one-entry subsection at the /Info number; /Size and /Root repeat the old trailer's values.
    update += "xref\n" + std::to_string(info) + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(size) +
              " /Root " + root + " /Info " + std::to_string(info) + " 0 R /Prev " + std::to_string(previous) +
              " >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    const std::string updated = base + update;
    TLectern pdf;
    ASSERT_EQ(pdf.LoadFromBytes(updated, u""), 1);
    // The newest section wins, so the title reads the updated value.
    EXPECT_EQ(pdf.GetInformation(2), u"Newer");
    LoadAndResave("incremental", updated, dir, 1);
}

TEST(Loader, RefusalsAndCodes) {
    TLectern pdf;
    // Text without any header is refused as not a PDF.
    EXPECT_EQ(pdf.LoadFromBytes("not a pdf at all", u""), 0);
    EXPECT_EQ(pdf.LastError(), TLectern::kErrorNotPdf);
    // A header whose version is not numeric is refused the same way.
    EXPECT_EQ(pdf.LoadFromBytes("%PDF-x.y\n", u""), 0);
    EXPECT_EQ(pdf.LastError(), TLectern::kErrorNotPdf);
    // A catalog without pages cannot be used.
    EXPECT_EQ(pdf.LoadFromBytes("%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n", u""), 0);
    EXPECT_EQ(pdf.LastError(), TLectern::kErrorNotPdf);
    EXPECT_EQ(pdf.LoadFromFile("/nonexistent/file.pdf", u""), 0);
    // A missing file fails with LastError 0 rather than the not-PDF code.
    EXPECT_EQ(pdf.LastError(), 0);
    EXPECT_EQ(pdf.PageCount(), 1); // the facade's own document is still selected
}

TEST(Loader, HeaderAndStartXref) {
    // Junk before the marker and a PostScript-style header are accepted, while an empty version, a
    // three-part version and a marker after 1100 bytes of spaces all give an empty result.
    const std::pair<std::string, std::string> versions[] = {
        {"%PDF-1.7\n", "1.7"}, {"junk%PDF-2.0\n", "2.0"}, {"%!PS-Adobe-3.0 PDF-1.3\n", "1.3"}, {"%PDF-\n", ""},
        {"%PDF-1.2.3", ""},    {std::string(1100, ' ') + "%PDF-1.4", ""},
    };
    for (const auto& [text, version] : versions) EXPECT_EQ(ReadPdfHeaderVersion(text), version) << text;
    // The offset after the last startxref is taken, allowing CR LF, leading spaces, a trailing
    // comment and a cut %%EOF; without the keyword the result is 0.
    EXPECT_EQ(FindStartXref("startxref\n123\n%%EOF\n"), 123);
    EXPECT_EQ(FindStartXref("startxref\r\n 77 % note\r\n%%EOF"), 77);
    EXPECT_EQ(FindStartXref("startxref\n5\n%%EOF\nstartxref\n9\n%%EOF\n"), 9);
    EXPECT_EQ(FindStartXref("startxref\n42\n%%E"), 42);
    EXPECT_EQ(FindStartXref("no marker"), 0);
}

TEST(Loader, RawAnalyserFindsHeadersAndTheWholeTrailer) {
    TLCTRawAnalyser scan;
    // Three headers are found: "1 0 obj" at 0, "12 3 obj" at 21 (the 20 bytes of the first object
    // plus one space), and the third from "4 0 obj" after "xobj".
    scan.Analyse("1 0 obj\n<<>>\nendobj\n 12 3 obj (x) endobj\nxobj 4 0 obj\ntrailer\n<< /Root 1 0 R /ID [ <a> <b> ]"
                 " /Extra << /Nested 1 >> >>\n");
    ASSERT_EQ(scan.numbers.size(), 3u);
    EXPECT_EQ(scan.numbers[1], 12);
    EXPECT_EQ(scan.generations[1], 3);
    EXPECT_EQ(scan.offsets[1], 21);
    // The trailer is taken whole, through the nested /Extra dictionary, up to its final ">>".
    EXPECT_NE(scan.trailer.find("/Nested 1"), std::string::npos);
    EXPECT_EQ(scan.trailer.substr(scan.trailer.size() - 2), ">>");
}

// Hostile files finish quickly, whatever they become.
TEST(Loader, HostileFilesFinish) {
    const std::string head = "%PDF-1.4\n";
    const std::string catalog = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const std::string pages = "2 0 obj\n<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>\nendobj\n";
    const std::string page = "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 10 10 ] >>\nendobj\n";
    // 100,000 open brackets and not one closing bracket.
    std::string deep = "4 0 obj\n" + std::string(100000, '[') + "\nendobj\n";
    std::string bomb;
    {
        // 50 << 20 is 52,428,800 zero bytes.
        std::string zeros(50 << 20, '\0');
        std::string packed;
        // A stream that inflates far beyond its size.
        TPDFStructure s;
        // The stream is made with its second argument true; Data() returns the packed bytes that
        // become the bomb's flate data.
        packed = s.NewStream(zeros, true)->Data();
        bomb = "5 0 obj\n<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
               "\nendstream\nendobj\n";
    }
    // In the self-holding case the one record, read by /W [ 1 2 1 ], is type 2 in stream 7, so
    // object 7 is said to live inside itself; the cross-reference stream cases point startxref
    // right after the skeleton objects, where their own object begins.
    const std::string cases[] = {
        // /Prev pointing at itself
        head + catalog + pages + page + "xref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
        "0000000115 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Prev 185 >>\nstartxref\n185\n%%EOF\n",
        // /Pages whose kids loop back to it
        head + catalog + "2 0 obj\n<< /Type /Pages /Kids [ 2 0 R 3 0 R 2 0 R ] /Count 3 >>\nendobj\n" + page +
            "trailer\n<< /Root 1 0 R >>\n",
        // a /Length that refers to itself
        head + catalog + pages + page + "6 0 obj\n<< /Length 6 0 R >>\nstream\nabc\nendstream\nendobj\n" +
            "trailer\n<< /Root 1 0 R >>\n",
        // an object stream that holds itself
        head + catalog + pages + page +
            "7 0 obj\n<< /Type /XRef /W [ 1 2 1 ] /Index [ 7 1 ] /Size 8 /Root 1 0 R /Length 4 >>\nstream\n\x02\x00\x07\x00"
            "\nendstream\nendobj\nstartxref\n" + std::to_string(head.size() + catalog.size() + pages.size() + page.size()) +
            "\n%%EOF\n",
        // a huge /Size and /W
        head + catalog + pages + page + "8 0 obj\n<< /Type /XRef /W [ 8 8 8 ] /Size 2147483647 /Root 1 0 R /Length 0 >>\n"
        "stream\n\nendstream\nendobj\nstartxref\n" + std::to_string(head.size() + catalog.size() + pages.size() + page.size()) +
            "\n%%EOF\n",
        // nesting 100,000 deep
        head + catalog + pages + page + deep + "trailer\n<< /Root 1 0 R >>\n",
        // a stream that inflates to 50 MB
        head + catalog + pages + page + bomb + "trailer\n<< /Root 1 0 R >>\n",
        // a table claiming a billion entries
        head + catalog + pages + page + "xref\n0 1000000000\n0000000000 65535 f \ntrailer\n<< /Root 1 0 R >>\nstartxref\n" +
            std::to_string(head.size() + catalog.size() + pages.size() + page.size()) + "\n%%EOF\n",
    };
    test::TempDir dir;
    int index = 0;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(index++);
        const auto start = std::chrono::steady_clock::now();
        TLectern pdf;
        // Loaded or refused; what loads saves (a loop in the input's page tree is kept as it was).
        if (pdf.LoadFromBytes(bytes, u"")) {
            EXPECT_EQ(pdf.SaveToFile(dir / "hostile.pdf"), 1);
        }
        // Each case, loaded or refused, must finish within 20 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

TEST(Loader, EncryptedFilesOfOtherProducers) {
    test::TempDir dir;
    const auto own = dir / "own.pdf";
    test::WriteFile(own, OwnPdf(dir));
    struct Case {
        const char* name;
        const char* args;  // qpdf --encrypt USER OWNER <args> --
        const char* after = ""; // options after the encryption ones
    };
    // The cases cover qpdf's 40-bit key, 128-bit keys with RC4, with AES and with unencrypted
    // metadata, and the 256-bit key, the last also with object streams.
    const Case cases[] = {
        {"r2", "40"},
        {"r3", "128 --use-aes=n"},
        {"r4-aes", "128 --use-aes=y"},
        {"r4-plain-metadata", "128 --use-aes=y --cleartext-metadata"},
        {"r6", "256"},
        {"r6-objstm", "256", "--object-streams=generate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".pdf");
        // --allow-weak-crypto lets qpdf write the older key lengths; the user password holds a
        // non-ASCII letter.
        const auto made = test::Run("qpdf --allow-weak-crypto --encrypt us\xC3\xA9r own " + std::string(c.args) +
                                    " -- " + c.after + " " + Quote(own) + " " + Quote(file));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string bytes = test::ReadFile(file);
        // Both the user and the owner password must open the file and read the title.
        for (const std::u16string password : {u"us\u00e9r", u"own"}) {
            TLectern pdf;
            ASSERT_EQ(pdf.LoadFromBytes(bytes, password), 1) << pdf.LastError();
            EXPECT_EQ(pdf.GetInformation(2), u"Own");
            const auto out = dir / (std::string(c.name) + "-out.pdf");
            ASSERT_EQ(pdf.SaveToFile(out), 1);
            // Saved again with the same protection; the pages look as before.
            const auto check = test::Run("qpdf --check --password=own " + Quote(out));
            EXPECT_EQ(check.exitCode, 0) << check.output;
            const auto decrypted = dir / "plain.pdf";
            // Decrypted with the owner password and rendered against the unencrypted original at
            // 60 by 40.
            ASSERT_EQ(test::Run("qpdf --decrypt --password=own " + Quote(out) + " " + Quote(decrypted)).exitCode, 0);
            EXPECT_GE(test::Psnr(test::RenderPoppler(own, 60, 40), test::RenderPoppler(decrypted, 60, 40)), 40);
        }
        TLectern wrong;
        // A wrong password fails the load with the password error code.
        EXPECT_EQ(wrong.LoadFromBytes(bytes, u"nope"), 0);
        EXPECT_EQ(wrong.LastError(), TLectern::kErrorPassword);
    }
}

} // namespace
} // namespace pictavo
