// The main window: its controls at start, the open dialog's filters, adding, removing and moving rows,
// which controls are usable after each event, the name pattern box and the dialog-opening links.
#include "app_test_support.h"

#include "app/open_filter.h"
#include "app/thumbnail_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace pictavo::test {
namespace {

// The window is checked before any file is added, so every value here is the start state: list
// columns and behaviour, which controls are enabled and which panel holds each one, button icons
// and tooltips, captions, default choices and the empty preview.
TEST_F(WindowTest, StartsAsTheFormDescribes) {
    TForm1& f = *form_;
    EXPECT_EQ(f.windowTitle(), "Pictavo Converter");
    EXPECT_EQ(f.size(), QSize(837, 580));
    // It can be resized and maximised (how its controls then share the room: scaling_test.cpp).
    EXPECT_NE(f.minimumSize(), f.maximumSize());
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMaximizeButtonHint);

    QTableWidget* list = f.ListView1;
    ASSERT_EQ(list->columnCount(), 4);
    const QStringList captions = {"File Name", "Pages", "Width x Height", "File Path"};
    // The captions are indexed in column order, so renaming or reordering a column fails at that
    // index.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(list->horizontalHeaderItem(c)->text(), captions[c]);
    EXPECT_EQ(list->columnWidth(0), 150);
    EXPECT_EQ(list->columnWidth(2), 120);
    // The last column takes the rest of the list's width.
    EXPECT_TRUE(list->horizontalHeader()->stretchLastSection());
    // The stretched last column has no fixed width, so only a lower bound is checked.
    EXPECT_GE(list->columnWidth(3), 100);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(list->showGrid());

