// The long tail of formats (PCX, DCX, ICO, CUR, TGA, WBMP, PSD, WMF, compressed BMP, deep PNM) through
// ImageMagick's MagickCore. The coder is always named by us, never guessed from the bytes, and the library
// runs under resource limits so that a hostile file cannot exhaust the machine.
#include "platform/imaging/reader_modules_p.h"

#include "platform/imaging/colour_p.h"
#include "platform/imaging/pix_p.h"

#include "pdf/limits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <magick/MagickCore.h>

namespace pictavo::imaging {

namespace {

// Larger files are refused before they are read into memory.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;
// Vector pictures are drawn at up to this resolution, and at no more pixels than this.
constexpr double kVectorDpi = 300;
constexpr double kVectorPixels = 24e6;

// ImageMagick's limits are ours: every picture under our pixel limit reads, whatever the system's policy
// (Debian's caps pictures at 16000 pixels a side and 128 million in all). The resource limits of a policy
// file can only be lowered by the library's calls, so ours is a policy file of its own, looked at before the
// system's; the system's other rules (coders, paths) still hold. Pixels in the cache (8 bytes each, and 2
// of colour index) beyond 256 MiB of memory go to a disk cache of up to 4 GiB, up to 512 MiB of it mapped,
// in a private folder: a picture of 2^28 pixels fits, and the process stays small.
constexpr MagickSizeType kMagickMemory = MagickSizeType{256} << 20;
constexpr MagickSizeType kMagickMap = MagickSizeType{512} << 20;
constexpr MagickSizeType kMagickDisk = MagickSizeType{4} << 30;

std::string& PrivateFolder() {
    static std::string folder;
    return folder;
}

void RemovePrivateFolder() {
    std::error_code ec;
    if (!PrivateFolder().empty()) std::filesystem::remove_all(PrivateFolder(), ec);
}

// A folder only we can enter (mkdtemp: mode 0700) for the policy and the disk cache; "" when none can be made.
std::string MakePrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pictavo-magick-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

void InitMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string folder = MakePrivateFolder();
        const char* previous = std::getenv("MAGICK_CONFIGURE_PATH");
        const std::string kept = previous ? previous : "";
        if (!folder.empty()) {
            PrivateFolder() = folder;
            std::atexit(RemovePrivateFolder);
            const std::string n = std::to_string(pictavo::kMaxImagePixels);
            std::ofstream(folder + "/policy.xml")
                << "<policymap>\n"
                << "  <policy domain=\"resource\" name=\"width\" value=\"" << n << "\"/>\n"
                << "  <policy domain=\"resource\" name=\"height\" value=\"" << n << "\"/>\n"
                << "  <policy domain=\"resource\" name=\"area\" value=\"" << n << "\"/>\n"
                << "  <policy domain=\"resource\" name=\"memory\" value=\"" << kMagickMemory << "\"/>\n"
                << "  <policy domain=\"resource\" name=\"map\" value=\"" << kMagickMap << "\"/>\n"
                << "  <policy domain=\"resource\" name=\"disk\" value=\"" << kMagickDisk << "\"/>\n"
                << "</policymap>\n";
            setenv("MAGICK_CONFIGURE_PATH", folder.c_str(), 1);
        }
        MagickCoreGenesis(nullptr, MagickFalse);
        // No time limit here: this version measures it from the first picture the process read and then
        // ends the process; a per-read deadline is kept by the progress monitor instead.
        SetMagickResourceLimit(WidthResource, pictavo::kMaxImagePixels);
        SetMagickResourceLimit(HeightResource, pictavo::kMaxImagePixels);
        SetMagickResourceLimit(AreaResource, pictavo::kMaxImagePixels);
        SetMagickResourceLimit(MemoryResource, kMagickMemory);
        SetMagickResourceLimit(MapResource, kMagickMap);
        SetMagickResourceLimit(DiskResource, kMagickDisk);
        SetMagickResourceLimit(ListLengthResource, 4096);
        if (!folder.empty()) {
            ExceptionInfo* exception = AcquireExceptionInfo();
            SetImageRegistry(StringRegistryType, "temporary-path", folder.c_str(), exception);
            DestroyExceptionInfo(exception);
            // The policy is read by now; nothing else of ours looks there.
            if (previous)
                setenv("MAGICK_CONFIGURE_PATH", kept.c_str(), 1);
            else
                unsetenv("MAGICK_CONFIGURE_PATH");
        }
    });
}

