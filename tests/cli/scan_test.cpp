// Scanning through SANE's virtual `test` scanner (no hardware): CTest points SANE_CONFIG_DIR at a folder that
// enables only that backend. Its default scan area is 80 x 100 mm; its feeder holds 10 sheets.
#include "convert_fixture.h"

#include "platform/imaging/scanner.h"
#include "support/sane_test_environment.h"

#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace pictavo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFeeder = "Automatic Document Feeder";

std::vector<std::pair<double, double>> PageSizes(const fs::path& pdf) {
    const std::string info = test::Run("pdfinfo -f 1 -l 100 " + test::Quote(pdf)).output;
    std::vector<std::pair<double, double>> sizes;
    const std::regex line(R"(Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator(); ++it)
        sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return sizes;
}

// The image XObjects' dictionaries, one a line, as MuPDF shows them.
std::string ImageDictionaries(const fs::path& pdf) {
    const std::string all = test::Run("mutool show " + test::Quote(pdf) + " grep").output;
    std::string images;
    std::size_t at = 0;
    while ((at = all.find('\n', at)) != std::string::npos) {
        const std::size_t next = all.find('\n', at + 1);
        const std::string line = all.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (line.find("/Subtype/Image") != std::string::npos) images += line + "\n";
        at = at + 1;
    }
    return images;
}

void ExpectValidPdf(const fs::path& pdf) {
    const auto check = test::Run("qpdf --check " + test::Quote(pdf));
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

class ScanTest : public test::ConvertFixture {};

TEST(ScanDevices, TheTestBackendListsItsDevices) {
    const std::vector<TScannerInfo> devices = ListScanners();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().name, "test:0");
    EXPECT_EQ(devices.front().vendor, "Noname");
    const std::vector<std::string> sources = ScannerSources("test");
    EXPECT_NE(std::find(sources.begin(), sources.end(), kFeeder), sources.end());
    EXPECT_THROW(ScannerSources("nosuch"), ScanError);
}

// The area is 80 x 100 mm whatever the resolution: the page measures it, not the rounded pixel count
// (236 px at 75 dpi would be 226.56 pt; 80 mm is 226.77 pt).
TEST_F(ScanTest, PagesHaveTheSizeScannedAtEveryResolution) {
    for (const int dpi : {75, 150}) {
        SCOPED_TRACE(dpi);
        const std::string name = "grey" + std::to_string(dpi);
        const auto r = Convert("--scan test --scan-pages 3 --scan-resolution " + std::to_string(dpi) + " --name " + name);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const fs::path pdf = out_ / (name + ".pdf");
        ExpectValidPdf(pdf);
        const auto sizes = PageSizes(pdf);
        ASSERT_EQ(sizes.size(), 3u);
        for (const auto& [w, h] : sizes) {
            EXPECT_NEAR(w, 226.8, 0.05);
            EXPECT_NEAR(h, 283.5, 0.05);
        }
        const std::string images = ImageDictionaries(pdf);
        const int pixels = dpi == 75 ? 236 : 472;
        EXPECT_NE(images.find("/Width " + std::to_string(pixels)), std::string::npos) << images;
    }
}

// Grey and colour as JPEG, line art (made from grey: the test scanner has no line-art mode) as Group 4;
// --keep-original keeps grey lossless.
TEST_F(ScanTest, EachModeIsStoredItsWay) {
    struct Case {
        const char* options;
        const char* filter;
        const char* colourSpace;
    };
    const Case cases[] = {
        {"--scan-mode gray", "/Filter/DCTDecode", "/ColorSpace/DeviceGray"},
        {"--scan-mode color", "/Filter/DCTDecode", "/ColorSpace/DeviceRGB"},
        {"--scan-mode lineart", "/Filter/CCITTFaxDecode", "/ColorSpace/DeviceGray"},
        {"--scan-mode gray --keep-original", "/Filter/FlateDecode", "/ColorSpace/DeviceGray"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string name = "mode" + std::to_string(++n);
        const auto r = Convert("--scan test --scan-resolution 100 --name " + name + " " + c.options);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const fs::path pdf = out_ / (name + ".pdf");
        ExpectValidPdf(pdf);
        const std::string images = ImageDictionaries(pdf);
        EXPECT_NE(images.find(c.filter), std::string::npos) << images;
        EXPECT_NE(images.find(c.colourSpace), std::string::npos) << images;
        if (std::string(c.filter) == "/Filter/CCITTFaxDecode") {
            EXPECT_NE(images.find("/K -1"), std::string::npos);
        }
    }
    // The test scanner's picture is solid black: so is the line-art page as MuPDF draws it.
    const test::Pixels drawn = test::RenderMuPdf(out_ / "mode3.pdf", 48, 60);
    ASSERT_EQ(drawn.width, 48);
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) ASSERT_EQ(drawn.At(x, y, 0), 0) << x << "," << y;
}

// The feeder runs until it is empty (10 sheets) and the pages take the names "Scan N", in the per-page mode
// and in the bookmarks.
TEST_F(ScanTest, TheFeederRunsUntilEmptyAndPagesAreNamedScanN) {
    const auto r = Convert("--scan test --scan-source '" + std::string(kFeeder) +
                           "' --scan-resolution 30 --mode image --bookmarks");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (int i = 1; i <= 10; ++i) EXPECT_TRUE(fs::exists(out_ / ("Scan " + std::to_string(i) + ".pdf"))) << i;
    EXPECT_FALSE(fs::exists(out_ / "Scan 11.pdf"));
    const auto outline = test::Run("mutool show " + test::Quote(out_ / "Scan 4.pdf") + " outline");
    EXPECT_NE(outline.output.find("Scan 4"), std::string::npos) << outline.output;
    EXPECT_EQ(outline.output.find(".tif"), std::string::npos) << outline.output;
}

// Files first, then the scanned pages; the single PDF is named after the first file and the last scan.
TEST_F(ScanTest, ScannedPagesFollowTheFiles) {
    ASSERT_EQ(test::Run(std::string(test::kConvert) + " -size 20x30 xc:gray " + test::Quote(in_ / "first.png")).exitCode, 0);
    const auto r = Convert(test::Quote(in_ / "first.png") + " --scan test --scan-pages 2 --scan-resolution 50 --report");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("first.png page 1: re-encoded (keeping not asked for)\n"
                            "Scan 1 page 1: re-encoded (keeping not asked for)\n"
                            "Scan 2 page 1: re-encoded (keeping not asked for)\n"),
              std::string::npos)
        << r.output;
    const fs::path pdf = out_ / "first_Scan 2.pdf";
    ASSERT_TRUE(fs::exists(pdf)) << r.output;
    const auto sizes = PageSizes(pdf);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], std::make_pair(20.0, 30.0));
    EXPECT_NEAR(sizes[2].first, 226.8, 0.05);
}

