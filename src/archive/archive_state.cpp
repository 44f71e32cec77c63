#include "archive/archive_state.h"

#include "host/host_files.h"

std::string archive_host_path;
int archive_fd = -1;
int tmp_fd = -1;
ArchiveHeader archive_header;
DirEntry* dir_list = nullptr;

void close_archive_at_exit() {
    if (archive_fd >= 0) host_close(archive_fd);
    archive_fd = -1;
}
