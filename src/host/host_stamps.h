#pragma once
// DOS date and time words <-> host time (local time, two-second steps, 1980 to 2107).
#include <cstdint>
#include <ctime>

// Called once at start: the local time zone is read once, not at every conversion.
void stamps_init();
void unix_to_dos_stamp(time_t t, uint16_t* date, uint16_t* time);
time_t dos_stamp_to_unix(uint16_t date, uint16_t time);
