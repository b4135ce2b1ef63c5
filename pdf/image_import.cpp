/*
 * Turns image file bytes into PDF image XObjects. DetectImageFormat picks the reader from the
 * leading bytes. JPEG data is scanned here only for its frame, density and ICC chunks, then stored
 * as it is; BMP and GIF are decoded to rasters and re-stored as pictures; PNG and TIFF go through
 * their own readers. Every Add* path builds a stream dictionary and registers it with
 * MakeIndirect, which sets `xobject`; SetIccColorSpace and InvertDecode later edit that
 * dictionary. LoadImage sets `negative` and `alphaOverWhite` from the options first, and the Add*
 * methods read them.
 */
#include "pdf/image_import.h"

#include "pdf/icc_profiles.h"

#include "pdf/bmp_decoder.h"
#include "pdf/byte_cursor.h"
#include "pdf/environment.h"
#include "pdf/file_bytes.h"
#include "pdf/filters.h"
#include "pdf/gif_decoder.h"
#include "pdf/limits.h"
#include "pdf/picture_storage.h"
#include "pdf/png_reader.h"
#include "pdf/security.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace pictavo {

namespace {

// Little-endian 16-bit value at `at`; the caller must make sure `at + 1` is inside `d`.
std::uint16_t Le16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(d[at]) | static_cast<std::uint8_t>(d[at + 1]) << 8);
}

// Low word first, so the bytes 01 02 03 04 read as 0x04030201.
std::uint32_t Le32(std::string_view d, std::size_t at) { return Le16(d, at) | std::uint32_t{Le16(d, at + 2)} << 16; }

// std::nearbyint rounds in the current rounding mode, which by default sends halves to the even
// neighbour (2.5 gives 2, 3.5 gives 4). NaN and anything at or below -2147483648 give 0; anything
// at or above 2147483647 gives 2147483647.
std::int32_t RoundHalfEven(double v) {
    const double r = std::nearbyint(v);
    if (!(r > -2147483648.0)) return 0;
    return r >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(r);
}

