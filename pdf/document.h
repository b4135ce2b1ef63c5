// One PDF document in memory: its store, its indirect objects, trailer and page tree, and the writer.
#pragma once

#include "pdf/objects.h"
#include "pdf/page_tree.h"
#include "pdf/picture_storage.h"
#include "pdf/raster.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pictavo {

class TPDFSpool;
class TMappedFile;

class TPDFDocument;
class TMappedFile;
class TPDFImage;
class TPDFTextFont;

// One indirect object of a document.
struct TPDFIndObj {
    TPDFDocument* owner = nullptr;
    std::int32_t objectNumber = 0;
    std::int32_t generation = 0;
    bool loaded = false;        // the value has been built (objects made in memory always are)
    TPDFObject* value = nullptr;
    std::int64_t sourceOffset = 0; // where the object's text lies in a loaded file; 0 when made in memory
    std::int64_t sourceLength = 0;
    bool inObjectStream = false;
    std::int32_t containerNumber = 0;
    std::int32_t containerIndex = 0;
    bool damaged = false;       // the source did not hold the expected object; the value is a null
    bool plainInMemory = true;  // strings and streams hold plain (not encrypted) bytes
};

// Builds the XML metadata packet that mirrors the information dictionary.
class TPDFMetadataBuilder {
public:
    virtual ~TPDFMetadataBuilder() = default;
    // key is an information key ("Title", "Author", ..., "dc:subject").
    virtual void SetProperty(std::string_view key, std::u16string_view value) = 0;
    virtual void LoadPacket(std::string_view packet) = 0;
    virtual std::string Packet() = 0;
    // Claims conformance to PDF/A part `part` at level `conformance` ("B", "U"); builders that cannot say so
    // ignore it.
    virtual void SetArchivalIdentification(int /*part*/, std::string_view /*conformance*/) {}
};
using TPDFMetadataFactory = std::function<std::unique_ptr<TPDFMetadataBuilder>()>;

// Encrypts each indirect object's strings and streams while the writer produces its text.
class TPDFWriteEncryption {
public:
    virtual ~TPDFWriteEncryption() = default;
    virtual void EncryptForWriting(TPDFIndObj& object) = 0;
    virtual void RestoreAfterWriting(TPDFIndObj& object) = 0;
    // When the cipher gives the same bytes in pieces as whole (RC4), the object's stream data is encrypted
    // piece by piece with EncryptPiece as it goes out, and the next EncryptForWriting of the object leaves
    // the data alone; false when it must be encrypted whole.
    virtual bool StreamDataInPieces(TPDFIndObj&) { return false; }
    virtual void EncryptPiece(std::string_view plain, std::string& out) { out.assign(plain); }
};

class TPDFDocument {
public:
    TPDFDocument();
    ~TPDFDocument();
    TPDFDocument(const TPDFDocument&) = delete;
    TPDFDocument& operator=(const TPDFDocument&) = delete;

    // Clears the document and builds the one-page skeleton (version 1.4, page 612 x 792).
    bool NewDocument();
    // Empties the document: no objects, empty trailer, no page tree (the loader fills it).
    void Clear();

    // Makes `object` the value of a new indirect object numbered one above the highest.
    TPDFIndObj* SetIndirect(TPDFObject* object, bool rebuildIndex = true);
    // A new reference to the object, made indirect first unless it already is one of this document's.
    TPDFIndRef* IndirectRef(TPDFObject* object);
    TPDFIndObj* FindIndirect(std::int32_t objectNumber);
    // The value of an indirect object, loading it on first use; nullptr when there is none.
    TPDFObject* IndirectValue(std::int32_t objectNumber);

    TPDFDictionary* Catalog();
    TPDFDictionary* InfoDictionary();
    void SetInfo(std::string_view key, std::u16string_view value);
    std::u16string GetInfo(std::string_view key);

    const std::string& Version() const { return version_; }
    void SetVersion(std::string_view version) { version_ = std::string(version); }
    // Only a digit, a point and a digit, and only upwards.
    void RaiseVersion(std::string_view version);
    void SetExtensionLevel(std::string_view level);
    // 0 UseNone, 1 UseOutlines, 2 UseThumbs, 3 FullScreen, 4 UseOC, 5 UseAttachments (others: UseNone).
    bool SetPageMode(int mode);

