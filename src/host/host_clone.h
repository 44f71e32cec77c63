#pragma once
// Block sharing between files, where the file system offers it.
#include <cstdint>

// The unit in which fd's file system shares blocks (its block size); 0 when unknown.
int64_t host_clone_unit(int fd);
// Makes length bytes of dst at dst_offset share the blocks of src at src_offset, without
// moving either file position. Offsets and length must be multiples of host_clone_unit
// (the length may also reach the end of src). False when the file system refuses; dst is
// then as it was.
bool host_clone_range(int src, int64_t src_offset, int dst, int64_t dst_offset, int64_t length);
