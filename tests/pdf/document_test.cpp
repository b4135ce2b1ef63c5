/*
 * Checks the writer's exact bytes and the document's bookkeeping by saving to memory and parsing
 * the result: CheckXref walks the cross-reference table from startxref, and ObjectText cuts single
 * objects out. The fixture pins the clock before each test and restores the real clock afterwards,
 * so dates and identifiers repeat from run to run. Other tests exercise the hooks the document
 * offers, namely the object loader, the metadata builder factory and the write encryption, and the
 * SOURCE_DATE_EPOCH handling, which EpochVariable sets and then restores.
 */
#include "pdf/document.h"

#include "pdf/environment.h"
#include "pdf/security.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace pictavo {
namespace {

// Builds a LocalDateTime field by field; any time parts left out default to midnight with a zero
// UTC offset.
LocalDateTime Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int offset = 0) {
    LocalDateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.utcOffsetMinutes = offset;
    return t;
}

class DocumentTest : public ::testing::Test {
protected:
    // The pinned clock fixes every document's dates and identifier; TearDown passes nullopt so
    // that later tests see the real clock.
    void SetUp() override { SetClockForTesting(Date(2026, 12, 13, 18, 59, 28, 60)); }
    void TearDown() override { SetClockForTesting(std::nullopt); }

    // Uses EXPECT rather than ASSERT because it returns a value; a failed save is recorded and
    // whatever was written is still returned.
    static std::string Save(TPDFDocument& doc) {
        std::ostringstream out;
        EXPECT_TRUE(doc.SaveToStream(out));
        return out.str();
    }
};

// Every in-use cross-reference entry points at "N G obj"; returns the table's entries.
std::vector<std::string> CheckXref(const std::string& file) {
    // rfind finds the last startxref; the offset after it (10 characters on) must point at
    // "xref\n", followed by one subsection header "first count" whose first number is 0.
    const std::size_t startxref = file.rfind("startxref\n");
    EXPECT_NE(startxref, std::string::npos);
    const std::size_t xrefAt = std::stoul(file.substr(startxref + 10));
    EXPECT_EQ(file.compare(xrefAt, 5, "xref\n"), 0);
    std::istringstream in(file.substr(xrefAt + 5));
    int first = -1, count = -1;
    in >> first >> count;
    EXPECT_EQ(first, 0);
    // Skips the subsection header line; from here each entry is exactly 20 bytes: a 10-digit
    // offset, a space, a 5-digit generation, a space, n or f, then " \n".
    std::size_t pos = file.find('\n', xrefAt + 5) + 1;
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i, pos += 20) {
        const std::string line = file.substr(pos, 20);
        EXPECT_EQ(line.size(), 20u);
        EXPECT_EQ(line.substr(18), " \n");
        entries.push_back(line);
        if (line[17] == 'n') {
            const std::size_t offset = std::stoul(line.substr(0, 10));
            // stoi drops leading zeros from the generation, so "0000000015 00000 n \n" at index 1
            // requires "1 0 obj\n" at byte 15.
            const std::string head = std::to_string(i) + " " + std::to_string(std::stoi(line.substr(11, 5))) + " obj\n";
            EXPECT_EQ(file.compare(offset, head.size(), head), 0) << "object " << i;
        }
    }
    // The trailer must begin right after the last entry.
    EXPECT_EQ(file.compare(pos, 8, "trailer\n"), 0);
    return entries;
}

std::string ObjectText(const std::string& file, int number) {
    // The leading newline stops "1 0 obj" from matching inside "11 0 obj"; object 1 sits at the
    // start of the file with no newline before it, so callers prepend one. Returns the body
    // without "endobj", or an empty string if the object is absent.
    const std::string head = "\n" + std::to_string(number) + " 0 obj\n";
    const std::size_t start = file.find(head);
    if (start == std::string::npos) return {};
    const std::size_t end = file.find("endobj\n", start);
    return file.substr(start + head.size(), end - start - head.size());
}

