#pragma once
// The one place where a command's archive is opened, and where it is decided whether the
// command runs as asked, another runs in its place, or none. It runs no command itself.
#include "commands/command.h"
#include "support/options.h"

enum class ArchiveDecision {
    go_on,           // the command runs as asked
    add_instead,     // c on an archive, answered yes: add (exit code 0 after it)
    create_instead,  // no archive, create answered yes: create (exit code 1 after it)
    declined,        // a question answered no: exit code 1
};

// Opens the archive's file into archive_fd (for reading when the command only reads, for reading and
// writing when it writes) with close_archive_at_exit, probes its trailer once, and asks what
// the file calls for: c on an archive "This IS an Ovra(tm)-archive! Add files? [Y/N]"; any
// other command on a file that is no archive as its `without` says. archive_header.trailer
// holds the trailer found. Before create_instead and before c's go_on, the file is locked for
// appending. Before go_on of a command that reads the directory, and before add_instead, the
// directory is loaded.
//
// Runs that meet take turns: c, a, u, f and d hold the writers' lock on the archive until its
// new form is in place (released by release_command_archive, or at the end of the run), and
// c keeps readers out while it appends; l, e and x wait only for such a c. A reader that is
// to create gives up its lock and waits for the writers' turn first: another run may have
// made the file an archive meanwhile (then it is asked whether to add). An archive path that
// is a symbolic link stands for its target, found once, here.
// archive->host_path becomes the target of any links.
ArchiveDecision open_command_archive(const Command& command, ArchiveName* archive);
// The new archive is in place: other runs may go on.
void release_command_archive();
