// pictavo-convert: every conversion of the window, without a window. The same driver, the same settings
// records; output settings not given on the command line come from the user's store, as in the window.
#include "cli/batch.h"
#include "conversion/convert_page.h"
#include "conversion/driver.h"
#include "conversion/process_memory.h"
#include "pdf/environment.h"
#include "pdf/file_bytes.h"
#include "pdf/output_file.h"
#include "pdf/security.h"
#include "pdf/text_encoding.h"
#include "conversion/version.h"
#include "platform/imaging/imaging.h"
#include "platform/imaging/ocr.h"
#include "platform/imaging/scanner.h"
#include "platform/temp/temp_folder.h"
#include "platform/temp/signal_cleanup.h"
#include "settings/output_settings_key.h"
#include "tools/options.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to posix_spawnp so that the opener gets this process's environment, from which the
// password variables have already been taken.
extern char** environ;

namespace {

using namespace pictavo;
namespace fs = std::filesystem;
namespace names = OutputSettingNames;


// The first SIGINT or SIGTERM: the run stops at its next page (see CleanUpOnSignals).
std::atomic<int> stopSignal{0};

// Printed unchanged to standard output by --help.
constexpr const char* kUsage =
    "Usage: pictavo-convert -o DIR [OPTIONS] FILE...\n"
    "       pictavo-convert -o DIR [OPTIONS] [FILE...] --scan DEVICE [SCAN OPTIONS]\n"
    "       pictavo-convert --batch MANIFEST [--skip-existing] [--report-json FILE] [--shard I/N] [OPTIONS]\n"
    "       pictavo-convert --watch DIR -o OUTDIR [--report-json FILE] [OPTIONS]\n"
    "       pictavo-convert --list-scanners\n"
    "\n"
    "Converts pictures (JPEG, PNG, TIFF and multi-page fax, GIF, BMP, PCX, ICO, TGA, PNM, JPEG 2000, camera\n"
    "RAW, PSD, DICOM, WMF ...) into PDF files.\n"
    "\n"
    "Output:\n"
    "  -o, --output-dir DIR       folder the PDF files are written to (required; it must exist)\n"
    "  --mode single|image|page   one PDF for everything (default), one per file, or one per page of a\n"
    "                             multi-page file\n"
    "  --name TEXT                name of the single PDF: %FirstFileName%, %LastFileName%,\n"
    "                             %FirstFileName_LastFileName% (default), %LastFileName_FirstFileName%, or\n"
    "                             a name of your own (\".pdf\" is added, not doubled; no '/': the PDF is\n"
    "                             written in DIR); only with --mode single, as the other modes name each\n"
    "                             PDF after its picture\n"
    "  --no-clobber               replace no file: when a PDF of the run exists already, stop before any\n"
    "                             work (exit 2); without it existing PDFs of the same names are replaced\n"
    "  --auto                     Auto Settings: each picture on a page of its own size, colours kept, and\n"
    "                             stored as every page is; of the page and image options only --compress,\n"
    "                             --keep-original, --jpeg-quality, --ocr and --max-dpi apply, and giving\n"
    "                             another is wrong usage\n"
    "\n"
    "Scanning (SANE):\n"
    "  --scan DEVICE              take pages from the scanner DEVICE (as --list-scanners names it), after the\n"
    "                             files if any are given; each page is named \"Scan N\" in output names and\n"
    "                             bookmarks, and its page has the size scanned\n"
    "  --scan-pages N             pages to scan (default: one from a flatbed, until the feeder is empty\n"
    "                             from a feeder)\n"
    "  --scan-resolution DPI      default 300\n"
    "  --scan-mode color|gray|lineart   default gray; line art is scanned grey and made black and white\n"
    "                             with the automatic threshold where the device has no line-art mode\n"
    "  --scan-source NAME         as the device names it (\"Flatbed\", \"Automatic Document Feeder\" ...)\n"
    "  --list-scanners            one line a device: name, vendor, model (tab-separated)\n"
    "  Line art goes in as Group 4, grey and colour as JPEG at --jpeg-quality (losslessly with\n"
    "  --keep-original).\n"
    "\n"
    "Batches (see the manual page for the manifest, the report and recipes for GNU parallel and Slurm):\n"
    "  --batch MANIFEST           a PDF per line of MANIFEST (\"-\": standard input): its path, a tab, and its\n"
    "                             pictures separated by tabs; relative paths are taken from the manifest's\n"
    "                             folder (the current folder for standard input); '#' starts a comment.\n"
    "                             Every job has the settings of the command line; a malformed line stops\n"
    "                             the batch before any work (exit 2). Not with -o, --mode, --name, FILEs\n"
    "  --skip-existing            a job whose PDF exists and is complete (it opens without a repair) is\n"
    "                             skipped: a batch stopped half-way goes on where it stopped\n"
    "  --report-json FILE         a JSON object per job and line, appended to FILE (\"-\": standard output):\n"
    "                             output, inputs, status (done, skipped, failed), exit_class, reason, pages,\n"
    "                             bytes read and written, seconds, sha256 of the PDF\n"
    "  --shard I/N                only every N-th job of the manifest, from its I-th (I from 1 to N): one\n"
    "                             shard per machine or array task\n"
    "  --watch DIR                a hot folder: each picture put into DIR is converted into a PDF of its own\n"
    "                             name in -o once its size has kept still for a second, then moved to\n"
    "                             DIR/done or DIR/failed; runs until SIGTERM or SIGINT (exit 0)\n"
    "\n"
    "Page and image:\n"
    "  --page-size image|NAME|WxH page of the picture's size (default), a paper name (A4, Letter, ISOB5,\n"
    "                             DL ...), or W x H points (3 to 14400)\n"
    "  --orientation portrait|landscape   of a named paper size\n"
    "  --image-size fit|stretch|original|WxH   size of the picture on the page (default fit)\n"
    "  --anchor TL|TC|TR|ML|MC|MR|BL|BC|BR      where the picture sits (default MC)\n"
    "  --rotate 0|90|180|270      clockwise\n"
    "  --flip-horizontal, --flip-vertical, --negative, --deskew, --equalize\n"
    "  --compress                 compress the image data\n"
    "  --keep-original            keep JPEG, PNG and TIFF data as they are when no pixel effect is asked for\n"
    "  --bw-codec g4|jbig2|auto   how black-and-white pages are stored, decoded or scanned: Group 4\n"
    "                             (default), JBIG2 (lossless, about a third smaller on text), or the\n"
    "                             smaller of the two for each page; data kept by --keep-original stays as it is\n"
    "  --page-size-from-resolution  an image-size page measures the picture at its own dpi (72 when it has none)\n"
    "  --ocr [LANGS]              make the text searchable: recognise each page's words and lay them, invisible,\n"
    "                             over the picture; LANGS are installed recognition languages joined by +\n"
    "                             (default eng), e.g. --ocr eng+deu; an argument starting with '-' is the\n"
    "                             next option, never LANGS\n"
    "  --max-dpi N                pictures finer than N pixels per inch as drawn on their page are resampled\n"
    "                             down to N (50-1200; 150 suits screen and office print); each keeps its\n"
    "                             place on the page\n"
    "  --jpeg-quality N|auto      0-100 (default 80), or auto: for each picture the lowest quality that keeps\n"
    "                             its look (structural similarity 0.95 or more); auto is the default with\n"
    "                             --max-dpi\n"
    "  --jpeg-smoothing N         0-100 (default 0)\n"
    "  --color original|grayscale|bw\n"
    "  --threshold auto|entropy|N black/white threshold, N from 1 to 255 (implies --color bw)\n"
    "\n"
    "Document (default: the values stored by the window's output settings):\n"
    "  --author, --title, --subject, --keywords TEXT\n"
    "  --bookmarks, --no-bookmarks        one bookmark per file\n"
    "  --bookmark-title basename|filename\n"
    "  --show-bookmarks           open with the bookmark panel shown\n"
    "  --pdfa                     write an archival PDF: PDF/A-2b, or PDF/A-2u when a page has a text\n"
    "                             layer (--ocr); not with security\n"
    "  --security                 protect the PDF (RC4 128-bit) with the given or stored passwords and\n"
    "                             permissions, also when the stored settings do not add security; at\n"
    "                             least one password is needed, and without an owner password the user\n"
    "                             password is the owner password too\n"
    "  --no-security              do not protect the PDF, although the stored settings add security\n"
    "  Without either, the PDF is protected when the stored settings add security (\"Add Security\"),\n"
    "  with the stored passwords and permissions; stored passwords that cannot be read stop the run.\n"
    "  --user-password-file F     password to open the PDF, the first line of F (or the variable\n"
    "                             PICTAVO_USER_PASSWORD)\n"
    "  --owner-password-file F    permissions password, the first line of F (or the variable\n"
    "                             PICTAVO_OWNER_PASSWORD)\n"
    "  --allow LIST               permissions, comma-separated: print, print-high, copy, change, annotate,\n"
    "                             fill, copy-access, assemble (default: the stored ones)\n"
    "  Passwords are read as UTF-8 and written as PDFDocEncoding bytes (one byte a character: ASCII and\n"
    "  Latin-1 letters); a password with other characters goes in as its UTF-8 bytes, which some readers\n"
    "  do not try. Only the first 32 bytes count. The password options and variables need security\n"
    "  (--security, or stored); no program this one starts (--open) is given the variables.\n"
    "\n"
    "  --jobs N                   pages prepared side by side (default: one per core; more than the cores\n"
    "                             prepare one page a core, as more would only hold more pictures in memory)\n"
    "  --report                   say for each page whether its data was kept or coded again, and why, and\n"
    "                             how many words its text layer has; end with the bytes read and written\n"
    "  --open                     open the result when done\n"
    "  --quiet                    no progress bar and no list of the files written: only errors and\n"
    "                             warnings (and the --report lines, when asked for)\n"
    "  --help, --version\n"
    "\n"
    "Passwords are never given on the command line. Options apply to this run only; nothing is stored.\n"
    "\n"
    "Environment:\n"
    "  SOURCE_DATE_EPOCH          seconds since 1970: every date written is that time and names and file\n"
    "                             identifiers follow from the content, so the same input gives the same\n"
    "                             bytes (an encrypted PDF still differs from run to run: its keys need\n"
    "                             fresh random salts); a value that is not a whole number of seconds up to\n"
    "                             the year 9999 is wrong usage\n"
    "\n"
    "Exit status:\n"
    "  0    success (also when standard output is closed before the names of the files are printed)\n"
    "  1    the conversion failed: a picture that cannot be read, a PDF that cannot be written ...\n"
    "  2    wrong usage, decided before any work: an unknown or malformed option, an output folder that\n"
    "       does not exist, an OCR language that is not installed, a password file or variable that is\n"
    "       missing, unreadable or empty, a malformed SOURCE_DATE_EPOCH, two inputs that would give one\n"
    "       output name (a/pic.jpg and pic.png with --mode image), an existing output with --no-clobber\n"
    "       ...; nothing is written\n"
    "  3    --batch: one or more jobs failed, the others are done (the report says which and why)\n"
    "  130  stopped by SIGINT, 143 stopped by SIGTERM: the PDFs finished before the stop stay and are\n"
    "       named, the one being made is not written\n";

// Each byte goes through unsigned char so that bytes above 0x7F are valid arguments to
// std::tolower.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "WxH" with positive whole numbers; the texts as typed, checked later with the other settings.
bool SplitSize(const std::string& text, std::string& width, std::string& height) {
    // The 'x' is searched for in the lowercased copy, so "210X297" splits too; Lower keeps the
    // length, so the position holds for `text`. A leading or trailing 'x' is refused.
    const std::size_t x = Lower(text).find('x');
    if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
    width = text.substr(0, x);
    height = text.substr(x + 1);
    // Checks only that both sides are integers; ranges and units are left to Validate.
    return ReadInteger(width).has_value() && ReadInteger(height).has_value();
}

// Starts from default PageImageSettings, and each option given replaces its field; options not
// given keep the defaults, not stored values. The first problem Validate finds is thrown as a
// usage error.
PageImageSettings ReadSettings(const cli::Options& o) {
    PageImageSettings s;
    if (auto v = o.Value("page-size")) {
        const std::string name = Lower(*v);
        std::string w, h;
        // "image" is tried first, then WxH, then the paper names, each compared
        // case-insensitively.
        if (name == "image") {
            s.ComboBox1 = kPageSizeImage;
        } else if (SplitSize(*v, w, h)) {
            s.ComboBox1 = kPageSizeCustom;
            s.EditPageWidth = w;
            s.EditPageHeight = h;
        } else {
            int found = -1;
            // Searches indices 1 up to, but not including, kPageSizeCustom; if two names matched,
            // the later one would win.
            for (int i = 1; i < kPageSizeCustom; ++i)
                if (Lower(std::string(kPageSizeItems[i])) == name) found = i;
            if (found < 0) throw cli::UsageError("--page-size: unknown paper size '" + *v + "'");
            s.ComboBox1 = found;
        }
    }
    if (auto v = o.Value("orientation")) {
        const std::string t = Lower(*v);
        if (t != "portrait" && t != "landscape")
            throw cli::UsageError("--orientation must be portrait or landscape, not '" + *v + "'");
        // 0 is portrait and 1 is landscape.
        s.ComboBox3 = t == "landscape" ? 1 : 0;
    }
    if (auto v = o.Value("image-size")) {
        const std::string t = Lower(*v);
        std::string w, h;
        if (t == "fit") s.ComboBox4 = kImageSizeFit;
        else if (t == "stretch") s.ComboBox4 = kImageSizeStretch;
        else if (t == "original") s.ComboBox4 = kImageSizeOriginal;
        else if (SplitSize(*v, w, h)) {
            s.ComboBox4 = kImageSizeCustom;
            s.EditImageWidth = w;
            s.EditImageHeight = h;
        } else {
            throw cli::UsageError("--image-size must be fit, stretch, original or WxH, not '" + *v + "'");
        }
    }
    if (auto v = o.Value("anchor")) {
        bool found = false;
        for (Anchor a : kAnchors)
            if (Lower(std::string(AnchorButtonName(a).substr(11))) == Lower(*v)) {
                s.SpeedButtonDown = a;
                found = true;
            }
        if (!found) throw cli::UsageError("--anchor must be one of TL TC TR ML MC MR BL BC BR, not '" + *v + "'");
    }
    if (auto v = o.Value("rotate")) {
        // Bounded to 0 through 270 first, then required to be a multiple of 90; 180, for example,
        // gives ComboBox5 = 2.
        const int degrees = cli::ParseInteger(*v, 0, 270, "--rotate");
        if (degrees % 90 != 0) throw cli::UsageError("--rotate must be 0, 90, 180 or 270, not '" + *v + "'");
        s.ComboBox5 = degrees / 90;
    }
    // Switch options are true only when given; leaving one out turns it off for this run.
    s.CheckBoxFlipHorizontal = o.Has("flip-horizontal");
    s.CheckBoxFlipVertical = o.Has("flip-vertical");
    s.CheckBoxNegative = o.Has("negative");
    s.CheckBoxDeskew = o.Has("deskew");
    s.CheckBoxEqualize = o.Has("equalize");
    s.CheckBoxCompressImage = o.Has("compress");
    s.CheckBoxKeepOriginal = o.Has("keep-original");
    s.CheckBoxPageFromResolution = o.Has("page-size-from-resolution");
    // --ocr without a value keeps the default languages. Here only the shape of a value is
    // checked; RefuseWhatCannotWork checks that the languages are installed.
    if (o.Has("ocr")) {
        s.CheckBoxOcr = true;
        if (auto v = o.Value("ocr")) {
            if (!OcrLanguagesWellFormed(*v))
                throw cli::UsageError("--ocr takes installed recognition languages joined by +, such as eng or "
                                      "eng+deu, not '" + *v + "'");
            s.EditOcrLanguages = *v;
        }
    }
    if (auto v = o.Value("max-dpi")) {
        s.CheckBoxMaxDpi = true;
        s.SpinBoxMaxDpi = cli::ParseInteger(*v, kMaxDpiRange.min, kMaxDpiRange.max, "--max-dpi");
    }
    if (auto v = o.Value("jpeg-quality")) {
        s.CheckBoxJpgQlty = true;
        // "auto" matches in any case, and TrackBar1 then keeps its default.
        s.JpegQualityAuto = Lower(*v) == "auto";
        if (!s.JpegQualityAuto)
            s.TrackBar1 = cli::ParseInteger(*v, kJpegQualityRange.min, kJpegQualityRange.max, "--jpeg-quality");
    }
    if (auto v = o.Value("jpeg-smoothing")) {
        s.CheckBoxJpegSmooth = true;
        s.TrackBar2 = cli::ParseInteger(*v, kJpegSmoothingRange.min, kJpegSmoothingRange.max, "--jpeg-smoothing");
    }
    if (auto v = o.Value("color")) {
        const std::string t = Lower(*v);
        if (t == "original") s.ColorButton = ColorReduction::Color;
        else if (t == "grayscale" || t == "gray" || t == "grey") s.ColorButton = ColorReduction::Grayscale;
        else if (t == "bw") s.ColorButton = ColorReduction::Monochrome;
        else throw cli::UsageError("--color must be original, grayscale or bw, not '" + *v + "'");
    }
    if (auto v = o.Value("threshold")) {
        // A --threshold beside any --color other than bw is a contradiction; without --color, the
        // threshold itself switches to black and white.
        if (o.Has("color") && s.ColorButton != ColorReduction::Monochrome)
            throw cli::UsageError("--threshold needs --color bw");
        s.ColorButton = ColorReduction::Monochrome;
        const std::string t = Lower(*v);
        if (t == "auto") {
            s.ThresholdButton = ThresholdKind::Auto;
        } else if (t == "entropy") {
            s.ThresholdButton = ThresholdKind::MaximumEntropy;
        } else {
            s.ThresholdButton = ThresholdKind::Custom;
            // The slider and its text field both get the number, so "--threshold 128" gives
            // Custom, 128 and "128".
            s.TrackBar3 = cli::ParseInteger(*v, kThresholdRange.min, kThresholdRange.max, "--threshold");
            s.EditThreshold = std::to_string(s.TrackBar3);
        }
    }
    if (const auto problems = Validate(s); !problems.empty()) throw cli::UsageError(problems.front());
    return s;
}

// The scan the options ask for; nullopt without --scan (the other scan options then are wrong usage).
std::optional<TScanRequest> ReadScanRequest(const cli::Options& o) {
    const auto device = o.Value("scan");
    if (!device) {
        // Scan options given without --scan are refused rather than ignored.
        for (const char* option : {"scan-pages", "scan-resolution", "scan-mode", "scan-source"})
            if (o.Has(option)) throw cli::UsageError("--" + std::string(option) + " needs --scan DEVICE");
        return std::nullopt;
    }
    TScanRequest request;
    request.device = *device;
    // Catches an explicitly empty device name, such as "--scan=".
    if (request.device.empty()) throw cli::UsageError("--scan needs the name of a scanner (see --list-scanners)");
    // Pages from 1 to 10000 and resolution from 10 to 19200 dpi; fields not given keep
    // TScanRequest's defaults.
    if (auto v = o.Value("scan-pages")) request.pages = cli::ParseInteger(*v, 1, 10000, "--scan-pages");
    if (auto v = o.Value("scan-resolution")) request.resolution = cli::ParseInteger(*v, 10, 19200, "--scan-resolution");
    if (auto v = o.Value("scan-mode")) {
        const std::string t = Lower(*v);
        // Both spellings, "color" and "colour", are accepted, and likewise "gray" and "grey".
        if (t == "color" || t == "colour") request.mode = TScanMode::Color;
        else if (t == "gray" || t == "grey") request.mode = TScanMode::Gray;
        else if (t == "lineart") request.mode = TScanMode::Lineart;
        else throw cli::UsageError("--scan-mode must be color, gray or lineart, not '" + *v + "'");
    }
    if (auto v = o.Value("scan-source")) request.source = *v;
    return request;
}

// The page and image options Auto Settings has no use for: given with --auto, they would be ignored.
constexpr const char* kIgnoredByAuto[] = {
    "page-size", "orientation", "image-size", "anchor", "rotate", "flip-horizontal", "flip-vertical", "negative",
    "deskew", "equalize", "page-size-from-resolution", "jpeg-smoothing", "color", "threshold"};

// Every choice that can be judged before any work is judged here, so that a run either starts sound or
// stops as wrong usage with nothing written.
void RefuseWhatCannotWork(const cli::Options& o, const ConversionRequest& request) {
    // Collects every option Auto Settings would ignore into one message, for example "--rotate,
    // --color", rather than stopping at the first.
    if (request.autoSettings) {
        std::string given;
        for (const char* option : kIgnoredByAuto)
            if (o.Has(option)) given += (given.empty() ? "--" : ", --") + std::string(option);
        if (!given.empty())
            throw cli::UsageError("--auto lays each picture on a page of its own size, as it is, so " + given +
                                  " would be ignored: leave them out, or leave out --auto");
    }
    // Reads the mode already settled by BaseRequest; the run modes override the mode afterwards.
    if (o.Has("name") && request.mode != OutputMode::SinglePdf)
        throw cli::UsageError("--name names the single PDF; with --mode " +
                              std::string(request.mode == OutputMode::ImageToNewPdf ? "image" : "page") +
                              " each PDF is named after its picture");
    // A malformed SOURCE_DATE_EPOCH becomes exit 2 here, before any file is touched.
    if (const std::string problem = SourceDateEpochProblem(); !problem.empty()) throw cli::UsageError(problem);
    // Loads the recogniser on this thread, where the driver looks for it again before any work.
    if (request.settings.CheckBoxOcr) {
        // A language that cannot be loaded turns from an OcrError into a usage error, so it exits
        // with 2.
        try {
            ThreadOcrEngine(request.settings.EditOcrLanguages);
        } catch (const OcrError& e) {
            throw cli::UsageError("--ocr: " + std::string(e.what()));
        }
    }
}

// A page's file as the report names it: a scanned page by its name ("Scan 2").
std::string ReportName(const ConversionRequest& request, const fs::path& file) {
    // The first row with this path and a name wins; a file without a named row is shown by its
    // file name.
    for (const ConversionRow& row : request.rows)
        if (row.filePath == file && !row.name.empty()) return row.name;
    return file.filename().string();
}

// The --report line of every page placed.
void PrintPageReports(const ConversionRequest& request, const ConversionOutcome& outcome) {
    for (const PageReport& page : outcome.pages) {
        // "kept" carries no reason; a re-encoding without a reason is shown bare.
        std::string line = page.kept ? "kept" : page.reason.empty() ? "re-encoded" : "re-encoded (" + page.reason + ")";
        if (page.profileDropped) line += ", colour profile left out (damaged)";
        if (request.settings.CheckBoxOcr)
            line += page.textLayer ? ", text layer of " + std::to_string(page.words) + " words"
                                   : ", no text layer (" + page.textProblem + ")";
        // Pages are numbered from 1 here, while PageReport::page counts from 0.
        std::printf("%s page %d: %s\n", ReportName(request, page.file).c_str(), page.page + 1, line.c_str());
    }
}

constexpr const char* kUserPasswordVariable = "PICTAVO_USER_PASSWORD";
constexpr const char* kOwnerPasswordVariable = "PICTAVO_OWNER_PASSWORD";

// The password variables, taken out of the environment at start: no program this one starts (the desktop's
// opener of --open, and the viewer it leaves running) inherits them.
std::optional<std::string> userPasswordVariable, ownerPasswordVariable;

// Any name other than the user variable's yields the owner value.
std::optional<std::string> PasswordVariable(const char* variable) {
    return std::strcmp(variable, kUserPasswordVariable) == 0 ? userPasswordVariable : ownerPasswordVariable;
}
// What RC4 protection takes of a password; the PDF library cuts the rest.
constexpr std::size_t kPasswordBytes = 32;

// Goes to MessageStream with the program's prefix; TerminalHost::Warn and JobHost::Warn both end
// up here.
void Warn(const std::string& message) { std::fprintf(pictavo::MessageStream(), "pictavo-convert: warning: %s\n", message.c_str()); }

// A password from its file option or else its variable; nullopt when neither is given. An empty one is
// refused: it would protect nothing.
std::optional<std::string> Password(const cli::Options& o, const char* fileOption, const char* variable) {
    // The file option wins over the variable. A variable that is absent gives nullopt; one that is
    // set but empty is a usage error.
    if (auto f = o.Value(fileOption)) return cli::SecretFromFile(*f);
    auto e = PasswordVariable(variable);
    if (e && e->empty())
        throw cli::UsageError(std::string(variable) + " is set but empty; it should hold the password");
    return e;
}

// The stored output values, with what the command line gives in their place for this run.
void ApplyOutputOptions(const cli::Options& o, ConversionRequest& request) {
    OutputValues& stored = request.stored;
    // Each of the four text options replaces its stored value for this run only when it is given.
    for (auto [option, name] : {std::pair{"author", names::Author}, std::pair{"title", names::Title},
                                std::pair{"subject", names::Subject}, std::pair{"keywords", names::Keywords}})
        if (auto v = o.Value(option)) stored.Set(name, *v);
    if (o.Has("bookmarks") && o.Has("no-bookmarks")) throw cli::UsageError("--bookmarks and --no-bookmarks exclude each other");
    if (o.Has("bookmarks")) stored.Set(names::AddBookMark, std::string(kBookmarkOn));
    if (o.Has("no-bookmarks")) stored.Set(names::AddBookMark, std::string(kBookmarkOff));
    if (auto v = o.Value("bookmark-title")) {
        const std::string t = Lower(*v);
        if (t != "basename" && t != "filename")
            throw cli::UsageError("--bookmark-title must be basename or filename, not '" + *v + "'");
        // Exactly one of the two extension switches ends up on: basename turns on the one without
        // the extension, and filename the one with it.
        stored.Set(names::AddBookMarkWOExtension, std::string(t == "basename" ? kBookmarkOn : kBookmarkOff));
        stored.Set(names::AddBookMarkWExtension, std::string(t == "basename" ? kBookmarkOff : kBookmarkOn));
    }
    if (o.Has("show-bookmarks")) stored.Set(names::ShowBookmarkPanel, std::string(kBookmarkOn));

    if (o.Has("security") && o.Has("no-security"))
        throw cli::UsageError("--security and --no-security exclude each other");
    const bool noSecurity = o.Has("no-security");
    // The stored "Add Security" protects as in the window; one that cannot be read counts as on.
    request.securityChecked = o.Has("security") || (stored.SecurityOn() && !noSecurity);
    request.archival = o.Has("pdfa");
    // Checked in two steps so that the message says whether --security or the stored settings
    // clash with --pdfa.
    if (request.archival && o.Has("security"))
        throw cli::UsageError("--pdfa and --security exclude each other: a PDF/A file cannot be encrypted");
    if (request.archival && request.securityChecked)
        throw cli::UsageError("--pdfa: the stored output settings add security, and a PDF/A file cannot be "
                              "encrypted; give --no-security for an unprotected PDF/A file");
    // Password and permission options without protection are refused, so they are never silently
    // dropped.
    const bool securityOptions = o.Has("user-password-file") || o.Has("owner-password-file") || o.Has("allow");
    if (securityOptions && !request.securityChecked)
        throw cli::UsageError(noSecurity ? "the password and permission options do not go with --no-security"
                                         : "the password and permission options need --security");
    // A password meant to protect the file must never leave it unprotected without a word.
    for (const char* variable : {kUserPasswordVariable, kOwnerPasswordVariable})
        if (!request.securityChecked && PasswordVariable(variable))
            throw cli::UsageError(std::string(variable) + " is set, but " +
                                  (noSecurity ? "--no-security is given" : "--security is not given") +
                                  ": the PDF would not be protected");
    // An unprotected run leaves request.security at its default.
    if (!request.securityChecked) return;
    // --security takes the stored passwords and permissions also when the stored switch is off.
    OutputValues securityOn = stored;
    // Works on a copy with the switch forced on, so FromStored reads the stored passwords and
    // permissions even when the stored switch is off; request.stored keeps its own value.
    securityOn.Set(names::AddSecurityCheck, std::string(kTrueText));
    request.security = SecuritySnapshot::FromStored(securityOn);
    // A password given by file or variable replaces the stored one.
    if (auto p = Password(o, "user-password-file", kUserPasswordVariable)) {
        request.security.openPassword = *p;
        // Given here, it stands in for the stored one, readable or not.
        request.security.openPasswordUnreadable = false;
    }
    if (auto p = Password(o, "owner-password-file", kOwnerPasswordVariable)) {
        request.security.ownerPassword = *p;
        request.security.ownerPasswordUnreadable = false;
    }
    // A password left to a store that cannot open it stops the conversion in the driver, with its own message.
    const bool unreadable = request.security.openPasswordUnreadable || request.security.ownerPasswordUnreadable;
    // Without any password and with nothing left for the store to supply, the run cannot protect
    // anything and stops here.
    if (!unreadable && request.security.openPassword.empty() && request.security.ownerPassword.empty())
        throw cli::UsageError("--security needs a password: give --user-password-file or --owner-password-file, "
                              "set PICTAVO_USER_PASSWORD or PICTAVO_OWNER_PASSWORD, or store one in the window's "
                              "output settings");
    // With a stored password that cannot be read, the warning is left out, because the driver
    // stops the run with its own message.
    if (!unreadable && request.security.ownerPassword.empty())
        Warn("no owner password: the user password is the owner password too, so whoever opens the PDF may "
             "change its permissions");
    // Measures each password's bytes before the cut to kPasswordBytes. A longer password only
    // warns; it is still used.
    for (const std::string* password : {&request.security.openPassword, &request.security.ownerPassword})
        if (UncutPasswordBytes(Utf8ToWide(*password), kHandlerRc4Bits128).size() > kPasswordBytes)
            Warn("the " + std::string(password == &request.security.openPassword ? "user" : "owner") +
                 " password is longer than 32 bytes; only its first 32 bytes protect the file");
    if (auto v = o.Value("allow")) {
        // All flags are cleared first, so --allow replaces the stored permissions entirely.
        // "--allow copy", for example, leaves printing off.
        request.security.flags = {};
        std::stringstream list(*v);
        std::string item;
        while (std::getline(list, item, ',')) {
            static const std::pair<const char*, int> kPermissions[] = {
                {"print", 0}, {"copy", 1}, {"change", 2}, {"annotate", 3}, {"fill", 4}, {"copy-access", 5},
                {"assemble", 6}};
            // Items are trimmed and lowercased. Empty ones, as in "print,,copy", are skipped, and
            // a permission given twice does no harm.
            item = Lower(std::string(TrimText(item)));
            if (item.empty()) continue;
            if (item == "print-high") {
                // print-high sets flag 0 as well as flag 7. Flag 7 has no name of its own in
                // kPermissions.
                request.security.flags[0] = request.security.flags[7] = 1;
                continue;
            }
            bool known = false;
            for (auto [word, index] : kPermissions)
                if (item == word) {
                    request.security.flags[index] = 1;
                    known = true;
                }
            if (!known) throw cli::UsageError("--allow: unknown permission '" + item + "'");
        }
    }
}

// The request every conversion of the run starts from: mode, name, settings, the stored output values with
// the options in their place. Its rows are left to the caller.
ConversionRequest BaseRequest(const cli::Options& o) {
    // The order matters: settings and stored values are read before ApplyOutputOptions, which
    // changes the stored values and checks security against them. Rows stay empty.
    ConversionRequest request;
    if (auto v = o.Value("mode")) {
        const std::string t = Lower(*v);
        if (t == "single") request.mode = OutputMode::SinglePdf;
        else if (t == "image") request.mode = OutputMode::ImageToNewPdf;
        else if (t == "page") request.mode = OutputMode::PageToNewPdf;
        else throw cli::UsageError("--mode must be single, image or page, not '" + *v + "'");
    }
    if (auto v = o.Value("name")) {
        // -1 marks a name of the user's own. A text equal to a built-in pattern from index 1 on,
        // matched case-sensitively, selects that pattern instead, and only a name of the user's
        // own goes through NameProblem.
        request.namePatternIndex = -1;
        request.namePatternText = *v;
        for (int i = 1; i < static_cast<int>(kNamePatternItems.size()); ++i)
            if (*v == kNamePatternItems[i]) request.namePatternIndex = i;
        if (request.namePatternIndex < 0)
            if (const std::string problem = NameProblem(*v); !problem.empty())
                throw cli::UsageError("--name '" + *v + "': " + problem);
    }
    request.autoSettings = o.Has("auto");
    if (auto v = o.Value("bw-codec")) {
        const std::string t = Lower(*v);
        if (t == "g4") request.bwCodec = ConversionRequest::BwCodec::G4;
        else if (t == "jbig2") request.bwCodec = ConversionRequest::BwCodec::Jbig2;
        else if (t == "auto") request.bwCodec = ConversionRequest::BwCodec::Auto;
        else throw cli::UsageError("--bw-codec must be g4, jbig2 or auto, not '" + *v + "'");
    }
    // Between 1 and 256; when --jobs is not given, the request's default applies.
    if (auto v = o.Value("jobs")) request.jobs = cli::ParseInteger(*v, 1, 256, "--jobs");
    request.settings = ReadSettings(o);
    {
        // Kept in its own block, so the key is destroyed as soon as the values are read.
        const OutputSettingsKey key;
        request.stored = OutputValues::Read(key);
    }
    ApplyOutputOptions(o, request);
    return request;
}

// Opens a path with the desktop's handler; the path is one argument, never parsed by a shell.
void OpenWithDesktop(const fs::path& path) {
    // xdg-open is found on PATH. The call waits for the opener to exit, and a failure to start it
    // passes without a message.
    const std::string target = path.string();
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    // The opener gets the signals this program keeps blocked for its cleanup thread.
    posix_spawnattr_t attributes;
    // POSIX_SPAWN_SETSIGMASK must be set for the empty mask to apply to the child; the attributes
    // are destroyed after the spawn either way.
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    if (posix_spawnp(&pid, "xdg-open", nullptr, &attributes, argv, environ) == 0) waitpid(pid, nullptr, 0);
    posix_spawnattr_destroy(&attributes);
}

std::string CollisionsMessage(const std::vector<OutputCollision>& collisions) {
    return "inputs give one output name, so one PDF would replace the other (" + CollisionText(collisions) +
           "): rename one of them or convert them into different folders; nothing was converted";
}

std::string ExistingOutputsMessage(const std::vector<fs::path>& existing) {
    std::string list;
    // Joins the names with commas and chooses singular or plural wording by their count.
    for (const fs::path& path : existing) list += (list.empty() ? "" : ", ") + PrintableName(path);
    return "--no-clobber: " + std::string(existing.size() == 1 ? "an output exists" : "outputs exist") +
           " already, nothing was converted: " + list;
}

class TerminalHost : public ConversionHost {
public:
    // The progress bar is drawn only when --quiet is absent and standard error is a terminal.
    TerminalHost(fs::path folder, bool open, bool quiet, bool noClobber)
        : folder_(std::move(folder)), open_(open), quiet_(quiet), noClobber_(noClobber),
          bar_(!quiet && isatty(STDERR_FILENO)) {}

