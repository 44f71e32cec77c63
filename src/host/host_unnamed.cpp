// Files without a name until they are complete (O_TMPFILE), and the one way they get one;
// the calls of the workers that write them side by side (host_unnamed.h).
#include "host/host_unnamed.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "host/host_files.h"
#include "host/host_paths.h"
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

namespace {

// Linking by the handle itself asks for a privilege; once refused, the links go through /proc.
// Atomic: the workers of fileio/side_writers.h link too.
std::atomic<bool> link_by_handle{true};

}  // namespace

// By the handle itself where that is allowed (remembered once refused), else through /proc.
int link_unnamed_at(int fd, int dir_fd, const char* name) {
    if (link_by_handle.load(std::memory_order_relaxed)) {
        if (sys_linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
        link_by_handle.store(false, std::memory_order_relaxed);
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return sys_linkat(AT_FDCWD, proc.c_str(), dir_fd, name, AT_SYMLINK_FOLLOW);
}

int unnamed_create(int dir_fd, int* error) {
    const int fd = create_unnamed_at(dir_fd, ".", 0666);
    if (fd < 0) *error = errno;
    return fd;
}

long unnamed_pread(int fd, void* buffer, size_t n, int64_t position, int* error) {
    size_t done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < n) {
        ssize_t r = sys_pread(fd, p + done, n - done, static_cast<off_t>(position + static_cast<int64_t>(done)));
        if (r < 0) {
            *error = errno;
            return -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

bool unnamed_write(int fd, const void* buffer, size_t n, int* error) {
    size_t done = 0;
    const char* p = static_cast<const char*>(buffer);
    while (done < n) {
        ssize_t w = sys_write(fd, p + done, n - done);
        if (w <= 0) {
            *error = w < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

void unnamed_stamp(int fd, int64_t unix_time) {
    struct timespec ts[2];
    ts[0].tv_sec = static_cast<time_t>(unix_time);
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    (void)sys_futimens(fd, ts);
}

int unnamed_link(int fd, int dir_fd, const char* name, int* error) {
    if (link_unnamed_at(fd, dir_fd, name) == 0) return 0;
    *error = errno;
    return errno == EEXIST ? HOST_EXISTS : -1;
}

bool unnamed_close(int fd, int* error) {
    if (sys_close(fd) == 0) return true;
    *error = errno;
    return false;
}

namespace {

sigset_t mask_before_threads;

}  // namespace

void unnamed_threads_begin() {
    sigset_t all;
    sigfillset(&all);
    sys_pthread_sigmask(SIG_BLOCK, &all, &mask_before_threads);
}

void unnamed_threads_end() { sys_pthread_sigmask(SIG_SETMASK, &mask_before_threads, nullptr); }

namespace {

// The file systems on which files written side by side come out faster, and from what size
// (x of 5,000 files of 4 KiB and of 500 of 1 MiB on loop images, bench/results.md: on XFS and
// btrfs small files come out slower side by side, each unnamed file's create and link taking
// the same lock of the allocation group or tree; large ones far faster everywhere).
struct SideBySide {
    int64_t magic;
    OutputWorkers workers;
};
constexpr SideBySide side_by_side[] = {
    {0xEF53, {4, 0}},              // ext2, ext3, ext4
    {0x58465342, {4, 64 * 1024}},  // XFS
    {0x9123683E, {4, 64 * 1024}},  // btrfs
    {0x01021994, {4, 0}},          // tmpfs
};

OutputWorkers workers_of_file_system(int dir_fd) {
    struct statfs fs;
    if (sys_fstatfs(dir_fd, &fs) != 0) return OutputWorkers{};
    for (const SideBySide& s : side_by_side)
        if (static_cast<int64_t>(fs.f_type) == s.magic) return s.workers;
    return OutputWorkers{};
}

// The cores this process may run on (its affinity, as taskset or a container's CPU set leaves
// it), else those of the machine.
int usable_cores() {
    cpu_set_t set;
    if (sys_sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

OutputWorkers host_output_workers() {
    // Unnamed files are linked through /proc where the privilege is missing.
    if (sys_access("/proc/self/fd", X_OK) != 0) return OutputWorkers{};
    const char* set = std::getenv("OVRA_EXTRACT_WORKERS");
    if (set != nullptr && *set != '\0') {
        const long n = std::strtol(set, nullptr, 10);
        return OutputWorkers{n < 1 ? 1 : n > 64 ? 64 : static_cast<int>(n), 0};
    }
    const int cores = usable_cores();
    const int dir = resolver_current_directory();
    if (cores <= 1 || dir < 0) return OutputWorkers{};
    OutputWorkers w = workers_of_file_system(dir);
    if (w.count > cores) w.count = cores;
    return w;
}
