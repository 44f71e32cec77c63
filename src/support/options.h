#pragma once
// What the command line asks for: the option flags and the PatternList.

// Patterns in command-line order (upper case, backslash separators), or the single "*.*";
// a null slot stands behind the last one.
struct PatternList {
    int count;
    char** patterns;
};

struct Options {
    unsigned char opt_exclude_paths;  // -e
    unsigned char opt_update_paths;   // -p
    PatternList pattern_list;
};

extern Options options;

void reset_options();                           // no flags, no patterns
void set_patterns(char** patterns, int count);  // count 0 gives the single "*.*"
