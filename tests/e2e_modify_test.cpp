// Changing archives with a, u, f and d through the built binary: pairing, rebuilding,
// deleting, and putting the new archive in place without ever losing the old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;

namespace {

const std::string kTmp = "~OVRA~~~.TMP";

// One entry as found in the file.
struct Entry {
    std::string name;
    std::string data;
    int stamp[6];  // year - 1900, month, day, hour, minute, second
};

bool operator==(const Entry& a, const Entry& b) {
    return a.name == b.name && a.data == b.data && std::equal(a.stamp, a.stamp + 6, b.stamp);
}

std::ostream& operator<<(std::ostream& os, const Entry& e) {
    os << e.name << " (" << e.data.size() << " bytes) " << e.stamp[0] << "-" << e.stamp[1] << "-" << e.stamp[2] << " "
       << e.stamp[3] << ":" << e.stamp[4] << ":" << e.stamp[5];
    return os;
}

// The entries of an archive read as it is written (parse_written); none when it is no archive.
std::vector<Entry> entries_of(const ParsedArchive& a) {
    std::vector<Entry> entries;
    if (!a.archive()) return entries;
    for (const ParsedEntry& e : a.entries) {
        Entry entry{e.name, e.data, {}};
        std::copy(e.stamp, e.stamp + 6, entry.stamp);
        entries.push_back(entry);
    }
    return entries;
}

Entry entry(const std::string& name, const std::string& data, int y, int mo, int d, int h, int mi, int s) {
    return Entry{name, data, {y, mo, d, h, mi, s}};
}

StoredFile stored(const Entry& e) {
    StoredFile f;
    f.name = e.name;
    f.data = e.data;
    f.year = static_cast<uint8_t>(e.stamp[0]);
    f.month = static_cast<uint8_t>(e.stamp[1]);
    f.day = static_cast<uint8_t>(e.stamp[2]);
    f.hour = static_cast<uint8_t>(e.stamp[3]);
    f.minute = static_cast<uint8_t>(e.stamp[4]);
    f.second = static_cast<uint8_t>(e.stamp[5]);
    return f;
}

const std::string kExec = pattern_bytes(300, 5);

// GAME.EXE in dir: kExec and the given entries.
std::string make_archive(const TempDir& dir, const std::vector<Entry>& entries, const std::string& name = "GAME.EXE") {
    ArchiveImage image;
    image.exec = kExec;
    for (const Entry& e : entries) image.files.push_back(stored(e));
    std::string bytes = image.bytes();
    write_file(dir / name, bytes);
    return bytes;
}

// A disk file with a stamp in local time.
void disk_file(const TempDir& dir, const std::string& name, const std::string& data, int y, int mo, int d, int h,
               int mi, int s) {
    write_file(dir / name, data);
    set_mtime(dir / name, y, mo, d, h, mi, s);
}

const Runner run{};

std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// A TempDir under the given directory.
std::unique_ptr<TempDir> temp_dir_in(const char* base) {
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", base, 1);
    auto dir = std::make_unique<TempDir>();
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    return dir;
}

const Entry kA = entry("A.TXT", "alpha data", 95, 4, 3, 14, 5, 8);
const Entry kB = entry("B.TXT", "bravo, a little longer", 96, 5, 6, 7, 8, 10);
const Entry kC = entry("C.TXT", "c", 97, 8, 9, 10, 11, 12);
const Entry kD = entry("D.TXT", "delta delta delta", 98, 11, 12, 13, 14, 16);

}  // namespace

// A disk file exactly as old as its stored entry pairs with nothing: a and u append it as a
// second entry of that name, f ignores it. This also fixes the whole output of a run.
TEST(Modify, EqualStampAppendsUnderAddAndUpdateIsIgnoredByFreshen) {
    for (const char* command : {"a", "u", "f"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        make_archive(dir, {kA, kB});
        disk_file(dir, "A.TXT", "same stamp, new data", 1995, 4, 3, 14, 5, 8);
        RunResult r = run({command, "GAME.EXE", "A.TXT"}, dir.path);
        bool appends = command[0] != 'f';
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 3) + copied("GAME.EXE") + copied("A.TXT") + copied("B.TXT") +
                             (appends ? copied("A.TXT") : "") + kWriting + kDeleting);
        ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
        ASSERT_TRUE(p.archive());
        EXPECT_EQ(p.exec, kExec);
        std::vector<Entry> expected = {kA, kB};
        if (appends) expected.push_back(entry("A.TXT", "same stamp, new data", 95, 4, 3, 14, 5, 8));
        EXPECT_EQ(entries_of(p), expected);
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"GAME.EXE", "A.TXT"}));
    }
}

// A disk file older than its entry replaces data, size and stamp; the entry keeps its place
// and name, and the entries behind it move to fit the new size.
TEST(Modify, OlderDiskFileReplacesEntryInPlace) {
    for (const char* command : {"a", "u", "f"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        make_archive(dir, {kA, kB, kC});
        disk_file(dir, "B.TXT", "B", 1990, 6, 15, 10, 20, 30);
        RunResult r = run({command, "GAME.EXE", "B.TXT"}, dir.path);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 4) + copied("GAME.EXE") + copied("A.TXT") + copied("B.TXT") +
                             copied("C.TXT") + kWriting + kDeleting);
        ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
        ASSERT_TRUE(p.archive());
        EXPECT_EQ(p.exec, kExec);
        EXPECT_EQ(entries_of(p), (std::vector<Entry>{kA, entry("B.TXT", "B", 90, 6, 15, 10, 20, 30), kC}));
        EXPECT_FALSE(file_exists(dir / kTmp));
    }
}

