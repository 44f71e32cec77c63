// Command c: the layout it writes, which disk files it collects and under what names,
// the hand-over on an existing archive, and that every failure leaves the file as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

const std::string kIsArchive = "This IS an Ovra(tm)-archive! Add files? [Y/N]";

std::vector<std::string> names_of(const ParsedArchive& p) { return p.names(); }

const Runner run{};

// A directory with an executable to turn into an archive.
struct Workspace {
    TempDir dir;
    std::string exec = pattern_bytes(1000, 7);
    Workspace() { write_file(dir / "GAME.EXE", exec); }
    std::string game() const { return read_file(dir / "GAME.EXE"); }
};

TEST(CreateLayout, WorkedExampleByteForByte) {
    Workspace w;
    write_file(w.dir / "A.TXT", "0123456789");
    write_file(w.dir / "B.TXT", "abcde");
    set_mtime(w.dir / "A.TXT", 1995, 7, 14, 13, 45, 58);
    set_mtime(w.dir / "B.TXT", 2001, 2, 3, 4, 5, 7);  // odd second: stored as 6
    RunResult r = run({"c", "GAME.EXE", "A.TXT", "B.TXT"}, w.dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(banner) + copied("A.TXT") + copied("B.TXT") + kWriting);

    ArchiveImage image;
    image.exec = w.exec;
    StoredFile a{"A.TXT", "0123456789", 95, 7, 14, 13, 45, 58};
    StoredFile b{"B.TXT", "abcde", 101, 2, 3, 4, 5, 6};
    image.files = {a, b};
    std::string expected = image.bytes();
    std::string got = w.game();
    ASSERT_EQ(got.size(), 1101u);
    ASSERT_EQ(expected.size(), 1101u);
    for (size_t entry : {1015u, 1037u})  // the reserved bytes may hold anything
        for (size_t i = 18; i < 22; ++i) expected[entry + i] = got[entry + i];
    size_t first = 0;
    while (first < got.size() && got[first] == expected[first]) ++first;
    EXPECT_EQ(first, got.size()) << "first differing byte";
}

// An empty file is an executable part of length 0; stamps outside the DOS range are clamped.
TEST(CreateLayout, EmptyExecutableAndClampedStamps) {
    TempDir dir;
    write_file(dir / "EMPTY.EXE", "");
    write_file(dir / "OLD.DAT", "old");
    write_file(dir / "NEW.DAT", "new!");
    set_mtime(dir / "OLD.DAT", 1975, 6, 1, 12, 0, 0);
    set_mtime(dir / "NEW.DAT", 2120, 6, 1, 12, 0, 0);
    RunResult r = run({"c", "EMPTY.EXE", "*.DAT"}, dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, std::string(banner) + copied("NEW.DAT") + copied("OLD.DAT") + kWriting);
    ParsedArchive p = parse_written(read_file(dir / "EMPTY.EXE"));
    ASSERT_EQ(p.problem, "");
    EXPECT_EQ(p.exec_size, 0);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].filepos, 0);
    EXPECT_EQ(p.entries[0].data, "new!");
    EXPECT_EQ(p.entries[1].data, "old");
    const uint8_t last[6] = {207, 12, 31, 23, 59, 58};
    const uint8_t first[6] = {80, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p.entries[0].stamp, last, 6), 0);
    EXPECT_EQ(std::memcmp(p.entries[1].stamp, first, 6), 0);
}

struct NamingCase {
    std::vector<std::string> args;  // after "c GAME.EXE"
    std::vector<std::string> stored;
    std::vector<std::string> shown;  // names on the progress lines
};

class CreateNames : public ::testing::TestWithParam<NamingCase> {};