// Two digits per byte, high nibble first: the byte 0x3C gives "3c", or "3C" when `upper` is set.
std::string Hex(std::string_view bytes, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The /Decode array that shows `colours` grey or RGB samples inverted.
TPDFArray* NegativeDecode(TPDFStructure& store, int colours) {
    // Any count other than 1 gets three pairs, so four-component samples must not reach this; the
    // callers refuse negative CMYK before getting here.
    return colours == 1 ? store.NewIntegerArray({1, 0}) : store.NewIntegerArray({1, 0, 1, 0, 1, 0});
}

constexpr const char* kDamagedText = "the picture data is damaged";

// As the decoders say it.
std::string TooLargeText(std::uint64_t width, std::uint64_t height) {
    // The BMP path in LoadImage recognises this message by its leading words, so the text must
    // keep that prefix.
    return "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
}

// SOF0-SOF15, without DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool IsFrameMarker(std::uint8_t marker) {
    // The range C0-CF holds the sixteen frame headers except the three excluded codes.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

// The tests run in a fixed order and the first match wins. The first check needs both a 32-bit key
// and a checksum: the XOR of the first ten 16-bit words must equal the word at byte 20. The BMP
// test also requires the two reserved words at 6 and 8 to be zero, so a file that starts with "BM"
// but has nonzero reserved words is reported as unknown. TIFF is matched on its two byte-order
// letters alone.
int DetectImageFormat(std::string_view d) {
    if (d.size() >= 22 && Le32(d, 0) == 0x9AC6CDD7u) {
        std::uint16_t x = 0;
        for (std::size_t i = 0; i < 10; ++i) x ^= Le16(d, 2 * i);
        if (x == Le16(d, 20)) return kImageWmf;
    }
    if (d.size() >= 44 && Le32(d, 0) == 1 && Le32(d, 40) == 0x464D4520u) return kImageEmf;
    if (d.size() >= 14 && d[0] == 'B' && d[1] == 'M' && Le16(d, 6) == 0 && Le16(d, 8) == 0) return kImageBmp;
    if (d.size() >= 2 && d.substr(0, 2) == "\xFF\xD8") return kImageJpeg;
    if (d.size() >= 2 && (d.substr(0, 2) == "MM" || d.substr(0, 2) == "II")) return kImageTiff;
    if (d.size() >= 8 && d.substr(0, 8) == "\x89PNG\r\n\x1A\n") return kImagePng;
    if (d.size() >= 6 && (d.substr(0, 6) == "GIF87a" || d.substr(0, 6) == "GIF89a")) return kImageGif;
    return kImageUnknown;
}

// Returns 0 for data that is too short, lacks the signature, or names any other colour space. The
// 132-byte minimum covers the header plus the 4-byte tag count, which also keeps byte 67, read by
// SetIccColorSpace, in range.
int IccProfileComponents(std::string_view profile) {
    // The header is 128 bytes, the data colour space at 16 and the signature "acsp" at 36.
    if (profile.size() < 132 || profile.substr(36, 4) != "acsp") return 0;
    const std::string_view space = profile.substr(16, 4);
    return space == "GRAY" ? 1 : space == "RGB " ? 3 : space == "CMYK" ? 4 : 0;
}

namespace {

// The device colour spaces by their number of components; an ICC-based space stands in for one of them.
constexpr std::pair<int, const char*> kDeviceSpaces[] = {{1, "DeviceGray"}, {3, "DeviceRGB"}, {4, "DeviceCMYK"}};

// 0 for any name that is not one of the three device spaces.
int DeviceSpaceComponents(std::string_view name) {
    for (const auto& [components, space] : kDeviceSpaces)
        if (name == space) return components;
    return 0;
}

// Gives an empty name for any count other than 1, 3 or 4, and no device space has an empty name.
const char* DeviceSpaceOf(int components) {
    for (const auto& [n, space] : kDeviceSpaces)
        if (n == components) return space;
    return "";
}

// APP2 chunks: "ICC_PROFILE\0", the chunk's number from 1, the count, then the bytes.
std::string JoinIccChunks(std::vector<std::pair<int, std::string_view>>& chunks, int count) {
    if (chunks.empty() || count != static_cast<int>(chunks.size())) return {};
    std::sort(chunks.begin(), chunks.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string profile;
    for (int i = 0; i < count; ++i) {
        if (chunks[static_cast<std::size_t>(i)].first != i + 1) return {};
        profile += chunks[static_cast<std::size_t>(i)].second;
    }
    return IccProfileComponents(profile) ? profile : std::string();
}

} // namespace

// Walks the marker segments from SOI to the first frame header and stops there. A field that is
// never found keeps its default, so width 0 means there is no usable frame.
TPDFJpegInfo ReadJpegInfo(std::string_view data) {
    TPDFJpegInfo info;
    std::vector<std::pair<int, std::string_view>> iccChunks;
    int iccCount = 0;
    ByteCursor in(data);
    std::uint8_t b0, b1;
    // `b` holds the byte that has to be FF for a marker to follow; any other byte there ends the
    // walk.
    if (!in.U8(b0) || !in.U8(b1) || b0 != 0xFF || b1 != 0xD8) return info;
    std::uint8_t b;
    if (!in.U8(b)) return info;
    while (b == 0xFF) {
        std::uint8_t marker;
        if (!in.U8(marker)) break;
        if (marker == 0xFF) continue; // fill byte
        if (marker == 0xE0 || marker == 0xE1 || marker == 0xE2) {
            std::uint16_t length;
            if (!in.U16Be(length)) break;
            // The segment length counts its own two bytes, so the body is length - 2 bytes long,
            // starting here.
            const std::size_t body = in.pos();
            // Each chunk is the 12-byte identifier, then the chunk number at byte 12, the count at
            // byte 13, and the profile bytes from byte 14. A chunk is kept only when the whole
            // segment is present.
            if (marker == 0xE2 && length >= 16 && in.Peek(12) == std::string_view("ICC_PROFILE\0", 12)) {
                const std::string_view chunk = in.Peek(static_cast<std::size_t>(length - 2));
                if (chunk.size() == static_cast<std::size_t>(length - 2)) {
                    iccChunks.emplace_back(static_cast<std::uint8_t>(chunk[12]), chunk.substr(14));
                    iccCount = static_cast<std::uint8_t>(chunk[13]);
                }
            }
            // The 5-byte identifier is read for every APP0-APP2 segment; the Seek at the end
            // returns to the body's end however far this read went.
            const std::string_view id = in.Peek(5);
            in.Skip(5);
            if (id == std::string_view("JFIF\0", 5) && marker == 0xE0) {
                std::uint8_t unit;
                std::uint16_t x, y;
                // Skips the two version bytes; the unit and the two big-endian densities follow.
                in.Skip(2);
                if (in.U8(unit) && in.U16Be(x) && in.U16Be(y)) {
                    info.densityUnit = unit;
                    info.xDensity = x;
                    info.yDensity = y;
                }
            } else if (id == std::string_view("Exif\0", 5) && marker == 0xE1) {
                // Skips the pad byte after the identifier, so the Exif TIFF header starts here.
                in.Skip(1);
                TPDFTIFF tiff;
                tiff.ReadTiff(in.Peek(length >= 2 ? static_cast<std::size_t>(length - 2) : 0), -1);
                TTIFFPage first;
                // Exif resolution is used only while no JFIF segment has set a unit, so JFIF units
                // 1 and 2 win over Exif whatever their order. Exif values are stored as unit 1.
                if (info.densityUnit == 0 && tiff.GetPage(1, first)) {
                    info.densityUnit = 1;
                    info.xDensity = first.xResolution;
                    info.yDensity = first.yResolution;
                }
            }
            // Goes to the end of the segment, whatever the reads above consumed or failed to read.
            in.Seek(body + static_cast<std::size_t>(std::max(length - 2, 0)));
            if (!in.U8(b)) break;
        } else if (IsFrameMarker(marker)) {
            std::uint16_t h, w;
            std::uint8_t precision, n;
            // Skips the length, then reads precision, height, width and component count in that
            // order.
            if (in.Skip(2) && in.U8(precision) && in.U16Be(h) && in.U16Be(w) && in.U8(n)) {
                // `frame` and `precision` are recorded for every frame header, even when the size
                // stays 0 and LoadImage then refuses the picture.
                info.frame = marker;
                info.precision = precision;
                // Lossless, arithmetic, hierarchical and 12-bit data would reach readers that cannot draw it.
                if (marker <= 0xC2 && precision == 8 && (n == 1 || n == 3 || n == 4)) {
                    info.height = h;
                    info.width = w;
                    info.components = n;
                }
                // Joined here because the APP2 chunks come before the frame header, and the walk
                // ends at the frame.
                info.iccProfile = JoinIccChunks(iccChunks, iccCount);
            }
            break;
        } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            // No length: whatever byte comes next stands where the next FF would.
            if (!in.U8(b)) break;
            b = 0xFF;
        } else {
            std::uint16_t length;
            // Any other segment is skipped by its length; a length below 2 counts as 0.
            if (!in.U16Be(length) || !in.Skip(static_cast<std::size_t>(std::max(length - 2, 0)))) break;
            if (!in.U8(b)) break;
        }
    }
    return info;
}

// True only when the segments chain exactly from SOI to EOI, a frame and at least one scan were
// seen, and the scans together covered every coefficient of every frame component. Data cut
// anywhere, or with a broken restart sequence, gives false.
bool JpegDataComplete(std::string_view data) {
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(data[at]); };
    if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
    bool frame = false, scan = false, progressive = false;
    // The frame's components, and what the scans gave of each: bit 0 the DC coefficient (or all of a
    // sequential scan), bits 1-63 the AC coefficients of progressive scans.
    std::vector<std::pair<std::uint8_t, std::uint64_t>> components;
    // A sequential frame needs bit 0 from some scan; a progressive one needs all 64 bits. A frame
    // with no components never counts as covered.
    const auto covered = [&] {
        for (const auto& [id, bits] : components)
            if (bits != (progressive ? ~std::uint64_t{0} : 1)) return false;
        return !components.empty();
    };
    std::size_t at = 2;
    for (;;) {
        // Segments follow one another exactly; only fill bytes may stand between them.
        if (at >= data.size() || byte(at) != 0xFF) return false;
        while (at < data.size() && byte(at) == 0xFF) ++at;
        if (at >= data.size()) return false;
        const std::uint8_t marker = byte(at++);
        // EOI ends the check with the verdict.
        if (marker == 0xD9) return frame && scan && covered();
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        // A byte-stuffing 00 or a second SOI cannot start a segment here.
        if (marker == 0x00 || marker == 0xD8) return false;
        if (data.size() - at < 2) return false;
        // Big-endian length counting its own two bytes; the whole segment must fit in the data.
        const std::size_t length = std::size_t{byte(at)} << 8 | byte(at + 1);
        if (length < 2 || length > data.size() - at) return false;
        const std::size_t body = at + 2;
        at += length;
        if (IsFrameMarker(marker)) {
            frame = true;
            // The second frame header replaces the first one's component list, so only the last
            // frame counts.
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            components.clear();
            // The component count sits after precision (1 byte), height (2) and width (2). Each
            // component takes 3 bytes, starting with its id; the loop bound keeps reads inside the
            // segment.
            const std::size_t n = length >= 8 ? byte(body + 5) : 0;
            for (std::size_t i = 0; i < n && body + 6 + 3 * i < at; ++i)
                components.emplace_back(byte(body + 6 + 3 * i), 0);
        }
        if (marker != 0xDA) continue;
        // A scan before any frame header cannot be decoded.
        if (!frame) return false;
        // Which components and coefficients the scan holds (only the first pass of a coefficient counts).
        const std::size_t n = length >= 3 ? byte(body) : 0;
        if (length >= 6 + 2 * n) {
            const unsigned ss = byte(body + 1 + 2 * n), se = byte(body + 2 + 2 * n);
            const unsigned ah = byte(body + 3 + 2 * n) >> 4;
            std::uint64_t bits = 1;
            if (progressive) {
                bits = 0;
                // Ss=1, Se=5 sets bits 1-5; a DC scan (Ss=Se=0) sets bit 0. A refinement pass (Ah
                // not 0) adds nothing.
                for (unsigned k = ss; k <= std::min(se, 63u); ++k) bits |= std::uint64_t{1} << k;
                if (ah != 0) bits = 0;
            }
            // Each component the scan lists gains its bits; ids not in the frame are ignored.
            for (std::size_t i = 0; i < n; ++i)
                for (auto& [id, have] : components)
                    if (id == byte(body + 1 + 2 * i)) have |= bits;
        }
        // Entropy-coded data up to the next marker: FF 00 is a data byte, FF D0-D7 a restart marker, which
        // count 0 to 7 over and over.
        int restart = 0;
        for (;;) {
            // Any data without a further FF has no closing marker and so cannot be complete.
            const void* ff = std::memchr(data.data() + at, 0xFF, data.size() - at);
            if (!ff) return false;
            at = static_cast<std::size_t>(static_cast<const char*>(ff) - data.data());
            std::size_t next = at + 1;
            while (next < data.size() && byte(next) == 0xFF) ++next;
            if (next >= data.size()) return false;
            const std::uint8_t code = byte(next);
            if (code == 0x00) {
                at = next + 1;
            } else if (code >= 0xD0 && code <= 0xD7) {
                // Restart codes have to come as D0, D1 … D7, D0 …; after D7 the expected code
                // wraps to D0.
                if (code != 0xD0 + restart) return false;
                restart = (restart + 1) % 8;
                at = next + 1;
            } else {
                // Any other code is the next marker. `at` stays on its FF, so the outer loop reads
                // it as the next segment.
                break;
            }
        }
        scan = true;
    }
}