TEST_F(DocumentTest, NewDocumentSavesTheSkeletonByteForByte) {
    TPDFDocument doc;
    ASSERT_TRUE(doc.NewDocument());
    const std::string file = Save(doc);

    // The header is 15 bytes: the nine-byte version line and a six-byte binary comment line, so
    // object 1 starts at offset 15.
    EXPECT_EQ(file.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_EQ(file.substr(15, 8), "1 0 obj\n");
    EXPECT_EQ(ObjectText("\n" + file, 1), "<<\n/Type /Pages\n/Count 1\n/Kids [ 2 0 R ]\n>>\n");
    EXPECT_EQ(ObjectText(file, 2), "<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [ 0 0 612 792 ]\n"
                                   "/CropBox [ 0 0 612 792 ]\n/Resources <<\n"
                                   "/ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ]\n>>\n/Contents [ 5 0 R ]\n>>\n");
    EXPECT_EQ(ObjectText(file, 3), "<<\n/Type /Catalog\n/Pages 1 0 R\n>>\n");
    EXPECT_EQ(ObjectText(file, 4), "<<\n>>\n");
    EXPECT_EQ(ObjectText(file, 5), "<<\n/Length 0\n/LC /iKRZ\n>>\nstream\n\nendstream\n");

    // Six entries: the free-list head with generation 65535, then objects 1 to 5.
    const auto entries = CheckXref(file);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0], "0000000000 65535 f \n");
    EXPECT_EQ(entries[1], "0000000015 00000 n \n");

    // Root is the catalog (3), Info is object 4, and both halves of the ID are 32 hex digits; the
    // anchor at $ means nothing may follow %%EOF.
    const std::regex trailer("trailer\n<<\n/Size 6\n/Root 3 0 R\n/Info 4 0 R\n/ID \\[ <([0-9A-F]{32})> <([0-9A-F]{32})> "
                             "\\]\n>>\nstartxref\n[0-9]+\n%%EOF\n$");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(file, m, trailer)) << file.substr(file.find("trailer"));
    // A new document's two identifier halves are the same.
    EXPECT_EQ(m[1], m[2]);
    EXPECT_EQ(Save(doc), file); // saving does not change the document
}

TEST_F(DocumentTest, IdFollowsTheClock) {
    TPDFDocument a, b;
    a.NewDocument();
    LocalDateTime later = CurrentLocalDateTime();
    // Moving the clock one second between the two NewDocument calls must change the ID, so the ID
    // depends on the clock.
    later.second += 1;
    SetClockForTesting(later);
    b.NewDocument();
    auto id = [](TPDFDocument& d) { return As<TPDFArray>(d.Trailer()->GetValue("ID"))->Item(0)->Serialize(); };
    EXPECT_NE(id(a), id(b));
}

TEST_F(DocumentTest, GapsInTheNumbersAreFreeEntries) {
    TPDFDocument doc;
    doc.NewDocument();
    doc.SetIndirect(doc.Store().NewNumeric(6));    // 6
    doc.SetIndirect(doc.Store().NewNumeric(7));    // 7
    // Number 10 is reserved with no value; the loader supplies that value only during the save,
    // which the loaded flag then confirms.
    TPDFIndObj* far = doc.AddIndirect(10, 0);      // 8 and 9 missing
    doc.objectLoader = [&](TPDFIndObj& o) { o.value = doc.Store().NewString("ten", 0); };
    const std::string file = Save(doc);
    const auto entries = CheckXref(file);
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries[6].substr(17, 1), "n");
    EXPECT_EQ(entries[7].substr(17, 1), "n");
    // Missing numbers are written as free entries with offset and generation 0, and /Size is the
    // highest number plus one (11).
    EXPECT_EQ(entries[8], "0000000000 00000 f \n");
    EXPECT_EQ(entries[9], "0000000000 00000 f \n");
    EXPECT_EQ(entries[10].substr(17, 1), "n");
    EXPECT_EQ(ObjectText(file, 10), "(ten)\n");
    EXPECT_TRUE(far->loaded);
    EXPECT_NE(file.find("/Size 11\n"), std::string::npos);
}

