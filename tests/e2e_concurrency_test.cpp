// Several runs at once on the real binary: writers of one archive take turns, rebuilds in one
// directory keep to their own temporary files, readers always see a whole archive, and a run
// waiting for a lock goes on once the holder is killed.
// Runs that must meet are held at a gate (a pipe) and let go together.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

const Runner run{};

// ---- many runs at once ------------------------------------------------------------------

// One started run: its pipes while it runs, its result once it has ended.
struct Proc {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    std::string input;
    size_t fed = 0;
    bool keep_stdin = false;
    bool ended = false;
    RunResult result;
};

// The processes of one test. Every one started while the gate is shut waits before it
// executes ovra; open_gate() lets all of them go at the same moment.
struct Crowd {
    int gate[2] = {-1, -1};
    std::vector<std::unique_ptr<Proc>> procs;

    Crowd() {
        if (pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        // A run may end before it has read the input meant for it: that write fails, no more.
        signal(SIGPIPE, SIG_IGN);
    }
    ~Crowd() {
        open_gate();
        for (auto& p : procs)
            if (!p->ended) kill(p->pid, SIGKILL);
        wait_all();
    }

    void open_gate() {
        if (gate[1] >= 0) close(gate[1]);
        gate[1] = -1;
        if (gate[0] >= 0) close(gate[0]);
        gate[0] = -1;
    }

    // keep_stdin: standard input stays open (and empty) until the run ends, so that a
    // question waits for its key.
    Proc* start(const std::vector<std::string>& args, const std::string& cwd, const std::string& input = "",
                bool keep_stdin = false) {
        int in_pipe[2], out_pipe[2], err_pipe[2];
        if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
            throw std::runtime_error("pipe2");
        std::vector<std::string> words = program_argv(args);
        const std::string binary = words[0];
        std::vector<char*> argv = exec_argv(words);
        int gate_in = gate[0], gate_out = gate[1];
        pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {  // only async-signal-safe calls until exec
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            if (gate_in >= 0) {
                close(gate_out);  // the gate opens once the parent's end is the last one closed
                char c;
                while (read(gate_in, &c, 1) < 0 && errno == EINTR) {}
            }
            if (chdir(cwd.c_str()) != 0) _exit(120);
            execv(binary.c_str(), argv.data());
            _exit(121);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        auto p = std::make_unique<Proc>();
        p->pid = pid;
        p->in = in_pipe[1];
        p->out = out_pipe[0];
        p->err = err_pipe[0];
        p->input = input;
        p->keep_stdin = keep_stdin;
        if (input.empty() && !keep_stdin) {
            close(p->in);
            p->in = -1;
        }
        procs.push_back(std::move(p));
        return procs.back().get();
    }

    // Moves the bytes of every running process for at most timeout_ms; true when one ended.
    bool pump(int timeout_ms) {
        std::vector<pollfd> fds;
        std::vector<std::pair<Proc*, int>> owner;  // 0 out, 1 err, 2 in
        for (auto& p : procs) {
            if (p->ended) continue;
            if (p->out >= 0) fds.push_back({p->out, POLLIN, 0}), owner.push_back({p.get(), 0});
            if (p->err >= 0) fds.push_back({p->err, POLLIN, 0}), owner.push_back({p.get(), 1});
            if (p->in >= 0 && p->fed < p->input.size())
                fds.push_back({p->in, POLLOUT, 0}), owner.push_back({p.get(), 2});
        }
        if (fds.empty()) return false;
        if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return false;
        bool any_ended = false;
        char buf[65536];
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Proc* p = owner[i].first;
            int which = owner[i].second;
            if (which == 2) {
                ssize_t k = write(p->in, p->input.data() + p->fed, p->input.size() - p->fed);
                if (k > 0) p->fed += static_cast<size_t>(k);
                if ((k <= 0 || p->fed == p->input.size()) && !p->keep_stdin) {
                    close(p->in);
                    p->in = -1;
                }
                continue;
            }
            int& fd = which == 0 ? p->out : p->err;
            ssize_t k = read(fd, buf, sizeof buf);
            if (k > 0) {
                (which == 0 ? p->result.out : p->result.err).append(buf, static_cast<size_t>(k));
                continue;
            }
            close(fd);
            fd = -1;
            if (p->out < 0 && p->err < 0) {
                if (p->in >= 0) close(p->in);
                p->in = -1;
                int status = 0;
                waitpid(p->pid, &status, 0);
                p->result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                p->ended = true;
                any_ended = true;
            }
        }
        return any_ended;
    }

    bool all_ended() const {
        for (const auto& p : procs)
            if (!p->ended) return false;
        return true;
    }

    // Runs until every process has ended; a run that hangs is killed after 30 s.
    void wait_all() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!all_ended()) {
            pump(100);
            if (std::chrono::steady_clock::now() > until) {
                for (auto& p : procs)
                    if (!p->ended) kill(p->pid, SIGKILL);
                until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            }
        }
    }

    // Runs until the process has printed text (true) or has ended or 20 s have passed (false).
    bool wait_output(Proc* p, const std::string& text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (p->result.out.find(text) == std::string::npos) {
            if (p->ended || std::chrono::steady_clock::now() > until) return false;
            pump(50);
        }
        return true;
    }
};

