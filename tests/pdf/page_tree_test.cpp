/*
 * Tests for the page tree of a fresh document: creating and selecting pages, the marked content
 * stream each selected page draws into, repairs to loaded Contents and Resources entries, page
 * size taken from MediaBox, walking nested and looping nodes, and the painter's number format. The
 * fixture reaches the tree and the object store through one document, so every page and stream a
 * test makes lands in the same numbered object table. Both helpers act on whichever page is
 * selected at the time.
 */
#include "pdf/page_tree.h"

#include "pdf/document.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

class PageTreeTest : public ::testing::Test {
protected:
    void SetUp() override { doc.NewDocument(); }
    TPDFPageTree& tree() { return *doc.PageTree(); }
    TPDFStructure& store() { return doc.Store(); }
    // Inserts one page after the last, sized like the selected page, and returns the page number
    // NewPages leaves selected, which the tests take as the new page's number.
    int AppendPage() {
        tree().NewPages(tree().PageCount() + 1, 1, tree().GetPageWidth(), tree().GetPageHeight());
        return tree().SelectedPageNumber();
    }
    // Flush is the step that moves the written line into the selected page's target stream; the
    // Data checks after each Draw rely on it.
    void Draw(std::string_view text) {
        tree().Painter().WriteLine(text);
        tree().Painter().Flush();
    }

    TPDFDocument doc;
};

TEST_F(PageTreeTest, NewDocumentHasOneSelectedPageWithAnEmptyMarkedStream) {
    EXPECT_EQ(tree().PageCount(), 1);
    EXPECT_EQ(tree().SelectedPageNumber(), 1);
    // Contents is an array even for one stream. The fresh stream carries the LC marker, which
    // later tests use to tell the tree's own streams from others.
    EXPECT_EQ(tree().SelectedPage()->GetValue("Contents")->Serialize(), "[ 5 0 R ]");
    TPDFStream* content = tree().TargetStream();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->ObjectNumber(), 5);
    EXPECT_EQ(content->Dictionary()->Serialize(), "<<\n/Length 0\n/LC /iKRZ\n>>\n");
    EXPECT_EQ(tree().GetPageWidth(), 612);
    EXPECT_EQ(tree().GetPageHeight(), 792);
}

TEST_F(PageTreeTest, NewPagesTakeTheSizeOfTheSelectedPage) {
    tree().SetPageWidth(842);
    tree().SetPageHeight(595);
    // The new page takes the 842 x 595 just set on page 1. It is object 6, its stream is object 7,
    // and the pages node (object 1) lists both kids in order with Count 2.
    EXPECT_EQ(AppendPage(), 2);
    TPDFDictionary* page = tree().SelectedPage();
    EXPECT_EQ(page->Serialize(), "<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 842 595 ]\n/CropBox [ 0 0 842 595 ]\n"
                                 "/Rotate 0\n/Resources <<\n/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n"
                                 "/Contents [ 7 0 R ]\n>>\n");
    EXPECT_EQ(page->ObjectNumber(), 6);
    EXPECT_EQ(doc.FindIndirect(1)->value->Serialize(), "<<\n/Type /Pages\n/Count 2\n/Kids [ 2 0 R 6 0 R ]\n>>\n");

    // Resizing moves the boxes to the end of the page dictionary.
    tree().SetPageWidth(300.25);
    // Only the selected page 2 is resized, with the fractional width kept; page 1's MediaBox still
    // reads 842 x 595.
    EXPECT_EQ(page->Serialize().substr(page->Serialize().find("/Rotate")),
              "/Rotate 0\n/Resources <<\n/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n/Contents [ 7 0 R ]\n"
              "/MediaBox [ 0 0 300.25 595 ]\n/CropBox [ 0 0 300.25 595 ]\n>>\n");
    EXPECT_EQ(tree().GetPageWidth(), 300.25);
    EXPECT_EQ(tree().FindPage(1)->GetValue("MediaBox")->Serialize(), "[ 0 0 842 595 ]");
}

