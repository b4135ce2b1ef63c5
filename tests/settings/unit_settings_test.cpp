/*
 * Tests the settings dialog TForm2 through its widgets: controls are driven by simulated mouse and
 * key events or direct setters, then the test checks what is enabled, what each control shows and
 * what record Settings() returns. The fixture builds and shows a fresh form for each test and
 * sends its ShowAlert callback into a list, so refused input can be counted and read. Fields turns
 * a whole record into one comparable tuple. Click, Type and PanelIs are the helpers the tests
 * share for input and for enabled-state checks.
 */
#include "settings/UnitSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <tuple>

namespace pictavo {
namespace {

// std::tie gives a tuple of references, so EXPECT_EQ on two of them compares every listed member
// in this order, and a failure prints them all. A member left out here is never compared by any
// test. The references point into s, which works here because both records are temporaries built
// inside one EXPECT_EQ and last until the comparison ends.
auto Fields(const PageImageSettings& s) {
    return std::tie(s.ComboBox1, s.EditPageWidth, s.EditPageHeight, s.ComboBox3, s.ComboBox4,
                    s.EditImageWidth, s.EditImageHeight, s.SpeedButtonDown, s.CheckBoxFlipHorizontal,
                    s.CheckBoxFlipVertical, s.CheckBoxNegative, s.ComboBox5, s.CheckBoxDeskew,
                    s.CheckBoxEqualize, s.CheckBoxCompressImage, s.CheckBoxJpgQlty, s.TrackBar1,
                    s.CheckBoxJpegSmooth, s.TrackBar2, s.ColorButton, s.ThresholdButton, s.TrackBar3,
                    s.EditThreshold, s.CheckBoxKeepOriginal, s.CheckBoxPageFromResolution, s.CheckBoxOcr,
                    s.EditOcrLanguages, s.CheckBoxMaxDpi, s.SpinBoxMaxDpi);
}

// A click where a button takes it: on the indicator of a check or radio box, anywhere on a tool button.
void Click(QAbstractButton* button) {
    // For a box 20 pixels high the click lands at (4, 10). Any other button is clicked at the
    // centre of its rect.
    const QPoint at =
        qobject_cast<QToolButton*>(button) ? button->rect().center() : QPoint(4, button->height() / 2);
    // A full press and release goes through the widget's own mouse handling, so a disabled button
    // ignores it, as a user's click would be ignored.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

// Typed over the whole text, key by key.
void Type(QLineEdit* edit, const char* text) {
    // Selecting first makes the first key replace the old text instead of adding to it. The keys
    // then pass through the edit's normal key handling, so any validator on the edit judges each
    // key.
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

// Every control on the panel, and the panel, enabled as expected.
::testing::AssertionResult PanelIs(const QWidget* panel, bool enabled) {
    // isEnabled is false for any child of a disabled widget, so the loop below mainly catches a
    // child that is off on its own while the panel is on. findChildren searches the whole subtree,
    // including the inner widgets of composite controls.
    if (panel->isEnabled() != enabled)
        return ::testing::AssertionFailure() << panel->objectName().toStdString();
    for (const QWidget* control : panel->findChildren<QWidget*>()) {
        if (control->isEnabled() != enabled)
            return ::testing::AssertionFailure()
                   << panel->objectName().toStdString() << " / " << control->objectName().toStdString() << " "
                   << control->metaObject()->className();
    }
    return ::testing::AssertionSuccess();
}

class TForm2Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this, so alerts_ collects every alert text for the current test.
        form_.ShowAlert = [this](const QString& text) { alerts_ << text; };
        // Focus, key routing and the isVisible checks after closing all need a real, exposed
        // window. The ASSERT stops the test if the window never appears.
        form_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
    }
    TForm2 form_;
    QStringList alerts_;
};

// Settings() of an untouched form must equal a default-built record in every member that Fields
// ties.
TEST_F(TForm2Test, StartsFromTheRecordsDefaultsInAFixedWindow) {
    EXPECT_EQ(Fields(form_.Settings()), Fields(PageImageSettings{}));
    EXPECT_EQ(form_.windowTitle(), "Settings");
    EXPECT_EQ(form_.size(), QSize(576, 570));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(form_.minimumSize(), form_.maximumSize());
    // Everything fits in the fixed window without squeezing.
    const QSize needed = form_.layout()->minimumSize();
    EXPECT_LE(needed.width(), 576);
    EXPECT_LE(needed.height(), 542);
    // The labels show the bars' default positions, 80 and 0, with " %", even though both bars
    // start disabled because their boxes are unchecked.
    EXPECT_EQ(form_.JPEGQUALITY->text(), "80 %");
    EXPECT_EQ(form_.LabelJpegsmooth->text(), "0 %");
    EXPECT_FALSE(form_.TrackBar1->isEnabled());
    EXPECT_FALSE(form_.TrackBar2->isEnabled());
    // Panel3 is enabled only for the Monochrome colour choice, as the colour test shows, and that
    // choice is not the default.
    EXPECT_TRUE(PanelIs(form_.Panel3, false));
}

TEST_F(TForm2Test, ShowsEveryCaptionAndFixedList) {
    QStringList shown;
    // Label texts, group box titles and the texts of all button kinds go into one list. Caption
    // texts are compared raw, so "&&", which Qt displays as a single ampersand, is written as it
    // is stored.
    for (const QLabel* label : form_.findChildren<QLabel*>()) shown << label->text();
    for (const QGroupBox* group : form_.findChildren<QGroupBox*>()) shown << group->title();
    for (const QAbstractButton* button : form_.findChildren<QAbstractButton*>()) shown << button->text();
    for (const char* caption : {"Pdf Page Settings",
                                "Image Size && Position",
                                "Image Effect && Rotation",
                                "Image Quality",
                                "Image Color",
                                "Page Size:",
                                "Width:",
                                "Points",
                                "Height:",
                                "Orientation:",
                                "Image Size:",
                                "Position:",
                                "Image Rotation:",
                                "Clockwise",
                                "1",
                                "255",
                                "* 1 inch = 72 points",
                                "Flip Horizontally",
                                "Flip Vertically",
                                "Negative",
                                "Deskew Image",
                                "Compress Image(s)",
                                "Auto Equalize",
                                "Set JPEG quality",
                                "Set JPEG Smooth",
                                "Original",
                                "Grayscale",
                                "Black/White",
                                "Auto calculate threshold",
                                "Maximum entropy threshold",
                                "Custom Threshold"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(caption))) << caption;
    // Exact counts: the page and image size each have a "Width:" label, and four "Points" labels
    // sit beside the size fields.
    EXPECT_EQ(shown.count("Width:"), 2);
    EXPECT_EQ(shown.count("Points"), 4);

    const auto items = [](const QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        return texts;
    };
    const QStringList pages = items(form_.ComboBox1);
    // Index 0 is the page-of-picture-size choice and 50, the last, is "Custom...". The other tests
    // also use 5 for A4, 43 for Letter and 44 for Legal.
    ASSERT_EQ(pages.size(), 51);
    EXPECT_EQ(pages[0], "Image Size");
    EXPECT_EQ(pages[5], "A4");
    EXPECT_EQ(pages[23], "ISOB0");
    EXPECT_EQ(pages[43], "Letter");
    EXPECT_EQ(pages[49], "Folio");
    EXPECT_EQ(pages[50], "Custom...");
    EXPECT_EQ(items(form_.ComboBox3), QStringList({"Portrait", "Landscape"}));
    EXPECT_EQ(items(form_.ComboBox4),
              QStringList({"Fit with aspect ratio", "Stretch to page size", "Original Size", "Custom..."}));
    EXPECT_EQ(items(form_.ComboBox5), QStringList({"0 Degree", "90 Degrees", "180 Degrees", "270 Degrees"}));
    // Because no combo box is editable, Key_End in the other tests picks the last item instead of
    // moving a text cursor.
    for (const QComboBox* box : form_.findChildren<QComboBox*>()) EXPECT_FALSE(box->isEditable());
}

TEST_F(TForm2Test, PageAndImageSizeChoicesEnableTheirControls) {
    struct Step {
        const char* what;
        int pageSize, imageSize; // -1: left as it is
        bool pagePanel, orientation, imageSizeBox, anchors, imagePanel;
    };
    // The steps run in order on one form, so each expected state follows from every earlier
    // choice. For example, "Custom... image" stays selected through the last four rows, which
    // keeps PanelImageSettings enabled for "Legal".
    const Step steps[] = {
        {"at creation", -1, -1, false, false, false, false, false},
        {"A4", 5, -1, false, true, true, true, false},
        {"Custom... page", 50, -1, true, false, true, true, false},
        {"Stretch to page size", -1, 1, true, false, true, false, false},
        {"a named size after Stretch", 43, -1, false, true, true, true, false},
        {"Custom... image", -1, 3, false, true, true, true, true},
        {"Image Size again", 0, -1, false, false, false, false, true}, // the image size rule does not run
        {"Legal", 44, -1, false, true, true, true, true},
        {"Original Size", -1, 2, false, true, true, true, false},
        {"Fit with aspect ratio", -1, 0, false, true, true, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.pageSize >= 0) form_.ComboBox1->setCurrentIndex(step.pageSize);
        if (step.imageSize >= 0) form_.ComboBox4->setCurrentIndex(step.imageSize);
        EXPECT_TRUE(PanelIs(form_.PanelPageSize, step.pagePanel));
        EXPECT_EQ(form_.ComboBox3->isEnabled(), step.orientation);
        EXPECT_EQ(form_.ComboBox4->isEnabled(), step.imageSizeBox);
        EXPECT_TRUE(PanelIs(form_.Panel1, step.anchors));
        EXPECT_TRUE(PanelIs(form_.PanelImageSize, step.imagePanel));
        // Only a page of the picture's size can follow its resolution.
        EXPECT_EQ(form_.CheckBoxPageFromResolution->isEnabled(), form_.ComboBox1->currentIndex() == 0);
    }
}

// A named paper shows its own size in points, as oriented; the size typed for "Custom..." comes back and is
// what the record keeps.
TEST_F(TForm2Test, ANamedPaperShowsItsOwnSize) {
    // "Custom..." is chosen first so that the sizes typed next belong to it.
    form_.ComboBox1->setCurrentIndex(kPageSizeCustom);
    form_.EditPageWidth->setText("500");
    form_.EditPageHeight->setText("700");
    struct Step {
        int pageSize, orientation;
        QString width, height;
    };
    const Step steps[] = {
        {5, 0, "595", "842"},  // A4
        {5, 1, "842", "595"},  // A4 landscape
        {43, 0, "612", "792"}, // Letter
        {kPageSizeCustom, 0, "500", "700"},
        {44, 0, "612", "1008"}, // Legal
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pageSize);
        // The orientation is set before the page, so the named size appears already oriented: A4
        // at index 5 shows 595 by 842 in portrait and the swapped 842 by 595 in landscape.
        form_.ComboBox3->setCurrentIndex(step.orientation);
        form_.ComboBox1->setCurrentIndex(step.pageSize);
        EXPECT_EQ(form_.EditPageWidth->text(), step.width);
        EXPECT_EQ(form_.EditPageHeight->text(), step.height);
        // The record keeps 500 by 700 while a named paper's size is on screen, so Settings() does
        // not read the displayed numbers back for a named paper.
        EXPECT_EQ(form_.Settings().EditPageWidth, "500");
        EXPECT_EQ(form_.Settings().EditPageHeight, "700");
    }
}

// At creation the page choice is index 0, so ComboBox4 and the anchor buttons are off, and Panel3
// is off, so EditThreshold is off too. Each input must leave the default behind: index 0, anchor
// MC and threshold text "200".
TEST_F(TForm2Test, DisabledControlsIgnoreTheUser) {
    QTest::keyClick(form_.ComboBox4, Qt::Key_End);
    EXPECT_EQ(form_.ComboBox4->currentIndex(), 0);
    Click(form_.SpeedButtonTL);
    EXPECT_EQ(form_.Settings().SpeedButtonDown, Anchor::MC);
    QTest::keyClicks(form_.EditThreshold, "9");
    EXPECT_EQ(form_.EditThreshold->text(), "200");
}

TEST_F(TForm2Test, ImageSizeCustomResetsTheRotationOnce) {
    // A4 first, because with page index 0 the image size box is disabled.
    form_.ComboBox1->setCurrentIndex(5);
    form_.ComboBox5->setCurrentIndex(2);
    form_.ComboBox4->setCurrentIndex(2); // Original Size leaves the rotation alone
    EXPECT_EQ(form_.ComboBox5->currentIndex(), 2);
    // Only a user's choice of the last item, index 3 "Custom...", sets the rotation back from 180
    // degrees to index 0.
    QTest::keyClick(form_.ComboBox4, Qt::Key_End);
    EXPECT_EQ(form_.ComboBox4->currentIndex(), 3);
    EXPECT_EQ(form_.ComboBox5->currentIndex(), 0);
    form_.ComboBox5->setCurrentIndex(1); // the user may turn it again
    EXPECT_EQ(form_.Settings().ComboBox5, 1);
    EXPECT_EQ(form_.Settings().ComboBox4, 3);
}

TEST_F(TForm2Test, AnchorButtonsAreOneExclusiveGroup) {
    // A4 enables the anchor panel, which is off at page index 0.
    form_.ComboBox1->setCurrentIndex(5);
    const std::pair<QToolButton*, Anchor> buttons[] = {
        {form_.SpeedButtonTL, Anchor::TL}, {form_.SpeedButtonTC, Anchor::TC},
        {form_.SpeedButtonTR, Anchor::TR}, {form_.SpeedButtonML, Anchor::ML},
        {form_.SpeedButtonMC, Anchor::MC}, {form_.SpeedButtonMR, Anchor::MR},
        {form_.SpeedButtonBL, Anchor::BL}, {form_.SpeedButtonBC, Anchor::BC},
        {form_.SpeedButtonBR, Anchor::BR}};
    for (const auto& [button, anchor] : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        Click(button);
        // A checkable button outside an exclusive group would be unchecked by this second click,
        // and then no anchor would be down.
        Click(button); // a second click keeps it down
        EXPECT_EQ(form_.Settings().SpeedButtonDown, anchor);
        // After each pair of clicks, exactly one of the nine buttons may be checked.
        int down = 0;
        for (const auto& other : buttons) down += other.first->isChecked() ? 1 : 0;
        EXPECT_EQ(down, 1);
    }
}

TEST_F(TForm2Test, JpegBoxesEnableTheirTrackBarsWhichShowPercent) {
    struct Row {
        QCheckBox* box;
        QSlider* bar;
        QLabel* label;
        int PageImageSettings::*position;
        bool PageImageSettings::*checked;
        int (PageImageSettings::*effective)() const;
        // The effective value while the box is unchecked: 80 for quality and 0 for smoothing, the
        // same numbers the labels show at creation.
        int unused;
    };
    const Row rows[] = {
        {form_.CheckBoxJpgQlty, form_.TrackBar1, form_.JPEGQUALITY, &PageImageSettings::TrackBar1,
         &PageImageSettings::CheckBoxJpgQlty, &PageImageSettings::EffectiveJpegQuality, 80},
        {form_.CheckBoxJpegSmooth, form_.TrackBar2, form_.LabelJpegsmooth, &PageImageSettings::TrackBar2,
         &PageImageSettings::CheckBoxJpegSmooth, &PageImageSettings::EffectiveJpegSmoothing, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.box->text().toStdString());
        Click(row.box);
        EXPECT_TRUE(row.bar->isEnabled());
        // setValue sets 65 directly, then Key_Right raises it by one single step to 66, and the
        // label follows both changes.
        row.bar->setValue(65);
        EXPECT_EQ(row.label->text(), "65 %");
        QTest::keyClick(row.bar, Qt::Key_Right);
        EXPECT_EQ(row.label->text(), "66 %");
        EXPECT_EQ((form_.Settings().*row.effective)(), 66);

        Click(row.box);
        EXPECT_FALSE(row.bar->isEnabled());
        const PageImageSettings settings = form_.Settings();
        EXPECT_FALSE(settings.*row.checked);
        EXPECT_EQ(settings.*row.position, 66); // kept, but not used
        // With the box unchecked the stored position stays 66, but the effective value falls back
        // to the fixed number in unused.
        EXPECT_EQ((settings.*row.effective)(), row.unused);
    }
}

TEST_F(TForm2Test, ColourChoiceEnablesTheThresholdPanel) {
    struct Step {
        QRadioButton* button;
        bool panel;
        ColorReduction color;
        ThresholdKind threshold;
    };
    // The order matters. The last threshold choice is remembered across colour changes: Color
    // after Custom still reports Custom, and Monochrome again keeps it. Panel3 is enabled only
    // while Monochrome is chosen.
    const Step steps[] = {
        {form_.RadioButtonGrayscale, false, ColorReduction::Grayscale, ThresholdKind::Auto},
        {form_.RadioButtonMonochrome, true, ColorReduction::Monochrome, ThresholdKind::Auto},
        {form_.RadioButtonMEntropyMono, true, ColorReduction::Monochrome, ThresholdKind::MaximumEntropy},
        {form_.RadioButtonCustomMono, true, ColorReduction::Monochrome, ThresholdKind::Custom},
        {form_.RadioButtonColor, false, ColorReduction::Color, ThresholdKind::Custom},
        {form_.RadioButtonMonochrome, true, ColorReduction::Monochrome, ThresholdKind::Custom},
        {form_.RadioButtonAutoMono, true, ColorReduction::Monochrome, ThresholdKind::Auto},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button->text().toStdString());
        Click(step.button);
        EXPECT_TRUE(step.button->isChecked());
        EXPECT_TRUE(PanelIs(form_.Panel3, step.panel));
        EXPECT_EQ(form_.Settings().ColorButton, step.color);
        EXPECT_EQ(form_.Settings().ThresholdButton, step.threshold);
    }
}

