#pragma once
// Option flags and the PatternList, set up by the front end.
#include <string>

extern unsigned char opt_exclude_paths;  // -e
extern unsigned char opt_update_paths;   // -p

// Patterns in command-line order (code page 437, DOS upper case, backslash separators), or
// the single "*.*"; a null slot stands behind the last one. The list is empty when every
// pattern given has a character that code page 437 lacks.
struct PatternList {
    int count;
    char** patterns;
};
extern PatternList pattern_list;

void set_patterns(char** patterns, int count);  // count 0 gives the single "*.*"
// The first pattern, as typed, that code page 437 cannot spell; empty when there is none.
extern std::string pattern_without_dos_form;
