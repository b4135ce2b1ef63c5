// pictavo-convert end to end: the files it writes, judged by qpdf, poppler and MuPDF.
#include "settings/output_settings_key.h"
#include "child_process.h"
#include "convert_fixture.h"
#include "support/hostile_files.h"
#include "support/jpeg_faults.h"
#include "support/stored_password_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <regex>

// Each test makes pictures in the fixture's input folder with Picture, runs the tool through the
// fixture's Convert, test::Run, a Child process or a raw posix_spawn, and then checks the exit
// code, the exact messages and what is left in the output folder. ConvertTest adds two helpers:
// one writes stored settings and one gives a sorted listing of out_. The free helpers below parse
// the text output of pdfinfo, mutool and qpdf with regular expressions. Across the tests, wrong
// usage exits 2 and a failure during the run exits 1. Many tests end by requiring that nothing
// unexpected is left in out_, so a loop that reuses the fixture must clear or overwrite its
// outputs between rounds.
extern char** environ;

namespace pictavo {
namespace {

namespace fs = std::filesystem;
namespace names = OutputSettingNames;
using test::Child;

// Fixture for every test here: config_, in_, out_, dir_, Picture and Convert come from
// test::ConvertFixture, and the helpers below add stored settings and a listing of what a run left
// in out_.
class ConvertTest : public test::ConvertFixture {
protected:
    // a.jpg, scan.tif (three pages) and b.png.
    std::string ThreeRows() {
        // Five pages in all (1 + 3 + 1), always in this order. That order gives the bookmark pages
        // 1, 2 and 5, the single-mode name a_b, and the page-mode names scan_1 to scan_3 that the
        // tests below expect.
        return test::Quote(Picture("a.jpg", "-size 64x48 xc:red")) + " " +
               test::Quote(Picture("scan.tif", "-size 80x100 xc:white xc:gray xc:black")) + " " +
               test::Quote(Picture("b.png", "-size 30x20 xc:blue"));
    }

    // Writes settings into the conf and key files under config_, which later runs read. The two
    // password names go through WriteStoredPassword and every other name through WriteStoredValue.
    // Sync must succeed; a fatal ASSERT inside this helper returns only from the helper, so the
    // test is marked failed but the caller goes on.
    void Store(std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
        OutputSettingsKey key(config_ / "Microsoft" / "velmoPictavo.conf", config_ / "Microsoft" / "velmoPictavo.key");
        for (auto [name, text] : values) {
            if (name == names::OpenPassword || name == names::OwnerPassword) key.WriteStoredPassword(name, text);
            else key.WriteStoredValue(name, text);
        }
        ASSERT_TRUE(key.Sync());
    }

    // Only the top level of out_, file names only, sorted so comparisons do not depend on
    // directory order; a folder such as busy.pdf counts as an entry too.
    std::vector<std::string> Outputs() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(out_)) files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

// A file is sound when qpdf --check passes and mutool draw renders it at 20 dpi with exit 0 and
// nothing that MuPdfComplaints picks out. The password goes into both command lines as given, so
// one with a blank must carry its own shell quotes, as callers pass "'open me'".
void ExpectSound(const fs::path& pdf, const std::string& password = "") {
    const std::string pw = password.empty() ? "" : " --password=" + password;
    const auto check = test::Run("qpdf --check" + pw + " " + test::Quote(pdf));
    EXPECT_EQ(check.exitCode, 0) << pdf << "\n" << check.output;
    const auto draw = test::Run("mutool draw -q -r 20" + (password.empty() ? "" : " -p " + password) + " -o /dev/null " +
                                test::Quote(pdf));
    EXPECT_EQ(draw.exitCode, 0) << draw.output;
    EXPECT_EQ(test::MuPdfComplaints(draw.output), "") << pdf;
}

// Returns -1 when pdfinfo prints no Pages line, for example because it could not open the file, so
// the mismatch shows in the caller's expectation.
int Pages(const fs::path& pdf) {
    const auto info = test::Run("pdfinfo " + test::Quote(pdf));
    std::smatch m;
    static const std::regex pages("Pages:\\s+(\\d+)");
    return std::regex_search(info.output, m, pages) ? std::stoi(m[1]) : -1;
}

// Bookmarks as "title -> page".
std::vector<std::string> Bookmarks(const fs::path& pdf) {
    // mutool prints each outline entry with its quoted title and a #page= link; the regex takes
    // only those two, so indentation and nesting are ignored and entries keep mutool's order.
    const auto r = test::Run("mutool show " + test::Quote(pdf) + " outline");
    std::vector<std::string> marks;
    static const std::regex line("\"([^\"]*)\"\\s+#page=(\\d+)");
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), line), end; it != end; ++it)
        marks.push_back((*it)[1].str() + " -> " + (*it)[2].str());
    return marks;
}

// Runs pdfinfo on the one page, from -f page to -l page, and returns its size in points, e.g. "80
// x 100". Without a match it returns pdfinfo's whole output, which then shows in the failed
// expectation.
std::string PageSize(const fs::path& pdf, int page = 1) {
    const auto info = test::Run("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                                test::Quote(pdf));
    std::smatch m;
    static const std::regex size("size:\\s+([0-9.]+ x [0-9.]+) pts");
    return std::regex_search(info.output, m, size) ? m[1].str() : info.output;
}

// The top of each bookmark's destination, as qpdf reads the outline: "page -> top".
std::vector<std::string> BookmarkTops(const fs::path& pdf) {
    const auto r = test::Run("qpdf --json --json-key=outlines " + test::Quote(pdf));
    std::vector<std::string> tops;
    // Captures the second number of an /XYZ destination array, which is the top, and then the
    // destpageposfrom1 that follows in the same object. Destinations of any other kind are not
    // listed.
    static const std::regex dest("\"/XYZ\",\\s*[-0-9.]+,\\s*([-0-9.]+)[^\\]]*\\][^}]*?\"destpageposfrom1\":\\s*(\\d+)");
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), dest), end; it != end; ++it)
        tops.push_back((*it)[2].str() + " -> " + (*it)[1].str());
    return tops;
}

// A tall page between two small ones must not shift the other destinations. Without --auto one
// pixel is one point, so the tops are 10, 1500 and 10. With --auto at 96 dpi, 10 px is 7.5 pt,
// expected as 7, and 1500 px is 1125 pt.
TEST_F(ConvertTest, EachBookmarkShowsTheTopOfItsOwnPage) {
    const std::string small = test::Quote(Picture("small.png", "-size 10x10 xc:red"));
    const std::string tall = test::Quote(Picture("tall.png", "-size 10x1500 xc:blue"));
    for (const std::string mode : {"", "--auto "}) {
        SCOPED_TRACE(mode);
        // Both rounds write marks.pdf and the second replaces the first, which is why each check
        // stays inside its own round.
        ASSERT_EQ(Convert(mode + "--bookmarks --name marks " + small + " " + tall + " " + small).exitCode, 0);
        const std::vector<std::string> expected =
            mode.empty() ? std::vector<std::string>{"1 -> 10", "2 -> 1500", "3 -> 10"}
                         : std::vector<std::string>{"1 -> 7", "2 -> 1125", "3 -> 7"}; // whole points at 96 dpi
        EXPECT_EQ(BookmarkTops(out_ / "marks.pdf"), expected);
    }
}

