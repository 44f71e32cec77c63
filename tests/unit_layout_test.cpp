// Record encoding against the worked example of the format (1,101 bytes).
#include <gtest/gtest.h>

#include <cstring>

#include "archive/layout.h"
#include "archive/layout_check.h"
#include "test_support.h"

using namespace ovra_test;

// Checks the byte layout of an archive's records and the bounds checks run on them, using one
// small archive whose positions are known by hand. The encoding tests compare raw bytes with
// literal arrays and then decode, so a matching mistake in both directions would still show. The
// checking tests follow the reading order: trailer from the end of the file, header from the
// trailer, then directory and names from the header. Each damage table starts from that good
// archive and spoils it in one way, so a failing case points at one rule.
TEST(Layout, HeaderAndTrailerRoundTripLittleEndian) {
    FilelistHeader h;
    std::memcpy(h.magic, "Flst", 4);
    h.dir_pos = 1015;
    h.names_pos = 1059;
    h.file_count = 2;
    h.exec_size = 1000;
    h.names_size = 14;
    uint8_t raw[HEADER_SIZE];
    encode_header(h, raw);
    // Offsets are 0 magic, 4 dir_pos, 8 names_pos, 12 file_count (two bytes), 14 exec_size, 18
    // names_size (two bytes). The fields are packed without padding: exec_size starts at 14, which
    // is not a multiple of four.
    const uint8_t expected[HEADER_SIZE] = {'F', 'l', 's', 't', 0xF7, 0x03, 0, 0, 0x23, 0x04,
                                           0,   0,   2,   0,   0xE8, 0x03, 0, 0, 14,   0};
    EXPECT_EQ(0, std::memcmp(raw, expected, HEADER_SIZE));
    FilelistHeader back = decode_header(raw);
    EXPECT_EQ(back.dir_pos, 1015);
    EXPECT_EQ(back.names_pos, 1059);
    EXPECT_EQ(back.file_count, 2);
    EXPECT_EQ(back.exec_size, 1000);
    EXPECT_EQ(back.names_size, 14);

    // 1073 is 0x431, stored as 31 04 00 00. The magic follows the number here, while in the header
    // it comes first.
    ArchiveTrailer t = {1073, {'O', 'v', 'r', 'a'}};
    uint8_t rt[TRAILER_SIZE];
    encode_trailer(t, rt);
    const uint8_t et[TRAILER_SIZE] = {0x31, 0x04, 0, 0, 'O', 'v', 'r', 'a'};
    EXPECT_EQ(0, std::memcmp(rt, et, TRAILER_SIZE));
    EXPECT_EQ(decode_trailer(rt).header_pos, 1073);
}

namespace {

// The worked example: a 1000-byte executable with A.TXT (10 bytes) and B.TXT (5 bytes).
ArchiveImage worked_example() {
    ArchiveImage image;
    image.exec = pattern_bytes(1000, 3);
    // The data ends at 1000 + 10 + 5 = 1015, where the directory starts. Two 22-byte entries lead
    // to the names at 1059, two 7-byte name records to the header at 1073, and its 20 bytes to the
    // trailer at 1093.
    image.files = {{"A.TXT", "0123456789"}, {"B.TXT", "abcde"}};
    return image;
}

// The pointer goes into the string's own buffer and is not range checked, so the string must
// outlive it and stay unmodified in size.
const uint8_t* at(const std::string& bytes, size_t pos) { return reinterpret_cast<const uint8_t*>(bytes.data()) + pos; }

}  // namespace

