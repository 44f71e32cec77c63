#pragma once
// Program-wide archive state.
#include <string>

#include "archive/layout.h"

extern std::string archive_host_path;  // the file the archive argument names
extern int archive_fd;  // the archive, or the file being completed; -1 when closed
extern int tmp_fd;      // the temporary archive while a rebuild runs
extern ArchiveHeader archive_header;
extern DirEntry* dir_list;

void close_archive_at_exit();
