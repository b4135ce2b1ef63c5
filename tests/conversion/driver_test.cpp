// The driver's conversation with its caller: folder, progress, prompts, errors.
#include "conversion/driver.h"
#include "conversion/ordered_work.h"
#include "settings/output_settings_key.h"

#include "pdf/environment.h"
#include "platform/temp/temp_folder.h"
#include "support/stored_password_damage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <array>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

// Fake host that records each callback in the order it comes and answers prompts from its public
// fields, so a test can set the answers first and read back afterwards what the driver asked,
// showed and reported.
class RecordingHost : public ConversionHost {
public:
    // Returned by ChooseFolder; left empty it acts as a cancelled folder choice, which the driver
    // reports as Cancelled.
    std::optional<fs::path> folder;
    // The reply to every completion question; false means OpenPath is never reached, so opened
    // stays empty.
    bool answer = true;
    std::vector<std::string> questions, errors, warnings;
    std::vector<fs::path> opened;
    struct Step {
        int position, maximum;
        bool visible;
    };
    // Every Progress call in order: tests read the total from front().maximum and expect the last
    // entry to hide the bar.
    std::vector<Step> progress;
    // Counts ChooseFolder calls, so a test can prove that a refusal or an error came before the
    // folder was asked for.
    int folderRequests = 0;

    std::optional<fs::path> ChooseFolder() override {
        ++folderRequests;
        return folder;
    }
    bool AskYesNo(const std::string& question) override {
        questions.push_back(question);
        return answer;
    }
    void OpenPath(const fs::path& path) override { opened.push_back(path); }
    void Progress(int position, int maximum, bool visible) override { progress.push_back({position, maximum, visible}); }
    void ReportError(const std::string& message) override { errors.push_back(message); }
    void Warn(const std::string& message) override { warnings.push_back(message); }
    // One entry per RefuseCollisions call, each holding the colliding output names with the inputs
    // behind them.
    std::vector<std::vector<OutputCollision>> refusals;
    std::vector<std::vector<fs::path>> replaceQuestions;
    // The reply to ConfirmReplace; false makes the driver end the run as Cancelled without
    // touching the existing files.
    bool replace = true;
    void RefuseCollisions(const std::vector<OutputCollision>& collisions) override {
        refusals.push_back(collisions);
    }
    bool ConfirmReplace(const std::vector<fs::path>& existing) override {
        replaceQuestions.push_back(existing);
        return replace;
    }
};

// Fixture with three pictures, five pages in all, in a temporary folder, plus an empty output
// folder that the host hands back as the chosen folder.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each picture is made by ImageMagick's convert: a 20x10 red JPEG, a TIFF of three 10x10
        // pages (white, grey, black) and an 8x8 blue PNG; a failing command stops SetUp through
        // the ASSERT.
        for (auto [name, args] : {std::pair{"a.jpg", "-size 20x10 xc:red"},
                                  std::pair{"scan.tif", "-size 10x10 xc:white xc:gray xc:black"},
                                  std::pair{"b.png", "-size 8x8 xc:blue"}}) {
            const auto r = test::Run(std::string(test::kConvert) + " " + args + " " + test::Quote(dir_ / name));
            ASSERT_EQ(r.exitCode, 0) << r.output;
        }
        // The folder must exist before the run, since the host only names it and the driver checks
        // that it takes files.
        fs::create_directories(out_);
        host_.folder = out_;
        // "Pages" as the list shows them.
        request_.rows = {{dir_ / "a.jpg", 1}, {dir_ / "scan.tif", 3}, {dir_ / "b.png", 1}};
    }
    // Declared before out_ because out_'s initializer reads it, and members are built in
    // declaration order.
    test::TempDir dir_;
    fs::path out_ = dir_ / "out";
    RecordingHost host_;
    // Each test changes this copy, or a copy of it, before calling RunConversion.
    ConversionRequest request_;
};

// With the request's default mode all five pages go into one PDF, whose name a_b joins the base
// names of the first and last rows.
TEST_F(DriverTest, SingleModeCountsEveryPageAndOffersTheFile) {
    const ConversionOutcome outcome = RunConversion(request_, host_);
    ASSERT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
    EXPECT_EQ(outcome.written, std::vector<fs::path>{out_ / "a_b.pdf"});
    ASSERT_GE(host_.progress.size(), 2u);
    // The total is 1 + 3 + 1 = 5 pages plus one step for saving the document.
    EXPECT_EQ(host_.progress.front().maximum, 6); // five pages, and one for the save
    // The step before last reaches the total; the very last call only hides the bar.
    EXPECT_EQ(host_.progress[host_.progress.size() - 2].position, 6);
    EXPECT_FALSE(host_.progress.back().visible);
    // Every picture's file read, the one PDF written, and the two in the message.
    EXPECT_EQ(outcome.bytesRead, fs::file_size(dir_ / "a.jpg") + fs::file_size(dir_ / "scan.tif") +
                                     fs::file_size(dir_ / "b.png"));
    EXPECT_EQ(outcome.bytesWritten, fs::file_size(out_ / "a_b.pdf"));
    // The prompt carries both byte totals through TotalsText, and answer is true, so the file is
    // then opened.
    EXPECT_EQ(host_.questions, std::vector<std::string>{"Conversion completed! " +
                                                        TotalsText(outcome.bytesRead, outcome.bytesWritten) +
                                                        ". Do you want to open output file?"});
    EXPECT_EQ(host_.opened, std::vector<fs::path>{out_ / "a_b.pdf"});
    EXPECT_TRUE(host_.errors.empty());
}

// Turning on CheckBoxKeepOriginal makes the prompt state how many of the pages kept their source
// image data.
TEST_F(DriverTest, KeepingOriginalDataSaysHowManyPagesKeptIt) {
    request_.settings.CheckBoxKeepOriginal = true;
    const ConversionOutcome outcome = RunConversion(request_, host_);
    ASSERT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
    // The JPEG and the three TIFF pages keep their data; the PNG here is kept too.
    EXPECT_EQ(outcome.KeptPages(), 5);
    EXPECT_EQ(host_.questions, std::vector<std::string>{"Conversion completed! 5 of 5 pages kept their original "
                                                        "image data. " +
                                                        TotalsText(outcome.bytesRead, outcome.bytesWritten) +
                                                        ". Do you want to open output file?"});
    // outcome.pages lists pages in list order: index 0 is a.jpg and index 2 is the TIFF's second
    // page, which shows that page numbers here count from zero.
    ASSERT_EQ(outcome.pages.size(), 5u);
    EXPECT_EQ(outcome.pages[2].file, dir_ / "scan.tif");
    EXPECT_EQ(outcome.pages[2].page, 1);
}