// ---- archives ---------------------------------------------------------------------------

// Name -> size and a hash of the data: short enough to show when two archives differ.
std::map<std::string, std::string> fingerprint(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> out;
    for (const auto& [name, data] : files)
        out[name] = std::to_string(data.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(data));
    return out;
}

// A run's output without the line that a wait of a second or more prints (how long a run
// waits depends on the machine).
std::string without_waiting_line(std::string out) {
    const std::string line = "Waiting for another run on GAME.EXE...\n";
    size_t at = out.find(line);
    if (at != std::string::npos) out.erase(at, line.size());
    return out;
}

const std::string exec_bytes = pattern_bytes(3000, 1);

// prefix, k, suffix: built piece by piece, as GCC 12 at -O3 reports a false -Wrestrict on
// "literal" + std::string&&.
std::string numbered(const char* prefix, int k, const char* suffix) {
    std::string s = prefix;
    s += std::to_string(k);
    s += suffix;
    return s;
}

// ---- writers take turns -----------------------------------------------------------------

TEST(Concurrency, TwelveWritersOfOneArchiveFromTwelveDirectoriesAllStoreTheirFiles) {
    TempDir top;
    write_file(top / "GAME.EXE", archive_of(exec_bytes, {{"A.DAT", "stored before"}}));
    const int writers = 12;
    std::map<std::string, std::string> expected = {{"A.DAT", "stored before"}};
    Crowd crowd;
    std::vector<Proc*> runs;
    for (int k = 1; k <= writers; ++k) {
        std::string dir = top / numbered("d", k, "");
        fs::create_directory(dir);
        std::string name = numbered("F", k, ".DAT");
        std::string data = pattern_bytes(20000 + 1000 * static_cast<size_t>(k), static_cast<unsigned>(k));
        new_file(dir + "/" + name, data);
        expected[name] = data;
        runs.push_back(crowd.start({"a", "../GAME.EXE", name}, dir));
    }
    crowd.open_gate();
    crowd.wait_all();

    std::set<int> counts_seen;  // each run saw the archive as the one before it left it
    for (Proc* p : runs) {
        EXPECT_EQ(p->result.code, 0) << p->result.out;
        EXPECT_EQ(p->result.err, "");
        EXPECT_TRUE(ends_with(p->result.out, "\nWriting archive-directory...done!\nDeleting old archive...\n"))
            << p->result.out;
        size_t at = p->result.out.find("Nr. of files: ");
        if (at != std::string::npos)
            counts_seen.insert(static_cast<int>(std::strtol(p->result.out.c_str() + at + 14, nullptr, 10)));
    }
    std::set<int> all_counts;
    for (int k = 0; k < writers; ++k) all_counts.insert(2 + k);
    EXPECT_EQ(counts_seen, all_counts);

    ParsedArchive p = parse_archive(read_file(top / "GAME.EXE"));
    ASSERT_TRUE(p.archive());
    EXPECT_TRUE(p.exec == exec_bytes);
    EXPECT_EQ(fingerprint(p.files()), fingerprint(expected));
    EXPECT_EQ(p.names().size(), expected.size());
    for (int k = 1; k <= writers; ++k) {
        std::string dir = top / numbered("d", k, "");
        EXPECT_EQ(names_in(dir), std::set<std::string>{numbered("F", k, ".DAT")});
    }
    EXPECT_EQ(names_in(top.path).size(), 1u + writers);
}

