#pragma once
// The archive's on-disk records, little-endian and packed, encoded byte by byte.
#include <cstdint>

constexpr int TRAILER_SIZE = 8;
constexpr int HEADER_SIZE = 20;
constexpr int DIR_ENTRY_SIZE = 22;

constexpr int64_t MAX_ARCHIVE_BYTES = 2147483647;  // positions are signed 32-bit
constexpr int32_t MAX_STORED_ENTRIES = 32767;      // file_count is signed 16-bit
constexpr int MAX_NAME_CHARS = 253;                // a NameRecord's length byte holds 255
constexpr int32_t MAX_NAMES_BYTES = 65535;         // names_size is unsigned 16-bit

struct ArchiveTrailer {
    int32_t header_pos;
    char magic[4];  // "Ovra"
};

struct FilelistHeader {
    char magic[4];  // "Flst"
    int32_t dir_pos;
    int32_t names_pos;
    int32_t file_count;  // stored as signed 16-bit; in memory after loading it counts the exec entry
    int32_t exec_size;
    uint16_t names_size;
};

// A c that appends to a program in place first writes this record behind the end of the
// archive it makes, and cuts it off last: a file that ends in one is a torn append (the
// program, then part of an archive), which no reader takes for an archive and the next writer
// cuts back to the program. 8 + 8 bytes of lengths, a check of them, the magic "Ovrb".
constexpr int ROLLBACK_SIZE = 24;
struct RollbackRecord {
    int64_t program_length;  // the file as it was
    int64_t archive_length;  // the archive being made: where the record lies
};

// The in-memory copy of trailer and header, side by side.
struct ArchiveHeader {
    ArchiveTrailer trailer;
    FilelistHeader header;
};

// An in-memory entry. `name` is a counted name: length byte, characters, a 0 byte.
struct DirEntry {
    unsigned char* name;
    int32_t filepos;
    int32_t size;
    uint8_t year;  // calendar year minus 1900
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    DirEntry* next;
};

inline const char* name_chars(const unsigned char* counted) { return reinterpret_cast<const char*>(counted + 1); }
inline char* name_chars(unsigned char* counted) { return reinterpret_cast<char*>(counted + 1); }
inline int name_length(const unsigned char* counted) { return counted[0]; }

bool trailer_magic_ok(const ArchiveTrailer& t);
bool header_magic_ok(const FilelistHeader& h);

void encode_trailer(const ArchiveTrailer& t, uint8_t out[TRAILER_SIZE]);
ArchiveTrailer decode_trailer(const uint8_t in[TRAILER_SIZE]);
void encode_rollback(const RollbackRecord& r, uint8_t out[ROLLBACK_SIZE]);
// True when in holds a record whose magic and check are right; *r is then set.
bool decode_rollback(const uint8_t in[ROLLBACK_SIZE], RollbackRecord* r);
// file_count must already fit 16 bits.
void encode_header(const FilelistHeader& h, uint8_t out[HEADER_SIZE]);
FilelistHeader decode_header(const uint8_t in[HEADER_SIZE]);
void encode_dir_entry(const DirEntry& e, int32_t name_pos, uint8_t out[DIR_ENTRY_SIZE]);
// Sets filepos, size and the six time bytes; name_pos and the reserved bytes are not read.
void decode_dir_entry(const uint8_t in[DIR_ENTRY_SIZE], DirEntry* e);
// The count entries of a checked directory (raw_dir) into entries[0..count), linked in order,
// the k-th paired with the k-th NameRecord of names: each name points at its record, whose
// length byte becomes the number of characters before the record's 0 byte.
void decode_directory(const uint8_t* raw_dir, unsigned char* names, int32_t count, DirEntry* entries);

// DOS date and time words <-> the six time bytes.
void stamp_unpack(uint16_t date, uint16_t time, DirEntry* e);
void stamp_pack(const DirEntry& e, uint16_t* date, uint16_t* time);
