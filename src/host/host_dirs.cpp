#include "host/host_dirs.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_files.h"
#include "host/host_paths.h"

std::string host_current_directory() {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        host_set_error(errno);
        return std::string();
    }
    return buffer;
}

bool host_change_directory(const char* name) {
    std::string path = resolve_name(name);
    if (path.empty() || chdir(path.c_str()) != 0) {
        host_set_error(path.empty() ? ENOENT : errno);
        return false;
    }
    resolver_forget_all();  // its listings are keyed by relative paths
    return true;
}

bool host_make_directory(const char* name) {
    std::string path = resolve_name(name);
    if (path.empty() || mkdir(path.c_str(), 0777) != 0) {
        host_set_error(path.empty() ? ENOENT : errno);
        return false;
    }
    resolver_note_added(path);
    return true;
}

bool host_restore_directory(const std::string& host_path) {
    if (chdir(host_path.c_str()) != 0) {
        host_set_error(errno);
        return false;
    }
    resolver_forget_all();
    return true;
}
