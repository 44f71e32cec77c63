#include "host/dos_names.h"

#include <cstring>

bool has_drive_letter(const char* name) {
    return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
}

bool has_drive_colon(const char* name) { return name[0] != '\0' && name[1] == ':'; }

const char* path_basename(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    if (slash != nullptr) return slash + 1;
    if (has_drive_colon(path)) return path + 2;
    return path;
}

const char* host_path_basename(const char* path) {
    const char* cut = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') cut = p;
    if (cut != nullptr) return cut + 1;
    if (has_drive_colon(path)) return path + 2;
    return path;
}

char name_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

void name_upper_in_place(char* text) {
    for (char* p = text; *p; ++p) *p = name_upper(*p);
}

std::string name_upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = name_upper(c);
    return out;
}
