// The standard security handler: permission words and the facade's refusals, the primitives against published
// vectors, the key algorithms against an independent computation, and what an encrypted save writes.
#include "pdf/security.h"

#include "pdf/environment.h"
#include "pdf/lectern.h"
#include "pdf/text_encoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

namespace pictavo {

// Shared with security_clients_test.cpp: the objects of a classic file found through its cross-reference
// table (as this library and qpdf without object streams write them), each with its generation.
void ReadClassicFile(const std::string& file, TPDFStructure& store,
                     std::map<std::int32_t, std::pair<std::int32_t, TPDFObject*>>& objects,
                     TPDFDictionary*& trailer) {
    // Outputs are reset first, so a file without startxref or an xref header leaves the caller
    // with an empty map and a null trailer.
    objects.clear();
    trailer = nullptr;
    const std::size_t startxref = file.rfind("startxref");
    if (startxref == std::string::npos) return;
    // The offset follows the nine letters of "startxref"; stoul skips the line break before the
    // number.
    std::size_t pos = std::stoul(file.substr(startxref + 9));
    int first = 0, count = 0;
    // Only the first subsection is read: its first object number goes unused, and count entries
    // follow it.
    if (std::sscanf(file.c_str() + pos, "xref %d %d", &first, &count) != 2) return;
    // Skips the subsection header line. The first digit after "xref" begins "first count", and the
    // entries begin on the next line.
    pos = file.find('\n', file.find_first_of("0123456789", pos + 4)) + 1;
    // Entries have a fixed width of 20 bytes, so pos advances without looking for line ends. Free
    // ('f') entries and unreadable ones are skipped.
    for (int i = 0; i < count; ++i, pos += 20) {
        unsigned long long offset = 0;
        char use = 0;
        if (std::sscanf(file.c_str() + pos, "%llu %*d %c", &offset, &use) != 2 || use != 'n') continue;
        int number = 0, generation = 0, headerLength = 0;
        // %n records how many characters "N G obj" took, so parsing starts right after "obj". The
        // object is stored under the number written in the file, not the table's position.
        if (std::sscanf(file.c_str() + offset, "%d %d obj%n", &number, &generation, &headerLength) != 2)
            continue;
        std::size_t at = offset + static_cast<std::size_t>(headerLength), used = 0;
        // ParseObjectCounted reports how many characters it consumed, which locates a "stream"
        // keyword following the dictionary.
        TPDFObject* value = store.ParseObjectCounted(std::string_view(file).substr(at), used);
        at += used;
        while (at < file.size() && std::isspace(static_cast<unsigned char>(file[at]))) ++at;
        // A dictionary directly followed by "stream" becomes a stream whose raw data is /Length
        // bytes, taken after one CR, LF or CRLF. The data stays as stored, still encrypted in an
        // encrypted file. A missing /Length reads as 0 and gives empty data.
        if (auto* dict = As<TPDFDictionary>(value); dict && file.compare(at, 6, "stream") == 0) {
            at += 6;
            if (file[at] == '\r') ++at;
            if (file[at] == '\n') ++at;
            const auto length = static_cast<std::size_t>(dict->GetInteger("Length", 0));
            TPDFStream* stream = store.NewStream("", false);
            stream->SetDictionary(dict);
            stream->SetRawData(std::string_view(file).substr(at, length));
            value = stream;
        }
        objects[number] = {generation, value};
    }
    // The search for "trailer" starts after the last entry, so the word inside an earlier object's
    // data is not found. A value after it that is not a dictionary leaves trailer null.
    const std::size_t t = file.find("trailer", pos);
    if (t != std::string::npos)
        trailer = As<TPDFDictionary>(store.ParseObject(std::string_view(file).substr(t + 7)));
}

namespace {

// Each pair of hex digits becomes one byte, and an odd final digit is ignored; "abc" gives the
// single byte 0xAB.
std::string Unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Produces two lower-case digits per byte, matching the lower-case vectors it is compared against.
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// All eight switches on; used where the permissions play no part in the check.
int AllowAll(TLectern& pdf) {
    return pdf.EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1);
}

// Tests on this fixture may seed the random source or fix the clock. TearDown restores seed 0,
// under which repeated fills differ as the random test shows, and removes any fixed clock so later
// tests are unaffected.
class Security : public ::testing::Test {
protected:
    void TearDown() override {
        SetRandomSeedForTesting(0);
        SetClockForTesting(std::nullopt);
    }
};

TEST(SecurityPermissions, EncodePermissionsSetsOnlySwitchesEqualToOneAndTheCheckByte) {
    struct Case {
        int switches[8];
        int bits;
    };
    // A switch sets its bit only when it is exactly 1. {1,0,1,0,0,1,0,1} sets bits 0, 2, 5 and 7,
    // giving 0xA5. {2,-1,1,255,0,0,1,0} sets only bits 2 and 6, giving 0x44, since 2, -1 and 255
    // count as off.
    const Case cases[] = {
        {{1, 1, 1, 1, 1, 1, 1, 1}, 0xFF}, {{0, 0, 0, 0, 0, 0, 0, 0}, 0x00},
        {{1, 0, 0, 0, 0, 0, 0, 0}, 0x01}, {{0, 0, 0, 0, 0, 0, 0, 1}, 0x80},
        {{1, 0, 1, 0, 0, 1, 0, 1}, 0xA5}, {{2, -1, 1, 255, 0, 0, 1, 0}, 0x44},
    };
    TLectern pdf;
    for (const Case& c : cases) {
        const int* s = c.switches;
        const int word = pdf.EncodePermissions(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
        EXPECT_EQ(word & 0xFF, c.bits);
        // Bits 16 to 23 hold the low byte XORed with the low byte of kPermissionCheckConstant;
        // bytes 1 and 3 must stay zero.
        EXPECT_EQ((word >> 16) & 0xFF, c.bits ^ (kPermissionCheckConstant & 0xFF)) << c.bits;
        EXPECT_EQ(word & ~0x00FF00FF, 0) << c.bits;
    }
}

TEST(SecurityPermissions, PermissionValueClearsTheBitsOfEachSwitchThatIsOff) {
    struct Case {
        int code, high, low;
        std::int32_t p;
    };
    // Each case starts from -4 and clears one value for each switch that is off. Low-nibble
    // switches clear 4, 8, 16 or 32, and high-nibble ones 256, 512, 1024 or 2048. Low 11 (binary
    // 1011) lacks its third bit, giving -4 - 8 = -12. Low 0 with high 0 clears 60 + 3840, giving
    // -3904. Code 0 ignores the high nibble, so low 0 gives -64.
    const Case cases[] = {
        {1, 15, 15, -4},   // everything allowed
        {1, 0, 0, -3904},  // nothing allowed
        {1, 7, 15, -2052}, // printing, but not in full quality
        {1, 15, 14, -8},   // no printing
        {1, 15, 11, -12},  // no changes
        {1, 15, 13, -20},  // no copying
        {1, 15, 7, -36},   // no notes
        {2, 14, 15, -260}, // no form filling
        {6, 0, 15, -3844}, // only the low nibble
        {0, 0, 15, -4},    // 40-bit RC4 has no high bits to clear
        {0, 0, 0, -64},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PermissionValue(c.code, c.high, c.low), c.p) << c.code << " " << c.high << " " << c.low;
}

TEST(SecurityEncrypt, RefusalsLeaveTheDocumentUnencrypted) {
    struct Case {
        int strength;
        int permissions; // 0 stands for a valid word
        int error;
    };
    // With strength 5 and a bogus word the error is still about strength, so strength is checked
    // first. The other rows are a low byte without its check byte, a -4 value in place of a word,
    // and a word whose bit 16 is flipped.
    const Case cases[] = {
        {5, 0, TLectern::kErrorBadStrength},
        {-1, 0, TLectern::kErrorBadStrength},
        {5, 0x12345678, TLectern::kErrorBadStrength}, // the strength is checked first
        {1, 0x000000FF, TLectern::kErrorBadPermissions},
        {4, -4, TLectern::kErrorBadPermissions},
        {2, 0x00010000 ^ 0x00A500FF, TLectern::kErrorBadPermissions},
    };
    for (const Case& c : cases) {
        TLectern pdf;
        TPDFDocument* doc = pdf.SelectedDocument();
        const std::string trailer = doc->Trailer()->Serialize();
        const std::size_t objects = doc->IndirectObjects().size();
        // A zero in the case stands for AllowAll's word, computed on the same TLectern.
        const int permissions = c.permissions ? c.permissions : AllowAll(pdf);
        // After a refusal the state, writeEncryption, trailer, object count and version 1.4 must
        // all be as before. A failed call therefore adds no encryption dictionary and raises no
        // version.
        EXPECT_EQ(pdf.Encrypt(u"owner", u"user", c.strength, permissions), 0);
        EXPECT_EQ(pdf.LastError(), c.error) << c.strength << " " << c.permissions;
        EXPECT_EQ(doc->encryptionState, 0);
        EXPECT_EQ(doc->writeEncryption, nullptr);
        EXPECT_EQ(doc->Trailer()->Serialize(), trailer);
        EXPECT_EQ(doc->IndirectObjects().size(), objects);
        EXPECT_EQ(doc->Version(), "1.4");
    }
}

TEST(SecurityEncrypt, AnEncryptedDocumentRefusesASecondEncryptionFirst) {
    TLectern pdf;
    ASSERT_EQ(pdf.Encrypt(u"", u"user", 1, AllowAll(pdf)), 1);
    EXPECT_EQ(pdf.LastError(), 0);
    TPDFDocument* doc = pdf.SelectedDocument();
    const std::string trailer = doc->Trailer()->Serialize();
    const std::int32_t number = doc->encryptionDictionaryNumber;
    // The refusal is "already encrypted" even though strength 9 and permissions 0 are invalid too,
    // so that check comes first. The existing dictionary and its number stay as they were.
    EXPECT_EQ(pdf.Encrypt(u"", u"other", 9, 0), 0);
    EXPECT_EQ(pdf.LastError(), TLectern::kErrorAlreadyEncrypted);
    EXPECT_EQ(doc->Trailer()->Serialize(), trailer);
    EXPECT_EQ(doc->encryptionDictionaryNumber, number);
}

TEST(SecurityEncrypt, EncryptionDictionaryVersionAndExtensionPerStrength) {
    struct Case {
        int strength;
        int switches[8];
        const char* entries; // between /Filter and /O
        int saltedLength;    // hex digits of /O and /U
        std::int32_t p;
        const char* version;
        bool extension;
    };
    // Expected entries for AES-128. The AES-256 text is shared by revisions 5 and 6, which differ
    // only in /R.
    const char* aes128 = "/V 4\n/R 4\n/Length 128\n/StrF /StdCF\n/StmF /StdCF\n"
                         "/CF <<\n/StdCF <<\n/AuthEvent /DocOpen\n/Length 16\n/CFM /AESV2\n>>\n>>\n";
    const std::string aes256 = "/Length 256\n/StrF /StdCF\n/StmF /StdCF\n"
                               "/CF <<\n/StdCF <<\n/AuthEvent /DocOpen\n/Length 32\n/CFM /AESV3\n>>\n>>\n";
    const std::string r5 = "/V 5\n/R 5\n" + aes256, r6 = "/V 5\n/R 6\n" + aes256;
    // The switch sets reproduce PermissionValue cases. Strength 2 with full print off gives -2052,
    // and strength 4 with copy off gives -20. Strength 0 with the first four off gives -64, since
    // 40-bit keys have no high bits.
    const Case cases[] = {
        {0, {0, 0, 0, 0, 1, 1, 1, 1}, "/V 1\n/R 2\n", 64, -64, "1.4", false},
        {1, {1, 1, 1, 1, 1, 1, 1, 1}, "/V 2\n/R 3\n/Length 128\n", 64, -4, "1.4", false},
        {2, {1, 1, 1, 1, 1, 1, 1, 0}, aes128, 64, -2052, "1.6", false},
        {3, {0, 0, 0, 0, 0, 0, 0, 0}, r5.c_str(), 96, -3904, "1.7", false},
        {4, {1, 0, 1, 1, 1, 1, 1, 1}, r6.c_str(), 96, -20, "1.7", true},
    };
    for (const Case& c : cases) {
        TLectern pdf;
        const int* s = c.switches;
        ASSERT_EQ(pdf.Encrypt(u"owner", u"user", c.strength,
                              pdf.EncodePermissions(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7])),
                  1);
        TPDFDocument* doc = pdf.SelectedDocument();
        EXPECT_NE(doc->encryptionState, 0);
        ASSERT_NE(doc->writeEncryption, nullptr);
        auto* ref = As<TPDFIndRef>(doc->Trailer()->GetValue("Encrypt"));
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->Number(), doc->encryptionDictionaryNumber);
        // /O and /U are upper-case hex: 64 digits (32 bytes) up to revision 4, and 96 digits (48
        // bytes) for revisions 5 and 6, which also carry /OE, /UE and /Perms.
        const std::string hex = "[0-9A-F]{" + std::to_string(c.saltedLength) + "}";
        std::string pattern =
            "<<\n/Filter /Standard\n" + std::string(c.entries) + "/O <" + hex + ">\n/U <" + hex + ">\n";
        if (c.strength >= 3) pattern += "/OE <[0-9A-F]{64}>\n/UE <[0-9A-F]{64}>\n/Perms <[0-9A-F]{32}>\n";
        pattern += "/P " + std::to_string(c.p) + "\n>>\n";
        const std::string text = doc->IndirectValue(ref->Number())->Serialize();
        // regex_match must cover the whole text, so entry order and line breaks in the serialised
        // dictionary are fixed too.
        EXPECT_TRUE(std::regex_match(text, std::regex(pattern))) << c.strength << "\n" << text;
        EXPECT_EQ(doc->Version(), c.version);
        // Only strength 4 adds /Extensions to the catalog, at level 8.
        const TPDFObject* extensions = doc->Catalog()->GetValue("Extensions");
        EXPECT_EQ(extensions != nullptr, c.extension) << c.strength;
        if (extensions) {
            EXPECT_NE(extensions->Serialize().find("/ExtensionLevel 8"), std::string::npos);
        }
    }
}

