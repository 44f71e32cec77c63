/*
 * Wraps malloc and realloc so that a caller gets a block or the run ends through fail_exit.
 */
#include "support/alloc.h"

#include <cstdlib>

#include "support/fail.h"

void* xmalloc(size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) fail_exit("Out of memory! (malloc) (memory wanted: %li)\n", static_cast<long>(size));
    return block;
}

void* xrealloc(void* block, size_t size) {
    // A realloc to 0 bytes may free the block and return null.
    void* moved = std::realloc(block, size == 0 ? 1 : size);
    if (moved == nullptr) fail_exit("Out of memory! (realloc) (memory wanted: %li)\n", static_cast<long>(size));
    return moved;
}
