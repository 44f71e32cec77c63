#include "fileio/collect.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "frontend/alloc.h"
#include "frontend/options.h"
#include "frontend/path_basename.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "host/host_search.h"

FindRecord find_record = {};
DirEntry* new_list = nullptr;

namespace {

DirEntry* new_tail = nullptr;
HostSearch search;
bool searching = false;
const char* current_pattern = nullptr;
// Where each name handed out came from.
std::unordered_map<const unsigned char*, DiskFileOrigin> origins;

bool take_match(const HostMatch& m) {
    find_record.attribute = 0;
    find_record.time = m.time;
    find_record.date = m.date;
    find_record.size = m.size;
    std::strncpy(find_record.name, m.name.c_str(), sizeof find_record.name - 1);
    find_record.name[sizeof find_record.name - 1] = '\0';
    return true;
}

size_t directory_part_length(const char* pattern) {
    const char* slash = std::strrchr(pattern, '\\');
    if (slash != nullptr) return static_cast<size_t>(slash - pattern) + 1;
    if (pattern[0] != '\0' && pattern[1] == ':') return 2;
    return 0;
}

}  // namespace

unsigned char* next_disk_file() {
    HostMatch m;
    bool found = searching && host_find_next(&search, &m);
    while (!found && pattern_list.count > 0) {
        current_pattern = *pattern_list.patterns;
        ++pattern_list.patterns;
        --pattern_list.count;
        found = host_find_first(current_pattern, &search, &m);
        searching = true;
    }
    if (!found) return nullptr;
    take_match(m);
    if (!m.dos_form) {
        con_end_line();
        con_printf("Name %s cannot be stored as a DOS name!\n", con_host_name(m.host_path).c_str());
        host_exit(-1);
    }

    // The name as found, and the part of it that is stored.
    size_t dir_length = directory_part_length(current_pattern);
    std::string found_name = std::string(current_pattern, dir_length) + find_record.name;
    const char* stored = stored_name_part(found_name.c_str());
    size_t length = std::strlen(stored);
    if (length > 255) {
        con_end_line();
        con_printf("Name %s is longer than %d characters!\n", con_name(found_name).c_str(), MAX_NAME_CHARS);
        host_exit(-1);
    }
    unsigned char* name = static_cast<unsigned char*>(xmalloc(length + 2));
    name[0] = static_cast<unsigned char>(length);
    std::memcpy(name + 1, stored, length + 1);
    origins[name] = DiskFileOrigin{std::move(m.host_path), std::move(found_name)};
    return name;
}

const DiskFileOrigin& disk_file_origin(const unsigned char* name) { return origins.at(name); }

int open_disk_file(const unsigned char* name) { return host_open_path(disk_file_origin(name).host_path, false); }

void append_new_entry(unsigned char* name) {
    if (find_record.size > MAX_ARCHIVE_BYTES) {
        con_end_line();
        con_printf("File %s is larger than %lld bytes!\n", con_name(disk_file_origin(name).found).c_str(),
                   static_cast<long long>(MAX_ARCHIVE_BYTES));
        host_exit(-1);
    }
    DirEntry* e = static_cast<DirEntry*>(xmalloc(sizeof(DirEntry)));
    if (new_list == nullptr)
        new_list = e;
    else
        new_tail->next = e;
    new_tail = e;
    e->name = name;
    e->filepos = 0;
    e->size = static_cast<int32_t>(find_record.size);
    stamp_unpack(find_record.date, find_record.time, e);
    e->next = nullptr;
}

void collect_disk_files() {
    while (unsigned char* name = next_disk_file()) append_new_entry(name);
    if (new_list == nullptr) {
        con_printf("No files.\n");
        host_exit(-2);
    }
}
