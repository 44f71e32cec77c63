#include "commands/list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_state.h"
#include "archive/select.h"
#include "host/host_console.h"

namespace {

// Text longer than width is not cut; it pushes the later columns right. The caller provides the
// room.
char* put_padded(char* out, const char* text, size_t length, size_t width) {
    std::memcpy(out, text, length);
    out += length;
    while (length++ < width) *out++ = ' ';
    return out;
}

char* put_number(char* out, long value, size_t width) {  // as %-<width>li
    char digits[24];
    size_t n = 0;
    // Negating in unsigned arithmetic keeps the most negative long defined. Digits then fill the
    // buffer from its end: 1205 takes the last four places and gets 12 blanks at width 16.
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[sizeof digits - 1 - n++] = '-';
    return put_padded(out, digits + sizeof digits - n, n, width);
}

char* put_two_digits(char* out, unsigned value) {  // as %02i
    // A third digit appears only from 100 on: 7 gives 07, 107 gives 107. Values must stay below
    // 1000, as the hundreds go out as one character.
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

// A row behind its name column, byte for byte what
// "\xB3%-16li\xB3%-16li\xB3%02i:%02i:%02i\xB3%02i.%02i.%02i\n" gives.
size_t format_row_tail(char* row, const DirEntry* e) {
    char* out = row;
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
    // No null is written, so the caller must use this length.
    return static_cast<size_t>(out - row);
}

}  // namespace

void list_archive(const CommandRequest& request) {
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
    SelectionCursor selection = selection_of(archive_state.dir_list, request.options.pattern_list);
    while (DirEntry* e = next_selected_entry(&selection)) {
        // The name column is filled by the name's own length: on a terminal a control code in it
        // takes more bytes, yet one column.
        int length = name_length(e->name);
        rows += con_name(name_chars(e->name));
        if (length < 20) rows.append(static_cast<size_t>(20 - length), ' ');
        rows.append(row, format_row_tail(row, e));
        if (rows.size() >= size_t{64} * 1024) {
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