// With no --name the single output is named after the first and the last row. Here both are photo,
// giving photo_photo; three rows from a.jpg to b.png give a_b. The page size follows the pixels:
// 50x40 px becomes 50 x 40 pt.
TEST_F(ConvertTest, OneRowWithTheDefaultPatternIsNamedTwice) {
    const auto r = Convert(test::Quote(Picture("photo.jpg", "-size 50x40 gradient:red-blue")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Outputs(), std::vector<std::string>{"photo_photo.pdf"});
    ExpectSound(out_ / "photo_photo.pdf");
    EXPECT_EQ(PageSize(out_ / "photo_photo.pdf"), "50 x 40");
}

TEST_F(ConvertTest, SingleModeHoldsEveryPageWithABookmarkPerRow) {
    // Bookmarks take the base name without extension, and the author and title are written into
    // the document information, which pdfinfo is then asked for along with the Creator the tool
    // sets itself.
    const auto r = Convert("--bookmarks --bookmark-title basename --author 'J\xC3\xBCrgen' --title 'Scans' " +
                           ThreeRows());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path pdf = out_ / "a_b.pdf";
    EXPECT_EQ(Outputs(), std::vector<std::string>{"a_b.pdf"});
    ExpectSound(pdf);
    EXPECT_EQ(Pages(pdf), 5);
    EXPECT_EQ(Bookmarks(pdf), (std::vector<std::string>{"a -> 1", "scan -> 2", "b -> 5"}));
    const auto info = test::Run("pdfinfo " + test::Quote(pdf)).output;
    EXPECT_NE(info.find("Author:          J\xC3\xBCrgen"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Scans"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Pictavo"), std::string::npos) << info;
    // Page 3 is the second image of scan.tif, so it has that image's size, not the size of a.jpg
    // on page 1.
    EXPECT_EQ(PageSize(pdf, 3), "80 x 100");
}

TEST_F(ConvertTest, PageModeGivesAFilePerPageAndBookmarksOnlySinglePageRows) {
    // The bookmark choices come from stored settings, not from options, so this also proves that
    // the stored values are read.
    Store({{names::AddBookMark, "-1"}, {names::AddBookMarkWOExtension, "0"}});
    // In page mode each page becomes its own PDF: single-page rows keep their own name, scan.tif's
    // pages become scan_1 to scan_3, and only single-page rows get a bookmark.
    const auto r = Convert("--mode page " + ThreeRows());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Outputs(),
              (std::vector<std::string>{"a.pdf", "b.pdf", "scan_1.pdf", "scan_2.pdf", "scan_3.pdf"}));
    for (const auto& name : Outputs()) {
        ExpectSound(out_ / name);
        EXPECT_EQ(Pages(out_ / name), 1) << name;
    }
    // The stored setting titles bookmarks with the file name.
    EXPECT_EQ(Bookmarks(out_ / "a.pdf"), std::vector<std::string>{"a.jpg -> 1"});
    EXPECT_EQ(Bookmarks(out_ / "b.pdf"), std::vector<std::string>{"b.png -> 1"});
    EXPECT_TRUE(Bookmarks(out_ / "scan_2.pdf").empty());
}

TEST_F(ConvertTest, ImageModeGivesAFilePerRow) {
    // In image mode the three-page scan stays together in scan.pdf, with one bookmark on its first
    // page.
    const auto r = Convert("--mode image --bookmarks " + ThreeRows());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"a.pdf", "b.pdf", "scan.pdf"}));
    EXPECT_EQ(Pages(out_ / "scan.pdf"), 3);
    EXPECT_EQ(Bookmarks(out_ / "scan.pdf"), std::vector<std::string>{"scan.tif -> 1"});
    for (const auto& name : Outputs()) ExpectSound(out_ / name);
}

TEST_F(ConvertTest, NamesKeepTheirBlanksAndInnerDots) {
    // The blanks at both ends of the --name survive into " my doc .pdf".
    const auto one = Convert("--name ' my doc ' " + test::Quote(Picture("x.y.png", "-size 8x8 xc:green")));
    ASSERT_EQ(one.exitCode, 0) << one.output;
    // Reuses x.y.png made just above; only its last extension goes, which gives x.y.pdf.
    const auto two = Convert("--mode image " + test::Quote(in_ / "x.y.png"));
    ASSERT_EQ(two.exitCode, 0) << two.output;
    EXPECT_EQ(Outputs(), (std::vector<std::string>{" my doc .pdf", "x.y.pdf"}));

    // A name of blanks only is wrong usage and exits 2.
    const auto blank = Convert("--name '   ' " + test::Quote(in_ / "x.y.png"));
    EXPECT_EQ(blank.exitCode, 2) << blank.output;
}

TEST_F(ConvertTest, SecurityFollowsTheStoredSnapshot) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    // Stored security off: --security takes the stored password and permissions all the same; with nothing
    // stored it has no password, is refused, and asks for one.
    Store({{names::AddSecurityCheck, "false"}, {names::OpenPassword, "kept"}, {names::AllowCopy, "true"}});
    const auto alone = Convert("--security --name off " + test::Quote(picture));
    ASSERT_EQ(alone.exitCode, 0) << alone.output;
    const auto off =
        test::Run("qpdf --show-encryption --password=kept " + test::Quote(out_ / "off.pdf")).output;
    // Shown with the stored open password. R = 3 is the encryption revision, and only the stored
    // copy permission is granted; printing is not.
    EXPECT_NE(off.find("R = 3"), std::string::npos) << off;
    EXPECT_NE(off.find("extract for any purpose: allowed"), std::string::npos) << off;
    EXPECT_NE(off.find("print low resolution: not allowed"), std::string::npos) << off;
    ExpectSound(out_ / "off.pdf", "kept");
    Store({{names::OpenPassword, ""}});
    const auto none = Convert("--security --name none " + test::Quote(picture));
    EXPECT_EQ(none.exitCode, 2) << none.output;
    EXPECT_NE(none.output.find("--security needs a password"), std::string::npos) << none.output;
    // Only an owner password, taken from the environment. The file then opens with no password, as
    // the plain ExpectSound below confirms, and it still allows extraction.
    ASSERT_EQ(
        Convert("--security --name owner " + test::Quote(picture), {}, "PICTAVO_OWNER_PASSWORD=own").exitCode,
        0);
    const auto owner = test::Run("qpdf --show-encryption " + test::Quote(out_ / "owner.pdf")).output;
    EXPECT_NE(owner.find("extract for any purpose: allowed"), std::string::npos) << owner;
    ExpectSound(out_ / "owner.pdf");

    // Stored security on, low-resolution printing: print allowed, full quality not.
    Store({{names::AddSecurityCheck, "true"}, {names::OpenPassword, "open me"}, {names::OwnerPassword, "owner"},
           {names::AllowPrint, "true"}, {names::Print, "Low"}, {names::AllowCopy, "true"}});
    ASSERT_EQ(Convert("--security --name on " + test::Quote(picture)).exitCode, 0);
    const fs::path on = out_ / "on.pdf";
    EXPECT_NE(test::Run("qpdf --check " + test::Quote(on)).exitCode, 0); // the open password is needed
    // The single quotes keep the blank of "open me" inside one argument for the shell.
    const auto shown = test::Run("qpdf --show-encryption '--password=open me' " + test::Quote(on)).output;
    EXPECT_NE(shown.find("print low resolution: allowed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("print high resolution: not allowed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("extract for any purpose: allowed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("modify anything: not allowed"), std::string::npos) << shown;
    // poppler and MuPDF must also open the file with the open password.
    const auto info = test::Run("pdfinfo -upw 'open me' " + test::Quote(on));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    const auto draw = test::Run("mutool draw -q -p 'open me' -o /dev/null " + test::Quote(on));
    EXPECT_EQ(draw.exitCode, 0) << draw.output;

    // Stored security on: a run without --security is protected as stored; --no-security writes it plain.
    ASSERT_EQ(Convert("--name stored " + test::Quote(picture)).exitCode, 0);
    // qpdf --check fails without a password, so the stored settings encrypted this run even
    // without --security.
    EXPECT_NE(test::Run("qpdf --check " + test::Quote(out_ / "stored.pdf")).exitCode, 0);
    const auto stored =
        test::Run("qpdf --show-encryption '--password=open me' " + test::Quote(out_ / "stored.pdf"));
    EXPECT_NE(stored.output.find("print low resolution: allowed"), std::string::npos) << stored.output;
    EXPECT_NE(stored.output.find("modify anything: not allowed"), std::string::npos) << stored.output;
    ExpectSound(out_ / "stored.pdf", "'open me'");
    ASSERT_EQ(Convert("--no-security --name plain " + test::Quote(picture)).exitCode, 0);
    // qpdf prints no "R = " line for an unencrypted file, so --no-security outweighs the stored
    // switch.
    EXPECT_EQ(test::Run("qpdf --show-encryption " + test::Quote(out_ / "plain.pdf")).output.find("R = "),
              std::string::npos);
    ExpectSound(out_ / "plain.pdf");
}

// The stored "Add Security" decides unless the command line says otherwise; what cannot work together is
// refused before any work.
TEST_F(ConvertTest, StoredSecurityAndTheOptionsThatTurnItOff) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    // The first line, without its newline, becomes the owner password "given owner", which qpdf
    // recognises below.
    test::WriteFile(dir_ / "owner.txt", "given owner\n");
    Store({{names::AddSecurityCheck, "true"}, {names::OpenPassword, "open me"}});
    // Each row holds an environment, the arguments and a message that must appear. All four are
    // usage errors while the stored switch is on.
    const struct {
        std::string environment, arguments, message;
    } refused[] = {
        {"", "--security --no-security", "--security and --no-security exclude each other"},
        {"", "--pdfa", "--pdfa: the stored output settings add security"},
        {"", "--no-security --allow print",
         "the password and permission options do not go with --no-security"},
        {"PICTAVO_OWNER_PASSWORD=o", "--no-security",
         "PICTAVO_OWNER_PASSWORD is set, but --no-security is given"},
    };
    for (const auto& c : refused) {
        const auto r = Convert(c.arguments + " " + test::Quote(picture), {}, c.environment);
        EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << "\n" << r.output;
    }
    // No refused row may have written anything.
    EXPECT_TRUE(Outputs().empty());

    // With the stored switch on, the password options stand in for the stored passwords without --security.
    ASSERT_EQ(Convert("--owner-password-file " + test::Quote(dir_ / "owner.txt") +
                      " --allow copy --name given " + test::Quote(picture))
                  .exitCode,
              0);
    const auto shown =
        test::Run("qpdf --show-encryption '--password=given owner' " + test::Quote(out_ / "given.pdf"))
            .output;
    EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;
    EXPECT_NE(shown.find("extract for any purpose: allowed"), std::string::npos) << shown;
    ExpectSound(out_ / "given.pdf", "'open me'");
    // --pdfa with --no-security is an unprotected archival file.
    ASSERT_EQ(Convert("--pdfa --no-security --name archive " + test::Quote(picture)).exitCode, 0);
    EXPECT_EQ(test::Run("qpdf --show-encryption " + test::Quote(out_ / "archive.pdf")).output.find("R = "),
              std::string::npos);
}

// A key file others can read stops a protected run with the fix in words, and is left as it was.
TEST_F(ConvertTest, KeyFileOpenToOthersStopsTheRunAndIsNamed) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    const fs::path keyFile = config_ / "Microsoft" / "velmoPictavo.key";
    Store({{names::AddSecurityCheck, "true"}, {names::OpenPassword, "open me"}});
    // 0640 lets the group read the key file. The run has no --security; the stored switch alone
    // makes it a protected run.
    ASSERT_EQ(chmod(keyFile.c_str(), 0640), 0);
    const auto r = Convert("--name refused " + test::Quote(picture));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The whole output must be this one line, naming the key file twice.
    EXPECT_EQ(r.output, "pictavo-convert: " + keyFile.string() +
                            ": the key file is readable by others; run chmod 600 " + keyFile.string() + "\n");
    struct stat st {};
    ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
    // The run must not change the mode: it stays 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(Outputs().empty());
}

