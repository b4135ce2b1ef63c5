#include "platform/imaging/tiff_page.h"

#include "pdf/limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo::imaging {

namespace {

// Largest single block libtiff may allocate for a hostile file's strips or tiles.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 30;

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

struct Chain {
    unsigned char header[16] = {};
    std::size_t headerSize = 0;     // 8 for classic TIFF, 16 for BigTIFF
    bool little = true;
    std::vector<std::uint64_t> directories;
};

std::uint64_t Number(const unsigned char* p, std::size_t size, bool little) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= std::uint64_t(p[little ? i : size - 1 - i]) << (8 * i);
    return v;
}

void PutNumber(unsigned char* p, std::size_t size, bool little, std::uint64_t v) {
    for (std::size_t i = 0; i < size; ++i) p[little ? i : size - 1 - i] = static_cast<unsigned char>(v >> (8 * i));
}

// The offsets of the file's directories, in order, up to the first one that cannot be read. nullopt when
// the header is not a TIFF header.
std::optional<Chain> WalkChain(int fd, std::uint64_t fileSize) {
    Chain chain;
    if (!ReadAt(fd, chain.header, 8, 0)) return std::nullopt;
    const unsigned char* h = chain.header;
    if (h[0] == 'I' && h[1] == 'I') chain.little = true;
    else if (h[0] == 'M' && h[1] == 'M') chain.little = false;
    else return std::nullopt;
    const auto version = Number(h + 2, 2, chain.little);
    if (version != 42 && version != 43) return std::nullopt;
    const bool big = version == 43;
    chain.headerSize = big ? 16 : 8;
    if (big && !ReadAt(fd, chain.header + 8, 8, 8)) return std::nullopt;
    const std::size_t offsetSize = big ? 8 : 4, countSize = big ? 8 : 2, entrySize = big ? 20 : 12;

    std::set<std::uint64_t> seen;
    std::uint64_t at = Number(h + (big ? 8 : 4), offsetSize, chain.little);
    while (at != 0 && at < fileSize && chain.directories.size() < static_cast<std::size_t>(kMaxTiffPages) &&
           seen.insert(at).second) {
        unsigned char count[8];
        if (!ReadAt(fd, count, countSize, at)) break;
        const std::uint64_t entries = Number(count, countSize, chain.little);
        if (entries == 0 || entries > (fileSize - at) / entrySize) break;
        chain.directories.push_back(at);
        unsigned char next[8];
        if (!ReadAt(fd, next, offsetSize, at + countSize + entries * entrySize)) break;
        at = Number(next, offsetSize, chain.little);
    }
    return chain;
}

// Chains of the files read lately, known by device, inode, size and change time: pages of one file are
// read by several workers, one after another.
class ChainCache {
public:
    std::optional<Chain> Get(int fd, const struct stat& st) {
        const Key key{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        {
            std::lock_guard lock(mutex_);
            if (auto it = chains_.find(key); it != chains_.end()) return it->second;
        }
        std::optional<Chain> chain = WalkChain(fd, static_cast<std::uint64_t>(st.st_size));
        if (chain) {
            std::lock_guard lock(mutex_);
            if (chains_.size() >= 32) chains_.clear();
            chains_.emplace(key, *chain);
        }
        return chain;
    }

private:
    using Key = std::tuple<dev_t, ino_t, off_t, time_t, long>;
    std::mutex mutex_;
    std::map<Key, Chain> chains_;
};

ChainCache& Chains() {
    static ChainCache cache;
    return cache;
}

// The file as libtiff reads it, with the header's first-directory offset pointing at the page wanted.
struct Source {
    int fd = -1;
    std::uint64_t size = 0, position = 0;
    unsigned char header[16] = {};
    std::size_t headerSize = 0;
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
        const std::optional<Chain> chain = Chains().Get(fd, st);
        if (chain && static_cast<std::size_t>(pageIndex) < chain->directories.size()) {
            std::memcpy(source->header, chain->header, sizeof source->header);
            source->headerSize = chain->headerSize;
            const bool big = chain->headerSize == 16;
            PutNumber(source->header + (big ? 8 : 4), big ? 8 : 4, chain->little,
                      chain->directories[static_cast<std::size_t>(pageIndex)]);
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
