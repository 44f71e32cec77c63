#include "archive/select.h"

#include <cstring>

#include "archive/archive_state.h"
#include "support/options.h"

SelectionCursor selection = {nullptr, nullptr};

void reset_selection() { selection = SelectionCursor{nullptr, nullptr}; }

bool name_matches(const char* name, const char* pattern) {
    const size_t m = std::strlen(pattern);
    const size_t n = std::strlen(name);
    size_t i = 0, j = 0;  // j == n is the end of the name, j == n + 1 past it
    while (i < m) {
        char c = pattern[i];
        if (c == '*') {
            const char* dot = std::strchr(pattern + i, '.');
            if (dot == nullptr) return true;
            size_t d = static_cast<size_t>(dot - pattern);
            const char* name_dot = j < n ? static_cast<const char*>(std::memchr(name + j, '.', n - j)) : nullptr;
            if (name_dot == nullptr) return pattern[d + 1] == '*';
            i = d;
            j = static_cast<size_t>(name_dot - name);
        } else if (c != '?' && !(j < n && name[j] == c)) {
            return false;
        }
        if (j == n + 1) return false;  // the advance step
        ++i;
        ++j;
    }
    return j == n;
}

DirEntry* next_selected_entry() {
    DirEntry*& sel_entry = selection.sel_entry;
    char**& sel_pattern = selection.sel_pattern;
    DirEntry* dir_list = archive_state.dir_list;
    if (sel_entry == nullptr && sel_pattern == nullptr) {
        sel_entry = dir_list;
        sel_pattern = options.pattern_list.patterns;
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
