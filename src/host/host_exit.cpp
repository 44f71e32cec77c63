#include "host/host_exit.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "host/host_keys.h"
#include "host/host_console.h"
#include "host/host_stamps.h"

namespace {

std::vector<void (*)()> exit_hooks;

volatile sig_atomic_t sig_truncate_fd = -1;
int64_t sig_truncate_length = 0;
char sig_unlink_path[4096];
volatile sig_atomic_t sig_unlink_armed = 0;

void on_fatal_signal(int sig) {
    keys_restore_terminal();
    con_flush_from_signal();
    if (sig_truncate_fd >= 0) {
        if (ftruncate(sig_truncate_fd, sig_truncate_length) != 0) {
            // nothing more can be done from a signal handler
        }
    }
    if (sig_unlink_armed) unlink(sig_unlink_path);
    signal(sig, SIG_DFL);
    raise(sig);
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

void host_init() {
    for (int fd = 0; fd <= 2; ++fd) ensure_std_descriptor(fd);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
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

void host_signal_truncate(int fd, int64_t length) {
    sig_truncate_length = length;
    sig_truncate_fd = fd;
}

void host_signal_unlink(const char* host_path) {
    sig_unlink_armed = 0;
    std::strncpy(sig_unlink_path, host_path, sizeof sig_unlink_path - 1);
    sig_unlink_path[sizeof sig_unlink_path - 1] = '\0';
    sig_unlink_armed = 1;
}

void host_signal_clear() {
    sig_truncate_fd = -1;
    sig_unlink_armed = 0;
}
