/*
 * Builds and runs a dialog with three pages: PDF properties with the archival option, encryption
 * passwords and permissions, and bookmark options. Their values live in OutputSettingsKey. Check
 * boxes enable the controls that depend on them through toggled handlers. Archival output and
 * security exclude each other both in the controls and at save. Save writes every value, syncs,
 * then checks the security choice; a refused choice stays stored with its security flags turned
 * off, and the dialog stays open. Reloads of stored values run through three single-shot timers,
 * one per page.
 */
#include "settings/UnitOutput.h"

#include "settings/document_info.h"

#include "platform/protect/protect.h"
#include "settings/output_settings_key.h"
#include "settings/page_image_settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyle>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

namespace names = OutputSettingNames;

namespace {

// `word` must already be lower case: only `text` is folded, and only ASCII letters.
bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Boolean text: a number (true unless zero) or the word true or false in any letter case; anything else,
// the empty text too, is not boolean text.
std::optional<bool> ReadBooleanText(std::string_view text) {
    text = TrimText(text);
    if (EqualsIgnoringCase(text, "true")) return true;
    if (EqualsIgnoringCase(text, "false")) return false;
    std::size_t i = 0;
    const auto sign = [&] {
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    };
    bool digits = false, nonZero = false;
    const auto mantissaDigits = [&] {
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            digits = true;
            nonZero = nonZero || text[i] != '0';
        }
    };
    // Examples: "-2" gives true, "0.0e5" gives false, ".5" gives true, while "1e", "." and "yes"
    // are not boolean text.
    sign();
    mantissaDigits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissaDigits();
    }
    // A sign or dot without any digit, such as "+" or ".", is not a number.
    if (!digits) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        sign();
        const std::size_t start = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        // An exponent mark needs at least one digit after its optional sign.
        if (i == start) return std::nullopt;
    }
    // Trailing characters, as in "1x", make the whole text not boolean.
    if (i != text.size()) return std::nullopt;
    return nonZero; // the exponent cannot make a zero mantissa non-zero, nor the reverse
}

std::string Utf8(const QLineEdit* edit) {
    return edit->text().toStdString();
}

QString FromUtf8(const std::string& text) {
    // The explicit size converts the whole string, so an embedded NUL does not cut it short.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string_view SecurityFlag(const QAbstractButton* box) {
    // Security and archival flags use kTrueText and kFalseText, the values the reload methods
    // compare against.
    return box->isChecked() ? kTrueText : kFalseText;
}

std::string_view BookmarkFlag(const QAbstractButton* box) {
    // Bookmark flags use their own pair of values, which ReloadBookmarkPage reads through
    // ReadBooleanText.
    return box->isChecked() ? kBookmarkOn : kBookmarkOff;
}

// A radio button is unchecked even when it is the checked one of its group, so that a stored "off" is shown
// as stored.
void SetRadioChecked(QRadioButton* button, bool checked) {
    // Checking a button, or unchecking one that is not checked, needs nothing special.
    if (checked || !button->isChecked()) {
        button->setChecked(checked);
        return;
    }
    // An auto-exclusive button ignores being unchecked while it is the checked one, so exclusivity
    // is lifted for the change. Afterwards neither button of the group may be checked.
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

// Focus moves only to an edit the user can reach: on the page in front, in the dialog shown, enabled.
void FocusIfPossible(QLineEdit* edit) {
    // Keeps focus off a hidden or disabled edit, as when a reload runs while the dialog is closed.
    if (edit->isVisible() && edit->isEnabled()) edit->setFocus(Qt::OtherFocusReason);
}

// Where OutputSettingsKey() keeps the values, for the message that they could not be saved.
QString StoreLocation() {
#ifdef _WIN32
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\velmoPictavo");
#else
    // On other systems the store is a file in the folder that holds DefaultProtectionKeyFile().
    return QString::fromStdString((DefaultProtectionKeyFile().parent_path() / "velmoPictavo.conf").string());
#endif
}

template <typename Widget> Widget* Named(Widget* widget, const char* name) {
    // Returns the same pointer so a widget can be made and named in one expression.
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QFrame* Panel(QWidget* parent, const char* name) {
    auto* panel = Named(new QFrame(parent), name);
    panel->setFrameShape(QFrame::StyledPanel);
    return panel;
}

QLineEdit* PasswordEdit(QWidget* parent, const char* name) {
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setEchoMode(QLineEdit::Password);
    // Starts disabled; the matching password check box enables it.
    edit->setEnabled(false);
    return edit;
}

QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QTimer* ReloadTimer(QObject* parent, const char* name) {
    auto* timer = Named(new QTimer(parent), name);
    timer->setSingleShot(true);
    // Single shot at 1 ms: the reload runs from the event loop after the current handler returns,
    // not inside it.
    timer->setInterval(1);
    return timer;
}

} // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    // Set before anything else, since the reload and save paths show their messages through it.
    ShowAlert = [this](const QString& text) { QMessageBox::warning(this, tr("Alert!"), text); };
    BuildControls();
    // Runs after BuildControls, because CheckBoxBookmarkClick walks Panel1's children.
    FormCreate();
}

