#include "frontend/path_basename.h"

#include <cstring>

const char* path_basename(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    if (slash != nullptr) return slash + 1;
    if (path[0] != '\0' && path[1] == ':') return path + 2;
    return path;
}

const char* host_path_basename(const char* path) {
    const char* cut = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') cut = p;
    if (cut != nullptr) return cut + 1;
    if (path[0] != '\0' && path[1] == ':') return path + 2;
    return path;
}
