/*
 * Tests the output settings store: stored values come back exactly as written, and page and image
 * settings fall back to defaults one field at a time. Passwords are sealed with a separate key
 * file, and ProtectText tells sealed text from clear text, refuses tampering, links and key files
 * open to others. Other tests cover the default location under XDG_CONFIG_HOME and stores that
 * cannot be read or whose sealed passwords are damaged. Most tests write through one
 * OutputSettingsKey in an inner scope and read through a new one, so only what reached the file is
 * seen.
 */
#include "settings/output_settings_key.h"
#include "settings/page_image_store.h"

#include "platform/protect/protect.h"
#include "support/stored_password_damage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace pictavo {
namespace {

namespace names = OutputSettingNames;

// gtest builds a new fixture for each test, so every test gets its own TempDir holding the store
// and key files.
class OutputSettingsKeyTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    // dir_ is declared first, so it is already constructed when these paths are built from it.
    std::filesystem::path file_ = dir_ / "store.conf";
    std::filesystem::path keyFile_ = dir_ / "store.key";
};

TEST_F(OutputSettingsKeyTest, ValuesAreKeptAsTheTextsWritten) {
    {
        OutputSettingsKey key(file_, keyFile_);
        ASSERT_TRUE(key.IsOpen());
        // A fresh store reads every known name as empty text.
        for (auto name : names::All) EXPECT_EQ(key.ReadStoredValue(name), "") << name; // nothing stored yet
        EXPECT_TRUE(key.WriteStoredValue(names::AddSecurityCheck, kTrueText));
        EXPECT_TRUE(key.WriteStoredValue(names::Print, kPrintLow));
        EXPECT_TRUE(key.WriteStoredValue(names::AddBookMark, kBookmarkOn));
        EXPECT_TRUE(key.WriteStoredValue(names::ShowBookmarkPanel, kBookmarkOff));
        // UTF-8, quotes, '=', ';', '#' and a trailing space, checked to come back verbatim.
        EXPECT_TRUE(key.WriteStoredValue(names::Author, "J\xC3\xBCrgen, \"quoted\" = ; # x "));
        EXPECT_TRUE(key.WriteStoredValue(names::Title, ""));
        EXPECT_TRUE(key.Sync());
    }
    // A second instance sees only what the synced file holds.
    OutputSettingsKey key(file_, keyFile_);
    EXPECT_EQ(key.ReadStoredValue(names::AddSecurityCheck), "true");
    EXPECT_EQ(key.ReadStoredValue(names::Print), "Low");
    EXPECT_EQ(key.ReadStoredValue(names::AddBookMark), "-1");
    EXPECT_EQ(key.ReadStoredValue(names::ShowBookmarkPanel), "0");
    EXPECT_EQ(key.ReadStoredValue(names::Author), "J\xC3\xBCrgen, \"quoted\" = ; # x ");
    EXPECT_EQ(key.ReadStoredValue(names::Title), "");
    EXPECT_EQ(key.ReadStoredValue(names::Subject), "");

    // The raw file keeps plain name=value lines for ordinary settings.
    const std::string text = test::ReadFile(file_);
    for (const char* line : {"AddSecurityCheck=true", "Print=Low", "AddBookMark=-1", "ShowBookmarkPanel=0"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// The page and image settings come back as written; a value missing or malformed gives its field's default.
TEST_F(OutputSettingsKeyTest, PageAndImageSettingsComeBackOrFallBackToDefaults) {
    // Every chosen value differs from its default, so a fallback would be visible.
    PageImageSettings chosen;
    chosen.ComboBox1 = 5; // A4
    chosen.EditPageWidth = "100";
    chosen.ComboBox3 = 1;
    chosen.ComboBox4 = kImageSizeCustom;
    chosen.EditImageHeight = "33";
    chosen.SpeedButtonDown = Anchor::BR;
    chosen.CheckBoxNegative = true;
    chosen.ComboBox5 = 3;
    chosen.CheckBoxJpgQlty = true;
    chosen.TrackBar1 = 42;
    chosen.ColorButton = ColorReduction::Monochrome;
    chosen.ThresholdButton = ThresholdKind::Custom;
    chosen.TrackBar3 = 17;
    chosen.EditThreshold = "17";
    chosen.CheckBoxOcr = true;
    chosen.EditOcrLanguages = "deu+fra";
    chosen.CheckBoxMaxDpi = true;
    chosen.SpinBoxMaxDpi = 300;
    {
        OutputSettingsKey key(file_, keyFile_);
        EXPECT_TRUE(WritePageImageSettings(key, chosen));
    }
    {
        // Reading works through a const key.
        const OutputSettingsKey key(file_, keyFile_);
        const PageImageSettings read = ReadPageImageSettings(key);
        EXPECT_EQ(read.ComboBox1, 5);
        EXPECT_EQ(read.EditPageWidth, "100");
        EXPECT_EQ(read.ComboBox3, 1);
        EXPECT_EQ(read.ComboBox4, kImageSizeCustom);
        EXPECT_EQ(read.EditImageHeight, "33");
        EXPECT_EQ(read.SpeedButtonDown, Anchor::BR);
        EXPECT_TRUE(read.CheckBoxNegative);
        // Never set, so it keeps its default of false.
        EXPECT_FALSE(read.CheckBoxFlipHorizontal);
        EXPECT_EQ(read.ComboBox5, 3);
        EXPECT_EQ(read.TrackBar1, 42);
        EXPECT_EQ(read.ColorButton, ColorReduction::Monochrome);
        EXPECT_EQ(read.ThresholdButton, ThresholdKind::Custom);
        EXPECT_EQ(read.TrackBar3, 17);
        EXPECT_EQ(read.EditOcrLanguages, "deu+fra");
        EXPECT_EQ(read.SpinBoxMaxDpi, 300);
    }
    struct Damage {
        std::string_view field, text;
    };
    const PageImageSettings defaults;
    // Each text is expected to be rejected: out of range, not a whole number, not a boolean text,
    // or with a leading space.
    const Damage damages[] = {{"ComboBox1", "51"},      {"ComboBox1", "A4"},     {"ComboBox5", "-1"},
                              {"TrackBar1", "101"},     {"TrackBar1", "42.5"},   {"SpeedButtonDown", "9"},
                              {"ColorButton", "x"},     {"CheckBoxNegative", "yes"}, {"SpinBoxMaxDpi", "49"},
                              {"TrackBar3", " 17"}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(std::string(d.field) + "=" + std::string(d.text));
        {
            OutputSettingsKey key(file_, keyFile_);
            // All chosen values are rewritten first, so each case damages only the one field under
            // test.
            ASSERT_TRUE(WritePageImageSettings(key, chosen));
            // The stored name is the page-image prefix followed by the field name.
            const std::string name = std::string(kPageImageValuePrefix) + std::string(d.field);
            ASSERT_TRUE(key.WriteStoredValue(name, d.text));
            ASSERT_TRUE(key.Sync());
        }
        const OutputSettingsKey key(file_, keyFile_);
        const PageImageSettings read = ReadPageImageSettings(key);
        // Picks the field under test; the last branch covers TrackBar3.
        const bool fellBack = d.field == "ComboBox1"         ? read.ComboBox1 == defaults.ComboBox1
                              : d.field == "ComboBox5"       ? read.ComboBox5 == defaults.ComboBox5
                              : d.field == "TrackBar1"       ? read.TrackBar1 == defaults.TrackBar1
                              : d.field == "SpeedButtonDown" ? read.SpeedButtonDown == defaults.SpeedButtonDown
                              : d.field == "ColorButton"     ? read.ColorButton == defaults.ColorButton
                              : d.field == "CheckBoxNegative" ? read.CheckBoxNegative == defaults.CheckBoxNegative
                              : d.field == "SpinBoxMaxDpi"   ? read.SpinBoxMaxDpi == defaults.SpinBoxMaxDpi
                                                             : read.TrackBar3 == defaults.TrackBar3;
        EXPECT_TRUE(fellBack);
        EXPECT_EQ(read.EditOcrLanguages, "deu+fra"); // the others are kept
    }
    // Nothing stored at all: every field its default.
    const OutputSettingsKey empty(dir_ / "none.conf", keyFile_);
    const PageImageSettings none = ReadPageImageSettings(empty);
    EXPECT_EQ(none.ComboBox1, defaults.ComboBox1);
    EXPECT_EQ(none.EditOcrLanguages, defaults.EditOcrLanguages);
    EXPECT_EQ(none.TrackBar1, defaults.TrackBar1);
}

TEST_F(OutputSettingsKeyTest, PasswordsAreNotReadableInTheFile) {
    const std::string secret = "s3cr\xC3\xA9t pass";
    {
        OutputSettingsKey key(file_, keyFile_);
        ASSERT_TRUE(key.WriteStoredPassword(names::OpenPassword, secret));
        ASSERT_TRUE(key.WriteStoredPassword(names::OwnerPassword, ""));
        key.Sync();
    }
    const std::string text = test::ReadFile(file_);
    // No fragment of the secret appears in the file; the sealed marker does.
    EXPECT_EQ(text.find("s3cr"), std::string::npos) << text;
    EXPECT_NE(text.find(kProtectedPrefix), std::string::npos) << text;

    OutputSettingsKey key(file_, keyFile_);
    EXPECT_EQ(key.ReadStoredPassword(names::OpenPassword), secret);
    // An empty password is stored as empty raw text, not sealed.
    EXPECT_EQ(key.ReadStoredPassword(names::OwnerPassword), ""); // an empty password is empty text
    EXPECT_EQ(key.ReadStoredValue(names::OwnerPassword), "");

    struct stat st {};
    ASSERT_EQ(stat(keyFile_.c_str(), &st), 0);
    // The key file is created readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A password stored plainly is read as it is; one sealed under another key cannot be opened.
    key.WriteStoredValue(names::OwnerPassword, "plain");
    // A raw value without the sealed marker is read as a plain password.
    EXPECT_EQ(key.ReadStoredPassword(names::OwnerPassword), "plain");
    OutputSettingsKey stranger(file_, dir_ / "other.key");
    // A different key cannot open the sealed value, giving nullopt rather than text.
    EXPECT_EQ(stranger.ReadStoredPassword(names::OpenPassword), std::nullopt);
}

TEST(ProtectText, SealsFreshlyAndRefusesTamperingAndLinks) {
    test::TempDir dir;
    const auto keyFile = dir / "k";
    const auto a = ProtectText("same", keyFile), b = ProtectText("same", keyFile);
    ASSERT_TRUE(a && b);
    // Two seals of the same text differ.
    EXPECT_NE(*a, *b); // a fresh nonce each time
    EXPECT_EQ(UnprotectText(*a, keyFile), "same");

    std::string tampered = *a;
    // Flipping one bit 20 characters past the prefix must make opening fail.
    tampered[kProtectedPrefix.size() + 20] ^= 1;
    EXPECT_EQ(UnprotectText(tampered, keyFile), std::nullopt);
    // A body that is not valid, and an empty body, both fail to open.
    EXPECT_EQ(UnprotectText(std::string(kProtectedPrefix) + "!!!", keyFile), std::nullopt);
    EXPECT_EQ(UnprotectText(std::string(kProtectedPrefix), keyFile), std::nullopt);

    // A key file planted as a link is not followed.
    const auto linked = dir / "linked";
    // A key file path that is a symbolic link is refused for sealing.
    std::filesystem::create_symlink(keyFile, linked);
    EXPECT_EQ(ProtectText("x", linked), std::nullopt);
}

// Anything that may be a sealed value cut short, or of another version, cannot be opened; only values that
// cannot be taken for sealed text are read as stored plainly.
TEST(ProtectText, ValuesThatStartLikeSealedTextAreNeverClearText) {
    test::TempDir dir;
    const auto keyFile = dir / "k";
    const auto sealed = ProtectText("secret", keyFile);
    ASSERT_TRUE(sealed);
    const std::string body = sealed->substr(kProtectedPrefix.size());
    // Leading parts of the marker, wrong or missing versions, a truncated seal and a seal with an
    // extra character all count as sealed and cannot be opened.
    const std::vector<std::string> damagedValues = {"p",
                                                    "pictavo",
                                                    "pictavo-prot",
                                                    "pictavo-protected",
                                                    "pictavo-protected:",
                                                    "pictavo-protected:1",
                                                    "pictavo-protected:1:",
                                                    "pictavo-protected:2:" + body,
                                                    "pictavo-protected:10:" + body,
                                                    "pictavo-protected::" + body,
                                                    "pictavo-protected:" + body,
                                                    sealed->substr(0, sealed->size() / 2),
                                                    *sealed + "="};
    for (const std::string& damaged : damagedValues) {
        EXPECT_TRUE(IsProtectedText(damaged)) << damaged;
        EXPECT_EQ(UnprotectText(damaged, keyFile), std::nullopt) << damaged;
    }
    // Values that leave the marker's spelling, differ in case or start with other characters are
    // clear text and come back unchanged.
    const std::vector<std::string> clearValues = {
        "plain",    "Pictavo-protected:1:",  "pictavo-protection",
        "pictavo2", " pictavo-protected:1:", "xpictavo-protected:1:" + body,
        "q"};
    for (const std::string& clear : clearValues) {
        EXPECT_FALSE(IsProtectedText(clear)) << clear;
        EXPECT_EQ(UnprotectText(clear, keyFile), clear);
    }
}

// A key file others can read or write is refused, as a private key is, and left exactly as it was; a missing
// one is still made for the user alone.
TEST(ProtectText, KeyFileOpenToOthersIsRefusedAndLeftAlone) {
    // Each mode grants group or others read or write access.
    for (const mode_t mode : {0640, 0604, 0620, 0660, 0644}) {
        SCOPED_TRACE(mode);
        test::TempDir dir;
        const auto keyFile = dir / "velmoPictavo.key";
        const auto sealed = ProtectText("secret", keyFile);
        ASSERT_TRUE(sealed);
        struct stat st {};
        ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(ProtectionKeyProblem(keyFile), "");

        ASSERT_EQ(chmod(keyFile.c_str(), mode), 0);
        const std::string key = test::ReadFile(keyFile);
        EXPECT_EQ(UnprotectText(*sealed, keyFile), std::nullopt);
        EXPECT_EQ(ProtectText("another", keyFile), std::nullopt);
        const std::string path = keyFile.string();
        // "readable by" when a group or other read bit is set: 0640 & 044 is nonzero, while 0620 &
        // 044 is 0 and gives "open to".
        const std::string expected = path + ": the key file is " +
                                     ((mode & 044) ? "readable by" : "open to") + " others; run chmod 600 " +
                                     path;
        EXPECT_EQ(ProtectionKeyProblem(keyFile), expected);
        const OutputSettingsKey store(dir / "store.conf", keyFile);
        // The store reports the same problem as ProtectionKeyProblem.
        EXPECT_EQ(store.PasswordProblem(), expected);
        ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
        // A refused key file keeps its mode and contents.
        EXPECT_EQ(st.st_mode & 0777, mode);
        EXPECT_EQ(test::ReadFile(keyFile), key);

        // Mended by the user, it opens again.
        ASSERT_EQ(chmod(keyFile.c_str(), 0600), 0);
        EXPECT_EQ(UnprotectText(*sealed, keyFile), "secret");
    }
}

TEST(OutputSettingsKeyStore, FollowsXdgConfigHome) {
    test::TempDir dir;
    // The previous value is saved so it can be restored at the end.
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = previous ? previous : "";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    {
        OutputSettingsKey key;
        ASSERT_TRUE(key.IsOpen());
        key.WriteStoredValue(names::Author, "me");
        key.WriteStoredPassword(names::OpenPassword, "pw");
    }
    // The default store and key are created under XDG_CONFIG_HOME/Microsoft.
    EXPECT_TRUE(std::filesystem::exists(dir / "Microsoft" / "velmoPictavo.conf"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Microsoft" / "velmoPictavo.key"));
    // A new default instance opens the password with the key created above.
    EXPECT_EQ(OutputSettingsKey().ReadStoredPassword(names::OpenPassword), "pw");
    if (previous) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(OutputSettingsKeyTest, AStoreThatCannotBeReadGivesEmptyValues) {
    // A folder where the file should be: nothing can be read or written, and nothing breaks.
    std::filesystem::create_directory(file_);
    OutputSettingsKey folder(file_, keyFile_);
    EXPECT_EQ(folder.ReadStoredValue(names::AddBookMark), "");
    folder.WriteStoredValue(names::AddBookMark, "-1");
    // The failed write shows up only when syncing.
    EXPECT_FALSE(folder.Sync());

    // Bytes that are no settings text at all.
    const auto damaged = dir_ / "damaged.conf";
    // The explicit length keeps the leading NUL byte from ending the text.
    test::WriteFile(damaged, std::string("\x00\xFF[[[\n=\n\xC3(AddBookMark=-1\n\x01", 27));
    OutputSettingsKey key(damaged, keyFile_);
    EXPECT_EQ(key.ReadStoredValue(names::Author), "");
    // A store that opens but holds garbage gives empty text for a password.
    EXPECT_EQ(key.ReadStoredPassword(names::OpenPassword), "");
    // A store that cannot be read at all: its passwords are unknown, not empty.
    EXPECT_EQ(folder.ReadStoredPassword(names::OpenPassword), std::nullopt);
}

TEST_F(OutputSettingsKeyTest, DamagedPasswordsAreReportedNotReadAsEmpty) {
    for (const test::PasswordDamage& damage : test::PasswordDamages()) {
        SCOPED_TRACE(damage.name);
        test::TempDir dir;
        const auto store = dir / "store.conf", keyFile = dir / "store.key";
        // Each case starts from freshly sealed passwords, then applies one damage to the store or
        // key file.
        test::StoreSealedPasswords(store, keyFile);
        damage.apply(store, keyFile);
        const OutputSettingsKey key(store, keyFile);
        const auto open = key.ReadStoredPassword(names::OpenPassword);
        const auto owner = key.ReadStoredPassword(names::OwnerPassword);
        // At least one of the two sealed passwords must be reported as unreadable.
        EXPECT_TRUE(!open || !owner) << (open ? *open : "-") << " / " << (owner ? *owner : "-");
        // Damage reaches the sealed values only: a password that was never stored is still empty.
        if (key.IsOpen()) {
            // A name that never held a sealed value still reads as empty.
            EXPECT_EQ(key.ReadStoredPassword(names::Author), "");
        }
    }
}

} // namespace
} // namespace pictavo
