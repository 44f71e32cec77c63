#include "archive/pe_signature.h"

#include <cstring>

namespace {

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

constexpr uint32_t PE32 = 0x10b, PE32_PLUS = 0x20b;
constexpr uint32_t SECURITY_ENTRY = 4;  // the data directory's fifth entry

}  // namespace

uint32_t pe_headers_offset(const uint8_t dos_header[PE_DOS_HEADER_SIZE]) {
    if (dos_header[0] != 'M' || dos_header[1] != 'Z') return 0;
    return le(dos_header + 60, 4);
}

CertificateTable pe_certificate_table(const uint8_t headers[PE_HEADERS_SIZE]) {
    const CertificateTable none{0, 0};
    if (headers[0] != 'P' || headers[1] != 'E' || headers[2] != 0 || headers[3] != 0) return none;
    const uint32_t optional_size = le(headers + 4 + 16, 2);
    const uint8_t* optional = headers + 24;
    const uint32_t magic = le(optional, 2);
    if (magic != PE32 && magic != PE32_PLUS) return none;
    const uint32_t directories = magic == PE32 ? 96 : 112;  // after NumberOfRvaAndSizes
    const uint32_t count = le(optional + directories - 4, 4);
    const uint32_t entry = directories + 8 * SECURITY_ENTRY;
    if (count <= SECURITY_ENTRY || optional_size < entry + 8) return none;
    return CertificateTable{static_cast<int64_t>(le(optional + entry, 4)),
                            static_cast<int64_t>(le(optional + entry + 4, 4))};
}

bool table_ends_file(const CertificateTable& table, int64_t file_length) {
    return table.size > 0 && table.pos >= static_cast<int64_t>(PE_TAIL_SIZE) && table.pos + table.size == file_length;
}

int64_t archive_end_before(const uint8_t tail[PE_TAIL_SIZE], const CertificateTable& table) {
    for (size_t pad = 0; pad < 8; ++pad) {
        const uint8_t* magic = tail + PE_TAIL_SIZE - pad - 4;
        if (std::memcmp(magic, "Ovra", 4) == 0) return table.pos - static_cast<int64_t>(pad);
        if (tail[PE_TAIL_SIZE - pad - 1] != 0) return -1;
    }
    return -1;
}
