#include "commands/list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_state.h"
#include "archive/load_directory.h"
#include "archive/select.h"
#include "host/host_console.h"

namespace {

char* put_padded(char* out, const char* text, size_t length, size_t width) {
    std::memcpy(out, text, length);
    out += length;
    while (length++ < width) *out++ = ' ';
    return out;
}

char* put_number(char* out, long value, size_t width) {  // as %-<width>li
    char digits[24];
    size_t n = 0;
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[sizeof digits - 1 - n++] = '-';
    return put_padded(out, digits + sizeof digits - n, n, width);
}

char* put_two_digits(char* out, unsigned value) {  // as %02i
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

// One row, byte for byte what "%-20s\xB3%-16li\xB3%-16li\xB3%02i:%02i:%02i\xB3%02i.%02i.%02i\n" gives.
size_t format_row(char* row, const DirEntry* e) {
    const char* name = name_chars(e->name);
    char* out = put_padded(row, name, std::strlen(name), 20);
    *out++ = '\xB3';
    out = put_number(out, e->size, 16);
    *out++ = '\xB3';
    out = put_number(out, e->filepos, 16);
    *out++ = '\xB3';
    out = put_two_digits(out, e->hour);
    *out++ = ':';
    out = put_two_digits(out, e->minute);
    *out++ = ':';
    out = put_two_digits(out, e->second);
    *out++ = '\xB3';
    out = put_two_digits(out, e->day);
    *out++ = '.';
    out = put_two_digits(out, e->month);
    *out++ = '.';
    out = put_two_digits(out, e->year);
    *out++ = '\n';
    return static_cast<size_t>(out - row);
}

}  // namespace

void list_archive(const char* archive_path) {
    load_directory(archive_path);

    con_printf(
        "\nFilename            \xB3Size            \xB3"
        "Filepos         \xB3Time    \xB3"
        "Date    \n");
    con_printf(
        "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
        "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
        "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
        "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n");
    // Rows are gathered and written in large pieces: the bytes are the same as one write each.
    std::string rows;
    char row[512];
    while (DirEntry* e = next_selected_entry()) {
        rows.append(row, format_row(row, e));
        if (rows.size() >= 64 * 1024) {
            con_write(rows.data(), rows.size());
            rows.clear();
        }
    }
    con_write(rows.data(), rows.size());
    con_printf(
        "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
        "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
        "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
        "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n");
}
