// The PDF object model: the nine object kinds and the store that creates, owns and frees them.
// All text is byte text (one byte per character); wide text enters only through NewTextString / SetText.
#pragma once

#include "pdf/limits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pictavo {

class TPDFSpool;

class TPDFStructure;
class TPDFIndRef;

enum class TPDFKind : std::uint8_t { Name, Dictionary, Null, Boolean, Numeric, String, Array, Stream, IndRef };

// Resolves a reference to the object it points to, or nullptr.
using TPDFLookup = std::function<class TPDFObject*(const TPDFIndRef&)>;

// Appends the number text: at most `precision` decimals, ties rounded to even, no trailing zeros.
void AppendPdfNumber(std::string& out, double value, int precision);
std::string FormatPdfNumber(double value, int precision = 4);

class TPDFObject {
public:
    virtual ~TPDFObject() = default;
    TPDFObject(const TPDFObject&) = delete;
    TPDFObject& operator=(const TPDFObject&) = delete;

    TPDFKind Kind() const { return kind_; }
    TPDFStructure* Store() const { return store_; }

    // Own flag, or for containers any child's answer.
    virtual bool IsModified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    std::string Serialize() const;
    // Appends the same text as Serialize; throws std::runtime_error on nesting beyond the limit.
    virtual void SerializeTo(std::string& out) const = 0;

    // Asks the store to free this object; it stays while any object in the store still holds it.
    virtual void Release();
    virtual void ShiftObjectNumbers(std::int32_t delta);
    // True when this object holds `target` directly (as a key, value or item).
    virtual bool Refers(const TPDFObject* target) const;

    // Set when the document makes the object the value of an indirect object.
    bool IsIndirect() const { return indirect_; }
    std::int32_t ObjectNumber() const { return objectNumber_; }
    std::int32_t GenerationNumber() const { return generation_; }
    void SetIndirectNumbers(std::int32_t objectNumber, std::int32_t generation);
    // How many containers (and outside owners) hold this object.
    std::uint32_t HolderCount() const { return holders_; }

protected:
    TPDFObject(TPDFKind kind, TPDFStructure* store) : store_(store), kind_(kind) {}
    static void Hold(TPDFObject* child);
    static void Unhold(TPDFObject* child);

private:
    friend class TPDFStructure;
    // Called by the store right before it deletes the object: give up every hold on children.
    virtual void DropHolds() {}

    // Packed: a document holds hundreds of thousands of these.
    TPDFStructure* store_;
    std::uint64_t sequence_ = 0; // creation order in the store
    std::int32_t objectNumber_ = 0;
    std::int32_t generation_ = 0;
    std::uint32_t slot_ = 0;     // position in the store's table
    std::uint32_t holders_ = 0;  // containers (and outside owners) holding it
    std::uint16_t allocSize_ = 0;
    TPDFKind kind_;
    bool modified_ = false;
    bool indirect_ = false;
};

class TPDFName final : public TPDFObject {
public:
    static constexpr TPDFKind kKind = TPDFKind::Name;
    const std::string& Value() const { return value_; }
    void SetValue(std::string_view bytes);
    bool IsShared() const { return shared_; }
    void SerializeTo(std::string& out) const override;

private:
    friend class TPDFStructure;
    TPDFName(TPDFStructure* store, std::string_view bytes) : TPDFObject(TPDFKind::Name, store), value_(bytes) {}
    std::string value_;
    bool shared_ = false;
};

class TPDFNull final : public TPDFObject {
public:
    static constexpr TPDFKind kKind = TPDFKind::Null;
    void SerializeTo(std::string& out) const override;

private:
    friend class TPDFStructure;
    explicit TPDFNull(TPDFStructure* store) : TPDFObject(TPDFKind::Null, store) {}
};

class TPDFBoolean final : public TPDFObject {
public:
    static constexpr TPDFKind kKind = TPDFKind::Boolean;
    bool Value() const { return value_; }
    void SetValue(bool value);
    void SerializeTo(std::string& out) const override;

private:
    friend class TPDFStructure;
    explicit TPDFBoolean(TPDFStructure* store) : TPDFObject(TPDFKind::Boolean, store) {}
    bool value_ = false;
};

