#include "host/host_undo.h"

#include <csignal>
#include <fcntl.h>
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
    int dir_fd;  // UNDO_REMOVE: the directory handle the name is removed in, or AT_FDCWD
    char* name;  // and that name (a copy of its own), or null for path
};

UndoSlot slots[UNDO_SLOTS];

int hold_depth = 0;
sigset_t mask_before_hold;

int free_slot() {
    for (int k = 0; k < UNDO_SLOTS; ++k)
        if (slots[k].kind == UNDO_NONE) return k;
    return -1;
}

// Only async-signal-safe calls: ftruncate, close, unlink, unlinkat.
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
        if (s->name != nullptr) {
            unlinkat(s->dir_fd, s->name, 0);
            close(s->dir_fd);
        } else {
            unlink(s->path);
        }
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

namespace {

// A copy of text into *kept (grown as needed); false when memory runs out.
bool keep_copy(char** kept, const char* text) {
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::realloc(*kept, length));
    if (copy == nullptr) return false;
    std::memcpy(copy, text, length);
    *kept = copy;
    return true;
}

int arm_remove(int dir_fd, const char* name, const char* host_path, int* open_fd) {
    int k = free_slot();
    if (k < 0 || !keep_copy(&slots[k].path, host_path)) return -1;
    if (name != nullptr && !keep_copy(&slots[k].name, name)) return -1;
    if (name == nullptr) {
        std::free(slots[k].name);
        slots[k].name = nullptr;
    }
    slots[k].dir_fd = dir_fd;
    slots[k].open_fd = open_fd;
    slots[k].kind = UNDO_REMOVE;
    return k;
}

}  // namespace

int undo_remove(const char* host_path, int* open_fd) { return arm_remove(AT_FDCWD, nullptr, host_path, open_fd); }

int undo_remove_at(int dir_fd, const char* name, const char* host_path, int* open_fd) {
    int k = arm_remove(dir_fd, name, host_path, open_fd);
    if (k < 0) close(dir_fd);
    return k;
}

void undo_disarm(int slot) {
    if (slot < 0 || slot >= UNDO_SLOTS) return;
    const bool by_handle = slots[slot].kind == UNDO_REMOVE && slots[slot].name != nullptr;
    slots[slot].kind = UNDO_NONE;
    if (by_handle) close(slots[slot].dir_fd);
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
