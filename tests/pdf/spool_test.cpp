// Picture data waiting in a spool file instead of memory: the files written are the same to the byte.
#include "pdf/lectern.h"
#include "pdf/spool.h"

#include "pdf/environment.h"
#include "pdf/file_bytes.h"
#include "pdf/tiff.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>

namespace pictavo {
namespace {

// Append reports where each piece starts. "hello" fills offsets 0 to 4, so the six bytes of
// "\0world" start at 5 and the spool ends at 11. A read must fit wholly inside: 5 plus 6 reaches
// 11 and passes, 5 plus 7 reaches 12 and fails, and offset 12 is past the end even for zero bytes.
TEST(Spool, AppendsAndReadsBackWithinBounds) {
    auto spool = TPDFSpool::Create();
    ASSERT_NE(spool, nullptr);
    // Both start at 99, so the 0 and 5 checked below can only have come from Append.
    std::uint64_t first = 99, second = 99;
    ASSERT_TRUE(spool->Append("hello", first));
    // The length argument keeps the leading NUL, where a plain literal would stop, so the spool is
    // shown to store bytes rather than C strings.
    ASSERT_TRUE(spool->Append(std::string("\0world", 6), second));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 5u);
    std::string out;
    ASSERT_TRUE(spool->Read(second, 6, out));
    EXPECT_EQ(out, std::string("\0world", 6));
    EXPECT_FALSE(spool->Read(second, 7, out));
    EXPECT_FALSE(spool->Read(12, 0, out));
    // The largest offset plus one wraps to zero in 64 bits, so this read is refused only if the
    // bound is checked without relying on that sum.
    EXPECT_FALSE(spool->Read(~std::uint64_t{0}, 1, out));
}

// Fixture that makes three small pictures with the converter at test::kConvert and writes
// documents from them, pinning the clock and the random seed so two writes can be compared byte
// for byte.
class SpoolDocument : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the year is set; every save in a test then sees the same time, so any date written
        // into a file cannot make two files differ.
        LocalDateTime fixed;
        fixed.year = 2026;
        SetClockForTesting(fixed);
        // A JPEG, a PNG and a one-bit Group 4 TIFF, kept in this order in pictures_; Write relies
        // on the TIFF being at index 2. The drawn circle gives the Group 4 strip some black to
        // encode.
        for (auto [name, arguments] : {std::pair{"p.jpg", "-size 64x40 gradient:red-blue"},
                                       std::pair{"p.png", "-size 30x20 gradient:green-white"},
                                       std::pair{"p.tif", "-size 40x40 xc:white -fill black -draw 'circle 20,20 30,30' "
                                                          "-alpha off -type Bilevel -compress Group4"}}) {
            // The path goes through a shell command line, hence the quoting; a failed conversion
            // stops SetUp with the tool's output.
            const auto r = test::Run(std::string(test::kConvert) + " " + arguments + " " + test::Quote(dir_ / name));
            ASSERT_EQ(r.exitCode, 0) << r.output;
            // The bytes are read back from the file the tool wrote, so a test can add them from
            // memory or map the same file.
            pictures_.push_back(test::ReadFile(dir_ / name));
        }
    }
    void TearDown() override {
        // Undoes the hooks set in SetUp and Write, so tests that run later in the process start
        // without them.
        SetRandomSeedForTesting(0);
        SetClockForTesting(std::nullopt);
    }

    // The same document with and without the spool; `strength` -1 for none.
    // `mapped`: the TIFF page comes from its mapped file.
    std::string Write(bool spool, int strength, TLectern* keep = nullptr, bool mapped = false) {
        // Reseeded on every call so each write draws the same random values; the spooled and
        // in-memory files can then be equal to the byte, encrypted ones included.
        SetRandomSeedForTesting(11);
        TLectern own;
        // With keep, the caller's lectern is used, so it can be inspected and saved again after
        // this returns; otherwise a local one is used and discarded.
        TLectern& pdf = keep ? *keep : own;
        // Set before any image is added, as every test here does, so each picture added later goes
        // to the spool when spool is true.
        pdf.SelectedDocument()->SpoolImages(spool);
        for (std::size_t i = 0; i < pictures_.size(); ++i) {
            // The first page already exists, so the three pictures land on three pages.
            if (i > 0) pdf.NewPage();
            // Only the TIFF at index 2 is taken from its mapped file; a return of 0 marks a failed
            // add.
            if (mapped && i == 2) EXPECT_NE(pdf.AddImageFromFile(TMappedFile::Open(dir_ / "p.tif"), 0), 0);
            else EXPECT_NE(pdf.AddImageFromBytes(pictures_[i], 0), 0);
            pdf.FitImage(0, 792, 612, 792, 1, 1, 0);
        }
        // Any strength from 0 up is passed to Encrypt unchanged; -1 leaves the file unencrypted.
        if (strength >= 0) pdf.Encrypt(u"owner", u"user", strength, pdf.EncodePermissions(1, 0, 0, 0, 0, 0, 0, 0));
        // count_ gives every write its own output name, e.g. out1.pdf and then out2.pdf.
        const auto file = dir_ / ("out" + std::to_string(++count_) + ".pdf");
        EXPECT_EQ(pdf.SaveToFile(file), 1);
        return test::ReadFile(file);
    }

    // Holds the pictures and every output, fresh for each test.
    test::TempDir dir_;
    // The picture bytes in SetUp's order: JPEG, PNG, TIFF.
    std::vector<std::string> pictures_;
    int count_ = 0;
};

