#include "fileio/output_file.h"

#include <string>

#include "host/host_console.h"
#include "host/host_dirs.h"
#include "host/host_exit.h"
#include "host/host_files.h"

int create_output_file(const char* path) {
    int fd = host_create(path);
    if (fd >= 0) return fd;

    std::string saved = host_current_directory();
    if (saved.empty()) {
        // Without a way back the walk would leave the program in another directory.
        con_printf("Can't create file %s!\n", con_name(path).c_str());
        host_exit(-1);
    }
    std::string p = path;
    size_t pos = 0;
    bool drive = p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':';
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    bool absolute = (!p.empty() && separator(p[0])) || (drive && p.size() >= 3 && separator(p[2]));
    if (absolute) {
        host_change_directory("\\");
        pos = p.find_first_of("\\/") + 1;
    }
    for (size_t cut; (cut = p.find_first_of("\\/", pos)) != std::string::npos; pos = cut + 1) {
        std::string component = p.substr(pos, cut - pos);
        if (host_change_directory(component.c_str())) continue;
        if (!host_make_directory(component.c_str()) || !host_change_directory(component.c_str())) {
            // No progress line is open yet: the messages follow the prompt or report as they stand.
            con_printf("Can't create directory %s for file %s!\n", con_name(component).c_str(), con_name(path).c_str());
            con_printf("[A]bort, [R]etry, [I]nfluence with large hammer!\n");
            host_exit(-1);
        }
    }
    if (!host_restore_directory(saved)) {
        con_printf("Can't create file %s!\n", con_name(path).c_str());
        host_exit(-1);
    }

    fd = host_create(path);
    if (fd < 0) {
        con_printf("Can't create file %s!\n", con_name(path).c_str());
        host_exit(-1);
    }
    return fd;
}
