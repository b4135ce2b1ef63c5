// The structure scan before DCMTK: elements, sequences and items walked forward through the file, values
// skipped, only the nesting counted. Memory stays small whatever the file: nothing is held but a few bytes.
#include "platform/imaging/dicom_scan_p.h"

#include "pdf/limits.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace pictavo::imaging {

namespace {

// kUndefined is the length that marks an undefined-length sequence, item or pixel data element,
// whose end is found by a delimiter instead of a count. kToEnd, used as an end position, means
// there is no byte limit.
constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
constexpr std::uint64_t kToEnd = ~std::uint64_t{0};
// Item and delimiter tags share group 0xFFFE. They are read as a tag plus a 4-byte length, with no
// VR, whatever the syntax.
constexpr std::uint32_t kItem = 0xFFFEE000, kItemEnd = 0xFFFEE00D, kSequenceEnd = 0xFFFEE0DD;
constexpr std::uint32_t kPixelData = 0x7FE00010, kTransferSyntax = 0x00020010;

// Bytes read forward, with a few bytes of look-ahead handed back.
class Source {
public:
    virtual ~Source() = default;
    // Bytes that were handed back are served first, then Fill supplies the rest. position_
    // advances by everything delivered, so Position counts the bytes consumed from the start of
    // this source. A short count means the data ended or failed.
    std::size_t Read(std::uint8_t* out, std::size_t n) {
        std::size_t got = 0;
        while (got < n && !back_.empty()) out[got++] = back_.back(), back_.pop_back();
        got += Fill(out + got, n - got);
        position_ += got;
        return got;
    }
    // Bytes are pushed last to first so that Read's pop_back returns them in their original order:
    // unreading A, B, C leaves back_ as C, B, A, and the next Read yields A, B, C. Position moves
    // back by n so that end checks stay right.
    void Unread(const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t i = n; i > 0; --i) back_.push_back(bytes[i - 1]);
        position_ -= n;
    }
    // False when the data ends first.
    bool Skip(std::uint64_t n) {
        while (n > 0 && !back_.empty()) back_.pop_back(), --n, ++position_;
        // Handed-back bytes are dropped first, so Pass only sees what remains in the underlying
        // data.
        const std::uint64_t skipped = Pass(n);
        position_ += skipped;
        return skipped == n;
    }
    std::uint64_t Position() const { return position_; }
    // The scanner never reads this flag directly. Once it is set, InflateSource::Fill returns 0,
    // so Read comes up short and the scan ends as Lost.
    bool failed = false; // the data cannot be read on (an inflate error, too much inflated data)

protected:
    virtual std::size_t Fill(std::uint8_t* out, std::size_t n) = 0;
    // This is the skip for sources that cannot seek. It reads and discards in 16 KiB chunks, stops
    // when Fill returns 0, and reports how many bytes went by.
    virtual std::uint64_t Pass(std::uint64_t n) {
        std::array<std::uint8_t, 16384> scratch;
        std::uint64_t done = 0;
        while (done < n) {
            const std::size_t got = Fill(scratch.data(), static_cast<std::size_t>(
                                                             std::min<std::uint64_t>(scratch.size(), n - done)));
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    std::vector<std::uint8_t> back_;
    std::uint64_t position_ = 0;
};

class FileSource : public Source {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}

protected:
    std::size_t Fill(std::uint8_t* out, std::size_t n) override { return std::fread(out, 1, n, file_); }
    // Seeks instead of reading, with the distance to the end of the file bounding the step.
    // Skipping 1000 bytes with 300 left moves to the end and returns 300, which Skip reports as
    // short. A failed ftello or seek counts as nothing skipped.
    std::uint64_t Pass(std::uint64_t n) override {
        const off_t at = ftello(file_);
        if (at < 0 || fseeko(file_, 0, SEEK_END) != 0) return 0;
        const off_t end = ftello(file_);
        const std::uint64_t left = end > at ? static_cast<std::uint64_t>(end - at) : 0;
        const std::uint64_t step = std::min(n, left);
        fseeko(file_, at + static_cast<off_t>(step), SEEK_SET);
        return step;
    }

private:
    std::FILE* file_;
};

// The deflated data set after the meta group, inflated as it is read; no more than a stream may inflate to.
class InflateSource : public Source {
public:
    explicit InflateSource(Source& raw) : raw_(raw) {
        // Negative window bits make zlib expect raw deflate data, with no zlib header or checksum.
        // If the init fails, the source is marked failed and every Fill returns nothing.
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) failed = true;
    }
    ~InflateSource() override { inflateEnd(&z_); }
    InflateSource(const InflateSource&) = delete;
    InflateSource& operator=(const InflateSource&) = delete;

protected:
    // Inflates until out is full, the raw data runs out, the stream ends or inflate reports an
    // error. Z_BUF_ERROR only means no progress this round and is not fatal. Input comes through
    // raw_.Read, so the bytes the meta scan handed back are inflated first.
    std::size_t Fill(std::uint8_t* out, std::size_t n) override {
        if (failed || ended_) return 0;
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(n);
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0) {
                z_.next_in = in_.data();
                z_.avail_in = static_cast<uInt>(raw_.Read(in_.data(), in_.size()));
                if (z_.avail_in == 0) break;
            }
            const int status = inflate(&z_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                failed = true;
                break;
            }
        }
        const std::size_t got = n - z_.avail_out;
        inflated_ += got;
        // Once the running total passes kMaxInflatedStreamBytes, both flags are set. Later Fills
        // return nothing, and tooLarge lets DicomStructureProblem report the size instead of
        // taking it for unreadable data.
        if (inflated_ > kMaxInflatedStreamBytes) tooLarge = failed = true;
        return got;
    }