// The read's deadline; once it has passed the coder is told to stop, and what it made is not used.
struct Watch {
    ReadDeadline deadline;
    bool stopped = false;
};

MagickBooleanType OnProgress(const char*, const MagickOffsetType, const MagickSizeType, void* client) {
    auto* watch = static_cast<Watch*>(client);
    if (!watch->deadline.Passed()) return MagickTrue;
    watch->stopped = true;
    return MagickFalse;
}

// ImageMagick's texts end in the quoted file name and the place in its sources: "... `x' @ error/pcx.c/...".
std::string Plain(std::string text) {
    for (const char* tail : {" `", "`", " @ "}) {
        const std::size_t at = text.find(tail);
        if (at != std::string::npos) text.erase(at);
    }
    return text;
}

struct Session {
    Session() : info(AcquireImageInfo()), exception(AcquireExceptionInfo()) {}
    ~Session() {
        if (images) DestroyImageList(images);
        DestroyExceptionInfo(exception);
        DestroyImageInfo(info);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Take(Image* list) {
        if (images) DestroyImageList(images);
        images = list;
    }
    std::string Reason(const char* fallback) const {
        if (exception->severity == UndefinedException || !exception->reason) return fallback;
        std::string reason = Plain(exception->reason);
        const std::string detail = exception->description ? Plain(exception->description) : "";
        if (!detail.empty()) reason += " (" + detail + ")";
        return reason.empty() ? fallback : reason;
    }

    ImageInfo* info;
    ExceptionInfo* exception;
    Image* images = nullptr;
    Watch watch;

    void CheckDeadline() const {
        if (watch.stopped) throw CodecFailure(ReadDeadline::Message());
    }
};

std::string ReadWhole(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) throw CodecFailure("the file cannot be opened");
    if (size > kMaxFileBytes) throw CodecFailure("the file is too large");
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
        throw CodecFailure("the file cannot be read");
    return bytes;
}

void Prepare(Session& session, std::string_view coder) {
    CopyMagickString(session.info->magick, std::string(coder).c_str(), MaxTextExtent);
    SetImageInfoProgressMonitor(session.info, OnProgress, &session.watch);
}

// The headers only: sizes of every page before anything is allocated for pixels.
void Ping(Session& session, const std::string& blob) {
    session.Take(PingBlob(session.info, blob.data(), blob.size(), session.exception));
    session.CheckDeadline();
    if (!session.images) throw CodecFailure(session.Reason("the file header is damaged"));
}

// Whether the samples are R, G, B (or grey) as the raster takes them; CMYK, Lab and the like are not.
bool RgbSamples(ColorspaceType colourspace) {
    switch (colourspace) {
    case UndefinedColorspace:
    case sRGBColorspace:
    case GRAYColorspace:
    case TransparentColorspace:
        return true;
    default:
        return false;
    }
}

// The embedded ICC profile; empty when there is none.
std::string IccProfileOf(const Image* image) {
    const StringInfo* profile = GetImageProfile(image, "icc");
    if (!profile || !GetStringInfoDatum(profile)) return {};
    return std::string(reinterpret_cast<const char*>(GetStringInfoDatum(profile)), GetStringInfoLength(profile));
}

