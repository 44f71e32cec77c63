#pragma once
// The dispatch table: one row for each command letter.
#include "commands/command.h"

// The row of a command word: one letter of the table; null for any other word.
const Command* find_command(const char* word);
// The row of a letter the table holds.
const Command& command_row(char letter);
