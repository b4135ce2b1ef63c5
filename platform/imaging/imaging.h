// The imaging layer: loads one page of a picture file into a working raster, applies the page effects and
// writes the result as a complete image file. Every format is read and written by a library made for it.
// Nothing here needs Qt. Errors are thrown as ImagingError with a message a user can act on.
#pragma once

#include "pdf/raster.h"
#include "pdf/singleimage/single_image_writer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct Pix; // Leptonica's raster
typedef struct Pix PIX;

namespace pictavo {

// Names the file and, for reading, the page (1-based) and the reason: "scan.tif: page 3 cannot be read: ...".
class ImagingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// clang-format off
enum class TImagingFileType { Unknown, TIFF, GIF, JPEG, PCX, BMP, ICO, CUR, PNG, DICOM, WMF, EMF, TGA, PNM, WBMP, JP2,
                              J2K, DCX, RAW, PSD, HEIF, AVIF, WEBP, JXL };
// clang-format on

// The kind's display name ("TIFF Bitmap", "CompuServe Bitmap", ...); "" for Unknown.
std::string_view FileTypeName(TImagingFileType type);

enum class TImagingSaveFormat { TIFF, GIF, JPEG, PNG, BMP };

// The format the prepared picture is written in, by the kind loaded: TIFF, GIF, JPEG and PNG as themselves,
// camera RAW as JPEG, every other known kind as BMP; nothing (nullopt) for Unknown.
std::optional<TImagingSaveFormat> SaveFormatFor(TImagingFileType type);

// A JPEG quality that asks for the lowest quality keeping the picture's look (mean SSIM of the luminance at
// least kAutoJpegSimilarity, judged on tiles of the picture), between kMinAutoJpegQuality and kMaxAutoJpegQuality.
inline constexpr int kAutoJpegQuality = -1;
inline constexpr double kAutoJpegSimilarity = 0.95;
inline constexpr int kMinAutoJpegQuality = 30;
inline constexpr int kMaxAutoJpegQuality = 95;

struct TImagingParams {
    int FrameIndex = 0;                                    // page or frame (0-based) the next load reads
    TImagingFileType FileType = TImagingFileType::Unknown; // what the last load really read
    int Width = 0, Height = 0;                             // pixels of the working picture
    int JpegQuality = 80;                                  // 1..100, or kAutoJpegQuality
    int JpegSmoothing = 0;                                 // 0..100, the encoder's input smoothing
    double DpiX = 0, DpiY = 0;                             // 0 when the file gives none
    int PDFPaperWidth = 595, PDFPaperHeight = 842;         // points
};

// Sole owner of one Leptonica PIX, freed with pixDestroy.
struct TPixDeleter {
    void operator()(PIX* pix) const noexcept;
};
using TPixPtr = std::unique_ptr<PIX, TPixDeleter>;

// Pixels as 8-bit R, G, B, A quadruples, rows from the top without padding.
struct TImagingBitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    int sourceWidth = 0, sourceHeight = 0; // the picture's full size, upright
    int decodeDenominator = 1;             // 2, 4 or 8 when the decoder itself produced a reduced picture
};

class TImagingView;

class TImagingIO {
public:
    TImagingParams Params;
    bool PrefixStreamHeader = false; // kept off: what is written is always a plain image file

    // Loads page Params.FrameIndex, the reader chosen by the content (by the extension where the format has
    // no signature); sets FileType, Width, Height and the resolution. Turns the picture upright (Exif and
    // TIFF orientation) and lays transparency over white. On failure throws ImagingError and leaves the view
    // empty with FileType Unknown; a JPEG the decoder finds damaged (cut short, corrupt) is such a failure.
    void LoadImageFile(const std::filesystem::path& fileName);
    // Appends a complete file of that format holding the working picture (JPEG with JpegQuality and
    // JpegSmoothing). With `inks`, a CMYK page that only flips touched goes into a JPEG as its inks, with
    // their profile (as ToPicture gives it). Throws ImagingError when the view is empty or the encoder fails.
    void SaveImageToStream(std::string& out, TImagingSaveFormat format, bool inks = false);
    void SaveImageToStream(std::ostream& out, TImagingSaveFormat format);

private:
    friend class TImagingView;
    explicit TImagingIO(TImagingView& view) : view_(view) {}
    TImagingView& view_;
};

// Effects on the working picture; each does nothing on an empty view.
class TImagingProc {
public:
    // 0 mirrors left-right, 1 top-bottom.
    void Flip(int direction);
    // Spreads the levels over the full range (each colour channel on its own).
    void HistAutoEqualize();
    // To 8-bit grey (luma weights 0.299, 0.587, 0.114).
    void ConvertToGray();
    // To 1 bit: a pixel darker than the threshold becomes black. -1 works the threshold out (Otsu), -2 takes
    // the maximum-entropy one (Kapur), 1..255 is used as given; other values, and 1-bit pictures, stay.
    void ConvertToBWThreshold(int threshold);
    // The turn in degrees (anticlockwise positive) that straightens the picture, searched within
    // +-angleRange/2 to `precision`, on a black-and-white copy resampled to resampleWidth pixels wide (0: as
    // it is), its edges taken first when edgeDetect is set. 0 when nothing to measure, or when the skew is
    // not found with real confidence (a photo, a drawing without lines of text) or is below 0.1 degrees.
    double DetectSkew(int resampleWidth, double angleRange, double precision, bool edgeDetect);
    // Turns by `angle` degrees, anticlockwise positive, bringing in white on a canvas that holds the whole
    // turned picture, then brings it back to the picture's own size where only white lies outside that size;
    // nothing of the picture is cut away. Antialias uses area mapping (antialiasMode 0, the only mode);
    // without it pixels are sampled. Quarter turns move the pixels exactly and cut nothing.
    void RotateAndCrop(double angle, bool antialias, int antialiasMode);
    // Brings the picture down to width x height pixels (a side already at or below its size stays), by area
    // averaging. A 1-bit picture stays 1-bit: averaged as grey, then thresholded so that a stroke one pixel
    // thin still leaves a mark. The resolution it carries is left as it was. Never enlarges.
    void ResampleTo(int width, int height);

private:
    friend class TImagingView;
    explicit TImagingProc(TImagingView& view) : view_(view) {}
    TImagingView& view_;
};

