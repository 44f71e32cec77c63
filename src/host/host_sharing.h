#pragma once
// What runs that meet on one archive need: locks between them, the file that an archive
// path stands for, and new files that appear under their name only once they are complete.
#include <string>

#include "host/host_undo.h"

// Kinds of lock. Writers (c, a, u, f, d) take turns on one lock; a writer that changes the
// file in place (c) also keeps readers (l, e, x) out while it appends; readers share theirs.
constexpr int HOST_LOCK_WRITER = 1;
constexpr int HOST_LOCK_READER = 2;

// The file that an archive's host path stands for: every symbolic link at its end followed
// (a relative one from the link's own directory).
std::string host_archive_target(const std::string& host_path);

// Opens host_path for reading (and writing) and waits for the lock of that kind. Once it is
// granted, the path must still name the locked file: when a rename has put another file
// there meanwhile, that file is opened and locked in its place. The lock stays when the
// handle is closed, until host_release_locks() or the end of the run. A writer's lock that
// this run already holds on the file is not waited for again; a reader's lock is given up
// before a writer's is taken. A run that has waited about a second prints one line, "Waiting
// for another run on PATH...", and nothing more when it goes on. Where the file system has no
// locks, the run goes on without; a writer then prints one warning line that runs meeting
// there may lose changes. A writer that opens the file for reading only (a running program,
// which it replaces by a new file) keeps the other writers out the same. -1 when the open
// fails.
int host_open_locked(const std::string& host_path, bool write, int kind);
// With the writer's lock held: waits until no reader holds the file, and keeps readers out.
void host_lock_for_append();
void host_release_locks();

// A new file in the directory dir that has no name yet (write-only, readable by its owner
// alone), held by f; -1 where the file system cannot make one (or the directory refuses it).
int host_create_unnamed(const std::string& dir, UndoFile* f);
// Gives that file the host path as its name, and arms its removal in the same step; false
// when the name exists or cannot be made (host_error_is_exists tells which), or the removal
// cannot be armed (the file is then gone).
bool host_name_unnamed(UndoFile* f, const std::string& host_path);
