// Extraction overwrites a file only after the user said yes to it: files made
// while a question waits, files that cannot be read, symbolic links and the
// rest of a long typed line. Crafted archives (overlapping entries, '.'
// components) and a console that cannot be written end the run cleanly, and a
// deep current directory works.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

const Runner run{.env = {"TZ=UTC"}};

// A run of ovra whose standard input stays open until the test closes it, so
// that the test can change the disk while a question waits. The current
// directory is entered one component at a time, so it may be longer than a path
// the host takes in one call.
struct LiveRun {
    pid_t pid = -1;
    int in = -1;
    int out = -1;  // -1 when standard output goes to a file the caller gave
    int err = -1;
    std::string out_text, err_text;

    LiveRun(const std::vector<std::string>& args, const std::string& cwd, int stdout_fd = -1) {
        int in_pipe[2], out_pipe[2] = {-1, -1}, err_pipe[2];
        if (pipe(in_pipe) != 0 || pipe(err_pipe) != 0 || (stdout_fd < 0 && pipe(out_pipe) != 0)) std::abort();
        std::vector<std::string> words = program_argv(args);
        std::string binary = words[0];
        pid = fork();
        if (pid < 0) std::abort();
        if (pid == 0) {
            if (cwd[0] == '/' && chdir("/") != 0) _exit(120);
            for (size_t pos = 0; pos < cwd.size();) {
                size_t end = cwd.find('/', pos);
                if (end == std::string::npos) end = cwd.size();
                std::string component = cwd.substr(pos, end - pos);
                if (!component.empty() && chdir(component.c_str()) != 0) _exit(120);
                pos = end + 1;
            }
            dup2(in_pipe[0], 0);
            dup2(stdout_fd >= 0 ? stdout_fd : out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
                if (fd >= 0) close(fd);
            setenv("TZ", "UTC", 1);
            std::vector<char*> argv = exec_argv(words);
            execv(binary.c_str(), argv.data());
            _exit(121);
        }
        signal(SIGPIPE, SIG_IGN);
        close(in_pipe[0]);
        close(err_pipe[1]);
        in = in_pipe[1];
        err = err_pipe[0];
        if (stdout_fd < 0) {
            close(out_pipe[1]);
            out = out_pipe[0];
        }
    }
    ~LiveRun() {
        if (pid > 0) finish();
    }

    // Reads standard output until it holds `text`; false when the run ended first
    // or 10 s passed.
    bool wait_for(const std::string& text) {
        for (int waited_ms = 0; out_text.find(text) == std::string::npos;) {
            if (out < 0 || waited_ms > 10000) return false;
            struct pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, 100) == 0) {
                waited_ms += 100;
                continue;
            }
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) return false;
            out_text.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    // Waits until the program sits in a read of standard input, that is: it waits for the user.
    void wait_until_reading_input() {
        const std::string reading = std::to_string(SYS_read) + " 0x0 ";
        for (int waited_ms = 0; waited_ms < 10000; waited_ms += 5) {
            std::string now = read_file("/proc/" + std::to_string(pid) + "/syscall");
            if (now == "<missing>") break;  // not to be seen here: a pause must do
            if (now.rfind(reading, 0) == 0) return;
            usleep(5000);
        }
        usleep(300000);
    }
    void send(const std::string& bytes) {
        if (write(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) { /* the run has ended */
        }
    }
    // From now on nobody reads standard output: the next write there fails.
    void close_output() {
        close(out);
        out = -1;
    }
    RunResult finish() {
        close(in);
        RunResult r;
        char buf[4096];
        for (ssize_t n; out >= 0 && (n = read(out, buf, sizeof buf)) > 0;) out_text.append(buf, static_cast<size_t>(n));
        for (ssize_t n; (n = read(err, buf, sizeof buf)) > 0;) err_text.append(buf, static_cast<size_t>(n));
        if (out >= 0) close(out);
        close(err);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        r.out = out_text;
        r.err = err_text;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }
};

// As root, permission bits stop nothing: such runs go as this uid instead.
int unprivileged_uid() { return geteuid() == 0 ? 65534 : -1; }

void give_away(const std::string& path, mode_t mode) {
    if (geteuid() == 0 && lchown(path.c_str(), 65534, 65534) != 0) FAIL() << "chown " << path;
    if (chmod(path.c_str(), mode) != 0) FAIL() << "chmod " << path;
}

}  // namespace

