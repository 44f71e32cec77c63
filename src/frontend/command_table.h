#pragma once
// The dispatch table: one row for each command letter, in the order of the usage text.
#include <span>

#include "commands/command.h"

std::span<const Command> command_rows();
// The row of a command word: one letter of the table; null for any other word.
const Command* find_command(const char* word);
// The row of a letter the table holds.
const Command& command_row(char letter);
