/*
 * Seals short secrets with AES-256-GCM and opens them again. The key is an HMAC-SHA256 of a random
 * 32-byte per-user secret file over a fixed context plus the machine id. ProtectText may create
 * that secret; UnprotectText only reads it. A sealed value is kProtectedPrefix followed by the
 * base64 of nonce, cipher text and tag, with the prefix also bound in as associated data.
 */
#include "platform/protect/protect.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pictavo {

namespace {

// Sealed layout is nonce (12), then cipher text as long as the clear text, then tag (16): 5 clear
// bytes seal to 33 bytes, which is 44 base64 characters.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using Key = std::array<unsigned char, kKeyBytes>;

// First line of the first file that has a non-empty one; empty when neither does, and the key then
// depends on the secret alone.
std::string MachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        if (in && std::getline(in, id) && !id.empty()) return id;
    }
    return {};
}

// Retries on EINTR and resumes after short reads; false on error or on end of file before `size`
// bytes, so a key file under 32 bytes is refused.
bool ReadAll(int fd, unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Same loop as ReadAll for writes; a write of 0 bytes counts as failure.
bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The per-user secret; made when `create` is set and there is none. Links are not followed.
std::optional<Key> ReadOrMakeSecret(const std::filesystem::path& keyFile, bool create) {
    Key secret{};
    // O_NOFOLLOW makes the open fail on a symbolic link.
    int fd = open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // The file must be regular, owned by the real user, have no group or other bits, and hold
        // at least 32 bytes; only the first 32 are used.
        struct stat st {};
        // A key others can read protects nothing: refused, as a private key is, and left as it is.
        const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
                        (st.st_mode & 077) == 0 && ReadAll(fd, secret.data(), secret.size());
        close(fd);
        if (ok) return secret;
        return std::nullopt;
    }
    // Any other open error, or a missing file while only reading, gives nullopt, so UnprotectText
    // never creates a key.
    if (errno != ENOENT || !create) return std::nullopt;

    std::error_code ec;
    // The error is ignored: if the folder cannot be made, the open below fails.
    std::filesystem::create_directories(keyFile.parent_path(), ec);
    if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1) return std::nullopt;
    // O_EXCL makes creation atomic between processes, and mode 0600 applies before any byte is
    // written.
    fd = open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another process made it first: use theirs.
        if (errno == EEXIST) return ReadOrMakeSecret(keyFile, false);
        return std::nullopt;
    }
    const bool written = WriteAll(fd, secret.data(), secret.size()) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        // A partly written file is removed, so a later call makes a new one rather than refusing a
        // short one.
        std::filesystem::remove(keyFile, ec);
        return std::nullopt;
    }
    return secret;
}

// The cipher key binds the user's secret to this machine: a copied key file does not open values elsewhere.
std::optional<Key> CipherKey(const std::filesystem::path& keyFile, bool create) {
    const auto secret = ReadOrMakeSecret(keyFile, create);
    if (!secret) return std::nullopt;
    // Example: machine id "abc" gives the context "pictavo protected text\nabc".
    const std::string context = "pictavo protected text\n" + MachineId();
    Key key{};
    unsigned int length = 0;
    // SHA-256 yields exactly 32 bytes, the AES-256 key length; any other length is treated as
    // failure.
    if (!HMAC(EVP_sha256(), secret->data(), static_cast<int>(secret->size()),
              reinterpret_cast<const unsigned char*>(context.data()), context.size(), key.data(), &length) ||
        length != key.size())
        return std::nullopt;
    return key;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard alphabet with '=' padding: one byte gives "xx==", two give "xxx=".
std::string Base64(const std::vector<unsigned char>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kBase64[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kBase64[v & 63] : '=';
    }
    return out;
}

// Rejects lengths not a multiple of 4. '=' is accepted only in the third or fourth place of the
// last group, and no letter may follow it, so "=A" at the end fails.
std::optional<std::vector<unsigned char>> FromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned v = 0;
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int d;
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                d = 0;
                ++padding;
            } else {
                const char* at = c ? std::char_traits<char>::find(kBase64, 64, c) : nullptr;
                if (!at || padding) return std::nullopt;
                d = static_cast<int>(at - kBase64);
            }
            v = v << 6 | static_cast<unsigned>(d);
        }
        // Each group gives 24 bits; one '=' drops the last byte, two drop the last two.
        out.push_back(static_cast<unsigned char>(v >> 16));
        if (padding < 2) out.push_back(static_cast<unsigned char>(v >> 8));
        if (padding < 1) out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

