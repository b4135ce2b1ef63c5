/*
 * Holds the in-memory PDF object model: names, numbers, strings, references, arrays, dictionaries
 * and streams, how they are written out as PDF syntax, and the TPDFStructure store that owns them.
 * Every object is made through TPDFStructure::Add, which places it in a 16-byte size-class arena,
 * records its slot in table_ and gives it a rising sequence number. Containers count their
 * children in holders_ through Hold and Unhold, and ReleaseObject frees an object only when it is
 * in this store, is not a shared name and has no holders. Stream bytes live in data_, in borrowed
 * source bytes or in a spool, and Data() loads them on first use. Recursive walks go through a
 * thread-local depth counter that throws once nesting passes kMaxObjectNesting.
 */
#include "pdf/objects.h"

#include "pdf/filters.h"
#include "pdf/limits.h"
#include "pdf/spool.h"
#include "pdf/text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace pictavo {

namespace {

// Uppercase hex digits, indexed by a nibble (0–15), for #XX name escapes and <...> hex strings.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Nesting guard for the recursive operations: objects built by code (not by the parser) can nest without end.
thread_local int g_depth = 0;
// RAII counter for one level of recursion; every recursive walk in this file opens one, so a cycle
// or very deep nesting ends in an exception instead of a stack overflow.
struct DepthGuard {
    DepthGuard() {
        if (++g_depth > kMaxObjectNesting) {
            // The increment is undone here because a destructor never runs for a constructor that
            // throws; without this the count would stay raised for the rest of the thread.
            --g_depth;
            throw std::runtime_error("object nesting too deep");
        }
    }
    ~DepthGuard() { --g_depth; }
    // Copies are deleted so that one increment can never be decremented twice.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// True only when something was appended after `from` and the last byte is '\n'. Callers use it to
// skip a separator after a value that already ends its line, such as a nested dictionary ending in
// ">>\n".
bool EndsWithLineFeed(const std::string& s, std::size_t from) { return s.size() > from && s.back() == '\n'; }

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Numbers

void AppendPdfNumber(std::string& out, double value, int precision) {
    // NaN becomes 0 and an infinity becomes ±FLT_MAX.
    if (!std::isfinite(value)) {
        // Not representable in PDF; the nearest sensible value.
        value = std::isnan(value) ? 0.0 : std::copysign(std::numeric_limits<float>::max(), value);
    }
    // A negative precision is treated as 0, which gives integer output.
    const int p = std::max(precision, 0);
    // Round the shortest decimal form of the value, so that 0.00015 scales to exactly 1.5.
    char buf[400];
    // to_chars in fixed form with no precision gives the shortest decimal form of the absolute
    // value; the sign is added at the end. The 400-byte buffer holds even the largest double
    // printed in full, which needs about 309 integer digits. If the call fails the output is "0".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    // Splits the text at the point; fracPart stays empty when there is no point.
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const std::size_t point = text.find('.');
    std::string_view intPart = text.substr(0, point);
    std::string_view fracPart = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);

    // digits = the value times 10^p, truncated; then round on what was cut off.
    std::string digits(intPart);
    // Pads or cuts the fraction to p digits. For 2.5 with p=4, "2" and "5" become "25000".
    for (int i = 0; i < p; ++i) digits += i < static_cast<int>(fracPart.size()) ? fracPart[i] : '0';
    bool roundUp = false;
    // Rounding is needed only when digits were cut off. For 1.23456 with p=4, digits is "12345"
    // and the next digit '6' rounds it up to "12346". For the tie 0.125 with p=2, digits is "012",
    // the cut part is exactly "5" and the last kept digit is even, so it stays at 0.12.
    if (static_cast<int>(fracPart.size()) > p) {
        const char first = fracPart[p];
        const bool restNonZero = fracPart.find_first_not_of('0', p + 1) != std::string_view::npos;
        if (first > '5' || (first == '5' && restNonZero)) roundUp = true;
        else if (first == '5') roundUp = (digits.back() - '0') % 2 == 1; // tie: to even
    }
    // Carries from the right. A '9' becomes '0' and passes the carry on, and a carry out of the
    // first digit puts a '1' in front, so "999" becomes "1000".
    if (roundUp) {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0) digits.insert(digits.begin(), '1');
        }
    }
    // When the result has only zeros, "0" is written without a sign, so -0.00001 with p=4 gives
    // "0" and not "-0".
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        out += '0';
        return;
    }
    // Leading zeros are stripped, then re-padded so that at least one digit stands before the
    // point: "12" with p=2 becomes "012", which is written "0.12".
    digits.erase(0, firstNonZero);
    while (static_cast<int>(digits.size()) < p + 1) digits.insert(digits.begin(), '0');
    // The point goes p digits from the end, then trailing zeros and a bare point are trimmed:
    // "25000" becomes "2.5", and "30000" becomes "3".
    if (p > 0) {
        digits.insert(digits.size() - static_cast<std::size_t>(p), 1, '.');
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
    }
    // The digits came from the absolute value, so the sign is taken from the original value.
    if (value < 0) out += '-';
    out += digits;
}

