#include "fileio/output_file.h"

#include <string>

#include "host/dos_names.h"
#include "host/host_dirs.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "support/fail.h"

namespace {

int try_create(const char* path, bool replace) {
    if (replace) return host_create(path);
    int fd = host_create_new(path);
    if (fd != HOST_EXISTS) return fd;
    return host_error_is_exists() ? OUTPUT_EXISTS : -1;  // a directory or another kind of file is no file to replace
}

// The directories are made by path, component by component from the current directory
// (A, then A\B, ...); the current directory itself never changes.
int open_output(const char* path, bool replace) {
    int fd = try_create(path, replace);
    if (fd >= 0 || fd == OUTPUT_EXISTS) return fd;

    std::string p = path;
    size_t pos = 0;
    bool drive = has_drive_letter(path);
    // '\\' and '/' both separate (a '/' in a stored name is a separator too).
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    bool absolute = (!p.empty() && separator(p[0])) || (drive && p.size() >= 3 && separator(p[2]));
    if (absolute) pos = p.find_first_of("\\/") + 1;
    for (size_t cut; (cut = p.find_first_of("\\/", pos)) != std::string::npos; pos = cut + 1) {
        std::string component = p.substr(pos, cut - pos);
        std::string directory = p.substr(0, cut);  // the path up to and with this component
        if (!component.empty() && host_can_enter_directory(directory.c_str())) continue;
        // No progress line is open yet: the messages follow the prompt or report as they stand.
        if (component.empty())
            fail_exit("Can't create directory %s for file %s!\n[A]bort, [R]etry, [I]nfluence with large hammer!\n",
                      con_name(component).c_str(), con_name(path).c_str());
        if (!host_make_directory(directory.c_str()) || !host_can_enter_directory(directory.c_str()))
            fail_exit("Can't create directory %s for file %s: %s!\n[A]bort, [R]etry, [I]nfluence with large hammer!\n",
                      con_name(component).c_str(), con_name(path).c_str(), host_error_text());
    }

    fd = try_create(path, replace);
    if (fd < 0 && fd != OUTPUT_EXISTS)
        fail_exit("Can't create file %s: %s!\n", con_name(path).c_str(), host_error_text());
    return fd;
}

}  // namespace

int create_output_file(const char* path) { return open_output(path, true); }

int create_new_output_file(const char* path) { return open_output(path, false); }
