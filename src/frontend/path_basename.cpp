/*
 * Finds where the wanted part of a path starts and returns a pointer into the caller's string, so
 * the result is valid only as long as that string.
 */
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

const char* stored_name_part(const char* name) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    const bool drive = ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
    const char* rest = drive ? name + 2 : name;
    const char* cut = separator(*rest) ? rest : nullptr;
    for (const char* p = rest; *p;) {
        const char* end = p;
        while (*end && !separator(*end)) ++end;
        // The last ".." wins because each one moves the cut: "C:\x\..\y" is first cut at its root,
        // then behind "..", and gives "y".
        if (end - p == 2 && p[0] == '.' && p[1] == '.') cut = end;
        p = *end ? end + 1 : end;
    }
    if (cut == nullptr) {
        if (drive) return name;
        cut = name;
    }
    for (;;) {
        while (separator(*cut)) ++cut;
        // Only a "." followed by a separator is dropped: ".\a" gives "a", while ".a" stays whole.
        if (cut[0] != '.' || !separator(cut[1])) return cut;
        cut += 1;
    }
}
