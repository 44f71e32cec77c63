/*
 * Checks the entries' bounds first, then sorts them by position, so that one pass against the end
 * of the bytes taken so far finds an overlap.
 */
#include "archive/entry_ranges.h"

#include <algorithm>

bool entry_ranges_ok(const DirEntry** entries, size_t count, const DirEntry* exec_entry, int64_t exec_size,
                     int64_t dir_pos) {
    if (exec_size < 0 || exec_size > dir_pos) return false;
    for (size_t i = 0; i < count; ++i) {
        const DirEntry* e = entries[i];
        if (e == exec_entry) continue;
        if (e->filepos < exec_size || e->size < 0 || int64_t{e->filepos} + e->size > dir_pos) return false;
    }
    std::sort(entries, entries + count, [](const DirEntry* a, const DirEntry* b) {
        if (a->filepos != b->filepos) return a->filepos < b->filepos;
        return a < b;  // the same entry twice comes together
    });
    int64_t covered = 0;  // end of the bytes taken so far
    for (size_t i = 0; i < count; ++i) {
        const DirEntry* e = entries[i];
        if (i > 0 && e == entries[i - 1]) continue;
        if (e->size == 0) continue;
        // Entries may touch: after one at 100 with 50 bytes, covered is 150, so the next may start
        // at 150 but not at 149.
        if (e->filepos < covered) return false;
        covered = int64_t{e->filepos} + e->size;
    }
    return true;
}
