// Arbitrary bytes as the archive file of the list command: trailer and header checks, the
// directory and names block, the exec entry and the table walk, all as `ovra l FILE` runs
// them. host_exit throws in this build, so refusals end the input, not the process.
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

namespace {

std::string archive_path;

void set_up() { archive_path = fuzz_archive_path(""); }

void write_archive(const uint8_t* data, size_t size) { fuzz_write_file(archive_path, data, size); }

// What a loaded directory must be, whatever the file held: the array in link order, the
// count as the header says plus the exec entry, names terminated where their length says,
// every entry's data inside the file.
void check_loaded_directory(int64_t file_length) {
    const FilelistHeader& h = archive_state.archive_header.header;
    int32_t count = 0;
    for (const DirEntry* e = archive_state.dir_list; e != nullptr; e = e->next, ++count) {
        if (count >= h.file_count || e != &archive_state.dir_list[count]) std::abort();
        if (std::strlen(name_chars(e->name)) != static_cast<size_t>(name_length(e->name))) std::abort();
        if (e->filepos < 0 || e->size < 0 || int64_t{e->filepos} + e->size > file_length) std::abort();
    }
    if (count != h.file_count || count < 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (set_up(), true);
    (void)ready;
    write_archive(data, size);

    CommandRequest request = fuzz_fresh_run(archive_path);
    try {
        open_command_archive(command_row('l'), &request.archive);  // l: on an archive or not at all
        list_archive(request);
        check_loaded_directory(static_cast<int64_t>(size));
        host_exit(0);
    } catch (const HostExitRequest& end) {
        // 0 after the table; 255 for no archive or a corrupt one. Nothing else may happen.
        if (end.code != 0 && end.code != 255) std::abort();
    }
    return 0;
}
