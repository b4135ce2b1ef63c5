/*
 * Reads a TIFF file's header and IFD chain and turns one IFD, or every IFD, into a TTIFFPage
 * record. WalkChain works out the byte order into bigEndian_ and lists the IFD offsets, so it has
 * to run before ReadPage; ReadTiff and ReadTiffAt both call it first. ReadPage decodes each
 * 12-byte entry through Reader and then fills in defaults. It trims the strip list to the
 * picture's geometry and totals the strip sizes against a limit. Finally it either copies the
 * strips (JPEG ones prefixed with their tables) or records only their file spans for a later
 * CopyStrips.
 */
#include "pdf/tiff.h"

#include "pdf/limits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace pictavo {

namespace {

// Three colour planes of 65536 entries each.
constexpr std::size_t kMaxColorMapValues = 3 * 65536;

// One IFD entry as ReadPage decodes it; valuePosition is already resolved to inline bytes or to
// the stored offset.
struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t valuePosition = 0; // where the value bytes start (inside the entry or at its offset)
};

// Bytes per value of a TIFF field type; 0 for an unknown type, which Numbers and Bytes treat as
// having no readable values.
int TypeSize(std::uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// Only Has checks bounds; U8 to U64 read unchecked, so every caller confirms the range with Has
// first.
class Reader {
public:
    Reader(std::string_view data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}

    // Written as size <= size() - pos so that pos + size cannot overflow; with 10 bytes, pos 8 and
    // size 4 fail because 4 > 2.
    bool Has(std::size_t pos, std::size_t size) const { return pos <= data_.size() && size <= data_.size() - pos; }
    std::uint8_t U8(std::size_t pos) const { return static_cast<std::uint8_t>(data_[pos]); }
    std::uint16_t U16(std::size_t pos) const {
        // Bytes 0x12 0x34 read as 0x1234 big-endian and as 0x3412 little-endian; U32 and U64 build
        // on this in the same order.
        return bigEndian_ ? static_cast<std::uint16_t>(U8(pos) << 8 | U8(pos + 1))
                          : static_cast<std::uint16_t>(U8(pos + 1) << 8 | U8(pos));
    }
    std::uint32_t U32(std::size_t pos) const {
        return bigEndian_ ? (std::uint32_t{U16(pos)} << 16 | U16(pos + 2))
                          : (std::uint32_t{U16(pos + 2)} << 16 | U16(pos));
    }
    std::uint64_t U64(std::size_t pos) const {
        return bigEndian_ ? (std::uint64_t{U32(pos)} << 32 | U32(pos + 4))
                          : (std::uint64_t{U32(pos + 4)} << 32 | U32(pos));
    }

    // The entry's values as numbers; at most `limit` of them. A count of 0 or an unknown type gives one 0;
    // values outside the file give none.
    std::vector<double> Numbers(const Entry& e, std::size_t limit = SIZE_MAX) const {
        const int size = TypeSize(e.type);
        // With count 0 or an unknown type, First then yields 0 rather than failing.
        if (e.count == 0 || size == 0) return {0.0};
        const std::size_t count = std::min<std::size_t>(e.count, limit);
        // The whole run is checked once, so a truncated list gives no values at all, not a partial
        // list.
        if (!Has(e.valuePosition, count * static_cast<std::size_t>(size))) return {};
        std::vector<double> values;
        values.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t p = e.valuePosition + i * static_cast<std::size_t>(size);
            double v = 0;
            switch (e.type) {
            case 1: case 2: case 7: v = U8(p); break;
            case 6: v = static_cast<std::int8_t>(U8(p)); break;
            case 3: v = U16(p); break;
            case 8: v = static_cast<std::int16_t>(U16(p)); break;
            case 4: v = U32(p); break;
            case 9: v = static_cast<std::int32_t>(U32(p)); break;
            case 5: {
                const std::uint32_t d = U32(p + 4);
                // A zero denominator gives 0 instead of infinity or NaN.
                v = d == 0 ? 0.0 : static_cast<double>(U32(p)) / d;
                break;
            }
            case 10: {
                const auto d = static_cast<std::int32_t>(U32(p + 4));
                v = d == 0 ? 0.0 : static_cast<double>(static_cast<std::int32_t>(U32(p))) / d;
                break;
            }
            case 11: {
                const std::uint32_t bits = U32(p);
                float f;
                // The bits already carry the file's byte order through U32 and are then
                // reinterpreted as an IEEE float.
                std::memcpy(&f, &bits, sizeof f);
                v = f;
                break;
            }
            case 12: {
                const std::uint64_t bits = U64(p);
                std::memcpy(&v, &bits, sizeof v);
                break;
            }
            }
            // NaN and infinities from the float types become 0, so ClampToInt and the resolution
            // arithmetic only ever see finite numbers.
            values.push_back(std::isfinite(v) ? v : 0.0);
        }
        return values;
    }

    // Unlike Numbers, a zero count gives an empty string, and a run that passes the file's end
    // gives nothing.
    std::string Bytes(const Entry& e) const {
        const int size = TypeSize(e.type);
        if (size == 0) return {};
        const std::size_t total = static_cast<std::size_t>(e.count) * static_cast<std::size_t>(size);
        if (!Has(e.valuePosition, total)) return {};
        return std::string(data_.substr(e.valuePosition, total));
    }

    std::string_view data() const { return data_; }

private:
    std::string_view data_;
    bool bigEndian_;
};