namespace {
// The reproducible names are numbered from this counter, shared by all threads;
// RestartResourceNames sets it back so a run can repeat the same names.
std::atomic<std::uint64_t> reproducibleNames{0};
} // namespace

void RestartResourceNames() { reproducibleNames = 0; }

// The name is `prefix` plus the first 8 hex digits of an MD5. In reproducible mode the digest
// input is the counter's next value, so the n-th name asked for is the same on every run;
// otherwise the input is 16 random bytes plus DayCountText.
std::string NewResourceName(std::string_view prefix) {
    if (ReproducibleOutput()) {
        // Names in the order they are handed out: the conversion asks for them in the order of its pages.
        const std::uint64_t number = ++reproducibleNames;
        return std::string(prefix) + Hex(crypto::Md5("pictavo-name-" + std::to_string(number)), false).substr(0, 8);
    }
    unsigned char guid[16] = {};
    SecureRandomBytes(guid, sizeof guid);
    std::string input(reinterpret_cast<const char*>(guid), sizeof guid);
    input += DayCountText();
    return std::string(prefix) + Hex(crypto::Md5(input), false).substr(0, 8);
}

// GIF counts as one page without being read; JPEG counts only when ReadJpegInfo accepted its
// frame; BMP and PNG must decode or read fully. WMF, EMF and unknown data give 0.
int CountImagePages(std::string_view data) {
    switch (DetectImageFormat(data)) {
    case kImageJpeg: {
        const TPDFJpegInfo info = ReadJpegInfo(data);
        return info.width && info.height ? 1 : 0;
    }
    case kImageBmp: {
        TPDFRaster raster;
        return DecodeBmp(data, raster) ? 1 : 0;
    }
    case kImageTiff: return TPDFTIFF::CountPages(data);
    case kImagePng: {
        TPNGReader reader;
        return reader.Read(data) && reader.width && reader.height ? 1 : 0;
    }
    case kImageGif: return 1;
    default: return 0;
    }
}

