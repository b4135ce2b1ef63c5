// A private temporary folder of the user (mode 0700, made with mkdtemp under $TMPDIR or /tmp) and the files
// made in it: a fixed name in a shared folder would let another user read the last picture or plant a link.
// The folders present are listed, so that a process stopped by a signal can still remove them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pictavo {

class TPrivateTempFolder {
public:
    // Throws std::runtime_error naming the folder and the reason when it cannot be made.
    TPrivateTempFolder();
    // Removes the folder with what it holds.
    ~TPrivateTempFolder();
    TPrivateTempFolder(const TPrivateTempFolder&) = delete;
    TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Removes the private temporary folders that killed programs of this user left behind (scanned pages, the
// last picture), under $TMPDIR or /tmp: only folders named as ours, owned by this user, mode 0700, whose
// owner record names this machine and a program that is no longer running. Anything else stays. Returns
// how many were removed.
int RemoveStalePrivateTempFolders();
// The file in each private folder that records its program (process id, boot and host).
inline constexpr char kTempFolderOwnerFile[] = ".pictavo-owner";

// Removes every private temporary folder still present and blocks making new ones: for a process about to
// end on a signal. Safe to call from any thread once.
void RemovePrivateTempFolders();

// A file made anew (emptied when it exists) for reading and writing, mode 0600, its name never followed as
// a link. Closed when the object goes, whatever happened meanwhile.
class TTempFile {
public:
    // Throws std::runtime_error naming the file and the reason when it cannot be made.
    explicit TTempFile(const std::filesystem::path& path);
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // Throw std::runtime_error when the disk refuses.
    void Write(std::string_view bytes);
    // Everything in the file, from its start.
    std::string ReadAll();
    const std::filesystem::path& Path() const { return path_; }
    // For writers that take a descriptor; it stays owned here.
    int Descriptor() const { return fd_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace pictavo
