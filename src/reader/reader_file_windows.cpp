// The reader's file access on Windows: UTF-8 paths become wide ones, reads are positioned
// ReadFile calls, and every handle hides behind a C run-time descriptor.
#include "reader_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

void set_errno_from_last_error() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_INVALID_HANDLE: errno = EBADF; break;
    default: errno = EIO; break;
    }
}

HANDLE handle_of(int fd) { return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A descriptor that owns handle; the handle is closed when none can be made.
int descriptor_over(HANDLE handle) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

int open_wide(const wchar_t* path) {
    // Backup semantics let a directory open too, so that reader_file_length can tell EISDIR.
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_last_error();
        return -1;
    }
    return descriptor_over(h);
}

}  // namespace

int reader_open(const char* path) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) {
        errno = EILSEQ;  // no UTF-8
        return -1;
    }
    wchar_t* wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<size_t>(n)));
    if (wide == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, n);
    int fd = open_wide(wide);
    int saved = errno;
    std::free(wide);
    errno = saved;
    return fd;
}

int reader_open_self() {
    // The module path may be longer than MAX_PATH; the buffer grows until it fits.
    for (DWORD size = MAX_PATH; size <= 65536; size *= 2) {
        wchar_t* path = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * size));
        if (path == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        DWORD n = GetModuleFileNameW(nullptr, path, size);
        if (n == 0) {
            set_errno_from_last_error();
            std::free(path);
            return -1;
        }
        if (n < size) {
            int fd = open_wide(path);
            int saved = errno;
            std::free(path);
            errno = saved;
            return fd;
        }
        std::free(path);
    }
    errno = ENAMETOOLONG;
    return -1;
}

int reader_dup(int fd) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    HANDLE own;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        set_errno_from_last_error();
        return -1;
    }
    return descriptor_over(own);
}

bool reader_file_length(int fd, int64_t* length) {
    HANDLE h = handle_of(fd);
    if (GetFileType(h) != FILE_TYPE_DISK) {
        errno = EINVAL;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        set_errno_from_last_error();
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return false;
    }
    *length = static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    return true;
}

// One ReadFile at the offset unless the system hands out fewer bytes.
bool reader_read_at(int fd, int64_t pos, void* buffer, size_t n) {
    HANDLE h = handle_of(fd);
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(pos));
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(pos) >> 32);
        DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD got = 0;
        if (!ReadFile(h, p, want, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                errno = EIO;  // the file is shorter than it was when its directory was checked
            } else {
                set_errno_from_last_error();
            }
            return false;
        }
        if (got == 0) {
            errno = EIO;
            return false;
        }
        p += got;
        pos += got;
        n -= got;
    }
    return true;
}

void reader_close(int fd) { _close(fd); }
