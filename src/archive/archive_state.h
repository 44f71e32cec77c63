#pragma once
// Program-wide archive state.
#include "archive/layout.h"

extern int archive_fd;  // the archive, or the file being completed; -1 when closed
extern int tmp_fd;      // the temporary archive while a rebuild runs
extern ArchiveHeader archive_header;
extern DirEntry* dir_list;

void close_archive_at_exit();