    // The name is used twice: as the expected objectName and as the failure trace. The panel is
    // the expected direct parent, not just any ancestor.
    struct State {
        const char* name;
        QWidget* widget;
        bool enabled;
        QWidget* panel;
    };
    // Only the list, Add, the single-PDF and image-per-PDF modes, the pattern box and Convert
    // start enabled. Every control that needs rows is off, and so is the per-page mode, which
    // needs a multi-page row.
    const State states[] = {
        {"ListView1", f.ListView1, true, f.Panel1},
        {"SpeedButtonAddFile", f.SpeedButtonAddFile, true, f.Panel1},
        {"SpeedButtonRemove", f.SpeedButtonRemove, false, f.Panel1},
        {"SpeedButtonClear", f.SpeedButtonClear, false, f.Panel1},
        {"SpeedButtonUp", f.SpeedButtonUp, false, f.Panel1},
        {"SpeedButtonDown", f.SpeedButtonDown, false, f.Panel1},
        {"CheckBoxAutoSettings", f.CheckBoxAutoSettings, false, f.Panel1},
        {"SpeedButtonSettings", f.SpeedButtonSettings, false, f.Panel1},
        {"SpeedButtonAdvSettings", f.SpeedButtonAdvSettings, false, f.Panel1},
        {"RadioBCtoSinglePdf", f.RadioBCtoSinglePdf, true, f.Panel5},
        {"ComboBox1", f.ComboBox1, true, f.Panel5},
        {"RadioBCImagetoNewPdf", f.RadioBCImagetoNewPdf, true, f.Panel5},
        {"RadioBCPagetoPdf", f.RadioBCPagetoPdf, false, f.Panel5},
        {"SpeedButtonConvert", f.SpeedButtonConvert, true, f.Panel5},
    };
    for (const State& s : states) {
        // SCOPED_TRACE adds the name to every failure inside this pass, so a mismatch names its
        // widget.
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.widget->objectName(), s.name);
        EXPECT_EQ(s.widget->isEnabled(), s.enabled);
        // parentWidget is the direct parent, so wrapping a control in an extra container widget
        // fails this check.
        EXPECT_EQ(s.widget->parentWidget(), s.panel);
    }
    // The eight buttons listed here must each carry an icon and a tooltip.
    for (QToolButton* b : {f.SpeedButtonAddFile, f.SpeedButtonRemove, f.SpeedButtonClear, f.SpeedButtonUp,
                           f.SpeedButtonDown, f.SpeedButtonSettings, f.SpeedButtonAdvSettings, f.SpeedButtonConvert}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_FALSE(b->toolTip().isEmpty());
    }

    // The '&' marks the mnemonic letter, which Qt underlines and binds to Alt plus that letter.
    EXPECT_EQ(f.CheckBoxAutoSettings->text(), "&Auto Settings");
    EXPECT_FALSE(f.CheckBoxAutoSettings->isChecked());
    EXPECT_EQ(f.RadioBCtoSinglePdf->text(), "Convert to &single Pdf: ");
    EXPECT_TRUE(f.RadioBCtoSinglePdf->isChecked());
    EXPECT_EQ(f.RadioBCImagetoNewPdf->text(), "Convert each &image to new Pdf");
    EXPECT_FALSE(f.RadioBCImagetoNewPdf->isChecked());
    EXPECT_EQ(f.RadioBCPagetoPdf->text(), "Convert each &page to new Pdf");
    EXPECT_FALSE(f.RadioBCPagetoPdf->isChecked());

    QStringList items;
    for (int i = 0; i < f.ComboBox1->count(); ++i) items << f.ComboBox1->itemText(i);
    EXPECT_EQ(items, QStringList({"%Custom%", "%FirstFileName%", "%LastFileName%", "%FirstFileName_LastFileName%",
                                  "%LastFileName_FirstFileName%"}));
    // Index 3 is "%FirstFileName_LastFileName%", the default pattern. The box starts as a fixed
    // list, not an editable field.
    EXPECT_EQ(f.ComboBox1->currentIndex(), 3);
    EXPECT_FALSE(f.ComboBox1->isEditable());

    EXPECT_EQ(f.Label3->text(), "Other Options:");
    EXPECT_EQ(f.Label2->text(), "Output Settings:");
    EXPECT_TRUE(f.Label2->font().bold());
    EXPECT_TRUE(f.Label2->font().underline());
    EXPECT_EQ(f.Label1->text(), "(for multipage tiff files.)");
    // The Convert button's word is text, so that it can be translated.
    EXPECT_EQ(f.SpeedButtonConvert->text(), "&Convert");
    EXPECT_EQ(f.SpeedButtonConvert->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(f.LabelAbout->text(), "About");
    EXPECT_EQ(f.Label10->text(), "Help");
    // The pointing hand marks these two labels as clickable links. Their clicks are tested further
    // down.
    EXPECT_EQ(f.LabelAbout->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(f.Label10->cursor().shape(), Qt::PointingHandCursor);

    EXPECT_EQ(f.LabelPreview->text(), "Click on item to see the preview");
    EXPECT_TRUE(f.LabelPreview->isVisible());
    EXPECT_TRUE(f.LabelPreview->wordWrap());
    // pixelSize is only set when the font was given in pixels; a point-sized font reports -1 here.
    EXPECT_EQ(f.LabelPreview->font().pixelSize(), 19);
    EXPECT_EQ(f.LabelPreview->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // With no rows, nothing is previewed and the hint label takes the room.
    EXPECT_EQ(f.ImagingMView2->ImageCount(), 0);
    EXPECT_FALSE(f.ProgressBar1->isVisible());
}

// The three subordinate dialogs already exist after the window is built. The About box, unlike the
// main window, has equal minimum and maximum sizes, so it cannot be resized.
TEST_F(WindowTest, FormsAreMadeOnceAndTheAboutBoxIsSized) {
    ASSERT_NE(form_->Form2(), nullptr);
    ASSERT_NE(form_->Form3(), nullptr);
    ASSERT_NE(form_->Form5(), nullptr);
    const TForm5& about = *form_->Form5();
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(428, 218));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    // The build label stays empty here; the next look at it is after the box has been opened.
    EXPECT_EQ(about.LabelBuild->text(), "");
}

// Each of the 28 entries uses Qt's "Description (patterns)" form. The description keeps
// semicolon-separated lists, and the bracket Qt reads holds space-separated patterns. Only the
// first entry and a sample of the others are compared.
TEST(OpenFilterTest, OffersEveryTypeInOrderInQtsForm) {
    const QStringList filters = OpenDialogNameFilters();
    ASSERT_EQ(filters.size(), 28);
    // The combined entry matches more than its description names. Its patterns add *.tiff and
    // *.jpeg, plus *.heic, *.heif, *.hif, *.avif, *.webp and *.jxl, which also appear as their own
    // entries at the end of the list.
    EXPECT_EQ(filters.front(),
              "Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;*.bmp;*.ico;*.cur;*.png;*.dcm;*.wmf;*.emf;*.tga;*.pxm;"
              "*.wbmp;*.jp2;*.j2k;*.dcx;*.crw;*.psd;*.iev;*.lyr;*.all) (*.tif *.tiff *.gif *.jpg *.jpeg *.pcx *.bmp *.ico "
              "*.cur *.png *.dcm *.wmf *.emf *.tga *.pxm *.wbmp *.jp2 *.j2k *.dcx *.crw *.psd *.iev *.lyr *.all *.heic *.heif "
              "*.hif *.avif *.webp *.jxl)");
    struct Entry {
        int index;
        const char* text;
    };
    // The sampled entries cover All Files right after the combined one, TIFF at 2, and the four
    // newer formats that close the list at 24 to 27.
    for (const Entry& e : {Entry{1, "All Files (*.*) (*.*)"},
                           Entry{2, "TIFF Bitmap (*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif) (*.tif *.tiff *.fax *.g3n "
                                    "*.g3f *.xif)"},
                           Entry{14, "Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm) (*.pxm *.ppm *.pgm "
                                     "*.pbm)"},
                           Entry{19, "Camera RAW (*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;"
                                     "*.dcr;*.sr2) (*.crw *.cr2 *.nef *.raw *.pef *.raf *.x3f *.bay *.orf *.srf "
                                     "*.mrw *.dcr *.sr2)"},
                           Entry{23, "Layers and objects (*.all) (*.all)"},
                           Entry{24, "High Efficiency Image File (*.heic;*.heif;*.hif) (*.heic *.heif *.hif)"},
                           Entry{25, "AV1 Image File (*.avif) (*.avif)"},
                           Entry{26, "WebP Image (*.webp) (*.webp)"},
                           Entry{27, "JPEG XL Image (*.jxl) (*.jxl)"}})
        EXPECT_EQ(filters[e.index], e.text) << e.index;
}

// While dialogs_->files is empty, the click acts as a cancelled dialog: no row is added and Clear
// stays off. The second click returns two paths, which must become rows in that order.
TEST_F(WindowTest, AddButtonAsksWithTheFiltersAndCancelChangesNothing) {
    QTest::mouseClick(form_->SpeedButtonAddFile, Qt::LeftButton);
    // dialogs_ records the filter list the click passed, which must equal the list checked above.
    EXPECT_EQ(dialogs_->filtersOffered, OpenDialogNameFilters());
    EXPECT_EQ(form_->ListView1->rowCount(), 0);
    EXPECT_FALSE(form_->SpeedButtonClear->isEnabled());

    const Pictures& p = TestPictures();
    dialogs_->files = {p.small(), p.photo()};
    QTest::mouseClick(form_->SpeedButtonAddFile, Qt::LeftButton);
    // Column reads one column of the list top to bottom.
    EXPECT_EQ(Column(TForm1::ColumnFileName), QStringList({"small.png", "photo.jpg"}));
}

// AddFiles makes one row per path at once, duplicates included, and fills Pages and Width x Height
// later. PendingRowCount counts the rows still waiting for their file to be read.
TEST_F(WindowTest, AddedFilesShowTheirPagesAndSizes) {
    const Pictures& p = TestPictures();
    const QStringList paths = {p.photo(), p.scan(), p.broken(), p.small(), p.photo()};
    form_->AddFiles(paths);
    // Rows are there at once, in the dialog's order, before any file is read.
    EXPECT_EQ(Column(TForm1::ColumnFileName),
              QStringList({"photo.jpg", "scan.tif", "broken.jpg", "small.png", "photo.jpg"}));
    EXPECT_EQ(Column(TForm1::ColumnFilePath), paths);
    EXPECT_EQ(form_->PendingRowCount(), 5);

    // qWaitFor keeps processing events while it polls, up to 60 s, which lets the read results
    // reach the rows.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form_->PendingRowCount() == 0; }, 60000));
    EXPECT_EQ(Column(TForm1::ColumnPages), QStringList({"1", "3", "1", "1", "1"}));
    // A file that cannot be read still gets a row, showing 1 page and "unreadable". The repeated
    // photo is read for each of its two rows.
    EXPECT_EQ(Column(TForm1::ColumnSize), QStringList({"640x480", "200x300", "unreadable", "64x48", "640x480"}));
    // The paths are unchanged after reading, so each result landed on its own row rather than
    // reordering the list.
    EXPECT_EQ(Column(TForm1::ColumnFilePath), paths);
}

// A timer firing every 5 ms counts turns of the event loop while 150 files are added and read.
TEST_F(WindowTest, ManyFilesKeepTheWindowAnswering) {
    const Pictures& p = TestPictures();
    QStringList paths;
    // Odd i gives photo and even i gives big, so 0, 2, …, 148 make 75 big rows and the rest 75
    // photo rows, which the two counts at the end rely on.
    for (int i = 0; i < 150; ++i) paths << (i % 2 ? p.photo() : p.big());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    QElapsedTimer clock;
    clock.start();
    form_->AddFiles(paths);
    // AddFiles must return within 2 s, so the files cannot be read before it returns.
    EXPECT_LT(clock.elapsed(), 2000) << "adding returns before the files are read";
    EXPECT_EQ(form_->ListView1->rowCount(), 150);
    // Ticks are only counted from the first read result, so turns of the loop before reading began
    // do not count.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form_->PendingRowCount() < 150; }, 60000));
    const int ticksAtFirstResult = ticks;
    ASSERT_TRUE(QTest::qWaitFor([this] { return form_->PendingRowCount() == 0; }, 120000));
    EXPECT_GT(ticks - ticksAtFirstResult, 3) << "the event loop ran while the files were read";
    // Each big file reads as 2400x1800, so all 75 big rows must show that size.
    EXPECT_EQ(Column(TForm1::ColumnSize).count("2400x1800"), 75);
    EXPECT_EQ(Column(TForm1::ColumnSize).count("640x480"), 75);
}

// Which controls are usable, as one row of the window's enabling table.
struct Usable {
    bool settingsAndClear; // SpeedButtonSettings, SpeedButtonAdvSettings, SpeedButtonClear
    bool listButtons;      // SpeedButtonRemove, SpeedButtonUp, SpeedButtonDown
    bool pagePerPdf;       // RadioBCPagetoPdf
    bool autoSettings;     // CheckBoxAutoSettings
};

// Each field covers a group of controls, and each control is compared separately with a non-fatal
// check, so one failure names the exact control out of step.
void ExpectUsable(const TForm1& f, const Usable& u) {
    EXPECT_EQ(f.SpeedButtonSettings->isEnabled(), u.settingsAndClear);
    EXPECT_EQ(f.SpeedButtonAdvSettings->isEnabled(), u.settingsAndClear);
    EXPECT_EQ(f.SpeedButtonClear->isEnabled(), u.settingsAndClear);
    EXPECT_EQ(f.SpeedButtonRemove->isEnabled(), u.listButtons);
    EXPECT_EQ(f.SpeedButtonUp->isEnabled(), u.listButtons);
    EXPECT_EQ(f.SpeedButtonDown->isEnabled(), u.listButtons);
    EXPECT_EQ(f.RadioBCPagetoPdf->isEnabled(), u.pagePerPdf);
    EXPECT_EQ(f.CheckBoxAutoSettings->isEnabled(), u.autoSettings);
}

// The steps run in order on one window, and each expects the state its action leaves. Settings,
// Clear and Auto Settings follow whether the list has rows. The per-page mode follows whether a
// multi-page row is present. Remove, Up and Down come on after a row is previewed and stay on
// until the list empties.
TEST_F(WindowTest, ControlsFollowTheEventsOfTheList) {
    const Pictures& p = TestPictures();
    struct Step {
        const char* event;
        std::function<void()> act;
        Usable usable;
    };
    TForm1& f = *form_;
    // For example, removing the scan at row 1 turns the per-page mode off, because only the
    // single-page photo is left. Adding the scan again turns it back on while the list buttons
    // stay on. Once the last row goes, re-adding files leaves the list buttons off again.
    const Step steps[] = {
        {"start", [] {}, {false, false, false, false}},
        {"single-page file added", [&] { AddAndSettle({p.photo()}); }, {true, false, false, true}},
        {"multi-page file added", [&] { AddAndSettle({p.scan()}); }, {true, false, true, true}},
        {"row previewed", [&] { ClickRow(0); }, {true, true, true, true}},
        {"multi-page row removed", [&] { Select(1); QTest::mouseClick(f.SpeedButtonRemove, Qt::LeftButton); },
         {true, true, false, true}},
        {"multi-page file added again", [&] { AddAndSettle({p.scan()}); }, {true, true, true, true}},
        {"single-page row removed by the Delete key",
         [&] { Select(0); QTest::keyClick(f.ListView1, Qt::Key_Delete); }, {true, true, true, true}},
        {"last row removed", [&] { Select(0); QTest::mouseClick(f.SpeedButtonRemove, Qt::LeftButton); },
         {false, false, false, false}},
        {"files added again", [&] { AddAndSettle({p.scan(), p.photo()}); }, {true, false, true, true}},
        {"cleared", [&] { QTest::mouseClick(f.SpeedButtonClear, Qt::LeftButton); }, {false, false, false, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.event);
        step.act();
        ExpectUsable(f, step.usable);
    }
    // After the final clear, nothing is previewed and the hint label shows again.
    EXPECT_TRUE(f.LabelPreview->isVisible());
    EXPECT_EQ(f.ImagingMView2->ImageCount(), 0);
}

// Shift alone moves no selection, yet any key in the list turns on Remove, Up and Down. Clicking
// them with nothing selected must leave both rows where they were.
TEST_F(WindowTest, AKeyInTheListEnablesTheListButtonsEvenWithoutASelection) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo(), p.small()});
    form_->ListView1->clearSelection();
    QTest::keyClick(form_->ListView1, Qt::Key_Shift);
    // Both files are single-page, so the per-page mode stays off.
    ExpectUsable(*form_, {true, true, false, true});
    // With nothing selected they do nothing.
    for (QToolButton* b : {form_->SpeedButtonRemove, form_->SpeedButtonUp, form_->SpeedButtonDown})
        QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(Column(TForm1::ColumnFileName), QStringList({"photo.jpg", "small.png"}));
}

