// pictavo-pdf: inspect, check and re-save PDF files, and make PDF files from pictures, with the converter's
// own PDF library.
#include "conversion/version.h"
#include "pdf/file_bytes.h"
#include "pdf/image_import.h"
#include "pdf/lectern.h"
#include "pdf/output_file.h"
#include "pdf/text_encoding.h"
#include "platform/imaging/imaging.h"
#include "platform/temp/signal_cleanup.h"
#include "tools/options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace pictavo;
namespace fs = std::filesystem;

// Printed to stdout for --help, for -h, or when no command is given.
constexpr const char* kUsage =
    "Usage: pictavo-pdf COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "Inspect and write PDF files with Pictavo Converter's own PDF library.\n"
    "\n"
    "Commands:\n"
    "  info FILE                 version, pages and their sizes, encryption, bookmarks, document information\n"
    "  check FILE                load every object and report what had to be repaired\n"
    "  resave IN OUT             load a PDF file and write it again\n"
    "  from-images OUT IMAGE...  one page per picture (JPEG, BMP, PNG, GIF or page 1 of a TIFF file), each kept\n"
    "                            as it is, on a page of the picture's pixel size, transparency over white\n"
    "\n"
    "Options:\n"
    "  --password-file FILE      password to open an encrypted file (first line of FILE); the variable\n"
    "                            PICTAVO_PASSWORD is used when this option is not given\n"
    "  --title T, --author A, --subject S, --keywords K\n"
    "                            document information (from-images)\n"
    "  --bookmarks               one bookmark per picture, titled with its file name, panel shown (from-images)\n"
    "  --encrypt STRENGTH        protect the output (resave, from-images): 0 RC4 40-bit, 1 RC4 128-bit,\n"
    "                            2 AES-128, 3 AES-256 (revision 5), 4 AES-256; the passwords come from the\n"
    "                            variables PICTAVO_USER_PASSWORD and PICTAVO_OWNER_PASSWORD; at least one\n"
    "                            is needed, and without an owner password the user password is the owner\n"
    "                            password too\n"
    "  --allow LIST              permissions of a protected output, comma-separated: print, print-high, copy,\n"
    "                            change, annotate, fill, copy-access, assemble (default: none)\n"
    "  --help                    show this text\n"
    "  --version                 show the version\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written, 2 wrong usage.\n";

// Thrown when a file cannot be read, loaded or written; main reports it and exits 1, while a
// UsageError exits 2. It is not derived from std::exception, so only its own catch clause handles
// it.
struct Failure {
    std::string message;
};

std::string Utf8(const std::u16string& s) { return WideToUtf8(s); }

// A --password-file takes precedence over PICTAVO_PASSWORD. With neither, the load is tried with
// an empty password.
std::u16string OpenPassword(const cli::Options& options) {
    if (auto file = options.Value("password-file")) return Utf8ToWide(cli::SecretFromFile(*file));
    if (auto env = cli::SecretFromEnvironment("PICTAVO_PASSWORD")) return Utf8ToWide(*env);
    return {};
}

// FileProblem vets the path before the library opens it. A failed load then becomes a Failure
// whose text depends on LastError: a refused password, a file that is not a PDF (with the loader's
// reason when it gives one), or any other read problem.
void Load(TLectern& pdf, const std::string& file, const cli::Options& options) {
    if (const std::string problem = FileProblem(file); !problem.empty()) throw Failure{PrintableName(file) + ": " + problem};
    if (pdf.LoadFromFile(file, OpenPassword(options))) return;
    if (pdf.LastError() == TLectern::kErrorPassword)
        throw Failure{PrintableName(file) + ": the file is encrypted and the password was not accepted"};
    if (pdf.LastError() == TLectern::kErrorNotPdf) {
        const std::string& why = pdf.LastLoadProblem();
        throw Failure{PrintableName(file) + ": not a readable PDF file" + (why.empty() ? "" : " (" + why + ")")};
    }
    const std::string& why = pdf.LastLoadProblem();
    throw Failure{PrintableName(file) + ": cannot be read" + (why.empty() ? "" : ": " + why)};
}

// Objects are read from the file as they are used: one cut short meanwhile gave zeros, not its bytes.
void RequireUnchanged(TLectern& pdf, const std::string& file) {
    // Call it after the last read from the document, since any later lazy read could still meet
    // the change.
    if (!pdf.SelectedDocument()->ChangedSource().empty()) throw Failure{PrintableName(file) + ": " + kFileChangedWhileRead};
}