// Leaving such an object out would leave references to it dangling in a file reported as saved.
TEST_F(DocumentTest, AnObjectThatCannotBeWrittenFailsTheSaveAndKeepsTheOldFile) {
    test::TempDir dir;
    const auto target = dir / "out.pdf";
    test::WriteFile(target, "previous contents");

    TPDFDocument doc;
    doc.NewDocument();
    TPDFArray* loop = doc.Store().NewEmptyArray();
    // An array that contains itself.
    loop->Add(loop); // nests past the limit when written
    doc.Catalog()->SetValue("Loop", doc.IndirectRef(loop));

    std::ostringstream out;
    EXPECT_FALSE(doc.SaveToStream(out));
    // Both saves must fail; the old file keeps its contents and the directory still holds just
    // that one file.
    EXPECT_FALSE(doc.SaveToFile(target));
    EXPECT_EQ(test::ReadFile(target), "previous contents");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left

    // Once the object can be written again, so can the document.
    doc.Catalog()->RemoveEntry("Loop");
    // Dropping the catalog entry and replacing the self-reference breaks the cycle; loop stays
    // indirect and is still written.
    loop->Replace(0, doc.Store().NewNumeric(1));
    EXPECT_TRUE(doc.SaveToFile(target));
    EXPECT_EQ(test::Run("qpdf --check " + test::Quote(target)).exitCode, 0);
}

TEST_F(DocumentTest, IndirectObjectsAreNumberedUpwardsAndFound) {
    TPDFDocument doc;
    doc.NewDocument();
    std::vector<TPDFObject*> made;
    for (int i = 0; i < 1000; ++i) made.push_back(doc.IndirectRef(doc.Store().NewNumeric(i))->Resolve());
    // NewDocument takes numbers 1 to 5, so the 1000 new objects get 6 to 1005, /Size becomes 1006,
    // and object n is made[n - 6].
    EXPECT_EQ(doc.HighestObjectNumber(), 1005);
    EXPECT_EQ(doc.Trailer()->GetInteger("Size", 0), 1006);
    for (int n : {6, 500, 1005}) EXPECT_EQ(doc.FindIndirect(n)->value, made[n - 6]);
    EXPECT_EQ(doc.FindIndirect(1006), nullptr);
    // Number 0 is the free-list head and never an object.
    EXPECT_EQ(doc.FindIndirect(0), nullptr);
    // A reference to an object that is already indirect reuses its number.
    EXPECT_EQ(doc.IndirectRef(made[0])->Number(), 6);
    // Releasing an indirect object's value does not free it under the document.
    doc.Store().ReleaseObject(made[1]);
    EXPECT_TRUE(doc.Store().Contains(made[1]));
}

TEST_F(DocumentTest, RaiseVersionOnlyUpwardsAndOnlyForDigitPointDigit) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.5", "1.5"}, {"1.3", "1.4"}, {"1.10", "1.4"}, {"2.0", "2.0"}, {"0.0", "1.4"}, {"1,7", "1.4"}, {"", "1.4"},
    };
    for (auto [raise, expected] : cases) {
        TPDFDocument doc;
        doc.NewDocument();
        doc.RaiseVersion(raise);
        EXPECT_EQ(doc.Version(), expected) << raise;
    }
    TPDFDocument doc;
    // Works without NewDocument: an explicit 1.7 is not lowered by a request for 1.6.
    doc.SetVersion("1.7");
    doc.RaiseVersion("1.6");
    EXPECT_EQ(doc.Version(), "1.7");
}

TEST_F(DocumentTest, CatalogEntries) {
    TPDFDocument doc;
    doc.NewDocument();
    doc.SetPageMode(3);
    // The later mode wins; mode 1 is written as /UseOutlines.
    EXPECT_TRUE(doc.SetPageMode(1));
    // An extension level adds an ADBE entry under /Extensions with /BaseVersion /1.7.
    doc.SetExtensionLevel("3");
    const std::string catalog = ObjectText(Save(doc), 3);
    EXPECT_EQ(catalog, "<<\n/Type /Catalog\n/Pages 1 0 R\n/PageMode /UseOutlines\n/Extensions <<\n/ADBE <<\n"
                       "/BaseVersion /1.7\n/ExtensionLevel 3\n>>\n>>\n>>\n");
    // Mode 7 leaves the catalog saying /UseNone.
    doc.SetPageMode(7);
    EXPECT_EQ(As<TPDFName>(doc.Catalog()->GetValue("PageMode"))->Value(), "UseNone");

    // A trailer without /Root or /Info gets new ones.
    TPDFDocument empty;
    TPDFDictionary* made = empty.Catalog();
    // Repeated calls return the same dictionary, which is made indirect.
    EXPECT_EQ(empty.Catalog(), made);
    EXPECT_TRUE(made->IsIndirect());
    EXPECT_EQ(empty.InfoDictionary(), empty.InfoDictionary());
}

