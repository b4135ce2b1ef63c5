// Convert: the request built from the window, the conversion on a worker thread with its prompts on the
// window's thread, the panels disabled meanwhile, and the window answering throughout.
#include "app_test_support.h"

#include "platform/protect/protect.h"
#include "settings/output_settings_key.h"
#include "support/stored_password_damage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <unistd.h>

namespace pictavo::test {
namespace {

namespace fs = std::filesystem;

// The store of the test run (XDG_CONFIG_HOME), put back as it was when the object goes.
class StoreSnapshot {
public:
    // The folder is copied aside only if it exists; the destructor removes whatever the test left
    // and copies the saved folder back, so a folder that was absent at the start is absent again
    // at the end.
    StoreSnapshot() {
        if (fs::exists(folder_)) fs::copy(folder_, saved_ / "copy", fs::copy_options::recursive);
    }
    ~StoreSnapshot() {
        fs::remove_all(folder_);
        if (fs::exists(saved_ / "copy")) fs::copy(saved_ / "copy", folder_, fs::copy_options::recursive);
    }
    const fs::path& Folder() const { return folder_; }
    fs::path Store() const { return folder_ / "velmoPictavo.conf"; }
    fs::path KeyFile() const { return folder_ / "velmoPictavo.key"; }

private:
    // The folder of the protection key, which the test program keeps under its private
    // XDG_CONFIG_HOME. It is declared before saved_, so both are set before the constructor body
    // copies from it.
    fs::path folder_ = DefaultProtectionKeyFile().parent_path();
    TempDir saved_;
};

class ConvertTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Every folder prompt answers with this test's own empty output folder unless a test
        // changes it.
        dialogs_->folder = QString::fromStdString(out_.path().string());
    }
    // Presses Convert and waits for the end.
    void ConvertAndWait() {
        // The spy exists before the press so the finish caused by this press is recorded; three
        // minutes are allowed.
        QSignalSpy finished(form_.get(), &TForm1::conversionFinished);
        QTest::mouseClick(form_->SpeedButtonConvert, Qt::LeftButton);
        ASSERT_TRUE(finished.wait(180000));
    }
    // A name typed into the pattern box.
    void ComboBox1Typed(const QString& name) {
        QComboBox* box = form_->ComboBox1;
        // Item 0 is the "%Custom%" entry of the pattern box. Emitting activated treats it as the
        // user's pick, and select-all makes the typed keys replace the box's text rather than add
        // to it.
        box->setCurrentIndex(0);
        emit box->activated(0);
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), name);
    }
    TempDir out_;
};

TEST_F(ConvertTest, TheRequestCarriesTheWindowsChoices) {
    const StoreSnapshot snapshot;
    const Pictures& p = TestPictures();
    AddAndSettle({p.scan(), p.photo()});
    {
        // Written in an inner scope, so the key is synced and gone before the window builds its
        // request from the store.
        OutputSettingsKey key;
        ASSERT_TRUE(key.WriteStoredValue(OutputSettingNames::Author, "Ann Author"));
        ASSERT_TRUE(key.WriteStoredValue(OutputSettingNames::AddSecurityCheck, kTrueText));
        ASSERT_TRUE(key.Sync());
    }
    form_->Form2()->CheckBoxFlipHorizontal->setChecked(true);
    // Turns automatic settings on; the same box is clicked again before the output modes are
    // tried.
    QTest::mouseClick(form_->CheckBoxAutoSettings, Qt::LeftButton);

    const ConversionRequest request = form_->BuildConversionRequest();
    ASSERT_EQ(request.rows.size(), 2u);
    EXPECT_EQ(request.rows[0].filePath, ToPath(p.scan()));
    // scan.tif was made with three frames, so its row reports three pages.
    EXPECT_EQ(request.rows[0].pages, 3);
    EXPECT_EQ(request.rows[1].filePath, ToPath(p.photo()));
    EXPECT_EQ(request.rows[1].pages, 1);
    // The pattern box is never touched here, so index 3 and its text are the window's initial
    // choice.
    EXPECT_EQ(request.namePatternIndex, 3);
    EXPECT_EQ(request.namePatternText, "%FirstFileName_LastFileName%");
    EXPECT_TRUE(request.autoSettings);
    EXPECT_TRUE(request.securityChecked);
    EXPECT_TRUE(request.settings.CheckBoxFlipHorizontal);
    EXPECT_EQ(request.stored.Get(OutputSettingNames::Author), "Ann Author");

    struct Case {
        QRadioButton* TForm1::*button;
        OutputMode mode;
    };
    // The second click turns automatic settings off again before each output mode is picked.
    QTest::mouseClick(form_->CheckBoxAutoSettings, Qt::LeftButton);
    for (const Case& c : {Case{&TForm1::RadioBCImagetoNewPdf, OutputMode::ImageToNewPdf},
                          Case{&TForm1::RadioBCPagetoPdf, OutputMode::PageToNewPdf},
                          Case{&TForm1::RadioBCtoSinglePdf, OutputMode::SinglePdf}}) {
        // The pointer to member selects the radio button on the live window, and the click goes to
        // it.
        QTest::mouseClick(form_.get()->*c.button, Qt::LeftButton);
        EXPECT_EQ(form_->BuildConversionRequest().mode, c.mode);
    }
}

