// A fixed mmap threshold for glibc's allocator, so that a long run's memory stays flat.
#include "platform.h"

#if defined(__GLIBC__)
#include <malloc.h>

void settleAllocator() {
    // glibc raises its mmap threshold whenever a large mapped block is freed; the GL driver's
    // occasional half-MiB buffers then come from the heap instead and creep it upward by a few
    // MiB over minutes. Setting the threshold turns that adjustment off.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}
#else
void settleAllocator() {}
#endif
