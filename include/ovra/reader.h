/*
 * ovra reader: read the files stored in an ovra archive, for instance in the running
 * program's own executable.
 *
 * An archive is an executable with files appended behind it, followed by a directory,
 * a names block, a header and a trailer. Opening reads only the trailer, the header, the
 * directory and the names (a cost of the directory's size, whatever the archive's size);
 * reading an entry is one positioned read of its bytes. Nothing here prints or ends the
 * program: every failure comes back as an ovra_error code.
 *
 * An open archive is not changed by any call but ovra_close, so several threads may look
 * up and read entries of one archive at the same time.
 *
 * Link with `pkg-config --cflags --libs ovra`, or in CMake:
 *     find_package(ovra REQUIRED)
 *     target_link_libraries(app PRIVATE ovra::reader)         (or ovra::reader_static)
 */
#ifndef OVRA_READER_H
#define OVRA_READER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ovra_error {
    OVRA_OK = 0,
    OVRA_E_INVALID = 1,     /* a null argument, or an entry index out of range */
    OVRA_E_OPEN = 2,        /* the file could not be opened or is no regular file; errno tells why */
    OVRA_E_NOT_ARCHIVE = 3, /* the file carries no library (no archive trailer at its end) */
    OVRA_E_CORRUPT = 4,     /* the trailer is there, but the header, directory or names are damaged */
    OVRA_E_READ = 5,        /* reading the file failed (errno tells why), or it is shorter than
                            its directory says, e.g. truncated after it was opened */
    OVRA_E_NOT_FOUND = 6,   /* no entry of that name */
    OVRA_E_OFFSET = 7,      /* the read starts beyond the end of the entry */
    OVRA_E_NO_MEMORY = 8    /* no memory for the directory */
} ovra_error;

/* A short English text for the code, never NULL (an unknown code gets "unknown error"). */
const char *ovra_error_text(int code);

typedef struct ovra_archive ovra_archive;

/*
 * Opens the archive at path. On success *archive is the handle, to be given back with
 * ovra_close; on failure *archive is NULL. A plain file gives OVRA_E_NOT_ARCHIVE.
 */
ovra_error ovra_open(const char *path, ovra_archive **archive);
/* Opens the running program's own executable (/proc/self/exe). */
ovra_error ovra_open_self(ovra_archive **archive);
/* Opens the archive on an open descriptor; the handle uses a duplicate, fd stays the caller's. */
ovra_error ovra_open_fd(int fd, ovra_archive **archive);
/* Closes the archive; NULL is allowed. Entry names handed out before become invalid. */
void ovra_close(ovra_archive *archive);

/*
 * The entries are the stored files, in directory order, index 0 to ovra_entry_count() - 1.
 * The executable part itself is no entry: it is the first ovra_exec_size() bytes of the file.
 */
size_t ovra_entry_count(const ovra_archive *archive);
uint64_t ovra_exec_size(const ovra_archive *archive);

typedef struct ovra_entry {
    const char *name;   /* the stored DOS name (upper case, '\' separated, code page 437 bytes),
                           0-terminated; valid until ovra_close */
    size_t name_length; /* bytes before the terminating 0 */
    uint64_t offset;    /* absolute position of the entry's bytes in the file */
    uint64_t size;      /* number of bytes */
    /* The DOS time stamp as stored, in local time: */
    unsigned year;                             /* calendar year (1980 to 2107 in archives ovra writes) */
    unsigned month, day, hour, minute, second; /* second is even */
    uint16_t dos_date; /* the same stamp as the packed DOS date word: (year - 1980) << 9 | month << 5 | day */
    uint16_t dos_time; /* and time word: hour << 11 | minute << 5 | second / 2 */
} ovra_entry;

/* Fills *entry for the entry at index; OVRA_E_INVALID when the index is out of range. */
ovra_error ovra_entry_at(const ovra_archive *archive, size_t index, ovra_entry *entry);

/*
 * Finds the first entry, in directory order, whose stored name equals name as DOS compares
 * names: ASCII letters without regard to case, and '/' taken as '\' ("sub/readme.txt" finds
 * SUB\README.TXT). The whole stored name is compared, path and drive included.
 * On success *index is the entry's index; otherwise OVRA_E_NOT_FOUND.
 */
ovra_error ovra_find(const ovra_archive *archive, const char *name, size_t *index);

/*
 * Reads up to length bytes of the entry at index, starting offset bytes into the entry, into
 * buffer, with one positioned read; *got (got may be NULL) is the number of bytes read. A read
 * reaching past the entry's end gives the bytes up to it: fewer than length, and 0 when offset
 * is the entry's size. An offset beyond the entry's size is OVRA_E_OFFSET (and *got 0).
 * The whole entry: ovra_read(archive, index, 0, buffer, entry.size, &got).
 * To map or read an entry yourself, use ovra_fd() with the entry's offset and size.
 */
ovra_error ovra_read(const ovra_archive *archive, size_t index, uint64_t offset, void *buffer, size_t length,
                     size_t *got);

/* The archive's open descriptor (read only; owned by the handle, closed by ovra_close). */
int ovra_fd(const ovra_archive *archive);

#ifdef __cplusplus
}
#endif

#endif
