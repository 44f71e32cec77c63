#include "fileio/collect.h"

#include <cstring>

#include "frontend/alloc.h"
#include "frontend/options.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_search.h"

FindRecord find_record = {};
DirEntry* new_list = nullptr;

namespace {

DirEntry* new_tail = nullptr;
HostSearch search;
bool searching = false;
const char* current_pattern = nullptr;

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

    size_t dir_length = directory_part_length(current_pattern);
    size_t length = dir_length + std::strlen(find_record.name);
    if (length > 255) {
        con_end_line();
        con_printf("Name %.*s%s is longer than %d characters!\n", static_cast<int>(dir_length), current_pattern,
                   find_record.name, MAX_NAME_CHARS);
        host_exit(-1);
    }
    unsigned char* name = static_cast<unsigned char*>(xmalloc(length + 2));
    name[0] = static_cast<unsigned char>(length);
    std::memcpy(name + 1, current_pattern, dir_length);
    std::memcpy(name + 1 + dir_length, find_record.name, length - dir_length);
    name[length + 1] = 0;
    return name;
}

void append_new_entry(unsigned char* name) {
    if (find_record.size > MAX_ARCHIVE_BYTES) {
        con_end_line();
        con_printf("File %s is larger than %lld bytes!\n", name_chars(name), static_cast<long long>(MAX_ARCHIVE_BYTES));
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
