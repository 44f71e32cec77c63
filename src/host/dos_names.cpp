#include "host/dos_names.h"

#include <cstring>

#include "host/host_codepage.h"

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

const char* stored_name_part(const char* name) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    const bool drive = has_drive_letter(name);
    const char* rest = drive ? name + 2 : name;
    const char* cut = separator(*rest) ? rest : nullptr;
    for (const char* p = rest; *p;) {
        const char* end = p;
        while (*end && !separator(*end)) ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') cut = end;
        p = *end ? end + 1 : end;
    }
    if (cut == nullptr) {
        if (drive) return name;
        cut = name;
    }
    for (;;) {
        while (separator(*cut)) ++cut;
        if (cut[0] != '.' || !separator(cut[1])) return cut;
        cut += 1;
    }
}

char name_upper(char c) { return static_cast<char>(dos_upper(static_cast<unsigned char>(c))); }

void name_upper_in_place(char* text) {
    for (char* p = text; *p; ++p) *p = name_upper(*p);
}

std::string name_upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = name_upper(c);
    return out;
}

bool host_name_to_dos(const std::string& host_name, std::string* dos) {
    bool has_form = utf8_to_cp437(host_name, dos);
    for (char c : *dos)
        if (c == '\\' || c == ':' || dos_control_code(static_cast<unsigned char>(c))) has_form = false;
    return has_form;
}

bool windows_unsafe_component(const char* component, size_t length) {
    if (length == 0) return false;
    if (component[length - 1] == '.' || component[length - 1] == ' ') return true;
    for (size_t i = 0; i < length; ++i)
        if (std::strchr("<>:\"|?*", component[i]) != nullptr) return true;
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    // A device name stays one with blanks before its extension ("CON .TXT").
    while (base > 0 && component[base - 1] == ' ') --base;
    auto is = [&](const char* device) {
        size_t n = std::strlen(device);
        if (base != n) return false;
        for (size_t i = 0; i < n; ++i)
            if (name_upper(component[i]) != device[i]) return false;
        return true;
    };
    if (is("CON") || is("PRN") || is("AUX") || is("NUL")) return true;
    const unsigned char digit = base == 4 ? static_cast<unsigned char>(component[3]) : 0;
    if (base == 4 && ((digit >= '1' && digit <= '9') || digit == 0xFD)) {  // 0xFD: superscript two
        char upper[3] = {name_upper(component[0]), name_upper(component[1]), name_upper(component[2])};
        return std::memcmp(upper, "COM", 3) == 0 || std::memcmp(upper, "LPT", 3) == 0;
    }
    return false;
}
