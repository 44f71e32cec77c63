#include "archive/signed_program.h"

#include <cstring>

#include "archive/archive_reads.h"
#include "archive/archive_state.h"

namespace {

bool read_at(int64_t pos, void* buffer, size_t n) { return archive_read_at(pos, buffer, n); }

bool trailer_magic_before(int64_t end) {
    uint8_t raw[TRAILER_SIZE];
    return end >= TRAILER_SIZE && read_at(end - TRAILER_SIZE, raw, TRAILER_SIZE) &&
           trailer_magic_ok(decode_trailer(raw));
}

}  // namespace

CertificateTable archive_certificate_table() {
    uint8_t dos[PE_DOS_HEADER_SIZE];
    uint8_t pe[PE_HEADERS_SIZE];
    const uint32_t offset = read_at(0, dos, sizeof dos) ? pe_headers_offset(dos) : 0;
    if (offset == 0 || !read_at(offset, pe, sizeof pe)) return CertificateTable{0, 0};
    return pe_certificate_table(pe);
}

int64_t archive_length() {
    const int64_t length = archive_file_length();
    if (trailer_magic_before(length)) return length;
    const CertificateTable table = archive_certificate_table();
    uint8_t tail[PE_TAIL_SIZE];
    if (!table_ends_file(table, length) || !read_at(table.pos - static_cast<int64_t>(PE_TAIL_SIZE), tail, sizeof tail))
        return length;
    const int64_t end = archive_end_before(tail, table);
    return end < 0 ? length : end;
}
