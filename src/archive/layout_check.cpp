/*
 * Judges an archive's records by their bytes and the file's length alone, without reading the
 * file. The steps build on each other: the trailer bounds the header's position, and the header's
 * checked fields bound the directory and names that are walked last. Sums are made in 64 bits,
 * since two 32-bit positions near the limit would overflow.
 */
#include "archive/layout_check.h"

bool trailer_position_ok(const ArchiveTrailer& t, int64_t file_length) {
    // With header_pos 0 the file needs at least 20 + 8 = 28 bytes.
    return t.header_pos >= 0 && int64_t{t.header_pos} + HEADER_SIZE <= file_length - TRAILER_SIZE;
}

bool header_fields_ok(const FilelistHeader& h, int64_t file_length) {
    if (h.file_count < 0 || h.dir_pos < 0 || h.names_pos < 0 || h.exec_size < 0) return false;
    if (int64_t{h.dir_pos} + int64_t{DIR_ENTRY_SIZE} * h.file_count > file_length) return false;
    if (int64_t{h.names_pos} + h.names_size > file_length) return false;
    return h.exec_size <= file_length;
}

bool directory_records_ok(const FilelistHeader& h, const uint8_t* dir, const uint8_t* names, int64_t file_length) {
    int64_t pos = 0;
    for (int32_t k = 0; k < h.file_count; ++k) {
        // Earlier records may have used up the block, and the length byte must not be read past
        // it.
        if (pos >= h.names_size) return false;
        int length = names[pos];
        // A length of 2 is an empty name; anything less could not hold both the length byte and
        // the 0.
        if (length < 2 || pos + length > h.names_size || names[pos + length - 1] != 0) return false;
        pos += length;
        DirEntry e;
        decode_dir_entry(dir + int64_t{DIR_ENTRY_SIZE} * k, &e);
        if (e.filepos < 0 || e.size < 0 || int64_t{e.filepos} + e.size > file_length) return false;
    }
    return true;
}

bool check_rollback(const uint8_t* raw, int64_t file_length, RollbackRecord* r) {
    RollbackRecord found;
    if (file_length < ROLLBACK_SIZE || !decode_rollback(raw, &found)) return false;
    // In a file of 1024 bytes the record must name an archive length of exactly 1000.
    if (found.archive_length != file_length - ROLLBACK_SIZE || found.program_length < 0 ||
        found.program_length > found.archive_length)
        return false;
    *r = found;
    return true;
}

LayoutCheck check_trailer(const uint8_t* raw, int64_t file_length, ArchiveTrailer* t) {
    if (file_length < TRAILER_SIZE) return LayoutCheck::not_archive;
    ArchiveTrailer found = decode_trailer(raw);
    if (!trailer_magic_ok(found)) return LayoutCheck::not_archive;
    *t = found;
    return trailer_position_ok(found, file_length) ? LayoutCheck::ok : LayoutCheck::corrupt;
}

bool check_header(const uint8_t raw[HEADER_SIZE], int64_t file_length, FilelistHeader* h) {
    *h = decode_header(raw);
    return header_magic_ok(*h) && header_fields_ok(*h, file_length);
}
