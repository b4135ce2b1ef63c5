// TLectern: the one object through which callers build, decorate and save PDF documents.
// Results are 1 for success and 0 for failure (with LastError()); documents and images are handed out as
// handles (0x58000000 + position in the handle list, 0 = none). Lengths are in points (unit scale 1), with
// the origin at the selected page's lower-left corner. Nothing here throws.
#pragma once

#include "pdf/document.h"
#include "pdf/image_import.h"
#include "pdf/text_layer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pictavo {

// The size in points (width, height) of a paper name SetPageSize takes ("A4", "Letter Landscape"); nullopt
// for a name it does not know.
std::optional<std::array<double, 2>> PaperDimensions(std::u16string_view paperName);

class TLectern {
public:
    static constexpr std::int32_t kHandleBase = 0x58000000;
    // Last-error codes.
    static constexpr int kErrorBadInformationKey = 202;
    static constexpr int kErrorBadDate = 999;
    static constexpr int kErrorNotPdf = 401;
    static constexpr int kErrorPassword = 404;
    static constexpr int kErrorBadStrength = 101;
    static constexpr int kErrorBadPermissions = 102;
    static constexpr int kErrorAlreadyEncrypted = 103;
    static constexpr int kErrorEncryptionSetup = 104;
    static constexpr int kErrorArchival = 105; // PDF/A and encryption exclude each other
    // Producer and Creator of a new document until the caller sets its own.
    static constexpr std::u16string_view kProductText = u"Pictavo Converter";

    // A new one-page document (612 x 792), selected, with Producer, Creator and both dates set.
    TLectern();
    ~TLectern();
    TLectern(const TLectern&) = delete;
    TLectern& operator=(const TLectern&) = delete;

    // Key 0 version ("1.0"-"1.7"), 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Creator, 6 Producer,
    // 7 CreationDate, 8 ModDate (kept on every save from then on), 9 keywords bag of the metadata.
    int SetInformation(int key, std::u16string_view value);
    std::u16string GetInformation(int key);
    int SetPageMode(int mode);
    // 1: the selected document is saved as PDF/A-2b, or PDF/A-2u when it has a text layer (see
    // TPDFDocument::archival); pictures imported afterwards keep no LZW data. 0 with LastError 105 when it is
    // encrypted; Encrypt is refused (105) while it is on.
    int SetArchival(int on);
    // Stamps ModDate unless it was set explicitly, then writes the file.
    int SaveToFile(const std::filesystem::path& fileName);
    // Why the last SaveToFile could not write the file: the failing call's errno, 0 after a success.
    int SaveErrno() const { return saveErrno_; }
    // Why the last SaveToFile failed when an input was at fault, naming it ("scan.tif: the file changed while
    // it was read"); empty otherwise.
    const std::string& LastSaveProblem() const { return saveProblem_; }

    // Appends a page of the selected page's size and selects it; the new page number or 0.
    int NewPage();
    int PageCount();
    double PageWidth();
    double PageHeight();
    int SetPageDimensions(double width, double height);
    // A paper name of the table ("A4", "LETTER", ...), optionally with "LANDSCAPE".
    int SetPageSize(std::u16string_view paperName);
    int SetCompressImages(int compress);
    // How 1-bit pictures the library codes itself are stored (kept Group 4 data stays as it is).
    void SetBilevelCodec(TBilevelCodec codec);