    // The run was refused before any work, as a usage error is.
    bool Refused() const { return refused_; }

    // The folder is always the one given with -o, and every yes/no question is answered by whether
    // --open was given.
    std::optional<fs::path> ChooseFolder() override { return folder_; }
    bool AskYesNo(const std::string&) override { return open_; }
    void OpenPath(const fs::path& path) override { OpenWithDesktop(path); }
    void Progress(int position, int maximum, bool visible) override {
        if (!bar_) return;
        // Hiding writes a carriage return, 60 spaces and another carriage return to blank the
        // bar's line, and only if a bar is showing.
        if (!visible) {
            if (shown_) std::fprintf(pictavo::MessageStream(), "\r%60s\r", "");
            shown_ = false;
            return;
        }
        const int width = 40;
        // position * 40 / maximum: 3 of 8 gives 15 '#' and 25 spaces, then "3/8". std::min caps a
        // position past the maximum at a full bar, and a maximum of 0 draws an empty bar.
        const int done = maximum > 0 ? std::min(width, position * width / maximum) : 0;
        std::fprintf(pictavo::MessageStream(), "\r[%s%s] %d/%d", std::string(static_cast<std::size_t>(done), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - done), ' ').c_str(), position, maximum);
        std::fflush(pictavo::MessageStream());
        shown_ = true;
    }
    void ReportError(const std::string& message) override {
        std::fprintf(pictavo::MessageStream(), "pictavo-convert: %s\n", message.c_str());
    }
    void Warn(const std::string& message) override {
        // Ends the bar's line first, so the warning starts on a line of its own.
        if (shown_) std::fprintf(pictavo::MessageStream(), "\n");
        ::Warn(message);
    }
    void RefuseCollisions(const std::vector<OutputCollision>& collisions) override {
        // Marks the run as refused, so Main exits with 2 even though the driver reports the run as
        // not completed.
        refused_ = true;
        std::fprintf(pictavo::MessageStream(), "pictavo-convert: %s\n", CollisionsMessage(collisions).c_str());
    }
    // Scripts expect outputs to be replaced; --no-clobber refuses instead.
    bool ConfirmReplace(const std::vector<fs::path>& existing) override {
        // Without --no-clobber, existing outputs are always replaced.
        if (!noClobber_) return true;
        refused_ = true;
        std::fprintf(pictavo::MessageStream(), "pictavo-convert: %s\n", ExistingOutputsMessage(existing).c_str());
        return false;
    }

private:
    fs::path folder_;
    // `shown_` tracks whether a bar is on screen; `refused_` is read by Main through Refused.
    bool open_, quiet_, noClobber_, bar_, shown_ = false, refused_ = false;
};

