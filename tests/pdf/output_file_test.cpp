// How both writers put a file in place: a short temporary beside the target, the old file's mode kept, the
// system's reason when the disk refuses, and nothing left behind.
#include "pdf/output_file.h"

#include "pdf/document.h"
#include "pdf/file_bytes.h"
#include "pdf/lectern.h"
#include "pdf/singleimage/single_image_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// Sorted, so comparisons do not depend on the order the directory returns entries.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Masking with 07777 keeps the permission and special bits and drops the file-type bits.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The umask can only be read by setting it, so it is set to 0 and put straight back.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// One writer: writes a file of about `bytes` bytes to `path`; the errno of a failure, 0 for success.
struct Writer {
    const char* name;
    std::function<int(const fs::path& path, std::size_t bytes)> write;
};

// Each writer puts about `bytes` characters into the document subject, which sets roughly how
// large the file grows. The file-size test relies on this.
const Writer kWriters[] = {
    {"document",
     [](const fs::path& path, std::size_t bytes) {
         TPDFDocument doc;
         doc.NewDocument();
         doc.SetInfo("Subject", std::u16string(bytes, u'x'));
         return doc.SaveToFile(path) ? 0 : doc.saveError;
     }},
    {"single-image writer",
     [](const fs::path& path, std::size_t bytes) {
         TSIPDFWriter writer;
         writer.PDFSubject = std::string(bytes, 'x');
         writer.StartPDFFile(path);
         EXPECT_TRUE(writer.AddPDFPage(TSIRaster{1, 1, 24, {1, 2, 3}}));
         return writer.FinishPDFFile() ? 0 : writer.LastWriteErrno();
     }},
};

void ExpectSound(const fs::path& pdf) {
    const auto check = test::Run("qpdf --check " + test::Quote(pdf));
    EXPECT_EQ(check.exitCode, 0) << pdf << "\n" << check.output;
}

// Targets with modes 0600, 0640 and 0604 keep their mode after being replaced. A file that did not
// exist gets 0666 minus the umask, and no temporary is left beside it.
TEST(OutputFileTest, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
    for (const Writer& w : kWriters) {
        for (const mode_t old : {0600, 0640, 0604}) {
            test::TempDir dir;
            const fs::path target = dir / "out.pdf";
            test::WriteFile(target, "old");
            ASSERT_EQ(chmod(target.c_str(), old), 0);
            ASSERT_EQ(w.write(target, 10), 0) << w.name;
            EXPECT_EQ(ModeOf(target), old) << w.name;
            ExpectSound(target);
        }
        test::TempDir dir;
        ASSERT_EQ(w.write(dir / "new.pdf", 10), 0) << w.name;
        EXPECT_EQ(ModeOf(dir / "new.pdf"), NewFileMode()) << w.name;
        EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"new.pdf"});
    }
}

TEST(OutputFileTest, TheLongestNameTheSystemAllowsIsWritten) {
    for (const Writer& w : kWriters) {
        // At 255 characters, a common limit for one name, the target name leaves no room for a
        // suffix, so the temporary beside it needs a short name of its own.
        for (const std::size_t length : {244, 250, 255}) {
            test::TempDir dir;
            const std::string name = std::string(length - 4, 'n') + ".pdf";
            ASSERT_EQ(w.write(dir / name, 10), 0) << w.name << " " << length;
            EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{name});
            ExpectSound(dir / name);
        }
    }
}

// A file-size limit for as long as it lives, with SIGXFSZ ignored so that writes past it fail with EFBIG.
class FileSizeLimit {
public:
    // Only the soft limit changes, and the old limits and old SIGXFSZ handler are kept. The
    // destructor restores both, so the limit ends with the enclosing block.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

// With a 64 KB limit, a 200 KB subject must fail with EFBIG. The limit ends with its block before
// the checks run. The old file must still read "old", with no temporary left behind.
TEST(OutputFileTest, AFailedWriteGivesTheSystemsReasonAndLeavesTheOldFile) {
    for (const Writer& w : kWriters) {
        test::TempDir dir;
        const fs::path target = dir / "out.pdf";
        test::WriteFile(target, "old");
        int error;
        {
            const FileSizeLimit limit(64 * 1024);
            error = w.write(target, 200 * 1024);
        }
        EXPECT_EQ(error, EFBIG) << w.name;
        EXPECT_EQ(test::ReadFile(target), "old") << w.name;
        EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"out.pdf"}) << w.name;

        // A folder that does not take new files (the superuser writes anywhere).
        if (geteuid() != 0) {
            // Restoring 0755 afterwards lets the check read the target and lets the temporary
            // folder be removed.
            ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
            EXPECT_EQ(w.write(target, 10), EACCES) << w.name;
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            EXPECT_EQ(test::ReadFile(target), "old") << w.name;
        }
    }
}

// FinishPrivatePDFFile keeps the finished file under a short ".pv" name beside the target, with
// mode 0600 even though the target is 0644. The target still holds its old contents, and dropping
// the draft deletes the temporary without replacing the target.
TEST(OutputFileTest, APrivateFileStaysUnderItsTemporaryNameUntilItGoes) {
    test::TempDir dir;
    const fs::path target = dir / "out.pdf";
    test::WriteFile(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    TSIPDFWriter writer;
    writer.StartPDFFile(target);
    ASSERT_TRUE(writer.AddPDFPage(TSIRaster{1, 1, 24, {1, 2, 3}}));
    std::unique_ptr<TOutputFile> draft = writer.FinishPrivatePDFFile();
    ASSERT_TRUE(draft);
    const fs::path temporary = draft->TemporaryPath();
    EXPECT_EQ(temporary.parent_path(), dir.path());
    EXPECT_EQ(temporary.filename().string().rfind(".pv", 0), 0u) << temporary;
    EXPECT_LT(temporary.filename().string().size(), 16u) << temporary;
    EXPECT_EQ(ModeOf(temporary), 0600);
    EXPECT_EQ(test::ReadFile(target), "old");
    ExpectSound(temporary);

    draft.reset();
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"out.pdf"});
    EXPECT_EQ(test::ReadFile(target), "old");
}

// After another file is renamed onto the draft's name, ReadBack still returns the bytes the writer
// wrote. So it reads through the draft's own open descriptor, and the result loads as a one-page
// document.
TEST(OutputFileTest, ADraftIsReadBackThroughItsOwnDescriptorNotItsName) {
    test::TempDir dir;
    TSIPDFWriter writer;
    writer.StartPDFFile(dir / "out.pdf");
    ASSERT_TRUE(writer.AddPDFPage(TSIRaster{1, 1, 24, {1, 2, 3}}));
    std::unique_ptr<TOutputFile> draft = writer.FinishPrivatePDFFile();
    ASSERT_TRUE(draft);
    const std::string written = test::ReadFile(draft->TemporaryPath());
    // Another file put under the draft's name before it is read back.
    test::WriteFile(dir / "planted", "%PDF-1.4 not ours");
    ASSERT_EQ(rename((dir / "planted").c_str(), draft->TemporaryPath().c_str()), 0);
    const auto back = draft->ReadBack();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->View(), written);
    TLectern lectern;
    ASSERT_EQ(lectern.LoadFromMappedFile(back, u""), 1);
    EXPECT_EQ(lectern.PageCount(), 1);
}

} // namespace
} // namespace pictavo