    // Imports the picture the stream holds; its handle (and it becomes the selected image), or 0.
    int AddImageFromStream(std::istream& stream, int options);
    // `pageIndex`: the page of a multi-page TIFF file, from 0; `directory`: where its IFD is, when known (from
    // TPDFTIFF::DirectoryOffsets), which spares walking the file's chain for every page.
    int AddImageFromBytes(std::string_view bytes, int options, int pageIndex = 0, std::uint32_t directory = 0);
    // The same from a whole mapped file; a TIFF page's data taken as it is stays in the file, which the
    // document keeps mapped, rather than being copied and spooled.
    int AddImageFromFile(const std::shared_ptr<const TMappedFile>& file, int options, int pageIndex = 0,
                         std::uint32_t directory = 0);
    // A decoded picture handed over in memory, stored as ChoosePictureStorage decides for the document's
    // compress-images flag; `options` as for AddImageFromBytes. The image handle, or 0 when it is malformed.
    int AddBitmapImage(const TPDFPicture& picture, int options);
    // Why the last refused picture was refused ("the picture data is damaged", "the picture is too large (W x H
    // pixels)"); empty when it was not recognised at all, or nothing was refused.
    std::string ImageProblem() const;
    // Whether the last picture added had a colour profile that was damaged and left out.
    bool ImageProfileDropped() const;
    // Pages or frames of an image file; 0 when it does not exist or cannot be read.
    int GetImagePageCount(const std::filesystem::path& fileName);
    // Mode 1: the picture as it is; any other mode: negative. An identical picture imported earlier, which
    // shares the image object, keeps its look: this image gets an object of its own, drawn from now on.
    int InvertImage(int mode);
    // 1: the selected image is drawn mirrored left-right from now on; 0: as it is. 0 without a selected image.
    int MirrorImage(int mirrored);
    // The selected image's size in pixels, or the size SetImageLayoutSize gave it.
    int ImageWidth();
    int ImageHeight();
    // The selected image is laid out (ImageWidth, ImageHeight, FitImage) as if it measured width x height
    // pixels: a picture resampled for its page keeps the place the full picture would take. 1, or 0 without
    // a selected image or for a size that is not positive.
    int SetImageLayoutSize(int width, int height);
    // The selected image turned by `angle` degrees, its lower-left corner at (left, top).
    int DrawRotatedImage(double left, double top, double width, double height, double angle);
    // The selected image scaled uniformly into the box whose top-left corner is (left, top); hAlign 0 left,
    // 1 centre, 2 right; vAlign 0 top, 1 middle, 2 bottom; rotate 0 none, 1 90, 2 -90, 3 180 degrees.
    int FitImage(double left, double top, double width, double height, int hAlign, int vAlign, int rotate);
    // The matrix with which the selected page's last image was drawn (FitImage or DrawRotatedImage, the mirror
    // of MirrorImage included): maps the image's unit square onto the page. nullopt when no image was drawn on
    // the selected page since it was selected / created.
    std::optional<std::array<double, 6>> LastImageMatrix() const;
    // Lays `words` over the selected page as invisible text (render mode 3), each word drawn under
    // `imageMatrix` then its own matrix, its glyphs scaled so the word exactly covers its box. 1, or 0 (no
    // page, or a matrix with a number that is not finite); bad UTF-8 is replaced by U+FFFD rather than failing.
    // Adds nothing visible: the page renders exactly as before.
    int AddInvisibleText(const std::vector<TTextWord>& words, const std::array<double, 6>& imageMatrix);
    // Selects page `number` (1-based) of the selected document, e.g. of a loaded one, for drawing; 1 or 0.
    int SelectPage(int number);

    // Loads a PDF file into a new document, which becomes the selected one; 1, or 0 with LastError 401 (not a
    // readable PDF) or 404 (encrypted, password not accepted). A missing or unreadable file gives 0 and no code
    // (LastLoadProblem says why where it can: a file cut short while it was read).
    int LoadFromFile(const std::filesystem::path& fileName, std::u16string_view password);
    // The same for a file already mapped (a draft read back through its own descriptor).
    int LoadFromMappedFile(const std::shared_ptr<const TMappedFile>& file, std::u16string_view password);
    int LoadFromStream(std::istream& stream, std::u16string_view password);
    int LoadFromBytes(std::string bytes, std::u16string_view password);
    const std::filesystem::path& LoadedFileName() const { return loadedFile_; }
    // Why the last load gave 401 or failed without a code, in words; empty otherwise.
    const std::string& LastLoadProblem() const { return loadProblem_; }

    // A bookmark under `parent` (0: top level) titled `title`, pointing at page `destPage` at height
    // `destPosition`; its handle, or 0.
    int NewOutline(std::int32_t parent, std::u16string_view title, int destPage, double destPosition);

    // A permission word for Encrypt: bits 0-7 the switches in this order (each set only by the value 1),
    // bits 16-23 a check byte.
    int EncodePermissions(int canPrint, int canCopy, int canChange, int canAddNotes, int canFillFields,
                          int canCopyAccess, int canAssemble, int canPrintFull);
    // Encrypts the selected document when it is saved. Strength 0 RC4 40-bit, 1 RC4 128-bit, 2 AES-128,
    // 3 AES-256 (revision 5), 4 AES-256 (revision 6). 1, or 0 with LastError 103 (already encrypted),
    // 101 (strength) or 102 (a permission word not made by EncodePermissions).
    int Encrypt(std::u16string_view ownerPassword, std::u16string_view userPassword, int strength,
                int permissions);

    int SelectDocument(std::int32_t handle);
    int LastError() const { return lastError_; }

    TPDFDocument* SelectedDocument() const { return selected_; }
    TPDFImage* SelectedImage() const { return selectedImage_; }
    // Enters an object once and returns its handle; the object at a handle, or nullptr when not valid.
    std::int32_t HandleOf(const void* object);
    const void* ObjectAt(std::int32_t handle) const;

private:
    int AddImage(std::string_view bytes, int options, int pageIndex, std::uint32_t directory,
                 const std::shared_ptr<const TMappedFile>& file);
    // A new document filled by `load` (0 loaded, 1 password, 2 not a PDF, -1 not opened), then selected.
    int LoadDocument(const std::function<int(TPDFDocument&)>& load);
    std::vector<std::unique_ptr<TPDFDocument>> documents_;
    std::vector<const void*> handles_;
    std::unordered_map<const void*, std::int32_t> handleIndex_;
    std::unordered_set<const void*> outlineItems_;
    TPDFDocument* selected_ = nullptr;
    TPDFImage* selectedImage_ = nullptr;
    int saveErrno_ = 0;
    int lastError_ = 0;
    std::filesystem::path loadedFile_;
    std::string loadProblem_;
    std::string saveProblem_;
};

} // namespace pictavo