void TForm3::BuildControls() {
    setWindowTitle(tr("Property, Security & Bookmark settings "));
    QFont small = font();
    small.setFamily(QStringLiteral("Tahoma"));
    small.setPixelSize(12);
    setFont(small);

    PageControl1 = Named(new QTabWidget(this), "PageControl1");

    // Properties.
    TabSheet2 = Named(new QWidget, "TabSheet2");
    // One grid for both sections, so that all the edits line up.
    auto* properties = new QGridLayout(TabSheet2);
    EditAuthor = Named(new QLineEdit(TabSheet2), "EditAuthor");
    EditTitle = Named(new QLineEdit(TabSheet2), "EditTitle");
    EditSubject = Named(new QLineEdit(TabSheet2), "EditSubject");
    EditKeywords = Named(new QLineEdit(TabSheet2), "EditKeywords");
    // What every PDF gets.
    auto* creator = Named(new QLineEdit(QStringView(kCreatorText).toString(), TabSheet2), "EditCreator");
    auto* producer = Named(new QLineEdit(QStringView(kProducerText).toString(), TabSheet2), "EditProducer");
    creator->setReadOnly(true);
    producer->setReadOnly(true);
    int row = 0;
    // A heading spans both columns and advances `row`; field puts a label and its edit on one row.
    const auto heading = [&](const QString& text) {
        properties->addWidget(Heading(text, TabSheet2), row++, 0, 1, 2);
    };
    const auto field = [&](const QString& label, QLineEdit* edit) {
        properties->addWidget(new QLabel(label, TabSheet2), row, 0);
        properties->addWidget(edit, row++, 1);
    };
    heading(tr("Editable item:"));
    field(tr("PDF Author"), EditAuthor);
    field(tr("PDF Title"), EditTitle);
    field(tr("PDF Subject"), EditSubject);
    field(tr("PDF Keywords"), EditKeywords);
    // Rows of 8 pixels separate the sections.
    properties->setRowMinimumHeight(row++, 8);
    heading(tr("Non-editable item:"));
    field(tr("Pdf Creator"), creator);
    field(tr("Pdf Producer"), producer);
    properties->setRowMinimumHeight(row++, 8);
    CheckBoxArchival = Named(new QCheckBox(tr("Archival PDF (PDF/A)"), TabSheet2), "CheckBoxArchival");
    properties->addWidget(CheckBoxArchival, row++, 0, 1, 2);
    LabelArchivalNote = Named(
        new QLabel(tr("Not available with Add Security: a PDF/A file cannot be encrypted."), TabSheet2),
        "LabelArchivalNote");
    LabelArchivalNote->setWordWrap(true);
    // UpdateArchivalExclusion shows this note while Add Security is checked.
    LabelArchivalNote->setVisible(false);
    properties->addWidget(LabelArchivalNote, row++, 0, 1, 2);
    // The stretch on the row after the last item keeps the fields at the top.
    properties->setRowStretch(row, 1);

    // Security.
    TabSheet3 = Named(new QWidget, "TabSheet3");
    auto* security = new QVBoxLayout(TabSheet3);
    CheckBoxSecurity = Named(new QCheckBox(tr("Add Security"), TabSheet3), "CheckBoxSecurity");
    Panel8 = Panel(TabSheet3, "Panel8");
    auto* passwords = new QGridLayout(Panel8);
    CheckBoxOpenpassword =
        Named(new QCheckBox(tr("PDF Open Password"), Panel8), "CheckBoxOpenpassword");
    EditUser = PasswordEdit(Panel8, "EditUser");
    CheckBoxRestrictions =
        Named(new QCheckBox(tr("PDF Restrictions Password"), Panel8), "CheckBoxRestrictions");
    EditOwner = PasswordEdit(Panel8, "EditOwner");
    passwords->addWidget(CheckBoxOpenpassword, 0, 0);
    passwords->addWidget(EditUser, 0, 1);
    passwords->addWidget(CheckBoxRestrictions, 1, 0);
    passwords->addWidget(EditOwner, 1, 1);
    // Disabled until Add Security is checked, through CheckBoxSecurityClick.
    Panel8->setEnabled(false);

    Panel2 = Panel(TabSheet3, "Panel2");
    auto* permissions = new QGridLayout(Panel2);
    CheckBoxAllwPrint =
        Named(new QCheckBox(tr("Allow PDF Printing"), Panel2), "CheckBoxAllwPrint");
    Panel9 = Named(new QWidget(Panel2), "Panel9");
    auto* resolution = new QHBoxLayout(Panel9);
    resolution->setContentsMargins(0, 0, 0, 0);
    RadioButtonHighResolution =
        Named(new QRadioButton(tr("High Resolution"), Panel9), "RadioButtonHighResolution");
    RadioButtonLowResolution =
        Named(new QRadioButton(tr("Low Resolution"), Panel9), "RadioButtonLowResolution");
    // High resolution is the first choice; ReloadSecurityPage picks low for any stored value other
    // than kPrintHigh.
    RadioButtonHighResolution->setChecked(true);
    resolution->addWidget(RadioButtonHighResolution);
    resolution->addWidget(RadioButtonLowResolution);
    resolution->addStretch();
    // Enabled only while Allow PDF Printing is checked.
    Panel9->setEnabled(false);
    CheckBoxAllwCopy = Named(new QCheckBox(tr("Allow Content Copy"), Panel2), "CheckBoxAllwCopy");
    CheckBoxAllwChange = Named(new QCheckBox(tr("Allow Change"), Panel2), "CheckBoxAllwChange");
    CheckBoxAllwAddAnno =
        Named(new QCheckBox(tr("Allow Add Annotations"), Panel2), "CheckBoxAllwAddAnno");
    CheckBoxAllwFFill =
        Named(new QCheckBox(tr("Allow Form Filling"), Panel2), "CheckBoxAllwFFill");
    CheckBoxAllwCopyacce =
        Named(new QCheckBox(tr("Allow Content Copying for Accessibility"), Panel2),
              "CheckBoxAllwCopyacce");
    CheckBoxAllwAssemble =
        Named(new QCheckBox(tr("Allow Assemble Document"), Panel2), "CheckBoxAllwAssemble");
    permissions->addWidget(CheckBoxAllwPrint, 0, 0);
    permissions->addWidget(Panel9, 0, 1);
    permissions->addWidget(CheckBoxAllwCopy, 1, 0);
    permissions->addWidget(CheckBoxAllwChange, 1, 1);
    permissions->addWidget(CheckBoxAllwAddAnno, 2, 0);
    permissions->addWidget(CheckBoxAllwFFill, 2, 1);
    permissions->addWidget(CheckBoxAllwCopyacce, 3, 0, 1, 2);
    permissions->addWidget(CheckBoxAllwAssemble, 4, 0, 1, 2);
    // CheckBoxRestrictionsClick enables it, so permissions are editable only with the restrictions
    // password checked.
    Panel2->setEnabled(false);
    LabelSecurityNote = Named(
        new QLabel(tr("Not available with Archival PDF (PDF/A): a PDF/A file cannot be encrypted."), TabSheet3),
        "LabelSecurityNote");
    LabelSecurityNote->setWordWrap(true);
    LabelSecurityNote->setVisible(false);
    security->addWidget(CheckBoxSecurity);
    security->addWidget(LabelSecurityNote);
    security->addWidget(Panel8);
    security->addWidget(Panel2);
    security->addStretch();

    // Bookmarks.
    TabSheet1 = Named(new QWidget, "TabSheet1");
    auto* bookmarks = new QVBoxLayout(TabSheet1);
    CheckBoxBookmark =
        Named(new QCheckBox(tr("Add Outline (bookmark)"), TabSheet1), "CheckBoxBookmark");
    Panel1 = Panel(TabSheet1, "Panel1");
    auto* outline = new QVBoxLayout(Panel1);
    RadioBOutlineWOType = Named(
        new QRadioButton(tr("Use file name without file extension as bookmark title"), Panel1),
        "RadioBOutlineWOType");
    RadioBOutlineWithType = Named(new QRadioButton(tr("Use file name as bookmark title"), Panel1),
                                  "RadioBOutlineWithType");
    CheckBoxShowbookmark =
        Named(new QCheckBox(tr("Show the bookmark panel on initial view"), Panel1),
              "CheckBoxShowbookmark");
    // Without-extension is the first choice. FormCreate then disables the panel's controls because
    // the bookmark box starts unchecked.
    RadioBOutlineWOType->setChecked(true);
    outline->addWidget(RadioBOutlineWOType);
    outline->addWidget(RadioBOutlineWithType);
    outline->addWidget(CheckBoxShowbookmark);
    bookmarks->addWidget(CheckBoxBookmark);
    bookmarks->addWidget(Panel1);
    bookmarks->addStretch();

    PageControl1->addTab(TabSheet2, tr("Output Properties"));
    PageControl1->addTab(TabSheet3, tr("Output Security"));
    PageControl1->addTab(TabSheet1, tr("Add Bookmark"));
    PageControl1->setCurrentWidget(TabSheet1); // first showing; afterwards the page last in front

    SpeedButton1 = Named(new QToolButton(this), "SpeedButton1");
    SpeedButton1->setText(tr("Save"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    SpeedButton2 = Named(new QToolButton(this), "SpeedButton2");
    SpeedButton2->setText(tr("Cancel"));
    SpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QToolButton* button : {SpeedButton1, SpeedButton2}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        buttons->addWidget(button);
    }
    auto* root = new QVBoxLayout(this);
    root->addWidget(PageControl1);
    root->addLayout(buttons);
    // The form's size, or more where a language's texts need it.
    setFixedSize(QSize(574, 396).expandedTo(root->totalMinimumSize()));

    Timer1 = ReloadTimer(this, "Timer1");
    Timer2 = ReloadTimer(this, "Timer2");
    Timer3 = ReloadTimer(this, "Timer3");

    // Add Security has two handlers: one enables the password panel, the other updates the
    // archival exclusion.
    connect(CheckBoxSecurity, &QCheckBox::toggled, this, &TForm3::CheckBoxSecurityClick);
    connect(CheckBoxSecurity, &QCheckBox::toggled, this, &TForm3::UpdateArchivalExclusion);
    connect(CheckBoxArchival, &QCheckBox::toggled, this, &TForm3::UpdateArchivalExclusion);
    connect(CheckBoxOpenpassword, &QCheckBox::toggled, this, &TForm3::CheckBoxOpenpasswordClick);
    connect(CheckBoxRestrictions, &QCheckBox::toggled, this, &TForm3::CheckBoxRestrictionsClick);
    connect(CheckBoxAllwPrint, &QCheckBox::toggled, this, &TForm3::CheckBoxAllwPrintClick);
    connect(CheckBoxBookmark, &QCheckBox::toggled, this, &TForm3::CheckBoxBookmarkClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm3::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm3::SpeedButton2Click);
    connect(Timer1, &QTimer::timeout, this, &TForm3::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm3::Timer2Timer);
    connect(Timer3, &QTimer::timeout, this, &TForm3::Timer3Timer);
    // Connected last, so tab changes made while building call no Show handler.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        QWidget* page = PageControl1->widget(index);
        if (page == TabSheet1)
            TabSheet1Show();
        else if (page == TabSheet2)
            TabSheet2Show();
        else if (page == TabSheet3)
            TabSheet3Show();
    });
}

