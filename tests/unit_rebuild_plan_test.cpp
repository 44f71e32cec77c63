// The plan of a, u, f and d, without running the program: loaded entries, files found and
// patterns in, fates, names, stamps and sizes out. The policies are the command rows' own.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "commands/rebuild_plan.h"
#include "frontend/command_table.h"

namespace {

uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}
uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour * 2048 + minute * 32 + second / 2);
}

const uint16_t kStoredDate = dos_date(2001, 6, 7);
const uint16_t kStoredTime = dos_time(8, 9, 10);
const uint16_t kOlderDate = dos_date(1999, 1, 2);

struct Stored {
    std::string name;
    uint16_t date = kStoredDate;
    uint16_t time = kStoredTime;
};

struct Found {
    std::string name;  // the name it would be stored under
    uint16_t date = kOlderDate;
    uint16_t time = kStoredTime;
    int64_t size = 7;
    std::string path_name = "";  // compared with the stored names; empty: name
};

// Loaded entries as load_directory leaves them (one array, linked in order, the exec entry
// first) over counted names the scene owns.
struct Scene {
    std::deque<std::string> counted;
    std::vector<DirEntry> loaded;
    std::vector<DirEntry> before;
    std::vector<std::string> names_before;  // the bytes of each name

    explicit Scene(const std::vector<Stored>& stored) {
        int32_t pos = 0;
        for (const Stored& s : stored) {
            DirEntry e = {};
            e.name = name(s.name);
            e.filepos = pos;
            e.size = 100 + static_cast<int32_t>(loaded.size());
            pos += e.size;
            stamp_unpack(s.date, s.time, &e);
            loaded.push_back(e);
        }
        for (size_t k = 0; k + 1 < loaded.size(); ++k) loaded[k].next = &loaded[k + 1];
        before = loaded;
        for (const DirEntry& e : loaded) names_before.push_back(counted_text(e.name));
    }
    static std::string counted_text(const unsigned char* name) {
        return std::string(reinterpret_cast<const char*>(name), static_cast<size_t>(name[0]) + 2);
    }
    unsigned char* name(const std::string& text) {
        std::string& c = counted.emplace_back(1, static_cast<char>(text.size()));
        c += text;
        c += '\0';
        return reinterpret_cast<unsigned char*>(c.data());
    }
    RebuildPlan plan(char command, bool update_paths = false) {
        return rebuild_plan_of(loaded.data(), static_cast<int32_t>(loaded.size()), command_row(command).modify,
                               update_paths);
    }
    // Each file found in turn, as the search hands them out; the fates given.
    std::vector<Fate> find(RebuildPlan* plan, const std::vector<Found>& files) {
        std::vector<Fate> fates;
        for (const Found& f : files) {
            const std::string& path = counted.emplace_back(f.path_name.empty() ? f.name : f.path_name);
            fates.push_back(plan_disk_file(plan, {name(f.name), path, f.date, f.time, f.size}));
        }
        return fates;
    }
    // Planning leaves the loaded entries as they were.
    void expect_unchanged() const {
        ASSERT_EQ(loaded.size(), before.size());
        for (size_t k = 0; k < loaded.size(); ++k) {
            const DirEntry &a = loaded[k], &b = before[k];
            EXPECT_TRUE(a.name == b.name && a.filepos == b.filepos && a.size == b.size && a.year == b.year &&
                        a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
                        a.second == b.second && a.next == b.next)
                << "loaded entry " << k;
            EXPECT_EQ(counted_text(a.name), names_before[k]) << "loaded entry " << k;
        }
    }
};

std::string name_of(const PlannedEntry& p) { return name_chars(p.entry.name); }

std::vector<Fate> fates_of(const RebuildPlan& plan) {
    std::vector<Fate> fates;
    for (const PlannedEntry& p : plan.loaded) fates.push_back(p.fate);
    return fates;
}

std::vector<std::string> added_names(const RebuildPlan& plan) {
    std::vector<std::string> names;
    for (const PlannedEntry& p : plan.added) names.push_back(name_of(p));
    return names;
}

const std::vector<Stored> kArchive = {{"GAME.EXE"}, {"A.TXT"}, {"FOO.TXT"}, {"B.TXT"}};

}  // namespace

