// A small writer that puts one picture on each page of a new PDF file, apart from the main PDF library.
// 1-bit pictures are stored with CCITT Group 4 or JBIG2 coding, colour rasters uncompressed; decoded pictures
// and JPEG data as the PDF library stores them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/picture_storage.h"

namespace pictavo {

class TOutputFile;
class TPDFSpool;

// A plain raster, rows from the top without padding between them:
//  1 bit:  ceil(width / 8) bytes a row, first pixel in the most significant bit, 0 black and 1 white;
//  8 bits: one gray byte a pixel;
//  24 bits: three bytes a pixel in the order blue, green, red.
struct TSIRaster {
    int width = 0, height = 0;
    int bitsPerPixel = 24;
    std::vector<std::uint8_t> rows;
};

class TSIPDFObject {
public:
    virtual ~TSIPDFObject() = default;
    TSIPDFObject() = default;
    TSIPDFObject(const TSIPDFObject&) = delete;
    TSIPDFObject& operator=(const TSIPDFObject&) = delete;

    // Appends the object's text. Not const: a stream brings its Length up to date first.
    virtual void WriteTo(std::string& out) = 0;

    std::int32_t ObjectNumber = 0; // 0 until registered
    std::int32_t Offset = 0;       // where the line opening the object starts in the file
    bool Shared = false;           // held by its containers without being freed by them
};

class TSIPDFRefObject : public TSIPDFObject {
public:
    TSIPDFRefObject(std::int32_t objectNumber, std::int32_t generation)
        : Number(objectNumber), Generation(generation) {}
    void WriteTo(std::string& out) override;
    std::int32_t Number, Generation;
};

class TSIPDFBooleanObject : public TSIPDFObject {
public:
    explicit TSIPDFBooleanObject(bool value) : Value(value) {}
    void WriteTo(std::string& out) override;
    bool Value;
};

class TSIPDFNumericObject : public TSIPDFObject {
public:
    explicit TSIPDFNumericObject(double value) : Value(value) {}
    void WriteTo(std::string& out) override;
    double Value;
};

class TSIPDFStringObject : public TSIPDFObject {
public:
    explicit TSIPDFStringObject(std::string bytes) : Bytes(std::move(bytes)) {}
    void WriteTo(std::string& out) override;
    std::string Bytes;
};

class TSIPDFNameObject : public TSIPDFObject {
public:
    explicit TSIPDFNameObject(std::string bytes) : Bytes(std::move(bytes)) {} // without the slash
    void WriteTo(std::string& out) override;
    std::string Bytes;
};

// Children handed over as unique_ptr are owned and freed with the container; AddShared children are only
// borrowed (and marked Shared), their owner frees them.
class TSIPDFArrayObject : public TSIPDFObject {
public:
    void WriteTo(std::string& out) override;
    void Add(std::unique_ptr<TSIPDFObject> item);
    void AddShared(TSIPDFObject* item);
    std::size_t Count() const { return items_.size(); }
    TSIPDFObject* Item(std::size_t index) const { return items_[index].object; }

private:
    struct Slot {
        TSIPDFObject* object;
        std::unique_ptr<TSIPDFObject> owned;
    };
    std::vector<Slot> items_;
};

class TSIPDFDictionaryObject : public TSIPDFObject {
public:
    void WriteTo(std::string& out) override;
    void Add(std::string key, std::unique_ptr<TSIPDFObject> value);
    void AddShared(std::string key, TSIPDFObject* value);
    // Puts the entry at `index` (clamped to the end), moving the later ones back.
    void Insert(std::size_t index, std::string key, std::unique_ptr<TSIPDFObject> value);
    // The value of the first entry with that key, or nullptr.
    TSIPDFObject* Find(const std::string& key) const;
    std::size_t Count() const { return entries_.size(); }
    const std::string& Key(std::size_t index) const { return entries_[index].key; }
    TSIPDFObject* Value(std::size_t index) const { return entries_[index].object; }

private:
    struct Entry {
        std::string key;
        TSIPDFObject* object;
        std::unique_ptr<TSIPDFObject> owned;
    };
    std::vector<Entry> entries_;
};

class TSIPDFStreamObject : public TSIPDFObject {
public:
    explicit TSIPDFStreamObject(std::string data);
    void WriteTo(std::string& out) override;
    // The dictionary, its Length set, and the line that opens the data.
    void WriteHeadTo(std::string& out);
    // Moves the data to `spool`, to be copied out when the file is written; false (data kept) when the disk
    // refuses.
    bool SpoolData(const std::shared_ptr<TPDFSpool>& spool);
    // Adds `bytes` to the stream's data in `spool` (the stream's data must be there already, or be empty).
    bool AppendSpooled(const std::shared_ptr<TPDFSpool>& spool, std::string_view bytes);
    // Appends `length` spooled bytes from `at` on; false when they cannot be read back.
    bool ReadSpooled(std::uint64_t at, std::size_t length, std::string& out) const;
    std::size_t Size() const { return spool_ ? spooledSize_ : Data.size(); }
    bool IsSpooled() const { return spool_ != nullptr; }

