#pragma once
// Program-wide archive state.
#include "archive/layout.h"

struct ArchiveState {
    int archive_fd;  // the archive, or the file being completed; -1 when closed
    int tmp_fd;      // the temporary archive while a rebuild runs; -1 when closed
    ArchiveHeader archive_header;
    DirEntry* dir_list;
};

extern ArchiveState archive_state;

void reset_archive_state();  // nothing open, nothing loaded (the handles are not closed)
void close_archive_at_exit();