// Both per-file modes write into the same folder; the second mode shares names such as a.pdf and
// b.pdf with the first, and these get past ConfirmReplace because replace defaults to true.
TEST_F(DriverTest, PerFileModesOfferTheFolder) {
    for (OutputMode mode : {OutputMode::ImageToNewPdf, OutputMode::PageToNewPdf}) {
        // A fresh host for each mode, so the prompts and progress steps of the two runs stay
        // apart.
        RecordingHost host;
        host.folder = out_;
        host.answer = false;
        request_.mode = mode;
        const ConversionOutcome outcome = RunConversion(request_, host);
        ASSERT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
        std::uint64_t written = 0;
        for (const fs::path& path : outcome.written) written += fs::file_size(path);
        // The written total must equal the sum of the sizes of every file the run reports.
        EXPECT_EQ(outcome.bytesWritten, written);
        EXPECT_EQ(host.questions, std::vector<std::string>{"Conversion completed! " +
                                                           TotalsText(outcome.bytesRead, outcome.bytesWritten) +
                                                           ". Do you want to open output location?"});
        EXPECT_TRUE(host.opened.empty()); // answered No
        // Here the total is 5 with no extra step, unlike the single PDF's 6, since each file's
        // save has no step of its own.
        EXPECT_EQ(host.progress.front().maximum, 5);
        // One file per row gives 3; one per page gives 1 + 3 + 1 = 5.
        EXPECT_EQ(outcome.written.size(), mode == OutputMode::ImageToNewPdf ? 3u : 5u);
    }
}

// Pages prepared side by side still enter their documents in list order: the files are the same to the byte.
TEST_F(DriverTest, OneThreadOrManyWriteTheSameFiles) {
    // A fixed clock and a seeded random source keep dates and identifiers in the PDFs equal across
    // runs; both are reset after the loop so later tests see the real ones.
    LocalDateTime fixed;
    fixed.year = 2026;
    SetClockForTesting(fixed);
    std::vector<std::string> runs;
    // Four runs in this order: runs[0] one job single, runs[1] one job per page, runs[2] four jobs
    // single, runs[3] four jobs per page; each with four jobs is compared with its one-job twin.
    for (int jobs : {1, 4}) {
        for (OutputMode mode : {OutputMode::SinglePdf, OutputMode::PageToNewPdf}) {
            // Reseeded before every run, so each run draws the same sequence.
            SetRandomSeedForTesting(7);
            // A folder for each combination, so no run finds the files of an earlier one and
            // ConfirmReplace is never asked.
            const fs::path folder = dir_ / ("jobs" + std::to_string(jobs) + "-" + std::to_string(int(mode)));
            fs::create_directories(folder);
            RecordingHost host;
            host.folder = folder;
            request_.jobs = jobs;
            request_.mode = mode;
            request_.settings.CheckBoxFlipHorizontal = true; // every page decoded and encoded again
            const ConversionOutcome outcome = RunConversion(request_, host);
            ASSERT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
            std::string all;
            // File names are joined to the contents, so the comparison also covers how many files
            // there are, what they are called and their order.
            for (const fs::path& file : outcome.written) all += file.filename().string() + test::ReadFile(file);
            runs.push_back(all);
        }
    }
    SetRandomSeedForTesting(0);
    SetClockForTesting(std::nullopt);
    EXPECT_EQ(runs[0], runs[2]);
    EXPECT_EQ(runs[1], runs[3]);
}

// Every page of a multi-page file reaches the PDF in every mode, Auto Settings included: a multi-page PCX and
// a TIFF give all their pages; an animated GIF is one page, its first frame, as the list counts it.
TEST_F(DriverTest, MultiPageFilesGiveEveryPageInEveryMode) {
    // A three-page DCX and a three-frame GIF; the GIF's row counts a single page.
    for (auto [name, args] : {std::pair{"pages.dcx", "-size 10x10 xc:red xc:lime xc:blue"},
                              std::pair{"moving.gif", "-size 10x10 xc:lime xc:red xc:blue"}}) {
        const auto r = test::Run(std::string(test::kConvert) + " " + args + " " + test::Quote(dir_ / name));
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // 3 + 3 + 1 = 7 pages are expected in every mode.
    request_.rows = {{dir_ / "pages.dcx", 3}, {dir_ / "scan.tif", 3}, {dir_ / "moving.gif", 1}};
    // The middle of each page, in order: the PCX pages, the TIFF's grey levels, the GIF's first frame.
    const std::vector<std::array<int, 3>> colours = {{255, 0, 0},       {0, 255, 0},       {0, 0, 255},
                                                     {255, 255, 255},   {128, 128, 128},   {0, 0, 0},
                                                     {0, 255, 0}};
    // Renders one page at 10x10 with MuPDF and reads the pixel at (5,5); an empty render gives -1
    // in every channel, which never matches an expected colour, so the check fails.
    const auto middle = [](const fs::path& pdf, int page) {
        const test::Pixels p = test::RenderMuPdf(pdf, 10, 10, page);
        return p.data.empty() ? std::array<int, 3>{-1, -1, -1} : std::array<int, 3>{p.At(5, 5, 0), p.At(5, 5, 1), p.At(5, 5, 2)};
    };
    // Colours match when every channel differs by at most 3, which leaves room for encoding and
    // rendering to round.
    const auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[static_cast<std::size_t>(c)] - b[static_cast<std::size_t>(c)]) > 3) return false;
        return true;
    };
    // Six runs, three modes with and without Auto Settings, each in its own folder so no earlier
    // output is in the way.
    for (const bool autoSettings : {false, true}) {
        for (OutputMode mode : {OutputMode::SinglePdf, OutputMode::ImageToNewPdf, OutputMode::PageToNewPdf}) {
            SCOPED_TRACE(std::string(autoSettings ? "auto, " : "") + "mode " + std::to_string(int(mode)));
            const fs::path folder = dir_ / ("m" + std::to_string(int(mode)) + (autoSettings ? "a" : ""));
            fs::create_directories(folder);
            RecordingHost host;
            host.folder = folder;
            host.answer = false;
            request_.mode = mode;
            request_.autoSettings = autoSettings;
            const ConversionOutcome outcome = RunConversion(request_, host);
            ASSERT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
            EXPECT_EQ(outcome.pages.size(), 7u);
            // The pages of the files written, in order.
            std::vector<std::pair<fs::path, int>> pages;
            // Each file written must pass qpdf --check, and its pages are collected in the order
            // the files are listed, so together they form the list order.
            for (const fs::path& pdf : outcome.written) {
                const auto check = test::Run("qpdf --check " + test::Quote(pdf));
                EXPECT_EQ(check.exitCode, 0) << check.output;
                for (int p = 1; p <= test::PdfinfoPages(pdf); ++p) pages.emplace_back(pdf, p);
            }
            ASSERT_EQ(pages.size(), colours.size());
            for (std::size_t i = 0; i < pages.size(); ++i)
                EXPECT_TRUE(near(middle(pages[i].first, pages[i].second), colours[i])) << "page " << i + 1;
            // One PDF for everything, one per row (3), or one per page (7).
            const std::size_t files = mode == OutputMode::SinglePdf ? 1 : mode == OutputMode::ImageToNewPdf ? 3 : 7;
            EXPECT_EQ(outcome.written.size(), files);
            if (mode == OutputMode::PageToNewPdf) {
                // The DCX's second page is named pages_2, a suffix counted from one, while the
                // single-page GIF gets its plain base name, moving.
                EXPECT_EQ(outcome.written[1], folder / "pages_2.pdf");
                EXPECT_EQ(outcome.written[6], folder / "moving.pdf");
            }
        }
    }
}

