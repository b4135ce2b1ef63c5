/*
 * Turns the bytes of a PDF file into a TPDFDocument whose indirect objects are parsed only when
 * first asked for, from the kept source. Loader follows the cross-reference chain from startxref
 * through /Prev and /XRefStm links and checks that the entries lead to matching object headers.
 * When they do not, it falls back to TLCTRawAnalyser's scan of every "n g obj" header; either way
 * BuildObjects records where each object's text lies. SourceObjects, installed as the document's
 * objectLoader, parses each object on demand, decrypts top-level ones once OpenEncryption has set
 * a handler, and cuts members out of cached object streams; Sanitizer then repairs each parsed
 * value. After encryption is opened the loader finds a catalog with pages, repairs the page tree
 * and empties a linearisation dictionary, and LoadSource runs up to three such attempts that share
 * one decompression budget.
 */
#include "pdf/loader.h"

#include "pdf/file_bytes.h"

#include "pdf/document.h"
#include "pdf/filters.h"
#include "pdf/limits.h"
#include "pdf/security.h"


#include <algorithm>
#include <charconv>
#include <functional>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace pictavo {

namespace {

// Whitespace as PDF counts it: NUL, tab, LF, FF, CR and space; IsDigit accepts the ASCII digits 0
// to 9 only.
bool IsWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal run at `pos`; false when there is none or it does not fit.
bool ReadInteger(std::string_view s, std::size_t& pos, std::int64_t& value) {
    // Reads unsigned digits only, so a sign ends the run at once and yields false; `pos` is left
    // after the digits even when from_chars reports overflow, e.g. a 20-digit run moves `pos` past
    // all 20 and returns false.
    const std::size_t start = pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
    if (pos == start) return false;
    const auto r = std::from_chars(s.data() + start, s.data() + pos, value);
    return r.ec == std::errc();
}

// Advances `pos` to the first byte that is not whitespace, or to the end of `s`.
void SkipWhite(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && IsWhite(s[pos])) ++pos;
}

// One cross-reference row after parsing: free rows are never stored, so each entry describes an
// object in use.
struct XrefEntry {
    std::int32_t number = 0;
    std::int32_t generation = 0;
    int kind = 1; // 1 at an offset, 2 inside an object stream
    // For kind 1, the absolute position in the source once base_ has been added; not read for kind
    // 2.
    std::int64_t offset = 0;
    // For kind 2: the object number of the object stream holding this object and its position in
    // that stream's list.
    std::int32_t container = 0;
    std::int32_t index = 0;
};

// The filters a reader knows, by their full names and the abbreviations some writers use.
std::string_view FullFilterName(std::string_view name) {
    // Matched exactly and case-sensitively; a name not in the table yields an empty view, which
    // FixFilter treats as unknown. Full names map to themselves so one lookup both checks and
    // expands, e.g. "Fl" gives "FlateDecode" and "FlateDecode" gives itself.
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"ASCIIHexDecode", "ASCIIHexDecode"},
        {"AHx", "ASCIIHexDecode"},
        {"ASCII85Decode", "ASCII85Decode"},
        {"A85", "ASCII85Decode"},
        {"LZWDecode", "LZWDecode"},
        {"LZW", "LZWDecode"},
        {"FlateDecode", "FlateDecode"},
        {"Fl", "FlateDecode"},
        {"RunLengthDecode", "RunLengthDecode"},
        {"RL", "RunLengthDecode"},
        {"CCITTFaxDecode", "CCITTFaxDecode"},
        {"CCF", "CCITTFaxDecode"},
        {"DCTDecode", "DCTDecode"},
        {"DCT", "DCTDecode"},
        {"JBIG2Decode", "JBIG2Decode"},
        {"JPXDecode", "JPXDecode"},
        {"Crypt", "Crypt"},
    };
    for (const auto& [given, full] : kNames)
        if (given == name) return full;
    return {};
}

// Repairs what was read liberally so that it can be written strictly: names holding a NUL byte (which no
// name can carry), /Filter entries no reader can follow and LZW data that breaks off. Each repair is noted.
class Sanitizer {
public:
    // `number` -1: the trailer.
    Sanitizer(TPDFDocument& doc, std::int32_t number) : doc_(doc), number_(number) {}

    // Recurses into stream dictionaries, dictionary values and array items, stopping silently past
    // kMaxObjectNesting. For a stream the dictionary is cleaned first, then FixFilter expands or
    // removes /Filter, and only then FixLzw looks at the first filter, so an abbreviated /LZW has
    // already become /LZWDecode when it is checked.
    void Walk(TPDFObject* object, int depth = 0) {
        if (!object || depth > kMaxObjectNesting) return;
        if (auto* stream = As<TPDFStream>(object)) {
            Walk(stream->Dictionary(), depth + 1);
            FixFilter(stream->Dictionary());
            FixLzw(stream);
        } else if (auto* dict = As<TPDFDictionary>(object)) {
            // Runs from the last entry down so that removing entry i leaves the indices still to
            // visit unchanged.
            for (std::size_t i = dict->Count(); i-- > 0;) {
                const TPDFDictionary::Entry entry = dict->EntryAt(i);
                auto* name = As<TPDFName>(entry.value);
                if (HasNul(entry.key) || (name && HasNul(name))) {
                    Note("the entry " + entry.key->Serialize() +
                         " held a NUL byte in a name and was dropped");
                    // The key's text is copied into a string before the entry goes, so the removal
                    // does not lean on a name owned by that entry.
                    const std::string key = entry.key->Value();
                    dict->RemoveEntry(key);
                    continue;
                }
                Walk(entry.value, depth + 1);
            }
        } else if (auto* array = As<TPDFArray>(object)) {
            for (std::size_t i = 0; i < array->Count(); ++i) {
                auto* name = As<TPDFName>(array->Item(i));
                if (name && HasNul(name)) {
                    Note("the name " + name->Serialize() + " in an array held a NUL byte and became null");
                    // Replacing instead of removing keeps every other item at its position.
                    array->Replace(i, doc_.Store().NewNull());
                    continue;
                }
                Walk(array->Item(i), depth + 1);
            }
        }
    }

private:
    // A NUL anywhere in the name's value counts, not only a trailing one.
    static bool HasNul(const TPDFName* name) { return name->Value().find('\0') != std::string::npos; }
    void Note(const std::string& what) {
        // Notes are prefixed with their owner: "trailer: " when number_ is negative, else "object
        // N: ".
        doc_.loadNotes.push_back((number_ < 0 ? "trailer: " : "object " + std::to_string(number_) + ": ") + what);
    }

    // Data behind a first filter /LZWDecode that breaks off: every reader stops there, and a strict one
    // refuses the stream. What was decoded before the break is kept, under /FlateDecode with the same
    // parameters (a predictor means the same to both).
    void FixLzw(TPDFStream* stream) {
        // Only the first filter is checked: later filters in a chain work on the LZW output, which
        // is what gets recompressed here, so they still apply after the swap.
        TPDFDictionary* dict = stream->Dictionary();
        TPDFObject* filter = dict->GetValue("Filter");
        auto* list = As<TPDFArray>(filter);
        auto* first = As<TPDFName>(list ? (list->Count() > 0 ? list->Item(0) : nullptr) : filter);
        if (!first || first->Value() != "LZWDecode") return;
        // Resolved, and when it is an array only its first item is used, the one that belongs to
        // the first filter.
        TPDFObject* parms = dict->GetValue("DecodeParms", true);
        if (auto* parmsList = As<TPDFArray>(parms)) parms = parmsList->Count() > 0 ? parmsList->ResolvedItem(0) : nullptr;
        auto* parmsDict = As<TPDFDictionary>(parms);
        // /EarlyChange defaults to 1, also when there is no parameter dictionary at all.
        const int earlyChange = parmsDict ? parmsDict->GetInteger("EarlyChange", 1) : 1;
        std::string decoded, packed;
        // Only a Damaged status goes on; an intact decode or any other outcome leaves the stream
        // untouched. Decoding is capped at kMaxInflatedStreamBytes.
        if (LZWDecode(stream->Data(), decoded, earlyChange, kMaxInflatedStreamBytes) != DecodeStatus::Damaged) return;
        // A failed recompression also leaves the stream as it was, and nothing is noted.
        if (!FlateCompress(decoded, packed)) return;
        // The new bytes replace the data, and the first filter name is swapped in place so the
        // rest of a filter array and /DecodeParms keep their positions.
        stream->SetRawData(packed);
        if (list)
            list->Replace(0, doc_.Store().NewName("FlateDecode"));
        else
            dict->SetValue("Filter", doc_.Store().NewName("FlateDecode"));
        // Example: 1 decoded byte is noted as "the 1 byte decoded", 40 as "the 40 bytes decoded".
        Note("the LZW data broke off; the " + std::to_string(decoded.size()) +
             (decoded.size() == 1 ? " byte" : " bytes") + " decoded before the break were kept under /FlateDecode");
    }

