#pragma once
// DOS names: the drive prefix, the components, where the file name begins, upper case. Pure
// code, no system calls; the one home of these rules for the host layer, every layer above it,
// and the reader's add-ons (which use the header-only part: the drive tests and the components).
#include <string>
#include <string_view>

// A drive prefix of letter and colon ("C:"), as the resolver and the extract command take it.
inline bool has_drive_letter(const char* name) {
    return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
}
// A drive colon: any first character and a colon as the second ("C:", "1:"), as the file-name
// rule and the directory part of a search pattern take it.
inline bool has_drive_colon(const char* name) { return name[0] != '\0' && name[1] == ':'; }

// '\\' separates the components of a DOS path; so does '/', as DOS takes it too.
inline bool is_dos_separator(char c) { return c == '\\' || c == '/'; }
// The component of path that starts at *pos (at most path.size()): up to the next separator or
// the end. *pos then stands behind that separator, or at path.size() + 1 when there was none.
// `while (pos < path.size())` walks the components but an empty one at the end;
// `while (pos <= path.size())` walks them all.
inline std::string_view next_component(std::string_view path, size_t* pos) {
    size_t start = *pos, end = *pos;
    while (end < path.size() && !is_dos_separator(path[end])) ++end;
    *pos = end + 1;
    return path.substr(start, end - start);
}

// Where the file name begins inside a DOS path: behind the last backslash, else behind a
// drive colon, else the whole path. Nothing is copied.
const char* path_basename(const char* path);
// The same for a host path as typed on the command line: behind the last / or \, else
// behind a drive colon.
const char* host_path_basename(const char* path);

// The part of a found name that is stored: the name loses its drive, its root and everything
// up to its last ".." component, so that extracting it stays in the current directory; leading
// "." components go as well. Nothing is copied.
const char* stored_name_part(const char* name);

// The one upper-case rule for names and patterns, wherever one is upper-cased (the resolver,
// the directory search, the PatternList, the exec entry's name): DOS's table for code page 437,
// a to z and the accented small letters (dos_upper in host_codepage).
char name_upper(char c);
void name_upper_in_place(char* text);
std::string name_upper(const std::string& text);

// Host text (a path, a pattern, a typed name) in code page 437, composed (NFC) first; not
// valid UTF-8: byte for byte. False when a character has no code page 437 form (*dos holds
// '?' for it). With max_chars, only the first max_chars characters are kept (and judged):
// one DOS character each, never a part of one.
bool host_text_to_dos(std::string_view host, std::string* dos, size_t max_chars = std::string::npos);

// The DOS name of a host file name (host_text_to_dos). False when it has none: a character
// code page 437 lacks, or a '\\', ':' or control code, which a DOS name cannot hold as
// characters. *dos is then the nearest form, for showing.
bool host_name_to_dos(const std::string& host_name, std::string* dos);

// A name that Windows gives to a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9,
// LPT1-LPT9 and COM or LPT with a superscript digit, with any extension or blanks before it, in
// any case), one that ends in a dot or a blank, which Windows cuts off, or one with a character
// Windows keeps out of names (< > : " | ? *; a colon names a stream of another file): a path
// component that cannot name a file of its own there. A DOS component, in code page 437.
bool windows_unsafe_component(const char* component, size_t length);
// The same for a host component in UTF-8 (where superscript one and three can be spelled).
bool windows_unsafe_host_component(const char* component, size_t length);

// The first character of a host name that keeps it from having a DOS name, as a Unicode code
// point (a byte's value where the name is not UTF-8); 0 when it has a DOS name.
unsigned host_name_refused_char(const std::string& host_name);

// The DOS form of the archive's file name for its exec entry: '_' for each character code
// page 437 lacks, so that the exec entry is a name DOS can hold (日本.exe gives __.exe).
std::string host_text_to_dos_stored(std::string_view host);
// The exec entry's name from the archive path in that form: its file name (host_path_basename)
// in upper case, with '_' for each ':' and control code, which a DOS name cannot hold either
// (ab:c.exe gives AB_C.EXE).
std::string exec_entry_name(const std::string& stored_path);
