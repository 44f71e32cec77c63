#pragma once
// The format's limits, checked before a byte of a new or rebuilt archive is written.
#include <cstdint>

struct ArchivePlan {
    int64_t bytes;        // executable part plus entry data so far
    int64_t entries;      // stored entries (the exec entry not counted)
    int64_t names_bytes;  // sum of the NameRecords' lengths
};

// Ends the program with a message when a file of that size cannot be stored.
void check_file_size(const char* name, int64_t size);
// Start with the executable part's length.
void plan_begin(ArchivePlan* plan, int64_t exec_size);
// Adds one stored entry; name is the name that will be stored. Ends the program with a
// message when an entry is too large or its name too long.
void plan_add(ArchivePlan* plan, const char* name, int name_chars, int64_t size);
// Ends the program with a message when the whole does not fit the format.
void plan_check(const ArchivePlan& plan);
// The length of the archive planned: its bytes, directory, names, header and trailer.
int64_t plan_archive_length(const ArchivePlan& plan);