// Host files in lower case under a lower-case directory; the stored name is the pattern's
// directory part (upper case, backslashes) and the file name in upper case.
TEST_P(CreateNames, StoredAs) {
    const NamingCase& c = GetParam();
    for (const std::string& a : c.args)
        if (windows_program() && a.size() > 1 && a[1] == ':') GTEST_SKIP() << "there C: is the C: drive";
    Workspace w;
    fs::create_directory(w.dir / "sub");
    write_file(w.dir / "sub/a.txt", "first");
    write_file(w.dir / "sub/B.txt", "second!");
    write_file(w.dir / "a.txt", "top");
    std::vector<std::string> args = {"c", "GAME.EXE"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args, w.dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    std::string expected_out = banner;
    for (const std::string& s : c.shown) expected_out += copied(s);
    EXPECT_EQ(r.out, expected_out + kWriting);
    std::string after = w.game();
    EXPECT_TRUE(after.compare(0, w.exec.size(), w.exec) == 0);
    ParsedArchive p = parse_written(after);
    ASSERT_EQ(p.problem, "");
    EXPECT_EQ(p.exec_size, 1000);
    EXPECT_EQ(names_of(p), c.stored);
    for (size_t k = 0; k < p.entries.size() && k < c.shown.size(); ++k) {
        std::string host = c.shown[k];
        std::string expected = host.find("GAME.EXE") != std::string::npos ? w.exec
                               : host.find("SUB\\B") != std::string::npos ? "second!"
                               : host.find("SUB\\A") != std::string::npos ? "first"
                                                                          : "top";
        EXPECT_EQ(p.entries[k].data, expected) << host;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, CreateNames,
    // clang-format off
    ::testing::Values(
        NamingCase{{"SUB\\*.TXT"}, {"SUB\\A.TXT", "SUB\\B.TXT"}, {"SUB\\A.TXT", "SUB\\B.TXT"}},
        NamingCase{{"sub/*.txt"}, {"SUB\\A.TXT", "SUB\\B.TXT"}, {"SUB\\A.TXT", "SUB\\B.TXT"}},
        NamingCase{{"Sub\\a.TXT"}, {"SUB\\A.TXT"}, {"SUB\\A.TXT"}},
        // a drive is shown, not stored
        NamingCase{{"c:sub\\*.txt"}, {"SUB\\A.TXT", "SUB\\B.TXT"}, {"C:SUB\\A.TXT", "C:SUB\\B.TXT"}},
        // the archive itself is stored as it was before create began
        NamingCase{{"c:*.*"}, {"A.TXT", "GAME.EXE"}, {"C:A.TXT", "C:GAME.EXE"}},
        // -e anywhere on the line: the progress line shows the full name, the base name is stored
        NamingCase{{"-e", "SUB\\*.TXT"}, {"A.TXT", "B.TXT"}, {"SUB\\A.TXT", "SUB\\B.TXT"}},
        NamingCase{{"sub/*.txt", "/e"}, {"A.TXT", "B.TXT"}, {"SUB\\A.TXT", "SUB\\B.TXT"}},
        NamingCase{{"-e", "c:*.txt"}, {"A.TXT"}, {"C:A.TXT"}},
        // a file two patterns match is stored twice; patterns that match nothing are passed over
        NamingCase{{"*.TXT", "*.DAT", "NOPE\\*.*", "A.*"}, {"A.TXT", "A.TXT"}, {"A.TXT", "A.TXT"}},
        NamingCase{{"SUB\\*.TXT", "SUB\\A.*"},
                   {"SUB\\A.TXT", "SUB\\B.TXT", "SUB\\A.TXT"},
                   {"SUB\\A.TXT", "SUB\\B.TXT", "SUB\\A.TXT"}}));
// clang-format on

// Only regular files without a leading dot, links followed, read-only files included,
// sorted by the upper-case name.
TEST(CreateSearch, WhatTheSearchReports) {
    OVRA_POSIX_ONLY("symbolic links and a FIFO");
    Workspace w;
    std::string d = w.dir.path;
    write_file(w.dir / "B.TXT", "bb");
    write_file(w.dir / "a.txt", "a");
    write_file(w.dir / ".hidden.txt", "hidden");
    write_file(w.dir / "ro.txt", "read-only");
    chmod((w.dir / "ro.txt").c_str(), 0444);
    fs::create_directory(w.dir / "dir.txt");
    ASSERT_EQ(symlink("B.TXT", (w.dir / "link.txt").c_str()), 0);
    ASSERT_EQ(symlink("missing", (w.dir / "dead.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((w.dir / "fifo.txt").c_str(), 0644), 0);
    write_file(w.dir / "c.dat", "not matched");
    RunResult r = run({"c", "GAME.EXE", "*.TXT"}, d);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, std::string(banner) + copied("A.TXT") + copied("B.TXT") + copied("LINK.TXT") + copied("RO.TXT") +
                         kWriting);
    ParsedArchive p = parse_written(w.game());
    ASSERT_EQ(p.problem, "");
    EXPECT_EQ(names_of(p), (std::vector<std::string>{"A.TXT", "B.TXT", "LINK.TXT", "RO.TXT"}));
    ASSERT_EQ(p.entries.size(), 4u);
    EXPECT_EQ(p.entries[0].data, "a");
    EXPECT_EQ(p.entries[1].data, "bb");
    EXPECT_EQ(p.entries[2].data, "bb");
    EXPECT_EQ(p.entries[3].data, "read-only");
}

// Host names that differ only in case are one DOS name: the one that name opens is stored,
// once, with its own size and data (never one file's bytes under the other's size).
TEST(CreateSearch, NamesDifferingOnlyInCaseAreOneFile) {
    Workspace w;
    write_file(w.dir / "x.txt", "the longer lower-case file");
    write_file(w.dir / "X.TXT", "upper");
    RunResult r = run({"c", "GAME.EXE", "*.TXT"}, w.dir.path);
    EXPECT_EQ(r.code, 255) << r.out;  // the other one is named, not stored
    EXPECT_EQ(r.out, std::string(banner) + "Skipping x.txt: its DOS name X.TXT is stored from X.TXT!\n" +
                         copied("X.TXT") + kWriting);
    ParsedArchive p = parse_written(w.game());
    ASSERT_EQ(p.problem, "");
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].name, "X.TXT");
    EXPECT_EQ(p.entries[0].data, "upper");
}

class CreateNoFiles : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CreateNoFiles, NothingWritten) {
    Workspace w;
    write_file(w.dir / "A.TXT", "a");
    fs::create_directory(w.dir / "DIR.X");
    std::vector<std::string> args = {"c", "GAME.EXE"};
    args.insert(args.end(), GetParam().begin(), GetParam().end());
    RunResult r = run(args, w.dir.path);
    EXPECT_EQ(r.code, 254);
    EXPECT_EQ(r.out, std::string(banner) + "No files.\n");
    EXPECT_TRUE(w.game() == w.exec);
}

INSTANTIATE_TEST_SUITE_P(Patterns, CreateNoFiles,
                         ::testing::Values(std::vector<std::string>{"*.DAT"},
                                           std::vector<std::string>{"*.DAT", "*.BAK"},
                                           std::vector<std::string>{"NOPE\\*.*"}, std::vector<std::string>{"DIR.*"},
                                           std::vector<std::string>{"*"}));

struct Answer {
    std::string input;
    bool close_stdin;
};

class CreateOnArchiveDeclined : public ::testing::TestWithParam<Answer> {};

// n, end of input, or a closed standard input: exit code 1 and the archive untouched.
TEST_P(CreateOnArchiveDeclined, Unchanged) {
    TempDir dir;
    ArchiveImage image;
    image.exec = pattern_bytes(500, 3);
    image.files = {StoredFile{"OLD.TXT", "old data"}};
    std::string before = image.bytes();
    write_file(dir / "GAME.EXE", before);
    write_file(dir / "NEW.TXT", "new");
    RunOptions o;
    o.cwd = dir.path;
    o.input = GetParam().input;
    o.close_stdin = GetParam().close_stdin;
    RunResult r = run_ovra({"c", "GAME.EXE", "*.TXT"}, o);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, std::string(banner) + kIsArchive + "n\n");
    EXPECT_TRUE(read_file(dir / "GAME.EXE") == before);
    EXPECT_FALSE(file_exists(dir / "~OVRA~~~.TMP"));
}

