// x and e with the workers that write entries side by side: the questions, the typed names and
// every line come in entry order, byte for byte as with one worker, and a failure ends the run
// as it would in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sched.h>
#include <sstream>
#include <vector>

#include "test_support.h"

using namespace ovra_test;
namespace fs = std::filesystem;

namespace {

RunResult run_with_workers(const std::string& workers, const std::vector<std::string>& args, const std::string& cwd,
                           const std::string& input = "") {
    return Runner{.env = {"TZ=UTC", "OVRA_EXTRACT_WORKERS=" + workers}, .quiet = true}(args, cwd, input);
}

const char* const kWorkerCounts[] = {"1", "2", "4"};

// The lines of a copy of 2,500,000 bytes through the buffer of 1 MiB: 0 %, 42 %, OK.
std::string copied_big(const std::string& name) {
    return "\rCopying " + name + "... 0%  \rCopying " + name + "...42%  " + copied(name);
}

}  // namespace

// Entries in a directory the run makes, each name free at first and taken by the entry before
// it the second time; one directory found with a file in it, whose entries go in order.
TEST(ExtractOrder, FreeAndTakenNamesAlternate) {
    const std::string big = pattern_bytes(2500000, 7);
    ExtractScene s({stored("D\\F0", "f0"), stored("D\\F0", "f0 again"), stored("D\\F1", "f1"),
                    stored("D\\F1", "f1 again"), stored("D\\F2", big), stored("D\\F2", "f2 again"),
                    stored("D\\F3", "f3"), stored("D\\F3", "f3 again"), stored("D\\F4", "f4"), stored("TOP.TXT", "top"),
                    stored("OLD\\X", "x new"), stored("OLD\\Y", "y"), stored("E\\F5", pattern_bytes(70000, 3))});
    // Overwrite F0; F1 to the typed T1; skip the second F2; F3 to the typed F4, which the entry
    // D\F4 then meets (yes); OLD\X overwritten.
    // clang-format off
    const std::string input = "y" "nyD\\T1\n" "nn" "nyD\\F4\n" "y" "y";
    const std::string dialogue =
        copied("GAME.EXE") + copied("D\\F0") + kOverwrite + "y\n" + copied("D\\F0") +
        copied("D\\F1") + kOverwrite + "n\n" + kNewName + "y\n" + kEnter + copied("D\\T1") +
        copied_big("D\\F2") + kOverwrite + "n\n" + kNewName + "n\n" +
        copied("D\\F3") + kOverwrite + "n\n" + kNewName + "y\n" + kEnter + copied("D\\F4") +
        kOverwrite + "y\n" + copied("D\\F4") + copied("TOP.TXT") +
        kOverwrite + "y\n" + copied("OLD\\X") + copied("OLD\\Y") + copied("E\\F5");
    // clang-format on
    const std::map<std::string, std::string> want = {{"GAME.EXE", s.image.exec},
                                                     {"D/F0", "f0 again"},
                                                     {"D/F1", "f1"},
                                                     {"D/T1", "f1 again"},
                                                     {"D/F2", big},
                                                     {"D/F3", "f3"},
                                                     {"D/F4", "f4"},
                                                     {"TOP.TXT", "top"},
                                                     {"OLD/X", "x new"},
                                                     {"OLD/Y", "y"},
                                                     {"E/F5", pattern_bytes(70000, 3)}};
    for (const char* workers : kWorkerCounts) {
        SCOPED_TRACE(std::string("workers: ") + workers);
        fs::remove_all(s.out);
        fs::create_directories(s.out + "/OLD");
        write_file(s.out + "/OLD/X", "x old");
        RunResult r = run_with_workers(workers, {"x", s.archive}, s.out, input);
        EXPECT_EQ(r.out, s.head() + dialogue + kDone);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(snapshot(s.out), want);
    }
}

// e writes base names only: the second F.TXT meets the first even while the first may still be
// on its way, and an unsafe name keeps its place among the lines.
TEST(ExtractOrder, BaseNamesMeetUnderE) {
    ExtractScene s({stored("A\\F.TXT", "one"), stored("G.TXT", "g"), stored("B\\F.TXT", "two"),
                    stored("BAD\x01.TXT", "unsafe"), stored("H.TXT", "h")});
    for (const char* workers : kWorkerCounts) {
        SCOPED_TRACE(std::string("workers: ") + workers);
        fs::remove_all(s.out);
        fs::create_directories(s.out);
        RunResult r = run_with_workers(workers, {"e", s.archive, "*.TXT"}, s.out, "y");
        EXPECT_EQ(r.out, s.head() + copied("A\\F.TXT") + copied("G.TXT") + kOverwrite + "y\n" + copied("B\\F.TXT") +
                             "Skipping unsafe name BAD\x01.TXT!\n" + copied("H.TXT") + kDone);
        EXPECT_EQ(r.code, 255);
        EXPECT_EQ(snapshot(s.out),
                  (std::map<std::string, std::string>{{"F.TXT", "two"}, {"G.TXT", "g"}, {"H.TXT", "h"}}));
    }
}

// A disk that fills up: the files written side by side compete for its room, yet the run ends
// as in order, with the lines of the entries before the one that does not fit, its message, and
// the same files whole on disk (those not named yet are dropped, and the rest written in order).
// The entries after the one that does not fit are of 1 MiB, each a worker's share of its own,
// so that other workers' files wait behind it too.
// S0.DAT, T3.DAT, ...: built by appending (GCC's Release build warns falsely on `"S" + string`).
namespace {
std::string dat_name(const char* letter, int k) {
    std::string name = letter;
    name += std::to_string(k);
    name += ".DAT";
    return name;
}
}  // namespace