// NaN gives 0 (v != v), anything at or below INT32_MIN gives INT32_MIN, anything at or above
// INT32_MAX gives INT32_MAX; otherwise truncation toward zero, so 3.9 gives 3 and -3.9 gives -3.
std::int32_t ClampToInt(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

// An empty list, from values lying outside the file, reads as 0.
std::int32_t First(const std::vector<double>& values) { return values.empty() ? 0 : ClampToInt(values[0]); }

// Codes 6 and 7 both map to JPEG, and 8 and 32946 both map to Deflate; every other code is
// unsupported.
std::uint8_t InternalCompression(std::int32_t value) {
    switch (value) {
    case 1: return kTiffNone;
    case 3: return kTiffGroup3;
    case 4: return kTiffGroup4;
    case 5: return kTiffLzw;
    case 6: case 7: return kTiffJpeg;
    case 8: case 32946: return kTiffDeflate;
    case 32773: return kTiffPackBits;
    default: return kTiffUnsupported;
    }
}

} // namespace

// Returns true once the header is valid, even when no IFD could be recorded. ifdPositions is
// cleared first, so a failed header leaves it empty.
bool TPDFTIFF::WalkChain(std::string_view file, std::size_t maxPages) {
    ifdPositions.clear();
    if (file.size() < 8) return false;
    if (file.substr(0, 2) == "II") bigEndian_ = false;
    else if (file.substr(0, 2) == "MM") bigEndian_ = true;
    else return false;
    const Reader r(file, bigEndian_);
    if (r.U16(2) != 42) return false;
    firstIfd = r.U32(4);

    // Each IFD is followed once: a chain that points back ends there. While the chain only moves forward
    // (as almost every writer lays it out) nothing can repeat, and no set of the IFDs seen is needed.
    std::unordered_set<std::uint32_t> seen;
    bool forward = true;
    // The walk ends at offset 0, at an offset with no room for its entry count, at a repeat, or at
    // the page cap.
    for (std::uint32_t ifd = firstIfd; ifd != 0 && r.Has(ifd, 2);) {
        // The first offset not past the previous one switches to set tracking, seeded with every
        // IFD recorded so far.
        if (forward && !ifdPositions.empty() && ifd <= ifdPositions.back()) {
            forward = false;
            seen.insert(ifdPositions.begin(), ifdPositions.end());
        }
        // Example: 8 → 100 → 50 → 100. At 50 the set becomes {8, 100} and 50 is added; the second
        // 100 is already present, so the walk stops.
        if (!forward && !seen.insert(ifd).second) break;
        const std::size_t entries = r.U16(ifd);
        // An IFD whose entries run past the file's end is not recorded and ends the chain.
        if (!r.Has(ifd + 2, entries * 12)) break;
        ifdPositions.push_back(ifd);
        // With maxPages 0 the cap is 0, so the walk stops right after recording the first IFD;
        // ReadTiffAt relies on this to read only the header.
        if (ifdPositions.size() >= std::min(maxPages, kMaxTiffPages)) break;
        // A missing next-offset field ends the chain, just like an offset of 0.
        ifd = r.Has(ifd + 2 + entries * 12, 4) ? r.U32(ifd + 2 + entries * 12) : 0;
    }
    return true;
}

