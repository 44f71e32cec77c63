#pragma once
// Directory services: the current directory, changing it, making directories.
#include <string>

std::string host_current_directory();          // full host path, empty on failure
bool host_change_directory(const char* name);  // a DOS name, or a path from host_current_directory
bool host_make_directory(const char* name);
// Back to a directory that host_current_directory() gave, as the host path it is.
bool host_restore_directory(const std::string& host_path);
