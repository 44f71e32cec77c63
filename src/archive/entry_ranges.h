#pragma once
// Where the entries that a command will write lie in the archive file.
#include <cstddef>
#include <cstdint>

#include "archive/layout.h"

// True when the entries lie inside the archive's data and share no byte: `exec_entry` is
// the executable part [0, exec_size); every other entry lies between the executable part and
// the directory (dir_pos); no two overlap. An entry given more than once counts once; an
// empty entry overlaps nothing. Sorts `entries`; linear after the sort.
bool entry_ranges_ok(const DirEntry** entries, size_t count, const DirEntry* exec_entry, int64_t exec_size,
                     int64_t dir_pos);
