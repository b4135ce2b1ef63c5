/*
 * Keeps finished byte records in one unlinked temporary file. Create opens the file, Append writes
 * each record at the current end and reports where it starts, and Read fetches a record back by
 * that offset and its length. size_ is the only position kept. Writes and reads go through pwrite
 * and pread at explicit offsets, so they share no file position.
 */
#include "pdf/spool.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace pictavo {

std::shared_ptr<TPDFSpool> TPDFSpool::Create() {
    std::string folder = "/tmp";
    // Only an absolute TMPDIR is used; an empty or relative one falls back to /tmp.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') folder = tmp;
#ifdef O_TMPFILE
    // Nameless from the start: not even a stop between making and unlinking leaves it behind.
    if (const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0)
        return std::shared_ptr<TPDFSpool>(new TPDFSpool(fd));
#endif
    std::string name = folder + "/pictavo-spool-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Unlinked right after creation, the file lives only as long as the descriptor.
    unlink(name.c_str());
    return std::shared_ptr<TPDFSpool>(new TPDFSpool(fd));
}

TPDFSpool::~TPDFSpool() { close(fd_); }

bool TPDFSpool::Append(std::string_view bytes, std::uint64_t& offset) {
    // The reported offset is the old end; on failure size_ stays unchanged, so the next record
    // reuses this offset.
    offset = size_;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(size_ + done));
        // Interrupted writes are retried; a zero-byte or failed write ends the append.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Leave no half record: the next append starts where this one did.
            if (ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    size_ += bytes.size();
    return true;
}

bool TPDFSpool::Read(std::uint64_t offset, std::size_t length, std::string& out) const {
    // Checked by subtraction so that offset + length cannot overflow: with size_ 100, offset 90
    // and length 20, 20 > 10 refuses.
    if (offset > size_ || length > size_ - offset) return false;
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace pictavo
