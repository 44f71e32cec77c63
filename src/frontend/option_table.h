#pragma once
// The options of the command line: one row for each letter. The parser, the usage text and
// the test of which commands take an option all come from the rows.
#include <span>
#include <vector>

#include "commands/command.h"
#include "support/options.h"

struct OptionRow {
    char letter = 0;
    unsigned char Options::*flag = nullptr;  // set to 1 when given
    const char* usage = "";                  // what its line in the usage text says
    const char* commands = nullptr;          // the letters of the commands that take it; null: every one
};

std::span<const OptionRow> option_rows();

// An option found on the command line, with the first argument that gave it.
struct GivenOption {
    const OptionRow* row;
    const char* typed;
};

// Takes the options out of args (anywhere on the line) into *options and *given; the count
// left. An option the table lacks: "Invalid option specified", then the usage text.
int take_options(char** args, int count, Options* options, std::vector<GivenOption>* given);
// The same message and the usage text for an option given that the command does not take.
void check_options_taken(const std::vector<GivenOption>& given, const Command& command);
