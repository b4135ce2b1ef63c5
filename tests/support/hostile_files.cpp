/*
 * Builds small test files as byte strings. DicomEncoding picks how NestedDicom lays out its data
 * set. Little-endian helpers (Le, Tag, Element) serve the DICOM, WMF and TIFF layouts, and
 * big-endian ones (Be, BeBytes, JpegSegment, IsoBox) serve JPEG and HEIF. ManyPictureHeif is the
 * only function that reads its input: IsoChildren and IsoFind walk a one-picture HEIF's box tree,
 * and the parts they find are copied into a new meta box and mdat. No function keeps state between
 * calls, and none depends on another being called first.
 */
#include "support/hostile_files.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace pictavo::test {

namespace {

// Least significant byte first, `size` bytes; for example Le(0x0300, 2) gives 00 03.
std::string Le(std::uint32_t value, int size) {
    std::string out;
    for (int i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

// Group then element, each two bytes little-endian: 0x00081115 becomes 08 00 15 11.
std::string Tag(std::uint32_t tag) {
    return Le(tag >> 16, 2) + Le(tag & 0xFFFF, 2);
}

// One element; `vr` empty in the implicit encoding. Values are padded to an even length.
std::string Element(std::uint32_t tag, const std::string& vr, std::string value) {
    if (value.size() % 2) value += vr == "UI" || vr == "OB" ? '\0' : ' ';
    // Implicit layout: tag, four-byte length, value, an 8-byte header with no VR.
    if (vr.empty()) return Tag(tag) + Le(static_cast<std::uint32_t>(value.size()), 4) + value;
    // These VRs take two zero bytes and a four-byte length, a 12-byte header; the others take a
    // two-byte length, an 8-byte header.
    const bool longForm = vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN";
    return Tag(tag) + vr + (longForm ? std::string(2, '\0') + Le(static_cast<std::uint32_t>(value.size()), 4)
                                     : Le(static_cast<std::uint32_t>(value.size()), 2)) +
           value;
}

// Every level uses this same tag; only the nesting differs.
constexpr std::uint32_t kSequence = 0x00081115; // Referenced Series Sequence
// Item, item delimitation and sequence delimitation tags, in group FFFE.
constexpr std::uint32_t kItem = 0xFFFEE000, kItemEnd = 0xFFFEE00D, kSequenceEnd = 0xFFFEE0DD;

std::string Nesting(int levels, DicomEncoding encoding) {
    if (encoding == DicomEncoding::ExplicitDefined) {
        // Each level is 20 bytes of headers: the sequence's 12 and its item's 8.
        std::string out;
        // Written outermost first, so `inner` is the byte count of all deeper levels. With levels
        // 2, the outer sequence says 28 and its item 20; the inner sequence says 8 and its item 0.
        for (int i = levels - 1; i >= 0; --i) {
            const auto inner = static_cast<std::uint32_t>(20 * i);
            out += Tag(kSequence) + std::string("SQ\0\0", 4) + Le(inner + 8, 4) + Tag(kItem) + Le(inner, 4);
        }
        return out;
    }
    // Undefined lengths (FFFFFFFF): all openings come first and then all closings, so each level
    // sits inside the one before. In implicit VR an opening is 16 bytes, and in explicit VR it is
    // 20 bytes.
    const bool implicitVr = encoding == DicomEncoding::ImplicitUndefined;
    const std::string open = Tag(kSequence) + (implicitVr ? "" : std::string("SQ\0\0", 4)) + Le(0xFFFFFFFF, 4) +
                             Tag(kItem) + Le(0xFFFFFFFF, 4);
    const std::string close = Tag(kItemEnd) + Le(0, 4) + Tag(kSequenceEnd) + Le(0, 4);
    std::string out;
    out.reserve(static_cast<std::size_t>(levels) * (open.size() + close.size()));
    for (int i = 0; i < levels; ++i) out += open;
    for (int i = 0; i < levels; ++i) out += close;
    return out;
}

// Raw deflate at level 9: the negative window bits leave out the zlib header and checksum. The
// output is sized by deflateBound so that a single Z_FINISH call can hold it all, and total_out
// then trims the string.
std::string Deflate(const std::string& bytes) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Reads `size` bytes most significant first; bytes.at throws std::out_of_range past the end.
std::uint64_t Be(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::string BeBytes(std::uint64_t value, int size) {
    std::string out;
    for (int i = size - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

// A JPEG marker segment: the marker, its length and its body.
std::string JpegSegment(int marker, const std::string& body) {
    // The length counts its own two bytes and the body, but not the marker.
    const std::size_t length = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           body;
}

// The four-byte size counts the 8-byte header; `type` must be four characters.
std::string IsoBox(const char* type, const std::string& body) {
    return BeBytes(body.size() + 8, 4) + type + body;
}

// One version byte and three zero flag bytes go before the body.
std::string FullBox(const char* type, int version, const std::string& body) {
    return IsoBox(type, std::string{static_cast<char>(version), 0, 0, 0} + body);
}

// `at` is the box's first byte, `body` the byte after its 8-byte header, `end` one past its last
// byte.
struct IsoChild {
    std::string type;
    std::size_t at = 0, body = 0, end = 0;
};

// The boxes from `at` to `end` (32-bit sizes, as heif-enc writes them).
std::vector<IsoChild> IsoChildren(const std::string& bytes, std::size_t at, std::size_t end) {
    std::vector<IsoChild> children;
    // Stops when fewer than 8 bytes remain, so a short tail is ignored. Sizes 0 and 1, which ISO
    // boxes use for "to the end" and "64-bit size", are rejected with the other sizes under 8.
    while (at + 8 <= end) {
        const std::size_t size = static_cast<std::size_t>(Be(bytes, at, 4));
        if (size < 8 || at + size > end) throw std::runtime_error("a HEIF box runs past its container");
        children.push_back({bytes.substr(at + 4, 4), at, at + 8, at + size});
        at += size;
    }
    return children;
}

// Returns the first box of that type, as a reference into `children`.
const IsoChild& IsoFind(const std::vector<IsoChild>& children, const char* type) {
    for (const IsoChild& child : children)
        if (child.type == type) return child;
    throw std::runtime_error(std::string("the HEIF file has no ") + type + " box");
}

} // namespace

std::string ManyPictureHeif(const std::string& one, int count) {
    const auto top = IsoChildren(one, 0, one.size());
    const IsoChild& ftyp = IsoFind(top, "ftyp");
    const IsoChild& meta = IsoFind(top, "meta");
    // meta is a full box, so its children start after four bytes of version and flags.
    const auto inMeta = IsoChildren(one, meta.body + 4, meta.end);
    const IsoChild& hdlr = IsoFind(inMeta, "hdlr");
    const IsoChild& iprp = IsoFind(inMeta, "iprp");
    const auto inIprp = IsoChildren(one, iprp.body, iprp.end);
    const IsoChild& ipco = IsoFind(inIprp, "ipco");
    const IsoChild& ipma = IsoFind(inIprp, "ipma");
    // The picture's properties: the associations of the first entry of ipma (version 0, one-byte indices).
    const std::size_t associations = static_cast<unsigned char>(one.at(ipma.body + 4 + 4 + 2));
    const std::string properties = one.substr(ipma.body + 4 + 4 + 2 + 1, associations);
    // Its data: the first extent of the first item of iloc (version 0, 4-byte offsets and lengths): ID,
    // data reference, base offset, extent count, the extent's offset from the base and its length.
    const IsoChild& iloc = IsoFind(inMeta, "iloc");
    // Version 0 with 0x4440: offsets, lengths and base offsets all four bytes. That fixes the byte
    // positions read below.
    if (one.at(iloc.body) != 0 || Be(one, iloc.body + 4, 2) != 0x4440)
        throw std::runtime_error("the HEIF file's iloc is not of the form expected");
    // The first item: ID at +0, data reference at +2, base offset at +4, extent count at +8,
    // extent offset at +10, extent length at +14.
    const std::size_t item = iloc.body + 4 + 2 + 2;
    const std::string data = one.substr(static_cast<std::size_t>(Be(one, item + 4, 4) + Be(one, item + 10, 4)),
                                        static_cast<std::size_t>(Be(one, item + 14, 4)));

    // Every item from 1 to `count` gets one extent at `dataAt` of the data's length, an hvc1 infe
    // with an empty name, and the same property associations. hdlr and ipco are copied byte for
    // byte, and pitm makes item 1 primary.
    const auto metaAt = [&](std::size_t dataAt) {
        std::string items, entries, associated;
        for (int id = 1; id <= count; ++id) {
            items += BeBytes(id, 2) + BeBytes(0, 2) + BeBytes(0, 4) + BeBytes(1, 2) + BeBytes(dataAt, 4) +
                     BeBytes(data.size(), 4);
            entries += FullBox("infe", 2, BeBytes(id, 2) + BeBytes(0, 2) + std::string("hvc1\0", 5));
            associated += BeBytes(id, 2) + static_cast<char>(associations) + properties;
        }
        const std::string iprpBox =
            IsoBox("iprp", one.substr(ipco.at, ipco.end - ipco.at) + FullBox("ipma", 0, BeBytes(count, 4) + associated));
        return FullBox("meta", 0,
                       one.substr(hdlr.at, hdlr.end - hdlr.at) + FullBox("pitm", 0, BeBytes(1, 2)) +
                           FullBox("iloc", 0, std::string("\x44\x40", 2) + BeBytes(count, 2) + items) +
                           FullBox("iinf", 0, BeBytes(count, 2) + entries) + iprpBox);
    };
    const std::string head = one.substr(ftyp.at, ftyp.end - ftyp.at);
    // The meta box's size does not depend on `dataAt`, which always takes four bytes, so a trial
    // build at 0 measures it. The 8 skips the mdat header: a 24-byte ftyp and a 300-byte meta put
    // the data at 332. Top-level boxes other than ftyp, meta and mdat are not carried over.
    const std::size_t dataAt = head.size() + metaAt(0).size() + 8;
    return head + metaAt(dataAt) + IsoBox("mdat", data);
}

std::string WmfSelectingMissingObject() {
    // Records: size in 16-bit words, function, 16-bit parameters.
    const auto record = [](int function, std::initializer_list<int> parameters) {
        // Three words of size and function, plus one per parameter: selecting an object is a
        // 4-word, 8-byte record.
        std::string out = Le(static_cast<std::uint32_t>(3 + parameters.size()), 4) + Le(function, 2);
        for (const int p : parameters) out += Le(static_cast<std::uint32_t>(p), 2);
        return out;
    };
    std::string body = record(0x020B, {0, 0}) + record(0x020C, {100, 200}); // window origin and extent
    // Eight words: size (two), function, style, a width as two 16-bit values, and a 32-bit colour.
    body += Le(8, 4) + Le(0x02FA, 2) + Le(5, 2) + Le(0, 4) + Le(0, 4);       // a pen without outline: object 0
    body += record(0x012D, {0}) + record(0x012D, {40});                       // select it, then object 40
    body += record(0x041B, {100, 200, 0, 0}) + record(0x0000, {});           // a rectangle, the end
    // Type 1, a 9-word header, version 0x0300, the file's size in words (header plus records), one
    // object, the largest record (the 8-word pen), and no parameters.
    const std::string header = Le(1, 2) + Le(9, 2) + Le(0x0300, 2) +
                               Le(static_cast<std::uint32_t>((18 + body.size()) / 2), 4) + Le(1, 2) + Le(8, 4) +
                               Le(0, 2);
    // Key, handle, bounds 0,0 to 200,100, then 100 units per inch, which gives 2 x 1 inches.
    std::string placeable = Le(0x9AC6CDD7, 4) + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(200, 2) + Le(100, 2) +
                            Le(100, 2) + Le(0, 4);
    std::uint32_t checksum = 0;
    // The checksum is the XOR of the ten 16-bit words of the 20 bytes above.
    for (std::size_t i = 0; i < placeable.size(); i += 2)
        checksum ^= static_cast<unsigned char>(placeable[i]) | static_cast<unsigned char>(placeable[i + 1]) << 8;
    return placeable + Le(checksum, 2) + header + body;
}

std::string NestedDicom(int levels, DicomEncoding encoding) {
    const bool implicitVr = encoding == DicomEncoding::ImplicitUndefined;
    // The transfer syntax UID for implicit VR, deflated explicit VR or explicit VR little endian.
    const char* syntax = implicitVr                             ? "1.2.840.10008.1.2"
                         : encoding == DicomEncoding::Deflated ? "1.2.840.10008.1.2.1.99"
                                                                : "1.2.840.10008.1.2.1";
    // The meta group is always explicit VR whatever `encoding` says. Its group length element
    // (0002,0000) is computed from it and written ahead of it.
    const std::string meta = Element(0x00020001, "OB", std::string("\0\1", 2)) +
                             Element(0x00020002, "UI", "1.2.840.10008.5.1.4.1.1.7") +
                             Element(0x00020003, "UI", "1.2.3.4") + Element(0x00020010, "UI", syntax);
    const std::string vr = implicitVr ? "" : "US";
    std::string pixels;
    // 0, 40, ... 240, then 280 % 256 = 24: eight bytes, one per pixel of the 4 x 2 picture.
    for (int i = 0; i < 8; ++i) pixels += static_cast<char>(i * 40 % 256);
    // The nesting goes between the identifiers and the image elements, so tags keep ascending.
    // Rows 2, columns 4, 8 bits allocated and stored, high bit 7, unsigned.
    std::string data = Element(0x00080016, implicitVr ? "" : "UI", "1.2.840.10008.5.1.4.1.1.7") +
                       Element(0x00080018, implicitVr ? "" : "UI", "1.2.3.4") + Nesting(levels, encoding) +
                       Element(0x00280002, vr, Le(1, 2)) +
                       Element(0x00280004, implicitVr ? "" : "CS", "MONOCHROME2") +
                       Element(0x00280010, vr, Le(2, 2)) + Element(0x00280011, vr, Le(4, 2)) +
                       Element(0x00280100, vr, Le(8, 2)) + Element(0x00280101, vr, Le(8, 2)) +
                       Element(0x00280102, vr, Le(7, 2)) + Element(0x00280103, vr, Le(0, 2)) +
                       Element(0x7FE00010, implicitVr ? "" : "OB", pixels);
    // Only the data set is deflated; the preamble, DICM and meta group stay plain. Deflated files
    // nest as ExplicitUndefined does.
    if (encoding == DicomEncoding::Deflated) data = Deflate(data);
    return std::string(128, '\0') + "DICM" + Element(0x00020000, "UL", Le(static_cast<std::uint32_t>(meta.size()), 4)) +
           meta + data;
}

// Holds at most 3 components x 64 bands x 14 bits = 2,688 scans. A `scans` of 0 gives only SOI and
// EOI, and a negative one never matches `given`, so every scan is written.
std::string ManyScanJpeg(int scans) {
    std::string jpeg = "\xFF\xD8";
    jpeg += JpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    // Progressive frame, 8 bits, 8 x 8, three components with table 0.
    jpeg += JpegSegment(0xC2, std::string("\x08\x00\x08\x00\x08\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 15));
    // DC and AC table 0: one code of one bit, for a difference of 0 and for the end of the block.
    const std::string table = '\x01' + std::string(15, '\0') + std::string(1, '\0');
    // 0x00 names the DC table 0 and 0x10 the AC table 0, both built from the same bytes.
    jpeg += JpegSegment(0xC4, '\x00' + table + '\x10' + table);
    // Each component's coefficients, one band at a time: a first pass at the lowest precision (bit 13), then
    // a refinement for every bit below. Each scan is one code (or one correction bit) of 0, padded with ones.
    int given = 0;
    for (int component = 1; component <= 3; ++component)
        for (int band = 0; band < 64; ++band)
            for (int bit = 13; bit >= 0; --bit) {
                if (given++ == scans) return jpeg + "\xFF\xD9";
                // The first pass has Ah 0 and Al 13; each refinement has Ah one above Al, so bit
                // 12 is Ah 13, Al 12.
                const int ah = bit == 13 ? 0 : bit + 1;
                // Scan header: one component, tables 0, Ss and Se both `band`, then Ah and Al.
                // 0x7F is a single 0 bit padded with seven ones.
                jpeg += JpegSegment(0xDA, std::string{'\x01', static_cast<char>(component), '\x00',
                                                      static_cast<char>(band), static_cast<char>(band),
                                                      static_cast<char>(ah << 4 | bit)}) +
                        '\x7F';
            }
    return jpeg + "\xFF\xD9";
}

std::string RepeatedScanJpeg(int scans) {
    std::string jpeg = "\xFF\xD8";
    jpeg += JpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    // Progressive frame, 8 bits, 8 x 8, one component with table 0.
    jpeg += JpegSegment(0xC2, std::string("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9));
    // DC table 0: one code of one bit, for a difference of 0.
    jpeg += JpegSegment(0xC4, std::string(1, '\0') + '\x01' + std::string(15, '\0') + std::string(1, '\0'));
    // The DC scan at full precision: a repeat of it refines nothing, yet libjpeg takes it.
    const std::string scan = JpegSegment(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6)) + '\x7F';
    // A `scans` of 0 or less writes no scan at all.
    for (int i = 0; i < scans; ++i) jpeg += scan;
    return jpeg + "\xFF\xD9";
}

std::string GreyTiff(int bitsPerSample) {
    auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    // "II" then 42 little-endian (0x2A, 0x00): a little-endian TIFF.
    std::string tiff = "II*";
    tiff += '\0';
    put(tiff, 16, 4); // the directory after the 8 samples
    tiff += std::string("\x00\x40\x80\xC0\xFF\xC0\x80\x40", 8);
    // In ascending tag order: width 4, height 2, the given bits, no compression, black is zero,
    // strip at offset 8, one sample, 2 rows per strip, 8 bytes. Type 3 is SHORT and type 4 is
    // LONG.
    const std::uint32_t entries[][3] = {{256, 3, 4},           {257, 3, 2}, {258, 3, std::uint32_t(bitsPerSample)},
                                        {259, 3, 1},           {262, 3, 1}, {273, 4, 8},
                                        {277, 3, 1},           {278, 3, 2}, {279, 4, 8}};
    put(tiff, 9, 2);
    for (const auto& [tag, type, value] : entries) {
        put(tiff, tag, 2);
        put(tiff, type, 2);
        put(tiff, 1, 4);
        // Each value fits the four-byte value field, and a SHORT is written little-endian into its
        // first two bytes.
        put(tiff, value, 4);
    }
    // A next-directory offset of 0 ends the chain.
    put(tiff, 0, 4);
    return tiff;
}

} // namespace pictavo::test
