/*
 * Both functions turn the DOS name into a host path with resolve_name and ask the system about
 * that path; on failure they record an errno value and return false, with ENOENT for a name that
 * resolves to an empty path.
 */
#include "host/host_dirs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_syscalls.h"

bool host_can_enter_directory(const char* name) {
    std::string path = resolve_name(name);
    struct stat st;
    if (path.empty() || sys_stat(path.c_str(), &st) != 0) return host_set_error(path.empty() ? ENOENT : errno), false;
    if (!S_ISDIR(st.st_mode)) return host_set_error(ENOTDIR), false;
    // AT_EACCESS checks search permission for the effective user and group; without it the real
    // ones would count.
    if (sys_faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return host_set_error(errno), false;
    return true;
}

bool host_make_directory(const char* name) {
    std::string path = resolve_name(name);
    if (path.empty() || sys_mkdir(path.c_str(), 0777) != 0) {
        host_set_error(path.empty() ? ENOENT : errno);
        return false;
    }
    // Reported only after success, because the resolver keeps directory listings between lookups.
    resolver_note_added(path);
    return true;
}
