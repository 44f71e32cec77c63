#pragma once
// The resolver's listings of directories, kept by both host layers (host_paths.cpp reads a
// directory; this is how its names are matched). Pure code.
#include <string>
#include <unordered_map>
#include <unordered_set>

// A directory's names, read once per run: the program's own changes keep it true
// (resolver_note_added / resolver_note_removed), so no lookup has to ask the directory again.
struct DirListing {
    std::unordered_set<std::string> names;                // host names as they are
    std::unordered_map<std::string, std::string> folded;  // upper-case name -> first host name
    bool found_empty = false;                             // it held no name when it was read
};

// The listing of dir read before, or null.
DirListing* known_listing(const std::string& dir);
// Keeps the listing just read of dir.
DirListing* keep_listing(const std::string& dir, DirListing fresh);
void forget_listings();
void listing_add(DirListing* d, const std::string& name);
// The host name the DOS component (code page 437) names in d: its exact spelling (its
// UTF-8 form, given in *host), else the first host name with its DOS upper case (put in *host).
// False when d holds neither.
bool listing_find(const DirListing& d, const std::string& component, std::string* host);
