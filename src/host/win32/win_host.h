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
    bool disk = false;              // a file on a volume (positioned reads and writes); else a pipe or a console
    bool marked = false;            // marked for deletion: the system removes it when its last handle goes
    bool removed_on_close = false;  // for good (FILE_FLAG_DELETE_ON_CLOSE): kept only by a link
    bool complete = false;          // flushed: the mark goes when it is renamed into place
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

// Marks a file open on h for deletion (or clears the mark): a file being written goes, however
// the process ends, until it is complete. False where the file system has no such mark.
bool mark_for_deletion(HANDLE h, bool marked);
// A file complete: its mark cleared (the system error kept when that fails); true for a file
// without one. A file removed on close keeps its mark: a link gives it a name.
bool keep_file(int fd);
// The complete files a rename is to put in place: their handles stay open, marked, after
// host_close, until host_rename_path puts them in place (the mark cleared right before the
// rename, or a link made for one removed on close), or until the run ends (nothing left then).
// The handle of the file at the system path, taken out (or INVALID_HANDLE_VALUE).
HANDLE take_complete(const std::wstring& path, bool* removed_on_close);
// Holds a complete marked file open past its close; false when no place is free.
bool hold_complete(HANDLE h, const std::wstring& path, bool removed_on_close);
// The k-th name (1 to 9) beside a file that the file goes to while another takes its place,
// and the asides a run that ended meanwhile left put right (host_replace.cpp).
std::wstring aside_name(const std::wstring& path, int k);
void recover_asides(const std::wstring& path);
// Renames the file open on h (with DELETE access) to the system path, or makes a link to it
// there, each in one request of the system's; false with the system's error when that fails.
bool rename_by_handle(HANDLE h, const std::wstring& to, bool replace);
bool link_by_handle(HANDLE h, const std::wstring& to, bool replace);
// Where the volume of the host path has hard links (files are then removed on close).
bool volume_has_links(const std::string& path);
// host_create_new_path; removed_on_close: the file is marked for deletion from its creation on,
// for good, and only a link made to it outlasts its handle.
int create_new(const std::string& path, bool removed_on_close);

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

// Replacing a file that this run holds locked: with the lock for appending taken (readers out).
bool take_readers_out();
// No run holds the writers' lock on the file open on h (it is taken and given back at once).
bool writers_lock_free(HANDLE h);
// This run holds a lock on the file at the system path, and so a handle open on it.
bool holds_lock_on(const std::wstring& path);

}  // namespace win
