#include "pdf/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {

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
    std::string head(count, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(count));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

std::shared_ptr<const TMappedFile> TMappedFile::Open(const std::filesystem::path& path) {
    std::shared_ptr<TMappedFile> file(new TMappedFile);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            file->map_ = map;
            file->mapSize_ = static_cast<std::size_t>(st.st_size);
            file->view_ = std::string_view(static_cast<const char*>(map), file->mapSize_);
        }
    }
    if (fd >= 0) close(fd);
    if (!file->map_) {
        auto bytes = ReadFileBytes(path);
        if (!bytes) return nullptr;
        file->copy_ = std::move(*bytes);
        file->view_ = file->copy_;
    }
    return file;
}

void TMappedFile::Release(std::string_view part) const {
    if (!map_ || part.empty()) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(map_);
    const auto from = reinterpret_cast<std::uintptr_t>(part.data());
    if (from < begin || part.size() > mapSize_ || from - begin > mapSize_ - part.size()) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (from + page - 1) / page * page, last = (from + part.size()) / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void TMappedFile::Prefault() const {
#ifdef MADV_POPULATE_READ
    if (map_) madvise(map_, mapSize_, MADV_POPULATE_READ);
#endif
}

TMappedFile::~TMappedFile() {
    if (map_) munmap(map_, mapSize_);
}

} // namespace pictavo
