#pragma once
#include <string>

#include "support/options.h"

// Puts the complete new archive tmp_name in the place of the archive, the file at
// archive.host_path (archive.shown in messages), in one atomic rename; across file
// systems through a copy beside the archive (a side file, below), which is then renamed. The
// old archive stays until the new one is complete. tmp_undo is the undo slot that removes
// tmp_name: it stays armed until the new archive has its name (across file systems, until
// tmp_name is removed, its bytes then read through a handle), so that every way out leaves
// the old archive or the new one, and no temporary file. Ends the program on failure.
void replace_archive(const char* tmp_name, const ArchiveName& archive, int tmp_undo);

// A side file: a new file in the directory of the file at target, written to take its place.
// It has no name while it is written where the file system allows that (a kill then leaves
// nothing), else the first free of ~OVRA~~1.TMP ... ~OVRA~~9.TMP there; every way out removes
// it until it has taken the place. One at a time.
// The handle (write-only), or -1 with the reason in *reason.
int side_file_create(const std::string& target, std::string* reason);
// True when the last side_file_create failed because all nine names were taken.
bool side_file_names_taken();
// Closes the complete and flushed side file and renames it over target, the name and its
// undo changing in one step; false with the reason (the undo then still removes it).
bool side_file_put_in_place(const std::string& target, std::string* reason);
