#include "fileio/replace_archive.h"

#include <string>

#include "fileio/copy.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_undo.h"
#include "support/fail.h"

namespace {

[[noreturn]] void fail_replace(const char* archive_path, const char* tmp_name) {
    fail_exit("Can't replace %s (%s)! The new archive is %s.\n", archive_path, host_error_text(), tmp_name);
}

}  // namespace

void replace_archive(const char* tmp_name, const char* archive_path) {
    if (host_rename(tmp_name, archive_path)) return;
    if (!host_error_is_cross_device()) fail_replace(archive_path, tmp_name);

    std::string target = resolve_name(archive_path), dir, leaf;
    split_host_path(target, &dir, &leaf);
    int src = host_open_read(tmp_name);
    if (src < 0) fail_replace(archive_path, tmp_name);
    // A name of our own beside the archive: never a file that is already there. Until it has
    // taken the archive's place, every way out removes it.
    int side_fd = -1;
    std::string side_path;
    int undo = -1;
    for (char digit = '1'; digit <= '9' && side_fd < 0; ++digit) {
        std::string path = (dir == "/" ? "" : dir) + "/~OVRA~~" + digit + ".TMP";
        side_fd = host_create_new(path.c_str());
        if (side_fd >= 0) {
            side_path = path;
            undo = undo_remove(resolve_name(side_path.c_str()).c_str(), &side_fd);
        }
    }
    int64_t length = host_length(src);
    bool ok = side_fd >= 0 && length >= 0 &&
              copy_data(src, side_fd, static_cast<uint32_t>(length), nullptr, COPY_BUFFER_SIZE) == CopyResult::ok &&
              host_length(side_fd) == length && host_copy_attributes(src, side_fd) && host_sync(side_fd);
    host_close(src);
    if (!ok) fail_replace(archive_path, tmp_name);
    int fd = side_fd;
    side_fd = -1;
    if (host_close(fd) != 0 || !host_rename(side_path.c_str(), archive_path)) fail_replace(archive_path, tmp_name);
    undo_disarm(undo);
    host_delete(tmp_name);
}
