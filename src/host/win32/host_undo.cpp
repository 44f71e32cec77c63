#include "host/host_undo.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_paths.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

enum UndoKind : LONG { UNDO_NONE = 0, UNDO_TRUNCATE = 1, UNDO_REMOVE = 2 };

struct UndoSlot {
    volatile LONG kind;  // set last when armed, cleared first when disarmed
    HANDLE handle;
    int64_t length;
    int* open_fd;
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
    } else if (kind == UNDO_REMOVE) {
        if (s->open_fd != nullptr && *s->open_fd >= 0) {
            int fd = *s->open_fd;
            HANDLE h = handle_of(fd);
            if (h != INVALID_HANDLE_VALUE && fd >= 3) {
                files[fd] = HostHandle{};
                CloseHandle(h);
            }
            *s->open_fd = -1;
        }
        DeleteFileW(s->system_path);
    }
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

int undo_remove(const char* host_path, int* open_fd) {
    int k = free_slot();
    if (k < 0) return -1;
    std::wstring w = system_path(host_path);
    size_t length = std::strlen(host_path) + 1;
    char* copy = static_cast<char*>(std::realloc(slots[k].path, length));
    if (copy == nullptr) return -1;
    std::memcpy(copy, host_path, length);
    slots[k].path = copy;
    auto* wide = static_cast<wchar_t*>(std::realloc(slots[k].system_path, (w.size() + 1) * sizeof(wchar_t)));
    if (wide == nullptr) return -1;
    std::memcpy(wide, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    slots[k].system_path = wide;
    slots[k].open_fd = open_fd;
    InterlockedExchange(&slots[k].kind, UNDO_REMOVE);
    return k;
}

// The walk here hands out no directory handle (OutputWalk::created_dir stays -1): the file is
// removed by its path.
int undo_remove_at(int dir_fd, const char* name, const char* host_path, int* open_fd) {
    (void)dir_fd;
    (void)name;
    return undo_remove(host_path, open_fd);
}

void undo_disarm(int slot) {
    if (slot >= 0 && slot < UNDO_SLOTS) InterlockedExchange(&slots[slot].kind, UNDO_NONE);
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
