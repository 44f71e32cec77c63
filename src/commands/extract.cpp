#include "commands/extract.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive_state.h"
#include "archive/load_directory.h"
#include "archive/select.h"
#include "fileio/copy.h"
#include "fileio/output_file.h"
#include "host/dos_names.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "host/host_keys.h"
#include "host/host_paths.h"
#include "host/host_undo.h"
#include "support/alloc.h"
#include "support/fail.h"
#include "support/prompts.h"

namespace {

char* name_buffer = nullptr;

// The output file being written: removed if the program ends before it is complete.
int output_fd = -1;

// A stored name made to land under the current directory: no drive, no leading separators,
// no ".." component, a file name at its end. Empty when there is no such form. An empty or a
// bare drive component is refused too: the part behind it, taken as the last component (e) or
// as a directory of the walk (x), would start at the root.
std::string safe_stored_name(const char* stored) {
    const char* p = stored;
    if (has_drive_letter(p)) p += 2;
    while (*p == '\\' || *p == '/') ++p;
    std::string name = p;
    if (name.empty() || name.back() == '\\' || name.back() == '/') return std::string();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        size_t length = end - start;
        if (length == 0 || (length == 2 && name.compare(start, 2, "..") == 0)) return std::string();
        if (length == 2 && has_drive_letter(name.c_str() + start)) return std::string();
        start = end + 1;
    }
    return name;
}

}  // namespace

bool file_exists(const char* name) {
    int fd = host_open_read(name);
    if (fd < 0) return false;
    host_close(fd);
    return true;
}

void extract_entries(char command, const char* archive_path) {
    int archive_fd = archive_state.archive_fd;
    name_buffer = static_cast<char*>(xmalloc(65));
    load_directory(archive_path);

    bool refused = false;
    int64_t archive_position = -1;  // where the archive stands after the last copy
    while (DirEntry* e = next_selected_entry()) {
        std::string safe = safe_stored_name(name_chars(e->name));
        if (safe.empty()) {
            con_printf("Skipping unsafe name %s!\n", name_chars(e->name));
            refused = true;
            continue;
        }
        const char* candidate = name_chars(e->name);  // shown while copying
        const char* source = safe.c_str();            // what the output name comes from
        bool skip = false;
        bool existing = false;
        const char* output;
        for (;;) {
            output = command == 'e' ? path_basename(source) : source;
            existing = file_exists(output);
            if (!existing) break;
            con_printf("File already exists! Overwrite? [Y/N]");
            if (ask_yes_no()) break;
            con_printf("OK to extract to a new filename? [Y/N]");
            if (!ask_yes_no()) {
                skip = true;
                break;
            }
            con_printf("Please enter filename: ");
            if (line_read(name_buffer, 64) < 0) {
                con_printf("\n");  // no more input: the entry is skipped
                skip = true;
                break;
            }
            if (char* newline = std::strchr(name_buffer, '\n')) *newline = '\0';
            candidate = name_buffer;
            source = name_buffer;
        }
        if (skip) continue;
        // A file that cannot be opened for reading is not the archive, which is open for reading.
        if (existing && host_is_same_file(archive_fd, output)) {
            con_printf("Skipping %s: it is the archive being read!\n", output);
            refused = true;
            continue;
        }

        output_fd = create_output_file(output);
        int undo = undo_remove(resolve_name(output).c_str(), &output_fd);
        if (archive_position != e->filepos && host_seek(archive_fd, e->filepos, HOST_SEEK_SET) != e->filepos)
            fail_read(archive_path, host_error_text());
        copy_with_progress({archive_fd, archive_path}, {output_fd, output}, static_cast<uint32_t>(e->size), candidate);
        archive_position = static_cast<int64_t>(e->filepos) + e->size;
        uint16_t date, time;
        stamp_pack(*e, &date, &time);
        host_set_stamp(output_fd, date, time);
        int fd = output_fd;
        output_fd = -1;
        if (host_close(fd) != 0) fail_write(output);  // the undo removes the incomplete file
        undo_disarm(undo);
    }
    con_printf("Files extracted!\n");
    std::free(name_buffer);
    name_buffer = nullptr;
    if (refused) host_exit(-1);
}
