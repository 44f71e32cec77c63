#pragma once
// Extracts the entries that the PatternList selects from the archive open on archive_fd:
// e into the current directory, x with their stored paths.
#include "commands/command.h"
#include "support/options.h"

// x keeps the stored paths, e does not (the command's keeps_paths); the directory is loaded.
void extract_entries(const Command& command, const CommandRequest& request);
