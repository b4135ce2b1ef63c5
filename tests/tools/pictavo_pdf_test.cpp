// The pictavo-pdf command as a user runs it.
#include "conversion/version.h"
#include "support/child_process.h"
#include "support/hostile_files.h"
#include "support/jpeg_faults.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include <csignal>

namespace pictavo {
namespace {

using test::Quote;

// PICTAVO_PDF_TOOL quoted for the shell, so a path with spaces stays one word on the command line.
std::string Tool() { return Quote(PICTAVO_PDF_TOOL); }

// Runs the tool through a shell with the three password variables removed first, so a password in
// the test runner's own environment never reaches it. `environment` holds NAME=value words that
// env applies after the removal; that is the only way a test here hands a password in.
test::CommandResult Pdf(const std::string& args, const std::string& environment = "") {
    return test::Run("env -u PICTAVO_PASSWORD -u PICTAVO_USER_PASSWORD -u PICTAVO_OWNER_PASSWORD " + environment + " " +
                     Tool() + " " + args);
}

// Each test gets a fresh temporary directory holding three pictures made by ImageMagick. `In`
// names a file inside it, already quoted for the shell.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string c = test::kConvert;
        // The pixel sizes matter: the info test expects each picture as a page of the same size in
        // points (30 x 20, 16 x 40, 8 x 8). An ASSERT in SetUp ends the test when a picture cannot
        // be made.
        ASSERT_EQ(test::Run(c + " -size 30x20 gradient:red-blue " + Quote(dir / "first.jpg")).exitCode, 0);
        ASSERT_EQ(test::Run(c + " -size 16x40 gradient:white-black -depth 8 " + Quote(dir / "second.png")).exitCode, 0);
        ASSERT_EQ(test::Run(c + " -size 8x8 xc:red xc:blue " + Quote(dir / "pages.tif")).exitCode, 0);
    }
    std::string In(const char* name) const { return Quote(dir / name); }
    test::TempDir dir;
};

