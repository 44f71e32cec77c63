#pragma once
// The plan of a rebuild (a, u, f, d): what becomes of each loaded entry and which disk files
// become new entries, decided from the loaded directory and the files found. Planning changes
// nothing: the loaded entries stay as they are, and a plan can be thrown away.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/layout.h"
#include "commands/command.h"
#include "support/options.h"

enum class Fate {
    kept,          // copied from the old archive
    replaced,      // by the disk file it paired with
    deleted,       // d
    kept_as_exec,  // d selected the exec entry, which cannot go
    added,         // a, u: a disk file that paired with no entry
};

// One entry of the plan: its fate and the entry as it will be stored (name, size, stamp; a
// kept entry's filepos is where its data stands in the old archive). A disk file's entry also
// has the name the search handed out (disk_name), by which it is opened, and the size the search
// reported (disk_size), which the limits are checked with.
struct PlannedEntry {
    Fate fate = Fate::kept;
    DirEntry entry = {};
    const unsigned char* disk_name = nullptr;
    int64_t disk_size = 0;
};

// A file found on disk: the name an entry stores it under (as the search made it), the name
// compared with the stored names, and its stamp and size as the search reported them.
struct DiskCandidate {
    unsigned char* name;
    std::string_view path_name;
    uint16_t date;
    uint16_t time;
    int64_t size;
};

struct RebuildPlan {
    ModifyPolicy policy;
    bool update_paths;                 // -p: a replaced entry takes the disk file's name
    std::vector<PlannedEntry> loaded;  // one for each loaded entry, in directory order
    std::vector<PlannedEntry> added;   // in the order found
    // The loaded entries' numbers by name, each list in directory order: the pairing's index.
    std::unordered_map<std::string_view, std::vector<int32_t>> by_name;
};

// Every loaded entry kept. The count entries of loaded are linked through next, the exec
// entry first; they must outlive the plan.
RebuildPlan rebuild_plan_of(const DirEntry* loaded, int32_t count, ModifyPolicy policy, bool update_paths);
// a, u, f: one file found, in the order found. It replaces the first entry (in directory
// order) that is unpaired, whose whole name is a tail of path_name beginning at a component
// boundary, and that is newer than the file; else a and u add it. The fate it was given;
// kept when it was dropped (f), and the name is then the caller's again.
Fate plan_disk_file(RebuildPlan* plan, const DiskCandidate& file);
// d: every entry the patterns select goes, the exec entry excepted; an entry selected twice
// goes once.
void plan_deletions(RebuildPlan* plan, DirEntry* loaded, const PatternList& patterns);
// The entry's stamp is strictly later than the DOS date and time given.
bool entry_is_later(const DirEntry& entry, uint16_t date, uint16_t time);
