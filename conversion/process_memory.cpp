#include "conversion/process_memory.h"

#include <cstdlib> // defines __GLIBC__ on glibc systems

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pictavo {

void KeepLargeBuffersOutOfTheHeap() {
#if defined(__GLIBC__)
    // Pictures (megabytes) are mapped and handed back whole; the smaller buffers every page needs (a scan's
    // raster, its coded strips) stay in the heap and are reused rather than mapped and faulted in anew.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
#endif
}

} // namespace pictavo
