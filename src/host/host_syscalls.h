#pragma once
// The system calls of the POSIX host layer, each called through one entry of one table: the
// call's name, the system's own function, and the function called now (the system's, unless
// a test has put another in its place). The host layer calls sys_NAME(...), which runs the
// current function and, where the entry says so, runs it again while a signal interrupts it:
// the one place of the EINTR retry. Not part of the host interface.
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/types.h>
#include <termios.h>
#include <type_traits>

using SignalHandler = void (*)(int);
struct error_context;  // libattr's
using AttrCheck = int (*)(const char* name, struct error_context* context);

// X(name, result, parameters, the parameters' names, whether EINTR runs it again). fcntl_int
// and fcntl_lock are fcntl with an int and with a lock as its third argument; perm_copy_fd
// and attr_copy_fd are libattr's copies of the permissions (ACL) and extended attributes.
#define OVRA_HOST_SYSCALLS(X)                                                                                         \
    X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode), true)                               \
    X(openat, int, (int dir, const char* path, int flags, mode_t mode), (dir, path, flags, mode), true)               \
    X(close, int, (int fd), (fd), false)                                                                              \
    X(read, ssize_t, (int fd, void* data, size_t length), (fd, data, length), true)                                   \
    X(pread, ssize_t, (int fd, void* data, size_t length, off_t at), (fd, data, length, at), true)                    \
    X(write, ssize_t, (int fd, const void* data, size_t length), (fd, data, length), true)                            \
    X(lseek, off_t, (int fd, off_t offset, int whence), (fd, offset, whence), false)                                  \
    X(fstat, int, (int fd, struct stat* st), (fd, st), false)                                                         \
    X(fstatat, int, (int dir, const char* path, struct stat* st, int flags), (dir, path, st, flags), false)           \
    X(stat, int, (const char* path, struct stat* st), (path, st), false)                                              \
    X(lstat, int, (const char* path, struct stat* st), (path, st), false)                                             \
    X(fstatfs, int, (int fd, struct statfs* fs), (fd, fs), false)                                                     \
    X(ioctl, int, (int fd, unsigned long request, void* arg), (fd, request, arg), true)                               \
    X(fcntl_int, int, (int fd, int command, int arg), (fd, command, arg), false)                                      \
    X(fcntl_lock, int, (int fd, int command, struct flock* lock), (fd, command, lock), false)                         \
    X(ftruncate, int, (int fd, off_t length), (fd, length), false)                                                    \
    X(flock, int, (int fd, int operation), (fd, operation), false)                                                    \
    X(fgetxattr, ssize_t, (int fd, const char* name, void* value, size_t size), (fd, name, value, size), false)       \
    X(fsetxattr, int, (int fd, const char* name, const void* value, size_t size, int flags),                          \
      (fd, name, value, size, flags), false)                                                                          \
    X(fsync, int, (int fd), (fd), false)                                                                              \
    X(sync_file_range, int, (int fd, off_t offset, off_t length, unsigned flags), (fd, offset, length, flags), false) \
    X(copy_file_range, ssize_t,                                                                                       \
      (int from, loff_t* from_offset, int to, loff_t* to_offset, size_t length, unsigned flags),                      \
      (from, from_offset, to, to_offset, length, flags), true)                                                        \
    X(rename, int, (const char* from, const char* to), (from, to), false)                                             \
    X(renameat, int, (int from_dir, const char* from, int to_dir, const char* to), (from_dir, from, to_dir, to),      \
      false)                                                                                                          \
    X(renameat2, int, (int from_dir, const char* from, int to_dir, const char* to, unsigned flags),                   \
      (from_dir, from, to_dir, to, flags), false)                                                                     \
    X(linkat, int, (int from_dir, const char* from, int to_dir, const char* to, int flags),                           \
      (from_dir, from, to_dir, to, flags), false)                                                                     \
    X(unlink, int, (const char* path), (path), false)                                                                 \
    X(unlinkat, int, (int dir, const char* path, int flags), (dir, path, flags), false)                               \
    X(mkdir, int, (const char* path, mode_t mode), (path, mode), false)                                               \
    X(mkdirat, int, (int dir, const char* path, mode_t mode), (dir, path, mode), false)                               \
    X(readlink, ssize_t, (const char* path, char* text, size_t size), (path, text, size), false)                      \
    X(fchmod, int, (int fd, mode_t mode), (fd, mode), false)                                                          \
    X(fchown, int, (int fd, uid_t uid, gid_t gid), (fd, uid, gid), false)                                             \
    X(futimens, int, (int fd, const struct timespec* times), (fd, times), false)                                      \
    X(access, int, (const char* path, int mode), (path, mode), false)                                                 \
    X(faccessat, int, (int dir, const char* path, int mode, int flags), (dir, path, mode, flags), false)              \
    X(dup2, int, (int from, int to), (from, to), false)                                                               \
    X(opendir, DIR*, (const char* path), (path), false)                                                               \
    X(fdopendir, DIR*, (int fd), (fd), false)                                                                         \
    X(readdir, struct dirent*, (DIR * dir), (dir), false)                                                             \
    X(closedir, int, (DIR * dir), (dir), false)                                                                       \
    X(isatty, int, (int fd), (fd), false)                                                                             \
    X(tcgetattr, int, (int fd, struct termios* mode), (fd, mode), false)                                              \
    X(tcsetattr, int, (int fd, int when, const struct termios* mode), (fd, when, mode), false)                        \
    X(tcflush, int, (int fd, int queue), (fd, queue), false)                                                          \
    X(poll, int, (struct pollfd * fds, nfds_t count, int timeout), (fds, count, timeout), false)                      \
    X(sigaction, int, (int sig, const struct sigaction* act, struct sigaction* old), (sig, act, old), false)          \
    X(sigprocmask, int, (int how, const sigset_t* set, sigset_t* old), (how, set, old), false)                        \
    X(pthread_sigmask, int, (int how, const sigset_t* set, sigset_t* old), (how, set, old), false)                    \
    X(sched_getaffinity, int, (pid_t pid, size_t size, cpu_set_t * set), (pid, size, set), false)                     \
    X(signal, SignalHandler, (int sig, SignalHandler handler), (sig, handler), false)                                 \
    X(raise, int, (int sig), (sig), false)                                                                            \
    X(setitimer, int, (int which, const struct itimerval* value, struct itimerval* old), (which, value, old), false)  \
    X(perm_copy_fd, int,                                                                                              \
      (const char* from_path, int from, const char* to_path, int to, struct error_context* context),                  \
      (from_path, from, to_path, to, context), false)                                                                 \
    X(attr_copy_fd, int,                                                                                              \
      (const char* from_path, int from, const char* to_path, int to, AttrCheck check, struct error_context* context), \
      (from_path, from, to_path, to, check, context), false)                                                          \
    X(_exit, void, (int code), (code), false)