// The text is the user's while typing; it is checked, and moves the bar, when the edit is finished
// (Enter, or the focus leaving): one outside 1..255 is said, and the bar's value comes back.
TEST_F(TForm2Test, TheThresholdIsCheckedWhenTheEditIsFinished) {
    // Monochrome enables Panel3, and with it the threshold edit, and Custom makes the typed value
    // the threshold in use.
    Click(form_.RadioButtonMonochrome);
    Click(form_.RadioButtonCustomMono);
    struct Case {
        const char* typed;
        const char* finished; // the text once finished
        bool refused;
    };
    // Worked cases: "0", "300", "-5", "abc" and the empty text are refused and give back the bar's
    // 200. " 42 " is trimmed to "42". The ends of the range, 1 and 255, are accepted.
    const Case cases[] = {
        {"-5", "200", true},  {"80", "80", false},   {"0", "200", true},  {"300", "200", true},
        {"abc", "200", true}, {"", "200", true},     {"255", "255", false}, {"1", "1", false},
        {" 42 ", "42", false},
    };
    // Every case runs twice: once finished with Enter, once by moving the focus to the bar.
    for (bool byEnter : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("\"") + c.typed + (byEnter ? "\" and Enter" : "\" and the focus leaving"));
            // Resetting the bar to 200 each time makes 200 the known value that a refused text
            // falls back to.
            form_.TrackBar3->setValue(200);
            alerts_.clear();
            form_.EditThreshold->setFocus();
            form_.EditThreshold->selectAll();
            // Delete on the selected text empties the edit, so the "" case types nothing into an
            // empty field.
            QTest::keyClick(form_.EditThreshold, Qt::Key_Delete);
            QTest::keyClicks(form_.EditThreshold, QString::fromLatin1(c.typed));
            EXPECT_EQ(form_.EditThreshold->text(), c.typed); // never rewritten while typing
            EXPECT_EQ(form_.TrackBar3->value(), 200);
            if (byEnter) QTest::keyClick(form_.EditThreshold, Qt::Key_Return);
            else form_.TrackBar3->setFocus();
            EXPECT_EQ(form_.EditThreshold->text(), c.finished);
            EXPECT_EQ(form_.Settings().EditThreshold, c.finished);
            // The bar ends at the finished text as a number, for example 42 for " 42 ", or 200
            // after a refusal.
            EXPECT_EQ(form_.Settings().TrackBar3, QString(c.finished).toInt());
            // ASSERT, so alerts_[0] below is never read when no alert came.
            ASSERT_EQ(alerts_.size(), c.refused ? 1 : 0);
            if (c.refused) {
                EXPECT_TRUE(alerts_[0].contains("from 1 to 255")) << alerts_[0].toStdString();
                EXPECT_TRUE(form_.isVisible()) << "Enter on a refused value does not close the dialog";
            }
            // Shown again so that the next case types into an exposed window with focus.
            if (!form_.isVisible()) {
                form_.show(); // Enter on a good value pressed Close
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
            }
        }
    }
    // The bar writes its position into the text.
    QTest::keyClick(form_.TrackBar3, Qt::Key_End);
    // End moves the slider to its maximum of 255, and the bar writes that into the text.
    EXPECT_EQ(form_.EditThreshold->text(), "255");
}

