// Standard output that is no terminal: the texts are gathered into a few large writes, and
// yet a question is out before the answer is awaited, and nothing is lost when a run fails
// or is ended by a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

using namespace ovra_test;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;  // our end of its standard output
    int in = -1;   // our end of its standard input
};

// Starts ovra in dir with a datagram socket as standard output (each write stays one
// message) and a pipe as standard input.
Child start(const std::string& dir, const std::vector<std::string>& args) {
    Child c;
    int out[2], in[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, out) != 0 || pipe(in) != 0) return c;
    int size = 1 << 20;
    setsockopt(out[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    c.pid = fork();
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        dup2(out[1], 1);
        dup2(in[0], 0);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        std::vector<std::string> copy = program_argv(args);
        std::string binary = copy[0];
        std::vector<char*> argv = exec_argv(copy);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    c.out = out[0];
    c.in = in[1];
    return c;
}

// Reads messages until the text seen so far ends with `until` (or the output ends, or 10 s
// pass); returns the messages.
std::vector<std::string> read_until(int fd, std::string* seen, const std::string& until) {
    std::vector<std::string> messages;
    std::vector<char> buf(1 << 20);
    while (until.empty() || seen->size() < until.size() ||
           seen->compare(seen->size() - until.size(), until.size(), until) != 0) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        messages.emplace_back(buf.data(), static_cast<size_t>(n));
        seen->append(buf.data(), static_cast<size_t>(n));
    }
    return messages;
}

int finish(Child& c) {
    close(c.in);
    close(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The bytes the file has on disk (or in the cache): a file filled in place grows in these.
long long written_bytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
}

void make_files(const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) write_file(dir + "/F" + std::to_string(100 + i) + ".DAT", pattern_bytes(100, i));
}

TEST(GatheredOutput, ManyLinesInFewWritesWithTheSameBytes) {
    TempDir dir;
    write_file(dir / "GAME.EXE", pattern_bytes(5000, 1));
    make_files(dir.path, 200);
    Child c = start(dir.path, {"c", "GAME.EXE", "*.DAT"});
    ASSERT_GT(c.pid, 0);
    std::string seen;
    std::vector<std::string> messages = read_until(c.out, &seen, "");
    EXPECT_EQ(finish(c), 0);
    // Banner and 200 OK lines and the directory writer's lines: a few writes, not 200.
    EXPECT_LE(messages.size(), 3u);
    write_file(dir / "OTHER.EXE", pattern_bytes(5000, 1));
    RunOptions o;
    o.cwd = dir.path;
    std::string expected = run_ovra({"c", "OTHER.EXE", "F*.DAT"}, o).out;
    EXPECT_EQ(seen, expected);
}

TEST(GatheredOutput, TheQuestionIsOutBeforeTheAnswerIsAwaited) {
    TempDir dir;
    write_file(dir / "GAME.EXE", pattern_bytes(5000, 1));
    make_files(dir.path, 50);
    Child c = start(dir.path, {"c", "GAME.EXE", "*.DAT"});
    ASSERT_GT(c.pid, 0);
    std::string seen;
    read_until(c.out, &seen, "");
    ASSERT_EQ(finish(c), 0);

    // The archive now exists: c asks whether to add, and waits for the key.
    Child again = start(dir.path, {"c", "GAME.EXE", "F100.DAT"});
    ASSERT_GT(again.pid, 0);
    std::string asked;
    read_until(again.out, &asked, "Add files? [Y/N]");
    ASSERT_TRUE(asked.size() >= 16 && asked.compare(asked.size() - 16, 16, "Add files? [Y/N]") == 0) << asked;
    ASSERT_EQ(write(again.in, "n", 1), 1);
    read_until(again.out, &asked, "n\n");
    EXPECT_EQ(finish(again), 1);
}

// A run ended by a signal in the middle of a long copy still delivers what it printed.
TEST(GatheredOutput, ASignalLosesNothingPrinted) {
    OVRA_POSIX_ONLY("SIGTERM");
    TempDir dir;
    write_file(dir / "GAME.EXE", pattern_bytes(5000, 1));
    write_file(dir / "BIG.DAT", std::string(128u << 20, 'x'));
    Child c = start(dir.path, {"c", "GAME.EXE", "BIG.DAT"});
    ASSERT_GT(c.pid, 0);
    // The copy fills the archive in place (its length is set at the start, with the rollback
    // record behind it): once a MiB of it is written, the lines are printed.
    for (int i = 0; i < 10000 && written_bytes(dir / "GAME.EXE") < 5000 + (1 << 20); ++i) usleep(1000);
    kill(c.pid, SIGTERM);
    std::string seen;
    read_until(c.out, &seen, "");
    int code = finish(c);
    if (code == 0) GTEST_SKIP() << "the copy ended before the signal came";
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_EQ(seen.rfind(banner, 0), 0u) << seen;
    EXPECT_NE(seen.find("\rCopying BIG.DAT... 0%  "), std::string::npos) << seen.substr(0, 300);
}

}  // namespace
