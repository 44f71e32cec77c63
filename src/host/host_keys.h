#pragma once
// Keys and lines from standard input, through one unbuffered reader.

constexpr int KEY_END_OF_INPUT = -1;

extern int key_fd;  // standard input

// One key without echo: its code 0..255; an extended key (a terminal escape sequence)
// arrives as 0, then a second code on the next call; KEY_END_OF_INPUT when input has ended.
int key_read();
// One line, of which at most size - 1 characters are kept: the newline when it fits; the
// rest of a longer line is read and dropped up to its newline. Returns the number of bytes
// stored (the text is NUL-terminated), or -1 when input ended before any byte.
int line_read(char* buffer, int size);
void keys_restore_terminal();  // async-signal-safe
