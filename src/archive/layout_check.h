#pragma once
// Consistency checks of an archive's records against the file they come from.
// Pure functions: shared by the directory loader and the reader library.
#include <cstdint>

#include "archive/layout.h"

// The header lies inside the file, before the trailer.
bool trailer_position_ok(const ArchiveTrailer& t, int64_t file_length);
// file_count not negative; the directory, the names block and the executable part inside the file.
bool header_fields_ok(const FilelistHeader& h, int64_t file_length);
// Every NameRecord (L >= 2, inside the names block, ending in its 0 byte) and every entry's data
// (filepos, size) inside the file. dir holds 22 * file_count bytes, names names_size bytes.
bool directory_records_ok(const FilelistHeader& h, const uint8_t* dir, const uint8_t* names, int64_t file_length);