TEST(SecurityPrimitives, RandomBytesFillWholeBuffersDifferentlyEachTimeUnlessSeeded) {
    SetRandomSeedForTesting(0);
    // The 1 << 22 byte (4 MiB) request checks that a large buffer is filled whole, not only its
    // start.
    for (std::size_t size : {std::size_t{16}, std::size_t{257}, std::size_t{1} << 22}) {
        std::string a(size, '\0'), b(size, '\0');
        ASSERT_TRUE(SecureRandomBytes(a.data(), a.size()));
        ASSERT_TRUE(SecureRandomBytes(b.data(), b.size()));
        EXPECT_NE(a, b) << size;
        // A short fill would leave the end as it was.
        EXPECT_NE(a.substr(size - 16), std::string(16, '\0')) << size;
        EXPECT_NE(b.substr(size - 16), std::string(16, '\0')) << size;
    }
    std::string first(40, '\0'), second(40, '\0');
    // The same nonzero seed twice gives the same 40 bytes. Seed 0 is restored before comparing, so
    // a failure cannot leave the source seeded.
    SetRandomSeedForTesting(5);
    ASSERT_TRUE(SecureRandomBytes(first.data(), first.size()));
    SetRandomSeedForTesting(5);
    ASSERT_TRUE(SecureRandomBytes(second.data(), second.size()));
    SetRandomSeedForTesting(0);
    EXPECT_EQ(first, second);
}