// --open starts the desktop's opener, which may leave a viewer running: neither is given the passwords.
TEST_F(ConvertTest, OpenGivesNoPasswordToTheOpener) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    const fs::path bin = dir_ / "bin", dump = dir_ / "opener-environment";
    fs::create_directories(bin);
    // The script writes its whole environment and then "opened" with its first argument into dump.
    // Because bin comes first on PATH, it is the xdg-open the tool finds.
    test::WriteFile(bin / "xdg-open", "#!/bin/sh\nenv > " + test::Quote(dump) + "\necho \"opened $1\" >> " +
                                          test::Quote(dump) + "\n");
    // owner_all gives mode 0700, so the script can be executed.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Both passwords come only from the environment. Zq9user then becomes the open password that
    // ExpectSound uses.
    const auto r = Convert("--open --security --name opened " + test::Quote(picture), {},
                           "PATH=" + test::Quote(bin) +
                               ":\"$PATH\" PICTAVO_USER_PASSWORD=Zq9user "
                               "PICTAVO_OWNER_PASSWORD=Zq9owner");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectSound(out_ / "opened.pdf", "Zq9user");
    const std::string environment = test::ReadFile(dump);
    EXPECT_NE(environment.find("opened " + (out_ / "opened.pdf").string()), std::string::npos) << environment;
    // Neither the variable names nor their values may appear anywhere in what the opener was
    // given.
    for (const char* secret : {"PICTAVO_USER_PASSWORD", "PICTAVO_OWNER_PASSWORD", "Zq9user", "Zq9owner"})
        EXPECT_EQ(environment.find(secret), std::string::npos) << secret << "\n" << environment;
}

// Stored passwords that cannot be opened stop a protected run before anything is written; passwords given
// to the tool stand in for them, and a run with --no-security does not need them.
TEST_F(ConvertTest, UnreadableStoredPasswordsStopTheProtectedRun) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    test::WriteFile(dir_ / "owner.txt", "given owner\n");
    const fs::path store = config_ / "Microsoft" / "velmoPictavo.conf";
    const fs::path keyFile = config_ / "Microsoft" / "velmoPictavo.key";
    // Each damage starts from a new config folder in which sealed passwords are written and then
    // damaged in that case's own way.
    for (const test::PasswordDamage& damage : test::PasswordDamages()) {
        SCOPED_TRACE(damage.name);
        fs::remove_all(config_ / "Microsoft");
        fs::create_directories(config_ / "Microsoft");
        test::StoreSealedPasswords(store, keyFile);
        damage.apply(store, keyFile);

        const auto refused = Convert("--security --name refused " + test::Quote(picture));
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        // The whole output is one line carrying kStoredPasswordsUnreadable.
        EXPECT_EQ(refused.output, "pictavo-convert: " + std::string(kStoredPasswordsUnreadable) + "\n");
        EXPECT_TRUE(Outputs().empty());

        // Runs the tool directly with both passwords given, the user one from the environment and
        // the owner one from a file. The damaged store must not stop this run.
        const std::string environment = "PICTAVO_USER_PASSWORD='given open' XDG_CONFIG_HOME=" + test::Quote(config_);
        const auto both = test::Run(environment + " " + test::Quote(PICTAVO_CONVERT_TOOL) + " -o " + test::Quote(out_) +
                                    " --security --name both --owner-password-file " +
                                    test::Quote(dir_ / "owner.txt") + " " + test::Quote(picture));
        EXPECT_EQ(both.exitCode, 0) << both.output;
        const auto info = test::Run("pdfinfo -upw 'given open' " + test::Quote(out_ / "both.pdf"));
        EXPECT_EQ(info.exitCode, 0) << info.output;

        // The stored switch on protects a run without --security too: it stops the same way, unless turned
        // off.
        const auto stored = Convert("--name stored " + test::Quote(picture));
        EXPECT_EQ(stored.exitCode, 1) << stored.output;
        EXPECT_EQ(stored.output, refused.output);
        EXPECT_EQ(Convert("--no-security --name plain " + test::Quote(picture)).exitCode, 0);
        // Only both.pdf and plain.pdf exist, because the refused runs wrote nothing.
        EXPECT_EQ(Outputs(), (std::vector<std::string>{"both.pdf", "plain.pdf"}));
        // Empties out_ so the next damage starts with no outputs, since Outputs counts everything
        // in it.
        for (const auto& entry : fs::directory_iterator(out_)) fs::remove(entry.path());
    }
}

// Every password source that gives no password, or would be ignored, stops the run before any work.
TEST_F(ConvertTest, PasswordSourcesFailClosed) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    test::WriteFile(dir_ / "empty.txt", "");
    test::WriteFile(dir_ / "newline.txt", "\n");
    fs::create_directories(dir_ / "folder");
    const std::string user = " --security --user-password-file ", owner = " --security --owner-password-file ";
    struct Case {
        std::string environment, arguments, message;
    };
    // A password variable without --security, a variable that is set but empty, a file that is
    // empty or has an empty first line, a folder, a file that is never written (pw.txt), and
    // --security with no source at all.
    const Case cases[] = {
        {"PICTAVO_USER_PASSWORD=secret", "", "PICTAVO_USER_PASSWORD is set, but --security is not given"},
        {"PICTAVO_OWNER_PASSWORD=secret", "", "PICTAVO_OWNER_PASSWORD is set, but --security is not given"},
        {"PICTAVO_USER_PASSWORD=", "--security", "PICTAVO_USER_PASSWORD is set but empty"},
        {"PICTAVO_USER_PASSWORD=u PICTAVO_OWNER_PASSWORD=", "--security", "PICTAVO_OWNER_PASSWORD is set but empty"},
        {"", user + test::Quote(dir_ / "empty.txt"), "empty.txt: the first line is empty"},
        {"", owner + test::Quote(dir_ / "newline.txt"), "newline.txt: the first line is empty"},
        {"", user + test::Quote(dir_ / "folder"), "folder: is a folder"},
        {"", user + test::Quote(dir_ / "pw.txt"), "pw.txt: no such file"},
        {"", "--security", "--security needs a password"},
    };
    // Every case is usage: exit 2 and its own message. The final check then proves that none of
    // them wrote a file.
    for (const Case& c : cases) {
        const auto r = Convert(c.arguments + " " + test::Quote(picture), {}, c.environment);
        EXPECT_EQ(r.exitCode, 2) << c.environment << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.environment << c.arguments << "\n" << r.output;
    }
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(ConvertTest, PasswordsThatProtectLessThanTheyLookAreSaid) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    // Only a user password: it is the owner password too.
    const auto only = Convert("--security --name only " + test::Quote(picture), {}, "PICTAVO_USER_PASSWORD=u1");
    ASSERT_EQ(only.exitCode, 0) << only.output;
    EXPECT_NE(only.output.find("the user password is the owner password too"), std::string::npos) << only.output;
    const auto shown = test::Run("qpdf --show-encryption --password=u1 " + test::Quote(out_ / "only.pdf")).output;
    EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;

    // 33 bytes: the last one is cut, and said so; 32 bytes, or both passwords, say nothing.
    const std::string long33(33, 'x'), long32(32, 'x');
    const auto cut = Convert("--security --name cut " + test::Quote(picture), {},
                             "PICTAVO_USER_PASSWORD=" + long33 + " PICTAVO_OWNER_PASSWORD=o");
    ASSERT_EQ(cut.exitCode, 0) << cut.output;
    EXPECT_NE(cut.output.find("the user password is longer than 32 bytes; only its first 32 bytes protect the file"),
              std::string::npos)
        << cut.output;
    // The first 32 bytes of the 33-byte password open the file, so the cut falls where the warning
    // says.
    EXPECT_EQ(test::Run("qpdf --check --password=" + long32 + " " + test::Quote(out_ / "cut.pdf")).exitCode, 0);
    const auto fits = Convert("--security --name fits " + test::Quote(picture), {},
                              "PICTAVO_USER_PASSWORD=" + long32 + " PICTAVO_OWNER_PASSWORD=o");
    ASSERT_EQ(fits.exitCode, 0) << fits.output;
    // Exactly 32 bytes, with an owner password too, give no line containing "warning".
    EXPECT_EQ(fits.output.find("warning"), std::string::npos) << fits.output;
}