std::string FormatPdfNumber(double value, int precision) {
    std::string s;
    AppendPdfNumber(s, value, precision);
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// TPDFObject

std::string TPDFObject::Serialize() const {
    std::string s;
    SerializeTo(s);
    return s;
}

// Hands the object back to the store. The store leaves it alone while any container holds it or
// when it is a shared name.
void TPDFObject::Release() { store_->ReleaseObject(this); }

// Scalars hold no references, so by default shifting object numbers does nothing and Refers finds
// nothing; TPDFIndRef and the containers override these.
void TPDFObject::ShiftObjectNumbers(std::int32_t) {}

bool TPDFObject::Refers(const TPDFObject*) const { return false; }

// Marks the object as an indirect object with the given number and generation.
void TPDFObject::SetIndirectNumbers(std::int32_t objectNumber, std::int32_t generation) {
    indirect_ = true;
    objectNumber_ = objectNumber;
    generation_ = generation;
}

// Counts one more container holding `child`; null is ignored. Unhold never lets the count go below
// zero.
void TPDFObject::Hold(TPDFObject* child) {
    if (child) ++child->holders_;
}

void TPDFObject::Unhold(TPDFObject* child) {
    if (child && child->holders_ > 0) --child->holders_;
}

// ---------------------------------------------------------------------------------------------------------
// Scalars

void TPDFName::SetValue(std::string_view bytes) {
    // The old bytes are kept so that Rename can take the name out of the common-name list it was
    // in before filing it under the new bytes. A dictionary hash index keyed on the old bytes
    // notices the change in IndexOfKey, which compares data pointers.
    std::string old = std::move(value_);
    value_ = std::string(bytes);
    SetModified(true);
    Store()->Rename(this, old);
}

void TPDFName::SerializeTo(std::string& out) const {
    out += '/';
    for (unsigned char c : value_) {
        // Whitespace, control bytes, bytes from 0x7F up, '#' and the PDF delimiters are written as
        // #XX, so "A B" becomes /A#20B.
        const bool escape = c <= 0x20 || c >= 0x7F || c == '#' || c == '%' || c == '(' || c == ')' ||
                            c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}';
        if (escape) {
            out += '#';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

void TPDFNull::SerializeTo(std::string& out) const { out += "null"; }

void TPDFBoolean::SetValue(bool value) {
    value_ = value;
    SetModified(true);
}

void TPDFBoolean::SerializeTo(std::string& out) const { out += value_ ? "true" : "false"; }

std::int32_t TPDFNumeric::AsInteger() const {
    if (std::isnan(value_)) return 0;
    const double r = std::nearbyint(value_);
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

void TPDFNumeric::SetValue(double value) {
    value_ = value;
    SetModified(true);
}

// Writes the number with the store's precision, which Reset sets to 4 decimal places.
void TPDFNumeric::SerializeTo(std::string& out) const { AppendPdfNumber(out, value_, Store()->Precision()); }

void TPDFString::SetBytes(std::string_view bytes) {
    bytes_ = std::string(bytes);
    SetModified(true);
}

void TPDFString::SetMode(std::uint8_t mode) {
    mode_ = mode;
    SetModified(true);
}

// Encodes the UTF-16 text with EncodeTextString and always switches to literal mode.
void TPDFString::SetText(std::u16string_view text) {
    bytes_ = EncodeTextString(text);
    mode_ = kLiteral;
    SetModified(true);
}

// Literal strings escape the five control characters that have letter escapes, as well as
// parentheses and backslash; all other bytes, non-ASCII included, are written as they are, so a(b
// becomes (a\(b). Modes other than kLiteral and kHex write nothing.
void TPDFString::SerializeTo(std::string& out) const {
    if (mode_ == kLiteral) {
        out += '(';
        for (char c : bytes_) {
            switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '(':
            case ')':
            case '\\':
                out += '\\';
                out += c;
                break;
            default: out += c;
            }
        }
        out += ')';
    } else if (mode_ == kHex) {
        out += '<';
        for (unsigned char c : bytes_) {
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        }
        out += '>';
    }
}

void TPDFIndRef::Set(std::int32_t number, std::int32_t generation) {
    number_ = number;
    generation_ = generation;
    SetModified(true);
}

// Follows the reference through the store's lookup callback; the result is null when no callback
// is installed.
TPDFObject* TPDFIndRef::Resolve() const {
    const auto& lookup = Store()->lookup;
    return lookup ? lookup(*this) : nullptr;
}

// Moves the reference to another object number and leaves the generation unchanged; the containers
// call this on every reference they hold.
void TPDFIndRef::ShiftObjectNumbers(std::int32_t delta) { number_ += delta; }

// Writes "n g R" by converting each int32 into a 32-byte buffer, which is enough for any value.
void TPDFIndRef::SerializeTo(std::string& out) const {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, number_);
    out.append(buf, r.ptr);
    out += ' ';
    r = std::to_chars(buf, buf + sizeof buf, generation_);
    out.append(buf, r.ptr);
    out += " R";
}

// ---------------------------------------------------------------------------------------------------------
// TPDFArray

TPDFObject* TPDFArray::ResolvedItem(std::size_t index) const {
    TPDFObject* item = Item(index);
    if (auto* ref = As<TPDFIndRef>(item)) return ref->Resolve();
    return item;
}

// Holding the item keeps ReleaseObject from freeing it while it is in the array. A null item is
// stored but skipped when the array is written out.
void TPDFArray::Add(TPDFObject* item) {
    items_.push_back(item);
    Hold(item);
    SetModified(true);
}

// An index equal to the size appends; any larger index is ignored.
void TPDFArray::Insert(std::size_t index, TPDFObject* item) {
    if (index > items_.size()) return;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), item);
    Hold(item);
    SetModified(true);
}

