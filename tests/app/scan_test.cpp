// The Scan button and dialog against SANE's virtual `test` scanner: devices listed off the window's thread,
// pages arriving as rows "Scan N" with their preview, Stop, errors naming the device, and the conversion
// of scanned rows.
#include "app_test_support.h"

#include "app/scan_dialog.h"
#include "app/thumbnail_view.h"
#include "support/sane_test_environment.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <regex>

namespace pictavo::test {
namespace {

namespace fs = std::filesystem;

class ScanWindowTest : public WindowTest {
protected:
    // Opens the dialog as the button does and waits for its devices and the first one's sources.
    ScanDialog& OpenDialog() {
        QTest::mouseClick(form_->SpeedButtonScan, Qt::LeftButton);
        ScanDialog* dialog = form_->ScanForm();
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialogs_->modals.contains(dialog));
        QSignalSpy listed(dialog, &ScanDialog::devicesListed);
        dialog->RefreshDevices();
        EXPECT_TRUE(listed.wait(60000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->ComboBoxSource->count() > 0; }, 60000));
        return *dialog;
    }
    void ScanAndWait(ScanDialog& dialog) {
        QSignalSpy finished(&dialog, &ScanDialog::scanFinished);
        QTest::mouseClick(dialog.ButtonScan, Qt::LeftButton);
        ASSERT_TRUE(finished.wait(120000));
    }
    TempDir out_;
};

TEST_F(ScanWindowTest, ScannedPagesBecomeRowsAndConvertAtTheirSize) {
    EXPECT_EQ(form_->SpeedButtonScan->parentWidget(), form_->Panel1);
    EXPECT_EQ(form_->SpeedButtonScan->text(), "Sca&n");
    EXPECT_TRUE(form_->SpeedButtonScan->isEnabled());
    ScanDialog& dialog = OpenDialog();
    EXPECT_EQ(dialog.ComboBoxScanner->currentData().toString(), "test:0");
    EXPECT_EQ(dialog.ComboBoxSource->itemText(0), "Flatbed");
    EXPECT_EQ(dialog.SpinBoxResolution->value(), 300);
    EXPECT_EQ(dialog.ComboBoxMode->currentText(), "Grey");

    dialog.SpinBoxResolution->setValue(75);
    dialog.SpinBoxPages->setValue(2);
    ScanAndWait(dialog);
    EXPECT_TRUE(dialogs_->errors.isEmpty()) << dialogs_->errors.join("\n").toStdString();
    ASSERT_EQ(form_->ListView1->rowCount(), 2);
    EXPECT_EQ(Column(TForm1::ColumnFileName), QStringList({"Scan 1", "Scan 2"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->PendingRowCount() == 0; }, 60000));
    EXPECT_EQ(Column(TForm1::ColumnPages), QStringList({"1", "1"}));
    // The last page is selected and previewed.
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->ImagingMView2->ImageCount() == 1; }, 60000));
    const QString first = form_->ListView1->item(0, TForm1::ColumnFilePath)->text();
    EXPECT_TRUE(QFile::exists(first));

    // A second scan goes on counting.
    dialog.SpinBoxPages->setValue(1);
    ScanAndWait(dialog);
    ASSERT_EQ(form_->ListView1->rowCount(), 3);
    EXPECT_EQ(form_->ListView1->item(2, TForm1::ColumnFileName)->text(), "Scan 3");

    dialogs_->folder = QString::fromStdString(out_.path().string());
    QSignalSpy converted(form_.get(), &TForm1::conversionFinished);
    QTest::mouseClick(form_->SpeedButtonConvert, Qt::LeftButton);
    ASSERT_TRUE(converted.wait(120000));
    const fs::path pdf = out_ / "Scan 1_Scan 3.pdf";
    ASSERT_TRUE(fs::exists(pdf)) << dialogs_->errors.join("\n").toStdString();
    const std::string info = test::Run("pdfinfo " + Quote(pdf)).output;
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("226.772 x 283.465 pts"), std::string::npos) << info;

    // A removed row takes its page's file with it.
    Select(0);
    QTest::mouseClick(form_->SpeedButtonRemove, Qt::LeftButton);
    EXPECT_EQ(form_->ListView1->rowCount(), 2);
    EXPECT_FALSE(QFile::exists(first));
}

// Stop while the feeder's second sheet is under way: the first page stays, the scan says it was stopped.
TEST_F(ScanWindowTest, StopEndsTheScanAndKeepsThePagesDone) {
    ScanDialog& dialog = OpenDialog();
    dialog.ComboBoxSource->setCurrentText("Automatic Document Feeder");
    dialog.SpinBoxResolution->setValue(600);
    dialog.ComboBoxMode->setCurrentIndex(0);
    QObject::connect(&dialog, &ScanDialog::pageScanned, dialog.ButtonStop, &QPushButton::click);
    ScanAndWait(dialog);
    EXPECT_TRUE(dialogs_->errors.isEmpty());
    EXPECT_GE(form_->ListView1->rowCount(), 1);
    EXPECT_LT(form_->ListView1->rowCount(), 10);
    EXPECT_TRUE(dialog.LabelStatus->text().startsWith("The scan was stopped")) << dialog.LabelStatus->text().toStdString();
    EXPECT_TRUE(dialog.ButtonScan->isEnabled());
    EXPECT_FALSE(dialog.ButtonStop->isEnabled());

    // Opened again: the stopped scan's status is gone, and the dialog opens where it did.
    QTest::mouseClick(form_->SpeedButtonScan, Qt::LeftButton);
    EXPECT_TRUE(dialog.LabelStatus->text().endsWith("found.")) << dialog.LabelStatus->text().toStdString();
    ASSERT_EQ(dialogs_->modalPositions.size(), 2);
    EXPECT_EQ(dialogs_->modalPositions[0], dialogs_->modalPositions[1]);
}

TEST_F(ScanWindowTest, ErrorsNameTheDevice) {
    ScanDialog& dialog = OpenDialog();
    dialog.ComboBoxScanner->addItem("gone", "nosuch");
    dialog.ComboBoxScanner->setCurrentIndex(dialog.ComboBoxScanner->count() - 1);
    ScanAndWait(dialog);
    ASSERT_EQ(dialogs_->errors.size(), 1);
    EXPECT_TRUE(dialogs_->errors[0].startsWith("scanner \"nosuch\": there is no such scanner"))
        << dialogs_->errors[0].toStdString();
    EXPECT_EQ(form_->ListView1->rowCount(), 0);

    dialog.ComboBoxScanner->clear();
    QTest::mouseClick(dialog.ButtonScan, Qt::LeftButton);
    ASSERT_EQ(dialogs_->errors.size(), 2);
    EXPECT_TRUE(dialogs_->errors[1].startsWith("No scanner is chosen")) << dialogs_->errors[1].toStdString();
}

} // namespace
} // namespace pictavo::test