TEST_F(SpoolDocument, TheFileIsTheSameWithOrWithoutTheSpool) {
    // -1 writes without encryption; 1, 2 and 4 go to Encrypt as strengths.
    for (int strength : {-1, 1, 2, 4}) {
        const std::string inMemory = Write(false, strength);
        TLectern spooled;
        // The spooled document is kept so its streams can be checked and it can be saved a second
        // time.
        const std::string fromSpool = Write(true, strength, &spooled);
        EXPECT_EQ(inMemory, fromSpool) << "strength " << strength;

        // The data is back in the spool after the save, and a second save writes the same file again.
        for (const auto& image : spooled.SelectedDocument()->Images()) {
            auto* stream = As<TPDFStream>(image->xobjectRef->Resolve());
            ASSERT_NE(stream, nullptr);
            EXPECT_TRUE(stream->IsSpooled()) << strength;
        }
        const auto again = dir_ / "again.pdf";
        ASSERT_EQ(spooled.SaveToFile(again), 1);
        // Only the unencrypted second save is compared byte for byte with the first; an encrypted
        // one is only checked for soundness by qpdf with the user password.
        if (strength < 0) {
            EXPECT_EQ(test::ReadFile(again), fromSpool);
            const auto check = test::Run("qpdf --check " + test::Quote(again));
            EXPECT_EQ(check.exitCode, 0) << check.output;
        } else {
            const auto check = test::Run("qpdf --check --password=user " + test::Quote(again));
            EXPECT_EQ(check.exitCode, 0) << check.output;
        }
    }
}

TEST_F(SpoolDocument, AKeptTiffStripStaysInItsMappedFileAndWritesTheSameFile) {
    for (int strength : {-1, 1, 2, 4}) {
        const std::string inMemory = Write(false, strength);
        TLectern pdf;
        // Spooling is on and the TIFF comes from its mapped file, yet the bytes must equal those
        // of the in-memory write.
        const std::string fromFile = Write(true, strength, &pdf, true);
        EXPECT_EQ(inMemory, fromFile) << "strength " << strength;
        // Neither copied nor spooled, before or after the save; a second save writes the same file.
        const auto* stream = As<TPDFStream>(pdf.SelectedDocument()->Images()[2]->xobjectRef->Resolve());
        ASSERT_NE(stream, nullptr);
        // FromSource true with IsSpooled false: the strip is read from the mapped file, neither
        // copied to memory nor to the spool.
        EXPECT_TRUE(stream->FromSource());
        EXPECT_FALSE(stream->IsSpooled());
        // As in the previous test, a second save is compared byte for byte only without
        // encryption.
        if (strength < 0) {
            const auto again = dir_ / "again.pdf";
            ASSERT_EQ(pdf.SaveToFile(again), 1);
            EXPECT_EQ(test::ReadFile(again), fromFile);
        }
    }
}

