// Encrypted files judged by qpdf, poppler and MuPDF; and files that qpdf encrypted, read back by the handler.
#include "pdf/lectern.h"
#include "pdf/security.h"
#include "pdf/text_encoding.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace pictavo {

// In security_test.cpp.
void ReadClassicFile(const std::string& file, TPDFStructure& store,
                     std::map<std::int32_t, std::pair<std::int32_t, TPDFObject*>>& objects,
                     TPDFDictionary*& trailer);

namespace {

// Each row pairs the strength code given to Encrypt with what the clients should report: r, v and
// bits as qpdf prints /R, /V and the key length, version as the expected header text after
// "%PDF-", and extension for whether the catalog carries extension level 8.
struct Strength {
    int strength;
    int r, v, bits;
    const char* version;
    bool extension;
    const char* method;    // as qpdf names it
    const char* algorithm; // as pdfinfo names it
};
// Strength values 0 to 4 are the codes Encrypt accepts. Rows 3 and 4 differ only in /R 5 against
// /R 6 and in the extension flag, which the plain save reproduces through SetExtensionLevel.
const Strength kStrengths[] = {
    {0, 2, 1, 40, "1.4", false, "RC4", "RC4"},       {1, 3, 2, 128, "1.4", false, "RC4", "RC4"},
    {2, 4, 4, 128, "1.6", false, "AESv2", "AES"},    {3, 5, 5, 256, "1.7", false, "AESv3", "AES-256"},
    {4, 6, 5, 256, "1.7", true, "AESv3", "AES-256"},
};

// owner and user are UTF-8 so they can go straight onto command lines; they become UTF-16 only
// when passed to Encrypt. An empty string means no password of that kind.
struct Passwords {
    const char* name;
    std::string owner, user; // UTF-8
};
// The rows cover every combination of an empty and a non-empty owner and user password. Where both
// are set they differ, which lets the poppler permission check below run for the "both" row.
const Passwords kPasswords[] = {
    {"user only", "", "User pw 1"},
    {"owner only", "Owner pw 2", ""},
    {"both", "Owner pw 2", "User pw 1"},
    {"neither", "", ""},
};

// The eight switches in EncodePermissions order: print, copy, change, notes, fill, access, assemble, full
// print.
using Switches = std::array<int, 8>;
// Rows are all on, all off, and two mixed sets. The first mixed set has copy off but accessibility
// on, and the second has change off but assemble and full print on, so revision 2's folding of the
// last four switches gives different answers than the higher revisions.
const Switches kPermissionSets[] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 1, 1, 0, 0},
    {1, 1, 0, 1, 0, 0, 1, 1},
};

// qpdf's line for each capability and whether it should say "allowed". Revision 2 has no bits of its own for
// the last four switches: there the first four govern them.
std::vector<std::pair<std::string, bool>> ExpectedCapabilities(const Switches& s, int r) {
    // Worked example for set {1,0,0,0,1,1,0,0}: at revision 2, high-resolution printing follows
    // print and is allowed, and accessibility follows copy and is not allowed. At revision 3 or
    // more, high-resolution printing follows s[7] and is not allowed, while accessibility follows
    // s[5] and is allowed.
    const bool print = s[0], copy = s[1], change = s[2], notes = s[3];
    const bool r2 = r == 2;
    return {
        {"print low resolution", print},
        {"print high resolution", print && (r2 || s[7])},
        {"extract for any purpose", copy},
        {"extract for accessibility", r2 ? copy : s[5] != 0},
        {"modify other", change},
        {"modify annotations", notes},
        {"modify forms", r2 ? notes : s[4] != 0},
        {"modify document assembly", r2 ? change : s[6] != 0},
    };
}