TEST_F(PageTreeTest, SelectingOutsideTheRangeKeepsTheCurrentPage) {
    AppendPage();
    AppendPage();
    tree().SelectPage(2);
    // Valid page numbers run from 1 to PageCount. Zero, negatives and numbers past the last page
    // are ignored rather than clamped, so page 2 stays selected. FindPage answers nullptr for the
    // same numbers.
    for (int n : {0, -1, 4, 1000}) {
        tree().SelectPage(n);
        EXPECT_EQ(tree().SelectedPageNumber(), 2) << n;
    }
    EXPECT_EQ(tree().FindPage(4), nullptr);
    EXPECT_EQ(tree().FindPage(0), nullptr);
}

TEST_F(PageTreeTest, ContentIsKeptAndAppendedAfterASpace) {
    Draw("q 1 0 0 1 0 0 cm Q");
    EXPECT_EQ(tree().TargetStream()->Data(), "q 1 0 0 1 0 0 cm Q\n");
    AppendPage();
    Draw("other page");
    tree().SelectPage(1);
    Draw("q Q");
    // Reselecting page 1 loads its stream again, and new text follows a space. The 19 bytes of "q
    // 1 0 0 1 0 0 cm Q\n" plus the 5 of " q Q\n" make the Length of 24.
    EXPECT_EQ(tree().TargetStream()->Data(), "q 1 0 0 1 0 0 cm Q\n q Q\n");
    EXPECT_EQ(tree().TargetStream()->Dictionary()->GetInteger("Length", -1), 24);
    tree().SelectPage(2);
    EXPECT_EQ(tree().TargetStream()->Data(), "other page\n");
}

// Repairs happen on SelectPage, so each case rewrites Contents and then selects page 1 again.
TEST_F(PageTreeTest, ContentsOfLoadedPagesAreRepairedOnSelection) {
    TPDFDictionary* page = tree().SelectedPage();

    // A single stream reference becomes an array.
    TPDFStream* single = store().NewStream("0 g", false);
    single->Dictionary()->SetValue("LC", store().NewName("iKRZ"));
    page->SetValue("Contents", doc.IndirectRef(single));
    // A lone marked stream is wrapped in a one-item array and reused as the target. The painter
    // then holds its data followed by a space, ready for appended text.
    tree().SelectPage(1);
    EXPECT_EQ(As<TPDFArray>(page->GetValue("Contents"))->Count(), 1u);
    EXPECT_EQ(tree().TargetStream(), single);
    EXPECT_EQ(tree().Painter().Buffer(), "0 g ");

    // A stream that is not ours is kept and a new one appended; items that are not streams are replaced.
    TPDFStream* foreign = store().NewStream("BT ET", true);
    page->SetValue("Contents", store().NewArray({store().NewNumeric(3), doc.IndirectRef(foreign)}));
    // The numeric item is replaced by a new stream and the unmarked stream stays where it is. A
    // fresh marked stream is appended as the target, so the painter starts empty.
    tree().SelectPage(1);
    auto* contents = As<TPDFArray>(page->GetValue("Contents"));
    ASSERT_EQ(contents->Count(), 3u);
    EXPECT_NE(As<TPDFStream>(contents->ResolvedItem(0)), nullptr);
    EXPECT_EQ(contents->ResolvedItem(1), foreign);
    EXPECT_EQ(contents->ResolvedItem(2), tree().TargetStream());
    EXPECT_EQ(tree().Painter().Buffer(), "");

    // A marked stream past the size limit gets a successor.
    TPDFStream* big = store().NewStream(std::string(TPDFPageTree::kMaxContentStreamBytes + 1, ' '), false);
    big->Dictionary()->SetValue("LC", store().NewName("iKRZ"));
    page->SetValue("Contents", store().NewArray({doc.IndirectRef(big)}));
    // A marked stream longer than kMaxContentStreamBytes is kept but not written to; a new target
    // is appended after it.
    tree().SelectPage(1);
    EXPECT_EQ(As<TPDFArray>(page->GetValue("Contents"))->Count(), 2u);
    EXPECT_NE(tree().TargetStream(), big);
}