void TForm3::FormCreate() {
    CheckBoxBookmarkClick();
}

void TForm3::Request(QTimer* timer) {
    // A running timer is not restarted, so repeated requests before it fires give a single reload.
    if (!timer->isActive()) timer->start();
}

void TForm3::RequestReloadAll() {
    // Cleared so the reload after this may show the password alert again.
    passwordsAlerted_ = false;
    Request(Timer1);
    Request(Timer2);
    Request(Timer3);
}

void TForm3::CheckBoxSecurityClick() {
    const bool on = CheckBoxSecurity->isChecked();
    Panel8->setEnabled(on);
    if (!on) {
        // Unchecking these fires their handlers, which disable both edits and the permissions
        // panel. Typed passwords stay in the edits.
        CheckBoxOpenpassword->setChecked(false);
        CheckBoxRestrictions->setChecked(false);
    }
}

void TForm3::UpdateArchivalExclusion() {
    const bool archival = CheckBoxArchival->isChecked();
    const bool secured = CheckBoxSecurity->isChecked();
    // Both on (a store edited by hand) leaves both free, so that either can be turned off.
    CheckBoxSecurity->setEnabled(!archival || secured);
    CheckBoxArchival->setEnabled(!secured || archival);
    // Example: archival on with security off disables Add Security and shows the note on the
    // security page. Security on with archival off does the reverse.
    LabelSecurityNote->setVisible(archival);
    LabelArchivalNote->setVisible(secured);
}

