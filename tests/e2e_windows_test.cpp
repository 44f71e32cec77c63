// What only the Windows program meets (run under Wine, OVRA_TEST_PROGRAM): drive letters,
// the names of devices, read-only files, runs that meet on one archive, a replacement while
// another run reads, Ctrl-C, and archives that are the same bytes as the Linux program's.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

const Runner run{.env = {"TZ=UTC"}};

// The Windows form of a path under / as Wine's Z: drive maps it.
std::string z_drive(const std::string& unix_path) {
    std::string out = "Z:" + unix_path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// A run left waiting at a question: its input stays open until answer().
struct WaitingRun {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    WaitingRun(const std::vector<std::string>& args, const std::string& cwd) {
        int in_pipe[2], out_pipe[2];
        if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> words = program_argv(args);
        std::vector<char*> argv = exec_argv(words);
        pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(120);
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
            setenv("TZ", "UTC", 1);
            execv(argv[0], argv.data());
            _exit(121);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        in = in_pipe[1];
        out = out_pipe[0];
    }
    // Reads output until it ends with text (or the run ends).
    std::string wait_for(const std::string& text) {
        std::string seen;
        char buf[4096];
        while (!ends_with(seen, text)) {
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
        return seen;
    }
    // Answers, then collects the rest of the output and the exit code.
    int answer(const std::string& keys, std::string* rest) {
        if (write(in, keys.data(), keys.size()) < 0) return -1;
        close(in);
        in = -1;
        char buf[4096];
        for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) rest->append(buf, static_cast<size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~WaitingRun() {
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

ArchiveImage archive_of(std::vector<StoredFile> files) {
    ArchiveImage image;
    image.exec = pattern_bytes(300, 3);
    image.files = std::move(files);
    return image;
}

}  // namespace

// Drive letters are real: Z:\... is the file Wine's Z: drive maps, Z:NAME that drive's current
// directory; both name the same archive as the POSIX path does.
TEST(Windows, DriveLetterPaths) {
    OVRA_WINDOWS_ONLY();
    TempDir dir;
    write_file(dir / "GAME.EXE", pattern_bytes(300, 3));
    write_file(dir / "a.txt", "alpha");
    set_mtime(dir / "a.txt", 1995, 4, 3, 14, 5, 8);
    const std::string archive = z_drive(dir / "GAME.EXE");
    RunResult r = run({"c", archive, z_drive(dir / "*.TXT")}, dir.path);
    EXPECT_EQ(r.code, 0) << r.out;
    // The pattern is upper-cased as a whole; the drive and the root are not stored, so the entry
    // extracts inside the current directory.
    auto upper = [](std::string t) {
        for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string found = upper(z_drive(dir / "A.TXT"));
    const std::string stored_name = found.substr(3);
    EXPECT_EQ(r.out, std::string(banner) + copied(found) + kWriting);
    for (const std::string& shown : {archive, std::string("Z:GAME.EXE"), std::string("GAME.EXE")}) {
        SCOPED_TRACE(shown);
        r = run({"l", shown}, dir.path);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("Processing archive: " + shown + "  Size of exec: 300  Nr. of files: 2"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(stored_name), std::string::npos) << r.out;
    }
    fs::create_directory(dir / "out");
    r = run({"x", archive, "*.TXT"}, dir / "out");
    EXPECT_EQ(r.code, 0) << r.out;
    std::string extracted = stored_name;
    for (char& c : extracted)
        if (c == '\\') c = '/';
    EXPECT_EQ(read_file(dir / ("out/" + extracted)), "alpha");
}

// The names Windows gives to devices, with any extension and in any case, and names ending in
// a dot or a blank (Windows cuts those off), or holding a colon (a stream of another file), are
// unsafe names: skipped with the message, nothing made for them, the rest extracted, exit 255.
TEST(Windows, DeviceNamesAndNamesWindowsCutAreUnsafe) {
    OVRA_WINDOWS_ONLY();
    // clang-format off
    const std::vector<std::string> unsafe = {
        "CON", "AUX.TXT", "nul.dat", "COM1", "COM5.A", "LPT9.LOG", "lpt3", "PRN", "COM\xFD", "LPT\xFD.TXT",
        "CONIN$", "conout$", "CONIN$.TXT", "CONOUT$ .LOG", "SUB\\CONIN$", "CON .TXT", "SUB\\PRN\\X.TXT",
        "END.", "BLANK ", "CONIN$ ", "A.TXT:ADS"};
    // clang-format on
    std::vector<StoredFile> files;
    files.reserve(unsafe.size() + 3);
    for (const std::string& name : unsafe) files.push_back(stored(name, "bad"));
    files.push_back(stored("GOOD.TXT", "good"));
    files.push_back(stored("COM10.TXT", "not a device"));
    files.push_back(stored("CONSOLE.TXT", "not a device"));
    files.push_back(stored("CONIN.TXT", "not a device"));
    for (const char* command : {"x", "e"}) {
        SCOPED_TRACE(command);
        ExtractScene s(files);
        RunResult r = run({command, s.archive, "*.*"}, s.out);
        std::string want = s.head() + copied("GAME.EXE");
        for (const std::string& name : unsafe) {
            // e judges the last component alone: SUB\PRN\X.TXT is X.TXT there.
            if (command[0] == 'e' && name == "SUB\\PRN\\X.TXT") {
                want += copied(name);
                continue;
            }
            want += "Skipping unsafe name " + name + "!\n";
        }
        want += copied("GOOD.TXT") + copied("COM10.TXT") + copied("CONSOLE.TXT") + copied("CONIN.TXT") + kDone;
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.code, 255);
        std::map<std::string, std::string> got = snapshot(s.out);
        got.erase("GAME.EXE");
        std::map<std::string, std::string> expected = {{"GOOD.TXT", "good"},
                                                       {"COM10.TXT", "not a device"},
                                                       {"CONSOLE.TXT", "not a device"},
                                                       {"CONIN.TXT", "not a device"}};
        if (command[0] == 'e') expected["X.TXT"] = "bad";
        EXPECT_EQ(got, expected);
        if (command[0] == 'x' && !HasFailure()) {
            std::string cases;  // for the log of the run
            for (const std::string& name : unsafe) {
                cases += ' ';
                for (char c : name) cases += c == '\xFD' ? std::string("\u00B2") : std::string(1, c);  // as UTF-8
            }
            std::printf("[ device names ] x and e refused%s; extracted GOOD.TXT COM10.TXT CONSOLE.TXT CONIN.TXT\n",
                        cases.c_str());
        }
    }
}

// A name typed at the filename question that Windows would cut (a trailing dot or blank) or take
// for a device is refused as a stored one is; the next entries are extracted all the same.
TEST(Windows, TypedNamesWindowsCutAreRefused) {
    OVRA_WINDOWS_ONLY();
    for (const char* typed : {"jNn ", "NEW.", "CON", "conin$.txt", "SUB\\AUX"}) {
        SCOPED_TRACE(typed);
        ExtractScene s({stored("A.TXT", "new a"), stored("B.TXT", "b")});
        write_file(s.out + "/A.TXT", "old a");
        RunResult r = run({"x", s.archive, "*.TXT"}, s.out, std::string("ny") + typed + "\n");
        EXPECT_EQ(r.out, s.head() + kOverwrite + "n\nOK to extract to a new filename? [Y/N]y\nPlease enter filename: " +
                             "Skipping unsafe name " + typed + "!\n" + copied("B.TXT") + kDone);
        EXPECT_EQ(r.code, 255);
        std::map<std::string, std::string> got = snapshot(s.out);
        EXPECT_EQ(got, (std::map<std::string, std::string>{{"A.TXT", "old a"}, {"B.TXT", "b"}}));
    }
}

// The read-only attribute is the lack of write permission: no command changes the archive,
// nothing is left beside it.
TEST(Windows, ReadOnlyArchiveIsRefused) {
    OVRA_WINDOWS_ONLY();
    for (const char* command : {"a", "d", "c"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        const std::string before = archive_of({stored("OLD.TXT", "old")}).bytes();
        write_file(dir / "GAME.EXE", before);
        write_file(dir / "B.TXT", "b");
        chmod((dir / "GAME.EXE").c_str(), 0444);
        RunResult r = run({command, "GAME.EXE", command[0] == 'd' ? "OLD.TXT" : "B.TXT"}, dir.path);
        EXPECT_EQ(r.out, std::string(banner) + "No write-permission for archive GAME.EXE!\n");
        EXPECT_EQ(r.code, 255);
        EXPECT_TRUE(read_file(dir / "GAME.EXE") == before);
        EXPECT_EQ(snapshot(dir.path).size(), 2u);
    }
}

// \\.\ before a drive names a file as \\?\ does: the archive is listed and changed through it.
TEST(Windows, DevicePrefixPathsNameFiles) {
    OVRA_WINDOWS_ONLY();
    TempDir dir;
    write_file(dir / "GAME.EXE", archive_of({stored("OLD.TXT", "old")}).bytes());
    write_file(dir / "B.TXT", "b");
    for (const char* prefix : {"\\\\?\\", "\\\\.\\"}) {
        SCOPED_TRACE(prefix);
        const std::string path = prefix + z_drive(dir / "GAME.EXE");
        RunResult r = run({"l", path}, dir.path);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("Processing archive: " + path + "  Size of exec: 300"), std::string::npos) << r.out;
        r = run({"a", path, "B.TXT"}, dir.path);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(snapshot(dir.path).size(), 2u);
    }
    RunResult l = run({"l", "GAME.EXE"}, dir.path);
    EXPECT_NE(l.out.find("B.TXT"), std::string::npos) << l.out;
}

// A read-only file is stored as any other, and is never replaced: the answer yes meets the
// refusal to create it, and the file keeps its bytes.
TEST(Windows, ReadOnlyFiles) {
    OVRA_WINDOWS_ONLY();
    TempDir dir;
    write_file(dir / "GAME.EXE", pattern_bytes(300, 3));
    write_file(dir / "RO.TXT", "read only");
    chmod((dir / "RO.TXT").c_str(), 0444);
    RunResult r = run({"c", "GAME.EXE", "RO.TXT"}, dir.path);
    EXPECT_EQ(r.out, std::string(banner) + copied("RO.TXT") + kWriting);
    EXPECT_EQ(r.code, 0);
    ExtractScene s({stored("RO.TXT", "new data")});
    write_file(s.out + "/RO.TXT", "old data");
    chmod((s.out + "/RO.TXT").c_str(), 0444);
    r = run({"x", s.archive, "RO.TXT"}, s.out, "y");
    EXPECT_EQ(r.out, s.head() + kOverwrite + "y\nCan't create file RO.TXT: Permission denied!\n");
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(read_file(s.out + "/RO.TXT"), "old data");
}

// Two runs that add to one archive at once take turns: neither loses the other's file. The
// Windows program and the Linux one take turns on the same lock as well.
TEST(Windows, TwoRunsAtOnceOnOneArchive) {
    OVRA_WINDOWS_ONLY();
    for (bool with_linux : {false, true}) {
        SCOPED_TRACE(with_linux ? "ovra.exe and the Linux ovra" : "two runs of ovra.exe");
        for (int round = 0; round < 3; ++round) {
            TempDir dir;
            write_file(dir / "GAME.EXE", archive_of({stored("OLD.TXT", "old")}).bytes());
            write_file(dir / "ONE.DAT", pattern_bytes(3 << 20, 1));
            write_file(dir / "TWO.DAT", pattern_bytes(3 << 20, 2));
            RunResult first, second;
            std::thread a([&] { first = run({"a", "GAME.EXE", "ONE.DAT"}, dir.path); });
            std::thread b([&] {
                RunOptions o;
                o.cwd = dir.path;
                o.env = {"TZ=UTC"};
                if (with_linux) o.binary = ovra_binary();
                second = run_ovra({"a", "GAME.EXE", "TWO.DAT"}, o);
            });
            a.join();
            b.join();
            EXPECT_EQ(first.code, 0) << first.out;
            EXPECT_EQ(second.code, 0) << second.out;
            RunResult l = run({"l", "GAME.EXE"}, dir.path);
            EXPECT_NE(l.out.find("ONE.DAT"), std::string::npos) << l.out;
            EXPECT_NE(l.out.find("TWO.DAT"), std::string::npos) << l.out;
            EXPECT_NE(l.out.find("OLD.TXT"), std::string::npos) << l.out;
            fs::create_directory(dir / "out");
            RunResult x = run({"x", "../GAME.EXE", "*.DAT"}, dir / "out");
            EXPECT_EQ(x.code, 0) << x.out;
            EXPECT_TRUE(read_file(dir / "out/ONE.DAT") == pattern_bytes(3 << 20, 1));
            EXPECT_TRUE(read_file(dir / "out/TWO.DAT") == pattern_bytes(3 << 20, 2));
        }
    }
}

// A rebuild while another run reads the archive: Windows cannot rename over a file that is
// open (Wine has no rename with POSIX semantics), so the writer waits for the reader, then
// replaces. The reader gets the old archive's data whole; the new archive holds the new file.
TEST(Windows, ReplacementWhileAnotherRunReads) {
    OVRA_WINDOWS_ONLY();
    TempDir dir;
    const ArchiveImage old = archive_of({stored("DATA.DAT", pattern_bytes(100000, 7)), stored("B.TXT", "b")});
    write_file(dir / "GAME.EXE", old.bytes());
    fs::create_directory(dir / "out");
    write_file(dir / "out/DATA.DAT", "in the way");
    write_file(dir / "NEW.TXT", "new");
    WaitingRun reader({"x", "../GAME.EXE"}, dir / "out");
    std::string seen = reader.wait_for(kOverwrite);
    ASSERT_TRUE(ends_with(seen, kOverwrite)) << seen;
    // The writer has built the new archive and stands at the replacement, waiting.
    WaitingRun writer({"a", "GAME.EXE", "NEW.TXT"}, dir.path);
    std::string written = writer.wait_for(kDeleting);
    ASSERT_TRUE(ends_with(written, copied("NEW.TXT") + kWriting + kDeleting)) << written;
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_TRUE(read_file(dir / "GAME.EXE") == old.bytes());
    std::string rest;
    int code = reader.answer("y", &rest);
    EXPECT_EQ(code, 0) << rest;
    EXPECT_EQ(rest, "y\n" + copied("DATA.DAT") + copied("B.TXT") + kDone);
    EXPECT_TRUE(read_file(dir / "out/DATA.DAT") == pattern_bytes(100000, 7));
    // Then it replaces; having waited more than a second, it has said so.
    std::string writer_rest;
    EXPECT_EQ(writer.answer("", &writer_rest), 0) << writer_rest;
    EXPECT_EQ(writer_rest, "Waiting for another run on GAME.EXE...\n");
    RunResult l = run({"l", "GAME.EXE"}, dir.path);
    EXPECT_NE(l.out.find("NEW.TXT"), std::string::npos) << l.out;
    // Nothing is left beside it.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"GAME.EXE", "NEW.TXT", "out"}));
}

// Ctrl-C (SIGINT, the one signal Wine hands to the console's control handler) runs the undo
// actions: the file being extracted is removed.
TEST(Windows, InterruptRemovesThePartialFile) {
    OVRA_WINDOWS_ONLY();
    ExtractScene s({stored("BIG.DAT", pattern_bytes(96 << 20, 5))});
    std::vector<std::string> words = program_argv({"x", s.archive});
    std::vector<char*> argv = exec_argv(words);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(s.out.c_str()) != 0) _exit(120);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        execv(argv[0], argv.data());
        _exit(121);
    }
    // Written at its name, or beside it where the volume has links.
    const std::string partial = s.out + "/BIG.DAT", beside = s.out + "/~OVRA~~~.TMP";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!file_exists(partial) && !file_exists(beside) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(file_exists(partial) || file_exists(beside));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0x3A);  // STATUS_CONTROL_C_EXIT, as far as an exit code reaches Linux
    EXPECT_FALSE(file_exists(partial));
    EXPECT_FALSE(file_exists(beside));
}

// The same files and stamps give the same archive bytes from both programs, and each lists
// the other's archive alike.
TEST(Windows, SameArchiveBytesAsTheLinuxProgram) {
    OVRA_WINDOWS_ONLY();
    TempDir dir;
    for (const char* side : {"win", "linux"}) {
        fs::create_directories(dir / (std::string(side) + "/sub"));
        write_file(dir / (std::string(side) + "/GAME.EXE"), pattern_bytes(1000, 9));
        write_file(dir / (std::string(side) + "/a.txt"), "alpha");
        write_file(dir / (std::string(side) + "/sub/b.dat"), pattern_bytes(70000, 4));
        write_file(dir / (std::string(side) + "/café.txt"), "accent");
        set_mtime(dir / (std::string(side) + "/a.txt"), 1995, 4, 3, 14, 5, 8);
        set_mtime(dir / (std::string(side) + "/sub/b.dat"), 2001, 7, 30, 23, 59, 59);
        set_mtime(dir / (std::string(side) + "/café.txt"), 1979, 12, 31, 23, 0, 0);
    }
    RunResult w = run({"c", "GAME.EXE", "*.TXT", "SUB\\*.*"}, dir / "win");
    RunOptions o;
    o.cwd = dir / "linux";
    o.env = {"TZ=UTC"};
    o.binary = ovra_binary();
    RunResult l = run_ovra({"c", "GAME.EXE", "*.TXT", "SUB\\*.*"}, o);
    EXPECT_EQ(w.out, l.out);
    EXPECT_EQ(w.code, 0);
    EXPECT_TRUE(read_file(dir / "win/GAME.EXE") == read_file(dir / "linux/GAME.EXE"));
    // The listing shows the program's own stamp: one for both.
    for (const char* side : {"win", "linux"}) set_mtime(dir / (std::string(side) + "/GAME.EXE"), 2002, 2, 2, 12, 0, 0);
    RunResult wl = run({"l", "../linux/GAME.EXE"}, dir / "win");
    RunResult lw = run_ovra({"l", "../win/GAME.EXE"}, o);
    EXPECT_EQ(wl.code, 0);
    std::string a = wl.out, b = lw.out;
    a.replace(a.find("../linux/"), 9, "../win/");
    EXPECT_EQ(a, b);
}
