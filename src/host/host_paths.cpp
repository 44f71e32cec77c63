/*
 * Turns DOS names into host paths by looking up each component in its directory's listing and
 * taking the spelling found there. Listings are kept under the directory's path and reused until
 * resolver_forget_all, so changes to the directories have to be reported or the listings dropped.
 */
#include "host/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "host/dir_listing.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_syscalls.h"

namespace {

// The listing of a directory, read through dir_fd when that is given (>= 0), else by its
// path; null if it cannot be read.
DirListing* listing_of(const std::string& dir, int dir_fd = -1) {
    // A kept listing wins even when dir_fd is given, so dir must name the directory that dir_fd is
    // open on.
    if (DirListing* known = known_listing(dir)) return known;
    DIR* dp = nullptr;
    if (dir_fd < 0) {
        dp = sys_opendir(dir.c_str());
    } else {
        // The directory stream takes over its descriptor and closes it with sys_closedir; opening
        // "." anew leaves dir_fd open for the caller.
        int fd = sys_openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd >= 0 && (dp = sys_fdopendir(fd)) == nullptr) sys_close(fd);
    }
    // A failure is not kept: the next lookup tries the directory again.
    if (dp == nullptr) return nullptr;
    DirListing fresh;
    while (struct dirent* e = sys_readdir(dp)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        listing_add(&fresh, name);
    }
    sys_closedir(dp);
    return keep_listing(dir, std::move(fresh));
}

}  // namespace

void split_host_path(const std::string& host_path, std::string* dir, std::string* leaf) {
    size_t slash = host_path.find_last_of('/');
    if (slash == std::string::npos) {
        dir->assign(1, '.');
        *leaf = host_path;
    } else {
        *dir = slash == 0 ? "/" : host_path.substr(0, slash);
        *leaf = host_path.substr(slash + 1);
    }
}

std::string resolve_name(const char* dos_name) { return resolve_name(dos_name, nullptr); }

// With "C:\DIR\NEW.TXT", the drive is skipped and out starts as "/". If the root holds "dir", out
// becomes "/dir"; if that lacks the file, the result is "/dir/NEW.TXT" with *missing true. A bare
// "C:" gives an empty path.
std::string resolve_name(const char* dos_name, bool* missing) {
    if (missing != nullptr) *missing = false;
    std::string name = dos_name;
    size_t pos = 0;
    if (has_drive_letter(dos_name)) pos = 2;
    std::string out;
    bool absolute = pos < name.size() && (name[pos] == '\\' || name[pos] == '/');
    if (absolute) out.assign(1, '/');
    bool exists = true;  // while the components so far exist, look the next one up
    while (pos < name.size()) {
        const std::string component(next_component(name, &pos));
        if (component.empty()) continue;
        // The host spelling of a DOS component is its UTF-8 form.
        const bool dots = component == "." || component == "..";
        std::string host = dots ? component : cp437_to_utf8(component);
        // Listings leave out "." and "..", so a lookup would wrongly report them missing.
        if (exists && !dots) {
            const std::string dir = out.empty() ? std::string(1, '.') : out;
            DirListing* d = listing_of(dir);
            if (d == nullptr) {
                // An unreadable directory leaves *missing false: absence was not shown. Later
                // components are only converted to UTF-8.
                exists = false;
            } else if (!listing_find(*d, component, &host)) {
                exists = false;
                if (missing != nullptr) *missing = true;  // the directory does not hold it
            }
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += host;
    }
    return out;
}

std::string resolve_component(int dir_fd, const std::string& dir, const std::string& component, bool* missing) {
    *missing = false;
    std::string host = cp437_to_utf8(component);
    if (component == "." || component == "..") return component;
    DirListing* d = listing_of(dir, dir_fd);
    if (d != nullptr && !listing_find(*d, component, &host)) *missing = true;
    return host;
}

// Puts together what split_host_path took apart: "." and "a" give "a", "/" and "a" give "/a". dir
// must not be empty.
std::string join_host_path(const std::string& dir, const std::string& leaf) {
    if (dir == ".") return leaf;
    return dir.back() == '/' ? dir + leaf : dir + "/" + leaf;
}

namespace {
int current_directory = -1;
}  // namespace

int resolver_current_directory() {
    // A failed open leaves -1, so the next call tries again. The descriptor stays the resolver's
    // own and is closed by resolver_forget_all; callers must not hold it across that.
    if (current_directory < 0) current_directory = sys_open(".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    return current_directory;
}

void resolver_forget_all() {
    forget_listings();
    if (current_directory >= 0) sys_close(current_directory);
    current_directory = -1;
}

bool host_unsafe_component(const char*, size_t) { return false; }
