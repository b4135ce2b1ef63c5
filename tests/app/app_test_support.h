// The main window as the program makes it, with its dialogs answered by a recorder instead of a user, and
// picture files made by ImageMagick once per test program.
#pragma once

#include "app/UnitAbout.h"
#include "app/UnitMain.h"
#include "app/window_dialogs.h"
#include "settings/UnitOutput.h"
#include "settings/UnitSettings.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPoint>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <optional>

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace pictavo::test {

// Answers every dialog of the window and remembers what was asked.
class RecordingDialogs : public WindowDialogs {
public:
    QStringList files; // what the open dialog returns
    QStringList filtersOffered;
    std::optional<QString> folder;
    QStringList folderCaptions;
    bool answer = false;
    QStringList questions;
    bool replace = true; // the answer to "would be replaced": Replace, as before the question was asked
    QStringList replaceQuestions;
    QList<std::pair<QString, QString>> informations; // caption, text
    QStringList errors, warnings, alerts;
    QList<QDialog*> modals;
    QList<QPoint> modalPositions;
    QList<QUrl> opened;
    bool promptsOnWindowThread = true;
    std::function<void()> whileChoosingFolder;
    std::function<void(const QString&)> whileAsking; // called before a question is answered

    QStringList ChooseFiles(QWidget*, const QStringList& nameFilters) override {
        filtersOffered = nameFilters;
        return files;
    }
    std::optional<QString> ChooseFolder(QWidget*, const QString& caption) override {
        Check();
        folderCaptions << caption;
        if (whileChoosingFolder) whileChoosingFolder();
        return folder;
    }
    bool AskYesNo(QWidget*, const QString& question) override {
        Check();
        questions << question;
        if (whileAsking) whileAsking(question);
        return answer;
    }
    bool AskReplace(QWidget*, const QString& question) override {
        Check();
        replaceQuestions << question;
        return replace;
    }
    void Information(QWidget*, const QString& caption, const QString& text) override {
        informations.append({caption, text});
    }
    void ShowError(QWidget*, const QString& message) override {
        Check();
        errors << message;
    }
    void ShowWarning(QWidget*, const QString& message) override {
        Check();
        warnings << message;
    }
    void ShowAlert(QWidget*, const QString& message) override {
        Check();
        alerts << message;
    }
    void ShowModal(QDialog* dialog) override {
        modals << dialog;
        modalPositions << dialog->pos();
    }
    void OpenUrl(const QUrl& url) override {
        Check();
        opened << url;
    }

private:
    void Check() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) promptsOnWindowThread = false;
    }
};

// Picture files shared by the tests of one program run, each made when first asked for.
class Pictures {
public:
    QString photo() const { return Make("photo.jpg", "-size 640x480 gradient:red-blue"); }
    QString scan() const { return Make("scan.tif", "-size 200x300 xc:white xc:gray xc:black"); } // 3 pages
    QString small() const { return Make("small.png", "-size 64x48 xc:green"); }
    QString longScan() const { return Make("long.tif", "-size 100x140 xc:white -duplicate 39"); } // 40 pages
    // A conversion that takes a while.
    QString big() const { return Make("big.jpg", "-size 2400x1800 gradient:yellow-navy -swirl 90"); }
    QString broken() const; // text named .jpg

private:
    QString Make(const char* name, const char* arguments) const;
    TempDir dir_;
    mutable std::map<std::string, QString> made_;
};
const Pictures& TestPictures();

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds the files and waits until their columns are filled.
    void AddAndSettle(const QStringList& paths);
    void Select(int row);
    // A click on the row, as the user makes it.
    void ClickRow(int row);
    QStringList Column(int column) const;
    int SelectedRow() const;

    std::unique_ptr<TForm1> form_;
    RecordingDialogs* dialogs_ = nullptr;
};

} // namespace pictavo::test