TEST(Modify, FreshenIgnoresNewAndNewerFiles) {
    TempDir dir;
    make_archive(dir, {kA, kB});
    disk_file(dir, "A.TXT", "newer than the entry", 2001, 2, 3, 4, 5, 6);
    disk_file(dir, "B.TXT", "B", 1996, 5, 6, 7, 8, 12);  // two seconds newer
    disk_file(dir, "N.TXT", "not in the archive", 1990, 1, 1, 0, 0, 0);
    RunResult r = run({"f", "GAME.EXE", "*.TXT"}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 3) + copied("GAME.EXE") + copied("A.TXT") + copied("B.TXT") +
                         kWriting + kDeleting);
    ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
    ASSERT_TRUE(p.archive());
    EXPECT_EQ(p.exec, kExec);
    EXPECT_EQ(entries_of(p), (std::vector<Entry>{kA, kB}));
}

// A stored FOO.TXT takes the data of a found SUB\FOO.TXT; the options decide its name.
TEST(Modify, FoundPathAgainstStoredBaseName) {
    struct Case {
        std::vector<std::string> options;
        std::string stored_name;
    };
    for (const Case& c : {Case{{}, "FOO.TXT"}, Case{{"-p"}, "SUB\\FOO.TXT"}, Case{{"-p", "-e"}, "FOO.TXT"}}) {
        SCOPED_TRACE(c.stored_name + (c.options.empty() ? "" : " " + c.options.back()));
        TempDir dir;
        Entry foo = entry("FOO.TXT", "old foo", 95, 1, 2, 3, 4, 6);
        make_archive(dir, {foo, kA});
        ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
        disk_file(dir, "SUB/FOO.TXT", "new foo from the subdirectory", 1994, 1, 2, 3, 4, 6);
        std::vector<std::string> args = c.options;
        for (const char* a : {"a", "GAME.EXE", "sub/*.txt"}) args.push_back(a);
        RunResult r = run(args, dir.path);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 3) + copied("GAME.EXE") + copied("SUB\\FOO.TXT") +
                             copied("A.TXT") + kWriting + kDeleting);
        ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
        ASSERT_TRUE(p.archive());
        EXPECT_EQ(entries_of(p),
                  (std::vector<Entry>{entry(c.stored_name, "new foo from the subdirectory", 94, 1, 2, 3, 4, 6), kA}));
    }
}

// -e alone: a replaced entry keeps its stored name, path and all; a new one gets its base name.
TEST(Modify, ExcludePathsAloneCutsOnlyNewNames) {
    TempDir dir;
    make_archive(dir, {entry("SUB\\FOO.TXT", "old", 95, 1, 2, 3, 4, 6)});
    ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
    disk_file(dir, "SUB/FOO.TXT", "older foo", 1993, 1, 2, 3, 4, 6);
    disk_file(dir, "SUB/NEW.TXT", "brand new", 2003, 4, 5, 6, 7, 8);
    RunResult r = run({"-e", "a", "GAME.EXE", "SUB\\*.TXT"}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 2) + copied("GAME.EXE") + copied("SUB\\FOO.TXT") +
                         copied("SUB\\NEW.TXT") + kWriting + kDeleting);
    ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
    ASSERT_TRUE(p.archive());
    EXPECT_EQ(entries_of(p), (std::vector<Entry>{entry("SUB\\FOO.TXT", "older foo", 93, 1, 2, 3, 4, 6),
                                                 entry("NEW.TXT", "brand new", 103, 4, 5, 6, 7, 8)}));
}

// The name limit holds for the name stored: a found name of 300 characters pairs and is
// stored under -e (by its base name) and under -p -e; under -p it would be stored whole and is
// refused before anything is written.
TEST(Modify, NameLimitIsOnTheNameStored) {
    const std::string deep = std::string(145, 'D') + "/" + std::string(145, 'E');
    std::string shown = deep + "\\";
    for (char& ch : shown) ch = ch == '/' ? '\\' : ch;
    struct Case {
        std::vector<std::string> options;
        const char* replaced_name;  // of the entry FOO.TXT; null: refused
    };
    for (const Case& c : {Case{{"-e"}, "FOO.TXT"}, Case{{"-p", "-e"}, "FOO.TXT"}, Case{{"-p"}, nullptr}}) {
        SCOPED_TRACE(c.options.back() + std::to_string(c.options.size()));
        TempDir dir;
        const std::string before = make_archive(dir, {entry("FOO.TXT", "old", 95, 1, 2, 3, 4, 6)});
        std::filesystem::create_directories(dir / deep);
        disk_file(dir, deep + "/FOO.TXT", "older", 1993, 1, 2, 3, 4, 6);
        disk_file(dir, deep + "/X.TXT", "new", 2003, 4, 5, 6, 7, 8);
        std::vector<std::string> args = c.options;
        for (const std::string& a : {std::string("a"), std::string("GAME.EXE"), shown + "*.TXT"}) args.push_back(a);
        RunResult r = run(args, dir.path);
        if (c.replaced_name == nullptr) {
            EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 2) + "Name " + shown +
                                 "FOO.TXT is longer than 253 characters!\n");
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(read_file(dir / "GAME.EXE"), before);
            continue;
        }
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 2) + copied("GAME.EXE") + copied(shown + "FOO.TXT") +
                             copied(shown + "X.TXT") + kWriting + kDeleting);
        ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
        EXPECT_EQ(entries_of(p), (std::vector<Entry>{entry(c.replaced_name, "older", 93, 1, 2, 3, 4, 6),
                                                     entry("X.TXT", "new", 103, 4, 5, 6, 7, 8)}));
    }
}

