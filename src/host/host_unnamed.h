#pragma once
// Output files written by threads beside the main one (fileio/side_writers.h): a file is made
// without a name in its directory, written and stamped by a worker, and linked to its name by
// its worker only once complete, so that a kill leaves the whole file or nothing. No
// call a worker makes here touches the host layer's shared state (the last error, the
// resolver's listings, the undo registry): each gives its errno to the caller.
#include <cstddef>
#include <cstdint>

// A file without a name in the directory open on dir_fd, write-only; -1 with *error set
// (EOPNOTSUPP where the file system makes no such files).
int unnamed_create(int dir_fd, int* error);
// Up to n bytes of fd from position (fewer only at its end); -1 with *error set.
long unnamed_pread(int fd, void* buffer, size_t n, int64_t position, int* error);
// All n bytes, or false with *error set (ENOSPC where the file system took nothing).
bool unnamed_write(int fd, const void* buffer, size_t n, int* error);
// The file's modification and access time; nothing is reported.
void unnamed_stamp(int fd, int64_t unix_time);
// Gives the file on fd the name `name` in the directory open on dir_fd, only where that name
// is free: 0; HOST_EXISTS (host_files.h) when a file or a link has it; -1 with *error set.
int unnamed_link(int fd, int dir_fd, const char* name, int* error);
// Closes fd; false with *error set.
bool unnamed_close(int fd, int* error);
// Threads started between these two calls hold every signal for good (they inherit the mask
// of the thread that starts them), so that the ending signals of host_undo.h and the terminal's
// stop all reach the main thread; on it the mask is as before once they are started.
void unnamed_threads_begin();
void unnamed_threads_end();

// How files are written side by side under the current directory: by `count` workers, except
// entries of fewer than `least_bytes`, which its file system writes no faster so (they go one
// at a time). One worker where the file system does not gain by it (or is not known), where
// files without a name cannot be linked, and where the run may use one core only (its CPU
// affinity); never more workers than the cores it may use. OVRA_EXTRACT_WORKERS=N sets the
// count for entries of any size (the tests' way to run with one worker, or with several on any
// file system).
struct OutputWorkers {
    int count = 1;
    uint32_t least_bytes = 0;
};
OutputWorkers host_output_workers();
