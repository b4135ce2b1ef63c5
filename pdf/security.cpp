/*
 * Implements the PDF standard security handler: hashing and cipher helpers over OpenSSL, the
 * derivation of the file key and the /O, /U, /OE, /UE and /Perms values for revisions 2 to 6, and
 * per-object encryption for reading and writing. A reader goes through Open, which converts the
 * password, builds a handler from the /Encrypt dictionary with FromDictionary and tries it as
 * owner, then as user; DecryptObject then decrypts each loaded object with keys from ObjectKey. A
 * writer gets its handler from SetupEncryption, which also adds the new /Encrypt dictionary.
 * Before each indirect object is written, EncryptForWriting encrypts it in place and records the
 * plain values in saved_; RestoreAfterWriting puts them back, so the document in memory stays
 * plain. For an RC4 stream written in pieces, StreamDataInPieces must come before
 * EncryptForWriting, and EncryptPiece carries one keystream across the pieces.
 */
#include "pdf/security.h"

#include "pdf/environment.h"
#include "pdf/text_encoding.h"

// MD5's own functions (deprecated, still shipped) need none of the provider machinery, whose set-up on
// first use costs more than all the hashing of a conversion.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace pictavo {

namespace crypto {

namespace {

// One-shot digest with the given algorithm. The result is the raw digest bytes, or an empty string
// when OpenSSL reports failure, so callers cannot tell a failure from an empty result except by
// its size.
std::string Digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1) return {};
    return std::string(reinterpret_cast<char*>(out), size);
}

// No padding here: the callers add or strip PKCS#7 themselves, leniently when reading.
std::string AesRaw(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv, std::string_view data,
                   bool encrypt) {
    // Without padding the cipher only takes whole 16-byte blocks. Other sizes give an empty
    // result, and so does empty input, since 0 bytes pass this check and produce 0 bytes of
    // output.
    if (data.size() % 16 != 0) return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx) return {};
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    // ECB callers pass no IV, and a null pointer tells OpenSSL there is none.
    const auto* v = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1) return {};
    // Padding must be switched off after init. Otherwise encryption would add a block and
    // decryption would reject data that does not end in valid padding.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // The extra 16 bytes leave room for whatever the final call writes. With padding off it writes
    // nothing, so the resize below gives exactly data.size() bytes.
    std::string out(data.size() + 16, '\0');
    int n = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1)
        return {};
    if (EVP_CipherFinal_ex(ctx.get(), o + n, &tail) != 1) return {};
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

// Picks the cipher from the key length alone: 16 bytes give AES-128, 32 give AES-256. Any other
// length gives null, and both CBC entry points then return empty.
const EVP_CIPHER* CbcCipher(std::string_view key) {
    if (key.size() == 16) return EVP_aes_128_cbc();
    if (key.size() == 32) return EVP_aes_256_cbc();
    return nullptr;
}

} // namespace

namespace {

// Fetched once for the process: a digest named by its legacy handle is looked up again on every use, which
// costs more than hashing a resource name.
const EVP_MD* Fetched(const char* name, const EVP_MD* legacy) {
    // The fetched object is kept for the life of the process by the static pointers below and is
    // never freed. When fetching fails, the legacy handle is used instead.
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    return md ? md : legacy;
}

} // namespace

std::string Md5(std::string_view data) {
    MD5_CTX context;
    unsigned char out[MD5_DIGEST_LENGTH];
    if (MD5_Init(&context) != 1 || MD5_Update(&context, data.data(), data.size()) != 1 ||
        MD5_Final(out, &context) != 1)
        return {};
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}
std::string Sha256(std::string_view data) {
    static const EVP_MD* const md = Fetched("SHA2-256", EVP_sha256());
    return Digest(md, data);
}
std::string Sha384(std::string_view data) {
    static const EVP_MD* const md = Fetched("SHA2-384", EVP_sha384());
    return Digest(md, data);
}
std::string Sha512(std::string_view data) {
    static const EVP_MD* const md = Fetched("SHA2-512", EVP_sha512());
    return Digest(md, data);
}

// Written out: in OpenSSL 3 the cipher lives in the legacy provider, which need not be present.
Rc4Stream::Rc4Stream(std::string_view key) {
    // Key scheduling: start from the identity permutation, then swap each entry with one chosen by
    // the running sum of entries and key bytes. The key repeats when it is shorter than 256 bytes.
    for (int i = 0; i < 256; ++i) s_[i] = static_cast<unsigned char>(i);
    // With an empty key the permutation stays the identity. Rc4 below refuses empty keys before
    // getting here.
    if (key.empty()) return;
    unsigned j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = (j + s_[i] + static_cast<unsigned char>(key[i % key.size()])) & 255;
        std::swap(s_[i], s_[j]);
    }
}

void Rc4Stream::Apply(char* data, std::size_t size) {
    // i_ and j_ carry over between calls, so several Apply calls on one Rc4Stream give the same
    // bytes as one call over the joined data. EncryptPiece relies on this.
    unsigned i = i_, j = j_;
    for (std::size_t k = 0; k < size; ++k) {
        i = (i + 1) & 255;
        j = (j + s_[i]) & 255;
        std::swap(s_[i], s_[j]);
        data[k] = static_cast<char>(static_cast<unsigned char>(data[k]) ^ s_[(s_[i] + s_[j]) & 255]);
    }
    i_ = i;
    j_ = j;
}

std::string Rc4(std::string_view key, std::string_view data) {
    // An empty key gives an empty result, not the input copied. ObjectKey returns an empty key for
    // objects that stay plain, and EncryptBytes and DecryptBytes check for it before calling here.
    if (key.empty()) return {};
    std::string out(data);
    Rc4Stream(key).Apply(out.data(), out.size());
    return out;
}