// An empty list and a typed name of only blanks both end as Nothing before the folder is asked
// for; only then is the folder choice tried.
TEST_F(DriverTest, NothingHappensWithoutRowsNameOrFolder) {
    ConversionRequest empty = request_;
    empty.rows.clear();
    EXPECT_EQ(RunConversion(empty, host_).status, ConversionOutcome::Status::Nothing);
    ConversionRequest blank = request_;
    // Index -1 selects the typed text as the name, as the DriverNames tests below show.
    blank.namePatternIndex = -1;
    blank.namePatternText = " \t ";
    blank.mode = OutputMode::ImageToNewPdf; // the name is checked in every mode
    EXPECT_EQ(RunConversion(blank, host_).status, ConversionOutcome::Status::Nothing);
    EXPECT_EQ(host_.folderRequests, 0);

    // Without a folder the run is Cancelled, asks nothing and leaves the output folder empty.
    host_.folder.reset();
    EXPECT_EQ(RunConversion(request_, host_).status, ConversionOutcome::Status::Cancelled);
    EXPECT_TRUE(host_.questions.empty());
    EXPECT_TRUE(fs::is_empty(out_));
}

// Whether a chosen folder takes files is found by making one there; nothing is left behind.
TEST(FolderWriteProblem, SaysWhyAFolderTakesNoFiles) {
    test::TempDir dir;
    test::WriteFile(dir.path() / "file.txt", "x");
    struct Case {
        fs::path folder;
        std::string problem; // "" for none; "?" for the system's own reason
    };
    const Case cases[] = {
        {dir.path(), ""},
        {dir.path() / "file.txt", "it is not a folder"},
        {dir.path() / "missing", "it does not exist"},
        {"/sys", "?"}, // sysfs takes no new files, even from root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const std::string problem = FolderWriteProblem(c.folder);
        // The system's own wording is not fixed, so for /sys only a non-empty reason is required.
        if (c.problem == "?") {
            EXPECT_FALSE(problem.empty());
        } else {
            EXPECT_EQ(problem, c.problem);
        }
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"file.txt"});
}

// A typed name holding a path part fails, with the name quoted in the error, before the folder is
// asked for; nothing is written in either folder.
TEST_F(DriverTest, ATypedNameThatIsAPathIsRefusedBeforeTheFolder) {
    for (const char* name : {"../escape", "sub/x", ".."}) {
        ConversionRequest request = request_;
        request.namePatternIndex = -1;
        request.namePatternText = name;
        const ConversionOutcome outcome = RunConversion(request, host_);
        EXPECT_EQ(outcome.status, ConversionOutcome::Status::Failed) << name;
        EXPECT_NE(outcome.error.find(name), std::string::npos) << outcome.error;
    }
    EXPECT_EQ(host_.folderRequests, 0);
    // host_ is shared by the three runs, so this counts exactly one reported error per run.
    EXPECT_EQ(host_.errors.size(), 3u);
    EXPECT_FALSE(fs::exists(dir_ / "escape.pdf"));
    EXPECT_TRUE(fs::is_empty(out_));
}

// An output that is one of the pictures would destroy it: refused in every mode, before any page is made.
TEST_F(DriverTest, AnOutputThatIsAnInputIsRefusedBeforeAnyWork) {
    // The png: prefix makes convert write PNG data whatever the file's extension, so a file named
    // .pdf is really a picture.
    const auto picture = [&](const fs::path& path, const char* args) {
        const auto r = test::Run(std::string(test::kConvert) + " " + args + " png:" + test::Quote(path));
        ASSERT_EQ(r.exitCode, 0) << r.output;
    };
    picture(out_ / "photo.pdf", "-size 8x8 xc:green"); // a PNG picture with a PDF's name
    picture(out_ / "scan_2.pdf", "-size 8x8 xc:green");
    // The bytes before the runs, to prove at the end that no case changed the picture.
    const std::string before = test::ReadFile(out_ / "photo.pdf");
    struct Case {
        OutputMode mode;
        bool autoSettings;
        std::vector<ConversionRow> rows;
        std::string name, replaced;
    };
    // Case two types Photo.PDF, whose .PDF is stripped to give Photo.pdf, a different file on a
    // case-sensitive file system, so it completes; case four reaches photo.pdf through "..", and
    // it is still refused, so the comparison sees through the extra path steps.
    const Case cases[] = {
        {OutputMode::SinglePdf, false, {{dir_ / "a.jpg", 1}, {out_ / "photo.pdf", 1}}, "photo", "photo.pdf"},
        {OutputMode::SinglePdf, true, {{out_ / "photo.pdf", 1}}, "Photo.PDF", ""}, // another file: no refusal
        {OutputMode::SinglePdf, true, {{out_ / "photo.pdf", 1}}, "photo.pdf", "photo.pdf"},
        {OutputMode::ImageToNewPdf, false, {{out_ / ".." / "out" / "photo.pdf", 1}}, "x", "photo.pdf"},
        // With scan.tif beside it, scan_2.pdf would also collide with its page 2, which is refused first.
        {OutputMode::PageToNewPdf, false, {{dir_ / "b.png", 1}, {out_ / "scan_2.pdf", 1}}, "x", "scan_2.pdf"},
        {OutputMode::PageToNewPdf, true, {{out_ / "scan_2.pdf", 1}}, "x", "scan_2.pdf"},
    };
    for (const Case& c : cases) {
        ConversionRequest request = request_;
        request.mode = c.mode;
        request.autoSettings = c.autoSettings;
        request.rows = c.rows;
        request.namePatternIndex = -1;
        request.namePatternText = c.name;
        RecordingHost host;
        host.folder = out_;
        const ConversionOutcome outcome = RunConversion(request, host);
        // The case without a collision completes; its Photo.pdf is removed so the final listing
        // holds only the two pictures.
        if (c.replaced.empty()) {
            EXPECT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
            fs::remove(out_ / "Photo.pdf");
            continue;
        }
        EXPECT_EQ(outcome.status, ConversionOutcome::Status::Failed) << c.name;
        // The error names the full plain path of the picture that would be destroyed.
        EXPECT_NE(outcome.error.find((out_ / c.replaced).string() + " would replace the picture"), std::string::npos)
            << outcome.error;
        // No page was made, no file was written and no prompt was shown, so the refusal comes
        // before any work.
        EXPECT_TRUE(outcome.pages.empty()) << outcome.error;
        EXPECT_TRUE(outcome.written.empty()) << outcome.error;
        EXPECT_TRUE(host.questions.empty());
    }
    EXPECT_EQ(test::ReadFile(out_ / "photo.pdf"), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out_)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Sorted because directory_iterator gives no fixed order.
    EXPECT_EQ(left, (std::vector<std::string>{"photo.pdf", "scan_2.pdf"}));
}

