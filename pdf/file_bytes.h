// Whole files into memory in one read, rather than a byte at a time through a stream iterator.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pictavo {

// Why `path` cannot be read as a file, in words for a message ("no such file", "a folder, not a file",
// "a FIFO (named pipe), not a file", "a loop of symbolic links", ...); empty for a regular file.
std::string FileProblem(const std::filesystem::path& path);

// The file's bytes; nullopt when it is not a regular file or cannot be read whole.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);
// At most the first `count` bytes of the file (fewer for a short or unreadable file), to tell its format.
std::string ReadFileHead(const std::filesystem::path& path, std::size_t count);

// A file's bytes mapped read-only: reading a few parts of a large file (a TIFF page, its directories)
// touches only those parts. Falls back to a whole read where a mapping cannot be made.
class TMappedFile {
public:
    // nullptr when the file is not a regular file or cannot be read.
    static std::shared_ptr<const TMappedFile> Open(const std::filesystem::path& path);
    ~TMappedFile();
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    std::string_view View() const { return view_; }
    // Lets the system take back the memory holding `part` of the view (read again from the file if it is
    // touched later); nothing happens for a file that was read rather than mapped.
    void Release(std::string_view part) const;
    // Maps every page of the file now, in one call, rather than one fault at a time as the pages are read.
    void Prefault() const;

private:
    TMappedFile() = default;
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
    std::string copy_;
    std::string_view view_;
};

} // namespace pictavo