enum SyscallId : int {
#define OVRA_SYSCALL_ID(name, result, params, args, again) syscall_##name,
    OVRA_HOST_SYSCALLS(OVRA_SYSCALL_ID)
#undef OVRA_SYSCALL_ID
        syscall_count
};

// Any function: an entry keeps its functions in this one type, and each call converts the
// current one back to the entry's own type.
using SyscallFunction = void (*)();

struct SyscallEntry {
    const char* name;
    SyscallFunction system;   // the system's own
    SyscallFunction current;  // what the host layer calls
    bool again_on_eintr;      // run again while it fails with EINTR
};

// The table, in the order of OVRA_HOST_SYSCALLS.
extern SyscallEntry host_syscalls[syscall_count];

// Puts f (of the entry's own type) in the place of the entry named name; a null f puts the
// system's own back. False when there is no such entry.
bool syscall_replace(const char* name, SyscallFunction f);
template <typename F>
bool syscall_replace(const char* name, F* f) {
    return syscall_replace(name, reinterpret_cast<SyscallFunction>(f));
}
// Every entry back to the system's own.
void syscall_restore_all();

template <typename F, typename... Args>
auto syscall_call(SyscallId id, Args... args) {
    const SyscallEntry& entry = host_syscalls[id];
    F* f = reinterpret_cast<F*>(entry.current);
    using Result = std::invoke_result_t<F*, Args...>;
    if constexpr (std::is_void_v<Result> || std::is_pointer_v<Result>) {
        return f(args...);
    } else {
        for (;;) {
            Result result = f(args...);
            if (!entry.again_on_eintr || result != -1 || errno != EINTR) return result;
        }
    }
}

#define OVRA_SYSCALL_CALL(name, result, params, args, again) \
    inline result sys_##name params { return syscall_call<result params>(syscall_##name, OVRA_SYSCALL_UNPAREN args); }
#define OVRA_SYSCALL_UNPAREN(...) __VA_ARGS__
OVRA_HOST_SYSCALLS(OVRA_SYSCALL_CALL)
#undef OVRA_SYSCALL_CALL
#undef OVRA_SYSCALL_UNPAREN