void TForm3::CheckBoxOpenpasswordClick() {
    const bool on = CheckBoxOpenpassword->isChecked();
    EditUser->setEnabled(on);
    // Focus moves only when the box is turned on and the edit can be reached.
    if (on) FocusIfPossible(EditUser);
}

void TForm3::CheckBoxRestrictionsClick() {
    const bool on = CheckBoxRestrictions->isChecked();
    EditOwner->setEnabled(on);
    Panel2->setEnabled(on);
    if (on) FocusIfPossible(EditOwner);
}

void TForm3::CheckBoxAllwPrintClick() {
    Panel9->setEnabled(CheckBoxAllwPrint->isChecked());
}

void TForm3::CheckBoxBookmarkClick() {
    const bool on = CheckBoxBookmark->isChecked();
    // Only Panel1's direct children are toggled; Panel1 itself stays enabled.
    for (QWidget* control : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->setEnabled(on);
}

void TForm3::SpeedButton1Click() {
    // The dialog closes only when every value was saved and the security choice passed its checks.
    if (StoreOutputSettings()) accept();
}

void TForm3::SpeedButton2Click() {
    reject();
}

// Cancel, Escape and the close box all end here: unconfirmed edits give way to the stored values.
void TForm3::reject() {
    // The reloads are only scheduled here. They run after QDialog::reject has hidden the dialog,
    // so ReloadSecurityPage shows no alert then.
    RequestReloadAll();
    QDialog::reject();
}

// A page coming to the front keeps what was typed on it: edits stand until Save or Cancel.
void TForm3::TabSheet1Show() {}

void TForm3::TabSheet2Show() {}

void TForm3::TabSheet3Show() {}

// Enter presses Save, or the dialog button that has the focus.
void TForm3::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is ignored so the keypad Enter key counts. Cancel is clicked only when
    // it has the focus, otherwise Save. Enter with any other modifier goes to QDialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        (focusWidget() == SpeedButton2 ? SpeedButton2 : SpeedButton1)->click();
        event->accept();
        return;
    }
    // Other keys, Escape among them, keep QDialog's handling, which ends in reject().
    QDialog::keyPressEvent(event);
}

