#include "fileio/collect.h"

#include <cstring>
#include <string>

#include "archive/archive_limits.h"
#include "archive/counted_name.h"
#include "host/dos_names.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "support/alloc.h"
#include "support/fail.h"

namespace {

void take_match(FindRecord& f, const HostMatch& m) {
    f.time = m.time;
    f.date = m.date;
    f.size = m.size;
    std::strncpy(f.name, m.name.c_str(), sizeof f.name - 1);
    f.name[sizeof f.name - 1] = '\0';
}

size_t directory_part_length(const char* pattern) {
    const char* slash = std::strrchr(pattern, '\\');
    if (slash != nullptr) return static_cast<size_t>(slash - pattern) + 1;
    if (has_drive_colon(pattern)) return 2;
    return 0;
}

// The directory a pattern searches, as a name to show: SUB for SUB\*.TXT, . for *.TXT.
std::string searched_directory(const char* pattern) {
    std::string dir(pattern, directory_part_length(pattern));
    if (dir.empty()) return ".";
    // A root keeps its backslash, since C: without it would mean the drive's current directory.
    bool root = dir == "\\" || (dir.size() == 3 && has_drive_colon(dir.c_str()));
    if (dir.back() == '\\' && !root) dir.pop_back();
    return dir;
}

// A host name that gives the DOS name of the file stored: named once per run, never stored.
void leave_out_twin(DiskSearch& d, const HostMatch& m) {
    d.twins_left_out = true;
    if (!d.twins_named.insert(m.host_path).second) return;
    const std::string dos_name = std::string(d.current_pattern, directory_part_length(d.current_pattern)) + m.name;
    con_printf("Skipping %s: its DOS name %s is stored from %s!\n", con_host_name(m.host_path).c_str(),
               con_name(dos_name).c_str(), con_host_name(m.twin_of).c_str());
}

// A found host name that no DOS name spells: a character code page 437 lacks, or one it has
// that DOS keeps out of names (':', '\\', a control code: all below 0x80).
// The file's own name is judged: the separators of its path are none of it.
[[noreturn]] void refuse_host_name(const std::string& host_path, const std::string& host_name) {
    const unsigned refused = host_name_refused_char(host_name);
    const char* why = refused < 0x80 ? "is not allowed in DOS names" : "has no DOS form";
    fail_exit("Name %s cannot be stored as a DOS name: U+%04X %s!\n", con_host_name(host_path).c_str(), refused, why);
}

// The name an entry stores for the match: the stored part of the name found, with -e its base
// name; checked against the format's limit before it is cut to a counted name.
unsigned char* stored_name_of(DiskSearch& d, HostMatch& m) {
    std::string found_name = std::string(d.current_pattern, directory_part_length(d.current_pattern)) + m.name;
    std::string path_name = stored_name_part(found_name.c_str());
    const char* stored = d.exclude_paths ? path_basename(path_name.c_str()) : path_name.c_str();
    if (std::strlen(stored) > static_cast<size_t>(MAX_NAME_CHARS))
        fail_exit("Name %s is longer than %d characters!\n", con_name(stored).c_str(), MAX_NAME_CHARS);
    unsigned char* name = counted_name_copy(stored);
    d.origins[name] = DiskFileOrigin{std::move(m.host_path), std::move(found_name), std::move(path_name)};
    return name;
}

}  // namespace

unsigned char* next_disk_file(DiskSearch* search) {
    DiskSearch& d = *search;
    HostMatch m;
    for (;;) {
        bool found = d.searching && host_find_next(&d.search, &m);
        while (!found && d.patterns_left > 0) {
            d.current_pattern = *d.next_pattern++;
            --d.patterns_left;
            found = host_find_first(d.current_pattern, &d.search, &m);
            d.searching = true;
            if (d.search.failed)
                fail_exit("Can't read directory %s: %s!\n", con_name(searched_directory(d.current_pattern)).c_str(),
                          host_error_text());
        }
        if (!found) return nullptr;
        if (m.twin_of.empty()) break;
        leave_out_twin(d, m);
    }
    take_match(d.find_record, m);
    if (!m.dos_form) refuse_host_name(m.host_path, m.host_name);
    return stored_name_of(d, m);
}

// A pointer that next_disk_file did not return for this search makes at() throw.
const DiskFileOrigin& disk_file_origin(const DiskSearch& d, const unsigned char* name) { return d.origins.at(name); }

int open_disk_file(const DiskSearch& d, const unsigned char* name) {
    return host_open_path(disk_file_origin(d, name).host_path, false);
}

void append_new_entry(DiskSearch* search, unsigned char* name) {
    DiskSearch& d = *search;
    check_file_size(disk_file_origin(d, name).found.c_str(), d.find_record.size);
    DirEntry* e = static_cast<DirEntry*>(xmalloc(sizeof(DirEntry)));
    // new_tail is meaningful only once new_list is set; appending at the tail keeps the order of
    // collection.
    if (d.new_list == nullptr)
        d.new_list = e;
    else
        d.new_tail->next = e;
    d.new_tail = e;
    e->name = name;
    e->filepos = 0;
    e->size = static_cast<int32_t>(d.find_record.size);
    stamp_unpack(d.find_record.date, d.find_record.time, e);
    e->next = nullptr;
}

void collect_disk_files(DiskSearch* d) {
    while (unsigned char* name = next_disk_file(d)) append_new_entry(d, name);
    if (d->new_list == nullptr) {
        con_printf("No files.\n");
        host_exit(-2);
    }
}

void end_if_twins_left_out(const DiskSearch& d) {
    // This belongs after the archive is stored, because it ends the run.
    if (d.twins_left_out) host_exit(-1);
}
