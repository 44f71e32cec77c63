#pragma once
// Collecting files from disk through the PatternList.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "archive/layout.h"
#include "host/host_search.h"
#include "support/options.h"

// The latest disk match, as the directory search reports it.
struct FindRecord {
    uint16_t time;
    uint16_t date;
    int64_t size;
    char name[256];  // upper case; empty before the first match
};

// A name that next_disk_file returned: the file the search found; the name as found (the
// pattern's directory part and the file's DOS name), shown while it is copied; and the part of
// that which stands for the file in the archive (stored_name_part), which pairing compares
// with the stored names. The name itself is the one an entry stores: that part, or with -e
// its base name.
struct DiskFileOrigin {
    std::string host_path;
    std::string found;
    std::string path_name;
};

// One command's search through the PatternList: where it stands, and what it has collected.
// The command owns it; it has its own cursor through the patterns, which it leaves as they are.
struct DiskSearch {
    DiskSearch(const PatternList& patterns, bool exclude_paths)
        : next_pattern(patterns.patterns), patterns_left(patterns.count), exclude_paths(exclude_paths) {}
    FindRecord find_record = {};
    DirEntry* new_list = nullptr;  // the entries made from disk files, in collection order
    DirEntry* new_tail = nullptr;
    HostSearch search;
    bool searching = false;
    char* const* next_pattern;
    int patterns_left;
    const char* current_pattern = nullptr;
    bool exclude_paths;                                                // -e: names are stored without their directory
    std::unordered_map<const unsigned char*, DiskFileOrigin> origins;  // of every name handed out
    std::unordered_set<std::string> twins_named;  // host paths left out for another of the same DOS name
    bool twins_left_out = false;                  // a host name was left out so
};

// The next matching file as a new counted name, the name an entry stores (the stored part of
// the pattern's directory part and the name found; with -e its base name), or null when the
// PatternList is used up. A found name without a DOS form, or a stored name too long for the
// format, ends the program. A host name that gives the DOS name of another, which is the file
// stored, is named in one line, once however many patterns meet it, and left out
// (twins_left_out): the command that stores ends with exit code -1 once done
// (end_if_twins_left_out).
unsigned char* next_disk_file(DiskSearch* d);
const DiskFileOrigin& disk_file_origin(const DiskSearch& d, const unsigned char* name);
// Opens the file behind such a name for reading; -1 on failure.
int open_disk_file(const DiskSearch& d, const unsigned char* name);
// Appends an entry for the file find_record describes; takes ownership of the name.
void append_new_entry(DiskSearch* d, unsigned char* name);
// All matching files into new_list; "No files." and exit code -2 when there are none.
void collect_disk_files(DiskSearch* d);
// Ends the run with exit code -1 when the search left out a twin: the user asked for a file
// that is not stored.
void end_if_twins_left_out(const DiskSearch& d);