// Only keys move the selection here after the first click, and the preview must follow each move.
// ImageFileName(0) names the first image shown; the scan row shows three, one per page.
TEST_F(WindowTest, ThePreviewFollowsTheSelectionByAnyKey) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo(), p.scan(), p.small()});
    ClickRow(0);
    EXPECT_EQ(form_->ImagingMView2->ImageFileName(0), p.photo() + "::0");
    QTest::keyClick(form_->ListView1, Qt::Key_Down);
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_EQ(form_->ImagingMView2->ImageCount(), 3);
    QTest::keyClick(form_->ListView1, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(SelectedRow(), 2);
    EXPECT_EQ(form_->ImagingMView2->ImageFileName(0), p.small() + "::0") << "the preview follows Ctrl+End too";
    QTest::keyClick(form_->ListView1, Qt::Key_Up);
    EXPECT_EQ(form_->ImagingMView2->ImageFileName(0), p.scan() + "::0");
}

// Starting from the per-page mode, checking Auto Settings shows one information note, turns off
// Settings and the per-page mode, and moves the choice to one PDF with its pattern box. Unchecking
// it brings Settings and the per-page mode back.
TEST_F(WindowTest, AutoSettingsSwitchesToOnePdfAndBack) {
    const Pictures& p = TestPictures();
    TForm1& f = *form_;
    AddAndSettle({p.scan(), p.photo()});
    QTest::mouseClick(f.RadioBCPagetoPdf, Qt::LeftButton);
    ASSERT_TRUE(f.RadioBCPagetoPdf->isChecked());
    // In the per-page mode the name pattern box is off.
    EXPECT_FALSE(f.ComboBox1->isEnabled());

    QTest::mouseClick(f.CheckBoxAutoSettings, Qt::LeftButton);
    // informations records each note as a (title, text) pair.
    ASSERT_EQ(dialogs_->informations.size(), 1);
    EXPECT_EQ(dialogs_->informations[0].first, "Information");
    EXPECT_EQ(dialogs_->informations[0].second,
              "Note: Auto settings option is faster and automatically set pdf page size according to image size "
              "and preserves image color value.");
    EXPECT_FALSE(f.SpeedButtonSettings->isEnabled());
    EXPECT_TRUE(f.SpeedButtonAdvSettings->isEnabled());
    EXPECT_FALSE(f.RadioBCPagetoPdf->isEnabled());
    EXPECT_TRUE(f.RadioBCtoSinglePdf->isChecked());
    EXPECT_TRUE(f.ComboBox1->isEnabled());

    // A multi-page file added meanwhile does not bring the per-page mode back.
    AddAndSettle({p.scan()});
    EXPECT_FALSE(f.RadioBCPagetoPdf->isEnabled());

    QTest::mouseClick(f.CheckBoxAutoSettings, Qt::LeftButton);
    EXPECT_EQ(dialogs_->informations.size(), 1) << "the note is shown only when checking";
    EXPECT_TRUE(f.SpeedButtonSettings->isEnabled());
    EXPECT_TRUE(f.RadioBCPagetoPdf->isEnabled());
}

