/*
 * Makes private folders under TMPDIR or /tmp with mkdtemp, each holding an owner record of process
 * id, boot id and host name, and wraps single files in them by descriptor. Every folder made is
 * entered in a set guarded by one mutex. RemovePrivateTempFolders can then delete them all when a
 * signal ends the process, and by keeping the mutex it stops constructors and destructors from
 * making or erasing any more. RemoveStalePrivateTempFolders scans the same base for folders whose
 * recorded program is gone and removes them.
 */
#include "platform/temp/temp_folder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {

namespace {

// Builds the text as path, reason and the system message, for example "/tmp: the temporary folder
// cannot be made: " followed by strerror of the error number.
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

std::filesystem::path TempBase() {
    // Only an absolute TMPDIR is used; an unset, empty or relative one falls back to /tmp.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') return tmp;
    return "/tmp";
}

constexpr std::string_view kFolderPrefix = "pictavo-";

// This boot of this machine: a process id means something only within it.
std::string ThisBoot() {
    std::string boot;
    // The "e" mode opens the file close-on-exec, a glibc extension.
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, f)) boot = line;
        std::fclose(f);
    }
    while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' ')) boot.pop_back();
    // The trailing newline is stripped so the id compares equal across reads. An unreadable id
    // becomes "-", so the record still has four words for OwnerGone to parse.
    return boot.empty() ? "-" : boot;
}

std::string ThisHost() {
    char name[256] = {};
    // One byte is kept back so the name stays terminated even when gethostname truncates it; a
    // failure or empty name gives "-".
    if (gethostname(name, sizeof name - 1) != 0 || !*name) return "-";
    std::string host = name;
    // Spaces become underscores so the host reads back as a single word with >>.
    std::replace(host.begin(), host.end(), ' ', '_');
    return host;
}

std::string OwnerRecord(pid_t pid) {
    // Example: process 4242 gives "pictavo 4242 <boot id> <host>\n", the four words OwnerGone
    // reads.
    return "pictavo " + std::to_string(pid) + " " + ThisBoot() + " " + ThisHost() + "\n";
}

// The owner record of `folder`, read without following links; empty when there is none of ours.
std::string ReadOwnerRecord(const std::filesystem::path& folder, uid_t user) {
    const std::filesystem::path file = folder / kTempFolderOwnerFile;
    // O_NONBLOCK keeps open from waiting on a FIFO placed under the name, and O_NOFOLLOW refuses a
    // link.
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::string record;
    struct stat st {};
    // Only a regular file owned by `user` and under 512 bytes is read, and only in a single read
    // call.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user && st.st_size < 512) {
        char bytes[512];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0) record.assign(bytes, static_cast<std::size_t>(n));
    }
    close(fd);
    return record;
}

// The folder's program is known to be gone: same host, and either another boot or no such process now.
bool OwnerGone(const std::string& record) {
    std::istringstream in(record);
    std::string mark, boot, host;
    long long pid = 0;
    // A record that does not parse, lacks the mark or holds a pid outside 1..INT_MAX counts as not
    // gone, so the folder is kept.
    if (!(in >> mark >> pid >> boot >> host) || mark != "pictavo" || pid <= 0 || pid > INT_MAX) return false;
    // On another host a process id tells nothing, so a folder in a shared base is left alone.
    if (host != ThisHost()) return false;
    if (boot != ThisBoot()) return true;
    if (static_cast<pid_t>(pid) == getpid()) return false;
    // Signal 0 only probes. ESRCH means there is no such process. EPERM means the process exists
    // under another user, and the folder stays.
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

TPrivateTempFolder::TPrivateTempFolder() {
    const std::filesystem::path base = TempBase();
    // mkdtemp replaces the six X's and makes the folder with mode 0700.
    std::string pattern = (base / (std::string(kFolderPrefix) + "XXXXXX")).string();
    // The lock spans making and listing, so RemovePrivateTempFolders cannot run between them and
    // miss the folder.
    const std::lock_guard<std::mutex> hold(FoldersLock());
    if (!mkdtemp(pattern.data())) throw SystemFailure(base, "the temporary folder cannot be made", errno);
    path_ = pattern;
    Folders().insert(path_);
    // Who made it, so that a later start can remove it once this program is gone, even by SIGKILL.
    try {
        // The TTempFile is a temporary, so its descriptor closes at the end of this statement.
        TTempFile(path_ / kTempFolderOwnerFile).Write(OwnerRecord(getpid()));
    } catch (const std::runtime_error&) {
        // Without its owner record the folder could never be swept as stale, so it is removed and
        // unlisted before the error goes on.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        Folders().erase(path_);
        throw;
    }
}

int RemoveStalePrivateTempFolders() {
    const uid_t user = geteuid();
    int removed = 0;
    std::error_code ec;
    // An error opening or advancing the iterator ends the scan, and the count so far is returned.
    for (auto it = std::filesystem::directory_iterator(TempBase(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path folder = it->path();
        const std::string name = folder.filename().string();
        // The name must be the prefix plus exactly six characters, the length mkdtemp gives.
        if (name.size() != kFolderPrefix.size() + 6 || !name.starts_with(kFolderPrefix)) continue;
        struct stat st {};
        // lstat judges a link named like ours as a link, so it is skipped. The mode must be
        // exactly 0700, as mkdtemp made it.
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user ||
            (st.st_mode & 07777) != 0700)
            continue;
        if (!OwnerGone(ReadOwnerRecord(folder, user))) continue;
        std::error_code removeError;
        // A folder counts only when something was removed and no error occurred.
        if (std::filesystem::remove_all(folder, removeError) > 0 && !removeError) ++removed;
    }
    return removed;
}

TPrivateTempFolder::~TPrivateTempFolder() {
    // Once RemovePrivateTempFolders has taken the lock, this blocks for good. Errors from
    // remove_all are ignored.
    const std::lock_guard<std::mutex> hold(FoldersLock());
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    Folders().erase(path_);
}

void RemovePrivateTempFolders() {
    // Never released: the process ends on its signal right after.
    FoldersLock().lock();
    // With the lock held, constructors and destructors on other threads block, so the set stays
    // fixed while it is walked.
    for (const std::filesystem::path& folder : Folders()) {
        // Workers may still be making files in it: once it is gone they cannot.
        std::error_code ec;
        // There are up to 100 tries, since remove_all fails when a worker adds a file meanwhile;
        // an error from exists ends the tries.
        for (int attempt = 0; attempt < 100 && std::filesystem::exists(folder, ec); ++attempt)
            std::filesystem::remove_all(folder, ec);
    }
    Folders().clear();
}

TTempFile::TTempFile(const std::filesystem::path& path) : path_(path) {
    do {
        // The open is retried on EINTR. O_TRUNC empties an existing file, and 0600 applies only
        // when the file is created.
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
        // A write of zero bytes sets no errno, so ENOSPC names the reason.
        if (n <= 0) throw SystemFailure(path_, "the temporary file cannot be written", n < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string TTempFile::ReadAll() {
    struct stat st {};
    if (fstat(fd_, &st) != 0) throw SystemFailure(path_, "the temporary file cannot be read", errno);
    // The buffer is sized from fstat. If the file shrinks, the loop stops at end of file and
    // resize trims the rest; bytes added after fstat are not read.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread leaves the descriptor's offset where Write put it.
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
