/*
 * Tests bookmarks made through the TLectern facade. NewOutline(parent, title, page, top) returns a
 * handle, or 0 when it refuses, and links each item under the catalog's /Outlines root with
 * /Parent, /First, /Last, /Next, /Prev and /Count. Parent 0 means the root. Results are checked as
 * exact serialized text and by running qpdf and mutool on saved files.
 */
#include "pdf/lectern.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

// Follows the reference and serializes the object it points to.
std::string Text(TPDFIndRef* ref) { return ref->Resolve()->Serialize(); }

TEST(Outlines, TwoTopLevelItemsAndAChild) {
    TLectern pdf;
    // From the expected /Dest entries, the first page is object 2 and the page added here is
    // object 6.
    pdf.NewPage(); // page 2 is object 6
    TPDFDocument* doc = pdf.SelectedDocument();
    const int a = pdf.NewOutline(0, u"a.jpg", 1, 792);
    ASSERT_NE(a, 0);
    TPDFIndRef* root = As<TPDFIndRef>(doc->Catalog()->GetValue("Outlines"));
    ASSERT_NE(root, nullptr);
    // ObjectAt turns an outline handle back into the indirect reference of the item's dictionary.
    auto* aRef = static_cast<TPDFIndRef*>(const_cast<void*>(pdf.ObjectAt(a)));
    EXPECT_EQ(Text(root), "<<\n/First " + aRef->Serialize() + "\n/Last " + aRef->Serialize() + "\n/Count 1\n>>\n");

    const int b = pdf.NewOutline(0, u"b.jpg", 2, 792);
    auto* bRef = static_cast<TPDFIndRef*>(const_cast<void*>(pdf.ObjectAt(b)));
    const std::string r = root->Serialize();
    // The second top-level item becomes /Last and the root's /Count becomes 2. The two siblings
    // are linked by /Next and /Prev, and each /Dest is [ page /XYZ 0 top 0 ].
    EXPECT_EQ(Text(root), "<<\n/First " + aRef->Serialize() + "\n/Last " + bRef->Serialize() + "\n/Count 2\n>>\n");
    EXPECT_EQ(Text(aRef), "<<\n/Title (a.jpg)\n/Parent " + r + "\n/Dest [ 2 0 R /XYZ 0 792 0 ]\n/Next " +
                              bRef->Serialize() + "\n>>\n");
    EXPECT_EQ(Text(bRef), "<<\n/Title (b.jpg)\n/Parent " + r + "\n/Dest [ 6 0 R /XYZ 0 792 0 ]\n/Prev " +
                              aRef->Serialize() + "\n>>\n");

    const int child = pdf.NewOutline(a, u"inner", 2, 100.5);
    ASSERT_NE(child, 0);
    EXPECT_EQ(As<TPDFDictionary>(aRef->Resolve())->GetInteger("Count", 0), 1);
    // The root counts every item below it: two top-level items plus the child make 3.
    EXPECT_EQ(As<TPDFDictionary>(root->Resolve())->GetInteger("Count", 0), 3);
    EXPECT_EQ(As<TPDFDictionary>(root->Resolve())->GetValue("First")->Serialize(), aRef->Serialize());

    // Parents must be bookmarks the facade handed out.
    EXPECT_EQ(pdf.NewOutline(pdf.HandleOf(doc), u"x", 1, 0), 0);
    // A handle past any the facade handed out is refused as well.
    EXPECT_EQ(pdf.NewOutline(TLectern::kHandleBase + 99, u"x", 1, 0), 0);
}

