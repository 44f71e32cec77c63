#include "frontend/entry.h"

#include <cstring>
#include <string>

#include "archive/archive_state.h"
#include "commands/create.h"
#include "commands/extract.h"
#include "commands/list.h"
#include "commands/modify.h"
#include "commands/open_archive.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "support/fail.h"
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
        default: con_printf("Invalid option specified: %s!\n\n", con_host_name(args[i]).c_str()); print_usage();
        }
        for (int j = i; j < count; ++j) args[j] = args[j + 1];
        --count;
    }
    if (count < 2) print_usage();  // the options took the archive's place

    const char* command = args[0];
    // The archive is the file the host path typed names; messages show the path in its DOS form.
    archive_state.host_path = host_archive_path(args[1]);
    archive_state.stored_path = host_text_to_dos_stored(args[1]);
    std::string shown;
    host_text_to_dos(args[1], &shown);
    const char* archive = shown.c_str();
    int fd = archive_state.host_path.empty() ? -1 : host_open_path(archive_state.host_path, false);
    if (fd < 0) {
        con_printf("Archive %s doesn't exist!\n", con_name(archive).c_str());
        print_usage();
    }
    host_close(fd);

    set_patterns(args + 2, count - 2);

    if (std::strlen(command) != 1 || std::strchr("acdeflux", command[0]) == nullptr) {
        con_printf("Invalid command '%s'\n\n", con_host_name(command).c_str());
        print_usage();
    }
    // Files named with a character code page 437 lacks cannot be stored.
    if (!options.pattern_without_dos_form.empty() && std::strchr("acuf", command[0]) != nullptr)
        fail_exit("Name %s cannot be stored as a DOS name: U+%04X has no DOS form!\n",
                  con_host_name(options.pattern_without_dos_form).c_str(),
                  host_name_refused_char(options.pattern_without_dos_form));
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
