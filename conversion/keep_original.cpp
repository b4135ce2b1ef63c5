#include "conversion/keep_original.h"

#include "pdf/file_bytes.h"
#include "pdf/image_import.h"
#include "pdf/limits.h"
#include "pdf/png_reader.h"
#include "pdf/tiff.h"
#include "platform/imaging/imaging.h"
#include "platform/imaging/tiff_page.h"

#include <cstring>
#include <memory>

namespace pictavo {

namespace {

std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(s[at])) << 24 | std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8 | static_cast<unsigned char>(s[at + 3]);
}

// Only data a PDF reader draws whole is kept: a reader shows nothing of a stream cut short. What is not
// kept is decoded, and the decoder then says what is wrong with it.
void KeepJpeg(std::string bytes, TKeptPicture& kept) {
    const TPDFJpegInfo info = ReadJpegInfo(bytes);
    if (info.frame != 0 && (info.width == 0 || info.height == 0)) {
        kept.refusal = "format";
        return;
    }
    if (std::uint64_t(info.width) * std::uint64_t(info.height) > kMaxImagePixels) {
        kept.refusal = "too large";
        return;
    }
    if (info.frame == 0 || !JpegDataComplete(bytes)) {
        kept.refusal = "damaged";
        return;
    }
    // The markers can be in order round data that does not decode (bad codes, no tables, a frame larger than
    // its scans, scans that repeat one another): the coefficients are read, as a reader would, without pixels.
    if (const TJpegDataCheck check = CheckJpegData(bytes); !check.sound) {
        kept.refusal = check.tooLarge ? "too large" : "damaged";
        return;
    }
    kept.orientation = JpegOrientation(bytes);
    kept.cmyk = info.components == 4;
    kept.width = info.width;
    kept.height = info.height;
    if (info.densityUnit == 1 || info.densityUnit == 2) {
        const double perInch = info.densityUnit == 1 ? 1.0 : 2.54;
        kept.dpiX = info.xDensity * perInch;
        kept.dpiY = info.yDensity * perInch;
    }
    kept.imageFile = std::move(bytes);
}

// Chunks are walked up to the image data: colour types with alpha, or a tRNS chunk, mean transparency. The
// data must decode whole (CRCs, the IDAT data inflating to every row), or a reader would show a part of it.
void KeepPng(std::string bytes, TKeptPicture& kept) {
    if (bytes.size() < 33) {
        kept.refusal = "format";
        return;
    }
    const unsigned colorType = static_cast<unsigned char>(bytes[25]);
    if (colorType == 4 || colorType == 6) {
        kept.refusal = "transparency";
        return;
    }
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::uint32_t length = BigEndian32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "IDAT" || type == "IEND") break;
        if (type == "tRNS") {
            kept.refusal = "transparency";
            return;
        }
        if (type == "pHYs" && length == 9 && at + 17 <= bytes.size() && bytes[at + 16] == 1) {
            kept.dpiX = BigEndian32(bytes, at + 8) * 0.0254;
            kept.dpiY = BigEndian32(bytes, at + 12) * 0.0254;
        }
        if (length > bytes.size() - at - 12) break;
        at += 12 + std::size_t(length);
    }
    TPNGReader reader;
    if (!reader.Read(bytes)) {
        kept.refusal = "format";
        return;
    }
    if (reader.TooLarge()) {
        kept.refusal = "too large";
        return;
    }
    if (!reader.Ready()) {
        kept.refusal = reader.chunksSound ? "format" : "damaged"; // a file cut before its data, or not
        return;
    }
    if (!reader.DataSound()) {
        kept.refusal = "damaged";
        return;
    }
    kept.width = static_cast<int>(reader.width);
    kept.height = static_cast<int>(reader.height);
    kept.imageFile = std::move(bytes);
}