TEST(SecurityPrimitives, HashesMatchPublishedVectors) {
    const std::string million(1000000, 'a');
    EXPECT_EQ(Hex(crypto::Md5("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Hex(crypto::Md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(crypto::Md5("message digest")), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Hex(crypto::Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(crypto::Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Hex(crypto::Sha384("abc")), "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded163"
                                          "1a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(Hex(crypto::Sha512("abc")), "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                          "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(SecurityPrimitives, Rc4KeystreamMatchesPublishedVectors) {
    struct Case {
        const char* key;
        std::size_t offset;
        const char* keystream;
    };
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const Case& c : cases) {
        // Encrypting zero bytes yields the keystream itself, so the 16 bytes from the offset are
        // compared. Offset 4096 requires the generator to run that far.
        const std::string stream = crypto::Rc4(Unhex(c.key), std::string(c.offset + 16, '\0'));
        EXPECT_EQ(Hex(stream.substr(c.offset)), c.keystream) << c.key << " @" << c.offset;
    }
    // The same operation decrypts.
    EXPECT_EQ(crypto::Rc4("key", crypto::Rc4("key", "Plain text")), "Plain text");
}

TEST(SecurityPrimitives, Rc4InPiecesGivesTheBytesOfTheWhole) {
    std::string data(70000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
    const std::string whole = crypto::Rc4("0123456789abcdef", data);
    // Pieces of uneven sizes, one of them empty, one crossing the 256-byte state cycle.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{255}, std::size_t{4097}, data.size()}) {
        crypto::Rc4Stream cipher("0123456789abcdef");
        std::string pieces = data;
        // The loop runs while at <= size. With a piece of 1 or of the whole size, the last call
        // gets length 0 at the buffer's end, while 255 and 4097 end on a short tail. Apply must
        // carry the keystream across calls to match the single call.
        for (std::size_t at = 0; at <= pieces.size(); at += piece)
            cipher.Apply(pieces.data() + at, std::min(piece, pieces.size() - at));
        EXPECT_EQ(pieces, whole) << piece;
    }
}

TEST(SecurityPrimitives, AesMatchesPublishedVectors) {
    const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = Unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        const char* key;
        const char* cipher;
    };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const Case& c : cases) {
        // The last argument false means no padding, since the 64-byte plain text is four whole
        // blocks. Each vector is checked in both directions.
        EXPECT_EQ(Hex(crypto::AesCbcEncrypt(Unhex(c.key), iv, plain, false)), c.cipher);
        EXPECT_EQ(crypto::AesCbcDecrypt(Unhex(c.key), iv, Unhex(c.cipher), false), plain);
    }
    // Single-block ECB with a 32-byte key, checked both ways on one block.
    const std::string key = Unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    EXPECT_EQ(Hex(crypto::Aes256EcbEncrypt(key, Unhex("00112233445566778899aabbccddeeff"))),
              "8ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(Hex(crypto::Aes256EcbDecrypt(key, Unhex("8ea2b7ca516745bfeafc49904b496089"))),
              "00112233445566778899aabbccddeeff");
}