// With only single-page rows, unchecking Auto Settings does not turn the per-page mode on, since
// that mode still needs a multi-page row.
TEST_F(WindowTest, UncheckingAutoSettingsLeavesThePerPageModeAloneWithoutMultiPageRows) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo()});
    QTest::mouseClick(form_->CheckBoxAutoSettings, Qt::LeftButton);
    QTest::mouseClick(form_->CheckBoxAutoSettings, Qt::LeftButton);
    EXPECT_FALSE(form_->RadioBCPagetoPdf->isEnabled());
    EXPECT_TRUE(form_->SpeedButtonSettings->isEnabled());
}

// The image-per-PDF mode is clicked first, moving away from the default one-PDF mode and then
// back. The per-page mode is left out because it is off with no rows.
TEST_F(WindowTest, ModeButtonsEnableThePatternBoxOnlyForOnePdf) {
    TForm1& f = *form_;
    struct Case {
        QRadioButton* button;
        bool boxEnabled;
    };
    for (const Case& c : {Case{f.RadioBCImagetoNewPdf, false}, Case{f.RadioBCtoSinglePdf, true}}) {
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(f.ComboBox1->isEnabled(), c.boxEnabled) << c.button->objectName().toStdString();
    }
}

// One row or several (Ctrl+click, Shift+click) go at once; the row after them, or the new last, is selected.
TEST_F(WindowTest, RemovingSelectsTheFollowingRowOrTheNewLast) {
    const Pictures& p = TestPictures();
    // selectedAfter is the row index selected after the removal, and namesAfter is the list left
    // behind. For example, removing row 2 of 3 leaves two rows, so the new last row, index 1, is
    // selected.
    struct Case {
        int selected;
        Qt::KeyboardModifier with; // for the second click
        int alsoSelected;          // -1: none
        int selectedAfter;
        QStringList namesAfter;
    };
    const Case cases[] = {
        {0, Qt::NoModifier, -1, 0, {"scan.tif", "small.png"}},
        {1, Qt::NoModifier, -1, 1, {"photo.jpg", "small.png"}},
        {2, Qt::NoModifier, -1, 1, {"photo.jpg", "scan.tif"}},
        {0, Qt::ControlModifier, 2, 0, {"scan.tif"}},
        {0, Qt::ShiftModifier, 1, 0, {"small.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + " and " + std::to_string(c.alsoSelected));
        // Each case starts from a cleared list refilled with the same three files, so no case
        // depends on the ones before it.
        QTest::mouseClick(form_->SpeedButtonClear, Qt::LeftButton);
        AddAndSettle({p.photo(), p.scan(), p.small()});
        ClickRow(c.selected);
        if (c.alsoSelected >= 0) {
            QTableWidget* list = form_->ListView1;
            // The second click lands on the centre of that row's name cell with the modifier held,
            // as a user's Ctrl+click or Shift+click would.
            const QRect cell = list->visualItemRect(list->item(c.alsoSelected, TForm1::ColumnFileName));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, c.with, cell.center());
            EXPECT_EQ(list->selectionModel()->selectedRows().size(), 2);
        }
        QTest::mouseClick(form_->SpeedButtonRemove, Qt::LeftButton);
        EXPECT_EQ(Column(TForm1::ColumnFileName), c.namesAfter);
        EXPECT_EQ(SelectedRow(), c.selectedAfter);
        // Focus returns to the list, so the keyboard acts on the new selection.
        EXPECT_TRUE(form_->ListView1->hasFocus());
    }
}

// Ctrl+O adds files and Ctrl+Return converts wherever the focus is; their tooltips say so.
TEST_F(WindowTest, CtrlOAddsFilesAndCtrlReturnConverts) {
    // Shortcuts only reach the active window, so the window is shown and the test waits until it
    // is active.
    TForm1& f = *form_;
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    dialogs_->files = {TestPictures().small()};
    // Ctrl+O is sent to the list, with one file queued in dialogs_ for the open dialog to return.
    QTest::keyClick(f.ListView1, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Column(TForm1::ColumnFileName), QStringList({"small.png"}));
    EXPECT_TRUE(f.SpeedButtonAddFile->toolTip().endsWith("(Ctrl+O)")) << f.SpeedButtonAddFile->toolTip().toStdString();
    EXPECT_TRUE(f.SpeedButtonConvert->toolTip().endsWith("(Ctrl+Return)")) << f.SpeedButtonConvert->toolTip().toStdString();

    // Both the main Return key and the keypad Enter must convert, sent here to a radio button to
    // show that focus does not matter.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        dialogs_->folderCaptions.clear();
        // The spy is made before the key, so a finished signal emitted during the click is still
        // caught. wait runs the event loop for up to 60 s.
        QSignalSpy finished(&f, &TForm1::conversionFinished);
        QTest::keyClick(f.RadioBCtoSinglePdf, key, Qt::ControlModifier);
        ASSERT_TRUE(finished.wait(60000));
        // Each press asks for the output folder exactly once, because the captions are cleared
        // before every pass.
        EXPECT_EQ(dialogs_->folderCaptions, QStringList({"Select path:"})); // the folder choice was cancelled
        EXPECT_EQ(f.LastOutcome().status, ConversionOutcome::Status::Cancelled);
    }
}