    // Reads a PDF file: 0 loaded; 1 encrypted and the password is not accepted; 2 not a readable PDF
    // (the document is then cleared). Objects are parsed from the kept source on first use.
    int LoadFromStream(std::istream& in, std::u16string_view password);
    int LoadFromBytes(std::string source, std::u16string_view password);
    // The same for a file, read through a memory map that the document keeps while it lives (the file may be
    // replaced meanwhile, as a save over it does); -1 when it cannot be opened for reading, or when it was
    // cut short while it was read (loadProblem then says so).
    int LoadFromFile(const std::filesystem::path& path, std::u16string_view password);
    int LoadFromMap(std::shared_ptr<const TMappedFile> file, std::u16string_view password);
    // A new /ID value: the MD5 digest of the current time as a day count. When output is reproducible
    // (SOURCE_DATE_EPOCH), an unencrypted document's /ID is replaced on save by the MD5 digest of all it
    // writes before the trailer.
    static std::string NewFileId();
    // Save keeps the first /ID string and makes the second new, as a changed file asks (a re-saved file).
    bool renewSecondIdOnly = false;
    // Builds the page tree over a loaded root Pages dictionary and selects page 1.
    void AttachPageTree(TPDFDictionary* root);
    // What the loader had to repair, in words (empty for a sound file).
    std::vector<std::string> loadNotes;
    // Damage the loader took out rather than repaired (a loop in the page tree), in words.
    std::vector<std::string> loadDamage;
    // Why the last load refused the file, in words (empty after a load that succeeded).
    std::string loadProblem;

    // Writes the whole document as a classic PDF file; false when writing fails.
    bool SaveToStream(std::ostream& out);
    // Writes to a temporary file beside `path` and renames it over `path` once complete (see TOutputFile);
    // false, with saveError set, when that fails.
    bool SaveToFile(const std::filesystem::path& path);
    // The errno of the call that failed the last SaveToFile (EIO when no call said why); 0 after a success.
    int saveError = 0;
    // Why the last save failed when it was not the output's fault, in words naming the file
    // ("scan.tif: the file changed while it was read"); empty otherwise.
    std::string saveProblem;
    // The name of a mapped file (the loaded PDF, an imported picture) that was cut short while its bytes
    // were read, so that what the document holds of it is not the file; empty while none was.
    std::string ChangedSource() const;

    TPDFStructure& Store() { return store_; }
    TPDFDictionary* Trailer() const { return trailer_; }
    TPDFPageTree* PageTree() const { return pageTree_.get(); }
    // In the order they were made indirect or loaded; references to elements stay valid.
    const std::deque<TPDFIndObj>& IndirectObjects() const { return objects_; }
    std::int32_t HighestObjectNumber() const { return highestNumber_; }
    // An entry for an object of a loaded file, built on first use through objectLoader.
    TPDFIndObj* AddIndirect(std::int32_t objectNumber, std::int32_t generation);
    // Sorts the number index after objects were added out of order (loading).
    void RebuildIndex();

    // The catalog's outline root, made when missing.
    TPDFIndRef* OutlineRoot();
    // A bookmark under `parent` (the root when nullptr) pointing at `page` at height y; nullptr when the parent is
    // not a dictionary. The returned reference is the one stored as the parent's /Last.
    TPDFIndRef* NewOutlineItem(TPDFIndRef* parent, std::u16string_view title, double y, int page);

    // Imports a picture (page `pageIndex` of a TIFF file) from its file bytes into the image list; nullptr when
    // it is refused (lastImageProblem then says why, when the picture was recognised).
    // With `source` (the mapped file `data` is the whole of), data taken as it is stays in that file until the
    // save rather than being copied.
    TPDFImage* AddImage(std::string_view data, int options, int pageIndex = 0, std::uint32_t directory = 0,
                        const std::shared_ptr<const TMappedFile>& source = nullptr);
    // A decoded picture, stored as ChoosePictureStorage says for the document's compress-images flag; the
    // same rules and results as AddImage.
    TPDFImage* AddPictureImage(const TPDFPicture& picture, int options);
    // From now on each imported picture's data moves to a spool file once imported, so that the document's
    // memory does not grow with its pictures; they are read back one at a time when the document is written.
    // Without a temporary file the data simply stays in memory.
    void SpoolImages(bool on) { spoolImages_ = on; }
    const std::vector<std::unique_ptr<TPDFImage>>& Images() const { return images_; }
    // Gives `image` an XObject of its own again when it shares one with an identical picture imported
    // before (AddImage stores identical pictures once), so that changing it changes no other; false when
    // that cannot be done.
    bool UnshareImage(TPDFImage& image);

private:
    // Everything AddImage and AddPictureImage do once the picture has its XObject.
    TPDFImage* KeepImage(std::unique_ptr<TPDFImage> image);

public:
    // The font of the invisible text layer, one for all pages; made on first use.
    TPDFTextFont& TextFont();

