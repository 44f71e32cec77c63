// Command c in place: the program keeps its file, a c killed while it appends leaves a torn
// append that no reader takes for an archive and the next writer cuts back, and a running
// program (which may not be written) gets its new file beside it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;

namespace {

const Runner run{};
const std::string kNotArchive = "Not an Ovra(tm)-archive!\n[A]bort [R]etry [I]nfluence with large hammer!\n";
const std::string kCreate = "Not an Ovra(tm)-archive! Create a new one? [Y/N]";

struct stat stat_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// The program, A.TXT and B.TXT with fixed stamps, and the archive that c makes of them.
struct Scene {
    TempDir dir;
    std::string program = pattern_bytes(4000, 3);
    std::string archive;  // c GAME.EXE *.TXT on the plain program
    Scene() {
        write_file(dir / "A.TXT", pattern_bytes(3000, 4));
        write_file(dir / "B.TXT", "bee\n");
        set_mtime(dir / "A.TXT", 2001, 2, 3, 4, 5, 6);
        set_mtime(dir / "B.TXT", 2001, 2, 3, 4, 5, 6);
        write_file(dir / "GAME.EXE", program);
        EXPECT_EQ(run({"c", "GAME.EXE", "*.TXT"}, dir.path).code, 0);
        archive = read_file(dir / "GAME.EXE");
        write_file(dir / "GAME.EXE", program);
    }
    // The program with the first `written` bytes of the archive and the rollback record behind.
    std::string torn(size_t written, uint32_t check_delta = 0) const {
        return torn_append(program, archive.substr(program.size(), written), archive.size(), check_delta);
    }
};

TEST(CreateInPlace, TheProgramKeepsItsFileLinksAndAttributes) {
    OVRA_POSIX_ONLY("inodes, hard links and extended attributes");
    Scene s;
    const std::string game = s.dir / "GAME.EXE", link = s.dir / "LINK.BIN";
    ASSERT_EQ(::link(game.c_str(), link.c_str()), 0);
    chmod(game.c_str(), 0751);
    const bool xattrs = setxattr(game.c_str(), "user.note", "keep", 4, 0) == 0;  // not on every file system
    const struct stat before = stat_of(game);

    RunResult r = run({"c", "GAME.EXE", "*.TXT"}, s.dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(read_file(game) == s.archive);
    EXPECT_TRUE(read_file(link) == s.archive);  // the same file, under both names
    const struct stat after = stat_of(game);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0751u);
    if (xattrs) {
        char value[8] = {};
        EXPECT_EQ(getxattr(game.c_str(), "user.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "keep");
    }
    EXPECT_EQ(names_in(s.dir.path), (std::set<std::string>{"A.TXT", "B.TXT", "GAME.EXE", "LINK.BIN"}));

    // The system clears the set-user-ID bit of a file its owner writes without CAP_FSETID: c
    // puts it back.
    if (geteuid() != 0) return;
    write_file(game, s.program);
    ASSERT_EQ(chown(game.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(s.dir.path.c_str(), 65534, 65534), 0);
    chmod(game.c_str(), 04755);
    RunOptions o;
    o.cwd = s.dir.path;
    o.run_as_uid = 65534;
    r = run_ovra({"c", "GAME.EXE", "*.TXT"}, o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(read_file(game) == s.archive);
    EXPECT_EQ(stat_of(game).st_mode & 07777, 04755u);
}

// Killed at the moment after each of its steps (the record on disk, half the data, all of the
// archive but the record cut off): l refuses the file, x offers to make it an archive and
// leaves it as it is on no, and c (or x, a on yes) cuts it back to the program first and makes
// exactly the archive of the plain program. A record that does not hold together is no record:
// the file is a program like any other, taken whole.
TEST(CreateInPlace, ATornAppendIsNoArchiveAndTheNextWriterCutsItBack) {
    Scene s;
    const std::string game = s.dir / "GAME.EXE";
    const size_t whole = s.archive.size() - s.program.size();
    for (size_t written : {size_t{0}, size_t{1500}, whole}) {
        SCOPED_TRACE("archive bytes written: " + std::to_string(written));
        const std::string torn = s.torn(written);
        write_file(game, torn);
        RunResult l = run({"l", "GAME.EXE"}, s.dir.path);
        EXPECT_EQ(l.code, 255);
        EXPECT_EQ(l.out, std::string(banner) + kNotArchive);
        RunResult x = run({"x", "GAME.EXE"}, s.dir.path, "n");
        EXPECT_EQ(x.code, 1);
        EXPECT_EQ(x.out, std::string(banner) + kCreate + "n\n");
        EXPECT_TRUE(read_file(game) == torn) << "a reader changed the file";

        struct Writer {
            std::vector<std::string> args;
            std::string input;
            int code;
        };
        for (const Writer& w : {Writer{{"c", "GAME.EXE", "*.TXT"}, "", 0}, Writer{{"a", "GAME.EXE", "*.TXT"}, "y", 1},
                                Writer{{"x", "GAME.EXE", "*.TXT"}, "y", 1}}) {
            SCOPED_TRACE(w.args[0]);
            write_file(game, torn);
            RunResult r = run(w.args, s.dir.path, w.input);
            EXPECT_EQ(r.code, w.code) << r.out;
            EXPECT_TRUE(read_file(game) == s.archive) << "file of " << read_file(game).size() << " bytes";
        }
    }
    for (uint32_t spoiled : {1u, 0x10000u}) {
        std::string bad = s.torn(whole, spoiled);
        write_file(game, bad);
        RunResult r = run({"c", "GAME.EXE", "B.TXT"}, s.dir.path);
        EXPECT_EQ(r.code, 0) << r.out;
        ParsedArchive p = parse_archive(read_file(game));
        EXPECT_EQ(p.problem, "");
        EXPECT_EQ(p.exec_size, static_cast<int32_t>(bad.size()));
    }
}

// A program that runs, started from dir/PROG; stopped (by its process id) at the end.
struct RunningProgram {
    pid_t pid = -1;
    explicit RunningProgram(const std::string& path) {
        pid = fork();
        if (pid == 0) {
            execl(path.c_str(), path.c_str(), "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Not before it runs: until then the file may still be opened for writing.
        const std::string self = "/proc/" + std::to_string(pid) + "/exe";
        char* real = realpath(path.c_str(), nullptr);
        const std::string wanted = real != nullptr ? real : path;
        std::free(real);
        for (int i = 0; i < 500; ++i) {
            char target[4096];
            ssize_t n = readlink(self.c_str(), target, sizeof target);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == wanted) break;
            usleep(10000);
        }
    }
    bool alive() const { return waitpid(pid, nullptr, WNOHANG) == 0; }
    ~RunningProgram() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// A running program may not be written (ETXTBSY): its new file is built beside it and renamed
// over it; the program runs on from its old file. Names beside that are all taken stop c before
// it copies anything; a torn append on a running program stays out of the new file.
TEST(CreateInPlace, ARunningProgramGetsItsNewFileBeside) {
    OVRA_POSIX_ONLY("a running program's file (ETXTBSY)");
    TempDir dir;
    const std::string prog = dir / "PROG";
    const std::string program = read_file("/bin/sleep");
    ASSERT_GT(program.size(), 1000u);
    write_file(dir / "A.TXT", "some data\n");

    for (const char* kind : {"plain", "torn", "names taken"}) {
        SCOPED_TRACE(kind);
        const std::string start =
            std::string(kind) == "torn" ? torn_append(program, "xyz", program.size() + 100) : program;
        write_file(prog, start);
        chmod(prog.c_str(), 0755);
        const bool taken = std::string(kind) == "names taken";
        for (int k = 1; taken && k <= 9; ++k) write_file(dir / ("~OVRA~~" + std::to_string(k) + ".TMP"), "taken");
        RunningProgram running(prog);
        ASSERT_TRUE(running.alive());
        const ino_t before = stat_of(prog).st_ino;
        RunResult r = run({"c", "PROG", "A.TXT"}, dir.path);
        EXPECT_TRUE(running.alive());
        if (taken) {
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(r.out, std::string(banner) +
                                 "Can't create tmpfile beside PROG: no free name for a temporary archive beside it!\n");
            EXPECT_TRUE(read_file(prog) == start);
            for (int k = 1; k <= 9; ++k) EXPECT_EQ(read_file(dir / ("~OVRA~~" + std::to_string(k) + ".TMP")), "taken");
            continue;
        }
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, std::string(banner) + copied("A.TXT") + kWriting);
        EXPECT_NE(stat_of(prog).st_ino, before);
        EXPECT_EQ(stat_of(prog).st_mode & 07777, 0755u);
        ParsedArchive p = parse_archive(read_file(prog));
        EXPECT_EQ(p.problem, "");
        EXPECT_EQ(p.exec_size, static_cast<int32_t>(program.size()));
        EXPECT_TRUE(read_file(prog).compare(0, program.size(), program) == 0);
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"A.TXT", "PROG"}));
    }
}

// a, u, f and d only read the archive and rename a new one over it: a running archive is opened
// for reading, rebuilt and replaced with what the command makes of an archive not running, and
// the program runs on from its old file. A torn append on a running program cannot be cut back:
// it is no archive.
TEST(CreateInPlace, ARunningArchiveIsRebuiltAndReplaced) {
    OVRA_POSIX_ONLY("a running program's file (ETXTBSY)");
    const std::string program = read_file("/bin/sleep");
    ASSERT_GT(program.size(), 1000u);
    // dir/PROG: the program with A.TXT and B.TXT, and a newer A.TXT on the disk.
    auto scene = [&program](const TempDir& dir) {
        write_file(dir / "PROG", program);
        chmod((dir / "PROG").c_str(), 0755);
        write_file(dir / "A.TXT", "old a\n");
        set_mtime(dir / "A.TXT", 2020, 1, 2, 3, 4, 6);
        write_file(dir / "B.TXT", "bee\n");
        set_mtime(dir / "B.TXT", 2021, 1, 2, 3, 4, 6);
        ASSERT_EQ(run({"c", "PROG", "A.TXT", "B.TXT"}, dir.path).code, 0);
        // The exec entry takes the program's stamp: the same in both scenes, however slow the run.
        set_mtime(dir / "PROG", 2019, 1, 2, 3, 4, 6);
        write_file(dir / "A.TXT", "new a, longer\n");
        set_mtime(dir / "A.TXT", 2030, 1, 2, 3, 4, 6);
        write_file(dir / "C.TXT", "sea\n");
        set_mtime(dir / "C.TXT", 2022, 1, 2, 3, 4, 6);
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"a", "PROG", "C.TXT"}, std::vector<std::string>{"u", "PROG", "A.TXT"},
          std::vector<std::string>{"f", "PROG", "*.TXT"}, std::vector<std::string>{"d", "PROG", "A.TXT"}}) {
        SCOPED_TRACE(args[0]);
        TempDir ref, dir;
        scene(ref);
        scene(dir);
        const RunResult expected = run(args, ref.path);
        ASSERT_EQ(expected.code, 0) << expected.out;
        const std::string prog = dir / "PROG";
        RunningProgram running(prog);
        ASSERT_TRUE(running.alive());
        const ino_t before = stat_of(prog).st_ino;
        RunResult r = run(args, dir.path);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, expected.out);
        EXPECT_TRUE(running.alive());
        EXPECT_NE(stat_of(prog).st_ino, before);
        EXPECT_EQ(stat_of(prog).st_mode & 07777, 0755u);
        EXPECT_TRUE(read_file(prog) == read_file(ref / "PROG"));
        ParsedArchive p = parse_written(read_file(prog));
        EXPECT_EQ(p.problem, "");
        EXPECT_TRUE(p.exec == program);
        // The listing shows the program's own stamp, which each rebuild set when it ran.
        set_mtime(prog, 2019, 1, 2, 3, 4, 6);
        set_mtime(ref / "PROG", 2019, 1, 2, 3, 4, 6);
        RunResult listed = run({"l", "PROG"}, dir.path);
        EXPECT_EQ(listed.code, 0) << listed.out;
        EXPECT_EQ(listed.out, run({"l", "PROG"}, ref.path).out);
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"A.TXT", "B.TXT", "C.TXT", "PROG"}));
    }

    TempDir dir;
    const std::string prog = dir / "PROG";
    write_file(dir / "B.TXT", "bee\n");
    // The offer to create: declined, the file as it was; taken, c builds beside from the
    // program's own bytes.
    const std::string torn = torn_append(program, "xyz", program.size() + 100);
    for (const char* answer : {"n\n", "y\n"}) {
        SCOPED_TRACE(answer);
        write_file(prog, torn);
        chmod(prog.c_str(), 0755);
        RunningProgram running(prog);
        ASSERT_TRUE(running.alive());
        RunResult r = run({"a", "PROG", "B.TXT"}, dir.path, answer);
        EXPECT_TRUE(running.alive());
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"B.TXT", "PROG"}));
        if (answer[0] == 'n') {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.out, std::string(banner) + kCreate + "n\n");
            EXPECT_TRUE(read_file(prog) == torn);
            continue;
        }
        EXPECT_EQ(r.code, 1) << r.out;  // a create in place of a command ends so
        ParsedArchive p = parse_written(read_file(prog));
        EXPECT_EQ(p.problem, "");
        EXPECT_TRUE(p.exec == program);
        EXPECT_EQ(p.files(), (std::map<std::string, std::string>{{"B.TXT", "bee\n"}}));
    }
}

}  // namespace
