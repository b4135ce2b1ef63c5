/*
 * Loads one page of a picture file and hands it to the working view, and writes the view back out
 * in a chosen format. LoadPage reads the first bytes and detects the kind. Decode then sends the
 * file to that kind's reader; for BMP and PNM, the header decides between Leptonica and
 * ImageMagick. The result is normalized, turned by its orientation, and given its resolution.
 * TImagingIO::LoadImageFile blanks the view, loads the page, and keeps the CMYK inks and ICC
 * profile only when they fit the decoded raster. The view turns its raster into a TSIRaster, a
 * TPDFPicture or an RGBA bitmap. ImageFrameCount reports pages without decoding, and any failure
 * counts as 0.
 */
#include "platform/imaging/imaging.h"

#include "platform/imaging/file_kind_p.h"
#include "platform/imaging/pix_p.h"
#include "platform/imaging/readers_p.h"

#include "pdf/file_bytes.h"
#include "pdf/image_import.h"
#include "pdf/limits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <ostream>
#include <utility>
#include <unistd.h>

namespace pictavo {

using imaging::CodecFailure;
using imaging::Decoded;
using imaging::LoadRequest;

// Human-readable names of the kinds. Unknown gets an empty string.
std::string_view FileTypeName(TImagingFileType type) {
    switch (type) {
    case TImagingFileType::TIFF:
        return "TIFF Bitmap";
    case TImagingFileType::GIF:
        return "CompuServe Bitmap";
    case TImagingFileType::JPEG:
        return "JPEG Bitmap";
    case TImagingFileType::PCX:
        return "PaintBrush";
    case TImagingFileType::BMP:
        return "Windows Bitmap";
    case TImagingFileType::ICO:
        return "Windows Icon";
    case TImagingFileType::CUR:
        return "Windows Cursor";
    case TImagingFileType::PNG:
        return "Portable Network Graphics";
    case TImagingFileType::DICOM:
        return "DICOM Bitmap";
    case TImagingFileType::WMF:
        return "Windows Metafile";
    case TImagingFileType::EMF:
        return "Enhanced Windows Metafile";
    case TImagingFileType::TGA:
        return "Targa Bitmap";
    case TImagingFileType::PNM:
        return "Portable Pixmap, GrayMap, BitMap";
    case TImagingFileType::WBMP:
        return "Wireless Bitmap";
    case TImagingFileType::JP2:
        return "JPEG2000";
    case TImagingFileType::J2K:
        return "JPEG2000 Code Stream";
    case TImagingFileType::DCX:
        return "Multipage PCX";
    case TImagingFileType::RAW:
        return "Camera RAW";
    case TImagingFileType::PSD:
        return "Photoshop PSD";
    case TImagingFileType::HEIF:
        return "High Efficiency Image File";
    case TImagingFileType::AVIF:
        return "AV1 Image File";
    case TImagingFileType::WEBP:
        return "WebP Image";
    case TImagingFileType::JXL:
        return "JPEG XL Image";
    case TImagingFileType::Unknown:
        break;
    }
    return "";
}

// The write format a loaded kind maps to. Unknown has none, TIFF and GIF keep their own format,
// and every other kind not listed (PCX, TGA, DICOM, JP2 and so on) becomes BMP.
std::optional<TImagingSaveFormat> SaveFormatFor(TImagingFileType type) {
    switch (type) {
    case TImagingFileType::Unknown:
        return std::nullopt;
    case TImagingFileType::TIFF:
        return TImagingSaveFormat::TIFF;
    case TImagingFileType::GIF:
        return TImagingSaveFormat::GIF;
    case TImagingFileType::JPEG:
    case TImagingFileType::RAW:
    // Photos from phones and cameras, coded with a loss already.
    case TImagingFileType::HEIF:
    case TImagingFileType::AVIF:
    case TImagingFileType::JXL:
        return TImagingSaveFormat::JPEG;
    case TImagingFileType::PNG:
    // Web graphics are often lossless drawings with sharp edges.
    case TImagingFileType::WEBP:
        return TImagingSaveFormat::PNG;
    default:
        return TImagingSaveFormat::BMP;
    }
}

namespace imaging {

namespace {

std::string DisplayName(const std::filesystem::path& file) {
    return PrintableName(file.filename());
}

// `frame` counts from 0, while the message counts from 1: frame 0 reads "page 1".
ImagingError PageError(const std::filesystem::path& file, int frame, const std::string& reason) {
    return ImagingError(DisplayName(file) + ": page " + std::to_string(frame + 1) +
                        " cannot be read: " + reason);
}

// Returns at most kSniffBytes from the start of the file. An empty FileProblem result means the
// file may be opened.
std::string ReadHead(const std::filesystem::path& file) {
    // Only regular files are opened: a FIFO or a device would block the read or never end.
    if (const std::string problem = FileProblem(file); !problem.empty()) {
        if (problem.starts_with("no such file")) throw CodecFailure("the file does not exist");
        // A problem phrased as a noun beginning with "a " is read after "it is "; any other
        // problem is quoted in brackets.
        throw CodecFailure(problem.starts_with("a ") ? "it is " + problem
                                                     : "the file cannot be opened (" + problem + ")");
    }
    // Exactly the bytes looked at, not a stream's buffer of kilobytes.
    std::string head = ReadFileHead(file, kSniffBytes);
    // An empty head means either the file is unreadable or it has no bytes, and the access test
    // tells which.
    if (head.empty())
        throw CodecFailure(access(file.c_str(), R_OK) != 0 ? "the file cannot be opened"
                                                           : "the file is empty");
    return head;
}

// Leptonica reads Windows bitmaps without compression of the common depths; ImageMagick the rest (RLE,
// bit fields, OS/2 headers).
bool LeptonicaReadsBmp(std::string_view head) {
    // These are BMP header fields: the info-header size at 14 (40 or more rules out the 12-byte
    // OS/2 header), the bit count at 28, and the compression at 30 (0 means uncompressed).
    const std::uint32_t headerSize = LittleEndian(head, 14, 4), bits = LittleEndian(head, 28, 2);
    return head.size() >= 34 && headerSize >= 40 && LittleEndian(head, 30, 4) == 0 &&
           (bits == 1 || bits == 4 || bits == 8 || bits == 24);
}

// Leptonica reads PNM bitmaps and samples of 0..255; deeper samples (big-endian 16 bits) and other ranges go
// to ImageMagick, which scales them.
bool LeptonicaReadsPnm(std::string_view head) {
    if (head.size() < 2) return false;
    // The second byte is the PNM variant digit. P1 and P4 are bitmaps with no maxval, so Leptonica
    // always takes them.
    if (head[1] == '1' || head[1] == '4') return true;
    // The header's words, comments left out: width, height and maxval, or PAM's "KEY value" lines.
    std::size_t at = 2;
    // Skips whitespace and # comments, then returns the next token. For example, "P6 640 480
    // 255\n" yields 640, 480 and 255. A token that runs to the end of the head comes back empty,
    // so a header cut at the sniff limit goes to ImageMagick.
    auto word = [&]() -> std::string_view {
        while (at < head.size()) {
            if (head[at] == '#') {
                while (at < head.size() && head[at] != '\n' && head[at] != '\r') ++at;
            } else if (std::isspace(static_cast<unsigned char>(head[at]))) {
                ++at;
            } else {
                break;
            }
        }
        const std::size_t from = at;
        while (at < head.size() && !std::isspace(static_cast<unsigned char>(head[at])) && head[at] != '#')
            ++at;
        // A word running to the end of what was read may go on past it.
        return at < head.size() ? head.substr(from, at - from) : std::string_view();
    };
    std::string_view maxval;
    if (head[1] == '7') {
        // A PAM header is scanned up to ENDHDR, or until the words run out, taking the word after
        // MAXVAL.
        for (std::string_view w = word(); !w.empty() && w != "ENDHDR"; w = word())
            if (w == "MAXVAL") maxval = word();
    } else {
        word(), word();
        maxval = word();
    }
    // Only a maxval of exactly 255 stays with Leptonica. A maxval of 65535 or 15, for example,
    // goes to ImageMagick.
    return maxval == "255";
}

// ImageMagick coder names for the kinds read through it. Any other kind gives an empty name.
std::string_view MagickCoder(TImagingFileType type) {
    switch (type) {
    case TImagingFileType::PCX:
        return "PCX";
    case TImagingFileType::DCX:
        return "DCX";
    case TImagingFileType::ICO:
        return "ICO";
    case TImagingFileType::CUR:
        return "CUR";
    case TImagingFileType::TGA:
        return "TGA";
    case TImagingFileType::WBMP:
        return "WBMP";
    case TImagingFileType::PSD:
        return "PSD";
    case TImagingFileType::WMF:
        return "WMF";
    case TImagingFileType::BMP:
        return "BMP";
    default:
        return "";
    }
}

// Single-page kinds reject any frame above 0 through onePage. TIFF, GIF, DICOM, HEIF/AVIF, WebP
// and JPEG XL are handed the frame and check it themselves.
Decoded Decode(TImagingFileType type, std::string_view head, const std::filesystem::path& file,
               const LoadRequest& request) {
    auto onePage = [&] {
        if (request.frame > 0) FailPastEnd(1);
    };
    switch (type) {
    case TImagingFileType::JPEG:
        onePage();
        return ReadJpeg(file, request);
    case TImagingFileType::TIFF:
        return ReadTiff(file, request);
    case TImagingFileType::GIF:
        return ReadGif(file, request);
    case TImagingFileType::PNG:
        onePage();
        return ReadPng(file, request);
    case TImagingFileType::PNM:
        onePage();
        if (!LeptonicaReadsPnm(head)) return ReadWithMagick(file, "PNM", request);
        return ReadWithLeptonica(file, request);
    case TImagingFileType::JP2:
    case TImagingFileType::J2K:
        onePage();
        // Leptonica reads samples of up to 8 bits; ImageMagick reduces deeper ones to 8.
        if (!LeptonicaReadsDepth(file)) return ReadWithMagick(file, type == TImagingFileType::JP2 ? "JP2" : "J2K", request);
        return ReadWithLeptonica(file, request);
    case TImagingFileType::BMP: {
        onePage();
        if (!LeptonicaReadsBmp(head)) return ReadWithMagick(file, "BMP", request);
        // Leptonica refuses huge headers and short data without saying why.
        const std::uint32_t width = LittleEndian(head, 18, 4);
        // A negative height marks a top-down bitmap, so its size is the absolute value.
        const std::uint64_t height = std::abs(std::int64_t{static_cast<std::int32_t>(LittleEndian(head, 22, 4))});
        CheckPixels(width, height);
        // Rows are padded to 4 bytes. With 24 bits, a width of 100 gives (2400+31)/32*4 = 300
        // bytes and a width of 101 gives 304. Fifty rows of 300 need 15000 bytes after the
        // pixel-data offset.
        const std::uint64_t rowBytes = (std::uint64_t{width} * LittleEndian(head, 28, 2) + 31) / 32 * 4;
        const std::uint64_t offset = LittleEndian(head, 10, 4), wanted = rowBytes * height;
        std::error_code error;
        const std::uint64_t size = std::filesystem::file_size(file, error);
        // The length check runs only when the file size could be read. The message counts the
        // bytes found after the offset.
        if (!error && size < offset + wanted)
            throw CodecFailure("the picture data is cut short (" + std::to_string(size > offset ? size - offset : 0) +
                               " of " + std::to_string(wanted) + " bytes)");
        return ReadWithLeptonica(file, request);
    }
    case TImagingFileType::RAW:
        onePage();
        return ReadRaw(file, request);
    case TImagingFileType::DICOM:
        return ReadDicom(file, request);
    case TImagingFileType::HEIF:
    case TImagingFileType::AVIF:
        return ReadHeif(file, request);
    case TImagingFileType::WEBP:
        return ReadWebp(file, request);
    case TImagingFileType::JXL:
        return ReadJxl(file, request);
    default:
        return ReadWithMagick(file, MagickCoder(type), request);
    }
}

struct Page {
    Decoded decoded;
    TImagingFileType type = TImagingFileType::Unknown;
};

// The steps run in order: read the head, detect the kind, refuse the kinds that cannot be read,
// check the frame, decode, then fix orientation, size and resolution. A refused kind is reported
// without a page number; every other failure, running out of memory included, becomes a PageError.
Page LoadPage(const std::filesystem::path& file, const LoadRequest& request) {
    std::string head;
    try {
        head = ReadHead(file);
    } catch (const CodecFailure& e) {
        throw PageError(file, request.frame, e.what());
    }
    const FileKind kind = DetectFileKind(head, file);
    if (!kind.refusedName.empty())
        throw ImagingError(DisplayName(file) + ": " + std::string(kind.refusedName) +
                           " files cannot be read on this system");
    if (kind.type == TImagingFileType::Unknown)
        throw PageError(file, request.frame, "the file is not a picture of a kind read here");
    // A negative frame is checked only after detection, so a non-picture is reported as such
    // first.
    if (request.frame < 0) throw PageError(file, request.frame, "there is no such page");
    try {
        Page page;
        page.type = kind.type;
        page.decoded = Decode(kind.type, head, file, request);
        Decoded& d = page.decoded;
        // An orientation of 1 alongside EXIF data means the reader left the orientation to be
        // found here. EXIF without its "Exif\0\0" lead-in gets one added before it is parsed.
        if (d.orientation == 1 && !d.exif.empty()) {
            const std::string exif = d.exif.starts_with(std::string_view("Exif\0\0", 6)) ? d.exif
                                                                                           : "Exif" + std::string(2, '\0') + d.exif;
            d.orientation = ExifOrientationOf(reinterpret_cast<const unsigned char*>(exif.data()), exif.size());
        }
        d.pix = Normalize(std::move(d.pix));
        if (!d.pix) throw CodecFailure("the picture has a form that cannot be used");
        // A zero fullWidth means the reader gave no full size, so it is taken from the raster
        // before it is turned.
        if (d.fullWidth == 0) {
            d.fullWidth = pixGetWidth(d.pix.get());
            d.fullHeight = pixGetHeight(d.pix.get());
        }
        if (d.orientation != 1) {
            d.cmyk.clear(); // the inks are kept only as stored; turned, the page shows them as colour
            d.pix = Orient(std::move(d.pix), d.orientation);
            if (!d.pix) throw CodecFailure("there is not enough memory");
            // Orientations 5 to 8 swap the axes. For example, 6000×4000 at 300×200 dpi becomes
            // 4000×6000 at 200×300, and the full size and resolution follow.
            if (d.orientation >= 5) std::swap(d.dpiX, d.dpiY), std::swap(d.fullWidth, d.fullHeight);
        }
        // The raster carries the resolution rounded to whole dots per inch.
        pixSetResolution(d.pix.get(), static_cast<l_int32>(std::lround(d.dpiX)),
                         static_cast<l_int32>(std::lround(d.dpiY)));
        return page;
    } catch (const CodecFailure& e) {
        throw PageError(file, request.frame, e.what());
    } catch (const std::bad_alloc&) {
        throw PageError(file, request.frame, "there is not enough memory");
    }
}

} // namespace
} // namespace imaging

// LoadImageFile calls this first, so a load that throws leaves an empty view rather than the
// previous picture.
void TImagingView::Blank() {
    pix_.reset();
    iccProfile_.clear();
    cmyk_.clear();
    cmykProfile_.clear();
    IO.Params.FileType = TImagingFileType::Unknown;
    IO.Params.Width = IO.Params.Height = 0;
    IO.Params.DpiX = IO.Params.DpiY = 0;
}

int TImagingView::Width() const {
    return pix_ ? pixGetWidth(pix_.get()) : 0;
}
int TImagingView::Height() const {
    return pix_ ? pixGetHeight(pix_.get()) : 0;
}

// The ICC profile is kept, and the width and height parameters follow the new raster.
void TImagingView::Replace(TPixPtr pix) {
    // Any effect but a flip changes the pixels: the inks no longer say what they show.
    cmyk_.clear();
    cmykProfile_.clear();
    pix_ = std::move(pix);
    IO.Params.Width = Width();
    IO.Params.Height = Height();
}

// A raster from outside has no known profile, so the old one is dropped.
void TImagingView::SetPix(TPixPtr pix) {
    iccProfile_.clear();
    Replace(imaging::Normalize(std::move(pix)));
}

// A 1-bit raster becomes packed 1-bit rows; every other depth becomes 24-bit RGB.
TSIRaster TImagingView::ToSIRaster() const {
    TSIRaster raster;
    if (!pix_) return raster;
    PIX* pix = pix_.get();
    raster.width = pixGetWidth(pix);
    raster.height = pixGetHeight(pix);
    if (pixGetDepth(pix) == 1) {
        // Leptonica's 1 is black; the writer's 1 is white.
        raster.bitsPerPixel = 1;
        // Rows are padded to whole bytes: a width of 10 takes 2 bytes.
        const std::size_t rowBytes = (std::size_t(raster.width) + 7) / 8;
        raster.rows.resize(rowBytes * raster.height);
        const int wpl = pixGetWpl(pix);
        std::vector<l_uint32> line(static_cast<std::size_t>(wpl));
        for (int y = 0; y < raster.height; ++y) {
            std::memcpy(line.data(), pixGetData(pix) + std::size_t(y) * wpl, line.size() * 4);
            // Each row is copied and its words reordered so that bytes taken in memory order hold
            // pixels left to right.
            imaging::SwapRowWords(line.data(), wpl);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
            for (std::size_t i = 0; i < rowBytes; ++i)
                raster.rows[y * rowBytes + i] = static_cast<std::uint8_t>(~bytes[i]);
        }
        return raster;
    }
    // The working raster's 32-bit form is RGB already: no copy of a large photo just to read it.
    TPixPtr converted;
    PIX* rgb = pix;
    if (pixGetDepth(pix) != 32) {
        converted = imaging::ToRgb(pix);
        rgb = converted.get();
    }
    raster.bitsPerPixel = 24;
    const std::size_t size = std::size_t(raster.width) * raster.height * 3;
    // The buffer is reserved and advised before resize writes to it, so the advice is in place
    // when the pages are first touched.
    raster.rows.reserve(size);
    imaging::AdviseHugePages(raster.rows.data(), size);
    raster.rows.resize(size);
    const int wpl = pixGetWpl(rgb);
    std::uint8_t* out = raster.rows.data();
    for (int y = 0; y < raster.height; ++y) {
        const l_uint32* line = pixGetData(rgb) + std::size_t(y) * wpl;
        for (int x = 0; x < raster.width; ++x) {
            *out++ = static_cast<std::uint8_t>(line[x] >> 8);
            *out++ = static_cast<std::uint8_t>(line[x] >> 16);
            *out++ = static_cast<std::uint8_t>(line[x] >> 24);
        }
    }
    return raster;
}

namespace {

// True for an empty map as well, since no entry is tested.
bool OnlyBlackAndWhite(PIXCMAP* cmap) {
    for (int i = 0; i < pixcmapGetCount(cmap); ++i) {
        l_int32 r, g, b;
        pixcmapGetColor(cmap, i, &r, &g, &b);
        const bool black = r == 0 && g == 0 && b == 0, white = r == 255 && g == 255 && b == 255;
        if (!black && !white) return false;
    }
    return true;
}

} // namespace

// With `withSamples` false, only the kind, depth, palette, size and resolution are filled in. With
// `inks`, stored CMYK samples are preferred over the raster.
TPDFPicture TImagingView::ToPicture(bool withSamples, bool inks) const {
    TPDFPicture picture;
    if (!pix_) return picture;
    PIX* pix = pix_.get();
    const int width = pixGetWidth(pix), height = pixGetHeight(pix), wpl = pixGetWpl(pix);
    const int depth = pixGetDepth(pix);
    PIXCMAP* cmap = pixGetColormap(pix);
    picture.dpiX = IO.Params.DpiX;
    picture.dpiY = IO.Params.DpiY;
    picture.iccProfile = iccProfile_;
    if (inks && HasInks()) {
        // Inks stay inks, with their profile: one look whether the page is kept or decoded.
        picture.colour = TPictureColour::Cmyk;
        picture.iccProfile = cmykProfile_;
        picture.width = width;
        picture.height = height;
        // The CMYK buffer is given as it is stored, four bytes a pixel.
        if (withSamples) picture.samples = cmyk_;
        return picture;
    }
    if (depth == 1) {
        picture.colour = TPictureColour::Gray;
        picture.bitsPerSample = 1;
    } else if (depth == 8 && cmap && OnlyBlackAndWhite(cmap)) {
        // A map of black and white only (a GIF's, padded) is black and white.
        picture.colour = TPictureColour::Gray;
        picture.bitsPerSample = 1;
    } else if (depth == 8 && cmap) {
        const int count = pixcmapGetCount(cmap);
        picture.colour = TPictureColour::Palette;
        // The depth comes from the palette size: 3 entries give 2 bits, 5 to 16 give 4 bits, and
        // 17 or more give 8 bits.
        picture.bitsPerSample = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
        // A grey palette base is used only when there is no ICC profile and every entry is grey.
        bool gray = iccProfile_.empty();
        for (int i = 0; i < count && gray; ++i) {
            l_int32 r, g, b;
            pixcmapGetColor(cmap, i, &r, &g, &b);
            gray = r == g && g == b;
        }
        picture.paletteBase = gray ? TPictureColour::Gray : TPictureColour::Rgb;
        // Evenly spaced grey levels filling the depth (a 2- or 4-bit grey picture) are grey samples.
        bool ramp = gray && count == (1 << picture.bitsPerSample);
        for (int i = 0; i < count && ramp; ++i) {
            l_int32 r, g, b;
            pixcmapGetColor(cmap, i, &r, &g, &b);
            // A ramp needs level i = i*255/(count-1). Four entries 0, 85, 170, 255 make 2-bit
            // grey, and sixteen entries 0, 17, …, 255 make 4-bit grey.
            ramp = r == i * 255 / (count - 1);
        }
        if (ramp) picture.colour = TPictureColour::Gray;
        // A ramp writes no palette. Otherwise each entry adds one byte for a grey base, or three
        // (RGB) otherwise.
        for (int i = 0; i < count && !ramp; ++i) {
            l_int32 r, g, b;
            pixcmapGetColor(cmap, i, &r, &g, &b);
            picture.palette += static_cast<char>(r);
            if (!gray) picture.palette += {static_cast<char>(g), static_cast<char>(b)};
        }
    } else if (depth == 8) {
        picture.colour = TPictureColour::Gray;
    } else {
        picture.colour = TPictureColour::Rgb;
    }
    if (!withSamples) {
        picture.width = width;
        picture.height = height;
        return picture;
    }
    if (!picture.Allocate(width, height)) return TPDFPicture();
    const int bits = picture.bitsPerSample;
    for (int y = 0; y < height; ++y) {
        const l_uint32* line = pixGetData(pix) + std::size_t(y) * wpl;
        std::uint8_t* out = picture.Row(y);
        // The black-and-white palette case: a pixel is set to 1 (white in PDF grey) when its
        // entry's red is nonzero.
        if (depth == 8 && picture.colour == TPictureColour::Gray && picture.bitsPerSample == 1) {
            for (int x = 0; x < width; ++x) {
                l_int32 r, g, b;
                pixcmapGetColor(cmap, static_cast<int>(GET_DATA_BYTE(line, x)), &r, &g, &b);
                if (r) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        } else if (depth == 1) {
            // Leptonica's 1 is black; PDF's grey 0 is.
            for (std::size_t i = 0; i < picture.RowBytes(); ++i)
                out[i] = static_cast<std::uint8_t>(~(line[i / 4] >> (24 - 8 * (i % 4))));
        } else if (depth == 8 && bits < 8) {
            // Indices, or the levels of an evenly spaced grey ramp, which are the same numbers.
            for (int x = 0; x < width; ++x) {
                const unsigned index = GET_DATA_BYTE(line, x);
                // Samples are packed from the most significant bit. With 2 bits, x = 5 goes to
                // byte 1 with a shift of 8-2-2 = 4.
                const int shift = 8 - bits - (x * bits) % 8;
                out[(std::size_t(x) * bits) / 8] |= static_cast<std::uint8_t>(index << shift);
            }
        } else if (depth == 8) {
            // Eight-bit grey levels, or 8-bit palette indices, are copied as they are.
            for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
        } else {
            for (int x = 0; x < width; ++x, out += 3) {
                out[0] = static_cast<std::uint8_t>(line[x] >> 24);
                out[1] = static_cast<std::uint8_t>(line[x] >> 16);
                out[2] = static_cast<std::uint8_t>(line[x] >> 8);
            }
        }
    }
    return picture;
}

bool TImagingView::HasInks() const {
    // The inks count only when there are four bytes for each pixel of the current raster.
    return pix_ && !cmyk_.empty() && cmyk_.size() == std::size_t(Width()) * std::size_t(Height()) * 4;
}

TImagingBitmap TImagingView::ToBitmap() const {
    return pix_ ? imaging::ToRgba(pix_.get()) : TImagingBitmap{};
}

// Params.FrameIndex counts from 0. The inks are set after Replace, because Replace clears them.
void TImagingIO::LoadImageFile(const std::filesystem::path& fileName) {
    view_.Blank();
    LoadRequest request;
    request.frame = Params.FrameIndex;
    imaging::Page page = imaging::LoadPage(fileName, request);
    Params.FileType = page.type;
    Params.DpiX = page.decoded.dpiX;
    Params.DpiY = page.decoded.dpiY;
    view_.Replace(std::move(page.decoded.pix));
    if (!page.decoded.cmyk.empty()) {
        view_.cmyk_ = std::move(page.decoded.cmyk);
        // The CMYK profile is kept only when it has four components.
        if (IccProfileComponents(page.decoded.iccProfile) == 4) view_.cmykProfile_ = page.decoded.iccProfile;
    }
    // A profile that does not describe the samples as decoded (CMYK read as RGB) is left behind.
    if (IccProfileComponents(page.decoded.iccProfile) == imaging::PixProfileComponents(view_.Pix()))
        view_.iccProfile_ = std::move(page.decoded.iccProfile);
}

// Bytes are appended to `out`, and anything already in it stays.
void TImagingIO::SaveImageToStream(std::string& out, TImagingSaveFormat format, bool inks) {
    const PIX* pix = view_.Pix();
    if (!pix) throw ImagingError("There is no picture to write.");
    try {
        if (inks && format == TImagingSaveFormat::JPEG && view_.HasInks()) {
            // The inks look as the colours do: their quality is judged on the colours.
            const int quality = Params.JpegQuality == kAutoJpegQuality
                                    ? imaging::ChooseJpegQuality(pix, Params.JpegSmoothing)
                                    : Params.JpegQuality;
            out += imaging::WriteCmykJpeg(view_.cmyk_, view_.Width(), view_.Height(), quality, Params.JpegSmoothing, Params.DpiX, Params.DpiY, view_.cmykProfile_);
            return;
        }
        switch (format) {
        case TImagingSaveFormat::TIFF:
            out += imaging::WriteTiff(pix, Params.DpiX, Params.DpiY, view_.IccProfile());
            break;
        case TImagingSaveFormat::GIF:
            out += imaging::WriteGif(pix);
            break;
        case TImagingSaveFormat::JPEG:
            out += imaging::WriteJpeg(pix, Params.JpegQuality, Params.JpegSmoothing, Params.DpiX, Params.DpiY,
                                      view_.IccProfile());
            break;
        case TImagingSaveFormat::PNG:
            out += imaging::WritePng(pix, view_.IccProfile());
            break;
        case TImagingSaveFormat::BMP:
            // A bitmap file has no place for the profile: a PNG, as lossless, keeps it.
            if (!view_.IccProfile().empty()) out += imaging::WritePng(pix, view_.IccProfile());
            else out += imaging::WriteBmp(pix);
            break;
        }
    } catch (const CodecFailure& e) {
        // Only codec failures are reworded here; other exceptions pass through unchanged.
        throw ImagingError(std::string("The picture cannot be written: ") + e.what());
    }
}

void TImagingIO::SaveImageToStream(std::ostream& out, TImagingSaveFormat format) {
    std::string bytes;
    SaveImageToStream(bytes, format);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream's failure state after the write is reported as an error.
    if (!out) throw ImagingError("The picture cannot be written: the stream does not take it.");
}

// Pages are counted without decoding pixels. Unreadable, refused or unknown files, and any
// std::exception, give 0. Single-page kinds give 1 when their header can be read.
int ImageFrameCount(const std::filesystem::path& fileName) {
    using namespace imaging;
    std::string head;
    try {
        head = ReadHead(fileName);
    } catch (const CodecFailure&) {
        return 0;
    }
    const FileKind kind = DetectFileKind(head, fileName);
    if (!kind.refusedName.empty()) return 0;
    try {
        switch (kind.type) {
        case TImagingFileType::Unknown:
            return 0;
        case TImagingFileType::TIFF:
            return TiffPageCount(fileName);
        case TImagingFileType::GIF:
            // An animation is shown by its first frame: one page.
            return GifFrameCount(fileName) > 0 ? 1 : 0;
        case TImagingFileType::JPEG:
            return JpegHeaderReadable(fileName) ? 1 : 0;
        case TImagingFileType::PNG:
            return PngHeaderReadable(fileName) ? 1 : 0;
        case TImagingFileType::PNM:
            if (!LeptonicaReadsPnm(head)) return MagickFrameCount(fileName, "PNM") > 0 ? 1 : 0;
            return LeptonicaHeaderReadable(fileName) ? 1 : 0;
        case TImagingFileType::JP2:
        case TImagingFileType::J2K:
            return LeptonicaHeaderReadable(fileName) ? 1 : 0;
        case TImagingFileType::BMP:
            if (LeptonicaReadsBmp(head)) return LeptonicaHeaderReadable(fileName) ? 1 : 0;
            return MagickFrameCount(fileName, "BMP") > 0 ? 1 : 0;
        case TImagingFileType::RAW:
            return RawReadable(fileName) ? 1 : 0;
        case TImagingFileType::DICOM:
            return DicomFrameCount(fileName);
        case TImagingFileType::HEIF:
        case TImagingFileType::AVIF:
            return HeifFrameCount(fileName);
        case TImagingFileType::WEBP:
            return WebpFrameCount(fileName);
        case TImagingFileType::JXL:
            return JxlFrameCount(fileName);
        default:
            return MagickFrameCount(fileName, MagickCoder(kind.type));
        }
    } catch (const std::exception&) {
        return 0;
    }
}

TImagingBitmap LoadFrameBitmap(const std::filesystem::path& fileName, int frame) {
    LoadRequest request;
    request.frame = frame;
    // Load failures reach the caller as ImagingError.
    const imaging::Page page = imaging::LoadPage(fileName, request);
    return imaging::ToRgba(page.decoded.pix.get());
}

// maxSide is at least 1 and is passed to the readers in the request. A longer side still over it
// is scaled down: 4000×3000 with maxSide 256 gives a factor of 0.064 and 256×192. The full size
// and the decode denominator go back with the bitmap.
TImagingBitmap LoadThumbnail(const std::filesystem::path& fileName, int frame, int maxSide) {
    LoadRequest request;
    request.frame = frame;
    request.maxSide = std::max(1, maxSide);
    imaging::Page page = imaging::LoadPage(fileName, request);
    TPixPtr pix = std::move(page.decoded.pix);
    const int width = pixGetWidth(pix.get()), height = pixGetHeight(pix.get());
    const int longer = std::max(width, height);
    if (longer > request.maxSide) {
        // Scaling 1-bit pictures as grey keeps thin strokes visible.
        if (pixGetDepth(pix.get()) == 1) pix = imaging::ToGray(pix.get());
        // Each side is rounded and kept at least 1, so a very thin picture keeps one pixel across.
        const double factor = double(request.maxSide) / longer;
        const int w = std::max(1, int(std::lround(width * factor))),
                  h = std::max(1, int(std::lround(height * factor)));
        pix = imaging::Adopt(pixScaleToSize(pix.get(), w, h));
        if (!pix) throw ImagingError(imaging::DisplayName(fileName) + ": the thumbnail cannot be made");
    }
    TImagingBitmap bitmap = imaging::ToRgba(pix.get());
    bitmap.sourceWidth = page.decoded.fullWidth;
    bitmap.sourceHeight = page.decoded.fullHeight;
    bitmap.decodeDenominator = page.decoded.decodeDenominator;
    return bitmap;
}

} // namespace pictavo
