// Ways a store's sealed passwords stop opening, shared by the store, driver, command-line, dialog and window
// tests. Header only: its users link the output settings store.
#pragma once

#include "platform/protect/protect.h"
#include "settings/output_settings_key.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pictavo::test {

// Security on with both passwords sealed under `keyFile`.
inline void StoreSealedPasswords(const std::filesystem::path& store, const std::filesystem::path& keyFile) {
    namespace names = OutputSettingNames;
    // ASSERT_TRUE in a void helper returns only from the helper, so the caller goes on unless it
    // checks for a fatal failure.
    OutputSettingsKey key(store, keyFile);
    for (auto name : {names::AddSecurityCheck, names::OpenPasswordCheck, names::OwnerPasswordCheck})
        ASSERT_TRUE(key.WriteStoredValue(name, kTrueText));
    ASSERT_TRUE(key.WriteStoredPassword(names::OpenPassword, "open me"));
    ASSERT_TRUE(key.WriteStoredPassword(names::OwnerPassword, "owner"));
    // The values are written to the store file only here, so keys opened later see them.
    ASSERT_TRUE(key.Sync());
}

// One named way to damage a store set up by StoreSealedPasswords; `apply` is given the store and
// its key file.
struct PasswordDamage {
    const char* name;
    void (*apply)(const std::filesystem::path& store, const std::filesystem::path& keyFile);
};

inline void RewriteStored(const std::filesystem::path& store, const std::filesystem::path& keyFile,
                          std::string_view name, const std::string& text) {
    OutputSettingsKey key(store, keyFile);
    // The text is written as it stands, without sealing, so a test can store any bytes in place of
    // a sealed value.
    ASSERT_TRUE(key.WriteStoredValue(name, text));
    ASSERT_TRUE(key.Sync());
}

inline const std::vector<PasswordDamage>& PasswordDamages() {
    namespace fs = std::filesystem;
    // Built once on first call; the lambdas capture nothing, so each converts to the plain
    // function pointer `apply`.
    static const std::vector<PasswordDamage> damages = {
        {"key file deleted", [](const fs::path&, const fs::path& k) { fs::remove(k); }},
        {"key file replaced", [](const fs::path&, const fs::path& k) { WriteFile(k, std::string(32, 'k')); }},
        {"key file truncated", [](const fs::path&, const fs::path& k) { WriteFile(k, ReadFile(k).substr(0, 16)); }},
        {"key file made a symbolic link",
         [](const fs::path&, const fs::path& k) {
             fs::rename(k, fs::path(k) += ".real");
             // The link target is a relative name, resolved in the key file's folder, so the same
             // key bytes are still reached through the link.
             fs::create_symlink(fs::path(k).filename() += ".real", k);
         }},
        {"sealed value truncated",
         [](const fs::path& s, const fs::path& k) {
             const std::string sealed = OutputSettingsKey(s, k).ReadStoredValue(OutputSettingNames::OpenPassword);
             // Drops the last 4 characters of the sealed open password.
             RewriteStored(s, k, OutputSettingNames::OpenPassword, sealed.substr(0, sealed.size() - 4));
         }},
        {"store cut inside a sealed value",
         [](const fs::path& s, const fs::path& k) {
             // Stores a short text in place of the sealed open password, as if the file had been
             // cut partway through the value.
             RewriteStored(s, k, OutputSettingNames::OpenPassword, "pictavo-prot");
         }},
        {"sealed value of an unknown version",
         [](const fs::path& s, const fs::path& k) {
             std::string sealed = OutputSettingsKey(s, k).ReadStoredValue(OutputSettingNames::OwnerPassword);
             // Only the prefix is swapped, for one naming version 2, so the rest of the sealed
             // value is unchanged.
             sealed.replace(0, kProtectedPrefix.size(), "pictavo-protected:2:");
             RewriteStored(s, k, OutputSettingNames::OwnerPassword, sealed);
         }},
        {"sealed value from another key",
         [](const fs::path& s, const fs::path& k) {
             // The same password is sealed under a key at a different path. That value is stored,
             // so unsealing it with `k` must fail.
             const auto foreign = ProtectText("owner", fs::path(k) += ".other");
             ASSERT_TRUE(foreign);
             RewriteStored(s, k, OutputSettingNames::OwnerPassword, *foreign);
         }},
        {"store file unreadable",
         [](const fs::path& s, const fs::path&) {
             // A folder in its place: unreadable even to root, who reads any file whatever its mode.
             fs::remove(s);
             fs::create_directory(s);
         }},
    };
    return damages;
}

} // namespace pictavo::test