    // A name is checked and, when abbreviated, replaced; an array is rebuilt from its known names
    // with /DecodeParms rebuilt in step; any other value, or an array with no known name, is
    // removed together with /DecodeParms.
    void FixFilter(TPDFDictionary* dict) {
        TPDFObject* filter = dict->GetValue("Filter");
        // A reference is followed by readers as it is.
        if (!filter || As<TPDFIndRef>(filter)) return;
        TPDFStructure& store = doc_.Store();
        // Serialized before any change, so each note shows the value as it was read.
        const std::string was = filter->Serialize();
        // /DecodeParms goes with /Filter, since parameters without their filters would no longer
        // describe the data.
        auto drop = [&](const std::string& why) {
            Note("/Filter " + was + " " + why + "; the data is kept as it is");
            dict->RemoveEntry("Filter");
            dict->RemoveEntry("DecodeParms");
        };
        if (auto* name = As<TPDFName>(filter)) {
            const std::string_view full = FullFilterName(name->Value());
            if (full.empty()) return drop("names no known filter and was removed");
            // Already the full name: nothing changes and nothing is noted.
            if (full == name->Value()) return;
            dict->SetValue("Filter", store.NewName(full));
            Note("/Filter " + was + " was written out as /" + std::string(full));
            return;
        }
        auto* array = As<TPDFArray>(filter);
        if (!array) return drop("was neither a name nor an array and was removed");
        // Parameters are rebuilt in step only when GetValue returns an array here; any other
        // /DecodeParms stays as it is.
        auto* parms = As<TPDFArray>(dict->GetValue("DecodeParms"));
        std::vector<TPDFObject*> filters, params;
        bool changed = false;
        // Example: /Filter [/AHx /Foo /Fl] with /DecodeParms [null null <</Predictor 12>>] becomes
        // [/ASCIIHexDecode /FlateDecode] with [null <</Predictor 12>>]: an unknown name and its
        // parameter slot are dropped together.
        for (std::size_t i = 0; i < array->Count(); ++i) {
            auto* name = As<TPDFName>(array->Item(i));
            const std::string_view full = name ? FullFilterName(name->Value()) : std::string_view();
            if (full.empty()) {
                changed = true;
                continue;
            }
            changed = changed || full != name->Value();
            filters.push_back(store.NewName(full));
            if (parms) {
                TPDFObject* p = parms->Item(i);
                // Each kept parameter is copied by serializing and parsing it again into the
                // store; a slot the parameter array lacks becomes null.
                params.push_back(p ? store.ParseObject(p->Serialize()) : store.NewNull());
            }
        }
        // Nothing unknown and nothing abbreviated: the array is kept as read.
        if (!changed) return;
        if (filters.empty()) return drop("named no known filter and was removed");
        dict->SetValue("Filter", store.NewArray(filters));
        if (parms) dict->SetValue("DecodeParms", store.NewArray(params));
        Note("/Filter " + was + " became " + dict->GetValue("Filter")->Serialize());
    }

    TPDFDocument& doc_;
    // -1 for the trailer; used only to label notes.
    std::int32_t number_;
};

// The bytes of a loaded file and what keeps them alive (a string or a memory map of the file).
struct SourceBytes {
    // Handed to each stream whose data stays in the source, so the bytes live as long as any such
    // stream does.
    std::shared_ptr<const void> keeper;
    // Points into what keeper holds; valid only while keeper is.
    std::string_view bytes;
};

// Parses indirect objects out of the kept source on first use; shared by the document's object loader.
class SourceObjects {
public:
    // `inflateBudget` is shared by every attempt at loading one file.
    SourceObjects(TPDFDocument& doc, SourceBytes source, std::shared_ptr<std::size_t> inflateBudget)
        : doc_(doc), source_(std::move(source)), inflateBudget_(std::move(inflateBudget)) {}

    // Decoded data of a stream the loader itself reads, charged to the file's budget; empty once spent.
    std::string Inflate(const TPDFStream& stream);

    // Sets object.value from the object's text, possibly to nullptr; when the offset, container or
    // index checks fail, or the nesting limit is reached, it returns without touching the value.
    void Load(TPDFIndObj& object);
    // Objects parsed from now on are decrypted with this handler (owned by the document).
    void SetDecryption(const TPDFSecurityHandler* handler) { decryption_ = handler; }
    // Parses "n g obj ..." at `text`; nullptr when the header does not match.
    // `inSource`: `text` lies in the file's source (stream data may then stay there).
    TPDFObject* ParseIndirect(TPDFStructure& store, std::string_view text, std::int32_t number,
                              std::int32_t generation, std::size_t sourceStart, bool inSource);
    // The (object number, offset) pairs an object stream lists; nullptr when `number` is not one.
    const std::vector<std::pair<std::int32_t, std::size_t>>* Members(std::int32_t number) {
        // The container is built and cached on the first call; invalid ones are cached too, so a
        // failed container is not read again.
        const ObjectStream& os = Container(number);
        return os.valid ? &os.offsets : nullptr;
    }

private:
    // One decoded object stream: `data` holds the decoded bytes and `offsets` the (number, offset)
    // pairs from its head, each offset counted from `first`.
    struct ObjectStream {
        std::string data;
        std::vector<std::pair<std::int32_t, std::size_t>> offsets;
        std::size_t first = 0;
        // True once the head was read, even when fewer pairs than /N could be read.
        bool valid = false;
    };
    // Returns a reference into containers_; elements of an unordered_map keep their address when
    // others are inserted, so it stays valid while nested loads add containers.
    const ObjectStream& Container(std::int32_t number);
    // A non-negative numeric /Length, after following one indirect reference; -1 otherwise.
    double LengthOf(TPDFDictionary* dict);

    TPDFDocument& doc_;
    SourceBytes source_;
    // Keyed by container object number; failed containers stay here as invalid entries.
    std::unordered_map<std::int32_t, ObjectStream> containers_;
    // How many Load calls are in progress, so objects that need other objects cannot recurse
    // without bound.
    int depth_ = 0;
    // Not owned; until SetDecryption is called, objects are parsed as they stand.
    const TPDFSecurityHandler* decryption_ = nullptr;
    // Bytes that decoding may still produce for this file, shared with every SourceObjects and
    // Loader of one load.
    std::shared_ptr<std::size_t> inflateBudget_;
};

// Asks for at most the smaller of kMaxLoaderStreamBytes and what is left, then charges what came
// out. Example: with 5,000,000 left and a stream decoding to 1,200,000 bytes, 3,800,000 remain;
// once 0 remain, the limit passed is 0.
std::string SourceObjects::Inflate(const TPDFStream& stream) {
    std::size_t& budget = *inflateBudget_;
    std::string data = stream.DecodedData(nullptr, std::min(kMaxLoaderStreamBytes, budget));
    // min keeps the unsigned count from wrapping below zero should more come out than was left.
    budget -= std::min(budget, data.size());
    return data;
}

