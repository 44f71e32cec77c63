#include "commands/create.h"

#include <cstring>
#include <string>

#include "archive/archive_limits.h"
#include "archive/archive_state.h"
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

// Where c writes: a side file beside the program (rename), or the program itself extended in
// place (rollback armed).
struct CreateOutput {
    int fd;
    bool side;
    int rollback = -1;
    SideFile side_file;
};

// The format's limits for the files found, on top of the program's bytes in plan, before a byte
// is written.
void check_limits(ArchivePlan plan, const DiskSearch& search) {
    for (DirEntry* e = search.new_list; e != nullptr; e = e->next)
        plan_add(&plan, name_chars(e->name), name_length(e->name), e->size);
    plan_check(plan);
}

// The new archive is built beside the program (its bytes shared where the file system allows,
// else copied), flushed, and renamed over it: every way out before leaves the program as it
// was. Where its directory takes no new file, the program is extended in place, and every way
// out until the directory is complete cuts it back.
CreateOutput open_output(const ArchiveName& archive, int64_t length) {
    const int fd = archive_state.archive_fd;
    const char* shown = archive.shown.c_str();
    std::string reason;
    SideFile side_file;
    int side = side_file_create(archive.host_path, &side_file, &reason);
    if (side < 0 && side_file.names_taken)
        fail_exit("Can't create tmpfile beside %s: %s!\n", con_name(shown).c_str(), reason.c_str());
    if (side < 0) {
        CreateOutput out{fd, false, undo_truncate(fd, length), SideFile{}};
        if (host_seek(fd, 0, HOST_SEEK_END) != length) fail_write(shown);
        return out;
    }
    const int64_t shared = share_prefix(fd, side, length);
    if (host_seek(fd, 0, HOST_SEEK_SET) != 0) fail_read(shown, host_error_text());
    copy_with_progress({fd, shown}, {side, shown, true}, static_cast<uint32_t>(length), nullptr,
                       static_cast<uint32_t>(shared));
    return CreateOutput{side, true, -1, side_file};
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

// Directory, then the new file in the program's place (or the rollback disarmed).
void finish_create(const ArchiveName& archive, CreateOutput& out, const DiskSearch& search) {
    const char* shown = archive.shown.c_str();
    write_directory(out.fd, shown, search.new_list, false);
    if (out.side) {
        // The attributes come after the last write, which would clear set-user and set-group bits.
        if (!take_attributes(archive_state.archive_fd, out.fd, shown) || !host_sync(out.fd)) fail_write(shown);
    }
    con_flush();  // output that cannot be written still leaves the program as it was
    std::string reason;
    if (!out.side)
        undo_disarm(out.rollback);
    else if (!side_file_put_in_place(&out.side_file, archive.host_path, &reason))
        fail_exit("Can't replace %s (%s)! The file is as it was.\n", con_name(shown).c_str(), reason.c_str());
    release_command_archive();
}

}  // namespace

void create_archive(const CommandRequest& request) {
    ArchiveState& a = archive_state;
    int64_t length = host_length(a.archive_fd);
    std::memcpy(a.archive_header.trailer.magic, "Ovra", 4);
    std::memcpy(a.archive_header.header.magic, "Flst", 4);
    ArchivePlan plan;
    plan_begin(&plan, length);
    DiskSearch search(request.options.pattern_list, request.options.opt_exclude_paths != 0);
    collect_disk_files(&search);
    check_limits(plan, search);
    a.archive_header.header.exec_size = static_cast<int32_t>(length);

    CreateOutput out = open_output(request.archive, length);
    // The new file is flushed before it takes the program's place.
    copy_files(search, {out.fd, request.archive.shown.c_str(), out.side}, length);
    finish_create(request.archive, out, search);
    end_if_twins_left_out(search);
}