std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data, bool pad) {
    const EVP_CIPHER* cipher = CbcCipher(key);
    if (!cipher || iv.size() != 16) return {};
    // Unpadded encryption is for data that is already whole blocks: the revision 6 rounds and the
    // 32-byte file key in /UE and /OE.
    if (!pad) return AesRaw(cipher, key, iv, data, true);
    std::string padded(data);
    // PKCS#7 always adds 1 to 16 bytes. For example, 20 bytes get 12 bytes of value 12, and 32
    // bytes get a whole block of sixteen bytes of value 16.
    const std::size_t extra = 16 - data.size() % 16;
    padded.append(extra, static_cast<char>(extra));
    return AesRaw(cipher, key, iv, padded, true);
}

std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data, bool unpad) {
    const EVP_CIPHER* cipher = CbcCipher(key);
    if (!cipher || iv.size() != 16) return {};
    // A trailing partial block is dropped rather than failing the whole decryption. For example,
    // 37 bytes of ciphertext are decrypted as their first 32.
    std::string out = AesRaw(cipher, key, iv, data.substr(0, data.size() - data.size() % 16), false);
    // Lenient unpadding: the last byte n is stripped with the n bytes before it only when it is 1
    // to 16 and all of the last n bytes equal n. Otherwise the plaintext is returned whole.
    if (unpad && !out.empty()) {
        const auto n = static_cast<unsigned char>(out.back());
        if (n >= 1 && n <= 16 && n <= out.size() &&
            std::all_of(out.end() - n, out.end(), [n](char c) { return static_cast<unsigned char>(c) == n; }))
            out.resize(out.size() - n);
    }
    return out;
}

// Used for the 16-byte /Perms block, which is encrypted as a single ECB block with the file key.
std::string Aes256EcbEncrypt(std::string_view key, std::string_view block) {
    if (key.size() != 32) return {};
    return AesRaw(EVP_aes_256_ecb(), key, {}, block, true);
}

std::string Aes256EcbDecrypt(std::string_view key, std::string_view block) {
    if (key.size() != 32) return {};
    return AesRaw(EVP_aes_256_ecb(), key, {}, block, false);
}

} // namespace crypto

namespace {

// The fixed 32-byte table that passwords are completed with for revisions 2 to 4. It also serves
// as the plaintext of /U for revision 2.
constexpr unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                        0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                        0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
const std::string_view kPaddingBytes(reinterpret_cast<const char*>(kPadding), 32);

// Cuts the password to 32 bytes and fills the rest from the start of the table. For example, a
// 5-byte password is followed by the first 27 table bytes.
std::string Padded(std::string_view password) {
    std::string out(password.substr(0, 32));
    out += kPaddingBytes.substr(0, 32 - out.size());
    return out;
}

// Lowest byte first, for the given number of bytes. For example, 0x01020304 with 4 bytes gives 04
// 03 02 01, and with 3 bytes gives 04 03 02.
std::string LittleEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// XORs every key byte with the round number. The RC4 chains of /O and /U use this for rounds 1 to
// 19, and value 0 leaves the key unchanged.
std::string XorKey(std::string_view key, int value) {
    std::string out(key);
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ value);
    return out;
}

// The RC4 key that /O is made with from the owner password.
std::string OwnerRc4Key(std::string_view ownerPassword, int revision, std::size_t n) {
    // An empty owner password still hashes the full 32-byte padding table.
    std::string hash = crypto::Md5(Padded(ownerPassword));
    // From revision 3 the 16-byte digest is hashed 50 more times whole. Only the final result is
    // cut to the key length n.
    if (revision >= 3)
        for (int i = 0; i < 50; ++i) hash = crypto::Md5(hash);
    return hash.substr(0, n);
}

std::string FileKeyR2ToR4(std::string_view userPassword, std::string_view o, std::int32_t permissions,
                          std::string_view id0, int revision, std::size_t n, bool encryptMetadata) {
    std::string input = Padded(userPassword);
    input += o.substr(0, 32);
    input += LittleEndian(static_cast<std::uint32_t>(permissions), 4);
    input += id0;
    if (revision >= 4 && !encryptMetadata) input += "\xFF\xFF\xFF\xFF";
    std::string hash = crypto::Md5(input);
    // Unlike the owner key, each of the 50 extra rounds hashes only the first n bytes of the
    // previous digest.
    if (revision >= 3)
        for (int i = 0; i < 50; ++i) hash = crypto::Md5(std::string_view(hash).substr(0, n));
    return hash.substr(0, n);
}

std::string UserValueR2ToR4(std::string_view fileKey, std::string_view id0, int revision) {
    // Revision 2: /U is the padding table encrypted with the file key, 32 bytes in all.
    if (revision == 2) return crypto::Rc4(fileKey, kPaddingBytes);
    // From revision 3 the 16-byte MD5 of the table and the first ID is encrypted 20 times: once
    // with the file key, then with the key XORed with 1 to 19. Sixteen zero bytes are appended to
    // make 32 bytes, and AuthenticateUser compares only the first 16.
    std::string value = crypto::Rc4(fileKey, crypto::Md5(std::string(kPaddingBytes) + std::string(id0)));
    for (int i = 1; i <= 19; ++i) value = crypto::Rc4(XorKey(fileKey, i), value);
    return value + std::string(16, '\0');
}