// Exit status of a batch in which some jobs failed (each is in the report, with its reason).
constexpr int kSomeJobsFailed = 3;

// Any signal other than SIGTERM is named SIGINT, the only other signal that sets stopSignal.
std::string SignalName(int signal) { return signal == SIGTERM ? "SIGTERM" : "SIGINT"; }

// The host of one job of a batch or of a watched folder: no questions, no progress bar; what went wrong is
// kept for the report and said by the caller, with the job's place.
class JobHost : public ConversionHost {
public:
    // The folder is always the job's own folder, every question is answered no (so nothing is ever
    // opened), and progress is dropped.
    JobHost(fs::path folder, bool noClobber) : folder_(std::move(folder)), noClobber_(noClobber) {}

    std::optional<fs::path> ChooseFolder() override { return folder_; }
    bool AskYesNo(const std::string&) override { return false; }
    void OpenPath(const fs::path&) override {}
    void Progress(int, int, bool) override {}
    // Only the last message is kept; a later error replaces an earlier one.
    void ReportError(const std::string& message) override { error_ = message; }
    void Warn(const std::string& message) override { ::Warn(message); }
    void RefuseCollisions(const std::vector<OutputCollision>& collisions) override {
        error_ = CollisionsMessage(collisions);
    }
    bool ConfirmReplace(const std::vector<fs::path>& existing) override {
        if (!noClobber_) return true;
        error_ = ExistingOutputsMessage(existing);
        // Lets ConvertJob give an existing output under --no-clobber the exit class "output"
        // rather than "conversion".
        outputRefused_ = true;
        return false;
    }
    const std::string& Error() const { return error_; }
    bool OutputRefused() const { return outputRefused_; }

private:
    fs::path folder_;
    bool noClobber_;
    std::string error_;
    bool outputRefused_ = false;
};