// A found NEW\GAME.EXE older than the archive file replaces the executable part.
TEST(Modify, OlderFoundExecReplacesExecutablePart) {
    TempDir dir;
    make_archive(dir, {kA, kB});
    set_mtime(dir / "GAME.EXE", 2000, 1, 1, 12, 0, 0);
    ASSERT_EQ(mkdir((dir / "NEW").c_str(), 0755), 0);
    std::string new_exec = pattern_bytes(777, 9);
    disk_file(dir, "NEW/GAME.EXE", new_exec, 1990, 1, 1, 12, 0, 0);
    RunResult r = run({"a", "GAME.EXE", "NEW\\GAME.EXE"}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 3) + copied("NEW\\GAME.EXE") + copied("A.TXT") + copied("B.TXT") +
                         kWriting + kDeleting);
    std::string bytes = read_file(dir / "GAME.EXE");
    ParsedArchive p = parse_written(bytes);
    ASSERT_TRUE(p.archive());
    EXPECT_EQ(p.exec, new_exec);
    EXPECT_EQ(get_le32(bytes, bytes.size() - 28 + 14), 777u);  // exec_size in the header
    EXPECT_EQ(entries_of(p), (std::vector<Entry>{kA, kB}));
}

// d removes exactly the selected entries, each once, reported in directory order; the rest
// keep data, stamps and order and close up behind the executable part.
TEST(Modify, DeleteSelectedEntries) {
    struct Case {
        std::vector<std::string> patterns;
        std::vector<Entry> kept;
    };
    const Case cases[] = {
        {{"A.TXT"}, {kB, kC, kD}},
        {{"D.TXT"}, {kA, kB, kC}},
        {{"B.TXT", "C.TXT"}, {kA, kD}},
        {{"C.TXT", "B.*", "?.TXT"}, {}},  // several patterns select one entry; pattern order is not report order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns.front());
        TempDir dir;
        make_archive(dir, {kA, kB, kC, kD});
        std::vector<std::string> args = {"d", "GAME.EXE"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        RunResult r = run(args, dir.path);
        EXPECT_EQ(r.code, 0);
        std::string expected = banner + loader("GAME.EXE", 300, 5) + copied("GAME.EXE");
        for (const Entry& e : {kA, kB, kC, kD}) {
            bool kept = std::find(c.kept.begin(), c.kept.end(), e) != c.kept.end();
            expected += kept ? copied(e.name) : e.name + " deleted!\n";
        }
        if (c.kept.empty())
            expected += "Warning! Empty archive-directory has not been written back!\n";
        else
            expected += kWriting;
        EXPECT_EQ(r.out, expected + kDeleting);
        std::string bytes = read_file(dir / "GAME.EXE");
        if (c.kept.empty()) {
            EXPECT_EQ(bytes, kExec);
            continue;
        }
        ParsedArchive p = parse_written(bytes);
        ASSERT_TRUE(p.archive());
        EXPECT_EQ(p.exec, kExec);
        EXPECT_EQ(entries_of(p), c.kept);
        EXPECT_EQ(names_in(dir.path), std::set<std::string>{"GAME.EXE"});
    }
}

// d without patterns: the exec warning, every entry deleted, the empty-directory warning, and
// the executable part alone takes the archive's place, which is no archive any more.
TEST(Modify, DeleteEverythingLeavesTheExecutablePart) {
    TempDir dir;
    make_archive(dir, {kA, kB});
    RunResult r = run({"d", "GAME.EXE"}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 3) + "Warning! Can't delete exec!\n" + copied("GAME.EXE") +
                         "A.TXT deleted!\n" + "B.TXT deleted!\n" +
                         "Warning! Empty archive-directory has not been written back!\n" + kDeleting);
    EXPECT_EQ(read_file(dir / "GAME.EXE"), kExec);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"GAME.EXE"});

    RunResult l = run({"l", "GAME.EXE"}, dir.path);
    EXPECT_EQ(l.code, 255);
    EXPECT_EQ(l.out,
              banner + std::string("Not an Ovra(tm)-archive!\n[A]bort [R]etry [I]nfluence with large hammer!\n"));
}