// Revision 6 hardens the hash with rounds of AES and SHA-2 that depend on the data; revision 5 is one
// SHA-256.
std::string PasswordHash(std::string_view password, std::string_view salt, std::string_view userKey,
                         int revision) {
    // Revision 5 returns this 32-byte SHA-256 as it is. userKey is empty for user hashes and the
    // 48-byte /U for owner hashes.
    std::string input = std::string(password) + std::string(salt) + std::string(userKey);
    std::string k = crypto::Sha256(input);
    if (revision < 6) return k;
    std::string e;
    // At least 64 rounds, then as many more as it takes until the last byte of the latest AES
    // output is no greater than the round number minus 32. The right side of the condition is
    // evaluated only from round 64, when e has been set.
    for (int round = 0; round < 64 || static_cast<unsigned char>(e.back()) > round - 32; ++round) {
        const std::string block = std::string(password) + k + std::string(userKey);
        std::string k1;
        // 64 copies make k1 a whole number of AES blocks whatever the password length, so unpadded
        // CBC accepts it.
        k1.reserve(block.size() * 64);
        for (int i = 0; i < 64; ++i) k1 += block;
        // The first 16 bytes of the current hash are the AES-128 key and the next 16 the IV. k is
        // always at least 32 bytes, as SHA-256, SHA-384 and SHA-512 give 32, 48 and 64.
        e = crypto::AesCbcEncrypt(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1,
                                  false);
        // An AES failure returns an empty hash. It never matches a stored value, and as a key it
        // makes the CBC calls return empty.
        if (e.size() < 16) return {};
        int sum = 0;
        // The sum of the first 16 output bytes, taken modulo 3, picks the next hash. For example,
        // a sum of 1000 leaves 1 and selects SHA-384.
        for (int i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[i]);
        using Hash = std::string (*)(std::string_view);
        static constexpr Hash kHashes[] = {crypto::Sha256, crypto::Sha384, crypto::Sha512};
        k = kHashes[sum % 3](e);
    }
    // A SHA-384 or SHA-512 result from the last round is cut to 32 bytes.
    return k.substr(0, 32);
}

bool RandomBytes(std::string& out, std::size_t n) {
    out.assign(n, '\0');
    // The buffer is sized even when the random source fails, so callers must check the result
    // rather than the size.
    return SecureRandomBytes(out.data(), n);
}

void Wipe(std::string& s) {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler cannot drop, before the string is
    // emptied.
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

std::string StringValue(const TPDFDictionary& d, std::string_view key) {
    auto* s = As<TPDFString>(d.GetValue(key, true));
    // Anything that is not a string, a missing entry included, reads as empty. The size checks in
    // the authentication methods then reject it.
    return s ? s->Bytes() : std::string();
}

std::string NameValue(TPDFObject* object) {
    auto* name = As<TPDFName>(object);
    return name ? name->Value() : std::string();
}

TPDFObject* Resolved(TPDFObject* object) {
    // Follows one indirect reference, so crypt filter entries given by reference are found as
    // dictionaries.
    if (auto* ref = As<TPDFIndRef>(object)) return ref->Resolve();
    return object;
}

// Create relies on this check, since it uses the code as an index into its row table.
bool IsKnownCode(int code) {
    return code == kHandlerRc4Bits40 || code == kHandlerRc4Bits128 || code == kHandlerAes128 ||
           code == kHandlerAes256R5 || code == kHandlerAes256R6;
}

} // namespace

// Starts from all bits set except the two lowest, then clears a bit for each permission the low
// nibble leaves out. Bit 0 of the nibble keeps bit value 4, bit 2 keeps 8, bit 1 keeps 16 and bit
// 3 keeps 32. For example, low nibble 0 gives -8 and then clears 8, 16 and 32, which leaves -64.
std::int32_t PermissionValue(int code, int highNibble, int lowNibble) {
    std::int32_t p = -4;
    if (!(lowNibble & 1)) p = -8;
    if (!(lowNibble & 4)) p &= ~(1 | 2 | 8);
    if (!(lowNibble & 2)) p &= ~(1 | 2 | 16);
    if (!(lowNibble & 8)) p &= ~(1 | 2 | 32);
    // The 40-bit RC4 handler keeps bits 256 to 2048 set whatever the high nibble says.
    if (code == kHandlerRc4Bits40) return p;
    // High nibble bit i clears bit value 256 << i, so bits 0 to 3 map to 256, 512, 1024 and 2048.
    for (int i = 0; i < 4; ++i)
        if (!((highNibble >> i) & 1)) p &= ~(256 << i);
    return p;
}

std::string UncutPasswordBytes(std::u16string_view password, int code) {
    // AES-256 handlers hash UTF-8. The others use one PDFDocEncoding byte per character, but a
    // single character that has no such byte sends the whole password to UTF-8 instead.
    if (code == kHandlerAes256R5 || code == kHandlerAes256R6) return WideToUtf8(password);
    std::string single;
    for (char16_t c : password) {
        const auto b = UnicodeToPdfDocEncoding(c);
        if (!b) return WideToUtf8(password);
        single += static_cast<char>(*b);
    }
    return single;
}

std::string PasswordBytes(std::u16string_view password, int code) {
    const bool aes256 = code == kHandlerAes256R5 || code == kHandlerAes256R6;
    // The limits are those the hashes read: 127 bytes for AES-256 and 32 for the older revisions,
    // where Padded would cut it to 32 anyway.
    return UncutPasswordBytes(password, code).substr(0, aes256 ? 127 : 32);
}

TPDFSecurityHandler::~TPDFSecurityHandler() {
    // The keys and passwords held for writing are overwritten before their memory is released.
    Wipe(fileKey_);
    Wipe(ownerPassword_);
    Wipe(userPassword_);
}

std::unique_ptr<TPDFSecurityHandler> TPDFSecurityHandler::Create(int code, std::string_view ownerPassword,
                                                                 std::string_view userPassword,
                                                                 std::int32_t permissions,
                                                                 std::string_view id0) {
    // Unknown codes return null, so kRows below is only indexed by codes that IsKnownCode accepts.
    if (!IsKnownCode(code)) return nullptr;
    std::unique_ptr<TPDFSecurityHandler> h(new TPDFSecurityHandler());
    struct Row {
        int version, revision;
        std::size_t keyBytes;
        TPDFCipher cipher;
    };
    // Each row gives the /V, /R, key length in bytes and cipher for the code that indexes it. Rows
    // 4 and 5 have no key and no cipher.
    static constexpr Row kRows[] = {{1, 2, 5, TPDFCipher::Rc4},      {2, 3, 16, TPDFCipher::Rc4},
                                    {4, 4, 16, TPDFCipher::Aes128},  {5, 5, 32, TPDFCipher::Aes256},
                                    {0, 0, 0, TPDFCipher::Identity}, {0, 0, 0, TPDFCipher::Identity},
                                    {5, 6, 32, TPDFCipher::Aes256}};
    const Row& row = kRows[code];
    h->code_ = code;
    h->version_ = row.version;
    h->revision_ = row.revision;
    h->keyBytes_ = row.keyBytes;
    h->stringCipher_ = h->streamCipher_ = row.cipher;
    h->permissions_ = permissions;
    // A handler made for writing has full access, since it was built from both passwords.
    h->access_ = TPDFAccess::Owner;
    // Permissions must be set before ComputeKeys, as they go into the file key (revisions 2 to 4)
    // and into /Perms (revisions 5 and 6).
    if (!h->ComputeKeys(ownerPassword, userPassword, id0)) return nullptr;
    return h;
}

