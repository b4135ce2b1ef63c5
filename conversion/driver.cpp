#include "conversion/driver.h"

#include "conversion/conversion_error.h"
#include "conversion/convert_page.h"
#include "conversion/keep_original.h"
#include "conversion/ordered_work.h"
#include "conversion/page_layout.h"
#include "pdf/document.h"
#include "pdf/file_bytes.h"
#include "pdf/image_import.h"
#include "pdf/lectern.h"
#include "pdf/output_file.h"
#include "pdf/picture_storage.h"
#include "pdf/singleimage/single_image_writer.h"
#include "pdf/text_encoding.h"
#include "platform/imaging/imaging.h"
#include "platform/imaging/ocr.h"
#include "platform/imaging/scanner.h"
#include "platform/imaging/tiff_page.h"
#include "platform/temp/temp_folder.h"
#include "settings/output_settings_key.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {

namespace names = OutputSettingNames;

std::string OutputValues::Get(std::string_view name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

void OutputValues::Set(std::string_view name, std::string text) {
    values[std::string(name)] = std::move(text);
    if (const auto it = unreadable.find(name); it != unreadable.end()) unreadable.erase(it);
}

OutputValues OutputValues::Read(const OutputSettingsKey& key) {
    OutputValues stored;
    for (std::string_view name : names::All) {
        const bool password = name == names::OpenPassword || name == names::OwnerPassword;
        std::optional<std::string> text = password ? key.ReadStoredPassword(name) : key.ReadStoredValue(name);
        if (!key.IsOpen()) text.reset();
        stored.Set(name, text.value_or(std::string()));
        if (!text) stored.unreadable.emplace(name);
        if (!text && password && stored.passwordProblem.empty())
            stored.passwordProblem = key.PasswordProblem();
    }
    return stored;
}

bool OutputValues::SecurityOn() const {
    return !Readable(names::AddSecurityCheck) || Get(names::AddSecurityCheck) == kTrueText;
}

bool OutputValues::ArchivalOn() const {
    return Get(names::ArchivalPdfCheck) == kTrueText;
}

SecuritySnapshot SecuritySnapshot::FromStored(const OutputValues& stored) {
    SecuritySnapshot snapshot;
    if (!stored.SecurityOn()) return snapshot;
    const auto on = [&](std::string_view name) { return stored.Get(name) == kTrueText ? 1 : 0; };
    snapshot.flags = {on(names::AllowPrint),      on(names::AllowCopy),     on(names::AllowChange),
                      on(names::AllowAnnotation), on(names::AllowFormFill), on(names::AllowCopyacce),
                      on(names::AllowAssemble),
                      on(names::AllowPrint) && stored.Get(names::Print) == kPrintHigh ? 1 : 0};
    snapshot.openPassword = stored.Get(names::OpenPassword);
    snapshot.ownerPassword = stored.Get(names::OwnerPassword);
    snapshot.openPasswordUnreadable = !stored.Readable(names::OpenPassword);
    snapshot.ownerPasswordUnreadable = !stored.Readable(names::OwnerPassword);
    return snapshot;
}

std::string FileNameOf(const std::filesystem::path& path) { return path.filename().string(); }

std::string BaseNameOf(const std::filesystem::path& path) {
    const std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FileNameOf(const ConversionRow& row) { return row.name.empty() ? FileNameOf(row.filePath) : row.name; }
std::string BaseNameOf(const ConversionRow& row) { return row.name.empty() ? BaseNameOf(row.filePath) : row.name; }

namespace {

bool TypedName(const ConversionRequest& request) {
    return request.namePatternIndex < 1 || request.namePatternIndex >= static_cast<int>(kNamePatternItems.size());
}

std::string WithoutPdfExtension(std::string name) {
    static constexpr std::string_view kPdf = ".pdf";
    if (name.size() >= kPdf.size() &&
        std::equal(kPdf.begin(), kPdf.end(), name.end() - kPdf.size(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        name.resize(name.size() - kPdf.size());
    return name;
}

} // namespace

std::string NameProblem(std::string_view typedName) {
    const std::string name = WithoutPdfExtension(std::string(typedName));
    const std::string_view trimmed = TrimText(name);
    if (trimmed.empty()) return "the name of the PDF is empty";
    if (name.find('/') != std::string::npos)
        return "the name of the PDF cannot hold '/': it names a file in the output folder, not a path";
    if (trimmed == "." || trimmed == "..") return "'" + std::string(trimmed) + "' cannot name the PDF";
    return {};
}

std::string SinglePdfNameProblem(const ConversionRequest& request) {
    if (request.mode != OutputMode::SinglePdf || !TypedName(request) || TrimText(request.namePatternText).empty())
        return {};
    return NameProblem(request.namePatternText);
}

std::string SinglePdfName(const ConversionRequest& request) {
    if (TypedName(request)) return WithoutPdfExtension(request.namePatternText);
    if (request.rows.empty()) return request.namePatternText;
    const std::string first = BaseNameOf(request.rows.front());
    const std::string last = BaseNameOf(request.rows.back());
    switch (request.namePatternIndex) {
    case 1: return first;
    case 2: return last;
    case 3: return first + "_" + last;
    default: return last + "_" + first;
    }
}

namespace {

// The folder exactly as chosen: blanks at its ends are part of its name.
std::filesystem::path OutputPath(const std::filesystem::path& folder, const std::string& name) {
    return folder / (name + ".pdf");
}

// The file of page `page` (0-based) of a multi-page row, in the per-page modes: "scan_3.pdf".
std::filesystem::path PageOutputPath(const std::filesystem::path& folder, const ConversionRow& row, int page) {
    return OutputPath(folder, BaseNameOf(row) + "_" + std::to_string(page + 1));
}

class Progress {
public:
    explicit Progress(ConversionHost& host) : host_(host) {}
    void Show(int maximum) {
        position_ = 0;
        maximum_ = maximum;
        host_.Progress(position_, maximum_, true);
    }
    void Step() { host_.Progress(++position_, maximum_, true); }
    void Hide() { host_.Progress(0, maximum_, false); }

private:
    ConversionHost& host_;
    int position_ = 0, maximum_ = 0;
};

// Why a file could not be written, as a user would want to read it; `error` is the failing call's errno.
std::string WhyNotWritable(const std::filesystem::path& path, int error) {
    std::error_code ec;
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    if (!std::filesystem::is_directory(folder, ec)) return "the folder " + PrintableName(folder) + " does not exist";
    if (std::filesystem::is_directory(path, ec)) return "a folder of that name is in the way";
    if (error != 0) return std::strerror(error);
    if (access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
    return "writing the file failed";
}

// Thrown at a stop point when the caller asked the run to stop; never reaches the caller.
struct ConversionStopped {};

// Thrown before the folder is asked for when inputs would write one output; told through the host.
struct OutputsCollide {
    std::vector<OutputCollision> collisions;
};

class Driver {
public:
    Driver(const ConversionRequest& request, ConversionHost& host, ConversionOutcome& outcome)
        : request_(request), host_(host), outcome_(outcome), progress_(host), scanSettings_(request.settings) {
        scanSettings_.CheckBoxPageFromResolution = true;
    }

    void Run();

private:
    // Where a run may stop: before each page and before each file is saved.
    void StopPoint() const {
        if (request_.stop && request_.stop->load() != 0) throw ConversionStopped{};
    }
    std::unique_ptr<TLectern> NewDocument();
    TBilevelCodec BilevelCodec() const;
    std::u16string BookmarkTitle(const ConversionRow& row) const;
    void RowBookmark(TLectern& lectern, const ConversionRow& row);
    void Finish(std::unique_ptr<TLectern> lectern, const std::filesystem::path& path);
    struct PageTask {
        std::filesystem::path file;
        int page;
        bool scanned;
    };
    // The request's settings, a scanned row's page following its picture's resolution.
    const PageImageSettings& SettingsFor(bool scanned) const { return scanned ? scanSettings_ : request_.settings; }
    std::vector<PageTask> CountPages();
    void RefuseOutputsOverInputs(const std::filesystem::path& folder) const;
    std::vector<PageTask> tasks_; // every page of the run, counted before any work
    void StartPageWork();
    void ConvertPage(TLectern& lectern, const ConversionRow& row, int page);
    void ConvertRowPages(TLectern& lectern, const ConversionRow& row, int pageCount);
    void Complete(const std::string& question, const std::filesystem::path& open);
    void SetInformation(TLectern& lectern);

    void SingleMode(const std::filesystem::path& folder);
    void ImageMode(const std::filesystem::path& folder);
    void PageMode(const std::filesystem::path& folder);
    void AutoSingle(const std::filesystem::path& folder);
    // `perPage`: a multi-page row gives a file per page, as the per-page mode does.
    void AutoPerImage(const std::filesystem::path& folder, bool perPage);
    struct AutoPicture {
        // Stored as every other page is: a JPEG (kept or coded again), or the picture as the PDF library
        // decides.
        std::string jpeg;
        TPDFPicture picture;
        int width = 0, height = 0;
        double pointsPerPixelX = 0.75, pointsPerPixelY = 0.75; // 96 dpi; a scanned page its own resolution
        TPreparedPage text; // the recognised words, when asked for
    };
    // A page of the single-image writer's file with the words to lay over it after the file is read back.
    struct AutoText {
        int page = 0;
        std::array<double, 6> imageMatrix{};
        TPreparedPage text;
    };
    void RequireOcr() const;
    // The totals of the outcome: every row's file once (a scanned row its picture), every file written once.
    void CountBytes();
    void ReportPage(const TPreparedPage& page, bool profileDropped = false);
    void AddAutoText(TLectern& lectern);
    std::vector<AutoText> autoTexts_;
    void StartAutoWork();
    // `page`: the number the picture's page has in the writer's file; `frame`: the page of the row's file.
    void AddAutoPage(TSIPDFWriter& writer, const ConversionRow& row, int frame, int page);
    void AutoRowBookmark(TLectern& lectern, const ConversionRow& row, int page);
    // The writer's file under a private temporary name, not yet final: it may still need encrypting.
    std::unique_ptr<TOutputFile> FinishWriter(TSIPDFWriter& writer, const std::filesystem::path& path);
    std::unique_ptr<TLectern> Reopen(TOutputFile& draft);

    // The pages the run writes, as counted when it started (a row of 0 or 1 pages gives one).
    int CountedPages() const {
        int total = 0;
        for (const int n : pageCounts_) total += std::max(n, 1);
        return total;
    }
    int TotalPages() const {
        int total = 0;
        for (const ConversionRow& row : request_.rows) total += row.pages;
        return total;
    }
    bool Stored(std::string_view name, std::string_view text) const { return request_.stored.Get(name) == text; }

    const ConversionRequest& request_;
    ConversionHost& host_;
    ConversionOutcome& outcome_;
    Progress progress_;
    PageImageSettings scanSettings_;
    std::unique_ptr<TPrivateTempFolder> temp_;
    std::vector<int> pageCounts_; // the facade's page count of each row
    std::vector<std::unique_ptr<TPageConverter>> converters_; // one per slot of the page work
    std::unique_ptr<TOrderedWork<TPreparedPage>> pages_;
    std::unique_ptr<TPageConverter> fallback_;
    std::unique_ptr<TOrderedWork<AutoPicture>> autoPictures_;
};

void Driver::Run() {
    if (TrimText(request_.namePatternText).empty() || request_.rows.empty()) return;
    if (const std::string problem = SinglePdfNameProblem(request_); !problem.empty())
        throw ConversionError("\"" + request_.namePatternText + "\": " + problem);
    if (request_.archival && request_.securityChecked)
        throw ConversionError("An archival PDF (PDF/A) cannot be protected with a password: turn off either "
                              "Archival PDF or Add Security in Output Settings");
    // Protecting with a password that cannot be read would protect with none: refused before any work.
    if (request_.securityChecked &&
        (request_.security.openPasswordUnreadable || request_.security.ownerPasswordUnreadable))
        throw ConversionError(request_.stored.passwordProblem.empty()
                                  ? std::string(kStoredPasswordsUnreadable)
                                  : request_.stored.passwordProblem);
    // Settings that cannot work are said before the folder is asked for.
    if (!request_.autoSettings) RequireUsable(request_.settings);
    RequireOcr();
    // One PDF replacing another is refused before anything is asked; only the per-page names need the pages.
    const bool countFirst = request_.mode == OutputMode::PageToNewPdf;
    if (countFirst) tasks_ = CountPages();
    if (OutputPlan names = PlanOutputs(request_, {}, pageCounts_); !names.collisions.empty())
        throw OutputsCollide{std::move(names.collisions)};
    const auto folder = host_.ChooseFolder();
    if (!folder) {
        outcome_.status = ConversionOutcome::Status::Cancelled;
        return;
    }
    if (!countFirst) tasks_ = CountPages();
    RefuseOutputsOverInputs(*folder);
    if (const auto existing = PlanOutputs(request_, *folder, pageCounts_).Existing();
        !existing.empty() && !host_.ConfirmReplace(existing)) {
        outcome_.status = ConversionOutcome::Status::Cancelled;
        return;
    }
    if (request_.autoSettings) {
        StartAutoWork();
        if (request_.mode == OutputMode::SinglePdf) AutoSingle(*folder);
        else AutoPerImage(*folder, request_.mode == OutputMode::PageToNewPdf);
        return;
    }
    temp_ = std::make_unique<TPrivateTempFolder>();
    StartPageWork();
    switch (request_.mode) {
    case OutputMode::SinglePdf: SingleMode(*folder); break;
    case OutputMode::ImageToNewPdf: ImageMode(*folder); break;
    case OutputMode::PageToNewPdf: PageMode(*folder); break;
    }
}

// Languages that are not installed would leave every page without its text: said once, before any work.
void Driver::RequireOcr() const {
    if (!request_.settings.CheckBoxOcr) return;
    try {
        ThreadOcrEngine(request_.settings.EditOcrLanguages);
    } catch (const OcrError& e) {
        throw ConversionError("Text recognition cannot start: " + std::string(e.what()));
    }
}

void Driver::ReportPage(const TPreparedPage& page, bool profileDropped) {
    PageReport report;
    report.file = page.fileName;
    report.page = page.pageIndex;
    report.kept = page.kept;
    report.reason = page.reason;
    report.profileDropped = profileDropped;
    if (request_.settings.CheckBoxOcr) {
        report.textLayer = page.recognised;
        report.words = static_cast<int>(page.words.size());
        report.textProblem = page.recognised ? "" : page.textProblem;
        if (!page.recognised)
            host_.Warn(PrintableName(FileNameOf(page.fileName)) + ": page " + std::to_string(page.pageIndex + 1) +
                       " has no text layer: " + page.textProblem);
    }
    outcome_.pages.push_back(std::move(report));
}

void Driver::CountBytes() {
    const auto sizeOf = [](const std::filesystem::path& path) -> std::uint64_t {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec ? 0 : size;
    };
    std::set<std::filesystem::path> read, written;
    outcome_.bytesRead = outcome_.bytesWritten = 0;
    for (const ConversionRow& row : request_.rows)
        if (read.insert(row.filePath).second)
            outcome_.bytesRead += row.scanned ? ScannedPictureBytes(row.filePath) : sizeOf(row.filePath);
    for (const std::filesystem::path& path : outcome_.written)
        if (written.insert(path).second) outcome_.bytesWritten += sizeOf(path);
}

void Driver::SetInformation(TLectern& lectern) {
    if (request_.archival) lectern.SetArchival(1);
    lectern.SetInformation(5, kCreatorText);
    lectern.SetInformation(6, kProducerText);
    lectern.SetInformation(1, Utf8ToWide(request_.stored.Get(names::Author)));
    lectern.SetInformation(2, Utf8ToWide(request_.stored.Get(names::Title)));
    lectern.SetInformation(3, Utf8ToWide(request_.stored.Get(names::Subject)));
    lectern.SetInformation(4, Utf8ToWide(request_.stored.Get(names::Keywords)));
}

TBilevelCodec Driver::BilevelCodec() const {
    switch (request_.bwCodec) {
    case ConversionRequest::BwCodec::Jbig2: return TBilevelCodec::Jbig2;
    case ConversionRequest::BwCodec::Auto: return TBilevelCodec::Smaller;
    default: return TBilevelCodec::Group4;
    }
}

std::unique_ptr<TLectern> Driver::NewDocument() {
    auto lectern = std::make_unique<TLectern>();
    lectern->SetBilevelCodec(BilevelCodec());
    // Hundreds of pictures: their data waits on disk, not in memory, until the save.
    lectern->SelectedDocument()->SpoolImages(true);
    SetInformation(*lectern);
    return lectern;
}

std::u16string Driver::BookmarkTitle(const ConversionRow& row) const {
    return Utf8ToWide(Stored(names::AddBookMarkWOExtension, kBookmarkOn) ? BaseNameOf(row) : FileNameOf(row));
}

// Called once the row's first page is sized: the bookmark shows the top of that page, whatever the size of
// the page before it.
void Driver::RowBookmark(TLectern& lectern, const ConversionRow& row) {
    if (!Stored(names::AddBookMark, kBookmarkOn)) return;
    lectern.NewOutline(0, BookmarkTitle(row), lectern.PageCount(), lectern.PageHeight());
    if (Stored(names::ShowBookmarkPanel, kBookmarkOn)) lectern.SetPageMode(1);
}

void Driver::Finish(std::unique_ptr<TLectern> lectern, const std::filesystem::path& path) {
    StopPoint();
    if (request_.securityChecked) {
        const auto& f = request_.security.flags;
        const int permissions = lectern->EncodePermissions(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
        if (lectern->Encrypt(Utf8ToWide(request_.security.ownerPassword),
                             Utf8ToWide(request_.security.openPassword), 1, permissions) != 1)
            throw ConversionError(PrintableName(path.filename()) + " cannot be protected: the security settings were refused");
    }
    if (lectern->SaveToFile(path) != 1) {
        if (!lectern->LastSaveProblem().empty())
            throw ConversionError(PrintableName(path) + " cannot be written: " + lectern->LastSaveProblem());
        throw ConversionError(PrintableName(path) + " cannot be written: " +
                              WhyNotWritable(path, lectern->SaveErrno()));
    }
    outcome_.written.push_back(path);
}

// The page count of a picture file (0 when it cannot be read). A TIFF file's directories are walked through
// the cache the workers take its pages from, so the file is mapped and walked once; the kinds the PDF library
// does not read itself (multi-page PCX, DICOM frames ...) are counted by the imaging layer.
int PageCountOf(const std::filesystem::path& file) {
    try {
        switch (DetectImageFormat(ReadFileHead(file, 16))) {
        case kImageTiff: {
            const auto tiff = imaging::MapTiffDirectories(file);
            return tiff ? static_cast<int>(tiff->offsets.size()) : 0;
        }
        case kImageJpeg:
        case kImagePng:
        case kImageGif:
        case kImageBmp: return CountImageFilePages(file);
        default: return ImageFrameCount(file);
        }
    } catch (...) {
        return 0;
    }
}

// Every page of the run, in the order the modes draw them: rows in order, each row's pages in order, page 0
// alone for a row of 0 or 1 pages. Each row's count is kept for the modes.
std::vector<Driver::PageTask> Driver::CountPages() {
    std::vector<PageTask> tasks;
    for (const ConversionRow& row : request_.rows) {
        StopPoint();
        const int n = PageCountOf(row.filePath);
        pageCounts_.push_back(n);
        for (int p = 0; p < std::max(n, 1); ++p) tasks.push_back({row.filePath, p, row.scanned});
    }
    return tasks;
}

// A picture replaced by a PDF is lost, and later pages would read the PDF: refused before any work. Files
// are compared by device and inode, so links and other spellings of the same path count too.
void Driver::RefuseOutputsOverInputs(const std::filesystem::path& folder) const {
    std::vector<std::pair<std::filesystem::path, struct stat>> existing;
    for (const std::filesystem::path& path : PlanOutputs(request_, folder, pageCounts_).paths)
        if (struct stat st{}; ::stat(path.c_str(), &st) == 0) existing.push_back({path, st});
    if (existing.empty()) return;
    std::map<std::pair<dev_t, ino_t>, std::filesystem::path> inputs;
    for (const ConversionRow& row : request_.rows)
        if (struct stat st{}; ::stat(row.filePath.c_str(), &st) == 0)
            inputs.insert({{st.st_dev, st.st_ino}, row.filePath});
    for (const auto& [path, st] : existing)
        if (const auto input = inputs.find({st.st_dev, st.st_ino}); input != inputs.end())
            throw ConversionError(PrintableName(path) + " would replace the picture " + PrintableName(input->second) +
                                  ", which is converted: choose another name or output folder");
}

// Every page of the run prepared ahead on the worker threads.
void Driver::StartPageWork() {
    std::vector<PageTask> tasks = std::move(tasks_);
    const int jobs = UsableJobs(request_.jobs);
    fallback_ = std::make_unique<TPageConverter>(*temp_, "tmp-main.dat");
    for (int slot = 0; slot < 2 * std::max(jobs, 1); ++slot)
        converters_.push_back(std::make_unique<TPageConverter>(
            *temp_, slot == 0 ? std::string("tmp.dat") : "tmp" + std::to_string(slot) + ".dat", true));
    const std::size_t count = tasks.size();
    pages_ = std::make_unique<TOrderedWork<TPreparedPage>>(
        count, jobs, [this, tasks = std::move(tasks)](int slot, std::size_t index) {
            TPageConverter& converter = *converters_[static_cast<std::size_t>(slot)];
            const PageTask& task = tasks[index];
            TPreparedPage page = converter.Prepare(SettingsFor(task.scanned), task.file, task.page, task.scanned);
            converter.ReleasePicture();
            return page;
        });
}

// The next prepared page is always the one of this row and page: the modes ask for them in the tasks' order.
void Driver::ConvertPage(TLectern& lectern, const ConversionRow& row, int) {
    StopPoint();
    TPreparedPage page = pages_->Next();
    // The workers' converters are busy with later pages: a page prepared again is prepared on this thread.
    fallback_->PlaceOrPrepareAgain(lectern, SettingsFor(row.scanned), page);
    ReportPage(page, lectern.ImageProfileDropped());
}

// Every page of a multi-page row, a new page between them and a progress step after each; page 0 alone
// (and no step) for any other row. The row's bookmark follows its first page.
void Driver::ConvertRowPages(TLectern& lectern, const ConversionRow& row, int pageCount) {
    if (pageCount <= 1) {
        ConvertPage(lectern, row, 0);
        RowBookmark(lectern, row);
        return;
    }
    for (int p = 0; p < pageCount; ++p) {
        ConvertPage(lectern, row, p);
        if (p == 0) RowBookmark(lectern, row);
        if (p < pageCount - 1) lectern.NewPage();
        progress_.Step();
    }
}

void Driver::Complete(const std::string& question, const std::filesystem::path& open) {
    StopPoint(); // every file is written, but the user asked to stop: no prompt, the run says Cancelled
    outcome_.status = ConversionOutcome::Status::Completed;
    CountBytes();
    std::string text = question;
    if (request_.settings.CheckBoxKeepOriginal && !request_.autoSettings) {
        // "Conversion completed! 3 of 5 pages kept their original image data. Do you want ..."
        const std::size_t after = text.find("! ");
        const std::string kept = std::to_string(outcome_.KeptPages()) + " of " +
                                 std::to_string(outcome_.pages.size()) + " pages kept their original image data. ";
        if (after != std::string::npos) text.insert(after + 2, kept);
    }
    // "... 12,345,678 bytes read, 1,234,567 bytes written (10.0 %). Do you want ..."
    if (const std::size_t ask = text.find("Do you want"); ask != std::string::npos)
        text.insert(ask, TotalsText(outcome_.bytesRead, outcome_.bytesWritten) + ". ");
    if (host_.AskYesNo(text)) host_.OpenPath(open);
    progress_.Hide();
}

void Driver::SingleMode(const std::filesystem::path& folder) {
    auto lectern = NewDocument();
    progress_.Show(TotalPages() + 1);
    for (std::size_t i = 0; i < request_.rows.size(); ++i) {
        const ConversionRow& row = request_.rows[i];
        const int n = pageCounts_[i];
        ConvertRowPages(*lectern, row, n);
        if (n <= 1) progress_.Step();
        if (i + 1 < request_.rows.size()) lectern->NewPage();
    }
    const auto path = OutputPath(folder, SinglePdfName(request_));
    Finish(std::move(lectern), path);
    progress_.Step();
    Complete("Conversion completed! Do you want to open output file?", path);
}

void Driver::ImageMode(const std::filesystem::path& folder) {
    progress_.Show(TotalPages());
    for (std::size_t i = 0; i < request_.rows.size(); ++i) {
        const ConversionRow& row = request_.rows[i];
        const int n = pageCounts_[i];
        auto lectern = NewDocument();
        ConvertRowPages(*lectern, row, n);
        Finish(std::move(lectern), OutputPath(folder, BaseNameOf(row)));
        if (n <= 1) progress_.Step();
    }
    progress_.Step();
    Complete("Conversion completed! Do you want to open output location?", folder);
}

void Driver::PageMode(const std::filesystem::path& folder) {
    progress_.Show(TotalPages());
    for (std::size_t i = 0; i < request_.rows.size(); ++i) {
        const ConversionRow& row = request_.rows[i];
        const int n = pageCounts_[i];
        if (n <= 1) {
            auto lectern = NewDocument();
            ConvertRowPages(*lectern, row, n);
            Finish(std::move(lectern), OutputPath(folder, BaseNameOf(row)));
            progress_.Step();
        } else {
            for (int p = 0; p < n; ++p) {
                auto lectern = NewDocument();
                ConvertPage(*lectern, row, p);
                progress_.Step();
                Finish(std::move(lectern), PageOutputPath(folder, row, p));
            }
        }
    }
    progress_.Step();
    Complete("Conversion completed! Do you want to open output location?", folder);
}

// ---- Auto Settings: the single-image writer, then the file completed through the loader ----

// Every page of the run loaded and laid out for the single-image writer ahead on the worker threads.
void Driver::StartAutoWork() {
    std::vector<PageTask> tasks = std::move(tasks_);
    const int jobs = UsableJobs(request_.jobs);
    const std::size_t count = tasks.size();
    autoPictures_ = std::make_unique<TOrderedWork<AutoPicture>>(
        count, jobs, [this, tasks = std::move(tasks)](int, std::size_t index) {
            TImagingView view;
            view.IO.Params.FrameIndex = tasks[index].page;
            try {
                view.IO.LoadImageFile(tasks[index].file);
            } catch (const ImagingError& e) {
                throw ConversionError(e.what());
            }
            const int width = view.IO.Params.Width, height = view.IO.Params.Height;
            AutoPicture picture{{}, {}, width, height, 0.75, 0.75, {}};
            if (tasks[index].scanned && view.IO.Params.DpiX > 0 && view.IO.Params.DpiY > 0) {
                picture.pointsPerPixelX = 72 / view.IO.Params.DpiX;
                picture.pointsPerPixelY = 72 / view.IO.Params.DpiY;
            }
            picture.text.fileName = tasks[index].file;
            picture.text.pageIndex = tasks[index].page;
            picture.text.reason = "Auto Settings"; // every picture is drawn anew by the single-image writer
            RecognisePicture(view, request_.settings, picture.text);
            // The page measures the pixels at 96 dpi; a limit below that resamples the picture, not the page.
            if (const auto maxDpi = request_.settings.MaxDpi()) {
                // In whole points, as the page gets them (AddAutoPage).
                const PlacedSize page{std::floor(width * picture.pointsPerPixelX),
                                      std::floor(height * picture.pointsPerPixelY)};
                const PixelSize reduced = ReducedPixelSize(width, height, page, *maxDpi);
                view.Proc.ResampleTo(reduced.width, reduced.height);
            }
            const PageImageSettings& settings = request_.settings;
            const auto format = SaveFormatFor(view.IO.Params.FileType);
            const bool jpegCoded = format == TImagingSaveFormat::JPEG || (tasks[index].scanned && view.Pix() &&
                                                                          pixGetDepth(const_cast<PIX*>(view.Pix())) != 1);
            const bool resampled = view.IO.Params.Width != width || view.IO.Params.Height != height;
            if (settings.CheckBoxKeepOriginal && !resampled && view.IO.Params.FileType == TImagingFileType::JPEG) {
                // The JPEG as it is, where the page needs no turn of its own.
                TKeptPicture kept = KeepSourcePage(tasks[index].file, tasks[index].page);
                // PDF/A holds inks only with their profile.
                const bool inksRefused = kept.cmyk && request_.archival &&
                                         IccProfileComponents(ReadJpegInfo(kept.imageFile).iccProfile) != 4;
                if (kept.refusal.empty() && kept.orientation == 1 && !kept.imageFile.empty() &&
                    DetectImageFormat(kept.imageFile) == kImageJpeg && !inksRefused) {
                    picture.jpeg = std::move(kept.imageFile);
                    return picture;
                }
            }
            try {
                // Inks stay inks, but for PDF/A, which holds them only with their profile.
                const bool inks =
                    !request_.archival || IccProfileComponents(view.ToPicture(false, true).iccProfile) == 4;
                if (ChoosePictureStorage(view.ToPicture(false, inks), settings.CheckBoxCompressImage, jpegCoded) ==
                    TPictureStorage::Jpeg) {
                    view.IO.Params.JpegQuality = settings.EffectiveJpegQuality();
                    view.IO.Params.JpegSmoothing = settings.EffectiveJpegSmoothing();
                    view.IO.SaveImageToStream(picture.jpeg, TImagingSaveFormat::JPEG, inks);
                } else {
                    picture.picture = view.ToPicture(true, inks);
                }
            } catch (const ImagingError& e) {
                throw ConversionError(e.what());
            }
            return picture;
        });
}

void Driver::AddAutoPage(TSIPDFWriter& writer, const ConversionRow& row, int frame, int page) {
    StopPoint();
    AutoPicture picture = autoPictures_->Next();
    writer.PDFPaperWidth = static_cast<int>(picture.width * picture.pointsPerPixelX);
    writer.PDFPaperHeight = static_cast<int>(picture.height * picture.pointsPerPixelY);
    // A page left out would shift every later bookmark onto the wrong picture.
    const bool added =
        picture.jpeg.empty()
            ? writer.AddPDFPicture(picture.picture, ChoosePictureStorage(picture.picture,
                                                                         request_.settings.CheckBoxCompressImage,
                                                                         false, BilevelCodec()))
            : writer.AddPDFJpegPage(std::move(picture.jpeg));
    if (!added)
        throw ConversionError(PrintableName(FileNameOf(row)) + ": page " + std::to_string(frame + 1) +
                              " cannot be converted: the picture could not be written as a PDF page");
    ReportPage(picture.text);
    if (!picture.text.words.empty())
        autoTexts_.push_back({page, writer.LastImageMatrix(), std::move(picture.text)});
}

// The words go in once the file is read back: the single-image writer draws pictures only.
void Driver::AddAutoText(TLectern& lectern) {
    for (const AutoText& text : autoTexts_) {
        if (lectern.SelectPage(text.page) != 1) continue;
        lectern.AddInvisibleText(WordsOnImage(text.text.words, text.text.textWidth, text.text.textHeight, 1),
                                 text.imageMatrix);
    }
    autoTexts_.clear();
}

std::unique_ptr<TOutputFile> Driver::FinishWriter(TSIPDFWriter& writer, const std::filesystem::path& path) {
    auto draft = writer.FinishPrivatePDFFile();
    if (!draft)
        throw ConversionError(PrintableName(path) + " cannot be written: " + WhyNotWritable(path, writer.LastWriteErrno()));
    return draft;
}

std::unique_ptr<TLectern> Driver::Reopen(TOutputFile& draft) {
    auto lectern = std::make_unique<TLectern>();
    // Completing a file that did not load would replace it with an empty document.
    // Through the descriptor that wrote it: the name may meanwhile be another file's.
    if (lectern->LoadFromMappedFile(draft.ReadBack(), u"") != 1)
        throw ConversionError(PrintableName(draft.Target()) +
                              " cannot be completed: the file just written cannot be read back");
    // The single-image writer gives no file identifier; PDF/A, and readers matching files, need one.
    TPDFDocument* document = lectern->SelectedDocument();
    if (document && !document->Trailer()->GetValue("ID")) {
        TPDFString* id = document->Store().NewString(TPDFDocument::NewFileId(), TPDFString::kHex);
        document->Trailer()->SetValue("ID", document->Store().NewArray({id, id}));
    }
    SetInformation(*lectern);
    return lectern;
}

// A bookmark to the row's first page, `page`, of a file read back.
void Driver::AutoRowBookmark(TLectern& lectern, const ConversionRow& row, int page) {
    if (!Stored(names::AddBookMark, kBookmarkOn) || lectern.SelectPage(page) != 1) return;
    lectern.NewOutline(0, BookmarkTitle(row), page, lectern.PageHeight());
    if (Stored(names::ShowBookmarkPanel, kBookmarkOn)) lectern.SetPageMode(1);
}

void Driver::AutoSingle(const std::filesystem::path& folder) {
    const auto path = OutputPath(folder, SinglePdfName(request_));
    progress_.Show(CountedPages() + 1);
    TSIPDFWriter writer;
    writer.StartPDFFile(path);
    std::vector<int> firstPages;
    int page = 0;
    for (std::size_t i = 0; i < request_.rows.size(); ++i) {
        firstPages.push_back(page + 1);
        for (int p = 0; p < std::max(pageCounts_[i], 1); ++p) {
            AddAutoPage(writer, request_.rows[i], p, ++page);
            progress_.Step();
        }
    }
    const auto draft = FinishWriter(writer, path);
    auto lectern = Reopen(*draft);
    AddAutoText(*lectern);
    for (std::size_t i = 0; i < request_.rows.size(); ++i) AutoRowBookmark(*lectern, request_.rows[i], firstPages[i]);
    Finish(std::move(lectern), path);
    progress_.Step();
    Complete("Conversion completed! Do you want to open output file?", path);
}

void Driver::AutoPerImage(const std::filesystem::path& folder, bool perPage) {
    progress_.Show(CountedPages());
    for (std::size_t i = 0; i < request_.rows.size(); ++i) {
        const ConversionRow& row = request_.rows[i];
        const int n = std::max(pageCounts_[i], 1);
        // Pages [first, last) into one file; its bookmark only when it holds the whole row.
        auto write = [&](const std::filesystem::path& path, int first, int last) {
            TSIPDFWriter writer;
            writer.StartPDFFile(path);
            for (int p = first; p < last; ++p) {
                AddAutoPage(writer, row, p, p - first + 1);
                progress_.Step();
            }
            const auto draft = FinishWriter(writer, path);
            auto lectern = Reopen(*draft);
            AddAutoText(*lectern);
            if (first == 0 && last == n) AutoRowBookmark(*lectern, row, 1);
            Finish(std::move(lectern), path);
        };
        if (perPage && n > 1) {
            for (int p = 0; p < n; ++p)
                write(PageOutputPath(folder, row, p), p, p + 1);
        } else {
            write(OutputPath(folder, BaseNameOf(row)), 0, n);
        }
    }
    progress_.Step();
    Complete("Conversion completed! Do you want to open output location?", folder);
}

} // namespace

std::string TotalsText(std::uint64_t bytesRead, std::uint64_t bytesWritten) {
    const auto grouped = [](std::uint64_t n) {
        std::string digits = std::to_string(n);
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(static_cast<std::size_t>(at), ",");
        return digits;
    };
    std::string text = grouped(bytesRead) + " bytes read, " + grouped(bytesWritten) + " bytes written";
    if (bytesRead > 0) {
        char share[32];
        std::snprintf(share, sizeof share, " (%.1f %%)", 100.0 * static_cast<double>(bytesWritten) / bytesRead);
        text += share;
    }
    return text;
}

OutputPlan PlanOutputs(const ConversionRequest& request, const std::filesystem::path& folder,
                       const std::vector<int>& pageCounts) {
    OutputPlan plan;
    if (request.mode == OutputMode::SinglePdf) {
        plan.paths.push_back(OutputPath(folder, SinglePdfName(request)));
        return plan;
    }
    // Each output with every input that writes it, in the order first written.
    std::map<std::filesystem::path, std::size_t> seen;
    std::vector<std::vector<std::string>> inputs;
    const auto add = [&](const std::filesystem::path& path, std::string input) {
        const auto [it, added] = seen.emplace(path, plan.paths.size());
        if (added) {
            plan.paths.push_back(path);
            inputs.emplace_back();
        }
        inputs[it->second].push_back(std::move(input));
    };
    for (std::size_t i = 0; i < request.rows.size(); ++i) {
        const ConversionRow& row = request.rows[i];
        const std::string input = row.name.empty() ? row.filePath.string() : row.name;
        int pages = 1;
        if (request.mode == OutputMode::PageToNewPdf)
            pages = i < pageCounts.size() ? pageCounts[i] : PageCountOf(row.filePath);
        if (pages > 1)
            for (int p = 0; p < pages; ++p)
                add(PageOutputPath(folder, row, p), input + " page " + std::to_string(p + 1));
        else
            add(OutputPath(folder, BaseNameOf(row)), input);
    }
    for (std::size_t i = 0; i < plan.paths.size(); ++i)
        if (inputs[i].size() > 1) plan.collisions.push_back({plan.paths[i], std::move(inputs[i])});
    return plan;
}

std::vector<std::filesystem::path> OutputPlan::Existing() const {
    std::vector<std::filesystem::path> existing;
    for (const std::filesystem::path& path : paths)
        if (struct stat st{}; ::lstat(path.c_str(), &st) == 0) existing.push_back(path);
    return existing;
}

std::string CollisionText(const std::vector<OutputCollision>& collisions) {
    std::string text;
    for (const OutputCollision& collision : collisions) {
        if (!text.empty()) text += "; ";
        text += PrintableName(collision.path.filename()) + ": ";
        for (std::size_t i = 0; i < collision.inputs.size(); ++i)
            text += (i == 0 ? "" : i + 1 == collision.inputs.size() ? " and " : ", ") + PrintableName(collision.inputs[i]);
    }
    return text;
}

std::string FolderWriteProblem(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return "it does not exist";
    if (!std::filesystem::is_directory(folder, ec)) return "it is not a folder";
    // Permissions alone do not tell: a read-only mount or a network share may refuse what they allow.
    std::string probe = (folder / ".pictavo-write-check-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

ConversionOutcome RunConversion(const ConversionRequest& request, ConversionHost& host) {
    ConversionOutcome outcome;
    // The same files whatever the process converted before.
    RestartResourceNames();
    Driver driver(request, host, outcome);
    try {
        driver.Run();
    } catch (OutputsCollide& refused) {
        outcome.status = ConversionOutcome::Status::Failed;
        outcome.error = "one PDF would replace another: " + CollisionText(refused.collisions);
        host.RefuseCollisions(refused.collisions);
        return outcome;
    } catch (const ConversionStopped&) {
        // The document being built went with the unwinding; the workers and temporaries go with the driver.
        outcome.status = ConversionOutcome::Status::Cancelled;
        outcome.stopped = true;
    } catch (const std::bad_alloc&) {
        outcome.status = ConversionOutcome::Status::Failed;
        outcome.error = "The conversion ran out of memory";
    } catch (const std::exception& e) {
        outcome.status = ConversionOutcome::Status::Failed;
        outcome.error = e.what();
    }
    if (outcome.stopped) host.Progress(0, 0, false);
    if (outcome.status == ConversionOutcome::Status::Failed) {
        host.Progress(0, 0, false);
        host.ReportError(outcome.error);
    }
    return outcome;
}

} // namespace pictavo
