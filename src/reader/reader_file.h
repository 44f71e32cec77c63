#pragma once
// The reader's file access, one implementation per platform. A file is known by a C run-time
// descriptor on every platform (on Windows one made over a file handle), so that ovra_fd and
// ovra_open_fd mean the same everywhere. Failures set errno.
#include <cstddef>
#include <cstdint>

// Opens the file at path (UTF-8) for reading; -1 on failure.
int reader_open(const char* path);
// Opens the running program's own executable; -1 on failure.
int reader_open_self();
// A descriptor of the handle's own on the file open on fd; -1 on failure.
int reader_dup(int fd);
// The length of the regular file open on fd. False for any other kind of file (errno EISDIR for
// a directory, EINVAL for the rest) or when it cannot be told.
bool reader_file_length(int fd, int64_t* length);
// Reads n bytes at pos. False on failure, errno EIO when the file ends before them.
bool reader_read_at(int fd, int64_t pos, void* buffer, size_t n);
void reader_close(int fd);