TPDFObject* SourceObjects::ParseIndirect(TPDFStructure& store, std::string_view text, std::int32_t number,
                                         std::int32_t generation, std::size_t sourceStart, bool inSource) {
    // Skips leading bytes that are neither digits nor '.', then reads two tokens of digits and
    // dots; from_chars must consume the whole token, so "1.5" or a lone "." fails. "obj" must then
    // be followed by whitespace, a delimiter that can open a value, or the end of the text.
    auto readHeader = [&](std::size_t from, std::int64_t& n, std::int64_t& g, std::size_t& bodyAt) {
        std::size_t p = from;
        while (p < text.size() && !IsDigit(text[p]) && text[p] != '.') ++p;
        auto token = [&](std::int64_t& v) {
            const std::size_t start = p;
            while (p < text.size() && (IsDigit(text[p]) || text[p] == '.')) ++p;
            const auto r = std::from_chars(text.data() + start, text.data() + p, v);
            return p > start && r.ec == std::errc() && r.ptr == text.data() + p;
        };
        if (!token(n)) return false;
        SkipWhite(text, p);
        if (!token(g)) return false;
        SkipWhite(text, p);
        if (text.substr(p, 3) != "obj") return false;
        p += 3;
        if (p < text.size() && !IsWhite(text[p]) && text[p] != '(' && text[p] != '<' && text[p] != '[' &&
            text[p] != '/')
            return false;
        bodyAt = p;
        return true;
    };
    std::int64_t n = -1, g = -1;
    std::size_t bodyAt = 0;
    // Example of the one-byte-late case: object 12 listed at an offset whose text reads "2 0 obj"
    // gives n 2, and "12" without its first digit is "2", so the object is parsed again from one
    // byte earlier.
    bool ok = readHeader(0, n, g, bodyAt);
    if (ok && n != number && g == generation) {
        // Offsets one byte late: the first digit of the number was cut off.
        const std::string expected = std::to_string(number);
        if (expected.size() > 1 && std::to_string(n) == expected.substr(1) && sourceStart > 0) {
            doc_.loadNotes.push_back("object " + expected + ": its offset was one byte late");
            const std::string_view earlier = source_.bytes.substr(sourceStart - 1, text.size() + 1);
            // The retry passes sourceStart 0, so it cannot step back a second time.
            return ParseIndirect(store, earlier, number, generation, 0, true);
        }
    }
    // Any other mismatch, or a header that could not be read, means the text is not this object.
    if (!ok || n != number || g != generation) return nullptr;

    std::size_t consumed = 0;
    const std::string_view body = text.substr(bodyAt);
    // `consumed` counts the bytes of `body` the value took, which is where "stream" has to follow.
    TPDFObject* value = store.ParseObjectCounted(body, consumed);
    auto* dict = As<TPDFDictionary>(value);
    // Only a dictionary can head a stream; any other value is returned as parsed.
    if (!dict) return value;

    std::size_t p = consumed;
    SkipWhite(body, p);
    if (body.substr(p, 6) != "stream") return value;
    p += 6;
    while (p < body.size() && (body[p] == ' ' || body[p] == '\t' || body[p] == '\f' || body[p] == '\0')) ++p;
    if (body.substr(p, 2) == "\r\n") p += 2;
    else if (p < body.size() && (body[p] == '\r' || body[p] == '\n')) p += 1;
    else return value;

    // LengthOf may load the /Length object on demand, which runs Load for that object while depth_
    // is raised.
    double declared = LengthOf(dict);
    if (declared < 0) {
        // A reference to an object no table lists (a cross-reference stream read before any table is known)
        // leaves the data to "endstream"; any other /Length that is not a number keeps the dictionary.
        auto* ref = As<TPDFIndRef>(dict->GetValue("Length"));
        if (!ref || doc_.FindIndirect(ref->Number())) return value;
        // 0 makes the check below fail at the data's start, so the data is measured up to
        // "endstream".
        declared = 0;
    }
    const std::size_t start = p;
    // The declared length is capped at what follows in `body`, so a huge /Length cannot reach past
    // the text; the cast drops any fraction.
    std::size_t length = static_cast<std::size_t>(std::min(declared, static_cast<double>(body.size() - start)));
    // Allows spaces, then an optional CR and an optional LF, between the data's end and
    // "endstream".
    auto endstreamFollows = [&](std::size_t end) {
        std::size_t q = end;
        while (q < body.size() && body[q] == ' ') ++q;
        if (q < body.size() && body[q] == '\r') ++q;
        if (q < body.size() && body[q] == '\n') ++q;
        return body.substr(q, 9) == "endstream";
    };
    if (!endstreamFollows(start + length)) {
        // /Length is wrong: the data runs up to the keyword.
        const std::size_t at = body.find("endstream", start);
        if (at != std::string_view::npos) {
            // Clamped: a /Length past the 64-bit range cannot be converted to an integer.
            const auto shown = static_cast<long long>(std::min(declared, 9.0e18));
            doc_.loadNotes.push_back("object " + std::to_string(number) + ": stream /Length " +
                                     std::to_string(shown) + " did not match its data");
            // One LF and one CR before the keyword belong to the end-of-line marker, not the data.
            // Example: "stream\r\nABCD\r\nendstream" with a wrong /Length keeps the 4 bytes ABCD.
            std::size_t end = at;
            if (end > start && body[end - 1] == '\n') --end;
            if (end > start && body[end - 1] == '\r') --end;
            length = end - start;
        } else {
            // No keyword follows at all: the file ends inside the data (a download cut short).
            doc_.loadDamage.push_back("object " + std::to_string(number) + ": stream data cut short (" +
                                      std::to_string(length) + " bytes of the data are in the file)");
        }
    }
    // The result is a new stream carrying a copy of the parsed dictionary; the parsed dictionary
    // itself is not returned.
    TPDFStream* stream = store.NewStream("", false);
    stream->Dictionary()->CopyFrom(*dict);
    // Data in the file stays there until it is written.
    if (inSource)
        stream->SetSourceData(source_.keeper, body.substr(start, length));
    else
        stream->SetRawData(body.substr(start, length));
    // Cleared after every setter has run, so the new stream starts out unmodified.
    stream->SetModified(false);
    stream->Dictionary()->SetModified(false);
    return stream;
}

double SourceObjects::LengthOf(TPDFDictionary* dict) {
    TPDFObject* length = dict->GetValue("Length");
    // The referenced object is fetched through the document, which may load it on demand.
    if (auto* ref = As<TPDFIndRef>(length)) length = doc_.IndirectValue(ref->Number());
    auto* number = As<TPDFNumeric>(length);
    return number && number->Value() >= 0 ? number->Value() : -1;
}

// A number seen before returns its cached entry, valid or not. operator[] inserts the invalid
// default before anything is loaded, so a container reached again through a nested load finds that
// entry instead of recursing.
const SourceObjects::ObjectStream& SourceObjects::Container(std::int32_t number) {
    auto it = containers_.find(number);
    if (it != containers_.end()) return it->second;
    ObjectStream& os = containers_[number];
    // The container is fetched through the document, so one that is encrypted or sits in another
    // object stream goes through the normal load path.
    auto* stream = As<TPDFStream>(doc_.IndirectValue(number));
    if (!stream) return os;
    if (TPDFDictionary* dict = stream->Dictionary(); dict->GetType() != "ObjStm") {
        // Named a container by the cross-reference data and holding the keys of one: read as one.
        if (dict->GetType() == "XRef" || !As<TPDFNumeric>(dict->GetValue("N", true)) ||
            !As<TPDFNumeric>(dict->GetValue("First", true)))
            return os;
        doc_.loadNotes.push_back("object " + std::to_string(number) +
                                 ": an object stream without /Type /ObjStm was read as one");
    }
    // Charged to the shared budget; a spent budget gives empty data, which the check on /First
    // below rejects.
    os.data = Inflate(*stream);
    const std::int32_t count = stream->Dictionary()->GetInteger("N", 0);
    const std::int32_t first = stream->Dictionary()->GetInteger("First", 0);
    // /N and /First must be positive and /First must lie within the decoded data.
    if (count <= 0 || first <= 0 || static_cast<std::size_t>(first) > os.data.size()) return os;
    os.first = static_cast<std::size_t>(first);
    // The head holds the pairs; object text starts at `first`.
    const std::string_view head(os.data.data(), os.first);
    std::size_t p = 0;
    // Pairs are read until /N of them or the first that fails; a number above kMaxObjectNumber or
    // an offset past the data ends the list there, keeping the pairs before it. Example: /First
    // 12, head "5 0 6 17" and 40 bytes of data give (5, 0) and (6, 17), i.e. object 6 at byte 29.
    for (std::int32_t i = 0; i < count; ++i) {
        std::int64_t n, off;
        SkipWhite(head, p);
        if (!ReadInteger(head, p, n)) break;
        SkipWhite(head, p);
        if (!ReadInteger(head, p, off)) break;
        if (n > kMaxObjectNumber || static_cast<std::size_t>(off) > os.data.size() - os.first) break;
        os.offsets.emplace_back(static_cast<std::int32_t>(n), static_cast<std::size_t>(off));
    }
    os.valid = true;
    return os;
}

// Each call counts toward depth_, and the Leave guard lowers it again on every return path.
void SourceObjects::Load(TPDFIndObj& object) {
    // Objects that need others (a /Length, a container) load them first; a hostile chain ends here.
    if (depth_ >= kMaxLoadNesting) return;
    ++depth_;
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{depth_};

    TPDFStructure& store = doc_.Store();
    // A member is cut from the decoded container between its offset and the next member's offset,
    // or the data's end, given a made-up "n 0 obj" header and parsed like a top-level object;
    // members always have generation 0.
    if (object.inObjectStream) {
        const ObjectStream& os = Container(object.containerNumber);
        if (!os.valid || object.containerIndex < 0 ||
            static_cast<std::size_t>(object.containerIndex) >= os.offsets.size())
            return;
        const auto [n, off] = os.offsets[static_cast<std::size_t>(object.containerIndex)];
        // The member listed at this index must be this object; a mismatch leaves object.value as
        // it was.
        if (n != object.objectNumber) return;
        const std::size_t begin = os.first + off;
        std::size_t end = os.data.size();
        if (static_cast<std::size_t>(object.containerIndex) + 1 < os.offsets.size())
            end = std::max(begin, os.first + os.offsets[static_cast<std::size_t>(object.containerIndex) + 1].second);
        // The CR after "obj" satisfies readHeader's check on what follows the keyword.
        std::string text = std::to_string(object.objectNumber) + " 0 obj\r";
        text.append(os.data, begin, end - begin);
        // inSource false: the text is a temporary string, so stream data is copied out of it;
        // sourceStart 0 rules out the one-byte-late retry.
        object.value = ParseIndirect(store, text, object.objectNumber, 0, 0, false);
        Sanitizer(doc_, object.objectNumber).Walk(object.value);
        return;
    }
    const std::string_view source = source_.bytes;
    // An offset outside the source leaves the object unloaded.
    if (object.sourceOffset < 0 || static_cast<std::size_t>(object.sourceOffset) >= source.size()) return;
    const auto offset = static_cast<std::size_t>(object.sourceOffset);
    // sourceLength, set by BuildObjects as the distance to the next boundary, is clamped to the
    // bytes left in the source.
    const std::size_t length = std::min(static_cast<std::size_t>(std::max<std::int64_t>(object.sourceLength, 0)),
                                        source.size() - offset);
    object.value = ParseIndirect(store, source.substr(offset, length), object.objectNumber, object.generation,
                                 offset, true);
    // Objects inside object streams were decrypted with their container.
    if (object.value && decryption_ && object.objectNumber != decryption_->DictionaryNumber())
        decryption_->DecryptObject(object.value, object.objectNumber, object.generation);
    Sanitizer(doc_, object.objectNumber).Walk(object.value);
}