bool TPDFSecurityHandler::ComputeKeys(std::string_view owner, std::string_view user, std::string_view id0) {
    // With no owner password, /O is made from the user password, so either one then opens the file
    // with owner access.
    if (owner.empty()) owner = user;
    if (revision_ <= 4) {
        const std::string key = OwnerRc4Key(owner, revision_, keyBytes_);
        // /O is the padded user password RC4-encrypted with the owner key. From revision 3 it is
        // encrypted 19 more times with the key XORed with 1 to 19, and AuthenticateOwner reverses
        // this chain.
        o_ = crypto::Rc4(key, Padded(user));
        if (revision_ >= 3)
            for (int i = 1; i <= 19; ++i) o_ = crypto::Rc4(XorKey(key, i), o_);
        // The file key depends on the /O just computed, so /O has to be made first.
        fileKey_ = FileKeyR2ToR4(user, o_, permissions_, id0, revision_, keyBytes_, encryptMetadata_);
        u_ = UserValueR2ToR4(fileKey_, id0, revision_);
        return true;
    }
    const std::string zeroIv(16, '\0');
    std::string userSalts, ownerSalts, tail;
    // Revisions 5 and 6 use a random 32-byte file key. Each 16-byte salt block is split into an
    // 8-byte validation salt and an 8-byte key salt.
    if (!RandomBytes(fileKey_, 32) || !RandomBytes(userSalts, 16) || !RandomBytes(ownerSalts, 16) ||
        !RandomBytes(tail, 4))
        return false;
    const std::string_view us(userSalts), os(ownerSalts);
    // /U is the 32-byte hash followed by both salts, 48 bytes. /UE is the file key encrypted with
    // a hash made from the key salt and a zero IV, 32 bytes, as the file key is already whole
    // blocks.
    u_ = PasswordHash(user, us.substr(0, 8), {}, revision_) + userSalts;
    ue_ = crypto::AesCbcEncrypt(PasswordHash(user, us.substr(8), {}, revision_), zeroIv, fileKey_, false);
    // Owner hashes also take the full 48-byte /U, so /U must be computed before /O and /OE.
    o_ = PasswordHash(owner, os.substr(0, 8), u_, revision_) + ownerSalts;
    oe_ = crypto::AesCbcEncrypt(PasswordHash(owner, os.substr(8), u_, revision_), zeroIv, fileKey_, false);
    // The 16-byte /Perms block is the permissions in 4 little-endian bytes, four 0xFF bytes, 'T'
    // or 'F' for EncryptMetadata, "adb", and 4 random bytes.
    std::string block = LittleEndian(static_cast<std::uint32_t>(permissions_), 4) + "\xFF\xFF\xFF\xFF";
    block += encryptMetadata_ ? 'T' : 'F';
    block += "adb" + tail;
    perms_ = crypto::Aes256EcbEncrypt(fileKey_, block);
    // Any empty result from a failed hash or cipher shows up here as a wrong size, and Create then
    // returns null.
    return u_.size() == 48 && o_.size() == 48 && ue_.size() == 32 && oe_.size() == 32 && perms_.size() == 16;
}

bool TPDFSecurityHandler::AuthenticateUser(std::string_view password, std::string_view id0) {
    if (revision_ <= 4) {
        // The candidate file key is derived from this password and the stored /O, then checked by
        // rebuilding /U from it.
        const std::string key =
            FileKeyR2ToR4(password, o_, permissions_, id0, revision_, keyBytes_, encryptMetadata_);
        const std::string expected = UserValueR2ToR4(key, id0, revision_);
        // Revision 2 compares all 32 bytes of /U. Later revisions compare only the first 16, since
        // the last 16 are filler.
        const std::size_t compared = revision_ == 2 ? 32 : 16;
        if (u_.size() < compared || expected.compare(0, compared, u_, 0, compared) != 0) return false;
        // The file key is stored only once the password matches, so a failed attempt leaves any
        // earlier key unchanged.
        fileKey_ = key;
        return true;
    }
    if (u_.size() < 48 || ue_.size() < 32) return false;
    const std::string_view u(u_);
    // Bytes 32 to 39 of /U are the validation salt and bytes 40 to 47 the key salt. The hash over
    // the validation salt must equal the first 32 bytes of /U.
    if (PasswordHash(password, u.substr(32, 8), {}, revision_) != u.substr(0, 32)) return false;
    // Unwraps /UE with the key-salt hash and a zero IV. Success depends on getting exactly 32
    // bytes back.
    fileKey_ = crypto::AesCbcDecrypt(PasswordHash(password, u.substr(40, 8), {}, revision_),
                                     std::string(16, '\0'), std::string_view(ue_).substr(0, 32), false);
    return fileKey_.size() == 32;
}