// Protection and PDF/A kept from the last run are shown beside the output settings button: at start, and
// whenever the output dialog is left.
TEST_F(ConvertTest, StoredProtectionAndArchivalAreShownBesideOutputSettings) {
    const StoreSnapshot snapshot;
    struct Case {
        bool security, archival;
        QString marks;
    };
    for (const Case& c : {Case{true, false, "Protected"}, Case{false, true, "PDF/A"},
                          Case{true, true, "Protected\nPDF/A"}, Case{false, false, ""}}) {
        SCOPED_TRACE(c.marks.toStdString());
        {
            OutputSettingsKey key;
            // Booleans are stored as the store's own true and false texts.
            const auto flag = [](bool on) { return on ? kTrueText : kFalseText; };
            ASSERT_TRUE(key.WriteStoredValue(OutputSettingNames::AddSecurityCheck, flag(c.security)));
            ASSERT_TRUE(key.WriteStoredValue(OutputSettingNames::ArchivalPdfCheck, flag(c.archival)));
            ASSERT_TRUE(key.Sync());
        }
        // Rejecting the output dialog counts as leaving it, which makes the window read the marks
        // from the store again.
        form_->Form3()->done(QDialog::Rejected);
        EXPECT_EQ(form_->LabelOutputMarks->text(), c.marks);
        EXPECT_EQ(form_->LabelOutputMarks->isVisibleTo(form_.get()), !c.marks.isEmpty());
        // A window built now reads the marks and the security state from the store when it is
        // made.
        const TForm1 started;
        EXPECT_EQ(started.LabelOutputMarks->text(), c.marks);
        EXPECT_EQ(started.BuildConversionRequest().securityChecked, c.security);
    }
}

// The page and image settings left in their dialog come back at the next start, with their controls' states.
TEST_F(ConvertTest, PageAndImageSettingsAreRememberedForTheNextStart) {
    const StoreSnapshot snapshot;
    TForm2& settings = *form_->Form2();
    // Item 5 of kPageSizeItems is "A4".
    settings.ComboBox1->setCurrentIndex(5); // A4
    settings.ComboBox3->setCurrentIndex(1);
    settings.CheckBoxNegative->setChecked(true);
    settings.RadioButtonMonochrome->setChecked(true);
    settings.SpeedButtonTR->setChecked(true);
    // Accepting the dialog stores its settings for the next start.
    settings.done(QDialog::Accepted);

    TForm1 next;
    auto* form2 = new TForm2(&next);
    // Only the page dialog is attached; the other two are null here.
    next.AttachForms(form2, nullptr, nullptr);
    const PageImageSettings got = next.BuildConversionRequest().settings;
    EXPECT_EQ(got.ComboBox1, 5);
    EXPECT_EQ(got.ComboBox3, 1);
    EXPECT_TRUE(got.CheckBoxNegative);
    EXPECT_EQ(got.ColorButton, ColorReduction::Monochrome);
    EXPECT_EQ(got.SpeedButtonDown, Anchor::TR);
    // Besides the values, the test checks the enabled state of controls that depend on the
    // restored choices.
    EXPECT_TRUE(form2->ComboBox3->isEnabled());
    EXPECT_TRUE(form2->Panel1->isEnabled());
    EXPECT_TRUE(form2->Panel3->isEnabled());
    // A fresh store gives the defaults.
    fs::remove(snapshot.Store());
    TForm1 clean;
    auto* cleanSettings = new TForm2(&clean);
    clean.AttachForms(cleanSettings, nullptr, nullptr);
    EXPECT_EQ(cleanSettings->Settings().ComboBox1, PageImageSettings().ComboBox1);
    EXPECT_FALSE(cleanSettings->Settings().CheckBoxNegative);
}

TEST_F(ConvertTest, WritesThePdfWhileTheWindowKeepsAnswering) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.big(), p.scan(), p.photo()});
    // Yes to the completion prompt, so the finished PDF is handed to the recorder to open.
    dialogs_->answer = true;
    bool panelsDisabledMeanwhile = false;
    // Runs inside the folder prompt, by which time both panels must already be disabled.
    dialogs_->whileChoosingFolder = [&] {
        panelsDisabledMeanwhile = !form_->Panel1->isEnabled() && !form_->Panel5->isEnabled();
    };
    int ticks = 0, ticksWhileBarShown = 0, largestMaximum = 0;
    QTimer timer;
    // Every 2 ms: ticks counted while the bar is shown prove that the event loop runs during the
    // work, and the largest maximum shows how many steps were planned.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (!form_->ProgressBar1->isVisible()) return;
        ++ticksWhileBarShown;
        largestMaximum = std::max(largestMaximum, form_->ProgressBar1->maximum());
    });
    timer.start(2);

    ConvertAndWait();

    EXPECT_TRUE(panelsDisabledMeanwhile);
    EXPECT_TRUE(form_->Panel1->isEnabled());
    EXPECT_TRUE(form_->Panel5->isEnabled());
    EXPECT_FALSE(form_->IsConverting());
    EXPECT_GT(ticksWhileBarShown, 3) << "the event loop ran during the conversion";
    // big.jpg has 1 page, scan.tif 3 and photo.jpg 1, which is 5 pages; one more step for the save
    // gives 6.
    EXPECT_EQ(largestMaximum, 6) << "five pages and the save";
    EXPECT_FALSE(form_->ProgressBar1->isVisible());
    EXPECT_TRUE(dialogs_->promptsOnWindowThread);
    EXPECT_EQ(dialogs_->folderCaptions, QStringList({"Select path:"}));
    const ConversionOutcome& outcome = form_->LastOutcome();
    // The default pattern joins the first and last file names, big and photo, into big_photo.pdf.
    EXPECT_EQ(outcome.bytesWritten, fs::file_size(out_ / "big_photo.pdf"));
    EXPECT_EQ(dialogs_->questions,
              QStringList({QString::fromStdString("Conversion completed! " +
                                                  TotalsText(outcome.bytesRead, outcome.bytesWritten) +
                                                  ". Do you want to open output file?")}));
    EXPECT_TRUE(dialogs_->errors.isEmpty());

    const fs::path pdf = out_ / "big_photo.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    ASSERT_EQ(dialogs_->opened.size(), 1);
    EXPECT_EQ(dialogs_->opened[0], QUrl::fromLocalFile(QString::fromStdString(pdf.string())));
    // qpdf checks the file's structure; --show-npages prints the page count followed by a newline.
    const CommandResult check = test::Run("qpdf --check " + Quote(pdf));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const CommandResult pages = test::Run("qpdf --show-npages " + Quote(pdf));
    EXPECT_EQ(pages.output, "5\n");
}

