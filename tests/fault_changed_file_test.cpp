// Faults made in this process through the host layer's table of system calls: a file that
// vanishes or shrinks right after the search looked at it, as another process might
// change it between the search and the copy. Whatever fails: one clear line, exit code 255,
// and no byte of data lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "fault_scenes.h"
#include "in_process.h"
#include "test_support.h"

using namespace ovra_test;

namespace {

const std::string tmp_name = "~OVRA~~~.TMP";

// The change one file undergoes right after the directory search has looked at it (its size
// and stamp taken by stat), as another process might change it before the copy.
struct AfterSearch {
    std::string name;  // in the directory searched
    long length = -1;  // shrunk to this length; -1: removed
    bool done = false;
};
AfterSearch after_search;

bool names(const char* path, const std::string& name) {
    const char* slash = std::strrchr(path, '/');
    return name == (slash == nullptr ? path : slash + 1);
}

int stat_then_change(const char* path, struct stat* st) {
    const int result = ::stat(path, st);
    if (result == 0 && !after_search.done && names(path, after_search.name)) {
        after_search.done = true;
        const bool changed = after_search.length < 0 ? unlink(path) == 0 : truncate(path, after_search.length) == 0;
        if (!changed) std::abort();
    }
    return result;
}

// Runs args in dir, file changed right after the search reported it.
RunResult run_changing(const std::string& dir, const std::vector<std::string>& args, const char* file, long length) {
    after_search = AfterSearch{file, length};
    SyscallSwap changing("stat", &stat_then_change);
    RunOptions o;
    o.cwd = dir;
    RunResult r = run_in_process(args, o);
    EXPECT_TRUE(after_search.done) << file << " was not changed";
    return r;
}

TEST(FaultChangedFile, VanishedOrShrunkAfterTheSearch) {
    struct Case {
        const char* what;
        Scene scene;
        std::vector<std::string> args;
        const char* file;  // changed right after the search reported it:
        long length;       // shrunk to this length; -1: removed
        const char* message;
        const char* before;  // the line just before it
    } cases[] = {
        {"c, removed",
         create_scene,
         {"c", "GAME.EXE", "*.TXT"},
         "B.TXT",
         -1,
         "Can't read B.TXT: No such file or directory!\n",
         ""},
        {"c, shrunk",
         create_scene,
         {"c", "GAME.EXE", "*.TXT"},
         "B.TXT",
         100,
         "Can't read B.TXT: it is shorter than expected!\n",
         ""},
        // Behind 79 files whose bytes were gathered into larger writes: their lines come first.
        {"c, the 80th of many removed",
         many_files_scene,
         {"c", "GAME.EXE", "*.DAT"},
         "F080.DAT",
         -1,
         "Can't read F080.DAT: No such file or directory!\n",
         "\rCopying F079.DAT... OK\n"},
        {"c, the 80th of many shrunk",
         many_files_scene,
         {"c", "GAME.EXE", "*.DAT"},
         "F080.DAT",
         10,
         "Can't read F080.DAT: it is shorter than expected!\n",
         "\rCopying F079.DAT... OK\n"},
        {"a, new file removed",
         modify_scene,
         {"a", "GAME.EXE", "*.TXT"},
         "NEW.TXT",
         -1,
         "Can't read NEW.TXT: No such file or directory!\n",
         ""},
        {"a, new file shrunk",
         modify_scene,
         {"a", "GAME.EXE", "*.TXT"},
         "NEW.TXT",
         0,
         "Can't read NEW.TXT: it is shorter than expected!\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.scene(dir.path);
        std::string archive = read_file(dir / "GAME.EXE");
        RunResult r = run_changing(dir.path, c.args, c.file, c.length);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(ends_with(r.out, std::string(c.before) + c.message)) << r.out;
        EXPECT_EQ(r.out.find("Can't"), r.out.size() - std::strlen(c.message));  // the one line
        EXPECT_EQ(read_file(dir / "GAME.EXE"), archive);
        EXPECT_FALSE(file_exists(dir / tmp_name));
    }
}

TEST(FaultChangedFile, ReplacementSourceRemovedOrShrunk) {
    // A.TXT on disk is older than the stored one, so it replaces the entry's data.
    auto scene = [](const std::string& dir) {
        write_file(dir + "/GAME.EXE", two_file_archive(40000, 5000).bytes());
        write_file(dir + "/A.TXT", pattern_bytes(30000, 9));
        set_mtime(dir + "/A.TXT", 1990, 1, 2, 3, 4, 6);
    };
    {
        TempDir dir;
        scene(dir.path);
        std::string archive = read_file(dir / "GAME.EXE");
        RunResult r = run_changing(dir.path, {"a", "GAME.EXE", "A.TXT"}, "A.TXT", -1);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out.substr(r.out.find("Can't")), "Can't read A.TXT: No such file or directory!\n") << r.out;
        EXPECT_EQ(read_file(dir / "GAME.EXE"), archive);
        EXPECT_FALSE(file_exists(dir / tmp_name));
    }
    {  // the replaced entry takes the file's length when it is opened
        TempDir dir;
        scene(dir.path);
        RunResult r = run_changing(dir.path, {"a", "GAME.EXE", "A.TXT"}, "A.TXT", 1234);
        EXPECT_EQ(r.code, 0) << r.out;
        ArchiveImage expected = two_file_archive(0, 5000);
        expected.files[0] = {"A.TXT", pattern_bytes(30000, 9).substr(0, 1234), 90, 1, 2, 3, 4, 6};
        EXPECT_EQ(read_file(dir / "GAME.EXE"), expected.bytes());
    }
}

// The table holds the entries these tests replace, and the program carries no switch of its
// own for them: nothing in its environment changes what it does.
TEST(FaultChangedFile, TheFaultsComeThroughTheTableOnly) {
    for (const char* name : {"stat", "ioctl", "copy_file_range", "openat", "mkdirat", "faccessat", "_exit"})
        EXPECT_TRUE(syscall_replace(name, nullptr)) << name;
    EXPECT_FALSE(syscall_replace("no_such_call", nullptr));
    EXPECT_EQ(read_file(ovra_binary()).find("OVRA_TEST_"), std::string::npos);
}

}  // namespace
