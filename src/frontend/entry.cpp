#include "frontend/entry.h"

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "commands/create.h"
#include "commands/open_archive.h"
#include "frontend/command_table.h"
#include "frontend/option_table.h"
#include "host/dos_names.h"
#include "host/host_codepage.h"
#include "host/host_console.h"
#include "host/host_exit.h"
#include "host/host_files.h"
#include "support/fail.h"
#include "support/options.h"

namespace {

// The usage text, from the two tables.
std::string usage_text() {
    std::string text = "Commandline format: OVRA [options] [command] [archive_exe] [files...]\n\nValid commands are:\n";
    for (const Command& c : command_rows()) text += std::string("\t") + c.letter + "   " + c.usage + "\n";
    text += "\nValid options are:\n";
    for (const OptionRow& o : option_rows()) text += std::string("\t-") + o.letter + "  " + o.usage + "\n";
    return text + "\n";
}

// The archive is the file the host path typed names; messages show the path in its DOS form.
// A file there that the system fails to read ends the run with the reason.
ArchiveName find_archive(const char* typed) {
    ArchiveName archive;
    archive.host_path = host_archive_path(typed);
    archive.stored = host_text_to_dos_stored(typed);
    host_text_to_dos(typed, &archive.shown);
    int fd = archive.host_path.empty() ? -1 : host_open_path(archive.host_path, false);
    if (fd < 0 && !archive.host_path.empty() && host_error_is_io()) fail_read(archive.shown.c_str(), host_error_text());
    if (fd < 0) {
        con_printf("Archive %s doesn't exist!\n", con_name(archive.shown).c_str());
        print_usage();
    }
    host_close(fd);
    return archive;
}

// The character of a typed pattern that has no DOS form: the first one in its components (the
// separators and a drive's colon are no part of a name).
unsigned pattern_refused_char(const std::string& pattern) {
    size_t pos = has_drive_colon(pattern.c_str()) ? 2 : 0;
    while (pos <= pattern.size()) {
        const unsigned refused = host_name_refused_char(std::string(next_component(pattern, &pos)));
        if (refused != 0) return refused;
    }
    return 0;
}

// The row of the command word, with the options given and the patterns checked against it.
const Command& command_for(const char* word, const std::vector<GivenOption>& given, const Options& options) {
    const Command* c = find_command(word);
    if (c == nullptr) {
        con_printf("Invalid command '%s'\n\n", con_host_name(word).c_str());
        print_usage();
    }
    check_options_taken(given, *c);
    // Files named with a character code page 437 lacks cannot be stored.
    const std::string& unspellable = options.pattern_without_dos_form;
    if (!unspellable.empty() && c->stores_files)
        fail_exit("Name %s cannot be stored as a DOS name: U+%04X has no DOS form!\n",
                  con_host_name(unspellable).c_str(), pattern_refused_char(unspellable));
    return *c;
}

[[noreturn]] void run_and_exit(const Command& c, const CommandRequest& request, int code) {
    c.run(c, request);
    host_exit(code);
}

}  // namespace

void print_usage() {
    const std::string text = usage_text();
    con_write(text.data(), text.size());
    host_exit(1);
}

int ovra_main(int argc, char** argv) {
    host_init();
    con_printf("Executable-file library-manager  Version 1.02 ALPHA\n");
    con_printf("Keeps a library of files inside a program file\n\n");
    if (argc < 3) print_usage();

    CommandRequest request;
    char** args = argv + 1;
    std::vector<GivenOption> given;
    int count = take_options(args, argc - 1, &request.options, &given);
    if (count < 2) print_usage();  // the options took the archive's place
    const char* command = args[0];
    request.archive = find_archive(args[1]);
    set_patterns(&request.options, args + 2, count - 2);

    const Command& c = command_for(command, given, request.options);
    switch (open_command_archive(c, &request.archive)) {
    case ArchiveDecision::go_on: run_and_exit(c, request, 0);
    case ArchiveDecision::add_instead: run_and_exit(command_row('a'), request, 0);
    case ArchiveDecision::create_instead: create_archive(request); host_exit(1);
    case ArchiveDecision::declined: host_exit(1);
    }
    host_exit(1);
}