// The report counts a scanned page as the picture the scanner delivered (grey: a byte a pixel; line art: a
// bit, rows in whole bytes), not as the file it waited in on the way to its PDF.
TEST_F(ScanTest, TheReportCountsTheScannedPictures) {
    for (const char* mode : {"gray", "lineart"}) {
        SCOPED_TRACE(mode);
        const auto r = Convert("--scan test --scan-pages 2 --scan-resolution 50 --report --keep-original --name s "
                               "--scan-mode " + std::string(mode));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Each page's picture as the PDF holds it: width and height, kept or coded again at its own size.
        const std::string list = test::Run("pdfimages -list " + test::Quote(out_ / "s.pdf")).output;
        const std::regex image(R"(\n +\d+ +\d+ image +(\d+) +(\d+) )");
        std::uint64_t scanned = 0;
        int images = 0;
        for (auto it = std::sregex_iterator(list.begin(), list.end(), image); it != std::sregex_iterator();
             ++it, ++images) {
            const std::uint64_t width = std::stoull((*it)[1]), height = std::stoull((*it)[2]);
            scanned += std::string(mode) == "gray" ? width * height : (width + 7) / 8 * height;
        }
        ASSERT_EQ(images, 2) << list;
        std::string grouped = std::to_string(scanned);
        for (int at = static_cast<int>(grouped.size()) - 3; at > 0; at -= 3)
            grouped.insert(static_cast<std::size_t>(at), ",");
        EXPECT_NE(r.output.find("Total: " + grouped + " bytes read, "), std::string::npos) << r.output;
    }
}