// A fresh object is used, so the caller's TPDFTIFF state is left untouched.
int TPDFTIFF::CountPages(std::string_view file) {
    TPDFTIFF tiff;
    return tiff.WalkChain(file, kMaxTiffPages) ? static_cast<int>(tiff.ifdPositions.size()) : 0;
}

std::vector<std::uint32_t> TPDFTIFF::DirectoryOffsets(std::string_view file) {
    TPDFTIFF tiff;
    return tiff.WalkChain(file, kMaxTiffPages) ? tiff.ifdPositions : std::vector<std::uint32_t>{};
}

// Offsets below 8 would overlap the header and are refused. The page is added even when ReadPage
// fails, in which case valid goes back to false.
void TPDFTIFF::ReadTiffAt(std::string_view file, std::uint32_t ifd) {
    valid = false;
    pageCount = 0;
    pages.clear();
    badJpegTags = false;
    // The header only (no IFD), for the byte order.
    if (!WalkChain(file, 0) || ifd < 8) return;
    const Reader r(file, bigEndian_);
    // The chain's own first IFD is not required to match `ifd`; only the entry count at `ifd` and
    // its entries must lie inside the file.
    if (!r.Has(ifd, 2) || !r.Has(ifd + 2, std::size_t{r.U16(ifd)} * 12)) return;
    valid = true;
    TTIFFPage page;
    if (!ReadPage(file, ifd, page)) valid = false;
    pages.push_back(std::move(page));
    pageCount = 1;
}

void TPDFTIFF::ReadTiff(std::string_view file, int pageIndex) {
    valid = false;
    pageCount = 0;
    pages.clear();
    badJpegTags = false;
    // Page n + 1 needs only n + 1 IFDs walked. If the chain is shorter, no page is read and
    // pageCount stays 0 while valid is still true.
    const std::size_t wanted = pageIndex < 0 ? kMaxTiffPages : static_cast<std::size_t>(pageIndex) + 1;
    if (!WalkChain(file, wanted)) return;
    valid = true;

    if (pageIndex < 0) {
        for (std::uint32_t ifd : ifdPositions) {
            TTIFFPage page;
            if (!ReadPage(file, ifd, page)) valid = false;
            pages.push_back(std::move(page));
        }
    } else if (ifdPositions.size() == static_cast<std::size_t>(pageIndex) + 1) {
        // Only the last IFD walked is read, and only when the walk reached exactly the wanted
        // page.
        TTIFFPage page;
        if (!ReadPage(file, ifdPositions.back(), page)) valid = false;
        pages.push_back(std::move(page));
    }
    pageCount = static_cast<int>(pages.size());
}

// The spans were clipped to the file given to ReadPage, so `file` must be those same bytes.
void TPDFTIFF::CopyStrips(std::string_view file) {
    for (TTIFFPage& page : pages) {
        if (!page.stripsInFile) continue;
        page.strips.clear();
        page.strips.reserve(page.stripSpans.size());
        for (const auto& [from, n] : page.stripSpans) page.strips.emplace_back(file.substr(from, n));
        page.stripsInFile = false;
    }
}

// Copies the whole record, strips included; Page avoids that copy.
bool TPDFTIFF::GetPage(int number, TTIFFPage& page) const {
    const TTIFFPage* found = Page(number);
    if (!found) return false;
    page = *found;
    return true;
}

// Numbers count from 1, so 0 and negative numbers give nullptr.
const TTIFFPage* TPDFTIFF::Page(int number) const {
    if (number < 1 || static_cast<std::size_t>(number) > pages.size()) return nullptr;
    return &pages[static_cast<std::size_t>(number) - 1];
}

