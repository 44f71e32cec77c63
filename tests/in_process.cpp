/*
 * Calls ovra_main inside the test process and returns its exit code and output. A run ends through
 * the _exit entry of the system call table, which is replaced by a function that throws;
 * run_in_process catches the exception and takes the code from it. Working directory, file size
 * limit, signal mask, environment and descriptors 0 to 2 belong to the whole process, so they are
 * saved before the run and put back after it, and two runs must not overlap.
 */
#include "in_process.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

#include "archive/archive_state.h"
#include "frontend/entry.h"
#include "host/host_paths.h"

namespace ovra_test {

namespace {

// What the table's _exit does in a run here: the exit steps have run, the run is over.
struct RunEnded {
    int code;
};

// Only the low 8 bits survive, as in a wait status: -1 becomes 255, 256 becomes 0. The exception
// has to reach run_in_process, so no noexcept function may lie between.
void end_run(int code) { throw RunEnded{code & 0xFF}; }

// A file to stand in for a standard descriptor during the run; its bytes are read after.
int scratch_file(const std::string& bytes) {
    char name[] = "/tmp/ovra-in-process.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    unlink(name);
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write");
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string contents(int fd) {
    std::string out;
    char buffer[65536];
    // The offset is shared with the dup2 copy the run wrote through, so it stands at the end until
    // rewound.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(fd);
    return out;
}

// The descriptors 0, 1 and 2 of the test, put aside for the run and back afterwards.
struct StandardFiles {
    int saved[3];
    int files[3];
    explicit StandardFiles(const std::string& input) {
        files[0] = scratch_file(input);
        files[1] = scratch_file("");
        files[2] = scratch_file("");
        for (int fd = 0; fd < 3; ++fd) {
            saved[fd] = dup(fd);
            dup2(files[fd], fd);
        }
    }
    void restore() {
        for (int fd = 0; fd < 3; ++fd) {
            dup2(saved[fd], fd);
            close(saved[fd]);
        }
    }
};

// NAME=VALUE entries set for the run, and what they were before.
struct Environment {
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    explicit Environment(const std::vector<std::string>& entries) {
        for (const std::string& e : entries) {
            const size_t eq = e.find('=');
            const std::string name = e.substr(0, eq);
            const char* old = std::getenv(name.c_str());
            // Copied before setenv, which may invalidate the pointer; nullopt marks a name that
            // was unset rather than empty.
            before.emplace_back(name, old == nullptr ? std::nullopt : std::optional<std::string>(old));
            setenv(name.c_str(), e.c_str() + eq + 1, 1);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : before) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        // The C library keeps the zone it read from TZ, so it must read the restored value.
        tzset();
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
};

}  // namespace

RunResult run_in_process(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> words = {ovra_binary()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = exec_argv(words);
    const std::string back = std::filesystem::current_path();
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) throw std::runtime_error("chdir " + options.cwd);
    struct rlimit limit_before;
    getrlimit(RLIMIT_FSIZE, &limit_before);
    if (options.fsize_limit >= 0) {
        // Only the soft limit is lowered: an unprivileged process could not raise the hard one
        // again. The scratch files for input and output fall under it too.
        struct rlimit rl = {static_cast<rlim_t>(options.fsize_limit), limit_before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &rl);
    }
    sigset_t mask_before;
    sigprocmask(SIG_SETMASK, nullptr, &mask_before);
    Environment environment(options.env);
    reset_archive_state();
    resolver_forget_all();
    SyscallSwap exit_here("_exit", &end_run);
    StandardFiles standard(options.input);
    RunResult r;
    try {
        ovra_main(static_cast<int>(words.size()), argv.data());
    } catch (const RunEnded& ended) {
        r.code = ended.code;
    }
    standard.restore();
    r.out = contents(standard.files[1]);
    r.err = contents(standard.files[2]);
    // The input is not read back, so it is closed here; contents closes the other two.
    close(standard.files[0]);
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);  // a run that ended in a hold leaves its mask
    setrlimit(RLIMIT_FSIZE, &limit_before);
    resolver_forget_all();
    if (chdir(back.c_str()) != 0) throw std::runtime_error("chdir " + back);
    return r;
}

}  // namespace ovra_test
