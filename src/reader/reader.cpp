// The reader library: opens an archive read-only and hands out its stored entries.
// It checks the records exactly as the directory loader does (archive/layout_check), but
// reports every failure as a code: no printing, no exit. It does its own file access
// (reader_file), since the program's host layer ends the program on some failures.
#include "ovra/reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "archive/layout.h"
#include "archive/layout_check.h"
#include "archive/pe_signature.h"
#include "host/host_codepage.h"
#include "name_index.h"
#include "reader_file.h"

struct ovra_archive {
    int fd;                   // -1 when the caller's read function supplies the bytes
    ovra_read_function read;  // and its context
    void* context;
    int64_t file_length;
    FilelistHeader header;  // file_count: the stored entries only
    DirEntry* entries;      // names are counted names inside `names`
    unsigned char* names;
    NameIndex index;          // of the names' lookup forms, items in directory order
    unsigned char fold[256];  // name_fold of each byte
};

namespace {

ovra_error read_exact(const ovra_archive* a, int64_t pos, void* buffer, size_t n) {
    if (n == 0) return OVRA_OK;
    if (a->fd < 0) return a->read(a->context, static_cast<uint64_t>(pos), buffer, n) == 0 ? OVRA_OK : OVRA_E_READ;
    return reader_read_at(a->fd, pos, buffer, n) ? OVRA_OK : OVRA_E_READ;
}

void* allocate(size_t n) { return std::malloc(n > 0 ? n : 1); }

void free_archive(ovra_archive* a) {
    if (a == nullptr) return;
    int saved = errno;
    if (a->fd >= 0) reader_close(a->fd);
    std::free(a->entries);
    std::free(a->names);
    name_index_free(&a->index);
    std::free(a);
    errno = saved;
}

// name_hash, through the archive's table of name_fold.
uint32_t folded_hash(const ovra_archive* a, const char* name, size_t length) {
    uint32_t h = name_hash_start;
    for (size_t i = 0; i < length; ++i) h = name_hash_step(h, a->fold[static_cast<unsigned char>(name[i])]);
    return name_hash_end(h);
}

// Where the archive ends that the certificate table of a program signed for Windows follows,
// where the table ends the file; else -1.
int64_t certificate_table_start(const ovra_archive* a, int64_t file_length) {
    uint8_t dos[PE_DOS_HEADER_SIZE];
    uint8_t pe[PE_HEADERS_SIZE];
    if (file_length < static_cast<int64_t>(sizeof dos) || read_exact(a, 0, dos, sizeof dos) != OVRA_OK) return -1;
    const uint32_t offset = pe_headers_offset(dos);
    if (offset == 0 || offset + static_cast<int64_t>(sizeof pe) > file_length ||
        read_exact(a, offset, pe, sizeof pe) != OVRA_OK)
        return -1;
    const CertificateTable table = pe_certificate_table(pe);
    uint8_t tail[PE_TAIL_SIZE];
    if (!table_ends_file(table, file_length) ||
        read_exact(a, table.pos - static_cast<int64_t>(PE_TAIL_SIZE), tail, sizeof tail) != OVRA_OK)
        return -1;
    return archive_end_before(tail, table);
}

// The trailer of a program signed after its files were attached, right before its certificate
// table (*file_length becomes the table's position, where the archive ends); not_archive where
// there is none.
LayoutCheck signed_trailer(const ovra_archive* a, int64_t* file_length, ArchiveTrailer* trailer) {
    uint8_t raw[TRAILER_SIZE];
    const int64_t end = certificate_table_start(a, *file_length);
    if (end < 0 || read_exact(a, end - TRAILER_SIZE, raw, TRAILER_SIZE) != OVRA_OK) return LayoutCheck::not_archive;
    const LayoutCheck found = check_trailer(raw, end, trailer);
    if (found != LayoutCheck::not_archive) *file_length = end;
    return found;
}

// A file that ends in a rollback record is a program whose append was cut short: no archive.
// tail: the file's last `length` bytes.
bool torn_append(const uint8_t* tail, size_t length, int64_t file_length) {
    RollbackRecord r;
    return length == ROLLBACK_SIZE && check_rollback(tail, file_length, &r);
}

// Trailer, header, directory and names: the loader's steps and checks, in its order.
ovra_error load(ovra_archive* a) {
    if (a->fd >= 0 && !reader_file_length(a->fd, &a->file_length)) return OVRA_E_OPEN;
    int64_t file_length = a->file_length;

    // The trailer, and in the same read the bytes where a rollback record would lie.
    uint8_t tail[ROLLBACK_SIZE];
    const size_t tail_length = file_length < ROLLBACK_SIZE ? static_cast<size_t>(file_length) : ROLLBACK_SIZE;
    const uint8_t* raw_trailer = tail + tail_length - TRAILER_SIZE;
    ArchiveTrailer trailer;
    LayoutCheck found = LayoutCheck::not_archive;
    if (file_length >= TRAILER_SIZE) {
        ovra_error e = read_exact(a, file_length - static_cast<int64_t>(tail_length), tail, tail_length);
        if (e != OVRA_OK) return e;
        if (torn_append(tail, tail_length, file_length)) return OVRA_E_NOT_ARCHIVE;
        found = check_trailer(raw_trailer, file_length, &trailer);
    }
    if (found == LayoutCheck::not_archive) found = signed_trailer(a, &file_length, &trailer);
    if (found == LayoutCheck::not_archive) return OVRA_E_NOT_ARCHIVE;
    if (found != LayoutCheck::ok) return OVRA_E_CORRUPT;

    uint8_t raw_header[HEADER_SIZE];
    ovra_error e = read_exact(a, trailer.header_pos, raw_header, HEADER_SIZE);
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
    e = read_exact(a, h.dir_pos, raw_dir, dir_bytes);
    if (e == OVRA_OK) e = read_exact(a, h.names_pos, a->names, h.names_size);
    if (e == OVRA_OK && !directory_records_ok(h, raw_dir, a->names, file_length)) e = OVRA_E_CORRUPT;
    if (e != OVRA_OK) {
        std::free(raw_dir);
        return e;
    }

    decode_directory(raw_dir, a->names, h.file_count, a->entries);  // as the loader does
    std::free(raw_dir);
    for (unsigned c = 0; c < 256; ++c) a->fold[c] = name_fold(static_cast<unsigned char>(c));
    if (!name_index_init(&a->index, count)) return OVRA_E_NO_MEMORY;
    for (size_t k = 0; k < count; ++k) {
        const unsigned char* name = a->entries[k].name;
        name_index_add(&a->index, folded_hash(a, name_chars(name), static_cast<size_t>(name_length(name))), k);
    }
    return OVRA_OK;
}

// Takes fd (or, with fd -1, the read function) into a new handle and loads the directory.
ovra_error open_on(int fd, ovra_read_function read, void* context, int64_t file_length, ovra_archive** archive) {
    ovra_archive* a = static_cast<ovra_archive*>(std::calloc(1, sizeof(ovra_archive)));
    if (a == nullptr) {
        int saved = errno;
        if (fd >= 0) reader_close(fd);
        errno = saved;
        return OVRA_E_NO_MEMORY;
    }
    a->fd = fd;
    a->read = read;
    a->context = context;
    a->file_length = file_length;
    ovra_error e = load(a);
    if (e != OVRA_OK) {
        free_archive(a);
        return e;
    }
    *archive = a;
    return OVRA_OK;
}

// The one comparison of a lookup. A query in code page 437 is compared as DOS compares names,
// by their upper-case forms (code page 437's table), '/' taken for '\': name_fold, through the
// archive's table of it. A query taken as the bytes ovra_entry_at hands out (`exact`) is
// compared byte for byte. Either way its name_hash is the folded one.
bool names_equal(const ovra_archive* a, const char* query, size_t query_length, const unsigned char* counted,
                 bool exact) {
    size_t length = static_cast<size_t>(name_length(counted));
    const char* stored = name_chars(counted);
    if (length != query_length) return false;
    if (exact) return std::memcmp(query, stored, length) == 0;
    for (size_t i = 0; i < length; ++i)
        if (a->fold[static_cast<unsigned char>(query[i])] != a->fold[static_cast<unsigned char>(stored[i])])
            return false;
    return true;
}

// The first entry, in directory order, whose name equals query (names_equal); SIZE_MAX for none.
size_t find_entry(const ovra_archive* a, const char* query, size_t length, bool exact) {
    return name_index_find(a->index, folded_hash(a, query, length),
                           [&](size_t k) { return names_equal(a, query, length, a->entries[k].name, exact); });
}

// A stored name has fewer than 255 bytes (its record's length byte counts itself and the 0), and a code page 437 character takes at most 3 in UTF-8:
// a longer query names no entry.
constexpr size_t longest_name = 255;
constexpr size_t longest_query = 3 * longest_name;

}  // namespace

