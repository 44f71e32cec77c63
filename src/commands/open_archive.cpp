#include "commands/open_archive.h"

#include "archive/archive_state.h"
#include "archive/load_directory.h"
#include "commands/create.h"
#include "commands/modify.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "host/host_sharing.h"
#include "support/fail.h"
#include "support/prompts.h"

namespace {

// archive_path is the path as typed, in its DOS form, for messages; the file opened is
// archive_state.host_path, the target of any links. Waits for the writers' turn on it.
int open_for_writing(const char* archive_path) {
    int fd = host_open_locked(archive_state.host_path, true, HOST_LOCK_WRITER);
    if (fd < 0) fail_exit("No write-permission for archive %s!\n", con_name(archive_path).c_str());
    return fd;
}

// c on a file that already is an archive.
[[noreturn]] void add_instead(const char* archive_path) {
    con_printf("This IS an Ovra(tm)-archive! Add files? [Y/N]");
    if (!ask_yes_no()) host_exit(1);
    modify_archive('a', archive_path);
    host_exit(0);
}

}  // namespace

void release_command_archive() { host_release_locks(); }

void open_command_archive(char command, const char* archive_path) {
    bool writes = command != 'l' && command != 'e' && command != 'x';
    // A link is followed once, here: the lock, the rebuild and the replacement act on its target.
    archive_state.host_path = host_archive_target(archive_state.host_path);
    // For reading, the result is not examined: the front end has just opened the same file.
    archive_state.archive_fd =
        writes ? open_for_writing(archive_path) : host_open_locked(archive_state.host_path, false, HOST_LOCK_READER);
    host_at_exit(close_archive_at_exit);
    bool is_archive = probe_archive() != LayoutCheck::not_archive;

    if (command == 'c') {
        if (is_archive) add_instead(archive_path);
        host_lock_for_append();
        return;
    }
    if (is_archive) return;
    if (command == 'l') fail_exit("Not an Ovra(tm)-archive!\n[A]bort [R]etry [I]nfluence with large hammer!\n");
    con_printf("Not an Ovra(tm)-archive! Create a new one? [Y/N]");
    if (ask_yes_no()) {
        if (!writes) {
            // A reader gives up its lock and waits for the writers' turn: another run may
            // have made the file an archive meanwhile.
            host_close(archive_state.archive_fd);
            archive_state.archive_fd = -1;
            archive_state.archive_fd = open_for_writing(archive_path);
            if (probe_archive() != LayoutCheck::not_archive) add_instead(archive_path);
        }
        host_lock_for_append();
        create_archive(archive_path);
    }
    host_exit(1);
}
