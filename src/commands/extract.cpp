#include "commands/extract.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/entry_ranges.h"
#include "archive/load_directory.h"
#include "archive/select.h"
#include "fileio/copy.h"
#include "fileio/output_file.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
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
int output_undo = -1;

// Creates the output file (replacing one only when asked) and arms its removal in the same
// step; the handle, or what create_new_output_file gives.
int create_armed(const char* output, bool replace, OutputWalk* walk) {
    undo_hold_signals();
    int fd = replace ? create_output_file(output, walk) : create_new_output_file(output, walk);
    if (fd >= 0) {
        output_fd = fd;
        // Removed by its directory's handle, so that no link put on the way meanwhile is followed.
        output_undo = walk->created_dir >= 0 ? undo_remove_at(walk->created_dir, walk->created_name.c_str(),
                                                              walk->created.c_str(), &output_fd)
                                             : undo_remove(walk->created.c_str(), &output_fd);
        walk->created_dir = -1;  // the undo's now
    }
    undo_release_signals();
    return fd;
}

// A stored name made to land under the current directory: no drive, no leading separators,
// no "." or ".." component, a file name at its end, no control code (DOS cannot make such a
// name). Empty when there is no such form. An empty or a bare drive component is refused too:
// the part behind it, taken as the last component (e) or as a directory of the walk (x), would
// start at the root. A component the host cannot hold as a name (Windows: a device name, a
// trailing dot or blank) is refused as well.
std::string safe_stored_name(const char* stored) {
    for (const char* c = stored; *c; ++c)
        if (dos_control_code(static_cast<unsigned char>(*c))) return std::string();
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
        if (length == 0 || (length == 1 && name[start] == '.') || (length == 2 && name.compare(start, 2, "..") == 0))
            return std::string();
        if (length == 2 && has_drive_letter(name.c_str() + start)) return std::string();
        if (host_unsafe_component(name.c_str() + start, length)) return std::string();
        start = end + 1;
    }
    return name;
}

// At most this many DOS characters of a typed name are kept: name_buffer holds them.
constexpr size_t TYPED_NAME_CHARS = 63;
// What is read of a typed line: far more than 63 characters take, composed or not.
constexpr size_t TYPED_LINE_KEPT = 4096;

// The typed name is host text: in code page 437 from here on, into name_buffer, its first 63
// DOS characters (a UTF-8 character counts one). A name DOS could not make (a character code
// page 437 lacks, a control code) cannot be created.
void typed_name_to_dos(const std::string& typed) {
    std::string dos;
    bool spelled = host_text_to_dos(typed, &dos, TYPED_NAME_CHARS);
    for (unsigned char c : dos) spelled = spelled && !dos_control_code(c);
    std::memcpy(name_buffer, dos.c_str(), dos.size() + 1);
    if (!spelled) fail_exit("Can't create file %s!\n", con_name(name_buffer).c_str());
}

}  // namespace

void extract_entries(char command, const char* archive_path) {
    int archive_fd = archive_state.archive_fd;
    name_buffer = static_cast<char*>(xmalloc(65));
    load_directory(archive_path);

    // The whole selection first: what will be written must not share bytes, so that a small
    // archive cannot be made to write the same data over and over.
    std::vector<DirEntry*> selected;
    std::vector<std::string> safe_names;
    std::vector<const DirEntry*> to_write;
    while (DirEntry* e = next_selected_entry()) {
        selected.push_back(e);
        // e writes only the last component ('\\' and '/' both separate), and judges by it alone.
        const char* stored = name_chars(e->name);
        safe_names.push_back(safe_stored_name(command == 'e' ? host_path_basename(stored) : stored));
        if (!safe_names.back().empty()) to_write.push_back(e);
    }
    const FilelistHeader& header = archive_state.archive_header.header;
    if (!entry_ranges_ok(to_write.data(), to_write.size(), archive_state.dir_list, header.exec_size, header.dir_pos))
        fail_corrupt_archive();

    bool refused = false;
    for (size_t k = 0; k < selected.size(); ++k) {
        DirEntry* e = selected[k];
        const char* stored = name_chars(e->name);
        const std::string& safe = safe_names[k];
        if (safe.empty()) {
            con_printf("Skipping unsafe name %s!\n", con_name(stored).c_str());
            refused = true;
            continue;
        }
        const char* candidate = name_chars(e->name);  // shown while copying
        const char* source = safe.c_str();            // what the output name comes from
        // The create is the test whether the name is taken: only a file or a link that is there
        // at that moment leads to the questions, and nothing is replaced without a yes.
        int fd = -1;
        const char* output;
        OutputWalk walk;
        for (;;) {
            output = command == 'e' ? host_path_basename(source) : source;
            fd = create_armed(output, false, &walk);
            if (fd != OUTPUT_EXISTS) break;
            fd = -1;
            con_printf("File already exists! Overwrite? [Y/N]");
            if (ask_yes_no()) {
                if (host_is_same_file(archive_fd, output)) {
                    con_printf("Skipping %s: it is the archive being read!\n", con_name(output).c_str());
                    refused = true;
                } else {
                    fd = create_armed(output, true, &walk);
                }
                break;
            }
            con_printf("OK to extract to a new filename? [Y/N]");
            if (!ask_yes_no()) break;
            con_printf("Please enter filename: ");
            std::string typed;
            if (line_read(&typed, TYPED_LINE_KEPT) < 0) {
                con_printf("\n");  // no more input: the entry is skipped
                break;
            }
            typed_name_to_dos(typed);
            candidate = name_buffer;
            source = name_buffer;
        }
        if (fd == OUTPUT_LINK_ON_WAY) {
            con_printf("Skipping %s: %s is a symbolic link!\n", con_name(output).c_str(),
                       con_host_name(walk.link).c_str());
            refused = true;
        }
        if (fd < 0) continue;

        copy_from_position({archive_fd, archive_path}, e->filepos, {output_fd, output}, static_cast<uint32_t>(e->size),
                           candidate);
        uint16_t date, time;
        stamp_pack(*e, &date, &time);
        host_set_stamp(output_fd, date, time);
        fd = output_fd;
        output_fd = -1;
        if (host_close(fd) != 0) fail_write(output);  // the undo removes the incomplete file
        undo_disarm(output_undo);
    }
    copy_read_ahead_end();
    con_printf("Files extracted!\n");
    std::free(name_buffer);
    name_buffer = nullptr;
    if (refused) host_exit(-1);
}
