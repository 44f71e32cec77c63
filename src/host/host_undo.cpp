#include "host/host_undo.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "host/host_paths.h"

namespace {

enum UndoKind : int { UNDO_NONE = 0, UNDO_TRUNCATE = 1, UNDO_REMOVE = 2 };

struct UndoSlot {
    volatile sig_atomic_t kind;  // set last when armed, cleared first when disarmed
    int fd;
    int64_t length;
    int* open_fd;
    char* path;  // a copy of its own, of any length; replaced only while the slot is free
};

UndoSlot slots[UNDO_SLOTS];

int hold_depth = 0;
sigset_t mask_before_hold;

int free_slot() {
    for (int k = 0; k < UNDO_SLOTS; ++k)
        if (slots[k].kind == UNDO_NONE) return k;
    return -1;
}

// Only async-signal-safe calls: ftruncate, close, unlink.
void run_slot(UndoSlot* s) {
    int kind = s->kind;
    s->kind = UNDO_NONE;
    if (kind == UNDO_TRUNCATE) {
        if (ftruncate(s->fd, static_cast<off_t>(s->length)) != 0) {
            // nothing more can be done on the way out
        }
    } else if (kind == UNDO_REMOVE) {
        if (s->open_fd != nullptr && *s->open_fd >= 0) {
            close(*s->open_fd);
            *s->open_fd = -1;
        }
        unlink(s->path);
    }
}

}  // namespace

int undo_truncate(int fd, int64_t length) {
    int k = free_slot();
    if (k < 0) return -1;
    slots[k].fd = fd;
    slots[k].length = length;
    slots[k].kind = UNDO_TRUNCATE;
    return k;
}

int undo_remove(const char* host_path, int* open_fd) {
    int k = free_slot();
    if (k < 0) return -1;
    size_t length = std::strlen(host_path) + 1;
    char* copy = static_cast<char*>(std::realloc(slots[k].path, length));
    if (copy == nullptr) return -1;
    std::memcpy(copy, host_path, length);
    slots[k].path = copy;
    slots[k].open_fd = open_fd;
    slots[k].kind = UNDO_REMOVE;
    return k;
}

void undo_disarm(int slot) {
    if (slot >= 0 && slot < UNDO_SLOTS) slots[slot].kind = UNDO_NONE;
}

void undo_hold_signals() {
    if (hold_depth++ > 0) return;
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &mask_before_hold);
}

void undo_release_signals() {
    if (hold_depth == 0 || --hold_depth > 0) return;
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void undo_run_all() {
    for (int k = UNDO_SLOTS - 1; k >= 0; --k) {
        bool removes = slots[k].kind == UNDO_REMOVE;
        std::string path = removes ? slots[k].path : "";
        run_slot(&slots[k]);
        if (removes) resolver_note_removed(path);
    }
#ifdef OVRA_IN_PROCESS_EXIT
    // The process goes on with the next run: nothing stays held.
    if (hold_depth > 0) {
        hold_depth = 0;
        sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
    }
#endif
}

void undo_run_from_signal() {
    for (int k = UNDO_SLOTS - 1; k >= 0; --k) run_slot(&slots[k]);
}