TEST_F(SpoolDocument, AStripWhoseBitsAreReversedIsCopiedAsBefore) {
    // The same circle written with fill order lsb, the case where a strip's bits are reversed.
    const auto reversed = dir_ / "lsb.tif";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " " + test::Quote(dir_ / "p.tif") +
                        " -define tiff:fill-order=lsb -compress Group4 " + test::Quote(reversed)).exitCode, 0);
    // Reads the new file directly first to prove that the converter really wrote fill order 2;
    // otherwise the rest of the test would not cover the reversed case.
    TPDFTIFF tiff;
    tiff.ReadTiff(test::ReadFile(reversed), 0);
    ASSERT_NE(tiff.Page(1), nullptr);
    ASSERT_EQ(tiff.Page(1)->fillOrder, 2);
    TLectern fromBytes, fromFile;
    fromFile.SelectedDocument()->SpoolImages(true);
    // The same seed before each add, so the two documents draw alike.
    SetRandomSeedForTesting(11);
    ASSERT_NE(fromBytes.AddImageFromBytes(test::ReadFile(reversed), 0), 0);
    SetRandomSeedForTesting(11);
    ASSERT_NE(fromFile.AddImageFromFile(TMappedFile::Open(reversed), 0), 0);
    const auto* copied = As<TPDFStream>(fromBytes.SelectedImage()->xobjectRef->Resolve());
    const auto* kept = As<TPDFStream>(fromFile.SelectedImage()->xobjectRef->Resolve());
    // Unlike the normal-order strip of the previous tests, this one is not kept in the mapped
    // file: it goes to the spool, with data equal to what the bytes path produced.
    EXPECT_FALSE(kept->FromSource());
    EXPECT_TRUE(kept->IsSpooled());
    EXPECT_EQ(kept->Data(), copied->Data());
    // A null mapped file is refused with 0.
    EXPECT_EQ(fromFile.AddImageFromFile(nullptr, 0), 0);
}

// Five more kinds of TIFF page: a Group 4 image in strips of 8 rows, and PackBits, LZW, JPEG and
// uncompressed pages.
TEST_F(SpoolDocument, EveryOtherKindOfTiffPageFromItsMappedFileWritesTheSameFile) {
    const std::string circle = test::Quote(dir_ / "p.tif");
    const std::pair<const char*, std::string> kinds[] = {
        {"strips.tif", circle + " -define tiff:rows-per-strip=8 -compress Group4"},
        {"packbits.tif", "-size 30x20 gradient:green-white -compress RLE"},
        {"lzw.tif", "-size 30x20 gradient:green-white -compress LZW"},
        {"jpeg.tif", "-size 30x20 gradient:green-white -compress JPEG"},
        {"plain.tif", "-size 30x20 gradient:green-white -compress None"},
    };
    for (const auto& [name, arguments] : kinds) {
        const auto file = dir_ / name;
        ASSERT_EQ(test::Run(std::string(test::kConvert) + " " + arguments + " " + test::Quote(file)).exitCode, 0);
        // written[0] comes from the bytes in memory and written[1] from the mapped file, both with
        // spooling on.
        std::string written[2];
        for (int mapped = 0; mapped < 2; ++mapped) {
            // Reseeded before each of the two documents, so only the source of the picture
            // differs.
            SetRandomSeedForTesting(11);
            TLectern pdf;
            pdf.SelectedDocument()->SpoolImages(true);
            ASSERT_NE(mapped ? pdf.AddImageFromFile(TMappedFile::Open(file), 0) : pdf.AddImageFromBytes(test::ReadFile(file), 0),
                      0) << name;
            // The mapped flag in the name keeps the two outputs apart, e.g. lzw.tif0.pdf and
            // lzw.tif1.pdf.
            const auto out = dir_ / (std::string(name) + std::to_string(mapped) + ".pdf");
            ASSERT_EQ(pdf.SaveToFile(out), 1);
            written[mapped] = test::ReadFile(out);
        }
        EXPECT_EQ(written[0], written[1]) << name;
    }
}

