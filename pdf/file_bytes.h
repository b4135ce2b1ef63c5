// Whole files into memory in one read, rather than a byte at a time through a stream iterator.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pictavo {

// The file's bytes; nullopt when it is not a regular file or cannot be read whole.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);
// At most the first `count` bytes of the file (fewer for a short or unreadable file), to tell its format.
std::string ReadFileHead(const std::filesystem::path& path, std::size_t count);

} // namespace pictavo