TEST_F(DocumentTest, InformationValuesRoundTrip) {
    TPDFDocument doc;
    doc.NewDocument();
    // Accented, euro, CJK and empty titles must all read back unchanged.
    const std::u16string values[] = {u"Plain title", u"Caf\u00e9 \u20ac", u"\u4e2d\u6587 (CJK)", u""};
    for (const auto& v : values) {
        doc.SetInfo("Title", v);
        EXPECT_EQ(doc.GetInfo("Title"), v);
    }
    doc.SetInfo("Author", u"\u00c5sa");
    // Text that fits in single bytes is stored as those bytes, so the A-ring becomes the single
    // byte C5.
    EXPECT_EQ(As<TPDFString>(doc.InfoDictionary()->GetValue("Author"))->Bytes(), "\xC5sa");
    doc.SetInfo("dc:subject", u"kept out of the information dictionary");
    // A key with a colon is not put into the information dictionary; MetadataSeam shows it still
    // reaches the metadata builder.
    EXPECT_EQ(doc.InfoDictionary()->GetValue("dc:subject"), nullptr);
    EXPECT_EQ(doc.GetInfo("Missing"), u"");

    // A stream value (found in loaded files) is emptied and replaced by a string.
    TPDFStream* stream = doc.Store().NewStream("old", false);
    doc.InfoDictionary()->SetValue("Keywords", stream);
    EXPECT_EQ(doc.GetInfo("Keywords"), u"old");
    doc.SetInfo("Keywords", u"new");
    // The old stream's data is cleared, and the string now stands in its place.
    EXPECT_EQ(stream->Data(), "");
    EXPECT_EQ(doc.GetInfo("Keywords"), u"new");
}

// Logs each property key set and each packet loaded, and always returns the same 38-byte packet
// (17 + 6 + 15 characters), which sets /Length 38 below.
class RecordingMetadata : public TPDFMetadataBuilder {
public:
    explicit RecordingMetadata(std::vector<std::string>* log) : log_(log) {}
    void SetProperty(std::string_view key, std::u16string_view) override { log_->push_back("set " + std::string(key)); }
    void LoadPacket(std::string_view packet) override { log_->push_back("load " + std::string(packet)); }
    std::string Packet() override { return "<?xpacket begin?>packet<?xpacket end?>"; }

private:
    std::vector<std::string>* log_;
};

TEST_F(DocumentTest, MetadataSeam) {
    // Without a builder nothing is written.
    TPDFDocument plain;
    plain.NewDocument();
    plain.SetInfo("Title", u"t");
    EXPECT_EQ(Save(plain).find("/Metadata"), std::string::npos);

    std::vector<std::string> log;
    TPDFDocument doc;
    doc.NewDocument();
    doc.SetMetadataFactory([&] { return std::make_unique<RecordingMetadata>(&log); });
    doc.SetInfo("Title", u"t");
    doc.SetInfo("dc:subject", u"s");
    const std::string file = Save(doc);
    // Both keys reach the builder in the order they were set, then the save loads the builder's
    // packet once.
    EXPECT_EQ(log, (std::vector<std::string>{"set Title", "set dc:subject", "load <?xpacket begin?>packet<?xpacket end?>"}));
    // The packet is written as object 6, the first number after the skeleton, with /Type /Metadata
    // and /Subtype /XML.
    EXPECT_EQ(ObjectText(file, 6), "<<\n/Length 38\n/Type /Metadata\n/Subtype /XML\n>>\nstream\n"
                                   "<?xpacket begin?>packet<?xpacket end?>\nendstream\n");
    EXPECT_NE(ObjectText(file, 3).find("/Metadata 6 0 R\n"), std::string::npos);
    EXPECT_EQ(Save(doc), file); // the same stream is reused

    TPDFDocument encrypted;
    encrypted.NewDocument();
    encrypted.SetMetadataFactory([&] { return std::make_unique<RecordingMetadata>(&log); });
    encrypted.SetInfo("Title", u"t");
    // With encryption on, no metadata stream is written even though a builder exists.
    encrypted.encryptionState = 1;
    EXPECT_EQ(Save(encrypted).find("/Metadata"), std::string::npos);
}

