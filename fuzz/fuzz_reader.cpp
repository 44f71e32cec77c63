// Arbitrary bytes as an archive for the reader library, side by side with the list command:
// the reader must accept exactly what the loader accepts, give a code for everything else,
// and hand out only entries whose bytes lie inside the file. host_exit throws in this build.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "archive/archive_state.h"
#include "commands/list.h"
#include "archive/select.h"
#include "commands/open_archive.h"
#include "frontend/command_table.h"
#include "fileio/collect.h"
#include "host/host_paths.h"
#include "support/options.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "fuzz_support.h"
#include "ovra/reader.h"

namespace {

std::string archive_path;

void set_up() { archive_path = fuzz_archive_path("reader-"); }

void write_archive(const uint8_t* data, size_t size) { fuzz_write_file(archive_path, data, size); }

// The list command's verdict: 0 after the table, 255 for no archive or a corrupt one.
int list_verdict() {
    CommandRequest request = fuzz_fresh_run(archive_path);
    try {
        open_command_archive(command_row('l'), &request.archive);  // l: on an archive or not at all
        list_archive(request);
        host_exit(0);
    } catch (const HostExitRequest& end) {
        return end.code;
    }
    return -1;
}

void check_entries(const ovra_archive* a, const uint8_t* data, size_t size) {
    static char buffer[1 << 16];
    for (size_t k = 0; k < ovra_entry_count(a); ++k) {
        ovra_entry e;
        if (ovra_entry_at(a, k, &e) != OVRA_OK) std::abort();
        if (e.offset > size || e.size > size - e.offset) std::abort();
        if (std::strlen(e.name) != e.name_length) std::abort();
        size_t index = k + 1;
        if (ovra_find(a, e.name, &index) != OVRA_OK || index > k) std::abort();
        // The tail of the entry, and the end: the bytes of the file, then nothing.
        uint64_t from = e.size > sizeof buffer ? e.size - sizeof buffer : 0;
        size_t got = 0;
        if (ovra_read(a, k, from, buffer, sizeof buffer, &got) != OVRA_OK || got != e.size - from) std::abort();
        if (got > 0 && std::memcmp(buffer, data + e.offset + from, got) != 0) std::abort();
        if (ovra_read(a, k, e.size, buffer, 1, &got) != OVRA_OK || got != 0) std::abort();
        if (ovra_read(a, k, e.size + 1, buffer, 1, &got) != OVRA_E_OFFSET) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (set_up(), true);
    (void)ready;
    write_archive(data, size);

    ovra_archive* a = nullptr;
    ovra_error e = ovra_open(archive_path.c_str(), &a);
    if (e == OVRA_OK)
        check_entries(a, data, size);
    else if (a != nullptr || (e != OVRA_E_NOT_ARCHIVE && e != OVRA_E_CORRUPT))
        std::abort();
    ovra_close(a);

    int verdict = list_verdict();
    if ((e == OVRA_OK) != (verdict == 0) || (verdict != 0 && verdict != 255)) std::abort();
    return 0;
}