// Any exception while mapping or reading gives 0, as does a file that was changed while it was
// being read.
int CountImageFilePages(const std::filesystem::path& fileName) {
    try {
        const auto file = TMappedFile::Open(fileName);
        if (!file) return 0;
        const int pages = CountImagePages(file->View());
        return file->Changed() ? 0 : pages; // counted partly on zeros
    } catch (const std::exception&) {
        return 0;
    }
}

// The stride is one byte per colour per pixel, e.g. width 10 with 3 colours gives 30 bytes a row.
// A negative height counts as no rows.
void PngPredict(std::string_view samples, int colors, std::int32_t width, std::int32_t height, std::string& out) {
    const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(colors);
    PredictPngRows(samples, stride, static_cast<std::size_t>(colors), static_cast<std::size_t>(std::max(height, 0)),
                   out);
}

// ---------------------------------------------------------------------------------------------------------
// TPDFImage

TPDFImage::TPDFImage(TPDFStructure& s, std::string name, int compressFlag)
    : store(s), resourceName(std::move(name)), compress(compressFlag) {}

// `newIndirect` gives the object number and generation. `xobject` keeps the dictionary so
// SetIccColorSpace and InvertDecode can change it after the stream is registered.
void TPDFImage::MakeIndirect(TPDFStream* stream) {
    auto [number, generation] = store.newIndirect(stream);
    xobject = stream->Dictionary();
    xobjectRef = store.NewIndRef(number, generation);
}

namespace {
// Declared ahead because the GIF branch of LoadImage uses it.
bool PaletteOfScreen(const TPDFRaster& screen, TPDFPicture& picture);
} // namespace

// `problem` is set only for a picture that is too large or damaged; every other false leaves it
// empty. Page indices above 0 are taken only for TIFF.
bool TPDFImage::LoadImage(std::string_view data, int options, int pageIndex, std::uint32_t directory,
                          const std::shared_ptr<const TMappedFile>& source) {
    problem.clear();
    if (!store.newIndirect || pageIndex < 0) return false;
    negative = (options & kImageOptionNegative) != 0;
    alphaOverWhite = (options & kImageOptionAlphaOverWhite) != 0;
    const int format = DetectImageFormat(data);
    if (pageIndex > 0 && format != kImageTiff) return false;
    switch (format) {
    case kImageJpeg: {
        const TPDFJpegInfo info = ReadJpegInfo(data);
        if (info.width == 0 || info.height == 0) return false;
        // 64-bit product, so 65535 × 65535 cannot overflow before the comparison.
        if (std::uint64_t(info.width) * std::uint64_t(info.height) > kMaxImagePixels) {
            problem = TooLargeText(info.width, info.height);
            return false;
        }
        // Four-component JPEG already gets an inverting Decode array in AddJpegImage; a negative
        // of it is refused.
        if (negative && info.components == 4) return false;
        AddJpegImage(data, info, false);
        return true;
    }
    case kImageBmp: {
        BmpInfo bmp;
        TPDFRaster raster;
        std::string error;
        if (!DecodeBmp(data, raster, &bmp, &error)) {
            // Only the size error is passed on; other BMP failures leave `problem` empty.
            if (error.rfind("the picture is too large", 0) == 0) problem = error;
            return false;
        }
        // Pixels per metre to pixels per inch: 3780 ppm gives 3780 / 1000 × 25.4 = 96.012, rounded
        // to 96.
        xResolution = RoundHalfEven(bmp.xPelsPerMeter / 1000.0 * 25.4);
        yResolution = RoundHalfEven(bmp.yPelsPerMeter / 1000.0 * 25.4);
        resolutionUnit = 0;
        return AddBitmapImage(raster, nullptr, false);
    }
    case kImagePng: {
        TPNGReader reader;
        if (!reader.Read(data)) return false;
        if (reader.TooLarge()) {
            problem = TooLargeText(reader.width, reader.height);
            return false;
        }
        // Only data cut before its image data counts as damage; other readers that are not ready
        // fail silently.
        if (!reader.Ready()) {
            if (!reader.chunksSound) problem = kDamagedText; // cut before its image data
            return false;
        }
        // The data goes into the document as it is (or inflated once more): it must decode whole.
        if (!reader.DataSound()) {
            problem = kDamagedText;
            return false;
        }
        // Must be set before DecodePng, which produces the samples written below.
        reader.alphaOverWhite = alphaOverWhite;
        if (!reader.DecodePng()) return false;
        if (reader.width == 0 || reader.height == 0 || reader.imageData.empty()) return false;
        // An indexed picture needs its palette; without one PDF has no colours to show.
        if (reader.colorType == 3 && reader.paletteSize == 0) return false;
        AddPngImage(reader, options);
        return true;
    }
    case kImageGif: {
        TPDFGIFDecoder gif;
        TPDFRaster screen;
        bool whole = true;
        // PictureBudgetProblem gives an empty text when the screen fits, so every other failure
        // leaves `problem` empty.
        if (!gif.Read(data) || !gif.Paint(screen, &whole, alphaOverWhite)) {
            // The 24-bit screen over the memory budget, when that was the reason.
            problem = PictureBudgetProblem(gif.screenWidth, gif.screenHeight, std::uint64_t{gif.screenWidth} * gif.screenHeight * 3);
            return false;
        }
        // Data that ends before a frame's last pixel is damage, as the decoders take it.
        if (!whole) {
            problem = kDamagedText;
            return false;
        }
        // `compress` is forced to 1 for the GIF picture and then restored, because AddBitmapImage
        // chooses the storage from `compress == 1`.
        const int saved = compress;
        compress = 1;
        // A GIF holds at most 256 colours a frame: mostly a palette picture, black and white as 1 bit.
        TPDFPicture picture;
        // More than 256 colours on the painted screen can come from several frames with their own
        // tables; the fallback then stores RGB.
        const bool ok = PaletteOfScreen(screen, picture) ? AddPicture(picture, ChoosePictureStorage(picture, true, false))
                                                        : AddBitmapImage(screen, nullptr, false);
        compress = saved;
        return ok;
    }
    case kImageTiff: {
        TPDFTIFF tiff;
        // The file is kept only when `data` is exactly the mapped file's whole view, not a copy or
        // part of it.
        const bool inSource = source && source->View().data() == data.data() && source->View().size() == data.size();
        // Strips are copied later, and only where they cannot be written from the file (or joined from it).
        tiff.LeaveStripsInFile();
        tiff.alphaOverWhite = alphaOverWhite;
        // A nonzero directory offset is read directly; otherwise the page is chosen by its index.
        // Either way the result becomes page 1.
        if (directory != 0) tiff.ReadTiffAt(data, directory);
        else tiff.ReadTiff(data, pageIndex);
        const TTIFFPage* page = tiff.Page(1);
        if (!page) return false;
        // The resolution is taken before the validity checks, so it is set even on pages that are
        // then refused.
        xResolution = page->xResolution;
        yResolution = page->yResolution;
        resolutionUnit = 2;
        if (!tiff.valid || tiff.badJpegTags || (page->separatePlanes && page->samplesPerPixel > 1)) return false;
        if (negative && page->photometric == 5) return false;
        // `source_` and `sourceBytes_` are set only for AddTiffPage and cleared straight after, so
        // no view of the data outlives this call.
        if (inSource) source_ = source;
        sourceBytes_ = data;
        const bool added = AddTiffPage(tiff, 1);
        source_ = nullptr;
        sourceBytes_ = {};
        return added;
    }
    default: return false; // WMF and EMF are never produced here
    }
}