TEST_F(ConvertTest, RowsStillBeingReadAreCountedBeforeConverting) {
    const Pictures& p = TestPictures();
    // One PDF per picture, so the output is scan.pdf and small.pdf.
    QTest::mouseClick(form_->RadioBCImagetoNewPdf, Qt::LeftButton);
    form_->AddFiles({p.scan(), p.small()});
    // Both rows are still being read when Convert is pressed; the conversion has to count their
    // pages itself.
    ASSERT_EQ(form_->PendingRowCount(), 2);
    ConvertAndWait();
    EXPECT_EQ(form_->LastOutcome().status, ConversionOutcome::Status::Completed) << form_->LastOutcome().error;
    EXPECT_EQ(test::Run("qpdf --show-npages " + Quote(out_ / "scan.pdf")).output, "3\n");
    EXPECT_EQ(test::Run("qpdf --show-npages " + Quote(out_ / "small.pdf")).output, "1\n");
    const ConversionOutcome& outcome = form_->LastOutcome();
    EXPECT_EQ(outcome.bytesWritten, fs::file_size(out_ / "scan.pdf") + fs::file_size(out_ / "small.pdf"));
    EXPECT_EQ(dialogs_->questions,
              QStringList({QString::fromStdString("Conversion completed! " +
                                                  TotalsText(outcome.bytesRead, outcome.bytesWritten) +
                                                  ". Do you want to open output location?")}));
    // The answer stays at its default of false, so the folder is not opened.
    EXPECT_TRUE(dialogs_->opened.isEmpty()) << "the answer was No";
}

// A file that became unreadable after it was listed fails the conversion once it is reached.
TEST_F(ConvertTest, AnErrorIsShownOnceWithTheFilesName) {
    const Pictures& p = TestPictures();
    TempDir in;
    const fs::path later = in / "broken.jpg";
    // A copy of a good photo is listed and read without trouble, then overwritten with text, so it
    // can fail only once the conversion reaches it.
    fs::copy_file(p.photo().toStdString(), later);
    AddAndSettle({p.photo(), QString::fromStdString(later.string())});
    WriteFile(later, "this is no picture any more\n");
    ConvertAndWait();
    ASSERT_EQ(dialogs_->errors.size(), 1);
    EXPECT_TRUE(dialogs_->errors[0].contains("broken.jpg")) << dialogs_->errors[0].toStdString();
    // A failed conversion asks no completion question.
    EXPECT_TRUE(dialogs_->questions.isEmpty());
    EXPECT_TRUE(form_->Panel1->isEnabled());
    EXPECT_TRUE(form_->Panel5->isEnabled());
    EXPECT_FALSE(form_->ProgressBar1->isVisible());
    EXPECT_EQ(form_->LastOutcome().status, ConversionOutcome::Status::Failed);
}

// Pictures that would give PDF files of one name: an "Alert!" on the window's thread lists them, before the
// folder is asked for, and nothing starts.
TEST_F(ConvertTest, PicturesGivingOneNameAreAlertedAndNothingStarts) {
    const Pictures& p = TestPictures();
    TempDir other;
    // The same base name as photo.jpg but in another folder and of another type; in per-picture
    // mode both would give photo.pdf.
    const fs::path png = other / "photo.png";
    fs::copy_file(p.small().toStdString(), png);
    QTest::mouseClick(form_->RadioBCImagetoNewPdf, Qt::LeftButton);
    AddAndSettle({p.photo(), p.scan(), QString::fromStdString(png.string()), p.photo()});
    ConvertAndWait();
    ASSERT_EQ(dialogs_->alerts.size(), 1);
    const QString alert = dialogs_->alerts[0];
    // The inputs are listed in list order, the duplicate included, joined by ", ".
    const QString inputs = p.photo() + ", " + QString::fromStdString(png.string()) + ", " + p.photo();
    EXPECT_TRUE(alert.contains("\nphoto.pdf: " + inputs + "\n"))
        << alert.toStdString();
    // scan.tif gives a name of its own, so it is not in the alert.
    EXPECT_FALSE(alert.contains("scan")) << alert.toStdString();
    EXPECT_TRUE(dialogs_->folderCaptions.isEmpty());
    EXPECT_TRUE(dialogs_->errors.isEmpty());
    EXPECT_TRUE(dialogs_->questions.isEmpty());
    EXPECT_TRUE(dialogs_->promptsOnWindowThread);
    EXPECT_EQ(form_->LastOutcome().status, ConversionOutcome::Status::Failed);
    // Nothing is written when the names clash.
    EXPECT_TRUE(fs::is_empty(out_.path()));
    EXPECT_TRUE(form_->Panel5->isEnabled());
}

