/*
 * Turns the archive's records into bytes and back, field by field, so that neither struct padding
 * nor the machine's byte order reaches the file. Each encoder and its decoder share the same fixed
 * offsets and have to change together. Apart from the rollback record, decoding accepts whatever
 * bytes it is given; the magics, positions and name records have to be checked separately before
 * decode_directory walks them.
 */
#include "archive/layout.h"

#include <cstring>

namespace {

void put32(uint8_t* p, int32_t v) {
    // Shifting the unsigned form keeps negative values well defined: -2 is stored as FE FF FF FF.
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

int32_t get32(const uint8_t* p) {
    uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                 static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(u);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put64(uint8_t* p, int64_t v) {
    // The low half goes first, so the eight bytes are little-endian as a whole.
    put32(p, static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFU));
    put32(p + 4, static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
}

int64_t get64(const uint8_t* p) {
    // Each half passes through uint32_t; otherwise a low half with its top bit set would be
    // sign-extended over the high half.
    uint64_t u = static_cast<uint32_t>(get32(p)) | static_cast<uint64_t>(static_cast<uint32_t>(get32(p + 4))) << 32;
    return static_cast<int64_t>(u);
}

constexpr uint8_t ROLLBACK_MAGIC[4] = {'O', 'v', 'r', 'b'};

// FNV-1a of the record's two lengths.
uint32_t rollback_check(const uint8_t* p) {
    uint32_t h = 2166136261U;
    for (int i = 0; i < 16; ++i) h = (h ^ p[i]) * 16777619U;
    return h;
}

}  // namespace

bool trailer_magic_ok(const ArchiveTrailer& t) { return std::memcmp(t.magic, "Ovra", 4) == 0; }
bool header_magic_ok(const FilelistHeader& h) { return std::memcmp(h.magic, "Flst", 4) == 0; }

void encode_trailer(const ArchiveTrailer& t, uint8_t out[TRAILER_SIZE]) {
    put32(out, t.header_pos);
    std::memcpy(out + 4, t.magic, 4);
}

ArchiveTrailer decode_trailer(const uint8_t in[TRAILER_SIZE]) {
    ArchiveTrailer t;
    t.header_pos = get32(in);
    std::memcpy(t.magic, in + 4, 4);
    return t;
}

void encode_rollback(const RollbackRecord& r, uint8_t out[ROLLBACK_SIZE]) {
    put64(out, r.program_length);
    put64(out + 8, r.archive_length);
    // The check is computed from the bytes just written, so both lengths must already be in out.
    put32(out + 16, static_cast<int32_t>(rollback_check(out)));
    std::memcpy(out + 20, ROLLBACK_MAGIC, sizeof ROLLBACK_MAGIC);
}

bool decode_rollback(const uint8_t in[ROLLBACK_SIZE], RollbackRecord* r) {
    if (std::memcmp(in + 20, ROLLBACK_MAGIC, sizeof ROLLBACK_MAGIC) != 0 ||
        static_cast<uint32_t>(get32(in + 16)) != rollback_check(in))
        return false;
    // Reached only when magic and check are right, so a refused record leaves *r as it was.
    r->program_length = get64(in);
    r->archive_length = get64(in + 8);
    return true;
}

void encode_header(const FilelistHeader& h, uint8_t out[HEADER_SIZE]) {
    std::memcpy(out, h.magic, 4);
    put32(out + 4, h.dir_pos);
    put32(out + 8, h.names_pos);
    put16(out + 12, static_cast<uint16_t>(static_cast<int16_t>(h.file_count)));
    put32(out + 14, h.exec_size);
    put16(out + 18, h.names_size);
}

FilelistHeader decode_header(const uint8_t in[HEADER_SIZE]) {
    FilelistHeader h;
    std::memcpy(h.magic, in, 4);
    h.dir_pos = get32(in + 4);
    h.names_pos = get32(in + 8);
    // Sign-extended on purpose of the range check: stored FF FF becomes -1, which header_fields_ok
    // refuses, and not 65535 entries.
    h.file_count = static_cast<int16_t>(get16(in + 12));
    h.exec_size = get32(in + 14);
    h.names_size = get16(in + 18);
    return h;
}

void encode_dir_entry(const DirEntry& e, int32_t name_pos, uint8_t out[DIR_ENTRY_SIZE]) {
    put32(out, name_pos);
    put32(out + 4, e.filepos);
    put32(out + 8, e.size);
    out[12] = e.year;
    out[13] = e.month;
    out[14] = e.day;
    out[15] = e.hour;
    out[16] = e.minute;
    out[17] = e.second;
    // Clears the reserved bytes, so nothing left in the caller's buffer gets into the file.
    std::memset(out + 18, 0, 4);
}

void decode_dir_entry(const uint8_t in[DIR_ENTRY_SIZE], DirEntry* e) {
    e->filepos = get32(in + 4);
    e->size = get32(in + 8);
    e->year = in[12];
    e->month = in[13];
    e->day = in[14];
    e->hour = in[15];
    e->minute = in[16];
    e->second = in[17];
}

void decode_directory(const uint8_t* raw_dir, unsigned char* names, int32_t count, DirEntry* entries) {
    unsigned char* record = names;
    for (int32_t k = 0; k < count; ++k) {
        DirEntry& entry = entries[k];
        decode_dir_entry(raw_dir + static_cast<size_t>(DIR_ENTRY_SIZE) * static_cast<size_t>(k), &entry);
        // The record's full length is kept because the byte is overwritten below but still needed
        // to step on. For A.TXT it is 7, the byte becomes 5, and the next record starts 7 bytes
        // later. This makes the walk a one-time conversion: a second pass over the same names
        // would step wrongly.
        int length = record[0];
        entry.name = record;
        // strlen stops inside the record because directory_records_ok has required a 0 as its last
        // byte; an earlier 0 shortens the name.
        record[0] = static_cast<unsigned char>(std::strlen(reinterpret_cast<char*>(record + 1)));
        entry.next = k + 1 < count ? &entries[k + 1] : nullptr;
        record += length;
    }
}

void stamp_unpack(uint16_t date, uint16_t time, DirEntry* e) {
    // DOS counts years from 1980 and DirEntry from 1900, hence the 80. Date 0x5A21 has 45 in its
    // top seven bits, giving 125 for 2025, then month 1 and day 1.
    e->year = static_cast<uint8_t>((date >> 9) + 80);
    e->month = static_cast<uint8_t>((date >> 5) & 0x0F);
    e->day = static_cast<uint8_t>(date & 0x1F);
    e->hour = static_cast<uint8_t>(time >> 11);
    e->minute = static_cast<uint8_t>((time >> 5) & 0x3F);
    e->second = static_cast<uint8_t>((time & 0x1F) * 2);
}

// The year must be 80 or more, as the DOS word has no earlier one. Seconds are halved, so an odd
// one is rounded down: 59 is stored as 29 and unpacks as 58.
void stamp_pack(const DirEntry& e, uint16_t* date, uint16_t* time) {
    *date = static_cast<uint16_t>((e.year - 80) * 512 + e.month * 32 + e.day);
    *time = static_cast<uint16_t>(e.hour * 2048 + e.minute * 32 + e.second / 2);
}