// The JPEG bytes go into the stream as they are, under DCTDecode. `keepResolution` leaves any
// resolution already set in place.
void TPDFImage::AddJpegImage(std::string_view data, const TPDFJpegInfo& info, bool keepResolution) {
    kind = kJpeg;
    if (!keepResolution) {
        // The JFIF unit shifts up by one: unit 1 becomes 2 and unit 0 becomes 1. Exif sets unit 1,
        // so its values also end up as 2.
        resolutionUnit = info.densityUnit + 1;
        xResolution = info.xDensity;
        yResolution = info.yDensity;
    }
    width = info.width;
    height = info.height;
    TPDFStream* stream = store.NewStream(data, false);
    TPDFDictionary* d = stream->Dictionary();
    d->SetValue("Type", store.NewName("XObject"));
    d->SetValue("Subtype", store.NewName("Image"));
    d->SetValue("Width", store.NewNumeric(width));
    d->SetValue("Height", store.NewNumeric(height));
    const char* space = info.components == 1 ? "DeviceGray" : info.components == 4 ? "DeviceCMYK" : "DeviceRGB";
    d->SetValue("ColorSpace", store.NewName(space));
    // Four components always get the inverting array, negative or not; LoadImage has already
    // refused negatives of them.
    if (info.components == 4) d->SetValue("Decode", store.NewIntegerArray({1, 0, 1, 0, 1, 0, 1, 0}));
    else if (negative) d->SetValue("Decode", NegativeDecode(store, info.components));
    d->SetValue("BitsPerComponent", store.NewNumeric(8));
    d->SetValue("Filter", store.NewName("DCTDecode"));
    MakeIndirect(stream);
    // Comes after MakeIndirect, since SetIccColorSpace edits `xobject` by default.
    if (!info.iccProfile.empty()) SetIccColorSpace(info.iccProfile);
}

namespace {
// Null until SetIccProfileCheck installs a check; without one a profile is judged only by its
// header.
std::atomic<TIccProfileCheck> profileCheck{nullptr};
} // namespace

void SetIccProfileCheck(TIccProfileCheck check) { profileCheck.store(check); }

// False when `profile` is no profile, the dictionary's space is not a device space of the
// profile's component count, or the check refuses it. `profileDropped` marks only the size and
// check refusals. Profiles are kept in store.iccProfiles by their bytes, so the same profile is
// written once and shared by every image that uses it.
bool TPDFImage::SetIccColorSpace(std::string_view profile, TPDFDictionary* d) {
    if (!d) d = xobject;
    if (!d) return false;
    const int components = IccProfileComponents(profile);
    if (components == 0) return false;
    if (profile.size() > kMaxIccProfileBytes) {
        profileDropped = true;
        return false;
    }
    // The device space the samples were given, or the base of their palette.
    TPDFObject* space = d->GetValue("ColorSpace", true);
    auto* indexed = As<TPDFArray>(space);
    if (indexed) {
        auto* family = As<TPDFName>(indexed->Item(0));
        // Only the four-item [/Indexed base hival lookup] form is handled; the ICC space then
        // replaces the base.
        if (indexed->Count() != 4 || !family || family->Value() != "Indexed") return false;
        space = indexed->Item(1);
    }
    auto* name = As<TPDFName>(space);
    if (!name || DeviceSpaceComponents(name->Value()) != components) return false;
    auto found = store.iccProfiles.find(profile);
    if (found == store.iccProfiles.end()) {
        // A profile readers cannot open would make them refuse the picture, or show it in wrong colours.
        if (const TIccProfileCheck check = profileCheck.load(); check && !check(profile, components)) {
            profileDropped = true;
            return false;
        }
        TPDFStream* stream = store.NewStream(profile, true);
        TPDFDictionary* pd = stream->Dictionary();
        pd->SetValue("N", store.NewNumeric(components));
        pd->SetValue("Alternate", store.NewName(name->Value()));
        // The map's value is the profile stream's object number and generation.
        found = store.iccProfiles.emplace(std::string(profile), store.newIndirect(stream)).first;
    }
    TPDFObject* icc =
        store.NewArray({store.NewName("ICCBased"), store.NewIndRef(found->second.first, found->second.second)});
    if (indexed) indexed->Replace(1, icc);
    else d->SetValue("ColorSpace", icc);
    // The intent the profile's maker chose (header byte 67), where PDF would otherwise take relative
    // colorimetric: converters honour the header, and so the page looks as the file does elsewhere.
    static constexpr const char* kIntents[] = {"Perceptual", "RelativeColorimetric", "Saturation",
                                               "AbsoluteColorimetric"};
    // The header's intent field is the four bytes at 64-67, big-endian, so only values 0-3 in the
    // last byte are taken: 00 00 00 02 gives /Saturation. Relative colorimetric (1) is not
    // written.
    const auto intent = static_cast<unsigned char>(profile[67]);
    if (intent != 1 && intent < 4 && profile.substr(64, 3) == std::string_view("\0\0\0", 3))
        d->SetValue("Intent", store.NewName(kIntents[intent]));
    return true;
}

