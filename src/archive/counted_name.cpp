/*
 * Builds a heap-allocated counted name, cutting the text at 255 bytes because its length must fit
 * in one byte.
 */
#include "archive/counted_name.h"

#include <cstring>

#include "support/alloc.h"

unsigned char* counted_name_copy(const char* text) {
    size_t n = std::strlen(text);
    if (n > 255) n = 255;
    unsigned char* name = static_cast<unsigned char*>(xmalloc(n + 2));
    name[0] = static_cast<unsigned char>(n);
    std::memcpy(name + 1, text, n);
    name[n + 1] = 0;
    return name;
}
