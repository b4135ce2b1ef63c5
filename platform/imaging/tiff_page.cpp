#include "platform/imaging/tiff_page.h"

#include "pdf/file_bytes.h"
#include "pdf/limits.h"
#include "pdf/tiff.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo::imaging {

namespace {

// Largest single block libtiff may allocate for a hostile file's strips or tiles.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 30;
constexpr std::size_t kPrefaultBytes = std::size_t{64} << 20;

int OnError(TIFF*, void* user, const char*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *static_cast<std::string*>(user) = text;
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

bool ReadAt(int fd, void* into, std::size_t size, std::uint64_t at) {
    auto* p = static_cast<unsigned char*>(into);
    while (size > 0) {
        const ssize_t got = pread(fd, p, size, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        at += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void PutNumber32(unsigned char* p, bool little, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) p[little ? i : 3 - i] = static_cast<unsigned char>(v >> (8 * i));
}

// The files read lately, known by device, inode, size and change time: pages of one file are read by several
// workers, one after another.
class DirectoryCache {
public:
    std::shared_ptr<const TTiffDirectories> Get(const std::filesystem::path& file) {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        const Key key{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        {
            std::lock_guard lock(mutex_);
            if (auto it = files_.find(key); it != files_.end()) return it->second;
        }
        auto entry = std::make_shared<TTiffDirectories>();
        entry->file = TMappedFile::Open(file);
        if (!entry->file) return nullptr;
        // The walk touches the file all along its length, and kept pages are written from it: mapping it in
        // one call is cheaper than a fault for each directory and strip. Up to a size that decoding, which
        // reads through its own calls, can afford to hold mapped.
        if (entry->file->View().size() <= kPrefaultBytes) entry->file->Prefault();
        entry->offsets = TPDFTIFF::DirectoryOffsets(entry->file->View());
        std::lock_guard lock(mutex_);
        if (files_.size() >= 8) files_.clear();
        files_.emplace(key, entry);
        return entry;
    }

private:
    using Key = std::tuple<dev_t, ino_t, off_t, time_t, long>;
    std::mutex mutex_;
    std::map<Key, std::shared_ptr<const TTiffDirectories>> files_;
};

// The file as libtiff reads it, with the header's first-directory offset pointing at the page wanted.
struct Source {
    int fd = -1;
    std::uint64_t size = 0, position = 0;
    unsigned char header[8] = {};
    std::size_t headerSize = 0; // 0 when the file's own header is read
};

tmsize_t SourceRead(thandle_t handle, void* into, tmsize_t size) {
    auto* s = static_cast<Source*>(handle);
    if (size <= 0 || s->position >= s->size) return 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, s->size - s->position));
    if (!ReadAt(s->fd, into, wanted, s->position)) return -1;
    for (std::uint64_t i = s->position; i < s->headerSize && i < s->position + wanted; ++i)
        static_cast<unsigned char*>(into)[i - s->position] = s->header[i];
    s->position += wanted;
    return static_cast<tmsize_t>(wanted);
}

tmsize_t SourceWrite(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t SourceSeek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<Source*>(handle);
    const std::uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->size : 0;
    s->position = base + offset;
    return s->position;
}

int SourceClose(thandle_t handle) {
    auto* s = static_cast<Source*>(handle);
    close(s->fd);
    delete s;
    return 0;
}

toff_t SourceSize(thandle_t handle) {
    return static_cast<Source*>(handle)->size;
}

int SourceMap(thandle_t, void**, toff_t*) {
    return 0;
}

void SourceUnmap(thandle_t, void*, toff_t) {}

} // namespace

std::shared_ptr<const TTiffDirectories> MapTiffDirectories(const std::filesystem::path& file) {
    static DirectoryCache cache;
    return cache.Get(file);
}

TIFFOpenOptions* NewTiffOptions(std::string& lastError) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &lastError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
    return options;
}

TTiffPage::TTiffPage(const std::filesystem::path& file, int pageIndex) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        lastError_ = "the file cannot be opened";
        return;
    }
    auto* source = new Source;
    source->fd = fd;
    source->size = static_cast<std::uint64_t>(st.st_size);
    if (pageIndex > 0) {
        // Classic TIFF (the only kind the walk follows): the header's first-directory offset is the page's.
        const std::shared_ptr<const TTiffDirectories> tiff = MapTiffDirectories(file);
        if (tiff && static_cast<std::size_t>(pageIndex) < tiff->offsets.size()) {
            const std::string_view view = tiff->file->View();
            std::memcpy(source->header, view.data(), sizeof source->header);
            source->headerSize = sizeof source->header;
            PutNumber32(source->header + 4, view[0] == 'I', tiff->offsets[static_cast<std::size_t>(pageIndex)]);
            pageIndex = 0;
        }
    }
    TIFFOpenOptions* options = NewTiffOptions(lastError_);
    // "m": no mapping, every read goes through the header above.
    tif_ = TIFFClientOpenExt(file.c_str(), "rm", source, SourceRead, SourceWrite, SourceSeek, SourceClose, SourceSize,
                             SourceMap, SourceUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif_) { // a failed open leaves the source to its owner
        SourceClose(source);
        return;
    }
    // A page the walk did not reach (a damaged chain libtiff may still follow): libtiff's own way.
    if (pageIndex > 0 && !TIFFSetDirectory(tif_, static_cast<tdir_t>(pageIndex))) {
        pageCount_ = static_cast<int>(std::min<tdir_t>(TIFFNumberOfDirectories(tif_), kMaxTiffPages));
        pastEnd_ = pageIndex >= pageCount_;
        TIFFClose(tif_);
        tif_ = nullptr;
    }
}

TTiffPage::~TTiffPage() {
    if (tif_) TIFFClose(tif_);
}

} // namespace pictavo::imaging
