#include "commands/open_archive.h"

#include "archive/archive_state.h"
#include "archive/load_directory.h"
#include "archive/signed_program.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "host/host_sharing.h"
#include "support/fail.h"
#include "support/prompts.h"

namespace {

// Waits for the writers' turn on the archive's file. A file that may not be written while it
// is in use (a running program) is opened for reading where the command builds its new file
// beside and renames it over the old one: archive->read_only. c, or a create, does so
// (beside_allowed) wherever the host reports the file busy; a, u, f and d, which always
// build a new file, where a rename can replace a busy file. A program signed for Windows is
// refused: any change would break its signature.
int open_for_writing(ArchiveName* archive, bool beside_allowed) {
    int fd = host_open_locked(archive->host_path, true, HOST_LOCK_WRITER);
    if (fd < 0 && host_error_is_busy() && (beside_allowed || host_busy_file_replaceable())) {
        fd = host_open_locked(archive->host_path, false, HOST_LOCK_WRITER);
        archive->read_only = fd >= 0;
    }
    if (fd < 0 && host_error_is_io()) fail_read(archive->shown.c_str(), host_error_text());
    if (fd < 0) fail_exit("No write-permission for archive %s!\n", con_name(archive->shown).c_str());
    archive_state.archive_fd = fd;
    if (archive_certificate_table().size > 0)
        fail_exit("Program %s is signed: a change would break its signature! Attach the files before signing.\n",
                  con_name(archive->shown).c_str());
    return fd;
}

// For reading: the front end has just opened the same file, so a failure is the reason.
int open_for_reading(const ArchiveName& archive) {
    const int fd = host_open_locked(archive.host_path, false, HOST_LOCK_READER);
    if (fd < 0) fail_read(archive.shown.c_str(), host_error_text());
    return fd;
}

// A torn append (a c killed while it extended the file, or a power loss then) is cut back to
// the program before a writer trusts the file. A file open for reading only keeps it: c
// builds beside from the program's bytes alone.
void cut_back_torn_append(const ArchiveName& archive) {
    const int64_t length = archive.read_only ? -1 : torn_append_length();
    if (length < 0) return;
    const int fd = archive_state.archive_fd;
    if (!host_truncate(fd, length) || !host_sync(fd)) fail_write(archive.shown.c_str());
}

// c, or a create, on a file that is an archive.
ArchiveDecision offer_add() {
    con_printf("This IS an Ovra(tm)-archive! Add files? [Y/N]");
    return ask_yes_no() ? ArchiveDecision::add_instead : ArchiveDecision::declined;
}

// Opens the file as the command says and decides what runs.
ArchiveDecision open_and_decide(const Command& command, ArchiveName* archive) {
    // A link is followed once, here: the lock, the rebuild and the replacement act on its target.
    archive->host_path = host_archive_target(archive->host_path);
    archive->read_only = false;
    archive_state.shown_name = archive->shown.c_str();
    archive_state.archive_fd = command.writes
                                   ? open_for_writing(archive, command.without == WithoutArchive::made_by_command)
                                   : open_for_reading(*archive);
    host_at_exit(close_archive_at_exit);
    if (command.writes) cut_back_torn_append(*archive);
    bool is_archive = probe_archive() != LayoutCheck::not_archive;

    if (command.without == WithoutArchive::made_by_command) {
        if (is_archive) return offer_add();
        if (!archive->read_only) host_lock_for_append();
        return ArchiveDecision::go_on;
    }
    if (is_archive) return ArchiveDecision::go_on;
    if (command.without == WithoutArchive::refused)
        fail_exit("Not an Ovra(tm)-archive!\n[A]bort [R]etry [I]nfluence with large hammer!\n");
    con_printf("Not an Ovra(tm)-archive! Create a new one? [Y/N]");
    if (!ask_yes_no()) return ArchiveDecision::declined;
    if (!command.writes) {
        host_close(archive_state.archive_fd);
        archive_state.archive_fd = -1;
        archive_state.archive_fd = open_for_writing(archive, true);
        cut_back_torn_append(*archive);
        if (probe_archive() != LayoutCheck::not_archive) return offer_add();
    }
    if (!archive->read_only) host_lock_for_append();
    return ArchiveDecision::create_instead;
}

}  // namespace

void release_command_archive() { host_release_locks(); }

ArchiveDecision open_command_archive(const Command& command, ArchiveName* archive) {
    const ArchiveDecision decision = open_and_decide(command, archive);
    // add_instead runs a, which reads the directory.
    if (decision == ArchiveDecision::add_instead ||
        (decision == ArchiveDecision::go_on && command.open == ArchiveOpen::directory))
        load_directory(*archive);
    return decision;
}