TEST(Modify, DeleteOfOnlyTheExecEntryWarnsAndKeepsEverything) {
    TempDir dir;
    make_archive(dir, {kA, kB});
    RunResult r = run({"d", "GAME.EXE", "GAME.EXE"}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 3) + "Warning! Can't delete exec!\n" + copied("GAME.EXE") +
                         copied("A.TXT") + copied("B.TXT") + kWriting + kDeleting);
    ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
    ASSERT_TRUE(p.archive());
    EXPECT_EQ(p.exec, kExec);
    EXPECT_EQ(entries_of(p), (std::vector<Entry>{kA, kB}));
}

// The stored name pairs only as the whole found name or behind a backslash or drive colon.
TEST(Modify, StoredNamePairsOnlyAtAComponentBoundary) {
    struct Case {
        const char* command;
        const char* host_file;
        const char* pattern;
        const char* shown;  // the found name
        bool pairs;
    };
    const Case cases[] = {
        {"a", "AB.TXT", "AB.TXT", "AB.TXT", false},
        {"f", "AB.TXT", "AB.TXT", "AB.TXT", false},
        {"a", "B.TXT", "C:B.TXT", "C:B.TXT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.pattern);
        if (windows_program() && c.pattern[1] == ':') continue;  // there C: is the C: drive
        TempDir dir;
        make_archive(dir, {kB});
        disk_file(dir, c.host_file, "older data", 1990, 2, 3, 4, 5, 6);
        RunResult r = run({c.command, "GAME.EXE", c.pattern}, dir.path);
        EXPECT_EQ(r.code, 0);
        bool appended = !c.pairs && c.command[0] == 'a';
        EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 2) + copied("GAME.EXE") +
                             copied(c.pairs ? c.shown : "B.TXT") + (appended ? copied(c.shown) : "") + kWriting +
                             kDeleting);
        ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
        ASSERT_TRUE(p.archive());
        std::vector<Entry> expected = {c.pairs ? entry("B.TXT", "older data", 90, 2, 3, 4, 5, 6) : kB};
        if (appended) expected.push_back(entry(c.shown, "older data", 90, 2, 3, 4, 5, 6));
        EXPECT_EQ(entries_of(p), expected);
    }
}

// The stamp test compares calendar time: the date first, then the time as an unsigned word
// (hours from 16 on set its top bit).
TEST(Modify, StampsCompareByCalendarTime) {
    struct Case {
        int entry_day, entry_hour, disk_day, disk_hour;
        bool pairs;  // the entry is newer than the disk file
    };
    const Case cases[] = {
        {3, 17, 4, 9, false},
        {4, 9, 3, 17, true},
        {3, 17, 3, 9, true},
        {3, 9, 3, 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry_day) + "d" + std::to_string(c.entry_hour) + "h vs " +
                     std::to_string(c.disk_day) + "d" + std::to_string(c.disk_hour) + "h");
        TempDir dir;
        Entry stored_a = entry("A.TXT", "stored", 95, 4, c.entry_day, c.entry_hour, 0, 0);
        make_archive(dir, {stored_a});
        disk_file(dir, "A.TXT", "on disk", 1995, 4, c.disk_day, c.disk_hour, 0, 0);
        RunResult r = run({"a", "GAME.EXE", "A.TXT"}, dir.path);
        EXPECT_EQ(r.code, 0);
        ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
        ASSERT_TRUE(p.archive());
        Entry from_disk = entry("A.TXT", "on disk", 95, 4, c.disk_day, c.disk_hour, 0, 0);
        if (c.pairs)
            EXPECT_EQ(entries_of(p), std::vector<Entry>{from_disk});
        else
            EXPECT_EQ(entries_of(p), (std::vector<Entry>{stored_a, from_disk}));
    }
}

// An entry pairs with the first find only: *.TXT and A.TXT both find A.TXT; and a second,
// still older SUB\A.TXT does not take the entry again although it is newer than that file now.
TEST(Modify, EntryPairsOncePerRun) {
    struct Case {
        std::string second_pattern, second_name;
    };
    for (const Case& c : {Case{"A.TXT", "A.TXT"}, Case{"SUB\\A.TXT", "SUB\\A.TXT"}}) {
        for (const char* command : {"a", "f"}) {
            SCOPED_TRACE(c.second_pattern + " " + command);
            TempDir dir;
            make_archive(dir, {kA});
            disk_file(dir, "A.TXT", "older A", 1991, 1, 1, 1, 1, 2);
            ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
            disk_file(dir, "SUB/A.TXT", "oldest A", 1990, 1, 1, 1, 1, 2);
            RunResult r = run({command, "GAME.EXE", "*.TXT", c.second_pattern}, dir.path);
            EXPECT_EQ(r.code, 0);
            bool appends = command[0] == 'a';
            EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 2) + copied("GAME.EXE") + copied("A.TXT") +
                                 (appends ? copied(c.second_name) : "") + kWriting + kDeleting);
            ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
            ASSERT_TRUE(p.archive());
            std::vector<Entry> expected = {entry("A.TXT", "older A", 91, 1, 1, 1, 1, 2)};
            if (appends)
                expected.push_back(c.second_name == "A.TXT" ? expected.front()
                                                            : entry("SUB\\A.TXT", "oldest A", 90, 1, 1, 1, 1, 2));
            EXPECT_EQ(entries_of(p), expected);
        }
    }
}