TEST_F(ConvertTest, SmallerUsageFaultsAreAcceptedOrExplained) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    // Blanks around the commas of --allow.
    const auto allow = Convert("--security --allow ' print , copy' --name allow " + test::Quote(picture), {},
                               "PICTAVO_OWNER_PASSWORD=o");
    ASSERT_EQ(allow.exitCode, 0) << allow.output;
    const auto shown = test::Run("qpdf --show-encryption " + test::Quote(out_ / "allow.pdf")).output;
    EXPECT_NE(shown.find("print low resolution: allowed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("extract for any purpose: allowed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("modify anything: not allowed"), std::string::npos) << shown;

    // A typed name: ".pdf" once; never a path.
    ASSERT_EQ(Convert("--name a.PDF " + test::Quote(picture)).exitCode, 0);
    // Each name would climb out of out_, go into a folder, or name a folder. The last is two dots
    // with blanks, quoted for the shell. Each must be refused with exit 2 and a message naming
    // --name.
    for (const char* name : {"../x", "sub/x", ".", "' .. '"}) {
        const auto r = Convert("--name " + std::string(name) + " " + test::Quote(picture));
        EXPECT_EQ(r.exitCode, 2) << name << "\n" << r.output;
        EXPECT_NE(r.output.find("--name"), std::string::npos) << r.output;
    }
    // "../x" must not have landed one folder up, in dir_.
    EXPECT_FALSE(fs::exists(dir_ / "x.pdf"));
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"a.pdf", "allow.pdf"}));
}

// Whatever can be judged before any work is wrong usage: exit 2, a message naming the problem, nothing
// written. (Languages that are not installed: tests/cli/ocr_test.cpp.)
TEST_F(ConvertTest, WhatCannotWorkIsWrongUsageBeforeAnyWork) {
    const std::string picture = test::Quote(Picture("p.png", "-size 10x10 xc:white"));
    test::WriteFile(dir_ / "afile", "x");
    struct Case {
        std::string arguments, environment, message;
        // Only the first two cases set out, one to a missing folder and one to a plain file.
        fs::path out = {};
    };
    // The upper bound is 253402300799. The cases below try a word, a number in exponent form, a
    // negative number and 253402300800, which is one above the bound.
    const std::string epoch = "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, at most "
                              "253402300799 (the end of the year 9999), not ";
    const std::string autoIgnores =
        "--auto lays each picture on a page of its own size, as it is, so ";
    const Case cases[] = {
        {picture, "", (dir_ / "nowhere").string() + ": no such folder (the output folder must exist)",
         dir_ / "nowhere"},
        {picture, "", (dir_ / "afile").string() + ": not a folder", dir_ / "afile"},
        {"--name x --mode image " + picture, "", "--name names the single PDF; with --mode image each PDF is named"},
        {"--mode page --name x " + picture, "", "--name names the single PDF; with --mode page each PDF is named"},
        {"--auto --rotate 90 " + picture, "", autoIgnores + "--rotate would be ignored"},
        {"--auto --keep-original --color bw --page-size A4 " + picture, "",
         autoIgnores + "--page-size, --color would be ignored: leave them out, or leave out --auto"},
        {picture, "SOURCE_DATE_EPOCH=yesterday", epoch + "'yesterday'"},
        {picture, "SOURCE_DATE_EPOCH=1.7e9", epoch + "'1.7e9'"},
        {picture, "SOURCE_DATE_EPOCH=-1", epoch + "'-1'"},
        {picture, "SOURCE_DATE_EPOCH=253402300800", epoch + "'253402300800'"},
    };
    // Every case must also print the help hint, and together they must leave out_ empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment + " " + c.arguments);
        const auto r = Convert(c.arguments, c.out, c.environment);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("pictavo-convert: " + c.message), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Try 'pictavo-convert --help'."), std::string::npos) << r.output;
    }
    EXPECT_TRUE(Outputs().empty());
    // The missing output folder must not have been created.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

    // What Auto Settings does use, and an empty SOURCE_DATE_EPOCH (not set), are accepted.
    const auto accepted = Convert("--auto --max-dpi 100 --name auto " + picture, {}, "SOURCE_DATE_EPOCH=");
    EXPECT_EQ(accepted.exitCode, 0) << accepted.output;
    ExpectSound(out_ / "auto.pdf");
}

// A run that succeeds under --quiet prints nothing at all: no progress, no names, and nothing of the libraries
// that read and resample the pictures (Leptonica warned of its area mapping when a JPEG turned a quarter was
// reduced only a little). Without --quiet: the names of the files written, and nothing else.
TEST_F(ConvertTest, AQuietRunThatSucceedsPrintsNothing) {
    const std::string pictures = test::Quote(Picture("photo.jpg", "-size 600x400 gradient:red-blue")) + " " +
                                 test::Quote(Picture("logo.png", "-size 40x40 xc:none -fill red -draw "
                                                                 "'circle 20,20 30,30'")) + " " +
                                 test::Quote(Picture("scan.tif", "-size 60x80 xc:white xc:gray")) + " " +
                                 test::Quote(Picture("icon.gif", "-size 30x20 xc:green"));
    // Five option sets, the last one empty. Each is run once with --quiet, where the output must
    // be empty, and once without, where it must be exactly told.pdf's path and a newline.
    const char* options[] = {"--max-dpi 100 --rotate 90 --page-size A6", "--max-dpi 50 --rotate 270 --page-size A4",
                             "--deskew --equalize --color bw --keep-original", "--auto --max-dpi 50", ""};
    for (const char* option : options) {
        SCOPED_TRACE(option);
        const auto quiet = Convert("--quiet --name q " + std::string(option) + " " + pictures);
        EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
        EXPECT_EQ(quiet.output, "");
        ExpectSound(out_ / "q.pdf");
        const auto told = Convert("--name told " + std::string(option) + " " + pictures);
        EXPECT_EQ(told.exitCode, 0) << told.output;
        EXPECT_EQ(told.output, (out_ / "told.pdf").string() + "\n");
    }
}

// Every page coded again says why in the report, whether keeping was asked for or not.
TEST_F(ConvertTest, EveryReEncodedPageSaysWhy) {
    const std::string photo = test::Quote(Picture("photo.jpg", "-size 40x30 gradient:red-blue"));
    // Each pair is the options and the report line expected for page 1 of photo.jpg. Only
    // --keep-original alone keeps it; with --keep-original, --equalize still forces a new coding.
    const std::pair<const char*, const char*> cases[] = {
        {"", "re-encoded (keeping not asked for)"},
        {"--page-size A4 --jpeg-quality 60", "re-encoded (keeping not asked for)"},
        {"--flip-vertical", "re-encoded (flip)"},
        {"--color grayscale", "re-encoded (grayscale)"},
        {"--keep-original --equalize", "re-encoded (equalize)"},
        {"--auto", "re-encoded (Auto Settings)"},
        {"--keep-original", "kept"},
    };
    for (const auto& [option, line] : cases) {
        SCOPED_TRACE(option);
        // Each run replaces r.pdf; only the report text is checked.
        const auto r = Convert("--report --name r " + std::string(option) + " " + photo);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("photo.jpg page 1: " + std::string(line) + "\n"), std::string::npos) << r.output;
    }
}

