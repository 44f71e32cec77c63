#include "host/host_stamps.h"

#include <cstdlib>

void stamps_init() {
    // Without TZ the C library looks at /etc/localtime again for every conversion; naming it
    // (what an unset TZ means anyway) makes it read once.
    if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

void unix_to_dos_stamp(time_t t, uint16_t* date, uint16_t* time) {
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr) {
        tm = {};
        tm.tm_year = t < 0 ? 80 : 207;
    }
    if (tm.tm_year < 80) {
        *date = (0 << 9) | (1 << 5) | 1;
        *time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
}