// The new item is held before the old one is unheld, so replacing an item with itself keeps its
// count above zero and the release attempt that follows leaves it in place. Otherwise the old item
// is freed only when nothing else holds it.
void TPDFArray::Replace(std::size_t index, TPDFObject* item) {
    if (index >= items_.size()) return;
    TPDFObject* old = items_[index];
    items_[index] = item;
    Hold(item);
    Unhold(old);
    SetModified(true);
    if (old) Store()->ReleaseObject(old);
}

// The removed item is unheld first and then offered for release, so it survives only when another
// container or Retain still holds it.
void TPDFArray::Remove(std::size_t index) {
    if (index >= items_.size()) return;
    TPDFObject* old = items_[index];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    Unhold(old);
    SetModified(true);
    if (old) Store()->ReleaseObject(old);
}

// Grows to at least double the capacity, so repeated small reservations still grow in amortised
// steps.
void TPDFArray::ReserveSlots(std::size_t n) {
    const std::size_t wanted = items_.size() + n;
    if (items_.capacity() < wanted) items_.reserve(std::max(wanted, items_.capacity() * 2));
}

// True for an empty array; a null item makes the result false.
bool TPDFArray::AllNumeric() const {
    return std::all_of(items_.begin(), items_.end(),
                       [](TPDFObject* o) { return o && o->Kind() == TPDFKind::Numeric; });
}

// Changes anywhere in the nested items count as a change of the array.
bool TPDFArray::IsModified() const {
    if (TPDFObject::IsModified()) return true;
    DepthGuard guard;
    return std::any_of(items_.begin(), items_.end(), [](TPDFObject* o) { return o && o->IsModified(); });
}

void TPDFArray::Release() {
    // Items are still held here, so they stay in the store; only the array itself can go.
    for (TPDFObject* item : items_)
        if (item) Store()->ReleaseObject(item);
    // When the array itself is freed, Free drops its holds on the items, and they stay in the
    // store without this holder.
    TPDFObject::Release();
}

// Shifts every reference nested at any depth and marks the array changed.
void TPDFArray::ShiftObjectNumbers(std::int32_t delta) {
    DepthGuard guard;
    for (TPDFObject* item : items_)
        if (item) item->ShiftObjectNumbers(delta);
    SetModified(true);
}

// Compares only the array's direct items, by pointer; it does not descend into nested containers.
bool TPDFArray::Refers(const TPDFObject* target) const {
    return std::find(items_.begin(), items_.end(), target) != items_.end();
}

// Writes "[ " and then each non-null item followed by a space, except after an item that already
// ends with a line feed. A line break is added once more than 80 bytes have been written since the
// last break, and lastBreak starts at this array's own output. Example: "[ 1 2 3 ]".
void TPDFArray::SerializeTo(std::string& out) const {
    DepthGuard guard;
    const std::size_t start = out.size();
    std::size_t lastBreak = start;
    out += "[ ";
    for (TPDFObject* item : items_) {
        if (!item) continue;
        const std::size_t before = out.size();
        item->SerializeTo(out);
        if (!EndsWithLineFeed(out, before)) out += ' ';
        if (out.size() - lastBreak > 80) {
            out += '\n';
            lastBreak = out.size();
        }
    }
    out += ']';
}

void TPDFArray::DropHolds() {
    for (TPDFObject* item : items_) Unhold(item);
}

// ---------------------------------------------------------------------------------------------------------
// TPDFDictionary

namespace {
// Below this many entries a linear search is faster than keeping an index.
constexpr std::size_t kIndexedDictionarySize = 24;
} // namespace

// Dictionaries with fewer than 24 entries use a linear scan. Larger ones build a hash map on first
// use, keyed by views of the key names' bytes. With duplicate keys both ways return the first
// entry, because emplace keeps the earliest position. The result is -1 when the key is missing.
int TPDFDictionary::IndexOfKey(std::string_view key) const {
    if (entries_.size() < kIndexedDictionarySize) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key->Value() == key) return static_cast<int>(i);
        return -1;
    }
    if (!index_) {
        index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
        index_->reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].key->Value(), i);
    }
    auto it = index_->find(key);
    if (it == index_->end()) return -1;
    // The stored view must still point at the entry's current name bytes; a mismatch means that
    // name's value has been replaced since it was indexed.
    if (it->first.data() != entries_[it->second].key->Value().data()) {
        // A key name was renamed under us; fall back to a scan and rebuild next time.
        InvalidateIndex();
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key->Value() == key) return static_cast<int>(i);
        return -1;
    }
    return static_cast<int>(it->second);
}

// Storing a dictionary in itself is ignored. For an existing key, the new value is held before the
// old one is unheld, and the old value is not released here. A new key gets its name from
// SharedName, so common keys share one name object, and shared names are never freed by
// ReleaseObject.
void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value) {
    if (value == this) return;
    const int i = IndexOfKey(key);
    if (i >= 0) {
        TPDFObject* old = entries_[i].value;
        entries_[i].value = value;
        Hold(value);
        Unhold(old);
    } else {
        TPDFName* name = Store()->SharedName(key);
        if (entries_.empty()) entries_.reserve(4); // skip the growth steps of one and two entries
        entries_.push_back({name, value});
        Hold(name);
        Hold(value);
        // The index is updated only when it has been built; otherwise the next large lookup builds
        // it.
        if (index_) index_->emplace(name->Value(), entries_.size() - 1);
    }
    SetModified(true);
}