public:
    bool tooLarge = false;

private:
    Source& raw_;
    z_stream z_{};
    std::array<std::uint8_t, 16384> in_{};
    std::uint64_t inflated_ = 0;
    bool ended_ = false;
};

// The default, explicit VR little-endian, is also the syntax the meta group is always read with.
struct Syntax {
    bool explicitVr = true;
    bool bigEndian = false;
};
constexpr Syntax kImplicitLittle{false, false};

// Fine: the structure was followed to its end. TooDeep: nesting passed kMaxDicomNesting, and this
// verdict is passed all the way out. Lost: the scan could not follow the bytes, and the caller
// leaves the file to DCMTK.
enum class Verdict { Fine, TooDeep, Lost };

// The VRs written with two reserved bytes and a 4-byte length; unknown ones are read the same way.
bool LongForm(const char vr[2]) {
    // Only these 21 VRs use a 2-byte length. "US" gives false, while "OB", "SQ", "UN" or two
    // unknown bytes give true.
    static constexpr std::string_view kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD",
                                                  "IS", "LO", "LT", "PN", "SH", "SL", "SS", "ST", "TM",
                                                  "UI", "UL", "US"};
    for (std::string_view v : kShort)
        if (v[0] == vr[0] && v[1] == vr[1]) return false;
    return true;
}

// Walks one Source. transferSyntax keeps the last transfer syntax value seen, with padding
// trimmed.
class Scanner {
public:
    explicit Scanner(Source& source) : s_(source) {}

    std::string transferSyntax;

