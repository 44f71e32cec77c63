#include "physfs_paths.h"

#include <cstring>

#include "host/host_codepage.h"

bool physfs_path_of(const char* dos, size_t length, std::string* path) {
    size_t at = 0;
    if (length >= 2 && dos[1] == ':' && ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'))) at = 2;
    path->clear();
    while (at < length) {
        size_t end = at;
        while (end < length && dos[end] != '\\' && dos[end] != '/') ++end;
        size_t n = end - at;
        const char* component = dos + at;
        at = end + 1;
        if (n == 0 || (n == 1 && component[0] == '.')) continue;
        if ((n == 2 && component[0] == '.' && component[1] == '.') || std::memchr(component, ':', n) != nullptr)
            return false;
        if (!path->empty()) path->push_back('/');
        char utf8[3];
        for (size_t i = 0; i < n; ++i)
            path->append(utf8, cp437_char_to_utf8(static_cast<unsigned char>(component[i]), false, utf8));
    }
    return !path->empty();
}

std::string physfs_key_of(const char* path) {
    std::string key(path);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}
