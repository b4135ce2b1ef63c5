#include "settings/output_settings_key.h"

#include "platform/protect/protect.h"

#include <QByteArray>
#include <QSettings>
#include <QString>

namespace pictavo {

namespace {

QString Key(std::string_view name) { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }

std::filesystem::path DefaultStoreFile() {
    // The key file's folder is the store's folder: both follow XDG_CONFIG_HOME when it is read.
    return DefaultProtectionKeyFile().parent_path() / "velmoPictavo.conf";
}

} // namespace

OutputSettingsKey::OutputSettingsKey()
#ifdef _WIN32
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Microsoft",
                                            "velmoPictavo")),
      keyFile_(DefaultProtectionKeyFile())
#else
    : OutputSettingsKey(DefaultStoreFile(), DefaultProtectionKeyFile())
#endif
{
#ifdef _WIN32
    open_ = settings_->status() == QSettings::NoError;
#endif
}

OutputSettingsKey::OutputSettingsKey(const std::filesystem::path& file, const std::filesystem::path& keyFile)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat)),
      keyFile_(keyFile) {
    // A file that exists but cannot be read or parsed: no values, and it is not overwritten.
    open_ = settings_->status() == QSettings::NoError;
    settings_->setFallbacksEnabled(false);
}

OutputSettingsKey::~OutputSettingsKey() {
    if (open_) settings_->sync();
}

bool OutputSettingsKey::IsOpen() const { return open_; }

std::string OutputSettingsKey::ReadStoredValue(std::string_view name) const {
    if (!open_) return {};
    const QVariant value = settings_->value(Key(name));
    // Only text values count; anything else reads as missing.
    if (!value.isValid() || !value.canConvert<QString>()) return {};
    return value.toString().toStdString();
}

bool OutputSettingsKey::WriteStoredValue(std::string_view name, std::string_view text) {
    if (!open_) return false;
    settings_->setValue(Key(name), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}

std::optional<std::string> OutputSettingsKey::ReadStoredPassword(std::string_view name) const {
    if (!open_) return std::nullopt;
    return UnprotectText(ReadStoredValue(name), keyFile_);
}

std::string OutputSettingsKey::PasswordProblem() const {
    if (std::string problem = ProtectionKeyProblem(keyFile_); !problem.empty()) return problem;
    return std::string(kStoredPasswordsUnreadable);
}

bool OutputSettingsKey::WriteStoredPassword(std::string_view name, std::string_view text) {
    if (!open_) return false;
    const auto sealed = ProtectText(text, keyFile_);
    // Never fall back to the clear text: no value is better than a readable password.
    if (!sealed) return false;
    return WriteStoredValue(name, *sealed);
}

bool OutputSettingsKey::Sync() {
    if (!open_) return false;
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

} // namespace pictavo