TEST(Concurrency, SixRebuildsInOneDirectoryEachKeepToTheirOwnArchive) {
    const int archives = 6;
    auto scene = [&](const std::string& dir) {
        for (int k = 1; k <= archives; ++k) {
            std::string n = std::to_string(k);
            ArchiveImage img;
            img.exec = pattern_bytes(4000 + 100 * static_cast<size_t>(k), 40 + static_cast<unsigned>(k));
            img.files = {{"BIG" + n + ".DAT", pattern_bytes(200000, 50 + static_cast<unsigned>(k))}};
            write_file(dir + "/G" + n + ".EXE", img.bytes());
            new_file(dir + "/N" + n + ".DAT", pattern_bytes(30000, 60 + static_cast<unsigned>(k)));
        }
    };
    // What each run gives when it is alone.
    TempDir ref;
    scene(ref.path);
    std::vector<RunResult> alone;
    for (int k = 1; k <= archives; ++k) {
        std::string n = std::to_string(k);
        alone.push_back(run({"a", "G" + n + ".EXE", "N" + n + ".DAT"}, ref.path));
        ASSERT_EQ(alone.back().code, 0) << alone.back().out;
    }
    const std::set<std::string> files = names_in(ref.path);

    TempDir dir;
    scene(dir.path);
    Crowd crowd;
    std::vector<Proc*> runs;
    for (int k = 1; k <= archives; ++k) {
        std::string n = std::to_string(k);
        runs.push_back(crowd.start({"a", "G" + n + ".EXE", "N" + n + ".DAT"}, dir.path));
    }
    crowd.open_gate();
    crowd.wait_all();
    for (int k = 1; k <= archives; ++k) {
        SCOPED_TRACE("G" + std::to_string(k) + ".EXE");
        EXPECT_EQ(runs[static_cast<size_t>(k - 1)]->result.code, 0);
        EXPECT_EQ(runs[static_cast<size_t>(k - 1)]->result.out, alone[static_cast<size_t>(k - 1)].out);
        std::string name = "G" + std::to_string(k) + ".EXE";
        EXPECT_TRUE(read_file(dir / name) == read_file(ref / name));
        EXPECT_EQ(fingerprint(parse_archive(read_file(dir / name)).files()),
                  fingerprint(parse_archive(read_file(ref / name)).files()));
    }
    EXPECT_EQ(names_in(dir.path), files);  // no temporary file left
}

// Two c at once on one plain file: the second finds the archive that the first made.
TEST(Concurrency, TwoCreatesOnOnePlainFileStoreBothFiles) {
    TempDir dir;
    write_file(dir / "GAME.EXE", exec_bytes);
    new_file(dir / "ONE.DAT", pattern_bytes(300000, 7));
    new_file(dir / "TWO.DAT", pattern_bytes(200000, 8));
    Crowd crowd;
    Proc* one = crowd.start({"c", "GAME.EXE", "ONE.DAT"}, dir.path, "y");
    Proc* two = crowd.start({"c", "GAME.EXE", "TWO.DAT"}, dir.path, "y");
    crowd.open_gate();
    crowd.wait_all();

    const std::string question = "This IS an Ovra(tm)-archive! Add files? [Y/N]y\n";
    EXPECT_EQ(one->result.code, 0) << one->result.out;
    EXPECT_EQ(two->result.code, 0) << two->result.out;
    bool one_asked = one->result.out.find(question) != std::string::npos;
    bool two_asked = two->result.out.find(question) != std::string::npos;
    EXPECT_NE(one_asked, two_asked) << one->result.out << "\n---\n" << two->result.out;
    Proc* first = one_asked ? two : one;
    Proc* second = one_asked ? one : two;
    EXPECT_EQ(first->result.out.find("This IS"), std::string::npos);
    EXPECT_TRUE(ends_with(second->result.out, "Deleting old archive...\n")) << second->result.out;

    ParsedArchive p = parse_archive(read_file(dir / "GAME.EXE"));
    ASSERT_TRUE(p.archive());
    EXPECT_TRUE(p.exec == exec_bytes);
    EXPECT_EQ(fingerprint(p.files()),
              fingerprint({{"ONE.DAT", pattern_bytes(300000, 7)}, {"TWO.DAT", pattern_bytes(200000, 8)}}));
    EXPECT_EQ(p.names(),
              (std::vector<std::string>{first == one ? "ONE.DAT" : "TWO.DAT", first == one ? "TWO.DAT" : "ONE.DAT"}));
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"GAME.EXE", "ONE.DAT", "TWO.DAT"}));
}

