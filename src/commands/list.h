#pragma once
// The table of the entries that the PatternList selects, from the archive open on archive_fd
// whose directory is loaded.
#include "support/options.h"

void list_archive(const CommandRequest& request);