// A re-run into the same folder asks once, listing the PDF, before any work: Cancel keeps it and says nothing
// more, Replace writes it again.
TEST_F(ConvertTest, PdfsThatWouldBeReplacedAreAskedForOnce) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo()});
    ConvertAndWait();
    EXPECT_TRUE(dialogs_->replaceQuestions.isEmpty());
    // With one picture the first and last names are both "photo".
    const fs::path pdf = out_ / "photo_photo.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    // A marker text, so a later rewrite of the file can be seen.
    WriteFile(pdf, "older output");
    dialogs_->questions.clear();
    // The replace question is answered Cancel.
    dialogs_->replace = false;
    ConvertAndWait();
    ASSERT_EQ(dialogs_->replaceQuestions.size(), 1);
    const QString question = dialogs_->replaceQuestions[0];
    EXPECT_TRUE(question.contains("would be replaced")) << question.toStdString();
    EXPECT_TRUE(question.endsWith("\nphoto_photo.pdf")) << question.toStdString();
    EXPECT_EQ(form_->LastOutcome().status, ConversionOutcome::Status::Cancelled);
    EXPECT_TRUE(dialogs_->questions.isEmpty()) << "no completion prompt";
    EXPECT_TRUE(dialogs_->promptsOnWindowThread);
    // Cancel left the old file untouched.
    EXPECT_EQ(ReadFile(pdf), "older output");

    dialogs_->replace = true;
    ConvertAndWait();
    EXPECT_EQ(dialogs_->replaceQuestions.size(), 2);
    EXPECT_EQ(form_->LastOutcome().status, ConversionOutcome::Status::Completed);
    // Replace wrote a new PDF over the marker.
    EXPECT_NE(ReadFile(pdf), "older output");
}

// Scanned pages that no conversion has taken go only when the user agrees: on Clear and on closing.
TEST_F(ConvertTest, ScannedPagesNotConvertedGoOnlyWhenTheUserAgrees) {
    const Pictures& p = TestPictures();
    TempDir scans;
    // Each call copies small.png to "Scan n.png" and adds it as a scanned page titled "Scan n".
    const auto scanned = [&](int n) {
        const fs::path file = scans / ("Scan " + std::to_string(n) + ".png");
        fs::copy_file(p.small().toStdString(), file);
        form_->AddScannedPage(QString::fromStdString(file.string()), QStringLiteral("Scan %1").arg(n));
        return file;
    };
    const fs::path one = scanned(1), two = scanned(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->PendingRowCount() == 0; }, 60000));
    // No to every discard question.
    dialogs_->answer = false;
    QTest::mouseClick(form_->SpeedButtonClear, Qt::LeftButton);
    // Closing is refused when the user declines to discard.
    EXPECT_FALSE(form_->close());
    EXPECT_EQ(dialogs_->questions, QStringList({"2 scanned pages have not been converted: discard them?",
                                                "2 scanned pages have not been converted: discard them?"}));
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->ListView1->rowCount(), 2);
    EXPECT_TRUE(fs::exists(one) && fs::exists(two));

    // Converted, they go without a question; a page scanned after that is asked for.
    ConvertAndWait();
    // After a completed conversion, the two converted pages no longer count as unconverted.
    ASSERT_EQ(form_->LastOutcome().status, ConversionOutcome::Status::Completed);
    const fs::path three = scanned(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->PendingRowCount() == 0; }, 60000));
    dialogs_->questions.clear();
    QTest::mouseClick(form_->SpeedButtonClear, Qt::LeftButton);
    // Only the page scanned after the conversion counts, so the question uses the singular.
    EXPECT_EQ(dialogs_->questions, QStringList{"1 scanned page has not been converted: discard it?"});
    EXPECT_EQ(form_->ListView1->rowCount(), 3);
    dialogs_->answer = true;
    QTest::mouseClick(form_->SpeedButtonClear, Qt::LeftButton);
    EXPECT_EQ(form_->ListView1->rowCount(), 0);
    // Clearing deletes the scanned files from disk, the converted ones included.
    EXPECT_FALSE(fs::exists(one) || fs::exists(two) || fs::exists(three));

    // Closing asks the same; Yes closes.
    dialogs_->questions.clear();
    scanned(4);
    dialogs_->answer = false;
    EXPECT_FALSE(form_->close());
    dialogs_->answer = true;
    EXPECT_TRUE(form_->close());
    // One question from the refused close and one from the accepted close.
    EXPECT_EQ(dialogs_->questions.size(), 2);
}

TEST_F(ConvertTest, ATypedNameThatIsAPathIsAlertedBeforeTheFolder) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo()});
    // Names with '/' and the name ".." are each alerted at once, and no conversion starts.
    for (const char* name : {"../x", "sub/x", ".."}) {
        ComboBox1Typed(name);
        QTest::mouseClick(form_->SpeedButtonConvert, Qt::LeftButton);
        EXPECT_FALSE(form_->IsConverting()) << name;
    }
    ASSERT_EQ(dialogs_->alerts.size(), 3);
    EXPECT_TRUE(dialogs_->alerts[0].contains("cannot hold '/'")) << dialogs_->alerts[0].toStdString();
    // The middle alert, for "sub/x", is only counted, not read.
    EXPECT_TRUE(dialogs_->alerts[2].contains("'..' cannot name the PDF")) << dialogs_->alerts[2].toStdString();
    EXPECT_TRUE(dialogs_->folderCaptions.isEmpty());
    EXPECT_TRUE(form_->Panel1->isEnabled());
    EXPECT_TRUE(fs::is_empty(out_.path()));

    // A name of its own with ".pdf" gets it once.
    ComboBox1Typed("mine.pdf");
    ConvertAndWait();
    // A typed name that already ends in ".pdf" does not get a second one.
    EXPECT_TRUE(fs::exists(out_ / "mine.pdf"));
    // The accepted name raises no further alert.
    EXPECT_EQ(dialogs_->alerts.size(), 3);
}