// Frees the context on every return path; ctx may be null, which callers check.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

// XDG_CONFIG_HOME is used only when absolute; with no usable HOME it falls back to ".config"
// relative to the working folder.
std::filesystem::path DefaultProtectionKeyFile() {
    std::filesystem::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) config = std::filesystem::path(home) / ".config";
    else config = ".config";
    return config / "Microsoft" / "velmoPictavo.key";
}

// "pictavo-prot" (a cut marker) and "pictavo-protected:2:x" (another version) both count as
// protected; empty text is plain.
bool IsProtectedText(std::string_view stored) {
    // A store cut inside a sealed value, or a version this build does not know, must not become a password.
    return !stored.empty() && (kProtectedMarker.starts_with(stored) || stored.starts_with(kProtectedMarker));
}

std::string ProtectionKeyProblem(const std::filesystem::path& keyFile) {
    struct stat st {};
    // lstat does not follow links, so a link, a missing file or a private file gives no problem
    // text.
    if (lstat(keyFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return {};
    const std::string path = keyFile.string();
    // 044 tests read access for group or others; otherwise only write or execute bits are set.
    return path + ": the key file is " + ((st.st_mode & 044) ? "readable by" : "open to") +
           " others; run chmod 600 " + path;
}

std::optional<std::string> ProtectText(std::string_view clear, const std::filesystem::path& keyFile) {
    // No key is made for empty text, and IsProtectedText reads empty as plain, so it round-trips.
    if (clear.empty()) return std::string();
    const auto key = CipherKey(keyFile, true);
    if (!key) return std::nullopt;

    std::vector<unsigned char> sealed(kNonceBytes + clear.size() + kTagBytes);
    if (RAND_bytes(sealed.data(), static_cast<int>(kNonceBytes)) != 1) return std::nullopt;
    CipherContext c;
    int length = 0;
    const auto* aad = reinterpret_cast<const unsigned char*>(kProtectedPrefix.data());
    // With GCM the final step writes no bytes, so the tag goes right after the clear.size() bytes
    // of cipher text.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), sealed.data()) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &length, aad, static_cast<int>(kProtectedPrefix.size())) != 1 ||
        EVP_EncryptUpdate(c.ctx, sealed.data() + kNonceBytes, &length,
                          reinterpret_cast<const unsigned char*>(clear.data()), static_cast<int>(clear.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, sealed.data() + kNonceBytes + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            sealed.data() + kNonceBytes + clear.size()) != 1)
        return std::nullopt;
    return std::string(kProtectedPrefix) + Base64(sealed);
}

std::optional<std::string> UnprotectText(std::string_view stored, const std::filesystem::path& keyFile) {
    if (!IsProtectedText(stored)) return std::string(stored);
    // A marker with an unknown version, or a cut marker, cannot be opened.
    if (!stored.starts_with(kProtectedPrefix)) return std::nullopt;
    const auto sealed = FromBase64(stored.substr(kProtectedPrefix.size()));
    // At least 28 bytes: a nonce and a tag around empty cipher text.
    if (!sealed || sealed->size() < kNonceBytes + kTagBytes) return std::nullopt;
    const auto key = CipherKey(keyFile, false);
    if (!key) return std::nullopt;

    const std::size_t textBytes = sealed->size() - kNonceBytes - kTagBytes;
    std::string clear(textBytes, '\0');
    std::array<unsigned char, kTagBytes> tag{};
    // The tag must be set before the final step, which checks it.
    std::copy(sealed->end() - kTagBytes, sealed->end(), tag.begin());
    CipherContext c;
    int length = 0;
    const auto* aad = reinterpret_cast<const unsigned char*>(kProtectedPrefix.data());
    auto* out = reinterpret_cast<unsigned char*>(clear.data());
    // The final step fails on a tag mismatch (another key or machine, an altered value), and the
    // clear text is then discarded.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key->data(), sealed->data()) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &length, aad, static_cast<int>(kProtectedPrefix.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, out, &length, sealed->data() + kNonceBytes, static_cast<int>(textBytes)) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, out + length, &length) != 1)
        return std::nullopt;
    return clear;
}

} // namespace pictavo