// The listing read before the first question does not decide that a later file
// is absent.
TEST(ExtractSafety, AFileMadeWhileAQuestionWaitsIsAskedAbout) {
    // The user's file in the stored spelling, and in another case, which names the same file.
    for (const char* users_name : {"NOTE.TXT", "note.txt"}) {
        for (char command : {'e', 'x'}) {
            SCOPED_TRACE(std::string(1, command) + " " + users_name);
            const std::string dir = command == 'x' ? "SUB\\" : "";
            ExtractScene s({stored(dir + "A.TXT", "new a"), stored(dir + "NOTE.TXT", "stored note")});
            const std::string where = command == 'x' ? s.out + "/SUB" : s.out;
            fs::create_directories(where);
            write_file(where + "/A.TXT", "old a");
            LiveRun live({std::string(1, command), s.archive, "*.TXT"}, s.out);
            EXPECT_TRUE(live.wait_for(kOverwrite));
            live.wait_until_reading_input();
            write_file(where + "/" + users_name, "the user's note");
            live.send("y");
            EXPECT_TRUE(live.wait_for(copied(dir + "A.TXT") + kOverwrite));
            live.send("nn");
            RunResult r = live.finish();
            EXPECT_EQ(r.out, s.head() + kOverwrite + "y\n" + copied(dir + "A.TXT") + kOverwrite + "n\n" + kNewName +
                                 "n\n" + kDone);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(tree(where),
                      (std::map<std::string, std::string>{{"A.TXT", "new a"}, {users_name, "the user's note"}}));
        }
    }
}

// A file exists when its name does, whether or not it can be read.
TEST(ExtractSafety, AFileThatCannotBeReadIsAskedAbout) {
    OVRA_POSIX_ONLY("runs as another user");
    struct Case {
        const char* input;
        std::string dialogue;
        std::string after;
    };
    for (const Case& c : {Case{"", kOverwrite + "n\n" + kNewName + "n\n", "the user's data"},
                          Case{"y", kOverwrite + "y\n" + copied("DATA.TXT"), "stored"}}) {
        SCOPED_TRACE(c.input);
        ExtractScene s({stored("DATA.TXT", "stored")});
        chmod(s.root.path.c_str(), 0755);
        chmod((s.root / "arc").c_str(), 0755);
        chmod(s.archive.c_str(), 0644);
        give_away(s.out, 0755);
        write_file(s.out + "/DATA.TXT", "the user's data");
        give_away(s.out + "/DATA.TXT", 0222);
        RunOptions o;
        o.cwd = s.out;
        o.input = c.input;
        o.env = {"TZ=UTC"};
        o.run_as_uid = unprivileged_uid();
        RunResult r = run_ovra({"e", s.archive, "DATA.TXT"}, o);
        EXPECT_EQ(r.out, s.head() + c.dialogue + kDone);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(s.out + "/DATA.TXT"), c.after);
    }
}

// A symbolic link in the way is asked about like a file; yes replaces the link
// itself, and nothing is written where it points.
TEST(ExtractSafety, SymbolicLinksAreReplacedNeverWrittenThrough) {
    OVRA_POSIX_ONLY("symbolic links");
    struct Case {
        const char* what;
        bool target_present;
        const char* input;
        std::string dialogue;
        std::map<std::string, std::string> out_after;
    };
    const std::string link = "-> ../outside/target";
    const std::vector<Case> cases = {
        {"dangling, declined", false, "", kOverwrite + "n\n" + kNewName + "n\n", {{"DATA.TXT", link}}},
        {"dangling, replaced", false, "y", kOverwrite + "y\n" + copied("DATA.TXT"), {{"DATA.TXT", "stored"}}},
        {"present, declined", true, "", kOverwrite + "n\n" + kNewName + "n\n", {{"DATA.TXT", link}}},
        {"present, replaced", true, "y", kOverwrite + "y\n" + copied("DATA.TXT"), {{"DATA.TXT", "stored"}}},
    };
    for (char command : {'e', 'x'}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(1, command) + ": " + c.what);
            ExtractScene s({stored("DATA.TXT", "stored")});
            fs::create_directory(s.root / "outside");
            if (c.target_present) write_file(s.root / "outside/target", "precious");
            fs::create_symlink("../outside/target", s.out + "/DATA.TXT");
            RunResult r = run({std::string(1, command), s.archive, "DATA.TXT"}, s.out, c.input);
            EXPECT_EQ(r.out, s.head() + c.dialogue + kDone);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(tree(s.out), c.out_after);
            std::map<std::string, std::string> outside;
            if (c.target_present) outside["target"] = "precious";
            EXPECT_EQ(tree(s.root / "outside"), outside);
        }
    }
}

