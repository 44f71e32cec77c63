#include "commands/rebuild_plan.h"

#include "archive/select.h"

namespace {

std::string_view name_view(const unsigned char* name) {
    return {name_chars(name), static_cast<size_t>(name_length(name))};
}

// The entry that takes a file found: see plan_disk_file. -1 for none.
int32_t find_pairing_entry(const RebuildPlan& plan, const DiskCandidate& file) {
    int32_t best = -1;
    const std::string_view found = file.path_name;
    for (size_t start = 0; start <= found.size(); ++start) {
        bool boundary = start == 0 || found[start - 1] == '\\' || (start == 2 && found[0] != '\0' && found[1] == ':');
        if (!boundary) continue;
        auto it = plan.by_name.find(found.substr(start));
        if (it == plan.by_name.end()) continue;
        for (int32_t k : it->second) {
            if (best >= 0 && k >= best) break;
            const PlannedEntry& p = plan.loaded[static_cast<size_t>(k)];
            if (p.fate == Fate::kept && entry_is_later(p.entry, file.date, file.time)) {
                best = k;
                break;
            }
        }
    }
    return best;
}

}  // namespace

RebuildPlan rebuild_plan_of(const DirEntry* loaded, int32_t count, ModifyPolicy policy, bool update_paths) {
    RebuildPlan plan{policy, update_paths, {}, {}, {}};
    plan.loaded.reserve(static_cast<size_t>(count));
    plan.by_name.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k, loaded = loaded->next) {
        plan.loaded.push_back(PlannedEntry{Fate::kept, *loaded});
        plan.loaded.back().entry.next = nullptr;
        plan.by_name[name_view(loaded->name)].push_back(k);
    }
    return plan;
}

Fate plan_disk_file(RebuildPlan* plan, const DiskCandidate& file) {
    const int32_t k = find_pairing_entry(*plan, file);
    if (k < 0 && !plan->policy.adds_unpaired) return Fate::kept;
    PlannedEntry p{Fate::added, {}, file.name, file.size};
    if (k >= 0) p = PlannedEntry{Fate::replaced, plan->loaded[static_cast<size_t>(k)].entry, file.name, file.size};
    // The name stays the stored one when the file replaces an entry, unless -p.
    if (k < 0 || plan->update_paths) p.entry.name = file.name;
    p.entry.size = static_cast<int32_t>(file.size);
    stamp_unpack(file.date, file.time, &p.entry);
    if (k >= 0)
        plan->loaded[static_cast<size_t>(k)] = p;
    else
        plan->added.push_back(p);
    return p.fate;
}

void plan_deletions(RebuildPlan* plan, DirEntry* loaded, const PatternList& patterns) {
    SelectionCursor selection = selection_of(loaded, patterns);
    while (const DirEntry* e = next_selected_entry(&selection))
        plan->loaded[static_cast<size_t>(e - loaded)].fate = e == loaded ? Fate::kept_as_exec : Fate::deleted;
}

bool entry_is_later(const DirEntry& entry, uint16_t date, uint16_t time) {
    uint16_t entry_date, entry_time;
    stamp_pack(entry, &entry_date, &entry_time);
    if (entry_date != date) return entry_date > date;
    return entry_time > time;
}