void TForm3::Timer1Timer() {
    // Timer1 reloads the security page, Timer2 the properties and Timer3 the bookmarks. Stopping
    // matters when BringSecurityPageToFront calls this directly, so the timer does not fire again
    // later.
    Timer1->stop();
    ReloadSecurityPage();
}

void TForm3::Timer2Timer() {
    Timer2->stop();
    ReloadPropertiesPage();
}

void TForm3::Timer3Timer() {
    Timer3->stop();
    ReloadBookmarkPage();
}

void TForm3::ReloadSecurityPage() {
    const OutputSettingsKey key;
    std::optional<std::string> user = key.ReadStoredPassword(names::OpenPassword);
    std::optional<std::string> owner = key.ReadStoredPassword(names::OwnerPassword);
    // If either password cannot be read, both are cleared.
    if (!user || !owner) {
        // Said once per opening; both fields stay empty for the user to type the passwords again.
        user = owner = std::string();
        EditUser->clear();
        EditOwner->clear();
        // Shown only while the dialog is on screen, and once until RequestReloadAll clears the
        // flag.
        if (isVisible() && !passwordsAlerted_) {
            passwordsAlerted_ = true;
            const std::string message = key.PasswordProblem();
            ShowAlert(QString::fromStdString(message));
        }
    }
    // A store that cannot be opened leaves the check boxes and resolution as they were; only the
    // password edits may have been cleared.
    if (!key.IsOpen()) return;
    const auto flag = [&](std::string_view name) { return key.ReadStoredValue(name) == kTrueText; };
    // Each flag is on only when stored exactly as kTrueText; any other value unchecks it.
    CheckBoxSecurity->setChecked(flag(names::AddSecurityCheck));
    // Set after Add Security, whose handler unchecks these two when it turns off, so the stored
    // values are what remain.
    CheckBoxOpenpassword->setChecked(flag(names::OpenPasswordCheck));
    CheckBoxRestrictions->setChecked(flag(names::OwnerPasswordCheck));
    EditUser->setText(FromUtf8(*user));
    EditOwner->setText(FromUtf8(*owner));
    CheckBoxAllwPrint->setChecked(flag(names::AllowPrint));
    if (key.ReadStoredValue(names::Print) == kPrintHigh)
        RadioButtonHighResolution->setChecked(true);
    else
        RadioButtonLowResolution->setChecked(true);
    CheckBoxAllwCopy->setChecked(flag(names::AllowCopy));
    CheckBoxAllwChange->setChecked(flag(names::AllowChange));
    CheckBoxAllwAddAnno->setChecked(flag(names::AllowAnnotation));
    CheckBoxAllwFFill->setChecked(flag(names::AllowFormFill));
    CheckBoxAllwCopyacce->setChecked(flag(names::AllowCopyacce));
    CheckBoxAllwAssemble->setChecked(flag(names::AllowAssemble));
}