// Inputs that would give one output name are refused before the folder is asked for, naming the name and its
// inputs; rows whose names differ, and the single PDF, go ahead.
TEST_F(DriverTest, InputsGivingOneOutputNameAreRefusedBeforeTheFolder) {
    // Creates the parent folder first, since a/pic.jpg lies one level down.
    const auto picture = [&](const fs::path& path, const char* args) {
        fs::create_directories(path.parent_path());
        const auto r = test::Run(std::string(test::kConvert) + " " + args + " " + test::Quote(path));
        ASSERT_EQ(r.exitCode, 0) << r.output;
    };
    // a/pic.jpg and pic.png both map to pic.pdf; scan_2.png maps to the same name as scan.tif's
    // page 2, and Scan 1.png to the same name as the row labelled "Scan 1".
    picture(dir_ / "a" / "pic.jpg", "-size 8x8 xc:red");
    picture(dir_ / "pic.png", "-size 8x8 xc:blue");
    picture(dir_ / "scan_2.png", "-size 8x8 xc:green");
    picture(dir_ / "Scan 1.png", "-size 8x8 xc:green");
    const fs::path jpg = dir_ / "a" / "pic.jpg", png = dir_ / "pic.png", page2 = dir_ / "scan_2.png",
                   scan = dir_ / "scan.tif";
    struct Case {
        const char* name;
        OutputMode mode;
        bool autoSettings;
        std::vector<ConversionRow> rows;
        std::string output;              // the colliding name; empty: no collision
        std::vector<std::string> inputs;
    };
    // Inputs are listed in row order, a page of a multi-page file as "path page N" with N counted
    // from one, and a labelled row by its label; x.tif is never made, and the refusal is still
    // expected before any picture is read.
    const Case cases[] = {
        {"a PDF per picture", OutputMode::ImageToNewPdf, false, {{jpg, 1}, {dir_ / "b.png", 1}, {png, 1}},
         "pic.pdf", {jpg.string(), png.string()}},
        {"a PDF per picture, Auto Settings", OutputMode::ImageToNewPdf, true, {{jpg, 1}, {png, 1}}, "pic.pdf",
         {jpg.string(), png.string()}},
        {"one picture twice", OutputMode::ImageToNewPdf, false, {{png, 1}, {png, 1}}, "pic.pdf",
         {png.string(), png.string()}},
        {"a PDF per page", OutputMode::PageToNewPdf, false, {{scan, 3}, {page2, 1}}, "scan_2.pdf",
         {scan.string() + " page 2", page2.string()}},
        {"a PDF per page, Auto Settings", OutputMode::PageToNewPdf, true, {{page2, 1}, {scan, 3}},
         "scan_2.pdf",
         {page2.string(), scan.string() + " page 2"}},
        {"a scanned page and a file of its name", OutputMode::ImageToNewPdf, false,
         {{dir_ / "x.tif", 1, "Scan 1", true}, {dir_ / "Scan 1.png", 1}}, "Scan 1.pdf",
         {"Scan 1", (dir_ / "Scan 1.png").string()}},
        {"one PDF for everything", OutputMode::SinglePdf, false, {{jpg, 1}, {png, 1}}, "", {}},
        {"names that differ", OutputMode::PageToNewPdf, false, {{scan, 3}, {png, 1}, {dir_ / "b.png", 1}}, "",
         {}},
    };
    // A fresh output folder for each case, so that is_empty proves this case wrote nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out_);
        fs::create_directories(out_);
        ConversionRequest request = request_;
        request.mode = c.mode;
        request.autoSettings = c.autoSettings;
        request.rows = c.rows;
        RecordingHost host;
        host.folder = out_;
        host.answer = false;
        const ConversionOutcome outcome = RunConversion(request, host);
        if (c.output.empty()) {
            EXPECT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
            EXPECT_TRUE(host.refusals.empty());
            continue;
        }
        EXPECT_EQ(outcome.status, ConversionOutcome::Status::Failed);
        // Exactly one refusal call holding exactly one collision.
        ASSERT_EQ(host.refusals.size(), 1u);
        ASSERT_EQ(host.refusals[0].size(), 1u);
        EXPECT_EQ(host.refusals[0][0].path.filename(), c.output);
        EXPECT_EQ(host.refusals[0][0].inputs, c.inputs);
        EXPECT_NE(outcome.error.find(c.output), std::string::npos) << outcome.error;
        EXPECT_EQ(host.folderRequests, 0);
        // The refusal is the only report to the host; the text is still carried in outcome.error.
        EXPECT_TRUE(host.errors.empty()); // said once, by the refusal
        EXPECT_TRUE(host.progress.empty());
        EXPECT_TRUE(outcome.pages.empty());
        EXPECT_TRUE(fs::is_empty(out_));
    }
}

// PDFs the run would replace are listed once, after the folder and before any work; Cancel leaves them and
// writes nothing, Replace goes ahead. A folder without them asks nothing.
TEST_F(DriverTest, ExistingOutputsAreListedOnceBeforeAnyWork) {
    struct Case {
        const char* name;
        OutputMode mode;
        bool autoSettings;
        std::vector<std::string> existing; // in the order the run would write them
    };
    const Case cases[] = {
        {"a re-run of one PDF", OutputMode::SinglePdf, false, {"a_b.pdf"}},
        {"a re-run of one PDF, Auto Settings", OutputMode::SinglePdf, true, {"a_b.pdf"}},
        {"some of a PDF per picture", OutputMode::ImageToNewPdf, false, {"a.pdf", "b.pdf"}},
        {"a page's PDF", OutputMode::PageToNewPdf, true, {"scan_2.pdf"}},
        {"nothing in the way", OutputMode::PageToNewPdf, false, {}},
    };
    for (const Case& c : cases) {
        // Each case runs once answering Cancel and once answering Replace, with the older files
        // made again each time.
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (replace ? ", Replace" : ", Cancel"));
            fs::remove_all(out_);
            fs::create_directories(out_);
            std::vector<fs::path> existing;
            for (const std::string& name : c.existing) {
                test::WriteFile(out_ / name, "older output");
                existing.push_back(out_ / name);
            }
            ConversionRequest request = request_;
            request.mode = c.mode;
            request.autoSettings = c.autoSettings;
            RecordingHost host;
            host.folder = out_;
            host.answer = false;
            host.replace = replace;
            const ConversionOutcome outcome = RunConversion(request, host);
            if (existing.empty()) {
                EXPECT_TRUE(host.replaceQuestions.empty());
                EXPECT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
                continue;
            }
            ASSERT_EQ(host.replaceQuestions.size(), 1u);
            // The list equals the older files exactly, in the order the run would write them.
            EXPECT_EQ(host.replaceQuestions[0], existing);
            if (replace) {
                EXPECT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
                // After Replace every listed file holds new contents.
                for (const fs::path& path : existing) EXPECT_NE(test::ReadFile(path), "older output") << path;
                continue;
            }
            // Cancel ends the run before any page, prompt or error, and the folder holds only the
            // older files with their contents unchanged.
            EXPECT_EQ(outcome.status, ConversionOutcome::Status::Cancelled);
            EXPECT_TRUE(outcome.pages.empty());
            EXPECT_TRUE(outcome.written.empty());
            EXPECT_TRUE(host.questions.empty());
            EXPECT_TRUE(host.errors.empty());
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(out_)) {
                ++files;
                EXPECT_EQ(test::ReadFile(entry.path()), "older output") << entry.path();
            }
            EXPECT_EQ(files, existing.size());
        }
    }
}

