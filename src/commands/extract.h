#pragma once
// Extracts the entries that the PatternList selects from the archive open on archive_fd:
// e into the current directory, x with their stored paths.
#include "support/options.h"

void extract_entries(char command, const CommandRequest& request);
