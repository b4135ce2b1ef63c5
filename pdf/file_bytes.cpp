#include "pdf/file_bytes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {

std::string PrintableName(const std::filesystem::path& name) {
    std::string out;
    out.reserve(name.native().size());
    for (const char c : name.native()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (u < 0x20 || u == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string FileProblem(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return "a symbolic link to nothing";
        switch (error) {
        case ENOENT: return "no such file";
        case ELOOP: return "a loop of symbolic links";
        case ENOTDIR: return "no such file (a part of the path is not a folder)";
        default: return std::strerror(error);
        }
    }
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return "a FIFO (named pipe), not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a file";
    if (S_ISSOCK(st.st_mode)) return "a socket, not a file";
    return "not a regular file";
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    in.seekg(0);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), size);
    // A file that shrank while being read gives what it still had.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string ReadFileHead(const std::filesystem::path& path, std::size_t count) {
    // Exactly the bytes asked for: a buffered stream would read kilobytes of a picture that is read whole
    // later anyway.
    std::string head(count, '\0');
    std::size_t got = 0;
    if (const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        while (got < count) {
            const ssize_t n = read(fd, head.data() + got, count - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    head.resize(got);
    return head;
}

namespace {

// The maps a bus error may come from. The fault handler only reads atomics here: no lock, no allocation.
struct MapSlot {
    std::atomic<bool> used{false};
    std::atomic<std::uintptr_t> begin{0}; // 0 while the slot is not (yet, or any more) a live map
    std::atomic<std::size_t> size{0};
    std::atomic<bool> changed{false};
};
constexpr int kMapSlots = 4096;
MapSlot gMapSlots[kMapSlots];
std::atomic<int> gSlotsInUse{0}; // slots at this index and above were never used
std::uintptr_t gPageSize = 4096;
struct sigaction gPreviousBusHandler {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
    const int count = gSlotsInUse.load(std::memory_order_acquire);
    for (int i = 0; info && i < count; ++i) {
        MapSlot& slot = gMapSlots[i];
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at - begin >= slot.size.load(std::memory_order_acquire)) continue;
        // The file was cut short under the map: zeros over the page that is gone, and the read goes on.
        const int savedErrno = errno;
        void* zeros = mmap(reinterpret_cast<void*>(at & ~(gPageSize - 1)), gPageSize, PROT_READ,
                           MAP_FIXED | MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
        errno = savedErrno;
        if (zeros == MAP_FAILED) break;
        slot.changed.store(true, std::memory_order_release);
        return;
    }
    // Not one of ours: whoever handled it before, else the default (the process ends as it would have).
    if (gPreviousBusHandler.sa_flags & SA_SIGINFO) {
        if (gPreviousBusHandler.sa_sigaction) {
            gPreviousBusHandler.sa_sigaction(signal, info, context);
            return;
        }
    } else if (gPreviousBusHandler.sa_handler != SIG_DFL && gPreviousBusHandler.sa_handler != SIG_IGN) {
        gPreviousBusHandler.sa_handler(signal);
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal); // delivered when this handler returns; a fault also comes again
}

void InstallBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        gPageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGBUS, &action, &gPreviousBusHandler);
    });
}

// A slot for a map of `size` bytes at `map`; -1 when all are taken.
int RegisterMap(void* map, std::size_t size) {
    InstallBusHandler();
    for (int i = 0; i < kMapSlots; ++i) {
        bool expected = false;
        if (!gMapSlots[i].used.compare_exchange_strong(expected, true)) continue;
        MapSlot& slot = gMapSlots[i];
        slot.changed.store(false);
        slot.size.store(size);
        slot.begin.store(reinterpret_cast<std::uintptr_t>(map), std::memory_order_release);
        int inUse = gSlotsInUse.load();
        while (inUse <= i && !gSlotsInUse.compare_exchange_weak(inUse, i + 1)) {}
        return i;
    }
    return -1;
}

void UnregisterMap(int index) {
    if (index < 0) return;
    gMapSlots[index].begin.store(0, std::memory_order_release);
    gMapSlots[index].used.store(false);
}

} // namespace

