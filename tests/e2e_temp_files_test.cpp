// The temporary archive of a rebuild: a name that is taken already is passed over and never
// touched, the messages name the file used, and a copy beside the archive is never left partial.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

const Runner run{};

const std::string exec_bytes = pattern_bytes(3000, 1);

}  // namespace

// A ~OVRA~~~.TMP that is there already is never touched: the rebuild goes through
// ~OVRA~~1.TMP, and under *.* the file there is stored with its own bytes.
TEST(TemporaryFiles, RebuildBesideALeftoverTemporaryFile) {
    const std::string leftover = pattern_bytes(5000, 90);
    const std::string old_archive = archive_of(exec_bytes, {{"A.TXT", "alpha"}, {"B.TXT", "bravo"}});
    {
        TempDir dir;
        write_file(dir / "GAME.EXE", old_archive);
        write_file(dir / "~OVRA~~~.TMP", leftover);
        RunResult r = run({"a", "GAME.EXE", "*.*"}, dir.path);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(read_file(dir / "~OVRA~~~.TMP") == leftover);
        ParsedArchive p = parse_archive(read_file(dir / "GAME.EXE"));
        ASSERT_TRUE(p.archive());
        EXPECT_TRUE(p.exec == exec_bytes);
        EXPECT_EQ(p.names(), (std::vector<std::string>{"A.TXT", "B.TXT", "GAME.EXE", "~OVRA~~~.TMP"}));
        EXPECT_TRUE(p.files()["GAME.EXE"] == old_archive);
        EXPECT_TRUE(p.files()["~OVRA~~~.TMP"] == leftover);
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"GAME.EXE", "~OVRA~~~.TMP"}));
    }
    // The messages name the file actually used, and a failed run removes only its own.
    struct Case {
        const char* what;
        std::vector<std::string> taken;  // names that are there before the run
        const char* message;
    } cases[] = {
        {"first free name", {"~OVRA~~~.TMP"}, "Can't write ~OVRA~~1.TMP: File too large!\n"},
        {"a later free name",
         {"~OVRA~~~.TMP", "~OVRA~~1.TMP", "~OVRA~~2.TMP"},
         "Can't write ~OVRA~~3.TMP: File too large!\n"},
        {"no free name",
         {"~OVRA~~~.TMP", "~OVRA~~1.TMP", "~OVRA~~2.TMP", "~OVRA~~3.TMP", "~OVRA~~4.TMP", "~OVRA~~5.TMP",
          "~OVRA~~6.TMP", "~OVRA~~7.TMP", "~OVRA~~8.TMP", "~OVRA~~9.TMP"},
         "Can't create tmpfile ~OVRA~~9.TMP: no free name for a temporary archive here, ~OVRA~~~.TMP to "
         "~OVRA~~9.TMP are taken!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "GAME.EXE", old_archive);
        new_file(dir / "NEW.TXT", "new");
        for (const std::string& name : c.taken) write_file(dir / name, "taken: " + name);
        std::set<std::string> before = names_in(dir.path);
        RunOptions o;
        o.cwd = dir.path;
        o.fsize_limit = 1000;
        RunResult r = run_ovra({"a", "GAME.EXE", "NEW.TXT"}, o);
        EXPECT_EQ(r.code, 255);
        EXPECT_TRUE(ends_with(r.out, host_says(c.message))) << r.out;
        EXPECT_EQ(names_in(dir.path), before);
        for (const std::string& name : c.taken) EXPECT_EQ(read_file(dir / name), "taken: " + name);
        EXPECT_TRUE(read_file(dir / "GAME.EXE") == old_archive);
    }
}

// A failed replacement removes the temporary file it used, and only that one.
TEST(TemporaryFiles, FailedReplacementRemovesTheTemporaryFileUsed) {
    OVRA_POSIX_ONLY("runs as another user");
    ShmDir shm;
    TempDir home;
    if (shm.path.empty() || same_file_system(shm.path, home.path) || geteuid() != 0)
        GTEST_SKIP() << "needs two file systems and root";
    const std::string cwd = shm.path;
    const std::string old_archive = archive_of(exec_bytes, {{"A.TXT", "alpha"}});
    write_file(home / "GAME.EXE", old_archive);
    new_file(cwd + "/NEW.TXT", "new");
    write_file(cwd + "/~OVRA~~~.TMP", "someone else's");
    chmod(cwd.c_str(), 0777);
    chmod((home / "GAME.EXE").c_str(), 0666);
    chmod((cwd + "/NEW.TXT").c_str(), 0644);
    chmod(home.path.c_str(), 0755);  // owned by root: the unprivileged run cannot write beside the archive
    RunOptions o;
    o.cwd = cwd;
    o.run_as_uid = 65534;
    RunResult r = run_ovra({"a", home / "GAME.EXE", "NEW.TXT"}, o);
    EXPECT_EQ(r.code, 255);
    EXPECT_TRUE(ends_with(r.out, "Deleting old archive...\nCan't replace " + (home / "GAME.EXE") +
                                     " (Permission denied)! The archive is as it was.\n"))
        << r.out;
    EXPECT_EQ(read_file(cwd + "/~OVRA~~~.TMP"), "someone else's");
    EXPECT_EQ(names_in(cwd), (std::set<std::string>{"NEW.TXT", "~OVRA~~~.TMP"}));
    EXPECT_TRUE(read_file(home / "GAME.EXE") == old_archive);
}

// Killed while it copies the new archive beside an archive on another file system: nothing
// partial is ever left there, since the copy has no name until it is complete.
TEST(TemporaryFiles, CopyBesideTheArchiveKilledLeavesNothingPartial) {
    OVRA_POSIX_ONLY("a file without a name until it is complete (O_TMPFILE), and SIGKILL");
    ShmDir cwd;
    TempDir home;
    if (cwd.path.empty() || same_file_system(cwd.path, home.path)) GTEST_SKIP() << "no second file system";
    ArchiveImage img;
    img.exec = pattern_bytes(2 << 20, 11);
    for (int k = 0; k < 4; ++k)
        img.files.push_back(
            {"PART" + std::to_string(k) + ".DAT", pattern_bytes(3 << 20, 20 + static_cast<unsigned>(k))});
    const std::string old_bytes = img.bytes();
    new_file(cwd / "NEW.DAT", pattern_bytes(1000, 30));
    const std::vector<std::string> args = {"a", home / "GAME.EXE", "NEW.DAT"};

    write_file(home / "GAME.EXE", old_bytes);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(args, cwd.path).code, 0);
    long duration = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    const std::string new_bytes = read_file(home / "GAME.EXE");
    int killed = 0;
    for (int i = 0; i < 20; ++i) {
        write_file(home / "GAME.EXE", old_bytes);
        std::error_code ec;
        for (const std::string& name : names_in(cwd.path))
            if (name != "NEW.DAT") fs::remove(cwd / name, ec);
        RunOptions o;
        o.cwd = cwd.path;
        o.kill_after_us = duration / 4 + duration * i / 20;  // from the rebuild on to past the end
        RunResult r = run_ovra(args, o);
        SCOPED_TRACE("kill after " + std::to_string(o.kill_after_us) + " us");
        killed += r.code == 128 + SIGKILL;
        std::string now = read_file(home / "GAME.EXE");
        EXPECT_TRUE(now == old_bytes || now == new_bytes) << now.size();
        for (const std::string& name : names_in(home.path)) {
            if (name == "GAME.EXE") continue;
            EXPECT_TRUE(read_file(home / name) == new_bytes) << name << " left partial";
        }
    }
    std::cout << "[ kills    ] copy beside the archive: " << killed << " of 20 runs killed\n";
}
