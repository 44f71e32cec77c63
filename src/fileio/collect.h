#pragma once
// Collecting files from disk through the PatternList.
#include <cstdint>

#include "archive/layout.h"
#include "host/host_search.h"

// The latest disk match, as the directory search reports it.
struct FindRecord {
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    int64_t size;
    char name[256];  // upper case; empty before the first match
};

// Where the search through the PatternList stands, and what it has collected.
struct DiskSearch {
    FindRecord find_record;
    DirEntry* new_list;  // the entries made from disk files, in collection order
    DirEntry* new_tail;
    HostSearch search;
    bool searching;
    const char* current_pattern;
};

extern DiskSearch disk_search;

void reset_disk_search();  // no match yet, nothing collected
// The next matching file as a new counted name (the pattern's directory part and the name
// found), or null when the PatternList is used up.
unsigned char* next_disk_file();
// Appends an entry for the file find_record describes; takes ownership of the name.
void append_new_entry(unsigned char* name);
// All matching files into new_list; "No files." and exit code -2 when there are none.
void collect_disk_files();
