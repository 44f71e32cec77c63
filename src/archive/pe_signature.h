#pragma once
// A program signed for Windows (Authenticode) carries its certificate table at the very end of
// its file, where the security entry of its PE optional header's data directories puts it; the
// signature covers every byte before the table. Files attached before the signing lie there,
// their archive ending where the table begins. Pure functions: shared by the directory loader
// and the reader library.
#include <cstddef>
#include <cstdint>

#include "archive/layout.h"

constexpr size_t PE_DOS_HEADER_SIZE = 64;  // the MZ header; the PE headers' offset at 60
// The PE signature, the COFF header and the optional header up to its security entry (PE32+).
constexpr size_t PE_HEADERS_SIZE = 4 + 20 + 112 + 5 * 8;

struct CertificateTable {
    int64_t pos;   // a file offset
    int64_t size;  // 0: the program is not signed
};

// Where the PE headers begin, from the file's first PE_DOS_HEADER_SIZE bytes; 0 when these are
// no MZ header.
uint32_t pe_headers_offset(const uint8_t dos_header[PE_DOS_HEADER_SIZE]);
// The certificate table that the PE headers name (size 0 when there is none, or when these are
// no PE headers).
CertificateTable pe_certificate_table(const uint8_t headers[PE_HEADERS_SIZE]);
// The bytes before a certificate table in which an archive's trailer may end: the table is
// aligned to 8, so up to 7 zero bytes may lie between.
constexpr size_t PE_TAIL_SIZE = TRAILER_SIZE + 7;
// Whether the table ends the file, with room for the tail before it.
bool table_ends_file(const CertificateTable& table, int64_t file_length);
// Where the archive ends that the table follows, from the PE_TAIL_SIZE bytes before the table:
// behind an "Ovra" trailer and the zero bytes after it; -1 when no trailer ends there.
int64_t archive_end_before(const uint8_t tail[PE_TAIL_SIZE], const CertificateTable& table);
