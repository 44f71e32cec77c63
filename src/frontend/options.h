#pragma once
// Option flags and the PatternList, set up by the front end.

extern unsigned char opt_exclude_paths;  // -e
extern unsigned char opt_update_paths;   // -p

// Patterns in command-line order (upper case, backslash separators), or the single "*.*";
// a null slot stands behind the last one.
struct PatternList {
    int count;
    char** patterns;
};
extern PatternList pattern_list;

void set_patterns(char** patterns, int count);  // count 0 gives the single "*.*"
