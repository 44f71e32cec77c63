#pragma once
// All file data moves through one loop, copy_data: length bytes from where the source stands
// to where the destination stands, every read and write checked. copy_with_progress shows it
// on a progress line and ends the program on a failure.
#include <cstddef>
#include <cstdint>

// 16 whole pieces (1,048,320 bytes): measured as fast as any larger size for kernel copies,
// and 1.5 times faster than 1 MiB through read and write, where a size that is no multiple
// of the piece size ends every block with a short piece.
constexpr uint32_t COPY_BUFFER_SIZE = 16 * 65520;
constexpr uint32_t COPY_PIECE_SIZE = 65520;  // no single read or write asks for more

// Set while a file is built that will be flushed to disk at its end: each block written is
// sent on to the disk at once, so that the flush overlaps the copy.
extern bool copy_write_behind;

// A file open for a copy, and its name for the failure messages.
struct CopyEnd {
    int fd;
    const char* name;
};

enum class CopyResult { ok, short_source, read_failed, write_failed };

// The copy loop: blocks of buffer_size bytes; before each block but the last, the line
// "\rCopying %s...%2i%%  " for shown, and "\rCopying %s... OK\n" at the end (no lines when
// shown is null). Stops at the first failure; host_error_text() tells a failed call's error.
CopyResult copy_data(int src, int dst, uint32_t length, const char* shown, uint32_t buffer_size);

// copy_data with the buffer of COPY_BUFFER_SIZE; a failed read or write ends the program with
// the line that names the file.
void copy_with_progress(CopyEnd from, CopyEnd to, uint32_t length, const char* shown);
// The same with a given buffer size (the percentage lines depend on it).
void copy_with_buffer(CopyEnd from, CopyEnd to, uint32_t length, const char* shown, uint32_t buffer_size);
// Move count bytes between a file and the buffer in pieces; the number of bytes moved.
uint32_t read_block(int fd, unsigned char* buffer, uint32_t count);
uint32_t write_block(int fd, const unsigned char* buffer, uint32_t count);