// A picture the run would replace with its PDF is refused with its name; nothing is written.
TEST_F(ConvertTest, AnOutputThatIsAPictureIsRefused) {
    // A PNG picture saved under the name photo.pdf is an input and, in image mode, would also be
    // its own output name.
    const fs::path photo = out_ / "photo.pdf";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 8x8 xc:red png:" + test::Quote(photo)).exitCode, 0);
    const std::string before = test::ReadFile(photo);
    const auto r = Convert("--mode image " + test::Quote(Picture("a.png", "-size 8x8 xc:blue")) + " " +
                           test::Quote(photo));
    // This is exit 1, not usage, and the picture's bytes must be unchanged.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(photo.string() + " would replace the picture"), std::string::npos) << r.output;
    EXPECT_EQ(test::ReadFile(photo), before);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"photo.pdf"});
}

// A file name that is not UTF-8 (Latin-1 "café") gives a title with U+FFFD where its byte was.
TEST_F(ConvertTest, BookmarkTitlesOfNamesThatAreNotUtf8) {
    const fs::path picture = Picture("caf\xE9.png", "-size 8x8 xc:red");
    const auto r = Convert("--bookmarks --bookmark-title basename --name t " + test::Quote(picture));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto outline = test::Run("qpdf --json --json-key=outlines " + test::Quote(out_ / "t.pdf")).output;
    EXPECT_NE(outline.find("\"title\": \"caf\xEF\xBF\xBD\""), std::string::npos) << outline;
    EXPECT_EQ(outline.find("\\u007f"), std::string::npos) << outline;
}

// At 96 dpi one pixel is 0.75 pt. 1024x768 becomes 768 x 576; 1001 px is 750.75 pt, expected as
// 750; 20 px becomes 15.
TEST_F(ConvertTest, AutoSettingsPagesFollowThePixelsAt96Dpi) {
    const auto r = Convert("--auto --bookmarks --name auto " +
                           test::Quote(Picture("wide.png", "-size 1024x768 xc:orange")) + " " +
                           test::Quote(Picture("odd.jpg", "-size 1001x1001 xc:navy")) + " " +
                           test::Quote(Picture("multi.tif", "-size 20x20 xc:white xc:black")));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path pdf = out_ / "auto.pdf";
    ExpectSound(pdf);
    EXPECT_EQ(Pages(pdf), 4); // every page of a multi-page file
    EXPECT_EQ(PageSize(pdf, 1), "768 x 576");
    EXPECT_EQ(PageSize(pdf, 2), "750 x 750");
    EXPECT_EQ(PageSize(pdf, 3), "15 x 15");
    EXPECT_EQ(PageSize(pdf, 4), "15 x 15");
    // Nothing stored about titles: the file name with its extension.
    EXPECT_EQ(Bookmarks(pdf), (std::vector<std::string>{"wide.png -> 1", "odd.jpg -> 2", "multi.tif -> 3"}));
    EXPECT_NE(test::Run("pdfinfo " + test::Quote(pdf)).output.find("Creator:         Pictavo"), std::string::npos);

    // In image mode, multi.tif alone gives one file of two pages with a single bookmark on page 1.
    const auto each = Convert("--auto --mode image --bookmarks " + test::Quote(in_ / "multi.tif"));
    ASSERT_EQ(each.exitCode, 0) << each.output;
    EXPECT_EQ(Pages(out_ / "multi.pdf"), 2);
    EXPECT_EQ(Bookmarks(out_ / "multi.pdf"), std::vector<std::string>{"multi.tif -> 1"});
}

// Existing PDFs are replaced, as scripts expect; --no-clobber refuses before any work, naming them.
TEST_F(ConvertTest, ExistingOutputsAreReplacedUnlessNoClobber) {
    const fs::path a = Picture("a.jpg", "-size 10x10 xc:red"), b = Picture("b.png", "-size 12x12 xc:blue");
    const std::string pictures = " " + test::Quote(a) + " " + test::Quote(b);
    // b.pdf already exists and is not a PDF, so --no-clobber must refuse before a.pdf is written
    // either.
    test::WriteFile(out_ / "b.pdf", "old contents");
    const auto refused = Convert("--no-clobber --mode image" + pictures);
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_NE(refused.output.find((out_ / "b.pdf").string()), std::string::npos) << refused.output;
    EXPECT_EQ(test::ReadFile(out_ / "b.pdf"), "old contents");
    EXPECT_EQ(Outputs(), std::vector<std::string>{"b.pdf"});

    // Without --no-clobber, b.pdf is replaced with no warning line.
    const auto replaced = Convert("--mode image" + pictures);
    ASSERT_EQ(replaced.exitCode, 0) << replaced.output;
    EXPECT_EQ(replaced.output.find("warning"), std::string::npos) << replaced.output;
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    ExpectSound(out_ / "b.pdf");

    // Nothing in the way: --no-clobber writes as usual, also the single PDF.
    const auto fresh = Convert("--no-clobber --name both" + pictures);
    ASSERT_EQ(fresh.exitCode, 0) << fresh.output;
    EXPECT_EQ(Convert("--no-clobber --auto --name both" + pictures).exitCode, 2);
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"a.pdf", "b.pdf", "both.pdf"}));
}