// CMYK samples turned into sRGB by Little CMS through the picture's own profile; null when it has none.
TPixPtr CmykThroughProfile(Image* image, ExceptionInfo* exception) {
    if (image->colorspace != CMYKColorspace) return nullptr;
    TransformPtr transform = CmykToSrgb(IccProfileOf(image), false);
    if (!transform) return nullptr;
    const std::size_t width = image->columns, height = image->rows;
    TPixPtr pix = Adopt(pixCreateNoInit(static_cast<int>(width), static_cast<int>(height), 32));
    if (!pix) throw CodecFailure("not enough memory for the picture");
    std::vector<unsigned char> cmyk(width * 4), rgb(width * 3);
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (std::size_t y = 0; y < height; ++y) {
        if (!ExportImagePixels(image, 0, static_cast<ssize_t>(y), width, 1, "CMYK", CharPixel, cmyk.data(),
                               exception))
            throw CodecFailure("the picture data is damaged");
        CmykRowToPixLine(transform.get(), cmyk.data(), rgb.data(), data + y * static_cast<std::size_t>(wpl), width);
    }
    pixSetSpp(pix.get(), 3);
    return pix;
}

TPixPtr ToPix(Image* image, ExceptionInfo* exception) {
    if (TPixPtr managed = CmykThroughProfile(image, exception)) return managed;
    // Exported as they are, CMYK samples would come out as negated C, M, Y without the black.
    if (!RgbSamples(image->colorspace) && !TransformImageColorspace(image, sRGBColorspace))
        throw CodecFailure("the picture's colours cannot be turned into RGB");
    const std::size_t width = image->columns, height = image->rows;
    const bool alpha = image->matte == MagickTrue;
    // Judged from the pixels: coders often leave the image's type undecided.
    const ImageType grayType = alpha ? UndefinedType : IdentifyImageGray(image, exception);
    if (grayType == GrayscaleType || grayType == BilevelType) {
        TPixPtr pix = Adopt(pixCreate(static_cast<int>(width), static_cast<int>(height), 8));
        if (!pix) throw CodecFailure("not enough memory for the picture");
        l_uint32* data = pixGetData(pix.get());
        const int wpl = pixGetWpl(pix.get());
        for (std::size_t y = 0; y < height; ++y) {
            l_uint32* line = data + y * wpl;
            if (!ExportImagePixels(image, 0, static_cast<ssize_t>(y), width, 1, "R", CharPixel, line,
                                   exception))
                throw CodecFailure("the picture data is damaged");
            SwapRowWords(line, wpl);
        }
        if (grayType == BilevelType) return Adopt(pixThresholdToBinary(pix.get(), 128));
        return pix;
    }
    // Straight into the raster: a 32-bit pixel is 0xRRGGBBAA as a word, A B G R in memory on little-endian.
    TPixPtr pix = Adopt(pixCreateNoInit(static_cast<int>(width), static_cast<int>(height), 32));
    if (!pix) throw CodecFailure("not enough memory for the picture");
    if (!ExportImagePixels(image, 0, 0, width, height, kLittleEndian ? "ABGR" : "RGBA", CharPixel,
                           pixGetData(pix.get()), exception))
        throw CodecFailure("the picture data is damaged");
    pixSetSpp(pix.get(), alpha ? 4 : 3);
    return pix;
}

double Dpi(const Image* image, double resolution) {
    if (!(resolution > 0)) return 0;
    if (image->units == PixelsPerInchResolution) return resolution;
    if (image->units == PixelsPerCentimeterResolution) return resolution * 2.54;
    return 0;
}

// Bits per pixel of each image an icon directory lists, from the image's own header (a PNG's or a
// bitmap's), else from the directory; 0 where the file does not say.
std::vector<int> IconDepths(std::string_view blob) {
    std::vector<int> depths;
    const std::uint32_t count = LittleEndian(blob, 4, 2);
    for (std::uint32_t i = 0; i < count && 6 + 16 * (i + 1) <= blob.size(); ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::size_t at = LittleEndian(blob, entry + 12, 4);
        int depth = static_cast<int>(LittleEndian(blob, entry + 6, 2));
        if (at < blob.size() && blob.compare(at, 8, "\x89PNG\r\n\x1a\n") == 0 && at + 26 <= blob.size()) {
            const unsigned bits = static_cast<unsigned char>(blob[at + 24]);
            const unsigned type = static_cast<unsigned char>(blob[at + 25]);
            const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
            depth = static_cast<int>(bits) * channels;
        } else if (at + 16 <= blob.size() && LittleEndian(blob, at, 4) >= 40) {
            depth = static_cast<int>(LittleEndian(blob, at + 14, 2));
        }
        depths.push_back(depth);
    }
    return depths;
}

