#include "archive/write_directory.h"

#include <cstring>

#include "archive/archive_limits.h"
#include "archive/archive_state.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "support/fail.h"

void write_directory(int fd, const char* file_name, bool drop_exec) {
    auto write_checked = [&](const void* data, size_t n) {
        if (host_write(fd, data, n) != static_cast<long>(n)) fail_write(file_name);
    };
    ArchiveHeader& ah = archive_state.archive_header;
    DirEntry*& dir_list = archive_state.dir_list;
    FilelistHeader& h = ah.header;
    if (drop_exec) {
        h.exec_size = dir_list->size;
        dir_list = dir_list->next;
        h.file_count -= 1;
    }
    if (h.file_count == 0) {
        con_printf("Warning! Empty archive-directory has not been written back!\n");
        return;
    }
    // What the format can hold is known before anything is written.
    int64_t names_total = 0;
    DirEntry* e = dir_list;
    for (int32_t k = 0; k < h.file_count; ++k, e = e->next) {
        // The callers' plans have refused such a name already; a NameRecord could not hold it.
        if (name_length(e->name) > MAX_NAME_CHARS)
            fail_exit("Name %s is longer than %d characters!\n", name_chars(e->name), MAX_NAME_CHARS);
        names_total += name_length(e->name) + 2;
    }
    int64_t data_end = host_seek(fd, 0, HOST_SEEK_END);
    if (data_end < 0) fail_write(file_name);
    ArchivePlan plan = {data_end, h.file_count, names_total};
    plan_check(plan);

    con_printf("\nWriting archive-directory...");
    h.dir_pos = static_cast<int32_t>(data_end);
    h.names_pos = h.dir_pos + DIR_ENTRY_SIZE * h.file_count;

    // Records are gathered and written in large pieces; the bytes are the same.
    uint8_t chunk[64 * 1024];
    size_t used = 0;
    auto put = [&](const void* data, size_t n) {
        if (used + n > sizeof chunk) {
            write_checked(chunk, used);
            used = 0;
        }
        std::memcpy(chunk + used, data, n);
        used += n;
    };

    int32_t name_pos = h.names_pos;
    e = dir_list;
    for (int32_t k = 0; k < h.file_count; ++k, e = e->next) {
        uint8_t record[DIR_ENTRY_SIZE];
        encode_dir_entry(*e, name_pos, record);
        put(record, DIR_ENTRY_SIZE);
        name_pos += name_length(e->name) + 2;
    }
    h.names_size = static_cast<uint16_t>(name_pos - h.names_pos);
    e = dir_list;
    for (int32_t k = 0; k < h.file_count; ++k, e = e->next) {
        uint8_t record[MAX_NAME_CHARS + 2];
        int n = name_length(e->name);
        record[0] = static_cast<uint8_t>(n + 2);
        std::memcpy(record + 1, name_chars(e->name), static_cast<size_t>(n));
        record[n + 1] = 0;
        put(record, static_cast<size_t>(n) + 2);
    }
    ah.trailer.header_pos = name_pos;
    uint8_t tail[HEADER_SIZE + TRAILER_SIZE];
    encode_header(h, tail);
    encode_trailer(ah.trailer, tail + HEADER_SIZE);
    put(tail, sizeof tail);
    write_checked(chunk, used);
    con_printf("done!\n");
}