// Prefixes every string object with "secret:" (7 characters) before writing and strips those 7
// characters afterwards, counting the encryption calls.
class MarkingEncryption : public TPDFWriteEncryption {
public:
    void EncryptForWriting(TPDFIndObj& o) override {
        if (auto* s = As<TPDFString>(o.value)) s->SetBytes("secret:" + s->Bytes());
        ++calls;
    }
    void RestoreAfterWriting(TPDFIndObj& o) override {
        if (auto* s = As<TPDFString>(o.value)) s->SetBytes(s->Bytes().substr(7));
    }
    int calls = 0;
};

TEST_F(DocumentTest, EncryptionSeamIsInertUntilSwitchedOn) {
    TPDFDocument doc;
    doc.NewDocument();
    TPDFString* text = doc.Store().NewString("plain", 0);
    doc.SetIndirect(text);
    auto encryption = std::make_unique<MarkingEncryption>();
    MarkingEncryption* seen = encryption.get();
    doc.writeEncryption = std::move(encryption);
    EXPECT_EQ(ObjectText(Save(doc), 6), "(plain)\n");
    // While encryptionState is 0 the hook is never called.
    EXPECT_EQ(seen->calls, 0);

    doc.encryptionState = 1;
    // Object 4 is named as the encryption dictionary, so it alone is skipped: objects 1 to 3, 5
    // and 6 are encrypted.
    doc.encryptionDictionaryNumber = 4;
    EXPECT_EQ(ObjectText(Save(doc), 6), "(secret:plain)\n");
    EXPECT_EQ(seen->calls, 5); // every object but the encryption dictionary
    // Restoring after the write leaves the object as it was.
    EXPECT_EQ(text->Bytes(), "plain");
}

TEST(PdfDate, FormsAndDayCount) {
    LocalDateTime t = Date(2026, 3, 7, 9, 5, 1);
    const std::pair<int, const char*> cases[] = {
        {0, "D:20260307090501Z"}, {120, "D:20260307090501+02'00'"}, {-330, "D:20260307090501-05'30'"},
        {345, "D:20260307090501+05'45'"},
    };
    for (auto [offset, text] : cases) {
        t.utcOffsetMinutes = offset;
        EXPECT_EQ(FormatPdfDate(t), text);
    }
    // Days are counted from the first case's zero point, and hours add a fraction: noon adds 0.5.
    EXPECT_EQ(DayCount(Date(1899, 12, 30)), 0.0);
    EXPECT_EQ(DayCount(Date(2000, 1, 1, 12)), 36526.5);
    const std::string now = FormatPdfDate(CurrentLocalDateTime());
    // 17 characters for the Z form (D:, 14 digits, Z) and 23 for an offset form (D:, 14 digits,
    // seven more characters).
    EXPECT_TRUE(now.size() == 17 || now.size() == 23) << now;
}

TEST_F(DocumentTest, SaveToFileReplacesAtomically) {
    test::TempDir dir;
    TPDFDocument doc;
    doc.NewDocument();
    const auto target = dir / "out.pdf";
    test::WriteFile(target, "previous contents");
    ASSERT_TRUE(doc.SaveToFile(target));
    EXPECT_EQ(test::ReadFile(target), Save(doc));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left

    // An ordinary new file, not the private mode of the temporary it was written as.
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // umask has no read-only form, so it is set and then put back to learn the mask; a plain new
    // file has mode 0666 without the mask.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // A target in a missing directory fails instead of creating the directory.
    EXPECT_FALSE(doc.SaveToFile(dir / "missing" / "out.pdf"));
}


