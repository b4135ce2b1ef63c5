#include "conversion/convert_page.h"

#include "conversion/conversion_error.h"
#include "conversion/keep_original.h"
#include "conversion/page_layout.h"
#include "pdf/file_bytes.h"
#include "pdf/image_import.h"
#include "pdf/lectern.h"
#include "pdf/picture_storage.h"
#include "platform/temp/temp_folder.h"

#include <leptonica/allheaders.h>

#include <array>
#include <memory>
#include <string>

namespace pictavo {

namespace {

bool StartsLikeJpeg(const std::filesystem::path& fileName) {
    return DetectImageFormat(ReadFileHead(fileName, 16)) == kImageJpeg;
}

std::string PageText(const std::filesystem::path& fileName, int pageIndex) {
    return PrintableName(fileName.filename()) + ": page " + std::to_string(pageIndex + 1);
}

// Points per pixel of an "Image Size" page: the picture's own resolution when the page follows it.
std::array<double, 2> PointsPerPixel(const PageImageSettings& settings, double dpiX, double dpiY) {
    if (settings.CheckBoxPageFromResolution && dpiX > 0 && dpiY > 0) return {72.0 / dpiX, 72.0 / dpiY};
    return {1, 1};
}

// CMYK samples as RGB by the plain formula (each ink taking its light away, black over all), as libtiff
// shows a page without a profile.
TPDFPicture InksAsColours(const TPDFPicture& inks) {
    TPDFPicture rgb;
    rgb.colour = TPictureColour::Rgb;
    rgb.dpiX = inks.dpiX;
    rgb.dpiY = inks.dpiY;
    if (inks.bitsPerSample != 8 || !rgb.Allocate(inks.width, inks.height) ||
        inks.samples.size() < std::size_t(inks.width) * inks.height * 4)
        return rgb;
    const std::uint8_t* in = inks.samples.data();
    for (std::uint8_t* out = rgb.samples.data(); out < rgb.samples.data() + rgb.samples.size(); out += 3, in += 4) {
        const unsigned k = 255u - in[3];
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(k * (255u - in[c]) / 255u);
    }
    return rgb;
}

} // namespace

PageImageSettings DrawingSettings(const PageImageSettings& settings, int orientation) {
    PageImageSettings drawing = settings;
    if (orientation != 1)
        drawing.ComboBox5 = (settings.ComboBox5 + DrawingForOrientation(orientation).quarterTurns) % 4;
    return drawing;
}

void ApplyPixelEffects(TImagingView& view, const PageImageSettings& settings) {
    TImagingProc& proc = view.Proc;
    if (settings.CheckBoxFlipHorizontal) proc.Flip(0);
    if (settings.CheckBoxFlipVertical) proc.Flip(1);
    if (settings.CheckBoxEqualize) proc.HistAutoEqualize();
    if (settings.ColorButton == ColorReduction::Grayscale) proc.ConvertToGray();
    if (const auto threshold = settings.BWThreshold()) proc.ConvertToBWThreshold(*threshold);
    if (settings.CheckBoxDeskew) {
        const double angle = proc.DetectSkew(0, 30, 0.1, false);
        proc.RotateAndCrop(angle, true, 0);
    }
}

PagePlacement PlanPlacement(const PageImageSettings& settings, int width, int height, double dpiX, double dpiY) {
    RequireUsable(settings);
    // A stand-in picture laid out at the real one's size: the layout never looks at the pixels.
    TLectern lectern;
    TPDFPicture dot;
    dot.colour = TPictureColour::Gray;
    if (width <= 0 || height <= 0 || !dot.Allocate(1, 1) || !lectern.AddBitmapImage(dot, 0) ||
        !lectern.SetImageLayoutSize(width, height))
        throw ConversionError("There is no image to place on the page: the picture was not imported");
    const auto [pointsX, pointsY] = PointsPerPixel(settings, dpiX, dpiY);
    PlaceImageOnPage(lectern, DrawingSettings(settings, 1), pointsX, pointsY);
    const auto matrix = lectern.LastImageMatrix();
    if (!matrix) throw ConversionError("There is no image to place on the page: the picture was not drawn");
    return {lectern.PageWidth(), lectern.PageHeight(), *matrix};
}

PixelSize PixelSizeOnPage(const PageImageSettings& settings, int width, int height, int orientation, double dpiX,
                          double dpiY) {
    const auto maxDpi = settings.MaxDpi();
    if (!maxDpi || width <= 0 || height <= 0) return {width, height};
    const auto [pointsX, pointsY] = PointsPerPixel(settings, dpiX, dpiY);
    const PlacedSize placed =
        PlanPlacedSize(DrawingSettings(settings, orientation), width, height, pointsX, pointsY, dpiX, dpiY);
    return ReducedPixelSize(width, height, placed, *maxDpi);
}

TPageConverter::TPageConverter(const TPrivateTempFolder& temp, std::string tempName, bool streamJpeg)
    : temp_(temp), tempName_(std::move(tempName)), streamJpeg_(streamJpeg) {}

void TPageConverter::ConverttoPDF(TLectern& lectern, const PageImageSettings& settings,
                                  const std::filesystem::path& fileName, int pageIndex) {
    TPreparedPage page = Prepare(settings, fileName, pageIndex);
    PlaceOrPrepareAgain(lectern, settings, page);
}

void TPageConverter::PlaceOrPrepareAgain(TLectern& lectern, const PageImageSettings& settings, TPreparedPage& page) {
    try {
        Place(lectern, settings, page);
    } catch (const KeptPageRefused&) {
        // The library would not take the data as it is: the ordinary way, with this converter.
        page = PrepareDecoded(settings, page.fileName, page.pageIndex);
        page.reason = "format";
        Place(lectern, settings, page);
    }
}

TPreparedPage TPageConverter::Prepare(const PageImageSettings& settings, const std::filesystem::path& fileName,
                                      int pageIndex, bool scanned) {
    if (!settings.CheckBoxKeepOriginal) {
        TPreparedPage page = PrepareDecoded(settings, fileName, pageIndex, scanned);
        // An effect would have stopped keeping anyway; without one, keeping could have been asked for.
        page.reason = PixelEffectOf(settings).value_or(std::string(kKeepingNotAsked));
        return page;
    }
    RequireUsable(settings);
    std::string reason;
    if (const auto effect = PixelEffectOf(settings)) {
        reason = *effect;
    } else {
        TKeptPicture kept = KeepSourcePage(fileName, pageIndex);
        if (kept.refusal.empty() && kept.cmyk && settings.CheckBoxNegative) kept.refusal = "negative";
        // Finer than the page needs: coded again at fewer pixels.
        if (kept.refusal.empty() && settings.MaxDpi() &&
            PixelSizeOnPage(settings, kept.width, kept.height, kept.orientation, kept.dpiX, kept.dpiY) !=
                PixelSize{kept.width, kept.height})
            kept.refusal = "resolution";
        if (kept.refusal.empty()) {
            TPreparedPage page;
            page.fileName = fileName;
            page.pageIndex = pageIndex;
            page.imageFile = std::move(kept.imageFile);
            page.source = std::move(kept.source);
            page.sourceDirectory = kept.sourceDirectory;
            page.kept = true;
            page.orientation = kept.orientation;
            page.dpiX = kept.dpiX;
            page.dpiY = kept.dpiY;
            if (settings.CheckBoxOcr) {
                // The data stays as it is; the words come from the decoded, upright picture. A picture the
                // decoder refuses (damaged) is refused, kept or not.
                view_.Blank();
                try {
                    view_.IO.Params.FrameIndex = pageIndex;
                    view_.IO.LoadImageFile(fileName);
                } catch (const ImagingError& e) {
                    throw ConversionError(e.what());
                }
                RecognisePicture(view_, settings, page);
            }
            return page;
        }
        reason = kept.refusal;
    }
    TPreparedPage page = PrepareDecoded(settings, fileName, pageIndex, scanned);
    page.reason = reason;
    return page;
}

TPreparedPage TPageConverter::PrepareDecoded(const PageImageSettings& settings, const std::filesystem::path& fileName,
                                             int pageIndex, bool scanned) {
    // Settings that cannot be used stop the page before anything is loaded or drawn.
    RequireUsable(settings);

    TPreparedPage page;
    page.fileName = fileName;
    page.pageIndex = pageIndex;
    // Recognition needs the decoded picture anyway.
    // Resampling needs the whole picture.
    if (streamJpeg_ && pageIndex == 0 && !PixelEffectOf(settings) && !settings.CheckBoxOcr &&
        !settings.MaxDpi() && settings.EffectiveJpegQuality() != kAutoJpegQuality && StartsLikeJpeg(fileName)) {
        if (auto streamed = TranscodeJpeg(fileName, settings.EffectiveJpegQuality(), settings.EffectiveJpegSmoothing())) {
            page.orientation = streamed->orientation;
            page.dpiX = streamed->dpiX;
            page.dpiY = streamed->dpiY;
            page.imageFile = ThroughTempFile(streamed->jpeg, page);
            return page;
        }
    }
    view_.Blank();
    std::string prepared;
    try {
        TImagingIO& io = view_.IO;
        io.PrefixStreamHeader = false;
        io.Params.FrameIndex = pageIndex;
        io.LoadImageFile(fileName);

        TImagingProc& proc = view_.Proc;
        ApplyPixelEffects(view_, settings);
        io.Params.JpegQuality = settings.EffectiveJpegQuality();
        io.Params.JpegSmoothing = settings.EffectiveJpegSmoothing();

        RecognisePicture(view_, settings, page);

        // The page is laid out by the full picture; the file gets only the pixels the page can show.
        const int width = view_.Width(), height = view_.Height();
        const PixelSize reduced = PixelSizeOnPage(settings, width, height, 1, io.Params.DpiX, io.Params.DpiY);
        if (reduced != PixelSize{width, height}) {
            proc.ResampleTo(reduced.width, reduced.height);
            page.layoutWidth = width;
            page.layoutHeight = height;
        }

        auto format = SaveFormatFor(io.Params.FileType);
        // A scan is kept losslessly until it is converted; its document gets the usual JPEG.
        if (scanned && view_.Pix() && pixGetDepth(const_cast<PIX*>(view_.Pix())) != 1)
            format = TImagingSaveFormat::JPEG;
        if (!format)
            throw ConversionError(PageText(fileName, pageIndex) + " cannot be converted: the kind of picture is not known");
        page.dpiX = io.Params.DpiX;
        page.dpiY = io.Params.DpiY;
        // The PDF library decides how the picture is stored; only JPEG coding is done here.
        const bool jpegCoded = *format == TImagingSaveFormat::JPEG;
        // Inks have no negative a reader shows: a negative page is given as its colours.
        const bool inks = !settings.CheckBoxNegative;
        const TPDFPicture form = view_.ToPicture(false, inks);
        if (ChoosePictureStorage(form, settings.CheckBoxCompressImage, jpegCoded) != TPictureStorage::Jpeg) {
            auto picture = std::make_shared<TPDFPicture>(view_.ToPicture(true, inks));
            if (picture->width == 0)
                throw ConversionError(PageText(fileName, pageIndex) + " cannot be converted: there is not enough memory");
            page.picture = std::move(picture);
            return page;
        }
        io.SaveImageToStream(prepared, TImagingSaveFormat::JPEG, inks);
        // Their profile may yet be left out as unusable: the colours stand by for any CMYK JPEG.
        if (form.colour == TPictureColour::Cmyk) io.SaveImageToStream(page.coloursImageFile, TImagingSaveFormat::JPEG);
    } catch (const ImagingError& e) {
        throw ConversionError(e.what());
    }

    page.imageFile = ThroughTempFile(prepared, page);
    return page;
}

void RecognisePicture(const TImagingView& view, const PageImageSettings& settings, TPreparedPage& page) {
    if (!settings.CheckBoxOcr) return;
    page.textWidth = view.Width();
    page.textHeight = view.Height();
    try {
        page.words = ThreadOcrEngine(settings.EditOcrLanguages).Recognise(view.Pix(), view.IO.Params.DpiX);
        page.recognised = true;
    } catch (const OcrError& e) {
        // The page goes in without its text layer; the report says why.
        page.textProblem = e.what();
    }
}

TOcrEngine& ThreadOcrEngine(const std::string& languages) {
    thread_local std::unique_ptr<TOcrEngine> engine;
    if (!engine || engine->Languages() != languages) {
        engine.reset();
        engine = std::make_unique<TOcrEngine>(languages);
    }
    return *engine;
}

namespace {

// Where a point of the upright picture's unit square (y up) lies in the stored picture's.
std::array<double, 2> StoredPoint(int orientation, double u, double v) {
    const double x = u, y = 1 - v; // from the top-left corner
    double p = x, q = y;
    switch (orientation) {
    case 2: p = 1 - x; break;
    case 3: p = 1 - x, q = 1 - y; break;
    case 4: q = 1 - y; break;
    case 5: p = y, q = x; break;
    case 6: p = y, q = 1 - x; break;
    case 7: p = 1 - y, q = 1 - x; break;
    case 8: p = 1 - y, q = x; break;
    default: break;
    }
    return {p, 1 - q};
}

} // namespace

std::vector<TTextWord> WordsOnImage(const std::vector<TOcrWord>& words, int width, int height, int orientation) {
    std::vector<TTextWord> placed;
    if (width <= 0 || height <= 0) return placed;
    const auto origin = StoredPoint(orientation, 0, 0), xAxis = StoredPoint(orientation, 1, 0),
               yAxis = StoredPoint(orientation, 0, 1);
    const TPDFMatrix toStored = {xAxis[0] - origin[0], xAxis[1] - origin[1], yAxis[0] - origin[0],
                             yAxis[1] - origin[1], origin[0],            origin[1]};
    placed.reserve(words.size());
    for (const TOcrWord& word : words) {
        if (word.right <= word.left || word.bottom <= word.top) continue;
        const TPDFMatrix box = {static_cast<double>(word.right - word.left) / width, 0, 0,
                            static_cast<double>(word.bottom - word.top) / height,
                            static_cast<double>(word.left) / width, 1 - static_cast<double>(word.bottom) / height};
        placed.push_back({word.text, ConcatMatrices(box, toStored)});
    }
    return placed;
}

void AddTextLayer(TLectern& lectern, const TPreparedPage& page) {
    if (page.words.empty()) return;
    const auto drawn = lectern.LastImageMatrix();
    if (!drawn) return;
    lectern.AddInvisibleText(WordsOnImage(page.words, page.textWidth, page.textHeight, page.orientation), *drawn);
}

// The prepared picture goes to the disk once and is read back once, through the temporary file.
std::string TPageConverter::ThroughTempFile(const std::string& prepared, const TPreparedPage& page) const {
    try {
        // Making the file fails too (a planted link, a missing folder): the file and page are named then.
        TTempFile file(temp_.Path() / tempName_);
        file.Write(prepared);
        return file.ReadAll();
    } catch (const std::runtime_error& e) {
        throw ConversionError(PageText(page.fileName, page.pageIndex) + " cannot be converted: " + e.what());
    }
}

void TPageConverter::Place(TLectern& lectern, const PageImageSettings& settings, const TPreparedPage& page) {
    lectern.SetCompressImages(settings.CheckBoxCompressImage ? 1 : 0);
    // Without its own picture the page would show whatever image was selected before: another file's.
    // The negative is part of the import: strips, inline images and palettes are inverted as they go in.
    const int options = settings.CheckBoxNegative ? kImageOptionNegative : 0;
    bool added = page.picture ? lectern.AddBitmapImage(*page.picture, options) != 0
                 : page.source
                           ? lectern.AddImageFromFile(page.source, options, page.pageIndex, page.sourceDirectory) != 0
                           : lectern.AddImageFromBytes(page.imageFile, options) != 0;
    // Inks the document cannot hold as they are (PDF/A without their profile) go in as colours.
    if (!added && page.picture && page.picture->colour == TPictureColour::Cmyk)
        added = lectern.AddBitmapImage(InksAsColours(*page.picture), options) != 0;
    if (!added && !page.coloursImageFile.empty()) added = lectern.AddImageFromBytes(page.coloursImageFile, options) != 0;
    // A file cut short meanwhile read as zeros: neither kept nor tried the other way.
    if (page.source && page.source->Changed())
        throw ConversionError(PageText(page.fileName, page.pageIndex) + " cannot be converted: " +
                              kFileChangedWhileRead);
    if (!added) {
        if (page.kept) throw KeptPageRefused(PageText(page.fileName, page.pageIndex));
        throw ConversionError(PageText(page.fileName, page.pageIndex) +
                              " cannot be converted: the prepared picture could not be imported into the PDF");
    }

    // The orientation tag is drawn, not applied to the pixels: a mirror, then quarter turns added to the
    // user's own rotation.
    if (page.orientation != 1 && DrawingForOrientation(page.orientation).mirrored) lectern.MirrorImage(1);
    if (page.layoutWidth > 0 && page.layoutHeight > 0)
        lectern.SetImageLayoutSize(page.layoutWidth, page.layoutHeight);
    const auto [pointsX, pointsY] = PointsPerPixel(settings, page.dpiX, page.dpiY);
    PlaceImageOnPage(lectern, DrawingSettings(settings, page.orientation), pointsX, pointsY);
    AddTextLayer(lectern, page);
}

} // namespace pictavo