// The JSON Lines report: appended to, a line per job in one write, so that the lines of runs (or shards)
// sharing a file never interleave; "-" is standard output.
class JsonReport {
public:
    // Without a path, fd_ stays -1 and Write does nothing. "-" writes to standard output without
    // owning it. A file is opened for appending, created if missing, with 0666 before the umask
    // and O_CLOEXEC, so no spawned program inherits it; a failure to open is a usage error.
    explicit JsonReport(const std::optional<std::string>& path) {
        if (!path) return;
        name_ = *path;
        if (*path == "-") {
            fd_ = STDOUT_FILENO;
            return;
        }
        fd_ = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd_ < 0) throw cli::UsageError("--report-json " + *path + ": " + std::strerror(errno));
        owned_ = true;
    }
    // Only a file this object opened is closed; standard output is left open.
    ~JsonReport() {
        if (owned_) ::close(fd_);
    }
    // Copying is deleted so that one descriptor is never closed twice.
    JsonReport(const JsonReport&) = delete;
    JsonReport& operator=(const JsonReport&) = delete;
    // Lets the runs leave out the printed PDF names when the report shares standard output.
    bool ToStandardOutput() const { return fd_ == STDOUT_FILENO; }

    // A report that cannot be written ends the run: its jobs would be done without a word.
    void Write(const batch::Record& record) {
        if (fd_ < 0) return;
        const std::string line = batch::JsonLine(record) + "\n";
        // Partial writes are continued until the whole line is out. EINTR is retried; any other
        // failure, or a write of zero bytes, throws, and main turns that into exit 1.
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::runtime_error("--report-json " + name_ + ": cannot be written: " +
                                                 std::strerror(errno));
            done += static_cast<std::size_t>(n);
        }
    }