// What --encrypt and --allow ask for, checked before any file is touched.
struct Protection {
    // Set only when --encrypt is given; Protect does nothing otherwise.
    bool wanted = false;
    int strength = 0;
    // One entry per permission, in the order of kNames in ReadProtection; Protect hands them to
    // EncodePermissions in that same order.
    int allow[8] = {};
    std::string user, owner;
};

void Warn(const std::string& message) { std::fprintf(pictavo::MessageStream(), "pictavo-pdf: warning: %s\n", message.c_str()); }

// Validates the protection options and reads both passwords before any file is opened, so a bad
// --encrypt or --allow exits with status 2 without touching input or output. --allow given without
// --encrypt is refused.
Protection ReadProtection(const cli::Options& options) {
    Protection p;
    const auto strengthText = options.Value("encrypt");
    if (!strengthText) {
        if (options.Has("allow")) throw cli::UsageError("--allow needs --encrypt");
        return p;
    }
    p.wanted = true;
    // Limits the strength to the five choices from 0 to 4 that the usage text lists.
    p.strength = cli::ParseInteger(*strengthText, 0, 4, "--encrypt");
    // Empty passwords would let anyone open the file and lift its permissions.
    p.user = cli::SecretFromEnvironment("PICTAVO_USER_PASSWORD").value_or("");
    p.owner = cli::SecretFromEnvironment("PICTAVO_OWNER_PASSWORD").value_or("");
    if (p.user.empty() && p.owner.empty())
        throw cli::UsageError("--encrypt needs a password: set PICTAVO_USER_PASSWORD or "
                              "PICTAVO_OWNER_PASSWORD");
    static constexpr const char* kNames[8] = {"print", "copy",        "change",   "annotate",
                                              "fill",  "copy-access", "assemble", "print-high"};
    if (auto list = options.Value("allow")) {
        std::size_t start = 0;
        // The <= test also visits the segment after the last comma, and empty names are skipped,
        // so "print,,copy," is accepted. For example, "print,copy" sets allow[0] and allow[1].
        while (start <= list->size()) {
            std::size_t comma = list->find(',', start);
            if (comma == std::string::npos) comma = list->size();
            const std::string name = list->substr(start, comma - start);
            bool known = false;
            for (int i = 0; i < 8; ++i)
                if (name == kNames[i]) p.allow[i] = known = true;
            if (!known && !name.empty()) throw cli::UsageError("unknown permission '" + name + "' in --allow");
            start = comma + 1;
        }
    }
    // Only a warning: protection still goes ahead with the user password alone.
    if (p.owner.empty())
        Warn("no owner password: the user password is the owner password too, so whoever opens the PDF may "
             "change its permissions");
    return p;
}

// Both passwords are converted from UTF-8 to UTF-16 and passed to Encrypt owner first; an empty
// one is passed as an empty string.
void Protect(TLectern& pdf, const Protection& p) {
    if (!p.wanted) return;
    const std::u16string user = Utf8ToWide(p.user);
    const std::u16string owner = Utf8ToWide(p.owner);
    const int permissions = pdf.EncodePermissions(p.allow[0], p.allow[1], p.allow[2], p.allow[3], p.allow[4],
                                                  p.allow[5], p.allow[6], p.allow[7]);
    if (!pdf.Encrypt(owner, user, p.strength, permissions))
        throw Failure{"the output cannot be protected (code " + std::to_string(pdf.LastError()) + ")"};
}

// The library's own save problem is preferred. Otherwise the document's saveError is shown through
// strerror, and a zero value or no selected document gives a bare message.
void Save(TLectern& pdf, const std::string& file) {
    if (pdf.SaveToFile(file)) return;
    if (!pdf.LastSaveProblem().empty()) throw Failure{pdf.LastSaveProblem() + "; " + PrintableName(file) + " was not written"};
    const int error = pdf.SelectedDocument() ? pdf.SelectedDocument()->saveError : 0;
    throw Failure{PrintableName(file) + ": cannot be written" + (error ? ": " + std::string(std::strerror(error)) : std::string())};
}