// After a removal the preview shows the row now selected, never the file removed.
TEST_F(WindowTest, RemovalPreviewsTheRowNowSelected) {
    // The scan is previewed first. Removing it selects the photo that moves up to row 0, so the
    // preview swaps from three images to one and the hint stays hidden. Removing that last row
    // empties the preview and shows the hint again.
    const Pictures& p = TestPictures();
    AddAndSettle({p.scan(), p.photo()});
    ClickRow(0);
    ASSERT_EQ(form_->ImagingMView2->ImageCount(), 3);
    QTest::mouseClick(form_->SpeedButtonRemove, Qt::LeftButton);
    ASSERT_EQ(form_->ImagingMView2->ImageCount(), 1);
    EXPECT_EQ(form_->ImagingMView2->ImageFileName(0), p.photo() + "::0");
    EXPECT_FALSE(form_->LabelPreview->isVisible());
    QTest::mouseClick(form_->SpeedButtonRemove, Qt::LeftButton);
    EXPECT_EQ(form_->ListView1->rowCount(), 0);
    EXPECT_EQ(form_->ImagingMView2->ImageCount(), 0);
    EXPECT_TRUE(form_->LabelPreview->isVisible());
}

// The cases run in sequence on the same list, each starting where the previous one left the rows.
// Moving the first row up or the last row down changes nothing, and the selection stays put.
TEST_F(WindowTest, MovingCarriesTheRowAndItsSelection) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo(), p.scan(), p.small()});
    struct Case {
        const char* move;
        int selected;
        // A pointer to member lets the table name a button that is applied to the window later.
        QToolButton* TForm1::*button;
        QStringList names;
        int selectedAfter;
    };
    const Case cases[] = {
        {"first up: nothing", 0, &TForm1::SpeedButtonUp, {"photo.jpg", "scan.tif", "small.png"}, 0},
        {"first down", 0, &TForm1::SpeedButtonDown, {"scan.tif", "photo.jpg", "small.png"}, 1},
        {"again down", 1, &TForm1::SpeedButtonDown, {"scan.tif", "small.png", "photo.jpg"}, 2},
        {"last down: nothing", 2, &TForm1::SpeedButtonDown, {"scan.tif", "small.png", "photo.jpg"}, 2},
        {"last up", 2, &TForm1::SpeedButtonUp, {"scan.tif", "photo.jpg", "small.png"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        ClickRow(c.selected);
        // ->* takes the named button from this window.
        QTest::mouseClick(form_.get()->*c.button, Qt::LeftButton);
        EXPECT_EQ(Column(TForm1::ColumnFileName), c.names);
        EXPECT_EQ(SelectedRow(), c.selectedAfter);
    }
    // Every column moves with its row.
    EXPECT_EQ(Column(TForm1::ColumnPages), QStringList({"3", "1", "1"}));
    EXPECT_EQ(Column(TForm1::ColumnSize), QStringList({"200x300", "640x480", "64x48"}));
    EXPECT_EQ(Column(TForm1::ColumnFilePath), QStringList({p.scan(), p.photo(), p.small()}));
}

// The rows are swapped before the files are read, so each result must follow its file, not the row
// index it started at. Otherwise photo.jpg would show 3 pages.
TEST_F(WindowTest, RowsMovedBeforeTheirFilesAreReadStillGetTheirOwnColumns) {
    const Pictures& p = TestPictures();
    form_->AddFiles({p.scan(), p.photo()});
    Select(0);
    form_->ExchangeItemsDown();
    ASSERT_TRUE(QTest::qWaitFor([this] { return form_->PendingRowCount() == 0; }, 60000));
    EXPECT_EQ(Column(TForm1::ColumnFileName), QStringList({"photo.jpg", "scan.tif"}));
    EXPECT_EQ(Column(TForm1::ColumnPages), QStringList({"1", "3"}));
    EXPECT_EQ(Column(TForm1::ColumnSize), QStringList({"640x480", "200x300"}));
}

// QComboBox emits activated only for a user's choice, not for setCurrentIndex, so it is emitted by
// hand to run the window's handler.
void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Choosing %Custom% makes the box editable without adding an item, and the typed text replaces the
// item's text. Selecting all first makes the typing replace the text rather than append to it.
TEST_F(WindowTest, CustomPatternMakesTheBoxEditable) {
    QComboBox* box = form_->ComboBox1;
    Choose(box, 0);
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(box->count(), 5);
    EXPECT_EQ(box->currentText(), "%Custom%");

    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), "album");
    ConversionRequest request = form_->BuildConversionRequest();
    // An index of -1 tells the request that the name was typed rather than picked from the items.
    EXPECT_EQ(request.namePatternIndex, -1);
    EXPECT_EQ(request.namePatternText, "album");
    EXPECT_EQ(box->count(), 5) << "a typed name is not added to the items";

    struct Case {
        int item;
        bool editableAfter;
    };
    // In this sequence, items 0, 3 and 4 leave the box editable and items 1 and 2 make it fixed.
    // The request carries the item's index and its text from kNamePatternItems.
    for (const Case& c : {Case{3, true}, Case{4, true}, Case{1, false}, Case{0, true}, Case{2, false}}) {
        Choose(box, c.item);
        EXPECT_EQ(box->isEditable(), c.editableAfter) << c.item;
        request = form_->BuildConversionRequest();
        EXPECT_EQ(request.namePatternIndex, c.item);
        EXPECT_EQ(request.namePatternText, kNamePatternItems[c.item]);
    }
}

