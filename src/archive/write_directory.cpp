#include "archive/write_directory.h"

#include <cstring>

#include "archive/archive_limits.h"
#include "archive/archive_state.h"
#include "host/host_console.h"
#include "host/host_files.h"
#include "support/fail.h"

namespace {

// Records gathered and written in large pieces; the bytes are the same as one write each.
struct RecordWriter {
    int fd;
    const char* file_name;
    uint8_t chunk[64 * 1024];
    size_t used = 0;

    void write_chunk() {
        if (host_write(fd, chunk, used) != static_cast<long>(used)) fail_write(file_name);
        used = 0;
    }
    void put(const void* data, size_t n) {
        if (used + n > sizeof chunk) write_chunk();
        std::memcpy(chunk + used, data, n);
        used += n;
    }
};

// What the format can hold is known before anything is written: the names block's size, and
// the plan of the whole from the data's end.
int64_t names_total(const DirEntry* list, int32_t count) {
    int64_t total = 0;
    for (int32_t k = 0; k < count; ++k, list = list->next) {
        // The callers' plans have refused such a name already; a NameRecord could not hold it.
        if (name_length(list->name) > MAX_NAME_CHARS)
            fail_exit("Name %s is longer than %d characters!\n", con_name(name_chars(list->name)).c_str(),
                      MAX_NAME_CHARS);
        total += name_length(list->name) + 2;
    }
    return total;
}

// The DirEntries, each with the position of its NameRecord; the end of the names block.
int32_t put_dir_entries(RecordWriter* out, const DirEntry* list, int32_t count, int32_t names_pos) {
    int32_t name_pos = names_pos;
    for (int32_t k = 0; k < count; ++k, list = list->next) {
        uint8_t record[DIR_ENTRY_SIZE];
        encode_dir_entry(*list, name_pos, record);
        out->put(record, DIR_ENTRY_SIZE);
        name_pos += name_length(list->name) + 2;
    }
    return name_pos;
}

void put_name_records(RecordWriter* out, const DirEntry* list, int32_t count) {
    for (int32_t k = 0; k < count; ++k, list = list->next) {
        uint8_t record[MAX_NAME_CHARS + 2];
        int n = name_length(list->name);
        record[0] = static_cast<uint8_t>(n + 2);
        std::memcpy(record + 1, name_chars(list->name), static_cast<size_t>(n));
        record[n + 1] = 0;
        out->put(record, static_cast<size_t>(n) + 2);
    }
}

}  // namespace

void write_directory(int fd, const char* file_name, const DirEntry* list, bool drop_exec) {
    ArchiveHeader& ah = archive_state.archive_header;
    FilelistHeader& h = ah.header;
    if (drop_exec) {
        h.exec_size = list->size;
        list = list->next;
    }
    h.file_count = 0;
    for (const DirEntry* e = list; e != nullptr; e = e->next) ++h.file_count;
    if (h.file_count == 0) {
        con_printf("Warning! Empty archive-directory has not been written back!\n");
        return;
    }
    const int64_t names_bytes = names_total(list, h.file_count);
    int64_t data_end = host_tell(fd);
    if (data_end < 0) fail_write(file_name);
    ArchivePlan plan = {data_end, h.file_count, names_bytes};
    plan_check(plan);

    con_printf("\nWriting archive-directory...");
    h.dir_pos = static_cast<int32_t>(data_end);
    h.names_pos = h.dir_pos + DIR_ENTRY_SIZE * h.file_count;
    RecordWriter out{fd, file_name, {}};
    const int32_t names_end = put_dir_entries(&out, list, h.file_count, h.names_pos);
    h.names_size = static_cast<uint16_t>(names_end - h.names_pos);
    put_name_records(&out, list, h.file_count);
    ah.trailer.header_pos = names_end;
    uint8_t tail[HEADER_SIZE + TRAILER_SIZE];
    encode_header(h, tail);
    encode_trailer(ah.trailer, tail + HEADER_SIZE);
    out.put(tail, sizeof tail);
    out.write_chunk();
    con_printf("done!\n");
}