// A value left unfinished in the edit is checked on the way out too: the dialog stays open to show it.
TEST_F(TForm2Test, ClosingWithARefusedThresholdSaysSoAndStaysOpen) {
    // Monochrome alone enables the edit, and the threshold kind is left at its default.
    Click(form_.RadioButtonMonochrome);
    form_.EditThreshold->setFocus();
    Type(form_.EditThreshold, "999");
    Click(form_.SpeedButton2); // a tool button does not take the focus
    // The first Close finds 999 pending, refuses it with one alert, keeps the dialog open and
    // gives back the bar's 200.
    EXPECT_EQ(alerts_.size(), 1);
    EXPECT_TRUE(form_.isVisible());
    EXPECT_EQ(form_.EditThreshold->text(), "200");
    // Nothing is pending now, so the same click closes.
    Click(form_.SpeedButton2);
    EXPECT_FALSE(form_.isVisible());
}

// Enter presses Close; Tab goes down the left column, then down the right one.
TEST_F(TForm2Test, EnterClosesAndTabFollowsTheColumns) {
    // The walk follows nextInFocusChain from ComboBox1 and keeps only widgets that accept Tab
    // focus. It ends on returning to ComboBox1, and the cap of 200 collected widgets bounds it.
    std::vector<QWidget*> chain;
    QWidget* w = form_.ComboBox1;
    do {
        if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != form_.ComboBox1 && chain.size() < 200);
    const auto at = [&](QWidget* control) {
        // A control not in the chain gets chain.size(), std::find's end, which the second check
        // below rejects.
        return std::find(chain.begin(), chain.end(), control) - chain.begin();
    };
    const std::vector<QWidget*> expected = {
        form_.ComboBox1,       form_.EditPageWidth, form_.EditPageHeight, form_.ComboBox3,
        form_.ComboBox4,       form_.EditImageWidth, form_.SpeedButtonTL,  form_.SpeedButtonBR,
        form_.CheckBoxFlipHorizontal, form_.ComboBox5, form_.CheckBoxJpgQlty, form_.TrackBar2,
        form_.RadioButtonColor, form_.EditThreshold, form_.TrackBar3,  form_.CheckBoxKeepOriginal,
        form_.CheckBoxOcr,     form_.SpeedButton2};
    // Only the relative order of consecutive pairs is checked, so other focusable widgets may sit
    // between them.
    for (std::size_t i = 1; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]->objectName().toStdString());
        EXPECT_LT(at(expected[i - 1]), at(expected[i]));
        EXPECT_LT(at(expected[i]), static_cast<std::ptrdiff_t>(chain.size()));
    }

    // Enter closes even when the focus is in a combo box, not only from a button.
    form_.ComboBox4->setFocus();
    QTest::keyClick(form_.ComboBox4, Qt::Key_Return);
    EXPECT_FALSE(form_.isVisible());
}

