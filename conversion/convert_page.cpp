#include "conversion/convert_page.h"

#include "conversion/conversion_error.h"
#include "conversion/page_layout.h"
#include "pdf/lectern.h"
#include "platform/temp/temp_folder.h"

#include <string>

namespace pictavo {

namespace {

std::string PageText(const std::filesystem::path& fileName, int pageIndex) {
    return fileName.filename().string() + ": page " + std::to_string(pageIndex + 1);
}

} // namespace

TPageConverter::TPageConverter(const TPrivateTempFolder& temp, std::string tempName)
    : temp_(temp), tempName_(std::move(tempName)) {}

void TPageConverter::ConverttoPDF(TLectern& lectern, const PageImageSettings& settings,
                                  const std::filesystem::path& fileName, int pageIndex) {
    Place(lectern, settings, Prepare(settings, fileName, pageIndex));
}

TPreparedPage TPageConverter::Prepare(const PageImageSettings& settings, const std::filesystem::path& fileName,
                                      int pageIndex) {
    // Settings that cannot be used stop the page before anything is loaded or drawn.
    RequireUsable(settings);

    TPreparedPage page{fileName, pageIndex, {}};
    view_.Blank();
    std::string prepared;
    try {
        TImagingIO& io = view_.IO;
        io.PrefixStreamHeader = false;
        io.Params.FrameIndex = pageIndex;
        io.LoadImageFile(fileName);

        TImagingProc& proc = view_.Proc;
        if (settings.CheckBoxFlipHorizontal) proc.Flip(0);
        if (settings.CheckBoxFlipVertical) proc.Flip(1);
        if (settings.CheckBoxEqualize) proc.HistAutoEqualize();
        if (settings.ColorButton == ColorReduction::Grayscale) proc.ConvertToGray();
        if (const auto threshold = settings.BWThreshold()) proc.ConvertToBWThreshold(*threshold);
        io.Params.JpegQuality = settings.EffectiveJpegQuality();
        io.Params.JpegSmoothing = settings.EffectiveJpegSmoothing();
        if (settings.CheckBoxDeskew) {
            const double angle = proc.DetectSkew(0, 30, 0.1, false);
            proc.RotateAndCrop(angle, true, 0);
        }

        const auto format = SaveFormatFor(io.Params.FileType);
        if (!format)
            throw ConversionError(PageText(fileName, pageIndex) + " cannot be converted: the kind of picture is not known");
        io.SaveImageToStream(prepared, *format);
    } catch (const ImagingError& e) {
        throw ConversionError(e.what());
    }

    TTempFile file(temp_.Path() / tempName_);
    try {
        file.Write(prepared);
        page.imageFile = file.ReadAll();
    } catch (const std::runtime_error& e) {
        throw ConversionError(PageText(fileName, pageIndex) + " cannot be converted: " + e.what());
    }
    return page;
}

void TPageConverter::Place(TLectern& lectern, const PageImageSettings& settings, const TPreparedPage& page) {
    lectern.SetCompressImages(settings.CheckBoxCompressImage ? 1 : 0);
    // Without its own picture the page would show whatever image was selected before: another file's.
    if (lectern.AddImageFromBytes(page.imageFile, 0) == 0)
        throw ConversionError(PageText(page.fileName, page.pageIndex) +
                              " cannot be converted: the prepared picture could not be imported into the PDF");
    if (settings.CheckBoxNegative) lectern.InvertImage(0);
    PlaceImageOnPage(lectern, settings);
}

} // namespace pictavo