class TPDFNumeric final : public TPDFObject {
public:
    static constexpr TPDFKind kKind = TPDFKind::Numeric;
    double Value() const { return value_; }
    // Rounded to nearest (ties to even), clamped to the 32-bit range; NaN gives 0.
    std::int32_t AsInteger() const;
    void SetValue(double value);
    void SerializeTo(std::string& out) const override;

private:
    friend class TPDFStructure;
    explicit TPDFNumeric(TPDFStructure* store) : TPDFObject(TPDFKind::Numeric, store) {}
    double value_ = 0;
};

class TPDFString final : public TPDFObject {
public:
    static constexpr TPDFKind kKind = TPDFKind::String;
    static constexpr std::uint8_t kLiteral = 0;
    static constexpr std::uint8_t kHex = 1;

    const std::string& Bytes() const { return bytes_; }
    std::uint8_t Mode() const { return mode_; }
    void SetBytes(std::string_view bytes);
    void SetMode(std::uint8_t mode);
    // Text-string encoding (PDFDocEncoding, else UTF-16BE with a byte-order mark); mode becomes literal.
    void SetText(std::u16string_view text);
    void SerializeTo(std::string& out) const override;

private:
    friend class TPDFStructure;
    explicit TPDFString(TPDFStructure* store) : TPDFObject(TPDFKind::String, store) {}
    std::string bytes_;
    std::uint8_t mode_ = kLiteral;
};

class TPDFIndRef final : public TPDFObject {
public:
    static constexpr TPDFKind kKind = TPDFKind::IndRef;
    std::int32_t Number() const { return number_; }
    std::int32_t Generation() const { return generation_; }
    void Set(std::int32_t number, std::int32_t generation);
    // The object pointed to, through the store's lookup; nullptr without a lookup.
    TPDFObject* Resolve() const;
    void ShiftObjectNumbers(std::int32_t delta) override;
    void SerializeTo(std::string& out) const override;

private:
    friend class TPDFStructure;
    explicit TPDFIndRef(TPDFStructure* store) : TPDFObject(TPDFKind::IndRef, store) {}
    std::int32_t number_ = 0;
    std::int32_t generation_ = 0;
};

class TPDFArray final : public TPDFObject {
public:
    static constexpr TPDFKind kKind = TPDFKind::Array;
    std::size_t Count() const { return items_.size(); }
    // nullptr when out of range (or when the slot holds no object).
    TPDFObject* Item(std::size_t index) const { return index < items_.size() ? items_[index] : nullptr; }
    // Item resolved through the store's lookup when it is a reference.
    TPDFObject* ResolvedItem(std::size_t index) const;
    void Add(TPDFObject* item);
    // Index == Count appends; beyond Count nothing happens.
    void Insert(std::size_t index, TPDFObject* item);
    // The old item is passed to the store's ReleaseObject.
    void Replace(std::size_t index, TPDFObject* item);
    // Takes the item out; it is passed to the store's ReleaseObject.
    void Remove(std::size_t index);
    // Room for n more items; growth stays geometric so that repeated calls cost amortised O(1).
    void ReserveSlots(std::size_t n);
    bool AllNumeric() const;

    bool IsModified() const override;
    void Release() override;
    void ShiftObjectNumbers(std::int32_t delta) override;
    bool Refers(const TPDFObject* target) const override;
    void SerializeTo(std::string& out) const override;

private:
    friend class TPDFStructure;
    explicit TPDFArray(TPDFStructure* store) : TPDFObject(TPDFKind::Array, store) {}
    void DropHolds() override;
    std::vector<TPDFObject*> items_;
};

class TPDFDictionary final : public TPDFObject {
public:
    static constexpr TPDFKind kKind = TPDFKind::Dictionary;
    struct Entry {
        TPDFName* key;
        TPDFObject* value;
    };

    std::size_t Count() const { return entries_.size(); }
    const Entry& EntryAt(std::size_t index) const { return entries_[index]; }

