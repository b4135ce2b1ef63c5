// Every modal dialog, message box and shell call of the main window, behind one interface so that tests can
// answer them without showing anything. The default implementation is the real thing.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QUrl;
class QWidget;

namespace pictavo {

class WindowDialogs {
public:
    virtual ~WindowDialogs() = default;
    // The open dialog: several files, the first filter selected. The chosen paths in the dialog's order;
    // empty when cancelled.
    virtual QStringList ChooseFiles(QWidget* owner, const QStringList& nameFilters);
    // The folder browser; nullopt when cancelled.
    virtual std::optional<QString> ChooseFolder(QWidget* owner, const QString& caption);
    // A question with Yes and No.
    virtual bool AskYesNo(QWidget* owner, const QString& question);
    // Files about to be replaced: true for Replace, false for Cancel (the default button).
    virtual bool AskReplace(QWidget* owner, const QString& question);
    virtual void Information(QWidget* owner, const QString& caption, const QString& text);
    // A conversion ended by an error; the message names the file and the reason.
    virtual void ShowError(QWidget* owner, const QString& message);
    virtual void ShowWarning(QWidget* owner, const QString& message);
    // A choice of the window that cannot be used, captioned "Alert!" with a warning icon.
    virtual void ShowAlert(QWidget* owner, const QString& message);
    // Shows a dialog modally (already placed).
    virtual void ShowModal(QDialog* dialog);
    // The shell's open action. When nothing could be started to open it (no desktop launcher installed), a
    // warning says so and gives the path, so that the user can open it another way.
    virtual void OpenUrl(const QUrl& url);

protected:
    // The desktop's launcher; false when none could be started.
    virtual bool Launch(const QUrl& url);
};

} // namespace pictavo
