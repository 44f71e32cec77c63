#include "host/host_sharing.h"

#include <cerrno>
#include <cstring>

#include "host/host_console.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

// The same two single bytes far behind the end of any archive as on POSIX (where Wine runs,
// they are the very locks the Linux program takes). Locks belong to the handle's file object;
// the run keeps a duplicate of its own for them, so they outlast the caller's handle.
constexpr uint64_t TURN_BYTE = 0x7FFFFFFF00000000;     // writers, one at a time
constexpr uint64_t CONTENT_BYTE = 0x7FFFFFFF00000001;  // shared by readers; the appender's alone

struct HeldLocks {
    HANDLE handle = INVALID_HANDLE_VALUE;
    FileId id;
    bool turn = false;
    bool content = false;
    bool content_exclusive = false;
    std::string path;  // as it was opened, for the messages
};

HeldLocks held;

OVERLAPPED at_byte(uint64_t byte) {
    OVERLAPPED o = {};
    o.Offset = static_cast<DWORD>(byte);
    o.OffsetHigh = static_cast<DWORD>(byte >> 32);
    return o;
}

// Waits for the lock; after about a second of waiting, says so in one line. False only where
// the file system has none: the run goes on without.
bool wait_for_lock(HANDLE h, uint64_t byte, bool exclusive, const std::string& path) {
    DWORD flags = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    const ULONGLONG started = GetTickCount64();
    for (bool first = true;; first = false) {
        OVERLAPPED o = at_byte(byte);
        if (LockFileEx(h, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) return true;
        DWORD e = GetLastError();
        if (e != ERROR_LOCK_VIOLATION && e != ERROR_IO_PENDING) {
            SetLastError(e);
            return false;
        }
        if (first) con_flush();  // what is printed is out while the run waits
        if (GetTickCount64() - started >= 1000) break;
        Sleep(10);
    }
    con_printf("Waiting for another run on %s...\n", con_host_name(path).c_str());
    con_flush();
    OVERLAPPED o = at_byte(byte);
    return LockFileEx(h, flags, 0, 1, 0, &o) != FALSE;
}

// A writer where the file system grants no locks goes on as alone, and says so once.
void warn_no_locks(const std::string& path) {
    static bool warned = false;
    if (warned) return;
    warned = true;
    con_printf("Warning! No locks on %s (%s): runs that meet on it may lose changes.\n", con_host_name(path).c_str(),
               std::strerror(ENOLCK));
}

void unlock(HANDLE h, uint64_t byte) {
    OVERLAPPED o = at_byte(byte);
    UnlockFileEx(h, 0, 1, 0, &o);
}

}  // namespace

namespace win {

bool take_readers_out() {
    if (held.handle == INVALID_HANDLE_VALUE || !held.turn) return true;  // no locks here: as alone
    if (held.content && held.content_exclusive) return true;
    if (held.content) unlock(held.handle, CONTENT_BYTE);
    held.content = wait_for_lock(held.handle, CONTENT_BYTE, true, held.path);
    held.content_exclusive = held.content;
    return true;
}

bool holds_lock_on(const std::wstring& path) {
    return held.handle != INVALID_HANDLE_VALUE && system_path(held.path) == path;
}

bool writers_lock_free(HANDLE h) {
    OVERLAPPED o = at_byte(TURN_BYTE);
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) return false;
    unlock(h, TURN_BYTE);
    return true;
}

}  // namespace win

// A symbolic link at the end is followed to the file it names.
std::string host_archive_target(const std::string& host_path) {
    std::wstring w = system_path(host_path);
    DWORD attributes = w.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return host_path;
    HANDLE h = open_shared(host_path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return host_path;
    wchar_t small[1];
    DWORD n = GetFinalPathNameByHandleW(h, small, 1, FILE_NAME_NORMALIZED);
    std::wstring final(n, L'\0');
    n = n == 0 ? 0 : GetFinalPathNameByHandleW(h, final.data(), n, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0) return host_path;
    final.resize(n);
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0)
        final = L"\\\\" + final.substr(8);
    else if (final.rfind(L"\\\\?\\", 0) == 0)
        final = final.substr(4);
    return narrow(final);
}

int host_open_locked(const std::string& host_path, bool write, int kind) {
    for (;;) {
        int fd = host_open_path(host_path, write);
        if (fd < 0) return -1;
        FileId id;
        if (!file_id(handle_of(fd), &id)) return fd;
        bool ours = held.handle != INVALID_HANDLE_VALUE && id == held.id;
        if (ours && (kind == HOST_LOCK_READER || held.turn)) return fd;  // held already: never wait on ourselves
        if (held.handle != INVALID_HANDLE_VALUE) host_release_locks();
        HANDLE keeper;
        if (!DuplicateHandle(GetCurrentProcess(), handle_of(fd), GetCurrentProcess(), &keeper, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return fd;  // no handle to spare for the lock: go on without
        held.handle = keeper;
        held.id = id;
        held.path = host_path;
        if (kind == HOST_LOCK_WRITER) {
            held.turn = wait_for_lock(keeper, TURN_BYTE, true, host_path);
            if (!held.turn) warn_no_locks(host_path);
        } else {
            held.content = wait_for_lock(keeper, CONTENT_BYTE, false, host_path);
        }
        if (!(held.turn || held.content)) return fd;
        // A writer before us may have put a new file in the place of the one we waited for.
        HANDLE now = open_shared(host_path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        FileId now_id;
        bool same = now != INVALID_HANDLE_VALUE && file_id(now, &now_id) && now_id == id;
        if (now != INVALID_HANDLE_VALUE) CloseHandle(now);
        if (same) return fd;
        host_release_locks();
        host_close(fd);
    }
}

void host_lock_for_append() {
    if (held.handle == INVALID_HANDLE_VALUE || !held.turn || held.content) return;
    held.content = wait_for_lock(held.handle, CONTENT_BYTE, true, held.path);
    held.content_exclusive = held.content;
}

void host_release_locks() {
    if (held.handle == INVALID_HANDLE_VALUE) return;
    if (held.content) unlock(held.handle, CONTENT_BYTE);
    if (held.turn) unlock(held.handle, TURN_BYTE);
    CloseHandle(held.handle);
    held = HeldLocks{};
}

// Windows makes no file without a name: the caller builds the copy under a name of its own.
int host_create_unnamed(const std::string&, UndoFile*) {
    host_set_error(ENOSYS);
    return -1;
}

bool host_name_unnamed(UndoFile*, const std::string&) {
    host_set_error(ENOSYS);
    return false;
}