    std::string Data;
    TSIPDFDictionaryObject Dictionary; // made with Length 0; Length follows the data when written

private:
    std::shared_ptr<TPDFSpool> spool_;
    std::uint64_t spoolOffset_ = 0;
    std::size_t spooledSize_ = 0;
};

// Everything of one file under construction: the indirect objects in number order (owned here) and the
// lists that the pages are built from.
struct TSIPDFWriteContext {
    std::filesystem::path path;
    std::vector<std::unique_ptr<TSIPDFObject>> objects;
    std::vector<TSIPDFDictionaryObject*> pages;
    std::vector<TSIPDFStreamObject*> images;
    std::vector<TSIPDFStreamObject*> contents;
    TSIPDFDictionaryObject* resources = nullptr; // one dictionary for all pages
    TSIPDFDictionaryObject* catalog = nullptr;
    std::shared_ptr<TPDFSpool> spool; // where finished pictures wait for the file to be written
    std::map<std::string, TSIPDFStreamObject*, std::less<>> profiles; // ICC profile streams by their bytes

    // Numbers the object 1, 2, 3... in the order of registration.
    template <class T> T* RegisterObject(std::unique_ptr<T> object) {
        T* raw = object.get();
        objects.push_back(std::move(object));
        raw->ObjectNumber = static_cast<std::int32_t>(objects.size());
        return raw;
    }
};

// How 1-bit pictures are stored: Group 4, JBIG2 (generic region, lossless), or the smaller of the two.
enum TSIPDFCompression : std::int32_t { pdcFaxG4 = 2, pdcJbig2 = 3, pdcSmallerBilevel = 4 };

class TSIPDFWriter {
public:
    TSIPDFWriter();
    ~TSIPDFWriter();
    TSIPDFWriter(const TSIPDFWriter&) = delete;
    TSIPDFWriter& operator=(const TSIPDFWriter&) = delete;

    // Page size in points.
    std::int32_t PDFPaperWidth = 595;
    std::int32_t PDFPaperHeight = 842;
    std::int32_t PDFCompression = pdcFaxG4;
    // Document information, left out while empty.
    std::string PDFTitle, PDFAuthor, PDFSubject, PDFKeywords, PDFCreator, PDFProducer;

    // Begins a new file (dropping one begun before); nothing reaches the disk before FinishPDFFile.
    void StartPDFFile(const std::filesystem::path& path);
    // Adds a page showing the picture at the top left, scaled to fit the paper (a paper side of 0 counts as
    // 1 point). False, with nothing added, without a started file, for an empty or malformed raster, a
    // negative paper size, or a 1-bit picture that cannot be coded.
    bool AddPDFPage(const TSIRaster& raster);
    // The same for a decoded picture, stored the way `storage` says (ChoosePictureStorage: Group 4, JBIG2 or
    // the smaller, Flate with the predictor, raw samples; a palette as /Indexed, a profile as /ICCBased, shared
    // by the pages). PDFCompression plays no part here.
    bool AddPDFPicture(const TPDFPicture& picture, TPictureStorage storage);
    // The same for a JPEG file's bytes, kept as they are (/DCTDecode), its embedded profile as /ICCBased.
    bool AddPDFJpegPage(std::string jpeg);
    // How the last page added shows its picture: the "cm" matrix mapping the picture's unit square onto it.
    const std::array<double, 6>& LastImageMatrix() const { return lastImageMatrix_; }
    // Writes the file under a temporary name in the target folder and renames it over the target, then
    // drops the file's objects. False without a started file or when writing fails; no partial file stays.
    bool FinishPDFFile();
    // Writes the file as FinishPDFFile does but leaves it under its temporary name (mode 0600), not yet
    // final, owned by the result, which removes it when it goes; nullptr when writing fails.
    std::unique_ptr<TOutputFile> FinishPrivatePDFFile();
    // The errno of the call that failed the last Finish (EIO when no call said why), 0 after a success.
    int LastWriteErrno() const { return writeErrno_; }

private:
    // The image stream as the page's picture: its Type, Subtype and size, then the page that draws it.
    bool AddImagePage(std::unique_ptr<TSIPDFStreamObject> image, int width, int height);
    static bool IccProfileFits(std::string_view profile, int components);
    std::unique_ptr<TSIPDFObject> IccSpace(std::string_view profile, const std::string& device, int components);
    static void AddProfileIntent(TSIPDFDictionaryObject& image, std::string_view profile);
    // Everything of the started file into `file`, its objects dropped whatever happens.
    bool WriteFile(TOutputFile& file);
    bool Committed(TOutputFile& file);
    int writeErrno_ = 0;
    std::unique_ptr<TSIPDFWriteContext> context_;
    std::array<double, 6> lastImageMatrix_{};
};

} // namespace pictavo
