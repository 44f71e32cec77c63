// Injected faults against the real binary: a full disk at each stage of c, a, d and x,
// unreadable files, a current directory where the temporary file cannot be made, a
// replacement across file systems, and kills in the middle of a rebuild (the files that
// change after the search: fault_changed_file_test.cpp). Whatever fails: one clear line, exit code 255, and no byte of data lost.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_scenes.h"
#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

const std::string tmp_name = "~OVRA~~~.TMP";
const std::string loader_wipe = "\r" + std::string(30, ' ') + "\r";

RunOptions in(const std::string& cwd) {
    RunOptions o;
    o.cwd = cwd;
    return o;
}

// Running as root, permission bits stop nothing: such children run as this uid instead.
int unprivileged_uid() { return geteuid() == 0 ? 65534 : -1; }

void give_away(const std::string& path, mode_t mode) {
    if (geteuid() == 0 && chown(path.c_str(), 65534, 65534) != 0) FAIL() << "chown " << path;
    if (chmod(path.c_str(), mode) != 0) FAIL() << "chmod " << path;
}

// The output of a failed run: what the same run prints without the fault, up to and with
// `marker` (the banner when empty), a line left open closed, then exactly `message`.
std::string failure_output(const std::string& clean_out, const std::string& marker, const std::string& message) {
    size_t cut = std::strlen(banner);
    if (!marker.empty()) {
        size_t at = clean_out.find(marker);
        if (at == std::string::npos) return "<marker not in the clean output: " + marker + ">";
        cut = at + marker.size();
    }
    std::string expected = clean_out.substr(0, cut);
    if (expected.back() != '\n' && expected.back() != '\r') expected += '\n';
    return expected + message;
}

// ---- scenes ---------------------------------------------------------------------------

// For d: GAME.EXE holding 3000 entries F0001.DAT ... of 10 bytes each; the rebuilt
// directory is larger than one write.
void many_entries_scene(const std::string& dir) {
    ArchiveImage img;
    img.exec = fault_exec_bytes;
    for (int k = 1; k <= 3000; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.DAT", k);
        img.files.push_back({name, pattern_bytes(10, static_cast<unsigned>(k))});
    }
    write_file(dir + "/GAME.EXE", img.bytes());
}

RunResult run_in_scene(Scene scene, const std::vector<std::string>& args, RunOptions options = {}) {
    TempDir dir;
    scene(dir.path);
    options.cwd = dir.path;
    return run_ovra(args, options);
}

// ---- a full disk ------------------------------------------------------------------------

struct DiskFullCase {
    const char* where;
    Scene scene;
    std::vector<std::string> args;
    long limit;           // bytes a file may reach (RLIMIT_FSIZE)
    const char* marker;   // the last output of the clean run that still comes
    const char* message;  // "" when the limit is just enough and the run succeeds
};