// A folder named with leading and trailing blanks is used as given, not trimmed into out_.
TEST_F(DriverTest, TheOutputFolderIsTakenAsGivenWithItsBlanks) {
    const fs::path blank = dir_ / " out ";
    fs::create_directories(blank);
    host_.folder = blank;
    const ConversionOutcome outcome = RunConversion(request_, host_);
    ASSERT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
    EXPECT_EQ(outcome.written, std::vector<fs::path>{blank / "a_b.pdf"});
    EXPECT_TRUE(fs::exists(blank / "a_b.pdf"));
    EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(DriverTest, AnErrorIsReportedOnceAndTheDocumentIsNotSaved) {
    // b.png is overwritten with text, so the third row cannot be decoded.
    test::WriteFile(dir_ / "b.png", "not a picture at all");
    const ConversionOutcome outcome = RunConversion(request_, host_);
    // One bad row fails the whole single PDF: one error naming the file, no prompt, the bar
    // hidden, and no document saved for the rows that did decode.
    EXPECT_EQ(outcome.status, ConversionOutcome::Status::Failed);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_NE(host_.errors[0].find("b.png"), std::string::npos) << host_.errors[0];
    EXPECT_TRUE(host_.questions.empty());
    EXPECT_FALSE(host_.progress.back().visible);
    EXPECT_TRUE(fs::is_empty(out_));
}

// A stop asked for while the run goes (here from the progress callback, after the first row) ends it before
// its next page: the files finished before it stay, the document being built is not written under its name or
// any other, no private temporary is left, and there is no completion prompt.
TEST_F(DriverTest, AStopEndsTheRunBeforeItsNextPageAndKeepsFinishedFiles) {
    // Sets the stop flag on the first visible step past position 0, that is after the first row,
    // a.jpg; the flag is atomic because the run reads it through request.stop while it works with
    // two jobs.
    class StoppingHost : public RecordingHost {
    public:
        std::atomic<int> stop{0};
        void Progress(int position, int maximum, bool visible) override {
            RecordingHost::Progress(position, maximum, visible);
            if (visible && position >= 1) stop = 1;
        }
    };
    struct Case {
        const char* name;
        OutputMode mode;
        bool autoSettings;
        std::vector<std::string> finished;
        std::size_t pagesPlaced;
    };
    // Only a.jpg's page is placed before the stop; its own file survives only where it was already
    // saved, so the single modes and Auto per image finish none.
    const Case cases[] = {
        {"single", OutputMode::SinglePdf, false, {}, 1},
        {"per image", OutputMode::ImageToNewPdf, false, {"a.pdf"}, 1},
        {"per page", OutputMode::PageToNewPdf, false, {"a.pdf"}, 1},
        {"auto single", OutputMode::SinglePdf, true, {}, 1},
        // The step follows the row's page and comes before its file is saved.
        {"auto per image", OutputMode::ImageToNewPdf, true, {}, 1},
    };
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out_);
        fs::create_directories(out_);
        // An older file under the single PDF's name: the single modes answer Replace (the
        // default), yet the stopped document must not be written over it.
        test::WriteFile(out_ / "a_b.pdf", "older output"); // the single PDF's name
        StoppingHost host;
        host.folder = out_;
        ConversionRequest request = request_;
        request.mode = c.mode;
        request.autoSettings = c.autoSettings;
        request.jobs = 2;
        request.stop = &host.stop;
        const ConversionOutcome outcome = RunConversion(request, host);
        EXPECT_EQ(outcome.status, ConversionOutcome::Status::Cancelled);
        EXPECT_TRUE(outcome.stopped);
        EXPECT_TRUE(host.errors.empty());
        EXPECT_TRUE(host.questions.empty());
        EXPECT_FALSE(host.progress.back().visible);
        EXPECT_EQ(outcome.pages.size(), c.pagesPlaced);
        std::vector<std::string> written, present;
        for (const fs::path& path : outcome.written) written.push_back(path.filename().string());
        EXPECT_EQ(written, c.finished);
        for (const auto& entry : fs::directory_iterator(out_)) present.push_back(entry.path().filename().string());
        std::sort(present.begin(), present.end());
        std::vector<std::string> expected = c.finished;
        expected.push_back("a_b.pdf");
        std::sort(expected.begin(), expected.end());
        // The folder holds just the finished files and the older a_b.pdf.
        EXPECT_EQ(present, expected);
        EXPECT_EQ(test::ReadFile(out_ / "a_b.pdf"), "older output");
        // Every finished file must be a whole PDF, not one cut off by the stop.
        for (const std::string& name : c.finished) {
            const auto check = test::Run("qpdf --check " + test::Quote(out_ / name));
            EXPECT_EQ(check.exitCode, 0) << check.output;
        }
        EXPECT_TRUE(fs::is_empty(tmp));
    }
    if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
    else unsetenv("TMPDIR");
}

// A stop already asked for before the run starts writes nothing at all.
TEST_F(DriverTest, AStopBeforeTheFirstPageWritesNothing) {
    // The flag is set before the run, in both ways of converting: Cancelled and stopped, with no
    // page placed and nothing written.
    const std::atomic<int> stop{1};
    for (bool autoSettings : {false, true}) {
        ConversionRequest request = request_;
        request.autoSettings = autoSettings;
        request.stop = &stop;
        const ConversionOutcome outcome = RunConversion(request, host_);
        EXPECT_EQ(outcome.status, ConversionOutcome::Status::Cancelled);
        EXPECT_TRUE(outcome.stopped);
        EXPECT_TRUE(outcome.pages.empty());
        EXPECT_TRUE(fs::is_empty(out_));
    }
}