bool TPDFSecurityHandler::AuthenticateOwner(std::string_view password, std::string_view id0) {
    if (revision_ <= 4) {
        if (o_.size() < 32) return false;
        const std::string key = OwnerRc4Key(password, revision_, keyBytes_);
        // From the stored /O the padded user password can be recovered with the owner key.
        std::string user = o_.substr(0, 32);
        if (revision_ == 2) {
            user = crypto::Rc4(key, user);
        } else {
            // This runs the chain of ComputeKeys backwards: keys XORed with 19 down to 1, and last
            // with 0, which is the plain key.
            for (int i = 19; i >= 0; --i) user = crypto::Rc4(XorKey(key, i), user);
        }
        // The recovered bytes are already 32 long, so Padded uses them as they are. The owner
        // password is right exactly when they authenticate as the user password, which also sets
        // the file key.
        const bool ok = AuthenticateUser(user, id0);
        Wipe(user);
        return ok;
    }
    if (o_.size() < 48 || u_.size() < 48 || oe_.size() < 32) return false;
    const std::string_view o(o_), u48 = std::string_view(u_).substr(0, 48);
    // Like the user check, but over the owner salts in bytes 32 to 47 of /O, with the first 48
    // bytes of /U added to every hash.
    if (PasswordHash(password, o.substr(32, 8), u48, revision_) != o.substr(0, 32)) return false;
    fileKey_ = crypto::AesCbcDecrypt(PasswordHash(password, o.substr(40, 8), u48, revision_),
                                     std::string(16, '\0'), std::string_view(oe_).substr(0, 32), false);
    return fileKey_.size() == 32;
}

std::unique_ptr<TPDFSecurityHandler> TPDFSecurityHandler::FromDictionary(const TPDFDictionary& encrypt,
                                                                         TPDFOpenStatus& status) {
    // Every early return leaves Unsupported. WrongPassword is set only once the dictionary has
    // been fully understood.
    status = TPDFOpenStatus::Unsupported;
    if (NameValue(encrypt.GetValue("Filter", true)) != "Standard") return nullptr;
    std::unique_ptr<TPDFSecurityHandler> h(new TPDFSecurityHandler());
    h->version_ = encrypt.GetInteger("V", 0);
    h->revision_ = encrypt.GetInteger("R", 0);
    // Only revisions 2 to 6 are handled.
    if (h->revision_ < 2 || h->revision_ > 6) return nullptr;
    // /P is a 32-bit pattern; some writers give it unsigned.
    if (auto* p = As<TPDFNumeric>(encrypt.GetValue("P", true)); p && std::isfinite(p->Value()))
        h->permissions_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::llround(p->Value())));
    if (auto* em = As<TPDFBoolean>(encrypt.GetValue("EncryptMetadata", true)))
        h->encryptMetadata_ = em->Value();
    h->o_ = StringValue(encrypt, "O");
    h->u_ = StringValue(encrypt, "U");
    h->oe_ = StringValue(encrypt, "OE");
    h->ue_ = StringValue(encrypt, "UE");
    h->perms_ = StringValue(encrypt, "Perms");
    // ObjectKey skips the dictionary's own object number, since its strings are never encrypted. A
    // direct dictionary gives 0, which turns that skip off.
    h->dictionaryNumber_ = encrypt.IsIndirect() ? encrypt.ObjectNumber() : 0;

    switch (h->version_) {
    case 0:
    case 1:
        h->keyBytes_ = 5;
        h->stringCipher_ = h->streamCipher_ = TPDFCipher::Rc4;
        break;
    case 2:
        // /Length is in bits and is clamped before dividing by 8. A missing /Length gives 40,
        // which is 5 bytes; 128 gives 16 bytes; 56 gives 7.
        h->keyBytes_ = static_cast<std::size_t>(std::clamp(encrypt.GetInteger("Length", 40), 40, 128) / 8);
        h->stringCipher_ = h->streamCipher_ = TPDFCipher::Rc4;
        break;
    case 4:
    // Versions 4 and 5 name their ciphers through crypt filters. /V 3 and any other value fall to
    // the default case and are unsupported.
    case 5: {
        h->keyBytes_ = h->version_ == 4 ? 16 : 32;
        if (auto* cf = As<TPDFDictionary>(encrypt.GetValue("CF", true))) {
            for (std::size_t i = 0; i < cf->Count(); ++i) {
                auto* filter = As<TPDFDictionary>(Resolved(cf->EntryAt(i).value));
                if (!filter) continue;
                const std::string method = NameValue(filter->GetValue("CFM", true));
                TPDFCipher cipher = TPDFCipher::Identity;
                // V2 maps to RC4, AESV2 to AES-128 and AESV3 to AES-256. A missing method or None
                // maps to Identity, and any other method rejects the whole dictionary.
                if (method == "V2")
                    cipher = TPDFCipher::Rc4;
                else if (method == "AESV2")
                    cipher = TPDFCipher::Aes128;
                else if (method == "AESV3")
                    cipher = TPDFCipher::Aes256;
                else if (!method.empty() && method != "None")
                    return nullptr;
                // Filters are stored by their key in /CF. A duplicate key keeps the cipher of the
                // last entry read.
                h->cryptFilters_[cf->EntryAt(i).key->Value()] = cipher;
            }
        }
        const std::string stm = NameValue(encrypt.GetValue("StmF", true));
        const std::string str = NameValue(encrypt.GetValue("StrF", true));
        // A /StmF or /StrF naming a filter that /CF does not define makes the file unsupported. An
        // empty name and Identity need no entry.
        for (const std::string& name : {stm, str})
            if (!name.empty() && name != "Identity" && !h->cryptFilters_.count(name)) return nullptr;
        h->streamCipher_ = h->FilterCipher(stm);
        h->stringCipher_ = h->FilterCipher(str);
        break;
    }
    default:
        return nullptr;
    }
    // /V 5 must come with revision 5 or 6, and revisions 5 and 6 only with /V 5.
    if ((h->version_ == 5) != (h->revision_ >= 5)) return nullptr;
    // The handler has no file key yet. The caller must authenticate it before it decrypts
    // anything.
    status = TPDFOpenStatus::WrongPassword;
    return h;
}

TPDFCipher TPDFSecurityHandler::FilterCipher(std::string_view name) const {
    if (name.empty() || name == "Identity") return TPDFCipher::Identity;
    const auto it = cryptFilters_.find(name);
    // An unknown name gives Identity. FromDictionary has already rejected unknown names for /StmF
    // and /StrF, so this mainly affects per-stream Crypt filters.
    return it == cryptFilters_.end() ? TPDFCipher::Identity : it->second;
}

