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
 * Paths are UTF-8 on every system (on Windows they are converted to wide characters).
 *
 * Compatibility: the shared library's ABI is its SONAME's number (libovra.so.1); within it,
 * functions are only added (each under the symbol version of the release that added it), and
 * nothing a program was built against changes. ovra_archive is opaque and may change freely.
 * ovra_entry is filled in the caller's storage, so it does not grow within one ABI: later
 * facts about an entry come through new functions. ovra_error may gain codes: treat any code
 * but OVRA_OK as a failure and show it with ovra_error_text.
 */
#ifndef OVRA_READER_H
#define OVRA_READER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of these headers; ovra_version() gives that of the library linked at run time. */
#define OVRA_VERSION_MAJOR 1
#define OVRA_VERSION_MINOR 2
#define OVRA_VERSION_PATCH 0
/* One number that sorts as versions do: 1.2.0 is 10200. */
#define OVRA_VERSION_NUMBER(major, minor, patch) ((major)*10000L + (minor)*100L + (patch))
#define OVRA_VERSION OVRA_VERSION_NUMBER(OVRA_VERSION_MAJOR, OVRA_VERSION_MINOR, OVRA_VERSION_PATCH)

/* OVRA_VERSION of the library itself, which may be newer than the headers a program was built
   with: `if (ovra_version() < OVRA_VERSION_NUMBER(1, 2, 0))` ... */
long ovra_version(void);

typedef enum ovra_error {
    OVRA_OK = 0,
    OVRA_E_INVALID = 1,     /* a null argument, or an entry index out of range */
    OVRA_E_OPEN = 2,        /* the file could not be opened or is no regular file; errno tells why */
    OVRA_E_NOT_ARCHIVE = 3, /* no files attached: no archive trailer at its end (stripped?) */
    OVRA_E_CORRUPT = 4,     /* the trailer is there, but the header, directory or names are damaged */
    OVRA_E_READ = 5,        /* reading the file failed (errno tells why), or it is shorter than
                            its directory says, e.g. truncated after it was opened */
    OVRA_E_NOT_FOUND = 6,   /* no entry of that name */
    OVRA_E_OFFSET = 7,      /* the read starts beyond the end of the entry */
    OVRA_E_NO_MEMORY = 8    /* no memory for the directory and its index of names */
} ovra_error;

/* A short English text for the code, never NULL (an unknown code gets "unknown error"). */
const char *ovra_error_text(int code);

typedef struct ovra_archive ovra_archive;

/*
 * Opens the archive at path. On success *archive is the handle, to be given back with
 * ovra_close; on failure *archive is NULL. A plain file gives OVRA_E_NOT_ARCHIVE, and so does
 * one whose attach was cut short (it ends in the rollback record of ovra c).
 */
ovra_error ovra_open(const char *path, ovra_archive **archive);
/* Opens the running program's own executable (/proc/self/exe; on Windows the file that
   GetModuleFileNameW names). */
ovra_error ovra_open_self(ovra_archive **archive);
/* Opens the archive on an open descriptor; the handle uses a duplicate, fd stays the caller's.
   On Windows fd is a C run-time descriptor (_open, _open_osfhandle). */
ovra_error ovra_open_fd(int fd, ovra_archive **archive);

/*
 * The bytes of an archive that the caller supplies (from memory, or another library's file
 * object): puts the length bytes at position into buffer and returns 0, or returns nonzero
 * when it cannot.
 */
typedef int (*ovra_read_function)(void *context, uint64_t position, void *buffer, size_t length);
/*
 * Opens the archive whose file_length bytes read supplies. Opening calls read for the trailer,
 * header, directory and names; ovra_read calls it for an entry's bytes (from several threads at
 * once, if the caller reads so). A nonzero return of read gives OVRA_E_READ. context stays the
 * caller's and must outlive the handle; ovra_fd gives -1 for such a handle.
 */
ovra_error ovra_open_callback(ovra_read_function read, void *context, uint64_t file_length, ovra_archive **archive);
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
 * names: by their upper-case forms in code page 437 (a-z and the accented small letters, so
 * "müsik.dat" and "MÜSIK.DAT" find M\x9ASIK.DAT, and "café.txt" finds CAFE.TXT), and '/' taken
 * as '\' ("sub/readme.txt" finds SUB\README.TXT). name is UTF-8; a name that is not valid
 * UTF-8 is taken as code page 437 bytes ("NI\xA5O.DAT"); a stored name is also found by its own
 * bytes, as ovra_entry_at hands them out, compared exactly (so "\xC3\xA1" as bytes finds only a
 * stored "\xC3\xA1", while as UTF-8 á it finds A). A UTF-8 character that code page 437 cannot spell
 * is in no stored name. The whole stored name is compared, path and drive included.
 * On success *index is the entry's index; otherwise OVRA_E_NOT_FOUND. A lookup goes through an
 * index of the names that ovra_open builds (its cost does not grow with the number of entries)
 * and allocates nothing.
 */
ovra_error ovra_find(const ovra_archive *archive, const char *name, size_t *index);

/*
 * Reads up to length bytes of the entry at index, starting offset bytes into the entry, into
 * buffer, with one positioned read (pread; on Windows ReadFile at an offset); *got (got may be
 * NULL) is the number of bytes read. A read reaching past the entry's end gives the bytes up to
 * it: fewer than length, and 0 when offset is the entry's size. An offset beyond the entry's size is OVRA_E_OFFSET (and *got 0).
 * The whole entry: ovra_read(archive, index, 0, buffer, entry.size, &got).
 * To map or read an entry yourself, use ovra_fd() with the entry's offset and size.
 */
ovra_error ovra_read(const ovra_archive *archive, size_t index, uint64_t offset, void *buffer, size_t length,
                     size_t *got);

/* The archive's open descriptor (read only; owned by the handle, closed by ovra_close); -1 for
   an archive opened with ovra_open_callback. */
int ovra_fd(const ovra_archive *archive);

#ifdef __cplusplus
}
#endif

#endif
