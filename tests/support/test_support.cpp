/*
 * Runs the external tools the tests compare against (ImageMagick's convert, MuPDF's mutool, and
 * poppler's pdftoppm, pdftotext and pdfinfo) through the shell and reads their results back.
 * Command lines are built from Quote'd paths, and Run returns standard output and standard error
 * together with the exit code. Each renderer writes a PPM into a TempDir that is removed when the
 * call returns, after ParsePnm has read it. When a tool fails, the result is empty Pixels, an
 * empty word list or -1 rather than an exception. Psnr and MaxDifference compare two rasters
 * sample by sample.
 */
#include "support/test_support.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <sys/wait.h>

namespace pictavo::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pictavo-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself and creates the folder with mode
    // 0700.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload is used so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
}

CommandResult Run(const std::string& commandLine) {
    CommandResult result;
    // If popen fails, the result keeps exitCode -1 and empty output.
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    // A command killed by a signal also reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Quote(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (char c : path.string()) {
        // A quote closes the quoted text, adds an escaped quote and reopens it: a'b becomes
        // 'a'\''b'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string MuPdfComplaints(const std::string& output) {
    std::string kept;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        // Every kept line gets a newline, even a last line that had none.
        if (line.find("ICC support is not available") == std::string::npos) kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

Pixels ParsePnm(const std::string& bytes) {
    Pixels p;
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    in >> magic;
    auto skipComments = [&] {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string line;
            std::getline(in, line);
            in >> std::ws;
        }
    };
    // Comments are skipped only before the width, height and maximum value.
    skipComments();
    in >> p.width;
    skipComments();
    in >> p.height;
    skipComments();
    in >> maxValue;
    // This consumes the single whitespace byte after the maximum value, where the binary samples
    // begin.
    in.get();
    if ((magic != "P5" && magic != "P6") || maxValue != 255 || p.width <= 0 || p.height <= 0) return {};
    p.channels = magic == "P5" ? 1 : 3;
    // For example, a 96x64 P6 image needs 96 * 64 * 3 = 18432 bytes; fewer bytes read give empty
    // Pixels.
    const std::size_t size = static_cast<std::size_t>(p.width) * p.height * p.channels;
    p.data.resize(size);
    in.read(p.data.data(), static_cast<std::streamsize>(size));
    if (static_cast<std::size_t>(in.gcount()) != size) return {};
    return p;
}

Pixels ReferenceRgb(const std::filesystem::path& image, int frame, bool coalesce) {
    TempDir dir;
    const auto out = dir / "ref.ppm";
    // The [n] suffix makes ImageMagick read only frame n.
    std::string source = Quote(image) + "[" + std::to_string(frame) + "]";
    if (coalesce) {
        // Every frame drawn over the ones before it; then the one asked for.
        const auto frames = Run(std::string(kConvert) + " " + Quote(image) + " -coalesce " + Quote(dir / "frame-%d.miff"));
        if (frames.exitCode != 0) return {};
        source = Quote(dir / ("frame-" + std::to_string(frame) + ".miff"));
    }
    // -type TrueColor makes grey sources come out as 3-channel P6 too.
    const auto r = Run(std::string(kConvert) + " " + source + " -alpha off -depth 8 -colorspace sRGB -type TrueColor " +
                       Quote(out));
    if (r.exitCode != 0) return {};
    return ParsePnm(ReadFile(out));
}

Pixels RenderMuPdf(const std::filesystem::path& pdf, int width, int height, int page) {
    TempDir dir;
    const auto out = dir / "page.ppm";
    const auto r = Run("mutool draw -q -w " + std::to_string(width) + " -h " + std::to_string(height) +
                       " -F ppm -o " + Quote(out) + " " + Quote(pdf) + " " + std::to_string(page));
    if (r.exitCode != 0) return {};
    return ParsePnm(ReadFile(out));
}

std::vector<PdfWord> PdfTextWords(const std::filesystem::path& pdf, int page, const std::string& password) {
    // -upw passes the user password; "-" sends the text to standard output.
    const CommandResult r = Run("pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                (password.empty() ? "" : " -upw " + Quote(password)) + " " + Quote(pdf) + " -");
    static const std::regex word(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    std::vector<PdfWord> words;
    if (r.exitCode != 0) return words;
    // Group 5 is the word's text as pdftotext wrote it, and groups 1 to 4 are the coordinates.
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), word), end; it != end; ++it)
        words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return words;
}

Pixels RenderPoppler(const std::filesystem::path& pdf, int width, int height, int page) {
    TempDir dir;
    const std::string number = std::to_string(page);
    // -singlefile makes pdftoppm name the output page.ppm, without a page-number suffix.
    const auto r = Run("pdftoppm -f " + number + " -l " + number + " -singlefile -scale-to-x " + std::to_string(width) + " -scale-to-y " +
                       std::to_string(height) + " " + Quote(pdf) + " " + Quote(dir / "page"));
    if (r.exitCode != 0) return {};
    return ParsePnm(ReadFile(dir / "page.ppm"));
}

int PdfinfoPages(const std::filesystem::path& pdf) {
    const auto r = Run("pdfinfo " + Quote(pdf));
    std::smatch m;
    static const std::regex pages("Pages:\\s+(\\d+)");
    // Returns -1 when pdfinfo fails or prints no Pages line.
    return r.exitCode == 0 && std::regex_search(r.output, m, pages) ? std::stoi(m[1]) : -1;
}

int MuPdfPages(const std::filesystem::path& pdf) {
    const auto r = Run("mutool pages " + Quote(pdf));
    if (r.exitCode != 0) return -1;
    int count = 0;
    // Counts each occurrence of "<page pagenum=" in mutool's output, searching again one byte
    // after each match.
    for (std::size_t at = r.output.find("<page pagenum="); at != std::string::npos;
         at = r.output.find("<page pagenum=", at + 1))
        ++count;
    return count;
}

double Psnr(const Pixels& a, const Pixels& b) {
    // Empty data returns 0 as well, even when the sizes match.
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.data.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i) {
        const double d = static_cast<unsigned char>(a.data[i]) - static_cast<unsigned char>(b.data[i]);
        sum += d * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    // Mean squared error 1 gives 10 * log10(65025), about 48.13 dB.
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.data.size())));
}

int MaxDifference(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) return -1;
    int worst = 0;
    for (std::size_t i = 0; i < a.data.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<unsigned char>(a.data[i]) - static_cast<unsigned char>(b.data[i])));
    return worst;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    // The file is truncated first; a failed write goes unreported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace pictavo::test