class TImagingView {
private:
    TPixPtr pix_; // first: IO and Proc refer to it

public:
    TImagingView() : IO(*this), Proc(*this) {}
    TImagingView(const TImagingView&) = delete;
    TImagingView& operator=(const TImagingView&) = delete;

    TImagingIO IO;
    TImagingProc Proc;

    // Back to the state of a fresh view: no picture (drawn white), FileType Unknown, size 0. The caller's
    // parameters (FrameIndex, JPEG settings, paper) stay.
    void Blank();
    int Width() const;
    int Height() const;
    bool Empty() const { return !pix_; }

    // The working raster (1, 8 or 32 bits per pixel; 8 bits may carry a colour map), or nullptr.
    const PIX* Pix() const { return pix_.get(); }
    // Takes a raster as the working picture, brought to one of the forms above (alpha over white); Width
    // and Height follow it.
    void SetPix(TPixPtr pix);
    // For the single-image PDF writer: 1-bit pictures as they are, everything else as 24-bit BGR.
    TSIRaster ToSIRaster() const;
    // The working picture as the PDF library stores it, with its profile and resolution: black and white
    // as 1-bit grey, grey as 8-bit grey, a colour map as a palette of the fewest bits that hold it, colour
    // as 8-bit RGB; a CMYK page that only flips touched as its inks. Empty (width 0) when the view is empty.
    // Without `withSamples` only its form and size; without `inks` a CMYK page as its colours.
    TPDFPicture ToPicture(bool withSamples = true, bool inks = true) const;
    // For display: the working picture as RGBA.
    TImagingBitmap ToBitmap() const;
    // The ICC profile the working picture's samples are in, as the file embedded it; empty when it had none
    // or an effect changed what the samples mean (grey, black and white). Written with the picture as JPEG.
    const std::string& IccProfile() const { return iccProfile_; }

private:
    friend class TImagingIO;
    friend class TImagingProc;
    void Replace(TPixPtr pix);
    bool HasInks() const; // the inks still say what the picture shows
    std::string iccProfile_;
    // A CMYK page's inks as read (rows of C, M, Y, K bytes), while nothing but flips changed the picture,
    // and their profile; empty otherwise.
    std::vector<std::uint8_t> cmyk_;
    std::string cmykProfile_;
};

// A JPEG file decoded and coded again row by row at `quality` and `smoothing`, never holding the whole
// picture: the pixels that loading it and saving it as JPEG give, for pages no effect touches. The picture is
// not turned: `orientation` is its Exif orientation, for the drawing to apply. nullopt when the file cannot be
// taken this way (CMYK, damaged, too large): the ordinary way then decides. Throws ImagingError where the
// ordinary way would fail the same way after the same time (too many scans, the read's deadline).
struct TJpegTranscode {
    std::string jpeg;
    int orientation = 1;
    int width = 0, height = 0;
    double dpiX = 0, dpiY = 0;
};
std::optional<TJpegTranscode> TranscodeJpeg(const std::filesystem::path& file, int quality, int smoothing);

// A JPEG file's coded data read whole, its coefficients decoded but no pixels: whether a reader can draw all of
// it. Not sound: damage, scans that add nothing or too many of them (reason in the decoder's words), or a
// picture over the pixel or memory limit (tooLarge).
struct TJpegDataCheck {
    bool sound = false;
    bool tooLarge = false;
    std::string reason;
};
TJpegDataCheck CheckJpegData(std::string_view jpeg);

// Standard error as the programs' own messages use it: it reaches the terminal even while a library that
// prints its own lines on standard error runs silenced (see library_output_p.h).
std::FILE* MessageStream();

namespace imaging {
// Has the PDF library open every colour profile with Little CMS before it embeds one (SetIccProfileCheck).
// Each program calls it once at start.
void InstallIccProfileCheck();
} // namespace imaging

// The Exif orientation code (1..8) of a JPEG file's bytes; 1 when it has none.
int JpegOrientation(std::string_view jpeg);

// Pages or frames in the file judged from its content (TIFF pages, DCX pages, DICOM frames; 1 for the other
// readable kinds, among them an animated GIF, shown by its first frame, and an icon file, shown by its
// largest image); 0 when the file is missing, unreadable or of a kind not read here.
int ImageFrameCount(const std::filesystem::path& fileName);

// One page or frame, upright and over white, at full size. Throws ImagingError.
TImagingBitmap LoadFrameBitmap(const std::filesystem::path& fileName, int frame);
// The same reduced so that its longer side is at most maxSide. JPEG is decoded at 1/2, 1/4 or 1/8 by the
// decoder itself and camera RAW at half size, so a large photo is never decoded in full. Throws ImagingError.
TImagingBitmap LoadThumbnail(const std::filesystem::path& fileName, int frame, int maxSide);

} // namespace pictavo
