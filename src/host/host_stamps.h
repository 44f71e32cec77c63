#pragma once
// DOS date and time words <-> host time (local time, two-second steps, 1980 to 2107).
#include <cstdint>
#include <ctime>

// Called once at start: the local time zone is read once, not at every conversion.
void stamps_init();
void unix_to_dos_stamp(time_t t, uint16_t* date, uint16_t* time);

// A stamp's fields (local time; month 1 to 12) as host time. Header-only, for the reader's
// add-ons as well, which have the fields from ovra_entry.
inline time_t local_stamp_to_unix(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
inline time_t dos_stamp_to_unix(uint16_t date, uint16_t time) {
    return local_stamp_to_unix((date >> 9) + 1980, (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F,
                               (time & 0x1F) * 2);
}
