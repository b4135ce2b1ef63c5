// The standard security handler: passwords, file keys, and the encryption of strings and streams, both for
// writing (SetupEncryption) and for reading an encrypted file (TPDFSecurityHandler::Open).
#pragma once

#include "pdf/document.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pictavo {

// EncodePermissions stores (switch byte XOR the low 8 bits of this) in bits 16-23, so that Encrypt can tell a
// permission word it made from an arbitrary number.
inline constexpr std::int32_t kPermissionCheckConstant = 0x5A;

// Handler codes of the facade's strengths 0-4.
inline constexpr int kHandlerRc4Bits40 = 0;
inline constexpr int kHandlerRc4Bits128 = 1;
inline constexpr int kHandlerAes128 = 2;
inline constexpr int kHandlerAes256R5 = 3;
inline constexpr int kHandlerAes256R6 = 6;

// The primitives, over byte strings. Keys and IVs of the wrong size give an empty result.
namespace crypto {
std::string Md5(std::string_view data);
std::string Sha256(std::string_view data);
std::string Sha384(std::string_view data);
std::string Sha512(std::string_view data);
std::string Rc4(std::string_view key, std::string_view data);
// RC4 over data given in pieces: the same bytes as Rc4 over the whole.
class Rc4Stream {
public:
    explicit Rc4Stream(std::string_view key);
    void Apply(char* data, std::size_t size);

private:
    unsigned char s_[256];
    unsigned i_ = 0, j_ = 0;
};
// Key of 16 or 32 bytes. Without padding the data must be whole blocks (else the result is empty).
std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data, bool pad);
// With `unpad`, a valid PKCS#7 tail is removed and anything else is kept; a partial last block is dropped.
std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data, bool unpad);
std::string Aes256EcbEncrypt(std::string_view key, std::string_view block);
std::string Aes256EcbDecrypt(std::string_view key, std::string_view block);
} // namespace crypto

// /P for the switches: low nibble print, copy, change, add notes; high nibble fill fields, copy for
// accessibility, assemble, print in full quality (ignored by handler 0, which has no such bits).
std::int32_t PermissionValue(int code, int highNibble, int lowNibble);

// The bytes a password is hashed as. AES-256 handlers: UTF-8 (not SASLprep-normalised). The others:
// PDFDocEncoding, which is what readers convert a typed password to; when a character has no byte there,
// the whole password is UTF-8 instead, since dropping or replacing characters would weaken it.
std::string PasswordBytes(std::u16string_view password, int code);
// The same bytes before they are cut to what the handler takes (127 for AES-256, else 32).
std::string UncutPasswordBytes(std::u16string_view password, int code);

enum class TPDFCipher : std::uint8_t { Identity, Rc4, Aes128, Aes256 };
enum class TPDFAccess : std::uint8_t { None, User, Owner };
enum class TPDFOpenStatus : std::uint8_t { Opened, WrongPassword, Unsupported };

class TPDFSecurityHandler final : public TPDFWriteEncryption {
public:
    // Writing: keys and /O /U (and /OE /UE /Perms for handlers 3 and 6) of handler `code` for the given
    // password bytes; nullptr for an unknown code or when the random source fails.
    static std::unique_ptr<TPDFSecurityHandler> Create(int code, std::string_view ownerPassword,
                                                       std::string_view userPassword,
                                                       std::int32_t permissions, std::string_view id0);
    // Reading: authenticates `password` as owner, then as user, against an /Encrypt dictionary; id0 is the
    // first string of the trailer's /ID. Handles revisions 2-6 with RC4, AESV2, AESV3 and Identity filters.
    static std::unique_ptr<TPDFSecurityHandler> Open(const TPDFDictionary& encrypt, std::string_view id0,
                                                     std::u16string_view password,
                                                     TPDFOpenStatus* status = nullptr);
    // The same with exactly these password bytes.
    static std::unique_ptr<TPDFSecurityHandler> OpenWithBytes(const TPDFDictionary& encrypt,
                                                              std::string_view id0, std::string_view password,
                                                              TPDFOpenStatus* status = nullptr);

    ~TPDFSecurityHandler() override;
    TPDFSecurityHandler(const TPDFSecurityHandler&) = delete;
    TPDFSecurityHandler& operator=(const TPDFSecurityHandler&) = delete;