// 30 rows at 7 rows a strip give five strips: 7, 7, 7, 7 and 2 rows.
TEST(TiffStrips, LeftInTheFileTheyAreCopiedLaterAsTheyWouldHaveBeen) {
    test::TempDir dir;
    const auto file = dir / "strips.tif";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 40x30 gradient:white-black -define tiff:rows-per-strip=7 "
                        "-compress LZW " + test::Quote(file)).exitCode, 0);
    const std::string bytes = test::ReadFile(file);
    // copied reads the strips into memory as usual; left is told to leave them in the file.
    TPDFTIFF copied, left;
    copied.ReadTiff(bytes, 0);
    // Must come before ReadTiff, which is where strips are either copied or left in the file.
    left.LeaveStripsInFile();
    left.ReadTiff(bytes, 0);
    ASSERT_NE(copied.Page(1), nullptr);
    ASSERT_NE(left.Page(1), nullptr);
    EXPECT_EQ(copied.Page(1)->strips.size(), 5u);
    EXPECT_FALSE(copied.Page(1)->stripsInFile);
    EXPECT_TRUE(left.Page(1)->stripsInFile);
    EXPECT_TRUE(left.Page(1)->strips.empty());
    // Each span is an offset and a length into the file's bytes; the bytes a span covers must
    // equal the strip that the other reader copied.
    ASSERT_EQ(left.Page(1)->stripSpans.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(bytes.substr(left.Page(1)->stripSpans[i].first, left.Page(1)->stripSpans[i].second),
                  copied.Page(1)->strips[i]) << i;
    // Given the same bytes, CopyStrips turns the spans into copied strips identical to the normal
    // reader's.
    left.CopyStrips(bytes);
    EXPECT_FALSE(left.Page(1)->stripsInFile);
    EXPECT_EQ(left.Page(1)->strips, copied.Page(1)->strips);

    // JPEG strips are made complete as they are read: never left behind.
    const auto jpeg = dir / "jpeg.tif";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 40x30 gradient:red-blue -compress JPEG " +
                        test::Quote(jpeg)).exitCode, 0);
    TPDFTIFF jpegTiff;
    jpegTiff.LeaveStripsInFile();
    jpegTiff.ReadTiff(test::ReadFile(jpeg), 0);
    ASSERT_NE(jpegTiff.Page(1), nullptr);
    // Both checks hold even though LeaveStripsInFile was called before reading.
    EXPECT_FALSE(jpegTiff.Page(1)->stripsInFile);
    EXPECT_FALSE(jpegTiff.Page(1)->strips.empty());
}

// Resident kilobytes of the mapping that starts at `start`, from /proc/self/smaps; -1 when not found.
long ResidentKb(const void* start) {
    // Each mapping in smaps begins with a header line "start-end perms ..." in hex, followed by
    // field lines such as "Rss:   1024 kB".
    std::ifstream smaps("/proc/self/smaps");
    const auto wanted = reinterpret_cast<std::uintptr_t>(start);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        // A header has a hex digit first and a dash before its first space, and field lines fail
        // that test. inside turns true only at the header whose start equals wanted, and false
        // again at the next header.
        const std::size_t dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find(' ') > dash)
            inside = std::stoull(line.substr(0, dash), nullptr, 16) == wanted;
        else if (inside && line.rfind("Rss:", 0) == 0)
            return std::stol(line.substr(4));
    }
    // Either no mapping starts there or it has no Rss line.
    return -1;
}

TEST(MappedFile, PrefaultMapsEveryPageInOneGoAndLeavesTheBytesAsTheyAre) {
    test::TempDir dir;
    // 1 << 20 bytes is 1024 kB, the value expected once every page is resident.
    std::string bytes(1 << 20, '\0');
    // The pattern mixes the offset with the number of its 4096-byte block, so a page shown at the
    // wrong place would not compare equal.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    test::WriteFile(dir / "big.bin", bytes);
    const auto file = TMappedFile::Open(dir / "big.bin");
    ASSERT_NE(file, nullptr);
    // Opening maps the file without touching it, so nothing is resident yet.
    EXPECT_EQ(ResidentKb(file->View().data()), 0);
    // After Prefault the whole megabyte is resident, and the view must still read as the bytes
    // written.
    file->Prefault();
    EXPECT_EQ(ResidentKb(file->View().data()), 1024);
    EXPECT_EQ(file->View(), bytes);
}

TEST_F(SpoolDocument, SpooledDataReadsBackAndNewDataEndsTheSpooling) {
    TLectern pdf;
    pdf.SelectedDocument()->SpoolImages(true);
    ASSERT_NE(pdf.AddImageFromBytes(pictures_[0], 0), 0);
    auto* stream = As<TPDFStream>(pdf.SelectedImage()->xobjectRef->Resolve());
    ASSERT_TRUE(stream->IsSpooled());
    EXPECT_EQ(stream->Data(), pictures_[0]); // the JPEG as it is, read back
    // Dropping the spooled copy after that read leaves the stream spooled; new data from
    // SetRawData then replaces the spool, and Data returns it.
    stream->DropSpooledCopy();
    EXPECT_TRUE(stream->IsSpooled());
    stream->SetRawData("other");
    EXPECT_FALSE(stream->IsSpooled());
    EXPECT_EQ(stream->Data(), "other");
}

} // namespace
} // namespace pictavo