// a and u alike: an older file replaces the entry, an equal or newer one is added; f drops those.
TEST(RebuildPlan, StampsDecideBetweenReplacedAddedAndDropped) {
    const std::vector<Found> files = {
        {"A.TXT", kOlderDate, kStoredTime, 11},  // older: replaces
        {"B.TXT", kStoredDate, kStoredTime},     // as old: never pairs
        {"NEW.TXT", kOlderDate},                 // no entry of that name
        {"FOO.TXT", dos_date(2020, 1, 2)},       // newer
    };
    for (char command : {'a', 'u', 'f'}) {
        Scene s(kArchive);
        RebuildPlan plan = s.plan(command);
        const bool adds = command != 'f';
        const Fate unpaired = adds ? Fate::added : Fate::kept;
        EXPECT_EQ(s.find(&plan, files), (std::vector<Fate>{Fate::replaced, unpaired, unpaired, unpaired})) << command;
        EXPECT_EQ(fates_of(plan), (std::vector<Fate>{Fate::kept, Fate::replaced, Fate::kept, Fate::kept})) << command;
        const std::vector<std::string> added = {"B.TXT", "NEW.TXT", "FOO.TXT"};
        EXPECT_EQ(added_names(plan), adds ? added : std::vector<std::string>{}) << command;
        // The replaced entry keeps its name, takes the file's size and stamp; the source is the file.
        const PlannedEntry& a = plan.loaded[1];
        EXPECT_EQ(name_of(a), "A.TXT");
        EXPECT_EQ(a.entry.size, 11);
        EXPECT_EQ(a.disk_size, 11);
        EXPECT_EQ(a.entry.filepos, s.loaded[1].filepos);
        EXPECT_EQ(a.entry.year, 99);
        EXPECT_EQ(a.entry.month, 1);
        EXPECT_EQ(a.entry.day, 2);
        EXPECT_NE(a.disk_name, nullptr);
        EXPECT_EQ(plan.loaded[2].disk_name, nullptr);
        s.expect_unchanged();
    }
}

// The stored name must be a tail of the found name that begins at a component boundary.
TEST(RebuildPlan, NamesPairByWholeTrailingComponents) {
    struct Case {
        const char* found;
        int entry;  // the loaded entry it replaces, -1: added
    };
    const Case
        cases[] =
            {
                {"FOO.TXT", 2},       {"SUB\\FOO.TXT", 2},   {"C:FOO.TXT", 2}, {"C:\\X\\FOO.TXT", 2},
                {"XFOO.TXT", -1},     {"SUB\\XFOO.TXT", -1}, {"OO.TXT", -1},   {"FOO.TXT.BAK", -1},
                {"NEW\\GAME.EXE", 0},  // the exec entry pairs like any other
                {"foo.txt", -1},       // byte for byte, no folding of case
            };
    for (const Case& c : cases) {
        Scene s(kArchive);
        RebuildPlan plan = s.plan('a');
        Fate fate = s.find(&plan, {{c.found}})[0];
        EXPECT_EQ(fate, c.entry < 0 ? Fate::added : Fate::replaced) << c.found;
        for (size_t k = 0; k < plan.loaded.size(); ++k)
            EXPECT_EQ(plan.loaded[k].fate, static_cast<int>(k) == c.entry ? Fate::replaced : Fate::kept) << c.found;
        s.expect_unchanged();
    }
}

// Without -p a replaced entry keeps its stored name; with -p it takes the name the file is stored
// under (with -e that is its base name, which the search has made already).
TEST(RebuildPlan, UpdatePathsRenamesTheReplacedEntryOnly) {
    for (bool update_paths : {false, true}) {
        Scene s(kArchive);
        RebuildPlan plan = s.plan('u', update_paths);
        s.find(&plan, {{"SUB\\FOO.TXT"}, {"FOO.TXT", kOlderDate, kStoredTime, 7, "DEEP\\FOO.TXT"}});
        EXPECT_EQ(name_of(plan.loaded[2]), update_paths ? "SUB\\FOO.TXT" : "FOO.TXT");
        EXPECT_EQ(added_names(plan), std::vector<std::string>{"FOO.TXT"});
        s.expect_unchanged();
    }
}