    // Elements up to `end` (kToEnd: the end of the data, or an item delimiter when `inItem`).
    Verdict Dataset(Syntax syntax, std::uint64_t end, int depth, bool inItem, bool metaOnly = false) {
        // A bounded scan stops at end. An unbounded one runs until the data ends at the top level,
        // or until an item delimiter inside an undefined-length item.
        while (end == kToEnd || s_.Position() < end) {
            std::uint8_t head[8];
            const std::size_t got = s_.Read(head, 4);
            // A clean end of data is Fine only at the top level. Inside an item or a bounded
            // range, running out means the structure was cut short.
            if (got == 0 && end == kToEnd && !inItem) return Verdict::Fine;
            if (got < 4) return Verdict::Lost;
            // The group is read little-endian. The first element outside group 0x0002 is handed
            // back whole, so the data set scan starts at its tag.
            if (metaOnly && Number(head, 2, false) != 0x0002) {
                s_.Unread(head, 4);
                return Verdict::Fine;
            }
            const std::uint32_t tag = Tag(head, metaOnly ? Syntax{} : syntax);
            // An item or delimiter tag where an element was expected: its length is consumed, and
            // only an item delimiter that closes the current undefined-length item is accepted.
            if (tag >> 16 == 0xFFFE) {
                if (!ReadNumber(4, syntax, nullptr)) return Verdict::Lost;
                if (tag == kItemEnd && inItem) return Verdict::Fine;
                return Verdict::Lost;
            }
            const Verdict verdict = Element(tag, metaOnly ? Syntax{} : syntax, end, depth);
            if (verdict != Verdict::Fine) return verdict;
        }
        return Verdict::Fine;
    }

private:
    // With big false, bytes {0x10, 0x00} give 0x0010; with big true, bytes {0x00, 0x10} give the
    // same 0x0010.
    static std::uint32_t Number(const std::uint8_t* b, int size, bool big) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) value |= std::uint32_t(b[big ? size - 1 - i : i]) << (8 * i);
        return value;
    }
    // The group goes in the high half and the element in the low half. Little-endian bytes 02 00
    // 10 00 give 0x00020010, which is kTransferSyntax.
    static std::uint32_t Tag(const std::uint8_t* b, Syntax syntax) {
        return Number(b, 2, syntax.bigEndian) << 16 | Number(b + 2, 2, syntax.bigEndian);
    }
    bool ReadNumber(int size, Syntax syntax, std::uint32_t* value) {
        std::uint8_t b[4];
        if (s_.Read(b, static_cast<std::size_t>(size)) != static_cast<std::size_t>(size)) return false;
        if (value) *value = Number(b, size, syntax.bigEndian);
        return true;
    }
    // An unbounded end always fits. At position 100, a length of 20 with end 110 does not fit.
    bool Fits(std::uint64_t length, std::uint64_t end) const {
        return end == kToEnd || s_.Position() + length <= end;
    }

    Verdict Element(std::uint32_t tag, Syntax syntax, std::uint64_t end, int depth) {
        char vr[2] = {0, 0};
        std::uint32_t length = 0;
        // Explicit VR: two VR bytes, then either 2 reserved bytes and a 4-byte length, or a 2-byte
        // length. Implicit VR: only a 4-byte length, and vr stays zeroed, so the name checks below
        // never match.
        if (syntax.explicitVr) {
            if (s_.Read(reinterpret_cast<std::uint8_t*>(vr), 2) != 2) return Verdict::Lost;
            if (LongForm(vr)) {
                if (!ReadNumber(2, syntax, nullptr) || !ReadNumber(4, syntax, &length)) return Verdict::Lost;
            } else if (!ReadNumber(2, syntax, &length)) {
                return Verdict::Lost;
            }
        } else if (!ReadNumber(4, syntax, &length)) {
            return Verdict::Lost;
        }
        const std::string_view name(vr, 2);
        // For an undefined length, UN contents are read as implicit little-endian. SQ, and in
        // implicit syntax anything except pixel data, is read as a delimited sequence. What
        // remains, such as explicit-VR pixel data, is read as encapsulated fragments.
        if (length == kUndefined) {
            if (name == "UN") return Sequence(kImplicitLittle, kToEnd, depth + 1);
            if (name == "SQ" || (!syntax.explicitVr && tag != kPixelData))
                return Sequence(syntax, kToEnd, depth + 1);
            return Fragments(syntax);
        }
        if (!Fits(length, end)) return Verdict::Lost;
        const std::uint64_t valueEnd = s_.Position() + length;
        // Only values under 256 bytes are kept; longer ones are skipped like any other value.
        // Trailing NUL and space padding is trimmed before the comparisons in
        // DicomStructureProblem.
        if (tag == kTransferSyntax && length < 256) {
            std::string value(length, '\0');
            if (s_.Read(reinterpret_cast<std::uint8_t*>(value.data()), length) != length) return Verdict::Lost;
            while (!value.empty() && (value.back() == '\0' || value.back() == ' ')) value.pop_back();
            transferSyntax = value;
            return Verdict::Fine;
        }
        // A value that starts with an item is read as a sequence whatever its VR says: DCMTK does so for
        // sequences its dictionary knows, written implicitly or as UN.
        if (length >= 8) {
            // The 4 bytes are peeked and handed back, so that Sequence starts at the item tag.
            // Values under 8 bytes cannot hold an item header and are simply skipped.
            std::uint8_t first[4];
            if (s_.Read(first, 4) != 4) return Verdict::Lost;
            s_.Unread(first, 4);
            const Syntax inner = name == "UN" ? kImplicitLittle : syntax;
            if (Tag(first, inner) == kItem) {
                const Verdict verdict = Sequence(inner, valueEnd, depth + 1);
                // Only TooDeep counts here; a Lost result only means the value was not a sequence
                // after all.
                if (verdict == Verdict::TooDeep) return verdict;
                // Bytes that only looked like a sequence are passed over.
                return s_.Skip(valueEnd - s_.Position()) ? Verdict::Fine : Verdict::Lost;
            }
        }
        return s_.Skip(length) ? Verdict::Fine : Verdict::Lost;
    }

    // Items up to `end`, or up to the sequence delimiter.
    Verdict Sequence(Syntax syntax, std::uint64_t end, int depth) {
        // depth counts sequence levels: Element passes depth + 1, and items keep the same depth.
        // With the limit of 64, the 65th nested sequence is refused.
        if (depth > kMaxDicomNesting) return Verdict::TooDeep;
        while (end == kToEnd || s_.Position() < end) {
            // 8 bytes hold an item header: the tag and a 4-byte length.
            if (!Fits(8, end)) return Verdict::Lost;
            std::uint8_t head[4];
            std::uint32_t length = 0;
            if (s_.Read(head, 4) != 4 || !ReadNumber(4, syntax, &length)) return Verdict::Lost;
            const std::uint32_t tag = Tag(head, syntax);
            // A sequence delimiter closes only an undefined-length sequence; inside a sequence of
            // defined length it is Lost.
            if (tag == kSequenceEnd) return end == kToEnd ? Verdict::Fine : Verdict::Lost;
            if (tag != kItem) return Verdict::Lost;
            if (length == kUndefined) {
                const Verdict verdict = Dataset(syntax, kToEnd, depth, true);
                if (verdict != Verdict::Fine) return verdict;
                continue;
            }
            if (!Fits(length, end)) return Verdict::Lost;
            const std::uint64_t itemEnd = s_.Position() + length;
            // Any failure short of TooDeep is passed over by skipping to itemEnd, so a misread
            // item does not stop the walk.
            const Verdict verdict = Dataset(syntax, itemEnd, depth, false);
            if (verdict == Verdict::TooDeep) return verdict;
            if (!s_.Skip(itemEnd - s_.Position())) return Verdict::Lost;
        }
        return Verdict::Fine;
    }

    // Encapsulated pixel data: items of compressed bytes, then the sequence delimiter.
    Verdict Fragments(Syntax syntax) {
        // Each fragment must be an item of defined length, and its bytes are skipped. Anything
        // else before the delimiter is Lost.
        for (;;) {
            std::uint8_t head[4];
            std::uint32_t length = 0;
            if (s_.Read(head, 4) != 4 || !ReadNumber(4, syntax, &length)) return Verdict::Lost;
            const std::uint32_t tag = Tag(head, syntax);
            if (tag == kSequenceEnd) return Verdict::Fine;
            if (tag != kItem || length == kUndefined || !s_.Skip(length)) return Verdict::Lost;
        }
    }

    Source& s_;
};