TEST_F(ConvertTest, ACancelledFolderProducesNothing) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo()});
    // The folder prompt returns nothing, as when the user cancels it.
    dialogs_->folder.reset();
    ConvertAndWait();
    EXPECT_TRUE(fs::is_empty(out_.path()));
    EXPECT_TRUE(dialogs_->questions.isEmpty());
    EXPECT_TRUE(dialogs_->errors.isEmpty());
    EXPECT_TRUE(form_->Panel1->isEnabled());
    EXPECT_TRUE(form_->Panel5->isEnabled());
}

// Leaving the output settings dialog any way but Save leaves the stored security in force: the request
// follows the store, whatever the dialog's box showed when it was left.
TEST_F(ConvertTest, LeavingTheOutputDialogWithoutSavingKeepsTheStoredSecurity) {
    const StoreSnapshot snapshot;
    struct Way {
        const char* name;
        std::function<void(TForm3&)> leave;
    };
    // Three ways of leaving the dialog, each tried with security stored off and then on.
    const Way ways[] = {
        {"Escape", [](TForm3& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
        {"close box", [](TForm3& f) { f.close(); }},
        {"Cancel", [](TForm3& f) { QTest::mouseClick(f.SpeedButton2, Qt::LeftButton); }},
    };
    // Adds one row, which is what enables the output settings button.
    AddAndSettle({TestPictures().small()}); // the button opening the dialog is enabled by a row
    TForm3& dialog = *form_->Form3();
    for (const bool storedOn : {false, true}) {
        {
            OutputSettingsKey key;
            ASSERT_TRUE(key.WriteStoredValue(OutputSettingNames::AddSecurityCheck, storedOn ? kTrueText : kFalseText));
            ASSERT_TRUE(key.WriteStoredValue(OutputSettingNames::OpenPasswordCheck, kTrueText));
            ASSERT_TRUE(key.WriteStoredPassword(OutputSettingNames::OpenPassword, "open me"));
            ASSERT_TRUE(key.WriteStoredValue(OutputSettingNames::AllowCopy, kTrueText));
            ASSERT_TRUE(key.Sync());
        }
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (storedOn ? ", stored on" : ", stored off"));
            dialogs_->modals.clear();
            // The recorder's ShowModal only records, so the test shows and activates the dialog
            // itself.
            QTest::mouseClick(form_->SpeedButtonAdvSettings, Qt::LeftButton); // reloads, then shows it
            ASSERT_EQ(dialogs_->modals, QList<QDialog*>{&dialog});
            dialog.show();
            dialog.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            // The box is compared only after the dialog's Timer1 has stopped, waiting up to 2 s.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Timer1->isActive(); }, 2000));
            ASSERT_EQ(dialog.CheckBoxSecurity->isChecked(), storedOn);
            dialog.PageControl1->setCurrentWidget(dialog.TabSheet3);
            // Clicked near its left edge, on the box itself, so it toggles as a user's click
            // would.
            QTest::mouseClick(dialog.CheckBoxSecurity, Qt::LeftButton, Qt::NoModifier,
                              QPoint(4, dialog.CheckBoxSecurity->height() / 2));
            ASSERT_EQ(dialog.CheckBoxSecurity->isChecked(), !storedOn);
            way.leave(dialog);
            EXPECT_FALSE(dialog.isVisible());

            const ConversionRequest request = form_->BuildConversionRequest();
            // The request follows the store, not the box as it was left unsaved.
            EXPECT_EQ(request.securityChecked, storedOn);
            // The stored password reaches the request only while security is stored on.
            EXPECT_EQ(request.security.openPassword, storedOn ? "open me" : "");
            EXPECT_EQ(request.security.flags[1], storedOn ? 1 : 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Timer1->isActive(); }, 2000));
            // Once Timer1 stops again, the box shows the stored state once more.
            EXPECT_EQ(dialog.CheckBoxSecurity->isChecked(), storedOn) << "the box shows the store again";
        }
    }
}

// With security stored on, passwords that cannot be opened are an error box before the folder is asked for.
TEST_F(ConvertTest, UnreadableStoredPasswordsAreAnErrorBeforeAnyWork) {
    const StoreSnapshot snapshot;
    AddAndSettle({TestPictures().small()});
    for (const PasswordDamage& damage : PasswordDamages()) {
        SCOPED_TRACE(damage.name);
        // A fresh folder for each damage, so every case starts from the same sealed store.
        fs::remove_all(snapshot.Folder());
        fs::create_directories(snapshot.Folder());
        StoreSealedPasswords(snapshot.Store(), snapshot.KeyFile());
        damage.apply(snapshot.Store(), snapshot.KeyFile());
        dialogs_->errors.clear();
        ConvertAndWait();
        // Exactly one error box, with the message for unreadable stored passwords.
        EXPECT_EQ(dialogs_->errors, QStringList{QString::fromUtf8(kStoredPasswordsUnreadable.data())});
        EXPECT_TRUE(dialogs_->folderCaptions.isEmpty());
        EXPECT_TRUE(fs::is_empty(out_.path()));
    }
}