// An entry pairs once per run, and among entries of one name the first in directory order that
// is unpaired and newer takes the file.
TEST(RebuildPlan, EachEntryPairsOnceInDirectoryOrder) {
    const std::vector<Stored> twice = {{"GAME.EXE"}, {"A.TXT", dos_date(1985, 1, 1)}, {"A.TXT"}, {"A.TXT"}};
    for (char command : {'a', 'f'}) {
        Scene s(twice);
        RebuildPlan plan = s.plan(command);
        // The first entry is older than the files: the second and third take them in turn.
        // The second file is older still than the first, which the second entry holds now.
        std::vector<Fate> fates = s.find(&plan, {{"A.TXT"}, {"SUB\\A.TXT", dos_date(1990, 1, 1)}, {"A.TXT"}});
        const Fate unpaired = command == 'f' ? Fate::kept : Fate::added;
        EXPECT_EQ(fates, (std::vector<Fate>{Fate::replaced, Fate::replaced, unpaired})) << command;
        EXPECT_EQ(fates_of(plan), (std::vector<Fate>{Fate::kept, Fate::kept, Fate::replaced, Fate::replaced}));
        s.expect_unchanged();
    }
}

// Stamps compare as calendar time: the packed date first, then the packed time.
TEST(RebuildPlan, StampsCompareByDateThenTime) {
    const uint16_t day1 = dos_date(2003, 5, 6), day2 = dos_date(2003, 5, 7);
    struct Case {
        uint16_t stored_date, stored_time, found_date, found_time;
        bool pairs;
    };
    const Case cases[] = {
        {day1, dos_time(17, 0, 0), day2, dos_time(9, 0, 0), false},   // entry older by the date
        {day2, dos_time(9, 0, 0), day1, dos_time(17, 0, 0), true},    // entry newer by the date
        {day1, dos_time(17, 0, 2), day1, dos_time(17, 0, 0), true},   // same day, two seconds newer
        {day1, dos_time(17, 0, 0), day1, dos_time(17, 0, 0), false},  // equal stamps
        {day1, dos_time(23, 59, 58), day1, dos_time(0, 0, 0), true},  // every hour alike (unsigned)
    };
    for (const Case& c : cases) {
        Scene s({{"GAME.EXE"}, {"A.TXT", c.stored_date, c.stored_time}});
        RebuildPlan plan = s.plan('a');
        Fate fate = s.find(&plan, {{"A.TXT", c.found_date, c.found_time}})[0];
        EXPECT_EQ(fate, c.pairs ? Fate::replaced : Fate::added) << c.stored_date << " " << c.stored_time;
    }
}

// d: the entries the patterns select go, once however often they are selected; the exec entry
// stays, and so does every other entry.
TEST(RebuildPlan, DeleteTakesTheSelectedEntriesButTheExec) {
    struct Case {
        std::vector<std::string> patterns;
        std::vector<Fate> fates;
    };
    const Fate k = Fate::kept, d = Fate::deleted;
    const std::vector<Case> cases = {
        {{"B.TXT"}, {k, k, k, d}},
        {{"A.TXT", "*.TXT", "A.TXT"}, {k, d, d, d}},
        {{"*.*"}, {Fate::kept_as_exec, d, d, d}},
        {{"GAME.EXE"}, {Fate::kept_as_exec, k, k, k}},
        {{"NONE.TXT"}, {k, k, k, k}},
    };
    for (const Case& c : cases) {
        Scene s(kArchive);
        std::vector<std::string> texts = c.patterns;
        std::vector<char*> slots;
        slots.reserve(texts.size() + 1);
        for (std::string& t : texts) slots.push_back(t.data());
        slots.push_back(nullptr);
        RebuildPlan plan = s.plan('d');
        plan_deletions(&plan, s.loaded.data(), PatternList{static_cast<int>(texts.size()), slots.data()});
        EXPECT_EQ(fates_of(plan), c.fates) << c.patterns[0];
        EXPECT_TRUE(plan.added.empty());
        s.expect_unchanged();
    }
}
