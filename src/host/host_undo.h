#pragma once
// What is undone on the way out: a file extended in place is cut back to its old length, a
// partial or temporary file is removed. Each action is armed and disarmed in one call; every
// armed one runs on each way out: at program end (host_exit, before the exit hooks) and from
// the handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT, alike.
#include <cstdint>

constexpr int UNDO_SLOTS = 16;  // more than a run ever arms at once; -1 when all are taken

// Cuts fd back to length. Returns the slot for undo_disarm.
int undo_truncate(int fd, int64_t length);
// Removes the file at host_path; when *open_fd (if given) is still an open handle (>= 0), it is
// closed first and set to -1. Returns the slot for undo_disarm.
int undo_remove(const char* host_path, int* open_fd = nullptr);
// The same for the file `name` in the directory open on dir_fd, removed by that handle: no
// directory on the way is looked up again. The action takes dir_fd: it is closed when the
// action runs or is disarmed (and at once when no slot is free). host_path is the same file's
// path, for the resolver's listings.
int undo_remove_at(int dir_fd, const char* name, const char* host_path, int* open_fd);
// The action is no longer wanted; a slot below 0 is ignored.
void undo_disarm(int slot);

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT back from undo_hold_signals to the matching
// undo_release_signals (pairs nest), so that a signal sees a file's creation and the arming
// of its undo, or a rename and the disarming, as one step: both done or neither. A signal
// that came meanwhile is handled at the release.
void undo_hold_signals();
void undo_release_signals();

// Runs and disarms every armed action (host_exit calls it before the exit hooks).
void undo_run_all();
// The same from a signal handler: async-signal-safe.
void undo_run_from_signal();