// Walks bookmarks depth first: children start at an item's First entry, and siblings follow
// through Next. The shared seen set ends a chain at any item already printed, so a looping outline
// cannot recurse forever. A Dest whose first element refers to a page is matched against every
// page in turn. A number there is read as a zero-based index, so 0 prints page 1. Anything else
// prints "?".
void PrintOutline(TPDFDocument& doc, TPDFDictionary* parent, int depth, std::unordered_set<TPDFDictionary*>& seen) {
    auto* item = As<TPDFDictionary>(parent->GetValue("First", true));
    while (item && seen.insert(item).second) {
        std::string title;
        if (auto* s = As<TPDFString>(item->GetValue("Title", true))) title = Utf8(DecodeTextString(s->Bytes()));
        std::string page = "?";
        if (auto* dest = As<TPDFArray>(item->GetValue("Dest", true)); dest && dest->Count() > 0) {
            if (auto* ref = As<TPDFIndRef>(dest->Item(0))) {
                for (int n = 1; n <= doc.PageTree()->PageCount(); ++n)
                    if (doc.PageTree()->FindPage(n) == ref->Resolve()) page = std::to_string(n);
            } else if (auto* number = As<TPDFNumeric>(dest->Item(0))) {
                page = std::to_string(number->AsInteger() + 1);
            }
        }
        // Indents two spaces per level by padding an empty string to depth * 2 characters.
        std::printf("  %*s%s (page %s)\n", depth * 2, "", title.c_str(), page.c_str());
        PrintOutline(doc, item, depth + 1, seen);
        item = As<TPDFDictionary>(item->GetValue("Next", true));
    }
}

int Info(const cli::Options& options) {
    if (options.Positional().size() != 1) throw cli::UsageError("info takes one FILE");
    TLectern pdf;
    Load(pdf, options.Positional()[0], options);
    TPDFDocument& doc = *pdf.SelectedDocument();
    std::printf("File: %s\nVersion: %s\nPages: %d\n", options.Positional()[0].c_str(), doc.Version().c_str(),
                pdf.PageCount());
    for (int n = 1; n <= pdf.PageCount(); ++n) {
        // Selecting the page makes PageWidth and PageHeight below report that page.
        doc.PageTree()->SelectPage(n);
        std::printf("Page %d: %s x %s pt\n", n, FormatPdfNumber(pdf.PageWidth()).c_str(),
                    FormatPdfNumber(pdf.PageHeight()).c_str());
    }
    if (auto* encrypt = As<TPDFDictionary>(doc.Trailer()->GetValue("Encrypt", true))) {
        // Missing keys print the defaults given here: 0 for V, R and P, and 40 for Length. An
        // Encrypt dictionary without a type name is shown as Standard.
        std::printf("Encryption: %s, V %d, R %d, %d-bit key, P %d\n",
                    encrypt->GetType().empty() ? "Standard" : encrypt->GetType().c_str(),
                    encrypt->GetInteger("V", 0), encrypt->GetInteger("R", 0), encrypt->GetInteger("Length", 40),
                    encrypt->GetInteger("P", 0));
    } else {
        std::printf("Encryption: none\n");
    }
    static constexpr const char* kKeys[] = {"Title", "Author", "Subject", "Keywords", "Creator", "Producer",
                                            "CreationDate", "ModDate"};
    for (const char* key : kKeys) {
        const std::u16string value = doc.GetInfo(key);
        if (!value.empty()) std::printf("%s: %s\n", key, Utf8(value).c_str());
    }
    if (auto* outlines = As<TPDFDictionary>(doc.Catalog()->GetValue("Outlines", true))) {
        std::printf("Bookmarks:\n");
        std::unordered_set<TPDFDictionary*> seen;
        PrintOutline(doc, outlines, 0, seen);
    }
    // Checked last, after every read above, so objects fetched while printing bookmarks are
    // covered too.
    RequireUnchanged(pdf, options.Positional()[0]);
    return 0;
}

// Object numbers referred to from `doc` (its trailer and every object) that the file does not hold: a file
// cut short loses them without a word from the loader.
std::set<std::int32_t> MissingReferences(TPDFDocument& doc) {
    // Starts from the trailer and every indirect object's value and works through an explicit
    // stack. seen visits each object once, so shared or cyclic structures end. Only references
    // that FindIndirect cannot resolve are recorded. Because they go into a set, each number is
    // reported once, in ascending order.
    std::set<std::int32_t> missing;
    std::unordered_set<const TPDFObject*> seen;
    std::vector<TPDFObject*> pending{doc.Trailer()};
    for (const TPDFIndObj& ind : doc.IndirectObjects()) pending.push_back(ind.value);
    while (!pending.empty()) {
        TPDFObject* object = pending.back();
        pending.pop_back();
        if (!object || !seen.insert(object).second) continue;
        if (auto* ref = As<TPDFIndRef>(object)) {
            if (!doc.FindIndirect(ref->Number())) missing.insert(ref->Number());
        } else if (auto* array = As<TPDFArray>(object)) {
            for (std::size_t i = 0; i < array->Count(); ++i) pending.push_back(array->Item(i));
        } else if (auto* dict = As<TPDFDictionary>(object)) {
            for (std::size_t i = 0; i < dict->Count(); ++i) pending.push_back(dict->EntryAt(i).value);
        } else if (auto* stream = As<TPDFStream>(object)) {
            pending.push_back(stream->Dictionary());
        }
    }
    return missing;
}

