#pragma once
// Selecting loaded entries by the PatternList.
#include "archive/layout.h"

extern DirEntry* sel_entry;
extern char** sel_pattern;

// The system's own name test (not the DOS search rule); byte for byte, no case folding.
bool name_matches(const char* name, const char* pattern);
// Every entry that a pattern selects, pattern by pattern, each in list order; null at the end.
DirEntry* next_selected_entry();
