// Protected storage of secrets for the current user on this machine: AES-256-GCM under a key derived from a
// random per-user key file (mode 0600) and the machine id. A protected value is text that starts with
// kProtectedPrefix; a value that cannot be taken for one (not a prefix of the marker, not starting with it)
// is a value stored plainly and is read as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

inline constexpr std::string_view kProtectedPrefix = "pictavo-protected:1:";
// What every protected value starts with, whatever its version.
inline constexpr std::string_view kProtectedMarker = "pictavo-protected:";

// The key file beside the user's settings: $XDG_CONFIG_HOME (else ~/.config) / Microsoft / velmoPictavo.key.
std::filesystem::path DefaultProtectionKeyFile();

// Seals `clear` under the key of `keyFile` (made on first use, readable by the user only). Empty text stays
// empty. Returns nullopt when the key cannot be read or made.
std::optional<std::string> ProtectText(std::string_view clear, const std::filesystem::path& keyFile);

// The clear text of a protected value; a plain value is returned unchanged. nullopt when the value is
// protected, or looks like a protected value cut short or of another version, and cannot be opened
// (another user or machine, a damaged value, no key, a key file open to others).
std::optional<std::string> UnprotectText(std::string_view stored, const std::filesystem::path& keyFile);

// True for every value that is, or may be taken for, protected text: the marker, any start of it, or a value
// that starts with it. Only the other values are plain.
bool IsProtectedText(std::string_view stored);

// Why the key file cannot be used although it is there ("<path>: the key file is readable by others; run
// chmod 600 <path>"); empty when it can be, or is missing.
std::string ProtectionKeyProblem(const std::filesystem::path& keyFile);

} // namespace pictavo
