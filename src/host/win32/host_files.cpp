#include "host/host_files.h"

#include <cerrno>
#include <cstring>

#include "host/armed_files.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_paths.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

std::string created_path;
std::wstring made_path[MAX_HANDLES];  // the system path of each file this run made, by handle

// Complete files held open and marked until their rename (take_complete).
struct Complete {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;
    bool removed_on_close = false;
};
Complete complete_files[8];

int fail(int error_number) {
    set_last_error(error_number);
    return -1;
}

int fail_system() {
    set_last_error_from_system();
    return -1;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file that a replacement has put aside is missing for a moment: true when the name has
// come back meanwhile or is still aside, so that a run meeting the replacement tries again.
bool being_replaced(const std::wstring& path) {
    if (path.empty() || exists(path)) return !path.empty();
    for (int k = 1; k <= 9; ++k)
        if (exists(aside_name(path, k))) return true;
    return false;
}

// Waits, up to five seconds, while the name is missing because it is being replaced.
void wait_while_replaced(const std::wstring& path) {
    for (int waited = 0; waited < 5000 && !path.empty() && !exists(path) && being_replaced(path); waited += 5) Sleep(5);
}

// Only regular files: a directory, a device or a pipe is refused.
int open_regular(const std::string& path, bool write) {
    if (path.empty()) return fail(ENOENT);
    wait_while_replaced(system_path(path));
    DWORD attributes = GetFileAttributesW(system_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(EISDIR);
    // Read-only is the lack of write permission (a process with privileges may open it all the same).
    if (write && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return fail(EACCES);
    HANDLE h = open_shared(path, GENERIC_READ | (write ? GENERIC_WRITE : 0), OPEN_EXISTING);
    for (int waited = 0; h == INVALID_HANDLE_VALUE && last_error() == ENOENT && waited < 5000; waited += 5) {
        if (!being_replaced(system_path(path))) break;
        Sleep(5);
        h = open_shared(path, GENERIC_READ | (write ? GENERIC_WRITE : 0), OPEN_EXISTING);
    }
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return fail(EINVAL);
    }
    return add_handle(h, true);
}

// A new file, never through a link: CREATE_NEW fails on any name that is there, a link too.
// Marked for deletion until complete (keep_file), so that a kill leaves nothing of it: from
// its creation on where it is removed when closed (its name is then given by a link), else
// from the step after (where the mark cannot be set, the undo alone removes it).
int create_exclusive(const std::string& path, bool removed_on_close, DWORD* error) {
    std::wstring w = system_path(path);
    if (w.empty()) {
        *error = ERROR_INVALID_NAME;
        return -1;
    }
    const DWORD on_close = removed_on_close ? FILE_FLAG_DELETE_ON_CLOSE : 0;
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | on_close, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return -1;
    }
    const bool marked = removed_on_close || mark_for_deletion(h, true);
    int fd = add_handle(h, true);
    if (fd < 0) {
        *error = ERROR_TOO_MANY_OPEN_FILES;
        return -1;
    }
    files[fd].marked = marked;
    files[fd].removed_on_close = removed_on_close;
    made_path[fd] = w;
    return fd;
}

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

bool win::hold_complete(HANDLE h, const std::wstring& path, bool removed_on_close) {
    for (Complete& c : complete_files) {
        if (c.handle != INVALID_HANDLE_VALUE) continue;
        c.handle = h;
        c.path = path;
        c.removed_on_close = removed_on_close;
        return true;
    }
    return false;
}

void host_set_error(int error_number) { set_last_error(error_number); }
const char* host_error_text() { return std::strerror(last_error()); }

namespace {

// The path with its file's name spelled as on disk, whatever the case typed: a replacement
// renames onto this name, and must not respell the file.
std::string spelled_as_on_disk(const std::string& typed, const std::wstring& w) {
    std::string dir, leaf;
    split_host_path(typed, &dir, &leaf);
    WIN32_FIND_DATAW found;
    HANDLE h = leaf.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(w.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return typed;
    FindClose(h);
    return typed.substr(0, typed.size() - leaf.size()) + narrow(found.cFileName, wcslen(found.cFileName));
}

}  // namespace

std::string host_archive_path(const char* typed) {
    if (*typed != '\0') {
        std::wstring w = system_path(typed);
        if (!w.empty()) recover_asides(w);  // what a run ended in its replacement left, first
        wait_while_replaced(w);
        if (!w.empty() && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) return spelled_as_on_disk(typed, w);
    }
    // A path that code page 437 cannot spell names no file but itself: its '?' form is only shown.
    std::string dos;
    if (!host_text_to_dos(typed, &dos)) return std::string();
    return resolve_name(dos.c_str());
}

int host_open_path(const std::string& host_path, bool write) { return open_regular(host_path, write); }

long host_read(int fd, void* buffer, size_t n) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) return fail(EBADF);
    HostHandle& f = files[fd];
    size_t done = 0;
    char* p = static_cast<char*>(buffer);
    while (done < n) {
        DWORD want = n - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n - done);
        DWORD got = 0;
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(f.position);
        at.OffsetHigh = static_cast<DWORD>(f.position >> 32);
        BOOL ok = ReadFile(h, p + done, want, &got, f.disk ? &at : nullptr);
        if (!ok) {
            DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) break;
            if (done > 0) break;
            set_last_error(errno_of(e));
            return -1;
        }
        if (got == 0) break;
        done += got;
        f.position += got;
    }
    return static_cast<long>(done);
}