// The archive found by its own pattern has the exec entry's stamp: it is appended as a copy of
// the archive as it was (and the temporary file is never found).
TEST(Modify, ArchiveFoundByItsOwnPatternIsAppendedAsItWas) {
    TempDir dir;
    std::string before = make_archive(dir, {kA});
    RunResult r = run({"a", "GAME.EXE", "*.EXE"}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 2) + copied("GAME.EXE") + copied("A.TXT") + copied("GAME.EXE") +
                         kWriting + kDeleting);
    ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
    ASSERT_TRUE(p.archive());
    ASSERT_EQ(entries_of(p).size(), 2u);
    EXPECT_EQ(entries_of(p)[0], kA);
    EXPECT_EQ(entries_of(p)[1].name, "GAME.EXE");
    EXPECT_EQ(entries_of(p)[1].data, before);
}

// The whole output of one add run: the loader's lines, a replaced entry, a new file large
// enough for percentage lines, the writer's lines and the last line.
TEST(Modify, AddRunOutputByteForByte) {
    TempDir dir;
    make_archive(dir, {kA, kB});
    disk_file(dir, "B.TXT", "older B", 1992, 3, 4, 5, 6, 8);
    std::string big = pattern_bytes(2621440, 3);  // two and a half copy buffers
    disk_file(dir, "BIG.DAT", big, 2004, 5, 6, 7, 8, 10);
    RunResult r = run({"a", "GAME.EXE", "*.TXT", "*.DAT"}, dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner + loader("GAME.EXE", 300, 3) + copied("GAME.EXE") + copied("A.TXT") + copied("B.TXT") +
                         "\rCopying BIG.DAT... 0%  \rCopying BIG.DAT...40%  " + copied("BIG.DAT") +
                         "\nWriting archive-directory...done!\n" + "Deleting old archive...\n");
    ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
    ASSERT_TRUE(p.archive());
    EXPECT_EQ(entries_of(p), (std::vector<Entry>{kA, entry("B.TXT", "older B", 92, 3, 4, 5, 6, 8),
                                                 entry("BIG.DAT", big, 104, 5, 6, 7, 8, 10)}));
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"GAME.EXE", "B.TXT", "BIG.DAT"}));
}

// A write that fails anywhere in the rebuild (executable part, kept entry, new file,
// directory) leaves the archive byte for byte as it was and no temporary file.
TEST(Modify, WriteFailureLeavesArchiveUnchanged) {
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(2000, 1);
    image.files = {stored(entry("A.TXT", pattern_bytes(3000, 2), 95, 1, 1, 1, 1, 2)),
                   stored(entry("B.TXT", pattern_bytes(1000, 3), 95, 1, 1, 1, 1, 2))};
    const std::string before = image.bytes();
    disk_file(dir, "C.TXT", pattern_bytes(500, 4), 1999, 1, 1, 1, 1, 2);
    const long data_end = 2000 + 3000 + 1000 + 500;
    for (long limit : {1000L, 4000L, 6300L, data_end + 30}) {
        SCOPED_TRACE(limit);
        write_file(dir / "GAME.EXE", before);
        RunOptions o;
        o.cwd = dir.path;
        o.fsize_limit = limit;
        RunResult r = run_ovra({"a", "GAME.EXE", "C.TXT"}, o);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");
        const std::string tail = host_says("Can't write ~OVRA~~~.TMP: File too large!\n");
        EXPECT_TRUE(r.out.size() > tail.size() && r.out.compare(r.out.size() - tail.size(), tail.size(), tail) == 0)
            << r.out;
        EXPECT_EQ(r.out.find("Deleting old archive"), std::string::npos);
        EXPECT_EQ(read_file(dir / "GAME.EXE"), before);
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"GAME.EXE", "C.TXT"}));
    }
}

