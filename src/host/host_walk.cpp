#include "host/host_walk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/dos_names.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_posix.h"
#include "host/host_syscalls.h"
#include "host/host_undo.h"
#include "host/temp_names.h"

namespace {

// A directory handle of the walk, closed when the walk moves on or ends.
struct WalkDir {
    int fd = -1;
    std::string path;  // host path as resolve_name spells it: "." for the current directory
    bool own = false;  // fd is the walk's to close (the current directory's is the resolver's)
};

void close_dir(WalkDir* d) {
    if (d->fd >= 0 && d->own) sys_close(d->fd);
    d->fd = -1;
}

// The components of a DOS path behind its drive prefix; *absolute when it starts at the root.
// With `keep_empty` the empty components stay (each one before a separator).
std::vector<std::string> split_components(const char* name, bool* absolute) {
    std::string s = name;
    size_t pos = has_drive_letter(name) ? 2 : 0;
    *absolute = pos < s.size() && (s[pos] == '\\' || s[pos] == '/');
    if (*absolute) ++pos;
    std::vector<std::string> parts;
    while (pos <= s.size()) parts.emplace_back(next_component(s, &pos));
    return parts;
}

bool start_walk(bool absolute, WalkDir* d) {
    d->path.assign(1, absolute ? '/' : '.');
    d->fd = absolute ? sys_open("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0) : resolver_current_directory();
    d->own = absolute;
    if (d->fd < 0) host_set_error(errno);
    return d->fd >= 0;
}

bool is_link(int dir_fd, const std::string& host_name) {
    struct stat st;
    return sys_fstatat(dir_fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A directory that can be searched, opened without following a link; -1 otherwise (the
// reason kept for host_error_text).
int open_directory(int dir_fd, const std::string& host_name) {
    int fd = sys_openat(dir_fd, host_name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        host_set_error(errno);
        return -1;
    }
    if (sys_faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        host_set_error(errno);
        sys_close(fd);
        return -1;
    }
    return fd;
}

// One step of the walk into the directory component of d: found, opened (made first when
// `make` and it is missing). 0, HOST_LINK_ON_WAY or HOST_NO_DIRECTORY.
int enter(WalkDir* d, const std::string& component, bool make, OutputWalk* walk) {
    bool missing;
    const std::string host = resolve_component(d->fd, d->path, component, &missing);
    const std::string path = join_host_path(d->path, host);
    int fd = open_directory(d->fd, host);
    if (fd < 0 && is_link(d->fd, host)) {
        walk->link = path;
        return HOST_LINK_ON_WAY;
    }
    if (fd < 0 && make) {
        // A name that is there already (a file, a directory that cannot be entered) cannot be
        // made: "File exists".
        if (sys_mkdirat(d->fd, host.c_str(), 0777) != 0) {
            host_set_error(errno);
        } else {
            resolver_note_added(path);
            fd = open_directory(d->fd, host);
            if (fd < 0 && is_link(d->fd, host)) {
                walk->link = path;
                return HOST_LINK_ON_WAY;
            }
        }
    }
    if (fd < 0) {
        walk->component = component;
        return HOST_NO_DIRECTORY;
    }
    close_dir(d);
    d->fd = fd;
    d->own = true;
    d->path = path;
    return 0;
}

int create_exclusive_at(int dir_fd, const std::string& host_name, mode_t mode) {
    return sys_openat(dir_fd, host_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
}

int fail(int error_number) {
    host_set_error(error_number);
    return -1;
}

// The file in the directory d: without a name, or under the first free temporary name that is
// not `host`, its own. The handle and *temp (empty: unnamed); -1 with errno. A file with a
// temporary name is made with the signals held (*held), released once its removal is armed;
// one without a name needs no such care: it vanishes with the process.
int create_beside(const WalkDir& d, const std::string& host, mode_t mode, std::string* temp, bool* held) {
    temp->clear();
    int fd = create_unnamed_at(d.fd, ".", mode);
    if (fd >= 0 || errno != EOPNOTSUPP) return fd;
    if (!*held) undo_hold_signals();
    *held = true;
    for (const char* name : TEMP_ARCHIVE_NAMES) {
        if (host == name) continue;
        fd = create_exclusive_at(d.fd, name, mode);
        if (fd >= 0) *temp = name;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;  // every name beside is taken
    return -1;
}

// What is there at the name: nothing (false), or a file or link that may be replaced (true);
// -1 when it is refused (reason kept), HOST_EXISTS when not replacing.
int look_at_old(const WalkDir& d, const std::string& host, bool replace, struct stat* st) {
    if (sys_fstatat(d.fd, host.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : fail(errno);
    if (!S_ISREG(st->st_mode) && !S_ISLNK(st->st_mode)) return fail(S_ISDIR(st->st_mode) ? EISDIR : EINVAL);
    if (!replace) return HOST_EXISTS;
    // Replaced, never written through.
    if (S_ISREG(st->st_mode) && sys_faccessat(d.fd, host.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
    return 1;
}

// Closes fd and gives back -1 with errno set to e.
int drop(int fd, int e) {
    sys_close(fd);
    errno = e;
    return -1;
}

// The old file replaced, opened without following a link: for writing (in place, or only to
// read its attributes), or for reading where it cannot be written now (a running program;
// *write_error then tells why). -1 with errno, EAGAIN when it is no longer the file looked at.
int open_old(const WalkDir& d, const std::string& host, const struct stat& st, int* write_error) {
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = sys_openat(d.fd, host.c_str(), O_WRONLY | flags, 0);
    *write_error = fd >= 0 ? 0 : errno;
    if (fd < 0 && (errno == ETXTBSY || errno == EACCES)) fd = sys_openat(d.fd, host.c_str(), O_RDONLY | flags, 0);
    struct stat now;
    if (fd >= 0 && (sys_fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino))
        return drop(fd, EAGAIN);
    return fd;
}

// The output file where a regular file is replaced: a new file beside that takes its owner
// and group at once, or (where it cannot, where the old file has other links, or where the
// directory takes no new file) the old file itself, emptied. The handle, or -1 with errno.
int create_replacing(const WalkDir& d, const std::string& host, const struct stat& st, OutputWalk* walk, bool* held) {
    int write_error;
    int old = open_old(d, host, st, &write_error);
    if (old < 0) return -1;
    std::string temp;
    int fd = st.st_nlink > 1 ? -1 : create_beside(d, host, 0600, &temp, held);
    if (fd < 0 && st.st_nlink == 1 && errno != EACCES && errno != EPERM) return drop(old, errno);
    if (fd >= 0 && sys_fchown(fd, st.st_uid, st.st_gid) != 0) {
        if (!temp.empty()) sys_unlinkat(d.fd, temp.c_str(), 0);
        fd = drop(fd, errno);
    }
    if (fd >= 0) {
        walk->created_name = temp;
        walk->old_fd = old;
        return fd;
    }
    // In place: the old file itself, emptied (which, as the writes, drops its capabilities and
    // set-user and set-group bits: taken first, put back by host_name_output).
    if (write_error != 0) return drop(old, write_error);
    walk->kept = host_keep_before_write(old);
    if (sys_ftruncate(old, 0) != 0) return drop(old, errno);
    walk->in_place = true;
    return old;
}

// The handle of d for the walk to keep as walk->name_dir: d's own, handed over, or the
// resolver's (the current directory), kept by it; -1 with errno when it cannot be had.
int keep_name_dir(WalkDir* d, OutputWalk* walk) {
    walk->own_name_dir = d->own;
    walk->name_dir = d->fd;
    if (d->own) d->fd = -1;  // the walk's to close now
    return walk->name_dir;
}

// The file in the directory d: only a new name, or (replace) one in the place of a file or
// link. Written unnamed, or under a temporary name beside, or in place (create_replacing).
// `missing`: the resolver's listing has no such name, so a new file needs no look first (the
// link that names it says whether the name was taken meanwhile).
int create_in(WalkDir* d, const std::string& host, bool replace, bool missing, OutputWalk* walk, UndoFile* f) {
    if (host.empty()) return fail(ENOENT);
    struct stat st;
    const int old = replace || !missing ? look_at_old(*d, host, replace, &st) : 0;
    if (old < 0) return old;
    host_output_release(walk);
    walk->created_name.clear();
    walk->in_place = false;
    walk->kept = HostWriteKept{};
    std::string temp;
    bool held = replace;  // no signal falls between a named file's creation and its undo
    if (held) undo_hold_signals();
    // A file in the place of a link takes nothing from it: it is made as a new file is.
    int fd = old == 1 && S_ISREG(st.st_mode) ? create_replacing(*d, host, st, walk, &held)
                                             : create_beside(*d, host, 0666, &temp, &held);
    const int e = errno;
    if (fd < 0 && held) undo_release_signals();
    if (fd < 0) return fail(e);
    if (!temp.empty()) walk->created_name = temp;
    walk->final_path = join_host_path(d->path, host);
    walk->final_name = host;
    walk->replace = replace;
    const std::string& name = walk->created_name;
    int undo_dir = name.empty() ? -1 : sys_fcntl_int(d->fd, F_DUPFD_CLOEXEC, 0);
    if (keep_name_dir(d, walk) < 0 || (!name.empty() && undo_dir < 0)) {
        int e2 = errno;
        if (!name.empty()) sys_unlinkat(walk->name_dir >= 0 ? walk->name_dir : d->fd, name.c_str(), 0);
        sys_close(fd);
        if (held) undo_release_signals();
        return fail(e2);
    }
    // Removed by its directory's handle, so that no link put on the way meanwhile is followed.
    const std::string created = name.empty() ? std::string() : join_host_path(d->path, name);
    const bool armed = undo_file_arm(f, fd, created, undo_dir, name.c_str());
    if (held) undo_release_signals();
    if (!armed) return -1;
    return fd;
}

// A new name for the file on fd, taken only when free; -1 with errno (EEXIST: taken).
int link_new(int fd, const OutputWalk& walk) {
    if (walk.created_name.empty()) return link_unnamed_at(fd, walk.name_dir, walk.final_name.c_str());
    const char* from = walk.created_name.c_str();
    const char* to = walk.final_name.c_str();
    if (sys_renameat2(walk.name_dir, from, walk.name_dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // No such rename here: a second link, then the temporary one removed.
    if (sys_linkat(walk.name_dir, from, walk.name_dir, to, 0) != 0) return -1;
    sys_unlinkat(walk.name_dir, from, 0);
    return 0;
}

// Over the old file or link: renamed into its place, so that it stays whole until then.
int link_over(int fd, const OutputWalk& walk) {
    if (!walk.created_name.empty())
        return sys_renameat(walk.name_dir, walk.created_name.c_str(), walk.name_dir, walk.final_name.c_str());
    const char* temp = nullptr;
    for (const char* name : TEMP_ARCHIVE_NAMES) {
        if (walk.final_name == name) continue;
        if (link_unnamed_at(fd, walk.name_dir, name) == 0) {
            temp = name;
            break;
        }
        if (errno != EEXIST) return -1;
    }
    if (temp == nullptr) return -1;
    if (sys_renameat(walk.name_dir, temp, walk.name_dir, walk.final_name.c_str()) == 0) return 0;
    int e = errno;
    sys_unlinkat(walk.name_dir, temp, 0);
    errno = e;
    return -1;
}

}  // namespace

int host_create_output(const char* name, bool replace, OutputWalk* walk, UndoFile* f) {
    bool absolute;
    std::vector<std::string> parts = split_components(name, &absolute);
    // The file is the last component that is not empty, as the resolver reads the name.
    while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    WalkDir d;
    if (!start_walk(absolute, &d)) return -1;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        if (parts[k].empty()) continue;
        int step = enter(&d, parts[k], false, walk);
        if (step != 0) {
            close_dir(&d);
            return step;
        }
    }
    bool missing;
    const std::string host = resolve_component(d.fd, d.path, parts.back(), &missing);
    int fd = create_in(&d, host, replace, missing, walk, f);
    close_dir(&d);
    return fd;
}

void host_output_take_attributes(int fd, const OutputWalk& walk) {
    struct stat st;
    if (walk.old_fd >= 0 && sys_fstat(walk.old_fd, &st) == 0) (void)copy_permissions(walk.old_fd, fd, st);
}

int host_name_output(UndoFile* f, OutputWalk* walk) {
    if (walk->in_place) {
        (void)host_restore_after_write(f->fd, walk->kept);
        undo_file_keep(f);
        return 0;
    }
    // A file without a name needs no hold: named or not, nothing of it is left to remove.
    const bool hold = walk->replace || !walk->created_name.empty();
    if (hold) undo_hold_signals();
    int r = walk->replace ? link_over(f->fd, *walk) : link_new(f->fd, *walk);
    int e = errno;
    const bool taken = r != 0 && e == EEXIST && !walk->replace;
    if (r == 0) undo_file_keep(f);
    if (taken) undo_file_discard(f);
    if (hold) undo_release_signals();
    if (taken) return HOST_EXISTS;
    if (r != 0) return fail(e);
    resolver_note_added(walk->final_path);
    return 0;
}

void host_output_release(OutputWalk* walk) {
    if (walk->name_dir >= 0 && walk->own_name_dir) sys_close(walk->name_dir);
    if (walk->old_fd >= 0) sys_close(walk->old_fd);
    walk->name_dir = -1;
    walk->old_fd = -1;
}

int host_make_output_directories(const char* name, OutputWalk* walk) {
    bool absolute;
    std::vector<std::string> parts = split_components(name, &absolute);
    WalkDir d;
    if (!start_walk(absolute, &d)) {
        walk->component = parts.front();
        return HOST_NO_DIRECTORY;
    }
    int step = 0;
    for (size_t k = 0; step == 0 && k + 1 < parts.size(); ++k) {
        if (parts[k].empty()) {
            walk->component.clear();
            step = HOST_NO_DIRECTORY;
        } else {
            step = enter(&d, parts[k], true, walk);
        }
    }
    close_dir(&d);
    return step;
}

int host_output_place(const char* name, OutputPlace* place) {
    bool absolute;
    std::vector<std::string> parts = split_components(name, &absolute);
    while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    WalkDir d;
    if (!start_walk(absolute, &d)) return -1;
    OutputWalk walk;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        if (parts[k].empty()) continue;
        int step = enter(&d, parts[k], false, &walk);
        if (step != 0) {
            close_dir(&d);
            return step;
        }
    }
    bool missing;
    place->host_name = resolve_component(d.fd, d.path, parts.back(), &missing);
    if (place->host_name.empty() || place->host_name == "." || place->host_name == "..") {
        close_dir(&d);
        return -1;
    }
    place->dir_fd = d.fd;
    place->own_dir = d.own;
    place->dir_path = d.path;
    place->host_path = join_host_path(d.path, place->host_name);
    place->free = missing;
    return 0;
}