std::unique_ptr<TPDFSecurityHandler> TPDFSecurityHandler::OpenWithBytes(const TPDFDictionary& encrypt,
                                                                        std::string_view id0,
                                                                        std::string_view password,
                                                                        TPDFOpenStatus* status) {
    TPDFOpenStatus result;
    auto h = FromDictionary(encrypt, result);
    if (h) {
        // The cut lengths match PasswordBytes, so raw bytes passed in directly are limited the
        // same way.
        const std::string_view cut = password.substr(0, h->revision_ >= 5 ? 127 : 32);
        // The owner check comes first, so a password that is both owner and user password gets
        // owner access.
        if (h->AuthenticateOwner(cut, id0))
            h->access_ = TPDFAccess::Owner;
        else if (h->AuthenticateUser(cut, id0))
            h->access_ = TPDFAccess::User;
        // A handler that passes neither check is dropped, and result keeps the WrongPassword set
        // by FromDictionary.
        if (h->access_ != TPDFAccess::None)
            result = TPDFOpenStatus::Opened;
        else
            h.reset();
    }
    if (status) *status = result;
    return h;
}

std::unique_ptr<TPDFSecurityHandler> TPDFSecurityHandler::Open(const TPDFDictionary& encrypt,
                                                               std::string_view id0,
                                                               std::u16string_view password,
                                                               TPDFOpenStatus* status) {
    const int revision = encrypt.GetInteger("R", 0);
    // Only /R is read before the conversion: revision 5 and up gets UTF-8 cut to 127 bytes,
    // anything lower the single-byte encoding cut to 32.
    std::string converted = PasswordBytes(password, revision >= 5 ? kHandlerAes256R6 : kHandlerRc4Bits128);
    TPDFOpenStatus result;
    auto h = OpenWithBytes(encrypt, id0, converted, &result);
    // Other writers hash the UTF-8 bytes of any password as they are.
    std::string utf8 = WideToUtf8(password);
    // The second try happens only after a wrong password, and only when the UTF-8 bytes differ
    // from the first attempt. A password of plain ASCII characters is therefore tried once.
    if (!h && result == TPDFOpenStatus::WrongPassword && utf8 != converted)
        h = OpenWithBytes(encrypt, id0, utf8, &result);
    if (status) *status = result;
    Wipe(converted);
    Wipe(utf8);
    return h;
}

std::string TPDFSecurityHandler::ObjectKey(std::int32_t number, std::int32_t generation,
                                           TPDFCipher cipher) const {
    // An empty key means the data is left as it is. This covers the encryption dictionary's own
    // object and the Identity cipher.
    if ((dictionaryNumber_ != 0 && number == dictionaryNumber_) || cipher == TPDFCipher::Identity) return {};
    // AES-256 uses the file key for every object, with no per-object derivation.
    if (cipher == TPDFCipher::Aes256) return fileKey_;
    std::string input = fileKey_;
    // The object key is the MD5 of the file key, 3 bytes of object number and 2 bytes of
    // generation, plus "sAlT" for AES-128. For example, object 12 generation 0 appends 0C 00 00 00
    // 00.
    input += LittleEndian(static_cast<std::uint32_t>(number), 3);
    input += LittleEndian(static_cast<std::uint32_t>(generation), 2);
    if (cipher == TPDFCipher::Aes128) input += "sAlT";
    // The length is the key length plus 5, at most 16. A 5-byte file key gives 10 bytes, and a
    // 16-byte key gives min(21, 16) = 16.
    return crypto::Md5(input).substr(0, std::min<std::size_t>(fileKey_.size() + 5, 16));
}

std::string TPDFSecurityHandler::EncryptBytes(std::string_view data, std::string_view key,
                                              TPDFCipher cipher) {
    if (cipher == TPDFCipher::Identity || key.empty()) return std::string(data);
    if (cipher == TPDFCipher::Rc4) return crypto::Rc4(key, data);
    std::string iv;
    // Every AES string or stream gets its own random IV, written ahead of the ciphertext. The
    // throw is caught by EncryptForWriting, which restores the object before passing it on.
    if (!RandomBytes(iv, 16)) throw std::runtime_error("the random source failed");
    return iv + crypto::AesCbcEncrypt(key, iv, data, true);
}

std::string TPDFSecurityHandler::DecryptBytes(std::string_view data, std::string_view key,
                                              TPDFCipher cipher) {
    if (cipher == TPDFCipher::Identity || key.empty()) return std::string(data);
    if (cipher == TPDFCipher::Rc4) return crypto::Rc4(key, data);
    // AES data must hold at least the 16-byte IV. Shorter data decrypts to an empty string.
    if (data.size() < 16) return {};
    return crypto::AesCbcDecrypt(key, data.substr(0, 16), data.substr(16), true);
}

