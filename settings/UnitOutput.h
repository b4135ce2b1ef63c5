// TForm3, "Property, Security & Bookmark settings ": edits the stored output settings (OutputSettingsKey).
// Values are written only when stored and validated; the pages reload from the store when the dialog is
// opened and when it is left any way but Save, so what is typed stays while the user moves between pages.
// Created once, lives for the run.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace pictavo {

class OutputSettingsKey;

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    // Asks for all three pages to be reloaded from the store; done as soon as the event loop runs (the main
    // window calls this right before showing the dialog).
    void RequestReloadAll();

    QTabWidget* PageControl1;
    QWidget* TabSheet2; // "Output Properties"
    QWidget* TabSheet3; // "Output Security"
    QWidget* TabSheet1; // "Add Bookmark"
    QLineEdit* EditAuthor;
    QLineEdit* EditTitle;
    QLineEdit* EditSubject;
    QLineEdit* EditKeywords;
    QCheckBox* CheckBoxArchival; // "Archival PDF (PDF/A)", stored as ArchivalPdfCheck
    QLabel* LabelArchivalNote;   // shown while Add Security is checked: the two exclude each other
    QCheckBox* CheckBoxSecurity; // the conversion reads the stored value, never this box
    QLabel* LabelSecurityNote;   // shown while Archival PDF is checked
    QWidget* Panel8;
    QCheckBox* CheckBoxOpenpassword;
    QLineEdit* EditUser;
    QCheckBox* CheckBoxRestrictions;
    QLineEdit* EditOwner;
    QWidget* Panel2;
    QCheckBox* CheckBoxAllwPrint;
    QWidget* Panel9;
    QRadioButton* RadioButtonHighResolution;
    QRadioButton* RadioButtonLowResolution;
    QCheckBox* CheckBoxAllwCopy;
    QCheckBox* CheckBoxAllwChange;
    QCheckBox* CheckBoxAllwAddAnno;
    QCheckBox* CheckBoxAllwFFill;
    QCheckBox* CheckBoxAllwCopyacce;
    QCheckBox* CheckBoxAllwAssemble;
    QCheckBox* CheckBoxBookmark;
    QWidget* Panel1;
    QRadioButton* RadioBOutlineWOType;
    QRadioButton* RadioBOutlineWithType;
    QCheckBox* CheckBoxShowbookmark;
    QToolButton* SpeedButton1; // store
    QToolButton* SpeedButton2; // cancel
    QTimer* Timer1;            // reloads the security page
    QTimer* Timer2;            // reloads the properties page
    QTimer* Timer3;            // reloads the bookmark page

public slots:
    void FormCreate();
    void CheckBoxSecurityClick();
    // PDF/A files cannot be encrypted: checking one box disables the other and shows why.
    void UpdateArchivalExclusion();
    void CheckBoxOpenpasswordClick();
    void CheckBoxRestrictionsClick();
    void CheckBoxAllwPrintClick();
    void CheckBoxBookmarkClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void TabSheet1Show();
    void TabSheet2Show();
    void TabSheet3Show();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void reject() override;

public:
    // Storing with its three validations; true when the dialog may close.
    bool StoreOutputSettings();
    void ReloadSecurityPage();
    void ReloadPropertiesPage();
    void ReloadBookmarkPage();

    // Shows an "Alert!" message (warning icon, OK). Tests replace it to read the text instead of showing a
    // modal box.
    std::function<void(const QString& text)> ShowAlert;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildControls();
    // Asks once for a page's reload; a request already pending stands.
    static void Request(QTimer* timer);
    // Brings the security page to the front and serves the reload that asks for at once, so that it reads
    // the values just stored and not the reset that follows a failed check.
    void BringSecurityPageToFront();
    // A failed check: the message, then the store holds no security; the dialog stays open.
    void RefuseStore(OutputSettingsKey& key, const QString& message, QLineEdit* focus);
    bool passwordsAlerted_ = false; // the unreadable passwords were told of since the last RequestReloadAll
};

} // namespace pictavo