// Inputs that would give one output name stop the run before any work (exit 2), naming it and the inputs.
TEST_F(ConvertTest, InputsGivingOneOutputNameAreRefused) {
    const fs::path jpg = Picture("pic.jpg", "-size 10x10 xc:red");
    fs::create_directories(in_ / "a");
    // The subfolder gives pic.png a path of its own, yet it still leads to the same pic.pdf as
    // pic.jpg.
    const fs::path png = in_ / "a" / "pic.png";
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 8x8 xc:blue " + test::Quote(png)).exitCode, 0);
    const fs::path multi = Picture("multi.tif", "-size 8x8 xc:white xc:black");
    // In page mode, multi_2.png and page 2 of multi.tif both lead to multi_2.pdf.
    const fs::path page2 = Picture("multi_2.png", "-size 8x8 xc:gray");
    struct Case {
        std::string options;
        std::vector<fs::path> pictures;
        std::vector<std::string> said;
    };
    // Each case lists the shared output name and the two inputs in the order given; the --auto and
    // --no-clobber cases must find the same collision.
    const Case cases[] = {
        {"--mode image", {jpg, png}, {"pic.pdf", jpg.string(), png.string()}},
        {"--auto --mode image", {png, jpg}, {"pic.pdf", png.string(), jpg.string()}},
        {"--mode page", {multi, page2}, {"multi_2.pdf", multi.string() + " page 2", page2.string()}},
        {"--auto --mode page --no-clobber", {page2, multi},
         {"multi_2.pdf", page2.string(), multi.string() + " page 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string list;
        for (const fs::path& p : c.pictures) list += " " + test::Quote(p);
        const auto r = Convert(c.options + list);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        for (const std::string& text : c.said)
            EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
        // Each refusal must leave out_ empty, so the next case also starts clean.
        EXPECT_TRUE(Outputs().empty());
    }
    // The same pictures in one PDF collide in nothing.
    const auto single = Convert("--name all " + test::Quote(jpg) + " " + test::Quote(png));
    EXPECT_EQ(single.exitCode, 0) << single.output;
}

// Every file of the Auto Settings path has a file identifier, archival or not, with no SOURCE_DATE_EPOCH to
// give it one on save.
TEST_F(ConvertTest, AutoSettingsFilesHaveAnIdentifier) {
    const std::string pictures = " " + test::Quote(Picture("one.png", "-size 12x8 xc:red")) + " " +
                                 test::Quote(Picture("two.tif", "-size 10x10 xc:white xc:black"));
    for (const std::string mode : {"single", "image", "page"}) {
        for (const std::string archival : {"", " --pdfa"}) {
            SCOPED_TRACE(mode + archival);
            // Each combination gets its own folder, so each count sees only the files of that run.
            const fs::path out = dir_ / ("out-" + mode + (archival.empty() ? "" : "-pdfa"));
            fs::create_directories(out);
            const auto r =
                Convert("--auto --mode " + mode + archival + pictures, out, "env -u SOURCE_DATE_EPOCH");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(out)) {
                ++files;
                const auto trailer = test::Run("qpdf --show-object=trailer " + test::Quote(entry.path()));
                // The trailer's /ID must be two strings of 32 lowercase hex digits, each a 16-byte
                // value.
                EXPECT_TRUE(std::regex_search(trailer.output,
                                              std::regex(R"(/ID \[ ?<[0-9a-f]{32}> ?<[0-9a-f]{32}> ?\])")))
                    << entry.path() << "\n" << trailer.output;
            }
            // Single mode gives one PDF, image mode one per picture (2), and page mode one per
            // page: one.png's one plus two.tif's two, 3.
            EXPECT_EQ(files, mode == "single" ? 1u : mode == "image" ? 2u : 3u);
        }
    }
}

TEST_F(ConvertTest, KeepOriginalReportsEveryPage) {
    const fs::path photo = Picture("photo.jpg", "-size 40x30 gradient:red-blue");
    const fs::path logo = Picture("logo.png", "-size 20x20 xc:none -fill red -draw 'circle 10,10 15,15'");
    // Two images, stored bilevel and coded Group 4.
    const fs::path scan = Picture("scan.tif", "-size 30x30 xc:white xc:black -alpha off -type Bilevel "
                                              "-compress Group4");
    const auto r = Convert("--keep-original --report --name kept " + test::Quote(photo) + " " + test::Quote(logo) +
                           " " + test::Quote(scan));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Only the PNG is coded again, for its transparency. The JPEG page and both Group 4 pages are
    // kept.
    for (const char* line : {"photo.jpg page 1: kept", "logo.png page 1: re-encoded (transparency)",
                             "scan.tif page 1: kept", "scan.tif page 2: kept"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    ExpectSound(out_ / "kept.pdf");
    // A kept page means the JPEG file's bytes appear unchanged inside the PDF.
    EXPECT_NE(test::ReadFile(out_ / "kept.pdf").find(test::ReadFile(photo)), std::string::npos);

    // A flip forces a new coding even with --keep-original.
    const auto flipped = Convert("--keep-original --report --flip-horizontal --name flipped " + test::Quote(photo));
    EXPECT_NE(flipped.output.find("photo.jpg page 1: re-encoded (flip)"), std::string::npos) << flipped.output;
}

// A damaged picture stops the conversion with the file and the reason; nothing is written in its place.
TEST_F(ConvertTest, DamagedJpegsStopTheConversion) {
    for (const test::JpegFault& fault : test::DamagedJpegs()) {
        SCOPED_TRACE(fault.name);
        const fs::path file = in_ / fault.name;
        test::WriteFile(file, fault.bytes);
        // Every damaged file is tried in single mode and in image mode.
        std::vector<std::string> options = {"", "--mode image"};
        // Keeping decodes nothing: corrupt codes inside a scan are found only where the pixels are needed.
        if (!fault.keepRefusal.empty()) options.push_back("--keep-original --report");
        for (const std::string& option : options) {
            const auto r = Convert(option + " " + test::Quote(file));
            // Each run must exit 1 with the file name, page 1 and the reason, and leave out_
            // empty. Nothing is removed between rounds, so a leftover file would fail every later
            // round too.
            EXPECT_EQ(r.exitCode, 1) << option << "\n" << r.output;
            EXPECT_NE(
                r.output.find("pictavo-convert: " + fault.name + ": page 1 cannot be read: " + fault.reason),
                std::string::npos)
                << option << "\n"
                << r.output;
            EXPECT_TRUE(Outputs().empty()) << option;
        }
    }
}

// Sound JPEG data of every kind PDF readers draw is kept; harmless oddities convert; readers judge the files.
TEST_F(ConvertTest, KeptJpegsAndHarmlessOdditiesConvert) {
    struct Case {
        std::string name, bytes, report;
    };
    // report is the text expected after "page 1: ". Arithmetic coding is not kept; it is coded
    // again with the reason "format".
    std::vector<Case> cases = {
        {"baseline.jpg", test::Cjpeg(), "kept"},
        {"progressive.jpg", test::Cjpeg("-progressive"), "kept"},
        {"restarts.jpg", test::Cjpeg("-restart 1"), "kept"},
        {"extended.jpg", test::HandMadeJpeg(0xC1, 8), "kept"},
        {"arithmetic.jpg", test::Cjpeg("-arithmetic"), "re-encoded (format)"},
    };
    // An oddity is kept unless it carries a keepRefusal, which then shows as the reason for coding
    // it again.
    for (const test::JpegOddity& odd : test::HarmlessJpegOddities())
        cases.push_back(
            {odd.name, odd.bytes, odd.keepRefusal.empty() ? "kept" : "re-encoded (" + odd.keepRefusal + ")"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = in_ / c.name;
        test::WriteFile(file, c.bytes);
        const auto r = Convert("--keep-original --report --mode image " + test::Quote(file));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find(c.name + " page 1: " + c.report), std::string::npos) << r.output;
        const fs::path pdf = out_ / (file.stem().string() + ".pdf");
        ExpectSound(pdf);
        // poppler must also render the file, at 20 dpi, with exit 0 and no text at all.
        const auto poppler =
            test::Run("pdftoppm -r 20 " + test::Quote(pdf) + " " + test::Quote(dir_ / "page"));
        EXPECT_EQ(poppler.exitCode, 0) << poppler.output;
        EXPECT_EQ(poppler.output, "");
        // For kept pages the PDF must hold the input file's bytes unchanged.
        if (c.report == "kept") {
            EXPECT_NE(test::ReadFile(pdf).find(c.bytes), std::string::npos);
        }
    }
}

TEST_F(ConvertTest, FailuresNameTheFileAndLeaveEarlierFiles) {
    const fs::path good = Picture("good.png", "-size 10x10 xc:red");
    test::WriteFile(in_ / "broken.jpg", std::string("\xFF\xD8\xFF\xE0 this is not a picture", 26));

    // An unreadable picture: nothing written for it, the earlier file stays, no half file.
    const auto r = Convert("--mode image " + test::Quote(good) + " " + test::Quote(in_ / "broken.jpg"));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("broken.jpg"), std::string::npos) << r.output;
    EXPECT_EQ(Outputs(), std::vector<std::string>{"good.pdf"});

    // An output that cannot be written.
    fs::create_directories(out_ / "busy.pdf");
    const auto busy = Convert("--name busy " + test::Quote(good));
    EXPECT_EQ(busy.exitCode, 1) << busy.output;
    EXPECT_NE(busy.output.find("busy.pdf"), std::string::npos) << busy.output;

    struct Usage {
        std::string arguments, mentions;
    };
    // Each case is usage and must exit 2 and mention its text; the last case gives no pictures at
    // all.
    const Usage usage[] = {
        {"--page-size 2x5000 " + test::Quote(good), "3 to 14400"},
        {"--page-size A11 " + test::Quote(good), "A11"},
        {"--image-size 0x10 " + test::Quote(good), "at least 1 point"},
        {"--threshold 300 " + test::Quote(good), "--threshold"},
        {"--allow print " + test::Quote(good), "--security"},
        {"", "no pictures"},
    };
    for (const Usage& u : usage) {
        const auto result = Convert(u.arguments);
        EXPECT_EQ(result.exitCode, 2) << u.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(u.mentions), std::string::npos) << u.arguments << "\n" << result.output;
    }
    // An input that is missing or is a folder exits 1, not 2.
    const auto missing = Convert(test::Quote(in_ / "missing.png"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("missing.png: no such file"), std::string::npos) << missing.output;
    const auto folder = Convert(test::Quote(in_));
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.output.find(": a folder, not a file"), std::string::npos) << folder.output;
    // Only the busy.pdf folder and the earlier good.pdf are left.
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"busy.pdf", "good.pdf"}));
}

// Walks folder and every subfolder and returns true at the first path that wanted accepts. An
// error, such as a folder that does not exist yet or an entry removed during the walk, ends the
// walk and gives false, so a caller that polls just tries again.
bool AnyEntry(const fs::path& folder, const std::function<bool(const fs::path&)>& wanted) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (wanted(it->path())) return true;
    return false;
}

