// Protected storage of secrets for the current user on this machine: AES-256-GCM under a key derived from a
// random per-user key file (mode 0600) and the machine id. A protected value is text that starts with
// kProtectedPrefix; anything else is a value stored plainly and is read as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

inline constexpr std::string_view kProtectedPrefix = "pictavo-protected:1:";

// The key file beside the user's settings: $XDG_CONFIG_HOME (else ~/.config) / Microsoft / velmoPictavo.key.
std::filesystem::path DefaultProtectionKeyFile();

// Seals `clear` under the key of `keyFile` (made on first use, readable by the user only). Empty text stays
// empty. Returns nullopt when the key cannot be read or made.
std::optional<std::string> ProtectText(std::string_view clear, const std::filesystem::path& keyFile);

// The clear text of a protected value; a value without the prefix is returned unchanged. nullopt when the
// value is protected but cannot be opened (another user or machine, a damaged value, no key).
std::optional<std::string> UnprotectText(std::string_view stored, const std::filesystem::path& keyFile);

bool IsProtectedText(std::string_view stored);

} // namespace pictavo
