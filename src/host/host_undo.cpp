#include "host/host_undo.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_syscalls.h"

namespace {

// UNDO_CLAIMED: taken by a thread that is filling it in; no action yet.
enum UndoKind : int { UNDO_NONE = 0, UNDO_TRUNCATE = 1, UNDO_REMOVE = 2, UNDO_CLOSE = 3, UNDO_CLAIMED = 4 };

// Whoever takes `kind` by exchange (the action or the disarm) owns what the slot holds then.
struct UndoSlot {
    std::atomic<int> kind;  // set last when armed
    std::atomic<int> fd;    // TRUNCATE: the file cut; REMOVE, CLOSE: its handle, closed first (-1: closed)
    int64_t length;
    char* path;  // a copy of its own, of any length; replaced only while the slot is free
    int dir_fd;  // REMOVE by handle: the directory the name is removed in; else -1
    char* name;  // and that name (a copy of its own)
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler exchanges these");

UndoSlot slots[UNDO_SLOTS];

int hold_depth = 0;
sigset_t mask_before_hold;

// A free slot, claimed by one exchange, so that threads arming at once never share one.
int free_slot() {
    for (int k = 0; k < UNDO_SLOTS; ++k) {
        int none = UNDO_NONE;
        if (slots[k].kind.compare_exchange_strong(none, UNDO_CLAIMED)) return k;
    }
    return -1;
}

// Only async-signal-safe calls: ftruncate, close, unlink, unlinkat. The kind is taken by one
// exchange, so that a second signal, or the program's own disarm, finds nothing to do.
void run_slot(UndoSlot* s) {
    const int kind = s->kind.exchange(UNDO_NONE);
    if (kind == UNDO_TRUNCATE) {
        if (sys_ftruncate(s->fd.load(), static_cast<off_t>(s->length)) != 0) {
            // nothing more can be done on the way out
        }
        return;
    }
    if (kind == UNDO_NONE || kind == UNDO_CLAIMED) return;
    const int fd = s->fd.exchange(-1);
    if (fd >= 0) sys_close(fd);
    if (kind == UNDO_REMOVE && s->dir_fd >= 0) {
        sys_unlinkat(s->dir_fd, s->name, 0);
        sys_close(s->dir_fd);
    } else if (kind == UNDO_REMOVE) {
        sys_unlink(s->path);
    }
}

// A copy of text into *kept (grown as needed); false when memory runs out.
bool keep_copy(char** kept, const char* text) {
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::realloc(*kept, length));
    if (copy == nullptr) return false;
    std::memcpy(copy, text, length);
    *kept = copy;
    return true;
}

bool fill_slot(int k, int fd, const std::string& host_path, int dir_fd, const char* name) {
    UndoSlot& s = slots[k];
    if (!keep_copy(&s.path, host_path.c_str()) || (dir_fd >= 0 && !keep_copy(&s.name, name))) {
        s.kind.store(UNDO_NONE);
        return false;
    }
    s.dir_fd = dir_fd;
    s.fd.store(fd);
    s.kind.store(host_path.empty() ? UNDO_CLOSE : UNDO_REMOVE);
    return true;
}

}  // namespace

int undo_truncate(int fd, int64_t length) {
    int k = free_slot();
    if (k < 0) return -1;
    slots[k].fd.store(fd);
    slots[k].length = length;
    slots[k].dir_fd = -1;
    slots[k].kind.store(UNDO_TRUNCATE);
    return k;
}

void undo_disarm(int slot) {
    if (slot < 0 || slot >= UNDO_SLOTS) return;
    UndoSlot& s = slots[slot];
    const int kind = s.kind.exchange(UNDO_NONE);
    if (kind == UNDO_REMOVE && s.dir_fd >= 0) sys_close(s.dir_fd);
}

bool undo_file_arm(UndoFile* f, int fd, const std::string& host_path, int dir_fd, const char* name) {
    // A file without a name vanishes with the process: its slot needs no signals held.
    const bool named = !host_path.empty();
    if (named) undo_hold_signals();
    const int k = free_slot();
    const bool armed = k >= 0 && fill_slot(k, fd, host_path, dir_fd, name);
    if (armed) {
        undo_disarm(f->slot);  // the handle moved on with the new slot
        f->fd = fd;
        f->slot = k;
        f->path = host_path;
    } else {
        sys_close(fd);
        if (dir_fd >= 0) sys_unlinkat(dir_fd, name, 0);
        if (dir_fd < 0 && !host_path.empty()) sys_unlink(host_path.c_str());
        if (dir_fd >= 0) sys_close(dir_fd);
        host_set_error(ENOMEM);
    }
    if (named) undo_release_signals();
    if (!armed && !host_path.empty()) resolver_note_removed(host_path);
    return armed;
}

int undo_file_close(UndoFile* f) {
    const int fd = f->slot >= 0 ? slots[f->slot].fd.exchange(-1) : f->fd;
    f->fd = -1;
    return fd < 0 ? 0 : host_close(fd);
}

void undo_file_keep(UndoFile* f) {
    if (f->slot >= 0) slots[f->slot].fd.store(-1);  // the handle is f's again
    undo_disarm(f->slot);
    f->slot = -1;
}

void undo_file_discard(UndoFile* f) {
    if (f->slot >= 0) run_slot(&slots[f->slot]);
    if (f->slot >= 0 && !f->path.empty()) resolver_note_removed(f->path);
    f->fd = -1;
    f->slot = -1;
}

void undo_hold_signals() {
    if (hold_depth++ > 0) return;
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, sig);
    sys_sigprocmask(SIG_BLOCK, &held, &mask_before_hold);
}

void undo_release_signals() {
    if (hold_depth == 0 || --hold_depth > 0) return;
    sys_sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void undo_run_all() {
    for (int k = UNDO_SLOTS - 1; k >= 0; --k) {
        const bool removes = slots[k].kind.load() == UNDO_REMOVE;
        std::string path = removes ? slots[k].path : "";
        run_slot(&slots[k]);
        if (removes) resolver_note_removed(path);
    }
    // Nothing is held once the undo actions have run; the signals stay blocked to the end.
    hold_depth = 0;
}

void undo_run_from_signal() {
    for (int k = UNDO_SLOTS - 1; k >= 0; --k) run_slot(&slots[k]);
}