TEST(Layout, DirEntriesOfTheWorkedExample) {
    DirEntry a{};
    a.filepos = 1000;
    a.size = 10;
    a.year = 95, a.month = 4, a.day = 3, a.hour = 14, a.minute = 5, a.second = 8;
    DirEntry b = a;
    b.filepos = 1010;
    b.size = 5;
    b.year = 207, b.month = 12, b.day = 31, b.hour = 23, b.minute = 59, b.second = 58;
    uint8_t ra[DIR_ENTRY_SIZE], rb[DIR_ENTRY_SIZE];
    // The name position is a separate argument. The first name record takes 7 bytes, so the second
    // entry gets 1059 + 7 = 1066.
    encode_dir_entry(a, 1059, ra);
    encode_dir_entry(b, 1066, rb);
    const uint8_t ea[18] = {0x23, 0x04, 0, 0, 0xE8, 0x03, 0, 0, 10, 0, 0, 0, 95, 4, 3, 14, 5, 8};
    const uint8_t eb[18] = {0x2A, 0x04, 0, 0, 0xF2, 0x03, 0, 0, 5, 0, 0, 0, 207, 12, 31, 23, 59, 58};
    // Only the first 18 of the 22 bytes are compared; the last four are reserved.
    EXPECT_EQ(0, std::memcmp(ra, ea, sizeof ea));
    EXPECT_EQ(0, std::memcmp(rb, eb, sizeof eb));

    // The same records sit at 1015 and 1037 of the 1,101-byte file.
    std::string file = worked_example().bytes();
    // This must stop the test on failure, because the reads below use fixed positions that are
    // only valid in a file of this length.
    ASSERT_EQ(file.size(), 1101u);
    EXPECT_EQ(0, std::memcmp(at(file, 1015), ea, sizeof ea));
    // The count of 7 includes itself, the five characters and the closing 0. The literal is split
    // because A and B are hex digits and would otherwise be taken into the \x07 escape.
    EXPECT_EQ(0, std::memcmp(at(file, 1059),
                             "\x07"
                             "A.TXT\0",
                             7));
    EXPECT_EQ(0, std::memcmp(at(file, 1066),
                             "\x07"
                             "B.TXT\0",
                             7));
    FilelistHeader h = decode_header(at(file, 1073));
    EXPECT_TRUE(header_magic_ok(h));
    EXPECT_EQ(h.dir_pos, 1015);
    EXPECT_EQ(h.names_pos, 1059);
    EXPECT_EQ(h.file_count, 2);
    EXPECT_EQ(h.exec_size, 1000);
    EXPECT_EQ(h.names_size, 14);
    ArchiveTrailer t = decode_trailer(at(file, 1093));
    EXPECT_TRUE(trailer_magic_ok(t));
    EXPECT_EQ(t.header_pos, 1073);

    // name_pos and the reserved bytes do not change what is read.
    uint8_t noisy[DIR_ENTRY_SIZE];
    std::memcpy(noisy, rb, DIR_ENTRY_SIZE);
    std::memset(noisy, 0xAA, 4);
    std::memset(noisy + 18, 0xFF, 4);
    DirEntry back{};
    decode_dir_entry(noisy, &back);
    EXPECT_EQ(back.filepos, 1010);
    EXPECT_EQ(back.size, 5);
    // 207 is above 127, so the year byte has to be read as unsigned.
    EXPECT_EQ(back.year, 207);
    EXPECT_EQ(back.month, 12);
    EXPECT_EQ(back.day, 31);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.minute, 59);
    EXPECT_EQ(back.second, 58);
}