// Drives one attempt at loading: it fills the document's object table from cross-reference data or
// a scan, opens encryption and checks the page tree, all from Load.
class Loader {
public:
    // `scanOnly`: skip the cross-reference data and find the objects by scanning the file.
    Loader(TPDFDocument& doc, SourceBytes source, bool scanOnly, std::shared_ptr<std::size_t> inflateBudget)
        : doc_(doc), source_(std::move(source)), text_(source_.bytes), budget_(std::move(inflateBudget)),
          scanOnly_(scanOnly) {}

    // Returns 0 on success, 1 when the password is not accepted and 2 when no usable document was
    // found; each path that returns 2 sets loadProblem.
    int Load(std::u16string_view password);

private:
    bool ReadXref(std::int64_t base);
    void ForgetXref();
    void LowerNumbering();
    bool EntriesPointAtTheirObjects() const;
    bool HeaderAt(std::int64_t offset, std::int32_t number, std::int32_t generation) const;
    void AddObjectStreamMembers();
    TPDFDictionary* FindCatalogWithPages();
    void RepairPageTree(TPDFDictionary* root);

public:
    // True when objects were found by scanning instead of through cross-reference data.
    bool Repaired() const { return repaired_; }

private:
    bool ReadSection(std::int64_t offset, std::vector<std::int64_t>& next);
    bool ReadClassic(std::size_t pos, std::vector<std::int64_t>& next);
    bool ReadXrefStream(std::size_t pos, std::vector<std::int64_t>& next, bool trailerCandidate);
    void TakeTrailer(TPDFDictionary* candidate);
    void Add(const XrefEntry& e);
    void Repair();
    void BuildObjects();
    int OpenEncryption(std::u16string_view password);

    TPDFDocument& doc_;
    SourceBytes source_;
    std::string_view text_;
    // Object number to entry, at most one per number.
    std::map<std::int32_t, XrefEntry> entries_;
    // Number of the first entry added, read only by LowerNumbering.
    std::int32_t firstNumber_ = -1;
    // Offsets of the sections read; BuildObjects uses them as boundaries that end the object
    // before them.
    std::vector<std::int64_t> sectionOffsets_;
    // Set by the first TakeTrailer; later candidates are ignored.
    bool haveTrailer_ = false;
    // Also captured by the document's objectLoader, which keeps it alive after this Loader is
    // gone.
    std::shared_ptr<SourceObjects> objects_;
    std::shared_ptr<std::size_t> budget_;
    bool scanOnly_ = false;
    bool repaired_ = false;
    // Set when LowerNumbering shifted every entry, so Load can note it.
    bool lowered_ = false;
    // Where offset 0 of the cross-reference data lies: the header's position when junk precedes it.
    std::int64_t base_ = 0;
    // Objects the repair scan found that look like object streams, with their offsets.
    std::vector<std::pair<std::int32_t, std::int64_t>> scannedContainers_;
};

// Negative or too-large numbers are dropped; firstNumber_ is taken from the first entry that
// passes that check.
void Loader::Add(const XrefEntry& e) {
    if (e.number < 0 || e.number > kMaxObjectNumber) return;
    if (firstNumber_ < 0) firstNumber_ = e.number;
    entries_.emplace(e.number, e); // the newest section that lists a number wins
}

// The first dictionary offered wins, which is the section met first from startxref; keys that
// describe a section rather than the file (its /Prev, stream keys, /W, /Index, /Type) are removed
// from the copy.
void Loader::TakeTrailer(TPDFDictionary* candidate) {
    if (haveTrailer_ || !candidate) return;
    haveTrailer_ = true;
    TPDFDictionary* trailer = doc_.Trailer();
    trailer->CopyFrom(*candidate);
    for (const char* key : {"Prev", "Type", "W", "Index", "Length", "Filter", "DecodeParms"}) trailer->RemoveEntry(key);
}

// `pos` lies just past "xref". Each pass reads one subsection header "start count" and its rows,
// until "trailer" or a '%' comes near or the text ends; then the dictionary after "trailer" is
// read. Any malformed header or row fails the whole section.
bool Loader::ReadClassic(std::size_t pos, std::vector<std::int64_t>& next) {
    // Called only after the row was checked to fit within the text.
    auto digits = [&](std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count; ++i)
            if (!IsDigit(text_[i])) return false;
        return true;
    };
    std::size_t p = pos;
    for (;;) {
        // A 20-byte look-ahead: "trailer" anywhere in it, or a '%' in its first 3 bytes, ends the
        // subsections.
        const std::string_view window = text_.substr(std::min(p, text_.size()), 20);
        if (window.empty() || window.substr(0, 3).find('%') != std::string_view::npos ||
            window.find("trailer") != std::string_view::npos)
            break;
        while (p < text_.size() && !IsDigit(text_[p])) ++p;
        std::int64_t start, count;
        if (!ReadInteger(text_, p, start)) return false;
        while (p < text_.size() && !IsDigit(text_[p])) ++p;
        // An empty subsection ("0 0") is legal: hybrid files put one before their cross-reference stream.
        if (!ReadInteger(text_, p, count)) return false;
        // Each entry takes at least 18 bytes: a count beyond the file is a lie.
        if (count > static_cast<std::int64_t>(text_.size() / 18) + 1) return false;
        while (p < text_.size() && (text_[p] == '\r' || text_[p] == '\n' || text_[p] == ' ')) ++p;
        // Rows are read as 18 significant bytes: ten offset digits, a space, five generation
        // digits, an unchecked byte, then 'n' or 'f'; CR, LF or spaces after that are skipped, so
        // 19- and 20-byte rows both fit. Example: "0000000017 00000 n" gives offset 17 plus base_
        // and generation 0.
        for (std::int64_t i = 0; i < count; ++i) {
            if (p + 18 > text_.size()) return false;
            const char kind = text_[p + 17];
            // A malformed entry makes the whole table suspect.
            if (!digits(p, 10) || text_[p + 10] != ' ' || !digits(p + 11, 5) || (kind != 'n' && kind != 'f'))
                return false;
            std::size_t q = p;
            std::int64_t offset = 0, generation = 0;
            ReadInteger(text_, q, offset);
            q = p + 11;
            ReadInteger(text_, q, generation);
            // Free rows ('f') add nothing, nor do numbers past kMaxObjectNumber; generations are
            // capped at 65535.
            if (kind == 'n' && start + i <= kMaxObjectNumber) {
                XrefEntry e;
                e.number = static_cast<std::int32_t>(start + i);
                e.generation = static_cast<std::int32_t>(std::min<std::int64_t>(generation, 65535));
                e.offset = offset + base_;
                Add(e);
            }
            p += 18;
            while (p < text_.size() && (text_[p] == '\r' || text_[p] == '\n' || text_[p] == ' ')) ++p;
        }
    }
    // The keyword is searched from where the rows ended.
    const std::size_t keyword = text_.find("trailer", p);
    if (keyword == std::string_view::npos) return false;
    // The dictionary is parsed from windows of 2048 up to 10240 bytes after "trailer", widening
    // until one holds a complete dictionary (its consumed text contains ">>"), so a long trailer
    // still parses while each parse stays bounded.
    for (std::size_t window = 2048; window <= 10240; window += 2048) {
        const std::string_view tail = text_.substr(keyword, window);
        const std::size_t open = tail.find("<<");
        if (open == std::string_view::npos) continue;
        // Parsed into a temporary structure; TakeTrailer copies what it keeps into the document's
        // trailer.
        TPDFStructure temp;
        std::size_t consumed = 0;
        auto* dict = As<TPDFDictionary>(temp.ParseObjectCounted(tail.substr(open), consumed));
        if (!dict || tail.substr(open, consumed).find(">>") == std::string_view::npos) continue;
        TakeTrailer(dict);
        if (auto* xrefStm = As<TPDFNumeric>(dict->GetValue("XRefStm"))) {
            // Hybrid file: the stream lists what the table leaves out (objects in object streams); it belongs
            // to this section, so it is read before the older sections.
            const double at = xrefStm->Value() + static_cast<double>(base_);
            if (at < 0 || at >= static_cast<double>(text_.size())) return false;
            if (!ReadXrefStream(static_cast<std::size_t>(at), next, false)) return false;
            sectionOffsets_.push_back(static_cast<std::int64_t>(at));
        }
        // /Prev is shifted by base_ like every other offset and read after this section.
        if (auto* prev = As<TPDFNumeric>(dict->GetValue("Prev")))
            next.push_back(static_cast<std::int64_t>(prev->Value()) + base_);
        return true;
    }
    return false;
}

