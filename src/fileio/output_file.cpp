#include "fileio/output_file.h"

#include <string>

#include "host/dos_names.h"
#include "host/host_dirs.h"
#include "host/host_files.h"
#include "support/fail.h"

// The directories are made by path, component by component from the current directory
// (A, then A\B, ...); the current directory itself never changes.
int create_output_file(const char* path) {
    int fd = host_create(path);
    if (fd >= 0) return fd;

    std::string p = path;
    size_t pos = 0;
    bool drive = has_drive_letter(path);
    bool absolute = (!p.empty() && p[0] == '\\') || (drive && p.size() >= 3 && p[2] == '\\');
    if (absolute) pos = p.find('\\') + 1;
    for (size_t cut; (cut = p.find('\\', pos)) != std::string::npos; pos = cut + 1) {
        std::string component = p.substr(pos, cut - pos);
        std::string directory = p.substr(0, cut);  // the path up to and with this component
        if (!component.empty() && host_can_enter_directory(directory.c_str())) continue;
        if (component.empty() || !host_make_directory(directory.c_str()) ||
            !host_can_enter_directory(directory.c_str()))
            // No progress line is open yet: the messages follow the prompt or report as they stand.
            fail_exit("Can't create directory %s for file %s!\n[A]bort, [R]etry, [I]nfluence with large hammer!\n",
                      component.c_str(), path);
    }

    fd = host_create(path);
    if (fd < 0) fail_exit("Can't create file %s!\n", path);
    return fd;
}
