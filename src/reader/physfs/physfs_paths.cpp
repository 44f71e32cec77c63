/*
 * Turns stored DOS names into PhysFS paths, and paths into lookup keys. physfs_path_of adds one
 * component at a time and gives up at the first it refuses, so *path may then hold a partial
 * result. physfs_key_of repeats physfs_key_char up to the NUL, so a caller folding one character
 * at a time gets the same key.
 */
#include "physfs_paths.h"

#include <cstring>

#include "host/dos_names.h"
#include "host/host_codepage.h"

bool physfs_path_of(const char* dos, size_t length, std::string* path) {
    const std::string_view name(dos, length);
    // "C:\GAMES/./A.TXT" starts at 2 and becomes "GAMES/A.TXT".
    size_t at = length >= 2 && has_drive_letter(dos) ? 2 : 0;
    path->clear();
    while (at < length) {
        const std::string_view component = next_component(name, &at);
        if (component.empty() || component == ".") continue;
        if (component == ".." || component.find(':') != std::string_view::npos) return false;
        for (char c : component)
            if (dos_control_code(static_cast<unsigned char>(c))) return false;  // as x skips it
        if (!path->empty()) path->push_back('/');
        char utf8[3];
        for (char c : component) path->append(utf8, cp437_char_to_utf8(static_cast<unsigned char>(c), false, utf8));
    }
    return !path->empty();
}

size_t physfs_key_char(const char* path, char out[4], size_t* n) {
    // Counting stops at the NUL, so the decoder is never offered bytes past the string's end.
    size_t left = 1;  // path[0] is no NUL
    while (left < 4 && path[left] != 0) ++left;
    unsigned code = 0;
    size_t length = decode_utf8(reinterpret_cast<const unsigned char*>(path), left, &code);
    int dos = length > 0 ? cp437_from_code_point(code) : -1;
    if (dos < 0) {  // no code page 437 form, or no UTF-8: the bytes as they are
        // An undecodable byte counts as one, so physfs_key_of still moves forward.
        size_t taken = length > 0 ? length : 1;
        std::memcpy(out, path, taken);
        *n = taken;
        return taken;
    }
    *n = cp437_char_to_utf8(dos_upper(static_cast<unsigned char>(dos)), false, out);
    return length;
}

std::string physfs_key_of(const char* path) {
    std::string key;
    char folded[4];
    size_t n;
    while (*path != 0) {
        path += physfs_key_char(path, folded, &n);
        key.append(folded, n);
    }
    return key;
}