// The current directory on another file system than the archive: the rename cannot work, the
// archive is still replaced completely and keeps its mode, and no temporary file stays anywhere.
TEST(Modify, TemporaryFileOnAnotherFileSystem) {
    const bool modes = !windows_program();  // Windows keeps no permission bits
    struct stat shm, tmp;
    if (stat("/dev/shm", &shm) != 0 || stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm and /tmp are not two writable file systems";
    auto work = temp_dir_in("/dev/shm");
    auto home = temp_dir_in("/tmp");

    make_archive(*home, {kA, kB});
    const std::string archive = *home / "GAME.EXE";
    if (modes) {
        ASSERT_EQ(chmod(archive.c_str(), 0750), 0);
    }
    disk_file(*work, "A.TXT", "older A", 1990, 1, 1, 1, 1, 2);
    disk_file(*work, "N.TXT", "new", 2005, 1, 1, 1, 1, 2);
    RunResult r = run({"a", archive, "*.TXT"}, work->path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, banner + loader(archive, 300, 3) + copied("GAME.EXE") + copied("A.TXT") + copied("B.TXT") +
                         copied("N.TXT") + kWriting + kDeleting);
    ParsedArchive p = parse_written(read_file(archive));
    ASSERT_TRUE(p.archive());
    EXPECT_EQ(p.exec, kExec);
    EXPECT_EQ(entries_of(p), (std::vector<Entry>{entry("A.TXT", "older A", 90, 1, 1, 1, 1, 2), kB,
                                                 entry("N.TXT", "new", 105, 1, 1, 1, 1, 2)}));
    struct stat st;
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    if (modes) {
        EXPECT_EQ(st.st_mode & 07777, 0750u);
    }
    EXPECT_EQ(names_in(work->path), (std::set<std::string>{"A.TXT", "N.TXT"}));
    EXPECT_EQ(names_in(home->path), std::set<std::string>{"GAME.EXE"});
}

namespace {

int run_program(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// An archive made on a real program stays runnable, with its mode, owner and group, after a and d.
TEST(Modify, ExecutableArchiveKeepsRunningAndItsMode) {
    OVRA_POSIX_ONLY("permission bits and owners");
    std::string program = read_file("/bin/true");
    if (program == "<missing>") GTEST_SKIP() << "no /bin/true";
    for (mode_t mode : {mode_t{0755}, mode_t{0750}}) {
        SCOPED_TRACE(octal(mode));
        TempDir dir;
        const std::string path = dir / "true";
        write_file(path, program);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
        }
        write_file(dir / "A.TXT", "first");
        write_file(dir / "B.TXT", "second");
        ASSERT_EQ(run({"c", "true", "A.TXT"}, dir.path).code, 0);
        for (const char* command : {"a", "d"}) {
            SCOPED_TRACE(command);
            RunResult r = run({command, "true", command[0] == 'a' ? "B.TXT" : "A.TXT"}, dir.path);
            EXPECT_EQ(r.code, 0) << r.out;
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            if (root) {
                EXPECT_EQ(st.st_uid, 1234u);
                EXPECT_EQ(st.st_gid, 5678u);
            }
            EXPECT_EQ(run_program(path), 0);
            EXPECT_FALSE(file_exists(dir / kTmp));
        }
        ParsedArchive p = parse_written(read_file(path));
        ASSERT_TRUE(p.archive());
        EXPECT_EQ(p.exec, program);
        ASSERT_EQ(entries_of(p).size(), 1u);
        EXPECT_EQ(entries_of(p)[0].name, "B.TXT");
        EXPECT_EQ(entries_of(p)[0].data, "second");
    }
}

namespace {

// Runs ovra in cwd as an unprivileged user (nobody when the tests run as root).
const Runner run_unprivileged{.uid = 65534};

// A directory that the unprivileged user owns.
void hand_over(const std::string& path) {
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
}

}  // namespace

// Writing to a file clears its set-user and set-group bits unless the writer is privileged:
// an unprivileged user's archive keeps them only if the mode is set after the last write,
// also where the new archive is copied across file systems.
TEST(Modify, SetIdBitsSurviveForAnUnprivilegedUser) {
    OVRA_POSIX_ONLY("runs as another user");
    struct stat shm, tmp;
    bool two_file_systems = stat("/dev/shm", &shm) == 0 && stat("/tmp", &tmp) == 0 && shm.st_dev != tmp.st_dev;
    struct Case {
        mode_t mode;
        bool cross;
    };
    for (const Case& c : {Case{04755, false}, Case{02750, false}, Case{06755, true}}) {
        SCOPED_TRACE(octal(c.mode) + (c.cross ? " across file systems" : ""));
        if (c.cross && !two_file_systems) continue;
        TempDir home;
        std::unique_ptr<TempDir> elsewhere;
        if (c.cross) elsewhere = temp_dir_in("/dev/shm");
        const std::string& work = c.cross ? elsewhere->path : home.path;
        const std::string archive = home / "GAME.EXE";
        make_archive(home, {kA});
        write_file(work + "/N.TXT", "new");
        for (const std::string& p : {home.path, work, archive, work + "/N.TXT"}) hand_over(p);
        for (const char* command : {"a", "d"}) {
            SCOPED_TRACE(command);
            ASSERT_EQ(chmod(archive.c_str(), c.mode), 0);
            RunResult r = run_unprivileged({command, archive, "N.TXT"}, work);
            EXPECT_EQ(r.code, 0) << r.out;
            EXPECT_EQ(r.err, "");
            struct stat st;
            ASSERT_EQ(stat(archive.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
        ParsedArchive p = parse_written(read_file(archive));
        ASSERT_TRUE(p.archive());
        EXPECT_EQ(entries_of(p), std::vector<Entry>{kA});
        EXPECT_EQ(names_in(work), (std::set<std::string>{c.cross ? "N.TXT" : "GAME.EXE", "N.TXT"}));
    }
}

// The new archive cannot take the old one's place (a directory the user may not write, on the
// same or on another file system): one line names the archive and the reason, the run fails,
// the old archive is untouched and no temporary file is left.
TEST(Modify, FailedReplacementKeepsOldArchiveAndLeavesNothing) {
    OVRA_POSIX_ONLY("runs as another user");
    struct stat shm, tmp;
    bool two_file_systems = stat("/dev/shm", &shm) == 0 && stat("/tmp", &tmp) == 0 && shm.st_dev != tmp.st_dev;
    for (bool cross : {false, true}) {
        SCOPED_TRACE(cross ? "across file systems" : "same file system");
        if (cross && !two_file_systems) continue;
        TempDir home;
        std::unique_ptr<TempDir> work = temp_dir_in(cross ? "/dev/shm" : "/tmp");
        const std::string archive = home / "GAME.EXE";
        std::string before = make_archive(home, {kA});
        disk_file(*work, "N.TXT", "new", 2006, 1, 2, 3, 4, 6);
        for (const std::string& p : {work->path, archive, *work / "N.TXT"}) hand_over(p);
        ASSERT_EQ(chmod(home.path.c_str(), 0555), 0);
        RunResult r = run_unprivileged({"a", archive, "N.TXT"}, work->path);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, banner + loader(archive, 300, 2) + copied("GAME.EXE") + copied("A.TXT") + copied("N.TXT") +
                             kWriting + kDeleting + "Can't replace " + archive +
                             " (Permission denied)! The archive is as it was.\n");
        EXPECT_EQ(read_file(archive), before);
        EXPECT_EQ(names_in(home.path), std::set<std::string>{"GAME.EXE"});
        EXPECT_EQ(names_in(work->path), std::set<std::string>{"N.TXT"});
    }
}

// c on a file that already is an archive: y runs a and ends with 0, n ends with 1.
TEST(Modify, CreateOnAnArchiveHandsOverToAdd) {
    for (const char* answer : {"y", "n"}) {
        SCOPED_TRACE(answer);
        TempDir dir;
        std::string before = make_archive(dir, {kA});
        disk_file(dir, "N.TXT", "new file", 2006, 1, 2, 3, 4, 6);
        RunResult r = run({"c", "GAME.EXE", "N.TXT"}, dir.path, answer);
        std::string question = "This IS an Ovra(tm)-archive! Add files? [Y/N]" + std::string(answer) + "\n";
        if (answer[0] == 'n') {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.out, banner + question);
            EXPECT_EQ(read_file(dir / "GAME.EXE"), before);
            continue;
        }
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, banner + question + loader("GAME.EXE", 300, 2) + copied("GAME.EXE") + copied("A.TXT") +
                             copied("N.TXT") + kWriting + kDeleting);
        ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
        ASSERT_TRUE(p.archive());
        EXPECT_EQ(entries_of(p), (std::vector<Entry>{kA, entry("N.TXT", "new file", 106, 1, 2, 3, 4, 6)}));
        EXPECT_FALSE(file_exists(dir / kTmp));
    }
}

// a on a plain file: the loader's question; y creates the archive from the patterns, and the
// run ends with 1 either way.
TEST(Modify, LoaderQuestionOnAPlainFile) {
    for (const char* answer : {"y", "n"}) {
        SCOPED_TRACE(answer);
        TempDir dir;
        std::string plain = pattern_bytes(500, 8);
        write_file(dir / "GAME.EXE", plain);
        disk_file(dir, "A.TXT", "a", 1999, 9, 9, 9, 9, 10);
        disk_file(dir, "B.TXT", "bb", 1998, 8, 8, 8, 8, 8);
        RunResult r = run({"a", "GAME.EXE", "*.TXT"}, dir.path, answer);
        EXPECT_EQ(r.code, 1);
        std::string question = "Not an Ovra(tm)-archive! Create a new one? [Y/N]" + std::string(answer) + "\n";
        if (answer[0] == 'n') {
            EXPECT_EQ(r.out, banner + question);
            EXPECT_EQ(read_file(dir / "GAME.EXE"), plain);
            continue;
        }
        EXPECT_EQ(r.out, banner + question + copied("A.TXT") + copied("B.TXT") + kWriting);
        ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
        ASSERT_TRUE(p.archive());
        EXPECT_EQ(p.exec, plain);
        EXPECT_EQ(entries_of(p), (std::vector<Entry>{entry("A.TXT", "a", 99, 9, 9, 9, 9, 10),
                                                     entry("B.TXT", "bb", 98, 8, 8, 8, 8, 8)}));
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"GAME.EXE", "A.TXT", "B.TXT"}));
    }
}

