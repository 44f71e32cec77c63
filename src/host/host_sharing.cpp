#include "host/host_sharing.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "host/host_console.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_posix.h"
#include "host/host_syscalls.h"

namespace {

// The locks are open file description locks on two single bytes far behind the end of any
// archive, so that they stand apart from each other and from locks on the data. They belong
// to the open file, not the process: a second open of the same file by this run would wait
// for them like any other run, so the run keeps one handle of its own for them.
constexpr off_t TURN_BYTE = 0x7FFFFFFF00000000;     // writers, one at a time
constexpr off_t CONTENT_BYTE = 0x7FFFFFFF00000001;  // shared by readers; the appender's alone
constexpr off_t WHOLE_FILE = -1;                    // the file's flock, taken exclusive

struct HeldLocks {
    int fd = -1;  // the handle the locks belong to
    dev_t dev = 0;
    ino_t ino = 0;
    bool turn = false;
    bool content = false;  // reader's (shared) or appender's (exclusive)
    bool flocked = false;  // a writer on a handle for reading only
    std::string path;      // as it was opened, for the messages
};

HeldLocks held;

volatile sig_atomic_t waited_long = 0;

void on_wait_alarm(int) { waited_long = 1; }

// One try at a lock: the byte's open file description lock of that type, or the file's flock.
int lock_call(int fd, off_t byte, short type, bool wait) {
    if (byte == WHOLE_FILE) return sys_flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    return sys_fcntl_lock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
}

// Waits for the lock; after about a second of waiting, says so in one line. False only where
// the file system has none (ENOLCK, EOPNOTSUPP, EINVAL): the run goes on without.
bool wait_for_lock(int fd, off_t byte, short type, const std::string& path) {
    if (lock_call(fd, byte, type, false) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    con_flush();  // what is printed is out while the run waits
    // A timer that interrupts the wait each second until the line is out.
    struct sigaction sa = {}, before = {};
    sa.sa_handler = on_wait_alarm;
    sigemptyset(&sa.sa_mask);
    sys_sigaction(SIGALRM, &sa, &before);
    waited_long = 0;
    struct itimerval every_second = {{1, 0}, {1, 0}}, off = {};
    sys_setitimer(ITIMER_REAL, &every_second, nullptr);
    bool said = false, locked;
    for (;;) {
        if (waited_long && !said) {
            said = true;
            sys_setitimer(ITIMER_REAL, &off, nullptr);
            con_printf("Waiting for another run on %s...\n", con_host_name(path).c_str());
            con_flush();
        }
        if (lock_call(fd, byte, type, true) == 0) {
            locked = true;
            break;
        }
        if (errno != EINTR) {
            locked = false;
            break;
        }
    }
    sys_setitimer(ITIMER_REAL, &off, nullptr);
    sys_sigaction(SIGALRM, &before, nullptr);
    return locked;
}

// A writer where the file system grants no locks goes on as alone, and says so once.
void warn_no_locks(const std::string& path) {
    static bool warned = false;
    if (warned) return;
    warned = true;
    con_printf("Warning! No locks on %s (%s): runs that meet on it may lose changes.\n", con_host_name(path).c_str(),
               std::strerror(errno));
}

void unlock(int fd, off_t byte) {
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    sys_fcntl_lock(fd, F_OFD_SETLK, &fl);
}

// The writers' turn of one that may only read the file (a running program, which it replaces
// by a new file): the file's flock keeps out the others like it, the writers' byte shared
// those that write the file itself.
bool take_read_only_turn(int fd, const std::string& path) {
    held.flocked = wait_for_lock(fd, WHOLE_FILE, F_WRLCK, path);
    return wait_for_lock(fd, TURN_BYTE, F_RDLCK, path) && held.flocked;
}

bool same_file(const struct stat& a, dev_t dev, ino_t ino) { return a.st_dev == dev && a.st_ino == ino; }

int open_file(const std::string& path, bool write, struct stat* st) {
    int fd = open_regular_file(path, write ? O_RDWR : O_RDONLY, st);
    if (fd < 0) host_set_error(errno);
    return fd;
}

}  // namespace

std::string host_archive_target(const std::string& host_path) {
    std::string path = host_path;
    for (int links = 0; links < 40 && !path.empty(); ++links) {
        struct stat st;
        if (sys_lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[PATH_MAX];
        ssize_t n = sys_readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) break;
        std::string next(target, static_cast<size_t>(n));
        if (next[0] != '/') {
            size_t slash = path.find_last_of('/');
            if (slash != std::string::npos) next.insert(0, path, 0, slash + 1);
        }
        path = next;
    }
    return path;
}

int host_open_locked(const std::string& host_path, bool write, int kind) {
    for (;;) {
        struct stat st;
        int fd = open_file(host_path, write, &st);
        if (fd < 0) return -1;
        bool ours = held.fd >= 0 && same_file(st, held.dev, held.ino);
        if (ours && (kind == HOST_LOCK_READER || held.turn)) return fd;  // held already: never wait on ourselves
        if (held.fd >= 0) host_release_locks();
        int keeper = sys_fcntl_int(fd, F_DUPFD_CLOEXEC, 0);
        if (keeper < 0) return fd;  // no handle to spare for the lock: go on without
        held.fd = keeper;
        held.dev = st.st_dev;
        held.ino = st.st_ino;
        held.path = host_path;
        if (kind == HOST_LOCK_WRITER) {
            held.turn =
                write ? wait_for_lock(keeper, TURN_BYTE, F_WRLCK, host_path) : take_read_only_turn(keeper, host_path);
            if (!held.turn) warn_no_locks(host_path);
        } else {
            held.content = wait_for_lock(keeper, CONTENT_BYTE, F_RDLCK, host_path);
        }
        // A writer before us may have put a new file in the place of the one we waited for.
        struct stat now;
        if (!(held.turn || held.content) ||
            (sys_stat(host_path.c_str(), &now) == 0 && same_file(now, st.st_dev, st.st_ino)))
            return fd;
        host_release_locks();
        sys_close(fd);
    }
}

void host_lock_for_append() {
    if (held.fd < 0 || !held.turn || held.content) return;
    held.content = wait_for_lock(held.fd, CONTENT_BYTE, F_WRLCK, held.path);
}

void host_release_locks() {
    if (held.fd < 0) return;
    if (held.content) unlock(held.fd, CONTENT_BYTE);
    if (held.turn) unlock(held.fd, TURN_BYTE);
    if (held.flocked) sys_flock(held.fd, LOCK_UN);
    sys_close(held.fd);
    held = HeldLocks{};
}

int host_create_unnamed(const std::string& dir, UndoFile* f) {
    undo_hold_signals();
    int fd = create_unnamed_at(AT_FDCWD, dir.c_str(), 0600);
    if (fd < 0) host_set_error(errno);
    if (fd >= 0 && !undo_file_arm(f, fd, std::string())) fd = -1;
    undo_release_signals();
    return fd;
}

bool host_name_unnamed(UndoFile* f, const std::string& host_path) {
    undo_hold_signals();
    bool named = link_unnamed_at(f->fd, AT_FDCWD, host_path.c_str()) == 0;
    if (!named) host_set_error(errno);
    if (named) resolver_note_added(host_path);
    if (named && !undo_file_arm(f, f->fd, host_path)) named = false;
    undo_release_signals();
    return named;
}