// Stopped while it prepares pages (its temporary folder holds page pictures) or while it writes an output
// (a temporary beside the target): SIGINT and SIGTERM stop the run at its next page and the program exits
// with 128 + the signal and says so; SIGHUP ends it by the signal at once. Nothing of the run is left.
TEST_F(ConvertTest, AStoppedRunLeavesNothingBehind) {
    // Photos: their pages are coded as JPEG, which passes through the temporary folder (other pictures are
    // handed over in memory).
    const fs::path photo = Picture("page0.jpg", "-size 1200x1200 plasma:red-blue -quality 90");
    // Forty copies of one photo make the run long enough to be caught in either phase.
    std::vector<std::string> photos = {photo.string()};
    for (int i = 1; i < 40; ++i) {
        const fs::path copy = in_ / ("page" + std::to_string(i) + ".jpg");
        fs::copy_file(photo, copy);
        photos.push_back(copy.string());
    }
    const fs::path tmp = dir_ / "tmp";
    struct Case {
        int signal;
        bool whileSaving;
    };
    // Each of the three signals is tried while the pages are prepared and, with --auto, while the
    // output is saved.
    const Case cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
                          {SIGINT, true},  {SIGTERM, true},  {SIGHUP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.whileSaving ? " while saving" : " while preparing"));
        fs::create_directories(tmp);
        // An older pages.pdf that must come through every stop unchanged.
        test::WriteFile(out_ / "pages.pdf", "older output");
        std::vector<std::string> arguments = {"-o", out_.string(), "--name", "pages"};
        arguments.insert(arguments.end(), photos.begin(), photos.end());
        if (c.whileSaving) arguments.insert(arguments.begin(), "--auto");
        const fs::path log = dir_ / "log.txt";
        // tmp is the folder searched for page pictures and emptied afterwards; log is the file
        // read for the tool's messages.
        Child child(arguments, tmp, config_, log);
        // The moment to stop it: a page picture in its temporary folder, or a temporary output.
        const auto due = [&] {
            // While saving, any entry in out_ other than pages.pdf is the temporary output. While
            // preparing, any .dat file under tmp is a page picture.
            return c.whileSaving ? AnyEntry(out_, [](const fs::path& p) { return p.filename() != "pages.pdf"; })
                                 : AnyEntry(tmp, [](const fs::path& p) { return p.extension() == ".dat"; });
        };
        bool seen = false;
        while (child.Running() && !(seen = due())) usleep(500);
        ASSERT_TRUE(seen) << "the run ended before it could be stopped";
        child.Signal(c.signal);
        const int status = child.Wait();
        // SIGHUP must end the process by the signal itself. SIGINT and SIGTERM must end in a
        // normal exit of 128 plus the signal number, 130 and 143 on Linux, and a line in the log.
        if (c.signal == SIGHUP) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
            const std::string said = test::ReadFile(log);
            const std::string expected = std::string("pictavo-convert: stopped by ") +
                                         (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + "; no PDF was finished\n";
            EXPECT_NE(said.find(expected), std::string::npos) << said;
        }
        EXPECT_EQ(Outputs(), std::vector<std::string>{"pages.pdf"});
        EXPECT_EQ(test::ReadFile(out_ / "pages.pdf"), "older output");
        // Nothing of the run may remain in tmp. The folder is then removed, and the next case
        // creates it again.
        EXPECT_TRUE(fs::is_empty(tmp));
        fs::remove_all(tmp);
    }
}

// One PDF per picture, stopped by SIGINT once the first is written: that one stays and is named, no later one
// is made. A second signal while it stops ends it at once, still leaving nothing half made.
TEST_F(ConvertTest, AStoppedRunKeepsAndNamesTheFilesFinishedBefore) {
    // --jobs 1 is given so that the files are made one after another; the checks below require
    // that the finished ones are exactly the first in order.
    std::vector<std::string> arguments = {"-o", out_.string(), "--mode", "image", "--jobs", "1"};
    for (int i = 0; i < 12; ++i)
        arguments.push_back(Picture("p" + std::to_string(i) + ".png", "-size 900x900 plasma:").string());
    const fs::path tmp = dir_ / "tmp", log = dir_ / "log.txt";
    // One round sends a single SIGINT, the other sends two in a row.
    for (int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        fs::remove_all(out_);
        fs::create_directories(out_);
        fs::create_directories(tmp);
        Child child(arguments, tmp, config_, log);
        bool seen = false;
        while (child.Running() && !(seen = fs::exists(out_ / "p0.pdf"))) usleep(500);
        ASSERT_TRUE(seen) << "the run ended before it could be stopped";
        for (int i = 0; i < signals; ++i) child.Signal(SIGINT);
        const int status = child.Wait();
        const std::vector<std::string> outputs = Outputs();
        ASSERT_FALSE(outputs.empty());
        // Fewer than twelve files are left, so the stop kept the later ones from being made.
        EXPECT_LT(outputs.size(), 12u);
        // The first ones, in order.
        std::vector<std::string> first;
        // The expected names are sorted the way Outputs sorts them: with 11 files, p10.pdf comes
        // after p1.pdf and before p2.pdf.
        for (std::size_t i = 0; i < outputs.size(); ++i) first.push_back("p" + std::to_string(i) + ".pdf");
        std::sort(first.begin(), first.end());
        EXPECT_EQ(outputs, first);
        for (const std::string& name : outputs) ExpectSound(out_ / name);
        EXPECT_TRUE(fs::is_empty(tmp));
        // With two signals the tool may either be ended by the second one or still exit 130; both
        // are accepted.
        if (signals == 2 && WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), SIGINT);
            continue; // ended by the second signal: nothing more to say
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 130);
        const std::string said = test::ReadFile(log);
        EXPECT_NE(said.find("pictavo-convert: stopped by SIGINT; finished before the stop:\n"), std::string::npos)
            << said;
        // Each finished file must be listed on a line of its own, indented by two blanks.
        for (const std::string& name : outputs)
            EXPECT_NE(said.find("  " + (out_ / name).string() + "\n"), std::string::npos) << said;
        fs::remove_all(tmp);
    }
}

// The tool's wait status with its standard output a pipe that nobody reads (as with "| head -0", once head
// has gone) and SIGPIPE at its default action; what it says on standard error goes to `log`.
int RunWithClosedOutput(const std::vector<std::string>& arguments, const fs::path& config, const fs::path& log) {
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of the child; dup2 onto descriptor 1 makes a copy there
    // without that flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    close(pipeEnds[0]); // no reader: the first write fails
    const std::string configVariable = "XDG_CONFIG_HOME=" + config.string();
    // XDG_CONFIG_HOME comes first, pointing at config. Every other variable of this process
    // follows, and any XDG_CONFIG_HOME it already has is left out, so the child sees only one.
    std::vector<char*> argv{const_cast<char*>(PICTAVO_CONVERT_TOOL)}, envp{const_cast<char*>(configVariable.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // SIGPIPE is reset to its default action in the child even if this process ignores it. A write
    // to the pipe then ends the tool by the signal, unless the tool handles SIGPIPE itself.
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, pipeEnds[1], 1);
    // Standard error goes to log, emptied on each run, so the caller can require it to stay empty.
    posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, PICTAVO_CONVERT_TOOL, &files, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    // The parent closes its write end; the child's descriptor 1 stays the only writer.
    close(pipeEnds[1]);
    int status = -1;
    // status stays -1 when the pipe or the spawn fails.
    if (spawned == 0) waitpid(pid, &status, 0);
    return status;
}

// The PDFs are written before the names are printed: a reader that has gone away does not make a finished run
// fail (nor end it by SIGPIPE, 141 in a shell).
TEST_F(ConvertTest, AClosedStandardOutputDoesNotFailAFinishedRun) {
    const fs::path picture = Picture("p.png", "-size 10x10 xc:white");
    const fs::path log = dir_ / "log.txt";
    // Both runs have something to print on standard output: the names of the files written, and
    // also the report in the second run.
    for (const char* report : {"", "--report"}) {
        SCOPED_TRACE(report);
        // Removes the previous round's p.pdf so ExpectSound sees the file of this round.
        fs::remove(out_ / "p.pdf");
        std::vector<std::string> arguments = {"-o", out_.string(), "--name", "p", picture.string()};
        // The report option is added only when it is not empty.
        if (*report) arguments.push_back(report);
        const int status = RunWithClosedOutput(arguments, config_, log);
        ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "not run");
        EXPECT_EQ(WEXITSTATUS(status), 0) << test::ReadFile(log);
        // Nothing may appear on standard error, not even a remark about the failed write.
        EXPECT_EQ(test::ReadFile(log), "");
        ExpectSound(out_ / "p.pdf");
    }
}

