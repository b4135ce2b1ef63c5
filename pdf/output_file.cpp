#include "pdf/output_file.h"

#include "pdf/environment.h"
#include "pdf/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <streambuf>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pictavo {

namespace {

// The temporaries not yet renamed or removed. Made, renamed and removed under the lock, so that once
// RemovePendingOutputs holds it for good no temporary appears and none replaces its target.
std::mutex& PendingLock() {
    static std::mutex lock;
    return lock;
}
std::set<std::string>& Pending() {
    static std::set<std::string> pending;
    return pending;
}

std::string RandomLetters(std::size_t count) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16] = {};
    // O_EXCL decides; weak letters only make a clash, and another try, more likely.
    SecureRandomBytes(bytes, std::min(count, sizeof bytes));
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += kLetters[bytes[i] % 36];
    return text;
}

} // namespace

class TOutputFile::Buffer : public std::streambuf {
public:
    Buffer(int fd, int& error) : fd_(fd), error_(error) { setp(data_, data_ + sizeof data_); }
    bool Drain() {
        const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
        setp(data_, data_ + sizeof data_);
        return WriteAll(data_, pending) == pending;
    }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Large pieces go straight to the file, past the buffer.
        if (n < static_cast<std::streamsize>(sizeof data_)) return std::streambuf::xsputn(s, n);
        if (!Drain()) return 0;
        return static_cast<std::streamsize>(WriteAll(s, static_cast<std::size_t>(n)));
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    // Writes until all is written or a call fails (its errno kept); how much was written.
    std::size_t WriteAll(const char* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (error_ == 0) error_ = n < 0 ? errno : ENOSPC;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    int fd_;
    int& error_;
    char data_[1 << 16];
};

TOutputFile::TOutputFile(const std::filesystem::path& target, bool privateFile)
    : target_(target), private_(privateFile) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    {
        const std::lock_guard<std::mutex> hold(PendingLock());
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temporary_ = folder / (".pv" + RandomLetters(8) + ".tmp");
            do {
                // Readable too: a draft is read back through this descriptor, never by its name.
                fd_ = open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           privateFile ? 0600 : 0666);
            } while (fd_ < 0 && errno == EINTR);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ >= 0) Pending().insert(temporary_.string());
    }
    if (fd_ < 0) {
        error_ = errno;
        temporary_.clear();
    }
    buffer_ = std::make_unique<Buffer>(fd_, error_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    if (fd_ < 0) stream_->setstate(std::ios::badbit);
}

TOutputFile::~TOutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temporary_.empty()) {
        const std::lock_guard<std::mutex> hold(PendingLock());
        unlink(temporary_.c_str());
        Pending().erase(temporary_.string());
    }
}

bool TOutputFile::Close() {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    stream_->flush();
    if (!buffer_->Drain() || stream_->bad()) {
        if (error_ == 0) error_ = EIO;
    }
    if (close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return error_ == 0;
}

std::shared_ptr<const TMappedFile> TOutputFile::ReadBack() {
    if (fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return nullptr;
    }
    stream_->flush();
    if ((!buffer_->Drain() || stream_->bad()) && error_ == 0) error_ = EIO;
    if (error_ != 0) return nullptr;
    auto file = TMappedFile::OpenDescriptor(fd_, temporary_);
    if (!file) error_ = errno != 0 ? errno : EIO;
    return file;
}

bool TOutputFile::Commit() {
    if (temporary_.empty() || fd_ < 0) return false;
    // A replaced file keeps its mode; a new one has 0666 less the umask from its making.
    struct stat old {};
    if (!private_ && stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        fchmod(fd_, old.st_mode & 07777) != 0)
        error_ = errno;
    if (!Close()) return false;
    const std::lock_guard<std::mutex> hold(PendingLock());
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    Pending().erase(temporary_.string());
    committed_ = true;
    return true;
}

void RemovePendingOutputs() {
    // Never released: the process ends on its signal right after.
    PendingLock().lock();
    for (const std::string& path : Pending()) unlink(path.c_str());
    Pending().clear();
}

} // namespace pictavo