// ---- readers see a whole archive ----------------------------------------------------------

// `l GAME.EXE *.DAT` of the archive holding A.DAT and then F1.DAT ... Fk.DAT.
std::string listing_after(int k) {
    std::vector<std::string> rows = {row("A.DAT", 13, 3000, "14:05:08", "03.04.95")};
    long pos = 3013;
    for (int i = 1; i <= k; ++i) {
        long size = 10000 + 100 * i;
        rows.push_back(row(numbered("F", i, ".DAT"), size, pos, "08:09:10", "07.06.101"));
        pos += size;
    }
    return banner + listing("GAME.EXE", 3000, k + 2, rows);
}

TEST(Concurrency, ListsInALoopWhileAWriterAddsFilesEachSeeAWholeArchive) {
    TempDir dir;
    write_file(dir / "GAME.EXE", archive_of(exec_bytes, {{"A.DAT", "stored before"}}));
    const int added = 8;
    for (int i = 1; i <= added; ++i)
        new_file(dir / numbered("F", i, ".DAT"), pattern_bytes(10000 + 100 * static_cast<size_t>(i), 9));
    std::map<std::string, int> states;
    for (int k = 0; k <= added; ++k) states[listing_after(k)] = k;
    ASSERT_EQ(run({"l", "GAME.EXE", "*.DAT"}, dir.path).out, listing_after(0));

    Crowd crowd;
    int next_file = 1;
    Proc* writer = crowd.start({"a", "GAME.EXE", "F1.DAT"}, dir.path);
    std::vector<Proc*> readers = {crowd.start({"l", "GAME.EXE", "*.DAT"}, dir.path),
                                  crowd.start({"l", "GAME.EXE", "*.DAT"}, dir.path)};
    crowd.open_gate();
    int lists = 0, writes = 0;
    std::set<int> seen;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!crowd.all_ended() && std::chrono::steady_clock::now() < until) {
        if (!crowd.pump(100)) continue;
        if (writer->ended && writer->pid > 0) {
            ++writes;
            EXPECT_EQ(writer->result.code, 0) << writer->result.out;
            writer->pid = 0;
            if (++next_file <= added)
                writer = crowd.start({"a", "GAME.EXE", numbered("F", next_file, ".DAT")}, dir.path);
        }
        for (Proc*& reader : readers) {
            if (!reader->ended || reader->pid == 0) continue;
            ++lists;
            EXPECT_EQ(reader->result.code, 0) << reader->result.out;
            EXPECT_EQ(reader->result.err, "");
            auto it = states.find(reader->result.out);
            EXPECT_TRUE(it != states.end()) << "not a whole archive:\n" << reader->result.out;
            if (it != states.end()) seen.insert(it->second);
            reader->pid = 0;
            if (next_file <= added) reader = crowd.start({"l", "GAME.EXE", "*.DAT"}, dir.path);
        }
    }
    EXPECT_EQ(writes, added);
    std::cout << "[ readers  ] " << lists << " lists during " << writes << " additions saw " << seen.size()
              << " states\n";
    EXPECT_EQ(run({"l", "GAME.EXE", "*.DAT"}, dir.path).out, listing_after(added));
}

// A reader that comes while a c copies waits for the whole archive (and says so in one line
// once it has waited a second).
TEST(Concurrency, ReadersWaitForACreateStillAppending) {
    TempDir dir;
    write_file(dir / "GAME.EXE", exec_bytes);
    for (int k = 1; k <= 4; ++k)
        new_file(dir / ("BIG" + std::to_string(k) + ".DAT"), pattern_bytes(24u << 20, 70 + static_cast<unsigned>(k)));
    Crowd crowd;
    Proc* create = crowd.start({"c", "GAME.EXE", "BIG*.DAT"}, dir.path);
    crowd.open_gate();
    ASSERT_TRUE(crowd.wait_output(create, "Copying BIG1.DAT")) << create->result.out;
    fs::create_directory(dir / "out");
    Proc* list = crowd.start({"l", "GAME.EXE", "*.DAT"}, dir.path);
    Proc* extract = crowd.start({"x", "../GAME.EXE", "BIG4.DAT"}, dir / "out");
    crowd.wait_all();
    EXPECT_EQ(create->result.code, 0) << create->result.out;
    EXPECT_EQ(list->result.code, 0) << list->result.out;
    EXPECT_EQ(without_waiting_line(list->result.out), run({"l", "GAME.EXE", "*.DAT"}, dir.path).out);
    EXPECT_EQ(extract->result.code, 0) << extract->result.out;
    EXPECT_TRUE(read_file(dir / "out/BIG4.DAT") == pattern_bytes(24u << 20, 74));
}

