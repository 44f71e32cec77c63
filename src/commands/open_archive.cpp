#include "commands/open_archive.h"

#include "archive/archive_state.h"
#include "archive/load_directory.h"
#include "commands/create.h"
#include "commands/modify.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "support/fail.h"
#include "support/prompts.h"

namespace {

int open_for_writing(const char* archive_path) {
    int fd = host_open_read_write(archive_path);
    if (fd < 0) fail_exit("No write-permission for archive %s!\n", archive_path);
    return fd;
}

}  // namespace

void open_command_archive(char command, const char* archive_path) {
    bool writes = command != 'l' && command != 'e' && command != 'x';
    // For reading, the result is not examined: the front end has just opened the same file.
    archive_state.archive_fd = writes ? open_for_writing(archive_path) : host_open_read(archive_path);
    host_at_exit(close_archive_at_exit);
    bool is_archive = probe_archive() != LayoutCheck::not_archive;

    if (command == 'c') {
        if (!is_archive) return;
        con_printf("This IS an Ovra(tm)-archive! Add files? [Y/N]");
        if (!ask_yes_no()) host_exit(1);
        modify_archive('a', archive_path);
        host_exit(0);
    }
    if (is_archive) return;
    if (command == 'l') fail_exit("Not an Ovra(tm)-archive!\n[A]bort [R]etry [I]nfluence with large hammer!\n");
    con_printf("Not an Ovra(tm)-archive! Create a new one? [Y/N]");
    if (ask_yes_no()) {
        if (!writes) {
            host_close(archive_state.archive_fd);
            archive_state.archive_fd = -1;
            archive_state.archive_fd = open_for_writing(archive_path);
        }
        create_archive(archive_path);
    }
    host_exit(1);
}
