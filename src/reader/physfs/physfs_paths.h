#pragma once
// Stored DOS names as PhysFS paths. Pure functions.
#include <cstddef>
#include <string>

// The PhysFS path of a stored name: components separated by '/' ('\' and '/' both separate in
// the name), empty and "." components dropped, a drive prefix ("C:") dropped, each code page
// 437 byte as UTF-8. False (the entry stays out of the tree) for a name that has no path left,
// a ".." component, or another ':', all of which PhysFS refuses, and for a name with a control
// code, which extraction skips as well.
bool physfs_path_of(const char* dos, size_t length, std::string* path);

// The lookup key of a path: each character in the DOS upper case of its code page 437 form
// (as UTF-8), as DOS compares names; a character code page 437 lacks, or a byte that is no
// UTF-8, stays as it is.
std::string physfs_key_of(const char* path);
// One character of that key: takes 1 to 4 bytes of path (the count is returned) and puts
// the key's 1 to 4 bytes into out (*n of them).
size_t physfs_key_char(const char* path, char out[4], size_t* n);
