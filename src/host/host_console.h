#pragma once
// Console output, code page 437 bytes as UTF-8 only on a UTF-8 terminal. On a terminal
// every text goes out at once; to a pipe or a file, once con_init has seen which, texts are
// gathered into larger writes until con_flush (before input is read and at program end).
#include <cstddef>

extern int con_fd;     // where console output goes (standard output)
extern bool con_utf8;  // translate bytes 0x80..0xFF from code page 437 to UTF-8

void con_init();
// Writes out what has been gathered; false when any console write has failed so far.
bool con_flush();
void con_flush_from_signal();  // async-signal-safe
bool con_output_failed();      // a console write has failed
void con_write(const char* text, size_t length);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends a line left open by a progress or prompt text, so that a message starts on its own line.
void con_end_line();
// The line was ended by other means (the newline of a line typed at the keyboard).
void con_line_ended();
// One line to standard error; only for diagnostics that a developer asks for.
void con_debug_line(const char* text);
