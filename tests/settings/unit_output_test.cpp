/*
 * Drives the output settings dialog TForm3 with real mouse clicks and key presses and checks what
 * it shows and what it writes to the per-user settings store. Every test points XDG_CONFIG_HOME at
 * a temporary folder through ConfigHome, so the store is a file under that folder and no test sees
 * another's values. ShowAlert is replaced so alerts are collected as text rather than shown,
 * except in the one test that inspects the real message box. Pages reload through three timers:
 * Open requests a reload of all pages, shows the window and waits for the timers to stop, and
 * ShowPage does the same wait after clicking a tab. Stored and Store read and write the same file
 * through a separate OutputSettingsKey.
 */
#include "settings/UnitOutput.h"

#include "platform/protect/protect.h"
#include "settings/output_settings_key.h"
#include "support/stored_password_damage.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace pictavo {
namespace {

namespace names = OutputSettingNames;

// Points the user's store (XDG_CONFIG_HOME) at a folder of the test for as long as it lives.
class ConfigHome {
public:
    // The previous value is kept, or its absence noted, so the destructor can put the environment
    // back exactly as it found it.
    explicit ConfigHome(const std::filesystem::path& folder) {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) saved_ = previous;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~ConfigHome() {
        if (saved_)
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // Copying is deleted because two copies would each restore the variable on destruction.
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

private:
    std::optional<std::string> saved_;
};

void Click(QAbstractButton* button) {
    // A tool button is clicked at its centre; check and radio buttons are clicked four pixels in
    // at mid height, so the click lands on the indicator rather than on blank space past the end
    // of a wide button's text.
    const QPoint at =
        qobject_cast<QToolButton*>(button) ? button->rect().center() : QPoint(4, button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

void Type(QLineEdit* edit, const char* text) {
    // Selecting all and pressing Backspace clears any earlier text. The new text is then typed key
    // by key, so the dialog receives edit events as from a user. An empty text leaves the field
    // empty.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

// Lets the event loop serve the pending reload requests.
bool ServeReloads(TForm3& form) {
    // Returns false if any reload timer is still running after two seconds; callers assert on this
    // so a stuck reload fails the test instead of letting later checks see stale controls.
    return QTest::qWaitFor(
        [&] { return !form.Timer1->isActive() && !form.Timer2->isActive() && !form.Timer3->isActive(); },
        2000);
}

// As the main window opens it: all three pages reloaded, then shown.
void Open(TForm3& form) {
    // The reload is requested before showing, as the main window does, and both the activation and
    // the reloads are awaited before the test touches any control.
    form.RequestReloadAll();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_TRUE(ServeReloads(form));
}

// Brings a page to the front by clicking its tab.
void ShowPage(TForm3& form, QWidget* page) {
    // The tab bar is found as a child of the page control, and its tab rectangle locates the click
    // point for the wanted page.
    auto* tabs = form.PageControl1->findChild<QTabBar*>();
    const int index = form.PageControl1->indexOf(page);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
    ASSERT_EQ(form.PageControl1->currentWidget(), page);
    // Any reload started by the page change is awaited before the test goes on.
    ASSERT_TRUE(ServeReloads(form));
}

std::string Stored(std::string_view name) {
    // Each call reads through a new key object, so the result comes from the store rather than
    // from the dialog's own key.
    return OutputSettingsKey().ReadStoredValue(name);
}

void Store(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    OutputSettingsKey key;
    for (const auto& [name, text] : values) key.WriteStoredValue(name, text);
    // Sync must succeed so the values are in the file before a dialog reads them.
    ASSERT_TRUE(key.Sync());
}

class TForm3Test : public ::testing::Test {
protected:
    TForm3Test() {
        // Alerts are collected in order, so tests can check their exact text and count without a
        // modal box blocking the test.
        form_.ShowAlert = [this](const QString& text) { alerts_ << text; };
    }
    // The file the store key writes inside the test's config home.
    std::filesystem::path StoreFile() const { return dir_ / "Microsoft" / "velmoPictavo.conf"; }

    test::TempDir dir_;
    // Members are built in declaration order, so the environment is redirected before the dialog
    // exists, and on destruction the dialog goes first, then the variable is restored, then the
    // folder is removed.
    ConfigHome home_{dir_.path()};
    TForm3 form_;
    QStringList alerts_;
};

// With an empty store, the tabs appear in the order properties, security, bookmark; the bookmark
// page is in front; every box is off except low resolution and outline without type; both password
// edits are masked; and all dependent controls start disabled.
TEST_F(TForm3Test, FirstRunShowsNothingStoredAndTheBookmarkPageAsDesigned) {
    Open(form_);
    EXPECT_EQ(form_.windowTitle(), "Property, Security & Bookmark settings ");
    EXPECT_EQ(form_.size(), QSize(574, 396));
    ASSERT_EQ(form_.PageControl1->count(), 3);
    EXPECT_EQ(form_.PageControl1->widget(0), form_.TabSheet2);
    EXPECT_EQ(form_.PageControl1->tabText(0), "Output Properties");
    EXPECT_EQ(form_.PageControl1->widget(1), form_.TabSheet3);
    EXPECT_EQ(form_.PageControl1->tabText(1), "Output Security");
    EXPECT_EQ(form_.PageControl1->widget(2), form_.TabSheet1);
    EXPECT_EQ(form_.PageControl1->tabText(2), "Add Bookmark");
    EXPECT_EQ(form_.PageControl1->currentWidget(), form_.TabSheet1);

    for (QCheckBox* box : {form_.CheckBoxSecurity, form_.CheckBoxOpenpassword, form_.CheckBoxRestrictions,
                           form_.CheckBoxAllwPrint, form_.CheckBoxAllwCopy, form_.CheckBoxAllwChange,
                           form_.CheckBoxAllwAddAnno, form_.CheckBoxAllwFFill, form_.CheckBoxAllwCopyacce,
                           form_.CheckBoxAllwAssemble})
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    EXPECT_TRUE(form_.RadioButtonLowResolution->isChecked());
    EXPECT_FALSE(form_.RadioButtonHighResolution->isChecked());
    for (QLineEdit* edit : {form_.EditUser, form_.EditOwner, form_.EditAuthor, form_.EditTitle,
                            form_.EditSubject, form_.EditKeywords})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    EXPECT_EQ(form_.EditUser->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form_.EditOwner->echoMode(), QLineEdit::Password);
    for (QWidget* off : std::initializer_list<QWidget*>{form_.Panel8, form_.EditUser, form_.EditOwner,
                                                        form_.Panel2, form_.Panel9})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();

    EXPECT_FALSE(form_.CheckBoxBookmark->isChecked());
    EXPECT_TRUE(form_.RadioBOutlineWOType->isChecked());
    EXPECT_FALSE(form_.RadioBOutlineWithType->isChecked());
    EXPECT_FALSE(form_.CheckBoxShowbookmark->isChecked());
    for (QWidget* control : std::initializer_list<QWidget*>{
             form_.RadioBOutlineWOType, form_.RadioBOutlineWithType, form_.CheckBoxShowbookmark})
        EXPECT_FALSE(control->isEnabled());

    // These two edits are found by object name because the test reaches them only as children;
    // they carry fixed read-only texts.
    const auto* creator = form_.findChild<QLineEdit*>("EditCreator");
    const auto* producer = form_.findChild<QLineEdit*>("EditProducer");
    ASSERT_TRUE(creator && producer);
    // The texts every PDF gets.
    EXPECT_EQ(creator->text(), "Pictavo");
    EXPECT_EQ(producer->text(), "https://velmora.example/pictavo");
    EXPECT_TRUE(creator->isReadOnly());
    EXPECT_TRUE(producer->isReadOnly());
    // Opening and reloading with nothing stored must not create the store file.
    EXPECT_FALSE(std::filesystem::exists(StoreFile())); // reading writes nothing
}

// The enabling chain: Panel8 follows the security box, EditUser the open password box, EditOwner
// and Panel2 the restrictions box, and Panel9 the print permission. Turning a password box on
// moves the focus into its edit. Turning security off also unchecks both password boxes, so
// turning it on again leaves the edits disabled.
TEST_F(TForm3Test, SecurityAndBookmarkBoxesEnableTheirControls) {
    Open(form_);
    ShowPage(form_, form_.TabSheet3);
    struct Step {
        QAbstractButton* button;
        bool panel8, user, owner, panel2, panel9;
        QWidget* focus; // where the focus goes, if it moves
    };
    const Step steps[] = {
        {form_.CheckBoxSecurity, true, false, false, false, false, nullptr},
        {form_.CheckBoxOpenpassword, true, true, false, false, false, form_.EditUser},
        {form_.CheckBoxRestrictions, true, true, true, true, false, form_.EditOwner},
        {form_.CheckBoxAllwPrint, true, true, true, true, true, nullptr},
        {form_.CheckBoxOpenpassword, true, false, true, true, true, nullptr},
        {form_.CheckBoxSecurity, false, false, false, false, false, nullptr}, // unchecks both password boxes
        {form_.CheckBoxSecurity, true, false, false, false, false, nullptr},
    };
    for (const Step& step : steps) {
        // The trace is taken before the click, so "on" names the state the click is about to turn
        // on.
        SCOPED_TRACE(step.button->text().toStdString() + (step.button->isChecked() ? " off" : " on"));
        Click(step.button);
        EXPECT_EQ(form_.Panel8->isEnabled(), step.panel8);
        EXPECT_EQ(form_.EditUser->isEnabled(), step.user);
        EXPECT_EQ(form_.EditOwner->isEnabled(), step.owner);
        EXPECT_EQ(form_.Panel2->isEnabled(), step.panel2);
        EXPECT_EQ(form_.Panel9->isEnabled(), step.panel9);
        if (step.focus) {
            EXPECT_EQ(QApplication::focusWidget(), step.focus);
        }
    }
    EXPECT_FALSE(form_.CheckBoxOpenpassword->isChecked());
    EXPECT_FALSE(form_.CheckBoxRestrictions->isChecked());

    ShowPage(form_, form_.TabSheet1);
    // Two clicks turn the bookmark box on and then off, and the three outline controls must follow
    // it each time.
    for (bool on : {true, false}) {
        Click(form_.CheckBoxBookmark);
        for (QWidget* control : std::initializer_list<QWidget*>{
                 form_.RadioBOutlineWOType, form_.RadioBOutlineWithType, form_.CheckBoxShowbookmark})
            EXPECT_EQ(control->isEnabled(), on) << control->objectName().toStdString();
    }
}

TEST_F(TForm3Test, StoringWritesEveryValueAsTextAndPasswordsSealed) {
    Open(form_);
    ShowPage(form_, form_.TabSheet2);
    Type(form_.EditAuthor, "Ann ");
    // The title is set directly rather than typed, since it holds non-ASCII letters given as UTF-8
    // bytes.
    form_.EditTitle->setText(QString::fromUtf8("\xC3\x89t\xC3\xA9"));
    Type(form_.EditKeywords, "k1, k2");
    ShowPage(form_, form_.TabSheet3);
    Click(form_.CheckBoxSecurity);
    Click(form_.CheckBoxOpenpassword);
    Type(form_.EditUser, "user pw");
    Click(form_.CheckBoxRestrictions);
    Type(form_.EditOwner, " owner pw ");
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             form_.CheckBoxAllwPrint, form_.RadioButtonHighResolution, form_.CheckBoxAllwCopy,
             form_.CheckBoxAllwAddAnno, form_.CheckBoxAllwCopyacce})
        Click(button);
    ShowPage(form_, form_.TabSheet1);
    Click(form_.CheckBoxBookmark);
    Click(form_.RadioBOutlineWithType);

    // A successful save closes the dialog as accepted and raises no alert.
    Click(form_.SpeedButton1);
    EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join('\n').toStdString();
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(form_.result(), QDialog::Accepted);

    // Booleans are stored as "true" or "false", the print choice as "High" or "Low" and the
    // bookmark flags as "-1" or "0"; texts are stored verbatim, including the author's trailing
    // blank.
    const std::pair<std::string_view, const char*> expected[] = {
        {names::AddSecurityCheck, "true"},
        {names::OpenPasswordCheck, "true"},
        {names::OwnerPasswordCheck, "true"},
        {names::AllowPrint, "true"},
        {names::Print, "High"},
        {names::AllowCopy, "true"},
        {names::AllowChange, "false"},
        {names::AllowAnnotation, "true"},
        {names::AllowFormFill, "false"},
        {names::AllowCopyacce, "true"},
        {names::AllowAssemble, "false"},
        {names::Author, "Ann "},
        {names::Title, "\xC3\x89t\xC3\xA9"},
        {names::Subject, ""},
        {names::Keywords, "k1, k2"},
        {names::AddBookMark, "-1"},
        {names::AddBookMarkWOExtension, "0"},
        {names::AddBookMarkWExtension, "-1"},
        {names::ShowBookmarkPanel, "0"},
    };
    for (const auto& [name, text] : expected) EXPECT_EQ(Stored(name), text) << name;
    const std::string file = test::ReadFile(StoreFile());
    // Every name in names::All must appear as "name=" in the file, even when its value is empty.
    for (std::string_view name : names::All)
        EXPECT_NE(file.find(std::string(name) + "="), std::string::npos) << name; // every value written
    // Neither password appears in plain text in the file; each is stored as protected text that
    // ReadStoredPassword unseals back to the typed value, blanks included.
    EXPECT_EQ(file.find("user pw"), std::string::npos);
    EXPECT_EQ(file.find("owner pw"), std::string::npos);
    EXPECT_TRUE(IsProtectedText(Stored(names::OpenPassword)));
    EXPECT_TRUE(IsProtectedText(Stored(names::OwnerPassword)));
    EXPECT_EQ(OutputSettingsKey().ReadStoredPassword(names::OpenPassword), "user pw");
    EXPECT_EQ(OutputSettingsKey().ReadStoredPassword(names::OwnerPassword), " owner pw ");

    // Another dialog opened on the store shows it all back, the passwords masked.
    TForm3 other;
    Open(other);
    EXPECT_EQ(other.EditAuthor->text(), "Ann ");
    EXPECT_EQ(other.EditTitle->text().toStdString(), "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(other.EditKeywords->text(), "k1, k2");
    EXPECT_EQ(other.EditUser->text(), "user pw");
    EXPECT_EQ(other.EditOwner->text(), " owner pw ");
    EXPECT_EQ(other.EditUser->displayText().contains("user"), false);
    for (QAbstractButton* on : std::initializer_list<QAbstractButton*>{
             other.CheckBoxSecurity, other.CheckBoxOpenpassword, other.CheckBoxRestrictions,
             other.CheckBoxAllwPrint, other.RadioButtonHighResolution, other.CheckBoxAllwCopy,
             other.CheckBoxAllwAddAnno, other.CheckBoxAllwCopyacce, other.CheckBoxBookmark,
             other.RadioBOutlineWithType})
        EXPECT_TRUE(on->isChecked()) << on->objectName().toStdString();
    for (QAbstractButton* off : std::initializer_list<QAbstractButton*>{
             other.CheckBoxAllwChange, other.CheckBoxAllwFFill, other.CheckBoxAllwAssemble,
             other.RadioBOutlineWOType, other.CheckBoxShowbookmark})
        EXPECT_FALSE(off->isChecked()) << off->objectName().toStdString();
    EXPECT_TRUE(other.EditOwner->isEnabled());
    EXPECT_TRUE(other.Panel2->isEnabled());
}

// Turning security off unchecks the open password box, so the typed password is discarded and both
// stored passwords are empty.
TEST_F(TForm3Test, StoringWithoutSecurityWritesNoPasswordsAndCloses) {
    Open(form_);
    ShowPage(form_, form_.TabSheet3);
    Click(form_.CheckBoxSecurity);
    Click(form_.CheckBoxOpenpassword);
    Type(form_.EditUser, "secret");
    Click(form_.CheckBoxSecurity); // off again: the password box goes off with it
    Click(form_.SpeedButton1);
    EXPECT_TRUE(alerts_.isEmpty());
    EXPECT_FALSE(form_.isVisible());
    for (std::string_view name :
         {names::AddSecurityCheck, names::OpenPasswordCheck, names::OwnerPasswordCheck})
        EXPECT_EQ(Stored(name), "false") << name;
    EXPECT_EQ(Stored(names::OpenPassword), "");
    EXPECT_EQ(Stored(names::OwnerPassword), "");
    EXPECT_EQ(Stored(names::Print), "Low");
    EXPECT_EQ(Stored(names::AddBookMark), "0");
    EXPECT_EQ(Stored(names::AddBookMarkWOExtension), "-1");
}

// Each case gets its own folder, config home and dialog, because a refused save still writes part
// of the store. Passwords made only of blanks count as missing, but " u " is accepted. With
// security on and neither password box checked, the dialog asks for one; the open password is
// checked before the owner password.
TEST(TForm3Store, ChecksThePasswordsBeforeClosing) {
    struct Case {
        const char* what;
        bool open;
        const char* user;
        bool restricted;
        const char* owner;
        const char* alert; // nullptr: stored and closed
        // A pointer to the edit member that should hold the focus after the alert, or null when no
        // focus is checked.
        QLineEdit* TForm3::*focus;
    };
    const Case cases[] = {
        {"no password chosen", false, "", false, "", "Please select password.", nullptr},
        {"open password of blanks", true, "  ", false, "", "No open password provided.", &TForm3::EditUser},
        {"open password empty, owner given", true, "", true, "x", "No open password provided.",
         &TForm3::EditUser},
        {"owner password of three blanks", false, "", true, "   ", "No owner password provided.",
         &TForm3::EditOwner},
        {"open given, owner empty", true, "u", true, "", "No owner password provided.", &TForm3::EditOwner},
        {"open only", true, "u", false, "", nullptr, nullptr},
        {"owner only", false, "", true, "o", nullptr, nullptr},
        {"both", true, " u ", true, "o", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        ConfigHome home(dir.path());
        TForm3 form;
        QStringList alerts;
        form.ShowAlert = [&](const QString& text) { alerts << text; };
        Open(form);
        ShowPage(form, form.TabSheet3);
        Click(form.CheckBoxSecurity);
        if (c.open) {
            Click(form.CheckBoxOpenpassword);
            Type(form.EditUser, c.user);
        }
        if (c.restricted) {
            Click(form.CheckBoxRestrictions);
            Type(form.EditOwner, c.owner);
        }
        ShowPage(form, form.TabSheet2);
        // Save is clicked from the properties page, so the checks below also show that a refusal
        // brings the security page back to the front.
        Click(form.SpeedButton1);

        if (!c.alert) {
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(Stored(names::AddSecurityCheck), "true");
            EXPECT_EQ(Stored(names::OpenPasswordCheck), c.open ? "true" : "false");
            EXPECT_EQ(Stored(names::OwnerPasswordCheck), c.restricted ? "true" : "false");
            continue;
        }
        // Exactly one alert per refused save.
        EXPECT_EQ(alerts, QStringList{c.alert});
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet3);
        // The store holds no security; the controls still show the user's choice, to be corrected.
        for (std::string_view name :
             {names::AddSecurityCheck, names::OpenPasswordCheck, names::OwnerPasswordCheck})
            EXPECT_EQ(Stored(name), "false") << name;
        // The owner password text is written even though the save was refused, while all three
        // security flags remain "false".
        EXPECT_EQ(OutputSettingsKey().ReadStoredPassword(names::OwnerPassword), c.restricted ? c.owner : "");
        EXPECT_TRUE(form.CheckBoxSecurity->isChecked());
        EXPECT_EQ(form.CheckBoxOpenpassword->isChecked(), c.open);
        EXPECT_EQ(form.CheckBoxRestrictions->isChecked(), c.restricted);
        if (c.focus) {
            EXPECT_EQ(QApplication::focusWidget(), form.*c.focus);
        }
        ASSERT_TRUE(ServeReloads(form));
        // Reloads still pending after the refusal must not reset the boxes from the store's
        // "false" values.
        EXPECT_TRUE(form.CheckBoxSecurity->isChecked()); // no late reload of the reset flags
    }
}

TEST_F(TForm3Test, AlertsAreWarningBoxesCalledAlert) {
    // This form keeps its default ShowAlert, so a real message box appears.
    TForm3 form; // the alert as the user sees it
    Open(form);
    ShowPage(form, form.TabSheet3);
    Click(form.CheckBoxSecurity);

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QTimer watcher;
    // The click blocks inside the modal box, so a timer polling every 10 ms reads the active modal
    // box's title, text, icon and buttons and then accepts it to let the click return.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        box->accept();
    });
    watcher.start(10);
    Click(form.SpeedButton1);
    watcher.stop();
    EXPECT_EQ(title, "Alert!");
    EXPECT_EQ(text, "Please select password.");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    // The refused save leaves the dialog open and stores no security.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(Stored(names::AddSecurityCheck), "false");
}

// After a first save of "Stored", a second opening types new values and cancels; the dialog then
// reloads from the store, and the store itself is left unchanged.
TEST_F(TForm3Test, CancelDiscardsEditsAndTheLastPageStaysInFront) {
    Open(form_);
    ShowPage(form_, form_.TabSheet2);
    Type(form_.EditAuthor, "Stored");
    Click(form_.SpeedButton1);
    ASSERT_FALSE(form_.isVisible());

    Open(form_);
    // Reopening keeps the page that was in front when the dialog last closed.
    EXPECT_EQ(form_.PageControl1->currentWidget(), form_.TabSheet2);
    Type(form_.EditAuthor, "Typed");
    ShowPage(form_, form_.TabSheet3);
    Click(form_.CheckBoxSecurity);
    // Changing the security box does not reload other pages while the dialog is open.
    EXPECT_EQ(form_.EditAuthor->text(), "Typed"); // no page is reloaded while the dialog is open
    Click(form_.SpeedButton2);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(form_.result(), QDialog::Rejected);
    ASSERT_TRUE(ServeReloads(form_));
    // Only after Cancel does the reload put the stored author back.
    EXPECT_EQ(form_.EditAuthor->text(), "Stored");
    EXPECT_FALSE(form_.CheckBoxSecurity->isChecked());
    EXPECT_EQ(Stored(names::Author), "Stored");
    EXPECT_EQ(Stored(names::AddSecurityCheck), "false");
}

// What is typed on one page stays while the user looks at the others, until Save or Cancel.
TEST_F(TForm3Test, EditsSurviveMovingBetweenPagesUntilSaveOrCancel) {
    // Values are stored before the dialog opens, so the first reload shows them.
    Store({{names::Title, "Stored title"}, {names::Author, "Stored author"}});
    Open(form_);
    ShowPage(form_, form_.TabSheet2);
    EXPECT_EQ(form_.EditTitle->text(), "Stored title");
    Type(form_.EditAuthor, "typed author");
    Type(form_.EditTitle, "typed title");
    ShowPage(form_, form_.TabSheet3);
    Click(form_.CheckBoxSecurity); // on
    ShowPage(form_, form_.TabSheet1);
    ShowPage(form_, form_.TabSheet2);
    EXPECT_EQ(form_.EditAuthor->text(), "typed author");
    EXPECT_EQ(form_.EditTitle->text(), "typed title");
    ShowPage(form_, form_.TabSheet3);
    EXPECT_TRUE(form_.CheckBoxSecurity->isChecked());

    // Cancel gives them up; the close box too.
    Click(form_.SpeedButton2);
    ASSERT_TRUE(ServeReloads(form_));
    EXPECT_EQ(form_.EditTitle->text(), "Stored title");
    EXPECT_FALSE(form_.CheckBoxSecurity->isChecked());
    Open(form_);
    ShowPage(form_, form_.TabSheet2);
    Type(form_.EditTitle, "typed again");
    // Closing through the window's close box discards edits the same way Cancel does.
    form_.close();
    ASSERT_TRUE(ServeReloads(form_));
    EXPECT_EQ(form_.EditTitle->text(), "Stored title");
    EXPECT_EQ(Stored(names::Title), "Stored title");

    // Save stores them, typed on another page than the one in front.
    Open(form_);
    ShowPage(form_, form_.TabSheet2);
    Type(form_.EditTitle, "saved title");
    ShowPage(form_, form_.TabSheet1);
    Click(form_.SpeedButton1);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(Stored(names::Title), "saved title");
    EXPECT_EQ(Stored(names::Author), "Stored author");
}

// Enter presses Save (or the button that has the focus); Escape cancels.
TEST_F(TForm3Test, EnterSavesAndEscapeCancels) {
    Open(form_);
    ShowPage(form_, form_.TabSheet2);
    Type(form_.EditAuthor, "by Enter");
    QTest::keyClick(form_.EditAuthor, Qt::Key_Return);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(form_.result(), QDialog::Accepted);
    EXPECT_EQ(Stored(names::Author), "by Enter");

    Open(form_);
    Type(form_.EditAuthor, "not stored");
    form_.SpeedButton2->setFocus();
    QTest::keyClick(form_.SpeedButton2, Qt::Key_Return);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(form_.result(), QDialog::Rejected);

    Open(form_);
    Type(form_.EditAuthor, "not stored either");
    QTest::keyClick(form_.EditAuthor, Qt::Key_Escape);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(Stored(names::Author), "by Enter");
}

// Numbers read as true when non-zero and false when zero, including "-0", "0.0" and "0e5", with
// surrounding blanks allowed; "true" and "false" match in any letter case. Any other text is not
// boolean, and the reload stops at that value, leaving it and every later control as it was.
TEST_F(TForm3Test, BookmarkFlagsAreReadAsBooleanText) {
    struct Case {
        const char* text;
        std::optional<bool> value; // nullopt: not boolean text
    };
    const Case cases[] = {
        {"-1", true},         {"1", true},         {"2.5", true},           {"1e3", true},
        {" -1 ", true},       {"TRUE", true},      {"tRuE", true},          {"0", false},
        {"-0", false},        {"0.0", false},      {"0e5", false},          {"false", false},
        {"FaLsE", false},     {"", std::nullopt},  {"yes", std::nullopt},   {"-1x", std::nullopt},
        {"1e", std::nullopt}, {".", std::nullopt}, {"truex", std::nullopt},
    };
    Open(form_);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        Store({{names::AddBookMark, c.text},
               {names::AddBookMarkWOExtension, "0"},
               {names::AddBookMarkWExtension, "-1"},
               {names::ShowBookmarkPanel, "-1"}});
        // The box starts opposite to the expected value, so a correct read shows as a change; for
        // text that is not boolean it starts checked.
        const bool before = c.value ? !*c.value : true;
        form_.CheckBoxBookmark->setChecked(before);
        // The other controls start opposite to their stored values, so each one that is read
        // visibly changes.
        form_.RadioBOutlineWOType->setChecked(true);
        form_.CheckBoxShowbookmark->setChecked(false);
        form_.RequestReloadAll();
        ASSERT_TRUE(ServeReloads(form_));
        if (!c.value) {
            // The reload stops at the first value: nothing changes.
            EXPECT_EQ(form_.CheckBoxBookmark->isChecked(), before);
            EXPECT_TRUE(form_.RadioBOutlineWOType->isChecked());
            EXPECT_FALSE(form_.CheckBoxShowbookmark->isChecked());
            continue;
        }
        EXPECT_EQ(form_.CheckBoxBookmark->isChecked(), *c.value);
        EXPECT_FALSE(form_.RadioBOutlineWOType->isChecked());
        EXPECT_TRUE(form_.RadioBOutlineWithType->isChecked());
        EXPECT_TRUE(form_.CheckBoxShowbookmark->isChecked());
        EXPECT_EQ(form_.CheckBoxShowbookmark->isEnabled(), *c.value);
    }
}

TEST_F(TForm3Test, AMalformedBookmarkFlagEndsTheReloadThere) {
    // The first two flags are applied: the box turns on and outline without type is turned off as
    // stored. The reload then stops at the bad third flag, so outline with type is not set and the
    // show-bookmark box keeps its previous state.
    Store({{names::AddBookMark, "-1"},
           {names::AddBookMarkWOExtension, "0"},
           {names::AddBookMarkWExtension, "maybe"},
           {names::ShowBookmarkPanel, "-1"}});
    Open(form_);
    EXPECT_TRUE(form_.CheckBoxBookmark->isChecked());
    EXPECT_FALSE(form_.RadioBOutlineWOType->isChecked()); // set off as stored
    EXPECT_FALSE(form_.RadioBOutlineWithType->isChecked());
    EXPECT_FALSE(form_.CheckBoxShowbookmark->isChecked()); // after the error: as it was
}

// Not in the original behaviour: a store that cannot be opened is reported instead of ignored.
TEST_F(TForm3Test, AStoreThatCannotBeOpenedIsReportedAndTheDialogStaysOpen) {
    // A folder sits where the store file belongs, so the store can be neither read nor written.
    std::filesystem::create_directories(StoreFile()); // a folder where the file should be
    Open(form_);
    ShowPage(form_, form_.TabSheet2);
    Type(form_.EditAuthor, "kept");
    Click(form_.SpeedButton1);
    // Its passwords cannot be opened either: said when the dialog opened.
    ASSERT_EQ(alerts_.size(), 2);
    EXPECT_EQ(alerts_[0].toStdString(), kStoredPasswordsUnreadable);
    EXPECT_TRUE(alerts_[1].contains("could not be saved")) << alerts_[1].toStdString();
    EXPECT_TRUE(alerts_[1].contains(QString::fromStdString(StoreFile().string())))
        << alerts_[1].toStdString();
    EXPECT_TRUE(form_.isVisible());
    // A reload after the failed save finds nothing to read, so the typed author stays.
    form_.RequestReloadAll();
    ASSERT_TRUE(ServeReloads(form_));
    EXPECT_EQ(form_.EditAuthor->text(), "kept"); // reloading changes nothing either
}

// Sealed passwords that cannot be opened are said once per opening and not shown; the user types them again.
TEST_F(TForm3Test, StoredPasswordsThatCannotBeOpenedAreSaidAndLeftEmpty) {
    const auto store = StoreFile(), keyFile = dir_ / "Microsoft" / "velmoPictavo.key";
    {
        // With the store and key intact, the sealed open password reads back with no alert.
        test::StoreSealedPasswords(store, keyFile);
        TForm3 form;
        QStringList alerts;
        form.ShowAlert = [&](const QString& text) { alerts << text; };
        Open(form);
        EXPECT_TRUE(alerts.isEmpty());
        EXPECT_EQ(form.EditUser->text(), "open me");
    }
    // Each damage from the test support is applied to a freshly sealed store in an emptied folder.
    for (const test::PasswordDamage& damage : test::PasswordDamages()) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove_all(store.parent_path());
        std::filesystem::create_directories(store.parent_path());
        test::StoreSealedPasswords(store, keyFile);
        damage.apply(store, keyFile);
        TForm3 form;
        QStringList alerts;
        form.ShowAlert = [&](const QString& text) { alerts << text; };
        // Text left in the edit beforehand must be cleared when the sealed password cannot be
        // opened.
        form.EditUser->setText("left from before");
        Open(form);
        ShowPage(form, form.TabSheet3);
        ShowPage(form, form.TabSheet2);
        ShowPage(form, form.TabSheet3);
        // The alert appears once per opening, however many times the pages are switched and
        // reloaded.
        EXPECT_EQ(alerts, QStringList{QString::fromUtf8(kStoredPasswordsUnreadable.data())});
        EXPECT_EQ(form.EditUser->text(), "");
        EXPECT_EQ(form.EditOwner->text(), "");
        form.reject();
        Open(form); // a new opening says it again
        EXPECT_EQ(alerts.count(QString::fromUtf8(kStoredPasswordsUnreadable.data())), 2);
        // The save is tried only when the store itself still opens; the stored open password box
        // is then checked with an empty field, so the third alert is the refusal.
        if (OutputSettingsKey().IsOpen()) {
            // Saving as loaded is refused: the password box is on and its field empty.
            Click(form.SpeedButton1);
            EXPECT_EQ(alerts.value(2), "No open password provided.");
            EXPECT_TRUE(form.isVisible());
        }
    }
}


