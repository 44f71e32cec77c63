/*
 * Keeps the table that maps small file numbers to Windows handles, and converts paths, errors and
 * times between the host's forms and those Windows takes. A host path goes through system_path
 * before it reaches a Windows call, as open_shared does. A failure is kept in one shared pair of
 * values, an errno number and the system code behind it, read back later with last_error and
 * last_system_error. The table and the pair are plain globals without a lock of their own.
 */
#include "host/win32/win_host.h"

#include <cerrno>

namespace win {

// Indexed by file number. A slot is free while its handle is INVALID_HANDLE_VALUE, so whoever
// closes a handle must reset its slot too.
HostHandle files[MAX_HANDLES];

namespace {

// Written as a pair; the system code is 0 when the error was set by errno number alone.
int error_value = 0;
DWORD system_error_value = 0;

}  // namespace

// Takes ownership of h even on failure: with the table full, h is closed and EMFILE set. Numbers 0
// to 2 are never given out. Every flag is reset because a slot may have served another file.
int add_handle(HANDLE h, bool disk) {
    for (int fd = 3; fd < MAX_HANDLES; ++fd) {
        if (files[fd].handle == INVALID_HANDLE_VALUE) {
            files[fd].handle = h;
            files[fd].position = 0;
            files[fd].disk = disk;
            files[fd].marked = false;
            files[fd].removed_on_close = false;
            files[fd].complete = false;
            return fd;
        }
    }
    CloseHandle(h);
    set_last_error(EMFILE);
    return -1;
}

HANDLE handle_of(int fd) {
    if (fd < 0 || fd >= MAX_HANDLES) return INVALID_HANDLE_VALUE;
    return files[fd].handle;
}

bool mark_for_deletion(HANDLE h, bool marked) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = marked ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// True also when there is no mark to clear. A file removed on close is left as it is; put_over and
// name_by_link keep such a file's data through a link instead.
bool keep_file(int fd) {
    if (fd < 0 || fd >= MAX_HANDLES || !files[fd].marked || files[fd].removed_on_close) return true;
    if (!mark_for_deletion(files[fd].handle, false)) return false;
    files[fd].marked = false;
    return true;
}

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) {
        // Not UTF-8: taken byte for byte, as code page 437 would spell it on POSIX.
        std::wstring out;
        for (unsigned char c : utf8) out += static_cast<wchar_t>(c);
        return out;
    }
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The first call only measures. With an explicit length no terminator is counted, so the string
// has exactly n bytes.
std::string narrow(const wchar_t* wide, size_t length) {
    if (length == 0) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

// \\.\ before a drive (X:\) or UNC\: a file, named as \\?\ names it.
bool device_prefix_names_file(const std::wstring& full) {
    if (full.rfind(L"\\\\.\\", 0) != 0) return false;
    const std::wstring rest = full.substr(4);
    // Setting bit 0x20 folds case: 'C' (0x43) becomes 'c' (0x63).
    const wchar_t letter = rest.empty() ? 0 : (rest[0] | 0x20);
    const bool drive = rest.size() >= 3 && letter >= L'a' && letter <= L'z' && rest[1] == L':' && rest[2] == L'\\';
    return drive || rest.rfind(L"UNC\\", 0) == 0;
}

}  // namespace

std::wstring system_path(const std::string& host_path) {
    if (host_path.empty()) return std::wstring();
    std::wstring w = widen(host_path);
    if (w.rfind(L"\\\\?\\", 0) == 0) return w;
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    // The first n counts the terminator, the second doesn't, hence the resize.
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n);
    if (device_prefix_names_file(full)) return L"\\\\?\\" + full.substr(4);
    if (full.rfind(L"\\\\.\\", 0) == 0) return std::wstring();  // a device (CON, NUL, COM1, ...)
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_BAD_PIPE: return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ENOSYS;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return EIO;
    default: return EINVAL;
    }
}

// Call this straight after the failing call, before another system call can replace its code.
void set_last_error_from_system() {
    system_error_value = GetLastError();
    error_value = errno_of(system_error_value);
}
void set_last_error(int error_number) {
    system_error_value = 0;
    error_value = error_number;
}
int last_error() { return error_value; }
DWORD last_system_error() { return system_error_value; }

bool file_id(HANDLE h, FileId* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id->volume = info.dwVolumeSerialNumber;
    // Widened before the shift, or the high half would be lost: high 1 and low 2 give 0x100000002.
    id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

HANDLE open_shared(const std::string& host_path, DWORD access, DWORD disposition, DWORD flags) {
    std::wstring path = system_path(host_path);
    if (path.empty()) {
        // An empty name counts as not found, a device name as invalid.
        set_last_error(host_path.empty() ? ENOENT : EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) set_last_error_from_system();
    return h;
}

namespace {

// Year since 1980 in the top 7 bits, then 4 bits of month and 5 of day: this is 0x0021.
constexpr uint16_t FIRST_DATE = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr uint16_t LAST_DATE = (127 << 9) | (12 << 5) | 31;
// Seconds are stored halved, so 29 means 23:59:58.
constexpr uint16_t LAST_TIME = (23 << 11) | (59 << 5) | 29;

}  // namespace

// The local time of the date itself (its own daylight saving), as POSIX localtime gives it.
void filetime_to_dos(const FILETIME& ft, uint16_t* date, uint16_t* time) {
    SYSTEMTIME utc, local;
    FILETIME local_ft;
    WORD d = 0, t = 0;
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &local_ft)) {
        if (!FileTimeToLocalFileTime(&ft, &local_ft)) local_ft = ft;
        // If even this fails, a year before 1980 leads to the lower clamp below.
        if (!FileTimeToSystemTime(&local_ft, &local)) local.wYear = 1601;
    }
    if (local.wYear < 1980) {
        *date = FIRST_DATE;
        *time = 0;
        return;
    }
    if (local.wYear > 2107 || !FileTimeToDosDateTime(&local_ft, &d, &t)) {
        *date = LAST_DATE;
        *time = LAST_TIME;
        return;
    }
    *date = d;
    *time = t;
}

FILETIME dos_to_filetime(uint16_t date, uint16_t time) {
    FILETIME local_ft = {}, utc_ft = {};
    SYSTEMTIME local, utc;
    if (!DosDateTimeToFileTime(date, time, &local_ft)) return utc_ft;
    if (FileTimeToSystemTime(&local_ft, &local) && TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
        SystemTimeToFileTime(&utc, &utc_ft))
        return utc_ft;
    // The fallback applies the offset in force now, not that of the stamp's own date.
    LocalFileTimeToFileTime(&local_ft, &utc_ft);
    return utc_ft;
}

}  // namespace win
