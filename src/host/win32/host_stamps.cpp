#include "host/host_stamps.h"

#include "host/win32/win_host.h"

namespace {

// Seconds between 1601-01-01 (FILETIME) and 1970-01-01 (time_t).
constexpr int64_t EPOCH_DIFFERENCE = 11644473600LL;

}  // namespace

void stamps_init() {}  // the system keeps the time zone itself

void unix_to_dos_stamp(time_t t, uint16_t* date, uint16_t* time) {
    uint64_t ticks = static_cast<uint64_t>((static_cast<int64_t>(t) + EPOCH_DIFFERENCE) * 10000000LL);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    win::filetime_to_dos(ft, date, time);
}