// c: archive bytes 3000 exec + 45000 data + 44 directory + 14 names + 28 = 48086, and until it
//    is complete a rollback record of 24 bytes behind it, written first (the sweep fails the
//    writes of every stage).
// a: temporary file 3000 + 40000 + 5000 + 20000 + 66 + 23 + 28 = 68117.
// d: temporary file 3000 + 2999 * 10 + 2999 * 22 + 2999 * 11 + 28 = 131985; its directory
//    and names go out in writes of 65536 bytes, the first at 32990.
// clang-format off
const DiskFullCase disk_full_cases[] = {
    {"c: the archive, not its rollback record behind it", create_scene, {"c", "GAME.EXE", "*.TXT"}, 48086, "",
     "Can't write GAME.EXE: File too large!\n"},
    {"c: the data of 100 small files", many_files_scene, {"c", "GAME.EXE", "*.DAT"}, 3000 + 70 * 4000 + 100,
     "", "Can't write GAME.EXE: File too large!\n"},
    {"c: just enough room", create_scene, {"c", "GAME.EXE", "*.TXT"}, 48086 + 24, "", ""},
    {"a: executable part", modify_scene, {"a", "GAME.EXE", "NEW.TXT"}, 1000, loader_wipe.c_str(),
     "Can't write ~OVRA~~~.TMP: File too large!\n"},
    {"a: kept entry", modify_scene, {"a", "GAME.EXE", "NEW.TXT"}, 3100, "Copying GAME.EXE... OK\n",
     "Can't write ~OVRA~~~.TMP: File too large!\n"},
    {"a: new file", modify_scene, {"a", "GAME.EXE", "NEW.TXT"}, 48100, "Copying B.TXT... OK\n",
     "Can't write ~OVRA~~~.TMP: File too large!\n"},
    {"a: directory", modify_scene, {"a", "GAME.EXE", "NEW.TXT"}, 68010, "\nWriting archive-directory...",
     "Can't write ~OVRA~~~.TMP: File too large!\n"},
    {"a: trailer", modify_scene, {"a", "GAME.EXE", "NEW.TXT"}, 68113, "\nWriting archive-directory...",
     "Can't write ~OVRA~~~.TMP: File too large!\n"},
    {"a: just enough room", modify_scene, {"a", "GAME.EXE", "NEW.TXT"}, 68117, "", ""},
    {"d: entry data", many_entries_scene, {"d", "GAME.EXE", "F0002.DAT"}, 10005, "Copying F0701.DAT... OK\n",
     "Can't write ~OVRA~~~.TMP: File too large!\n"},
    {"d: first piece of the directory", many_entries_scene, {"d", "GAME.EXE", "F0002.DAT"}, 33990,
     "\nWriting archive-directory...", "Can't write ~OVRA~~~.TMP: File too large!\n"},
    {"d: second piece of the directory", many_entries_scene, {"d", "GAME.EXE", "F0002.DAT"}, 32990 + 65536 + 100,
     "\nWriting archive-directory...", "Can't write ~OVRA~~~.TMP: File too large!\n"},
    {"d: trailer", many_entries_scene, {"d", "GAME.EXE", "F0002.DAT"}, 131981, "\nWriting archive-directory...",
     "Can't write ~OVRA~~~.TMP: File too large!\n"},
    {"d: just enough room", many_entries_scene, {"d", "GAME.EXE", "F0002.DAT"}, 131985, "", ""},
};
// clang-format on

TEST(FaultFullDisk, EveryStageOfCreateAddAndDeleteLeavesTheFileAsItWas) {
    for (const DiskFullCase& c : disk_full_cases) {
        SCOPED_TRACE(c.where);
        RunResult clean = run_in_scene(c.scene, c.args);
        ASSERT_EQ(clean.code, 0) << clean.out;

        TempDir dir;
        c.scene(dir.path);
        auto before = snapshot(dir.path);
        RunOptions o;
        o.cwd = dir.path;
        o.fsize_limit = c.limit;
        RunResult r = run_ovra(c.args, o);
        EXPECT_EQ(r.err, "");
        if (*c.message == '\0') {
            EXPECT_EQ(r.code, 0) << r.out;
            EXPECT_EQ(r.out, clean.out);
            const long record = c.args[0] == "c" ? 24 : 0;  // cut off at the end
            EXPECT_EQ(read_file(dir / "GAME.EXE").size(), static_cast<size_t>(c.limit - record));
            EXPECT_FALSE(file_exists(dir / tmp_name));
            continue;
        }
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, failure_output(clean.out, c.marker, host_says(c.message)));
        EXPECT_EQ(snapshot(dir.path), before);  // archive byte for byte, no temporary file
    }
}

