// Finished stream data kept on disk instead of in memory, so that a document of hundreds of pictures holds
// none of their bytes until it is written. The file is private to the process: made in $TMPDIR (else /tmp)
// and unlinked at once, so nothing is left behind whatever happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pictavo {

class TPDFSpool {
public:
    // nullptr when no temporary file can be made.
    static std::shared_ptr<TPDFSpool> Create();
    ~TPDFSpool();
    TPDFSpool(const TPDFSpool&) = delete;
    TPDFSpool& operator=(const TPDFSpool&) = delete;

    // Appends the bytes and tells where they start; false when the disk refuses (nothing is kept then).
    bool Append(std::string_view bytes, std::uint64_t& offset);
    // The bytes at `offset`; false when they cannot be read back whole.
    bool Read(std::uint64_t offset, std::size_t length, std::string& out) const;

private:
    explicit TPDFSpool(int fd) : fd_(fd) {}
    int fd_;
    std::uint64_t size_ = 0;
};

} // namespace pictavo
