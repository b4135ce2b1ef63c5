#include "conversion/keep_original.h"

#include "pdf/file_bytes.h"
#include "pdf/image_import.h"
#include "pdf/limits.h"
#include "platform/imaging/imaging.h"
#include "platform/temp/temp_folder.h"

#include <tiffio.h>

#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace pictavo {

namespace {

std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(s[at])) << 24 | std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8 | static_cast<unsigned char>(s[at + 3]);
}

void KeepJpeg(std::string bytes, TKeptPicture& kept) {
    const TPDFJpegInfo info = ReadJpegInfo(bytes);
    if (info.width == 0 || info.height == 0) {
        kept.refusal = "format";
        return;
    }
    kept.orientation = JpegOrientation(bytes);
    if (info.densityUnit == 1 || info.densityUnit == 2) {
        const double perInch = info.densityUnit == 1 ? 1.0 : 2.54;
        kept.dpiX = info.xDensity * perInch;
        kept.dpiY = info.yDensity * perInch;
    }
    kept.imageFile = std::move(bytes);
}

// Chunks are walked up to the image data: colour types with alpha, or a tRNS chunk, mean transparency.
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
    kept.imageFile = std::move(bytes);
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Copies one tag of the page when it is there.
template <class T> void CopyTag(TIFF* in, TIFF* out, ttag_t tag) {
    T value{};
    if (TIFFGetField(in, tag, &value)) TIFFSetField(out, tag, value);
}

void KeepTiff(const std::filesystem::path& file, int pageIndex, TTempFile& scratch, TKeptPicture& kept) {
    kept.refusal = "format";
    TIFFSetWarningHandler(nullptr);
    TiffPtr in(TIFFOpen(file.c_str(), "r"));
    if (!in || !TIFFSetDirectory(in.get(), static_cast<tdir_t>(pageIndex)) || TIFFIsTiled(in.get())) return;
    std::uint32_t width = 0, height = 0;
    std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(in.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(in.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_ORIENTATION, &orientation);
    if (width == 0 || height == 0 || std::uint64_t(width) * height > kMaxImagePixels) return;
    if (compression == COMPRESSION_OJPEG || planar != PLANARCONFIG_CONTIG) return;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(in.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra)) {
        for (std::uint16_t i = 0; i < extraCount; ++i)
            if (extra[i] == EXTRASAMPLE_ASSOCALPHA || extra[i] == EXTRASAMPLE_UNASSALPHA) {
                kept.refusal = "transparency";
                return;
            }
    }

    const int fd = dup(scratch.Descriptor());
    if (fd < 0) throw std::runtime_error(scratch.Path().string() + ": the temporary file cannot be written");
    TiffPtr out(TIFFFdOpen(fd, scratch.Path().c_str(), "w"));
    if (!out) {
        close(fd);
        throw std::runtime_error(scratch.Path().string() + ": the temporary file cannot be written");
    }
    TIFF* o = out.get();
    TIFF* i = in.get();
    // The compression first: the tags of its coding are known only once it is set.
    for (ttag_t tag : {TIFFTAG_COMPRESSION, TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PHOTOMETRIC,
                       TIFFTAG_FILLORDER, TIFFTAG_PLANARCONFIG, TIFFTAG_PREDICTOR, TIFFTAG_RESOLUTIONUNIT,
                       TIFFTAG_SAMPLEFORMAT, TIFFTAG_INKSET})
        CopyTag<std::uint16_t>(i, o, tag);
    for (ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP, TIFFTAG_GROUP3OPTIONS,
                       TIFFTAG_GROUP4OPTIONS})
        CopyTag<std::uint32_t>(i, o, tag);
    for (ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) CopyTag<float>(i, o, tag);
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(i, TIFFTAG_COLORMAP, &red, &green, &blue)) TIFFSetField(o, TIFFTAG_COLORMAP, red, green, blue);
    if (extraCount) TIFFSetField(o, TIFFTAG_EXTRASAMPLES, extraCount, extra);
    std::uint16_t subX = 0, subY = 0;
    if (TIFFGetField(i, TIFFTAG_YCBCRSUBSAMPLING, &subX, &subY)) TIFFSetField(o, TIFFTAG_YCBCRSUBSAMPLING, subX, subY);
    std::uint32_t tablesSize = 0;
    void* tables = nullptr;
    if (TIFFGetField(i, TIFFTAG_JPEGTABLES, &tablesSize, &tables)) TIFFSetField(o, TIFFTAG_JPEGTABLES, tablesSize, tables);
    float* blackWhite = nullptr;
    if (TIFFGetField(i, TIFFTAG_REFERENCEBLACKWHITE, &blackWhite)) TIFFSetField(o, TIFFTAG_REFERENCEBLACKWHITE, blackWhite);

    // The strips as stored: never decoded, never coded again.
    const tstrip_t strips = TIFFNumberOfStrips(i);
    std::uint64_t* counts = nullptr;
    if (!TIFFGetField(i, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) return;
    std::vector<unsigned char> buffer;
    for (tstrip_t s = 0; s < strips; ++s) {
        if (counts[s] > kMaxInflatedStreamBytes) return;
        buffer.resize(static_cast<std::size_t>(counts[s]));
        const tmsize_t got = TIFFReadRawStrip(i, s, buffer.data(), static_cast<tmsize_t>(buffer.size()));
        if (got < 0 || TIFFWriteRawStrip(o, s, buffer.data(), got) < 0) return;
    }
    std::uint16_t unit = RESUNIT_INCH;
    float xres = 0, yres = 0;
    TIFFGetFieldDefaulted(i, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(i, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(i, TIFFTAG_YRESOLUTION, &yres) &&
        unit != RESUNIT_NONE) {
        const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        kept.dpiX = xres * perInch;
        kept.dpiY = yres * perInch;
    }
    if (!TIFFWriteDirectory(o)) return;
    out.reset();
    kept.imageFile = scratch.ReadAll();
    kept.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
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

TKeptPicture KeepSourcePage(const std::filesystem::path& file, int pageIndex, TTempFile& scratch) {
    TKeptPicture kept;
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
        KeepTiff(file, pageIndex, scratch, kept);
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