namespace {

// Exact RGB tests used to classify two-entry palettes.
bool IsBlack(const std::array<std::uint8_t, 3>& c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }
bool IsWhite(const std::array<std::uint8_t, 3>& c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }

// A decoded raster as the picture PDF stores: 1-bit black and white as grey, other palettes as they are, CMYK
// of a separated TIFF page as ink, everything else RGB. False for a layout this writer does not know.
bool RasterPicture(const TPDFRaster& raster, const TTIFFPage* page, bool grayHint, TPDFPicture& picture) {
    const int bits = raster.bitsPerPixel;
    picture.width = raster.width;
    picture.height = raster.height;
    const std::size_t w = static_cast<std::size_t>(raster.width);
    // Copies the raster's rows byte for byte, with no conversion.
    const auto copyRows = [&] {
        picture.samples.assign(raster.pixels.begin(),
                               raster.pixels.begin() + static_cast<std::ptrdiff_t>(picture.RowBytes() * raster.height));
    };
    if (bits == 1) {
        const auto& pal = raster.palette;
        bool gray = true, invert = false;
        if (page) {
            invert = page->photometric != 1; // white is zero
        } else if (pal.size() >= 2 && IsBlack(pal[0]) && IsWhite(pal[1])) {
        } else if (pal.size() >= 2 && IsWhite(pal[0]) && IsBlack(pal[1])) {
            invert = true;
        } else if (pal.size() >= 2) {
            gray = false;
        } else {
            // With fewer than two entries the bits are inverted unless the first entry's red
            // channel is 0; an empty palette is always inverted.
            invert = pal.empty() || pal[0][0] != 0;
        }
        picture.bitsPerSample = 1;
        if (gray) {
            picture.colour = TPictureColour::Gray;
            copyRows();
            if (invert)
                for (auto& b : picture.samples) b = static_cast<std::uint8_t>(~b);
        } else {
            picture.colour = TPictureColour::Palette;
            // Only the first two entries are written, since 1-bit samples can reach no others.
            for (std::size_t i = 0; i < 2; ++i)
                for (std::uint8_t c : pal[i]) picture.palette += static_cast<char>(c);
            copyRows();
        }
        return true;
    }
    // CMYK is kept only for a TIFF page with photometric 5; other 32-bit rasters fall through to
    // RGB.
    if (bits == 32 && page && page->photometric == 5) {
        picture.colour = TPictureColour::Cmyk;
        copyRows();
        return true;
    }
    if (bits == 8) {
        bool gray = grayHint;
        // A 256-entry palette with entry i equal to (i, i, i) is the same as grey samples, so the
        // indices are stored as grey.
        if (!gray && raster.palette.size() == 256) {
            gray = true;
            for (int i = 0; i < 256 && gray; ++i)
                gray = raster.palette[i][0] == i && raster.palette[i][1] == i && raster.palette[i][2] == i;
        }
        if (gray) {
            picture.colour = TPictureColour::Gray;
            copyRows();
            return true;
        }
    }
    if ((bits == 4 || bits == 8) && !raster.palette.empty() && raster.palette.size() <= 256) {
        picture.colour = TPictureColour::Palette;
        picture.bitsPerSample = bits;
        for (const auto& entry : raster.palette)
            for (std::uint8_t c : entry) picture.palette += static_cast<char>(c);
        copyRows();
        // The entries the picture uses; indices past the palette's end show black, as they did when looked up.
        std::size_t highest = 0;
        // Finds the highest index used. For 4-bit rows the high nibble comes first: the byte 0x3A
        // gives 3 at even x and 10 at odd x.
        for (std::int32_t y = 0; y < raster.height; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint8_t* row = raster.Row(y);
                highest = std::max<std::size_t>(highest, bits == 8 ? row[x] : x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
            }
        // The lookup is cut or padded to the entries used: highest index 5 keeps 18 bytes, and an
        // index past the palette's end gets zero bytes, which are black.
        picture.palette.resize((highest + 1) * 3, '\0');
        return true;
    }
    // 24- and 32-bit pixels both keep their first three bytes; the fourth byte of a 32-bit pixel
    // is dropped.
    if (bits != 24 && bits != 32) return false;
    picture.colour = TPictureColour::Rgb;
    picture.samples.resize(w * 3 * static_cast<std::size_t>(raster.height));
    std::uint8_t* out = picture.samples.data();
    for (std::int32_t y = 0; y < raster.height; ++y) {
        const std::uint8_t* row = raster.Row(y);
        for (std::size_t x = 0; x < w; ++x, out += 3) std::memcpy(out, row + x * static_cast<std::size_t>(bits / 8), 3);
    }
    return true;
}

// A painted RGB screen of at most 256 colours as the palette picture it is (black and white as 1-bit grey),
// in the fewest bits that hold its indices; false for more colours.
bool PaletteOfScreen(const TPDFRaster& screen, TPDFPicture& picture) {
    if (screen.bitsPerPixel != 24) return false;
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height));
    std::size_t at = 0;
    for (std::int32_t y = 0; y < screen.height; ++y) {
        const std::uint8_t* px = screen.Row(y);
        for (std::int32_t x = 0; x < screen.width; ++x, px += 3) {
            const std::uint32_t c = std::uint32_t{px[0]} << 16 | std::uint32_t{px[1]} << 8 | px[2];
            auto found = std::find(colours.begin(), colours.end(), c);
            if (found == colours.end()) {
                if (colours.size() == 256) return false;
                found = colours.insert(colours.end(), c);
            }
            indices[at++] = static_cast<std::uint8_t>(found - colours.begin());
        }
    }
    const std::size_t n = colours.size();
    const bool blackAndWhite = n <= 2 && std::all_of(colours.begin(), colours.end(), [](std::uint32_t c) {
                                   return c == 0 || c == 0xFFFFFF;
                               });
    picture.colour = blackAndWhite ? TPictureColour::Gray : TPictureColour::Palette;
    // Five colours need indices 0-4, so they take 4 bits; two colours of any kind take 1 bit.
    picture.bitsPerSample = blackAndWhite || n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    for (std::uint32_t c : colours)
        picture.palette += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
    if (!picture.Allocate(screen.width, screen.height)) return false;
    const int bits = picture.bitsPerSample;
    at = 0;
    for (std::int32_t y = 0; y < screen.height; ++y) {
        std::uint8_t* row = picture.Row(y);
        for (std::int32_t x = 0; x < screen.width; ++x) {
            unsigned v = indices[at++];
            if (blackAndWhite) v = colours[v] == 0 ? 0 : 1; // grey: 0 black
            // Samples are packed most significant bit first: at 2 bits, x = 3 lands in byte 0 with
            // shift 8 - 2 - 6 = 0. Bits are ORed into place, so this depends on the rows coming
            // out of Allocate as zeros.
            row[static_cast<std::size_t>(x) * bits / 8] |=
                static_cast<std::uint8_t>(v << (8 - bits - static_cast<int>(static_cast<std::size_t>(x) * bits % 8)));
        }
    }
    // The palette was built for every case; grey black and white needs none.
    if (blackAndWhite) picture.palette.clear();
    return true;
}

} // namespace

