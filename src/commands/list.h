#pragma once
// The table of the entries that the PatternList selects, from the archive open on archive_fd.
#include "support/options.h"

void list_archive(const CommandRequest& request);
