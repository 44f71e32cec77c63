/*
 * Cuts DOS and host paths apart, converts host names to code page 437 and tests components against
 * the names Windows reserves. The conversions compose the text first and then share one character
 * walk; they differ in what they do with a character that has no DOS form: mark it '?', report it
 * or store '_'. The path functions return pointers into their argument, so a result lives no
 * longer than that string.
 */
#include "host/dos_names.h"

#include <cstring>

#include "host/host_codepage.h"
#include "host/host_compose.h"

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
    const auto separator = is_dos_separator;
    const bool drive = has_drive_letter(name);
    const char* rest = drive ? name + 2 : name;
    const char* cut = separator(*rest) ? rest : nullptr;
    const std::string_view path(rest);
    for (size_t pos = 0; pos < path.size();) {
        // next_component leaves pos one past the component's end even at the end of the text, so
        // pos - 1 is the separator or the terminating null.
        if (next_component(path, &pos) == "..") cut = rest + pos - 1;  // its end
    }
    // Without root or ".." the drive still goes: C:foo.txt gives foo.txt.
    if (cut == nullptr) cut = rest;
    for (;;) {
        while (separator(*cut)) ++cut;
        // A dot counts as a component only with a separator behind it, so .profile and a lone "."
        // stay.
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

namespace {

// Each character of composed host text in turn (a stretch between '/' that is not UTF-8 byte
// by byte): its code point, or its byte as one, and whether it is taken as a byte.
template <typename Each>
void each_character(const std::string& text, Each each) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        // Validity is judged for each stretch, so one badly encoded directory name does not turn
        // the rest of the path into bytes.
        const bool utf8 = valid_utf8(s + start, end - start);
        for (size_t i = start; i < end;) {
            unsigned cp = s[i];
            // In a valid stretch decode_utf8 returns at least 1, so the loop advances.
            i += utf8 ? decode_utf8(s + i, end - i, &cp) : 1;
            if (!each(cp, !utf8)) return;
        }
        // The separator is handed on as a character too; a false from the callback ends the whole
        // walk, not just the stretch.
        if (end < text.size() && !each('/', false)) return;
        start = end + 1;
    }
}

}  // namespace

bool host_text_to_dos(std::string_view host, std::string* dos, size_t max_chars) {
    const std::string composed = compose_host_text(host);
    dos->clear();
    bool spelled = true;
    each_character(composed, [&](unsigned cp, bool byte) {
        // Tested before the character is judged: with max_chars 1, a日 gives "a" and true.
        if (dos->size() >= max_chars) return false;
        int b = byte ? static_cast<int>(cp) : cp437_from_code_point(cp);
        if (b < 0) {
            spelled = false;
            b = '?';
        }
        *dos += static_cast<char>(b);
        return true;
    });
    return spelled;
}

bool host_name_to_dos(const std::string& host_name, std::string* dos) {
    bool has_form = host_text_to_dos(host_name, dos);
    // Checked on the converted bytes, so a byte taken from text that is not UTF-8 is refused as
    // well. '/' is not refused here.
    for (char c : *dos)
        if (c == '\\' || c == ':' || dos_control_code(static_cast<unsigned char>(c))) has_form = false;
    return has_form;
}

unsigned host_name_refused_char(const std::string& host_name) {
    unsigned refused = 0;
    each_character(compose_host_text(host_name), [&](unsigned cp, bool byte) {
        const int b = byte ? static_cast<int>(cp) : cp437_from_code_point(cp);
        // The first refused character ends the walk: a:b gives 0x3A.
        if (b < 0 || b == '\\' || b == ':' || dos_control_code(static_cast<unsigned char>(b))) refused = cp;
        return refused == 0;
    });
    return refused;
}

std::string host_text_to_dos_stored(std::string_view host) {
    std::string dos;
    each_character(compose_host_text(host), [&](unsigned cp, bool byte) {
        const int b = byte ? static_cast<int>(cp) : cp437_from_code_point(cp);
        dos += b < 0 ? '_' : static_cast<char>(b);
        return true;
    });
    return dos;
}

std::string exec_entry_name(const std::string& stored_path) {
    // A colon in second place counts as a drive and is cut off with the letter, so a:b.exe gives
    // B.EXE; only later colons reach the loop below.
    std::string name = name_upper(std::string(host_path_basename(stored_path.c_str())));
    for (char& c : name)
        if (c == ':' || dos_control_code(static_cast<unsigned char>(c))) c = '_';
    return name;
}

namespace {

// The length of the device-name part of a component: up to its first dot, blanks before the
// dot not counted ("CON .TXT" is CON).
size_t device_base_length(const char* component, size_t length) {
    // The first dot ends the base, not the last: NUL.tar.gz has base length 3 and is still the
    // device.
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    return base;
}

bool base_is(const char* component, size_t base, const char* device) {
    const size_t n = std::strlen(device);
    // Lengths must agree, so CONSOLE is not taken for CON. The device text must be in upper case,
    // as only the component is folded.
    if (base != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (name_upper(component[i]) != device[i]) return false;
    return true;
}

// COM or LPT and one digit: 1 to 9, or a superscript one, two or three (digit_length bytes
// from component[3], in code page 437 or UTF-8).
bool port_name(const char* component, size_t base, bool utf8) {
    // The length test comes first, so that component[3] exists when it is read below.
    if (base < 4 || !(base_is(component, 3, "COM") || base_is(component, 3, "LPT"))) return false;
    const auto* d = reinterpret_cast<const unsigned char*>(component + 3);
    // COM0 is no port here, and COM10 fails because its base is 5 long.
    if (base == 4 && d[0] >= '1' && d[0] <= '9') return true;
    if (!utf8) return base == 4 && d[0] == 0xFD;  // code page 437 has the superscript two alone
    // In UTF-8 the superscript digit takes two bytes, which makes the base 5 instead of 4.
    return base == 5 && d[0] == 0xC2 && (d[1] == 0xB9 || d[1] == 0xB2 || d[1] == 0xB3);
}

bool windows_device_component(const char* component, size_t length, bool utf8) {
    const size_t base = device_base_length(component, length);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base_is(component, base, device)) return true;
    return port_name(component, base, utf8);
}

bool windows_cut_or_kept_out(const char* component, size_t length) {
    // Reads the last byte, so callers must rule out length 0 first. The components "." and ".."
    // end in a dot and count as well.
    if (component[length - 1] == '.' || component[length - 1] == ' ') return true;
    // strchr also finds its terminator, so a null byte within the component gives true.
    for (size_t i = 0; i < length; ++i)
        if (std::strchr("<>:\"|?*", component[i]) != nullptr) return true;
    return false;
}

}  // namespace

bool windows_unsafe_component(const char* component, size_t length) {
    // An empty component, as between two separators in a row, names nothing and passes.
    if (length == 0) return false;
    return windows_cut_or_kept_out(component, length) || windows_device_component(component, length, false);
}

bool windows_unsafe_host_component(const char* component, size_t length) {
    if (length == 0) return false;
    return windows_cut_or_kept_out(component, length) || windows_device_component(component, length, true);
}