// A temporary file that would be the archive itself is refused before anything is truncated:
// the archive under that name (in either case), or a hard or symbolic link of that name to it.
TEST(Modify, TemporaryFileThatIsTheArchiveIsRefused) {
    struct Case {
        const char* archive;  // host name of the archive and the argument
        const char* link;     // how ~OVRA~~~.TMP names it besides, if at all
    };
    const Case cases[] = {{"~OVRA~~~.TMP", ""}, {"~ovra~~~.tmp", ""}, {"GAME.EXE", "hard"}, {"GAME.EXE", "symbolic"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.link);
        TempDir dir;
        std::string before = make_archive(dir, {kA}, c.archive);
        if (std::string(c.link) == "hard") {
            ASSERT_EQ(link((dir / c.archive).c_str(), (dir / kTmp).c_str()), 0);
        } else if (std::string(c.link) == "symbolic") {
            ASSERT_EQ(symlink(c.archive, (dir / kTmp).c_str()), 0);
        }
        disk_file(dir, "N.TXT", "new", 2006, 1, 2, 3, 4, 6);
        RunResult r = run({"a", c.archive, "N.TXT"}, dir.path);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, banner + loader(c.archive, 300, 2) +
                             "Can't create tmpfile ~OVRA~~~.TMP: it is the archive itself!\n");
        EXPECT_EQ(read_file(dir / c.archive), before);
    }
}

