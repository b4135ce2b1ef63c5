// Page 1 of a TIFF file as the image's XObject: compressed strips kept wherever a PDF filter decodes them,
// pixels decoded only for the layouts PDF cannot take.
#include "pdf/fax_check.h"
#include "pdf/file_bytes.h"
#include "pdf/filters.h"
#include "pdf/image_import.h"
#include "pdf/limits.h"
#include "pdf/tiff.h"

#include <zlib.h>

#include <climits>

#include <algorithm>
#include <stdexcept>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

namespace {

constexpr int kInlineStrips = 5;           // this many strips or more may go inline
constexpr double kInlineStripBytes = 4096; // decoded strip size up to which strips go inline
constexpr int kFormDecimals = 6;

enum class TiffWay { Refuse, Direct, PackBits, Jpeg, Decode };

bool IsFax(int compression) {
    return compression == kTiffGroup4 || compression == kTiffGroup3 || compression == kTiffGroup3TwoD;
}

// Colour samples per pixel of the PDF colour space for the page; 0 when PDF has none for it.
int ColourSamples(const TTIFFPage& p) {
    if (p.photometricTag > 7) return 0; // CIELab and later values are not mapped to a PDF colour space
    switch (p.photometric) {
    case 0:
    case 1:
    case 3:
        return 1;
    case 2:
        return 3;
    case 5:
        return 4;
    default:
        return 0;
    }
}

bool PdfBits(int bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

int Predictor(const TTIFFPage& p) {
    return (p.compression == kTiffLzw || p.compression == kTiffDeflate) && p.predictor > 1 ? p.predictor : 1;
}

// Strips counted whether their bytes were copied or left in the file (the same sizes either way).
std::size_t StripCount(const TTIFFPage& p) { return p.stripsInFile ? p.stripSpans.size() : p.strips.size(); }
// Strip `i`'s bytes, copied or in `file`.
std::string_view StripBytes(const TTIFFPage& p, std::size_t i, std::string_view file) {
    if (!p.stripsInFile) return p.strips[i];
    const auto& [from, n] = p.stripSpans[i];
    return from <= file.size() && n <= file.size() - from ? file.substr(from, n) : std::string_view();
}
// Uncompressed strips are rows one after another: joined, they are one image whatever their number.
bool Joined(const TTIFFPage& p) { return !p.tiled && p.compression == kTiffNone && StripCount(p) > 1; }
bool NoStripData(const TTIFFPage& p) {
    if (p.stripsInFile)
        return std::all_of(p.stripSpans.begin(), p.stripSpans.end(), [](const auto& s) { return s.second == 0; });
    return std::all_of(p.strips.begin(), p.strips.end(), [](const std::string& s) { return s.empty(); });
}

// Which way the page takes, every refusal decided before anything is added to the document.
TiffWay ChooseWay(const TTIFFPage& p) {
    if (p.imageWidth <= 0 || p.imageLength <= 0 || StripCount(p) == 0) return TiffWay::Refuse;
    if (p.tiled && (p.tileWidth <= 0 || p.tileLength <= 0)) return TiffWay::Refuse;
    if (NoStripData(p)) return TiffWay::Refuse;
    if (p.compression == kTiffJpeg) return TiffWay::Jpeg;
    if (IsFax(p.compression)) {
        const bool bilevel = p.bitsPerSample == 1 && p.samplesPerPixel == 1 && p.photometricTag <= 7 &&
                             (p.photometric == 0 || p.photometric == 1);
        return bilevel ? TiffWay::Direct : TiffWay::Refuse;
    }
    if (p.compression != kTiffNone && p.compression != kTiffLzw && p.compression != kTiffDeflate &&
        p.compression != kTiffPackBits)
        return TiffWay::Refuse;

    const int colours = ColourSamples(p);
    const int bits = p.bitsPerSample;
    if (colours == 0 || p.samplesPerPixel < colours || !PdfBits(bits)) return TiffWay::Refuse;
    // PDF's lookup table has at most 256 entries, and without a colour map there is nothing to show.
    if (p.photometric == 3 && (bits > 8 || p.colorMap.empty())) return TiffWay::Refuse;
    const int predictor = Predictor(p);
    if (predictor > 2 || (predictor == 2 && bits < 8)) return TiffWay::Refuse;

    // Extra samples (alpha) and 16-bit samples, which the file may hold little-endian, are decoded.
    if (p.samplesPerPixel > colours || p.extraSamples > 0 || bits == 16) {
        const std::uint64_t pixels =
            static_cast<std::uint64_t>(p.imageWidth) * static_cast<std::uint64_t>(p.imageLength);
        return pixels <= kMaxImagePixels ? TiffWay::Decode : TiffWay::Refuse;
    }
    return p.compression == kTiffPackBits ? TiffWay::PackBits : TiffWay::Direct;
}

const std::array<std::uint8_t, 256>& BitReversal() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
            t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
        }
        return t;
    }();
    return table;
}

// Fill order 2 stores the first pixel in the lowest bit of each byte.
std::string FillOrdered(const TTIFFPage& p, std::string_view data) {
    std::string out(data);
    if (p.fillOrder == 2) {
        const auto& table = BitReversal();
        for (char& c : out) c = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
    }
    return out;
}

void AppendHexByte(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[(value >> 4) & 15];
    out += kDigits[value & 15];
}

// The palette's entries: red, green and blue of entry i are map[i], map[n + i] and map[2n + i]; values a
// short map lacks are 0. Levels are the high byte of each value, except in maps whose values all fit in a
// byte, which some writers fill with 8-bit levels. A negative picture's palette holds the inverted colours.
std::vector<std::array<std::uint8_t, 3>> Palette(const TTIFFPage& p, bool negative = false) {
    const std::size_t n = std::size_t{1} << p.bitsPerSample;
    const auto value = [&](std::size_t at) {
        return at < p.colorMap.size() ? std::clamp(p.colorMap[at], 0, 65535) : 0;
    };
    bool eightBit = true;
    for (std::size_t at = 0; at < 3 * n && eightBit; ++at) eightBit = value(at) < 256;
    std::vector<std::array<std::uint8_t, 3>> palette(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const int level = eightBit ? value(c * n + i) : value(c * n + i) >> 8;
            palette[i][c] = static_cast<std::uint8_t>(negative ? 255 - level : level);
        }
    return palette;
}