// ---- a holder that is killed ----------------------------------------------------------------

// A lock on the file is being waited for: /proc/locks shows a blocked request on its inode.
bool lock_waited_for(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
    return false;
}

TEST(Concurrency, RunWaitingForAKilledHolderGoesOn) {
    OVRA_POSIX_ONLY("/proc/locks shows the wait");
    struct Case {
        const char* what;
        bool archive;                     // GAME.EXE is an archive, else a plain file
        std::vector<std::string> holder;  // waits at a question with the lock held
        const char* question;
        std::vector<std::string> waiter;
    } cases[] = {
        {"c asking whether to add",
         true,
         {"c", "GAME.EXE", "NEW.TXT"},
         "This IS an Ovra(tm)-archive! Add files? [Y/N]",
         {"a", "GAME.EXE", "NEW.TXT"}},
        {"the loader asking whether to create",
         false,
         {"a", "GAME.EXE", "NEW.TXT"},
         "Not an Ovra(tm)-archive! Create a new one? [Y/N]",
         {"c", "GAME.EXE", "NEW.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = [&](const std::string& dir) {
            write_file(dir + "/GAME.EXE", c.archive ? archive_of(exec_bytes, {{"A.TXT", "alpha"}}) : exec_bytes);
            new_file(dir + "/NEW.TXT", "new");
        };
        TempDir ref;
        scene(ref.path);
        RunResult alone = run(c.waiter, ref.path);
        ASSERT_EQ(alone.code, 0);

        TempDir dir;
        scene(dir.path);
        Crowd crowd;
        crowd.open_gate();
        Proc* holder = crowd.start(c.holder, dir.path, "", true);
        ASSERT_TRUE(crowd.wait_output(holder, c.question)) << holder->result.out;
        Proc* waiter = crowd.start(c.waiter, dir.path);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool waiting = false;
        while (!waiter->ended && std::chrono::steady_clock::now() < until &&
               !(waiting = lock_waited_for(dir / "GAME.EXE")))
            crowd.pump(20);
        EXPECT_TRUE(waiting) << "the second run did not wait: " << waiter->result.out;
        EXPECT_TRUE(crowd.wait_output(waiter, banner));
        crowd.pump(50);
        EXPECT_EQ(waiter->result.out, banner);  // nothing printed at first
        // After about a second, one line says why it waits; nothing more while it does.
        const std::string waiting_line = "Waiting for another run on GAME.EXE...\n";
        EXPECT_TRUE(crowd.wait_output(waiter, waiting_line)) << waiter->result.out;
        crowd.pump(1500);
        EXPECT_EQ(waiter->result.out, banner + waiting_line);
        auto killed = std::chrono::steady_clock::now();
        kill(holder->pid, SIGKILL);
        crowd.wait_all();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
        EXPECT_EQ(holder->result.code, 128 + SIGKILL);
        EXPECT_EQ(waiter->result.code, 0);
        EXPECT_EQ(waiter->result.out,
                  std::string(banner) + waiting_line + alone.out.substr(std::string(banner).size()));
        EXPECT_EQ(waiter->result.err, "");
        EXPECT_LT(seconds, 5.0);
        EXPECT_TRUE(read_file(dir / "GAME.EXE") == read_file(ref / "GAME.EXE"));
        EXPECT_EQ(names_in(dir.path), names_in(ref.path));
    }
}

// x on a plain file asks whether to make it an archive while it holds a reader's lock; a c on
// the same file waits for that reader. Answered yes, x gives its lock up (it never waits on
// itself nor on the c), the c goes first, and x then finds an archive and is asked to add.
TEST(Concurrency, ReaderTurnedCreatorLetsAWaitingCreateGoFirst) {
    OVRA_POSIX_ONLY("/proc/locks shows the wait");
    TempDir dir;
    write_file(dir / "GAME.EXE", exec_bytes);
    new_file(dir / "NEW.TXT", "new");
    new_file(dir / "X.DAT", "x data");
    TempDir ref;
    write_file(ref / "GAME.EXE", exec_bytes);
    new_file(ref / "NEW.TXT", "new");
    RunResult alone = run({"c", "GAME.EXE", "NEW.TXT"}, ref.path);

    Crowd crowd;
    crowd.open_gate();
    Proc* reader = crowd.start({"x", "GAME.EXE", "X.DAT"}, dir.path, "", true);
    ASSERT_TRUE(crowd.wait_output(reader, "Not an Ovra(tm)-archive! Create a new one? [Y/N]")) << reader->result.out;
    Proc* create = crowd.start({"c", "GAME.EXE", "NEW.TXT"}, dir.path);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool waiting = false;
    while (!create->ended && std::chrono::steady_clock::now() < until && !(waiting = lock_waited_for(dir / "GAME.EXE")))
        crowd.pump(20);
    EXPECT_TRUE(waiting) << create->result.out;
    ASSERT_EQ(write(reader->in, "yy", 2), 2);
    close(reader->in);
    reader->in = -1;
    crowd.wait_all();

    EXPECT_EQ(create->result.code, 0);
    EXPECT_EQ(without_waiting_line(create->result.out), alone.out);
    EXPECT_EQ(reader->result.code, 0) << reader->result.out;
    EXPECT_NE(reader->result.out.find("Not an Ovra(tm)-archive! Create a new one? [Y/N]y\n"
                                      "This IS an Ovra(tm)-archive! Add files? [Y/N]y\n"),
              std::string::npos)
        << reader->result.out;
    ParsedArchive p = parse_archive(read_file(dir / "GAME.EXE"));
    ASSERT_TRUE(p.archive());
    EXPECT_TRUE(p.exec == exec_bytes);
    EXPECT_EQ(p.names(), (std::vector<std::string>{"NEW.TXT", "X.DAT"}));
    EXPECT_EQ(p.files()["X.DAT"], "x data");
}

// Where the file system has no locks, every command runs as it does alone, with the same
// output and the same archive; a writer says in one line, behind the banner, that runs that
// meet there may lose changes.
TEST(Concurrency, WithoutLocksCommandsRunAsAloneAndWritersSaySo) {
    OVRA_POSIX_ONLY("LD_PRELOAD");
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const std::vector<std::string> env = {
        std::string("LD_PRELOAD=") + OVRA_NOLOCKS_SHIM,
        "ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"};
    const std::vector<std::vector<std::string>> steps = {{"c", "GAME.EXE", "A.TXT"},
                                                         {"a", "GAME.EXE", "B.TXT"},
                                                         {"l", "GAME.EXE"},
                                                         {"d", "GAME.EXE", "A.TXT"},
                                                         {"x", "GAME.EXE", "B.TXT"}};
    TempDir dir, ref;
    for (const TempDir* d : {&dir, &ref}) {
        write_file(*d / "GAME.EXE", exec_bytes);
        new_file(*d / "A.TXT", "alpha");
        new_file(*d / "B.TXT", "bravo");
    }
    for (const std::vector<std::string>& step : steps) {
        SCOPED_TRACE(step[0]);
        // The program's stamp goes into the archive: the same in both, whenever each run ends.
        for (const TempDir* d : {&dir, &ref}) set_mtime(*d / "GAME.EXE", 2001, 6, 7, 8, 9, 10);
        RunResult expected = run(step, ref.path, "y");
        RunOptions o;
        o.cwd = dir.path;
        o.input = "y";
        o.env = env;
        RunResult r = run_ovra(step, o);
        EXPECT_EQ(r.code, expected.code);
        std::string out = expected.out;
        if (step[0] != "l" && step[0] != "x")
            out.insert(std::string(banner).size(),
                       "Warning! No locks on GAME.EXE (No locks available): runs that meet on it may lose changes.\n");
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(read_file(dir / "GAME.EXE") == read_file(ref / "GAME.EXE"));
        EXPECT_EQ(names_in(dir.path), names_in(ref.path));
    }
    // Such a run does not wait for a holder of the lock either: it cannot see it.
    Crowd crowd;
    crowd.open_gate();
    Proc* holder = crowd.start({"c", "GAME.EXE", "A.TXT"}, dir.path, "", true);
    ASSERT_TRUE(crowd.wait_output(holder, "Add files? [Y/N]")) << holder->result.out;
    RunOptions o;
    o.cwd = dir.path;
    o.env = env;
    RunResult r = run_ovra({"a", "GAME.EXE", "A.TXT"}, o);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(holder->ended);
}
}  // namespace
