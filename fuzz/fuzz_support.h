#pragma once
// What the fuzz targets share: a scratch directory, writing an input out as a file, and the
// program's state made new before each input.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "archive/archive_state.h"
#include "host/host_console.h"
#include "host/host_paths.h"
#include "host/host_syscalls.h"
#include "support/options.h"

// A new directory under $OVRA_FUZZ_SCRATCH (fuzz/run.sh gives each run its own), else on
// /dev/shm (or /tmp where that is missing); aborts when none can be made.
inline std::string fuzz_scratch_dir(const char* tag) {
    const char* own = std::getenv("OVRA_FUZZ_SCRATCH");
    for (const char* base : {own != nullptr && *own != '\0' ? own : "/dev/shm", "/dev/shm", "/tmp"}) {
        std::string tmpl = std::string(base) + "/ovra-fuzz-" + tag + "XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr) return tmpl;
    }
    std::abort();
}

inline void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// Where an input goes as the archive file, in a scratch directory of its own; the console
// output of the commands is thrown away.
inline std::string fuzz_archive_path(const char* tag) {
    con_fd = open("/dev/null", O_WRONLY);
    if (con_fd < 0) std::abort();
    return fuzz_scratch_dir(tag) + "/GAME.EXE";
}

// host_exit ends a run through the table's _exit, which throws this here once the exit steps
// have run, so that a command can run again on the next input.
struct HostExitRequest {
    int code;
};

inline void fuzz_end_run(int code) { throw HostExitRequest{code & 0xFF}; }

// The state of a fresh run of the program whose archive the front end found at path (typed
// so, too), and its request: no options, the default pattern.
inline CommandRequest fuzz_fresh_run(const std::string& path) {
    syscall_replace("_exit", &fuzz_end_run);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);  // a run that ended inside a hold left its signals blocked
    reset_archive_state();
    resolver_forget_all();
    CommandRequest request;
    request.archive = ArchiveName{path, path, {}};
    set_patterns(&request.options, nullptr, 0);
    return request;
}
