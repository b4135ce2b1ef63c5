/*
 * Loads optional reader libraries on demand and passes picture reading, frame counting, text
 * recognition and scanning calls to the function tables those libraries export. Each module file
 * is searched for in the folders from ModuleFolders and opened with dlopen. Its entry function
 * returns a table pointer, which Get casts to the table type the caller names. LoadOnce keeps the
 * outcome for each file name under a mutex, whether a table or an error, so a failed load is never
 * retried and its message repeats. Frame counts and readability checks turn a load failure into 0
 * or false, reads throw CodecFailure, and OCR and scanning rethrow it as OcrError and ScanError.
 */
#include "platform/imaging/reader_modules_p.h"

#include "platform/imaging/library_output_p.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>

namespace pictavo::imaging {

namespace {

// The two steps let a macro argument expand before # turns it into text, so a macro name becomes
// the name it stands for rather than its own spelling.
#define PICTAVO_STRINGIFY2(x) #x
#define PICTAVO_STRINGIFY(x) PICTAVO_STRINGIFY2(x)

// Installed, the modules sit in <prefix>/lib/pictavo beside <prefix>/bin. A program that runs from inside
// the build tree may also use the build tree's modules; no other folder is looked at, so nothing outside
// the installation can hand a module in.
std::vector<std::filesystem::path> ModuleFolders() {
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    // When the program's own path cannot be read, the list stays empty and every module then fails
    // as not installed.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return folders;
    // The executable sits in <prefix>/bin, so going up two levels gives <prefix>; for
    // /opt/x/bin/prog this is /opt/x/lib/pictavo.
    folders.push_back(exe.parent_path().parent_path() / "lib" / "pictavo");
    const std::string build = PICTAVO_BUILD_DIR;
    // The trailing "/" keeps a sibling folder whose name only begins with the build path, such as
    // build2 beside build, from counting as inside the build tree.
    if (!build.empty() && exe.string().starts_with(build + "/")) folders.emplace_back(PICTAVO_MODULE_DIR);
    return folders;
}

// On success `table` is set. Otherwise `error` holds the last reason a candidate failed, or says
// that no folder had the file.
struct Loaded {
    const void* table = nullptr;
    std::string error;
};

Loaded Load(const char* fileName) {
    Loaded loaded;
    // Folders are tried in order, so the installed folder wins over the build tree's, and the
    // first module that loads ends the search.
    for (const std::filesystem::path& folder : ModuleFolders()) {
        const std::filesystem::path path = folder / fileName;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        // Never closed: the readers' libraries keep state for the whole run.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // Only kept as the message. A later folder may still hold a module that loads, and in
            // that case this text is returned beside a valid table.
            loaded.error = dlerror();
            continue;
        }
        using Entry = const void* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, PICTAVO_STRINGIFY(PICTAVO_READER_MODULE_ENTRY)));
        if (!entry) {
            loaded.error = path.string() + " is not a reader module";
            continue;
        }
        loaded.table = entry();
        return loaded;
    }
    // Reached with an empty error only when no folder held a regular file of that name.
    if (loaded.error.empty()) loaded.error = std::string(fileName) + " is not installed";
    return loaded;
}

// Each module once per run, whichever thread asks first; several modules share one table type.
const Loaded& LoadOnce(const char* fileName) {
    // Entries are never erased, and std::map nodes do not move, so the references handed out stay
    // valid for the whole run.
    static std::mutex mutex;
    static std::map<std::string, Loaded, std::less<>> modules;
    const std::lock_guard lock(mutex);
    auto found = modules.find(std::string_view(fileName));
    // Load runs with the mutex held, so a first request for one module also holds back callers
    // asking for any other module.
    if (found == modules.end()) found = modules.emplace(fileName, Load(fileName)).first;
    return found->second;
}

// The caller has to name the table type that this module's entry actually returns; nothing here
// checks it.
template <class Module> const Module& Get(const char* fileName) {
    const Loaded& loaded = LoadOnce(fileName);
    if (!loaded.table) throw CodecFailure("the reader for this kind of picture cannot be loaded (" + loaded.error + ")");
    return *static_cast<const Module*>(loaded.table);
}

constexpr const char* kMagick = "pictavo-magick.so";
constexpr const char* kRaw = "pictavo-raw.so";
constexpr const char* kDicom = "pictavo-dicom.so";
constexpr const char* kHeif = "pictavo-heif.so";
constexpr const char* kWebp = "pictavo-webp.so";
constexpr const char* kJxl = "pictavo-jxl.so";
constexpr const char* kOcr = "pictavo-ocr.so";
constexpr const char* kSane = "pictavo-sane.so";

// A load failure is reported as an OCR error, so OCR callers catch a single exception type.
const TOcrModule& Ocr() {
    try {
        return Get<TOcrModule>(kOcr);
    } catch (const CodecFailure& e) {
        throw OcrError(std::string("the text recogniser cannot be loaded: ") + e.what());
    }
}

} // namespace

// libwmf, under ImageMagick's metafile coder, prints its complaints about damaged records on standard error.
bool Chatters(std::string_view coder) { return coder == "WMF"; }

