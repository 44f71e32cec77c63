#include "commands/create.h"

#include <cstring>

#include "archive/archive_limits.h"
#include "archive/archive_state.h"
#include "archive/counted_name.h"
#include "archive/write_directory.h"
#include "commands/modify.h"
#include "fileio/collect.h"
#include "fileio/copy.h"
#include "fileio/io_failure.h"
#include "frontend/alloc.h"
#include "frontend/options.h"
#include "frontend/path_basename.h"
#include "frontend/prompts.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"

namespace {

// Create extends the file in place: until the directory is complete, every way out
// cuts it back to the length it had.
int rollback_fd = -1;
int64_t rollback_length = 0;

void roll_back_at_exit() {
    if (rollback_fd >= 0) host_truncate(rollback_fd, rollback_length);
    rollback_fd = -1;
    host_signal_clear();
}

}  // namespace

void create_archive(const char* archive_path) {
    archive_fd = host_open_path(archive_host_path, true);
    if (archive_fd < 0) {
        con_printf("No write-permission for archive %s!\n", con_name(archive_path).c_str());
        host_exit(-1);
    }
    int64_t length = host_length(archive_fd);
    uint8_t raw[TRAILER_SIZE] = {};
    if (length >= TRAILER_SIZE && host_seek(archive_fd, length - TRAILER_SIZE, HOST_SEEK_SET) >= 0 &&
        host_read(archive_fd, raw, TRAILER_SIZE) == TRAILER_SIZE)
        archive_header.trailer = decode_trailer(raw);
    else
        archive_header.trailer = ArchiveTrailer{};

    if (trailer_magic_ok(archive_header.trailer)) {
        con_printf("This IS an Ovra(tm)-archive! Add files? [Y/N]");
        if (!ask_yes_no()) host_exit(1);
        host_close(archive_fd);
        archive_fd = -1;
        modify_archive('a', archive_path);
        host_exit(0);
    }

    std::memcpy(archive_header.trailer.magic, "Ovra", 4);
    std::memcpy(archive_header.header.magic, "Flst", 4);
    ArchivePlan plan;
    plan_begin(&plan, length);
    archive_header.header.exec_size = static_cast<int32_t>(length);

    collect_disk_files();

    int32_t count = 0;
    for (DirEntry* e = new_list; e != nullptr; e = e->next, ++count) {
        const char* stored = opt_exclude_paths ? path_basename(name_chars(e->name)) : name_chars(e->name);
        plan_add(&plan, stored, static_cast<int>(std::strlen(stored)), e->size);
    }
    plan_check(plan);
    archive_header.header.file_count = count;

    rollback_fd = archive_fd;
    rollback_length = length;
    host_at_exit(roll_back_at_exit);
    host_signal_truncate(archive_fd, length);

    int64_t position = length;
    io_dest_name = archive_path;
    if (host_seek(archive_fd, 0, HOST_SEEK_END) != length) fail_write();
    for (DirEntry* e = new_list; e != nullptr; e = e->next) {
        e->filepos = static_cast<int32_t>(position);
        position += e->size;
        const char* found = disk_file_origin(e->name).found.c_str();  // shown; the entry holds what is stored
        io_source_name = found;
        int src = open_disk_file(e->name);
        if (src < 0) fail_read(host_error_text());
        copy_with_progress(src, archive_fd, static_cast<uint32_t>(e->size), found);
        host_close(src);
        if (opt_exclude_paths) e->name = counted_name_copy(path_basename(name_chars(e->name)));
    }

    dir_list = new_list;
    write_directory(false);
    rollback_fd = -1;
    host_signal_clear();
}