// PDF/A files cannot be encrypted: whichever box is checked first disables the other, with a note saying why;
// the choice is stored like the other output values and read back.
TEST_F(TForm3Test, ArchivalPdfAndSecurityExcludeEachOther) {
    // Checking either box disables the other and shows a note on the other's page; unchecking it
    // enables both again and hides the note. Note visibility is checked against each page, because
    // the page may not be in front.
    Open(form_);
    EXPECT_EQ(form_.CheckBoxArchival->text(), "Archival PDF (PDF/A)");
    struct Step {
        QWidget* page;
        QAbstractButton* button;
        bool archivalEnabled, securityEnabled, archivalNote, securityNote;
    };
    const Step steps[] = {
        {form_.TabSheet2, form_.CheckBoxArchival, true, false, false, true},  // archival on
        {form_.TabSheet2, form_.CheckBoxArchival, true, true, false, false},  // archival off
        {form_.TabSheet3, form_.CheckBoxSecurity, false, true, true, false},  // security on
        {form_.TabSheet3, form_.CheckBoxSecurity, true, true, false, false},  // security off
        {form_.TabSheet2, form_.CheckBoxArchival, true, false, false, true},  // archival on again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button->text().toStdString() + (step.button->isChecked() ? " off" : " on"));
        ShowPage(form_, step.page);
        Click(step.button);
        EXPECT_EQ(form_.CheckBoxArchival->isEnabled(), step.archivalEnabled);
        EXPECT_EQ(form_.CheckBoxSecurity->isEnabled(), step.securityEnabled);
        EXPECT_EQ(form_.LabelArchivalNote->isVisibleTo(form_.TabSheet2), step.archivalNote);
        EXPECT_EQ(form_.LabelSecurityNote->isVisibleTo(form_.TabSheet3), step.securityNote);
    }
    EXPECT_TRUE(form_.LabelSecurityNote->text().contains("cannot be encrypted"));
    Click(form_.SpeedButton1);
    EXPECT_TRUE(alerts_.isEmpty()) << alerts_.join("\n").toStdString();
    // Archival is stored like the other output values, and security stays off.
    EXPECT_EQ(Stored(names::ArchivalPdfCheck), "true");
    EXPECT_EQ(Stored(names::AddSecurityCheck), "false");

    // Read back when the dialog opens again.
    TForm3 again;
    Open(again);
    EXPECT_TRUE(again.CheckBoxArchival->isChecked());
    // Read back as stored, archival disables the security box at once.
    EXPECT_FALSE(again.CheckBoxSecurity->isEnabled());

    // Both on in a store edited by hand: both stay free to be turned off, and saving so is refused.
    Store({{names::ArchivalPdfCheck, "true"}, {names::AddSecurityCheck, "true"}, {names::OpenPasswordCheck, "true"}});
    TForm3 both;
    QStringList alerts;
    both.ShowAlert = [&](const QString& text) { alerts << text; };
    Open(both);
    EXPECT_TRUE(both.CheckBoxArchival->isEnabled());
    EXPECT_TRUE(both.CheckBoxSecurity->isEnabled());
    EXPECT_FALSE(both.StoreOutputSettings());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front().contains("PDF/A")) << alerts.front().toStdString();
}

} // namespace
} // namespace pictavo