// Whatever kind of file has the temporary file's name, it is never written through nor
// touched: the run goes on to the next name, and leaves that one behind it free again.
TEST(Modify, TemporaryFileNameTakenByAnyKindOfFileIsPassedOver) {
    const char* kinds[] = {"link", "dangling link", "directory", "fifo", "file"};
    for (const std::string kind : kinds) {
        SCOPED_TRACE(kind);
        TempDir dir;
        make_archive(dir, {kA});
        const std::string tmp = dir / kTmp;
        if (kind == "link") {
            write_file(dir / "OTHER.BIN", "other");
            ASSERT_EQ(symlink("OTHER.BIN", tmp.c_str()), 0);
        }
        if (kind == "dangling link") {
            ASSERT_EQ(symlink("ELSEWHERE.BIN", tmp.c_str()), 0);
        }
        if (kind == "directory") {
            ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
        }
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(tmp.c_str(), 0644), 0);
        }
        if (kind == "file") {
            write_file(tmp, "someone else's");
        }
        disk_file(dir, "N.TXT", "new", 2006, 1, 2, 3, 4, 6);
        RunResult r = run({"a", "GAME.EXE", "N.TXT"}, dir.path);
        EXPECT_EQ(r.code, 0) << r.out;
        ParsedArchive p = parse_written(read_file(dir / "GAME.EXE"));
        ASSERT_TRUE(p.archive());
        EXPECT_EQ(entries_of(p), (std::vector<Entry>{kA, entry("N.TXT", "new", 106, 1, 2, 3, 4, 6)}));
        EXPECT_FALSE(file_exists(dir / "ELSEWHERE.BIN"));
        EXPECT_FALSE(file_exists(dir / "~OVRA~~1.TMP"));
        if (kind == "link") {
            EXPECT_EQ(read_file(dir / "OTHER.BIN"), "other");
        }
        struct stat st;
        ASSERT_EQ(lstat(tmp.c_str(), &st), 0);
        if (kind == "file") {
            EXPECT_EQ(read_file(tmp), "someone else's");
        }
        EXPECT_EQ(S_ISLNK(st.st_mode), kind == "link" || kind == "dangling link");
        EXPECT_EQ(S_ISDIR(st.st_mode), kind == "directory");
        EXPECT_EQ(S_ISFIFO(st.st_mode), kind == "fifo");
    }
}

// Across file systems the copy beside the archive takes a name nobody uses there.
TEST(Modify, CopyBesideTheArchiveLeavesOtherFilesAlone) {
    struct stat shm, tmp;
    if (stat("/dev/shm", &shm) != 0 || stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm and /tmp are not two writable file systems";
    auto work = temp_dir_in("/dev/shm");
    auto home = temp_dir_in("/tmp");
    make_archive(*home, {kA});
    write_file(*home / "~OVRA~~1.TMP", "a user's own file");
    disk_file(*work, "N.TXT", "new", 2005, 1, 1, 1, 1, 2);
    RunResult r = run({"a", *home / "GAME.EXE", "N.TXT"}, work->path);
    EXPECT_EQ(r.code, 0) << r.out;
    ParsedArchive p = parse_written(read_file(*home / "GAME.EXE"));
    ASSERT_TRUE(p.archive());
    EXPECT_EQ(entries_of(p), (std::vector<Entry>{kA, entry("N.TXT", "new", 105, 1, 1, 1, 1, 2)}));
    EXPECT_EQ(read_file(*home / "~OVRA~~1.TMP"), "a user's own file");
    EXPECT_EQ(names_in(home->path), (std::set<std::string>{"GAME.EXE", "~OVRA~~1.TMP"}));
    EXPECT_EQ(names_in(work->path), std::set<std::string>{"N.TXT"});
}

// The new archive takes the name its file has on disk, whatever the case typed: a and c on a
// file spelled otherwise leave that spelling (and no second file).
TEST(Modify, ReplacedArchiveKeepsItsSpellingOnDisk) {
    struct Case {
        const char* command;
        const char* on_disk;
        const char* typed;
    };
    for (const Case& c :
         {Case{"a", "GAME.EXE", "game.exe"}, Case{"c", "Game.exe", "GAME.EXE"}, Case{"d", "game.EXE", "Game.Exe"}}) {
        SCOPED_TRACE(std::string(c.command) + " " + c.typed + " on " + c.on_disk);
        TempDir dir;
        ArchiveImage image;
        image.exec = pattern_bytes(300, 3);
        image.files = {stored("A.TXT", "a"), stored("B.TXT", "old b")};
        write_file(dir / c.on_disk, c.command[0] == 'c' ? image.exec : image.bytes());
        write_file(dir / "B.TXT", "new b");
        RunOptions o;
        o.cwd = dir.path;
        o.env = {"TZ=UTC"};
        RunResult r = run_ovra({c.command, c.typed, "B.TXT"}, o);
        EXPECT_EQ(r.code, 0) << r.out;
        std::set<std::string> names;
        for (const auto& [name, data] : snapshot(dir.path)) names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{c.on_disk, "B.TXT"}));
        EXPECT_NE(read_file(dir / c.on_disk), c.command[0] == 'c' ? image.exec : image.bytes());
    }
}
