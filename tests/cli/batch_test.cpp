// pictavo-convert's batches and hot folder: manifests, resumed runs, shards under GNU parallel, the JSON Lines
// report (read back by Python's own JSON parser) and a watched folder stopped by SIGTERM.
#include "child_process.h"
#include "cli/batch.h"
#include "convert_fixture.h"
#include "tools/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <thread>

namespace pictavo {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::Quote;

// ---- the manifest, the shard and the JSON text, without the program ----

std::vector<batch::Job> Read(const std::string& text, const fs::path& base = "/m") {
    // Wraps the text in a stream and names it "jobs.tsv", so every message the reader builds
    // starts with that name. Relative paths resolve against `base`, "/m" unless a test gives
    // another folder.
    std::istringstream in(text);
    return batch::ReadManifest(in, base, "jobs.tsv");
}

TEST(ManifestTest, MalformedLinesAreRefusedByTheirNumber) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"a.pdf\ta.jpg\nb.pdf b.jpg\n", "jobs.tsv line 2: no tab"},
        {"# outputs\n\n\tb.jpg\n", "jobs.tsv line 3: the output PDF is empty"},
        {"a.pdf\n", "jobs.tsv line 1: no tab"},
        {"a.pdf\t\n", "jobs.tsv line 1: no pictures after the output PDF"},
        {"a.pdf\ta.jpg\t\tb.jpg\n", "jobs.tsv line 1: an empty field"},
        {"a.pdf\ta.jpg\t\n", "jobs.tsv line 1: an empty field"},
        {"a.tif\ta.jpg\n", "jobs.tsv line 1: the output 'a.tif' does not end in .pdf"},
        {"a.PDF\ta.jpg\n", "jobs.tsv line 1: the output 'a.PDF' does not end in .pdf"},
        {"out/.pdf\ta.jpg\n", "jobs.tsv line 1: the output 'out/.pdf': the name of the PDF is empty"},
        {"x/a.pdf\tb.jpg\tx/../x/a.pdf\n", "jobs.tsv line 1: the output 'x/a.pdf' is one of its pictures"},
        {"a.pdf\ta.jpg\n#\nsub/../a.pdf\tb.jpg\n", "jobs.tsv line 3: the output 'sub/../a.pdf' is the output of line 1"},
        {"# nothing\n\n", "jobs.tsv: no job"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // If Read returns, the case fails as "accepted". An exception of a type other than
            // UsageError leaves the loop and fails the whole test.
            Read(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const cli::UsageError& e) {
            // rfind from position 0 only looks at offset 0, so it returns 0 just when what()
            // begins with the expected text. Anything the message adds after that prefix is
            // allowed.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST(ManifestTest, JobsKeepTheirLinesAndResolveAgainstTheManifestsFolder) {
    // CRLF endings, an indented comment and a name starting with a blank are all mixed in one
    // manifest. Each must be handled line by line without shifting the numbering.
    const auto jobs = Read("# made by a script\r\n"
                           "out/a.pdf\tin/a.jpg\t/abs/b.png\r\n"
                           "\n"
                           "   # indented comment\n"
                           " spaced name.pdf\t../up.tif\n",
                           "/archive/box 1");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].index, 1);
    EXPECT_EQ(jobs[0].line, 2);
    EXPECT_EQ(jobs[0].output, "/archive/box 1/out/a.pdf");
    // A relative path is joined to the manifest's folder; an absolute one is kept as written.
    EXPECT_EQ(jobs[0].inputs, (std::vector<fs::path>{"/archive/box 1/in/a.jpg", "/abs/b.png"}));
    EXPECT_EQ(jobs[1].index, 2);
    EXPECT_EQ(jobs[1].line, 5);
    EXPECT_EQ(jobs[1].output, "/archive/box 1/ spaced name.pdf"); // blanks belong to the name
    // "../up.tif" from "/archive/box 1" is normalized lexically to "/archive/up.tif".
    EXPECT_EQ(jobs[1].inputs, std::vector<fs::path>{"/archive/up.tif"});
}