// The data set's encoding where the file has no meta group: as DCMTK guesses it from the first element.
Syntax Guess(const std::uint8_t* head, std::size_t size) {
    // Fewer than 8 bytes leave the default, explicit little-endian.
    Syntax syntax;
    if (size < 8) return syntax;
    // Big-endian when the group's first byte is zero and the second is not: group 0x0008 is 00 08
    // big-endian but 08 00 little-endian. Explicit VR when bytes 4 and 5 are two capital letters,
    // where implicit syntax has length bytes.
    syntax.bigEndian = head[0] == 0 && head[1] != 0;
    syntax.explicitVr = head[4] >= 'A' && head[4] <= 'Z' && head[5] >= 'A' && head[5] <= 'Z';
    return syntax;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::string DicomStructureProblem(const std::filesystem::path& file) {
    // The "e" asks glibc for close-on-exec. A file that cannot be opened gives "", which leaves
    // the error to DCMTK.
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rbe"));
    if (!f) return {};
    FileSource raw(f.get());
    Scanner scanner(raw);
    const std::string tooDeep =
        "the file's sequences are nested too deeply (more than " + std::to_string(kMaxDicomNesting) + " levels)";
    std::uint8_t head[132];
    // A 128-byte preamble plus "DICM" makes 132 bytes. Without that mark, every byte read is
    // handed back, so the scan starts at offset 0.
    const std::size_t got = raw.Read(head, sizeof head);
    const bool preamble = got == sizeof head && std::memcmp(head + 128, "DICM", 4) == 0;
    if (!preamble) raw.Unread(head, got);
    // The meta group, always explicit little-endian, names the data set's encoding.
    const bool meta = preamble || (got >= 2 && head[0] == 0x02 && head[1] == 0x00);
    Syntax syntax = Guess(head, got);
    bool deflated = false;
    if (meta) {
        // The meta scan stops at the first element outside group 0x0002. A Lost meta group gives
        // "", since the start of the data set cannot be found.
        const Verdict verdict = scanner.Dataset(Syntax{}, kToEnd, 0, false, true);
        if (verdict == Verdict::TooDeep) return tooDeep;
        if (verdict == Verdict::Lost) return {};
        const std::string& uid = scanner.transferSyntax;
        if (!uid.empty()) {
            syntax.explicitVr = uid != "1.2.840.10008.1.2";
            syntax.bigEndian = uid == "1.2.840.10008.1.2.2";
            deflated = uid == "1.2.840.10008.1.2.1.99";
        } else {
            // The meta group has no transfer syntax, so the data set's first 8 bytes are peeked,
            // handed back and given to Guess.
            std::uint8_t first[8];
            const std::size_t n = raw.Read(first, sizeof first);
            raw.Unread(first, n);
            syntax = Guess(first, n);
        }
    }
    Verdict verdict;
    bool tooLarge = false;
    if (deflated) {
        // A new Scanner is needed because scanner reads raw directly. The inflating source reads
        // through raw, so it also gets the bytes the meta scan handed back.
        InflateSource inflated(raw);
        verdict = Scanner(inflated).Dataset(syntax, kToEnd, 0, false);
        tooLarge = inflated.tooLarge;
    } else {
        verdict = scanner.Dataset(syntax, kToEnd, 0, false);
    }
    // TooDeep is reported before size. Any other Lost result returns "", so DCMTK reports the
    // problem itself.
    if (verdict == Verdict::TooDeep) return tooDeep;
    if (tooLarge) return "the compressed data set inflates to more than 1 GiB";
    return {};
}

} // namespace pictavo::imaging