TEST(SecurityPrimitives, AesPaddingAddsOneToSixteenBytes) {
    const std::string key(16, 'k'), iv(16, 'i');
    for (std::size_t size : {0, 1, 15, 16, 17, 31}) {
        const std::string plain(size, 'x');
        const std::string cipher = crypto::AesCbcEncrypt(key, iv, plain, true);
        // Padding always adds 1 to 16 bytes: 0 bytes become 16, 15 become 16, 16 become 32, and 31
        // become 32.
        EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16) << size;
        // Decrypting without unpadding exposes the pad, whose bytes each equal its length; for
        // example, 17 bytes gain 15 bytes of value 15.
        const std::string raw = crypto::AesCbcDecrypt(key, iv, cipher, false);
        EXPECT_EQ(raw.substr(size),
                  std::string(cipher.size() - size, static_cast<char>(cipher.size() - size)));
        EXPECT_EQ(crypto::AesCbcDecrypt(key, iv, cipher, true), plain) << size;
    }
    // Damaged padding is kept rather than guessed at.
    const std::string unpadded = crypto::AesCbcEncrypt(key, iv, std::string(15, 'x') + "\x05", false);
    EXPECT_EQ(crypto::AesCbcDecrypt(key, iv, unpadded, true).size(), 16u);
}