void TForm3::ReloadPropertiesPage() {
    const OutputSettingsKey key;
    // Nothing is changed when the store cannot be opened.
    if (!key.IsOpen()) return;
    EditAuthor->setText(FromUtf8(key.ReadStoredValue(names::Author)));
    EditTitle->setText(FromUtf8(key.ReadStoredValue(names::Title)));
    EditSubject->setText(FromUtf8(key.ReadStoredValue(names::Subject)));
    EditKeywords->setText(FromUtf8(key.ReadStoredValue(names::Keywords)));
    CheckBoxArchival->setChecked(key.ReadStoredValue(names::ArchivalPdfCheck) == kTrueText);
}

void TForm3::ReloadBookmarkPage() {
    const OutputSettingsKey key;
    if (!key.IsOpen()) return;
    // The first value that is not boolean text ends the reload; the controls after it keep their state.
    const auto read = [&](std::string_view name) { return ReadBooleanText(key.ReadStoredValue(name)); };
    const std::optional<bool> bookmark = read(names::AddBookMark);
    // Example: AddBookMark "1" with AddBookMarkWOExtension "maybe" checks the bookmark box and
    // leaves both radio buttons and the panel check box untouched.
    if (!bookmark) return;
    CheckBoxBookmark->setChecked(*bookmark);
    const std::optional<bool> withoutExtension = read(names::AddBookMarkWOExtension);
    if (!withoutExtension) return;
    // Both radio buttons are set independently; a stored pair of false values leaves neither
    // checked, which SetRadioChecked allows.
    SetRadioChecked(RadioBOutlineWOType, *withoutExtension);
    const std::optional<bool> withExtension = read(names::AddBookMarkWExtension);
    if (!withExtension) return;
    SetRadioChecked(RadioBOutlineWithType, *withExtension);
    const std::optional<bool> showPanel = read(names::ShowBookmarkPanel);
    if (!showPanel) return;
    CheckBoxShowbookmark->setChecked(*showPanel);
}

void TForm3::BringSecurityPageToFront() {
    PageControl1->setCurrentWidget(TabSheet3);
    // A reload still pending runs now rather than after the alert, and Timer1Timer stops the timer
    // so it does not run again.
    if (Timer1->isActive()) Timer1Timer();
}

void TForm3::RefuseStore(OutputSettingsKey& key, const QString& message, QLineEdit* focus) {
    // StoreOutputSettings has already saved the values. This turns the three security flags off in
    // the store so it does not keep security on without the passwords it needs, while the controls
    // keep what the user chose.
    BringSecurityPageToFront();
    ShowAlert(message);
    for (std::string_view name :
         {names::AddSecurityCheck, names::OpenPasswordCheck, names::OwnerPasswordCheck})
        key.WriteStoredValue(name, kFalseText);
    key.Sync();
    if (focus) FocusIfPossible(focus);
}

