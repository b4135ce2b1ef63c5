// The preview: one slot per page of a multi-page file, captioned from 1, decoded on workers only when in
// view; one slot for an ordinary file; a row still being read is previewed once it is known.
#include "app_test_support.h"

#include "app/image_info.h"
#include "app/thumbnail_view.h"

#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace pictavo::test {
namespace {

// Tests of the window's preview and of thumbnail decoding. Each window test adds files, clicks a
// row, then polls the preview through ThumbnailView's slot queries. This helper is one such poll:
// it reports whether every slot in the view's visible range has decoded. It returns false while no
// slot is visible (first below zero), so a wait on it keeps polling instead of passing on an empty
// view.
bool AllVisibleReady(const ThumbnailView& view) {
    const auto [first, last] = view.VisibleRange();
    if (first < 0) return false;
    for (int i = first; i <= last; ++i)
        if (!view.IsImageReady(i)) return false;
    return true;
}

TEST_F(WindowTest, AMultiPageFileShowsOneCaptionedSlotPerPage) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo(), p.scan()});
    ClickRow(1);
    const ThumbnailView& view = *form_->ImagingMView2;
    // The scan has three pages, so row 1 gets three slots. Slot names carry the page index from 0,
    // while captions count from 1.
    ASSERT_EQ(view.ImageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view.ImageFileName(i), p.scan() + "::" + QString::number(i));
        const ThumbnailView::TopText top = view.ImageTopText(i);
        EXPECT_EQ(top.caption, QString::number(i + 1));
        EXPECT_EQ(top.color, QColor(Qt::blue));
        EXPECT_EQ(top.pixelSize, 13);
    }
    EXPECT_TRUE(view.SoftShadow());
    // Once a row is previewed, the prompt label is hidden.
    EXPECT_FALSE(form_->LabelPreview->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return AllVisibleReady(view); }, 30000));
}

TEST_F(WindowTest, AnOrdinaryFileShowsOneSlotWithoutCaption) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo(), p.broken()});
    const ThumbnailView& view = *form_->ImagingMView2;
    // Row 1 is the broken file, and it still gets exactly one slot, like the photo in row 0.
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        ClickRow(row);
        ASSERT_EQ(view.ImageCount(), 1);
        EXPECT_EQ(view.ImageFileName(0), form_->ListView1->item(row, TForm1::ColumnFilePath)->text() + "::0");
        EXPECT_TRUE(view.ImageTopText(0).caption.isEmpty());
        // An unreadable file ends as a slot that says so, not as a decode that never ends.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.IsImageReady(0) && view.PendingLoads() == 0; }, 30000));
    }
}

TEST_F(WindowTest, ALongFileCreatesEverySlotAtOnceAndDecodesOnlyWhatIsSeen) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.longScan()});
    ClickRow(0);
    ThumbnailView& view = *form_->ImagingMView2;
    ASSERT_EQ(view.ImageCount(), 40);
    EXPECT_EQ(view.ImageTopText(39).caption, "40");
    // Waiting for no pending loads as well means no queued decode can turn a slot ready during the
    // count below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllVisibleReady(view) && view.PendingLoads() == 0; }, 30000));
    int ready = 0;
    for (int i = 0; i < 40; ++i) ready += view.IsImageReady(i);
    // Forty slots exist, but fewer than ten are decoded: only those in view.
    EXPECT_LT(ready, 10);
    EXPECT_FALSE(view.IsImageReady(39));

    // Scrolling the last slot into view is what starts its decode.
    view.ScrollToImage(39);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.IsImageReady(39); }, 30000));
}

TEST_F(WindowTest, ARowPreviewedBeforeItIsReadIsShownOnceKnown) {
    const Pictures& p = TestPictures();
    form_->AddFiles({p.scan()});
    // AddFiles returns before the file is read, so the row is still pending when it is clicked.
    ASSERT_EQ(form_->PendingRowCount(), 1);
    ClickRow(0);
    EXPECT_TRUE(form_->SpeedButtonRemove->isEnabled());
    EXPECT_FALSE(form_->LabelPreview->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return form_->PendingRowCount() == 0; }, 30000));
    // The selected row is previewed with its three pages once read, without another click.
    EXPECT_EQ(form_->ImagingMView2->ImageCount(), 3);
}

TEST(ThumbnailTest, DecodesFittedIntoTheSlot) {
    const Pictures& p = TestPictures();
    struct Case {
        QString path;
        int frame;
        QSize expected;
    };
    const Case cases[] = {
        {p.photo(), 0, {170, 127}}, // 640 x 480 fitted to the width
        {p.scan(), 2, {130, 195}},  // 200 x 300 fitted to the height
        {p.small(), 0, {64, 48}},   // never enlarged
    };
    for (const Case& c : cases) {
        // Fitting keeps proportions: 640 x 480 scaled by 170/640 gives 170 x 127, and 200 x 300
        // scaled by 195/300 gives 130 x 195.
        const QImage image = DecodeThumbnail(c.path, c.frame, {170, 195});
        EXPECT_EQ(image.size(), c.expected) << c.path.toStdString();
    }
    const QImage black = DecodeThumbnail(p.scan(), 2, {170, 195});
    EXPECT_EQ(qGray(black.pixel(black.width() / 2, black.height() / 2)), 0) << "the third page is the black one";
    // An unreadable file decodes to a null image.
    EXPECT_TRUE(DecodeThumbnail(p.broken(), 0, {170, 195}).isNull());
}

} // namespace
} // namespace pictavo::test