TEST_F(TForm2Test, EveryControlIsReadIntoTheRecord) {
    // End picks the last item, index 50, "Custom...", which enables the page size panel for
    // typing.
    QTest::keyClick(form_.ComboBox1, Qt::Key_End); // "Custom..."
    Type(form_.EditPageWidth, "500");
    Type(form_.EditPageHeight, " 700");
    form_.ComboBox3->setCurrentIndex(1);
    form_.ComboBox4->setCurrentIndex(3);
    Type(form_.EditImageWidth, "100");
    // The image height text "2x0" is not a number, yet it must be kept exactly as typed.
    Type(form_.EditImageHeight, "2x0");
    Click(form_.SpeedButtonBR);
    for (QCheckBox* box : {form_.CheckBoxFlipHorizontal, form_.CheckBoxFlipVertical, form_.CheckBoxNegative,
                           form_.CheckBoxDeskew, form_.CheckBoxEqualize, form_.CheckBoxCompressImage,
                           form_.CheckBoxJpgQlty, form_.CheckBoxJpegSmooth, form_.CheckBoxKeepOriginal})
        Click(box);
    // The languages edit is off until OCR is checked.
    EXPECT_FALSE(form_.EditOcrLanguages->isEnabled());
    Click(form_.CheckBoxOcr);
    ASSERT_TRUE(form_.EditOcrLanguages->isEnabled());
    // The installed languages are offered where the list is typed.
    EXPECT_TRUE(form_.EditOcrLanguages->toolTip().contains("Installed: eng")) << form_.EditOcrLanguages->toolTip().toStdString();
    Type(form_.EditOcrLanguages, "eng+deu");
    form_.ComboBox5->setCurrentIndex(3);
    // The bars are set after their boxes are checked, so both are enabled at this point.
    form_.TrackBar1->setValue(65);
    form_.TrackBar2->setValue(30);
    Click(form_.RadioButtonMonochrome);
    Click(form_.RadioButtonCustomMono);
    // Neither Enter nor a focus change follows, yet the record below expects 128 in both the text
    // and TrackBar3, so Settings() takes a threshold that is still being typed.
    Type(form_.EditThreshold, "128");

    // Starting from the defaults means every member not set here must still hold its default,
    // including CheckBoxPageFromResolution, CheckBoxMaxDpi and SpinBoxMaxDpi.
    PageImageSettings expected;
    expected.ComboBox1 = 50;
    expected.EditPageWidth = "500";
    expected.EditPageHeight = " 700"; // as typed; the conversion trims
    expected.ComboBox3 = 1;
    expected.ComboBox4 = 3;
    expected.EditImageWidth = "100";
    expected.EditImageHeight = "2x0";
    expected.SpeedButtonDown = Anchor::BR;
    expected.CheckBoxFlipHorizontal = expected.CheckBoxFlipVertical = expected.CheckBoxNegative = true;
    expected.ComboBox5 = 3;
    expected.CheckBoxDeskew = expected.CheckBoxEqualize = expected.CheckBoxCompressImage = true;
    expected.CheckBoxJpgQlty = expected.CheckBoxJpegSmooth = expected.CheckBoxKeepOriginal = true;
    expected.CheckBoxOcr = true;
    expected.EditOcrLanguages = "eng+deu";
    expected.TrackBar1 = 65;
    expected.TrackBar2 = 30;
    expected.ColorButton = ColorReduction::Monochrome;
    expected.ThresholdButton = ThresholdKind::Custom;
    expected.TrackBar3 = 128;
    expected.EditThreshold = "128";
    EXPECT_EQ(Fields(form_.Settings()), Fields(expected));
    EXPECT_EQ(form_.Settings().BWThreshold(), 128);
}

