#include "frontend/entry.h"

#include <cstring>

#include "commands/create.h"
#include "commands/extract.h"
#include "commands/list.h"
#include "commands/modify.h"
#include "commands/open_archive.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "support/options.h"

namespace {

const char usage_text[] =
    "Commandline format: OVRA [options] [command] [archive_exe] [files...]\n"
    "\n"
    "Valid commands are:\n"
    "\ta   add new entries\n"
    "\td   delete entries\n"
    "\tc   create new archive\n"
    "\te   extract entries\n"
    "\tf   freshen entries\n"
    "\tl   list existing entries\n"
    "\tu   update entries\n"
    "\tx   extract entries with pathnames\n"
    "\n"
    "Valid options are:\n"
    "\t-e  exclude pathes from names\n"
    "\t-p  update pathnames\n"
    "\n";

// '-' starts an option anywhere; '/' only in a one- or two-character argument,
// since a longer one is a host path.
bool is_option(const char* arg) {
    if (arg[0] == '-') return true;
    return arg[0] == '/' && std::strlen(arg) <= 2;
}

}  // namespace

void print_usage() {
    con_write(usage_text, sizeof usage_text - 1);
    host_exit(1);
}

int ovra_main(int argc, char** argv) {
    host_init();
    con_printf("Executable-file library-manager  Version 1.02 ALPHA\n");
    con_printf("Keeps a library of files inside a program file\n\n");
    if (argc < 3) print_usage();

    int count = argc - 1;
    char** args = argv + 1;
    for (int i = 0; i < count;) {
        if (!is_option(args[i])) {
            ++i;
            continue;
        }
        switch (args[i][1]) {
        case 'e': options.opt_exclude_paths = 1; break;
        case 'p': options.opt_update_paths = 1; break;
        default: con_printf("Invalid option specified: %s!\n\n", args[i]); print_usage();
        }
        for (int j = i; j < count; ++j) args[j] = args[j + 1];
        --count;
    }
    if (count < 2) print_usage();  // the options took the archive's place

    const char* command = args[0];
    const char* archive = args[1];
    int fd = host_open_read(archive);
    if (fd < 0) {
        con_printf("Archive %s doesn't exist!\n", archive);
        print_usage();
    }
    host_close(fd);

    set_patterns(args + 2, count - 2);

    if (std::strlen(command) != 1 || std::strchr("acdeflux", command[0]) == nullptr) {
        con_printf("Invalid command '%s'\n\n", command);
        print_usage();
    }
    open_command_archive(command[0], archive);
    switch (command[0]) {
    case 'a':
    case 'd':
    case 'f':
    case 'u': modify_archive(command[0], archive); break;
    case 'c': create_archive(archive); break;
    case 'e':
    case 'x': extract_entries(command[0], archive); break;
    case 'l': list_archive(archive); break;
    }
    host_exit(0);
}
