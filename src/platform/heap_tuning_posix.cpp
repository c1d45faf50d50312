#include "platform/heap_tuning.h"

#include <cstdlib> // names the C library (__GLIBC__)
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void returnLargeBlocksPromptly()
{
#if defined(__GLIBC__)
    // Fixed values also stop the allocator from moving them.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}
