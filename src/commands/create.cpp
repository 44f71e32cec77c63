#include "commands/create.h"

#include <cstring>

#include "archive/archive_limits.h"
#include "archive/archive_state.h"
#include "archive/counted_name.h"
#include "archive/write_directory.h"
#include "commands/open_archive.h"
#include "fileio/collect.h"
#include "fileio/copy.h"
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

    // Create extends the file in place: until the directory is complete, every way out cuts
    // it back to the length it had.
    int rollback = undo_truncate(a.archive_fd, length);

    int64_t position = length;
    if (host_seek(a.archive_fd, 0, HOST_SEEK_END) != length) fail_write(archive_path);
    copy_gather_begin({a.archive_fd, archive_path});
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
        copy_with_progress({src, found}, {a.archive_fd, archive_path}, static_cast<uint32_t>(e->size), found);
        host_close(src);
        if (options.opt_exclude_paths) e->name = counted_name_copy(path_basename(name_chars(e->name)));
    }
    copy_gather_end();

    a.dir_list = disk_search.new_list;
    write_directory(a.archive_fd, archive_path, false);
    con_flush();  // output that cannot be written still cuts the file back
    undo_disarm(rollback);
    release_command_archive();
}