    // Key through SharedName; replaces an existing value in place, else appends. Ignores the dictionary itself.
    void SetValue(std::string_view key, TPDFObject* value);
    TPDFObject* GetValue(std::string_view key, bool resolve = false) const;
    int IndexOfKey(std::string_view key) const;
    // Drops the entry and frees nothing.
    void RemoveEntry(std::string_view key);
    // Drops the entry; a dictionary or array value is released, and a key that is not a common name.
    void DeleteEntry(std::string_view key);
    void Clear();
    // Same store: shares Other's keys and values. Other store: goes through text.
    void CopyFrom(const TPDFDictionary& other);
    // Bytes of the /Type name, empty when there is none.
    std::string GetType() const;
    // Resolved numeric value rounded to nearest, else `defaultValue`.
    std::int32_t GetInteger(std::string_view key, std::int32_t defaultValue) const;

    bool IsModified() const override;
    void Release() override;
    void ShiftObjectNumbers(std::int32_t delta) override;
    bool Refers(const TPDFObject* target) const override;
    void SerializeTo(std::string& out) const override;

private:
    friend class TPDFStructure;
    explicit TPDFDictionary(TPDFStructure* store) : TPDFObject(TPDFKind::Dictionary, store) {}
    void DropHolds() override;
    void EraseAt(std::size_t index);
    void InvalidateIndex() const { index_.reset(); }

    std::vector<Entry> entries_;
    // Key lookup for large dictionaries (loaded files can hold many entries); built on demand.
    mutable std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
};

class TPDFStream final : public TPDFObject {
public:
    static constexpr TPDFKind kKind = TPDFKind::Stream;
    TPDFDictionary* Dictionary() const { return dictionary_; }
    // Encoded bytes as stored in the file; read back from the spool when they were moved there (throws
    // std::runtime_error when the spool cannot give them back).
    const std::string& Data() const;

    // Moves the bytes to the spool and frees them here; Data() reads them back on demand. False, with the
    // bytes kept in memory, when the spool refuses. Setting new data ends the spooling.
    bool SpoolData(const std::shared_ptr<TPDFSpool>& spool);
    bool IsSpooled() const { return spool_.spool != nullptr; }
    // Frees what Data() read back from the spool or the loaded file; the bytes stay where they were.
    void DropSpooledCopy() const;
    // The bytes stay in a loaded file's source (kept alive by `keeper`) and are copied only when Data() is
    // asked for; /Length is set to their count. Setting new data ends this.
    void SetSourceData(std::shared_ptr<const void> keeper, std::string_view bytes);
    // The bytes in the loaded file's source while the stream still holds them unchanged there.
    bool FromSource() const { return source_.keeper != nullptr; }
    std::string_view SourceBytes() const { return source_.bytes; }
    const std::shared_ptr<const void>& SourceKeeper() const { return source_.keeper; }
    // Where spooled bytes are, to put them back after the stream held other bytes for a while (encryption).
    struct SpoolRecord {
        std::shared_ptr<TPDFSpool> spool;
        std::uint64_t offset = 0;
        std::size_t length = 0;
    };
    const SpoolRecord& Spooled() const { return spool_; }
    void RestoreSpooled(const SpoolRecord& record);

    // Compress: zlib at the default level and /Filter /FlateDecode; else the bytes as they are, no /Filter.
    void SetData(std::string_view data, bool compress);
    // Stores the bytes as they are and keeps /Length equal to their count.
    void SetRawData(std::string_view data);
    void SetDictionary(TPDFDictionary* dictionary);
    // The data with every filter of /Filter undone; `lookup` (else the store's) resolves references.
    // Empty when a step would produce more than `maxOutput` bytes.
    std::string DecodedData(const TPDFLookup& lookup = nullptr,
                            std::size_t maxOutput = kMaxInflatedStreamBytes) const;

    void Release() override;
    void ShiftObjectNumbers(std::int32_t delta) override;
    bool Refers(const TPDFObject* target) const override;
    void SerializeTo(std::string& out) const override;

private:
    friend class TPDFStructure;
    TPDFStream(TPDFStructure* store, TPDFDictionary* dictionary);
    void DropHolds() override;
    TPDFDictionary* dictionary_;
    mutable std::string data_;
    SpoolRecord spool_;
    struct SourceRecord {
        std::shared_ptr<const void> keeper;
        std::string_view bytes;
    } source_;
    mutable bool spoolLoaded_ = false; // data_ holds a copy of the spooled or source bytes
};