    // Written as PDF/A-2 (B, or U when the text layer is used): identification in the metadata, the sRGB
    // output intent, no LZW data (pictures imported from now on), no /Interpolate. Encryption is not checked
    // here: the facade refuses it.
    bool archival = false;
    // The conformance level a save writes: "U" when the text layer's font is in use, else "B".
    std::string ArchivalConformance() const;

    // Per-document settings of the facade.
    double unitScale = 1.0;
    int origin = 0;
    int compressImages = 0;
    TBilevelCodec bilevelCodec = TBilevelCodec::Group4;
    bool dateSet = false;
    std::string lastImageProblem;
    // The last picture added had a colour profile that was left out (TPDFImage::profileDropped).
    bool lastImageProfileDropped = false;

    // Metadata: the factory makes the builder on the first SetInfo; without one no packet is written.
    void SetMetadataFactory(TPDFMetadataFactory factory) { metadataFactory_ = std::move(factory); }
    TPDFMetadataBuilder* Metadata() const { return metadata_.get(); }

    // Encryption: 0 is none; the dictionary's own object is never encrypted.
    int encryptionState = 0;
    std::int32_t encryptionDictionaryNumber = 0;
    std::unique_ptr<TPDFWriteEncryption> writeEncryption;
    // Objects the writer leaves out: object streams whose objects were loaded into the list, cross-reference
    // streams, an encryption dictionary that no longer applies.
    std::unordered_set<std::int32_t> unwrittenObjects;
    // Builds the value of an object that is not loaded yet (set by the loader).
    std::function<void(TPDFIndObj&)> objectLoader;
    // What the loader may inflate for one file's object and cross-reference streams together; read when
    // loading starts.
    std::size_t maxLoadInflatedBytes = kMaxInflatedDocumentBytes;

private:
    void EnsureLoaded(TPDFIndObj& object);
    // An object whose value is a reference that leads back to it, or on past kMaxLoadNesting objects, is
    // damage: its value becomes null.
    void RefuseEndlessReference(TPDFIndObj& object);
    int LoadSource(std::shared_ptr<const void> keeper, std::string_view bytes, std::u16string_view password);
    // The mapped file loaded last, whose pages are handed back once their stream data is written.
    std::shared_ptr<const TMappedFile> sourceMap_;
    // Mapped pictures imported; their streams may still be written from the map.
    std::vector<std::weak_ptr<const TMappedFile>> importedMaps_;
    void WriteMetadata();
    void PrepareArchival();

    TPDFStructure store_;
    std::deque<TPDFIndObj> objects_;
    // Object numbers ascending with each one's position in objects_.
    std::vector<std::pair<std::int32_t, std::size_t>> index_;
    bool indexSorted_ = true;
    bool followingReferences_ = false; // RefuseEndlessReference is walking a chain: loads do not walk again
    std::int32_t highestNumber_ = 0;
    TPDFDictionary* trailer_ = nullptr;
    std::string version_ = "1.4";
    std::unique_ptr<TPDFPageTree> pageTree_;
    std::vector<std::unique_ptr<TPDFImage>> images_;
    // A picture whose XObject equals one imported before draws that one instead; its own is dropped.
    void ShareWithEarlierImage(TPDFImage& image);
    std::unordered_map<std::string, TPDFImage*> imagesByDigest_;
    std::unique_ptr<TPDFTextFont> textFont_;
    int imageCounter_ = 0;
    bool spoolImages_ = false;
    std::shared_ptr<TPDFSpool> spool_;
    TPDFMetadataFactory metadataFactory_;
    std::unique_ptr<TPDFMetadataBuilder> metadata_;
};

} // namespace pictavo
