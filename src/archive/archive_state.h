#pragma once
// The archive the run works on: its handle, trailer and header, and the loaded directory. At
// namespace scope because the exit hooks close the archive and free the directory on every
// way out.
#include "archive/layout.h"

struct ArchiveState {
    int archive_fd;  // the archive, or the file being completed; -1 when closed
    ArchiveHeader archive_header;
    DirEntry* dir_list;
    // What load_directory allocated: the entries (dir_list points into them), the names block
    // they point into, and the exec entry's name.
    DirEntry* entry_array;
    unsigned char* names_buffer;
    unsigned char* exec_name;
    const char* shown_name;  // the archive's name in messages, while a command has it open
};

extern ArchiveState archive_state;

void reset_archive_state();  // nothing open, nothing loaded (the handles are not closed)
void close_archive_at_exit();
