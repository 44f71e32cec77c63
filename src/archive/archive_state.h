#pragma once
// Program-wide archive state.
#include <string>

#include "archive/layout.h"

struct ArchiveState {
    int archive_fd;  // the archive, or the file being completed; -1 when closed
    int tmp_fd;      // the temporary archive while a rebuild runs; -1 when closed
    ArchiveHeader archive_header;
    DirEntry* dir_list;
    std::string host_path;  // the file the archive argument names (host_archive_path)
    // The archive argument as the exec entry's name comes from it: '_' for each character
    // code page 437 lacks (host_text_to_dos_stored); empty: the path load_directory is given.
    std::string stored_path;
};

extern ArchiveState archive_state;

void reset_archive_state();  // nothing open, nothing loaded (the handles are not closed)
void close_archive_at_exit();
