#pragma once
// Memory straight from the system in whole pages, for big buffers that are freed piece by piece
// while a large job runs: each piece goes back to the system at once, so a job that turns one
// big buffer into another never holds both whole.
#include <cstddef>

namespace pagememory {

// n bytes, or nullptr when the system has none; with populate all of them at once, which is
// cheaper than page by page as they are first written, for memory that is written whole.
void* Allocate(size_t n, bool populate = true);
// Gives back what Allocate gave for the same n.
void Free(void* p, size_t n);

} // namespace pagememory
