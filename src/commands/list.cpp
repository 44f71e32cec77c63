#include "commands/list.h"

#include <cstdio>
#include <string>

#include "archive/archive_state.h"
#include "archive/load_directory.h"
#include "archive/select.h"
#include "host/host_console.h"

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
        int n = std::snprintf(row, sizeof row, "%-20s\xB3%-16li\xB3%-16li\xB3%02i:%02i:%02i\xB3%02i.%02i.%02i\n",
                              name_chars(e->name), static_cast<long>(e->size), static_cast<long>(e->filepos), e->hour,
                              e->minute, e->second, e->day, e->month, e->year);
        rows.append(row, static_cast<size_t>(n));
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