TEST(Layout, SignedFieldsDecodeSigned) {
    // The same all-ones pair of bytes is used twice: as file_count it reads as -1, as names_size
    // it reads as 65535. Negative positions must survive decoding for the later checks to reject
    // them.
    uint8_t raw[HEADER_SIZE] = {'F', 'l',  's',  't',  0xFF, 0xFF, 0xFF, 0xFF, 0,    0,
                                0,   0x80, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    FilelistHeader h = decode_header(raw);
    EXPECT_EQ(h.dir_pos, -1);
    EXPECT_EQ(h.names_pos, INT32_MIN);
    EXPECT_EQ(h.file_count, -1);
    EXPECT_EQ(h.exec_size, -2);
    EXPECT_EQ(h.names_size, 65535);
    FilelistHeader big = h;
    // The largest signed 16-bit count, 0x7FFF, goes out low byte first at offsets 12 and 13.
    big.file_count = 32767;
    uint8_t out[HEADER_SIZE];
    encode_header(big, out);
    EXPECT_EQ(out[12], 0xFF);
    EXPECT_EQ(out[13], 0x7F);
}

TEST(LayoutCheck, WorkedExamplePasses) {
    std::string file = worked_example().bytes();
    int64_t length = static_cast<int64_t>(file.size());
    ArchiveTrailer t = decode_trailer(at(file, file.size() - TRAILER_SIZE));
    EXPECT_TRUE(trailer_position_ok(t, length));
    FilelistHeader h = decode_header(at(file, static_cast<size_t>(t.header_pos)));
    EXPECT_TRUE(header_fields_ok(h, length));
    EXPECT_TRUE(directory_records_ok(h, at(file, 1015), at(file, 1059), length));
}

TEST(LayoutCheck, TrailerPosition) {
    const int64_t length = 1101;
    struct Case {
        int32_t header_pos;
        bool ok;
    };
    // A 20-byte header and the 8-byte trailer must fit after header_pos: 1073 + 28 = 1101 just
    // fits, 1074 does not. INT32_MAX + 28 would not fit in 32 bits.
    const Case cases[] = {{1073, true}, {0, true},          {1074, false},     {1101, false},
                          {-1, false},  {INT32_MAX, false}, {INT32_MIN, false}};
    for (const Case& c : cases)
        EXPECT_EQ(trailer_position_ok(ArchiveTrailer{c.header_pos, {'O', 'v', 'r', 'a'}}, length), c.ok)
            << c.header_pos;
    // 28 bytes is the shortest possible length, with the header at 0 and the trailer right behind
    // it.
    EXPECT_FALSE(trailer_position_ok(ArchiveTrailer{0, {'O', 'v', 'r', 'a'}}, 27));
    EXPECT_TRUE(trailer_position_ok(ArchiveTrailer{0, {'O', 'v', 'r', 'a'}}, 28));
}

TEST(LayoutCheck, HeaderFields) {
    std::string file = worked_example().bytes();
    const int64_t length = 1101;
    const FilelistHeader good = decode_header(at(file, 1073));
    struct Case {
        const char* what;
        void (*damage)(FilelistHeader&);
        bool ok;
    };
    // Each block is tested against the file length, not against its neighbours: a directory at
    // 1057 overlaps the names and is still accepted. Signs need their own test, since a dir_pos of
    // -22 plus 44 bytes ends at 22, inside the file.
    const Case cases[] = {
        {"unchanged", [](FilelistHeader&) {}, true},
        {"file_count 0", [](FilelistHeader& h) { h.file_count = 0; }, true},
        {"negative file_count", [](FilelistHeader& h) { h.file_count = -1; }, false},
        {"directory past the end", [](FilelistHeader& h) { h.file_count = 4000; }, false},
        {"directory ends at the end", [](FilelistHeader& h) { h.dir_pos = 1101 - 44; }, true},
        {"directory one byte past", [](FilelistHeader& h) { h.dir_pos = 1101 - 43; }, false},
        {"negative dir_pos", [](FilelistHeader& h) { h.dir_pos = -22; }, false},
        {"huge dir_pos", [](FilelistHeader& h) { h.dir_pos = INT32_MAX; }, false},
        {"names past the end", [](FilelistHeader& h) { h.names_pos = 1100; }, false},
        {"names_size past the end", [](FilelistHeader& h) { h.names_size = 65535; }, false},
        {"negative names_pos", [](FilelistHeader& h) { h.names_pos = -1; }, false},
        {"exec_size past the end", [](FilelistHeader& h) { h.exec_size = 1102; }, false},
        {"negative exec_size", [](FilelistHeader& h) { h.exec_size = -1; }, false},
    };
    for (const Case& c : cases) {
        FilelistHeader h = good;
        c.damage(h);
        EXPECT_EQ(header_fields_ok(h, length), c.ok) << c.what;
    }
}

TEST(LayoutCheck, DirectoryRecords) {
    const std::string good = worked_example().bytes();
    const int64_t length = 1101;
    struct Case {
        const char* what;
        // Damage gets both the bytes and the decoded header, because the check takes names_size
        // from the header structure and the records from the file.
        void (*damage)(std::string& file, FilelistHeader& h);
        bool ok;
    };
    // clang-format off
    const Case cases[] = {
        {"unchanged", [](std::string&, FilelistHeader&) {}, true},
        {"L of 0", [](std::string& f, FilelistHeader&) { f[1059] = 0; }, false},
        {"L of 1", [](std::string& f, FilelistHeader&) { f[1059] = 1; }, false},
        {"L of 2 (empty name)", [](std::string& f, FilelistHeader& h) { f[1059] = 2; f[1060] = 0; h.names_size = 9; f[1061] = 7; std::memcpy(&f[1062], "B.TXT", 6); }, true},
        {"last record past the block", [](std::string& f, FilelistHeader&) { f[1066] = 8; }, false},
        {"names block shorter than its records", [](std::string&, FilelistHeader& h) { h.names_size = 13; }, false},
        {"second record outside the block", [](std::string&, FilelistHeader& h) { h.names_size = 7; }, false},
        {"no 0 byte at the end", [](std::string& f, FilelistHeader&) { f[1072] = 'X'; }, false},
        {"first record's 0 byte missing", [](std::string& f, FilelistHeader&) { f[1065] = 'X'; }, false},
        {"data past the end", [](std::string& f, FilelistHeader&) { put_le32(f, 1037 + 8, 92); }, false},
        {"data up to the end", [](std::string& f, FilelistHeader&) { put_le32(f, 1037 + 8, 91); }, true},
        {"filepos past the end", [](std::string& f, FilelistHeader&) { put_le32(f, 1015 + 4, 1102); }, false},
        {"negative filepos", [](std::string& f, FilelistHeader&) { put_le32(f, 1015 + 4, -1); }, false},
        {"negative size", [](std::string& f, FilelistHeader&) { put_le32(f, 1015 + 8, -5); }, false},
        {"filepos + size overflow 32 bits",
         [](std::string& f, FilelistHeader&) { put_le32(f, 1015 + 4, INT32_MAX); put_le32(f, 1015 + 8, INT32_MAX); }, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh copy for each case keeps damage from piling up.
        std::string file = good;
        FilelistHeader h = decode_header(at(good, 1073));
        c.damage(file, h);
        // Name records are found by stepping over their counts, not through name_pos: in the
        // empty-name case the second record moves to 1061 while its entry still says 1066, and the
        // result is true. A count below 2 has no room for itself and the 0 byte. For data, filepos
        // 1010 + 91 ends exactly at 1101, and 92 goes one byte past.
        EXPECT_EQ(directory_records_ok(h, at(file, 1015), at(file, 1059), length), c.ok) << c.what;
    }
}
