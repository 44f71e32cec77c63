#include "fileio/replace_archive.h"

#include <string>

#include "archive/archive_state.h"
#include "fileio/copy.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_sharing.h"
#include "host/host_undo.h"
#include "support/fail.h"

namespace {

[[noreturn]] void fail_replace(const char* archive_path, const char* tmp_name) {
    fail_exit("Can't replace %s (%s)! The new archive is %s.\n", con_name(archive_path).c_str(), host_error_text(),
              tmp_name);
}

}  // namespace

void replace_archive(const char* tmp_name, const char* archive_path) {
    const std::string& target = archive_state.host_path;  // archive_path is only shown
    if (host_rename_path(resolve_name(tmp_name), target)) return;
    if (!host_error_is_cross_device()) fail_replace(archive_path, tmp_name);

    std::string dir, leaf;
    split_host_path(target, &dir, &leaf);
    int src = host_open_read(tmp_name);
    if (src < 0) fail_replace(archive_path, tmp_name);
    // The copy gets a name only once it is complete, where the file system allows; else it is
    // made under a name of our own beside the archive, never a file that is already there.
    // Until it has taken the archive's place, every way out removes it.
    int side_fd = host_create_unnamed(dir);
    bool unnamed = side_fd >= 0;
    std::string side_path;
    int undo = -1;
    for (char digit = '1'; digit <= '9' && side_fd < 0; ++digit) {
        std::string path = (dir == "/" ? "" : dir) + "/~OVRA~~" + digit + ".TMP";
        side_fd = host_create_new_path(path);
        if (side_fd >= 0) {
            side_path = path;
            undo = undo_remove(side_path.c_str(), &side_fd);
        }
    }
    int64_t length = host_length(src);
    bool ok = side_fd >= 0 && length >= 0 &&
              copy_data(src, side_fd, static_cast<uint32_t>(length), nullptr, COPY_BUFFER_SIZE) == CopyResult::ok &&
              host_length(side_fd) == length && host_copy_attributes(src, side_fd) && host_sync(side_fd);
    host_close(src);
    if (!ok) fail_replace(archive_path, tmp_name);
    for (char digit = '1'; digit <= '9' && unnamed && side_path.empty(); ++digit) {
        std::string path = (dir == "/" ? "" : dir) + "/~OVRA~~" + digit + ".TMP";
        if (host_name_unnamed(side_fd, path)) {
            side_path = path;
            undo = undo_remove(side_path.c_str(), &side_fd);
        } else if (!host_error_is_exists()) {
            break;
        }
    }
    int fd = side_fd;
    side_fd = -1;
    if (host_close(fd) != 0 || side_path.empty() || !host_rename_path(side_path, target))
        fail_replace(archive_path, tmp_name);
    undo_disarm(undo);
    host_delete(tmp_name);
}