// Expected values below come from a separate implementation of the algorithms (Python, hashlib and the
// cryptography package), with /ID 000102...0f.
const std::string kId0 = Unhex("000102030405060708090a0b0c0d0e0f");

TEST(SecurityKeys, RevisionTwoAndThreeValuesMatchAnIndependentComputation) {
    struct Case {
        int code;
        const char* owner;
        std::int32_t p;
        const char* o;
        const char* u;
        const char* key;
    };
    const Case cases[] = {
        {kHandlerRc4Bits40, "owner", -4, "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
         "56a39de58f86fa456642db1674c3060f327a4e038275843997dccfd58ea7900e", "2a136df655"},
        {kHandlerRc4Bits128, "owner", -3904,
         "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
         "b8d04c0b647956d75df3b1f5a437ef9700000000000000000000000000000000",
         "ebc53cf170c71152a5ba9925bd0fefc3"},
        // Without an owner password the user password stands in.
        {kHandlerRc4Bits128, "", -4, "ce69e44fd4717582076b810914829e577152c3110ee581d65e53c64a4e8f578d",
         "802b0123a2b59ab8bc6c2b590cab849e00000000000000000000000000000000",
         "064b0cf64e94fd468ad50f20e18a46bd"},
    };
    for (const Case& c : cases) {
        // Create builds the writing side from the code, owner password, user password, /P and
        // document id. The test reads back O, U and the file key in lower-case hex.
        auto h = TPDFSecurityHandler::Create(c.code, c.owner, "user", c.p, kId0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Hex(h->O()), c.o) << c.code;
        EXPECT_EQ(Hex(h->U()), c.u) << c.code;
        EXPECT_EQ(Hex(h->FileKey()), c.key) << c.code;
        // The reading direction takes the same values back.
        TPDFStructure store;
        // A zero code writes the /V 1 /R 2 form, and any other the /V 2 /R 3 form with a 128-bit
        // /Length.
        const std::string text = "<< /Filter /Standard /V " +
                                 std::string(c.code ? "2 /R 3 /Length 128" : "1 /R 2") + " /O <" + c.o +
                                 "> /U <" + c.u + "> /P " + std::to_string(c.p) + " >>";
        const auto* dict = As<TPDFDictionary>(store.ParseObject(text));
        ASSERT_NE(dict, nullptr);
        struct Try {
            const char* password;
            TPDFOpenStatus status;
            TPDFAccess access;
        };
        // With an empty owner password, "user" opens with owner access, since the owner entry was
        // made from it. The empty owner try is skipped.
        const Try tries[] = {
            {"user", TPDFOpenStatus::Opened, *c.owner ? TPDFAccess::User : TPDFAccess::Owner},
            {c.owner, TPDFOpenStatus::Opened, TPDFAccess::Owner},
            {"wrong", TPDFOpenStatus::WrongPassword, TPDFAccess::None}};
        for (const Try& t : tries) {
            if (!*t.password) continue;
            TPDFOpenStatus status;
            // OpenWithBytes takes the password as bytes. On a wrong password it returns null, and
            // only the status is checked.
            auto opened = TPDFSecurityHandler::OpenWithBytes(*dict, kId0, t.password, &status);
            EXPECT_EQ(status, t.status) << c.code << " " << t.password;
            if (!opened) continue;
            EXPECT_EQ(opened->Access(), t.access) << c.code << " " << t.password;
            EXPECT_EQ(Hex(opened->FileKey()), c.key);
            EXPECT_EQ(opened->Permissions(), c.p);
        }
    }
}

