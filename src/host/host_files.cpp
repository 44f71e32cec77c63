/*
 * Wraps the system's file calls for callers that hold either a descriptor or a name. DOS names
 * pass through resolve_name first, and a successful create, delete or rename is reported back to
 * the resolver, whose kept listings would otherwise be out of date. Failures end up in one shared
 * last_error, which the host_error_ functions read. Success does not clear it, so those functions
 * must be asked straight after the call that failed.
 */
#include "host/host_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/armed_files.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_paths.h"
#include "host/host_posix.h"
#include "host/host_stamps.h"
#include "host/host_syscalls.h"

namespace {

int last_error = 0;
std::string created_path;

// Returns -1 so that a handle or count function can record and return in one statement; bool
// functions drop that value with the comma operator.
int fail(int error_number) {
    last_error = error_number;
    return -1;
}

int open_regular(const std::string& path, int flags) {
    if (path.empty()) return fail(ENOENT);
    struct stat st;
    int fd = open_regular_file(path, flags, &st);
    return fd < 0 ? fail(errno) : fd;
}

// Leaves its error in errno, not in last_error, because create_new must still tell EEXIST from
// other failures. The umask narrows the mode as usual.
int create_exclusive(const std::string& path, mode_t mode = 0666) {
    return sys_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
}

}  // namespace

// Reports through errno and leaves last_error alone; open_regular carries the error over. The type
// is checked on the open descriptor, not on the path, so the file examined is the one that was
// opened even if the name changes hands in between.
int open_regular_file(const std::string& path, int flags, struct stat* st) {
    int fd = sys_open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    if (fd < 0) return -1;
    int error = 0;
    if (sys_fstat(fd, st) != 0)
        error = errno;
    else if (!S_ISREG(st->st_mode))
        error = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    if (error == 0) return fd;  // O_NONBLOCK only keeps the open from waiting on a FIFO
    // The close may overwrite errno, so the reason is held in a local and put back afterwards.
    sys_close(fd);
    errno = error;
    return -1;
}

void host_set_error(int error_number) { last_error = error_number; }
const char* host_error_text() { return std::strerror(last_error); }

// lstat makes a symbolic link count even when its target is gone. For example, typed "a:b" is
// returned unchanged if a file has exactly that name; otherwise it is resolved as a DOS name,
// where a drive prefix is dropped.
std::string host_archive_path(const char* typed) {
    struct stat st;
    if (*typed != '\0' && sys_lstat(typed, &st) == 0) return typed;
    // A path that code page 437 cannot spell names no file but itself: its '?' form is only shown.
    std::string dos;
    if (!host_text_to_dos(typed, &dos)) return std::string();
    return resolve_name(dos.c_str());
}

int host_open_path(const std::string& host_path, bool write) {
    return open_regular(host_path, write ? O_RDWR : O_RDONLY);
}