// The colour space as text; `inlineForm` gives the abbreviations of inline images.
std::string ColourSpaceText(const TTIFFPage& p, bool inlineForm, bool negative) {
    switch (p.photometric) {
    case 0:
    case 1:
        return inlineForm ? "/G" : "/DeviceGray";
    case 2:
        return inlineForm ? "/RGB" : "/DeviceRGB";
    case 5:
        return inlineForm ? "/CMYK" : "/DeviceCMYK";
    case 3: {
        const std::size_t n = std::size_t{1} << p.bitsPerSample;
        std::string text = inlineForm ? "[ /Indexed /RGB " : "[ /Indexed /DeviceRGB ";
        text += std::to_string(n - 1) + " <";
        for (const auto& entry : Palette(p, negative))
            for (std::uint8_t v : entry) AppendHexByte(text, v);
        return text + "> ]";
    }
    default:
        return {};
    }
}

// Min-is-white grey is inverted by its /Decode already; a negative turns that round. Palettes are inverted
// in the palette itself.
const char* DecodeText(const TTIFFPage& p, bool negative) {
    switch (p.photometric) {
    case 0: return negative ? "[ 0 1 ]" : "[ 1 0 ]";
    case 1: return negative ? "[ 1 0 ]" : nullptr;
    case 2: return negative ? "[ 1 0 1 0 1 0 ]" : nullptr;
    default: return nullptr;
    }
}

int FaxK(const TTIFFPage& p) {
    return p.compression == kTiffGroup4 ? -1 : p.compression == kTiffGroup3 ? 0 : 1;
}

std::string Number(double value) {
    std::string out;
    AppendPdfNumber(out, value, kFormDecimals);
    return out;
}

// "q sx 0 0 sy x y cm": a strip's place in the form's unit square.
std::string PlacementLine(double sx, double sy, double x, double y) {
    return "q " + Number(sx) + " 0 0 " + Number(sy) + " " + Number(x) + " " + Number(y) + " cm";
}

std::string Le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// A zlib stream holding the bytes unchanged, so that inline LZW data can sit behind a Flate filter.
std::string StoredZlib(std::string_view data) {
    const auto adler = static_cast<std::uint32_t>(adler32(
        adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    if (data.size() < 65536) {
        const auto length = static_cast<unsigned>(data.size());
        std::string out = "\x78\x01\x01" + Le16(length) + Le16(~length & 0xFFFF);
        out.append(data);
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
        return out;
    }
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 0) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// True when the JPEG stream carries an Adobe APP14 segment before its scan. Four-component JPEG data is
// stored inverted only under that marker; TIFF writers otherwise store plain CMYK.
bool HasAdobeMarker(std::string_view jpeg) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9) break;
        const std::size_t length = static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[at + 2])) << 8 |
                                   static_cast<std::uint8_t>(jpeg[at + 3]);
        if (marker == 0xEE && jpeg.substr(at + 4, 5) == "Adobe") return true;
        if (length < 2) break;
        at += 2 + length;
    }
    return false;
}

// The running position of the strips in the form's unit square, as the direct and JPEG ways share it.
class StripWalker {
public:
    StripWalker(const TTIFFPage& p, std::int32_t rows, std::int32_t columns)
        : page_(p), rows_(rows), columns_(columns),
          across_(p.tiled ? (static_cast<std::int64_t>(p.imageWidth) + columns - 1) / columns : 1) {}

    // Moves to strip `index`; false when the strip lies wholly below the picture.
    bool Next(std::size_t index) {
        if (!page_.tiled || static_cast<std::int64_t>(index) % across_ == 0) {
            std::int64_t q = rows_;
            if (!page_.tiled)
                q = std::min<std::int64_t>(q, static_cast<std::int64_t>(page_.imageLength) - rowsSoFar_);
            if (q <= 0) return false;
            rowsSoFar_ += q;
            q_ = static_cast<double>(q);
            column_ = 0;
        }
        return true;
    }
    void Advance() { ++column_; }

    double q() const { return q_; }
    // From the counts rather than summed step by step, so that no rounding drift builds up.
    double x() const { return static_cast<double>(column_) * columns_ / page_.imageWidth; }
    double y() const { return 1.0 - static_cast<double>(rowsSoFar_) / page_.imageLength; }
    double sx() const { return static_cast<double>(columns_) / page_.imageWidth; }
    double sy() const { return q_ / page_.imageLength; }

private:
    const TTIFFPage& page_;
    std::int64_t rows_;
    std::int32_t columns_;
    std::int64_t across_;
    std::int64_t rowsSoFar_ = 0;
    std::int64_t column_ = 0;
    double q_ = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Decoding

// TIFF PackBits: like PDF's run-length coding, except that 128 is a no-op rather than the end.
std::string UnpackBits(std::string_view in, std::size_t maxOutput) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size() && out.size() < maxOutput) {
        const int n = static_cast<std::int8_t>(in[i++]);
        if (n >= 0) {
            const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n) + 1, in.size() - i);
            out.append(in.substr(i, std::min(take, maxOutput - out.size())));
            i += take;
        } else if (n != -128 && i < in.size()) {
            out.append(std::min<std::size_t>(static_cast<std::size_t>(1 - n), maxOutput - out.size()),
                       in[i++]);
        }
    }
    return out;
}

// LZW strip data (in bit order) as Flate data of the same samples, predictor and all: PDF/A allows no LZW.
// Damaged data keeps what was decoded before the damage.
std::string LzwToFlate(std::string_view ordered, std::size_t maxOutput) {
    std::string samples, out;
    if (LZWDecode(ordered, samples, 1, maxOutput) == DecodeStatus::TooLarge) samples.clear();
    if (!FlateCompress(samples, out)) throw std::runtime_error("the picture data cannot be compressed");
    return out;
}

// The strip's samples as stored, short when the data is; never more than `maxOutput` bytes.
std::string Decompress(const TTIFFPage& p, std::string_view data, std::size_t maxOutput) {
    const std::string ordered = FillOrdered(p, data);
    std::string out;
    switch (p.compression) {
    case kTiffLzw:
        // Damaged data keeps what was decoded before the damage; data that would decode to far more than
        // the strip needs yields nothing.
        if (LZWDecode(ordered, out, 1, maxOutput) == DecodeStatus::TooLarge) out.clear();
        break;
    case kTiffDeflate:
        if (FlateDecompress(ordered, out, maxOutput) == DecodeStatus::TooLarge) out.clear();
        break;
    case kTiffPackBits:
        out = UnpackBits(ordered, maxOutput);
        break;
    default:
        out = ordered.substr(0, maxOutput);
        break;
    }
    return out;
}

