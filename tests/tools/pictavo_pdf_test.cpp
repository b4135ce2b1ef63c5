// The pictavo-pdf command as a user runs it.
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

using test::Quote;

std::string Tool() { return Quote(PICTAVO_PDF_TOOL); }

test::CommandResult Pdf(const std::string& args, const std::string& environment = "") {
    return test::Run("env -u PICTAVO_PASSWORD -u PICTAVO_USER_PASSWORD -u PICTAVO_OWNER_PASSWORD " + environment + " " +
                     Tool() + " " + args);
}

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string c = test::kConvert;
        ASSERT_EQ(test::Run(c + " -size 30x20 gradient:red-blue " + Quote(dir / "first.jpg")).exitCode, 0);
        ASSERT_EQ(test::Run(c + " -size 16x40 gradient:white-black -depth 8 " + Quote(dir / "second.png")).exitCode, 0);
        ASSERT_EQ(test::Run(c + " -size 8x8 xc:red xc:blue " + Quote(dir / "pages.tif")).exitCode, 0);
    }
    std::string In(const char* name) const { return Quote(dir / name); }
    test::TempDir dir;
};

TEST_F(ToolTest, HelpAndUsageErrors) {
    const auto help = Pdf("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("from-images OUT IMAGE..."), std::string::npos);
    for (const std::string args : {"frobnicate x", "info", "resave only-one", "info a --unknown", "from-images out.pdf",
                                   "resave a b --encrypt 9", "resave a b --allow print"}) {
        const auto r = Pdf(args);
        EXPECT_EQ(r.exitCode, 2) << args << "\n" << r.output;
        EXPECT_NE(r.output.find("pictavo-pdf: "), std::string::npos) << args;
    }
    const auto missing = Pdf("info " + In("missing.pdf"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("missing.pdf: no such file"), std::string::npos) << missing.output;
    const auto notPicture = Pdf("from-images " + In("x.pdf") + " " + In("pages.tif") + " " + Tool());
    EXPECT_EQ(notPicture.exitCode, 1);
    EXPECT_NE(notPicture.output.find("not a picture"), std::string::npos) << notPicture.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.pdf"));
}

// Only regular files are read: a FIFO would block for ever and a device never end.
TEST_F(ToolTest, PathsThatAreNotFilesAreNamed) {
    namespace fs = std::filesystem;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(test::Run("mkfifo " + In("fifo")).exitCode, 0);
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_symlink(dir / "loop2", dir / "loop1");
    fs::create_symlink(dir / "loop1", dir / "loop2");
    const std::pair<std::string, std::string> cases[] = {
        {In("folder"), "folder: a folder, not a file"},
        {In("fifo"), "fifo: a FIFO (named pipe), not a file"},
        {"/dev/zero", "/dev/zero: a device, not a file"},
        {In("dangling"), "dangling: a symbolic link to nothing"},
        {In("loop1"), "loop1: a loop of symbolic links"},
    };
    for (const auto& [path, message] : cases) {
        for (const std::string& command : {"from-images " + In("x.pdf") + " " + In("first.jpg") + " " + path,
                                           "check " + path}) {
            const auto r = Pdf(command);
            EXPECT_EQ(r.exitCode, 1) << command << "\n" << r.output;
            EXPECT_NE(r.output.find(message), std::string::npos) << command << "\n" << r.output;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

TEST_F(ToolTest, FromImagesInfoAndResave) {
    const auto made = Pdf("from-images " + In("out.pdf") + " " + In("first.jpg") + " " + In("second.png") + " " +
                          In("pages.tif") + " --title 'Caf\xC3\xA9 pictures' --author Ann --bookmarks");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto check = test::Run("qpdf --check " + In("out.pdf"));
    EXPECT_EQ(check.exitCode, 0) << check.output;

    const auto info = Pdf("info " + In("out.pdf"));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // ImageMagick's TIFF holds 16-bit samples, which stay 16 bits: PDF 1.5.
    for (const char* line : {"Version: 1.5", "Pages: 3", "Page 1: 30 x 20 pt", "Page 2: 16 x 40 pt", "Page 3: 8 x 8 pt",
                             "Encryption: none", "Title: Caf\xC3\xA9 pictures", "Author: Ann", "  first (page 1)",
                             "  second (page 2)", "  pages (page 3)"})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;

    // The JPEG is kept as it is.
    const std::string jpeg = test::ReadFile(dir / "first.jpg");
    EXPECT_NE(test::ReadFile(dir / "out.pdf").find(jpeg), std::string::npos);

    ASSERT_EQ(Pdf("resave " + In("out.pdf") + " " + In("again.pdf")).exitCode, 0);
    EXPECT_EQ(test::Run("qpdf --check " + In("again.pdf")).exitCode, 0);
    const auto checked = Pdf("check " + In("again.pdf"));
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_NE(checked.output.find(", 0 damaged, 3 pages"), std::string::npos) << checked.output;
}

TEST_F(ToolTest, CheckReportsRepairs) {
    ASSERT_EQ(Pdf("from-images " + In("out.pdf") + " " + In("first.jpg")).exitCode, 0);
    std::string bytes = test::ReadFile(dir / "out.pdf");
    bytes = "junk" + bytes.substr(0, bytes.rfind("xref\n0 "));
    test::WriteFile(dir / "damaged.pdf", bytes);
    const auto r = Pdf("check " + In("damaged.pdf"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("repaired: the cross-reference data was unusable"), std::string::npos) << r.output;
}

TEST_F(ToolTest, EncryptionWithPasswordsFromTheEnvironmentOnly) {
    const auto made = Pdf("from-images " + In("secret.pdf") + " " + In("first.jpg") + " --encrypt 1 --allow print,copy",
                          "PICTAVO_USER_PASSWORD=user1 PICTAVO_OWNER_PASSWORD=owner1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto shown = test::Run("qpdf --show-encryption --password=user1 " + In("secret.pdf"));
    EXPECT_NE(shown.output.find("R = 3"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("print low resolution: allowed"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("modify other: not allowed"), std::string::npos) << shown.output;

    const auto refused = Pdf("info " + In("secret.pdf"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("password was not accepted"), std::string::npos) << refused.output;
    const auto withEnv = Pdf("info " + In("secret.pdf"), "PICTAVO_PASSWORD=user1");
    EXPECT_EQ(withEnv.exitCode, 0) << withEnv.output;
    EXPECT_NE(withEnv.output.find("Encryption: Standard, V 2, R 3, 128-bit key"), std::string::npos) << withEnv.output;
    test::WriteFile(dir / "pw.txt", "owner1\n");
    // A re-saved encrypted file stays protected as it was.
    const auto withFile = Pdf("resave " + In("secret.pdf") + " " + In("again.pdf") + " --password-file " + In("pw.txt"));
    EXPECT_EQ(withFile.exitCode, 0) << withFile.output;
    EXPECT_EQ(Pdf("info " + In("again.pdf")).exitCode, 1);
    EXPECT_EQ(test::Run("qpdf --check --password=user1 " + In("again.pdf")).exitCode, 0);
}

} // namespace
} // namespace pictavo