TEST(ManifestTest, ShardsTakeEveryNthJobAndTogetherTakeEachOnce) {
    std::string text;
    // Seven jobs with indexes 1 to 7, all reading the same picture; only the indexes matter here.
    for (int i = 1; i <= 7; ++i) text += "o" + std::to_string(i) + ".pdf\ti.jpg\n";
    const auto jobs = Read(text);
    std::vector<int> taken;
    for (const char* spec : {"1/3", "2/3", "3/3"}) {
        const batch::Shard shard = batch::ParseShard(spec);
        for (const batch::Job& job : jobs)
            if (shard.Holds(job)) taken.push_back(job.index);
    }
    // Shard k/n takes the jobs whose index leaves remainder k−1 when divided by n. So 1/3 takes 1,
    // 4, 7; 2/3 takes 2, 5; 3/3 takes 3, 6. Joined in shard order they give each index exactly
    // once.
    EXPECT_EQ(taken, (std::vector<int>{1, 4, 7, 2, 5, 3, 6}));
    // Refused: a shard number of 0 or above the count, no count, a zero count, non-numbers, a
    // third part, a negative number and the empty text.
    for (const char* bad : {"0/2", "3/2", "1", "1/0", "a/b", "1/2/3", "-1/2", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(batch::ParseShard(bad), cli::UsageError);
    }
}

TEST(ReportTest, JsonStringsEscapeWhatJsonForbidsAndReplaceWhatIsNotUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain/path.pdf", "\"plain/path.pdf\""},
        {"a \"quoted\" \\ name", "\"a \\\"quoted\\\" \\\\ name\""},
        {"tab\tnew\nline\x01\x7f", "\"tab\\tnew\\nline\\u0001\\u007f\""},
        {"K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x93\xB7", "\"K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x93\xB7\""},
        {"latin1 \xF6 and cut \xE2\x82", "\"latin1 \xEF\xBF\xBD and cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"overlong \xC0\xAF surrogate \xED\xA0\x80", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD surrogate "
                                                     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& [text, json] : cases) EXPECT_EQ(batch::JsonString(text), json);
}

// ---- the program ----

// A report's records as Python's JSON parser reads them: each a map of field to text (a list joined by '|',
// null as "null"); a line it cannot parse fails the test.
std::vector<std::map<std::string, std::string>> ReadReport(const fs::path& report) {
    // Python prints each record as key<TAB>value lines followed by one empty line. A line
    // json.loads cannot parse raises, which makes the exit code non-zero and fails the check
    // below.
    const auto r = test::Run(
        "python3 -c 'import json,sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "  record = json.loads(line)\n"
        "  for key, value in record.items():\n"
        "    if isinstance(value, list): value = \"|\".join(value)\n"
        "    elif value is None: value = \"null\"\n"
        "    print(key + \"\\t\" + str(value))\n"
        "  print()\n' " + Quote(report));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Starts with one empty map and opens a new one at each blank line. After the last record's
    // blank line one empty map is left over, which the pop below drops. An empty report therefore
    // gives no records.
    std::vector<std::map<std::string, std::string>> records(1);
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            records.emplace_back();
            continue;
        }
        const std::size_t tab = line.find('\t');
        // A line without a tab becomes a key with the value "", since substr(0, npos) takes the
        // whole line.
        records.back()[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
    records.pop_back();
    return records;
}

std::string Sha256sum(const fs::path& file) {
    const auto r = test::Run("sha256sum " + Quote(file));
    // sha256sum prints the 64 hex digits of the digest before the file name, so the first 64
    // characters are the digest.
    return r.output.substr(0, 64);
}

void ExpectSound(const fs::path& pdf) {
    // Four independent checks: qpdf checks the file's structure, and mutool renders every page at
    // 20 dpi to nowhere. Any complaint mutool prints fails the check, and pdfinfo must count at
    // least one page.
    const auto check = test::Run("qpdf --check " + Quote(pdf));
    EXPECT_EQ(check.exitCode, 0) << pdf << "\n" << check.output;
    const auto draw = test::Run("mutool draw -q -r 20 -o /dev/null " + Quote(pdf));
    EXPECT_EQ(draw.exitCode, 0) << draw.output;
    EXPECT_EQ(test::MuPdfComplaints(draw.output), "") << pdf;
    EXPECT_GT(test::PdfinfoPages(pdf), 0) << pdf;
}

