// The reader's file access on POSIX systems: open, pread, fstat.
#include "reader_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int reader_open(const char* path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; reader_file_length then refuses it.
    return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

int reader_open_self() { return reader_open("/proc/self/exe"); }

int reader_dup(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

bool reader_file_length(int fd, int64_t* length) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    *length = st.st_size;
    return true;
}

// One pread unless the system hands out fewer bytes.
bool reader_read_at(int fd, int64_t pos, void* buffer, size_t n) {
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t got = pread(fd, p, n, static_cast<off_t>(pos));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            errno = EIO;  // the file is shorter than it was when its directory was checked
            return false;
        }
        p += got;
        pos += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void reader_close(int fd) { close(fd); }