// Repeats short reads until n bytes or the end of the file. With n = 100, an error after 60 bytes
// returns 60 and records nothing; -1 comes only when the error precedes the first byte. A result
// of 0 means end of file, or n was 0.
long host_read(int fd, void* buffer, size_t n) {
    size_t done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < n) {
        ssize_t r = sys_read(fd, p + done, n - done);
        if (r < 0) {
            if (done > 0) break;
            return fail(errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

// Unlike host_read, a partial write does record its error: a result below n always comes with
// last_error set, so the caller can ask for the reason. -1 means that nothing was written although
// n was above 0.
long host_write(int fd, const void* buffer, size_t n) {
    size_t done = 0;
    const char* p = static_cast<const char*>(buffer);
    while (done < n) {
        ssize_t w = sys_write(fd, p + done, n - done);
        if (w < 0) {
            last_error = errno;
            break;
        }
        // A write that takes nothing would loop forever; it is treated as a full disk.
        if (w == 0) {
            last_error = ENOSPC;
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (done == 0 && n > 0) return -1;
    return static_cast<long>(done);
}

// The null offsets make the kernel use and advance both file positions, so after a partial copy
// the next call goes on where this one stopped. A result of 0 for a nonzero n means the source is
// at its end.
long host_copy_range(int src, int dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t c = sys_copy_file_range(src, nullptr, dst, nullptr, n - done, 0);
        if (c < 0) {
            if (done > 0) break;
            // These refusals are reached only before the first byte has moved, so both positions
            // still stand where the caller's own reads and writes must begin. last_error is left
            // untouched.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF ||
                errno == ETXTBSY || errno == EPERM)
                return HOST_COPY_NOT_HERE;
            return fail(errno);
        }
        if (c == 0) break;
        done += static_cast<size_t>(c);
    }
    return static_cast<long>(done);
}

int64_t host_seek(int fd, int64_t offset, int whence) {
    // Any whence other than HOST_SEEK_SET and HOST_SEEK_CUR counts as the end.
    int w = whence == HOST_SEEK_SET ? SEEK_SET : whence == HOST_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t r = sys_lseek(fd, static_cast<off_t>(offset), w);
    if (r < 0) return fail(errno);
    return r;
}

int64_t host_tell(int fd) { return host_seek(fd, 0, HOST_SEEK_CUR); }

int64_t host_length(int fd) {
    struct stat st;
    if (sys_fstat(fd, &st) != 0) return fail(errno);
    return st.st_size;
}

int host_close(int fd) {
    if (fd < 0) return fail(EBADF);
    // On Linux the handle is gone after EINTR too, and nothing is lost with it.
    if (sys_close(fd) != 0 && errno != EINTR) return fail(errno);
    return 0;
}

bool host_sync(int fd) {
    if (sys_fsync(fd) == 0) return true;
    fail(errno);
    return false;
}

bool host_truncate(int fd, int64_t length) {
    if (sys_ftruncate(fd, static_cast<off_t>(length)) == 0) return true;
    fail(errno);
    return false;
}

// The result is ignored because this is only a head start; the caller still needs host_sync.
void host_start_writeback(int fd, int64_t offset, int64_t length) {
    sys_sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

bool host_get_stamp(int fd, uint16_t* date, uint16_t* time) {
    struct stat st;
    if (sys_fstat(fd, &st) != 0) return fail(errno), false;
    unix_to_dos_stamp(st.st_mtim.tv_sec, date, time);
    return true;
}

bool host_set_stamp(int fd, uint16_t date, uint16_t time) {
    struct timespec ts[2];
    // The access time gets the same value as the modification time, with no fraction of a second.
    ts[0].tv_sec = dos_stamp_to_unix(date, time);
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    if (sys_futimens(fd, ts) == 0) return true;
    fail(errno);
    return false;
}

bool host_delete(const char* name) {
    std::string path = resolve_name(name);
    if (sys_unlink(path.c_str()) != 0) return fail(errno), false;
    resolver_note_removed(path);
    return true;
}

bool host_rename_path(const std::string& from, const std::string& to) {
    if (sys_rename(from.c_str(), to.c_str()) != 0) return fail(errno), false;
    // Removal is reported before addition, so that a rename of a path onto itself ends with the
    // name present.
    resolver_note_removed(from);
    resolver_note_added(to);
    return true;
}

const std::string& host_created_path() { return created_path; }

bool host_error_is_cross_device() { return last_error == EXDEV; }

bool host_error_is_exists() { return last_error == EEXIST; }

bool host_error_is_busy() { return last_error == ETXTBSY; }

// The process keeps the inode it runs from.
bool host_busy_file_replaceable() { return true; }

bool host_error_is_io() { return last_error == EIO; }

bool host_path_taken(const std::string& host_path) {
    struct stat st;
    // Only ENOENT proves the name free. Any other failure, such as a directory that may not be
    // searched, counts as taken.
    return sys_lstat(host_path.c_str(), &st) == 0 || errno != ENOENT;
}

// stat follows symbolic links, so a link to the open file counts as the same file. Any failure
// gives false without recording an error. Inode numbers are unique only within one device, hence
// both comparisons.
bool host_is_same_file(int fd, const char* name) {
    struct stat a, b;
    std::string path = resolve_name(name);
    if (path.empty() || sys_stat(path.c_str(), &b) != 0 || sys_fstat(fd, &a) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool host_same_file_system(int fd_a, int fd_b) {
    struct stat a, b;
    return sys_fstat(fd_a, &a) == 0 && sys_fstat(fd_b, &b) == 0 && a.st_dev == b.st_dev;
}

int host_create_new(const char* name) { return host_create_new_path(resolve_name(name)); }

namespace {

// The create itself tells whether the name is taken: no look beforehand can be out of date.
// What O_EXCL creates is a regular file of our own: it needs no look afterwards.
int create_new(const std::string& path, mode_t mode) {
    if (path.empty()) return fail(ENOENT);
    int fd = create_exclusive(path, mode);
    if (fd >= 0) {
        resolver_note_added(path);
        // Set only on success, so a later failed create leaves the previous path in place.
        created_path = path;
        return fd;
    }
    if (errno != EEXIST) return fail(errno);
    struct stat st;
    // Gone again (another run renamed or removed it): the name was taken all the same.
    if (sys_lstat(path.c_str(), &st) != 0) st.st_mode = S_IFREG;
    // lstat does not follow links, so a dangling link is still EEXIST. A directory gives
    // HOST_EXISTS with EISDIR, and a FIFO gives it with EINVAL; host_error_is_exists() is then
    // false although the name is taken.
    last_error = S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? EEXIST : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return HOST_EXISTS;
}

}  // namespace

int host_create_new_path(const std::string& path) { return create_new(path, 0666); }

int create_new_owner_only(const std::string& host_path) { return create_new(host_path, 0600); }
