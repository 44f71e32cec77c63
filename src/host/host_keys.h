#pragma once
// Keys and lines from standard input, through one unbuffered reader.

#include <cstddef>
#include <string>

constexpr int KEY_END_OF_INPUT = -1;

extern int key_fd;  // standard input

// One key without echo: its code 0..255; an extended key (a terminal escape sequence)
// arrives as 0, then a second code on the next call; KEY_END_OF_INPUT when input has ended.
int key_read();
// One line, read to its end whatever its length, without its newline into *line; of a line
// longer than `keep` bytes the rest is read and dropped, never a part of a UTF-8 character
// kept. Returns the number of bytes read, the newline included, or -1 when input ended before
// any byte.
long line_read(std::string* line, size_t keep);
void keys_restore_terminal();  // async-signal-safe