// A typed name is one line: what does not fit the name is read and dropped with
// it.
TEST(ExtractSafety, TheRestOfALongTypedLineAnswersNothing) {
    const std::string name63 = std::string(59, 'L') + ".TXT";
    struct Case {
        const char* what;
        std::string input;
        std::string b_dialogue;
    };
    const std::vector<Case> cases = {
        {"answers typed after the line", "ny" + name63 + "yyjy\nnn", kOverwrite + "n\n" + kNewName + "n\n"},
        {"input ends in the line", "ny" + name63 + "yyjy", kOverwrite + "n\n" + kNewName + "n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtractScene s({stored("A.TXT", "new a"), stored("B.TXT", "new b")});
        write_file(s.out + "/A.TXT", "old a");
        write_file(s.out + "/B.TXT", "old b");
        RunResult r = run({"e", s.archive, "*.TXT"}, s.out, c.input);
        EXPECT_EQ(r.out,
                  s.head() + kOverwrite + "n\n" + kNewName + "y\n" + kEnter + copied(name63) + c.b_dialogue + kDone);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        std::map<std::string, std::string> want = {{"A.TXT", "old a"}, {"B.TXT", "old b"}, {name63, "new a"}};
        EXPECT_EQ(tree(s.out), want);
    }
}

// Entries that share bytes with each other, the executable part or the
// directory are refused before a file is written; the list command still shows
// them, and a rebuild mends.
TEST(ExtractSafety, OverlappingEntriesAreRefusedBeforeAnythingIsWritten) {
    // exec 300, A 1000 at 300, B 1000 at 1300, C 10 at 2300, the directory at
    // 2310.
    struct Case {
        const char* what;
        int entry;     // 0 A, 1 B, 2 C
        long filepos;  // patched in
    };
    const std::vector<Case> cases = {
        {"B on A", 1, 300},
        {"B inside A and into B's own place", 1, 800},
        {"A over the executable part", 0, 100},
        {"C into the directory", 2, 2305},
    };
    for (const Case& c : cases) {
        for (char command : {'e', 'x'}) {
            SCOPED_TRACE(std::string(1, command) + ": " + c.what);
            ExtractScene s({stored("A.TXT", pattern_bytes(1000, 1)), stored("B.TXT", pattern_bytes(1000, 2)),
                            stored("C.TXT", pattern_bytes(10, 3))});
            std::string bytes = s.image.bytes();
            ASSERT_EQ(s.image.dir_pos(), 2310u);
            put_le32(bytes, s.image.dir_pos() + 22 * static_cast<size_t>(c.entry) + 4, static_cast<int32_t>(c.filepos));
            write_file(s.archive, bytes);
            write_file(s.out + "/A.TXT", "the user's a");
            RunResult r = run({std::string(1, command), s.archive, "*.*"}, s.out, "y");
            EXPECT_EQ(r.out, s.head() + kCorrupt);
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(tree(s.out), (std::map<std::string, std::string>{{"A.TXT", "the user's a"}}));
            EXPECT_EQ(read_file(s.archive), bytes);
        }
    }

    // Only what will be written counts; the list shows everything; d mends the
    // archive.
    ExtractScene s({stored("A.TXT", "aaaa"), stored("B.TXT", "bbbb"), stored("C.TXT", "cc")});
    std::string bytes = s.image.bytes();
    put_le32(bytes, s.image.dir_pos() + 22 + 4, 300);  // B on A
    write_file(s.archive, bytes);
    RunResult r = run({"x", s.archive, "A.TXT", "C.TXT", "A.TXT"}, s.out, "y");
    EXPECT_EQ(r.out, s.head() + copied("A.TXT") + copied("C.TXT") + kOverwrite + "y\n" + copied("A.TXT") + kDone);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(tree(s.out), (std::map<std::string, std::string>{{"A.TXT", "aaaa"}, {"C.TXT", "cc"}}));
    r = run({"l", s.archive}, s.out);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(row("B.TXT", 4, 300, "14:05:08", "03.04.95")), std::string::npos) << r.out;
    r = run({"d", s.archive, "A.TXT"}, s.out);
    EXPECT_EQ(r.code, 0) << r.out;
    TempDir again;
    r = run({"x", s.archive}, again.path);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(tree(again.path),
              (std::map<std::string, std::string>{{"GAME.EXE", s.image.exec}, {"B.TXT", "aaaa"}, {"C.TXT", "cc"}}));

    // Empty entries share their position with what follows them; that is no
    // overlap.
    ExtractScene empty({stored("E1.DAT", ""), stored("E2.DAT", ""), stored("F.DAT", "f")});
    r = run({"x", empty.archive, "*.DAT"}, empty.out);
    EXPECT_EQ(r.out, empty.head() + copied("E1.DAT") + copied("E2.DAT") + copied("F.DAT") + kDone);
    EXPECT_EQ(r.code, 0);
}

