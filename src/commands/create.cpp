#include "commands/create.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "archive/archive_limits.h"
#include "archive/archive_state.h"
#include "archive/load_directory.h"
#include "archive/write_directory.h"
#include "commands/open_archive.h"
#include "fileio/collect.h"
#include "fileio/copy.h"
#include "fileio/replace_archive.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "host/host_undo.h"
#include "support/fail.h"
#include "support/options.h"

namespace {

// Where c writes: the program itself extended in place (rollback armed, the archive's length
// known), or a side file beside it (rename).
struct CreateOutput {
    int fd;
    bool side;
    int rollback = -1;
    int64_t archive_length = 0;
    SideFile side_file;
    HostWriteKept kept;  // in place: what the writes take from the file, put back at the end
};

// The format's limits for the files found, on top of the program's bytes in plan, before a byte
// is written. The length of the archive.
int64_t check_limits(ArchivePlan plan, const DiskSearch& search) {
    for (DirEntry* e = search.new_list; e != nullptr; e = e->next)
        plan_add(&plan, name_chars(e->name), name_length(e->name), e->size);
    plan_check(plan);
    return plan_archive_length(plan);
}

// The program is extended in place, and first gets a rollback record behind the end of the
// archive to be, on disk before any byte of the archive: until the record is cut off, every
// reader takes the file for no archive and the next writer cuts it back to the program.
// Every way out of this run cuts it back at once.
CreateOutput open_in_place(const char* shown, int64_t length, int64_t archive_length) {
    const int fd = archive_state.archive_fd;
    CreateOutput out{fd, false, undo_truncate(fd, length), archive_length, SideFile{}, host_keep_before_write(fd)};
    uint8_t record[ROLLBACK_SIZE];
    encode_rollback({length, archive_length}, record);
    if (host_seek(fd, archive_length, HOST_SEEK_SET) != archive_length ||
        write_block(fd, record, ROLLBACK_SIZE) != ROLLBACK_SIZE || !host_sync(fd) ||
        host_seek(fd, length, HOST_SEEK_SET) != length)
        fail_write(shown);
    return out;
}

// A program that may not be written while it runs: the new archive is built beside it (its
// bytes shared where the file system allows, else copied), flushed, and renamed over it.
CreateOutput open_beside(const ArchiveName& archive, int64_t length) {
    const int fd = archive_state.archive_fd;
    const char* shown = archive.shown.c_str();
    std::string reason;
    SideFile side_file;
    int side = side_file_create(archive.host_path, &side_file, &reason);
    if (side < 0) fail_exit("Can't create tmpfile beside %s: %s!\n", con_name(shown).c_str(), reason.c_str());
    const int64_t shared = share_prefix(fd, side, length);
    if (host_seek(fd, 0, HOST_SEEK_SET) != 0) fail_read(shown, host_error_text());
    copy_with_progress({fd, shown}, {side, shown, true}, static_cast<uint32_t>(length), nullptr,
                       static_cast<uint32_t>(shared));
    return CreateOutput{side, true, -1, 0, side_file, HostWriteKept{}};
}

// The files found, behind the program's bytes, each under the name it is stored by.
void copy_files(DiskSearch& search, CopyEnd to, int64_t position) {
    CopyGather gather;
    to.gather = &gather;
    copy_gather_begin(&gather, to);
    for (DirEntry* e = search.new_list; e != nullptr; e = e->next) {
        e->filepos = static_cast<int32_t>(position);
        position += e->size;
        const char* found = disk_file_origin(search, e->name).found.c_str();  // shown; the entry holds what is stored
        int src = open_disk_file(search, e->name);
        if (src < 0) {
            const char* reason = host_error_text();
            copy_gather_flush(&gather);
            fail_read(found, reason);
        }
        copy_with_progress({src, found}, to, static_cast<uint32_t>(e->size), found);
        host_close(src);
    }
    copy_gather_end(&gather);
}

// The archive complete and on disk, then the rollback record cut off: the new archive.
void commit_in_place(const char* shown, const CreateOutput& out) {
    if (host_tell(out.fd) != out.archive_length) host_set_error(EIO);  // the plan and the bytes disagree
    if (host_tell(out.fd) != out.archive_length || !host_sync(out.fd)) fail_write(shown);
    con_flush();  // output that cannot be written still leaves the program as it was
    undo_hold_signals();
    bool cut = host_truncate(out.fd, out.archive_length);
    if (cut) undo_disarm(out.rollback);
    undo_release_signals();
    if (!cut) fail_write(shown);
    say_not_kept(shown, host_restore_after_write(out.fd, out.kept));
    if (!host_sync(out.fd)) fail_write(shown);
}

// Directory, then the new archive in the program's place.
void finish_create(const ArchiveName& archive, CreateOutput& out, const DiskSearch& search) {
    const char* shown = archive.shown.c_str();
    write_directory(out.fd, shown, search.new_list, false);
    if (!out.side) {
        commit_in_place(shown, out);
        release_command_archive();
        return;
    }
    // The attributes come after the last write, which would clear set-user and set-group bits.
    if (!take_attributes(archive_state.archive_fd, out.fd, shown) || !host_sync(out.fd)) fail_write(shown);
    con_flush();  // output that cannot be written still leaves the program as it was
    std::string reason;
    if (!side_file_put_in_place(&out.side_file, archive.host_path, &reason))
        fail_exit("Can't replace %s (%s)! The file is as it was.\n", con_name(shown).c_str(), reason.c_str());
    release_command_archive();
}

}  // namespace

void create_archive(const CommandRequest& request) {
    ArchiveState& a = archive_state;
    // A running program's torn append stays: the program is its bytes before the record's length.
    const int64_t torn = request.archive.read_only ? torn_append_length() : -1;
    const int64_t length = torn >= 0 ? torn : host_length(a.archive_fd);
    std::memcpy(a.archive_header.trailer.magic, "Ovra", 4);
    std::memcpy(a.archive_header.header.magic, "Flst", 4);
    ArchivePlan plan;
    plan_begin(&plan, length);
    DiskSearch search(request.options.pattern_list, request.options.opt_exclude_paths != 0);
    collect_disk_files(&search);
    const int64_t archive_length = check_limits(plan, search);
    a.archive_header.header.exec_size = static_cast<int32_t>(length);

    const char* shown = request.archive.shown.c_str();
    CreateOutput out =
        request.archive.read_only ? open_beside(request.archive, length) : open_in_place(shown, length, archive_length);
    // The new file is flushed before it takes the program's place.
    copy_files(search, {out.fd, shown, true}, length);
    finish_create(request.archive, out, search);
    end_if_twins_left_out(search);
}