// Reads samples of 1, 2, 4, 8 or 16 bits (big-endian) from packed rows; missing data reads as 0.
class SampleReader {
public:
    SampleReader(const std::string& data, int bits) : data_(data), bits_(bits) {}
    unsigned At(std::uint64_t bitOffset) const {
        const std::uint64_t byte = bitOffset / 8;
        if (bits_ == 16) {
            if (byte + 1 >= data_.size()) return 0;
            return static_cast<unsigned>(Byte(byte)) << 8 | Byte(byte + 1);
        }
        if (byte >= data_.size()) return 0;
        const int shift = 8 - bits_ - static_cast<int>(bitOffset % 8);
        return (Byte(byte) >> shift) & ((1u << bits_) - 1);
    }
    // The sample scaled to 8 bits (16-bit samples keep their high byte).
    unsigned Scaled(std::uint64_t bitOffset) const {
        const unsigned v = At(bitOffset);
        switch (bits_) {
        case 1:
            return v * 255;
        case 2:
            return v * 85;
        case 4:
            return v * 17;
        case 16:
            return v >> 8;
        default:
            return v;
        }
    }

private:
    unsigned Byte(std::uint64_t i) const {
        return static_cast<std::uint8_t>(data_[static_cast<std::size_t>(i)]);
    }
    const std::string& data_;
    int bits_;
};

// Makes `stream` a form over the unit square; `xobjects` gets the form's /XObject dictionary unless the strips
// go inline.
void MakeStripForm(TPDFStructure& store, TPDFStream* stream, bool inlined, TPDFDictionary*& xobjects) {
    TPDFDictionary* d = stream->Dictionary();
    d->SetValue("Subtype", store.NewName("Form"));
    d->SetValue("BBox", store.ParseObject("[ 0 0 1 1 ]"));
    xobjects = nullptr;
    if (!inlined) {
        d->SetValue("Resources", store.ParseObject("<< /XObject << >> >>"));
        xobjects = As<TPDFDictionary>(As<TPDFDictionary>(d->GetValue("Resources"))->GetValue("XObject"));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Checking stored strips: each decoded as far as its rows go, counting bytes, holding none of them.

// Bytes the TIFF LZW data gives, up to `enough`; false when a code is not in the table.
bool LzwLength(std::string_view in, std::uint64_t enough, std::uint64_t& produced) {
    constexpr unsigned kClear = 256, kEnd = 257, kFirstFree = 258, kTableSize = 4096;
    static thread_local std::vector<std::uint32_t> length(kTableSize);
    std::fill(length.begin(), length.begin() + 256, 1u);
    produced = 0;
    unsigned next = kFirstFree;
    int width = 9;
    int prev = -1;
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t pos = 0;
    while (produced < enough) {
        while (bitCount < width && pos < in.size()) {
            bits = (bits << 8) | static_cast<std::uint8_t>(in[pos++]);
            bitCount += 8;
        }
        if (bitCount < width) return true;
        bitCount -= width;
        const unsigned code = (bits >> bitCount) & ((1u << width) - 1);
        bits &= (1u << bitCount) - 1;
        if (code == kClear) {
            next = kFirstFree;
            width = 9;
            prev = -1;
            continue;
        }
        if (code == kEnd) return true;
        if (code > next || (code == next && prev < 0)) return false;
        if (prev >= 0 && next < kTableSize) {
            length[next] = length[static_cast<std::size_t>(prev)] + 1;
            ++next;
        }
        produced += length[code];
        prev = static_cast<int>(code);
        // Early change, as TIFF writes it (and as the PDF filter reads it).
        const unsigned reach = next + 1;
        width = reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9;
    }
    return true;
}

// Bytes the zlib data gives, up to `enough`.
std::uint64_t InflatedLength(std::string_view in, std::uint64_t enough) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return 0;
    static thread_local std::vector<unsigned char> scratch(std::size_t{1} << 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
    std::uint64_t produced = 0;
    while (produced < enough) {
        zs.next_out = scratch.data();
        zs.avail_out = static_cast<uInt>(scratch.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced += scratch.size() - zs.avail_out;
        if (rc != Z_OK) break; // the end, damage, or no more input
    }
    inflateEnd(&zs);
    return produced;
}

std::uint64_t UnpackedLength(std::string_view in, std::uint64_t enough) {
    std::uint64_t produced = 0;
    std::size_t i = 0;
    while (i < in.size() && produced < enough) {
        const int n = static_cast<std::int8_t>(in[i++]);
        if (n >= 0) {
            const std::size_t take = static_cast<std::size_t>(n) + 1;
            if (take > in.size() - i) return produced + (in.size() - i);
            produced += take;
            i += take;
        } else if (n != -128) {
            if (i >= in.size()) break;
            produced += static_cast<std::uint64_t>(1 - n);
            ++i;
        }
    }
    return produced;
}

// Whether the strip's data gives at least `needed` bytes.
bool StripDecodes(const TTIFFPage& p, std::string_view data, std::uint64_t needed) {
    std::string reversed;
    if (p.fillOrder == 2 && p.compression != kTiffNone) {
        reversed = FillOrdered(p, data);
        data = reversed;
    }
    switch (p.compression) {
    case kTiffNone: return data.size() >= needed;
    case kTiffPackBits: return UnpackedLength(data, needed) >= needed;
    case kTiffDeflate: return InflatedLength(data, needed) >= needed;
    case kTiffLzw: {
        std::uint64_t produced = 0;
        return LzwLength(data, needed, produced) && produced >= needed;
    }
    default: return true; // fax and JPEG data: its place is checked, its codes are left to the reader
    }
}

} // namespace

std::pair<std::int64_t, std::int64_t> TooLargeSize(const TTIFFPage& p) {
    const std::int64_t w = p.imageWidth, h = p.imageLength;
    if (w > 0 && h > 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels)
        return {w, h};
    if (p.tiled) return {p.tileWidth, p.tileLength};
    return {w, p.rowsPerStrip};
}

TTiffStoredData CheckStoredData(const TTIFFPage& p, std::string_view file) {
    const auto tooLarge = [](std::int64_t w, std::int64_t h) {
        return w > 0 && h > 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels;
    };
    if (tooLarge(p.imageWidth, p.imageLength) || (p.tiled && tooLarge(p.tileWidth, p.tileLength)) ||
        (!p.tiled && tooLarge(p.imageWidth, p.rowsPerStrip)))
        return TTiffStoredData::TooLarge;
    if (p.imageWidth <= 0 || p.imageLength <= 0 || (p.tiled && (p.tileWidth <= 0 || p.tileLength <= 0)) ||
        p.bitsPerSample <= 0)
        return TTiffStoredData::Damaged;

    const std::int64_t blockWidth = p.tiled ? p.tileWidth : p.imageWidth;
    const std::int64_t blockHeight = p.tiled ? p.tileLength : std::max(p.rowsPerStrip, 1);
    const int bits = std::clamp(p.bitsPerSample, 1, 32);
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(blockWidth) *
                                        static_cast<std::uint64_t>(std::clamp(p.samplesPerPixel, 1, 65535)) *
                                        static_cast<std::uint64_t>(bits) + 7) / 8;
    const std::uint64_t blockBytes = rowBytes * static_cast<std::uint64_t>(blockHeight);
    if (blockBytes > kMaxInflatedStreamBytes) return TTiffStoredData::TooLarge;

    // Strips that are joined into one image, whatever their number.
    const bool joined = !p.tiled && (p.compression == kTiffNone || p.compression == kTiffPackBits);
    const std::size_t count = StripCount(p);
    if (!joined && (count > kMaxKeptStrips || (count > kFewKeptStrips && blockBytes < kMinKeptStripBytes)))
        return TTiffStoredData::Strips;
    if (p.stripsCut || count == 0) return TTiffStoredData::Damaged;

    for (std::size_t i = 0; i < count; ++i) {
        std::string_view data;
        if (p.stripsInFile) {
            const auto& [from, n] = p.stripSpans[i];
            if (from > file.size() || n > file.size() - from) return TTiffStoredData::Damaged;
            data = file.substr(from, n);
        } else {
            data = p.strips[i];
        }
        if (data.empty()) return TTiffStoredData::Damaged;
        std::uint64_t rows = static_cast<std::uint64_t>(blockHeight);
        if (!p.tiled) {
            const std::uint64_t first = static_cast<std::uint64_t>(i) * rows;
            if (first >= static_cast<std::uint64_t>(p.imageLength)) break;
            rows = std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(p.imageLength) - first);
        }
        if (!StripDecodes(p, data, rowBytes * rows)) return TTiffStoredData::Damaged;
    }
    return TTiffStoredData::Sound;
}

