// The reader library: opens an archive read-only and hands out its stored entries.
// It checks the records exactly as the directory loader does (archive/layout_check), but
// reports every failure as a code: no printing, no exit. It calls POSIX itself, since the
// program's host layer ends the program on some failures.
#include "ovra/reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/layout.h"
#include "archive/layout_check.h"

struct ovra_archive {
    int fd;
    FilelistHeader header;  // file_count: the stored entries only
    DirEntry* entries;      // names are counted names inside `names`
    unsigned char* names;
};

namespace {

// Reads n bytes at pos; one pread unless the system hands out fewer bytes.
ovra_error read_exact(int fd, int64_t pos, void* buffer, size_t n) {
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t got = pread(fd, p, n, static_cast<off_t>(pos));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return OVRA_E_READ;
        if (got == 0) {
            errno = EIO;  // the file is shorter than it was when its directory was checked
            return OVRA_E_READ;
        }
        p += got;
        pos += got;
        n -= static_cast<size_t>(got);
    }
    return OVRA_OK;
}

void* allocate(size_t n) { return std::malloc(n > 0 ? n : 1); }

void free_archive(ovra_archive* a) {
    if (a == nullptr) return;
    int saved = errno;
    if (a->fd >= 0) close(a->fd);
    std::free(a->entries);
    std::free(a->names);
    std::free(a);
    errno = saved;
}

// Trailer, header, directory and names: the loader's steps and checks, in its order.
ovra_error load(ovra_archive* a) {
    struct stat st;
    if (fstat(a->fd, &st) != 0) return OVRA_E_OPEN;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return OVRA_E_OPEN;
    }
    int64_t file_length = st.st_size;

    uint8_t raw_trailer[TRAILER_SIZE];
    ArchiveTrailer trailer;
    LayoutCheck found = LayoutCheck::not_archive;
    if (file_length >= TRAILER_SIZE) {
        ovra_error e = read_exact(a->fd, file_length - TRAILER_SIZE, raw_trailer, TRAILER_SIZE);
        if (e != OVRA_OK) return e;
        found = check_trailer(raw_trailer, file_length, &trailer);
    }
    if (found == LayoutCheck::not_archive) return OVRA_E_NOT_ARCHIVE;
    if (found != LayoutCheck::ok) return OVRA_E_CORRUPT;

    uint8_t raw_header[HEADER_SIZE];
    ovra_error e = read_exact(a->fd, trailer.header_pos, raw_header, HEADER_SIZE);
    if (e != OVRA_OK) return e;
    FilelistHeader& h = a->header;
    if (!check_header(raw_header, file_length, &h)) return OVRA_E_CORRUPT;

    size_t count = static_cast<size_t>(h.file_count);
    size_t dir_bytes = static_cast<size_t>(DIR_ENTRY_SIZE) * count;
    uint8_t* raw_dir = static_cast<uint8_t*>(allocate(dir_bytes));
    a->names = static_cast<unsigned char*>(allocate(h.names_size));
    a->entries = static_cast<DirEntry*>(allocate(sizeof(DirEntry) * count));
    if (raw_dir == nullptr || a->names == nullptr || a->entries == nullptr) {
        std::free(raw_dir);
        return OVRA_E_NO_MEMORY;
    }
    e = read_exact(a->fd, h.dir_pos, raw_dir, dir_bytes);
    if (e == OVRA_OK) e = read_exact(a->fd, h.names_pos, a->names, h.names_size);
    if (e == OVRA_OK && !directory_records_ok(h, raw_dir, a->names, file_length)) e = OVRA_E_CORRUPT;
    if (e != OVRA_OK) {
        std::free(raw_dir);
        return e;
    }

    // Pair the k-th DirEntry with the k-th NameRecord; the length byte becomes the number of
    // characters before the record's 0 byte, as the loader makes it.
    unsigned char* record = a->names;
    for (size_t k = 0; k < count; ++k) {
        DirEntry& entry = a->entries[k];
        decode_dir_entry(raw_dir + static_cast<size_t>(DIR_ENTRY_SIZE) * k, &entry);
        int length = record[0];
        entry.name = record;
        record[0] = static_cast<unsigned char>(std::strlen(reinterpret_cast<char*>(record + 1)));
        entry.next = k + 1 < count ? &a->entries[k + 1] : nullptr;
        record += length;
    }
    std::free(raw_dir);
    return OVRA_OK;
}

ovra_error open_on(int fd, ovra_archive** archive) {
    ovra_archive* a = static_cast<ovra_archive*>(std::calloc(1, sizeof(ovra_archive)));
    if (a == nullptr) {
        int saved = errno;
        close(fd);
        errno = saved;
        return OVRA_E_NO_MEMORY;
    }
    a->fd = fd;
    ovra_error e = load(a);
    if (e != OVRA_OK) {
        free_archive(a);
        return e;
    }
    *archive = a;
    return OVRA_OK;
}

