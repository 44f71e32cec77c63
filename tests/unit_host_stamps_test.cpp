// DOS date and time words: taking them apart, packing them, and taking them from host time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "archive/layout.h"
#include "host/host_stamps.h"
#include "test_support.h"

using ovra_test::utc_time;

namespace {

struct StampCase {
    uint16_t date, time;
    int year, month, day, hour, minute, second;  // the six bytes, year as calendar year - 1900
};

// clang-format off
const StampCase kStampCases[] = {
    {0x1E83, 0x70A4, 95, 4, 3, 14, 5, 8},     // 14:05:08 on 3 April 1995
    {0x0021, 0x0000, 80, 1, 1, 0, 0, 0},      // the first DOS day
    {0xFF9F, 0xBF7D, 207, 12, 31, 23, 59, 58},  // the last DOS second
    {0x4683, 0x70A4, 115, 4, 3, 14, 5, 8},    // 2015
    {0x2E83, 0x70A4, 103, 4, 3, 14, 5, 8},    // 2003: year byte 103
    {0x0E21, 0x0001, 87, 1, 1, 0, 0, 2},
};
// clang-format on

TEST(Stamps, UnpackAndPackTable) {
    for (const StampCase& c : kStampCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "date 0x" << c.date << " time 0x" << c.time);
        DirEntry e{};
        stamp_unpack(c.date, c.time, &e);
        EXPECT_EQ(e.year, c.year);
        EXPECT_EQ(e.month, c.month);
        EXPECT_EQ(e.day, c.day);
        EXPECT_EQ(e.hour, c.hour);
        EXPECT_EQ(e.minute, c.minute);
        EXPECT_EQ(e.second, c.second);
        uint16_t date = 0, time = 0;
        stamp_pack(e, &date, &time);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
    }
}

class HostStamps : public ::testing::Test {
protected:
    std::string saved_tz;
    bool had_tz = false;
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz = tz != nullptr;
        if (had_tz) saved_tz = tz;
        use_tz("UTC");
    }
    void TearDown() override {
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void use_tz(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
};

TEST_F(HostStamps, HostTimeToDosWordsClampsAndCutsOddSeconds) {
    struct Case {
        time_t t;
        uint16_t date, time;
    };
    // clang-format off
    const Case cases[] = {
        {utc_time(1995, 4, 3, 14, 5, 8), 0x1E83, 0x70A4},
        {utc_time(1995, 4, 3, 14, 5, 9), 0x1E83, 0x70A4},    // odd second cut to the even one below
        {utc_time(1980, 1, 1, 0, 0, 0), 0x0021, 0x0000},
        {utc_time(1980, 1, 1, 0, 0, 1), 0x0021, 0x0000},
        {utc_time(1979, 12, 31, 23, 59, 59), 0x0021, 0x0000},  // before 1980: the first DOS second
        {0, 0x0021, 0x0000},
        {-86400 * 365L, 0x0021, 0x0000},
        {utc_time(2107, 12, 31, 23, 59, 58), 0xFF9F, 0xBF7D},
        {utc_time(2107, 12, 31, 23, 59, 59), 0xFF9F, 0xBF7D},
        {utc_time(2108, 1, 1, 0, 0, 0), 0xFF9F, 0xBF7D},     // after 2107: the last DOS second
        {utc_time(3000, 6, 1, 12, 0, 0), 0xFF9F, 0xBF7D},
        {utc_time(2000, 2, 29, 23, 59, 59), 0x285D, 0xBF7D},
    };
    // clang-format on
    for (const Case& c : cases) {
        uint16_t date = 0xDEAD, time = 0xBEEF;
        unix_to_dos_stamp(c.t, &date, &time);
        EXPECT_EQ(date, c.date) << "t=" << c.t;
        EXPECT_EQ(time, c.time) << "t=" << c.t;
    }
}

TEST_F(HostStamps, LocalTimeOfTheProcess) {
    use_tz("XST-2");  // two hours east of UTC
    uint16_t date = 0, time = 0;
    // 23:00 UTC on the last day of 1979 is 01:00 on 1 January 1980 there: no clamping.
    unix_to_dos_stamp(utc_time(1979, 12, 31, 23, 0, 0), &date, &time);
    EXPECT_EQ(date, 0x0021);
    EXPECT_EQ(time, 1 << 11);
    unix_to_dos_stamp(utc_time(1995, 4, 3, 12, 5, 8), &date, &time);
    EXPECT_EQ(date, 0x1E83);
    EXPECT_EQ(time, 0x70A4);
    EXPECT_EQ(dos_stamp_to_unix(0x1E83, 0x70A4), utc_time(1995, 4, 3, 12, 5, 8));
}

TEST_F(HostStamps, DosWordsBackToHostTime) {
    EXPECT_EQ(dos_stamp_to_unix(0x1E83, 0x70A4), utc_time(1995, 4, 3, 14, 5, 8));
    EXPECT_EQ(dos_stamp_to_unix(0x0021, 0x0000), utc_time(1980, 1, 1, 0, 0, 0));
    EXPECT_EQ(dos_stamp_to_unix(0xFF9F, 0xBF7D), utc_time(2107, 12, 31, 23, 59, 58));
}

}  // namespace
