#include "host/host_exit.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "host/exit_steps.h"
#include "host/host_console.h"
#include "host/host_stamps.h"
#include "host/host_syscalls.h"

namespace {

void on_fatal_signal(int sig) {
    exit_steps_from_signal();
    (void)sys_signal(sig, SIG_DFL);
    (void)sys_raise(sig);  // ends the process as the signal would have
}

void ensure_std_descriptor(int fd) {
    if (sys_fcntl_int(fd, F_GETFD, 0) != -1) return;
    int null_fd = sys_open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (null_fd >= 0 && null_fd != fd) {
        sys_dup2(null_fd, fd);
        sys_close(null_fd);
    }
}

}  // namespace

char** host_arguments(int, char** argv) { return argv; }

void host_init() {
    for (int fd = 0; fd <= 2; ++fd) ensure_std_descriptor(fd);
    // A closed pipe or a file size limit shows as a failed write, reported like any other.
    (void)sys_signal(SIGPIPE, SIG_IGN);
    (void)sys_signal(SIGXFSZ, SIG_IGN);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    // The other ending signals wait while the handler runs: it runs once.
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sys_sigaction(sig, &sa, nullptr);
    con_init();
    stamps_init();
}

void end_process(int code) {
    sys__exit(code);
    std::abort();  // only an _exit put in the table's place could return
}