TEST(FaultFullDisk, ExtractRemovesTheIncompleteFileAndKeepsTheFinishedOnes) {
    TempDir src;
    write_file(src / "GAME.EXE", two_file_archive(5000, 40000).bytes());
    const std::vector<std::string> args = {"x", src / "GAME.EXE", "*.TXT"};
    TempDir clean_dir;
    RunResult clean = run_ovra(args, in(clean_dir.path));
    ASSERT_EQ(clean.code, 0) << clean.out;

    struct Case {
        long limit;
        const char* marker;
        const char* message;
        std::vector<std::string> files_left;
    } cases[] = {
        {100, loader_wipe.c_str(), "Can't write A.TXT: File too large!\n", {}},
        {10000, "Copying A.TXT... OK\n", "Can't write B.TXT: File too large!\n", {"A.TXT"}},
        {40000, "", "", {"A.TXT", "B.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        TempDir out;
        RunOptions o;
        o.cwd = out.path;
        o.fsize_limit = c.limit;
        RunResult r = run_ovra(args, o);
        if (*c.message == '\0') {
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.out, clean.out);
        } else {
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(r.out, failure_output(clean.out, c.marker, host_says(c.message)));
        }
        std::map<std::string, std::string> expected;
        for (const std::string& name : c.files_left) expected[name] = read_file(clean_dir / name);
        EXPECT_EQ(snapshot(out.path), expected);
        EXPECT_EQ(read_file(src / "GAME.EXE"), two_file_archive(5000, 40000).bytes());
    }
}

TEST(FaultFullDisk, NoSpaceLeftOnARealFileSystem) {
    OVRA_POSIX_ONLY("loop mounts");
    {  // x: the output file does not fit
        MountedFs disk("tmpfs", "64k");
        if (!disk.mounted) GTEST_SKIP() << disk.why;
        TempDir src;
        write_file(src / "GAME.EXE", two_file_archive(5000, 200000).bytes());
        RunResult r = run_ovra({"x", src / "GAME.EXE", "*.TXT"}, in(disk.mnt));
        EXPECT_EQ(r.code, 255);
        EXPECT_TRUE(ends_with(r.out, "Copying A.TXT... OK\nCan't write B.TXT: No space left on device!\n")) << r.out;
        EXPECT_EQ(snapshot(disk.mnt), (std::map<std::string, std::string>{{"A.TXT", pattern_bytes(5000, 2)}}));
    }
    {  // a: archive and temporary file on one file system with room for the archive only
        MountedFs disk("tmpfs", "336k");
        ASSERT_TRUE(disk.mounted);
        write_file(disk / "GAME.EXE", two_file_archive(60000, 40000).bytes());
        write_file(disk / "NEW.TXT", pattern_bytes(100000, 4));
        auto before = snapshot(disk.mnt);
        RunResult r = run_ovra({"a", "GAME.EXE", "NEW.TXT"}, in(disk.mnt));
        EXPECT_EQ(r.code, 255);
        EXPECT_TRUE(ends_with(r.out, "Copying B.TXT... OK\nCan't write ~OVRA~~~.TMP: No space left on device!\n"))
            << r.out;
        EXPECT_EQ(snapshot(disk.mnt), before);
    }
    {  // a: the archive alone on a full file system; the copy beside it does not fit
        MountedFs disk("tmpfs", "160k");
        ASSERT_TRUE(disk.mounted);
        TempDir cwd;
        write_file(disk / "GAME.EXE", two_file_archive(60000, 40000).bytes());
        write_file(cwd / "NEW.TXT", pattern_bytes(20000, 4));
        auto before = snapshot(disk.mnt);
        RunResult r = run_ovra({"a", disk / "GAME.EXE", "NEW.TXT"}, in(cwd.path));
        EXPECT_EQ(r.code, 255);
        EXPECT_TRUE(ends_with(r.out, "Deleting old archive...\nCan't replace " + (disk / "GAME.EXE") +
                                         " (No space left on device)! The archive is as it was.\n"))
            << r.out;
        EXPECT_EQ(snapshot(disk.mnt), before);  // no part of a copy left beside it
        EXPECT_EQ(snapshot(cwd.path).count(tmp_name), 0u);
    }
}

// ---- permissions --------------------------------------------------------------------------

TEST(FaultPermissions, UnreadableDiskFile) {
    OVRA_POSIX_ONLY("runs as another user");
    struct Case {
        const char* what;
        Scene scene;
        std::vector<std::string> args;
        const char* unreadable;
        const char* message;
    } cases[] = {
        {"c", create_scene, {"c", "GAME.EXE", "*.TXT"}, "B.TXT", "Can't read B.TXT: Permission denied!\n"},
        {"a", modify_scene, {"a", "GAME.EXE", "NEW.TXT"}, "NEW.TXT", "Can't read NEW.TXT: Permission denied!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.scene(dir.path);
        give_away(dir.path, 0777);
        give_away(dir / "GAME.EXE", 0666);
        if (chmod((dir / c.unreadable).c_str(), 0) != 0) FAIL();
        auto before = snapshot(dir.path);
        RunOptions o = in(dir.path);
        o.run_as_uid = unprivileged_uid();
        RunResult r = run_ovra(c.args, o);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(r.out.find("Can't")), c.message) << r.out;
        EXPECT_EQ(snapshot(dir.path), before);
    }
}

// A directory that a pattern searches and that cannot be read is a failure, never an empty
// directory: the message names it with the reason, and the file or archive stays as it was.
// A directory that is not there still holds nothing.
TEST(FaultPermissions, UnreadableDirectoryFailsTheSearch) {
    OVRA_POSIX_ONLY("runs as another user");
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a directory root may not read";
    struct Case {
        const char* what;
        Scene scene;
        std::vector<std::string> args;
    } cases[] = {
        {"c", create_scene, {"c", "GAME.EXE", "SUB\\*.TXT"}},
        {"a", modify_scene, {"a", "GAME.EXE", "SUB\\*.TXT"}},
        {"u", modify_scene, {"u", "GAME.EXE", "NEW.TXT", "sub/*.*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.scene(dir.path);
        ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
        write_file(dir / "SUB/S.TXT", "in sub");
        give_away(dir.path, 0777);
        give_away(dir / "GAME.EXE", 0666);
        give_away(dir / "SUB", 0311);  // may be entered, not read
        auto before = snapshot(dir.path);
        RunOptions o = in(dir.path);
        o.run_as_uid = unprivileged_uid();
        RunResult r = run_ovra(c.args, o);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(ends_with(r.out, "Can't read directory SUB: Permission denied!\n")) << r.out;
        EXPECT_EQ(snapshot(dir.path), before);
        chmod((dir / "SUB").c_str(), 0755);
    }
    TempDir dir;
    create_scene(dir.path);
    RunResult r = run_ovra({"c", "GAME.EXE", "NONE\\*.TXT"}, in(dir.path));
    EXPECT_EQ(r.code, 254);
    EXPECT_TRUE(ends_with(r.out, "No files.\n")) << r.out;
}

// c where the program's directory takes no new file: the program is extended in place, with
// the output of any c, and every way out would cut it back.
TEST(FaultPermissions, CreateInADirectoryThatTakesNoNewFile) {
    OVRA_POSIX_ONLY("runs as another user");
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    TempDir dir, ref;
    create_scene(dir.path);
    create_scene(ref.path);
    RunResult alone = run_ovra({"c", "GAME.EXE", "*.TXT"}, in(ref.path));
    ASSERT_EQ(alone.code, 0) << alone.out;
    give_away(dir / "GAME.EXE", 0666);
    chmod(dir.path.c_str(), 0755);  // owned by root
    RunOptions o = in(dir.path);
    o.run_as_uid = unprivileged_uid();
    RunResult r = run_ovra({"c", "GAME.EXE", "*.TXT"}, o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, alone.out);
    EXPECT_EQ(snapshot(dir.path), snapshot(ref.path));
}

TEST(FaultPermissions, ReadOnlyCurrentDirectory) {
    OVRA_POSIX_ONLY("runs as another user");
    for (const char* command : {"a", "d", "u", "f"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        modify_scene(dir.path);
        give_away(dir / "GAME.EXE", 0666);
        give_away(dir / "NEW.TXT", 0644);
        chmod(dir.path.c_str(), geteuid() == 0 ? 0755 : 0555);  // as root: owned by root, not the child's
        auto before = snapshot(dir.path);
        RunOptions o = in(dir.path);
        o.run_as_uid = unprivileged_uid();
        RunResult r = run_ovra({command, "GAME.EXE", "NEW.TXT"}, o);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, std::string(banner) +
                             "Processing archive: GAME.EXE  Size of exec: 3000  Nr. of files: 3\n"
                             "Reading archive-directory ..." +
                             loader_wipe + "Can't create tmpfile ~OVRA~~~.TMP: Permission denied!\n");
        EXPECT_EQ(snapshot(dir.path), before);
        chmod(dir.path.c_str(), 0755);
    }
}

// ---- the archive's own time stamp ---------------------------------------------------------

// The stat call that reads the archive's stamp for the exec entry: its name and its number
// among the calls of that name on the archive, from strace's stack traces of a run in a scene
// of its own; an empty name when strace cannot show them.
std::pair<std::string, int> stamp_call(const std::string& strace, Scene scene, const std::vector<std::string>& args) {
    TempDir dir;
    scene(dir.path);
    RunOptions o = in(dir.path);
    o.binary = strace;
    const std::string traced = dir / "trace";
    std::vector<std::string> words = {"-qq", "-k", "-o", traced, "-P", "GAME.EXE", "-e", "trace=%fstat"};
    for (const std::string& w : program_argv(args)) words.push_back(w);
    run_ovra(words, o);
    std::map<std::string, int> calls;
    std::string last;
    std::istringstream trace(read_file(traced));
    for (std::string line; std::getline(trace, line);) {
        if (line.rfind(" > ", 0) != 0) {
            last = line.substr(0, line.find('('));
            calls[last] += 1;
        } else if (line.find("host_get_stamp") != std::string::npos) {
            return {last, calls[last]};
        }
    }
    return {"", 0};
}

// strace's words that fail the number-th call of the class on GAME.EXE with EIO, then the
// program's own.
std::vector<std::string> eio_on_archive(const std::string& calls, int number, const std::vector<std::string>& args) {
    std::vector<std::string> words = {"-qq",
                                      "-o",
                                      "/dev/null",
                                      "-P",
                                      "GAME.EXE",
                                      "-e",
                                      "trace=" + calls,
                                      "-e",
                                      "inject=" + calls + ":error=EIO:when=" + std::to_string(number)};
    for (const std::string& w : program_argv(args)) words.push_back(w);
    return words;
}

// A stamp that cannot be read ends every command that loads the directory, before anything is
// written, instead of giving the exec entry the stamp 0/0.
TEST(FaultStamp, ArchiveStampThatCannotBeReadEndsTheRun) {
    OVRA_POSIX_ONLY("strace");
    const std::string strace = "/usr/bin/strace";
    if (!file_exists(strace)) GTEST_SKIP() << "no strace";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"l", "GAME.EXE"}, std::vector<std::string>{"a", "GAME.EXE", "NEW.TXT"},
          std::vector<std::string>{"x", "GAME.EXE", "GAME.EXE"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult clean = run_in_scene(modify_scene, args);
        const auto [call, number] = stamp_call(strace, modify_scene, args);
        if (call.empty()) GTEST_SKIP() << "strace shows no stack traces";
        TempDir dir;
        modify_scene(dir.path);
        const auto before = snapshot(dir.path);
        RunOptions o = in(dir.path);
        o.binary = strace;
        RunResult r = run_ovra(eio_on_archive(call, number, args), o);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.out, failure_output(clean.out, "Reading archive-directory ...",
                                        "Can't read the time stamp of GAME.EXE: Input/output error!\n"));
        EXPECT_EQ(snapshot(dir.path), before);
    }
}

// ---- the archive's length and contents ---------------------------------------------------

// The number of calls of the class (strace's %fstat, read) on GAME.EXE in a run in a scene of
// its own.
int archive_calls(const std::string& strace, const std::string& calls, const std::vector<std::string>& args) {
    TempDir dir;
    modify_scene(dir.path);
    RunOptions o = in(dir.path);
    o.binary = strace;
    const std::string traced = dir / "trace";
    std::vector<std::string> words = {"-qq", "-o", traced, "-P", "GAME.EXE", "-e", "trace=" + calls};
    for (const std::string& w : program_argv(args)) words.push_back(w);
    run_ovra(words, o);
    std::istringstream trace(read_file(traced));
    int count = 0;
    for (std::string line; std::getline(trace, line);) count += line.find('(') != std::string::npos ? 1 : 0;
    return count;
}

// Each stat and each read of the archive failing in turn (EIO): the run goes on as without the
// fault (a retried look-up, an attribute it says it could not keep) or ends with the reason, the archive as it was; a read error is never taken for a file
// that is no archive, a corrupt one, or a missing one.
TEST(FaultArchiveRead, AFailingStatOrReadIsAReadError) {
    OVRA_POSIX_ONLY("strace");
    const std::string strace = "/usr/bin/strace";
    if (!file_exists(strace)) GTEST_SKIP() << "no strace";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"l", "GAME.EXE"}, std::vector<std::string>{"a", "GAME.EXE", "NEW.TXT"}}) {
        const RunResult clean = run_in_scene(modify_scene, args);
        for (const std::string calls : {"%fstat", "read"}) {
            const int count = archive_calls(strace, calls, args);
            EXPECT_GT(count, 1) << calls;
            for (int k = 1; k <= count; ++k) {
                SCOPED_TRACE(args[0] + " " + calls + " " + std::to_string(k));
                TempDir dir;
                modify_scene(dir.path);
                const auto before = snapshot(dir.path);
                RunOptions o = in(dir.path);
                o.binary = strace;
                const RunResult r = run_ovra(eio_on_archive(calls, k, args), o);
                if (r.code == 0) {
                    // What the copy of the attributes fails to read is said in its one line.
                    std::string out = r.out;
                    const size_t said = out.find("Warning! The new GAME.EXE does not keep the old file's");
                    if (said != std::string::npos) out.erase(said, out.find('\n', said) + 1 - said);
                    EXPECT_EQ(out, clean.out);
                    continue;
                }
                EXPECT_EQ(r.code, 255) << r.out;
                EXPECT_TRUE(r.out.ends_with(": Input/output error!\n")) << r.out;
                for (const char* wrong : {"Not an Ovra", "Corrupt", "doesn't exist", "Commandline format"})
                    EXPECT_EQ(r.out.find(wrong), std::string::npos) << r.out;
                EXPECT_EQ(snapshot(dir.path), before);
            }
        }
    }
}

