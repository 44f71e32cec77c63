/*
 * Reads the open archive through its shared descriptor, seeking before each read and so moving the
 * file position.
 */
#include "archive/archive_reads.h"

#include "archive/archive_state.h"
#include "host/host_files.h"
#include "support/fail.h"

namespace {

[[noreturn]] void fail_archive_read() {
    const char* shown = archive_state.shown_name != nullptr ? archive_state.shown_name : "the archive";
    fail_read(shown, host_error_text());
}

}  // namespace

bool archive_read_at(int64_t pos, void* buffer, size_t n) {
    // An empty read succeeds whatever pos is and leaves the descriptor alone.
    if (n == 0) return true;
    if (pos < 0) return false;
    const int fd = archive_state.archive_fd;
    if (host_seek(fd, pos, HOST_SEEK_SET) != pos) fail_archive_read();
    const long got = host_read(fd, buffer, n);
    if (got < 0) fail_archive_read();
    // A short count without an error means the file ended early.
    return got == static_cast<long>(n);
}

int64_t archive_file_length() {
    const int64_t length = host_length(archive_state.archive_fd);
    if (length < 0) fail_archive_read();
    return length;
}
