#pragma once
// What the Windows files of the host layer share: the table that gives system handles the
// small numbers the layers above use, UTF-8 <-> UTF-16, paths for the system's interface,
// and the last error as an errno value.
#include <windows.h>

#include <cstdint>
#include <string>

namespace win {

constexpr int MAX_HANDLES = 256;

struct HostHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int64_t position = 0;
    bool disk = false;  // a file on a volume (positioned reads and writes); else a pipe or a console
};

extern HostHandle files[MAX_HANDLES];

// A number for the handle, or -1 (the handle is then closed) when the table is full.
int add_handle(HANDLE h, bool disk);
HANDLE handle_of(int fd);  // INVALID_HANDLE_VALUE for a number that is not open

std::wstring widen(const std::string& utf8);
std::string narrow(const wchar_t* wide, size_t length);
inline std::string narrow(const std::wstring& wide) { return narrow(wide.data(), wide.size()); }
// The path as the system's interface takes it: full, with backslashes, behind \\?\ so that
// its length has no limit and no component stands for a device. Empty for a device path.
std::wstring system_path(const std::string& host_path);

// The errno value of a system error code; sets the host layer's last error.
int errno_of(DWORD error);
void set_last_error_from_system();
void set_last_error(int error_number);
int last_error();
// The system's own code of the last error that set_last_error_from_system took (0 after set_last_error).
DWORD last_system_error();

// The same file: volume serial number and file index.
struct FileId {
    DWORD volume = 0;
    uint64_t index = 0;
};
bool file_id(HANDLE h, FileId* id);
inline bool operator==(const FileId& a, const FileId& b) { return a.volume == b.volume && a.index == b.index; }

// Opens a host path with sharing for all (read, write, delete), following links.
HANDLE open_shared(const std::string& host_path, DWORD access, DWORD disposition, DWORD flags = 0);

// FILETIME (UTC) <-> DOS words in local time, by the rules of the date itself.
void filetime_to_dos(const FILETIME& ft, uint16_t* date, uint16_t* time);
FILETIME dos_to_filetime(uint16_t date, uint16_t time);

// Write-only: a new file, or one that replaces a file or a symbolic link of that name (which
// is removed, never written through); -1 on failure. host_created_path() names it.
int create_replacing(const char* name);

// Replacing a file that this run holds locked: with the lock for appending taken (readers out).
bool take_readers_out();

}  // namespace win
