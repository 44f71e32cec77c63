/*
 * Tests and makes directories by DOS name: the name is resolved to a host path, converted for
 * Windows, and a failure leaves its reason as the last error.
 */
#include "host/host_dirs.h"

#include <cerrno>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/win32/win_host.h"

using namespace win;

// A reparse point (a symbolic link, a junction) is never entered.
bool host_can_enter_directory(const char* name) {
    std::wstring w = system_path(resolve_name(name));
    DWORD attributes = w.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        set_last_error_from_system();
        return false;
    }
    // GetFileAttributesW describes a link itself, not its target, so a link to a directory carries
    // both bits and is refused here.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        set_last_error(ENOTDIR);
        return false;
    }
    return true;
}

// A name already there is a failure too, since CreateDirectoryW refuses it.
bool host_make_directory(const char* name) {
    std::string path = resolve_name(name);
    std::wstring w = system_path(path);
    if (w.empty() || !CreateDirectoryW(w.c_str(), nullptr)) {
        // No system call was made for an empty w, so the reason is set by hand.
        if (w.empty())
            host_set_error(path.empty() ? ENOENT : EINVAL);
        else
            set_last_error_from_system();
        return false;
    }
    resolver_note_added(path);
    return true;
}
