#include "commands/modify.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive_limits.h"
#include "archive/archive_state.h"
#include "archive/select.h"
#include "archive/write_directory.h"
#include "commands/open_archive.h"
#include "commands/rebuild_plan.h"
#include "fileio/collect.h"
#include "fileio/copy.h"
#include "fileio/replace_archive.h"
#include "host/dos_names.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_sharing.h"
#include "host/host_undo.h"
#include "host/temp_names.h"
#include "support/alloc.h"
#include "support/fail.h"
#include "support/options.h"

namespace {

// One rebuild: its plan, the search it found the disk files by, and the temporary archive
// being written.
struct Rebuild {
    const ArchiveName& archive;
    const char* archive_path;  // as typed, for messages
    DiskSearch search;
    RebuildPlan plan;
    const char* tmp_name = nullptr;
    UndoFile tmp = {};                   // the temporary archive
    int64_t position = 0;                // where the next entry goes in the temporary archive
    std::vector<DirEntry> written = {};  // the entries written, in their order
};

// a, u, f: each disk file found goes into the plan.
void pair_disk_files(Rebuild& r) {
    const FindRecord& found = r.search.find_record;
    while (unsigned char* name = next_disk_file(&r.search)) {
        const DiskFileOrigin& origin = disk_file_origin(r.search, name);
        Fate fate = plan_disk_file(&r.plan, {name, origin.path_name, found.date, found.time, found.size});
        if (fate == Fate::added) check_file_size(origin.found.c_str(), found.size);
        if (fate == Fate::kept) std::free(name);
    }
}

// The format's limits, before the temporary file exists.
void check_limits(const RebuildPlan& plan) {
    ArchivePlan limits;
    const PlannedEntry& exec = plan.loaded[0];
    plan_begin(&limits, exec.fate == Fate::replaced ? exec.disk_size : exec.entry.size);
    auto add = [&limits](const PlannedEntry& p) {
        const unsigned char* stored = p.entry.name;
        plan_add(&limits, name_chars(stored), name_length(stored), p.disk_name != nullptr ? p.disk_size : p.entry.size);
    };
    for (size_t k = 1; k < plan.loaded.size(); ++k)
        if (plan.loaded[k].fate != Fate::deleted) add(plan.loaded[k]);
    for (const PlannedEntry& p : plan.added) add(p);
    plan_check(limits);
}

// The unchanged entries at the front stand at the same offsets in both files: their whole
// blocks are shared with the old archive where the file system allows. The bytes shared.
int64_t share_unchanged_front(const Rebuild& r) {
    int64_t prefix = 0;
    for (const PlannedEntry& p : r.plan.loaded) {
        bool unchanged = p.fate == Fate::kept || p.fate == Fate::kept_as_exec;
        if (!unchanged || p.entry.filepos != prefix) break;
        prefix += p.entry.size;
    }
    return share_prefix(archive_state.archive_fd, r.tmp.fd, prefix);
}

// The temporary archive as a copy's destination: it is flushed before it takes the old one's place.
CopyEnd temp_archive(const Rebuild& r) { return {r.tmp.fd, r.tmp_name, true}; }

// A kept entry, from the old archive; the first bytes up to `shared` stand there already.
void copy_kept_entry(Rebuild& r, const DirEntry& kept, int64_t shared) {
    const int fd = archive_state.archive_fd;
    if (host_seek(fd, kept.filepos, HOST_SEEK_SET) != kept.filepos) fail_read(r.archive_path, host_error_text());
    DirEntry& entry = r.written.emplace_back(kept);
    entry.filepos = static_cast<int32_t>(r.position);
    int64_t present = r.position < shared ? shared - r.position : 0;
    if (present > entry.size) present = entry.size;
    copy_with_progress({fd, r.archive_path}, temp_archive(r), static_cast<uint32_t>(entry.size), name_chars(entry.name),
                       static_cast<uint32_t>(present));
    r.position += entry.size;
}

// A disk file into the temporary archive, for the entry that stores it: a replaced entry's
// size is the file's as it is opened, a new entry's the size it was found with.
void copy_disk_file(Rebuild& r, const PlannedEntry& p) {
    const char* source = disk_file_origin(r.search, p.disk_name).found.c_str();
    int src = open_disk_file(r.search, p.disk_name);
    if (src < 0) fail_read(source, host_error_text());
    DirEntry& entry = r.written.emplace_back(p.entry);
    if (p.fate == Fate::replaced) {
        int64_t size = host_length(src);
        check_file_size(source, size);
        entry.size = static_cast<int32_t>(size);
    }
    entry.filepos = static_cast<int32_t>(r.position);
    copy_with_progress({src, source}, temp_archive(r), static_cast<uint32_t>(entry.size), source);
    host_close(src);
    r.position += entry.size;
}

// Rebuild pass: the loaded entries that stay, each copied from the old archive or from its
// disk file.
void rebuild_entries(Rebuild& r, int64_t shared) {
    for (const PlannedEntry& p : r.plan.loaded) {
        switch (p.fate) {
        case Fate::deleted: con_printf("%s deleted!\n", con_name(name_chars(p.entry.name)).c_str()); break;
        case Fate::kept_as_exec: con_printf("Warning! Can't delete exec!\n"); [[fallthrough]];
        case Fate::kept: copy_kept_entry(r, p.entry, shared); break;
        case Fate::replaced:
        case Fate::added: copy_disk_file(r, p); break;
        }
    }
}

// Append pass: the new entries behind the kept ones.
void append_new_entries(Rebuild& r) {
    for (const PlannedEntry& p : r.plan.added) copy_disk_file(r, p);
}

// Finish: directory, the old archive's attributes, flush, and the new archive in its place.
// The attributes come after the last write, which would clear set-user and set-group bits again.
// Across file systems the file that takes the place is the copy beside the archive: it takes
// them there, from the old archive (what the current directory's file system cannot hold is
// not lost).
void finish_rebuild(Rebuild& r) {
    ArchiveState& a = archive_state;
    for (size_t k = 1; k < r.written.size(); ++k) r.written[k - 1].next = &r.written[k];
    write_directory(r.tmp.fd, r.tmp_name, r.written.data(), true);
    const bool taken = host_same_file_system(a.archive_fd, r.tmp.fd);
    if (taken && !take_attributes(a.archive_fd, r.tmp.fd, r.archive_path)) fail_write(r.tmp_name);
    host_close(a.archive_fd);
    a.archive_fd = -1;
    con_printf("Deleting old archive...\n");
    // Closed here, whatever happens; the undo still removes the file.
    if (!host_sync(r.tmp.fd) || undo_file_close(&r.tmp) != 0) fail_write(r.tmp_name);
    con_flush();  // output that cannot be written still leaves the old archive in place
    replace_archive(&r.tmp, r.tmp_name, r.archive, taken);
    release_command_archive();
    end_if_twins_left_out(r.search);
}

// The temporary archive, always a new file, the first of TEMP_ARCHIVE_NAMES that is free,
// readable by its owner alone until it takes the archive's attributes; removed on every way
// out until the new archive has its name, and armed so in the same step as it is created. A file that is
// there already, of any kind, is never touched: it may be another run's temporary archive, and
// a link is never written through. The run goes on to the next name.
void create_temp_archive(Rebuild& r) {
    if (host_is_same_file(archive_state.archive_fd, TEMP_ARCHIVE_NAMES[0]))
        fail_exit("Can't create tmpfile %s: it is the archive itself!\n", TEMP_ARCHIVE_NAMES[0]);
    for (const char* name : TEMP_ARCHIVE_NAMES) {
        r.tmp_name = name;
        int fd = host_create_armed(resolve_name(name), &r.tmp);
        if (fd >= 0) return;
        if (fd != HOST_EXISTS) fail_exit("Can't create tmpfile %s: %s!\n", name, host_error_text());
    }
    fail_exit("Can't create tmpfile %s: no free name for a temporary archive here, %s to %s are taken!\n", r.tmp_name,
              TEMP_ARCHIVE_NAMES[0], r.tmp_name);
}

}  // namespace

void modify_archive(const Command& command, const CommandRequest& request) {
    DirEntry* loaded = archive_state.dir_list;
    const int32_t count = archive_state.archive_header.header.file_count;
    Rebuild r{.archive = request.archive,
              .archive_path = request.archive.shown.c_str(),
              .search = DiskSearch(request.options.pattern_list, request.options.opt_exclude_paths != 0),
              .plan = rebuild_plan_of(loaded, count, command.modify, request.options.opt_update_paths != 0)};
    if (command.modify.pairs_disk_files) pair_disk_files(r);
    if (command.modify.deletes_selected) plan_deletions(&r.plan, loaded, request.options.pattern_list);
    check_limits(r.plan);

    create_temp_archive(r);
    const int64_t shared = share_unchanged_front(r);
    r.written.reserve(r.plan.loaded.size() + r.plan.added.size());
    rebuild_entries(r, shared);
    append_new_entries(r);
    finish_rebuild(r);
}