TEST(SecurityKeys, AesTwoFiftySixValuesFromAnIndependentComputationOpen) {
    // File key 00 01 ... 1f; salts "uvsaltUV", "uksaltUK", "ovsaltOV", "oksaltOK"; passwords "öwner", "üser".
    struct Case {
        int revision;
        const char* o;
        const char* u;
        const char* oe;
        const char* ue;
    };
    const Case cases[] = {
        {5,
         "768ede999cc134eb87f52e51c61d3f289c70e7e9d5853dde3516d91630f502076f7673616c744f566f6b73616c744f4b",
         "4364ccf87e559f2427a9e2916faa82cc98a401e280dd37d8c414e4c2a00062a5757673616c745556756b73616c74554b",
         "2521661c745008b4552f1c0937d0b7a5bf1c717b0a75139f1f742afa5e9a730c",
         "96ce46b0d666971f8fe1f726187a25febdd2bc1ff282646316170952073983a6"},
        {6,
         "abadff6673f4085c569fe1daddc445e5481f1b912399e7f036b8a413c41d2d516f7673616c744f566f6b73616c744f4b",
         "37564d274c7a0b94405e5cb9fa99de25831aba2ab4cf2c12c35cf33d0a884dc9757673616c745556756b73616c74554b",
         "f148c6a0d093a386609b0d0309eff16601ed828e3e0c725c98edab572daf1dfb",
         "054cd0f914a6ad2d54abfea5ca25f45991fd2d2949e5ebe7715d7e9e2e497906"},
    };
    for (const Case& c : cases) {
        TPDFStructure store;
        const std::string text =
            "<< /Filter /Standard /V 5 /R " + std::to_string(c.revision) +
            " /Length 256 /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >>"
            " /StmF /StdCF /StrF /StdCF /O <" +
            c.o + "> /U <" + c.u + "> /OE <" + c.oe + "> /UE <" + c.ue +
            "> /Perms <6a03ecad933250ce7e8bca75669a9869> /P -3904 >>";
        const auto* dict = As<TPDFDictionary>(store.ParseObject(text));
        ASSERT_NE(dict, nullptr);
        struct Try {
            std::u16string password;
            TPDFAccess access;
        };
        const Try tries[] = {{u"\u00f6wner", TPDFAccess::Owner},
                             {u"\u00fcser", TPDFAccess::User},
                             {u"user", TPDFAccess::None},
                             {u"", TPDFAccess::None}};
        for (const Try& t : tries) {
            TPDFOpenStatus status;
            // The id is empty: these revisions open without one. "öwner" and "üser" must be hashed
            // as UTF-8, while "user" and the empty password must fail.
            auto h = TPDFSecurityHandler::Open(*dict, "", t.password, &status);
            EXPECT_EQ(status,
                      t.access == TPDFAccess::None ? TPDFOpenStatus::WrongPassword : TPDFOpenStatus::Opened)
                << c.revision << " " << WideToUtf8(t.password);
            if (!h) continue;
            EXPECT_EQ(h->Access(), t.access);
            EXPECT_EQ(Hex(h->FileKey()), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
            EXPECT_EQ(h->StringCipher(), TPDFCipher::Aes256);
            EXPECT_EQ(h->Permissions(), -3904);
            // /Perms holds /P and "adb" under the file key.
            EXPECT_EQ(crypto::Aes256EcbDecrypt(h->FileKey(), h->Perms()).substr(0, 12),
                      Unhex("c0f0ffffffffffff54616462"));
        }
    }
}

TEST(SecurityKeys, ObjectKeysMatchAnIndependentComputation) {
    auto rc4 = TPDFSecurityHandler::Create(kHandlerRc4Bits40, "owner", "user", -4, kId0);
    // The 40-bit file key gives a 10-byte object key (20 hex digits), and the 128-bit key a
    // 16-byte one. The AES-128 form differs from the RC4 key for the same object.
    EXPECT_EQ(Hex(rc4->ObjectKey(7, 0)), "87dcc1ea2291cc4cea1d");
    auto rc4Long = TPDFSecurityHandler::Create(kHandlerRc4Bits128, "owner", "user", -3904, kId0);
    EXPECT_EQ(Hex(rc4Long->ObjectKey(0x011234, 3)), "25c3b394d3fe7970edf4fd6ec6222871");
    EXPECT_EQ(Hex(rc4Long->ObjectKey(0x011234, 3, TPDFCipher::Aes128)), "f63fc3dedbd664bb1dfdaba167b37bc6");
    rc4Long->SetDictionaryNumber(9);
    // Once the dictionary number is set, that object gets an empty key and is left unencrypted.
    EXPECT_EQ(rc4Long->ObjectKey(9, 0), "");
    auto aes = TPDFSecurityHandler::Create(kHandlerAes256R6, "owner", "user", -4, kId0);
    // AES-256 uses the 32-byte file key itself for every object.
    EXPECT_EQ(aes->ObjectKey(12, 0), aes->FileKey());
    EXPECT_EQ(aes->FileKey().size(), 32u);
}

TEST(SecurityKeys, PasswordBytesPerHandler) {
    struct Case {
        std::u16string password;
        int code;
        std::string bytes;
    };
    const std::u16string long40(40, u'a'), long200(200, u'b');
    // For the older handlers, a password whose characters all have a single-byte form is mapped
    // byte by byte. One character without such a form makes the whole password UTF-8: a, é, 中
    // gives UTF-8 for all three. AES-256 always uses UTF-8. Over-long passwords are cut to 32
    // bytes for RC4 and 127 bytes for revision 6.
    const Case cases[] = {
        {u"h\u00e9llo", kHandlerRc4Bits40, "h\xE9llo"},
        {u"\u20ac\u0152\u2026\u2022", kHandlerAes128, "\xA0\x96\x83\x80"}, // PDFDocEncoding, not Windows-1252
        {u"\u043f\u0430\u0440\u043e\u043b\u044c", kHandlerRc4Bits128,
         "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"}, // no byte for Cyrillic: UTF-8 whole
        {u"a\u00e9\u4e2d", kHandlerRc4Bits128, "a\xC3\xA9\xE4\xB8\xAD"},
        {u"h\u00e9llo", kHandlerAes256R6, "h\xC3\xA9llo"},
        {u"h\u00e9llo", kHandlerAes256R5, "h\xC3\xA9llo"},
        {long40, kHandlerRc4Bits128, std::string(32, 'a')},
        {long200, kHandlerAes256R6, std::string(127, 'b')},
        {u"", kHandlerAes128, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasswordBytes(c.password, c.code), c.bytes) << WideToUtf8(c.password);
}

// Every indirect object's text, by number.
std::map<std::int32_t, std::string> Snapshot(TPDFDocument& doc) {
    std::map<std::int32_t, std::string> out;
    // Values go through IndirectValue, so the map records the in-memory text that a save must
    // leave unchanged.
    for (const TPDFIndObj& o : doc.IndirectObjects())
        out[o.objectNumber] = doc.IndirectValue(o.objectNumber)->Serialize();
    return out;
}

std::string Save(TPDFDocument& doc) {
    std::ostringstream out;
    // A failed save records a test failure but still returns whatever was written.
    EXPECT_TRUE(doc.SaveToStream(out));
    return out.str();
}

TEST_F(Security, SavedObjectsDecryptToTheDocumentThatStaysPlainInMemory) {
    for (int strength = 0; strength <= 4; ++strength) {
        SCOPED_TRACE(strength);
        TLectern pdf;
        TPDFDocument* doc = pdf.SelectedDocument();
        pdf.SetInformation(2, u"Secret title");
        doc->PageTree()->Painter().WriteLine("0 g 10 10 50 50 re f");
        doc->PageTree()->Painter().Flush();
        // Encrypt comes after some content and before more, so objects that exist at Encrypt time
        // and objects created later must all be written encrypted.
        ASSERT_EQ(pdf.Encrypt(u"owner", u"user", strength, AllowAll(pdf)), 1);
        // Made after Encrypt: new objects and new values in old ones.
        pdf.SetInformation(3, u"Later subject");
        ASSERT_NE(pdf.NewOutline(0, u"Later bookmark", 1, 700), 0);
        // One string object appears twice in an array; "held twice" must be encrypted at both
        // places in the file.
        TPDFString* shared = doc->Store().NewString("held twice", TPDFString::kLiteral);
        doc->Catalog()->SetValue("Twice", doc->IndirectRef(doc->Store().NewArray({shared, shared})));

        const auto before = Snapshot(*doc);
        const std::string file = Save(*doc);
        // Saving must not change the document: every object's text matches the snapshot, and each
        // stays flagged plainInMemory.
        EXPECT_EQ(Snapshot(*doc), before);
        for (const TPDFIndObj& o : doc->IndirectObjects()) EXPECT_TRUE(o.plainInMemory) << o.objectNumber;
        for (const char* plain :
             {"Secret title", "Later subject", "Later bookmark", "held twice", "50 50 re"})
            EXPECT_EQ(file.find(plain), std::string::npos) << plain;

        TPDFStructure store;
        std::map<std::int32_t, std::pair<std::int32_t, TPDFObject*>> objects;
        TPDFDictionary* trailer = nullptr;
        ReadClassicFile(file, store, objects, trailer);
        ASSERT_NE(trailer, nullptr);
        // Every indirect object, the encryption dictionary included, must be in the file's table.
        ASSERT_EQ(objects.size(), before.size());
        // Neither the /ID nor the encryption dictionary is encrypted.
        EXPECT_EQ(trailer->GetValue("ID")->Serialize(), doc->Trailer()->GetValue("ID")->Serialize());
        const std::int32_t dictNumber = doc->encryptionDictionaryNumber;
        EXPECT_EQ(objects[dictNumber].second->Serialize(), before.at(dictNumber));

        auto* encrypt = As<TPDFDictionary>(objects[dictNumber].second);
        ASSERT_NE(encrypt, nullptr);
        auto* id0 = As<TPDFString>(As<TPDFArray>(trailer->GetValue("ID"))->Item(0));
        // Opened with "user", the reader decrypts each object in place, skipping the encryption
        // dictionary through SetDictionaryNumber. Each result must equal the in-memory text.
        auto reader = TPDFSecurityHandler::Open(*encrypt, id0->Bytes(), u"user");
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->Access(), TPDFAccess::User);
        reader->SetDictionaryNumber(dictNumber);
        for (auto& [number, entry] : objects) {
            reader->DecryptObject(entry.second, number, entry.first);
            EXPECT_EQ(entry.second->Serialize(), before.at(number)) << number;
        }
    }
}

TEST_F(Security, RepeatedRc4SavesAreIdentical) {
    for (int strength : {0, 1}) {
        TLectern pdf;
        ASSERT_EQ(pdf.Encrypt(u"owner", u"user", strength, AllowAll(pdf)), 1);
        TPDFDocument* doc = pdf.SelectedDocument();
        const std::string first = Save(*doc);
        const std::string second = Save(*doc);
        // Two saves of the same RC4 document must be identical.
        EXPECT_EQ(first, second) << strength;
        const std::string o =
            As<TPDFString>(
                As<TPDFDictionary>(doc->IndirectValue(doc->encryptionDictionaryNumber))->GetValue("O"))
                ->Serialize();
        // The saved /O must equal the in-memory one, so the dictionary is written as held.
        EXPECT_NE(first.find("/O " + o), std::string::npos);
    }
}

TEST_F(Security, SeededRandomSourceRepeatsAesOutput) {
    LocalDateTime fixed;
    fixed.year = 2026;
    fixed.month = 3;
    fixed.day = 7;
    // Only the date is fixed, so the dates written into each build agree and differences come only
    // from the seed.
    SetClockForTesting(fixed);
    auto build = [](std::uint64_t seed, int strength) {
        SetRandomSeedForTesting(seed);
        TLectern pdf;
        pdf.SetInformation(2, u"Title");
        EXPECT_EQ(pdf.Encrypt(u"owner", u"user", strength, AllowAll(pdf)), 1);
        return Save(*pdf.SelectedDocument());
    };
    for (int strength : {2, 3, 4}) {
        // The same seed must repeat an AES save byte for byte, and a different seed must change
        // it.
        const std::string a = build(7, strength);
        EXPECT_EQ(build(7, strength), a) << strength;
        EXPECT_NE(build(8, strength), a) << strength;
    }
}

} // namespace
} // namespace pictavo
