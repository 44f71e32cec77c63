#pragma once
// Selecting loaded entries by the PatternList.
#include "archive/layout.h"
#include "support/options.h"

// A walk of next_selected_entry: the entries and the patterns, and where it stands.
struct SelectionCursor {
    DirEntry* list;
    char** patterns;  // the PatternList's slots, a null one behind the last
    DirEntry* sel_entry;
    char** sel_pattern;
};

// A walk of list by patterns, from the first pattern and entry.
SelectionCursor selection_of(DirEntry* list, const PatternList& patterns);
// The system's own name test (not the DOS search rule); byte for byte, no case folding.
bool name_matches(const char* name, const char* pattern);
// Every entry that a pattern selects, pattern by pattern, each in list order; null at the end.
DirEntry* next_selected_entry(SelectionCursor* cursor);