// Forces every indirect object to be read so its damage shows, then adds missing references and
// the loader's damage list to the count. Exits 1 when anything was damaged, and 0 when there were
// only repairs.
int Check(const cli::Options& options) {
    if (options.Positional().size() != 1) throw cli::UsageError("check takes one FILE");
    TLectern pdf;
    Load(pdf, options.Positional()[0], options);
    TPDFDocument& doc = *pdf.SelectedDocument();
    std::size_t objects = 0, damaged = 0;
    for (const TPDFIndObj& ind : doc.IndirectObjects()) {
        // The result is not needed: the call loads the object, and loading is what marks it
        // damaged.
        doc.IndirectValue(ind.objectNumber);
        ++objects;
        if (ind.damaged) {
            ++damaged;
            std::printf("object %d %d: damaged, read as null\n", ind.objectNumber, ind.generation);
        }
    }
    for (const std::int32_t number : MissingReferences(doc)) {
        ++damaged;
        std::printf("object %d: referred to but missing\n", number);
    }
    // Placed after every object has been read and before the damage list and summary are printed,
    // so a file changed during the scan fails instead of being reported on.
    RequireUnchanged(pdf, options.Positional()[0]);
    for (const std::string& damage : doc.loadDamage) std::printf("damaged: %s\n", damage.c_str());
    damaged += doc.loadDamage.size();
    for (const std::string& note : doc.loadNotes) std::printf("repaired: %s\n", note.c_str());
    std::printf("%zu objects, %zu damaged, %d pages, %zu repairs\n", objects, damaged, pdf.PageCount(),
                doc.loadNotes.size());
    return damaged ? 1 : 0;
}

// Protection is read before loading, so usage errors come first. Protect then runs on the loaded
// document before Save writes it.
int Resave(const cli::Options& options) {
    if (options.Positional().size() != 2) throw cli::UsageError("resave takes IN and OUT");
    const Protection protection = ReadProtection(options);
    TLectern pdf;
    Load(pdf, options.Positional()[0], options);
    pdf.SelectedDocument()->renewSecondIdOnly = true;
    Protect(pdf, protection);
    Save(pdf, options.Positional()[1]);
    return 0;
}

// OUT left out makes the first picture the output: a picture, or any file that is not a PDF, is never
// replaced. An empty file holds nothing to lose.
void RefuseOutputOverPicture(const std::vector<std::string>& args) {
    // args[0] is OUT and every later entry is a picture. equivalent catches two names for one
    // existing file, but it gives false when it cannot compare, for example when OUT does not
    // exist yet. The comparison of normalised absolute paths covers that case.
    const std::string& out = args[0];
    std::error_code ec;
    for (std::size_t i = 1; i < args.size(); ++i)
        if (fs::equivalent(out, args[i], ec) ||
            fs::absolute(out, ec).lexically_normal() == fs::absolute(args[i], ec).lexically_normal())
            throw cli::UsageError(PrintableName(out) + " is one of the pictures; the PDF to write comes first: "
                                        "from-images OUT IMAGE...");
    // A missing, non-regular or empty output may be written. Otherwise its first 1024 bytes must
    // contain "%PDF-" somewhere.
    if (!fs::is_regular_file(out, ec) || fs::file_size(out, ec) == 0) return;
    const std::string head = ReadFileHead(out, 1024);
    if (head.find("%PDF-") == std::string::npos)
        throw cli::UsageError(PrintableName(out) + " exists and is not a PDF file; it is not replaced "
                                    "(from-images OUT IMAGE...)");
}

