// Converting one page of a picture file onto the selected page of a document: load it into the working
// image, apply the effects of the settings in their fixed order, hand the picture to the PDF library (a page
// coded as JPEG through the temporary file "tmp.dat"), then size the page and draw the picture
// (page_layout.h).
#pragma once

#include "pdf/file_bytes.h"
#include "pdf/raster.h"
#include "pdf/text_layer.h"
#include "conversion/page_layout.h"
#include "platform/imaging/imaging.h"
#include "platform/imaging/ocr.h"
#include "settings/page_image_settings.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

class TLectern;
class TPrivateTempFolder;

// The reason a page was coded again when nothing but the settings' choice not to keep stood in the way.
inline constexpr std::string_view kKeepingNotAsked = "keeping not asked for";

// One page prepared for its document: the picture after its effects, as a complete image file or as the
// picture itself.
struct TPreparedPage {
    std::filesystem::path fileName;
    int pageIndex = 0;
    std::string imageFile;
    std::shared_ptr<const TPDFPicture> picture; // instead of imageFile: the decoded picture, stored as the
                                                // PDF library decides
    // imageFile holds inks (a CMYK JPEG): the same page as colours, for a document that cannot hold them as
    // they are (PDF/A, where they have no usable profile).
    std::string coloursImageFile;
    std::shared_ptr<const TMappedFile> source; // instead of imageFile: page `pageIndex` of this whole file
    std::uint32_t sourceDirectory = 0;         // where that page's directory is, when known
    bool kept = false;       // the source's own data, as stored
    std::string reason;      // why the data was not kept (kKeepingNotAsked when nothing else stopped it)
    int orientation = 1;     // the Exif or TIFF orientation the drawing still applies (1: upright already)
    double dpiX = 0, dpiY = 0; // the picture's resolution, 0 when unknown
    // The pixel size the page is laid out by when the picture was resampled to fewer pixels (0: its own).
    int layoutWidth = 0, layoutHeight = 0;
    // The text layer, when asked for: the words found on the upright picture of textWidth x textHeight
    // pixels (turned by `orientation` when drawn), or why there are none.
    bool recognised = false;
    std::vector<TOcrWord> words;
    int textWidth = 0, textHeight = 0;
    std::string textProblem;
};

// The words of a picture as the PDF library lays them over it: boxes found on the upright picture of
// width x height pixels, in the unit square of the picture as stored, which the drawing turns upright by
// Exif/TIFF orientation `orientation`.
std::vector<TTextWord> WordsOnImage(const std::vector<TOcrWord>& words, int width, int height, int orientation);

// Lays the page's words, invisible, over the picture last drawn on the lectern's selected page.
void AddTextLayer(TLectern& lectern, const TPreparedPage& page);

// The recogniser of the calling thread for `languages`, made on first use: one per worker, kept for its
// pages. Throws OcrError.
TOcrEngine& ThreadOcrEngine(const std::string& languages);

// Recognises the view's picture into `page` when the settings ask for a text layer; a failure is kept in
// page.textProblem, never thrown.
void RecognisePicture(const TImagingView& view, const PageImageSettings& settings, TPreparedPage& page);

// The settings the drawing of a picture with Exif/TIFF orientation `orientation` follows: its quarter turns
// added to the user's rotation.
PageImageSettings DrawingSettings(const PageImageSettings& settings, int orientation);

// The pixel size a picture of width x height pixels (as stored, with `orientation` still to draw) keeps on
// its page under the settings' largest resolution; its own size when it is not finer than that, or when no
// largest resolution is set. Throws ConversionError for unusable settings.
PixelSize PixelSizeOnPage(const PageImageSettings& settings, int width, int height, int orientation, double dpiX,
                          double dpiY);

// The pixel effects of the settings on the view's picture, in their fixed order: flips, equalisation, grey,
// black and white, deskew. The conversion and the window's preview both go through here.
void ApplyPixelEffects(TImagingView& view, const PageImageSettings& settings);

// Where a decoded, upright picture of width x height pixels lands: the page's size in points and the matrix
// that maps the picture's unit square (y up) onto the page, laid out by the PDF library exactly as Place lays
// out the page. dpiX, dpiY: the picture's resolution (0: unknown). Throws ConversionError for unusable
// settings.
struct PagePlacement {
    double pageWidth = 0, pageHeight = 0;
    std::array<double, 6> matrix{};
};
PagePlacement PlanPlacement(const PageImageSettings& settings, int width, int height, double dpiX, double dpiY);

// A kept picture the PDF library would not import; the page must be prepared the ordinary way.
class KeptPageRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPageConverter {
public:
    // The temporary file `tempName` is made anew in `temp` for every page; converters working side by side
    // each have their own name.
    // `streamJpeg`: a JPEG page that no effect touches is decoded and coded again row by row, never held whole,
    // its orientation left to the drawing; the page looks the same, at a fraction of the memory and time.
    explicit TPageConverter(const TPrivateTempFolder& temp, std::string tempName = "tmp.dat",
                            bool streamJpeg = false);

    // Draws page `pageIndex` (0-based) of `fileName` on the lectern's selected page; adds no page. Throws
    // ConversionError naming the file, the page and the reason; the page is then left undrawn, never showing
    // the picture of another file.
    void ConverttoPDF(TLectern& lectern, const PageImageSettings& settings, const std::filesystem::path& fileName,
                      int pageIndex);

    // The first half alone: load, effects, encoding, through the temporary file. Touches nothing but this
    // converter, so converters can prepare pages on several threads at once. Throws ConversionError.
    // `scanned`: the file holds a scanned page, whose grey or colour pixels are coded as JPEG (at the set
    // quality) when they are coded again; black and white stays Group 4.
    TPreparedPage Prepare(const PageImageSettings& settings, const std::filesystem::path& fileName, int pageIndex,
                          bool scanned = false);
    // Prepare without keeping the source's data, whatever the settings say.
    TPreparedPage PrepareDecoded(const PageImageSettings& settings, const std::filesystem::path& fileName,
                                 int pageIndex, bool scanned = false);
    // The second half: import into the lectern, negative, page size and drawing. Throws ConversionError, or
    // KeptPageRefused (nothing drawn) when kept data cannot be imported.
    static void Place(TLectern& lectern, const PageImageSettings& settings, const TPreparedPage& page);
    // Place; kept data the library refuses is prepared again the ordinary way by this converter, and `page`
    // then tells so (reason "format"). Throws ConversionError.
    void PlaceOrPrepareAgain(TLectern& lectern, const PageImageSettings& settings, TPreparedPage& page);

    // The working image, as the last page left it.
    TImagingView& View() { return view_; }
    // Lets the working picture go: converters that wait for their next page hold no pixels meanwhile.
    void ReleasePicture() { view_.Blank(); }

private:
    std::string ThroughTempFile(const std::string& prepared, const TPreparedPage& page) const;

    const TPrivateTempFolder& temp_;
    std::string tempName_;
    bool streamJpeg_;
    TImagingView view_;
};

} // namespace pictavo
