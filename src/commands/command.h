#pragma once
// One command of the command line, as the dispatch table holds it: what it does to the archive
// and to a file that is none, and how it treats entries and names. The front end finds the row
// by its letter; everything after that receives the row.
#include "support/options.h"

// What a command does with a file that is no archive.
enum class WithoutArchive {
    made_by_command,  // c: the command makes it one; on an archive it offers to add instead
    refused,          // l: "Not an Ovra(tm)-archive!" and its refusal, exit code -1
    create_offered,   // the others: "Not an Ovra(tm)-archive! Create a new one? [Y/N]"
};

// What is read of an archive once it is open.
enum class ArchiveOpen {
    directory,  // the directory is loaded (load_directory) before the command runs
    trailer,    // c: only the trailer, to tell whether the file is an archive already
};

// What a rebuild does with disk files and stored entries (a, u, f, d).
struct ModifyPolicy {
    bool pairs_disk_files = false;  // a, u, f: a found file replaces the stored entry it pairs with
    bool adds_unpaired = false;     // a, u: a found file that pairs with none becomes a new entry
    bool deletes_selected = false;  // d: the entries the patterns select go (the exec entry stays)
};

struct Command {
    char letter = 0;
    const char* usage = "";     // what its line in the usage text says
    bool writes = false;        // opens the archive for writing, and waits for the writers' turn
    bool stores_files = false;  // stores disk files, whose names must have a DOS form
    WithoutArchive without = WithoutArchive::create_offered;
    ArchiveOpen open = ArchiveOpen::directory;
    ModifyPolicy modify = {};
    bool keeps_paths = true;  // e: an entry is written under its last component only
    void (*run)(const Command& command, const CommandRequest& request) = nullptr;
};