extern "C" {

long ovra_version(void) { return OVRA_VERSION; }

const char* ovra_error_text(int code) {
    switch (code) {
    case OVRA_OK: return "no error";
    case OVRA_E_INVALID: return "invalid argument";
    case OVRA_E_OPEN: return "cannot open the file";
    case OVRA_E_NOT_ARCHIVE:
        return "not an archive: no files are attached to the file (stripped, or the program before the attach?)";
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
    int fd = reader_open(path);
    if (fd < 0) return OVRA_E_OPEN;
    return open_on(fd, nullptr, nullptr, 0, archive);
}

ovra_error ovra_open_self(ovra_archive** archive) {
    if (archive == nullptr) return OVRA_E_INVALID;
    *archive = nullptr;
    int fd = reader_open_self();
    if (fd < 0) return OVRA_E_OPEN;
    return open_on(fd, nullptr, nullptr, 0, archive);
}

ovra_error ovra_open_fd(int fd, ovra_archive** archive) {
    if (archive == nullptr) return OVRA_E_INVALID;
    *archive = nullptr;
    int own = reader_dup(fd);
    if (own < 0) return OVRA_E_OPEN;
    return open_on(own, nullptr, nullptr, 0, archive);
}

ovra_error ovra_open_callback(ovra_read_function read, void* context, uint64_t file_length, ovra_archive** archive) {
    if (archive == nullptr) return OVRA_E_INVALID;
    *archive = nullptr;
    if (read == nullptr || file_length > static_cast<uint64_t>(INT64_MAX)) return OVRA_E_INVALID;
    return open_on(-1, read, context, static_cast<int64_t>(file_length), archive);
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
    size_t query_length = std::strlen(name);
    if (query_length > longest_query) return OVRA_E_NOT_FOUND;
    // The query in code page 437 (UTF-8 converted, other bytes taken as they are), and as the
    // bytes ovra_entry_at hands out, compared exactly: the first entry that either names. ASCII
    // is both at once.
    size_t found;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
    size_t i = 0;
    while (i < query_length && bytes[i] < 0x80) ++i;
    if (i == query_length) {
        found = find_entry(archive, name, query_length, false);
    } else {
        char query[longest_query];
        size_t dos_length = 0;
        bool spelled = utf8_to_cp437_into(name, query_length, query, &dos_length);
        found = spelled ? find_entry(archive, query, dos_length, false) : SIZE_MAX;
        if (query_length <= longest_name) {
            size_t as_bytes = find_entry(archive, name, query_length, true);
            if (as_bytes < found) found = as_bytes;
        }
    }
    if (found == SIZE_MAX) return OVRA_E_NOT_FOUND;
    *index = found;
    return OVRA_OK;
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
    ovra_error r = read_exact(archive, e.filepos + static_cast<int64_t>(offset), buffer, n);
    if (r == OVRA_OK && got != nullptr) *got = n;
    return r;
}

int ovra_fd(const ovra_archive* archive) { return archive == nullptr ? -1 : archive->fd; }

}  // extern "C"