TEST(ExtractOrder, AFullDiskEndsTheRunAsInOrder) {
    OVRA_POSIX_ONLY("loop mounts");
    std::vector<StoredFile> files;
    files.reserve(17);
    for (int k = 0; k < 8; ++k) files.push_back(stored(dat_name("S", k), pattern_bytes(3000, k)));
    files.push_back(stored("BIG.DAT", pattern_bytes(300000, 9)));
    for (int k = 0; k < 8; ++k) files.push_back(stored(dat_name("T", k), pattern_bytes(1 << 20, k)));
    ExtractScene s(files);
    std::string before;
    std::map<std::string, std::string> want;
    for (int k = 0; k < 8; ++k) {
        before += copied(dat_name("S", k));
        want[dat_name("S", k)] = pattern_bytes(3000, k);
    }
    for (const char* workers : kWorkerCounts) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::string("workers: ") + workers + ", round " + std::to_string(round));
            MountedFs disk("tmpfs", "128k");
            if (!disk.mounted) GTEST_SKIP() << disk.why;
            RunResult r = run_with_workers(workers, {"x", s.archive, "*.DAT"}, disk.mnt);
            const std::map<std::string, std::string> left = snapshot(disk.mnt);
            EXPECT_EQ(r.out, s.head() + before + "Can't write BIG.DAT: No space left on device!\n");
            EXPECT_EQ(r.code, 255);
            EXPECT_EQ(left, want);
        }
    }
}

namespace {

// The trace strace -f writes of `x` of the entries matching pattern into the emptied s.out,
// its calls of `calls` (after the words of `before`, such as taskset's; `workers` empty: the
// build's own count); the run must succeed.
std::string traced_extract(const ExtractScene& s, const std::string& workers, const std::string& calls,
                           const std::string& pattern, const std::vector<std::string>& before = {}) {
    fs::remove_all(s.out);
    fs::create_directories(s.out);
    const std::string traced = s.root / "trace";
    std::vector<std::string> words = before;
    for (const std::string& w : {std::string("/usr/bin/strace"), std::string("-f"), std::string("-qq"),
                                 std::string("-o"), traced, std::string("-e"), "trace=" + calls})
        words.push_back(w);
    for (const std::string& w : program_argv({"x", s.archive, pattern})) words.push_back(w);
    RunOptions o;
    o.cwd = s.out;
    o.binary = words.front();
    words.erase(words.begin());
    o.env = {"TZ=UTC"};
    if (!workers.empty()) o.env.push_back("OVRA_EXTRACT_WORKERS=" + workers);
    EXPECT_EQ(run_ovra(words, o).code, 0);
    return read_file(traced);
}

}  // namespace

// With workers the names still appear on disk in entry order (each file is linked only after
// every one before it), as strace sees the links of every thread.
TEST(ExtractOrder, NamesAppearInEntryOrder) {
    OVRA_POSIX_ONLY("strace");
    if (!file_exists("/usr/bin/strace")) GTEST_SKIP() << "no strace";
    std::vector<StoredFile> files;
    std::vector<std::string> want;
    for (int k = 0; k < 300; ++k) {
        files.push_back(stored(dat_name("N", k), pattern_bytes(k % 7 == 0 ? 70000 : 500, k)));
        want.push_back(dat_name("N", k));
    }
    ExtractScene s(files);
    for (const char* workers : {"2", "4"}) {
        SCOPED_TRACE(std::string("workers: ") + workers);
        std::vector<std::string> linked;
        std::istringstream trace(traced_extract(s, workers, "linkat", "N*.DAT"));
        for (std::string line; std::getline(trace, line);) {
            const size_t end = line.rfind(".DAT\"");
            const size_t start = line.rfind('"', end - 1);
            if (line.find("linkat(") != std::string::npos && end != std::string::npos &&
                line.find("= 0") != std::string::npos)
                linked.push_back(line.substr(start + 1, end + 3 - start));
        }
        EXPECT_EQ(linked, want);
    }
}

// The workers follow the cores the run may use: none beside the main thread on one core
// (taskset), where the file system would have them on more.
TEST(ExtractOrder, OneCoreGetsNoWorkers) {
    OVRA_POSIX_ONLY("strace and taskset");
    const std::string taskset = "/usr/bin/taskset";
    if (!file_exists("/usr/bin/strace") || !file_exists(taskset)) GTEST_SKIP() << "no strace or taskset";
    std::vector<StoredFile> files;
    files.reserve(40);
    for (int k = 0; k < 40; ++k) files.push_back(stored(dat_name("C", k), pattern_bytes(1000, k)));
    ExtractScene s(files);
    const auto threads_started = [&](const std::vector<std::string>& before) {
        const std::string trace = traced_extract(s, "", "clone,clone3", "C*.DAT", before);
        EXPECT_EQ(snapshot(s.out).size(), 40u);
        size_t n = 0;
        for (size_t at = trace.find("clone"); at != std::string::npos; at = trace.find("clone", at + 1)) ++n;
        return n;
    };
    if (threads_started({}) == 0) GTEST_SKIP() << "no workers on this file system or machine";
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int core = 0;
    while (!CPU_ISSET(core, &allowed)) ++core;
    EXPECT_EQ(threads_started({taskset, "-c", std::to_string(core)}), 0u);
}