// A file-size limit: the write fails with the system's reason, the older output stays, nothing else is left.
TEST_F(ConvertTest, AFileSizeLimitFailsTheWriteWithTheSystemsReason) {
    // Pages each well under the limit, together well over it; each different, or they would be stored once.
    const fs::path picture = Picture("big.tif", "-size 120x120 plasma: -duplicate 29 +noise Gaussian -compress lzw");
    for (const char* mode : {"", "--auto "}) {
        SCOPED_TRACE(mode);
        test::WriteFile(out_ / "big.pdf", "older output");
        // bash sets the file-size limit (64 blocks of 1024 bytes in bash), then exec replaces the
        // shell with the tool, so the exit code is the tool's own.
        const auto r = test::Run("XDG_CONFIG_HOME=" + test::Quote(config_) + " bash -c " +
                                 test::Quote("ulimit -f 64; exec " + test::Quote(PICTAVO_CONVERT_TOOL) + " " + mode +
                                             "-o " + test::Quote(out_) + " --name big " + test::Quote(picture)));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("big.pdf cannot be written: File too large"), std::string::npos) << r.output;
        // Only the older big.pdf remains, unchanged, so no temporary file is left beside it.
        EXPECT_EQ(Outputs(), std::vector<std::string>{"big.pdf"});
        EXPECT_EQ(test::ReadFile(out_ / "big.pdf"), "older output");
    }
}

// The longest name the system allows, and a replaced output's mode, in both ways of writing.
TEST_F(ConvertTest, LongNamesConvertAndReplacedOutputsKeepTheirMode) {
    const fs::path picture = Picture("p.png", "-size 30x20 xc:green");
    const std::string name(251, 'n'); // 255 bytes with ".pdf"
    for (const char* mode : {"", "--auto "}) {
        SCOPED_TRACE(mode);
        // The 255-byte file name must work in both ways of writing.
        const auto r = Convert(std::string(mode) + "--name " + name + " " + test::Quote(picture));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ExpectSound(out_ / (name + ".pdf"));

        // An older private.pdf with mode 0600; replacing it must keep that mode.
        test::WriteFile(out_ / "private.pdf", "older output");
        ASSERT_EQ(chmod((out_ / "private.pdf").c_str(), 0600), 0);
        const auto secured = Convert(std::string(mode) + "--security --name private " + test::Quote(picture), {},
                                     "PICTAVO_OWNER_PASSWORD=owner");
        ASSERT_EQ(secured.exitCode, 0) << secured.output;
        struct stat st {};
        ASSERT_EQ(stat((out_ / "private.pdf").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Each round writes the same two names, so the listing is the same in both rounds.
        EXPECT_EQ(Outputs(), (std::vector<std::string>{name + ".pdf", "private.pdf"}));
    }
}

} // namespace
} // namespace pictavo

namespace pictavo {
namespace {

// Hostile files end the run with exit 1 and a line of ours that names the file: no crash, nothing printed by
// a library. The read deadline is shortened for the slow one.
TEST_F(ConvertTest, HostileFilesAreRefusedWithOurOwnMessage) {
    // Ten thousand levels of nested sequences, far over the 64 levels named in the expected
    // message.
    test::WriteFile(in_ / "deep.dcm", test::NestedDicom(10000, test::DicomEncoding::ExplicitUndefined));
    // 1500 scans, over the limit of 1000 named in the message.
    test::WriteFile(in_ / "scans.jpg", test::ManyScanJpeg(1500));
    // A 2000x2000 TGA that takes longer to read than the 1 ms deadline, which is set for its case
    // only.
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 2000x2000 gradient:red-blue " +
                        test::Quote(in_ / "slow.tga")).exitCode, 0);
    struct Case {
        const char* name;
        const char* environment;
        const char* message;
    };
    const Case cases[] = {
        {"deep.dcm", "", "deep.dcm: page 1 cannot be read: the file's sequences are nested too deeply (more than 64 levels)"},
        {"scans.jpg", "", "scans.jpg: page 1 cannot be read: the JPEG data has more than 1000 scans; the file may be hostile or damaged"},
        {"slow.tga", "PICTAVO_READ_DEADLINE_MS=1",
         "slow.tga: page 1 cannot be read: reading took longer than 1 ms; the file may be hostile or damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Convert("--quiet " + test::Quote(in_ / c.name), {}, c.environment);
        EXPECT_EQ(1, r.exitCode) << r.output;
        // The whole output must be exactly our one line, with --quiet removing everything else.
        EXPECT_EQ("pictavo-convert: " + std::string(c.message) + "\n", r.output);
    }
}

// Libraries that print their own lines on standard error (libjxl's failures, libwmf's complaints, dav1d's
// about damaged AV1 data) are kept off the terminal: a damaged file of each gives our one line and nothing
// else.
TEST_F(ConvertTest, LibraryChatterStaysOffTheTerminal) {
    // A JPEG XL file cut inside its data.
    const fs::path red = Picture("red.png", "-size 64x64 plasma:red-blue");
    // cjxl codes the picture; the cut file keeps only the first half of its bytes.
    ASSERT_EQ(test::Run("cjxl " + test::Quote(red) + " " + test::Quote(in_ / "whole.jxl") + " -q 90").exitCode, 0);
    const std::string jxl = test::ReadFile(in_ / "whole.jxl");
    test::WriteFile(in_ / "cut.jxl", jxl.substr(0, jxl.size() / 2));
    // A metafile that selects an object it never made.
    test::WriteFile(in_ / "object.wmf", test::WmfSelectingMissingObject());
    // An AV1 picture whose coded data is overwritten with noise, its container sound.
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " " + test::Quote(red) + " -quality 50 " +
                        test::Quote(in_ / "whole.avif")).exitCode, 0);
    std::string avif = test::ReadFile(in_ / "whole.avif");
    // Finds the mdat box type. Every byte from just after it to the end is coded data, so the
    // boxes before it stay sound.
    const std::size_t mdat = avif.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    // The fixed seed gives the same noise on every run. At each step of this linear congruential
    // generator, bit 16 decides whether a byte is overwritten and bits 8 to 15 give its new value,
    // so about half the bytes change.
    unsigned seed = 3;
    for (std::size_t i = mdat + 4; i < avif.size(); ++i)
        if ((seed = seed * 1103515245u + 12345u) >> 16 & 1) avif[i] = static_cast<char>(seed >> 8);
    test::WriteFile(in_ / "noise.avif", avif);
    for (const char* name : {"cut.jxl", "object.wmf", "noise.avif"}) {
        SCOPED_TRACE(name);
        const auto r = Convert("--quiet " + test::Quote(in_ / name));
        EXPECT_EQ(1, r.exitCode) << r.output;
        // rfind at position 0 returning 0 means the output starts with this text; the count of
        // newlines then requires exactly one line.
        EXPECT_EQ(0u, r.output.rfind("pictavo-convert: " + std::string(name) + ": page 1 cannot be read: ", 0))
            << r.output;
        EXPECT_EQ(1, std::count(r.output.begin(), r.output.end(), '\n')) << r.output;
    }
}

// A file name holding a newline or another control character is printed escaped, so that each message stays
// one line of its own, by both programs.
TEST_F(ConvertTest, ControlCharactersInFileNamesAreEscapedInMessages) {
    // One name holds a newline, the other a tab and an escape byte.
    const fs::path damaged = in_ / "a\nb.png", tabbed = in_ / "c\td\x1b.png";
    // Both files hold the same bytes, which cannot be read as a picture, so reading page 1 fails.
    test::WriteFile(damaged, "\x89PNG\r\n\x1a\n not a picture");
    test::WriteFile(tabbed, "\x89PNG\r\n\x1a\n not a picture");
    const struct {
        fs::path file;
        const char* shown;
    } cases[] = {{damaged, "a\\nb.png"}, {tabbed, "c\\td\\x1b.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const auto r = Convert("--quiet " + test::Quote(c.file));
        EXPECT_EQ(1, r.exitCode) << r.output;
        EXPECT_EQ(0u, r.output.rfind(std::string("pictavo-convert: ") + c.shown + ": page 1 cannot be read: ", 0))
            << r.output;
        EXPECT_EQ(1, std::count(r.output.begin(), r.output.end(), '\n')) << r.output;
        // pictavo-pdf from-images must fail on the same file with exit 1 and one line, naming it
        // by its whole path with the same escapes.
        const auto pdf = test::Run(test::Quote(PICTAVO_PDF_TOOL) + " from-images " + test::Quote(out_ / "x.pdf") + " " +
                                   test::Quote(c.file));
        EXPECT_EQ(1, pdf.exitCode) << pdf.output;
        EXPECT_EQ(0u, pdf.output.rfind("pictavo-pdf: " + in_.string() + "/" + c.shown + ": ", 0)) << pdf.output;
        EXPECT_EQ(1, std::count(pdf.output.begin(), pdf.output.end(), '\n')) << pdf.output;
    }
    // Missing, it is named the same way before any conversion starts.
    const auto missing = Convert("--quiet " + test::Quote(in_ / "gone\n.png"));
    EXPECT_EQ(1, missing.exitCode) << missing.output;
    EXPECT_NE(missing.output.find("gone\\n.png: no such file"), std::string::npos) << missing.output;
}

} // namespace
} // namespace pictavo