// With `trailerCandidate` false, as for the /XRefStm of a hybrid file, the stream's dictionary
// neither becomes the trailer nor adds its /Prev.
bool Loader::ReadXrefStream(std::size_t pos, std::vector<std::int64_t>& next, bool trailerCandidate) {
    // The stream's own header tells its number; it is parsed on its own, outside the document.
    std::size_t p = pos;
    while (p > 0 && (IsDigit(text_[p - 1]) || IsWhite(text_[p - 1]))) --p;
    while (p < text_.size() && !IsDigit(text_[p])) ++p;
    std::size_t q = p;
    std::int64_t number = 0, generation = 0;
    if (!ReadInteger(text_, q, number)) return false;
    SkipWhite(text_, q);
    if (!ReadInteger(text_, q, generation) || number > kMaxObjectNumber) return false;
    TPDFStructure temp;
    // A throwaway parser with no decryption handler, sharing the file's budget, reads the stream
    // into `temp` without adding it to the document.
    SourceObjects parser(doc_, source_, budget_);
    auto* stream =
        As<TPDFStream>(parser.ParseIndirect(temp, text_.substr(p), static_cast<std::int32_t>(number),
                                            static_cast<std::int32_t>(generation), p, true));
    if (!stream || stream->Dictionary()->GetType() != "XRef") return false;
    TPDFDictionary* dict = stream->Dictionary();
    auto* w = As<TPDFArray>(dict->GetValue("W"));
    // /W needs three widths, each 0 to 8 bytes, and a row of at least one byte.
    if (!w || w->Count() < 3) return false;
    int widths[3];
    for (int i = 0; i < 3; ++i) {
        auto* n = As<TPDFNumeric>(w->Item(static_cast<std::size_t>(i)));
        widths[i] = n ? n->AsInteger() : -1;
        if (widths[i] < 0 || widths[i] > 8) return false;
    }
    const std::size_t row = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
    if (row == 0) return false;
    const std::string data = objects_->Inflate(*stream);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    // /Index gives (first number, count) pairs, and a pair with a non-numeric item is dropped;
    // without /Index the rows cover 0 to /Size - 1.
    if (auto* index = As<TPDFArray>(dict->GetValue("Index"))) {
        for (std::size_t i = 0; i + 1 < index->Count(); i += 2) {
            auto* a = As<TPDFNumeric>(index->Item(i));
            auto* b = As<TPDFNumeric>(index->Item(i + 1));
            if (a && b) ranges.emplace_back(static_cast<std::int64_t>(a->Value()), static_cast<std::int64_t>(b->Value()));
        }
    } else {
        ranges.emplace_back(0, dict->GetInteger("Size", 0));
    }
    std::size_t at = 0;
    // Reads `width` bytes big-endian from `at`; width 0 yields `fallback`, so a missing type
    // column means type 1. Example: W [1 2 1] and the row 01 00 1F 00 give type 1, offset 31,
    // generation 0.
    auto field = [&](int width, std::int64_t fallback) {
        if (width == 0) return fallback;
        std::int64_t v = 0;
        for (int i = 0; i < width; ++i) v = v << 8 | static_cast<unsigned char>(data[at++]);
        return v;
    };
    // Rows the data does not hold: the stream was cut or damaged.
    std::uint64_t rows = 0;
    for (const auto& [start, count] : ranges) {
        if (start < 0 || count < 0) return false;
        rows += static_cast<std::uint64_t>(count);
    }
    // Example: 3 rows of 4 bytes need 12 bytes; with 11 bytes of data the whole stream is rejected
    // rather than read in part.
    if (rows > data.size() / row) return false;
    for (const auto& [start, count] : ranges) {
        for (std::int64_t i = 0; i < count && at + row <= data.size(); ++i) {
            const std::int64_t type = field(widths[0], 1);
            const std::int64_t f1 = field(widths[1], 0);
            const std::int64_t f2 = field(widths[2], 0);
            // The row's fields are consumed before the number is checked, so an out-of-range
            // number skips only its own row.
            if (start + i < 0 || start + i > kMaxObjectNumber) continue;
            XrefEntry e;
            e.number = static_cast<std::int32_t>(start + i);
            // Type 0 (free) and unknown types add nothing; a type 2 row whose container number is
            // out of range is skipped.
            if (type == 1) {
                e.offset = f1 + base_;
                e.generation = static_cast<std::int32_t>(std::min<std::int64_t>(f2, 65535));
                Add(e);
            } else if (type == 2 && f1 >= 0 && f1 <= kMaxObjectNumber) {
                e.kind = 2;
                e.container = static_cast<std::int32_t>(f1);
                e.index = static_cast<std::int32_t>(std::min<std::int64_t>(f2, INT32_MAX));
                Add(e);
            }
        }
    }
    if (trailerCandidate) {
        TakeTrailer(dict);
        if (auto* prev = As<TPDFNumeric>(dict->GetValue("Prev")))
            next.push_back(static_cast<std::int64_t>(prev->Value()) + base_);
    }
    return true;
}

// Looks in a 40-byte window starting 10 bytes before `offset`, so a startxref value a few bytes
// off still finds its keyword. "xref" preceded by "start", inside the window or just before it, is
// passed over.
bool Loader::ReadSection(std::int64_t offset, std::vector<std::int64_t>& next) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= text_.size()) return false;
    const std::size_t from = static_cast<std::size_t>(std::max<std::int64_t>(offset - 10, 0));
    const std::string_view window = text_.substr(from, 40);
    std::size_t xref = window.find("xref");
    while (xref != std::string_view::npos && xref >= 5 && window.substr(xref - 5, 5) == "start")
        xref = window.find("xref", xref + 4);
    if (xref != std::string_view::npos && xref < 5 && from + xref >= 5 &&
        text_.substr(from + xref - 5, 5) == "start")
        xref = window.find("xref", xref + 4);
    const std::size_t obj = window.find(" obj");
    bool ok;
    // Only " obj" found: a cross-reference stream; "xref" found first: a classic table read from
    // just after the keyword. Example: offset 500 gives the window from 490 to 530.
    if (xref == std::string_view::npos && obj != std::string_view::npos) ok = ReadXrefStream(from + obj, next, true);
    else if (xref != std::string_view::npos && (obj == std::string_view::npos || xref < obj)) ok = ReadClassic(from + xref + 4, next);
    else ok = false;
    // The offset as given, not where the keyword was found, becomes a boundary.
    if (ok) sectionOffsets_.push_back(offset);
    return ok;
}

// Reads the chain with every offset shifted by `base`, then requires entries, a trailer, plausible
// offsets and a matching header at each entry; any failure returns false with whatever was read
// still in entries_ and the trailer.
bool Loader::ReadXref(std::int64_t base) {
    base_ = base;
    // FindStartXref gives 0 when it finds nothing usable; offset 0 plus base is then tried as a
    // section.
    std::vector<std::int64_t> pending{FindStartXref(text_) + base};
    std::unordered_set<std::int64_t> visited;
    // Each section is read once: /Prev chains that loop end at the first repeat.
    while (!pending.empty() && visited.size() < kMaxXrefSections) {
        const std::int64_t offset = pending.back();
        pending.pop_back();
        if (!visited.insert(offset).second) continue;
        std::vector<std::int64_t> next;
        // A section that cannot be read would lose the objects it lists: the scan finds them instead.
        if (!ReadSection(offset, next)) return false;
        // Pushed in reverse so the first offset listed is popped first.
        for (auto it = next.rbegin(); it != next.rend(); ++it) pending.push_back(*it);
    }
    if (entries_.empty() || !haveTrailer_) return false;
    // Implausible: many entries, all at offset 0.
    if (entries_.size() > 5 && std::all_of(entries_.begin(), entries_.end(), [](const auto& e) {
            return e.second.kind == 1 && e.second.offset == 0;
        }))
        return false;
    // Renumbering runs before the header check, which would reject a table numbered one too high.
    LowerNumbering();
    return EntriesPointAtTheirObjects();
}

// Clears everything a failed ReadXref left, the trailer included, so the next attempt starts
// empty; repaired_ and scannedContainers_ are not touched.
void Loader::ForgetXref() {
    entries_.clear();
    sectionOffsets_.clear();
    firstNumber_ = -1;
    haveTrailer_ = false;
    lowered_ = false;
    doc_.Trailer()->Clear();
}

void Loader::LowerNumbering() {
    // Numbering one too high: the first entry is 2, /Size counts one more than there are, and object 1
    // sits at the first entry's offset.
    const std::int32_t size = doc_.Trailer()->GetInteger("Size", -1);
    // Example: entries 2, 3 and 4 with /Size 4 and "1 0 obj" at entry 2's offset become entries 1,
    // 2 and 3.
    if (firstNumber_ != 2 || size != static_cast<std::int32_t>(entries_.size()) + 1 || !entries_.count(2))
        return;
    const XrefEntry& first = entries_.at(2);
    if (first.kind != 1 || first.offset < 0 ||
        text_.substr(static_cast<std::size_t>(std::min<std::int64_t>(first.offset, text_.size())), 7) !=
            "1 0 obj")
        return;
    std::map<std::int32_t, XrefEntry> lowered;
    for (auto [n, e] : entries_) {
        e.number = n - 1;
        // Container numbers shift too, so each type 2 entry still names its container.
        if (e.kind == 2) e.container -= 1;
        lowered.emplace(n - 1, e);
    }
    entries_ = std::move(lowered);
    lowered_ = true;
}

