/*
 * Asks Linux for the block size of a file system and lets two files share blocks through the
 * FICLONERANGE ioctl.
 */
#include "host/host_clone.h"

#include <cerrno>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "host/host_syscalls.h"

int64_t host_clone_unit(int fd) {
    struct statfs fs;
    // The file system's own block size comes first; the file's preferred I/O size is only the
    // fallback.
    if (sys_fstatfs(fd, &fs) == 0 && fs.f_bsize > 0) return fs.f_bsize;
    struct stat st;
    if (sys_fstat(fd, &st) == 0 && st.st_blksize > 0) return st.st_blksize;
    return 0;
}

bool host_clone_range(int src, int64_t src_offset, int dst, int64_t dst_offset, int64_t length) {
    // A length of 0 must not reach the ioctl, which takes it as "to the end of the source";
    // nothing to share counts as success, a negative length as failure.
    if (length <= 0) return length == 0;
    struct file_clone_range range;
    range.src_fd = src;
    range.src_offset = static_cast<uint64_t>(src_offset);
    range.src_length = static_cast<uint64_t>(length);
    range.dest_offset = static_cast<uint64_t>(dst_offset);
    return sys_ioctl(dst, FICLONERANGE, &range) == 0;
}
