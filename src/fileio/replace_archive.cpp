#include "fileio/replace_archive.h"

#include <string>
#include <vector>

#include "fileio/copy.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_sharing.h"
#include "host/temp_names.h"
#include "host/host_undo.h"
#include "support/fail.h"

namespace {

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
bool name_side_file(SideFile* side, const std::string& dir, std::string* reason) {
    for (size_t k = 1; k < TEMP_ARCHIVE_NAME_COUNT; ++k) {
        if (host_name_unnamed(&side->file, side_name(dir, k))) return true;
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

// The side file takes the attributes of the old archive, still at target, and is flushed.
void take_side_attributes(const std::string& target, int fd, const char* archive_path, bool said) {
    int old = host_open_path(target, false);
    const int lost = old < 0 ? -1 : host_copy_attributes(old, fd);
    if (lost < 0 || !host_sync(fd)) fail_replace(archive_path, host_error_text());
    host_close(old);
    if (!said && lost > 0) say_not_kept(archive_path, static_cast<unsigned>(lost));
}

}  // namespace

int side_file_create(const std::string& target, SideFile* side, std::string* reason) {
    std::string dir, leaf;
    split_host_path(target, &dir, &leaf);
    side->names_taken = false;
    int fd = host_create_unnamed(dir, &side->file);
    if (fd >= 0 && !any_side_name_free(dir)) {
        undo_file_discard(&side->file);  // nothing written yet
        side->names_taken = true;
        *reason = NO_FREE_NAME;
        return -1;
    }
    if (fd >= 0) return fd;
    for (size_t k = 1; k < TEMP_ARCHIVE_NAME_COUNT; ++k) {
        fd = host_create_armed(side_name(dir, k), &side->file);
        if (fd >= 0) return fd;
        if (fd != HOST_EXISTS) {
            *reason = host_error_text();
            return -1;
        }
    }
    side->names_taken = true;
    *reason = NO_FREE_NAME;
    return -1;
}

bool side_file_put_in_place(SideFile* side, const std::string& target, std::string* reason) {
    std::string dir, leaf;
    split_host_path(target, &dir, &leaf);
    if (side->file.path.empty() && !name_side_file(side, dir, reason)) return false;
    // Closed here, whatever happens; the undo still removes the file.
    if (undo_file_close(&side->file) != 0 || !host_rename_armed(&side->file, target)) {
        *reason = host_error_text();
        return false;
    }
    return true;
}

void say_not_kept(const char* shown, unsigned lost) {
    static const struct {
        unsigned bit;
        const char* what;
    } kinds[] = {{HOST_LOST_OWNER, "owner"},
                 {HOST_LOST_GROUP, "group"},
                 {HOST_LOST_SET_ID, "set-user and set-group bits"},
                 {HOST_LOST_ACL, "ACL"},
                 {HOST_LOST_ATTRIBUTES, "extended attributes"},
                 {HOST_LOST_LINKS, "other hard links"}};
    std::vector<const char*> items;
    for (const auto& kind : kinds)
        if ((lost & kind.bit) != 0) items.push_back(kind.what);
    if (items.empty()) return;
    std::string list = items[0];
    for (size_t k = 1; k < items.size(); ++k) list += std::string(k + 1 == items.size() ? " and " : ", ") + items[k];
    con_printf("Warning! The new %s does not keep the old file's %s!\n", con_name(shown).c_str(), list.c_str());
}

bool take_attributes(int from_fd, int to_fd, const char* shown) {
    const int lost = host_copy_attributes(from_fd, to_fd);
    if (lost > 0) say_not_kept(shown, static_cast<unsigned>(lost));
    return lost >= 0;
}

void replace_archive(UndoFile* tmp, const char* tmp_name, const ArchiveName& archive, bool said) {
    const std::string& target = archive.host_path;
    const char* archive_path = archive.shown.c_str();  // only shown
    if (host_rename_armed(tmp, target)) return;
    if (!host_error_is_cross_device()) fail_replace(archive_path, host_error_text());

    // Across file systems: a side file, complete and flushed before it takes the place. The
    // temporary file is read through its handle: its name goes first, so that no way out
    // from here leaves it behind.
    std::string reason;
    int src = host_open_path(tmp->path, false);
    if (src < 0) fail_replace(archive_path, host_error_text());
    undo_hold_signals();
    bool removed = host_delete(tmp_name);
    if (removed) undo_file_keep(tmp);
    undo_release_signals();
    if (!removed) fail_replace(archive_path, host_error_text());
    SideFile side;
    int fd = side_file_create(target, &side, &reason);
    if (fd < 0) fail_replace(archive_path, reason);
    int64_t length = host_length(src);
    if (length < 0) fail_replace(archive_path, host_error_text());
    switch (copy_data(src, fd, static_cast<uint32_t>(length), nullptr, COPY_BUFFER_SIZE, 0, true)) {
    case CopyResult::ok: break;
    case CopyResult::short_source: fail_replace(archive_path, std::string(tmp_name) + " is shorter than expected");
    case CopyResult::read_failed:
    case CopyResult::write_failed: fail_replace(archive_path, host_error_text());
    }
    host_close(src);
    take_side_attributes(target, fd, archive_path, said);
    if (!side_file_put_in_place(&side, target, &reason)) fail_replace(archive_path, reason);
}
