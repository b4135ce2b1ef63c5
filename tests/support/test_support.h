// Helpers shared by the test suites: temporary folders, files, and the external PDF clients.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo::test {

// A private folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

// Runs a shell command line; the caller quotes its arguments (see Quote).
CommandResult Run(const std::string& commandLine);
std::string Quote(const std::filesystem::path& path);

// What MuPDF said about a file, without the notice about its own build (no colour management here).
std::string MuPdfComplaints(const std::string& output);

// An 8-bit raster read back from a client or an independent decoder.
struct Pixels {
    int width = 0, height = 0, channels = 0; // 1 gray, 3 RGB
    std::string data;
    int At(int x, int y, int c) const {
        return static_cast<unsigned char>(data[(static_cast<std::size_t>(y) * width + x) * channels + c]);
    }
};

// Parses a binary PGM (P5) or PPM (P6) image of 8-bit samples; empty Pixels on anything else.
Pixels ParsePnm(const std::string& bytes);
// The picture as ImageMagick decodes it, as 8-bit RGB without alpha; `frame` of an animation, with the
// frames before it drawn underneath when `coalesce` is set.
Pixels ReferenceRgb(const std::filesystem::path& image, int frame = 0, bool coalesce = false);
// Page 1 of a PDF drawn at exactly width x height pixels, as RGB, by MuPDF and by poppler.
Pixels RenderMuPdf(const std::filesystem::path& pdf, int width, int height, int page = 1);
Pixels RenderPoppler(const std::filesystem::path& pdf, int width, int height, int page = 1);
// A word poppler's text extraction finds, with its box in points from the page's top-left corner.
struct PdfWord {
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
// The words of a page as `pdftotext -bbox` gives them, in its reading order.
std::vector<PdfWord> PdfTextWords(const std::filesystem::path& pdf, int page = 1, const std::string& password = "");

// The page count pdfinfo reports; -1 when it cannot read the file.
int PdfinfoPages(const std::filesystem::path& pdf);
// The number of pages MuPDF finds (it repairs damaged files as it reads them); -1 when it cannot read the file.
int MuPdfPages(const std::filesystem::path& pdf);
// Peak signal-to-noise ratio in dB of two rasters of the same size (infinity when equal, 0 when sizes differ).
double Psnr(const Pixels& a, const Pixels& b);
// The largest difference of one sample; -1 when sizes differ.
int MaxDifference(const Pixels& a, const Pixels& b);

// ImageMagick's real command (the first "convert" on PATH may be something else).
inline constexpr const char* kConvert = "/usr/bin/convert";

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace pictavo::test
