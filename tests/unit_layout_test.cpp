// Record encoding against the worked example of the format (1,101 bytes).
#include <gtest/gtest.h>

#include <cstring>

#include "archive/layout.h"
#include "test_support.h"

using namespace ovra_test;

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
    const uint8_t expected[HEADER_SIZE] = {'F', 'l', 's', 't', 0xF7, 0x03, 0, 0, 0x23, 0x04, 0, 0,
                                           2,   0,   0xE8, 0x03, 0, 0, 14, 0};
    EXPECT_EQ(0, std::memcmp(raw, expected, HEADER_SIZE));
    FilelistHeader back = decode_header(raw);
    EXPECT_EQ(back.dir_pos, 1015);
    EXPECT_EQ(back.names_pos, 1059);
    EXPECT_EQ(back.file_count, 2);
    EXPECT_EQ(back.exec_size, 1000);
    EXPECT_EQ(back.names_size, 14);

    ArchiveTrailer t = {1073, {'O', 'v', 'r', 'a'}};
    uint8_t rt[TRAILER_SIZE];
    encode_trailer(t, rt);
    const uint8_t et[TRAILER_SIZE] = {0x31, 0x04, 0, 0, 'O', 'v', 'r', 'a'};
    EXPECT_EQ(0, std::memcmp(rt, et, TRAILER_SIZE));
    EXPECT_EQ(decode_trailer(rt).header_pos, 1073);
}