private:
    std::string name_;
    int fd_ = -1;
    bool owned_ = false;
};

// Measured on the steady clock, so a change of the wall clock cannot make a job's time negative.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One PDF from `inputs` written as `output` with the run's settings, told in `record`; false when the run was
// stopped meanwhile (nothing written).
bool ConvertJob(const ConversionRequest& base, const cli::Options& o, const std::vector<fs::path>& inputs,
                const fs::path& output, batch::Record& record,
                std::map<fs::path, std::string>& folderProblems) {
    // Inputs are checked first, then the output folder, then the conversion runs. Every path
    // except a stop returns true with `record` filled, and callers keep going.
    const auto start = std::chrono::steady_clock::now();
    // Returns true because a failed job still ran; the time is taken at the moment of failure.
    const auto fail = [&](const char* exitClass, const std::string& reason) {
        record.status = "failed";
        record.exitClass = exitClass;
        record.reason = reason;
        record.seconds = SecondsSince(start);
        return true;
    };
    // The first input with a problem fails the job with exit class "input"; later inputs are not
    // checked.
    for (const fs::path& input : inputs)
        if (const std::string problem = FileProblem(input); !problem.empty())
            return fail("input", input.string() + ": " + problem);
    const fs::path folder = output.parent_path();
    // Each folder's FolderWriteProblem is computed once per run and kept. With 100 jobs writing
    // into one folder, the folder is checked once, and a verdict holds even if the folder changes
    // later.
    auto known = folderProblems.find(folder);
    if (known == folderProblems.end()) known = folderProblems.emplace(folder, FolderWriteProblem(folder)).first;
    if (!known->second.empty()) return fail("output", "the folder " + folder.string() + ": " + known->second);

    // Each job copies the base request, so rows never build up from one job to the next.
    ConversionRequest request = base;
    for (const fs::path& input : inputs) {
        const int frames = ImageFrameCount(input);
        // A frame count below 2 is stored as one frame.
        request.rows.push_back({input, frames < 2 ? 1 : frames});
    }
    // In single-PDF mode, the output's file name becomes the name of the user's own, so the driver
    // writes exactly the path the manifest gave. The watch run forces per-picture mode, which
    // skips this.
    if (request.mode == OutputMode::SinglePdf) {
        request.namePatternIndex = -1;
        request.namePatternText = output.filename().string();
    }
    request.stop = &stopSignal;
    JobHost host(folder, o.Has("no-clobber"));
    const ConversionOutcome outcome = RunConversion(request, host);
    if (o.Has("report")) PrintPageReports(request, outcome);
    // A stop counts when the driver says so, or when a signal arrived and the PDF was not
    // completed. The record is marked "stopped" and false tells the caller to end its loop.
    if (outcome.stopped || (stopSignal.load() != 0 && outcome.status != ConversionOutcome::Status::Completed)) {
        fail("stopped", "stopped by " + SignalName(stopSignal.load()) + " before the PDF was finished");
        return false;
    }
    // Bytes read are reported for failed jobs too.
    record.bytesRead = outcome.bytesRead;
    if (outcome.status != ConversionOutcome::Status::Completed) {
        // The host's message is preferred over the outcome's, and a fixed text is used when both
        // are empty.
        const std::string& why = !host.Error().empty() ? host.Error() : outcome.error;
        return fail(host.OutputRefused() ? "output" : "conversion", why.empty() ? "nothing was converted" : why);
    }
    record.status = "done";
    record.exitClass = "ok";
    record.pages = static_cast<int>(outcome.pages.size());
    record.bytesWritten = outcome.bytesWritten;
    // The hash is taken of the written file on disk; it is empty, and so null in the report, if
    // the file cannot be read.
    record.sha256 = batch::FileSha256(output);
    record.seconds = SecondsSince(start);
    return true;
}

