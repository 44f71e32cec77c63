/*
 * Orders the last steps of a run. A normal exit undoes first, then runs the hooks, restores the
 * terminal and flushes; a signal skips the hooks and undoes last.
 */
#include "host/exit_steps.h"

#include <vector>

#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_keys.h"
#include "host/host_undo.h"

namespace {

std::vector<void (*)()> exit_hooks;

}  // namespace

void exit_steps_from_signal() {
    keys_restore_terminal();
    con_flush_from_signal();
    undo_run_from_signal();
}

void host_at_exit(void (*hook)()) { exit_hooks.push_back(hook); }

void host_exit(int code) {
    undo_run_all();
    // The newest hook runs first. Each is removed before its call, so a hook that enters host_exit
    // again is not run twice.
    while (!exit_hooks.empty()) {
        void (*hook)() = exit_hooks.back();
        exit_hooks.pop_back();
        hook();
    }
    keys_restore_terminal();
    con_flush();
    // Keeps the low byte: -1 ends as 255.
    end_process(code & 0xFF);
}