// With resolve set, one reference is followed through the store's lookup.
TPDFObject* TPDFDictionary::GetValue(std::string_view key, bool resolve) const {
    const int i = IndexOfKey(key);
    if (i < 0) return nullptr;
    TPDFObject* value = entries_[i].value;
    if (resolve)
        if (auto* ref = As<TPDFIndRef>(value)) return ref->Resolve();
    return value;
}

// Erasing moves every later entry, so the whole index is dropped instead of being patched.
void TPDFDictionary::EraseAt(std::size_t index) {
    Unhold(entries_[index].key);
    Unhold(entries_[index].value);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    InvalidateIndex();
    SetModified(true);
}

// Unholds the key and the value but leaves both in the store.
void TPDFDictionary::RemoveEntry(std::string_view key) {
    const int i = IndexOfKey(key);
    if (i >= 0) EraseAt(static_cast<std::size_t>(i));
}

// The entry is copied before EraseAt destroys its slot. Only dictionary and array values are
// released, recursively, while scalar values stay in the store; the key is offered for release
// unless it is a common name.
void TPDFDictionary::DeleteEntry(std::string_view key) {
    const int i = IndexOfKey(key);
    if (i < 0) return;
    Entry entry = entries_[i];
    EraseAt(static_cast<std::size_t>(i));
    if (entry.value && (entry.value->Kind() == TPDFKind::Dictionary || entry.value->Kind() == TPDFKind::Array))
        entry.value->Release();
    if (!TPDFStructure::IsCommonName(entry.key->Value())) Store()->ReleaseObject(entry.key);
}

void TPDFDictionary::Clear() {
    // Keys and values are asked while this dictionary still holds them, so they stay in the store.
    for (const Entry& e : entries_) {
        Store()->ReleaseObject(e.key);
        if (e.value) e.value->Release();
    }
    DropHolds();
    entries_.clear();
    InvalidateIndex();
    SetModified(true);
}

// Copying a dictionary onto itself does nothing. A dictionary from another store is recreated here
// by serializing and parsing it; if that does not yield a dictionary, nothing changes. The copy is
// shallow: both dictionaries then point at the same key and value objects, and each object gains a
// hold. The old values are unheld but not released.
void TPDFDictionary::CopyFrom(const TPDFDictionary& other) {
    if (&other == this) return;
    const TPDFDictionary* source = &other;
    if (other.Store() != Store()) {
        source = As<TPDFDictionary>(Store()->ParseObject(other.Serialize()));
        if (!source) return;
    }
    std::vector<Entry> copy = source->entries_;
    DropHolds();
    entries_ = std::move(copy);
    for (const Entry& e : entries_) {
        Hold(e.key);
        Hold(e.value);
    }
    InvalidateIndex();
    SetModified(true);
}

// Returns the /Type name, following one reference, or an empty string when it is missing or not a
// name.
std::string TPDFDictionary::GetType() const {
    if (auto* name = As<TPDFName>(GetValue("Type", true))) return name->Value();
    return {};
}

// Returns the default when the key is missing or its value is not numeric; real values are rounded
// through AsInteger.
std::int32_t TPDFDictionary::GetInteger(std::string_view key, std::int32_t defaultValue) const {
    if (auto* number = As<TPDFNumeric>(GetValue(key, true))) return number->AsInteger();
    return defaultValue;
}

bool TPDFDictionary::IsModified() const {
    if (TPDFObject::IsModified()) return true;
    DepthGuard guard;
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const Entry& e) { return e.value && e.value->IsModified(); });
}

// Each key and value is offered for release while still held, so none of them is freed here.
// Values that are dictionaries or arrays pass the release on to their own entries.
void TPDFDictionary::Release() {
    for (const Entry& e : entries_) {
        Store()->ReleaseObject(e.key);
        if (e.value) e.value->Release();
    }
    TPDFObject::Release();
}

void TPDFDictionary::ShiftObjectNumbers(std::int32_t delta) {
    DepthGuard guard;
    for (const Entry& e : entries_)
        if (e.value) e.value->ShiftObjectNumbers(delta);
    SetModified(true);
}

// Matches keys as well as values, by pointer, and does not descend into nested objects.
bool TPDFDictionary::Refers(const TPDFObject* target) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [target](const Entry& e) { return e.key == target || e.value == target; });
}

// Writes "<<\n", then each "/Key value" on its own line, then ">>\n". No extra line feed follows a
// value that already ends with one.
void TPDFDictionary::SerializeTo(std::string& out) const {
    DepthGuard guard;
    out += "<<\n";
    for (const Entry& e : entries_) {
        const std::size_t before = out.size();
        try {
            e.key->SerializeTo(out);
            out += ' ';
            const std::size_t valueStart = out.size();
            if (e.value) e.value->SerializeTo(out);
            if (!EndsWithLineFeed(out, valueStart)) out += '\n';
        } catch (const std::exception&) {
            // One broken entry must not cost the rest of the document.
            out.resize(before);
            out += "% bug \n";
        }
    }
    out += ">>\n";
}

void TPDFDictionary::DropHolds() {
    for (const Entry& e : entries_) {
        Unhold(e.key);
        Unhold(e.value);
    }
}

// ---------------------------------------------------------------------------------------------------------
// TPDFStream

TPDFStream::TPDFStream(TPDFStructure* store, TPDFDictionary* dictionary)
    : TPDFObject(TPDFKind::Stream, store), dictionary_(dictionary) {
    // The stream holds its dictionary, so releasing the dictionary alone never frees it.
    Hold(dictionary_);
}