bool TPDFTIFF::ReadPage(std::string_view file, std::uint32_t ifd, TTIFFPage& page) {
    const Reader r(file, bigEndian_);
    // The callers have already checked that all count entries lie inside the file.
    const std::size_t count = r.U16(ifd);
    bool ok = true;
    bool sawStrips = false, sawTiles = false;
    std::vector<double> offsets, byteCounts;
    std::string jpegTables;
    double xRes = 0, yRes = 0;
    std::int32_t t4Options = 0;
    std::int32_t rawCompression = 1; // the TIFF default: no compression
    bool bitsGiven = false;          // a BitsPerSample tag, even of 0, which no picture can be

    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + i * 12;
        Entry e;
        e.tag = r.U16(at);
        e.type = r.U16(at + 2);
        e.count = r.U32(at + 4);
        const std::uint64_t bytes = std::uint64_t{e.count} * static_cast<std::uint64_t>(TypeSize(e.type));
        // Four value bytes or fewer sit inline at at + 8, and larger values at the stored offset.
        // Two SHORTs (4 bytes) are inline, three (6 bytes) are not; an unknown type counts as 0
        // bytes and so as inline.
        e.valuePosition = bytes <= 4 ? at + 8 : r.U32(at + 8);

        switch (e.tag) {
        case 256: page.imageWidth = First(r.Numbers(e, 1)); break;
        case 257: page.imageLength = First(r.Numbers(e, 1)); break;
        case 258:
            page.bitsPerSample = First(r.Numbers(e, 1));
            bitsGiven = true;
            break;
        case 259: rawCompression = First(r.Numbers(e, 1)); break;
        case 262: {
            const std::int32_t p = First(r.Numbers(e, 1));
            // A value outside 0..7 leaves photometric at its default of 0, while photometricTag
            // keeps what was written.
            if (p >= 0 && p <= 7) page.photometric = static_cast<std::uint8_t>(p);
            page.photometricTag = p;
            page.blackIsZero = p == 1;
            break;
        }
        case 266: page.fillOrder = First(r.Numbers(e, 1)); break;
        case 273:
        case 279:
            // Strip and tile tags share the offsets and byteCounts vectors, so mixing them fails
            // the page, and the later tag overwrites the earlier one.
            if (sawTiles) ok = false;
            sawStrips = true;
            (e.tag == 273 ? offsets : byteCounts) = r.Numbers(e);
            break;
        case 324:
        case 325:
            if (sawStrips) ok = false;
            sawTiles = true;
            page.tiled = true;
            (e.tag == 324 ? offsets : byteCounts) = r.Numbers(e);
            break;
        case 274: page.orientation = First(r.Numbers(e, 1)); break;
        case 277: page.samplesPerPixel = First(r.Numbers(e, 1)); break;
        case 278:
            // RowsPerStrip together with tile tags also fails the page.
            if (sawTiles) ok = false;
            page.rowsPerStrip = First(r.Numbers(e, 1));
            break;
        case 282:
        case 283: {
            const std::vector<double> v = r.Numbers(e, 1);
            (e.tag == 282 ? xRes : yRes) = v.empty() ? 0 : v[0];
            break;
        }
        case 284: page.separatePlanes = First(r.Numbers(e, 1)) == 2; break;
        case 292: t4Options = First(r.Numbers(e, 1)); break;
        case 296: page.resolutionUnit = First(r.Numbers(e, 1)); break;
        case 317: page.predictor = First(r.Numbers(e, 1)); break;
        case 320: {
            // Never more than 16-bit samples can index.
            std::vector<double> map = r.Numbers(e, kMaxColorMapValues);
            page.colorMap.clear();
            page.colorMap.reserve(map.size());
            for (double v : map) page.colorMap.push_back(ClampToInt(v));
            break;
        }
        case 322: page.tileWidth = First(r.Numbers(e, 1)); break;
        case 323: page.tileLength = First(r.Numbers(e, 1)); break;
        case 338: page.extraSamples = First(r.Numbers(e, 1)); break;
        case 34675: page.iccProfile = r.Bytes(e); break;
        case 347: {
            std::string tables = r.Bytes(e);
            // Fewer than 3 bytes cannot hold tables. Otherwise the leading SOI and trailing EOI
            // markers are stripped, so the tables fit between the SOI and the strip data when a
            // strip is completed.
            if (tables.size() < 3) {
                badJpegTags = true;
            } else {
                if (tables.compare(0, 2, "\xFF\xD8") == 0) tables.erase(0, 2);
                if (tables.size() >= 2 && tables.compare(tables.size() - 2, 2, "\xFF\xD9") == 0)
                    tables.resize(tables.size() - 2);
                jpegTables = std::move(tables);
            }
            break;
        }
        // Any of these three tags flags the page's JPEG as unusable.
        case 519:
        case 520:
        case 521: badJpegTags = true; break;
        case 529: {
            // Reading up to 4 values means a fourth value makes the size 4 and fails the check;
            // only the three standard coefficients, to within 1e-4, pass.
            const std::vector<double> v = r.Numbers(e, 4);
            const bool standard = v.size() == 3 && std::fabs(v[0] - 0.2989) < 1e-4 &&
                                  std::fabs(v[1] - 0.5867) < 1e-4 && std::fabs(v[2] - 0.1144) < 1e-4;
            if (!standard) badJpegTags = true;
            break;
        }
        case 530: {
            // Reading up to 3 values makes an extra value fail; exactly two values, each 1 or 2,
            // are accepted.
            const std::vector<double> v = r.Numbers(e, 3);
            const auto oneOrTwo = [](double x) { return x == 1 || x == 2; };
            if (!(v.size() == 2 && oneOrTwo(v[0]) && oneOrTwo(v[1]))) badJpegTags = true;
            break;
        }
        default: break;
        }
    }

    page.compression = InternalCompression(rawCompression);
    // T4Options bit 0 selects two-dimensional Group 3 coding, and bit 2 marks fill bits.
    if (page.compression == kTiffGroup3 && (t4Options & 1)) page.compression = kTiffGroup3TwoD;
    page.fillBits = (t4Options & 4) != 0;
    page.bigEndian = bigEndian_;
    // These bytes are added even when there was no JPEGTables tag, which leaves jpegTables
    // non-empty and so makes every RGB JPEG strip be completed below.
    if (page.compression == kTiffJpeg && page.photometric == 2)
        jpegTables += std::string("\xFF\xEE\x00\x0E" "Adobe\x00\x64\x80\x00\x00\x00\x00", 16);

    // Unit 3 (per centimetre) is converted to per inch: 118.11 × 2.54 rounds to 300.
    const double scale = page.resolutionUnit == 3 ? 2.54 : 1.0;
    page.xResolution = ClampToInt(std::nearbyint(xRes * scale));
    page.yResolution = ClampToInt(std::nearbyint(yRes * scale));

    // With one offset, a single strip or tile covers the picture, so a size of 0 or 1 is widened
    // to the whole picture.
    if (offsets.size() == 1) {
        if (!page.tiled && page.rowsPerStrip <= 1) page.rowsPerStrip = page.imageLength;
        if (page.tiled) {
            if (page.tileLength <= 1) page.tileLength = page.imageLength;
            if (page.tileWidth <= 1) page.tileWidth = page.imageWidth;
        }
    }
    // Absent, zero or beyond the picture: one strip holds every row (the TIFF default), so no strip
    // geometry divides by zero or places strips of no height.
    if (!page.tiled && (page.rowsPerStrip <= 0 || page.rowsPerStrip > page.imageLength))
        page.rowsPerStrip = std::max(page.imageLength, 0);

    // Entries beyond the strips or tiles the picture is cut into hold no part of it.
    std::uint64_t expected = 0;
    // Example: 1000 rows at 64 rows per strip give (1000 + 63) / 64 = 16 strips; 1000×1000 pixels
    // in 256×256 tiles give 4 × 4 = 16. A tile side of 0 leaves expected at 0, and then no strips
    // are kept.
    if (page.imageWidth > 0 && page.imageLength > 0) {
        const auto ceilDiv = [](std::int64_t a, std::int64_t b) {
            return static_cast<std::uint64_t>((a + b - 1) / b);
        };
        if (!page.tiled)
            expected = ceilDiv(page.imageLength, page.rowsPerStrip);
        else if (page.tileWidth > 0 && page.tileLength > 0)
            expected = ceilDiv(page.imageWidth, page.tileWidth) * ceilDiv(page.imageLength, page.tileLength);
    }
    const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(offsets.size(), expected));
    // Too few offsets, or fewer byte counts than strips kept, mark the picture as cut; surplus
    // entries are simply dropped.
    if (keep < expected || byteCounts.size() < keep) page.stripsCut = true;

    // Strip data: the sizes are summed before anything is copied, so that overlapping or repeated strips
    // cannot make a small file claim more memory than one stream may hold.
    const bool completeJpeg = page.compression == kTiffJpeg && !jpegTables.empty();
    std::vector<std::pair<std::size_t, std::size_t>> spans(keep); // position and length in the file
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < keep; ++i) {
        const double offset = offsets[i];
        const double length = i < byteCounts.size() ? byteCounts[i] : 0;
        // An offset outside the file, or a length below 1, leaves the span at {0, 0}. A length
        // past the end is clipped: in a 1000-byte file, offset 900 and length 200 give 100 bytes,
        // and the strip is marked cut.
        if (offset >= 0 && offset < static_cast<double>(file.size()) && length >= 1) {
            const auto from = static_cast<std::size_t>(offset);
            const std::size_t n =
                static_cast<std::size_t>(std::min(length, static_cast<double>(file.size() - from)));
            spans[i] = {from, n};
            if (length > static_cast<double>(n)) page.stripsCut = true;
        } else {
            page.stripsCut = true;
        }
        // A completed JPEG strip also counts its SOI and the tables. Exceeding the limit returns
        // false with the page only partly filled.
        total += spans[i].second + (completeJpeg ? 2 + jpegTables.size() : 0);
        if (total > kMaxInflatedStreamBytes) return false;
    }
    // JPEG strips are made whole in copies; more than a page may keep are never copied.
    page.stripsInFile = (leaveStripsInFile_ && !completeJpeg) || (completeJpeg && keep > kMaxKeptStrips);
    // When strips stay in the file, strips is left empty and stripSpans alone locates the data
    // until CopyStrips.
    if (!page.stripsInFile) {
        page.strips.reserve(keep);
        for (const auto& [from, n] : spans) {
            std::string strip(file.substr(from, n));
            // A strip's own SOI is dropped so that the completed strip has exactly one, ahead of
            // the tables.
            if (completeJpeg) {
                std::string whole = "\xFF\xD8" + jpegTables;
                whole.append(strip.compare(0, 2, "\xFF\xD8") == 0 ? strip.substr(2) : strip);
                strip = std::move(whole);
            }
            page.strips.push_back(std::move(strip));
        }
    }
    // The spans are kept whether or not the strips were copied.
    page.stripSpans = std::move(spans);

    // Bits absent: CCITT data is bilevel, two-dimensional Group 3 included.
    const bool fax = page.compression == kTiffGroup4 || page.compression == kTiffGroup3 ||
                     page.compression == kTiffGroup3TwoD;
    // bitsGiven keeps a written 0 as 0 and defaults only a missing tag.
    if (page.bitsPerSample == 0 && !bitsGiven) page.bitsPerSample = fax ? 1 : 8;
    // Above 32 becomes 0, the same value a written 0 has.
    if (page.bitsPerSample > 32) page.bitsPerSample = 0;
    // PackBits turns any 0 into 1, including a written 0 and a value cut down from above 32.
    if (page.bitsPerSample == 0 && page.compression == kTiffPackBits) page.bitsPerSample = 1;
    // False only for mixed strip and tile tags; the size limit returns false earlier.
    return ok;
}

} // namespace pictavo