// '.' and empty components are unsafe names: skipped with a line, the rest goes
// on.
TEST(ExtractSafety, DotAndEmptyComponentsAreSkippedAsUnsafe) {
    // e writes only the last component, so it meets names whose last component is '.' or empty.
    const std::vector<std::pair<char, std::vector<std::string>>> cases = {
        {'e', {".", "SUB\\.", "SUB\\.\\"}},
        {'x', {".", "SUB\\.", ".\\A.TXT", "A\\.\\B.TXT", "A\\\\B.TXT", "SUB\\.\\"}},
    };
    for (const auto& [command, unsafe] : cases) {
        SCOPED_TRACE(command);
        std::vector<StoredFile> files;
        for (const std::string& name : unsafe) files.push_back(stored(name, "evil"));
        files.push_back(stored("OK.TXT", "ok"));
        ExtractScene s(files);
        RunResult r = run({std::string(1, command), s.archive, "*"}, s.out);
        std::string want = s.head() + copied("GAME.EXE");
        for (const std::string& name : unsafe) want += "Skipping unsafe name " + name + "!\n";
        want += copied("OK.TXT") + kDone;
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tree(s.out), (std::map<std::string, std::string>{{"GAME.EXE", s.image.exec}, {"OK.TXT", "ok"}}));
    }
}

// A write to standard output that fails ends the run with 255, cleaned up as
// any failure.
TEST(ExtractSafety, StandardOutputThatCannotBeWrittenFailsTheRun) {
    const std::string kLost = "Can't write standard output: ";
    for (const char* command : {"l", "x", "a"}) {
        SCOPED_TRACE(command);
        ExtractScene s({stored("A.TXT", "a")});
        write_file(s.out + "/NEW.TXT", "new");
        const std::string before = read_file(s.archive);
        int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        LiveRun live({command, s.archive, "*.TXT"}, s.out, full);
        close(full);
        RunResult r = live.finish();
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, kLost + "No space left on device!\n");
        EXPECT_EQ(read_file(s.archive), before);
        EXPECT_EQ(tree(s.out), (std::map<std::string, std::string>{{"NEW.TXT", "new"}}));
    }

    // A reader that goes away while a question waits: the answer's echo fails,
    // nothing more is written, and what was extracted before stays.
    ExtractScene s({stored("A.TXT", "a"), stored("B.TXT", "new b")});
    write_file(s.out + "/B.TXT", "old b");
    LiveRun live({"x", s.archive, "*.TXT"}, s.out);
    EXPECT_TRUE(live.wait_for(copied("A.TXT") + kOverwrite));
    live.close_output();
    live.send("y");
    RunResult r = live.finish();
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, kLost + "Broken pipe!\n");
    EXPECT_EQ(tree(s.out), (std::map<std::string, std::string>{{"A.TXT", "a"}, {"B.TXT", "old b"}}));
}

