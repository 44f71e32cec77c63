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

constexpr ModifyPolicy add_policy = {.pairs_disk_files = true, .adds_unpaired = true};

const Command commands[] = {
    {.letter = 'a', .writes = true, .stores_files = true, .modify = add_policy, .run = modify_archive},
    {.letter = 'c',
     .writes = true,
     .stores_files = true,
     .without = WithoutArchive::made_by_command,
     .open = ArchiveOpen::trailer,
     .run = run_create},
    {.letter = 'd', .writes = true, .modify = {.deletes_selected = true}, .run = modify_archive},
    {.letter = 'e', .keeps_paths = false, .run = extract_entries},
    {.letter = 'f', .writes = true, .stores_files = true, .modify = {.pairs_disk_files = true}, .run = modify_archive},
    {.letter = 'l', .without = WithoutArchive::refused, .run = run_list},
    {.letter = 'u', .writes = true, .stores_files = true, .modify = add_policy, .run = modify_archive},
    {.letter = 'x', .run = extract_entries},
};

}  // namespace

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
