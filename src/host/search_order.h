#pragma once
// What both directory searches (host_search.cpp) do with the names a directory gives: the
// match against the pattern, the order and the twins. Pure code.
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_search.h"

// A file the search found in the directory, matching the pattern.
struct FoundFile {
    std::string upper, host;  // its DOS name in upper case, and its host name
    int64_t size;
    uint16_t date, time;
    bool dos_form;
};

// Starts the search afresh for a pattern: its directory part (with its last separator, or a
// drive prefix) and name part, and the host path of that directory (empty: the current one).
std::string start_search(const char* pattern, HostSearch* search, std::string* dir_part, std::string* name_part);
// Whether the DOS name of a host name (*upper, in upper case; *dos_form false when the name
// has no DOS form) matches name_part.
bool found_name_matches(const std::string& host, const std::string& name_part, std::string* upper, bool* dos_form);
// Sorts the files found (by upper-case name, ties by host name) and reports them as the
// search's matches, each at prefix + its host name.
void report_matches(const std::string& prefix, std::vector<FoundFile>* all, HostSearch* search);