// ---- the archive on another file system ---------------------------------------------------

// The archive stays under $TMPDIR, the current directory goes on /dev/shm (ShmDir).

TEST(FaultOtherFileSystem, ReplacedAcrossOrLeftAsItWas) {
    OVRA_POSIX_ONLY("runs as another user");
    ShmDir cwd;
    TempDir home;
    if (cwd.path.empty() || same_file_system(cwd.path, home.path)) GTEST_SKIP() << "no second file system";
    const std::vector<std::string> args = {"a", home / "GAME.EXE", "NEW.TXT"};
    TempDir ref;
    modify_scene(ref.path);
    ASSERT_EQ(run_ovra({"a", "GAME.EXE", "NEW.TXT"}, in(ref.path)).code, 0);
    const std::string new_archive = read_file(ref / "GAME.EXE");

    write_file(home / "GAME.EXE", two_file_archive(40000, 5000).bytes());
    const std::string old_archive = read_file(home / "GAME.EXE");
    write_file(cwd / "NEW.TXT", pattern_bytes(20000, 4));
    set_mtime(cwd / "NEW.TXT", 2001, 6, 7, 8, 9, 10);
    chmod((home / "GAME.EXE").c_str(), 0751);

    // The archive's directory refuses the copy beside it: the archive stays, the temporary file goes.
    give_away(cwd.path, 0777);
    give_away(home / "GAME.EXE", 0666);
    chmod(home.path.c_str(), geteuid() == 0 ? 0755 : 0555);
    RunOptions o = in(cwd.path);
    o.run_as_uid = unprivileged_uid();
    RunResult r = run_ovra(args, o);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out.substr(r.out.find("Deleting old archive...\n")),
              "Deleting old archive...\nCan't replace " + (home / "GAME.EXE") +
                  " (Permission denied)! The archive is as it was.\n");
    EXPECT_EQ(read_file(home / "GAME.EXE"), old_archive);
    EXPECT_EQ(snapshot(cwd.path).count(tmp_name), 0u);
    EXPECT_EQ(snapshot(home.path).size(), 1u);

    // Allowed, it goes across: the new archive in place, no temporary file on either side.
    chmod(home.path.c_str(), 0755);
    if (chown((home / "GAME.EXE").c_str(), 0, 0) != 0 && geteuid() == 0) FAIL();
    chmod((home / "GAME.EXE").c_str(), 0751);
    r = run_ovra(args, in(cwd.path));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file(home / "GAME.EXE"), new_archive);
    struct stat st;
    ASSERT_EQ(stat((home / "GAME.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(snapshot(home.path).size(), 1u);
    EXPECT_EQ(snapshot(cwd.path), (std::map<std::string, std::string>{{"NEW.TXT", pattern_bytes(20000, 4)}}));
}

// ---- kills in the middle ------------------------------------------------------------------

// GAME.EXE: a 2 MB executable part and four entries of 1.5 MB; NEW.DAT of 3 MB on disk.
void big_scene(const std::string& dir) {
    ArchiveImage img;
    img.exec = pattern_bytes(2 << 20, 11);
    for (int k = 0; k < 4; ++k)
        img.files.push_back(
            {"PART" + std::to_string(k) + ".DAT", pattern_bytes(3 << 19, 20 + static_cast<unsigned>(k))});
    write_file(dir + "/GAME.EXE", img.bytes());
    write_file(dir + "/NEW.DAT", pattern_bytes(3 << 20, 30));
    set_mtime(dir + "/NEW.DAT", 2001, 6, 7, 8, 9, 10);
}

struct KillTally {
    int killed = 0, finished = 0, old_kept = 0, new_in_place = 0, tmp_left = 0;
};

// Runs args in dir again and again, each time stopped by `signal` at a random moment of the
// clean run's duration; after each, the archive must be `old_bytes` or `new_bytes` exactly.
KillTally kill_repeatedly(const std::string& dir, const std::vector<std::string>& args, int signal,
                          const std::string& old_bytes, const std::string& new_bytes, long duration_us, unsigned seed) {
    KillTally t;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> moment(0, duration_us + duration_us / 2);
    auto others = snapshot(dir);
    others.erase("GAME.EXE");
    for (int i = 0; i < 20; ++i) {
        write_file(dir + "/GAME.EXE", old_bytes);
        std::error_code ec;
        fs::remove(dir + "/" + tmp_name, ec);
        RunOptions o = in(dir);
        o.kill_after_us = moment(rng);
        o.kill_signal = signal;
        RunResult r = run_ovra(args, o);
        SCOPED_TRACE("kill after " + std::to_string(o.kill_after_us) + " us");
        EXPECT_TRUE(r.code == 0 || r.code == 128 + signal) << r.code << r.out;
        (r.code == 0 ? t.finished : t.killed) += 1;
        std::string now = read_file(dir + "/GAME.EXE");
        EXPECT_TRUE(now == old_bytes || now == new_bytes) << "archive of " << now.size() << " bytes";
        t.old_kept += now == old_bytes;
        t.new_in_place += now == new_bytes && now != old_bytes;
        auto after = snapshot(dir);
        after.erase("GAME.EXE");
        t.tmp_left += after.erase(tmp_name) > 0;
        EXPECT_EQ(after, others);
    }
    return t;
}

long timed_run_us(Scene scene, const std::vector<std::string>& args, std::string* result) {
    TempDir ref;
    scene(ref.path);
    auto start = std::chrono::steady_clock::now();
    RunResult r = run_ovra(args, in(ref.path));
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 0) << r.out;
    *result = read_file(ref / "GAME.EXE");
    return static_cast<long>(us);
}

TEST(FaultKilled, RebuildKilledAtRandomMomentsLeavesOldOrNewArchive) {
    OVRA_POSIX_ONLY("SIGKILL and SIGTERM at random moments");
    const std::vector<std::string> args = {"a", "GAME.EXE", "NEW.DAT"};
    std::string new_bytes;
    long duration = timed_run_us(big_scene, args, &new_bytes);
    TempDir dir;
    big_scene(dir.path);
    const std::string old_bytes = read_file(dir / "GAME.EXE");
    ASSERT_NE(old_bytes, new_bytes);
    KillTally t = kill_repeatedly(dir.path, args, SIGKILL, old_bytes, new_bytes, duration, 20240611);
    std::cout << "[ kills    ] a of " << old_bytes.size() << " bytes, clean run " << duration << " us: " << t.killed
              << " killed, " << t.finished << " finished; old archive " << t.old_kept << ", new " << t.new_in_place
              << ", temporary file left " << t.tmp_left << "\n";

    // A temporary file left by a kill does not stand in the way of the next run, which
    // leaves it as it is and builds its own under the next free name.
    write_file(dir / "GAME.EXE", old_bytes);
    write_file(dir / tmp_name, "left over");
    auto before = snapshot(dir.path);
    RunResult r = run_ovra(args, in(dir.path));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_file(dir / "GAME.EXE"), new_bytes);
    before["GAME.EXE"] = new_bytes;
    EXPECT_EQ(snapshot(dir.path), before);
}

