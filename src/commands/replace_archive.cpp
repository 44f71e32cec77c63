/*
 * Puts a finished temporary archive in the place of the user's archive. A rename is tried first;
 * where it fails because the two lie on different file systems, the bytes go to a side copy in the
 * archive's own directory, which is then renamed over it. The side copy's path and descriptor are
 * shared with an exit handler, so that a run ending early can remove it.
 */
#include "commands/replace_archive.h"

#include <cstdlib>
#include <string>

#include "archive/archive_state.h"
#include "fileio/copy.h"
#include "frontend/alloc.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "host/host_paths.h"

namespace {

std::string side_path;  // the copy beside the archive, while it is being made
int side_fd = -1;

void remove_side_copy_at_exit() {
    if (side_fd >= 0) host_close(side_fd);
    side_fd = -1;
    if (!side_path.empty()) host_delete_host_path(side_path);
    side_path.clear();
    host_signal_clear();
}

[[noreturn]] void fail_replace(const char* archive_path, const char* tmp_name) {
    const char* reason = host_error_text();
    con_end_line();
    con_printf("Can't replace %s (%s)! The new archive is %s.\n", con_name(archive_path).c_str(), reason, tmp_name);
    host_exit(-1);
}

// Copies from the current positions to the end of src. A result of -2 gives up at once; another
// negative one moves that round through a buffer, taken on first need.
bool copy_all(int src, int dst) {
    unsigned char* buffer = nullptr;
    for (;;) {
        long n = host_copy_range(src, dst, COPY_BUFFER_SIZE);
        if (n == 0) break;
        if (n > 0) continue;
        if (n == -2) return false;
        if (buffer == nullptr) buffer = static_cast<unsigned char*>(xmalloc(COPY_BUFFER_SIZE));
        long r = host_read(src, buffer, COPY_BUFFER_SIZE);
        if (r < 0) break;
        if (r == 0) {
            free(buffer);
            return true;
        }
        if (host_write(dst, buffer, static_cast<size_t>(r)) != r) {
            free(buffer);
            return false;
        }
    }
    free(buffer);
    return true;
}

}  // namespace

void replace_archive(const char* tmp_name, const char* archive_path) {
    const std::string& target = archive_host_path;
    if (host_rename_path(resolve_name(tmp_name), target)) return;
    if (!host_error_is_cross_device()) fail_replace(archive_path, tmp_name);

    std::string dir, leaf;
    split_host_path(target, &dir, &leaf);
    int src = host_open_read(tmp_name);
    if (src < 0) fail_replace(archive_path, tmp_name);
    host_at_exit(remove_side_copy_at_exit);
    // A name of our own beside the archive: never a file that is already there.
    for (char digit = '1'; digit <= '9' && side_fd < 0; ++digit) {
        // The root already ends in a slash: "/" gives "/~OVRA~~1.TMP", "/data" gives
        // "/data/~OVRA~~1.TMP".
        std::string path = (dir == "/" ? "" : dir) + "/~OVRA~~" + digit + ".TMP";
        side_fd = host_create_new_path(path);
        if (side_fd >= 0) {
            side_path = path;
            host_signal_unlink(side_path.c_str());
        }
    }
    // The sync comes before the rename, so the archive's name never moves to bytes not yet
    // flushed.
    bool ok = side_fd >= 0 && copy_all(src, side_fd) && host_length(side_fd) == host_length(src) &&
              host_copy_attributes(src, side_fd) && host_sync(side_fd);
    host_close(src);
    if (!ok) fail_replace(archive_path, tmp_name);
    // The handler must not close this descriptor again, but keeps side_path until the rename has
    // succeeded.
    int fd = side_fd;
    side_fd = -1;
    if (host_close(fd) != 0 || !host_rename_path(side_path, target)) fail_replace(archive_path, tmp_name);
    side_path.clear();
    host_signal_clear();
    host_delete(tmp_name);
}
