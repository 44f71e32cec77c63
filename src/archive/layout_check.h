#pragma once
// Consistency checks of an archive's records against the file they come from.
// Pure functions: shared by the directory loader and the reader library.
#include <cstdint>

#include "archive/layout.h"

enum class LayoutCheck { ok, not_archive, corrupt };

// The steps every reader of an archive takes, in this order:
// 0. check_rollback on the last ROLLBACK_SIZE bytes: a torn append is no archive;
// 1. check_trailer on the last TRAILER_SIZE bytes (not read when the file is shorter);
// 2. check_header on the HEADER_SIZE bytes at header_pos;
// 3. directory_records_ok on the directory and the names block.
// Any failure after step 1 has found the "Ovra" magic means a corrupt archive.

// The last ROLLBACK_SIZE bytes of a file of file_length (when it has that many). True when they are a rollback record that belongs there (it lies where it says the
// archive ends, behind the program's length): the file is a torn append, no archive. *r is
// then set.
bool check_rollback(const uint8_t* raw, int64_t file_length, RollbackRecord* r);
// The "Ovra" magic (else no archive), then the header's position. Sets *t unless no archive.
LayoutCheck check_trailer(const uint8_t* raw, int64_t file_length, ArchiveTrailer* t);
// Decodes the header into *h; true when its "Flst" magic and its fields are sound.
bool check_header(const uint8_t raw[HEADER_SIZE], int64_t file_length, FilelistHeader* h);

// The header lies inside the file, before the trailer.
bool trailer_position_ok(const ArchiveTrailer& t, int64_t file_length);
// file_count not negative; the directory, the names block and the executable part inside the file.
bool header_fields_ok(const FilelistHeader& h, int64_t file_length);
// Every NameRecord (L >= 2, inside the names block, ending in its 0 byte) and every entry's data
// (filepos, size) inside the file. dir holds 22 * file_count bytes, names names_size bytes.
bool directory_records_ok(const FilelistHeader& h, const uint8_t* dir, const uint8_t* names, int64_t file_length);
