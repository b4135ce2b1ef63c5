// Private to the imaging layer: which kind of file a path holds, judged by its first bytes where the format
// has a signature and by its extension otherwise.
#pragma once

#include "platform/imaging/imaging.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace pictavo::imaging {

// Bytes from the start of the file that DetectFileKind looks at.
inline constexpr std::size_t kSniffBytes = 512;

struct FileKind {
    TImagingFileType type = TImagingFileType::Unknown;
    // Set for the kinds that have no reader here (the display name of the kind), type then Unknown or EMF.
    std::string_view refusedName;
};

FileKind DetectFileKind(std::string_view head, const std::filesystem::path& file);

} // namespace pictavo::imaging