// Settings that cannot work are said before the folder is asked for.
TEST_F(DriverTest, UnusableSettingsAreSaidBeforeTheFolder) {
    ConversionRequest request = request_;
    // A custom page size with a width that is not a number fails with one error quoting the text,
    // before the folder.
    request.settings.ComboBox1 = kPageSizeCustom;
    request.settings.EditPageWidth = "wide";
    const ConversionOutcome outcome = RunConversion(request, host_);
    EXPECT_EQ(outcome.status, ConversionOutcome::Status::Failed);
    EXPECT_EQ(host_.folderRequests, 0);
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_NE(host_.errors[0].find("wide"), std::string::npos) << host_.errors[0];
    // Auto Settings do not use them.
    request.autoSettings = true;
    EXPECT_EQ(RunConversion(request, host_).status, ConversionOutcome::Status::Completed);
    EXPECT_EQ(host_.folderRequests, 1);
}

// A stored password that cannot be opened stops a protected conversion before the folder is asked for; an
// intact store protects as stored.
TEST_F(DriverTest, UnreadableStoredPasswordsStopProtectionBeforeAnyWork) {
    // The request as the window builds it, from a store set up with security on and then damaged.
    const auto convert = [&](void (*damage)(const fs::path&, const fs::path&), RecordingHost& host) {
        // Seals passwords into a fresh store and key, applies one damage, then builds the request
        // from the store as the window does.
        test::TempDir config;
        const auto store = config / "store.conf", keyFile = config / "store.key";
        test::StoreSealedPasswords(store, keyFile);
        damage(store, keyFile);
        ConversionRequest request = request_;
        request.securityChecked = true;
        request.stored = OutputValues::Read(OutputSettingsKey(store, keyFile));
        request.security = SecuritySnapshot::FromStored(request.stored);
        host.folder = out_;
        return RunConversion(request, host);
    };
    {
        RecordingHost host;
        // The no-op damage must complete; the folder is then emptied so the is_empty checks below
        // see only what the failing runs wrote.
        EXPECT_EQ(convert([](const fs::path&, const fs::path&) {}, host).status,
                  ConversionOutcome::Status::Completed);
        fs::remove_all(out_);
        fs::create_directories(out_);
    }
    for (const test::PasswordDamage& damage : test::PasswordDamages()) {
        SCOPED_TRACE(damage.name);
        RecordingHost host;
        EXPECT_EQ(convert(damage.apply, host).status, ConversionOutcome::Status::Failed);
        // Every damage gives exactly the one stored-password message, before the folder is asked
        // for.
        EXPECT_EQ(host.errors, std::vector<std::string>{std::string(kStoredPasswordsUnreadable)});
        EXPECT_EQ(host.folderRequests, 0);
        EXPECT_TRUE(fs::is_empty(out_));
    }
}

// Counts a PDF as protected when its bytes contain the /Encrypt key.
bool Encrypted(const fs::path& pdf) { return test::ReadFile(pdf).find("/Encrypt") != std::string::npos; }

// Auto Settings with security: the single-image writer's file is not protected yet, so it never takes the
// final name; only the protected document is renamed onto it, once.
TEST_F(DriverTest, AutoSettingsNeverShowAnUnprotectedFileUnderTheFinalName) {
    // Auto Settings with an open password, writing all.pdf over an older file of that name.
    request_.autoSettings = true;
    request_.securityChecked = true;
    request_.security.openPassword = "open";
    request_.namePatternIndex = -1;
    request_.namePatternText = "all";
    test::WriteFile(out_ / "all.pdf", "older output");

    // Watches the folder for files created, closed after writing or moved in during the run; the
    // older all.pdf was made before the watch, so its own events are not seen.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, out_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE), 0);
    const ConversionOutcome outcome = RunConversion(request_, host_);
    ASSERT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
    std::vector<std::string> arrivals; // "event name" for the final name
    // Aligned for inotify_event; with IN_NONBLOCK, read returns no more than -1 once the queue is
    // empty, which ends the loop.
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if (e->len && std::string(e->name) == "all.pdf")
                arrivals.push_back(e->mask & IN_MOVED_TO ? "renamed" : "written");
            // Each record is its header followed by len bytes of name.
            at += sizeof(inotify_event) + e->len;
        }
    close(watch);
    // The final name appears exactly once, by a rename, and is never written in place.
    EXPECT_EQ(arrivals, std::vector<std::string>{"renamed"});
    EXPECT_TRUE(Encrypted(out_ / "all.pdf"));
    // The file opens with the password and has all five pages.
    EXPECT_EQ(test::Run("qpdf --check --password=open " + test::Quote(out_ / "all.pdf")).exitCode, 0);
    EXPECT_NE(test::Run("pdfinfo -upw open " + test::Quote(out_ / "all.pdf")).output.find("Pages:           5"),
              std::string::npos);
    // Only all.pdf is left, so the writer's intermediate file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(out_), {}), 1);
}

