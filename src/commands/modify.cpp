#include "commands/modify.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive_limits.h"
#include "archive/archive_state.h"
#include "archive/counted_name.h"
#include "archive/load_directory.h"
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
#include "support/alloc.h"
#include "support/fail.h"
#include "support/options.h"

namespace {

// The temporary archive: always a new file, the first of these names that is free.
const char* const tmp_names[] = {"~OVRA~~~.TMP", "~OVRA~~1.TMP", "~OVRA~~2.TMP", "~OVRA~~3.TMP", "~OVRA~~4.TMP",
                                 "~OVRA~~5.TMP", "~OVRA~~6.TMP", "~OVRA~~7.TMP", "~OVRA~~8.TMP", "~OVRA~~9.TMP"};
const char* tmp_name = tmp_names[0];

// One slot per loaded entry: empty, or the candidate the entry paired with.
struct MatchSlot {
    bool taken;
    unsigned char* name;  // the disk file's name (a, u, f)
    int64_t size;         // its size as the search reported it
};

MatchSlot* match_table = nullptr;

// Entries by name, each list in directory order, for the tails of found names.
std::unordered_map<std::string_view, std::vector<int32_t>> entries_by_name;

void index_entries(int32_t n) {
    entries_by_name.reserve(static_cast<size_t>(n));
    DirEntry* e = archive_state.dir_list;
    for (int32_t k = 0; k < n; ++k, e = e->next)
        entries_by_name[std::string_view(name_chars(e->name), static_cast<size_t>(name_length(e->name)))].push_back(k);
}

// The first entry (in directory order) that is still free, whose name is a tail of the
// found name beginning at a component boundary, and that is newer than the found file.
int32_t find_pairing_entry(const char* found) {
    int32_t best = -1;
    size_t length = std::strlen(found);
    for (size_t start = 0; start <= length; ++start) {
        bool boundary = start == 0 || found[start - 1] == '\\' || (start == 2 && has_drive_colon(found));
        if (!boundary) continue;
        auto it = entries_by_name.find(std::string_view(found + start, length - start));
        if (it == entries_by_name.end()) continue;
        for (int32_t k : it->second) {
            if (best >= 0 && k >= best) break;
            if (!match_table[k].taken && entry_is_later(archive_state.dir_list[k])) {
                best = k;
                break;
            }
        }
    }
    return best;
}

// The temporary archive, removed on every way out until the new archive has its name, and
// armed so in the same step as it is created; returns the undo slot. A file that is there
// already, of any kind, is never touched: it may be another run's temporary archive, and a
// link is never written through. The run goes on to the next name.
int create_temp_archive() {
    if (host_is_same_file(archive_state.archive_fd, tmp_names[0]))
        fail_exit("Can't create tmpfile %s: it is the archive itself!\n", tmp_names[0]);
    int undo = -1;
    for (const char* name : tmp_names) {
        tmp_name = name;
        undo_hold_signals();
        int fd = host_create_new(name);
        if (fd >= 0) {
            archive_state.tmp_fd = fd;
            undo = undo_remove(host_created_path().c_str(), &archive_state.tmp_fd);
        }
        undo_release_signals();
        if (fd >= 0) return undo;
        if (fd != HOST_EXISTS) fail_exit("Can't create tmpfile %s: %s!\n", tmp_name, host_error_text());
    }
    fail_exit("Can't create tmpfile %s: no free name for a temporary archive here, %s to %s are taken!\n", tmp_name,
              tmp_names[0], tmp_name);
}

}  // namespace

bool entry_is_later(const DirEntry& entry) {
    uint16_t date, time;
    stamp_pack(entry, &date, &time);
    const FindRecord& found = disk_search.find_record;
    if (date != found.date) return date > found.date;
    return time > found.time;
}