// Exit code 2 marks a usage error and 1 a failure while working; both kinds print a message
// carrying "pictavo-pdf: ".
TEST_F(ToolTest, HelpAndUsageErrors) {
    const auto help = Pdf("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("from-images OUT IMAGE..."), std::string::npos);
    // Each argument list is wrong before any file is opened: an unknown command, too few operands,
    // an unknown option or a bad option value. Strength 9 lies outside the 0 to 4 that the
    // encryption test below gets past parsing.
    for (const std::string args : {"frobnicate x", "info", "resave only-one", "info a --unknown", "from-images out.pdf",
                                   "resave a b --encrypt 9", "resave a b --allow print"}) {
        const auto r = Pdf(args);
        EXPECT_EQ(r.exitCode, 2) << args << "\n" << r.output;
        EXPECT_NE(r.output.find("pictavo-pdf: "), std::string::npos) << args;
    }
    // A missing input is a failure (1), not a usage error, and the message names the path as
    // given.
    const auto missing = Pdf("info " + In("missing.pdf"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("missing.pdf: no such file"), std::string::npos) << missing.output;
    // The tool's own executable, given as the third picture, is no picture. The run fails and
    // x.pdf must not exist, so a refused input leaves no output even after valid pictures came
    // first.
    const auto notPicture = Pdf("from-images " + In("x.pdf") + " " + In("pages.tif") + " " + Tool());
    EXPECT_EQ(notPicture.exitCode, 1);
    EXPECT_NE(notPicture.output.find("not a picture"), std::string::npos) << notPicture.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.pdf"));
}

// Only regular files are read: a FIFO would block for ever and a device never end.
TEST_F(ToolTest, PathsThatAreNotFilesAreNamed) {
    namespace fs = std::filesystem;
    // Five kinds of path that are not regular files: a directory, a FIFO, a device, a dangling
    // link, and two links pointing at each other.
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
        // Each path is tried as a picture after a valid first one and as the operand of `check`;
        // both must fail with the same wording.
        for (const std::string& command : {"from-images " + In("x.pdf") + " " + In("first.jpg") + " " + path,
                                           "check " + path}) {
            const auto r = Pdf(command);
            EXPECT_EQ(r.exitCode, 1) << command << "\n" << r.output;
            EXPECT_NE(r.output.find(message), std::string::npos) << command << "\n" << r.output;
        }
    }
    // The valid first picture in the from-images runs must not have led to a written PDF.
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

TEST_F(ToolTest, FromImagesInfoAndResave) {
    // Three pictures, a non-ASCII title in UTF-8, an author and bookmarks. Further down, the
    // bookmarks are expected to carry each picture's file name without its extension.
    const auto made = Pdf("from-images " + In("out.pdf") + " " + In("first.jpg") + " " + In("second.png") + " " +
                          In("pages.tif") + " --title 'Caf\xC3\xA9 pictures' --author Ann --bookmarks");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // qpdf is the outside judge that the written file is structurally sound.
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
    // The whole JPEG file must appear byte for byte inside the PDF, so it is embedded without
    // being decoded and encoded again.
    EXPECT_NE(test::ReadFile(dir / "out.pdf").find(jpeg), std::string::npos);

    // A resave of the tool's own output must pass qpdf again, and `check` must count no damage
    // across its three pages.
    ASSERT_EQ(Pdf("resave " + In("out.pdf") + " " + In("again.pdf")).exitCode, 0);
    EXPECT_EQ(test::Run("qpdf --check " + In("again.pdf")).exitCode, 0);
    const auto checked = Pdf("check " + In("again.pdf"));
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_NE(checked.output.find(", 0 damaged, 3 pages"), std::string::npos) << checked.output;
}

TEST_F(ToolTest, CheckReportsRepairs) {
    ASSERT_EQ(Pdf("from-images " + In("out.pdf") + " " + In("first.jpg")).exitCode, 0);
    // Prepends four bytes of junk and drops everything from the last "xref\n0 " on: the table, the
    // trailer and startxref. The file then has no cross-reference data, and every object sits four
    // bytes later than it would.
    std::string bytes = test::ReadFile(dir / "out.pdf");
    bytes = "junk" + bytes.substr(0, bytes.rfind("xref\n0 "));
    test::WriteFile(dir / "damaged.pdf", bytes);
    const auto r = Pdf("check " + In("damaged.pdf"));
    // A repair is reported on the output but is no failure: the exit code stays 0.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("repaired: the cross-reference data was unusable"), std::string::npos) << r.output;
}

TEST_F(ToolTest, EncryptionWithPasswordsFromTheEnvironmentOnly) {
    // Both passwords come only from the environment words. Strength 1 is expected to give a
    // revision 3 handler that allows printing and forbids other changes.
    const auto made = Pdf("from-images " + In("secret.pdf") + " " + In("first.jpg") + " --encrypt 1 --allow print,copy",
                          "PICTAVO_USER_PASSWORD=user1 PICTAVO_OWNER_PASSWORD=owner1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto shown = test::Run("qpdf --show-encryption --password=user1 " + In("secret.pdf"));
    EXPECT_NE(shown.output.find("R = 3"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("print low resolution: allowed"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("modify other: not allowed"), std::string::npos) << shown.output;

    // Without PICTAVO_PASSWORD the encrypted file cannot be opened. That is a failure (1), not a
    // usage error.
    const auto refused = Pdf("info " + In("secret.pdf"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("password was not accepted"), std::string::npos) << refused.output;
    // The same user password through PICTAVO_PASSWORD opens it, and info names the handler,
    // revision and key length.
    const auto withEnv = Pdf("info " + In("secret.pdf"), "PICTAVO_PASSWORD=user1");
    EXPECT_EQ(withEnv.exitCode, 0) << withEnv.output;
    EXPECT_NE(withEnv.output.find("Encryption: Standard, V 2, R 3, 128-bit key"), std::string::npos) << withEnv.output;
    // The file holds the owner password with a trailing newline. The run below succeeds, so the
    // newline is not taken as part of the password.
    test::WriteFile(dir / "pw.txt", "owner1\n");
    // A re-saved encrypted file stays protected as it was.
    const auto withFile = Pdf("resave " + In("secret.pdf") + " " + In("again.pdf") + " --password-file " + In("pw.txt"));
    // The resave succeeds with the owner password from the file.
    EXPECT_EQ(withFile.exitCode, 0) << withFile.output;
    // The copy still cannot be opened without a password, while qpdf opens it with the original
    // user password. So resave kept the encryption and its passwords.
    EXPECT_EQ(Pdf("info " + In("again.pdf")).exitCode, 1);
    EXPECT_EQ(test::Run("qpdf --check --password=user1 " + In("again.pdf")).exitCode, 0);
}

// OUT left out makes the first picture the output: a picture, or any file that is not a PDF, is refused as
// OUT before anything is written.
TEST_F(ToolTest, FromImagesNeverReplacesAPictureOrAFileThatIsNotPdf) {
    namespace fs = std::filesystem;
    // A text file that is not a PDF, and a link named like a PDF that points at a picture.
    test::WriteFile(dir / "notes.txt", "a shopping list\n");
    fs::create_symlink(dir / "first.jpg", dir / "link.pdf");
    // Each case gives an OUT, the pictures and the expected refusal. A path through "." and a
    // symbolic link must both be seen as the same file as one of the pictures.
    const struct {
        std::string out, images, message;
    } cases[] = {
        {In("first.jpg"), In("second.png"), "first.jpg exists and is not a PDF file; it is not replaced"},
        {In("first.jpg"), In("second.png") + " " + In("first.jpg"), "first.jpg is one of the pictures"},
        {Quote(dir / "." / "second.png"), In("second.png"), "second.png is one of the pictures"},
        {In("link.pdf"), In("first.jpg"), "link.pdf is one of the pictures"},
        {In("second.png"), In("first.jpg"), "second.png exists and is not a PDF file; it is not replaced"},
        {In("notes.txt"), In("first.jpg"), "notes.txt exists and is not a PDF file; it is not replaced"},
    };
    const std::string jpeg = test::ReadFile(dir / "first.jpg"), png = test::ReadFile(dir / "second.png");
    // Every refusal is a usage error (2), given before anything is written.
    for (const auto& c : cases) {
        const auto r = Pdf("from-images " + c.out + " " + c.images);
        EXPECT_EQ(r.exitCode, 2) << c.out << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.out << "\n" << r.output;
    }
    // The pictures and the text file are unchanged byte for byte.
    EXPECT_EQ(test::ReadFile(dir / "first.jpg"), jpeg);
    EXPECT_EQ(test::ReadFile(dir / "second.png"), png);
    EXPECT_EQ(test::ReadFile(dir / "notes.txt"), "a shopping list\n");

    // A PDF, or an empty file, holds nothing that is lost.
    ASSERT_EQ(Pdf("from-images " + In("out.pdf") + " " + In("first.jpg")).exitCode, 0);
    test::WriteFile(dir / "empty.pdf", "");
    // Both an existing PDF and an empty file are replaced. "/Height 40" comes from second.png's
    // 40-pixel height, which shows the new content is the one in place.
    for (const char* out : {"out.pdf", "empty.pdf"}) {
        const auto r = Pdf("from-images " + In(out) + " " + In("second.png"));
        EXPECT_EQ(r.exitCode, 0) << out << "\n" << r.output;
        EXPECT_NE(test::ReadFile(dir / out).find("/Height 40"), std::string::npos) << out;
        EXPECT_EQ(test::Run("qpdf --check " + In(out)).exitCode, 0) << out;
    }
}

// A protected output needs a password: without any, anyone could open it and lift its permissions.
TEST_F(ToolTest, EncryptWithoutPasswordsIsAUsageErrorAtEveryStrength) {
    namespace fs = std::filesystem;
    // A plain PDF for the resave runs to start from.
    ASSERT_EQ(Pdf("from-images " + In("plain.pdf") + " " + In("first.jpg")).exitCode, 0);
    // Each strength from 0 to 4 passes parsing; every run fails only for the missing password.
    for (int strength = 0; strength <= 4; ++strength) {
        const std::string encrypt = " --encrypt " + std::to_string(strength);
        // Variables set to the empty string count the same as variables that are not set.
        for (const std::string environment : {"", "PICTAVO_USER_PASSWORD= PICTAVO_OWNER_PASSWORD="}) {
            for (const std::string& command : {"resave " + In("plain.pdf") + " " + In("out.pdf"),
                                               "from-images " + In("out.pdf") + " " + In("first.jpg")}) {
                const auto r = Pdf(command + encrypt, environment);
                EXPECT_EQ(r.exitCode, 2) << command << encrypt << " " << environment << "\n" << r.output;
                EXPECT_NE(r.output.find("--encrypt needs a password"), std::string::npos) << r.output;
                // The refusal comes before out.pdf is created, for both commands.
                EXPECT_FALSE(fs::exists(dir / "out.pdf")) << command << encrypt;
            }
        }
        // One password is enough; without an owner password the user password is the owner password too.
        const auto userOnly = Pdf("resave " + In("plain.pdf") + " " + In("out.pdf") + encrypt,
                                  "PICTAVO_USER_PASSWORD=u1 PICTAVO_OWNER_PASSWORD=");
        // With only a user password, the run succeeds and says the user password serves as owner
        // password too.
        ASSERT_EQ(userOnly.exitCode, 0) << encrypt << "\n" << userOnly.output;
        EXPECT_NE(userOnly.output.find("the user password is the owner password too"), std::string::npos)
            << userOnly.output;
        // The user password is needed to open it.
        EXPECT_NE(test::Run("qpdf --check " + In("out.pdf")).exitCode, 0) << encrypt;
        // qpdf reports u1 as the owner password, which shows one password fills both roles.
        const auto shown = test::Run("qpdf --show-encryption --password=u1 " + In("out.pdf"));
        EXPECT_NE(shown.output.find("Supplied password is owner password"), std::string::npos)
            << shown.output;
        // Removing the copy keeps the next strength's "out.pdf does not exist" expectations true.
        fs::remove(dir / "out.pdf");
    }
}

// Objects lost with the end of a cut file are damage, not a sound file.
TEST_F(ToolTest, CheckCountsObjectsMissingFromACutFile) {
    // A noisy picture in the middle: the cut falls in its data, and the later pages are lost.
    ASSERT_EQ(
        test::Run(std::string(test::kConvert) + " -size 80x80 xc: +noise Random " + In("noise.jpg")).exitCode,
        0);
    // Three pictures with the noise in the middle. Its data compresses poorly, so it fills the
    // middle of the file, where the halving cut falls.
    ASSERT_EQ(Pdf("from-images " + In("out.pdf") + " " + In("first.jpg") + " " + In("noise.jpg") + " " +
                  In("pages.tif"))
                  .exitCode,
              0);
    const std::string bytes = test::ReadFile(dir / "out.pdf");
    // Keeping the first half loses the later objects and all cross-reference data. `check` must
    // fail (1) and must not report zero damage.
    test::WriteFile(dir / "half.pdf", bytes.substr(0, bytes.size() / 2));
    const auto r = Pdf("check " + In("half.pdf"));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("referred to but missing"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(", 0 damaged"), std::string::npos) << r.output;

    // Cut inside the last stream: every object is there, but that stream's data is not whole.
    const std::size_t lastStream = bytes.rfind("endstream");
    ASSERT_NE(lastStream, std::string::npos);
    // Cuts 20 bytes before the last "endstream": every object header is present, but that stream's
    // data is short.
    test::WriteFile(dir / "short.pdf", bytes.substr(0, lastStream - 20));
    const auto cutStream = Pdf("check " + In("short.pdf"));
    EXPECT_EQ(cutStream.exitCode, 1) << cutStream.output;
    EXPECT_NE(cutStream.output.find("stream data cut short"), std::string::npos) << cutStream.output;

    // The uncut file is the control: sound, exit 0, nothing damaged.
    const auto sound = Pdf("check " + In("out.pdf"));
    EXPECT_EQ(sound.exitCode, 0) << sound.output;
    EXPECT_NE(sound.output.find(", 0 damaged"), std::string::npos) << sound.output;
}

// The two strings of a file's /ID.
std::pair<std::string, std::string> FileId(const std::filesystem::path& pdf) {
    const std::string bytes = test::ReadFile(pdf);
    // Matches two hex strings inside the brackets of /ID, with any white space between them and
    // hex digits of either case.
    static const std::regex id(R"(/ID\s*\[\s*<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*\])");
    std::smatch match;
    // Only the text from the last "trailer" on is searched, so an /ID earlier in the file is never
    // the one read.
    const std::string trailer = bytes.substr(bytes.rfind("trailer"));
    // No match gives two empty strings; the caller treats an empty first string as a missing /ID.
    if (!std::regex_search(trailer, match, id)) return {};
    return {match[1], match[2]};
}

// A changed file keeps the first string of its /ID and gets a new second one, protected or not, and in a
// reproducible run too.
TEST_F(ToolTest, ResaveRenewsTheSecondIdentifierOnly) {
    // The tool's own output gives the /ID that each resave below is compared with.
    ASSERT_EQ(Pdf("from-images " + In("out.pdf") + " " + In("first.jpg")).exitCode, 0);
    const auto before = FileId(dir / "out.pdf");
    ASSERT_FALSE(before.first.empty());
    // Three runs: a plain one, a reproducible one with SOURCE_DATE_EPOCH, and a protected one with
    // an owner password. again.pdf is replaced on each run.
    for (const std::string& environment : {std::string(), std::string("SOURCE_DATE_EPOCH=1700000000"),
                                           std::string("PICTAVO_OWNER_PASSWORD=o1")}) {
        // Only the password environment starts with "PICTAVO", so only that run adds --encrypt 2.
        const std::string encrypt = environment.starts_with("PICTAVO") ? " --encrypt 2" : "";
        const auto r = Pdf("resave " + In("out.pdf") + " " + In("again.pdf") + encrypt, environment);
        ASSERT_EQ(r.exitCode, 0) << environment << "\n" << r.output;
        EXPECT_EQ(test::Run("qpdf --check " + In("again.pdf")).exitCode, 0) << environment;
        const auto after = FileId(dir / "again.pdf");
        // The first string carries over unchanged; the second must exist and must differ from the
        // original's, even in the reproducible run.
        EXPECT_EQ(after.first, before.first) << environment;
        EXPECT_FALSE(after.second.empty()) << environment;
        EXPECT_NE(after.second, before.second) << environment;
    }
}

TEST_F(ToolTest, VersionIsTheProgramsVersion) {
    // --version also works after a command name, and the output is exactly one line.
    for (const std::string args : {"--version", "info --version"}) {
        const auto r = Pdf(args);
        EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.output;
        EXPECT_EQ(r.output, "pictavo-pdf " + std::string(kPictavoVersion) + "\n") << args;
    }
}

// Pictures a reader cannot draw whole are refused, naming the file and the reason; no PDF is left behind.
TEST_F(ToolTest, FromImagesRefusesDamagedPictures) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string reason; // after "name: "; empty: any reason
    };
    std::vector<Case> cases;
    for (const test::JpegFault& fault : test::DamagedJpegs())
        cases.push_back({fault.name, fault.bytes, fault.keepRefusal == "damaged" ? fault.reason : ""});
    const std::string jpeg = test::Cjpeg();
    // The first 300 bytes of a valid JPEG from Cjpeg: the image data ends early.
    cases.push_back({"cut-at-300-bytes.jpg", jpeg.substr(0, 300), "the JPEG data ends early (the file is truncated)"});
    // A 16 x 16 GIF whose LZW data is random bytes.
    std::string gif = std::string("GIF89a\x10\x00\x10\x00\x80\x00\x00", 13) + std::string("\x00\x00\x00\xFF\xFF\xFF", 6) +
                      std::string(",\x00\x00\x00\x00\x10\x00\x10\x00\x00\x02", 11);
    // A fixed seed and a linear congruential step make the "random" bytes the same on every run;
    // each byte comes from bit 16 up of the state.
    unsigned seed = 38;
    for (int block = 0; block < 2; ++block) {
        // Each block is a length byte of 64 followed by 64 bytes from the generator.
        gif += '\x40';
        for (int i = 0; i < 64; ++i) gif += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    }
    cases.push_back({"random-lzw.gif", gif + std::string("\x00;", 2), ""});
    // An RLE8 BMP of 4 x 2 whose data ends in the first row, and an 8-bit one declaring 2^31 colours and giving
    // none.
    const auto bmp = [](int compression, std::uint32_t colours, int paletteEntries, const std::string& data) {
        std::string info;
        // Appends `bytes` bytes of v, least significant first.
        const auto put = [&info](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) info += static_cast<char>(v >> (8 * i) & 0xFF);
        };
        put(40, 4), put(4, 4), put(2, 4), put(1, 2), put(8, 2), put(compression, 4), put(data.size(), 4);
        put(2835, 4), put(2835, 4), put(colours, 4), put(0, 4);
        // Palette entry i is the grey i * 0x010101; entry 2, for example, is 0x020202.
        for (int i = 0; i < paletteEntries; ++i) put(i * 0x010101u, 4);
        std::string file = "BM";
        // Pixel data starts after both headers and the palette: 14 + 40 + 4 × paletteEntries,
        // which is 1078 with 256 entries.
        const std::uint32_t offset = 14 + static_cast<std::uint32_t>(info.size());
        // The file header holds three four-byte values: the total size, a zero, and the data
        // offset.
        for (const std::uint32_t v : {offset + static_cast<std::uint32_t>(data.size()), 0u, offset})
            for (int i = 0; i < 4; ++i) file += static_cast<char>(v >> (8 * i) & 0xFF);
        return file + info + data;
    };
    cases.push_back({"cut-rle.bmp", bmp(1, 0, 256, std::string("\x04\x02\x00\x04\x01", 5)), ""});
    // Eight bytes is the full 4 x 2 picture at one byte a pixel (rows of 4 bytes need no padding),
    // so only the declared palette is lacking.
    cases.push_back({"no-palette.bmp", bmp(0, 0x80000000u, 0, std::string(8, '\x01')), ""});
    cases.push_back({"zero-bits.tif", test::GreyTiff(0), ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir / c.name, c.bytes);
        const auto out = dir / "out.pdf";
        // A valid picture comes first, so the damaged one is refused after work has begun, and
        // still no out.pdf may exist.
        const auto r = Pdf("from-images " + Quote(out) + " " + In("first.jpg") + " " + Quote(dir / c.name));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        const std::string prefix = "pictavo-pdf: " + (dir / c.name).string() + ": ";
        // rfind at position 0 checks that the output starts with the prefix naming the damaged
        // file.
        EXPECT_EQ(r.output.rfind(prefix, 0), 0u) << r.output;
        if (!c.reason.empty()) {
            // When a reason is known, the whole output must be that one line.
            EXPECT_EQ(r.output, prefix + c.reason + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A page tree with a loop is damage: `check` counts it, `resave` writes a tree without it (qpdf finds no
// loop). So is an object whose value leads back to itself or on through a long chain of references.
TEST_F(ToolTest, LoopsAndEndlessReferencesAreDamage) {
    struct Case {
        const char* name;
        std::function<std::string()> make;
        const char* damage; // a line `check` prints
    };
    // Builds a file with two simple pages changed by `edit`, runs `more` to add objects, and puts
    // the free row 0 first. /Size is one past the number in the last row, and `trailer` adds
    // entries after /Root.
    const auto withTree = [](const std::function<void(test::PdfFixture&)>& more, const std::string& trailer,
                             const test::ObjectEdit& edit) {
        test::PdfFixture pdf;
        test::WriteSimplePages(pdf, 2, 0, edit);
        if (more) more(pdf);
        auto rows = pdf.Rows();
        rows.insert(rows.begin(), test::PdfFixture::Row{0, 0, 0, 0});
        pdf.StartXref(pdf.Table(rows, "/Size " + std::to_string(rows.back().number + 1) + " /Root 1 0 R" + trailer));
        return pdf.bytes;
    };
    const auto editTree = [](const std::string& extraKids) {
        return [extraKids](int number, std::string& dict, std::string&) {
            // Inserts the extra kids right after "/Kids [ " (8 characters) in object 2, the tree
            // node that the expected messages name.
            if (number == 2) dict.replace(dict.find("/Kids [ ") + 8, 0, extraKids);
        };
    };
    const Case cases[] = {
        {"the root among its own kids", [&] { return withTree({}, "", editTree("2 0 R ")); },
         "damaged: page tree: object 2 under object 2 was met before (a loop) and was removed"},
        {"two nodes each the other's kid",
         [&] {
             // Object 9 names 2 as its parent and lists 2 as a kid, while 2 lists 9: a cycle of
             // two nodes.
             return withTree([](test::PdfFixture& pdf) { pdf.Object(9, "<< /Type /Pages /Parent 2 0 R /Kids [ 2 0 R ] /Count 0 >>"); },
                             "", editTree("9 0 R "));
         },
         "damaged: page tree: object 2 under object 9 was met before (a loop) and was removed"},
        {"an object that is a reference to itself",
         [&] { return withTree([](test::PdfFixture& pdf) { pdf.Object(9, "9 0 R"); }, " /QTest 9 0 R", {}); },
         "object 9 0: damaged, read as null"},
        {"a chain of 5000 references",
         [&] {
             return withTree(
                 [](test::PdfFixture& pdf) {
                     // Objects 9 to 5008 each refer to the next, 5000 references in all, ending in
                     // a string at 5009. /QTest in the trailer makes the chain reachable.
                     for (int n = 9; n < 5009; ++n) pdf.Object(n, std::to_string(n + 1) + " 0 R");
                     pdf.Object(5009, "(the end)");
                 },
                 " /QTest 9 0 R", {});
         },
         "object 9 0: damaged, read as null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir / "in.pdf", c.make());
        const auto checked = Pdf("check " + In("in.pdf"));
        EXPECT_EQ(checked.exitCode, 1) << checked.output;
        EXPECT_NE(checked.output.find(c.damage), std::string::npos) << checked.output;
        // `check` must fail and must not report zero damage.
        EXPECT_EQ(checked.output.find(" 0 damaged,"), std::string::npos) << checked.output;
        // The resave succeeds. The copy must pass qpdf with no warning, keep both pages, and pass
        // a second `check`.
        const auto resaved = Pdf("resave " + In("in.pdf") + " " + In("out.pdf"));
        ASSERT_EQ(resaved.exitCode, 0) << resaved.output;
        const auto qpdf = test::Run("qpdf --check " + In("out.pdf"));
        EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
        EXPECT_EQ(qpdf.output.find("WARNING"), std::string::npos) << qpdf.output;
        EXPECT_EQ(test::PdfinfoPages(dir / "out.pdf"), 2);
        // The copy is sound: checked again, nothing is damaged.
        const auto again = Pdf("check " + In("out.pdf"));
        EXPECT_EQ(again.exitCode, 0) << again.output;
    }
}

// A write the system refuses (here a file-size limit) names the system's reason, and leaves no temporary file.
TEST_F(ToolTest, AFailedWriteSaysWhy) {
    // Noise at quality 95 makes the JPEG, and so the PDF that embeds it, outgrow the file-size
    // limit.
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 300x300 xc:gray +noise Random -quality 95 " + In("noise.jpg")).exitCode, 0);
    // ulimit -f sets the shell's file-size limit for the tool. Past it the system sends SIGXFSZ.
    // The expected exit 1 with the EFBIG text means the write fails with EFBIG instead of the
    // signal ending the process.
    const auto r = test::Run("ulimit -f 8 && env -u PICTAVO_PASSWORD " + Tool() + " from-images " + In("out.pdf") + " " +
                             In("noise.jpg"));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(std::strerror(EFBIG)), std::string::npos) << r.output;
    // Names starting with ".pv" are the tool's temporary files, the same prefix the stopped-write
    // test waits for.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".pv", 0), std::string::npos) << entry.path();
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

// pictavo-pdf, its output dropped; waited for when the test leaves it.
class ToolChild : public test::ChildProcess {
public:
    // Passes the test's own environment unchanged: unlike Pdf, nothing is removed from it.
    explicit ToolChild(const std::vector<std::string>& arguments)
        : ChildProcess(PICTAVO_PDF_TOOL, arguments, test::CurrentEnvironment()) {}
    // Waiting in the destructor reaps the child even when an ASSERT leaves the test early.
    ~ToolChild() { Wait(); }
};

// Stopped by SIGINT, SIGTERM or SIGHUP while it writes (its temporary file beside the output exists), the
// tool ends by that signal and leaves neither the temporary nor an output.
TEST_F(ToolTest, AStoppedWriteLeavesNoTemporaryFile) {
    // Noise: Flate finds little to take out of it, so the write lasts.
    std::vector<std::string> pictures;
    const std::string c = test::kConvert;
    // An 800 x 800 noise picture as a BMP, given three times over, so the write lasts long enough
    // to be caught.
    ASSERT_EQ(test::Run(c + " -size 800x800 xc:gray +noise Random -type TrueColor bmp3:" + In("noise.bmp")).exitCode, 0);
    for (int i = 0; i < 3; ++i) pictures.push_back((dir / "noise.bmp").string());
    const std::filesystem::path out = dir / "out";
    // Each signal gets a fresh out directory, which is removed at the end of the pass.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::filesystem::create_directories(out);
        std::vector<std::string> arguments = {"from-images", (out / "pages.pdf").string()};
        arguments.insert(arguments.end(), pictures.begin(), pictures.end());
        ToolChild child(arguments);
        // True once a ".pv" temporary exists in out. The error_code forms keep the directory scan
        // from throwing while the tool creates and removes files.
        const auto writing = [&out] {
            std::error_code ec;
            for (std::filesystem::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().rfind(".pv", 0) == 0) return true;
            return false;
        };
        bool seen = false;
        while (child.Running() && !(seen = writing())) usleep(200);
        // The loop also stops when the child exits, so seen stays false if no temporary was ever
        // observed.
        ASSERT_TRUE(seen) << "the tool ended before it could be stopped";
        child.Signal(signal);
        const int status = child.Wait();
        // The tool must end by the very signal it got, not by exit, so its parent sees that signal
        // as the cause.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // Neither the temporary nor pages.pdf may remain.
        EXPECT_TRUE(std::filesystem::is_empty(out));
        std::filesystem::remove_all(out);
    }
}

} // namespace
} // namespace pictavo