// Accepts optional whitespace before the number and between the tokens, then "obj"; number and
// generation must match exactly.
bool Loader::HeaderAt(std::int64_t offset, std::int32_t number, std::int32_t generation) const {
    auto matches = [&](std::size_t p) {
        std::int64_t n = 0, g = 0;
        SkipWhite(text_, p);
        if (!ReadInteger(text_, p, n) || n != number) return false;
        SkipWhite(text_, p);
        if (!ReadInteger(text_, p, g) || g != generation) return false;
        SkipWhite(text_, p);
        return text_.substr(p, 3) == "obj";
    };
    // Offsets outside the text never match.
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= text_.size()) return false;
    const auto at = static_cast<std::size_t>(offset);
    // One byte late (the number's first digit cut off) is read from a byte earlier when parsed.
    return matches(at) || (at > 0 && IsDigit(text_[at - 1]) && matches(at - 1));
}

bool Loader::EntriesPointAtTheirObjects() const {
    // One entry that does not check out rejects the whole table, and Load then scans the file.
    for (const auto& [n, e] : entries_) {
        // Object 0 heads the list of free entries; it is never in use.
        if (n == 0) return false;
        if (e.kind == 1) {
            if (!HeaderAt(e.offset, n, e.generation)) return false;
        } else {
            // A member needs a non-negative index and a container other than itself that is listed
            // at a file offset; whether the container really holds the member is not checked here.
            const auto container = entries_.find(e.container);
            if (e.container == n || e.index < 0 || container == entries_.end() || container->second.kind != 1)
                return false;
        }
    }
    return true;
}

// Replaces the cross-reference entries with the scan's headers and adds each scanned object whose
// text contains /ObjStm to scannedContainers_, for AddObjectStreamMembers.
void Loader::Repair() {
    entries_.clear();
    sectionOffsets_.clear();
    firstNumber_ = -1;
    repaired_ = true;
    TLCTRawAnalyser scan;
    scan.Analyse(text_);
    // An object's text runs to the next scanned header or the end of the file, cut at 1024 bytes.
    auto textOf = [&](std::size_t i) {
        const auto from = static_cast<std::size_t>(scan.offsets[i]);
        const std::size_t to =
            i + 1 < scan.offsets.size() ? static_cast<std::size_t>(scan.offsets[i + 1]) : text_.size();
        return text_.substr(from, std::min<std::size_t>(to - from, 1024));
    };
    // Later copies of an object (appended updates) replace earlier ones; object 0 cannot be written.
    std::map<std::int32_t, XrefEntry> latest;
    std::map<std::int32_t, std::size_t> scanIndex;
    for (std::size_t i = 0; i < scan.numbers.size(); ++i) {
        XrefEntry e;
        e.number = scan.numbers[i];
        e.generation = scan.generations[i];
        e.offset = scan.offsets[i];
        if (e.number <= 0 || e.number > kMaxObjectNumber) continue;
        // Assignment replaces, so the last header in the file for a number wins, the opposite of
        // Add.
        latest[e.number] = e;
        scanIndex[e.number] = i;
    }
    entries_ = std::move(latest);
    for (const auto& [n, i] : scanIndex)
        if (textOf(i).find("/ObjStm") != std::string_view::npos)
            scannedContainers_.emplace_back(n, scan.offsets[i]);
    if (haveTrailer_) return; // a trailer already read stays: it is the newest
    TPDFStructure temp;
    // The scan's trailer text is the dictionary after the last "trailer" keyword in the file.
    if (auto* dict = As<TPDFDictionary>(temp.ParseObject(scan.trailer)); dict && !scan.trailer.empty()) {
        TakeTrailer(dict);
        return;
    }
    // No trailer keyword: the newest cross-reference stream's dictionary holds the trailer's entries.
    for (std::size_t i = scan.numbers.size(); i-- > 0;) {
        const std::string_view head = textOf(i);
        if (head.find("/XRef") == std::string_view::npos) continue;
        const std::size_t obj = head.find("obj");
        if (obj == std::string_view::npos) continue;
        std::size_t consumed = 0;
        auto* dict =
            As<TPDFDictionary>(temp.ParseObjectCounted(text_.substr(scan.offsets[i] + obj + 3), consumed));
        // Only an /XRef dictionary that names a /Root is taken.
        if (dict && dict->GetType() == "XRef" && dict->GetValue("Root")) {
            TakeTrailer(dict);
            return;
        }
    }
}

// Gives each object at a file offset the range up to the next boundary, another object or a
// cross-reference section, so its text stops before what follows; type 2 entries point at their
// container instead. Example: objects at 15 and 80 and a section at 200 give lengths 65 and 120.
void Loader::BuildObjects() {
    struct Boundary {
        std::int64_t offset;
        std::int32_t number; // -1 for a cross-reference section
    };
    std::vector<Boundary> boundaries;
    for (const auto& [n, e] : entries_)
        if (e.kind == 1 && e.generation >= 0) boundaries.push_back({e.offset, n});
    for (std::int64_t o : sectionOffsets_) boundaries.push_back({o, -1});
    // At equal offsets a section (number -1) sorts first, then objects by number.
    std::sort(boundaries.begin(), boundaries.end(), [](const Boundary& a, const Boundary& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.number < b.number;
    });
    const auto total = static_cast<std::int64_t>(text_.size());
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        // Sections only end ranges; they get no object of their own.
        if (boundaries[i].number < 0) continue;
        const XrefEntry& e = entries_.at(boundaries[i].number);
        TPDFIndObj* ind = doc_.AddIndirect(e.number, e.generation);
        ind->sourceOffset = e.offset;
        const std::int64_t end = i + 1 < boundaries.size() ? boundaries[i + 1].offset : total;
        ind->sourceLength = std::max<std::int64_t>(end - e.offset, 0);
    }
    for (const auto& [n, e] : entries_) {
        if (e.kind != 2) continue;
        TPDFIndObj* ind = doc_.AddIndirect(e.number, 0);
        ind->inObjectStream = true;
        ind->containerNumber = e.container;
        ind->containerIndex = e.index;
        // Containers are marked as not to be written, like cross-reference streams in Load; their
        // members are listed as objects of their own.
        doc_.unwrittenObjects.insert(e.container);
    }
    doc_.RebuildIndex();
}

void Loader::AddObjectStreamMembers() {
    // The scan sees only top-level objects; those kept in object streams are listed by their containers.
    std::unordered_map<std::int32_t, std::int64_t> containerAt(scannedContainers_.begin(),
                                                               scannedContainers_.end());
    bool added = false;
    for (const auto& [container, offset] : scannedContainers_) {
        // Members loads and decodes the container on first use, through the document and with
        // decryption once it is set.
        const std::vector<std::pair<std::int32_t, std::size_t>>* members = objects_->Members(container);
        if (!members) continue;
        for (std::size_t i = 0; i < members->size(); ++i) {
            const std::int32_t n = (*members)[i].first;
            // Skipped: numbers of zero or below, the container itself and numbers that are
            // themselves scanned containers.
            if (n <= 0 || n == container || containerAt.count(n)) continue;
            TPDFIndObj* ind = doc_.FindIndirect(n);
            if (ind) {
                // The copy written later in the file is the newer one.
                if (ind->loaded) continue;
                // Example: a member also found at top level at offset 900 is taken from a
                // container at 1200, but the top-level copy is kept when the container lies at
                // 600.
                const std::int64_t other =
                    ind->inObjectStream ? containerAt[ind->containerNumber] : ind->sourceOffset;
                if (other > offset) continue;
            } else {
                ind = doc_.AddIndirect(n, 0);
                added = true;
            }
            ind->generation = 0;
            ind->inObjectStream = true;
            ind->containerNumber = container;
            ind->containerIndex = static_cast<std::int32_t>(i);
            doc_.unwrittenObjects.insert(container);
        }
    }
    if (added) doc_.RebuildIndex();
}

// Returns the /Pages dictionary, not the catalog: the trailer's /Root is tried first, then each
// indirect object from the end of the document's list, each loaded as it is checked.
TPDFDictionary* Loader::FindCatalogWithPages() {
    auto pagesOf = [](TPDFDictionary* catalog) {
        return catalog ? As<TPDFDictionary>(catalog->GetValue("Pages", true)) : nullptr;
    };
    // Taken before anything changes, only to word the note.
    const bool hadRoot = doc_.Trailer()->GetValue("Root") != nullptr;
    if (auto* pages = pagesOf(As<TPDFDictionary>(doc_.Trailer()->GetValue("Root", true)))) return pages;
    // A lost or wrong /Root: the newest catalog with pages is the object that says so.
    const auto& objects = doc_.IndirectObjects();
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        auto* dict = As<TPDFDictionary>(doc_.IndirectValue(it->objectNumber));
        if (!dict || dict->GetType() != "Catalog" || !pagesOf(dict)) continue;
        // /Root is pointed at the catalog found, so lookups through the trailer reach it.
        doc_.Trailer()->SetValue("Root", doc_.Store().NewIndRef(it->objectNumber, it->generation));
        doc_.loadNotes.push_back(
            hadRoot ? "the trailer's /Root was not a catalog with pages; the catalog was found by its type"
                    : "the trailer was lost; the catalog was found by its type");
        return pagesOf(dict);
    }
    return nullptr;
}