void modify_archive(char command, const char* archive_path) {
    ArchiveState& a = archive_state;
    const FindRecord& found = disk_search.find_record;
    load_directory(archive_path);
    DirEntry* dir_list = a.dir_list;
    const int32_t n = a.archive_header.header.file_count;

    match_table = static_cast<MatchSlot*>(xmalloc(sizeof(MatchSlot) * static_cast<size_t>(n)));
    for (int32_t k = 0; k < n; ++k) match_table[k] = MatchSlot{false, nullptr, 0};

    // Candidate phase.
    if (command == 'd') {
        while (DirEntry* e = next_selected_entry()) match_table[e - dir_list].taken = true;
    } else {
        index_entries(n);
        while (unsigned char* candidate = next_disk_file()) {
            int32_t k = find_pairing_entry(name_chars(candidate));
            if (k >= 0) {
                match_table[k] = MatchSlot{true, candidate, found.size};
                if (options.opt_update_paths) dir_list[k].name = candidate;
                stamp_unpack(found.date, found.time, &dir_list[k]);
            } else if (command == 'a' || command == 'u') {
                append_new_entry(candidate);
            } else {
                std::free(candidate);
            }
        }
        entries_by_name.clear();
    }
    DirEntry* new_list = disk_search.new_list;
    bool exclude = options.opt_exclude_paths != 0;
    bool update_paths = options.opt_update_paths != 0;

    // The format's limits, before the temporary file exists.
    ArchivePlan plan;
    plan_begin(&plan, match_table[0].taken && command != 'd' ? match_table[0].size : dir_list[0].size);
    for (int32_t k = 1; k < n; ++k) {
        const MatchSlot& slot = match_table[k];
        if (slot.taken && command == 'd') continue;
        const char* stored = name_chars(dir_list[k].name);
        if (slot.taken && update_paths && exclude) stored = path_basename(name_chars(slot.name));
        plan_add(&plan, stored, static_cast<int>(std::strlen(stored)), slot.taken ? slot.size : dir_list[k].size);
    }
    if (command == 'a' || command == 'u') {
        for (DirEntry* e = new_list; e != nullptr; e = e->next) {
            const char* stored = exclude ? path_basename(name_chars(e->name)) : name_chars(e->name);
            plan_add(&plan, stored, static_cast<int>(std::strlen(stored)), e->size);
        }
    }
    plan_check(plan);

    int tmp_undo = create_temp_archive();
    copy_write_behind = true;  // the new archive is flushed before it takes the old one's place
    const CopyEnd to = {a.tmp_fd, tmp_name};
    int64_t position = 0;

    // The unchanged entries at the front stand at the same offsets in both files: their
    // whole blocks are shared with the old archive where the file system allows.
    int64_t prefix = 0;
    DirEntry* p = dir_list;
    for (int32_t k = 0; k < n; ++k, p = p->next) {
        bool unchanged = !match_table[k].taken || (command == 'd' && k == 0);
        if (!unchanged || p->filepos != prefix) break;
        prefix += p->size;
    }
    const int64_t shared = share_prefix(a.archive_fd, a.tmp_fd, prefix);

    // Rebuild pass: the list written at the end is the kept entries, then the new ones.
    DirEntry* last_kept = nullptr;
    DirEntry* e = dir_list;
    for (int32_t k = 0; k < n; ++k) {
        DirEntry* entry = e;
        e = e->next;
        MatchSlot& slot = match_table[k];
        if (slot.taken && command == 'd' && k > 0) {
            con_printf("%s deleted!\n", con_name(name_chars(entry->name)).c_str());
            a.archive_header.header.file_count -= 1;
            continue;
        }
        if (slot.taken && command == 'd') con_printf("Warning! Can't delete exec!\n");
        if (!slot.taken || command == 'd') {
            if (host_seek(a.archive_fd, entry->filepos, HOST_SEEK_SET) != entry->filepos)
                fail_read(archive_path, host_error_text());
            entry->filepos = static_cast<int32_t>(position);
            int64_t present = position < shared ? shared - position : 0;
            if (present > entry->size) present = entry->size;
            copy_with_progress({a.archive_fd, archive_path}, to, static_cast<uint32_t>(entry->size),
                               name_chars(entry->name), static_cast<uint32_t>(present));
            position += entry->size;
        } else {
            const char* source = disk_file_origin(slot.name).found.c_str();
            int src = open_disk_file(slot.name);
            if (src < 0) fail_read(source, host_error_text());
            int64_t size = host_length(src);
            check_file_size(source, size);
            entry->size = static_cast<int32_t>(size);
            entry->filepos = static_cast<int32_t>(position);
            copy_with_progress({src, source}, to, static_cast<uint32_t>(size), source);
            host_close(src);
            position += size;
            if (update_paths && exclude) entry->name = counted_name_copy(path_basename(name_chars(slot.name)));
        }
        if (last_kept != nullptr) last_kept->next = entry;
        last_kept = entry;
    }
    std::free(match_table);
    match_table = nullptr;

    // Append pass.
    if ((command == 'a' || command == 'u') && new_list != nullptr) {
        for (DirEntry* added = new_list; added != nullptr; added = added->next) {
            const char* source = disk_file_origin(added->name).found.c_str();
            added->filepos = static_cast<int32_t>(position);
            int src = open_disk_file(added->name);
            if (src < 0) fail_read(source, host_error_text());
            copy_with_progress({src, source}, to, static_cast<uint32_t>(added->size), source);
            host_close(src);
            position += added->size;
            if (exclude) added->name = counted_name_copy(path_basename(name_chars(added->name)));
            a.archive_header.header.file_count += 1;
        }
        last_kept->next = new_list;
    } else {
        last_kept->next = nullptr;
    }

    // Finish: the new archive takes the old one's attributes, then its place. The attributes
    // come after the last write, which would clear set-user and set-group bits again.
    write_directory(a.tmp_fd, tmp_name, true);
    if (!host_copy_attributes(a.archive_fd, a.tmp_fd)) fail_write(tmp_name);
    host_close(a.archive_fd);
    a.archive_fd = -1;
    con_printf("Deleting old archive...\n");
    int fd = a.tmp_fd;
    a.tmp_fd = -1;  // closed here, whatever happens; the undo still removes the file
    if (!host_sync(fd) || host_close(fd) != 0) fail_write(tmp_name);
    con_flush();  // output that cannot be written still leaves the old archive in place
    replace_archive(tmp_name, archive_path, tmp_undo);
    release_command_archive();
    end_if_twins_left_out();
}
