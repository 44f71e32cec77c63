#include "host/host_undo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

enum UndoKind : LONG { UNDO_NONE = 0, UNDO_TRUNCATE = 1, UNDO_REMOVE = 2, UNDO_CLOSE = 3 };

// Whoever takes `kind` by exchange (the action or the disarm) owns what the slot holds then.
struct UndoSlot {
    volatile LONG kind;  // set last when armed
    HANDLE handle;       // TRUNCATE: the file cut
    int64_t length;
    volatile LONG fd;      // REMOVE, CLOSE: the file's handle number, closed first (-1: closed)
    char* path;            // the host path, for the resolver's listings
    wchar_t* system_path;  // as the system takes it, made when armed
};

UndoSlot slots[UNDO_SLOTS];

int free_slot() {
    for (int k = 0; k < UNDO_SLOTS; ++k)
        if (slots[k].kind == UNDO_NONE) return k;
    return -1;
}

// No allocation: this runs from the console's control handler too, with the main thread held.
void run_slot(UndoSlot* s) {
    LONG kind = InterlockedExchange(&s->kind, UNDO_NONE);
    if (kind == UNDO_TRUNCATE) {
        FILE_END_OF_FILE_INFO end;
        end.EndOfFile.QuadPart = s->length;
        SetFileInformationByHandle(s->handle, FileEndOfFileInfo, &end, sizeof end);
    } else if (kind == UNDO_REMOVE || kind == UNDO_CLOSE) {
        int fd = static_cast<int>(InterlockedExchange(&s->fd, -1));
        HANDLE h = fd >= 3 ? handle_of(fd) : INVALID_HANDLE_VALUE;
        if (h != INVALID_HANDLE_VALUE) {
            files[fd] = HostHandle{};
            CloseHandle(h);
        }
        if (kind == UNDO_REMOVE) DeleteFileW(s->system_path);
    }
}

// Copies of the host path and its system form into slot k; false when memory runs out.
bool fill_paths(int k, const std::string& host_path) {
    std::wstring w = system_path(host_path);
    char* copy = static_cast<char*>(std::realloc(slots[k].path, host_path.size() + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, host_path.c_str(), host_path.size() + 1);
    slots[k].path = copy;
    auto* wide = static_cast<wchar_t*>(std::realloc(slots[k].system_path, (w.size() + 1) * sizeof(wchar_t)));
    if (wide == nullptr) return false;
    std::memcpy(wide, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    slots[k].system_path = wide;
    return true;
}

}  // namespace

int undo_truncate(int fd, int64_t length) {
    int k = free_slot();
    if (k < 0) return -1;
    slots[k].handle = handle_of(fd);
    slots[k].length = length;
    InterlockedExchange(&slots[k].kind, UNDO_TRUNCATE);
    return k;
}

void undo_disarm(int slot) {
    if (slot >= 0 && slot < UNDO_SLOTS) InterlockedExchange(&slots[slot].kind, UNDO_NONE);
}

// The walk here hands out no directory handle: the file is removed by its path.
bool undo_file_arm(UndoFile* f, int fd, const std::string& host_path, int dir_fd, const char* name) {
    (void)dir_fd;
    (void)name;
    undo_hold_signals();
    const int k = free_slot();
    const bool armed = k >= 0 && fill_paths(k, host_path);
    if (armed) {
        InterlockedExchange(&slots[k].fd, fd);
        InterlockedExchange(&slots[k].kind, host_path.empty() ? UNDO_CLOSE : UNDO_REMOVE);
        undo_disarm(f->slot);
        f->fd = fd;
        f->slot = k;
        f->path = host_path;
    } else {
        host_close(fd);
        if (!host_path.empty()) DeleteFileW(system_path(host_path).c_str());
        host_set_error(ENOMEM);
    }
    undo_release_signals();
    if (!armed && !host_path.empty()) resolver_note_removed(host_path);
    return armed;
}

int undo_file_close(UndoFile* f) {
    const int fd = f->slot >= 0 ? static_cast<int>(InterlockedExchange(&slots[f->slot].fd, -1)) : f->fd;
    f->fd = -1;
    return fd < 0 ? 0 : host_close(fd);
}

void undo_file_keep(UndoFile* f) {
    if (f->slot >= 0) InterlockedExchange(&slots[f->slot].fd, -1);  // the handle is f's again
    undo_disarm(f->slot);
    f->slot = -1;
}

void undo_file_discard(UndoFile* f) {
    if (f->slot >= 0) run_slot(&slots[f->slot]);
    if (f->slot >= 0 && !f->path.empty()) resolver_note_removed(f->path);
    f->fd = -1;
    f->slot = -1;
}

namespace {

// Held by the main thread while a step must be seen whole, and by the console's control
// handler for good once it stops the run: the handler waits for the step to end.
CRITICAL_SECTION hold_lock;
INIT_ONCE hold_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK init_hold(PINIT_ONCE, PVOID, PVOID*) {
    InitializeCriticalSection(&hold_lock);
    return TRUE;
}

}  // namespace

void undo_hold_signals() {
    InitOnceExecuteOnce(&hold_once, init_hold, nullptr, nullptr);
    EnterCriticalSection(&hold_lock);
}

void undo_release_signals() { LeaveCriticalSection(&hold_lock); }

void undo_run_all() {
    for (int k = UNDO_SLOTS - 1; k >= 0; --k) {
        bool removes = slots[k].kind == UNDO_REMOVE;
        std::string path = removes ? slots[k].path : "";
        run_slot(&slots[k]);
        if (removes) resolver_note_removed(path);
    }
}

void undo_run_from_signal() {
    for (int k = UNDO_SLOTS - 1; k >= 0; --k) run_slot(&slots[k]);
}