INSTANTIATE_TEST_SUITE_P(Answers, CreateOnArchiveDeclined,
                         ::testing::Values(Answer{"n", false}, Answer{"", false}, Answer{"xNYn", false},
                                           Answer{"", true}));

// y hands over to a: the stored entries are kept and the new file is added behind them.
TEST(CreateOnArchive, YesAddsTheFiles) {
    Workspace w;
    write_file(w.dir / "A.TXT", "0123456789");
    ASSERT_EQ(run({"c", "GAME.EXE", "A.TXT"}, w.dir.path).code, 0);
    write_file(w.dir / "C.TXT", "see");
    RunResult r = run({"c", "GAME.EXE", "C.TXT"}, w.dir.path, "y");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, std::strlen(banner) + kIsArchive.size() + 2), std::string(banner) + kIsArchive + "y\n");
    ParsedArchive p = parse_written(w.game());
    ASSERT_EQ(p.problem, "");
    EXPECT_EQ(p.exec_size, 1000);
    EXPECT_TRUE(w.game().compare(0, 1000, w.exec) == 0);
    EXPECT_EQ(names_of(p), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].data, "0123456789");
    EXPECT_EQ(p.entries[1].data, "see");
    RunResult l = run({"l", "GAME.EXE"}, w.dir.path);
    EXPECT_EQ(l.code, 0);
    EXPECT_NE(l.out.find("Nr. of files: 3\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("\nC.TXT               \xB3"
                         "3               \xB3"
                         "1010            \xB3"),
              std::string::npos)
        << l.out;
    EXPECT_FALSE(file_exists(w.dir / "~OVRA~~~.TMP"));
}

