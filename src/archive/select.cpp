/*
 * Hands out one matching entry per call, walking the whole list for one pattern before turning to
 * the next. The cursor keeps the place between calls, so an entry that matches two patterns comes
 * out twice. Names are compared byte for byte, so case matters.
 */
#include "archive/select.h"

#include <cstring>

SelectionCursor selection_of(DirEntry* list, const PatternList& patterns) {
    return SelectionCursor{list, patterns.patterns, nullptr, nullptr};
}

bool name_matches(const char* name, const char* pattern) {
    const size_t m = std::strlen(pattern);
    const size_t n = std::strlen(name);
    size_t i = 0, j = 0;  // j == n is the end of the name, j == n + 1 past it
    while (i < m) {
        char c = pattern[i];
        if (c == '*') {
            // A '*' jumps to the next dot on both sides, and the advance step then passes both:
            // *.TXT on A.TXT goes on at i = 2, j = 2.
            const char* dot = std::strchr(pattern + i, '.');
            if (dot == nullptr) return true;
            size_t d = static_cast<size_t>(dot - pattern);
            const char* name_dot = j < n ? static_cast<const char*>(std::memchr(name + j, '.', n - j)) : nullptr;
            // With no dot left in the name, README fits *.* but not *.TXT.
            if (name_dot == nullptr) return pattern[d + 1] == '*';
            i = d;
            j = static_cast<size_t>(name_dot - name);
        } else if (c != '?' && !(j < n && name[j] == c)) {
            return false;
        }
        // A '?' may step one past the name's end, which only a later '*' still accepts: A? rejects
        // A, while A?* takes it.
        if (j == n + 1) return false;  // the advance step
        ++i;
        ++j;
    }
    return j == n;
}

DirEntry* next_selected_entry(SelectionCursor* cursor) {
    DirEntry*& sel_entry = cursor->sel_entry;
    char**& sel_pattern = cursor->sel_pattern;
    DirEntry* dir_list = cursor->list;
    // Both null marks a fresh cursor; after the last pattern sel_pattern stays set, so further
    // calls keep returning null.
    if (sel_entry == nullptr && sel_pattern == nullptr) {
        if (cursor->patterns[0] == nullptr) return nullptr;  // every pattern given was unspellable
        sel_entry = dir_list;
        sel_pattern = cursor->patterns;
    } else if (sel_entry != nullptr) {
        sel_entry = sel_entry->next;
    }
    for (;;) {
        if (sel_entry == nullptr) {
            if (sel_pattern[1] == nullptr) return nullptr;
            ++sel_pattern;
            sel_entry = dir_list;
        }
        while (sel_entry != nullptr && !name_matches(name_chars(sel_entry->name), *sel_pattern))
            sel_entry = sel_entry->next;
        if (sel_entry != nullptr) return sel_entry;
    }
}