void TPDFSecurityHandler::DecryptObject(TPDFObject* value, std::int32_t number,
                                        std::int32_t generation) const {
    const std::string stringKey = ObjectKey(number, generation, stringCipher_);
    // Shared or cyclic objects inside one object are decrypted only once. Decrypting twice would
    // garble them, and with RC4 would undo the first pass.
    std::unordered_set<const TPDFObject*> seen;
    // An explicit stack: loaded files can nest deeply.
    std::vector<TPDFObject*> pending{value};
    while (!pending.empty()) {
        TPDFObject* object = pending.back();
        pending.pop_back();
        if (!object || !seen.insert(object).second) continue;
        if (auto* s = As<TPDFString>(object)) {
            if (!stringKey.empty()) s->SetBytes(DecryptBytes(s->Bytes(), stringKey, stringCipher_));
        } else if (auto* d = As<TPDFDictionary>(object)) {
            // Dictionaries and arrays hold nothing encrypted themselves. Their children are queued
            // so the strings inside them are reached.
            for (std::size_t i = 0; i < d->Count(); ++i) pending.push_back(d->EntryAt(i).value);
        } else if (auto* a = As<TPDFArray>(object)) {
            for (std::size_t i = 0; i < a->Count(); ++i) pending.push_back(a->Item(i));
        } else if (auto* stream = As<TPDFStream>(object)) {
            TPDFDictionary* d = stream->Dictionary();
            const std::string type = d->GetType();
            if (type == "XRef") continue; // never encrypted, dictionary included
            // The stream dictionary is queued for its strings even when the stream data below
            // stays plain.
            pending.push_back(d);
            // With EncryptMetadata false, metadata streams are stored unencrypted, but their
            // dictionaries are still decrypted.
            if (type == "Metadata" && !encryptMetadata_) continue;
            TPDFCipher cipher = streamCipher_;
            // A stream can name its own crypt filter as the first of its filters.
            TPDFObject* filter = d->GetValue("Filter", true);
            if (auto* list = As<TPDFArray>(filter)) filter = list->ResolvedItem(0);
            if (NameValue(filter) == "Crypt") {
                TPDFObject* parms = d->GetValue("DecodeParms", true);
                if (auto* list = As<TPDFArray>(parms)) parms = list->ResolvedItem(0);
                auto* parmsDict = As<TPDFDictionary>(parms);
                // A Crypt filter without a usable /Name in its parameters gets Identity from
                // FilterCipher, and its data is left as it is.
                cipher = FilterCipher(parmsDict ? NameValue(parmsDict->GetValue("Name", true)) : "");
            }
            // The key is derived again for each stream because its cipher may differ from the
            // handler's stream cipher.
            const std::string key = ObjectKey(number, generation, cipher);
            if (!key.empty()) stream->SetRawData(DecryptBytes(stream->Data(), key, cipher));
        }
    }
}

void TPDFSecurityHandler::CryptObject(TPDFObject* object, std::int32_t number, std::int32_t generation) {
    const std::string stringKey = ObjectKey(number, generation, stringCipher_);
    // Both keys are derived once for the object. Every string and stream inside it shares the
    // object's number and generation.
    const std::string streamKey = ObjectKey(number, generation, streamCipher_);
    std::vector<TPDFObject*> pending{object};
    while (!pending.empty()) {
        TPDFObject* o = pending.back();
        pending.pop_back();
        // A string held twice must be encrypted once.
        if (!o || !visited_.insert(o).second) continue;
        if (auto* s = As<TPDFString>(o)) {
            // The plain bytes and the modified flag are saved before encryption, so Restore can
            // return the string to its state before writing.
            saved_.push_back({s, s->Bytes(), s->IsModified(), false, {}, {}, {}});
            s->SetBytes(EncryptBytes(s->Bytes(), stringKey, stringCipher_));
        } else if (auto* d = As<TPDFDictionary>(o)) {
            for (std::size_t i = 0; i < d->Count(); ++i) pending.push_back(d->EntryAt(i).value);
        } else if (auto* a = As<TPDFArray>(o)) {
            for (std::size_t i = 0; i < a->Count(); ++i) pending.push_back(a->Item(i));
        } else if (auto* stream = As<TPDFStream>(o)) {
            auto* length = As<TPDFNumeric>(stream->Dictionary()->GetValue("Length"));
            const TPDFStream::SpoolRecord spooled = stream->Spooled();
            const bool inSource = stream->FromSource();
            // Spooled streams and streams still backed by the source file are saved by reference,
            // through their spool record or source keeper, rather than by copying their data.
            saved_.push_back({stream, spooled.spool || inSource ? std::string() : stream->Data(),
                              stream->IsModified(), length && length->IsModified(), spooled,
                              stream->SourceKeeper(), stream->SourceBytes()});
            const std::string_view plain = inSource ? stream->SourceBytes() : std::string_view(stream->Data());
            // The stream set by StreamDataInPieces keeps its plain data here. Its bytes are
            // encrypted as they are written, through EncryptPiece.
            if (stream != piecewise_) stream->SetRawData(EncryptBytes(plain, streamKey, streamCipher_));
            pending.push_back(stream->Dictionary());
        }
    }
}

void TPDFSecurityHandler::Restore() {
    // Undoes the changes in reverse order of recording. Clearing visited_ and savedFor_ afterwards
    // lets the next object be encrypted from scratch.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (auto* s = As<TPDFString>(it->object)) {
            s->SetBytes(it->bytes);
        } else if (auto* stream = As<TPDFStream>(it->object)) {
            // Each stream is restored the way it was saved: spool record, source data, or the
            // plain copy.
            if (it->spooled.spool) stream->RestoreSpooled(it->spooled);
            else if (it->sourceKeeper) stream->SetSourceData(it->sourceKeeper, it->sourceBytes);
            else stream->SetRawData(it->bytes);
            if (auto* length = As<TPDFNumeric>(stream->Dictionary()->GetValue("Length")))
                length->SetModified(it->lengthModified);
        }
        // Restores the modified flag the object had before encryption, for strings and streams
        // alike.
        it->object->SetModified(it->modified);
    }
    saved_.clear();
    visited_.clear();
    savedFor_ = nullptr;
}

bool TPDFSecurityHandler::StreamDataInPieces(TPDFIndObj& object) {
    auto* stream = As<TPDFStream>(object.value);
    // Only RC4 allows piecewise encryption here, as it is a keystream over plain bytes. AES needs
    // the whole data, for its IV and its padding.
    if (!stream || !object.plainInMemory || streamCipher_ != TPDFCipher::Rc4) return false;
    if (dictionaryNumber_ != 0 && object.objectNumber == dictionaryNumber_) return false;
    const std::string key = ObjectKey(object.objectNumber, object.generation, streamCipher_);
    if (key.empty()) return false;
    // Restore undoes any object encrypted before. Calling this after EncryptForWriting for the
    // same object would also undo that object's encryption, so it has to come first.
    Restore();
    piecewise_ = stream;
    // A fresh keystream from the object key. Each EncryptPiece call continues it where the
    // previous piece stopped.
    pieceCipher_.emplace(key);
    return true;
}

