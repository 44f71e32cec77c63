#include "frontend/command_table.h"

#include <cstdlib>
#include <cstring>

#include "commands/create.h"
#include "commands/extract.h"
#include "commands/list.h"
#include "commands/modify.h"

namespace {

void run_create(const Command&, const CommandRequest& request) { create_archive(request); }
void run_list(const Command&, const CommandRequest& request) { list_archive(request); }

// a and u: alike in every respect.
constexpr Command adds(char letter, const char* usage) noexcept {
    return {.letter = letter,
            .usage = usage,
            .writes = true,
            .stores_files = true,
            .modify = {.pairs_disk_files = true, .adds_unpaired = true},
            .run = modify_archive};
}

const Command commands[] = {
    adds('a', "add new entries"),
    {.letter = 'd',
     .usage = "delete entries",
     .writes = true,
     .modify = {.deletes_selected = true},
     .run = modify_archive},
    {.letter = 'c',
     .usage = "create new archive",
     .writes = true,
     .stores_files = true,
     .without = WithoutArchive::made_by_command,
     .open = ArchiveOpen::trailer,
     .run = run_create},
    {.letter = 'e', .usage = "extract entries", .keeps_paths = false, .run = extract_entries},
    {.letter = 'f',
     .usage = "freshen entries",
     .writes = true,
     .stores_files = true,
     .modify = {.pairs_disk_files = true},
     .run = modify_archive},
    {.letter = 'l', .usage = "list existing entries", .without = WithoutArchive::refused, .run = run_list},
    adds('u', "update entries"),
    {.letter = 'x', .usage = "extract entries with pathnames", .run = extract_entries},
};

}  // namespace

std::span<const Command> command_rows() { return commands; }

const Command* find_command(const char* word) {
    if (std::strlen(word) != 1) return nullptr;
    for (const Command& c : commands)
        if (c.letter == word[0]) return &c;
    return nullptr;
}

const Command& command_row(char letter) {
    const char word[] = {letter, '\0'};
    const Command* c = find_command(word);
    if (c == nullptr) std::abort();  // a letter the program itself names
    return *c;
}