bool FaxStripsComplete(const TTIFFPage& p, std::string_view file) {
    if (!IsFax(p.compression)) return true;
    const int width = p.tiled ? p.tileWidth : p.imageWidth;
    const std::int64_t blockHeight = p.tiled ? p.tileLength : std::max(p.rowsPerStrip, 1);
    const std::size_t count = StripCount(p);
    if (count == 0) return false;
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t rows = blockHeight;
        if (!p.tiled) {
            const std::int64_t first = static_cast<std::int64_t>(i) * rows;
            if (first >= p.imageLength) break;
            rows = std::min<std::int64_t>(rows, p.imageLength - first);
        }
        if (rows > INT_MAX ||
            !FaxDataComplete(StripBytes(p, i, file), width, static_cast<int>(rows), FaxK(p), p.fillOrder == 2))
            return false;
    }
    return true;
}

bool TPDFTIFF::DecodeRawPage(int number) {
    const TTIFFPage* p = Page(number);
    return p && p->compression == kTiffNone && DecodePage(number);
}

bool TPDFTIFF::DecodeLzwPage(int number) {
    const TTIFFPage* p = Page(number);
    return p && p->compression == kTiffLzw && DecodePage(number);
}

bool TPDFTIFF::DecodePage(int number) {
    raster = TPDFRaster();
    const TTIFFPage* found = Page(number);
    if (!found) return false;
    const TTIFFPage& p = *found;
    if (p.compression != kTiffNone && p.compression != kTiffLzw && p.compression != kTiffDeflate &&
        p.compression != kTiffPackBits)
        return false;
    const int bits = p.bitsPerSample;
    const int colours = ColourSamples(p);
    const std::int32_t w = p.imageWidth, h = p.imageLength;
    if (!PdfBits(bits) || colours == 0 || p.samplesPerPixel < colours || w <= 0 || h <= 0) return false;
    if (p.photometric == 3 && bits > 8) return false;
    if (p.tiled ? p.tileWidth <= 0 || p.tileLength <= 0 : p.rowsPerStrip <= 0) return false;

    // Refused when even the codec's greatest expansion of the data could not fill the picture: a small file
    // must not claim a large raster.
    const std::uint64_t expansion = p.compression == kTiffLzw        ? 4096
                                    : p.compression == kTiffDeflate  ? 1032
                                    : p.compression == kTiffPackBits ? 64
                                                                     : 1;
    std::uint64_t stored = 0;
    for (const std::string& strip : p.strips) stored += strip.size();
    const std::uint64_t sampleBytes = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) *
                                      static_cast<std::uint64_t>(p.samplesPerPixel) *
                                      static_cast<std::uint64_t>(bits) / 8;
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels ||
        sampleBytes > stored * expansion)
        return false;

    const bool gray = p.photometric == 0 || p.photometric == 1;
    const bool bilevel = gray && bits == 1 && p.samplesPerPixel == 1;
    const int rasterBits = bilevel ? 1 : gray || p.photometric == 3 ? 8 : p.photometric == 2 ? 24 : 32;
    if (!raster.Allocate(w, h, rasterBits)) return false; // checks the pixel limit before allocating
    if (p.photometric == 3) raster.palette = Palette(p);
    deep = TPDFPicture();
    const int deepColours = gray ? 1 : p.photometric == 2 ? 3 : p.photometric == 5 ? 4 : 0;
    if (bits == 16 && deepColours > 0 && p.samplesPerPixel >= deepColours) {
        deep.colour = gray ? TPictureColour::Gray : deepColours == 3 ? TPictureColour::Rgb : TPictureColour::Cmyk;
        deep.bitsPerSample = 16;
        if (!deep.Allocate(w, h)) return false;
    }

    const std::uint64_t pixelBits =
        static_cast<std::uint64_t>(p.samplesPerPixel) * static_cast<std::uint64_t>(bits);
    const std::int64_t blockWidth = p.tiled ? p.tileWidth : w;
    const std::int64_t blockHeight = p.tiled ? p.tileLength : p.rowsPerStrip;
    const std::int64_t across = p.tiled ? (static_cast<std::int64_t>(w) + blockWidth - 1) / blockWidth : 1;
    const std::uint64_t rowBytes = (pixelBits * static_cast<std::uint64_t>(blockWidth) + 7) / 8;
    if (rowBytes > kMaxInflatedStreamBytes) return false;
    const std::uint64_t blockBytes = rowBytes * static_cast<std::uint64_t>(blockHeight);
    const int predictor = Predictor(p);

    for (std::size_t i = 0; i < p.strips.size(); ++i) {
        const std::int64_t x0 = p.tiled ? static_cast<std::int64_t>(i) % across * blockWidth : 0;
        const std::int64_t y0 =
            (p.tiled ? static_cast<std::int64_t>(i) / across : static_cast<std::int64_t>(i)) * blockHeight;
        if (y0 >= h) break;
        const std::int64_t rows = std::min<std::int64_t>(blockHeight, h - y0);
        const std::int64_t columns = std::min<std::int64_t>(blockWidth, w - x0);
        // Only the rows inside the picture are kept; a strip that decodes to more than a whole strip is
        // damaged.
        const std::size_t needed = static_cast<std::size_t>(rowBytes * static_cast<std::uint64_t>(rows));
        const std::size_t limit =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMaxInflatedStreamBytes, blockBytes + 65536));
        std::string samples = Decompress(p, p.strips[i], limit);
        if (samples.size() > needed) samples.resize(needed);
        if (bits == 16 && !p.bigEndian) {
            for (std::size_t k = 0; k + 1 < samples.size(); k += 2) std::swap(samples[k], samples[k + 1]);
        }
        if (predictor == 2) {
            FilterParams params;
            params.predictor = 2;
            params.colors = p.samplesPerPixel;
            params.bitsPerComponent = bits;
            params.columns = static_cast<int>(blockWidth);
            UndoPredictor(samples, params);
        }

        const SampleReader in(samples, bits);
        // The alpha sample after the colours, 255 (opaque) when there is none to lay over white.
        const bool hasAlpha = alphaOverWhite && (p.extraSamples == 1 || p.extraSamples == 2) &&
                              p.samplesPerPixel > colours && p.photometric != 5;
        const auto alpha = [&](std::uint64_t at) -> unsigned {
            return hasAlpha ? in.Scaled(at + static_cast<std::uint64_t>(colours) * bits) : 255;
        };
        // As libtiff's RGBA reading: unassociated colours are multiplied by alpha (rounded; grey is taken as
        // it is), then what alpha hides is white added.
        const bool associated = p.extraSamples == 1 || gray;
        const auto overWhite = [&](std::uint8_t v, unsigned a) -> std::uint8_t {
            if (a == 255) return v;
            const unsigned shown = associated ? v : (v * a + 127) / 255;
            return static_cast<std::uint8_t>(std::min(255u, shown + 255 - a));
        };
        for (std::int64_t r = 0; r < rows; ++r) {
            std::uint8_t* out = raster.Row(static_cast<std::int32_t>(y0 + r));
            const std::uint64_t rowStart = static_cast<std::uint64_t>(r) * rowBytes * 8;
            for (std::int64_t c = 0; c < columns; ++c) {
                const std::uint64_t at = rowStart + static_cast<std::uint64_t>(c) * pixelBits;
                const std::size_t x = static_cast<std::size_t>(x0 + c);
                if (!deep.samples.empty()) {
                    std::uint8_t* d = deep.Row(static_cast<std::int32_t>(y0 + r)) + x * std::size_t(deepColours) * 2;
                    const unsigned a = hasAlpha ? in.At(at + static_cast<std::uint64_t>(colours) * bits) : 65535;
                    for (int k = 0; k < deepColours; ++k) {
                        unsigned v = in.At(at + static_cast<std::uint64_t>(k) * bits);
                        if (p.photometric == 0) v = 65535 - v;
                        if (a != 65535) {
                            const unsigned shown = associated ? v : static_cast<unsigned>((std::uint64_t{v} * a + 32767) / 65535);
                            v = std::min(65535u, shown + 65535 - a);
                        }
                        d[2 * k] = static_cast<std::uint8_t>(v >> 8);
                        d[2 * k + 1] = static_cast<std::uint8_t>(v);
                    }
                }
                if (bilevel) {
                    if (in.At(at)) out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (0x80 >> (x % 8)));
                } else if (gray) {
                    // Min-is-white turned round: the raster's gray is min-is-black.
                    const unsigned v = in.Scaled(at);
                    out[x] = overWhite(static_cast<std::uint8_t>(p.photometric == 0 ? 255 - v : v), alpha(at));
                } else if (p.photometric == 3) {
                    out[x] = static_cast<std::uint8_t>(in.At(at));
                } else {
                    const int n = rasterBits / 8;
                    for (int s = 0; s < n; ++s)
                        out[x * static_cast<std::size_t>(n) + static_cast<std::size_t>(s)] = overWhite(
                            static_cast<std::uint8_t>(in.Scaled(at + static_cast<std::uint64_t>(s) * bits)),
                            alpha(at));
                }
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// TPDFImage

bool TPDFImage::AddTiffPage(TPDFTIFF& tiff, int number) {
    const TTIFFPage* page = tiff.Page(number);
    if (!page) return false;
    const TiffWay way = ChooseWay(*page);
    switch (CheckStoredData(*page, sourceBytes_)) {
    case TTiffStoredData::Sound: break;
    case TTiffStoredData::TooLarge: {
        const auto [w, h] = TooLargeSize(*page);
        problem = "the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)";
        return false;
    }
    case TTiffStoredData::Strips:
        // Decoding takes any number of strips into one raster.
        if (way == TiffWay::Decode) break;
        problem = "the picture is cut into too many strips (" + std::to_string(StripCount(*page)) + ")";
        return false;
    case TTiffStoredData::Damaged:
        problem = "the picture data is damaged";
        return false;
    }
    // Only a lone strip of the direct way, and uncompressed or PackBits strips that are joined, are written
    // from the file itself.
    const bool padded = page->tiled && (page->tileWidth != page->imageWidth || page->tileLength != page->imageLength);
    const bool fromFile = way == TiffWay::PackBits || (way == TiffWay::Direct && Joined(*page)) ||
                          (source_ && way == TiffWay::Direct && StripCount(*page) == 1 && !padded && page->fillOrder != 2 &&
                           page->stripSpans[0].second > 0 &&
                           page->stripSpans[0].first + page->stripSpans[0].second <= sourceBytes_.size());
    if (page->stripsInFile && !fromFile) tiff.CopyStrips(sourceBytes_);
    switch (way) {
    case TiffWay::Direct:
        return AddTiffStrips(tiff, number);
    case TiffWay::PackBits:
        return AddPackBitsPage(*page);
    case TiffWay::Jpeg:
        return AddJpegStripsPage(*page);
    case TiffWay::Decode: {
        const bool decoded = page->compression == kTiffNone  ? tiff.DecodeRawPage(number)
                             : page->compression == kTiffLzw ? tiff.DecodeLzwPage(number)
                                                             : tiff.DecodePage(number);
        if (!decoded) return false;
        if (!tiff.deep.samples.empty()) {
            // 16 bits stay 16 bits; data the file held compressed stays compressed.
            tiff.deep.iccProfile = page->iccProfile;
            const bool packed = compress == 1 || page->compression != kTiffNone;
            const bool added = AddPicture(tiff.deep, ChoosePictureStorage(tiff.deep, packed, false));
            kind = kTiff;
            xResolution = page->xResolution;
            yResolution = page->yResolution;
            resolutionUnit = 2;
            return added;
        }
        const bool grayHint = tiff.raster.bitsPerPixel == 8 && page->photometric != 3;
        return AddBitmapImage(tiff.raster, page, grayHint);
    }
    case TiffWay::Refuse:
        return false;
    }
    return false;
}

bool TPDFImage::AddTiffStrips(const TPDFTIFF& tiff, int number) {
    const TTIFFPage* found = tiff.Page(number);
    if (!found || ChooseWay(*found) != TiffWay::Direct) return false;
    const TTIFFPage& p = *found;
    kind = kTiff;
    width = p.imageWidth;
    height = p.imageLength;

    const std::int32_t rows = p.tiled ? p.tileLength : p.rowsPerStrip;
    const std::int32_t columns = p.tiled ? p.tileWidth : p.imageWidth;
    const int bits = p.bitsPerSample, samples = p.samplesPerPixel, predictor = Predictor(p);
    const std::size_t count = StripCount(p);
    // Whole bytes, as an integer division would give them; exact wherever it matters (small strips).
    const double stripBytes = std::floor(static_cast<double>(bits) * rows * columns * samples / 8);
    const bool inlined =
        stripBytes <= kInlineStripBytes && count >= kInlineStrips && p.compression != kTiffNone;
    // A lone tile larger than the picture needs the form's clip, or its padding would be drawn squeezed in.
    const bool padded = p.tiled && (p.tileWidth != p.imageWidth || p.tileLength != p.imageLength);
    const bool joined = Joined(p);
    const bool form = (count > 1 && !joined) || inlined || padded;
    if (p.stripsInFile && (form || (!source_ && !joined))) return false;

    TPDFStream* main = store.NewStream("", false);
    TPDFDictionary* xobjects = nullptr;
    if (form) MakeStripForm(store, main, inlined, xobjects);
    const std::string colourSpace = ColourSpaceText(p, false, negative);
    const char* decode = DecodeText(p, negative);
    const bool lzwToFlate = archival && p.compression == kTiffLzw;
    const std::size_t stripLimit = static_cast<std::size_t>(std::min<std::uint64_t>(
        kMaxInflatedStreamBytes,
        (static_cast<std::uint64_t>(columns) * samples * bits + 7) / 8 * static_cast<std::uint64_t>(rows)));
    const char* filter = lzwToFlate                      ? "FlateDecode"
                         : p.compression == kTiffLzw       ? "LZWDecode"
                         : p.compression == kTiffDeflate ? "FlateDecode"
                         : IsFax(p.compression)          ? "CCITTFaxDecode"
                                                         : nullptr;

    // The one-strip image names its filter after its data is set, which puts /Filter last.
    auto imageEntries = [&](TPDFDictionary* d, std::int32_t l, std::int32_t q, bool withFilter) {
        d->SetValue("Subtype", store.NewName("Image"));
        d->SetValue("Width", store.NewNumeric(l));
        d->SetValue("Height", store.NewNumeric(q));
        d->SetValue("ColorSpace", store.ParseObject(colourSpace));
        d->SetValue("BitsPerComponent", store.NewNumeric(bits));
        if (!p.iccProfile.empty()) SetIccColorSpace(p.iccProfile, d);
        if (decode) d->SetValue("Decode", store.ParseObject(decode));
        if (filter && withFilter) d->SetValue("Filter", store.NewName(filter));
        std::string parms;
        if (IsFax(p.compression)) {
            parms = "<< /K " + std::to_string(FaxK(p)) + " /Columns " + std::to_string(l) + " /Rows " +
                    std::to_string(q) + " /BlackIs1 true";
            if (p.fillBits) parms += " /EncodedByteAlign true /EndOfLine true";
            parms += " >>";
        } else if (predictor > 1) {
            parms = "<< /Predictor " + std::to_string(predictor) + " /Colors " + std::to_string(samples) +
                    " /Columns " + std::to_string(l) + " >>";
        }
        if (!parms.empty()) d->SetValue("DecodeParms", store.ParseObject(parms));
    };

    if (joined) {
        // Each strip's rows, exactly; strips lying one after another in the file stay there as one span.
        const std::uint64_t rowBytes = (static_cast<std::uint64_t>(columns) * samples * bits + 7) / 8;
        std::vector<std::string_view> parts;
        bool contiguous = source_ && p.stripsInFile && p.fillOrder != 2;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t first = static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(rows);
            if (first >= static_cast<std::uint64_t>(p.imageLength)) break;
            const std::uint64_t needed =
                rowBytes * std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(p.imageLength) - first);
            const std::string_view data = StripBytes(p, i, sourceBytes_);
            if (data.size() < needed) return false;
            if (contiguous && i > 0 && p.stripSpans[i].first != p.stripSpans[0].first + total) contiguous = false;
            parts.push_back(data.substr(0, static_cast<std::size_t>(needed)));
            total += needed;
        }
        imageEntries(main->Dictionary(), columns, p.imageLength, false);
        if (contiguous) {
            main->SetSourceData(source_, sourceBytes_.substr(p.stripSpans[0].first, static_cast<std::size_t>(total)));
            main->SetModified(true);
        } else {
            std::string data;
            data.reserve(static_cast<std::size_t>(total));
            for (const std::string_view part : parts) data.append(part);
            main->SetData(FillOrdered(p, data), false);
        }
        MakeIndirect(main);
        return true;
    }

    std::string content;
    StripWalker walk(p, rows, columns);
    for (std::size_t i = 0; i < count; ++i) {
        if (!walk.Next(i)) break;
        const auto q = static_cast<std::int32_t>(walk.q());
        const std::int32_t l = columns;
        // The one strip as the file holds it stays there: no copy in memory, none in the spool.
        if (p.stripsInFile) {
            imageEntries(main->Dictionary(), l, q, false);
            const std::string_view span = sourceBytes_.substr(p.stripSpans[i].first, p.stripSpans[i].second);
            if (lzwToFlate) {
                main->SetData(LzwToFlate(FillOrdered(p, span), stripLimit), false);
            } else {
                main->SetSourceData(source_, span);
                main->SetModified(true);
            }
            main->Dictionary()->RemoveEntry("Filter");
            if (filter) main->Dictionary()->SetValue("Filter", store.NewName(filter));
            walk.Advance();
            continue;
        }
        const std::string ordered = FillOrdered(p, p.strips[i]);
        const std::string data = lzwToFlate && !ordered.empty() ? LzwToFlate(ordered, stripLimit) : ordered;
        // A missing strip leaves its part of the picture empty rather than making an image without data.
        if (form && data.empty()) {
            walk.Advance();
            continue;
        }
        if (!form) {
            imageEntries(main->Dictionary(), l, q, false);
            main->SetData(data, false);
            if (filter) main->Dictionary()->SetValue("Filter", store.NewName(filter));
        } else if (!inlined) {
            TPDFStream* strip = store.NewStream(data, false);
            imageEntries(strip->Dictionary(), l, q, true);
            auto [objectNumber, generation] = store.newIndirect(strip);
            const std::string name = NewResourceName("LecternIm");
            xobjects->SetValue(name, store.NewIndRef(objectNumber, generation));
            content += PlacementLine(walk.sx(), walk.sy(), walk.x(), walk.y()) + " /" + name + " Do Q\n";
        } else {
            std::string dict = "/W " + std::to_string(l) + " /H " + std::to_string(q) + " /CS " +
                               ColourSpaceText(p, true, negative) + " /BPC " + std::to_string(bits);
            if (decode) dict += std::string(" /D ") + decode;
            std::string bytes = data;
            const std::string parms = "<< /Predictor " + std::to_string(predictor) + " /Colors " +
                                      std::to_string(samples) + " /Columns " + std::to_string(l) + " >>";
            if (lzwToFlate) {
                dict += " /F /Fl";
                if (predictor > 1) dict += " /DP " + parms;
            } else if (p.compression == kTiffLzw) {
                dict += " /F [ /Fl /LZW ]";
                if (predictor > 1) dict += " /DP [ null " + parms + " ]";
                bytes = StoredZlib(data);
            } else if (p.compression == kTiffDeflate) {
                dict += " /F /Fl";
                if (predictor > 1) dict += " /DP " + parms;
            } else {
                dict += " /F /CCF /DP << /K " + std::to_string(FaxK(p)) + " /Columns " + std::to_string(l) +
                        " /Rows " + std::to_string(q) + " /BlackIs1 true";
                if (p.fillBits) dict += " /EncodedByteAlign true /EndOfLine true";
                dict += " >>";
            }
            content += PlacementLine(walk.sx(), walk.sy(), walk.x(), walk.y()) + "\nBI\n" + dict + "\nID\n" +
                       bytes + "\nEI\nQ\n";
        }
        walk.Advance();
    }
    if (form) main->SetData(content, true);
    MakeIndirect(main);
    return true;
}

