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

// The file in the directory d: only a new one, or (replace) one in the place of a file or link.
int create_in(const WalkDir& d, const std::string& host, bool replace, OutputWalk* walk) {
    const std::string path = join_host_path(d.path, host);
    if (host.empty()) return fail(ENOENT);
    int fd = create_exclusive_at(d.fd, host);
    if (fd < 0 && errno != EEXIST) return fail(errno);
    struct stat st;
    if (fd < 0) {
        if (fstatat(d.fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        if (!replace) return HOST_EXISTS;
        // Replaced, never written through: removed and made anew in one directory handle.
        if (S_ISREG(st.st_mode) && faccessat(d.fd, host.c_str(), W_OK, AT_EACCESS) != 0) return fail(errno);
        if (unlinkat(d.fd, host.c_str(), 0) != 0) return fail(errno);
        fd = create_exclusive_at(d.fd, host);
        if (fd < 0) {
            int e = errno;
            resolver_note_removed(path);
            return fail(e);
        }
        if (S_ISREG(st.st_mode) && fchmod(fd, st.st_mode & 07777) != 0) { /* the default bits stay */
        }
    } else {
        resolver_note_added(path);
    }
    walk->created = path;
    walk->created_name = host;
    host_output_release(walk);
    walk->created_dir = fcntl(d.fd, F_DUPFD_CLOEXEC, 0);  // -1: the undo goes by path
#ifdef OVRA_TEST_HOOKS
    after_create_hook(path);
#endif
    return fd;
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

void host_output_release(OutputWalk* walk) {
    if (walk->created_dir >= 0) close(walk->created_dir);
    walk->created_dir = -1;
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
