// Test data without the system: deterministic bytes and archive images built byte by byte.
// Kept apart from test_support.cpp so that the reader's tests build for Windows too.
#include <cstring>

#include "test_support.h"

#include <gtest/gtest.h>

namespace ovra_test {

// The bytes depend only on seed and position, so a shorter string from the same seed is a prefix
// of a longer one. The arithmetic wraps modulo 2^32, and bits 16 to 23 of each step are taken
// because the lowest bits of such a generator repeat after very short cycles.
std::string pattern_bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// Overwrites four bytes in place, so the string must already reach at + 4. Going through uint32_t
// gives negative values a defined bit pattern: -1 is stored as FF FF FF FF, and 0x01020304 as 04
// 03 02 01.
void put_le32(std::string& bytes, size_t at, int32_t value) {
    uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(u >> (8 * i));
}

void put_le16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

uint32_t get_le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the bytes
    // already collected.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

uint16_t get_le16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

StoredFile stored(const std::string& name, const std::string& data) {
    StoredFile f;
    f.name = name;
    f.data = data;
    return f;
}

std::vector<std::string> ParsedArchive::names() const {
    std::vector<std::string> out;
    for (const ParsedEntry& e : entries) out.push_back(e.name);
    return out;
}

std::map<std::string, std::string> ParsedArchive::files() const {
    std::map<std::string, std::string> out;
    for (const ParsedEntry& e : entries) out[e.name] = e.data;
    return out;
}

// Works from the end of the bytes: trailer, header, then directory and names side by side. The
// first rule broken ends the parse with its text in problem; entries read before that stay in the
// result. The regions must touch without gaps, which also keeps the reads in the loop inside the
// string.
ParsedArchive parse_archive(const std::string& b) {
    ParsedArchive p;
    auto refuse = [&p](const char* problem) {
        p.problem = problem;
        return p;
    };
    // 28 is the 20-byte header plus the 8-byte trailer. Testing the size first keeps the
    // subtractions from wrapping on short input.
    if (b.size() < 28 || b.compare(b.size() - 4, 4, "Ovra") != 0) return refuse("no trailer");
    const size_t header = get_le32(b, b.size() - 8);
    if (header + 28 != b.size() || b.compare(header, 4, "Flst") != 0)
        return refuse("header not right before the trailer");
    const size_t dir = get_le32(b, header + 4), names = get_le32(b, header + 8);
    const size_t count = get_le16(b, header + 12), names_size = get_le16(b, header + 18);
    p.exec_size = static_cast<int32_t>(get_le32(b, header + 14));
    if (p.exec_size < 0 || static_cast<size_t>(p.exec_size) > dir) return refuse("exec_size beyond dir_pos");
    // With two entries and the directory at 315, the names must start at 315 + 44 = 359 and end
    // exactly where the header begins.
    if (names != dir + 22 * count || names + names_size != header) return refuse("regions do not line up");
    p.exec = b.substr(0, static_cast<size_t>(p.exec_size));
    size_t data_pos = static_cast<size_t>(p.exec_size), name_pos = names;
    for (size_t k = 0; k < count; ++k) {
        const size_t d = dir + 22 * k;
        ParsedEntry e;
        e.filepos = static_cast<int32_t>(get_le32(b, d + 4));
        e.size = static_cast<int32_t>(get_le32(b, d + 8));
        if (get_le32(b, d) != name_pos) return refuse("name_pos out of step");
        // A negative filepos becomes a huge size_t here and so fails the comparison as well.
        if (static_cast<size_t>(e.filepos) != data_pos) return refuse("filepos not right behind the data before it");
        if (e.size < 0 || data_pos + static_cast<size_t>(e.size) > dir) return refuse("data runs into the directory");
        for (size_t i = 0; i < 6; ++i) e.stamp[i] = static_cast<uint8_t>(b[d + 12 + i]);
        e.data = b.substr(data_pos, static_cast<size_t>(e.size));
        data_pos += static_cast<size_t>(e.size);
        // The length byte counts itself and the closing 0 byte, so "abc" is stored with length 5.
        // Length 2 is an empty name, which passes here and is refused by parse_written.
        const size_t length = static_cast<uint8_t>(b[name_pos]);
        if (length < 2 || name_pos + length > header) return refuse("name record beyond the names block");
        e.name = b.substr(name_pos + 1, length - 2);
        if (b[name_pos + length - 1] != '\0' || e.name.find('\0') != std::string::npos)
            return refuse("name record not closed by its only 0 byte");
        name_pos += length;
        p.entries.push_back(e);
    }
    // With no entries this means that the program part must end exactly at the directory.
    if (data_pos != dir) return refuse("data does not end at dir_pos");
    if (name_pos != header) return refuse("names do not end at header_pos");
    return p;
}

// Entries follow the order of the map, sorted by name, not the order in which a test listed them.
std::string archive_of(const std::string& exec, const std::map<std::string, std::string>& files) {
    ArchiveImage image;
    image.exec = exec;
    for (const auto& [name, data] : files) image.files.push_back(stored(name, data));
    return image.bytes();
}

// This, names_pos and header_pos give the offsets that bytes() writes. For a 300-byte exec and
// files "a" (10 bytes) and "bcd" (5 bytes) they are 315, 359 and 359 + 3 + 5 = 367, and the image
// is 367 + 28 = 395 bytes long.
size_t ArchiveImage::dir_pos() const {
    size_t pos = exec.size();
    for (const StoredFile& f : files) pos += f.data.size();
    return pos;
}

size_t ArchiveImage::names_pos() const { return dir_pos() + 22 * files.size(); }

size_t ArchiveImage::header_pos() const {
    size_t pos = names_pos();
    for (const StoredFile& f : files) pos += f.name.size() + 2;
    return pos;
}

// Imitates an append that stopped midway: the program, what was written of the archive, zeros up
// to archive_length, then a 24-byte record holding both lengths, a check value and a magic.
// Program 100, partial 50 and archive_length 400 leave zeros from 150 to 399 and give 424 bytes.
// archive_length counts the program too, and a smaller value cuts the bytes off.
std::string torn_append(const std::string& program, const std::string& partial, size_t archive_length,
                        uint32_t check_delta) {
    std::string out = program + partial;
    out.resize(archive_length, '\0');  // the part not yet written reads as zeros
    unsigned char record[24];
    for (int i = 0; i < 8; ++i) {
        record[i] = static_cast<unsigned char>(static_cast<uint64_t>(program.size()) >> (8 * i));
        record[8 + i] = static_cast<unsigned char>(static_cast<uint64_t>(archive_length) >> (8 * i));
    }
    // 32-bit FNV-1a over the two lengths, not over the magic. A check_delta other than 0 yields a
    // record whose check value does not match.
    uint32_t h = 2166136261U;
    for (int i = 0; i < 16; ++i) h = (h ^ record[i]) * 16777619U;
    h += check_delta;
    for (int i = 0; i < 4; ++i) record[16 + i] = static_cast<unsigned char>(h >> (8 * i));
    const unsigned char magic[4] = {'O', 'v', 'r', 'b'};
    std::memcpy(record + 20, magic, sizeof magic);
    return out + std::string(reinterpret_cast<const char*>(record), sizeof record);
}

// Emits data, directory, names, header and trailer in the order parse_archive expects. data_pos
// and name_pos run ahead of the output, so each directory record can point at a name that is
// appended later.
std::string ArchiveImage::bytes() const {
    std::string out = exec;
    for (const StoredFile& f : files) out += f.data;
    size_t data_pos = exec.size();
    size_t name_pos = names_pos();
    for (const StoredFile& f : files) {
        std::string rec(22, '\0');
        put_le32(rec, 0, static_cast<int32_t>(name_pos));
        put_le32(rec, 4, static_cast<int32_t>(data_pos));
        put_le32(rec, 8, static_cast<int32_t>(f.data.size()));
        rec[12] = static_cast<char>(f.year);
        rec[13] = static_cast<char>(f.month);
        rec[14] = static_cast<char>(f.day);
        rec[15] = static_cast<char>(f.hour);
        rec[16] = static_cast<char>(f.minute);
        rec[17] = static_cast<char>(f.second);
        out += rec;
        data_pos += f.data.size();
        name_pos += f.name.size() + 2;
    }
    for (const StoredFile& f : files) {
        // The length has to fit one byte, which allows names of up to 253 bytes.
        out += static_cast<char>(f.name.size() + 2);
        out += f.name;
        out += '\0';
    }
    std::string header(20, '\0');
    header.replace(0, 4, "Flst");
    put_le32(header, 4, static_cast<int32_t>(dir_pos()));
    put_le32(header, 8, static_cast<int32_t>(names_pos()));
    put_le16(header, 12, static_cast<uint16_t>(files.size()));
    put_le32(header, 14, static_cast<int32_t>(exec.size()));
    put_le16(header, 18, static_cast<uint16_t>(header_pos() - names_pos()));
    out += header;
    std::string trailer(8, '\0');
    put_le32(trailer, 0, static_cast<int32_t>(header_pos()));
    trailer.replace(4, 4, "Ovra");
    out += trailer;
    return out;
}

// Adds two rules to those of parse_archive: at least one entry, and no empty names. "no trailer"
// is returned without complaint, so a test can also pass a plain program; another problem fails
// the running test, but the result still comes back.
ParsedArchive parse_written(const std::string& bytes) {
    ParsedArchive p = parse_archive(bytes);
    if (p.archive() && p.entries.empty()) p.problem = "empty directory";
    for (const ParsedEntry& e : p.entries)
        if (p.archive() && e.name.empty()) p.problem = "name record";
    if (p.problem != "no trailer") {
        EXPECT_EQ(p.problem, "") << "an archive as the program writes it";
    }
    return p;
}

namespace {

// Overloads the signed put_le32 above: the uint32_t arguments in pe_signed pick this one, plain
// int literals pick the other, and both store the same bytes.
void put_le32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

// Fills in just a few PE header fields of a 1000-byte block of zeros. The signature sits at 64,
// the 20-byte file header follows it, and so the optional header starts at 64 + 24 = 88.
std::string pe_program_bytes() {
    std::string b(1000, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    put_le32(b, 60, 64);
    // The explicit length is needed because a plain literal would end at its first 0 byte.
    b.replace(64, 4, std::string("PE\0\0", 4));
    b[64 + 4] = static_cast<char>(0x64);  // machine: x86-64
    b[64 + 5] = static_cast<char>(0x86);
    // 240 is 112 bytes of fixed PE32+ fields plus 16 data directories of 8 bytes.
    b[64 + 20] = static_cast<char>(240);  // size of the optional header
    b[64 + 24] = 0x0b;                    // PE32+
    b[64 + 25] = 0x02;
    put_le32(b, 64 + 24 + 108, 16);  // data directories
    return b;
}

// Expects the header layout of pe_program_bytes. The table must start on a multiple of 8, so
// padding comes first and the directory entry takes the padded size as its file offset: 1000 bytes
// need no padding and become 1024, while 1001 would get 7 bytes.
std::string pe_signed(std::string b) {
    b.append((8 - b.size() % 8) % 8, '\0');
    // The first field, 0x18, is the whole table's length: 8 bytes of header plus 16 of filler.
    const std::string table = std::string("\x18\x00\x00\x00\x00\x02\x02\x00", 8) + std::string(16, 'S');
    // Data directory 4 is the certificate table, and unlike the others it holds a file offset, not
    // a memory address.
    put_le32(b, 64 + 24 + 112 + 4 * 8, static_cast<uint32_t>(b.size()));
    put_le32(b, 64 + 24 + 112 + 4 * 8 + 4, static_cast<uint32_t>(table.size()));
    return b + table;
}

}  // namespace ovra_test
