// Private to the imaging layer: the readers and writers behind TImagingIO, one per library.
#pragma once

#include "platform/imaging/imaging.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo::imaging {

// Why a page cannot be read or written; the caller adds the file name and the page.
class CodecFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a page is wanted.
struct LoadRequest {
    int frame = 0;
    int maxSide =
        0; // > 0: a thumbnail, the reader may decode at a reduced size as long as it stays above this
};

struct Decoded {
    TPixPtr pix;
    double dpiX = 0, dpiY = 0;
    int orientation = 1; // Exif / TIFF orientation code still to apply, 1 = upright
    int decodeDenominator = 1;
    int fullWidth = 0, fullHeight = 0; // the stored picture's size when decoded reduced, else 0
    // Exif data (from the TIFF header on, "Exif\0\0" allowed before it) whose orientation is still to apply,
    // for formats that carry it beside the picture rather than in it.
    std::string exif;
    // The embedded ICC profile the samples are in; empty when the file has none.
    std::string iccProfile;
    // A CMYK picture's inks (8 bits each, C, M, Y, K, rows from the top) beside `pix`, which holds them as
    // sRGB; empty for every other picture. `iccProfile` then describes the inks.
    std::vector<std::uint8_t> cmyk;
};

// One read of a page may take this long; the environment variable PICTAVO_READ_DEADLINE_MS sets another
// limit in milliseconds (tests use it so as not to wait a minute).
inline constexpr std::chrono::seconds kReadTimeLimit{60};

// The end of one read, checked by each reader through its library's progress hook or between rows.
class ReadDeadline {
public:
    ReadDeadline();
    bool Passed() const { return std::chrono::steady_clock::now() >= end_; }
    // "reading took longer than 60 s; ...": why a read stopped by the deadline failed.
    static std::string Message();

private:
    std::chrono::steady_clock::time_point end_;
};

// Throws CodecFailure unless the picture is small enough to allocate.
void CheckPixels(std::uint64_t width, std::uint64_t height);
// Throws CodecFailure unless the picture is small enough and reading it takes at most kMaxPictureBytes: `bytes`,
// what the library and we keep for it (the declared size times the bytes per pixel of each buffer).
void CheckMemory(std::uint64_t width, std::uint64_t height, std::uint64_t bytes);
// The unsigned little-endian number of `size` bytes at `at`; bytes past the end read as 0.
std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, int size);
// "the file has 3 pages" for a page past the last one.
[[noreturn]] void FailPastEnd(int count);
// A working raster from 8-bit interleaved rows of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) channels;
// alpha is kept for Normalize to lay over white.
TPixPtr PixFromInterleaved(const std::uint8_t* data, int width, int height, std::size_t stride, int channels);
// The whole file in memory, for libraries that read from memory; refuses files past `limit` bytes.
std::string ReadWholeFile(const std::filesystem::path& file, std::uint64_t limit);

// libjpeg-turbo. Damaged data (cut short, corrupt) is refused as a failure, thumbnails included.
Decoded ReadJpeg(const std::filesystem::path& file, const LoadRequest& request);
bool JpegHeaderReadable(const std::filesystem::path& file);
// The orientation code (1..8) of an Exif APP1 block's data, 1 when it has none.
int ExifOrientationOf(const unsigned char* app1, std::size_t size);
// Mean structural similarity of two 8-bit grey pictures of one size (0 when they are not such a pair).
double MeanSsim(const PIX* first, const PIX* second);
// The lowest quality whose coding of `pix` keeps kAutoJpegSimilarity.
int ChooseJpegQuality(const PIX* pix, int smoothing);
// `iccProfile`: written when it describes the samples coded (grey or RGB), left out otherwise.
// `quality` may be kAutoJpegQuality.
std::string WriteJpeg(const PIX* pix, int quality, int smoothing, double dpiX, double dpiY,
                      std::string_view iccProfile = {});
// CMYK ink amounts (C, M, Y, K bytes, rows from the top) as a CMYK JPEG in Adobe's inverted form, with
// `iccProfile` where it is a CMYK profile.
std::string WriteCmykJpeg(const std::vector<std::uint8_t>& inks, int width, int height, int quality, int smoothing,
                          double dpiX, double dpiY, std::string_view iccProfile = {});

// libtiff.
Decoded ReadTiff(const std::filesystem::path& file, const LoadRequest& request);
int TiffPageCount(const std::filesystem::path& file); // 0 when unreadable
// `iccProfile`: written as tag 34675 when it describes the samples (see PixProfileComponents).
std::string WriteTiff(const PIX* pix, double dpiX, double dpiY, std::string_view iccProfile = {});
// The components an ICC profile of this picture's samples has: 3 for colour and colour-mapped pictures, 1 for
// grey; 0 for black and white, whose two values no profile is kept for.
int PixProfileComponents(const PIX* pix);

// giflib: frames drawn over one another as a viewer shows them, transparency over white.
Decoded ReadGif(const std::filesystem::path& file, const LoadRequest& request);
int GifFrameCount(const std::filesystem::path& file); // 0 when unreadable

// libpng: every colour type and depth; transparency over white.
Decoded ReadPng(const std::filesystem::path& file, const LoadRequest& request);
bool PngHeaderReadable(const std::filesystem::path& file);

// Leptonica: PNM bitmaps and 8-bit PNM, uncompressed BMP, JPEG 2000 (file format and code stream).
Decoded ReadWithLeptonica(const std::filesystem::path& file, const LoadRequest& request);
bool LeptonicaHeaderReadable(const std::filesystem::path& file);
// Whether Leptonica reads the file's samples (8 bits or fewer); true when the header cannot be read, so
// that Leptonica reports why.
bool LeptonicaReadsDepth(const std::filesystem::path& file);
// `iccProfile`: written as an iCCP chunk when it describes the samples (see PixProfileComponents).
std::string WritePng(const PIX* pix, std::string_view iccProfile = {});
std::string WriteBmp(const PIX* pix);
std::string WriteGif(const PIX* pix);

// ImageMagick, the coder named explicitly ("PCX", "DCX", "ICO", "CUR", "TGA", "WBMP", "PSD", "WMF", "BMP",
// "PNM"), never guessed. A PSD file and an icon are one page each: the composite, the largest image.
Decoded ReadWithMagick(const std::filesystem::path& file, std::string_view coder, const LoadRequest& request);
int MagickFrameCount(const std::filesystem::path& file, std::string_view coder); // 0 when unreadable

// DCMTK.
Decoded ReadDicom(const std::filesystem::path& file, const LoadRequest& request);
int DicomFrameCount(const std::filesystem::path& file); // 0 when unreadable

// libheif: HEIF (HEVC) and AVIF; every top-level picture is a page, turned and cropped as the file says.
Decoded ReadHeif(const std::filesystem::path& file, const LoadRequest& request);
int HeifFrameCount(const std::filesystem::path& file); // 0 when unreadable

// libwebp: lossy, lossless, alpha; an animation is shown by its first frame.
Decoded ReadWebp(const std::filesystem::path& file, const LoadRequest& request);
int WebpFrameCount(const std::filesystem::path& file); // 0 when unreadable

// libjxl: the first frame, turned as the file says.
Decoded ReadJxl(const std::filesystem::path& file, const LoadRequest& request);
int JxlFrameCount(const std::filesystem::path& file); // 0 when unreadable

// LibRaw.
Decoded ReadRaw(const std::filesystem::path& file, const LoadRequest& request);
bool RawReadable(const std::filesystem::path& file);

} // namespace pictavo::imaging