// Options of a single run that a batch or a watched folder has no use for.
void RefuseOptionsOf(const cli::Options& o, const std::string& what, const std::vector<std::string>& options) {
    // The first option found among `options` is refused, naming the mode it clashes with.
    for (const std::string& option : options)
        if (o.Has(option)) throw cli::UsageError("--" + option + " does not go with " + what);
}

// Refuses single-run options, builds and checks the settings, reads the whole manifest, keeps this
// shard's jobs, and checks existing outputs, all before the report opens. Then it converts in
// manifest order. The exit is 128 plus the signal on a stop, 3 if any job failed, and 0 otherwise.
int RunBatch(const cli::Options& o) {
    if (o.Has("output-dir"))
        throw cli::UsageError("--batch takes the path of each PDF from the manifest: leave out -o");
    RefuseOptionsOf(o, "--batch (a PDF per line of the manifest, named there)", {"mode", "name"});
    RefuseOptionsOf(o, "--batch", {"scan", "open"});
    if (!o.Positional().empty())
        throw cli::UsageError("--batch takes the pictures from the manifest, not from the command line ('" +
                              o.Positional().front() + "')");
    // Without --shard, the default 1/1 holds every job.
    const batch::Shard shard = o.Value("shard") ? batch::ParseShard(*o.Value("shard")) : batch::Shard{};
    const ConversionRequest base = BaseRequest(o);
    RefuseWhatCannotWork(o, base);

    const std::string manifest = *o.Value("batch");
    std::vector<batch::Job> jobs;
    std::error_code ec;
    if (manifest == "-") {
        // The error code is not checked; an empty path falls back to "." inside ReadManifest.
        jobs = batch::ReadManifest(std::cin, fs::current_path(ec), "standard input");
    } else {
        // A folder is refused by name before the open is tried.
        if (fs::is_directory(manifest, ec)) throw cli::UsageError("--batch " + manifest + ": a folder, not a file");
        std::ifstream in(manifest);
        if (!in) throw cli::UsageError("--batch " + manifest + ": " + std::strerror(errno));
        // A bare "jobs.tsv" has an empty parent, so relative paths are read from the current
        // folder.
        jobs = batch::ReadManifest(in, fs::path(manifest).parent_path(), manifest);
    }
    // Filtering comes after the whole manifest is read, so a malformed line anywhere stops every
    // shard. Manifest indices are kept: with --shard 2/3, jobs 2, 5, 8 and so on remain.
    std::erase_if(jobs, [&](const batch::Job& job) { return !shard.Holds(job); });

    // What is complete is skipped; with --no-clobber anything else in the way stops the batch before any work.
    const bool skipExisting = o.Has("skip-existing");
    // Existing protected outputs are opened with the run's user password; without security, no
    // password is used.
    const std::string password = base.securityChecked ? base.security.openPassword : std::string();
    // -1 means the job is to be converted; any other value is the page count of a complete
    // existing output.
    std::vector<int> completePages(jobs.size(), -1);
    std::vector<double> checkSeconds(jobs.size(), 0);
    std::vector<fs::path> inTheWay;
    for (std::size_t i = 0; i < jobs.size() && stopSignal.load() == 0; ++i) {
        // symlink_status makes a dangling link count as existing, so it too is in the way.
        if (!fs::exists(fs::symlink_status(jobs[i].output, ec))) continue;
        const auto start = std::chrono::steady_clock::now();
        int pages = 0;
        // Without --skip-existing, every existing output goes on the in-the-way list; with it,
        // only those that fail the completeness check do.
        if (skipExisting && batch::CompletePdf(jobs[i].output, password, &pages)) completePages[i] = pages;
        else inTheWay.push_back(jobs[i].output);
        // The check's time is later added to the skipped job's seconds.
        checkSeconds[i] = SecondsSince(start);
    }
    // Exits with 2 before the report is opened, so a refused batch adds nothing to it.
    if (o.Has("no-clobber") && !inTheWay.empty()) {
        std::fprintf(stderr, "pictavo-convert: %s\n", ExistingOutputsMessage(inTheWay).c_str());
        return 2;
    }
    JsonReport report(o.Value("report-json"));
    // The names of the PDFs go to standard output as they are made; a reader that has gone away must not end
    // the batch.
    std::signal(SIGPIPE, SIG_IGN);
    // Names are printed only when --quiet is absent and standard output does not carry the JSON
    // report.
    const bool printNames = !o.Has("quiet") && !report.ToStandardOutput();
    const std::string where = manifest == "-" ? "standard input" : manifest;
    std::map<fs::path, std::string> folderProblems;
    int failed = 0, finished = 0;
    // A signal ends the loop before the next job begins.
    for (std::size_t i = 0; i < jobs.size() && stopSignal.load() == 0; ++i) {
        const batch::Job& job = jobs[i];
        batch::Record record;
        record.job = job.index;
        record.line = job.line;
        record.output = job.output;
        record.inputs = job.inputs;
        // A skipped job is hashed and counted as finished, and is never converted again.
        if (completePages[i] >= 0) {
            const auto start = std::chrono::steady_clock::now();
            record.status = "skipped";
            record.exitClass = "ok";
            record.reason = "the output exists and is complete";
            record.pages = completePages[i];
            record.sha256 = batch::FileSha256(job.output);
            record.seconds = checkSeconds[i] + SecondsSince(start);
            report.Write(record);
            ++finished;
            continue;
        }
        const bool ran = ConvertJob(base, o, job.inputs, job.output, record, folderProblems);
        report.Write(record);
        // The stopped job's record is written before the loop ends.
        if (!ran) break;
        if (record.status == "failed") {
            ++failed;
            // Each failure is told on standard error with its manifest line; the batch goes on to
            // the next job.
            std::fprintf(stderr, "pictavo-convert: %s line %d: %s\n", where.c_str(), job.line, record.reason.c_str());
        } else {
            ++finished;
            if (printNames) std::printf("%s\n", job.output.c_str());
        }
        // Flushed after every job, so a pipe sees each name as soon as its PDF exists.
        std::fflush(stdout);
    }
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143. Failed jobs count among those finished
    // before the stop, and the hint is left out when --skip-existing was already given.
    if (const int signal = stopSignal.load(); signal != 0) {
        std::fprintf(stderr, "pictavo-convert: stopped by %s; %d of %zu jobs finished before the stop%s\n",
                     SignalName(signal).c_str(), finished + failed, jobs.size(),
                     skipExisting ? "" : " (run again with --skip-existing to go on)");
        return 128 + signal;
    }
    // Reached only when no signal arrived; any failed job makes the exit status 3.
    if (failed > 0) {
        std::fprintf(stderr, "pictavo-convert: %d of %zu jobs failed\n", failed, jobs.size());
        return kSomeJobsFailed;
    }
    return 0;
}