// Rows the list marks unreadable, and settings that cannot work, are said before the folder is asked for.
TEST_F(ConvertTest, UnreadableRowsAndUnusableSettingsAreSaidBeforeTheFolder) {
    const Pictures& p = TestPictures();
    AddAndSettle({p.photo(), p.broken()});
    // The text file named .jpg is marked "unreadable" in the size column once read.
    ASSERT_EQ(form_->ListView1->item(1, TForm1::ColumnSize)->text(), "unreadable");
    QTest::mouseClick(form_->SpeedButtonConvert, Qt::LeftButton);
    EXPECT_FALSE(form_->IsConverting());
    ASSERT_EQ(dialogs_->errors.size(), 1);
    EXPECT_TRUE(dialogs_->errors[0].contains("broken.jpg")) << dialogs_->errors[0].toStdString();
    EXPECT_TRUE(dialogs_->folderCaptions.isEmpty());

    Select(1);
    // Delete on the selected row removes the broken file, leaving the photo.
    QTest::keyClick(form_->ListView1, Qt::Key_Delete);
    ASSERT_EQ(form_->ListView1->rowCount(), 1);
    TForm2& settings = *form_->Form2();
    // A custom page size whose width is not a number makes the settings unusable.
    settings.ComboBox1->setCurrentIndex(kPageSizeCustom);
    settings.EditPageWidth->setText("wide");
    ConvertAndWait();
    ASSERT_EQ(dialogs_->errors.size(), 2);
    // The second error quotes the typed text.
    EXPECT_TRUE(dialogs_->errors[1].contains("wide")) << dialogs_->errors[1].toStdString();
    EXPECT_TRUE(dialogs_->folderCaptions.isEmpty());
    EXPECT_TRUE(fs::is_empty(out_.path()));
}

// Many copies of a picture under their own names, in a folder of the test.
QStringList ManyPictures(const TempDir& folder, int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Named p0.jpg, p1.jpg and so on, so per-picture output is p0.pdf, p1.pdf and so on.
        const fs::path path = folder / ("p" + std::to_string(i) + ".jpg");
        fs::copy_file(TestPictures().photo().toStdString(), path);
        paths << QString::fromStdString(path.string());
    }
    return paths;
}

// The private temporary folders go to a folder of the test while the object lives.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // The old TMPDIR is remembered; if there was none, the destructor unsets it again.
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        // std::filesystem::temp_directory_path reads TMPDIR on POSIX, so temporary files made
        // meanwhile land in this test folder.
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~TemporaryFolder() {
        if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    const fs::path& Path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> saved_;
};

// Stop, in Convert's place, or Escape: the conversion ends at its next page, the document being built is not
// written, files finished before stay, no private file is left, the window is as before and says what was
// finished.
TEST_F(ConvertTest, StopEndsTheConversionAndKeepsWhatWasFinished) {
    TempDir in;
    const QStringList pictures = ManyPictures(in, 40);
    AddAndSettle(pictures);
    struct Case {
        const char* name;
        bool perImage;
        bool byEscape;
    };
    for (const Case& c : {Case{"Stop, one PDF", false, false}, Case{"Escape, one PDF", false, true},
                          Case{"Stop, a PDF per picture", true, false}}) {
        SCOPED_TRACE(c.name);
        // A fresh temporary folder for each case, so "no private file is left" is judged per case.
        const TemporaryFolder tmp;
        fs::remove_all(out_.path());
        fs::create_directories(out_.path());
        dialogs_->informations.clear();
        QTest::mouseClick(c.perImage ? form_->RadioBCImagetoNewPdf : form_->RadioBCtoSinglePdf, Qt::LeftButton);
        // Convert's centre in window coordinates; whatever stands there during the conversion is
        // checked to be the Stop button.
        const QPoint convertPlace =
            form_->Panel5->mapTo(form_.get(), form_->SpeedButtonConvert->geometry().center());
        QSignalSpy finished(form_.get(), &TForm1::conversionFinished);
        bool stopShown = false, pressed = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Waits until at least three steps are done, and presses only once.
            if (pressed || !form_->IsConverting() || form_->ProgressBar1->value() < 3) return;
            pressed = true;
            auto* stop = qobject_cast<QToolButton*>(form_->childAt(convertPlace));
            // The button must be enabled even though Panel5 is disabled; afterwards it is expected
            // back inside Panel5.
            stopShown = stop == form_->SpeedButtonConvert && stop->isEnabled() && stop->text() == "Stop" &&
                        stop->isVisible() && !form_->Panel5->isEnabled();
            // Escape goes to the window; otherwise the button found at Convert's place is clicked.
            if (c.byEscape) QTest::keyClick(form_.get(), Qt::Key_Escape);
            else if (stop) QTest::mouseClick(stop, Qt::LeftButton);
        });
        timer.start(5);
        QTest::mouseClick(form_->SpeedButtonConvert, Qt::LeftButton);
        ASSERT_TRUE(finished.wait(180000));
        timer.stop();

        EXPECT_TRUE(pressed);
        EXPECT_TRUE(stopShown) << "Stop stands in Convert's place";
        EXPECT_TRUE(form_->isVisible());
        EXPECT_FALSE(form_->IsConverting());
        EXPECT_TRUE(form_->LastOutcome().stopped);
        EXPECT_EQ(form_->LastOutcome().status, ConversionOutcome::Status::Cancelled);
        EXPECT_TRUE(form_->Panel1->isEnabled());
        EXPECT_TRUE(form_->Panel5->isEnabled());
        EXPECT_FALSE(form_->ProgressBar1->isVisible());
        EXPECT_EQ(form_->SpeedButtonConvert->parentWidget(), form_->Panel5);
        EXPECT_TRUE(form_->SpeedButtonConvert->isEnabled());
        EXPECT_TRUE(form_->SpeedButtonConvert->isVisible());
        EXPECT_EQ(form_->SpeedButtonConvert->text(), "&Convert");
        EXPECT_TRUE(dialogs_->questions.isEmpty()) << "no completion prompt";
        EXPECT_TRUE(dialogs_->errors.isEmpty());
        // The conversion's private files are gone from the redirected temporary folder.
        EXPECT_TRUE(fs::is_empty(tmp.Path())) << "no private file is left";

        std::vector<std::string> present;
        for (const auto& entry : fs::directory_iterator(out_.path())) present.push_back(entry.path().filename().string());
        std::vector<std::string> written;
        for (const fs::path& path : form_->LastOutcome().written) written.push_back(path.filename().string());
        std::sort(present.begin(), present.end());
        std::vector<std::string> sortedWritten = written;
        std::sort(sortedWritten.begin(), sortedWritten.end());
        // The folder holds exactly the files the outcome lists as written, compared sorted.
        EXPECT_EQ(present, sortedWritten) << "only finished files, no temporary";
        ASSERT_EQ(dialogs_->informations.size(), 1);
        const QString said = dialogs_->informations[0].second;
        EXPECT_TRUE(said.startsWith("The conversion was stopped.")) << said.toStdString();
        if (!c.perImage) {
            // In single-PDF mode the unfinished document is never written.
            EXPECT_TRUE(written.empty());
            EXPECT_TRUE(said.contains("No PDF file was finished.")) << said.toStdString();
            continue;
        }
        ASSERT_FALSE(written.empty());
        // Stopped early: fewer than all forty pictures became PDFs.
        EXPECT_LT(written.size(), 40u);
        for (std::size_t i = 0; i < written.size(); ++i) {
            // Files are finished in list order: p0.pdf, p1.pdf and onward.
            EXPECT_EQ(written[i], "p" + std::to_string(i) + ".pdf");
            const CommandResult check = test::Run("qpdf --check " + Quote(out_ / written[i]));
            EXPECT_EQ(check.exitCode, 0) << check.output;
            // Only the first ten finished names are checked in the message.
            if (i < 10) EXPECT_TRUE(said.contains(QString::fromStdString(written[i]))) << said.toStdString();
        }
    }
}