int run_program(const std::string& path) {
    pid_t pid;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char* envp[] = {nullptr};
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CreateExecutable, ProgramStillRuns) {
    OVRA_POSIX_ONLY("permission bits, and a Linux program that runs");
    TempDir dir;
    std::string original = read_file("/bin/true");
    ASSERT_GT(original.size(), 100u);
    write_file(dir / "TRUE", original);
    chmod((dir / "TRUE").c_str(), 0755);
    write_file(dir / "A.TXT", pattern_bytes(5000, 8));
    RunResult r = run({"c", "TRUE", "A.TXT"}, dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    std::string after = read_file(dir / "TRUE");
    EXPECT_TRUE(after.compare(0, original.size(), original) == 0);
    ParsedArchive p = parse_written(after);
    ASSERT_EQ(p.problem, "");
    EXPECT_EQ(p.exec_size, static_cast<int32_t>(original.size()));
    struct stat st;
    ASSERT_EQ(stat((dir / "TRUE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(run_program(dir / "TRUE"), 0);
}

struct LimitCase {
    long fsize_limit;
    std::string before_failure;  // what is printed ahead of the failure line
};

class CreateWriteFailure : public ::testing::TestWithParam<LimitCase> {};

// A file that cannot grow as far as the archive needs is cut back.
TEST_P(CreateWriteFailure, ExecutableRestored) {
    Workspace w;
    write_file(w.dir / "A.TXT", "0123456789");
    write_file(w.dir / "B.TXT", "abcde");
    RunOptions o;
    o.cwd = w.dir.path;
    o.fsize_limit = GetParam().fsize_limit;
    RunResult r = run_ovra({"c", "GAME.EXE", "A.TXT", "B.TXT"}, o);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              std::string(banner) + GetParam().before_failure + host_says("Can't write GAME.EXE: File too large!\n"));
    EXPECT_TRUE(w.game() == w.exec) << "length now " << w.game().size();
}

// The archive is 1101 bytes; its rollback record goes behind it (bytes 1101 to 1124) before
// anything else, so a file that cannot grow that far fails before a file is copied.
INSTANTIATE_TEST_SUITE_P(Limits, CreateWriteFailure,
                         ::testing::Values(LimitCase{1004, ""},  // inside A.TXT
                                           LimitCase{1100, ""},  // inside the trailer
                                           LimitCase{1124, ""}   // inside the rollback record
                                           ));

// The search reports the host file a.txt as A.TXT; the name A.TXT would open the directory
// of exactly that spelling, but a found file is read by the host name the search found.
TEST(CreateFailure, CollectedFileThatCannotBeOpened) {
    Workspace w;
    write_file(w.dir / "0.TXT", "zero");
    write_file(w.dir / "a.txt", "a file");
    fs::create_directory(w.dir / "A.TXT");
    RunResult r = run({"c", "GAME.EXE", "*.TXT"}, w.dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string(banner) + copied("0.TXT") + copied("A.TXT") + kWriting);
    ParsedArchive p = parse_written(w.game());
    ASSERT_EQ(p.problem, "");
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[1].name, "A.TXT");
    EXPECT_EQ(p.entries[1].data, "a file");
}

struct NameLengthCase {
    std::string dir;  // host directory and pattern prefix ('/' between its components)
    size_t base;      // characters of the file name
    bool exclude;     // -e
    bool accepted;
};

// A directory of 291 characters, in two components.
const std::string kDeep = std::string(145, 'D') + "/" + std::string(145, 'E');

class CreateNameLimit : public ::testing::TestWithParam<NameLengthCase> {};

// The limit is on the name stored: with -e the base name alone, whatever the directory.
TEST_P(CreateNameLimit, At253Characters) {
    const NameLengthCase& c = GetParam();
    Workspace w;
    std::string base = std::string(c.base - 4, 'N') + ".TXT";
    if (!c.dir.empty()) fs::create_directories(w.dir / c.dir);
    write_file(w.dir.path + "/" + (c.dir.empty() ? "" : c.dir + "/") + base, "data");
    std::string prefix = c.dir.empty() ? "" : c.dir + "\\";
    for (char& ch : prefix) ch = ch == '/' ? '\\' : ch;
    std::vector<std::string> args = {"c", "GAME.EXE", prefix + "*.TXT"};
    if (c.exclude) args.push_back("-e");
    RunResult r = run(args, w.dir.path);
    std::string full = prefix + base;
    if (c.accepted) {
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, std::string(banner) + copied(full) + kWriting);
        ParsedArchive p = parse_written(w.game());
        ASSERT_EQ(p.problem, "");
        EXPECT_EQ(names_of(p), std::vector<std::string>{c.exclude ? base : full});
    } else {
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out,
                  std::string(banner) + "Name " + (c.exclude ? base : full) + " is longer than 253 characters!\n");
        EXPECT_TRUE(w.game() == w.exec);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CreateNameLimit,
    ::testing::Values(NameLengthCase{"", 253, false, true},  //
                      NameLengthCase{"", 254, false, false}, NameLengthCase{"", 255, false, false},
                      NameLengthCase{"SUB", 249, false, true}, NameLengthCase{"SUB", 250, false, false},
                      NameLengthCase{"SUB", 250, true, true}, NameLengthCase{"SUB", 255, false, false},
                      NameLengthCase{kDeep, 5, true, true},  // 291 + 1 + 5 characters found
                      NameLengthCase{kDeep, 253, true, true}, NameLengthCase{kDeep, 254, true, false},
                      NameLengthCase{kDeep, 5, false, false}));

// The names block: how many bytes the names take, the limit, and what makes them fit.
TEST(CreateLimits, NamesBlockTellsTheBytesAndWhatHelps) {
    Workspace w;
    fs::create_directories(w.dir.path + "/SPRITES/CHARACTERS");
    for (int i = 0; i < 2000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "HERO%04d.BMP", i);
        write_file(w.dir.path + "/SPRITES/CHARACTERS/" + name, "x");
    }
    // SPRITES\CHARACTERS\HERO0000.BMP: 31 characters, 33 bytes a name.
    RunResult r = run({"c", "GAME.EXE", "SPRITES\\CHARACTERS\\*.BMP"}, w.dir.path);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, std::string(banner) +
                         "The names of the 2000 files take 66000 bytes, more than the 65535 an archive holds! "
                         "Shorter paths, -e (names without their paths) or fewer files make them fit.\n");
    EXPECT_TRUE(w.game() == w.exec);
    r = run({"-e", "c", "GAME.EXE", "SPRITES\\CHARACTERS\\*.BMP"}, w.dir.path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(parse_written(w.game()).entries.size(), 2000u);
}

// Names without wildcards find what the wildcard rule finds, however many name one directory:
// any case, the padding blanks of base and extension, a name without an extension; a file
// named twice is stored twice.
TEST(CreateExplicitNames, FindWhatTheRuleFinds) {
    Workspace w;
    for (const char* name : {"a.txt", "B", "C.D.E", "F .TXT", "G.TXT"}) write_file(w.dir / name, name);
    RunResult r = run({"c", "GAME.EXE", "A.TXT", "b.", "C.D.E", "F.TXT", "G", "a.txt", "NONE.TXT"}, w.dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    ParsedArchive p = parse_written(w.game());
    ASSERT_EQ(p.problem, "");
    EXPECT_EQ(names_of(p), (std::vector<std::string>{"A.TXT", "B", "C.D.E", "F .TXT", "A.TXT"}));
}

}  // namespace