// The expected point is the window's corner plus half the size difference, using integer division.
// For example, (837-428)/2 = 204 and (580-218)/2 = 181. A dialog one pixel smaller adds 0.
// Negative differences truncate toward zero.
TEST(CenterOverMainWindowTest, HalvesTheDifferenceTowardZero) {
    struct Case {
        QRect window;
        QSize dialog;
        QPoint expected;
    };
    const Case cases[] = {
        {{100, 50, 837, 580}, {428, 218}, {100 + 204, 50 + 181}},
        {{0, 0, 837, 580}, {836, 579}, {0, 0}},
        {{10, 20, 300, 200}, {837, 581}, {10 - 268, 20 - 190}}, // -268.5 and -190.5 truncate toward zero
        {{-40, -30, 500, 400}, {100, 100}, {160, 120}},
    };
    for (const Case& c : cases) EXPECT_EQ(TForm1::CenteredPosition(c.window, c.dialog), c.expected);
}

// A row is added first because Settings and Advanced Settings are off while the list is empty. The
// window is moved so that its origin is not zero.
TEST_F(WindowTest, DialogButtonsShowTheirDialogCentredAndModal) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo()});
    form_->move(120, 80);
    struct Case {
        QWidget* trigger;
        QDialog* dialog;
    };
    const Case cases[] = {{form_->SpeedButtonSettings, form_->Form2()},
                          {form_->SpeedButtonAdvSettings, form_->Form3()},
                          {form_->LabelAbout, form_->Form5()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog->windowTitle().toStdString());
        dialogs_->modals.clear();
        dialogs_->modalPositions.clear();
        QTest::mouseClick(c.trigger, Qt::LeftButton);
        ASSERT_EQ(dialogs_->modals.size(), 1);
        EXPECT_EQ(dialogs_->modals[0], c.dialog);
        // Both sides use frame geometry, which includes the window frames, so the recorded
        // position must equal CenteredPosition of those rectangles.
        EXPECT_EQ(dialogs_->modalPositions[0],
                  TForm1::CenteredPosition(form_->frameGeometry(), c.dialog->frameGeometry().size()));
    }
    // The version text appears once the About box has been opened, while the build label stays
    // empty.
    EXPECT_EQ(form_->Form5()->LabelVersion->text(), "Version 1.4");
    EXPECT_EQ(form_->Form5()->LabelBuild->text(), "");
}

