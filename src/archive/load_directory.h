#pragma once
// Reading an archive's directory from the file open on archive_fd.
#include "archive/layout_check.h"
#include "support/options.h"

// The length of the program that a rollback record at the end of the file open on archive_fd
// names: the file is a torn append (the program, then part of an archive). -1 when it ends in
// no such record.
int64_t torn_append_length();
// Reads the trailer at the end of the file into archive_header.trailer (all zero when it
// cannot be read) and tells whether the file is an archive: not_archive without the "Ovra"
// magic or with a rollback record at the end (a torn append), corrupt when the magic is there but the header cannot lie where the trailer says.
LayoutCheck probe_archive();
// Loads dir_list (exec entry first) and archive_header from an archive that probe_archive
// found the magic in. Ends the program with the corrupt-archive message when it is damaged.
// The exec entry is named by the shown name's last component, in DOS upper case.
void load_directory(const ArchiveName& archive);
void free_directory_at_exit();
// Ends the program with the corrupt-archive message.
[[noreturn]] void fail_corrupt_archive();