// PageResources uses the page's own dictionary, then the parent pages node's, and otherwise makes
// one on the page. An entry of the wrong type is replaced, and an indirect one is followed to its
// dictionary.
TEST_F(PageTreeTest, ResourcesAreFoundInheritedOrMade) {
    TPDFDictionary* page = tree().SelectedPage();
    TPDFDictionary* own = tree().PageResources();
    EXPECT_EQ(own, page->GetValue("Resources"));

    page->RemoveEntry("Resources");
    TPDFDictionary* parentResources = store().NewDictionary();
    As<TPDFDictionary>(doc.FindIndirect(1)->value)->SetValue("Resources", parentResources);
    EXPECT_EQ(tree().PageResources(), parentResources);

    As<TPDFDictionary>(doc.FindIndirect(1)->value)->RemoveEntry("Resources");
    TPDFDictionary* made = tree().PageResources();
    EXPECT_EQ(page->GetValue("Resources"), made);

    page->SetValue("Resources", store().NewNumeric(1));
    TPDFDictionary* replaced = tree().PageResources();
    EXPECT_EQ(page->GetValue("Resources"), replaced);

    page->SetValue("Resources", doc.IndirectRef(store().NewDictionary()));
    EXPECT_EQ(tree().PageResources(), page->GetValue("Resources", true));
}

TEST_F(PageTreeTest, SizeComesFromAnInheritedOrOffsetMediaBox) {
    TPDFDictionary* page = tree().SelectedPage();
    page->RemoveEntry("MediaBox");
    // Width and height are the spans of the inherited box: |-590 - 10| = 600 and |-772 - 20| =
    // 792. Reselecting the page makes the tree read them.
    As<TPDFDictionary>(doc.FindIndirect(1)->value)->SetValue("MediaBox", store().ParseObject("[10 20 -590 -772]"));
    tree().SelectPage(1);
    EXPECT_EQ(tree().GetPageWidth(), 600);
    EXPECT_EQ(tree().GetPageHeight(), 792);
}

// Each page's width is its expected number, so the loop checks depth-first order through Kids:
// page 1 from the root, 2 and 3 from middle, then 4 from the root. Middle's reference back to the
// root is not walked again, so no page repeats and there is no fifth.
TEST(PageTreeWalk, NestedNodesAndLoopsGiveEveryPageOnce) {
    TPDFDocument doc;
    TPDFStructure& s = doc.Store();
    auto page = [&](int width) {
        auto* p = As<TPDFDictionary>(s.ParseObject("<< /Type /Page >>"));
        p->SetValue("MediaBox", s.NewIntegerArray({0, 0, width, 100}));
        return doc.IndirectRef(p);
    };
    TPDFDictionary* root = s.NewDictionary();
    TPDFIndRef* rootRef = doc.IndirectRef(root);
    TPDFDictionary* middle = s.NewDictionary();
    middle->SetValue("Type", s.NewName("Pages"));
    middle->SetValue("Kids", s.NewArray({page(2), rootRef, page(3)})); // a loop back to the root
    root->SetValue("Type", s.NewName("Pages"));
    root->SetValue("Kids", s.NewArray({page(1), doc.IndirectRef(middle), page(4)}));
    root->SetValue("Count", s.NewNumeric(4));

    // The tree is built directly on the store and a hand-made root, without NewDocument.
    TPDFPageTree tree(s, root);
    for (int n = 1; n <= 4; ++n) {
        tree.SelectPage(n);
        EXPECT_EQ(tree.GetPageWidth(), n) << n;
    }
    EXPECT_EQ(tree.FindPage(5), nullptr);
}

TEST(Painter, NumbersLinesAndContentText) {
    TPDFPainter painter;
    painter.WriteNumber(1.5);
    painter.WriteNumber(-0.00004);
    painter.WriteNumber(595.27559);
    painter.WriteLine("cm");
    EXPECT_EQ(painter.Buffer(), "1.5 0 595.2756 cm\n");
    painter.Load("q");
    EXPECT_EQ(painter.ContentText(), "q\n");
    int flushes = 0;
    painter.flushCallback = [&] { ++flushes; };
    painter.Flush();
    painter.batch = true;
    painter.Flush();
    EXPECT_EQ(flushes, 1);
}

} // namespace
} // namespace pictavo