// Closing the window while converting asks first; on Yes the conversion stops and the window closes.
TEST_F(ConvertTest, ClosingWhileConvertingAsksThenStopsAndCloses) {
    TempDir in;
    AddAndSettle(ManyPictures(in, 30));
    const TemporaryFolder tmp;
    QSignalSpy finished(form_.get(), &TForm1::conversionFinished);
    QTest::mouseClick(form_->SpeedButtonConvert, Qt::LeftButton);
    // Waits for two steps so the conversion is well under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ProgressBar1->value() >= 2; }, 120000));
    dialogs_->answer = false;
    EXPECT_FALSE(form_->close());
    ASSERT_EQ(dialogs_->questions.size(), 1);
    EXPECT_EQ(dialogs_->questions[0], "A conversion is running. Stop it and close the window?");
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(form_->IsStopping());
    dialogs_->answer = true;
    // close returns false even on Yes: the window hides only once the conversion has stopped.
    EXPECT_FALSE(form_->close()); // closes once the conversion has stopped
    EXPECT_TRUE(form_->IsStopping() || !form_->IsConverting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->isVisible(); }, 120000));
    EXPECT_FALSE(form_->IsConverting());
    EXPECT_TRUE(form_->LastOutcome().stopped);
    // The second question is the accepted close; no completion prompt follows.
    EXPECT_EQ(dialogs_->questions.size(), 2) << "no completion prompt";
    EXPECT_TRUE(dialogs_->informations.isEmpty());
    // The single PDF was unfinished, so nothing was written.
    EXPECT_TRUE(fs::is_empty(out_.path()));
    EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

// The conversion ends while "Stop it and close?" is shown: its "open the file?" waits behind the question.
// Yes closes without it; No shows it afterwards, one box at a time.
TEST_F(ConvertTest, TheEndOfAConversionWaitsForTheCloseQuestion) {
    AddAndSettle({TestPictures().small()});
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "Yes" : "No");
        // The previous iteration's PDF is removed so no replace question arises.
        fs::remove_all(out_.path() / "small_small.pdf");
        dialogs_->questions.clear();
        dialogs_->opened.clear();
        dialogs_->folderCaptions.clear();
        // The same answer serves the close question and, on No, the completion question.
        dialogs_->answer = close;
        int behind = 0;
        int shownDuringQuestion = -1;
        dialogs_->whileAsking = [&](const QString& question) {
            // Acts only on the close question; other questions pass straight through.
            if (!question.startsWith("A conversion is running")) return;
            // The conversion ends meanwhile, and its question is held back.
            EXPECT_TRUE(QTest::qWaitFor([&] { return form_->Prompts().Waiting() > 0; }, 60000));
            behind = form_->Prompts().Waiting();
            shownDuringQuestion = static_cast<int>(dialogs_->questions.size());
        };
        // Yes in the previous iteration hid the window.
        form_->show();
        QSignalSpy finished(form_.get(), &TForm1::conversionFinished);
        QTest::mouseClick(form_->SpeedButtonConvert, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_->folderCaptions.size() > 0; }, 60000));
        // Asks "Stop it and close?" while the conversion is still running.
        form_->close();
        // The conversion can finish inside close, before wait starts, and wait only sees new
        // emissions, so one recorded emission also passes.
        ASSERT_TRUE(finished.wait(60000) || finished.size() == 1);
        dialogs_->whileAsking = nullptr;
        EXPECT_EQ(behind, 1);
        EXPECT_EQ(shownDuringQuestion, 1) << "nothing asked on top of the close question";
        EXPECT_EQ(form_->LastOutcome().status, ConversionOutcome::Status::Completed);
        if (close) {
            EXPECT_EQ(dialogs_->questions.size(), 1);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->isVisible(); }, 10000));
        } else {
            ASSERT_EQ(dialogs_->questions.size(), 2);
            EXPECT_TRUE(dialogs_->questions[1].startsWith("Conversion completed")) << dialogs_->questions[1].toStdString();
            EXPECT_TRUE(form_->isVisible());
        }
        // Nothing is opened: Yes closes without the completion question, and No answers it.
        EXPECT_TRUE(dialogs_->opened.isEmpty());
        EXPECT_EQ(test::Run("qpdf --check " + Quote(out_ / "small_small.pdf")).exitCode, 0);
    }
}