TEST_F(ScanTest, AnUnknownDeviceIsAClearErrorAndWritesNothing) {
    const auto r = Convert("--scan nosuch");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("pictavo-convert: scanner \"nosuch\": there is no such scanner"), std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::is_empty(out_));
    const auto source = Convert("--scan test --scan-source Drawer");
    EXPECT_EQ(source.exitCode, 1);
    EXPECT_NE(source.output.find("scanner \"test\": the scanner has no source \"Drawer\" (it offers \"Flatbed\""),
              std::string::npos)
        << source.output;
    EXPECT_TRUE(fs::is_empty(out_));
    const auto usage = Convert("--scan-pages 2 x.png");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("--scan-pages needs --scan DEVICE"), std::string::npos) << usage.output;
}

TEST_F(ScanTest, ListScannersGivesNameVendorAndModel) {
    const auto r = test::Run(test::Quote(PICTAVO_CONVERT_TOOL) + " --list-scanners");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("test:0\tNoname\tfrontend-tester\n"), std::string::npos) << r.output;
    const auto help = test::Run(test::Quote(PICTAVO_CONVERT_TOOL) + " --help").output;
    for (const char* option : {"--scan DEVICE", "--scan-pages N", "--scan-resolution DPI",
                               "--scan-mode color|gray|lineart", "--scan-source NAME", "--list-scanners"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// Stopped on page 2 of the feeder's pages: the scan ends there, page 1 stands.
TEST(ScanCancel, AStopMidPageEndsTheScan) {
    TScanRequest request;
    request.device = "test";
    request.source = kFeeder;
    request.resolution = 100;
    std::atomic<int> stop{0};
    std::vector<TScannedPage> pages;
    int lastPercent = -1;
    const TScanOutcome outcome = Scan(
        request, &stop, [&](TScannedPage page) { pages.push_back(std::move(page)); },
        [&](int page, int percent) {
            lastPercent = percent;
            if (page == 2 && percent > 0) stop = 1;
        });
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.pages, 1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_LT(lastPercent, 100);
    EXPECT_EQ(pixGetDepth(pages[0].pix.get()), 8);
    // The resolution the 80 mm area and the pixels give, a hair from the nominal one.
    EXPECT_NEAR(pages[0].dpiX, pixGetWidth(pages[0].pix.get()) * 25.4 / 80, 1e-6);
    EXPECT_NEAR(pages[0].dpiX, 100, 1);
}

// SIGINT while the scanner is at work: nothing is written, the exit says the signal.
TEST_F(ScanTest, AnInterruptDuringTheScanWritesNothing) {
    const fs::path temp = dir_ / "tmp";
    fs::create_directories(temp);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", temp.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        execl(PICTAVO_CONVERT_TOOL, PICTAVO_CONVERT_TOOL, "-o", out_.c_str(), "--scan", "test", "--scan-source",
              kFeeder, "--scan-resolution", "600", "--scan-mode", "color", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once the first page is kept, the second is under way: interrupt then.
    bool firstPage = false;
    for (int i = 0; i < 6000 && !firstPage; ++i) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(temp, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename() == "Scan 1.tif") firstPage = true;
        if (!firstPage) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(firstPage);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_TRUE(fs::is_empty(out_));
    EXPECT_TRUE(fs::is_empty(temp)); // the scanned pages went with their private folder
}

} // namespace
} // namespace pictavo