void TPDFSecurityHandler::EncryptPiece(std::string_view plain, std::string& out) {
    out.assign(plain);
    // With no piece cipher set, the piece is copied unencrypted.
    if (pieceCipher_) pieceCipher_->Apply(out.data(), out.size());
}

void TPDFSecurityHandler::EncryptForWriting(TPDFIndObj& object) {
    // An object already encrypted, with plainInMemory false, is not encrypted a second time.
    if (!object.plainInMemory || !object.value) return;
    if (dictionaryNumber_ != 0 && object.objectNumber == dictionaryNumber_) return;
    // Only one object's plain values are held at a time. Any earlier object is restored before
    // this one is encrypted.
    Restore();
    try {
        CryptObject(object.value, object.objectNumber, object.generation);
    } catch (...) {
        // A failed save must leave the document as it was.
        Restore();
        throw;
    }
    // The flag stays false until RestoreAfterWriting is called for this same object.
    object.plainInMemory = false;
    savedFor_ = &object;
}

void TPDFSecurityHandler::RestoreAfterWriting(TPDFIndObj& object) {
    // The piece cipher is dropped for any object, but values are restored only for the object
    // EncryptForWriting last encrypted.
    piecewise_ = nullptr;
    pieceCipher_.reset();
    if (savedFor_ != &object) return;
    Restore();
    object.plainInMemory = true;
}

bool SetupEncryption(TPDFDocument& document, std::u16string_view ownerPassword,
                     std::u16string_view userPassword, int highNibble, int lowNibble, int code) {
    if (!IsKnownCode(code)) return false;
    TPDFStructure& store = document.Store();
    TPDFDictionary* trailer = document.Trailer();

    // Readers need the first /ID string for the keys: a document without one gets one.
    std::string id0;
    TPDFString* idString = nullptr;
    // The first element of the trailer's /ID array, resolved if it is a reference, is the ID the
    // keys are derived from.
    if (auto* ids = As<TPDFArray>(trailer->GetValue("ID", true)))
        idString = As<TPDFString>(ids->ResolvedItem(0));
    if (idString) {
        id0 = idString->Bytes();
    } else if (!RandomBytes(id0, 16)) {
        return false;
    }

    // The passwords are converted as this handler's code expects, not by the revision of any
    // existing /Encrypt dictionary.
    std::string owner = PasswordBytes(ownerPassword, code);
    std::string user = PasswordBytes(userPassword, code);
    const std::int32_t permissions = PermissionValue(code, highNibble, lowNibble);
    auto handler = TPDFSecurityHandler::Create(code, owner, user, permissions, id0);
    if (!handler) {
        Wipe(owner);
        Wipe(user);
        return false;
    }
    // The handler keeps the password bytes and the two nibbles. Its destructor wipes the
    // passwords.
    handler->ownerPassword_ = std::move(owner);
    handler->userPassword_ = std::move(user);
    handler->highNibble_ = highNibble;
    handler->lowNibble_ = lowNibble;

    if (!idString) {
        // The same string object is used for both /ID entries.
        TPDFString* id = store.NewString(id0, TPDFString::kHex);
        trailer->SetValue("ID", store.NewArray({id, id}));
    }
    // Every indirect object is marked as plain, so EncryptForWriting will encrypt each one when it
    // is written.
    for (const TPDFIndObj& o : document.IndirectObjects())
        if (TPDFIndObj* ind = document.FindIndirect(o.objectNumber)) ind->plainInMemory = true;
    trailer->RemoveEntry("Encrypt");

    TPDFDictionary* dict = store.NewDictionary();
    dict->SetValue("Filter", store.NewName("Standard"));
    // Small helpers that add numbers, names, crypt filters and hex strings to the new dictionary.
    auto number = [&](std::string_view key, double value) { dict->SetValue(key, store.NewNumeric(value)); };
    // Both strings and streams use one filter, StdCF. The length argument is the Length value
    // written into the filter.
    auto cryptFilters = [&](std::string_view method, int length) {
        dict->SetValue("StrF", store.NewName("StdCF"));
        dict->SetValue("StmF", store.NewName("StdCF"));
        TPDFDictionary* filter = store.NewDictionary();
        filter->SetValue("AuthEvent", store.NewName("DocOpen"));
        filter->SetValue("Length", store.NewNumeric(length));
        filter->SetValue("CFM", store.NewName(method));
        TPDFDictionary* filters = store.NewDictionary();
        filters->SetValue("StdCF", filter);
        dict->SetValue("CF", filters);
    };
    const int revision = handler->Revision();
    number("V", handler->Version());
    number("R", revision);
    // /Length holds the key length in bits, for example 128 for a 16-byte key. The 40-bit RC4
    // handler writes no /Length, and readers then take 40.
    if (code != kHandlerRc4Bits40) number("Length", handler->KeyLength() * 8);
    if (code == kHandlerAes128) cryptFilters("AESV2", 16);
    // Revisions 5 and 6 write an AESV3 filter with a Length of 32.
    if (revision >= 5) cryptFilters("AESV3", 32);
    // The key values are binary, so they are written as hex strings.
    auto hex = [&](std::string_view key, const std::string& bytes) {
        dict->SetValue(key, store.NewString(bytes, TPDFString::kHex));
    };
    hex("O", handler->O());
    hex("U", handler->U());
    // /OE, /UE and /Perms exist only for revisions 5 and 6.
    if (revision >= 5) {
        hex("OE", handler->OE());
        hex("UE", handler->UE());
        hex("Perms", handler->Perms());
    }
    number("P", permissions);

    TPDFIndRef* ref = document.IndirectRef(dict);
    trailer->SetValue("Encrypt", ref);
    document.encryptionDictionaryNumber = ref->Number();
    // Both the document and the handler learn the new dictionary's object number, so that object
    // is left plain when written.
    handler->SetDictionaryNumber(ref->Number());
    document.encryptionState = 1;
    // The document now owns the handler that encrypts each object as it is written.
    document.writeEncryption = std::move(handler);
    return true;
}

} // namespace pictavo
