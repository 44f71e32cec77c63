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

// What becomes of one loaded entry.
enum class Fate {
    kept,          // copied from the old archive
    replaced,      // by the disk file it paired with
    deleted,       // d
    kept_as_exec,  // d selected the exec entry, which cannot go
};

struct EntryPlan {
    Fate fate = Fate::kept;
    unsigned char* disk_name = nullptr;  // replaced: the disk file's name
    int64_t disk_size = 0;               // replaced: its size as the search reported it
};

// One rebuild: the loaded entries and what becomes of each, the new entries, and the
// temporary archive being written.
struct Rebuild {
    ModifyPolicy policy;
    const ArchiveName& archive;
    const char* archive_path;  // as typed, for messages
    DiskSearch search;
    DirEntry* entries;  // the loaded entries, in directory order (one array)
    int32_t count;      // the exec entry included
    std::vector<EntryPlan> plans;
    DirEntry* added = nullptr;  // new entries, in collection order
    bool update_paths;
    const char* tmp_name = nullptr;
    UndoFile tmp = {};     // the temporary archive
    int64_t position = 0;  // where the next entry goes in the temporary archive
};

// Entries by name, each list in directory order, for the tails of found names.
using EntriesByName = std::unordered_map<std::string_view, std::vector<int32_t>>;

EntriesByName index_entries(const Rebuild& r) {
    EntriesByName index;
    index.reserve(static_cast<size_t>(r.count));
    for (int32_t k = 0; k < r.count; ++k) {
        const unsigned char* name = r.entries[k].name;
        index[std::string_view(name_chars(name), static_cast<size_t>(name_length(name)))].push_back(k);
    }
    return index;
}

// The first entry (in directory order) that is still unpaired, whose name is a tail of the
// found name beginning at a component boundary, and that is newer than the found file.
int32_t find_pairing_entry(const Rebuild& r, const EntriesByName& index, const char* found, const FindRecord& file) {
    int32_t best = -1;
    size_t length = std::strlen(found);
    for (size_t start = 0; start <= length; ++start) {
        bool boundary = start == 0 || found[start - 1] == '\\' || (start == 2 && has_drive_colon(found));
        if (!boundary) continue;
        auto it = index.find(std::string_view(found + start, length - start));
        if (it == index.end()) continue;
        for (int32_t k : it->second) {
            if (best >= 0 && k >= best) break;
            if (r.plans[static_cast<size_t>(k)].fate == Fate::kept && entry_is_later(r.entries[k], file)) {
                best = k;
                break;
            }
        }
    }
    return best;
}

// a, u, f: each disk file found replaces the entry it pairs with, or becomes a new entry (a,
// u) or is dropped (f).
void pair_disk_files(Rebuild& r) {
    const EntriesByName index = index_entries(r);
    const FindRecord& found = r.search.find_record;
    while (unsigned char* candidate = next_disk_file(&r.search)) {
        int32_t k = find_pairing_entry(r, index, disk_file_origin(r.search, candidate).path_name.c_str(), found);
        if (k >= 0) {
            r.plans[static_cast<size_t>(k)] = EntryPlan{Fate::replaced, candidate, found.size};
            if (r.update_paths) r.entries[k].name = candidate;
            stamp_unpack(found.date, found.time, &r.entries[k]);
        } else if (r.policy.adds_unpaired) {
            append_new_entry(&r.search, candidate);
        } else {
            std::free(candidate);
        }
    }
    r.added = r.search.new_list;
}

// d: the entries the patterns select go, but the exec entry.
void select_deletions(Rebuild& r, const PatternList& patterns) {
    SelectionCursor selection = selection_of(r.entries, patterns);
    while (DirEntry* e = next_selected_entry(&selection))
        r.plans[static_cast<size_t>(e - r.entries)].fate = e == r.entries ? Fate::kept_as_exec : Fate::deleted;
}

// The format's limits, before the temporary file exists.
void check_limits(const Rebuild& r) {
    ArchivePlan plan;
    const EntryPlan& exec = r.plans[0];
    plan_begin(&plan, exec.fate == Fate::replaced ? exec.disk_size : r.entries[0].size);
    for (int32_t k = 1; k < r.count; ++k) {
        const EntryPlan& p = r.plans[static_cast<size_t>(k)];
        if (p.fate == Fate::deleted) continue;
        const unsigned char* stored = r.entries[k].name;
        plan_add(&plan, name_chars(stored), name_length(stored),
                 p.fate == Fate::replaced ? p.disk_size : r.entries[k].size);
    }
    for (DirEntry* e = r.added; e != nullptr; e = e->next)
        plan_add(&plan, name_chars(e->name), name_length(e->name), e->size);
    plan_check(plan);
}

// The unchanged entries at the front stand at the same offsets in both files: their whole
// blocks are shared with the old archive where the file system allows. The bytes shared.
int64_t share_unchanged_front(const Rebuild& r) {
    int64_t prefix = 0;
    for (int32_t k = 0; k < r.count; ++k) {
        Fate fate = r.plans[static_cast<size_t>(k)].fate;
        bool unchanged = fate == Fate::kept || fate == Fate::kept_as_exec;
        if (!unchanged || r.entries[k].filepos != prefix) break;
        prefix += r.entries[k].size;
    }
    return share_prefix(archive_state.archive_fd, r.tmp.fd, prefix);
}