// 0 opened (or not encrypted), 1 the password is not accepted, 2 the encryption dictionary cannot be read.
int Loader::OpenEncryption(std::u16string_view password) {
    // Runs before the catalog and page tree are read, because only objects parsed after
    // SetDecryption are decrypted.
    TPDFObject* entry = doc_.Trailer()->GetValue("Encrypt");
    if (!entry) return 0;
    // Stays 0 when /Encrypt is a direct dictionary; otherwise its object number, which Load skips
    // when decrypting.
    std::int32_t number = 0;
    if (auto* ref = As<TPDFIndRef>(entry)) number = ref->Number();
    auto* dict = As<TPDFDictionary>(doc_.Trailer()->GetValue("Encrypt", true));
    // Damage, not a password question: the scan may find the dictionary.
    if (!dict) return 2;
    std::string id0;
    auto* ids = As<TPDFArray>(doc_.Trailer()->GetValue("ID", true));
    if (auto* first = ids ? As<TPDFString>(ids->ResolvedItem(0)) : nullptr) id0 = first->Bytes();
    // The empty password is tried first, so a file with an empty user password opens whatever is
    // passed; the given password is tried only when that fails.
    std::unique_ptr<TPDFSecurityHandler> handler = TPDFSecurityHandler::Open(*dict, id0, u"");
    if (!handler && !password.empty()) handler = TPDFSecurityHandler::Open(*dict, id0, password);
    if (!handler) return 1;
    handler->SetDictionaryNumber(number);
    objects_->SetDecryption(handler.get());
    doc_.encryptionDictionaryNumber = number;
    doc_.encryptionState = 1;
    // The document takes ownership; objects_ holds only a raw pointer to the handler.
    doc_.writeEncryption = std::move(handler);
    if (!ids) {
        // Without an /ID the keys cannot be made again for the saved file: it is written plain, with a new /ID.
        for (const auto& ind : doc_.IndirectObjects()) doc_.IndirectValue(ind.objectNumber);
        doc_.Trailer()->RemoveEntry("Encrypt");
        doc_.encryptionState = 0;
        doc_.encryptionDictionaryNumber = 0;
        if (number) doc_.unwrittenObjects.insert(number);
        TPDFString* id = doc_.Store().NewString(TPDFDocument::NewFileId(), TPDFString::kHex);
        doc_.Trailer()->SetValue("ID", doc_.Store().NewArray({id, id}));
    }
    return 0;
}

void Loader::RepairPageTree(TPDFDictionary* root) {
    // Kids that are no dictionaries are dropped and nodes without /Type get the one a reader assumes (an
    // intermediate node when it has /Kids, else a page). A kid met a second time (a loop, or a node or page
    // with two parents) or past the depth limit is damage: it is removed, so no loop is written back. The
    // counts then follow what is left.
    std::unordered_set<TPDFDictionary*> visited{root};
    // Filled in post-order: each node after all nodes below it, with the number of pages it holds.
    std::vector<std::pair<TPDFDictionary*, int>> counts;
    // A node is a dictionary typed /Pages, or one that has a /Kids array and is not typed /Page.
    auto isNode = [](TPDFDictionary* d) {
        return d->GetType() == "Pages" ||
               (As<TPDFArray>(d->GetValue("Kids", true)) && d->GetType() != "Page");
    };
    auto describe = [](TPDFDictionary* d) {
        return d->IsIndirect() ? "object " + std::to_string(d->ObjectNumber())
                               : std::string("a direct dictionary");
    };
    std::function<int(TPDFDictionary*, int)> walk = [&](TPDFDictionary* node, int depth) {
        auto* kids = As<TPDFArray>(node->GetValue("Kids", true));
        if (!kids) return 0;
        int pages = 0;
        // `i` moves on only when the kid is kept, since a removal leaves the next kid at the same
        // index.
        for (std::size_t i = 0; i < kids->Count();) {
            TPDFObject* item = kids->Item(i);
            auto* kid = As<TPDFDictionary>(kids->ResolvedItem(i));
            if (!kid) {
                doc_.loadNotes.push_back("page tree: the kid " +
                                         (item ? item->Serialize() : std::string("null")) + " of " +
                                         describe(node) + " is no page and was dropped");
                kids->Remove(i);
                continue;
            }
            if (!visited.insert(kid).second || depth >= kMaxPageTreeDepth) {
                doc_.loadDamage.push_back("page tree: " + describe(kid) + " under " + describe(node) +
                                          (depth >= kMaxPageTreeDepth ? " is nested too deeply"
                                                                      : " was met before (a loop)") +
                                          " and was removed");
                kids->Remove(i);
                continue;
            }
            ++i;
            if (kid->GetType().empty()) {
                const bool node = As<TPDFArray>(kid->GetValue("Kids", true)) != nullptr;
                kid->SetValue("Type", doc_.Store().NewName(node ? "Pages" : "Page"));
                doc_.loadNotes.push_back("page tree: " + describe(kid) + " had no /Type and was given /" +
                                         (node ? "Pages" : "Page"));
            }
            // Example: root kids [page A, node B holding two pages, the number 7]: 7 is dropped, B
            // counts 2 and the root 3.
            pages += isNode(kid) ? walk(kid, depth + 1) : 1;
        }
        counts.emplace_back(node, pages);
        return pages;
    };
    walk(root, 0);
    // A /Count that is missing, not numeric or different is replaced; a matching one is kept.
    for (const auto& [node, pages] : counts) {
        auto* count = As<TPDFNumeric>(node->GetValue("Count", true));
        if (count && count->Value() == pages) continue;
        doc_.loadNotes.push_back("page tree: /Count of " + describe(node) + " was " +
                                 (count ? count->Serialize() : std::string("missing")) + " and is now " +
                                 std::to_string(pages));
        node->SetValue("Count", doc_.Store().NewNumeric(pages));
    }
}

// Objects are placed before the trailer is sanitized and encryption opened, encryption before the
// catalog is read, and scanned object-stream members before the catalog search so it can see them.
int Loader::Load(std::u16string_view password) {
    const std::string version = ReadPdfHeaderVersion(text_);
    if (version.empty()) {
        doc_.loadProblem = "no PDF header in its first 1024 bytes";
        return 2;
    }
    doc_.SetVersion(version);
    objects_ = std::make_shared<SourceObjects>(doc_, source_, budget_);
    // Captures objects_ by shared pointer, so objects keep loading on demand after this Loader is
    // destroyed.
    doc_.objectLoader = [objects = objects_](TPDFIndObj& o) { objects->Load(o); };

    bool read = false;
    if (!scanOnly_) {
        // Junk before the header: the offsets usually count from the header.
        const std::size_t header = HeaderOffset(text_);
        // With junk before the header, offsets counted from the header are tried first, then from
        // the file's start.
        if (header > 0) {
            read = ReadXref(static_cast<std::int64_t>(header));
            if (read)
                doc_.loadNotes.push_back(std::to_string(header) +
                                         " bytes before the header; offsets were counted from the header");
            else
                ForgetXref();
        }
        if (!read) read = ReadXref(0);
    }
    if (read && lowered_) doc_.loadNotes.push_back("object numbers were one too high and were lowered");
    if (!read) {
        // A trailer found by a failed ReadXref(0) is kept by Repair.
        Repair();
        doc_.loadNotes.push_back("the cross-reference data was unusable; objects were found by scanning the file");
    }
    BuildObjects();
    Sanitizer(doc_, -1).Walk(doc_.Trailer());
    // A refused password (1) returns at once; scanning cannot change it.
    if (const int opened = OpenEncryption(password); opened != 0) {
        if (opened == 2) doc_.loadProblem = "the encryption dictionary cannot be read";
        return opened;
    }
    // Only a scan needs this, since cross-reference data lists object-stream members itself.
    if (repaired_) AddObjectStreamMembers();

    // Cross-reference streams are not written back: the saved file has its own table.
    for (const auto& ind : doc_.IndirectObjects()) {
        if (ind.inObjectStream) continue;
        // Only objects whose first 512 bytes mention /XRef are loaded to check their /Type.
        if (ind.sourceOffset >= 0 && static_cast<std::uint64_t>(ind.sourceOffset) < text_.size()) {
            const std::string_view head =
                text_.substr(static_cast<std::size_t>(ind.sourceOffset),
                             static_cast<std::size_t>(std::min<std::int64_t>(ind.sourceLength, 512)));
            if (head.find("/XRef") != std::string_view::npos) {
                auto* stream = As<TPDFStream>(doc_.IndirectValue(ind.objectNumber));
                if (stream && stream->Dictionary()->GetType() == "XRef") doc_.unwrittenObjects.insert(ind.objectNumber);
            }
        }
    }

    TPDFDictionary* pages = FindCatalogWithPages();
    if (!pages) {
        doc_.loadProblem = repaired_
                               ? "no catalog with a page tree was found, not even by scanning the whole file"
                               : "no catalog with a page tree was found through the cross-reference data";
        return 2;
    }
    RepairPageTree(pages);
    doc_.AttachPageTree(pages);

    // A linearised file is not saved linearised: its parameter dictionary is emptied.
    const std::string_view head = text_.substr(0, 1024);
    if (head.find("/Linearized") != std::string_view::npos) {
        TLCTRawAnalyser scan;
        // Only the first 1024 bytes are scanned; the first header found there is taken, and its
        // dictionary is emptied only when it has /Linearized.
        scan.Analyse(head);
        if (!scan.numbers.empty()) {
            auto* lin = As<TPDFDictionary>(doc_.IndirectValue(scan.numbers.front()));
            if (lin && lin->GetValue("Linearized")) lin->Clear();
        }
    }
    return 0;
}

} // namespace