// The output check and the protection options are settled before any picture is read. Each picture
// is then read and checked before its page is added, so an early failure writes nothing.
int FromImages(const cli::Options& options) {
    const auto& args = options.Positional();
    if (args.size() < 2) throw cli::UsageError("from-images takes OUT and at least one IMAGE");
    RefuseOutputOverPicture(args);
    const Protection protection = ReadProtection(options);
    TLectern pdf;
    // Each option that is set is passed to SetInformation with the number paired with it here.
    static constexpr std::pair<const char*, int> kInfo[] = {{"title", 2}, {"author", 1}, {"subject", 3}, {"keywords", 4}};
    for (const auto& [option, key] : kInfo)
        if (auto value = options.Value(option)) pdf.SetInformation(key, Utf8ToWide(*value));
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& file = args[i];
        // A FIFO would block and a device never end: only regular files are read.
        if (const std::string problem = FileProblem(file); !problem.empty()) throw Failure{PrintableName(file) + ": " + problem};
        const std::optional<std::string> read = ReadFileBytes(file);
        if (!read) throw Failure{PrintableName(file) + ": cannot be read: " + std::strerror(errno)};
        const std::string& bytes = *read;
        // Kept data must decode whole: the coefficients are read as a reader would, without pixels.
        if (DetectImageFormat(bytes) == kImageJpeg)
            if (const TJpegDataCheck check = CheckJpegData(bytes); !check.sound) throw Failure{PrintableName(file) + ": " + check.reason};
        // The first picture is placed without calling NewPage, and each later one adds its page
        // first, so picture args[i] lands on page i.
        if (i > 1 && !pdf.NewPage()) throw Failure{PrintableName(file) + ": no page could be added"};
        // Transparency over white, as pictavo-convert lays it.
        if (!pdf.AddImageFromBytes(bytes, kImageOptionAlphaOverWhite)) {
            const std::string problem = pdf.ImageProblem(); // damaged or too large, when the library knows
            throw Failure{PrintableName(file) + ": " +
                          (problem.empty() ? "not a picture this tool can import (JPEG, BMP, PNG, GIF or TIFF), or damaged"
                                           : problem)};
        }
        if (pdf.ImageProfileDropped())
            std::fprintf(pictavo::MessageStream(), "pictavo-pdf: %s: the colour profile is damaged and was left out\n",
                         PrintableName(file).c_str());
        const int w = pdf.ImageWidth(), h = pdf.ImageHeight();
        // The page takes the picture's width and height, and the picture is fitted to it.
        if (!pdf.SetPageDimensions(w, h) || !pdf.FitImage(0, h, w, h, 0, 0, 0))
            throw Failure{PrintableName(file) + ": the picture cannot be placed"};
        if (options.Has("bookmarks"))
            pdf.NewOutline(0, Utf8ToWide(fs::path(file).stem().string()), static_cast<int>(i), h);
    }
    // Set once, after all pages, and only when bookmarks were made.
    if (options.Has("bookmarks")) pdf.SetPageMode(1);
    Protect(pdf, protection);
    Save(pdf, args[0]);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread starts: a run stopped by a signal leaves no temporary file beside its output.
    pictavo::CleanUpOnSignals(&pictavo::RemovePendingOutputs);
    pictavo::imaging::InstallIccProfileCheck();
    // Help is answered before parsing, so "-h" works only as the first argument: no alias is
    // registered, and "info -h" fails as an unknown option.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string command = argv[1];
    try {
        cli::Options options({"bookmarks", "help", "version"},
                             {"password-file", "title", "author", "subject", "keywords", "encrypt", "allow"});
        // argv[1] is the command and is skipped, except for "--version", which is parsed as the
        // flag itself. "pictavo-pdf --bookmarks" parses from 2 and then fails as an unknown
        // command.
        options.Parse(argc, argv, command == "--version" ? 1 : 2);
        if (options.Has("help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options.Has("version")) {
            std::printf("pictavo-pdf %s\n", kPictavoVersion);
            return 0;
        }
        if (command == "info") return Info(options);
        if (command == "check") return Check(options);
        if (command == "resave") return Resave(options);
        if (command == "from-images") return FromImages(options);
        throw cli::UsageError("unknown command '" + command + "'");
    } catch (const cli::UsageError& e) {
        std::fprintf(pictavo::MessageStream(), "pictavo-pdf: %s (try --help)\n", e.what());
        return 2;
    } catch (const Failure& f) {
        std::fprintf(pictavo::MessageStream(), "pictavo-pdf: %s\n", f.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(pictavo::MessageStream(), "pictavo-pdf: %s\n", e.what());
        return 1;
    }
}
