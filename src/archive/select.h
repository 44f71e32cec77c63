#pragma once
// Selecting loaded entries by the PatternList.
#include "archive/layout.h"

// Where the walk of next_selected_entry stands.
struct SelectionCursor {
    DirEntry* sel_entry;
    char** sel_pattern;
};

extern SelectionCursor selection;

void reset_selection();  // the next walk starts at the first pattern and entry
// The system's own name test (not the DOS search rule); byte for byte, no case folding.
bool name_matches(const char* name, const char* pattern);
// Every entry that a pattern selects, pattern by pattern, each in list order; null at the end.
DirEntry* next_selected_entry();
