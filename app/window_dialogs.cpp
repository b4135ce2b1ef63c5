/*
 * Gives the default answers to the window's dialogs through Qt's file dialog, message boxes and
 * QDesktopServices. Each call blocks in a modal loop until the user answers, and since every
 * method is virtual, a derived class can answer instead.
 */
#include "app/window_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace pictavo {

QStringList WindowDialogs::ChooseFiles(QWidget* owner, const QStringList& nameFilters) {
    QFileDialog dialog(owner, QObject::tr("Open"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The descriptions already list their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(nameFilters);
    // With no filters, none is selected; cancelling gives an empty list.
    if (!nameFilters.isEmpty()) dialog.selectNameFilter(nameFilters.front());
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

std::optional<QString> WindowDialogs::ChooseFolder(QWidget* owner, const QString& caption) {
    // Qt returns an empty path on cancel, which becomes nullopt.
    const QString folder = QFileDialog::getExistingDirectory(owner, caption, QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) return std::nullopt;
    return folder;
}

bool WindowDialogs::AskYesNo(QWidget* owner, const QString& question) {
    return QMessageBox::question(owner, QObject::tr("Confirm"), question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool WindowDialogs::AskReplace(QWidget* owner, const QString& question) {
    QMessageBox box(QMessageBox::Warning, QObject::tr("Confirm"), question, QMessageBox::NoButton, owner);
    // Only a click on Replace returns true; Cancel, which is the default, and any other way of
    // closing give false.
    const QAbstractButton* replace = box.addButton(QObject::tr("Replace"), QMessageBox::DestructiveRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    return box.clickedButton() == replace;
}

void WindowDialogs::Information(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox::information(owner, caption, text, QMessageBox::Ok);
}

void WindowDialogs::ShowError(QWidget* owner, const QString& message) {
    QMessageBox::critical(owner, QObject::tr("Pictavo Converter"), message, QMessageBox::Ok);
}

void WindowDialogs::ShowWarning(QWidget* owner, const QString& message) {
    QMessageBox::warning(owner, QObject::tr("Pictavo Converter"), message, QMessageBox::Ok);
}

void WindowDialogs::ShowAlert(QWidget* owner, const QString& message) {
    QMessageBox::warning(owner, QObject::tr("Alert!"), message, QMessageBox::Ok);
}

void WindowDialogs::ShowModal(QDialog* dialog) {
    // The dialog's result is not used.
    dialog->exec();
}

void WindowDialogs::OpenUrl(const QUrl& url) {
    // Launch is virtual, so a derived class can stand in for the desktop. A local file is shown by
    // its path, anything else as its URL text.
    if (Launch(url)) return;
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toString();
    ShowWarning(QApplication::activeWindow(),
                QObject::tr("No program could be started to open this (no desktop launcher is installed). "
                            "Open it yourself:\n%1")
                    .arg(where));
}

bool WindowDialogs::Launch(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace pictavo
