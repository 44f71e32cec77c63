#pragma once
// Stored DOS names as PhysFS paths. Pure functions.
#include <cstddef>
#include <string>

// The PhysFS path of a stored name: components separated by '/' ('\' and '/' both separate in
// the name), empty and "." components dropped, a drive prefix ("C:") dropped, each code page
// 437 byte as UTF-8. False (the entry stays out of the tree) for a name that has no path left,
// a ".." component, or another ':', all of which PhysFS refuses.
bool physfs_path_of(const char* dos, size_t length, std::string* path);

// The lookup key of a path: ASCII letters upper-cased, as DOS compares names.
std::string physfs_key_of(const char* path);
