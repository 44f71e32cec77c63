#include "commands/create.h"

#include <cstring>
#include <string>

#include "archive/archive_limits.h"
#include "archive/archive_state.h"
#include "archive/counted_name.h"
#include "archive/write_directory.h"
#include "commands/open_archive.h"
#include "fileio/collect.h"
#include "fileio/copy.h"
#include "fileio/replace_archive.h"
#include "host/dos_names.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "host/host_undo.h"
#include "support/fail.h"
#include "support/options.h"

void create_archive(const char* archive_path) {
    ArchiveState& a = archive_state;
    int64_t length = host_length(a.archive_fd);
    std::memcpy(a.archive_header.trailer.magic, "Ovra", 4);
    std::memcpy(a.archive_header.header.magic, "Flst", 4);
    ArchivePlan plan;
    plan_begin(&plan, length);
    a.archive_header.header.exec_size = static_cast<int32_t>(length);

    collect_disk_files();

    int32_t count = 0;
    for (DirEntry* e = disk_search.new_list; e != nullptr; e = e->next, ++count) {
        const char* stored = options.opt_exclude_paths ? path_basename(name_chars(e->name)) : name_chars(e->name);
        plan_add(&plan, stored, static_cast<int>(std::strlen(stored)), e->size);
    }
    plan_check(plan);
    a.archive_header.header.file_count = count;

    // The new archive is built beside the program (its bytes shared where the file system
    // allows, else copied), flushed, and renamed over it: every way out before leaves the
    // program as it was. Where its directory takes no new file, the program is extended in
    // place, and every way out until the directory is complete cuts it back.
    std::string reason;
    int side = side_file_create(a.host_path, &reason);
    if (side < 0 && side_file_names_taken())
        fail_exit("Can't create tmpfile beside %s: %s!\n", con_name(archive_path).c_str(), reason.c_str());
    int out = side >= 0 ? side : a.archive_fd;
    const CopyEnd to = {out, archive_path};
    int rollback = -1;
    if (side >= 0) {
        copy_write_behind = true;  // the new file is flushed before it takes the program's place
        const int64_t shared = share_prefix(a.archive_fd, side, length);
        if (host_seek(a.archive_fd, 0, HOST_SEEK_SET) != 0) fail_read(archive_path, host_error_text());
        copy_with_progress({a.archive_fd, archive_path}, to, static_cast<uint32_t>(length), nullptr,
                           static_cast<uint32_t>(shared));
    } else {
        rollback = undo_truncate(a.archive_fd, length);
        if (host_seek(a.archive_fd, 0, HOST_SEEK_END) != length) fail_write(archive_path);
    }

    int64_t position = length;
    copy_gather_begin(to);
    for (DirEntry* e = disk_search.new_list; e != nullptr; e = e->next) {
        e->filepos = static_cast<int32_t>(position);
        position += e->size;
        const char* found = disk_file_origin(e->name).found.c_str();  // shown; the entry holds what is stored
        int src = open_disk_file(e->name);
        if (src < 0) {
            const char* reason = host_error_text();
            copy_gather_flush();
            fail_read(found, reason);
        }
        copy_with_progress({src, found}, to, static_cast<uint32_t>(e->size), found);
        host_close(src);
        if (options.opt_exclude_paths) e->name = counted_name_copy(path_basename(name_chars(e->name)));
    }
    copy_gather_end();

    a.dir_list = disk_search.new_list;
    write_directory(out, archive_path, false);
    if (side >= 0) {
        // The attributes come after the last write, which would clear set-user and set-group bits.
        if (!host_copy_attributes(a.archive_fd, side) || !host_sync(side)) fail_write(archive_path);
    }
    con_flush();  // output that cannot be written still leaves the program as it was
    if (side >= 0) {
        if (!side_file_put_in_place(a.host_path, &reason))
            fail_exit("Can't replace %s (%s)! The file is as it was.\n", con_name(archive_path).c_str(),
                      reason.c_str());
    } else {
        undo_disarm(rollback);
    }
    release_command_archive();
    end_if_twins_left_out();
}