// A folder that takes no files is said as soon as it is chosen, before any page, and another is asked for.
TEST_F(ConvertTest, AnUnwritableFolderIsSaidAtOnceAndAnotherAskedFor) {
    TempDir locked;
    // Read and enter only, so new files are refused to anyone but root.
    fs::permissions(locked.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Permissions do not stop root; sysfs refuses new files even to root.
    const fs::path unwritable = geteuid() == 0 ? fs::path("/sys") : locked.path();
    // Skipped where even this folder still takes files.
    if (FolderWriteProblem(unwritable).empty()) GTEST_SKIP() << unwritable << " takes files here";
    AddAndSettle({TestPictures().longScan()});
    dialogs_->folder = QString::fromStdString(unwritable.string());
    bool workStarted = true;
    dialogs_->whileChoosingFolder = [&] {
        // The first call returns the unwritable folder; at the second, the test records whether
        // work had started and switches to the output folder.
        if (dialogs_->folderCaptions.size() < 2) return;
        workStarted = form_->ProgressBar1->isVisible() || form_->ProgressBar1->value() > 0;
        dialogs_->folder = QString::fromStdString(out_.path().string());
    };
    // No to opening the PDF at the end.
    dialogs_->answer = false;
    ConvertAndWait();
    EXPECT_EQ(dialogs_->folderCaptions.size(), 2);
    ASSERT_EQ(dialogs_->alerts.size(), 1);
    EXPECT_TRUE(dialogs_->alerts[0].startsWith(
        QString::fromStdString("No PDF file can be written in the folder " + unwritable.string() + ": ")))
        << dialogs_->alerts[0].toStdString();
    EXPECT_TRUE(dialogs_->alerts[0].endsWith("\nChoose another folder.")) << dialogs_->alerts[0].toStdString();
    EXPECT_FALSE(workStarted);
    // After the alert and a second folder, the conversion still completes.
    EXPECT_EQ(form_->LastOutcome().status, ConversionOutcome::Status::Completed);
    EXPECT_EQ(test::Run("qpdf --check " + Quote(out_ / "long_long.pdf")).exitCode, 0);
    // Write permission is restored so TempDir can remove the folder.
    fs::permissions(locked.path(), fs::perms::owner_all);
}

// "%Custom%" with no name typed asks for the name and writes nothing; the name typed then names the PDF.
TEST_F(ConvertTest, CustomWithoutANameAsksForOne) {
    AddAndSettle({TestPictures().small()});
    form_->show();
    // "%Custom%" chosen with no name typed over it.
    form_->ComboBox1->setCurrentIndex(0);
    emit form_->ComboBox1->activated(0);
    QTest::mouseClick(form_->SpeedButtonConvert, Qt::LeftButton);
    EXPECT_FALSE(form_->IsConverting());
    ASSERT_EQ(dialogs_->alerts.size(), 1);
    EXPECT_EQ(dialogs_->alerts[0], "Type the name of the PDF file in the box in place of \"%Custom%\".");
    EXPECT_TRUE(dialogs_->folderCaptions.isEmpty());
    EXPECT_TRUE(fs::is_empty(out_.path()));
    ComboBox1Typed("mine");
    dialogs_->answer = false;
    ConvertAndWait();
    EXPECT_EQ(dialogs_->alerts.size(), 1);
    EXPECT_EQ(test::Run("qpdf --check " + Quote(out_ / "mine.pdf")).exitCode, 0);
}

// Help, and Yes on the completion prompt, without a desktop launcher: a warning gives the path to open.
TEST_F(ConvertTest, WithoutADesktopLauncherTheWindowGivesThePath) {
    class NoLauncher : public RecordingDialogs {
    public:
        // Records the URL, then runs the real WindowDialogs::OpenUrl, so its handling of a failed
        // Launch is what gets tested.
        void OpenUrl(const QUrl& url) override {
            opened << url;
            WindowDialogs::OpenUrl(url);
        }

    protected:
        // Every launch fails, as with no desktop launcher.
        bool Launch(const QUrl&) override { return false; }
    };
    auto dialogs = std::make_unique<NoLauncher>();
    NoLauncher& said = *dialogs;
    // Keeps the fixture's output folder and answers Yes to the completion prompt.
    said.folder = dialogs_->folder;
    said.answer = true;
    form_->SetDialogs(std::move(dialogs));
    // The fixture pointer follows the recorder the window now holds.
    dialogs_ = &said;

    // A click on the help label tries to open the help file.
    QTest::mouseClick(form_->Label10, Qt::LeftButton);
    ASSERT_EQ(said.warnings.size(), 1);
    EXPECT_TRUE(said.warnings[0].contains("no desktop launcher")) << said.warnings[0].toStdString();
    EXPECT_TRUE(said.warnings[0].contains(TForm1::HelpFilePath())) << said.warnings[0].toStdString();

    AddAndSettle({TestPictures().photo()});
    ConvertAndWait();
    const QString pdf = QString::fromStdString((out_ / "photo_photo.pdf").string());
    ASSERT_TRUE(fs::exists(pdf.toStdString()));
    // The second warning comes from Yes on the completion prompt and names the PDF's path.
    ASSERT_EQ(said.warnings.size(), 2);
    EXPECT_TRUE(said.warnings[1].contains(pdf)) << said.warnings[1].toStdString();
    EXPECT_TRUE(said.promptsOnWindowThread);
}

} // namespace
} // namespace pictavo::test
