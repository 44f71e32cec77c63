/*
 * Pairs creating or renaming a file with arming or keeping its undo entry while signals are held,
 * so that no signal handler sees one done without the other.
 */
#include "host/armed_files.h"

#include "host/host_files.h"
#include "host/host_undo.h"

int host_create_armed(const std::string& host_path, UndoFile* f) {
    undo_hold_signals();
    int fd = create_new_owner_only(host_path);
    if (fd >= 0 && !undo_file_arm(f, fd, host_path)) fd = -1;
    undo_release_signals();
    return fd;
}

bool host_rename_armed(UndoFile* f, const std::string& to_host_path) {
    undo_hold_signals();
    bool renamed = host_rename_path(f->path, to_host_path);
    // After a failed rename the entry stays armed, so the file under its old name is still undone.
    if (renamed) undo_file_keep(f);
    undo_release_signals();
    return renamed;
}