// Bytes set directly are returned as they are. Borrowed source bytes or spooled bytes are copied
// into data_ on the first call and cached through spoolLoaded_. A failed spool read throws.
const std::string& TPDFStream::Data() const {
    if (source_.keeper && !spoolLoaded_) {
        data_.assign(source_.bytes);
        spoolLoaded_ = true;
    }
    if (spool_.spool && !spoolLoaded_) {
        if (!spool_.spool->Read(spool_.offset, spool_.length, data_))
            throw std::runtime_error("stream data cannot be read back from the spool");
        spoolLoaded_ = true;
    }
    return data_;
}

// Moves the bytes into the spool and returns false, keeping the bytes in memory, when there is no
// spool, the stream is already spooled or the append fails. After success the memory copy is freed
// and Data() reads it back when needed.
bool TPDFStream::SpoolData(const std::shared_ptr<TPDFSpool>& spool) {
    if (!spool || IsSpooled()) return false;
    std::uint64_t offset = 0;
    const std::string& data = Data();
    if (!spool->Append(data, offset)) return false;
    spool_ = {spool, offset, data.size()};
    source_ = {};
    // Swapping with an empty string gives the memory back; clear() would keep the capacity.
    std::string().swap(data_);
    spoolLoaded_ = false;
    return true;
}

// The cache is dropped only when the bytes can be read again from the spool or the source;
// otherwise data_ is the only copy.
void TPDFStream::DropSpooledCopy() const {
    if (!IsSpooled() && !FromSource()) return;
    std::string().swap(data_);
    spoolLoaded_ = false;
}

// Points the stream at bytes already in a spool and sets /Length to their size; the stream is not
// marked changed.
void TPDFStream::RestoreSpooled(const SpoolRecord& record) {
    spool_ = record;
    source_ = {};
    std::string().swap(data_);
    spoolLoaded_ = false;
    const double length = static_cast<double>(record.length);
    if (auto* existing = As<TPDFNumeric>(dictionary_->GetValue("Length"))) existing->SetValue(length);
    else dictionary_->SetValue("Length", Store()->NewNumeric(length));
}

void TPDFStream::SetRawData(std::string_view data) {
    // A copy first: `data` may be this stream's own bytes.
    std::string copy(data);
    spool_ = {};
    source_ = {};
    spoolLoaded_ = false;
    // Swapped, not moved: a short string moved in would leave the old bytes' memory with data_.
    data_.swap(copy);
    // An existing numeric /Length is updated in place, and otherwise a new number is stored.
    const double length = static_cast<double>(data_.size());
    if (auto* existing = As<TPDFNumeric>(dictionary_->GetValue("Length"))) existing->SetValue(length);
    else dictionary_->SetValue("Length", Store()->NewNumeric(length));
    SetModified(true);
}

// Borrows the bytes without copying them; the keeper keeps their owner alive for as long as the
// stream may read them.
void TPDFStream::SetSourceData(std::shared_ptr<const void> keeper, std::string_view bytes) {
    spool_ = {};
    std::string().swap(data_);
    spoolLoaded_ = false;
    source_ = {std::move(keeper), bytes};
    const double length = static_cast<double>(bytes.size());
    if (auto* existing = As<TPDFNumeric>(dictionary_->GetValue("Length"))) existing->SetValue(length);
    else dictionary_->SetValue("Length", Store()->NewNumeric(length));
}

// With compress set, the bytes are deflated. Any old /Filter, whether a name or an array, is
// removed and a single FlateDecode name is appended. Without compress, only /Filter is removed.
void TPDFStream::SetData(std::string_view data, bool compress) {
    if (compress) {
        std::string packed;
        if (!FlateCompress(data, packed)) packed.clear();
        SetRawData(packed);
        dictionary_->RemoveEntry("Filter");
        dictionary_->SetValue("Filter", Store()->NewName("FlateDecode"));
    } else {
        SetRawData(data);
        dictionary_->RemoveEntry("Filter");
    }
}

// Null or the current dictionary is ignored. The old dictionary is unheld and released, so it is
// freed only when nothing else holds it.
void TPDFStream::SetDictionary(TPDFDictionary* dictionary) {
    if (!dictionary || dictionary == dictionary_) return;
    TPDFDictionary* old = dictionary_;
    dictionary_ = dictionary;
    Hold(dictionary_);
    Unhold(old);
    old->Release();
    SetModified(true);
}

namespace {

// Missing keys take these defaults: predictor 1, colours 1, 8 bits per component, 1 column, early
// change 1. Each value follows one reference through `lookup`.
FilterParams ReadFilterParams(TPDFDictionary* params, const TPDFLookup& lookup) {
    FilterParams p;
    if (!params) return p;
    auto integer = [&](std::string_view key, int def) {
        TPDFObject* v = params->GetValue(key);
        if (auto* ref = As<TPDFIndRef>(v)) v = lookup ? lookup(*ref) : nullptr;
        auto* n = As<TPDFNumeric>(v);
        return n ? n->AsInteger() : def;
    };
    p.predictor = integer("Predictor", 1);
    p.colors = integer("Colors", 1);
    p.bitsPerComponent = integer("BitsPerComponent", 8);
    p.columns = integer("Columns", 1);
    p.earlyChange = integer("EarlyChange", 1);
    return p;
}

} // namespace