    int Version() const { return version_; }
    int Revision() const { return revision_; }
    // File key length in bytes.
    int KeyLength() const { return static_cast<int>(fileKey_.size()); }
    std::int32_t Permissions() const { return permissions_; }
    bool EncryptMetadata() const { return encryptMetadata_; }
    TPDFAccess Access() const { return access_; }
    TPDFCipher StringCipher() const { return stringCipher_; }
    TPDFCipher StreamCipher() const { return streamCipher_; }
    const std::string& FileKey() const { return fileKey_; }
    const std::string& O() const { return o_; }
    const std::string& U() const { return u_; }
    const std::string& OE() const { return oe_; }
    const std::string& UE() const { return ue_; }
    const std::string& Perms() const { return perms_; }

    // The object whose strings are never encrypted (the encryption dictionary); 0 when none.
    std::int32_t DictionaryNumber() const { return dictionaryNumber_; }
    void SetDictionaryNumber(std::int32_t number) { dictionaryNumber_ = number; }

    // Key for one object's data; empty for the encryption dictionary and for the Identity filter.
    std::string ObjectKey(std::int32_t number, std::int32_t generation, TPDFCipher cipher) const;
    std::string ObjectKey(std::int32_t number, std::int32_t generation) const {
        return ObjectKey(number, generation, streamCipher_);
    }
    // AES output starts with a fresh random IV; throws std::runtime_error when the random source fails.
    static std::string EncryptBytes(std::string_view data, std::string_view key, TPDFCipher cipher);
    static std::string DecryptBytes(std::string_view data, std::string_view key, TPDFCipher cipher);

    // Reading: decrypts in place the strings and stream data of the value of object `number`
    // (cross-reference streams and, when metadata is left plain, metadata streams stay as they are).
    void DecryptObject(TPDFObject* value, std::int32_t number, std::int32_t generation) const;

    // Writing: the plain bytes are kept and put back afterwards (AES output cannot be decrypted back to
    // the same object, and the in-memory document must stay plain).
    void EncryptForWriting(TPDFIndObj& object) override;
    void RestoreAfterWriting(TPDFIndObj& object) override;
    bool StreamDataInPieces(TPDFIndObj& object) override;
    void EncryptPiece(std::string_view plain, std::string& out) override;

private:
    TPDFSecurityHandler() = default;
    bool ComputeKeys(std::string_view owner, std::string_view user, std::string_view id0);
    bool AuthenticateOwner(std::string_view password, std::string_view id0);
    bool AuthenticateUser(std::string_view password, std::string_view id0);
    static std::unique_ptr<TPDFSecurityHandler> FromDictionary(const TPDFDictionary& encrypt,
                                                               TPDFOpenStatus& status);
    TPDFCipher FilterCipher(std::string_view name) const;

    struct Saved {
        TPDFObject* object;
        std::string bytes;
        bool modified;
        bool lengthModified;
        TPDFStream::SpoolRecord spooled; // a spooled stream goes back to its spool, not into memory
        std::shared_ptr<const void> sourceKeeper; // so does a stream still in the loaded file
        std::string_view sourceBytes;
    };
    void CryptObject(TPDFObject* object, std::int32_t number, std::int32_t generation);
    // The stream whose data goes out in pieces (CryptObject leaves its data alone), and the cipher's state.
    const TPDFStream* piecewise_ = nullptr;
    std::optional<crypto::Rc4Stream> pieceCipher_;
    void Restore();

    int version_ = 0;
    int revision_ = 0;
    std::int32_t permissions_ = -4;
    bool encryptMetadata_ = true;
    TPDFAccess access_ = TPDFAccess::None;
    TPDFCipher stringCipher_ = TPDFCipher::Identity;
    TPDFCipher streamCipher_ = TPDFCipher::Identity;
    std::map<std::string, TPDFCipher, std::less<>> cryptFilters_;
    std::size_t keyBytes_ = 5;
    std::string fileKey_, o_, u_, oe_, ue_, perms_;
    std::int32_t dictionaryNumber_ = 0;

    // The object being written: what its strings and streams held before encryption.
    std::vector<Saved> saved_;
    std::unordered_set<const TPDFObject*> visited_;
    const TPDFIndObj* savedFor_ = nullptr;

    friend bool SetupEncryption(TPDFDocument&, std::u16string_view, std::u16string_view, int, int, int);
    // Kept for the life of the handler, wiped when it goes.
    std::string ownerPassword_, userPassword_;
    int highNibble_ = 15, lowNibble_ = 15, code_ = 0;
};

// Makes `document` encrypted on write with handler `code` (0, 1, 2, 3 or 6): computes /P and the keys,
// replaces any /Encrypt with a new indirect dictionary, and marks every object plain. False (nothing changed)
// for an unknown code or when the random source fails.
bool SetupEncryption(TPDFDocument& document, std::u16string_view ownerPassword,
                     std::u16string_view userPassword, int highNibble, int lowNibble, int code);

} // namespace pictavo
