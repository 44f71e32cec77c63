#include "commands/extract.h"

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "archive/entry_ranges.h"
#include "archive/load_directory.h"
#include "archive/select.h"
#include "fileio/copy.h"
#include "fileio/output_file.h"
#include "fileio/side_writers.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "host/host_keys.h"
#include "host/host_paths.h"
#include "host/host_stamps.h"
#include "host/host_unnamed.h"
#include "host/host_walk.h"
#include "support/fail.h"
#include "support/prompts.h"

namespace {

// The complete output file takes what a file it replaces had, and its name; its removal is
// disarmed in the same step. 0, or OUTPUT_EXISTS when a file or link took the name meanwhile
// (nothing of it is left then).
int name_armed(const char* output, OutputWalk* walk, UndoFile* file) {
    // A file replaced stays whole until the new one is on disk; a new name is given at once (a
    // flush per file would cost far more than the copy of a small one).
    if (walk->replace && !walk->in_place) {
        host_output_take_attributes(file->fd, *walk);
        if (!host_sync(file->fd)) fail_write(output);
    }
    return name_output_file(file, output, walk);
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
    for (size_t pos = 0; pos <= name.size();) {
        const size_t start = pos;
        const std::string_view component = next_component(name, &pos);
        if (component.empty() || component == "." || component == "..") return std::string();
        if (component.size() == 2 && has_drive_letter(name.c_str() + start)) return std::string();
        if (host_unsafe_component(name.c_str() + start, component.size())) return std::string();
    }
    return name;
}

// At most this many DOS characters of a typed name are kept.
constexpr size_t TYPED_NAME_CHARS = 63;
// What is read of a typed line: far more than 63 characters take, composed or not.
constexpr size_t TYPED_LINE_KEPT = 4096;

// The typed name is host text: in code page 437 from here on, its first 63 DOS characters (a
// UTF-8 character counts one). A name DOS could not make (a character code page 437 lacks, a
// control code) cannot be created.
std::string typed_name_to_dos(const std::string& typed) {
    std::string dos;
    bool spelled = host_text_to_dos(typed, &dos, TYPED_NAME_CHARS);
    for (unsigned char c : dos) spelled = spelled && !dos_control_code(c);
    if (!spelled) fail_exit("Can't create file %s!\n", con_name(dos).c_str());
    return dos;
}

// A typed name with a component the host cannot hold as a name (Windows: a device name, a
// trailing dot or blank) is refused as a stored one is.
bool typed_name_unsafe(const std::string& typed) {
    for (size_t pos = 0; pos <= typed.size();) {
        const size_t start = pos;
        const std::string_view component = next_component(typed, &pos);
        if (host_unsafe_component(typed.c_str() + start, component.size())) return true;
    }
    return false;
}

// The entries selected, each with its safe name (empty: refused). What will be written must not
// share bytes, so that a small archive cannot be made to write the same data over and over.
struct ExtractPlan {
    std::vector<DirEntry*> selected;
    std::vector<std::string> safe_names;
};

ExtractPlan plan_extraction(const Command& command, const PatternList& patterns) {
    ExtractPlan plan;
    std::vector<const DirEntry*> to_write;
    SelectionCursor selection = selection_of(archive_state.dir_list, patterns);
    while (DirEntry* e = next_selected_entry(&selection)) {
        plan.selected.push_back(e);
        // e writes only the last component ('\\' and '/' both separate), and judges by it alone.
        const char* stored = name_chars(e->name);
        plan.safe_names.push_back(safe_stored_name(command.keeps_paths ? stored : host_path_basename(stored)));
        if (!plan.safe_names.back().empty()) to_write.push_back(e);
    }
    const FilelistHeader& header = archive_state.archive_header.header;
    if (!entry_ranges_ok(to_write.data(), to_write.size(), archive_state.dir_list, header.exec_size, header.dir_pos))
        fail_corrupt_archive();
    return plan;
}

// Where one entry goes: the output file created and armed (fd -1: the entry is skipped), its
// name, the name shown while copying, and the walk that names the file once complete.
struct OutputChoice {
    int fd = -1;
    UndoFile file;
    const char* output = nullptr;
    const char* shown = nullptr;
    OutputWalk walk;
};

// The test whether the name is taken comes before the copy: only a file or a link that is there
// at that moment leads to the questions, and nothing is replaced without a yes. A name typed
// goes into *typed_name.
OutputChoice choose_output(const Command& command, const DirEntry* e, const std::string& safe, std::string* typed_name,
                           bool* refused) {
    OutputChoice c;
    c.shown = name_chars(e->name);
    const char* source = safe.c_str();  // what the output name comes from
    OutputWalk& walk = c.walk;
    for (;;) {
        c.output = command.keeps_paths ? source : host_path_basename(source);
        c.fd = create_new_output_file(c.output, &walk, &c.file);
        if (c.fd != OUTPUT_EXISTS) break;
        c.fd = -1;
        con_printf("File already exists! Overwrite? [Y/N]");
        if (ask_yes_no()) {
            if (host_is_same_file(archive_state.archive_fd, c.output)) {
                con_printf("Skipping %s: it is the archive being read!\n", con_name(c.output).c_str());
                *refused = true;
            } else {
                c.fd = create_output_file(c.output, &walk, &c.file);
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
        *typed_name = typed_name_to_dos(typed);
        c.shown = typed_name->c_str();
        source = typed_name->c_str();
        if (typed_name_unsafe(*typed_name)) {
            con_printf("Skipping unsafe name %s!\n", con_name(*typed_name).c_str());
            *refused = true;
            break;
        }
    }
    if (c.fd == OUTPUT_LINK_ON_WAY) {
        con_printf("Skipping %s: %s is a symbolic link!\n", con_name(c.output).c_str(),
                   con_host_name(walk.link).c_str());
        *refused = true;
    }
    return c;
}

// The entry's bytes and stamp into the output file chosen, which then gets its name. False when
// a file or link took the name meanwhile: nothing of the entry is left, the questions come again.
bool write_entry(CopyReadAhead* ahead, CopyEnd archive, const DirEntry* e, OutputChoice* c) {
    copy_from_position(ahead, archive, e->filepos, {c->fd, c->output}, static_cast<uint32_t>(e->size), c->shown);
    uint16_t date, time;
    stamp_pack(*e, &date, &time);
    host_set_stamp(c->fd, date, time);
    int named = name_armed(c->output, &c->walk, &c->file);  // the undo removes the incomplete file
    host_output_release(&c->walk);
    if (named == OUTPUT_EXISTS) return false;  // nothing of it is left
    if (host_close(c->file.fd) != 0) fail_write(c->output);
    return true;
}

// A name that another file takes each time the entry is to get it is given up after this many
// tries, so that no name makes the run loop.
constexpr int NAME_TRIES = 5;

// One run of e or x: what is written in order, and the workers beside.
struct ExtractRun {
    const Command* command;
    ExtractPlan plan;
    CopyEnd archive;
    CopyReadAhead ahead;     // the archive's small entries, read on ahead
    std::string typed_name;  // the name typed for the entry in hand
    bool refused = false;
    SideWriters side;
    bool beside = false;        // entries may go to the workers
    uint32_t beside_least = 0;  // those of fewer bytes go in order
};

// Entry k written in order, its output name made from source: its questions where the name is
// taken, and again when it is taken meanwhile.
void write_in_order(ExtractRun* run, size_t k, std::string source) {
    const DirEntry* e = run->plan.selected[k];
    for (int tries = 1;; ++tries) {
        OutputChoice c = choose_output(*run->command, e, source, &run->typed_name, &run->refused);
        if (c.fd < 0 || write_entry(&run->ahead, run->archive, e, &c)) break;
        source = std::string(c.output);
        if (tries < NAME_TRIES) continue;
        con_printf("Skipping %s: another file takes its name each time!\n", con_name(source).c_str());
        run->refused = true;
        break;
    }
}

// The entries the workers have done, in order, up to one not done yet (all: every one); those
// handed back are written in order in their turn.
void settle(ExtractRun* run, bool all) {
    if (!run->beside && !side_writers_busy(&run->side)) return;
    SideJob back;
    while (side_writers_settle(&run->side, all, &back)) {
        if (back.step == SideStep::failed) run->beside = false;  // in order from now on
        write_in_order(run, back.entry, back.output);
    }
}

// Entry k to the workers, where no question can arise: its name free in a directory this run
// made or found empty. The name is taken for it at once, so a later entry of that name waits.
bool write_beside(ExtractRun* run, size_t k) {
    settle(run, false);
    if (!run->beside) return false;
    const DirEntry* e = run->plan.selected[k];
    if (static_cast<uint32_t>(e->size) < run->beside_least) return false;
    const std::string& safe = run->plan.safe_names[k];
    const char* output = run->command->keeps_paths ? safe.c_str() : host_path_basename(safe.c_str());
    OutputPlace place;
    if (host_output_place(output, &place) != 0) return false;
    if (!place.free || !resolver_found_empty(place.dir_path)) {
        if (place.own_dir) host_close(place.dir_fd);
        return false;
    }
    resolver_note_added(place.host_path);
    SideJob job;
    job.entry = k;
    job.position = e->filepos;
    job.length = static_cast<uint32_t>(e->size);
    uint16_t date, time;
    stamp_pack(*e, &date, &time);
    job.stamp = dos_stamp_to_unix(date, time);
    job.dir_fd = place.dir_fd;
    job.own_dir = place.own_dir;
    job.host_name = std::move(place.host_name);
    job.output = output;
    job.shown = name_chars(e->name);
    side_writers_add(&run->side, std::move(job));
    return true;
}

void start_beside(ExtractRun* run) {
    if (run->plan.selected.size() < 2) return;
    const OutputWorkers workers = host_output_workers();
    if (workers.count <= 1) return;
    side_writers_start(&run->side, workers.count, archive_state.archive_fd);
    run->beside = true;
    run->beside_least = workers.least_bytes;
}

}  // namespace

void extract_entries(const Command& command, const CommandRequest& request) {
    ExtractRun run;
    run.command = &command;
    run.plan = plan_extraction(command, request.options.pattern_list);
    run.archive = {archive_state.archive_fd, request.archive.shown.c_str()};
    start_beside(&run);
    for (size_t k = 0; k < run.plan.selected.size(); ++k) {
        if (run.plan.safe_names[k].empty()) {
            settle(&run, true);
            con_printf("Skipping unsafe name %s!\n", con_name(name_chars(run.plan.selected[k]->name)).c_str());
            run.refused = true;
            continue;
        }
        if (write_beside(&run, k)) continue;
        settle(&run, true);
        write_in_order(&run, k, run.plan.safe_names[k]);
    }
    settle(&run, true);
    side_writers_stop(&run.side);
    copy_read_ahead_end(&run.ahead);
    con_printf("Files extracted!\n");
    if (run.refused) host_exit(-1);
}
