#pragma once
// Console output, code page 437 bytes as UTF-8 only on a UTF-8 terminal. On a terminal
// every text goes out at once; to a pipe or a file, once con_init has seen which, texts are
// gathered into larger writes until con_flush (before input is read and at program end). A
// write that fails (a full disk, a closed pipe) ends the run with exit code -1 (host_exit)
// after one line on standard error; output after that is dropped.
#include <cstddef>
#include <string>
#include <string_view>

extern int con_fd;     // where console output goes (standard output)
extern bool con_utf8;  // translate bytes 0x80..0xFF from code page 437 to UTF-8

void con_init();
// Writes out what has been gathered (a failure ends the run, as for any console write).
void con_flush();
void con_flush_from_signal();  // async-signal-safe
// True when output is gathered (standard output is no terminal): a line may then go out later
// than it is printed, as long as it goes out in its place.
bool con_gathering();
void con_write(const char* text, size_t length);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A name (stored, found or typed; code page 437) as con_printf's %s shows it: on a UTF-8
// terminal its control codes appear as code page 437's glyphs, never act; on another terminal
// its bytes 0x00-0x1F, 0x7F and 0x80-0x9F show as '?'; into a pipe or a file it is as it is.
std::string con_name(std::string_view dos);
// The same for a host name that may have no DOS form (UTF-8 characters code page 437 lacks);
// on a UTF-8 terminal its C1 controls and Unicode format characters (U+200B-U+200F,
// U+202A-U+202E, U+2060-U+2069, U+FEFF) show as '?'.
std::string con_host_name(std::string_view host);
// On a terminal: the text of the line written last, behind its last line end or carriage
// return (a question that waits), once more from the start of the line. Async-signal-safe.
void con_show_open_line_from_signal();
// Ends a line left open by a progress or prompt text, so that a message starts on its own line.
void con_end_line();
// The line was ended by other means (the newline of a line typed at the keyboard).
void con_line_ended();
// One line to standard error; only for diagnostics that a developer asks for.
void con_debug_line(const char* text);
