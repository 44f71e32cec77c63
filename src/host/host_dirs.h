#pragma once
// Directories by name: whether one can be entered, making one. The current directory is
// never changed.
#include <string>

// The name is a directory that could be entered (searched); false records why not.
bool host_can_enter_directory(const char* name);
bool host_make_directory(const char* name);
