#pragma once
// Allocation that ends the program with a message when memory runs out.
#include <cstddef>

void* xmalloc(size_t size);
void* xrealloc(void* block, size_t size);
