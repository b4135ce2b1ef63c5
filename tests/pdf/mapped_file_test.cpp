// Files cut short by another program while they are mapped: the reads that fall past the new end give zeros
// instead of ending the process, and whoever used those bytes fails that file, leaving no output behind.
#include "pdf/file_bytes.h"

#include "pdf/lectern.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include <unistd.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Two pages, each with a 1 MB picture stream of random bytes behind its content: most of the file is
// stream data that a save copies from the map.
std::string PdfWithLargeStreams() {
    test::PdfFixture pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>");
    for (int page = 0; page < 2; ++page) {
        const int content = 5 + 2 * page, picture = 6 + 2 * page;
        pdf.Object(3 + page, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 32 32 ] /Contents " +
                                 std::to_string(content) + " 0 R /Resources << /XObject << /Im0 " +
                                 std::to_string(picture) + " 0 R >> >> >>");
        pdf.Stream(content, "", "q 32 0 0 32 0 0 cm /Im0 Do Q");
        pdf.Stream(picture, "/Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8",
                   RandomBytes(1 << 20, static_cast<unsigned>(page)));
    }
    auto rows = pdf.Rows();
    rows.insert(rows.begin(), test::PdfFixture::Row{0, 0, 0, 0});
    pdf.StartXref(pdf.Table(rows, "/Size 9 /Root 1 0 R"));
    return pdf.bytes;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MappedFile, ReadsPastACutGiveZerosAndAreReported) {
    test::TempDir dir;
    const std::string bytes = RandomBytes(3 * 65536 + 100, 1);
    test::WriteFile(dir / "cut.bin", bytes);
    test::WriteFile(dir / "whole.bin", bytes);
    const auto cut = TMappedFile::Open(dir / "cut.bin");
    const auto whole = TMappedFile::Open(dir / "whole.bin");
    ASSERT_TRUE(cut && whole);
    EXPECT_EQ(cut->View().substr(0, 10), bytes.substr(0, 10)); // mapped and read before the cut
    ASSERT_EQ(truncate((dir / "cut.bin").c_str(), 65536), 0);

    EXPECT_EQ(cut->View().substr(0, 65536), bytes.substr(0, 65536));
    EXPECT_EQ(cut->View().substr(65536), std::string(bytes.size() - 65536, '\0'));
    EXPECT_TRUE(cut->Changed());
    EXPECT_EQ(cut->Path(), dir / "cut.bin");
    // Handing back pages that now hold zeros is harmless.
    cut->Release(cut->View());
    cut->ReleasePending();
    EXPECT_EQ(whole->View(), bytes);
    EXPECT_FALSE(whole->Changed());
}

TEST(MappedFile, ACutInsideTheLastPageIsSeenToo) {
    // Past the end but inside the last page reads as zeros without any fault.
    test::TempDir dir;
    test::WriteFile(dir / "small.bin", std::string(100, 'x'));
    const auto file = TMappedFile::Open(dir / "small.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->Changed());
    ASSERT_EQ(truncate((dir / "small.bin").c_str(), 50), 0);
    EXPECT_EQ(file->View().substr(50), std::string(50, '\0'));
    EXPECT_TRUE(file->Changed());
}

TEST(MappedFile, ReleasedPartsGoBackInBatchesAndReadAgainFromTheFile) {
    test::TempDir dir;
    const std::string bytes = RandomBytes(12 << 20, 2);
    test::WriteFile(dir / "big.bin", bytes);
    const auto file = TMappedFile::Open(dir / "big.bin");
    ASSERT_NE(file, nullptr);
    file->Prefault();
    const std::string_view view = file->View();
    // Small parts one after another, with small gaps between them, as a save copies stream data.
    for (std::size_t at = 0; at + 30000 <= view.size(); at += 30100) file->Release(view.substr(at, 30000));
    file->ReleasePending();
    EXPECT_EQ(file->View(), bytes);
}

class CutWhileMapped : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(dir_ / "in.pdf", PdfWithLargeStreams());
        ASSERT_EQ(pdf_.LoadFromFile(dir_ / "in.pdf", u""), 1);
        ASSERT_EQ(pdf_.PageCount(), 2);
    }
    void Cut() { ASSERT_EQ(truncate((dir_ / "in.pdf").c_str(), 4096), 0); }

    test::TempDir dir_;
    TLectern pdf_;
};

TEST_F(CutWhileMapped, TheSaveFailsNamingTheInputAndLeavesNothing) {
    Cut();
    EXPECT_EQ(pdf_.SaveToFile(dir_ / "out.pdf"), 0);
    EXPECT_EQ(pdf_.LastSaveProblem(), "in.pdf: the file changed while it was read");
    EXPECT_EQ(FolderEntries(dir_.path()), std::vector<std::string>{"in.pdf"});
}

TEST_F(CutWhileMapped, ObjectsReadLaterTellTheDocumentTheFileChanged) {
    EXPECT_EQ(pdf_.SelectedDocument()->ChangedSource(), "");
    Cut();
    TPDFDocument& doc = *pdf_.SelectedDocument();
    for (const TPDFIndObj& ind : doc.IndirectObjects()) doc.IndirectValue(ind.objectNumber);
    EXPECT_EQ(doc.ChangedSource(), "in.pdf");
}

} // namespace
} // namespace pictavo