long host_write(int fd, const void* buffer, size_t n) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) return fail(EBADF);
    HostHandle& f = files[fd];
    size_t done = 0;
    const char* p = static_cast<const char*>(buffer);
    while (done < n) {
        DWORD want = n - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n - done);
        DWORD put = 0;
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(f.position);
        at.OffsetHigh = static_cast<DWORD>(f.position >> 32);
        if (!WriteFile(h, p + done, want, &put, f.disk ? &at : nullptr)) {
            set_last_error_from_system();
            break;
        }
        if (put == 0) {
            set_last_error(ENOSPC);
            break;
        }
        done += put;
        f.position += put;
    }
    if (done == 0 && n > 0) return -1;
    return static_cast<long>(done);
}

long host_copy_range(int, int, size_t) { return HOST_COPY_NOT_HERE; }  // read and write it is

int64_t host_seek(int fd, int64_t offset, int whence) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) return fail(EBADF);
    HostHandle& f = files[fd];
    int64_t base = 0;
    if (whence == HOST_SEEK_CUR) {
        base = f.position;
    } else if (whence == HOST_SEEK_END) {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(h, &size)) return fail_system();
        base = size.QuadPart;
    }
    if (base + offset < 0) return fail(EINVAL);
    f.position = base + offset;
    return f.position;
}

int64_t host_tell(int fd) { return host_seek(fd, 0, HOST_SEEK_CUR); }

int64_t host_length(int fd) {
    LARGE_INTEGER size;
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) return fail(EBADF);
    if (!GetFileSizeEx(h, &size)) return fail_system();
    return size.QuadPart;
}

int host_close(int fd) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE || fd < 3) return fail(EBADF);
    const bool held = files[fd].marked && files[fd].complete, removed_on_close = files[fd].removed_on_close;
    files[fd] = HostHandle{};
    std::wstring path = std::move(made_path[fd]);
    made_path[fd].clear();
    if (held && hold_complete(h, path, removed_on_close)) return 0;
    if (held && !removed_on_close) mark_for_deletion(h, false);  // no place to hold it: kept as it is
    if (!CloseHandle(h)) return fail_system();
    return 0;
}

HANDLE win::take_complete(const std::wstring& path, bool* removed_on_close) {
    for (Complete& c : complete_files) {
        if (c.handle == INVALID_HANDLE_VALUE || c.path != path) continue;
        HANDLE h = c.handle;
        *removed_on_close = c.removed_on_close;
        c = Complete{};
        return h;
    }
    return INVALID_HANDLE_VALUE;
}

// A file this run made is complete once flushed: its deletion mark goes when it is renamed into
// place (host_rename_path), or when it is closed without one taken.
bool host_sync(int fd) {
    if (!FlushFileBuffers(handle_of(fd))) return fail_system(), false;
    if (fd >= 0 && fd < MAX_HANDLES) files[fd].complete = true;
    return true;
}

// A write takes nothing from a file here.
HostWriteKept host_keep_before_write(int) { return HostWriteKept{}; }
unsigned host_restore_after_write(int, const HostWriteKept&) { return 0; }

bool host_truncate(int fd, int64_t length) {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = length;
    if (SetFileInformationByHandle(handle_of(fd), FileEndOfFileInfo, &end, sizeof end)) return true;
    fail_system();
    return false;
}

void host_start_writeback(int, int64_t, int64_t) {}  // the flush at the end does it all

bool host_get_stamp(int fd, uint16_t* date, uint16_t* time) {
    FILETIME written;
    if (!GetFileTime(handle_of(fd), nullptr, nullptr, &written)) return fail_system(), false;
    filetime_to_dos(written, date, time);
    return true;
}

bool host_set_stamp(int fd, uint16_t date, uint16_t time) {
    FILETIME t = dos_to_filetime(date, time);
    if (SetFileTime(handle_of(fd), nullptr, &t, &t)) return true;
    fail_system();
    return false;
}

