/*
 * Heap allocation that ends the program with exit code -1 when memory runs out, so a returned
 * pointer is never null.
 */
#include "frontend/alloc.h"

#include <cstdlib>

#include "host/host_console.h"
#include "host/host_exit.h"

void* xmalloc(size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        con_printf("Out of memory! (malloc) (memory wanted: %li)\n", static_cast<long>(size));
        host_exit(-1);
    }
    return block;
}

void* xrealloc(void* block, size_t size) {
    // realloc with size 0 may free the block and return null, so one byte is requested instead.
    void* moved = std::realloc(block, size == 0 ? 1 : size);
    if (moved == nullptr) {
        con_printf("Out of memory! (realloc) (memory wanted: %li)\n", static_cast<long>(size));
        host_exit(-1);
    }
    return moved;
}
