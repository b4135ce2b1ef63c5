// The conversion driver: turns the rows of the image list into PDF files in one of three modes (one PDF for
// everything, one per row, one per page), or by the quick Auto Settings path. It talks to its caller (the
// window or the command line) only through ConversionHost and reads a plain ConversionRequest.
#pragma once

#include "settings/document_info.h"
#include "settings/page_image_settings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pictavo {

class OutputSettingsKey;

enum class OutputMode { SinglePdf, ImageToNewPdf, PageToNewPdf };

// The items of the name pattern box, in order; item 0 makes the box take a typed name.
inline constexpr std::array<std::string_view, 5> kNamePatternItems = {
    "%Custom%", "%FirstFileName%", "%LastFileName%", "%FirstFileName_LastFileName%",
    "%LastFileName_FirstFileName%"};
inline constexpr int kDefaultNamePattern = 3;


struct ConversionRow {
    std::filesystem::path filePath;
    int pages = 1; // the "Pages" column: sizes the progress bar only
    // The row's name in output names, bookmarks and messages ("Scan 1"); empty: its file's name.
    std::string name = {};
    // A scanned page: its page has the picture's true size (pixels at its resolution) whatever the settings,
    // and grey or colour pixels coded again go in as JPEG at the set quality.
    bool scanned = false;
};

// The output values as read from the store at the start of a conversion (UTF-8 texts; passwords in clear).
struct OutputValues {
    std::map<std::string, std::string, std::less<>> values;
    // Names whose stored value could not be read (the store is unreadable, a sealed password cannot be
    // opened); they read as empty but must not be used as if empty.
    std::set<std::string, std::less<>> unreadable;
    // Why a stored password could not be read, in words for the user (empty when both were read).
    std::string passwordProblem;
    std::string Get(std::string_view name) const;
    bool Readable(std::string_view name) const { return !unreadable.contains(name); }
    // The stored "AddSecurityCheck": on when "true", and when it cannot be read (never taken as off).
    bool SecurityOn() const;
    // The stored "ArchivalPdfCheck" is "true".
    bool ArchivalOn() const;
    // Setting a value makes it known, readable or not before.
    void Set(std::string_view name, std::string text);

    // Every value of the store, passwords opened; what cannot be read is marked unreadable.
    static OutputValues Read(const OutputSettingsKey& key);
};

// The eight permission flags in the argument order of EncodePermissions, and the two passwords.
struct SecuritySnapshot {
    std::array<int, 8> flags{};
    std::string openPassword, ownerPassword;
    // A stored password that could not be read: the conversion refuses to protect with it.
    bool openPasswordUnreadable = false, ownerPasswordUnreadable = false;

    // Read from the stored values only when the stored AddSecurityCheck is "true" (or cannot be read);
    // otherwise everything off and both passwords empty.
    static SecuritySnapshot FromStored(const OutputValues& stored);
};

struct ConversionRequest {
    std::vector<ConversionRow> rows;
    OutputMode mode = OutputMode::SinglePdf;
    int namePatternIndex = kDefaultNamePattern; // the selected item, or -1 for a typed name
    std::string namePatternText = std::string(kNamePatternItems[kDefaultNamePattern]);
    bool autoSettings = false;
    // How 1-bit pages the conversion codes are stored: Group 4, JBIG2, or the smaller of the two for each page.
    enum class BwCodec { G4, Jbig2, Auto } bwCodec = BwCodec::G4;
    bool securityChecked = false; // protect the output: the stored "AddSecurityCheck" (or the command line)
    // Write PDF/A-2b (2u with a text layer): the stored "ArchivalPdfCheck" (or the command line). Excludes
    // securityChecked.
    bool archival = false;
    PageImageSettings settings;
    OutputValues stored;
    SecuritySnapshot security;
    // Threads preparing pages (and Auto Settings pictures) side by side; 0: one per core, and never more
    // than that (more would hold more pictures in memory at once, no sooner done). The files written are the
    // same whatever the number.
    int jobs = 0;
    // Owned by the caller, who may set it (non-zero) from any thread or a signal handler: the run stops before
    // its next page or file, keeps the files finished so far and ends Cancelled. Null: never stopped.
    const std::atomic<int>* stop = nullptr;
};
static_assert(std::atomic<int>::is_always_lock_free, "a stop set from a signal handler must not lock");

// One output name that more than one input would write: a row's file ("/in/a/pic.jpg"), a scanned page's
// name ("Scan 1") or a page of a multi-page row ("/in/multi.tif page 2").
struct OutputCollision {
    std::filesystem::path path;
    std::vector<std::string> inputs;
};

