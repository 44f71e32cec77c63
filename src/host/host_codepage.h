#pragma once
// Code page 437 (DOS names) and UTF-8 (host names and terminals), DOS upper case, and the
// glyphs of the control codes. Pure code, no system calls and no allocation in the core
// functions, so the reader library can use it as well.
//
// Host to DOS: a name that is valid UTF-8 has each character replaced by its code page 437
// byte; a name that is not valid UTF-8 is taken byte for byte (what an earlier ovra wrote
// round-trips). Validity is judged per name: each stretch between '/' separators on its own.
#include <cstddef>
#include <string>
#include <string_view>

// The Unicode code point of a code page 437 byte (below 0x80 the byte itself).
unsigned cp437_code_point(unsigned char c);
// The code page 437 byte of a Unicode code point, or -1 when code page 437 lacks it.
int cp437_from_code_point(unsigned cp);
// Decodes one UTF-8 character at s (n > 0 bytes left): its length, or 0 when the bytes there
// are no well-formed character (stray continuation, overlong form, surrogate, beyond U+10FFFF,
// cut off). The one UTF-8 decoder of the program and the reader's add-ons.
size_t decode_utf8(const unsigned char* s, size_t n, unsigned* cp);
// Whether the n bytes at s are well-formed UTF-8 throughout.
bool valid_utf8(const unsigned char* s, size_t n);
// The UTF-8 form of one code page 437 byte, 1 to 3 bytes into out; with `glyphs` the control
// codes 0x01-0x1F and 0x7F become the pictures code page 437 shows for them.
size_t cp437_char_to_utf8(unsigned char c, bool glyphs, char out[3]);
// Converts n bytes of host text into at most n DOS bytes at dos (*dos_length of them).
// A character that code page 437 cannot spell is written as '?' and makes the result false.
bool utf8_to_cp437_into(const char* host, size_t n, char* dos, size_t* dos_length);
// DOS upper case for code page 437 (country 001): a-z and the accented small letters.
unsigned char dos_upper(unsigned char c);
// True for the control codes that never occur in a DOS name: 0x01-0x1F and 0x7F.
inline bool dos_control_code(unsigned char c) { return (c >= 0x01 && c <= 0x1F) || c == 0x7F; }

// The same over whole strings (header-only, so the reader library needs no C++ run-time).
inline std::string cp437_to_utf8(std::string_view dos, bool glyphs = false) {
    std::string out;
    out.reserve(dos.size());
    char buf[3];
    for (char c : dos) out.append(buf, cp437_char_to_utf8(static_cast<unsigned char>(c), glyphs, buf));
    return out;
}
// False when a character has no code page 437 form (*dos then holds '?' for it).
inline bool utf8_to_cp437(std::string_view host, std::string* dos) {
    dos->resize(host.size());
    size_t n = 0;
    bool ok = utf8_to_cp437_into(host.data(), host.size(), dos->data(), &n);
    dos->resize(n);
    return ok;
}
// For text that is only shown: '?' for a character code page 437 lacks.
inline std::string utf8_to_cp437_shown(std::string_view host) {
    std::string dos;
    utf8_to_cp437(host, &dos);
    return dos;
}
