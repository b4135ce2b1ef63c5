/*
 * TLectern is a facade over TPDFDocument objects. It owns every document it creates or loads,
 * keeps one selected, and tracks a selected picture within it; almost every call acts on those two
 * and reports through an int result and lastError_. Objects such as documents, pictures and
 * bookmarks leave the facade only as integer handles from HandleOf, and come back through
 * ObjectAt. Guard turns any exception into a 0 result. Lengths cross the facade in caller units:
 * they are divided by the document's unitScale on the way in and multiplied by it on the way out.
 */
#include "pdf/lectern.h"

#include "pdf/environment.h"
#include "pdf/file_bytes.h"
#include "pdf/security.h"
#include "pdf/text_encoding.h"
#include "pdf/xmp.h"

#include <cmath>
#include <fstream>
#include <istream>
#include <iterator>

namespace pictavo {

namespace {

// Indexed by the information key. Slot 0 stays null because key 0 means the PDF version and key 9
// means dc:subject; both are handled apart from this table, so only keys 1 to 8 ever index it.
constexpr const char* kInfoKeys[] = {nullptr,     "Author",   "Title",        "Subject", "Keywords",
                                     "Creator",   "Producer", "CreationDate", "ModDate"};

// Each char of the formatted date becomes one UTF-16 code unit of the same value.
std::u16string Now() {
    const std::string date = FormatPdfDate(CurrentLocalDateTime());
    return std::u16string(date.begin(), date.end());
}

// Paper sizes are kept in millimetres and turned into points by PaperDimensions.
struct Paper {
    std::string_view name;
    double widthMm, heightMm;
};

// LEDGER is already stored landscape (the width is the longer side), as TABLOID turned on its
// side.
constexpr Paper kPapers[] = {
    {"LETTER", 215.9, 279.4}, {"LEGAL", 215.9, 355.6}, {"STATEMENT", 139.7, 215.9}, {"TABLOID", 279.4, 431.8},
    {"LEDGER", 431.8, 279.4}, {"EXECUTIVE", 190.5, 254}, {"FOLIO", 210, 330},       {"A0", 841, 1189},
    {"A1", 594, 841},         {"A2", 420, 594},         {"A3", 297, 420},          {"A4", 210, 297},
    {"A5", 148, 210},         {"A6", 105, 148},         {"A7", 74, 105},           {"A8", 52, 74},
    {"A9", 37, 52},           {"A10", 26, 37},          {"B0", 1030, 1456},        {"B1", 728, 1030},
    {"B2", 515, 728},         {"B3", 364, 515},         {"B4", 257, 364},          {"B5", 182, 257},
    {"B6", 128, 182},         {"B7", 91, 128},          {"B8", 64, 91},            {"B9", 45, 64},
    {"B10", 32, 45},          {"ISOB0", 1000, 1414},    {"ISOB1", 707, 1000},      {"ISOB2", 500, 707},
    {"ISOB3", 353, 500},      {"ISOB4", 250, 353},      {"ISOB5", 176, 250},       {"ISOB6", 125, 176},
    {"ISOB7", 88, 125},       {"ISOB8", 62, 88},        {"ISOB9", 44, 62},         {"ISOB10", 31, 44},
    {"C0", 917, 1297},        {"C1", 648, 917},         {"C2", 458, 648},          {"C3", 324, 458},
    {"C4", 229, 324},         {"C5", 162, 229},         {"C6", 114, 162},          {"C7", 81, 114},
    {"DL", 110, 220},
};

// Catches what must not cross the facade (an allocation that failed on a huge picture, say).
template <class F> int Guard(F&& f) {
    // Any exception becomes 0, the same failure value the callers return themselves, so nothing
    // thrown passes the facade.
    try {
        return f();
    } catch (...) {
        return 0;
    }
}

} // namespace

// The facade always starts with a fresh, selected document whose creation and modification dates
// are the same instant. Methods below dereference selected_ without a check because of this.
TLectern::TLectern() {
    auto doc = std::make_unique<TPDFDocument>();
    doc->NewDocument();
    doc->SetMetadataFactory([] { return std::make_unique<TLarkspurPDFLibraryXMP>(); });
    doc->SetInfo("Producer", kProductText);
    doc->SetInfo("Creator", kProductText);
    const std::u16string now = Now();
    doc->SetInfo("CreationDate", now);
    doc->SetInfo("ModDate", now);
    // The pointer is taken before the move, since the unique_ptr is empty afterwards.
    TPDFDocument* raw = doc.get();
    documents_.push_back(std::move(doc));
    SelectDocument(HandleOf(raw));
    raw->PageTree()->SelectPage(1);
}

TLectern::~TLectern() = default;

// Handles are stable: the same object always gets the same handle, and positions are never reused.
// The first object gets kHandleBase + 0, the next kHandleBase + 1, and a null object gets 0.
std::int32_t TLectern::HandleOf(const void* object) {
    if (!object) return 0;
    if (auto it = handleIndex_.find(object); it != handleIndex_.end()) return kHandleBase + it->second;
    const auto position = static_cast<std::int32_t>(handles_.size());
    handles_.push_back(object);
    handleIndex_.emplace(object, position);
    return kHandleBase + position;
}

// A handle is accepted only when all bits of kHandleBase are set. The low 27 bits give the
// position, and any position past the table gives null.
const void* TLectern::ObjectAt(std::int32_t handle) const {
    if ((handle & kHandleBase) != kHandleBase) return nullptr;
    const std::size_t position = static_cast<std::size_t>(handle & 0x07FFFFFF);
    return position < handles_.size() ? handles_[position] : nullptr;
}

// The handle must name one of the owned documents, so a picture or bookmark handle is refused.
// Selecting a document resets the selected picture to its first image, or to null.
int TLectern::SelectDocument(std::int32_t handle) {
    const void* object = ObjectAt(handle);
    for (const auto& doc : documents_) {
        if (doc.get() != object) continue;
        selected_ = doc.get();
        selectedImage_ = doc->Images().empty() ? nullptr : doc->Images().front().get();
        return 1;
    }
    return 0;
}

// loadedFile_ changes only on success, so a failed load keeps the earlier path.
int TLectern::LoadFromFile(const std::filesystem::path& fileName, std::u16string_view password) {
    lastError_ = 0;
    loadProblem_.clear();
    return Guard([&] {
        const int result =
            LoadDocument([&](TPDFDocument& doc) { return doc.LoadFromFile(fileName, password); });
        if (result) loadedFile_ = fileName;
        return result;
    });
}

int TLectern::LoadFromMappedFile(const std::shared_ptr<const TMappedFile>& file, std::u16string_view password) {
    lastError_ = 0;
    loadProblem_.clear();
    // A null mapping fails with no error code.
    if (!file) return 0;
    return Guard([&] {
        const int result = LoadDocument([&](TPDFDocument& doc) { return doc.LoadFromMap(file, password); });
        if (result) loadedFile_ = file->Path();
        return result;
    });
}

// The whole stream is read into memory; LoadFromBytes then clears the error state.
int TLectern::LoadFromStream(std::istream& stream, std::u16string_view password) {
    return Guard([&] {
        std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        return LoadFromBytes(std::move(bytes), password);
    });
}

int TLectern::LoadFromBytes(std::string bytes, std::u16string_view password) {
    lastError_ = 0;
    loadProblem_.clear();
    return Guard([&] {
        return LoadDocument([&](TPDFDocument& doc) { return doc.LoadFromBytes(std::move(bytes), password); });
    });
}

// The loader's result is 0 for success, a negative value when the file can't be opened (a problem
// text but no code), 1 for a wrong password, and any other value for not a PDF. A failed document
// is destroyed here and the previous selection stays.
int TLectern::LoadDocument(const std::function<int(TPDFDocument&)>& load) {
    auto doc = std::make_unique<TPDFDocument>();
    doc->SetMetadataFactory([] { return std::make_unique<TLarkspurPDFLibraryXMP>(); });
    const int result = load(*doc);
    // A file that cannot be opened gives 0 and no code.
    if (result < 0) {
        loadProblem_ = doc->loadProblem;
        return 0;
    }
    if (result != 0) {
        lastError_ = result == 1 ? kErrorPassword : kErrorNotPdf;
        // Only result 2 carries a problem text; a result of 3 gives kErrorNotPdf with loadProblem_
        // left empty.
        if (result == 2) loadProblem_ = doc->loadProblem;
        return 0;
    }
    TPDFDocument* raw = doc.get();
    documents_.push_back(std::move(doc));
    SelectDocument(HandleOf(raw));
    return 1;
}

// Parent 0 makes a top-level bookmark. The new item is remembered in outlineItems_ so that its
// handle can serve as a later parent.
int TLectern::NewOutline(std::int32_t parent, std::u16string_view title, int destPage, double destPosition) {
    return Guard([&] {
        TPDFIndRef* parentRef = nullptr;
        if (parent != 0) {
            // Only references the facade handed out as bookmarks count as parents.
            const void* object = ObjectAt(parent);
            if (!object || !outlineItems_.count(object)) return 0;
            // Handles are stored as const void*, so the const is cast away to get the reference
            // back.
            parentRef = static_cast<TPDFIndRef*>(const_cast<void*>(object));
            // A bookmark of another document: linking across the two would corrupt both.
            if (parentRef->Store() != &selected_->Store()) return 0;
        }
        // destPosition is in caller units and is converted by unitScale like every other length.
        TPDFIndRef* item = selected_->NewOutlineItem(parentRef, title, destPosition / selected_->unitScale, destPage);
        if (!item) return 0;
        outlineItems_.insert(item);
        return static_cast<int>(HandleOf(item));
    });
}

// Bit i is set only when switch i is exactly 1; values such as 2 or -1 count as off. Bits 16 to 23
// hold the low byte XORed with the low byte of kPermissionCheckConstant, which Encrypt checks. For
// example, printing and copying give bits = 3 and a result of 3 | ((3 ^ c) << 16).
int TLectern::EncodePermissions(int canPrint, int canCopy, int canChange, int canAddNotes, int canFillFields,
                                int canCopyAccess, int canAssemble, int canPrintFull) {
    const int switches[] = {canPrint,      canCopy,       canChange,   canAddNotes,
                            canFillFields, canCopyAccess, canAssemble, canPrintFull};
    int bits = 0;
    for (int i = 0; i < 8; ++i)
        if (switches[i] == 1) bits |= 1 << i;
    return bits | ((bits ^ (kPermissionCheckConstant & 0xFF)) << 16);
}

// The refusals are checked in order: already encrypted, archival, strength outside 0 to 4, then a
// bad check byte. Each sets its own lastError_ code before anything is changed.
int TLectern::Encrypt(std::u16string_view ownerPassword, std::u16string_view userPassword, int strength,
                      int permissions) {
    lastError_ = 0;
    if (selected_->encryptionState != 0) {
        lastError_ = kErrorAlreadyEncrypted;
        return 0;
    }
    if (selected_->archival) {
        lastError_ = kErrorArchival;
        return 0;
    }
    if (strength < 0 || strength > 4) {
        lastError_ = kErrorBadStrength;
        return 0;
    }
    // Only a value built the way EncodePermissions builds it passes this check.
    const int switches = permissions & 0xFF;
    if (((permissions >> 16) & 0xFF) != (switches ^ (kPermissionCheckConstant & 0xFF))) {
        lastError_ = kErrorBadPermissions;
        return 0;
    }
    return Guard([&] {
        static constexpr int kCodes[] = {kHandlerRc4Bits40, kHandlerRc4Bits128, kHandlerAes128,
                                         kHandlerAes256R5, kHandlerAes256R6};
        // The eight switches are split into the high four (fill fields, copy for access, assemble,
        // print in full) and the low four (print, copy, change, add notes).
        if (!SetupEncryption(*selected_, ownerPassword, userPassword, switches >> 4, switches & 15,
                             kCodes[strength])) {
            lastError_ = kErrorEncryptionSetup;
            return 0;
        }
        // Strength 2 (AES-128) needs version 1.6, strengths 3 and 4 need 1.7, and strength 4 also
        // needs extension level 8.
        if (strength == 2) selected_->RaiseVersion("1.6");
        if (strength >= 3) selected_->RaiseVersion("1.7");
        if (strength == 4) selected_->SetExtensionLevel("8");
        return 1;
    });
}

// Keys 0 to 9 are accepted. Success is judged by reading the value back through GetInformation. A
// version outside the eight listed is ignored and then fails that comparison. A date is reported
// as set only when given in the full 23-character form, because the read-back completes shorter
// ones.
int TLectern::SetInformation(int key, std::u16string_view value) {
    lastError_ = 0;
    if (key < 0 || key > 9) {
        lastError_ = kErrorBadInformationKey;
        return 0;
    }
    return Guard([&] {
        if (key == 0) {
            static constexpr std::u16string_view kVersions[] = {u"1.0", u"1.1", u"1.2", u"1.3",
                                                                u"1.4", u"1.5", u"1.6", u"1.7"};
            for (auto v : kVersions)
                if (value == v) selected_->SetVersion(std::string(v.begin(), v.end()));
        } else if (key == 9) {
            // dc:subject has no counterpart in GetInformation, so it reports success without a
            // read-back.
            selected_->SetInfo("dc:subject", value);
            return 1;
        } else {
            // Setting ModDate marks it as chosen by the caller, so SaveToFile leaves it alone.
            if (key == 8) selected_->dateSet = true;
            selected_->SetInfo(kInfoKeys[key], value);
        }
        return GetInformation(key) == value ? 1 : 0;
    });
}

// Key 0 gives the version and keys 1 to 8 give information entries; key 9 and anything out of
// range give an empty string without an error code.
std::u16string TLectern::GetInformation(int key) {
    lastError_ = 0;
    if (key == 0) {
        const std::string& v = selected_->Version();
        return std::u16string(v.begin(), v.end());
    }
    if (key < 1 || key > 8) return {};
    std::u16string value = selected_->GetInfo(kInfoKeys[key]);
    // Keys 7 and 8 are dates.
    if (key >= 7) {
        // Dates are completed to the full 23-character form.
        if (value.substr(0, 2) != u"D:") value = u"D:" + value;
        static constexpr std::u16string_view kTail = u"0101000000-00'00'";
        // The tail is cut so that the total length comes to 23. A 6-character value "D:" plus four
        // digits takes all 17 tail characters; an 8-character one takes the tail from position 2
        // (15 characters); a 22-character one takes only the final apostrophe. An empty stored
        // date becomes "D:", which is too short and fails.
        if (value.size() >= 6 && value.size() <= 22) value += kTail.substr(value.size() - 6);
        if (value.size() != 23) {
            lastError_ = kErrorBadDate;
            return {};
        }
    }
    return value;
}

// Archival and encryption exclude each other, mirroring the check in Encrypt. Only on == 1 turns
// archival on; any other value that passes the check turns it off.
int TLectern::SetArchival(int on) {
    if (on && selected_->encryptionState != 0) {
        lastError_ = kErrorArchival;
        return 0;
    }
    selected_->archival = on == 1;
    return 1;
}

int TLectern::SetPageMode(int mode) {
    // A mode outside 0 to 5 becomes 0 instead of failing.
    if (mode < 0 || mode > 5) mode = 0;
    return selected_->SetPageMode(mode) ? 1 : 0;
}

int TLectern::SaveToFile(const std::filesystem::path& fileName) {
    lastError_ = 0;
    return Guard([&] {
        // ModDate is refreshed at each save unless the caller set key 8.
        if (!selected_->dateSet) selected_->SetInfo("ModDate", Now());
        saveErrno_ = 0;
        saveProblem_.clear();
        const bool saved = selected_->SaveToFile(fileName);
        // The document's errno and problem text are copied after every save, successful or not.
        saveErrno_ = selected_->saveError;
        saveProblem_ = selected_->saveProblem;
        return saved ? 1 : 0;
    });
}

// The new page goes after the last one with the current page size. Success requires the count to
// have grown to it and the page to be selected; the result is the new page number.
int TLectern::NewPage() {
    return Guard([&] {
        TPDFPageTree* tree = selected_->PageTree();
        if (!tree) return 0;
        const int next = tree->PageCount() + 1;
        tree->NewPages(next, 1, tree->GetPageWidth(), tree->GetPageHeight());
        return next == tree->PageCount() && tree->SelectedPageNumber() == next ? next : 0;
    });
}

int TLectern::PageCount() { return selected_->PageTree() ? selected_->PageTree()->PageCount() : 0; }

double TLectern::PageWidth() {
    return selected_->PageTree() ? selected_->PageTree()->GetPageWidth() * selected_->unitScale : 0;
}

double TLectern::PageHeight() {
    return selected_->PageTree() ? selected_->PageTree()->GetPageHeight() * selected_->unitScale : 0;
}

// A size is accepted only when it is finite, no larger than 2^31-1 in magnitude after conversion,
// and read back exactly. Otherwise the old size is put back and 0 returned.
int TLectern::SetPageDimensions(double width, double height) {
    TPDFPageTree* tree = selected_->PageTree();
    if (!tree) return 0;
    const double oldWidth = tree->GetPageWidth(), oldHeight = tree->GetPageHeight();
    const double w = width / selected_->unitScale, h = height / selected_->unitScale;
    // The box is written as numbers readers must hold in a 32-bit integer; beyond that they refuse or wrap it.
    constexpr double kLargestSide = 2147483647.0;
    if (!std::isfinite(w) || !std::isfinite(h) || std::fabs(w) > kLargestSide || std::fabs(h) > kLargestSide)
        return 0;
    tree->SetPageWidth(w);
    tree->SetPageHeight(h);
    if (tree->GetPageWidth() == w && tree->GetPageHeight() == h) return 1;
    tree->SetPageWidth(oldWidth);
    tree->SetPageHeight(oldHeight);
    return 0;
}

// ASCII letters are upper-cased and characters above 255 become '?', so such a name matches no
// paper. Surrounding bytes below 33 are trimmed only when LANDSCAPE was found, so " A4" without it
// matches nothing. For example, "a4 landscape" becomes "A4", and 210 x 297 mm turns into 841.89 x
// 595.28 points. LEDGER keeps its stored orientation.
std::optional<std::array<double, 2>> PaperDimensions(std::u16string_view paperName) {
    std::string name;
    for (char16_t c : paperName) {
        char b = c < 256 ? static_cast<char>(c) : '?';
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        name += b;
    }
    bool landscape = false;
    if (const std::size_t at = name.find("LANDSCAPE"); at != std::string::npos) {
        name.erase(at, 9);
        const auto keep = [](char c) { return static_cast<unsigned char>(c) >= 33; };
        while (!name.empty() && !keep(name.back())) name.pop_back();
        std::size_t first = 0;
        while (first < name.size() && !keep(name[first])) ++first;
        name.erase(0, first);
        landscape = name != "LEDGER";
    }
    for (const Paper& paper : kPapers) {
        if (paper.name != name) continue;
        double w = paper.widthMm / 25.4 * 72, h = paper.heightMm / 25.4 * 72;
        if (landscape) std::swap(w, h);
        return std::array<double, 2>{w, h};
    }
    return std::nullopt;
}

// Unlike SetPageDimensions, the size is set without reading it back.
int TLectern::SetPageSize(std::u16string_view paperName) {
    const auto size = PaperDimensions(paperName);
    if (!size) return 0;
    TPDFPageTree* tree = selected_->PageTree();
    if (!tree) return 0;
    tree->SetPageWidth((*size)[0]);
    tree->SetPageHeight((*size)[1]);
    return 1;
}

int TLectern::SetCompressImages(int compress) {
    if (compress != 0 && compress != 1) return 0;
    selected_->compressImages = compress;
    return 1;
}

void TLectern::SetBilevelCodec(TBilevelCodec codec) { selected_->bilevelCodec = codec; }

int TLectern::AddImageFromStream(std::istream& stream, int options) {
    return Guard([&] {
        const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        return AddImageFromBytes(bytes, options);
    });
}

int TLectern::AddImageFromBytes(std::string_view bytes, int options, int pageIndex, std::uint32_t directory) {
    return AddImage(bytes, options, pageIndex, directory, nullptr);
}

// The mapping is passed along so that a TIFF page's single strip can stay in the mapped file
// instead of being copied.
int TLectern::AddImageFromFile(const std::shared_ptr<const TMappedFile>& file, int options, int pageIndex,
                               std::uint32_t directory) {
    if (!file) return 0;
    return AddImage(file->View(), options, pageIndex, directory, file);
}

// 16-bit samples need at least version 1.5. The versions are compared as strings, which orders
// single-digit forms such as "1.4" < "1.5". The new picture becomes the selected one.
int TLectern::AddImage(std::string_view bytes, int options, int pageIndex, std::uint32_t directory,
                       const std::shared_ptr<const TMappedFile>& file) {
    return Guard([&] {
        TPDFImage* image = selected_->AddImage(bytes, options, pageIndex, directory, file);
        if (!image) return 0;
        if (image->sixteenBit && selected_->Version() < "1.5") selected_->SetVersion("1.5");
        selectedImage_ = image;
        return static_cast<int>(HandleOf(image));
    });
}

int TLectern::AddBitmapImage(const TPDFPicture& picture, int options) {
    return Guard([&] {
        TPDFImage* image = selected_->AddPictureImage(picture, options);
        if (!image) return 0;
        if (image->sixteenBit && selected_->Version() < "1.5") selected_->SetVersion("1.5");
        selectedImage_ = image;
        return static_cast<int>(HandleOf(image));
    });
}

std::string TLectern::ImageProblem() const {
    return selected_ ? selected_->lastImageProblem : std::string();
}

bool TLectern::ImageProfileDropped() const { return selected_ && selected_->lastImageProfileDropped; }

int TLectern::GetImagePageCount(const std::filesystem::path& fileName) {
    return Guard([&] { return CountImageFilePages(fileName); });
}

int TLectern::MirrorImage(int mirrored) {
    if (!selectedImage_) return 0;
    selectedImage_->mirrored = mirrored == 1;
    return 1;
}

// Unsharing comes first, so an identical picture imported earlier keeps its look. Mode 1 restores
// the normal look and any other mode makes the picture negative.
int TLectern::InvertImage(int mode) {
    if (!selectedImage_) return 0;
    // An identical picture imported earlier keeps its look.
    if (!Guard([&] { return selected_->UnshareImage(*selectedImage_) ? 1 : 0; })) return 0;
    return selectedImage_->InvertDecode(mode == 1) ? 1 : 0;
}

int TLectern::ImageWidth() {
    lastError_ = 0;
    return selectedImage_ ? selectedImage_->LayoutWidth() : 0;
}

int TLectern::ImageHeight() {
    lastError_ = 0;
    return selectedImage_ ? selectedImage_->LayoutHeight() : 0;
}

// Only positive sizes are accepted; they then replace the pixel size in LayoutWidth and
// LayoutHeight.
int TLectern::SetImageLayoutSize(int width, int height) {
    if (!selectedImage_ || width <= 0 || height <= 0) return 0;
    selectedImage_->layoutWidth = width;
    selectedImage_->layoutHeight = height;
    return 1;
}

// The picture is added to the page's resources before it is painted.
int TLectern::DrawRotatedImage(double left, double top, double width, double height, double angle) {
    TPDFPageTree* tree = selected_->PageTree();
    if (!selectedImage_ || !tree) return 0;
    const double scale = selected_->unitScale;
    tree->AddImageResource(*selectedImage_);
    tree->PaintRotatedImage(*selectedImage_, left / scale, top / scale, width / scale, height / scale, angle);
    return 1;
}

// The picture is scaled by t, the smaller of the two box-to-picture ratios, so it fits the box
// with its proportions kept. Quarter turns swap the extents being fitted. Alignment 0 is left or
// top, 1 centre, and 2 right or bottom; y is the top edge and decreases downwards. For example,
// 200 x 100 pixels in a 400 x 400 box give t = 2, a drawing of 400 x 200, and centring moves y
// down by 100.
int TLectern::FitImage(double left, double top, double width, double height, int hAlign, int vAlign, int rotate) {
    TPDFPageTree* tree = selected_->PageTree();
    if (!selectedImage_ || !tree || hAlign < 0 || hAlign > 2 || vAlign < 0 || vAlign > 2 || rotate < 0 || rotate > 3)
        return 0;
    const TPDFImage& image = *selectedImage_;
    double iw = image.LayoutWidth(), ih = image.LayoutHeight();
    if (iw <= 0 || ih <= 0) return 0; // nothing to scale
    const std::int32_t hr = image.xResolution, vr = image.yResolution;
    if (hr != 0 && vr != 0 && hr != vr) {
        // Non-square pixels: the width in vertical-resolution units, at least one pixel.
        const std::int64_t product = static_cast<std::int64_t>(image.LayoutWidth()) * vr;
        iw = std::max(1.0, std::nearbyint(static_cast<double>(product) / hr));
    }
    const bool quarter = rotate == 1 || rotate == 2;
    const double a = quarter ? ih : iw, b = quarter ? iw : ih;
    const double scale = selected_->unitScale;
    double x = left / scale, y = top / scale;
    const double bw = width / scale, bh = height / scale;
    double t = bh / b;
    if (bw / a < t) t = bw / a;
    if (hAlign == 1) x += (bw - a * t) / 2;
    if (hAlign == 2) x += bw - a * t;
    if (vAlign == 1) y -= (bh - b * t) / 2;
    if (vAlign == 2) y = y - bh + b * t;
    tree->AddImageResource(image);
    const double dw = iw * t, dh = ih * t;
    switch (rotate) {
    case 0: tree->PaintImage(image, x, y, dw, dh); break;
    case 1: tree->PaintRotatedImage(image, x + dh, y - dw, dw, dh, 90); break;
    case 2: tree->PaintRotatedImage(image, x, y, dw, dh, -90); break;
    case 3: tree->PaintRotatedImage(image, x + dw, y, dw, dh, 180); break;
    }
    return 1;
}

// Without a page tree there is no matrix.
std::optional<std::array<double, 6>> TLectern::LastImageMatrix() const {
    const TPDFPageTree* tree = selected_->PageTree();
    return tree ? tree->LastImageMatrix() : std::nullopt;
}

int TLectern::AddInvisibleText(const std::vector<TTextWord>& words, const std::array<double, 6>& imageMatrix) {
    return Guard([&] { return pictavo::AddInvisibleText(*selected_, words, imageMatrix) ? 1 : 0; });
}

// The page number is range-checked before switching. The last image matrix is then cleared, so a
// matrix from the previous page is not used on the new one.
int TLectern::SelectPage(int number) {
    TPDFPageTree* tree = selected_->PageTree();
    if (!tree || number < 1 || number > tree->PageCount()) return 0;
    return Guard([&] {
        tree->SelectPage(number);
        if (tree->SelectedPageNumber() != number) return 0;
        tree->ForgetImageMatrix();
        return 1;
    });
}

} // namespace pictavo
