// ovra as on a file system without unnamed files: the host layer's openat refuses O_TMPFILE
// as such a file system does (EOPNOTSUPP), so that x and e take the temporary names beside.
// The same core and host layer as ovra; only this entry of the table is another.
#include <cerrno>
#include <fcntl.h>

#include "frontend/entry.h"
#include "host/host_exit.h"
#include "host/host_syscalls.h"

namespace {

int openat_without_unnamed(int dir, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(dir, path, flags, mode);
}

}  // namespace

int main(int argc, char** argv) {
    syscall_replace("openat", &openat_without_unnamed);
    ovra_main(argc, host_arguments(argc, argv));
}