// Applies the /Filter chain in order, so [/ASCII85Decode /FlateDecode] is first decoded from
// ASCII85 and then inflated. The caller's lookup is preferred over the store's own. Abbreviated
// filter names and /DP are accepted, and output past maxOutput ends the decoding with an empty
// result.
std::string TPDFStream::DecodedData(const TPDFLookup& callerLookup, std::size_t maxOutput) const {
    const TPDFLookup& lookup = callerLookup ? callerLookup : Store()->lookup;
    auto resolve = [&](TPDFObject* o) -> TPDFObject* {
        if (auto* ref = As<TPDFIndRef>(o)) return lookup ? lookup(*ref) : nullptr;
        return o;
    };

    std::vector<std::string> filters;
    TPDFObject* filter = resolve(dictionary_->GetValue("Filter"));
    if (auto* name = As<TPDFName>(filter)) {
        filters.push_back(name->Value());
    } else if (auto* array = As<TPDFArray>(filter)) {
        for (std::size_t i = 0; i < array->Count(); ++i)
            if (auto* n = As<TPDFName>(resolve(array->Item(i)))) filters.push_back(n->Value());
    }
    // Without filters the stored bytes are returned as they are.
    if (filters.empty()) return Data();

    TPDFObject* parms = dictionary_->GetValue("DecodeParms");
    if (!parms) parms = dictionary_->GetValue("DP");
    parms = resolve(parms);
    std::vector<TPDFDictionary*> paramsPerFilter(filters.size(), nullptr);
    if (auto* dict = As<TPDFDictionary>(parms)) {
        // A single parameter dictionary applies only to the first filter; the others get the
        // defaults.
        paramsPerFilter[0] = dict;
    } else if (auto* array = As<TPDFArray>(parms)) {
        for (std::size_t i = 0; i < filters.size() && i < array->Count(); ++i)
            paramsPerFilter[i] = As<TPDFDictionary>(resolve(array->Item(i)));
    }

    std::string current = Data();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const std::string& f = filters[i];
        const FilterParams params = ReadFilterParams(paramsPerFilter[i], lookup);
        std::string next;
        DecodeStatus status;
        if (f == "FlateDecode" || f == "Fl") {
            status = FlateDecompress(current, next, maxOutput);
            // Any Flate failure gives an empty result, while LZW fails only on TooLarge and keeps
            // partial output. A predictor is undone only when a parameter dictionary exists and
            // its predictor is 2 or more.
            if (status != DecodeStatus::Ok) return {};
            if (paramsPerFilter[i] && params.predictor >= 2) UndoPredictor(next, params);
        } else if (f == "LZWDecode" || f == "LZW") {
            status = LZWDecode(current, next, params.earlyChange, maxOutput);
            if (status == DecodeStatus::TooLarge) return {};
            if (paramsPerFilter[i] && params.predictor >= 2) UndoPredictor(next, params);
        } else if (f == "RunLengthDecode" || f == "RL") {
            status = RunLengthDecode(current, next, maxOutput);
        } else if (f == "ASCII85Decode" || f == "A85") {
            status = ASCII85Decode(current, next, maxOutput);
        } else if (f == "ASCIIHexDecode" || f == "AHx") {
            status = ASCIIHexDecode(current, next, maxOutput);
        } else {
            // Unknown filters and image filters pass their bytes to the next filter unchanged.
            continue; // an image codec or unknown filter: the bytes stay as they are
        }
        if (status == DecodeStatus::TooLarge) return {};
        current = std::move(next);
    }
    return current;
}

void TPDFStream::Release() {
    // The dictionary stays while the stream holds it; it goes when the stream goes (TPDFStructure::Free).
    dictionary_->Release();
    TPDFObject::Release();
}

void TPDFStream::ShiftObjectNumbers(std::int32_t delta) {
    dictionary_->ShiftObjectNumbers(delta);
    SetModified(true);
}

bool TPDFStream::Refers(const TPDFObject* target) const { return dictionary_->Refers(target); }

// Writes the stored bytes, still encoded, between "stream\n" and "\nendstream"; the dictionary's
// own trailing line feed comes before "stream".
void TPDFStream::SerializeTo(std::string& out) const {
    dictionary_->SerializeTo(out);
    out += "stream\n";
    out += Data();
    out += "\nendstream";
}

void TPDFStream::DropHolds() { Unhold(dictionary_); }

// ---------------------------------------------------------------------------------------------------------
// TPDFStructure

namespace {
// Names that get a list of their own in commonNames_; the static_assert below ties this table's
// length to kCommonNameCount.
constexpr std::string_view kCommonNames[] = {
    "MediaBox", "Length",   "CropBox",  "Type",   "Subtype", "Name",   "Pages",  "Page",
    "Parent",   "Font",     "Contents", "BaseFont", "PDF",   "Text",   "ImageB", "ImageC",
    "ImageI",   "Resources", "ProcSet", "ExtGState", "Type1", "TrueType", "WinAnsiEncoding", "Filter",
    "FlateDecode", "Annot", "URI",      "Goto",   "XYZ",     "iKRZ",   "Lectern"};
} // namespace

TPDFStructure::TPDFStructure() = default;

TPDFStructure::~TPDFStructure() { DestroyAll(); }

// A linear search; returns -1 for names that are not common.
int TPDFStructure::CommonNameIndex(std::string_view bytes) {
    static_assert(std::size(kCommonNames) == kCommonNameCount);
    for (std::size_t i = 0; i < kCommonNameCount; ++i)
        if (kCommonNames[i] == bytes) return static_cast<int>(i);
    return -1;
}

bool TPDFStructure::IsCommonName(std::string_view bytes) { return CommonNameIndex(bytes) >= 0; }