// c works in place; an interrupt (not a kill, which nothing can catch) cuts the file back.
TEST(FaultKilled, CreateInterruptedAtRandomMomentsLeavesTheExecutableOrTheArchive) {
    OVRA_POSIX_ONLY("SIGKILL and SIGTERM at random moments");
    auto scene = [](const std::string& dir) {
        write_file(dir + "/GAME.EXE", pattern_bytes(1 << 20, 11));
        for (int k = 0; k < 4; ++k) {
            std::string part = dir + "/PART" + std::to_string(k) + ".DAT";
            write_file(part, pattern_bytes(3 << 19, 20 + static_cast<unsigned>(k)));
            set_mtime(part, 2001, 6, 7, 8, 9, 10);
        }
    };
    const std::vector<std::string> args = {"c", "GAME.EXE", "*.DAT"};
    std::string new_bytes;
    long duration = timed_run_us(scene, args, &new_bytes);
    TempDir dir;
    scene(dir.path);
    const std::string old_bytes = read_file(dir / "GAME.EXE");
    KillTally t = kill_repeatedly(dir.path, args, SIGTERM, old_bytes, new_bytes, duration, 20240612);
    std::cout << "[ kills    ] c interrupted, clean run " << duration << " us: " << t.killed << " interrupted, "
              << t.finished << " finished; executable " << t.old_kept << ", archive " << t.new_in_place << "\n";
    EXPECT_EQ(t.tmp_left, 0);
}

}  // namespace
