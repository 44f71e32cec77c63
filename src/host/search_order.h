#pragma once
// What both directory searches (host_search.cpp) do with the names a directory gives: the
// match against the pattern, the order and the twins. Pure code.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_search.h"

// A file the search found in the directory, matching the pattern.
struct FoundFile {
    std::string upper, host;  // its DOS name in upper case, and its host name
    int64_t size;
    uint16_t date, time;
    bool dos_form;
};

// A directory as the search read it, once per run, however many patterns name it: each name
// that may be a file, with its DOS name. Where the listing does not give a file's size and stamp,
// the search fills them in the first time a pattern matches it (known).
struct ListedFile {
    FoundFile file;
    bool known;    // file.size, file.date and file.time are filled, and regular tells
    bool regular;  // a regular file (a link is taken as what it names)
};
struct SearchListing {
    std::vector<ListedFile> files;
    std::unordered_map<std::string, std::vector<size_t>> by_name;  // exact_match_key -> files
};

// The listing of dir read before in this run, or null.
SearchListing* known_search_listing(const std::string& dir);
// Keeps the listing just read of dir, indexed by name.
SearchListing* keep_search_listing(const std::string& dir, SearchListing fresh);
// Drops every listing: the program changed a directory, or files may have come meanwhile.
void forget_search_listings();
// The files of l whose DOS names match name_part, in the listing's order.
std::vector<size_t> matching_files(const SearchListing& l, const std::string& name_part);

// Starts the search afresh for a pattern: its directory part (with its last separator, or a
// drive prefix) and name part, and the host path of that directory (empty: the current one).
std::string start_search(const char* pattern, HostSearch* search, std::string* dir_part, std::string* name_part);
// The DOS name of a host name, in upper case (*dos_form false when the name has no DOS form).
void found_name_upper(const std::string& host, std::string* upper, bool* dos_form);
// Sorts the files found (by upper-case name, ties by host name) and reports them as the
// search's matches, each at prefix + its host name.
void report_matches(const std::string& prefix, std::vector<FoundFile>* all, HostSearch* search);