std::shared_ptr<const TMappedFile> TMappedFile::Open(const std::filesystem::path& path) {
    // Non-blocking: a FIFO put where a file was expected must not hang the open; fstat then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    auto file = OpenDescriptor(fd, path);
    close(fd);
    return file;
}

std::shared_ptr<const TMappedFile> TMappedFile::OpenDescriptor(int fd, const std::filesystem::path& path) {
    std::shared_ptr<TMappedFile> file(new TMappedFile);
    file->path_ = path;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (st.st_size > 0) {
        void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // Without a slot a fault could not be caught: such a file is read whole instead.
            file->slot_ = RegisterMap(map, static_cast<std::size_t>(st.st_size));
            if (file->slot_ >= 0) {
                file->fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
                file->map_ = map;
                file->mapSize_ = static_cast<std::size_t>(st.st_size);
                file->view_ = std::string_view(static_cast<const char*>(map), file->mapSize_);
                return file;
            }
            munmap(map, static_cast<std::size_t>(st.st_size));
        }
    }
    // Read whole through the same descriptor; a file that shrank meanwhile gives what it still had.
    file->copy_.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < file->copy_.size()) {
        const ssize_t n = pread(fd, file->copy_.data() + done, file->copy_.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return nullptr;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    file->copy_.resize(done);
    file->view_ = file->copy_;
    return file;
}

void TMappedFile::Release(std::string_view part) const {
    if (!map_ || part.empty()) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(map_);
    const auto from = reinterpret_cast<std::uintptr_t>(part.data());
    if (from < begin || part.size() > mapSize_ || from - begin > mapSize_ - part.size()) return;
    // Parts closer than this to the gathered range join it; what lies between is handed back too (it is
    // read again from the file should it be wanted).
    constexpr std::uintptr_t kJoinGap = std::uintptr_t{1} << 20;
    constexpr std::uintptr_t kBatch = std::uintptr_t{8} << 20;
    const std::uintptr_t to = from + part.size();
    const std::lock_guard<std::mutex> hold(releaseLock_);
    if (releaseTo_ > releaseFrom_ && from >= releaseFrom_ && from <= releaseTo_ + kJoinGap) {
        releaseTo_ = std::max(releaseTo_, to);
    } else if (releaseTo_ == releaseFrom_ && releaseTo_ != 0 && from >= releaseTo_ && from <= releaseTo_ + kJoinGap) {
        releaseTo_ = to; // goes on from the last batch
    } else {
        HandBack(true);
        releaseFrom_ = from;
        releaseTo_ = to;
    }
    if (releaseTo_ - releaseFrom_ >= kBatch) HandBack(false);
}

void TMappedFile::ReleasePending() const {
    if (!map_) return;
    const std::lock_guard<std::mutex> hold(releaseLock_);
    HandBack(true);
}

// The whole pages of the gathered range go back; `all` false keeps the range's end as the start of the next.
void TMappedFile::HandBack(bool all) const {
    const std::uintptr_t page = gPageSize;
    const std::uintptr_t first = (releaseFrom_ + page - 1) / page * page, last = releaseTo_ / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    if (all) {
        releaseFrom_ = releaseTo_ = 0;
    } else {
        releaseFrom_ = std::max(first, last);
        releaseTo_ = std::max(releaseTo_, releaseFrom_);
    }
}

void TMappedFile::Prefault() const {
#ifdef MADV_POPULATE_READ
    if (map_) madvise(map_, mapSize_, MADV_POPULATE_READ);
#endif
}

bool TMappedFile::Changed() const {
    if (slot_ < 0) return false;
    if (gMapSlots[slot_].changed.load(std::memory_order_acquire)) return true;
    struct stat st {};
    return fd_ >= 0 && fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < mapSize_;
}

TMappedFile::~TMappedFile() {
    if (fd_ >= 0) close(fd_);
    UnregisterMap(slot_);
    if (map_) munmap(map_, mapSize_);
}

} // namespace pictavo