namespace {

// Removes everything below the directory open on fd, a component at a time.
void remove_below(int fd) {
    DIR* d = fdopendir(dup(fd));
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    for (const std::string& name : names) {
        int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (sub >= 0) {
            remove_below(sub);
            close(sub);
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(fd, name.c_str(), 0);
        }
    }
}

std::string read_at(int dir_fd, const char* name) {
    int fd = openat(dir_fd, name, O_RDONLY);
    if (fd < 0) return "<missing>";
    std::string bytes;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

}  // namespace

// Everything below a directory is removed at the end, a component at a time, however deep.
struct RemovedBelow {
    std::string dir;
    ~RemovedBelow() {
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        remove_below(fd);
        close(fd);
    }
};

TEST(ExtractSafety, ACurrentDirectoryDeeperThanAHostPath) {
    OVRA_POSIX_ONLY("a current directory deeper than PATH_MAX");
    ExtractScene s({stored("SUB\\DEEP\\F.TXT", "f"), stored("G.TXT", "g")});
    RemovedBelow cleanup{s.out};
    std::string cwd = s.out;
    int fd = open(s.out.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string component(200, 'D');
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
        int sub = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(sub, 0);
        fd = sub;
        cwd += "/" + component;
    }
    ASSERT_GT(cwd.size(), 5000u);
    LiveRun live({"x", s.archive, "*.TXT"}, cwd);
    RunResult r = live.finish();
    EXPECT_EQ(r.out, s.head() + copied("SUB\\DEEP\\F.TXT") + copied("G.TXT") + kDone);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_at(fd, "SUB/DEEP/F.TXT"), "f");
    EXPECT_EQ(read_at(fd, "G.TXT"), "g");
    close(fd);
}

// A directory on the way that is a symbolic link, in any spelling the name finds, is never
// entered: the entry is skipped with a line naming the link, the others are written, and the
// run ends with 255. The files outside stay as they were.
TEST(ExtractSafety, DirectoriesOnTheWayThatAreLinksAreNeverEntered) {
    OVRA_POSIX_ONLY("symbolic links (Wine shows a link to a directory as that directory)");
    struct Case {
        const char* what;
        const char* link;    // made in the current directory
        const char* target;  // relative to the link's directory
        const char* stored;
        const char* shown_link;
    };
    const std::vector<Case> cases = {
        {"lower-case link, upper-case name", "cfg", "../outside", "CFG\\AUTORUN.TXT", "cfg"},
        {"link of the stored spelling", "SUB", "../outside", "SUB\\F.TXT", "SUB"},
        {"forward slash", "sub", "../outside", "SUB/F.TXT", "sub"},
        {"deeper down", "A/b", "../../outside", "A\\B\\C\\F.TXT", "A/b"},
        {"dangling", "CFG", "../missing", "CFG\\F.TXT", "CFG"},
        {"to a file", "CFG", "../outside/target", "CFG\\F.TXT", "CFG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExtractScene s({stored("FIRST.TXT", "first"), stored(c.stored, "evil"), stored("LAST.TXT", "last")});
        fs::create_directory(s.root / "outside");
        write_file(s.root / "outside/target", "precious");
        fs::create_directories(fs::path(s.out + "/" + c.link).parent_path());
        fs::create_symlink(c.target, s.out + "/" + c.link);
        RunResult r = run({"x", s.archive, "*.TXT"}, s.out);
        EXPECT_EQ(r.out, s.head() + copied("FIRST.TXT") + "Skipping " + c.stored + ": " + c.shown_link +
                             " is a symbolic link!\n" + copied("LAST.TXT") + kDone);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tree(s.root / "outside"), (std::map<std::string, std::string>{{"target", "precious"}}));
        EXPECT_EQ(read_file(s.out + "/FIRST.TXT"), "first");
        EXPECT_EQ(read_file(s.out + "/LAST.TXT"), "last");
    }
}
