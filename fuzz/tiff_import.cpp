// The TIFF path of the image import, and the reader itself over every page.
#include "pdf/lectern.h"
#include "pdf/tiff.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pictavo;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Other formats have targets of their own; here they would only spend the time on large pictures.
    if (!bytes.starts_with("II") && !bytes.starts_with("MM")) return 0;
    {
        TLectern lectern;
        (void)lectern.AddImageFromBytes(bytes, 0);
    }
    TPDFTIFF tiff;
    tiff.ReadTiff(bytes, -1);
    (void)TPDFTIFF::CountPages(bytes);
    return 0;
}
