#pragma once
// What is undone on the way out: a file extended in place is cut back to its old length, a
// partial or temporary file is removed. Each action is armed and disarmed in one call; every
// armed one runs on each way out: at program end (host_exit, before the exit hooks) and from
// the handler of SIGINT, SIGTERM, SIGHUP and SIGQUIT, alike. The registry keeps all an action
// needs (handles, names) itself: the signal handler reaches nothing else. A slot is claimed by
// one exchange, so threads may arm at once; holding signals is the main thread's (the other
// threads of a run keep them held for good).
#include <cstdint>
#include <string>

constexpr int UNDO_SLOTS = 16;  // more than a run ever arms at once

// A file the run writes and that every way out removes until it has taken its place: the
// handle, the host path of its name, and its undo slot, which holds the handle and the name
// too. Made and armed in one call (host_create_armed, host_create_unnamed,
// host_create_output), which fails when the file cannot be armed; renamed and disarmed in one
// (host_rename_armed, host_name_output). A file without a name has a slot that only closes it.
struct UndoFile {
    int fd = -1;       // the open handle; -1 once closed
    int slot = -1;     // -1 once the file has its place (or was never made)
    std::string path;  // host path of its name; empty while it has none
};

// Cuts fd back to length. Returns the slot for undo_disarm, or -1 when none is free.
int undo_truncate(int fd, int64_t length);
// The action is no longer wanted; a slot below 0 is ignored.
void undo_disarm(int slot);

// Hands the file just made, open on fd, to f and arms its removal: by host_path, or (dir_fd
// >= 0) as `name` in the directory open on dir_fd, which the slot then owns (closed when the
// action runs or is disarmed). With an empty host_path the file has no name: the slot only
// closes the handle. A slot f held before is disarmed once the new one is armed (a file that
// just got its name). False when no slot is free or memory runs out: the file is then closed
// and removed (dir_fd closed too) and the reason kept for host_error_text.
bool undo_file_arm(UndoFile* f, int fd, const std::string& host_path, int dir_fd = -1, const char* name = nullptr);
// Closes the handle; the removal stays armed. 0, or -1 with the reason kept.
int undo_file_close(UndoFile* f);
// The file has its place: its removal is disarmed (the handle, if open, stays f's to close).
void undo_file_keep(UndoFile* f);
// Removes the file now (its handle closed first), as the way out would.
void undo_file_discard(UndoFile* f);

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT back from undo_hold_signals to the matching
// undo_release_signals (pairs nest), so that a signal sees a file's creation and the arming
// of its undo, or a rename and the disarming, as one step: both done or neither. A signal
// that came meanwhile is handled at the release.
void undo_hold_signals();
void undo_release_signals();

// Runs and disarms every armed action (host_exit calls it before the exit hooks).
void undo_run_all();
// The same from a signal handler: async-signal-safe, and each action is taken by one atomic
// exchange, so that none runs twice.
void undo_run_from_signal();
