#include "fileio/replace_archive.h"

#include <string>

#include "fileio/copy.h"
#include "fileio/temp_names.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_sharing.h"
#include "host/host_undo.h"
#include "support/fail.h"

namespace {

// The side file. Its handle lives here, where the undo can close it on any way out.
struct SideFile {
    int fd = -1;
    std::string path;  // empty while it has no name
    int undo = -1;
    bool names_taken = false;  // the last side_file_create found all nine names taken
};
SideFile side;

const char* const NO_FREE_NAME = "no free name for a temporary archive beside it";

// The k-th name beside the target (k from 1: the first of the list is the rebuild's own).
std::string side_name(const std::string& dir, size_t k) {
    return (dir == "/" ? "" : dir) + "/" + TEMP_ARCHIVE_NAMES[k];
}

// An unnamed side file takes its name only when complete: one of the names must be free
// before a byte is copied into it.
bool any_side_name_free(const std::string& dir) {
    for (size_t k = 1; k < TEMP_ARCHIVE_NAME_COUNT; ++k)
        if (!host_path_taken(side_name(dir, k))) return true;
    return false;
}

// Gives the unnamed side file the first free name beside the target.
bool name_side_file(const std::string& dir, std::string* reason) {
    for (size_t k = 1; k < TEMP_ARCHIVE_NAME_COUNT; ++k) {
        std::string path = side_name(dir, k);
        undo_hold_signals();
        bool named = host_name_unnamed(side.fd, path);
        if (named) {
            side.path = path;
            side.undo = undo_remove(side.path.c_str(), &side.fd);
        }
        undo_release_signals();
        if (named) return true;
        if (!host_error_is_exists()) {
            *reason = host_error_text();
            return false;
        }
    }
    *reason = NO_FREE_NAME;
    return false;
}

[[noreturn]] void fail_replace(const char* archive_path, const std::string& reason) {
    fail_exit("Can't replace %s (%s)! The archive is as it was.\n", con_name(archive_path).c_str(), reason.c_str());
}

}  // namespace

int side_file_create(const std::string& target, std::string* reason) {
    std::string dir, leaf;
    split_host_path(target, &dir, &leaf);
    side.path.clear();
    side.undo = -1;
    side.names_taken = false;
    side.fd = host_create_unnamed(dir);
    if (side.fd >= 0 && !any_side_name_free(dir)) {
        host_close(side.fd);  // nothing written yet: it goes with its handle
        side.fd = -1;
        side.names_taken = true;
        *reason = NO_FREE_NAME;
        return -1;
    }
    if (side.fd >= 0) return side.fd;
    for (size_t k = 1; k < TEMP_ARCHIVE_NAME_COUNT; ++k) {
        std::string path = side_name(dir, k);
        undo_hold_signals();
        int fd = host_create_new_path(path);
        if (fd >= 0) {
            side.fd = fd;
            side.path = path;
            side.undo = undo_remove(side.path.c_str(), &side.fd);
        }
        undo_release_signals();
        if (fd >= 0) return fd;
        if (fd != HOST_EXISTS) {
            *reason = host_error_text();
            return -1;
        }
    }
    side.names_taken = true;
    *reason = NO_FREE_NAME;
    return -1;
}

bool side_file_names_taken() { return side.names_taken; }

bool side_file_put_in_place(const std::string& target, std::string* reason) {
    std::string dir, leaf;
    split_host_path(target, &dir, &leaf);
    if (side.path.empty() && !name_side_file(dir, reason)) return false;
    int fd = side.fd;
    side.fd = -1;  // closed here, whatever happens; the undo still removes the file
    if (host_close(fd) != 0) {
        *reason = host_error_text();
        return false;
    }
    undo_hold_signals();
    bool renamed = host_rename_path(side.path, target);
    if (renamed) undo_disarm(side.undo);
    undo_release_signals();
    if (!renamed) *reason = host_error_text();
    return renamed;
}

void replace_archive(const char* tmp_name, const ArchiveName& archive, int tmp_undo) {
    const std::string& target = archive.host_path;
    const char* archive_path = archive.shown.c_str();  // only shown
    const std::string tmp_path = resolve_name(tmp_name);
    undo_hold_signals();
    bool renamed = host_rename_path(tmp_path, target);
    if (renamed) undo_disarm(tmp_undo);
    undo_release_signals();
    if (renamed) return;
    if (!host_error_is_cross_device()) fail_replace(archive_path, host_error_text());

    // Across file systems: a side file, complete and flushed before it takes the place. The
    // temporary file is read through its handle: its name goes first, so that no way out
    // from here leaves it behind.
    std::string reason;
    int src = host_open_path(tmp_path, false);
    if (src < 0) fail_replace(archive_path, host_error_text());
    undo_hold_signals();
    bool removed = host_delete(tmp_name);
    if (removed) undo_disarm(tmp_undo);
    undo_release_signals();
    if (!removed) fail_replace(archive_path, host_error_text());
    int fd = side_file_create(target, &reason);
    if (fd < 0) fail_replace(archive_path, reason);
    int64_t length = host_length(src);
    if (length < 0) fail_replace(archive_path, host_error_text());
    switch (copy_data(src, fd, static_cast<uint32_t>(length), nullptr, COPY_BUFFER_SIZE, 0, true)) {
    case CopyResult::ok: break;
    case CopyResult::short_source: fail_replace(archive_path, std::string(tmp_name) + " is shorter than expected");
    case CopyResult::read_failed:
    case CopyResult::write_failed: fail_replace(archive_path, host_error_text());
    }
    if (!host_copy_attributes(src, fd) || !host_sync(fd)) fail_replace(archive_path, host_error_text());
    host_close(src);
    if (!side_file_put_in_place(target, &reason)) fail_replace(archive_path, reason);
}
