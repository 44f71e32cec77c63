#pragma once
// The console's texts and names as both consoles write them to a Unicode terminal or console
// (host_console.cpp holds what reaches the system). Pure code.
#include <cstddef>
#include <string>
#include <string_view>

// On a Unicode output names reach con_write marked: glyph_mark and (code ^ 0x40) for a control
// code, raw_mark and the byte for a byte of host text that is UTF-8 already. The program's own
// texts never hold these two bytes.
constexpr char glyph_mark = '\x01';
constexpr char raw_mark = '\x02';

// A text as UTF-8: code page 437 as its characters, the marked bytes as above; only line ends
// and tabs act, any other control code shows as its glyph. crlf: a line end goes as \r\n.
std::string console_utf8_text(const char* text, size_t length, bool crlf);
// A DOS name marked for console_utf8_text: its control codes (and the marks) become glyphs.
std::string marked_name(std::string_view dos);
// A host name that has no DOS form, marked: UTF-8 as it is, C1 controls and the Unicode format
// characters (U+200B-U+200F, U+202A-U+202E, U+2060-U+2069, U+FEFF) as '?'.
std::string marked_host_name(std::string_view host);
// Output to a pipe or a file is gathered here and written in large pieces through direct; on a
// terminal (gathering off) every text goes out at once. The first text (the banner) goes out at
// once all the same, so that an output that cannot be written ends the run before it has done
// anything.
void set_gathering(bool on);
bool gathering();
void gather_write(const char* data, size_t length, void (*direct)(const char*, size_t));
// What has been gathered, taken out: its start in *data, its length. Async-signal-safe.
size_t take_gathered(const char** data);
// A typed line cut short: a UTF-8 character cut at its end goes whole.
void drop_cut_character(std::string* line);
