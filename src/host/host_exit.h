#pragma once
// Program end and exit hooks. Hooks run on every exit, the last registered first.
#include <cstdint>

void host_init();
void host_at_exit(void (*hook)());
[[noreturn]] void host_exit(int code);

#ifdef OVRA_IN_PROCESS_EXIT
// Fuzzing builds only: host_exit throws this once the hooks have run, instead of ending
// the process, so that a command can run again on the next input.
struct HostExitRequest {
    int code;
};
#endif

// Async-signal-safe clean-up for an interrupted run (SIGINT, SIGTERM, SIGHUP, SIGQUIT):
// a file being extended in place is cut back, a half-built file is removed.
void host_signal_truncate(int fd, int64_t length);
void host_signal_unlink(const char* host_path);
void host_signal_clear();
