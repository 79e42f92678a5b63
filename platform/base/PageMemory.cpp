/*
 * Wraps anonymous private mappings: new blocks are page-aligned and zero-filled, and Free unmaps
 * them, accepting null without effect.
 */
#include "platform/base/PageMemory.h"

#include <sys/mman.h>

namespace pagememory {

void* Allocate(size_t n, bool populate) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void Free(void* p, size_t n) {
    if (p)
        munmap(p, n);
}

} // namespace pagememory
