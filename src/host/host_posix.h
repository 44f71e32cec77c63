#pragma once
// What the POSIX files of the host layer share; not part of the host interface.
#include <cerrno>
#include <string>
#include <sys/stat.h>

// Runs a system call again for as long as a signal interrupts it (-1 with EINTR).
template <typename Call>
auto retry_eintr(Call call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// Opens path (flags: O_RDONLY, O_RDWR, ...) only if it is a regular file, never as the
// controlling terminal and without waiting on a FIFO; *st describes the file. -1 with errno
// set on failure (EISDIR for a directory, EINVAL for any other kind of file).
int open_regular_file(const std::string& path, int flags, struct stat* st);
