#pragma once
// What the command line asks for: the option flags and the PatternList.
#include <string>

// Patterns in command-line order (code page 437, DOS upper case, backslash separators), or
// the single "*.*"; a null slot stands behind the last one. Empty (a null first slot) when
// every pattern given has a character that code page 437 lacks.
struct PatternList {
    int count;
    char** patterns;
};

struct Options {
    unsigned char opt_exclude_paths;  // -e
    unsigned char opt_update_paths;   // -p
    PatternList pattern_list;
    std::string pattern_without_dos_form;  // the first such pattern, as typed; empty if none
};

extern Options options;

void reset_options();                           // no flags, no patterns
void set_patterns(char** patterns, int count);  // count 0 gives the single "*.*"
