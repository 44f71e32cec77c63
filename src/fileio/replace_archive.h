#pragma once
#include <string>

#include "host/host_undo.h"
#include "support/options.h"

// Puts the complete new archive tmp (closed; its name tmp_name in messages) in the place of
// the archive, the file at archive.host_path (archive.shown in messages), in one atomic rename;
// across file systems through a copy beside the archive (a side file, below), which is then
// renamed. The old archive stays until the new one is complete. tmp's removal stays armed until
// the new archive has its name (across file systems, until tmp is removed, its bytes then read
// through a handle), so that every way out leaves the old archive or the new one, and no
// temporary file. The side file takes the attributes of the old archive, and says what it could
// not keep unless `said` (tmp took them already, and said so). Ends the program on failure.
void replace_archive(UndoFile* tmp, const char* tmp_name, const ArchiveName& archive, bool said);

// A side file: a new file in the directory of the file at target, written to take its place,
// readable by its owner alone until it gets the target's attributes. It has no name while it
// is written where the file system allows that (a kill then leaves nothing), else the first
// free of ~OVRA~~1.TMP ... ~OVRA~~9.TMP there; every way out removes it until it has taken the
// place.
struct SideFile {
    UndoFile file;
    bool names_taken = false;  // side_file_create found all nine names taken
};
// The handle (write-only), or -1 with the reason in *reason.
int side_file_create(const std::string& target, SideFile* side, std::string* reason);
// Closes the complete and flushed side file and renames it over target, the name and its
// undo changing in one step; false with the reason (the undo then still removes it).
bool side_file_put_in_place(SideFile* side, const std::string& target, std::string* reason);

// The new file on to_fd takes the attributes of the old one on from_fd (host_copy_attributes);
// what it could not take is said in one line, naming the file by `shown`. False when even the
// permission bits cannot be set.
bool take_attributes(int from_fd, int to_fd, const char* shown);
// That line, for the HOST_LOST_ bits of lost (none: no line).
void say_not_kept(const char* shown, unsigned lost);
