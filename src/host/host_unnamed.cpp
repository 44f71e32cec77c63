// Files without a name until they are complete (O_TMPFILE), and the one way they get one.
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "host/host_posix.h"
#include "host/host_syscalls.h"

namespace {

// Unnamed files are linked into place through /proc (linkat with AT_EMPTY_PATH asks for a
// privilege); without it they are not made.
bool can_link_unnamed() {
    static const int ok = sys_access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
    return ok == 1;
}

}  // namespace

int create_unnamed_at(int dir_fd, const char* dir, mode_t mode) {
    if (!can_link_unnamed()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd = sys_openat(dir_fd, dir, O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    // Kernels and file systems without unnamed files: EISDIR (the directory itself), EOPNOTSUPP.
    if (fd < 0 && errno == EISDIR) errno = EOPNOTSUPP;
    return fd;
}

// By the handle itself where that is allowed (remembered once refused), else through /proc.
int link_unnamed_at(int fd, int dir_fd, const char* name) {
    static bool by_handle = true;
    if (by_handle) {
        if (sys_linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
        by_handle = false;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return sys_linkat(AT_FDCWD, proc.c_str(), dir_fd, name, AT_SYMLINK_FOLLOW);
}