bool TPDFImage::AddPackBitsPage(const TTIFFPage& p) {
    if (ChooseWay(p) != TiffWay::PackBits) return false;
    kind = kTiff;
    width = p.imageWidth;
    height = p.imageLength;

    // One block per column of tiles (or one for all strips), each decoded by PDF in one go.
    const std::int64_t across =
        p.tiled ? (static_cast<std::int64_t>(p.imageWidth) + p.tileWidth - 1) / p.tileWidth : 1;
    const std::int64_t down =
        p.tiled ? (static_cast<std::int64_t>(p.imageLength) + p.tileLength - 1) / p.tileLength : 1;
    const std::size_t count = StripCount(p);
    std::vector<std::string> blocks(
        static_cast<std::size_t>(std::min<std::int64_t>(across, static_cast<std::int64_t>(count))));
    for (std::size_t i = 0; i < count; ++i)
        blocks[p.tiled ? i % static_cast<std::size_t>(across) : 0] += FillOrdered(p, StripBytes(p, i, sourceBytes_));

    const std::string colourSpace = p.photometric == 2   ? "/DeviceRGB"
                                    : p.photometric == 3 ? ColourSpaceText(p, false, negative)
                                    : p.photometric == 5 ? "/DeviceCMYK"
                                                         : "/DeviceGray";
    const char* decode = DecodeText(p, negative);
    const std::int32_t blockWidth = p.tiled ? p.tileWidth : p.imageWidth;
    const double blockHeight =
        p.tiled ? static_cast<double>(p.tileLength) * static_cast<double>(down) : p.imageLength;

    // A block of PackBits data as an image stream, deflated on top.
    auto blockImage = [&](const std::string& data) {
        TPDFStream* stream = store.NewStream(data, true);
        TPDFDictionary* d = stream->Dictionary();
        d->SetValue("Type", store.NewName("XObject"));
        d->SetValue("Subtype", store.NewName("Image"));
        d->SetValue("Width", store.NewNumeric(blockWidth));
        d->SetValue("Height", store.NewNumeric(blockHeight));
        d->SetValue("ColorSpace", store.ParseObject(colourSpace));
        if (!p.iccProfile.empty()) SetIccColorSpace(p.iccProfile, d);
        if (decode) d->SetValue("Decode", store.ParseObject(decode));
        d->SetValue("BitsPerComponent", store.NewNumeric(p.bitsPerSample));
        d->SetValue("Filter", store.ParseObject("[ /FlateDecode /RunLengthDecode ]"));
        return stream;
    };

    // One block that is exactly the picture is the XObject; tile padding needs the form's clip.
    if (blocks.size() == 1 && blockWidth == p.imageWidth && blockHeight == p.imageLength) {
        MakeIndirect(blockImage(blocks[0]));
        return true;
    }

    const bool inlined = blocks.size() > 4; // more than 4 tile columns
    TPDFStream* main = store.NewStream("", false);
    TPDFDictionary* xobjects = nullptr;
    MakeStripForm(store, main, inlined, xobjects);
    std::string content;
    const double sx = static_cast<double>(blockWidth) / p.imageWidth;
    const double sy = blockHeight / p.imageLength;
    for (std::size_t c = 0; c < blocks.size(); ++c) {
        if (blocks[c].empty()) continue;
        const std::string place = PlacementLine(
            sx, sy, static_cast<double>(blockWidth) * static_cast<double>(c) / p.imageWidth, 1 - sy);
        if (inlined) {
            std::string dict = "/W " + std::to_string(blockWidth) + " /H " + Number(blockHeight) + " /CS " +
                               ColourSpaceText(p, true, negative) + " /BPC " + std::to_string(p.bitsPerSample);
            if (decode) dict += std::string(" /D ") + decode;
            dict += " /F [ /Fl /RL ]";
            std::string packed;
            if (!FlateCompress(blocks[c], packed)) packed.clear();
            content += place + "\nBI\n" + dict + "\nID\n" + packed + "\nEI\nQ\n";
            continue;
        }
        auto [objectNumber, generation] = store.newIndirect(blockImage(blocks[c]));
        const std::string name = NewResourceName("LecternIm");
        xobjects->SetValue(name, store.NewIndRef(objectNumber, generation));
        content += place + " /" + name + " Do Q\n";
    }
    main->SetData(content, false);
    MakeIndirect(main);
    return true;
}

