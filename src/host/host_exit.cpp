#include "host/host_exit.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "host/host_keys.h"
#include "host/host_console.h"
#include "host/host_stamps.h"
#include "host/host_undo.h"

namespace {

std::vector<void (*)()> exit_hooks;

void on_fatal_signal(int sig) {
    keys_restore_terminal();
    con_flush_from_signal();
    undo_run_from_signal();
    (void)signal(sig, SIG_DFL);
    (void)raise(sig);  // ends the process as the signal would have
}

void ensure_std_descriptor(int fd) {
    if (fcntl(fd, F_GETFD) != -1) return;
    int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
    }
}

}  // namespace

char** host_arguments(int, char** argv) { return argv; }

void host_init() {
    for (int fd = 0; fd <= 2; ++fd) ensure_std_descriptor(fd);
    // A closed pipe or a file size limit shows as a failed write, reported like any other.
    (void)signal(SIGPIPE, SIG_IGN);
    (void)signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
    con_init();
    stamps_init();
}

void host_at_exit(void (*hook)()) { exit_hooks.push_back(hook); }

void host_exit(int code) {
    undo_run_all();
    while (!exit_hooks.empty()) {
        void (*hook)() = exit_hooks.back();
        exit_hooks.pop_back();
        hook();
    }
    keys_restore_terminal();
    con_flush();
#ifdef OVRA_IN_PROCESS_EXIT
    throw HostExitRequest{code & 0xFF};
#endif
    _exit(code & 0xFF);
}