// Each list is sorted by sequence, so its front is the oldest living name with those bytes, and
// that is the one FindName returns.
void TPDFStructure::IndexName(TPDFName* name) {
    const int i = CommonNameIndex(name->Value());
    if (i < 0) return;
    auto& list = commonNames_[i];
    // Names are indexed as they are made, so appending keeps the list sorted; only a rename inserts.
    if (list.empty() || list.back()->sequence_ < name->sequence_) {
        list.push_back(name);
        return;
    }
    auto at = std::upper_bound(list.begin(), list.end(), name->sequence_,
                               [](std::uint64_t seq, TPDFName* n) { return seq < n->sequence_; });
    list.insert(at, name);
}

// Takes the bytes as a separate argument because after a rename the name's value no longer matches
// the list it is in.
void TPDFStructure::UnindexName(TPDFName* name, std::string_view bytes) {
    const int i = CommonNameIndex(bytes);
    if (i < 0) return;
    auto& list = commonNames_[i];
    auto at = std::lower_bound(list.begin(), list.end(), name->sequence_,
                               [](TPDFName* n, std::uint64_t seq) { return n->sequence_ < seq; });
    // Erases only this exact object, never another name with the same sequence position.
    if (at != list.end() && *at == name) list.erase(at);
}

namespace {
// The arena uses 256 KiB blocks and a 16-byte alignment; RoundUp turns 40 into 48.
constexpr std::size_t kArenaBlockBytes = 256 * 1024;
constexpr std::size_t kArenaAlign = 16;
constexpr std::size_t RoundUp(std::size_t n) { return (n + kArenaAlign - 1) / kArenaAlign * kArenaAlign; }
} // namespace

// The size class is the rounded size divided by 16, so 48 bytes is class 3. A freed block of that
// class is reused first; its first pointer-sized bytes hold the next free block. Otherwise memory
// is carved from the current block, and a new block is started when the rest cannot fit, leaving
// that rest unused.
void* TPDFStructure::Allocate(std::size_t size) {
    size = RoundUp(size);
    const std::size_t sizeClass = size / kArenaAlign;
    static_assert(RoundUp(sizeof(TPDFDictionary)) / kArenaAlign < kSizeClasses);
    if (void* reused = freeLists_[sizeClass]) {
        freeLists_[sizeClass] = *static_cast<void**>(reused);
        return reused;
    }
    if (blocks_.empty() || blockUsed_ + size > kArenaBlockBytes) {
        // The new block is left uninitialised, because placement new fills it.
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kArenaBlockBytes));
        blockUsed_ = 0;
    }
    void* memory = blocks_.back().get() + blockUsed_;
    blockUsed_ += size;
    return memory;
}

// Runs the destructor and then threads the memory onto its size class's free list; arena memory
// goes back to the system only in DestroyAll.
void TPDFStructure::Recycle(TPDFObject* object, std::size_t size) {
    const std::size_t sizeClass = RoundUp(size) / kArenaAlign;
    object->~TPDFObject();
    void* memory = object;
    *static_cast<void**>(memory) = freeLists_[sizeClass];
    freeLists_[sizeClass] = memory;
}

// Destructors run only for live objects, because freed ones were destroyed in Recycle. The blocks
// and free lists are then dropped together, so no free-list pointer outlives its block. live_ and
// holes_ are reset by Reset, not here.
void TPDFStructure::DestroyAll() {
    for (TPDFObject* object : table_)
        if (object) object->~TPDFObject();
    table_.clear();
    blocks_.clear();
    blockUsed_ = 0;
    std::fill(std::begin(freeLists_), std::end(freeLists_), nullptr);
}

// Every object is built in arena memory with the store as its first constructor argument. It
// records its allocation size for Recycle, its table slot for Contains, and a rising sequence
// number, and names are filed in the common-name lists as soon as they are made.
template <class T, class... Args> T* TPDFStructure::Add(Args&&... args) {
    static_assert(alignof(T) <= kArenaAlign);
    T* raw = new (Allocate(sizeof(T))) T(this, std::forward<Args>(args)...);
    raw->allocSize_ = static_cast<std::uint16_t>(sizeof(T));
    raw->slot_ = static_cast<std::uint32_t>(table_.size());
    raw->sequence_ = nextSequence_++;
    table_.push_back(raw);
    ++live_;
    if constexpr (std::is_same_v<T, TPDFName>) IndexName(raw);
    return raw;
}

TPDFDictionary* TPDFStructure::NewDictionary() { return Add<TPDFDictionary>(); }

TPDFArray* TPDFStructure::NewArray(std::initializer_list<TPDFObject*> items) {
    return NewArray(std::vector<TPDFObject*>(items));
}

TPDFArray* TPDFStructure::NewArray(const std::vector<TPDFObject*>& items) {
    TPDFArray* array = Add<TPDFArray>();
    array->ReserveSlots(items.size());
    for (TPDFObject* item : items) array->Add(item);
    return array;
}

TPDFArray* TPDFStructure::NewEmptyArray() { return Add<TPDFArray>(); }

// Integers are stored as numeric objects holding doubles.
TPDFArray* TPDFStructure::NewIntegerArray(std::initializer_list<std::int32_t> values) {
    TPDFArray* array = Add<TPDFArray>();
    array->ReserveSlots(values.size());
    for (std::int32_t v : values) array->Add(NewNumeric(v));
    return array;
}

