#pragma once
// What the POSIX files of the host layer share; not part of the host interface.
#include <string>
#include <sys/stat.h>

// Opens path (flags: O_RDONLY, O_RDWR, ...) only if it is a regular file, never as the
// controlling terminal and without waiting on a FIFO; *st describes the file. -1 with errno
// set on failure (EISDIR for a directory, EINVAL for any other kind of file).
int open_regular_file(const std::string& path, int flags, struct stat* st);

// A new file without a name in the directory dir (relative to dir_fd), write-only, with the
// permission bits mode; -1 with errno set, EOPNOTSUPP where no such file can be made or later
// linked (no /proc: linking by the handle itself asks for a privilege).
int create_unnamed_at(int dir_fd, const char* dir, mode_t mode);
// Gives the unnamed file on fd the name `name` in the directory open on dir_fd (AT_FDCWD: a
// path), only where that name is free; -1 with errno set (EEXIST: taken).
int link_unnamed_at(int fd, int dir_fd, const char* name);
// The permission bits, the ACL and the extended attributes of the file on from_fd (st) to
// to_fd: -1 when the bits cannot be set, else the HOST_LOST_ bits of what was not kept.
int copy_permissions(int from_fd, int to_fd, const struct stat& st);
