#include "conversion/process_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pictavo {

void KeepLargeBuffersOutOfTheHeap() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

} // namespace pictavo