// Refuses an empty raster or one whose pixel buffer is shorter than its rows. `kind` is set after
// AddPicture, which sets kBitmap, so TIFF pages end up as kTiff.
bool TPDFImage::AddBitmapImage(const TPDFRaster& raster, const TTIFFPage* page, bool grayHint) {
    if (raster.width <= 0 || raster.height <= 0 || raster.pixels.size() < raster.RowBytes() * raster.height)
        return false;
    TPDFPicture picture;
    if (!RasterPicture(raster, page, grayHint, picture)) return false;
    if (page) picture.iccProfile = page->iccProfile;
    const bool added = AddPicture(picture, ChoosePictureStorage(picture, compress == 1, false, bilevel));
    kind = page ? kTiff : kBitmap;
    return added;
}

// Refuses negatives of CMYK samples and of palettes over CMYK. StorePicture picks the encoding,
// and its result drives every dictionary entry below. The resolution is taken only when both
// values are positive.
bool TPDFImage::AddPicture(const TPDFPicture& picture, TPictureStorage storage) {
    kind = kBitmap;
    if (picture.colour == TPictureColour::Cmyk && negative) return false;
    if (picture.colour == TPictureColour::Palette && picture.paletteBase == TPictureColour::Cmyk && negative)
        return false;
    TStoredPicture stored;
    if (!StorePicture(picture, storage, stored)) return false;
    width = picture.width;
    height = picture.height;
    sixteenBit = picture.bitsPerSample == 16;
    if (picture.dpiX > 0 && picture.dpiY > 0) {
        xResolution = static_cast<std::int32_t>(std::lround(picture.dpiX));
        yResolution = static_cast<std::int32_t>(std::lround(picture.dpiY));
        resolutionUnit = 2;
    }
    TPDFStream* stream = store.NewStream(stored.data, false);
    TPDFDictionary* d = stream->Dictionary();
    d->SetValue("Type", store.NewName("XObject"));
    d->SetValue("Subtype", store.NewName("Image"));
    d->SetValue("Width", store.NewNumeric(width));
    d->SetValue("Height", store.NewNumeric(height));
    d->SetValue("Name", store.NewName(resourceName));
    if (stored.indexed) {
        std::string lookup = stored.lookup;
        // The negative of a palette picture is its palette's.
        if (negative)
            for (char& c : lookup) c = static_cast<char>(~c);
        d->SetValue("ColorSpace", store.ParseObject("[ /Indexed /" + stored.deviceSpace + " " +
                                                    std::to_string(stored.highIndex) + " <" + Hex(lookup, true) +
                                                    "> ]"));
    } else {
        d->SetValue("ColorSpace", store.NewName(stored.deviceSpace));
    }
    d->SetValue("BitsPerComponent", store.NewNumeric(stored.bitsPerComponent));
    if (!stored.filter.empty()) d->SetValue("Filter", store.NewName(stored.filter));
    // Predictor 15 lets each row pick its own PNG filter, which suits the rows PngPredict writes.
    if (stored.predictorColors)
        d->SetValue("DecodeParms", store.ParseObject("<< /Predictor 15 /Colors " +
                                                     std::to_string(stored.predictorColors) +
                                                     " /BitsPerComponent " + std::to_string(stored.bitsPerComponent) +
                                                     " /Columns " + std::to_string(width) + " >>"));
    if (stored.ccitt)
        d->SetValue("DecodeParms", store.ParseObject("<< /K -1 /Columns " + std::to_string(width) + " /Rows " +
                                                     std::to_string(height) + " >>"));
    // Indexed pictures are negated through their lookup above, not here.
    if (negative && !stored.indexed) d->SetValue("Decode", NegativeDecode(store, picture.Components()));
    MakeIndirect(stream);
    if (!picture.iccProfile.empty()) SetIccColorSpace(picture.iccProfile);
    return true;
}

