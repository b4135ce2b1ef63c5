// The per-user store of the output settings: document properties, security and bookmarks. Every value is
// text; a value that is missing reads as empty. Passwords are kept protected (platform/protect), and a
// password stored plainly is still read as it is.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

namespace pictavo {

// The value names, in the order the output settings dialog writes them.
namespace OutputSettingNames {
inline constexpr std::string_view AddSecurityCheck = "AddSecurityCheck";
inline constexpr std::string_view OpenPasswordCheck = "OpenPasswordCheck";
inline constexpr std::string_view OpenPassword = "OpenPassword";
inline constexpr std::string_view OwnerPasswordCheck = "OwnerPasswordCheck";
inline constexpr std::string_view OwnerPassword = "OwnerPassword";
inline constexpr std::string_view AllowPrint = "AllowPrint";
inline constexpr std::string_view Print = "Print";
inline constexpr std::string_view AllowCopy = "AllowCopy";
inline constexpr std::string_view AllowChange = "AllowChange";
inline constexpr std::string_view AllowAnnotation = "AllowAnnotation";
inline constexpr std::string_view AllowFormFill = "AllowFormFill";
inline constexpr std::string_view AllowCopyacce = "AllowCopyacce";
inline constexpr std::string_view AllowAssemble = "AllowAssemble";
inline constexpr std::string_view Author = "author";
inline constexpr std::string_view Title = "title";
inline constexpr std::string_view Subject = "subject";
inline constexpr std::string_view Keywords = "keywords";
inline constexpr std::string_view AddBookMark = "AddBookMark";
inline constexpr std::string_view AddBookMarkWOExtension = "AddBookMarkWOExtension";
inline constexpr std::string_view AddBookMarkWExtension = "AddBookMarkWExtension";
inline constexpr std::string_view ShowBookmarkPanel = "ShowBookmarkPanel";
inline constexpr std::string_view ArchivalPdfCheck = "ArchivalPdfCheck";

inline constexpr std::array<std::string_view, 22> All = {
    AddSecurityCheck, OpenPasswordCheck, OpenPassword,  OwnerPasswordCheck, OwnerPassword, AllowPrint,
    Print,            AllowCopy,         AllowChange,   AllowAnnotation,    AllowFormFill, AllowCopyacce,
    AllowAssemble,    Author,            Title,         Subject,            Keywords,      AddBookMark,
    AddBookMarkWOExtension, AddBookMarkWExtension, ShowBookmarkPanel, ArchivalPdfCheck};
} // namespace OutputSettingNames

// The texts the flags are written with: security flags as words, bookmark flags as numbers.
inline constexpr std::string_view kTrueText = "true";
inline constexpr std::string_view kFalseText = "false";
inline constexpr std::string_view kBookmarkOn = "-1";
inline constexpr std::string_view kBookmarkOff = "0";
inline constexpr std::string_view kPrintHigh = "High";
inline constexpr std::string_view kPrintLow = "Low";

// Why a conversion with security, or the output settings dialog, cannot use the stored passwords.
inline constexpr std::string_view kStoredPasswordsUnreadable =
    "the stored passwords cannot be opened; enter them again in Output Settings";

class OutputSettingsKey {
public:
    // The user's store: ~/.config/Microsoft/velmoPictavo.conf on Linux (following XDG_CONFIG_HOME), the
    // registry key Software\Microsoft\velmoPictavo on Windows. Made when first written.
    OutputSettingsKey();
    // A store in the given file, its protection key beside the user's (tests and tools).
    OutputSettingsKey(const std::filesystem::path& file, const std::filesystem::path& keyFile);
    ~OutputSettingsKey();
    OutputSettingsKey(const OutputSettingsKey&) = delete;
    OutputSettingsKey& operator=(const OutputSettingsKey&) = delete;

    // False when the store cannot be read (a damaged or unreadable file): every value then reads as empty and
    // nothing is written.
    bool IsOpen() const;

    // Texts are UTF-8.
    std::string ReadStoredValue(std::string_view name) const;
    bool WriteStoredValue(std::string_view name, std::string_view text);
    // Clear text; empty when none is stored. nullopt when the store cannot be read or the stored value is
    // sealed but cannot be opened here (another key, a damaged value or key file): never guessed as empty.
    std::optional<std::string> ReadStoredPassword(std::string_view name) const;
    // What to tell the user when a stored password cannot be read: the key file's problem when it has one
    // the user can mend, else kStoredPasswordsUnreadable.
    std::string PasswordProblem() const;
    bool WriteStoredPassword(std::string_view name, std::string_view text);

    // Writes pending values to the file; false when that fails.
    bool Sync();
    const std::filesystem::path& KeyFile() const { return keyFile_; }

private:
    std::unique_ptr<QSettings> settings_;
    std::filesystem::path keyFile_;
    bool open_ = false;
};

} // namespace pictavo
