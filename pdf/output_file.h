// An output file written under a short hidden temporary name in its target's folder (".pv" + random
// characters + ".tmp", made with O_EXCL), so that a failed or interrupted write never touches the target,
// and so that a target name of the longest length the system allows still has a temporary of its own.
// Every temporary still open is listed, for RemovePendingOutputs to delete when the process is stopped.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>

namespace pictavo {

class TMappedFile;

class TOutputFile {
public:
    // `privateFile`: mode 0600 whatever the target had (a file that is not final, say before encryption);
    // otherwise the target's mode when it exists, else 0666 less the umask. Check Error() for a failure.
    explicit TOutputFile(const std::filesystem::path& target, bool privateFile = false);
    // Removes the temporary unless Commit renamed it onto the target.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Buffered writes to the temporary; a failing write sets the stream's badbit and keeps errno in Error().
    std::ostream& Stream() { return *stream_; }
    // Flushes and closes the temporary, which stays under its temporary name; false (Error() set) on failure.
    bool Close();
    // Flushes what is buffered and maps the temporary for reading through the descriptor that made it (the
    // name may meanwhile point at another file); nullptr (Error() set) on failure. The file stays open.
    std::shared_ptr<const TMappedFile> ReadBack();
    // Closes, gives the temporary its final mode and renames it onto the target; false (Error() set, the
    // temporary removed, the target untouched) on failure.
    bool Commit();

    const std::filesystem::path& TemporaryPath() const { return temporary_; }
    const std::filesystem::path& Target() const { return target_; }
    // The errno of the first system call that failed, 0 while none did.
    int Error() const { return error_; }

private:
    class Buffer;
    std::filesystem::path target_, temporary_;
    int fd_ = -1;
    int error_ = 0;
    bool private_ = false, committed_ = false;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

// Deletes every temporary output still listed, and blocks making or committing any more: for a process
// about to end on a signal. Safe to call from any thread once.
void RemovePendingOutputs();

} // namespace pictavo
