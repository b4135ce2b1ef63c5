// The kept-TIFF path: pages read at their directories from a mapped file with their strips left there, the
// check of the stored data, and the import that writes strips from the file itself.
#include "pdf/file_bytes.h"
#include "pdf/lectern.h"
#include "pdf/tiff.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pictavo;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.starts_with("II") && !bytes.starts_with("MM")) return 0;
    // One file of the process, written anew for each input: the import maps it as the conversion does.
    static const std::string path = [] {
        std::string p = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/kept-tiff-XXXXXX");
        const int fd = mkstemp(p.data());
        if (fd >= 0) close(fd);
        return p;
    }();
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    const auto file = TMappedFile::Open(path);
    if (!file) return 0;
    const std::vector<std::uint32_t> directories = TPDFTIFF::DirectoryOffsets(file->View());
    for (std::size_t i = 0; i < directories.size() && i < 4; ++i) {
        TPDFTIFF tiff;
        tiff.LeaveStripsInFile();
        tiff.ReadTiffAt(file->View(), directories[i]);
        if (const TTIFFPage* page = tiff.Page(1);
            page && CheckStoredData(*page, file->View()) == TTiffStoredData::Sound)
            (void)FaxStripsComplete(*page, file->View());
        TLectern lectern;
        for (const int options : {0, 1}) {
            if (!lectern.AddImageFromFile(file, options, static_cast<int>(i), directories[i])) break;
        }
        (void)lectern.ImageProblem();
    }
    return 0;
}
