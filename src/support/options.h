#pragma once
// What the command line asks for: the option flags, the PatternList and the archive, in one
// request record that the front end builds and hands down to the command.
#include <string>

// Patterns in command-line order (code page 437, DOS upper case, backslash separators), or
// the single "*.*"; a null slot stands behind the last one. Empty (a null first slot) when
// every pattern given has a character that code page 437 lacks.
struct PatternList {
    int count;
    char** patterns;
};

struct Options {
    unsigned char opt_exclude_paths = 0;  // -e
    unsigned char opt_update_paths = 0;   // -p
    PatternList pattern_list = {0, nullptr};
    std::string pattern_without_dos_form;  // the first such pattern, as typed; empty if none
};

// The archive a command works on: the path as typed, in its DOS form, which messages show and
// the exec entry's name is made from; and the host path of the file it names, which
// open_command_archive makes the target of any links.
struct ArchiveName {
    std::string shown;
    std::string host_path;
    // The path as the exec entry's name is made from it: '_' for each character code page 437
    // lacks (host_text_to_dos_stored); empty: shown.
    std::string stored;
    // open_command_archive could open the file for reading only, where writing it is refused
    // while it is in use (a running program): c then builds the new file beside it.
    bool read_only = false;
};

struct CommandRequest {
    Options options;
    ArchiveName archive;
};

// The patterns into options->pattern_list; count 0 gives the single "*.*".
void set_patterns(Options* options, char** patterns, int count);