// Every file a request writes, worked out before any work; the driver, the window and the command line
// decide by it.
struct OutputPlan {
    std::vector<std::filesystem::path> paths; // each once, in the order the run writes them
    std::vector<OutputCollision> collisions;  // in the order of their first input
    // The planned files that exist now (links and folders in the way included).
    std::vector<std::filesystem::path> Existing() const;
};

// The plan of `request` writing into `folder` (names only when `folder` is empty). `pageCounts`: each row's
// page count as the driver counts it; empty: counted here, which reads the files in the per-page mode only.
OutputPlan PlanOutputs(const ConversionRequest& request, const std::filesystem::path& folder,
                       const std::vector<int>& pageCounts = {});
// "a.pdf: /in/a.jpg and /in/other/a.png; ...": the collisions on one line.
std::string CollisionText(const std::vector<OutputCollision>& collisions);
// Why no file can be made in `folder` (a file is made there and removed again); empty when one can.
std::string FolderWriteProblem(const std::filesystem::path& folder);

// What the driver needs of its caller. Every call comes from the thread the conversion runs on.
class ConversionHost {
public:
    virtual ~ConversionHost() = default;
    // The output folder ("Select path:"); nullopt when the user cancels.
    virtual std::optional<std::filesystem::path> ChooseFolder() = 0;
    virtual bool AskYesNo(const std::string& question) = 0;
    virtual void OpenPath(const std::filesystem::path& path) = 0;
    // The progress bar: shown with its position and maximum, or hidden.
    virtual void Progress(int position, int maximum, bool visible) = 0;
    // A conversion ended by an error: the message names the file and the reason.
    virtual void ReportError(const std::string& message) = 0;
    // Something the user should know that does not stop the conversion (a page without its text layer).
    virtual void Warn(const std::string& message) = 0;
    // Inputs that would write one output name, one PDF replacing the other: the run ends before the folder
    // is asked for, Failed.
    virtual void RefuseCollisions(const std::vector<OutputCollision>& collisions) = 0;
    // The PDFs the run would replace in the chosen folder (each exists), asked once before any work: true
    // replaces them, false ends the run Cancelled with nothing written.
    virtual bool ConfirmReplace(const std::vector<std::filesystem::path>& existing) = 0;
};

// How one page went into its PDF.
struct PageReport {
    std::filesystem::path file;
    int page = 0;          // 0-based
    bool kept = false;     // the source's own data, not decoded and coded again
    // Why not kept ("flip", "transparency", "format", "keeping not asked for", "Auto Settings" ...).
    std::string reason;
    bool profileDropped = false; // the picture's colour profile was damaged and left out
    // When a text layer was asked for: the words laid over the page, or why it has none.
    bool textLayer = false;
    int words = 0;
    std::string textProblem;
};

struct ConversionOutcome {
    // Cancelled: the folder choice was cancelled, or the run was stopped (`stopped`).
    enum class Status { Nothing, Cancelled, Completed, Failed };
    Status status = Status::Nothing;
    bool stopped = false; // ended by ConversionRequest::stop; the document being built was not written
    std::vector<std::filesystem::path> written; // every file saved, in order
    std::vector<PageReport> pages;              // every page placed, in order
    std::string error;
    // The pictures' files (each once; a scanned page its picture as scanned, not the file it waited in) and
    // the PDF files written (each once, at their final size), in bytes.
    std::uint64_t bytesRead = 0, bytesWritten = 0;

    int KeptPages() const {
        int kept = 0;
        for (const PageReport& page : pages) kept += page.kept ? 1 : 0;
        return kept;
    }
};

// "12,345,678 bytes read, 1,234,567 bytes written (10.0 %)": the written bytes as a share of those read
// (left out when nothing was read).
std::string TotalsText(std::uint64_t bytesRead, std::uint64_t bytesWritten);

// Runs one conversion to its end; errors are reported through the host and in the outcome, never thrown.
ConversionOutcome RunConversion(const ConversionRequest& request, ConversionHost& host);

// Names made from a path: the file name with its extension, and without its last extension.
std::string FileNameOf(const std::filesystem::path& path);
std::string BaseNameOf(const std::filesystem::path& path);
// The same for a row: its own name where it has one (both the same then).
std::string FileNameOf(const ConversionRow& row);
std::string BaseNameOf(const ConversionRow& row);
// The name of the single PDF (without ".pdf") from the pattern box; a typed name loses a trailing ".pdf"
// (any case), which the file gets anyway.
std::string SinglePdfName(const ConversionRequest& request);
// Why a typed name cannot name the single PDF ("" when it can): empty, holding '/' (the file would land in
// another folder), or "." / "..".
std::string NameProblem(std::string_view typedName);
// NameProblem of the request's typed name when it writes one PDF by it; "" otherwise, and for a blank
// name, with which a conversion does nothing.
std::string SinglePdfNameProblem(const ConversionRequest& request);

} // namespace pictavo
