#pragma once
// Files by handle. Every name is a DOS name and goes through resolve_name().
// Only regular files are opened: directories, devices and pipes are refused.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int HOST_SEEK_SET = 0;
constexpr int HOST_SEEK_CUR = 1;
constexpr int HOST_SEEK_END = 2;

int host_open_read(const char* name);        // handle, or -1
int host_open_read_write(const char* name);  // handle, or -1
int host_create(const char* name);           // write-only, created or cut to 0; -1 on failure
// As host_create, but a symbolic link of that name is refused rather than followed.
int host_create_no_link(const char* name);
// Write-only, and only when no file of that name exists yet; -1 otherwise.
int host_create_new(const char* name);
// Reads or writes up to n bytes (as many as the file gives or takes); -1 on an error.
long host_read(int fd, void* buffer, size_t n);
long host_write(int fd, const void* buffer, size_t n);
// Moves up to n bytes between two regular files inside the kernel; -1 when that cannot be
// done here (the caller then reads and writes), -2 on an I/O error.
long host_copy_range(int src, int dst, size_t n);
int64_t host_seek(int fd, int64_t offset, int whence);  // new position, or -1
int64_t host_tell(int fd);
int64_t host_length(int fd);  // -1 on failure
int host_close(int fd);
bool host_sync(int fd);
// Starts writing the given range of fd to disk without waiting, so that a later host_sync
// finds little left to do.
void host_start_writeback(int fd, int64_t offset, int64_t length);
// DOS date and time words of the file's modification time (local time).
bool host_get_stamp(int fd, uint16_t* date, uint16_t* time);
bool host_set_stamp(int fd, uint16_t date, uint16_t time);

bool host_delete(const char* name);
// Renames, replacing the target. Fails with host_error_is_cross_device() across file systems.
bool host_rename(const char* from, const char* to);
bool host_error_is_cross_device();
// True when name exists and is the very file open on fd (same device and inode).
bool host_is_same_file(int fd, const char* name);
// Permission bits, and owner and group where the process may set them, from one file to another.
bool host_copy_attributes(int from_fd, int to_fd);

const char* host_error_text();  // text of the last failed call
void host_set_error(int error_number);