// How long a picture in a watched folder keeps its size and time before it is taken: a scanner or a copy
// writing it is not read half-written. PICTAVO_WATCH_SETTLE_MS shortens it for the tests.
std::chrono::milliseconds SettleTime() {
    // Accepts 0 to 600000 milliseconds; a value that is missing, malformed or out of range
    // silently leaves one second.
    if (const char* text = std::getenv("PICTAVO_WATCH_SETTLE_MS"))
        if (const auto ms = ReadInteger(text); ms && *ms >= 0 && *ms <= 600000) return std::chrono::milliseconds(*ms);
    return std::chrono::seconds(1);
}

// Moves `file` into `folder` (made when missing) under its own name, or "name-2.ext" ... when that is
// taken: nothing there is ever replaced. The new path, or empty with `error` set.
fs::path MoveInto(const fs::path& file, const fs::path& folder, std::string& error) {
    // The error from create_directory is not checked: an existing folder is fine, and any other
    // problem shows up as a failed rename.
    std::error_code ec;
    fs::create_directory(folder, ec);
    const std::string stem = file.stem().string(), extension = file.extension().string();
    // The first try uses the file's own name, then "stem-2.ext" up to "stem-9999.ext". With
    // done/scan.tif taken, for example, scan.tif becomes done/scan-2.tif. RENAME_NOREPLACE makes
    // the rename fail with EEXIST instead of replacing anything.
    for (int n = 1; n < 10000; ++n) {
        const fs::path target =
            folder / (n == 1 ? file.filename().string() : stem + "-" + std::to_string(n) + extension);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        // Any error other than EEXIST ends the tries at once; `error` then describes that errno.
        if (errno != EEXIST) break;
    }
    error = std::strerror(errno);
    return {};
}