TPDFArray* TPDFStructure::NewRealArray(std::initializer_list<double> values) {
    TPDFArray* array = Add<TPDFArray>();
    array->ReserveSlots(values.size());
    for (double v : values) array->Add(NewNumeric(v));
    return array;
}

TPDFBoolean* TPDFStructure::NewBoolean(bool value) {
    TPDFBoolean* b = Add<TPDFBoolean>();
    b->SetValue(value);
    return b;
}

TPDFNumeric* TPDFStructure::NewNumeric(double value) {
    TPDFNumeric* n = Add<TPDFNumeric>();
    n->SetValue(value);
    return n;
}

TPDFName* TPDFStructure::NewName(std::string_view bytes) { return Add<TPDFName>(bytes); }

// A common name reuses the oldest existing object with those bytes; any other name is always
// created new. Either way the name is marked shared, so ReleaseObject never frees it.
TPDFName* TPDFStructure::SharedName(std::string_view bytes) {
    TPDFName* name = IsCommonName(bytes) ? FindName(bytes) : nullptr;
    if (!name) name = NewName(bytes);
    name->shared_ = true;
    return name;
}

// Common names are found through their list at once; any other name needs a scan of the whole
// table.
TPDFName* TPDFStructure::FindName(std::string_view bytes) const {
    if (const int i = CommonNameIndex(bytes); i >= 0)
        return commonNames_[i].empty() ? nullptr : commonNames_[i].front();
    for (TPDFObject* object : table_) {
        auto* name = As<TPDFName>(object);
        if (name && name->Value() == bytes) return name;
    }
    return nullptr;
}

void TPDFStructure::Rename(TPDFName* name, const std::string& oldBytes) {
    UnindexName(name, oldBytes);
    IndexName(name);
}

TPDFString* TPDFStructure::NewString(std::string_view bytes, std::uint8_t mode) {
    TPDFString* s = Add<TPDFString>();
    s->SetBytes(bytes);
    s->SetMode(mode);
    return s;
}

TPDFString* TPDFStructure::NewTextString(std::u16string_view text) {
    TPDFString* s = Add<TPDFString>();
    s->SetText(text);
    return s;
}

// The stream holds its new dictionary, and SetData fills in /Length and the filter.
TPDFStream* TPDFStructure::NewStream(std::string_view data, bool compress) {
    TPDFDictionary* dictionary = NewDictionary();
    TPDFStream* stream = Add<TPDFStream>(dictionary);
    stream->SetData(data, compress);
    return stream;
}

TPDFIndRef* TPDFStructure::NewIndRef(std::int32_t number, std::int32_t generation) {
    TPDFIndRef* r = Add<TPDFIndRef>();
    r->Set(number, generation);
    return r;
}

TPDFNull* TPDFStructure::NewNull() { return Add<TPDFNull>(); }

// True only for an object whose store is this one and whose slot still points back at it; freed
// objects have their slot cleared.
bool TPDFStructure::Contains(const TPDFObject* object) const {
    return object && object->store_ == this && object->slot_ < table_.size() &&
           table_[object->slot_] == object;
}

// Refuses to free foreign objects, shared names and objects that anything still holds.
void TPDFStructure::ReleaseObject(TPDFObject* object) {
    if (!Contains(object)) return;
    if (auto* name = As<TPDFName>(object); name && name->IsShared()) return;
    if (object->holders_ > 0) return;
    Free(object);
}

// DropHolds runs first so that the children lose this holder. The stream's dictionary is read
// before Recycle destroys the stream and is offered for release last, once the stream's hold on it
// is gone. The table is compacted when there are more than 1024 holes and they outnumber live
// objects, for example 2000 holes and 1500 live.
void TPDFStructure::Free(TPDFObject* object) {
    object->DropHolds();
    TPDFDictionary* streamDictionary = nullptr;
    if (auto* stream = As<TPDFStream>(object)) streamDictionary = stream->Dictionary();
    if (auto* name = As<TPDFName>(object)) UnindexName(name, name->Value());
    table_[object->slot_] = nullptr;
    Recycle(object, object->allocSize_);
    --live_;
    ++holes_;
    if (holes_ > 1024 && holes_ > live_) Compact();
    if (streamDictionary) ReleaseObject(streamDictionary);
}

// Slides live objects forward in their order and updates each slot_ so that Contains stays true
// for them.
void TPDFStructure::Compact() {
    std::size_t out = 0;
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (!table_[i]) continue;
        table_[i]->slot_ = static_cast<std::uint32_t>(out);
        table_[out] = table_[i];
        ++out;
    }
    table_.resize(out);
    holes_ = 0;
}

// A hold from outside any container; it uses the same counter, so the object survives until
// Unretain and all container holds are gone.
void TPDFStructure::Retain(TPDFObject* object) {
    if (Contains(object)) ++object->holders_;
}

void TPDFStructure::Unretain(TPDFObject* object) {
    if (Contains(object) && object->holders_ > 0) --object->holders_;
}

void TPDFStructure::Reserve(std::size_t n) {
    const std::size_t wanted = table_.size() + n;
    if (table_.capacity() < wanted) table_.reserve(std::max(wanted, table_.capacity() * 2));
}

// Returns the store to empty with precision 4; the sequence counter and the lookup callback are
// not reset.
void TPDFStructure::Reset() {
    DestroyAll();
    for (auto& list : commonNames_) list.clear();
    iccProfiles.clear();
    live_ = 0;
    holes_ = 0;
    precision_ = 4;
}

} // namespace pictavo
