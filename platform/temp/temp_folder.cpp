#include "platform/temp/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {

namespace {

std::runtime_error SystemFailure(const std::filesystem::path& path, std::string_view what, int error) {
    return std::runtime_error(path.string() + ": " + std::string(what) + ": " + std::strerror(error));
}

// The folders present, made and removed under the lock, so that once RemovePrivateTempFolders holds it for
// good no folder appears.
std::mutex& FoldersLock() {
    static std::mutex lock;
    return lock;
}
std::set<std::filesystem::path>& Folders() {
    static std::set<std::filesystem::path> folders;
    return folders;
}

} // namespace

TPrivateTempFolder::TPrivateTempFolder() {
    std::filesystem::path base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') base = tmp;
    std::string pattern = (base / "pictavo-XXXXXX").string();
    const std::lock_guard<std::mutex> hold(FoldersLock());
    if (!mkdtemp(pattern.data())) throw SystemFailure(base, "the temporary folder cannot be made", errno);
    path_ = pattern;
    Folders().insert(path_);
}

TPrivateTempFolder::~TPrivateTempFolder() {
    const std::lock_guard<std::mutex> hold(FoldersLock());
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    Folders().erase(path_);
}

void RemovePrivateTempFolders() {
    // Never released: the process ends on its signal right after.
    FoldersLock().lock();
    for (const std::filesystem::path& folder : Folders()) {
        // Workers may still be making files in it: once it is gone they cannot.
        std::error_code ec;
        for (int attempt = 0; attempt < 100 && std::filesystem::exists(folder, ec); ++attempt)
            std::filesystem::remove_all(folder, ec);
    }
    Folders().clear();
}

TTempFile::TTempFile(const std::filesystem::path& path) : path_(path) {
    do {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw SystemFailure(path, "the temporary file cannot be made", errno);
}

TTempFile::~TTempFile() {
    if (fd_ >= 0) close(fd_);
}

void TTempFile::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw SystemFailure(path_, "the temporary file cannot be written", n < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string TTempFile::ReadAll() {
    struct stat st {};
    if (fstat(fd_, &st) != 0) throw SystemFailure(path_, "the temporary file cannot be read", errno);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw SystemFailure(path_, "the temporary file cannot be read", errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace pictavo