// A run that fails after the writer's file is made, before the protected document is saved: the older
// output stays whole and no unprotected file is left anywhere.
TEST_F(DriverTest, AutoSettingsFailingBeforeTheProtectedSaveLeaveTheOlderOutput) {
    // The second row's page is in its file, which is not saved yet: the progress step after it fails.
    class FailingHost : public RecordingHost {
    public:
        fs::path out;
        std::string during;
        // Runs at the step after the second row's page and checks the folder at that moment: a.pdf
        // must already be protected, and any other file must start with .pv and have mode 0600;
        // each breach is added to during.
        void Progress(int position, int, bool visible) override {
            if (position < 2 || !visible) return;
            for (const auto& entry : fs::directory_iterator(out)) {
                const std::string name = entry.path().filename().string();
                if (name == "a.pdf") {
                    if (!Encrypted(entry.path())) during += "a.pdf not protected; ";
                } else {
                    struct stat st {};
                    stat(entry.path().c_str(), &st);
                    if (name.rfind(".pv", 0) != 0 || (st.st_mode & 0777) != 0600) during += name + " visible; ";
                }
            }
            // Thrown from the host callback; the driver ends the run as Failed with this text as
            // its error.
            throw std::runtime_error("the disk is full");
        }
    } host;
    host.out = out_;
    host.folder = out_;
    request_.rows = {{dir_ / "a.jpg", 1}, {dir_ / "b.png", 1}};
    request_.mode = OutputMode::ImageToNewPdf;
    request_.autoSettings = true;
    request_.securityChecked = true;
    request_.security.openPassword = "open";

    const ConversionOutcome outcome = RunConversion(request_, host);
    ASSERT_EQ(outcome.status, ConversionOutcome::Status::Failed);
    EXPECT_EQ(outcome.error, "the disk is full");
    EXPECT_EQ(host.during, "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out_)) left.push_back(entry.path().filename().string());
    // Only the first row's file stays; the second row's file never appears under its name.
    EXPECT_EQ(left, std::vector<std::string>{"a.pdf"});
    // The first row's protected file, 20 x 10 points at 96 pixels an inch.
    EXPECT_TRUE(Encrypted(out_ / "a.pdf"));
    EXPECT_EQ(test::Run("qpdf --check --password=open " + test::Quote(out_ / "a.pdf")).exitCode, 0);
    // 20 pixels at 96 an inch give 20 × 72 / 96 = 15 points of width.
    EXPECT_NE(test::Run("pdfinfo -upw open " + test::Quote(out_ / "a.pdf")).output.find("15 x 7 pts"),
              std::string::npos);
}

// More jobs than cores put no more pages in work at once than there are cores, nor more ahead than two a
// core, in both ways of converting: the memory a run holds is that of the cores it can use.
TEST_F(DriverTest, PagesInWorkNeverOutnumberTheCores) {
    // Static, because the hook below is a lambda without captures and can only reach these by
    // name.
    static std::atomic<int> mostInWork, mostAhead;
    mostInWork = mostAhead = 0;
    // Installs the hook for the test and removes it on the way out, including an early return from
    // a failed ASSERT.
    struct Watch {
        Watch() {
            g_itemStartedForTesting = [](int inWork, int ahead) {
                // Raises the maximum without a lock: compare_exchange_weak reloads seen when
                // another thread changed it, and the loop stops once the stored value is at least
                // inWork.
                for (int seen = mostInWork; inWork > seen && !mostInWork.compare_exchange_weak(seen, inWork);) {}
                for (int seen = mostAhead; ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead);) {}
                // Long enough for every thread that could start meanwhile to start.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            };
        }
        ~Watch() { g_itemStartedForTesting = nullptr; }
    } watch;
    const std::vector<ConversionRow> rows = request_.rows;
    // The three rows four times over: 4 × 5 = 20 pages, with 64 jobs, far more than the cores.
    for (int i = 0; i < 3; ++i) request_.rows.insert(request_.rows.end(), rows.begin(), rows.end());
    request_.jobs = 64;
    for (const bool autoSettings : {false, true}) {
        SCOPED_TRACE(autoSettings ? "Auto Settings" : "pages");
        request_.autoSettings = autoSettings;
        const ConversionOutcome outcome = RunConversion(request_, host_);
        ASSERT_EQ(outcome.status, ConversionOutcome::Status::Completed) << outcome.error;
        EXPECT_EQ(outcome.pages.size(), 20u);
    }
    EXPECT_GE(mostInWork.load(), 1);
    // Whatever jobs are asked for, the number of items in work stays within DefaultJobs(), and
    // those ahead within twice that.
    EXPECT_LE(mostInWork.load(), DefaultJobs());
    EXPECT_LE(mostAhead.load(), 2 * DefaultJobs());
}

// Items come back in order whatever finishes first; a slot is never used twice at once; errors come back
// at their own item.
TEST(OrderedWork, InOrderWithSlotsNeverSharedAndErrorsInPlace) {
    std::mutex mutex;
    std::vector<int> busy(6, 0);
    int running = 0, mostRunning = 0;
    bool shared = false;
    // Forty items with 3 as the second argument; each item marks its slot busy, counts how many
    // run at once, sleeps, and returns twice its index.
    TOrderedWork<int> work(40, 3, [&](int slot, std::size_t index) {
        {
            std::lock_guard lock(mutex);
            // A slot already counted busy before this increment means two items share it.
            shared = shared || busy[static_cast<std::size_t>(slot)]++ > 0;
            mostRunning = std::max(mostRunning, ++running);
        }
        // The delay differs by index so items finish out of order: index 1 sleeps 7919 % 900 = 719
        // µs, index 2 sleeps 15838 % 900 = 538 µs.
        std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 900));
        {
            std::lock_guard lock(mutex);
            --busy[static_cast<std::size_t>(slot)];
            --running;
        }
        // Item 25 throws after releasing its slot; Next() rethrows at that position, and the items
        // after it still come back.
        if (index == 25) throw std::runtime_error("item 25");
        return static_cast<int>(index) * 2;
    });
    // Six slots even though at most three items run at once, as mostRunning shows below.
    EXPECT_EQ(work.Slots(), 6);
    for (int i = 0; i < 40; ++i) {
        if (i == 25) {
            EXPECT_THROW(work.Next(), std::runtime_error);
            continue;
        }
        EXPECT_EQ(work.Next(), i * 2);
    }
    EXPECT_TRUE(work.Done());
    // Calling Next() after all forty items have been taken throws logic_error.
    EXPECT_THROW(work.Next(), std::logic_error);
    EXPECT_FALSE(shared);
    EXPECT_LE(mostRunning, 3);
}