// A bookmark handle belongs to the document it was made in. With a loaded document selected, using
// the first document's item as parent is refused and leaves the catalog unchanged. Once the first
// document is selected again, the same parent is accepted and the saved file passes qpdf's check.
TEST(Outlines, AParentFromAnotherDocumentIsRefused) {
    TLectern pdf;
    const int first = pdf.NewOutline(0, u"first", 1, 792);
    const std::int32_t firstDocument = pdf.HandleOf(pdf.SelectedDocument());
    TLectern other;
    test::TempDir dir;
    ASSERT_EQ(other.SaveToFile(dir / "other.pdf"), 1);
    ASSERT_EQ(pdf.LoadFromFile(dir / "other.pdf", u""), 1); // a second document, now selected
    const std::string before = pdf.SelectedDocument()->Catalog()->Serialize();

    EXPECT_EQ(pdf.NewOutline(first, u"across", 1, 792), 0);
    EXPECT_EQ(pdf.SelectedDocument()->Catalog()->Serialize(), before);

    ASSERT_EQ(pdf.SelectDocument(firstDocument), 1);
    EXPECT_NE(pdf.NewOutline(first, u"child", 1, 700), 0);
    ASSERT_EQ(pdf.SaveToFile(dir / "first.pdf"), 1);
    const auto check = test::Run("qpdf --check " + test::Quote(dir / "first.pdf"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST(Outlines, TitlesPagesAndAnExistingRoot) {
    TLectern pdf;
    TPDFDocument* doc = pdf.SelectedDocument();
    TPDFStructure& s = doc->Store();
    TPDFDictionary* old = As<TPDFDictionary>(s.ParseObject("<< /Type /Outline >>"));
    doc->Catalog()->SetValue("Outlines", doc->IndirectRef(old));
    // Page 0 has no page object, so the test expects the bare number page − 1 in /Dest (-1 here,
    // and 1 for page 2 of this one-page document).
    const int item = pdf.NewOutline(0, u"\u4e2d(x)", 0, 10);
    ASSERT_NE(item, 0);
    // An existing root of type Outline is kept and retyped to Outlines.
    EXPECT_EQ(old->GetType(), "Outlines");
    auto* dict = As<TPDFDictionary>(static_cast<const TPDFIndRef*>(pdf.ObjectAt(item))->Resolve());
    // A title outside ASCII is written as big-endian UTF-16 after an FE FF mark. U+4E2D gives the
    // bytes 'N' '-', and the parentheses in the title are escaped.
    EXPECT_EQ(dict->GetValue("Title")->Serialize(), std::string("(\xFE\xFFN-\x00\\(\x00x\x00\\))", 14));
    EXPECT_EQ(dict->GetValue("Dest")->Serialize(), "[ -1 /XYZ 0 10 0 ]");
    const int beyond = pdf.NewOutline(0, u"beyond", 2, 0);
    EXPECT_EQ(As<TPDFDictionary>(static_cast<const TPDFIndRef*>(pdf.ObjectAt(beyond))->Resolve())
                  ->GetValue("Dest")
                  ->Serialize(),
              "[ 1 /XYZ 0 0 0 ]");

    // A root of another type is replaced.
    TLectern other;
    TPDFDocument* d2 = other.SelectedDocument();
    d2->Catalog()->SetValue("Outlines", d2->IndirectRef(d2->Store().ParseObject("<< /Type /Pages >>")));
    ASSERT_NE(other.NewOutline(0, u"t", 1, 0), 0);
    // A root typed /Pages is not reused: it is replaced by a new dictionary with no /Type.
    EXPECT_EQ(As<TPDFDictionary>(d2->Catalog()->GetValue("Outlines", true))->GetType(), "");
}

// The third item points at page 2, which qpdf reports as destpageposfrom1 2. The accented and CJK
// titles must come out as UTF-8 in qpdf's JSON.
TEST(Outlines, ReadByQpdfAndMuPdf) {
    TLectern pdf;
    pdf.NewPage();
    const int first = pdf.NewOutline(0, u"First page", 1, 792);
    pdf.NewOutline(first, u"Inside", 1, 400);
    pdf.NewOutline(0, u"Caf\u00e9 \u4e2d", 2, 792);
    pdf.SetPageMode(1);
    test::TempDir dir;
    ASSERT_EQ(pdf.SaveToFile(dir / "o.pdf"), 1);
    const auto check = test::Run("qpdf --check " + test::Quote(dir / "o.pdf"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto json = test::Run("qpdf --json --json-key=outlines " + test::Quote(dir / "o.pdf"));
    EXPECT_NE(json.output.find("\"title\": \"First page\""), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"title\": \"Inside\""), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"title\": \"Caf\xC3\xA9 \xE4\xB8\xAD\""), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"destpageposfrom1\": 2"), std::string::npos) << json.output;
    const auto mupdf = test::Run("mutool show " + test::Quote(dir / "o.pdf") + " outline");
    EXPECT_NE(mupdf.output.find("First page"), std::string::npos) << mupdf.output;
    EXPECT_NE(mupdf.output.find("Inside"), std::string::npos) << mupdf.output;
}

} // namespace
} // namespace pictavo
