/*
 * Holds a PDF document's indirect objects, trailer and version, builds new documents, adds images,
 * and writes the whole to a stream or a file. Objects sit in objects_ in order of creation. index_
 * maps object numbers to their slots and stays sorted until AddIndirect adds a number out of
 * order; FindIndirect then rebuilds it before searching. Loaded objects are filled on first use
 * through EnsureLoaded, which also turns endless reference chains into damaged nulls. Images pass
 * through KeepImage, which refuses CMYK ones for archival output, shares identical pictures by
 * digest and may spool their data. SaveToStream writes each object not in unwrittenObjects,
 * records offsets for the cross-reference table, and can make the file identifier the MD5 of the
 * bytes written.
 */
#include "pdf/document.h"

#include "pdf/limits.h"

#include "pdf/file_bytes.h"

#include "pdf/environment.h"
#include "pdf/icc_profiles.h"
#include "pdf/image_import.h"
#include "pdf/limits.h"
#include "pdf/output_file.h"
#include "pdf/security.h"
#include "pdf/spool.h"
#include "pdf/text_layer.h"
#include "pdf/text_encoding.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <stdexcept>

namespace pictavo {

namespace {

// Keeps count of the bytes written, since not every stream can tell its position.
class CountingWriter {
public:
    // The stream is referenced, not owned, and must outlive the writer.
    explicit CountingWriter(std::ostream& out) : out_(out) {}
    // Frees a digest that was started but not finished, for example when a save throws midway.
    ~CountingWriter() { EVP_MD_CTX_free(digest_); }
    // Two copies would free the same digest context twice.
    CountingWriter(const CountingWriter&) = delete;
    CountingWriter& operator=(const CountingWriter&) = delete;
    // The count grows even when the stream has failed; Good() reports the failure after the save.
    // A failed digest update throws, which ends the save.
    void Write(std::string_view s) {
        out_.write(s.data(), static_cast<std::streamsize>(s.size()));
        // These counts become the offsets in the cross-reference table, so every byte of the file
        // must go through Write.
        position_ += s.size();
        if (digest_ && EVP_DigestUpdate(digest_, s.data(), s.size()) != 1) throw std::runtime_error("MD5");
    }
    std::uint64_t Position() const { return position_; }
    bool Good() const { return out_.good(); }
    // From now on the bytes written are digested (MD5) as they go.
    void StartDigest() {
        digest_ = EVP_MD_CTX_new();
        if (!digest_ || EVP_DigestInit_ex(digest_, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5");
    }
    // The digest of what was written since StartDigest; digesting stops.
    std::string FinishDigest() {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // Throws when StartDigest was not called first.
        if (!digest_ || EVP_DigestFinal_ex(digest_, value, &length) != 1) throw std::runtime_error("MD5");
        EVP_MD_CTX_free(digest_);
        digest_ = nullptr;
        // The raw digest bytes, 16 for MD5, not hex text.
        return std::string(reinterpret_cast<const char*>(value), length);
    }

private:
    std::ostream& out_;
    std::uint64_t position_ = 0;
    EVP_MD_CTX* digest_ = nullptr;
};

// One line of the cross-reference table. A default entry is free, with offset 0 and generation 0.
struct XrefEntry {
    std::uint64_t offset = 0;
    std::int32_t generation = 0;
    bool inUse = false;
};

} // namespace

// References in the store resolve through IndirectValue, which loads on demand. Objects the store
// must make indirect get the next number from SetIndirect.
TPDFDocument::TPDFDocument() {
    store_.lookup = [this](const TPDFIndRef& ref) { return IndirectValue(ref.Number()); };
    store_.newIndirect = [this](TPDFObject* object) {
        TPDFIndObj* ind = SetIndirect(object, true);
        return std::make_pair(ind->objectNumber, ind->generation);
    };
    Clear();
}

TPDFDocument::~TPDFDocument() = default;

// Returns the document to empty. The store is reset before the new trailer is made from it, and
// the version falls back to 1.4.
void TPDFDocument::Clear() {
    pageTree_.reset();
    images_.clear();
    imagesByDigest_.clear();
    textFont_.reset();
    metadata_.reset();
    objects_.clear();
    index_.clear();
    indexSorted_ = true;
    highestNumber_ = 0;
    unwrittenObjects.clear();
    loadNotes.clear();
    loadDamage.clear();
    encryptionState = 0;
    encryptionDictionaryNumber = 0;
    writeEncryption.reset();
    store_.Reset();
    trailer_ = store_.NewDictionary();
    store_.Retain(trailer_);
    version_ = "1.4";
}

// Builds a document with one empty 612 by 792 page. After Clear, numbers run from 1: the pages
// node 1, the page 2, the catalog 3 and the info dictionary 4.
bool TPDFDocument::NewDocument() {
    Clear();
    TPDFDictionary* pages = store_.NewDictionary();
    // The pages node is numbered before the page so that the page's Parent can name it.
    SetIndirect(pages);

    TPDFDictionary* page = store_.NewDictionary();
    page->SetValue("Type", store_.NewName("Page"));
    page->SetValue("Parent", store_.NewIndRef(pages->ObjectNumber(), 0));
    page->SetValue("MediaBox", store_.NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("CropBox", store_.NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("Resources", store_.ParseObject("<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>"));
    SetIndirect(page);

    pages->SetValue("Type", store_.NewName("Pages"));
    pages->SetValue("Count", store_.NewNumeric(1));
    pages->SetValue("Kids", store_.NewArray({store_.NewIndRef(page->ObjectNumber(), 0)}));

    TPDFDictionary* catalog = store_.NewDictionary();
    catalog->SetValue("Type", store_.NewName("Catalog"));
    catalog->SetValue("Pages", store_.NewIndRef(pages->ObjectNumber(), 0));
    SetIndirect(catalog);

    TPDFDictionary* info = store_.NewDictionary();
    SetIndirect(info);

    trailer_->SetValue("Root", store_.NewIndRef(catalog->ObjectNumber(), 0));
    trailer_->SetValue("Info", store_.NewIndRef(info->ObjectNumber(), 0));
    // One string object serves as both entries of the identifier.
    TPDFString* id = store_.NewString(NewFileId(), TPDFString::kHex);
    trailer_->SetValue("ID", store_.NewArray({id, id}));

    pageTree_ = std::make_unique<TPDFPageTree>(store_, pages);
    pageTree_->SelectPage(1);
    return true;
}

std::string TPDFDocument::NewFileId() {
    if (ReproducibleOutput()) {
        // The clock stands still: an unencrypted file gets its content's digest on save, but an encrypted
        // one keeps this, and its keys must not repeat from file to file.
        std::string bytes(16, '\0');
        SecureRandomBytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
        return bytes;
    }
    // Otherwise the identifier is the MD5 of DayCountText()'s text.
    return crypto::Md5(DayCountText());
}

// Replaces any earlier page tree and selects its first page.
void TPDFDocument::AttachPageTree(TPDFDictionary* root) {
    pageTree_ = std::make_unique<TPDFPageTree>(store_, root);
    pageTree_->SelectPage(1);
}

// Takes the number after the highest so far, generation 0, marked loaded. With highest 7, the
// object gets number 8 and the trailer's Size becomes 9.
TPDFIndObj* TPDFDocument::SetIndirect(TPDFObject* object, bool rebuildIndex) {
    const std::int32_t number = highestNumber_ + 1;
    TPDFIndObj& ind = objects_.emplace_back();
    ind.owner = this;
    ind.objectNumber = number;
    ind.generation = 0;
    ind.loaded = true;
    ind.value = object;
    if (object) {
        object->SetIndirectNumbers(number, 0);
        // The indirect object points at its value: it must not be freed under it.
        store_.Retain(object);
    }
    highestNumber_ = number;

    // Size is created when missing, then set to one past the new number.
    if (!trailer_->GetValue("Size")) trailer_->SetValue("Size", store_.NewNumeric(1));
    if (auto* size = As<TPDFNumeric>(trailer_->GetValue("Size"))) size->SetValue(number + 1.0);

    // Numbers only grow, so appending keeps a sorted index sorted.
    index_.emplace_back(number, objects_.size() - 1);
    // An index left unsorted by AddIndirect is sorted here only when asked; otherwise FindIndirect
    // sorts it on its next search.
    if (rebuildIndex && !indexSorted_) RebuildIndex();
    return &objects_.back();
}

namespace {

// An image drawn in DeviceCMYK, or a form of strips of such images.
bool UsesDeviceCmyk(TPDFObject* object, int depth) {
    auto* stream = As<TPDFStream>(object);
    if (!stream || depth > 2) return false;
    TPDFDictionary* d = stream->Dictionary();
    if (auto* space = As<TPDFName>(d->GetValue("ColorSpace", true)); space && space->Value() == "DeviceCMYK")
        return true;
    if (auto* subtype = As<TPDFName>(d->GetValue("Subtype", true)); subtype && subtype->Value() == "Form") {
        const std::string& content = stream->DecodedData();
        if (content.find("/CS /CMYK") != std::string::npos || content.find("/CS /DeviceCMYK") != std::string::npos)
            return true;
        auto* resources = As<TPDFDictionary>(d->GetValue("Resources", true));
        auto* xobjects = resources ? As<TPDFDictionary>(resources->GetValue("XObject", true)) : nullptr;
        for (std::size_t i = 0; xobjects && i < xobjects->Count(); ++i) {
            TPDFObject* value = xobjects->EntryAt(i).value;
            // References are resolved before the recursive check.
            if (auto* ref = As<TPDFIndRef>(value)) value = ref->Resolve();
            if (UsesDeviceCmyk(value, depth + 1)) return true;
        }
    }
    return false;
}

} // namespace

// Returns the kept image, or null with the reason in lastImageProblem. The mapped source is
// recorded in importedMaps_ even when loading fails, so that ChangedSource can check it at save
// time.
TPDFImage* TPDFDocument::AddImage(std::string_view data, int options, int pageIndex, std::uint32_t directory,
                                   const std::shared_ptr<const TMappedFile>& source) {
    ++imageCounter_;
    auto image = std::make_unique<TPDFImage>(store_, NewResourceName("LecternIm"), compressImages);
    image->archival = archival;
    image->bilevel = bilevelCodec;
    lastImageProblem.clear();
    if (source) importedMaps_.push_back(source);
    const bool loaded = image->LoadImage(data, options, pageIndex, directory, source);
    // Set whether or not the load succeeds.
    lastImageProfileDropped = image->profileDropped;
    if (!loaded) {
        lastImageProblem = image->problem;
        return nullptr;
    }
    return KeepImage(std::move(image));
}

// Returns null when the picture cannot be added; lastImageProblem is then left empty.
TPDFImage* TPDFDocument::AddPictureImage(const TPDFPicture& picture, int options) {
    ++imageCounter_;
    auto image = std::make_unique<TPDFImage>(store_, NewResourceName("LecternIm"), compressImages);
    image->archival = archival;
    image->bilevel = bilevelCodec;
    image->negative = (options & kImageOptionNegative) != 0;
    lastImageProblem.clear();
    if (!store_.newIndirect ||
        !image->AddPicture(picture, ChoosePictureStorage(picture, compressImages == 1, false, bilevelCodec)))
        return nullptr;
    return KeepImage(std::move(image));
}

TPDFImage* TPDFDocument::KeepImage(std::unique_ptr<TPDFImage> image) {
    // Ink values need an ink profile as the output intent, and PDF/A has room for one intent only: such a
    // picture is refused here, so that the caller can give it as light (RGB).
    if (archival && image->xobjectRef && UsesDeviceCmyk(image->xobjectRef->Resolve(), 0)) {
        // The refused XObject and, for a form, every image it names directly are marked unwritten,
        // so that SaveToStream leaves them out.
        unwrittenObjects.insert(image->xobjectRef->Number());
        if (auto* form = As<TPDFStream>(image->xobjectRef->Resolve()))
            if (auto* resources = As<TPDFDictionary>(form->Dictionary()->GetValue("Resources", true)))
                if (auto* xobjects = As<TPDFDictionary>(resources->GetValue("XObject", true)))
                    for (std::size_t i = 0; i < xobjects->Count(); ++i)
                        if (auto* ref = As<TPDFIndRef>(xobjects->EntryAt(i).value))
                            unwrittenObjects.insert(ref->Number());
        lastImageProblem = "a PDF/A file cannot hold CMYK picture data as it is";
        return nullptr;
    }
    // Sharing comes first, so that a shared image is never spooled.
    ShareWithEarlierImage(*image);
    if (spoolImages_ && image->xobjectRef && !image->shared) {
        // Data still in its source file is on disk already.
        auto* stream = As<TPDFStream>(image->xobjectRef->Resolve());
        if (stream && !stream->FromSource()) {
            // One spool per document, created on first need.
            if (!spool_) spool_ = TPDFSpool::Create();
            stream->SpoolData(spool_);
        }
    }
    // images_ owns the image; the returned pointer stays with it.
    images_.push_back(std::move(image));
    return images_.back().get();
}

namespace {

// What makes two image XObjects the same picture on the page: their dictionaries but for the resource name
// some carry, and their encoded data. Empty for anything else (forms of strips, pictures with references).
std::string ImageDigest(TPDFStream& stream) {
    const TPDFDictionary& d = *stream.Dictionary();
    const auto* subtype = As<TPDFName>(d.GetValue("Subtype"));
    if (!subtype || subtype->Value() != "Image") return {};
    std::string text;
    for (std::size_t i = 0; i < d.Count(); ++i) {
        const TPDFDictionary::Entry& entry = d.EntryAt(i);
        // The Name entry is skipped, so pictures that differ only in their resource name match.
        if (entry.key->Value() == "Name") continue;
        if (entry.value->Kind() == TPDFKind::IndRef) return {};
        entry.key->SerializeTo(text);
        text += ' ';
        entry.value->SerializeTo(text);
        text += '\n';
    }
    // The key is the dictionary text's SHA-256 followed by the data's SHA-256. Data still in the
    // source file is hashed from there. Entries in a different order give a different key.
    const std::string digest = crypto::Sha256(stream.FromSource() ? stream.SourceBytes() : std::string_view(stream.Data()));
    return crypto::Sha256(text) + digest;
}

} // namespace

// The first image with a given key is recorded; each later equal one gives up its own object and
// takes the earlier one's.
void TPDFDocument::ShareWithEarlierImage(TPDFImage& image) {
    auto* stream = image.xobjectRef ? As<TPDFStream>(image.xobjectRef->Resolve()) : nullptr;
    if (!stream) return;
    std::string digest = ImageDigest(*stream);
    if (digest.empty()) return;
    const auto earlier = imagesByDigest_.find(digest);
    if (earlier == imagesByDigest_.end()) {
        imagesByDigest_.emplace(std::move(digest), &image);
        return;
    }
    // The new object goes: the page draws the earlier one under this image's own resource name.
    const std::int32_t number = image.xobjectRef->Number();
    // When the dropped object is the newest one, its number is taken back. For example, with
    // highest 12 and the image at 12, the highest becomes 11 and Size 12. Otherwise the object
    // stays but is marked unwritten.
    if (!objects_.empty() && objects_.back().objectNumber == number && number == highestNumber_) {
        objects_.pop_back();
        index_.pop_back();
        highestNumber_ = number - 1;
        if (auto* size = As<TPDFNumeric>(trailer_->GetValue("Size"))) size->SetValue(number);
    } else {
        unwrittenObjects.insert(number);
    }
    // Its data is emptied so the dropped copy holds no memory.
    stream->SetRawData({});
    image.xobject = earlier->second->xobject;
    image.xobjectRef = earlier->second->xobjectRef;
    // Both images are marked, so UnshareImage can tell that either one draws a common object.
    image.shared = earlier->second->shared = true;
}

// Gives a shared image its own XObject: the dictionary is copied by writing and parsing it, the
// data is copied, and the copy gets a new number. True at once for images that share nothing.
bool TPDFDocument::UnshareImage(TPDFImage& image) {
    if (!image.shared || !image.xobjectRef) return true;
    auto* stream = As<TPDFStream>(image.xobjectRef->Resolve());
    if (!stream) return false;
    std::string text;
    stream->Dictionary()->SerializeTo(text);
    auto* dictionary = As<TPDFDictionary>(store_.ParseObject(text));
    if (!dictionary) return false;
    TPDFStream* copy = store_.NewStream(stream->Data(), false);
    copy->SetDictionary(dictionary);
    copy->SetRawData(stream->Data());
    stream->DropSpooledCopy();
    const TPDFIndObj* ind = SetIndirect(copy);
    image.xobject = copy->Dictionary();
    image.xobjectRef = store_.NewIndRef(ind->objectNumber, ind->generation);
    image.shared = false;
    return true;
}

// Created on first use.
TPDFTextFont& TPDFDocument::TextFont() {
    if (!textFont_) textFont_ = std::make_unique<TPDFTextFont>(*this);
    return *textFont_;
}

// Used for objects read from a file: the slot starts unloaded, and EnsureLoaded fills it later.
TPDFIndObj* TPDFDocument::AddIndirect(std::int32_t objectNumber, std::int32_t generation) {
    TPDFIndObj& ind = objects_.emplace_back();
    ind.owner = this;
    ind.objectNumber = objectNumber;
    ind.generation = generation;
    // For example, with an index ending at 9, adding 5 marks it unsorted.
    if (!index_.empty() && objectNumber <= index_.back().first) indexSorted_ = false;
    index_.emplace_back(objectNumber, objects_.size() - 1);
    highestNumber_ = std::max(highestNumber_, objectNumber);
    return &objects_.back();
}

void TPDFDocument::RebuildIndex() {
    index_.clear();
    index_.reserve(objects_.size());
    // The highest number is recomputed from the objects themselves.
    highestNumber_ = 0;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        index_.emplace_back(objects_[i].objectNumber, i);
        highestNumber_ = std::max(highestNumber_, objects_[i].objectNumber);
    }
    // The sort is stable, so for a number that occurs twice the first-created slot comes first,
    // and FindIndirect's lower_bound finds it.
    std::stable_sort(index_.begin(), index_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    indexSorted_ = true;
}

// An object that is already the value of its numbered slot reuses that number. Any other object,
// including one stamped with numbers whose slot holds something else, gets a new number.
TPDFIndRef* TPDFDocument::IndirectRef(TPDFObject* object) {
    if (object && object->IsIndirect()) {
        if (TPDFIndObj* existing = FindIndirect(object->ObjectNumber()); existing && existing->value == object)
            return store_.NewIndRef(existing->objectNumber, existing->generation);
    }
    TPDFIndObj* ind = SetIndirect(object, true);
    return store_.NewIndRef(ind->objectNumber, ind->generation);
}

// Null when no object has that number.
TPDFIndObj* TPDFDocument::FindIndirect(std::int32_t objectNumber) {
    if (!indexSorted_) RebuildIndex();
    auto it = std::lower_bound(index_.begin(), index_.end(), objectNumber,
                               [](const auto& entry, std::int32_t n) { return entry.first < n; });
    if (it == index_.end() || it->first != objectNumber) return nullptr;
    return &objects_[it->second];
}

void TPDFDocument::EnsureLoaded(TPDFIndObj& object) {
    if (object.loaded) return;
    object.loaded = true; // set first: a reference cycle met while loading must not load again
    if (objectLoader) objectLoader(object);
    // No loader, or one that left no value, gives a null marked as damaged.
    if (!object.value) {
        object.value = store_.NewNull();
        object.damaged = true;
    }
    // The value is stamped with its numbers and retained like every indirect value.
    object.value->SetIndirectNumbers(object.objectNumber, object.generation);
    store_.Retain(object.value);
    // A value that is itself a reference starts a walk along the chain. The flag keeps loads made
    // during that walk from starting walks of their own.
    if (!followingReferences_ && As<TPDFIndRef>(object.value)) RefuseEndlessReference(object);
}

// Follows the chain for at most kMaxLoadNesting steps. It ends well at a value or at a missing
// object. A number met twice, or a chain still going at the limit, is endless. For example, 5 → 6
// → 5 meets 5 again, and both 5 and 6 become damaged nulls.
void TPDFDocument::RefuseEndlessReference(TPDFIndObj& object) {
    followingReferences_ = true;
    std::vector<std::int32_t> chain{object.objectNumber};
    std::unordered_set<std::int32_t> seen{object.objectNumber};
    TPDFObject* value = object.value;
    bool endless = true;
    for (int step = 0; step < kMaxLoadNesting; ++step) {
        auto* ref = As<TPDFIndRef>(value);
        TPDFIndObj* target = ref ? FindIndirect(ref->ObjectNumber()) : nullptr;
        if (!target) {
            endless = false; // a value, or a reference to nothing, which reads as null
            break;
        }
        if (!seen.insert(target->objectNumber).second) break;
        chain.push_back(target->objectNumber);
        EnsureLoaded(*target);
        value = target->value;
    }
    followingReferences_ = false;
    if (!endless) return;
    // Every object walked is on the loop, or further than the limit from a value.
    for (const std::int32_t number : chain) {
        TPDFIndObj* ind = FindIndirect(number);
        // Only objects still holding a reference are replaced.
        if (!ind || !As<TPDFIndRef>(ind->value)) continue;
        ind->value = store_.NewNull();
        ind->value->SetIndirectNumbers(ind->objectNumber, ind->generation);
        store_.Retain(ind->value);
        ind->damaged = true;
    }
}

// Null for unknown numbers; a known object is loaded on first use.
TPDFObject* TPDFDocument::IndirectValue(std::int32_t objectNumber) {
    TPDFIndObj* ind = FindIndirect(objectNumber);
    if (!ind) return nullptr;
    EnsureLoaded(*ind);
    return ind->value;
}

// When Root does not give a dictionary, a new catalog is made indirect and Root points to it.
TPDFDictionary* TPDFDocument::Catalog() {
    if (auto* catalog = As<TPDFDictionary>(trailer_->GetValue("Root", true))) return catalog;
    TPDFDictionary* catalog = store_.NewDictionary();
    trailer_->SetValue("Root", IndirectRef(catalog));
    return catalog;
}

TPDFDictionary* TPDFDocument::InfoDictionary() {
    if (auto* info = As<TPDFDictionary>(trailer_->GetValue("Info", true))) return info;
    TPDFDictionary* info = store_.NewDictionary();
    trailer_->SetValue("Info", IndirectRef(info));
    return info;
}

// "dc:subject" goes only to the metadata, never to the information dictionary. A string value is
// changed in place. Any other value is replaced by a new literal string; a stream has its data
// emptied first.
void TPDFDocument::SetInfo(std::string_view key, std::u16string_view value) {
    if (key != "dc:subject") {
        TPDFDictionary* info = InfoDictionary();
        TPDFObject* existing = info->GetValue(key, true);
        if (auto* string = As<TPDFString>(existing)) {
            string->SetBytes(EncodeTextString(value));
        } else {
            if (auto* stream = As<TPDFStream>(existing)) stream->SetData("", false);
            info->SetValue(key, store_.NewString(EncodeTextString(value), TPDFString::kLiteral));
        }
    }
    // The metadata object is made on first use. It takes in the catalog's existing packet only
    // when the stream's Type is Metadata and its Subtype (or SubType) is XML.
    if (!metadata_ && metadataFactory_) {
        metadata_ = metadataFactory_();
        if (metadata_) {
            auto* stream = As<TPDFStream>(Catalog()->GetValue("Metadata", true));
            if (stream) {
                TPDFDictionary* d = stream->Dictionary();
                auto* subtype = As<TPDFName>(d->GetValue("Subtype", true));
                if (!subtype) subtype = As<TPDFName>(d->GetValue("SubType", true));
                if (d->GetType() == "Metadata" && subtype && subtype->Value() == "XML")
                    metadata_->LoadPacket(stream->DecodedData());
            }
        }
    }
    if (metadata_) metadata_->SetProperty(key, value);
}

// A string or a stream is decoded as text; anything else gives an empty string.
std::u16string TPDFDocument::GetInfo(std::string_view key) {
    TPDFObject* value = InfoDictionary()->GetValue(key, true);
    if (auto* string = As<TPDFString>(value)) return DecodeTextString(string->Bytes());
    if (auto* stream = As<TPDFStream>(value)) return DecodeTextString(stream->DecodedData());
    return {};
}

// Accepts only the form digit, dot, digit and compares as ten times the first digit plus the
// second: "1.7" is 17, "2.0" is 20. The version is never lowered, "0.0" is ignored, and an
// unreadable current version counts as 0.
void TPDFDocument::RaiseVersion(std::string_view version) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (version.size() != 3 || !isDigit(version[0]) || version[1] != '.' || !isDigit(version[2])) return;
    const int wanted = (version[0] - '0') * 10 + (version[2] - '0');
    if (wanted <= 0) return;
    int current = 0;
    if (version_.size() >= 3 && isDigit(version_[0]) && isDigit(version_[2]))
        current = (version_[0] - '0') * 10 + (version_[2] - '0');
    if (current < wanted) version_ = std::string(version);
}

// The level text is inserted as given into the dictionary that is parsed.
void TPDFDocument::SetExtensionLevel(std::string_view level) {
    std::string text = "<</ADBE<</BaseVersion/1.7/ExtensionLevel ";
    text += level;
    text += ">>>>";
    Catalog()->SetValue("Extensions", store_.ParseObject(text));
}

bool TPDFDocument::SetPageMode(int mode) {
    TPDFDictionary* catalog = Catalog();
    if (!catalog) return false;
    static constexpr std::string_view kModes[] = {"UseNone", "UseOutlines", "UseThumbs",
                                                  "FullScreen", "UseOC", "UseAttachments"};
    // Values outside 0 to 5 fall back to UseNone.
    if (mode < 0 || mode > 5) mode = 0;
    catalog->DeleteEntry("PageMode");
    catalog->SetValue("PageMode", store_.NewName(kModes[mode]));
    return true;
}

// Expects metadata_ to be set. The packet is written to the catalog's Metadata stream only for
// unencrypted documents, in a new indirect stream when there is none or it is not indirect. The
// metadata object is then rebuilt from the packet when a factory is set.
void TPDFDocument::WriteMetadata() {
    const std::string packet = metadata_->Packet();
    if (encryptionState == 0) {
        TPDFDictionary* catalog = Catalog();
        auto* stream = As<TPDFStream>(catalog->GetValue("Metadata", true));
        if (!stream || !stream->IsIndirect()) {
            stream = store_.NewStream("", false);
            catalog->SetValue("Metadata", IndirectRef(stream));
        }
        stream->Dictionary()->SetValue("Type", store_.NewName("Metadata"));
        stream->Dictionary()->SetValue("Subtype", store_.NewName("XML"));
        stream->SetData(packet, false);
    }
    if (metadataFactory_) {
        metadata_ = metadataFactory_();
        if (metadata_) metadata_->LoadPacket(packet);
    }
}

// "U" when the text font has CIDs in use, otherwise "B".
std::string TPDFDocument::ArchivalConformance() const {
    return textFont_ && textFont_->CidCount() > 0 ? "U" : "B";
}

void TPDFDocument::PrepareArchival() {
    // A date without its zone (a loaded draft's) was written by the local clock a moment ago: it gets the
    // clock's offset, so that it names one instant, as the metadata's date must.
    for (const char* key : {"CreationDate", "ModDate"}) {
        const std::u16string date = GetInfo(key);
        // Only dates of exactly 16 characters starting "D:" (a date and time without a zone) are
        // changed.
        if (date.size() != 16 || date.substr(0, 2) != u"D:") continue;
        LocalDateTime zone;
        zone.utcOffsetMinutes = CurrentLocalDateTime().utcOffsetMinutes;
        // The text after the first 16 characters of a formatted date is its zone part alone.
        const std::string offset = FormatPdfDate(zone).substr(16);
        SetInfo(key, date + std::u16string(offset.begin(), offset.end()));
    }
    if (!metadata_ && metadataFactory_) metadata_ = metadataFactory_();
    if (metadata_) {
        // The metadata says what the information dictionary says, whatever set either before.
        for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate",
                                "ModDate"})
            metadata_->SetProperty(key, GetInfo(key));
        metadata_->SetArchivalIdentification(2, ArchivalConformance());
    }