bool TPDFImage::AddJpegStripsPage(const TTIFFPage& p) {
    if (ChooseWay(p) != TiffWay::Jpeg) return false;
    std::vector<TPDFJpegInfo> infos;
    infos.reserve(p.strips.size());
    for (const std::string& strip : p.strips) infos.push_back(ReadJpegInfo(strip));
    auto sized = [](const TPDFJpegInfo& info) { return info.width > 0 && info.height > 0; };
    // Inverting each ink of CMYK data is not the negative a reader shows.
    if (negative && std::any_of(infos.begin(), infos.end(), [](const TPDFJpegInfo& i) { return i.components == 4; }))
        return false;

    const bool padded = p.tiled && (p.tileWidth != p.imageWidth || p.tileLength != p.imageLength);
    if (p.strips.size() == 1 && !padded) {
        if (!sized(infos[0])) return false;
        AddJpegImage(p.strips[0], infos[0], true);
        if (infos[0].components == 4 && !HasAdobeMarker(p.strips[0])) xobject->DeleteEntry("Decode");
        if (infos[0].iccProfile.empty() && !p.iccProfile.empty()) SetIccColorSpace(p.iccProfile);
        return true;
    }
    // Strips without a frame header (missing or damaged) are left out; a page of none is refused.
    if (std::none_of(infos.begin(), infos.end(), sized)) return false;

    const bool inlined = p.strips.size() >= kInlineStrips;
    TPDFStream* main = store.NewStream("", false);
    TPDFDictionary* xobjects = nullptr;
    MakeStripForm(store, main, inlined, xobjects);

    std::int32_t rows = p.tiled ? p.tileLength : p.rowsPerStrip;
    if (!p.tiled && rows < 0) rows = p.imageLength / static_cast<std::int32_t>(p.strips.size());
    const std::int32_t columns = p.tiled ? p.tileWidth : p.imageWidth;
    std::string content;
    StripWalker walk(p, rows, columns);
    for (std::size_t i = 0; i < p.strips.size(); ++i) {
        if (!walk.Next(i)) break;
        const TPDFJpegInfo& info = infos[i];
        if (!sized(info)) {
            walk.Advance();
            continue;
        }
        content += PlacementLine(walk.sx(), walk.sy(), walk.x(), walk.y());
        if (inlined) {
            const bool inverted = info.components == 4 && HasAdobeMarker(p.strips[i]);
            const char* space = info.components == 1   ? (negative ? "/CS /G /D [ 1 0 ]" : "/CS /G")
                                : inverted             ? "/CS /CMYK /D [ 1 0 1 0 1 0 1 0 ]"
                                : info.components == 4 ? "/CS /CMYK"
                                : negative             ? "/CS /RGB /D [ 1 0 1 0 1 0 ]"
                                                       : "/CS /RGB";
            content += "\nBI\n/W " + std::to_string(info.width) + " /H " + std::to_string(info.height) + " " +
                       space + " /BPC 8 /F /DCT\nID\n" + p.strips[i] + "\nEI\nQ\n";
        } else {
            // Each strip its own pass-through JPEG; the record is set to the form below.
            AddJpegImage(p.strips[i], info, true);
            if (info.components == 4 && !HasAdobeMarker(p.strips[i])) xobject->DeleteEntry("Decode");
            if (info.iccProfile.empty() && !p.iccProfile.empty()) SetIccColorSpace(p.iccProfile);
            const std::string name = NewResourceName("LecternIm");
            xobjects->SetValue(name, xobjectRef);
            content += " /" + name + " Do Q\n";
        }
        walk.Advance();
    }
    main->SetData(content, false);
    kind = kTiff;
    width = p.imageWidth;
    height = p.imageLength;
    MakeIndirect(main);
    return true;
}

} // namespace pictavo