// Checks the folders and the report's place, then polls the watched folder until a signal. A
// picture whose size and time stay unchanged for the settle time is converted into -o and moved to
// done/ or failed/. The exit is always 0 after a stop.
int RunWatch(const cli::Options& o) {
    const auto out = o.Value("output-dir");
    if (!out) throw cli::UsageError("--watch needs the output folder: give it with -o DIR");
    RefuseOptionsOf(o, "--watch (a PDF per picture, named after it)", {"mode", "name"});
    RefuseOptionsOf(o, "--watch", {"scan", "open"});
    if (!o.Positional().empty())
        throw cli::UsageError("--watch takes the pictures that appear in its folder, not from the command line ('" +
                              o.Positional().front() + "')");
    std::error_code ec;
    // The error code is not checked; the folder test below refuses a path that is not a folder.
    const fs::path watched = fs::absolute(*o.Value("watch"), ec);
    for (const fs::path& folder : {watched, fs::path(*out)})
        if (!fs::is_directory(folder, ec))
            throw cli::UsageError(folder.string() + ": " + (fs::exists(folder, ec) ? "not a folder" : "no such folder") +
                                  " (the folders must exist)");
    // An error leaves equivalent false, so the check refuses only folders known to be the same.
    if (fs::equivalent(watched, *out, ec))
        throw cli::UsageError("-o is the watched folder: its PDFs would be taken for pictures; give another folder");
    if (const auto r = o.Value("report-json"); r && *r != "-") {
        const fs::path report = fs::absolute(*r, ec);
        // The report may live in the watched folder only under a hidden name, because the scan
        // below skips hidden names.
        if (fs::equivalent(report.parent_path(), watched, ec) && !report.filename().string().starts_with("."))
            throw cli::UsageError("--report-json " + *r + " is in the watched folder, where it would be taken for "
                                  "a picture: put it elsewhere, or give it a name starting with a dot");
    }
    ConversionRequest base = BaseRequest(o);
    // Forced after BaseRequest, since --mode is refused: every picture gives a PDF of its own.
    base.mode = OutputMode::ImageToNewPdf;
    RefuseWhatCannotWork(o, base);
    JsonReport report(o.Value("report-json"));
    std::signal(SIGPIPE, SIG_IGN);
    const bool printNames = !o.Has("quiet") && !report.ToStandardOutput();
    const auto settle = SettleTime();
    // A quarter of the settle time, kept between 10 and 250 ms: the default second gives 250 ms,
    // and a settle time of 20 ms gives 10 ms.
    const auto poll = std::clamp<std::chrono::milliseconds>(settle / 4, std::chrono::milliseconds(10),
                                                            std::chrono::milliseconds(250));
    // The size and time last seen, and when that pair was first seen unchanged.
    struct Seen {
        std::uintmax_t size;
        fs::file_time_type time;
        std::chrono::steady_clock::time_point since;
    };
    // Rebuilt on every pass, so a picture that disappears is forgotten.
    std::map<fs::path, Seen> seen;
    // Pictures that could not be moved away after their turn: not taken again while they stay as they are.
    std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> stuck;
    // Shared with ConvertJob, so each output folder's write check is done once for the whole
    // watch.
    std::map<fs::path, std::string> folderProblems;
    const fs::path outFolder = fs::absolute(*out, ec);
    while (stopSignal.load() == 0) {
        const auto now = std::chrono::steady_clock::now();
        std::map<fs::path, Seen> next;
        std::vector<fs::path> ready;
        // A failure to list or step through the folder quietly ends this pass; the next pass tries
        // again.
        for (fs::directory_iterator it(watched, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path path = fs::absolute(it->path(), ec);
            // Hidden names are files still being written under a temporary name (ours included).
            if (path.filename().string().starts_with(".") || !it->is_regular_file(ec) || it->is_symlink(ec))
                continue;
            const std::uintmax_t size = it->file_size(ec);
            const fs::file_time_type time = it->last_write_time(ec);
            // When the time cannot be read, the picture is left for a later pass.
            if (ec) continue;
            // A picture that could not be moved is skipped while its size and time stay the same;
            // once either changes, it is taken again.
            if (const auto s = stuck.find(path); s != stuck.end() && s->second == std::pair{size, time}) continue;
            // The clock starts now unless the last pass saw the same size and time, so any change
            // to the file restarts its wait.
            Seen state{size, time, now};
            if (const auto before = seen.find(path);
                before != seen.end() && before->second.size == size && before->second.time == time)
                state.since = before->second.since;
            next[path] = state;
            // With the default second and 250 ms polls, a picture is taken after about four
            // unchanged passes.
            if (now - state.since >= settle) ready.push_back(path);
        }
        // Clears an error left by the last file, so it cannot end the first step of the next pass.
        ec.clear();
        seen = std::move(next);
        for (const fs::path& picture : ready) {
            if (stopSignal.load() != 0) break;
            batch::Record record;
            // The PDF is named after the picture, in the output folder.
            record.output = outFolder / (BaseNameOf(picture) + ".pdf");
            record.inputs = {picture};
            // On a stop, the picture is neither moved nor reported and stays in the folder.
            if (!ConvertJob(base, o, {picture}, record.output, record, folderProblems)) break;
            std::string moveError;
            record.movedTo = MoveInto(picture, watched / (record.status == "done" ? "done" : "failed"), moveError);
            // A failed move is added to the reason without changing the status. The last seen size
            // and time are remembered, so the picture is not converted again on every pass.
            if (record.movedTo.empty()) {
                record.reason += std::string(record.reason.empty() ? "" : "; ") + "it could not be moved to " +
                                 (record.status == "done" ? "done/" : "failed/") + ": " + moveError;
                if (const auto s = seen.find(picture); s != seen.end())
                    stuck[picture] = {s->second.size, s->second.time};
            }
            // Forgotten after its turn, so a picture that comes back starts its wait anew.
            seen.erase(picture);
            // Written after the move, so the record carries moved_to or the move's error.
            report.Write(record);
            if (record.status == "failed")
                std::fprintf(stderr, "pictavo-convert: %s: %s\n", picture.c_str(), record.reason.c_str());
            else if (printNames)
                std::printf("%s\n", record.output.c_str());
            std::fflush(stdout);
        }
        // Sleeps in 10 ms steps, so a signal is noticed within about 10 ms instead of after a
        // whole poll.
        for (auto waited = std::chrono::milliseconds(0); waited < poll && stopSignal.load() == 0;
             waited += std::chrono::milliseconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stopping is how a watch ends: the picture in hand, if any, stays in the folder for the next start.
    if (!o.Has("quiet"))
        std::fprintf(stderr, "pictavo-convert: stopped watching %s (%s)\n", watched.c_str(),
                     SignalName(stopSignal.load()).c_str());
    return 0;
}

int Main(int argc, char** argv) {
    // The first list holds the switches and the second the options that take a value; "ocr" is
    // added below as an option whose value is optional.
    cli::Options o({"auto", "flip-horizontal", "flip-vertical", "negative", "deskew", "equalize", "compress",
                    "bookmarks", "no-bookmarks", "show-bookmarks", "security", "no-security", "pdfa", "open",
                    "quiet", "help", "version", "keep-original", "page-size-from-resolution", "report",
                    "list-scanners", "no-clobber", "skip-existing"},
                   {"output-dir", "mode", "name", "page-size", "orientation", "image-size", "anchor", "rotate",
                    "jpeg-quality", "jpeg-smoothing", "color", "threshold", "author", "title", "subject", "keywords",
                    "bookmark-title", "user-password-file", "owner-password-file", "allow", "jobs", "max-dpi",
                    "scan", "scan-pages", "scan-resolution", "scan-mode", "scan-source", "bw-codec", "batch",
                    "report-json", "shard", "watch"});
    // "--ocr a.tif" converts a.tif: the next argument is taken as the languages only when it has their shape
    // and is not a file.
    o.OptionalValue("ocr", [](const std::string& next) {
        std::error_code ec;
        // "--ocr eng" takes "eng" as languages only when no file of that name exists; otherwise
        // "eng" is converted as a picture.
        return OcrLanguagesWellFormed(next) && !fs::exists(next, ec);
    });
    o.Alias('o', "output-dir");
    o.Alias('h', "help");
    o.Parse(argc, argv, 1);
    // Help, version and the scanner list answer before the stale-folder cleanup and every other
    // check.
    if (o.Has("help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.Has("version")) {
        std::printf("pictavo-convert %s\n", kPictavoVersion);
        return 0;
    }
    if (o.Has("list-scanners")) {
        const std::vector<TScannerInfo> scanners = ListScanners();
        for (const TScannerInfo& s : scanners)
            std::printf("%s\t%s\t%s\n", s.name.c_str(), s.vendor.c_str(), s.model.c_str());
        // Finding no scanner is not an error; the exit status is 0 either way.
        if (scanners.empty() && !o.Has("quiet")) std::fputs("pictavo-convert: no scanner was found\n", pictavo::MessageStream());
        return 0;
    }
    // What a killed run left (scanned pages, the last picture) goes before this one makes its own.
    RemoveStalePrivateTempFolders();
    if (o.Has("batch") && o.Has("watch")) throw cli::UsageError("--batch and --watch exclude each other");
    // --skip-existing and --shard without --batch are refused, even when --watch is given.
    for (const char* option : {"skip-existing", "shard"})
        if (o.Has(option) && !o.Has("batch")) throw cli::UsageError("--" + std::string(option) + " needs --batch FILE");
    if (o.Has("batch")) return RunBatch(o);
    if (o.Has("watch")) return RunWatch(o);
    // Reached only in a plain run, where there is no job to report.
    if (o.Has("report-json")) throw cli::UsageError("--report-json needs --batch FILE or --watch DIR");
    const auto folder = o.Value("output-dir");
    if (!folder) throw cli::UsageError("the output folder is missing: give it with -o DIR");
    // Read before BaseRequest, so malformed scan options are reported ahead of the other settings.
    const std::optional<TScanRequest> scan = ReadScanRequest(o);
    if (o.Positional().empty() && !scan) throw cli::UsageError("no pictures to convert");

    ConversionRequest request = BaseRequest(o);

    std::error_code ec;
    // The output folder is checked after BaseRequest, so settings errors are reported first.
    if (!fs::is_directory(*folder, ec))
        throw cli::UsageError(PrintableName(*folder) + ": " + (fs::exists(*folder, ec) ? "not a folder" : "no such folder") +
                              " (the output folder must exist)");
    RefuseWhatCannotWork(o, request);
    // A signal stops adding files; the driver then reports the stop. The first file with a problem
    // exits with 1, not 2, and files are stored as absolute paths.
    for (const std::string& file : o.Positional()) {
        if (stopSignal.load() != 0) break; // the driver says it stopped
        if (const std::string problem = FileProblem(file); !problem.empty()) {
            std::fprintf(pictavo::MessageStream(), "pictavo-convert: %s: %s\n", PrintableName(file).c_str(), problem.c_str());
            return 1;
        }
        const int frames = ImageFrameCount(file);
        request.rows.push_back({fs::absolute(file, ec), frames < 2 ? 1 : frames});
    }

    // Said before any scanning or page; the driver checks again once scanned pages are in (the single PDF's
    // name may end with a scanned page's).
    if (!request.rows.empty() && !(scan && request.mode == OutputMode::SinglePdf)) {
        // Skipped when scanning into a single PDF, because that PDF's name may depend on a scanned
        // page, which the driver checks later.
        const OutputPlan plan = PlanOutputs(request, *folder);
        if (!plan.collisions.empty()) {
            std::fprintf(pictavo::MessageStream(), "pictavo-convert: %s\n", CollisionsMessage(plan.collisions).c_str());
            return 2;
        }
        if (const auto existing = plan.Existing(); o.Has("no-clobber") && !existing.empty()) {
            std::fprintf(pictavo::MessageStream(), "pictavo-convert: %s\n", ExistingOutputsMessage(existing).c_str());
            return 2;
        }
    }

    // Scanned pages wait, losslessly, in a private folder until the conversion has them.
    std::unique_ptr<TPrivateTempFolder> scans;
    // Not started if a signal arrived first. Pages are numbered from 1 in the order they arrive,
    // and each is written as a .tif and added as a row of its own under its "Scan N" name.
    if (scan && stopSignal.load() == 0) {
        scans = std::make_unique<TPrivateTempFolder>();
        int number = 0;
        const TScanOutcome scanned = Scan(*scan, &stopSignal, [&](TScannedPage page) {
            const std::string name = ScanPageName(++number);
            const fs::path file = scans->Path() / (name + ".tif");
            WriteScannedPage(page, file);
            request.rows.push_back({file, 1, name, true});
        });
        // A scanner warning does not stop the run; the pages scanned so far are still converted.
        if (!scanned.warning.empty()) Warn("scanner \"" + scan->device + "\": " + scanned.warning);
    }

    request.stop = &stopSignal;
    TerminalHost host(*folder, o.Has("open"), o.Has("quiet"), o.Has("no-clobber"));
    // Runs with the stop flag, so a signal ends the conversion at its next page.
    const ConversionOutcome outcome = RunConversion(request, host);
    // The PDFs are written: a reader that has gone away (`| head -1`) must not turn the run into a failure.
    std::signal(SIGPIPE, SIG_IGN);
    if (o.Has("report")) PrintPageReports(request, outcome);
    // The totals line follows only a completed conversion.
    if (o.Has("report") && outcome.status == ConversionOutcome::Status::Completed)
        std::printf("Total: %s\n", TotalsText(outcome.bytesRead, outcome.bytesWritten).c_str());
    // Lists whatever was written, so a failed or stopped run still names its finished PDFs.
    if (!o.Has("quiet"))
        for (const fs::path& path : outcome.written) std::printf("%s\n", path.c_str());
    // A stop counts when the driver says so, or when a signal arrived and nothing was produced; it
    // is checked before Refused, so a stop wins.
    if (outcome.stopped || (stopSignal.load() != 0 && outcome.status == ConversionOutcome::Status::Nothing)) {
        const int signal = stopSignal.load();
        std::string text = "pictavo-convert: stopped by " + std::string(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        if (outcome.written.empty()) {
            text += "; no PDF was finished\n";
        } else {
            text += "; finished before the stop:\n";
            for (const fs::path& path : outcome.written) text += "  " + PrintableName(path) + "\n";
        }
        std::fputs(text.c_str(), pictavo::MessageStream());
        return 128 + signal; // as a shell reports a program ended by that signal
    }
    // A refusal made inside the driver, such as collisions found after scanning or an existing
    // output under --no-clobber, exits with 2 like the early checks.
    if (host.Refused()) return 2;
    // Any other outcome that did not complete, such as a failed conversion, exits with 1.
    return outcome.status == ConversionOutcome::Status::Completed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts, as the environment asks.
    userPasswordVariable = cli::TakeSecretFromEnvironment(kUserPasswordVariable);
    ownerPasswordVariable = cli::TakeSecretFromEnvironment(kOwnerPasswordVariable);
    // Before any thread starts: an interrupted run leaves no temporary folder or half-written output.
    pictavo::CleanUpOnSignals(&pictavo::RemovePendingOutputs, &stopSignal);
    pictavo::KeepLargeBuffersOutOfTheHeap();
    pictavo::imaging::InstallIccProfileCheck();
    try {
        return Main(argc, argv);
    } catch (const cli::UsageError& e) {
        std::fprintf(pictavo::MessageStream(), "pictavo-convert: %s\nTry 'pictavo-convert --help'.\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(pictavo::MessageStream(), "pictavo-convert: %s\n", e.what());
        return 1;
    }
}
