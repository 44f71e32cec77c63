#pragma once
// The path of the running program's own file, as PhysFS takes paths (UTF-8), one implementation
// per platform. False when it cannot be told.
#include <string>

bool physfs_self_path(std::string* path);
