/*
 * Holds the one archive state of the run; resetting it drops the pointers without freeing them.
 */
#include "archive/archive_state.h"

#include "host/host_files.h"

ArchiveState archive_state = {-1, {}, nullptr, nullptr, nullptr, nullptr, nullptr};

void reset_archive_state() { archive_state = ArchiveState{-1, {}, nullptr, nullptr, nullptr, nullptr, nullptr}; }

void close_archive_at_exit() {
    if (archive_state.archive_fd >= 0) host_close(archive_state.archive_fd);
    // Keeps a second call from closing the descriptor again.
    archive_state.archive_fd = -1;
}
