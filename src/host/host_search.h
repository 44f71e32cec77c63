#pragma once
// Directory search: the regular files of one directory matching a DOS wildcard pattern,
// in the directory's own order (sorted by upper-case name, ties by host name). Of host names
// that give one DOS name, the one the resolver opens comes first, the others follow it as its
// twins (twin_of).
#include <cstdint>
#include <string>
#include <vector>

struct HostMatch {
    std::string name;       // as reported: the DOS name (code page 437), in DOS upper case
    std::string host_path;  // the file the search found, to open it by
    std::string host_name;  // its own name there, the last part of host_path
    bool dos_form;          // false: no DOS name can spell it (code page 437 lacks a character,
                            // or it holds '\\', ':' or a control code)
    std::string twin_of;    // not empty: another host name gives the same DOS name, and this
                            // file (its host path) is the one the name opens; reported after it
    int64_t size;
    uint16_t date;
    uint16_t time;
};

struct HostSearch {
    std::vector<HostMatch> matches;
    size_t next = 0;
    bool failed = false;  // the directory could not be read: host_error_text() tells why
};

// DOS wildcard rule, extended to names of any length; compares by DOS upper case.
bool dos_wildcard_match(const char* name, const char* pattern);
// Starts a search for a pattern such as SUB\*.TXT; false when nothing matches, or when the
// directory exists but cannot be read (search->failed; a missing directory holds nothing).
bool host_find_first(const char* pattern, HostSearch* search, HostMatch* found);
bool host_find_next(HostSearch* search, HostMatch* found);