// The PNG's image data goes in unchanged under FlateDecode, with PNG predictors when the reader
// kept them. The options argument is not used.
void TPDFImage::AddPngImage(const TPNGReader& reader, int) {
    kind = kPng;
    width = static_cast<std::int32_t>(reader.width);
    height = static_cast<std::int32_t>(reader.height);
    xResolution = reader.xDpi;
    yResolution = reader.yDpi;
    resolutionUnit = 2;
    sixteenBit = reader.imageBitDepth == 16;

    std::string colorSpace;
    switch (reader.colorType) {
    case 0:
    case 4: colorSpace = "/DeviceGray"; break;
    case 3: {
        // PDF's lookup table holds at most 256 entries.
        const int entries = std::min(reader.paletteSize, 256);
        std::string palette = reader.palette.substr(0, static_cast<std::size_t>(entries) * 3);
        // Each entry over white by its alpha, rounded as the imaging layer lays a palette.
        if (alphaOverWhite)
            for (std::size_t i = 0; i < reader.transparency.size() && i < static_cast<std::size_t>(entries); ++i)
                for (std::size_t c = 0; c < 3; ++c) {
                    const unsigned v = static_cast<std::uint8_t>(palette[3 * i + c]);
                    const unsigned a = static_cast<std::uint8_t>(reader.transparency[i]);
                    // Each palette entry over white by its alpha, rounded: v = 0, a = 128 gives (0
                    // + 255 × 127 + 127) / 255 = 127.
                    palette[3 * i + c] = static_cast<char>((v * a + 255 * (255 - a) + 127) / 255);
                }
        if (negative)
            for (char& c : palette) c = static_cast<char>(~c);
        colorSpace = "[ /Indexed /DeviceRGB " + std::to_string(entries - 1) + " <" + Hex(palette, true) + "> ]";
        break;
    }
    default: colorSpace = "/DeviceRGB";
    }

    TPDFStream* stream = store.NewStream(reader.imageData, false);
    TPDFDictionary* d = stream->Dictionary();
    d->SetValue("Type", store.NewName("XObject"));
    d->SetValue("Subtype", store.NewName("Image"));
    d->SetValue("Width", store.NewNumeric(width));
    d->SetValue("Height", store.NewNumeric(height));
    d->SetValue("ColorSpace", store.ParseObject(colorSpace));
    d->SetValue("BitsPerComponent", store.NewNumeric(reader.imageBitDepth));
    if (negative && reader.colorType != 3)
        d->SetValue("Decode", NegativeDecode(store, colorSpace == "/DeviceGray" ? 1 : 3));
    d->SetValue("Filter", store.NewName("FlateDecode"));
    if (reader.embeddedPredictor) {
        std::string parms = "<< /Predictor 15 ";
        // /Colors is written only for colour types 0 and 2; other types get the PDF default.
        if (reader.colorType == 0) parms += "/Colors 1 ";
        if (reader.colorType == 2) parms += "/Colors 3 ";
        parms += "/BitsPerComponent " + std::to_string(reader.imageBitDepth) + " /Columns " +
                 std::to_string(reader.width) + " >>";
        d->SetValue("DecodeParms", store.ParseObject(parms));
    }
    MakeIndirect(stream);
    // The iCCP profile of grey and colour samples, or of a palette's colours.
    if (!reader.iccProfile.empty()) {
        std::string profile;
        // 16 << 20 bytes, i.e. 16 MiB, caps the inflated iCCP profile; any status but Ok leaves
        // the image without a profile.
        constexpr std::size_t kMaxProfileBytes = 16 << 20;
        if (FlateDecompress(reader.iccProfile, profile, kMaxProfileBytes) == DecodeStatus::Ok)
            SetIccColorSpace(profile);
    }
}

// `normal` removes any Decode array. Otherwise a missing array becomes the inverting one for the
// space, and an existing array of 0s and 1s is flipped. False when the space, its size or the
// values do not fit these rules.
bool TPDFImage::InvertDecode(bool normal) {
    if (!xobject) return false;
    if (normal) {
        xobject->DeleteEntry("Decode");
        return true;
    }
    auto* nameObject = As<TPDFName>(xobject->GetValue("ColorSpace", true));
    std::string space = nameObject ? nameObject->Value() : std::string();
    // An ICC-based space inverts as its alternate does.
    if (auto* array = As<TPDFArray>(xobject->GetValue("ColorSpace", true)); array && array->Count() == 2) {
        auto* family = As<TPDFName>(array->ResolvedItem(0));
        auto* profile = As<TPDFStream>(array->ResolvedItem(1));
        auto* n = profile ? As<TPDFNumeric>(profile->Dictionary()->GetValue("N", true)) : nullptr;
        if (family && family->Value() == "ICCBased" && n) space = DeviceSpaceOf(static_cast<int>(n->Value()));
    }
    auto* decode = As<TPDFArray>(xobject->GetValue("Decode", true));
    if (!decode) {
        const char* text = space == "DeviceGray"   ? "[ 1 0 ]"
                           : space == "DeviceRGB"  ? "[ 1 0 1 0 1 0 ]"
                           : space == "DeviceCMYK" ? "[ 1 0 1 0 1 0 1 0 ]"
                                                   : nullptr;
        if (!text) return false;
        xobject->SetValue("Decode", store.ParseObject(text));
        return true;
    }
    auto* mask = As<TPDFBoolean>(xobject->GetValue("ImageMask", true));
    // An image mask has a single value per sample, so its array is one pair whatever its colour
    // space.
    const std::string effective = mask && mask->Value() ? "DeviceGray" : space;
    const std::size_t n = effective == "DeviceGray" ? 1 : effective == "DeviceRGB" ? 3 : effective == "DeviceCMYK" ? 4 : 0;
    if (n == 0 || decode->Count() != 2 * n) return false;
    std::vector<TPDFNumeric*> values;
    for (std::size_t i = 0; i < decode->Count(); ++i) {
        auto* v = As<TPDFNumeric>(decode->ResolvedItem(i));
        if (!v || (v->Value() != 0 && v->Value() != 1)) return false;
        values.push_back(v);
    }
    const double first = values[0]->Value();
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The array must alternate, as in [0 1 0 1 …] or [1 0 1 0 …], starting from its first
        // value.
        const double expected = i % 2 == 0 ? first : 1 - first;
        if (values[i]->Value() != expected) return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i]->SetValue(std::fabs(static_cast<double>((i + 1) % 2) - first));
    decode->SetModified(true);
    return true;
}

} // namespace pictavo