// "Reduce pictures above [150 dpi]": off at first, the number usable only while the box is checked, and
// held to 50..1200: a digit that would pass 1200 is not taken, nor a number below 50.
TEST_F(TForm2Test, TheResolutionLimitIsABoxWithItsNumber) {
    EXPECT_EQ(form_.CheckBoxMaxDpi->text(), "Reduce pictures above");
    EXPECT_EQ(form_.SpinBoxMaxDpi->suffix(), " dpi");
    EXPECT_EQ(form_.SpinBoxMaxDpi->text(), "150 dpi");
    EXPECT_FALSE(form_.CheckBoxMaxDpi->isChecked());
    EXPECT_FALSE(form_.SpinBoxMaxDpi->isEnabled());
    // An unchecked box gives no limit, std::nullopt, whatever number the spin box holds.
    EXPECT_EQ(form_.Settings().MaxDpi(), std::nullopt);

    Click(form_.CheckBoxMaxDpi);
    ASSERT_TRUE(form_.SpinBoxMaxDpi->isEnabled());
    EXPECT_EQ(form_.Settings().MaxDpi(), 150);
    const struct {
        const char* typed;
        int value;
    } cases[] = {{"300", 300}, {"5000", 500}, {"20", 500}, {"96", 96}};
    for (const auto& c : cases) {
        form_.SpinBoxMaxDpi->setFocus();
        // Selecting first makes each case replace the previous number instead of adding digits to
        // it.
        form_.SpinBoxMaxDpi->selectAll();
        QTest::keyClicks(form_.SpinBoxMaxDpi, QString::fromLatin1(c.typed));
        QTest::keyClick(form_.SpinBoxMaxDpi, Qt::Key_Tab); // the edit is finished
        EXPECT_EQ(form_.Settings().SpinBoxMaxDpi, c.value) << c.typed;
        // Validate reports nothing for any of these results.
        EXPECT_TRUE(Validate(form_.Settings()).empty()) << c.typed;
    }
    Click(form_.CheckBoxMaxDpi);
    EXPECT_FALSE(form_.SpinBoxMaxDpi->isEnabled());
    EXPECT_EQ(form_.Settings().MaxDpi(), std::nullopt);
    EXPECT_EQ(form_.Settings().SpinBoxMaxDpi, 96); // kept for when the box is checked again
}

TEST_F(TForm2Test, TheCloseButtonClosesAndKeepsTheChoices) {
    // Closing only hides the form, and the record read afterwards still holds the A4 choice.
    form_.ComboBox1->setCurrentIndex(5);
    Click(form_.SpeedButton2);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(form_.Settings().ComboBox1, 5);
}

} // namespace
} // namespace pictavo