class BatchTest : public test::ConvertFixture {
protected:
    // The tool without -o, from `folder` (this process's own when empty).
    test::CommandResult Tool(const std::string& arguments, const std::string& environment = "",
                             const fs::path& folder = {}) {
        // The `cd` comes first, so relative manifest, report and redirect paths resolve from
        // `folder`. The environment assignments go before the command, so they apply to it alone.
        // XDG_CONFIG_HOME points at the fixture's config folder for every run.
        return test::Run((folder.empty() ? "" : "cd " + Quote(folder) + " && ") + environment +
                         " XDG_CONFIG_HOME=" + Quote(config_) + " " + Quote(PICTAVO_CONVERT_TOOL) + " " + arguments);
    }

    // `count` jobs "out/jN.pdf" of two small pictures each (the second a multi-page TIFF every third job),
    // written as a manifest with paths relative to its folder `dir_`.
    fs::path Manifest(int count, const std::string& name = "jobs.tsv") {
        std::string text = "# output\tpictures\n";
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            // Pictures are made only when absent, so a test may replace them (as the stopped-batch
            // test does) without Manifest overwriting them.
            if (!fs::exists(in_ / ("p" + n + ".jpg")))
                Picture("p" + n + ".jpg", "-size " + std::to_string(40 + i) + "x30 gradient:red-blue");
            // Jobs 3, 6, 9 and 12 get a TIFF made from two images, hence two pages; the others get
            // a one-page PNG. Job 3 therefore has 1 + 2 = 3 pages and jobs 1 and 2 have 2.
            const std::string second = i % 3 == 0 ? "t" + n + ".tif" : "q" + n + ".png";
            if (!fs::exists(in_ / second))
                Picture(second, i % 3 == 0 ? "-size 20x20 xc:white xc:black" : "-size 16x16 xc:green");
            text += "out/j" + n + ".pdf\tin/p" + n + ".jpg\tin/" + second + "\n";
        }
        const fs::path manifest = dir_ / name;
        test::WriteFile(manifest, text);
        return manifest;
    }

    // Sorted because directory_iterator gives no fixed order; only file names are kept, so
    // listings from different folders compare equal.
    std::vector<std::string> OutFiles(const fs::path& folder) const {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

// A manifest of good jobs, a job with a missing picture and one with a picture that is no picture: the good
// ones are written and sound, the run ends with 3, and the report says of each what became of it, in numbers
// that agree with the files.
TEST_F(BatchTest, EveryJobIsDoneOrFailedAndReported) {
    Manifest(3);
    test::WriteFile(in_ / "notes.jpg", "not a picture at all");
    std::string text = test::ReadFile(dir_ / "jobs.tsv");
    text += "out/missing.pdf\tin/p1.jpg\tin/gone.png\nout/bad.pdf\tin/notes.jpg\n";
    test::WriteFile(dir_ / "jobs.tsv", text);
    const fs::path report = dir_ / "report.jsonl";
    // Run from another folder: the paths are the manifest's.
    const auto r = Tool("--batch " + Quote(dir_ / "jobs.tsv") + " --report-json " + Quote(report), "", "/");
    // 3 marks a run that finished with failed jobs, apart from 2 for wrong usage in the next test.
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find((dir_ / "jobs.tsv").string() + " line 5: " + (in_ / "gone.png").string() +
                            ": no such file"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 of 5 jobs failed"), std::string::npos) << r.output;
    // Failed jobs leave no file behind, not even a partial one.
    EXPECT_EQ(OutFiles(out_), (std::vector<std::string>{"j1.pdf", "j2.pdf", "j3.pdf"}));
    const auto records = ReadReport(report);
    // One record per job, in manifest order; records 3 and 4 are the two failures.
    ASSERT_EQ(records.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& rec = records[i];
        const fs::path pdf = out_ / ("j" + std::to_string(i + 1) + ".pdf");
        ExpectSound(pdf);
        EXPECT_EQ(rec.at("job"), std::to_string(i + 1));
        // Job N sits on line N+1 because of the header line.
        EXPECT_EQ(rec.at("line"), std::to_string(i + 2));
        EXPECT_EQ(rec.at("output"), pdf.string());
        EXPECT_EQ(rec.at("status"), "done");
        EXPECT_EQ(rec.at("exit_class"), "ok");
        EXPECT_EQ(rec.at("reason"), "");
        EXPECT_EQ(rec.at("pages"), std::to_string(test::PdfinfoPages(pdf)));
        // The JPG plus the two-page TIFF gives job 3 its three pages.
        EXPECT_EQ(rec.at("pages"), i == 2 ? "3" : "2");
        EXPECT_EQ(rec.at("bytes_written"), std::to_string(fs::file_size(pdf)));
        std::uintmax_t read = 0;
        std::string inputs;
        // The inputs are joined with '|' the way ReadReport joins a list, and their sizes are
        // summed for bytes_read.
        for (const fs::path& input : {in_ / ("p" + std::to_string(i + 1) + ".jpg"),
                                      in_ / (i == 2 ? "t3.tif" : "q" + std::to_string(i + 1) + ".png")}) {
            read += fs::file_size(input);
            inputs += (inputs.empty() ? "" : "|") + input.string();
        }
        EXPECT_EQ(rec.at("inputs"), inputs);
        EXPECT_EQ(rec.at("bytes_read"), std::to_string(read));
        EXPECT_EQ(rec.at("sha256"), Sha256sum(pdf));
        // Timing varies, so only its sign is checked.
        EXPECT_GE(std::stod(rec.at("seconds")), 0.0);
    }
    EXPECT_EQ(records[3].at("status"), "failed");
    // A picture missing before conversion is classed "input", and a file that exists but cannot be
    // read as a picture is classed "conversion". A failed job's sha256 is null.
    EXPECT_EQ(records[3].at("exit_class"), "input");
    EXPECT_EQ(records[3].at("reason"), (in_ / "gone.png").string() + ": no such file");
    EXPECT_EQ(records[3].at("sha256"), "null");
    EXPECT_EQ(records[4].at("status"), "failed");
    EXPECT_EQ(records[4].at("exit_class"), "conversion");
    EXPECT_NE(records[4].at("reason").find("notes.jpg"), std::string::npos) << records[4].at("reason");

    // Standard input: paths from the current folder; the report appended to the same file.
    fs::remove_all(out_);
    fs::create_directories(out_);
    // The manifest comes from standard input with dir_ as the current folder. Its relative paths
    // then resolve there, and the report name is relative too.
    const auto piped = Tool("--batch - --quiet --report-json report.jsonl < jobs.tsv", "", dir_.path());
    EXPECT_EQ(piped.exitCode, 3) << piped.output;
    EXPECT_EQ(OutFiles(out_), (std::vector<std::string>{"j1.pdf", "j2.pdf", "j3.pdf"}));
    // The report is appended, not replaced: 5 records from the first run plus 5 from this one.
    EXPECT_EQ(ReadReport(report).size(), 10u);
}

// Wrong usage stops the batch before any work, with 2 and nothing written.
TEST_F(BatchTest, MalformedManifestsAndOptionsAreWrongUsage) {
    Manifest(2);
    test::WriteFile(dir_ / "bad.tsv", test::ReadFile(dir_ / "jobs.tsv") + "out/j9.pdf in/p1.jpg\n");
    const std::string jobs = Quote(dir_ / "jobs.tsv");
    // Each pair is the arguments and a piece of the expected message. The last case names a report
    // in a folder that does not exist.
    const std::pair<std::string, std::string> cases[] = {
        {"--batch " + Quote(dir_ / "bad.tsv"), "bad.tsv line 4: no tab"},
        {"--batch " + Quote(dir_ / "none.tsv"), "none.tsv: No such file or directory"},
        {"--batch " + Quote(dir_.path()), "a folder, not a file"},
        {"--batch " + jobs + " -o " + Quote(out_), "leave out -o"},
        {"--batch " + jobs + " --mode image", "--mode does not go with --batch"},
        {"--batch " + jobs + " " + Quote(in_ / "p1.jpg"), "not from the command line"},
        {"--batch " + jobs + " --shard 3/2", "--shard I"},
        {"--batch " + jobs + " --watch " + Quote(in_), "exclude each other"},
        {"--shard 1/2 -o " + Quote(out_) + " " + Quote(in_ / "p1.jpg"), "--shard needs --batch"},
        {"--skip-existing -o " + Quote(out_) + " " + Quote(in_ / "p1.jpg"), "--skip-existing needs --batch"},
        {"--report-json r.jsonl -o " + Quote(out_) + " " + Quote(in_ / "p1.jpg"), "--report-json needs --batch"},
        {"--batch " + jobs + " --report-json " + Quote(dir_ / "no" / "r.jsonl"), "--report-json"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        const auto r = Tool(arguments);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        // out_ stays empty, so each refusal came before any conversion.
        EXPECT_TRUE(fs::is_empty(out_));
    }
}

// A batch stopped by SIGTERM half-way leaves only whole PDFs; run again with --skip-existing it makes only the
// missing ones, redoes an output cut short or foreign, and ends with the same bytes as one run in one go.
TEST_F(BatchTest, AStoppedBatchGoesOnWhereItStopped) {
    // A fixed SOURCE_DATE_EPOCH is given to every run, so that outputs of separate runs can be
    // compared byte for byte.
    const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
    Manifest(12);
    // Larger pictures, so that the batch is still running when it is stopped.
    for (int i = 1; i <= 12; ++i)
        Picture("p" + std::to_string(i) + ".jpg", "-size 900x700 plasma:red-blue -seed " + std::to_string(i));
    // A reference run in its own folder uses a copy of the manifest and a link to the same
    // pictures. The relative paths then give the same inputs and write into whole/out.
    const fs::path whole = dir_ / "whole";
    fs::create_directories(whole / "out");
    fs::copy_file(dir_ / "jobs.tsv", whole / "jobs.tsv");
    fs::create_symlink(in_, whole / "in");
    ASSERT_EQ(Tool("--batch " + Quote(whole / "jobs.tsv") + " --quiet", epoch).exitCode, 0);

    const fs::path tmp = dir_ / "tmp", log = dir_ / "log.txt";
    fs::create_directories(tmp);
    // --jobs 1 makes the PDFs appear one after another, so the stop falls between outputs.
    // Temporaries go to `tmp` and messages to `log`.
    Child child({"--batch", (dir_ / "jobs.tsv").string(), "--jobs", "1"}, tmp, config_, log, {epoch});
    bool seen = false;
    while (child.Running() && !(seen = fs::exists(out_ / "j3.pdf"))) usleep(500);
    ASSERT_TRUE(seen) << test::ReadFile(log);
    child.Signal(SIGTERM);
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 143 is 128 plus SIGTERM's number 15, the usual exit status for a program ended by that
    // signal.
    ASSERT_EQ(WEXITSTATUS(status), 143) << test::ReadFile(log);
    EXPECT_NE(test::ReadFile(log).find("stopped by SIGTERM"), std::string::npos) << test::ReadFile(log);
    const std::vector<std::string> before = OutFiles(out_);
    // Fewer than 12 outputs means the stop came before the batch was done.
    ASSERT_LT(before.size(), 12u);
    for (const std::string& name : before) {
        // Any name not starting with 'j' would be a temporary left in out_. Each name kept must
        // match the reference byte for byte.
        EXPECT_EQ(name.front(), 'j') << "a temporary was left: " << name;
        EXPECT_EQ(test::ReadFile(out_ / name), test::ReadFile(whole / "out" / name)) << name;
    }
    // One output cut short (as a copy by another program would leave it), one that is not a PDF.
    const std::string j1 = test::ReadFile(out_ / "j1.pdf");
    // Two thirds of j1 stand for a cut copy, and j2 gets text that is no PDF.
    test::WriteFile(out_ / "j1.pdf", j1.substr(0, j1.size() * 2 / 3));
    test::WriteFile(out_ / "j2.pdf", "older output");

    // --no-clobber will not replace them.
    const auto refused = Tool("--batch " + Quote(dir_ / "jobs.tsv") + " --skip-existing --no-clobber", epoch);
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_NE(refused.output.find((out_ / "j1.pdf").string()), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find((out_ / "j3.pdf").string()), std::string::npos) << refused.output;
    EXPECT_EQ(test::ReadFile(out_ / "j2.pdf"), "older output");

    const fs::path report = dir_ / "again.jsonl";
    const auto again = Tool("--batch " + Quote(dir_ / "jobs.tsv") + " --skip-existing --report-json " +
                            Quote(report), epoch);
    ASSERT_EQ(again.exitCode, 0) << again.output;
    const auto records = ReadReport(report);
    ASSERT_EQ(records.size(), 12u);
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "j" + std::to_string(i) + ".pdf";
        SCOPED_TRACE(name);
        // j1 and j2 count as redone even when they existed before the rerun, since they were
        // damaged there. Every other output already present is expected as "skipped".
        const bool wasWhole = i > 2 && std::find(before.begin(), before.end(), name) != before.end();
        EXPECT_EQ(records[i - 1].at("status"), wasWhole ? "skipped" : "done");
        EXPECT_EQ(records[i - 1].at("sha256"), Sha256sum(out_ / name));
        // After the rerun every output, redone ones included, equals the one-go reference.
        EXPECT_EQ(test::ReadFile(out_ / name), test::ReadFile(whole / "out" / name));
    }
    // Printed: the PDFs made, not those skipped.
    EXPECT_EQ(again.output.find((out_ / "j3.pdf").string()), std::string::npos) << again.output;
    EXPECT_NE(again.output.find((out_ / "j1.pdf").string()), std::string::npos) << again.output;
    // No temporary is left in `tmp` after the resumed run.
    EXPECT_TRUE(fs::is_empty(tmp));
}

// Two shards run by GNU parallel in two job slots make, between them, every PDF of the manifest once, byte for
// byte as one run in one go makes them; their reports hold each job once.
TEST_F(BatchTest, ShardsUnderGnuParallelMatchOneRun) {
    const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
    Manifest(7);
    ASSERT_EQ(Tool("--batch " + Quote(dir_ / "jobs.tsv") + " --quiet", epoch).exitCode, 0);
    const fs::path sharded = dir_ / "sharded";
    fs::create_directories(sharded / "out");
    fs::copy_file(dir_ / "jobs.tsv", sharded / "jobs.tsv");
    fs::create_symlink(in_, sharded / "in");
    // Runs from the sharded folder so that relative paths resolve against it. GNU parallel
    // replaces {} with 1 and 2 and runs both at once with -j2. --halt now,fail=1 stops everything
    // at the first failure.
    const auto r = test::Run("cd " + Quote(sharded) + " && " + epoch + " XDG_CONFIG_HOME=" + Quote(config_) +
                             " parallel --will-cite --halt now,fail=1 -j2 " + Quote(PICTAVO_CONVERT_TOOL) +
                             " --batch jobs.tsv --shard {}/2 --quiet --report-json report-{}.jsonl ::: 1 2");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Both runs made the same set of names, and each file is compared byte for byte below.
    ASSERT_EQ(OutFiles(sharded / "out"), OutFiles(out_));
    EXPECT_EQ(OutFiles(out_).size(), 7u);
    for (const std::string& name : OutFiles(out_)) {
        EXPECT_EQ(test::ReadFile(sharded / "out" / name), test::ReadFile(out_ / name)) << name;
        ExpectSound(sharded / "out" / name);
    }
    std::vector<std::string> jobs;
    for (const char* shard : {"1", "2"})
        for (const auto& record : ReadReport(sharded / ("report-" + std::string(shard) + ".jsonl"))) {
            // With 2 shards, shard 1 holds the odd job numbers and shard 2 the even ones.
            EXPECT_EQ(std::stoi(record.at("job")) % 2, shard[0] == '1' ? 1 : 0);
            jobs.push_back(record.at("job"));
        }
    // String sorting is enough because all seven numbers are single digits.
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(jobs, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
}

// A picture written slowly into the watched folder is taken only once it is whole; a file that is no picture
// goes to failed/ with its reason, a hidden one is left alone; SIGTERM ends the watch with 0.
TEST_F(BatchTest, AWatchedFolderConvertsWhatSettles) {
    const fs::path hot = dir_ / "hot", tmp = dir_ / "tmp", log = dir_ / "log.txt", report = dir_ / "r.jsonl";
    fs::create_directories(hot);
    fs::create_directories(tmp);
    const std::string png = test::ReadFile(Picture("slow.png", "-size 300x200 plasma:red-blue"));
    // More than 30 pieces of 4096 bytes at 20 ms each takes over 600 ms. That is longer than the
    // 400 ms settle time, though each pause is far shorter.
    ASSERT_GT(png.size(), 4096u * 30);
    Child child({"--watch", hot.string(), "-o", out_.string(), "--report-json", report.string()}, tmp, config_,
                log, {"PICTAVO_WATCH_SETTLE_MS=400"});
    // A name starting with '.' is meant to be ignored, and notes.png is text under a picture's
    // name.
    test::WriteFile(hot / ".partial.png", png.substr(0, 100));
    test::WriteFile(hot / "notes.png", "not a picture");
    // Written a piece every 20 ms, well inside the settle time, for longer than the settle time in all.
    {
        FILE* f = std::fopen((hot / "slow.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (std::size_t at = 0; at < png.size(); at += 4096) {
            // min() gives the last, shorter piece its true length.
            std::fwrite(png.data() + at, 1, std::min<std::size_t>(4096, png.size() - at), f);
            // Each piece is flushed so the watcher sees the file grow. If it took the file early,
            // the bytes moved to done/ would not equal the whole picture checked below.
            std::fflush(f);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::fclose(f);
    }
    bool seen = false;
    // Waits until both files have been moved, or the child has ended.
    while (child.Running() && !(seen = fs::exists(hot / "done" / "slow.png") && fs::exists(hot / "failed" / "notes.png")))
        usleep(1000);
    ASSERT_TRUE(seen) << test::ReadFile(log);
    child.Signal(SIGTERM);
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // A watch ends with 0 on SIGTERM, where a batch ends with 143.
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::ReadFile(log);
    EXPECT_EQ(OutFiles(out_), std::vector<std::string>{"slow.pdf"});
    ExpectSound(out_ / "slow.pdf");
    EXPECT_EQ(test::ReadFile(hot / "done" / "slow.png"), png);
    // The hidden file stays in place; everything else has moved into done/ or failed/.
    EXPECT_EQ(OutFiles(hot), (std::vector<std::string>{".partial.png", "done", "failed"}));
    auto records = ReadReport(report);
    ASSERT_EQ(records.size(), 2u);
    // Sorted by output so the test does not depend on which file the watcher took first.
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.at("output") < b.at("output"); });
    EXPECT_EQ(records[0].at("status"), "failed");
    EXPECT_EQ(records[0].at("inputs"), (hot / "notes.png").string());
    EXPECT_EQ(records[0].at("moved_to"), (hot / "failed" / "notes.png").string());
    EXPECT_NE(records[0].at("reason").find("notes.png"), std::string::npos);
    EXPECT_EQ(records[1].at("status"), "done");
    EXPECT_EQ(records[1].at("output"), (out_ / "slow.pdf").string());
    EXPECT_EQ(records[1].at("moved_to"), (hot / "done" / "slow.png").string());
    EXPECT_EQ(records[1].at("sha256"), Sha256sum(out_ / "slow.pdf"));
    // One PNG gives a one-page PDF.
    EXPECT_EQ(records[1].at("pages"), "1");
    EXPECT_TRUE(fs::is_empty(tmp));

    // A name taken in done/ is never replaced; the output, as in any run, is.
    {
        // A second watcher with a shorter settle time; slow.png arrives again while done/slow.png
        // is taken.
        Child again({"--watch", hot.string(), "-o", out_.string()}, tmp, config_, log,
                    {"PICTAVO_WATCH_SETTLE_MS=100"});
        test::WriteFile(hot / "slow.png", png);
        while (again.Running() && !fs::exists(hot / "done" / "slow-2.png")) usleep(1000);
        again.Signal(SIGTERM);
        // A wait status of 0 means a normal exit with code 0.
        EXPECT_EQ(again.Wait(), 0) << test::ReadFile(log);
        EXPECT_EQ(test::ReadFile(hot / "done" / "slow.png"), png);
        EXPECT_EQ(test::ReadFile(hot / "done" / "slow-2.png"), png);
        ExpectSound(out_ / "slow.pdf");
    }
    // An output folder equal to the watched folder is refused with 2 before watching.
    const auto refused = test::Run("XDG_CONFIG_HOME=" + Quote(config_) + " " + Quote(PICTAVO_CONVERT_TOOL) +
                                   " --watch " + Quote(hot) + " -o " + Quote(hot));
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_NE(refused.output.find("-o is the watched folder"), std::string::npos) << refused.output;
    // A report inside the watched folder is refused too, since the watcher would take it for a
    // picture.
    const auto reportInside = test::Run("XDG_CONFIG_HOME=" + Quote(config_) + " " + Quote(PICTAVO_CONVERT_TOOL) +
                                        " --watch " + Quote(hot) + " -o " + Quote(out_) + " --report-json " +
                                        Quote(hot / "report.jsonl"));
    EXPECT_EQ(reportInside.exitCode, 2) << reportInside.output;
    EXPECT_NE(reportInside.output.find("would be taken for a picture"), std::string::npos) << reportInside.output;
}

} // namespace
} // namespace pictavo
