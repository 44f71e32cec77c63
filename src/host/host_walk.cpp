#include "host/host_walk.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/dos_names.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_undo.h"

namespace {

// A directory handle of the walk, closed when the walk moves on or ends.
struct WalkDir {
    int fd = -1;
    std::string path;  // host path as resolve_name spells it: "." for the current directory
    bool own = false;  // fd is the walk's to close (the current directory's is the resolver's)
};

void close_dir(WalkDir* d) {
    if (d->fd >= 0 && d->own) close(d->fd);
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
    d->fd = absolute ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : resolver_current_directory();
    d->own = absolute;
    if (d->fd < 0) host_set_error(errno);
    return d->fd >= 0;
}

bool is_link(int dir_fd, const std::string& host_name) {
    struct stat st;
    return fstatat(dir_fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A directory that can be searched, opened without following a link; -1 otherwise (the
// reason kept for host_error_text).
int open_directory(int dir_fd, const std::string& host_name) {
    int fd = openat(dir_fd, host_name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        host_set_error(errno);
        return -1;
    }
    if (faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
        host_set_error(errno);
        close(fd);
        return -1;
    }
    return fd;
}

#ifdef OVRA_TEST_HOOKS
// Test builds only: OVRA_TEST_AFTER_MKDIR="before-open:TARGET" puts a symbolic link to TARGET
// in the place of the first directory the walk makes, before the walk opens it;
// "after-open:TARGET" moves that directory aside (its name with ".moved") once it is open and
// puts the link in its place, as another process might.
void after_mkdir_hook(int dir_fd, const std::string& host_name, bool opened) {
    static bool done = false;
    const char* setting = std::getenv("OVRA_TEST_AFTER_MKDIR");
    if (done || setting == nullptr) return;
    std::string s = setting;
    const bool after_open = s.rfind("after-open:", 0) == 0;
    if (after_open != opened) return;
    done = true;
    const std::string target = s.substr(s.find(':') + 1);
    const std::string moved = host_name + ".moved";
    if ((after_open ? renameat(dir_fd, host_name.c_str(), dir_fd, moved.c_str())
                    : unlinkat(dir_fd, host_name.c_str(), AT_REMOVEDIR)) != 0 ||
        symlinkat(target.c_str(), dir_fd, host_name.c_str()) != 0)
        std::abort();
}
// OVRA_TEST_AFTER_CREATE=TARGET: once a file has been created in a directory below the
// current one, that directory is moved aside (its name with ".moved") and a symbolic link to
// TARGET put in its place, as another process might while the file is written.
void after_create_hook(const std::string& created) {
    static bool done = false;
    const char* target = std::getenv("OVRA_TEST_AFTER_CREATE");
    const size_t slash = created.rfind('/');
    if (done || target == nullptr || slash == std::string::npos) return;
    done = true;
    const std::string dir = created.substr(0, slash);
    if (rename(dir.c_str(), (dir + ".moved").c_str()) != 0 || symlink(target, dir.c_str()) != 0) std::abort();
}
#else
void after_mkdir_hook(int, const std::string&, bool) {}
#endif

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
        if (mkdirat(d->fd, host.c_str(), 0777) != 0) {
            host_set_error(errno);
        } else {
            resolver_note_added(path);
            after_mkdir_hook(d->fd, host, false);
            fd = open_directory(d->fd, host);
            if (fd < 0 && is_link(d->fd, host)) {
                walk->link = path;
                return HOST_LINK_ON_WAY;
            }
            if (fd >= 0) after_mkdir_hook(d->fd, host, true);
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

int create_exclusive_at(int dir_fd, const std::string& host_name) {
    int fd;
    do {
        fd = openat(dir_fd, host_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int fail(int error_number) {
    host_set_error(error_number);
    return -1;
}

// The temporary names beside, tried in turn; any kind of file at a name passes on to the next.
std::string temp_name(int k) { return k == 0 ? "~OVRA~~~.TMP" : "~OVRA~~" + std::to_string(k) + ".TMP"; }

// Unnamed files can be linked into place through /proc (linkat with AT_EMPTY_PATH asks for a
// privilege); without it they are not used.
bool can_link_unnamed() {
    static const int ok = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
    return ok == 1;
}

// By the handle itself where that is allowed (remembered once refused), else through /proc.
int link_unnamed(int fd, int dir_fd, const std::string& name) {
    static bool by_handle = true;
    if (by_handle) {
        if (linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
        by_handle = false;
    }
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, proc.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW);
}

// The file without a name in d; -1 with errno set (EOPNOTSUPP where there are none).
int create_unnamed(const WalkDir& d) {
#ifdef OVRA_TEST_HOOKS
    // OVRA_TEST_NO_TMPFILE: as on a file system without unnamed files.
    const char* no_tmpfile = std::getenv("OVRA_TEST_NO_TMPFILE");
    if (no_tmpfile != nullptr && *no_tmpfile != '\0') {
        errno = EOPNOTSUPP;
        return -1;
    }
#endif
    if (!can_link_unnamed()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd;
    do {
        fd = openat(d.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    // Kernels without O_TMPFILE open the directory itself: EISDIR.
    if (fd < 0 && errno == EISDIR) errno = EOPNOTSUPP;
    return fd;
}

// The file in the directory d: only a new name, or (replace) one in the place of a file or
// link. Written unnamed, or under a temporary name beside.
int create_in(const WalkDir& d, const std::string& host, bool replace, OutputWalk* walk) {
    const std::string path = join_host_path(d.path, host);
    if (host.empty()) return fail(ENOENT);
    struct stat st;
    mode_t keep_mode = 0;
    bool keep = false;
    if (fstatat(d.fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        if (!replace) return HOST_EXISTS;
        // Replaced, never written through.
        if (S_ISREG(st.st_mode) && faccessat(d.fd, host.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
        keep = S_ISREG(st.st_mode);
        keep_mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    std::string temp;
    int fd = create_unnamed(d);
    if (fd < 0 && errno != EOPNOTSUPP) return fail(errno);
    for (int k = 0; fd < 0 && k < 10; ++k) {
        temp = temp_name(k);
        fd = create_exclusive_at(d.fd, temp);
        if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);           // all ten names beside are taken
    if (keep && fchmod(fd, keep_mode) != 0) {  // the file replaced keeps its bits, or stays
        int e = errno;
        if (!temp.empty()) unlinkat(d.fd, temp.c_str(), 0);
        close(fd);
        return fail(e);
    }
    host_output_release(walk);
    walk->final_path = path;
    walk->final_name = host;
    walk->replace = replace;
    walk->name_dir = fcntl(d.fd, F_DUPFD_CLOEXEC, 0);
    if (walk->name_dir < 0) {
        int e = errno;
        if (!temp.empty()) unlinkat(d.fd, temp.c_str(), 0);
        close(fd);
        return fail(e);
    }
    walk->created_name = temp;
    walk->created = temp.empty() ? std::string() : join_host_path(d.path, temp);
    if (!temp.empty()) walk->created_dir = fcntl(d.fd, F_DUPFD_CLOEXEC, 0);  // -1: the undo goes by path
#ifdef OVRA_TEST_HOOKS
    after_create_hook(path);
#endif
    return fd;
}

// A new name for the file on fd, taken only when free; -1 with errno (EEXIST: taken).
int link_new(int fd, const OutputWalk& walk) {
    if (walk.created_name.empty()) return link_unnamed(fd, walk.name_dir, walk.final_name);
    const char* from = walk.created_name.c_str();
    const char* to = walk.final_name.c_str();
    if (renameat2(walk.name_dir, from, walk.name_dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // No such rename here: a second link, then the temporary one removed.
    if (linkat(walk.name_dir, from, walk.name_dir, to, 0) != 0) return -1;
    unlinkat(walk.name_dir, from, 0);
    return 0;
}

// Over the old file or link: renamed into its place, so that it stays whole until then.
int link_over(int fd, const OutputWalk& walk) {
    if (!walk.created_name.empty())
        return renameat(walk.name_dir, walk.created_name.c_str(), walk.name_dir, walk.final_name.c_str());
    std::string temp;
    int r = -1;
    for (int k = 0; r != 0 && k < 10; ++k) {
        temp = temp_name(k);
        r = link_unnamed(fd, walk.name_dir, temp);
        if (r != 0 && errno != EEXIST) return -1;
    }
    if (r != 0) return -1;
    if (renameat(walk.name_dir, temp.c_str(), walk.name_dir, walk.final_name.c_str()) == 0) return 0;
    int e = errno;
    unlinkat(walk.name_dir, temp.c_str(), 0);
    errno = e;
    return -1;
}

}  // namespace

int host_create_output(const char* name, bool replace, OutputWalk* walk) {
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
    int fd = create_in(d, resolve_component(d.fd, d.path, parts.back(), &missing), replace, walk);
    close_dir(&d);
    return fd;
}

int host_name_output(int fd, OutputWalk* walk) {
    undo_hold_signals();
    int r = walk->replace ? link_over(fd, *walk) : link_new(fd, *walk);
    int e = errno;
    undo_release_signals();
    if (r != 0 && e == EEXIST && !walk->replace) {
        if (!walk->created_name.empty()) unlinkat(walk->name_dir, walk->created_name.c_str(), 0);
        return HOST_EXISTS;
    }
    if (r != 0) return fail(e);
    resolver_note_added(walk->final_path);
    return 0;
}

void host_output_release(OutputWalk* walk) {
    if (walk->created_dir >= 0) close(walk->created_dir);
    if (walk->name_dir >= 0) close(walk->name_dir);
    walk->created_dir = -1;
    walk->name_dir = -1;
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
    place->free = missing;
    return 0;
}