// Downcast by kind; nullptr when `object` is null or of another kind.
template <class T> T* As(TPDFObject* object) {
    return object && object->Kind() == T::kKind ? static_cast<T*>(object) : nullptr;
}

// The object store: creates every object, owns it, and frees it on ReleaseObject or Reset.
class TPDFStructure {
public:
    TPDFStructure();
    ~TPDFStructure();
    TPDFStructure(const TPDFStructure&) = delete;
    TPDFStructure& operator=(const TPDFStructure&) = delete;

    TPDFDictionary* NewDictionary();
    TPDFArray* NewArray(std::initializer_list<TPDFObject*> items);
    TPDFArray* NewArray(const std::vector<TPDFObject*>& items);
    TPDFArray* NewEmptyArray();
    TPDFArray* NewIntegerArray(std::initializer_list<std::int32_t> values);
    TPDFArray* NewRealArray(std::initializer_list<double> values);
    TPDFBoolean* NewBoolean(bool value);
    TPDFNumeric* NewNumeric(double value);
    // A fresh name, not shared (for values such as /FlateDecode).
    TPDFName* NewName(std::string_view bytes);
    // Used for every dictionary key: common names are made once and reused; the result is marked shared.
    TPDFName* SharedName(std::string_view bytes);
    // First name in the table with these bytes, or nullptr.
    TPDFName* FindName(std::string_view bytes) const;
    TPDFString* NewString(std::string_view bytes, std::uint8_t mode);
    TPDFString* NewTextString(std::u16string_view text);
    TPDFStream* NewStream(std::string_view data, bool compress);
    TPDFIndRef* NewIndRef(std::int32_t number, std::int32_t generation);
    TPDFNull* NewNull();

    // Never nullptr: a TPDFNull when the text holds no object.
    TPDFObject* ParseObject(std::string_view text);
    TPDFObject* ParseObjectCounted(std::string_view text, std::size_t& consumed);

    // Frees the object unless it is not in this store, is a shared name, or is still held by another object.
    // `object` must be live (of this store or another); a freed pointer must not be passed again.
    void ReleaseObject(TPDFObject* object);
    // Keeps an object alive while something outside the store (a document, an indirect object) points at it.
    void Retain(TPDFObject* object);
    void Unretain(TPDFObject* object);
    void Reserve(std::size_t n);
    // Frees every object; precision back to 4.
    void Reset();

    bool Contains(const TPDFObject* object) const;
    std::size_t ObjectCount() const { return live_; }

    int Precision() const { return precision_; }
    void SetPrecision(int precision) { precision_ = precision; }

    // Set by the document: resolves references, and makes an object indirect (returns number and generation).
    TPDFLookup lookup;
    std::function<std::pair<std::int32_t, std::int32_t>(TPDFObject*)> newIndirect;
    // The ICC profile streams already made indirect, by their bytes: a document stores each profile once.
    std::map<std::string, std::pair<std::int32_t, std::int32_t>, std::less<>> iccProfiles;

    static bool IsCommonName(std::string_view bytes);

private:
    template <class T, class... Args> T* Add(Args&&... args);
    void Free(TPDFObject* object);
    void Compact();

    void* Allocate(std::size_t size);
    void Recycle(TPDFObject* object, std::size_t size);
    void DestroyAll();

    std::vector<TPDFObject*> table_; // creation order; freed slots are null until compacted
    // Objects live in large blocks, in creation order: a document's objects are written and freed together,
    // and one malloc per object costs more than the object. Freed objects are reused by size.
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t blockUsed_ = 0;
    static constexpr std::size_t kSizeClasses = 24;
    void* freeLists_[kSizeClasses] = {};
    std::size_t live_ = 0;
    std::size_t holes_ = 0;
    std::uint64_t nextSequence_ = 0;
    int precision_ = 4;
    // Live names with a common name's bytes, in creation order, so that SharedName finds the first at once.
    static constexpr std::size_t kCommonNameCount = 31;
    std::vector<TPDFName*> commonNames_[kCommonNameCount];
    static int CommonNameIndex(std::string_view bytes);
    void IndexName(TPDFName* name);
    void UnindexName(TPDFName* name, std::string_view bytes);

    friend class TPDFName;
    void Rename(TPDFName* name, const std::string& oldBytes);
};

} // namespace pictavo