// An icon file holds one picture in several sizes: the page shows the one of most pixels, then of most
// colours.
int LargestIcon(const Image* images, std::string_view blob) {
    const std::vector<int> depths = IconDepths(blob);
    const bool matched = depths.size() == GetImageListLength(images);
    int best = 0, index = 0;
    std::pair<std::uint64_t, int> bestKey{0, -1};
    for (const Image* image = images; image; image = image->next, ++index) {
        const std::pair<std::uint64_t, int> key{std::uint64_t{image->columns} * image->rows,
                                                matched ? depths[static_cast<std::size_t>(index)] : 0};
        if (key > bestKey) bestKey = key, best = index;
    }
    return best;
}

// The pages a file holds: a PSD file's first image is the flattened composite, its layers follow and are
// not pages; an icon's images are sizes of one picture.
int PagesOf(std::string_view coder, std::size_t images) {
    if (coder == "PSD" || coder == "ICO" || coder == "CUR") return images > 0 ? 1 : 0;
    return static_cast<int>(images);
}

} // namespace

Decoded ReadWithMagick(const std::filesystem::path& file, std::string_view coder,
                       const LoadRequest& request) {
    InitMagick();
    const std::string blob = ReadWhole(file);
    Session session;
    Prepare(session, coder);
    Ping(session, blob);
    const int pages = PagesOf(coder, GetImageListLength(session.images));
    if (request.frame >= pages) FailPastEnd(pages);
    const int scene = coder == "ICO" || coder == "CUR" ? LargestIcon(session.images, blob) : request.frame;
    const Image* header = GetImageFromList(session.images, scene);
    // Our raster of 4 bytes a pixel; ImageMagick's own cache is bound by its resource limits, on disk past them.
    CheckMemory(header->columns, header->rows, std::uint64_t(header->columns) * header->rows * 4);

    if (coder == "WMF") {
        // Drawn at print resolution, within a pixel budget; the ping measured it at the default 72 dpi.
        const double area = std::max(1.0, double(header->columns) * double(header->rows));
        const double dpi = std::min(kVectorDpi, 72.0 * std::sqrt(kVectorPixels / area));
        const std::string density = std::to_string(std::max(1L, std::lround(dpi)));
        CloneString(&session.info->density, density.c_str());
    }
    session.info->scene = static_cast<std::size_t>(scene);
    session.info->number_scenes = 1;
    session.Take(BlobToImage(session.info, blob.data(), blob.size(), session.exception));
    session.CheckDeadline();
    Image* image = session.images;
    while (image && image->scene != static_cast<std::size_t>(scene)) image = image->next;
    if (!image) throw CodecFailure(session.Reason("the picture data is damaged"));
    CheckPixels(image->columns, image->rows);

    Decoded decoded;
    // The profile of grey or RGB samples goes on with them; CMYK ones become sRGB here.
    if (RgbSamples(image->colorspace)) decoded.iccProfile = IccProfileOf(image);
    try {
        decoded.pix = ToPix(image, session.exception);
    } catch (const CodecFailure&) {
        session.CheckDeadline();
        throw;
    }
    decoded.dpiX = Dpi(image, image->x_resolution);
    decoded.dpiY = Dpi(image, image->y_resolution);
    if (coder == "WMF" && session.info->density)
        decoded.dpiX = decoded.dpiY = std::atof(session.info->density);
    return decoded;
}

int MagickFrameCount(const std::filesystem::path& file, std::string_view coder) {
    InitMagick();
    try {
        const std::string blob = ReadWhole(file);
        Session session;
        Prepare(session, coder);
        Ping(session, blob);
        return PagesOf(coder, GetImageListLength(session.images));
    } catch (const CodecFailure&) {
        return 0;
    }
}

} // namespace pictavo::imaging

extern "C" __attribute__((visibility("default"))) const void* PICTAVO_READER_MODULE_ENTRY() {
    static const pictavo::imaging::TMagickModule module{&pictavo::imaging::ReadWithMagick,
                                                        &pictavo::imaging::MagickFrameCount};
    return &module;
}
