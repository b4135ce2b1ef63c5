// One page of a TIFF file opened with libtiff. libtiff finds page N by reading every directory before it,
// so a file of N pages read page by page costs N^2 directory reads; here each file's chain of directories
// is walked once (by the PDF library's walk, so that pages are numbered as the page counts number them) and
// remembered, and a page is opened at its own directory.
#pragma once

#include "pdf/file_bytes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

namespace pictavo::imaging {

// A TIFF file mapped, with where its pages' directories are (empty for a file the walk cannot follow).
struct TTiffDirectories {
    std::shared_ptr<const TMappedFile> file;
    std::vector<std::uint32_t> offsets;
};
// The last few files asked for are kept: their pages are taken one after another by several workers.
// nullptr when the file cannot be read.
std::shared_ptr<const TTiffDirectories> MapTiffDirectories(const std::filesystem::path& file);

class TTiffPage {
public:
    // Errors and warnings are kept for the caller rather than printed. tif() is null when the file is not
    // a readable TIFF file or has no such page (LastError() may then say why).
    TTiffPage(const std::filesystem::path& file, int pageIndex);
    ~TTiffPage();
    TTiffPage(const TTiffPage&) = delete;
    TTiffPage& operator=(const TTiffPage&) = delete;

    TIFF* tif() const { return tif_; }
    const std::string& LastError() const { return lastError_; }
    // True when the page was looked for past the file's last page.
    bool PastEnd() const { return pastEnd_; }
    // The file's page count, known only when PastEnd().
    int PageCount() const { return pageCount_; }

private:
    TIFF* tif_ = nullptr;
    std::string lastError_;
    bool pastEnd_ = false;
    int pageCount_ = 0;
};

// libtiff options that keep its errors in `lastError` (warnings are dropped) and bound its allocations.
TIFFOpenOptions* NewTiffOptions(std::string& lastError);

} // namespace pictavo::imaging
