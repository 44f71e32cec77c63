#include "host/host_files.h"

#include <cerrno>
#include <cstring>

#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_paths.h"
#include "host/win32/win_host.h"

using namespace win;

namespace {

std::string created_path;

int fail(int error_number) {
    set_last_error(error_number);
    return -1;
}

int fail_system() {
    set_last_error_from_system();
    return -1;
}

// The name beside a file that the file goes to while another takes its place (see
// replace_open_target).
std::wstring aside_name(const std::wstring& path, int k) { return path + L".~OVRA~~" + static_cast<wchar_t>(L'0' + k); }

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
int create_exclusive(const std::string& path, DWORD* error) {
    std::wstring w = system_path(path);
    if (w.empty()) {
        *error = ERROR_INVALID_NAME;
        return -1;
    }
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return -1;
    }
    return add_handle(h, true);
}

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

}  // namespace

void host_set_error(int error_number) { set_last_error(error_number); }
const char* host_error_text() { return std::strerror(last_error()); }

std::string host_archive_path(const char* typed) {
    if (*typed != '\0') {
        std::wstring w = system_path(typed);
        wait_while_replaced(w);
        if (!w.empty() && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) return typed;
    }
    // A path that code page 437 cannot spell names no file but itself: its '?' form is only shown.
    std::string dos;
    if (!host_text_to_dos(typed, &dos)) return std::string();
    return resolve_name(dos.c_str());
}

int host_open_path(const std::string& host_path, bool write) { return open_regular(host_path, write); }

namespace win {

int create_replacing(const char* name) {
    std::string path = resolve_name(name);
    int fd = host_create_new_path(path);
    if (fd != HOST_EXISTS) return fd;
    if (!host_error_is_exists()) return -1;  // a directory of that name
    // A file or link of that name is replaced, never written through: it is removed and a new
    // one created in its place. A read-only file is refused, as one without write permission.
    std::wstring w = system_path(path);
    DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail_system();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(attributes)) return fail(EISDIR);
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !is_link(attributes)) return fail(EACCES);
    bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str());
    if (!removed) return fail_system();
    DWORD error = 0;
    fd = create_exclusive(path, &error);
    if (fd < 0) {
        resolver_note_removed(path);
        return fail(errno_of(error));
    }
    created_path = path;
    return fd;
}

}  // namespace win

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
    files[fd] = HostHandle{};
    if (!CloseHandle(h)) return fail_system();
    return 0;
}

bool host_sync(int fd) {
    if (FlushFileBuffers(handle_of(fd))) return true;
    fail_system();
    return false;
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
    if (w.empty() || !DeleteFileW(w.c_str())) return fail_system(), false;
    resolver_note_removed(path);
    return true;
}

namespace {

// A rename with POSIX semantics (Windows 10 1607 and later): readers that hold the old file
// keep it. False where the system has no such rename.
bool rename_posix(const std::wstring& from, const std::wstring& to) {
    HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    size_t bytes = to.size() * sizeof(wchar_t);
    std::string info(sizeof(FILE_RENAME_INFO) + bytes, '\0');
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
    rename->Flags = 0x1 | 0x2;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(rename->FileName, to.data(), bytes);
    constexpr auto FILE_RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    BOOL ok = SetFileInformationByHandle(h, FILE_RENAME_INFO_EX, rename, static_cast<DWORD>(info.size()));
    DWORD e = GetLastError();
    CloseHandle(h);
    SetLastError(e);
    return ok != FALSE;
}

bool move_replacing(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// Without POSIX semantics a file that is open cannot be renamed over, this run's own handles
// included. Once the readers are out, the old file is renamed aside (an open file may be
// renamed when its handles share deletion, as every handle of ovra and libovra does) and the
// new one takes its name; the old one goes once its last handle closes. Should the second
// rename fail, the old file returns to its name.
bool replace_open_target(const std::wstring& from, const std::wstring& to) {
    if (!take_readers_out()) return false;
    if (move_replacing(from, to)) return true;
    for (int k = 1; k <= 9; ++k) {
        std::wstring aside = aside_name(to, k);
        if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DWORD e = GetLastError();
            if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) continue;
            return false;
        }
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
            DWORD e = GetLastError();
            MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
            SetLastError(e);
            return false;
        }
        if (!DeleteFileW(aside.c_str())) { /* left for the next run to find; the new archive is in place */
        }
        return true;
    }
    return false;
}

}  // namespace

bool host_rename_path(const std::string& from, const std::string& to) {
    std::wstring f = system_path(from), t = system_path(to);
    if (f.empty() || t.empty()) return fail(EINVAL), false;
    bool ok = rename_posix(f, t) || move_replacing(f, t);
    if (!ok) {
        DWORD e = GetLastError();
        if ((e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) &&
            GetFileAttributesW(t.c_str()) != INVALID_FILE_ATTRIBUTES)
            ok = replace_open_target(f, t);
        else
            SetLastError(e);
    }
    if (!ok) return fail_system(), false;
    resolver_note_removed(from);
    resolver_note_added(to);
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

int host_create_new_path(const std::string& path) {
    if (path.empty()) return fail(ENOENT);
    DWORD error = 0;
    int fd = create_exclusive(path, &error);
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

int host_create_armed(const std::string& host_path, UndoFile* f) {
    undo_hold_signals();
    int fd = host_create_new_path(host_path);
    if (fd >= 0 && !undo_file_arm(f, fd, host_path)) fd = -1;
    undo_release_signals();
    return fd;
}

bool host_rename_armed(UndoFile* f, const std::string& to_host_path) {
    undo_hold_signals();
    bool renamed = host_rename_path(f->path, to_host_path);
    if (renamed) undo_file_keep(f);
    undo_release_signals();
    return renamed;
}