// At start, private folders that a killed program left (its scanned pages) are removed; a folder is taken for
// one only when it is named as ours, is a folder of this user with mode 0700, and its record names this
// machine and a program that is gone. Nothing else is touched.
TEST(PrivateTempFolders, OnlyThoseOfAProgramThatIsGoneAreRemovedAtStart) {
    test::TempDir base;
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    // TMPDIR points at the test folder, so the private folders and the scan for stale ones both
    // happen there.
    setenv("TMPDIR", base.path().c_str(), 1);
    {
        // This process's folder lives inside the block, so it is gone before TMPDIR is put back.
        const TPrivateTempFolder live;
        // This program's record, and one of a process that has ended.
        std::string record = test::ReadFile(live.Path() / kTempFolderOwnerFile);
        // A child that exits at once and is reaped supplies the id of a process that has ended.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(0);
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
        const std::string self = " " + std::to_string(getpid()) + " ";
        // The record starts with the seven letters "pictavo", then " pid " at offset 7, then the
        // boot and host fields, as the stream read below parses them.
        ASSERT_EQ(record.find(self), 7u) << record;
        // Copies this process's record with only the process id swapped, keeping boot and host.
        const auto withPid = [&](pid_t pid) {
            std::string text = record;
            return text.replace(7, self.size(), " " + std::to_string(pid) + " ");
        };
        std::istringstream fields(record);
        std::string mark, pid, boot, host;
        fields >> mark >> pid >> boot >> host;
        // Makes a folder holding a scanned page, an optional record, and the given mode.
        const auto folder = [&](const std::string& name, mode_t mode, const std::string& owner) {
            const fs::path path = base / name;
            fs::create_directories(path);
            test::WriteFile(path / "Scan 1.tif", "a scanned page");
            if (!owner.empty()) test::WriteFile(path / kTempFolderOwnerFile, owner);
            EXPECT_EQ(chmod(path.c_str(), mode), 0);
            return path;
        };
        const fs::path gone = folder("pictavo-gone01", 0700, withPid(child));
        // A record from another boot of this host is removed even though its process id is 1.
        const fs::path rebooted = folder("pictavo-boot01", 0700, "pictavo 1 another-boot " + host + "\n");
        // Each kept folder fails one test: mode 0755, another host, a running parent, no record, a
        // record that cannot be parsed, another prefix, a name longer than the rest.
        const std::vector<fs::path> kept = {
            folder("pictavo-open01", 0755, withPid(child)),                                  // not private
            folder("pictavo-host01", 0700, "pictavo " + std::to_string(child) + " " + boot + " elsewhere\n"),
            folder("pictavo-live01", 0700, withPid(getppid())),                              // still running
            folder("pictavo-none01", 0700, ""),                                             // no record
            folder("pictavo-junk01", 0700, "pictavo x\n"),
            folder("another-gone01", 0700, withPid(child)),                                  // not our name
            folder("pictavo-longer-name", 0700, withPid(child)),
        };
        // A link named as ours leads elsewhere: neither it nor where it leads goes.
        const fs::path target = folder("target", 0700, withPid(child));
        fs::create_directory_symlink(target, base / "pictavo-link01");

        // Exactly two folders are removed, the ended process's and the other boot's, and the count
        // is returned.
        EXPECT_EQ(RemoveStalePrivateTempFolders(), 2);
        EXPECT_FALSE(fs::exists(gone));
        EXPECT_FALSE(fs::exists(rebooted));
        for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path / "Scan 1.tif")) << path;
        EXPECT_TRUE(fs::exists(target / "Scan 1.tif"));
        EXPECT_TRUE(fs::is_symlink(base / "pictavo-link01"));
        // The live folder of this process is left alone.
        EXPECT_TRUE(fs::exists(live.Path() / kTempFolderOwnerFile));
        // Kept folders are set back to 0700 before base is cleaned up.
        for (const fs::path& path : kept) chmod(path.c_str(), 0700);
    }
    if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST(DriverNames, PatternsAndBaseNames) {
    ConversionRequest request;
    // A base name drops only the last extension (first.one), and a row without one keeps its name
    // (last).
    request.rows = {{"/p/first.one.jpg", 1}, {"/p/middle.png", 1}, {"/q/last", 1}};
    const std::pair<int, std::string> cases[] = {
        {1, "first.one"}, {2, "last"}, {3, "first.one_last"}, {4, "last_first.one"}, {-1, " typed "}, {0, " typed "}};
    for (const auto& [index, name] : cases) {
        request.namePatternIndex = index;
        request.namePatternText = " typed ";
        EXPECT_EQ(SinglePdfName(request), name) << index;
    }
    // A typed name loses the ".pdf" the file gets anyway, in any case, once.
    for (const auto& [typed, name] : {std::pair{"a.pdf", "a"}, std::pair{"a.PdF", "a"},
                                      std::pair{"x.pdf.pdf", "x.pdf"}, std::pair{"a.pdf ", "a.pdf "}}) {
        request.namePatternIndex = -1;
        request.namePatternText = typed;
        EXPECT_EQ(SinglePdfName(request), name) << typed;
    }
    // A name that starts with a dot has an empty base name, while FileNameOf keeps every
    // extension.
    EXPECT_EQ(BaseNameOf("/x/.hidden"), "");
    EXPECT_EQ(FileNameOf("/x/y.z.png"), "y.z.png");
}

TEST(DriverNames, TypedNamesThatCannotNameTheFile) {
    // Blanks and a trailing .pdf are stripped before checking, so ".pdf" is empty and "...pdf"
    // becomes "..", while any '/' is refused; dots inside or before other letters are accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty"},         {" \t", "empty"},  {".pdf", "empty"},       {" .PDF", "empty"},
        {"sub/x", "'/'"},      {"../x", "'/'"},   {"/abs", "'/'"},        {"x/", "'/'"},
        {".", "'.' cannot"},   {" .. ", "'..' cannot"}, {"...pdf", "'..' cannot"},
        {"ok", ""},            {" my doc ", ""},  {"a..b", ""},           {"..x", ""},
    };
    for (const auto& [name, problem] : cases) {
        const std::string said = NameProblem(name);
        // An empty expectation means no problem may be reported; otherwise the answer must contain
        // the fragment.
        if (*problem == '\0') EXPECT_EQ(said, "") << name;
        else EXPECT_NE(said.find(problem), std::string::npos) << name << ": " << said;
    }
}

TEST(DriverSecurity, SnapshotFollowsTheStoredTexts) {
    OutputValues stored;
    stored.Set(OutputSettingNames::OpenPassword, "o");
    stored.Set(OutputSettingNames::AllowPrint, "true");
    stored.Set(OutputSettingNames::Print, "High");
    // Without AddSecurityCheck set to "true" every flag is 0 and no password is taken, whatever
    // else is stored.
    EXPECT_EQ(SecuritySnapshot::FromStored(stored).flags, (std::array<int, 8>{})); // security not stored on
    EXPECT_EQ(SecuritySnapshot::FromStored(stored).openPassword, "");

    stored.Set(OutputSettingNames::AddSecurityCheck, "true");
    stored.Set(OutputSettingNames::AllowCopy, "True"); // only the exact word counts
    stored.Set(OutputSettingNames::AllowAssemble, "true");
    const SecuritySnapshot high = SecuritySnapshot::FromStored(stored);
    // Index 0 follows AllowPrint and index 7 a "High" Print, as the two checks below show; "True"
    // is not taken for AllowCopy, which leaves index 6 as the one set by AllowAssemble.
    EXPECT_EQ(high.flags, (std::array<int, 8>{1, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(high.openPassword, "o");
    stored.Set(OutputSettingNames::Print, "Low");
    EXPECT_EQ(SecuritySnapshot::FromStored(stored).flags[7], 0);
    stored.Set(OutputSettingNames::AllowPrint, "false");
    EXPECT_EQ(SecuritySnapshot::FromStored(stored).flags[0], 0);

    // What could not be read is marked, in the snapshot too, and a switch that cannot be read is not "off";
    // a value set in its place is known again.
    OutputValues unknown;
    // Names listed in unreadable mark settings that could not be read; the owner password's mark
    // reaches the snapshot while the open password stays readable.
    unknown.unreadable = {std::string(OutputSettingNames::AddSecurityCheck),
                          std::string(OutputSettingNames::OwnerPassword)};
    const SecuritySnapshot guarded = SecuritySnapshot::FromStored(unknown);
    EXPECT_FALSE(guarded.openPasswordUnreadable);
    EXPECT_TRUE(guarded.ownerPasswordUnreadable);
    // Setting a value clears its unreadable mark, and the snapshot no longer flags it.
    unknown.Set(OutputSettingNames::OwnerPassword, "given");
    EXPECT_TRUE(unknown.Readable(OutputSettingNames::OwnerPassword));
    EXPECT_FALSE(SecuritySnapshot::FromStored(unknown).ownerPasswordUnreadable);
}

} // namespace
} // namespace pictavo