// The temporary archive as a copy's destination: it is flushed before it takes the old one's place.
CopyEnd temp_archive(const Rebuild& r) { return {r.tmp.fd, r.tmp_name, true}; }

// A kept entry, from the old archive; the first bytes up to `shared` stand there already.
void copy_kept_entry(Rebuild& r, DirEntry* entry, int64_t shared) {
    const int fd = archive_state.archive_fd;
    if (host_seek(fd, entry->filepos, HOST_SEEK_SET) != entry->filepos) fail_read(r.archive_path, host_error_text());
    entry->filepos = static_cast<int32_t>(r.position);
    int64_t present = r.position < shared ? shared - r.position : 0;
    if (present > entry->size) present = entry->size;
    copy_with_progress({fd, r.archive_path}, temp_archive(r), static_cast<uint32_t>(entry->size),
                       name_chars(entry->name), static_cast<uint32_t>(present));
    r.position += entry->size;
}

// A disk file into the temporary archive, for the entry that stores it: its size is the
// file's as it is opened.
void copy_disk_file(Rebuild& r, const unsigned char* disk_name, DirEntry* entry, bool measure) {
    const char* source = disk_file_origin(r.search, disk_name).found.c_str();
    int src = open_disk_file(r.search, disk_name);
    if (src < 0) fail_read(source, host_error_text());
    if (measure) {
        int64_t size = host_length(src);
        check_file_size(source, size);
        entry->size = static_cast<int32_t>(size);
    }
    entry->filepos = static_cast<int32_t>(r.position);
    copy_with_progress({src, source}, temp_archive(r), static_cast<uint32_t>(entry->size), source);
    host_close(src);
    r.position += entry->size;
}

// Rebuild pass: the loaded entries that stay, each copied from the old archive or from its
// disk file, linked into one list; the last of them.
DirEntry* rebuild_entries(Rebuild& r, int64_t shared) {
    DirEntry* last_kept = nullptr;
    for (int32_t k = 0; k < r.count; ++k) {
        DirEntry* entry = &r.entries[k];
        const EntryPlan& plan = r.plans[static_cast<size_t>(k)];
        switch (plan.fate) {
        case Fate::deleted:
            con_printf("%s deleted!\n", con_name(name_chars(entry->name)).c_str());
            archive_state.archive_header.header.file_count -= 1;
            continue;
        case Fate::kept_as_exec: con_printf("Warning! Can't delete exec!\n"); [[fallthrough]];
        case Fate::kept: copy_kept_entry(r, entry, shared); break;
        case Fate::replaced: copy_disk_file(r, plan.disk_name, entry, true); break;
        }
        if (last_kept != nullptr) last_kept->next = entry;
        last_kept = entry;
    }
    return last_kept;
}

// Append pass: the new entries behind the kept ones.
void append_new_entries(Rebuild& r, DirEntry* last_kept) {
    last_kept->next = r.added;
    for (DirEntry* added = r.added; added != nullptr; added = added->next) {
        copy_disk_file(r, added->name, added, false);
        archive_state.archive_header.header.file_count += 1;
    }
}

// Finish: directory, the old archive's attributes, flush, and the new archive in its place.
// The attributes come after the last write, which would clear set-user and set-group bits again.
void finish_rebuild(Rebuild& r) {
    ArchiveState& a = archive_state;
    write_directory(r.tmp.fd, r.tmp_name, true);
    if (!take_attributes(a.archive_fd, r.tmp.fd, r.archive_path)) fail_write(r.tmp_name);
    host_close(a.archive_fd);
    a.archive_fd = -1;
    con_printf("Deleting old archive...\n");
    // Closed here, whatever happens; the undo still removes the file.
    if (!host_sync(r.tmp.fd) || undo_file_close(&r.tmp) != 0) fail_write(r.tmp_name);
    con_flush();  // output that cannot be written still leaves the old archive in place
    replace_archive(&r.tmp, r.tmp_name, r.archive);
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

bool entry_is_later(const DirEntry& entry, const FindRecord& found) {
    uint16_t date, time;
    stamp_pack(entry, &date, &time);
    if (date != found.date) return date > found.date;
    return time > found.time;
}

void modify_archive(const Command& command, const CommandRequest& request) {
    const int32_t count = archive_state.archive_header.header.file_count;
    Rebuild r{command.modify,
              request.archive,
              request.archive.shown.c_str(),
              DiskSearch(request.options.pattern_list, request.options.opt_exclude_paths != 0),
              archive_state.dir_list,
              count,
              std::vector<EntryPlan>(static_cast<size_t>(count)),
              nullptr,
              request.options.opt_update_paths != 0};
    if (r.policy.pairs_disk_files) pair_disk_files(r);
    if (r.policy.deletes_selected) select_deletions(r, request.options.pattern_list);
    check_limits(r);

    create_temp_archive(r);
    const int64_t shared = share_unchanged_front(r);
    DirEntry* last_kept = rebuild_entries(r, shared);
    append_new_entries(r, last_kept);
    finish_rebuild(r);
}
