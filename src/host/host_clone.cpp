/*
 * Shares blocks between open files through the Linux clone ioctl and tells the block size to align
 * to.
 */
#include "host/host_clone.h"

#include <cerrno>
#include <cstdlib>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "host/host_posix.h"

int64_t host_clone_unit(int fd) {
#ifdef OVRA_TEST_HOOKS
    // Test builds only: OVRA_TEST_NO_CLONE set makes every file system one that shares no
    // blocks, as ext4 is.
    if (std::getenv("OVRA_TEST_NO_CLONE") != nullptr) return 0;
#endif
    struct statfs fs;
    // The file system's own block size comes first; st_blksize, a preferred I/O size, is the
    // fallback.
    if (fstatfs(fd, &fs) == 0 && fs.f_bsize > 0) return fs.f_bsize;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_blksize > 0) return st.st_blksize;
    return 0;
}

bool host_clone_range(int src, int64_t src_offset, int dst, int64_t dst_offset, int64_t length) {
    // Zero must not reach the ioctl, which takes a length of 0 as "to the end of the source"; a
    // negative length fails.
    if (length <= 0) return length == 0;
#ifdef OVRA_TEST_HOOKS
    if (std::getenv("OVRA_TEST_NO_CLONE") != nullptr) return false;
#endif
    struct file_clone_range range;
    range.src_fd = src;
    range.src_offset = static_cast<uint64_t>(src_offset);
    range.src_length = static_cast<uint64_t>(length);
    range.dest_offset = static_cast<uint64_t>(dst_offset);
    return retry_eintr([&] { return ioctl(dst, FICLONERANGE, &range); }) == 0;
}