// Only WMF is quieted, and TQuietLibraries stays alive for exactly the read. A failed load throws
// CodecFailure to the caller.
Decoded ReadWithMagick(const std::filesystem::path& file, std::string_view coder, const LoadRequest& request) {
    const TMagickModule& module = Get<TMagickModule>(kMagick);
    if (!Chatters(coder)) return module.read(file, coder, request);
    const TQuietLibraries quiet;
    return module.read(file, coder, request);
}

// A module that cannot load counts as zero frames. Only CodecFailure is caught, so other
// exceptions pass through.
int MagickFrameCount(const std::filesystem::path& file, std::string_view coder) {
    try {
        const TMagickModule& module = Get<TMagickModule>(kMagick);
        if (!Chatters(coder)) return module.frameCount(file, coder);
        const TQuietLibraries quiet;
        return module.frameCount(file, coder);
    } catch (const CodecFailure&) {
        return 0;
    }
}

Decoded ReadRaw(const std::filesystem::path& file, const LoadRequest& request) {
    return Get<TRawModule>(kRaw).read(file, request);
}

bool RawReadable(const std::filesystem::path& file) {
    try {
        return Get<TRawModule>(kRaw).readable(file);
    } catch (const CodecFailure&) {
        return false;
    }
}

Decoded ReadDicom(const std::filesystem::path& file, const LoadRequest& request) {
    return Get<TDicomModule>(kDicom).read(file, request);
}

int DicomFrameCount(const std::filesystem::path& file) {
    try {
        return Get<TDicomModule>(kDicom).frameCount(file);
    } catch (const CodecFailure&) {
        return 0;
    }
}

// Uses LoadOnce directly rather than Get, so the failure can be thrown as ScanError with SANE
// named in the message.
const TScanModule& ScanModule() {
    const Loaded& loaded = LoadOnce(kSane);
    if (!loaded.table) throw ScanError("scanning is not available: SANE cannot be loaded (" + loaded.error + ")");
    return *static_cast<const TScanModule*>(loaded.table);
}

// `Quiet`: TQuietLibraries for a library that prints its own lines (libjxl its failures), else nothing.
struct NotQuiet {};
// The `quiet` object is built after the module is fetched and lives through the call. NotQuiet is
// empty, so the same body serves libraries that need no quieting.
#define PICTAVO_PICTURE_MODULE(Read, FrameCount, file, Quiet)                                                \
    Decoded Read(const std::filesystem::path& path, const LoadRequest& request) {                              \
        const TPictureModule& module = Get<TPictureModule>(file);                                              \
        const Quiet quiet;                                                                                     \
        return module.read(path, request);                                                                     \
    }                                                                                                          \
    int FrameCount(const std::filesystem::path& path) {                                                        \
        try {                                                                                                  \
            const TPictureModule& module = Get<TPictureModule>(file);                                          \
            const Quiet quiet;                                                                                 \
            return module.frameCount(path);                                                                    \
        } catch (const CodecFailure&) {                                                                        \
            return 0;                                                                                          \
        }                                                                                                      \
    }
PICTAVO_PICTURE_MODULE(ReadHeif, HeifFrameCount, kHeif, NotQuiet)
PICTAVO_PICTURE_MODULE(ReadWebp, WebpFrameCount, kWebp, NotQuiet)
PICTAVO_PICTURE_MODULE(ReadJxl, JxlFrameCount, kJxl, TQuietLibraries)
#undef PICTAVO_PICTURE_MODULE

} // namespace pictavo::imaging

namespace pictavo {

// Names use letters, digits, '_' or '-' and are joined by single '+' signs. For example, "eng+deu"
// passes, while "", "+eng", "eng+" and "eng++deu" fail, each on an empty name.
bool OcrLanguagesWellFormed(std::string_view languages) {
    std::size_t nameLength = 0;
    for (const char c : languages) {
        if (c == '+') {
            if (nameLength == 0) return false;
            nameLength = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
            ++nameLength;
        } else {
            return false;
        }
    }
    return nameLength > 0;
}

std::vector<std::string> InstalledOcrLanguages() {
    try {
        return imaging::Ocr().languages();
    } catch (const OcrError&) {
        return {};
    }
}

// The list's form is checked before the module is loaded, so a badly formed list fails even when
// OCR is not installed.
TOcrEngine::TOcrEngine(const std::string& languages) : languages_(languages) {
    if (!OcrLanguagesWellFormed(languages))
        throw OcrError("\"" + languages + "\" is not a list of OCR languages (names such as eng, joined by +)");
    std::string error;
    engine_ = imaging::Ocr().create(languages, error);
    if (!engine_) throw OcrError(error);
}

// engine_ is only set after Ocr() has succeeded, and the load result is cached, so this call
// returns the same table and does not throw.
TOcrEngine::~TOcrEngine() {
    if (engine_) imaging::Ocr().destroy(engine_);
}

std::vector<TOcrWord> TOcrEngine::Recognise(const PIX* pix, double dpi) {
    if (!pix) throw OcrError("there is no picture to recognise");
    // Resolutions outside what the recogniser accepts are left to its own estimate.
    const int resolution = dpi >= 70 && dpi <= 2400 ? static_cast<int>(dpi + 0.5) : 0;
    std::vector<TOcrWord> words;
    std::string error;
    // The recogniser only takes another reference to the raster; it never changes its pixels.
    if (!imaging::Ocr().recognise(engine_, const_cast<PIX*>(pix), resolution, words, error)) throw OcrError(error);
    return words;
}

} // namespace pictavo
