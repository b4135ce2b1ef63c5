// Whole files into memory in one read, rather than a byte at a time through a stream iterator.
#pragma once

#include <filesystem>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

// Why `path` cannot be read as a file, in words for a message ("no such file", "a folder, not a file",
// "a FIFO (named pipe), not a file", "a loop of symbolic links", ...); empty for a regular file.
std::string FileProblem(const std::filesystem::path& path);

// A file name or path as a message prints it: control characters and the backslash written as escapes
// (\n, \t, \x1b, \\), so that one message stays one line and a name cannot forge another message.
std::string PrintableName(const std::filesystem::path& name);

// The file's bytes; nullopt when it is not a regular file or cannot be read whole.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);
// At most the first `count` bytes of the file (fewer for a short or unreadable file), to tell its format.
std::string ReadFileHead(const std::filesystem::path& path, std::size_t count);

// A file's bytes mapped read-only: reading a few parts of a large file (a TIFF page, its directories)
// touches only those parts. Falls back to a whole read where a mapping cannot be made.
// A file cut short by another program while it is mapped would end the process (SIGBUS) at the first read
// past its new end: the pages that fault read as zeros instead, and Changed() says so. Whoever uses what was
// read checks Changed() afterwards and fails that file.
class TMappedFile {
public:
    // nullptr when the file is not a regular file or cannot be read.
    static std::shared_ptr<const TMappedFile> Open(const std::filesystem::path& path);
    // The file open as `fd` (readable; left open, owned by the caller), known as `path` in messages: a file
    // this process wrote is read back through the descriptor that made it, never again by its name.
    static std::shared_ptr<const TMappedFile> OpenDescriptor(int fd, const std::filesystem::path& path);
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    std::string_view View() const { return view_; }
    // Lets the system take back the memory holding `part` of the view (read again from the file if it is
    // touched later); nothing happens for a file that was read rather than mapped. Parts that follow one
    // another are gathered and handed back some megabytes at a time: one call per small part costs more
    // than the copy it follows. ReleasePending hands back what is gathered.
    void Release(std::string_view part) const;
    void ReleasePending() const;
    // Maps every page of the file now, in one call, rather than one fault at a time as the pages are read.
    void Prefault() const;
    // True once a read of the map found the file shorter than when it was mapped (what was read from there
    // on is zeros, not the file), or when the file is now shorter than its map.
    bool Changed() const;
    const std::filesystem::path& Path() const { return path_; }

private:
    TMappedFile() = default;
    std::filesystem::path path_;
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    int slot_ = -1; // in the list the fault handler looks in
    int fd_ = -1;   // kept to see a cut that faulted nowhere (inside the last page, or not read yet)
    void HandBack(bool all) const;
    mutable std::mutex releaseLock_;
    mutable std::uintptr_t releaseFrom_ = 0, releaseTo_ = 0; // gathered by Release; empty when equal
    std::string copy_;
    std::string_view view_;
};

// The words for a file whose map changed, for messages ("scan.tif: the file changed while it was read").
inline constexpr const char* kFileChangedWhileRead = "the file changed while it was read";

} // namespace pictavo
