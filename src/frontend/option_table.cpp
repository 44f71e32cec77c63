#include "frontend/option_table.h"

#include <cstring>

#include "frontend/entry.h"
#include "host/host_console.h"

namespace {

const OptionRow options[] = {
    {.letter = 'e', .flag = &Options::opt_exclude_paths, .usage = "exclude pathes from names"},
    {.letter = 'p', .flag = &Options::opt_update_paths, .usage = "update pathnames"},
};

const OptionRow* find_option(char letter) {
    for (const OptionRow& o : options)
        if (o.letter == letter) return &o;
    return nullptr;
}

// '-' starts an option anywhere; '/' only in a one- or two-character argument,
// since a longer one is a host path.
bool is_option(const char* arg) {
    if (arg[0] == '-') return true;
    return arg[0] == '/' && std::strlen(arg) <= 2;
}

[[noreturn]] void refuse_option(const char* typed) {
    con_printf("Invalid option specified: %s!\n\n", con_host_name(typed).c_str());
    print_usage();
}

}  // namespace

std::span<const OptionRow> option_rows() { return options; }

int take_options(char** args, int count, Options* options, std::vector<GivenOption>* given) {
    for (int i = 0; i < count;) {
        if (!is_option(args[i])) {
            ++i;
            continue;
        }
        // Only the second character counts.
        const OptionRow* row = find_option(args[i][1]);
        if (row == nullptr) refuse_option(args[i]);
        options->*row->flag = 1;
        given->push_back({row, args[i]});
        for (int j = i; j < count; ++j) args[j] = args[j + 1];
        --count;
    }
    return count;
}

void check_options_taken(const std::vector<GivenOption>& given, const Command& command) {
    for (const GivenOption& g : given)
        if (g.row->commands != nullptr && std::strchr(g.row->commands, command.letter) == nullptr)
            refuse_option(g.typed);
}