TEST_F(WindowTest, HelpOpensTheFileBesideTheProgram) {
    QTest::mouseClick(form_->Label10, Qt::LeftButton);
    ASSERT_EQ(dialogs_->opened.size(), 1);
    // The URL comes from the program's own folder, not the working directory.
    EXPECT_EQ(dialogs_->opened[0], QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/help.html"));
}

// HelpFilePath(dir) prefers dir/help.html. Failing that, it uses share/pictavo/help.html under the
// folder above dir. If neither file exists, it still names the path beside the program.
TEST(HelpFileTest, BesideTheProgramElseWhereInstallPutsIt) {
    struct Case {
        const char* layout;
        bool beside, installed;
        const char* expected; // relative to the prefix
    };
    const Case cases[] = {
        {"a build: beside the program", true, false, "bin/help.html"},
        {"installed under a prefix", false, true, "share/pictavo/help.html"},
        {"both: the one beside wins", true, true, "bin/help.html"},
        {"neither: the missing file beside is named", false, false, "bin/help.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // Each case gets a fresh prefix, and both folders are always made, so only which files
        // exist differs between cases.
        const TempDir prefix;
        std::filesystem::create_directories(prefix / "bin");
        std::filesystem::create_directories(prefix / "share/pictavo");
        if (c.beside) WriteFile(prefix / "bin/help.html", "<html></html>");
        if (c.installed) WriteFile(prefix / "share/pictavo/help.html", "<html></html>");
        const QString root = QString::fromStdString(prefix.path().string());
        EXPECT_EQ(TForm1::HelpFilePath(root + "/bin"), root + "/" + c.expected);
    }
}

// "Convert each page to new Pdf" is never the choice while it is off: a removal or a clear that turns it off
// moves the choice to one PDF, with its name box.
TEST_F(WindowTest, ADisabledOutputChoiceIsNeverTheSelectedOne) {
    // Each pass clears the list, adds a single-page and a multi-page file, and picks the per-page
    // mode, whose choice turns the pattern box off. It then takes away the multi-page row, by
    // clear or by removing row 1, the scan.
    const Pictures& p = TestPictures();
    for (bool byClear : {false, true}) {
        SCOPED_TRACE(byClear ? "cleared" : "multi-page row removed");
        QTest::mouseClick(form_->SpeedButtonClear, Qt::LeftButton);
        AddAndSettle({p.photo(), p.scan()});
        QTest::mouseClick(form_->RadioBCPagetoPdf, Qt::LeftButton);
        ASSERT_TRUE(form_->RadioBCPagetoPdf->isChecked());
        EXPECT_FALSE(form_->ComboBox1->isEnabled());
        if (byClear) {
            QTest::mouseClick(form_->SpeedButtonClear, Qt::LeftButton);
        } else {
            ClickRow(1);
            QTest::mouseClick(form_->SpeedButtonRemove, Qt::LeftButton);
        }
        EXPECT_FALSE(form_->RadioBCPagetoPdf->isEnabled());
        EXPECT_FALSE(form_->RadioBCPagetoPdf->isChecked());
        EXPECT_TRUE(form_->RadioBCtoSinglePdf->isChecked());
        EXPECT_TRUE(form_->ComboBox1->isEnabled());
        // The request built afterwards uses one PDF, so a Convert at this point cannot use the
        // disabled mode.
        EXPECT_EQ(form_->BuildConversionRequest().mode, OutputMode::SinglePdf);
    }
}

// Tab goes column by column and reaches About and Help, which Enter, Space and F1 open; Delete removes the
// selected row.
TEST_F(WindowTest, TheKeyboardReachesEveryControl) {
    // Scan sits between Down and Auto Settings in the Tab order. Of the three output modes, only
    // the checked one is a stop.
    TForm1& f = *form_;
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo(), p.small()});
    // Tab stops at the checked output mode only; the arrow keys choose among the modes.
    const QList<QWidget*> expected = {f.ListView1,          f.SpeedButtonAddFile,  f.SpeedButtonRemove,
                                      f.SpeedButtonClear,   f.SpeedButtonUp,       f.SpeedButtonDown,
                                      f.SpeedButtonScan,
                                      f.CheckBoxAutoSettings, f.SpeedButtonSettings, f.SpeedButtonAdvSettings,
                                      f.RadioBCtoSinglePdf, f.ComboBox1,           f.SpeedButtonConvert,
                                      f.LabelAbout,         f.Label10};
    // focusWidget only tracks the active window, so activation is awaited before focus is set.
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.ListView1->setFocus();
    QList<QWidget*> reached = {QApplication::focusWidget()};
    // Starting from the list, each Tab is sent to whatever has focus and the new focus is
    // recorded, giving one entry for each expected control.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_EQ(reached, expected);

    // Return on About opens its box modally. Space on Help and F1 from the list both open the help
    // file, so two equal URLs are recorded, and they match HelpFilePath() called with no argument.
    QTest::keyClick(f.LabelAbout, Qt::Key_Return);
    ASSERT_EQ(dialogs_->modals.size(), 1);
    EXPECT_EQ(dialogs_->modals[0], f.Form5());
    QTest::keyClick(f.Label10, Qt::Key_Space);
    QTest::keyClick(f.ListView1, Qt::Key_F1);
    ASSERT_EQ(dialogs_->opened.size(), 2);
    EXPECT_EQ(dialogs_->opened[0], QUrl::fromLocalFile(TForm1::HelpFilePath()));
    EXPECT_EQ(dialogs_->opened[1], dialogs_->opened[0]);

    // Delete in the list removes the selected photo, and the preview moves to small.png, which is
    // now selected.
    ClickRow(0);
    QTest::keyClick(f.ListView1, Qt::Key_Delete);
    EXPECT_EQ(Column(TForm1::ColumnFileName), QStringList({"small.png"}));
    EXPECT_EQ(f.ImagingMView2->ImageFileName(0), p.small() + "::0");
}

// Enter presses the About box's OK.
TEST_F(WindowTest, EnterClosesTheAboutBox) {
    // The box is shown non-modally here, so Return, pressing its default OK, must both hide it and
    // set the result to Accepted.
    TForm5& about = *form_->Form5();
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

// A name or path cut by its column shows whole in a tooltip.
TEST_F(WindowTest, NamesAndPathsShowWholeInATooltip) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo()});
    // Both the name cell and the path cell give the full path as their tooltip.
    EXPECT_EQ(form_->ListView1->item(0, TForm1::ColumnFileName)->toolTip(), p.photo());
    EXPECT_EQ(form_->ListView1->item(0, TForm1::ColumnFilePath)->toolTip(), p.photo());
    // Because the last section is stretched, its right edge must reach the viewport's width
    // exactly.
    const QHeaderView* header = form_->ListView1->horizontalHeader();
    EXPECT_EQ(header->sectionPosition(3) + header->sectionSize(3), form_->ListView1->viewport()->width())
        << "no empty band right of the last column";
}

} // namespace
} // namespace pictavo::test
