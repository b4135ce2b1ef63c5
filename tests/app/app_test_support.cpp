/*
 * Makes test pictures on demand by running the convert command into one temporary folder and
 * caching each path by name. It also builds the main window for every WindowTest with its dialogs
 * answered by a RecordingDialogs, while the fixture keeps a raw pointer to that recorder. The
 * remaining helpers add files and wait until they are read, click or select rows, and read the
 * list's cells and selection.
 */
#include "app_test_support.h"

#include <QTableWidget>
#include <QTest>

#include <stdexcept>

namespace pictavo::test {

QString Pictures::Make(const char* name, const char* arguments) const {
    // A cached picture is returned without running anything, so each file is made at most once per
    // program.
    if (auto it = made_.find(name); it != made_.end()) return it->second;
    const auto path = dir_ / name;
    const CommandResult r = Run(std::string(kConvert) + " " + arguments + " " + Quote(path));
    // The command's output goes into the exception, so a test that cannot get its picture says
    // why.
    if (r.exitCode != 0) throw std::runtime_error(std::string("cannot make ") + name + ": " + r.output);
    return made_[name] = QString::fromStdString(path.string());
}

QString Pictures::broken() const {
    if (auto it = made_.find("broken.jpg"); it != made_.end()) return it->second;
    const auto path = dir_ / "broken.jpg";
    // Plain text under a picture's name, for the unreadable-file tests.
    WriteFile(path, "this is no picture\n");
    return made_["broken.jpg"] = QString::fromStdString(path.string());
}

const Pictures& TestPictures() {
    // One instance per program, made at the first call, so all tests share one folder of pictures.
    static const Pictures pictures;
    return pictures;
}

void WindowTest::SetUp() {
    // As at start-up: the window, then the two settings dialogs and the About box.
    form_ = std::make_unique<TForm1>();
    // Parented to the window, so these dialogs go when form_ is reset.
    auto* form2 = new TForm2(form_.get());
    auto* form3 = new TForm3(form_.get());
    auto* form5 = new TForm5(form_.get());
    // Form3's own alerts are silenced so none blocks a test.
    form3->ShowAlert = [](const QString&) {};
    form_->AttachForms(form2, form3, form5);
    auto dialogs = std::make_unique<RecordingDialogs>();
    // The raw pointer is taken before ownership moves to the window; it stays valid while form_
    // holds the recorder.
    dialogs_ = dialogs.get();
    form_->SetDialogs(std::move(dialogs));
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
}

void WindowTest::TearDown() {
    // Waits up to two minutes, so the window is never destroyed while its conversion runs.
    if (form_ && form_->IsConverting()) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !form_->IsConverting(); }, 120000));
    }
    form_.reset();
}

void WindowTest::AddAndSettle(const QStringList& paths) {
    form_->AddFiles(paths);
    // Rows are read in the background; up to a minute is allowed for every pending row to finish.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form_->PendingRowCount() == 0; }, 60000));
}

void WindowTest::Select(int row) {
    form_->ListView1->selectRow(row);
}

void WindowTest::ClickRow(int row) {
    QTableWidget* list = form_->ListView1;
    const QRect cell = list->visualItemRect(list->item(row, TForm1::ColumnFileName));
    // The table's mouse events go to its viewport, so the click lands at the centre of the
    // file-name cell there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

QStringList WindowTest::Column(int column) const {
    QStringList texts;
    for (int row = 0; row < form_->ListView1->rowCount(); ++row) texts << form_->ListView1->item(row, column)->text();
    return texts;
}

int WindowTest::SelectedRow() const {
    const QModelIndexList rows = form_->ListView1->selectionModel()->selectedRows();
    // Gives -1 when nothing is selected, else the first selected row.
    return rows.isEmpty() ? -1 : rows.front().row();
}

} // namespace pictavo::test