// 0 when neither marker is in the first 1024 bytes, the same as a header at the very start.
std::size_t HeaderOffset(std::string_view source) {
    const std::string_view head = source.substr(0, 1024);
    const std::size_t pdf = head.find("%PDF-");
    if (pdf != std::string_view::npos) return pdf;
    const std::size_t ps = head.find("%!PS-Adobe-");
    return ps == std::string_view::npos ? 0 : ps;
}

// Example: "%PDF-1.7" gives "1.7"; "%!PS-Adobe-3.0 PDF-1.4" gives "1.4", "PDF-" being sought from
// 11 to 31 bytes past the marker's start; "%PDF-1.2.3" or "%PDF-." give empty, which Load treats
// as no header.
std::string ReadPdfHeaderVersion(std::string_view source) {
    const std::string_view head = source.substr(0, 1024);
    auto versionAt = [&](std::size_t at) -> std::string {
        std::size_t end = at;
        while (end < head.size() && (IsDigit(head[end]) || head[end] == '.')) ++end;
        const std::string_view v = head.substr(at, end - at);
        if (v.empty() || std::count(v.begin(), v.end(), '.') > 1 || v.find_first_of("0123456789") == std::string_view::npos)
            return {};
        return std::string(v);
    };
    if (const std::size_t at = head.find("%PDF-"); at != std::string_view::npos) return versionAt(at + 5);
    if (const std::size_t ps = head.find("%!PS-Adobe-"); ps != std::string_view::npos) {
        const std::size_t pdf = head.substr(ps, 11 + 20).find("PDF-", 11);
        if (pdf != std::string_view::npos) return versionAt(ps + pdf + 4);
    }
    return {};
}

// Takes the last %%EOF, or "%%E" within the last 10 bytes of a file cut short, then the last
// "startxref" before it; the value comes from the lines between, with '%' comments and bytes up to
// space stripped. Example: "startxref\n4521\n%%EOF" gives 4521; no marker or no keyword gives 0.
std::int64_t FindStartXref(std::string_view source) {
    std::size_t eof = source.rfind("%%EOF");
    if (eof == std::string_view::npos) {
        const std::size_t tail = source.size() > 10 ? source.size() - 10 : 0;
        const std::size_t partial = source.rfind("%%E");
        if (partial == std::string_view::npos || partial < tail) return 0;
        eof = partial;
    }
    const std::size_t start = source.rfind("startxref", eof);
    if (start == std::string_view::npos) return 0;
    std::int64_t value = 0;
    std::string_view rest = source.substr(start + 9, eof - (start + 9));
    while (!rest.empty()) {
        const std::size_t nl = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (const std::size_t pct = line.find('%'); pct != std::string_view::npos) line = line.substr(0, pct);
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= 32) line.remove_prefix(1);
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.remove_suffix(1);
        if (line.empty()) continue;
        std::int64_t v = 0;
        const auto r = std::from_chars(line.data(), line.data() + line.size(), v);
        // A later non-empty line replaces an earlier value; from_chars reads a leading number, so
        // "4521 junk" still gives 4521, while an unreadable line gives 0.
        value = r.ec == std::errc() ? v : 0;
    }
    return value;
}

// Finds every "n g obj" header by searching for "obj" and walking backwards: whitespace,
// generation digits, whitespace, number digits, then whitespace or the start of `s`. Example:
// "\n12 0 obj" records 12, 0 and the offset of the '1'; "endobj" is skipped, since 'd' is not
// whitespace.
void TLCTRawAnalyser::Analyse(std::string_view s) {
    numbers.clear();
    generations.clear();
    offsets.clear();
    trailer.clear();
    for (std::size_t at = s.find("obj"); at != std::string_view::npos; at = s.find("obj", at + 3)) {
        // Walk back over: whitespace, generation, whitespace, number, then whitespace or the start.
        std::size_t p = at;
        if (p == 0 || !IsWhite(s[p - 1])) continue;
        while (p > 0 && IsWhite(s[p - 1])) --p;
        const std::size_t genEnd = p;
        while (p > 0 && IsDigit(s[p - 1])) --p;
        if (p == genEnd || p == 0 || !IsWhite(s[p - 1])) continue;
        const std::size_t genStart = p;
        while (p > 0 && IsWhite(s[p - 1])) --p;
        const std::size_t numEnd = p;
        while (p > 0 && IsDigit(s[p - 1])) --p;
        if (p == numEnd || (p > 0 && !IsWhite(s[p - 1]))) continue;
        std::int64_t number = 0, generation = 0;
        if (std::from_chars(s.data() + p, s.data() + numEnd, number).ec != std::errc()) continue;
        if (std::from_chars(s.data() + genStart, s.data() + genEnd, generation).ec != std::errc()) continue;
        // Out-of-range numbers or generations are skipped, as in the cross-reference readers.
        if (number > kMaxObjectNumber || generation > 65535) continue;
        numbers.push_back(static_cast<std::int32_t>(number));
        generations.push_back(static_cast<std::int32_t>(generation));
        offsets.push_back(static_cast<std::int64_t>(p));
    }
    // Only the last "trailer" keyword counts; `trailer` stays empty when no dictionary parses
    // after it.
    const std::size_t keyword = s.rfind("trailer");
    if (keyword != std::string_view::npos) {
        const std::size_t open = s.find("<<", keyword);
        if (open != std::string_view::npos) {
            // The whole dictionary, nested ones included, as the parser reads it.
            TPDFStructure temp;
            std::size_t consumed = 0;
            if (As<TPDFDictionary>(temp.ParseObjectCounted(s.substr(open), consumed)))
                trailer = std::string(s.substr(open, consumed));
        }
    }
}

// Reads the whole stream into memory; a read error clears the document and returns 2, otherwise
// LoadFromBytes decides.
int TPDFDocument::LoadFromStream(std::istream& in, std::u16string_view password) {
    std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        Clear();
        return 2;
    }
    return LoadFromBytes(std::move(source), password);
}

int TPDFDocument::LoadFromBytes(std::string bytes, std::u16string_view password) {
    // No map backs these bytes: the shared string created below keeps them alive.
    sourceMap_ = nullptr;
    auto kept = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view view = *kept;
    return LoadSource(std::move(kept), view, password);
}

int TPDFDocument::LoadFromFile(const std::filesystem::path& path, std::u16string_view password) {
    // A private map outlives a rename or removal of the file: the document may be saved over it.
    return LoadFromMap(TMappedFile::Open(path), password);
}

int TPDFDocument::LoadFromMap(std::shared_ptr<const TMappedFile> file, std::u16string_view password) {
    // A null map returns -1 without loading.
    if (!file) return -1;
    const std::string_view view = file->View();
    sourceMap_ = file;
    const int result = LoadSource(std::move(file), view, password);
    // What was read past a cut is zeros: no document, whatever the loader made of them.
    if (sourceMap_ && sourceMap_->Changed()) {
        Clear();
        objectLoader = nullptr;
        loadProblem = kFileChangedWhileRead;
        return -1;
    }
    return result;
}

int TPDFDocument::LoadSource(std::shared_ptr<const void> keeper, std::string_view bytes,
                             std::u16string_view password) {
    std::string problem;
    // One budget for every attempt below, so the retries cannot decode more in total than
    // maxLoadInflatedBytes.
    const auto budget = std::make_shared<std::size_t>(maxLoadInflatedBytes);
    // Each attempt starts from a cleared document; on failure the reason goes to `problem` and the
    // document is cleared again, so a failed attempt leaves nothing behind. An exception becomes
    // result 2 with its message.
    auto attempt = [&](std::string_view source, bool scanOnly, bool* repaired) {
        Clear();
        objectLoader = nullptr;
        loadProblem.clear();
        int result;
        try {
            Loader loader(*this, SourceBytes{keeper, source}, scanOnly, budget);
            result = loader.Load(password);
            if (repaired) *repaired = loader.Repaired();
        } catch (const std::exception& e) {
            loadProblem = std::string("reading failed: ") + e.what();
            result = 2;
        }
        if (result != 0) {
            problem = loadProblem;
            Clear();
            objectLoader = nullptr;
        }
        return result;
    };
    bool repaired = false;
    int result = attempt(bytes, false, &repaired);
    // What the cross-reference data led to is no document: the scan of the whole file may find one.
    if (result == 2 && !repaired && !ReadPdfHeaderVersion(bytes).empty())
        result = attempt(bytes, true, nullptr);
    if (result == 2) {
        // Junk before the header: try once more from "%PDF-".
        const std::size_t at = bytes.find("%PDF-");
        if (at != std::string_view::npos && at > 0) {
            // A failed third attempt reports the earlier reason, not its own.
            const std::string keptProblem = problem;
            result = attempt(bytes.substr(at), false, nullptr);
            if (result == 0) loadNotes.push_back(std::to_string(at) + " bytes before the header were dropped");
            else
                problem = keptProblem;
        }
    }
    loadProblem = result == 0 ? std::string() : problem;
    return result;
}

} // namespace pictavo