bool TForm3::StoreOutputSettings() {
    OutputSettingsKey key;
    // Built first, since both the open failure and the write failure show it.
    const QString notSaved = tr("The settings could not be saved to %1.").arg(StoreLocation());
    if (!key.IsOpen()) {
        ShowAlert(notSaved);
        return false;
    }
    // Refused before anything is written, so the store keeps its previous values.
    if (CheckBoxArchival->isChecked() && CheckBoxSecurity->isChecked()) {
        ShowAlert(tr("An archival PDF (PDF/A) cannot be encrypted: turn off Archival PDF (PDF/A) or Add "
                     "Security."));
        return false;
    }
    const bool open = CheckBoxOpenpassword->isChecked();
    const bool restricted = CheckBoxRestrictions->isChecked();
    bool written = true;
    // The write comes before `&& written`, so every value is attempted even after one fails, and
    // one failure makes the whole save fail.
    const auto value = [&](std::string_view name, std::string_view text) {
        written = key.WriteStoredValue(name, text) && written;
    };
    const auto password = [&](std::string_view name, const std::string& text) {
        written = key.WriteStoredPassword(name, text) && written;
    };
    value(names::AddSecurityCheck, SecurityFlag(CheckBoxSecurity));
    value(names::OpenPasswordCheck, SecurityFlag(CheckBoxOpenpassword));
    // A password whose box is unchecked is stored empty, whatever its edit holds.
    password(names::OpenPassword, open ? Utf8(EditUser) : std::string());
    value(names::OwnerPasswordCheck, SecurityFlag(CheckBoxRestrictions));
    password(names::OwnerPassword, restricted ? Utf8(EditOwner) : std::string());
    value(names::AllowPrint, SecurityFlag(CheckBoxAllwPrint));
    value(names::Print, RadioButtonHighResolution->isChecked() ? kPrintHigh : kPrintLow);
    value(names::AllowCopy, SecurityFlag(CheckBoxAllwCopy));
    value(names::AllowChange, SecurityFlag(CheckBoxAllwChange));
    value(names::AllowAnnotation, SecurityFlag(CheckBoxAllwAddAnno));
    value(names::AllowFormFill, SecurityFlag(CheckBoxAllwFFill));
    value(names::AllowCopyacce, SecurityFlag(CheckBoxAllwCopyacce));
    value(names::AllowAssemble, SecurityFlag(CheckBoxAllwAssemble));
    value(names::Author, Utf8(EditAuthor));
    value(names::Title, Utf8(EditTitle));
    value(names::Subject, Utf8(EditSubject));
    value(names::Keywords, Utf8(EditKeywords));
    value(names::AddBookMark, BookmarkFlag(CheckBoxBookmark));
    value(names::AddBookMarkWOExtension, BookmarkFlag(RadioBOutlineWOType));
    value(names::AddBookMarkWExtension, BookmarkFlag(RadioBOutlineWithType));
    value(names::ShowBookmarkPanel, BookmarkFlag(CheckBoxShowbookmark));
    value(names::ArchivalPdfCheck, SecurityFlag(CheckBoxArchival));
    // Sync runs even when a write failed; either failure shows the message naming StoreLocation.
    if (!key.Sync() || !written) {
        ShowAlert(notSaved);
        return false;
    }

    // The checks below run on values already stored, and a failing one reverts only the security
    // flags through RefuseStore.
    if (!CheckBoxSecurity->isChecked()) return true;
    if (!open && !restricted) {
        RefuseStore(key, tr("Please select password."), nullptr);
        return false;
    }
    // Blank means empty after TrimText, while the password itself is stored untrimmed. Example: "
    // " is refused with "No open password provided."
    if (open && TrimText(Utf8(EditUser)).empty()) {
        RefuseStore(key, tr("No open password provided."), EditUser);
        return false;
    }
    // With the restrictions box off the open password alone suffices. With it on, the owner
    // password must not be blank.
    if (!restricted) return true;
    if (!TrimText(Utf8(EditOwner)).empty()) return true;
    RefuseStore(key, tr("No owner password provided."), EditOwner);
    return false;
}

} // namespace pictavo