// DOS compares names without regard to the case of ASCII letters, and takes '/' for '\'.
unsigned char dos_fold(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    return c == '/' ? '\\' : c;
}

bool dos_names_equal(const char* query, const unsigned char* counted) {
    int length = name_length(counted);
    const char* stored = name_chars(counted);
    for (int i = 0; i < length; ++i) {
        unsigned char q = static_cast<unsigned char>(query[i]);
        if (q == 0 || dos_fold(q) != dos_fold(static_cast<unsigned char>(stored[i]))) return false;
    }
    return query[length] == 0;
}

}  // namespace

extern "C" {

const char* ovra_error_text(int code) {
    switch (code) {
    case OVRA_OK: return "no error";
    case OVRA_E_INVALID: return "invalid argument";
    case OVRA_E_OPEN: return "cannot open the file";
    case OVRA_E_NOT_ARCHIVE: return "not an archive: the file carries no library";
    case OVRA_E_CORRUPT: return "corrupt archive: damaged header, directory or names";
    case OVRA_E_READ: return "cannot read the file";
    case OVRA_E_NOT_FOUND: return "no such entry";
    case OVRA_E_OFFSET: return "offset beyond the end of the entry";
    case OVRA_E_NO_MEMORY: return "out of memory";
    default: return "unknown error";
    }
}

ovra_error ovra_open(const char* path, ovra_archive** archive) {
    if (archive == nullptr) return OVRA_E_INVALID;
    *archive = nullptr;
    if (path == nullptr) return OVRA_E_INVALID;
    // O_NONBLOCK keeps a FIFO from blocking the open; load() then refuses it.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return OVRA_E_OPEN;
    return open_on(fd, archive);
}

ovra_error ovra_open_self(ovra_archive** archive) { return ovra_open("/proc/self/exe", archive); }

ovra_error ovra_open_fd(int fd, ovra_archive** archive) {
    if (archive == nullptr) return OVRA_E_INVALID;
    *archive = nullptr;
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return OVRA_E_OPEN;
    return open_on(own, archive);
}

void ovra_close(ovra_archive* archive) { free_archive(archive); }

size_t ovra_entry_count(const ovra_archive* archive) {
    return archive == nullptr ? 0 : static_cast<size_t>(archive->header.file_count);
}

uint64_t ovra_exec_size(const ovra_archive* archive) {
    return archive == nullptr ? 0 : static_cast<uint64_t>(archive->header.exec_size);
}

ovra_error ovra_entry_at(const ovra_archive* archive, size_t index, ovra_entry* entry) {
    if (archive == nullptr || entry == nullptr || index >= ovra_entry_count(archive)) return OVRA_E_INVALID;
    const DirEntry& e = archive->entries[index];
    entry->name = name_chars(e.name);
    entry->name_length = static_cast<size_t>(name_length(e.name));
    entry->offset = static_cast<uint64_t>(e.filepos);
    entry->size = static_cast<uint64_t>(e.size);
    entry->year = 1900u + e.year;
    entry->month = e.month;
    entry->day = e.day;
    entry->hour = e.hour;
    entry->minute = e.minute;
    entry->second = e.second;
    stamp_pack(e, &entry->dos_date, &entry->dos_time);
    return OVRA_OK;
}

ovra_error ovra_find(const ovra_archive* archive, const char* name, size_t* index) {
    if (archive == nullptr || name == nullptr || index == nullptr) return OVRA_E_INVALID;
    size_t count = ovra_entry_count(archive);
    for (size_t k = 0; k < count; ++k) {
        if (dos_names_equal(name, archive->entries[k].name)) {
            *index = k;
            return OVRA_OK;
        }
    }
    return OVRA_E_NOT_FOUND;
}

ovra_error ovra_read(const ovra_archive* archive, size_t index, uint64_t offset, void* buffer, size_t length,
                     size_t* got) {
    if (got != nullptr) *got = 0;
    if (archive == nullptr || index >= ovra_entry_count(archive) || (buffer == nullptr && length > 0))
        return OVRA_E_INVALID;
    const DirEntry& e = archive->entries[index];
    uint64_t size = static_cast<uint64_t>(e.size);
    if (offset > size) return OVRA_E_OFFSET;
    size_t n = size - offset < length ? static_cast<size_t>(size - offset) : length;
    ovra_error r = read_exact(archive->fd, e.filepos + static_cast<int64_t>(offset), buffer, n);
    if (r == OVRA_OK && got != nullptr) *got = n;
    return r;
}

int ovra_fd(const ovra_archive* archive) { return archive == nullptr ? -1 : archive->fd; }

}  // extern "C"
