#pragma once
// Files by handle. Every name is a DOS name and goes through resolve_name().
// Only regular files are opened: directories, devices and pipes are refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_undo.h"

constexpr int HOST_SEEK_SET = 0;
constexpr int HOST_SEEK_CUR = 1;
constexpr int HOST_SEEK_END = 2;

// The archive argument is a host path: a file of exactly that name is the archive (':' and
// '\\' in it are characters). Only when there is none is the path read as a DOS name; a path
// that code page 437 cannot spell then names nothing (empty).
std::string host_archive_path(const char* typed);
// Opens a host path as it is (the archive, a file a directory search found).
int host_open_path(const std::string& host_path, bool write);
// Write-only, and only as a new file (O_CREAT | O_EXCL, never through a symbolic link).
// HOST_EXISTS when the name is taken, by any kind of file: host_error_is_exists() then tells
// that it is a regular file or a symbolic link, while for a directory or another kind of file
// host_error_text() says what it is. -1 on any other failure.
constexpr int HOST_EXISTS = -2;
int host_create_new(const char* name);
int host_create_new_path(const std::string& host_path);
// The host path of the file that the last successful host_create_new made.
const std::string& host_created_path();
// A new file at host_path as host_create_new_path makes it, but readable by its owner alone,
// held by f with its removal armed in the same step. The handle; HOST_EXISTS; -1 when it
// cannot be created or armed (nothing is left then).
int host_create_armed(const std::string& host_path, UndoFile* f);
// Renames the file of f over to_host_path and disarms its removal in the same step. Fails as
// host_rename_path (the removal then stays armed).
bool host_rename_armed(UndoFile* f, const std::string& to_host_path);
// Reads or writes up to n bytes (as many as the file gives or takes); -1 on an error.
long host_read(int fd, void* buffer, size_t n);
long host_write(int fd, const void* buffer, size_t n);
// Moves up to n bytes between two regular files inside the kernel; HOST_COPY_NOT_HERE when
// that cannot be done here (the caller then reads and writes), -1 on an I/O error.
constexpr long HOST_COPY_NOT_HERE = -3;
long host_copy_range(int src, int dst, size_t n);
int64_t host_seek(int fd, int64_t offset, int whence);  // new position, or -1
int64_t host_tell(int fd);
int64_t host_length(int fd);  // -1 on failure
int host_close(int fd);       // 0, or -1 with the error recorded (a handle below 0: -1, EBADF)
bool host_sync(int fd);
// Cuts the file open on fd to length bytes (or extends it with zeros).
bool host_truncate(int fd, int64_t length);
// Starts writing the given range of fd to disk without waiting, so that a later host_sync
// finds little left to do.
void host_start_writeback(int fd, int64_t offset, int64_t length);
// DOS date and time words of the file's modification time (local time).
bool host_get_stamp(int fd, uint16_t* date, uint16_t* time);
bool host_set_stamp(int fd, uint16_t date, uint16_t time);

bool host_delete(const char* name);
// Renames, replacing the target. Fails with host_error_is_cross_device() across file systems.
bool host_rename_path(const std::string& from_host_path, const std::string& to_host_path);
bool host_error_is_cross_device();
bool host_error_is_exists();  // the last call failed because a file or a link has the name
// The last open for writing failed because the file is in use in a way that forbids writing
// it (a running program), not for lack of permission.
bool host_error_is_busy();
// A file in use so (host_error_is_busy) can still be replaced by a rename over it: the running
// program keeps the old file.
bool host_busy_file_replaceable();
// The last call failed because the system could not read or write a file that is there (a
// failing disk), not because of the name or of a permission.
bool host_error_is_io();
// True when something (a file of any kind, a link, a directory) has the host path.
bool host_path_taken(const std::string& host_path);
// True when name exists and is the very file open on fd (same device and inode).
bool host_is_same_file(int fd, const char* name);
// True when the two open files lie on one file system (volume), so that a rename can move a
// name from one's directory to the other's.
bool host_same_file_system(int fd_a, int fd_b);
// What a new file taking an old one's place could not keep of it (host_copy_attributes).
constexpr unsigned HOST_LOST_OWNER = 1;
constexpr unsigned HOST_LOST_GROUP = 2;
constexpr unsigned HOST_LOST_ACL = 4;         // the ACL (the permission bits are kept)
constexpr unsigned HOST_LOST_ATTRIBUTES = 8;  // one or more extended attributes
constexpr unsigned HOST_LOST_LINKS = 16;
constexpr unsigned HOST_LOST_SET_ID =
    32;  // set-user and set-group bits (host_restore_after_write)      // the old file's other hard links keep the old data
// Gives the file on to_fd what the file on from_fd has: owner and group where the process may
// set them, permission bits, ACL and extended attributes (security.capability where the
// process may set it). Called after the last write, which would clear set-user and set-group
// bits and capabilities. -1 when the permission bits cannot be set (the reason kept); else the
// HOST_LOST_ bits of what could not be kept (0: all of it).
int host_copy_attributes(int from_fd, int to_fd);
// What the system drops from a file that is written in place (its file capabilities, and its
// set-user and set-group bits where the writer may not keep them): taken before the writes,
// put back after them where the process may.
struct HostWriteKept {
    unsigned mode = 0;       // permission bits, set-user, set-group and sticky bits
    std::string capability;  // security.capability as stored; empty: none
};
HostWriteKept host_keep_before_write(int fd);
// The HOST_LOST_ bits of what could not be put back (0: all of it).
unsigned host_restore_after_write(int fd, const HostWriteKept& kept);

const char* host_error_text();  // text of the last failed call
void host_set_error(int error_number);