bool host_delete(const char* name) {
    std::string path = resolve_name(name);
    std::wstring w = system_path(path);
    bool removed_on_close = false;
    HANDLE held = w.empty() ? INVALID_HANDLE_VALUE : take_complete(w, &removed_on_close);
    if (held != INVALID_HANDLE_VALUE) {  // a complete file held open: it goes with its handle
        const bool gone = removed_on_close || mark_for_deletion(held, true);
        CloseHandle(held);
        if (gone) {
            resolver_note_removed(path);
            return true;
        }
    }
    if (w.empty() || !DeleteFileW(w.c_str())) return fail_system(), false;
    resolver_note_removed(path);
    return true;
}

const std::string& host_created_path() { return created_path; }

bool host_error_is_cross_device() { return last_error() == EXDEV; }

bool host_error_is_exists() { return last_error() == EEXIST; }

bool host_path_taken(const std::string& host_path) {
    std::wstring w = system_path(host_path);
    if (w.empty() || GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD e = GetLastError();
    return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}

// A running program is shared without write access.
bool host_error_is_busy() { return last_system_error() == ERROR_SHARING_VIOLATION; }

// A running program's file cannot be deleted, nor replaced by a rename.
bool host_busy_file_replaceable() { return false; }

bool host_error_is_io() { return last_error() == EIO; }

bool host_is_same_file(int fd, const char* name) {
    std::string path = resolve_name(name);
    if (path.empty()) return false;
    HANDLE h = open_shared(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    FileId a, b;
    bool same = file_id(h, &a) && file_id(handle_of(fd), &b) && a == b;
    CloseHandle(h);
    return same;
}

bool host_same_file_system(int fd_a, int fd_b) {
    FileId a, b;
    return file_id(handle_of(fd_a), &a) && file_id(handle_of(fd_b), &b) && a.volume == b.volume;
}

// The attributes that say what a file is for (hidden, system, archive, not indexed); read-only
// stays off, since the file still has to be written and renamed.
int host_copy_attributes(int from_fd, int to_fd) {
    FILE_BASIC_INFO from, to;
    if (!GetFileInformationByHandleEx(handle_of(from_fd), FileBasicInfo, &from, sizeof from) ||
        !GetFileInformationByHandleEx(handle_of(to_fd), FileBasicInfo, &to, sizeof to))
        return fail_system();
    constexpr DWORD kept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO set = {};
    set.FileAttributes = (from.FileAttributes & kept) | (to.FileAttributes & ~kept & ~FILE_ATTRIBUTE_READONLY);
    if (set.FileAttributes == 0) set.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle_of(to_fd), FileBasicInfo, &set, sizeof set)) return fail_system();
    return 0;
}

int host_create_new(const char* name) { return host_create_new_path(resolve_name(name)); }

// Asks the file system's name and flags: NTFS and any that says so have hard links.
// (Asked by a handle of the directory: a volume's own name asks for its label too, which Wine
// reads from the device and complains of when it cannot.)
bool win::volume_has_links(const std::string& path) {
    std::string dir, leaf;
    split_host_path(path, &dir, &leaf);
    static std::string asked;
    static bool has = false;
    if (!asked.empty() && asked == dir) return has;
    HANDLE h = open_shared(dir, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    wchar_t system[32];
    DWORD flags = 0;
    has = h != INVALID_HANDLE_VALUE &&
          GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, system, 32) &&
          ((flags & FILE_SUPPORTS_HARD_LINKS) != 0 || wcscmp(system, L"NTFS") == 0);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    asked = dir;
    return has;
}

int host_create_new_path(const std::string& path) { return create_new(path, volume_has_links(path)); }

int win::create_new(const std::string& path, bool removed_on_close) {
    if (path.empty()) return fail(ENOENT);
    DWORD error = 0;
    int fd = create_exclusive(path, removed_on_close, &error);
    if (fd >= 0) {
        resolver_note_added(path);
        created_path = path;
        return fd;
    }
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    if (!taken && error != ERROR_ACCESS_DENIED) return fail(errno_of(error));
    DWORD attributes = GetFileAttributesW(system_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!taken) return fail(errno_of(error));
        set_last_error(EEXIST);  // gone again (another run renamed or removed it): taken all the same
        return HOST_EXISTS;
    }
    // Taken: by a file or a link (host_error_is_exists), by a directory, or by a device.
    if (is_link(attributes))
        set_last_error(EEXIST);
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        set_last_error(EISDIR);
    else
        set_last_error((attributes & FILE_ATTRIBUTE_DEVICE) ? EINVAL : EEXIST);
    return HOST_EXISTS;
}

// A Windows file takes no mode: the file as host_create_new_path makes it.
int create_new_owner_only(const std::string& host_path) { return host_create_new_path(host_path); }