    TPDFDictionary* catalog = Catalog();
    // An intent is added only when the catalog has none.
    if (!catalog->GetValue("OutputIntents", true)) {
        // Device colours (grey, RGB and the RGB of indexed pictures) are taken as sRGB.
        TPDFStream* profile = store_.NewStream("", false);
        profile->SetData(SrgbIccProfile(), true);
        profile->Dictionary()->SetValue("N", store_.NewNumeric(3));
        auto* intent = As<TPDFDictionary>(store_.ParseObject(
            "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) "
            "/RegistryName (http://www.color.org) /Info (sRGB IEC61966-2.1) >>"));
        intent->SetValue("DestOutputProfile", IndirectRef(profile));
        catalog->SetValue("OutputIntents", store_.NewArray({intent}));
    }
    // A reader's own smoothing would make the page look different from one reader to the next.
    for (TPDFIndObj& ind : objects_) {
        // Every written object is loaded here, so a loaded file is read whole before saving.
        if (unwrittenObjects.count(ind.objectNumber)) continue;
        EnsureLoaded(ind);
        auto* stream = As<TPDFStream>(ind.value);
        if (!stream) continue;
        TPDFDictionary* d = stream->Dictionary();
        auto* interpolate = As<TPDFBoolean>(d->GetValue("Interpolate", true));
        if (interpolate && interpolate->Value()) d->RemoveEntry("Interpolate");
    }
}

// Names the first changed file: the loaded source first, then any imported map still alive.
std::string TPDFDocument::ChangedSource() const {
    if (sourceMap_ && sourceMap_->Changed()) return sourceMap_->Path().filename().string();
    for (const auto& weak : importedMaps_)
        if (const auto map = weak.lock(); map && map->Changed()) return map->Path().filename().string();
    return {};
}

// The bytes already written stay in `out` when the save fails; SaveToFile is the way that keeps a
// good file whole.
bool TPDFDocument::SaveToStream(std::ostream& out) {
    saveProblem.clear();
    // The selected page is noted and selected again after the save, whether or not it succeeds.
    const int selected = pageTree_ ? pageTree_->SelectedPageNumber() : 0;
    CountingWriter w(out);
    bool ok = true;
    try {
        if (archival) PrepareArchival();
        if (metadata_) WriteMetadata();

        // The same content gives the same file: its identifier is the digest of everything before the trailer.
        // An encrypted file keeps the one its keys were made with.
        const bool contentId = ReproducibleOutput() && encryptionState == 0;
        if (contentId) w.StartDigest();
        // The second line is a comment of bytes above 127, which marks the file as binary.
        std::string header = "%PDF-" + version_ + "\n%\xE2\xE3\xCF\xD3\n";
        w.Write(header);

        // One entry for every number up to the highest. Entry 0 is the head of the free list, with
        // generation 65535.
        std::vector<XrefEntry> xref(static_cast<std::size_t>(highestNumber_) + 1);
        xref[0].generation = 65535;

        // The object about to be written starts here.
        auto RecordOffset = [&](const TPDFIndObj& ind) {
            // An object whose number falls outside the table is written but gets no entry.
            if (ind.objectNumber < 0 || static_cast<std::size_t>(ind.objectNumber) >= xref.size()) return;
            XrefEntry& e = xref[static_cast<std::size_t>(ind.objectNumber)];
            e.offset = w.Position();
            // A negative generation is recorded as 0.
            e.generation = std::max(ind.generation, 0);
            e.inUse = true;
        };
        std::string text;
        for (TPDFIndObj& ind : objects_) {
            if (unwrittenObjects.count(ind.objectNumber)) continue;
            EnsureLoaded(ind);
            // The encryption dictionary itself is written unencrypted.
            const bool encrypt = encryptionState != 0 && writeEncryption &&
                                 ind.objectNumber != encryptionDictionaryNumber;
            auto* stream = As<TPDFStream>(ind.value);
            // Data still in the loaded file goes out from there, without a whole copy in between.
            const bool fromSource = stream && stream->FromSource();
            const bool inPieces = fromSource && encrypt && writeEncryption->StreamDataInPieces(ind);
            if (encrypt) writeEncryption->EncryptForWriting(ind);
            text.clear();
            text += std::to_string(ind.objectNumber);
            text += ' ';
            text += std::to_string(ind.generation);
            text += " obj\n";
            // Source-backed data goes out directly when unencrypted, or when the encryption can
            // work piece by piece; otherwise the object takes the full path below.
            if (fromSource && (!encrypt || inPieces)) {
                try {
                    stream->Dictionary()->SerializeTo(text);
                    text += "stream\n";
                    // The offset is taken just before the object's first byte is written.
                    RecordOffset(ind);
                    w.Write(text);
                    const std::string_view data = stream->SourceBytes();
                    // Pieces once written leave memory: a file of hundreds of megabytes of pictures is
                    // copied without all of it becoming resident.
                    constexpr std::size_t kPiece = std::size_t{1} << 20;
                    std::string piece;
                    // Pieces of 1 MiB. The mapped source releases each piece once it is written.
                    for (std::size_t at = 0; at < data.size(); at += kPiece) {
                        const std::string_view part = data.substr(at, kPiece);
                        if (inPieces) {
                            writeEncryption->EncryptPiece(part, piece);
                            w.Write(piece);
                        } else {
                            w.Write(part);
                        }
                        if (sourceMap_) sourceMap_->Release(part);
                    }
                    w.Write("\nendstream\nendobj\n");
                    stream->DropSpooledCopy();
                } catch (...) {
                    // The object's state after writing is restored on every path, including a
                    // throw.
                    if (encrypt) writeEncryption->RestoreAfterWriting(ind);
                    throw;
                }
                if (encrypt) writeEncryption->RestoreAfterWriting(ind);
                continue;
            }
            // An object that cannot be written fails the whole save: skipping it would leave references
            // pointing at nothing in a file reported as good.
            try {
                if (ind.value) ind.value->SerializeTo(text);
            } catch (...) {
                if (encrypt) writeEncryption->RestoreAfterWriting(ind);
                throw;
            }
            if (encrypt) writeEncryption->RestoreAfterWriting(ind);
            // Spooled data was read back for this object only.
            if (stream) stream->DropSpooledCopy();
            // The text is never empty here, since it starts with the object's numbers.
            if (text.back() != '\n') text += '\n';
            text += "endobj\n";
            RecordOffset(ind);
            w.Write(text);
        }

        if (sourceMap_) sourceMap_->ReleasePending();
        // Zeros read where a file was cut short would be written as if they were its data.
        if (const std::string changed = ChangedSource(); !changed.empty()) {
            saveProblem = changed + ": " + kFileChangedWhileRead;
            throw std::runtime_error(saveProblem);
        }

        const std::uint64_t xrefPosition = w.Position();
        // A single subsection from 0. Numbers with no object are written as free entries at offset
        // 0.
        text = "xref\n0 " + std::to_string(xref.size()) + "\n";
        w.Write(text);
        std::string table;
        table.reserve(xref.size() * 20);
        char line[32];
        for (const XrefEntry& e : xref) {
            // Each line is 20 bytes: a 10-digit offset, a 5-digit generation, n or f, a space and
            // a newline. The modulo keeps the generation to five digits.
            std::snprintf(line, sizeof line, "%010llu %05d %c \n", static_cast<unsigned long long>(e.offset),
                          static_cast<int>(e.generation % 100000), e.inUse ? 'n' : 'f');
            table += line;
        }
        w.Write(table);
        // The first identifier is kept from the existing trailer when it is non-empty; otherwise
        // the new one fills both places.
        if (renewSecondIdOnly) {
            // A changed file: its permanent identifier stays, the second one is new.
            TPDFString* second =
                store_.NewString(contentId ? w.FinishDigest() : NewFileId(), TPDFString::kHex);
            TPDFString* first = nullptr;
            if (auto* ids = As<TPDFArray>(trailer_->GetValue("ID", true)))
                if (auto* kept = As<TPDFString>(ids->ResolvedItem(0)); kept && !kept->Bytes().empty())
                    first = store_.NewString(kept->Bytes(), TPDFString::kHex);
            trailer_->SetValue("ID", store_.NewArray({first ? first : second, second}));
        } else if (contentId) {
            TPDFString* id = store_.NewString(w.FinishDigest(), TPDFString::kHex);
            trailer_->SetValue("ID", store_.NewArray({id, id}));
        }

        // The table written is the truth, whatever a loaded trailer said.
        if (auto* size = As<TPDFNumeric>(trailer_->GetValue("Size"))) size->SetValue(static_cast<double>(xref.size()));
        else trailer_->SetValue("Size", store_.NewNumeric(static_cast<double>(xref.size())));
        trailer_->RemoveEntry("XRefStm");
        text = "trailer\n";
        trailer_->SerializeTo(text);
        // startxref gives the position of the "xref" keyword.
        text += "startxref\n" + std::to_string(xrefPosition) + "\n%%EOF\n";
        w.Write(text);
        out.flush();
        ok = w.Good();
    } catch (const std::exception&) {
        ok = false;
    }
    if (pageTree_ && selected > 0) pageTree_->SelectPage(selected);
    return ok;
}

bool TPDFDocument::SaveToFile(const std::filesystem::path& path) {
    // A failed write must never leave a half file where a good one was.
    saveError = 0;
    TOutputFile file(path);
    // Succeeds only when the file opened, the save succeeded and Commit succeeded.
    const bool ok = file.Error() == 0 && SaveToStream(file.Stream()) && file.Commit();
    // The file's own error when it has one, otherwise EIO.
    if (!ok) saveError = file.Error() != 0 ? file.Error() : EIO;
    return ok;
}

} // namespace pictavo