void KeepTiff(const std::filesystem::path& file, int pageIndex, TKeptPicture& kept) {
    kept.refusal = "format";
    const std::shared_ptr<const imaging::TTiffDirectories> source = imaging::MapTiffDirectories(file);
    if (!source || pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= source->offsets.size()) return;
    const std::uint32_t directory = source->offsets[static_cast<std::size_t>(pageIndex)];
    TPDFTIFF tiff;
    tiff.LeaveStripsInFile(); // the tags decide; the bytes are taken at import
    tiff.ReadTiffAt(source->file->View(), directory);
    const TTIFFPage* page = tiff.Page(1);
    if (!tiff.valid || !page) return;
    if (page->extraSamples == 1 || page->extraSamples == 2) {
        kept.refusal = "transparency";
        return;
    }
    if (page->compression == kTiffUnsupported || (page->separatePlanes && page->samplesPerPixel > 1)) return;
    // What the import would refuse, found here so that the page is decoded instead and the report says why.
    switch (CheckStoredData(*page, source->file->View())) {
    case TTiffStoredData::Sound: break;
    case TTiffStoredData::TooLarge: kept.refusal = "too large"; return;
    case TTiffStoredData::Strips: kept.refusal = "strips"; return;
    case TTiffStoredData::Damaged: kept.refusal = "damaged"; return;
    }
    // Fax codes are walked to the last row: a reader would draw broken ones as a smear.
    if (!FaxStripsComplete(*page, source->file->View())) {
        kept.refusal = "damaged";
        return;
    }
    if (page->resolutionUnit != 1 && page->xResolution > 0 && page->yResolution > 0) {
        kept.dpiX = page->xResolution;
        kept.dpiY = page->yResolution;
    }
    kept.orientation = page->orientation >= 1 && page->orientation <= 8 ? page->orientation : 1;
    kept.cmyk = page->photometric == 5;
    kept.width = page->imageWidth;
    kept.height = page->imageLength;
    kept.source = source->file;
    kept.sourcePage = pageIndex;
    kept.sourceDirectory = directory;
    kept.refusal.clear();
}

} // namespace

std::optional<std::string> PixelEffectOf(const PageImageSettings& settings) {
    if (settings.CheckBoxFlipHorizontal || settings.CheckBoxFlipVertical) return "flip";
    if (settings.CheckBoxEqualize) return "equalize";
    if (settings.ColorButton == ColorReduction::Grayscale) return "grayscale";
    if (settings.ColorButton == ColorReduction::Monochrome) return "black/white";
    if (settings.CheckBoxDeskew) return "deskew";
    return std::nullopt;
}

TKeptPicture KeepSourcePage(const std::filesystem::path& file, int pageIndex) {
    TKeptPicture kept;
    // Only TIFF files have pages past the first, and the mapped file their walk shares tells whether this is
    // one: no need to open the file again for its first bytes, page after page.
    if (pageIndex > 0) {
        KeepTiff(file, pageIndex, kept);
        return kept;
    }
    const int format = DetectImageFormat(ReadFileHead(file, 16));
    std::string bytes = format == kImageJpeg || format == kImagePng ? ReadFileBytes(file).value_or(std::string()) : std::string();
    switch (format) {
    case kImageJpeg:
        if (pageIndex == 0) KeepJpeg(std::move(bytes), kept);
        else kept.refusal = "format";
        break;
    case kImagePng:
        if (pageIndex == 0) KeepPng(std::move(bytes), kept);
        else kept.refusal = "format";
        break;
    case kImageTiff:
        KeepTiff(file, pageIndex, kept);
        break;
    default: kept.refusal = "format";
    }
    return kept;
}

TOrientationDrawing DrawingForOrientation(int orientation) {
    switch (orientation) {
    case 2: return {true, 0};
    case 3: return {false, 2};
    case 4: return {true, 2};
    case 5: return {true, 3};
    case 6: return {false, 1};
    case 7: return {true, 1};
    case 8: return {false, 3};
    default: return {false, 0};
    }
}

} // namespace pictavo