// Test output passes through here so that no password reaches a log.
std::string Masked(std::string text, const Passwords& p) {
    // Both passwords are replaced wherever they occur, so a failure message can show a tool's
    // output without the secrets. An empty password is skipped, since an empty string would match
    // at every position.
    for (const std::string& secret : {p.owner, p.user}) {
        if (secret.empty()) continue;
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

// An empty password produces no option at all, so the tool runs as if nothing were typed.
// Otherwise the option text is followed directly by the quoted password and a space, ready for the
// file name that comes after it.
std::string PasswordOption(const char* option, const std::string& password) {
    return password.empty() ? std::string() : std::string(option) + test::Quote(password) + " ";
}

// Builds the same two-page document for each case: three information entries, a filled rectangle
// on each page and one outline item. The clients then have text strings, content streams and an
// outline to decrypt.
std::unique_ptr<TLectern> BuildDocument() {
    auto pdf = std::make_unique<TLectern>();
    pdf->SetInformation(2, u"Encrypted title");
    pdf->SetInformation(1, u"J\u00fcrgen");
    // Fixed, so that the plain and the encrypted save agree.
    pdf->SetInformation(8, u"D:20260307090501Z");
    TPDFPageTree* tree = pdf->SelectedDocument()->PageTree();
    tree->Painter().WriteLine("q 0 0 1 rg 10 10 50 50 re f Q");
    tree->Painter().Flush();
    pdf->NewPage();
    tree->Painter().WriteLine("q 1 0 0 rg 20 20 30 30 re f Q");
    tree->Painter().Flush();
    pdf->NewOutline(0, u"Second page", 2, 700);
    return pdf;
}

// Gives gtest a short label for the parameter, so failure messages name the strength instead of
// dumping the struct's bytes.
void PrintTo(const Strength& s, std::ostream* out) {
    *out << "strength " << s.strength;
}

// Parameterised over kStrengths; each run goes through all four password rows against one handler.
class SecurityClients : public ::testing::TestWithParam<Strength> {};

TEST_P(SecurityClients, ClientsOpenWithTheRightPasswordAndSeeThePermissions) {
    const Strength& s = GetParam();
    for (std::size_t i = 0; i < std::size(kPasswords); ++i) {
        const Passwords& p = kPasswords[i];
        const Switches& sw =
            kPermissionSets[(i + static_cast<std::size_t>(s.strength)) % std::size(kPermissionSets)];
        SCOPED_TRACE(p.name);
        test::TempDir dir;
        const auto plain = dir / "plain.pdf", encrypted = dir / "encrypted.pdf";

        auto pdf = BuildDocument();
        // The plain save gets what Encrypt adds, so that the two can be compared object by object.
        pdf->SetInformation(0, std::u16string(s.version, s.version + 3));
        // Encrypt adds extension level 8 at strength 4, so the plain save sets it too; otherwise
        // the qdf comparison at the end would differ in the catalog.
        if (s.extension) pdf->SelectedDocument()->SetExtensionLevel("8");
        // The plain file is saved from the same document before Encrypt, so it differs from the
        // encrypted one only in what encryption changes.
        ASSERT_EQ(pdf->SaveToFile(plain), 1);
        const int permissions =
            pdf->EncodePermissions(sw[0], sw[1], sw[2], sw[3], sw[4], sw[5], sw[6], sw[7]);
        ASSERT_EQ(pdf->Encrypt(Utf8ToWide(p.owner), Utf8ToWide(p.user), s.strength, permissions), 1);
        ASSERT_EQ(pdf->SaveToFile(encrypted), 1);
        // The first eight bytes are "%PDF-" plus the three-character version, for example
        // "%PDF-1.6" at strength 2.
        EXPECT_EQ(test::ReadFile(encrypted).substr(0, 8), std::string("%PDF-") + s.version);

        // opening is the password a reader would type to open the file: the user password when
        // set. strongest prefers the owner password so that qpdf reports owner access. With
        // neither set, both are empty and no --password option is passed.
        const std::string opening = !p.user.empty() ? p.user : p.owner;
        const std::string strongest = !p.owner.empty() ? p.owner : p.user;
        const std::string file = test::Quote(encrypted);

        // qpdf --check with the opening password must exit with 0, print no WARNING line, and
        // report that it found no syntax or stream errors.
        const auto check = test::Run("qpdf --check " + PasswordOption("--password=", opening) + file);
        EXPECT_EQ(check.exitCode, 0) << Masked(check.output, p);
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << Masked(check.output, p);
        EXPECT_NE(check.output.find("No syntax or stream encoding errors found"), std::string::npos)
            << Masked(check.output, p);

        const auto shown =
            test::Run("qpdf --show-encryption " + PasswordOption("--password=", strongest) + file);
        // The trailing newline keeps a revision number from matching as the start of a longer
        // number.
        EXPECT_NE(shown.output.find("R = " + std::to_string(s.r) + "\n"), std::string::npos)
            << Masked(shown.output, p);
        EXPECT_EQ(shown.output.find("Incorrect password"), std::string::npos) << Masked(shown.output, p);
        // Each line is matched whole, for example "modify forms: not allowed\n". The text ":
        // allowed" cannot match inside ": not allowed", so an expected permission does not pass by
        // accident when it is refused.
        for (const auto& [line, allowed] : ExpectedCapabilities(sw, s.r)) {
            const std::string expected = line + ": " + (allowed ? "allowed" : "not allowed") + "\n";
            EXPECT_NE(shown.output.find(expected), std::string::npos) << expected << Masked(shown.output, p);
        }
        const auto json =
            test::Run("qpdf --json --json-key=encrypt " + PasswordOption("--password=", strongest) + file);
        // Fields are matched as text, including the trailing comma. ownerpasswordmatched must also
        // be true for the "user only" and "neither" rows, where strongest is the user password or
        // empty. So in those rows the owner entry Encrypt writes must be matched by that same
        // password.
        for (const std::string& field :
             {"\"R\": " + std::to_string(s.r) + ",", "\"V\": " + std::to_string(s.v) + ",",
              "\"bits\": " + std::to_string(s.bits) + ",", "\"method\": \"" + std::string(s.method) + "\",",
              std::string("\"ownerpasswordmatched\": true")})
            EXPECT_NE(json.output.find(field), std::string::npos) << field << Masked(json.output, p);

        // poppler and MuPDF: the right password opens, a wrong one or none does not; without a user password
        // no password is needed.
        struct Attempt {
            const char* pdfinfo;
            std::string password;
            bool opens;
        };
        // The first attempt types nothing; it should open exactly when there is no user password.
        // With a user password, both the right one and "wrong" are tried. An owner password is
        // tried through pdfinfo's -opw.
        std::vector<Attempt> attempts{{"", "", p.user.empty()}};
        if (!p.user.empty()) {
            attempts.push_back({"-upw ", p.user, true});
            attempts.push_back({"-upw ", "wrong", false});
        }
        if (!p.owner.empty()) attempts.push_back({"-opw ", p.owner, true});
        for (const Attempt& a : attempts) {
            // a.pdfinfo holds pdfinfo's option name. With an empty password, PasswordOption drops
            // it, so the first attempt runs pdfinfo without any password option.
            const auto info = test::Run("pdfinfo " + PasswordOption(a.pdfinfo, a.password) + file);
            EXPECT_EQ(info.exitCode == 0, a.opens) << a.pdfinfo << Masked(info.output, p);
            if (a.opens) {
                EXPECT_NE(info.output.find("Encrypted:       yes"), std::string::npos)
                    << Masked(info.output, p);
            }
            // With the user password alone poppler also reports the first four switches.
            if (a.opens && a.password == p.user && p.owner != p.user && !p.owner.empty()) {
                auto yes = [](int on) { return on ? std::string("yes") : std::string("no"); };
                const std::string line = "(print:" + yes(sw[0]) + " copy:" + yes(sw[1]) +
                                         " change:" + yes(sw[2]) + " addNotes:" + yes(sw[3]) +
                                         " algorithm:" + s.algorithm + ")";
                EXPECT_NE(info.output.find(line), std::string::npos) << line << Masked(info.output, p);
            }
            // mutool gets the same password as pdfinfo, with -p instead of -upw or -opw. It
            // renders at resolution 10 into numbered PNGs in the temporary directory, and its exit
            // status must agree with whether the file should open.
            const auto draw = test::Run("mutool draw -q -r 10 " + PasswordOption("-p ", a.password) + "-o " +
                                        test::Quote(dir / "m%d.png") + " " + file);
            EXPECT_EQ(draw.exitCode == 0, a.opens) << a.pdfinfo << Masked(draw.output, p);
            if (a.opens) {
                EXPECT_EQ(test::MuPdfComplaints(draw.output), "") << Masked(draw.output, p);
            }
        }

        // Decrypted by qpdf, the file holds the objects of the plain save.
        const std::string normalise = "qpdf --qdf --object-streams=disable --static-id ";
        const auto decrypted = test::Run(normalise + "--decrypt " + PasswordOption("--password=", opening) +
                                         file + " " + test::Quote(dir / "decrypted.qdf"));
        EXPECT_EQ(decrypted.exitCode, 0) << Masked(decrypted.output, p);
        const auto reference =
            test::Run(normalise + test::Quote(plain) + " " + test::Quote(dir / "plain.qdf"));
        EXPECT_EQ(reference.exitCode, 0) << reference.output;
        const std::string decryptedText = test::ReadFile(dir / "decrypted.qdf");
        // An empty read would let two missing files compare equal, so the decrypted output must
        // have content first.
        EXPECT_FALSE(decryptedText.empty());
        EXPECT_EQ(decryptedText, test::ReadFile(dir / "plain.qdf"));
    }
}

INSTANTIATE_TEST_SUITE_P(Strengths, SecurityClients, ::testing::ValuesIn(kStrengths),
                         [](const auto& info) { return "Strength" + std::to_string(info.param.strength); });

// Each case encrypts with non-ASCII passwords given as UTF-16. qpdf and, where mupdf is set, MuPDF
// receive the UTF-8 form, while poppler receives the bytes the handler hashed.
TEST(SecurityClientsPasswords, AccentedPasswordsTypedInUtf8Open) {
    struct Case {
        int strength;
        std::u16string owner, user;
        bool mupdf; // MuPDF drops characters that have no PDFDocEncoding byte
    };
    // Strength 4 adds characters with no single-byte form to both passwords. The last case is a
    // Cyrillic-only user password under 128-bit RC4, so mupdf is false there.
    const Case cases[] = {
        {0, u"\u00d6wner \u20ac", u"h\u00e9llo", true},
        {1, u"\u00d6wner \u20ac", u"h\u00e9llo", true},
        {2, u"\u00d6wner \u20ac", u"h\u00e9llo", true},
        {3, u"\u00d6wner \u20ac", u"h\u00e9llo", true},
        {4, u"\u00d6wner \u4e2d", u"h\u00e9llo \u043f\u0430\u0440\u043e\u043b\u044c", true},
        {1, u"", u"\u043f\u0430\u0440\u043e\u043b\u044c", false},
    };
    for (const Case& c : cases) {
        const Passwords p{"accented", WideToUtf8(c.owner), WideToUtf8(c.user)};
        SCOPED_TRACE(c.strength);
        test::TempDir dir;
        auto pdf = BuildDocument();
        // Only printing is allowed; the permission word plays no part in whether a password opens.
        ASSERT_EQ(pdf->Encrypt(c.owner, c.user, c.strength, pdf->EncodePermissions(1, 0, 0, 0, 0, 0, 0, 0)),
                  1);
        ASSERT_EQ(pdf->SaveToFile(dir / "a.pdf"), 1);
        const std::string file = test::Quote(dir / "a.pdf");

        // The user password is tried before the owner password, and an empty one is skipped, so
        // the last case checks only its Cyrillic user password.
        for (const std::string& password : {p.user, p.owner}) {
            if (password.empty()) continue;
            const auto check = test::Run("qpdf --check " + PasswordOption("--password=", password) + file);
            EXPECT_EQ(check.exitCode, 0) << Masked(check.output, p);
            if (c.mupdf) {
                const auto draw = test::Run("mutool draw -q -r 10 " + PasswordOption("-p ", password) +
                                            "-o " + test::Quote(dir / "m%d.png") + " " + file);
                EXPECT_EQ(draw.exitCode, 0) << Masked(draw.output, p);
            }
        }
        // poppler hashes the bytes it is given as they are: for the older handlers the password opens when
        // typed in the single-byte form the file was made with.
        const std::string typed = c.strength >= 3 ? p.user : PasswordBytes(c.user, c.strength);
        const auto info = test::Run("pdfinfo " + PasswordOption("-upw ", typed) + file);
        EXPECT_EQ(info.exitCode, 0) << Masked(info.output, p);
        // "hello" lacks the accent and must not open any case, so an accented character cannot be
        // dropped before hashing.
        const auto wrong = test::Run("pdfinfo -upw hello " + file);
        EXPECT_NE(wrong.exitCode, 0);
    }
}

// Every string of a tree in hexadecimal form, so that texts written by different writers compare.
std::string Normalised(TPDFObject* object) {
    // Strings are switched to hexadecimal in place before serialising, so the tree itself is
    // changed. A literal and a hex string with the same bytes then give the same text.
    // Dictionaries, arrays and stream dictionaries are walked recursively.
    if (auto* s = As<TPDFString>(object)) s->SetMode(TPDFString::kHex);
    if (auto* d = As<TPDFDictionary>(object))
        for (std::size_t i = 0; i < d->Count(); ++i) Normalised(d->EntryAt(i).value);
    if (auto* a = As<TPDFArray>(object))
        for (std::size_t i = 0; i < a->Count(); ++i) Normalised(a->Item(i));
    if (auto* stream = As<TPDFStream>(object)) Normalised(stream->Dictionary());
    // A null object, such as an entry missing from one side, gives an empty string instead of a
    // crash.
    return object ? object->Serialize() : std::string();
}

TEST(SecurityClientsReading, FilesEncryptedByQpdfDecryptObjectByObject) {
    // arguments is the key length and options that follow "--encrypt user owner" on qpdf's command
    // line. r, cipher and plainMetadata are what the handler must read from qpdf's dictionary.
    struct Variant {
        const char* arguments;
        int r;
        TPDFCipher cipher;
        bool plainMetadata;
    };
    const Variant variants[] = {
        {"40", 2, TPDFCipher::Rc4, false},
        {"128 --use-aes=n", 3, TPDFCipher::Rc4, false},
        {"128 --force-V4", 4, TPDFCipher::Rc4, false},
        {"128 --use-aes=y", 4, TPDFCipher::Aes128, false},
        {"128 --use-aes=y --cleartext-metadata", 4, TPDFCipher::Aes128, true},
        {"256 --force-R5", 5, TPDFCipher::Aes256, false},
        {"256", 6, TPDFCipher::Aes256, false},
    };
    test::TempDir dir;
    const auto plain = dir / "plain.pdf";
    // One plain file is built once and encrypted by qpdf for each variant. It must contain
    // /Metadata, or the cleartext-metadata variant would have no stream to check.
    ASSERT_EQ(BuildDocument()->SaveToFile(plain), 1);
    ASSERT_NE(test::ReadFile(plain).find("/Metadata"), std::string::npos);
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.arguments);
        const auto encrypted = dir / "encrypted.pdf", decrypted = dir / "decrypted.pdf";
        // Object streams are disabled so ReadClassicFile finds every object through the classic
        // table. Stream data is preserved so streams keep their encoding across the encrypted and
        // decrypted copies. --allow-weak-crypto lets qpdf write the RC4 variants.
        const std::string keep = "qpdf --object-streams=disable --stream-data=preserve ";
        const auto made = test::Run(keep + "--allow-weak-crypto --encrypt user owner " + v.arguments +
                                    " -- " + test::Quote(plain) + " " + test::Quote(encrypted));
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const auto undone = test::Run(keep + "--decrypt --password=user " + test::Quote(encrypted) + " " +
                                      test::Quote(decrypted));
        ASSERT_EQ(undone.exitCode, 0) << undone.output;

        // Both files are parsed into one store; each map gives, per object number, the generation
        // and the parsed value.
        TPDFStructure store;
        std::map<std::int32_t, std::pair<std::int32_t, TPDFObject*>> encObjects, decObjects;
        TPDFDictionary *encTrailer = nullptr, *decTrailer = nullptr;
        ReadClassicFile(test::ReadFile(encrypted), store, encObjects, encTrailer);
        ReadClassicFile(test::ReadFile(decrypted), store, decObjects, decTrailer);
        ASSERT_NE(encTrailer, nullptr);
        auto* ref = As<TPDFIndRef>(encTrailer->GetValue("Encrypt"));
        ASSERT_NE(ref, nullptr);
        // The encryption dictionary is reached through the trailer's /Encrypt reference. The first
        // /ID string is passed to Open as the document id.
        auto* encrypt = As<TPDFDictionary>(encObjects[ref->Number()].second);
        ASSERT_NE(encrypt, nullptr);
        const std::string id0 = As<TPDFString>(As<TPDFArray>(encTrailer->GetValue("ID"))->Item(0))->Bytes();

        TPDFOpenStatus status;
        // A wrong password must yield no handler and the WrongPassword status.
        EXPECT_EQ(TPDFSecurityHandler::Open(*encrypt, id0, u"nobody", &status), nullptr);
        EXPECT_EQ(status, TPDFOpenStatus::WrongPassword);
        auto owner = TPDFSecurityHandler::Open(*encrypt, id0, u"owner", &status);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->Access(), TPDFAccess::Owner);
        auto user = TPDFSecurityHandler::Open(*encrypt, id0, u"user", &status);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->Access(), TPDFAccess::User);
        // The owner password must arrive at the same file key as the user password, so either way
        // of opening decrypts the same strings.
        EXPECT_EQ(user->FileKey(), owner->FileKey());
        EXPECT_EQ(user->Revision(), v.r);
        EXPECT_EQ(user->StreamCipher(), v.cipher);
        EXPECT_EQ(user->StringCipher(), v.cipher);
        EXPECT_EQ(user->EncryptMetadata(), !v.plainMetadata);
        // With the dictionary number set, the handler leaves that object undecrypted, as the empty
        // object key in SecurityKeys.ObjectKeysMatchAnIndependentComputation shows.
        user->SetDictionaryNumber(ref->Number());

        // The encrypted file has exactly one object more, the encryption dictionary, which qpdf's
        // decrypted copy drops. The loop walks the decrypted numbers, so that dictionary is never
        // passed to DecryptObject.
        EXPECT_EQ(encObjects.size(), decObjects.size() + 1);
        for (auto& [number, entry] : decObjects) {
            ASSERT_TRUE(encObjects.count(number)) << number;
            TPDFObject* value = encObjects[number].second;
            const bool isMetadata =
                As<TPDFStream>(value) && As<TPDFStream>(value)->Dictionary()->GetType() == "Metadata";
            // With --cleartext-metadata the XMP stream is readable before decryption.
            // DecryptObject must then leave it as it is, which the comparison after it checks.
            if (isMetadata && v.plainMetadata) {
                EXPECT_NE(As<TPDFStream>(value)->Data().find("<?xpacket"), std::string::npos);
            }
            // Decryption works in place, keyed by the object's number and by its generation in the
            // encrypted file.
            user->DecryptObject(value, number, encObjects[number].first);
            EXPECT_EQ(Normalised(value), Normalised(entry.second)) << number;
        }
    }
}

} // namespace
} // namespace pictavo