// Sets SOURCE_DATE_EPOCH for as long as it lives (nullptr: unset), then restores it.
class EpochVariable {
public:
    explicit EpochVariable(const char* value) {
        // The previous value is copied at once, because setenv may invalidate the pointer getenv
        // returned.
        if (const char* previous = std::getenv("SOURCE_DATE_EPOCH")) saved_ = previous;
        if (value) setenv("SOURCE_DATE_EPOCH", value, 1);
        else unsetenv("SOURCE_DATE_EPOCH");
    }
    ~EpochVariable() {
        if (saved_) setenv("SOURCE_DATE_EPOCH", saved_->c_str(), 1);
        else unsetenv("SOURCE_DATE_EPOCH");
    }
    // Not copyable, so the variable is restored only once.
    EpochVariable(const EpochVariable&) = delete;
    EpochVariable& operator=(const EpochVariable&) = delete;

private:
    // nullopt means the variable was unset before.
    std::optional<std::string> saved_;
};

TEST(SourceDateEpochTest, OnlyAWholeCountOfSecondsFixesTheClock) {
    struct Case {
        const char* value;
        std::optional<std::int64_t> seconds;
        const char* pdfDate; // of the clock, when fixed
    };
    // The accepted maximum and the value one above it bound the range; empty, negative, exponent,
    // leading-space and overflowing values are rejected.
    const Case cases[] = {
        {"1700000000", 1700000000, "D:20231114221320Z"},
        {"0", 0, "D:19700101000000Z"},
        {"253402300799", 253402300799, "D:99991231235959Z"},
        {"253402300800", std::nullopt, nullptr}, // past what a PDF date can say
        {"", std::nullopt, nullptr},
        {"-5", std::nullopt, nullptr},
        {"17e8", std::nullopt, nullptr},
        {" 1700000000", std::nullopt, nullptr},
        {"99999999999999999999999", std::nullopt, nullptr},
        {nullptr, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EpochVariable variable(c.value);
        EXPECT_EQ(SourceDateEpoch(), c.seconds);
        // Set to something that is not a time: said, naming the value; unset or empty: nothing to say.
        const bool malformed = c.value && *c.value && !c.seconds;
        EXPECT_EQ(SourceDateEpochProblem().empty(), !malformed) << SourceDateEpochProblem();
        if (malformed) EXPECT_NE(SourceDateEpochProblem().find(std::string("'") + c.value + "'"), std::string::npos);
        // A fixed clock is reported in UTC, hence the Z suffix.
        if (c.pdfDate) EXPECT_EQ(FormatPdfDate(CurrentLocalDateTime()), c.pdfDate);
    }
}

// Under SOURCE_DATE_EPOCH an unencrypted file's identifier is the MD5 digest of all bytes before "trailer".
TEST_F(DocumentTest, ReproducibleIdIsTheDigestOfTheContent) {
    // Releases the fixture's pinned clock so that the variable decides the time.
    SetClockForTesting(std::nullopt);
    EpochVariable variable("1700000000");
    std::vector<std::string> files;
    for (const char* title : {"One", "One", "Two"}) {
        TPDFDocument doc;
        ASSERT_TRUE(doc.NewDocument());
        // Widens each ASCII character to one UTF-16 unit.
        doc.SetInfo("Title", std::u16string(title, title + std::char_traits<char>::length(title)));
        files.push_back(Save(doc));
    }
    // Equal titles must give byte-identical files, and a different title a different file.
    EXPECT_EQ(files[0], files[1]);
    EXPECT_NE(files[0], files[2]);
    for (const std::string& file : files) {
        const std::size_t trailer = file.rfind("trailer\n");
        ASSERT_NE(trailer, std::string::npos);
        const std::string digest = crypto::Md5(std::string_view(file).substr(0, trailer));
        std::string hex;
        for (unsigned char c : digest) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            // Each digest byte becomes two uppercase hex digits, high nibble first.
            hex += kDigits[c >> 4];
            hex += kDigits[c & 15];
        }
        EXPECT_NE(file.find("/ID [ <" + hex + "> <" + hex + "> ]"), std::string::npos) << file.substr(trailer);
    }
}

} // namespace
} // namespace pictavo
